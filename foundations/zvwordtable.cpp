/*
 * Keeps one table of interface words and refills it on demand. A lookup works out the effective
 * language, compares it with the one the table was last filled for and, when they differ, lays
 * down English, the language's installed fill and the customised words over one another. All these
 * layers store through SetWord, which ignores empty texts, so a gap in an upper layer shows the
 * word beneath.
 */
#include "zvwordtable.h"

#include "StrUtils.h"
#include "SysInfo.h"
#include "zvenglish.h"

// Row n belongs to language id n, so the rows must keep the order of the enum: row 8 is
// zvlRussian, with code page 1251.
const std::array<TZVLANGUAGECHARINFO, ZVLanguageCount> ZVLanguageCharInfo = {{
    {1, "", 0},          // follow the system
    {1, "", 1252},       // English
    {1, "", 1252},       // Italian
    {1, "", 1252},       // German
    {1, "", 1252},       // Spanish
    {1, "", 1252},       // French
    {1, "", 1252},       // Portuguese
    {161, "", 1253},     // Greek
    {204, "", 1251},     // Russian
    {1, "", 1252},       // Dutch
    {1, "", 1252},       // Swedish
    {1, "", 1250},       // Polish
    {1, "", 932},        // Japanese
    {1, "", 1250},       // Czech
    {1, "", 1252},       // Finnish
    {178, "Tahoma", 1256},  // Farsi
    {1, "", 936},        // Chinese (simplified)
    {1, "", 950},        // Chinese (traditional)
    {1, "", 1252},       // Danish
    {1, "", 1254},       // Turkish
    {1, "", 949},        // Korean
    {1, "", 1250},       // Hungarian
    {1, "Tahoma", 1256},  // Arabic
    {1, "", 1250},       // Serbian (Latin script)
    {1, "", 1252},       // Norwegian
}};

// The start value differs from the ids 0 to 24, so the first lookup for one of those finds a
// mismatch and fills the table.
TZVLanguageId ZVCurrentWordsLanguage = ZVNoWordsLanguage;
std::vector<TCustomizedWord> ZVCustomizedWords;

namespace {

// Read only through LookupWord.
std::array<std::string, ZVWordCount> ZVWordTable;
// Starts as null pointers, which FillWordsForLanguage tests before calling. Slots 0 and 1 stay
// null, since SetWordsFill refuses them.
std::array<TZVFillWordsProc, ZVLanguageCount> ZVWordsFills{};

}  // namespace

std::function<std::string()> ZVSystemLocaleName = SysLocaleName;

void SetWord(TZVWordId Id, const std::string& Text) {
  if (Id >= ZVWordCount || Text.empty()) return;
  ZVWordTable[Id] = Text;
}

void SetTranslatedWord(TZVWordId Id, const std::string& Text) { SetWord(Id, Text); }

// Converts into a local string first, so a failed conversion returns with the table entry
// untouched.
void SetTranslatedWordFromCodePage(TZVWordId Id, const std::string& Text, Integer CodePage) {
  if (Id >= ZVWordCount || Text.empty()) return;
  // Fills raise nothing: a code page without a converter leaves the English word.
  std::string utf8;
  try {
    utf8 = CodePageToUtf8(Text, CodePage);
  } catch (const EConvertError&) {
    return;
  }
  SetWord(Id, utf8);
}

void FillWordsEnglish() {
  for (size_t id = 0; id < ZVEnglishWords.size(); ++id) SetWord(static_cast<TZVWordId>(id), ZVEnglishWords[id]);
}

// Does not refill the table: a fill installed for the language already current shows only after
// the next refill. Passing nullptr removes a fill.
void SetWordsFill(TZVLanguageId Language, TZVFillWordsProc Fill) {
  if (Language >= 2 && Language < ZVLanguageCount) ZVWordsFills[Language] = Fill;
}

TZVFillWordsProc GetWordsFill(TZVLanguageId Language) {
  return Language < ZVLanguageCount ? ZVWordsFills[Language] : nullptr;
}

void FillWordsForLanguage(TZVLanguageId Language) {
  if (Language == zvlEnglish) {
    FillWordsEnglish();
  } else if (Language >= 2 && Language < ZVLanguageCount && ZVWordsFills[Language]) {
    ZVWordsFills[Language]();
  }
}

// Compares with ZVCurrentWordsLanguage, so that must be set before this runs.
void ApplyCustomizedWords() {
  for (const TCustomizedWord& w : ZVCustomizedWords)
    if (w.Language == ZVCurrentWordsLanguage) SetWord(w.WordId, w.Text);
}

// English goes first to replace the previous language's words where the new one has none. An id
// without a fill therefore ends up with English plus any customised words for that id, and is
// remembered, so later lookups do not refill again.
void SetWordsLanguage(TZVLanguageId Language) {
  ZVCurrentWordsLanguage = Language;
  FillWordsForLanguage(zvlEnglish);
  if (Language != zvlEnglish) FillWordsForLanguage(Language);
  ApplyCustomizedWords();
}

TZVLanguageId ResolveWordsLanguage() {
  const TZVLanguageId fromSettings = GetGlobalSettings()->WordsLanguage;
  if (fromSettings != 0) return fromSettings;
  // An empty hook is not called, because calling an empty std::function throws.
  const Word langId = PosixLocaleToLangId(ZVSystemLocaleName ? ZVSystemLocaleName() : std::string());
  // The low 10 bits hold the language and the upper 6 the regional variant: 0x0404 gives 4 and 1,
  // traditional Chinese, and 0x0804 gives 4 and 2, simplified.
  const Word primary = langId & 0x3FF;
  const Word sub = langId >> 10;
  switch (primary) {
    case 0x01: return zvlArabic;
    case 0x04: return sub == 1 ? zvlChineseTraditional : sub == 2 ? zvlChineseSimplified : 0;
    case 0x05: return zvlCzech;
    case 0x06: return zvlDanish;
    case 0x07: return zvlGerman;
    case 0x08: return zvlGreek;
    case 0x0A: return zvlSpanish;
    case 0x0B: return zvlFinnish;
    case 0x0C: return zvlFrench;
    case 0x0E: return zvlHungarian;
    case 0x10: return zvlItalian;
    case 0x11: return zvlJapanese;
    case 0x12: return zvlKorean;
    case 0x13: return zvlDutch;
    case 0x14: return zvlNorwegian;
    case 0x15: return zvlPolish;
    case 0x16: return zvlPortuguese;
    case 0x19: return zvlRussian;
    case 0x1A: return zvlSerbian;
    case 0x1D: return zvlSwedish;
    case 0x1F: return zvlTurkish;
    case 0x29: return zvlFarsi;
    default: return zvlEnglish;
  }
}

// Resolves the language on each call, so a changed setting takes effect at the next lookup. The
// refill comes before the id check, so even an id outside the table can trigger it.
std::string LookupWordUTF8(TZVWordId Id) {
  const TZVLanguageId language = ResolveWordsLanguage();
  if (language != ZVCurrentWordsLanguage) SetWordsLanguage(language);
  if (Id >= ZVWordCount) return std::string();
  return ZVWordTable[Id];
}

std::u16string LookupWord(TZVWordId Id) { return Utf8ToUtf16(LookupWordUTF8(Id)); }

// Swapping with a temporary gives the memory back, which clear() need not do. The installed fills
// stay, but customised words must be added again.
void ReleaseWordTable() {
  for (std::string& s : ZVWordTable) std::string().swap(s);
  std::vector<TCustomizedWord>().swap(ZVCustomizedWords);
  ZVCurrentWordsLanguage = ZVNoWordsLanguage;
}
