// The TIFF page and tag editor: pages and their image data survive a rewrite (checked with our
// reader and, when installed, libtiff's tiffinfo), tag edits, copies across handlers, old-style
// JPEG pages, damaged files; and the tag injection into a TIFF written by another encoder.
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <tuple>
#include "Classes.h"
#include "hyzvdefs.h"
#include "pil_support.h"
#include "tiff_test_support.h"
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
using tifftest::TDir;

// A 4 x 6 8-bit grey page in three strips of two rows.
TDir GreyPage(Byte Base) {
  TDir d;
  d.Long(256, {4}).Long(257, {6}).Short(258, {8}).Short(259, {1}).Short(262, {1}).Short(277, {1}).Short(278, {2});
  for (Integer s = 0; s < 3; ++s) {
    std::vector<Byte> strip;
    for (Integer k = 0; k < 8; ++k) strip.push_back(Byte(Base + s * 8 + k));
    d.Strips.push_back(strip);
  }
  return d;
}

std::vector<Byte> StreamBytes(TMemoryStream& M) {
  std::vector<Byte> b(size_t(M.Size()));
  M.SetPosition(0);
  if (!b.empty()) M.ReadBuffer(b.data(), Int64(b.size()));
  return b;
}

void LoadBytes(TMemoryStream& M, const std::vector<Byte>& B) {
  M.Clear();
  M.WriteBuffer(B.data(), Int64(B.size()));
  M.SetPosition(0);
}

std::vector<Byte> Rewrite(const std::vector<Byte>& File, Integer PageIndex = -1,
                          const std::function<void(TZVTIFFHandler&)>& Edit = {}) {
  TMemoryStream in, out;
  LoadBytes(in, File);
  TZVTIFFHandler h;
  h.LoadFromStream(&in);
  if (Edit) Edit(h);
  h.WriteToStream(&out, PageIndex);
  return StreamBytes(out);
}

struct TReadBack {
  TZVBitmap B;
  TIOParams P;
  Integer Pages = 0;
  bool Aborted = false;
};

std::unique_ptr<TReadBack> ReadWithOurReader(const std::vector<Byte>& File, Integer Page = 0, bool ParamsOnly = false) {
  auto r = std::make_unique<TReadBack>();
  r->P.NativePixelFormat = true;
  r->P.TIFF_ImageIndex = Page;
  TMemoryStream m;
  LoadBytes(m, File);
  TZVAbortFlag abort{false};
  TZVProgressRecord progress;
  progress.Aborting = &abort;
  std::unique_ptr<TZVMask> mask;
  ReadTIFFStream(&r->B, &m, r->Pages, &r->P, progress, mask, {.ParamsOnly = ParamsOnly});
  r->Aborted = abort;
  return r;
}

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
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(File.data()), std::streamsize(File.size()));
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
  TDir exif;
  exif.Rational(33434, {{1, 125}}).Bytes(37500, 7, std::string(note.begin(), note.end()));
  TDir page = GreyPage(20);
  page.Ascii(271, "Canon").Ascii(272, "Canon EOS 5D Mark IV");
  page.Subs.push_back({34665, exif});
  std::vector<Byte> file = tifftest::BuildTiff({page}, BigEndian);
  // The note's place, found through the EXIF directory; its two offsets then count from the file.
  TMemoryStream m;
  LoadBytes(m, file);
  TZVTIFFIFDReader main, sub;
  main.Stream = sub.Stream = &m;
  main.IntelByteOrder = sub.IntelByteOrder = !BigEndian;
  Integer walked = 0;
  EXPECT_TRUE(main.ReadIFD(0, walked, BigEndian ? file[7] | file[6] << 8 : file[4] | file[5] << 8));
  EXPECT_TRUE(sub.ReadIFD(0, walked, main.ReadInteger(34665, 0, 0)));
  const Integer at = Integer(sub.GetValueOffset(sub.FindTag(37500)));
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
    std::ofstream(before, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    std::ofstream(after, std::ios::binary)
        .write(reinterpret_cast<const char*>(edited.data()), std::streamsize(edited.size()));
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
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(src.data()), std::streamsize(src.size()));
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
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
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
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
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
