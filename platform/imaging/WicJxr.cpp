// JPEG XR (HD Photo) through libjxr: the decoder and the encoder with "ImageQuality",
// "Lossless", the tile slices and the bitstream order.
//
// libjxr trusts its input: a damaged container trips its assertions (abort) and a damaged code
// stream makes it follow wild pointers. Every decode therefore runs in a child process that
// sends the pixels back through a pipe; a child that dies, answers wrongly or takes too long is
// a bad image, and the caller's process is never touched. Encoding reads only our own pixels and
// runs in process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>
#include "SysUtils.h"
#include "WicCodecs.h"
#include "zvbinary.h"

// libjxr's headers are C with Windows-style names and min/max macros.
#include <JXRGlue.h>
#undef min
#undef max

#include "zvlazylib.h"
#include "zvsonames.h"

namespace {

// libjxrglue (with libjpegxr behind it) is opened on first use: its functions and the pixel
// format identifiers it exports.
#define ZV_JXR_FUNCTIONS(X)                                                                         \
  X(PKCodecFactory_CreateFormatConverter) X(PKImageDecode_Create_WMP) X(PKImageEncode_Create_WMP)   \
  X(PixelFormatLookup) X(GUID_PKPixelFormat24bppBGR) X(GUID_PKPixelFormat24bppRGB)                  \
  X(GUID_PKPixelFormat32bppBGRA) X(GUID_PKPixelFormat32bppRGBA) X(GUID_PKPixelFormat8bppGray)       \
  X(GUID_PKPixelFormat16bppGray) X(GUID_PKPixelFormat48bppRGB) X(GUID_PKPixelFormat64bppRGBA)       \
  X(GUID_PKPixelFormat32bppCMYK)

struct TJxrApi {
  ZV_JXR_FUNCTIONS(ZV_LAZY_SLOT)
};

const TJxrApi& Jxr() {
  static TZVLazyApi<TJxrApi> api(ZV_SONAME_JXRGLUE, "JPEG XR",
                                 [](TZVSymbols& S, TJxrApi& A) { ZV_JXR_FUNCTIONS(ZV_LAZY_BIND) });
  return api.Require();
}

// ---------------------------------------------------------------------------------------------
// A WMPStream over a byte vector: reads past the end give zeros (the codec reads ahead in
// packets), writes grow the vector.

struct TJxrMemoryStream {
  WMPStream Base;  // first: the codec sees a WMPStream*
  std::vector<Byte>* Data;
  size_t Pos;
};

TJxrMemoryStream* JxrSelf(WMPStream* S) { return reinterpret_cast<TJxrMemoryStream*>(S); }

ERR JxrMemClose(WMPStream** S) {
  if (S) *S = nullptr;
  return WMP_errSuccess;
}
Bool JxrMemEOS(WMPStream* S) { return JxrSelf(S)->Pos >= JxrSelf(S)->Data->size(); }
ERR JxrMemRead(WMPStream* S, void* To, size_t Count) {
  TJxrMemoryStream* m = JxrSelf(S);
  const size_t size = m->Data->size();
  const size_t n = m->Pos >= size ? 0 : std::min(Count, size - m->Pos);
  if (n) std::memcpy(To, m->Data->data() + m->Pos, n);
  if (Count > n) std::memset(static_cast<Byte*>(To) + n, 0, Count - n);
  m->Pos += n;
  return WMP_errSuccess;
}
ERR JxrMemWrite(WMPStream* S, const void* From, size_t Count) {
  TJxrMemoryStream* m = JxrSelf(S);
  try {
    if (m->Pos + Count > m->Data->size()) m->Data->resize(m->Pos + Count);
  } catch (const std::bad_alloc&) {
    return WMP_errOutOfMemory;
  }
  if (Count) std::memcpy(m->Data->data() + m->Pos, From, Count);
  m->Pos += Count;
  return WMP_errSuccess;
}
ERR JxrMemSetPos(WMPStream* S, size_t Pos) {
  TJxrMemoryStream* m = JxrSelf(S);
  if (Pos > m->Data->size()) return WMP_errBufferOverflow;
  m->Pos = Pos;
  return WMP_errSuccess;
}
ERR JxrMemGetPos(WMPStream* S, size_t* Pos) {
  *Pos = JxrSelf(S)->Pos;
  return WMP_errSuccess;
}

void JxrOpenMemory(TJxrMemoryStream& M, std::vector<Byte>* Data) {
  std::memset(&M.Base, 0, sizeof M.Base);
  M.Data = Data;
  M.Pos = 0;
  M.Base.fMem = 1;
  M.Base.Close = JxrMemClose;
  M.Base.EOS = JxrMemEOS;
  M.Base.Read = JxrMemRead;
  M.Base.Write = JxrMemWrite;
  M.Base.SetPos = JxrMemSetPos;
  M.Base.GetPos = JxrMemGetPos;
}

// ---------------------------------------------------------------------------------------------
// Pixel formats of the codec and of the layer

struct TJxrFormatRow {
  const GUID* TJxrApi::*Codec;
  TWICPixelFormat Layer;
};
const TJxrFormatRow kJxrFormats[] = {
    {&TJxrApi::GUID_PKPixelFormat24bppBGR, GUID_WICPixelFormat24bppBGR},
    {&TJxrApi::GUID_PKPixelFormat24bppRGB, GUID_WICPixelFormat24bppRGB},
    {&TJxrApi::GUID_PKPixelFormat32bppBGRA, GUID_WICPixelFormat32bppBGRA},
    {&TJxrApi::GUID_PKPixelFormat32bppRGBA, GUID_WICPixelFormat32bppRGBA},
    {&TJxrApi::GUID_PKPixelFormat8bppGray, GUID_WICPixelFormat8bppGray},
    {&TJxrApi::GUID_PKPixelFormat16bppGray, GUID_WICPixelFormat16bppGray},
    {&TJxrApi::GUID_PKPixelFormat48bppRGB, GUID_WICPixelFormat48bppRGB},
    {&TJxrApi::GUID_PKPixelFormat64bppRGBA, GUID_WICPixelFormat64bppRGBA},
    {&TJxrApi::GUID_PKPixelFormat32bppCMYK, GUID_WICPixelFormat32bppCMYK},
};

bool JxrSameGuid(const GUID& A, const GUID& B) { return std::memcmp(&A, &B, sizeof A) == 0; }

const GUID* JxrCodecFormatOf(TWICPixelFormat F) {
  for (const TJxrFormatRow& r : kJxrFormats)
    if (r.Layer == F) return Jxr().*r.Codec;
  return nullptr;
}

TWICPixelFormat JxrLayerFormatOf(const GUID& G) {
  for (const TJxrFormatRow& r : kJxrFormats)
    if (JxrSameGuid(*(Jxr().*r.Codec), G)) return r.Layer;
  return GUID_WICPixelFormatDontCare;
}

// ---------------------------------------------------------------------------------------------
// The decoding child and its answer

constexpr uint32_t kJxrAnswerMark = 0x4A585231;  // "JXR1"
constexpr int kJxrChildSeconds = 120;

// What the child sends first; the pixels (Height rows of the format's row length) follow when
// pixels were asked for.
struct TJxrAnswer {
  uint32_t Mark = 0;
  uint32_t Width = 0, Height = 0, Frames = 0;
  uint32_t Format = 0;  // TWICPixelFormat
  float DpiX = 0, DpiY = 0;
};

bool JxrWriteAll(int Fd, const void* Data, size_t Count) {
  const Byte* p = static_cast<const Byte*>(Data);
  while (Count) {
    const ssize_t n = write(Fd, p, Count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n, Count -= size_t(n);
  }
  return true;
}

// Runs in the child: decodes frame Index of Data (or only its header) and writes the answer to
// Fd. Returns the exit code; whatever the codec holds goes with the child.
int JxrChildDecode(std::vector<Byte>& Data, uint32_t Index, bool Pixels, int Fd) {
  TJxrMemoryStream stream;
  JxrOpenMemory(stream, &Data);
  PKImageDecode* dec = nullptr;
  if (Jxr().PKImageDecode_Create_WMP(&dec) < 0 || !dec) return 2;
  if (dec->Initialize(dec, &stream.Base) < 0) return 3;
  U32 frames = 0;
  if (dec->GetFrameCount(dec, &frames) < 0 || frames == 0) return 4;
  if (Index >= frames || (Index > 0 && dec->SelectFrame(dec, Index) < 0)) return 5;
  I32 w = 0, h = 0;
  Float dx = 0, dy = 0;
  PKPixelFormatGUID native;
  if (dec->GetSize(dec, &w, &h) < 0) return 6;
  dec->GetResolution(dec, &dx, &dy);
  if (dec->GetPixelFormat(dec, &native) < 0) return 7;
  PKPixelInfo info{};
  info.pGUIDPixFmt = &native;
  if (Jxr().PixelFormatLookup(&info, LOOKUP_FORWARD) < 0) return 8;
  // Formats without a layer counterpart reach it converted to 8-bit BGR(A).
  TWICPixelFormat format = JxrLayerFormatOf(native);
  const bool convert = format == GUID_WICPixelFormatDontCare;
  if (convert) format = (info.grBit & PK_pixfmtHasAlpha) ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
  TJxrAnswer a;
  a.Mark = kJxrAnswerMark, a.Width = uint32_t(w), a.Height = uint32_t(h), a.Frames = frames;
  a.Format = format, a.DpiX = dx, a.DpiY = dy;
  if (!JxrWriteAll(Fd, &a, sizeof a)) return 9;
  // The caller names a size beyond the limit from the answer.
  if (!ZVImageSizeWithinLimits(w, h)) return 14;
  if (!Pixels) return 0;
  // The codec decodes in its own format and converts in place: rows wide enough for both, and
  // a spare macroblock row below.
  const uint64_t out = WICRowBytes(format, uint32_t(w));
  const uint64_t stride = (std::max<uint64_t>(out, (uint64_t(w) * info.cbitUnit + 7) / 8) + 15) / 16 * 16;
  std::vector<Byte> buffer(stride * (uint64_t(h) + 16));
  PKRect rect{0, 0, w, h};
  // Alpha is decoded only when asked for (the codec's default leaves it out, and the alpha bytes
  // zero): a separate alpha plane sets bHasAlpha, alpha interleaved with the colour shows only in
  // the pixel format.
  if (dec->WMP.bHasAlpha || (info.grBit & PK_pixfmtHasAlpha)) dec->WMP.wmiSCP.uAlphaMode = 2;
  if (convert) {
    PKFormatConverter* fc = nullptr;
    if (Jxr().PKCodecFactory_CreateFormatConverter(&fc) < 0 || !fc) return 10;
    const GUID target = format == GUID_WICPixelFormat32bppBGRA ? *Jxr().GUID_PKPixelFormat32bppBGRA : *Jxr().GUID_PKPixelFormat24bppBGR;
    if (fc->Initialize(fc, dec, nullptr, target) < 0 || fc->Copy(fc, &rect, buffer.data(), U32(stride)) < 0) return 11;
  } else if (dec->Copy(dec, &rect, buffer.data(), U32(stride)) < 0) {
    return 12;
  }
  for (uint32_t y = 0; y < uint32_t(h); ++y)
    if (!JxrWriteAll(Fd, buffer.data() + stride * y, out)) return 13;
  return 0;
}

// Reads exactly Count bytes before the deadline; false on end of data, error or time-out.
bool JxrReadAll(int Fd, void* Data, size_t Count, std::chrono::steady_clock::time_point Deadline) {
  Byte* p = static_cast<Byte*>(Data);
  while (Count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd pfd{Fd, POLLIN, 0};
    const int r = poll(&pfd, 1, int(std::min<int64_t>(left.count(), 1000)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) continue;
    const ssize_t n = read(Fd, p, Count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n, Count -= size_t(n);
  }
  return true;
}

// What the exit code of a decoding child says was wrong.
std::string JxrChildFailure(int Code) {
  switch (Code) {
    case 2: return "the codec cannot start";
    case 3: return "the container cannot be read";
    case 4: return "the file holds no frame";
    case 5: return "the frame asked for is missing";
    case 6: return "the picture size cannot be read";
    case 7:
    case 8: return "the pixel format is unknown";
    case 10:
    case 11: return "the pixels cannot be converted from the file's pixel format";
    case 12: return "the code stream is damaged (the codec cannot decode it)";
    default: return "the decoding process failed (exit code " + std::to_string(Code) + ")";
  }
}

// Decodes in a child process. Frame receives the pixels when asked for; the answer's header
// always. Returns "" on success, else what was wrong ("JPEG XR: ...") when the data is not a
// decodable JPEG XR image.
std::string JxrDecodeIsolated(std::vector<Byte>& Data, uint32_t Index, TJxrAnswer& Answer, TWICFrame* Frame) {
  // The library is opened here, never in the child: loading after a fork of a threaded program
  // may wait on a lock another thread held.
  Jxr();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return "JPEG XR: no pipe to a decoding process (" + std::generic_category().message(errno) + ")";
  const pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    close(fds[0]), close(fds[1]);
    return "JPEG XR: no decoding process (" + std::generic_category().message(error) + ")";
  }
  if (pid == 0) {
    // The codec prints its complaints; they are no business of the caller's terminal. A crash
    // of the codec ends the child quietly: no handler of the program, no core file.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1), dup2(null, 2);
    close(fds[0]);
    for (int s : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGPIPE}) signal(s, SIG_DFL);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    _exit(JxrChildDecode(Data, Index, Frame != nullptr, fds[1]));
  }
  close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kJxrChildSeconds);
  std::string why;
  const bool answered = JxrReadAll(fds[0], &Answer, sizeof Answer, deadline) && Answer.Mark == kJxrAnswerMark;
  bool ok = answered && ZVImageSizeWithinLimits(Answer.Width, Answer.Height) && Answer.Frames > 0 &&
            Answer.Format < WICPixelFormatCount && WICBitsPerPixel(TWICPixelFormat(Answer.Format));
  if (answered && !ZVImageSizeWithinLimits(Answer.Width, Answer.Height))
    why = "JPEG XR picture " + std::to_string(int32_t(Answer.Width)) + " x " + std::to_string(int32_t(Answer.Height)) +
          " exceeds the pixel limit";
  if (ok && Frame) {
    try {
      auto f = std::make_shared<IWICBitmapFrameDecode>(Answer.Width, Answer.Height, TWICPixelFormat(Answer.Format));
      const uint64_t row = WICRowBytes(TWICPixelFormat(Answer.Format), Answer.Width);
      for (uint32_t y = 0; ok && y < Answer.Height; ++y) ok = JxrReadAll(fds[0], f->Row(y), row, deadline);
      if (ok) {
        f->SetResolution(Answer.DpiX > 0 ? Answer.DpiX : 96, Answer.DpiY > 0 ? Answer.DpiY : 96);
        *Frame = std::move(f);
      }
    } catch (const std::bad_alloc&) {
      ok = false;
      why = "JPEG XR: not enough memory for the picture";
    }
  }
  close(fds[0]);
  int status = 0;
  if (!ok) kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (ok && WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::string();
  if (!why.empty()) return why;
  if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL)
    return "JPEG XR: the codec stopped on damaged data (signal " + std::to_string(WTERMSIG(status)) + ")";
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) return "JPEG XR: " + JxrChildFailure(WEXITSTATUS(status));
  if (std::chrono::steady_clock::now() >= deadline)
    return "JPEG XR: the codec took longer than " + std::to_string(kJxrChildSeconds) + " s";
  return "JPEG XR: the decoding process stopped without a whole answer";
}

class TJxrDecoder : public IWICBitmapDecoder {
 public:
  explicit TJxrDecoder(std::vector<Byte> Data) : FData(std::move(Data)) {}

  // Raises EReadError saying what is wrong when the data is no decodable JPEG XR file.
  void Open() {
    const std::string why = JxrDecodeIsolated(FData, 0, FHeader, nullptr);
    if (!why.empty()) throw EReadError(why);
  }

  HRESULT GetFrameCount(uint32_t* Count) override {
    if (!Count) return E_INVALIDARG;
    *Count = FHeader.Frames;
    return S_OK;
  }

  HRESULT GetFrame(uint32_t Index, TWICFrame* Frame) override {
    if (!Frame) return E_INVALIDARG;
    if (Index >= FHeader.Frames) return E_INVALIDARG;
    TJxrAnswer a;
    TWICFrame f;
    const std::string why = JxrDecodeIsolated(FData, Index, a, &f);
    if (!why.empty() || !f) {
      ZVKeepReason(why.empty() ? "JPEG XR: the decoding process gave no frame" : why);
      return WINCODEC_ERR_BADIMAGE;
    }
    *Frame = std::move(f);
    return S_OK;
  }

 private:
  std::vector<Byte> FData;
  TJxrAnswer FHeader;
};

// ---------------------------------------------------------------------------------------------
// Encoder

// jxrlib stores the end of the alpha plane (its offset plus its length) as the alpha plane's byte
// count (tag 48323), so the count runs past the end of the file. The container written here gets
// the length itself, as the container's definition has it.
void JxrMendAlphaByteCount(std::vector<Byte>& File) {
  constexpr uint16_t kAlphaOffset = 48322, kAlphaByteCount = 48323;
  if (File.size() < 8) return;
  const uint64_t ifd = ZVLoadLE32(File.data() + 4);
  if (ifd + 2 > File.size()) return;
  const uint32_t n = ZVLoadLE16(File.data() + ifd);
  if (ifd + 2 + uint64_t(n) * 12 > File.size()) return;
  uint64_t at = 0;
  for (uint32_t i = 0; i < n; ++i) {
    Byte* e = File.data() + ifd + 2 + 12 * uint64_t(i);
    const uint16_t tag = ZVLoadLE16(e), type = ZVLoadLE16(e + 2);
    if (type != 4 || ZVLoadLE32(e + 4) != 1) continue;
    if (tag == kAlphaOffset) at = ZVLoadLE32(e + 8);
    if (tag == kAlphaByteCount && at > 0 && at < File.size() && at + ZVLoadLE32(e + 8) > File.size())
      ZVStoreLE32(e + 8, uint32_t(std::min<uint64_t>(ZVLoadLE32(e + 8) - at, File.size() - at)));
  }
}

class TJxrEncoder : public IWICBitmapEncoder {
 protected:
  void DeclareOptions(IPropertyBag2& Options) override {
    Options.Declare("ImageQuality", {TWICOption::okFloat, 0.9});
    Options.Declare("Lossless", {TWICOption::okBool, 0});
    Options.Declare("HorizontalTileSlices", {TWICOption::okUInt16, 0});
    Options.Declare("VerticalTileSlices", {TWICOption::okUInt16, 0});
    Options.Declare("FrequencyOrder", {TWICOption::okBool, 1});
  }

  // The first committed frame (the container holds one image).
  bool Encode(const std::vector<TWICFrameEncode>& Frames, std::vector<Byte>& Out) override {
    const IWICBitmapFrameEncode& f = *Frames.front();
    TWICOption quality, lossless, across, down, frequency;
    f.Options().Read("ImageQuality", quality);
    f.Options().Read("Lossless", lossless);
    f.Options().Read("HorizontalTileSlices", across);
    f.Options().Read("VerticalTileSlices", down);
    f.Options().Read("FrequencyOrder", frequency);
    const TWICPixelFormat format = JxrEncodeFormat(f);
    const GUID* codecFormat = JxrCodecFormatOf(format);
    if (!codecFormat) return false;
    std::vector<Byte> pixels = f.PixelsAs(format);
    const uint64_t row = WICRowBytes(format, f.Width());
    if (row > UINT32_MAX) return false;

    CWMIStrCodecParam p;
    std::memset(&p, 0, sizeof p);
    p.cfColorFormat = format == GUID_WICPixelFormat8bppGray || format == GUID_WICPixelFormat16bppGray ? Y_ONLY
                      : format == GUID_WICPixelFormat32bppCMYK                                      ? CMYK
                                                                                                    : YUV_444;
    p.bdBitDepth = BD_LONG;
    p.bfBitstreamFormat = frequency.Value != 0 ? FREQUENCY : SPATIAL;
    p.bProgressiveMode = TRUE;
    p.olOverlap = OL_ONE;
    p.sbSubband = SB_ALL;
    p.cNumOfSliceMinus1H = U32(std::clamp(across.Value, 0.0, 4095.0));
    p.cNumOfSliceMinus1V = U32(std::clamp(down.Value, 0.0, 4095.0));
    // Quantisation 1 is lossless; lower qualities quantise more coarsely.
    const bool exact = lossless.Value != 0 || quality.Value >= 1;
    const U8 qp = exact ? 1 : U8(std::lround(1 + (1 - std::clamp(quality.Value, 0.0, 1.0)) * 64));
    p.uiDefaultQPIndex = qp;
    const bool alpha = format == GUID_WICPixelFormat32bppBGRA;
    if (alpha) {
      p.uAlphaMode = 2;  // a separate alpha plane
      p.uiDefaultQPIndexAlpha = qp;
    }

    TJxrMemoryStream stream;
    JxrOpenMemory(stream, &Out);
    PKImageEncode* enc = nullptr;
    if (Jxr().PKImageEncode_Create_WMP(&enc) < 0 || !enc) return false;
    bool ok = enc->Initialize(enc, &stream.Base, &p, sizeof p) >= 0 && enc->SetPixelFormat(enc, *codecFormat) >= 0 &&
              enc->SetSize(enc, I32(f.Width()), I32(f.Height())) >= 0 &&
              enc->SetResolution(enc, Float(f.DpiX()), Float(f.DpiY())) >= 0 &&
              enc->WritePixels(enc, f.Height(), pixels.data(), U32(row)) >= 0;
    ok = enc->Release(&enc) >= 0 && ok;
    if (ok && alpha) JxrMendAlphaByteCount(Out);
    return ok;
  }

 private:
  // The codec format the frame is written in: its own when the codec has it, else the nearest.
  static TWICPixelFormat JxrEncodeFormat(const IWICBitmapFrameEncode& F) {
    switch (F.Format()) {
      case GUID_WICPixelFormat8bppGray:
      case GUID_WICPixelFormat16bppGray:
      case GUID_WICPixelFormat24bppBGR:
      case GUID_WICPixelFormat48bppRGB:
      case GUID_WICPixelFormat32bppCMYK:
      case GUID_WICPixelFormat32bppBGRA: return F.Format();
      case GUID_WICPixelFormatBlackWhite: return GUID_WICPixelFormat8bppGray;
      case GUID_WICPixelFormat64bppRGBA:
      case GUID_WICPixelFormat32bppRGBA: return GUID_WICPixelFormat32bppBGRA;
      default: return GUID_WICPixelFormat24bppBGR;
    }
  }
};

// "II", 0xBC and the version byte (0 or 1) of the HD Photo container.
bool JxrMatches(const Byte* Head, size_t Length) {
  return Length >= 8 && Head[0] == 'I' && Head[1] == 'I' && Head[2] == 0xBC && Head[3] <= 1;
}

TWICDecoder JxrCreate(std::vector<Byte> Data) {
  auto d = std::make_shared<TJxrDecoder>(std::move(Data));
  d->Open();
  return d;
}

}  // namespace

void WICRegisterJxrCodecs(std::vector<TWICDecoderEntry>& Decoders, std::vector<TWICEncoderEntry>& Encoders) {
  TWICComponentInfo info;
  info.Author = u"Microsoft Corporation (jxrlib)";
  info.Version = u"1.2";
  info.FileExtensions = u".wmp,.wdp,.jxr,.hdp";
  info.Container = GUID_ContainerFormatWmp;
  info.FriendlyName = u"WMP Decoder";
  info.CLSID = u"{A26CEC36-234C-4950-AE16-E34AACE71D0D}";
  Decoders.push_back({info, JxrMatches, JxrCreate});
  info.FriendlyName = u"WMP Encoder";
  info.CLSID = u"{AC4CE3CB-E1C1-44CD-8215-5A1665509EC2}";
  Encoders.push_back({info, []() -> TWICEncoder { return std::make_shared<TJxrEncoder>(); }});
}
