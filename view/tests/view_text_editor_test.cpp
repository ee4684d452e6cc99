// The in-place text editor on a real view: placement over text layers and line labels at
// several zooms, following the scroll, typing with AutoSize, Enter and Escape, the undo step
// and the events, and closing when its layer goes.
#include <gtest/gtest.h>
#include <tuple>
#include "radudizproc.h"
#include "view_tool_support.h"
#include "zvedit.h"
#include "zvrichedit.h"

namespace zvt_view_text_editor_test {

using namespace viewtest;

namespace {

// A view on a 400 x 300 picture in a 300 x 240 window that records layer events and the opening
// and closing of the text editor. The picture is layer 0, so the first layer a test adds has index
// 1. The handlers capture this, so an object must stay where it was built.
struct TEditorView : TToolView {
  std::vector<std::pair<Integer, TZVLayerEvent>> LayerEvents;
  std::vector<std::string> Log;
  explicit TEditorView(double Zoom = 100) : TToolView(400, 300, Zoom, miSelect, 300, 240) {
    V->SetMouseInteractGeneral(TZVMouseInteract{});
    V->OnLayerNotify = [this](TObject*, Integer I, TZVLayerEvent E) { LayerEvents.push_back({I, E}); };
    V->OnActivateTextEditor = [this](TObject*, Integer I, TObject*) { Log.push_back("on " + std::to_string(I)); };
    V->OnDeactivateTextEditor = [this](TObject*, Integer I, TObject*) { Log.push_back("off " + std::to_string(I)); };
  }
  TZVTextLayer* AddText(const std::string& Text, Integer X = 20, Integer Y = 30, Integer W = 120, Integer H = 40) {
    const Integer i = V->AppendLayer(zvlkText, X, Y, W, H, nullptr, false, false, true, true);
    auto* t = dynamic_cast<TZVTextLayer*>(V->GetLayer(i));
    t->SetText(Text);
    V->Update();
    return t;
  }
  TRect EditorRect() {
    TWinControl* e = V->TextEditorControl();
    return e ? TRect{e->Left(), e->Top(), e->Left() + e->Width(), e->Top() + e->Height()} : TRect{};
  }
  // Needs an open editor, as the control is not checked for null. The key code is the upper-case
  // letter and the character goes along unchanged: 'c' is sent as key 'C' with character 'c'. The
  // cast keeps toupper defined for bytes above 127.
  void Type(const std::string& S) {
    TWinControl* e = V->TextEditorControl();
    for (char c : S) InjectKey(e, Word(std::toupper(static_cast<unsigned char>(c))), TShiftState(), true, char16_t(c));
  }
  // The control is fetched once, before the press: Enter or Escape may close the edit, and the
  // release must still reach the same control.
  void EditorKey(Word K, TShiftState S = TShiftState()) {
    TWinControl* e = V->TextEditorControl();
    InjectKey(e, K, S, true);
    InjectKey(e, K, S, false);
  }
  // Looks through the events recorded since the last clear, whichever layer they came from. A test
  // that cares about one stretch has to clear LayerEvents before it.
  bool Notified(TZVLayerEvent E) const {
    for (auto& p : LayerEvents)
      if (p.second == E) return true;
    return false;
  }
};

Integer TextEditorRoundForTest(double V) { return Integer(Round(V)); }

}  // namespace

TEST(ViewTextEditor, SitsOverTheTextLayerAtEveryZoomAndFollowsTheScroll) {
  for (double zoom : {50.0, 100.0, 200.0}) {
    SCOPED_TRACE(zoom);
    TEditorView t(zoom);
    TZVTextLayer* l = t.AddText("hello");
    t.V->StartTextLayerEditing(1);
    ASSERT_EQ(t.V->EditingLayer, 1);
    ASSERT_NE(t.V->LineTextEditor(), nullptr);
    EXPECT_TRUE(t.V->LineTextEditor()->Visible());
    EXPECT_EQ(t.V->LineTextEditor()->Text(), "hello");
    EXPECT_EQ(t.EditorRect(), l->ClientRect());
    EXPECT_EQ(t.Log, std::vector<std::string>{"on 1"});
    // At 200 the picture measures 800 x 600 in a window of 300 x 240, so there is room to scroll
    // by 30 and 20.
    if (zoom == 200.0) {
      const TRect before = t.EditorRect();
      t.V->SetViewX(t.V->ViewX() + 30);
      t.V->SetViewY(t.V->ViewY() + 20);
      EXPECT_EQ(t.EditorRect(), l->ClientRect());
      // Shows that the scroll did move the box; without it the comparison above would also hold
      // for an editor and a layer that both stayed put.
      EXPECT_NE(t.EditorRect(), before);
    }
  }
}

// The rich editor's text starts at the layer's edge, as the layer draws it: no selection bar
// pushes it aside.
TEST(ViewTextEditor, TheRichEditorsTextStartsWhereTheLayerDrawsIt) {
  TEditorView t;
  TZVTextLayer* l = t.AddText("hello");
  l->SetEnableFormatting(true);
  t.V->StartTextLayerEditing(1);
  TZVRichEdit* r = t.V->RichTextEditor();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(t.EditorRect(), l->ClientRect());
  EXPECT_EQ(r->GutterWidth(), 0);
  EXPECT_EQ(r->PositionAt(1, r->DefaultTextHeight() / 2), 0);
}

TEST(ViewTextEditor, LineLabelBoxPlacement) {
  for (double zoom : {50.0, 100.0, 200.0}) {
    SCOPED_TRACE(zoom);
    TEditorView t(zoom);
    const Integer i = t.V->AppendLayer(zvlkLine, 0, 0, 10, 10, nullptr, false, false, true, true);
    auto* line = dynamic_cast<TZVLineLayer*>(t.V->GetLayer(i));
    line->SetLabelText("label");
    line->SetLinePoints(false, true, 20, 60, 200, 60);
    t.V->Update();
    t.Paint();
    t.V->StartTextLayerEditing(i);
    ASSERT_NE(t.V->LineTextEditor(), nullptr);
    const TRect& r = line->ClientRect();
    const TRect& lb = line->LabelRect();
    const TRect e = t.EditorRect();
    // LabelRect() is in layer pixels relative to the line's box, while the editor is in client
    // pixels, so the offset is scaled before it is added: a label 80 from the left of the box lies
    // 160 from it at zoom 200 and 40 at zoom 50.
    EXPECT_EQ(e.Left, r.Left + Integer(Round(lb.Left * zoom / 100)));
    EXPECT_EQ(e.Top, r.Top + Integer(Round(lb.Top * zoom / 100)));
    EXPECT_EQ(t.V->LineTextEditor()->Text(), "label");
  }
}

TEST(ViewTextEditor, EnterCommitsWithTheUndoStepAndEvents) {
  TEditorView t;
  TZVTextLayer* l = t.AddText("ab");
  const Integer undo = t.V->ProcComponent()->GetUndoCount();
  t.V->StartTextLayerEditing(1);
  // Puts the caret behind "ab", so the typed letters are appended wherever the caret stands when
  // the editor opens.
  t.V->LineTextEditor()->SetSelStart(2);
  t.Type("cd");
  EXPECT_TRUE(t.Notified(zvlTextEditorChange));
  t.EditorKey(VK_RETURN);
  EXPECT_EQ(t.V->EditingLayer, -1);
  EXPECT_EQ(l->Text(), "abcd");
  EXPECT_EQ(t.V->ProcComponent()->GetUndoCount(), undo + 1);
  std::string caption;
  t.V->ProcComponent()->GetUndoCaption(t.V->ProcComponent()->GetUndoCount() - 1, caption);
  EXPECT_NE(caption.find("Edit Layer Text"), std::string::npos);
  EXPECT_TRUE(t.Notified(zvlEdited));
  EXPECT_EQ(t.Log, (std::vector<std::string>{"on 1", "off 1"}));
  // The control outlives the edit and is only hidden, which is why it can still be asked here.
  EXPECT_FALSE(t.V->LineTextEditor()->Visible());
}

TEST(ViewTextEditor, EscapeRestoresTheTextOfTheStartInBothEditors) {
  for (bool rich : {false, true}) {
    SCOPED_TRACE(rich ? "rich" : "single line");
    TEditorView t;
    TZVTextLayer* l = t.AddText("start");
    std::string rtf;
    if (rich) {
      l->SetEnableFormatting(true);
      // A separate rich editor makes the RTF of "start" in bold. Comparing the layer's RTF with it
      // after Escape shows that the formatting comes back too, which the plain text alone would
      // not tell.
      TZVRichEdit r;
      r.SetText("start");
      r.SetSelStart(0);
      r.SetSelLength(5);
      r.SetSelStyle(fsBold, true);
      rtf = r.RTFText();
      l->SetRichText(rtf);
    }
    t.V->StartTextLayerEditing(1);
    ASSERT_NE(t.V->TextEditorControl(), nullptr);
    EXPECT_EQ(t.V->RichTextEditor() != nullptr, rich);
    if (rich) t.V->RichTextEditor()->SetSelStart(5);
    else t.V->LineTextEditor()->SetSelStart(5);
    t.Type("xyz");
    t.EditorKey(VK_ESCAPE);
    EXPECT_EQ(t.V->EditingLayer, -1);
    EXPECT_EQ(l->Text(), "start");
    if (rich) { EXPECT_EQ(l->RichText(), rtf); }
    // A cancelled edit raises zvlEdited as well, so that event alone does not mean the text has
    // changed.
    EXPECT_TRUE(t.Notified(zvlEdited));
  }
}

TEST(ViewTextEditor, ShiftEnterPassesOnlyWithTheToolbarOption) {
  for (bool toolbar : {false, true}) {
    SCOPED_TRACE(toolbar);
    TEditorView t;
    t.AddText("x");
    TZVLayerOptions o = t.V->LayerOptions();
    if (toolbar) o.Include(loShowRichTextToolbar);
    else o.Exclude(loShowRichTextToolbar);
    t.V->SetLayerOptions(o);
    t.V->StartTextLayerEditing(1);
    t.EditorKey(VK_RETURN, TShiftState{ssShift});
    EXPECT_EQ(t.V->EditingLayer, toolbar ? 1 : -1);
  }
}

TEST(ViewTextEditor, AutoSizeGrowsByTheWidthOfM) {
  TEditorView t;
  TZVTextLayer* l = t.AddText("");
  l->SetAutoSize(true);
  t.V->StartTextLayerEditing(1);
  t.Type("WWW");
  TBitmap scratch(1, 1, pf24bit);
  scratch.Canvas()->Font()->Assign(*t.V->LineTextEditor()->Font());
  const Integer w = scratch.Canvas()->TextWidth(std::string("WWW")), m = scratch.Canvas()->TextWidth(std::string("M"));
  // The layer keeps one M of spare room beyond the text and the editor does not: if WWW measures
  // 45 and M 13, the layer is 58 wide and the editor 45.
  EXPECT_EQ(l->Width(), w + m);
  EXPECT_EQ(t.V->LineTextEditor()->Width(), w);
}

TEST(ViewTextEditor, RemovingTheLayerCommitsAndALowerRemovalHidesSilently) {
  TEditorView t;
  TZVTextLayer* first = t.AddText("one");
  t.AddText("two", 20, 100);
  // Removing the edited layer closes the editor with its text.
  t.V->StartTextLayerEditing(1);
  t.V->LineTextEditor()->SetSelStart(3);
  t.Type("x");
  t.V->RemoveLayerWithOptions(1, {.Notify = true});
  EXPECT_EQ(t.V->EditingLayer, -1);
  EXPECT_TRUE(t.Notified(zvlEdited));
  ASSERT_EQ(t.V->GetLayerCount(), 2);
  // Editing the top layer, a removal below it leaves the index past the end: the next
  // placement hides the editor without writing.
  t.AddText("three", 20, 150);
  first = dynamic_cast<TZVTextLayer*>(t.V->GetLayer(1));
  t.V->StartTextLayerEditing(2);
  t.Type("zz");
  t.LayerEvents.clear();
  // "three" drops from index 2 to 1 and two layers remain, so the edited index 2 no longer exists.
  t.V->RemoveLayerWithOptions(1, {.Notify = true});
  t.V->PlaceTextEditor();
  EXPECT_EQ(t.V->EditingLayer, -1);
  EXPECT_FALSE(t.V->LineTextEditor()->Visible());
  EXPECT_FALSE(t.Notified(zvlEdited));
  EXPECT_EQ(dynamic_cast<TZVTextLayer*>(t.V->GetLayer(1))->Text(), "three");
  (void)first;
}

TEST(ViewTextEditor, DoubleClickF2AndTheCreateToolOpenIt) {
  TEditorView t;
  t.V->SetLayerOptions([&] {
    TZVLayerOptions o = t.V->LayerOptions();
    o.Include(loKeyboardShortcuts);
    o.Include(loAutoTextEditing);
    return o;
  }());
  t.AddText("dbl", 20, 30, 120, 40);
  // Hit the layer's box, not only its glyphs.
  TZVSelectionOptions so = t.V->SelectionOptions();
  so.Include(zvsoSelectTranspLayers);
  t.V->SetSelectionOptions(so);
  t.Paint();
  const Integer cx = t.CX(60), cy = t.CY(50);
  // A real double click arrives as press, release, double-click message and release, so the test
  // sends all four.
  t.Down(cx, cy);
  t.Up(cx, cy);
  InjectMouse(t.V, WM_LBUTTONDBLCLK, TShiftState(), cx, cy);
  t.Up(cx, cy);
  EXPECT_EQ(t.V->EditingLayer, 1) << testing::PrintToString(t.Log) << t.V->FindLayerAt(cx, cy, false);
  t.V->DeactivateTextEditor(true);
  // F2 names no layer; it works on the current one, still the layer that was double-clicked.
  t.Key(VK_F1 + 1);  // F2
  EXPECT_EQ(t.V->EditingLayer, 1);
  t.V->DeactivateTextEditor(true);
  t.V->SetMouseInteractLayers(TZVMouseInteractLayers{mlCreateTextLayers});
  t.Drag(t.CX(150), t.CY(150), t.CX(250), t.CY(200));
  EXPECT_EQ(t.V->GetLayerCount(), 3);
  EXPECT_EQ(t.V->EditingLayer, 2);
}

TEST(ViewTextEditor, TextThatShrinksToFitIsEditedAtItsDrawnHeight) {
  TEditorView t(200);
  TZVTextLayer* shrunk = t.AddText("a rather long line of text", 20, 30, 60, 20);
  shrunk->SetWordWrap(false);
  shrunk->SetTextOverflow(1);
  shrunk->Font()->SetHeight(-20);
  TZVTextLayer* plain = t.AddText("plain", 20, 80, 60, 20);
  plain->Font()->SetHeight(-20);
  t.Paint();
  const Integer drawn = shrunk->FontHeight();
  ASSERT_NE(drawn, 0);
  // Font heights are negative here, so a greater value is a smaller font: -8 is smaller type than
  // -20.
  EXPECT_GT(drawn, -20);  // in layer pixels, whatever the zoom of the drawing
  t.V->StartTextLayerEditing(1);
  // A drawn height of -8 becomes -16 at zoom 200.
  EXPECT_EQ(t.V->LineTextEditor()->Font()->Height(), drawn * 2);
  t.V->StartTextLayerEditing(2);
  EXPECT_EQ(t.V->LineTextEditor()->Font()->Height(), -40);
  // A line label that shrinks to fit takes the height its drawing measured at the zoom.
  const Integer i = t.V->AppendLayer(zvlkLine, 20, 120, 120, 10, nullptr, false, false, true, true);
  auto* line = dynamic_cast<TZVLineLayer*>(t.V->GetLayer(i));
  line->SetLabelText("label");
  line->Font()->SetHeight(-9);
  line->SetTextOverflow(1);
  t.V->Update();
  t.Paint();
  ASSERT_NE(line->LabelFontHeight(), 0);
  t.V->StartTextLayerEditing(i);
  // Taken as it is: this height is already in screen pixels, unlike FontHeight() of a text layer,
  // so doubling it would count the zoom twice.
  EXPECT_EQ(t.V->LineTextEditor()->Font()->Height(), line->LabelFontHeight());
  line->SetTextOverflow(0);
  t.V->StartTextLayerEditing(i);
  EXPECT_EQ(t.V->LineTextEditor()->Font()->Height(), TextEditorRoundForTest(t.V->Font()->Height() * 2.0));
}

TEST(ViewTextEditor, TheEditedLayerIsLeftOutOfTheComposition) {
  TEditorView t(100);
  // Empty text keeps glyphs away from the centre, where the test samples the fill colour.
  TZVTextLayer* l = t.AddText("", 40, 50, 100, 60);
  l->SetFillColor(clRed);
  t.V->Update();
  t.Paint();
  const TRect box = l->ClientRect();
  const Integer x = (box.Left + box.Right) / 2, y = (box.Top + box.Bottom) / 2;
  auto backPixel = [&] {
    // Reads the composed buffer, not the screen, so the editor control on top cannot affect the
    // result.
    const TRGB p = t.V->BackBuffer()->GetPixelAsRGB(x, y);
    return std::make_tuple(p.r, p.g, p.b);
  };
  EXPECT_EQ(backPixel(), std::make_tuple(Byte(255), Byte(0), Byte(0)));
  t.V->StartTextLayerEditing(1);
  t.Paint();
  // The picture shows through where the layer was. The centre of the box is picture point 90, 80,
  // whose pattern colour is 198, 234, 30, far from the red fill.
  const TRGB under = PatternPixel(t.V->ClientToBitmapX(x), t.V->ClientToBitmapY(y));
  EXPECT_EQ(backPixel(), std::make_tuple(under.r, under.g, under.b));
  // Its grips sit on the editor's corners.
  const TRect grip = t.V->ComputeGripRects(1)[0];
  // The first grip is centred on the top left corner, so its midpoint is compared, not its edge.
  EXPECT_EQ((grip.Left + grip.Right) / 2, t.EditorRect().Left);
  EXPECT_EQ((grip.Top + grip.Bottom) / 2, t.EditorRect().Top);
  t.V->DeactivateTextEditor(true);
  t.Paint();
  EXPECT_EQ(backPixel(), std::make_tuple(Byte(255), Byte(0), Byte(0)));
}

}  // namespace zvt_view_text_editor_test
