// The JPEG reader: the ICC chunks, the header and markers, the scale, the size check and the rows
// through libjpeg. Failures set the caller's abort flag; nothing raises out of the reader.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvannot.h"
#include "zvbinary.h"
#include "zvbufstream.h"
#include "zvcms.h"
#include "zvcodecframe.h"
#include "zvexif.h"
#include "zvicc.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvjpegglue.h"
#include "zvmarkers.h"
#include "zvsettings.h"
#include "zvstreamhelpers.h"
#include "zvxBitmaps.h"

using namespace zvjpeg;

namespace {
// The reason of a failure that sets the abort flag without an exception, kept for the caller.
// A failing stream kept its reason first (the source callback): it goes with the step's.
void KeepJPEGFailure(const std::string& Why) {
  const std::string& stream = ZVLastReason();
  ZVKeepReason(std::string(kJPEGCodecName) + ": " + Why + (stream.empty() ? "" : " (" + stream + ")"));
}
// A libjpeg step that failed: the flag is set and the step is kept with libjpeg's own message.
void AbortJPEGStep(const JPEGErrorManager& Err, TZVAbortFlag* Abort, const char* Step) {
  *Abort = true;
  KeepJPEGFailure(std::string(Step) + " failed (" + JPEGMessageText(Err.FailedCode) + ")");
}

// Huffman-coded data give at least one bit per 8 x 8 block of a component, and one block gives
// at most 192 bytes of 24-bit pixels (a grey block): files claiming more than this per byte
// present are not believed (arithmetic coding of flat pictures can do better; such files are
// refused with the bombs).
constexpr Int64 kJPEGMaxExpansion = 2048;
// The most memory libjpeg may take for one image (coefficient buffers of progressive files).
constexpr long kJPEGMaxMemory = static_cast<long>(kZVMaxImagePixels * 8);

struct TReadCall {
  TStream* Stream;
  TStream* Tables;
  TZVBitmap* Bitmap;
  TIOParams* Params;
  TZVProgressRecord& Progress;
  TZVAbortFlag* Abort;
  bool ParamsOnly, Raw, WithMetadata, ComplementCMYK, ApplyColorProfile, ReadICC;
  Integer MaxRows;
  bool Native;
  bool Fancy = true;
  const std::function<void(Integer, const Byte*, Integer, Integer)>* Stored = nullptr;  // set: rows as stored
};

// How the decoded rows reach the bitmap.
enum class TRowPath { Direct, ManagedRGB, CMYKToRGB };

struct TReadState {
  bool Managed = false;      // the input profile converts the colours
  bool TurnAtEnd = false;    // the EXIF orientation is applied after the rows
  bool Complement = false;   // CMYK samples are ink values: complement to the stored form
  TRowPath Path = TRowPath::Direct;
  Int64 BytesPresent = 0;    // from the JPEG start to the stream's end
  Integer Rows = 0;
};

void SetDpiFromDensity(const jpeg_decompress_struct& Info, TIOParams* P) {
  switch (Info.density_unit) {
    case 0:
    case 1:
      P->DpiX = Info.X_density;
      P->DpiY = Info.Y_density;
      break;
    case 2:
      P->DpiX = static_cast<Integer>(Trunc(Info.X_density * 2.54));
      P->DpiY = static_cast<Integer>(Trunc(Info.Y_density * 2.54));
      break;
    default: break;
  }
}

bool IsJFIFHeader(const jpeg_marker_struct* M) {
  return M->data_length >= 5 && std::memcmp(M->data, "JFIF", 5) == 0;
}

// Every saved marker in file order but the JFIF header (the first APP0 when it is one).
void FillMarkerList(const jpeg_decompress_struct& Info, TIOParams* P) {
  TZVMarkerList* list = P->JPEG_MarkerList.get();
  list->Clear();
  bool firstApp0 = true;
  for (jpeg_saved_marker_ptr m = Info.marker_list; m != nullptr; m = m->next) {
    if (m->marker == JPEG_APP0 && firstApp0) {
      firstApp0 = false;
      if (IsJFIFHeader(m)) continue;
    }
    list->AddMarker(m->marker, m->data, static_cast<Integer>(m->data_length));
  }
}

// The first EXIF block of the APP1 markers; false when there is none. A damaged block leaves
// what it gave before the damage.
bool ReadExif(const Byte* Data, Integer Length, TIOParams* P) {
  try {
    return ParseExifBlock(Data, Length, P, true) != 0;
  } catch (const std::exception&) {
    return P->EXIF_HasEXIFData;
  }
}

// IPTC, EXIF, XMP and annotations of the kept markers. EXIF gives the resolution when the file
// has no density of its own; true when the image is to be turned by its EXIF orientation.
bool ReadMarkerMetadata(TIOParams* P) {
  const TZVMarkerList* list = P->JPEG_MarkerList.get();
  bool iptc = false, exif = false, xmp = false, annotations = false;
  const Integer dpiX = P->DpiX, dpiY = P->DpiY;
  for (Integer i = 0; i < list->GetCount(); ++i) {
    const Byte* data = list->GetMarkerData(i);
    const Integer length = list->GetMarkerLength(i);
    const Integer code = list->GetMarkerType(i);
    if (!iptc && code == JPEG_APP13) iptc = P->IPTC_Info->ParseBlock(data, length);
    if (code != JPEG_APP1) continue;
    if (!exif) exif = ReadExif(data, length, P);
    if (!xmp) xmp = ReadXmpFromApp1(data, length, P);
    bool vectorForm = false;
    if (!annotations && TZVRadudizAnnot::CheckAnnotationHeader(data, length, vectorForm)) {
      P->RadudizAnnotations->LoadFromTagData(data, length);
      annotations = true;
    }
  }
  if (!exif) return false;
  if (dpiX == 1 && dpiY == 1) {
    // The EXIF parser already gives the resolution per inch (centimetres converted): converting
    // again would make 28.35 dots per centimetre 182 dots per inch.
    P->DpiX = static_cast<Integer>(Trunc(P->EXIF_XResolution));
    P->DpiY = static_cast<Integer>(Trunc(P->EXIF_YResolution));
  } else {
    P->DpiX = dpiX;
    P->DpiY = dpiY;
  }
  return true;
}

// A file without density or resolution of its own gets the library's default resolution.
void DefaultMissingDpi(TIOParams* P) {
  const TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  if (P->DpiX == 1 && P->DpiY == 1) P->DpiX = P->DpiY = 0;
  if (P->DpiX < 1) P->DpiX = gs->DefaultDpiX;
  if (P->DpiY < 1) P->DpiY = gs->DefaultDpiY;
}

// After an EXIF block was read, its resolution pair follows the resolution chosen above, so that
// a save (whose EXIF block or TIFF tags take the pair) keeps what the load reported. A real
// value whose whole part is the chosen one (72.9 for 72) stays as it is.
void AlignExifResolution(TIOParams* P) {
  if (Trunc(P->EXIF_XResolution) != P->DpiX) P->SetHorizontalDpi(P->DpiX);
  if (Trunc(P->EXIF_YResolution) != P->DpiY) P->SetVerticalDpi(P->DpiY);
}

Integer ScaleDenominator(const TIOParams* P, Integer FrameWidth, Integer FrameHeight) {
  switch (P->JPEG_Scale) {
    case 0:
      if (P->Width > 0 && P->Height > 0)
        for (Integer n = 3; n >= 0; --n)
          if ((FrameWidth >> n) >= P->Width && (FrameHeight >> n) >= P->Height) return 1 << n;
      return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 8;
    default: return 1;
  }
}

// Colour space fields of Params and libjpeg's output colour space (step by the file's space).
void ChooseColorSpaces(jpeg_decompress_struct& Info, const TReadCall& C, TReadState& S) {
  TIOParams* p = C.Params;
  p->SetFrameCount(1);
  p->BitsPerSample = 8;
  const bool bgrInto24 = !S.Managed;
  if (C.Stored) {
    // Every component as the file holds it: the caller knows what they are.
    p->JPEG_ColorSpace = 0;
    p->SamplesPerPixel = Info.num_components;
    Info.out_color_space = Info.jpeg_color_space;
  }
  switch (C.Stored ? JCS_UNKNOWN : Info.jpeg_color_space) {
    case JCS_GRAYSCALE:
      p->JPEG_ColorSpace = 1;
      p->SamplesPerPixel = 1;
      Info.out_color_space = C.Native ? JCS_GRAYSCALE : JCS_EXT_BGR;  // libjpeg widens grey itself
      break;
    case JCS_RGB:
    case JCS_YCbCr: {
      const bool rgbFile = Info.jpeg_color_space == JCS_RGB;
      p->JPEG_ColorSpace = rgbFile ? 0 : 2;
      p->SamplesPerPixel = 3;
      if (C.Raw) {
        Info.out_color_space = Info.jpeg_color_space;  // file order, no conversion
      } else {
        Info.out_color_space = bgrInto24 ? JCS_EXT_BGR : JCS_RGB;
        if (!bgrInto24) S.Path = TRowPath::ManagedRGB;
      }
      break;
    }
    case JCS_CMYK:
    case JCS_YCCK:
      p->JPEG_ColorSpace = Info.jpeg_color_space == JCS_CMYK ? 3 : 4;
      p->SamplesPerPixel = 4;
      Info.out_color_space = JCS_CMYK;
      // Adobe's files store inverted samples, the library's CMYK form; others store ink.
      S.Complement = C.ComplementCMYK || !Info.saw_Adobe_marker;
      if (!C.Native) S.Path = TRowPath::CMYKToRGB;
      break;
    default:
      // Components of no known colour space (or as stored): libjpeg delivers them as they are.
      p->JPEG_ColorSpace = 0;
      p->SamplesPerPixel = Info.num_components;
      break;
  }
  Info.dct_method = p->JPEG_DCTMethod <= 2 ? static_cast<J_DCT_METHOD>(Byte(p->JPEG_DCTMethod)) : JDCT_ISLOW;
  p->FreeColorMap();
  p->JPEG_Progressive = Info.progressive_mode != 0;
  p->FileWidth = static_cast<Integer>(Info.image_width);
  p->FileHeight = static_cast<Integer>(Info.image_height);
}

TZVPixelFormat OutputFormat(const jpeg_decompress_struct& Info, const TReadCall& C) {
  if (!C.Native) return zv24RGB;
  if (Info.out_color_space == JCS_GRAYSCALE) return zv8g;
  if (Info.out_color_space == JCS_CMYK) return zvCMYK;
  return zv24RGB;
}

void ComplementBytes(Byte* Row, size_t Count) {
  for (size_t i = 0; i < Count; ++i) Row[i] = static_cast<Byte>(255 - Row[i]);
}

// The rows, until libjpeg, MaxRows or the bitmap ends, or the abort flag is set.
void ReadRows(TDecompressor& D, const TReadCall& C, TReadState& S) {
  jpeg_decompress_struct& info = D.Info;
  const Integer width = static_cast<Integer>(info.output_width);
  const Integer height = static_cast<Integer>(info.output_height);
  // Rows as stored go to the caller: as many as the data hold, or as asked.
  const Integer rowsWanted = C.Stored ? height : C.Bitmap->GetHeight();
  const Integer maxRows = C.MaxRows < 0 ? rowsWanted : C.MaxRows;
  const bool direct = S.Path == TRowPath::Direct && !C.Stored;
  const size_t samples = static_cast<size_t>(width) * static_cast<size_t>(info.output_components);
  std::vector<Byte> buffer(direct ? 0 : std::max(static_cast<size_t>(width) * 4, samples));
  const TZVConvertPixelRowProc convert = ConvertPixelRowHookInUse();
  TZVRowProgress progress(C.Progress, height, true);
  while (!*C.Abort && static_cast<Integer>(info.output_scanline) < height && S.Rows < maxRows &&
         S.Rows < rowsWanted) {
    Byte* row = C.Stored ? nullptr : static_cast<Byte*>(C.Bitmap->GetScanline(S.Rows));
    JSAMPROW target = direct ? row : buffer.data();
    JDIMENSION got = 0;
    if (!JpegGuarded(*D.Err, [&] { got = jpeg_read_scanlines(&info, &target, 1); })) {
      AbortJPEGStep(*D.Err, C.Abort, ("row " + std::to_string(S.Rows)).c_str());
      break;
    }
    if (got == 0) break;
    if (C.Stored) (*C.Stored)(S.Rows, buffer.data(), width, info.output_components);
    else if (S.Complement) ComplementBytes(target, samples);
    if (S.Path == TRowPath::ManagedRGB) convert(buffer.data(), 0, row, C.Params, width, 1);
    else if (S.Path == TRowPath::CMYKToRGB) convert(buffer.data(), 2, row, C.Params, width, 1);
    S.Rows += static_cast<Integer>(got);
    progress.Step();
  }
  // Rows as stored are owed up to the rows asked; the bitmap's, all its rows.
  const Integer owed = C.Stored ? std::min(rowsWanted, maxRows) : rowsWanted;
  if (S.Rows < owed) {
    if (!C.Stored) ZVClearRows(*C.Bitmap, S.Rows, owed - S.Rows);
    if (*C.Abort) return;  // the failed step kept its reason
    *C.Abort = true;
    KeepJPEGFailure("the data end after " + std::to_string(S.Rows) + " of " + std::to_string(owed) + " rows");
  }
}

// The size check, the decompressor's start, allocation and the rows.
void DecodePixels(TDecompressor& D, const TReadCall& C, TReadState& S) {
  jpeg_decompress_struct& info = D.Info;
  if (!JpegGuarded(*D.Err, [&] { jpeg_calc_output_dimensions(&info); })) {
    AbortJPEGStep(*D.Err, C.Abort, "the output size");
    return;
  }
  const TZVPixelFormat format = OutputFormat(info, C);
  // Rows that need no conversion land in the bitmap as libjpeg gives them: components of no known
  // colour space beyond what a pixel holds would run past the rows.
  if (S.Path == TRowPath::Direct && !C.Stored && info.output_components * 8 > PixelFormatBits(format)) {
    *C.Abort = true;
    KeepJPEGFailure(std::to_string(info.output_components) + " components of no known colour space, at most " +
                    std::to_string(PixelFormatBits(format) / 8));
    return;
  }
  ZVCheckImageSize(kJPEGCodecName,
                   TZVImageSize{.Width = info.output_width, .Height = info.output_height,
                                .BitsPerPixel = PixelFormatBits(format),
                                .BytesNeeded = Int64(info.image_width) * info.image_height * 3,
                                .BytesPresent = S.BytesPresent, .MaxExpansion = kJPEGMaxExpansion},
                   C.Progress);
  info.mem->max_memory_to_use = kJPEGMaxMemory;
  if (!JpegGuarded(*D.Err, [&] { jpeg_start_decompress(&info); })) {
    AbortJPEGStep(*D.Err, C.Abort, "the decompressor's start");
    return;
  }
  if (*C.Abort) return;
  C.Params->Width = static_cast<Integer>(info.output_width);
  C.Params->Height = static_cast<Integer>(info.output_height);
  if (!C.Stored) ZVAllocateImage(*C.Bitmap, C.Params->Width, C.Params->Height, format, C.Progress, kJPEGCodecName, "pixels");
  ReadRows(D, C, S);
}

// A whole read: header, parameters, metadata and pixels.
void ReadImage(TDecompressor& D, const TReadCall& C, TReadState& S) {
  jpeg_decompress_struct& info = D.Info;
  TIOParams* p = C.Params;
  jpeg_save_markers(&info, JPEG_COM, 0xFFFF);
  for (int m = 0; m < 16; ++m) jpeg_save_markers(&info, JPEG_APP0 + m, 0xFFFF);
  if (!JpegGuarded(*D.Err, [&] { jpeg_read_header(&info, TRUE); })) {
    *C.Abort = true;
    KeepJPEGFailure("the header cannot be read (" + JPEGMessageText(D.Err->FailedCode) + ")");
    return;
  }
  SetDpiFromDensity(info, p);
  FillMarkerList(info, p);
  const bool exif = C.WithMetadata && p->ReadMetadata && ReadMarkerMetadata(p);
  if (exif) S.TurnAtEnd = p->JPEG_AutoOrientation && !C.ParamsOnly;
  DefaultMissingDpi(p);
  if (exif) AlignExifResolution(p);
  if (p->EXIF_InteropIndex == "R03" && !(p->InputICCProfileOrNull() && p->InputICCProfileOrNull()->HasProfile())) {
    const Byte policy = GetGlobalSettings()->AdobeRGBHandling;
    if (policy == 1 || policy == 2) p->GetImageICCProfile()->LoadAdobeRgbProfile();
  }
  const TZVICC* profile = p->InputICCProfileOrNull();
  S.Managed = profile && profile->HasProfile() && GetGlobalSettings()->ApplyColorProfileOnLoad;
  if (*C.Abort) return;
  ChooseColorSpaces(info, C, S);
  info.do_fancy_upsampling = C.Fancy ? TRUE : FALSE;
  const Integer denominator = ScaleDenominator(p, static_cast<Integer>(info.image_width),
                                               static_cast<Integer>(info.image_height));
  info.scale_num = 1;
  info.scale_denom = static_cast<unsigned>(denominator);
  p->JPEG_ScaleUsed = denominator;
  if (C.ParamsOnly) {
    p->Width = static_cast<Integer>(info.image_width);
    p->Height = static_cast<Integer>(info.image_height);
    return;
  }
  DecodePixels(D, C, S);
}

// After the rows: the profile, libjpeg's finish step, the warnings and the orientation.
void FinishRead(TDecompressor& D, const TReadCall& C, TReadState& S) {
  TIOParams* p = C.Params;
  TZVICC* profile = p->InputICCProfileOrNull();
  if (C.ApplyColorProfile && S.Managed && profile && profile->HasTransform()) {
    profile->FreeTransform();
    p->JPEG_MarkerList->DeleteMarkersOfType(JPEG_APP2);
    if (GetGlobalSettings()->AdobeRGBHandling == 2) {
      p->EXIF_InteropIndex.clear();
      p->EXIF_InteropVersion.clear();
    }
  } else if (profile && profile->RawSize() > 0 && C.Bitmap && !C.ParamsOnly) {
    C.Bitmap->ICCProfile()->Assign(profile);
  }
  if (D.Created && !*C.Abort && !C.ParamsOnly) {
    // Detached: the too-few-scanlines condition of a partial read must not set the flag again.
    D.Err->AbortFlag = nullptr;
    if (!JpegGuarded(*D.Err, [&] { jpeg_finish_decompress(&D.Info); })) AbortJPEGStep(*D.Err, C.Abort, "the end of the data");
  }
  if (D.Created && D.Err->Pub.num_warnings > 0) {
    p->JPEG_WarningCount = static_cast<Integer>(D.Err->Pub.num_warnings);
    p->JPEG_WarningCode = D.Err->WarningCode;  // the last warning's, not a trace message's
  }
  if (S.TurnAtEnd && C.Bitmap && !C.Bitmap->IsEmpty()) {
    try {
      ApplyExifOrientation(C.Bitmap, p->EXIF_Orientation);
      p->SetExifOrientation(1);
    } catch (const std::exception&) {
      // No image operations installed: the image stays as stored, its orientation says so.
    }
  }
}

Integer ReadNormal(const TReadCall& C) {
  TIOParams* p = C.Params;
  p->JPEG_WarningCount = 0;
  p->JPEG_WarningCode = 0;
  ZVClearReason();  // what an earlier read kept is not this read's
  const Int64 start = FindJPEGStart(C.Stream);
  if (start < 0) {
    *C.Abort = true;
    KeepJPEGFailure("no JPEG data within 150 bytes of the stream position");
    return 0;
  }
  C.Stream->SetPosition(start);
  if (C.ReadICC) ReadJPEGICCProfile(C.Stream, p);
  TReadState state;
  state.BytesPresent = C.Stream->Size() - start;
  TDecompressor d(C.Abort);
  try {
    if (d.Created && !*C.Abort) {
      bool ok = true;
      if (C.Tables && C.Tables != C.Stream && !C.ParamsOnly) {
        InstallJPEGStreamSource(&d.Info, C.Tables, C.Abort);
        ok = JpegGuarded(*d.Err, [&] { jpeg_read_header(&d.Info, FALSE); });
        if (!ok) AbortJPEGStep(*d.Err, C.Abort, "the shared tables");
      }
      if (ok) InstallJPEGStreamSource(&d.Info, C.Stream, C.Abort);
      if (ok && !*C.Abort) ReadImage(d, C, state);
    } else if (!d.Created) {
      AbortJPEGStep(*d.Err, C.Abort, "the decompressor's creation");
    }
  } catch (const std::exception& e) {
    *C.Abort = true;
    ZVKeepReason(e.what());
  }
  try {
    FinishRead(d, C, state);
  } catch (const std::exception& e) {
    *C.Abort = true;
    ZVKeepReason(e.what());
  }
  return state.Rows;
}

// The EXIF thumbnail, or else the picture at the largest reduction that keeps 300 pixels a side.
Integer ReadExifThumbnail(TReadCall C, bool& Done) {
  TIOParams* p = C.Params;
  Done = true;
  p->EXIF_Bitmap.reset();
  p->JPEG_GetExifThumbnail = false;
  const Integer wantedW = p->Width, wantedH = p->Height;
  const Int64 start = C.Stream->Position();
  TReadCall probe = C;
  probe.ParamsOnly = probe.WithMetadata = true;
  probe.Native = p->NativePixelFormat;
  probe.ReadICC = false;
  ReadNormal(probe);
  C.Stream->SetPosition(start);
  p->JPEG_GetExifThumbnail = true;
  if (p->EXIF_Bitmap && !p->EXIF_Bitmap->IsEmpty()) {
    C.Bitmap->Assign(p->EXIF_Bitmap.get());
    return 0;
  }
  if (p->JPEG_Scale == 1) {
    p->Width = p->Height = 300;
    p->JPEG_Scale = 0;
    p->JPEG_GetExifThumbnail = false;
    TReadCall reduced = probe;
    reduced.ParamsOnly = false;
    const Integer rows = ReadNormal(reduced);
    p->JPEG_Scale = 1;
    p->Width = wantedW;
    p->Height = wantedH;
    p->JPEG_GetExifThumbnail = true;
    return rows;
  }
  p->Width = p->FileWidth = wantedW;
  p->Height = p->FileHeight = wantedH;
  Done = false;
  return 0;
}
}  // namespace

Integer ReadJPEGStream(TStream* Stream, TStream* TablesStream, TZVBitmap* Bitmap, TIOParams* Params,
                       TZVProgressRecord& Progress, const TZVJPEGReadOptions& O) {
  TZVAbortFlag ownFlag{false};
  TReadCall call{.Stream = Stream, .Tables = TablesStream, .Bitmap = Bitmap, .Params = Params,
                 .Progress = Progress, .Abort = Progress.Aborting ? Progress.Aborting : &ownFlag,
                 .ParamsOnly = O.ParamsOnly || Bitmap == nullptr, .Raw = O.RawComponents,
                 .WithMetadata = O.WithMetadata, .ComplementCMYK = O.ComplementCMYK,
                 .ApplyColorProfile = O.ApplyColorProfile, .ReadICC = O.ReadICCProfile, .MaxRows = O.MaxRows,
                 .Native = O.NativePixelFormat, .Fancy = O.FancyUpsampling,
                 .Stored = O.StoredRows ? &O.StoredRows : nullptr};
  Integer rows = 0;
  ZVReadWithinBoundary(Progress, [&] {
    if (Params->JPEG_GetExifThumbnail && Bitmap != nullptr) {
      bool done = false;
      rows = ReadExifThumbnail(call, done);
      if (done) return;
    }
    rows = ReadNormal(call);
  });
  return rows;
}

namespace {
// The chunks of one profile by their index; a chunk index seen again replaces the earlier.
struct TICCChunks {
  std::map<Integer, std::vector<Byte>> Chunks;
  Int64 Total = 0;
  Integer Seen = 0;
};

// One APP2 payload: an "ICC_PROFILE" chunk numbered 1..count is kept; true when all are seen.
bool TakeICCChunk(const std::vector<Byte>& Payload, TICCChunks& Into) {
  static constexpr char kTag[] = "ICC_PROFILE";
  if (Payload.size() < 14 || std::memcmp(Payload.data(), kTag, sizeof kTag) != 0) return false;
  const Integer number = Payload[12], count = Payload[13];
  if (number == 0 || number > count) return false;  // refused: no place in the profile
  std::vector<Byte>& chunk = Into.Chunks[number - 1];
  Into.Total -= static_cast<Int64>(chunk.size());
  chunk.assign(Payload.begin() + 14, Payload.end());
  Into.Total += static_cast<Int64>(chunk.size());
  return ++Into.Seen == count;
}

// Scans the segments before the frame header for the chunks.
void ScanICCChunks(TStream* In, TICCChunks& Into) {
  Byte b = 0, m = 0;
  auto next = [In](Byte& B) { return In->Read(&B, 1) == 1; };
  while (next(b)) {
    if (b != 0xFF) continue;
    if (!next(m)) return;
    if (m <= 0xBF || (m >= 0xD0 && m <= 0xD8) || m == 0xFF) continue;
    const bool skip = m == 0xC4 || m == 0xC8 || m == 0xCC || (m >= 0xDA && m <= 0xFE && m != 0xE2);
    if (!skip && m != 0xE2) return;  // a frame header or the end: no more chunks
    Byte len[2] = {};
    if (In->Read(len, 2) != 2) return;
    const Integer l = ZVLoadBE16(len);
    if (l < 2) return;  // a length that does not count itself: the segments end here
    if (skip) {
      In->Seek(std::min<Int64>(l - 2, std::max<Int64>(0, In->Size() - In->Position())), soCurrent);
      continue;
    }
    std::vector<Byte> payload(static_cast<size_t>(l - 2));
    if (In->Read(payload.data(), l - 2) != l - 2) return;
    if (TakeICCChunk(payload, Into)) return;
  }
}
}  // namespace

void ReadJPEGICCProfile(TStream* Stream, TIOParams* Params) {
  const Int64 start = Stream->Position();
  TICCChunks chunks;
  try {
    TZVBufferedReadStream in(Stream, false, kStreamBufferSize);
    in.SetPosition(start);
    ScanICCChunks(&in, chunks);
  } catch (const std::exception&) {
    chunks.Total = 0;  // a failing stream gives no profile
  }
  Stream->SetPosition(start);
  if (chunks.Total <= 0) return;
  std::vector<Byte> profile;
  profile.reserve(static_cast<size_t>(chunks.Total));
  for (const auto& [index, data] : chunks.Chunks) profile.insert(profile.end(), data.begin(), data.end());
  try {
    Params->GetImageICCProfile()->LoadFromBuffer(profile.data(), static_cast<Int64>(profile.size()));
  } catch (const std::exception&) {
    // A profile the colour library refuses is left out; the pixels still read.
  }
}
