/*
 * Holds a JPEG file's marker segments and its IPTC items in memory, edits and orders them, and
 * converts them to and from streams and byte blocks. Marker codes and payloads sit in two parallel
 * vectors, so a change to one must be matched at the same index in the other. SaveToStream of
 * either list writes a length-prefixed form that its LoadFromStream reads back from the current
 * stream position. The IPTC list also builds and parses the dataset bytes of an APP13 segment;
 * edits raise UserChanged, and a completed parse lowers it again.
 */
#include "zvmarkers.h"
#include <algorithm>
#include <cstring>
#include <numeric>
#include "Classes.h"
#include "SysUtils.h"
#include "hyzvdefs.h"
#include "zvbinary.h"
#include "zvexif.h"

namespace {
void CheckPayloadLength(Int64 Length) {
  // Cutting the length to the segment's 16 bits would lose data; longer payloads are refused.
  if (Length < 0 || Length > TZVMarkerList::MaxPayload)
    throw EZVException("JPEG marker payload of " + std::to_string(Length) + " bytes; at most " +
                       std::to_string(TZVMarkerList::MaxPayload) + " fit a segment");
}

// Takes its own copy, so the caller keeps ownership of Data. A null Data gives an empty payload
// whatever the length, but the length is checked first and can still raise.
std::vector<Byte> CopyPayload(const void* Data, Integer Length) {
  CheckPayloadLength(Length);
  if (Length == 0 || Data == nullptr) return {};
  const Byte* p = static_cast<const Byte*>(Data);
  return std::vector<Byte>(p, p + Length);
}

void WriteLE32(TStream* Stream, Integer Value) {
  Byte b[4];
  ZVStoreLE32(b, static_cast<uint32_t>(Value));
  Stream->WriteBuffer(b, 4);
}

// The next int32 of a length-prefixed list; a stream that ends inside it raises naming What.
Integer ReadI32(TZVBinaryReader& In, const char* What) {
  const Integer v = In.I32LE();
  In.Require(What);
  return v;
}

// Raises unless 0 <= Value <= Limit.
void CheckStreamValue(const char* What, Int64 Value, Int64 Limit) {
  if (Value < 0 || Value > Limit)
    throw EZVException(std::string(What) + " " + std::to_string(Value) + " exceeds the " + std::to_string(Limit) +
                       " the stream can hold");
}

// The chunk sequence number of an APP2 ICC profile chunk, or -1.
Integer ICCChunkNumber(Integer Code, const std::vector<Byte>& Payload) {
  // The number is byte 12, behind the 12-byte signature with its terminating zero, and byte 13
  // holds the chunk count, so a payload needs at least 14 bytes to qualify.
  if (Code != JPEG_APP2 || Payload.size() <= 13) return -1;
  if (std::memcmp(Payload.data(), "ICC_PROFILE\0", 12) != 0) return -1;
  return Payload[12];
}
}  // namespace

void TZVMarkerList::Clear() {
  FCodes.clear();
  FPayloads.clear();
}

Integer TZVMarkerList::IndexOfType(Integer Code) const {
  for (size_t i = 0; i < FCodes.size(); ++i)
    if (FCodes[i] == Code) return static_cast<Integer>(i);
  return -1;
}

void TZVMarkerList::AddMarker(Integer Code, const void* Data, Integer Length) {
  // The payload goes first because CopyPayload may raise: a refused length then leaves both
  // vectors at the same size.
  FPayloads.push_back(CopyPayload(Data, Length));
  FCodes.push_back(Code);
}

void TZVMarkerList::SetMarker(Integer Index, Integer Code, Integer Length, const void* Data) {
  if (Index < 0 || Index >= GetCount()) throw EListError("Marker index out of bounds (" + std::to_string(Index) + ")");
  // A refused length raises here, before the code is replaced, so the marker keeps its old code
  // and payload.
  FPayloads[Index] = CopyPayload(Data, Length);
  FCodes[Index] = Code;
}

void TZVMarkerList::DeleteMarker(Integer Index) {
  if (Index < 0 || Index >= GetCount()) throw EListError("Marker index out of bounds (" + std::to_string(Index) + ")");
  FCodes.erase(FCodes.begin() + Index);
  FPayloads.erase(FPayloads.begin() + Index);
}

void TZVMarkerList::DeleteMarkersOfType(Integer Code) {
  // Runs backwards because a deletion shifts only the markers behind it, which have been visited
  // already.
  for (Integer i = GetCount() - 1; i >= 0; --i)
    if (FCodes[i] == Code) DeleteMarker(i);
}

void TZVMarkerList::KeepMarkersOf(const std::vector<Integer>& Codes) {
  for (Integer i = GetCount() - 1; i >= 0; --i)
    if (std::find(Codes.begin(), Codes.end(), FCodes[i]) == Codes.end()) DeleteMarker(i);
}

// A null source leaves the list as it is rather than emptying it.
void TZVMarkerList::Assign(const TZVMarkerList* Source) {
  if (Source == nullptr || Source == this) return;
  FCodes = Source->FCodes;
  FPayloads = Source->FPayloads;
}

void TZVMarkerList::SaveToStream(TStream* Stream) const {
  const Byte version = 0;
  Stream->WriteBuffer(&version, 1);
  WriteLE32(Stream, GetCount());
  for (size_t i = 0; i < FCodes.size(); ++i) {
    // The code is stored as one byte, which is also all that LoadFromStream reads back.
    const Byte code = static_cast<Byte>(FCodes[i]);
    Stream->WriteBuffer(&code, 1);
    WriteLE32(Stream, static_cast<Integer>(FPayloads[i].size()));
    if (!FPayloads[i].empty()) Stream->WriteBuffer(FPayloads[i].data(), static_cast<Int64>(FPayloads[i].size()));
  }
}

void TZVMarkerList::LoadFromStream(TStream* Stream) {
  Clear();
  // In place: the stream stands right behind the list afterwards.
  TZVBinaryReader in = TZVBinaryReader::InPlace(Stream);
  in.U8();  // the version
  const Integer count = ReadI32(in, "the marker count");
  // A marker takes at least 5 bytes, one for its code and four for its length, which bounds the
  // count before the loop starts: with 23 bytes left, at most 4 markers are accepted.
  CheckStreamValue("Marker count", count, in.Remaining() / 5);
  for (Integer i = 0; i < count; ++i) {
    const Byte code = in.U8();
    const Integer length = ReadI32(in, "a marker's length");
    CheckStreamValue("Marker payload length", length, in.Remaining());
    // A length the stream can supply may still be too long for a segment, so both limits are
    // tested before any payload is read.
    CheckPayloadLength(length);
    std::vector<Byte> payload = in.TakeBytes(length);
    in.Require("a marker's payload");
    // Reached only once the payload is known to be complete. When a later marker raises, those
    // read before it stay in the list.
    FCodes.push_back(code);
    FPayloads.push_back(std::move(payload));
  }
}

// Two ICC profile chunks rank by sequence number, since a profile split over segments must be
// joined in that order. Every other pair ranks by marker code.
Integer TZVMarkerList::CompareMarkers(Integer I, Integer J) const {
  const Integer ci = ICCChunkNumber(FCodes[I], FPayloads[I]), cj = ICCChunkNumber(FCodes[J], FPayloads[J]);
  if (ci >= 0 && cj >= 0) return ci - cj;
  return FCodes[I] - FCodes[J];
}

void TZVMarkerList::SwapMarkers(Integer I, Integer J) {
  std::swap(FCodes[I], FCodes[J]);
  std::swap(FPayloads[I], FPayloads[J]);
}

void TZVMarkerList::SortMarkers() {
  // Stable: markers of equal rank keep the order in which they were read or added.
  std::vector<Integer> order(FCodes.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorts indices instead of the markers, so one resulting order can be applied to both vectors.
  // Each index occurs once, which lets the payloads be moved out below.
  std::stable_sort(order.begin(), order.end(), [this](Integer a, Integer b) { return CompareMarkers(a, b) < 0; });
  std::vector<Integer> codes;
  std::vector<std::vector<Byte>> payloads;
  for (Integer i : order) {
    codes.push_back(FCodes[i]);
    payloads.push_back(std::move(FPayloads[i]));
  }
  FCodes = std::move(codes);
  FPayloads = std::move(payloads);
  // The EXIF segment must be the first APP1; the APP1 markers it passes keep their order.
  const Integer j = IndexOfType(JPEG_APP1);
  if (j < 0) return;
  for (Integer k = j + 1; k < GetCount(); ++k) {
    if (FCodes[k] == JPEG_APP1 && IsExifHeader(FPayloads[k].data(), static_cast<Integer>(FPayloads[k].size()))) {
      // Moves marker k to place j and shifts those between back by one: with j = 2 and k = 4,
      // markers A, B, E become E, A, B. Both vectors need the same rotation.
      std::rotate(FCodes.begin() + j, FCodes.begin() + k, FCodes.begin() + k + 1);
      std::rotate(FPayloads.begin() + j, FPayloads.begin() + k, FPayloads.begin() + k + 1);
      break;
    }
  }
}

// Emptying an empty list changes nothing: the JPEG writer would otherwise rebuild (and so drop)
// an APP13 segment that no one touched.
void TZVIPTCInfoList::Clear() {
  if (!FItems.empty()) UserChanged = true;
  FItems.clear();
}

// Returns the new item's index. A null Data or a length of zero or less still adds an item, with
// no data, which BuildBlock later leaves out.
Integer TZVIPTCInfoList::AddItem(Integer Record, Integer DataSet, Integer Length, const void* Data) {
  TItem item;
  item.Record = Record;
  item.DataSet = DataSet;
  if (Length > 0 && Data != nullptr) {
    const Byte* p = static_cast<const Byte*>(Data);
    item.Data.assign(p, p + Length);
  }
  FItems.push_back(std::move(item));
  UserChanged = true;
  return GetCount() - 1;
}

void TZVIPTCInfoList::Assign(const TZVIPTCInfoList* Source) {
  if (Source == nullptr || Source == this) return;
  // Equal contents leave UserChanged alone, so copying an identical list does not count as an
  // edit.
  if (FItems == Source->FItems) return;
  FItems = Source->FItems;
  UserChanged = true;
}

void TZVIPTCInfoList::SaveToStream(TStream* Stream) const {
  WriteLE32(Stream, 0);
  WriteLE32(Stream, GetCount());
  for (const TItem& item : FItems) {
    WriteLE32(Stream, item.Record);
    WriteLE32(Stream, item.DataSet);
    WriteLE32(Stream, static_cast<Integer>(item.Data.size()));
    if (!item.Data.empty()) Stream->WriteBuffer(item.Data.data(), static_cast<Int64>(item.Data.size()));
  }
}

void TZVIPTCInfoList::LoadFromStream(TStream* Stream) {
  Clear();
  // In place: the stream stands right behind the list afterwards.
  TZVBinaryReader in = TZVBinaryReader::InPlace(Stream);
  ReadI32(in, "the IPTC list's version");
  const Integer count = ReadI32(in, "the IPTC item count");
  // Three 32-bit fields precede each item's data, so an item needs at least 12 bytes.
  CheckStreamValue("IPTC item count", count, in.Remaining() / 12);
  for (Integer i = 0; i < count; ++i) {
    const Integer record = ReadI32(in, "an IPTC item's record");
    const Integer dataSet = ReadI32(in, "an IPTC item's dataset");
    const Integer length = ReadI32(in, "an IPTC item's length");
    CheckStreamValue("IPTC item length", length, in.Remaining());
    const std::vector<Byte> data = in.TakeBytes(length);
    in.Require("an IPTC item's data");
    AddItem(record, dataSet, length, data.data());
  }
  // Needed for an empty list loaded over an empty one, where neither Clear nor AddItem raises the
  // flag.
  UserChanged = true;
}

std::vector<Byte> TZVIPTCInfoList::BuildBlock(bool WithWrapper) const {
  if (FItems.empty()) return {};
  std::vector<Byte> out;
  if (WithWrapper) {
    static const char kHeader[] = "Photoshop 3.0\0" "8BIM\x04\x04\0\0\0\0\0\0";
    // The 26 bytes end with an empty padded name (2 bytes) and the resource size (4 bytes at
    // offset 22), which stays zero until the datasets have been counted.
    out.assign(kHeader, kHeader + 26);
  } else {
    // A complete dataset: marker, record 2, dataset 0, length 2, value 2. ParseBlock returns it as
    // an ordinary item, and the loop below skips that item, so a rebuilt block holds it once.
    out = {0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x02};
  }
  auto be = [&out](DWord v, int bytes) {
    Byte b[4];
    if (bytes == 2) ZVStoreBE16(b, static_cast<uint16_t>(v));
    else ZVStoreBE32(b, v);
    out.insert(out.end(), b, b + bytes);
  };
  DWord total = 0;
  for (const TItem& item : FItems) {
    // The record version is the wrapper's or the leading dataset's business.
    if ((item.Record == 2 && item.DataSet == 0) || item.Data.empty()) continue;
    const DWord length = static_cast<DWord>(item.Data.size());
    out.push_back(0x1C);
    out.push_back(static_cast<Byte>(item.Record));
    out.push_back(static_cast<Byte>(item.DataSet));
    // The top bit of the 16-bit length marks the extended form, so lengths from 0x8000 up are
    // written as 0x80 0x04 and a 32-bit length. The header is then 9 bytes instead of 5.
    if (length < 0x8000) {
      be(length, 2);
      total += length + 5;
    } else {
      out.push_back(0x80);
      out.push_back(0x04);
      be(length, 4);
      total += length + 9;
    }
    out.insert(out.end(), item.Data.begin(), item.Data.end());
  }
  // The pad byte makes the block even but is not part of the resource size: one 10-byte item gives
  // 26 + 15 = 41 bytes, padded to 42, with a size of 15.
  if (out.size() & 1) out.push_back(0);
  if (WithWrapper) ZVStoreBE32(out.data() + 22, total);
  return out;
}

bool TZVIPTCInfoList::ParseBlock(const void* Data, Integer Length) {
  Clear();
  if (Data == nullptr || Length <= 0) return false;
  const Byte* d = static_cast<const Byte*>(Data);
  const Int64 len = Length;
  Int64 pos = 0;
  if (len >= 13 && std::memcmp(d, "Photoshop 3.0", 13) == 0) {
    // Without an IPTC resource the position stays at the end and nothing is parsed; a 0x1C byte
    // inside some other resource is thus not taken for a dataset.
    pos = len;
    for (Int64 i = 13; i + 6 <= len; ++i) {
      if (std::memcmp(d + i, "8BIM\x04\x04", 6) != 0) continue;
      pos = i + 6;
      // Step over the resource's padded name and its size, whose bytes may look like a dataset.
      if (pos < len) {
        // The name is a length byte plus its characters, rounded up to even, and four size bytes
        // follow. An empty name gives 2 + 4 = 6 bytes to skip, a three-letter one 4 + 4 = 8.
        const Int64 after = pos + ((1 + d[pos] + 1) & ~Int64(1)) + 4;
        if (after <= len) pos = after;
      }
      break;
    }
  }
  while (pos < len && d[pos] != 0x1C) ++pos;
  while (pos + 1 < len && d[pos + 1] == 0x1C) ++pos;
  bool any = false;
  // Datasets must follow each other directly: the first byte other than 0x1C, such as BuildBlock's
  // pad byte, ends the parse.
  while (pos < len && d[pos] == 0x1C) {
    ++pos;
    if (pos + 4 >= len) break;
    const Integer record = d[pos], dataSet = d[pos + 1];
    Int64 size, header;
    if (d[pos + 2] & 0x80) {
      if (pos + 8 > len) break;
      size = static_cast<int32_t>(ZVLoadBE32(d + pos + 4));
      header = 6;
    } else {
      size = ZVLoadBE16(d + pos + 2);
      header = 2;
    }
    if (size < 0) size = -size;
    const Int64 start = pos + 2 + header;
    // A dataset claiming more bytes than remain ends the parse, while the items before it are kept
    // and still count as success.
    if (size > len - start) break;
    AddItem(record, dataSet, static_cast<Integer>(size), d + start);
    any = true;
    pos = start + size;
  }
  // Clear and AddItem raised the flag, but items just read from a block are not an edit.
  UserChanged = false;
  return any;
}
