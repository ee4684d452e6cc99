/*
 * Supplies low-level helpers to the library: prime search, sorting through callbacks, running a
 * program and capturing its output, queries about the machine and session, and conversions of
 * fonts, GUIDs, numbers and zero-terminated strings. Public functions often wrap one shared
 * worker, as the narrow and wide font-style functions do, and wide number texts pass through the
 * 8-bit routines. Little state outlives a call: the physical memory total is cached here, while
 * the default UI font and the version code live in the global settings object, which
 * GetGlobalSettings creates on demand.
 */
#include "zvsyshelpers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "Canvas.h"
#include "Lists.h"
#include "StrUtils.h"
#include "SysInfo.h"
#include "zvsettings.h"

extern char** environ;

// ---- Primes and sorting ----

bool IsPrimeOddDivisors(Integer N) {
  // Tries odd divisors only, so N must be odd; an even N such as 8 would pass as prime. Comparing
  // N / i with i finds the square root limit without the overflow that i * i could cause near the
  // 32-bit maximum.
  for (Integer i = 3; N / i >= i; i += 2)
    if (N % i == 0) return false;
  return true;
}

// Returns the smallest prime strictly above N: 7 gives candidate 9, which 3 divides, then 11.
Integer NextPrimeAbove(Integer N) {
  // Zero, negative numbers and 1 all give 2, the only even prime; the sum is widened so that the
  // largest Integer does not overflow.
  if (static_cast<Int64>(N) + 1 <= 2) return 2;
  // Starts at the first odd number above N, which keeps the precondition of IsPrimeOddDivisors
  // through the steps of 2.
  Int64 c = (N % 2 == 0) ? Int64(N) + 1 : Int64(N) + 2;
  // Past the largest 32-bit prime there is none to give; stay in range.
  while (c <= 0x7FFFFFFF && !IsPrimeOddDivisors(static_cast<Integer>(c))) c += 2;
  return c <= 0x7FFFFFFF ? static_cast<Integer>(c) : 2147483647;
}

// Sorts the inclusive range Low..High knowing the elements only by index. The left part is sorted
// by recursion and the right part by going round the loop with a new Low.
static void QuickSortRange(Integer Low, Integer High, TZVSortSwapProc Swap, void* SwapData,
                           TZVSortCompareFunc Compare, void* CompareData) {
  while (Low < High) {
    Integer i = Low, j = High;
    Integer p = Low + (High - Low) / 2;
    do {
      while (Compare(CompareData, i, p) < 0) ++i;
      while (Compare(CompareData, j, p) > 0) --j;
      if (i <= j) {
        // The pivot is known by its index, so p must follow its element when the swap moves it.
        // For 3, 1, 2 the pivot is index 1; swapping 0 and 1 moves it to index 0, and later
        // comparisons must use that index.
        if (p == i)
          p = j;
        else if (p == j)
          p = i;
        // Swap can be called with i equal to j, so the callback must accept two identical indices.
        Swap(SwapData, i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    if (Low < j) QuickSortRange(Low, j, Swap, SwapData, Compare, CompareData);
    Low = i;
  }
}

void QuickSortByCallbacks(Integer Count, TZVSortSwapProc Swap, void* SwapData, TZVSortCompareFunc Compare,
                          void* CompareData) {
  if (Count <= 1) return;
  QuickSortRange(0, Count - 1, Swap, SwapData, Compare, CompareData);
}

// ---- Processes ----

bool RunCommandCaptureOutput(const std::string& Program, const std::vector<std::string>& Args,
                             const std::string& WorkingDirectory, std::string& Output, Integer TimeoutMs) {
  Output.clear();
  if (Program.empty()) return false;
  int fds[2];
  // Close-on-exec keeps both pipe ends out of other programs started meanwhile; an inherited write
  // end would delay the end of output. The dup2 copies made below do not carry the flag, so the
  // child keeps its stdout and stderr.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  // The directory changes in the child only; this process keeps its own.
  if (!WorkingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, WorkingDirectory.c_str());

  // The array borrows the characters of Program and Args, which outlive the spawn call. The two
  // extra places are for the program name and the closing null.
  std::vector<char*> argv;
  argv.reserve(Args.size() + 2);
  argv.push_back(const_cast<char*>(Program.c_str()));
  for (const auto& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The program starts with SIGPIPE's default action even where this process ignores it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, Program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must drop its write end, or the read loop would never see the end of output and
  // would run until the deadline.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return false;
  }

  using Clock = std::chrono::steady_clock;
  // One deadline covers both reading and waiting for the exit. A negative timeout counts as 0,
  // which kills the program on the first pass.
  const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs < 0 ? 0 : TimeoutMs);
  bool killed = false;
  char piece[255];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd pfd{fds[0], POLLIN, 0};
    // Waits at most a second at a time and then recomputes what is left: 2500 ms becomes waits of
    // about 1000, 1000 and 500.
    int pr = poll(&pfd, 1, static_cast<int>(left > 1000 ? 1000 : left));
    if (pr < 0 && errno == EINTR) continue;
    if (pr < 0) break;
    if (pr == 0) continue;
    ssize_t n = read(fds[0], piece, sizeof(piece));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // every writer closed its end
    // Keeps a piece only up to its first zero byte: a read of "ab", a zero and "cd" adds just
    // "ab".
    Output.append(piece, strnlen(piece, static_cast<size_t>(n)));
  }
  close(fds[0]);

  int status = 0;
  for (;;) {
    // After a kill the wait may block, since the program is about to end, and it reaps the
    // process. Otherwise it only looks, every 5 ms, so that the deadline still applies.
    pid_t w = waitpid(pid, &status, killed ? 0 : WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return false;
    // Output closed but the program still runs (it closed its streams): wait up to the limit.
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      killed = true;
      continue;
    }
    usleep(5000);
  }
  // True means that the program ended without being killed here; its exit status is not examined.
  // After a timeout, Output still holds what was read before.
  return !killed;
}

// ---- System queries ----

Byte GetWindowsVersionCode() { return 10; }

bool IsWindowsVistaOrNewer() {
  const Byte v = GetGlobalSettings()->WindowsVersion;
  return v >= 7 && v <= 11;
}

// Asks the system once, whichever thread comes first, and keeps that answer for the life of the
// process, even a negative one.
Int64 ZVMachineTotalMemory() {
  static std::once_flag once;
  static Int64 total = -1;
  std::call_once(once, [] { total = SysTotalPhysicalMemory(); });
  return total;
}

UInt64 GetPhysicalMemorySize(bool Available) {
  const Int64 v = Available ? SysAvailablePhysicalMemory() : ZVMachineTotalMemory();
  if (v >= 0) return static_cast<UInt64>(v);
  // No meminfo: the page counts of the C library.
  const long pages = sysconf(Available ? _SC_AVPHYS_PAGES : _SC_PHYS_PAGES);
  // Widening before the multiplication keeps large totals exact where long has 32 bits: 2,000,000
  // pages of 4096 bytes are 8,192,000,000. Zero means that no size could be found.
  return pages > 0 ? UInt64(pages) * UInt64(SysPageSize()) : 0;
}

bool IsRemoteSession() {
  if (SysScreenInfo().RemoteSession) return true;
  if (std::getenv("SSH_CONNECTION") || std::getenv("SSH_CLIENT")) return true;
  // An unset or empty DISPLAY counts as local. A forwarded one such as "localhost:10.0" has
  // neither local form and counts as remote.
  const char* d = std::getenv("DISPLAY");
  // ":0" and "unix:0" are local; "host:0" goes over the network.
  return d && *d && *d != ':' && std::strncmp(d, "unix:", 5) != 0;
}

// Creates the font on first use. The settings object owns it and deletes it in its destructor, so
// callers must not free it.
TFont* GetDefaultUIFont() {
  TZVRadudizGlobalSettings* s = GetGlobalSettings();
  if (!s->DefaultUIFont) {
    // No icon-title font to ask for here: its fall-back values.
    auto* f = new TFont();
    f->SetHeight(-12);
    f->SetCharset(DEFAULT_CHARSET);
    f->SetName("Segoe UI");
    f->SetStyle(TFontStyles());
    s->DefaultUIFont = f;
  }
  return s->DefaultUIFont;
}

// Pointers handed out earlier by GetDefaultUIFont become invalid. Clearing the field keeps the
// settings destructor from deleting the font again and lets the next request build a new one.
void FreeDefaultUIFont() {
  TZVRadudizGlobalSettings* s = GetGlobalSettings();
  delete s->DefaultUIFont;
  s->DefaultUIFont = nullptr;
}

// ---- Font records ----

template <class TLog>
static Byte LogFontStyles(const TLog* Font) {
  // The bits are those of a font record's style byte: weight 700 with italic gives 1 + 2 = 3,
  // while weight 600 is not bold. A null font has no styles.
  if (!Font) return 0;
  Byte r = 0;
  if (Font->lfWeight >= 700) r |= 1;
  if (Font->lfItalic) r |= 2;
  if (Font->lfUnderline) r |= 4;
  if (Font->lfStrikeOut) r |= 8;
  return r;
}

Byte LogFontToFontStyles(const TLogFontA* Font) { return LogFontStyles(Font); }

Byte LogFontWToFontStyles(const TLogFontW* Font) { return LogFontStyles(Font); }

void LogFontAToLogFontW(const TLogFontA& Source, TLogFontW& Dest) {
  Dest.lfHeight = Source.lfHeight;
  Dest.lfWidth = Source.lfWidth;
  Dest.lfEscapement = Source.lfEscapement;
  Dest.lfOrientation = Source.lfOrientation;
  Dest.lfWeight = Source.lfWeight;
  Dest.lfItalic = Source.lfItalic;
  Dest.lfUnderline = Source.lfUnderline;
  Dest.lfStrikeOut = Source.lfStrikeOut;
  Dest.lfCharSet = Source.lfCharSet;
  Dest.lfOutPrecision = Source.lfOutPrecision;
  Dest.lfClipPrecision = Source.lfClipPrecision;
  Dest.lfQuality = Source.lfQuality;
  Dest.lfPitchAndFamily = Source.lfPitchAndFamily;
  // The length is bounded because a face name that fills all 32 bytes has no terminator.
  const std::u16string w = Utf8ToUtf16(std::string(Source.lfFaceName, strnlen(Source.lfFaceName, 32)));
  // At most 31 units are copied, so the clearing below always leaves a terminator: "Arial" takes 5
  // units and the other 27 become zero.
  const size_t n = std::min<size_t>(w.size(), 31);
  std::memcpy(Dest.lfFaceName, w.data(), n * sizeof(char16_t));
  std::memset(Dest.lfFaceName + n, 0, (32 - n) * sizeof(char16_t));
}

// ---- GUIDs ----

bool GUIDsEqual(const TGUID& A, const TGUID& B) {
  return A.D1 == B.D1 && A.D2 == B.D2 && A.D3 == B.D3 && std::memcmp(A.D4, B.D4, 8) == 0;
}

// Writes lower-case digits in groups of 8, 4, 4, 4 and 12. A zero Opening or Closing is left out;
// with braces and "-" the text has 32 + 4 + 2 = 38 characters.
std::string GUIDToHexText(const TGUID& Guid, char Opening, const std::string& Separator, char Closing) {
  char buf[64];
  std::string s;
  if (Opening) s += Opening;
  std::snprintf(buf, sizeof(buf), "%08x", Guid.D1);
  s += buf + Separator;
  std::snprintf(buf, sizeof(buf), "%04x", Guid.D2);
  s += buf + Separator;
  std::snprintf(buf, sizeof(buf), "%04x", Guid.D3);
  s += buf + Separator;
  std::snprintf(buf, sizeof(buf), "%02x%02x", Guid.D4[0], Guid.D4[1]);
  s += buf + Separator;
  for (int i = 2; i < 8; ++i) {
    std::snprintf(buf, sizeof(buf), "%02x", Guid.D4[i]);
    s += buf;
  }
  if (Closing) s += Closing;
  return s;
}

// ---- Reals and texts ----

char GetDecimalSeparatorChar() {
  const lconv* lc = std::localeconv();
  return lc && lc->decimal_point && lc->decimal_point[0] ? lc->decimal_point[0] : '.';
}

// FloatToStr writes "." whatever the locale: the stored texts of the library use one conversion.
std::string FloatToTextWithDot(Extended X) { return FloatToStr(X); }

void FloatToTextWithDotDirect(Extended X, std::string& Dest) { Dest = FloatToTextWithDot(X); }

std::u16string FloatToWideTextWithDot(Extended X) { return Utf8ToUtf16(FloatToTextWithDot(X)); }

// S is taken by value because it is rewritten: with "," as separator, "1,5" reaches TryStrToFloat
// as "1.5", while "1.5" is refused.
static bool TextToExtendedSep(std::string S, char Sep, Extended& Value) {
  if (Sep != '.') {
    // With another separator a "." is not part of a number.
    if (S.find('.') != std::string::npos) return false;
    for (auto& c : S)
      if (c == Sep) c = '.';
  }
  return TryStrToFloat(S, Value);
}

bool TextToExtended(const char* Text, Extended& Value) {
  if (!Text) return false;
  return TextToExtendedSep(Text, GetDecimalSeparatorChar(), Value);
}

// Tries the text as it stands, then once more with its first comma turned into a dot or, if it has
// no comma, its first dot into a comma. So "2.5" is read under a comma locale too, by way of
// "2,5".
Extended TextToFloatAnySeparator(const std::string& Text, Extended Default) {
  Extended v = 0;
  const char sep = GetDecimalSeparatorChar();
  if (TextToExtendedSep(Text, sep, v)) return v;
  std::string t = Text;
  size_t p = t.find(',');
  if (p != std::string::npos) {
    t[p] = '.';
  } else if ((p = t.find('.')) != std::string::npos) {
    t[p] = ',';
  }
  if (TextToExtendedSep(t, sep, v)) return v;
  return Default;
}

Extended WideTextToFloatAnySeparator(const std::u16string& Text, Extended Default) {
  return TextToFloatAnySeparator(Utf16ToUtf8(Text), Default);
}

// Case does not matter, but surrounding blanks do; other texts, "yes" included, are false.
bool ParseBooleanText(const std::string& Text) {
  const std::string u = UpperCase(Text);
  return u == "1" || u == "TRUE" || u == "T";
}

std::string BooleanToText(bool Value) { return Value ? "true" : "false"; }

// Compares the three low bytes separately and ignores the top one. The limit is inclusive: with
// tolerance 10, 0x102030 matches 0x1A2030 but not 0x1B2030.
bool ColorsWithinTolerance(Integer Tolerance, Cardinal A, Cardinal B) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const Integer a = (A >> shift) & 0xFF, b = (B >> shift) & 0xFF;
    if (std::abs(a - b) > Tolerance) return false;
  }
  return true;
}

TZVArrayOfByte CopyByteArray(const TZVArrayOfByte& Source) { return Source; }

// ---- Zero-terminated strings ----

size_t PCharLength(const char* S) { return S ? std::strlen(S) : 0; }

size_t PWideCharLength(const char16_t* S) {
  size_t n = 0;
  if (S)
    while (S[n]) ++n;
  return n;
}

// The extra byte is the terminator, so Dest needs room for the length plus one and must not
// overlap S.
char* PCharCopy(char* Dest, const char* S) {
  std::memcpy(Dest, S, PCharLength(S) + 1);
  return Dest;
}

char16_t* PWideCharCopy(char16_t* Dest, const char16_t* S) {
  std::memcpy(Dest, S, (PWideCharLength(S) + 1) * sizeof(char16_t));
  return Dest;
}

// Copies by the string's size, so embedded zeros are carried along too.
char* PCharCopyFromString(char* Dest, const std::string& S) {
  std::memcpy(Dest, S.c_str(), S.size() + 1);
  return Dest;
}

char16_t* PWideCharCopyFromWideString(char16_t* Dest, const std::u16string& S) {
  std::memcpy(Dest, S.c_str(), (S.size() + 1) * sizeof(char16_t));
  return Dest;
}

// Widens each byte to the unit of the same value without decoding UTF-8. The unsigned step
// prevents sign extension: 0xE9 becomes 0x00E9, not 0xFFE9. Dest needs Count + 1 units.
char16_t* PWideCharFromAnsiChars(char16_t* Dest, const char* Chars, size_t Count) {
  for (size_t i = 0; i < Count; ++i) Dest[i] = static_cast<char16_t>(static_cast<unsigned char>(Chars[i]));
  Dest[Count] = 0;
  return Dest;
}

// The ranges may overlap; no terminator is added.
char* PCharMove(char* Dest, const char* Source, size_t Count) {
  std::memmove(Dest, Source, Count);
  return Dest;
}

// UTF-8 never puts an ASCII byte inside a multi-byte sequence, so a byte scan is character-exact.
const char* PCharScan(const char* S, char C) { return S ? std::strchr(S, C) : nullptr; }

const char* PCharScanByte(const char* S, char C) { return S ? std::strchr(S, C) : nullptr; }

// Searching for a zero character finds the terminator, as in the forward scans, not null.
const char* PCharScanLast(const char* S, char C) { return S ? std::strrchr(S, C) : nullptr; }
