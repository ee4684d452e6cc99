// The colour button: its defaults and paint, its change events, and the two choosers it opens.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "Dialogs.h"
#include "Forms.h"
#include "Graphics.h"
#include "Lists.h"
#include "WinApi.h"
#include "zvcolorbutton.h"
#include "zvcolordlg.h"
#include "zvpixels.h"
#include "zvsettings.h"

namespace zvt_colorbutton_test {

namespace {
// Runs Action inside the next modal loop (posted before the chooser starts).
struct TColorButtonLater {
  HWND Wnd;
  std::function<void()> Action;
  // The post only queues WM_USER, so Action waits until something pumps messages, which here is
  // the chooser's modal loop. Action is stored before the window exists, because the window's
  // handler calls it through the captured this; the object must therefore stay where it was built.
  explicit TColorButtonLater(std::function<void()> A) : Action(std::move(A)) {
    Wnd = AllocateHWnd([this](TMessage& m) {
      if (m.Msg == WM_USER) Action();
    });
    PostMessage(Wnd, WM_USER, 0, 0);
  }
  // Destroying the window at the end of the caller's block ends the handler's use of this and of
  // the locals that Action captured by reference.
  ~TColorButtonLater() { DeallocateHWnd(Wnd); }
};

struct TColorButtonHost {
  TForm Form{nullptr};
  TZVColorButton* Button;
  int Changes = 0;
  TColorButtonHost() {
    Application->Initialize();
    Form.SetBorderStyle(bsNone);
    Form.SetBounds(100, 80, 200, 100);
    // The form owns the button, so the host keeps a plain pointer and does not delete it.
    Button = new TZVColorButton(&Form);
    Button->SetParent(&Form);
    Button->SetLeft(20);
    Button->SetTop(30);
    // Hooked up last, so nothing done during the set-up is counted and Changes starts at 0 in each
    // test.
    Button->OnChange = [this](TObject*) { ++Changes; };
  }
  // Renders the button into a bitmap of its own size, so shot coordinates are button coordinates;
  // the caller owns the bitmap.
  std::unique_ptr<TBitmap> Shot() {
    Button->HandleNeeded();
    Button->Repaint();
    auto b = std::make_unique<TBitmap>(Button->Width(), Button->Height(), pf24bit);
    Button->PaintTo(b->Canvas(), 0, 0);
    return b;
  }
};
}  // namespace

TEST(ColorButton, DefaultsAndPaintFollowColourFrameAndEnabledState) {
  TColorButtonHost h;
  TZVColorButton* b = h.Button;
  EXPECT_EQ(b->Width(), 50);
  EXPECT_EQ(b->Height(), 25);
  EXPECT_EQ(b->SelectedColor(), clWhite);
  EXPECT_EQ(b->FrameColor(), cl3DDkShadow);
  EXPECT_EQ(b->CustomColors()->Count(), 0);
  EXPECT_TRUE(b->ControlStyle().Contains(csAcceptsControls));
  EXPECT_TRUE(b->ControlStyle().Contains(csOpaque));
  b->SetSelectedColor(0x3060C0);
  // Without a frame the fill reaches the corner. When disabled, both the red frame and the chosen
  // colour give way to system colours.
  struct Case {
    const char* Name;
    TColor Frame;
    bool Enabled;
    TColor Corner, Inside;
  } cases[] = {
      {"enabled", cl3DDkShadow, true, ColorToRGB(cl3DDkShadow), 0x3060C0},
      {"no frame", clNone, true, 0x3060C0, 0x3060C0},
      {"red frame", clRed, true, clRed, 0x3060C0},
      {"disabled", clRed, false, ColorToRGB(clBtnShadow), ColorToRGB(clBtnFace)},
  };
  for (const Case& c : cases) {
    b->SetFrameColor(c.Frame);
    b->SetEnabled(c.Enabled);
    auto shot = h.Shot();
    EXPECT_EQ(shot->GetPixelColor(0, 0), c.Corner) << c.Name;
    // With the default 50 x 25 size, (49, 24) is the last pixel and (25, 12) is near the centre,
    // clear of the frame.
    EXPECT_EQ(shot->GetPixelColor(49, 24), c.Corner) << c.Name;
    EXPECT_EQ(shot->GetPixelColor(25, 12), c.Inside) << c.Name;
  }
}

TEST(ColorButton, OnChangeOnlyForARealChangeOrAConfirmedPick) {
  TColorButtonHost h;
  TZVColorButton* b = h.Button;
  // White is already the default, so this assignment must not fire the event.
  b->SetSelectedColor(clWhite);
  EXPECT_EQ(h.Changes, 0);
  b->SetSelectedColor(clBlue);
  EXPECT_EQ(h.Changes, 1);
  h.Form.Show();
  // Cancelling the colour dialog keeps the colour and sends nothing.
  {
    // GetActiveWindow is called when the action runs, not here, so it finds the open dialog
    // instead of the form.
    TColorButtonLater later([] { PostMessage(GetActiveWindow(), WM_COMMAND, IDCANCEL, 0); });
    EXPECT_FALSE(b->PickColor());
  }
  EXPECT_EQ(b->SelectedColor(), clBlue);
  EXPECT_EQ(h.Changes, 1);
  // A press on the button opens the dialog just below it; a confirmed pick fires once.
  TRect where;
  {
    TColorButtonLater later([&] {
      HWND d = GetActiveWindow();
      GetWindowRect(d, where);
      // Posted messages keep their order, so the colour is set before IDOK confirms it.
      PostMessage(d, WM_CHOOSECOLOR_SETRGB, 0, LPARAM(0x00AA55));
      PostMessage(d, WM_COMMAND, IDOK, 0);
    });
    InjectMouse(b, WM_LBUTTONDOWN, ssLeft, 5, 5);
  }
  InjectMouse(b, WM_LBUTTONUP, {}, 5, 5);
  EXPECT_EQ(b->SelectedColor(), TColor(0x00AA55));
  // One change from the assignment of blue, none from the cancel, one from this pick.
  EXPECT_EQ(h.Changes, 2);
  const TPoint o = b->ClientOrigin();
  // For a client origin of (120, 110) and a height of 25, the dialog belongs at (118, 137).
  EXPECT_EQ(where.Left, o.X - 2);
  EXPECT_EQ(where.Top, o.Y + b->Height() + 2);
  // The settings are global, so colours left here would carry over into later tests.
  GetGlobalSettings()->ColorDialogCustomColors.clear();
}

TEST(ColorButton, CustomColoursTravelThroughTheGlobalSettings) {
  TColorButtonHost h;
  h.Form.Show();
  TZVColorButton* b = h.Button;
  b->CustomColors()->SetText("ColorA=123456\nColorB=FEDCBA");
  std::string seen;
  {
    TColorButtonLater later([&] {
      // Read while the dialog is open, to catch what the button handed over and not what came
      // back.
      seen = GetGlobalSettings()->ColorDialogCustomColors;
      PostMessage(GetActiveWindow(), WM_COMMAND, IDCANCEL, 0);
    });
    b->PickColor();
  }
  EXPECT_NE(seen.find("ColorA=123456"), std::string::npos) << seen;
  // The dialog's sixteen colours come back into the button, the given ones kept.
  EXPECT_EQ(b->CustomColors()->Values("ColorA"), "123456");
  EXPECT_EQ(b->CustomColors()->Values("ColorB"), "FEDCBA");
  // The two given colours plus fourteen more, returned even though the dialog was cancelled.
  EXPECT_EQ(b->CustomColors()->Count(), 16);
  GetGlobalSettings()->ColorDialogCustomColors.clear();
}

TEST(ColorButton, APaletteFromTheOwnerReplacesTheColourDialog) {
  TColorButtonHost h;
  h.Form.Show();
  TZVColorButton* b = h.Button;
  // The first value of a TRGB is blue: entry 3, {10, 20, 30}, is expected below as red 30, green
  // 20, blue 10.
  std::vector<TRGB> pal = {TRGB{0, 0, 255}, TRGB{0, 255, 0}, TRGB{255, 0, 0}, TRGB{10, 20, 30}};
  // Hands out a pointer into pal, which has to outlive the chooser.
  b->OnGetPalette = [&](TObject*, TRGB*& p, Integer& n) {
    p = pal.data();
    n = Integer(pal.size());
  };
  TRect where;
  bool paletteShown = false;
  {
    TColorButtonLater later([&] {
      TCustomForm* f = Screen->Forms(Screen->FormCount() - 1);
      paletteShown = dynamic_cast<TRadudizPaletteDialog*>(f) != nullptr;
      where = f->BoundsRect();
      // x = 8 + 16 * 3 = 56, three 16-pixel steps right of the first entry.
      InjectMouse(f, WM_MOUSEMOVE, {}, 8 + 16 * 3, 8);  // entry 3
      InjectMouse(f, WM_LBUTTONDOWN, {}, 8 + 16 * 3, 8);
      InjectMouse(f, WM_LBUTTONUP, {}, 8 + 16 * 3, 8);
    });
    InjectKey(b, VK_SPACE, {}, false);  // a released key picks too
  }
  EXPECT_TRUE(paletteShown);
  EXPECT_EQ(b->SelectedColor(), TColorFromRGB(30, 20, 10));
  EXPECT_EQ(h.Changes, 1);
  const TPoint o = b->ClientOrigin();
  EXPECT_EQ(where.Left, o.X - 2);
  EXPECT_EQ(where.Top, o.Y + b->Height() + 2);
  // Closing the chooser without a pick changes nothing.
  {
    TColorButtonLater later([] { Screen->Forms(Screen->FormCount() - 1)->Perform(WM_CLOSE, 0, 0); });
    EXPECT_FALSE(b->PickColor());
  }
  EXPECT_EQ(h.Changes, 1);
}

}  // namespace zvt_colorbutton_test
