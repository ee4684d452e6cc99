// The parameter stream: round trips (the EXIF block needs the TIFF codec, hence this folder),
// hand-built streams of older versions and damaged streams that must change nothing.
#include <gtest/gtest.h>
#include <algorithm>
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

namespace zvt_ioparams_stream_test {

namespace {

std::vector<Byte> Saved(TIOParams& P) {
  TMemoryStream m;
  P.SaveToStream(&m);
  const Byte* b = static_cast<const Byte*>(m.Memory());
  return {b, b + m.Size()};
}

// The index of the first differing byte, or -1 when the two are equal.
long FirstDifference(const std::vector<Byte>& A, const std::vector<Byte>& B) {
  const auto m = std::mismatch(A.begin(), A.end(), B.begin(), B.end());
  return m.first == A.end() && m.second == B.end() ? -1 : static_cast<long>(m.first - A.begin());
}

// The rows behind the EXIF block of a current stream. The block itself does not come back byte
// for byte: the TIFF reader fills EXIF fields (such as the resolution) the block did not hold.
std::vector<Byte> RowsAfterExif(const std::vector<Byte>& S) {
  size_t at = 19 + 4;
  at += 4 + 2 * size_t(ZVLoadLE32(S.data() + at));
  at += 4 + size_t(ZVLoadLE32(S.data() + at));
  return {S.begin() + static_cast<long>(at), S.end()};
}

void Load(TIOParams& P, const std::vector<Byte>& Bytes, bool CheckMagic = true) {
  TMemoryStream m;
  if (!Bytes.empty()) m.WriteBuffer(Bytes.data(), static_cast<Int64>(Bytes.size()));
  m.SetPosition(0);
  P.LoadFromStream(&m, CheckMagic);
}

// Little-endian records, as a stream of an older build would hold them.
struct TBuilder {
  std::vector<Byte> B;
  TBuilder& I32(Integer V) {
    Byte b[4];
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
    std::memcpy(&u, &V, 8);
    Byte b[8];
    ZVStoreLE64(b, u);
    B.insert(B.end(), b, b + 8);
    return *this;
  }
  TBuilder& Str(const std::string& S) {
    I32(static_cast<Integer>(S.size()));
    B.insert(B.end(), S.begin(), S.end());
    return *this;
  }
  TBuilder& RGB(Byte b, Byte g, Byte r) { return U8(b).U8(g).U8(r); }
};

void SetEveryField(TIOParams& P) {
  P.Dict->SetStringValue(u"key", u"value");
  P.EXIF_Make = "Maker";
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
  P.ICO_Sizes[3] = TSize{48, 48};
  P.ICO_BitCount[3] = 32;
  P.ICO_Format = 1;
  P.CUR_ImageIndex = 1;
  P.CUR_XHotSpot = 5;
  P.CUR_YHotSpot = 6;
  P.PNG_Interlaced = true;
  P.PNG_Compression = 9;
  P.PNG_TextKeys.Add("Title");
  P.PNG_TextValues.Add("Lake");
  P.DICOM_ValueOffset = 12.5;
  P.DICOM_WindowCenter = 40;
  P.DICOM_WindowWidth = 400;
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
  p.SetDicomCompression(p.GetDicomCompression());
  const std::vector<Byte> s = Saved(p);
  TBuilder head;
  head.Str("ZVIOPARAMSMAGIC").I32(87);
  ASSERT_GE(s.size(), head.B.size() + 4);
  EXPECT_TRUE(std::equal(head.B.begin(), head.B.end(), s.begin()));
  // Without the magic the stream begins at the version.
  TIOParams q;
  Load(q, std::vector<Byte>(s.begin() + 19, s.end()), false);
  EXPECT_EQ(FirstDifference(RowsAfterExif(Saved(q)), RowsAfterExif(s)), -1);
}

// Rows of version 0 only, with the legacy icon and cursor blocks and a one-byte file type.
TBuilder VersionZero() {
  TBuilder b;
  b.Str("ZVIOPARAMSMAGIC").I32(0);
  b.Str("old.gif").U8(2);                          // file name, one-byte file type
  b.I32(8).I32(1).I32(20).I32(10).I32(72).I32(72);  // bits .. dpi
  b.I32(2).RGB(1, 2, 3).RGB(4, 5, 6);               // colour map
  b.U8(7).I32(3).U8(1).I32(1);                      // TIFF compression .. planar
  b.I32(0).I32(0).Str("").Str("").Str("").I32(1).I32(2);
  b.Str("GIF89a").I32(0).I32(0).I32(0).I32(40).U8(1).RGB(0, 0, 0).U8(1).I32(20).I32(10).RGB(0, 0, 0).I32(0);
  b.U8(2).I32(70).U8(0).U8(0).I32(0).U8(0);  // JPEG
  b.I32(5).U8(1).U8(1).U8(0);               // PCX, BMP
  b.I32(99).I32(99);                        // icon block, skipped
  b.I32(99).I32(99);                        // cursor block, skipped
  b.U8(1).RGB(9, 9, 9).U8(0).I32(6);        // PNG
  return b;
}

TEST(ParamsStream, VersionZeroLegacyBlocks) {
  TIOParams p;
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
  ASSERT_EQ(p.ColorMapCount(), 2);
  EXPECT_EQ(p.ColorMap[1], (TRGB{4, 5, 6}));
  EXPECT_EQ(p.TIFF_Compression, 7);
  EXPECT_EQ(p.GIF_DelayTime, 40);
  EXPECT_TRUE(p.PNG_Interlaced);
  EXPECT_EQ(p.PNG_Compression, 6);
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
  v6.Str("a.avi").I32(1);
  v6.I32(8).I32(3).I32(2).I32(2).I32(0).I32(0);
  v6.I32(0);
  v6.U8(0).I32(0).U8(2).I32(1);
  v6.I32(0).I32(0).Str("").Str("").Str("").I32(0).I32(0);
  v6.I32(1).I32(1);  // TIFF image count, orientation
  v6.Str("GIF89a").I32(0).I32(0).I32(0).I32(0).U8(0).RGB(0, 0, 0).U8(0).I32(0).I32(0).RGB(0, 0, 0).I32(0);
  v6.I32(0);  // GIF image count
  v6.U8(2).I32(80).U8(0).U8(0).I32(0).U8(0);
  v6.U8(1);                 // JPEG scale
  v6.U8(0).I32(0);          // marker list: version byte, no markers
  v6.I32(5).U8(1).U8(1).U8(0);
  v6.I32(0).RGB(0, 0, 0);   // icon
  v6.I32(0).I32(0).I32(0).RGB(0, 0, 0);
  v6.U8(0).RGB(0, 0, 0).U8(0).I32(5);
  v6.I32(0).I32(0).U8(1).Str("").Str("").F64(0).Str("").RGB(0, 0, 0).F64(1).F64(2.2).U8(0);  // Targa
  v6.I32(0).I32(0);         // IPTC: version, no items
  v6.I32(0);                // PNM comments
  v6.I32(25).I32(40);       // AVI count, delay as int32
  TIOParams p;
  Load(p, v6.B);
  EXPECT_EQ(p.AVI_FrameCount, 25);
  EXPECT_EQ(p.AVI_FrameDelayTime, 40.0);
  EXPECT_EQ(p.FileType, zvfTIFF);
}

TEST(ParamsStream, DamagedStreamsChangeNothing) {
  TIOParams good;
  SetEveryField(good);
  const std::vector<Byte> full = Saved(good);
  std::vector<Byte> later = full;
  later[19] = 88;
  std::vector<Byte> hugeMap = VersionZero().B;
  // The colour-map count sits after the file name (4 + 7), the type byte and six int32 values.
  ZVStoreLE32(hugeMap.data() + 23 + 11 + 1 + 24, 0x7FFFFFFF);
  std::vector<Byte> shortMap = VersionZero().B;
  ZVStoreLE32(shortMap.data() + 23 + 11 + 1 + 24, 60000);
  struct TCase {
    const char* Name;
    std::vector<Byte> Bytes;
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
    SCOPED_TRACE(c.Name);
    TIOParams p;
    p.Width = 123;
    p.Dict->SetStringValue(u"k", u"v");
    p.ColorMap.resize(3);
    try {
      Load(p, c.Bytes);
      ADD_FAILURE() << "no error";
    } catch (const EZVException& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    EXPECT_EQ(p.Width, 123);
    EXPECT_EQ(p.Dict->ValueAsText(u"k"), u"v");
    EXPECT_EQ(p.ColorMapCount(), 3);
  }
}

}  // namespace

}  // namespace zvt_ioparams_stream_test
