/*
 * Connects the program's streams to OpenJPEG's callbacks, recognises the two kinds of JPEG 2000
 * data and builds the chroma tables. Opening a stream records its current position as the
 * library's offset 0, so an image embedded in a larger stream works like one of its own. The
 * callbacks turn exceptions into the library's failure values and keep the reason aside;
 * FailureText later joins that reason with the error text caught by the handler from
 * AttachMessages.
 */
#include <cmath>
#include <mutex>
#include <new>
#include <utility>
#include "Classes.h"
#include "SysUtils.h"
#include "private/zvjp2glue.h"
#include "zvbinary.h"
#include "zvcodecframe.h"
#include "zverrortext.h"
#include "zvjp2.h"
#include "zvsonames.h"

namespace {

constexpr OPJ_SIZE_T kChunk = 8192;

// Reads Count bytes at the stream position and puts the position back; false when fewer are there.
bool Peek(TStream* Stream, Byte* Out, Int64 Count) {
  if (Stream == nullptr) return false;
  const Int64 at = Stream->Position();
  Int64 got = 0;
  try {
    got = Stream->Read(Out, Count);
  } catch (...) {
    got = 0;
    ZVKeepStreamFailure("reading");
  }
  // Runs after a failed read too, so a caller can try one signature after another from the same
  // place.
  Stream->SetPosition(at);
  return got == Count;
}

// The stream a codec object reads or writes, and where OpenJPEG's offset 0 lies in it.
struct TStreamUser {
  TStream* Stream;
  Int64 Origin;
};

OPJ_SIZE_T ReadProc(void* Buffer, OPJ_SIZE_T Count, void* User) {
  auto* u = static_cast<TStreamUser*>(User);
  try {
    const Int64 n = u->Stream->Read(Buffer, Int64(Count));
    // OpenJPEG takes -1, not 0, as the end of the data, so an empty read has to be converted. A
    // short read is passed on as its real count.
    return n > 0 ? OPJ_SIZE_T(n) : OPJ_SIZE_T(-1);
  } catch (...) {
    // No exception may leave a callback, because it would unwind through the library's C frames.
    ZVKeepStreamFailure("reading");
    return OPJ_SIZE_T(-1);
  }
}

OPJ_SIZE_T WriteProc(void* Buffer, OPJ_SIZE_T Count, void* User) {
  auto* u = static_cast<TStreamUser*>(User);
  try {
    const Int64 n = u->Stream->Write(Buffer, Int64(Count));
    // A partial write counts as failure.
    if (n == Int64(Count)) return Count;
    // The system's reason for a refused write (a full disk) goes with the failure.
    if (const std::string why = u->Stream->FailureReason(); !why.empty())
      ZVKeepReason("writing the stream failed (" + why + ")");
    return OPJ_SIZE_T(-1);
  } catch (...) {
    ZVKeepStreamFailure("writing");
    return OPJ_SIZE_T(-1);
  }
}

OPJ_OFF_T SkipProc(OPJ_OFF_T Count, void* User) {
  auto* u = static_cast<TStreamUser*>(User);
  try {
    const Int64 from = u->Stream->Position();
    return u->Stream->Seek(Count, soCurrent) == from + Count ? Count : -1;
  } catch (...) {
    ZVKeepStreamFailure("skipping in");
    return -1;
  }
}

OPJ_BOOL SeekProc(OPJ_OFF_T Offset, void* User) {
  auto* u = static_cast<TStreamUser*>(User);
  try {
    // Offsets count from Origin: with Origin 100, a seek to 12 must land on stream position 112.
    return u->Stream->Seek(u->Origin + Offset, soBeginning) == u->Origin + Offset ? OPJ_TRUE : OPJ_FALSE;
  } catch (...) {
    ZVKeepStreamFailure("seeking in");
    return OPJ_FALSE;
  }
}

void FreeUser(void* User) { delete static_cast<TStreamUser*>(User); }

zvjp2::TStreamPtr MakeStream(TStream* Stream, bool Input) {
  zvjp2::TStreamPtr s(zvjp2::Opj().opj_stream_create(kChunk, Input ? OPJ_TRUE : OPJ_FALSE));
  if (!s) return s;
  // The unique_ptr owns the record until the hand-over below, so an exception from Size() does not
  // leak it.
  auto user = std::make_unique<TStreamUser>(TStreamUser{Stream, Stream->Position()});
  if (Input) {
    zvjp2::Opj().opj_stream_set_read_function(s.get(), ReadProc);
    // The length is what remains after Origin. Clamping at 0 keeps a position past the end from
    // becoming a huge unsigned number.
    zvjp2::Opj().opj_stream_set_user_data_length(s.get(), OPJ_UINT64(std::max<Int64>(0, Stream->Size() - user->Origin)));
  } else {
    zvjp2::Opj().opj_stream_set_write_function(s.get(), WriteProc);
  }
  zvjp2::Opj().opj_stream_set_skip_function(s.get(), SkipProc);
  zvjp2::Opj().opj_stream_set_seek_function(s.get(), SeekProc);
  // From here the OpenJPEG stream owns the record and frees it through FreeUser when destroyed;
  // the TStream itself stays with the caller and must outlive it.
  zvjp2::Opj().opj_stream_set_user_data(s.get(), user.release(), FreeUser);
  return s;
}

void KeepError(const char* Text, void* User) {
  std::string t = Text ? Text : "";
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  // Each error replaces the one before, so the last message is what remains.
  static_cast<zvjp2::TMessages*>(User)->Error = t;
}
// Warnings and information are not shown: the library prints nothing.
void Ignore(const char*, void*) {}

// Chroma is centred on 128, which gives 0. With the red factor 1.402, C = 255 gives 178 and C = 0
// gives -179.
Integer Chroma(float Factor, Integer C) { return Integer(Round(double(Factor * float(C - 128)))); }

}  // namespace

namespace zvjp2 {

namespace {
TZVLazyApi<TOpjApi>& OpjLibrary() {
  static TZVLazyApi<TOpjApi> api(ZV_SONAME_OPENJP2, "JPEG 2000",
                                 [](TZVSymbols& S, TOpjApi& A) { ZV_OPJ_FUNCTIONS(ZV_LAZY_BIND) });
  return api;
}
}  // namespace

const TOpjApi& Opj() { return OpjLibrary().Require(); }

bool OpjReady(std::string& Why) {
  if (OpjLibrary().Get()) return true;
  Why = "JPEG 2000 is not available: " + OpjLibrary().Error();
  return false;
}

// The codec keeps the address of Messages, so that object must live as long as the codec can
// report errors.
void AttachMessages(opj_codec_t* Codec, TMessages& Messages) {
  Opj().opj_set_error_handler(Codec, KeepError, &Messages);
  Opj().opj_set_warning_handler(Codec, Ignore, nullptr);
  Opj().opj_set_info_handler(Codec, Ignore, nullptr);
}

TStreamPtr OpenReadStream(TStream* Stream) { return MakeStream(Stream, true); }
TStreamPtr OpenWriteStream(TStream* Stream) { return MakeStream(Stream, false); }

// Otherwise is used only when neither source has a text; when both have one, they are joined as
// "library error; stream reason".
std::string FailureText(const TMessages& Messages, const char* Otherwise) {
  const std::string stream = ZVTakeReason();
  std::string text = Messages.Error.empty() && stream.empty() ? std::string(Otherwise) : Messages.Error;
  if (!stream.empty()) text += (text.empty() ? "" : "; ") + stream;
  return text;
}

}  // namespace zvjp2

bool IsJP2Stream(TStream* Stream) {
  Byte b[12];
  // Peek must come first: the bytes of b are set only when it succeeds.
  return Peek(Stream, b, 12) && ZVLoadBE32(b) == 12 && ZVLoadBE32(b + 4) == 0x6A502020 &&
         ZVLoadBE32(b + 8) == 0x0D0A870A;
}

bool IsJ2KStream(TStream* Stream) {
  Byte b[4];
  return Peek(Stream, b, 4) && b[0] == 0xFF && b[1] == 0x4F && b[2] == 0xFF && b[3] == 0x51;
}

const TZVJP2YCbCrTables& InitJPEG2000Codec() {
  static TZVJP2YCbCrTables tables;
  static std::once_flag once;
  // Threads arriving during the first call wait here until the tables are filled.
  std::call_once(once, [] {
    // The factors in single precision, from the luma weights.
    const float kr = 0.299f, kg = 0.587f, kb = 0.114f;
    const float crToRed = 2 - 2 * kr, cbToBlue = 2 - 2 * kb;
    const float crToGreen = kr * (2 - 2 * kr) / kg, cbToGreen = kb * (2 - 2 * kb) / kg;
    for (Integer c = 0; c < 256; ++c) {
      tables.CrToRed[size_t(c)] = Chroma(crToRed, c);
      tables.CbToBlue[size_t(c)] = Chroma(cbToBlue, c);
      // The green terms are stored negated, so a converter adds them like the others: Cr = 255
      // gives -91.
      tables.CrToGreen[size_t(c)] = -Chroma(crToGreen, c);
      tables.CbToGreen[size_t(c)] = -Chroma(cbToGreen, c);
    }
  });
  return tables;
}

void FinalizeJPEG2000Codec() {}
