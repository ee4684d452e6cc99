// The layer properties dialog, shown modally on a real view and driven as the user would.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "FormControls.h"
#include "ImageControl.h"
#include "Lists.h"
#include "Messages.h"
#include "StdCtrls.h"
#include "WinApi.h"
#include "hyzvdefs.h"
#include "view_test_support.h"
#include "zvcolorbutton.h"
#include "zvlayerprops.h"
#include "zvrichedit.h"
#include "zvsettings.h"
#include "zvwordtable.h"
#include "zvxLayers.h"

namespace zvt_layerprops_dialog_test {

using viewtest::THostedView;

namespace {
// Runs Action inside the dialog's modal loop, then ends it by a click on OK (or Cancel).
struct TLayerPropsRun {
  // Host has to stay declared above V: members are initialised in declaration order, and V is read
  // out of Host.
  THostedView Host{300, 200};
  TRadudizView* V = Host.View;
  TLayerPropsRun() {
    V->ImageBitmap()->Assign(viewtest::MakePattern(200, 150).get());
    V->ShowLayerPropertiesForm = nullptr;
  }
  // Every test layer starts at (10, 12) with size 60 x 40; the load test expects "10" and "60" in
  // the edit fields because of this.
  Integer Add(TZVLayerKind Kind) { return V->AddNewLayer(Kind, 10, 12, 60, 40); }
  TZVLayer* L(Integer I) { return V->GetLayer(I); }

  // Shows the dialog on layer Index; Action sees the form; Finish clicks OK, Cancel or nothing
  // (then Action must end the loop). Returns the dialog's result.
  bool Show(Integer Index, const std::function<void(TZVLayerProperties&)>& Action, const char* Finish = "OK") {
    // Declared before the handler because the lambda captures w by reference and posts to it; the
    // handle is assigned once AllocateHWnd returns.
    HWND w = 0;
    w = AllocateHWnd([&](TMessage& m) {
      if (m.Msg != WM_USER) return;
      TZVLayerProperties* f = nullptr;
      // The search stops at the first match and leaves f null while no such form exists yet, which
      // the check below treats as "try again".
      for (Integer i = Screen->FormCount() - 1; i >= 0 && !f; --i)
        f = dynamic_cast<TZVLayerProperties*>(Screen->Forms(i));
      // The form's show handler lets pending messages run: wait until it has loaded the layer.
      if (!f || f->Snapshot()->Count() == 0) {
        // Reposting makes this a poll: each turn of the message loop looks again until the form is
        // there and its snapshot holds lines. After that nothing is reposted, so Action runs once
        // per Show.
        PostMessage(m.Msg == WM_USER ? w : 0, WM_USER, 0, 0);
        return;
      }
      Action(*f);
      // The comparison goes through std::string because == on two char pointers would compare
      // addresses. A text other than "OK" and "Cancel", such as "", gives a null button and so no
      // click.
      TBitBtn* b = std::string(Finish) == "OK" ? f->btnOK : std::string(Finish) == "Cancel" ? f->btnCancel : nullptr;
      if (b) {
        InjectMouse(b, WM_LBUTTONDOWN, ssLeft, 5, 5);
        InjectMouse(b, WM_LBUTTONUP, {}, 5, 5);
      }
    });
    // Posted, not sent, and before the dialog call: that call blocks until the dialog closes, so
    // the message must already be waiting in the queue for the modal loop to pick up.
    PostMessage(w, WM_USER, 0, 0);
    const bool r = V->ShowLayerPropertiesDialog(Index);
    // The handler refers to locals and parameters of Show, so its window must be gone before Show
    // returns.
    DeallocateHWnd(w);
    return r;
  }
};

// The layer's full property list as a vector, so that two states of a layer can be compared with
// one ==, as the Cancel test does.
std::vector<std::string> Lines(TZVLayer* L) {
  TStringList s;
  L->GetProperties(&s);
  std::vector<std::string> v;
  for (Integer i = 0; i < s.Count(); ++i) v.push_back(s.Strings(i));
  return v;
}

// The list holds name=value lines whose names start with ZVLP_, so Prop(l, "PosX") returns the
// value stored under ZVLP_PosX.
std::string Prop(TZVLayer* L, const std::string& Key) {
  TStringList s;
  L->GetProperties(&s);
  return s.Values("ZVLP_" + Key);
}

// A failed ASSERT leaves Click alone, not the calling test, which goes on without the click having
// happened.
void Click(TControl* C) {
  auto* w = dynamic_cast<TWinControl*>(C);
  ASSERT_NE(w, nullptr);
  InjectMouse(w, WM_LBUTTONDOWN, ssLeft, 3, 3);
  InjectMouse(w, WM_LBUTTONUP, {}, 3, 3);
}
}  // namespace

TEST(LayerPropertiesDialog, PagesFollowTheKindAndTheHeaderNamesTheLayer) {
  // The four flags are the kind-specific pages expected to be visible. A line expects two of them,
  // Line and Text, since its label is edited on the Text page; images and polylines expect none.
  struct Case {
    TZVLayerKind Kind;
    bool Shape, Line, Text, Angle;
  } cases[] = {
      {zvlkImage, false, false, false, false}, {zvlkShape, true, false, false, false},
      {zvlkLine, false, true, true, false},    {zvlkPolyline, false, false, false, false},
      {zvlkText, false, false, true, false},   {zvlkAngle, false, false, false, true},
  };
  for (const Case& c : cases) {
    TLayerPropsRun t;
    const Integer i = t.Add(c.Kind);
    std::string header, kind = t.L(i)->KindName();
    // Set by the action and checked after Show: if the action never ran, the expectations inside
    // it would be skipped without a failure.
    bool shown = false;
    EXPECT_TRUE(t.Show(i, [&](TZVLayerProperties& f) {
      shown = true;
      EXPECT_TRUE(f.tabGeneral->TabVisible());
      EXPECT_TRUE(f.tabStyle->TabVisible());
      EXPECT_EQ(f.tabShape->TabVisible(), c.Shape) << kind;
      EXPECT_EQ(f.tabLine->TabVisible(), c.Line) << kind;
      EXPECT_EQ(f.tabText->TabVisible(), c.Text) << kind;
      EXPECT_EQ(f.tabAngle->TabVisible(), c.Angle) << kind;
      EXPECT_FALSE(f.tabAdvanced->TabVisible());
      EXPECT_EQ(f.Caption(), "Layer Properties");
      // Copied out of the form because the comparison comes after Show has returned.
      header = f.lblSelectedLayer->Caption();
      EXPECT_TRUE(f.chkLayerCropped->Enabled());
      // Nothing has been edited yet, so the snapshot the dialog took must equal the layer's
      // present properties line for line.
      EXPECT_EQ(f.Snapshot()->Text(), [&] {
        TStringList s;
        t.L(i)->GetProperties(&s);
        return s.Text();
      }());
    }));
    EXPECT_TRUE(shown);
    EXPECT_EQ(header, "Layer " + std::to_string(i) + " (" + kind + ")");
  }
  // Layer 0: the background's header, no crop; Shift+release on the header shows every page.
  TLayerPropsRun t;
  t.Show(0, [&](TZVLayerProperties& f) {
    EXPECT_EQ(f.lblSelectedLayer->Caption(), "Background Layer (" + t.L(0)->KindName() + ")");
    EXPECT_FALSE(f.chkLayerCropped->Enabled());
    EXPECT_FALSE(f.tabAngle->TabVisible());
    // The mouse input goes to the form, at a point 2 pixels inside the label's corner. The press
    // carries no Shift; the release does, and that is the state under test.
    InjectMouse(&f, WM_LBUTTONDOWN, ssLeft, f.lblSelectedLayer->Left() + 2, f.lblSelectedLayer->Top() + 2);
    InjectMouse(&f, WM_LBUTTONUP, ssShift, f.lblSelectedLayer->Left() + 2, f.lblSelectedLayer->Top() + 2);
    for (Integer p = 0; p < f.PageControl1->PageCount(); ++p) EXPECT_TRUE(f.PageControl1->Pages(p)->TabVisible());
  });
}

// Runs in three parts inside one dialog: what the controls show after loading, direct edits of
// geometry and name, then a table of steps. Each edit is checked on the layer while the dialog is
// still open, so OK is not what applies it.
TEST(LayerPropertiesDialog, LoadsTheLayerAndAppliesEachControlLive) {
  TLayerPropsRun t;
  const Integer i = t.Add(zvlkShape);
  TZVLayer* l = t.L(i);
  // 0.555 and 0.999 tell truncation from rounding: as percentages they are 55.5 and 99.9, so the
  // sliders must show 55 and 99, where rounding would give 56 and 100.
  l->SetOpacity(0.555);
  l->SetFillOpacity(0.999);
  l->SetBorderColor(0x123456);
  l->SetBorderWidth(3);
  l->SetFillColor(0x00FF00);
  l->SetName("Star");
  l->SetRotate(12.5);
  t.Show(i, [&](TZVLayerProperties& f) {
    EXPECT_EQ(f.edtName->Text(), "Star");
    EXPECT_EQ(f.trkOpacity->Position(), 55);  // truncated
    EXPECT_EQ(f.trkFillOpacity->Position(), 99);
    EXPECT_TRUE(f.chkBorder->Checked());
    EXPECT_EQ(f.btnBorderColor->SelectedColor(), TColor(0x123456));
    EXPECT_EQ(f.edtBorderWidth->Text(), "3");
    EXPECT_EQ(f.edtPosX->Text(), "10");
    EXPECT_EQ(f.edtWidth->Text(), "60");
    EXPECT_EQ(f.cmbGradient->ItemIndex(), 0);
    // The button holds this colour although gradient item 0, none, is selected. The "gradient item
    // 4" step below relies on it: choosing a gradient writes this colour to the layer as
    // FillColor2.
    EXPECT_EQ(f.btnFillColor2->SelectedColor(), TColor(0xFF0000));

    // Only the edited geometry field is written.
    const std::string x = Prop(l, "PosX"), y = Prop(l, "PosY"), h = Prop(l, "Height");
    // Setting the text of an edit field is enough to apply it. The list boxes below differ: after
    // SetItemIndex the tests call the change handler themselves.
    f.edtWidth->SetText("77");
    EXPECT_EQ(l->Width(), 77);
    EXPECT_EQ(Prop(l, "PosX"), x);
    EXPECT_EQ(Prop(l, "PosY"), y);
    EXPECT_EQ(Prop(l, "Height"), h);
    // An edit elsewhere keeps the fractional rotation and opacities the controls show rounded.
    f.edtName->SetText("Renamed");
    EXPECT_EQ(l->Name(), "Renamed");
    EXPECT_DOUBLE_EQ(l->Rotate(), 12.5);
    EXPECT_DOUBLE_EQ(l->Opacity(), 0.555);
    // Editing the rotation field itself does replace the fractional 12.5, here with the whole
    // number typed.
    f.edtRotate->SetText("30");
    EXPECT_DOUBLE_EQ(l->Rotate(), 30);

    // Act works one control and Check looks at the layer and at which controls are enabled. The
    // order matters, since steps build on earlier ones: "border on" expects the colour that was
    // there before "border off". Gradient item 0 means none, so item 4 is stored as FillGradient
    // 3.
    struct Step {
      const char* Name;
      std::function<void()> Act;
      std::function<bool()> Check;
    } steps[] = {
        {"visible", [&] { Click(f.chkLayerVisible); }, [&] { return !l->Visible(); }},
        {"locked", [&] { Click(f.chkLayerLocked); }, [&] { return l->Locked(); }},
        {"mask", [&] { Click(f.chkIsMask); }, [&] { return l->IsMask() && f.chkMaskInverted->Visible(); }},
        {"border off keeps width", [&] { Click(f.chkBorder); },
         [&] { return l->BorderColor() == clZVNone && l->BorderWidth() == 3 && !f.btnBorderColor->Enabled(); }},
        {"border on", [&] { Click(f.chkBorder); }, [&] { return l->BorderColor() == TColor(0x123456); }},
        {"border width", [&] { f.edtBorderWidth->SetText("7"); }, [&] { return l->BorderWidth() == 7; }},
        {"gradient item 4", [&] { f.cmbGradient->SetItemIndex(4); f.StyleControlChange(f.cmbGradient); },
         [&] { return l->FillGradient() == 3 && l->FillColor2() == TColor(0xFF0000) && f.btnFillColor2->Enabled(); }},
        {"gradient none", [&] { f.cmbGradient->SetItemIndex(0); f.StyleControlChange(f.cmbGradient); },
         [&] { return l->FillColor2() == clZVNone && !f.btnFillColor2->Enabled(); }},
        {"fill off", [&] { Click(f.chkFill); }, [&] { return l->FillColor() == clZVNone && !f.cmbGradient->Enabled(); }},
        {"fill on", [&] { Click(f.chkFill); }, [&] { return l->FillColor() == TColor(0x00FF00); }},
        {"opacity", [&] { f.trkOpacity->SetPosition(40); }, [&] { return l->Opacity() == 0.4; }},
        {"fill opacity", [&] { f.trkFillOpacity->SetPosition(25); }, [&] { return l->FillOpacity() == 0.25; }},
        {"operation", [&] { f.cmbOperation->SetItemIndex(11); f.LayerControlChange(f.cmbOperation); },
         [&] { return l->Operation() == zvboScreen; }},
        {"feather", [&] { f.edtEdgeFeather->SetText("4"); }, [&] { return l->AlphaEdgeFeathering() == 4; }},
        {"soft shadow", [&] { f.edtSoftShadow->SetText("6"); },
         [&] {
           // One field drives both offsets: 6 gives OffsetX 6 and OffsetY 6 and enables the
           // intensity field. The later steps separate two ways of switching off: -2 disables the
           // shadow but keeps OffsetX at 6 and the intensity field enabled, while 0 disables that
           // field as well.
           auto* s = l->SoftShadow();
           return s->Enabled && s->OffsetX == 6 && s->OffsetY == 6 && f.edtSSIntensity->Enabled();
         }},
        {"intensity", [&] { f.edtSSIntensity->SetText("40"); }, [&] { return l->SoftShadow()->Intensity == 40; }},
        {"soft shadow below 0 is off", [&] { f.edtSoftShadow->SetText("-2"); },
         [&] { return !l->SoftShadow()->Enabled && l->SoftShadow()->OffsetX == 6 && f.edtSSIntensity->Enabled(); }},
        {"soft shadow 0", [&] { f.edtSoftShadow->SetText("0"); },
         [&] { return !l->SoftShadow()->Enabled && !f.edtSSIntensity->Enabled(); }},
        {"shape", [&] { f.cmbShape->SetItemIndex(16); f.cmbShapeChange(f.cmbShape); },
         [&] { return static_cast<TZVShapeLayer*>(l)->Shape() == 16 && f.edtModifier->Enabled(); }},
        {"modifier", [&] { f.edtModifier->SetText("9"); },
         [&] { return static_cast<TZVShapeLayer*>(l)->ShapeModifier() == 9; }},
    };
    // Act and Check run back to back, so each Check sees the state right after its own step; the
    // name in the message tells which one failed.
    for (auto& s : steps) {
      s.Act();
      EXPECT_TRUE(s.Check()) << s.Name;
    }
  });
  EXPECT_EQ(l->Name(), "Renamed");  // OK keeps the edits
  EXPECT_EQ(static_cast<TZVShapeLayer*>(l)->Shape(), 16);
}

TEST(LayerPropertiesDialog, ModifierOnlyForTheShapesThatTakeOne) {
  TLayerPropsRun t;
  const Integer i = t.Add(zvlkShape);
  auto* s = static_cast<TZVShapeLayer*>(t.L(i));
  // The shape numbers for which the modifier field is expected to be enabled. A shape that gains
  // or loses a modifier has to be changed here too, because the loop checks all numbers from 0 to
  // 99 against this list.
  const std::vector<Integer> with = {3, 13, 16, 38, 77, 79, 83, 85, 86};
  t.Show(i, [&](TZVLayerProperties& f) {
    for (Integer shape = 0; shape < 100; ++shape) {
      f.cmbShape->SetItemIndex(shape);
      f.cmbShapeChange(f.cmbShape);
      // The list index doubles as the shape number. A failed ASSERT leaves just the action; Show
      // then still clicks OK, so the modal loop ends.
      ASSERT_EQ(s->Shape(), shape);
      const bool want = std::find(with.begin(), with.end(), shape) != with.end();
      EXPECT_EQ(f.edtModifier->Enabled(), want) << shape;
      EXPECT_EQ(f.lblModifier->Enabled(), want) << shape;
    }
  });
}

TEST(LayerPropertiesDialog, EnablingFollowsTheKindAndTheControls) {
  // r: text layer or line with a shown label; t: that and not a ruler.
  struct Case {
    const char* Name;
    TZVLayerKind Kind;
    std::function<void(TZVLayer*)> Prepare;
    // Each flag is the expected enabled state of a group of controls. LineControls, for example,
    // covers the label position, the start shape and the shape size, and Font covers the font size
    // and auto size. RestoreSize is combined below with the layer not being at its original size.
    bool Polyline, RestoreSize, ShapeList, LineControls, Ruler, EditLink, MemText, Font, TextLayout;
  } cases[] = {
      {"image natural", zvlkImage, [](TZVLayer*) {}, false, true, false, false, false, false, false, false, false},
      {"shape", zvlkShape, [](TZVLayer*) {}, false, false, true, false, false, false, false, false, false},
      {"polyline", zvlkPolyline, [](TZVLayer*) {}, true, false, false, false, false, false, false, false, false},
      {"line without label", zvlkLine, [](TZVLayer* l) { static_cast<TZVLineLayer*>(l)->SetLabelText(""); },
       false, false, false, true, false, false, false, false, false},
      {"line with label", zvlkLine,
       [](TZVLayer* l) {
         // With a text and a position set, the row expects the edit link, the memo and the font
         // controls to be enabled; the row above, with an empty text, expects all three disabled.
         static_cast<TZVLineLayer*>(l)->SetLabelText("abc");
         static_cast<TZVLineLayer*>(l)->SetLabelPosition(3);
       },
       false, false, false, true, true, true, true, true, false},
      {"ruler", zvlkLine,
       [](TZVLayer* l) {
         // A ruler keeps the font controls and the ruler box enabled, but its text cannot be
         // edited: link and memo are expected to be disabled.
         static_cast<TZVLineLayer*>(l)->SetIsRuler(true);
         static_cast<TZVLineLayer*>(l)->SetLabelPosition(2);
       },
       false, false, false, true, true, false, false, true, false},
      {"text", zvlkText, [](TZVLayer*) {}, false, false, false, false, false, false, true, true, true},
      {"angle", zvlkAngle, [](TZVLayer*) {}, false, false, false, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    TLayerPropsRun t;
    const Integer i = t.Add(c.Kind);
    // Has to run before Show, because the dialog loads the layer when it is shown.
    c.Prepare(t.L(i));
    t.Show(i, [&](TZVLayerProperties& f) {
      EXPECT_EQ(f.chkPolylineClosed->Enabled(), c.Polyline) << c.Name;
      EXPECT_EQ(f.btnRestoreSize->Enabled(), c.RestoreSize && !t.L(i)->IsOriginalSize()) << c.Name;
      // Aspect ratio, border and fill follow the layer's own feature answers (8, 0 and 1), so the
      // table has no columns for them.
      EXPECT_EQ(f.btnResetAR->Enabled(), t.L(i)->SupportsFeature(8)) << c.Name;
      EXPECT_EQ(f.chkBorder->Enabled(), t.L(i)->SupportsFeature(0)) << c.Name;
      EXPECT_EQ(f.chkFill->Enabled(), t.L(i)->SupportsFeature(1)) << c.Name;
      EXPECT_EQ(f.cmbShape->Enabled(), c.ShapeList) << c.Name;
      EXPECT_EQ(f.cmbLabelPosition->Enabled(), c.LineControls) << c.Name;
      EXPECT_EQ(f.cmbStartShape->Enabled(), c.LineControls) << c.Name;
      EXPECT_EQ(f.edtShapeSize->Enabled(), c.LineControls) << c.Name;
      EXPECT_EQ(f.chkRulerMode->Enabled(), c.Ruler) << c.Name;
      EXPECT_EQ(f.lnkEditText->Enabled(), c.EditLink) << c.Name;
      EXPECT_EQ(f.memText->Enabled(), c.MemText) << c.Name;
      EXPECT_EQ(f.edtFontSize->Enabled(), c.Font) << c.Name;
      EXPECT_EQ(f.chkAutoSize->Enabled(), c.Font) << c.Name;
      // Both conditions count: a line with a label has its font controls enabled, yet gets the
      // text shape list only if the layer supports feature 7.
      EXPECT_EQ(f.cmbTextShape->Enabled(), c.Font && t.L(i)->SupportsFeature(7)) << c.Name;
      EXPECT_EQ(f.cmbTextLayout->Enabled(), c.TextLayout) << c.Name;
      EXPECT_EQ(f.chkWordWrap->Enabled(), c.TextLayout) << c.Name;
    });
  }
}

TEST(LayerPropertiesDialog, KindPagesApplyToTheirLayers) {
  {
    TLayerPropsRun t;
    auto* line = static_cast<TZVLineLayer*>(t.L(t.Add(zvlkLine)));
    // Index 1 is the layer just added, as the background is layer 0. Each block builds its own
    // view so that this number holds.
    t.Show(1, [&](TZVLayerProperties& f) {
      f.cmbLabelPosition->SetItemIndex(4);
      f.LayerControlChange(f.cmbLabelPosition);
      f.cmbEndShape->SetItemIndex(2);
      f.LayerControlChange(f.cmbEndShape);
      f.edtShapeSize->SetText("33");
      f.memText->SetText("label");
      f.edtFontSize->SetText("21");
      // The steps above gave the label a position and a text; the link depends on a shown label,
      // so it can be clicked from here on.
      EXPECT_TRUE(f.lnkEditText->Enabled());
      const TPoint p{3, 3};
      InjectMouse(f.lnkEditText, WM_LBUTTONDOWN, ssLeft, p.X, p.Y);
      InjectMouse(f.lnkEditText, WM_LBUTTONUP, {}, p.X, p.Y);
      // The link does not open an editor of its own; it switches the dialog to the Text page.
      EXPECT_EQ(f.PageControl1->ActivePage(), f.tabText);
    });
    EXPECT_EQ(line->LabelPosition(), 4);
    EXPECT_EQ(line->LineEndShape(), 2);
    EXPECT_EQ(line->LineShapeSize(), 33);
    EXPECT_EQ(line->LabelText(), "label");
    EXPECT_EQ(line->Font()->Size(), 21);
  }
  {
    TLayerPropsRun t;
    auto* text = static_cast<TZVTextLayer*>(t.L(t.Add(zvlkText)));
    t.Show(1, [&](TZVLayerProperties& f) {
      EXPECT_EQ(f.memText->GetText(), text->Text());
      // The line break is CR LF, and the layer must hand back exactly these two characters after
      // OK.
      f.memText->SetText("two\r\nlines");
      f.cmbTextLayout->SetItemIndex(2);
      f.LayerControlChange(f.cmbTextLayout);
      f.cmbTextShape->SetItemIndex(5);
      f.LayerControlChange(f.cmbTextShape);
      Click(f.chkWordWrap);
    });
    EXPECT_EQ(text->Text(), "two\r\nlines");
    EXPECT_EQ(text->TextLayout(), 2);
    EXPECT_EQ(text->BorderShape(), 5);
  }
  {
    TLayerPropsRun t;
    auto* a = static_cast<TZVAngleLayer*>(t.L(t.Add(zvlkAngle)));
    // Rounded because the field shows whole degrees: an angle of 44.6 would be shown as "45".
    const long before = std::lround(a->GetAngle());
    t.Show(1, [&](TZVLayerProperties& f) {
      EXPECT_EQ(f.edtSweepAngle->Text(), std::to_string(before));
      f.edtSweepAngle->SetText("45");
      EXPECT_EQ(std::lround(a->GetAngle()), 45);
      Click(f.btnInvertAngle);
      // The expected text is taken from the layer after the click, so the check is that the field
      // follows the inverted angle, whatever its value.
      EXPECT_EQ(f.edtSweepAngle->Text(), std::to_string(std::lround(a->GetAngle())));
    });
  }
}

TEST(LayerPropertiesDialog, CancelRestoresTheSnapshotAndTheSizeAndPageAreKept) {
  TLayerPropsRun t;
  const Integer i = t.Add(zvlkShape);
  // Taken before the dialog opens; both Cancel and closing the window must bring the layer back to
  // exactly these lines.
  const std::vector<std::string> before = Lines(t.L(i));
  GetGlobalSettings()->LayerPropertiesWidth = 500;
  GetGlobalSettings()->LayerPropertiesHeight = 420;
  // LastPage is static and shared by all dialogs, so the starting page is fixed here and put back
  // at the end.
  TZVLayerProperties::LastPage = 0;
  Integer shownW = 0;
  EXPECT_FALSE(t.Show(i, [&](TZVLayerProperties& f) {
    // Read before SetClientSize below, otherwise it would give 520 and not the stored width the
    // dialog opened with.
    shownW = f.ClientWidth();
    f.edtName->SetText("changed");
    f.edtPosX->SetText("50");
    Click(f.chkBorder);
    f.trkOpacity->SetPosition(10);
    f.cmbShape->SetItemIndex(20);
    f.cmbShapeChange(f.cmbShape);
    f.PageControl1->SetActivePage(f.tabStyle);
    f.SetClientSize(520, 430);
    // Proves that the edits reached the layer; without it the comparison after Cancel would also
    // pass if nothing had ever changed.
    EXPECT_NE(Lines(t.L(i)), before);
  }, "Cancel"));
  EXPECT_EQ(Lines(t.L(i)), before);
  EXPECT_EQ(shownW, 500);
  // Cancel undoes the layer edits, not the dialog's own state: the new size 520 x 430 and the page
  // are stored all the same.
  EXPECT_EQ(GetGlobalSettings()->LayerPropertiesWidth, 520);
  EXPECT_EQ(GetGlobalSettings()->LayerPropertiesHeight, 430);
  EXPECT_EQ(TZVLayerProperties::LastPage, 1);
  // The next dialog opens on the remembered page; closing its window is a Cancel too.
  t.Show(i, [&](TZVLayerProperties& f) {
    EXPECT_EQ(f.PageControl1->ActivePage(), f.tabStyle);
    f.edtName->SetText("again");
    f.Close();
  }, "");
  EXPECT_EQ(Lines(t.L(i)), before);
  // The settings and LastPage outlive this test, so they are reset for the dialogs of later tests.
  GetGlobalSettings()->LayerPropertiesWidth = GetGlobalSettings()->LayerPropertiesHeight = 0;
  TZVLayerProperties::LastPage = 0;
}

TEST(LayerPropertiesDialog, CaptionsFollowTheWordTable) {
  TLayerPropsRun t;
  const Integer i = t.Add(zvlkShape);
  // The word table is shared as well: the two words are saved before SetWord replaces them and are
  // written back at the end.
  const std::string general = LookupWordUTF8(230), opacity = LookupWordUTF8(708);
  SetWord(230, "Allgemein");
  SetWord(708, "Deckkraft");
  const TZVLanguageId lang = GetGlobalSettings()->WordsLanguage;
  GetGlobalSettings()->DialogBackgroundStyle = 1;  // grey stripes behind the controls
  t.Show(i, [&](TZVLayerProperties& f) {
    EXPECT_TRUE(f.imgBackground->Visible());
    // The striped picture must match the client area exactly, so that it covers the whole dialog.
    EXPECT_EQ(f.imgBackground->Picture()->Bitmap()->Width(), f.ClientWidth());
    EXPECT_EQ(f.imgBackground->Picture()->Bitmap()->Height(), f.ClientHeight());
    EXPECT_EQ(f.tabGeneral->Caption(), "Allgemein");
    // The dialog adds the colon itself; the table holds the bare word.
    EXPECT_EQ(f.lblOpacity->Caption(), "Deckkraft:");
    EXPECT_EQ(f.btnOK->Caption(), LookupWordUTF8(3));
  });
  GetGlobalSettings()->DialogBackgroundStyle = 0;
  // A second dialog is needed to see the setting switched off, since the first one is closed by
  // now.
  t.Show(i, [&](TZVLayerProperties& f) { EXPECT_FALSE(f.imgBackground->Visible()); });
  SetWord(230, general);
  SetWord(708, opacity);
  GetGlobalSettings()->WordsLanguage = lang;
}

TEST(LayerPropertiesDialog, FormattedTextIsEditedInTheRichEditor) {
  TLayerPropsRun t;
  auto* text = static_cast<TZVTextLayer*>(t.L(t.Add(zvlkText)));
  text->SetEnableFormatting(true);
  // The backslashes are doubled for C++. The space after \ansi ends the control word and is not
  // part of the text, which is why the plain text is "hello".
  text->SetRichText("{\\rtf1\\ansi hello}");
  ASSERT_EQ(text->Text(), "hello");
  t.Show(1, [&](TZVLayerProperties& f) {
    ASSERT_NE(f.RichEdit, nullptr);
    EXPECT_TRUE(f.RichEdit->Visible());
    EXPECT_FALSE(f.memText->Visible());
    EXPECT_TRUE(f.RichEdit->Enabled());
    EXPECT_NE(f.RichEdit->RTFText().find("hello"), std::string::npos);
    f.RichEdit->SetRTFText("{\\rtf1\\ansi bye}");
    // Called by hand after the new RTF is set, so that the dialog takes it over into the layer;
    // the plain and the rich text are both checked afterwards.
    f.LayerControlChange(f.RichEdit);
  });
  EXPECT_EQ(text->Text(), "bye");
  EXPECT_NE(text->RichText().find("bye"), std::string::npos);
}

// The font buttons of the text and angle pages: "Select Font" runs the layer's font dialog and
// the page shows the chosen size at once; the font colour buttons pick the colour the layer's
// font takes; a cancelled font dialog changes nothing.
TEST(LayerPropertiesDialog, FontButtonsSetTheLayerFont) {
  struct Case {
    const char* Name;
    TZVLayerKind Kind;
  } cases[] = {{"text", zvlkText}, {"angle", zvlkAngle}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TLayerPropsRun t;
    TZVLayer* layer = t.L(t.Add(c.Kind));
    // Font() is reached through the concrete layer class, so the cast has to match c.Kind.
    TFont* font = c.Kind == zvlkText ? static_cast<TZVTextLayer*>(layer)->Font() : static_cast<TZVAngleLayer*>(layer)->Font();
    font->SetName("Arial");
    font->SetSize(12);
    // The hook captures this by reference, so one hook plays the cancelled dialog first and the
    // confirmed one after.
    bool confirm = true;
    int asked = 0;
    std::string seen;
    // Stands in for the font dialog. It changes F even when it returns false, so the checks after
    // the first click show that a cancelled choice is thrown away and not merely never made.
    SetRichEditDialogHooks(
        [&](TFont& F, HWND, Integer, Integer) {
          ++asked;
          // Overwritten on each call, so it ends up with the font the second dialog was given.
          // "Arial 12" there shows that the cancelled round left nothing behind.
          seen = F.Name() + " " + std::to_string(F.Size());
          F.SetName("Courier New");
          F.SetSize(23);
          F.SetStyle({fsBold});
          return confirm;
        },
        nullptr);
    t.Show(1, [&](TZVLayerProperties& f) {
      TBitBtn* setFont = c.Kind == zvlkText ? f.btnSetFont : f.btnSetAngleFont;
      TEdit* size = c.Kind == zvlkText ? f.edtFontSize : f.edtAngleFontSize;
      TZVColorButton* color = c.Kind == zvlkText ? f.btnFontColor : f.btnAngleFontColor;
      EXPECT_TRUE(setFont->Visible());
      EXPECT_TRUE(setFont->Enabled());
      EXPECT_EQ(setFont->Caption(), "Select Font");
      confirm = false;
      Click(setFont);
      EXPECT_EQ(font->Name(), "Arial");
      EXPECT_EQ(size->Text(), "12");
      confirm = true;
      Click(setFont);
      EXPECT_EQ(size->Text(), "23");
      // The colour button opens the colour dialog below itself; the pick reaches the font.
      HWND w = AllocateHWnd([](TMessage& m) {
        if (m.Msg != WM_USER) return;
        // This runs inside the colour dialog's own message loop, when that dialog is the active
        // window. The colour is posted first and OK second, and posted messages arrive in that
        // order.
        HWND d = GetActiveWindow();
        PostMessage(d, WM_CHOOSECOLOR_SETRGB, 0, LPARAM(0x3060C0));
        PostMessage(d, WM_COMMAND, IDOK, 0);
      });
      // Has to be queued before the click, which does not return until the colour dialog is
      // closed.
      PostMessage(w, WM_USER, 0, 0);
      InjectMouse(color, WM_LBUTTONDOWN, ssLeft, 3, 3);
      InjectMouse(color, WM_LBUTTONUP, {}, 3, 3);
      DeallocateHWnd(w);
      EXPECT_EQ(color->SelectedColor(), TColor(0x3060C0));
    });
    // The hook refers to confirm, asked and seen, which end with this pass of the loop, so it must
    // be removed before they do.
    SetRichEditDialogHooks(nullptr, nullptr);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(seen, "Arial 12");
    EXPECT_EQ(font->Name(), "Courier New");
    EXPECT_EQ(font->Size(), 23);
    EXPECT_TRUE(font->Style().Contains(fsBold));
    EXPECT_EQ(font->Color(), TColor(0x3060C0));
  }
}

}  // namespace zvt_layerprops_dialog_test
