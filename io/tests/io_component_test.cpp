// The component's attachments and the routines every load uses.
#include <gtest/gtest.h>
#include "io_test_support.h"
#include "zvioparams.h"

using namespace iotest;

// Checks which bitmap a TRadudizIO works on, how an attached view changes its answers and is
// refreshed by a load, how resolutions are corrected, and how a TZVBitmap loads and saves by
// itself. Each test builds its own components and memory streams, so nothing carries over between
// tests. Where a stream is loaded, another object has written it first and its position is set
// back to 0. Views are declared after the component, so one still attached at the end of a test is
// destroyed before it.
TEST(IOComponent, AttachmentsDecideTheWorkingBitmap) {
  TRadudizIO io(nullptr);
  ASSERT_NE(io.WorkBitmap(), nullptr);
  EXPECT_EQ(io.AttachedRadudiz(), nullptr);

  auto mine = MakeImage(4, 3);
  io.AttachBitmap(mine.get());
  EXPECT_EQ(io.WorkBitmap(), mine.get());

  TTestView view(nullptr);
  io.SetAttachedRadudiz(&view);
  EXPECT_EQ(io.WorkBitmap(), view.Image.get());
  EXPECT_EQ(view.ListenerCount(), 1);
  // A nil bitmap leaves the view attached.
  io.AttachBitmap(nullptr);
  EXPECT_EQ(io.AttachedRadudiz(), &view);
  EXPECT_EQ(io.WorkBitmap(), view.Image.get());

  io.SetAttachedRadudiz(nullptr);
  EXPECT_EQ(view.ListenerCount(), 0);
  // Detaching gives the component a bitmap again without a new AttachBitmap call.
  ASSERT_NE(io.WorkBitmap(), nullptr);
  EXPECT_NE(io.WorkBitmap(), view.Image.get());

  // Nothing attached: AttachBitmap(nil) leaves no bitmap, and loads say so.
  io.AttachBitmap(nullptr);
  EXPECT_EQ(io.WorkBitmap(), nullptr);
  // The same lack of a bitmap shows in two ways: the load by file name returns false, the stream
  // calls raise.
  EXPECT_FALSE(io.LoadFromFileOfType(u"x.bmp", zvfBMP));
  TMemoryStream ms;
  EXPECT_THROW(io.LoadFromStream(&ms, zvfBMP), EZVException);
  EXPECT_THROW(io.SaveToStream(&ms, zvfBMP), EZVException);
}

TEST(IOComponent, AFreedViewLeavesTheComponentWithItsOwnEmptyBitmap) {
  TRadudizIO io(nullptr);
  auto view = std::make_unique<TTestView>(nullptr);
  view->Image = MakeImage(5, 5);
  io.SetAttachedRadudiz(view.get());
  // Destroys the view while it is attached. Nobody calls SetAttachedRadudiz(nullptr), so the
  // component has to drop its pointer by itself, and the 5x5 image goes with the view.
  view.reset();
  EXPECT_EQ(io.AttachedRadudiz(), nullptr);
  ASSERT_NE(io.WorkBitmap(), nullptr);
  EXPECT_TRUE(io.WorkBitmap()->IsEmpty());
  // And it goes on working.
  auto img = MakeImage(6, 2);
  TMemoryStream ms;
  TRadudizIO writer(nullptr);
  writer.AttachBitmap(img.get());
  writer.SaveToStream(&ms, zvfBMP);
  // Writing leaves the position at the end of the data; without this the load would start there
  // and find nothing.
  ms.SetPosition(0);
  EXPECT_TRUE(io.LoadFromStream(&ms, zvfBMP));
  EXPECT_EQ(io.WorkBitmap()->Width(), 6);
}

TEST(IOComponent, PropertiesFollowTheView) {
  TRadudizIO io(nullptr);
  io.SetBackground(0x123456);
  EXPECT_EQ(io.Background(), 0x123456);
  TTestView view(nullptr);
  view.SetBackground(0x00FF00);
  io.SetAttachedRadudiz(&view);
  // While a view is attached the getter keeps answering with the view's colour, so this value is
  // not seen.
  io.SetBackground(0x0000FF);
  EXPECT_EQ(io.Background(), 0x00FF00);
  // The given text is ignored: the getter still answers kRadudizVersion.
  io.SetRadudizVersion("x");
  EXPECT_EQ(io.RadudizVersion(), kRadudizVersion);
  io.SetNativePixelFormat(true);
  EXPECT_TRUE(io.GetParams()->NativePixelFormat);
}

TEST(IOComponent, ALoadRefreshesTheViewOnItsThread) {
  TRadudizIO io(nullptr);
  TTestView view(nullptr);
  io.SetAttachedRadudiz(&view);
  auto img = MakeImage(8, 8);
  TMemoryStream ms;
  TRadudizIO writer(nullptr);
  writer.AttachBitmap(img.get());
  writer.SaveToStream(&ms, zvfPNG);
  ms.SetPosition(0);
  ASSERT_TRUE(io.LoadFromStream(&ms, zvfPNG));
  EXPECT_EQ(view.UpdateReason(), 6);
  EXPECT_EQ(view.Updates, 1);
  EXPECT_EQ(view.ImageChanges, 1);
  EXPECT_EQ(view.LastChangeKind, 0);
  EXPECT_TRUE(SameImage(*view.Image, *img));
  // A load replaces the pixels, yet the picture must not count as changed by the user.
  EXPECT_FALSE(view.Image->Modified);
}

TEST(IOComponent, DefaultAndSquarePixelResolution) {
  struct Case {
    Integer W, H, DpiX, DpiY;
    Integer WantW, WantH, WantDpiX, WantDpiY;
  };
  // The longer side keeps its pixels and the other is scaled until both resolutions match. For
  // 300x200 at 72x144 the height becomes 200 * 72 / 144 = 100; for 200x300 the width becomes 200 *
  // 144 / 72 = 400. Equal resolutions, or one of 0, change nothing.
  const Case cases[] = {
      {.W = 300, .H = 200, .DpiX = 72, .DpiY = 144, .WantW = 300, .WantH = 100, .WantDpiX = 72, .WantDpiY = 72},
      {.W = 300, .H = 200, .DpiX = 144, .DpiY = 72, .WantW = 300, .WantH = 400, .WantDpiX = 144, .WantDpiY = 144},
      {.W = 200, .H = 300, .DpiX = 72, .DpiY = 144, .WantW = 400, .WantH = 300, .WantDpiX = 144, .WantDpiY = 144},
      {.W = 30, .H = 20, .DpiX = 72, .DpiY = 72, .WantW = 30, .WantH = 20, .WantDpiX = 72, .WantDpiY = 72},
      {.W = 30, .H = 20, .DpiX = 0, .DpiY = 72, .WantW = 30, .WantH = 20, .WantDpiX = 0, .WantDpiY = 72},
      // Would grow past the library's pixel limit: left alone.
      {.W = 100, .H = 100, .DpiX = 1, .DpiY = 60000, .WantW = 100, .WantH = 100, .WantDpiX = 1, .WantDpiY = 60000},
  };
  for (const Case& c : cases) {
    TRadudizIO io(nullptr);
    auto img = MakeImage(c.W, c.H, zv24RGB, true);
    io.AttachBitmap(img.get());
    // No load has filled the parameters here, so size and resolution are set by hand to match the
    // bitmap.
    io.GetParams()->Width = c.W;
    io.GetParams()->Height = c.H;
    io.GetParams()->DpiX = c.DpiX;
    io.GetParams()->DpiY = c.DpiY;
    io.AdjustDpiAspect();
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " @" + std::to_string(c.DpiX) + "x" +
                 std::to_string(c.DpiY));
    EXPECT_EQ(img->Width(), c.WantW);
    EXPECT_EQ(img->Height(), c.WantH);
    EXPECT_EQ(io.GetParams()->DpiX, c.WantDpiX);
    EXPECT_EQ(io.GetParams()->DpiY, c.WantDpiY);
    ASSERT_TRUE(img->HasAlphaChannel());
    // The alpha channel has to be resized along with the picture, or the two would no longer
    // match.
    EXPECT_EQ(img->GetAlphaChannel()->Width(), c.WantW);
  }
  // The filtered path resamples to 24 bits.
  TRadudizIO io(nullptr);
  auto img = MakeImage(30, 20, zv8g);
  io.AttachBitmap(img.get());
  io.GetParams()->Width = 30;
  io.GetParams()->Height = 20;
  io.GetParams()->DpiX = 72;
  io.GetParams()->DpiY = 144;
  io.SetFilteredAdjustDPI(true);
  io.AdjustDpiAspect();
  EXPECT_EQ(img->PixelFormat(), zv24RGB);
  // 20 * 72 / 144 = 10 rows.
  EXPECT_EQ(img->Height(), 10);

  // Resolutions of 1 and 0 both count as unset, and each becomes 300.
  io.GetParams()->DpiX = 1;
  io.GetParams()->DpiY = 0;
  io.ApplyDefaultDPI();
  EXPECT_EQ(io.GetParams()->DpiX, 300);
  EXPECT_EQ(io.GetParams()->DpiY, 300);
}

TEST(IOComponent, TheContainerLoadsAndSavesThroughATemporaryComponent) {
  auto img = MakeImage(7, 5);
  TMemoryStream ms;
  TIOParams out;
  out.PNG_Compression = 9;
  ASSERT_TRUE(img->SaveToStream(&ms, zvfPNG, &out));
  ms.SetPosition(0);
  TZVBitmap back;
  TIOParams in;
  ASSERT_TRUE(back.LoadFromStream(&ms, 0, &in));  // detected
  EXPECT_TRUE(SameImage(back, *img));
  EXPECT_EQ(in.FileType, zvfPNG);
  EXPECT_EQ(in.Width, 7);
  // A container with parameters of its own: the component uses them.
  TZVBitmap own;
  own.EnableParams(true);
  ms.SetPosition(0);
  // With no parameters passed in, the load's results land in the container's own.
  ASSERT_TRUE(own.LoadFromStream(&ms, zvfPNG, nullptr));
  EXPECT_EQ(own.GetParams()->FileType, zvfPNG);
  TRadudizIO io(nullptr);
  io.AttachBitmap(&own);
  // Compares pointers: the component shares the container's parameter object and holds no copy.
  EXPECT_EQ(io.GetParams(), own.GetParams());
  // Bad data: false, not a crash.
  TMemoryStream junk;
  junk.WriteBuffer("nothing", 7);
  junk.SetPosition(0);
  TZVBitmap none;
  EXPECT_FALSE(none.LoadFromStream(&junk, 0, nullptr));
}
