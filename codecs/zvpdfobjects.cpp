/*
 * Serialises a tree of PDF objects to a stream as PDF syntax. Each WriteTo first records the
 * stream position through NoteOffset and then emits its own text; arrays and dictionaries do so
 * recursively for the objects they hold. Containers delete their contents unless an object is
 * marked Shared. A stream object collects bytes in Data, may move them once to a temporary file,
 * and fixes its Length entry only while being written. Bytes have to be appended before that move,
 * because afterwards WriteTo takes the content from the file alone.
 */
#include <charconv>
#include <cmath>
#include <cstring>
#include <strings.h>
#include "Classes.h"
#include "CompilerWarnings.h"
#include "zvfilebuf.h"
#include "zvpdf.h"
#include "zvtexthelpers.h"

// Two decimals with a point whatever the locale: 2.5 gives "2.50". A value whose digits overflow
// the buffer, such as 1e300, comes out as "0.00".
std::string PDFReal(double Value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed, 2);
  if (r.ec != std::errc()) return "0.00";
  return std::string(buf, r.ptr);
}

void WriteStringToStream(TStream* Stream, const std::string& Text) {
  if (!Text.empty()) Stream->WriteBuffer(Text.data(), static_cast<Int64>(Text.size()));
}

std::string EscapePDFString(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (const char c : Text) {
    // One pass over the source, so added backslashes are not escaped again: a(b becomes a\(b. A
    // raw carriage return would be read back as a line feed, hence its escape.
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

// Pads but never truncates: "123" with Width 6 and '0' gives "000123", while "1234567" is returned
// whole.
std::string PadLeftWith(const std::string& Text, Integer Width, char Ch) {
  if (static_cast<Integer>(Text.size()) >= Width) return Text;
  return std::string(static_cast<size_t>(Width) - Text.size(), Ch) + Text;
}

// Must run before the object's first byte is written, or the offset points past its start.
void TZVPDFObject::NoteOffset(TStream* Stream) { StreamOffset = static_cast<Integer>(Stream->Position()); }

void TZVPDFRefObject::WriteTo(TStream* Stream) {
  NoteOffset(Stream);
  WriteStringToStream(Stream, std::to_string(Number) + " " + std::to_string(Generation) + " R");
}

void TZVPDFIntegerObject::WriteTo(TStream* Stream) {
  NoteOffset(Stream);
  WriteStringToStream(Stream, std::to_string(Value));
}

void TZVPDFRealObject::WriteTo(TStream* Stream) {
  NoteOffset(Stream);
  const double t = std::trunc(Value);
  // Whole values are written without decimals, 3.0 as "3". The bound keeps the cast within long
  // long, which ends near 9.22e18.
  if (t == Value && std::fabs(t) < 9.0e18)
    WriteStringToStream(Stream, std::to_string(static_cast<long long>(t)));
  else
    WriteStringToStream(Stream, PDFReal(Value));
}

void TZVPDFBooleanObject::WriteTo(TStream* Stream) {
  NoteOffset(Stream);
  WriteStringToStream(Stream, Value ? "true" : "false");
}

void TZVPDFStringObject::WriteTo(TStream* Stream) {
  NoteOffset(Stream);
  ZV_GCC_WARNING_OFF("-Wrestrict")  // GCC 12 false positive on copying a literal (CompilerWarnings.h)
  WriteStringToStream(Stream, "(" + EscapePDFString(Text) + ")");
  ZV_GCC_WARNING_ON
}

void TZVPDFNameObject::WriteTo(TStream* Stream) {
  NoteOffset(Stream);
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "/";
  for (const char ch : Name) {
    // Unsigned, so bytes from 0x80 up give valid indexes into kHex: a space becomes #20, byte 0xC3
    // becomes #C3.
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x21 || b > 0x7E || std::strchr("#()<>[]{}/%", ch) != nullptr) {
      out += '#';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += ch;
    }
  }
  WriteStringToStream(Stream, out);
}

TZVPDFArrayObject::~TZVPDFArrayObject() {
  for (auto it = Items.rbegin(); it != Items.rend(); ++it)
    if (*it != nullptr && !(*it)->Shared) delete *it;
}

void TZVPDFArrayObject::WriteTo(TStream* Stream) {
  NoteOffset(Stream);
  WriteStringToStream(Stream, "[");
  for (TZVPDFObject* item : Items) {
    item->WriteTo(Stream);
    // The separator also follows the last item: "[1 2 ]".
    WriteStringToStream(Stream, " ");
  }
  WriteStringToStream(Stream, "]");
}

TZVPDFDictionaryObject::~TZVPDFDictionaryObject() {
  for (auto it = Entries.rbegin(); it != Entries.rend(); ++it)
    if (it->Value != nullptr && !it->Value->Shared) delete it->Value;
}

void TZVPDFDictionaryObject::WriteTo(TStream* Stream) {
  NoteOffset(Stream);
  WriteStringToStream(Stream, "<< ");
  for (const TEntry& e : Entries) {
    WriteStringToStream(Stream, "/" + e.Key + " ");
    e.Value->WriteTo(Stream);
    WriteStringToStream(Stream, "\n");
  }
  WriteStringToStream(Stream, ">>");
}

void TZVPDFDictionaryObject::Add(const std::string& Key, TZVPDFObject* Value) { Entries.push_back({Key, Value}); }

void TZVPDFDictionaryObject::Insert(size_t Position, const std::string& Key, TZVPDFObject* Value) {
  // A position past the end appends: 10 with three entries becomes 3.
  if (Position > Entries.size()) Position = Entries.size();
  Entries.insert(Entries.begin() + static_cast<std::ptrdiff_t>(Position), TEntry{Key, Value});
}

// Ignores case and returns the first match. Add does not look for duplicates, so a second entry of
// the same key is written but not found here.
Integer TZVPDFDictionaryObject::IndexOf(const std::string& Key) const {
  for (size_t i = 0; i < Entries.size(); ++i)
    if (strcasecmp(Entries[i].Key.c_str(), Key.c_str()) == 0) return static_cast<Integer>(i);
  return -1;
}

TZVPDFObject* TZVPDFDictionaryObject::Find(const std::string& Key) const {
  const Integer i = IndexOf(Key);
  return i < 0 ? nullptr : Entries[static_cast<size_t>(i)].Value;
}

void TZVPDFDictionaryObject::Replace(size_t Index, TZVPDFObject* Value) {
  TZVPDFObject*& slot = Entries.at(Index).Value;
  // Passing the value already in the slot must not delete it. An Index out of range throws from
  // at() before anything changes.
  if (slot != nullptr && slot != Value && !slot->Shared) delete slot;
  slot = Value;
}

// The zero is a placeholder that WriteTo replaces; adding it here makes Length the first entry.
TZVPDFStreamObject::TZVPDFStreamObject() { Dictionary.Add("Length", new TZVPDFIntegerObject(0)); }

TZVPDFStreamObject::TZVPDFStreamObject(const Byte* Bytes, Int64 Count) : TZVPDFStreamObject() {
  if (Count > 0) Data.assign(Bytes, Bytes + Count);
}

TZVPDFStreamObject::~TZVPDFStreamObject() = default;

void AppendPDFStreamData(TZVPDFStreamObject* StreamObject, const Byte* Bytes, Int64 Count) {
  if (Count > 0) StreamObject->Data.insert(StreamObject->Data.end(), Bytes, Bytes + Count);
}

void TZVPDFStreamObject::MoveDataToTempFile() {
  // Another process may take the drawn name before it is created: the unique form draws again.
  std::unique_ptr<TZVTemporaryFileStream> file = TZVTemporaryFileStream::CreateUnique("");
  if (!Data.empty()) file->WriteBuffer(Data.data(), static_cast<Int64>(Data.size()));
  FTempLength = static_cast<Int64>(Data.size());
  // Taken over only after the write succeeded; if that throws, Data still holds the content.
  FTempFile = std::move(file);
  Data.clear();
  // clear() alone keeps the capacity, and freeing that memory is the point of the move.
  Data.shrink_to_fit();
}

void TZVPDFStreamObject::WriteTo(TStream* Stream) {
  NoteOffset(Stream);
  const Int64 length = FTempFile ? FTempLength : static_cast<Int64>(Data.size());
  const Integer at = Dictionary.IndexOf("Length");
  // Made anew for each write, so Length matches the content even if bytes were appended since the
  // last one.
  auto* value = new TZVPDFIntegerObject(static_cast<Integer>(length));
  if (at >= 0)
    Dictionary.Replace(static_cast<size_t>(at), value);
  else
    Dictionary.Add("Length", value);
  Dictionary.WriteTo(Stream);
  WriteStringToStream(Stream, "\nstream\n");
  if (FTempFile) {
    // The file is left positioned at its end by the write that filled it or by an earlier copy.
    FTempFile->SetPosition(0);
    if (length > 0 && CopyStream(Stream, FTempFile.get(), length) != length)
      throw EWriteError("Stream write error");
  } else if (!Data.empty()) {
    Stream->WriteBuffer(Data.data(), static_cast<Int64>(Data.size()));
  }
  // This leading newline is not counted in Length.
  WriteStringToStream(Stream, "\nendstream");
}
