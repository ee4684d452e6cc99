#include "zvstreamrec.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "Canvas.h"
#include "Lists.h"
#include "StrUtils.h"
#include "zvbinary.h"

namespace {

// Strings are read in pieces of this size, so that a damaged length cannot allocate more than
// the stream actually holds.
constexpr Int64 kReadPiece = 65536;

void WriteInt32(TStream* Stream, Integer V) {
  Byte b[4];
  ZVStoreLE32(b, static_cast<uint32_t>(V));
  Stream->WriteBuffer(b, 4);
}

void ReadExact(TStream* Stream, void* Buffer, Int64 Count, const char* What) {
  if (Count > 0 && Stream->Read(Buffer, Count) != Count)
    throw EZVStreamRecordError(std::string("stream ends inside a ") + What + " record");
}

Integer ReadInt32(TStream* Stream, const char* What) {
  Byte b[4];
  ReadExact(Stream, b, 4, What);
  return static_cast<Integer>(ZVLoadLE32(b));
}

Integer ReadLength(TStream* Stream, const char* What) {
  Integer n = ReadInt32(Stream, What);
  if (n < 0) throw EZVStreamRecordError(std::string(What) + " record has a negative length (" + std::to_string(n) + ")");
  return n;
}

Integer CheckedLength(size_t n, const char* What) {
  if (n > static_cast<size_t>(std::numeric_limits<Integer>::max()))
    throw EZVStreamRecordError(std::string(What) + " too long for a record");
  return static_cast<Integer>(n);
}

// Reads Units units of UnitSize bytes into a string of that unit, piece by piece.
template <class TStr>
void ReadUnits(TStream* Stream, TStr& S, Integer Units, const char* What) {
  using TChar = typename TStr::value_type;
  S.clear();
  Int64 left = Units;
  while (left > 0) {
    const Int64 piece = std::min<Int64>(left, kReadPiece);
    const size_t at = S.size();
    S.resize(at + static_cast<size_t>(piece));
    if (Stream->Read(S.data() + at, piece * Int64(sizeof(TChar))) != piece * Int64(sizeof(TChar)))
      throw EZVStreamRecordError(std::string(What) + " record of " + std::to_string(Units) +
                                 " units is longer than the rest of the stream");
    left -= piece;
  }
}

}  // namespace

void StreamWriteAnsiString(TStream* Stream, const std::string& S) {
  WriteInt32(Stream, CheckedLength(S.size(), "string"));
  Stream->WriteBuffer(S.data(), static_cast<Int64>(S.size()));
}

void StreamReadAnsiString(TStream* Stream, std::string& S) {
  ReadUnits(Stream, S, ReadLength(Stream, "string"), "string");
}

void StreamWriteWideString(TStream* Stream, const std::u16string& W) {
  WriteInt32(Stream, CheckedLength(W.size(), "wide string"));
  std::vector<Byte> bytes(W.size() * 2);
  for (size_t i = 0; i < W.size(); ++i) ZVStoreLE16(bytes.data() + 2 * i, W[i]);
  Stream->WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
}

void StreamReadWideString(TStream* Stream, std::u16string& W) {
  ReadUnits(Stream, W, ReadLength(Stream, "wide string"), "wide string");
  // The record is little-endian whatever the host order.
  for (auto& c : W) c = static_cast<char16_t>(ZVLoadLE16(reinterpret_cast<const Byte*>(&c)));
}

void StreamReadWideStringAsAnsi(TStream* Stream, std::string& S) {
  std::u16string w;
  StreamReadWideString(Stream, w);
  S = Utf16ToUtf8(w);
}

void StreamWriteStringList(TStream* Stream, const TStringList& List) {
  WriteInt32(Stream, List.Count());
  for (Integer i = 0; i < List.Count(); ++i) StreamWriteAnsiString(Stream, List.Strings(i));
}

void StreamReadStringList(TStream* Stream, TStringList& List) {
  List.Clear();
  const Integer n = ReadLength(Stream, "string list");
  // Each string needs at least its 4 length bytes, so a damaged count ends with the stream.
  std::string s;
  for (Integer i = 0; i < n; ++i) {
    StreamReadAnsiString(Stream, s);
    List.Add(s);
  }
}

void StreamWriteFont(TStream* Stream, const TZVFontRecord& Font) {
  StreamWriteWideString(Stream, Utf8ToUtf16(Font.Name));
  Stream->WriteBuffer(&Font.Charset, 1);
  WriteInt32(Stream, Font.Color);
  WriteInt32(Stream, Font.Height);
  Stream->WriteBuffer(&Font.Style, 1);
}

void StreamReadFont(TStream* Stream, TZVFontRecord& Font) {
  TZVFontRecord f;
  StreamReadWideStringAsAnsi(Stream, f.Name);
  ReadExact(Stream, &f.Charset, 1, "font");
  f.Color = ReadInt32(Stream, "font");
  f.Height = ReadInt32(Stream, "font");
  ReadExact(Stream, &f.Style, 1, "font");
  Font = f;
}

void StreamWriteFont(TStream* Stream, const TFont& Font) {
  TFontStyles st = Font.Style();
  StreamWriteFont(Stream, TZVFontRecord{.Name = Font.Name(),
                                        .Charset = Font.Charset(),
                                        .Color = Font.Color(),
                                        .Height = Font.Height(),
                                        .Style = static_cast<Byte>(st.Bits & 0x0F)});
}

void StreamReadFont(TStream* Stream, TFont& Font) {
  TZVFontRecord f;
  StreamReadFont(Stream, f);
  Font.SetName(f.Name);
  Font.SetCharset(f.Charset);
  Font.SetColor(f.Color);
  Font.SetHeight(f.Height);
  TFontStyles st;
  st.Bits = static_cast<uint8_t>(f.Style & 0x0F);
  Font.SetStyle(st);
}

Int64 StreamBytesLeft(TStream* Stream) {
  try {
    const Int64 size = Stream->Size();
    const Int64 pos = Stream->Position();
    return size >= pos && pos >= 0 ? size - pos : -1;
  } catch (const std::exception&) {
    return -1;
  }
}
