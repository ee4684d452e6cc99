// The libpng glue the PNG reader and writer share: the error bridge, the guarded calls, the
// libpng handles, the image header and the text chunks' code page.
#pragma once
#include <png.h>
#include <csetjmp>
#include <string>
#include <utility>
#include "SysTypes.h"
#include "zvpixels.h"

class TStream;

// libpng reports errors by long-jumping out of its own frames. Every call into libpng runs inside
// PngGuarded, whose setjmp frame holds nothing with a destructor; callbacks turn C++ failures into
// libpng errors before they could cross C frames. Failures become EZVException only out here.

namespace zvpng {
constexpr const char* kPNGCodecName = "PNG";

struct TPngState {
  TStream* Stream = nullptr;
  TZVAbortFlag* Abort = nullptr;  // the writer's short-write flag
  bool Tolerated = false;  // the last error was "Extra compressed data"
  Int64 Refused = 0;       // a block the allocator refused, in bytes
  char Message[200] = {};
};

void SetMessage(TPngState* S, const char* Text);
[[noreturn]] void PngError(png_structp Png, png_const_charp Message);
void PngWarning(png_structp, png_const_charp);

// Runs Fn (which only calls libpng) and tells whether libpng raised an error.
template <typename F>
bool PngGuarded(png_structp Png, F&& Fn) {
  if (setjmp(png_jmpbuf(Png))) return false;
  Fn();
  return true;
}

// Raises the libpng failure of Step through the codec frame.
[[noreturn]] void FailLibpng(TZVProgressRecord& Progress, const TPngState& State, const char* Step);

// Runs Fn through PngGuarded and raises when libpng failed (a tolerated error passes when
// Tolerate is set).
template <typename F>
void PngStep(png_structp Png, const TPngState& State, TZVProgressRecord& Progress, const char* Step, F&& Fn,
             bool Tolerate = false) {
  if (!PngGuarded(Png, std::forward<F>(Fn)) && !(Tolerate && State.Tolerated)) FailLibpng(Progress, State, Step);
}

struct TReadHandles {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  ~TReadHandles() {
    if (Png) png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr);
  }
};

struct TWriteHandles {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  ~TWriteHandles() {
    if (Png) png_destroy_write_struct(&Png, Info ? &Info : nullptr);
  }
};

// The image header (IHDR): one parse and one write routine through libpng.
struct TPNGHeader {
  png_uint_32 Width = 0, Height = 0;
  int Depth = 0, ColorType = PNG_COLOR_TYPE_RGB, Interlace = PNG_INTERLACE_NONE;

  void Parse(png_structp Png, png_infop Info) {
    png_get_IHDR(Png, Info, &Width, &Height, &Depth, &ColorType, &Interlace, nullptr, nullptr);
  }
  void Write(png_structp Png, png_infop Info) const {
    png_set_IHDR(Png, Info, Width, Height, Depth, ColorType, Interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
  }
  bool IsGrey() const { return ColorType == PNG_COLOR_TYPE_GRAY; }
  bool IsPalette() const { return ColorType == PNG_COLOR_TYPE_PALETTE; }
  Integer Samples() const {
    switch (ColorType) {
      case PNG_COLOR_TYPE_RGB: return 3;
      case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
      case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
      default: return 1;
    }
  }
};

// Text chunks: keywords and tEXt/zTXt texts are Latin-1, iTXt texts UTF-8; the parameters hold UTF-8.
constexpr Integer kLatin1CodePage = 28591;

// The Latin-1 form of a UTF-8 text; false when some character lies beyond Latin-1.
bool Utf8ToLatin1(const std::string& Utf8, std::string& Latin1);
}  // namespace zvpng
