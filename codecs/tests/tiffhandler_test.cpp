// The TIFF page and tag editor: pages and their image data survive a rewrite (checked with our
// reader and, when installed, libtiff's tiffinfo), tag edits, copies across handlers, old-style
// JPEG pages, damaged files; and the tag injection into a TIFF written by another encoder.
#include <gtest/gtest.h>
#include <cstdlib>
#include <functional>
#include <tuple>
#include "Classes.h"
#include "hyzvdefs.h"
#include "pil_support.h"
#include "tiff_test_support.h"
#include "tiffhandler_support.h"
#include "zvbinary.h"
#include "zvioparams.h"
#include "zvmakernote.h"
#include "zvmask.h"
#include "zvtiff.h"
#include "zvsettings.h"
#include "zvtiffhandler.h"
#include "zvwic.h"
#include "WicImaging.h"
#include "zvxBitmaps.h"
#include "zvtestcommand.h"

namespace zvt_tiffhandler_test {

namespace {
using namespace tiffhandlertest;
using tifftest::TDir;

void ExpectGreyPage(const std::vector<Byte>& File, Integer Page, Byte Base) {
  auto r = ReadWithOurReader(File, Page);
  ASSERT_FALSE(r->Aborted);
  ASSERT_EQ(r->B.Width(), 4);
  ASSERT_EQ(r->B.Height(), 6);
  for (Integer y = 0; y < 6; ++y)
    for (Integer x = 0; x < 4; ++x) EXPECT_EQ(r->B.GetPixel8(x, y), Base + y * 4 + x) << x << "," << y;
}

// tiffinfo's verdict on the file; true (with a note) when libtiff's tools are not installed.
bool OpensInTiffinfo(const std::vector<Byte>& File, const std::string& Name) {
  if (std::system("command -v tiffinfo >/dev/null 2>&1") != 0) {
    std::printf("tiffinfo not installed: libtiff check skipped\n");
    return true;
  }
  const std::string path = tifftest::TempPath(Name);
  WriteFile(path, File);
  const bool ok = std::system(("tiffinfo -D '" + path + "' >/dev/null 2>&1").c_str()) == 0;
  std::remove(path.c_str());
  return ok;
}

TEST(TIFFHandler, RewritesPagesWithTheirStripsInEitherByteOrder) {
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "MM" : "II");
    const std::vector<Byte> file = tifftest::BuildTiff({GreyPage(10), GreyPage(100)}, bigEndian);
    const std::vector<Byte> all = Rewrite(file);
    ASSERT_GE(all.size(), 8u);
    EXPECT_EQ(all[0], bigEndian ? 'M' : 'I');
    EXPECT_EQ(all[bigEndian ? 3 : 2], 42);
    EXPECT_TRUE(OpensInTiffinfo(all, "all.tif"));
    ExpectGreyPage(all, 0, 10);
    ExpectGreyPage(all, 1, 100);
    EXPECT_EQ(ReadWithOurReader(all)->Pages, 2);

    TMemoryStream m;
    LoadBytes(m, all);
    TZVTIFFHandler h;
    h.LoadFromStream(&m);
    ASSERT_EQ(h.PageCount(), 2);
    EXPECT_EQ(h.Motorola, bigEndian);
    const Integer strips = h.FindTag(0, 273);
    ASSERT_GE(strips, 0);
    EXPECT_EQ(h.Page(0)[size_t(strips)].Count, 3u);

    const std::vector<Byte> second = Rewrite(file, 1);
    EXPECT_EQ(ReadWithOurReader(second)->Pages, 1);
    ExpectGreyPage(second, 0, 100);
  }
}


TEST(TIFFHandler, LaterPagesDirectoriesStartOnAWordBoundary) {
  // 3 x 5 grey pages in one strip of 15 bytes: each page's data ends on an odd byte.
  auto oddPage = [](Byte Base) {
    TDir d;
    d.Long(256, {3}).Long(257, {5}).Short(258, {8}).Short(259, {1}).Short(262, {1}).Short(277, {1}).Short(278, {5});
    std::vector<Byte> strip;
    for (Integer k = 0; k < 15; ++k) strip.push_back(Byte(Base + k));
    d.Strips.push_back(strip);
    return d;
  };
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "MM" : "II");
    const std::vector<Byte> w = Rewrite(tifftest::BuildTiff({oddPage(10), oddPage(40), oddPage(70)}, bigEndian));
    auto get = [&](size_t At, Integer Size) {
      DWord v = 0;
      for (Integer k = 0; k < Size; ++k) v |= DWord(w.at(At + size_t(k))) << (8 * (bigEndian ? Size - 1 - k : k));
      return v;
    };
    std::vector<DWord> dirs;
    for (DWord at = get(4, 4); at != 0 && dirs.size() < 4; at = get(at + 2 + 12 * get(at, 2), 4)) dirs.push_back(at);
    ASSERT_EQ(dirs.size(), 3u);
    for (DWord at : dirs) EXPECT_EQ(at % 2, 0u) << "directory at " << at;
    auto r = ReadWithOurReader(w, 2);
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(r->Pages, 3);
    EXPECT_EQ(r->B.GetPixel8(2, 4), 70 + 14);
    EXPECT_TRUE(OpensInTiffinfo(w, "odd-pages.tif"));
  }
}

TEST(TIFFHandler, HDPhotoImageDataPairsSurviveARewrite) {
  // The image and alpha data of an HD Photo file hang on offset/length pairs 48320/48321 and
  // 48322/48323; place both blocks behind the directory.
  const std::vector<Byte> image = {0x57, 0x4D, 0x50, 0x48, 1, 2, 3, 4, 5}, alpha = {9, 8, 7};
  TDir d;
  d.Long(48256, {4}).Long(48257, {4}).Long(48321, {image.size()}).Long(48323, {alpha.size()});
  d.Long(48320, {0}).Long(48322, {0});
  const DWord at = DWord(tifftest::BuildTiff({d}).size());
  d.Long(48320, {at}).Long(48322, {DWord(at + image.size())});
  std::vector<Byte> file = tifftest::BuildTiff({d});
  file[2] = 0xBC;
  file[3] = 0x01;
  file.insert(file.end(), image.begin(), image.end());
  file.insert(file.end(), alpha.begin(), alpha.end());
  const std::vector<Byte> w = Rewrite(Rewrite(file));
  EXPECT_EQ(w[2], 0xBC);
  EXPECT_EQ(w[3], 0x01);
  TMemoryStream m;
  LoadBytes(m, w);
  TZVTIFFHandler h;
  h.LoadFromStream(&m);
  ASSERT_EQ(h.Version, 444);
  EXPECT_EQ(h.Page(0)[size_t(h.FindTag(0, 48320))].DataBlocks.size(), 1u);
  // Loaded pairs hold their bytes as blocks; the written offsets point at equal bytes.
  auto u32 = [&](size_t o) { return DWord(w[o] | w[o + 1] << 8 | w[o + 2] << 16 | DWord(w[o + 3]) << 24); };
  const size_t dir = u32(4);
  for (DWord i = 0; i < DWord(w[dir] | w[dir + 1] << 8); ++i) {
    const size_t e = dir + 2 + 12 * i;
    const Word tag = Word(w[e] | w[e + 1] << 8);
    if (tag == 48320) {
      EXPECT_TRUE(std::equal(image.begin(), image.end(), w.begin() + u32(e + 8)));
    }
    if (tag == 48322) {
      EXPECT_TRUE(std::equal(alpha.begin(), alpha.end(), w.begin() + u32(e + 8)));
    }
  }
}

TEST(TIFFHandler, SetsFindsAndDeletesTags) {
  const std::vector<Byte> file = tifftest::BuildTiff({GreyPage(0)});
  TMemoryStream m;
  LoadBytes(m, file);
  TZVTIFFHandler h;
  h.LoadFromStream(&m);
  h.SetTagValue(h.Page(0), 282, 72, 5);
  h.SetTagValue(h.Page(0), 305, 0, 2, "editor");
  h.SetTagValue(h.Page(0), 274, 6, 3);
  const Integer res = h.FindTag(0, 282);
  ASSERT_GE(res, 0);
  EXPECT_EQ(h.GetValue(h.Page(0), res, 0), 0);  // rationals have no integer value
  const Byte* p = h.GetValuePtr(h.Page(0)[size_t(res)], 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24, 720000);
  EXPECT_EQ(p[4] | p[5] << 8, 10000);
  EXPECT_EQ(h.GetTagValue(h.Page(0), 274, 0), 6);
  EXPECT_THROW(h.SetTagValue(h.Page(0), 700, 1, 7), EZVException);
  h.SetTagValue(h.Page(0), 700, 1, 3);
  h.DeleteTag(0, h.FindTag(0, 700));
  EXPECT_EQ(h.FindTag(0, 700), -1);
  EXPECT_EQ(h.FindTag(0, 999), -1);
  EXPECT_EQ(h.FindTag(5, 256), -1);

  TMemoryStream out;
  h.WriteToStream(&out, 0);
  const std::vector<Byte> written = StreamBytes(out);
  EXPECT_TRUE(OpensInTiffinfo(written, "edited.tif"));
  ExpectGreyPage(written, 0, 0);
  auto r = ReadWithOurReader(written, 0, true);
  EXPECT_EQ(r->P.DpiX, 72);
  EXPECT_EQ(r->P.TIFF_Orientation, 6);
  EXPECT_EQ(r->P.EXIF_Software, "editor");
}

TEST(TIFFHandler, CopiesTheExifDirectoryWholeToAnEvenPosition) {
  TDir source = GreyPage(0);
  TDir exif;
  exif.Rational(33434, {{1, 250}}).Ascii(37510, std::string("ASCII\0\0\0a comment", 17));
  source.Subs.push_back({34665, exif});
  TZVTIFFHandler src, dst;
  TMemoryStream a, b, out;
  LoadBytes(a, tifftest::BuildTiff({source}));
  LoadBytes(b, tifftest::BuildTiff({GreyPage(50)}));
  src.LoadFromStream(&a);
  dst.LoadFromStream(&b);
  dst.SetTagValue(dst.Page(0), 305, 0, 2, "odd");  // seven bytes out of line: the next data starts odd
  dst.CopyTag(0, src.FindTag(0, 34665), 0, src);
  TZVTIFFEntries* sub = dst.SubDirectory(dst.Page(0)[size_t(dst.FindTag(0, 34665))]);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->size(), 2u);
  dst.WriteToStream(&out, -1);
  const std::vector<Byte> written = StreamBytes(out);

  TMemoryStream again;
  LoadBytes(again, written);
  TZVTIFFHandler back;
  back.LoadFromStream(&again);
  const Integer ei = back.FindTag(0, 34665);
  ASSERT_GE(ei, 0);
  EXPECT_EQ(back.GetValue(back.Page(0), ei, 0) % 2, 0);
  auto r = ReadWithOurReader(written, 0, true);
  EXPECT_NEAR(r->P.EXIF_ExposureTime, 1.0 / 250, 1e-9);
  ExpectGreyPage(written, 0, 50);
  EXPECT_TRUE(OpensInTiffinfo(written, "exif.tif"));

  // Different byte orders: nothing is copied.
  TMemoryStream c;
  LoadBytes(c, tifftest::BuildTiff({GreyPage(0)}, true));
  TZVTIFFHandler big;
  big.LoadFromStream(&c);
  big.CopyTag(0, src.FindTag(0, 34665), 0, src);
  EXPECT_EQ(big.FindTag(0, 34665), -1);
}

TEST(TIFFHandler, OldStyleJpegPageGetsAStripOffsetAtTheStartOfScan) {
  const std::vector<Byte> jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0, 4, 1, 2, 0xFF, 0xDA, 0, 2, 9, 9, 0xFF, 0xD9};
  TDir d;
  d.Long(256, {8}).Long(257, {8}).Short(259, {6}).Short(262, {6});
  d.Strips.push_back({1, 2, 3});
  d.Long(514, {jpeg.size()});
  d.Long(519, {0});
  // The interchange data follows the directory; the file's size does not depend on 513's value.
  d.Long(513, {0});
  const DWord at = DWord(tifftest::BuildTiff({d}).size());
  d.Long(513, {at});
  std::vector<Byte> file = tifftest::BuildTiff({d});
  file.insert(file.end(), jpeg.begin(), jpeg.end());
  TMemoryStream m3;
  LoadBytes(m3, file);
  TZVTIFFHandler h3;
  h3.LoadFromStream(&m3);
  EXPECT_EQ(h3.FindTag(0, 273), -1);  // strips and tables give way to the interchange data
  EXPECT_EQ(h3.FindTag(0, 519), -1);
  ASSERT_GE(h3.FindTag(0, 513), 0);
  TMemoryStream out3;
  h3.WriteToStream(&out3, -1);
  const std::vector<Byte> w = StreamBytes(out3);
  // Walk the written table (little-endian) for 513 and 273.
  auto u16 = [&](size_t o) { return DWord(w[o] | w[o + 1] << 8); };
  auto u32 = [&](size_t o) { return DWord(w[o] | w[o + 1] << 8 | w[o + 2] << 16 | DWord(w[o + 3]) << 24); };
  const size_t dir = u32(4);
  DWord jpegAt = 0, stripAt = 0, stripType = 0;
  for (DWord i = 0; i < u16(dir); ++i) {
    const size_t e = dir + 2 + 12 * i;
    if (u16(e) == 513) jpegAt = u32(e + 8);
    if (u16(e) == 273) { stripAt = u32(e + 8); stripType = u16(e + 2); }
  }
  EXPECT_EQ(u16(dir + 2 + 12 * (u16(dir) - 1)), 273u);  // the added entry stands last
  EXPECT_EQ(stripType, 13u);
  ASSERT_LT(jpegAt + jpeg.size(), w.size() + 1);
  EXPECT_EQ(stripAt, jpegAt + 8);
  EXPECT_EQ(w[stripAt], 0xFF);
  EXPECT_EQ(w[stripAt + 1], 0xDA);
  EXPECT_EQ(h3.FindTag(0, 273), -1);  // the added entry is not kept
}

// A thumbnail's directory (an old-style JPEG given by its interchange data alone, as a camera's
// EXIF block or raw file holds it) that an edit of the first page leaves alone is written with
// exactly its own entries, its image moved with its pointer.
TEST(TIFFHandler, AThumbnailDirectoryAnEditLeavesAloneKeepsExactlyItsEntries) {
  const std::vector<Byte> jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0, 4, 1, 2, 0xFF, 0xDA, 0, 2, 9, 9, 0xFF, 0xD9};
  // The second directory's entries (tag, type, count) and the image its interchange tags name.
  auto thumbnail = [](const std::vector<Byte>& File) {
    TMemoryStream m;
    LoadBytes(m, File);
    TZVTIFFIFDReader r;
    r.Stream = &m;
    r.IntelByteOrder = File[0] == 'I';
    Integer walked = 0;
    std::vector<std::tuple<Word, Word, Int64>> entries;
    std::vector<Byte> image;
    if (!r.ReadIFD(1, walked, ZVLoad32(File.data() + 4, File[0] == 'M'))) return std::pair(entries, image);
    for (Integer i = 0; i < r.EntryCount(); ++i)
      entries.emplace_back(r.Entry(i).Tag, r.Entry(i).DataType, r.Entry(i).Count);
    const size_t from = size_t(r.ReadInteger(513, 0, 0)), count = size_t(r.ReadInteger(514, 0, 0));
    if (from + count <= File.size()) image.assign(File.begin() + Int64(from), File.begin() + Int64(from + count));
    return std::pair(entries, image);
  };
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "MM" : "II");
    TDir thumb;
    thumb.Short(259, {6}).Rational(282, {{72, 1}}).Rational(283, {{72, 1}}).Short(296, {2}).Long(514, {jpeg.size()});
    // The image follows the structure; the structure's size does not depend on 513's value.
    thumb.Long(513, {0});
    thumb.Long(513, {tifftest::BuildTiff({GreyPage(0), thumb}, big).size()});
    std::vector<Byte> file = tifftest::BuildTiff({GreyPage(0), thumb}, big);
    file.insert(file.end(), jpeg.begin(), jpeg.end());
    ASSERT_EQ(thumbnail(file).first.size(), 6u);
    ASSERT_EQ(thumbnail(file).second, jpeg);
    EXPECT_EQ(thumbnail(Rewrite(file, -1, TagEdits()[0].second)), thumbnail(file));
  }
}

TEST(TIFFHandler, DamagedFilesRaiseOrStopCleanly) {
  const DWord far = 0x7FFFFFF0;
  TDir farStrip = GreyPage(0), farText = GreyPage(0), farExif = GreyPage(0);
  farStrip.Strips.clear();
  farStrip.Long(273, {far}).Long(279, {16});
  farText.Set(TDir::TEntry{305, 2, 10, {}, {far}, 4});
  farExif.Long(34665, {far});
  std::vector<Byte> shortTable = {'I', 'I', 42, 0, 8, 0, 0, 0, 5, 0, 1, 1, 4, 0};
  // An EXIF pointer back at its own directory.
  TDir loopExif = GreyPage(0);
  loopExif.Long(34665, {0});
  const std::vector<Byte> probe = tifftest::BuildTiff({loopExif});
  loopExif.Long(34665, {DWord(probe[4] | probe[5] << 8 | probe[6] << 16 | DWord(probe[7]) << 24)});
  const std::pair<const char*, std::vector<Byte>> raising[] = {
      {"strip past the end", tifftest::BuildTiff({farStrip})},
      {"tag data past the end", tifftest::BuildTiff({farText})},
      {"sub-directory past the end", tifftest::BuildTiff({farExif})},
      {"entry table past the end", shortTable},
      {"sub-directory naming its parent", tifftest::BuildTiff({loopExif})},
  };
  for (const auto& [name, file] : raising) {
    TMemoryStream m;
    LoadBytes(m, file);
    TZVTIFFHandler h;
    try {
      h.LoadFromStream(&m);
      ADD_FAILURE() << name << ": loaded";
    } catch (const EZVException& e) {
      EXPECT_NE(std::string(e.what()).find("Damaged TIFF file"), std::string::npos) << name;
    }
  }
  // A first directory past the end of the file: nothing to load.
  TMemoryStream pm;
  LoadBytes(pm, {'I', 'I', 42, 0, 0xF0, 0xFF, 0, 0, 0, 0});
  TZVTIFFHandler ph;
  ph.LoadFromStream(&pm);
  EXPECT_EQ(ph.PageCount(), 0);

  // No TIFF: no pages, and writing gives a header and a zero next-directory offset.
  const std::vector<Byte> junk(40, 'x');
  const std::vector<Byte> empty = Rewrite(junk);
  EXPECT_EQ(empty, (std::vector<Byte>{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0}));

  // Directory chains that loop back end at the repeat.
  std::vector<Byte> loop = tifftest::BuildTiff({GreyPage(0), GreyPage(1), GreyPage(2)});
  TMemoryStream lm;
  LoadBytes(lm, loop);
  TZVTIFFHandler lh;
  lh.LoadFromStream(&lm);
  ASSERT_EQ(lh.PageCount(), 3);
  // Point the third page's next field back at the first.
  const DWord first = loop[4] | loop[5] << 8 | loop[6] << 16 | DWord(loop[7]) << 24;
  auto next = [&](DWord dir) { return dir + 2 + 12 * (loop[dir] | loop[dir + 1] << 8); };
  auto at = [&](DWord o) { return loop[o] | loop[o + 1] << 8 | loop[o + 2] << 16 | DWord(loop[o + 3]) << 24; };
  const DWord third = at(next(at(next(first))));
  for (Integer k = 0; k < 4; ++k) loop[next(third) + k] = Byte(first >> (8 * k));
  LoadBytes(lm, loop);
  lh.LoadFromStream(&lm);
  EXPECT_EQ(lh.PageCount(), 3);
}

TEST(TIFFHandler, SubDirectoriesNamedOverAndOverRaise) {
  // Seven levels of 30 EXIF pointers, each level's all naming the next directory: 30^7 reads
  // without a budget (a fuzzed file of 457 bytes asked for gigabytes this way).
  constexpr int kLevels = 7, kFanOut = 30;
  constexpr DWord kDirSize = 2 + 12 * kFanOut + 4;
  std::vector<Byte> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  for (int level = 0; level < kLevels; ++level) {
    const DWord next = 8 + DWord(level + 1) * kDirSize;
    const bool last = level + 1 == kLevels;
    f.push_back(Byte(kFanOut)), f.push_back(0);
    for (int e = 0; e < kFanOut; ++e) {
      const Word tag = last ? Word(256 + e) : Word(34665);
      const Byte entry[12] = {Byte(tag), Byte(tag >> 8), 4, 0, 1, 0, 0, 0,
                              Byte(last ? 1 : next), Byte(last ? 0 : next >> 8), 0, 0};
      f.insert(f.end(), entry, entry + 12);
    }
    f.insert(f.end(), 4, 0);
  }
  TMemoryStream m;
  LoadBytes(m, f);
  TZVTIFFHandler h;
  EXPECT_THROW(h.LoadFromStream(&m), EZVException);
}

namespace {
// A camera's TIFF: one page whose EXIF directory holds a maker note laid out as Canon's (a
// directory at the note's start, out-of-line offsets counted from the TIFF header).
std::vector<Byte> CameraTiffWithMakerNote(bool BigEndian) {
  const std::string type = "Canon EOS 5D Mark IV", owner = "Ombrix Tester";
  auto put = [&](std::vector<Byte>& B, UInt64 V, Integer Size) {
    for (Integer k = 0; k < Size; ++k) B.push_back(Byte(V >> (8 * (BigEndian ? Size - 1 - k : k))));
  };
  // Entries: 6 CanonImageType, 9 OwnerName (out of line), 12 SerialNumber (inline); the data at
  // note offsets 42 and 64 until the note's place is known.
  std::vector<Byte> note;
  put(note, 3, 2);
  for (auto [tag, type_, count, value] : {std::tuple{6, 2, type.size() + 1, 42}, {9, 2, owner.size() + 1, 64},
                                          {12, 4, 1, 123456789}}) {
    put(note, UInt64(tag), 2), put(note, UInt64(type_), 2), put(note, count, 4), put(note, UInt64(value), 4);
  }
  put(note, 0, 4);
  note.insert(note.end(), type.begin(), type.end());
  note.insert(note.end(), 2, 0);
  note.insert(note.end(), owner.begin(), owner.end());
  note.insert(note.end(), 1, 0);
  size_t noteAt = 0;
  std::vector<Byte> file = CameraFile("Canon", "Canon EOS 5D Mark IV", note, BigEndian, noteAt);
  // The note's place, found through the EXIF directory; its two offsets then count from the file.
  const Integer at = Integer(noteAt);
  for (Integer entry : {0, 1}) {
    std::vector<Byte> v;
    put(v, UInt64(at + (entry == 0 ? 42 : 64)), 4);
    std::copy(v.begin(), v.end(), file.begin() + at + 2 + 12 * entry + 8);
  }
  return file;
}
}  // namespace

// Setting a tag rewrites the file: the maker note lands elsewhere, and its offsets move with it.
TEST(TIFFHandler, AnEditedPagesMakerNoteKeepsItsValues) {
  const bool exiftool = zvtest::HaveTool("exiftool");
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "MM" : "II");
    const std::vector<Byte> file = CameraTiffWithMakerNote(bigEndian);
    ASSERT_EQ(ReadWithOurReader(file, 0, true)->P.EXIF_MakerNote->NoteReader.ReadString(6, true),
              "Canon EOS 5D Mark IV");
    const std::vector<Byte> edited = Rewrite(file, -1, [](TZVTIFFHandler& H) {
      H.SetTagValue(H.Page(0), 270, 0, 2, "A description long enough to move what follows it");
    });
    auto r = ReadWithOurReader(edited, 0, true);
    EXPECT_EQ(r->P.TIFF_ImageDescription, "A description long enough to move what follows it");
    TZVTagsHandler& note = *r->P.EXIF_MakerNote;
    EXPECT_EQ(note.NoteReader.ReadString(6, true), "Canon EOS 5D Mark IV");
    EXPECT_EQ(note.NoteReader.ReadString(9, true), "Ombrix Tester");
    EXPECT_EQ(note.NoteReader.ReadInteger(12, 0, 0), 123456789);
    ExpectGreyPage(edited, 0, 20);
    if (!exiftool || bigEndian) continue;
    // exiftool finds the camera's tags where they were, and no fault in the note.
    const std::string before = tifftest::TempPath("note-before.tif"), after = tifftest::TempPath("note-after.tif");
    WriteFile(before, file);
    WriteFile(after, edited);
    const std::string ask = "exiftool -a -G1 -s -MakerNotes:all -Warning ";
    const std::string tagsBefore = zvtest::CommandOutput(ask + "'" + before + "' 2>&1");
    EXPECT_NE(tagsBefore.find("Canon EOS 5D Mark IV"), std::string::npos) << tagsBefore;
    EXPECT_NE(tagsBefore.find("Ombrix Tester"), std::string::npos) << tagsBefore;
    EXPECT_EQ(zvtest::CommandOutput(ask + "'" + after + "' 2>&1"), tagsBefore);
    std::remove(before.c_str());
    std::remove(after.c_str());
  }
  if (!exiftool) GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed: our reader alone read the note";
}

namespace {
// A maker note laid out as one camera maker lays it out, for the editor tests below.
struct TNoteLayout {
  const char* Name;
  const char* Make;
  std::string Prefix;  // the bytes before the note's directory: signature, own header
  Integer Base;        // -1: offsets count from the TIFF header; else from this byte of the note
  Integer Order;       // 0 the file's byte order, 1 little-endian, 2 big-endian
  bool OurReaderKnows;  // our reader's row for the signature counts the offsets as they are
  bool ExiftoolKnows = true;  // exiftool's layout for the maker counts them so too
};

const std::string kNoteText1 = "Camera type 4711", kNoteText2 = "Serial ABC-123-XYZ";
constexpr DWord kNoteNumber = 123456789;
constexpr Word kNoteTags[3] = {0x0e01, 0x0e02, 0x0e03};

std::string NoteBytes(const char* S, size_t N) { return std::string(S, N); }

std::vector<TNoteLayout> NoteLayouts() {
  return {
      {"directory at the start (Canon)", "Canon", "", -1, 0, true},
      {"OLYMP type 1 (not in the table)", "OLYMPUS OPTICAL CO.,LTD", NoteBytes("OLYMP\0\1\0", 8), -1, 0, false},
      {"OLYMP type 2", "OLYMPUS OPTICAL CO.,LTD", NoteBytes("OLYMP\0\2\0", 8), -1, 0, true},
      {"SONY DSC", "SONY", NoteBytes("SONY DSC \0\0\0", 12), -1, 0, true},
      {"Casio QVC, big-endian", "CASIO COMPUTER CO.,LTD.", NoteBytes("QVC\0\0\0", 6), -1, 2, true},
      {"LEICA, counted from the note", "LEICA", NoteBytes("LEICA\0\0\0", 8), 0, 0, true, false},
      {"LEICA, counted from the TIFF header", "LEICA", NoteBytes("LEICA\0\0\0", 8), -1, 0, false},
      {"Nikon type 3, own header", "NIKON CORPORATION", NoteBytes("Nikon\0\2\x10\0\0MM\0\x2a\0\0\0\x08", 18), 10, 2,
       true},
      {"FUJIFILM, directory position", "FUJIFILM", NoteBytes("FUJIFILM\x0c\0\0\0", 12), 0, 1, true},
      {"OLYMPUS type 3 (not in the table), counted from the note", "OLYMPUS IMAGING CORP.",
       NoteBytes("OLYMPUS\0II\3\0", 12), 0, 1, false},
  };
}

// A camera's TIFF of one grey page whose EXIF directory holds a note of the layout: a directory of
// two texts out of line and a number in line.
std::vector<Byte> CameraTiffWithNote(const TNoteLayout& L, bool BigEndian) {
  const bool noteBig = L.Order == 0 ? BigEndian : L.Order == 2;
  auto put = [&](std::vector<Byte>& B, UInt64 V, Integer Size) {
    for (Integer k = 0; k < Size; ++k) B.push_back(Byte(V >> (8 * (noteBig ? Size - 1 - k : k))));
  };
  const size_t dir = L.Prefix.size();
  const size_t d1 = dir + 2 + 3 * 12 + 4, d2 = d1 + ((kNoteText1.size() + 2) & ~size_t(1));
  std::vector<Byte> note(L.Prefix.begin(), L.Prefix.end());
  put(note, 3, 2);
  // The offsets as counted from the note for now; those counted from the file follow below.
  for (auto [tag, type, count, value] : {std::tuple{kNoteTags[0], 2, kNoteText1.size() + 1, d1 - std::max(L.Base, 0)},
                                         {kNoteTags[1], 2, kNoteText2.size() + 1, d2 - std::max(L.Base, 0)},
                                         {kNoteTags[2], 4, size_t(1), size_t(kNoteNumber)}})
    put(note, tag, 2), put(note, UInt64(type), 2), put(note, count, 4), put(note, UInt64(value), 4);
  put(note, 0, 4);
  note.insert(note.end(), kNoteText1.begin(), kNoteText1.end());
  note.resize(d2, 0);
  note.insert(note.end(), kNoteText2.begin(), kNoteText2.end());
  note.push_back(0);
  size_t at = 0;
  std::vector<Byte> file = CameraFile(L.Make, "Model 1", note, BigEndian, at);
  if (L.Base >= 0) return file;
  for (Integer entry : {0, 1}) {
    std::vector<Byte> v;
    put(v, at + (entry == 0 ? d1 : d2), 4);
    std::copy(v.begin(), v.end(), file.begin() + Int64(at + dir + 2 + 12 * entry + 8));
  }
  return file;
}

// The note's three values as its layout says to read them in the file: an independent walk.
std::tuple<std::string, std::string, DWord> NoteValues(const std::vector<Byte>& File, const TNoteLayout& L) {
  const bool big = File[0] == 'M';
  const bool noteBig = L.Order == 0 ? big : L.Order == 2;
  TMemoryStream m;
  TZVTIFFIFDReader main, sub;
  if (!ReadFirstExif(File, m, main, sub)) return {};
  const Integer n = sub.FindTag(37500);
  if (n < 0) return {};
  const size_t at = size_t(sub.GetValueOffset(n)), dir = at + L.Prefix.size();
  auto text = [&](Integer Entry) {
    const Byte* e = File.data() + dir + 2 + 12 * Entry;
    const size_t count = ZVLoad32(e + 4, noteBig), value = ZVLoad32(e + 8, noteBig);
    const size_t from = L.Base < 0 ? value : at + size_t(L.Base) + value;
    if (from + count > File.size() || count == 0) return std::string("(outside the file)");
    return std::string(reinterpret_cast<const char*>(File.data() + from), count - 1);
  };
  return {text(0), text(1), ZVLoad32(File.data() + dir + 2 + 24 + 8, noteBig)};
}

// exiftool's account of the file: every tag of every group (unknown maker-note tags too) with
// its warnings, but the file system's, the tags the editor was asked to change and the positions
// of data (which a rewrite moves).
std::string ExiftoolAccount(const std::vector<Byte>& File, const std::string& Name) {
  const std::string path = tifftest::TempPath(Name);
  WriteFile(path, File);
  const std::string out = zvtest::CommandOutput(
      "exiftool -a -u -G1 -s -e -x System:all -x File:all -x ExifTool:ExifToolVersion -x IFD0:ImageDescription "
      "-x IFD0:Orientation -x IFD0:Software '" + path + "' 2>&1 | grep -v '^\\[[^]]*\\] *[A-Za-z]*Offsets* *:'");
  std::remove(path.c_str());
  return out;
}

}  // namespace

// Every layout of maker note our reader knows, two signatures it does not know (found by their
// directory) and a known signature whose camera counts from the other base: after a tag edit the
// note's values read back as before, by our reader, by a walk of the note as its layout says, and
// by exiftool, which sees nothing else changed and warns of nothing.
TEST(TIFFHandler, AnEditedPagesMakerNoteOfEveryLayoutKeepsItsValues) {
  const bool exiftool = zvtest::HaveTool("exiftool");
  Integer edit = 0;
  for (const TNoteLayout& layout : NoteLayouts()) {
    for (bool bigEndian : {false, true}) {
      const auto& [editName, editTag] = TagEdits()[size_t(edit++ % 3)];
      SCOPED_TRACE(std::string(layout.Name) + (bigEndian ? ", MM" : ", II") + ", edit of tag " + editName);
      const std::vector<Byte> file = CameraTiffWithNote(layout, bigEndian);
      ASSERT_EQ(NoteValues(file, layout), std::tuple(kNoteText1, kNoteText2, kNoteNumber));
      const std::vector<Byte> edited = Rewrite(file, -1, editTag);
      EXPECT_EQ(NoteValues(edited, layout), std::tuple(kNoteText1, kNoteText2, kNoteNumber));
      ExpectGreyPage(edited, 0, 20);
      if (layout.OurReaderKnows) {
        auto r = ReadWithOurReader(edited, 0, true);
        const TZVTIFFIFDReader& note = r->P.EXIF_MakerNote->NoteReader;
        EXPECT_EQ(note.EntryCount(), 3);
        EXPECT_EQ(r->P.EXIF_MakerNote->NoteReader.ReadString(kNoteTags[0], true), kNoteText1);
        EXPECT_EQ(r->P.EXIF_MakerNote->NoteReader.ReadString(kNoteTags[1], true), kNoteText2);
        EXPECT_EQ(r->P.EXIF_MakerNote->NoteReader.ReadInteger(kNoteTags[2], 0, 0), Int64(kNoteNumber));
      }
      if (!exiftool) continue;
      if (!layout.ExiftoolKnows) continue;
      const std::string before = ExiftoolAccount(file, "note-before.tif");
      EXPECT_EQ(before.find("Warning"), std::string::npos) << before;
      EXPECT_NE(before.find("Serial A"), std::string::npos) << before;
      EXPECT_NE(before.find(": 123456789"), std::string::npos) << before;
      EXPECT_EQ(ExiftoolAccount(edited, "note-after.tif"), before);
    }
  }
  if (!exiftool) GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed: our reader alone read the notes";
}

namespace {
// A w x h grey directory of one strip whose bytes count up from Base.
TDir SmallGrey(Integer W, Integer H, Byte Base) {
  TDir d;
  d.Long(256, {UInt64(W)}).Long(257, {UInt64(H)}).Short(258, {8}).Short(259, {1}).Short(262, {1});
  d.Short(277, {1}).Long(278, {UInt64(H)}).Long(254, {1});
  std::vector<Byte> strip;
  for (Integer k = 0; k < W * H; ++k) strip.push_back(Byte(Base + k));
  d.Strips.push_back(strip);
  return d;
}

// The strip bytes of directory Link of the SubIFD chain K of page 0, walked in the file.
std::vector<Byte> SubIFDStrip(const std::vector<Byte>& File, Integer K, Integer Link) {
  const bool big = File[0] == 'M';
  TMemoryStream m;
  LoadBytes(m, File);
  TZVTIFFIFDReader main, sub;
  main.Stream = sub.Stream = &m;
  main.IntelByteOrder = sub.IntelByteOrder = !big;
  Integer walked = 0;
  if (!main.ReadIFD(0, walked, ZVLoad32(File.data() + 4, big))) return {};
  const Int64 first = main.ReadInteger(330, K, 0);
  walked = 0;
  if (first <= 0 || !sub.ReadIFD(Link, walked, first)) return {};
  const Int64 at = sub.ReadInteger(273, 0, 0), n = sub.ReadInteger(279, 0, 0);
  if (at <= 0 || at + n > Int64(File.size())) return {};
  return std::vector<Byte>(File.begin() + at, File.begin() + at + n);
}
}  // namespace

// A page with SubIFDs (reduced-resolution images in chains, one with its own EXIF directory, as
// DNG-like files have them): after a tag edit every SubIFD and its pixels are where the offsets
// say, in our reader, a walk of the chains, and exiftool (nothing else changed, no warning).
TEST(TIFFHandler, AnEditedPagesSubIFDChainsKeepTheirImages) {
  const bool exiftool = zvtest::HaveTool("exiftool");
  Integer edit = 0;
  for (bool bigEndian : {false, true}) {
    for (Integer chains : {1, 2}) {
      const auto& [editName, editTag] = TagEdits()[size_t(edit++ % 3)];
      SCOPED_TRACE(std::string(bigEndian ? "MM" : "II") + ", " + std::to_string(chains) + " SubIFD values, edit of " +
                   editName);
      TDir page = GreyPage(20);
      page.Ascii(271, "Maker");
      TDir half = SmallGrey(2, 3, 100);
      TDir exif;
      exif.Rational(33434, {{1, 60}}).Ascii(42016, "0123456789abcdef0123456789abcdef");
      half.Subs.push_back({34665, exif});
      page.SubIFDChains.push_back({half, SmallGrey(1, 2, 140)});
      if (chains == 2) page.SubIFDChains.push_back({SmallGrey(3, 1, 170), SmallGrey(1, 1, 190), SmallGrey(2, 2, 200)});
      const std::vector<Byte> file = tifftest::BuildTiff({page, GreyPage(60)}, bigEndian);
      const std::vector<Byte> edited = Rewrite(file, -1, editTag);
      ExpectGreyPage(edited, 0, 20);
      ExpectGreyPage(edited, 1, 60);
      EXPECT_TRUE(OpensInTiffinfo(edited, "subifd.tif"));
      // Every directory of every chain holds its own strip.
      const std::vector<std::vector<TDir>>& all = page.SubIFDChains;
      for (Integer k = 0; k < Integer(all.size()); ++k)
        for (Integer link = 0; link < Integer(all[size_t(k)].size()); ++link)
          EXPECT_EQ(SubIFDStrip(edited, k, link), all[size_t(k)][size_t(link)].Strips[0]) << k << "/" << link;
      // Our reader reads the first image of each chain with its EXIF data.
      for (Integer k = 0; k < chains; ++k) {
        auto r = ReadWithOurReader(edited, 0, false, k);
        ASSERT_FALSE(r->Aborted);
        const TDir& d = all[size_t(k)][0];
        ASSERT_EQ(r->B.Width() * r->B.Height(), Integer(d.Strips[0].size()));
        EXPECT_EQ(r->B.GetPixel8(r->B.Width() - 1, r->B.Height() - 1), d.Strips[0].back());
        if (k == 0) {
          EXPECT_EQ(r->P.EXIF_ImageUniqueID, "0123456789abcdef0123456789abcdef");
        }
      }
      // The chains copied to the other page with their data, and deleted from the first.
      TMemoryStream in, out;
      LoadBytes(in, file);
      TZVTIFFHandler h;
      h.LoadFromStream(&in);
      h.CopyTag(0, h.FindTag(0, 330), 1, h);
      h.DeleteTag(0, h.FindTag(0, 330));
      EXPECT_EQ(h.FindTag(0, 330), -1);
      h.WriteToStream(&out, 1);
      const std::vector<Byte> second = StreamBytes(out);
      ExpectGreyPage(second, 0, 60);
      for (Integer k = 0; k < Integer(all.size()); ++k)
        for (Integer link = 0; link < Integer(all[size_t(k)].size()); ++link)
          EXPECT_EQ(SubIFDStrip(second, k, link), all[size_t(k)][size_t(link)].Strips[0]) << k << "/" << link;
      if (!exiftool) continue;
      const std::string before = ExiftoolAccount(file, "subifd-before.tif");
      EXPECT_EQ(before.find("Warning"), std::string::npos) << before;
      EXPECT_NE(before.find("0123456789abcdef0123456789abcdef"), std::string::npos) << before;
      EXPECT_EQ(ExiftoolAccount(edited, "subifd-after.tif"), before);
    }
  }
  // A SubIFD value that names no directory in the file (past its end) is kept as the number it
  // was, and the page loads and is written as before.
  TDir page = GreyPage(20);
  page.Long(330, {999999});
  const std::vector<Byte> edited = Rewrite(tifftest::BuildTiff({page}), -1, TagEdits()[0].second);
  ExpectGreyPage(edited, 0, 20);
  TMemoryStream m;
  LoadBytes(m, edited);
  TZVTIFFHandler h;
  h.LoadFromStream(&m);
  EXPECT_EQ(h.GetTagValue(h.Page(0), 330, 0), 999999);
  // One set by the caller as a number is written as that number.
  h.SetTagValue(h.Page(0), 330, 1234, 4);
  TMemoryStream out;
  h.WriteToStream(&out, -1);
  TZVTIFFHandler g;
  g.LoadFromStream(&out);
  EXPECT_EQ(g.GetTagValue(g.Page(0), 330, 0), 1234);
  if (!exiftool) GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed: our reader alone read the chains";
}

// An old-style JPEG page without interchange data keeps its tables apart (quantisation 519, DC
// 520 and AC 521 Huffman): after a tag edit each table offset still points at its table.
TEST(TIFFHandler, AnEditedOldStyleJpegPagesTablesMoveWithTheirOffsets) {
  std::vector<Byte> q(64), dc(16, 0), ac(16, 0);
  for (Integer k = 0; k < 64; ++k) q[size_t(k)] = Byte(k + 1);
  dc[0] = 2, ac[1] = 3;  // 2 and 3 symbols after the 16 counts
  dc.insert(dc.end(), {0xD1, 0xD2});
  ac.insert(ac.end(), {0xA1, 0xA2, 0xA3});
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "MM" : "II");
    // The tables stand in the data of a private tag; the table tags point into it.
    std::string held(q.begin(), q.end());
    held += std::string(dc.begin(), dc.end()) + std::string(ac.begin(), ac.end());
    TDir page = GreyPage(20);
    page.Short(259, {6}).Long(519, {0}).Long(520, {0}).Long(521, {0}).Bytes(65000, 7, held);
    std::vector<Byte> file = tifftest::BuildTiff({page}, bigEndian);
    const size_t dir = ZVLoad32(file.data() + 4, bigEndian);
    const Integer n = ZVLoad16(file.data() + dir, bigEndian);
    size_t heldAt = 0;
    for (Integer i = 0; i < n; ++i)
      if (ZVLoad16(file.data() + dir + 2 + 12 * i, bigEndian) == 65000) heldAt = ZVLoad32(file.data() + dir + 2 + 12 * i + 8, bigEndian);
    ASSERT_GT(heldAt, 0u);
    for (Integer i = 0; i < n; ++i) {
      Byte* e = file.data() + dir + 2 + 12 * i;
      const Word tag = ZVLoad16(e, bigEndian);
      if (tag >= 519 && tag <= 521) ZVStore32(e + 8, DWord(heldAt + (tag == 519 ? 0 : tag == 520 ? 64 : 82)), bigEndian);
    }
    const std::vector<Byte> edited = Rewrite(file, -1, TagEdits()[0].second);
    TMemoryStream m;
    LoadBytes(m, edited);
    TZVTIFFIFDReader r;
    r.Stream = &m;
    r.IntelByteOrder = !bigEndian;
    Integer walked = 0;
    ASSERT_TRUE(r.ReadIFD(0, walked, ZVLoad32(edited.data() + 4, bigEndian)));
    EXPECT_EQ(r.ReadString(270, true), "A description that moves the data");
    for (auto [tag, table] : {std::pair{519, &q}, {520, &dc}, {521, &ac}}) {
      const size_t at = size_t(r.ReadInteger(tag, 0, 0));
      ASSERT_LE(at + table->size(), edited.size()) << tag;
      EXPECT_EQ(std::vector<Byte>(edited.begin() + Int64(at), edited.begin() + Int64(at + table->size())), *table) << tag;
    }
  }
}

TEST(TIFFHandler, InjectsTheParametersTagsIntoAWrittenTiff) {
  TIOParams p;
  p.EXIF_Make = "Maker";
  p.EXIF_Model = "Model 7";
  p.EXIF_Artist = "Someone";
  p.SetExifExposureTime(0.004);
  p.EXIF_HasEXIFData = true;
  TDir page = GreyPage(20);
  page.Ascii(271, "old make");
  TMemoryStream m;
  LoadBytes(m, tifftest::BuildTiff({page, GreyPage(60)}));
  EXPECT_TRUE(InjectTIFFTags(&m, &m, "", &p, 0, ""));
  const std::vector<Byte> out = StreamBytes(m);
  EXPECT_TRUE(OpensInTiffinfo(out, "inject.tif"));
  ExpectGreyPage(out, 0, 20);
  ExpectGreyPage(out, 1, 60);
  auto r = ReadWithOurReader(out, 0, true);
  EXPECT_EQ(r->P.EXIF_Make, "Maker");
  EXPECT_EQ(r->P.EXIF_Model, "Model 7");
  EXPECT_EQ(r->P.EXIF_Artist, "Someone");
  EXPECT_NEAR(r->P.EXIF_ExposureTime, 0.004, 1e-6);
  TMemoryStream again;
  LoadBytes(again, out);
  TZVTIFFHandler h;
  h.LoadFromStream(&again);
  EXPECT_EQ(h.FindTag(0, 34853), -1);  // no GPS data, no GPS pointer
  EXPECT_GE(h.FindTag(0, 34665), 0);

  // With GPS data the pointer comes along; files in, file out.
  p.GPS_VersionID = "2.2.0.0";
  p.GPS_LatitudeRef = "N";
  p.GPS_LatitudeDegrees = 45;
  const std::string in = tifftest::TempPath("inject-in.tif"), result = tifftest::TempPath("inject-out.tif");
  const std::vector<Byte> src = tifftest::BuildTiff({GreyPage(20)});
  WriteFile(in, src);
  EXPECT_TRUE(InjectTIFFTags(nullptr, nullptr, in, &p, 0, result));
  TZVTIFFHandler g;
  ASSERT_TRUE(g.LoadFromFile(result));
  EXPECT_GE(g.FindTag(0, 34853), 0);
  std::remove(in.c_str());
  std::remove(result.c_str());

  // A big-endian target keeps its own tags (the EXIF block is little-endian).
  TMemoryStream big;
  LoadBytes(big, tifftest::BuildTiff({page}, true));
  InjectTIFFTags(&big, &big, "", &p, 0, "");
  auto rb = ReadWithOurReader(StreamBytes(big), 0, true);
  EXPECT_EQ(rb->P.EXIF_Make, "old make");
}


TEST(TIFFHandler, InjectionRefusesWhatItCannotDoAndCutsTheRewrittenStream) {
  TIOParams p;
  p.EXIF_Make = "Cut";
  p.EXIF_HasEXIFData = true;
  // Another byte order, a page that is not there, no TIFF: false, and the stream as it was.
  const std::vector<Byte> bigFile = tifftest::BuildTiff({GreyPage(20)}, true);
  const std::vector<Byte> onePage = tifftest::BuildTiff({GreyPage(20)});
  const std::vector<Byte> notTiff(100, 'x');
  for (auto [file, page] : {std::pair{&bigFile, 0}, std::pair{&onePage, 1}, std::pair{&notTiff, 0}}) {
    TMemoryStream m;
    LoadBytes(m, *file);
    EXPECT_FALSE(InjectTIFFTags(&m, &m, "", &p, page, ""));
    EXPECT_EQ(StreamBytes(m), *file);
  }
  // 64 KB that no entry refers to follow the structure: the rewritten stream ends with the new
  // structure instead of keeping them.
  std::vector<Byte> slack = tifftest::BuildTiff({GreyPage(20), GreyPage(60)});
  const size_t structure = slack.size();
  slack.resize(structure + 65536, 0xEE);
  TMemoryStream m;
  LoadBytes(m, slack);
  ASSERT_TRUE(InjectTIFFTags(&m, &m, "", &p, 0, ""));
  const std::vector<Byte> out = StreamBytes(m);
  EXPECT_LT(out.size(), structure + 4096);
  EXPECT_TRUE(OpensInTiffinfo(out, "cut.tif"));
  ExpectGreyPage(out, 1, 60);
  EXPECT_EQ(ReadWithOurReader(out, 0, true)->P.EXIF_Make, "Cut");
}

TEST(TIFFHandler, InjectedMakerNoteKeepsItsValuesOrIsLeftOut) {
  // A little-endian note whose out-of-line offsets count from the enclosing TIFF (as the EXIF
  // block test builds it): it lands elsewhere in the target, its offsets shifted with it.
  std::vector<Byte> note = {2, 0, 1, 0, 2, 0, 6, 0, 0, 0, 60, 0, 0, 0, 2, 0, 3, 0, 3, 0, 0, 0, 66, 0, 0, 0, 0, 0, 0, 0};
  note.insert(note.end(), {'W', 'X', 'Y', 'Z', '!', 0, 1, 1, 2, 2, 3, 3});
  TMemoryStream s;
  s.WriteBuffer(std::string(40, '.').data(), 40);
  s.WriteBuffer(note.data(), static_cast<Int64>(note.size()));
  s.SetPosition(40);
  TIOParams p;
  p.EXIF_HasEXIFData = true;
  p.EXIF_Make = "Unknown maker";
  p.EXIF_MakerNote->ReadMakerNote(&s, static_cast<Integer>(note.size()), true, 40, true, nullptr, 10);
  ASSERT_EQ(p.EXIF_MakerNote->NoteReader.ReadString(1, true), "WXYZ!");
  TMemoryStream m;
  LoadBytes(m, tifftest::BuildTiff({GreyPage(20), GreyPage(60)}));
  ASSERT_TRUE(InjectTIFFTags(&m, &m, "", &p, 1, ""));
  const std::vector<Byte> out = StreamBytes(m);
  auto r = ReadWithOurReader(out, 1, true);
  ASSERT_EQ(r->P.EXIF_MakerNote->NoteReader.EntryCount(), 2);
  EXPECT_EQ(r->P.EXIF_MakerNote->NoteReader.ReadString(1, true), "WXYZ!");
  EXPECT_EQ(r->P.EXIF_MakerNote->NoteReader.ReadInt64Array(2), (std::vector<Int64>{0x0101, 0x0202, 0x0303}));
  ExpectGreyPage(out, 1, 60);

  // A note kept as raw bytes that read as no directory: the relocator cannot walk it, so it
  // stays out and the rest of the EXIF directory goes in.
  const Byte savedMode = GetGlobalSettings()->MakerNoteMode;
  GetGlobalSettings()->MakerNoteMode = 3;
  TIOParams q;
  q.EXIF_HasEXIFData = true;
  q.EXIF_Make = "Raw note";
  q.SetExifExposureTime(0.5);
  const std::vector<Byte> junk = {0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  q.EXIF_MakerNote->SetRawNote(junk.data(), Integer(junk.size()));
  TMemoryStream j;
  LoadBytes(j, tifftest::BuildTiff({GreyPage(20)}));
  const bool injected = InjectTIFFTags(&j, &j, "", &q, 0, "");
  GetGlobalSettings()->MakerNoteMode = savedMode;
  ASSERT_TRUE(injected);
  TZVTIFFHandler h;
  j.SetPosition(0);
  h.LoadFromStream(&j);
  const Integer exif = h.FindTag(0, 34665);
  ASSERT_GE(exif, 0);
  const TZVTIFFEntries* sub = h.SubDirectory(h.Page(0)[size_t(exif)]);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(TZVTIFFHandler::FindTagInList(*sub, 37500), -1);
  EXPECT_GE(TZVTIFFHandler::FindTagInList(*sub, 33434), 0);
}

TEST(TIFFHandler, InjectedTagsReadBackInPillow) {
  if (!pilcheck::HasPil()) GTEST_SKIP() << "python3-pil is not installed: no independent reader of the injected tags";
  TIOParams p;
  p.EXIF_Make = "Pillow maker";
  p.EXIF_Model = "Model 8";
  p.EXIF_Artist = "Somebody";
  p.SetExifExposureTime(0.004);
  p.SetExifFNumber(2.8);
  p.EXIF_HasEXIFData = true;
  p.GPS_VersionID = "2.2.0.0";
  p.GPS_LatitudeRef = "N";
  p.GPS_LatitudeDegrees = 45;
  p.GPS_LatitudeMinutes = 30;
  TDir page = GreyPage(20);
  page.Ascii(271, "old make");
  TMemoryStream m;
  LoadBytes(m, tifftest::BuildTiff({page, GreyPage(60)}));
  ASSERT_TRUE(InjectTIFFTags(&m, &m, "", &p, 0, ""));
  const std::string path = pilcheck::Temp("injected.tif");
  const std::vector<Byte> out = StreamBytes(m);
  WriteFile(path, out);
  // Pillow reads the descriptive tags, the EXIF and GPS directories and the unchanged pixels of
  // both pages.
  EXPECT_TRUE(pilcheck::RunPil(R"(
im = Image.open(sys.argv[1])
tags = im.tag_v2
assert tags[271] == "Pillow maker", tags.get(271)
assert tags[272] == "Model 8", tags.get(272)
assert tags[315] == "Somebody", tags.get(315)
exif = im.getexif()
sub = exif.get_ifd(0x8769)
assert abs(float(sub[33434]) - 0.004) < 1e-9, sub.get(33434)
assert abs(float(sub[33437]) - 2.8) < 1e-6, sub.get(33437)
gps = exif.get_ifd(0x8825)
assert gps[1] == "N", gps.get(1)
assert abs(float(gps[2][0]) - 45) < 1e-9 and abs(float(gps[2][1]) - 30) < 1e-9, gps.get(2)
for page, base in ((0, 20), (1, 60)):
    im.seek(page)
    assert im.size == (4, 6), im.size
    assert list(im.getdata()) == [base + k for k in range(24)], list(im.getdata())
)", {path}));
  std::remove(path.c_str());
}

TEST(TIFFHandler, InjectedTagsReadBackInExiftool) {
  if (std::system("command -v exiftool >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed: no second reader of the injected tags";
  TIOParams p;
  p.EXIF_Make = "Exif maker";
  p.EXIF_Model = "Model 9";
  p.EXIF_Artist = "Anyone";
  p.SetExifExposureTime(0.004);
  p.SetExifFNumber(2.8);
  p.EXIF_HasEXIFData = true;
  p.GPS_VersionID = "2.2.0.0";
  p.GPS_LatitudeRef = "S";
  p.GPS_LatitudeDegrees = 45;
  p.GPS_LatitudeMinutes = 30;
  p.GPS_LongitudeRef = "E";
  p.GPS_LongitudeDegrees = 7;
  TDir page = GreyPage(20);
  page.Ascii(271, "old make");
  TMemoryStream m;
  LoadBytes(m, tifftest::BuildTiff({page, GreyPage(60)}));
  ASSERT_TRUE(InjectTIFFTags(&m, &m, "", &p, 0, ""));
  const std::string path = tifftest::TempPath("exiftool.tif");
  const std::vector<Byte> out = StreamBytes(m);
  WriteFile(path, out);
  // One tab-separated line of plain values, in the order asked.
  std::string line;
  if (FILE* f = popen(("exiftool -T -n -IFD0:Make -IFD0:Model -IFD0:Artist -ExifIFD:ExposureTime -ExifIFD:FNumber "
                       "-GPS:GPSVersionID -GPS:GPSLatitudeRef -GPS:GPSLatitude -GPS:GPSLongitudeRef "
                       "-GPS:GPSLongitude '" + path + "' 2>&1")
                          .c_str(),
                      "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) line += buf;
    pclose(f);
  }
  std::remove(path.c_str());
  EXPECT_EQ(line, "Exif maker\tModel 9\tAnyone\t0.004\t2.8\t2 2 0 0\tS\t45.5\tE\t7\n");
  EXPECT_TRUE(OpensInTiffinfo(out, "exiftool-pages.tif"));
  ExpectGreyPage(out, 1, 60);
}

TEST(TIFFHandler, PlatformWriterInjectsTagsIntoTiffStructuredOutput) {
  // The JPEG XR encoder writes a TIFF structure: the parameters' tags go into it and the image
  // still decodes to the same pixels.
  TZVBitmap image(4, 6, zv8g);
  for (Integer y = 0; y < 6; ++y)
    for (Integer x = 0; x < 4; ++x) static_cast<Byte*>(image.Scanline(y))[x] = Byte(30 + y * 4 + x);
  TIOParams p;
  p.EXIF_Make = "Injected";
  p.HDP_Lossless = true;
  TMemoryStream m;
  TZVAbortFlag abort{false};
  TZVProgressRecord progress;
  progress.Aborting = &abort;
  WriteWICStream(&m, zvfHDP, image, progress, &p);
  ASSERT_FALSE(abort);
  TZVTIFFHandler h;
  m.SetPosition(0);
  h.LoadFromStream(&m);
  EXPECT_GE(h.FindTag(0, 271), 0);
  m.SetPosition(0);
  TZVBitmap back;
  TIOParams q;
  q.NativePixelFormat = true;
  ReadWICStream(&m, zvfHDP, &back, false, progress, &q);
  ASSERT_FALSE(abort);
  EXPECT_EQ(q.EXIF_Make, "Injected");
  ASSERT_EQ(back.PixelFormat(), zv8g);
  for (Integer y = 0; y < 6; ++y)
    for (Integer x = 0; x < 4; ++x) EXPECT_EQ(static_cast<const Byte*>(back.constScanLine(y))[x], Byte(30 + y * 4 + x));
}

}  // namespace

}  // namespace zvt_tiffhandler_test
