// A logical font's face and styles as the canvas names them, for the units that draw or convert
// text objects.
#pragma once

#include <string>
#include "Canvas.h"
#include "StrUtils.h"
#include "zvsyshelpers.h"

namespace zvvectfonts {

inline std::string FaceOf(const TLogFontW& F) { return Utf16ToUtf8(std::u16string(F.lfFaceName)); }

inline TFontStyles StylesOf(const TLogFontW& F) {
  TFontStyles s;
  if (F.lfWeight >= 700) s.Include(fsBold);
  if (F.lfItalic) s.Include(fsItalic);
  if (F.lfUnderline) s.Include(fsUnderline);
  if (F.lfStrikeOut) s.Include(fsStrikeOut);
  return s;
}

}  // namespace zvvectfonts
