#include <memory>
#include "Classes.h"
#include "zvbinary.h"
#include "zvexif.h"
#include "zvmakernote.h"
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

  // The maker note's out-of-line offsets count from the TIFF it sits in: the target handler moves
  // it with them shifted. A note the relocator cannot walk is left out rather than copied with
  // stale offsets.
  {
    TZVTIFFEntries* sub = nullptr;
    const Integer n = FindInExifDirectory(exif, exif.Page(0), sub, kInjectMakerNote);
    if (n >= 0 && (*sub)[size_t(n)].Count > 4) {  // a note of four bytes or less sits in its entry
      const TZVTIFFEntry& e = (*sub)[size_t(n)];
      if (!MakerNoteReadable(&mem, ZVLoad32(e.Value, exif.Motorola), Integer(e.Count), !exif.Motorola))
        sub->erase(sub->begin() + n);
    }
  }
  for (Word tag : kInjectedTIFFTags) target.CopyTag(0, exif.FindTag(0, tag), PageIndex, exif);

  std::unique_ptr<TReplacingFileStream> file;
  TStream* out = OutputStream;
  if (!out) {
    file = std::make_unique<TReplacingFileStream>(OutputFileName);
    out = file.get();
  }
  out->SetPosition(out == InputStream ? inputAt : out->Position());
  target.WriteToStream(out, -1);
  // Written over the input: what stood beyond the new structure is no part of it.
  if (out == InputStream || file) out->SetSize(out->Position());
  if (file) file->Commit();
  return true;
}
