// One editor on a real display (run under xvfb-run by its own test entry; skipped elsewhere):
// a box, an ellipse, a text and a selected object's grips at 200 %, grabbed from the X server
// and compared with the back buffer pixel for pixel.
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <thread>
#include "WinApi.h"
#include "vect_test_support.h"
#include "zvtestsupport.h"

using namespace vecttest;

TEST(VectOnScreen, ObjectsAndGripsAtTwiceTheSizeReachTheScreenAsComposed) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(40, 30, 200, 160);
  auto* v = new TRadudizVect(&form);
  v->SetBorderStyle(bsNone);
  v->SetParent(&form);
  v->SetBounds(0, 0, 200, 160);
  v->SetBackground(0x808080);
  v->ImageBitmap()->Allocate(90, 70, zv24RGB);
  v->ImageBitmap()->Fill(0xFFFFFF);
  v->SetZoom(200);
  v->AddObjectFromRecord(MakeObject(zvokBox, 5, 5, 30, 25, clBlack, clRed));
  v->AddObjectFromRecord(MakeObject(zvokEllipse, 40, 5, 80, 30, clBlue, clYellow));
  TZVVObjectRecord t = MakeObject(zvokText, 5, 40, 85, 65, clBlack);
  t.Text = u"Ombrix";
  t.Font = *v->GetObjectRecord(hobjTemplate)->Font;
  t.Font->lfHeight = -14;
  t.PenStyle = psClear;
  v->AddObjectFromRecord(t);
  v->SelectVectorObject(0, false);
  form.Show();
  auto backPixel = [&](Integer x, Integer y) { return PixelAt(v->BackBuffer(), x, y); };
  auto screenPixel = [](Integer x, Integer y) { return CaptureScreen(TRect{x, y, x + 1, y + 1})[0] & 0xFFFFFF; };
  // What the X server shows arrives in its own time: wait for it, not for a fixed time.
  zvtest::PumpUntilShown(
      [&] { return v->ComposeCount() != 0 && screenPixel(40 + 100, 30 + 40) == backPixel(100, 40); });
  const std::vector<TColor> shown = CaptureScreen(TRect{40, 30, 240, 190});
  ASSERT_EQ(shown.size(), size_t(200 * 160));
  Integer differ = 0;
  for (Integer y = 0; y < 160; ++y)
    for (Integer x = 0; x < 200; ++x) differ += (shown[size_t(y * 200 + x)] & 0xFFFFFF) != backPixel(x, y);
  EXPECT_EQ(differ, 0);
  // What was composed: the objects at twice their size and the selected box's grips.
  const Integer ox = v->OffsetX(), oy = v->OffsetY();
  EXPECT_EQ(backPixel(ox + 2 * 17, oy + 2 * 15), TColor(clRed));
  EXPECT_EQ(backPixel(ox + 2 * 60, oy + 2 * 17), TColor(clYellow));
  EXPECT_GT(CountColour(v->BackBuffer(), TRect{ox + 10, oy + 80, ox + 170, oy + 130}, clBlack), 50);
  // A grip's fill ($BAFFFF at 180) over the box's corner, where the box is red and black.
  EXPECT_GE((backPixel(ox + 10, oy + 10) >> 8) & 0xFF, 170u);
}
