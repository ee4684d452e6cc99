// The save-options dialog on a real display (run under xvfb-run by the view's on-screen entry;
// skipped elsewhere): a JPEG at quality 10 whose result view, grabbed from the X server, shows
// the decoded preview, and a colour button showing its colour in its frame.
#include <gtest/gtest.h>

#include <vector>

#include "Classes.h"
#include "FormControls.h"
#include "StdCtrls.h"
#include "WinApi.h"
#include "radudizio.h"
#include "radudizview.h"
#include "view_test_support.h"
#include "zvcolorbutton.h"
#include "zvioparams.h"
#include "zviopreviews.h"
#include "zvsettings.h"
#include "zvtestsupport.h"
#include "zvxBitmaps.h"

namespace zvt_iopreviews_screen_test {

TEST(ViewOnScreen, TheSaveOptionsResultViewShowsTheDecodedJpeg) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  viewtest::THostedView warm(10, 10);
  TZVRadudizGlobalSettings* s = GetGlobalSettings();
  const TResampleFilter filter = s->PreviewZoomFilter;
  s->PreviewZoomFilter = rfNone;  // whole image pixels on the screen
  auto image = viewtest::MakePattern(80, 60);
  TIOParams params;
  params.FileType = zvfJPEG;
  params.JPEG_Quality = 10;
  // The decoded image the preview should show.
  auto decoded = viewtest::MakePattern(80, 60);
  {
    auto io = TRadudizIO::CreateForBitmap(decoded.get());
    io->GetParams()->JPEG_Quality = 10;
    TMemoryStream mem;
    io->SaveJPEGStream(&mem);
    mem.SetPosition(0);
    io->LoadJPEGStream(&mem);
  }
  TfIOPreviews f(nullptr);
  f.Params = &params;
  f.SetSimplifiedLayout(false);
  f.LocalizeCaptions();
  f.ruzSource->Assign(image.get());
  ASSERT_TRUE(f.SetPageSelection(PreviewPageBit(zvpgByFileType)));
  Integer differ = -1, checked = 0, wrong = 0;
  HWND w = 0;
  w = AllocateHWnd([&](TMessage& m) {
    if (m.Msg != WM_USER) return;
    if (!f.Ready()) {
      PostMessage(w, WM_USER, 0, 0);
      return;
    }
    TRadudizView* v = f.ruzPreview;
    const TPoint o = v->ClientOrigin();
    const Integer cw = v->ClientWidth(), ch = v->ClientHeight();
    auto backPixel = [&](Integer x, Integer y) {
      TRGB p;
      v->BackBuffer()->GetPixel24(x, y, p);
      return TColor(p.r | (p.g << 8) | (p.b << 16));
    };
    // The screen shows the back buffer, and at each image pixel's centre the decoded pixel.
    zvtest::PumpUntilShown([&] {
      const std::vector<TColor> shown = CaptureScreen(TRect{o.X, o.Y, o.X + cw, o.Y + ch});
      differ = 0;
      for (Integer y = 0; y < ch; ++y)
        for (Integer x = 0; x < cw; ++x) differ += (shown[size_t(y * cw + x)] & 0xFFFFFF) != backPixel(x, y);
      checked = wrong = 0;
      for (Integer y = 0; y < 60; y += 7)
        for (Integer x = 0; x < 80; x += 7) {
          const Integer cx = (v->BitmapToClientX(x) + v->BitmapToClientX(x + 1)) / 2;
          const Integer cy = (v->BitmapToClientY(y) + v->BitmapToClientY(y + 1)) / 2;
          if (cx < 0 || cy < 0 || cx >= cw || cy >= ch) continue;
          const TRGB d = decoded->GetPixelAsRGB(x, y);
          ++checked;
          wrong += (shown[size_t(cy * cw + cx)] & 0xFFFFFF) != TColor(d.r | (d.g << 8) | (d.b << 16));
        }
      return differ == 0 && wrong == 0;
    }, 20000);
    f.btnCancel->Click();
  });
  PostMessage(w, WM_USER, 0, 0);
  f.ShowModal();
  DeallocateHWnd(w);
  s->PreviewZoomFilter = filter;
  EXPECT_EQ(differ, 0);
  EXPECT_GT(checked, 40);
  EXPECT_EQ(wrong, 0);
  EXPECT_NE(f.Label25->Caption(), "---");

  // A colour button on the screen: its colour inside a frame of its frame colour.
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(60, 50, 80, 40);
  auto* b = new TZVColorButton(&form);
  b->SetParent(&form);
  b->SetBounds(10, 5, 50, 25);
  b->SetSelectedColor(0x2080E0);
  b->SetFrameColor(clRed);
  form.Show();
  auto at = [](Integer x, Integer y) { return CaptureScreen(TRect{x, y, x + 1, y + 1})[0] & 0xFFFFFF; };
  ASSERT_TRUE(zvtest::PumpUntilShown([&] { return at(60 + 35, 50 + 17) == TColor(0x2080E0); }));
  EXPECT_EQ(at(60 + 10, 50 + 5), TColor(clRed));
  EXPECT_EQ(at(60 + 59, 50 + 29), TColor(clRed));
  EXPECT_EQ(at(60 + 11, 50 + 6), TColor(0x2080E0));
}

}  // namespace zvt_iopreviews_screen_test
