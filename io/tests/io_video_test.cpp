// The video graph on FFmpeg and the component's media files: names and codes, the graph's rules
// without a file, frame-accurate frames of MPEG-1, MPEG-2 and WMV clips made by ffmpeg beside
// ffmpeg's own, the frame count by the registry, and the sample copy's rules.
#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include "StrUtils.h"
#include "io_test_support.h"
#include "zvdirectshow.h"
#include "zvformatdetect.h"
#include "zvioparams.h"

using namespace iotest;


struct VideoFixture : ::testing::Test {
  // A clip of Frames frames of ffmpeg's test picture, 25 per second; empty when ffmpeg fails.
  std::string Clip(const std::string& Name, const std::string& Codec, Integer Frames = 25,
                   const std::string& Size = "64x48") {
    const std::string path = Dir.Path(Name);
    if (!RunCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=" + Size + ":rate=25 -frames:v " +
                    std::to_string(Frames) + " " + Codec + " -y '" + path + "'"))
      return std::string();
    return path;
  }
  TTempFolder Dir;
};

namespace {

#define NEED_FFMPEG() \
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed: no clips to read"

}  // namespace

TEST(VideoNames, SubtypesAndVideoStandards) {
  std::set<std::string> names;
  for (const TZVMediaSubtype& s : kZVMediaSubtypes) {
    names.insert(s.Name);
    EXPECT_EQ(ZVSubtypeName(s.Guid), s.Name);
  }
  EXPECT_EQ(names.size(), size_t(kZVMediaSubtypeCount));
  EXPECT_EQ(ZVSubtypeName(kZVSubtypeRGB24), "RGB24");
  EXPECT_EQ(ZVSubtypeName(kZVSubtypeRGB32), "RGB32");
  // Four-character subtypes carry their code in the first field.
  EXPECT_EQ(kZVMediaSubtypes[6].Guid.D1, 0x32595559u);  // "YUY2"
  EXPECT_EQ(ZVSubtypeName(TZVGuid{1, 2, 3, {}}), "");
  EXPECT_EQ(ZVVideoStandardsText(0x1 | 0x10), "NTSC_M PAL_B");
  EXPECT_EQ(ZVVideoStandardsText(0), "");
  EXPECT_EQ(ZVVideoStandardsText(0x100000 | 0x80000), "SECAM_L1 PAL_N_COMBO");
}

TEST(VideoGraph, WithoutAConnectionNothingRuns) {
  TZVDirectShow g;
  EXPECT_FALSE(g.IsConnected());
  EXPECT_EQ(g.GetState(), 0);
  EXPECT_EQ(g.Run(), 1);
  EXPECT_EQ(g.GetDuration(), 0);
  EXPECT_EQ(g.GetTimeFormat(), 0);
  Integer code = -1;
  EXPECT_FALSE(g.GetNextEvent(code));
  TZVBitmap b;
  EXPECT_FALSE(g.GrabFrame(&b, false));
  // Capture devices and DVD playback do not exist here: their builds leave the lists empty.
  g.DVDFolder = u"default";
  g.Connect();
  EXPECT_TRUE(g.IsConnected());
  EXPECT_TRUE(g.VideoFormats.empty());
  EXPECT_TRUE(g.InputPinNames.empty());
  EXPECT_EQ(g.GetDuration(), 0);
}

TEST_F(VideoFixture, TimeFormatsAndFrameSeeking) {
  NEED_FFMPEG();
  const std::string clip = Clip("c.avi", "-c:v mpeg4 -g 5 -bf 0", 20);
  ASSERT_FALSE(clip.empty());
  TZVDirectShow g;
  g.InputFileName = clip;
  g.GrabFrames = true;
  g.Connect();
  EXPECT_FALSE(g.HasGrabberCallback());  // no notify window: frames only by GrabFrame
  g.Pause();
  EXPECT_EQ(g.GetState(), 1);
  EXPECT_EQ(g.GetTimeFormat(), kZVTimeFormatMediaTime);
  EXPECT_EQ(g.GetDuration(), 20 * 400000);
  EXPECT_EQ(g.GetFrameTime(), 400000);
  g.SetTimeFormat(kZVTimeFormatFrame);  // the AVI demuxer knows the exact count
  EXPECT_EQ(g.GetTimeFormat(), kZVTimeFormatFrame);
  EXPECT_EQ(g.GetDuration(), 20);
  for (Byte code : {Byte(2), Byte(3), Byte(4), Byte(9), Byte(0x7F)}) {
    g.SetTimeFormat(code);
    EXPECT_EQ(g.GetTimeFormat(), kZVTimeFormatFrame) << int(code);
  }
  g.SetPosition(13);
  EXPECT_EQ(g.GetPosition(), 13);
  g.SetTimeFormat(0x80 | kZVTimeFormatMediaTime);  // only the low 7 bits count
  EXPECT_EQ(g.GetTimeFormat(), kZVTimeFormatMediaTime);
  EXPECT_EQ(g.GetPosition(), 13 * 400000);
  std::string name = "kept";
  Integer w = 0, h = 0;
  g.GetVideoSize(w, h, name);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_EQ(name, "kept");
  g.Disconnect();
  EXPECT_FALSE(g.IsConnected());
  EXPECT_EQ(g.Run(), 1);
}

// MPEG-1, MPEG-2 and WMV through the component: the count and the frame time agree with
// ffprobe, and frame k equals ffmpeg's frame k (the same decoder and conversion: exactly).
TEST_F(VideoFixture, MediaFramesEqualFfmpegsFrames) {
  NEED_FFMPEG();
  struct TCase {
    const char* Name;
    const char* Codec;
  } cases[] = {
      {"m1.mpg", "-c:v mpeg1video -g 6 -bf 2 -q:v 4"},
      {"m2.mpg", "-c:v mpeg2video -g 6 -bf 2 -q:v 4"},
      {"w.wmv", "-c:v wmv2 -g 6 -q:v 4"},
      {"a.avi", "-c:v mpeg4 -g 6 -bf 0 -q:v 4"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string clip = Clip(c.Name, c.Codec);
    ASSERT_FALSE(clip.empty());
    TRadudizIO io(nullptr);
    const Integer n = io.OpenMediaFile(Utf8ToUtf16(clip));
    EXPECT_EQ(n, FfprobeFrameCount(clip));
    EXPECT_FALSE(io.Aborting());
    EXPECT_TRUE(io.IsMediaFileOpen());
    EXPECT_EQ(io.GetParams()->ImageCount, n);
    EXPECT_EQ(io.GetParams()->Width, 64);
    EXPECT_EQ(io.GetParams()->FileHeight, 48);
    EXPECT_EQ(io.GetParams()->FileName, Utf8ToUtf16(clip));
    for (Integer k : {17, 3, 4, 5, 0, 24, 12}) {
      ASSERT_TRUE(io.ReadMediaFrame(k)) << k;
      EXPECT_EQ(io.GetParams()->ImageIndex, k);
      EXPECT_NEAR(io.GetParams()->MEDIAFILE_FrameDelayTime, 40.0, 1e-9);
      EXPECT_EQ(MaxChannelDifference(*io.WorkBitmap(), FfmpegFrameBGR(clip, k, Dir.Path("f.raw"))), 0) << k;
    }
    io.CloseMediaFile();
    EXPECT_FALSE(io.IsMediaFileOpen());
    EXPECT_FALSE(io.ReadMediaFrame(0));
  }
}

TEST_F(VideoFixture, LoadingByNameAndCountingByTheRegistry) {
  NEED_FFMPEG();
  const std::string mpg = Clip("clip.mpg", "-c:v mpeg1video -g 6", 10);
  const std::string wmv = Clip("clip.wmv", "-c:v wmv2 -g 6", 10);
  const std::string avi = Clip("clip.avi", "-c:v mjpeg", 10);
  ASSERT_FALSE(mpg.empty() || wmv.empty() || avi.empty());
  for (const auto& [name, type] : {std::pair{mpg, zvfMPEG}, std::pair{wmv, zvfWMV}}) {
    SCOPED_TRACE(name);
    TRadudizIO io(nullptr);
    TFinishCounter fin;
    fin.Attach(io);
    io.GetParams()->ImageIndex = 7;
    EXPECT_TRUE(io.LoadFromFile(Utf8ToUtf16(name)));
    EXPECT_EQ(fin.Count, 1);
    EXPECT_EQ(io.GetParams()->FileType, type);
    EXPECT_EQ(io.GetParams()->ImageCount, 10);
    EXPECT_FALSE(io.IsMediaFileOpen());
    EXPECT_EQ(MaxChannelDifference(*io.WorkBitmap(), FfmpegFrameBGR(name, 7, Dir.Path("f.raw"))), 0);
    EXPECT_EQ(GetFileFrameCount(name), 10);
  }
  EXPECT_EQ(GetFileFrameCount(avi), 10);
  WriteFileBytes(Dir.Path("junk.mpg"), {1, 2, 3, 4});
  EXPECT_EQ(GetFileFrameCount(Dir.Path("junk.mpg")), 0);
  TRadudizIO io(nullptr);
  EXPECT_EQ(io.OpenMediaFile(Dir.WPath("junk.mpg")), 0);
  EXPECT_TRUE(io.Aborting());
  EXPECT_FALSE(io.LoadFromFile(Dir.WPath("junk.mpg")));
  EXPECT_FALSE(io.LastError().empty());
}

// The sample copy: bottom-up rows, 32-bit pixels losing their fourth byte, short samples refused,
// other subtypes leaving the bitmap allocated but unfilled, and the frame buffer reused.
TEST_F(VideoFixture, SampleCopyRules) {
  NEED_FFMPEG();
  const std::string clip = Clip("small.avi", "-c:v rawvideo -pix_fmt bgr24", 3, "4x2");
  ASSERT_FALSE(clip.empty());
  TZVDirectShow g;
  g.InputFileName = clip;
  g.GrabFrames = true;
  g.Connect();
  g.Pause();
  Byte sample[4 * 2 * 4];
  for (Integer i = 0; i < Integer(sizeof sample); ++i) sample[i] = Byte(i);
  TZVBitmap b;
  EXPECT_FALSE(g.CopySampleToBitmap(sample, sizeof sample - 1, &b));  // short: refused
  ASSERT_TRUE(g.CopySampleToBitmap(sample, sizeof sample, &b));
  ASSERT_EQ(b.PixelFormat(), zv24RGB);
  const auto* top = static_cast<const Byte*>(b.constScanLine(0));
  const auto* bottom = static_cast<const Byte*>(b.constScanLine(1));
  EXPECT_EQ(std::vector<Byte>(top, top + 6), (std::vector<Byte>{16, 17, 18, 20, 21, 22}));
  EXPECT_EQ(std::vector<Byte>(bottom, bottom + 3), (std::vector<Byte>{0, 1, 2}));

  // The grabber's own frames: the frame buffer keeps its memory from frame to frame.
  ASSERT_TRUE(g.GrabFrame(&b, false));
  const Byte* buffer = g.FrameBufferData();
  ASSERT_NE(buffer, nullptr);
  g.SetPosition(2 * 400000);
  ASSERT_TRUE(g.GrabFrame(&b, false));
  EXPECT_EQ(g.FrameBufferData(), buffer);
  EXPECT_EQ(MaxChannelDifference(b, FfmpegFrameBGR(clip, 2, Dir.Path("f.raw"))), 0);

  // RGB24: straight into the bitmap, no frame buffer at all.
  TZVDirectShow g24;
  g24.InputFileName = clip;
  g24.GrabFrames = true;
  g24.GrabberSubtype = kZVSubtypeRGB24;
  g24.Connect();
  g24.Pause();
  ASSERT_TRUE(g24.GrabFrame(&b, false));
  EXPECT_EQ(g24.FrameBufferSize(), 0u);
  EXPECT_EQ(MaxChannelDifference(b, FfmpegFrameBGR(clip, 0, Dir.Path("f.raw"))), 0);

  TZVDirectShow other;
  other.InputFileName = clip;
  other.GrabFrames = true;
  other.GrabberSubtype = kZVMediaSubtypes[6].Guid;  // YUY2
  other.Connect();
  other.Pause();
  TZVBitmap unfilled;
  EXPECT_FALSE(other.GrabFrame(&unfilled, false));
  EXPECT_EQ(unfilled.Width(), 4);
  EXPECT_EQ(unfilled.Height(), 2);
}
