#include "zvparamtexts.h"

#include "zvformats.h"
#include "zvioparams.h"
#include "zvsettings.h"
#include "zvtexthelpers.h"
#include "zvwordtable.h"

namespace {

// The variant text of a format, empty when the parameters name none.
std::string FormatVariant(const TIOParams& p) {
  static const char* const kTiff[] = {"Uncompressed", "Huffman",      "Group 3 Fax", "Group 3 Fax 2D",
                                      "Group 4 Fax",  "LZW",          "Jpeg v5",     "Jpeg",
                                      "PackBits RLE", "ZIP",          "Deflate"};
  static const char* const kJpeg[] = {"", "Gray Scale", "YCbCr", "CMYK", "YCbCrK"};
  static const char* const kBmp[] = {"v1", "v3", "OS/2 v1", "OS/2 v2", "v4", "v5"};
  static const char* const kJ2000[] = {"Gray Scale", "RGB", "YCbCr"};
  auto pick = [](const auto& table, Integer i) -> std::string {
    return i >= 0 && size_t(i) < std::size(table) ? table[i] : "";
  };
  switch (p.FileType) {
    case zvfTIFF: return pick(kTiff, p.TIFF_Compression);
    case zvfGIF: return p.GIF_Interlaced ? "Interlaced" : "";
    case zvfJPEG: return pick(kJpeg, p.JPEG_ColorSpace);
    case zvfPCX: return p.PCX_Compression == 0 ? "Uncompressed" : "";
    case zvfBMP: return pick(kBmp, p.BMP_Version);
    case zvfPNG: return p.PNG_Interlaced ? "Interlaced" : "";
    case zvfTGA: return p.TGA_Compressed ? "Compressed" : "Uncompressed";
    case zvfJP2:
    case zvfJ2K: return pick(kJ2000, p.J2000_ColorSpace);
    case zvfRAW: {
      std::string cam = TrimText(p.RAW_Camera);
      return cam.size() <= 15 ? cam : "";
    }
    default: return "";
  }
}

}  // namespace

AnsiString DescribeFileFormat(const TIOParams& Params) {
  const TZVFileFormatInfo* info = FindFileFormatInfo(Params.FileType);
  if (!info) return "";
  const std::string ext = UpperCaseText(info->DefaultExtension);
  const std::string variant = FormatVariant(Params);
  if (variant.empty()) return info->Description + " (" + ext + ")";
  return info->Description + " (" + ext + " " + variant + ")";
}

AnsiString ColorCountText(Int64 Count) {
  if (Count == 16777216 && IsLanguageEnglish()) return "16M";
  return FormatGroupedInteger(Count, 0);
}

AnsiString DescribeImageSize(const TIOParams& Params) {
  std::string size;
  if (Params.FileWidth > 0 && Params.FileHeight > 0)
    size = IntToText(Params.FileWidth) + " x " + IntToText(Params.FileHeight) + " " + LookupWordUTF8(137);
  std::string colors;
  const Integer s = Params.SamplesPerPixel, b = Params.BitsPerSample;
  const std::string word = LookupWordUTF8(57);
  if (s == 4 && b == 8) {
    colors = ColorCountText(16777216) + " " + word;
  } else if (s == 3 && b == 16) {
    colors = "48 bit " + word;
  } else if (s > 0 && b > 0 && Int64(s) * b < 32) {
    colors = ColorCountText(Int64(1) << (s * b)) + " " + word;
  } else if (s > 0 && b > 0) {
    // Layouts of 32 bits and more other than the two above: their bit depth.
    colors = IntToText(Int64(s) * b) + " bit " + word;
  }
  return JoinWithSeparator(size, colors, ", ");
}
