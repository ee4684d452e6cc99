/*
 * Turns RTF text into a TRichTextDocument and writes one back. The reader makes a single pass: Run
 * splits the text into groups, control words, escaped bytes and characters, ControlWord changes
 * the current group state, and Text and EndParagraph build runs and paragraphs from that state.
 * Braces save and restore the state, so formatting and the destination of text end with their
 * group. The writer builds the body first, because the font and colour tables are known only once
 * the runs have been visited, and then puts the tables before it, where the reader needs them.
 */
#include "zvrtf.h"
#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>
#include "StrUtils.h"
#include "hyzvdefs.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Reading

enum class TDest : uint8_t { Text, FontTable, ColorTable, Skip, NumberText, ListTable, ListOverrideTable, LevelText };

// Charset 1 has no code page in CharsetCodePage, so a font without \fcharset has its text
// converted in the document's code page.
struct TFontEntry {
  std::string Name;
  Byte Charset = 1;
};

// What a group inherits: an opening brace pushes a copy of this and the closing one brings it
// back, so a change made inside a group, even of Dest, is undone at its end. What must outlive a
// group, such as the font and list tables, is a member of the reader instead.
struct TState {
  TDest Dest = TDest::Text;
  TRichCharFormat Char;
  TRichParaFormat Para;
  // -1 until \f or \plain chooses a font. A number that the font table lacks leaves the format's
  // own font name and the document's code page in force.
  Integer Font = -1;
  Integer UnicodeSkip = 1;
  bool PendingStar = false;
  // The alignment that the next tab stop (\txN) takes.
  Byte TabAlignment = rtaLeft;
};

// The numbering of a list of the list table (its first level): what a paragraph of it takes.
struct TListEntry {
  // Numbering is 1 for bullets and 2 for numbers. Style is a row of kParts in LevelTextEnd; the
  // default 2 is a number followed by a full stop.
  Byte Numbering = 2;
  Byte Style = 2;
  Integer Start = 1;
};

// The Windows code page of a font charset; 0 for "use the document's".
Integer CharsetCodePage(Integer Charset) {
  switch (Charset) {
    case 0: return 1252;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 0;
  }
}

class TRTFReader {
 public:
  // Both arguments are kept by reference and must outlive the reader. A reader is good for one
  // Run, as its position and state are not reset.
  TRTFReader(const std::string& S, TRichTextDocument& D) : FS(S), FDoc(D) {}
  void Run();

 private:
  void ControlWord(const std::string& W, bool HasParam, Integer Param);
  void Text(char16_t C);
  void FlushBytes();
  void EndParagraph();
  void FontTableText(char C);
  void FlushFontBytes();
  void ColorTableText(char C);
  void ListWord(const std::string& W, Integer P);
  void LevelTextEnd();
  Integer CodePage() const;

  const std::string& FS;
  TRichTextDocument& FDoc;
  size_t FPos = 0;
  std::vector<TState> FStack;
  TState FCur;
  std::map<Integer, TFontEntry> FFonts;
  TFontEntry FFontPending;
  Integer FFontPendingIndex = 0;
  std::string FFontBytes;  // 8-bit name bytes waiting for the font's code page
  // The list table: lists by id, the overrides (\lsN) by number, and the list being read.
  std::map<Integer, TListEntry> FLists;
  std::map<Integer, Integer> FOverrides;
  TListEntry FListPending;
  // FListLevel counts the \listlevel words since the last \list, so 1 means the first level.
  // FListId is the list that the next \ls of the override table is tied to.
  Integer FListLevel = 0, FListId = 0;
  std::string FLevelText;
  std::vector<TColor> FColors;
  Integer FRed = 0, FGreen = 0, FBlue = 0;
  bool FColorSet = false;
  Integer FDocCodePage = 1252;
  Integer FDefaultFont = 0;
  Integer FSkipChars = 0;  // fallback characters still to skip after \uN
  std::string FBytes;      // 8-bit text waiting for its code-page conversion
  TRichParagraph FPara;
  bool FAnyParagraph = false;
};

// The code page for 8-bit text in the current font. A font declared with \fcharset204 gives 1251,
// while one with charset 1 falls through to FDocCodePage.
Integer TRTFReader::CodePage() const {
  auto f = FFonts.find(FCur.Font);
  if (f != FFonts.end()) {
    const Integer cp = CharsetCodePage(f->second.Charset);
    if (cp != 0) return cp;
  }
  return FDocCodePage;
}

// Converts the collected bytes in one go, since a character may take two of them: \'82\'a0 in a
// font of charset 128 is one character of code page 932. It must run before the font changes or
// the paragraph ends, as CodePage() looks at the current state. If the conversion throws, the
// bytes are read as 1252.
void TRTFReader::FlushBytes() {
  if (FBytes.empty()) return;
  std::string bytes;
  bytes.swap(FBytes);
  std::u16string t;
  try {
    t = CodePageToUtf16(bytes, CodePage());
  } catch (const std::exception&) {
    t = CodePageToUtf16(bytes, 1252);
  }
  for (char16_t c : t) Text(c);
}

void TRTFReader::Text(char16_t C) {
  // Control characters other than tab and line break are not text.
  if (FCur.Dest != TDest::Text || (C < 0x20 && C != u'\t' && C != 0x0B)) return;
  // The font number becomes a name and charset here, not at \f. A character joins the last run
  // only if the whole format matches, so \b0 in text that is not bold starts no new run.
  TRichCharFormat f = FCur.Char;
  auto e = FFonts.find(FCur.Font);
  if (e != FFonts.end()) {
    f.FontName = e->second.Name;
    f.Charset = e->second.Charset;
  }
  if (FPara.Runs.empty() || !(FPara.Runs.back().Format == f)) FPara.Runs.push_back(TRichRun{{}, f});
  FPara.Runs.back().Text += C;
}

void TRTFReader::EndParagraph() {
  // A paragraph mark inside a skipped destination ends nothing.
  if (FCur.Dest != TDest::Text) return;
  // The paragraph takes the format in force at its mark, not at its start. FCur.Para stays, so the
  // next paragraph inherits it until \pard.
  FPara.Format = FCur.Para;
  FDoc.Paragraphs.push_back(std::move(FPara));
  FPara = TRichParagraph{};
  FAnyParagraph = true;
}

// A font name's bytes are in the code page of the font's charset (the document's without one).
void TRTFReader::FlushFontBytes() {
  // The charset must be known by now, so \fcharset has to stand before the name's bytes. A piece
  // that would take the name past 256 bytes is dropped whole, not cut, which keeps UTF-8
  // characters in one piece.
  if (FFontBytes.empty()) return;
  std::string bytes;
  bytes.swap(FFontBytes);
  Integer cp = CharsetCodePage(FFontPending.Charset);
  if (cp == 0) cp = FDocCodePage;
  std::string name;
  try {
    name = CodePageToUtf8(bytes, cp);
  } catch (const std::exception&) {
    name = CodePageToUtf8(bytes, 1252);
  }
  if (FFontPending.Name.size() + name.size() <= 256) FFontPending.Name += name;
}

// Collects a font's name up to its semicolon, which stores the entry under the number of the last
// \f. Bytes from 0x80 wait in FFontBytes, and a plain character flushes them first to keep the
// name in order.
void TRTFReader::FontTableText(char C) {
  if (C == ';') {
    FlushFontBytes();
    std::string name = Trim(FFontPending.Name);
    FFontPending.Name = name.empty() ? "Arial" : name;
    FFonts[FFontPendingIndex] = FFontPending;
    FFontPending = TFontEntry{};
  } else if (Byte(C) >= 0x80) {
    if (FFontBytes.size() < 256) FFontBytes += C;
  } else if (Byte(C) >= 0x20) {
    FlushFontBytes();
    if (FFontPending.Name.size() < 256) FFontPending.Name += C;
  }
}

// The list table's words: each list's first level gives its numbering; each override maps a
// list number (\lsN) to a list.
void TRTFReader::ListWord(const std::string& W, Integer P) {
  // Here \listid has to come before the \ls it belongs to: \listid7\ls2 makes FOverrides[2] = 7.
  if (FCur.Dest == TDest::ListOverrideTable) {
    if (W == "listid") FListId = P;
    else if (W == "ls") FOverrides[P] = FListId;
    return;
  }
  if (W == "list") {
    FListPending = TListEntry{};
    FListLevel = 0;
  } else if (W == "listlevel") {
    ++FListLevel;
  } else if (W == "listid") {
    // Stores the list as gathered so far, so \listid has to follow the levels. Once 4096 lists are
    // held, no more are taken.
    if (FLists.size() < 4096) FLists[P] = FListPending;
  } else if (FListLevel == 1) {
    // 23 is the bullet format, as ListTables writes it; other formats become Numbering 2.
    if (W == "levelnfc" || W == "levelnfcn") FListPending.Numbering = P == 23 ? 1 : 2;
    else if (W == "levelstartat") FListPending.Start = std::clamp(P, 0, 65535);
    else if (W == "leveltext") {
      FCur.Dest = TDest::LevelText;
      FLevelText.clear();
    }
  }
}

// A level's text: its length, then the text with \'00 where the number goes. The parts around
// the number give the numbering style.
void TRTFReader::LevelTextEnd() {
  FCur.Dest = TDest::Skip;
  if (FLevelText.empty() || FListLevel != 1) return;
  // The length byte is cut to what is really there. For \'03(\'00) t has three characters with the
  // number at index 1, so the prefix is ( and the suffix is ), which is style 1. Parts that match
  // no row leave Style as it was, and so does a text without a zero byte, such as a bullet's.
  const std::string t = FLevelText.substr(1, std::min<size_t>(Byte(FLevelText[0]), FLevelText.size() - 1));
  const size_t at = t.find('\0');
  if (at == std::string::npos) return;
  const std::string prefix = t.substr(0, at), suffix = t.substr(at + 1);
  static const char* const kParts[][2] = {{"", ")"}, {"(", ")"}, {"", "."}, {"", ""}};
  for (Byte i = 0; i < 4; ++i)
    if (prefix == kParts[i][0] && suffix == kParts[i][1]) FListPending.Style = i;
}

void TRTFReader::ColorTableText(char C) {
  if (C != ';') return;
  // A semicolon closes an entry, and one without components is the default colour. With a leading
  // semicolon entry 0 is the default, and \red255\green0\blue0; after it becomes \cf1.
  FColors.push_back(FColorSet ? TColorFromRGB(Byte(FRed), Byte(FGreen), Byte(FBlue)) : clDefault);
  FRed = FGreen = FBlue = 0;
  FColorSet = false;
}

// Applies one control word to the state. The order of the tests matters: destinations known by
// name come before the star test, so \*\listtable is read while an unknown \* group is skipped,
// and the list tables take their words before the general branches see them.
void TRTFReader::ControlWord(const std::string& W, bool HasParam, Integer Param) {
  const Integer p = HasParam ? Param : 1;
  // A \* destination the reader does not know is skipped with everything in it.
  const bool star = FCur.PendingStar;
  FCur.PendingStar = false;
  if (W == "fonttbl") {
    FCur.Dest = TDest::FontTable;
  } else if (W == "colortbl") {
    FCur.Dest = TDest::ColorTable;
  } else if (W == "pntext" || W == "listtext") {
    FCur.Dest = TDest::NumberText;
  } else if (W == "listtable") {
    FCur.Dest = TDest::ListTable;
  } else if (W == "listoverridetable") {
    FCur.Dest = TDest::ListOverrideTable;
  } else if ((FCur.Dest == TDest::ListTable || FCur.Dest == TDest::ListOverrideTable) &&
             (W == "listname" || W == "levelnumbers" || W == "liststylename")) {
    FCur.Dest = TDest::Skip;
  } else if (FCur.Dest == TDest::ListTable || FCur.Dest == TDest::ListOverrideTable) {
    ListWord(W, p);
  } else if (W == "pict" || W == "stylesheet" || W == "info" || W == "header" || W == "footer" ||
             W == "headerl" || W == "headerr" || W == "footerl" || W == "footerr" || W == "object" ||
             W == "fldinst" || W == "themedata" || W == "colorschememapping" || W == "latentstyles" ||
             W == "datastore" || W == "xmlnstbl" || W == "rsidtbl" || W == "generator" || W == "footnote" || W == "filetbl" || W == "revtbl") {
    // These destinations hold no body text and may come without \*. Of a field only the
    // instruction goes: \fldrslt has no branch here, so the result inside it reads on as ordinary
    // text.
    FCur.Dest = TDest::Skip;
  } else if (W == "pn") {
    // The old numbering destination: its level words set the paragraph's numbering.
    FCur.Dest = TDest::Skip;
    // The top of the stack is the state that the closing brace brings back. The numbering is set
    // there because the state of the \pn group itself is lost at its end. Numbering already given
    // by \ls stays.
    if (!FStack.empty() && FStack.back().Para.Numbering == 0) FStack.back().Para.Numbering = 2;
  } else if (FStack.empty()) {
  } else if (W == "pnlvlblt") {
    // The empty branch above keeps this and the following branches from calling back() on an empty
    // stack.
    FStack.back().Para.Numbering = 1;
  } else if (W == "pnlvlbody" || W == "pndec") {
    if (FStack.back().Para.Numbering == 0) FStack.back().Para.Numbering = 2;
  } else if (W == "pnstart") {
    FStack.back().Para.NumberingStart = std::clamp(p, 0, 65535);
  } else if (W == "pnzvstyle") {
    FStack.back().Para.NumberingStyle = Byte(std::clamp(p, 0, kRichNumberingStyleCount - 1));
  } else if (star) {
    FCur.Dest = TDest::Skip;
  } else if (FCur.Dest == TDest::FontTable) {
    if (W == "f") {
      FFontPendingIndex = p;
    } else if (W == "fcharset") {
      FFontPending.Charset = Byte(std::clamp(p, 0, 255));
    } else if (W == "u") {
      // A name character in Unicode, then its fallback to skip.
      const char16_t c = char16_t(Integer(Param) < 0 ? Param + 65536 : Param);
      FlushFontBytes();
      if (c >= 0x20 && FFontPending.Name.size() < 256) FFontPending.Name += Utf16ToUtf8(std::u16string(1, c));
      FSkipChars = FCur.UnicodeSkip;
    }
  } else if (FCur.Dest == TDest::ColorTable) {
    const Integer v = std::clamp(p, 0, 255);
    if (W == "red") FRed = v, FColorSet = true;
    else if (W == "green") FGreen = v, FColorSet = true;
    else if (W == "blue") FBlue = v, FColorSet = true;
  } else if (W == "ansicpg") {
    // A code page that cannot be converted is ignored, and the last accepted one stays.
    if (IsCodePageSupported(p)) FDocCodePage = p;
  } else if (W == "deff") {
    FDefaultFont = p;
  } else if (W == "uc") {
    FCur.UnicodeSkip = std::clamp(p, 0, 10);
  } else if (W == "u") {
    Text(char16_t(Integer(Param) < 0 ? Param + 65536 : Param));
    FSkipChars = FCur.UnicodeSkip;
    return;
  } else if (W == "par") {
    EndParagraph();
  } else if (W == "line") {
    Text(0x0B);
  } else if (W == "tab") {
    Text(u'\t');
  } else if (W == "emdash") {
    Text(0x2014);
  } else if (W == "endash") {
    Text(0x2013);
  } else if (W == "bullet") {
    Text(0x2022);
  } else if (W == "lquote") {
    Text(0x2018);
  } else if (W == "rquote") {
    Text(0x2019);
  } else if (W == "ldblquote") {
    Text(0x201C);
  } else if (W == "rdblquote") {
    Text(0x201D);
  } else if (W == "pard") {
    FCur.Para = TRichParaFormat{};
  } else if (W == "plain") {
    FCur.Char = TRichCharFormat{};
    // 240 twips are 12 points. \fs counts half points of 10 twips, so \fs24 gives the same size.
    FCur.Char.SizeTwips = 240;
    FCur.Font = FDefaultFont;
  } else if (W == "b") {
    FCur.Char.Bold = p != 0;
  } else if (W == "i") {
    FCur.Char.Italic = p != 0;
  } else if (W == "ul") {
    FCur.Char.Underline = p != 0;
  } else if (W == "ulnone") {
    FCur.Char.Underline = false;
  } else if (W == "strike") {
    FCur.Char.StrikeOut = p != 0;
  } else if (W == "f") {
    FCur.Font = p;
  } else if (W == "fs") {
    FCur.Char.SizeTwips = std::clamp(p, 1, 3276) * 10;
  } else if (W == "cf") {
    // Colours are looked up at once, so the colour table has to come before the text. An index
    // outside it gives the default colour.
    FCur.Char.Color = p >= 0 && size_t(p) < FColors.size() ? FColors[size_t(p)] : clDefault;
  } else if (W == "ql") {
    FCur.Para.Alignment = 0;
  } else if (W == "qr") {
    FCur.Para.Alignment = 1;
  } else if (W == "qc") {
    FCur.Para.Alignment = 2;
  } else if (W == "qj") {
    FCur.Para.Alignment = 3;
  } else if (W == "fi") {
    FCur.Para.FirstIndent = std::clamp(p, -31680, 31680);
  } else if (W == "li") {
    FCur.Para.LeftIndent = std::clamp(p, -31680, 31680);
  } else if (W == "ri") {
    FCur.Para.RightIndent = std::clamp(p, -31680, 31680);
  } else if (W == "tqc" || W == "tqr" || W == "tqdec") {
    // Holds for the next stop only: \tqr\tx1440\tx2880 makes a right stop at 1440 and a left one
    // at 2880.
    FCur.TabAlignment = W == "tqc" ? rtaCenter : W == "tqr" ? rtaRight : rtaDecimal;
  } else if (W == "tx" || W == "tb") {
    // At most 32 stops, as the control keeps.
    if (FCur.Para.Tabs.size() < 32)
      FCur.Para.Tabs.push_back(MakeRichTab(std::clamp(p, 0, 31680), W == "tb" ? Byte(rtaBar) : FCur.TabAlignment));
    FCur.TabAlignment = rtaLeft;
  } else if (W == "sb") {
    FCur.Para.SpaceBefore = std::clamp(p, 0, 31680);
  } else if (W == "sa") {
    FCur.Para.SpaceAfter = std::clamp(p, 0, 31680);
  } else if (W == "rtlpar") {
    FCur.Para.RightToLeft = true;
  } else if (W == "ltrpar") {
    FCur.Para.RightToLeft = false;
  } else if (W == "ls") {
    // Two steps lead to the numbering: the override gives a list id, and the list table holds that
    // list. If either is absent, the paragraph keeps the numbering it had.
    auto o = FOverrides.find(p);
    auto l = o == FOverrides.end() ? FLists.end() : FLists.find(o->second);
    if (l != FLists.end()) {
      // Bullets have no style or start of their own.
      FCur.Para.Numbering = l->second.Numbering;
      if (l->second.Numbering == 2) {
        FCur.Para.NumberingStyle = l->second.Style;
        FCur.Para.NumberingStart = l->second.Start;
      }
    }
  }
  // Other words (spacing, document settings) are not kept.
}

// Escaped and raw bytes from 0x80 pile up in FBytes, and braces, control words, control symbols
// and plain characters of body text flush them before acting, so they are converted under the font
// they were written in. Line breaks in the source neither flush nor count as fallback. A text that
// breaks off after a backslash ends the loop without an error, and what was gathered is kept.
void TRTFReader::Run() {
  if (!IsRTFText(FS)) throw EZVException("Not RTF text");
  FCur.Font = -1;
  FCur.Char.SizeTwips = 240;
  const size_t n = FS.size();
  while (FPos < n) {
    const char c = FS[FPos];
    if (c == '{') {
      FlushBytes();
      if (FStack.size() >= size_t(kRTFMaxDepth)) throw EZVException("RTF groups nest too deep");
      FStack.push_back(FCur);
      ++FPos;
      continue;
    }
    if (c == '}') {
      FlushBytes();
      // The document's own group ends the document, with its state as it stands.
      if (FStack.size() <= 1) break;
      // A last font without its semicolon is stored here, before the group's state goes.
      if (FCur.Dest == TDest::FontTable && !Trim(FFontPending.Name).empty()) FontTableText(';');
      FCur = FStack.back();
      FStack.pop_back();
      ++FPos;
      continue;
    }
    if (c == '\\') {
      ++FPos;
      if (FPos >= n) break;
      const char d = FS[FPos];
      if (d == '\'') {
        // A byte in the code page: two hexadecimal digits.
        if (FPos + 2 >= n) break;
        const std::string hex = FS.substr(FPos + 1, 2);
        // The position moves on before the digits are checked, so a malformed escape is passed
        // over and reading continues.
        FPos += 3;
        char* end = nullptr;
        const long v = std::strtol(hex.c_str(), &end, 16);
        if (end != hex.c_str() + hex.size() || hex.size() != 2) continue;
        if (FSkipChars > 0) {
          --FSkipChars;
          continue;
        }
        if (FCur.Dest == TDest::Text) FBytes += char(v);
        else if (FCur.Dest == TDest::FontTable) FontTableText(char(v));
        else if (FCur.Dest == TDest::LevelText && FLevelText.size() < 256) FLevelText += char(v);
        continue;
      }
      if (!((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z'))) {
        // A control symbol.
        ++FPos;
        FlushBytes();
        // While fallback is being skipped, a control symbol counts as one character of it.
        if (FSkipChars > 0) {
          --FSkipChars;
          continue;
        }
        switch (d) {
          case '*': FCur.PendingStar = true; break;
          case '~': Text(0x00A0); break;
          case '_': Text(0x2011); break;
          case '\\': case '{': case '}':
            if (FCur.Dest == TDest::FontTable) FontTableText(d);
            else Text(char16_t(d));
            break;
          // A backslash at a line's end works as \par. Of a CR LF pair only the CR is taken here;
          // the LF is dropped below with the other line breaks, so one paragraph ends, not two.
          case '\r': case '\n': EndParagraph(); break;
          default: break;
        }
        continue;
      }
      FlushBytes();
      size_t e = FPos;
      while (e < n && e - FPos < 32 && ((FS[e] >= 'a' && FS[e] <= 'z') || (FS[e] >= 'A' && FS[e] <= 'Z'))) ++e;
      const std::string word = FS.substr(FPos, e - FPos);
      FPos = e;
      bool hasParam = false;
      Int64 param = 0;
      bool neg = false;
      if (FPos < n && FS[FPos] == '-') {
        neg = true;
        ++FPos;
      }
      size_t digits = 0;
      while (FPos < n && FS[FPos] >= '0' && FS[FPos] <= '9') {
        // Only the first ten digits are added up, which keeps param far inside Int64 before the
        // clamp to 32 bits: 9999999999 becomes 2147483647.
        if (digits < 10) param = param * 10 + (FS[FPos] - '0');
        ++digits;
        ++FPos;
      }
      hasParam = digits > 0;
      if (neg) param = -param;
      param = std::clamp<Int64>(param, INT32_MIN, INT32_MAX);
      // One space ends a control word and is part of it; a second one is text.
      if (FPos < n && FS[FPos] == ' ') ++FPos;
      // Stands before the fallback test, so the raw bytes are jumped over even while fallback is
      // skipped; braces or backslashes among them would upset the parse. Without a number param is
      // 0 and nothing is jumped.
      if (word == "bin") {
        // Binary data: exactly its length, checked against what is left, and never kept.
        if (param < 0 || size_t(param) > n - FPos) throw EZVException("RTF binary data runs past the end");
        FPos += size_t(param);
        continue;
      }
      if (FSkipChars > 0 && word != "u") {
        --FSkipChars;
        continue;
      }
      ControlWord(word, hasParam, Integer(param));
      continue;
    }
    ++FPos;
    if (c == '\r' || c == '\n' || c == 0) continue;
    if (FSkipChars > 0) {
      --FSkipChars;
      continue;
    }
    switch (FCur.Dest) {
      case TDest::FontTable: FontTableText(c); break;
      case TDest::ColorTable: ColorTableText(c); break;
      case TDest::LevelText:
        if (c == ';') LevelTextEnd();
        else if (FLevelText.size() < 256) FLevelText += c;
        break;
      case TDest::Text:
        if (Byte(c) < 0x80) {
          FlushBytes();
          Text(char16_t(c));
        } else {
          // Raw 8-bit text: in the code page, as escaped bytes are.
          FBytes += c;
        }
        break;
      default: break;
    }
  }
  FlushBytes();
  // Text after the last \par still makes a paragraph, and a document without one gets an empty
  // one, while a text ending in \par gains nothing. Dest is set because EndParagraph does nothing
  // in other destinations.
  if (!FPara.Runs.empty() || !FAnyParagraph) {
    FCur.Dest = TDest::Text;
    EndParagraph();
  }
}

// ---------------------------------------------------------------------------------------------
// Writing

void PutEscaped(std::string& Out, const std::u16string& Text) {
  for (size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    if (c == u'\\' || c == u'{' || c == u'}') {
      Out += '\\';
      Out += char(c);
    } else if (c == u'\t') {
      Out += "\\tab ";
    } else if (c == 0x0B) {
      Out += "\\line ";
    } else if (c >= 0x20 && c < 0x80) {
      Out += char(c);
    } else if (c < 0x20) {
      // Other control characters are not text.
    } else {
      Out += "\\u" + std::to_string(Integer(int16_t(c))) + "?";
    }
  }
}

// A font name as other writers put it: in the code page of its charset when that holds every
// character, else as Unicode.
void PutFontName(std::string& Out, const std::string& Name, Byte Charset) {
  const std::u16string name = Utf8ToUtf16(Name);
  const Integer cp = CharsetCodePage(Charset);
  std::string bytes;
  bool exact = false;
  // A charset without a code page, such as 1, leaves exact false and so takes the Unicode form.
  if (cp != 0) {
    try {
      bytes = Utf16ToCodePage(name, cp);
      // Converting back and comparing shows whether a character was replaced on the way, which
      // need not raise an exception.
      exact = CodePageToUtf16(bytes, cp) == name;
    } catch (const std::exception&) {
      exact = false;
    }
  }
  if (!exact) {
    PutEscaped(Out, name);
    return;
  }
  static const char kHex[] = "0123456789abcdef";
  for (char c : bytes) {
    const Byte b = Byte(c);
    // Bytes that RTF would read as syntax or that are not plain ASCII are escaped: E9, which is é
    // in code page 1252, becomes \'e9.
    if (b == '\\' || b == '{' || b == '}' || b >= 0x80 || b < 0x20) {
      Out += "\\'";
      Out += kHex[b >> 4];
      Out += kHex[b & 15];
    } else {
      Out += c;
    }
  }
}

// The lists of a document: consecutive paragraphs of one numbering form one list.
struct TListRun {
  size_t First, Count;
};
// The lists come out in paragraph order and never overlap, which WriteRTF relies on. A list grows
// only by a paragraph that follows directly and agrees with its first one: with equal numbering on
// paragraphs 0 to 2 and 4 but none on 3, the result is {0, 3} and {4, 1}, so the count starts
// again at 4.
std::vector<TListRun> FindLists(const TRichTextDocument& D) {
  std::vector<TListRun> lists;
  for (size_t i = 0; i < D.Paragraphs.size(); ++i) {
    const TRichParaFormat& f = D.Paragraphs[i].Format;
    if (f.Numbering == 0) continue;
    if (!lists.empty() && lists.back().First + lists.back().Count == i) {
      const TRichParaFormat& g = D.Paragraphs[lists.back().First].Format;
      if (g.Numbering == f.Numbering && g.NumberingStyle == f.NumberingStyle && g.NumberingStart == f.NumberingStart) {
        ++lists.back().Count;
        continue;
      }
    }
    lists.push_back(TListRun{i, 1});
  }
  return lists;
}

// The list table and its overrides: list N (from 1) is list id N and override N, one level.
std::string ListTables(const TRichTextDocument& D, const std::vector<TListRun>& Lists) {
  if (Lists.empty()) return {};
  std::string t = "{\\*\\listtable";
  for (size_t k = 0; k < Lists.size(); ++k) {
    const TRichParaFormat& f = D.Paragraphs[Lists[k].First].Format;
    const std::string id = std::to_string(k + 1);
    t += "{\\list\\listtemplateid" + id + "\\listsimple{\\listlevel";
    if (f.Numbering == 1) {
      t += "\\levelnfc23\\levelstartat1{\\leveltext\\'01\\u8226 ?;}{\\levelnumbers;}";
    } else {
      // In kText the first byte is the length and \'00 the place of the number; kNumbers gives
      // that place counted from 1, so \'03(\'00) goes with \'02. Both tables need an entry for
      // each style below kRichNumberingStyleCount, as s indexes them.
      static const char* const kText[] = {"\\'02\\'00)", "\\'03(\\'00)", "\\'02\\'00.", "\\'01\\'00", "\\'01\\'00"};
      static const char* const kNumbers[] = {"\\'01", "\\'02", "\\'01", "\\'01", "\\'01"};
      const Integer s = f.NumberingStyle < kRichNumberingStyleCount ? f.NumberingStyle : 0;
      t += "\\levelnfc0\\levelstartat" + std::to_string(f.NumberingStart) + "{\\leveltext" + kText[s] + ";}{\\levelnumbers" +
           kNumbers[s] + ";}";
    }
    t += "}\\listid" + id + "}";
  }
  t += "}{\\*\\listoverridetable";
  for (size_t k = 0; k < Lists.size(); ++k) {
    const std::string id = std::to_string(k + 1);
    t += "{\\listoverride\\listid" + id + "\\listoverridecount0\\ls" + id + "}";
  }
  return t + "}\r\n";
}

}  // namespace

// Leading blanks, tabs and line breaks are allowed. With i at the end of the text, compare sees an
// empty piece and reports a difference, so a blank text is not RTF and nothing is thrown.
bool IsRTFText(const std::string& Text) {
  size_t i = 0;
  while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\r' || Text[i] == '\n' || Text[i] == '\t')) ++i;
  return Text.compare(i, 5, "{\\rtf") == 0;
}

// Reads into a local document and moves it over only after Run has returned, so an exception
// leaves Document untouched.
void ReadRTF(const std::string& Rtf, TRichTextDocument& Document) {
  TRichTextDocument d;
  TRTFReader r(Rtf, d);
  r.Run();
  Document = std::move(d);
}

std::string WriteRTF(const TRichTextDocument& Document) {
  // The font and colour tables of what the runs use, in order of first use.
  std::vector<std::pair<std::string, Byte>> fonts;
  std::vector<TColor> colors;
  // A font is the pair of name and charset, so one name with two charsets takes two entries. The
  // vector is only appended to, so indexes already written into the body stay valid.
  auto fontIndex = [&](const TRichCharFormat& F) {
    for (size_t i = 0; i < fonts.size(); ++i)
      if (fonts[i].first == F.FontName && fonts[i].second == F.Charset) return Integer(i);
    fonts.emplace_back(F.FontName, F.Charset);
    return Integer(fonts.size() - 1);
  };
  auto colorIndex = [&](TColor C) {
    // Index 0 is the empty first entry of the colour table, so listed colours count from 1 and the
    // first one gets \cf1.
    if (C == clDefault) return 0;
    const TColor rgb = ColorToRGB(C) & 0xFFFFFF;
    for (size_t i = 0; i < colors.size(); ++i)
      if (colors[i] == rgb) return Integer(i + 1);
    colors.push_back(rgb);
    return Integer(colors.size());
  };
  std::string body;
  const std::vector<TListRun> lists = FindLists(Document);
  // Moves only forward along with pi.
  size_t list = 0;
  for (size_t pi = 0; pi < Document.Paragraphs.size(); ++pi) {
    const TRichParagraph& p = Document.Paragraphs[pi];
    const TRichParaFormat& f = p.Format;
    body += "\\pard";
    if (f.RightToLeft) body += "\\rtlpar";
    // Indexed by Alignment with the same numbers that the reader sets: 2 is centred, not 1. A
    // value above 3 is written as left.
    static const char* const kAlign[] = {"\\ql", "\\qr", "\\qc", "\\qj"};
    body += kAlign[f.Alignment < 4 ? f.Alignment : 0];
    if (f.FirstIndent != 0) body += "\\fi" + std::to_string(f.FirstIndent);
    if (f.LeftIndent != 0) body += "\\li" + std::to_string(f.LeftIndent);
    if (f.RightIndent != 0) body += "\\ri" + std::to_string(f.RightIndent);
    if (f.SpaceBefore != 0) body += "\\sb" + std::to_string(f.SpaceBefore);
    if (f.SpaceAfter != 0) body += "\\sa" + std::to_string(f.SpaceAfter);
    // Each stop packs its position and alignment into one number. A left stop needs no alignment
    // word, since left is what the reader assumes.
    for (Integer t : f.Tabs) {
      static const char* const kTabAlign[] = {"", "\\tqc", "\\tqr", "\\tqdec"};
      const Byte a = RichTabAlignment(t);
      if (a == rtaBar) {
        body += "\\tb" + std::to_string(RichTabPosition(t));
      } else {
        body += (a < 4 ? kTabAlign[a] : "");
        body += "\\tx" + std::to_string(RichTabPosition(t));
      }
    }
    // A list paragraph names its list (readers of the list table) and carries its number as text
    // (readers of neither form), then the older numbering group that keeps our own styles.
    std::u16string marker;
    std::string listWord;
    if (f.Numbering != 0) {
      while (list < lists.size() && lists[list].First + lists[list].Count <= pi) ++list;
      // FindLists puts each numbered paragraph in a list, so the loop above stops at the one
      // holding pi. The number shown is the start plus the place in the list: a start of 5 gives 7
      // on the third paragraph.
      listWord = "\\ls" + std::to_string(list + 1);
      body += listWord;
      marker = f.Numbering == 1 ? std::u16string(1, char16_t(0x2022))
                                : RichNumberText(f.NumberingStyle, f.NumberingStart + Integer(pi - lists[list].First));
    }
    if (f.Numbering == 1) {
      body += "{\\*\\pn\\pnlvlblt\\pnf0{\\pntxtb\\'B7}}";
    } else if (f.Numbering == 2) {
      body += "{\\*\\pn\\pnlvlbody\\pndec\\pnstart" + std::to_string(f.NumberingStart) + "\\pnzvstyle" +
              std::to_string(Integer(f.NumberingStyle)) + "}";
    }
    if (f.Numbering != 0) {
      // The reader sends \listtext to a destination that keeps no text, so the marker does not
      // come back as part of the paragraph.
      body += "{\\listtext\\pard\\plain ";
      PutEscaped(body, marker);
      body += "\\tab}";
    }
    // Runs of one format are written as one.
    std::vector<TRichRun> runs;
    // Empty runs are left out first, so runs of equal format on both sides of one are joined too.
    for (const TRichRun& r : p.Runs) {
      if (r.Text.empty()) continue;
      if (!runs.empty() && runs.back().Format == r.Format)
        runs.back().Text += r.Text;
      else
        runs.push_back(r);
    }
    for (const TRichRun& r : runs) {
      const TRichCharFormat& c = r.Format;
      // Some readers take \plain as the end of the paragraph's list too: the list follows it.
      body += "\\plain" + listWord + "\\f" + std::to_string(fontIndex(c)) + "\\fs" + std::to_string(std::max(1, c.SizeTwips / 10));
      // \plain has reset colour and styles, so only what differs from the default is written.
      const Integer ci = colorIndex(c.Color);
      if (ci != 0) body += "\\cf" + std::to_string(ci);
      if (c.Bold) body += "\\b";
      if (c.Italic) body += "\\i";
      if (c.Underline) body += "\\ul";
      if (c.StrikeOut) body += "\\strike";
      // Ends the last control word, so text that starts with a digit or a space is not taken as
      // part of it.
      body += ' ';
      PutEscaped(body, r.Text);
    }
    // Every paragraph ends in its mark, as readers expect.
    body += "\\par\r\n";
  }
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
  // A document without text names no font, yet \deff0 refers to entry 0.
  if (fonts.empty()) fonts.emplace_back("Arial", 1);
  for (size_t i = 0; i < fonts.size(); ++i) {
    out += "{\\f" + std::to_string(i) + "\\fcharset" + std::to_string(Integer(fonts[i].second)) + " ";
    PutFontName(out, fonts[i].first, fonts[i].second);
    out += ";}";
  }
  out += "}{\\colortbl ;";
  // A TColor has red in its low byte: 0x0000FF gives \red255\green0\blue0.
  for (TColor c : colors)
    out += "\\red" + std::to_string(c & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) + "\\blue" +
           std::to_string((c >> 16) & 0xFF) + ";";
  // The list tables stand before the body because the reader resolves \ls as soon as it meets it.
  out += "}\r\n" + ListTables(Document, lists) + body + "}";
  return out;
}
