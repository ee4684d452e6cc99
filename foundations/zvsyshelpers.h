// System helpers: primes for hash tables, a quicksort over index callbacks, running a program
// and capturing its output, system queries, GUID text, zero-terminated string helpers, and the
// locale-independent conversions between reals and text (write ".", read "." or ",").
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "hyzvdefs.h"
#include "SysTypes.h"

class TFont;
class TStringList;

// ---- Primes and sorting ----

// True when no odd i >= 3 with i x i <= N divides N; even divisors are not tested.
bool IsPrimeOddDivisors(Integer N);
// 2 when N + 1 <= 2; otherwise the first odd number above N accepted by IsPrimeOddDivisors.
Integer NextPrimeAbove(Integer N);

using TZVSortSwapProc = void (*)(void* Data, Integer I, Integer J);
using TZVSortCompareFunc = Integer (*)(void* Data, Integer I, Integer J);
// Sorts items 0..Count-1 of a container reached through the callbacks; the pivot is an index
// that follows its item when swapped.
void QuickSortByCallbacks(Integer Count, TZVSortSwapProc Swap, void* SwapData, TZVSortCompareFunc Compare,
                          void* CompareData);

// ---- Processes ----

// Runs Program (looked up in PATH when it has no "/") with the arguments Args, never through a
// shell, in WorkingDirectory (empty: the current one), with standard output and standard error
// captured into Output (each piece read is cut at its first zero byte). A program still running
// after TimeoutMs milliseconds is killed. Returns true when the program ran and ended on its own
// within the limit; false when it could not start or was killed (Output keeps what it wrote).
bool RunCommandCaptureOutput(const std::string& Program, const std::vector<std::string>& Args,
                             const std::string& WorkingDirectory, std::string& Output,
                             Integer TimeoutMs = 60000);

// ---- System queries ----

// The system version code of the settings' WindowsVersion; this platform behaves as the newest
// known system (10).
Byte GetWindowsVersionCode();
// WindowsVersion of the settings is 7 to 11.
bool IsWindowsVistaOrNewer();
// Physical memory in bytes: what is available now, or the total (read from the system once).
UInt64 GetPhysicalMemorySize(bool Available);
// The machine's total physical memory in bytes, -1 when unknown; read once.
Int64 ZVMachineTotalMemory();
// True when the session is shown on another machine (an SSH connection or a remote X display).
bool IsRemoteSession();

// The shared default user-interface font (kept in the settings' DefaultUIFont), created at the
// first call; FreeDefaultUIFont frees it at library shut-down.
TFont* GetDefaultUIFont();
void FreeDefaultUIFont();

// ---- Font records ----

// The platform's logical font record with an 8-bit or a wide face name (32 characters).
struct TLogFontA {
  Integer lfHeight = 0, lfWidth = 0, lfEscapement = 0, lfOrientation = 0, lfWeight = 0;
  Byte lfItalic = 0, lfUnderline = 0, lfStrikeOut = 0, lfCharSet = 0, lfOutPrecision = 0,
       lfClipPrecision = 0, lfQuality = 0, lfPitchAndFamily = 0;
  char lfFaceName[32] = {};
};
struct TLogFontW {
  Integer lfHeight = 0, lfWidth = 0, lfEscapement = 0, lfOrientation = 0, lfWeight = 0;
  Byte lfItalic = 0, lfUnderline = 0, lfStrikeOut = 0, lfCharSet = 0, lfOutPrecision = 0,
       lfClipPrecision = 0, lfQuality = 0, lfPitchAndFamily = 0;
  char16_t lfFaceName[32] = {};
};
// Font styles as bits (1 bold: weight 700 or more, 2 italic, 4 underline, 8 strike-out); 0 for
// none.
Byte LogFontToFontStyles(const TLogFontA* Font);
Byte LogFontWToFontStyles(const TLogFontW* Font);
// Copies the numbers and byte fields; the face name is converted to UTF-16 (cut to 31 units).
void LogFontAToLogFontW(const TLogFontA& Source, TLogFontW& Dest);

// ---- GUIDs ----

struct TGUID {
  Cardinal D1 = 0;
  Word D2 = 0, D3 = 0;
  Byte D4[8] = {};
};
bool GUIDsEqual(const TGUID& A, const TGUID& B);
// Opening + D1 (8 hex digits) + Sep + D2 + Sep + D3 + Sep + bytes 8-9 + Sep + bytes 10-15,
// lower case, + Closing. Opening or Closing 0 writes nothing.
std::string GUIDToHexText(const TGUID& Guid, char Opening, const std::string& Separator, char Closing);

// ---- Reals and texts ----

// The decimal separator of the current C locale.
char GetDecimalSeparatorChar();
// The general text of X (up to 15 significant digits, exponent form when needed) with "." as
// the decimal separator whatever the locale.
std::string FloatToTextWithDot(Extended X);
void FloatToTextWithDotDirect(Extended X, std::string& Dest);
std::u16string FloatToWideTextWithDot(Extended X);
// Converts with the locale's separator; then with the first "," turned into "." (or the first
// "." into ","); Default when both fail.
Extended TextToFloatAnySeparator(const std::string& Text, Extended Default);
Extended WideTextToFloatAnySeparator(const std::u16string& Text, Extended Default);
// Conversion with the locale's decimal separator (blanks around the number allowed).
bool TextToExtended(const char* Text, Extended& Value);

// True for "1", "TRUE" and "T" in any case; false for everything else.
bool ParseBooleanText(const std::string& Text);
std::string BooleanToText(bool Value);

// Each of the red, green and blue bytes of 0x00RRGGBB colours differs by at most Tolerance.
bool ColorsWithinTolerance(Integer Tolerance, Cardinal A, Cardinal B);
TZVArrayOfByte CopyByteArray(const TZVArrayOfByte& Source);

// ---- Zero-terminated strings ----

size_t PCharLength(const char* S);
size_t PWideCharLength(const char16_t* S);
// Copies S with its terminator into Dest; returns Dest.
char* PCharCopy(char* Dest, const char* S);
char16_t* PWideCharCopy(char16_t* Dest, const char16_t* S);
// Copies the string and a terminator into Dest (room for S.size() + 1); returns Dest.
char* PCharCopyFromString(char* Dest, const std::string& S);
char16_t* PWideCharCopyFromWideString(char16_t* Dest, const std::u16string& S);
// Widens Count bytes (code unit = byte value) into Dest and ends it with 0; returns Dest.
char16_t* PWideCharFromAnsiChars(char16_t* Dest, const char* Chars, size_t Count);
// Moves Count bytes (the ranges may overlap); returns Dest.
char* PCharMove(char* Dest, const char* Source, size_t Count);
// First occurrence of C, never inside a multi-byte UTF-8 sequence; nullptr when absent.
const char* PCharScan(const char* S, char C);
const char* PCharScanByte(const char* S, char C);
// Last occurrence; nullptr when absent.
const char* PCharScanLast(const char* S, char C);
