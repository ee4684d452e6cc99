// The processing component: attachment, properties and the operation frame.
#include "radudizproc.h"

#include <algorithm>

#include "Canvas.h"
#include "Graphics.h"
#include "radudizproc_dialog.h"
#include "zvmask.h"
#include "zvscopeexit.h"

// Keeps one working bitmap, FBitmap, and runs each image operation on it through a fixed frame.
// The attach methods decide where that bitmap comes from, and FOwnsBitmap records whether this
// component must delete it; a view's listener and the free notifications keep the pointers
// current. RunOperation shows the whole path: BeginOperation checks, stores an undo step, converts
// the format and may cut out a copy of the selection's box, the kernel changes that work bitmap,
// and EndOperation merges it back and reports the change. A work bitmap from a Begin method must
// go back through EndOperation or ReleaseWorkBitmap.
std::string UndoCaption(TZVWordId Word) { return LookupWordUTF8(Word); }

TRadudizProc::TRadudizProc(TComponent* AOwner)
    : TComponent(AOwner),
      FAutoUndo(AOwner != nullptr),
      FPreviewFont(std::make_unique<TFont>()),
      FDialogParams(std::make_unique<TIPDialogParams>()) {
  FBitmap = new TZVBitmap();
  FOwnsBitmap = true;
}

// AttachBitmap frees the empty bitmap the constructor made. The caller keeps ownership of Bitmap
// and must keep it alive while the component works on it.
std::unique_ptr<TRadudizProc> TRadudizProc::CreateForBitmap(TZVBitmap* Bitmap) {
  auto proc = std::make_unique<TRadudizProc>(nullptr);
  proc->SetAutoUndo(false);
  proc->AttachBitmap(Bitmap);
  return proc;
}

TRadudizProc::~TRadudizProc() {
  // The listener goes first, since it carries a pointer to this object and the view could
  // otherwise still call ViewChanged on it.
  DetachListener();
  FUndoStore.Clear();
  FRedoStore.Clear();
  FreeOwnedBitmap();
}

// ---- attachment ----

TObject* TRadudizProc::AttachedObject() const { return FAttachedRadudizComponent; }

// Null when no view is attached, and also when the attached one does not offer this interface;
// callers then work as if there were no layers and no selection.
IZVProcView* TRadudizProc::ProcView() const { return dynamic_cast<IZVProcView*>(AttachedObject()); }

IZVProcVectEditor* TRadudizProc::VectEditor() const { return dynamic_cast<IZVProcVectEditor*>(AttachedObject()); }

void TRadudizProc::DetachListener() {
  if (FAttachedRadudiz && FListener) FAttachedRadudiz->RemoveListener(FListener);
  FListener = nullptr;
}

// Leaves FBitmap null and the ownership flag off, so a second call does nothing. Callers store the
// next bitmap right after.
void TRadudizProc::FreeOwnedBitmap() {
  if (FOwnsBitmap) delete FBitmap;
  FBitmap = nullptr;
  FOwnsBitmap = false;
}

void TRadudizProc::SetOwnedBitmap(std::unique_ptr<TZVBitmap> Bitmap) {
  FreeOwnedBitmap();
  FBitmap = Bitmap.release();
  FOwnsBitmap = true;
}

// Clears only the links to the control. FAttachedTBitmap and the working bitmap still refer to its
// picture, so each caller resets or replaces them next.
void TRadudizProc::ForgetTImage() {
  if (FAttachedTImageComponent) RemoveFreeNotification(FAttachedTImageComponent);
  FAttachedTImage = nullptr;
  FAttachedTImageComponent = nullptr;
}

void TRadudizProc::DetachTImage() {
  if (!FAttachedTImage) return;
  ForgetTImage();
  FAttachedTBitmap = nullptr;
  // An owned container is emptied rather than replaced, so a pointer obtained from GetBitmap stays
  // valid.
  if (FOwnsBitmap) FBitmap->FreeStorage(true);
  else SetOwnedBitmap(std::make_unique<TZVBitmap>());
}

void TRadudizProc::AttachTImage(TImage* Image, TComponent* Component, TBitmap* Picture) {
  DetachListener();
  if (FAttachedRadudizComponent) RemoveFreeNotification(FAttachedRadudizComponent);
  FAttachedRadudiz = nullptr;
  FAttachedRadudizComponent = nullptr;
  ForgetTImage();
  FAttachedTImage = Image;
  FAttachedTImageComponent = Component;
  FAttachedTBitmap = Picture;
  // A bitmap that is not owned belongs to a view or a caller and must not be bound to the
  // control's picture, so a container of our own takes its place first.
  if (!FOwnsBitmap) SetOwnedBitmap(std::make_unique<TZVBitmap>());
  FBitmap->AttachTBitmap(FAttachedTBitmap, true);
  FreeNotification(Component);
}

void TRadudizProc::SetAttachedRadudiz(IZVViewLink* Value) {
  DetachListener();
  ForgetTImage();
  // When the same view is set again its notification is left in place, as the end of this method
  // asks for it anyway.
  if (FAttachedRadudiz && FAttachedRadudiz != Value) RemoveFreeNotification(FAttachedRadudizComponent);
  FAttachedRadudiz = Value;
  FAttachedRadudizComponent = Value ? Value->ViewComponent() : nullptr;
  FAttachedTBitmap = nullptr;
  if (!Value) {
    SetOwnedBitmap(std::make_unique<TZVBitmap>());
    return;
  }
  FreeOwnedBitmap();
  FBitmap = Value->GetImageBitmap();
  if (!FBitmap) {
    // A view that shows a platform bitmap: work on a container that uses it as storage.
    FAttachedTBitmap = Value->GetBitmap();
    // The container is made even when the view has no platform bitmap either, so FBitmap is not
    // null after attaching a view.
    auto own = std::make_unique<TZVBitmap>();
    if (FAttachedTBitmap) own->AttachTBitmap(FAttachedTBitmap, false);
    SetOwnedBitmap(std::move(own));
  }
  FreeNotification(FAttachedRadudizComponent);
  FListener = Value->AddListener(&TRadudizProc::ViewChanged, this);
}

void TRadudizProc::AttachBitmap(TZVBitmap* Bitmap) {
  // A nil bitmap while a view is attached keeps the view, and so its listener.
  if (!Bitmap && (FAttachedRadudiz || FAttachedTImage)) return;
  DetachListener();
  ForgetTImage();
  FAttachedTBitmap = nullptr;
  FreeOwnedBitmap();
  FBitmap = Bitmap;
  FOwnsBitmap = false;
  // With a null Bitmap no view can be attached here, because the first line has already returned
  // in that case.
  if (Bitmap && FAttachedRadudiz) {
    RemoveFreeNotification(FAttachedRadudizComponent);
    FAttachedRadudiz = nullptr;
    FAttachedRadudizComponent = nullptr;
  }
}

void TRadudizProc::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove || !AComponent) return;
  // Only the pointers are compared. AComponent is not null here, so a cleared field never matches,
  // and a view that already reported its end through ViewChanged is not handled twice.
  if (AComponent == FAttachedRadudizComponent) SetAttachedRadudiz(nullptr);
  else if (AComponent == FAttachedTImageComponent) DetachTImage();
}

void TRadudizProc::ViewChanged(void* Data, IZVViewLink* View, Integer Kind) {
  auto* self = static_cast<TRadudizProc*>(Data);
  // A call from a view that is no longer the attached one is ignored.
  if (!self || View != self->FAttachedRadudiz) return;
  if (Kind == zvlkViewDestroying) {
    // The view frees the listener record itself; the working bitmap was the view's.
    self->FListener = nullptr;
    self->RemoveFreeNotification(self->FAttachedRadudizComponent);
    self->FAttachedRadudiz = nullptr;
    self->FAttachedRadudizComponent = nullptr;
    self->FAttachedTBitmap = nullptr;
    // If the bitmap was the view's, FOwnsBitmap is false and only the pointer is dropped; a
    // container wrapped round a platform bitmap is owned and gets deleted.
    self->SetOwnedBitmap(std::make_unique<TZVBitmap>());
  } else if (Kind == zvlkImageChanged) {
    if (self->FAttachedTBitmap) {
      self->FAttachedTBitmap = View->GetBitmap();
      // The view may now show another platform bitmap, so the container is bound again; otherwise
      // it would go on using the former one as storage.
      if (self->FOwnsBitmap && self->FBitmap && self->FAttachedTBitmap)
        self->FBitmap->AttachTBitmap(self->FAttachedTBitmap, false);
    } else if (!self->FOwnsBitmap) {
      self->FBitmap = View->GetImageBitmap();
    }
  }
}

// ---- properties ----

TColor TRadudizProc::GetBackground() const { return FAttachedRadudiz ? FAttachedRadudiz->Background() : FBackground; }

void TRadudizProc::SetBackground(TColor Value) {
  // With a view attached the component's own colour is left alone, and it applies again once the
  // view is gone.
  if (FAttachedRadudiz) FAttachedRadudiz->SetBackground(Value);
  else FBackground = Value;
}

void TRadudizProc::SetPreviewFont(TFont* Value) {
  if (Value) FPreviewFont->Assign(*Value);
}

std::string TRadudizProc::RadudizVersion() const { return "1.0"; }

// ---- the operation frame ----

void TRadudizProc::CheckHasBitmap() {
  IZVProcView* view = ProcView();
  if (!FBitmap || (view && !view->CurrentLayerIsImage())) throw EZVException("Active layer does not contain bitmap");
}

void TRadudizProc::ReattachTBitmap() {
  // Sees changes of the platform bitmap's size or format made behind the container's back.
  if (FAttachedTBitmap && FBitmap) FBitmap->AttachTBitmap(FAttachedTBitmap, false);
}

bool TRadudizProc::PrepareBitmap(TZVPixelFormatSet AllowedFormats, bool Check) {
  if (Check) CheckHasBitmap();
  // Reached without a bitmap only when Check is false; with Check the missing bitmap has already
  // raised.
  if (!FBitmap) return false;
  ReattachTBitmap();
  return FBitmap->EnsurePixelFormatIn(AllowedFormats, FAutoConvertFormat);
}

bool TRadudizProc::CanPrepare(TZVPixelFormatSet AllowedFormats) {
  if (!FBitmap) return false;
  ReattachTBitmap();
  // Foretells whether PrepareBitmap can succeed without converting anything. A zv8p bitmap with
  // only zv24RGB allowed passes when FAutoConvertFormat is on and fails when it is off; an empty
  // set accepts every format.
  return AllowedFormats.Empty() || AllowedFormats.Contains(FBitmap->PixelFormat()) || FAutoConvertFormat;
}

bool TRadudizProc::SaveStepAndPrepare(TZVPixelFormatSet AllowedFormats, const std::string& Caption, Integer Operation) {
  CheckHasBitmap();
  // (Also with undo off: the operation would otherwise work on the picture without the stroke,
  // which then goes nowhere.)
  BringInWork();
  if (!CanPrepare(AllowedFormats)) return false;
  // The step is taken before the conversion, so that it holds the picture in its own format
  // (16 bits a sample, a palette, one bit a pixel), and reaches the store only once the
  // conversion is done: one that raises before changing the picture leaves both stores as they
  // were.
  const uint64_t step = FAutoUndo ? HoldUndo(Caption, zvuImage, true, Operation) : 0;
  const TZVPixelFormat format = FBitmap->PixelFormat();
  const bool prepared = ZVUndoOnFailure([&] { return PrepareBitmap(AllowedFormats, true); },
                                        [&] {
                                          // If the conversion raised after the format had changed,
                                          // the held step is the way back to the old picture and
                                          // is stored; otherwise nothing was lost and it is
                                          // forgotten.
                                          if (FBitmap && FBitmap->PixelFormat() != format) CommitHeldUndo(step);
                                          else DropHeldUndo(step);
                                        });
  if (!prepared) {
    DropHeldUndo(step);
    return false;
  }
  CommitHeldUndo(step);
  return true;
}

bool TRadudizProc::GetOperationArea(Integer& x1, Integer& y1, Integer& x2, Integer& y2, TZVMask*& Mask,
                                    const TPoint*& Points, Integer& PointCount) {
  ReattachTBitmap();
  x1 = y1 = 0;
  x2 = FBitmap ? FBitmap->Width() : 0;
  y2 = FBitmap ? FBitmap->Height() : 0;
  Mask = nullptr;
  Points = nullptr;
  PointCount = 0;
  IZVProcView* view = ProcView();
  if (!view) return false;
  // Mask is handed out even when the result is false, so callers must test the result as well as
  // the mask.
  Mask = view->SelectionMask();
  if (!view->SelectionExists()) return false;
  if (Mask && !Mask->IsEmpty()) {
    // The mask has the image's size; keep the box inside the bitmap all the same.
    x1 = std::clamp(Mask->Left, 0, x2);
    y1 = std::clamp(Mask->Top, 0, y2);
    // Mask edges are inclusive, hence the + 1: in a bitmap 100 wide, Left 10 and Right 19 give x1
    // = 10 and x2 = 20. Using x1 as the lower bound keeps x2 from falling below it: a mask
    // starting at 120 gives 100 and 100, an empty area that BeginOperation refuses.
    x2 = std::clamp(Mask->Right + 1, x1, x2);
    y2 = std::clamp(Mask->Bottom + 1, y1, y2);
  }
  Points = view->SelectionPoints();
  PointCount = view->SelectionPointCount();
  return true;
}

namespace {

// A box-sized copy of Source's selection box, in Source's format.
TZVBitmap* CopySelectionBox(TZVBitmap* Source, TZVMask* Mask, bool WithAlpha) {
  const Integer w = Mask->Right - Mask->Left + 1, h = Mask->Bottom - Mask->Top + 1;
  auto copy = std::make_unique<TZVBitmap>(w, h, Source->PixelFormat());
  // A failed allocation shows as an empty bitmap; the unique_ptr frees the object when this
  // raises.
  if (copy->IsEmpty()) throw EZVException("Not enough memory for the selection copy");
  // The copied pixels are palette indexes, so the copy needs the same palette for them to mean the
  // same colours.
  if (Source->PixelFormat() == zv8p) Source->CopyPaletteTo(copy.get());
  Source->CopyRectTo(copy.get(), Mask->Left, Mask->Top, 0, 0, w, h, WithAlpha && Source->HasAlphaChannel());
  return copy.release();
}

}  // namespace

bool TRadudizProc::BeginOperation(TZVPixelFormatSet AllowedFormats, const std::string& Caption, Integer Operation,
                                  bool UseSelectionCopy, TZVBitmap*& WorkBitmap, TZVMask*& Mask, Integer& x1,
                                  Integer& y1, Integer& x2, Integer& y2) {
  WorkBitmap = nullptr;
  Mask = nullptr;
  x1 = y1 = x2 = y2 = 0;
  CheckHasBitmap();
  // An operation that cannot run, or has nothing to work on, must leave no undo entry: look
  // before saving. The area does not depend on the pixel format.
  if (!CanPrepare(AllowedFormats)) return false;
  const TPoint* points = nullptr;
  Integer pointCount = 0;
  const bool selected = GetOperationArea(x1, y1, x2, y2, Mask, points, pointCount);
  // Leaves before the step is saved, for instance when the selection lies wholly outside the
  // bitmap.
  if (x2 <= x1 || y2 <= y1) return false;
  if (!SaveStepAndPrepare(AllowedFormats, Caption, Operation)) return false;
  if (UseSelectionCopy && selected && Mask && !Mask->IsEmpty()) {
    WorkBitmap = CopySelectionBox(FBitmap, Mask, true);
    // From here the rectangle is in the copy's coordinates: a selection from 10 to 19 becomes 0 to
    // 10, with the end exclusive.
    x1 = y1 = 0;
    x2 = WorkBitmap->Width();
    y2 = WorkBitmap->Height();
  } else {
    WorkBitmap = FBitmap;
  }
  return true;
}

bool TRadudizProc::BeginOperationNoUndo(TZVPixelFormatSet AllowedFormats, TZVBitmap*& WorkBitmap, TZVMask*& Mask,
                                        Integer& x1, Integer& y1, Integer& x2, Integer& y2) {
  WorkBitmap = nullptr;
  Mask = nullptr;
  x1 = y1 = x2 = y2 = 0;
  // The conversion comes before the area is found and stays in the bitmap with no undo step.
  // Unlike BeginOperation, an empty area is not refused here.
  if (!PrepareBitmap(AllowedFormats, true)) return false;
  const TPoint* points = nullptr;
  Integer pointCount = 0;
  const bool selected = GetOperationArea(x1, y1, x2, y2, Mask, points, pointCount);
  if (selected && Mask && !Mask->IsEmpty()) {
    WorkBitmap = CopySelectionBox(FBitmap, Mask, false);
    x1 = y1 = 0;
    x2 = WorkBitmap->Width();
    y2 = WorkBitmap->Height();
  } else {
    WorkBitmap = FBitmap;
  }
  return true;
}

void TRadudizProc::RunOperation(TZVPixelFormatSet AllowedFormats, TZVWordId Caption, Integer Operation,
                                const TOperationKernel& Kernel) {
  // Format and push count are taken before BeginOperation, which may change both; the failure
  // handler below compares against them.
  const TZVPixelFormat format = FBitmap ? FBitmap->PixelFormat() : zvNone;
  const uint64_t pushes = FUndoPushes;
  TZVBitmap* work = nullptr;
  TZVMask* mask = nullptr;
  Integer x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (!BeginOperation(AllowedFormats, UndoCaption(Caption), Operation, true, work, mask, x1, y1, x2, y2)) return;
  ZVUndoOnFailure([&] { Kernel(work, x1, y1, x2, y2); },
                  [&] {
                    // Worked out before the copy is freed. A kernel that raised on a selection
                    // copy left the picture alone, so its entry goes; one that ran on FBitmap
                    // itself may have changed part of it, so the entry stays for the user to undo.
                    const bool untouched = work != FBitmap && FBitmap->PixelFormat() == format;
                    ReleaseWorkBitmap(work);
                    if (untouched) DropNewestUndo(PushedSince(pushes));
                  });
  EndOperation(work, mask);
  NotifyFinishWork();
}

TObject* TRadudizProc::PushedSince(uint64_t Pushes) const {
  // The push counter is compared, not the store's size: at the limit a push also evicts the oldest
  // entry, so the size can stay at 1 while the counter goes from 5 to 6. The newest entry is the
  // store's last.
  return FUndoPushes != Pushes ? FUndoStore.GetObject(FUndoStore.Count() - 1) : nullptr;
}

void TRadudizProc::DropNewestUndo(TObject* Obj) {
  // Comparing the object keeps an entry pushed later by something else from being deleted by
  // mistake.
  if (Obj && FUndoStore.Count() > 0 && FUndoStore.GetObject(FUndoStore.Count() - 1) == Obj)
    FUndoStore.Delete(FUndoStore.Count() - 1, true);
}

void TRadudizProc::EndOperation(TZVBitmap* WorkBitmap, TZVMask* Mask) {
  if (WorkBitmap && WorkBitmap != FBitmap) {
    // Takes ownership at once, so the copy is freed even if the merge below raises. The caller
    // must not use WorkBitmap afterwards.
    std::unique_ptr<TZVBitmap> work(WorkBitmap);
    if (Mask && FBitmap) {
      Mask->CopyThroughMask(FBitmap, work.get(), false, true, false);
      TZVBitmap* workAlpha = work->GetAlphaChannelOrNil();
      if (workAlpha && !workAlpha->Full) {
        // Only selected pixels change, in the alpha plane as in the pixels.
        TZVBitmap* plane = FBitmap->GetAlphaChannel();
        if (plane) {
          Mask->CopyThroughMask(plane, workAlpha, false, true, false);
          // The plane has just received values from one that is not Full, so the flag must not go
          // on claiming it is.
          plane->Full = false;
        }
      }
    }
  }
  ImageChanged();
}

void TRadudizProc::ReleaseWorkBitmap(TZVBitmap* WorkBitmap) {
  // Tells a copy from the working bitmap by comparing with FBitmap, so it must run while FBitmap
  // is still the bitmap the operation began with.
  if (WorkBitmap != FBitmap) delete WorkBitmap;
}

void TRadudizProc::ImageChanged() {
  if (FBitmap) {
    // A platform bitmap carries no alpha plane here.
    if (FAttachedTBitmap) FBitmap->RemoveAlphaChannel(false, 0);
    FBitmap->Changed();
  }
  if (FAttachedRadudiz) {
    FAttachedRadudiz->SetUpdateReason(5);
    FAttachedRadudiz->Update();
    FAttachedRadudiz->ImageChange(1);
  } else if (FAttachedTBitmap) {
    // Reached for an image control's picture; when a view is attached, the view is told instead.
    FAttachedTBitmap->SetModified(true);
  }
}

void TRadudizProc::NotifyFinishWork() {
  // Both events are optional, and calling an empty std::function would throw. RunOperation does
  // not get here when BeginOperation refuses or the kernel raises.
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}
