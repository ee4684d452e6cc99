// Editing the pages and tags of a whole TIFF (or HD Photo) file in memory, and copying an image's
// descriptive and EXIF tags into a TIFF written by another encoder.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "SysTypes.h"

class TStream;
class TIOParams;
struct TZVMovableNote;

// One directory entry: tag, field type and count in host order; the value field as the file's
// four bytes. Data above 4 bytes, sub-directories and the data of offsets entries live in blocks
// of the handler (see Block and DataBlocks).
struct TZVTIFFEntry {
  Word Tag = 0;
  Word Type = 0;
  DWord Count = 0;
  Byte Value[4] = {};
  // The block of out-of-line data or of the sub-directory; -1 when none.
  Integer Block = -1;
  // For strip, tile and JPEG-interchange offsets: one block of designated bytes per value. For
  // SubIFDs (tag 330): one directory block per value, the first of its chain.
  std::vector<Integer> DataBlocks;
  // JPEG interchange data (tag 513) of an old-style JPEG page that held strip offsets as well:
  // the page is written with a strip offset to the data's scan in their place. A directory that
  // held none (a thumbnail's) is written with none.
  bool ScanStrip = false;
};

using TZVTIFFEntries = std::vector<TZVTIFFEntry>;

// A data block: bytes, or (for a sub-directory) a list of entries.
struct TZVTIFFBlock {
  std::vector<Byte> Data;
  std::unique_ptr<TZVTIFFEntries> Entries;
  // Where the bytes stood in the structure they were loaded from (-1: made here). A maker note
  // counts its offsets from that structure, so writing it elsewhere shifts them.
  Int64 LoadedAt = -1;
  // A directory of a SubIFD chain: the block of the next directory in the chain, or -1.
  Integer Next = -1;
  // A maker note that reads as a directory: its bytes with what its offsets designate beyond
  // them, which move with it.
  std::shared_ptr<const TZVMovableNote> Note;
};

class TZVTIFFHandler {
 public:
  TZVTIFFHandler() = default;
  // Raise EZVException for a damaged structure (data or strips past the end of the file).
  static std::unique_ptr<TZVTIFFHandler> CreateFromFile(const std::string& FileName);
  static std::unique_ptr<TZVTIFFHandler> CreateFromStream(TStream* Stream);
  TZVTIFFHandler(const TZVTIFFHandler&) = delete;
  TZVTIFFHandler& operator=(const TZVTIFFHandler&) = delete;

  bool Motorola = false;
  Word Version = 42;

  // False when the file does not exist.
  bool LoadFromFile(const std::string& FileName);
  // The structure at stream position 0 (every offset is a stream position); the stream is left
  // unchanged apart from its position. A stream that is no TIFF loads no pages.
  void LoadFromStream(TStream* Stream);
  void Clear();

  Integer PageCount() const { return Integer(FPages.size()); }
  TZVTIFFEntries& Page(Integer Index) { return *FPages[size_t(Index)]; }
  void DeletePage(Integer Index);
  void DeleteTag(Integer PageIndex, Integer EntryIndex);
  // Entry index of the tag on the page, or -1 (also for a page that does not exist).
  Integer FindTag(Integer PageIndex, Word Tag) const;
  static Integer FindTagInList(const TZVTIFFEntries& Entries, Word Tag);
  // Value K of the tag as an integer; 0 when absent.
  Integer GetTagValue(const TZVTIFFEntries& Entries, Word Tag, Integer K) const;
  Integer GetValue(const TZVTIFFEntries& Entries, Integer EntryIndex, Integer K) const;
  // Address of value K (in the file's byte order); null past the entry's data.
  const Byte* GetValuePtr(const TZVTIFFEntry& Entry, Integer K) const;
  // The entries of a sub-directory entry, or null.
  TZVTIFFEntries* SubDirectory(const TZVTIFFEntry& Entry) const;
  // Replaces the tag by one value of the type (1-6, 8-13); raises EZVException for other types.
  void SetTagValue(TZVTIFFEntries& Entries, Word Tag, double Value, Integer Type,
                   const AnsiString& Text = AnsiString());
  // Copies one entry with its data from Source; nothing when a page or the entry does not exist
  // or the byte orders differ.
  void CopyTag(Integer SourcePage, Integer EntryIndex, Integer DestPage, const TZVTIFFHandler& Source);
  void SortPage(Integer PageIndex);

  // A page index inside the list writes that page alone, any other every page. Every offset a
  // page holds moves with what it points to: strips, tiles, out-of-line data, the EXIF, GPS and
  // interoperability directories, the SubIFD chains (tag 330) with their own data, and a maker
  // note (tag 37500) with what its offsets designate wherever it lay, nested directories too.
  void WriteToFile(const std::string& FileName, Integer PageIndex);
  void WriteToStream(TStream* Stream, Integer PageIndex);

 private:
  std::vector<std::unique_ptr<TZVTIFFEntries>> FPages;
  std::vector<std::unique_ptr<TZVTIFFBlock>> FBlocks;
  UInt64 FLoaded = 0;
  AnsiString FMake;  // of the directory last read that named one: tells a maker note's layout

  Word HostWord(const Byte* P) const;
  DWord HostLong(const Byte* P) const;
  void PutLong(Byte* P, DWord V) const;
  void PutWord(Byte* P, Word V) const;
  bool IsOffsetsTag(Word Tag) const;
  Word CountsTagOf(Word Tag) const;
  Integer AddBlock(std::unique_ptr<TZVTIFFBlock> Block);
  void FreeBlock(Integer Index);
  bool IsSubIFDsEntry(const TZVTIFFEntry& Entry) const;
  TZVTIFFBlock* DirectoryBlock(Integer Index) const;
  void FreeDirectoryChain(Integer Index);
  Integer ReadDirectoryChain(TStream* Stream, Int64 StreamSize, Int64 At, Integer Depth);
  Integer CopyDirectoryChain(Integer Index, const TZVTIFFHandler& Source, Integer Depth);
  DWord WriteDirectoryChain(TStream* Stream, Integer Index, bool& Err);
  void DeleteEntry(TZVTIFFEntries& Entries, Integer Index, bool WithData);
  void ReadDirectory(TStream* Stream, Int64 StreamSize, TZVTIFFEntries& Entries, Integer Depth);
  TZVTIFFEntry CopyEntry(const TZVTIFFEntry& Entry, const TZVTIFFHandler& Source, Integer Depth);
  Int64 WritePage(TStream* Stream, TZVTIFFEntries& Entries, Int64& NextField);
};

// Copies 23 descriptive tags and the EXIF and GPS directories of Params into page PageIndex of
// the TIFF read from InputStream (or the file InputFileName when it is null) and writes the
// result to OutputStream (or the file OutputFileName when it is null). When the output is the
// input stream it is overwritten from the position the TIFF started at and cut where the new
// structure ends. The maker note moves with its offsets shifted, or is left out when it cannot
// be walked. False, with nothing written, when the input has no such page or its byte order
// is not the EXIF block's (little-endian); handler errors raise.
bool InjectTIFFTags(TStream* InputStream, TStream* OutputStream, const std::string& InputFileName,
                    TIOParams* Params, Integer PageIndex, const std::string& OutputFileName);
