// The page control, track bar, up-down control, memo, group box, bitmap button and link label.
#include <gtest/gtest.h>

#include "FormControls.h"
#include "Forms.h"
#include "Graphics.h"
#include "WinApi.h"

namespace {
// Gives a test a 400 by 300 borderless form to put controls on. The controls name the form as
// their owner, so the tests keep plain pointers and delete one by hand just to watch the effect.
struct TFormControlsHost {
  TForm Form{nullptr};
  TFormControlsHost() {
    Application->Initialize();
    Form.SetBorderStyle(bsNone);
    Form.SetBounds(0, 0, 400, 300);
  }
};
}  // namespace

TEST(WindowsFormControls, PageControlHidesTabsKeepsTheActivePageAndHotTracks) {
  TFormControlsHost h;
  auto* pc = new TPageControl(&h.Form);
  pc->SetParent(&h.Form);
  pc->SetBounds(10, 10, 300, 200);
  TTabSheet* s[3];
  const char* names[3] = {"One", "Two", "Three"};
  for (int i = 0; i < 3; ++i) {
    s[i] = new TTabSheet(&h.Form);
    s[i]->SetCaption(names[i]);
    s[i]->SetPageControl(pc);
  }
  EXPECT_EQ(pc->PageCount(), 3);
  EXPECT_EQ(pc->ActivePage(), s[0]);  // the first page to arrive
  EXPECT_TRUE(s[0]->Visible());
  EXPECT_FALSE(s[1]->Visible());
  EXPECT_EQ(s[0]->BoundsRect(), pc->ClientRect());

  int changes = 0;
  bool allow = true;
  pc->OnChange = [&](TObject*) { ++changes; };
  pc->OnChanging = [&](TObject*, bool& a) { a = allow; };
  h.Form.Show();
  TRect t2 = pc->TabRect(s[2]);
  ASSERT_GT(t2.Width(), 0);
  InjectMouse(pc, WM_LBUTTONDOWN, ssLeft, t2.Left + 3, t2.Top + 3);
  InjectMouse(pc, WM_LBUTTONUP, {}, t2.Left + 3, t2.Top + 3);
  EXPECT_EQ(pc->ActivePage(), s[2]);
  EXPECT_EQ(changes, 1);
  allow = false;
  // SelectPage asks OnChanging first: with allow false it returns false and Three stays active.
  EXPECT_FALSE(pc->SelectPage(s[1]));
  EXPECT_EQ(pc->ActivePage(), s[2]);
  allow = true;

  // A hidden tab has no rectangle, is skipped by the tab order and cannot become active; hiding
  // the active one leaves no page active.
  s[1]->SetTabVisible(false);
  EXPECT_EQ(pc->TabRect(s[1]).Width(), 0);
  // TabIndex counts visible tabs only: One is 0, Two is hidden, so Three is 1.
  EXPECT_EQ(s[2]->TabIndex(), 1);
  EXPECT_EQ(pc->FindNextPage(s[0], true), s[2]);
  // Assigning a hidden page is not ignored: the active page, Three until now, becomes null.
  pc->SetActivePage(s[1]);
  EXPECT_EQ(pc->ActivePage(), nullptr);
  // ActivePageIndex counts hidden pages as well, so Three is 2 here while its TabIndex is 1.
  pc->SetActivePageIndex(2);
  EXPECT_EQ(pc->ActivePageIndex(), 2);
  EXPECT_EQ(changes, 1);  // code fires no OnChange
  s[2]->SetTabVisible(false);
  EXPECT_EQ(pc->ActivePage(), nullptr);
  EXPECT_FALSE(s[2]->Visible());

  pc->SetHotTrack(true);
  TRect t0 = pc->TabRect(s[0]);
  InjectMouse(pc, WM_MOUSEMOVE, {}, t0.Left + 2, t0.Top + 2);
  EXPECT_EQ(pc->HotTab(), 0);
  InjectMouse(pc, WM_MOUSEMOVE, {}, 100, 150);
  EXPECT_EQ(pc->HotTab(), -1);
  delete s[0];
  EXPECT_EQ(pc->PageCount(), 2);
}

TEST(WindowsFormControls, TrackBarKeepsItsRangeAndReportsEveryMove) {
  TFormControlsHost h;
  auto* tb = new TTrackBar(&h.Form);
  tb->SetParent(&h.Form);
  tb->SetBounds(0, 0, 226, 45);
  tb->SetRange(0, 100);
  tb->SetFrequency(5);
  tb->SetThumbLength(20);
  int changes = 0;
  tb->OnChange = [&](TObject*) { ++changes; };
  tb->SetPosition(150);
  EXPECT_EQ(tb->Position(), 100);
  EXPECT_EQ(changes, 1);
  tb->SetPosition(100);
  EXPECT_EQ(changes, 1);  // no change, no event
  EXPECT_EQ(tb->ThumbLength(), 20);
  EXPECT_EQ(tb->TickValues().size(), 21u);  // 0, 5, .., 100
  EXPECT_EQ(tb->TickValues()[1], 5);
  // Shrinking the range drags the position along, from 100 down to 40. The maximum then goes back
  // to 100 so that the click at 50 below is within range.
  tb->SetMax(40);
  EXPECT_EQ(tb->Position(), 40);
  tb->SetMax(100);
  h.Form.Show();
  // A click on the channel's middle moves the thumb there.
  InjectMouse(tb, WM_LBUTTONDOWN, ssLeft, tb->ValueToPixel(50), 10);
  InjectMouse(tb, WM_LBUTTONUP, {}, tb->ValueToPixel(50), 10);
  EXPECT_EQ(tb->Position(), 50);
  InjectKey(tb, VK_RIGHT, {}, true);
  EXPECT_EQ(tb->Position(), 51);
  InjectKey(tb, VK_HOME, {}, true);
  EXPECT_EQ(tb->Position(), 0);
}

TEST(WindowsFormControls, UpDownWritesAndReadsItsEditWithinTheRange) {
  TFormControlsHost h;
  auto* e = new TEdit(&h.Form);
  e->SetParent(&h.Form);
  e->SetBounds(10, 10, 60, 21);
  auto* ud = new TUpDown(&h.Form);
  ud->SetMin(0);
  ud->SetMax(1000);
  // Nothing here gives the up-down a parent or bounds. Associating it does the placing: left is 10
  // + 60 = 70 and the height is the edit's 21.
  ud->SetAssociate(e);
  EXPECT_EQ(ud->Left(), 70);  // at the edit's right
  EXPECT_EQ(ud->Height(), 21);
  ud->SetPosition(999);
  EXPECT_EQ(e->Text(), "999");
  ud->Step(btNext);
  EXPECT_EQ(e->Text(), "1,000");
  ud->Step(btNext);
  EXPECT_EQ(ud->Position(), 1000);
  e->SetText("5000");
  EXPECT_EQ(ud->Position(), 1000);  // held to the range
  // Text that is no number leaves the last valid position standing, whereas the 12 set next is
  // taken over, as the click down to 11 shows.
  e->SetText("abc");
  EXPECT_EQ(ud->Position(), 1000);
  e->SetText("12");
  h.Form.Show();
  InjectMouse(ud, WM_LBUTTONDOWN, ssLeft, 5, ud->Height() - 3);
  InjectMouse(ud, WM_LBUTTONUP, {}, 5, ud->Height() - 3);
  EXPECT_EQ(e->Text(), "11");
  e->SetFocus();
  // The arrow key goes to the edit, not to the up-down, yet steps the position from 11 to 12.
  InjectKey(e, VK_UP, {}, true);
  EXPECT_EQ(e->Text(), "12");
  delete e;  // the up-down forgets it
  EXPECT_EQ(ud->Associate(), nullptr);
  ud->Step(btNext);
  EXPECT_EQ(ud->Position(), 13);
}

TEST(WindowsFormControls, MemoLinesFollowTypingAndText) {
  TFormControlsHost h;
  auto* m = new TMemo(&h.Form);
  m->SetParent(&h.Form);
  int changes = 0;
  m->OnChange = [&](TObject*) { ++changes; };
  m->SetText("one\r\ntwo");
  EXPECT_EQ(m->Lines()->Count(), 2);
  EXPECT_EQ(m->Lines()->Strings(1), "two");
  EXPECT_GE(changes, 1);
  h.Form.Show();
  m->SetFocus();
  // X is the column and Y the line, so the caret stands after "one". Typing ! gives "one!", the
  // return opens an empty line before "two", and + lands on it.
  m->SetCaretPos(TPoint{3, 0});
  for (char16_t ch : std::u16string(u"!\r+")) InjectKey(m, 0, {}, true, ch);
  EXPECT_EQ(m->GetText(), "one!\r\n+\r\ntwo");
  EXPECT_EQ(m->Text(), m->GetText());
  // The first backspace removes the +, the second removes the whole line break, CR and LF
  // together, and so joins the empty line to "one!".
  InjectKey(m, 0, {}, true, u'\b');
  InjectKey(m, 0, {}, true, u'\b');
  EXPECT_EQ(m->GetText(), "one!\r\ntwo");
  m->Lines()->Add("three");
  EXPECT_EQ(m->Text(), "one!\r\ntwo\r\nthree");
  m->SetReadOnly(true);
  InjectKey(m, 0, {}, true, u'x');
  EXPECT_EQ(m->Lines()->Count(), 3);
}

TEST(WindowsFormControls, GroupBoxFramesItsChildrenBelowTheCaption) {
  TFormControlsHost h;
  auto* g = new TGroupBox(&h.Form);
  g->SetParent(&h.Form);
  g->SetBounds(0, 0, 100, 80);
  g->SetCaption(" Advanced ");
  auto* c = new TEdit(&h.Form);
  c->SetParent(g);
  c->SetAlign(alClient);
  EXPECT_GT(c->Top(), 8);
  EXPECT_EQ(c->Left(), 2);
  EXPECT_EQ(c->Left() + c->Width(), 98);
  // The edit covers the inside of the frame, so it is hidden for the face colour to show at 50,40.
  c->SetVisible(false);
  g->HandleNeeded();
  g->Repaint();
  TBitmap b(100, 80, pf24bit);
  g->PaintTo(b.Canvas(), 0, 0);
  EXPECT_EQ(b.GetPixelColor(0, 79 - 1), ColorToRGB(clBtnShadow));  // the etched frame
  EXPECT_EQ(b.GetPixelColor(50, 40), ColorToRGB(clBtnFace));
}

TEST(WindowsFormControls, BitBtnKindsSetResultDefaultCancelAndAGlyph) {
  TFormControlsHost h;
  auto* ok = new TBitBtn(&h.Form);
  ok->SetParent(&h.Form);
  ok->SetBounds(10, 10, 87, 25);
  ok->SetKind(bkOK);
  auto* cancel = new TBitBtn(&h.Form);
  cancel->SetParent(&h.Form);
  cancel->SetBounds(10, 40, 87, 25);
  cancel->SetKind(bkCancel);
  EXPECT_EQ(ok->Caption(), "OK");
  EXPECT_EQ(ok->ModalResult(), mrOk);
  EXPECT_TRUE(ok->Default());
  EXPECT_FALSE(ok->Cancel());
  EXPECT_EQ(cancel->ModalResult(), mrCancel);
  EXPECT_TRUE(cancel->Cancel());
  EXPECT_FALSE(cancel->Default());
  ASSERT_FALSE(ok->Glyph()->Empty());
  // The glyph stands left of the caption and its green tick reaches the face.
  TRect g = ok->GlyphRect();
  EXPECT_LT(g.Left, 87 / 2);
  ok->HandleNeeded();
  ok->Repaint();
  TBitmap b(87, 25, pf24bit);
  ok->PaintTo(b.Canvas(), 0, 0);
  bool green = false, olive = false;
  for (Integer y = g.Top; y < g.Bottom; ++y)
    for (Integer x = g.Left; x < g.Right; ++x) {
      // TColor holds blue, green and red from the high byte down, so 0x008000 is green and
      // 0x008080 is green plus red, which is olive.
      green |= b.GetPixelColor(x, y) == TColor(0x008000);
      olive |= b.GetPixelColor(x, y) == TColor(0x008080);  // transparent colour never shows
    }
  EXPECT_TRUE(green);
  EXPECT_FALSE(olive);
  // Escape answers the cancel button, Enter the default one, in a modal loop.
  h.Form.SetBorderStyle(bsDialog);
  for (Word key : {VK_ESCAPE, VK_RETURN}) {
    // ShowModal does not return until the dialog closes, so the key cannot be sent after it. The
    // posted message waits in the queue, the modal loop delivers it, and the handler then injects
    // the key from inside the loop.
    PostMessage(h.Form.Handle(), WM_USER + 5, 0, 0);
    h.Form.WindowProc = [&](TMessage& m) {
      if (m.Msg == WM_USER + 5) InjectKey(&h.Form, key, {}, true, key == VK_ESCAPE ? u'\x1b' : u'\r');
      h.Form.WndProc(m);
    };
    EXPECT_EQ(h.Form.ShowModal(), key == VK_ESCAPE ? mrCancel : mrOk);
  }
  // The handler set in the loop holds key by reference, and key is gone once the loop ends. A
  // plain forwarder replaces it before more messages arrive.
  h.Form.WindowProc = [&](TMessage& m) { h.Form.WndProc(m); };
  ok->SetGlyph(nullptr);
  EXPECT_TRUE(ok->GlyphRect().Width() == 0);
}

TEST(WindowsFormControls, LinkLabelFindsItsLinkAndReportsTheClick) {
  TFormControlsHost h;
  auto* l = new TLinkLabel(&h.Form);
  l->SetParent(&h.Form);
  l->SetCaption("See <a href=\"page\">the text</a> now");
  EXPECT_EQ(l->DisplayText(), "See the text now");
  std::string link, clicked;
  int plain = 0;
  l->OnLinkClick = [&](TObject*, const std::string& s, TSysLinkType) { clicked = s; };
  l->OnClick = [&](TObject*) { ++plain; };
  EXPECT_EQ(l->LinkAt(1, 2), -1);
  // Walks right pixel by pixel along row 2 until LinkAt gives an index of 0 or more and fills
  // link. If there is no link, x stops at the width and the assertion below fails.
  Integer x = 0;
  while (x < l->Width() && l->LinkAt(x, 2, &link) < 0) ++x;
  ASSERT_LT(x, l->Width());
  EXPECT_EQ(link, "page");
  h.Form.Show();
  // A click on the link raises OnLinkClick with the href and not OnClick; the click on plain text
  // at x = 1 further down raises OnClick.
  InjectMouse(l, WM_LBUTTONDOWN, ssLeft, x + 2, 2);
  InjectMouse(l, WM_LBUTTONUP, {}, x + 2, 2);
  EXPECT_EQ(clicked, "page");
  EXPECT_EQ(plain, 0);
  InjectMouse(l, WM_LBUTTONDOWN, ssLeft, 1, 2);
  InjectMouse(l, WM_LBUTTONUP, {}, 1, 2);
  EXPECT_EQ(plain, 1);
}
