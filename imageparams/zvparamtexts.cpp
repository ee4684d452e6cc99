/*
 * Builds short display texts from an image's parameters, taking format names from the format
 * registry and words from the current language's table. The format text and the size text are
 * independent; the latter uses ColorCountText for its colour counts.
 */
#include "zvparamtexts.h"

#include "zvformats.h"
#include "zvioparams.h"
#include "zvsettings.h"
#include "zvtexthelpers.h"
#include "zvwordtable.h"

namespace {

// The variant text of a format, from its row; empty when the parameters name none.
std::string FormatVariant(const TIOParams& p) {
  const TZVFormatRow* row = FindFormatRow(p.FileType);
  return row && row->VariantText ? row->VariantText(p) : std::string();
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
  // Other languages get the full grouped number.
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
  // Four 8-bit samples count as 2^24 colours, not 2^32.
  if (s == 4 && b == 8) {
    colors = ColorCountText(16777216) + " " + word;
  } else if (s == 3 && b == 16) {
    colors = "48 bit " + word;
  } else if (s > 0 && b > 0 && Int64(s) * b < 32) {
    // One sample of 8 bits gives 1 << 8 = 256, three give 1 << 24. The 64-bit operand keeps a
    // 31-bit shift positive.
    colors = ColorCountText(Int64(1) << (s * b)) + " " + word;
  } else if (s > 0 && b > 0) {
    // Layouts of 32 bits and more other than the two above: their bit depth.
    colors = IntToText(Int64(s) * b) + " bit " + word;
  }
  return JoinWithSeparator(size, colors, ", ");
}
