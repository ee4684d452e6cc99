/*
 * Checks the palette and colour dialogs, the search for an owner's window handle, and two painted
 * backgrounds. The dialog calls block in a modal loop, so a TLater object queues an action
 * beforehand; inside the loop it finds the dialog, reads its position or sends it input, and ends
 * it. Control then returns to the test, which checks the result and the colour. Custom colours
 * live in the global settings, so the colour dialog tests clear them afterwards. The background
 * tests compare pixels with levels from FillGaussianRamp.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Canvas.h"
#include "Forms.h"
#include "Graphics.h"
#include "StdCtrls.h"
#include "WinApi.h"
#include "hyzvdefs.h"
#include "zvcolordlg.h"
#include "zvsettings.h"

namespace zvt_view_colordlg_test {

namespace {

// Makes the colour reveal the index: entry 33 holds 33, 66, 222 and reads back as
// TColorFromRGB(222, 66, 33). The doubled value wraps past entry 127, and n must not be negative.
std::vector<TRGB> Ramp(Integer n) {
  std::vector<TRGB> p(static_cast<size_t>(n));
  for (Integer i = 0; i < n; ++i) p[size_t(i)] = TRGB{Byte(i), Byte(2 * i), Byte(255 - i)};
  return p;
}

// Runs Action inside the next modal loop (posted before the dialog starts).
struct TLater {
  HWND Wnd;
  std::function<void()> Action;
  // The window's handler captures this, so the object must stay at its address and outlive the
  // dialog call. The tests put both in one inner block for that reason.
  explicit TLater(std::function<void()> A) : Action(std::move(A)) {
    Wnd = AllocateHWnd([this](TMessage& m) {
      if (m.Msg == WM_USER) Action();
    });
    // Posted rather than sent: the message waits in the queue until the dialog's own loop fetches
    // it.
    PostMessage(Wnd, WM_USER, 0, 0);
  }
  ~TLater() { DeallocateHWnd(Wnd); }
};

// Relies on the dialog being the last form in Screen's list while it runs; null when there are no
// forms.
TCustomForm* NewestForm() { return Screen->FormCount() ? Screen->Forms(Screen->FormCount() - 1) : nullptr; }

}  // namespace

TEST(ViewColorDialogs, PaletteDialogLayoutAndMissingPalette) {
  Application->Initialize();
  TRadudizPaletteDialog dlg(nullptr);
  EXPECT_EQ(dlg.Caption(), "Palette");
  EXPECT_EQ(dlg.Width(), 520);
  EXPECT_EQ(dlg.Height(), 199);
  EXPECT_EQ(dlg.BorderStyle(), bsDialog);
  EXPECT_EQ(dlg.BorderIcons(), biSystemMenu);
  EXPECT_EQ(dlg.HoveredIndex(), -1);
  EXPECT_EQ(dlg.ResultColor(), -1);
  TButton* b = dlg.CancelButton();
  EXPECT_EQ(b->Caption(), "Cancel");
  EXPECT_EQ(b->Top(), 136);
  // Right-aligned, with 8 pixels left to the edge of the client area.
  EXPECT_EQ(b->Left() + b->Width(), dlg.ClientWidth() - 8);
  EXPECT_TRUE(b->Cancel());
  EXPECT_EQ(b->ModalResult(), mrCancel);
  try {
    dlg.Execute();
    FAIL() << "no palette must raise";
  } catch (const EZVException& e) {
    EXPECT_STREQ(e.what(), "Invalid Palette!");
  }
}

TEST(ViewColorDialogs, CellsUnderTheMouseFollowTheGridAndEmptyPlacesKeepTheHover) {
  Application->Initialize();
  auto pal = Ramp(40);
  TRadudizPaletteDialog dlg(nullptr);
  dlg.SetPalette(pal.data(), 40);
  // Cells are 16 pixels apart, 32 to a row, and column c covers x from 16c + 1 to 16c + 16; rows
  // work alike, and 0 still counts as the first cell. So (120, 20) is column 7 of row 1, index 32
  // + 7 = 39, the last of 40 entries, while one column further there is nothing.
  struct Case {
    Integer X, Y, Index;
  } cases[] = {{0, 0, 0},    {1, 1, 0},   {16, 16, 0},  {17, 1, 1},   {512, 8, 31},
               {513, 8, -1},  // past the last column: no cell (not the next row's first)
               {8, 17, 32},  {8 + 16 * 7, 20, 39}, {8 + 16 * 8, 20, -1}, {8, 40, -1}};
  for (const Case& c : cases) EXPECT_EQ(dlg.IndexAt(c.X, c.Y), c.Index) << c.X << "," << c.Y;
  dlg.HandleNeeded();
  InjectMouse(&dlg, WM_MOUSEMOVE, {}, 8 + 16 * 3, 20);  // entry 35
  EXPECT_EQ(dlg.HoveredIndex(), 35);
  // x = 328 is column 20 of row 1, index 52, beyond the 40 entries, so the earlier hover stays.
  InjectMouse(&dlg, WM_MOUSEMOVE, {}, 8 + 16 * 20, 20);  // empty part of the second row
  EXPECT_EQ(dlg.HoveredIndex(), 35);
  // The hovered cell is framed in black at once, the others in white.
  TBitmap shot(dlg.ClientWidth(), dlg.ClientHeight(), pf32bit);
  dlg.PaintTo(shot.Canvas(), 0, 0);
  // (49, 17) is the top left corner of cell 35 and (33, 17) that of cell 34, so both hit the
  // frame; (53, 22) lies inside the fill. The mask drops the top byte of the 32-bit pixel.
  EXPECT_EQ(shot.Canvas()->Pixels(16 * 3 + 1, 17) & 0xFFFFFF, clBlack);
  EXPECT_EQ(shot.Canvas()->Pixels(16 * 2 + 1, 17) & 0xFFFFFF, clWhite);
  EXPECT_EQ(shot.Canvas()->Pixels(16 * 3 + 5, 22) & 0xFFFFFF, TColorFromRGB(255 - 35, 70, 35));
}

TEST(ViewColorDialogs, ClickingAHoveredCellPicksItsColour) {
  Application->Initialize();
  auto pal = Ramp(40);
  TColor color = clNone;
  bool ok;
  {
    TLater later([] {
      auto* f = NewestForm();
      // A failed ASSERT leaves only this lambda, not the test, so the dialog would stay open.
      ASSERT_NE(f, nullptr);
      // The move gives the dialog a hovered cell before the button goes down and up on the same
      // spot.
      InjectMouse(f, WM_MOUSEMOVE, {}, 8 + 16 * 1, 24);  // entry 33
      InjectMouse(f, WM_LBUTTONDOWN, {}, 8 + 16 * 1, 24);
      InjectMouse(f, WM_LBUTTONUP, {}, 8 + 16 * 1, 24);
    });
    ok = ExecutePaletteDialog(color, pal.data(), 40, 0, 0);
  }
  EXPECT_TRUE(ok);
  EXPECT_EQ(color, TColorFromRGB(255 - 33, 66, 33));
}

TEST(ViewColorDialogs, PaletteDialogGoesWhereAskedWhenItFitsElseCentred) {
  Application->Initialize();
  auto pal = Ramp(4);
  struct Case {
    Integer X, Y;
    // 10000 is too far right for a dialog 520 wide, and (0, 0) counts as no place given; both end
    // up centred in the work area.
    bool Placed;
  } cases[] = {{10, 20, true}, {10000, 0, false}, {0, 0, false}};
  for (const Case& c : cases) {
    TRect bounds;
    TColor color = clRed;
    {
      TLater later([&] {
        auto* f = NewestForm();
        ASSERT_NE(f, nullptr);
        // Read before the close, while the form still exists.
        bounds = f->BoundsRect();
        f->Perform(WM_CLOSE, 0, 0);
      });
      EXPECT_FALSE(ExecutePaletteDialog(color, pal.data(), 4, c.X, c.Y));
    }
    EXPECT_EQ(color, clRed);
    TRect wa = Screen->WorkAreaRect();
    if (c.Placed) {
      EXPECT_EQ(bounds.Left, c.X);
      EXPECT_EQ(bounds.Top, c.Y);
    } else {
      EXPECT_EQ(bounds.Left, wa.Left + (wa.Width() - 520) / 2) << c.X;
      EXPECT_EQ(bounds.Top, wa.Top + (wa.Height() - 199) / 2);
    }
  }
}

TEST(ViewColorDialogs, ColorDialogSavesCustomColoursBackEvenWhenCancelled) {
  Application->Initialize();
  TZVRadudizGlobalSettings* s = GetGlobalSettings();
  // With no saved list the dialog starts from its default colours, which the checks below look
  // for.
  s->ColorDialogCustomColors.clear();
  TColor color = 0x123456;
  bool ok;
  {
    // Posting lets this action return before the dialog begins to close.
    TLater later([] { PostMessage(GetActiveWindow(), WM_CLOSE, 0, 0); });
    ok = ExecuteColorDialog(color, 0, 0);
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(color, 0x123456);
  // The sixteen default colours come back as the dialog's own list.
  std::string saved = s->ColorDialogCustomColors;
  // The sixteen entries are lettered A to P, so these two check both ends of the list.
  EXPECT_NE(saved.find("ColorA=D670DA"), std::string::npos) << saved;
  EXPECT_NE(saved.find("ColorP=1E69D2"), std::string::npos) << saved;
  s->ColorDialogCustomColors.clear();
}

TEST(ViewColorDialogs, ColorDialogOpensAtTheGivenPlaceAndReturnsTheChoice) {
  Application->Initialize();
  TColor color = 0x00A0B0;
  TRect where;
  bool ok;
  {
    TLater later([&] {
      HWND h = GetActiveWindow();
      GetWindowRect(h, where);
      // The same command an OK button sends. Nothing was picked, so the starting colour must come
      // back.
      PostMessage(h, WM_COMMAND, IDOK, 0);
    });
    ok = ExecuteColorDialog(color, 30, 40);
  }
  EXPECT_TRUE(ok);
  EXPECT_EQ(color, 0x00A0B0);
  EXPECT_EQ(where.Left, 30);
  EXPECT_EQ(where.Top, 40);
  GetGlobalSettings()->ColorDialogCustomColors.clear();
}

TEST(ViewColorDialogs, OwnerWindowIsTheFirstWindowedOwnerWithAHandle) {
  Application->Initialize();
  TForm form(nullptr);
  auto* timer = new TTimer(&form);
  timer->SetEnabled(false);
  // Asking must not create the form's window, so the answer is 0 until Handle makes one. A timer
  // has no window itself, so the search moves on to its owner; a form answers for itself.
  EXPECT_EQ(GetOwnerWindowHandle(timer), 0);  // no window yet
  HWND h = form.Handle();
  EXPECT_EQ(GetOwnerWindowHandle(timer), h);
  EXPECT_EQ(GetOwnerWindowHandle(&form), h);
  TTimer lone(nullptr);
  EXPECT_EQ(GetOwnerWindowHandle(&lone), 0);
  EXPECT_EQ(GetOwnerWindowHandle(nullptr), 0);
}

TEST(ViewColorDialogs, GaussianRampAndStripes) {
  std::vector<double> v;
  // The peak is at index n / 2 = 2, so entry 3 mirrors entry 1. The values fit 130 + 125 *
  // exp(-(0.5 * d)^2 / 2), with d the distance from the peak divided by 2: entry 0 has d = 1 and
  // gives about 240.3.
  FillGaussianRamp(4, 130, 255, 0.5, v);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(Trunc(v[0]), 240);
  EXPECT_EQ(Trunc(v[1]), 251);
  EXPECT_DOUBLE_EQ(v[2], 255.0);
  EXPECT_EQ(Trunc(v[3]), 251);
  // A count of 0 must also drop the four values left from the call above.
  FillGaussianRamp(0, 1, 2, 3, v);
  EXPECT_TRUE(v.empty());
  TBitmap bmp;
  PaintStripesBackground(&bmp, 7, 9);
  EXPECT_EQ(bmp.Width(), 7);
  EXPECT_EQ(bmp.Height(), 9);
  EXPECT_EQ(bmp.PixelFormat(), pf24bit);
  // The ramp levels from above, one per row and repeating every four rows, so row 4 is 240 again.
  const Byte want[4] = {240, 251, 255, 251};
  for (Integer y = 0; y < 9; ++y) {
    auto* row = static_cast<const Byte*>(bmp.ScanLine(y));
    // Covers the 21 colour bytes of a row and leaves out the padding behind them.
    for (Integer i = 0; i < 7 * 3; ++i) ASSERT_EQ(row[i], want[y % 4]) << y;
  }
}

TEST(ViewColorDialogs, BrushedMetalIsGreyRampPlusSmallNoise) {
  TBitmap bmp;
  PaintBrushedMetalBackground(&bmp, 64, 20);
  ASSERT_EQ(bmp.Width(), 64);
  ASSERT_EQ(bmp.Height(), 20);
  EXPECT_EQ(bmp.PixelFormat(), pf24bit);
  std::vector<double> levels;
  // Must use the same arguments as the painter, since these levels are the base that the noise is
  // measured against.
  FillGaussianRamp(64, 160, 208, 3, levels);
  auto* first = static_cast<const Byte*>(bmp.ScanLine(0));
  EXPECT_EQ(first[0], Byte(Trunc(levels[0])));  // the noise starts at 0
  for (Integer y = 0; y < 20; ++y) {
    auto* row = static_cast<const Byte*>(bmp.ScanLine(y));
    for (Integer x = 0; x < 64; ++x) {
      Byte g = row[3 * x];
      ASSERT_EQ(row[3 * x + 1], g);
      ASSERT_EQ(row[3 * x + 2], g);
      Integer base = Integer(Trunc(levels[size_t(x)]));
      // Noise adds 0 to 10 to a level of at most 208, so the sum stays within 218 and cannot wrap
      // a byte.
      ASSERT_GE(g, base);
      ASSERT_LE(g, base + 10);
    }
  }
}

}  // namespace zvt_view_colordlg_test
