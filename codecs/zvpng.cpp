// The PNG content test, the registry entry and the libpng glue shared by the reader and writer.
#include "zvpng.h"
#include <png.h>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "StrUtils.h"
#include "hyzvdefs.h"
#include "radudizproc_reduce.h"
#include "zvcodecframe.h"
#include "zvioparams.h"
#include "zvmask.h"
#include "zvquant.h"
#include "zvsettings.h"
#include "zvsonames.h"
#include "zvxBitmaps.h"
#include "zvpngglue.h"

namespace zvpng {
namespace {
TZVLazyApi<TPngApi>& LibpngLibrary() {
  static TZVLazyApi<TPngApi> api(ZV_SONAME_PNG16, kPNGCodecName, [](TZVSymbols& S, TPngApi& A) {
    ZV_PNG_FUNCTIONS(ZV_LAZY_BIND)
  });
  return api;
}
}  // namespace

const TPngApi& Libpng() { return LibpngLibrary().Require(); }

bool LibpngReady(std::string& Why) {
  if (LibpngLibrary().Get()) return true;
  Why = std::string(kPNGCodecName) + " is not available: " + LibpngLibrary().Error();
  return false;
}

void SetMessage(TPngState* S, const char* Text) { std::snprintf(S->Message, sizeof S->Message, "%s", Text); }

[[noreturn]] void PngError(png_structp Png, png_const_charp Message) {
  auto* s = static_cast<TPngState*>(Libpng().png_get_error_ptr(Png));
  SetMessage(s, Message ? Message : "libpng error");
  s->Tolerated = Message != nullptr && std::strcmp(Message, "Extra compressed data") == 0;
  Libpng().png_longjmp(Png, 1);
  std::abort();  // png_longjmp does not return; the pointer to it does not say so
}

void PngWarning(png_structp, png_const_charp) {}

// Raises the libpng failure of Step through the codec frame.
[[noreturn]] void FailLibpng(TZVProgressRecord& Progress, const TPngState& State, const char* Step) {
  if (State.Refused > 0)
    ZVCodecFail(Progress, kPNGCodecName, Step,
                "a block of " + std::to_string(State.Refused) + " bytes is more than the file can still deliver");
  ZVCodecFail(Progress, kPNGCodecName, Step, State.Message[0] ? State.Message : "libpng error");
}

// The Latin-1 form of a UTF-8 text; false when some character lies beyond Latin-1.
bool Utf8ToLatin1(const std::string& Utf8, std::string& Latin1) {
  Latin1.clear();
  for (char16_t c : Utf8ToUtf16(Utf8)) {
    if (c > 0xFF) return false;
    Latin1.push_back(static_cast<char>(c));
  }
  return true;
}
}  // namespace zvpng

using namespace zvpng;

bool IsPNGStream(TStream* Stream) {
  const Int64 pos = Stream->Position();
  Byte sig[8] = {};
  const Int64 got = Stream->Read(sig, 8);
  Stream->SetPosition(pos);
  return got >= 4 && sig[0] == 0x89 && sig[1] == 0x50 && sig[2] == 0x4E && sig[3] == 0x47;
}

namespace {
void RegistryReadPNG(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                     TZVProgressRecord& Progress) {
  ReadPNGStream(Stream, Bitmap, Params, ParamsOnly, Progress);
}

// Through the registry (an SVG's embedded image, a layer record's) a pixel format the writer does
// not hold goes to it as the component's PNG save sends it: a 24-bit copy with the alpha plane.
void RegistryWritePNG(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  std::unique_ptr<TZVBitmap> copy;
  WritePNGStream(Stream, ZVWriterImage(Bitmap, PNGWriterTakes(Bitmap.GetPixelFormat()), copy), Params, Progress);
}
}  // namespace

const TZVCodecEntry kPNGCodec = {.FileType = zvfPNG,
                                 .ReadProc = RegistryReadPNG,
                                 .WriteProc = RegistryWritePNG,
                                 .TestProc = [](TStream* Stream, TZVFileFormat) { return IsPNGStream(Stream); }};
