// The in-place text editor on a real display (run under xvfb-run with the other ViewOnScreen
// cases): at zoom 200 it sits exactly over the text layer's box, the screen shows what is typed
// there, and after a scroll it has moved with the layer.
#include <gtest/gtest.h>
#include <vector>
#include "Messages.h"
#include "WinApi.h"
#include "view_test_support.h"
#include "zvedit.h"
#include "zvtestsupport.h"

namespace zvt_view_text_editor_screen_test {

using namespace viewtest;

TEST(ViewOnScreen, TheTextEditorSitsOverTheLayerAndShowsTheTyping) {
  if (!zvtest::OnXDisplay()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(40, 30, 160, 120);
  auto* v = new TRadudizView(&form);
  v->SetBorderStyle(bsNone);
  v->SetParent(&form);
  v->SetBounds(0, 0, 160, 120);
  auto white = std::make_unique<TZVBitmap>();
  white->AllocateFilled(100, 80, clWhite, 255);
  v->ImageBitmap()->Assign(white.get());
  v->SetZoom(200);
  form.Show();
  zvtest::PumpUntil([&] { return v->ComposeCount() != 0; });
  const Integer i = v->AppendLayer(zvlkText, 10, 10, 40, 16, nullptr, false, false, true, true);
  auto* layer = dynamic_cast<TZVTextLayer*>(v->GetLayer(i));
  layer->SetText("");
  v->Update();
  zvtest::PumpUntil([&] { return layer->ClientRect().Right > layer->ClientRect().Left; });
  v->StartTextLayerEditing(i);
  TZVEdit* e = v->LineTextEditor();
  ASSERT_NE(e, nullptr);
  auto editorOnScreen = [&] {
    const TPoint tl = e->ClientToScreen(TPoint{0, 0});
    return TRect{tl.X, tl.Y, tl.X + e->Width(), tl.Y + e->Height()};
  };
  auto layerOnScreen = [&] {
    const TRect& r = layer->ClientRect();
    const TPoint tl = v->ClientToScreen(TPoint{r.Left, r.Top});
    return TRect{tl.X, tl.Y, tl.X + r.Right - r.Left, tl.Y + r.Bottom - r.Top};
  };
  EXPECT_EQ(editorOnScreen(), layerOnScreen());
  EXPECT_EQ(e->Width(), 80);
  EXPECT_EQ(e->Height(), 32);
  // Dark pixels inside the editor's box on the screen.
  auto ink = [&] {
    const TRect r = editorOnScreen();
    Integer n = 0;
    for (TColor c : CaptureScreen(r)) n += ((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF)) < 3 * 96;
    return n;
  };
  for (char c : std::string("MMM")) InjectKey(e, Word(c), TShiftState(), true, char16_t(c));
  EXPECT_EQ(e->Text(), "MMM");
  EXPECT_TRUE(zvtest::PumpUntilShown([&] { return ink() > 20; }));
  // A scroll moves the editor with the layer.
  const TRect before = editorOnScreen();
  v->SetViewX(v->ViewX() + 20);
  v->SetViewY(v->ViewY() + 10);
  EXPECT_NE(editorOnScreen(), before);
  EXPECT_EQ(editorOnScreen(), layerOnScreen());
  v->DeactivateTextEditor(true);
  EXPECT_EQ(layer->Text(), "MMM");
}

}  // namespace zvt_view_text_editor_screen_test
