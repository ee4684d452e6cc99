// The view's model and lifecycle: construction and destruction, the painting and updating
// counters, the on-demand components with the forwarded events, image access, the legacy and
// external bitmaps, the alpha channel, the modified flag and the image-change notification, the
// selection stack, resolution and measure scale, Assign and the older stored properties.
#include "radudizview.h"
#include "radudizmio.h"
#include <algorithm>
#include <cctype>
#include "ImageControl.h"
#include "Lists.h"
#include "zvioparams.h"
#include "zvmask.h"

// Sets up and tears down an image view and keeps three things in step: the layer stack, the raw
// pointer FCoreBitmap into its image layer, and the components that work on the image. Changes to
// the picture run through ImageChange, which sets the flags, fires the handlers and tells the
// listeners; changes of layout or look go through Update. The two counters must be raised and
// lowered in pairs. Construction holds updates back until the objects they need exist, and
// destruction frees the components before the layers whose bitmap they use.
TRadudizView::TRadudizView(TComponent* AOwner) : TZVView(AOwner) {
  // 1. Nothing below may update the view.
  FUpdateSuspended = 1;
  FDisplayOptions = TZVDisplayOptions{zvdoMaintainAROnZoomSelect};
  // 3.-4. The core bitmap (file storage, 1 x 1 24-bit) held by layer 0.
  FCurrentIsImage = true;
  auto core = std::make_unique<TZVBitmap>();
  core->AttachedView = this;
  core->SetLocation(zvFile);
  core->Allocate(1, 1, zv24RGB);
  // The raw pointer has to be taken before core.release() below empties the unique_ptr. From then
  // on layer 0 owns the bitmap and FCoreBitmap only refers to it.
  FCoreBitmap = core.get();
  FCanvasRect = TRect{0, 0, 1, 1};
  auto layer0 = std::make_unique<TZVImageLayer>(this, core.release(), true);
  layer0->BeginUpdate();
  layer0->SetVisibleBox(false);
  layer0->SetLocked(true);
  layer0->EndUpdate();
  FLayers.push_back(std::move(layer0));
  FCurrentLayer = 0;
  // 5. Cursors.
  FAutoCursors = AOwner != nullptr;
  if (AOwner) LoadViewCursors();
  FCursorProp = FCursorToRestore = kZVViewDefaultCursor;
  // The qualified call sets the control's cursor without going through this class's own SetCursor.
  TControl::SetCursor(kZVViewDefaultCursor);
  // 6. Geometry and painting defaults.
  FScrollBars = ssBoth;
  // Calls the base version on purpose: this class's SetBounds may reallocate and refill the core
  // bitmap while the view is being loaded.
  TZVView::SetBounds(Left(), Top(), 105, 105);
  FBackBufferDirty = FLayersNeedRecompose = true;
  // 7. The selection's timer and bitmap (with an owner or a parent), the back buffer.
  if (!Designing()) {
    if (AOwner) {
      FSelectionBitmap = std::make_unique<TBitmap>(1, 1, pf24bit);
      // The timer has no component owner, so the unique_ptr alone frees it. Its handler captures
      // this, which is why the destructor must drop the timer while the view still stands.
      FSelectionTimer = std::make_unique<TTimer>(nullptr);
      FSelectionTimer->SetEnabled(false);
      FSelectionTimer->SetInterval(210);
      FSelectionTimer->OnTimer = [this](TObject* Sender) { DrawSelection(Sender, false); };
    }
    FBackBuffer = std::make_unique<TZVBitmap>();
    FBackBuffer->SetLocation(zvTBitmap);
    FBackBuffer->Allocate(10, 10, zv24RGB);
  }
  // Comes after the block above because it takes the raw pointer of FSelectionBitmap, which is
  // null without an owner or in the designer.
  FSel = std::make_unique<TZVVectorizedSelection>(nullptr, FSelectionBitmap.get(), nullptr, true, true, clBlack,
                                                  clWhite);
  CreateInteractionTools();
  FRulers = std::make_unique<TZVViewRulerParams>(this);
  // 8. Scroll-bar parameters (vertical first), wheel, mask.
  FVScrollParams = std::make_unique<TZVScrollBarParams>();
  FHScrollParams = std::make_unique<TZVScrollBarParams>();
  FWheelParams = std::make_unique<TZVMouseWheelParams>(zvmwZoom);
  FMask = std::make_unique<TZVMask>();
  // The mask starts at the size of the core bitmap, here 1 x 1, so it can only be allocated once
  // that bitmap exists.
  FMask->Allocate(FCoreBitmap->GetWidth(), FCoreBitmap->GetHeight(), 1);
  // 9. One update.
  ResumeUpdate();
  // 10. Remaining defaults.
  FWallpaper = std::make_unique<TPicture>();
  FLayersBoxPen = std::make_unique<TPen>();
  FLayersBoxPen->SetStyle(psDot);
  FLayersBoxPen->SetMode(pmNot);
  FLayersBoxPen->SetWidth(1);
  FPlayLoop = true;
  FPlaySpeed = 1.0;
  FCoreBitmap->Modified = false;
  FMeasureScaleX = FMeasureScaleY = 1.0;
  // Setting up layer 0 is no change of the image.
  FModified = false;
  FChangedSinceCleared = false;
}

// The order matters: editors, tools and timers that call into the view go first, then the
// components, then the layers. Raw pointers are cleared as soon as what they refer to may be gone,
// so later steps find null instead of a freed object.
TRadudizView::~TRadudizView() {
  FreeTextEditors();
  FreeLayerScratchBitmap();
  FInteractions.clear();
  FAuxObjects.clear();
  FSmoothTimer.reset();
  StopFrameTimer();
  if (FTransitions) {
    delete FTransitions;
    FTransitions = nullptr;
  }
  SetNavigator(nullptr, 0);
  // The components go before the image they work on.
  if (FIO) {
    // The field is cleared before the delete, so that anything that asks the view for its
    // component during the destruction finds none. The processing component below is handled the
    // same way.
    TRadudizIO* io = FIO;
    FIO = nullptr;
    delete io;
  }
  if (FProc) {
    TRadudizProc* proc = FProc;
    FProc = nullptr;
    delete proc;
  }
  FBackBuffer.reset();
  FSelectionTimer.reset();
  FWheelParams.reset();
  FMask.reset();
  FLayerDefaults.reset();
  // A caller's bitmap outlives the view: it forgets the view.
  if (FCoreBitmap) FCoreBitmap->AttachedView = nullptr;
  // Frees the core bitmap too when the image layer owns it, so FCoreBitmap may not be touched
  // between this line and its reset.
  FLayers.clear();
  FCoreBitmap = nullptr;
  FLegacyBitmap = nullptr;
  FCurrentIsImage = false;
  FSelectionStack.clear();
  FLayersBoxPen.reset();
  FWallpaper.reset();
  FSelectionBitmap.reset();
  FBlurred.reset();
  FNavOverlay.reset();
  // TZVView's destructor tells the listeners (kind 1).
}

// Runs after the base constructor has finished, so both components attach to a complete view. No
// handlers are set yet; the setters forward them later.
TRadudiz::TRadudiz(TComponent* AOwner) : TRadudizView(AOwner) {
  GetIOComponent();
  GetProcComponent();
}

// ---------------------------------------------------------------------------------------------
// Counters

void TRadudizView::EndPaintLock() {
  // A call with the counter already at 0 does not lower it but still updates. With two locks held,
  // the first call only counts down from 2 to 1 and the second one updates.
  if (FPaintLock > 0) --FPaintLock;
  if (FPaintLock == 0) Update();
}

void TRadudizView::EndPaintLockQuietly() {
  if (FPaintLock > 0) --FPaintLock;
}

void TRadudizView::ResumeUpdate() {
  // Unlike EndPaintLock, a surplus call does nothing at all: Update runs only on the step from 1
  // to 0.
  if (FUpdateSuspended > 0) {
    --FUpdateSuspended;
    if (FUpdateSuspended == 0) Update();
  }
}

void TRadudizView::ResumeUpdateQuietly() {
  if (FUpdateSuspended > 0) --FUpdateSuspended;
}

// ---------------------------------------------------------------------------------------------
// Components and forwarded events

TRadudizIO* TRadudizView::GetIOComponent() {
  // Handlers set before the component existed are held in the view's own fields and copied in
  // here. If the component is removed elsewhere, Notification clears FIO and the next call builds
  // a new one.
  if (!FIO) {
    FIO = new TRadudizIO(this);
    FIO->SetAttachedRadudiz(this);
    FIO->OnProgress = FOnProgress;
    FIO->OnFinishWork = FOnFinishWork;
    FIO->OnAcquireBitmap = FOnAcquireBitmap;
    FIO->OnPrintPage = FOnPrintPage;
  }
  return FIO;
}

TRadudizProc* TRadudizView::GetProcComponent() {
  if (!FProc) {
    FProc = new TRadudizProc(this);
    FProc->SetAttachedRadudiz(this);
    FProc->OnProgress = FOnProgress;
    FProc->OnFinishWork = FOnFinishWork;
    FProc->OnSaveUndo = FOnSaveUndo;
    FProc->OnUndoRedo = FOnUndoRedo;
  }
  return FProc;
}

// The value is stored as well as forwarded, so a component created later still receives it.
// Setting a handler never creates a component; the other setters of this group work alike.
void TRadudizView::SetOnProgress(TZVProgressEvent Value) {
  FOnProgress = Value;
  if (FIO) FIO->OnProgress = Value;
  if (FProc) FProc->OnProgress = Value;
}

void TRadudizView::SetOnFinishWork(TNotifyEvent Value) {
  FOnFinishWork = Value;
  if (FIO) FIO->OnFinishWork = Value;
  if (FProc) FProc->OnFinishWork = Value;
}

void TRadudizView::SetOnAcquireBitmap(TZVAcquireBitmapEvent Value) {
  FOnAcquireBitmap = Value;
  if (FIO) FIO->OnAcquireBitmap = Value;
}

void TRadudizView::SetOnPrintPage(TZVPrintPageEvent Value) {
  FOnPrintPage = Value;
  if (FIO) FIO->OnPrintPage = Value;
}

void TRadudizView::SetOnSaveUndo(TZVSaveUndoEvent Value) {
  FOnSaveUndo = Value;
  if (FProc) FProc->OnSaveUndo = Value;
}

void TRadudizView::SetOnUndoRedo(TZVOnUndoRedoEvent Value) {
  FOnUndoRedo = Value;
  if (FProc) FProc->OnUndoRedo = Value;
}

namespace {
// Field is a reference to the view's own pointer, so the new object is stored in the view, whose
// destructor deletes it. The getters below do not come here: they return an empty handler rather
// than create the object.
TZVTransitionEffects* EnsureTransitions(TRadudizView* View, TZVTransitionEffects*& Field) {
  if (!Field) Field = new TZVTransitionEffects(View);
  return Field;
}
}  // namespace

TNotifyEvent TRadudizView::GetOnTransitionStop() const {
  return FTransitions ? FTransitions->OnTransitionStop : TNotifyEvent();
}
void TRadudizView::SetOnTransitionStop(TNotifyEvent Value) {
  EnsureTransitions(this, FTransitions)->OnTransitionStop = Value;
}
TZVTransitionStepEvent TRadudizView::GetOnTransitionStep() const {
  return FTransitions ? FTransitions->OnTransitionStep : TZVTransitionStepEvent();
}
void TRadudizView::SetOnTransitionStep(TZVTransitionStepEvent Value) {
  EnsureTransitions(this, FTransitions)->OnTransitionStep = Value;
}
TZVTransitionPaintEvent TRadudizView::GetOnTransitionPaint() const {
  return FTransitions ? FTransitions->OnTransitionPaint : TZVTransitionPaintEvent();
}
void TRadudizView::SetOnTransitionPaint(TZVTransitionPaintEvent Value) {
  EnsureTransitions(this, FTransitions)->OnTransitionPaint = Value;
}

// ---------------------------------------------------------------------------------------------
// Image access

TBitmap* TRadudizView::GetBitmap() {
  // When legacy mode is off, this also makes layer 0 current and notifies the listeners. The
  // result is null if there is no core bitmap.
  SetLegacyBitmap(true);
  return FLegacyBitmap;
}

void TRadudizView::SetLegacyBitmap(bool Value) {
  // There is no separate flag: the mode is on exactly while FLegacyBitmap is not null. Asking for
  // the mode already in force leaves the current layer alone.
  if (Value == GetLegacyBitmap()) return;
  SetCurrentLayer(0);
  if (!FCoreBitmap) return;
  if (!Value) {
    FCoreBitmap->SetLocation(zvFile);
    FLegacyBitmap = nullptr;
  } else {
    // The storage has to be switched before the TBitmap is fetched, since the pointer kept here
    // must belong to the new storage.
    FCoreBitmap->SetLocation(zvTBitmap);
    FLegacyBitmap = FCoreBitmap->GetTBitmap();
  }
  NotifyListeners(zvlkBitmapReplaced);
  Update();
}

// A bitmap passed in stays the caller's (the layer gets it with false) and must remain alive while
// attached. Passing nullptr detaches it and gives the layer a fresh bitmap that it owns. Nothing
// happens unless the current layer, or layer 0 in its place, is an image layer.
void TRadudizView::AttachExternalBitmap(TZVBitmap* Bitmap) {
  if (FCurrentLayer < 0) return;
  if (!FCurrentIsImage) SetCurrentLayer(0);
  auto* layer = dynamic_cast<TZVImageLayer*>(GetLayer(FCurrentLayer));
  if (!layer) return;
  // The old bitmap must forget the view before SetLayerBitmap, which may free it.
  if (FCoreBitmap) FCoreBitmap->AttachedView = nullptr;
  if (Bitmap) {
    Bitmap->AttachedView = this;
    layer->SetLayerBitmap(Bitmap, false);
    FCoreBitmap = Bitmap;
    FLegacyBitmap = Bitmap->Location() == zvTBitmap ? Bitmap->GetTBitmap() : nullptr;
    NotifyListeners(zvlkBitmapReplaced);
    Update();
  } else {
    auto own = std::make_unique<TZVBitmap>();
    own->AttachedView = this;
    FCoreBitmap = own.get();
    layer->SetLayerBitmap(own.release(), true);
    FLegacyBitmap = nullptr;
    // The components attached to the view hold the old bitmap, which the layer may just have
    // freed: they re-read the view's image.
    NotifyListeners(zvlkBitmapReplaced);
  }
}

TZVBitmap* TRadudizView::GetAlphaChannel() {
  if (!FCurrentIsImage || !FCoreBitmap) return nullptr;
  return FCoreBitmap->GetAlphaChannel();
}

bool TRadudizView::HasAlphaChannel() {
  if (!FCurrentIsImage || !FCoreBitmap) return false;
  return FCoreBitmap->HasAlphaChannel();
}

void TRadudizView::RemoveAlphaChannel(bool Merge) {
  if (FCurrentIsImage && FCoreBitmap) {
    FCoreBitmap->RemoveAlphaChannel(Merge, Background());
    Update();
  }
}

void TRadudizView::SetEnableAlphaChannel(bool Value) {
  if (Value == FEnableAlphaChannel) return;
  FEnableAlphaChannel = Value;
  Update();
}

void TRadudizView::FillWithBackground() {
  // ColorToRGB turns a system colour into a real one before the fill. ImageChange comes last, so
  // handlers see the filled picture without its alpha channel; it is called even when the current
  // layer holds no image and nothing was filled.
  if (FCurrentIsImage && FCoreBitmap) FCoreBitmap->Fill(double(ColorToRGB(Background())));
  RemoveAlphaChannel(false);
  Update();
  ImageChange(zvcsEdited);
}

// Playback, the frame timer and a running transition are stopped before the picture shrinks to 1 x
// 1 under them.
void TRadudizView::ClearImage() {
  SetPlaying(false);
  StopFrameTimer();
  if (FTransitions) FTransitions->Stop();
  if (FCurrentIsImage && FCoreBitmap) {
    FCoreBitmap->SetWidth(1);
    FCoreBitmap->SetHeight(1);
  }
  FillWithBackground();
  // Must stay last: FillWithBackground calls ImageChange, which may just have set this flag.
  FChangedSinceCleared = false;
}

bool TRadudizView::IsImageEmpty() {
  if (!FCurrentIsImage || !FCoreBitmap) return true;
  // Both sides must be below 2, so 1 x 1 is empty but 1 x 50 is not. IsImageBlank tests its sides
  // with "or" and counts an unchanged 1 x 50 picture as blank.
  return FCoreBitmap->GetWidth() < 2 && FCoreBitmap->GetHeight() < 2;
}

bool TRadudizView::IsImageBlank() {
  if (!FCurrentIsImage || !FCoreBitmap) return true;
  if (FChangedSinceCleared && FCurrentLayer == 0) return false;
  if (FCoreBitmap->GetWidth() <= 1 || FCoreBitmap->GetHeight() <= 1) return true;
  // A picture of exactly the control's size may be the background fill SetBounds makes during
  // loading. Only pixel (0, 0) is compared with the background, so this is a quick guess and not a
  // scan of the picture.
  if (FCoreBitmap->GetWidth() != Width() || FCoreBitmap->GetHeight() != Height()) return false;
  return FCoreBitmap->GetPixelAsRGB(0, 0) == ColorToRGBRecord(ColorToRGB(Background()));
}

void TRadudizView::SetModified(bool Value) {
  FModified = Value;
  // Clearing reaches down to the core bitmap, while setting marks only the view.
  if (!Value && FCoreBitmap) FCoreBitmap->SetModified(false);
}

// The modified flag and the mask caches are dealt with before the early return, so they are up to
// date even while a layer is still being drawn. The events, the frame timer and the listeners wait
// until the layer tool is done.
void TRadudizView::ImageChange(Integer ChangeSource) {
  TZVView::ImageChange(ChangeSource);
  FModified = true;
  FreeLayerMaskCaches();
  if (ChangeSource == zvcsLayersChanged) {
    TZVLayerCreateInteraction* lc = LayerCreateTool();
    TZVLayerPointsInteraction* lp = LayerPointsTool();
    if ((lc && lc->Enabled && lc->IsCreating()) || (lp && lp->Enabled && lp->IsActive())) return;
  }
  if (ChangeSource == zvcsLoaded || ChangeSource == zvcsEdited) FAutoFitSuspended = false;
  if (OnImageChange) OnImageChange(this);
  if (OnImageChangeEx) OnImageChangeEx(this, ChangeSource);
  NotifyInteractionsImageChanged();
  FBlurredStale = true;
  StartFrameTimer();
  // Changes of appearance, other layers, loading and the designer do not count as a change since
  // clearing. ClearImage sets the flag back to false.
  if (!FChangedSinceCleared && UpdateReason() != zvurAppearance && FCurrentLayer == 0 && !ReadingOrLoading() &&
      !Designing())
    FChangedSinceCleared = true;
  NotifyListeners(zvlkImageChangedByView);
}

// ---------------------------------------------------------------------------------------------
// Selection support

void TRadudizView::SetSelectionColor1(TColor Value) { FSelectionColor1 = Value; }
void TRadudizView::SetSelectionColor2(TColor Value) { FSelectionColor2 = Value; }

void TRadudizView::SetSelectionAspectRatio(double Value) {
  if (Value == FSelectionAspectRatio) return;
  FSelectionAspectRatio = Value;
  TZVSelectionOptions o = FSelectionOptions;
  // Any ratio other than 0, the default -1 included, makes the selection sizeable; 0 takes that
  // option away.
  if (Value != 0) o.Include(zvsoSizeable);
  else o.Exclude(zvsoSizeable);
  SetSelectionOptions(o);
}

void TRadudizView::PushSelection() {
  auto s = std::make_unique<TMemoryStream>();
  SaveSelectionToStream(s.get());
  FSelectionStack.push_back(std::move(s));
}

bool TRadudizView::PopSelection(bool Discard, Byte Mode) {
  if (FSelectionStack.empty()) return false;
  TMemoryStream* s = FSelectionStack.back().get();
  // Rewinding is needed each time: the stream stands at its end after the push, and wherever the
  // last load stopped after a pop that kept it.
  s->SetPosition(0);
  const bool ok = LoadSelectionStream(s, Mode);
  // With Discard the entry goes even when loading failed; without it the same entry can be loaded
  // again.
  if (Discard) FSelectionStack.pop_back();
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Resolution and measuring

void TRadudizView::SetDpiX(Integer Value) { GetIOComponent()->GetParams()->SetHorizontalDpi(Value); }
void TRadudizView::SetDpiY(Integer Value) { GetIOComponent()->GetParams()->SetVerticalDpi(Value); }
void TRadudizView::SetDpi(Integer X, Integer Y) {
  SetDpiX(X);
  SetDpiY(Y);
}

void TRadudizView::SetMeasureScaleX(double Value) {
  if (Value == FMeasureScaleX) return;
  FMeasureScaleX = Value;
  Invalidate();
}

void TRadudizView::SetMeasureScaleY(double Value) {
  if (Value == FMeasureScaleY) return;
  FMeasureScaleY = Value;
  Invalidate();
}

bool TRadudizView::GetResolution(Integer& DpiX, Integer& DpiY) {
  // Only reads: without an input/output component both arguments stay untouched. The Dpi setters,
  // by contrast, create the component.
  if (!FIO) return false;
  DpiX = FIO->GetParams()->DpiX;
  DpiY = FIO->GetParams()->DpiY;
  return true;
}

TIOParams* TRadudizView::GetIOParams() { return FIO ? FIO->GetParams() : nullptr; }

// ---------------------------------------------------------------------------------------------
// Other members

void TRadudizView::SetBackground(TColor Value) {
  if (Value == FBackground) return;
  TZVView::SetBackground(Value);
  SetUpdateReason(zvurAppearance);
  Update();
  // Set once more so that the reason is zvurAppearance on return, whatever Update did with it;
  // ImageChange reads it to leave a mere change of look out of the change tracking.
  SetUpdateReason(zvurAppearance);
  if (Designing() && FCurrentIsImage && FCoreBitmap) FCoreBitmap->Fill(double(ColorToRGB(Value)));
}

void TRadudizView::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  TZVView::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (ReadingOrLoading() && FCurrentIsImage && FCoreBitmap) {
    // While the view is being loaded the picture follows the control's size. Width() and Height()
    // are read after the base call and so give the size now in force.
    FCoreBitmap->Allocate(Width(), Height(), FCoreBitmap->GetPixelFormat());
    FillWithBackground();
  }
}

void TRadudizView::Notification(TComponent* AComponent, TOperation Operation) {
  // The component tree can free any of these three before the view goes; clearing the pointers
  // keeps the view from using, or deleting again, an object that is gone.
  TZVView::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FNavigator) FNavigator = nullptr;
  if (AComponent == FIO) FIO = nullptr;
  if (AComponent == FProc) FProc = nullptr;
}

void TRadudizView::Assign(TObject* Source) {
  if (!Source) {
    FillWithBackground();
    return;
  }
  if (auto* view = dynamic_cast<TRadudizView*>(Source)) {
    // Holds back updates while the stack is half rebuilt. The matching ResumeUpdate below comes
    // before ImageChange, so handlers run on a view that is laid out again.
    SuspendUpdate();
    SetNavigator(nullptr, 0);
    // The base version only takes the colour; this class's own would also update and set the
    // update reason.
    TZVView::SetBackground(view->Background());
    GetIOComponent()->GetParams()->Assign(view->GetIOComponent()->GetParams());
    while (GetLayerCount() > 1) FLayers.pop_back();
    // The layers above 0 have just been dropped, so the current index may point past the end.
    if (FCurrentLayer >= GetLayerCount()) SetCurrentLayer(0);
    for (Integer i = 0; i < view->GetLayerCount(); ++i) {
      TZVLayer* src = view->GetLayer(i);
      TZVLayer* dst = nullptr;
      // Layer 0 is kept and overwritten in place, while each higher layer is created new with the
      // kind of its source and then filled.
      if (i == 0) {
        dst = GetLayer(0);
      } else {
        FLayers.push_back(CreateLayerOfKind(src->Kind(), this));
        dst = FLayers.back().get();
      }
      dst->Assign(src);
    }
    if (view->ActsAsNavigator()) SetNavigator(view->Navigator(), 0);
    ResumeUpdate();
    ImageChange(zvcsEdited);
    return;
  }
  if (dynamic_cast<TZVBitmap*>(Source) || dynamic_cast<TGraphic*>(Source) || dynamic_cast<TImage*>(Source)) {
    if (!FCurrentIsImage) SetCurrentLayer(0);
    // A TBitmap, or the one inside a TImage, is copied directly. Any other graphic, or a TImage
    // without a bitmap, goes to the core bitmap's own Assign.
    TBitmap* vcl = dynamic_cast<TBitmap*>(Source);
    if (auto* img = dynamic_cast<TImage*>(Source)) vcl = img->Picture()->Bitmap();
    if (vcl) {
      FCoreBitmap->CopyFromTBitmap(vcl);
      // Of the formats a TBitmap can bring, zv1g and zv24RGB are kept and the rest become zv24RGB.
      if (FCoreBitmap->GetPixelFormat() != zv1g && FCoreBitmap->GetPixelFormat() != zv24RGB)
        FCoreBitmap->ConvertPixelFormat(zv24RGB);
    } else {
      FCoreBitmap->Assign(Source);
    }
    Update();
    ImageChange(zvcsEdited);
    return;
  }
  throw EZVException("Unknown source type");
}

// ---------------------------------------------------------------------------------------------
// Older stored properties

namespace {

constexpr const char* kGeneralNames[] = {
    "miZoom",          "miScroll",      "miMovingScroll",  "miSelect",         "miSelectPolygon",
    "miSelectCircle",  "miSelectZoom",  "miSelectMagicWand", "miSelectLasso",  "miSelectChromaKey",
    "miCropTool",      "miBrushTool",   "miCloneTool",     "miRotateTool",     "miColorFill",
    "miAlphaFill",     "miMeasureLength", "miMeasureRect", "miMeasureEllipse", "miColorPicker"};
constexpr TZVMouseInteractItem kGeneralItems[] = {
    miZoom,          miScroll,         miMovingScroll,  miSelect,       miSelectPolygon, miSelectCircle, miSelectZoom,
    miSelectMagicWand, miSelectLasso,  miSelectChromaKey, miCropTool,   miBrushTool,     miCloneTool,    miRotateTool,
    miColorFill,     miAlphaFill,      miMeasureLength, miMeasureRect,  miMeasureEllipse, miColorPicker};
// Names and items are paired by index. The assertion checks only that the counts agree, so a new
// entry must go at the same place in both arrays.
static_assert(std::size(kGeneralNames) == std::size(kGeneralItems));
constexpr const char* kLayerNames[] = {
    "miMoveLayers",        "miResizeLayers",        "miRotateLayers",         "miCreateImageLayers",
    "miCreateShapeLayers", "miCreateLineLayers",    "miCreatePolylineLayers", "miCreateTextLayers",
    "miClickCreateLineLayers", "miClickCreatePolylineLayers", "miDrawCreatePolylineLayers", "miEditLayerPoints"};
constexpr TZVMouseInteractLayerItem kLayerItems[] = {
    mlMoveLayers,        mlResizeLayers,     mlRotateLayers,         mlCreateImageLayers,
    mlCreateShapeLayers, mlCreateLineLayers, mlCreatePolylineLayers, mlCreateTextLayers,
    mlClickCreateLineLayers, mlClickCreatePolylineLayers, mlDrawCreatePolylineLayers, mlEditLayerPoints};
// The stored names begin with "mi" although the enumerators begin with "ml": "miMoveLayers" at
// index 0 stands for mlMoveLayers.
static_assert(std::size(kLayerNames) == std::size(kLayerItems));

bool SameText(const std::string& A, const char* B) {
  const std::string b(B);
  if (A.size() != b.size()) return false;
  // The casts matter: tolower is undefined for a negative char, which bytes above 127 can be.
  for (size_t i = 0; i < A.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string TrimCopy(const std::string& S) {
  size_t a = S.find_first_not_of(" \t\r\n"), b = S.find_last_not_of(" \t\r\n");
  // For " ab " a is 1 and b is 2, giving substr(1, 2). A string of blanks only gives npos and is
  // caught first.
  return a == std::string::npos ? std::string() : S.substr(a, b - a + 1);
}

bool ReadBoolean(const std::string& Value, bool& Result) {
  // Result is written only when the text is True or False; otherwise it keeps its value and the
  // function returns false.
  const std::string v = TrimCopy(Value);
  if (SameText(v, "True")) Result = true;
  else if (SameText(v, "False")) Result = false;
  else return false;
  return true;
}

}  // namespace

void TRadudizView::ReadLegacyProperty(const std::string& Name, const std::string& Value) {
  if (SameText(Name, "MouseInteract")) {
    const std::string v = TrimCopy(Value);
    if (v.empty() || v.front() != '[') throw Exception("Not a set");
    // Identifiers are matched by name, ignoring case (a checksum would take an unknown name
    // with the same sum for a known one).
    TZVMouseInteract general;
    TZVMouseInteractLayers layers;
    std::string token;
    // Looks the collected name up in both tables, so one stored set can fill the general and the
    // layer modes. A name found in neither is dropped silently. Empty tokens, as between the comma
    // and the space of ", ", do nothing.
    auto flush = [&] {
      if (token.empty()) return;
      for (size_t i = 0; i < std::size(kGeneralNames); ++i)
        if (SameText(token, kGeneralNames[i])) general.Include(kGeneralItems[i]);
      for (size_t i = 0; i < std::size(kLayerNames); ++i)
        if (SameText(token, kLayerNames[i])) layers.Include(kLayerItems[i]);
      token.clear();
    };
    // Starts at 1 to skip the bracket. "[miZoom, miMoveLayers]" yields miZoom at the comma and
    // miMoveLayers at the closing bracket.
    for (size_t i = 1; i < v.size(); ++i) {
      const char c = v[i];
      if (c == ' ' || c == ',' || c == ']' || c == '\t') flush();
      else token += c;
    }
    // Picks up the last name when the closing bracket is absent.
    flush();
    // An empty set is not applied, so "[]" leaves the present modes as they are.
    if (!general.Empty()) SetMouseInteractGeneral(general);
    if (!layers.Empty()) SetMouseInteractLayers(layers);
    return;
  }
  bool b = false;
  if (SameText(Name, "AutoFit")) {
    // Only True has an effect; False or unreadable text leaves the setting alone.
    if (ReadBoolean(Value, b) && b) SetAutoFit(true);
    return;
  }
  // "FlatScrollBars" and "LegacyBitmap": read and dropped.
}

TStringList* TRadudizView::LayerDefaults() {
  // Created on first use and owned by the view, so callers must not free the list.
  if (!FLayerDefaults) FLayerDefaults = std::make_unique<TStringList>();
  return FLayerDefaults.get();
}
