// The frame between libjpeg and the library: error manager, stream source and destination, and
// the two routines that read raw JPEG bytes (start search, stream length).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "Classes.h"
#include "zvbinary.h"
#include "zvbufstream.h"
#include "zvcodecframe.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvjpegglue.h"
#include <jerror.h>

namespace zvjpeg {
namespace {
// libjpeg's message texts, codes 0 to 123 in the 6b order, each printed value shown as "?"; the
// two banner texts (73, 74) are empty.
constexpr const char* kMessages[] = {
#include "zvjpegmessages.inc"
};
// kMessages is indexed directly by libjpeg's code, so a lost or extra entry would shift the texts
// after it; the count is checked when compiling.
static_assert(sizeof kMessages / sizeof kMessages[0] == 124, "libjpeg 6b has message codes 0 to 123");
constexpr Integer kTooFewScanlines = 67;
static_assert(JERR_TOO_LITTLE_DATA == kTooFewScanlines, "libjpeg's message codes follow the 6b order");

// Control leaves through longjmp to err->Jump, so the guarded call that set Jump must still be
// running, and no C++ object between the two may need its destructor. FailedCode is stored first
// because RaiseJpegError and the readers look up the message from it after the jump.
void ErrorExit(j_common_ptr Info) {
  auto* err = reinterpret_cast<JPEGErrorManager*>(Info->err);
  if (err->AbortFlag) *err->AbortFlag = true;
  err->FailedCode = err->Pub.msg_code;
  // Too few scanlines: return, so that libjpeg completes the finish step of a partial image.
  if (err->Pub.msg_code == kTooFewScanlines) return;
  std::longjmp(err->Jump, 1);
}

// libjpeg passes -1 for a warning and 0 or more for trace output. Traces are dropped before they
// touch WarningCode, though libjpeg has already put their code in msg_code.
void EmitMessage(j_common_ptr Info, int Level) {
  if (Level != -1) return;
  ++Info->err->num_warnings;
  reinterpret_cast<JPEGErrorManager*>(Info->err)->WarningCode = Info->err->msg_code;
}

void OutputMessage(j_common_ptr) {}

// Leaves an empty string; the texts come from JPEGMessageText by code instead.
void FormatMessage(j_common_ptr, char* Buffer) { Buffer[0] = 0; }

// Clears only libjpeg's own fields. FailedCode and WarningCode keep their last values, so they
// mean something only after a failure or when num_warnings is above 0.
void ResetErrorManager(j_common_ptr Info) {
  Info->err->num_warnings = 0;
  Info->err->msg_code = 0;
}

// ---- source ----
struct JPEGStreamSource {
  // Pub must stay the first member: the callbacks get a pointer to it and cast that back to the
  // whole struct. The same holds for the destination.
  jpeg_source_mgr Pub{};
  TStream* Stream = nullptr;
  bool StartOfFile = true;
  TZVAbortFlag* AbortFlag = nullptr;
  std::vector<JOCTET> Buffer = std::vector<JOCTET>(kStreamBufferSize);
};

// libjpeg calls this at the start of each datastream, so a source reused for a second stream
// detects an empty one again.
void InitSource(j_decompress_ptr Info) { reinterpret_cast<JPEGStreamSource*>(Info->src)->StartOfFile = true; }

// Exceptions end here because they must not pass through libjpeg's C frames. The result is TRUE
// even at the end of the stream, so libjpeg never suspends and sees an end-of-image marker
// instead.
boolean FillInputBuffer(j_decompress_ptr Info) {
  auto* src = reinterpret_cast<JPEGStreamSource*>(Info->src);
  Int64 got = 0;
  try {
    got = src->Stream->Read(src->Buffer.data(), kStreamBufferSize);
  } catch (...) {
    got = 0;  // a failing stream ends the data like its end does; its reason is kept
    ZVKeepStreamFailure("reading");
  }
  if (got <= 0) {
    // Only a stream that gives nothing on its first read sets the flag here; data cut off later
    // just end early, and the missing rows are noticed by the reader.
    if (src->StartOfFile && src->AbortFlag) *src->AbortFlag = true;
    // An end-of-image marker completes what was cut off.
    src->Buffer[0] = 0xFF;
    src->Buffer[1] = JPEG_EOI;
    got = 2;
  }
  src->Pub.next_input_byte = src->Buffer.data();
  src->Pub.bytes_in_buffer = static_cast<size_t>(got);
  src->StartOfFile = false;
  return TRUE;
}

// Skips across refills. Past the end each refill gives the 2 marker bytes, so the loop still ends:
// 10 to skip with 4 left goes to 6, 4 and 2, and the last 2 are taken from the buffer.
void SkipInputData(j_decompress_ptr Info, long Count) {
  if (Count < 1) return;
  jpeg_source_mgr* src = Info->src;
  while (Count > static_cast<long>(src->bytes_in_buffer)) {
    Count -= static_cast<long>(src->bytes_in_buffer);
    FillInputBuffer(Info);
  }
  src->next_input_byte += Count;
  src->bytes_in_buffer -= static_cast<size_t>(Count);
}

void TermSource(j_decompress_ptr) {}

// ---- destination ----
struct JPEGStreamDestination {
  jpeg_destination_mgr Pub{};
  TStream* Stream = nullptr;
  TZVAbortFlag* AbortFlag = nullptr;
  std::vector<JOCTET> Buffer;
};

// Writes Count bytes; a short or failing write sets the abort flag and keeps why for the caller
// (ZVLastReason).
void WriteOut(JPEGStreamDestination* Dest, size_t Count) {
  bool ok = false;
  try {
    ok = Dest->Stream->Write(Dest->Buffer.data(), static_cast<Int64>(Count)) == static_cast<Int64>(Count);
    if (!ok) ZVKeepShortWrite(*Dest->Stream);
  } catch (...) {
    ok = false;
    ZVKeepStreamFailure("writing");
  }
  if (!ok && Dest->AbortFlag) *Dest->AbortFlag = true;
}

// Runs when compression starts, so the buffer and its pointers are fresh for each image even if
// the destination object is reused.
void InitDestination(j_compress_ptr Info) {
  auto* dest = reinterpret_cast<JPEGStreamDestination*>(Info->dest);
  dest->Buffer.assign(kStreamBufferSize, 0);
  dest->Pub.next_output_byte = dest->Buffer.data();
  dest->Pub.free_in_buffer = kStreamBufferSize;
}

boolean EmptyOutputBuffer(j_compress_ptr Info) {
  auto* dest = reinterpret_cast<JPEGStreamDestination*>(Info->dest);
  // By libjpeg's convention the whole buffer is full at this call, whatever free_in_buffer says,
  // so the full size is written.
  WriteOut(dest, kStreamBufferSize);
  dest->Pub.next_output_byte = dest->Buffer.data();
  dest->Pub.free_in_buffer = kStreamBufferSize;
  return TRUE;
}

void TermDestination(j_compress_ptr Info) {
  auto* dest = reinterpret_cast<JPEGStreamDestination*>(Info->dest);
  // The last piece is what libjpeg has filled since the buffer was last emptied; nothing is
  // written when that is 0.
  const size_t used = kStreamBufferSize - dest->Pub.free_in_buffer;
  if (used > 0) WriteOut(dest, used);
}
}  // namespace

// jpeg_std_error fills the whole table, so our operations must be set after it. AbortFlag may be
// null. The caller keeps the result alive as long as a libjpeg object points to its Pub.
std::unique_ptr<JPEGErrorManager> CreateJPEGErrorManager(TZVAbortFlag* AbortFlag) {
  auto m = std::make_unique<JPEGErrorManager>();
  jpeg_std_error(&m->Pub);  // libjpeg's fields, then our five operations over them
  m->Pub.error_exit = ErrorExit;
  m->Pub.emit_message = EmitMessage;
  m->Pub.output_message = OutputMessage;
  m->Pub.format_message = FormatMessage;
  m->Pub.reset_error_mgr = ResetErrorManager;
  m->AbortFlag = AbortFlag;
  return m;
}

void RaiseJpegError(const JPEGErrorManager& Err) { throw EZVJpegException(JPEGMessageText(Err.FailedCode)); }

// The first call creates the source, later ones only redirect it: ReadNormal installs the shared
// tables' stream and then the image's on one decompressor. A src that is already set must be a
// JPEGStreamSource, as the cast does not check. Stream is borrowed, not owned.
void InstallJPEGStreamSource(j_decompress_ptr Decompressor, TStream* Stream, TZVAbortFlag* AbortFlag) {
  auto* src = reinterpret_cast<JPEGStreamSource*>(Decompressor->src);
  if (src == nullptr) {
    src = new JPEGStreamSource;  // owned by the object until FreeJPEGStreamSource
    src->Pub.init_source = InitSource;
    src->Pub.fill_input_buffer = FillInputBuffer;
    src->Pub.skip_input_data = SkipInputData;
    src->Pub.resync_to_restart = jpeg_resync_to_restart;
    src->Pub.term_source = TermSource;
    Decompressor->src = &src->Pub;
  }
  src->Stream = Stream;
  src->AbortFlag = AbortFlag;
  src->Pub.bytes_in_buffer = 0;  // the next read fills from the new stream
  src->Pub.next_input_byte = nullptr;
}

// libjpeg's destroy call does not free src, because it was made with new. Deleting null is
// harmless, so this also works when no source was installed.
void FreeJPEGStreamSource(j_decompress_ptr Decompressor) {
  delete reinterpret_cast<JPEGStreamSource*>(Decompressor->src);
  Decompressor->src = nullptr;
}

// Sets no buffer pointers, unlike the source: InitDestination does that when compression starts.
void InstallJPEGStreamDestination(j_compress_ptr Compressor, TStream* Stream, TZVAbortFlag* AbortFlag) {
  auto* dest = reinterpret_cast<JPEGStreamDestination*>(Compressor->dest);
  if (dest == nullptr) {
    dest = new JPEGStreamDestination;  // owned by the object until FreeJPEGStreamDestination
    dest->Pub.init_destination = InitDestination;
    dest->Pub.empty_output_buffer = EmptyOutputBuffer;
    dest->Pub.term_destination = TermDestination;
    Compressor->dest = &dest->Pub;
  }
  dest->Stream = Stream;
  dest->AbortFlag = AbortFlag;
}

void FreeJPEGStreamDestination(j_compress_ptr Compressor) {
  delete reinterpret_cast<JPEGStreamDestination*>(Compressor->dest);
  Compressor->dest = nullptr;
}

TDecompressor::TDecompressor(TZVAbortFlag* AbortFlag) : Err(CreateJPEGErrorManager(AbortFlag)) {
  // Must come before the create call, which keeps err while clearing the rest of Info and reports
  // its own errors through it.
  Info.err = &Err->Pub;
  Created = JpegGuarded(*Err, [this] { jpeg_create_decompress(&Info); });
}

TDecompressor::~TDecompressor() {
  // After a failed creation there is nothing to destroy, and no source is installed on such an
  // object.
  if (!Created) return;
  jpeg_destroy_decompress(&Info);
  FreeJPEGStreamSource(&Info);
}

TCompressor::TCompressor(TZVAbortFlag* AbortFlag) : Err(CreateJPEGErrorManager(AbortFlag)) {
  Info.err = &Err->Pub;
  Created = JpegGuarded(*Err, [this] { jpeg_create_compress(&Info); });
}

TCompressor::~TCompressor() {
  if (!Created) return;
  jpeg_destroy_compress(&Info);
  FreeJPEGStreamDestination(&Info);
}
}  // namespace zvjpeg

using namespace zvjpeg;

// Accepts 0 to 123; a code outside that, such as -1 or 124, gives "Corrupted" instead of reading
// past the table.
std::string JPEGMessageText(Integer Code) {
  if (Code < 0 || Code >= static_cast<Integer>(sizeof kMessages / sizeof kMessages[0])) return "Corrupted";
  return kMessages[Code];
}

// Returns an absolute stream position, or -1, and leaves the stream where it was. With the
// position at 100 and 20 foreign bytes before FF D8 FF, the result is 120.
Int64 FindJPEGStart(TStream* Stream) {
  const Int64 start = Stream->Position();
  constexpr Integer kPositions = 150;
  // Two bytes more than the positions tried, so that the last one, 149, can still be compared with
  // all three signature bytes.
  Byte head[kPositions + 2] = {};
  const Int64 got = Stream->Read(head, sizeof head);
  Stream->SetPosition(start);
  for (Int64 i = 0; i + 3 <= got && i < kPositions; ++i)
    if (head[i] == 0xFF && head[i + 1] == 0xD8 && head[i + 2] == 0xFF) return start + i;
  return -1;
}

// Counts the bytes from the current position through the end-of-image marker, or to where reading
// stops if there is none. Returns -1 for a segment length below 2 and caps the result at
// INT32_MAX. The stream position is restored.
Integer JPEGStreamLength(TStream* Stream) {
  const Int64 start = Stream->Position();
  Int64 end = start;
  bool bad = false;
  {
    TZVBufferedReadStream in(Stream, false, kStreamBufferSize);
    in.SetPosition(start);
    auto next = [&in](Byte& B) { return in.Read(&B, 1) == 1; };
    Byte b = 0, m = 0;
    while (next(b)) {
      if (b != 0xFF) continue;
      if (!next(m)) break;
      if (m == 0xD9) break;
      // These markers carry a length, and their content is jumped over so that an FF D9 inside it,
      // such as an embedded thumbnail's, does not end the count. Other codes, like the stuffed FF
      // 00 or the restart markers in the scan data, have no length and the search just continues.
      if ((m >= 0xC0 && m <= 0xCF) || (m >= 0xDA && m <= 0xFE)) {
        Byte len[2] = {};
        if (in.Read(len, 2) != 2) break;
        const Integer l = ZVLoadBE16(len);
        if (l < 2) {
          bad = true;
          break;
        }
        // The length includes its own two bytes: 16 skips 14 more. The skip is limited to what the
        // stream still holds.
        in.Seek(std::min<Int64>(l - 2, std::max<Int64>(0, in.Size() - in.Position())), soCurrent);
      }
    }
    end = in.Position();
  }
  Stream->SetPosition(start);
  if (bad) return -1;
  return static_cast<Integer>(std::min<Int64>(end - start, INT32_MAX));
}

// Looks only at the current position and restores it. Three bytes are enough for the marker form;
// the other form needs all five, as the comparison includes the zero after "JFIF".
bool IsJPEGStream(TStream* Stream) {
  const Int64 start = Stream->Position();
  Byte head[5] = {};
  const Int64 got = Stream->Read(head, sizeof head);
  Stream->SetPosition(start);
  if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return true;
  return got == 5 && std::memcmp(head, "JFIF", 5) == 0;
}

namespace {
void RegistryReadJPEG(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                      TZVProgressRecord& Progress) {
  // Params is dereferenced here and must not be null. No separate tables stream is passed, so the
  // tables have to be in the image's own stream.
  ReadJPEGStream(Stream, nullptr, Bitmap, Params, Progress,
                 {.ParamsOnly = ParamsOnly, .NativePixelFormat = Params->NativePixelFormat});
}

bool RegistryTestJPEG(TStream* Stream, TZVFileFormat) { return IsJPEGStream(Stream); }
}  // namespace

// TestProc accepts data only right at the stream position, while FindStart also finds a JPEG that
// begins up to 149 bytes later.
const TZVCodecEntry kJPEGCodec = {.FileType = zvfJPEG,
                                  .ReadProc = RegistryReadJPEG,
                                  .WriteProc = WriteJPEGStream,
                                  .TestProc = RegistryTestJPEG,
                                  .FindStart = FindJPEGStart};
