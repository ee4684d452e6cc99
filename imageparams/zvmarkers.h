// Holders of the JPEG application/comment segments and of the IPTC records of an image.
// These hold and copy their content; reading, writing and building blocks come with the JPEG and
// IPTC code.
#pragma once
#include <vector>
#include "SysTypes.h"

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
  // Appends a copy; a payload holds at most 65535 bytes, longer lengths keep their low 16 bits.
  void AddMarker(Integer Code, const void* Data, Integer Length);
  void SetMarker(Integer Index, Integer Code, Integer Length, const void* Data);
  void DeleteMarker(Integer Index);
  void DeleteMarkersOfType(Integer Code);
  // Deletes every marker whose code is not among Codes, keeping the order of the others.
  void KeepMarkersOf(const std::vector<Integer>& Codes);
  void Assign(const TZVMarkerList* Source);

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
  bool UserChanged = false;

 private:
  struct TItem {
    Integer Record = 0, DataSet = 0;
    std::vector<Byte> Data;
  };
  std::vector<TItem> FItems;
};
