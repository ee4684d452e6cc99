// The libpng glue the PNG reader and writer share: the error bridge, the guarded calls, the
// libpng handles, the image header and the text chunks' code page.
#pragma once
#include <png.h>
#include <csetjmp>
#include <string>
#include <utility>
#include "SysTypes.h"
#include "zvlazylib.h"
#include "zvpixels.h"

class TStream;

// libpng reports errors by long-jumping out of its own frames. Every call into libpng runs inside
// PngGuarded, whose setjmp frame holds nothing with a destructor; callbacks turn C++ failures into
// libpng errors before they could cross C frames. Failures become EZVException only out here.

namespace zvpng {
constexpr const char* kPNGCodecName = "PNG";

// libpng is opened by the first PNG image, not at program start: a program that reads only
// other formats maps neither it nor zlib through it.
#define ZV_PNG_FUNCTIONS(X) \
  X(png_create_info_struct) X(png_create_read_struct_2) X(png_create_write_struct) \
  X(png_destroy_read_struct) X(png_destroy_write_struct) X(png_get_IHDR) X(png_get_PLTE) \
  X(png_get_bKGD) X(png_get_channels) X(png_get_error_ptr) X(png_get_io_ptr) X(png_get_mem_ptr) \
  X(png_get_pHYs) X(png_get_tRNS) X(png_get_text) X(png_longjmp) X(png_read_end) X(png_read_info) \
  X(png_read_row) X(png_read_update_info) X(png_set_IHDR) X(png_set_PLTE) X(png_set_bKGD) \
  X(png_set_bgr) X(png_set_compression_level) X(png_set_crc_action) \
  X(png_set_expand_gray_1_2_4_to_8) X(png_set_filter) X(png_set_gray_to_rgb) \
  X(png_set_interlace_handling) X(png_set_longjmp_fn) X(png_set_option) X(png_set_pHYs) \
  X(png_set_packing) X(png_set_read_fn) X(png_set_strip_16) X(png_set_swap) X(png_set_tRNS) \
  X(png_set_tRNS_to_alpha) X(png_set_text) X(png_set_write_fn) X(png_write_end) X(png_write_info) \
  X(png_write_row)

struct TPngApi {
  ZV_PNG_FUNCTIONS(ZV_LAZY_SLOT)
};
// The functions; raises ELibraryNotAvailable when the library is missing. The reader and writer
// ask LibpngReady first, so every later call (inside libpng's frames too) finds them bound.
const TPngApi& Libpng();
// Opens the library; false with the "not available" reason in Why when it is missing.
bool LibpngReady(std::string& Why);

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
  if (setjmp(*Libpng().png_set_longjmp_fn(Png, std::longjmp, sizeof(std::jmp_buf)))) return false;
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
    if (Png) Libpng().png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr);
  }
};

struct TWriteHandles {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  ~TWriteHandles() {
    if (Png) Libpng().png_destroy_write_struct(&Png, Info ? &Info : nullptr);
  }
};

// The image header (IHDR): one parse and one write routine through libpng.
struct TPNGHeader {
  png_uint_32 Width = 0, Height = 0;
  int Depth = 0, ColorType = PNG_COLOR_TYPE_RGB, Interlace = PNG_INTERLACE_NONE;

  void Parse(png_structp Png, png_infop Info) {
    Libpng().png_get_IHDR(Png, Info, &Width, &Height, &Depth, &ColorType, &Interlace, nullptr, nullptr);
  }
  void Write(png_structp Png, png_infop Info) const {
    Libpng().png_set_IHDR(Png, Info, Width, Height, Depth, ColorType, Interlace, PNG_COMPRESSION_TYPE_DEFAULT,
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
