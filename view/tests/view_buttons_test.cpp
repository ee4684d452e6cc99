// The view buttons driven by injected mouse on a real view: ShowButtons, the hit areas, the zoom
// button's state, paging a three-frame file, OnButtonClick, hints, hover and the symbols.
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include "StrUtils.h"
#include "view_tool_support.h"
#include "zvioparams.h"
#include "zvviewbuttons.h"

namespace zvt_view_buttons_test {

using namespace viewtest;

namespace {

// A GIF of three 1 x 1 frames: white, black, red (one LZW code each: clear, index, end).
std::vector<Byte> ThreeFrameGif() {
  std::vector<Byte> f = {'G',  'I',  'F',  '8', '9', 'a', 1,    0, 1, 0, 0x81, 0,   0,
                         0xFF, 0xFF, 0xFF, 0,   0,   0,   0xFF, 0, 0, 0, 0,    0xFF};
  for (Byte index : {0, 1, 2}) {
    const std::vector<Byte> frame = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, Byte(0x44 | index << 3), 1, 0};
    f.insert(f.end(), frame.begin(), frame.end());
  }
  f.push_back(0x3B);
  return f;
}

struct TButtonView : TToolView {
  TZVButtonInteraction* B;
  std::vector<std::pair<TZVVButton, TMouseButton>> Clicks;
  TButtonView(Integer ClientW = 300, Integer ClientH = 200, Integer W = 600, Integer H = 400)
      : TToolView(W, H, 100, miZoom, ClientW, ClientH), B(V->ButtonTool()) {
    V->SetMouseInteractGeneral(TZVMouseInteract{});
    V->SetScrollBars(ssNone);
    V->Update();
  }
  // The symbols are antialiased: a pixel counts as drawn when it is bright.
  bool Lit(Integer X, Integer Y) { return (WindowPixel(X, Y) & 0xFF) > 100; }
  void Click(Integer X, Integer Y, TShiftState S = TShiftState(), UINT Down = WM_LBUTTONDOWN, UINT Up = WM_LBUTTONUP) {
    InjectMouse(V, Down, S, X, Y);
    InjectMouse(V, Up, S, X, Y);
  }
};

}  // namespace

TEST(ViewButtons, ShowButtonsEnablesTheToolAndReadsEmptyWhileItIsOff) {
  TButtonView t;
  EXPECT_TRUE(t.V->ShowButtons().Empty());
  t.V->SetShowButtons(TZVVButtons{zvbtPrevious, zvbtNext});
  EXPECT_TRUE(t.B->Enabled);
  EXPECT_EQ(t.V->ShowButtons(), (TZVVButtons{zvbtPrevious, zvbtNext}));
  t.B->SetEnabled(false);
  EXPECT_TRUE(t.V->ShowButtons().Empty());
  t.V->SetShowButtons(TZVVButtons{});
  EXPECT_FALSE(t.B->Enabled);
  EXPECT_TRUE(t.V->ShowButtons().Empty());
}

TEST(ViewButtons, HitAreasAreTestedPreviousZoomNextAndOnlyWhereButtonsAreDrawn) {
  TButtonView t;
  t.V->SetShowButtons(TZVVButtons{zvbtPrevious, zvbtNext, zvbtZoomIn});
  // Default geometry in a 300 x 200 view without borders: Previous below x = 70, Next beyond
  // 300 - 40 - 30 = 230, the zoom button also beyond y = 200 - 40 - 30 = 130.
  const struct {
    Integer X, Y, Button;
  } cases[] = {{69, 10, zvbtPrevious}, {70, 10, -1},         {231, 10, zvbtNext}, {230, 150, -1},
               {231, 131, zvbtZoomIn}, {231, 130, zvbtNext}, {150, 190, -1}};
  for (const auto& k : cases) EXPECT_EQ(t.B->HitTest(k.X, k.Y), k.Button) << k.X << "," << k.Y;
  // Not chosen: no hit.
  t.V->SetShowButtons(TZVVButtons{zvbtNext});
  EXPECT_EQ(t.B->HitTest(10, 10), -1);
  EXPECT_EQ(t.B->HitTest(250, 190), zvbtNext);
  // Too narrow for the buttons: nothing is drawn and nothing is hit, so presses reach the view.
  TButtonView narrow(150, 200);
  narrow.V->SetShowButtons(TZVVButtons{zvbtPrevious, zvbtNext});
  EXPECT_EQ(narrow.B->HitTest(10, 10), -1);
  EXPECT_EQ(narrow.B->HitTest(140, 10), -1);
  // The zoom button over a blank image is not there.
  TButtonView blank;
  blank.V->ClearImage();
  blank.V->SetShowButtons(TZVVButtons{zvbtZoomIn});
  EXPECT_EQ(blank.B->HitTest(250, 190), -1);
}

TEST(ViewButtons, TheZoomButtonTogglesBetweenFitAnd100) {
  TButtonView t(300, 200, 600, 400);
  t.V->SetShowButtons(TZVVButtons{zvbtZoomIn, zvbtZoomOut});
  t.V->SetZoom(t.V->GetFitZoom());
  ASSERT_NEAR(t.V->ZoomX(), 50, 0.5);
  EXPECT_TRUE(t.B->ZoomInState());
  t.Move(250, 190, TShiftState());
  EXPECT_EQ(t.V->InteractionHintText(), "Zoom In");
  t.Click(250, 190);
  EXPECT_EQ(t.V->ZoomX(), 100);
  EXPECT_FALSE(t.V->AutoShrink());
  EXPECT_FALSE(t.B->ZoomInState());
  t.Move(251, 190, TShiftState());
  EXPECT_EQ(t.V->InteractionHintText(), "Zoom Out");
  t.Click(250, 190);
  EXPECT_NEAR(t.V->ZoomX(), 50, 0.5);
  EXPECT_FALSE(t.V->AutoStretch());
  // One button chosen: its own state whatever the zoom.
  t.V->SetShowButtons(TZVVButtons{zvbtZoomOut});
  EXPECT_FALSE(t.B->ZoomInState());
  t.V->SetShowButtons(TZVVButtons{zvbtZoomIn});
  t.V->SetZoom(400);
  EXPECT_TRUE(t.B->ZoomInState());
}

TEST(ViewButtons, PreviousAndNextPageThroughTheFileUnlessTheHandlerTakesTheClick) {
  const std::string name =
      std::string(std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp/") + "view_buttons_three.gif";
  {
    const std::vector<Byte> bytes = ThreeFrameGif();
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  TButtonView t;
  TRadudizIO* io = t.V->GetIOComponent();
  ASSERT_TRUE(io->LoadFromFile(Utf8ToUtf16(name))) << io->LastError();
  ASSERT_EQ(io->GetParams()->ImageCount, 3);
  t.V->SetShowButtons(TZVVButtons{zvbtPrevious, zvbtNext});
  auto page = [&] { return io->GetParams()->ImageIndex; };
  auto colour = [&] { return t.V->ImageBitmap()->GetPixelAsRGB(0, 0); };
  EXPECT_EQ(colour(), MakeRGB(255, 255, 255));
  t.Click(280, 100);
  EXPECT_EQ(page(), 1);
  EXPECT_EQ(colour(), MakeRGB(0, 0, 0));
  t.Click(280, 100, TShiftState{ssShift});
  EXPECT_EQ(page(), 2);
  EXPECT_EQ(colour(), MakeRGB(255, 0, 0));
  t.Click(20, 100);
  EXPECT_EQ(page(), 1);
  t.Click(20, 100, TShiftState{ssShift});
  EXPECT_EQ(page(), 0);
  // A handler that leaves Handled true takes the click; one that clears it lets paging run.
  bool handled = true;
  t.V->SetOnButtonClick([&](TObject* Sender, TZVVButton Button, TMouseButton Mouse, TShiftState, bool& Handled) {
    EXPECT_EQ(Sender, t.V);
    t.Clicks.push_back({Button, Mouse});
    Handled = handled;
  });
  t.Click(280, 100);
  EXPECT_EQ(page(), 0);
  handled = false;
  t.Click(280, 100);
  EXPECT_EQ(page(), 1);
  // The right button fires the event and does nothing more.
  t.Click(280, 100, TShiftState(), WM_RBUTTONDOWN, WM_RBUTTONUP);
  EXPECT_EQ(page(), 1);
  const std::vector<std::pair<TZVVButton, TMouseButton>> want = {
      {zvbtNext, mbLeft}, {zvbtNext, mbLeft}, {zvbtNext, mbRight}};
  EXPECT_EQ(t.Clicks, want);
}

TEST(ViewButtons, HintsNameTheButtonAboveItAndLeavingResets) {
  TButtonView t;
  t.V->SetShowButtons(TZVVButtons{zvbtPrevious, zvbtNext, zvbtZoomIn});
  std::vector<Integer> operations;
  t.V->OnInteractionHint = [&](TObject*, Integer Operation, std::string&, Integer&, Integer&) {
    operations.push_back(Operation);
  };
  t.Move(20, 100, TShiftState());
  EXPECT_EQ(t.V->InteractionHintText(), "Previous");
  EXPECT_EQ(t.V->InteractionHintPos(), (TPoint{50, (200 - 40) / 2 - 50}));
  EXPECT_EQ(t.B->HoveredButton(), zvbtPrevious);
  t.Move(280, 20, TShiftState());
  EXPECT_EQ(t.V->InteractionHintText(), "Next");
  EXPECT_EQ(t.V->InteractionHintPos(), (TPoint{250, (200 - 40) / 2 - 50}));
  t.Move(280, 190, TShiftState());
  EXPECT_EQ(t.V->InteractionHintText(), "Zoom In");
  EXPECT_EQ(t.V->InteractionHintPos(), (TPoint{250, 200 - 40 - 40 - 25}));
  t.Move(150, 100, TShiftState());
  EXPECT_EQ(t.V->InteractionHintText(), "");
  EXPECT_EQ(operations, (std::vector<Integer>{-1000, -999, -998, -1001}));
  t.Move(20, 100, TShiftState());
  t.B->MouseLeave();
  EXPECT_EQ(t.B->HoveredButton(), -1);
  EXPECT_EQ(t.V->InteractionHintText(), "");
}

TEST(ViewButtons, TheSymbolsAreDrawnAndShowOnHoverKeepsThemToTheirSide) {
  TButtonView t;
  t.V->SetBackgroundStyle(zvbsSolid);
  t.V->SetBackground(0x000000);
  t.V->ImageBitmap()->Allocate(600, 400, zv24RGB);
  t.V->ImageBitmap()->Fill(0);
  t.V->Update();
  t.V->SetShowButtons(TZVVButtons{zvbtPrevious, zvbtNext, zvbtZoomIn});
  // Previous: the chevron's tip at (40, 80 + 20), its arms to (60, 80) and (60, 118).
  EXPECT_TRUE(t.Lit(40, 100));
  EXPECT_TRUE(t.Lit(50, 90));
  EXPECT_FALSE(t.Lit(45, 80));
  // Next: tip at (260, 100).
  EXPECT_TRUE(t.Lit(260, 100));
  EXPECT_TRUE(t.Lit(250, 90));
  // Zoom in: the arrows point apart; the upper box's top-right corner (260, 138) is drawn.
  EXPECT_TRUE(t.Lit(259, 139));
  EXPECT_FALSE(t.Lit(150, 100));
  t.B->ShowOnHover = true;
  t.Move(20, 100, TShiftState());
  EXPECT_TRUE(t.Lit(40, 100));
  EXPECT_FALSE(t.Lit(260, 100));
  t.Move(280, 100, TShiftState());
  EXPECT_FALSE(t.Lit(40, 100));
  EXPECT_TRUE(t.Lit(260, 100));
}

}  // namespace zvt_view_buttons_test
