// Unicode case of single characters, from built-in tables (UnicodeCaseTables.inc): the same
// answer in every process locale and without a toolkit, so that programs that draw nothing
// link none.
#pragma once
#include <cstddef>

// Full upper / lower case of C (one character may become up to three: "ß" upper is "SS");
// writes the characters to Out and returns how many (1 when C has no other case).
size_t UnicodeUpperCase(char32_t C, char32_t (&Out)[3]);
size_t UnicodeLowerCase(char32_t C, char32_t (&Out)[3]);
// Simple case folding: one character for one, for case-insensitive comparison.
char32_t UnicodeCaseFold(char32_t C);
// Whether the UTF-16 unit C is a lower-case letter (Unicode's Ll); surrogates are not.
bool IsUnicodeLowerLetter(char16_t C);
