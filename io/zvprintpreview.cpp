// The print preview's settings and their text form.
#include "zvprintpreview.h"
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include "StrUtils.h"
#include "hyzvdefs.h"

namespace {

// Tells which C++ type lies at a key's Offset. PrintValueText and PrintValueParse cast by it
// alone, so a kind that does not match the field would read or write the wrong bytes.
enum class TPrintValueKind : uint8_t { Real, Int, Byte8, Bool, Color };
struct TPrintPreviewKey {
  const char* Name;
  TPrintValueKind Kind;
  size_t Offset;
};

#define ZV_PRINT_KEY(NAME, KIND, FIELD) {NAME, TPrintValueKind::KIND, offsetof(TIOPrintPreviewParams, FIELD)}
// The row order is the line order of GetText. Names must be upper case, because SetText raises the
// key it read to upper case before comparing.
const TPrintPreviewKey kPrintPreviewKeys[] = {
    ZV_PRINT_KEY("MARGINTOP", Real, MarginTop),
    ZV_PRINT_KEY("MARGINLEFT", Real, MarginLeft),
    ZV_PRINT_KEY("MARGINRIGHT", Real, MarginRight),
    ZV_PRINT_KEY("MARGINBOTTOM", Real, MarginBottom),
    ZV_PRINT_KEY("POSITION", Byte8, Position),
    ZV_PRINT_KEY("SIZE", Byte8, Size),
    ZV_PRINT_KEY("WIDTH", Real, Width),
    ZV_PRINT_KEY("HEIGHT", Real, Height),
    ZV_PRINT_KEY("GAMMA", Real, Gamma),
    ZV_PRINT_KEY("PRINTTHUMBNAILS", Bool, PrintThumbnails),
    ZV_PRINT_KEY("THUMBNAILCOLUMNS", Int, ThumbnailColumns),
    ZV_PRINT_KEY("THUMBNAILROWS", Int, ThumbnailRows),
    ZV_PRINT_KEY("THUMBNAILSPACING", Real, ThumbnailSpacing),
    ZV_PRINT_KEY("THUMBNAILSTYLE", Byte8, ThumbnailStyle),
    ZV_PRINT_KEY("THUMBNAILSHOWTEXT", Bool, ThumbnailShowText),
    ZV_PRINT_KEY("CONTACTSHEETWIDTH", Int, ContactSheetWidth),
    ZV_PRINT_KEY("CONTACTSHEETHEIGHT", Int, ContactSheetHeight),
    ZV_PRINT_KEY("CONTACTSHEETMARGINS", Int, ContactSheetMargins),
    ZV_PRINT_KEY("CONTACTSHEETSPACING", Int, ContactSheetSpacing),
    ZV_PRINT_KEY("HEADINGSIZE", Int, HeadingSize),
    ZV_PRINT_KEY("HEADINGCOLOR", Color, HeadingColor),
    ZV_PRINT_KEY("DLGWIDTH", Int, DlgWidth),
    ZV_PRINT_KEY("DLGHEIGHT", Int, DlgHeight),
    ZV_PRINT_KEY("DLGMAXIMIZED", Bool, DlgMaximized),
    ZV_PRINT_KEY("PRINTSELECTED", Bool, PrintSelected),
    ZV_PRINT_KEY("MAXIDLGWIDTH", Int, MaxiDlgWidth),
    ZV_PRINT_KEY("MAXIDLGHEIGHT", Int, MaxiDlgHeight),
    ZV_PRINT_KEY("MAXIDLGMAXIMIZED", Bool, MaxiDlgMaximized),
};
#undef ZV_PRINT_KEY
// Compares the row count with a fixed number, so a new setting needs both its row and a higher
// count here.
static_assert(std::size(kPrintPreviewKeys) == 28, "every print-preview setting has a key");

std::string PrintRealText(double V) { return FloatToStr(V); }

std::string PrintValueText(const TIOPrintPreviewParams& P, const TPrintPreviewKey& K) {
  const char* base = reinterpret_cast<const char*>(&P) + K.Offset;
  switch (K.Kind) {
    case TPrintValueKind::Real: return PrintRealText(*reinterpret_cast<const double*>(base));
    case TPrintValueKind::Int: return std::to_string(*reinterpret_cast<const Integer*>(base));
    // std::to_string promotes the byte to an integer, so a Position of 4 is written as the digit
    // "4", not as a character with that code.
    case TPrintValueKind::Byte8: return std::to_string(*reinterpret_cast<const Byte*>(base));
    case TPrintValueKind::Bool: return *reinterpret_cast<const bool*>(base) ? "true" : "false";
    case TPrintValueKind::Color: return std::to_string(*reinterpret_cast<const TColor*>(base));
  }
  return {};
}

// Parses Text for the key into the field at Out; false when it does not read as the type.
bool PrintValueParse(const TPrintPreviewKey& K, const std::string& Text, char* Out) {
  // Needed for the integer kinds: strtoll on an empty text stops at the terminator and returns 0,
  // which would pass as a valid number.
  if (Text.empty()) return false;
  char* end = nullptr;
  switch (K.Kind) {
    case TPrintValueKind::Real: {
      Extended v = 0;
      // Finiteness is tested after narrowing to double, the type that is stored, so infinities and
      // NaN never reach a field.
      if (!TryStrToFloat(Text, v) || !std::isfinite(double(v))) return false;
      *reinterpret_cast<double*>(Out) = double(v);
      return true;
    }
    case TPrintValueKind::Int:
    case TPrintValueKind::Byte8:
    case TPrintValueKind::Color: {
      // Text left after the digits, as in "12px", fails the check of end. On overflow strtoll
      // returns the nearest long long limit, which lies outside each range below, so overlong
      // numbers are refused too. For a Byte8 key "255" is taken and "256" is not.
      const long long v = std::strtoll(Text.c_str(), &end, 10);
      if (*end != '\0') return false;
      if (K.Kind == TPrintValueKind::Byte8) {
        if (v < 0 || v > 255) return false;
        *reinterpret_cast<Byte*>(Out) = static_cast<Byte>(v);
      } else if (K.Kind == TPrintValueKind::Int) {
        if (v < INT32_MIN || v > INT32_MAX) return false;
        *reinterpret_cast<Integer*>(Out) = static_cast<Integer>(v);
      } else {
        // The range covers signed and unsigned 32-bit values, so a colour may be written as a
        // negative number or as one above INT32_MAX.
        if (v < INT32_MIN || v > UINT32_MAX) return false;
        *reinterpret_cast<TColor*>(Out) = static_cast<TColor>(v);
      }
      return true;
    }
    case TPrintValueKind::Bool:
      // Only keys are matched without regard to case; a value such as "True" is refused.
      if (Text == "true" || Text == "1") {
        *reinterpret_cast<bool*>(Out) = true;
      } else if (Text == "false" || Text == "0") {
        *reinterpret_cast<bool*>(Out) = false;
      } else {
        return false;
      }
      return true;
  }
  return false;
}

// Also removes the CR that std::getline leaves at the end of a CR LF line. A text of blanks only
// gives an empty one, as the first loop then runs up to b.
std::string PrintTrim(const std::string& S) {
  size_t a = 0, b = S.size();
  while (a < b && std::isspace(static_cast<unsigned char>(S[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(S[b - 1]))) --b;
  return S.substr(a, b - a);
}

}  // namespace

std::string TIOPrintPreviewParams::GetText() const {
  std::string out;
  for (const auto& k : kPrintPreviewKeys) out += std::string(k.Name) + "=" + PrintValueText(*this, k) + "\r\n";
  return out;
}

void TIOPrintPreviewParams::SetText(const std::string& Text) {
  // Values are parsed into a copy that replaces the object only after the last line, so an
  // exception midway leaves the settings as they were. Keys the text does not name keep their
  // current values, and a repeated key takes its last value.
  TIOPrintPreviewParams next = *this;
  std::istringstream lines(Text);
  std::string line;
  while (std::getline(lines, line)) {
    // The first "=" divides the line, so later ones belong to the value. The line " gamma = 2.5"
    // becomes key "GAMMA" and value "2.5".
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = PrintTrim(line.substr(0, eq));
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string value = PrintTrim(line.substr(eq + 1));
    for (const auto& k : kPrintPreviewKeys) {
      if (key != k.Name) continue;
      if (!PrintValueParse(k, value, reinterpret_cast<char*>(&next) + k.Offset))
        throw EZVException("Print preview setting " + key + " has a bad value \"" + value + "\"");
    }
  }
  *this = next;
}
