// String helpers of the runtime library: UTF-8/UTF-16 and code-page conversion,
// number texts (always with "." as decimal separator, whatever the locale), case and trimming.
#pragma once
#include <string>
#include "SysTypes.h"
#include "SysUtils.h"

// ---- Unicode and code pages ----

// UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& S);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& S);

constexpr Integer CP_ACP = 0;   // the system code page; UTF-8 on Linux
constexpr Integer CP_UTF8 = 65001;

// The iconv name of a Windows code page number, or nullptr when it has none here.
const char* CodePageToIconvName(Integer CodePage);
// Whether text in this code page can be converted.
bool IsCodePageSupported(Integer CodePage);

// Bytes in CodePage to UTF-8. Bytes that are not valid in the code page become U+FFFD.
// Raises EConvertError for an unknown code page.
std::string CodePageToUtf8(const std::string& Bytes, Integer CodePage);
// UTF-8 to bytes in CodePage. Characters the code page lacks become '?'.
// Raises EConvertError for an unknown code page.
std::string Utf8ToCodePage(const std::string& Utf8, Integer CodePage);
// The same between a code page and UTF-16.
std::u16string CodePageToUtf16(const std::string& Bytes, Integer CodePage);
std::string Utf16ToCodePage(const std::u16string& S, Integer CodePage);

// ---- Numbers ----

// The number texts below are those the library stores (property texts, markup, settings, file
// headers): they write and read "." whatever the process locale, also when a host program set
// its own locale or created its toolkit application first. Numbers shown to the user that follow
// a locale put its separator in on top of these.

// Runs the C library's number conversions of the calling thread (printf, strtod and their kin)
// in the "C" locale while it lives, whatever the locale of the process; the thread's previous
// locale comes back at its end.
class TCNumericScope {
 public:
  TCNumericScope();
  ~TCNumericScope();
  TCNumericScope(const TCNumericScope&) = delete;
  TCNumericScope& operator=(const TCNumericScope&) = delete;

 private:
  void* FOld;  // the thread's locale_t before
};

std::string IntToStr(Int64 Value);
// Upper-case hexadecimal, zero-padded to at least Digits characters.
std::string IntToHex(UInt64 Value, Integer Digits);
// Accepts leading blanks, a sign, decimal digits, or hexadecimal after "$" or "0x".
// Raises EConvertError "'S' is not a valid integer value" otherwise or when out of range.
Integer StrToInt(const std::string& S);
Int64 StrToInt64(const std::string& S);
Integer StrToIntDef(const std::string& S, Integer Default);
Int64 StrToInt64Def(const std::string& S, Int64 Default);
bool TryStrToInt(const std::string& S, Integer& Value);
bool TryStrToInt64(const std::string& S, Int64& Value);

// Shortest form with up to 15 significant digits; "." as decimal separator whatever the locale;
// scientific ("1.5E-5", "1E20") below 0.0001 and from 1E15 on.
std::string FloatToStr(Extended Value);
// Parses a number with "." as decimal separator whatever the locale (blanks around it allowed).
// Raises EConvertError "'S' is not a valid floating point value".
Extended StrToFloat(const std::string& S);
Extended StrToFloatDef(const std::string& S, Extended Default);
bool TryStrToFloat(const std::string& S, Extended& Value);

// Forms of FloatToStrF.
enum TFloatFormat : uint8_t { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
// The runtime's formatted float text, with "." as decimal separator and "," as thousands
// separator whatever the locale. Precision (significant digits) is held to 2..18. The value is
// first taken to 18 significant digits, then rounded half away from zero to the digits shown.
// - ffGeneral: the shortest text of at most Precision digits; fixed notation unless the value
//   has more than Precision integer digits or is below 0.0001, then "1.5E-7" with at least
//   Digits (0..4) exponent digits and no "+".
// - ffExponent: "-d.dddE+dd": Precision digits in all, a signed exponent of at least Digits
//   (0..4) digits.
// - ffFixed: Digits (0..18) decimals; ffNumber adds "," between thousands; ffCurrency is
//   ffNumber with "$" in front ("-$1,234.50" when negative). Values with more than Precision
//   integer digits fall back to ffGeneral.
// Infinities and NaN give "INF", "-INF" and "NAN"; a value that rounds to zero has no sign.
std::string FloatToStrF(Extended Value, TFloatFormat Format, Integer Precision, Integer Digits);

// ---- Case, comparison and trimming ----

// ASCII-only case change, as the runtime's UpperCase and LowerCase.
std::string UpperCase(const std::string& S);
std::string LowerCase(const std::string& S);
// Unicode-aware case change of UTF-8 text.
std::string AnsiUpperCase(const std::string& S);
std::string AnsiLowerCase(const std::string& S);
// ASCII case-insensitive ordinal comparison: <0, 0, >0.
Integer CompareText(const std::string& A, const std::string& B);
bool SameText(const std::string& A, const std::string& B);
// Ordinal byte comparison.
Integer CompareStr(const std::string& A, const std::string& B);
// Unicode-aware comparisons of UTF-8 text: case-insensitive, and case-sensitive
// (which orders by letters first and puts lower case before upper case on a tie).
Integer AnsiCompareText(const std::string& A, const std::string& B);
Integer AnsiCompareStr(const std::string& A, const std::string& B);
bool AnsiSameText(const std::string& A, const std::string& B);

// Remove control characters and blanks (every char <= ' ') from the ends.
std::string Trim(const std::string& S);
std::string TrimLeft(const std::string& S);
std::string TrimRight(const std::string& S);

// Quotes S with Quote, doubling each Quote inside.
std::string AnsiQuotedStr(const std::string& S, char Quote);
inline std::string QuotedStr(const std::string& S) { return AnsiQuotedStr(S, '\''); }
// Reads a quoted text starting at S[Pos] (which must be Quote); doubled quotes become one.
// Pos moves past the closing quote (or to the end when none). Returns "" when S[Pos] is not Quote.
std::string AnsiExtractQuotedStr(const std::string& S, size_t& Pos, char Quote);
