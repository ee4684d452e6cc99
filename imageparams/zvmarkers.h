// Holders of the JPEG application/comment segments and of the IPTC records of an image, with
// their stream forms, the writers' marker order and the IPTC block as JPEG, TIFF and Photoshop
// files store it.
#pragma once
#include <vector>
#include "SysTypes.h"

class TStream;

// Codes of the markers kept (the second byte of the JPEG marker).
constexpr Integer JPEG_APP0 = 0xE0, JPEG_APP1 = 0xE1, JPEG_APP2 = 0xE2, JPEG_APP13 = 0xED,
                  JPEG_APP14 = 0xEE, JPEG_COM = 0xFE;

class TZVMarkerList {
 public:
  void Clear();
  Integer GetCount() const { return static_cast<Integer>(FCodes.size()); }
  const Byte* GetMarkerData(Integer Index) const { return FPayloads[Index].data(); }
  Integer GetMarkerType(Integer Index) const { return FCodes[Index]; }
  Integer GetMarkerLength(Integer Index) const { return static_cast<Integer>(FPayloads[Index].size()); }
  Integer IndexOfType(Integer Code) const;
  // A segment's 16-bit length counts itself, so a payload holds at most this many bytes.
  static constexpr Integer MaxPayload = 65533;
  // Appends a copy; raises EZVException for a payload longer than MaxPayload.
  void AddMarker(Integer Code, const void* Data, Integer Length);
  void SetMarker(Integer Index, Integer Code, Integer Length, const void* Data);
  void DeleteMarker(Integer Index);
  void DeleteMarkersOfType(Integer Code);
  // Deletes every marker whose code is not among Codes, keeping the order of the others.
  void KeepMarkersOf(const std::vector<Integer>& Codes);
  void Assign(const TZVMarkerList* Source);

  // Little-endian: version byte 0, int32 count, then per marker its code byte, int32 payload
  // length and the payload. Loading clears first and raises EZVException for counts and
  // lengths that the stream does not hold or a segment cannot carry.
  void SaveToStream(TStream* Stream) const;
  void LoadFromStream(TStream* Stream);

  // The writers' order: by code, keeping the order of equal codes, ICC profile chunks (APP2
  // "ICC_PROFILE") by their sequence number, and the first EXIF APP1 moved before the other
  // APP1 markers.
  void SortMarkers();
  Integer CompareMarkers(Integer I, Integer J) const;
  void SwapMarkers(Integer I, Integer J);

 private:
  std::vector<Integer> FCodes;
  std::vector<std::vector<Byte>> FPayloads;
};

class TZVIPTCInfoList {
 public:
  void Clear();
  Integer GetCount() const { return static_cast<Integer>(FItems.size()); }
  Integer GetRecordNumber(Integer Index) const { return FItems[Index].Record; }
  Integer GetDataSetNumber(Integer Index) const { return FItems[Index].DataSet; }
  const Byte* GetItemData(Integer Index) const { return FItems[Index].Data.data(); }
  Integer GetItemLength(Integer Index) const { return static_cast<Integer>(FItems[Index].Data.size()); }
  Integer AddItem(Integer Record, Integer DataSet, Integer Length, const void* Data);
  void Assign(const TZVIPTCInfoList* Source);

  // Little-endian: int32 0, int32 count, then per item record, dataset and length (int32 each)
  // and the data. Loading clears first and raises EZVException for counts and lengths that the
  // stream does not hold.
  void SaveToStream(TStream* Stream) const;
  void LoadFromStream(TStream* Stream);

  // The IPTC block: with wrapper the 26-byte "Photoshop 3.0" resource header (resource 0x0404,
  // its big-endian size counting the datasets), else the record-version dataset 2:0; then the
  // datasets; padded to even length. Empty for an empty list.
  std::vector<Byte> BuildBlock(bool WithWrapper) const;
  // Reads the datasets of a block (with or without wrapper); stops quietly at a truncated or
  // malformed dataset. True when at least one dataset was read.
  bool ParseBlock(const void* Data, Integer Length);

  // Set by a change through the list's own operations (emptying an empty list or copying equal
  // records is none); cleared by ParseBlock.
  bool UserChanged = false;

 private:
  struct TItem {
    Integer Record = 0, DataSet = 0;
    std::vector<Byte> Data;
    bool operator==(const TItem&) const = default;
  };
  std::vector<TItem> FItems;
};
