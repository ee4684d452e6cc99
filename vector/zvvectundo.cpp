// Object undo: snapshots of all objects as "DUZ" streams, in the editor's own bounded list or in
// the processing component's undo store.
#include <algorithm>
#include <utility>
#include "radudizproc.h"
#include "zvvect.h"
#include "zvpixeltools.h"
#include "zvscopeexit.h"

void TRadudizVect::SaveObjectsUndo() { PushObjectsUndo(1); }

uint64_t TRadudizVect::PushObjectsUndo(Integer Room, TSavedForm* Form, std::shared_ptr<TLayersTaken> Taken) {
  if (ObjUndoLimit <= 0) return 0;
  auto snapshot = std::make_unique<TMemoryStream>();
  TSavedForm local;
  TSavedForm& form = Form ? *Form : local;
  BuildSavedForm(hobjAll, form, Form != nullptr);
  WriteSavedForm(snapshot.get(), form);
  TLayerIdentities layers = LayerIdentities(form);
  TrimObjectsUndo(Room);
  const bool withLayers = Taken != nullptr;
  FUndo.push_back(TObjectsUndoEntry{std::move(snapshot), ++FUndoSerial, std::move(layers), std::move(Taken)});
  if (TZVSaveUndoEvent event = GetOnSaveUndo()) event(this, withLayers ? zvuObjectsAndLayers : zvuObject);
  return FUndoSerial;
}

Integer TRadudizVect::PendingSnapshots(bool Shared) const {
  Integer n = 0;
  for (const TKeptSnapshot* s : {&FPressSnapshot, &FEditSnapshot, &FAngleSnapshot})
    if (s->Taken && s->Shared == Shared && (Shared || s->Serial != 0)) ++n;
  return n;
}

void TRadudizVect::TrimObjectsUndo(Integer Room) {
  const auto pending = [&](uint64_t Serial) {
    for (const TKeptSnapshot* s : {&FPressSnapshot, &FEditSnapshot, &FAngleSnapshot})
      if (s->Taken && !s->Shared && s->Serial == Serial) return true;
    return false;
  };
  Integer kept = Integer(FUndo.size()) - PendingSnapshots(false);
  for (auto it = FUndo.begin(); it != FUndo.end() && kept > std::max(ObjUndoLimit - Room, 0);) {
    if (pending(it->Serial)) {
      ++it;
    } else {
      it = FUndo.erase(it);
      --kept;
    }
  }
}

void TRadudizVect::SaveUndoBeforeEdit() {
  // A removal or a load in the middle of a press: the press's step is decided as its release
  // decides it, and one kept counts against the limit.
  SettleSnapshot(FPressSnapshot, true);
  if (!ObjAutoUndo) return;
  TKeptSnapshot taken{.Taken = true,
                      .Shared = ObjUndoMode == zvumShared,
                      .Serial = 0,
                      .Changes = FChangeCount,
                      .Form = FSpareForm ? std::move(FSpareForm) : std::make_unique<TSavedForm>()};
  // Until the edit is known to change something the oldest step stays: a snapshot withdrawn
  // leaves the store as it was, at its limit too. The form of what it holds is kept beside it:
  // the release compares the objects with it.
  bool formHeld = false;
  if (ObjUndoMode == zvumSeparated) {
    taken.Serial = PushObjectsUndo(0, taken.Form.get());
    // Its event may have changed the list: the entry is found by its serial.
    formHeld = taken.Serial != 0 && std::any_of(FUndo.begin(), FUndo.end(),
                                                [&](const TObjectsUndoEntry& E) { return E.Serial == taken.Serial; });
  } else {
    TRadudizProc* proc = GetProcComponent();
    proc->TrimUndoStore(PendingSnapshots(true));
    const uint64_t pushes = proc->UndoPushCount();
    // A spare form holds what its last save left: only the save it captures counts.
    taken.Form->StreamSize = 0;
    FCaptureForm = taken.Form.get();
    {
      const auto done = ZVOnScopeExit([&] { FCaptureForm = nullptr; });
      proc->SaveWithdrawableUndo(zvuObject);
    }
    // Only the entry this save made (its event may have saved others after it), and the form of
    // that very save.
    if (proc->UndoPushCount() == pushes + 1)
      if (auto* s = dynamic_cast<TMemoryStream*>(proc->PushedSince(pushes)))
        formHeld = taken.Form->StreamSize != 0 && s->Size() == taken.Form->StreamSize;
  }
  if (!formHeld) taken.Form.reset();
  FPressSnapshot = std::move(taken);
}

void TRadudizVect::SettlePressStep() {
  if (FPressSnapshot.Taken && FPressSnapshot.Shared) SettlePressForStep();
  // A stroke of the view's brush or clone brush under way is part of the press: what it painted
  // so far goes into the picture with its own step, which the undo then takes back (and a redo
  // puts back), and the rest of the drag paints nothing, as when the current layer changes. The
  // stroke would otherwise be dropped by the restore, its held step let go as changing nothing,
  // and the undo would take back the step before it.
  for (TZVUserInteraction* tool : {static_cast<TZVUserInteraction*>(BrushTool()),
                                   static_cast<TZVUserInteraction*>(CloneTool())})
    if (tool && tool->Enabled) tool->CurrentLayerChanging();
}

void TRadudizVect::SettlePressForStep() {
  SettleSnapshot(FPressSnapshot, true);
  // The press is over with it: the rest of the drag moves, resizes and places nothing, as the
  // rest of a brush stroke paints nothing, so no change is made that no step holds.
  // Quietly, with no event: a handler's step taken here would be the one undone.
  if (!FLeftHeld) return;
  FDrawKind = zvokNone;
  FGrip = 0;
  FPolyPoint = FPolySegment = -1;
  // The rubber shape goes, and what fast drawing drew is drawn again in full.
  if (std::exchange(FRubberKind, zvokNone) != zvokNone) Update();
  if (std::exchange(Dragging, false)) Invalidate();
}

bool TRadudizVect::SettleSnapshot(TKeptSnapshot& Snapshot, bool Otherwise) {
  const bool changed = ObjectsDifferFrom(Snapshot, Otherwise);
  if (changed) KeepSnapshot(Snapshot);
  else WithdrawSnapshot(Snapshot);
  return changed;
}

bool TRadudizVect::ObjectsDifferFrom(const TKeptSnapshot& Snapshot, bool Otherwise) {
  if (!Snapshot.Taken || !Snapshot.Form) return Otherwise;
  return SavedFormDiffers(*Snapshot.Form);
}

void TRadudizVect::KeepSnapshot(TKeptSnapshot& Snapshot) {
  TKeptSnapshot s = std::exchange(Snapshot, {});
  SpareForm(std::move(s.Form));
  if (!s.Taken) return;
  if (!s.Shared) {
    if (!FUndoSettling) TrimObjectsUndo(0);
    return;
  }
  // Also during a load, which may be the store's own undo or redo: the store trims at its end.
  if (TRadudizProc* proc = GetProcComponent()) proc->TrimUndoStore(PendingSnapshots(true));
}

void TRadudizVect::WithdrawSnapshot(TKeptSnapshot& Snapshot) {
  if (!Snapshot.Taken) return;
  // Not withdrawn while the snapshots are off (a load turns them off): the step is kept, within
  // the limit.
  if (!ObjAutoUndo) return KeepSnapshot(Snapshot);
  TKeptSnapshot s = std::exchange(Snapshot, {});
  SpareForm(std::move(s.Form));
  if (!s.Shared) {
    // Only the entry this snapshot made, when it is still there.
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
  proc->TrimUndoStore(PendingSnapshots(true));
}

void TRadudizVect::SpareForm(std::unique_ptr<TSavedForm> Form) {
  if (Form && !FSpareForm) FSpareForm = std::move(Form);
}

void TRadudizVect::RemoveLastObjectsUndo() {
  if (!FUndo.empty()) FUndo.pop_back();
}

void TRadudizVect::ClearObjectsUndo() { FUndo.clear(); }

bool TRadudizVect::RestoreLastObjectsUndo() {
  // In the middle of a press, its step is decided first as for the shared store's undo: one that
  // changed nothing is let go, and the step before it is the one taken back (none left: false,
  // and nothing changes). The picture's steps are not this list's: a stroke goes on.
  bool settled = false;
  if (FPressSnapshot.Taken && !FPressSnapshot.Shared) {
    FUndoSettling = true;
    const auto done = ZVOnScopeExit([&] { FUndoSettling = false; });
    SettlePressForStep();
    settled = true;
  }
  // What the undo leaves is within the limit again (the press's entry, if kept, goes now).
  const auto trim = ZVOnScopeExit([&] {
    if (settled) TrimObjectsUndo(0);
  });
  if (FUndo.empty()) return false;
  TObjectsUndoEntry entry = std::move(FUndo.back());
  FUndo.pop_back();
  entry.Stream->SetPosition(0);
  const bool autoUndo = ObjAutoUndo;
  ObjAutoUndo = false;
  {
    const auto restore = ZVOnScopeExit([&] { ObjAutoUndo = autoUndo; });
    // A removal's layers back where they stood, every other layer as it is now; then the objects.
    if (TLayersTaken* taken = entry.Taken.get()) {
      // The template goes back to its layer when the removal took that layer (and it to layer 0);
      // else it stays on the layer it is on, wherever that stands.
      const TZVLayer* now = GetLayer(FTemplate.LayerIndex);
      TGUID layer = now ? now->GUID() : TGUID{};
      bool bound = now != nullptr;
      for (const TTakenLayer& t : taken->Layers)
        if (taken->HasTemplateLayer && t.Kind == TTakenLayer::Removed && GUIDsEqual(t.Identity, taken->TemplateLayer))
          layer = t.Identity, bound = true;
      PutTakenLayersBack(taken->Layers, taken->HasCurrent ? &taken->Current : nullptr);
      if (const Integer at = bound ? LayerOfIdentity(layer) : -1; at >= 0) FTemplate.LayerIndex = at;
    }
    LoadReboundObjects(entry.Stream.get(), &entry.Layers);
  }
  return true;
}
