// Object undo: snapshots of all objects as "DUZ" streams, in the editor's own bounded list or in
// the processing component's undo store.
#include <algorithm>
#include <utility>
#include "radudizproc.h"
#include "zvvect.h"
#include "zvscopeexit.h"

void TRadudizVect::SaveObjectsUndo() {
  if (ObjUndoLimit <= 0) return;
  auto snapshot = std::make_unique<TMemoryStream>();
  SaveObjectsToStream(snapshot.get(), hobjAll);
  while (!FUndo.empty() && Integer(FUndo.size()) >= ObjUndoLimit) FUndo.erase(FUndo.begin());
  FUndo.push_back(TObjectsUndoEntry{std::move(snapshot), ++FUndoSerial});
  if (TZVSaveUndoEvent event = GetOnSaveUndo()) event(this, zvuObject);
}

void TRadudizVect::SaveUndoBeforeEdit() {
  FPressSnapshot = {};
  if (!ObjAutoUndo) return;
  TKeptSnapshot taken{.Taken = true, .Shared = ObjUndoMode == zvumShared, .Serial = 0, .Changes = FChangeCount};
  if (ObjUndoMode == zvumSeparated) {
    const uint64_t before = FUndoSerial;
    SaveObjectsUndo();
    if (FUndoSerial != before) taken.Serial = FUndoSerial;
  } else {
    GetProcComponent()->SaveUndo(zvuObject, false);
  }
  FPressSnapshot = taken;
}

void TRadudizVect::WithdrawSnapshot(TKeptSnapshot& Snapshot) {
  const TKeptSnapshot s = std::exchange(Snapshot, {});
  if (!s.Taken || !ObjAutoUndo) return;
  if (!s.Shared) {
    // Only the entry this snapshot made: the limit may have dropped it already.
    std::erase_if(FUndo, [&](const TObjectsUndoEntry& e) { return s.Serial != 0 && e.Serial == s.Serial; });
    return;
  }
  TRadudizProc* proc = GetProcComponent();
  if (!proc) return;
  // The store counts from its newest entry (0): the snapshot is the first of the objects' entries
  // met from there.
  for (Integer i = 0, n = proc->GetUndoCount(); i < n; ++i) {
    TZVUndoSource src;
    Integer target;
    proc->GetUndoSource(i, src, target);
    if (src == zvuObject) {
      proc->RemoveUndoAt(i);
      break;
    }
  }
}

void TRadudizVect::RemoveLastObjectsUndo() {
  if (!FUndo.empty()) FUndo.pop_back();
}

void TRadudizVect::ClearObjectsUndo() { FUndo.clear(); }

bool TRadudizVect::RestoreLastObjectsUndo() {
  if (FUndo.empty()) return false;
  std::unique_ptr<TMemoryStream> snapshot = std::move(FUndo.back().Stream);
  FUndo.pop_back();
  snapshot->SetPosition(0);
  const bool autoUndo = ObjAutoUndo;
  ObjAutoUndo = false;
  {
    const auto restore = ZVOnScopeExit([&] { ObjAutoUndo = autoUndo; });
    LoadObjectsFromStream(snapshot.get(), false);
  }
  return true;
}
