#include <memory>
#include "Classes.h"
#include "SysUtils.h"
#include "zvbinary.h"
#include "zvexif.h"
#include "zvmakernote.h"
#include "zvstreamhelpers.h"
#include "zvtiffhandler.h"

namespace {

constexpr Word kInjectExifIFD = 34665, kInjectMakerNote = 37500;

// The entry index of Tag in the EXIF sub-directory of Entries, with that directory; -1 when
// either is missing.
Integer FindInExifDirectory(const TZVTIFFHandler& H, const TZVTIFFEntries& Entries, TZVTIFFEntries*& Exif, Word Tag) {
  const Integer e = TZVTIFFHandler::FindTagInList(Entries, kInjectExifIFD);
  Exif = e >= 0 ? H.SubDirectory(Entries[size_t(e)]) : nullptr;
  return Exif ? TZVTIFFHandler::FindTagInList(*Exif, Tag) : -1;
}

// The 12 bytes of entry Tag of the directory at At, read from the stream; false when absent.
bool ReadInjectedEntry(TStream* S, Int64 At, bool Big, Word Tag, Byte* Entry) {
  Byte n[2];
  if (At < 0 || At + 2 > S->Size()) return false;
  ReadStreamAt(S, At, n, 2, "a TIFF directory's entry count");
  const Integer count = ZVLoad16(n, Big);
  if (At + 2 + 12 * Int64(count) > S->Size()) return false;
  for (Integer i = 0; i < count; ++i) {
    ReadStreamAt(S, At + 2 + 12 * Int64(i), Entry, 12, "a TIFF directory entry");
    if (ZVLoad16(Entry, Big) == Tag) return true;
  }
  return false;
}

// Where the maker note of page PageIndex landed in the TIFF written at Start, and its length;
// false when the written structure does not lead to it.
bool FindWrittenMakerNote(TStream* S, Int64 Start, bool Big, Integer PageIndex, Int64& At, Integer& Length) {
  Byte b[12];
  ReadStreamAt(S, Start + 4, b, 4, "the first TIFF directory's offset");
  Int64 dir = ZVLoad32(b, Big);
  for (Integer page = 0; page < PageIndex; ++page) {
    if (dir + 2 > S->Size()) return false;
    ReadStreamAt(S, dir, b, 2, "a TIFF directory's entry count");
    ReadStreamAt(S, dir + 2 + 12 * Int64(ZVLoad16(b, Big)), b, 4, "a TIFF directory's next offset");
    dir = ZVLoad32(b, Big);
  }
  if (!ReadInjectedEntry(S, dir, Big, kInjectExifIFD, b)) return false;
  if (!ReadInjectedEntry(S, ZVLoad32(b + 8, Big), Big, kInjectMakerNote, b)) return false;
  At = ZVLoad32(b + 8, Big);
  Length = Integer(ZVLoad32(b + 4, Big));
  return Length > 4 && At + Length <= S->Size();
}

// Whether the maker note of Length bytes at At reads as a directory that the relocator can walk.
bool MakerNoteReadable(TStream* S, Int64 At, Integer Length, bool Intel) {
  TZVTagsHandler probe;
  S->SetPosition(At);
  probe.ReadMakerNote(S, Length, Intel, 0, true);
  return probe.RawNoteSize() > 0;
}

}  // namespace

bool InjectTIFFTags(TStream* InputStream, TStream* OutputStream, const std::string& InputFileName,
                    TIOParams* Params, Integer PageIndex, const std::string& OutputFileName) {
  // The descriptive tags, in the order they are copied; the last two carry whole directories.
  static const Word kInjectedTIFFTags[23] = {271, 272, 306, 274, 282, 283, 296, 305, 315, 318, 531, 319,
                                             529, 532, 33432, 18246, 40091, 40092, 40093, 40094, 40095,
                                             34665, 34853};
  const std::vector<Byte> block = BuildExifBlock(Params, false);
  TMemoryStream mem;
  if (!block.empty()) mem.WriteBuffer(block.data(), Int64(block.size()));
  TZVTIFFHandler exif;
  exif.LoadFromStream(&mem);

  TZVTIFFHandler target;
  Int64 inputAt = 0;
  if (InputStream) {
    inputAt = InputStream->Position();
    target.LoadFromStream(InputStream);
  } else if (!target.LoadFromFile(InputFileName)) {
    return false;
  }
  // Tags copy only between equal byte orders (the EXIF block is little-endian) and onto a page
  // that exists: anything else leaves the output unwritten and says so.
  if (exif.PageCount() == 0 || PageIndex < 0 || PageIndex >= target.PageCount() || target.Motorola != exif.Motorola)
    return false;

  // The maker note's out-of-line offsets count from the TIFF it sits in, so it moves with a
  // shift; a note the relocator cannot walk is left out rather than copied with stale offsets.
  Int64 noteWas = -1;
  {
    TZVTIFFEntries* sub = nullptr;
    const Integer n = FindInExifDirectory(exif, exif.Page(0), sub, kInjectMakerNote);
    if (n >= 0 && (*sub)[size_t(n)].Count > 4) {  // a note of four bytes or less sits in its entry
      const TZVTIFFEntry& e = (*sub)[size_t(n)];
      noteWas = ZVLoad32(e.Value, exif.Motorola);
      if (!MakerNoteReadable(&mem, noteWas, Integer(e.Count), !exif.Motorola)) {
        sub->erase(sub->begin() + n);
        noteWas = -1;
      }
    }
  }
  for (Word tag : kInjectedTIFFTags) target.CopyTag(0, exif.FindTag(0, tag), PageIndex, exif);

  std::unique_ptr<TReplacingFileStream> file;
  TStream* out = OutputStream;
  if (!out) {
    file = std::make_unique<TReplacingFileStream>(OutputFileName);
    out = file.get();
  }
  const Int64 start = out == InputStream ? inputAt : out->Position();
  auto write = [&](bool Again) {
    out->SetPosition(start);
    target.WriteToStream(out, -1);
    // Written over the input or over a first attempt: what stood beyond the new structure is no
    // part of it.
    if (out == InputStream || file || Again) out->SetSize(out->Position());
  };
  write(false);
  if (noteWas >= 0) {
    Int64 noteAt = 0;
    Integer length = 0;
    bool moved = false;
    try {
      if (FindWrittenMakerNote(out, start, target.Motorola, PageIndex, noteAt, length)) {
        if (noteAt != noteWas)
          TZVTagsHandlerRelocator(out, !target.Motorola, Integer(noteAt - noteWas), noteAt, length).Relocate();
        moved = true;
      }
    } catch (const Exception&) {
      moved = false;
    }
    if (!moved) {
      TZVTIFFEntries* sub = nullptr;
      const Integer n = FindInExifDirectory(target, target.Page(PageIndex), sub, kInjectMakerNote);
      if (n >= 0) sub->erase(sub->begin() + n);
      write(true);
    }
  }
  if (file) file->Commit();
  return true;
}
