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

Integer ReadInt32(TZVBinaryReader& In, const char* What) {
  const Integer v = In.I32LE();
  In.Require<EZVStreamRecordError>(std::string("a ") + What + " record");
  return v;
}

Integer ReadLength(TZVBinaryReader& In, const char* What) {
  Integer n = ReadInt32(In, What);
  if (n < 0) throw EZVStreamRecordError(std::string(What) + " record has a negative length (" + std::to_string(n) + ")");
  return n;
}

Integer CheckedLength(size_t n, const char* What) {
  if (n > static_cast<size_t>(std::numeric_limits<Integer>::max()))
    throw EZVStreamRecordError(std::string(What) + " too long for a record");
  return static_cast<Integer>(n);
}

// Reads Units units into a string of that unit: refused at once when the reader knows fewer
// bytes are left, else sized piece by piece as the bytes arrive.
template <class TStr>
void ReadUnits(TZVBinaryReader& In, TStr& S, Integer Units, const char* What) {
  using TChar = typename TStr::value_type;
  auto longer = [&] {
    return EZVStreamRecordError(std::string(What) + " record of " + std::to_string(Units) +
                                " units is longer than the rest of the stream");
  };
  S.clear();
  if (In.EndKnown() && Int64(Units) * Int64(sizeof(TChar)) > In.Remaining()) throw longer();
  for (Int64 done = 0; done < Units;) {
    const Int64 piece = std::min<Int64>(Units - done, kReadPiece);
    S.resize(static_cast<size_t>(done + piece));
    if (!In.Take(S.data() + done, piece * Int64(sizeof(TChar)))) throw longer();
    done += piece;
  }
}

// The stream forms: a reader in place over the stream, which is not asked its size (asking a
// decompression stream inflates all of it), so the stored lengths are trusted only as far as
// bytes arrive.
template <class TRead>
void InPlace(TStream* Stream, TRead Read) {
  TZVBinaryReader in = TZVBinaryReader::InPlace(Stream, false);
  Read(in);
  in.Finish();
}

}  // namespace

void StreamWriteAnsiString(TStream* Stream, const std::string& S) {
  WriteInt32(Stream, CheckedLength(S.size(), "string"));
  Stream->WriteBuffer(S.data(), static_cast<Int64>(S.size()));
}

void StreamReadAnsiString(TZVBinaryReader& In, std::string& S) { ReadUnits(In, S, ReadLength(In, "string"), "string"); }

void StreamReadAnsiString(TStream* Stream, std::string& S) {
  InPlace(Stream, [&](TZVBinaryReader& In) { StreamReadAnsiString(In, S); });
}

void StreamWriteWideString(TStream* Stream, const std::u16string& W) {
  WriteInt32(Stream, CheckedLength(W.size(), "wide string"));
  std::vector<Byte> bytes(W.size() * 2);
  for (size_t i = 0; i < W.size(); ++i) ZVStoreLE16(bytes.data() + 2 * i, W[i]);
  Stream->WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
}

void StreamReadWideString(TZVBinaryReader& In, std::u16string& W) {
  ReadUnits(In, W, ReadLength(In, "wide string"), "wide string");
  // The record is little-endian whatever the host order.
  for (auto& c : W) c = static_cast<char16_t>(ZVLoadLE16(reinterpret_cast<const Byte*>(&c)));
}

void StreamReadWideString(TStream* Stream, std::u16string& W) {
  InPlace(Stream, [&](TZVBinaryReader& In) { StreamReadWideString(In, W); });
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

void StreamReadStringList(TZVBinaryReader& In, TStringList& List) {
  List.Clear();
  const Integer n = ReadLength(In, "string list");
  // Each string needs at least its 4 length bytes, so a damaged count ends with the stream.
  std::string s;
  for (Integer i = 0; i < n; ++i) {
    StreamReadAnsiString(In, s);
    List.Add(s);
  }
}

void StreamReadStringList(TStream* Stream, TStringList& List) {
  InPlace(Stream, [&](TZVBinaryReader& In) { StreamReadStringList(In, List); });
}

void StreamWriteFont(TStream* Stream, const TZVFontRecord& Font) {
  StreamWriteWideString(Stream, Utf8ToUtf16(Font.Name));
  Stream->WriteBuffer(&Font.Charset, 1);
  WriteInt32(Stream, Font.Color);
  WriteInt32(Stream, Font.Height);
  Stream->WriteBuffer(&Font.Style, 1);
}

void StreamReadFont(TZVBinaryReader& In, TZVFontRecord& Font) {
  TZVFontRecord f;
  std::u16string name;
  StreamReadWideString(In, name);
  f.Name = Utf16ToUtf8(name);
  f.Charset = In.U8();
  f.Color = static_cast<TColor>(In.I32LE());
  f.Height = In.I32LE();
  f.Style = In.U8();
  In.Require<EZVStreamRecordError>("a font record");
  Font = f;
}

void StreamReadFont(TStream* Stream, TZVFontRecord& Font) {
  InPlace(Stream, [&](TZVBinaryReader& In) { StreamReadFont(In, Font); });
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
