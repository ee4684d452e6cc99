// Text, number, path and file helpers: byte-order swaps, base64, size and number texts,
// file-name and extension tests, file information, a stream copy, a rational approximation,
// memory helpers, a growable byte buffer and swaps of pairs of values.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include "Classes.h"
#include "hyzvdefs.h"
#include "StrUtils.h"
#include "SysTypes.h"
#include "zvbinary.h"

class TCanvas;
class TFont;
class TList;

// ---- Byte order and bits ----

inline Word SwapBytes16(Word V) { return ZVByteSwap16(V); }
inline Cardinal SwapBytes32(Cardinal V) { return ZVByteSwap32(V); }
inline UInt64 SwapBytes64(UInt64 V) { return ZVByteSwap64(V); }
void SwapBytes16Array(Word* P, Integer N);
void SwapBytes32Array(Cardinal* P, Integer N);
// 2^(Bits x Samples) as Samples multiplications by 2^(Bits mod 32).
double PowerOfTwoPerSample(Integer Bits, Integer Samples);
// Integral exponents below 2^31 by repeated squaring; others through exp and ln.
double RaiseToPower(double Base, double Exponent);
bool HasMMX();

// ---- Base64 ----

// Encodes Count (1..3) bytes into 4 characters of standard base64 with "=" padding.
void EncodeBase64Group(const Byte* Source, char* Dest, Integer Count);
// Encodes Source from its position to its end, CR LF after every LineLength / 4 groups and
// after a last non-empty line.
void WriteStreamAsBase64(TStream* Source, TStream* Dest, Integer LineLength);

// ---- Numbers as text ----

// printf-style formatting with "." as the decimal separator whatever the locale.
std::string FormatWithDotDecimal(const char* Format, ...) __attribute__((format(printf, 1, 2)));
void FormatWithDotDecimalTo(std::string& Dest, const char* Format, ...) __attribute__((format(printf, 2, 3)));
// The value with the locale's thousands separators ("," where the locale has none); with
// SignificantDigits > 0 first rounded to that many leading digits (ties to even).
std::string FormatGroupedInteger(Int64 Value, Integer SignificantDigits);
// "n bytes" below Limit, else "n KB" (Value div 1024), grouped.
std::string FormatBytesOrKB(Int64 Value, Int64 Limit);
// Bytes or KB below 10 MiB, else MB below 1 GiB, else GB, with at most two decimals.
std::string FormatByteSize(Int64 Size);
// "%.<Decimals>f"; with TrimZeros trailing zeros and then a trailing "." removed.
std::string FormatFixedDecimals(Integer Decimals, bool TrimZeros, double Value);
// Grouped with SignificantDecimals decimals, more for values below 1 so that that many
// significant digits show (at most 10 decimals); cut, not rounded.
std::string FormatMeasure(Integer SignificantDecimals, bool TrimZeros, double Value);
// Continued-fraction approximation of Value within Tolerance; terms stay below 2^31.
void DoubleToRational(Integer& Numerator, Integer& Denominator, double Value, double Tolerance);

std::string IntToText(Int64 Value);
std::string IntToHexText(UInt64 Value, Integer Digits);
Integer StrToIntWithDefault(const std::string& Text, Integer Default);
// The runtime's FloatToStrF: "." as decimal separator and "," between thousands whatever the
// locale.
std::string FloatToTextFormatted(Extended Value, TFloatFormat Format, Integer Precision, Integer Digits);
std::string UpperCaseText(const std::string& Text);
std::string LowerCaseText(const std::string& Text);
// Without blanks and control characters at both ends.
std::string TrimText(const std::string& Text);
// Count characters from the 1-based Start, clipped to the text.
std::string CopyText(const std::string& Text, Integer Start, Integer Count);
// 1-based position of Sub in Text, 0 when absent.
Integer FindInText(const std::string& Sub, const std::string& Text);
// A + Sep + B when both are non-empty, else A + B.
std::string JoinWithSeparator(const std::string& A, const std::string& B, const std::string& Sep);
void SetStringFromBuffer(std::string& S, const char* Buffer, Integer Length);
// Heap copies of zero-terminated strings; nullptr for nullptr.
std::unique_ptr<char[]> NewAnsiCopy(const char* S);
std::unique_ptr<char16_t[]> NewWideCopy(const char16_t* S);

// ---- Paths and extensions ----

// The extension in lower case, with its dot when WithDot; "" when the name has none.
std::string GetLowerFileExt(const std::string& FileName, bool WithDot);
std::string GetLowerFileExtCopy(const std::string& FileName, bool WithDot);
std::u16string GetLowerFileExtW(const std::u16string& FileName, bool WithDot);
// True for the list "*.*" (or "*.*;"); else whether ".ext;" occurs in the lower-cased list
// followed by ";". Lists look like "*.jpg;*.jpeg;*.png".
bool ExtensionInList(const std::string& Ext, const std::string& List);
bool FileMatchesExtensionList(const std::string& FileName, const std::string& List);
// Everything up to and including the last "/" (the path separator here).
std::u16string ExtractPathW(const std::u16string& Path);
// Everything after the last "/".
std::u16string ExtractFileNameW(const std::u16string& Path);
std::string ExtractFileNameWithoutExt(const std::string& Path);
// 1 for "http://", 2 for "https://", 3 for "ftp://" (any case), else 0.
Integer GetURLKind(const std::u16string& Text);
Integer GetURLKindAnsi(const std::string& Text);

// ---- Files ----

// An existing entry that is not a directory.
bool FileExistsAnsi(const std::string& Name);
bool FileExistsW(const std::u16string& Name);
// 0 when not found.
Int64 FileSizeByPath(const std::string& Name);
// False when the file is not found; Created is the birth time where the file system keeps one,
// else the modification time.
bool GetFileInfo(const std::string& Name, Int64& Size, TDateTime& Created, TDateTime& Modified);
// A file time (100-nanosecond ticks since 1601-01-01 UTC) in the current time zone; 0 for 0.
TDateTime FileTimeToLocalDateTime(Int64 FileTime);
inline Int64 MakeInt64FromParts(Cardinal High, Cardinal Low) {
  return static_cast<Int64>((static_cast<UInt64>(High) << 32) | Low);
}
// Files carry no version resource here: always "".
std::string GetFileVersionText(const std::u16string& FileName);
// Copies Count bytes (0: all of Source from its start), clipped to what is left in Source unless
// it is a compression stream; a short read raises EReadError. Returns the count copied.
Int64 CopyStream(TStream* Dest, TStream* Source, Int64 Count);

// ---- Memory ----

// Zero-filled memory, nullptr when unavailable; GlobalFreeAndNil frees it and clears Block.
void* GlobalAllocZeroed(size_t Bytes);
void GlobalFreeAndNil(void*& Block);
// Heap memory or nullptr instead of an exception; free with std::free.
void TryGetMem(void*& P, size_t Size);

// A growable byte buffer growing in steps of Block bytes.
class TZVByteArray : public TObject {
 public:
  explicit TZVByteArray(Integer Block);
  ~TZVByteArray() override;
  TZVByteArray(const TZVByteArray&) = delete;
  TZVByteArray& operator=(const TZVByteArray&) = delete;

  void SetSize(Integer N);
  void AddByte(Byte B);
  // Grows by N, reads, shrinks to what was read; returns the bytes read.
  Integer AppendFromStream(TStream* Stream, Integer N);
  Integer Size() const { return FSize; }
  Integer Capacity() const { return FCapacity; }
  Byte* Data() const { return FData; }

 private:
  void Reallocate(Integer NewCapacity);
  Integer FSize = 0;
  Integer FCapacity = 0;
  Integer FBlock;
  Byte* FData = nullptr;
};

// ---- Text extents ----

Integer TextWidthW(TCanvas* Canvas, const std::u16string& Text);
Integer TextHeightW(TCanvas* Canvas, const std::u16string& Text);
// Result := Text, shortened with "..." until it fits MaxWidth on Canvas: Mode 0 cuts at the end,
// Mode 1 at the start; it stops when nothing is left to cut.
void EllipsizeTextW(const std::u16string& Text, Integer Mode, TCanvas* Canvas, Integer MaxWidth,
                    std::u16string& Result);

// ---- Swaps ----

template <class T>
inline void SwapValues(T& A, T& B) {
  std::swap(A, B);
}
inline void SwapInteger(Integer& A, Integer& B) { std::swap(A, B); }
inline void SwapDouble(double& A, double& B) { std::swap(A, B); }
inline void SwapBoolean(bool& A, bool& B) { std::swap(A, B); }
inline void SwapByte(Byte& A, Byte& B) { std::swap(A, B); }
inline void SwapSingle(float& A, float& B) { std::swap(A, B); }
inline void SwapAnsiChar(char& A, char& B) { std::swap(A, B); }
inline void SwapCardinal(Cardinal& A, Cardinal& B) { std::swap(A, B); }
inline void SwapAnsiString(std::string& A, std::string& B) { std::swap(A, B); }
// Exchanges charset, colour, height, name and style of two fonts.
void SwapFontProperties(TFont& A, TFont& B);
// Sets Dest's count to Source's and copies every pointer.
void CopyListItems(const TList* Source, TList* Dest);
