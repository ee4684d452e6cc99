// Resample sizes, resampling with the alpha plane, flips and transparent-pixel fills.
#include "radudizproc_resize.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "radudizproc.h"
#include "radudizproc_resample.h"
#include "radudizproc_resamplepaths.h"
#include "zvgeometry.h"
#include "zvxBitmaps.h"
#include "zvprocbitmaps.h"

namespace {

using zvprocbitmaps::MakeFormat;

// Saturates rather than wraps, so an oversized product stays large and positive instead of turning
// negative.
Integer ToInteger(Int64 v) { return Integer(std::clamp<Int64>(v, INT_MIN, INT_MAX)); }


// Writes row s mirrored into d. The two must not overlap, because the pixel copies read from one
// end of s while filling d from the other.
void MirrorRow(const Byte* s, Byte* d, Integer W, TZVPixelFormat Format, Integer BitCount, std::vector<Byte>& Scratch) {
  if (Format == zv1g) {
    const Integer bytes = static_cast<Integer>(ZVRowLength64(W, 1, 8)), pad = W % 8 ? 8 - W % 8 : 0;
    Scratch.resize(size_t(bytes));
    // Reversing the byte order and the bits within each byte mirrors the whole row, including its
    // unused tail bits, which now come first.
    for (Integer i = 0; i < bytes; ++i) Scratch[size_t(i)] = kReverseBitsTable[s[bytes - 1 - i]];
    if (pad == 0) {
      std::memcpy(d, Scratch.data(), size_t(bytes));
      return;
    }
    // The unused bits at the row's end must not shift the image: skip as many at the start.
    std::memset(d, 0, size_t(bytes));
    // For W = 10 the row has 2 bytes and pad is 6, so the first image bit is found at position 6
    // of the reversed row.
    for (Integer x = 0; x < W; ++x) SetBitMsbFirst(d, x, GetBitMsbFirst(Scratch.data(), pad + x));
    return;
  }
  // Pixels change places but the bytes within each stay in order, so colour channels are not
  // swapped.
  const size_t n = size_t(BitCount / 8);
  for (Integer x = 0; x < W; ++x) std::memcpy(d + n * size_t(x), s + n * size_t(W - 1 - x), n);
}

}  // namespace

// Turns a request into real dimensions. For each side -1 means in proportion to the other, 0 means
// the source's own, and another negative number is taken by its absolute value. If both are
// negative they are left as they are, and the caller has to recognise that.
void ComputeResampleSize(Integer& Width, Integer& Height, Integer SourceWidth, Integer SourceHeight, bool Fit) {
  const Integer w = Width, h = Height;
  // Fitting needs a full box, so it applies only when both sides were given as 1 or more.
  if (w < 1 || h < 1) Fit = false;
  if (w < 0 && h < 0) return;
  const Int64 sw = SourceWidth, sh = SourceHeight;
  Int64 fw;
  if (w == -1) {
    const Int64 hh = h > 0 ? h : sh;
    // For a 400 x 300 source, width -1 with height 150 gives 150 * 400 / 300 = 200. The Int64
    // operands keep the product from overflowing.
    fw = sh != 0 ? hh * sw / sh : 1;
  } else if (w == 0) {
    fw = sw;
  } else {
    fw = std::llabs(Int64(w));
  }
  // Very thin pictures can come out as 0 in the division; a side is never less than one pixel.
  fw = std::max<Int64>(ToInteger(fw), 1);
  Int64 fh;
  // Uses the width just settled, so the width has to be computed first.
  if (h == -1) fh = sw != 0 ? fw * sh / sw : 1;
  else if (h == 0) fh = sh;
  else fh = std::llabs(Int64(h));
  fh = std::max<Int64>(ToInteger(fh), 1);
  Width = Integer(fw);
  Height = Integer(fh);
  if (Fit) {
    TSize s;
    CalcFitSize(SourceWidth, SourceHeight, Width, Height, true, false, s);
    Width = std::max(s.cx, 1);
    Height = std::max(s.cy, 1);
  }
}

void ResampleBitmapTo(TZVBitmap* Source, TZVBitmap* Dest, TResampleFilter Filter, const TZVProgressEvent& OnProgress,
                      TObject* Sender) {
  if (!Source || !Dest) return;
  // Equal sizes need no filter, so the source is assigned whole. Otherwise Dest must already have
  // its target size, since the paths below change only its format.
  if (Source->Width() == Dest->Width() && Source->Height() == Dest->Height()) {
    Dest->Assign(Source);
    return;
  }
  if (Filter == rfNone) {
    // StretchNearest throws on unequal formats, so Dest has to take the source's format first.
    MakeFormat(Dest, Source->PixelFormat());
    StretchNearest(Source, Dest, Sender, OnProgress);
  } else if (Source->PixelFormat() == zv1g) {
    MakeFormat(Dest, Filter == rfProjectBW || Filter == rfProjectWB ? zv1g : zv24RGB);
    _Resample1BitEx(Source, Dest, Filter);
  } else {
    _ResampleEx(Source, Dest, Source->GetAlphaChannelOrNil(), Filter, OnProgress, Sender, nullptr);
  }
  // The alpha plane is resampled separately, after the colours. A source without one returns
  // before Dest is asked for its plane.
  TZVBitmap* plane = Source->GetAlphaChannelOrNil();
  if (!plane || Dest->IsEmpty()) return;
  TZVBitmap* target = Dest->GetAlphaChannel();
  if (!target) return;
  // rfNone picks existing alpha values here too, so hard edges stay hard and match the colour
  // pixels chosen the same way.
  if (Filter == rfNone) StretchNearest(plane, target, nullptr, nullptr);
  else ResampleGray8(plane, target, Filter, nullptr);
  target->Full = plane->Full;
}

void ResampleBitmapInPlace(TZVBitmap* Bitmap, TResampleFilter Filter, Integer NewWidth, Integer NewHeight,
                           const TZVProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || (NewWidth == Bitmap->Width() && NewHeight == Bitmap->Height())) return;
  if (NewWidth < 1 || NewHeight < 1) return;  // nothing can be allocated: leave the picture as it is
  // The pixels must be copied out before Resize, because the bitmap then serves as the destination
  // and its old contents are no longer there at the old size.
  auto copy = TZVBitmap::CreateFrom(Bitmap);
  Bitmap->Resize(NewWidth, NewHeight, 0, 255, zvhaLeft, zvvaTop);
  ResampleBitmapTo(copy.get(), Bitmap, Filter, OnProgress, Sender);
}

void FlipBitmap(TZVBitmap* Bitmap, TZVFlipDirection Direction) {
  // The direction is checked before the bitmap, so a bad value throws even when there is nothing
  // to flip.
  if (Direction != zvfdHorizontal && Direction != zvfdVertical)
    throw EZVException("Flip direction " + std::to_string(Integer(Direction)) + " is neither 0 nor 1");
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->IsVirtual()) return;
  const Integer W = Bitmap->Width(), H = Bitmap->Height();
  const TZVPixelFormat pf = Bitmap->PixelFormat();
  // For 24-bit pictures only the pixel bytes are moved, leaving out any row padding; other formats
  // use the full row length.
  const size_t rowBytes = pf == zv24RGB ? size_t(W) * 3 : size_t(Bitmap->GetRowLen());
  std::vector<Byte> a(rowBytes), b(rowBytes), scratch;
  {
    TZVAccessScope scope(Bitmap, 3);
    // Rows are copied out before the next is fetched: a file-stored image lends one at a time.
    if (Direction == zvfdVertical) {
      // Swaps pairs from the outside in. With an odd height the middle row is its own partner and
      // is left alone.
      for (Integer i = 0; i < H / 2; ++i) {
        std::memcpy(a.data(), Bitmap->GetScanline(i), rowBytes);
        std::memcpy(b.data(), Bitmap->GetScanline(H - 1 - i), rowBytes);
        std::memcpy(Bitmap->GetScanline(H - 1 - i), a.data(), rowBytes);
        std::memcpy(Bitmap->GetScanline(i), b.data(), rowBytes);
      }
    } else {
      for (Integer y = 0; y < H; ++y) {
        Byte* row = static_cast<Byte*>(Bitmap->GetScanline(y));
        // MirrorRow cannot work in place, so it reads from this copy.
        std::memcpy(a.data(), row, rowBytes);
        MirrorRow(a.data(), row, W, pf, Bitmap->BitCount(), scratch);
      }
    }
  }
  // The plane has to be flipped with the picture, or alpha would sit on the wrong pixels.
  if (TZVBitmap* plane = Bitmap->GetAlphaChannelOrNil()) FlipBitmap(plane, Direction);
}

void FillTransparentPixels(TZVBitmap* Bitmap, TRGB Colour) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != zv24RGB) return;
  TZVBitmap* plane = Bitmap->GetAlphaChannel();
  if (!plane || plane->IsEmpty()) return;
  const Integer W = Bitmap->Width(), H = Bitmap->Height();
  std::vector<Byte> alpha(static_cast<size_t>(W));
  TZVAccessScope pa(plane, 1);
  TZVAccessScope ba(Bitmap, 3);
  for (Integer y = 0; y < H; ++y) {
    // The alpha row is copied before the picture's row is fetched, so the comparison below does
    // not depend on the plane's pointer staying valid. Only alpha 0 is replaced; partly
    // transparent pixels keep their colour.
    std::memcpy(alpha.data(), plane->GetScanline(y), size_t(W));
    TRGB* row = static_cast<TRGB*>(Bitmap->GetScanline(y));
    for (Integer x = 0; x < W; ++x)
      if (alpha[size_t(x)] == 0) row[x] = Colour;
  }
}

// ---- the processing component's operations ----

namespace {

// The caption's first two "%d" take the numbers; the text may come from a language file, so it
// is never used as a format string.
std::string CaptionWithSize(const std::string& Text, Integer A, Integer B) {
  // With 640 and 480, "%d x %d" becomes "640 x 480". A third "%d" is copied unchanged, as are
  // other percent signs.
  std::string out;
  const Integer values[2] = {A, B};
  size_t used = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (used < 2 && Text[i] == '%' && i + 1 < Text.size() && Text[i + 1] == 'd') {
      out += std::to_string(values[used++]);
      ++i;
    } else {
      out += Text[i];
    }
  }
  return out;
}

}  // namespace

void TRadudizProc::ResizeCanvas(Integer NewWidth, Integer NewHeight, TZVHAlign HorizAlign, TZVVAlign VertAlign,
                                Integer FillAlpha) {
  if (!PrepareBitmap(TZVPixelFormatSet{}, true)) return;
  if (NewWidth <= 0 || NewHeight <= 0) return;
  if (NewWidth == FBitmap->Width() && NewHeight == FBitmap->Height()) return;
  // Undo is saved before anything changes, and after the checks above, so a call that does nothing
  // leaves no entry.
  if (FAutoUndo) SaveUndoCaptioned(CaptionWithSize(UndoCaption(203), NewWidth, NewHeight), zvuImage, true, 83);
  // A single pixel is never carried into the new canvas.
  if (FBitmap->Width() < 2 && FBitmap->Height() < 2) Clear();
  // The plane is requested before resizing, so that a fill less than fully opaque has somewhere to
  // go.
  if (FillAlpha < 255) FBitmap->GetAlphaChannel();
  FBitmap->Resize(NewWidth, NewHeight, double(GetBackground()), FillAlpha, HorizAlign, VertAlign);
  ImageChanged();
  NotifyFinishWork();
}

void TRadudizProc::ResizeImage(Integer NewWidth, Integer NewHeight, TResampleFilter Filter, bool Fit) {
  if (!PrepareBitmap(TZVPixelFormatSet{}, true) || FBitmap->IsEmpty()) return;
  if (NewWidth == FBitmap->Width() && NewHeight == FBitmap->Height()) return;
  // A request that gives no size (both sides negative) leaves the picture and the undo store alone.
  Integer w = NewWidth, h = NewHeight;
  // A trial run on copies. ResampleTo below receives the original request and works out the size
  // again, so a fitted size is not fitted twice.
  ComputeResampleSize(w, h, FBitmap->Width(), FBitmap->Height(), Fit);
  if (w < 1 || h < 1) return;
  if (FAutoUndo) SaveUndoCaptioned(UndoCaption(241), zvuImage, true, 82);
  TZVBitmap temp;
  ResampleTo(&temp, NewWidth, NewHeight, Filter, Fit);
  // The picture is replaced only after the resampling has produced something; an empty result
  // leaves it as it was.
  if (temp.IsEmpty()) return;
  // The picture keeps its own colour profile and display settings; the pixels and the alpha
  // plane are the resampled ones.
  temp.CopyAttributesFrom(FBitmap, false);
  // temp must already carry the picture's attributes at this point, because this assignment
  // replaces the picture with temp.
  FBitmap->AssignFrom(&temp, false);
  ImageChanged();
  NotifyFinishWork();
}

void TRadudizProc::ResampleTo(TZVBitmap* Dest, Integer NewWidth, Integer NewHeight, TResampleFilter Filter, bool Fit) {
  if (!Dest || !PrepareBitmap(TZVPixelFormatSet{}, true)) return;
  if (FBitmap->Width() == 0 || FBitmap->Height() == 0) return;
  // The sizes were passed by value, so resolving them here does not reach the caller's variables.
  ComputeResampleSize(NewWidth, NewHeight, FBitmap->Width(), FBitmap->Height(), Fit);
  if (Dest->Allocate(NewWidth, NewHeight, FBitmap->PixelFormat()))
    ResampleBitmapTo(FBitmap, Dest, Filter, OnProgress, this);
  NotifyFinishWork();
}

void TRadudizProc::Flip(TZVFlipDirection Direction) {
  // Other directions return quietly here, before FlipBitmap could throw and before an undo entry
  // is made.
  if (Direction != zvfdHorizontal && Direction != zvfdVertical) return;
  if (!PrepareBitmap(TZVPixelFormatSet{}, true)) return;
  if (FAutoUndo) {
    if (Direction == zvfdHorizontal) SaveUndoCaptioned(UndoCaption(297), zvuImage, true, 48);
    else SaveUndoCaptioned(UndoCaption(298), zvuImage, true, 49);
  }
  FlipBitmap(FBitmap, Direction);
  ImageChanged();
  NotifyFinishWork();
}
