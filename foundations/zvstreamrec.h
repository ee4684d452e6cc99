// Records for strings, string lists and fonts shared by the library's binary formats.
// All integers are little-endian; no record has a terminator, padding or alignment:
//   8-bit string  int32 n, then n bytes (UTF-8, the system's 8-bit code page here)
//   wide string   int32 n (UTF-16 code units), then 2 x n bytes UTF-16LE
//   string list   int32 count, then count 8-bit string records
//   font          name as a wide-string record, charset (1 byte), colour (int32, as stored in
//                 the font), height (int32), style (1 byte: 1 bold, 2 italic, 4 underline,
//                 8 strike-out)
// The readers raise EZVStreamRecordError for a negative length or count, or when the stream
// ends inside a record; they never size a string from a stored length before its bytes arrived.
// Each reads through a bounded reader: the stream forms read it in place (nothing ahead, so the
// stream stands behind the record), the reader forms let a parser that has one go on with it.
#pragma once
#include <string>
#include "Classes.h"
#include "Colors.h"
#include "hyzvdefs.h"

class TFont;
class TStringList;
class TZVBinaryReader;

class EZVStreamRecordError : public EZVException {
 public:
  using EZVException::EZVException;
};

// The font fields a font record carries.
struct TZVFontRecord {
  std::string Name;
  Byte Charset = 1;
  TColor Color = 0;
  Integer Height = 0;
  Byte Style = 0;  // bits as in the record
  bool operator==(const TZVFontRecord&) const = default;
};

// Bytes between the position and the end, or -1 when the stream cannot tell (a decompression
// stream): then a stored length is trusted only as far as bytes actually arrive.
Int64 StreamBytesLeft(TStream* Stream);

void StreamWriteAnsiString(TStream* Stream, const std::string& S);
void StreamReadAnsiString(TStream* Stream, std::string& S);
void StreamWriteWideString(TStream* Stream, const std::u16string& W);
void StreamReadWideString(TStream* Stream, std::u16string& W);
// Reads a wide-string record as 8-bit (UTF-8) text.
void StreamReadWideStringAsAnsi(TStream* Stream, std::string& S);
void StreamWriteStringList(TStream* Stream, const TStringList& List);
// Clears List, then adds the strings of the record.
void StreamReadStringList(TStream* Stream, TStringList& List);
// The name is written as a wide string.
void StreamWriteFont(TStream* Stream, const TZVFontRecord& Font);
void StreamReadFont(TStream* Stream, TZVFontRecord& Font);
// The same for a platform font: the name, charset, colour, height and style are read and set in
// this order; the font's other properties stay.
void StreamWriteFont(TStream* Stream, const TFont& Font);
void StreamReadFont(TStream* Stream, TFont& Font);

void StreamReadAnsiString(TZVBinaryReader& In, std::string& S);
void StreamReadWideString(TZVBinaryReader& In, std::u16string& W);
void StreamReadStringList(TZVBinaryReader& In, TStringList& List);
void StreamReadFont(TZVBinaryReader& In, TZVFontRecord& Font);
