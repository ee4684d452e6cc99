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

enum class TDest : uint8_t { Text, FontTable, ColorTable, Skip, NumberText };

struct TFontEntry {
  std::string Name;
  Byte Charset = 1;
};

struct TState {
  TDest Dest = TDest::Text;
  TRichCharFormat Char;
  TRichParaFormat Para;
  Integer Font = -1;
  Integer UnicodeSkip = 1;
  bool PendingStar = false;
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
  TRTFReader(const std::string& S, TRichTextDocument& D) : FS(S), FDoc(D) {}
  void Run();

 private:
  void Word(const std::string& W, bool HasParam, Integer Param);
  void Text(char16_t C);
  void FlushBytes();
  void EndParagraph();
  void FontTableText(char C);
  void ColorTableText(char C);
  Integer CodePage() const;

  const std::string& FS;
  TRichTextDocument& FDoc;
  size_t FPos = 0;
  std::vector<TState> FStack;
  TState FCur;
  std::map<Integer, TFontEntry> FFonts;
  TFontEntry FFontPending;
  Integer FFontPendingIndex = 0;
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

Integer TRTFReader::CodePage() const {
  auto f = FFonts.find(FCur.Font);
  if (f != FFonts.end()) {
    const Integer cp = CharsetCodePage(f->second.Charset);
    if (cp != 0) return cp;
  }
  return FDocCodePage;
}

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
  FPara.Format = FCur.Para;
  FDoc.Paragraphs.push_back(std::move(FPara));
  FPara = TRichParagraph{};
  FAnyParagraph = true;
}

void TRTFReader::FontTableText(char C) {
  if (C == ';') {
    std::string name = Trim(FFontPending.Name);
    FFontPending.Name = name.empty() ? "Arial" : name;
    FFonts[FFontPendingIndex] = FFontPending;
    FFontPending = TFontEntry{};
  } else if (FFontPending.Name.size() < 256 && Byte(C) >= 0x20 && Byte(C) < 0x80) {
    // Font names are kept in ASCII, as they are written.
    FFontPending.Name += C;
  }
}

void TRTFReader::ColorTableText(char C) {
  if (C != ';') return;
  FColors.push_back(FColorSet ? TColorFromRGB(Byte(FRed), Byte(FGreen), Byte(FBlue)) : clDefault);
  FRed = FGreen = FBlue = 0;
  FColorSet = false;
}

void TRTFReader::Word(const std::string& W, bool HasParam, Integer Param) {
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
  } else if (W == "pict" || W == "stylesheet" || W == "info" || W == "header" || W == "footer" ||
             W == "headerl" || W == "headerr" || W == "footerl" || W == "footerr" || W == "object" ||
             W == "fldinst" || W == "themedata" || W == "colorschememapping" || W == "latentstyles" ||
             W == "datastore" || W == "xmlnstbl" || W == "listtable" || W == "listoverridetable" ||
             W == "rsidtbl" || W == "generator" || W == "footnote" || W == "filetbl" || W == "revtbl") {
    FCur.Dest = TDest::Skip;
  } else if (W == "pn") {
    // The old numbering destination: its level words set the paragraph's numbering.
    FCur.Dest = TDest::Skip;
    if (!FStack.empty() && FStack.back().Para.Numbering == 0) FStack.back().Para.Numbering = 2;
  } else if (FStack.empty()) {
  } else if (W == "pnlvlblt") {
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
    if (W == "f") FFontPendingIndex = p;
    else if (W == "fcharset") FFontPending.Charset = Byte(std::clamp(p, 0, 255));
  } else if (FCur.Dest == TDest::ColorTable) {
    const Integer v = std::clamp(p, 0, 255);
    if (W == "red") FRed = v, FColorSet = true;
    else if (W == "green") FGreen = v, FColorSet = true;
    else if (W == "blue") FBlue = v, FColorSet = true;
  } else if (W == "ansicpg") {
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
  } else if (W == "tx") {
    // At most 32 stops, as the control keeps.
    if (FCur.Para.Tabs.size() < 32) FCur.Para.Tabs.push_back(std::clamp(p, 0, 31680));
  }
  // Other words (spacing, document settings) are not kept.
}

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
        continue;
      }
      if (!((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z'))) {
        // A control symbol.
        ++FPos;
        FlushBytes();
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
        if (digits < 10) param = param * 10 + (FS[FPos] - '0');
        ++digits;
        ++FPos;
      }
      hasParam = digits > 0;
      if (neg) param = -param;
      param = std::clamp<Int64>(param, INT32_MIN, INT32_MAX);
      if (FPos < n && FS[FPos] == ' ') ++FPos;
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
      Word(word, hasParam, Integer(param));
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

}  // namespace

bool IsRTFText(const std::string& Text) {
  size_t i = 0;
  while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\r' || Text[i] == '\n' || Text[i] == '\t')) ++i;
  return Text.compare(i, 5, "{\\rtf") == 0;
}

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
  auto fontIndex = [&](const TRichCharFormat& F) {
    for (size_t i = 0; i < fonts.size(); ++i)
      if (fonts[i].first == F.FontName && fonts[i].second == F.Charset) return Integer(i);
    fonts.emplace_back(F.FontName, F.Charset);
    return Integer(fonts.size() - 1);
  };
  auto colorIndex = [&](TColor C) {
    if (C == clDefault) return 0;
    const TColor rgb = ColorToRGB(C) & 0xFFFFFF;
    for (size_t i = 0; i < colors.size(); ++i)
      if (colors[i] == rgb) return Integer(i + 1);
    colors.push_back(rgb);
    return Integer(colors.size());
  };
  std::string body;
  for (size_t pi = 0; pi < Document.Paragraphs.size(); ++pi) {
    const TRichParagraph& p = Document.Paragraphs[pi];
    const TRichParaFormat& f = p.Format;
    body += "\\pard";
    static const char* const kAlign[] = {"\\ql", "\\qr", "\\qc", "\\qj"};
    body += kAlign[f.Alignment < 4 ? f.Alignment : 0];
    if (f.FirstIndent != 0) body += "\\fi" + std::to_string(f.FirstIndent);
    if (f.LeftIndent != 0) body += "\\li" + std::to_string(f.LeftIndent);
    if (f.RightIndent != 0) body += "\\ri" + std::to_string(f.RightIndent);
    for (Integer t : f.Tabs) body += "\\tx" + std::to_string(t);
    if (f.Numbering == 1) {
      body += "{\\*\\pn\\pnlvlblt\\pnf0{\\pntxtb\\'B7}}";
    } else if (f.Numbering == 2) {
      body += "{\\*\\pn\\pnlvlbody\\pndec\\pnstart" + std::to_string(f.NumberingStart) + "\\pnzvstyle" +
              std::to_string(Integer(f.NumberingStyle)) + "}";
    }
    // Runs of one format are written as one.
    std::vector<TRichRun> runs;
    for (const TRichRun& r : p.Runs) {
      if (r.Text.empty()) continue;
      if (!runs.empty() && runs.back().Format == r.Format)
        runs.back().Text += r.Text;
      else
        runs.push_back(r);
    }
    for (const TRichRun& r : runs) {
      const TRichCharFormat& c = r.Format;
      body += "\\plain\\f" + std::to_string(fontIndex(c)) + "\\fs" + std::to_string(std::max(1, c.SizeTwips / 10));
      const Integer ci = colorIndex(c.Color);
      if (ci != 0) body += "\\cf" + std::to_string(ci);
      if (c.Bold) body += "\\b";
      if (c.Italic) body += "\\i";
      if (c.Underline) body += "\\ul";
      if (c.StrikeOut) body += "\\strike";
      body += ' ';
      PutEscaped(body, r.Text);
    }
    // Every paragraph ends in its mark, as readers expect.
    body += "\\par\r\n";
  }
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
  if (fonts.empty()) fonts.emplace_back("Arial", 1);
  for (size_t i = 0; i < fonts.size(); ++i) {
    out += "{\\f" + std::to_string(i) + "\\fcharset" + std::to_string(Integer(fonts[i].second)) + " ";
    PutEscaped(out, Utf8ToUtf16(fonts[i].first));
    out += ";}";
  }
  out += "}{\\colortbl ;";
  for (TColor c : colors)
    out += "\\red" + std::to_string(c & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) + "\\blue" +
           std::to_string((c >> 16) & 0xFF) + ";";
  out += "}\r\n" + body + "}";
  return out;
}
