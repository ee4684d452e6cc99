/*
 * Checks numeric rounding and scaling, an in-memory stream, a file stream with its failure texts,
 * and how system colours resolve to plain RGB. The tests share no state; the file stream test
 * writes under the test temp directory.
 */
#include <gtest/gtest.h>
#include "Classes.h"
#include "Colors.h"
#include "SysUtils.h"

TEST(Round, TiesGoToEven) {
  struct { double in; Int64 out; } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}, {2.5001, 3}};
  for (auto c : cases) EXPECT_EQ(Round(c.in), c.out) << c.in;
  EXPECT_EQ(Trunc(-2.7), -2);
  EXPECT_EQ(Trunc(2.7), 2);
  EXPECT_EQ(MulDiv(10, 3, 4), 8);   // 7.5 rounds away from zero
  EXPECT_EQ(MulDiv(-10, 3, 4), -8);
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

TEST(MemoryStream, WriteSeekReadAndGaps) {
  TMemoryStream m;
  m.WriteBuffer("abc", 3);
  // Position 5 lies past the 3 bytes written; the next write makes the size 6, and bytes 3 and 4
  // read back as zero.
  m.SetPosition(5);
  m.WriteBuffer("z", 1);
  EXPECT_EQ(m.Size(), 6);
  m.SetPosition(0);
  char buf[6];
  m.ReadBuffer(buf, 6);
  EXPECT_EQ(std::string(buf, 6), std::string("abc\0\0z", 6));
  EXPECT_THROW(m.ReadBuffer(buf, 1), EReadError);
}

TEST(FileStream, CreateOpenAndErrorTexts) {
  std::string name = testing::TempDir() + "/fs_test.bin";
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("hello", 5);
  }
  TFileStream r(name, fmOpenRead);
  EXPECT_EQ(r.Size(), 5);
  try {
    TFileStream bad("/nonexistent-dir/x", fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    // rfind from position 0 matches a prefix alone, so the text after it may vary.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"/nonexistent-dir/x\". ", 0), 0u);
  }
  EXPECT_THROW(TFileStream("/nonexistent-dir/x", fmCreate), EFCreateError);
}

TEST(Colors, SystemColoursResolve) {
  EXPECT_EQ(ColorToRGB(clRed), clRed);
  EXPECT_EQ(ColorToRGB(clBtnFace), 0xF0F0F0);
  EXPECT_EQ(ColorToRGB(clWindow), 0xFFFFFF);
}
