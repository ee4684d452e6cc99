/*
 * Tests for a mixed set of system helpers: primes, sorting through callbacks, running programs,
 * number and boolean text, character buffers, font records and window placement. Most are plain
 * calls with expected results. Some change state of the whole process, such as the numeric locale,
 * the SIGPIPE action or the global settings object, and they put it back so that later tests start
 * from the same state. The command tests start real programs, so they need a shell and the usual
 * Unix tools.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Canvas.h"
#include "Forms.h"
#include "WinApi.h"
#include "zvsettings.h"
#include "zvsyshelpers.h"
#include "zvtestlocale.h"
#include "zvtexthelpers.h"
#include "zvwindowhelpers.h"

namespace zvt_utils_syshelpers_test {

TEST(UtilsPrimes, OddDivisorTestAndNextPrime) {
  // Squares of primes have no divisor below their root, so a search that stopped one step short
  // would call 9 and 25 prime.
  EXPECT_FALSE(IsPrimeOddDivisors(9));
  EXPECT_FALSE(IsPrimeOddDivisors(25));
  EXPECT_TRUE(IsPrimeOddDivisors(103));
  struct Case {
    Integer n, next;
  } cases[] = {{103, 107}, {0, 2}, {1, 2}, {-5, 2}, {8, 11}, {2, 3}, {262143, 262147}};
  // The result is strictly greater than the argument, so 103 gives 107 and 2 gives 3; anything
  // below 2, negatives included, gives 2.
  for (auto c : cases) EXPECT_EQ(NextPrimeAbove(c.n), c.next) << c.n;
  EXPECT_EQ(NextPrimeAbove(2147483646), 2147483647);
  EXPECT_EQ(NextPrimeAbove(2147483647), 2147483647);  // no larger 32-bit prime; no overflow
}

namespace {

// The sort sees nothing but indexes and an untyped pointer; this holds the items behind that
// pointer and counts the callbacks.
struct TSortData {
  std::vector<int> Items;
  int Swaps = 0, Compares = 0;
};

void SwapItems(void* D, Integer I, Integer J) {
  auto* d = static_cast<TSortData*>(D);
  std::swap(d->Items[I], d->Items[J]);
  ++d->Swaps;
}

Integer CompareItems(void* D, Integer I, Integer J) {
  auto* d = static_cast<TSortData*>(D);
  ++d->Compares;
  return d->Items[I] < d->Items[J] ? -1 : d->Items[I] > d->Items[J] ? 1 : 0;
}

}  // namespace

TEST(UtilsQuickSort, SortsThroughCallbacks) {
  TSortData one{{5}};
  QuickSortByCallbacks(1, SwapItems, &one, CompareItems, &one);
  // A single item must cause no callback at all.
  EXPECT_EQ(one.Swaps + one.Compares, 0);

  TSortData d;
  uint32_t x = 7;
  for (int i = 0; i < 500; ++i) {
    // A fixed seed and wrapping unsigned arithmetic give the same items on every run. The shift
    // leaves 12 bits, 0 to 4095, and the remainder brings them to 0 to 49, so 500 items must
    // contain repeats.
    x = x * 1103515245u + 12345u;
    d.Items.push_back(static_cast<int>(x >> 20) % 50);  // many equal items
  }
  auto sorted = d.Items;
  std::sort(sorted.begin(), sorted.end());
  QuickSortByCallbacks(static_cast<Integer>(d.Items.size()), SwapItems, &d, CompareItems, &d);
  EXPECT_EQ(d.Items, sorted);

  TSortData eq{{4, 4, 4}};
  QuickSortByCallbacks(3, SwapItems, &eq, CompareItems, &eq);
  EXPECT_GT(eq.Swaps, 0);  // items equal to the pivot are swapped
}

TEST(UtilsRunCommand, ArgumentsAreNeverShellText) {
  std::string out;
  // A file-name-like argument with shell characters reaches the program unchanged.
  EXPECT_TRUE(RunCommandCaptureOutput("printf", {"%s|", "a b;echo HACKED", "$(id)"}, "", out));
  // printf repeats its format for each further argument, so the bars show where one argument ends
  // and the next begins.
  EXPECT_EQ(out, "a b;echo HACKED|$(id)|");

  EXPECT_TRUE(RunCommandCaptureOutput("sh", {"-c", "echo err >&2; echo out"}, "", out));
  // Both output streams end up in the same text; their order is left open.
  EXPECT_NE(out.find("err"), std::string::npos);
  EXPECT_NE(out.find("out"), std::string::npos);

  // pwd -P prints the path with symbolic links resolved, so the expected directory has to be
  // resolved too.
  const std::string dir = std::filesystem::canonical(testing::TempDir()).string();
  EXPECT_TRUE(RunCommandCaptureOutput("pwd", {"-P"}, dir, out));
  EXPECT_EQ(out, dir + "\n");

  EXPECT_FALSE(RunCommandCaptureOutput("no-such-program-zv", {}, "", out));
  // The output of the previous run must be cleared even when the program can't be started.
  EXPECT_EQ(out, "");
}

TEST(UtilsRunCommand, TimeLimitKillsTheProgram) {
  std::string out;
  const auto t0 = std::chrono::steady_clock::now();
  // The limit leaves the shell seconds to print before it is killed, however loaded the
  // machine; the program would run for 30.
  EXPECT_FALSE(RunCommandCaptureOutput("sh", {"-c", "echo started; exec sleep 30"}, "", out, 3000));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(ms, 30000);
  // What was printed before the kill is kept, although the call reports failure.
  EXPECT_EQ(out, "started\n");
}

TEST(UtilsRunCommand, PiecesAreCutAtZeroBytes) {
  std::string out;
  // The doubled backslash leaves the escape to printf, which writes a real zero byte; the text
  // after it in that piece is dropped.
  EXPECT_TRUE(RunCommandCaptureOutput("printf", {"ab\\000cd"}, "", out));
  EXPECT_EQ(out, "ab");
}

// A window program ignores SIGPIPE; the programs it runs start with the default action, so a
// pipeline among them ends as it would from a shell.
TEST(UtilsRunCommand, TheProgramStartsWithTheDefaultBrokenPipeAction) {
  struct sigaction previous {};
  // A null new action just reads the current one, so it can be put back later.
  sigaction(SIGPIPE, nullptr, &previous);
  signal(SIGPIPE, SIG_IGN);
  std::string out;
  // The pipeline's writer is ended by SIGPIPE (status 128 + 13) only where the default holds;
  // ignored, it would fail its write and go on or end with status 1.
  const bool ran = RunCommandCaptureOutput(
      "sh", {"-c", "(yes 2>/dev/null; echo \"writer ended: $?\" >&2) | head -c 1 >/dev/null"}, "", out);
  // Restored before the checks, so that a failing expectation can't leave the signal ignored for
  // other tests.
  sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_TRUE(ran);
  // The status is echoed to the error stream because the writer's standard output is the pipe that
  // head has closed.
  EXPECT_EQ(out, "writer ended: 141\n");
}

TEST(UtilsSystem, VersionMemoryAndGuid) {
  EXPECT_EQ(GetWindowsVersionCode(), 10);
  auto* s = GetGlobalSettings();
  // The settings object is shared by the whole process, so the old version is kept and written
  // back below.
  const Byte old = s->WindowsVersion;
  for (Byte v : {Byte(7), Byte(11)}) {
    s->WindowsVersion = v;
    EXPECT_TRUE(IsWindowsVistaOrNewer());
  }
  // The limit lies between 6 and 7: 6 is already too old.
  s->WindowsVersion = 6;
  EXPECT_FALSE(IsWindowsVistaOrNewer());
  s->WindowsVersion = old;

  const UInt64 total = GetPhysicalMemorySize(false), avail = GetPhysicalMemorySize(true);
  EXPECT_GT(total, UInt64(64) << 20);
  EXPECT_GT(avail, 0u);
  EXPECT_LE(avail, total);

  TGUID g{0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};
  // The first three fields print as numbers and the last eight as bytes in order, with a separator
  // after the first two of them. A zero bracket character and an empty separator leave just the 32
  // hex digits.
  EXPECT_EQ(GUIDToHexText(g, '{', "-", '}'), "{6b29fc40-ca47-1067-b31d-00dd010662da}");
  EXPECT_EQ(GUIDToHexText(g, 0, "", 0), "6b29fc40ca471067b31d00dd010662da");
  TGUID h = g;
  EXPECT_TRUE(GUIDsEqual(g, h));
  // One flipped bit in the last byte shows that the comparison reaches the end of the record.
  h.D4[7] ^= 1;
  EXPECT_FALSE(GUIDsEqual(g, h));
}

TEST(UtilsFloatText, DotWrittenAnySeparatorRead) {
  // The text is copied because a later setlocale call may overwrite the buffer that the pointer
  // refers to.
  const std::string old = std::setlocale(LC_NUMERIC, nullptr);
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(FloatToTextWithDot(0.5), "0.5");
  EXPECT_EQ(FloatToTextWithDot(-1234.25), "-1234.25");
  std::string d;
  FloatToTextWithDotDirect(2.5, d);
  EXPECT_EQ(d, "2.5");
  EXPECT_EQ(FloatToWideTextWithDot(0.25), u"0.25");

  EXPECT_EQ(TextToFloatAnySeparator("1,5", 0), 1.5L);
  EXPECT_EQ(TextToFloatAnySeparator("1.5", 0), 1.5L);
  // The second argument is the result for text that is not a number, including empty text.
  EXPECT_EQ(TextToFloatAnySeparator("abc", 7), 7.0L);
  EXPECT_EQ(TextToFloatAnySeparator("", 3), 3.0L);
  EXPECT_EQ(WideTextToFloatAnySeparator(u" 2,25 ", 0), 2.25L);
  Extended v = 0;
  EXPECT_TRUE(TextToExtended("12.5", v));
  EXPECT_EQ(v, 12.5L);
  EXPECT_FALSE(TextToExtended("x", v));
  std::setlocale(LC_NUMERIC, old.c_str());
}

// The stored texts keep "." under a decimal-comma locale; the numbers shown to the user that
// follow the locale (measures, grouped sizes) take its separators.
TEST(UtilsFloatText, CommaLocaleStillWritesAndReadsBoth) {
  zvtest::TProcessLocale comma(zvtest::kCommaLocale);
  // Without the locale the checks below would prove nothing, so the test stops here and reports
  // what is missing.
  ASSERT_TRUE(comma.Active()) << comma.Missing();
  EXPECT_EQ(GetDecimalSeparatorChar(), ',');
  EXPECT_EQ(FloatToTextWithDot(0.5), "0.5");
  EXPECT_EQ(FloatToTextWithDot(0.25), "0.25");
  EXPECT_EQ(FloatToWideTextWithDot(-1234.25), u"-1234.25");
  EXPECT_EQ(TextToFloatAnySeparator("1,5", 0), 1.5L);
  EXPECT_EQ(TextToFloatAnySeparator("1.5", 0), 1.5L);
  EXPECT_EQ(WideTextToFloatAnySeparator(u"0.75", 0), 0.75L);
  EXPECT_EQ(FloatToTextWithDot(-1234.25), "-1234.25");
  Extended v = 0;
  EXPECT_TRUE(TextToExtended("2,5", v));
  EXPECT_EQ(v, 2.5L);
  EXPECT_FALSE(TextToExtended("2.5", v));  // the locale's own separator only
  EXPECT_EQ(FormatWithDotDecimal("%.2f|%g", 1.5, 0.25), "1.50|0.25");
  EXPECT_EQ(FormatFixedDecimals(2, true, 3.10), "3.1");
  // 1610612736 is 1.5 times 2^30, and the size keeps its dot here too.
  EXPECT_EQ(FormatByteSize(1610612736), "1.5 GB");
  EXPECT_EQ(FormatMeasure(2, true, 0.5), "0,5");
  // The digits past the second place are cut off, not rounded: 1234.5678 gives 56, where rounding
  // would give 57.
  EXPECT_EQ(FormatMeasure(2, false, 1234.5678), "1.234,56");
  // Catches a helper that switched the locale for its own work and did not switch it back.
  EXPECT_TRUE(comma.CommaStillInForce());
}

TEST(UtilsBooleanText, ParseAndWrite) {
  struct Case {
    const char* text;
    bool value;
  } cases[] = {{"1", true}, {"TRUE", true}, {"true", true}, {"t", true}, {"T", true},
               {"yes", false}, {"0", false}, {"", false}, {" true", false}};
  // The text is matched as a whole, so a leading space is enough to make it false, as is any
  // unknown word.
  for (auto c : cases) EXPECT_EQ(ParseBooleanText(c.text), c.value) << c.text;
  EXPECT_EQ(BooleanToText(true), "true");
  EXPECT_EQ(BooleanToText(false), "false");
}

TEST(UtilsMisc, ColoursToleranceAndCStrings) {
  // The tolerance applies to each colour byte by itself: here they differ by 2, 2 and 1. In the
  // next line one byte differs by 3, which is enough to fail.
  EXPECT_TRUE(ColorsWithinTolerance(2, 0x102030, 0x121E31));
  EXPECT_FALSE(ColorsWithinTolerance(2, 0x102030, 0x132030));
  EXPECT_TRUE(ColorsWithinTolerance(0, 0xFF102030, 0x00102030));  // only RGB bytes count
  TZVArrayOfByte a{1, 2, 3};
  auto b = CopyByteArray(a);
  // Writing to the copy must not reach the source array.
  b[0] = 9;
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(b.size(), 3u);

  char buf[16];
  EXPECT_EQ(PCharLength("abc"), 3u);
  EXPECT_EQ(PCharLength(nullptr), 0u);
  EXPECT_STREQ(PCharCopy(buf, "hello"), "hello");
  EXPECT_STREQ(PCharCopyFromString(buf, std::string("xyz")), "xyz");
  char16_t w[16];
  // Each byte becomes one code unit of the same value, so 0xE9 gives U+00E9; the bytes are not
  // read as UTF-8. The buffer is also zero-terminated, which the string constructor relies on.
  EXPECT_EQ(std::u16string(PWideCharFromAnsiChars(w, "\xE9z", 2)), u"\u00E9z");
  EXPECT_EQ(PWideCharLength(PWideCharCopyFromWideString(w, u"wide")), 4u);
  char16_t w2[16];
  EXPECT_EQ(std::u16string(PWideCharCopy(w2, w)), u"wide");
  const char* t = "a/b/c";
  EXPECT_EQ(PCharScan(t, '/'), t + 1);
  EXPECT_EQ(PCharScanByte(t, 'c'), t + 4);
  EXPECT_EQ(PCharScanLast(t, '/'), t + 3);
  EXPECT_EQ(PCharScan(t, 'z'), nullptr);
  char m[] = "abcdef";
  // Source and target overlap. A plain forward copy would read bytes it had already overwritten
  // and give "aaaaef".
  PCharMove(m + 1, m, 3);
  EXPECT_STREQ(m, "aabcef");
}

TEST(UtilsFontRecords, StylesAndWideCopy) {
  // The style bits are 1 for bold, 2 for italic, 4 for underline and 8 for strikeout; a null
  // record has none of them.
  EXPECT_EQ(LogFontToFontStyles(nullptr), 0);
  EXPECT_EQ(LogFontWToFontStyles(nullptr), 0);
  TLogFontA a;
  a.lfHeight = -13;
  a.lfWeight = 700;
  a.lfUnderline = 1;
  a.lfCharSet = 204;
  a.lfPitchAndFamily = 0x22;
  std::strcpy(a.lfFaceName, "Arial \xC3\xA9");
  EXPECT_EQ(LogFontToFontStyles(&a), 1 | 4);
  // Bold starts at weight 700, so 699 drops that bit, while the underline set earlier stays.
  a.lfWeight = 699;
  a.lfItalic = 1;
  a.lfStrikeOut = 1;
  EXPECT_EQ(LogFontToFontStyles(&a), 2 | 4 | 8);
  TLogFontW w;
  LogFontAToLogFontW(a, w);
  EXPECT_EQ(w.lfHeight, -13);
  EXPECT_EQ(w.lfWeight, 699);
  EXPECT_EQ(w.lfCharSet, 204);
  EXPECT_EQ(w.lfPitchAndFamily, 0x22);
  // The face name is converted from UTF-8: its last two bytes become the single unit U+00E9.
  EXPECT_EQ(std::u16string(w.lfFaceName), u"Arial \u00E9");
  EXPECT_EQ(LogFontWToFontStyles(&w), 2 | 4 | 8);
  // A face name filling all 32 bytes is read up to its end, not past it.
  std::memset(a.lfFaceName, 'x', 32);
  LogFontAToLogFontW(a, w);
  // The wide name holds 32 units and the last is kept for the terminator, so 31 characters remain.
  EXPECT_EQ(std::u16string(w.lfFaceName).size(), 31u);
}

TEST(UtilsDefaultUIFont, SharedUntilFreed) {
  TFont* f = GetDefaultUIFont();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f, GetDefaultUIFont());
  EXPECT_EQ(GetGlobalSettings()->DefaultUIFont, f);
  EXPECT_EQ(f->Height(), -12);
  EXPECT_EQ(f->Charset(), 1);
  EXPECT_TRUE(f->Style().Empty());
  // The pointer in f is no longer valid after this call; a cleared settings entry shows that the
  // shared font is gone.
  FreeDefaultUIFont();
  EXPECT_EQ(GetGlobalSettings()->DefaultUIFont, nullptr);
}

namespace {
// The callback is a plain function with no context argument, so it leaves the window it was given
// here for the test to compare.
intptr_t gCentred = 0;
void RecordCentre(void* Window) { gCentred = reinterpret_cast<intptr_t>(Window); }
}  // namespace

TEST(UtilsWindows, CentreAtOneThirdOfTheMonitor) {
  Application->Initialize();
  TForm form(nullptr);
  // Without a border the window rectangle should equal the bounds set below, and the sums come out
  // exactly.
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 200, 300);
  const HWND h = form.Handle();
  TMonitor m = Screen->Monitors(0);
  CenterWindowOnMonitor(h);
  TRect r;
  ASSERT_TRUE(GetWindowRect(h, r));
  // The window is centred across but sits a third of the way down the free height: on a 1920 by
  // 1080 monitor at the origin, 200 by 300 lands at 860, 260.
  EXPECT_EQ(r.Left, m.Left() + (m.Width() - 200) / 2);
  EXPECT_EQ(r.Top, m.Top() + (m.Height() - 300) / 3);
  EXPECT_EQ(r.Width(), 200);
  EXPECT_EQ(r.Height(), 300);

  auto* s = GetGlobalSettings();
  s->CenterWindowCallback = RecordCentre;
  // Moved away from the centred place first, so that a left edge still at 5 proves the window was
  // not moved again.
  form.SetBounds(5, 6, 200, 300);
  CenterWindowOnMonitor(h);
  // Cleared at once, because the settings outlive this test and its form.
  s->CenterWindowCallback = nullptr;
  EXPECT_EQ(gCentred, h);
  ASSERT_TRUE(GetWindowRect(h, r));
  EXPECT_EQ(r.Left, 5);  // the callback replaces the centring
}

TEST(UtilsWindows, NoKeysOrButtonsDownHeadless) {
  Application->Initialize();
  EXPECT_FALSE(IsVirtualKeyDown(VK_SHIFT));
  EXPECT_FALSE(IsPrimaryMouseButtonDown());
}

}  // namespace zvt_utils_syshelpers_test
