#include "zvcameraraw.h"

#include <bit>
#include <cmath>
#include "Classes.h"
#include "zvbinary.h"
#include "zvexif.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvmakernote.h"
#include "zvmarkers.h"
#include "zvsettings.h"
#include "zvsyshelpers.h"
#include "zvwic.h"
#include "zvxBitmaps.h"
#include "zvscopeexit.h"

namespace {

std::string RawNumberText(double V) { return FloatToTextWithDot(V); }

// Engines 1 and 3 need the add-on, which is never present here.
[[noreturn]] void RawNeedAddOn() { throw EZVRAWException(RAWMissingAddOnText()); }

// ---------------------------------------------------------------------------------------------
// The metadata heap of Canon CIFF files

constexpr Integer kCiffMaxRecords = 256;
constexpr Integer kCiffMaxDepth = 8;

struct TCiffWalk {
  const Byte* Data;  // the whole stream
  Int64 Size;
  bool Big;
  TIOParams* Params;
  // Canon maker-note tags met, in order: tag and its 16-bit values.
  std::vector<std::pair<Word, std::vector<Word>>> Notes{};
  Int64 ThumbPos = 0, ThumbSize = 0;
  Integer ThumbW = 2147483646, ThumbH = 2147483646;
};

// A text of at most Count bytes at Pos, ending at a zero byte; Used receives the bytes taken
// with the zero.
std::string CiffText(const TCiffWalk& W, Int64 Pos, Int64 Count, Int64* Used = nullptr) {
  Int64 n = 0;
  while (n < Count && W.Data[Pos + n] != 0) ++n;
  if (Used) *Used = std::min(Count, n + 1);
  return std::string(reinterpret_cast<const char*>(W.Data + Pos), size_t(n));
}

// The size of the JPEG at Pos (Count bytes), probed for its parameters only.
bool CiffProbeJpeg(const TCiffWalk& W, Int64 Pos, Int64 Count, Integer& Width, Integer& Height) {
  TMemoryStream s;
  s.WriteBuffer(W.Data + Pos, Count);
  s.SetPosition(0);
  TIOParams p;
  TZVAbortFlag abort{false};
  TZVProgressRecord progress;
  progress.Aborting = &abort;
  TZVBitmap none;
  ReadJPEGStream(&s, nullptr, &none, &p, progress,
                 TZVJPEGReadOptions{.ParamsOnly = true, .WithMetadata = false, .ComplementCMYK = true,
                                    .ApplyColorProfile = false, .ReadICCProfile = false});
  Width = p.Width, Height = p.Height;
  return !abort && Width > 0 && Height > 0;
}

// Walks the heap of Length bytes at Start: its directory's offset is in its last four bytes.
void CiffWalkHeap(TCiffWalk& W, Int64 Start, Int64 Length, Integer Depth) {
  if (Depth > kCiffMaxDepth || Start < 0 || Length < 6 || Start + Length > W.Size) return;
  const Int64 end = Start + Length;
  const Int64 dir = Start + ZVLoad32(W.Data + end - 4, W.Big);
  if (dir < Start || dir + 2 > end) return;
  const Integer count = std::min<Integer>(ZVLoad16(W.Data + dir, W.Big), kCiffMaxRecords);
  for (Integer i = 0; i < count; ++i) {
    const Int64 rec = dir + 2 + Int64(i) * 10;
    if (rec + 10 > end) return;
    const Word type = ZVLoad16(W.Data + rec, W.Big);
    const Word code = type & 0x3FFF;
    Int64 pos = 0, size = 0;
    if (type & 0x4000) {
      pos = rec + 2, size = 8;  // the record's own size and offset fields
    } else {
      size = ZVLoad32(W.Data + rec + 2, W.Big);
      pos = Start + ZVLoad32(W.Data + rec + 6, W.Big);
    }
    if (pos >= W.Size) return;
    // Every read stays within the record's data and its heap.
    if (pos < Start || pos >= end) continue;
    size = std::min(size, end - pos);
    const Byte* d = W.Data + pos;
    TIOParams& P = *W.Params;
    switch (code) {
      case 0x0805: P.EXIF_ImageDescription = CiffText(W, pos, size); break;
      case 0x080A: {
        Int64 used = 0;
        P.EXIF_Make = CiffText(W, pos, size, &used);
        P.EXIF_Model = CiffText(W, pos + used, size - used);
        break;
      }
      case 0x080B: P.EXIF_Software = CiffText(W, pos, size); break;
      case 0x101C:
        if (size >= 2) P.SetExifISOSpeedRatings(0, ZVLoad16(d, W.Big));
        break;
      case 0x1029:
        if (size >= 4) P.EXIF_FocalLength = ZVLoad16(d + 2, W.Big) / 32.0;
        break;
      case 0x102A:
      case 0x102D: {
        std::vector<Word> values(size_t(size / 2));
        for (size_t k = 0; k < values.size(); ++k) values[k] = ZVLoad16(d + 2 * k, W.Big);
        W.Notes.emplace_back(code == 0x102A ? 4 : 1, std::move(values));
        break;
      }
      case 0x180E:
        if (size >= 4) P.SetExifDateTime(25569.0 + ZVLoad32(d, W.Big) / 86400.0);
        break;
      case 0x1810:
        if (size >= 8) {
          P.EXIF_PixelXDimension = Integer(std::min<uint32_t>(ZVLoad32(d, W.Big), INT32_MAX));
          P.EXIF_PixelYDimension = Integer(std::min<uint32_t>(ZVLoad32(d + 4, W.Big), INT32_MAX));
        }
        break;
      case 0x1818:
        if (size >= 12) {
          P.EXIF_ShutterSpeedValue = std::bit_cast<float>(ZVLoad32(d + 4, W.Big));
          P.EXIF_ApertureValue = std::bit_cast<float>(ZVLoad32(d + 8, W.Big));
        }
        break;
      case 0x2007:
      case 0x2008: {
        Integer w = 0, h = 0;
        if (size > 0 && CiffProbeJpeg(W, pos, size, w, h) && w < W.ThumbW && h < W.ThumbH)
          W.ThumbW = w, W.ThumbH = h, W.ThumbPos = pos, W.ThumbSize = size;
        break;
      }
      case 0x2800: case 0x2807: case 0x3000: case 0x3002: case 0x3003: case 0x3004: case 0x300A: case 0x300B:
        // A sub-heap lies strictly inside its parent.
        if (!(type & 0x4000) && size < Length) CiffWalkHeap(W, pos, size, Depth + 1);
        break;
      default: break;  // other texts are read and set aside, other codes passed over
    }
  }
}

}  // namespace

void ReadCIFFMetadata(TStream* Stream, TIOParams* Params) {
  if (!Stream || !Params) return;
  Stream->SetPosition(0);
  std::vector<Byte> all;
  {
    TZVBinaryReader r(Stream);
    all = r.TakeBytes(r.Remaining());
    if (!r.Ok()) return;
  }
  if (all.size() < 14) return;
  const bool marked = (all[0] == 'I' && all[1] == 'I') || (all[0] == 'M' && all[1] == 'M');
  if (!marked && std::memcmp(all.data() + 6, "HEAPCCDR", 8) != 0) return;
  TCiffWalk w{all.data(), Int64(all.size()), all[0] == 'M' && all[1] == 'M', Params};
  const Int64 heap = ZVLoad32(all.data() + 2, w.Big);
  CiffWalkHeap(w, heap, w.Size - heap, 0);
  // The smallest embedded JPEG becomes the thumbnail.
  if (!Params->EXIF_Bitmap) Params->EXIF_Bitmap = std::make_unique<TZVBitmap>();
  Params->EXIF_Bitmap->FreeStorage(true);
  if (w.ThumbPos >= 1) {
    TMemoryStream s;
    s.WriteBuffer(all.data() + w.ThumbPos, w.ThumbSize);
    s.SetPosition(0);
    TZVAbortFlag abort{false};
    TZVProgressRecord progress;
    progress.Aborting = &abort;
    TIOParams p;
    ReadJPEGStream(&s, nullptr, Params->EXIF_Bitmap.get(), &p, progress,
                   TZVJPEGReadOptions{.WithMetadata = false, .ComplementCMYK = true, .ApplyColorProfile = false,
                                      .ReadICCProfile = false});
  }
  // The collected Canon tags as a little-endian directory of SHORT entries, values behind it.
  if (!Params->EXIF_MakerNote) Params->EXIF_MakerNote = std::make_unique<TZVTagsHandler>();
  TZVTagsHandler& note = *Params->EXIF_MakerNote;
  note.Clear();
  std::vector<Byte> ifd(2 + 12 * w.Notes.size());
  ZVStoreLE16(ifd.data(), Word(w.Notes.size()));
  for (size_t i = 0; i < w.Notes.size(); ++i) {
    Byte* e = ifd.data() + 2 + 12 * i;
    ZVStoreLE16(e, w.Notes[i].first);
    ZVStoreLE16(e + 2, 3);
    ZVStoreLE32(e + 4, uint32_t(w.Notes[i].second.size()));
    ZVStoreLE32(e + 8, uint32_t(ifd.size()));
    for (Word v : w.Notes[i].second) {
      ifd.push_back(Byte(v));
      ifd.push_back(Byte(v >> 8));
    }
  }
  note.RebuiltIFD.WriteBuffer(ifd.data(), Int64(ifd.size()));
  note.ReloadEntries();
}

namespace {

// What engines 1 and 3 gather around the add-on's decoder before it runs; without the add-on
// the read then stops with EZVRAWException.
[[noreturn]] void RawGatherMetadataAndNeedAddOn(TStream* Stream, TIOParams* Params, TZVProgressRecord& Progress) {
  if (Progress.Aborting) *Progress.Aborting = false;
  TMemoryStream copy;
  Stream->SetPosition(0);
  copy.CopyFrom(Stream, Stream->Size());
  copy.SetPosition(0);
  if (Params) {
    const Int64 exif = Params->ReadMetadata ? FindExifInStream(&copy) : -1;
    if (exif < 0) {
      ReadCIFFMetadata(&copy, Params);
    } else {
      copy.SetPosition(exif);
      // The resolution per inch: the EXIF reader has already turned centimetres into inches
      // (28.35 per centimetre with unit 3 is 72), so it is not multiplied again.
      if (ReadExifAndThumbnail(&copy, Params, true) == 1) {
        Params->DpiX = Integer(std::trunc(std::clamp(Params->EXIF_XResolution, -2e9, 2e9)));
        Params->DpiY = Integer(std::trunc(std::clamp(Params->EXIF_YResolution, -2e9, 2e9)));
      }
    }
    // IPTC, and the EXIF fields when none were found, from a probe of the data as TIFF.
    if (auto probe = GetIOParamsIOServices().ProbeStream) {
      TIOParams found;
      copy.SetPosition(0);
      probe(&found, &copy, zvfTIFF);
      if (found.IPTC_Info) {
        if (!Params->IPTC_Info) Params->IPTC_Info = std::make_unique<TZVIPTCInfoList>();
        Params->IPTC_Info->Assign(found.IPTC_Info.get());
      }
      if (!Params->EXIF_HasEXIFData && found.EXIF_HasEXIFData) CopyExifFields(&found, Params, true);
    }
  }
  RawNeedAddOn();
}

}  // namespace

std::string RAWMissingAddOnText() {
  return "A required library file (zvvision.dll, zvvision32.dll, zazuv.dll or zazuv32.dll) was not found, or is "
         "outdated (Version expected: 5.1.1.0)";
}

std::vector<std::string> BuildRAWEngineArguments(const TIOParams& P, bool ParamsOnly) {
  std::vector<std::string> a = {"par.000"};
  if (ParamsOnly) {
    a.push_back("-i");
  } else {
    if (P.NativePixelFormat) a.push_back("-6");
    if (P.RAW_HalfSize) a.push_back("-h");
    if (P.RAW_QuickInterpolate) a.insert(a.end(), {"-q", "0"});
    if (P.RAW_UseAutoWB) a.push_back("-a");
    if (P.RAW_UseCameraWB) a.push_back("-w");
    if (P.RAW_Bright != 1) a.insert(a.end(), {"-b", RawNumberText(P.RAW_Bright)});
    if (P.RAW_Gamma != 2.222) a.insert(a.end(), {"-g", RawNumberText(P.RAW_Gamma), "4.5"});
    if (P.RAW_RedScale != 1 || P.RAW_BlueScale != 1)
      a.insert(a.end(), {"-C", RawNumberText(P.RAW_RedScale), RawNumberText(P.RAW_BlueScale)});
    if (P.RAW_FourColorRGB) a.push_back("-f");
    if (P.RAW_OutputColorSpace != 1) a.insert(a.end(), {"-o", std::to_string(P.RAW_OutputColorSpace)});
    if (P.RAW_Multiplier[0] != 0 || P.RAW_Multiplier[1] != 0 || P.RAW_Multiplier[2] != 0 || P.RAW_Multiplier[3] != 0) {
      a.push_back("-r");
      for (double m : P.RAW_Multiplier) a.push_back(RawNumberText(m));
    }
    if (!P.AutoOrientation) a.insert(a.end(), {"-t", "0"});
    // Every space separates two arguments: two spaces in a row give an empty one between.
    const std::string& extra = P.RAW_ExtraParams;
    for (size_t i = 0; !extra.empty();) {
      const size_t j = extra.find(' ', i);
      a.push_back(extra.substr(i, j == std::string::npos ? std::string::npos : j - i));
      if (j == std::string::npos) break;
      i = j + 1;
    }
  }
  a.push_back("par.111");
  return a;
}

void ReadCameraRawStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                         TZVProgressRecord& Progress) {
  switch (GetGlobalSettings()->GetCameraRawEngine()) {
    case 1:
    case 3:
      if (Params && Params->RAW_GetExifThumbnail) {
        // The embedded thumbnail first: the parameters alone, the flag set again however that ends.
        if (Params->EXIF_Bitmap) Params->EXIF_Bitmap->FreeStorage(true);
        Params->RAW_GetExifThumbnail = false;
        const auto restore = ZVOnScopeExit([&] { Params->RAW_GetExifThumbnail = true; });
        ReadCameraRawStream(Stream, Bitmap, Params, true, Progress);
      }
      RawGatherMetadataAndNeedAddOn(Stream, Params, Progress);
    case 2: ReadWICStream(Stream, zvfRAW, Bitmap, ParamsOnly, Progress, Params); break;
    default: break;
  }
}

bool IsCameraRawStream(TStream* Stream) {
  (void)Stream;
  const Byte engine = GetGlobalSettings()->GetCameraRawEngine();
  if (engine == 1 || engine == 3) RawNeedAddOn();
  return false;
}

namespace {
void RegistryReadCameraRaw(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                           TZVProgressRecord& Progress) {
  ReadCameraRawStream(Stream, Bitmap, Params, ParamsOnly, Progress);
}
}  // namespace

const TZVCodecEntry kCameraRawCodec = {.FileType = zvfRAW, .ReadProc = RegistryReadCameraRaw};
