/*
 * Reads INI-style language files and applies one section's lines to a form's components by name.
 * TLanguageFile decodes the whole file in its constructor and keeps the trimmed lines by section;
 * SectionLines and ReadString search that memory and do not go back to the file.
 * ApplyLanguageSection takes the section named like the form, splits each line into key and value,
 * finds the component and hands both to SetPropertyFromText. That one writes through the property
 * registry, and only when the property's kind and its name both allow it.
 */
#include "MLFunctions.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "Components.h"
#include "PropRegistry.h"
#include "StrUtils.h"

namespace {

// Decodes each sequence to its code point instead of checking only the byte pattern, because
// LanguageTextToUtf8 chooses between UTF-8 and the code page by this answer alone. Empty text
// counts as valid.
bool IsValidUtf8(const std::string& s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Must come before the loop reads s[i + k]; a sequence cut short by the end of the text makes
    // the whole text invalid.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are no UTF-8.
    static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the 0x80 that a two-byte form must reach, and ED A0 80 decodes to
    // 0xD800, a surrogate; both are refused.
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::string Unquote(const std::string& v) {
  // The size check keeps a lone quote from matching itself as both ends.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) return v.substr(1, v.size() - 2);
  return v;
}

// The properties a language file may reach, by kind.
bool IsTextProperty(const std::string& Name) {
  return SameText(Name, "Caption") || SameText(Name, "Text") || SameText(Name, "Hint") ||
         SameText(Name, "SimpleCaption");
}
bool IsNumericProperty(const std::string& Name) {
  if (SameText(Name, "Left") || SameText(Name, "Top") || SameText(Name, "Width") || SameText(Name, "Height"))
    return true;
  // "Color" itself passes, and so does "FlatColor"; the length check keeps the subtraction from
  // wrapping on shorter names.
  return Name.size() >= 5 && SameText(Name.substr(Name.size() - 5), "Color");
}
bool IsListProperty(const std::string& Name) { return SameText(Name, "Lines") || SameText(Name, "Items"); }

// Empty pieces are kept: "a||" gives "a" and an empty line, and an empty value gives one empty
// line, not none.
std::vector<std::string> SplitLines(const std::string& Value) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t p = Value.find("||", start);
    lines.push_back(Value.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 2;
  }
  return lines;
}

}  // namespace

std::string LanguageTextToUtf8(const std::string& Bytes, Integer CodePage) {
  if (Bytes.starts_with("\xEF\xBB\xBF") && IsValidUtf8(Bytes)) return Bytes.substr(3);
  if (IsValidUtf8(Bytes)) return Bytes;
  return CodePageToUtf8(Bytes, CodePage);
}

TLanguageFile::TLanguageFile(const std::string& FileName, Integer CodePage) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) return;
  FExists = true;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream text(LanguageTextToUtf8(bytes, CodePage));
  std::string line;
  // Points into FSections, whose push_back may move the elements, so it is taken anew right after
  // each one. While it is null, lines above the first section are dropped.
  TSection* current = nullptr;
  while (std::getline(text, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      FSections.push_back(TSection{Trim(line.substr(1, line.size() - 2)), {}});
      current = &FSections.back();
    } else if (current) {
      current->Lines.push_back(line);
    }
  }
}

// Returns a copy. When a section name occurs twice, only the first one is found.
std::vector<std::string> TLanguageFile::SectionLines(const std::string& Section) const {
  for (const TSection& s : FSections)
    if (SameText(s.Name, Section)) return s.Lines;
  return {};
}

std::string TLanguageFile::ReadString(const std::string& Section, const std::string& Key,
                                      const std::string& Default) const {
  for (const std::string& line : SectionLines(Section)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos && SameText(Trim(line.substr(0, eq)), Key)) return Unquote(Trim(line.substr(eq + 1)));
  }
  return Default;
}

void SplitByDelimiter(const std::string& Text, const std::string& Delimiter, std::vector<std::string>& List) {
  List.clear();
  const size_t p = Delimiter.empty() ? std::string::npos : Text.find(Delimiter);
  if (p == std::string::npos) {
    List.push_back(Text);
    return;
  }
  // The part after the delimiter goes first; ApplyLanguageSection relies on this order.
  List.push_back(Text.substr(p + Delimiter.size()));
  List.push_back(Text.substr(0, p));
}

std::string ExpandLineBreaks(std::string Text) {
  for (size_t p; (p = Text.find("#13#10")) != std::string::npos;) Text.replace(p, 6, "\r\n");
  return Text;
}

void SetPropertyFromText(TObject* Instance, const std::string& PropertyName, const std::string& Value) {
  if (!Instance) return;
  const TPropInfo* info = GetPropInfo(Instance, PropertyName);
  if (!info) return;
  if (info->Kind == pkInteger && IsNumericProperty(PropertyName)) {
    SetOrdProp(Instance, info->Name, StrToInt(Value));
  } else if (info->Kind == pkString && IsTextProperty(PropertyName)) {
    SetStrProp(Instance, info->Name, Value);
  } else if (info->Kind == pkStrings && IsListProperty(PropertyName)) {
    SetStringsProp(Instance, info->Name, SplitLines(Value));
  }
}

bool ApplyLanguageSection(TComponent* Form, const TLanguageFile& File) {
  std::vector<std::string> parts;
  for (const std::string& line : File.SectionLines(Form->Name())) {
    // Only the first "=" divides, so "Label6.Caption=a=b" sets the caption to "a=b". The value
    // stays as written: quotes are not removed here as they are in ReadString.
    SplitByDelimiter(line, "=", parts);
    if (parts.size() != 2) continue;
    const std::string key = Trim(parts[1]), value = Trim(parts[0]);
    const size_t dot = key.find('.');
    TComponent* target = Form;
    std::string property = key;
    if (dot != std::string::npos) {
      const std::string name = Trim(key.substr(0, dot));
      property = Trim(key.substr(dot + 1));
      // An unknown component leaves target null, and SetPropertyFromText then does nothing for
      // this line.
      if (!name.empty()) target = Form->FindComponent(name);
    }
    try {
      SetPropertyFromText(target, property, value);
    } catch (const EConvertError&) {
      // A bad number spoils only its own line.
    }
  }
  return true;
}
