// Language files: INI files whose lines set the published properties of a form's components by
// name ("Component.Property=value"), and the text helpers of that loader.
#pragma once
#include <string>
#include <vector>
#include "SysTypes.h"

class TComponent;
class TObject;

// A language file read into memory. Its bytes are taken as UTF-8 when they are valid UTF-8 (a
// byte-order mark is dropped), else converted from CodePage. Sections and keys compare without
// regard to ASCII case; lines starting with ";" are comments. A missing or unreadable file reads
// as empty.
class TLanguageFile {
 public:
  TLanguageFile(const std::string& FileName, Integer CodePage);
  // The section's lines ("key=value" or whatever the line holds), trimmed, in file order.
  std::vector<std::string> SectionLines(const std::string& Section) const;
  // The trimmed value of the first line of Section whose trimmed key is Key, one pair of matching
  // surrounding quotes removed; Default when there is none.
  std::string ReadString(const std::string& Section, const std::string& Key, const std::string& Default) const;
  bool Exists() const { return FExists; }

 private:
  struct TSection {
    std::string Name;
    std::vector<std::string> Lines;
  };
  std::vector<TSection> FSections;
  bool FExists = false;
};

// The text of bytes that are valid UTF-8 (a byte-order mark removed) as it is, else converted
// from CodePage.
std::string LanguageTextToUtf8(const std::string& Bytes, Integer CodePage);

// Divides Text at the first Delimiter: List becomes {after, before}; without Delimiter it is
// {Text}.
void SplitByDelimiter(const std::string& Text, const std::string& Delimiter, std::vector<std::string>& List);

// Every "#13#10" of Text becomes a carriage return and a line feed.
std::string ExpandLineBreaks(std::string Text);

// Sets one property of Instance from text, through the property registry, where it is one a
// language file may change: a text or hint (Caption, Text, Hint, SimpleCaption), a size (Width,
// Height), a position (Left, Top) or a colour (Color and other properties named "...Color"), or
// a list of lines (Lines, Items; "||" divides the lines). Nothing for a nil Instance or any other
// property. A value that is no integer for a numeric property raises EConvertError.
void SetPropertyFromText(TObject* Instance, const std::string& PropertyName, const std::string& Value);

// Applies the section of the language file named after Form's component name: each line
// "Component.Property=value" sets that property of the component Form owns under that name (an
// empty component name or a key without "." names Form itself). A line whose value cannot be
// taken (no integer for a numeric property) is skipped; the others still apply. Always true.
bool ApplyLanguageSection(TComponent* Form, const TLanguageFile& File);
