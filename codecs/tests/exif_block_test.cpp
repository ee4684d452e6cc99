// EXIF blocks written and read through the TIFF codec, their directories as written, camera
// metadata found in streams, thumbnails, and XMP payloads.
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include "Classes.h"
#include "pil_support.h"
#include "tiff_test_support.h"
#include "zvexif.h"
#include "zvioparams.h"
#include "zvmask.h"
#include "zvmakernote.h"
#include "zvtiff.h"
#include "zvtiffdir.h"
#include "zvxBitmaps.h"

namespace zvt_exif_block_test {

namespace {
using tifftest::TDir;

// Several tests share these values as their source, and some of them repeat the values as
// literals, the Python script for Pillow included, so a change here has to be carried into each.
// Fields not set here count too: one test expects tag 37383 to be missing because nothing gives it
// a value.
void FillExif(TIOParams& P) {
  P.EXIF_HasEXIFData = true;
  P.EXIF_Make = "Maker";
  P.EXIF_Model = "Model 7";
  P.EXIF_ImageDescription = "A description";
  P.EXIF_Artist = "Someone";
  P.EXIF_DateTime = "2024:02:29 12:34:56";
  P.SetExifOrientation(6);
  P.SetExifXResolution(300);
  P.SetExifYResolution(150);
  P.EXIF_Rating = 4;
  P.EXIF_XPTitle = u"Titel \u00e9";
  // 0.3125 is 5/16 and exact in binary, while 0.329 is not, so the second value is the one that
  // shows what the stored fraction loses.
  P.EXIF_WhitePoint = {0.3125, 0.329};
  P.SetExifExposureTime(0.004);
  P.SetExifFNumber(2.8);
  P.SetExifExposureBiasValue(-0.5);
  P.SetExifBrightnessValue(-2.25);
  P.SetExifFlash(16);
  P.EXIF_ISOSpeedRatings = {100, 200};
  P.EXIF_ExifVersion = "0230";
  P.EXIF_DateTimeOriginal = "2024:02:29 12:00:00";
  // A slot of -1 is unused: these four slots are written as three values, and the fourth comes
  // back as -1.
  P.EXIF_SubjectArea = {10, 20, 30, -1};
  P.EXIF_SubjectLocationX = 5;
  P.EXIF_SubjectLocationY = 6;
  P.EXIF_UserComment = u"Hello \u263a";
  P.EXIF_LensModel = "Lens 50mm";
  P.EXIF_InteropIndex = "R98";
  P.EXIF_InteropVersion = "0100";
  P.GPS_VersionID = "2.2.0.0";
  P.GPS_LatitudeRef = "N";
  P.GPS_LatitudeDegrees = 48;
  P.GPS_LatitudeMinutes = 8;
  P.GPS_LatitudeSeconds = 30;
  P.GPS_LongitudeRef = "E";
  P.GPS_LongitudeDegrees = 11;
  P.GPS_LongitudeMinutes = 34;
  P.GPS_LongitudeSeconds = 15.5;
  P.GPS_DestLatitudeRef = "N";
  P.GPS_DestLongitudeRef = "E";
  P.GPS_AltitudeRef = "0";
  P.GPS_Altitude = 520;
  P.GPS_MapDatum = "WGS-84";
  P.GPS_DateStamp = "2024:02:29";
}

TEST(ExifBlock, FieldsSurviveBuildingAndParsing) {
  TIOParams src;
  FillExif(src);
  const std::vector<Byte> block = BuildExifBlock(&src, true);
  ASSERT_TRUE(IsExifHeader(block.data(), static_cast<Integer>(block.size())));
  TIOParams dst;
  ASSERT_EQ(ParseExifBlock(block.data(), static_cast<Integer>(block.size()), &dst, true), 1);
  EXPECT_TRUE(dst.EXIF_HasEXIFData);
  EXPECT_EQ(dst.EXIF_Make, "Maker");
  EXPECT_EQ(dst.EXIF_Model, "Model 7");
  EXPECT_EQ(dst.EXIF_ImageDescription, "A description");
  EXPECT_EQ(dst.EXIF_DateTime, "2024:02:29 12:34:56");
  EXPECT_EQ(dst.EXIF_Orientation, 6);
  // Parsing fills the general image parameters as well as the EXIF ones: orientation 6 also lands
  // in TIFF_Orientation, and the vertical resolution of 150 in DpiY.
  EXPECT_EQ(dst.TIFF_Orientation, 6);
  EXPECT_DOUBLE_EQ(dst.EXIF_XResolution, 300);
  EXPECT_EQ(dst.DpiY, 150);
  EXPECT_EQ(dst.EXIF_Rating, 4);
  EXPECT_EQ(dst.EXIF_XPTitle, u"Titel \u00e9");
  EXPECT_NEAR(dst.EXIF_WhitePoint[1], 0.329, 1e-6);
  EXPECT_NEAR(dst.EXIF_ExposureTime, 0.004, 1e-9);
  EXPECT_NEAR(dst.EXIF_FNumber, 2.8, 1e-9);
  EXPECT_NEAR(dst.EXIF_ExposureBiasValue, -0.5, 1e-9);  // negative values keep their sign
  EXPECT_NEAR(dst.EXIF_BrightnessValue, -2.25, 1e-9);
  EXPECT_EQ(dst.EXIF_Flash, 16);
  EXPECT_EQ(dst.EXIF_ISOSpeedRatings, (std::array<Integer, 2>{100, 200}));
  EXPECT_EQ(dst.EXIF_ExifVersion, "0230");
  EXPECT_EQ(dst.EXIF_SubjectArea, (std::array<Integer, 4>{10, 20, 30, -1}));
  EXPECT_EQ(dst.EXIF_SubjectLocationY, 6);
  EXPECT_EQ(dst.EXIF_UserComment, u"Hello \u263a");  // no terminator grows into the text
  // The source never sets a code, so this is the default one. The explicit length of 8 keeps the
  // closing zero byte, which a plain literal would lose in the conversion to a string.
  EXPECT_EQ(dst.EXIF_UserCommentCode, std::string("UNICODE\0", 8));
  EXPECT_EQ(dst.EXIF_LensModel, "Lens 50mm");
  EXPECT_EQ(dst.EXIF_InteropIndex, "R98");
  EXPECT_EQ(dst.EXIF_InteropVersion, "0100");
  EXPECT_EQ(dst.GPS_VersionID, "2.2");
  EXPECT_EQ(dst.GPS_LatitudeRef, "N");
  EXPECT_EQ(dst.GPS_LongitudeRef, "E");
  EXPECT_EQ(dst.GPS_DestLatitudeRef, "N");
  EXPECT_EQ(dst.GPS_DestLongitudeRef, "E");
  EXPECT_NEAR(dst.GPS_LongitudeSeconds, 15.5, 1e-9);
  EXPECT_NEAR(dst.GPS_Altitude, 520, 1e-9);
  EXPECT_EQ(dst.GPS_MapDatum, "WGS-84");
  EXPECT_EQ(dst.GPS_DateStamp, "2024:02:29");
  // The value-tracked fields are present exactly where they hold a value.
  for (Integer tag : {33434, 33437, 37380, 37379, 37385})
    EXPECT_NE(std::find(dst.EXIF_Tags.begin(), dst.EXIF_Tags.end(), tag), dst.EXIF_Tags.end()) << tag;
  // FillExif gives this tag no value, so a reader that lists it would be reporting a field the
  // block does not hold.
  EXPECT_EQ(std::find(dst.EXIF_Tags.begin(), dst.EXIF_Tags.end(), 37383), dst.EXIF_Tags.end());
  // A block without thumbnail directory leaves the thumbnail empty.
  ASSERT_TRUE(dst.EXIF_Bitmap);
  EXPECT_TRUE(dst.EXIF_Bitmap->IsEmpty());
}

// The thumbnail travels as the second directory and comes back turned upright by the orientation.
TEST(ExifBlock, TheThumbnailIsTheSecondDirectory) {
  TIOParams src;
  FillExif(src);
  src.EXIF_Bitmap = std::make_unique<TZVBitmap>(16, 8, zv24RGB);
  // TRGB takes its blue value first, so 200 is blue and 50 is red, as the checks on c.b and c.r
  // below expect. One colour everywhere keeps the pixel check independent of the turn, which the
  // swapped width and height prove instead.
  for (Integer y = 0; y < 8; ++y)
    for (Integer x = 0; x < 16; ++x) src.EXIF_Bitmap->SetPixel24(x, y, TRGB{Byte(200), Byte(100), Byte(50)});
  const std::vector<Byte> block = BuildExifBlock(&src, true);
  TIOParams dst;
  ASSERT_EQ(ParseExifBlock(block.data(), static_cast<Integer>(block.size()), &dst, true), 1);
  ASSERT_TRUE(dst.EXIF_Bitmap);
  EXPECT_EQ(dst.EXIF_Bitmap->Width(), 8);  // orientation 6 turns it
  EXPECT_EQ(dst.EXIF_Bitmap->Height(), 16);
  // The position must lie inside the turned image of 8 by 16, not the source's 16 by 8. The
  // tolerance of 6 allows for small colour changes on the way through the block.
  const TRGB c = dst.EXIF_Bitmap->GetPixelAsRGB(3, 5);
  EXPECT_NEAR(c.b, 200, 6);
  EXPECT_NEAR(c.r, 50, 6);
  EXPECT_EQ(dst.EXIF_Make, "Maker");
}

// A maker note whose offsets count from the enclosing structure is moved with the EXIF data: its
// values read back from the block.
TEST(ExifBlock, MakerNoteOffsetsPointIntoTheWrittenBlock) {
  // A little-endian note (directory of two entries) at TIFF offset 30 of a structure at 10.
  std::vector<Byte> note = {2, 0, 1, 0, 2, 0, 6, 0, 0, 0, 60, 0, 0, 0, 2, 0, 3, 0, 3, 0, 0, 0, 66, 0, 0, 0, 0, 0, 0, 0};
  // The directory above takes 2 + 2 * 12 + 4 = 30 bytes, so with the note at TIFF offset 30 its
  // data starts at offset 60. The text with its zero byte fills 60 to 65, and the three 16-bit
  // values start at 66, just as the two entries say. Adding or removing an entry shifts both
  // offsets.
  note.insert(note.end(), {'W', 'X', 'Y', 'Z', '!', 0, 1, 1, 2, 2, 3, 3});
  TMemoryStream s;
  // These 40 bytes put the note at stream position 40, which is 30 bytes into a structure that
  // starts at 10.
  s.WriteBuffer(std::string(40, '.').data(), 40);
  s.WriteBuffer(note.data(), static_cast<Int64>(note.size()));
  s.SetPosition(40);
  TIOParams src;
  src.EXIF_HasEXIFData = true;
  src.EXIF_Make = "Unknown maker";
  // Position 40 is where the note begins, and 10 is the start its offsets count from: offset 60 is
  // found at stream position 70.
  src.EXIF_MakerNote->ReadMakerNote(&s, static_cast<Integer>(note.size()), true, 40, true, nullptr, 10);
  // Reading the value before anything is written shows that the note itself was understood, so a
  // failure further down points to the building or parsing of the block.
  ASSERT_EQ(src.EXIF_MakerNote->NoteReader.ReadString(1, true), "WXYZ!");
  const std::vector<Byte> block = BuildExifBlock(&src, true);
  TIOParams dst;
  ASSERT_EQ(ParseExifBlock(block.data(), static_cast<Integer>(block.size()), &dst, true), 1);
  ASSERT_EQ(dst.EXIF_MakerNote->NoteReader.EntryCount(), 2);
  EXPECT_EQ(dst.EXIF_MakerNote->NoteReader.ReadString(1, true), "WXYZ!");
  // Both bytes of each value are equal, so this checks where the data lies and not the byte order
  // it is read in.
  EXPECT_EQ(dst.EXIF_MakerNote->NoteReader.ReadInt64Array(2), (std::vector<Int64>{0x0101, 0x0202, 0x0303}));
}

TEST(ExifBlock, MissingHeaderLeavesTheParametersAlone) {
  TIOParams src;
  FillExif(src);
  std::vector<Byte> block = BuildExifBlock(&src, true);
  // One changed letter is enough to break the "Exif" signature while the TIFF structure behind it
  // stays intact, so the refusal can only come from the header check.
  block[0] = 'e';
  TIOParams dst;
  EXPECT_EQ(ParseExifBlock(block.data(), static_cast<Integer>(block.size()), &dst, true), 0);
  EXPECT_FALSE(dst.EXIF_HasEXIFData);
  EXPECT_TRUE(dst.EXIF_Make.empty());
  // The last argument of building and parsing must agree: false means that the block starts
  // directly with the TIFF header, here with the 'I' of little-endian order. The parameters
  // refused above are used again, which shows that the failed parse left them fit for use.
  const std::vector<Byte> bare = BuildExifBlock(&src, false);
  EXPECT_EQ(bare[0], 'I');
  EXPECT_EQ(ParseExifBlock(bare.data(), static_cast<Integer>(bare.size()), &dst, false), 1);
  EXPECT_EQ(dst.EXIF_Make, "Maker");
}

// The block's layout: "Exif" 00 00, the TIFF header, the main directory at offset 8 and every
// value and sub-directory behind it.
TEST(ExifBlock, TheMainDirectoryFollowsTheHeaderAndItsDataFollowsIt) {
  TIOParams p;
  FillExif(p);
  const std::vector<Byte> block = BuildExifBlock(&p, true);
  // This has to stop the test on a short block, because the next check forms an iterator 14 bytes
  // in.
  ASSERT_GT(block.size(), 16u);
  EXPECT_EQ(std::vector<Byte>(block.begin(), block.begin() + 14),
            (std::vector<Byte>{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0}));
  TMemoryStream m;
  // Offsets in the structure count from the TIFF header, so the six signature bytes are left out.
  // Stream positions and stored offsets are then the same numbers, and the main directory can be
  // read at 8.
  m.WriteBuffer(block.data() + 6, Int64(block.size() - 6));
  TZVTIFFIFDReader main;
  main.Stream = &m;
  Integer walked = 0;
  ASSERT_TRUE(main.ReadIFD(0, walked, 8));
  // A directory is a 2-byte count, 12 bytes an entry and a 4-byte link to the next one. With 10
  // entries at offset 8 it would end at 8 + 2 + 120 + 4 = 134.
  const Int64 end = 8 + 2 + 12 * Int64(main.EntryCount()) + 4;
  for (Integer i = 0; i < main.EntryCount(); ++i) {
    // Values of up to 4 bytes stand in the entry itself and have no offset to check. The EXIF and
    // GPS pointers (34665 and 34853) also fit into 4 bytes, but what they hold is an offset, so
    // they are named on their own.
    const bool outOfLine = main.GetDataSize(i) > 4;
    const Word tag = main.Entry(i).Tag;
    if (outOfLine || tag == 34665 || tag == 34853) {
      EXPECT_GE(Int64(main.GetValueOffset(i)), end) << tag;
    }
  }
  TIOParams back;
  ASSERT_EQ(ParseExifBlock(block.data(), static_cast<Integer>(block.size()), &back, true), 1);
  EXPECT_EQ(back.EXIF_Make, "Maker");
  EXPECT_EQ(back.EXIF_LensModel, "Lens 50mm");
  EXPECT_EQ(back.GPS_MapDatum, "WGS-84");
}

// The directories as written: which entries, their types and counts.
struct TWritten {
  // The readers keep a pointer to this stream, so it is declared before them and outlives them. A
  // copied or moved object would have readers that still point to the old object's stream.
  TMemoryStream Stream;
  TZVTIFFIFDReader Main, Exif, Gps;
  // The work is done in a void method because the ASSERT macros return from the function they
  // stand in, which a constructor does not allow. A failure there ends Load only, and the test
  // goes on with directories that were not read.
  explicit TWritten(TIOParams& P) { Load(P); }
  void Load(TIOParams& P) {
    ASSERT_TRUE(WriteExifTIFFStructure(&Stream, &P));
    for (TZVTIFFIFDReader* r : {&Main, &Exif, &Gps}) r->Stream = &Stream;
    Integer walked = 0;
    // Bytes 4 to 7 of the TIFF header hold the offset of the first directory. They are copied
    // straight into an integer, which fits a little-endian structure on a little-endian machine.
    Stream.SetPosition(4);
    DWord first = 0;
    Stream.ReadBuffer(&first, 4);
    ASSERT_TRUE(Main.ReadIFD(0, walked, first));
    ASSERT_TRUE(Exif.ReadIFD(0, walked, Main.ReadInteger(34665, 0, 0)));
    const Int64 gps = Main.ReadInteger(34853, 0, 0);
    // The GPS directory is optional, unlike the EXIF one above: without the pointer the value is
    // 0, and the reader stays without entries.
    if (gps > 0) Gps.ReadIFD(0, walked, gps);
  }
};

TEST(ExifBlock, DirectoriesHoldTheEntriesTheirValuesAsk) {
  TIOParams p;
  // Here 0 marks the unused second slot, so one value is expected; in the subject area below, -1
  // does the same and leaves two.
  p.EXIF_ISOSpeedRatings = {100, 0};
  p.EXIF_SubjectArea = {10, 20, -1, -1};
  p.EXIF_UserComment = u"abc";
  {
    // The structure is written from the parameters as they are at this moment, so the changes made
    // after this block need a second object to be seen.
    TWritten w(p);
    EXPECT_LT(w.Main.FindTag(34853), 0);  // no GPS version: no GPS directory
    EXPECT_LT(w.Main.FindTag(531), 0);    // YCbCr positioning at its default
    EXPECT_LT(w.Main.FindTag(274), 0);    // orientation 1, which a missing tag means
    EXPECT_LT(w.Exif.FindTag(36864), 0);  // no EXIF version
    const Integer iso = w.Exif.FindTag(34855);
    ASSERT_GE(iso, 0);
    EXPECT_EQ(w.Exif.GetValueCount(iso), 1);
    EXPECT_EQ(w.Exif.ReadInteger(34855, 0, 0), 100);
    EXPECT_EQ(w.Exif.GetValueCount(w.Exif.FindTag(37396)), 2);
    // 8 bytes of code, 3 characters of 2 bytes and a 2-byte terminator make 16.
    EXPECT_EQ(w.Exif.GetValueCount(w.Exif.FindTag(37510)), 16);
    EXPECT_EQ(w.Exif.ReadString(37510, false), std::string("UNICODE\0a\0b\0c\0\0\0", 16));
  }
  p.EXIF_ISOSpeedRatings = {100, 200};
  p.EXIF_SubjectArea = {10, 20, 30, -1};
  p.EXIF_UserCommentCode = std::string("ASCII\0\0\0", 8);
  // The two missing parts are filled with zeros: the last check of this test finds the bytes 2, 2,
  // 0, 0.
  p.GPS_VersionID = "2.2";
  p.GPS_DOP = 1.5;
  p.SetExifOrientation(3);
  TWritten w(p);
  // The values set and no others: no time, status, measure mode or destination of their own.
  EXPECT_EQ(w.Gps.EntryCount(), 2);
  EXPECT_GE(w.Gps.FindTag(11), 0);
  EXPECT_EQ(w.Main.ReadInteger(274, 0, 0), 3);
  EXPECT_EQ(w.Exif.GetValueCount(w.Exif.FindTag(34855)), 2);
  EXPECT_EQ(w.Exif.ReadInteger(34855, 1, 0), 200);
  EXPECT_EQ(w.Exif.GetValueCount(w.Exif.FindTag(37396)), 3);
  // With the ASCII code a character takes one byte: 8 + 3 + 1 for the terminator makes 12.
  EXPECT_EQ(w.Exif.GetValueCount(w.Exif.FindTag(37510)), 12);
  ASSERT_GE(w.Main.FindTag(34853), 0);
  EXPECT_EQ(w.Gps.ReadString(0, false), std::string("\x02\x02\x00\x00", 4));
}

// The tag numbers of the main, EXIF, interoperability and GPS directories of a TIFF structure.
struct TTagSets {
  // Sets compare which tags are present, whatever their order, type or value, and a tag written
  // twice would count once.
  std::set<Integer> Main, Exif, Interop, Gps;
  bool operator==(const TTagSets&) const = default;
};

std::set<Integer> DirectoryTags(TMemoryStream& M, bool Intel, Int64 At) {
  TZVTIFFIFDReader r;
  r.Stream = &M;
  r.IntelByteOrder = Intel;
  Integer walked = 0;
  std::set<Integer> tags;
  // An offset of 0 and a directory that cannot be read both give an empty set, so a caller cannot
  // tell a missing directory from a broken one.
  if (At > 0 && r.ReadIFD(0, walked, At))
    for (Integer i = 0; i < r.EntryCount(); ++i) tags.insert(r.Entry(i).Tag);
  return tags;
}

TTagSets TagSets(const std::vector<Byte>& Tiff) {
  TMemoryStream m;
  m.WriteBuffer(Tiff.data(), Int64(Tiff.size()));
  // The input must be a bare TIFF structure of at least 8 bytes without the "Exif" signature.
  // Whatever does not start with 'I' is taken as big-endian.
  const bool intel = Tiff.at(0) == 'I';
  TZVTIFFIFDReader main;
  main.Stream = &m;
  main.IntelByteOrder = intel;
  Integer walked = 0;
  // The header's offset is put together by hand in the file's byte order: 8, 0, 0, 0 after "II"
  // and 0, 0, 0, 8 after "MM" both give 8.
  const Int64 first = intel ? Int64(Tiff[4] | Tiff[5] << 8 | Tiff[6] << 16 | Tiff[7] << 24)
                            : Int64(Tiff[7] | Tiff[6] << 8 | Tiff[5] << 16 | Tiff[4] << 24);
  TTagSets t;
  if (!main.ReadIFD(0, walked, first)) return t;
  t.Main = DirectoryTags(m, intel, first);
  const Int64 exif = main.ReadInteger(34665, 0, 0);
  t.Exif = DirectoryTags(m, intel, exif);
  t.Gps = DirectoryTags(m, intel, main.ReadInteger(34853, 0, 0));
  // The interoperability pointer stands in the EXIF directory, not in the main one. That directory
  // is opened a second time here because DirectoryTags returns tag numbers only, not their values.
  if (exif > 0) {
    TZVTIFFIFDReader e;
    e.Stream = &m;
    e.IntelByteOrder = intel;
    if (e.ReadIFD(0, walked, exif)) t.Interop = DirectoryTags(m, intel, e.ReadInteger(40965, 0, 0));
  }
  return t;
}

std::string Describe(const TTagSets& T) {
  std::string s;
  for (const auto& [name, set] : {std::pair{"main", &T.Main}, {"exif", &T.Exif}, {"interop", &T.Interop}, {"gps", &T.Gps}}) {
    s += std::string(name) + ":";
    // The set yields its tags in rising order, so the written and the source line of a failure
    // message can be compared by eye. An interoperability directory with only tag 1 prints as
    // "interop: 1; ".
    for (Integer tag : *set) s += " " + std::to_string(tag);
    s += "; ";
  }
  return s;
}

// A camera's EXIF block (big-endian, as many cameras write it). Sparse: without orientation,
// EXIF version, interoperability version, GPS version, altitude, status, measure mode or
// destination, but with a GPS time of midnight and a DOP of 0. Full: with all of those.
std::vector<Byte> CameraExifBlock(bool Full) {
  TDir interop;
  interop.Ascii(1, "R98");
  TDir exif;
  exif.Rational(33434, {{1, 120}}).Ascii(36867, "2023:05:14 00:00:00");
  exif.Subs.push_back({40965, interop});
  TDir gps;
  gps.Ascii(1, "N").Rational(2, {{48, 1}, {51, 1}, {2960, 100}}).Ascii(3, "E").Rational(4, {{2, 1}, {17, 1}, {0, 1}});
  // Midnight and a DOP of 0 are real values made of zeros. A writer that takes zero for "not set"
  // would lose tags 7 and 11 here.
  gps.Rational(7, {{0, 1}, {0, 1}, {0, 1}}).Rational(11, {{0, 1}}).Ascii(29, "2023:05:14");
  TDir main;
  main.Ascii(271, "Camera").Rational(282, {{72, 1}}).Rational(283, {{72, 1}}).Short(296, {2});
  if (Full) {
    // Orientation 1 is what a missing tag means as well, yet a source that states it must get it
    // back.
    main.Short(274, {1});
    exif.Bytes(36864, 7, "0230");
    // The interoperability directory was copied when it was added to the EXIF one, so the copy is
    // extended; a change to the local variable would no longer reach the block.
    exif.Subs[0].second.Bytes(2, 7, "0100");
    gps.Bytes(0, 1, std::string("\x02\x03\x00\x00", 4)).Short(5, {0}).Rational(6, {{0, 1}});
    gps.Ascii(9, "A").Ascii(10, "3").Ascii(19, "N").Rational(20, {{0, 1}, {0, 1}, {0, 1}});
    gps.Ascii(21, "E").Rational(22, {{0, 1}, {0, 1}, {0, 1}});
  }
  // The two directories are copied into the main one here, so this must follow the additions made
  // for the full block.
  main.Subs.push_back({34665, exif});
  main.Subs.push_back({34853, gps});
  return tifftest::BuildTiff({main}, true);
}

// What a read leaves for a missing tag is no value to write: a block built from a camera's
// EXIF holds the camera's tags and no others, however the parameters travelled.
TEST(ExifBlock, ASavedBlockHoldsTheTagsItsSourceHeld) {
  struct TPath {
    const char* Name;
    std::function<void(TIOParams& From, TIOParams& To)> Carry;
  };
  const TPath paths[] = {
      {"parsed", [](TIOParams& From, TIOParams& To) { To.Assign(&From); }},
      {"through the parameter stream",
       [](TIOParams& From, TIOParams& To) {
         TMemoryStream m;
         From.SaveToStream(&m);
         // Saving leaves the position behind the written data, so loading needs the stream rewound
         // first.
         m.SetPosition(0);
         To.LoadFromStream(&m, true);
       }},
  };
  for (bool full : {false, true}) {
    const std::vector<Byte> source = CameraExifBlock(full);
    const TTagSets expected = TagSets(source);
    // This guards the source itself: the sparse block has the GPS tags 1, 2, 3, 4, 7, 11 and 29,
    // and the full one adds 0, 5, 6, 9, 10, 19, 20, 21 and 22.
    ASSERT_EQ(expected.Gps.size(), full ? 16u : 7u);
    std::vector<Byte> app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), source.begin(), source.end());
    TIOParams read;
    ASSERT_EQ(ParseExifBlock(app1.data(), Integer(app1.size()), &read, true), 1);
    for (const TPath& path : paths) {
      SCOPED_TRACE(std::string(full ? "full, " : "sparse, ") + path.Name);
      // Fresh parameters for each path keep a tag carried by one from hiding its loss in the
      // other.
      TIOParams p;
      path.Carry(read, p);
      // The block is built without the signature because TagSets expects the TIFF header at its
      // first byte.
      const TTagSets written = TagSets(BuildExifBlock(&p, false));
      EXPECT_EQ(written, expected) << "written " << Describe(written) << "\nsource  " << Describe(expected);
    }
  }
}

// A TIFF page whose location stands in a GPS directory without an EXIF directory keeps it, and
// its camera make, when saved again; the saved page holds no empty EXIF directory either.
TEST(ExifBlock, ALocationWithoutExifDirectoryIsSavedAgain) {
  TDir gps;
  gps.Ascii(1, "S").Rational(2, {{33, 1}, {52, 1}, {0, 1}}).Ascii(3, "E").Rational(4, {{151, 1}, {12, 1}, {0, 1}});
  TDir page;
  page.Long(256, {2}).Long(257, {2}).Short(258, {8}).Short(259, {1}).Short(262, {1}).Short(277, {1}).Short(278, {2});
  page.Ascii(271, "Scanner").Rational(282, {{72, 1}}).Rational(283, {{72, 1}}).Short(296, {2});
  // Two rows of two 8-bit samples, matching the size, depth and rows per strip given above.
  page.Strips.push_back({10, 20, 30, 40});
  page.Subs.push_back({34853, gps});
  const std::vector<Byte> source = tifftest::BuildTiff({page});
  TMemoryStream in;
  in.WriteBuffer(source.data(), Int64(source.size()));
  in.SetPosition(0);
  TZVBitmap bitmap;
  TIOParams p;
  Integer pages = 0;
  TZVAbortFlag aborted{false};
  TZVProgressRecord progress;
  // The codec reports failure through this flag, which is why it is checked after the read and
  // again after the write.
  progress.Aborting = &aborted;
  std::unique_ptr<TZVMask> mask;
  ReadTIFFStream(&bitmap, &in, pages, &p, progress, mask);
  ASSERT_FALSE(aborted);
  TMemoryStream out;
  ASSERT_EQ(WriteTIFFStream(&out, false, &bitmap, progress, &p), 1);
  ASSERT_FALSE(aborted);
  std::vector<Byte> saved(size_t(out.Size()));
  out.SetPosition(0);
  out.ReadBuffer(saved.data(), out.Size());
  const TTagSets written = TagSets(saved);
  // The exact set also rules out additions, such as a version the source never had.
  EXPECT_EQ(written.Gps, (std::set<Integer>{1, 2, 3, 4}));
  EXPECT_EQ(written.Main.count(271), 1u);
  EXPECT_EQ(written.Main.count(34665), 0u);
}

// Pillow's own EXIF parser reads what we write, sub-directories included.
TEST(ExifBlock, PillowReadsTheWrittenStructure) {
  if (!pilcheck::HasPil()) GTEST_SKIP() << "python3-pil is not installed";
  TIOParams p;
  FillExif(p);
  const std::vector<Byte> block = BuildExifBlock(&p, true);
  const std::string path = tifftest::TempPath("exif.bin");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // Python opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), block.size());
  // The script names the pointers in hexadecimal: 0x8769 is 34665, 0x8825 is 34853 and 0xA005 is
  // 40965. A failed check does not end the test, so the file is still removed below.
  EXPECT_TRUE(pilcheck::RunPil(
      "e = Image.Exif(); e.load(open(sys.argv[1], 'rb').read())\n"
      "assert e[271] == 'Maker', e[271]\n"
      "assert e[274] == 6\n"
      "x = e.get_ifd(0x8769)\n"
      "assert abs(float(x[33437]) - 2.8) < 1e-6, x\n"
      "assert abs(float(x[37380]) + 0.5) < 1e-6, x\n"
      "assert x[42036] == 'Lens 50mm'\n"
      "g = e.get_ifd(0x8825)\n"
      "assert g[1] == 'N' and g[3] == 'E', g\n"
      "assert abs(float(g[4][2]) - 15.5) < 1e-6, g\n"
      "assert g[18] == 'WGS-84'\n"
      "i = x.get_ifd(0xA005) if hasattr(x, 'get_ifd') else e.get_ifd(0xA005)\n"
      "assert i[1] == 'R98', i\n",
      {path}));
  std::remove(path.c_str());
}

// An EXIF block Pillow writes (big-endian, with EXIF and GPS directories) reads here.
TEST(ExifBlock, PillowsBlocksRead) {
  if (!pilcheck::HasPil()) GTEST_SKIP() << "python3-pil is not installed";
  const std::string path = tifftest::TempPath("pilexif.bin");
  ASSERT_TRUE(pilcheck::RunPil(
      "from PIL import TiffImagePlugin\n"
      "R = TiffImagePlugin.IFDRational\n"
      "e = Image.Exif(); e[271] = 'PilCam'; e[274] = 3\n"
      "e[0x8769] = {33437: R(28, 10), 37380: R(-1, 3), 37510: b'ASCII\\x00\\x00\\x00Nice'}\n"
      "e[0x8825] = {0: b'\\x02\\x03\\x00\\x00', 1: 'N', 2: (R(48, 1), R(8, 1), R(31, 2))}\n"
      "open(sys.argv[1], 'wb').write(e.tobytes())\n",
      {path}));
  const std::vector<Byte> block = pilcheck::Slurp(path);
  std::remove(path.c_str());
  TIOParams p;
  ASSERT_EQ(ParseExifBlock(block.data(), static_cast<Integer>(block.size()), &p, true), 1);
  EXPECT_EQ(p.EXIF_Make, "PilCam");
  EXPECT_EQ(p.EXIF_Orientation, 3);
  EXPECT_NEAR(p.EXIF_FNumber, 2.8, 1e-9);
  // The fraction -1/3 has no exact decimal form and needs signed parts; read as unsigned it would
  // come out as a huge positive number.
  EXPECT_NEAR(p.EXIF_ExposureBiasValue, -1.0 / 3, 1e-9);
  EXPECT_EQ(p.EXIF_UserComment, u"Nice");
  EXPECT_EQ(p.GPS_VersionID, "2.3");
  EXPECT_EQ(p.GPS_LatitudeRef, "N");
  EXPECT_NEAR(p.GPS_LatitudeSeconds, 15.5, 1e-9);
}

TEST(ExifBlock, FindsCameraMetadataInStreams) {
  TIOParams p;
  FillExif(p);
  const std::vector<Byte> tiff = BuildExifBlock(&p, false);
  auto find = [](const std::vector<Byte>& Bytes, Int64 From = 0) {
    TMemoryStream m;
    m.WriteBuffer(Bytes.data(), static_cast<Int64>(Bytes.size()));
    m.SetPosition(From);
    const Int64 r = FindExifInStream(&m);
    // The search must put the position back, whether or not it finds anything.
    EXPECT_EQ(m.Position(), From);
    return r;
  };
  EXPECT_EQ(find(tiff), 0);
  // Behind "Exif" 00 far into the stream, across a window edge.
  std::vector<Byte> junk(131072 - 3, 0x11);
  std::vector<Byte> in = junk;
  // The signature starts at 131069, three bytes before 131072 (128 KB), so half of it lies on each
  // side of that edge. The expected result is 131075, the TIFF header behind the six signature
  // bytes and not the signature itself.
  in.insert(in.end(), {'E', 'x', 'i', 'f', 0, 0});
  const Int64 at = static_cast<Int64>(in.size());
  in.insert(in.end(), tiff.begin(), tiff.end());
  in.insert(in.end(), 1000, 0x22);
  EXPECT_EQ(find(in), at);
  // No metadata, and a signature at the very end, where nothing may be read past the bytes.
  std::vector<Byte> none(5000, 0x33);
  none.insert(none.end(), {'E', 'x', 'i', 'f', 0});
  EXPECT_EQ(find(none), -1);
  // Two bytes are a byte order mark without the rest of a header.
  EXPECT_EQ(find({'I', 'I'}), -1);
}

// A camera file: the narrower of two images is the thumbnail, whichever directory holds it.
TEST(ExifBlock, CameraFilesKeepTheNarrowerImage) {
  auto page = [](Integer Width, Byte Value) {
    // Each image is a single row of 8-bit samples, so its strip holds exactly as many bytes as it
    // is wide.
    TDir d;
    d.Long(256, {UInt64(Width)}).Long(257, {1}).Short(258, {8}).Short(262, {1}).Short(277, {1});
    d.Strips.push_back(std::vector<Byte>(static_cast<size_t>(Width), Value));
    return d;
  };
  for (bool wideFirst : {true, false}) {
    TDir wide = page(3000, 9), small = page(160, 7);
    // Both directories carry the make, so it is found whichever of them is read for the metadata.
    wide.Ascii(271, "Cam");
    small.Ascii(271, "Cam");
    std::vector<Byte> file(37, 0x55);  // the structure starts inside the file
    const std::vector<Byte> t = tifftest::BuildTiff(wideFirst ? std::vector<TDir>{wide, small} : std::vector<TDir>{small, wide});
    file.insert(file.end(), t.begin(), t.end());
    TMemoryStream m;
    m.WriteBuffer(file.data(), static_cast<Int64>(file.size()));
    m.SetPosition(0);
    const Int64 at = FindExifInStream(&m);
    ASSERT_EQ(at, 37);
    // The search leaves the position at 0, so it has to be moved to the structure before reading.
    // The offsets inside count from there, and the reader returns to the same place.
    m.SetPosition(at);
    TIOParams p;
    EXPECT_EQ(ReadExifAndThumbnail(&m, &p, false), 1);
    EXPECT_EQ(m.Position(), 37);
    EXPECT_EQ(p.EXIF_Make, "Cam");
    ASSERT_TRUE(p.EXIF_Bitmap);
    EXPECT_EQ(p.EXIF_Bitmap->Width(), 160) << wideFirst;
  }
}

TEST(XmpPacket, PayloadsAreFoundBuiltAndRead) {
  TIOParams p;
  p.XMP_Text = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
  const std::vector<Byte> app1 = BuildXmpApp1(&p);
  // 29 is the 28-character identifier plus its zero byte, which is the byte at index 28. The
  // packet follows at once, so the expected pointer is the buffer's start plus 29.
  ASSERT_EQ(app1.size(), p.XMP_Text.size() + 29);
  EXPECT_EQ(app1[28], 0);
  EXPECT_EQ(FindXmpPacket(app1.data(), static_cast<Integer>(app1.size())), app1.data() + 29);
  TIOParams q;
  ASSERT_TRUE(ReadXmpFromApp1(app1.data(), static_cast<Integer>(app1.size()), &q));
  EXPECT_EQ(q.XMP_Text, p.XMP_Text);
  // Exactly the identifier and its zero byte is no packet.
  EXPECT_EQ(FindXmpPacket(app1.data(), 29), nullptr);
  // At 36 bytes the input is longer than the identifier, so it is refused for its content and not
  // for its length.
  EXPECT_FALSE(ReadXmpFromApp1("Exif\0\0xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 36, &q));
}
}  // namespace

}  // namespace zvt_exif_block_test
