#include <gtest/gtest.h>
#include "StrUtils.h"
#include "zvtestlocale.h"

TEST(Unicode, Utf8Utf16RoundTripAndMalformedInput) {
  std::string s = "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";  // A, e-acute, a CJK char, an emoji
  std::u16string w = Utf8ToUtf16(s);
  EXPECT_EQ(w, (std::u16string{u'A', 0x00E9, 0x4E2D, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(w), s);
  // Truncated, overlong and stray continuation bytes become U+FFFD; an unpaired surrogate too.
  EXPECT_EQ(Utf8ToUtf16("\xC3"), std::u16string(1, 0xFFFD));
  EXPECT_EQ(Utf8ToUtf16("\xC0\x80"), std::u16string(2, 0xFFFD));
  EXPECT_EQ(Utf8ToUtf16("a\x80" "b"), (std::u16string{u'a', 0xFFFD, u'b'}));
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, 0xD800)), "\xEF\xBF\xBD");
}

TEST(CodePages, EveryNamedCodePageConverts) {
  struct { Integer cp; std::string bytes; std::string utf8; } cases[] = {
      {.cp = 1250, .bytes = "\x8A", .utf8 = "\xC5\xA0"},             // S caron
      {.cp = 1251, .bytes = "\xC0", .utf8 = "\xD0\x90"},             // Cyrillic A
      {.cp = 1252, .bytes = "\x80", .utf8 = "\xE2\x82\xAC"},         // euro
      {.cp = 1253, .bytes = "\xC1", .utf8 = "\xCE\x91"},             // Greek Alpha
      {.cp = 1254, .bytes = "\xD0", .utf8 = "\xC4\x9E"},             // G breve
      {.cp = 1255, .bytes = "\xE0", .utf8 = "\xD7\x90"},             // alef
      {.cp = 1256, .bytes = "\xC7", .utf8 = "\xD8\xA7"},             // Arabic alef
      {.cp = 1257, .bytes = "\xC0", .utf8 = "\xC4\x84"},             // A ogonek
      {.cp = 1258, .bytes = "\xC3", .utf8 = "\xC4\x82"},             // A breve
      {.cp = 932, .bytes = "\x82\xA0", .utf8 = "\xE3\x81\x82"},      // hiragana a
      {.cp = 936, .bytes = "\xD6\xD0", .utf8 = "\xE4\xB8\xAD"},      // zhong
      {.cp = 949, .bytes = "\xB0\xA1", .utf8 = "\xEA\xB0\x80"},      // ga
      {.cp = 950, .bytes = "\xA4\xA4", .utf8 = "\xE4\xB8\xAD"},      // zhong
      {.cp = 437, .bytes = "\x81", .utf8 = "\xC3\xBC"},              // u umlaut
      {.cp = 850, .bytes = "\x9B", .utf8 = "\xC3\xB8"},              // o slash
      {.cp = 28591, .bytes = "\xE9", .utf8 = "\xC3\xA9"},            // e acute
      {.cp = 65001, .bytes = "\xC3\xA9", .utf8 = "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CodePageToUtf8("x" + c.bytes, c.cp), "x" + c.utf8) << c.cp;
    EXPECT_EQ(Utf8ToCodePage(c.utf8 + "y", c.cp), c.bytes + "y") << c.cp;
    EXPECT_EQ(Utf16ToCodePage(Utf8ToUtf16(c.utf8), c.cp), c.bytes) << c.cp;
    EXPECT_EQ(CodePageToUtf16(c.bytes, c.cp), Utf8ToUtf16(c.utf8)) << c.cp;
  }
}

TEST(CodePages, UnmappableAndInvalidAndUnknown) {
  // A character the code page lacks becomes '?'; the rest goes through.
  EXPECT_EQ(Utf8ToCodePage("a\xE4\xB8\xAD" "b", 1252), "a?b");
  // A lone lead byte at the end of a double-byte text becomes U+FFFD.
  EXPECT_EQ(CodePageToUtf8("a\x82", 932), "a\xEF\xBF\xBD");
  EXPECT_THROW(CodePageToUtf8("a", 12345), EConvertError);
  EXPECT_THROW(Utf8ToCodePage("a", 12345), EConvertError);
  EXPECT_FALSE(IsCodePageSupported(12345));
  EXPECT_STREQ(CodePageToIconvName(936), "CP936");
}

TEST(Numbers, IntegerTexts) {
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  struct { const char* s; bool ok; Integer v; } cases[] = {
      {"12", true, 12}, {"  -7", true, -7}, {"+3", true, 3}, {"$1F", true, 31}, {"0x10", true, 16},
      {"$FFFFFFFF", true, -1}, {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0}, {"12 ", false, 0}, {"", false, 0}, {"1.5", false, 0}, {"abc", false, 0},
      {"-", false, 0}, {"$", false, 0}};
  for (const auto& c : cases) {
    Integer v = 0;
    EXPECT_EQ(TryStrToInt(c.s, v), c.ok) << c.s;
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.s;
    }
    EXPECT_EQ(StrToIntDef(c.s, -99), c.ok ? c.v : -99) << c.s;
  }
  try {
    StrToInt("x1");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'x1' is not a valid integer value");
  }
  EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
}

// The same texts under a locale with a decimal comma, as a host program may set it.
TEST(Numbers, FloatTextsUseDotWhateverTheLocale) {
  struct { Extended v; const char* s; } cases[] = {
      {0, "0"}, {1, "1"}, {-2.5L, "-2.5"}, {0.1, "0.1"}, {100, "100"}, {1234567.125L, "1234567.125"},
      {1e14L, "100000000000000"}, {1e15L, "1E15"}, {1e20L, "1E20"}, {0.00001L, "1E-5"},
      {0.000015L, "1.5E-5"}, {0.0001L, "0.0001"}, {-0.00012L, "-0.00012"}, {1.0L / 3, "0.333333333333333"}, {2.0L / 3, "0.666666666666667"}};
  const auto check = [&cases](const char* Locale) {
    for (const auto& c : cases) {
      EXPECT_EQ(FloatToStr(c.v), c.s) << Locale;
      Extended back = -1;
      EXPECT_TRUE(TryStrToFloat(c.s, back)) << Locale << " " << c.s;
      EXPECT_EQ(FloatToStr(back), c.s) << Locale;
    }
    EXPECT_EQ(StrToFloat(" 2.5 "), 2.5L) << Locale;
    EXPECT_EQ(StrToFloat("-1e3"), -1000.0L) << Locale;
    EXPECT_EQ(StrToFloatDef("2,5", 7), 7) << Locale;
    EXPECT_EQ(StrToFloatDef("inf", 7), 7) << Locale;
    EXPECT_THROW(StrToFloat(""), EConvertError) << Locale;
    EXPECT_EQ(FloatToStrF(-1234.5L, ffNumber, 15, 2), "-1,234.50") << Locale;
    EXPECT_EQ(FloatToStrF(0.25L, ffExponent, 3, 2), "2.50E-01") << Locale;
  };
  check("C");
  zvtest::TProcessLocale comma(zvtest::kCommaLocale);
  ASSERT_TRUE(comma.Active()) << comma.Missing();
  check(zvtest::kCommaLocale);
}

TEST(Text, CaseComparisonAndTrim) {
  EXPECT_EQ(UpperCase("abc\xC3\xA9z"), "ABC\xC3\xA9Z");  // ASCII only
  EXPECT_EQ(AnsiUpperCase("abc\xC3\xA9"), "ABC\xC3\x89");
  EXPECT_EQ(LowerCase("AbC"), "abc");
  EXPECT_EQ(AnsiLowerCase("\xC3\x89"), "\xC3\xA9");
  EXPECT_TRUE(SameText("Hello", "hELLO"));
  EXPECT_FALSE(SameText("Hello", "Hell"));
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_GT(CompareText("b", "A"), 0);
  EXPECT_LT(CompareText("ab", "abc"), 0);
  EXPECT_TRUE(AnsiSameText("\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"));
  EXPECT_LT(AnsiCompareStr("a", "A"), 0);
  EXPECT_LT(AnsiCompareStr("A", "b"), 0);
  EXPECT_EQ(Trim("\t x y \r\n"), "x y");
  EXPECT_EQ(TrimLeft("  x "), "x ");
  EXPECT_EQ(TrimRight("  x "), "  x");
  EXPECT_EQ(Trim(" \t"), "");
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  size_t pos = 0;
  EXPECT_EQ(AnsiExtractQuotedStr("\"a\"\"b\",c", pos, '"'), "a\"b");
  EXPECT_EQ(pos, 6u);
}

// Unicode case beyond Latin-1, the same in every process locale: full mappings that change the
// length, supplementary planes, letters with one case only, and no context rules.
TEST(Text, UnicodeCaseMappingInEveryLocale) {
  struct {
    const char* text;
    const char* upper;
    const char* lower;
  } cases[] = {
      {.text = "stra\xC3\x9F" "e", .upper = "STRASSE", .lower = "stra\xC3\x9F" "e"},         // sharp s
      {.text = "\xEF\xAC\x81", .upper = "FI", .lower = "\xEF\xAC\x81"},                       // fi ligature
      {.text = "\xC4\xB0I", .upper = "\xC4\xB0I", .lower = "i\xCC\x87i"},                   // dotted capital I
      {.text = "\xC4\xB1", .upper = "I", .lower = "\xC4\xB1"},                                // dotless i
      {.text = "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", .upper = "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",
       .lower = "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"},                                          // no final sigma
      {.text = "\xCE\x90", .upper = "\xCE\x99\xCC\x88\xCC\x81", .lower = "\xCE\x90"},       // one to three
      {.text = "\xD0\x96\xD0\xB6", .upper = "\xD0\x96\xD0\x96", .lower = "\xD0\xB6\xD0\xB6"},  // Cyrillic
      {.text = "\xF0\x90\x90\x80\xF0\x90\x90\xA8", .upper = "\xF0\x90\x90\x80\xF0\x90\x90\x80",
       .lower = "\xF0\x90\x90\xA8\xF0\x90\x90\xA8"},                                          // Deseret
      {.text = "\xC4\xB8\xC2\xAA", .upper = "\xC4\xB8\xC2\xAA", .lower = "\xC4\xB8\xC2\xAA"},  // one case only
      {.text = "\xC7\x85", .upper = "\xC7\x84", .lower = "\xC7\x86"},                         // title case Dz
      {.text = "a\xE2\x82z\xFF", .upper = "A\xEF\xBF\xBD\xEF\xBF\xBDZ\xEF\xBF\xBD",
       .lower = "a\xEF\xBF\xBD\xEF\xBF\xBDz\xEF\xBF\xBD"},                                    // malformed
  };
  auto check = [&](const char* Locale) {
    for (const auto& c : cases) {
      EXPECT_EQ(AnsiUpperCase(c.text), c.upper) << c.text << " in " << Locale;
      EXPECT_EQ(AnsiLowerCase(c.text), c.lower) << c.text << " in " << Locale;
    }
  };
  check("C");
  zvtest::TProcessLocale comma(zvtest::kCommaLocale);
  ASSERT_TRUE(comma.Active()) << comma.Missing();
  check(zvtest::kCommaLocale);
}

// Case-insensitive comparison folds one character to one; case-sensitive comparison puts the
// lower-case letter first on a tie, lower case meaning Unicode's lower-case letters.
TEST(Text, UnicodeComparisonFoldsAndOrdersLowerFirst) {
  EXPECT_TRUE(AnsiSameText("\xE1\xBA\x9E", "\xC3\x9F"));         // capital sharp s folds to sharp s
  EXPECT_FALSE(AnsiSameText("STRASSE", "stra\xC3\x9F" "e"));     // but not to "ss"
  EXPECT_TRUE(AnsiSameText("\xCE\xA3", "\xCF\x82"));             // both sigmas
  EXPECT_TRUE(AnsiSameText("\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"));
  EXPECT_FALSE(AnsiSameText("\xC4\xB0", "i"));
  EXPECT_LT(AnsiCompareText("\xC3\xA9", "\xC3\x8A"), 0);         // e-acute before E-circumflex
  // Ordered by UTF-16 units: U+FF21 (fullwidth A) after a supplementary letter.
  EXPECT_GT(AnsiCompareText("\xEF\xBC\xA1", "\xF0\x90\x90\x80"), 0);
  struct {
    const char* a;
    const char* b;
    int sign;
  } ties[] = {
      {.a = "\xC3\xA9", .b = "\xC3\x89", .sign = -1},             // e-acute, E-acute
      {.a = "\xD0\x96", .b = "\xD0\xB6", .sign = 1},              // Cyrillic Zhe
      {.a = "\xC7\x85", .b = "\xC7\x86", .sign = 1},              // title case is not lower case
      {.a = "\xC7\x85", .b = "\xC7\x84", .sign = 1},              // neither is lower: by unit
      {.a = "x\xC3\xA9", .b = "x\xC3\xA9", .sign = 0},
  };
  for (const auto& t : ties) {
    const Integer c = AnsiCompareStr(t.a, t.b);
    EXPECT_EQ((c > 0) - (c < 0), t.sign) << t.a << " vs " << t.b;
  }
}
