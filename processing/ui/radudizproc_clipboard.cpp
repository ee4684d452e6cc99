/*
 * Moves the picture, the selection and the selected layers between the component and the
 * clipboard. Copy, Cut and Paste turn the requested target (1 image, 2 selection, 3 layers, 0 for
 * a choice made here) into one worker call, and HasCopyable, CanCut and CanPaste answer beforehand
 * what such a call could work on. Copies of pixels end in CopyBitmapToClipboard, and pastes of
 * pixels start in DecodeClipboardImage, with TClipboardScope holding the clipboard open around the
 * access. Workers that change the image save their undo entry before the change and call
 * ImageChanged after it.
 */
#include "radudizproc_clipboard.h"
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>
#include "Classes.h"
#include "Clipboard.h"
#include "Graphics.h"
#include "SysUtils.h"
#include "radudizproc.h"
#include "radudizproc_colour.h"
#include "radudizproc_resamplepaths.h"
#include "zvgeometry.h"
#include "zvmask.h"
#include "zvpens.h"
#include "zvsettings.h"
#include "zvsyshelpers.h"
#include "zvwindowhelpers.h"
#include "zvview.h"
#include "zvxBitmaps.h"

namespace {
// The PNG file type of the format registry (which lives above this library).
constexpr Integer kPngFileType = 8;
// Both ids stay 0 until RegisterPrivateFormats has run, so the code reads them through
// RawClipboardFormat and LayerClipboardFormat, which run it first.
UINT gRawFormat = 0, gLayerFormat = 0;
std::once_flag gFormatsOnce;

// The private formats are registered with the clipboard at their first use.
void RegisterPrivateFormats() {
  std::call_once(gFormatsOnce, [] {
    gRawFormat = RegisterClipboardFormat(kRawClipboardFormatName);
    gLayerFormat = RegisterClipboardFormat(kLayerClipboardFormatName);
  });
}

// Holds the clipboard open for one operation; closed on every path.
class TClipboardScope {
 public:
  // With Open false nothing is opened and the destructor closes nothing. CopyBitmapToClipboard
  // depends on this when it runs inside the scope of a caller.
  explicit TClipboardScope(bool Open) : FOpen(Open && OpenClipboardRetry()) {}
  ~TClipboardScope() {
    if (FOpen) CloseClipboard();
  }
  // A copy would carry the same FOpen and close the clipboard a second time, so copying is ruled
  // out.
  TClipboardScope(const TClipboardScope&) = delete;
  TClipboardScope& operator=(const TClipboardScope&) = delete;
  bool IsOpen() const { return FOpen; }

 private:
  bool FOpen;
};

bool HoldsPicture(TZVBitmap* B) { return B && !B->IsEmpty() && B->Width() > 1 && B->Height() > 1; }

// Decodes the first image format on the (open) clipboard into Image, from the private raw
// stream, PNG, a DIB or (with Metafile) an enhanced metafile. False when none is present or the
// one present does not decode.
bool DecodeClipboardImage(TZVBitmap& Image, bool Metafile, bool& Private) {
  Private = false;
  std::vector<Byte> block;
  try {
    // The order of the tests is the order of preference. A format that is present but does not
    // decode ends the attempt with false; the later formats are not tried in its place.
    if (GetClipboardData(RawClipboardFormat(), block)) {
      Private = true;
      return Image.ReadRawStream(block.data(), Int64(block.size()), nullptr) && !Image.IsEmpty();
    }
    const UINT png = RegisterClipboardFormat("PNG");
    if (Metafile && GetClipboardData(png, block)) {
      TMemoryStream ms;
      ms.WriteBuffer(block.data(), Int64(block.size()));
      // Writing leaves the position at the end of the stream, so it goes back to 0 before the
      // loader reads.
      ms.SetPosition(0);
      return Image.LoadFromStream(&ms, kPngFileType, nullptr) && !Image.IsEmpty();
    }
    if (GetClipboardData(CF_DIB, block)) {
      // The conversion's outcome is judged only by whether Image holds pixels afterwards, so
      // callers must pass in an empty bitmap; an old picture in it would count as success.
      CopyPackedDIBToBitmap(block.data(), Int64(block.size()), &Image);
      return !Image.IsEmpty();
    }
    if (Metafile && GetClipboardData(CF_ENHMETAFILE, block)) {
      TMemoryStream ms;
      ms.WriteBuffer(block.data(), Int64(block.size()));
      ms.SetPosition(0);
      auto mf = TZVMetafile::CreateFromStream(&ms);
      if (!mf || !mf->HasImage() || !mf->IsEMF()) return false;
      // The metafile itself states its size, so a small block could ask for a huge bitmap. Both
      // sides are held to MaxMetafileSize before anything is allocated.
      const Integer w = mf->GetWidth(), h = mf->GetHeight(), limit = GetGlobalSettings()->MaxMetafileSize;
      if (w <= 0 || h <= 0 || w > limit || h > limit) return false;
      if (!Image.Allocate(w, h, zv24RGB)) return false;
      // A metafile paints only where its records draw; the white fill gives the remaining pixels a
      // defined colour.
      Image.Fill(double(clWhite));
      mf->Play(Image.GetGdiPlusCanvas(), 0, 0, w, h);
      return true;
    }
  } catch (const std::exception&) {
    // A malformed block is a failed paste.
  }
  return false;
}

// Tests only which formats are offered and decodes nothing, so a paste can still fail after this
// returned true.
bool AnyImageFormat() {
  return IsClipboardFormatAvailable(RawClipboardFormat()) ||
         IsClipboardFormatAvailable(RegisterClipboardFormat("PNG")) || IsClipboardFormatAvailable(CF_DIB) ||
         IsClipboardFormatAvailable(CF_ENHMETAFILE);
}
}  // namespace

Cardinal RawClipboardFormat() {
  RegisterPrivateFormats();
  return gRawFormat;
}

Cardinal LayerClipboardFormat() {
  RegisterPrivateFormats();
  return gLayerFormat;
}

TZVPackedDIB CopyMaskedToDIB(TZVBitmap* Bitmap, Integer DpiX, Integer DpiY, TColor Background, TZVMask* Mask) {
  if (!Bitmap || !Mask || Mask->IsEmpty()) return {};
  // The mask's bounds are inclusive, hence the + 1: Left 10 and Right 19 give a box 10 pixels
  // wide.
  const Integer w = Mask->Right - Mask->Left + 1, h = Mask->Bottom - Mask->Top + 1;
  TZVBitmap box(w, h, Bitmap->PixelFormat());
  if (box.IsEmpty()) return {};
  // Pixels of a paletted bitmap are indexes, so the box needs the same palette for the copied ones
  // to keep their colours.
  if (Bitmap->PixelFormat() == zv8p) Bitmap->CopyPaletteTo(&box);
  box.Fill(double(Background));
  Mask->CopyThroughMask(&box, Bitmap, true, false, false);
  return _CopyBitmaptoDIBEx(&box, 0, 0, 0, 0, DpiX, DpiY);
}

bool CopyBitmapToClipboard(TZVBitmap* Bitmap, bool OpenClipboard, bool AlsoPrivate, Integer DpiX, Integer DpiY,
                           TColor Background, TZVMask* Mask) {
  if (!HoldsPicture(Bitmap)) return false;
  TClipboardScope scope(OpenClipboard);
  // With OpenClipboard false the caller must already hold the clipboard open and have emptied it.
  // Emptying it here would throw away what the caller has put there, such as the layer block of
  // CopyOrCutLayers.
  if (OpenClipboard) {
    if (!scope.IsOpen()) return false;
    EmptyClipboard();
  }
  const bool masked = Mask && !Mask->IsEmpty();
  const TZVPackedDIB dib =
      masked ? CopyMaskedToDIB(Bitmap, DpiX, DpiY, Background, Mask) : _CopyBitmaptoDIBEx(Bitmap, 0, 0, 0, 0, DpiX, DpiY);
  // The DIB alone decides the result: without it the function stops before the raw stream is
  // built.
  if (dib.empty() || !SetClipboardData(CF_DIB, dib)) return false;
  if (AlsoPrivate) {
    TZVBitmap selected;
    TZVBitmap* source = Bitmap;
    if (masked) {
      Bitmap->CopySelectionTo(&selected, Mask);
      source = &selected;
    }
    std::vector<Byte> raw(size_t(source->GetRawStreamSize()));
    source->WriteRawStream(raw.data(), nullptr, false);
    SetClipboardData(RawClipboardFormat(), raw);  // a refused block leaves the DIB
  }
  return true;
}

// ---- the component ----

bool TRadudizProc::HasCopyable(Integer What) {
  IZVProcView* v = ProcView();
  // Any number other than 1, 2 and 3 asks whether at least one of the three can be copied. The
  // image needs two pixels each way, the same limit that HoldsPicture sets for the copy itself.
  switch (What) {
    case 1: return FBitmap && FBitmap->Width() >= 2 && FBitmap->Height() >= 2;
    case 2: return v && v->SelectionExists();
    case 3: return v && v->SelectedLayerCount() > 0;
    default: return HasCopyable(1) || HasCopyable(2) || HasCopyable(3);
  }
}

// For 0 the whole image does not count, in step with Cut, which resolves 0 to the selection or the
// layers only.
bool TRadudizProc::CanCut(Integer What) { return What != 0 ? HasCopyable(What) : HasCopyable(2) || HasCopyable(3); }

bool TRadudizProc::CanPaste(Integer What, bool AlsoImage) {
  IZVProcView* v = ProcView();
  if (What == 2 && !(v && v->SelectionExists())) return false;
  if (What == 3) {
    if (!v) return false;
    // When the current layer is not the one at index 0, a plain image is accepted as well, even if
    // the caller did not ask for it. Paste with 0 is steered by this, since it calls CanPaste(3,
    // false) first.
    if (v->CurrentLayerIndex() != 0) AlsoImage = true;
  }
  // A clipboard that cannot be opened is reported as nothing to paste.
  TClipboardScope scope(true);
  if (!scope.IsOpen()) return false;
  if (What == 3 && !AlsoImage) return IsClipboardFormatAvailable(LayerClipboardFormat());
  if (What == 3 && IsClipboardFormatAvailable(LayerClipboardFormat())) return true;
  return AnyImageFormat();
}

bool TRadudizProc::Copy(Integer What) {
  // A selection goes before selected layers, and the whole image is the last resort. With both a
  // selection and two selected layers, 0 copies the selection.
  if (What == 0) What = HasCopyable(2) ? 2 : (HasCopyable(3) ? 3 : 1);
  if (What == 1) return CopyOrCutImage(false, false);
  if (What == 2) return CopyOrCutSelection(false, false, false);
  if (What == 3) return CopyOrCutLayers(false, false);
  return false;
}

bool TRadudizProc::Cut(Integer What, bool ClearAlpha, bool DeleteOnly) {
  // The whole image is cut only when asked for by name.
  if (What == 0) What = HasCopyable(2) ? 2 : (HasCopyable(3) ? 3 : 0);
  if (What == 1) return CopyOrCutImage(true, DeleteOnly);
  if (What == 2) return CopyOrCutSelection(true, ClearAlpha, DeleteOnly);
  if (What == 3) return CopyOrCutLayers(true, DeleteOnly);
  // What is still 0 here when there is neither a selection nor a selected layer, so nothing is
  // cut.
  return false;
}

bool TRadudizProc::CopyOrCutImage(bool Cut, bool DeleteOnly) {
  if (!PrepareBitmap({}, true)) return false;
  if (Cut && FAutoUndo)
    SaveUndoCaptioned(UndoCaption(DeleteOnly ? 84 : 250), zvuImage, true, DeleteOnly ? 19 : 111);
  // DeleteOnly counts as copied from the start: the clipboard keeps its content and the clearing
  // below still runs. In a real cut a failed copy leaves this false, and the image is kept.
  bool copied = DeleteOnly;
  if (!DeleteOnly) copied = CopyBitmapToClipboard(FBitmap, true, true, GetDpiX(), GetDpiY(), GetBackground(), nullptr);
  if (Cut && copied) {
    if (IZVProcView* v = ProcView()) {
      v->ClearImage();
    } else {
      FBitmap->FreeStorage(true);
    }
    ImageChanged();
  }
  return copied;
}

bool TRadudizProc::CopyOrCutSelection(bool Cut, bool ClearAlpha, bool DeleteOnly) {
  if (!PrepareBitmap({}, true)) return false;
  Integer x1, y1, x2, y2, count;
  TZVMask* mask;
  const TPoint* points;
  if (!GetOperationArea(x1, y1, x2, y2, mask, points, count)) return false;
  if (Cut && FAutoUndo)
    SaveUndoCaptioned(UndoCaption(DeleteOnly ? 314 : 251), zvuImage, true, DeleteOnly ? 131 : 87);
  if (IZVProcView* v = ProcView(); v && v->EnableAlphaChannel()) FBitmap->GetAlphaChannel();
  const bool usable = mask && !mask->IsEmpty();
  bool copied = DeleteOnly;
  if (!DeleteOnly) {
    if (usable) {
      copied = CopyBitmapToClipboard(FBitmap, true, true, GetDpiX(), GetDpiY(), GetBackground(), mask);
    } else {
      // The operation area excludes x2 and y2, while the rectangle passed here includes its last
      // column and row. With x1 10 and x2 20 the columns 10 to 19 are copied.
      auto area = TZVBitmap::CreateFromRect(FBitmap, TRect{x1, y1, x2 - 1, y2 - 1});
      copied = CopyBitmapToClipboard(area.get(), true, true, GetDpiX(), GetDpiY(), GetBackground(), nullptr);
    }
  }
  if (Cut && copied) {
    // The removed pixels take the background colour and, with ClearAlpha, alpha 0. Colour and
    // alpha must use the same shape, the mask if it is usable and otherwise the rectangle, so that
    // they cover the same pixels.
    TZVBitmap* alpha = FBitmap->GetAlphaChannelOrNil();
    if (!usable) {
      FBitmap->FillRect(x1, y1, x2 - 1, y2 - 1, double(GetBackground()));
      if (ClearAlpha && alpha) alpha->FillRect(x1, y1, x2 - 1, y2 - 1, 0);
    } else {
      FillSelectionWithValue(FBitmap, mask, double(GetBackground()));
      if (ClearAlpha && alpha) FillSelectionWithValue(alpha, mask, 0);
    }
    if (alpha) alpha->UpdateFullFlag();
    ImageChanged();
  }
  return copied;
}

bool TRadudizProc::CopyOrCutLayers(bool Cut, bool DeleteOnly) {
  IZVProcView* v = ProcView();
  if (!v || v->SelectedLayerCount() <= 0) return false;
  if (!DeleteOnly) {
    // One scope spans the layer block and the flat picture, so both belong to the same clipboard
    // content. That is why CopyBitmapToClipboard below gets false for OpenClipboard.
    TClipboardScope scope(true);
    if (!scope.IsOpen()) return false;
    EmptyClipboard();
    TMemoryStream ms;
    v->SaveSelectedLayersFile(&ms);
    SetClipboardData(LayerClipboardFormat(), ms.Memory(), size_t(ms.Size()));
    // Other programs and image pastes see the current layer as a flat picture too.
    TZVBitmap flat;
    if (!v->CurrentLayerToBitmap(&flat) ||
        !CopyBitmapToClipboard(&flat, false, true, GetDpiX(), GetDpiY(), GetBackground(), nullptr))
      if (!Cut) return false;
  }
  if (Cut) {
    // Deleting alone keeps the step a removal of layers keeps ("Remove Layer"), so that the
    // layers can be had back as after the Delete key.
    if (FAutoUndo && v->AutoUndoLayerChanges()) {
      SaveUndoCaptioned(UndoCaption(DeleteOnly ? 270 : 250), zvuObjectsAndLayers, true, DeleteOnly ? 122 : 112);
      // The stepped removal is paired with the undo entry saved just before it. When either undo
      // switch is off, no entry is saved and the plain removal runs instead.
      v->RemoveSelectedLayersStepped(v->SwapBackgroundProps());
    } else {
      v->RemoveSelectedLayers(v->SwapBackgroundProps());
    }
    ImageChanged();
  }
  return true;
}

bool TRadudizProc::Paste(Integer What, bool MaskWithAlpha, bool Fit, bool Enlarge) {
  // Layers come first, then a selection to paste into, then the whole image. With a plain picture
  // on the clipboard, the current layer at index 0 and a selection present, the result is 2.
  if (What == 0) What = CanPaste(3, false) ? 3 : (CanPaste(2, true) ? 2 : 1);
  if (What == 1) return PasteImage();
  if (What == 2) return PasteIntoSelection(MaskWithAlpha, Fit, Enlarge);
  if (What == 3) return PasteLayers();
  return false;
}

bool TRadudizProc::PasteImage() {
  if (!PrepareBitmap({}, true)) return false;
  TZVBitmap image;
  {
    // The inner block releases the clipboard as soon as the picture is decoded, so other programs
    // are not kept waiting during the undo and image work.
    TClipboardScope scope(true);
    bool isPrivate;
    if (!scope.IsOpen() || !DecodeClipboardImage(image, true, isPrivate)) return false;
  }
  // The undo entry is saved only once the pasted image is in hand.
  if (FAutoUndo) SaveUndoCaptioned(UndoCaption(253), zvuImage, true, 71);
  FBitmap->Assign(&image);
  ImageChanged();
  return true;
}

bool TRadudizProc::PasteIntoSelection(bool MaskWithAlpha, bool Fit, bool Enlarge) {
  if (!PrepareBitmap({}, true)) return false;
  Integer x1, y1, x2, y2, count;
  TZVMask* mask;
  const TPoint* points;
  if (!GetOperationArea(x1, y1, x2, y2, mask, points, count)) return false;
  TZVBitmap image;
  bool isPrivate = false;
  {
    TClipboardScope scope(true);
    if (!scope.IsOpen() || !DecodeClipboardImage(image, false, isPrivate)) return false;
  }
  if (FAutoUndo) SaveUndoCaptioned(UndoCaption(253), zvuImage, true, Fit && !Enlarge ? 88 : 89);
  // Without a mask of its own the selection is its rectangle.
  TZVMask rectMask;
  if (!mask || mask->IsEmpty()) {
    rectMask.Allocate(FBitmap->Width(), FBitmap->Height(), 1);
    // The rows stop before y2 and the span ends at x2 - 1, because the area excludes its far
    // edges.
    for (Integer y = y1; y < y2; ++y) rectMask.FillSpan(1, x1, y, x2 - 1);
    // The size and the position of the paste are read from the mask's bounds, so these must be up
    // to date before size is computed.
    rectMask.RecomputeBounds();
    mask = &rectMask;
  }
  TSize size{mask->Right - mask->Left + 1, mask->Bottom - mask->Top + 1};
  // Without Fit the image takes the exact size of the mask's box whatever its proportions: 100 x
  // 50 pixels become 40 x 40 in a box of that size.
  if (Fit) CalcFitSize(image.Width(), image.Height(), size.cx, size.cy, Enlarge, false, size);
  if (size.cx <= 0 || size.cy <= 0) return false;
  TZVBitmap stretched(size.cx, size.cy, image.PixelFormat());
  // Nearest sampling moves whole pixel values, so palette indexes survive the stretch and need
  // only the same palette.
  if (image.PixelFormat() == zv8p) image.CopyPaletteTo(&stretched);
  StretchNearest(&image, &stretched, this, nullptr);
  if (isPrivate) {
    if (TZVBitmap* a = image.GetAlphaChannelOrNil()) {
      // The alpha channel is stretched to the same size as the picture, so that the two still
      // match pixel for pixel.
      auto sa = std::make_unique<TZVBitmap>(size.cx, size.cy, a->PixelFormat());
      StretchNearest(a, sa.get(), this, nullptr);
      if (MaskWithAlpha) mask->IntersectWithGrayBitmap(sa.get(), mask->Left, mask->Top, true);
      // Ownership of the channel passes to stretched here, so the mask has to be intersected with
      // it before this line.
      stretched.ReplaceAlphaChannel(std::move(sa));
    }
  }
  // The conversion waits until both stretches are done, since StretchNearest is given bitmaps of
  // equal format, and it precedes the paste so that the pixels match those of FBitmap.
  stretched.SetPixelFormat(FBitmap->PixelFormat());
  if (isPrivate) stretched.PasteSelectionTo(FBitmap, mask);
  else mask->CopyThroughMask(FBitmap, &stretched, false, true, false);
  ImageChanged();
  return true;
}

bool TRadudizProc::PasteLayers() {
  IZVProcView* v = ProcView();
  if (!v) return false;
  std::vector<Byte> block;
  bool layers = false;
  {
    TClipboardScope scope(true);
    if (!scope.IsOpen()) return false;
    layers = GetClipboardData(LayerClipboardFormat(), block);
  }
  // A layer block settles the matter: if it fails to load, the paste fails and no image format is
  // tried.
  if (layers) {
    TMemoryStream ms;
    ms.WriteBuffer(block.data(), Int64(block.size()));
    ms.SetPosition(0);
    const bool undo = FAutoUndo && v->AutoUndoLayerChanges();
    if (undo) SaveUndoCaptioned(UndoCaption(253), zvuObjectsAndLayers, true, 113);
    // The lock must be released on every path. Standard exceptions from the loader are caught
    // before EndPaintLock, so they cannot skip it.
    FAttachedRadudiz->BeginPaintLock();
    bool ok = false;
    try {
      ok = v->LoadLayersFile(&ms, true);
    } catch (const std::exception&) {
      ok = false;  // a malformed block is a failed paste
    }
    FAttachedRadudiz->EndPaintLock();
    if (!ok && undo) RemoveLastUndo();  // nothing was pasted: no step to undo
    if (ok) ImageChanged();
    return ok && v->CurrentLayerIndex() >= 0;
  }
  // An image goes into a new layer of its own. The step keeps the layers as they were before it,
  // so that undoing the paste takes the new layer away: an image step would only give the new
  // layer back its blank pixels.
  TZVBitmap image;
  {
    TClipboardScope scope(true);
    bool isPrivate;
    if (!scope.IsOpen() || !DecodeClipboardImage(image, true, isPrivate)) return false;
  }
  // The entry below is saved only under conditions. Comparing the counter afterwards shows whether
  // one was really pushed, so that a failure does not remove an older step of the user.
  const uint64_t pushes = FUndoPushes;
  if (FAutoUndo && v->AutoUndoLayerChanges()) SaveUndoCaptioned(UndoCaption(253), zvuObjectsAndLayers, true, 113);
  // The layer has to be appended before PrepareBitmap, because the Assign below writes to FBitmap,
  // which must by then belong to the new layer.
  if (v->AppendImageLayer() < 0 || !PrepareBitmap({}, true)) {
    if (FUndoPushes != pushes) RemoveLastUndo();
    return false;
  }
  FBitmap->Assign(&image);
  ImageChanged();
  return true;
}
