/*
 * Turns text into dictionary entries by recursive descent. The constructor picks JSON or XML from
 * the first non-blank character, and the parse methods then share one 1-based position and one
 * error flag, so each method must leave the position exactly where its caller goes on reading.
 * Errors are not thrown: a method that fails sets the flag and still returns a valid object, which
 * the caller stores or deletes before it checks the flag. Entries found while parsing go in
 * through a helper that turns repeated keys into lists. The dictionary's own load and copy methods
 * are thin wrappers over this parser.
 */
#include "zvdictparser.h"

#include <cmath>
#include <limits>

#include "StrUtils.h"
#include "zvdict.h"
#include "zvsyshelpers.h"

namespace {

bool IsBlank(char16_t C) { return C == 9 || C == 10 || C == 13 || C == 32; }

// Gives -1 for anything that is not a hex digit. Decimal references use it too and must refuse
// values above 9 themselves.
int HexValue(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  return -1;
}

// A code point above 0xFFFF becomes a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper
// bits give 0xD83D and whose low ten bits give 0xDE00. The caller must keep out surrogates and
// values above 0x10FFFF.
void AppendCodePoint(std::u16string& Out, uint32_t Cp) {
  if (Cp >= 0x10000) {
    Cp -= 0x10000;
    Out += static_cast<char16_t>(0xD800 + (Cp >> 10));
    Out += static_cast<char16_t>(0xDC00 + (Cp & 0x3FF));
  } else {
    Out += static_cast<char16_t>(Cp);
  }
}

// Decodes the predefined entities and character references; anything else that starts with
// "&" stays as it is. With LegacyQuotes, "\"" becomes a double quote, as older dumps wrote it.
std::u16string DecodeXMLText(const std::u16string& Text, bool LegacyQuotes) {
  static const struct { const char16_t* Name; char16_t Ch; } kEntities[] = {
      {u"amp;", u'&'}, {u"lt;", u'<'}, {u"gt;", u'>'}, {u"quot;", u'"'}, {u"apos;", u'\''}};
  std::u16string r;
  r.reserve(Text.size());
  size_t i = 0;
  while (i < Text.size()) {
    const char16_t c = Text[i];
    if (LegacyQuotes && c == u'\\' && i + 1 < Text.size() && Text[i + 1] == u'"') {
      r += u'"';
      i += 2;
      continue;
    }
    if (c != u'&') {
      r += c;
      ++i;
      continue;
    }
    bool done = false;
    for (const auto& e : kEntities) {
      // When "&" is the last unit, i + 1 equals the size. That is still a valid start for compare,
      // which then sees an empty rest and finds no match.
      if (Text.compare(i + 1, std::char_traits<char16_t>::length(e.Name), e.Name) == 0) {
        r += e.Ch;
        i += 1 + std::char_traits<char16_t>::length(e.Name);
        done = true;
        break;
      }
    }
    if (!done && i + 2 < Text.size() && Text[i + 1] == u'#') {
      const bool hex = Text[i + 2] == u'x' || Text[i + 2] == u'X';
      size_t j = i + (hex ? 3 : 2);
      uint32_t cp = 0;
      size_t digits = 0;
      // Eight digits at most keep cp within 32 bits. A ninth digit stands where ";" is expected,
      // so such a reference stays as plain text.
      while (j < Text.size() && digits < 8) {
        const int v = HexValue(Text[j]);
        if (v < 0 || (!hex && v > 9)) break;
        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
        ++j;
        ++digits;
      }
      // Zero, surrogates and values past 0x10FFFF are refused and stay as written. For "&#65;" the
      // digits give 65, j stops on ";" and reading goes on after it.
      if (digits > 0 && j < Text.size() && Text[j] == u';' && cp > 0 && cp <= 0x10FFFF &&
          !(cp >= 0xD800 && cp <= 0xDFFF)) {
        AppendCodePoint(r, cp);
        i = j + 1;
        done = true;
      }
    }
    // Only the "&" is copied and scanning resumes right behind it. Decoded output is not scanned
    // again, so "&amp;lt;" gives "&lt;" and not "<".
    if (!done) {
      r += c;
      ++i;
    }
  }
  return r;
}

// Trims code units up to space from both ends.
std::u16string TrimBlanks(const std::u16string& S) {
  size_t a = 0, b = S.size();
  while (a < b && S[a] <= u' ') ++a;
  while (b > a && S[b - 1] <= u' ') --b;
  return S.substr(a, b - a);
}

}  // namespace

TZVDictionaryParser::TZVDictionaryParser(std::u16string Text)
    : FText(std::move(Text)), FLength(0) {
  // Positions are 32-bit; a longer text is refused rather than read from a wrapped length.
  if (FText.size() > static_cast<size_t>(std::numeric_limits<Integer>::max() - 8)) {
    // FLength stays 0 here, so AtEnd holds from the start and the reading methods never touch the
    // text.
    FMode = 1;
    FError = true;
    return;
  }
  FLength = static_cast<Integer>(FText.size());
  // FLength must be set before this peek. Empty or blank text peeks as a space, which matches
  // neither form and so sets the error flag.
  const char16_t first = PeekNonBlank();
  if (first == u'{') {
    FMode = 0;
  } else {
    FMode = 1;
    if (first != u'<') FError = true;
  }
}

// Gives a NUL outside the text, also for a position below 1, which SetPosition would accept.
char16_t TZVDictionaryParser::CurrentChar() const {
  return AtEnd() || FPosition < 1 ? u'\0' : FText[static_cast<size_t>(FPosition - 1)];
}

char16_t TZVDictionaryParser::NextChar() {
  const char16_t c = CurrentChar();
  if (!AtEnd()) ++FPosition;
  return c;
}

void TZVDictionaryParser::SkipBlanks() {
  while (!AtEnd() && IsBlank(CurrentChar())) ++FPosition;
}

// The space returned at the end equals no bracket, quote or separator, so callers can compare the
// result without testing for the end first.
char16_t TZVDictionaryParser::NextNonBlank() {
  SkipBlanks();
  if (AtEnd()) return u' ';
  return NextChar();
}

char16_t TZVDictionaryParser::PeekNonBlank() {
  const Integer saved = FPosition;
  const char16_t c = NextNonBlank();
  FPosition = saved;
  return c;
}

// The set depends on the form: "/" ends an XML name, so "<br/>" gives "br", while ":" does not, so
// "a:b" is one XML name but two JSON tokens.
bool TZVDictionaryParser::IsDelimiter(char16_t C) const {
  if (FMode == 0) {
    return C == u'{' || C == u'}' || C == u'[' || C == u']' || C == u':' || C == u',' || C == u'"';
  }
  return C == u'<' || C == u'>' || C == u'/' || C == u'=' || C == u'?' || C == u'\'' || C == u'"';
}

// Gives an empty text, with just the blanks consumed, when a delimiter comes next. A caller that
// loops on tokens must therefore check for progress by other means.
std::u16string TZVDictionaryParser::ReadToken() {
  SkipBlanks();
  const Integer start = FPosition;
  while (!AtEnd() && !IsBlank(CurrentChar()) && !IsDelimiter(CurrentChar())) ++FPosition;
  return FText.substr(static_cast<size_t>(start - 1), static_cast<size_t>(FPosition - start));
}

// The closing quote must be the same character as the opening one. Text that ends inside a string
// sets no error here; in JSON the missing ":" or separator after it does.
std::u16string TZVDictionaryParser::ReadQuotedString() {
  const char16_t q = NextNonBlank();
  if (q != u'"' && q != u'\'') {
    SetError();
    return std::u16string();
  }
  std::u16string r;
  if (FMode == 1) {
    // XML attribute value: a backslash before the quote keeps the string open, as before;
    // entities and character references are decoded.
    char16_t prev = u' ';
    while (!AtEnd()) {
      const char16_t c = NextChar();
      if (c == q && prev != u'\\') break;
      r += c;
      prev = c;
    }
    // Backslashes are dropped before references are decoded, so a backslash in front of "&quot;"
    // survives, while one in front of a literal double quote does not.
    return DecodeXMLText(UnescapeDoubleQuotes(r), false);
  }
  // JSON string: the usual escapes. A backslash before any other character stays with it,
  // which reads texts from writers that escaped only double quotes.
  while (!AtEnd()) {
    const char16_t c = NextChar();
    if (c == q) break;
    // A backslash that is the very last unit has nothing to escape and is kept as text.
    if (c != u'\\' || AtEnd()) {
      r += c;
      continue;
    }
    const char16_t e = NextChar();
    switch (e) {
      case u'"': r += u'"'; break;
      case u'\\': r += u'\\'; break;
      case u'/': r += u'/'; break;
      case u'b': r += u'\b'; break;
      case u'f': r += u'\f'; break;
      case u'n': r += u'\n'; break;
      case u'r': r += u'\r'; break;
      case u't': r += u'\t'; break;
      case u'u': {
        char16_t v = 0;
        // FPosition already stands on the first hex digit, so all four lie inside the text when
        // FPosition + 3 does not pass FLength. For "0041" v ends as 0x41. Surrogate halves written
        // as two escapes are appended one after the other and form a pair.
        bool ok = FPosition + 3 <= FLength;
        for (Integer k = 0; ok && k < 4; ++k) {
          const int h = HexValue(FText[static_cast<size_t>(FPosition - 1 + k)]);
          if (h < 0) ok = false;
          else v = static_cast<char16_t>((v << 4) | h);
        }
        if (ok) {
          r += v;
          FPosition += 4;
        } else {
          // The position has not moved, so the units after "u" are read next as ordinary text.
          r += u"\\u";
        }
        break;
      }
      default:
        r += u'\\';
        r += e;
    }
  }
  return r;
}

std::u16string TZVDictionaryParser::UnescapeDoubleQuotes(const std::u16string& Text) {
  std::u16string r;
  r.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    // Skips just the backslash; the quote is copied on the next turn. Of two backslashes before a
    // quote, the first stays and the second goes.
    if (Text[i] == u'\\' && i + 1 < Text.size() && Text[i + 1] == u'"') continue;
    r += Text[i];
  }
  return r;
}

// Never gives nullptr, even when the constructor already refused the text. Whatever follows the
// closing brace of the outermost JSON object is left unread.
TZVDictionary* TZVDictionaryParser::ParseInto(TZVDictionary* Dictionary) {
  if (FError) return Dictionary ? Dictionary : new TZVDictionary(103, false);
  return FMode == 0 ? ParseJSONObject(Dictionary, 1) : ParseXML(Dictionary, 1);
}

// The dictionary's text entries are defined here, beside the parser they run: the dictionary's
// own unit knows nothing of parsing, so the parser stands on the dictionary alone.
bool TZVDictionary::LoadFromText(const std::u16string& Text) {
  TZVDictionaryParser parser(Text);
  // The result can be ignored because a non-null argument is itself returned, so nothing new is
  // allocated.
  parser.ParseInto(this);
  return !parser.Error();
}

void TZVDictionary::Assign(TZVDictionary* Source) {
  // Without this check, Clear would empty the source before its text is taken. A null Source just
  // leaves this dictionary empty.
  if (Source == this) return;
  Clear();
  if (Source) LoadFromText(Source->ToJSONText());
}

// Takes ownership of Value. With {"a":1,"a":2,"a":3} the second value replaces the entry by a list
// [1,2] and the third is appended to it. An array already stored is extended the same way, and so
// are entries that were in the dictionary before the load.
void TZVDictionaryParser::AddEntry(TZVDictionary* Dictionary, const std::u16string& Key, TObject* Value) {
  TObject* old = Dictionary->FindValue(Key, true, false);
  if (!old) {
    Dictionary->SetValue(Key, Value);
    return;
  }
  if (auto* list = dynamic_cast<TZVObjectList*>(old)) {
    list->Add(Value);
    return;
  }
  // The old value must be detached without being freed before SetValue runs, since SetValue frees
  // what the key held and the new list owns that same object.
  Dictionary->RemoveKey(Key, false);
  auto* list = new TZVObjectList();
  list->Add(old);
  list->Add(Value);
  Dictionary->SetValue(Key, list);
}

TZVDictionary* TZVDictionaryParser::ParseJSONObject(TZVDictionary* Dictionary, Integer Depth) {
  TZVDictionary* d = Dictionary ? Dictionary : new TZVDictionary(103, false);
  if (Depth > ZVDictMaxDepth) {
    SetError();
    return d;
  }
  if (NextNonBlank() != u'{') {
    SetError();
    return d;
  }
  while (!AtEnd() && !FError && PeekNonBlank() != u'}') {
    const std::u16string key = ReadQuotedString();
    if (FError) return d;
    if (NextNonBlank() != u':') {
      SetError();
      return d;
    }
    TObject* value = ParseJSONValue(Depth);
    // Stored before the error check, so a partly read value is kept and has an owner.
    AddEntry(d, key, value);
    if (FError) return d;
    const char16_t c = PeekNonBlank();
    if (c == u'}') break;
    // After the comma the loop condition looks for "}" again, so a trailing comma, as in {"a":1,},
    // is accepted.
    if (c == u',') NextNonBlank();
    else SetError();
  }
  if (!FError && NextNonBlank() != u'}') SetError();
  return d;
}

TObject* TZVDictionaryParser::ParseJSONValue(Integer Depth) {
  switch (PeekNonBlank()) {
    case u'"': return ParseJSONString();
    case u'[': return ParseJSONArray(Depth + 1);
    case u'{': return ParseJSONObject(nullptr, Depth + 1);
    default: return ParseJSONLiteral();
  }
}

TObject* TZVDictionaryParser::ParseJSONString() { return new TZVDictionaryValueWideString(ReadQuotedString()); }

TZVObjectList* TZVDictionaryParser::ParseJSONArray(Integer Depth) {
  auto* list = new TZVObjectList();
  // Beyond the depth limit the "[" is not consumed; the error flag stops every caller anyway.
  if (Depth > ZVDictMaxDepth || NextNonBlank() != u'[') {
    SetError();
    return list;
  }
  while (!AtEnd() && !FError && PeekNonBlank() != u']') {
    TObject* v = ParseJSONValue(Depth);
    if (FError) {
      // No list owns v yet. Unlike an object, an array drops the element in which the error arose:
      // [1,[2 3]] leaves only 1.
      delete v;
      return list;
    }
    list->Add(v);
    const char16_t c = PeekNonBlank();
    if (c == u']') break;
    if (c == u',') NextNonBlank();
    else SetError();
  }
  if (!FError && NextNonBlank() != u']') SetError();
  return list;
}

TObject* TZVDictionaryParser::ParseJSONLiteral() {
  const std::u16string token = ReadToken();
  if (token == u"false") return new TZVDictionaryValueBoolean(false);
  if (token == u"true") return new TZVDictionaryValueBoolean(true);
  const std::string narrow = Utf16ToUtf8(token);
  Extended v;
  if (token.find(u'.') == std::u16string::npos) {
    Integer i;
    // Fails for whole numbers beyond 32 bits too, so 3000000000 goes on to be read as a double.
    if (TryStrToInt(narrow, i)) return new TZVDictionaryValueInteger(i);
    // The writer gives doubles such as 1E20, 1E-5 or 100000000000 without a point; read as
    // integers they would all become 0.
    v = WideTextToFloatAnySeparator(token, std::numeric_limits<Extended>::quiet_NaN());
    if (std::isnan(v)) return new TZVDictionaryValueInteger(0);
  } else {
    // A token with a point ends as a double in each case, with 0 as the fallback.
    v = WideTextToFloatAnySeparator(token, 0);
  }
  // Beyond the range of a double the value becomes an infinity rather than an undefined cast.
  if (v > std::numeric_limits<double>::max()) v = std::numeric_limits<double>::infinity();
  if (v < -std::numeric_limits<double>::max()) v = -std::numeric_limits<double>::infinity();
  return new TZVDictionaryValueDouble(static_cast<double>(v));
}

// Stops in front of "/", ">" or "?", leaving the caller to check how the tag closes.
TZVDictionary* TZVDictionaryParser::ParseXMLAttributes() {
  auto* d = new TZVDictionary(103, false);
  while (!AtEnd()) {
    const char16_t c = PeekNonBlank();
    if (c == u'/' || c == u'>' || c == u'?') return d;
    const std::u16string name = DecodeXMLText(ReadToken(), false);
    if (NextNonBlank() != u'=') {
      SetError();
      return d;
    }
    // SetValue rather than AddEntry: a repeated attribute replaces the earlier one instead of
    // forming a list.
    d->SetValue(name, ParseJSONString());
    if (FError) return d;
  }
  return d;
}

// Reads one level of content, up to an end tag or the end of the text. Character data from the
// whole level is gathered in data, so "a<b/>c" gives "ac" under "#text".
TZVDictionary* TZVDictionaryParser::ParseXML(TZVDictionary* Dictionary, Integer Depth) {
  TZVDictionary* d = Dictionary ? Dictionary : new TZVDictionary(103, false);
  if (Depth > ZVDictMaxDepth) {
    SetError();
    return d;
  }
  std::u16string data;
  while (!AtEnd() && !FError) {
    const Integer start = FPosition;
    // Looks past blanks without consuming them. Blanks directly before "<" are skipped, while
    // those before other text belong to the data.
    Integer p = FPosition;
    while (p <= FLength && IsBlank(FText[static_cast<size_t>(p - 1)])) ++p;
    if (p > FLength || FText[static_cast<size_t>(p - 1)] != u'<') {
      // Character data: the blanks and the next code unit in one step, so that long runs of
      // blanks are not rescanned.
      const Integer end = p > FLength ? FLength : p;
      data.append(FText, static_cast<size_t>(FPosition - 1), static_cast<size_t>(end - FPosition + 1));
      FPosition = end + 1;
      continue;
    }
    FPosition = p + 1;  // past "<"
    if (CurrentChar() == u'/') {
      FPosition = start;  // the caller reads the end tag
      break;
    }
    if (CurrentChar() == u'?') {
      NextChar();
      const std::u16string name = DecodeXMLText(ReadToken(), false);
      TZVDictionary* attributes = ParseXMLAttributes();
      AddEntry(d, name, attributes);
      if (!FError && !(NextNonBlank() == u'?' && NextNonBlank() == u'>')) SetError();
      continue;
    }
    const std::u16string rawName = ReadToken();
    const std::u16string name = DecodeXMLText(rawName, false);
    TZVDictionary* attributes = ParseXMLAttributes();
    // Stored before the content is read, so the dictionary owns it and an error further down keeps
    // it. The pointer stays valid even when AddEntry puts the object into a list.
    AddEntry(d, name, attributes);
    if (FError) break;
    const char16_t c = NextNonBlank();
    if (c == u'/' && PeekNonBlank() == u'>') {
      NextNonBlank();
    } else if (c == u'>') {
      TZVDictionary* content = ParseXML(nullptr, Depth + 1);
      attributes->SetValue(u"#content", content);
      if (FError) break;
      if (NextNonBlank() == u'<' && NextNonBlank() == u'/') {
        // Compared with the name as written, before decoding, since both tags carry the same
        // escapes.
        const std::u16string endName = ReadToken();
        if (endName == rawName) NextNonBlank();
      }
    }
  }
  // Trimming comes before decoding, so a blank written as "&#32;" at either end survives.
  const std::u16string text = DecodeXMLText(TrimBlanks(data), true);
  if (!text.empty()) d->SetValue(u"#text", new TZVDictionaryValueWideString(text));
  return d;
}
