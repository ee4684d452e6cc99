/*
 * Converts text between UTF-8, UTF-16 and code pages, numbers to and from text, and compares,
 * trims and quotes strings. Strings are UTF-8 throughout: decoding runs through NextUtf8, which
 * replaces malformed bytes, and other code pages go through iconv. Numbers are formatted and
 * parsed under a temporary C locale so that the point stays the decimal separator. FloatToStrF
 * first reduces a value to rounded decimal digits and then lays them out in the chosen format. The
 * Try functions report failure by their result, while the plain StrTo functions raise
 * EConvertError.
 */
#include "StrUtils.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iconv.h>
#include <locale.h>

#include "UnicodeCase.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Picks the shortest form for the code point: U+20AC needs three bytes and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 character at S[i]; advances i. Malformed input gives U+FFFD and skips one byte.
char32_t NextUtf8(const std::string& S, size_t& i) {
  const auto b0 = static_cast<unsigned char>(S[i]);
  if (b0 < 0x80) { ++i; return b0; }
  int len;
  char32_t c, min;
  // min is the smallest code point that needs this length. It exposes overlong forms: C0 80
  // decodes to 0, which is below 0x80, and is refused.
  if ((b0 & 0xE0) == 0xC0) { len = 2; c = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; c = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; c = b0 & 0x07; min = 0x10000; }
  else { ++i; return kReplacement; }
  // Checked before the continuation bytes are read. Only the lead byte is skipped, so in a text
  // ending in E2 41 the "A" survives after the replacement character.
  if (i + len > S.size()) { ++i; return kReplacement; }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(S[i + k]);
    if ((b & 0xC0) != 0x80) { ++i; return kReplacement; }
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) { ++i; return kReplacement; }
  i += len;
  return c;
}

// One code point as UTF-16: a surrogate pair above the basic plane.
void AppendUtf16(std::u16string& Out, char32_t C) {
  // U+1F600 leaves 0xF600; its upper ten bits give D83D and its lower ten give DE00.
  if (C >= 0x10000) {
    C -= 0x10000;
    Out += static_cast<char16_t>(0xD800 + (C >> 10));
    Out += static_cast<char16_t>(0xDC00 + (C & 0x3FF));
  } else {
    Out += static_cast<char16_t>(C);
  }
}

// Valid UTF-8 with every malformed sequence replaced.
std::string SanitizeUtf8(const std::string& S) {
  std::string out;
  out.reserve(S.size());
  for (size_t i = 0; i < S.size();) AppendUtf8(out, NextUtf8(S, i));
  return out;
}

// CP_ACP counts as UTF-8 here, so both numbers bypass iconv and only have malformed input
// replaced.
bool IsUtf8CodePage(Integer cp) { return cp == CP_UTF8 || cp == CP_ACP; }

const char* IconvNameOrRaise(Integer cp) {
  const char* name = CodePageToIconvName(cp);
  if (!name) throw EConvertError("Code page " + std::to_string(cp) + " is not supported");
  return name;
}

// Owns the iconv descriptor and closes it on every way out, exceptions included. When opening
// fails the constructor throws, so the destructor never sees the invalid handle. Copying is barred
// because two owners would close it twice.
struct IconvHandle {
  iconv_t cd;
  IconvHandle(const char* to, const char* from) : cd(iconv_open(to, from)) {
    if (cd == reinterpret_cast<iconv_t>(-1))
      throw EConvertError(std::string("Cannot convert from ") + from + " to " + to);
  }
  ~IconvHandle() { iconv_close(cd); }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
};

// Converts with iconv. On a byte sequence iconv cannot take, OnBad appends a replacement
// and returns how many input bytes to skip.
template <typename OnBad>
std::string IconvConvert(const char* to, const char* from, const std::string& in, OnBad onBad) {
  IconvHandle h(to, from);
  std::string out;
  out.reserve(in.size() * 2 + 16);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buf[4096];
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    // iconv moves src and dst forward itself and lowers both counts, so after a stop src points at
    // the first byte not converted.
    size_t r = iconv(h.cd, &src, &srcLeft, &dst, &dstLeft);
    // Appended before the result is examined, since iconv may have produced output before it
    // stopped.
    out.append(buf, dst - buf);
    if (r == static_cast<size_t>(-1)) {
      // The buffer is full, not the input bad; the next turn goes on from src with an empty
      // buffer.
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (truncated sequence at the end): replace and move on.
      size_t skip = onBad(out, src, srcLeft);
      // Keeps srcLeft, which is unsigned, from wrapping below zero and running the loop past the
      // input.
      if (skip > srcLeft) skip = srcLeft;
      src += skip;
      srcLeft -= skip;
      // Returns the descriptor to its initial state, so that a half-read sequence does not affect
      // what follows the skipped bytes.
      iconv(h.cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  // Flush any shift state.
  char* dst = buf;
  size_t dstLeft = sizeof buf;
  iconv(h.cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(buf, dst - buf);
  return out;
}

// Drops leading blanks and control characters only. Trailing ones stay, which makes "12 " fail as
// an integer. ok is false for an empty or blank text.
std::string TrimmedForNumber(const std::string& S, bool& ok) {
  size_t b = 0;
  while (b < S.size() && static_cast<unsigned char>(S[b]) <= ' ') ++b;
  ok = b < S.size();
  return S.substr(b);
}

}  // namespace

std::u16string Utf8ToUtf16(const std::string& S) {
  std::u16string out;
  out.reserve(S.size());
  for (size_t i = 0; i < S.size();) {
    AppendUtf16(out, NextUtf8(S, i));
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& S) {
  std::string out;
  // Three bytes per unit is the upper bound: a surrogate pair takes four bytes for two units.
  out.reserve(S.size() * 3);
  for (size_t i = 0; i < S.size(); ++i) {
    char32_t c = S[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < S.size() && S[i + 1] >= 0xDC00 && S[i + 1] <= 0xDFFF) {
        // Undoes the split: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra step
        // over the low half keeps it from being read again as an unpaired one.
        c = 0x10000 + ((c - 0xD800) << 10) + (S[i + 1] - 0xDC00);
        ++i;
      } else {
        c = kReplacement;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// A null result means the code page is not supported; IsCodePageSupported and IconvNameOrRaise
// both rest on it.
const char* CodePageToIconvName(Integer CodePage) {
  switch (CodePage) {
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1252: return "CP1252";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 437: return "CP437";
    case 850: return "CP850";
    case 28591: return "ISO-8859-1";
    case CP_UTF8:
    case CP_ACP: return "UTF-8";
    default: return nullptr;
  }
}

bool IsCodePageSupported(Integer CodePage) { return CodePageToIconvName(CodePage) != nullptr; }

std::string CodePageToUtf8(const std::string& Bytes, Integer CodePage) {
  if (IsUtf8CodePage(CodePage)) return SanitizeUtf8(Bytes);
  const char* name = IconvNameOrRaise(CodePage);
  // Each byte iconv refuses becomes one U+FFFD, and decoding resumes at the very next byte.
  return IconvConvert("UTF-8", name, Bytes, [](std::string& out, const char*, size_t) {
    AppendUtf8(out, kReplacement);
    return size_t{1};
  });
}

std::string Utf8ToCodePage(const std::string& Utf8, Integer CodePage) {
  if (IsUtf8CodePage(CodePage)) return SanitizeUtf8(Utf8);
  const char* name = IconvNameOrRaise(CodePage);
  // Cleaned first, so that iconv is given valid UTF-8 and a refusal points to a character the code
  // page lacks.
  std::string clean = SanitizeUtf8(Utf8);
  return IconvConvert(name, "UTF-8", clean, [](std::string& out, const char* src, size_t left) {
    out += '?';
    // Skip the whole UTF-8 character the code page lacks.
    std::string rest(src, left < 4 ? left : 4);
    // NextUtf8 is used only for how far it moves i. A three-byte character thus yields one "?"
    // instead of three.
    size_t i = 0;
    NextUtf8(rest, i);
    return i;
  });
}

std::u16string CodePageToUtf16(const std::string& Bytes, Integer CodePage) {
  return Utf8ToUtf16(CodePageToUtf8(Bytes, CodePage));
}

std::string Utf16ToCodePage(const std::u16string& S, Integer CodePage) {
  return Utf8ToCodePage(Utf16ToUtf8(S), CodePage);
}

// ---- Numbers ----

std::string IntToStr(Int64 Value) { return std::to_string(Value); }

// Digits is a minimum width, held to 0..16: 255 with 4 gives "00FF", while a longer value is never
// cut.
std::string IntToHex(UInt64 Value, Integer Digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llX", Digits < 0 ? 0 : (Digits > 16 ? 16 : Digits),
                static_cast<unsigned long long>(Value));
  return buf;
}

// Takes leading blanks, one sign, and "$" or "0x" for hexadecimal. Value is written only on
// success.
bool TryStrToInt64(const std::string& S, Int64& Value) {
  bool any;
  std::string t = TrimmedForNumber(S, any);
  if (!any) return false;
  size_t i = 0;
  bool neg = false;
  if (t[i] == '+' || t[i] == '-') { neg = t[i] == '-'; ++i; }
  int base = 10;
  if (i < t.size() && t[i] == '$') { base = 16; ++i; }
  else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) { base = 16; i += 2; }
  if (i >= t.size()) return false;
  UInt64 mag = 0;
  auto r = std::from_chars(t.data() + i, t.data() + t.size(), mag, base);
  // The digits must run to the end of the text and fit 64 bits. A second sign also fails here,
  // because from_chars takes none for an unsigned type.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  if (base == 16) {
    // Hexadecimal texts give the bit pattern, as the runtime does ("$FFFFFFFFFFFFFFFF" is -1).
    Value = static_cast<Int64>(neg ? (0 - mag) : mag);
    return true;
  }
  if (neg) {
    // The negative side reaches one further: a magnitude of 2^63 is INT64_MIN. Negating in
    // unsigned arithmetic avoids signed overflow.
    if (mag > static_cast<UInt64>(INT64_MAX) + 1) return false;
    Value = static_cast<Int64>(0 - mag);
  } else {
    if (mag > static_cast<UInt64>(INT64_MAX)) return false;
    Value = static_cast<Int64>(mag);
  }
  return true;
}

bool TryStrToInt(const std::string& S, Integer& Value) {
  Int64 v;
  if (!TryStrToInt64(S, v)) return false;
  // A hexadecimal text up to 8 digits gives the 32-bit pattern ("$FFFFFFFF" is -1).
  bool ok;
  std::string t = TrimmedForNumber(S, ok);
  // t has at least one character, since TryStrToInt64 has already accepted the text.
  size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  bool hex = t.compare(i, 1, "$") == 0 || t.compare(i, 2, "0x") == 0 || t.compare(i, 2, "0X") == 0;
  // "$80000000" becomes -2147483648, whereas decimal "4294967295" is left as it is and fails the
  // range test below.
  if (hex && v >= 0 && v <= 0xFFFFFFFFLL) v = static_cast<int32_t>(static_cast<uint32_t>(v));
  if (v < INT32_MIN || v > INT32_MAX) return false;
  Value = static_cast<Integer>(v);
  return true;
}

Integer StrToInt(const std::string& S) {
  Integer v;
  if (!TryStrToInt(S, v)) throw EConvertError("'" + S + "' is not a valid integer value");
  return v;
}

Int64 StrToInt64(const std::string& S) {
  Int64 v;
  if (!TryStrToInt64(S, v)) throw EConvertError("'" + S + "' is not a valid integer value");
  return v;
}

Integer StrToIntDef(const std::string& S, Integer Default) {
  Integer v;
  return TryStrToInt(S, v) ? v : Default;
}

Int64 StrToInt64Def(const std::string& S, Int64 Default) {
  Int64 v;
  return TryStrToInt64(S, v) ? v : Default;
}

namespace {

// Created once on first use and kept for the life of the process, as every TCNumericScope switches
// to it.
locale_t CNumericLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

// uselocale changes the calling thread only, so a scope must end on the thread that began it.
// Nested scopes restore in reverse order.
TCNumericScope::TCNumericScope() : FOld(uselocale(CNumericLocale())) {}

TCNumericScope::~TCNumericScope() { uselocale(static_cast<locale_t>(FOld)); }

std::string FloatToStr(Extended Value) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";
  // Negative zero also compares equal to 0, so it prints without a sign.
  if (Value == 0) return "0";
  // 15 significant digits, then decide between fixed and scientific from the exponent.
  char buf[64];
  {
    TCNumericScope inC;
    std::snprintf(buf, sizeof buf, "%.14Le", Value);
  }
  std::string s(buf);
  // The text has the form d.dddE: 1234.5 prints as "1.23450000000000e+03", giving the digits 12345
  // and exp10 3.
  size_t e = s.find('e');
  int exp10 = std::atoi(s.c_str() + e + 1);
  std::string mant = s.substr(0, e);
  bool neg = mant[0] == '-';
  if (neg) mant.erase(0, 1);
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = neg ? "-" : "";
  // Fixed notation covers exponents -4 to 14: 0.00012 stays as it is, while 1e15 becomes "1E15".
  if (exp10 >= 15 || exp10 < -4) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exp10);
    return out;
  }
  if (exp10 < 0) {
    // For 0.00012, exp10 is -4, so three zeros go between the point and "12".
    out += "0." + std::string(static_cast<size_t>(-exp10 - 1), '0') + digits;
  } else if (static_cast<int>(digits.size()) <= exp10 + 1) {
    // Trailing zeros were stripped above, so integer places are filled up again: 1500 has digits
    // "15" and exp10 3, and gets two zeros.
    out += digits + std::string(static_cast<size_t>(exp10 + 1) - digits.size(), '0');
  } else {
    out += digits.substr(0, exp10 + 1) + "." + digits.substr(exp10 + 1);
  }
  return out;
}

bool TryStrToFloat(const std::string& S, Extended& Value) {
  std::string t = Trim(S);
  if (t.empty()) return false;
  // Only plain decimal texts: no hexadecimal floats, no "inf"/"nan" words, no ',' separator.
  for (char c : t)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E')) return false;
  char* end = nullptr;
  // strtold does not clear errno on success, so an old ERANGE would make a good number fail.
  errno = 0;
  long double v;
  {
    TCNumericScope inC;
    v = std::strtold(t.c_str(), &end);
  }
  // "1.2.3" passes the character test, but strtold stops after "1.2", short of the end. Values out
  // of range are refused too.
  if (end != t.c_str() + t.size() || errno == ERANGE) return false;
  Value = v;
  return true;
}

Extended StrToFloat(const std::string& S) {
  Extended v;
  if (!TryStrToFloat(S, v)) throw EConvertError("'" + S + "' is not a valid floating point value");
  return v;
}

Extended StrToFloatDef(const std::string& S, Extended Default) {
  Extended v;
  return TryStrToFloat(S, v) ? v : Default;
}

namespace {

// A value as decimal digits: Value = 0.Digits x 10^Exponent. Digits has no trailing zeros and
// is empty for zero.
struct TFloatDigits {
  bool Negative = false;
  // 1234.5 is held as Digits "12345" with Exponent 4, and 0.05 as "5" with Exponent -1.
  Integer Exponent = 0;
  std::string Digits;
};

constexpr Integer kMaxFloatDigits = 18;

// Takes the value to 18 significant digits, then rounds half away from zero to at most
// Precision digits and at most Decimals places after the point.
TFloatDigits ToFloatDigits(Extended Value, Integer Precision, Integer Decimals) {
  TFloatDigits r;
  if (Value == 0) return r;
  char buf[64];
  {
    TCNumericScope inC;
    // One digit stands before the point, hence one less after it for 18 in all.
    std::snprintf(buf, sizeof buf, "%.*Le", kMaxFloatDigits - 1, Value);
  }
  const char* p = buf;
  if (*p == '-') {
    r.Negative = true;
    ++p;
  }
  std::string digits;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  // printf puts the point after the first digit and this form puts it before, so the exponent is
  // one higher.
  r.Exponent = (*p == 'e' ? std::atoi(p + 1) : 0) + 1;

  // The number of leading digits to keep. 1234.56 with one decimal has Exponent 4, so five stay;
  // the next digit, 6, rounds "12345" up to 1234.6.
  const Int64 count = std::min<Int64>(Precision, Int64(r.Exponent) + Decimals);
  // The first digit lies more than one place beyond the last decimal shown, so the value rounds to
  // zero.
  if (count < 0) {
    digits.clear();
  } else if (count < static_cast<Int64>(digits.size())) {
    const bool up = digits[static_cast<size_t>(count)] >= '5';
    digits.resize(static_cast<size_t>(count));
    if (up) {
      Int64 i = count - 1;
      // Carries through nines: 9.99 to one decimal turns "99" into "00", and the inserted 1 with
      // the raised exponent makes it 10.0. With count 0 the loop is skipped, and 0.06 becomes 0.1.
      for (; i >= 0 && digits[static_cast<size_t>(i)] == '9'; --i) digits[static_cast<size_t>(i)] = '0';
      if (i >= 0) {
        ++digits[static_cast<size_t>(i)];
      } else {
        // Carried past the first digit (or rounded up from nothing): one more integer digit.
        digits.insert(digits.begin(), '1');
        ++r.Exponent;
      }
    }
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.empty()) {
    // A value rounded away loses its sign, so -0.001 to two decimals shows as "0.00".
    r.Negative = false;
    r.Exponent = 0;
  }
  r.Digits = digits;
  return r;
}

// Digit I of the value (0-based from the first significant digit), '0' past the end.
char DigitAt(const TFloatDigits& F, Int64 I) {
  return I >= 0 && I < static_cast<Int64>(F.Digits.size()) ? F.Digits[static_cast<size_t>(I)] : '0';
}

// MinDigits pads the number without its sign: -5 with 3 gives "E-005".
std::string ExponentText(Integer Exponent, bool PlusSign, Integer MinDigits) {
  std::string s = "E";
  if (Exponent < 0) s += '-';
  else if (PlusSign) s += '+';
  std::string n = std::to_string(Exponent < 0 ? -Int64(Exponent) : Int64(Exponent));
  if (static_cast<Integer>(n.size()) < MinDigits) n.insert(0, static_cast<size_t>(MinDigits) - n.size(), '0');
  return s + n;
}

// "d.ddd" + exponent; MinDigits decimals at least (padded with zeros), all digits otherwise.
std::string ScientificText(const TFloatDigits& F, Integer MinDecimals, bool PlusSign, Integer ExpDigits) {
  std::string s(1, DigitAt(F, 0));
  const Int64 decimals = std::max<Int64>(MinDecimals, static_cast<Int64>(F.Digits.size()) - 1);
  if (decimals > 0) {
    s += '.';
    for (Int64 i = 1; i <= decimals; ++i) s += DigitAt(F, i);
  }
  // The first digit moves in front of the point, which lowers the exponent by one; zero has no
  // digits and keeps exponent 0.
  return s + ExponentText(F.Digits.empty() ? 0 : F.Exponent - 1, PlusSign, ExpDigits);
}

std::string GeneralText(const TFloatDigits& F, Integer Precision, Integer ExpDigits) {
  // 0.0001 has Exponent -3 and stays fixed, while 0.00001 has -4 and becomes "1E-5" when ExpDigits
  // is at most 1.
  if (F.Exponent > Precision || F.Exponent < -3) return ScientificText(F, 0, false, ExpDigits);
  std::string s;
  if (F.Exponent > 0) {
    for (Integer i = 0; i < F.Exponent; ++i) s += DigitAt(F, i);
  } else {
    s = "0";
  }
  // The digits left for the fraction. For 0.05 that is one, and Exponent -1 puts one zero before
  // it.
  const Int64 rest = static_cast<Int64>(F.Digits.size()) - std::max<Integer>(F.Exponent, 0);
  if (rest > 0) {
    s += '.';
    if (F.Exponent < 0) s.append(static_cast<size_t>(-F.Exponent), '0');
    s += F.Digits.substr(static_cast<size_t>(std::max<Integer>(F.Exponent, 0)));
  }
  return s;
}

// Integer part (grouped in threes with "," when asked), then Decimals places.
std::string FixedText(const TFloatDigits& F, Integer Decimals, bool Grouped) {
  std::string s;
  if (F.Exponent > 0) {
    for (Integer i = 0; i < F.Exponent; ++i) {
      // The comma goes in when a multiple of three digits remains: with seven digits that is
      // before the second and the fifth, as in 1,234,567.
      if (Grouped && i > 0 && (F.Exponent - i) % 3 == 0) s += ',';
      s += DigitAt(F, i);
    }
  } else {
    s = "0";
  }
  if (Decimals > 0) {
    s += '.';
    // DigitAt answers "0" for negative positions, which supplies the zeros after the point: 0.05
    // reads positions -1 and 0, giving "05".
    for (Integer i = 0; i < Decimals; ++i) s += DigitAt(F, Int64(F.Exponent) + i);
  }
  return s;
}

}  // namespace

std::string FloatToStrF(Extended Value, TFloatFormat Format, Integer Precision, Integer Digits) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";
  Precision = std::clamp<Integer>(Precision, 2, kMaxFloatDigits);
  const bool fixedKind = Format == ffFixed || Format == ffNumber || Format == ffCurrency;
  // Digits means decimals for the fixed kinds and the minimum exponent width for the others.
  // There, 9999 leaves Precision as the only limit on rounding.
  const Integer decimals = fixedKind ? std::clamp<Integer>(Digits, 0, kMaxFloatDigits) : 9999;
  const Integer expDigits = std::clamp<Integer>(Digits, 0, 4);
  const TFloatDigits f = ToFloatDigits(Value, Precision, decimals);
  const std::string sign = f.Negative ? "-" : "";
  // Too many integer digits for Precision: the text turns scientific. 123456 with Precision 4 and
  // Digits 2 gives "1.235E05".
  if (fixedKind && f.Exponent > Precision) return sign + GeneralText(f, Precision, expDigits);
  switch (Format) {
    case ffExponent: return sign + ScientificText(f, Precision - 1, true, expDigits);
    case ffFixed: return sign + FixedText(f, decimals, false);
    case ffNumber: return sign + FixedText(f, decimals, true);
    // No currency symbol is fixed here by a locale; the runtime's English defaults.
    case ffCurrency: return sign + "$" + FixedText(f, decimals, true);
    case ffGeneral:
    default: return sign + GeneralText(f, Precision, expDigits);
  }
}

// ---- Case, comparison and trimming ----

std::string UpperCase(const std::string& S) {
  // Changes ASCII letters only; the bytes of multi-byte UTF-8 characters all lie above that range
  // and pass unchanged.
  std::string r = S;
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

std::string LowerCase(const std::string& S) {
  std::string r = S;
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

namespace {

// UTF-8 text with every character replaced by its full case (malformed bytes become U+FFFD).
std::string MapCase(const std::string& S, size_t (*Map)(char32_t, char32_t (&)[3])) {
  std::string out;
  out.reserve(S.size());
  char32_t to[3];
  for (size_t i = 0; i < S.size();) {
    // One character may map to as many as three, so the result can be longer than S; n says how
    // many entries of to are valid.
    const size_t n = Map(NextUtf8(S, i), to);
    for (size_t k = 0; k < n; ++k) AppendUtf8(out, to[k]);
  }
  return out;
}

// The simple case folding of UTF-8 text, in UTF-16: the units the comparison orders by.
std::u16string CaseFoldedUtf16(const std::string& S) {
  std::u16string out;
  out.reserve(S.size());
  for (size_t i = 0; i < S.size();) {
    AppendUtf16(out, UnicodeCaseFold(NextUtf8(S, i)));
  }
  return out;
}

}  // namespace

std::string AnsiUpperCase(const std::string& S) { return MapCase(S, UnicodeUpperCase); }

std::string AnsiLowerCase(const std::string& S) { return MapCase(S, UnicodeLowerCase); }

// Compares bytes with ASCII letters raised to upper case. They are taken as unsigned, so non-ASCII
// characters sort after ASCII ones, and a text sorts before any longer text it begins.
Integer CompareText(const std::string& A, const std::string& B) {
  size_t n = A.size() < B.size() ? A.size() : B.size();
  for (size_t i = 0; i < n; ++i) {
    auto a = static_cast<unsigned char>(A[i]);
    auto b = static_cast<unsigned char>(B[i]);
    if (a >= 'a' && a <= 'z') a -= 32;
    if (b >= 'a' && b <= 'z') b -= 32;
    if (a != b) return a < b ? -1 : 1;
  }
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

bool SameText(const std::string& A, const std::string& B) { return CompareText(A, B) == 0; }

Integer CompareStr(const std::string& A, const std::string& B) {
  int c = A.compare(B);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

namespace {
bool IsAscii(const std::string& S) {
  for (char c : S)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}
}  // namespace

Integer AnsiCompareText(const std::string& A, const std::string& B) {
  // The byte comparison serves only when both texts are ASCII; one other character sends both
  // through Unicode folding.
  if (IsAscii(A) && IsAscii(B)) return CompareText(A, B);
  // Ordered by UTF-16 units, as the platform's wide strings compare.
  const int c = CaseFoldedUtf16(A).compare(CaseFoldedUtf16(B));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Case matters only between texts that are otherwise equal, so "apple" comes before "Banana", and
// "abc" before "aBc".
Integer AnsiCompareStr(const std::string& A, const std::string& B) {
  Integer c = AnsiCompareText(A, B);
  if (c != 0) return c;
  // Same letters: the first differing character decides, lower case first.
  std::u16string a = Utf8ToUtf16(A), b = Utf8ToUtf16(B);
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    const bool la = IsUnicodeLowerLetter(a[i]), lb = IsUnicodeLowerLetter(b[i]);
    if (la && !lb) return -1;
    if (!la && lb) return 1;
    return a[i] < b[i] ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool AnsiSameText(const std::string& A, const std::string& B) { return AnsiCompareText(A, B) == 0; }

std::string Trim(const std::string& S) { return TrimLeft(TrimRight(S)); }

// Removes every byte up to the space, tabs and line breaks included. The unsigned cast keeps UTF-8
// bytes from counting as negative and being trimmed.
std::string TrimLeft(const std::string& S) {
  size_t b = 0;
  while (b < S.size() && static_cast<unsigned char>(S[b]) <= ' ') ++b;
  return S.substr(b);
}

std::string TrimRight(const std::string& S) {
  size_t e = S.size();
  while (e > 0 && static_cast<unsigned char>(S[e - 1]) <= ' ') --e;
  return S.substr(0, e);
}

// Quotes inside the text are doubled, so a"b becomes "a""b"; AnsiExtractQuotedStr reverses this.
std::string AnsiQuotedStr(const std::string& S, char Quote) {
  std::string r(1, Quote);
  for (char c : S) {
    r += c;
    if (c == Quote) r += Quote;
  }
  r += Quote;
  return r;
}

// Pos must stand on the opening quote; otherwise the result is empty and Pos does not move. After
// a quoted text Pos is just past the closing quote, ready for the caller to read on.
std::string AnsiExtractQuotedStr(const std::string& S, size_t& Pos, char Quote) {
  if (Pos >= S.size() || S[Pos] != Quote) return "";
  std::string r;
  size_t i = Pos + 1;
  while (i < S.size()) {
    if (S[i] == Quote) {
      // A doubled quote stands for one quote character and does not end the text.
      if (i + 1 < S.size() && S[i + 1] == Quote) {
        r += Quote;
        i += 2;
        continue;
      }
      ++i;
      Pos = i;
      return r;
    }
    r += S[i++];
  }
  // Without a closing quote, everything up to the end is returned and Pos is left at the end of S.
  Pos = i;
  return r;
}
