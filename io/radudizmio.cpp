// The multi-image input/output component and the loader that multi-image lists use.
#include "radudizmio.h"
#include <algorithm>
#include <atomic>
#include "Canvas.h"
#include "radudizio.h"
#include "zvacquire.h"
#include "zvioparams.h"
#include "zvmultibmp.h"
#include "zvmultiparams.h"
#include "zvprintpreview.h"
#include "zvsyshelpers.h"
#include "zvview.h"
#include "zvxBitmaps.h"
#include "zvscopeexit.h"

namespace {

// Lets one component work on a list of images that is either its own or that of an attached view,
// and supplies the loader through which such lists read their images. Methods reach the list
// through GetMultiBitmap or choose between browser and own list themselves, so the same calls
// serve both cases. Attaching a view discards the own list, and a destroyed view is only
// forgotten. Acquired images are inserted one after another at a running index, and the previews
// dialog runs through a process-wide hook.
std::atomic<TZVMIOPreviewsDialogHook> gMIOPreviewsDialogHook{nullptr};

// A temporary component with Bitmap attached loads the stream or the file; a failure of any kind
// counts as an aborted load.
bool LoadForMultiBitmap(TZVMultiBitmapLoadRequest& R, TZVBitmap* Bitmap, TIOParams* Params) {
  // The component works directly on Bitmap, so the loaded pixels need no copying back.
  auto io = TRadudizIO::CreateForBitmap(Bitmap);
  io->SetBackground(R.Background);
  io->GetParams()->SetFrameIndex(R.FrameIndex);
  try {
    // A stream takes precedence over a file name; ByContent matters only for files.
    if (R.Stream)
      io->LoadFromStream(R.Stream, R.FileType);
    else if (R.ByContent)
      io->LoadFromFileByContent(R.FileName);
    else
      io->LoadFromFileOfType(R.FileName, R.FileType);
  } catch (const std::exception&) {
    io->SetAbortFlag(true);
  }
  // Handed back after a failed load too, whereas the parameters below are copied only on success
  // and only if the caller wants them.
  R.Background = io->Background();
  if (io->Aborting()) return false;
  if (Params) Params->Assign(io->GetParams());
  return true;
}

}  // namespace

void SetMIOPreviewsDialogHook(TZVMIOPreviewsDialogHook Hook) { gMIOPreviewsDialogHook.store(Hook); }

// Must run before a list loads images through these services. The table is shared, so one call
// serves every list that uses it.
void InstallMultiImageIO() { GetMultiBitmapIOServices().Load = LoadForMultiBitmap; }

TRadudizMIO::TRadudizMIO(TComponent* AOwner)
    : TComponent(AOwner),
      FOwnList(std::make_unique<TZVMultiBitmap>()),
      FAcquireParams(std::make_unique<TZVAcquireParams>(this)),
      FTwainParams(std::make_unique<TZVTwainParams>(this)),
      FDcimParams(std::make_unique<TZVDcimAcquire>(this)),
      FPrintPreviewParams(std::make_unique<TIOPrintPreviewParams>()),
      FPreviewFont(std::make_unique<TFont>()) {
  // Borrowed pointers: both objects stay owned by this component.
  FAcquireParams->TwainParams = FTwainParams.get();
  FAcquireParams->DcimParams = FDcimParams.get();
}

TRadudizMIO::~TRadudizMIO() {
  if (FAttachedView) {
    // The view holds this as callback data, so the link is cut before any member goes; a later
    // notification would reach a destroyed object.
    FAttachedView->RemoveListener(FListener);
    FAttachedView->RemoveFreeNotification(this);
  }
  FAttachedView = nullptr;
  FListener = nullptr;
  FTwainParams.reset();
  FDcimParams.reset();
  FAcquireParams.reset();
  FOwnList.reset();
  FWia.reset();
}

// Null both without a view and with a view that does not show multiple images. In the latter case
// there is no own list either, so inserting and setting images do nothing.
IZVMultiImageView* TRadudizMIO::BrowserOf() const { return dynamic_cast<IZVMultiImageView*>(FAttachedView); }

// Only clears the pointers and makes no call on the view, because it also runs while the view is
// being destroyed. No own list is created here, so GetMultiBitmap returns null until
// SetAttachedMView runs again.
void TRadudizMIO::ForgetView() {
  FAttachedView = nullptr;
  FListener = nullptr;
}

void TRadudizMIO::AttachedMViewNotify(void* Data, IZVViewLink*, Integer Kind) {
  // Data is the this pointer that SetAttachedMView gave to AddListener.
  if (Kind == zvlkViewDestroying) static_cast<TRadudizMIO*>(Data)->ForgetView();
}

// The old view is unhooked first, which also makes attaching the same view twice harmless: it is
// removed and added again. Attaching a view frees the own list with its images; passing null
// starts an empty one if there is none.
void TRadudizMIO::SetAttachedMView(TZVView* View) {
  if (FAttachedView) {
    FAttachedView->RemoveListener(FListener);
    FAttachedView->RemoveFreeNotification(this);
    ForgetView();
  }
  FAttachedView = View;
  if (View) {
    FOwnList.reset();
    View->FreeNotification(this);
    FListener = View->AddListener(&TRadudizMIO::AttachedMViewNotify, this);
  } else if (!FOwnList) {
    FOwnList = std::make_unique<TZVMultiBitmap>();
  }
}

void TRadudizMIO::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // A second way to learn of the view's end, besides the listener. Whichever comes first clears
  // the pointer, and the other then finds nothing to do.
  if (Operation == opRemove && AComponent != nullptr && AComponent == FAttachedView) ForgetView();
}

// Can return null, so callers check it: a view without a multi-image interface has no list to
// offer.
TZVCustomMultiBitmap* TRadudizMIO::GetMultiBitmap() {
  if (FAttachedView) {
    IZVMultiImageView* b = BrowserOf();
    return b ? b->GetMultiBitmap() : nullptr;
  }
  return FOwnList.get();
}

void TRadudizMIO::UpdateAttachedMView() {
  if (IZVMultiImageView* b = BrowserOf()) b->UpdateImagesFor(6);
}

Integer TRadudizMIO::GetParamsCount() {
  TZVCustomMultiBitmap* list = GetMultiBitmap();
  return list ? list->GetMultiParams()->GetCount() : 0;
}

TIOParams* TRadudizMIO::GetParams(Integer Index) {
  TZVCustomMultiBitmap* list = GetMultiBitmap();
  return list ? list->GetParams(Index) : nullptr;
}

TIOMultiParams* TRadudizMIO::GetMultiParams() {
  TZVCustomMultiBitmap* list = GetMultiBitmap();
  return list ? list->GetMultiParams() : nullptr;
}

void TRadudizMIO::InsertImageAt(Integer Index) {
  if (IZVMultiImageView* b = BrowserOf())
    b->InsertImage(Index, 0);
  else if (FOwnList)
    FOwnList->InsertImage(Index);
}

void TRadudizMIO::SetImageAt(Integer Index, TZVBitmap* Bitmap) {
  if (IZVMultiImageView* b = BrowserOf())
    b->AssignImageBitmap(Index, Bitmap);
  else if (FOwnList)
    FOwnList->SetBitmap(Index, Bitmap);
}

// A bitmap obtained here is to be given back through ReleaseBitmapAt with the same index. Null
// means there is no list or no bitmap to work on.
TZVBitmap* TRadudizMIO::GetBitmapAt(Integer Index) {
  if (IZVMultiImageView* b = BrowserOf()) return b->ObtainImageBitmap(Index);
  return FOwnList ? FOwnList->GetBitmap(Index) : nullptr;
}

// The own list finds the bitmap by index alone, while the browser also gets the pointer. Null is
// ignored, so the result of a failed GetBitmapAt may be passed on.
void TRadudizMIO::ReleaseBitmapAt(Integer Index, TZVBitmap* Bitmap, bool WriteBack) {
  if (!Bitmap) return;
  if (IZVMultiImageView* b = BrowserOf())
    b->ReleaseImageBitmap(Index, Bitmap, WriteBack);
  else if (FOwnList)
    FOwnList->ReleaseBitmap(Index, WriteBack);
}

void TRadudizMIO::DuplicateCompression() {
  if (TIOMultiParams* m = GetMultiParams()) m->CopyFirstCompressionToAll();
}

// Index -7 stands for all images and -9 for the browser's current one; other negative values fall
// back to image 0. The result is the hook's answer, and false when an OnDoPreviews handler took
// over or there is nothing to show.
bool TRadudizMIO::ShowPreviewsDialog(Integer Index, Word Pages) {
  bool handled = false;
  if (OnDoPreviews) OnDoPreviews(this, handled);
  TZVCustomMultiBitmap* list = GetMultiBitmap();
  if (handled || !list || list->GetCount() == 0) return false;
  IZVMultiImageView* browser = BrowserOf();
  // Gives the browser a selection before -9 is resolved below, which would otherwise end with a
  // negative index.
  if (Index != -7 && browser && browser->SelectedImage() < 0) browser->SetSelectedImage(0);
  const bool all = Index == -7;
  if (all) {
    Index = -1;
  } else if (Index == -9) {
    if (!browser) return false;
    // In single-image display the image on screen counts, not the selected one.
    Index = browser->SingleImageDisplay() ? browser->DisplayedImage() : browser->SelectedImage();
    if (Index < 0) return false;
  }
  // For all images Index is -1 by now, so the dialog edits image 0, whose compression
  // DuplicateCompression then copies to the others.
  const Integer image = std::max(0, Index);
  TZVBitmap* bitmap = GetBitmapAt(image);
  if (!bitmap) return false;
  bool result = false;
  // Releasing may call into the browser, which may raise: it runs outside a destructor.
  const bool goOn = ZVFinally(
      [&] {
        TBitmap* platformBitmap = bitmap->GetTBitmap();
        TZVMIOPreviewsDialogHook hook = gMIOPreviewsDialogHook.load();
        if (platformBitmap && hook) {
          TZVMIOPreviewsRequest r;
          r.Params = GetParams(image);
          r.Bitmap = platformBitmap;
          r.Pages = Pages;
          r.LockPreview = (PreviewsParams & ioppDefaultLockPreview) != 0;
          r.ApplyButton = (PreviewsParams & ioppApplyButton) != 0;
          r.Simplified = SimplifiedParamsDialogs;
          r.ColorReductionMode = ColorReductionMode;
          r.Font = PreviewFontEnabled ? FPreviewFont.get() : GetDefaultUIFont();
          r.View = FAttachedView;
          result = hook(this, r);
        }
        // Tells only whether there was a platform bitmap to show; the dialog's own answer travels
        // in result.
        return platformBitmap != nullptr;
      },
      [&] { ReleaseBitmapAt(image, bitmap); });
  if (!goOn) return false;
  if (all) DuplicateCompression();
  UpdateAttachedMView();
  return result;
}

void TRadudizMIO::SetAbortFlag(bool Value) {
  // No null checks are needed here: the constructor creates both acquisition objects and only the
  // destructor frees them.
  FAborting = Value;
  FAcquireParams->Aborting = Value;
  FDcimParams->Aborting = Value;
}

void TRadudizMIO::DoFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

void TRadudizMIO::DoAcquireClose() {
  // Cleared before the event, so that a handler already sees the acquisition as ended.
  FAcquiring = false;
  if (OnAcquireClose) OnAcquireClose(this);
}

// Built when first asked for, and owned here. Its progress callback uses this, which is why the
// destructor frees it with the other members.
TZVWia* TRadudizMIO::GetWia() {
  if (!FWia) {
    FWia = std::make_unique<TZVWia>(this);
    FWia->OnProgress = [this](Integer Percent) { return WiaProgress(Percent); };
  }
  return FWia.get();
}

bool TRadudizMIO::WiaProgress(Integer Percent) {
  if (OnProgress) OnProgress(this, Percent);
  // False asks the transfer to stop. The flag is read after the event, so an abort set by the
  // handler counts at once.
  return !FAborting;
}

void TRadudizMIO::SetPreviewFont(TFont* Value) {
  if (Value) FPreviewFont->Assign(*Value);
}

// Stores one acquired image in the list. A handler that reports it as handled ends the work here:
// nothing is inserted, AParams stays as passed and the running index does not move.
void TRadudizMIO::ReceiveAcquiredBitmap(TZVBitmap* ABitmap, TIOParams*& AParams, Integer DpiX, Integer DpiY) {
  bool handled = false;
  if (OnAcquireBitmap) OnAcquireBitmap(this, ABitmap, DpiX, DpiY, handled);
  if (handled) return;
  TZVCustomMultiBitmap* list = GetMultiBitmap();
  const Integer count = list ? list->GetCount() : 0;
  // The list may have changed since the last image: index 9 with 3 images becomes 3, which
  // appends.
  FAcquireIndex = std::clamp(FAcquireIndex, 0, count);
  const Integer index = FAcquireIndex;
  // The slot has to exist before its parameters can be fetched and filled.
  InsertImageAt(index);
  AParams = GetParams(index);
  // A resolution counts only if both values are known; a zero in either keeps what the new slot
  // holds.
  if (AParams && DpiX != 0 && DpiY != 0) {
    AParams->DpiX = DpiX;
    AParams->DpiY = DpiY;
  }
  std::unique_ptr<TZVBitmap> adjusted;
  TZVBitmap* stored = ABitmap;
  if (AutoAdjustDPI && ABitmap && AParams) {
    // The caller's image stays as it is: the adjustment works on a copy.
    adjusted = std::make_unique<TZVBitmap>();
    adjusted->Assign(ABitmap);
    auto io = TRadudizIO::CreateForBitmap(adjusted.get());
    TIOParams* p = io->GetParams();
    // The temporary component knows only the bitmap, so resolution and size are put into its
    // parameters before the adjustment, and the resulting resolution is taken back afterwards.
    p->DpiX = AParams->DpiX;
    p->DpiY = AParams->DpiY;
    p->Width = adjusted->Width();
    p->Height = adjusted->Height();
    io->SetFilteredAdjustDPI(FilteredAdjustDPI);
    io->AdjustDpiAspect();
    AParams->DpiX = p->DpiX;
    AParams->DpiY = p->DpiY;
    stored = adjusted.get();
  }
  // The adjusted copy must live until this call returns, since stored may point to it.
  SetImageAt(index, stored);
  adjusted.reset();
  if (list) list->SetImageDelayTime(index, 100);
  if (OnAfterAcquireBitmap) OnAfterAcquireBitmap(this, index);
  // Moves on so that the next image lands behind this one: starting at 2, three images go to 2, 3
  // and 4 in the order they arrive.
  ++FAcquireIndex;
}
