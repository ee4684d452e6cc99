// The component's JPEG methods.
#include <gtest/gtest.h>
#include <cstring>
#include "io_test_support.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvmarkers.h"
#include "zvsettings.h"

using namespace iotest;


// Exercises JPEG saving and loading through the component, with streams and files as the carriers.
// Images are written from an attached bitmap and read back by a separate component, so what the
// checks see has passed through the encoded bytes. Metadata takes the same path: density, IPTC
// records, EXIF fields and XMP text are set in the saving component's params and looked for in the
// loading one's. Streams are rewound by hand before the first load from them.
struct JpegIOFixture : ::testing::Test {
  TTempFolder Dir;
};

namespace {

// The payload of an APP13 marker holding the Photoshop resolution resource (16 zero bytes).
std::vector<Byte> ResolutionApp13() {
  std::vector<Byte> p;
  const char head[] = "Photoshop 3.0";
  // sizeof counts the terminating zero, which is part of the signature, so 14 bytes are copied.
  p.insert(p.end(), head, head + sizeof head);
  // Signature, resource id, an empty name padded to two bytes, then the big-endian data length 16:
  // 12 bytes in all.
  const Byte resource[] = {'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 16};
  p.insert(p.end(), resource, resource + sizeof resource);
  p.insert(p.end(), 16, 0);
  return p;
}

// The casts come before the shifts so that a top byte of 128 or more does not overflow a signed
// int.
Integer BigEndian32(const Byte* P) { return Integer((DWord(P[0]) << 24) | (DWord(P[1]) << 16) | (DWord(P[2]) << 8) | P[3]); }
}  // namespace

TEST_F(JpegIOFixture, BlocksFollowEachOtherInOneStream) {
  auto first = MakeImage(16, 8), second = MakeImage(8, 24);
  TMemoryStream ms;
  TRadudizIO out(nullptr);
  out.SetStreamHeaders(true);
  out.AttachBitmap(first.get());
  out.SaveJPEGStream(&ms);
  // The second block starts here, so the first load has to stop exactly at this position for the
  // next one to succeed.
  const Int64 firstEnd = ms.Position();
  out.AttachBitmap(second.get());
  out.SaveToStream(&ms, zvfJPEG);
  ASSERT_FALSE(out.Aborting()) << out.LastError();
  // With stream headers on, the block opens with this tag instead of the JPEG's own 0xFF byte,
  // which the headerless save below starts with.
  EXPECT_EQ(std::memcmp(ms.Memory(), "JFIF", 4), 0);

  // The block header is found whether or not StreamHeaders is set.
  TRadudizIO in(nullptr);
  TFinishCounter fin;
  fin.Attach(in);
  ms.SetPosition(0);
  ASSERT_TRUE(in.LoadJPEGStream(&ms)) << in.LastError();
  EXPECT_EQ(ms.Position(), firstEnd);
  EXPECT_EQ(in.GetParams()->Width, 16);
  ASSERT_TRUE(in.LoadFromStream(&ms)) << in.LastError();  // detection knows the block header
  EXPECT_EQ(ms.Position(), ms.Size());
  EXPECT_EQ(in.GetParams()->Height, 24);
  EXPECT_EQ(fin.Count, 2);
  // Without a header the plain JPEG is read from the start.
  TMemoryStream plain;
  TRadudizIO bare(nullptr);
  bare.AttachBitmap(first.get());
  bare.SaveJPEGStream(&plain);
  EXPECT_EQ(static_cast<const Byte*>(plain.Memory())[0], 0xFF);
  plain.SetPosition(0);
  EXPECT_TRUE(in.LoadJPEGStream(&plain));
  EXPECT_EQ(in.GetParams()->Width, 16);
}

TEST_F(JpegIOFixture, FilesLoadAndSaveThroughTheDispatchers) {
  auto img = MakeImage(40, 30, zv8g);
  TRadudizIO io(nullptr);
  io.AttachBitmap(img.get());
  io.GetParams()->DpiX = 72;
  io.GetParams()->DpiY = 150;
  // Both temporaries live until the end of the full statement, so the data pointer stays valid
  // during the call. The resource goes in with zero resolutions; the values checked after loading
  // come from DpiX and DpiY.
  io.GetParams()->JPEG_MarkerList->AddMarker(JPEG_APP13, ResolutionApp13().data(), Integer(ResolutionApp13().size()));
  io.SaveToFile(Dir.WPath("photo.jpg"));
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_EQ(img->GetPixelFormat(), zv8g) << "the user's image is left as it is";
  EXPECT_EQ(io.GetParams()->FileType, zvfJPEG);

  TRadudizIO in(nullptr);
  ASSERT_TRUE(in.LoadFromFile(Dir.WPath("photo.jpg"))) << in.LastError();
  EXPECT_EQ(in.GetParams()->FileType, zvfJPEG);
  EXPECT_EQ(in.GetParams()->Width, 40);
  EXPECT_EQ(in.GetParams()->DpiX, 72);
  EXPECT_EQ(in.GetParams()->DpiY, 150);
  // The Photoshop resolution resource says the same: 72.0 and 150.0 in 16.16, units 1.
  const TZVMarkerList& markers = *in.GetParams()->JPEG_MarkerList;
  const Integer app13 = markers.IndexOfType(JPEG_APP13);
  ASSERT_GE(app13, 0);
  // Skips the 14-byte signature and the 12-byte resource header. In the data, the horizontal value
  // is at 0 and its unit at 4, the vertical value at 8 and its unit at 12; the units are
  // big-endian words, so their low bytes are at 5 and 13.
  const Byte* data = markers.GetMarkerData(app13) + 14 + 12;
  EXPECT_EQ(BigEndian32(data), 72 * 65536);
  EXPECT_EQ(data[5], 1);
  EXPECT_EQ(BigEndian32(data + 8), 150 * 65536);
  EXPECT_EQ(data[13], 1);

  // Parameters only.
  TRadudizIO probe(nullptr);
  ASSERT_TRUE(probe.ProbeFile(Dir.WPath("photo.jpg")));
  EXPECT_EQ(probe.GetParams()->Width, 40);
  EXPECT_EQ(probe.GetParams()->JPEG_ColorSpace, 2);
}

TEST_F(JpegIOFixture, IptcRecordsChangedByTheUserBecomeTheApp13Segment) {
  auto img = MakeImage(8, 8);
  TRadudizIO io(nullptr);
  io.AttachBitmap(img.get());
  io.GetParams()->IPTC_Info->AddItem(2, 120, 7, "caption");
  io.GetParams()->IPTC_Info->UserChanged = true;
  TMemoryStream ms;
  io.SaveJPEGStream(&ms);
  ASSERT_FALSE(io.Aborting());
  ms.SetPosition(0);
  TRadudizIO in(nullptr);
  ASSERT_TRUE(in.LoadJPEGStream(&ms));
  const TZVIPTCInfoList& iptc = *in.GetParams()->IPTC_Info;
  ASSERT_EQ(iptc.GetCount(), 1);
  EXPECT_EQ(iptc.GetDataSetNumber(0), 120);
  // The length is given explicitly so that the check does not depend on a terminating zero after
  // the item.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(iptc.GetItemData(0)), 7), "caption");
}

TEST_F(JpegIOFixture, ExifAndXmpSegmentsAreRebuiltFromTheParams) {
  auto img = MakeImage(24, 12);
  TRadudizIO io(nullptr);
  io.AttachBitmap(img.get());
  TIOParams* p = io.GetParams();
  p->EXIF_HasEXIFData = true;
  p->EXIF_Make = "Old camera";
  TMemoryStream first;
  // This output is never loaded; the save is here so that the next one starts from params that
  // have already been through a save.
  io.SaveJPEGStream(&first);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  // Change the fields and the XMP text: the save replaces the old segments, it does not add.
  p->EXIF_Make = "New camera";
  p->SetXmpText("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
  TMemoryStream second;
  io.SaveJPEGStream(&second);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  second.SetPosition(0);
  TRadudizIO in(nullptr);
  ASSERT_TRUE(in.LoadJPEGStream(&second));
  EXPECT_EQ(in.GetParams()->EXIF_Make, "New camera");
  EXPECT_EQ(in.GetParams()->XMP_Text, "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
  Integer app1 = 0;
  const TZVMarkerList& list = *in.GetParams()->JPEG_MarkerList;
  for (Integer i = 0; i < list.GetCount(); ++i) app1 += list.GetMarkerType(i) == JPEG_APP1;
  // One segment for EXIF and one for XMP; a leftover "Old camera" block would make it 3.
  EXPECT_EQ(app1, 2);
}
