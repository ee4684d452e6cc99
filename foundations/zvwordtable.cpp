#include "zvwordtable.h"

#include <iconv.h>

#include <cctype>
#include <cstdlib>
#include <memory>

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

TZVLanguageId ZVCurrentWordsLanguage = ZVNoWordsLanguage;
std::vector<TCustomizedWord> ZVCustomizedWords;

namespace {

// Read only through LookupWord.
std::array<std::string, ZVWordCount> ZVWordTable;
std::array<TZVFillWordsProc, ZVLanguageCount> ZVWordsFills{};

const char* IconvNameOfCodePage(Integer CodePage) {
  switch (CodePage) {
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1252: return "CP1252";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case 932: return "CP932";
    case 936: return "GBK";
    case 949: return "CP949";
    case 950: return "BIG5";
    case 65001: return "UTF-8";
    default: return nullptr;
  }
}

// Strict conversion: false when the code page is unknown or the bytes are not valid in it.
bool CodePageTextToUtf8(const std::string& Text, Integer CodePage, std::string& Out) {
  const char* name = IconvNameOfCodePage(CodePage);
  if (!name) return false;
  iconv_t cd = iconv_open("UTF-8", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::unique_ptr<void, int (*)(iconv_t)> guard(cd, iconv_close);
  Out.assign(Text.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(Text.data());
  size_t inLeft = Text.size();
  char* out = Out.data();
  size_t outLeft = Out.size();
  if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) return false;
  if (iconv(cd, nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1)) return false;
  Out.resize(Out.size() - outLeft);
  return true;
}

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16Text(const std::string& S) {
  std::u16string r;
  r.reserve(S.size());
  size_t i = 0;
  const size_t n = S.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(S[i]);
    uint32_t cp;
    size_t len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else { r.push_back(u'\xFFFD'); ++i; continue; }
    bool ok = i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(S[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      r.push_back(u'\xFFFD');
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      r.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      r.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      r.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return r;
}

std::string DefaultSystemLocaleName() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return std::string();
}

struct TLanguageCode {
  const char* Code;
  Word Primary;
};

// ISO 639 codes to Windows primary language ids, for the languages that have words here and
// English; every other language resolves to English anyway.
constexpr TLanguageCode kLanguageCodes[] = {
    {"ar", 0x01}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07}, {"el", 0x08},
    {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"hu", 0x0E}, {"it", 0x10},
    {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"nn", 0x14}, {"no", 0x14},
    {"pl", 0x15}, {"pt", 0x16}, {"ru", 0x19}, {"hr", 0x1A}, {"sr", 0x1A}, {"bs", 0x1A},
    {"sv", 0x1D}, {"tr", 0x1F}, {"fa", 0x29},
};

}  // namespace

std::function<std::string()> ZVSystemLocaleName = DefaultSystemLocaleName;

void SetWord(TZVWordId Id, const std::string& Text) {
  if (Id >= ZVWordCount || Text.empty()) return;
  ZVWordTable[Id] = Text;
}

void SetTranslatedWord(TZVWordId Id, const std::string& Text) { SetWord(Id, Text); }

void SetTranslatedWordFromCodePage(TZVWordId Id, const std::string& Text, Integer CodePage) {
  if (Id >= ZVWordCount || Text.empty()) return;
  std::string utf8;
  if (CodePageTextToUtf8(Text, CodePage, utf8)) SetWord(Id, utf8);
}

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

void ApplyCustomizedWords() {
  for (const TCustomizedWord& w : ZVCustomizedWords)
    if (w.Language == ZVCurrentWordsLanguage) SetWord(w.WordId, w.Text);
}

void SetWordsLanguage(TZVLanguageId Language) {
  ZVCurrentWordsLanguage = Language;
  FillWordsForLanguage(zvlEnglish);
  if (Language != zvlEnglish) FillWordsForLanguage(Language);
  ApplyCustomizedWords();
}

Word LocaleNameToLangId(const std::string& LocaleName) {
  // "ll[_RR][.codeset][@modifier]"
  std::string name = LocaleName.substr(0, LocaleName.find_first_of(".@"));
  const size_t sep = name.find_first_of("_-");
  std::string lang = name.substr(0, sep);
  std::string region = sep == std::string::npos ? std::string() : name.substr(sep + 1);
  for (char& c : lang) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Word primary = 0;
  for (const TLanguageCode& lc : kLanguageCodes)
    if (lang == lc.Code) primary = lc.Primary;
  if (primary == 0) return 0x409;
  Word sub = 1;
  if (primary == 0x04) {
    // Chinese: the sub-language tells the script (Taiwan traditional, mainland simplified).
    sub = 0;
    if (region == "TW") sub = 1;
    else if (region == "CN") sub = 2;
    else if (region == "HK") sub = 3;
    else if (region == "SG") sub = 4;
    else if (region == "MO") sub = 5;
  }
  return static_cast<Word>((sub << 10) | primary);
}

TZVLanguageId ResolveWordsLanguage() {
  const TZVLanguageId fromSettings = GetGlobalSettings()->WordsLanguage;
  if (fromSettings != 0) return fromSettings;
  const Word langId = LocaleNameToLangId(ZVSystemLocaleName ? ZVSystemLocaleName() : std::string());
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

std::string LookupWordUTF8(TZVWordId Id) {
  const TZVLanguageId language = ResolveWordsLanguage();
  if (language != ZVCurrentWordsLanguage) SetWordsLanguage(language);
  if (Id >= ZVWordCount) return std::string();
  return ZVWordTable[Id];
}

std::u16string LookupWord(TZVWordId Id) { return Utf8ToUtf16Text(LookupWordUTF8(Id)); }

void ReleaseWordTable() {
  for (std::string& s : ZVWordTable) std::string().swap(s);
  std::vector<TCustomizedWord>().swap(ZVCustomizedWords);
  ZVCurrentWordsLanguage = ZVNoWordsLanguage;
}
