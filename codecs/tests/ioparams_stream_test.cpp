// The parameter stream: round trips (the EXIF block needs the TIFF codec, hence this folder),
// hand-built streams of older versions and damaged streams that must change nothing.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <type_traits>
#include <cstring>
#include <string>
#include <vector>
#include "Classes.h"
#include "zvannot.h"
#include "zvbinary.h"
#include "zvdict.h"
#include "zvicc.h"
#include "zvioparams.h"
#include "zvmarkers.h"
#include "StrUtils.h"
#include "zvdicomtags.h"

namespace zvt_ioparams_stream_test {

namespace {

// Saves through a memory stream and copies its bytes out. The copy is made while the stream still
// exists, so the returned vector doesn't depend on the buffer that Memory() points into.
std::vector<Byte> Saved(TIOParams& P) {
  TMemoryStream m;
  P.SaveToStream(&m);
  const Byte* b = static_cast<const Byte*>(m.Memory());
  return {b, b + m.Size()};
}

// The index of the first differing byte, or -1 when the two are equal.
long FirstDifference(const std::vector<Byte>& A, const std::vector<Byte>& B) {
  // The four-iterator form of mismatch stops at the end of the shorter vector, so different
  // lengths are allowed. If one is a prefix of the other, the result is the shorter length: {1, 2}
  // against {1, 2, 3} gives 2, not -1.
  const auto m = std::mismatch(A.begin(), A.end(), B.begin(), B.end());
  return m.first == A.end() && m.second == B.end() ? -1 : static_cast<long>(m.first - A.begin());
}

// The rows behind the EXIF block of a current stream. The block itself does not come back byte
// for byte: the TIFF reader fills EXIF fields (such as the resolution) the block did not hold.
std::vector<Byte> RowsAfterExif(const std::vector<Byte>& S) {
  // The magic takes 19 bytes, a 4-byte length and 15 characters, and the version takes 4 more, so
  // the dictionary starts at 23. This holds for streams with the magic and with a version that
  // stores both the dictionary and the EXIF block. The offsets aren't checked against the size.
  size_t at = 19 + 4;
  // The dictionary's length counts UTF-16 units, so its text takes twice that many bytes. A text
  // of 14 units moves the offset by 4 + 28 = 32.
  at += 4 + 2 * size_t(ZVLoadLE32(S.data() + at));
  // The EXIF block's length is already in bytes and isn't doubled. After this step the offset
  // points at the file name row.
  at += 4 + size_t(ZVLoadLE32(S.data() + at));
  return {S.begin() + static_cast<long>(at), S.end()};
}

// CheckMagic = false is for bytes that begin directly at the version. Errors from LoadFromStream
// pass through to the caller, which the damaged-stream test relies on.
void Load(TIOParams& P, const std::vector<Byte>& Bytes, bool CheckMagic = true) {
  TMemoryStream m;
  // An empty vector is a legal input here, and its data() may be null, so nothing is written and
  // the load meets a stream of length zero.
  if (!Bytes.empty()) m.WriteBuffer(Bytes.data(), static_cast<Int64>(Bytes.size()));
  // Writing leaves the position at the end, so without this the load would find nothing to read.
  m.SetPosition(0);
  P.LoadFromStream(&m, CheckMagic);
}

// Little-endian records, as a stream of an older build would hold them.
struct TBuilder {
  // The bytes so far. Each method appends to them and returns the builder, so one chain of calls
  // reads in stream order. Nothing is aligned or padded between records.
  std::vector<Byte> B;
  TBuilder& I32(Integer V) {
    Byte b[4];
    // Going through uint32_t keeps the bit pattern of negative values, and the store fixes the
    // byte order whatever the host uses.
    ZVStoreLE32(b, static_cast<uint32_t>(V));
    B.insert(B.end(), b, b + 4);
    return *this;
  }
  TBuilder& U8(Byte V) {
    B.push_back(V);
    return *this;
  }
  TBuilder& F64(double V) {
    uint64_t u;
    // Copies the bits of the double into an integer, which can then be stored low byte first. A
    // cast would convert the value instead: 2.2 would become 2.
    std::memcpy(&u, &V, 8);
    Byte b[8];
    ZVStoreLE64(b, u);
    B.insert(B.end(), b, b + 8);
    return *this;
  }
  TBuilder& Str(const std::string& S) {
    // The length counts bytes and no terminator follows, so an empty string is four zero bytes and
    // "old.gif" takes 4 + 7 = 11.
    I32(static_cast<Integer>(S.size()));
    B.insert(B.end(), S.begin(), S.end());
    return *this;
  }
  // The bytes go out in argument order, blue first. RGB(4, 5, 6) is read back as TRGB{4, 5, 6}.
  TBuilder& RGB(Byte b, Byte g, Byte r) { return U8(b).U8(g).U8(r); }
};

// Fills the object for the round-trip and damage tests. Neighbouring fields mostly get different
// values, so that a row read from the wrong place changes a result. A new stream row should get a
// value here too, or the round trip sees it with its initial value.
void SetEveryField(TIOParams& P) {
  P.Dict->SetStringValue(u"key", u"value");
  P.EXIF_Make = "Maker";
  // 0.125 is 1/8, which both a double and an EXIF rational can hold exactly, so the round trip can
  // expect the same number back.
  P.SetExifExposureTime(0.125);
  P.FileName = u"/tmp/pictures/image.tif";
  P.FileType = zvfTIFF;
  P.BitsPerSample = 16;
  P.SamplesPerPixel = 4;
  P.Width = 640;
  P.Height = 480;
  P.DpiX = 300;
  P.DpiY = 150;
  P.ColorMap.resize(256);
  // The three channels follow different formulas, so swapped channels or shifted entries show.
  // Entry 200 is {200, 255 - 200 = 55, 200 / 2 = 100}, the one the round-trip test looks up.
  for (int i = 0; i < 256; ++i) P.ColorMap[i] = TRGB{Byte(i), Byte(255 - i), Byte(i / 2)};
  P.ImageIndex = 3;
  P.ImageCount = 9;
  P.GetThumbnail = true;
  P.ReadMetadata = false;
  P.AutoOrientation = true;
  P.IsResource = true;
  P.TIFF_Compression = 5;
  P.TIFF_ImageIndex = 2;
  P.TIFF_PhotometInterpret = 1;
  P.TIFF_PlanarConf = 2;
  P.TIFF_NewSubfileType = 1;
  P.TIFF_XPos = 11;
  P.TIFF_YPos = 12;
  P.TIFF_DocumentName = "doc";
  P.TIFF_ImageDescription = "desc";
  P.TIFF_PageName = "page";
  P.TIFF_PageNumber = 4;
  P.TIFF_PageCount = 7;
  P.TIFF_ImageCount = 8;
  P.TIFF_Orientation = 6;
  P.TIFF_JPEGQuality = 55;
  P.TIFF_JPEGColorSpace = 3;
  P.TIFF_FillOrder = 2;
  P.TIFF_ZIPCompression = 3;
  P.TIFF_SubIndex = 1;
  P.TIFF_ByteOrder = false;
  P.TIFF_GetTile = 5;
  P.TIFF_StripCount = 6;
  P.TIFF_PhotoshopImageResources = {1, 2, 3};
  P.TIFF_PhotoshopImageSourceData = {9, 8, 7, 6};
  P.TIFF_BigTIFF = true;
  P.GIF_Version = "GIF87a";
  P.GIF_DelayTime = 33;
  P.GIF_TranspColor = TRGB{1, 2, 3};
  P.GIF_Background = TRGB{4, 5, 6};
  P.GIF_Comments.Add("first");
  P.GIF_Comments.Add("second");
  P.GIF_Action = 1;
  P.GIF_RAWLoad = true;
  P.JPEG_Quality = 91;
  P.JPEG_Progressive = true;
  P.JPEG_Scale = 4;
  const Byte marker[] = {'h', 'i'};
  // The third argument is the length of the data, which has no terminator.
  P.JPEG_MarkerList->AddMarker(0xE5, marker, 2);
  P.FileWidth = 1280;
  P.FileHeight = 960;
  P.JPEG_ChromaSubsampling = 2;
  P.J2000_Rate = 0.5;
  P.J2000_Quality = 77.5;
  P.J2000_Reduce = 2;
  P.PCX_Version = 3;
  P.BMP_Version = 4;
  P.BMP_HandleTransparency = true;
  P.ICO_ImageIndex = 2;
  P.ICO_Background = TRGB{7, 8, 9};
  // A slot in the middle is used, together with its bit count on the next line, so that an index
  // shift in either array would show.
  P.ICO_Sizes[3] = TSize{48, 48};
  P.ICO_BitCount[3] = 32;
  P.ICO_Format = 1;
  P.CUR_ImageIndex = 1;
  P.CUR_XHotSpot = 5;
  P.CUR_YHotSpot = 6;
  P.PNG_Interlaced = true;
  P.PNG_Compression = 9;
  // Keys and values are two parallel lists, so each key added needs a value at the same index.
  P.PNG_TextKeys.Add("Title");
  P.PNG_TextValues.Add("Lake");
  P.DICOM_ValueOffset = 12.5;
  P.DICOM_WindowCenter = 40;
  P.DICOM_WindowWidth = 400;
  // Called for its effect: the getter creates the tag list, which the compression set on the next
  // line is then written into. The order of the two lines matters.
  P.GetDicomTags();
  P.SetDicomCompression(3);
  P.PSD_LoadLayers = true;
  P.PSD_SelectLayer = "layer 2";
  P.HDP_ImageQuality = 0.5;
  P.TGA_Author = "me";
  P.TGA_Date = 45000.25;
  P.TGA_Gamma = 1.8;
  P.IPTC_Info->AddItem(2, 120, 7, "caption");
  P.PXM_Comments.Add("pnm");
  P.AVI_FrameCount = 10;
  P.AVI_FrameDelayTime = 41.5;
  P.PS_Title = "ps";
  P.PDF_PaperMargin = 20;
  P.PDF_Producer = "prod";
  P.DCX_ImageIndex = 4;
  // The raw bytes are set directly. They need not form a valid annotation, because the stream
  // stores them as a counted array.
  P.RadudizAnnotations->Data = {1, 2, 3, 4, 5};
  P.RAW_Gamma = 1.5;
  P.RAW_Multiplier = {1, 2, 3, 4};
  P.RAW_Camera = "Cam";
  P.RAW_ExtraParams = "-x";
  P.MEDIAFILE_FrameCount = 12;
  P.MEDIAFILE_FrameDelayTime = 20.25;
  P.BMPRAW_RowAlign = 32;
  P.BMPRAW_DataFormat = 2;
  P.RUZ_Descriptor = u"layers";
  P.RUZ_BackgroundLayer = false;
  P.SVG_ImageCompression = 3;
  P.WIC_CodecInfo = {u"Codec", u"Author", u"1.0"};
}

TEST(ParamsStream, EveryFieldSurvivesARoundTrip) {
  TIOParams a;
  SetEveryField(a);
  // These bytes are the reference for the second save. Comparing them covers far more rows than
  // the checks below, which name selected fields and so also show that the values reached the
  // right members.
  const std::vector<Byte> first = Saved(a);
  TIOParams b;
  Load(b, first);
  // A second save of what was read gives the same bytes: every row was read as it was written.
  EXPECT_EQ(FirstDifference(RowsAfterExif(Saved(b)), RowsAfterExif(first)), -1);
  EXPECT_EQ(b.ColorMapCount(), 256);
  EXPECT_EQ(b.ColorMap[200], (TRGB{200, 55, 100}));
  EXPECT_EQ(b.TIFF_PhotoshopImageResources, (TZVArrayOfByte{1, 2, 3}));
  EXPECT_EQ(b.TIFF_PhotoshopImageSourceData, (TZVArrayOfByte{9, 8, 7, 6}));
  EXPECT_TRUE(b.TIFF_BigTIFF);
  EXPECT_EQ(b.WIC_CodecInfo, (TZVWicCodecInfo{u"Codec", u"Author", u"1.0"}));
  EXPECT_EQ(b.FileName, u"/tmp/pictures/image.tif");
  EXPECT_EQ(b.GetDicomCompression(), 3);
  EXPECT_EQ(b.Dict->ValueAsText(u"key"), u"value");
  EXPECT_EQ(b.EXIF_Make, "Maker");  // through the EXIF block
  // The exposure time comes back through the EXIF block like the maker, not through a row of its
  // own, hence the comparison with a small tolerance.
  EXPECT_DOUBLE_EQ(b.EXIF_ExposureTime, 0.125);
  EXPECT_EQ(b.AVI_FrameDelayTime, 41.5);
  EXPECT_EQ(b.ICO_Sizes[3], (TSize{48, 48}));
  EXPECT_EQ(b.RadudizAnnotations->Data, (TZVArrayOfByte{1, 2, 3, 4, 5}));
  EXPECT_EQ(b.GIF_Comments.Count(), 2);
  EXPECT_EQ(b.JPEG_MarkerList->GetCount(), 1);
  // The holders are created and written through their getters.
  EXPECT_NE(b.DefaultICCProfileOrNull(), nullptr);
  EXPECT_NE(b.DicomTagsOrNull(), nullptr);
}

TEST(ParamsStream, BeginsWithMagicVersionAndDictionary) {
  TIOParams p;
  // Loading sets the DICOM compression into the tag list, which then holds its transfer syntax.
  p.GetDicomTags();
  // Sets the compression to the value it already has. This puts the transfer syntax into the tag
  // list before the first save. Otherwise the load would add it, and the second save would hold
  // bytes the first one lacks.
  p.SetDicomCompression(p.GetDicomCompression());
  // Taken after the tag list is settled, since these bytes are both checked at the front and used
  // as the reference below.
  const std::vector<Byte> s = Saved(p);
  TBuilder head;
  // 87 is the version the current code writes. A new stream version has to be entered here, and in
  // the later-version case of the damage test, which uses 88.
  head.Str("ZVIOPARAMSMAGIC").I32(87);
  // Stops the test if the stream is too short, because the comparison below reads head.B.size() =
  // 23 bytes from it. The extra 4 leave room for the dictionary's length.
  ASSERT_GE(s.size(), head.B.size() + 4);
  EXPECT_TRUE(std::equal(head.B.begin(), head.B.end(), s.begin()));
  // Without the magic the stream begins at the version.
  TIOParams q;
  // Dropping 19 bytes removes the magic's length and its 15 characters, so the first thing left is
  // the version number.
  Load(q, std::vector<Byte>(s.begin() + 19, s.end()), false);
  EXPECT_EQ(FirstDifference(RowsAfterExif(Saved(q)), RowsAfterExif(s)), -1);
}

// Rows of version 0 only, with the legacy icon and cursor blocks and a one-byte file type.
TBuilder VersionZero() {
  TBuilder b;
  b.Str("ZVIOPARAMSMAGIC").I32(0);
  // The damage test computes an offset from the sizes of these first rows: 11 bytes of name and 1
  // of type. Another name length here means changing the offset there.
  b.Str("old.gif").U8(2);                          // file name, one-byte file type
  b.I32(8).I32(1).I32(20).I32(10).I32(72).I32(72);  // bits .. dpi
  b.I32(2).RGB(1, 2, 3).RGB(4, 5, 6);               // colour map
  // In order: compression as a byte, image index, photometric interpretation as a byte, planar
  // configuration.
  b.U8(7).I32(3).U8(1).I32(1);                      // TIFF compression .. planar
  // X and Y position, document name, description, page name, page number and page count. No image
  // count follows, since that row begins with version 4.
  b.I32(0).I32(0).Str("").Str("").Str("").I32(1).I32(2);
  // The version string is followed by image index and position, then the delay of 40,
  // transparency, interlacing, window size, background and ratio. The test looks up the delay,
  // which sits behind the string and three int32 values.
  b.Str("GIF89a").I32(0).I32(0).I32(0).I32(40).U8(1).RGB(0, 0, 0).U8(1).I32(20).I32(10).RGB(0, 0, 0).I32(0);
  b.U8(2).I32(70).U8(0).U8(0).I32(0).U8(0);  // JPEG
  b.I32(5).U8(1).U8(1).U8(0);               // PCX, BMP
  // 99 differs from both the 5 set before loading and the 0 expected afterwards, so the test can
  // tell a skipped block from one whose values were taken over.
  b.I32(99).I32(99);                        // icon block, skipped
  b.I32(99).I32(99);                        // cursor block, skipped
  // The last row. If the two legacy blocks were skipped by the wrong number of bytes, the
  // interlace flag and the compression of 6 would no longer be read correctly.
  b.U8(1).RGB(9, 9, 9).U8(0).I32(6);        // PNG
  return b;
}

TEST(ParamsStream, VersionZeroLegacyBlocks) {
  TIOParams p;
  // The index and hot spot fields start at 5 so that the zeros expected later prove that loading
  // resets them. The fields set after them belong to rows that version 0 doesn't have and must
  // survive.
  p.ICO_ImageIndex = 5;
  p.CUR_ImageIndex = 5;
  p.CUR_XHotSpot = 5;
  p.CUR_YHotSpot = 5;
  p.ICO_Sizes[0] = TSize{16, 16};
  p.ICO_Background = TRGB{1, 1, 1};
  p.TIFF_BigTIFF = true;
  p.Dict->SetStringValue(u"k", u"v");
  Load(p, VersionZero().B);
  EXPECT_EQ(p.FileName, u"old.gif");
  EXPECT_EQ(p.FileType, zvfGIF);
  EXPECT_EQ(p.Width, 20);
  // An assertion rather than an expectation, because the next line indexes the map and would read
  // out of range if it were empty.
  ASSERT_EQ(p.ColorMapCount(), 2);
  EXPECT_EQ(p.ColorMap[1], (TRGB{4, 5, 6}));
  EXPECT_EQ(p.TIFF_Compression, 7);
  EXPECT_EQ(p.GIF_DelayTime, 40);
  EXPECT_TRUE(p.PNG_Interlaced);
  EXPECT_EQ(p.PNG_Compression, 6);
  // A skipped legacy block resets its fields to 0. It neither keeps the earlier 5 nor takes the
  // stored 99.
  EXPECT_EQ(p.ICO_ImageIndex, 0);
  EXPECT_EQ(p.CUR_ImageIndex, 0);
  EXPECT_EQ(p.CUR_XHotSpot, 0);
  EXPECT_EQ(p.CUR_YHotSpot, 0);
  // Rows the version lacks keep their values; the dictionary is cleared in every case.
  EXPECT_EQ(p.ICO_Sizes[0], (TSize{16, 16}));
  EXPECT_EQ(p.ICO_Background, (TRGB{1, 1, 1}));
  EXPECT_TRUE(p.TIFF_BigTIFF);
  EXPECT_FALSE(p.Dict->HasKey(u"k"));
}

// Version 6 holds rows up to the AVI block, whose delay is an int32 there (below version 45).
TEST(ParamsStream, DelayTimesBeforeVersion45AreInt32) {
  TBuilder v6;
  v6.Str("ZVIOPARAMSMAGIC").I32(6);
  // The file type is a full int32 here, while version 0 stores it in one byte. The value 1 is read
  // as TIFF, whatever the file name's extension says.
  v6.Str("a.avi").I32(1);
  v6.I32(8).I32(3).I32(2).I32(2).I32(0).I32(0);
  // A colour map with no entries is its count alone.
  v6.I32(0);
  v6.U8(0).I32(0).U8(2).I32(1);
  v6.I32(0).I32(0).Str("").Str("").Str("").I32(0).I32(0);
  // These rows begin with versions 4 and 6, so they are present here, while the JPEG quality row
  // that comes next in later streams begins with version 10 and is left out.
  v6.I32(1).I32(1);  // TIFF image count, orientation
  v6.Str("GIF89a").I32(0).I32(0).I32(0).I32(0).U8(0).RGB(0, 0, 0).U8(0).I32(0).I32(0).RGB(0, 0, 0).I32(0);
  v6.I32(0);  // GIF image count
  v6.U8(2).I32(80).U8(0).U8(0).I32(0).U8(0);
  v6.U8(1);                 // JPEG scale
  v6.U8(0).I32(0);          // marker list: version byte, no markers
  v6.I32(5).U8(1).U8(1).U8(0);
  // Unlike version 0, the icon block is an index and a background colour here, and the cursor
  // block below has three int32 values and a colour. Both are read, not skipped.
  v6.I32(0).RGB(0, 0, 0);   // icon
  v6.I32(0).I32(0).I32(0).RGB(0, 0, 0);
  v6.U8(0).RGB(0, 0, 0).U8(0).I32(5);
  v6.I32(0).I32(0).U8(1).Str("").Str("").F64(0).Str("").RGB(0, 0, 0).F64(1).F64(2.2).U8(0);  // Targa
  v6.I32(0).I32(0);         // IPTC: version, no items
  v6.I32(0);                // PNM comments
  // The delay is the last four bytes of the stream. Reading it as a double would need eight and
  // run past the end.
  v6.I32(25).I32(40);       // AVI count, delay as int32
  TIOParams p;
  Load(p, v6.B);
  EXPECT_EQ(p.AVI_FrameCount, 25);
  // The count and the delay sit behind all the other rows, so a wrong size in any earlier one
  // would shift them. The integer 40 has to arrive as the double 40.0.
  EXPECT_EQ(p.AVI_FrameDelayTime, 40.0);
  EXPECT_EQ(p.FileType, zvfTIFF);
}

TEST(ParamsStream, DamagedStreamsChangeNothing) {
  TIOParams good;
  SetEveryField(good);
  // One complete valid stream serves as the source for both the later-version and the truncated
  // case.
  const std::vector<Byte> full = Saved(good);
  std::vector<Byte> later = full;
  // Byte 19 is the low byte of the little-endian version, just behind the magic, so 87 becomes 88
  // and the rest stays valid.
  later[19] = 88;
  std::vector<Byte> hugeMap = VersionZero().B;
  // The colour-map count sits after the file name (4 + 7), the type byte and six int32 values.
  ZVStoreLE32(hugeMap.data() + 23 + 11 + 1 + 24, 0x7FFFFFFF);
  std::vector<Byte> shortMap = VersionZero().B;
  // The offset is 23 + 11 + 1 + 24 = 59. With 3 bytes per entry, 60000 entries would need 180000
  // bytes, far more than the stream holds. Unlike the count above, this one looks plausible by
  // itself and has to be compared with the bytes left.
  ZVStoreLE32(shortMap.data() + 23 + 11 + 1 + 24, 60000);
  struct TCase {
    const char* Name;
    std::vector<Byte> Bytes;
    // A part of the expected error text, which is searched for anywhere in the message, so the
    // wording around it may change.
    const char* Message;
  } cases[] = {
      {"foreign", {'P', 'K', 3, 4, 0, 0, 0, 0}, "Invalid TIOParams stream. You cannot use TIOParams.LoadFromStream"},
      {"empty", {}, "Invalid TIOParams stream"},
      {"later version", later, "version 88"},
      {"truncated", std::vector<Byte>(full.begin(), full.begin() + static_cast<long>(full.size()) / 2), "Damaged"},
      {"colour map too large", hugeMap, "colour map"},
      {"colour map longer than the stream", shortMap, "colour map"},
  };
  for (const TCase& c : cases) {
    // Adds the case's name to each failure reported inside the loop, since the cases share the
    // same lines.
    SCOPED_TRACE(c.Name);
    // A new object for each case, so a change made by one failed load can't hide or cause a
    // failure in the next.
    TIOParams p;
    p.Width = 123;
    p.Dict->SetStringValue(u"k", u"v");
    p.ColorMap.resize(3);
    try {
      Load(p, c.Bytes);
      // Reached when the load returns normally. Accepting a damaged stream is a failure even if
      // the object is unchanged.
      ADD_FAILURE() << "no error";
    } catch (const EZVException& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    // Loading must be all or nothing. In the colour map cases the stored width of 20 comes before
    // the bad count, so it has already been passed when the damage is found, yet the object must
    // still hold 123.
    EXPECT_EQ(p.Width, 123);
    // A successful load clears the dictionary in every case, so this key also shows that the
    // clearing doesn't happen before the stream has proved good.
    EXPECT_EQ(p.Dict->ValueAsText(u"k"), u"v");
    EXPECT_EQ(p.ColorMapCount(), 3);
  }
}

}  // namespace

// ---- Golden streams of older versions ----
// Built by hand from the stream's row table (first version, encoding, fields), independently of
// the code's own table, so that a drift of either shows. Each field holds one value in the golden
// stream and another before loading: a field the stored version carries must take the first, a
// field of a later row must keep the second.
namespace psgold {

// F(first version, encoding, field, value in the stream, value before loading); S(first version,
// name) marks a row with its own encoding (below). In stream order.
#define PSGOLD_ROWS(F, S)                                                                   \
  S(51, Dict)                                                                               \
  S(43, Exif)                                                                               \
  S(0, FileName)                                                                            \
  S(0, FileType)                                                                            \
  F(0, I32, BitsPerSample, 16, 1) F(0, I32, SamplesPerPixel, 4, 1) F(0, I32, Width, 640, 7) \
  F(0, I32, Height, 480, 7) F(0, I32, DpiX, 300, 7) F(0, I32, DpiY, 150, 7)                 \
  S(0, ColorMap)                                                                            \
  F(25, I32, ImageIndex, 3, 77) F(25, I32, ImageCount, 9, 77) F(25, Bool, GetThumbnail, true, false) \
  F(80, Bool, ReadMetadata, false, true)                                                       \
  F(38, Bool, AutoOrientation, true, false)                                                    \
  F(44, Bool, IsResource, true, false)                                                         \
  F(0, U8, TIFF_Compression, 5, 9) F(0, I32, TIFF_ImageIndex, 2, 77)                        \
  F(0, U8, TIFF_PhotometInterpret, 1, 6) F(0, I32, TIFF_PlanarConf, 2, 77)                  \
  F(47, I32, TIFF_NewSubfileType, 1, 77)                                                    \
  F(0, I32, TIFF_XPos, 11, 77) F(0, I32, TIFF_YPos, 12, 77)                                 \
  F(0, Str, TIFF_DocumentName, "doc", "old doc") F(0, Str, TIFF_ImageDescription, "desc", "old desc") \
  F(0, Str, TIFF_PageName, "page", "old page")                                              \
  F(0, I32, TIFF_PageNumber, 4, 77) F(0, I32, TIFF_PageCount, 7, 77)                        \
  F(4, I32, TIFF_ImageCount, 8, 77)                                                         \
  F(6, I32, TIFF_Orientation, 6, 77)                                                        \
  F(10, I32, TIFF_JPEGQuality, 55, 77)                                                      \
  F(16, U8, TIFF_JPEGColorSpace, 3, 9)                                                      \
  F(26, I32, TIFF_FillOrder, 2, 77)                                                         \
  F(30, I32, TIFF_ZIPCompression, 3, 77)                                                    \
  F(31, I32, TIFF_SubIndex, 1, 77)                                                          \
  F(32, Bool, TIFF_ByteOrder, false, true)                                                     \
  F(40, I32, TIFF_GetTile, 5, 77)                                                           \
  F(46, I32, TIFF_StripCount, 6, 77)                                                        \
  S(50, PhotoshopArrays)                                                                    \
  F(51, Bool, TIFF_BigTIFF, false, true)                                                       \
  F(0, Str, GIF_Version, "GIF87a", "GIF00x")                                                \
  F(0, I32, GIF_ImageIndex, 1, 77) F(0, I32, GIF_XPos, 2, 77) F(0, I32, GIF_YPos, 3, 77)    \
  F(0, I32, GIF_DelayTime, 33, 77) F(0, Bool, GIF_FlagTranspColor, true, false)               \
  F(0, RGB, GIF_TranspColor, (TRGB{1, 2, 3}), (TRGB{70, 70, 70})) F(0, Bool, GIF_Interlaced, true, false) \
  F(0, I32, GIF_WinWidth, 20, 77) F(0, I32, GIF_WinHeight, 10, 77)                         \
  F(0, RGB, GIF_Background, (TRGB{4, 5, 6}), (TRGB{70, 70, 70})) F(0, I32, GIF_Ratio, 49, 77) \
  F(4, I32, GIF_ImageCount, 5, 77)                                                          \
  S(9, GifComments)                                                                         \
  F(12, U8, GIF_Action, 1, 9)                                                               \
  F(49, Bool, GIF_RAWLoad, true, false)                                                        \
  F(0, U8, JPEG_ColorSpace, 3, 9) F(0, I32, JPEG_Quality, 91, 77) F(0, U8, JPEG_DCTMethod, 2, 9) \
  F(0, Bool, JPEG_OptimalHuffman, true, false) F(0, I32, JPEG_Smooth, 4, 77)                   \
  F(0, Bool, JPEG_Progressive, true, false)                                                    \
  F(1, U8, JPEG_Scale, 4, 9)                                                                \
  S(4, MarkerList)                                                                          \
  F(7, I32, FileWidth, 1280, 77) F(7, I32, FileHeight, 960, 77)                             \
  F(20, Bool, JPEG_AutoOrientation, true, false) F(20, Bool, JPEG_GetExifThumbnail, true, false)  \
  F(39, U8, JPEG_ChromaSubsampling, 2, 9)                                                   \
  F(8, U8, J2000_ColorSpace, 2, 9) F(8, F64, J2000_Rate, 0.5, 7.5) F(8, U8, J2000_ScalableBy, 1, 9) \
  F(83, I32, J2000_SubSamplingH, 2, 77) F(83, I32, J2000_SubSamplingV, 3, 77)               \
  F(83, I32, J2000_Reduce, 4, 77) F(83, F64, J2000_Quality, 77.5, 7.5)                      \
  F(0, I32, PCX_Version, 3, 77) F(0, U8, PCX_Compression, 0, 9) F(0, U8, BMP_Version, 4, 9) \
  F(0, U8, BMP_Compression, 1, 9)                                                           \
  F(28, Bool, BMP_HandleTransparency, true, false)                                             \
  F(0, I32, ICO_ImageIndex, 2, 77)                                                          \
  F(3, RGB, ICO_Background, (TRGB{7, 8, 9}), (TRGB{70, 70, 70}))                            \
  S(11, IconSizes)                                                                          \
  F(87, U8, ICO_Format, 1, 9)                                                               \
  F(0, I32, CUR_ImageIndex, 1, 77) F(0, I32, CUR_XHotSpot, 5, 77) F(0, I32, CUR_YHotSpot, 6, 77) \
  F(3, RGB, CUR_Background, (TRGB{10, 11, 12}), (TRGB{70, 70, 70}))                         \
  F(0, Bool, PNG_Interlaced, true, false) F(0, RGB, PNG_Background, (TRGB{13, 14, 15}), (TRGB{70, 70, 70})) \
  F(0, U8, PNG_Filter, 2, 9) F(0, I32, PNG_Compression, 8, 77)                              \
  S(23, PngTexts)                                                                           \
  S(37, DicomTags)                                                                          \
  F(48, F64, DICOM_ValueOffset, 12.5, 7.5) F(48, U8, DICOM_Range, 1, 9)                     \
  S(50, DicomCompression)                                                                   \
  F(50, I32, DICOM_JPEGQuality, 66, 77) F(50, F64, DICOM_J2000Rate, 0.25, 7.5)              \
  F(52, F64, DICOM_RescaleIntercept, -1024, 7.5) F(52, F64, DICOM_RescaleSlope, 2, 7.5)     \
  F(62, F64, DICOM_WindowCenter, 40, 7.5) F(62, F64, DICOM_WindowWidth, 400, 7.5)           \
  F(27, Bool, PSD_LoadLayers, true, false)                                                     \
  F(34, Bool, PSD_ReplaceLayers, false, true)                                                  \
  F(36, Bool, PSD_HasPremultipliedAlpha, true, false)                                          \
  F(51, Bool, PSD_LargeDocumentFormat, true, false) F(51, Str, PSD_SelectLayer, "layer 2", "old layer") \
  F(76, Bool, PSD_HasMergedImage, false, true)                                                 \
  F(41, F64, HDP_ImageQuality, 0.5, 7.5) F(41, Bool, HDP_Lossless, true, false)                \
  F(3, I32, TGA_XPos, 1, 77) F(3, I32, TGA_YPos, 2, 77) F(3, Bool, TGA_Compressed, false, true) \
  F(3, Str, TGA_Descriptor, "tga desc", "old") F(3, Str, TGA_Author, "me", "old")            \
  F(3, F64, TGA_Date, 45000.25, 7.5) F(3, Str, TGA_ImageName, "name", "old")                \
  F(3, RGB, TGA_Background, (TRGB{16, 17, 18}), (TRGB{70, 70, 70}))                         \
  F(3, F64, TGA_AspectRatio, 1.25, 7.5) F(3, F64, TGA_Gamma, 1.8, 7.5) F(3, Bool, TGA_GrayLevel, true, false) \
  S(4, Iptc)                                                                                \
  S(5, PnmComments)                                                                         \
  F(6, I32, AVI_FrameCount, 10, 77) S(6, AviDelay)                                          \
  F(14, I32, PS_PaperWidth, 600, 77) F(14, I32, PS_PaperHeight, 800, 77)                    \
  F(14, U8, PS_Compression, 0, 9) F(14, Str, PS_Title, "ps", "old")                         \
  F(14, I32, PDF_PaperWidth, 610, 77) F(14, I32, PDF_PaperHeight, 810, 77)                  \
  F(76, I32, PDF_PaperMargin, 20, 77)                                                       \
  F(14, U8, PDF_Compression, 1, 9)                                                          \
  F(15, Str, PDF_Title, "title", "old") F(15, Str, PDF_Author, "author", "old")             \
  F(15, Str, PDF_Subject, "subject", "old") F(15, Str, PDF_Keywords, "keys", "old")         \
  F(15, Str, PDF_Creator, "creator", "old") F(15, Str, PDF_Producer, "prod", "old")         \
  F(18, I32, DCX_ImageIndex, 4, 77)                                                         \
  S(51, Annotations)                                                                        \
  S(17, InputAndDefaultProfiles)                                                            \
  S(33, OutputProfile)                                                                      \
  F(18, Bool, RAW_HalfSize, true, false) F(18, F64, RAW_Gamma, 1.5, 7.5)                       \
  F(76, F64, RAW_GammaSlope, 3.5, 7.5)                                                      \
  F(18, F64, RAW_Bright, 1.25, 7.5)                                                         \
  F(76, U8, RAW_HighlightMode, 2, 9) F(76, U8, RAW_EngineOption, 1, 9)                      \
  F(18, F64, RAW_RedScale, 1.1, 7.5) F(18, F64, RAW_BlueScale, 1.2, 7.5)                    \
  F(76, U8, RAW_InterpolationQuality, 3, 9)                                                 \
  F(18, Bool, RAW_QuickInterpolate, false, true) F(18, Bool, RAW_UseAutoWB, true, false)          \
  F(18, Bool, RAW_UseCameraWB, true, false) F(18, Bool, RAW_FourColorRGB, true, false)            \
  F(80, U8, RAW_OutputColorSpace, 2, 9) F(80, Bool, RAW_GetEmbeddedPreview, true, false)       \
  S(80, RawMultiplier)                                                                      \
  F(18, Str, RAW_Camera, "Cam", "old") F(18, Bool, RAW_GetExifThumbnail, true, false)          \
  F(22, Bool, RAW_AutoAdjustColors, true, false)                                               \
  F(35, Str, RAW_ExtraParams, "-x", "old")                                                  \
  F(21, I32, MEDIAFILE_FrameCount, 12, 77) S(21, MediaDelay)                                \
  F(23, U8, BMPRAW_ChannelOrder, 1, 9) F(23, U8, BMPRAW_Planes, 1, 9)                       \
  F(23, I32, BMPRAW_RowAlign, 32, 77) F(23, I32, BMPRAW_HeaderSize, 16, 77)                 \
  F(42, U8, BMPRAW_DataFormat, 2, 9)                                                        \
  F(70, I32, RUZ_Compression, 6, 77) F(70, WStr, RUZ_Descriptor, u"layers", u"old")         \
  F(70, I32, RUZ_LayerCount, 3, 77) F(70, I32, RUZ_Version, 2, 77) F(70, Bool, RUZ_GetThumbnail, true, false) \
  F(81, Bool, RUZ_BackgroundLayer, false, true)                                                \
  F(70, I32, SVG_ImageCompression, 3, 77)                                                   \
  F(82, WStr, WIC_CodecInfo.FriendlyName, u"Codec", u"old") F(82, WStr, WIC_CodecInfo.Author, u"Author", u"old") \
  F(82, WStr, WIC_CodecInfo.Version, u"1.0", u"old")

// Little-endian records of the golden streams.
struct TGoldBuilder {
  // The method names U8, Bool, I32, F64, Str, WStr and RGB double as the encodings in the row
  // table, where the macros paste them in as calls. Renaming one means changing the table too.
  std::vector<Byte> B;
  TGoldBuilder& Raw(const std::vector<Byte>& V) {
    B.insert(B.end(), V.begin(), V.end());
    return *this;
  }
  TGoldBuilder& U8(Byte V) {
    B.push_back(V);
    return *this;
  }
  TGoldBuilder& Bool(bool V) { return U8(V ? 1 : 0); }
  // Numbers and strings reuse the encoding of the builder above, so the hand-built and golden
  // streams agree on sizes and byte order.
  TGoldBuilder& I32(Integer V) { return Raw(TBuilder().I32(V).B); }
  TGoldBuilder& F64(double V) { return Raw(TBuilder().F64(V).B); }
  TGoldBuilder& Str(const std::string& S) { return Raw(TBuilder().Str(S).B); }
  // Takes a whole colour so that the same table entry can be written to the stream and compared
  // with the field after loading.
  TGoldBuilder& RGB(const TRGB& C) { return U8(C.b).U8(C.g).U8(C.r); }
  TGoldBuilder& WStr(const std::u16string& S) {
    I32(static_cast<Integer>(S.size()));
    // Each UTF-16 unit goes out low byte first, and the count before it is in units, not bytes:
    // u"layers" gives a count of 6 and takes 4 + 12 = 16 bytes.
    for (char16_t c : S) U8(Byte(c & 0xFF)).U8(Byte(c >> 8));
    return *this;
  }
  TGoldBuilder& List(std::initializer_list<const char*> Items) {
    I32(static_cast<Integer>(Items.size()));
    for (const char* s : Items) Str(s);
    return *this;
  }
  TGoldBuilder& Bytes(const std::vector<Byte>& Items) { return I32(static_cast<Integer>(Items.size())).Raw(Items); }
};

// A tags-only TIFF (little-endian) whose one directory holds the camera maker (tag 271).
std::vector<Byte> ExifBlock() {
  TGoldBuilder t;
  // The TIFF header: the byte order mark "II", the number 42 and the offset 8, which places the
  // directory directly behind these 8 bytes.
  t.U8('I').U8('I').U8(42).U8(0).I32(8);
  t.U8(1).U8(0);                                  // one entry
  // The bytes 0x0F 0x01 are tag 0x010F = 271. Nine bytes don't fit into the entry's 4-byte value
  // field, so it holds an offset: 8 header + 2 count + 12 entry + 4 next-directory = 26. Adding an
  // entry would move the text by 12.
  t.U8(0x0F).U8(0x01).U8(2).U8(0).I32(9).I32(26);  // Make, ASCII, 9 bytes at offset 26
  t.I32(0);                                       // no further directory
  for (char c : std::string("GoldMake")) t.U8(Byte(c));
  // The terminator is the ninth byte that the entry's count includes.
  t.U8(0);
  return t.B;
}

std::vector<Byte> SRGBProfileBytes() {
  TZVICC icc;
  icc.LoadSRGBProfile();
  // Copies the profile's bytes out before the local object that owns them is destroyed. The writer
  // and the check both call this function, so they agree on the size.
  return {icc.RawData(), icc.RawData() + icc.RawSize()};
}

// The rows with their own encoding, written as the golden stream of version V holds them.
void WriteSpecial(TGoldBuilder& G, const std::string& Name, Integer V) {
  if (Name == "Dict") {
    // The dictionary is stored as JSON text in UTF-16. The check looks for the key "gold".
    G.WStr(u"{\"gold\":\"yes\"}");
  } else if (Name == "Exif") {
    const std::vector<Byte> block = ExifBlock();
    G.I32(static_cast<Integer>(block.size()));
    G.Raw(block);
  } else if (Name == "FileName") {
    G.Str("/gold/image.tif");
  } else if (Name == "FileType") {
    // The file type grew from one byte to an int32 with version 2. Both forms hold 1, which is
    // read as TIFF.
    if (V < 2) G.U8(1); else G.I32(1);
  } else if (Name == "ColorMap") {
    G.I32(2).RGB(TRGB{1, 2, 3}).RGB(TRGB{4, 5, 6});
  } else if (Name == "PhotoshopArrays") {
    // Two counted arrays in a fixed order. Their lengths and contents differ, so swapping them
    // would show.
    G.Bytes({1, 2, 3}).Bytes({9, 8, 7, 6});
  } else if (Name == "GifComments") {
    G.List({"first", "second"});
  } else if (Name == "MarkerList") {
    // A version byte, the number of markers, then for each marker its type, the length of its data
    // and the data itself.
    G.U8(0).I32(1).U8(0xE5).I32(2).U8('h').U8('i');
  } else if (Name == "IconSizes") {
    // All 16 sizes come first, as width and height pairs, and then the 16 bit counts: 16 * 8 + 16
    // * 4 = 192 bytes with no count in front. Slot 3 is 48 by 40, not square, so that swapped
    // sides show.
    for (int i = 0; i < 16; ++i) G.I32(i == 3 ? 48 : 0).I32(i == 3 ? 40 : 0);
    for (int i = 0; i < 16; ++i) G.I32(i == 3 ? 32 : 0);
  } else if (Name == "PngTexts") {
    G.List({"Title"}).List({"Lake"});
  } else if (Name == "DicomTags") {
    // Version 3, one element (0008,0060) CS "OT" with no items.
    G.U8(3).I32(1);
    // The tag's group and element numbers, each low byte first, so 0x0008 and 0x0060. The loop
    // bounds below are byte offsets in this record: the zeros fill it from 5 up to 12 and later
    // from 16 up to 20, so changing a field means adjusting them.
    G.U8(0x08).U8(0).U8(0x60).U8(0).U8(3);
    for (int i = 5; i < 12; ++i) G.U8(0);
    G.I32(2);
    for (int i = 16; i < 20; ++i) G.U8(0);
    G.U8('O').U8('T').I32(0);
  } else if (Name == "DicomCompression") {
    G.U8(3);
  } else if (Name == "Iptc") {
    // Version 0, one item, then record 2, data set 120 and the length 7, which must match the
    // number of letters in "caption".
    G.I32(0).I32(1).I32(2).I32(120).I32(7);
    for (char c : std::string("caption")) G.U8(Byte(c));
  } else if (Name == "PnmComments") {
    G.List({"pnm"});
  } else if (Name == "AviDelay" || Name == "MediaDelay") {
    // The double form has a fraction that an int32 couldn't hold, so 40.25 after loading proves
    // the right form was read. It is exact in binary and can be compared with ==.
    if (V < 45) G.I32(40); else G.F64(40.25);
  } else if (Name == "Annotations") {
    G.Bytes({1, 2, 3, 4, 5});
  } else if (Name == "InputAndDefaultProfiles") {
    // Two profiles of length zero. The check expects the default profile to exist afterwards but
    // to be empty.
    G.I32(0).I32(0);
  } else if (Name == "OutputProfile") {
    const std::vector<Byte> p = SRGBProfileBytes();
    G.I32(static_cast<Integer>(p.size()));
    G.Raw(p);
  } else if (Name == "RawMultiplier") {
    // Four doubles with no count, because the array's size is fixed.
    G.F64(1).F64(2).F64(3).F64(4);
  } else {
    // A special row added to the table without an encoding here is reported by name. Otherwise it
    // would write nothing and shift the rows behind it.
    ADD_FAILURE() << "no encoding for " << Name;
  }
}

std::vector<Byte> GoldenStream(Integer V) {
  TGoldBuilder g;
  g.Str("ZVIOPARAMSMAGIC").I32(V);
// The encoding becomes a method call on the builder, and the test of the first version leaves out
// rows that the stored version doesn't have yet. Colours are in parentheses in the table because
// braces don't keep the preprocessor from splitting at their commas.
#define PSGOLD_WRITE_F(from, enc, field, gold, before) \
  if (V >= from) g.enc(gold);
// The row's name is turned into a string, which WriteSpecial compares, so the names in the table
// and there must match exactly.
#define PSGOLD_WRITE_S(from, name) \
  if (V >= from) WriteSpecial(g, #name, V);
  // Expands to one statement per row in table order, which is the stream order. Moving an entry in
  // the table changes the golden streams.
  PSGOLD_ROWS(PSGOLD_WRITE_F, PSGOLD_WRITE_S)
#undef PSGOLD_WRITE_F
#undef PSGOLD_WRITE_S
  return g.B;
}

// The object before loading: every field on its "before" value.
void SetBefore(TIOParams& P) {
#define PSGOLD_SET_F(from, enc, field, gold, before) P.field = before;
// Special rows expand to nothing here. Their earlier values are set by hand below, so a new
// special row needs its own line there.
#define PSGOLD_SET_S(from, name)
  PSGOLD_ROWS(PSGOLD_SET_F, PSGOLD_SET_S)
#undef PSGOLD_SET_F
#undef PSGOLD_SET_S
  P.Dict->SetStringValue(u"before", u"yes");
  P.EXIF_Make = "BeforeMake";
  P.FileName = u"before.png";
  P.FileType = zvfPNG;
  // Five entries, against two in the stream, so a map that was filled without being resized shows
  // in the count.
  P.ColorMap.assign(5, TRGB{70, 70, 70});
  P.TIFF_PhotoshopImageResources = {70};
  P.TIFF_PhotoshopImageSourceData = {70};
  // The lists get one old entry each. If loading appended instead of replacing, GIF_Comments would
  // end with three entries rather than the expected two.
  P.GIF_Comments.Add("before");
  const Byte old[] = {'o'};
  P.JPEG_MarkerList->AddMarker(0xE7, old, 1);
  // Every slot is filled, so the zero size expected in slot 4 shows that the load writes the empty
  // slots too.
  P.ICO_Sizes.fill(TSize{70, 70});
  P.ICO_BitCount.fill(70);
  P.PNG_TextKeys.Add("before");
  P.PNG_TextValues.Add("before");
  P.GetDicomTags();
  // 5 differs from the stored 3. The compression row begins with version 50, so version 44 must
  // leave the 5 in place even though the tag list itself is replaced.
  P.SetDicomCompression(5);
  P.IPTC_Info->AddItem(2, 5, 3, "old");
  P.PXM_Comments.Add("before");
  P.AVI_FrameDelayTime = 7.5;
  P.MEDIAFILE_FrameDelayTime = 7.5;
  P.RadudizAnnotations->Data = {70};
  // Called to create the default profile before the load. The output profile isn't requested here,
  // yet it must exist after loading.
  P.GetDefaultICCProfile();
  P.RAW_Multiplier.fill(7.5);
}

template <typename T, typename U>
T GoldAs(const U& V) {
  // Converts the table's plain literals to the field's own type, so one number can stand for an
  // integer, byte, enumeration or double field and both sides of the comparison have the same
  // type.
  return static_cast<T>(V);
}

void CheckLoaded(const TIOParams& P, Integer V) {
// Picks the expected value by version: with version 44, TIFF_StripCount, which begins with 46,
// must still be 77, and from 46 on it must be 6. The message names the field because all rows
// share one source line.
#define PSGOLD_CHECK_F(from, enc, field, gold, before)                                        \
  EXPECT_EQ(P.field, (GoldAs<std::decay_t<decltype(P.field)>>(V >= from ? gold : before))) \
      << #field << " (first in version " << from << ")";
#define PSGOLD_CHECK_S(from, name)
  PSGOLD_ROWS(PSGOLD_CHECK_F, PSGOLD_CHECK_S)
#undef PSGOLD_CHECK_F
#undef PSGOLD_CHECK_S
  // The dictionary is cleared in every case and read from version 51.
  EXPECT_FALSE(P.Dict->HasKey(u"before"));
  EXPECT_EQ(P.Dict->HasKey(u"gold"), V >= 51);
  EXPECT_EQ(P.EXIF_Make, "GoldMake");  // from the EXIF block, which every version here holds
  EXPECT_EQ(P.FileName, u"/gold/image.tif");
  EXPECT_EQ(P.FileType, zvfTIFF);
  // The ASSERT checks guard the indexed access that follows. They leave this function only, which
  // has to return void for that, and the calling test goes on with its next version.
  ASSERT_EQ(P.ColorMapCount(), 2);
  EXPECT_EQ(P.ColorMap[1], (TRGB{4, 5, 6}));
  // The row begins with version 50. Before that, the single old byte 70 must remain.
  EXPECT_EQ(P.TIFF_PhotoshopImageResources, (V >= 50 ? TZVArrayOfByte{1, 2, 3} : TZVArrayOfByte{70}));
  EXPECT_EQ(P.TIFF_PhotoshopImageSourceData, (V >= 50 ? TZVArrayOfByte{9, 8, 7, 6} : TZVArrayOfByte{70}));
  ASSERT_EQ(P.GIF_Comments.Count(), 2);
  EXPECT_EQ(P.GIF_Comments.Strings(1), "second");
  ASSERT_EQ(P.JPEG_MarkerList->GetCount(), 1);
  EXPECT_EQ(P.JPEG_MarkerList->GetMarkerType(0), 0xE5);
  EXPECT_EQ(P.ICO_Sizes[3], (TSize{48, 40}));
  EXPECT_EQ(P.ICO_Sizes[4], (TSize{0, 0}));
  EXPECT_EQ(P.ICO_BitCount[3], 32);
  ASSERT_EQ(P.PNG_TextValues.Count(), 1);
  EXPECT_EQ(P.PNG_TextValues.Strings(0), "Lake");
  ASSERT_NE(P.DicomTagsOrNull(), nullptr);
  EXPECT_EQ(Trim(P.DicomTagsOrNull()->GetElementTextOf(0x0008, 0x0060)), "OT");
  // Version 44 and 45 streams hold a tag list but no compression row, so the 5 set before loading
  // must survive the replacement of the list.
  EXPECT_EQ(P.GetDicomCompression(), V >= 50 ? 3 : 5);
  ASSERT_EQ(P.IPTC_Info->GetCount(), 1);
  EXPECT_EQ(P.IPTC_Info->GetDataSetNumber(0), 120);
  ASSERT_EQ(P.PXM_Comments.Count(), 1);
  EXPECT_EQ(P.PXM_Comments.Strings(0), "pnm");
  // Delay times: an int32 before version 45, a double from it on.
  EXPECT_EQ(P.AVI_FrameDelayTime, V >= 45 ? 40.25 : 40.0);
  EXPECT_EQ(P.MEDIAFILE_FrameDelayTime, V >= 45 ? 40.25 : 40.0);
  EXPECT_EQ(P.RadudizAnnotations->Data, (V >= 51 ? TZVArrayOfByte{1, 2, 3, 4, 5} : TZVArrayOfByte{70}));
  ASSERT_NE(P.DefaultICCProfileOrNull(), nullptr);
  // A stored length of zero leaves a profile object without data, not a null pointer.
  EXPECT_EQ(P.DefaultICCProfileOrNull()->RawSize(), 0);
  ASSERT_NE(P.OutputICCProfileOrNull(), nullptr);
  // Compares the size with that of a freshly loaded sRGB profile, so no byte count is fixed here.
  EXPECT_EQ(P.OutputICCProfileOrNull()->RawSize(), static_cast<Integer>(SRGBProfileBytes().size()));
  EXPECT_EQ(P.RAW_Multiplier, V >= 80 ? (std::array<double, 4>{1, 2, 3, 4}) : (std::array<double, 4>{7.5, 7.5, 7.5, 7.5}));
}

}  // namespace psgold

TEST(ParamsStream, GoldenStreamsOfOlderVersions) {
  // The versions sit around changes in the format: 44 is the last with int32 delays and 45 the
  // first with doubles, 50 adds the Photoshop arrays and the DICOM compression but not yet the
  // dictionary of 51, and 87 has every row of the table.
  for (Integer v : {44, 45, 50, 87}) {
    SCOPED_TRACE("version " + std::to_string(v));
    TIOParams p;
    // The old values must be in place before the load, or a field that the version lacks couldn't
    // be told from one that was reset.
    psgold::SetBefore(p);
    Load(p, psgold::GoldenStream(v));
    psgold::CheckLoaded(p, v);
  }
}

#undef PSGOLD_ROWS

}  // namespace zvt_ioparams_stream_test
