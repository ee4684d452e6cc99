// Feeds arbitrary bytes to the input/output component's GIF load, which composes every frame up
// to the one asked for over the frames' disposals and positions: every input must end in a
// picture or a failed load, never a crash, a hang or an oversized canvas. The same bytes as a file
// are then loaded frame after frame, each frame drawn on the kept picture of the one before: every
// picture must be the one composed from frame 0.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include "Classes.h"
#include "StrUtils.h"
#include "radudizio.h"
#include "zvioparams.h"
#include "zvstartup.h"
#include "zvxBitmaps.h"

namespace {
constexpr Integer kStepped = 4;

// The outcome of a load: its result, whether it failed, and every pixel and alpha value.
std::string Outcome(Integer Result, TRadudizIO& IO) {
  std::string o = std::to_string(Result) + (IO.Aborting() ? " failed" : "");
  TZVBitmap* b = IO.WorkBitmap();
  o += " " + std::to_string(b->Width()) + "x" + std::to_string(b->Height()) + " " + std::to_string(b->PixelFormat());
  const TZVBitmap* alpha = b->GetAlphaChannelOrNil();
  for (Integer y = 0; y < b->Height(); ++y) {
    for (Integer x = 0; x < b->Width(); ++x) {
      const TRGB c = b->GetPixelAsRGB(x, y);
      o.append({char(c.r), char(c.g), char(c.b)});
      if (alpha) o.push_back(char(static_cast<const Byte*>(alpha->constScanLine(y))[x]));
    }
  }
  return o;
}

std::string FromScratch(const uint8_t* Data, size_t Size, Integer Frame) {
  TMemoryStream in;
  in.WriteBuffer(Data, static_cast<Int64>(Size));
  in.SetPosition(0);
  TZVBitmap bitmap;
  auto io = TRadudizIO::CreateForBitmap(&bitmap);
  io->GetParams()->GIF_ImageIndex = Frame;
  Integer result = 0;
  try {
    result = io->LoadGIFStream(&in);
  } catch (const Exception& e) {
    return std::string("raised ") + e.what();
  }
  return Outcome(result, *io);
}
}  // namespace

// The library start-up, as a program runs it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LibraryStaticInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  for (const Integer frame : {0, 3}) {
    TMemoryStream in;
    in.WriteBuffer(Data, static_cast<Int64>(Size));
    in.SetPosition(0);
    TZVBitmap bitmap;
    auto io = TRadudizIO::CreateForBitmap(&bitmap);
    io->GetParams()->GIF_ImageIndex = frame;
    io->GetParams()->GIF_RAWLoad = (Size & 1) != 0 && frame == 0;
    try {
      io->LoadGIFStream(&in);
    } catch (const Exception&) {
    }
  }

  static const std::string path = "/tmp/zv-fuzz-io-gif-" + std::to_string(getpid()) + ".gif";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(Data, 1, Size, f);
    std::fclose(f);
  }
  TZVBitmap bitmap;
  auto io = TRadudizIO::CreateForBitmap(&bitmap);
  for (Integer frame = 0; frame < kStepped; ++frame) {
    io->GetParams()->GIF_ImageIndex = frame;
    std::string stepped;
    try {
      stepped = Outcome(io->LoadGIFFile(Utf8ToUtf16(path)), *io);
    } catch (const Exception& e) {
      stepped = std::string("raised ") + e.what();
    }
    if (stepped != FromScratch(Data, Size, frame)) {
      std::fprintf(stderr, "frame %d composed in step differs from frame %d composed from frame 0\n", frame, frame);
      __builtin_trap();
    }
    if (io->Aborting()) break;
  }
  return 0;
}
