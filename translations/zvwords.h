// The translated interface words: one fill per language, each storing its (word id, text)
// pairs into the foundations' word table over the English words.
//
// Texts are UTF-8 and each language keeps to what its Windows code page can hold, so a host
// that still needs the code-page form converts them without loss.
#pragma once
#include <cstddef>
#include "zvwordtable.h"

// One translated word.
struct TZVWordText {
  TZVWordId Id;
  const char* Text;
};

// Stores every entry of a language's word list into the current table.
template <size_t N>
void StoreWords(const TZVWordText (&Words)[N]) {
  for (const TZVWordText& w : Words) SetTranslatedWord(w.Id, w.Text);
}

// The fills, one per language id 2 to 24. Each sets every word of its range (all 757 words,
// or a leading run of them) exactly once; the words above a partial run stay English.
void FillWordsItalian();
void FillWordsGerman();
void FillWordsSpanish();
void FillWordsFrench();
void FillWordsPortuguese();
void FillWordsGreek();  // 0..155
void FillWordsRussian();
void FillWordsDutch();
void FillWordsSwedish();  // 0..155
void FillWordsPolish();   // 0..136
void FillWordsJapanese();
void FillWordsCzech();    // 0..130
void FillWordsFinnish();  // 0..143
void FillWordsFarsi();    // 0..136
void FillWordsChineseSimplified();
void FillWordsChineseTraditional();
void FillWordsDanish();  // 0..136
void FillWordsTurkish();
void FillWordsKorean();
void FillWordsHungarian();  // 0..138
void FillWordsArabic();
void FillWordsSerbian();    // 0..154, Latin script
void FillWordsNorwegian();  // 0..155

// Registers the fill of every translated language with the word table (SetWordsFill), so that
// the next lookup shows the user's language. Called by a program's start-up; calling it again
// changes nothing.
void InstallTranslations();
