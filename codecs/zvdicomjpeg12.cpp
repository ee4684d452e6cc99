// 12-bit JPEG frames of DICOM (extended process 2 and 4, as CT and MR store them): Debian's
// libjpeg-turbo is built for 8-bit samples, so these go through GDCM's 12-bit build of the IJG
// library (libgdcmjpeg12, whose symbols carry their own prefix). Its jpeglib.h defines the same
// types as the 8-bit one: this source is compiled on its own, never in a batch with the JPEG codec.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "private/zvdicomread.h"

#ifdef ZV_HAVE_JPEG12
extern "C" {
#include "gdcmjpeg/12/jpeglib.h"
}
#include "zvlazylib.h"
#include "zvsonames.h"

namespace {

// GDCM's 12-bit build of the IJG library is opened by the first 12-bit frame. Its header renames
// the library's functions to these exported names.
#define ZV_JPEG12_FUNCTIONS(X)                                                                    \
  X(gdcmjpeg12_jpeg_CreateDecompress) X(gdcmjpeg12_jpeg_destroy_decompress)                       \
  X(gdcmjpeg12_jpeg_finish_decompress) X(gdcmjpeg12_jpeg_read_header)                            \
  X(gdcmjpeg12_jpeg_read_scanlines) X(gdcmjpeg12_jpeg_resync_to_restart)                          \
  X(gdcmjpeg12_jpeg_start_decompress) X(gdcmjpeg12_jpeg_std_error)

struct TJpeg12Api {
  ZV_JPEG12_FUNCTIONS(ZV_LAZY_SLOT)
};

TZVLazyApi<TJpeg12Api>& Jpeg12Library() {
  static TZVLazyApi<TJpeg12Api> api(ZV_SONAME_GDCMJPEG12, "12-bit JPEG in DICOM",
                                    [](TZVSymbols& S, TJpeg12Api& A) { ZV_JPEG12_FUNCTIONS(ZV_LAZY_BIND) });
  return api;
}
const TJpeg12Api& Jpeg12() { return Jpeg12Library().Require(); }

// The error manager (first, so the library's pointer is ours) and the way back. The frames
// between the setjmp in Decode12 and the library's error exit are the library's own or hold
// nothing with a destructor.
struct TError12 {
  jpeg_error_mgr Pub{};
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX] = {};
};

extern "C" void Exit12(j_common_ptr Info) {
  TError12* e = reinterpret_cast<TError12*>(Info->err);
  (*Info->err->format_message)(Info, e->Message);
  std::longjmp(e->Jump, 1);
}
extern "C" void Quiet12(j_common_ptr) {}

// The frame in memory as the library's source; a frame cut short ends in an inserted EOI, as the
// IJG library's own sources do.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
extern "C" void InitSource12(j_decompress_ptr) {}
extern "C" boolean FillInput12(j_decompress_ptr Info) {
  Info->src->next_input_byte = kEndOfImage;
  Info->src->bytes_in_buffer = 2;
  return TRUE;
}
extern "C" void SkipInput12(j_decompress_ptr Info, long Count) {
  if (Count <= 0) return;
  if (size_t(Count) > Info->src->bytes_in_buffer) {
    FillInput12(Info);
    return;
  }
  Info->src->next_input_byte += Count;
  Info->src->bytes_in_buffer -= size_t(Count);
}
extern "C" void TermSource12(j_decompress_ptr) {}

// Runs the decompression; false with Error's message when the library gave up. Only plain data
// lives in this frame across the setjmp.
bool Decode12(jpeg_decompress_struct& Info, TError12& Error, jpeg_source_mgr& Source, const Byte* Data, size_t Count,
              Integer Width, Integer Height, std::vector<Word>& Out, std::string& Why) {
  if (setjmp(Error.Jump)) {
    Why = Error.Message;
    return false;
  }
  Jpeg12().gdcmjpeg12_jpeg_CreateDecompress(&Info, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  Source.next_input_byte = Data;
  Source.bytes_in_buffer = Count;
  Source.init_source = InitSource12;
  Source.fill_input_buffer = FillInput12;
  Source.skip_input_data = SkipInput12;
  Source.resync_to_restart = Jpeg12().gdcmjpeg12_jpeg_resync_to_restart;
  Source.term_source = TermSource12;
  Info.src = &Source;
  Jpeg12().gdcmjpeg12_jpeg_read_header(&Info, TRUE);
  // One grey component of the size the data set gives (which the caller checked before).
  if (Info.num_components != 1 || Info.image_width != JDIMENSION(Width) || Info.image_height != JDIMENSION(Height)) {
    std::snprintf(Error.Message, sizeof Error.Message, "a frame of %u x %u with %d components, the data set says %d x %d, 1",
                  unsigned(Info.image_width), unsigned(Info.image_height), Info.num_components, int(Width), int(Height));
    Why = Error.Message;
    return false;
  }
  Info.out_color_space = JCS_GRAYSCALE;
  Jpeg12().gdcmjpeg12_jpeg_start_decompress(&Info);
  Out.assign(size_t(Width) * size_t(Height), 0);
  while (Info.output_scanline < Info.output_height) {
    JSAMPLE* row = reinterpret_cast<JSAMPLE*>(&Out[size_t(Info.output_scanline) * size_t(Width)]);
    Jpeg12().gdcmjpeg12_jpeg_read_scanlines(&Info, &row, 1);
  }
  Jpeg12().gdcmjpeg12_jpeg_finish_decompress(&Info);
  return true;
}

}  // namespace

namespace zvdicom {

bool HaveJPEG12() { return true; }

bool DecodeJPEG12(const Byte* Data, size_t Count, Integer Width, Integer Height, std::vector<Word>& Out, std::string& Why) {
  static_assert(sizeof(JSAMPLE) == sizeof(Word), "12-bit samples are read straight into words");
  if (!Jpeg12Library().Get()) {
    Why = Jpeg12Library().Error();
    return false;
  }
  jpeg_decompress_struct info{};
  TError12 error;
  jpeg_source_mgr source{};
  info.err = Jpeg12().gdcmjpeg12_jpeg_std_error(&error.Pub);
  error.Pub.error_exit = Exit12;
  error.Pub.output_message = Quiet12;
  const bool ok = Decode12(info, error, source, Data, Count, Width, Height, Out, Why);
  Jpeg12().gdcmjpeg12_jpeg_destroy_decompress(&info);
  return ok;
}

}  // namespace zvdicom

#else

namespace zvdicom {

bool HaveJPEG12() { return false; }

bool DecodeJPEG12(const Byte*, size_t, Integer, Integer, std::vector<Word>&, std::string& Why) {
  Why = "this build has no 12-bit JPEG library";
  return false;
}

}  // namespace zvdicom

#endif
