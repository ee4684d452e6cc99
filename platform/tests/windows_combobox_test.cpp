#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Canvas.h"
#include "Forms.h"
#include "Graphics.h"
#include "StdCtrls.h"

namespace {

struct WindowsComboBox : ::testing::Test {
  std::unique_ptr<TForm> Form;
  TComboBox* Box = nullptr;
  void SetUp() override {
    Application->Initialize();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(10, 10, 240, 200);
    Box = new TComboBox(Form.get());
    Box->SetParent(Form.get());
    Box->SetBounds(10, 10, 150, 24);
    Box->Items()->SetCommaText("alpha,beta,gamma,delta");
    Form->HandleNeeded();
  }
  static Integer FontHeightOf(const TFont& F) {
    TCanvas c;
    c.Font()->Assign(F);
    return c.GetTextMetrics().tmHeight;
  }
};

TEST_F(WindowsComboBox, SelectionAndTextFollowEachOtherByStyle) {
  Box->SetStyle(csDropDownList);
  Box->SetItemIndex(2);
  EXPECT_EQ(Box->Text(), "gamma");
  Box->SetItemIndex(9);  // outside the list: no selection
  EXPECT_EQ(Box->ItemIndex(), -1);
  EXPECT_EQ(Box->Text(), "");
  Box->SetText("BETA");  // a list style selects the item of that text
  EXPECT_EQ(Box->ItemIndex(), 1);
  EXPECT_EQ(Box->Text(), "beta");
  Box->SetText("omega");
  EXPECT_EQ(Box->ItemIndex(), -1);
  EXPECT_EQ(Box->Text(), "");

  // A text field keeps any text; the selection stays only while the text names it.
  Box->SetStyle(csDropDown);
  Box->SetItemIndex(3);
  Box->SetText("delta");
  EXPECT_EQ(Box->ItemIndex(), 3);
  Box->SetText("something typed");
  EXPECT_EQ(Box->ItemIndex(), -1);
  EXPECT_EQ(Box->Text(), "something typed");

  // Shrinking the list drops a selection past its end.
  Box->SetItemIndex(3);
  Box->Items()->Delete(3);
  EXPECT_EQ(Box->ItemIndex(), -1);
}

TEST_F(WindowsComboBox, KeysMoveTheSelectionAndReportItOnce) {
  Box->SetStyle(csDropDownList);
  Box->SetDropDownCount(3);
  std::vector<Integer> changes;
  Box->OnChange = [&](TObject*) { changes.push_back(Box->ItemIndex()); };
  Box->SetItemIndex(0);  // from code: no report
  struct {
    Word Key;
    Integer Want;
  } steps[] = {{VK_DOWN, 1}, {VK_DOWN, 2}, {VK_END, 3}, {VK_DOWN, 3}, {VK_PRIOR, 1}, {VK_UP, 0}, {VK_NEXT, 2}};
  for (auto& s : steps) {
    InjectKey(Box, s.Key, {}, true);
    InjectKey(Box, s.Key, {}, false);
    EXPECT_EQ(Box->ItemIndex(), s.Want) << "key " << s.Key;
  }
  // Down at the last item changes nothing and reports nothing.
  EXPECT_EQ(changes, (std::vector<Integer>{1, 2, 3, 1, 0, 2}));
  EXPECT_EQ(Box->Text(), "gamma");
}

TEST_F(WindowsComboBox, HeightFollowsItemHeightForOwnerDrawnStylesAndTheFontOtherwise) {
  Box->SetStyle(csDropDownList);
  Integer fontH = FontHeightOf(*Box->Font());
  EXPECT_EQ(Box->ItemHeight(), fontH);
  Integer plain = Box->Height();
  Box->SetStyle(csOwnerDrawFixed);
  EXPECT_EQ(Box->ItemHeight(), 16);
  Box->SetItemHeight(30);
  EXPECT_EQ(Box->ItemHeight(), 30);
  EXPECT_EQ(Box->Height(), 30 + 6);
  Box->SetItemHeight(0);  // ignored
  EXPECT_EQ(Box->ItemHeight(), 30);
  Box->SetBounds(10, 10, 150, 80);  // the field decides the height
  EXPECT_EQ(Box->Height(), 36);
  // A larger font raises a plain style's height.
  Box->SetStyle(csDropDownList);
  Box->Font()->SetHeight(-30);
  EXPECT_EQ(Box->ItemHeight(), FontHeightOf(*Box->Font()));
  EXPECT_GT(Box->Height(), plain);
  // csSimple keeps the height it is given (its list shows below the field).
  Box->SetStyle(csSimple);
  Box->SetBounds(10, 10, 150, 120);
  EXPECT_EQ(Box->Height(), 120);
}

TEST_F(WindowsComboBox, OwnerDrawnFieldPaintsThroughOnDrawItem) {
  Box->SetStyle(csOwnerDrawFixed);
  Box->SetItemHeight(20);
  Box->SetItemIndex(1);
  struct Call {
    Integer Index;
    TRect Rect;
    TOwnerDrawState State;
  };
  std::vector<Call> calls;
  Box->OnDrawItem = [&](TWinControl* C, Integer Index, TRect R, TOwnerDrawState State) {
    EXPECT_EQ(C, Box);
    calls.push_back({Index, R, State});
    TCanvas* c = Box->Canvas();
    c->Brush()->SetColor(clLime);
    c->FillRect(R);
  };
  Box->Repaint();
  ASSERT_FALSE(calls.empty());
  const Call& last = calls.back();
  EXPECT_EQ(last.Index, 1);
  EXPECT_TRUE(last.State.Contains(odComboBoxEdit));
  EXPECT_EQ(last.Rect.Top, 3);
  EXPECT_EQ(last.Rect.Height(), 20);
  TBitmap b(Box->Width(), Box->Height(), pf32bit);
  Box->PaintTo(b.Canvas(), 0, 0);
  EXPECT_EQ(b.Canvas()->Pixels(last.Rect.Left + 2, last.Rect.Top + 2) & 0xFFFFFF, TColor(clLime));
  // The drop-down button is not the item's.
  EXPECT_NE(b.Canvas()->Pixels(Box->Width() - 6, Box->Height() / 2) & 0xFFFFFF, TColor(clLime));
}

// A box as wide as ItemsWidth shows its widest item whole, left of the drop-down button; the
// width grows with the longest item.
TEST_F(WindowsComboBox, ItemsWidthShowsTheWidestItemWholeBesideTheButton) {
  Box->SetStyle(csDropDownList);
  Box->Items()->SetCommaText("Fit,I");
  const Integer narrow = Box->ItemsWidth();
  Box->Items()->Add("Einpassen");
  TCanvas measure;
  measure.Font()->Assign(*Box->Font());
  const Integer text = measure.TextWidth("Einpassen");
  EXPECT_EQ(Box->ItemsWidth() - narrow, text - measure.TextWidth("Fit"));
  Box->SetItemIndex(2);
  Box->SetWidth(Box->ItemsWidth());
  TBitmap b(Box->Width(), Box->Height(), pf32bit);
  Box->PaintTo(b.Canvas(), 0, 0);
  const Integer button = Box->Width() - 2 - 17;
  Integer first = -1, last = -1;
  for (Integer x = 3; x < button; ++x)
    for (Integer y = 4; y < Box->Height() - 4; ++y) {
      const TColor c = b.Canvas()->Pixels(x, y) & 0xFFFFFF;
      if ((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) < 3 * 128) {
        if (first < 0) first = x;
        last = x;
      }
    }
  ASSERT_GE(first, 0);
  EXPECT_GE(last - first + 1, text - 3);  // the whole word, not cut at the field's end
  EXPECT_LT(last, button - 1);
}

}  // namespace
