#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "Clipboard.h"

namespace {

std::vector<Byte> Bytes(const std::string& S) { return std::vector<Byte>(S.begin(), S.end()); }

bool Offered(UINT Format) {
  const auto formats = GetClipboardFormats();
  return std::find(formats.begin(), formats.end(), Format) != formats.end();
}

// Runs F on a thread of its own and returns its result.
template <class F>
auto OnOtherThread(F f) {
  return std::async(std::launch::async, f).get();
}

// Leaves the clipboard closed and empty after each test.
class Clipboard : public ::testing::Test {
 protected:
  void TearDown() override {
    while (CloseClipboard()) {
    }
    ASSERT_TRUE(OpenClipboard());
    EmptyClipboard();
    CloseClipboard();
  }
};

TEST_F(Clipboard, RegisteredNamesKeepOneNumberInAnyCase) {
  const UINT a = RegisterClipboardFormat("ZV Test Format A");
  const UINT b = RegisterClipboardFormat("ZV Test Format B");
  EXPECT_GE(a, CF_REGISTERED_FIRST);
  EXPECT_NE(a, b);
  EXPECT_EQ(RegisterClipboardFormat("zv test FORMAT a"), a);
  EXPECT_EQ(GetClipboardFormatName(a), "ZV Test Format A");
  EXPECT_EQ(RegisterClipboardFormat(""), 0u);
  EXPECT_EQ(GetClipboardFormatName(CF_DIB), "");
  EXPECT_EQ(GetClipboardFormatName(0xFFFF), "");
}

TEST_F(Clipboard, OneThreadAtATimeHoldsItOpen) {
  EXPECT_FALSE(IsClipboardOpen());
  ASSERT_TRUE(OpenClipboard());
  EXPECT_TRUE(OpenClipboard());  // again by the holder
  EXPECT_TRUE(IsClipboardOpen());
  EXPECT_FALSE(OnOtherThread([] { return OpenClipboard(); }));
  EXPECT_FALSE(OnOtherThread([] { return CloseClipboard(); }));
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());
  EXPECT_TRUE(OnOtherThread([] { return OpenClipboard() && CloseClipboard(); }));
}

TEST_F(Clipboard, DataCallsNeedTheClipboardOpen) {
  const UINT f = RegisterClipboardFormat("ZV Test Closed");
  std::vector<Byte> data;
  EXPECT_FALSE(SetClipboardData(f, Bytes("x")));
  EXPECT_FALSE(GetClipboardData(f, data));
  EXPECT_FALSE(EmptyClipboard());
  ASSERT_TRUE(OpenClipboard());
  EXPECT_FALSE(SetClipboardData(0, Bytes("x")));
  EXPECT_FALSE(SetClipboardData(CF_BITMAP, Bytes("x")));
  EXPECT_FALSE(SetClipboardData(0xFFF0, Bytes("x")));  // never registered
}

TEST_F(Clipboard, NamedFormatsRoundTripBesideEachOther) {
  const UINT raw = RegisterClipboardFormat("ZV Test Raw");
  const UINT layers = RegisterClipboardFormat("ZV Test Layers");
  const std::vector<Byte> block{0, 1, 2, 0, 255, 'T', 'Z', 'V'};
  ASSERT_TRUE(OpenClipboard());
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(SetClipboardData(layers, Bytes("first")));
  ASSERT_TRUE(SetClipboardData(raw, block));
  ASSERT_TRUE(SetClipboardData(layers, Bytes("second")));  // replaces only its own block
  std::vector<Byte> data;
  EXPECT_TRUE(GetClipboardData(raw, data));
  EXPECT_EQ(data, block);
  EXPECT_TRUE(GetClipboardData(layers, data));
  EXPECT_EQ(data, Bytes("second"));
  EXPECT_TRUE(CloseClipboard());

  EXPECT_TRUE(IsClipboardFormatAvailable(raw));
  EXPECT_TRUE(Offered(raw));
  EXPECT_TRUE(Offered(layers));
  EXPECT_FALSE(Offered(CF_TEXT));

  ASSERT_TRUE(OpenClipboard());
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_FALSE(GetClipboardData(raw, data));
  EXPECT_TRUE(data.empty());
  EXPECT_FALSE(IsClipboardFormatAvailable(raw));
  EXPECT_TRUE(GetClipboardFormats().empty());
}

TEST_F(Clipboard, TextBlocksEndInZeroInBothWidths) {
  ASSERT_TRUE(SetClipboardText("Gr\xC3\xBC\xC3\x9F" "e"));  // "Gruesse" with u-umlaut and sharp s
  EXPECT_EQ(GetClipboardText(), "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_TRUE(Offered(CF_TEXT));
  EXPECT_TRUE(Offered(CF_UNICODETEXT));
  ASSERT_TRUE(OpenClipboard());
  std::vector<Byte> data;
  ASSERT_TRUE(GetClipboardData(CF_TEXT, data));
  EXPECT_EQ(data, (std::vector<Byte>{'G', 'r', 0xC3, 0xBC, 0xC3, 0x9F, 'e', 0}));
  ASSERT_TRUE(GetClipboardData(CF_UNICODETEXT, data));
  EXPECT_EQ(data, (std::vector<Byte>{'G', 0, 'r', 0, 0xFC, 0, 0xDF, 0, 'e', 0, 0, 0}));
  // A wide block is read up to its terminator; the text helpers keep an existing hold.
  ASSERT_TRUE(SetClipboardData(CF_UNICODETEXT, std::vector<Byte>{'h', 0, 'i', 0, 0, 0, 'x', 0}));
  EXPECT_EQ(GetClipboardText(), "hi");
  EXPECT_TRUE(IsClipboardOpen());
  ASSERT_TRUE(SetClipboardData(CF_TEXT, Bytes(std::string("ok\0junk", 7))));
  EXPECT_EQ(GetClipboardText(), "ok");
}

TEST_F(Clipboard, TextHelpersFailWhileAnotherThreadHoldsIt) {
  ASSERT_TRUE(SetClipboardText("kept"));
  std::promise<void> opened, release;
  std::thread holder([&] {
    OpenClipboard();
    opened.set_value();
    release.get_future().wait();
    CloseClipboard();
  });
  opened.get_future().wait();
  EXPECT_FALSE(SetClipboardText("lost"));
  EXPECT_EQ(GetClipboardText(), "");
  release.set_value();
  holder.join();
  EXPECT_EQ(GetClipboardText(), "kept");
}

TEST_F(Clipboard, DibTravelsAsABmpFile) {
  // A 2 x 1, 8-bit packed DIB: 40-byte header, 2 colours, one row of 4 bytes.
  std::vector<Byte> dib(40 + 8 + 4, 0);
  dib[0] = 40;
  dib[4] = 2;
  dib[8] = 1;
  dib[12] = 1;
  dib[14] = 8;
  dib[32] = 2;  // colours used
  dib[40] = 0xFF;
  dib[48] = 1;
  ASSERT_TRUE(OpenClipboard());
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(SetClipboardData(CF_DIB, dib));
  std::vector<Byte> back;
  ASSERT_TRUE(GetClipboardData(CF_DIB, back));
  EXPECT_EQ(back, dib);
  // Other programs see a BMP file with the pixel offset behind header and colour table.
  const UINT bmp = RegisterClipboardFormat("image/bmp");
  std::vector<Byte> file;
  ASSERT_TRUE(GetClipboardData(bmp, file));
  ASSERT_EQ(file.size(), 14 + dib.size());
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(file[2], 14 + dib.size());
  EXPECT_EQ(file[10], 14 + 40 + 8);

  // A BMP file of another program with a gap before its pixels becomes a packed DIB without it.
  std::vector<Byte> gapped(file.begin(), file.begin() + 14 + 48);
  gapped.insert(gapped.end(), {9, 9, 9});
  gapped.insert(gapped.end(), dib.begin() + 48, dib.end());
  gapped[10] = 14 + 48 + 3;
  ASSERT_TRUE(SetClipboardData(bmp, gapped));
  ASSERT_TRUE(GetClipboardData(CF_DIB, back));
  EXPECT_EQ(back, dib);
  // Embedded compressed pixels (bit count 0) follow the header directly.
  std::vector<Byte> png(40 + 4, 0);
  png[0] = 40;
  png[16] = 5;
  ASSERT_TRUE(SetClipboardData(CF_DIB, png));
  ASSERT_TRUE(GetClipboardData(bmp, file));
  EXPECT_EQ(file[10], 14 + 40);
  // Data that is no BMP file gives no DIB.
  ASSERT_TRUE(SetClipboardData(bmp, Bytes("not a bitmap file at all")));
  EXPECT_FALSE(GetClipboardData(CF_DIB, back));
}

TEST_F(Clipboard, OtherProgramsTypesAreListedByName) {
  const UINT png = RegisterClipboardFormat("PNG");
  const UINT pngMime = RegisterClipboardFormat("image/png");
  const UINT foreign = RegisterClipboardFormat("application/x-zv-test");
  ASSERT_TRUE(OpenClipboard());
  ASSERT_TRUE(EmptyClipboard());
  // The PNG of other programs is "image/png"; it is listed under the name "PNG".
  ASSERT_TRUE(SetClipboardData(pngMime, Bytes("\x89PNG")));
  ASSERT_TRUE(SetClipboardData(foreign, Bytes("x")));
  std::vector<Byte> data;
  EXPECT_TRUE(GetClipboardData(png, data));
  EXPECT_EQ(data, Bytes("\x89PNG"));
  EXPECT_TRUE(CloseClipboard());
  EXPECT_TRUE(Offered(png));
  EXPECT_FALSE(Offered(pngMime));
  EXPECT_TRUE(Offered(foreign));
  EXPECT_EQ(GetClipboardFormats().size(), 2u);
}

}  // namespace
