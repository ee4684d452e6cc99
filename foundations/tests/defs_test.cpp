/*
 * Checks shared definitions: the rounding of floating-point points, the numeric values and sizes
 * of enumerations, a record of shadow settings, the exception type and the key handling of an edit
 * control. The first four tests use plain values and need no window. The last one starts
 * Application, builds a form with an edit on it, watches the form's messages and the edit's key
 * events, and injects keys; its later checks depend on the caret position and the key lists left
 * by the earlier steps.
 */
#include <gtest/gtest.h>
#include "hyzvdefs.h"

TEST(SharedDefs, DPointToPointRoundsHalfToEven) {
  struct { double x, y; Integer px, py; } cases[] = {
      {2.5, 3.5, 2, 4}, {-1.5, 0.49, -2, 0}, {-2.5, 0.5, -2, 0}, {1.5000001, -0.5000001, 2, -1}};
  for (const auto& c : cases) {
    TPoint p = DPointToPoint(MakeDPoint(c.x, c.y));
    EXPECT_EQ(p.X, c.px) << c.x;
    EXPECT_EQ(p.Y, c.py) << c.y;
  }
  TZVDPoint d = MakeDPoint(1.25, -7);
  EXPECT_EQ(d.X, 1.25);
  EXPECT_EQ(d.Y, -7);
}

TEST(SharedDefs, EnumerationValuesAndSizes) {
  static_assert(sizeof(TResampleFilter) == 1 && sizeof(TZVBackgroundStyle) == 1 && sizeof(TZVUnits) == 1);
  // The numbers are pinned because an enumerator inserted earlier in a list would shift the later
  // ones.
  EXPECT_EQ(rfFastLinear, 9);
  EXPECT_EQ(rfWICFant, 17);
  EXPECT_EQ(zvbsBlurredImage, 14);
  EXPECT_EQ(zvuMiles, 10);
  EXPECT_EQ(zvsfLayerFormatsPriority, 5);
  EXPECT_EQ(zvmfnENDOFSTREAM, 2);
  EXPECT_EQ(std::tuple_size_v<TZVMeasureUnits>, 11u);
}

TEST(SharedDefs, SoftShadowDefaultsAndAssign) {
  TZVVSoftShadow s;
  EXPECT_FALSE(s.Enabled);
  EXPECT_EQ(s.Radius, 3.0);
  EXPECT_EQ(s.OffsetX, 3);
  EXPECT_EQ(s.OffsetY, 3);
  EXPECT_EQ(s.Intensity, 100);
  EXPECT_EQ(s.ShadowColor, MakeRGB(0, 0, 0));

  // Each field gets a value other than its default, so a field left out by Assign is noticed.
  TZVVSoftShadow red;
  red.Enabled = true;
  red.Radius = 7.25;
  red.OffsetX = -4;
  red.OffsetY = 11;
  red.Intensity = 35;
  red.ShadowColor = MakeRGB(255, 0, 0);
  s.Assign(red);
  EXPECT_TRUE(s.Enabled);
  EXPECT_EQ(s.Radius, 7.25);
  EXPECT_EQ(s.OffsetX, -4);
  EXPECT_EQ(s.OffsetY, 11);
  EXPECT_EQ(s.Intensity, 35);
  EXPECT_EQ(s.ShadowColor, MakeRGB(255, 0, 0));
}

TEST(SharedDefs, LibraryExceptionIsAPlatformException) {
  try {
    throw EZVException("bad value");
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "bad value");
  }
}

#include <memory>
#include <vector>
#include "Forms.h"
#include "zvedit.h"

namespace zvt_defs_test {

TEST(SharedDefs, LibraryEditKeepsNavigationKeysAndDropsTab) {
  Application->Initialize();
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBorderStyle(bsNone);
  form->SetBounds(10, 10, 200, 100);
  form->HandleNeeded();
  auto* edit = new TZVEdit(form.get());
  edit->SetParent(form.get());
  edit->SetBounds(5, 5, 150, 21);
  std::vector<Word> dialogKeys, keysSeen;
  TForm* f = form.get();
  // Records dialog keys and then passes each message on to WndProc, without which the form would
  // stop handling its messages.
  form->WindowProc = [&, f](TMessage& m) {
    if (m.Msg == CM_DIALOGKEY) dialogKeys.push_back(Word(m.WParam));
    f->WndProc(m);
  };
  edit->OnKeyDown = [&](TObject*, Word& Key, TShiftState) { keysSeen.push_back(Key); };
  edit->SetText("abc");
  for (Word k : {VK_LEFT, VK_UP, VK_PRIOR, VK_HOME}) InjectKey(edit, k, {}, true);
  EXPECT_EQ(edit->SelStart(), 0);
  EXPECT_TRUE(dialogKeys.empty());
  InjectKey(edit, VK_TAB, {}, true, u'\t');
  EXPECT_EQ(edit->Text(), "abc");  // no Tab character
  EXPECT_EQ(keysSeen, (std::vector<Word>{VK_LEFT, VK_UP, VK_PRIOR, VK_HOME, VK_TAB}));
  // Tab is answered like the arrows, so it still reaches the form as a dialog key.
  EXPECT_EQ(dialogKeys, (std::vector<Word>{VK_TAB}));
  InjectKey(edit, 0, {}, true, u'x');
  EXPECT_EQ(edit->Text(), "xabc");
  // The handler refers to dialogKeys, which is destroyed before the form, so it is replaced before
  // the form's destruction can send messages.
  form->WindowProc = [f](TMessage& m) { f->WndProc(m); };
}

}  // namespace zvt_defs_test
