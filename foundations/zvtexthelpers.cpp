#include "zvtexthelpers.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

#include "Canvas.h"
#include "CompilerWarnings.h"
#include "Lists.h"
#include "StrUtils.h"
#include "SysInfo.h"
#include "zvsyshelpers.h"
#include "zvzlib.h"

// ---- Byte order and bits ----

void SwapBytes16Array(Word* P, Integer N) {
  for (Integer i = 0; i < N; ++i) P[i] = SwapBytes16(P[i]);
}

void SwapBytes32Array(Cardinal* P, Integer N) {
  for (Integer i = 0; i < N; ++i) P[i] = SwapBytes32(P[i]);
}

double PowerOfTwoPerSample(Integer Bits, Integer Samples) {
  const double f = std::ldexp(1.0, Bits % 32);
  double r = 1;
  for (Integer i = 0; i < Samples; ++i) r *= f;
  return r;
}

double RaiseToPower(double Base, double Exponent) {
  if (std::fabs(Exponent) < 2147483648.0 && Exponent == std::trunc(Exponent)) {
    uint32_t e = static_cast<uint32_t>(std::fabs(Exponent));
    double r = 1, b = Base;
    while (e) {
      if (e & 1) r *= b;
      b *= b;
      e >>= 1;
    }
    return Exponent < 0 ? 1 / r : r;
  }
  return std::exp(Exponent * std::log(Base));
}

bool HasMMX() { return SysCpuHasMMX(); }

// ---- Base64 ----

void EncodeBase64Group(const Byte* Source, char* Dest, Integer Count) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const uint32_t b0 = Source[0], b1 = Count > 1 ? Source[1] : 0, b2 = Count > 2 ? Source[2] : 0;
  const uint32_t v = b0 << 16 | b1 << 8 | b2;
  Dest[0] = kAlphabet[(v >> 18) & 63];
  Dest[1] = kAlphabet[(v >> 12) & 63];
  Dest[2] = Count > 1 ? kAlphabet[(v >> 6) & 63] : '=';
  Dest[3] = Count > 2 ? kAlphabet[v & 63] : '=';
}

void WriteStreamAsBase64(TStream* Source, TStream* Dest, Integer LineLength) {
  const double groupsPerLine = LineLength / 4.0;
  std::vector<Byte> in(3 * 1024);
  std::string out;
  Integer groups = 0;
  for (;;) {
    // Fill the whole chunk so that groups never straddle two reads.
    Int64 got = 0;
    while (got < static_cast<Int64>(in.size())) {
      Int64 n = Source->Read(in.data() + got, static_cast<Int64>(in.size()) - got);
      if (n <= 0) break;
      got += n;
    }
    out.clear();
    for (Int64 i = 0; i < got; i += 3) {
      char g[4];
      EncodeBase64Group(in.data() + i, g, static_cast<Integer>(std::min<Int64>(3, got - i)));
      out.append(g, 4);
      if (++groups >= groupsPerLine) {
        out += "\r\n";
        groups = 0;
      }
    }
    if (got < static_cast<Int64>(in.size()) && groups > 0) out += "\r\n";
    Dest->WriteBuffer(out.data(), static_cast<Int64>(out.size()));
    if (got < static_cast<Int64>(in.size())) break;
  }
}

// ---- Numbers as text ----

namespace {

std::string VFormatC(const char* Format, va_list Args) {
  TCNumericScope inC;
  va_list copy;
  va_copy(copy, Args);
  char small[256];
  int n = std::vsnprintf(small, sizeof(small), Format, copy);
  va_end(copy);
  std::string s;
  if (n >= 0 && static_cast<size_t>(n) < sizeof(small)) {
    s.assign(small, static_cast<size_t>(n));
  } else if (n >= 0) {
    s.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(s.data(), s.size(), Format, Args);
    s.resize(static_cast<size_t>(n));
  }
  return s;
}

std::string ThousandsSeparator() {
  const lconv* lc = std::localeconv();
  // The C locale has none; the texts of this library always group.
  return lc && lc->thousands_sep && lc->thousands_sep[0] ? lc->thousands_sep : ",";
}

// Inserts the thousands separator into a run of digits with an optional leading "-".
std::string GroupDigits(const std::string& Digits) {
  const bool neg = !Digits.empty() && Digits[0] == '-';
  const std::string d = neg ? Digits.substr(1) : Digits;
  const std::string sep = ThousandsSeparator();
  std::string r;
  for (size_t i = 0; i < d.size(); ++i) {
    if (i > 0 && (d.size() - i) % 3 == 0) r += sep;
    r += d[i];
  }
  return neg ? "-" + r : r;
}

// Value with Decimals decimals, grouped, with the locale's decimal separator ("%.<n>n").
std::string FormatNumber(long double Value, Integer Decimals) {
  std::string s = FormatWithDotDecimal("%.*Lf", Decimals, Value);
  const size_t dot = s.find('.');
  std::string intPart = dot == std::string::npos ? s : s.substr(0, dot);
  std::string r = GroupDigits(intPart);
  if (dot != std::string::npos) r += GetDecimalSeparatorChar() + s.substr(dot + 1);
  return r;
}

}  // namespace

std::string FormatWithDotDecimal(const char* Format, ...) {
  va_list a;
  va_start(a, Format);
  std::string s = VFormatC(Format, a);
  va_end(a);
  return s;
}

void FormatWithDotDecimalTo(std::string& Dest, const char* Format, ...) {
  va_list a;
  va_start(a, Format);
  Dest = VFormatC(Format, a);
  va_end(a);
}

std::string FormatGroupedInteger(Int64 Value, Integer SignificantDigits) {
  const bool neg = Value < 0;
  UInt64 a = neg ? 0 - static_cast<UInt64>(Value) : static_cast<UInt64>(Value);
  const Integer digits = static_cast<Integer>(std::to_string(a).size());
  if (SignificantDigits > 0 && digits > SignificantDigits) {
    UInt64 f = 1;
    for (Integer i = 0; i < digits - SignificantDigits; ++i) f *= 10;
    UInt64 q = a / f;
    const UInt64 r = a % f;
    if (r > f - r || (r == f - r && (q & 1))) ++q;  // ties to even
    a = q * f;
  }
  ZV_GCC_WARNING_OFF("-Wrestrict")  // GCC 12 false positive on copying a literal (CompilerWarnings.h)
  std::string text = (neg && a ? "-" : "") + std::to_string(a);
  ZV_GCC_WARNING_ON
  return GroupDigits(std::move(text));
}

std::string FormatBytesOrKB(Int64 Value, Int64 Limit) {
  if (Value < Limit) return FormatGroupedInteger(Value, 0) + " bytes";
  return FormatGroupedInteger(Value / 1024, 0) + " KB";
}

std::string FormatByteSize(Int64 Size) {
  if (Size < 0xA00000) return FormatBytesOrKB(Size, 1024);
  if (Size < 0x40000000) return FormatFixedDecimals(2, true, static_cast<double>(Size) / 1048576.0) + " MB";
  return FormatFixedDecimals(2, true, static_cast<double>(Size) / 1073741824.0) + " GB";
}

std::string FormatFixedDecimals(Integer Decimals, bool TrimZeros, double Value) {
  std::string s = FormatWithDotDecimal("%.*f", std::max<Integer>(0, Decimals), Value);
  if (TrimZeros && s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

std::string FormatMeasure(Integer SignificantDecimals, bool TrimZeros, double Value) {
  std::string s = FormatNumber(Value, 10);
  const char sep = GetDecimalSeparatorChar();
  Integer kept = std::clamp<Integer>(SignificantDecimals, 0, 10);
  if (s.size() > 2 && s[0] == '0' && s[1] == sep) {
    for (size_t i = 2; i < s.size() && s[i] == '0' && kept < 10; ++i) ++kept;
    if (Value == 0 && kept >= 10) kept = std::clamp<Integer>(SignificantDecimals, 0, 10);
  }
  const size_t p = s.find(sep);
  if (p != std::string::npos) s.resize(kept > 0 ? p + 1 + static_cast<size_t>(kept) : p);
  if (TrimZeros && s.find(sep) != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == sep) s.pop_back();
  }
  return s;
}

void DoubleToRational(Integer& Numerator, Integer& Denominator, double Value, double Tolerance) {
  const Integer sign = Value < 0 ? -1 : 1;
  const double v = std::fabs(Value);
  constexpr double kLimit = 2147483648.0;  // 2^31
  if (std::isnan(v)) {
    Numerator = 0;
    Denominator = 1;
    return;
  }
  // Integral values beyond 32 bits saturate like values above 1e19 do.
  if (v > 1e19 || (v == std::trunc(v) && v >= kLimit)) {
    Numerator = sign * 999999999;
    Denominator = 1;
    return;
  }
  if (v == std::trunc(v)) {
    Numerator = sign * static_cast<Integer>(v);
    Denominator = 1;
    return;
  }
  if (v < 1e-19) {
    Numerator = sign;
    Denominator = 999999999;
    return;
  }
  if (v >= kLimit) {
    Numerator = sign * 999999999;
    Denominator = 1;
    return;
  }
  double n = std::trunc(v), d = 1, dPrev = 0, x = v;
  for (;;) {
    x = 1 / (x - std::trunc(x));
    const double dNew = d * std::trunc(x) + dPrev;
    const double nNew = std::trunc(v * dNew + 0.5);
    if (nNew >= kLimit || dNew >= kLimit) break;
    dPrev = d;
    n = nNew;
    d = dNew;
    if (std::fabs(v - nNew / dNew) < Tolerance || x == std::trunc(x)) break;
  }
  Numerator = sign * static_cast<Integer>(n);
  Denominator = static_cast<Integer>(d);
}

std::string IntToText(Int64 Value) { return IntToStr(Value); }

std::string IntToHexText(UInt64 Value, Integer Digits) { return IntToHex(Value, Digits); }

Integer StrToIntWithDefault(const std::string& Text, Integer Default) { return StrToIntDef(Text, Default); }

std::string FloatToTextFormatted(Extended Value, TFloatFormat Format, Integer Precision, Integer Digits) {
  return FloatToStrF(Value, Format, Precision, Digits);
}

std::string UpperCaseText(const std::string& Text) { return UpperCase(Text); }

std::string LowerCaseText(const std::string& Text) { return LowerCase(Text); }

std::string TrimText(const std::string& Text) { return Trim(Text); }

std::string CopyText(const std::string& Text, Integer Start, Integer Count) {
  if (Start < 1) Start = 1;
  if (Count <= 0 || static_cast<size_t>(Start) > Text.size()) return std::string();
  return Text.substr(static_cast<size_t>(Start - 1), static_cast<size_t>(Count));
}

Integer FindInText(const std::string& Sub, const std::string& Text) {
  if (Sub.empty()) return 0;
  const size_t p = Text.find(Sub);
  return p == std::string::npos ? 0 : static_cast<Integer>(p) + 1;
}

std::string JoinWithSeparator(const std::string& A, const std::string& B, const std::string& Sep) {
  return !A.empty() && !B.empty() ? A + Sep + B : A + B;
}

void SetStringFromBuffer(std::string& S, const char* Buffer, Integer Length) {
  if (!Buffer || Length <= 0)
    S.clear();
  else
    S.assign(Buffer, static_cast<size_t>(Length));
}

std::unique_ptr<char[]> NewAnsiCopy(const char* S) {
  if (!S) return nullptr;
  const size_t n = std::strlen(S) + 1;
  auto p = std::make_unique<char[]>(n);
  std::memcpy(p.get(), S, n);
  return p;
}

std::unique_ptr<char16_t[]> NewWideCopy(const char16_t* S) {
  if (!S) return nullptr;
  const size_t n = PWideCharLength(S) + 1;
  auto p = std::make_unique<char16_t[]>(n);
  std::memcpy(p.get(), S, n * sizeof(char16_t));
  return p;
}

// ---- Paths and extensions ----

namespace {

template <class TStr>
size_t ExtStart(const TStr& Name) {
  const size_t dot = Name.find_last_of(typename TStr::value_type('.'));
  const size_t slash = Name.find_last_of(typename TStr::value_type('/'));
  if (dot == TStr::npos || (slash != TStr::npos && dot < slash)) return TStr::npos;
  return dot;
}

template <class TStr>
TStr AsciiLower(TStr S) {
  for (auto& c : S)
    if (c >= 'A' && c <= 'Z') c = static_cast<typename TStr::value_type>(c + ('a' - 'A'));
  return S;
}

}  // namespace

std::string GetLowerFileExt(const std::string& FileName, bool WithDot) {
  const size_t p = ExtStart(FileName);
  if (p == std::string::npos) return std::string();
  return AsciiLower(FileName.substr(WithDot ? p : p + 1));
}

std::string GetLowerFileExtCopy(const std::string& FileName, bool WithDot) { return GetLowerFileExt(FileName, WithDot); }

std::u16string GetLowerFileExtW(const std::u16string& FileName, bool WithDot) {
  const size_t p = ExtStart(FileName);
  if (p == std::u16string::npos) return std::u16string();
  return AsciiLower(FileName.substr(WithDot ? p : p + 1));
}

bool ExtensionInList(const std::string& Ext, const std::string& List) {
  if (List == "*.*" || List == "*.*;") return true;
  std::string e = AsciiLower(Ext);
  if (e.empty() || e[0] != '.') e = "." + e;
  if (e.size() < 2) return false;
  return (AsciiLower(List) + ";").find(e + ";") != std::string::npos;
}

bool FileMatchesExtensionList(const std::string& FileName, const std::string& List) {
  return ExtensionInList(GetLowerFileExt(FileName, true), List);
}

std::u16string ExtractPathW(const std::u16string& Path) {
  const size_t p = Path.find_last_of(u'/');
  return p == std::u16string::npos ? std::u16string() : Path.substr(0, p + 1);
}

std::u16string ExtractFileNameW(const std::u16string& Path) {
  const size_t p = Path.find_last_of(u'/');
  return p == std::u16string::npos ? Path : Path.substr(p + 1);
}

std::string ExtractFileNameWithoutExt(const std::string& Path) {
  const size_t slash = Path.find_last_of('/');
  std::string name = slash == std::string::npos ? Path : Path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

Integer GetURLKindAnsi(const std::string& Text) {
  const std::string t = AsciiLower(Text.substr(0, 8));
  if (t.rfind("http://", 0) == 0) return 1;
  if (t.rfind("https://", 0) == 0) return 2;
  if (t.rfind("ftp://", 0) == 0) return 3;
  return 0;
}

Integer GetURLKind(const std::u16string& Text) { return GetURLKindAnsi(Utf16ToUtf8(Text.substr(0, 8))); }

// ---- Files ----

bool FileExistsAnsi(const std::string& Name) {
  struct stat st;
  return !Name.empty() && ::stat(Name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FileExistsW(const std::u16string& Name) { return FileExistsAnsi(Utf16ToUtf8(Name)); }

Int64 FileSizeByPath(const std::string& Name) {
  struct stat st;
  if (Name.empty() || ::stat(Name.c_str(), &st) != 0) return 0;
  return static_cast<Int64>(st.st_size);
}

namespace {

// Seconds and nanoseconds since 1970 as a file time (100 ns ticks since 1601).
constexpr Int64 kFileTimeEpochOffset = 116444736000000000LL;
Int64 UnixToFileTime(Int64 Sec, Int64 NSec) { return Sec * 10000000 + NSec / 100 + kFileTimeEpochOffset; }

}  // namespace

bool GetFileInfo(const std::string& Name, Int64& Size, TDateTime& Created, TDateTime& Modified) {
  if (Name.empty()) return false;
  struct statx sx;
  if (::statx(AT_FDCWD, Name.c_str(), 0, STATX_SIZE | STATX_MTIME | STATX_BTIME, &sx) != 0) return false;
  Size = static_cast<Int64>(sx.stx_size);
  Modified = FileTimeToLocalDateTime(UnixToFileTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec));
  Created = (sx.stx_mask & STATX_BTIME)
                ? FileTimeToLocalDateTime(UnixToFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec))
                : 0;
  if (Created == 0) Created = Modified;
  return true;
}

TDateTime FileTimeToLocalDateTime(Int64 FileTime) {
  if (FileTime == 0) return 0;
  const Int64 ticks = FileTime - kFileTimeEpochOffset;
  Int64 sec = ticks / 10000000;
  Int64 rem = ticks % 10000000;
  if (rem < 0) {
    rem += 10000000;
    --sec;
  }
  const time_t t = static_cast<time_t>(sec);
  struct tm lt;
  if (!localtime_r(&t, &lt)) return 0;
  const double local = static_cast<double>(sec + lt.tm_gmtoff) + rem / 1e7;
  return 25569.0 + local / 86400.0;  // 25569: days from 1899-12-30 to 1970-01-01
}

std::string GetFileVersionText(const std::u16string&) { return std::string(); }

Int64 CopyStream(TStream* Dest, TStream* Source, Int64 Count) {
  if (Count == 0) {
    Source->SetPosition(0);
    Count = Source->Size();
  }
  if (!dynamic_cast<TCustomZStream*>(Source)) Count = std::max<Int64>(0, std::min(Count, Source->Size() - Source->Position()));
  if (Count <= 0) return 0;
  const Int64 bufSize = Count < 0x30000 ? Count : 0x2FFFF;
  std::vector<Byte> buf(static_cast<size_t>(bufSize));
  Int64 left = Count;
  while (left > 0) {
    const Int64 n = std::min(left, bufSize);
    Source->ReadBuffer(buf.data(), n);
    Dest->WriteBuffer(buf.data(), n);
    left -= n;
  }
  return Count;
}

// ---- Memory ----

void* GlobalAllocZeroed(size_t Bytes) { return std::calloc(Bytes ? Bytes : 1, 1); }

void GlobalFreeAndNil(void*& Block) {
  std::free(Block);
  Block = nullptr;
}

void TryGetMem(void*& P, size_t Size) { P = Size ? std::malloc(Size) : nullptr; }

// ---- TZVByteArray ----

TZVByteArray::TZVByteArray(Integer Block) : FBlock(std::max<Integer>(0, Block)) { Reallocate(FBlock); }

TZVByteArray::~TZVByteArray() { std::free(FData); }

void TZVByteArray::Reallocate(Integer NewCapacity) {
  void* p = std::realloc(FData, static_cast<size_t>(NewCapacity > 0 ? NewCapacity : 1));
  if (!p) throw EOutOfMemory("Out of memory");
  FData = static_cast<Byte*>(p);
  FCapacity = NewCapacity;
}

void TZVByteArray::SetSize(Integer N) {
  if (N < 0) throw ERangeError("Byte array size " + std::to_string(N) + " is negative");
  const Int64 wanted = static_cast<Int64>(N) + FBlock;
  if (N > FCapacity || static_cast<Int64>(N) < static_cast<Int64>(FCapacity) - FBlock) {
    if (wanted > std::numeric_limits<Integer>::max()) throw EOutOfMemory("Byte array too large");
    Reallocate(static_cast<Integer>(wanted));
  }
  FSize = N;
}

void TZVByteArray::AddByte(Byte B) {
  SetSize(FSize + 1);
  FData[FSize - 1] = B;
}

Integer TZVByteArray::AppendFromStream(TStream* Stream, Integer N) {
  // Read in pieces: a damaged count never allocates more than the stream delivers.
  constexpr Integer kPiece = 1 << 20;
  Integer total = 0;
  while (total < N) {
    const Integer want = std::min(N - total, kPiece);
    const Integer old = FSize;
    SetSize(old + want);
    const Int64 got = Stream->Read(FData + old, want);
    SetSize(old + static_cast<Integer>(got > 0 ? got : 0));
    if (got <= 0) break;
    total += static_cast<Integer>(got);
    if (got < want) break;
  }
  return total;
}

// ---- Text extents ----

Integer TextWidthW(TCanvas* Canvas, const std::u16string& Text) { return Canvas->TextExtent(Text).cx; }

Integer TextHeightW(TCanvas* Canvas, const std::u16string& Text) { return Canvas->TextExtent(Text).cy; }

namespace {

std::u16string TrimRightW(std::u16string S) {
  while (!S.empty() && S.back() <= u' ') S.pop_back();
  return S;
}

std::u16string TrimLeftW(const std::u16string& S) {
  size_t i = 0;
  while (i < S.size() && S[i] <= u' ') ++i;
  return S.substr(i);
}

}  // namespace

void EllipsizeTextW(const std::u16string& Text, Integer Mode, TCanvas* Canvas, Integer MaxWidth,
                    std::u16string& Result) {
  Result = Text;
  const size_t len = Text.size();
  for (size_t k = 1; Result.size() >= 2 && TextWidthW(Canvas, Result) > MaxWidth; ++k) {
    std::u16string part;
    if (Mode == 0) {
      if (len < 1 + k) break;
      part = TrimRightW(Text.substr(0, len - 1 - k));
      if (part.empty()) break;
      Result = part + u"...";
    } else {
      if (k >= len) break;
      part = TrimLeftW(Text.substr(k));
      if (part.empty()) break;
      Result = u"..." + part;
    }
  }
}

// ---- Swaps ----

void SwapFontProperties(TFont& A, TFont& B) {
  const TFontCharset charset = A.Charset();
  const TColor color = A.Color();
  const Integer height = A.Height();
  const std::string name = A.Name();
  const TFontStyles style = A.Style();
  A.SetCharset(B.Charset());
  A.SetColor(B.Color());
  A.SetHeight(B.Height());
  A.SetName(B.Name());
  A.SetStyle(B.Style());
  B.SetCharset(charset);
  B.SetColor(color);
  B.SetHeight(height);
  B.SetName(name);
  B.SetStyle(style);
}

void CopyListItems(const TList* Source, TList* Dest) {
  Dest->SetCount(Source->Count());
  for (Integer i = 0; i < Source->Count(); ++i) Dest->SetItems(i, Source->Items(i));
}

