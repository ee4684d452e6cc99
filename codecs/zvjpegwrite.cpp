// The JPEG writer: the working copy, libjpeg's settings from the parameters, the markers (ICC
// profile in APP2 chunks) and the rows. libjpeg errors raise EZVJpegException after clean-up.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvcms.h"
#include "zvcodecframe.h"
#include "zvicc.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvjpegglue.h"
#include "zvmarkers.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"
#include "zvscopeexit.h"

using namespace zvjpeg;

namespace {
// Writes a bitmap as a JPEG through libjpeg in a fixed order: flatten or convert the pixels,
// configure, start, markers, rows, finish. WriteJPEGStream takes one TCompressor through these
// steps. One abort flag, the progress record's or a local one, is shared by the compressor, the
// stream destination and the row loop. The parameters are written to as well: the colour space may
// change from grey, and the marker list is sorted and can get new ICC chunks.
// WriteDocumentJPEGStream runs the same path with the CMYK choices replaced by YCbCr.
constexpr Integer kICCChunkData = 32000;

// Colour spaces by JPEG_ColorSpace: 0 RGB, 1 grey, 2 YCbCr, 3 CMYK, 4 YCCK (others RGB).
struct TWriteSpaces {
  J_COLOR_SPACE File = JCS_RGB;
  // True when the rows go to libjpeg as four bytes per pixel. Configure and WriteRows must agree
  // on it, or libjpeg would read rows of the wrong length.
  bool CMYKInput = false;
};

TWriteSpaces SpacesOf(Integer ColorSpace) {
  switch (ColorSpace) {
    case 1: return {JCS_GRAYSCALE, false};
    case 2: return {JCS_YCbCr, false};
    case 3: return {JCS_CMYK, true};
    case 4: return {JCS_YCCK, true};
    default: return {JCS_RGB, false};
  }
}

// The writer's own zv24RGB pixels, alpha flattened onto white; null when the image serves as it is.
std::unique_ptr<TZVBitmap> WorkingCopy(const TZVBitmap& Bitmap, TZVProgressRecord& Progress) {
  const TZVBitmap* alpha = Bitmap.GetAlphaChannelOrNil();
  if (alpha && !alpha->Full) {
    auto copy = TZVBitmap::CreateFrom(ZVReadOnlySource(Bitmap));
    if (!copy || copy->IsEmpty())
      ZVCodecFail(Progress, kJPEGCodecName, "working copy",
                  "cannot allocate " + std::to_string(Bitmap.GetWidth()) + " x " + std::to_string(Bitmap.GetHeight()) +
                      " pixels");
    if (copy->GetPixelFormat() != zv24RGB) copy->ConvertPixelFormat(zv24RGB);
    copy->RemoveAlphaChannel(true, clWhite);
    return copy;
  }
  if (Bitmap.GetPixelFormat() != zv24RGB) return ZVConvertedCopy(Bitmap, zv24RGB, Progress, kJPEGCodecName);
  return nullptr;
}

Word DensityOf(Integer Dpi, Integer Default) {
  // Zero asks for the default. The clamp fits libjpeg's 16-bit density fields: 70000 becomes
  // 65535, and a negative value or a zero default becomes 1.
  const Integer d = Dpi == 0 ? Default : Dpi;
  return static_cast<Word>(std::clamp<Integer>(d, 1, 65535));
}

// Size, colour spaces, density, coding choices, sampling and progression.
void Configure(jpeg_compress_struct& Info, const TZVBitmap& Source, const TIOParams* P) {
  const TWriteSpaces spaces = SpacesOf(P->JPEG_ColorSpace);
  Info.image_width = static_cast<JDIMENSION>(Source.GetWidth());
  Info.image_height = static_cast<JDIMENSION>(Source.GetHeight());
  // libjpeg reads the rows as blue, green, red: the order of zv24RGB.
  Info.in_color_space = spaces.CMYKInput ? JCS_CMYK : JCS_EXT_BGR;
  Info.input_components = spaces.CMYKInput ? 4 : 3;
  // Needs in_color_space and resets the other settings, so everything below has to come after it.
  jpeg_set_defaults(&Info);
  // Fills the component table with its sampling factors and chooses between the JFIF and Adobe
  // markers, so the changes to either further down must follow it.
  jpeg_set_colorspace(&Info, spaces.File);
  const TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  Info.density_unit = 1;
  Info.X_density = DensityOf(P->DpiX, gs->DefaultDpiX);
  Info.Y_density = DensityOf(P->DpiY, gs->DefaultDpiY);
  Info.dct_method = P->JPEG_DCTMethod <= 2 ? static_cast<J_DCT_METHOD>(Byte(P->JPEG_DCTMethod)) : JDCT_ISLOW;
  Info.optimize_coding = P->JPEG_OptimalHuffman ? TRUE : FALSE;
  Info.smoothing_factor = std::clamp<Integer>(P->JPEG_Smooth, 0, 100);
  // TRUE keeps the quantisation values within 255, as baseline JPEG needs.
  jpeg_set_quality(&Info, P->JPEG_Quality, TRUE);
  if (spaces.File == JCS_YCbCr) {
    static constexpr int kLuma[3][2] = {{2, 1}, {2, 2}, {1, 1}};
    // 0 gives 4:2:2, 1 gives 4:2:0 and 2 gives 4:4:4, since chroma is 1 x 1 below. A larger value
    // keeps libjpeg's own luma factors of 2 x 2.
    if (P->JPEG_ChromaSubsampling <= 2) {
      Info.comp_info[0].h_samp_factor = kLuma[P->JPEG_ChromaSubsampling][0];
      Info.comp_info[0].v_samp_factor = kLuma[P->JPEG_ChromaSubsampling][1];
    }
    for (int c = 1; c < 3; ++c) Info.comp_info[c].h_samp_factor = Info.comp_info[c].v_samp_factor = 1;
  }
  if (spaces.File == JCS_CMYK) Info.write_JFIF_header = TRUE;  // beside libjpeg's Adobe marker
  // Builds the scan script from the component count and colour space, so both must be set by now.
  if (P->JPEG_Progressive) jpeg_simple_progression(&Info);
}

// What the file's samples hold: grey, CMYK (also as YCCK) or RGB (also as YCbCr).
TZVPageColors PageColorsOf(Integer ColorSpace) {
  const J_COLOR_SPACE file = SpacesOf(ColorSpace).File;
  return file == JCS_GRAYSCALE                  ? TZVPageColors::Grey
         : file == JCS_CMYK || file == JCS_YCCK ? TZVPageColors::CMYK
                                                : TZVPageColors::RGB;
}

bool IsICCChunk(const TZVMarkerList& List, Integer Index) {
  static constexpr char kTag[] = "ICC_PROFILE";
  // sizeof counts the tag's closing zero, so 12 bytes are compared. The length test comes first to
  // keep memcmp inside the marker's data.
  return List.GetMarkerType(Index) == JPEG_APP2 && List.GetMarkerLength(Index) >= Integer(sizeof kTag) &&
         std::memcmp(List.GetMarkerData(Index), kTag, sizeof kTag) == 0;
}

// The profile's chunks, then every marker but APP14 in the writers' order. A profile of another
// colour space than the file's is left out, also the chunks of it kept from reading.
void WriteMarkers(TCompressor& C, TIOParams* P) {
  const TZVICC* profile = P->InputICCProfileOrNull();
  const bool described = profile && profile->RawSize() > 0 && !profile->TransformApplied();
  const bool embedded = ZVProfileToEmbed(*P, PageColorsOf(P->JPEG_ColorSpace)) != nullptr;
  if (embedded) SplitICCToAPP2(P);
  TZVMarkerList* list = P->JPEG_MarkerList.get();
  list->SortMarkers();
  for (Integer i = 0; i < list->GetCount(); ++i) {
    if (list->GetMarkerType(i) == JPEG_APP14) continue;  // libjpeg writes its own Adobe marker
    // A profile that is present but not embedded takes its old chunks out with it. When neither
    // flag is set, ICC chunks in the list go out as they stand.
    if (described && !embedded && IsICCChunk(*list, i)) continue;
    const Integer code = list->GetMarkerType(i);
    const Byte* data = list->GetMarkerData(i);
    const auto length = static_cast<unsigned>(list->GetMarkerLength(i));
    // libjpeg accepts markers only between jpeg_start_compress and the first row.
    JpegStep(*C.Err, [&] { jpeg_write_marker(&C.Info, code, data, length); });
  }
}

// The rows, from top to bottom.
void WriteRows(TCompressor& C, const TZVBitmap& Source, bool CMYKInput, bool Complement, TZVProgressRecord& Progress,
               TZVAbortFlag* Abort) {
  jpeg_compress_struct& info = C.Info;
  const Integer width = Source.GetWidth(), height = Source.GetHeight();
  std::vector<Byte> cmyk(CMYKInput ? static_cast<size_t>(width) * 4 : 0);
  const TZVConvertPixelRowProc convert = ConvertPixelRowHookInUse();
  TZVRowProgress progress(Progress, height, true);
  while (static_cast<Integer>(info.next_scanline) < height && !*Abort) {
    const void* row = Source.constScanLine(static_cast<Integer>(info.next_scanline));
    // libjpeg only reads the rows it is given.
    JSAMPROW target = static_cast<JSAMPROW>(const_cast<void*>(row));
    if (CMYKInput) {
      convert(row, 1, cmyk.data(), nullptr, width, 2);
      if (Complement)
        for (Byte& b : cmyk) b = Byte(255 - b);
      target = cmyk.data();
    }
    JpegStep(*C.Err, [&] { jpeg_write_scanlines(&info, &target, 1); });
    progress.Step();
  }
}
}  // namespace

void SplitICCToAPP2(TIOParams* Params) {
  TZVMarkerList* list = Params->JPEG_MarkerList.get();
  // Old chunks go first, so a second write does not pile up copies. Without a profile the list is
  // left with no APP2 marker at all.
  list->DeleteMarkersOfType(JPEG_APP2);
  const TZVICC* profile = Params->InputICCProfileOrNull();
  if (!profile || profile->RawSize() <= 0) return;
  const Byte* data = profile->RawData();
  const Integer size = profile->RawSize();
  // Rounds up: 70000 bytes give 3 chunks of 32000, 32000 and 6000, while 64000 give exactly 2.
  const Integer count = (size + kICCChunkData - 1) / kICCChunkData;
  // The chunk number and the count take one byte each, which limits a profile to 255 x 32000 =
  // 8160000 bytes.
  if (count > 255) throw EZVException("JPEG ICC profile: " + std::to_string(size) + " bytes need more than 255 chunks");
  std::vector<Byte> payload;
  for (Integer k = 1, at = 0; k <= count; ++k, at += kICCChunkData) {
    const Integer n = std::min(kICCChunkData, size - at);
    static constexpr char kTag[] = "ICC_PROFILE";
    // The tag with its zero, the number (from 1) and the count make 14 bytes, so a chunk has at
    // most 32014, within a marker's limit of 65533.
    payload.assign(kTag, kTag + sizeof kTag);
    payload.push_back(static_cast<Byte>(k));
    payload.push_back(static_cast<Byte>(count));
    payload.insert(payload.end(), data + at, data + at + n);
    list->AddMarker(JPEG_APP2, payload.data(), static_cast<Integer>(payload.size()));
  }
}

void WriteJPEGStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  WriteJPEGStream(Stream, Bitmap, Params, Progress, {});
}

void WriteJPEGStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress,
                     const TZVJPEGWriteOptions& O) {
  TZVAbortFlag ownFlag{false};
  TZVAbortFlag* abort = Progress.Aborting ? Progress.Aborting : &ownFlag;
  // An empty picture writes nothing and is reported through the abort flag, not by an exception.
  if (Bitmap.GetWidth() == 0 || Bitmap.GetHeight() == 0) {
    *abort = true;
    return;
  }
  *abort = false;
  TCompressor c(abort);
  if (!c.Created) RaiseJpegError(*c.Err);
  InstallJPEGStreamDestination(&c.Info, Stream, abort);
  const std::unique_ptr<TZVBitmap> copy = WorkingCopy(Bitmap, Progress);
  const TZVBitmap& source = copy ? *copy : Bitmap;
  if (*abort) return;
  // Grey that a file's read left (or a writer stored) holds while the picture is grey.
  if (Params->JPEG_ColorSpace == 1 && !Params->SetByApplication(&TIOParamsFields::JPEG_ColorSpace) &&
      !ZVPictureColours(source, 0).Grey)
    Params->JPEG_ColorSpace = 2;
  // Has to follow the change of colour space above, since Configure and the later steps read it
  // from the parameters.
  JpegStep(*c.Err, [&] { Configure(c.Info, source, Params); });
  JpegStep(*c.Err, [&] { jpeg_start_compress(&c.Info, TRUE); });
  WriteMarkers(c, Params);
  WriteRows(c, source, SpacesOf(Params->JPEG_ColorSpace).CMYKInput, O.ComplementCMYK, Progress, abort);
  // After an abort rows are missing, and libjpeg treats finishing too early as an error.
  if (!*abort) JpegStep(*c.Err, [&] { jpeg_finish_compress(&c.Info); });
}

Byte WriteDocumentJPEGStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  const Byte asked = Params->JPEG_ColorSpace;
  const Byte written = asked == 3 || asked == 4 ? Byte(2) : asked;
  Params->JPEG_ColorSpace = written;
  {
    // Also runs when the write throws, and undoes a change from grey made inside it, so the
    // caller's setting survives.
    const auto restore = ZVOnScopeExit([&] { Params->JPEG_ColorSpace = asked; });
    WriteJPEGStream(Stream, Bitmap, Params, Progress);
  }
  return written;
}
