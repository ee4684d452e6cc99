// Reads JSON or XML-like text into a TZVDictionary.
//
// The form is chosen by the first non-blank character: "{" JSON, "<" XML. The parser never
// raises: it sets its error flag at the first structure it cannot read, stops, and keeps what
// it has read. Repeated keys at one level become an object list of their values. XML elements
// become nested dictionaries: an element's attributes, plus "#content" holding the element's
// content, whose character data is kept under "#text".
//
// JSON strings take JSON's escapes; a backslash before any other character stays as it is, so
// texts written before strings were fully escaped still read. XML text and attribute values
// take the predefined entities and character references; "\"" in character data reads as a
// double quote, as older dumps wrote it. Nesting deeper than ZVDictMaxDepth sets the error flag.
//
// A bare JSON literal is "true", "false", a 32-bit integer, or else a number read as a double
// (with or without a point); anything else is the integer 0.
#pragma once
#include <string>
#include "SysTypes.h"

class TZVDictionary;
class TZVObjectList;
class TObject;

constexpr Integer ZVDictMaxDepth = 256;

class TZVDictionaryParser {
 public:
  explicit TZVDictionaryParser(std::u16string Text);
  TZVDictionaryParser(const TZVDictionaryParser&) = delete;
  TZVDictionaryParser& operator=(const TZVDictionaryParser&) = delete;

  // Parses into Dictionary, or into a new dictionary (returned, owned by the caller) when it
  // is nullptr. Read Error() afterwards.
  TZVDictionary* ParseInto(TZVDictionary* Dictionary);
  bool Error() const { return FError; }
  // 0 JSON, 1 XML.
  Byte Mode() const { return FMode; }

  // Reading primitives; positions are 1-based.
  char16_t CurrentChar() const;
  char16_t NextChar();
  Integer GetPosition() const { return FPosition; }
  void SetPosition(Integer Position) { FPosition = Position; }
  void SkipBlanks();
  // The next non-blank code unit, consumed; a space when the text ends first.
  char16_t NextNonBlank();
  char16_t PeekNonBlank();
  void SetError() { FError = true; }
  // The code units up to the next blank or delimiter of the current mode.
  std::u16string ReadToken();
  // A string in double or single quotes; an error and an empty text for anything else.
  std::u16string ReadQuotedString();

  // A copy in which every backslash directly before a double quote is dropped.
  static std::u16string UnescapeDoubleQuotes(const std::u16string& Text);

 private:
  bool AtEnd() const { return FPosition > FLength; }
  bool IsDelimiter(char16_t C) const;
  TZVDictionary* ParseJSONObject(TZVDictionary* Dictionary, Integer Depth);
  TObject* ParseJSONValue(Integer Depth);
  TZVObjectList* ParseJSONArray(Integer Depth);
  TObject* ParseJSONLiteral();
  TObject* ParseJSONString();
  TZVDictionary* ParseXML(TZVDictionary* Dictionary, Integer Depth);
  TZVDictionary* ParseXMLAttributes();
  static void AddEntry(TZVDictionary* Dictionary, const std::u16string& Key, TObject* Value);

  std::u16string FText;
  Integer FLength;
  Integer FPosition = 1;
  bool FError = false;
  Byte FMode = 0;
};
