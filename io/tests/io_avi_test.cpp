// AVI frames: opening, the frame layouts (palette, 24-bit, RLE8, MJPEG, codecs through
// libavcodec), the index rules and loading by name, against ffmpeg where it is installed.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include "StrUtils.h"
#include "io_test_support.h"
#include "zvavifile.h"
#include "zvbinary.h"
#include "zvbmp.h"
#include "zvioparams.h"
#include "zvlazylib.h"
#include "zvsonames.h"

using namespace iotest;

namespace {

// A little-endian byte builder with sizes patched in afterwards.
struct TAviBytes {
  std::vector<Byte> B;
  TAviBytes& Tag(const char* T) {
    B.insert(B.end(), T, T + 4);
    return *this;
  }
  TAviBytes& U32(uint32_t V) {
    Byte p[4];
    ZVStoreLE32(p, V);
    B.insert(B.end(), p, p + 4);
    return *this;
  }
  TAviBytes& U16(uint16_t V) {
    B.push_back(Byte(V));
    B.push_back(Byte(V >> 8));
    return *this;
  }
  TAviBytes& Put(const std::vector<Byte>& V) {
    B.insert(B.end(), V.begin(), V.end());
    return *this;
  }
  size_t Open(const char* Id) {
    Tag(Id);
    U32(0);
    return B.size();
  }
  void Close(size_t At) {
    ZVStoreLE32(B.data() + At - 4, uint32_t(B.size() - At));
    if (B.size() & 1) B.push_back(0);
  }
};

struct TAviStream {
  const char* Type = "vids";
  uint32_t Handler = 0, Scale = 1, Rate = 25;
  std::vector<Byte> Format;
  std::vector<std::vector<Byte>> Frames;
  std::vector<bool> Keys;  // empty: all key frames
};

struct TAviLayout {
  bool Index = true;
  Integer OutsideMovi = -1;  // this video frame's index entry points past "movi"
};

std::vector<Byte> BuildAvi(const std::vector<TAviStream>& Streams, const TAviLayout& L = {}) {
  TAviBytes b;
  const size_t riff = b.Open("RIFF");
  b.Tag("AVI ");
  const size_t hdrl = b.Open("LIST");
  b.Tag("hdrl");
  const size_t avih = b.Open("avih");
  b.U32(40000).U32(0).U32(0).U32(L.Index ? 0x10 : 0).U32(uint32_t(Streams[0].Frames.size())).U32(0);
  b.U32(uint32_t(Streams.size())).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
  b.Close(avih);
  for (const TAviStream& s : Streams) {
    const size_t strl = b.Open("LIST");
    b.Tag("strl");
    const size_t strh = b.Open("strh");
    b.Tag(s.Type).U32(s.Handler).U32(0).U16(0).U16(0).U32(0).U32(s.Scale).U32(s.Rate).U32(0);
    b.U32(uint32_t(s.Frames.size())).U32(0).U32(0xFFFFFFFF).U32(0).U32(0).U32(0);
    b.Close(strh);
    const size_t strf = b.Open("strf");
    b.Put(s.Format);
    b.Close(strf);
    b.Close(strl);
  }
  b.Close(hdrl);
  const size_t movi = b.Open("LIST");
  b.Tag("movi");
  struct TEntry {
    std::string Id;
    uint32_t Flags, Offset, Size;
  };
  std::vector<TEntry> index;
  size_t most = 0;
  for (const TAviStream& s : Streams) most = std::max(most, s.Frames.size());
  for (size_t f = 0; f < most; ++f)
    for (size_t n = 0; n < Streams.size(); ++n) {
      const TAviStream& s = Streams[n];
      if (f >= s.Frames.size()) continue;
      std::string id = "0" + std::to_string(n) + (std::string(s.Type) == "vids" ? "dc" : "wb");
      const bool key = s.Keys.empty() || s.Keys[f];
      index.push_back({id, key ? 0x10u : 0u, uint32_t(b.B.size() - (movi + 0)), uint32_t(s.Frames[f].size())});
      const size_t c = b.Open(id.c_str());
      b.Put(s.Frames[f]);
      b.Close(c);
    }
  b.Close(movi);
  if (L.Index) {
    const size_t idx1 = b.Open("idx1");
    Integer video = 0;
    for (const TEntry& e : index) {
      uint32_t offset = e.Offset;
      if (e.Id.substr(2) == "dc" && video++ == L.OutsideMovi) offset = uint32_t(b.B.size() + 64);
      b.Tag(e.Id.c_str()).U32(e.Flags).U32(offset).U32(e.Size);
    }
    b.Close(idx1);
  }
  b.Close(riff);
  return b.B;
}

// A 40-byte information header (and Table, 4 bytes per colour).
std::vector<Byte> InfoHeader(Integer W, Integer H, Integer Bits, uint32_t Compression,
                             const std::vector<TRGB>& Table = {}) {
  std::vector<Byte> f(40, 0);
  ZVStoreLE32(f.data(), 40);
  ZVStoreLE32(f.data() + 4, uint32_t(W));
  ZVStoreLE32(f.data() + 8, uint32_t(H));
  ZVStoreLE16(f.data() + 12, 1);
  ZVStoreLE16(f.data() + 14, uint16_t(Bits));
  ZVStoreLE32(f.data() + 16, Compression);
  ZVStoreLE32(f.data() + 32, uint32_t(Table.size()));
  for (const TRGB& c : Table) f.insert(f.end(), {c.b, c.g, c.r, 0});
  return f;
}

const std::vector<TRGB> kAviTable = {{0, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
constexpr Integer kW = 5, kH = 3;

// Palette index of pixel (x, y) (from the top) of frame F.
Byte IndexAt(Integer X, Integer Y, Integer F) { return Byte((X + Y + F) % 4); }

// Frame F as stored: 8-bit rows bottom-up, padded to 4 bytes.
std::vector<Byte> PaletteFrame(Integer F) {
  std::vector<Byte> d;
  for (Integer y = kH - 1; y >= 0; --y) {
    for (Integer x = 0; x < kW; ++x) d.push_back(IndexAt(x, y, F));
    d.resize((d.size() + 3) / 4 * 4, 0);
  }
  return d;
}

TAviStream PaletteStream(Integer Frames) {
  TAviStream s;
  s.Scale = 1001;
  s.Rate = 30000;
  s.Format = InfoHeader(kW, kH, 8, 0, kAviTable);
  for (Integer f = 0; f < Frames; ++f) s.Frames.push_back(PaletteFrame(f));
  return s;
}

TRGB PixelAt(TZVBitmap& B, Integer X, Integer Y) {
  const Byte* p = static_cast<const Byte*>(B.constScanLine(Y)) + X * 3;
  return TRGB{p[0], p[1], p[2]};
}

bool ShowsPaletteFrame(TZVBitmap& B, Integer F) {
  if (B.Width() != kW || B.Height() != kH || B.PixelFormat() != zv24RGB) return false;
  for (Integer y = 0; y < kH; ++y)
    for (Integer x = 0; x < kW; ++x)
      if (!(PixelAt(B, x, y) == kAviTable[IndexAt(x, y, F)])) return false;
  return true;
}

}  // namespace

struct AviFixture : ::testing::Test {
  std::string Write(const std::string& Name, const std::vector<Byte>& Bytes) {
    WriteFileBytes(Dir.Path(Name), Bytes);
    return Dir.Path(Name);
  }
  TTempFolder Dir;
};


TEST_F(AviFixture, OpenSetsCountAndUnroundedFrameTimeAndReadsPaletteFrames) {
  const std::string name = Write("p.avi", BuildAvi({PaletteStream(3)}));
  TRadudizIO io(nullptr);
  TFinishCounter fin;
  fin.Attach(io);
  EXPECT_EQ(io.OpenAVIFile(Utf8ToUtf16(name)), 3);
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(io.GetParams()->ImageCount, 3);
  EXPECT_EQ(io.GetParams()->AVI_FrameCount, 3);
  EXPECT_DOUBLE_EQ(io.GetParams()->AVI_FrameDelayTime, 1000.0 / (30000.0 / 1001.0));
  EXPECT_NEAR(io.GetParams()->AVI_FrameDelayTime, 33.3667, 1e-4);
  for (Integer f : {2, 0, 1}) {
    EXPECT_TRUE(io.ReadAVIFrame(Cardinal(f)));
    EXPECT_TRUE(ShowsPaletteFrame(*io.WorkBitmap(), f)) << f;
  }
  // An 8-bit frame arrives as a 24-bit bitmap described as 8 x 1.
  EXPECT_EQ(io.GetParams()->BitsPerSample, 8);
  EXPECT_EQ(io.GetParams()->SamplesPerPixel, 1);
  EXPECT_EQ(io.GetParams()->DpiX, 300);
  EXPECT_EQ(io.GetParams()->Width, kW);
  EXPECT_EQ(io.GetParams()->FileHeight, kH);
  EXPECT_TRUE(io.GetParams()->ColorMap.empty());
  EXPECT_EQ(fin.Count, 3);
  // The index equal to the frame count: false, the bitmap unchanged, one finish all the same.
  EXPECT_FALSE(io.ReadAVIFrame(3));
  EXPECT_TRUE(ShowsPaletteFrame(*io.WorkBitmap(), 1));
  EXPECT_EQ(fin.Count, 4);
  io.CloseAVIFile();
  EXPECT_FALSE(io.ReadAVIFrame(0));
}

TEST_F(AviFixture, FailedOpensLeaveNothingOpen) {
  TAviStream audio;
  audio.Type = "auds";
  audio.Format = std::vector<Byte>(16, 0);
  audio.Frames = {std::vector<Byte>(8, 1)};
  const std::string cases[] = {
      Write("audio.avi", BuildAvi({audio})),
      Write("text.avi", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}),
      Dir.Path("missing.avi"),
  };
  for (const std::string& name : cases) {
    SCOPED_TRACE(name);
    TRadudizIO io(nullptr);
    EXPECT_EQ(io.OpenAVIFile(Utf8ToUtf16(Write("ok.avi", BuildAvi({PaletteStream(2)})))), 2);
    EXPECT_EQ(io.OpenAVIFile(Utf8ToUtf16(name)), 0);
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(io.GetParams()->ImageCount, 0);
    EXPECT_FALSE(io.ReadAVIFrame(0));  // the earlier file was closed too
  }
}

TEST_F(AviFixture, SecondOpenClosesTheFirstAndZeroRateGivesNoFrameTime) {
  TAviStream five = PaletteStream(5);
  five.Rate = 0;
  TRadudizIO io(nullptr);
  EXPECT_EQ(io.OpenAVIFile(Utf8ToUtf16(Write("a.avi", BuildAvi({PaletteStream(2)})))), 2);
  EXPECT_EQ(io.OpenAVIFile(Utf8ToUtf16(Write("b.avi", BuildAvi({five})))), 5);
  EXPECT_EQ(io.GetParams()->AVI_FrameDelayTime, 0);
  EXPECT_TRUE(io.ReadAVIFrame(4));
  EXPECT_TRUE(ShowsPaletteFrame(*io.WorkBitmap(), 4));
}

TEST_F(AviFixture, VideoAfterAudio24BitAndNoIndex) {
  TAviStream audio;
  audio.Type = "auds";
  audio.Format = std::vector<Byte>(16, 0);
  audio.Frames = {std::vector<Byte>(10, 7), std::vector<Byte>(3, 9)};
  TAviStream video;
  video.Format = InfoHeader(kW, kH, 24, 0);
  for (Integer f = 0; f < 3; ++f) {
    std::vector<Byte> d;
    for (Integer y = kH - 1; y >= 0; --y) {
      for (Integer x = 0; x < kW; ++x) {
        const TRGB c = kAviTable[IndexAt(x, y, f)];
        d.insert(d.end(), {c.b, c.g, c.r});
      }
      d.resize((d.size() + 3) / 4 * 4, 0);
    }
    video.Frames.push_back(d);
  }
  for (bool index : {true, false}) {
    SCOPED_TRACE(index);
    TRadudizIO io(nullptr);
    EXPECT_EQ(io.OpenAVIFile(Utf8ToUtf16(Write("v.avi", BuildAvi({audio, video}, {.Index = index})))), 3);
    EXPECT_TRUE(io.ReadAVIFrame(2));
    EXPECT_TRUE(ShowsPaletteFrame(*io.WorkBitmap(), 2));
    EXPECT_EQ(io.GetParams()->BitsPerSample, 8);
    EXPECT_EQ(io.GetParams()->SamplesPerPixel, 3);
  }
}

TEST_F(AviFixture, IndexEntryOutsideMoviIsRefused) {
  TRadudizIO io(nullptr);
  EXPECT_EQ(io.OpenAVIFile(Utf8ToUtf16(Write("o.avi", BuildAvi({PaletteStream(3)}, {.OutsideMovi = 1})))), 3);
  EXPECT_TRUE(io.ReadAVIFrame(0));
  EXPECT_FALSE(io.ReadAVIFrame(1));
  EXPECT_TRUE(io.Aborting());
  EXPECT_TRUE(io.ReadAVIFrame(2));
  EXPECT_TRUE(ShowsPaletteFrame(*io.WorkBitmap(), 2));
}

// RLE8: a key frame and a delta frame that only repaints part of it.
TEST_F(AviFixture, RunLengthDeltaFramesBuildOnTheKeyFrame) {
  TAviStream s = PaletteStream(0);
  s.Format = InfoHeader(kW, kH, 8, 1, kAviTable);
  std::vector<Byte> key;
  for (Integer y = kH - 1; y >= 0; --y) {
    Byte row[kW];
    for (Integer x = 0; x < kW; ++x) row[x] = IndexAt(x, y, 0);
    Byte out[10 * kW + 2];
    key.insert(key.end(), out, out + EncodeRLE8Row(row, kW, out));
  }
  key.insert(key.end(), {0, 1});
  // Delta: skip to (1, 1) from the bottom, two pixels of index 3, then end of bitmap.
  const std::vector<Byte> delta = {0, 2, 1, 1, 2, 3, 0, 1};
  s.Frames = {key, delta};
  s.Keys = {true, false};
  const std::string name = Write("rle.avi", BuildAvi({s}));
  TRadudizIO io(nullptr);
  ASSERT_EQ(io.OpenAVIFile(Utf8ToUtf16(name)), 2);
  ASSERT_TRUE(io.ReadAVIFrame(1));
  TZVBitmap& b = *io.WorkBitmap();
  for (Integer y = 0; y < kH; ++y)
    for (Integer x = 0; x < kW; ++x) {
      const bool painted = y == kH - 2 && (x == 1 || x == 2);
      EXPECT_EQ(PixelAt(b, x, y), kAviTable[painted ? 3 : IndexAt(x, y, 0)]) << x << "," << y;
    }
  ASSERT_TRUE(io.ReadAVIFrame(0));
  EXPECT_TRUE(ShowsPaletteFrame(b, 0));
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed: the RLE8 frames are not compared with it";
  for (Integer k : {0, 1}) {
    ASSERT_TRUE(io.ReadAVIFrame(Cardinal(k)));
    EXPECT_EQ(MaxChannelDifference(b, FfmpegFrameBGR(name, k, Dir.Path("f.raw"))), 0) << k;
  }
}

TEST_F(AviFixture, LoadingByNameReadsImageIndexAndFailsOnAnUnreadableFrame) {
  const std::string name = Write("x.avi", BuildAvi({PaletteStream(3)}, {.OutsideMovi = 2}));
  TRadudizIO io(nullptr);
  TFinishCounter fin;
  fin.Attach(io);
  io.GetParams()->ImageIndex = 1;
  EXPECT_TRUE(io.LoadFromFile(Utf8ToUtf16(name)));
  EXPECT_TRUE(ShowsPaletteFrame(*io.WorkBitmap(), 1));
  EXPECT_EQ(io.GetParams()->FileType, zvfAVI);
  EXPECT_EQ(io.GetParams()->ImageCount, 3);
  EXPECT_EQ(fin.Count, 1);
  io.GetParams()->ImageIndex = 2;
  EXPECT_FALSE(io.LoadFromFile(Utf8ToUtf16(name)));
  EXPECT_TRUE(io.Aborting());
  EXPECT_FALSE(io.LastError().empty());
  EXPECT_EQ(fin.Count, 2);
}

TEST_F(AviFixture, AsynchronousLoadOpensReadsAndClosesOnTheWorker) {
  const std::string name = Write("x.avi", BuildAvi({PaletteStream(3)}));
  TZVBitmap target;
  TRadudizIO io(nullptr);
  io.AttachBitmap(&target);
  io.SetAsyncMode(true);
  io.GetParams()->ImageIndex = 2;
  EXPECT_TRUE(io.LoadFromFile(Utf8ToUtf16(name)));
  io.WaitForThreads(false);
  EXPECT_FALSE(io.Aborting());
  EXPECT_TRUE(ShowsPaletteFrame(target, 2));
}

// HuffYUV keeps its tables after the 40-byte information header, counted in the header's size by
// the writer (ffmpeg: two frames of 16 x 8 in one colour). Decoded without them, every frame was
// noise reported as read.
TEST_F(AviFixture, HuffYUVFramesDecodeWithTheirTables) {
  TRadudizIO io(nullptr);
  ASSERT_EQ(io.OpenAVIFile(Utf8ToUtf16(std::string(ZV_TEST_DATA_DIR) + "/huffyuv-rgb24.avi")), 2);
  for (Cardinal k : {1u, 0u}) {
    ASSERT_TRUE(io.ReadAVIFrame(k)) << io.LastError();
    TZVBitmap& b = *io.WorkBitmap();
    ASSERT_EQ(b.Width(), 16);
    ASSERT_EQ(b.Height(), 8);
    for (Integer y = 0; y < 8; ++y)
      for (Integer x = 0; x < 16; ++x) ASSERT_EQ(PixelAt(b, x, y), (TRGB{0x97, 0x64, 0x31})) << x << "," << y;
  }
}

// Codecs of 8 bits get the stream's colour table (here Microsoft Video 1, each 4 x 4 block one
// colour, blocks from the bottom left); a codec nothing decodes, or frames the decoder gives
// nothing for, fail with the reason.
TEST_F(AviFixture, CodecFramesGetTheColourTableAndFailuresSayWhy) {
  TAviStream cram;
  cram.Format = InfoHeader(8, 8, 8, ZVFourCC("CRAM"), kAviTable);
  cram.Frames = {{1, 0x80, 2, 0x80, 3, 0x80, 0, 0x80}};
  TRadudizIO io(nullptr);
  ASSERT_EQ(io.OpenAVIFile(Utf8ToUtf16(Write("cram.avi", BuildAvi({cram})))), 1);
  ASSERT_TRUE(io.ReadAVIFrame(0)) << io.LastError();
  TZVBitmap& b = *io.WorkBitmap();
  ASSERT_EQ(b.Width(), 8);
  ASSERT_EQ(b.Height(), 8);
  for (Integer y = 0; y < 8; ++y)
    for (Integer x = 0; x < 8; ++x)
      EXPECT_EQ(PixelAt(b, x, y), kAviTable[((y < 4 ? 2 : 0) + (x < 4 ? 1 : 2)) & 3]) << x << "," << y;

  struct TCase {
    const char* Name;
    uint32_t Codec;
    const char* Reason;
  } cases[] = {
      {.Name = "unknown.avi", .Codec = ZVFourCC("ZZZZ"), .Reason = "no decoder for the frames' codec \"ZZZZ\""},
      {.Name = "garbage.avi", .Codec = ZVFourCC("FMP4"), .Reason = "the decoder gave no frame 0"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TAviStream s;
    s.Format = InfoHeader(16, 16, 24, c.Codec);
    s.Frames = {std::vector<Byte>(64, 0x5A)};
    TRadudizIO bad(nullptr);
    ASSERT_EQ(bad.OpenAVIFile(Utf8ToUtf16(Write(c.Name, BuildAvi({s})))), 1);
    EXPECT_FALSE(bad.ReadAVIFrame(0));
    EXPECT_TRUE(bad.Aborting());
    EXPECT_NE(bad.LastError().find(c.Reason), std::string::npos) << bad.LastError();
  }
}

// Without FFmpeg a frame that needs it fails with that reason, never a crash; once the library is
// back the same clip reads.
TEST_F(AviFixture, MissingVideoLibraryIsTheReason) {
  TAviStream cram;
  cram.Format = InfoHeader(8, 8, 8, ZVFourCC("CRAM"), kAviTable);
  cram.Frames = {{1, 0x80, 2, 0x80, 3, 0x80, 0, 0x80}};
  const std::string path = Write("cram-missing.avi", BuildAvi({cram}));
  ZVRedirectLazyLibrary(ZV_SONAME_AVFORMAT, "libzv-missing-for-test.so.0");
  {
    TRadudizIO io(nullptr);
    ASSERT_EQ(io.OpenAVIFile(Utf8ToUtf16(path)), 1);
    EXPECT_FALSE(io.ReadAVIFrame(0));
    EXPECT_NE(io.LastError().find("video is not available"), std::string::npos) << io.LastError();
  }
  ZVRedirectLazyLibrary(ZV_SONAME_AVFORMAT, "");
  TRadudizIO io(nullptr);
  ASSERT_EQ(io.OpenAVIFile(Utf8ToUtf16(path)), 1);
  EXPECT_TRUE(io.ReadAVIFrame(0)) << io.LastError();
}

// Clips made by ffmpeg, one per codec the reader hands to libavcodec (and the two it reads itself):
// frame k equals ffmpeg's own frame k, and the count agrees with ffmpeg's. HuffYUV and FFV-HuffYUV
// keep their tables in the codec data after the information header (counted in its size field by
// ffmpeg); decoded without them every frame was noise.
TEST_F(AviFixture, FramesEqualFfmpegsFrames) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed: AVI frames are not compared with it";
  struct TCase {
    const char* Name;
    const char* Codec;
    Integer Tolerance;
  } cases[] = {
      {"raw.avi", "-c:v rawvideo -pix_fmt bgr24", 0},
      // Two JPEG decoders (libjpeg's and ffmpeg's with its colour conversion): two levels apart at most.
      {"mjpeg.avi", "-c:v mjpeg -q:v 2 -pix_fmt yuvj444p", 2},
      {"mpeg4.avi", "-c:v mpeg4 -g 4 -bf 0 -q:v 3", 0},
      {"huffyuv-rgb24.avi", "-c:v huffyuv -pix_fmt rgb24", 0},
      {"huffyuv-bgra.avi", "-c:v huffyuv -pix_fmt bgra", 0},
      {"huffyuv-yuv422p.avi", "-c:v huffyuv -pix_fmt yuv422p", 0},
      {"ffvhuff-rgb24.avi", "-c:v ffvhuff -pix_fmt rgb24", 0},
      {"ffvhuff-yuv420p.avi", "-c:v ffvhuff -pix_fmt yuv420p", 0},
      {"msvideo1.avi", "-c:v msvideo1", 0},
      {"yuyv.avi", "-c:v rawvideo -pix_fmt yuyv422", 0},  // "YUY2", top-down, through libavcodec
  };
  constexpr Integer w = 48, h = 32;
  // One ffmpeg run makes every clip, one more decodes them all: ffmpeg's start-up is the cost here.
  std::string make = "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=48x32:rate=10:duration=0.9";
  std::string decode = "ffmpeg -nostdin -v error";
  Integer input = 0;
  for (const TCase& c : cases) {
    make += " " + std::string(c.Codec) + " -y '" + Dir.Path(c.Name) + "'";
    decode += " -i '" + Dir.Path(c.Name) + "'";
  }
  for (const TCase& c : cases)
    decode += " -map " + std::to_string(input++) + ":v:0 -vsync passthrough -f rawvideo -pix_fmt bgr24 -y '" +
              Dir.Path(c.Name) + ".raw'";
  ASSERT_TRUE(RunCommand(make));
  ASSERT_TRUE(RunCommand(decode));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string clip = Dir.Path(c.Name);
    const std::vector<Byte> all = ReadFileBytes(clip + ".raw");
    const size_t frameSize = size_t(w) * h * 3;
    ASSERT_EQ(all.size() % frameSize, 0u);
    TRadudizIO io(nullptr);
    EXPECT_EQ(io.OpenAVIFile(Utf8ToUtf16(clip)), Integer(all.size() / frameSize));
    EXPECT_DOUBLE_EQ(io.GetParams()->AVI_FrameDelayTime, 100.0);
    for (Integer k : {6, 0, 1, 2, 8}) {
      ASSERT_TRUE(io.ReadAVIFrame(Cardinal(k))) << k << " " << io.LastError();
      const auto frame = all.begin() + Int64(frameSize) * k;
      const Integer d = MaxChannelDifference(*io.WorkBitmap(), std::vector<Byte>(frame, frame + Int64(frameSize)));
      EXPECT_GE(d, 0) << k;
      EXPECT_LE(d, c.Tolerance) << k;
    }
  }
}
