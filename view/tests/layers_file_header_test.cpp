// The layers file's container header, byte-exact, across the versions it was written in, and
// refused cleanly when it is damaged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes.h"
#include "zvlayersfile.h"

namespace zvt_layers_file_header_test {

namespace {

// Builds expected files by hand, independent of the writer under test. Each method appends to B
// and returns the object, so a file reads as one chain in the order of its bytes.
struct TBytes {
  std::vector<Byte> B;
  TBytes& Text(const std::string& S) {
    B.insert(B.end(), S.begin(), S.end());
    return *this;
  }
  // Lowest byte first. The cast to unsigned keeps the shifts well defined for negative values: -2
  // becomes FE FF FF FF.
  TBytes& I32(Integer V) {
    const uint32_t u = uint32_t(V);
    for (int i = 0; i < 4; ++i) B.push_back(Byte(u >> (8 * i)));
    return *this;
  }
  TBytes& U8(Byte V) {
    B.push_back(V);
    return *this;
  }
  // The length counts UTF-16 units, not bytes, and each unit is stored low byte first: u"d" gives
  // 1, 0, 0, 0, 'd', 0.
  TBytes& Wide(const std::u16string& S) {
    I32(Integer(S.size()));
    for (char16_t c : S) U8(Byte(c)).U8(Byte(c >> 8));
    return *this;
  }
  TBytes& Raw(const std::vector<Byte>& V) {
    B.insert(B.end(), V.begin(), V.end());
    return *this;
  }
  // 13 bytes of magic and three 4-byte numbers make the 25 bytes that every version starts with.
  TBytes& Head(Integer Version, Integer Compression, Integer Count) {
    return Text("ZEVIDORERUDOV").I32(Version).I32(Compression).I32(Count);
  }
};

// Copies the whole stream from its start, whatever the current position is.
std::vector<Byte> Bytes(TMemoryStream& S) {
  const Byte* p = static_cast<const Byte*>(S.Memory());
  return std::vector<Byte>(p, p + S.Size());
}

// Rewinds at the end, because writing leaves the position behind the last byte and the header is
// read from the current position.
void Fill(TMemoryStream& S, const std::vector<Byte>& B) {
  S.Clear();
  if (!B.empty()) S.WriteBuffer(B.data(), Int64(B.size()));
  S.SetPosition(0);
}

// A PNG as far as its chunk structure goes (signature, IHDR, IEND); only walked, never decoded.
std::vector<Byte> PngShape() {
  TBytes b;
  b.Raw({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
  // A chunk is a big-endian length, a type, the data and a checksum. The 13 data bytes and the
  // zero checksum are filler.
  b.Raw({0, 0, 0, 13}).Text("IHDR").Raw(std::vector<Byte>(13, 1)).Raw({0, 0, 0, 0});
  b.Raw({0, 0, 0, 0}).Text("IEND").Raw({0xAE, 0x42, 0x60, 0x82});
  return b.B;
}

TEST(LayersFileHeader, HeadIsWrittenByteForByte) {
  TZVLayersFileHeader h;
  h.Compression = -2;
  h.LayerCount = 2;
  h.LayersWidth = 30;
  h.LayersHeight = 40;
  h.Description = u"Ab";
  h.HasBackground = false;
  TMemoryStream s;
  WriteLayersFileHead(&s, h);
  WriteLayersFileThumbnail(&s, nullptr);
  TBytes want;
  // 46 1F, low byte first, is 0x1F46 = 8006, the version the read-back below expects.
  want.Text("ZEVIDORERUDOV").Raw({0x46, 0x1F, 0, 0}).Raw({0xFE, 0xFF, 0xFF, 0xFF}).Raw({2, 0, 0, 0});
  // The two single bytes at the end are the background flag and the has-thumbnail flag; a null
  // thumbnail writes just that 0.
  want.Raw({30, 0, 0, 0, 40, 0, 0, 0}).Raw({2, 0, 0, 0, 'A', 0, 'b', 0}).U8(0).U8(0);
  EXPECT_EQ(Bytes(s), want.B);

  // Read back, with two stand-in records behind.
  const Int64 end = s.Size();
  // The reader refuses a layer count that the remaining bytes cannot hold. Two layers pass with
  // these 8 bytes, 4 for each; without them the header would be rejected.
  s.WriteBuffer(std::vector<Byte>(8, 0).data(), 8);
  s.SetPosition(0);
  TZVLayersFileHeader r;
  ASSERT_TRUE(ReadLayersFileHeader(&s, r, true, nullptr));
  EXPECT_EQ(r.Version, 8006);
  EXPECT_EQ(r.Compression, -2);
  EXPECT_EQ(r.LayerCount, 2);
  EXPECT_EQ(r.LayersWidth, 30);
  EXPECT_EQ(r.LayersHeight, 40);
  EXPECT_EQ(r.Description, u"Ab");
  EXPECT_FALSE(r.HasBackground);
  EXPECT_FALSE(r.HasThumbnail);
  EXPECT_EQ(s.Position(), end);
}

TEST(LayersFileHeader, EachVersionIsReadAsItWasWritten) {
  const std::vector<Byte> png = PngShape();
  // Four bytes are enough for the one layer each header announces, and their count is what the
  // position check at the end of the loop relies on.
  const std::vector<Byte> record(4, 0xAB);
  struct Case {
    const char* Name;
    std::vector<Byte> File;
    bool ReadThumbnailFlag;
    Integer Width, Height;
    std::u16string Description;
    bool HasBackground, HasThumbnail;
  };
  // The part shared from version 7001 on: the 25 bytes, the size 7 x 9 and the description "d".
  // Each case adds its own flags and thumbnail behind it.
  auto described = [&](Integer version) {
    TBytes b;
    b.Head(version, -1, 1).I32(7).I32(9).Wide(u"d");
    return b;
  };
  // Without a size field, as in 7001, the thumbnail's end can be found only by walking the PNG
  // chunks to IEND. In 7003 the size 10 includes its own 4 bytes, so 6 are skipped. Files without
  // a background byte count as having a background.
  const Case cases[] = {
      {.Name = "below 7000: records right after the 25 bytes",
       .File = TBytes().Head(6500, -1, 1).Raw(record).B,
       .ReadThumbnailFlag = true,
       .Width = 0,
       .Height = 0,
       .Description = u"",
       .HasBackground = true,
       .HasThumbnail = false},
      {.Name = "7001: thumbnail without its size field",
       .File = described(7001).U8(1).Raw(png).Raw(record).B,
       .ReadThumbnailFlag = true,
       .Width = 7,
       .Height = 9,
       .Description = u"d",
       .HasBackground = true,
       .HasThumbnail = true},
      {.Name = "7003: thumbnail size counts its own field",
       .File = described(7003).U8(1).I32(4 + 6).Raw({1, 2, 3, 4, 5, 6}).Raw(record).B,
       .ReadThumbnailFlag = true,
       .Width = 7,
       .Height = 9,
       .Description = u"d",
       .HasBackground = true,
       .HasThumbnail = true},
      {.Name = "8001: no background byte",
       .File = described(8001).U8(0).Raw(record).B,
       .ReadThumbnailFlag = true,
       .Width = 7,
       .Height = 9,
       .Description = u"d",
       .HasBackground = true,
       .HasThumbnail = false},
      {.Name = "8002: background left out",
       .File = described(8002).U8(0).U8(0).Raw(record).B,
       .ReadThumbnailFlag = true,
       .Width = 7,
       .Height = 9,
       .Description = u"d",
       .HasBackground = false,
       .HasThumbnail = false},
      {.Name = "thumbnail flag not read",
       .File = described(8006).U8(1).U8(0).Raw(record).B,
       .ReadThumbnailFlag = false,
       .Width = 7,
       .Height = 9,
       .Description = u"d",
       .HasBackground = true,
       .HasThumbnail = false},
  };
  for (const Case& c : cases) {
    TMemoryStream s;
    Fill(s, c.File);
    TZVLayersFileHeader h;
    ASSERT_TRUE(ReadLayersFileHeader(&s, h, c.ReadThumbnailFlag, nullptr)) << c.Name;
    EXPECT_EQ(h.LayersWidth, c.Width) << c.Name;
    EXPECT_EQ(h.LayersHeight, c.Height) << c.Name;
    EXPECT_EQ(h.Description, c.Description) << c.Name;
    EXPECT_EQ(h.HasBackground, c.HasBackground) << c.Name;
    EXPECT_EQ(h.HasThumbnail, c.HasThumbnail) << c.Name;
    EXPECT_EQ(h.LayerCount, 1) << c.Name;
    // The first record follows (the unread thumbnail flag stays in front of it).
    const Int64 left = c.ReadThumbnailFlag ? 4 : 5;
    // What is left shows where the reader stopped: 4 bytes of record, or 5 when the unread
    // thumbnail flag still stands before them.
    EXPECT_EQ(s.Size() - s.Position(), left) << c.Name;
  }
}

TEST(LayersFileHeader, DamagedHeadersAreRefusedWithoutReadingOn) {
  const std::vector<Byte> png = PngShape();
  std::vector<Byte> badPng = png;
  // Breaks the PNG signature in its second byte and leaves the length as it was.
  badPng[1] = 'X';
  // The last chunk takes 12 bytes, so dropping 6 cuts the file in the middle of the IEND type.
  std::vector<Byte> cutPng(png.begin(), png.end() - 6);
  // Writes the description's length but not its text, so that a case can announce more than it
  // delivers.
  auto described = [](Integer version, Integer count, Integer units) {
    TBytes b;
    b.Head(version, -1, count).I32(1).I32(1).I32(units);
    return b;
  };
  struct Case {
    const char* Name;
    std::vector<Byte> File;
  };
  // Several cases sit right at a limit: 3 layers need 12 bytes and get 11, and 3 description units
  // need 6 bytes and get 4. The huge values would overflow 32 bits once multiplied: 0x40000000
  // units are 0x80000000 bytes.
  const Case cases[] = {
      {.Name = "empty", .File = {}},
      {.Name = "other magic", .File = TBytes().Text("ZEVIDORERUDOW").I32(8006).I32(-1).I32(0).U8(0).B},
      {.Name = "lower-case magic", .File = TBytes().Text("zevidorerudov").I32(8006).I32(-1).I32(0).B},
      {.Name = "version 0", .File = TBytes().Head(0, -1, 0).B},
      {.Name = "negative version", .File = TBytes().Head(-8006, -1, 0).B},
      {.Name = "negative layer count", .File = TBytes().Head(6500, -1, -1).B},
      {.Name = "more layers than bytes", .File = TBytes().Head(6500, -1, 3).Raw(std::vector<Byte>(11, 0)).B},
      {.Name = "huge layer count", .File = TBytes().Head(6500, -1, 0x7FFFFFFF).B},
      {.Name = "negative description", .File = described(8006, 0, -1).U8(1).U8(0).B},
      {.Name = "description past the end", .File = described(8006, 0, 3).Raw({'a', 0, 'b', 0}).B},
      {.Name = "huge description", .File = described(8006, 0, 0x40000000).B},
      {.Name = "thumbnail size below its field", .File = described(8006, 0, 0).U8(1).U8(1).I32(3).B},
      {.Name = "negative thumbnail size", .File = described(8006, 0, 0).U8(1).U8(1).I32(-20).B},
      {.Name = "thumbnail past the end", .File = described(8006, 0, 0).U8(1).U8(1).I32(100).Raw({1, 2}).B},
      {.Name = "old thumbnail not a PNG", .File = described(7001, 0, 0).U8(1).Raw(badPng).B},
      {.Name = "old thumbnail cut short", .File = described(7001, 0, 0).U8(1).Raw(cutPng).B},
  };
  for (const Case& c : cases) {
    TMemoryStream s;
    Fill(s, c.File);
    TZVLayersFileHeader h;
    // Refusal means returning false; an exception would fail the test as well.
    EXPECT_FALSE(ReadLayersFileHeader(&s, h, true, nullptr)) << c.Name;
  }

  // Every cut through a good header is refused too.
  TBytes good = described(7003, 0, 2);
  // Thumbnail size 7 is the 4-byte field plus 3 bytes. With a layer count of 0 no record has to
  // follow, so the file ends exactly where the header does and every shorter piece lacks part of
  // it.
  good.Raw({'x', 0, 'y', 0}).U8(1).I32(4 + 3).Raw({7, 7, 7});
  for (size_t n = 0; n < good.B.size(); ++n) {
    TMemoryStream s;
    Fill(s, std::vector<Byte>(good.B.begin(), good.B.begin() + Int64(n)));
    TZVLayersFileHeader h;
    EXPECT_FALSE(ReadLayersFileHeader(&s, h, true, nullptr)) << "cut at " << n;
  }
  TMemoryStream s;
  Fill(s, good.B);
  TZVLayersFileHeader h;
  // The uncut header is accepted, so the refusals above come from the cuts alone.
  EXPECT_TRUE(ReadLayersFileHeader(&s, h, true, nullptr));
}

TEST(LayersFileHeader, ThumbnailSizeFollowsTheLimit) {
  struct Case {
    Integer W, H, Limit;
    bool Has;
    Integer NW, NH;
  };
  // If both sides exceed the limit, the shorter one is brought down to it: 1000 x 2000 becomes 250
  // x 500. If just one does, the longer one is: 200 x 400 becomes 125 x 250. Smaller images are
  // not enlarged. A side below 5 or a limit of 0 means no thumbnail, and the size comes back
  // unchanged.
  const Case cases[] = {
      {1000, 2000, 250, true, 250, 500}, {2000, 1000, 250, true, 500, 250}, {200, 400, 250, true, 125, 250},
      {100, 100, 250, true, 100, 100},   {300, 300, 250, true, 250, 250},   {4, 4, 250, false, 4, 4},
      {5, 4, 250, false, 5, 4},          {5, 5, 250, true, 5, 5},           {1000, 2000, 0, false, 1000, 2000},
  };
  for (const Case& c : cases) {
    // Starting from 0 shows that the function fills in both results even when it returns false.
    Integer w = 0, h = 0;
    EXPECT_EQ(LayersThumbnailSize(c.W, c.H, c.Limit, w, h), c.Has) << c.W << " x " << c.H;
    EXPECT_EQ(w, c.NW) << c.W << " x " << c.H;
    EXPECT_EQ(h, c.NH) << c.W << " x " << c.H;
  }
}

}  // namespace

}  // namespace zvt_layers_file_header_test
