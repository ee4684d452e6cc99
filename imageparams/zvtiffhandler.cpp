/*
 * Loads a TIFF structure into editable pages of entries and writes it back with each offset
 * recomputed for the new layout. Entries refer by index to blocks in the shared FBlocks, which
 * hold raw bytes or nested directories; a freed block leaves an empty slot, so other indexes stay
 * valid. LoadFromStream follows the page chain, and ReadDirectory turns offsets into owned blocks,
 * recursing into sub-directories. Edits replace or copy entries together with their blocks.
 * WritePage then places data behind each directory table and fills in the entries. Bytes stay in
 * the file's byte order throughout, so Motorola must be set before values are read or stored.
 */
#include "zvtiffhandler.h"
#include <algorithm>
#include <cstring>
#include <set>
#include "Classes.h"
#include "SysUtils.h"
#include "hyzvdefs.h"
#include "zvbinary.h"
#include "zvexif.h"
#include "zvmakernote.h"
#include "zvstreamhelpers.h"
#include "zvtexthelpers.h"

namespace {

constexpr Word kTiffHandlerExifTag = 34665;
constexpr Word kTiffHandlerGpsTag = 34853;
constexpr Word kTiffHandlerInteropTag = 40965;
constexpr Word kTiffHandlerMakerNoteTag = 37500;
constexpr Word kTiffHandlerSubIFDsTag = 330;
// Sub-directories nest only a few levels in real files; deeper means a loop.
constexpr Integer kTiffHandlerMaxDepth = 8;

bool IsTiffHandlerSubDirTag(Word Tag) {
  // SubIFDs is left out on purpose: these tags hold one directory in Entry.Block, while SubIFDs
  // keeps a list of chains in DataBlocks.
  return Tag == kTiffHandlerExifTag || Tag == kTiffHandlerGpsTag || Tag == kTiffHandlerInteropTag;
}

[[noreturn]] void RaiseDamagedTiff(const char* What) {
  throw EZVException(std::string("Damaged TIFF file: ") + What);
}

// Reads Count bytes at Offset into Data; raises when they do not lie inside the stream.
// Budget counts the bytes loaded so far, and a little for each block: strips that overlap over
// and over (or are empty) would otherwise ask for far more memory than the file holds.
void ReadTiffHandlerRange(TStream* Stream, Int64 StreamSize, UInt64 Offset, UInt64 Count, std::vector<Byte>& Data,
                          const char* What, UInt64& Budget) {
  // Comparing Count with the room left, instead of adding it to Offset, avoids a sum that could
  // wrap around in 64 bits.
  if (Offset > UInt64(StreamSize) || Count > UInt64(StreamSize) - Offset) RaiseDamagedTiff(What);
  Budget += Count + 16;
  // The limit is four times the stream plus 1 MiB. For a 1000-byte stream that is 4000 + 1048576 =
  // 1052576, so even empty blocks, at 16 each, run out after about 65000.
  if (Budget > 4 * UInt64(StreamSize) + (UInt64(1) << 20)) RaiseDamagedTiff("its data blocks overlap too often");
  Data.resize(size_t(Count));
  if (Count) ReadStreamAt(Stream, Int64(Offset), Data.data(), Int64(Count), "a TIFF data block");
}

// The next-directory offset of the directory at At; 0 when the field lies past the end.
Int64 NextDirectoryOffset(TStream* Stream, Int64 StreamSize, Int64 At, bool Motorola) {
  Byte cnt[2];
  ReadStreamAt(Stream, At, cnt, 2, "a TIFF directory's entry count");
  // The field follows a 2-byte count and 12 bytes for each entry: a directory at 8 with 3 entries
  // has it at 8 + 2 + 36 = 46.
  const Int64 nextField = At + 2 + 12 * Int64(ZVLoad16(cnt, Motorola));
  // A directory cut off right after its table still counts as readable; it just ends the chain.
  if (nextField + 4 > StreamSize) return 0;
  Byte next[4] = {};
  ReadStreamAt(Stream, nextField, next, 4, "a TIFF directory's next offset");
  return ZVLoad32(next, Motorola);
}

}  // namespace

// The result of LoadFromFile is not passed on, so a file that does not exist gives a handler
// without pages, not a null pointer.
std::unique_ptr<TZVTIFFHandler> TZVTIFFHandler::CreateFromFile(const std::string& FileName) {
  auto h = std::make_unique<TZVTIFFHandler>();
  h->LoadFromFile(FileName);
  return h;
}

std::unique_ptr<TZVTIFFHandler> TZVTIFFHandler::CreateFromStream(TStream* Stream) {
  auto h = std::make_unique<TZVTIFFHandler>();
  h->LoadFromStream(Stream);
  return h;
}

Word TZVTIFFHandler::HostWord(const Byte* P) const { return ZVLoad16(P, Motorola); }

DWord TZVTIFFHandler::HostLong(const Byte* P) const { return ZVLoad32(P, Motorola); }

void TZVTIFFHandler::PutWord(Byte* P, Word V) const { ZVStore16(P, V, Motorola); }

void TZVTIFFHandler::PutLong(Byte* P, DWord V) const { ZVStore32(P, V, Motorola); }

bool TZVTIFFHandler::IsOffsetsTag(Word Tag) const { return CountsTagOf(Tag) != 0; }

// Pairs a tag holding data offsets with the tag holding the matching byte lengths; 0 means the tag
// is not an offsets tag. The last two pairs count only when the header's version word is 444, so
// Version must be set before any directory is read.
Word TZVTIFFHandler::CountsTagOf(Word Tag) const {
  switch (Tag) {
    case 273: return 279;
    case 324: return 325;
    case 513: return 514;
    case 48320: return Version == 444 ? 48321 : 0;
    case 48322: return Version == 444 ? 48323 : 0;
    default: return 0;
  }
}

// Takes ownership and returns the index that entries store. Growing the list moves only the owning
// pointers, so a TZVTIFFBlock pointer taken earlier still holds.
Integer TZVTIFFHandler::AddBlock(std::unique_ptr<TZVTIFFBlock> Block) {
  FBlocks.push_back(std::move(Block));
  return Integer(FBlocks.size() - 1);
}

void TZVTIFFHandler::FreeBlock(Integer Index) {
  // Only the slot is emptied. Erasing it would shift the indexes stored in other entries. An index
  // of -1, meaning no block, is ignored.
  if (Index >= 0 && size_t(Index) < FBlocks.size()) FBlocks[size_t(Index)].reset();
}

// SubIFDs point at whole directories (reduced-resolution images, a DNG's raw data), each the start
// of a chain: they are read, kept and written as directories, never as numbers. (A SubIFDs tag
// set by a caller as a number stays one.)
bool TZVTIFFHandler::IsSubIFDsEntry(const TZVTIFFEntry& Entry) const {
  // The DataBlocks test separates a SubIFDs entry whose directories were loaded from one that is
  // still plain numbers.
  return Entry.Tag == kTiffHandlerSubIFDsTag && (Entry.Type == 4 || Entry.Type == 13) && !Entry.DataBlocks.empty();
}

TZVTIFFBlock* TZVTIFFHandler::DirectoryBlock(Integer Index) const {
  // Null for a bad index, a freed slot or a block of plain bytes, which is also how the loops over
  // a chain find their end at Next.
  if (Index < 0 || size_t(Index) >= FBlocks.size() || !FBlocks[size_t(Index)]) return nullptr;
  TZVTIFFBlock* b = FBlocks[size_t(Index)].get();
  return b->Entries ? b : nullptr;
}

// Frees what the entries own before the block that holds them, and reads Next before the block
// goes, since the link is lost with it.
void TZVTIFFHandler::FreeDirectoryChain(Integer Index) {
  while (TZVTIFFBlock* b = DirectoryBlock(Index)) {
    for (Integer i = Integer(b->Entries->size()) - 1; i >= 0; --i) DeleteEntry(*b->Entries, i, true);
    const Integer next = b->Next;
    FreeBlock(Index);
    Index = next;
  }
}

// Reads the directory at At and the directories chained after it; returns the first one's block.
Integer TZVTIFFHandler::ReadDirectoryChain(TStream* Stream, Int64 StreamSize, Int64 At, Integer Depth) {
  if (Depth >= kTiffHandlerMaxDepth) RaiseDamagedTiff("sub-directories nest too deep");
  // Only the first offset is an error when it lies outside the stream; a later one in the chain
  // simply ends the loop below.
  if (At <= 0 || At >= StreamSize) RaiseDamagedTiff("a SubIFD lies outside the file");
  Integer first = -1, last = -1;
  // A chain that loops back ends at the repeat, as the page chain does.
  std::set<Int64> seen;
  while (At > 0 && At < StreamSize && seen.insert(At).second) {
    auto block = std::make_unique<TZVTIFFBlock>();
    block->Entries = std::make_unique<TZVTIFFEntries>();
    // ReadDirectory takes its start from the stream position, and its reads leave the stream
    // elsewhere, so the position is set before each call.
    Stream->SetPosition(At);
    ReadDirectory(Stream, StreamSize, *block->Entries, Depth + 1);
    const Integer index = AddBlock(std::move(block));
    if (last >= 0) FBlocks[size_t(last)]->Next = index;
    else first = index;
    last = index;
    At = NextDirectoryOffset(Stream, StreamSize, At, Motorola);
  }
  return first;
}

// Rebuilds the chain in this handler's own blocks and returns the index of its first directory, or
// -1 when Index names none. Source may be this handler: adding blocks does not move the
// directories being walked.
Integer TZVTIFFHandler::CopyDirectoryChain(Integer Index, const TZVTIFFHandler& Source, Integer Depth) {
  if (Depth >= kTiffHandlerMaxDepth) RaiseDamagedTiff("sub-directories nest too deep");
  Integer first = -1, last = -1;
  for (const TZVTIFFBlock* src = Source.DirectoryBlock(Index); src; src = Source.DirectoryBlock(src->Next)) {
    auto block = std::make_unique<TZVTIFFBlock>();
    block->Entries = std::make_unique<TZVTIFFEntries>();
    for (const TZVTIFFEntry& e : *src->Entries) block->Entries->push_back(CopyEntry(e, Source, Depth + 1));
    const Integer index = AddBlock(std::move(block));
    if (last >= 0) FBlocks[size_t(last)]->Next = index;
    else first = index;
    last = index;
  }
  return first;
}

TZVTIFFEntries* TZVTIFFHandler::SubDirectory(const TZVTIFFEntry& Entry) const {
  // A block index alone is not enough: the tag must be one of the single-directory tags, and the
  // block must hold entries, not bytes.
  if (!IsTiffHandlerSubDirTag(Entry.Tag) || Entry.Block < 0 || size_t(Entry.Block) >= FBlocks.size()) return nullptr;
  const auto& b = FBlocks[size_t(Entry.Block)];
  return b ? b->Entries.get() : nullptr;
}

// False means only that the file does not exist. True says it was opened and read without an
// exception, even if its header was not recognised and no page was loaded.
bool TZVTIFFHandler::LoadFromFile(const std::string& FileName) {
  if (!FileExistsAnsi(FileName)) return false;
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f);
  return true;
}

void TZVTIFFHandler::Clear() {
  while (!FPages.empty()) DeletePage(Integer(FPages.size()) - 1);
  // Dropping the emptied slots restarts the indexes at 0, which is possible only once no page
  // entry refers to a block any more.
  FBlocks.clear();
}

void TZVTIFFHandler::DeletePage(Integer Index) {
  if (Index < 0 || Index >= PageCount()) return;
  TZVTIFFEntries& e = *FPages[size_t(Index)];
  // Going from the last entry to the first keeps the remaining indexes valid while DeleteEntry
  // erases from the same list.
  for (Integer i = Integer(e.size()) - 1; i >= 0; --i) DeleteEntry(e, i, true);
  FPages.erase(FPages.begin() + Index);
}

void TZVTIFFHandler::DeleteTag(Integer PageIndex, Integer EntryIndex) {
  if (PageIndex < 0 || PageIndex >= PageCount()) return;
  TZVTIFFEntries& e = Page(PageIndex);
  if (EntryIndex < 0 || size_t(EntryIndex) >= e.size()) return;
  DeleteEntry(e, EntryIndex, true);
}

// Removes one entry and, with WithData, everything it owns: data blocks or directory chains, a
// sub-directory's entries, and its own block. An index of -1 does nothing, so callers can pass the
// result of FindTagInList unchecked.
void TZVTIFFHandler::DeleteEntry(TZVTIFFEntries& Entries, Integer Index, bool WithData) {
  if (Index < 0 || size_t(Index) >= Entries.size()) return;
  TZVTIFFEntry& en = Entries[size_t(Index)];
  if (WithData) {
    // Must be decided while DataBlocks is intact: chain members need their entries released one by
    // one, where plain blocks are simply freed.
    const bool chains = IsSubIFDsEntry(en);
    for (Integer b : en.DataBlocks) chains ? FreeDirectoryChain(b) : FreeBlock(b);
    if (TZVTIFFEntries* sub = SubDirectory(en))
      for (Integer i = Integer(sub->size()) - 1; i >= 0; --i) DeleteEntry(*sub, i, true);
    FreeBlock(en.Block);
  }
  Entries.erase(Entries.begin() + Index);
}

// Replaces the current content. A stream shorter than 8 bytes or without the II or MM mark leaves
// the handler without pages and raises nothing, while a damaged directory raises. The version word
// is stored but not checked.
void TZVTIFFHandler::LoadFromStream(TStream* Stream) {
  Clear();
  FLoaded = 0;
  FMake.clear();
  const Int64 size = Stream->Size();
  Stream->SetPosition(0);
  Byte header[8] = {};
  if (!TZVBinaryReader::InPlace(Stream, false).Take(header, 8)) return;
  const bool ii = header[0] == 'I' && header[1] == 'I';
  const bool mm = header[0] == 'M' && header[1] == 'M';
  if (!ii && !mm) return;
  // Set before HostWord and HostLong are used below, as both decode by this flag.
  Motorola = mm;
  Version = HostWord(header + 2);
  Int64 at = HostLong(header + 4);
  // Each directory is read once: a chain that loops back ends at the repeat.
  std::set<Int64> seen;
  while (at > 0 && at < size && seen.insert(at).second) {
    Stream->SetPosition(at);
    auto page = std::make_unique<TZVTIFFEntries>();
    ReadDirectory(Stream, size, *page, 0);
    FPages.push_back(std::move(page));
    at = NextDirectoryOffset(Stream, size, at, Motorola);
  }
}

// Reads the table at the stream position in several passes: raw entries with their out-of-line
// data, then image data, SubIFDs and JPEG tables, and last a sort by tag. The later passes need
// the full table, because an entry can depend on one that comes after it, such as offsets on their
// byte counts.
void TZVTIFFHandler::ReadDirectory(TStream* Stream, Int64 StreamSize, TZVTIFFEntries& Entries, Integer Depth) {
  const Int64 dirPos = Stream->Position();
  if (dirPos + 2 > StreamSize) RaiseDamagedTiff("a directory lies past the end of the file");
  Byte cnt[2];
  ReadStreamAt(Stream, dirPos, cnt, 2, "a TIFF directory's entry count");
  const Integer n = HostWord(cnt);
  if (dirPos + 2 + 12 * Int64(n) > StreamSize) RaiseDamagedTiff("a directory lies past the end of the file");
  // Directories count against the same budget as the data: sub-directory pointers that all name
  // one directory would otherwise multiply the reads at every level.
  FLoaded += UInt64(16 + 12 * n);  // a directory costs a block even when it is empty
  if (FLoaded > 4 * UInt64(StreamSize) + (UInt64(1) << 20)) RaiseDamagedTiff("its directories are read over and over");
  for (Integer i = 0; i < n; ++i) {
    // Worked out from dirPos each time, since loading an entry's data or sub-directory moves the
    // stream away from the table.
    const Int64 entryPos = dirPos + 2 + 12 * Int64(i);
    Byte raw[12];
    ReadStreamAt(Stream, entryPos, raw, 12, "a TIFF directory entry");
    TZVTIFFEntry en;
    en.Tag = HostWord(raw);
    en.Type = HostWord(raw + 2);
    en.Count = HostLong(raw + 4);
    std::memcpy(en.Value, raw + 8, 4);
    // Multiplied in 64 bits so a huge Count cannot wrap. Up to 4 bytes sit in the value field
    // itself: two 16-bit values fit, three take 6 bytes and are stored elsewhere.
    const UInt64 dataSize = UInt64(en.Count) * GetTIFFTypeSize(en.Type);
    if (dataSize > 4) {
      // Data as large as the file cannot be real: the rest of the table is not trusted.
      if (dataSize >= UInt64(StreamSize)) break;
      auto block = std::make_unique<TZVTIFFBlock>();
      block->LoadedAt = HostLong(en.Value);
      ReadTiffHandlerRange(Stream, StreamSize, HostLong(en.Value), dataSize, block->Data,
                           "tag data lies past the end of the file", FLoaded);
      // The text up to its first zero is kept in a member, so it is still known when a maker note
      // turns up in a nested directory read later.
      if (en.Tag == 271 && en.Type == 2)
        FMake = AnsiString(block->Data.begin(), std::find(block->Data.begin(), block->Data.end(), Byte(0)));
      if (en.Tag == kTiffHandlerMakerNoteTag) {
        // A camera's note points at values (and directories) after its own bytes as often as
        // inside them: what it designates is kept to move with it.
        std::vector<TZVNoteOffset> offsets;
        if (MapMakerNote(Stream, 0, block->LoadedAt, Int64(dataSize), !Motorola, FMake, offsets))
          block->Note = std::make_shared<TZVMovableNote>(CarryNoteData(
              Stream, block->LoadedAt, Int64(dataSize), std::move(offsets), FLoaded, 4 * UInt64(StreamSize) + (UInt64(1) << 20)));
      }
      en.Block = AddBlock(std::move(block));
    }
    // Block is still -1 when the value fitted in the entry, so Value is then the position of the
    // sub-directory.
    if (IsTiffHandlerSubDirTag(en.Tag) && en.Block < 0) {
      if (Depth >= kTiffHandlerMaxDepth) RaiseDamagedTiff("sub-directories nest too deep");
      auto block = std::make_unique<TZVTIFFBlock>();
      block->Entries = std::make_unique<TZVTIFFEntries>();
      const Int64 subAt = HostLong(en.Value);
      if (subAt >= StreamSize) RaiseDamagedTiff("a sub-directory lies past the end of the file");
      Stream->SetPosition(subAt);
      ReadDirectory(Stream, StreamSize, *block->Entries, Depth + 1);
      en.Block = AddBlock(std::move(block));
    }
    Entries.push_back(std::move(en));
  }
  // Offsets entries: the bytes each value designates become blocks of their own.
  for (TZVTIFFEntry& en : Entries) {
    // Entries must not grow or shrink in this pass: en and self point into it. AddBlock extends
    // only FBlocks.
    if (!IsOffsetsTag(en.Tag)) continue;
    const Word countsTag = CountsTagOf(en.Tag);
    const Integer ci = FindTagInList(Entries, countsTag);
    const Integer self = Integer(&en - Entries.data());
    for (DWord k = 0; k < en.Count; ++k) {
      // GetValue returns a signed number; the cast to DWord restores offsets of 2 GiB and more.
      const UInt64 off = DWord(GetValue(Entries, self, Integer(k)));
      // A missing length counts as 0 and still yields an empty block, so DataBlocks keeps one item
      // for each of the Count values.
      const UInt64 len = ci >= 0 && k < Entries[size_t(ci)].Count ? DWord(GetValue(Entries, ci, Integer(k))) : 0;
      auto block = std::make_unique<TZVTIFFBlock>();
      ReadTiffHandlerRange(Stream, StreamSize, off, len, block->Data, "image data lies past the end of the file", FLoaded);
      en.DataBlocks.push_back(AddBlock(std::move(block)));
    }
    // The old positions are useless once the data is held in blocks. The type becomes 4 because
    // WritePage stores new positions as 32-bit numbers, even where the file had 16-bit ones.
    FreeBlock(en.Block);
    en.Block = -1;
    en.Type = 4;
    std::memset(en.Value, 0, 4);
  }
  // SubIFDs: each value starts a chain of directories with their own data. Values that name no
  // readable directory leave the entry as the numbers it held (as it was always kept).
  for (TZVTIFFEntry& en : Entries) {
    if (en.Tag != kTiffHandlerSubIFDsTag || (en.Type != 4 && en.Type != 13)) continue;
    // Collected apart from the entry, so that a failure on a later value leaves the entry's
    // numbers untouched.
    std::vector<Integer> chains;
    try {
      for (DWord k = 0; k < en.Count; ++k) {
        const Byte* p = GetValuePtr(en, Integer(k));
        if (!p) RaiseDamagedTiff("a SubIFD offset lies past the end of the file");
        chains.push_back(ReadDirectoryChain(Stream, StreamSize, HostLong(p), Depth));
      }
    } catch (const EZVException&) {
      // A structure that asks for more reading than the file can hold stays an error.
      if (FLoaded > 4 * UInt64(StreamSize) + (UInt64(1) << 20)) throw;
      // Releases the chains already read for this entry, which would otherwise stay in FBlocks
      // with no entry naming them.
      for (Integer c : chains) FreeDirectoryChain(c);
      continue;
    }
    FreeBlock(en.Block);
    en.Block = -1;
    en.DataBlocks = std::move(chains);
    std::memset(en.Value, 0, 4);
  }
  // Old-style JPEG: the interchange data carries the image; the strips and tables go. Without it
  // the tables (quantisation 519, DC 520 and AC 521 Huffman) are data of a known length each value
  // points at, kept as blocks to move with it; values that point past the end stay numbers.
  const bool interchange =
      GetTagValue(Entries, 259, 0) == 6 && FindTagInList(Entries, 273) >= 0 && FindTagInList(Entries, 513) >= 0;
  // Gathers and checks all ranges before making a block, so an entry is converted completely or
  // not at all.
  for (TZVTIFFEntry& en : Entries) {
    if (interchange || en.Tag < 519 || en.Tag > 521 || en.Type != 4) continue;
    std::vector<std::pair<UInt64, UInt64>> ranges;
    for (DWord k = 0; k < en.Count; ++k) {
      const Byte* p = GetValuePtr(en, Integer(k));
      // A missing value is given the stream's end as its offset, which makes the range check below
      // fail.
      const UInt64 off = p ? HostLong(p) : UInt64(StreamSize);
      UInt64 len = 64;
      if (en.Tag != 519 && off + 16 <= UInt64(StreamSize)) {
        Byte counts[16];
        ReadStreamAt(Stream, Int64(off), counts, 16, "a JPEG table");
        Integer symbols = 0;
        for (Byte c : counts) symbols += c;
        // A Huffman table is 16 code-length counts followed by that many symbols: counts that add
        // up to 12 give 16 + 12 = 28 bytes. The cap of 256 bounds the length when the counts are
        // nonsense.
        len = 16 + UInt64(std::min(symbols, 256));
      }
      if (off > UInt64(StreamSize) || len > UInt64(StreamSize) - off) break;
      ranges.emplace_back(off, len);
    }
    if (ranges.size() != en.Count) continue;
    for (auto [off, len] : ranges) {
      auto block = std::make_unique<TZVTIFFBlock>();
      ReadTiffHandlerRange(Stream, StreamSize, off, len, block->Data, "a JPEG table lies past the end of the file", FLoaded);
      en.DataBlocks.push_back(AddBlock(std::move(block)));
    }
    FreeBlock(en.Block);
    en.Block = -1;
    std::memset(en.Value, 0, 4);
  }
  if (interchange) {
    for (Word t : {Word(273), Word(519), Word(520), Word(521)}) DeleteEntry(Entries, FindTagInList(Entries, t), true);
    // Looked up again because the deletions above shift positions. ScanStrip tells WritePage to
    // produce a fresh strip entry in place of the deleted one.
    Entries[size_t(FindTagInList(Entries, 513))].ScanStrip = true;
  }
  std::stable_sort(Entries.begin(), Entries.end(),
                   [](const TZVTIFFEntry& a, const TZVTIFFEntry& b) { return a.Tag < b.Tag; });
}

Integer TZVTIFFHandler::FindTag(Integer PageIndex, Word Tag) const {
  if (PageIndex < 0 || PageIndex >= PageCount()) return -1;
  return FindTagInList(*FPages[size_t(PageIndex)], Tag);
}

// Returns the first match when a tag occurs more than once, and -1 when it is absent.
Integer TZVTIFFHandler::FindTagInList(const TZVTIFFEntries& Entries, Word Tag) {
  for (size_t i = 0; i < Entries.size(); ++i)
    if (Entries[i].Tag == Tag) return Integer(i);
  return -1;
}

Integer TZVTIFFHandler::GetTagValue(const TZVTIFFEntries& Entries, Word Tag, Integer K) const {
  const Integer i = FindTagInList(Entries, Tag);
  // An absent tag gives 0, the same as a stored 0; callers that must tell them apart use
  // FindTagInList.
  return i < 0 ? 0 : GetValue(Entries, i, K);
}

// Points at value K, still in file byte order, inside the entry or its block. The pointer holds
// only as long as that entry or block does. With 2-byte values and a Count of 2, K = 1 gives Value
// + 2.
const Byte* TZVTIFFHandler::GetValuePtr(const TZVTIFFEntry& Entry, Integer K) const {
  const UInt64 ts = GetTIFFTypeSize(Entry.Type);
  if (K < 0 || UInt64(K) >= Entry.Count || ts == 0) return nullptr;
  if (ts * Entry.Count < 5) return Entry.Value + ts * UInt64(K);
  if (Entry.Block < 0 || size_t(Entry.Block) >= FBlocks.size() || !FBlocks[size_t(Entry.Block)]) return nullptr;
  const std::vector<Byte>& d = FBlocks[size_t(Entry.Block)]->Data;
  // Checked against the bytes really held, not Count alone, because the block may be shorter than
  // the entry claims.
  return ts * (UInt64(K) + 1) <= d.size() ? d.data() + ts * UInt64(K) : nullptr;
}

// Covers integer types only; fractions, floating-point types and type 13 give 0, as does a missing
// value. Unsigned 32-bit values above 2147483647 come back negative, so offsets and lengths need a
// cast to DWord.
Integer TZVTIFFHandler::GetValue(const TZVTIFFEntries& Entries, Integer EntryIndex, Integer K) const {
  if (EntryIndex < 0 || size_t(EntryIndex) >= Entries.size()) return 0;
  const TZVTIFFEntry& en = Entries[size_t(EntryIndex)];
  const Byte* p = GetValuePtr(en, K);
  if (!p) return 0;
  switch (en.Type) {
    case 1: case 2: case 7: return *p;
    case 6: return Integer(static_cast<int8_t>(*p));
    case 3: case 8: return HostWord(p);
    case 4: case 9: return Integer(HostLong(p));
    default: return 0;
  }
}

// Replaces the tag with a single value, or with Text for type 2. The bytes are built first, so an
// unsupported type raises before the old entry is deleted. The new entry goes at the end; SortPage
// puts a page back in tag order before writing.
void TZVTIFFHandler::SetTagValue(TZVTIFFEntries& Entries, Word Tag, double Value, Integer Type,
                                 const AnsiString& Text) {
  std::vector<Byte> data;
  switch (Type) {
    case 1: case 6: data.push_back(Byte(static_cast<Integer>(Value))); break;
    // The closing zero is part of Count: "AB" is stored as 3 bytes and so still fits in the value
    // field.
    case 2: data.assign(Text.begin(), Text.end()); data.push_back(0); break;
    case 3: case 8: data.resize(2); PutWord(data.data(), Word(static_cast<Integer>(Value))); break;
    case 4: case 9: case 13: data.resize(4); PutLong(data.data(), DWord(static_cast<Int64>(Value))); break;
    case 5: case 10:
      data.resize(8);
      // A fraction is stored over a fixed 10000, so 1.5 becomes 15000/10000 and digits past the
      // fourth decimal are cut off.
      PutLong(data.data(), DWord(static_cast<Int64>(Value * 10000)));
      PutLong(data.data() + 4, 10000);
      break;
    case 11: {
      const float f = float(Value);
      DWord v;
      std::memcpy(&v, &f, 4);
      data.resize(4);
      PutLong(data.data(), v);
      break;
    }
    case 12: {
      UInt64 v;
      std::memcpy(&v, &Value, 8);
      // The bits are copied in host order and swapped only for Motorola files, which relies on a
      // little-endian host.
      if (Motorola) v = ZVByteSwap64(v);
      data.resize(8);
      std::memcpy(data.data(), &v, 8);
      break;
    }
    default: throw EZVException("Unsupported TIFF field type for a tag value: " + std::to_string(Type));
  }
  DeleteEntry(Entries, FindTagInList(Entries, Tag), true);
  TZVTIFFEntry en;
  en.Tag = Tag;
  en.Type = Word(Type);
  en.Count = Type == 2 ? DWord(data.size()) : 1;
  if (data.size() <= 4) {
    std::memcpy(en.Value, data.data(), data.size());
  } else {
    auto block = std::make_unique<TZVTIFFBlock>();
    block->Data = std::move(data);
    en.Block = AddBlock(std::move(block));
  }
  Entries.push_back(std::move(en));
}

// Builds an entry whose blocks all belong to this handler, so either side can be deleted alone;
// only a maker note's Note object is shared. A freed source block is copied as an empty one, which
// keeps the number of data blocks.
TZVTIFFEntry TZVTIFFHandler::CopyEntry(const TZVTIFFEntry& Entry, const TZVTIFFHandler& Source, Integer Depth) {
  TZVTIFFEntry en;
  en.Tag = Entry.Tag;
  en.Type = Entry.Type;
  en.Count = Entry.Count;
  std::memcpy(en.Value, Entry.Value, 4);
  en.ScanStrip = Entry.ScanStrip;
  auto copyBytes = [&](Integer b) {
    auto block = std::make_unique<TZVTIFFBlock>();
    if (b >= 0 && size_t(b) < Source.FBlocks.size() && Source.FBlocks[size_t(b)]) {
      block->Data = Source.FBlocks[size_t(b)]->Data;
      block->LoadedAt = Source.FBlocks[size_t(b)]->LoadedAt;
      block->Note = Source.FBlocks[size_t(b)]->Note;
    }
    return AddBlock(std::move(block));
  };
  for (Integer b : Entry.DataBlocks)
    en.DataBlocks.push_back(Source.IsSubIFDsEntry(Entry) ? CopyDirectoryChain(b, Source, Depth) : copyBytes(b));
  // Directories are copied entry by entry, since their entries hold indexes into Source's block
  // list that mean nothing in this one.
  if (const TZVTIFFEntries* sub = Source.SubDirectory(Entry)) {
    if (Depth >= kTiffHandlerMaxDepth) RaiseDamagedTiff("sub-directories nest too deep");
    auto block = std::make_unique<TZVTIFFBlock>();
    block->Entries = std::make_unique<TZVTIFFEntries>();
    for (const TZVTIFFEntry& s : *sub) block->Entries->push_back(CopyEntry(s, Source, Depth + 1));
    en.Block = AddBlock(std::move(block));
  } else if (Entry.Block >= 0) {
    en.Block = copyBytes(Entry.Block);
  }
  return en;
}

void TZVTIFFHandler::CopyTag(Integer SourcePage, Integer EntryIndex, Integer DestPage, const TZVTIFFHandler& Source) {
  if (SourcePage < 0 || SourcePage >= Source.PageCount() || DestPage < 0 || DestPage >= PageCount()) return;
  if (EntryIndex < 0 || size_t(EntryIndex) >= Source.FPages[size_t(SourcePage)]->size()) return;
  // Values are copied as raw bytes in file order, so between handlers of different byte order
  // nothing is copied: the bytes 01 00 are 1 in one and 256 in the other.
  if (Motorola != Source.Motorola) return;
  // Copied first: Source may be this handler.
  TZVTIFFEntry en = CopyEntry((*Source.FPages[size_t(SourcePage)])[size_t(EntryIndex)], Source, 0);
  TZVTIFFEntries& dest = Page(DestPage);
  DeleteEntry(dest, FindTagInList(dest, en.Tag), true);
  dest.push_back(std::move(en));
}

void TZVTIFFHandler::SortPage(Integer PageIndex) {
  if (PageIndex < 0 || PageIndex >= PageCount()) return;
  std::stable_sort(Page(PageIndex).begin(), Page(PageIndex).end(),
                   [](const TZVTIFFEntry& a, const TZVTIFFEntry& b) { return a.Tag < b.Tag; });
}

void TZVTIFFHandler::WriteToFile(const std::string& FileName, Integer PageIndex) {
  TReplacingFileStream f(FileName);
  WriteToStream(&f, PageIndex);
  // Reached only when WriteToStream has returned without an exception.
  f.Commit();
}

// Writes one page, or all pages when PageIndex is out of range, such as -1. Pages are sorted in
// place, so entry indexes taken before the call may no longer fit.
void TZVTIFFHandler::WriteToStream(TStream* Stream, Integer PageIndex) {
  const Int64 p = Stream->Position();
  Byte header[8] = {};
  header[0] = header[1] = Motorola ? 'M' : 'I';
  PutWord(header + 2, Version);
  // Offsets are absolute stream positions, so the first directory is at p + 8 even when writing
  // starts in the middle of a stream.
  PutLong(header + 4, DWord(p + 8));
  Stream->WriteBuffer(header, 8);
  std::vector<Integer> pages;
  if (PageIndex >= 0 && PageIndex < PageCount()) pages.push_back(PageIndex);
  else
    for (Integer i = 0; i < PageCount(); ++i) pages.push_back(i);
  if (pages.empty()) {
    // Stands in for a directory at the announced position: its first two bytes read as an entry
    // count of 0.
    const Byte zero[4] = {};
    Stream->WriteBuffer(zero, 4);
    return;
  }
  bool err = false;
  Int64 prevNextField = -1;
  for (size_t i = 0; i < pages.size(); ++i) {
    SortPage(pages[i]);
    if (prevNextField >= 0) {
      // A directory starts on a word boundary; the previous page's data may end on an odd byte.
      const Int64 at = WordAlignStream(Stream, err);
      Byte next[4];
      PutLong(next, DWord(at));
      // A page's start is known only once the page before it is written with all its data, so the
      // link is filled in afterwards and the stream returned to the new start.
      Stream->SetPosition(prevNextField);
      Stream->WriteBuffer(next, 4);
      Stream->SetPosition(at);
    }
    const Int64 end = WritePage(Stream, Page(pages[i]), prevNextField);
    Stream->SetPosition(end);
  }
  if (err) throw EWriteError("Stream write error");
}

// Writes the directory at the stream position with its data behind the table, and returns the
// position after that data. NextField receives the place of the next-directory offset, written
// here as 0, for the caller to overwrite if another directory follows.
Int64 TZVTIFFHandler::WritePage(TStream* Stream, TZVTIFFEntries& Entries, Int64& NextField) {
  const Integer interchange = FindTagInList(Entries, 513);
  const bool addStrip = interchange >= 0 && Entries[size_t(interchange)].ScanStrip && FindTagInList(Entries, 273) < 0;
  const size_t n = Entries.size() + (addStrip ? 1 : 0);
  const Int64 start = Stream->Position();
  Byte cnt[2];
  PutWord(cnt, Word(n));
  Stream->WriteBuffer(cnt, 2);
  // With start 8 and 2 entries, the table fills 10 to 33, the next offset is at 34 and data begins
  // at 38.
  NextField = start + 2 + 12 * Int64(n);
  Int64 d = NextField + 4;
  bool err = false;
  auto writeOutOfLine = [&](const std::vector<Byte>& data, Byte* valueField) {
    Stream->SetPosition(d);
    // The offset recorded is the aligned one, which may be one past d.
    PutLong(valueField, DWord(WordAlignStream(Stream, err)));
    if (!data.empty()) Stream->WriteBuffer(data.data(), Int64(data.size()));
  };
  auto writeEntry = [&](size_t slot, const TZVTIFFEntry& en, const Byte* value) {
    Byte raw[12];
    PutWord(raw, en.Tag);
    PutWord(raw + 2, en.Type);
    PutLong(raw + 4, en.Count);
    std::memcpy(raw + 8, value, 4);
    // Each entry has a fixed slot, so it can be written after its data, when the data's position
    // is known.
    Stream->SetPosition(start + 2 + 12 * Int64(slot));
    Stream->WriteBuffer(raw, 12);
  };
  for (size_t i = 0; i < Entries.size(); ++i) {
    const TZVTIFFEntry& en = Entries[i];
    Byte value[4];
    std::memcpy(value, en.Value, 4);
    Stream->SetPosition(d);
    const bool jpegTables = en.Tag >= 519 && en.Tag <= 521 && !en.DataBlocks.empty();
    // Entries without blocks keep the number they hold, as after SetTagValue. An offsets entry of
    // type 13 is left to the branches below.
    if ((IsOffsetsTag(en.Tag) && en.Type != 13) || jpegTables) {
      std::vector<DWord> positions;
      for (Integer b : en.DataBlocks) {
        positions.push_back(DWord(Stream->Position()));
        const std::vector<Byte>& data = FBlocks[size_t(b)]->Data;
        if (!data.empty()) Stream->WriteBuffer(data.data(), Int64(data.size()));
      }
      d = Stream->Position();
      // One position fits in the value field; three need a 12-byte list of their own, placed after
      // the data.
      if (positions.size() == 1) {
        PutLong(value, positions[0]);
      } else if (positions.size() > 1) {
        std::vector<Byte> index(positions.size() * 4);
        for (size_t k = 0; k < positions.size(); ++k) PutLong(index.data() + 4 * k, positions[k]);
        writeOutOfLine(index, value);
      }
    } else if (IsSubIFDsEntry(en)) {
      std::vector<Byte> index;
      for (Integer b : en.DataBlocks) {
        Byte at[4];
        // The nested directories are written first, since their positions make up the list stored
        // for this entry.
        PutLong(at, WriteDirectoryChain(Stream, b, err));
        index.insert(index.end(), at, at + 4);
      }
      d = Stream->Position();
      if (index.size() == 4) std::memcpy(value, index.data(), 4);
      else if (index.size() > 4) writeOutOfLine(index, value);
    } else if (TZVTIFFEntries* sub = SubDirectory(en)) {
      PutLong(value, DWord(WordAlignStream(Stream, err)));
      // Receives the nested directory's next field and is then dropped, so that field stays 0 and
      // the directory has no successor.
      Int64 subNext = 0;
      const Int64 subEnd = WritePage(Stream, *sub, subNext);
      Stream->SetPosition(subEnd);
    } else if (en.Block >= 0 && FBlocks[size_t(en.Block)]) {
      const TZVTIFFBlock& block = *FBlocks[size_t(en.Block)];
      if (en.Tag == kTiffHandlerMakerNoteTag && block.Note) {
        const TZVMovableNote& note = *block.Note;
        const std::vector<Int64> at = NotePiecePlaces(note, d);
        // How far the note itself moves: from 1000 to 1400 gives 400, which is added to the bases
        // counted from the note.
        const Int64 shift = at[0] - note.Pieces[0].From;
        // Offsets counted from the structure keep counting from its header (at 0 in both); those
        // counted from their own entry, from where it now stands.
        const std::vector<TZVNotePiece> pieces = RepointNote(note, at, [&](const TZVNoteOffset& O, Int64 Field) {
          // The value field sits 8 bytes into a 12-byte entry, so Field - 8 is where the entry
          // starts.
          return O.FromEntry ? Field - 8 : O.FromNote ? O.Base + shift : O.Base;
        });
        for (size_t k = 0; k < pieces.size(); ++k) {
          Stream->SetPosition(d);
          // The pieces must land exactly where NotePiecePlaces put them, as the offsets inside the
          // note were already rewritten for those places.
          WordAlignStream(Stream, err);
          if (!pieces[k].Bytes.empty()) Stream->WriteBuffer(pieces[k].Bytes.data(), Int64(pieces[k].Bytes.size()));
          d = Stream->Position();
        }
        PutLong(value, DWord(at[0]));
      } else {
        writeOutOfLine(block.Data, value);
      }
    }
    // Taken before writeEntry moves the stream back into the table; d has to stay past all data
    // written so far or the next entry would overwrite it.
    d = std::max(d, Stream->Position());
    writeEntry(i, en, value);
    if (en.Tag == 513 && addStrip) {
      // Old-style JPEG readers find the scan through a strip offset into the interchange data.
      DWord at = HostLong(value);
      if (!en.DataBlocks.empty()) {
        const std::vector<Byte>& data = FBlocks[size_t(en.DataBlocks[0])]->Data;
        // The search stays within the length given by tag 514; without that tag the limit is 0 and
        // the strip points at the start of the data.
        const size_t lim = std::min(data.size(), size_t(DWord(GetTagValue(Entries, 514, 0))));
        for (size_t k = 0; k + 1 < lim; ++k)
          if (data[k] == 0xFF && data[k + 1] == 0xDA) {
            // The bytes FF DA mark the start of scan: data written at 500 with the marker at index
            // 120 gives a strip offset of 620.
            at += DWord(k);
            break;
          }
      }
      TZVTIFFEntry strip;
      strip.Tag = 273;
      strip.Type = 13;
      strip.Count = 1;
      Byte sv[4];
      PutLong(sv, at);
      // The generated strip takes the last slot, the one n was raised for; it goes only to the
      // stream, and Entries is unchanged.
      writeEntry(n - 1, strip, sv);
    }
  }
  const Byte zero[4] = {};
  Stream->SetPosition(NextField);
  Stream->WriteBuffer(zero, 4);
  if (err) throw EWriteError("Stream write error");
  return d;
}

// Writes the chain that starts at block Index from the (word-aligned) stream position, each
// directory with its data and a next offset naming the one after it; returns the first
// directory's position. The stream is left after the last directory's data.
DWord TZVTIFFHandler::WriteDirectoryChain(TStream* Stream, Integer Index, bool& Err) {
  DWord first = 0;
  Int64 prevNextField = -1;
  for (TZVTIFFBlock* b = DirectoryBlock(Index); b; b = DirectoryBlock(b->Next)) {
    const Int64 at = WordAlignStream(Stream, Err);
    // A negative value marks the first directory, whose position is returned and not linked from
    // another. If Index names no directory the loop does not run and the result is 0.
    if (prevNextField < 0) {
      first = DWord(at);
    } else {
      Byte next[4];
      PutLong(next, DWord(at));
      Stream->SetPosition(prevNextField);
      Stream->WriteBuffer(next, 4);
      Stream->SetPosition(at);
    }
    // Sets prevNextField to this directory's next field, which the following round fills in; for
    // the last directory it keeps the 0 from WritePage.
    const Int64 end = WritePage(Stream, *b->Entries, prevNextField);
    Stream->SetPosition(end);
  }
  return first;
}
