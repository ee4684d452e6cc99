// The input/output component's GIF methods: a frame composited over the frames before it, as a
// viewer shows it (disposal to background and to previous, transparency, a canvas that grows to
// hold every frame), or one frame read as stored; one frame written.
#include <algorithm>
#include "Classes.h"
#include "CompilerWarnings.h"
#include "StrUtils.h"
#include "radudizio.h"
#include "radudizio_private.h"
#include "zvcodecframe.h"
#include "zvgif.h"
#include "zvioparams.h"
#include "zvlzw.h"
#include "zvmask.h"
#include "zvxBitmaps.h"
#include "zvview.h"
#include "zvxLayers.h"
#include "zvscopeexit.h"

namespace {

TColor ColorOf(const TRGB& C) { return TColorFromRGB(C.r, C.g, C.b); }

// An empty side counts as one: an empty canvas lies within the limits.
bool WithinPixelLimit(Int64 Width, Int64 Height) {
  return ZVImageSizeWithinLimits(std::max<Int64>(Width, 1), std::max<Int64>(Height, 1));
}

// The canvas a frame needs: the logical screen (which the reader widens to hold the frame) and
// the frame. A logical screen past the library's pixel limit, or past what the file's bytes can
// justify (Budget pixels), is a few header bytes, not a picture: the frame's own extent is used
// then, and when even that is past the limit the canvas is cut to the limit (what falls outside
// is not drawn).
TSize CanvasSizeFor(const TIOParams& P, Integer FrameWidth, Integer FrameHeight, Int64 Budget) {
  Int64 w = std::max<Integer>(P.GIF_WinWidth, FrameWidth), h = std::max<Integer>(P.GIF_WinHeight, FrameHeight);
  if (!WithinPixelLimit(w, h) || w * h > Budget) {
    w = Int64(std::max<Integer>(P.GIF_XPos, 0)) + FrameWidth;
    h = Int64(std::max<Integer>(P.GIF_YPos, 0)) + FrameHeight;
  }
  if (!WithinPixelLimit(w, h)) {
    w = std::min(w, kZVMaxImageDimension);
    h = std::min({h, kZVMaxImageDimension, std::max<Int64>(1, kZVMaxImagePixels / w)});
  }
  return TSize{Integer(w), Integer(h)};
}

Int64 Area(const TSize& S) { return Int64(S.cx) * S.cy; }

bool HasTransparentPixel(TZVBitmap& Picture) {
  TZVBitmap* alpha = Picture.GetAlphaChannelOrNil();
  if (!alpha) return false;
  alpha->UpdateFullFlag();
  return !alpha->Full;
}

// The picture being composed: 24-bit pixels with an alpha plane, the copy kept for a frame that
// restores to the previous picture, and what the previous frame asked to be done after it.
struct TGIFCanvas {
  std::unique_ptr<TZVBitmap> Picture = std::make_unique<TZVBitmap>();
  std::unique_ptr<TZVBitmap> Saved;
  Byte PreviousDisposal = 0;
  TRect PreviousRect{0, 0, 0, 0};  // left, top, width, height

  TGIFCanvas() { Picture->SetLocation(zvMemory); }

  // The previous frame's disposal, applied before anything of this frame is kept or drawn.
  void DisposePrevious(TColor Background) {
    if (PreviousDisposal == 3 && Saved) {
      Picture->AssignFrom(Saved.get(), false);
    } else if (PreviousDisposal == 2 && !Picture->IsEmpty()) {
      const TRect& r = PreviousRect;
      const Integer x2 = r.Left + r.Right - 1, y2 = r.Top + r.Bottom - 1;
      Picture->FillRect(r.Left, r.Top, x2, y2, double(Background));
      TZVBitmap* alpha = Picture->GetAlphaChannel();
      alpha->FillRect(r.Left, r.Top, x2, y2, 0);
      alpha->Full = false;
    }
  }

  // The size Fit would give the picture for a frame that needs Size.
  TSize FittedSize(const TSize& Size) const {
    if (Picture->Width() == 0) return Size;
    return GIFCanvasGrowth(TSize{Picture->Width(), Picture->Height()}, Size);
  }

  // Allocated transparent on first use, then grown (content kept at the top left) to W x H.
  bool Fit(const TSize& Size, TColor Background) {
    if (Picture->Width() == 0) {
      if (!Picture->Allocate(Size.cx, Size.cy, zv24RGB)) return false;
      Picture->Fill(double(Background));
      TZVBitmap* alpha = Picture->GetAlphaChannel();
      alpha->Fill(0);
      alpha->Full = false;
      return true;
    }
    if (Picture->PixelFormat() != zv24RGB) Picture->ConvertPixelFormat(zv24RGB);
    const TSize grown = GIFCanvasGrowth(TSize{Picture->Width(), Picture->Height()}, Size);
    if (grown.cx != Picture->Width() || grown.cy != Picture->Height())
      Picture->Resize(grown.cx, grown.cy, double(Background), 255, 0, 0);
    return !Picture->IsEmpty();
  }

  // The frame blended through its alpha at its place (what falls outside is cut) and its alpha
  // joined to the picture's. Blended here with exact rounding: an opaque frame pixel must land
  // as it is stored, which the general stretching routine's blend does not promise.
  void Draw(TZVBitmap& Frame, Integer X, Integer Y) {
    if (Frame.PixelFormat() != zv24RGB) Frame.ConvertPixelFormat(zv24RGB);
    const TZVBitmap* mask = Frame.GetAlphaChannelOrNil();
    TZVBitmap* alpha = Picture->GetAlphaChannel();
    const Int64 x0 = std::max<Int64>(X, 0), y0 = std::max<Int64>(Y, 0);
    const Int64 x1 = std::min<Int64>(Int64(X) + Frame.Width(), Picture->Width());
    const Int64 y1 = std::min<Int64>(Int64(Y) + Frame.Height(), Picture->Height());
    for (Int64 y = y0; y < y1; ++y) {
      const auto* src = static_cast<const TRGB*>(Frame.constScanLine(Integer(y - Y)));
      const auto* m = mask ? static_cast<const Byte*>(mask->constScanLine(Integer(y - Y))) : nullptr;
      auto* dst = static_cast<TRGB*>(Picture->Scanline(Integer(y)));
      auto* a = static_cast<Byte*>(alpha->Scanline(Integer(y)));
      for (Int64 x = x0; x < x1; ++x) {
        const Int64 fx = x - X;
        const Integer sa = m ? m[fx] : 255;
        if (sa == 0) continue;
        if (sa == 255) {
          dst[x] = src[fx];
        } else {
          auto mix = [sa](Byte s, Byte d) { return Byte((s * sa + d * (255 - sa) + 127) / 255); };
          dst[x] = TRGB{mix(src[fx].b, dst[x].b), mix(src[fx].g, dst[x].g), mix(src[fx].r, dst[x].r)};
        }
        a[x] = std::max<Byte>(a[x], Byte(sa));
      }
    }
    alpha->Full = false;
    Picture->Changed();
  }
};

}  // namespace

TSize GIFCanvasGrowth(const TSize& Current, const TSize& Wanted) {
  const Int64 w0 = std::max(Current.cx, 1), h0 = std::max(Current.cy, 1);
  const Int64 maxW = std::min(kZVMaxImageDimension, std::max<Int64>(w0, kZVMaxImagePixels / h0));
  const Int64 w = std::max<Int64>(w0, std::min<Int64>(Wanted.cx, maxW));
  const Int64 maxH = std::min(kZVMaxImageDimension, std::max<Int64>(h0, kZVMaxImagePixels / w));
  const Int64 h = std::max<Int64>(h0, std::min<Int64>(Wanted.cy, maxH));
  return TSize{Integer(w), Integer(h)};
}

// The frame GIF_ImageIndex as stored; an attached layer view's current layer goes to the frame's
// place.
Integer TRadudizIO::DoLoadGIFRawFrame(TStream* Stream, TZVProgressRecord& Progress) {
  TIOParams* p = GetParams();
  std::unique_ptr<TZVMask> mask;
  Integer frames = 0;
  ReadGIFStream(Stream, FWork, frames, false, mask, false, Progress, p);
  ApplyDefaultDPI();
  if (mask && !FWork->IsEmpty()) ZVMaskToAlphaPlane(*mask, *FWork);
  const bool found = MissingPageReason("frame", p->GIF_ImageIndex, frames).empty();
  if (auto* view = found ? dynamic_cast<IZVLayerView*>(FAttachedView) : nullptr)
    if (TZVLayer* layer = view->GetLayer(view->GetCurrentLayerIndex())) {
      // The next load takes the place back: it describes a picture of its own.
      FRawFramePlace = {.Layer = view->GetCurrentLayerIndex(), .Place = TPoint{p->GIF_XPos, p->GIF_YPos},
                        .FormerX = layer->PosXD(), .FormerY = layer->PosYD()};
      layer->SetPosX(p->GIF_XPos);
      layer->SetPosY(p->GIF_YPos);
    }
  return frames;
}

// What a composed animation keeps between loads: the picture after frame Frame of the file
// whose index is Index, read with the same choices, so that a load of a later frame of the same
// unchanged file goes on from it instead of from frame 0.
ZV_GCC_WARNING_OFF("-Wsubobject-linkage")  // reported only in the unity build (CompilerWarnings.h)
struct TGIFComposition {
  std::shared_ptr<const TGIFFrameIndex> Index;
  bool Native = false;
  TZVGIFLZWDecompressProc Decoder = nullptr;
  Integer Frame = -1;
  TGIFCanvas Canvas;
};
ZV_GCC_WARNING_ON

namespace {

// Frame Index of the file drawn onto the canvas after the previous frame's disposal; the params
// then describe the composite. Else why the picture cannot be made: past what the file's bytes can
// justify (Budget pixels), or not allocated.
std::string ComposeGIFFrame(TGIFCanvas& Canvas, TZVBitmap& Frame, Integer Index, Int64 Budget, TIOParams* p) {
  const TColor background = ColorOf(p->GIF_Background);
  Canvas.DisposePrevious(background);
  const TSize size = Canvas.FittedSize(CanvasSizeFor(*p, Frame.Width(), Frame.Height(), Budget));
  if (Area(size) > Budget)
    return "GIF: frame " + std::to_string(Index) + " at (" + std::to_string(p->GIF_XPos) + ", " +
           std::to_string(p->GIF_YPos) + ") needs a picture of " + std::to_string(size.cx) + " x " +
           std::to_string(size.cy) + " pixels; the file's data justifies at most " + std::to_string(Budget);
  if (!Canvas.Fit(size, background)) return "GIF: cannot allocate the picture of frame " + std::to_string(Index);
  const Byte disposal = p->GIF_Action;
  if (disposal == 3) Canvas.Saved = TZVBitmap::CreateFrom(Canvas.Picture.get());
  Canvas.Draw(Frame, p->GIF_XPos, p->GIF_YPos);
  Canvas.PreviousRect = TRect{p->GIF_XPos, p->GIF_YPos, Frame.Width(), Frame.Height()};
  Canvas.PreviousDisposal = disposal;
  p->GIF_Action = 2;
  p->GIF_XPos = p->GIF_YPos = 0;
  return std::string();
}

}  // namespace

// Frames 0 .. GIF_ImageIndex read one by one and composed; after a load of an earlier frame of
// the same unchanged file the composing goes on from that frame's picture. Every frame is read
// through the file's frame index, so only its own blocks are read. The reader stopping (abort
// flag) leaves the working bitmap with the picture up to the frame before.
Integer TRadudizIO::DoLoadGIFComposite(TStream* Stream, TZVProgressRecord& Progress) {
  TIOParams* p = GetParams();
  const Integer target = p->GIF_ImageIndex;
  const Int64 start = Stream->Position();
  const auto restored = ZVOnScopeExit([p, target] { p->SetFrameIndex(target); });
  TZVProgressRecord silent;
  InitProgressWithoutCallback(&FAborting, false, silent);
  TZVProgressRecord& reader = target < 1 ? Progress : silent;
  const std::shared_ptr<const TGIFFrameIndex> index = GIFFrameIndexOf(Stream, start);
  // What the file's own bytes can justify, as for any image its data decodes to.
  const Int64 budget = std::max<Int64>(0, index->Size - start) * kGIFMaxLZWExpansion;
  std::shared_ptr<TGIFComposition> kept = std::move(FGIFComposition);
  auto state = std::make_shared<TGIFComposition>();
  state->Index = index;
  state->Native = p->NativePixelFormat;
  state->Decoder = GIFLZWDecompressOf(p);
  TGIFCanvas& canvas = state->Canvas;
  Integer first = 0;
  if (kept && kept->Index == index && index->Usable && kept->Native == state->Native &&
      kept->Decoder == state->Decoder && kept->Frame < target && kept->Frame + 1 < index->Count()) {
    canvas = std::move(kept->Canvas);
    first = kept->Frame + 1;
  }
  kept.reset();
  // A file of one frame gives the frame itself, whatever its logical screen: nothing is composed.
  std::unique_ptr<TZVBitmap> single;
  bool composed = first > 0;  // a kept picture is the picture up to the frame before
  TZVPixelFormat format = zv24RGB;
  Integer frames = 0;
  for (Integer i = first;; ++i) {
    auto frame = std::make_unique<TZVBitmap>();
    frame->SetLocation(zvMemory);
    std::unique_ptr<TZVMask> mask;
    Stream->SetPosition(start);
    p->SetFrameIndex(i);
    p->GIF_Comments.Clear();  // every pass reads the comments again
    ReadGIFStream(Stream, frame.get(), frames, false, mask, false, reader, p, index.get());
    if (Aborting()) break;
    format = frame->PixelFormat();
    ApplyDefaultDPI();
    if (mask && !frame->IsEmpty()) ZVMaskToAlphaPlane(*mask, *frame);
    if (frames == 1) {
      single = std::move(frame);
    } else if (frames >= 1) {
      if (const std::string failure = ComposeGIFFrame(canvas, *frame, i, budget, p); !failure.empty()) {
        Fail(failure);
        break;
      }
      composed = true;
      state->Frame = i;
    }
    if (OnProgress && frames > 0)
      for (Integer passed = i == first ? 0 : i; passed <= i; ++passed)  // the frames composed before too
        DoProgress(this, Integer(Trunc(passed * (100.0 / frames))));
    if (i + 1 >= frames || i >= target) break;
  }
  // A frame past the file's last one leaves the working bitmap as it was (the load fails).
  if (!Aborting() && !MissingPageReason("frame", target, frames).empty()) return frames;
  TZVBitmap* picture = single ? single.get() : composed ? canvas.Picture.get() : nullptr;
  if (picture) {
    FWork->AssignFrom(picture, false);
    if (FWork->PixelFormat() != format) FWork->ConvertPixelFormat(format);
    // The params describe the picture, which begins at its top left also when it is a single
    // frame that had a place on a larger screen: kept, that place would put this picture (or the
    // next one loaded into the component) at an offset when it is saved as GIF.
    p->GIF_XPos = p->GIF_YPos = 0;
    // Nor does a transparent colour describe a composed picture that shows no transparent pixel
    // (the earlier frames cover the last one's): saved with these params, its pixels of that
    // colour would turn transparent.
    if (composed && p->GIF_FlagTranspColor && !HasTransparentPixel(*FWork)) p->GIF_FlagTranspColor = false;
  }
  if (composed && !Aborting() && index->Kept && frames > 1) FGIFComposition = std::move(state);
  return frames;
}

Integer TRadudizIO::DoLoadGIF(TStream* Stream, const WideString& FileName) {
  TZVProgressRecord progress;
  if (!BeginLoad(progress)) return 0;
  TIOParams* p = GetParams();
  const Integer frames = p->GIF_RAWLoad ? DoLoadGIFRawFrame(Stream, progress) : DoLoadGIFComposite(Stream, progress);
  std::string why = LastError();  // the composing's own reason, kept beside the general one
  // A file without a single frame leaves no picture: a failed load, not an empty success.
  if (frames == 0 && !Aborting()) {
    SetAbortFlag(true);
    why = "GIF: the file holds no image";
  }
  // Nor does a frame past the last one: the bitmap keeps its picture, the count is the file's.
  const std::string missing = Aborting() ? std::string() : MissingPageReason("frame", p->GIF_ImageIndex, frames);
  if (!missing.empty()) {
    p->SetFrameCount(frames);
    SetAbortFlag(true);
    why = missing;
  } else {
    SetLoadedBackground(ColorOf(p->GIF_FlagTranspColor ? p->GIF_TranspColor : p->GIF_Background));
  }
  AfterLoad(FileName, zvfGIF, true, missing.empty());
  if (!why.empty() && Aborting()) SetLastError(LastError() + " (" + why + ")");
  return frames;
}

Integer TRadudizIO::LoadGIFFile(const WideString& FileName) {
  return TIOOperation::Run(this, [&]() -> Integer {
    CheckHasBitmap();
    if (ShouldRunAsync()) {
      StartWorker([this, FileName] { LoadGIFFile(FileName); });
      return -1;
    }
    SetAbortFlag(true);
    TFileStream file(Utf16ToUtf8(FileName), fmOpenRead | fmShareDenyWrite);
    const Integer frames = DoLoadGIF(&file, FileName);
    return Aborting() ? -1 : frames;
  });
}

Integer TRadudizIO::LoadGIFStream(TStream* Stream) {
  return TIOOperation::Run(this, [&]() -> Integer {
    CheckHasBitmap();
    if (ShouldRunAsync()) {
      StartWorker([this, Stream] { LoadGIFStream(Stream); });
      return -1;
    }
    const Integer frames = DoLoadGIF(Stream, WideString());
    return Aborting() ? -1 : frames;
  });
}

// A load handed to a worker has not ended: the flag is the worker's, and the dispatch reports the
// hand-over as the other formats' loads do.
bool TRadudizIO::LoadGIFFileForDispatch(const WideString& FileName) {
  LoadGIFFile(FileName);
  return TIOOperation::HandedOff(this) || !Aborting();
}

bool TRadudizIO::LoadGIFStreamForDispatch(TStream* Stream) {
  LoadGIFStream(Stream);
  return TIOOperation::HandedOff(this) || !Aborting();
}

// The writer quantizes on its own copy; the working bitmap is written as it is.
void TRadudizIO::DoSaveGIF(TStream* Stream) {
  TZVProgressRecord progress;
  if (!BeginSave(progress)) return;
  WriteGIFStream(Stream, *FWork, GetParams(), progress);
}

void TRadudizIO::SaveGIFFile(const WideString& FileName) {
  SaveFormatFile(FileName, zvfGIF, &TRadudizIO::SaveGIFFile, &TRadudizIO::DoSaveGIF);
}

void TRadudizIO::SaveGIFStream(TStream* Stream) {
  TIOOperation::RunFormat(this, [this, Stream] { SaveGIFStream(Stream); }, [&] { DoSaveGIF(Stream); });
}
