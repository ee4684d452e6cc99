#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "StrUtils.h"
#include "zvsettings.h"
#include "zvwords.h"

namespace {

// The last word id each language translates; the words above it stay English.
constexpr TZVWordId kLastWord[ZVLanguageCount] = {
    0,   0,                   // follow the system, English
    756, 756, 756, 756, 756,  // Italian, German, Spanish, French, Portuguese
    155, 756, 756, 155, 136,  // Greek, Russian, Dutch, Swedish, Polish
    756, 130, 143, 136,       // Japanese, Czech, Finnish, Farsi
    756, 756, 136, 756, 756,  // Chinese (simplified, traditional), Danish, Turkish, Korean
    138, 756, 154, 155,       // Hungarian, Arabic, Serbian, Norwegian
};

// Stands in every entry before a fill runs, so that the words a fill leaves out show.
const std::string kUnset = "\x01unset";

// Puts the process-wide word state back after each test.
class TranslationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLanguage_ = GetGlobalSettings()->WordsLanguage;
    savedLocale_ = ZVSystemLocaleName;
    ReleaseWordTable();
    InstallTranslations();
  }
  void TearDown() override {
    GetGlobalSettings()->WordsLanguage = savedLanguage_;
    ZVSystemLocaleName = savedLocale_;
    ReleaseWordTable();
  }
  static void UseLanguage(TZVLanguageId language) {
    GetGlobalSettings()->WordsLanguage = language;
    SetWordsLanguage(language);
  }
  static void UseLocale(const std::string& name) {
    GetGlobalSettings()->WordsLanguage = 0;
    ZVSystemLocaleName = [name] { return name; };
  }
  // The languages that have a fill.
  static std::vector<TZVLanguageId> Installed() {
    std::vector<TZVLanguageId> languages;
    for (TZVLanguageId l = 2; l < ZVLanguageCount; ++l)
      if (GetWordsFill(l)) languages.push_back(l);
    return languages;
  }

 private:
  TZVLanguageId savedLanguage_ = 0;
  std::function<std::string()> savedLocale_;
};

std::vector<std::string> EnglishWords() {
  TZVLanguageId saved = GetGlobalSettings()->WordsLanguage;
  GetGlobalSettings()->WordsLanguage = zvlEnglish;
  std::vector<std::string> words;
  for (TZVWordId id = 0; id < ZVWordCount; ++id) words.push_back(LookupWordUTF8(id));
  GetGlobalSettings()->WordsLanguage = saved;
  return words;
}

// The printf conversions of a word ("%d", "%s"), in order; "100% zoom" has none.
std::string Placeholders(const std::string& text) {
  std::string found;
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '%' && std::isalpha(static_cast<unsigned char>(text[i + 1]))) found += text.substr(i, 2);
  return found;
}

}  // namespace

// Every installed language: each word of its range set exactly by its fill and none above it,
// no text empty, the English word's placeholders kept in order, and every text held unchanged
// by the language's code page.
TEST_F(TranslationsTest, EveryInstalledFillKeepsTheRules) {
  const std::vector<std::string> english = EnglishWords();
  for (TZVLanguageId language : Installed()) {
    SCOPED_TRACE("language " + std::to_string(language));
    const TZVWordId last = kLastWord[language];
    const Integer codePage = ZVLanguageCharInfo[language].CodePage;
    UseLanguage(language);

    // Above the range the table holds English; below, the fill's own words.
    size_t sameAsEnglish = 0;
    for (TZVWordId id = 0; id < ZVWordCount; ++id) {
      const std::string word = LookupWordUTF8(id);
      if (id > last) {
        EXPECT_EQ(word, english[id]) << "word " << id;
        continue;
      }
      if (word == english[id]) ++sameAsEnglish;
      EXPECT_EQ(Placeholders(word), Placeholders(english[id])) << "word " << id << ": " << word;
      EXPECT_EQ(CodePageToUtf8(Utf8ToCodePage(word, codePage), codePage), word)
          << "word " << id << " in code page " << codePage;
    }
    // A few words are the same in most languages (OK, HSV, format names); a fill mostly
    // made of English copies is not a translation.
    EXPECT_LT(sameAsEnglish * 4, size_t(last) + 1) << sameAsEnglish << " words are the English ones";

    // The fill alone over a marked table: it sets every word of its range, with a non-empty
    // text, and nothing above.
    for (TZVWordId id = 0; id < ZVWordCount; ++id) SetWord(id, kUnset);
    GetWordsFill(language)();
    for (TZVWordId id = 0; id < ZVWordCount; ++id) {
      const std::string word = LookupWordUTF8(id);
      if (id <= last) {
        EXPECT_NE(word, kUnset) << "word " << id << " is not set";
        EXPECT_FALSE(word.empty()) << "word " << id;
      } else {
        EXPECT_EQ(word, kUnset) << "word " << id << " is above the range";
      }
    }
  }
}

// The texts the table must show word for word.
TEST_F(TranslationsTest, GivenTexts) {
  struct Given {
    TZVLanguageId Language;
    TZVWordId Id;
    const char* Text;
  };
  const Given given[] = {
      {zvlItalian, 0, "Anteprima"},
      {zvlItalian, 3, "OK"},
      {zvlItalian, 155, "Thumbnails"},
      {zvlItalian, 203, "Ridimensiona tela a %dx%d"},
      {zvlItalian, 756, "Angolo iniziale"},
      {zvlGerman, 0, "Vorschau"},
      {zvlGerman, 4, "Abbruch"},
      {zvlGerman, 130, "Alle Dateien"},
      {zvlGerman, 155, "Vorschaubilder"},
      {zvlGerman, 203, "Ändern Sie die Größe des Canvas auf %dx%d"},
      {zvlGerman, 756, "Winkel beginnen"},
      {zvlRussian, 0, "Просмотр"},
      {zvlRussian, 4, "Отмена"},
      {zvlRussian, 130, "Все файлы"},
      {zvlRussian, 155, "Эскизы"},
      {zvlRussian, 203, "Изменить размер канвы в %dx%d"},
      {zvlRussian, 756, "Начальный угол"},
      {zvlJapanese, 0, "プレビュー"},
      {zvlJapanese, 4, "キャンセル"},
      {zvlJapanese, 130, "すべてのファイル"},
      {zvlJapanese, 155, "サムネイル"},
      {zvlJapanese, 203, "キャンバスのサイズを%dx%dに変更します"},
      {zvlJapanese, 756, "開始角度"},
      {zvlCzech, 0, "Náhled"},
      {zvlCzech, 4, "Storno"},
      {zvlCzech, 130, "Všechny soubory"},
      {zvlCzech, 131, "HSV"},          // above the Czech range: English
      {zvlCzech, 756, "Start Angle"},  // the same
      {zvlNorwegian, 0, "Forhåndsvisning"},
      {zvlPolish, 4, "Anuluj"},
      {zvlGreek, 155, "Μικρογραφίες"},
      {zvlGreek, 156, nullptr},  // Greek, Swedish and Norwegian end at 155: English
      {zvlSwedish, 156, nullptr},
      {zvlNorwegian, 156, nullptr},
  };
  const std::vector<std::string> english = EnglishWords();
  for (const Given& g : given) {
    if (!GetWordsFill(g.Language)) continue;  // not installed: English throughout
    UseLanguage(g.Language);
    EXPECT_EQ(LookupWordUTF8(g.Id), g.Text ? g.Text : english[g.Id])
        << "language " << int(g.Language) << ", word " << g.Id;
  }
}

// Lookups follow the settings' language, and the system locale when the settings say 0.
TEST_F(TranslationsTest, LookupFollowsTheLanguageAndTheLocale) {
  const bool czech = GetWordsFill(zvlCzech) != nullptr;
  UseLocale("cs_CZ.UTF-8");
  EXPECT_EQ(LookupWord(130), czech ? u"Všechny soubory" : u"All Files");
  EXPECT_EQ(LookupWord(131), u"HSV");
  EXPECT_EQ(ZVCurrentWordsLanguage, zvlCzech);

  if (GetWordsFill(zvlItalian)) {
    GetGlobalSettings()->WordsLanguage = zvlItalian;
    EXPECT_EQ(LookupWord(0), u"Anteprima");
    EXPECT_EQ(LookupWord(3), u"OK");
  }
  // Back to English: nothing of the previous language stays.
  GetGlobalSettings()->WordsLanguage = zvlEnglish;
  EXPECT_EQ(LookupWord(0), u"Preview");
  EXPECT_EQ(LookupWord(130), u"All Files");

  // A language without a fill shows English.
  SetWordsFill(zvlGerman, nullptr);
  GetGlobalSettings()->WordsLanguage = zvlGerman;
  EXPECT_EQ(LookupWord(0), u"Preview");
}

// A translated word formats with the English word's arguments.
TEST_F(TranslationsTest, JapaneseCanvasSizeFormatsBothNumbers) {
  UseLanguage(GetWordsFill(zvlJapanese) ? zvlJapanese : zvlEnglish);
  const std::string format = LookupWordUTF8(203);
  char text[256];
  std::snprintf(text, sizeof text, format.c_str(), 640, 480);
  const std::string expected =
      GetWordsFill(zvlJapanese) ? "キャンバスのサイズを640x480に変更します" : "Resize Canvas to 640x480";
  EXPECT_EQ(text, expected);
}
