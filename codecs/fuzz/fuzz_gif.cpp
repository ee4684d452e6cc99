// Feeds arbitrary bytes to the GIF reader (first and second frame, with and without the native
// palette format) and writes back what it read: every input must end in an image, the abort flag
// or the library's error. Each frame is read twice, through the frame index and walking every
// block: both must give the same frames, parameters, pixels and failure.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvcodecsstartup.h"
#include "zvgif.h"
#include "zvioparams.h"
#include "zvmask.h"
#include "zvxBitmaps.h"

namespace {
// What one read gives: count, abort flag, the frame's parameters, comments, pixels and mask.
std::string Read(const uint8_t* Data, size_t Size, Integer Frame, bool Native, bool Walk, TZVBitmap& Bitmap,
                 TIOParams& Params, bool& Aborted) {
  TMemoryStream in;
  in.WriteBuffer(Data, static_cast<Int64>(Size));
  in.SetPosition(0);
  Params.GIF_ImageIndex = Frame;
  Params.NativePixelFormat = Native;
  std::unique_ptr<TZVMask> mask;
  Integer frames = 0;
  TZVAbortFlag abort{false};
  TZVProgressRecord progress;
  progress.Aborting = &abort;
  TGIFFrameIndex walk{.Origin = 0, .Size = Int64(Size)};
  try {
    ReadGIFStream(&in, &Bitmap, frames, false, mask, false, progress, &Params, Walk ? &walk : nullptr);
  } catch (const Exception& e) {
    Aborted = true;
    return std::string("raised ") + e.what();
  }
  Aborted = abort;
  std::string o = std::to_string(frames) + (abort ? " stopped " : " ") + std::to_string(Params.GIF_ImageCount) + " " +
                  std::to_string(Bitmap.GetWidth()) + "x" + std::to_string(Bitmap.GetHeight()) + " " +
                  std::to_string(Params.GIF_XPos) + "," + std::to_string(Params.GIF_YPos) + " " +
                  std::to_string(Params.GIF_DelayTime) + " " + std::to_string(Params.GIF_Action) + " " +
                  std::to_string(Params.GIF_FlagTranspColor) + " " + std::to_string(Params.BitsPerSample) + " " +
                  std::to_string(Params.ColorMapCount()) + " " + std::to_string(Params.GIF_WinWidth) + "x" +
                  std::to_string(Params.GIF_WinHeight);
  for (Integer i = 0; i < Params.GIF_Comments.Count(); ++i) o += "|" + Params.GIF_Comments.Strings(i);
  // The pixels without the rows' padding, which nobody writes.
  const TZVPixelFormat pf = Bitmap.GetPixelFormat();
  const Integer w = Bitmap.GetWidth();
  const size_t used = size_t(pf == zv1g ? (w + 7) / 8 : pf == zv8p ? w : Int64(w) * 3);
  for (Integer y = 0; y < Bitmap.GetHeight(); ++y) {
    const Byte* row = static_cast<const Byte*>(Bitmap.constScanLine(y));
    o.append(reinterpret_cast<const char*>(row), used);
  }
  if (mask)
    for (Integer y = 0; y < mask->Height(); ++y)
      for (Integer x = 0; x < mask->Width(); ++x) o.push_back(char(mask->GetPixel(x, y)));
  return o;
}
}  // namespace

// The library start-up, as a program runs it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CodecsStaticInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  for (int frame = 0; frame < 2; ++frame) {
    const bool native = (Size & 1) != 0;
    TZVBitmap bitmap, walked;
    TIOParams params, walkedParams;
    bool aborted = false, walkAborted = false;
    const std::string indexed = Read(Data, Size, frame, native, false, bitmap, params, aborted);
    if (indexed != Read(Data, Size, frame, native, true, walked, walkedParams, walkAborted)) {
      std::fprintf(stderr, "frame %d read through the index differs from walking every block\n", frame);
      __builtin_trap();
    }
    if (bitmap.IsEmpty() || aborted) continue;
    TMemoryStream out;
    TZVAbortFlag abort{false};
    TZVProgressRecord progress;
    progress.Aborting = &abort;
    try {
      WriteGIFStream(&out, bitmap, &params, progress);
    } catch (const EZVException&) {
      // A frame whose place and size reach past the largest GIF screen is refused by name.
    }
  }
  return 0;
}
