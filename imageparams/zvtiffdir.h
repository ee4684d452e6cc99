// The TIFF directory layer: a reader of one image file directory (classic or BigTIFF, either
// byte order, at any base position in a larger stream) and a collector of directory entries for
// the writers, which write classic little-endian structures only.
#pragma once
#include <array>
#include <string>
#include <vector>
#include "SysTypes.h"

class TStream;

// TIFF field types.
constexpr Word ttBYTE = 1, ttASCII = 2, ttSHORT = 3, ttLONG = 4, ttRATIONAL = 5, ttSBYTE = 6, ttUNDEFINED = 7,
               ttSSHORT = 8, ttSLONG = 9, ttSRATIONAL = 10, ttFLOAT = 11, ttDOUBLE = 12, ttIFD = 13,
               ttLONG8 = 16, ttSLONG8 = 17, ttIFD8 = 18;

// One loaded directory entry. Tag, type and count are in host order; the value field holds the
// file's bytes when the data lies in it, else the data's offset in host order. A classic entry
// uses the first 4 bytes of the field.
struct TZVTIFFIFDEntry {
  Word Tag = 0;
  Word DataType = 0;
  Int64 Count = 0;  // a classic count of 2^31 or more reads as negative
  std::array<Byte, 8> Field{};
};

class TZVTIFFIFDReader {
 public:
  TZVTIFFIFDReader() = default;
  TZVTIFFIFDReader(const TZVTIFFIFDReader&) = delete;
  TZVTIFFIFDReader& operator=(const TZVTIFFIFDReader&) = delete;

  bool IntelByteOrder = true;
  TStream* Stream = nullptr;  // not owned
  // Stream position of the TIFF header; every offset of the structure counts from here.
  Int64 BaseOffset = 0;
  bool IsBigTIFF = false;
  Integer ValueFieldSize = 4;

  void ClearEntries() { FEntries.clear(); }
  void Assign(const TZVTIFFIFDReader* Source);
  Integer EntryCount() const { return static_cast<Integer>(FEntries.size()); }
  const TZVTIFFIFDEntry& Entry(Integer Index) const { return FEntries[Index]; }
  // Replaces the loaded directory by Count classic entries of 12 bytes each, little-endian
  // except for inline value fields, which are kept as they are (used for rebuilt maker notes).
  void SetClassicEntries(const Byte* Data, Integer Count);

  // Loads directory Index (0-based) of the chain starting at FirstOffset; Walked receives the
  // number of directories passed. The walk goes on to the end of the chain, stopping at a
  // directory seen before, at an offset outside the structure, or at a directory whose entries
  // the stream does not hold.
  bool ReadIFD(Integer Index, Integer& Walked, Int64 FirstOffset);
  // Where the last ReadIFD stopped at a directory it could not load (its entry count or entries
  // past the end of the stream, or no entries at all): that directory's place in the chain
  // (0-based), its offset and what is wrong with it. CutIndex is -1 when the walk ended otherwise.
  Integer CutIndex = -1;
  Int64 CutOffset = 0;
  std::string CutProblem;

  Integer FindTag(Integer Tag) const;
  Int64 GetValueCount(Integer Index) const;
  Word GetDataType(Integer Index) const;
  UInt64 GetValueOffset(Integer Index) const;
  // Type size times count; saturates for counts no stream could hold.
  Int64 GetDataSize(Integer Index) const;
  // One rule for every tag: an entry whose values are kept apart from it and do not all lie in
  // the stream (a file cut short, an offset past its end) has no values. Every read gives such a
  // tag's default or an empty result, never a value made up for the bytes that are not there; an
  // owner that cannot do without the tag asks here and fails naming it.
  bool ValuesPastEnd(Integer Index) const;
  // Why: "its values lie past the end of the file: <count> values at offset <offset>, <n> bytes
  // of them in the file"; empty when they lie in it.
  std::string PastEndReason(Integer Index) const;

  // Value K of entry Index in the low bytes of the result, never sign-extended; a rational has
  // its numerator in the low and its denominator in the high 32 bits. 0 when K is out of range
  // or the entry's values lie past the end of the stream.
  UInt64 ReadValue(Integer Index, Int64 K);

  Int64 ReadInteger(Integer Tag, Int64 K, Int64 Default);
  double ReadRational(Integer Tag, Int64 K, double Default);
  double ReadUnsignedRational(Integer Tag, Int64 K, double Default);
  // Every value of the tag; empty when absent or when the values are not all in the stream.
  std::vector<Int64> ReadInt64Array(Integer Tag);
  // The count bytes at the value field taken as an offset; empty when absent or not all present.
  std::vector<Byte> ReadBytes(Integer Tag);
  std::vector<Byte> ReadRawData(Integer Tag) { return ReadBytes(Tag); }
  // The tag's data (type size times count bytes): from the value field when it fits there, else
  // from the stream; empty when absent or past the end.
  std::vector<Byte> ReadData(Integer Tag);
  AnsiString ReadString(Integer Tag, bool CutAtZero);
  // A BYTE entry holding UTF-16LE text with a 2-byte terminator.
  WideString ReadWideString(Integer Tag);

 private:
  bool EntryValid(Integer Index) const { return Index >= 0 && Index < static_cast<Integer>(FEntries.size()); }
  bool IsOutOfLine(const TZVTIFFIFDEntry& E) const;
  // Whether the entry's whole data (inline, or out of line from BaseOffset) is in the stream.
  bool DataPresent(Integer Index) const;
  Int64 StreamSize() const;

  std::vector<TZVTIFFIFDEntry> FEntries;
};

// One entry as collected by the writer and stored in a classic file.
struct TZVTIFFDirEntry {
  Word Tag = 0;
  Word DataType = 0;
  DWord Count = 0;
  DWord Value = 0;  // inline data from its low byte up, or the data's stream position
};

// Collects the entries of one directory while their out-of-line data goes to the output
// stream, which starts at the TIFF header so that positions are offsets. Short writes (and
// positions a classic structure cannot address) set the caller's error flag; nothing raises.
// The operations taking a present-tag list add their entry only when the tag is in it; without
// a list they always add.
class TZVTIFFIFDWriter {
 public:
  using TTagList = std::vector<Integer>;

  Integer AddEntry(Word Tag, Word DataType, DWord Count, DWord Value);
  void SortEntries();
  Integer GetCount() const { return static_cast<Integer>(FEntries.size()); }
  const TZVTIFFDirEntry& GetEntry(Integer Index) const { return FEntries[Index]; }
  // The 12-byte little-endian form of every entry, in list order.
  std::vector<Byte> EntryBytes() const;

  void AddLong(Word Tag, DWord Value);
  void AddByte(Word Tag, Byte Value);
  void AddShort(Word Tag, Word Value, const TTagList* Present);
  void AddUndefined(Word Tag, Byte Value, const TTagList* Present);
  // At most 4 characters, stored inline without a terminating zero.
  void AddShortAscii(Word Tag, const AnsiString& Text);
  void AddShortBytes(Word Tag, const std::vector<Byte>& Bytes);

  void AddRational(TStream* Stream, bool& ErrorFlag, Word Tag, const TTagList* Present, double Value);
  void AddRationalArray(TStream* Stream, bool& ErrorFlag, Word Tag, const std::vector<double>& Values);
  void AddAscii(TStream* Stream, bool& ErrorFlag, Word Tag, const AnsiString& Text);
  void AddWideString(TStream* Stream, bool& ErrorFlag, Word Tag, const WideString& Text);
  void AddByteArray(TStream* Stream, bool& ErrorFlag, Word Tag, const std::vector<Byte>& Bytes, Word DataType);
  void AddLongArray(TStream* Stream, bool& ErrorFlag, Word Tag, Integer Count, const DWord* Values);
  void AddShortArray(TStream* Stream, bool& ErrorFlag, Word Tag, const std::vector<Word>& Values);

 private:
  // Aligns the stream to an even position and returns it as an offset.
  static DWord AlignedOffset(TStream* Stream, bool& ErrorFlag);

  std::vector<TZVTIFFDirEntry> FEntries;
};

// A header given by the caller instead of the stream's: byte-order mark ("II" as 0x4949) and the
// first directory's offset in the file's byte order.
struct TTIFFHeaderRecord {
  Word ByteOrder = 0x4949;
  DWord FirstOffset = 0;
};

// What the header at the stream position holds, read in place (the stream stands behind it).
struct TTIFFHeaderInfo {
  bool IntelByteOrder = true;
  bool IsBigTIFF = false;
  // "II" or "MM" and every byte of the header there, a BigTIFF one saying 8 and 0: a header,
  // whether or not its first offset points within the stream.
  bool Whole = false;
  Word Version = 0;
  Int64 FirstOffset = 0;
  // Why it is not a header pointing to a directory within the stream; empty when it is.
  std::string Problem;
};
TTIFFHeaderInfo InspectTIFFHeader(TStream* Stream);

// Reads the header at the stream position (or takes Header). True for "II" or "MM", a first
// offset above 0 (unless Header is given) and inside the stream; a BigTIFF header must say 8 and 0.
bool ReadTIFFHeader(TStream* Stream, const TTIFFHeaderRecord* Header, bool& IntelByteOrder, bool& IsBigTIFF,
                    Integer& ValueFieldSize, Int64& FirstOffset);
