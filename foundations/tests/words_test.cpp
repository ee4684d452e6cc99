/*
 * Tests the process-wide word table: how it picks a language, when it refills and where English
 * remains. A lookup takes the language from the settings or, if that is 0, from the system locale,
 * and refills the table when this differs from the language it was last filled for. Refilling
 * starts from the English words and brings in the language's fill function and the customized
 * words registered for it. Settings, locale hook, fills and customized words are all global, so
 * the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "zvsettings.h"
#include "zvwordtable.h"

namespace zvt_words_test {


// Puts the process-wide word state back after each test.
class WordTableTest : public ::testing::Test {
 protected:
  // Emptying the table forces the first lookup of the test to fill it, whatever language ran
  // before.
  void SetUp() override {
    savedLanguage_ = GetGlobalSettings()->WordsLanguage;
    savedLocale_ = ZVSystemLocaleName;
    ReleaseWordTable();
  }
  void TearDown() override {
    GetGlobalSettings()->WordsLanguage = savedLanguage_;
    ZVSystemLocaleName = savedLocale_;
    // A null fill uninstalls the one a test put in. The loop starts at 2 because English, language
    // 1, accepts none.
    for (TZVLanguageId l = 2; l < ZVLanguageCount; ++l) SetWordsFill(l, nullptr);
    ReleaseWordTable();
  }
  // Setting 0 hands the choice to the locale. The hook holds its own copy of name, as the argument
  // may be a temporary that is gone by the next lookup.
  static void UseLocale(const std::string& name) {
    GetGlobalSettings()->WordsLanguage = 0;
    ZVSystemLocaleName = [name] { return name; };
  }

 private:
  TZVLanguageId savedLanguage_ = 0;
  std::function<std::string()> savedLocale_;
};

namespace {

// The English words as published, one "id<TAB>text" per line.
std::map<int, std::string> ReadEnglishList() {
  std::map<int, std::string> words;
  std::ifstream in(ZV_TEST_DATA_DIR "/english_words.txt", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    // Lines without a tab are skipped. Otherwise all text after the first tab is kept, edge blanks
    // included, and a number that cannot be parsed throws.
    if (tab == std::string::npos) continue;
    words[std::stoi(line.substr(0, tab))] = line.substr(tab + 1);
  }
  return words;
}

// Fills that stand in for the translations library.
void FillGermanSample() {
  SetTranslatedWord(0, "Vorschau");
  SetTranslatedWord(4, "Abbrechen");
  SetTranslatedWord(5, "");  // an empty translation keeps the English word
}
// Covers ids 0 to 130 only, and each text names its id, so a shifted entry shows at once.
void FillCzechSample() {
  for (TZVWordId id = 0; id <= 130; ++id) SetTranslatedWord(id, "cs" + std::to_string(id));
}

}  // namespace

TEST_F(WordTableTest, EveryEnglishWordAsPublished) {
  const auto expected = ReadEnglishList();
  // Also catches a data file that cannot be opened: the list would be empty and the loop below
  // would check nothing.
  ASSERT_EQ(expected.size(), ZVWordCount);
  GetGlobalSettings()->WordsLanguage = zvlEnglish;
  for (const auto& [id, text] : expected) {
    ASSERT_LT(id, static_cast<int>(ZVWordCount));
    EXPECT_EQ(LookupWordUTF8(static_cast<TZVWordId>(id)), text) << "word " << id;
  }
  // Spot checks of the wide form, including the words with quotes and edge blanks.
  EXPECT_EQ(LookupWord(0), u"Preview");
  EXPECT_EQ(LookupWord(285), u"\"%s\" is not a valid folder");
  EXPECT_EQ(LookupWord(510), u"Specify a new name for \"%s\"");
  EXPECT_EQ(LookupWord(570).front(), u' ');
  EXPECT_EQ(LookupWord(628).back(), u' ');
  EXPECT_EQ(LookupWord(756), u"Start Angle");
}

TEST_F(WordTableTest, IdOutsideTheTableIsEmptyAndNeverWritten) {
  GetGlobalSettings()->WordsLanguage = zvlEnglish;
  EXPECT_EQ(LookupWord(757), u"");
  EXPECT_EQ(LookupWordUTF8(0xFFFF), "");
  // The last valid id is 756, so 757 is the first one outside. These three writes must vanish
  // without touching the table, which the last check confirms on the neighbouring word.
  SetWord(757, "x");
  SetTranslatedWord(0xFFFF, "x");
  SetTranslatedWordFromCodePage(1000, "x", 1252);
  EXPECT_EQ(LookupWord(757), u"");
  EXPECT_EQ(LookupWordUTF8(756), "Start Angle");
}

TEST_F(WordTableTest, LanguageFollowsTheSystemLocaleUnlessSettingsNameOne) {
  // Only Chinese depends on the territory: TW and CN have a language each, while HK or none gives
  // 0. The others go by language code, so de_AT is German, nn and nb are both Norwegian, and hr
  // shares Serbian with sr. Either separator works, suffixes after a dot or @ do not matter, and
  // unknown codes give English.
  struct Case { const char* locale; TZVLanguageId language; } cases[] = {
      {"ar_EG.UTF-8", zvlArabic}, {"zh_TW.UTF-8", zvlChineseTraditional},
      {"zh_CN.UTF-8", zvlChineseSimplified}, {"zh_HK.UTF-8", 0}, {"cs_CZ", zvlCzech},
      {"da_DK", zvlDanish}, {"de_AT", zvlGerman}, {"el_GR", zvlGreek}, {"es_ES", zvlSpanish},
      {"fi_FI", zvlFinnish}, {"fr_CA", zvlFrench}, {"hu_HU", zvlHungarian}, {"it_IT", zvlItalian},
      {"ja_JP", zvlJapanese}, {"ko_KR", zvlKorean}, {"nl_BE", zvlDutch}, {"nn_NO", zvlNorwegian},
      {"pl_PL", zvlPolish}, {"pt_PT", zvlPortuguese}, {"ru_RU", zvlRussian}, {"hr_HR", zvlSerbian},
      {"sv_SE", zvlSwedish}, {"tr_TR", zvlTurkish}, {"fa_IR", zvlFarsi}, {"en_GB", zvlEnglish},
      {"he_IL", zvlEnglish}, {"C.UTF-8", zvlEnglish}, {"", zvlEnglish}, {"xx_YY", zvlEnglish},
      {"zh", 0}, {"sr_RS@latin", zvlSerbian}, {"nb_NO.UTF-8", zvlNorwegian}, {"pt-BR", zvlPortuguese}};
  for (const Case& c : cases) {
    UseLocale(c.locale);
    EXPECT_EQ(ResolveWordsLanguage(), c.language) << c.locale;
  }
  UseLocale("it_IT.UTF-8");
  // A setting other than 0 wins over the Italian locale.
  GetGlobalSettings()->WordsLanguage = zvlEnglish;
  EXPECT_EQ(ResolveWordsLanguage(), zvlEnglish);
  GetGlobalSettings()->WordsLanguage = 200;  // no range check
  EXPECT_EQ(ResolveWordsLanguage(), 200);
}

TEST_F(WordTableTest, GermanSystemThenEnglishSetting) {
  SetWordsFill(zvlGerman, FillGermanSample);
  UseLocale("de_DE.UTF-8");
  EXPECT_EQ(LookupWord(0), u"Vorschau");
  EXPECT_EQ(ZVCurrentWordsLanguage, zvlGerman);
  EXPECT_EQ(LookupWord(4), u"Abbrechen");
  EXPECT_EQ(LookupWord(5), u"Lock preview");  // empty translation
  EXPECT_EQ(LookupWord(6), u"Copy Result to Original");  // not translated
  // Changing the setting is enough: the next lookup sees another language and refills, leaving no
  // German word behind.
  GetGlobalSettings()->WordsLanguage = zvlEnglish;
  EXPECT_EQ(LookupWord(0), u"Preview");
  EXPECT_EQ(ZVCurrentWordsLanguage, zvlEnglish);
}

TEST_F(WordTableTest, EnglishSettingOnItalianSystemRunsNoItalianFill) {
  static int italianFills = 0;
  // The initializer above runs only once per process, so this resets the count if the test is
  // repeated.
  italianFills = 0;
  SetWordsFill(zvlItalian, [] { ++italianFills; SetTranslatedWord(0, "Anteprima"); });
  UseLocale("it_IT.UTF-8");
  GetGlobalSettings()->WordsLanguage = zvlEnglish;
  EXPECT_EQ(LookupWord(0), u"Preview");
  EXPECT_EQ(italianFills, 0);
  GetGlobalSettings()->WordsLanguage = 0;
  EXPECT_EQ(LookupWord(0), u"Anteprima");
  // The fill sets word 0 only, so word 1 stays English.
  EXPECT_EQ(LookupWord(1), u"Original");
  EXPECT_EQ(italianFills, 1);  // refilled once, not at every lookup
}

TEST_F(WordTableTest, PartialLanguageKeepsEnglishAboveItsRange) {
  SetWordsFill(zvlCzech, FillCzechSample);
  UseLocale("cs_CZ.UTF-8");
  EXPECT_EQ(LookupWordUTF8(0), "cs0");
  EXPECT_EQ(LookupWordUTF8(130), "cs130");
  // First id past the Czech fill's range.
  EXPECT_EQ(LookupWordUTF8(131), "HSV");
  EXPECT_EQ(LookupWordUTF8(756), "Start Angle");
}

TEST_F(WordTableTest, LanguageWithoutInstalledFillAndUnknownIdsShowEnglish) {
  UseLocale("it_IT.UTF-8");  // Italian, but no fill installed
  EXPECT_EQ(LookupWord(1), u"Original");
  // The language is recorded even though it supplied no words, and the same holds for the unknown
  // 77 below.
  EXPECT_EQ(ZVCurrentWordsLanguage, zvlItalian);
  GetGlobalSettings()->WordsLanguage = 77;
  EXPECT_EQ(LookupWord(1), u"Original");
  EXPECT_EQ(ZVCurrentWordsLanguage, 77);
  SetWordsFill(1, FillGermanSample);  // English cannot be replaced
  SetWordsFill(30, FillGermanSample);
  // Both installs were ignored, so asking for either fill gives null.
  EXPECT_EQ(GetWordsFill(1), nullptr);
  EXPECT_EQ(GetWordsFill(30), nullptr);
}

TEST_F(WordTableTest, ChineseHongKongIsLanguageZeroWithEnglishWords) {
  // Would turn word 0 into "Vorschau" if Hong Kong were taken for Traditional Chinese.
  SetWordsFill(zvlChineseTraditional, FillGermanSample);
  // Language 0 has no fill here, yet customized words registered for 0 still apply.
  ZVCustomizedWords.push_back({0, 3, "Fine"});
  UseLocale("zh_HK.UTF-8");
  EXPECT_EQ(LookupWord(0), u"Preview");
  EXPECT_EQ(LookupWord(3), u"Fine");
  EXPECT_EQ(ZVCurrentWordsLanguage, 0);
}

TEST_F(WordTableTest, CustomizedWordsOfTheCurrentLanguageLaterOneWins) {
  GetGlobalSettings()->WordsLanguage = zvlEnglish;
  EXPECT_EQ(LookupWord(3), u"OK");  // filled before the words were registered
  // Of the two entries for word 3 the later one wins. The empty text and the German entry both
  // leave word 4 as "Cancel", and id 9000 lies outside the table.
  ZVCustomizedWords = {{zvlEnglish, 3, "Okay"},
                       {zvlEnglish, 3, "Yes"},
                       {zvlEnglish, 4, ""},
                       {zvlGerman, 4, "Abbruch"},
                       {zvlEnglish, 9000, "ignored"}};
  EXPECT_EQ(LookupWord(3), u"OK");  // no refill while the language is unchanged
  // Refills even though the language stays the same, which makes the newly registered words
  // visible.
  SetWordsLanguage(zvlEnglish);
  EXPECT_EQ(LookupWord(3), u"Yes");
  EXPECT_EQ(LookupWord(4), u"Cancel");
}

TEST_F(WordTableTest, CodePageTextIsConvertedOnceWhereItEnters) {
  // Static because Fill::Run, a static member of a local struct, can use only static variables of
  // this function.
  static const struct { TZVWordId id; const char* bytes; Integer cp; const char16_t* word; } cases[] = {
      {0, "\xCF\xF0\xEE\xF1\xEC\xEE\xF2\xF0", 1251, u"Просмотр"},
      {1, "\xD4\xAD\xCD\xBC", 936, u"原图"},
      {2, "\xF9\xEC\xE5\xED", 1255, u"שלום"},
      {3, "\x8C\xB4\x89\xE6\x91\x9C", 932, u"原画像"},
      {4, "Mell\xE9k", 1252, u"Mellék"},
  };
  struct Fill {
    static void Run() {
      for (const auto& c : cases) SetTranslatedWordFromCodePage(c.id, c.bytes, c.cp);
      SetTranslatedWordFromCodePage(5, "\x81\x20", 932);  // invalid byte: marked, not dropped
      SetTranslatedWordFromCodePage(6, "abc", 4242);         // unknown code page
    }
  };
  SetWordsFill(zvlRussian, Fill::Run);
  UseLocale("ru_RU.UTF-8");
  for (const auto& c : cases) EXPECT_EQ(LookupWord(c.id), c.word) << c.id;
  // The UTF-8 form of the same entry must agree with the wide one, whichever code page it came
  // from.
  EXPECT_EQ(LookupWordUTF8(0), "Просмотр");
  // In code page 932 the byte 0x81 opens a two-byte character that 0x20 cannot complete, so it
  // becomes U+FFFD and the blank survives.
  EXPECT_EQ(LookupWord(5), u"\uFFFD ");
  // An unknown code page leaves the English word in place.
  EXPECT_EQ(LookupWord(6), u"Copy Result to Original");
}

TEST_F(WordTableTest, UnicodeCustomizedWordComesBackUnchanged) {
  UseLocale("ja_JP.UTF-8");
  // The emoji lies beyond U+FFFF: two units in the wide form and four bytes in UTF-8, so both
  // lookups must keep the pair together.
  ZVCustomizedWords.push_back({zvlJapanese, 10, "彩度 😀"});
  EXPECT_EQ(LookupWord(10), u"彩度 😀");
  EXPECT_EQ(LookupWordUTF8(10), "彩度 😀");
}

TEST_F(WordTableTest, ReleaseEmptiesAndTheNextLookupRefills) {
  GetGlobalSettings()->WordsLanguage = zvlEnglish;
  ZVCustomizedWords.push_back({zvlEnglish, 0, "P"});
  EXPECT_EQ(LookupWord(0), u"P");
  ReleaseWordTable();
  // This marker differs from the language in the settings, so the next lookup refills although the
  // setting has not changed.
  EXPECT_EQ(ZVCurrentWordsLanguage, ZVNoWordsLanguage);
  EXPECT_TRUE(ZVCustomizedWords.empty());
  // Releasing also dropped the customized "P", so the plain English word is back.
  EXPECT_EQ(LookupWord(0), u"Preview");
}

// Needs no fixture, as it only reads the per-language table and leaves the word state alone.
TEST(WordTableCharInfo, PublishedPerLanguage) {
  EXPECT_EQ(ZVLanguageCharInfo[zvlRussian].Charset, 204);
  EXPECT_EQ(ZVLanguageCharInfo[zvlRussian].CodePage, 1251);
  EXPECT_STREQ(ZVLanguageCharInfo[zvlFarsi].FontName, "Tahoma");
  EXPECT_EQ(ZVLanguageCharInfo[zvlFarsi].Charset, 178);
  EXPECT_STREQ(ZVLanguageCharInfo[zvlArabic].FontName, "Tahoma");
  EXPECT_EQ(ZVLanguageCharInfo[zvlChineseTraditional].CodePage, 950);
  EXPECT_EQ(ZVLanguageCharInfo[0].CodePage, 0);
}

}  // namespace zvt_words_test
