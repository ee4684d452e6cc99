// The interface word table: every user-visible word of the image library, fetched by word id
// in the current interface language.
//
// The table holds one language at a time: English first, then the chosen language's own words
// as far as it has them, then the words the library's user registered for that language.
// Words are kept as Unicode (UTF-8) text, so a word of any language comes back unchanged;
// text that arrives in a language's code page is converted once, where it enters.
//
// The table, the current language and the customised words are process-wide and unguarded:
// use them from the user-interface thread.
#pragma once
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>
#include "SysTypes.h"
#include "zvsettings.h"
#include "zvwordids.h"

// Language ids 0 (follow the settings or the system) to 24.
constexpr size_t ZVLanguageCount = 25;
// The current language before the first fill.
constexpr TZVLanguageId ZVNoWordsLanguage = 255;

enum : TZVLanguageId {
  zvlFollowSystem = 0, zvlEnglish, zvlItalian, zvlGerman, zvlSpanish, zvlFrench, zvlPortuguese,
  zvlGreek, zvlRussian, zvlDutch, zvlSwedish, zvlPolish, zvlJapanese, zvlCzech, zvlFinnish,
  zvlFarsi, zvlChineseSimplified, zvlChineseTraditional, zvlDanish, zvlTurkish, zvlKorean,
  zvlHungarian, zvlArabic, zvlSerbian, zvlNorwegian
};

// A word that the library's user replaces in one language. Text is UTF-8.
struct TCustomizedWord {
  TZVLanguageId Language = 0;
  TZVWordId WordId = 0;
  std::string Text;
};

// How a language's words are best shown: GDI character set, font name (empty: keep the current
// font) and the language's Windows code page. Published for the library's users; the words
// themselves are already Unicode, so the code page is never needed to read them.
struct TZVLANGUAGECHARINFO {
  Byte Charset;
  const char* FontName;
  Integer CodePage;
};

extern const std::array<TZVLANGUAGECHARINFO, ZVLanguageCount> ZVLanguageCharInfo;

// The language the table was last filled for; ZVNoWordsLanguage until the first lookup.
extern TZVLanguageId ZVCurrentWordsLanguage;
// The user's replacements, applied in array order at every fill; nothing inside the library
// appends to it. Entries added later take effect at the next refill.
extern std::vector<TCustomizedWord> ZVCustomizedWords;

// Stores a UTF-8 text as word id. An empty text, or an id outside the table, changes nothing.
void SetWord(TZVWordId Id, const std::string& Text);
// The same rule, for the translated fills.
void SetTranslatedWord(TZVWordId Id, const std::string& Text);
// For a fill whose texts are in a Windows code page (1250..1258, 932, 936, 949, 950): converts
// to UTF-8 once, here, and stores as SetTranslatedWord does. Bytes not valid in the code page
// become U+FFFD; a code page without a converter leaves the entry's English word.
void SetTranslatedWordFromCodePage(TZVWordId Id, const std::string& Text, Integer CodePage);

// Stores the 757 English words.
void FillWordsEnglish();

// A language's fill: stores its words through SetTranslatedWord; raises nothing.
using TZVFillWordsProc = void (*)();
// The translations library installs the fills of languages 2 to 24 at start-up; a language
// without one keeps the English words. Other ids are ignored (English is the table's own).
void SetWordsFill(TZVLanguageId Language, TZVFillWordsProc Fill);
TZVFillWordsProc GetWordsFill(TZVLanguageId Language);

// English for 1, the installed fill for 2 to 24, nothing for any other value.
void FillWordsForLanguage(TZVLanguageId Language);
// Makes a language current: English, then the language's own words, then the customised ones.
void SetWordsLanguage(TZVLanguageId Language);
// Applies ZVCustomizedWords for the current language, later entries winning.
void ApplyCustomizedWords();

// The process locale as a POSIX locale name ("de_DE.UTF-8"); the platform's SysLocaleName by
// default (LC_ALL, LC_MESSAGES, then LANG). Tests and embedders may replace it, at start-up only.
extern std::function<std::string()> ZVSystemLocaleName;
// The effective language: WordsLanguage of the global settings when not 0 (no range check),
// otherwise the language of the system locale.
TZVLanguageId ResolveWordsLanguage();

// The word of the effective language, refilling the table first when that language changed.
// An id outside the table gives an empty text.
std::u16string LookupWord(TZVWordId Id);
// The same word as UTF-8.
std::string LookupWordUTF8(TZVWordId Id);

// Library shut-down: empties the table and the customised words; the next lookup refills.
void ReleaseWordTable();
