// Object undo: snapshots of all objects as "DUZ" streams, in the editor's own bounded list or in
// the processing component's undo store.
#include "zvvect.h"
#include "zvscopeexit.h"

void TRadudizVect::SaveObjectsUndo() {
  if (ObjUndoLimit <= 0) return;
  auto snapshot = std::make_unique<TMemoryStream>();
  SaveObjectsToStream(snapshot.get(), hobjAll);
  while (!FUndo.empty() && Integer(FUndo.size()) >= ObjUndoLimit) FUndo.erase(FUndo.begin());
  FUndo.push_back(std::move(snapshot));
  if (TZVSaveUndoEvent event = GetOnSaveUndo()) event(this, zvuObject);
}

void TRadudizVect::SaveUndoBeforeEdit() {
  SnapshotPending = ObjAutoUndo;
  if (!ObjAutoUndo) return;
  if (ObjUndoMode == zvumSeparated) SaveObjectsUndo();
  else GetProcComponent()->SaveUndo(zvuObject, false);
}

void TRadudizVect::RemoveLastObjectsUndo() {
  if (!FUndo.empty()) FUndo.pop_back();
}

void TRadudizVect::ClearObjectsUndo() { FUndo.clear(); }

bool TRadudizVect::RestoreLastObjectsUndo() {
  if (FUndo.empty()) return false;
  std::unique_ptr<TMemoryStream> snapshot = std::move(FUndo.back());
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
