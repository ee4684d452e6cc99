/*
 * Pairs each translated language with the procedure that writes its words and hands the pairs to
 * the word table through SetWordsFill; no word is stored at this point.
 */
#include "zvwords.h"

#include <initializer_list>

namespace {

// The id and the procedure are paired by hand, and nothing compares them: a wrong pair would show
// one language's words under another's id.
struct TZVLanguageFill {
  TZVLanguageId Language;
  TZVFillWordsProc Fill;
};

}  // namespace

void InstallTranslations() {
  // The languages whose words are all written and checked. A language missing here keeps no
  // fill and so shows the English words.
  const std::initializer_list<TZVLanguageFill> fills = {
      {zvlItalian, FillWordsItalian},
      {zvlGerman, FillWordsGerman},
      {zvlSpanish, FillWordsSpanish},
      {zvlFrench, FillWordsFrench},
      {zvlPortuguese, FillWordsPortuguese},
      {zvlGreek, FillWordsGreek},
      {zvlRussian, FillWordsRussian},
      {zvlDutch, FillWordsDutch},
      {zvlSwedish, FillWordsSwedish},
      {zvlPolish, FillWordsPolish},
      {zvlJapanese, FillWordsJapanese},
      {zvlCzech, FillWordsCzech},
      {zvlFinnish, FillWordsFinnish},
      {zvlFarsi, FillWordsFarsi},
      {zvlChineseSimplified, FillWordsChineseSimplified},
      {zvlChineseTraditional, FillWordsChineseTraditional},
      {zvlDanish, FillWordsDanish},
      {zvlTurkish, FillWordsTurkish},
      {zvlKorean, FillWordsKorean},
      {zvlHungarian, FillWordsHungarian},
      {zvlArabic, FillWordsArabic},
      {zvlSerbian, FillWordsSerbian},
      {zvlNorwegian, FillWordsNorwegian},
  };
  // Each language has one entry, so the order of the list does not matter.
  for (const TZVLanguageFill& f : fills) SetWordsFill(f.Language, f.Fill);
}
