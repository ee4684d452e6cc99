// Undo and redo: the stores, saving states and restoring them.
#include "radudizproc_undo.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "radudizproc.h"
#include "zvfilebuf.h"
#include "zvscopeexit.h"

// ---- comparing pictures ----

bool ZVSamePixels(const TZVBitmap* A, const TZVBitmap* B, const TRect* Within) {
  if (!A || !B) return A == B;
  if (A->Width() != B->Width() || A->Height() != B->Height() || A->PixelFormat() != B->PixelFormat()) return false;
  if (A->PixelFormat() == zv8p) {
    for (Integer i = 0; i < 256; ++i) {
      TRGB a, b;
      A->GetPaletteEntry(i, a);
      B->GetPaletteEntry(i, b);
      if (!(a == b)) return false;
    }
  }
  const Integer w = A->Width(), h = A->Height();
  TRect r{0, 0, w, h};
  if (Within)
    r = TRect{std::max(Within->Left, 0), std::max(Within->Top, 0), std::min(Within->Right, w),
              std::min(Within->Bottom, h)};
  if (r.Right <= r.Left || r.Bottom <= r.Top) return true;
  // The bytes that hold the columns of r (whole bytes for rows of less than 8 bits a pixel: the
  // pixels beside r that share them are alike).
  const Int64 bits = A->BitCount();
  const size_t first = size_t(Int64(r.Left) * bits / 8), bytes = size_t((Int64(r.Right) * bits + 7) / 8) - first;
  // A row of each is valid only until the next row is asked of that bitmap: one of each at a time.
  for (Integer y = r.Top; y < r.Bottom; ++y)
    if (std::memcmp(static_cast<const Byte*>(A->constScanLine(y)) + first,
                    static_cast<const Byte*>(B->constScanLine(y)) + first, bytes) != 0)
      return false;
  const TZVBitmap* a = A->GetAlphaChannelOrNil();
  const TZVBitmap* b = B->GetAlphaChannelOrNil();
  if (!a && !b) return true;
  const size_t n = size_t(r.Right - r.Left);
  std::vector<Byte> opaque(a && b ? 0 : n, 255);
  for (Integer y = r.Top; y < r.Bottom; ++y) {
    const Byte* ra = a ? static_cast<const Byte*>(a->constScanLine(y)) + r.Left : opaque.data();
    const Byte* rb = b ? static_cast<const Byte*>(b->constScanLine(y)) + r.Left : opaque.data();
    if (std::memcmp(ra, rb, n) != 0) return false;
  }
  return true;
}

// ---- the store ----

TZVUndoStore::~TZVUndoStore() { Clear(); }

void TZVUndoStore::Add(TObject* Obj, TZVUndoSource Source, Integer Operation, Integer ImageIndex) {
  auto info = std::make_unique<TZVUndoStoreInfo>();
  info->Source = Source;
  info->Operation = Operation;
  info->ImageIndex = ImageIndex;
  FInfos.reserve(FInfos.size() + 1);
  FObjects.push_back(Obj);
  FInfos.push_back(std::move(info));
}

TObject* TZVUndoStore::GetObject(Integer Index) const { return Valid(Index) ? FObjects[size_t(Index)] : nullptr; }

TZVUndoSource TZVUndoStore::GetSource(Integer Index) const {
  return Valid(Index) ? FInfos[size_t(Index)]->Source : zvuUnknown;
}

Integer TZVUndoStore::GetOperation(Integer Index) const {
  return Valid(Index) ? FInfos[size_t(Index)]->Operation : 0;
}

Integer TZVUndoStore::GetImageIndex(Integer Index) const {
  return Valid(Index) ? FInfos[size_t(Index)]->ImageIndex : -1;
}

Integer TZVUndoStore::GetLayerIndex(Integer Index) const {
  return Valid(Index) ? FInfos[size_t(Index)]->LayerIndex : -1;
}

void TZVUndoStore::GetCaption(Integer Index, std::string& Caption) const {
  if (Valid(Index)) Caption = FInfos[size_t(Index)]->Caption;
}

const TZVUndoStoreInfo* TZVUndoStore::GetInfo(Integer Index) const {
  return Valid(Index) ? FInfos[size_t(Index)].get() : nullptr;
}

void TZVUndoStore::SetCaption(Integer Index, const std::string& Caption) {
  if (Valid(Index)) FInfos[size_t(Index)]->Caption = Caption;
}

void TZVUndoStore::SetOperation(Integer Index, Integer Operation) {
  if (Valid(Index)) FInfos[size_t(Index)]->Operation = Operation;
}

void TZVUndoStore::SetImageIndex(Integer Index, Integer ImageIndex) {
  if (Valid(Index)) FInfos[size_t(Index)]->ImageIndex = ImageIndex;
}

void TZVUndoStore::SetLayerIndex(Integer Index, Integer LayerIndex) {
  if (Valid(Index)) FInfos[size_t(Index)]->LayerIndex = LayerIndex;
}

void TZVUndoStore::SetInfo(Integer Index, const TZVUndoStoreInfo& Info) {
  if (Valid(Index)) *FInfos[size_t(Index)] = Info;
}

void TZVUndoStore::Delete(Integer Index, bool FreeObject) {
  if (!Valid(Index)) return;
  if (FreeObject) delete FObjects[size_t(Index)];
  FObjects.erase(FObjects.begin() + Index);
  FInfos.erase(FInfos.begin() + Index);
}

void TZVUndoStore::Clear() {
  for (TObject* obj : FObjects) delete obj;
  FObjects.clear();
  FInfos.clear();
}

// ---- the component's stores ----

bool TRadudizProc::CanUndo() { return FUndoStore.Count() > 0; }
bool TRadudizProc::CanRedo() { return FRedoStore.Count() > 0; }
Integer TRadudizProc::GetUndoCount() { return FUndoStore.Count(); }
Integer TRadudizProc::GetRedoCount() { return FRedoStore.Count(); }

void TRadudizProc::GetUndoCaption(Integer Index, std::string& Caption) {
  FUndoStore.GetCaption(FUndoStore.Count() - 1 - Index, Caption);
}

void TRadudizProc::GetRedoCaption(Integer Index, std::string& Caption) {
  FRedoStore.GetCaption(FRedoStore.Count() - 1 - Index, Caption);
}

namespace {

void GetInfoOf(const TZVUndoStore& Store, Integer Index, TZVUndoSource& Source, Integer& TargetIndex,
               std::string& Caption, Integer& Operation) {
  Caption.clear();
  const Integer i = Store.Count() - 1 - Index;
  Source = Store.GetSource(i);
  const Integer image = Store.GetImageIndex(i);
  TargetIndex = image >= 0 ? image : Store.GetLayerIndex(i);
  Store.GetCaption(i, Caption);
  Operation = Store.GetOperation(i);
}

void RemoveAt(TZVUndoStore& Store, Integer Index) {
  if (Store.Count() > 0 && Index >= 0 && Index < Store.Count()) Store.Delete(Store.Count() - 1 - Index, true);
}

}  // namespace

void TRadudizProc::GetUndoInfo(Integer Index, TZVUndoSource& Source, Integer& TargetIndex, std::string& Caption,
                               Integer& Operation) {
  GetInfoOf(FUndoStore, Index, Source, TargetIndex, Caption, Operation);
}

void TRadudizProc::GetRedoInfo(Integer Index, TZVUndoSource& Source, Integer& TargetIndex, std::string& Caption,
                               Integer& Operation) {
  GetInfoOf(FRedoStore, Index, Source, TargetIndex, Caption, Operation);
}

void TRadudizProc::GetUndoSource(Integer Index, TZVUndoSource& Source, Integer& TargetIndex) {
  std::string caption;
  Integer operation = 0;
  GetUndoInfo(Index, Source, TargetIndex, caption, operation);
}

void TRadudizProc::GetRedoSource(Integer Index, TZVUndoSource& Source, Integer& TargetIndex) {
  std::string caption;
  Integer operation = 0;
  GetRedoInfo(Index, Source, TargetIndex, caption, operation);
}

void TRadudizProc::RemoveLastUndo() { RemoveAt(FUndoStore, 0); }
void TRadudizProc::RemoveUndoAt(Integer Index) { RemoveAt(FUndoStore, Index); }
void TRadudizProc::RemoveRedoAt(Integer Index) { RemoveAt(FRedoStore, Index); }
void TRadudizProc::RemoveLastRedo() { RemoveRedoAt(0); }
void TRadudizProc::ClearUndoStore() {
  FHeld.reset();
  FUndoStore.Clear();
}
void TRadudizProc::ClearRedoStore() { FRedoStore.Clear(); }

void TRadudizProc::DropLayerImageSteps(const TGUID& Guid) {
  for (TZVUndoStore* store : {&FUndoStore, &FRedoStore})
    for (Integer i = store->Count() - 1; i >= 0; --i) {
      const TZVUndoStoreInfo* info = store->GetInfo(i);
      if (info->Source == zvuImage && info->HasLayerGUID && GUIDsEqual(info->LayerGUID, Guid)) store->Delete(i, true);
    }
}

// ---- saving ----

namespace {

Integer FindLayer(IZVProcView* View, const TGUID& Guid) {
  const Integer count = View->LayerCount();
  for (Integer i = 0; i < count; ++i)
    if (GUIDsEqual(View->LayerGUID(i), Guid)) return i;
  return -1;
}

// Large layer streams go to a temporary file that deletes itself.
std::unique_ptr<TStream> NewLayerStream(bool InFile) {
  if (InFile) return TZVTemporaryFileStream::CreateUnique("UND");
  return std::make_unique<TMemoryStream>();
}

}  // namespace

TObject* TRadudizProc::CaptureState(TZVUndoSource Source, TZVUndoStoreInfo& Info, const TZVUndoStoreInfo* Like) {
  IZVProcView* view = ProcView();
  IZVProcVectEditor* vect = VectEditor();
  Info.Source = Source;
  switch (Source) {
    case zvuImage: {
      if (!PrepareBitmap(TZVPixelFormatSet{}, false)) return nullptr;
      TZVBitmap* source = FBitmap;
      Integer layer = view ? view->CurrentLayerIndex() : -1;
      if (view && Like && Like->HasLayerGUID) {
        // The layer the entry in hand restores, so that its present state is what is kept.
        const Integer found = FindLayer(view, Like->LayerGUID);
        if (found >= 0 && view->LayerBitmap(found)) {
          layer = found;
          source = view->LayerBitmap(found);
        }
      }
      // In a view of many images, the image the entry in hand restores, when it is not the
      // selected one (the working bitmap).
      auto* images = dynamic_cast<IZVProcImageList*>(AttachedObject());
      const Integer other = images && Like && Like->ImageIndex >= 0 && Like->ImageIndex != images->SelectedImage()
                                ? Like->ImageIndex
                                : -1;
      TZVBitmap* lent = other >= 0 ? images->ObtainImageBitmap(other) : nullptr;
      if (other >= 0 && !lent) return nullptr;
      if (lent) source = lent;
      std::unique_ptr<TZVBitmap> copy;
      ZVFinally(
          [&] {
            if (source->Width() >= 2 && source->Height() >= 2) {
              // With the threshold at 0 every copy below a platform bitmap lives in a temporary file.
              copy = std::make_unique<TZVBitmap>();
              copy->FileStorageThreshold = 0;
              copy->SetLocation(FUndoStorage);
              copy->AssignFrom(source, true);
            }
          },
          [&] {
            if (lent) images->ReleaseImageBitmap(other, lent, false);
          });
      if (!copy) return nullptr;
      if (view) {
        Info.LayerIndex = layer;
        Info.HasLayerGUID = layer >= 0 && layer < view->LayerCount();
        if (Info.HasLayerGUID) Info.LayerGUID = view->LayerGUID(layer);
      }
      return copy.release();
    }
    case zvuSelection: {
      if (!view) return nullptr;
      auto stream = std::make_unique<TMemoryStream>();
      view->SaveSelectionToStream(stream.get());
      return stream.release();
    }
    case zvuObject: {
      if (!vect) return nullptr;
      auto stream = std::make_unique<TMemoryStream>();
      vect->SaveObjectsSnapshot(stream.get());
      return stream.release();
    }
    case zvuLayer:
    case zvuFullLayer: {
      if (!view) return nullptr;
      const bool full = Source == zvuFullLayer;
      auto stream = NewLayerStream(full && FUndoStorage == zvFile);
      const Integer count = view->LayerCount();
      Integer withPixels = full ? view->CurrentLayerIndex() : -1;
      if (full && Like && Like->HasLayerGUID) {
        // The layer whose pixels the entry in hand holds, whichever layer is current now: its
        // present pixels are what the opposite step must put back.
        const Integer found = FindLayer(view, Like->LayerGUID);
        if (found >= 0) withPixels = found;
      }
      for (Integer i = 0; i < count; ++i) view->SaveLayerRecord(i, stream.get(), i != withPixels);
      if (withPixels >= 0 && withPixels < count) {
        Info.HasLayerGUID = true;
        Info.LayerGUID = view->LayerGUID(withPixels);
      }
      return stream.release();
    }
    case zvuObjectsAndLayers: {
      if (vect) {
        auto stream = std::make_unique<TMemoryStream>();
        vect->SaveLayersAndObjectsToStream(stream.get(), -1);
        return stream.release();
      }
      if (!view) return nullptr;
      auto stream = NewLayerStream(FUndoStorage == zvFile);
      view->SaveLayersFile(stream.get(), -2);
      return stream.release();
    }
    default: return nullptr;
  }
}

void TRadudizProc::Push(TZVUndoStore& Store, TObject* Obj, const TZVUndoStoreInfo& Info) {
  const Integer limit = std::max(FUndoLimit, 1) + (&Store == &FUndoStore ? FUndoHeld + (FUndoSettling ? 1 : 0) : 0);
  while (Store.Count() >= limit) Store.Delete(0, true);
  Store.Add(Obj, Info.Source, Info.Operation, Info.ImageIndex);
  Store.SetInfo(Store.Count() - 1, Info);
  if (&Store == &FUndoStore) ++FUndoPushes;
}

void TRadudizProc::SaveUndo(TZVUndoSource Source, bool ClearRedo) { SaveUndoCaptioned(std::string(), Source, ClearRedo, 0); }

void TRadudizProc::SaveUndoCaptioned(const std::string& Caption, TZVUndoSource Source, bool ClearRedo,
                                     Integer Operation) {
  BringInWork();
  SettleHeldFirst();
  SaveUndoBesideHeld(Caption, Source, ClearRedo, Operation);
}

void TRadudizProc::SaveUndoBesideHeld(const std::string& Caption, TZVUndoSource Source, bool ClearRedo,
                                      Integer Operation) {
  if (FUndoLimit <= 0) return;
  // Nothing to keep: no event either.
  if (Source == zvuImage && KeepsNoImageStep()) return;
  TZVUndoStoreInfo info;
  if (TObject* obj = CaptureState(Source, info)) {
    info.Caption = Caption;
    info.Operation = Operation;
    info.ImageIndex = FTargetImageIndex;
    Push(FUndoStore, obj, info);
    if (ClearRedo) FRedoStore.Clear();
  }
  if (OnSaveUndo) OnSaveUndo(this, Source);
}

bool TRadudizProc::KeepsNoImageStep() {
  if (!PrepareBitmap(TZVPixelFormatSet{}, false) || FBitmap->Width() < 2 || FBitmap->Height() < 2) return true;
  IZVProcView* view = ProcView();
  return view && !view->CurrentLayerIsImage();
}

void TRadudizProc::SaveWithdrawableUndo(TZVUndoSource Source) {
  const uint64_t pushes = FUndoPushes;
  ++FUndoHeld;
  const auto held = ZVOnScopeExit([&] {
    if (FUndoPushes == pushes) --FUndoHeld;
  });
  SaveUndoBesideHeld(std::string(), Source, false, 0);
}

void TRadudizProc::TrimUndoStore(Integer Held) {
  FUndoHeld = std::max(Held, 0);
  if (FStepDepth > 0 || FUndoSettling) {
    FTrimAfterStep = true;
    return;
  }
  if (FUndoLimit <= 0) return;
  while (FUndoStore.Count() > FUndoLimit + FUndoHeld) FUndoStore.Delete(0, true);
}

void TRadudizProc::SaveRedo(TZVUndoSource Source) { SaveRedoCaptioned(std::string(), Source); }

void TRadudizProc::SaveRedoCaptioned(const std::string& Caption, TZVUndoSource Source) {
  if (FUndoLimit <= 0) return;
  TZVUndoStoreInfo info;
  if (TObject* obj = CaptureState(Source, info)) {
    info.Caption = Caption;
    info.ImageIndex = FTargetImageIndex;
    Push(FRedoStore, obj, info);
  }
}

// ---- restoring ----

namespace {

// Two saved states of one kind hold the same when both are streams of equal bytes; pictures
// are not compared.
bool SameState(TObject* A, TObject* B) {
  auto* a = dynamic_cast<TStream*>(A);
  auto* b = dynamic_cast<TStream*>(B);
  if (!a || !b) return false;
  if (a == b) return true;
  const Int64 size = a->Size();
  if (b->Size() != size) return false;
  const Int64 pa = a->Position(), pb = b->Position();
  const auto restore = ZVOnScopeExit([&] {
    a->SetPosition(pa);
    b->SetPosition(pb);
  });
  a->SetPosition(0);
  b->SetPosition(0);
  std::vector<Byte> x(size_t(std::min<Int64>(size, 1 << 16))), y(x.size());
  for (Int64 left = size; left > 0;) {
    const Int64 n = std::min<Int64>(left, Int64(x.size()));
    a->ReadBuffer(x.data(), n);
    b->ReadBuffer(y.data(), n);
    if (!std::equal(x.begin(), x.begin() + n, y.begin())) return false;
    left -= n;
  }
  return true;
}

TStream* StreamOf(TObject* Obj) {
  auto* stream = dynamic_cast<TStream*>(Obj);
  if (!stream) throw EZVException("Undo entry holds no stream");
  stream->SetPosition(0);
  return stream;
}

}  // namespace

bool TRadudizProc::StateIsPresent(TObject* Obj, const TZVUndoStoreInfo& Info) {
  TZVUndoStoreInfo info;
  std::unique_ptr<TObject> now(CaptureState(Info.Source, info, &Info));
  return now && SameState(now.get(), Obj);
}

void TRadudizProc::DropNewestUndoIfUnchanged(TObject* Obj) {
  const Integer n = FUndoStore.Count();
  if (!Obj || n == 0 || FUndoStore.GetObject(n - 1) != Obj) return;
  if (StateIsPresent(Obj, *FUndoStore.GetInfo(n - 1))) FUndoStore.Delete(n - 1, true);
}

// ---- a step held aside ----

uint64_t TRadudizProc::HoldUndo(const std::string& Caption, TZVUndoSource Source, bool ClearRedo, Integer Operation) {
  BringInWork();
  SettleHeldFirst();
  if (FUndoLimit <= 0 || (Source == zvuImage && KeepsNoImageStep())) return 0;
  auto held = std::make_unique<THeldUndo>();
  held->Obj.reset(CaptureState(Source, held->Info));
  if (!held->Obj) return 0;
  held->Info.Caption = Caption;
  held->Info.Operation = Operation;
  held->Info.ImageIndex = FTargetImageIndex;
  held->ClearRedo = ClearRedo;
  held->Ticket = ++FHeldTickets;
  FHeld = std::move(held);
  return FHeld->Ticket;
}

void TRadudizProc::CommitHeldUndo(uint64_t Ticket) {
  if (Ticket == 0 || !FHeld || FHeld->Ticket != Ticket) return;
  const std::unique_ptr<THeldUndo> held = std::move(FHeld);
  // Saving was turned off since the step was taken: it keeps nothing, as a save now would.
  if (FUndoLimit <= 0) return;
  Push(FUndoStore, held->Obj.release(), held->Info);
  if (held->ClearRedo) FRedoStore.Clear();
  if (OnSaveUndo) OnSaveUndo(this, held->Info.Source);
}

bool TRadudizProc::SettleHeldUndo(uint64_t Ticket) {
  if (Ticket == 0 || !FHeld || FHeld->Ticket != Ticket) return false;
  if (StateIsPresent(FHeld->Obj.get(), FHeld->Info)) {
    FHeld.reset();
    return false;
  }
  CommitHeldUndo(Ticket);
  return true;
}

const TObject* TRadudizProc::HeldUndoObject(uint64_t Ticket) const {
  return Ticket != 0 && FHeld && FHeld->Ticket == Ticket ? FHeld->Obj.get() : nullptr;
}

void TRadudizProc::DropHeldUndo(uint64_t Ticket) {
  if (Ticket != 0 && FHeld && FHeld->Ticket == Ticket) FHeld.reset();
}

void TRadudizProc::BringInWork() {
  if (IZVProcView* view = ProcView()) view->BringInWorkBeforeStep();
}

void TRadudizProc::SettleHeldFirst() {
  if (FHeld) SettleHeldUndo(FHeld->Ticket);
}

void TRadudizProc::SettleHeldBeforeStep() {
  if (!FHeld) return;
  if (FHeld->Info.Source == zvuImage) {
    // The picture the step would go back into, as a restore finds it.
    IZVProcView* view = ProcView();
    const TZVUndoStoreInfo& info = FHeld->Info;
    TZVBitmap* present = PrepareBitmap(TZVPixelFormatSet{}, false) ? FBitmap : nullptr;
    if (view && info.LayerIndex >= 0) {
      const Integer layer = info.HasLayerGUID ? FindLayer(view, info.LayerGUID)
                                              : std::min(info.LayerIndex, view->LayerCount() - 1);
      present = layer >= 0 ? view->LayerBitmap(layer) : nullptr;
    }
    if (present && ZVSamePixels(dynamic_cast<const TZVBitmap*>(FHeld->Obj.get()), present)) {
      FHeld.reset();
      return;
    }
  }
  SettleHeldUndo(FHeld->Ticket);
}

void TRadudizProc::RestoreLayers(TStream* Stream) {
  IZVProcView* view = ProcView();
  const Int64 size = Stream->Size();
  Int64 pos = Stream->Position();
  while (pos < size) {
    Integer recordSize = 0;
    TGUID guid;
    view->PeekLayerRecord(Stream, recordSize, guid);
    // A record must move the reading on and stay inside the stream.
    if (recordSize <= 0 || Int64(recordSize) > size - pos)
      throw EZVException("Undo layer record of " + std::to_string(recordSize) + " bytes at offset " +
                         std::to_string(pos) + " does not fit the " + std::to_string(size) + "-byte stream");
    const Integer layer = FindLayer(view, guid);
    if (layer >= 0) {
      Stream->SetPosition(pos);
      view->LoadLayerRecord(layer, Stream);
    }
    pos += recordSize;
    Stream->SetPosition(pos);
  }
}

void TRadudizProc::RestoreState(TZVUndoSource Source, TObject* Obj, const TZVUndoStoreInfo& Info) {
  IZVProcView* view = ProcView();
  IZVProcVectEditor* vect = VectEditor();
  switch (Source) {
    case zvuImage: {
      auto* saved = dynamic_cast<TZVBitmap*>(Obj);
      if (!saved) throw EZVException("Undo entry holds no image");
      TZVBitmap* dest = FBitmap;
      if (view && Info.LayerIndex >= 0) {
        // Back into the layer the image was taken from, wherever it stands now; never into
        // another layer.
        const Integer count = view->LayerCount();
        const Integer layer = Info.HasLayerGUID ? FindLayer(view, Info.LayerGUID) : std::min(Info.LayerIndex, count - 1);
        dest = layer >= 0 ? view->LayerBitmap(layer) : nullptr;
        if (!dest) throw EZVException("The layer of this undo step no longer holds an image");
      }
      if (!dest) return;
      dest->AssignFrom(saved, true);
      ImageChanged();
      break;
    }
    case zvuSelection:
      if (view) view->LoadSelectionFromStream(StreamOf(Obj), 1);
      break;
    case zvuObject:
      if (vect) vect->LoadObjectsSnapshot(StreamOf(Obj));
      break;
    case zvuLayer:
    case zvuFullLayer:
      if (view) {
        RestoreLayers(StreamOf(Obj));
        FAttachedRadudiz->Update();
      }
      break;
    case zvuObjectsAndLayers:
      if (vect) vect->LoadLayersAndObjectsFromStream(StreamOf(Obj));
      else if (view) view->LoadLayersFile(StreamOf(Obj), false);
      break;
    default: break;
  }
}

namespace {

// Restoring the oldest of these entries alone gives what restoring each of them in turn gives:
// all of one kind that puts back the whole of one aspect (one image, the selection, the objects)
// as it was saved. A layer stack is not: it comes back with layer 0 current, so the states the
// single steps would keep for redo differ from the saved ones.
bool RestoresAlike(const TZVUndoStore& Store, Integer From) {
  const TZVUndoStoreInfo* first = Store.GetInfo(From);
  if (!first) return false;
  switch (first->Source) {
    case zvuImage:
    case zvuSelection:
    case zvuObject: break;
    default: return false;
  }
  for (Integer i = From + 1; i < Store.Count(); ++i) {
    const TZVUndoStoreInfo* info = Store.GetInfo(i);
    if (info->Source != first->Source) return false;
    if (first->Source != zvuImage) continue;
    if (info->ImageIndex != first->ImageIndex || info->HasLayerGUID != first->HasLayerGUID) return false;
    if (first->HasLayerGUID ? !GUIDsEqual(info->LayerGUID, first->LayerGUID) : info->LayerIndex != first->LayerIndex)
      return false;
  }
  return true;
}

}  // namespace

void TRadudizProc::Undo(bool Discard) { UndoAt(0, Discard); }
void TRadudizProc::UndoAt(Integer Index, bool Discard) { StepAt(true, Index, Discard); }
void TRadudizProc::Redo(bool Discard) { RedoAt(0, Discard); }
void TRadudizProc::RedoAt(Integer Index, bool Discard) { StepAt(false, Index, Discard); }

void TRadudizProc::StepAt(bool IsUndo, Integer Index, bool Discard) {
  TZVUndoStore& from = IsUndo ? FUndoStore : FRedoStore;
  TZVUndoStore& to = IsUndo ? FRedoStore : FUndoStore;
  // A redo that finds nothing to put back does nothing at all: the work under way keeps its step
  // held, so work given up after the key leaves both stores as they were. (An undo with nothing
  // stored may still take back the work under way, whose step comes first.)
  if (!IsUndo && (Index < 0 || Index >= from.Count())) return;
  // The work under way comes before the step taken back or put back now: the attached editor's
  // press and a step held aside are decided first, and each that changed nothing leaves the
  // stores as they were (an undo in the middle of a stroke that changed no pixel takes back the
  // step before it).
  // Before an undo, the step such work keeps goes straight back out with it, so it displaces no
  // step below it: at the limit the step before the work still undoes next.
  const uint64_t pushes = FUndoPushes;
  {
    const bool outer = IsUndo && !FUndoSettling;
    if (outer) FUndoSettling = true;
    const auto settled = ZVOnScopeExit([&] {
      if (!outer) return;
      FUndoSettling = false;
      if (FUndoPushes != pushes) FTrimAfterStep = true;
    });
    BringInWork();
    if (IZVProcVectEditor* vect = VectEditor()) vect->SettlePressStep();
    SettleHeldBeforeStep();
  }
  ++FStepDepth;
  const auto stepped = ZVOnScopeExit([&] {
    if (--FStepDepth == 0 && std::exchange(FTrimAfterStep, false)) TrimUndoStore(FUndoHeld);
  });
  if (!PrepareBitmap(TZVPixelFormatSet{}, false)) return;
  const Integer n = from.Count();
  if (n == 0 || Index < 0 || Index >= n) return;
  const Integer target = n - 1 - Index;
  if (Discard && Index > 0 && !RestoresAlike(from, target)) {
    // Steps of different kinds are taken back one by one: restoring the target alone would skip
    // what the steps above it did (a layer removed, say, that the target's image needs). A step
    // that fails is reported and used up there, and the steps below it stay.
    for (Integer left = Index + 1; left > 0 && from.Count() > target; --left) StepAt(IsUndo, 0, true);
    return;
  }
  const TZVUndoSource newestSource = from.GetSource(n - 1);

  // With Discard the states newer than the target go to the other store: the current state
  // (saved now) for the newest step, the state just after each older step (the object of the
  // entry above it, handed over) for the others. They are collected first and stored only once
  // the restore succeeded: a failed restore undid nothing, so nothing goes to the other store.
  struct TMove {
    TObject* Obj;
    TZVUndoStoreInfo Info;
    bool Fresh;
  };
  std::vector<TMove> moves;
  auto freeFresh = [&moves] {
    for (TMove& m : moves)
      if (m.Fresh) delete m.Obj;
    moves.clear();
  };
  {
    const auto onFailure = ZVOnFailure([&] { freeFresh(); });
    if (Discard) {
      for (Integer i = n - 1; i >= target; --i) {
        const TZVUndoStoreInfo& entry = *from.GetInfo(i);
        TZVUndoStoreInfo info;
        TObject* obj = nullptr;
        bool fresh = false;
        if (i == n - 1) {
          obj = FUndoLimit > 0 ? CaptureState(entry.Source, info, &entry) : nullptr;
          fresh = obj != nullptr;
        } else {
          obj = from.GetObject(i + 1);
          info = *from.GetInfo(i + 1);
        }
        if (!obj) continue;
        // The moved entry keeps what its object holds (its kind and layer), so that it is never
        // read as something else, and takes the caption and operation of the step it stands for.
        info.Caption = entry.Caption;
        info.Operation = entry.Operation;
        info.ImageIndex = entry.ImageIndex;
        moves.push_back(TMove{obj, info, fresh});
        // A step whose state after it is the state before it changes nothing: it is not kept.
        if (info.Source == entry.Source && SameState(obj, from.GetObject(i))) {
          if (fresh) delete obj;
          moves.pop_back();
        }
      }
    }

    const TZVUndoStoreInfo entry = *from.GetInfo(target);
    TObject* obj = from.GetObject(target);
    // With Discard the steps are used up even when the restore raised: the failure is reported
    // once, and the next step reaches the one below instead of failing the same way for ever.
    ZVUndoOnFailure(
        [&] {
          bool handled = false;
          if (OnUndoRedo) OnUndoRedo(this, IsUndo, entry.Source, obj, entry.ImageIndex, handled);
          if (!handled) RestoreState(entry.Source, obj, entry);
        },
        [&] {
          if (!Discard) return;
          freeFresh();
          // Nothing was undone: only the target is used up, the steps above it stay as they were.
          if (target < from.Count() && from.GetObject(target) == obj) from.Delete(target, true);
          if (FAttachedRadudiz) FAttachedRadudiz->ImageChange(2);
        });
  }
  if (!Discard) return;

  // A single step whose restore lands on the state it was leaving changed nothing either: a
  // layers file comes back with layer 0 current whatever was current when it was saved, so the
  // entry alone can differ from the present state by that. Judged on what the restore gave, the
  // step is used up alike whichever way it is taken.
  if (target == n - 1 && !moves.empty() && moves.front().Fresh && dynamic_cast<TStream*>(moves.front().Obj)) {
    TZVUndoStoreInfo info;
    std::unique_ptr<TObject> now(CaptureState(moves.front().Info.Source, info, &moves.front().Info));
    if (now && SameState(now.get(), moves.front().Obj)) {
      delete moves.front().Obj;
      moves.erase(moves.begin());
    }
  }

  // The objects not handed over (the target's, and those of steps left out) are freed.
  std::vector<TObject*> handed;
  for (TMove& m : moves) {
    if (!m.Fresh) handed.push_back(m.Obj);
    Push(to, m.Obj, m.Info);
  }
  moves.clear();
  for (Integer i = n - 1; i >= target; --i)
    from.Delete(i, std::find(handed.begin(), handed.end(), from.GetObject(i)) == handed.end());
  if (!IsUndo && OnSaveUndo && FUndoLimit > 0) OnSaveUndo(this, newestSource);
  if (FAttachedRadudiz) FAttachedRadudiz->ImageChange(2);
}
