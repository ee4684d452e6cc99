#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "pil_support.h"
#include "zvioparams.h"
#include "zvlastreason.h"
#include "zvpnm.h"
#include "zvxBitmaps.h"

namespace zvt_pnm_test {

namespace {
using namespace pilcheck;

std::vector<Byte> Bytes(const std::string& S) { return std::vector<Byte>(S.begin(), S.end()); }

struct Read {
  std::unique_ptr<TZVBitmap> Bitmap = std::make_unique<TZVBitmap>();
  std::unique_ptr<TIOParams> Params = std::make_unique<TIOParams>();
  bool Aborted = false, Raised = false;
  std::string Reason;  // kept by a read that failed
};

enum class Codec { PNM, WBMP };

Read ReadFile(Codec C, const std::vector<Byte>& File, bool Native = false, bool ParamsOnly = false) {
  Read r;
  r.Params->NativePixelFormat = Native;
  TMemoryStream s;
  s.Write(File.data(), Int64(File.size()));
  s.SetPosition(0);
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  ZVClearReason();
  try {
    if (C == Codec::PNM) ReadPXMStream(&s, r.Bitmap.get(), r.Params.get(), ParamsOnly, pr);
    else ReadWBMPStream(&s, r.Bitmap.get(), r.Params.get(), ParamsOnly, pr);
  } catch (const EZVException&) {
    r.Raised = true;
  }
  r.Aborted = abort;
  r.Reason = ZVTakeReason();
  return r;
}

struct Written {
  std::vector<Byte> File;
  bool Aborted = false, Raised = false;
};

Written WriteFile(Codec C, const TZVBitmap& B, TIOParams& P) {
  Written w;
  TMemoryStream s;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  try {
    if (C == Codec::PNM) WritePXMStream(&s, B, &P, pr);
    else WriteWBMPStream(&s, B, pr);
  } catch (const EZVException&) {
    w.Raised = true;
  }
  w.Aborted = abort;
  const Byte* p = static_cast<const Byte*>(s.Memory());
  w.File.assign(p, p + s.Size());
  return w;
}

TRGB Rgb(const TZVBitmap& B, Integer X, Integer Y) { return static_cast<const TRGB*>(B.constScanLine(Y))[X]; }
bool White(const TZVBitmap& B, Integer X, Integer Y) {
  return (static_cast<const Byte*>(B.constScanLine(Y))[X / 8] >> (7 - X % 8)) & 1;
}
TRGB Grey(Byte V) { return TRGB{V, V, V}; }

// A small colour image with distinct channels in every pixel.
std::unique_ptr<TZVBitmap> Colour(Integer W, Integer H) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x)
      static_cast<TRGB*>(b->Scanline(y))[x] = TRGB{Byte(x * 40), Byte(y * 50 + 3), Byte(200 - x * 7 - y)};
  return b;
}

TEST(PnmReader, EveryVariantReadsItsSamples) {
  // Plain grey with a comment, max 255.
  Read p2 = ReadFile(Codec::PNM, Bytes("P2\n# note \n2 1\n255\n0 255\n"));
  ASSERT_FALSE(p2.Aborted);
  EXPECT_EQ(Rgb(*p2.Bitmap, 0, 0), Grey(0));
  EXPECT_EQ(Rgb(*p2.Bitmap, 1, 0), Grey(255));
  ASSERT_EQ(p2.Params->PXM_Comments.Count(), 1);
  EXPECT_EQ(p2.Params->PXM_Comments.Strings(0), "note");
  EXPECT_EQ(p2.Params->BitsPerSample, 8);
  EXPECT_EQ(p2.Params->SamplesPerPixel, 1);

  // Raw grey below 255 is scaled.
  std::vector<Byte> p5 = Bytes("P5 2 1 15\n");
  p5.insert(p5.end(), {15, 0});
  Read r5 = ReadFile(Codec::PNM, p5);
  EXPECT_EQ(Rgb(*r5.Bitmap, 0, 0), Grey(255));
  EXPECT_EQ(Rgb(*r5.Bitmap, 1, 0), Grey(0));

  // Raw bilevel: 9 pixels, first black, the rest white (the padding bits ignored).
  std::vector<Byte> p4 = Bytes("P4 9 1\n");
  p4.insert(p4.end(), {0x80, 0x00});
  Read r4 = ReadFile(Codec::PNM, p4);
  ASSERT_EQ(r4.Bitmap->GetPixelFormat(), zv1g);
  EXPECT_FALSE(White(*r4.Bitmap, 0, 0));
  for (Integer x = 1; x < 9; ++x) EXPECT_TRUE(White(*r4.Bitmap, x, 0)) << x;

  // Plain bilevel skips every byte but 0 and 1; plain colour scales each channel.
  Read r1 = ReadFile(Codec::PNM, Bytes("P1 3 2 0 1x0\n11 0"));
  EXPECT_TRUE(White(*r1.Bitmap, 0, 0));
  EXPECT_FALSE(White(*r1.Bitmap, 1, 0));
  EXPECT_TRUE(White(*r1.Bitmap, 2, 0));
  EXPECT_FALSE(White(*r1.Bitmap, 1, 1));
  EXPECT_TRUE(White(*r1.Bitmap, 2, 1));
  Read r3 = ReadFile(Codec::PNM, Bytes("P3 1 1 100 100 50 0"));
  EXPECT_EQ(Rgb(*r3.Bitmap, 0, 0), (TRGB{0, 127, 255}));

  // Raw colour, 8 and 16 bits.
  std::vector<Byte> p6 = Bytes("P6 1 1 255\n");
  p6.insert(p6.end(), {10, 20, 30});
  EXPECT_EQ(Rgb(*ReadFile(Codec::PNM, p6).Bitmap, 0, 0), (TRGB{30, 20, 10}));
  std::vector<Byte> p616 = Bytes("P6 1 1 65535\n");
  p616.insert(p616.end(), {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
  EXPECT_EQ(Rgb(*ReadFile(Codec::PNM, p616).Bitmap, 0, 0), (TRGB{0x9A, 0x56, 0x12}));
  Read n6 = ReadFile(Codec::PNM, p616, true);
  ASSERT_EQ(n6.Bitmap->GetPixelFormat(), zvRGB48);
  EXPECT_EQ(static_cast<const TRGB48*>(n6.Bitmap->constScanLine(0))[0], (TRGB48{0x1234, 0x5678, 0x9ABC}));
  EXPECT_EQ(n6.Params->BitsPerSample, 16);

  // 16-bit grey: scaled to the full range natively, to 8 bits otherwise.
  std::vector<Byte> p516 = Bytes("P5 2 1 1000\n");
  p516.insert(p516.end(), {0x03, 0xE8, 0x01, 0xF4});
  Read n5 = ReadFile(Codec::PNM, p516, true);
  ASSERT_EQ(n5.Bitmap->GetPixelFormat(), zv16g);
  EXPECT_EQ(static_cast<const Word*>(n5.Bitmap->constScanLine(0))[0], 65535);
  EXPECT_EQ(static_cast<const Word*>(n5.Bitmap->constScanLine(0))[1], 32767);
  EXPECT_EQ(Rgb(*ReadFile(Codec::PNM, p516).Bitmap, 1, 0), Grey(127));
}

TEST(PnmReader, ParamsOnlyAndContentTest) {
  Read r = ReadFile(Codec::PNM, Bytes("P6 640 480 255\n"), false, true);
  EXPECT_FALSE(r.Aborted);
  EXPECT_EQ(r.Params->Width, 640);
  EXPECT_EQ(r.Params->Height, 480);
  EXPECT_TRUE(r.Bitmap->IsEmpty());

  for (const auto& [text, is] : std::vector<std::pair<std::string, bool>>{
           {"P5\n# c\n3 4\n255\n", true}, {"P1 2 2", true}, {"P7 2 2 255", false}, {"P5 0 4 255", false}, {"BM", false}}) {
    TMemoryStream s;
    s.Write(text.data(), Int64(text.size()));
    s.SetPosition(0);
    EXPECT_EQ(IsPXMStream(&s), is) << text;
    EXPECT_EQ(s.Position(), 0);
  }
}

TEST(PnmReader, BadHeadersAndShortDataAreRefusedBeforeAllocating) {
  for (const std::string text :
       {"P5 2 1 0\n\x01\x02", "P5 2 1 70000\n\x01\x02\x03\x04", "P7 2 1 255\n\x01\x02", "P5 0 1 255\n",
        "P5 2 x 255\n\x01\x02", "P6 2 2 255\n\x01\x02\x03", "P5 100000 100000 255\n\x01", "P2 3 3 255\n1 2 3",
        "P4 64 1\n", "P6 22222222222 99999999999999 255\n\x01"}) {
    Read r = ReadFile(Codec::PNM, Bytes(text));
    EXPECT_TRUE(r.Aborted) << text;
    EXPECT_FALSE(r.Raised) << text;  // reported by the abort flag, with its reason
    EXPECT_NE(r.Reason.find("PNM"), std::string::npos) << text << ": " << r.Reason;
    EXPECT_TRUE(r.Bitmap->IsEmpty()) << text;
  }
}

// The same picture as its twin with a short header: same size, kind and pixels.
void ExpectSamePicture(const Read& Long, const Read& Short, const std::string& What) {
  ASSERT_FALSE(Short.Aborted) << What << ": " << Short.Reason;
  ASSERT_FALSE(Long.Aborted) << What << ": " << Long.Reason;
  const TZVBitmap &a = *Long.Bitmap, &b = *Short.Bitmap;
  ASSERT_EQ(a.GetWidth(), b.GetWidth()) << What;
  ASSERT_EQ(a.GetHeight(), b.GetHeight()) << What;
  ASSERT_EQ(a.GetPixelFormat(), b.GetPixelFormat()) << What;
  const size_t rowBytes = a.GetPixelFormat() == zv1g ? size_t(a.GetWidth() + 7) / 8 : size_t(a.GetWidth()) * 3;
  for (Integer y = 0; y < a.GetHeight(); ++y)
    EXPECT_EQ(std::memcmp(a.constScanLine(y), b.constScanLine(y), rowBytes), 0) << What << ", row " << y;
}

// Headers of any length are read whole, by name and by content: comments grow a header past any
// fixed size, and a header cut at one read as a success with a picture other than the file's
// (all white behind a maximum value it never saw, a height of 1 read from the first of its digits,
// rows one byte off behind a separator left unread).
TEST(PnmReader, LongHeadersAreReadWhole) {
  const std::string grey("\x00\x32\x64\x96\xC8\xFA", 6), colour("\x0A\x14\x1E\x28\x32\x3C\x46\x50\x5A\x64\x6E\x78", 12);
  std::string comments;
  for (Integer i = 0; i < 100; ++i) comments += "# " + std::string(2000, 'd') + "\n";
  struct TCase {
    std::string What, Short;
    size_t At;  // where Comments go into Short
    std::string Comments;
    Integer CommentCount;
  } cases[] = {
      {"a 65 KB comment before the maximum value", "P5\n3 2\n255\n" + grey, 7,
       "# " + std::string(66560, 'c') + "\n", 1},
      {"the height across byte 65536", "P4\n17 12\n" + std::string(36, '\x5A'), 3,
       "#" + std::string(65527, 'c') + "\n", 1},
      {"the header ending at byte 65536", "P6\n2 2\n255\n" + colour, 3, "#" + std::string(65524, 'c') + "\n", 1},
      {"P1 behind 200 KB of comments", "P1\n2 2\n0 1\n1 0\n", 3, comments, 100},
      {"P2 behind 200 KB of comments", "P2\n2 2\n255\n0 50\n100 150\n", 3, comments, 100},
      {"P3 behind 200 KB of comments", "P3\n2 2\n99\n1 2 3 4 5 6\n7 8 9 10 11 12\n", 3, comments, 100},
      {"P4 behind 200 KB of comments", "P4\n2 2\n\x40\x80", 3, comments, 100},
      {"P5 behind 200 KB of comments", "P5\n2 2\n255\n\x01\x02\x03\x04", 3, comments, 100},
      {"P6 behind 200 KB of comments", "P6\n2 2\n255\n" + colour, 3, comments, 100},
      {"plain samples behind long blank runs",
       "P2\n2 2\n255\n0" + std::string(300000, ' ') + "50\t\r\n100\n" + std::string(200000, '\n') + "150\n", 3,
       comments, 100},
  };
  EXPECT_EQ(cases[1].Short.find("12") + cases[1].Comments.size(), 65535u);
  EXPECT_EQ(cases[2].Short.find("255\n") + 3 + cases[2].Comments.size(), 65536u);
  for (const TCase& c : cases) {
    std::string file = c.Short;
    file.insert(c.At, c.Comments);
    const Read read = ReadFile(Codec::PNM, Bytes(file));
    ExpectSamePicture(read, ReadFile(Codec::PNM, Bytes(c.Short)), c.What);
    EXPECT_EQ(read.Params->PXM_Comments.Count(), c.CommentCount) << c.What;
    TMemoryStream s;
    s.Write(file.data(), Int64(file.size()));
    s.SetPosition(0);
    EXPECT_TRUE(IsPXMStream(&s)) << c.What;
    EXPECT_EQ(s.Position(), 0) << c.What;
  }
  // Pillow takes each long file for its short twin too.
  if (!HasPil()) GTEST_SKIP() << "Python PIL (python3-pil) is not installed";
  std::vector<std::string> paths;
  for (const TCase& c : cases) {
    std::string file = c.Short;
    file.insert(c.At, c.Comments);
    for (const std::string* bytes : {static_cast<const std::string*>(&file), &c.Short}) {
      paths.push_back(Temp("twin" + std::to_string(paths.size()) + ".pnm"));
      std::ofstream(paths.back(), std::ios::binary) << *bytes;
    }
  }
  EXPECT_TRUE(RunPil("for i in range(1, len(sys.argv), 2):\n"
                     "  a, b = Image.open(sys.argv[i]), Image.open(sys.argv[i + 1])\n"
                     "  assert (a.size, a.mode, a.tobytes()) == (b.size, b.mode, b.tobytes()), sys.argv[i]",
                     paths));
  for (const std::string& path : paths) std::remove(path.c_str());
}

// The writer puts each comment on a line of its own, so a small picture with many comments is
// saved with a header longer than 64 KB; it reopens as it was saved.
TEST(PnmWriter, ASaveWithManyCommentsReopensAsItWas) {
  const auto colour = Colour(11, 17);
  for (const auto& [count, size] : {std::pair{16381, 66098u}, std::pair{20000, 80574u}}) {
    TIOParams p;
    p.BitsPerSample = 8, p.SamplesPerPixel = 3;
    for (Integer i = 0; i < count; ++i) p.PXM_Comments.Add("");
    const Written w = WriteFile(Codec::PNM, *colour, p);
    ASSERT_FALSE(w.Aborted);
    EXPECT_EQ(w.File.size(), size);
    const Read back = ReadFile(Codec::PNM, w.File);
    ASSERT_FALSE(back.Aborted) << count << ": " << back.Reason;
    EXPECT_EQ(back.Params->PXM_Comments.Count(), count);
    ASSERT_EQ(back.Bitmap->GetWidth(), 11);
    ASSERT_EQ(back.Bitmap->GetHeight(), 17);
    for (Integer y = 0; y < 17; ++y)
      for (Integer x = 0; x < 11; ++x)
        ASSERT_EQ(Rgb(*back.Bitmap, x, y), Rgb(*colour, x, y)) << count << ": " << x << "," << y;
  }
  // One long comment goes out as one line, and comes back whole.
  TIOParams p;
  p.BitsPerSample = 8, p.SamplesPerPixel = 3;
  p.PXM_Comments.Add(std::string(3 << 20, 'c') + ", and more.");
  const Read back = ReadFile(Codec::PNM, WriteFile(Codec::PNM, *colour, p).File);
  ASSERT_FALSE(back.Aborted) << back.Reason;
  ASSERT_EQ(back.Params->PXM_Comments.Count(), 1);
  EXPECT_EQ(back.Params->PXM_Comments.Strings(0), p.PXM_Comments.Strings(0));
  EXPECT_EQ(Rgb(*back.Bitmap, 10, 16), Rgb(*colour, 10, 16));
}

// A comment among plain bilevel samples may hold any text; its own 0s and 1s are samples.
TEST(PnmReader, ACommentAmongPlainBitsHoldsAnyText) {
  const Read back = ReadFile(Codec::PNM, Bytes("P1\n3 2\n1 0 1\n# row 2, at last.\n0 1 0\n"));
  ASSERT_FALSE(back.Aborted) << back.Reason;
  ASSERT_EQ(back.Bitmap->GetHeight(), 2);
  EXPECT_FALSE(White(*back.Bitmap, 0, 0));
  EXPECT_TRUE(White(*back.Bitmap, 0, 1));
  EXPECT_FALSE(White(*back.Bitmap, 1, 1));
  const Read digits = ReadFile(Codec::PNM, Bytes("P1\n2 1\n# 10!\n"));
  ASSERT_FALSE(digits.Aborted) << digits.Reason;
  EXPECT_FALSE(White(*digits.Bitmap, 0, 0));
  EXPECT_TRUE(White(*digits.Bitmap, 1, 0));
}

// A comment runs to the end of its line whatever bytes it holds, zero bytes among them: in the
// header, between the height and the maximum value, among plain samples. Such a file reads as its
// twin: without the comment (as the peers read it too), or, among plain grey and colour samples
// where a comment counts as a sample of 0, with a 0 in its place. The comment comes back from a
// save as it was read.
TEST(PnmReader, ACommentMayHoldZeroBytes) {
  std::string grey(17 * 11, '\0'), colour(2 * 2 * 3, '\0');
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = char(i * 7);
  for (size_t i = 0; i < colour.size(); ++i) colour[i] = char(i * 21 + 5);
  const std::string zeros("# a\0b", 5), edges("#\0\0 x\0\0y \0", 10);
  struct TCase {
    std::string What, Short;
    size_t At;  // where Comment goes into Short
    std::string Comment, Kept;
    bool IsSample;  // the twin holds a 0 where the comment is
  } cases[] = {
      {"in a graymap's header", "P5\n17 11 255\n" + grey, 3, zeros + "\n", std::string("a\0b", 3), false},
      {"between a pixmap's height and maximum value", "P6\n2 2\n255\n" + colour, 7, edges + "\r\n",
       std::string("x\0\0y", 4), false},
      {"among plain bilevel samples", "P1\n3 2\n1 0 1\n0 1 0\n", 13, zeros + "\n", "", false},
      {"among plain grey samples", "P2\n3 2\n255\n0 50\n100 150 200\n", 16, zeros + "\n", "", true},
      {"among plain colour samples", "P3\n1 2\n99\n1 2 3\n4 5\n", 16, edges + "\n", "", true},
  };
  std::vector<std::string> paths;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::string file = c.Short, twin = c.Short;
    file.insert(c.At, c.Comment);
    if (c.IsSample) twin.insert(c.At, "0\n");
    const Read read = ReadFile(Codec::PNM, Bytes(file));
    ExpectSamePicture(read, ReadFile(Codec::PNM, Bytes(twin)), c.What);
    TMemoryStream s;
    s.Write(file.data(), Int64(file.size()));
    s.SetPosition(0);
    EXPECT_TRUE(IsPXMStream(&s));
    if (!c.Kept.empty()) {
      ASSERT_EQ(read.Params->PXM_Comments.Count(), 1);
      EXPECT_EQ(read.Params->PXM_Comments.Strings(0), c.Kept);
      const Read back = ReadFile(Codec::PNM, WriteFile(Codec::PNM, *read.Bitmap, *read.Params).File);
      ASSERT_FALSE(back.Aborted) << back.Reason;
      ASSERT_EQ(back.Params->PXM_Comments.Count(), 1);
      EXPECT_EQ(back.Params->PXM_Comments.Strings(0), c.Kept);
    }
    if (c.IsSample) continue;
    for (const std::string* bytes : {&file, &twin}) {
      paths.push_back(Temp("zero" + std::to_string(paths.size()) + ".pnm"));
      std::ofstream(paths.back(), std::ios::binary) << *bytes;
    }
  }
  if (!HasPil()) GTEST_SKIP() << "Python PIL (python3-pil) is not installed";
  EXPECT_TRUE(
      RunPil("for i in range(1, len(sys.argv), 2):\n"
             "  a, b = Image.open(sys.argv[i]), Image.open(sys.argv[i + 1])\n"
             "  assert (a.size, a.mode, a.tobytes()) == (b.size, b.mode, b.tobytes()), sys.argv[i]",
             paths));
  for (const std::string& path : paths) std::remove(path.c_str());
}

// Every comment line costs what keeping it does, whether it holds text or not: a header of
// millions of empty comment lines is refused at the line past the budget instead of being kept
// whole. (The io tests read one with as many as the budget holds, and reopen its save.)
TEST(PnmReader, EmptyCommentLinesCountAgainstTheBudget) {
  constexpr Integer kMostLines = Integer((Int64(64) << 20) / 32);
  std::string file = "P5\n";
  file.reserve(size_t(kMostLines) * 2 + 64);
  for (Integer i = 0; i <= kMostLines; ++i) file += "#\n";
  file += "3 1 255\n\x01\x02\x03";
  const Read read = ReadFile(Codec::PNM, Bytes(file));
  EXPECT_TRUE(read.Aborted);
  EXPECT_NE(
      read.Reason.find("comments of more than 67108864 bytes in all at offset " + std::to_string(3 + 2 * kMostLines)),
      std::string::npos)
      << read.Reason;
}

TEST(PnmWriter, HeadersAndRowsAreByteExact) {
  TZVBitmap bilevel(9, 1, zv1g);
  static_cast<Byte*>(bilevel.Scanline(0))[0] = 0x7F;  // pixel 0 black
  static_cast<Byte*>(bilevel.Scanline(0))[1] = 0x80;
  TIOParams p;
  p.PXM_Comments.Add("hello");
  Written w = WriteFile(Codec::PNM, bilevel, p);
  std::vector<Byte> want = Bytes("P4 \n# hello\n9 1\n");
  want.insert(want.end(), {0x80, 0x00});  // the bits past the ninth pixel clear
  EXPECT_EQ(w.File, want);

  auto colour = Colour(2, 1);
  TIOParams p8;
  p8.BitsPerSample = 8, p8.SamplesPerPixel = 3;
  want = Bytes("P6 2 1 255\n");
  for (Integer x = 0; x < 2; ++x) want.insert(want.end(), {Rgb(*colour, x, 0).r, Rgb(*colour, x, 0).g, Rgb(*colour, x, 0).b});
  EXPECT_EQ(WriteFile(Codec::PNM, *colour, p8).File, want);

  TIOParams p16;
  p16.BitsPerSample = 16, p16.SamplesPerPixel = 3;
  Written w16 = WriteFile(Codec::PNM, *colour, p16);
  const std::string head = "P6 2 1 65535\n";
  ASSERT_EQ(w16.File.size(), head.size() + 12);
  const TRGB c = Rgb(*colour, 0, 0);
  EXPECT_EQ(std::vector<Byte>(w16.File.begin() + Int64(head.size()), w16.File.begin() + Int64(head.size()) + 6),
            (std::vector<Byte>{c.r, c.r, c.g, c.g, c.b, c.b}));

  TIOParams grey;
  grey.BitsPerSample = 8, grey.SamplesPerPixel = 1;
  TZVBitmap g(2, 1, zv24RGB);
  static_cast<TRGB*>(g.Scanline(0))[0] = Grey(0);
  static_cast<TRGB*>(g.Scanline(0))[1] = Grey(200);
  want = Bytes("P5 2 1 255\n");
  want.insert(want.end(), {0, 200});
  EXPECT_EQ(WriteFile(Codec::PNM, g, grey).File, want);
}

TEST(PnmWriter, ColourToBilevelIsThresholdedAndUnsupportedCasesAbort) {
  TZVBitmap colour(10, 1, zv24RGB);
  for (Integer x = 0; x < 10; ++x) static_cast<TRGB*>(colour.Scanline(0))[x] = x % 3 == 0 ? Grey(20) : Grey(235);
  TIOParams p;
  p.BitsPerSample = 1, p.SamplesPerPixel = 1;
  Written w = WriteFile(Codec::PNM, colour, p);
  ASSERT_FALSE(w.Aborted);
  EXPECT_EQ(colour.GetPixelFormat(), zv24RGB);
  Read back = ReadFile(Codec::PNM, w.File);
  ASSERT_EQ(back.Bitmap->GetPixelFormat(), zv1g);
  for (Integer x = 0; x < 10; ++x) EXPECT_EQ(White(*back.Bitmap, x, 0), x % 3 != 0) << x;

  TZVBitmap grey(2, 2, zv8g);
  TIOParams odd;
  odd.BitsPerSample = 4, odd.SamplesPerPixel = 2;
  Written bad = WriteFile(Codec::PNM, grey, odd);
  EXPECT_TRUE(bad.Aborted);
  EXPECT_TRUE(bad.Raised);
  EXPECT_TRUE(bad.File.empty());
}

// Sixteen-bit grey written as a graymap keeps its kind and depth: P5 with maxval 65535 (it came
// out as 8-bit P6 before), from 16-bit words as they are or from 8-bit grey widened x 257.
TEST(PnmWriter, Conformance) {
  TZVBitmap deep(3, 1, zv16g);
  const Word words[3] = {0, 0x1234, 0xFFFF};
  std::memcpy(deep.Scanline(0), words, sizeof words);
  TZVBitmap shallow(2, 1, zv24RGB);
  static_cast<TRGB*>(shallow.Scanline(0))[0] = Grey(0x12);
  static_cast<TRGB*>(shallow.Scanline(0))[1] = Grey(0xFF);
  struct Case {
    const char* Name;
    const TZVBitmap& Image;
    Integer Bits;
    std::vector<Byte> Want;
  };
  std::vector<Byte> wantDeep = Bytes("P5 3 1 65535\n"), wantShallow = Bytes("P5 2 1 65535\n");
  wantDeep.insert(wantDeep.end(), {0, 0, 0x12, 0x34, 0xFF, 0xFF});
  wantShallow.insert(wantShallow.end(), {0x12, 0x12, 0xFF, 0xFF});
  for (const Case& c : {Case{"16-bit grey image", deep, 16, wantDeep}, Case{"16-bit grey image, default samples", deep, 8, wantDeep},
                        Case{"8-bit grey asked as 16", shallow, 16, wantShallow}}) {
    SCOPED_TRACE(c.Name);
    TIOParams p;
    p.BitsPerSample = c.Bits, p.SamplesPerPixel = c.Bits == 16 ? 1 : 3;
    Written w = WriteFile(Codec::PNM, c.Image, p);
    ASSERT_FALSE(w.Aborted);
    EXPECT_EQ(w.File, c.Want);
  }
  Read back = ReadFile(Codec::PNM, wantDeep, true);
  ASSERT_EQ(back.Bitmap->GetPixelFormat(), zv16g);
  EXPECT_EQ(static_cast<const Word*>(back.Bitmap->constScanLine(0))[1], 0x1234);
  if (!HasPil()) GTEST_SKIP() << "Python PIL (python3-pil) is not installed";
  const std::string ours = Temp("deep.pgm");
  std::FILE* f = std::fopen(ours.c_str(), "wb");
  std::fwrite(wantDeep.data(), 1, wantDeep.size(), f);
  std::fclose(f);
  EXPECT_TRUE(RunPil("im = Image.open(sys.argv[1]); assert im.mode.startswith('I'), im.mode\n"
                     "assert list(im.getdata()) == [0, 0x1234, 0xFFFF], list(im.getdata())",
                     {ours}));
  std::remove(ours.c_str());
}

TEST(PnmWriter, SixteenBitColourRoundTrips) {
  TZVBitmap wide(3, 2, zvRGB48);
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 3; ++x)
      static_cast<TRGB48*>(wide.Scanline(y))[x] = TRGB48{Word(x * 20000 + 1), Word(y * 30000 + 7), Word(65535 - x)};
  TIOParams p;
  Written w = WriteFile(Codec::PNM, wide, p);
  Read back = ReadFile(Codec::PNM, w.File, true);
  ASSERT_EQ(back.Bitmap->GetPixelFormat(), zvRGB48);
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 3; ++x)
      EXPECT_EQ(static_cast<const TRGB48*>(back.Bitmap->constScanLine(y))[x], static_cast<const TRGB48*>(wide.constScanLine(y))[x]);
}

TEST(Wbmp, SizesAreMultiByteIntegersInFull) {
  TZVBitmap b(200, 3, zv1g);
  for (Integer y = 0; y < 3; ++y) static_cast<Byte*>(b.Scanline(y))[y] = 0xA5;
  Written w = WriteFile(Codec::WBMP, b, *std::make_unique<TIOParams>());
  ASSERT_GE(w.File.size(), 6u);
  EXPECT_EQ(std::vector<Byte>(w.File.begin(), w.File.begin() + 5), (std::vector<Byte>{0, 0, 0x81, 0x48, 3}));
  EXPECT_EQ(w.File.size(), 5u + 25 * 3);
  Read r = ReadFile(Codec::WBMP, w.File);
  ASSERT_FALSE(r.Aborted);
  EXPECT_EQ(r.Params->Width, 200);
  for (Integer y = 0; y < 3; ++y) EXPECT_EQ(static_cast<const Byte*>(r.Bitmap->constScanLine(y))[y], 0xA5);

  // Larger than 255 is kept whole, from a colour source that stays as it was.
  auto colour = Colour(300, 100);
  Written big = WriteFile(Codec::WBMP, *colour, *std::make_unique<TIOParams>());
  EXPECT_EQ(colour->GetPixelFormat(), zv24RGB);
  Read rb = ReadFile(Codec::WBMP, big.File);
  EXPECT_EQ(rb.Bitmap->GetWidth(), 300);
  EXPECT_EQ(rb.Bitmap->GetHeight(), 100);
}

TEST(Wbmp, BadHeadersAndShortDataAreRefused) {
  for (const std::vector<Byte>& f : std::vector<std::vector<Byte>>{{1, 0, 8, 1, 0},
                                                                   {0, 0, 0, 1, 0},
                                                                   {0, 0, 8, 2, 0},
                                                                   {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 1, 0},
                                                                   {0, 0, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0x7F}}) {
    Read r = ReadFile(Codec::WBMP, f);
    EXPECT_TRUE(r.Aborted);
    EXPECT_TRUE(r.Bitmap->IsEmpty());
  }
}

TEST(PnmInterop, PillowOpensOurFilesAndWeOpenPillows) {
  if (!HasPil()) GTEST_SKIP() << "Python PIL (python3-pil) is not installed";
  auto colour = Colour(7, 5);
  const std::string ours = Temp("ours.pnm"), theirs = Temp("theirs.pnm");
  struct Case {
    Integer Bits, Samples;
    std::string Mode;
  };
  for (const Case& c : {Case{1, 1, "1"}, Case{8, 1, "L"}, Case{8, 3, "RGB"}, Case{16, 3, "RGB"}}) {
    TIOParams p;
    p.BitsPerSample = c.Bits, p.SamplesPerPixel = c.Samples;
    Written w = WriteFile(Codec::PNM, *colour, p);
    std::FILE* f = std::fopen(ours.c_str(), "wb");
    std::fwrite(w.File.data(), 1, w.File.size(), f);
    std::fclose(f);
    // Pillow reads our file and writes it back in its own form (8-bit samples), which we read.
    ASSERT_TRUE(RunPil("im = Image.open(sys.argv[1]); im.load(); assert im.size == (7, 5), im.size\n"
                       "im = im.convert(sys.argv[3]) if im.mode not in ('1', 'L', 'RGB') else im\n"
                       "im.save(sys.argv[2], 'PPM')",
                       {ours, theirs, c.Mode}))
        << c.Bits << "x" << c.Samples;
    Read mine = ReadFile(Codec::PNM, w.File), pil = ReadFile(Codec::PNM, Slurp(theirs));
    ASSERT_FALSE(pil.Aborted);
    ASSERT_EQ(pil.Bitmap->GetPixelFormat(), mine.Bitmap->GetPixelFormat());
    for (Integer y = 0; y < 5; ++y)
      for (Integer x = 0; x < 7; ++x) {
        if (mine.Bitmap->GetPixelFormat() == zv1g) EXPECT_EQ(White(*pil.Bitmap, x, y), White(*mine.Bitmap, x, y));
        else EXPECT_EQ(Rgb(*pil.Bitmap, x, y), Rgb(*mine.Bitmap, x, y)) << x << "," << y;
      }
  }
  // Pillow's 16-bit grey.
  ASSERT_TRUE(RunPil("im = Image.new('I', (3, 1)); im.putdata([0, 1000, 65535]); im.save(sys.argv[1], 'PPM')", {theirs}));
  Read wide = ReadFile(Codec::PNM, Slurp(theirs), true);
  ASSERT_EQ(wide.Bitmap->GetPixelFormat(), zv16g);
  EXPECT_EQ(static_cast<const Word*>(wide.Bitmap->constScanLine(0))[1], 1000);
  std::remove(ours.c_str());
  std::remove(theirs.c_str());
}

}  // namespace

}  // namespace zvt_pnm_test
