// Copy and geometry members of TZVBitmap; the kernels live in zvxCopy.
#include <algorithm>
#include <cstring>
#include <memory>
#include "Graphics.h"
#include "zvicc.h"
#include "zvxBitmaps.h"
#include "zvxConvert.h"
#include "zvxCopy.h"

// Both hooks are optional and start as null, so each use tests the pointer first.
void (*ZVAssignIOParams)(TIOParams* Dest, TIOParams* Source) = nullptr;
// A result of true means the hook has taken the source, and AssignFrom stops there.
bool (*ZVAssignIconHook)(TObject* Source, TZVBitmap* Dest) = nullptr;

namespace {

bool StorableInTBitmap(TZVPixelFormat F) {
  return F == zv1g || F == zv8p || F == zv8g || F == zv24RGB || F == zv32RGBA;
}

// A platform bitmap cannot hold 16-bit, float, CMYK, 48-bit or CIELab pixels: such a source
// is assigned as a converted copy (grey formats as zv8g, colour ones as zv24RGB).
TZVBitmap* StorableSource(TZVBitmap* Source, std::unique_ptr<TZVBitmap>& Holder) {
  // Holder owns the converted copy, so the returned pointer is valid only as long as the caller
  // keeps Holder. A storable source is returned itself and Holder stays empty.
  const TZVPixelFormat f = Source->PixelFormat();
  if (StorableInTBitmap(f)) return Source;
  Holder = std::make_unique<TZVBitmap>(Source->Width(), Source->Height(),
                                       f == zv16g || f == zv32f ? zv8g : zv24RGB);
  // The display range is set before ZVCopyConvert runs, so the copy already carries the source's
  // range while its pixels are written.
  Holder->DisplayRangeMin = Source->DisplayRangeMin;
  Holder->DisplayRangeMax = Source->DisplayRangeMax;
  ZVCopyConvert(Source, Holder.get());
  Holder->ICCProfile()->Assign(Source->ICCProfile());
  return Holder.get();
}

}  // namespace

// ---- whole-image copies ----

void TZVBitmap::Assign(TObject* Source) { AssignFrom(Source, true); }

void TZVBitmap::AssignFrom(TObject* Source, bool WithParams) {
  // The flag is set before the null test, so a null source leaves the pixels alone but still marks
  // the storage for reallocation.
  FMustReallocate = true;
  if (!Source) return;
  // The cases run from special to general. Images and platform bitmaps are copied as pixels, the
  // hook gets its turn next, and whatever else can draw itself is rendered last, as that yields
  // just 24-bit colour.
  if (auto* zv = dynamic_cast<TZVBitmap*>(Source)) {
    AssignFromBitmap(zv, WithParams);
    return;
  }
  if (auto* bmp = dynamic_cast<TBitmap*>(Source)) {
    CopyFromTBitmap(bmp);
    return;
  }
  if (ZVAssignIconHook && ZVAssignIconHook(Source, this)) return;
  if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
    // Negative sizes are clamped to 0. An empty graphic is not drawn, and the empty bitmap is
    // passed on.
    TBitmap temp(std::max(graphic->Width(), 0), std::max(graphic->Height(), 0), pf24bit);
    if (!temp.Empty()) graphic->Draw(temp.Canvas(), TRect{0, 0, temp.Width(), temp.Height()});
    CopyFromTBitmap(&temp);
    return;
  }
  throw EZVException("Unknown source type");
}

void TZVBitmap::AssignFromBitmap(TZVBitmap* Source, bool WithParams) {
  // Copying an image onto itself would free the very rows that are to be read.
  if (Source == this) return;
  std::unique_ptr<TZVBitmap> holder;
  TZVBitmap* src = Source;
  // A container backed by a platform bitmap keeps its present image when the source is empty and
  // may have to take a converted copy. Any other container drops its storage first and takes the
  // source's format unchanged, so an empty source clears it.
  if (FLocation == zvTBitmap) {
    if (Source->IsEmpty()) return;
    src = StorableSource(Source, holder);
    FRowAlignment = Source->RowAlignment();
    FRowOrder = Source->RowOrder();
    // Size and format come from src, which for a 16-bit grey source is the zv8g copy, so that
    // ZVCopyRows finds the same layout on both sides.
    Allocate(src->Width(), src->Height(), src->PixelFormat());
    Full = Source->Full;
  } else {
    FreeStorage(true);
    FRowOrder = Source->RowOrder();
    // Only positive multiples of 8 are accepted: 32 is taken over, while 0 or 12 keeps the present
    // alignment.
    if (Source->RowAlignment() > 0 && Source->RowAlignment() % 8 == 0) FRowAlignment = Source->RowAlignment();
    Allocate(Source->Width(), Source->Height(), Source->PixelFormat());
  }
  if (!IsEmpty()) ZVCopyRows(src, this);
  // An alpha plane does not get a plane of its own, which also ends the recursion through
  // AssignFrom below.
  if (!FIsAlphaPlane) {
    if (TZVBitmap* plane = Source->GetAlphaChannelOrNil()) {
      if (!IsEmpty()) GetAlphaChannel()->AssignFrom(plane, false);
    } else {
      // A source without a plane removes the old one, which would otherwise be left over from the
      // previous image.
      FAlphaChannel.reset();
    }
  }
  // The attributes are read from the original source and not from the converted copy, which
  // carries just the display range and the profile.
  CopyAttributesFrom(Source, WithParams);
  Changed();
}

void TZVBitmap::AssignImage(TZVBaseBitmap* Source) {
  auto* image = dynamic_cast<TZVBitmap*>(Source);  // other rasters are not taken
  // Null, foreign, identical and empty sources are ignored silently, while AssignFrom throws for
  // an unknown type.
  if (!image || image == this || image->IsEmpty()) return;
  std::unique_ptr<TZVBitmap> holder;
  // The holder lives to the end of this method, so a converted copy outlasts the ZVAssignImage
  // call that reads it.
  TZVBitmap* src = FLocation == zvTBitmap ? StorableSource(image, holder) : image;
  FMustReallocate = true;
  ZVAssignImage(this, src);
  if (FLocation == zvTBitmap && GetPixelFormat() == zv8p) SyncPaletteToTBitmap();
}

void TZVBitmap::CopyAttributesFrom(TZVBitmap* Source, bool WithParams) {
  if (!Source || Source == this) return;
  // The palette has to be in this container before the next line hands it to the platform bitmap.
  Source->CopyPaletteTo(this);
  if (FLocation == zvTBitmap && FPixelFormat == zv8p) SyncPaletteToTBitmap();
  OneBitConversion = Source->OneBitConversion;
  DisplayRangeMin = Source->DisplayRangeMin;
  DisplayRangeMax = Source->DisplayRangeMax;
  std::copy(std::begin(Source->ChannelOffset), std::end(Source->ChannelOffset), ChannelOffset);
  AnyChannelOffset = Source->AnyChannelOffset;
  Contrast = Source->Contrast;
  ICCProfile()->Assign(Source->ICCProfile());
  // The parameters are copied only on request, when both images have them and the hook is set.
  // AssignFromBitmap passes false for alpha planes.
  if (WithParams && FParams && Source->FParams && ZVAssignIOParams) ZVAssignIOParams(FParams, Source->FParams);
}

// ---- rectangles and selections ----

void TZVBitmap::CopyRectTo(TZVBitmap* Dest, Integer SrcX, Integer SrcY, Integer DstX, Integer DstY, Integer Width,
                           Integer Height, bool CopyAlpha) {
  // This is the rectangular form of CopyRectToEx: the same kernel with the ellipse option off.
  ZVCopyRectToEx(this, Dest, SrcX, SrcY, DstX, DstY, Width, Height, CopyAlpha, false);
}

void TZVBitmap::CopyRectToEx(TZVBitmap* Dest, Integer SrcX, Integer SrcY, Integer DstX, Integer DstY,
                             Integer Width, Integer Height, bool CopyAlpha, bool Ellipse) {
  ZVCopyRectToEx(this, Dest, SrcX, SrcY, DstX, DstY, Width, Height, CopyAlpha, Ellipse);
}

void TZVBitmap::CombineAlphaRectTo(TZVBitmap* Dest, Integer SrcX, Integer SrcY, Integer DstX, Integer DstY,
                                   Integer Width, Integer Height, Integer Operation, double Factor) {
  ZVCombineAlphaRectTo(this, Dest, SrcX, SrcY, DstX, DstY, Width, Height, Operation, Factor);
}

void TZVBitmap::CopySelectionTo(TZVBitmap* Dest, TZVMask* Mask) { ZVCopySelectionTo(this, Dest, Mask); }

void TZVBitmap::PasteSelectionTo(TZVBitmap* Dest, TZVMask* Mask) { ZVPasteSelectionTo(this, Dest, Mask); }

// ---- geometry ----

void TZVBitmap::Resize(Integer NewWidth, Integer NewHeight, double Background, double AlphaFill,
                       Integer HorizAlign, Integer VertAlign) {
  ZVResize(this, NewWidth, NewHeight, Background, AlphaFill, HorizAlign, VertAlign);
}

void TZVBitmap::AddMargins(Integer Left, Integer Top, Integer Right, Integer Bottom, double Background,
                           double AlphaFill) {
  ZVAddMargins(this, Left, Top, Right, Bottom, Background, AlphaFill);
}

void TZVBitmap::Crop(Integer Left, Integer Top, Integer Right, Integer Bottom, TColor Background) {
  ZVCrop(this, Left, Top, Right, Bottom, Background);
}

void TZVBitmap::CropToRect(const TRect& Rect, TColor Background) {
  ZVCrop(this, Rect.Left, Rect.Top, Rect.Right, Rect.Bottom, Background);
}

bool TZVBitmap::CropToOpaque() { return ZVCropToOpaque(this); }

void TZVBitmap::ShiftRegion(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer DestX, Integer DestY,
                            double Background, bool FillSource) {
  ZVShiftRegion(this, X1, Y1, X2, Y2, DestX, DestY, Background, FillSource);
}

void TZVBitmap::Flip(Integer Direction) { ZVFlip(this, Direction); }

void TZVBitmap::Rotate(double Angle, Integer Quality, TColor Background) {
  // Progress goes to the image's own OnProgress handler with the image as sender; RotateEx lets
  // the caller name another handler and sender.
  RotateEx(Angle, Quality, Background, OnProgress, this);
}

void TZVBitmap::RotateEx(double Angle, Integer Quality, TColor Background, TZVProgressEvent Progress,
                         TObject* Sender) {
  // Progress and Sender are used exactly as given, so a caller who still wants the image's own
  // OnProgress has to pass it.
  ZVRotateEx(this, Angle, Quality, Background, Progress, Sender);
}

void TZVBitmap::Resample(Integer NewWidth, Integer NewHeight, TResampleFilter Filter, Integer AspectMode,
                         bool ShrinkOnly) {
  ZVResample(this, NewWidth, NewHeight, Filter, AspectMode, ShrinkOnly);
}

void TZVBitmap::ResampleByFactor(double Factor, TResampleFilter Filter) { ZVResampleByFactor(this, Factor, Filter); }
