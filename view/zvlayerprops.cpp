/*
 * Runs a modal, tabbed dialog that edits one layer of a view in place.
 * ExecuteLayerPropertiesDialog creates the form, binds it with SetView and shows it; FormShow then
 * takes a snapshot of the layer's properties and LoadControls copies the layer into the controls.
 * Edits go the other way through ApplyControls or a control's own handler while the dialog is
 * open, so OK has nothing left to write and Cancel has to put the snapshot back. FLoading is the
 * shared guard that stops control changes made by the loading code from being written back to the
 * layer. UpdateEnabling follows both directions and decides which controls can be used.
 */
#include "zvlayerprops.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Canvas.h"
#include "FormControls.h"
#include "ImageControl.h"
#include "zvcolordlg.h"
#include "Lists.h"
#include "StdCtrls.h"
#include "hyzvdefs.h"
#include "radudizview.h"
#include "zvcolorbutton.h"
#include "zvdialogrows.h"
#include "zvlayerdraw.h"
#include "zvrichedit.h"
#include "zvrichtoolbar.h"
#include "zvsettings.h"
#include "zvshapes.h"
#include "zvwordtable.h"
#include "zvxLayers.h"

// Index of the page that was active when the dialog last closed, kept for the run of the program
// and shared by all instances. FormShow uses it only if that page exists and is visible for the
// layer at hand.
Integer TZVLayerProperties::LastPage = 0;

namespace {
std::string LayerPropsWord(TZVWordId Id) { return LookupWordUTF8(Id); }
std::string LayerPropsLabel(TZVWordId Id) { return LookupWordUTF8(Id) + ":"; }

// The integer of an edit's text, Default when it is none.
Integer LayerPropsInt(const TEdit* Edit, Integer Default) {
  std::string t = Edit->Text();
  // Commas are dropped as digit grouping, so "1,250" reads as 1250.
  t.erase(std::remove(t.begin(), t.end(), ','), t.end());
  char* end = nullptr;
  const long v = std::strtol(t.c_str(), &end, 10);
  // The whole text has to be a number: "12px" stops at the p and gives Default. The empty text
  // needs its own test, because strtol leaves end on the terminator there and the text would
  // otherwise pass as 0.
  if (t.empty() || !end || *end) return Default;
  // Clamping before the cast keeps a very long number inside Integer; "99999999999" becomes
  // 1000000000.
  return Integer(std::clamp<long>(v, -1000000000L, 1000000000L));
}

// Rounds to the nearest integer with halves away from zero, so 12.5 gives 13 and -12.5 gives -13.
// The clamp comes first so that the result fits a 32-bit integer. The same rounding is used to
// show a value and to test whether it was edited, which must stay so.
Integer LayerPropsRound(double V) { return Integer(std::lround(std::clamp(V, -2.0e9, 2.0e9))); }

// The blend operations as the list shows them; item i is operation i.
const char* const kLayerPropsOperations[] = {
    "", "Add (Additive)", "Sub (Difference)", "Div", "Mul", "Or", "And", "XOr", "Max (Lighten)", "Min (Darken)",
    "Average", "Screen", "Negation", "Exclusion", "Overlay", "Hard Light", "Soft Light", "XFader", "Color Edge",
    "Color Burn", "Inverse Color Dodge", "Inverse Color Burn", "Soft Dodge", "Soft Burn", "Reflect", "Glow",
    "Freeze", "Eat", "Subtractive", "Interpolation", "Stamp", "Red", "Green", "Blue", "Hue", "Saturation", "Color",
    "Luminosity"};

// Tells for which shape numbers the modifier edit is enabled. A new shape that uses a modifier has
// to be added here, or UpdateEnabling keeps its edit disabled.
bool LayerPropsModifierShape(Integer Shape) {
  switch (Shape) {
    case 3: case 13: case 16: case 38: case 77: case 79: case 83: case 85: case 86: return true;
    default: return false;
  }
}
}  // namespace

// The handlers are attached only after BuildControls, since FormShow and FormClose work on the
// controls it creates. Nothing is read from a layer yet; that waits for SetView and the show
// event.
TZVLayerProperties::TZVLayerProperties(TComponent* AOwner)
    : TForm(AOwner), FSnapshot(std::make_unique<TStringList>()) {
  SetCaption("Layer Properties");
  SetPosition(poScreenCenter);
  SetBorderStyle(bsSizeable);
  SetBorderIcons(biSystemMenu);
  // This size has to be set before BuildControls, whose coordinates assume it: the Cancel button
  // ends at 355 + 75 = 430 of 440 pixels. The anchors then keep these margins when the form is
  // resized.
  SetClientSize(440, 400);
  BuildControls();
  OnShow = [this](TObject* s) { FormShow(s); };
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
  PageControl1->SetActivePage(tabGeneral);
}

TZVLayerProperties::~TZVLayerProperties() = default;

// Creates the controls in three steps: the frame around the pages by hand, the contents of the
// pages from a table of rows, and last the drawing handlers of the owner-drawn combos. Captions
// and most list items are left to Localize, and the shape lists to FormShow. The rich text editor
// is not made here either; LoadControls adds it when a layer needs it.
void TZVLayerProperties::BuildControls() {
  auto label = [](TWinControl* Parent, Integer X, Integer Y) {
    auto* l = new TLabel(Parent->Owner());
    l->SetParent(Parent);
    l->SetLeft(X);
    l->SetTop(Y);
    return l;
  };
  auto button = [this](TWinControl* Parent, Integer X, Integer Y, Integer W) {
    auto* b = new TBitBtn(this);
    b->SetParent(Parent);
    b->SetBounds(X, Y, W, 25);
    return b;
  };
  auto sheet = [this]() {
    auto* t = new TTabSheet(this);
    t->SetPageControl(PageControl1);
    return t;
  };

  imgBackground = new TImage(this);
  imgBackground->SetParent(this);
  imgBackground->SetAlign(alClient);
  // The image fills the whole client area, so it has to lie behind the other controls.
  imgBackground->SendToBack();
  PaintDialogBackgroundImage(imgBackground, ClientWidth(), ClientHeight());
  lblSelectedLayer = label(this, 8, 8);
  TFontStyles bold;
  bold.Include(fsBold);
  lblSelectedLayer->Font()->SetStyle(bold);
  // A Shift-click on this label reveals the hidden pages; see lblSelectedLayerMouseUp.
  lblSelectedLayer->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, Integer x, Integer y) {
    lblSelectedLayerMouseUp(s, b, sh, x, y);
  };
  btnOK = button(this, 270, 368, 75);
  // The button kind supplies the modal result, and no click handler is needed because the edits
  // are already in the layer. Cancel does need one, to undo them.
  btnOK->SetKind(bkOK);
  btnOK->SetAnchors(akRight | akBottom);
  btnCancel = button(this, 355, 368, 75);
  btnCancel->SetKind(bkCancel);
  btnCancel->SetAnchors(akRight | akBottom);
  btnCancel->OnClick = [this](TObject* s) { btnCancelClick(s); };
  PageControl1 = new TPageControl(this);
  PageControl1->SetParent(this);
  PageControl1->SetBounds(8, 28, 424, 332);
  PageControl1->SetAnchors(akLeft | akTop | akRight | akBottom);
  PageControl1->OnResize = [this](TObject* s) { PageControl1Resize(s); };
  // The order of these calls is the order of the tabs, and LastPage holds an index into it:
  // General is 0, Advanced is 6.
  tabGeneral = sheet();
  tabStyle = sheet();
  tabShape = sheet();
  tabLine = sheet();
  tabText = sheet();
  tabAngle = sheet();
  tabAdvanced = sheet();

  // The pages, one row per control; a change goes to LayerControlChange unless the row says else.
  using P = TZVLayerProperties;
  using K = TDialogRowKind;
  // The rows name members by pointer-to-member instead of by address, so one static table serves
  // every instance of the form. A page row comes before the rows of its page. The up-down rows
  // have no position of their own and each stands directly after its edit, so the two must be kept
  // together when rows are moved.
  static const TDialogRow<P> kPageRows[] = {
      // General.
      {.Kind = K::Page, .Field = &P::tabGeneral},
      {.Kind = K::Label, .X = 8, .Y = 10, .Field = &P::lblName},
      {.Kind = K::Edit, .X = 100, .Y = 6, .W = 300, .Field = &P::edtName},
      {.Kind = K::Check, .X = 8, .Y = 36, .W = 190, .Field = &P::chkLayerVisible},
      {.Kind = K::Check, .X = 8, .Y = 56, .W = 190, .Field = &P::chkLayerCropped},
      {.Kind = K::Check, .X = 8, .Y = 76, .W = 190, .Field = &P::chkLayerLocked},
      {.Kind = K::Check, .X = 8, .Y = 96, .W = 190, .Field = &P::chkAspectRatio, .Handler = &P::chkAspectRatioClick},
      {.Kind = K::Check, .X = 210, .Y = 36, .W = 190, .Field = &P::chkPolylineClosed, .Handler = &P::chkPolylineClosedClick},
      {.Kind = K::Check, .X = 210, .Y = 56, .W = 190, .Field = &P::chkIsMask},
      {.Kind = K::Check, .X = 226, .Y = 76, .W = 174, .Field = &P::chkMaskInverted},
      {.Kind = K::Label, .X = 8, .Y = 124, .Field = &P::lblPosition},
      {.Kind = K::Label, .X = 8, .Y = 146, .Field = &P::lblPosX},
      {.Kind = K::Edit, .X = 70, .Y = 142, .W = 60, .Field = &P::edtPosX},
      {.Kind = K::UpDown, .Field = &P::updPosX, .Min = 0, .Max = 30000},
      {.Kind = K::Label, .X = 8, .Y = 172, .Field = &P::lblPosY},
      {.Kind = K::Edit, .X = 70, .Y = 168, .W = 60, .Field = &P::edtPosY},
      {.Kind = K::UpDown, .Field = &P::updPosY, .Min = 0, .Max = 30000},
      {.Kind = K::Label, .X = 170, .Y = 146, .Field = &P::lblWidth},
      {.Kind = K::Edit, .X = 240, .Y = 142, .W = 60, .Field = &P::edtWidth},
      {.Kind = K::UpDown, .Field = &P::updWidth, .Min = 1, .Max = 30000},
      {.Kind = K::Label, .X = 170, .Y = 172, .Field = &P::lblHeight},
      {.Kind = K::Edit, .X = 240, .Y = 168, .W = 60, .Field = &P::edtHeight},
      {.Kind = K::UpDown, .Field = &P::updHeight, .Min = 1, .Max = 30000},
      {.Kind = K::Label, .X = 8, .Y = 206, .Field = &P::lblRotate},
      {.Kind = K::Edit, .X = 70, .Y = 202, .W = 60, .Field = &P::edtRotate},
      {.Kind = K::UpDown, .Field = &P::updRotate, .Min = -1000, .Max = 1000},
      {.Kind = K::Button, .X = 270, .Y = 236, .W = 130, .Field = &P::btnRestoreSize, .Handler = &P::btnRestoreSizeClick},
      {.Kind = K::Button, .X = 270, .Y = 266, .W = 130, .Field = &P::btnResetAR, .Handler = &P::btnResetARClick},
      // Style.
      {.Kind = K::Page, .Field = &P::tabStyle},
      {.Kind = K::Check, .X = 8, .Y = 8, .W = 120, .Field = &P::chkBorder, .Handler = &P::StyleControlChange},
      {.Kind = K::Color, .X = 140, .Y = 6, .Field = &P::btnBorderColor},
      {.Kind = K::Label, .X = 200, .Y = 10, .Field = &P::lblBorderWidth},
      {.Kind = K::Edit, .X = 270, .Y = 6, .W = 50, .Field = &P::edtBorderWidth},
      {.Kind = K::UpDown, .Field = &P::updBorderWidth, .Min = 1, .Max = 1000},
      {.Kind = K::Check, .X = 8, .Y = 38, .W = 120, .Field = &P::chkFill, .Handler = &P::StyleControlChange},
      {.Kind = K::Color, .X = 140, .Y = 36, .Field = &P::btnFillColor},
      {.Kind = K::Label, .X = 200, .Y = 40, .Field = &P::lblFillOpacity},
      {.Kind = K::Track, .X = 270, .Y = 34, .W = 140, .Field = &P::trkFillOpacity, .Max = 100, .Freq = 10},
      {.Kind = K::Label, .X = 8, .Y = 74, .Field = &P::lblGradient},
      {.Kind = K::Combo, .X = 140, .Y = 70, .W = 120, .Field = &P::cmbGradient, .Handler = &P::StyleControlChange},
      {.Kind = K::Color, .X = 270, .Y = 70, .Field = &P::btnFillColor2},
      {.Kind = K::Label, .X = 8, .Y = 108, .Field = &P::lblOpacity},
      {.Kind = K::Track, .X = 140, .Y = 100, .W = 200, .Field = &P::trkOpacity, .Max = 100, .Freq = 10},
      {.Kind = K::Label, .X = 8, .Y = 142, .Field = &P::lblOperation},
      {.Kind = K::Combo, .X = 140, .Y = 138, .W = 200, .Field = &P::cmbOperation},
      {.Kind = K::Label, .X = 8, .Y = 176, .Field = &P::lblEdgeFeather},
      {.Kind = K::Edit, .X = 140, .Y = 172, .W = 50, .Field = &P::edtEdgeFeather},
      {.Kind = K::UpDown, .Field = &P::updEdgeFeather, .Min = 0, .Max = 1000},
      {.Kind = K::Label, .X = 8, .Y = 206, .Field = &P::lblSoftShadow},
      {.Kind = K::Edit, .X = 140, .Y = 202, .W = 50, .Field = &P::edtSoftShadow},
      {.Kind = K::UpDown, .Field = &P::updSoftShadow, .Min = -100, .Max = 100},
      {.Kind = K::Label, .X = 210, .Y = 206, .Field = &P::lblSSIntensity},
      {.Kind = K::Edit, .X = 290, .Y = 202, .W = 50, .Field = &P::edtSSIntensity},
      {.Kind = K::UpDown, .Field = &P::updSSIntensity, .Min = 0, .Max = 100},
      // Shape.
      {.Kind = K::Page, .Field = &P::tabShape},
      {.Kind = K::Label, .X = 8, .Y = 10, .Field = &P::lblShape},
      {.Kind = K::Combo, .X = 100, .Y = 6, .W = 250, .Field = &P::cmbShape, .Handler = &P::cmbShapeChange,
       .Style = csOwnerDrawFixed, .ItemHeight = 28},
      {.Kind = K::Label, .X = 8, .Y = 50, .Field = &P::lblModifier},
      {.Kind = K::Edit, .X = 100, .Y = 46, .W = 50, .Field = &P::edtModifier},
      {.Kind = K::UpDown, .Field = &P::updModifier, .Min = 0, .Max = 360},
      // Line.
      {.Kind = K::Page, .Field = &P::tabLine},
      {.Kind = K::Label, .X = 8, .Y = 8, .Field = &P::lblLineLabel},
      {.Kind = K::Label, .X = 16, .Y = 32, .Field = &P::lblLabelPosition},
      {.Kind = K::Combo, .X = 110, .Y = 28, .W = 140, .Field = &P::cmbLabelPosition},
      {.Kind = K::Check, .X = 16, .Y = 58, .W = 200, .Field = &P::chkRulerMode},
      {.Kind = K::Link, .X = 260, .Y = 32, .Field = &P::lnkEditText, .Handler = &P::lnkEditTextClick},
      {.Kind = K::Label, .X = 8, .Y = 92, .Field = &P::lblEndShapes},
      {.Kind = K::Label, .X = 16, .Y = 116, .Field = &P::lblStartShape},
      {.Kind = K::Combo, .X = 110, .Y = 112, .W = 140, .Field = &P::cmbStartShape, .Style = csOwnerDrawFixed},
      {.Kind = K::Label, .X = 16, .Y = 146, .Field = &P::lblEndShape},
      {.Kind = K::Combo, .X = 110, .Y = 142, .W = 140, .Field = &P::cmbEndShape, .Style = csOwnerDrawFixed},
      {.Kind = K::Label, .X = 16, .Y = 176, .Field = &P::lblShapeSize},
      {.Kind = K::Edit, .X = 110, .Y = 172, .W = 50, .Field = &P::edtShapeSize},
      {.Kind = K::UpDown, .Field = &P::updShapeSize, .Min = 1, .Max = 1000},
      // Text.
      {.Kind = K::Page, .Field = &P::tabText},
      {.Kind = K::Label, .X = 8, .Y = 8, .Field = &P::lblText},
      {.Kind = K::Memo, .X = 8, .Y = 26, .W = 400, .H = 120, .Field = &P::memText},
      {.Kind = K::Label, .X = 8, .Y = 160, .Field = &P::lblFont},
      {.Kind = K::Edit, .X = 70, .Y = 156, .W = 40, .Field = &P::edtFontSize},
      {.Kind = K::UpDown, .Field = &P::updFontSize, .Min = 1, .Max = 1000},
      {.Kind = K::Color, .X = 140, .Y = 156, .Field = &P::btnFontColor},
      {.Kind = K::Button, .X = 290, .Y = 154, .W = 118, .Field = &P::btnSetFont, .Handler = &P::btnSetFontClick},
      {.Kind = K::Label, .X = 8, .Y = 192, .Field = &P::lblAlignment},
      {.Kind = K::Combo, .X = 100, .Y = 188, .W = 100, .Field = &P::cmbAlignment},
      {.Kind = K::Label, .X = 210, .Y = 192, .Field = &P::lblTextLayout},
      {.Kind = K::Combo, .X = 290, .Y = 188, .W = 100, .Field = &P::cmbTextLayout},
      {.Kind = K::Label, .X = 8, .Y = 224, .Field = &P::lblTextShape},
      {.Kind = K::Combo, .X = 100, .Y = 220, .W = 160, .Field = &P::cmbTextShape, .Style = csOwnerDrawFixed, .ItemHeight = 28},
      {.Kind = K::Check, .X = 8, .Y = 260, .W = 120, .Field = &P::chkReadOnly},
      {.Kind = K::Check, .X = 140, .Y = 260, .W = 120, .Field = &P::chkAutoSize},
      {.Kind = K::Check, .X = 270, .Y = 260, .W = 120, .Field = &P::chkWordWrap},
      // Angle.
      {.Kind = K::Page, .Field = &P::tabAngle},
      {.Kind = K::Label, .X = 8, .Y = 10, .Field = &P::lblStartAngle},
      {.Kind = K::Edit, .X = 110, .Y = 6, .W = 60, .Field = &P::edtStartAngle},
      {.Kind = K::UpDown, .Field = &P::updStartAngle, .Min = -1000, .Max = 1000},
      {.Kind = K::Label, .X = 8, .Y = 40, .Field = &P::lblSweepAngle},
      {.Kind = K::Edit, .X = 110, .Y = 36, .W = 60, .Field = &P::edtSweepAngle},
      {.Kind = K::UpDown, .Field = &P::updSweepAngle, .Min = -1000, .Max = 1000},
      {.Kind = K::Button, .X = 200, .Y = 34, .W = 120, .Field = &P::btnInvertAngle, .Handler = &P::btnInvertAngleClick},
      {.Kind = K::Label, .X = 8, .Y = 76, .Field = &P::lblAngleFont},
      {.Kind = K::Edit, .X = 110, .Y = 72, .W = 40, .Field = &P::edtAngleFontSize},
      {.Kind = K::UpDown, .Field = &P::updAngleFontSize, .Min = 1, .Max = 1000},
      {.Kind = K::Color, .X = 180, .Y = 72, .Field = &P::btnAngleFontColor},
      {.Kind = K::Button, .X = 240, .Y = 70, .W = 120, .Field = &P::btnSetAngleFont, .Handler = &P::btnSetFontClick},
      // Advanced.
      {.Kind = K::Page, .Field = &P::tabAdvanced},
      {.Kind = K::Memo, .X = 8, .Y = 8, .W = 400, .H = 250, .Field = &P::memProps, .Anchors = akLeft | akTop | akRight | akBottom},
      {.Kind = K::Button, .X = 8, .Y = 266, .W = 100, .Field = &P::btnUpdateProps, .Handler = &P::btnUpdatePropsClick,
       .Anchors = akLeft | akBottom},
  };
  // The form given here is the object through which the member pointers of the rows are resolved.
  // Rows without a handler of their own fall back to DefaultHandler.
  TDialogRowBuilder<P> rows{.Form = *this, .Pages = PageControl1, .DefaultHandler = &P::LayerControlChange};
  rows.Build(kPageRows, std::size(kPageRows));

  // Paints a shape sample for the item's index and ignores the item's text, so index and shape
  // number have to agree in both lists. FormShow ensures that by adding "0" to "99" in order.
  auto drawShape = [this](TWinControl* Control, Integer Index, TRect Rect, TOwnerDrawState) {
    auto* c = static_cast<TComboBox*>(Control);
    // A combo with nothing selected can ask for item -1, which has no shape to draw.
    if (Index < 0) return;
    DrawShapeListItem(c->Canvas(), Rect, c->Enabled(), ShowShapeNames, ShapeSampleColor, Index);
  };
  cmbShape->OnDrawItem = drawShape;
  cmbTextShape->OnDrawItem = drawShape;
  // Same scheme for the line ends: the index is cast directly to the end shape, so the lists must
  // hold one item per shape in the order of the enumeration.
  auto drawEnd = [this](TWinControl* Control, Integer Index, TRect Rect, TOwnerDrawState) {
    auto* c = static_cast<TComboBox*>(Control);
    if (Index < 0) return;
    DrawLineEndShapeListItem(c->Canvas(), Rect, c->Enabled(), TZVLineEndShape(Index), ShapeSampleColor,
                             ShapeSampleColor, ShowShapeNames);
  };
  cmbStartShape->OnDrawItem = drawEnd;
  cmbEndShape->OnDrawItem = drawEnd;
}

// Binds the dialog to a layer and has to run before the form is shown, because FormShow loads from
// it. An index outside the view's layers, such as -1, selects the view's current layer. With a
// null view the index is kept as given, and Layer then returns null.
void TZVLayerProperties::SetView(TRadudizView* View, Integer LayerIndex) {
  FView = View;
  if (View && (LayerIndex < 0 || LayerIndex >= View->GetLayerCount())) LayerIndex = View->GetCurrentLayerIndex();
  FLayerIndex = LayerIndex;
}

// The layer is looked up by index on every call instead of being cached, so an index that has gone
// out of range gives null and not a stale pointer. Callers have to test the result; a dynamic_cast
// of null is null too, which the click handlers rely on.
TZVLayer* TZVLayerProperties::Layer() const {
  return FView && FLayerIndex >= 0 && FLayerIndex < FView->GetLayerCount() ? FView->GetLayer(FLayerIndex) : nullptr;
}

void TZVLayerProperties::ViewChanged() {
  if (FView) FView->Update();
}

// Sets the texts in the current language and refills the translated lists. It needs the layer from
// SetView for the title, and runs from FormShow with FLoading set, so that changing the lists does
// not write to the layer.
void TZVLayerProperties::Localize() {
  TZVLayer* l = Layer();
  const std::string kind = l ? l->KindName() : std::string();
  if (NewLayerCaption && l) {
    // Indexed by the layer kind, with kinds of 5 and above sharing the last word: kind 4 takes
    // word 292, kinds 5 and 6 both take 291. The words are not in ascending order, so a range
    // cannot replace the table.
    static const TZVWordId kAddWords[] = {287, 288, 289, 290, 292, 291};
    SetCaption(LayerPropsWord(kAddWords[std::min<Integer>(l->Kind(), 5)]));
    lblSelectedLayer->SetCaption(Caption());
  } else {
    SetCaption(LayerPropsWord(272));
    char buf[512];
    // Layer 0 has its own word and shows no number, while the others show theirs, as in "word 3
    // (kind)". A text longer than the buffer is cut off by snprintf.
    if (FLayerIndex > 0)
      std::snprintf(buf, sizeof buf, "%s %d (%s)", LayerPropsWord(701).c_str(), int(FLayerIndex), kind.c_str());
    else
      std::snprintf(buf, sizeof buf, "%s (%s)", LayerPropsWord(722).c_str(), kind.c_str());
    lblSelectedLayer->SetCaption(buf);
  }
  tabGeneral->SetCaption(LayerPropsWord(230));
  tabStyle->SetCaption(LayerPropsWord(147));
  tabShape->SetCaption(LayerPropsWord(714));
  tabLine->SetCaption(LayerPropsWord(706));
  tabText->SetCaption(LayerPropsWord(728));
  tabAngle->SetCaption(LayerPropsWord(754));
  tabAdvanced->SetCaption(LayerPropsWord(45));
  btnOK->SetCaption(LayerPropsWord(3));
  btnCancel->SetCaption(LayerPropsWord(4));
  auto hinted = [](TControl* C, TZVWordId Caption, TZVWordId Hint) {
    C->SetCaption(LayerPropsWord(Caption));
    if (Hint) C->SetHint(LayerPropsWord(Hint));
  };
  // English uses fixed texts for two labels. Other languages fall back on shared words, so there
  // the fill opacity label reads the same as the general opacity label, which also uses word 708.
  const bool english = IsLanguageEnglish();
  lblName->SetCaption(english ? std::string("Layer Name:") : LayerPropsLabel(51));
  chkLayerVisible->SetCaption(LayerPropsWord(731));
  hinted(chkLayerCropped, 738, 739);
  hinted(chkLayerLocked, 741, 734);
  hinted(chkAspectRatio, 740, 733);
  hinted(chkPolylineClosed, 712, 742);
  hinted(chkIsMask, 702, 704);
  chkMaskInverted->SetCaption(LayerPropsWord(747));
  lblPosition->SetCaption(LayerPropsWord(95));
  lblPosX->SetCaption(LayerPropsLabel(29));
  lblPosY->SetCaption(LayerPropsLabel(30));
  lblWidth->SetCaption(LayerPropsLabel(31));
  lblHeight->SetCaption(LayerPropsLabel(32));
  lblRotate->SetCaption(LayerPropsLabel(719));
  edtRotate->SetHint(LayerPropsWord(727));
  hinted(btnRestoreSize, 732, 743);
  hinted(btnResetAR, 745, 735);
  chkBorder->SetCaption(LayerPropsWord(306));
  lblBorderWidth->SetCaption(LayerPropsLabel(31));
  btnBorderColor->SetHint(LayerPropsWord(693));
  chkFill->SetCaption(LayerPropsWord(181));
  btnFillColor->SetHint(LayerPropsWord(694));
  lblFillOpacity->SetCaption(english ? std::string("Fill Opacity:") : LayerPropsLabel(708));
  lblGradient->SetCaption(LayerPropsLabel(698));
  btnFillColor2->SetHint(LayerPropsWord(695));
  lblOpacity->SetCaption(LayerPropsLabel(708));
  lblOperation->SetCaption(LayerPropsLabel(709));
  lblEdgeFeather->SetCaption(LayerPropsLabel(180));
  edtEdgeFeather->SetHint(LayerPropsWord(725));
  lblSoftShadow->SetCaption(LayerPropsLabel(223));
  edtSoftShadow->SetHint(LayerPropsWord(737));
  lblSSIntensity->SetCaption(LayerPropsLabel(184));
  lblShape->SetCaption(LayerPropsLabel(714));
  cmbShape->SetHint(LayerPropsWord(729));
  lblModifier->SetCaption(LayerPropsLabel(710));
  lblLineLabel->SetCaption(LayerPropsWord(721));
  lblLabelPosition->SetCaption(LayerPropsLabel(95));
  hinted(chkRulerMode, 718, 724);
  lnkEditText->SetCaption("<a>" + LayerPropsWord(279) + "</a>");
  lblEndShapes->SetCaption(LayerPropsWord(720));
  lblStartShape->SetCaption(LayerPropsLabel(688));
  lblEndShape->SetCaption(LayerPropsLabel(687));
  lblShapeSize->SetCaption(LayerPropsLabel(96));
  lblText->SetCaption(LayerPropsLabel(728));
  lblFont->SetCaption(LayerPropsLabel(307));
  edtFontSize->SetHint(LayerPropsWord(308));
  btnFontColor->SetHint(LayerPropsWord(309));
  hinted(btnSetFont, 327, 744);
  lblAlignment->SetCaption(LayerPropsLabel(333));
  lblTextLayout->SetCaption(LayerPropsLabel(705));
  lblTextShape->SetCaption(LayerPropsLabel(714));
  cmbTextShape->SetHint(LayerPropsWord(729));
  chkReadOnly->SetCaption(LayerPropsWord(713));
  hinted(chkAutoSize, 691, 726);
  hinted(chkWordWrap, 717, 723);
  lblStartAngle->SetCaption(LayerPropsLabel(756));
  lblSweepAngle->SetCaption(LayerPropsLabel(754));
  btnInvertAngle->SetCaption(LayerPropsWord(755));
  lblAngleFont->SetCaption(LayerPropsLabel(307));
  edtAngleFontSize->SetHint(LayerPropsWord(308));
  btnAngleFontColor->SetHint(LayerPropsWord(309));
  hinted(btnSetAngleFont, 327, 744);
  btnUpdateProps->SetCaption(LayerPropsWord(715));

  // Clearing the items also clears the selection, so the index is saved first and set again
  // afterwards. This works because a translation changes the texts but not their order or number.
  auto fill = [](TComboBox* C, std::initializer_list<std::string> Items) {
    const Integer keep = C->ItemIndex();
    C->Items()->Clear();
    for (const std::string& s : Items) C->Items()->Add(s);
    C->SetItemIndex(keep);
  };
  // The position in this list carries meaning: item 0 stands for no gradient and item i for
  // gradient i - 1, so the nine items cover gradients 0 to 7. LoadControls and ApplyControls both
  // depend on that offset.
  fill(cmbGradient, {LayerPropsWord(707), LayerPropsWord(80), LayerPropsWord(81), LayerPropsWord(700),
                     LayerPropsWord(716), LayerPropsWord(696), LayerPropsWord(696) + " 2", LayerPropsWord(697),
                     LayerPropsWord(697) + " 2"});
  {
    const Integer keep = cmbOperation->ItemIndex();
    cmbOperation->Items()->Clear();
    // Item 0 takes a translated word in place of the table's empty first entry. The loop starts at
    // 1 for that reason, and each index still equals its operation number.
    cmbOperation->Items()->Add(LayerPropsWord(97));
    for (size_t i = 1; i < std::size(kLayerPropsOperations); ++i) cmbOperation->Items()->Add(kLayerPropsOperations[i]);
    cmbOperation->SetItemIndex(keep);
  }
  // The index is stored directly as the label position, and UpdateEnabling reads anything above 0
  // as a line that has a label. Item 0 must therefore remain the entry for no label.
  fill(cmbLabelPosition, {LayerPropsWord(699), LayerPropsWord(688), LayerPropsWord(687), LayerPropsWord(686),
                          LayerPropsWord(692), LayerPropsWord(689), LayerPropsWord(690)});
  fill(cmbAlignment, {LayerPropsWord(29), LayerPropsWord(93), LayerPropsWord(112)});
  fill(cmbTextLayout, {LayerPropsWord(30), LayerPropsWord(94), LayerPropsWord(112)});
  for (TComboBox* c : {cmbStartShape, cmbEndShape}) {
    const Integer keep = c->ItemIndex();
    c->Items()->Clear();
    // The number is only a filler text; the item is painted from its index by the drawing handler.
    for (Integer i = 0; i < kZVLineEndShapeCount; ++i) c->Items()->Add(std::to_string(i));
    c->SetItemIndex(keep);
  }
}

// Prepares the dialog each time it is shown. The order matters: lists are filled before
// LoadControls selects items in them, the snapshot is taken before a control can change the layer,
// and page visibility is settled before the last page is chosen. Without a layer it returns early
// with FLoading still set, and edits are then ignored.
void TZVLayerProperties::FormShow(TObject*) {
  FLoading = true;
  // The background is painted again because the client size may have been changed after the
  // constructor painted it, as ExecuteLayerPropertiesDialog does with a saved size.
  PaintDialogBackgroundImage(imgBackground, ClientWidth(), ClientHeight());
  Localize();
  // Waiting messages are handled while FLoading is still set, so a change event among them cannot
  // write half-prepared controls to the layer.
  Application->ProcessMessages();
  if (!GetGlobalSettings()->DialogButtonGlyphs) {
    btnOK->SetGlyph(nullptr);
    btnCancel->SetGlyph(nullptr);
  }
  // The item text is the shape number itself. For text layers LoadControls searches for that text
  // and ApplyControls parses it back, so these strings have to stay plain numbers.
  for (TComboBox* c : {cmbShape, cmbTextShape}) {
    c->Items()->Clear();
    for (Integer i = 0; i < 100; ++i) c->Items()->Add(std::to_string(i));
  }
  TZVLayer* l = Layer();
  if (!l) return;
  // This is the state Cancel returns to. It stays empty when there is no layer, which FormClose
  // recognises by its count.
  l->GetProperties(FSnapshot.get());
  FLoading = false;
  const TZVLayerKind k = l->Kind();
  tabShape->SetTabVisible(k == zvlkShape);
  tabLine->SetTabVisible(k == zvlkLine);
  // Lines use the Text page too, for the text and font of their label.
  tabText->SetTabVisible(k == zvlkLine || k == zvlkText);
  tabAngle->SetTabVisible(k == zvlkAngle);
  tabAdvanced->SetTabVisible(GetGlobalSettings()->LayerPropertiesAdvanced);
  // Without names the lists show only the samples, so they are narrowed in proportion to their
  // height: a shape combo 30 pixels high becomes 54 wide, and a line end combo 20 high becomes 80
  // wide.
  if (!ShowShapeNames) {
    cmbShape->SetWidth(MulDiv(cmbShape->Height(), 180, 100));
    cmbStartShape->SetWidth(4 * cmbStartShape->Height());
    cmbEndShape->SetWidth(4 * cmbEndShape->Height());
  }
  LoadControls();
  // The remembered page may be hidden for this kind of layer. After closing on Angle, index 5, a
  // text layer does not have that page visible and the current page is kept.
  if (LastPage >= 0 && LastPage < PageControl1->PageCount() && PageControl1->Pages(LastPage)->TabVisible())
    PageControl1->SetActivePageIndex(LastPage);
  if (!PageControl1->ActivePage()) PageControl1->SetActivePage(tabGeneral);
}

// Copies only the chosen groups of geometry fields from the layer, so that a caller can leave out
// the field being typed in. Position covers left, top, width and height together; Start and Sweep
// matter for angle layers only.
void TZVLayerProperties::LoadGeometry(bool Position, bool Start, bool Sweep) {
  TZVLayer* l = Layer();
  if (!l) return;
  // The earlier state is restored at the end instead of being set to false, because LoadControls
  // calls this in the middle of its own loading and must stay guarded afterwards.
  const bool was = FLoading;
  FLoading = true;
  if (Position) {
    updPosX->SetPosition(l->PosX());
    updPosY->SetPosition(l->PosY());
    updWidth->SetPosition(l->Width());
    updHeight->SetPosition(l->Height());
  }
  if (auto* a = dynamic_cast<TZVAngleLayer*>(l)) {
    if (Start) updStartAngle->SetPosition(LayerPropsRound(a->GetStartAngle()));
    if (Sweep) updSweepAngle->SetPosition(LayerPropsRound(a->GetAngle()));
  }
  FLoading = was;
}

// Copies the whole layer into the controls, as the counterpart of ApplyControls; a property added
// to one usually needs its line in the other. FLoading is set throughout because assigning a
// control can raise its change event, which would write controls not yet loaded over the layer.
void TZVLayerProperties::LoadControls() {
  TZVLayer* l = Layer();
  if (!l) return;
  FLoading = true;
  LoadGeometry(true, true, true);
  edtName->SetText(l->Name());
  chkLayerVisible->SetChecked(l->Visible());
  chkLayerCropped->SetChecked(l->Cropped());
  chkLayerLocked->SetChecked(l->Locked());
  chkAspectRatio->SetChecked(l->AspectRatioLocked());
  chkIsMask->SetChecked(l->IsMask());
  chkMaskInverted->SetChecked(l->MaskInverted());
  chkMaskInverted->SetVisible(l->IsMask());
  auto* text = dynamic_cast<TZVTextLayer*>(l);
  auto* line = dynamic_cast<TZVLineLayer*>(l);
  auto* angle = dynamic_cast<TZVAngleLayer*>(l);
  if (auto* p = dynamic_cast<TZVPolylineLayer*>(l)) chkPolylineClosed->SetChecked(p->PolylineClosed());
  // In rotate mode 1 a text layer shows the rotation of its border; in the other modes, and for
  // other layers, the layer's own rotation is shown. ApplyControls makes the matching choice when
  // it writes.
  const double rot = FView && FView->TextRotateMode == 1 && text ? text->BorderRotate() : l->Rotate();
  updRotate->SetPosition(LayerPropsRound(rot));
  // A border counts as present only with both a colour and a width above 0. Otherwise the controls
  // show black and width 1, so that ticking the box gives a visible border at once.
  const bool border = l->BorderColor() != clZVNone && l->BorderWidth() > 0;
  chkBorder->SetChecked(border);
  btnBorderColor->SetSelectedColor(border ? l->BorderColor() : TColor(0));
  updBorderWidth->SetPosition(border ? l->BorderWidth() : 1);
  chkFill->SetChecked(l->FillColor() != clZVNone);
  btnFillColor->SetSelectedColor(l->FillColor() != clZVNone ? l->FillColor() : TColor(0xFFFFFF));
  // The slider shows whole percents cut off, not rounded: an opacity of 0.758 stands at 75.
  // ApplyControls repeats this calculation to see whether the slider was moved.
  trkFillOpacity->SetPosition(Integer(Trunc(l->FillOpacity() * 100)));
  // A missing second colour is what marks a fill without a gradient. The colour button still gets
  // a preset colour, ready for when a gradient is chosen.
  if (l->FillColor2() == clZVNone) {
    btnFillColor2->SetSelectedColor(0xFF0000);
    cmbGradient->SetItemIndex(0);
  } else {
    btnFillColor2->SetSelectedColor(l->FillColor2());
    cmbGradient->SetItemIndex(l->FillGradient() + 1);
  }
  trkOpacity->SetPosition(Integer(Trunc(l->Opacity() * 100)));
  cmbOperation->SetItemIndex(std::max<Integer>(0, l->Operation()));
  updEdgeFeather->SetPosition(l->AlphaEdgeFeathering());
  TZVVSoftShadow* ss = l->SoftShadow();
  // The dialog has one number for the shadow: the horizontal offset, or 0 when the shadow is
  // missing or disabled. The intensity shows 100 when the layer has no shadow object.
  updSoftShadow->SetPosition(ss && ss->Enabled ? ss->OffsetX : 0);
  updSSIntensity->SetPosition(ss ? ss->Intensity : 100);
  if (auto* s = dynamic_cast<TZVShapeLayer*>(l)) {
    cmbShape->SetItemIndex(s->Shape());
    updModifier->SetPosition(s->ShapeModifier());
  }
  if (line) {
    // A line with neither label text nor ruler mode shows as having no label, whatever position it
    // has stored.
    cmbLabelPosition->SetItemIndex(line->LabelText().empty() && !line->IsRuler() ? 0 : line->LabelPosition());
    chkRulerMode->SetChecked(line->IsRuler());
    cmbStartShape->SetItemIndex(line->LineStartShape());
    cmbEndShape->SetItemIndex(line->LineEndShape());
    updShapeSize->SetPosition(line->LineShapeSize());
    memText->SetTextValue(line->LabelText());
    updFontSize->SetPosition(line->Font()->Size());
    btnFontColor->SetSelectedColor(line->Font()->Color());
    cmbAlignment->SetItemIndex(line->LabelAlignment());
    cmbTextShape->SetItemIndex(line->BorderShape());
    chkReadOnly->SetChecked(line->ReadOnly());
  }
  if (text) {
    // The rich text editor is created the first time a layer with formatting is loaded and reused
    // by later loads. It takes the place of the plain memo and reaches down to the lower edge of
    // the font button. It starts disabled, and UpdateEnabling at the end of this method switches
    // it on if the text can be edited.
    if (text->EnableFormatting() && !RichEdit) {
      RichEdit = new TZVRichEdit(this);
      RichEdit->SetParent(tabText);
      RichEdit->SetBounds(memText->Left(), memText->Top(), memText->Width(),
                          btnSetFont->Top() + btnSetFont->Height() - memText->Top());
      RichEdit->SetAnchors(akLeft | akTop | akRight | akBottom);
      RichEdit->SetEnabled(false);
      RichEdit->SetTabOrder(0);
      // The toolbar settings are a local copy, so they have to be set back on the editor after the
      // change to take effect.
      TZVRichAutoToolbar bar = RichEdit->AutoToolbar();
      bar.Enabled = FView && FView->LayerOptions().Contains(loShowRichTextToolbar);
      bar.Position = TZVToolbarPosition(1);
      RichEdit->SetAutoToolbar(bar);
      RichEdit->OnChange = [this](TObject* s) { LayerControlChange(s); };
    }
    if (RichEdit) RichEdit->SetRTFText(text->RichText());
    memText->SetTextValue(text->Text());
    updFontSize->SetPosition(text->Font()->Size());
    btnFontColor->SetSelectedColor(text->Font()->Color());
    cmbAlignment->SetItemIndex(text->TextAlignment());
    cmbTextLayout->SetItemIndex(text->TextLayout());
    // The shape is found by its number as text. A shape outside the list, such as 120, gives index
    // -1 and leaves the combo unselected; ApplyControls then skips it and the layer keeps its
    // shape.
    cmbTextShape->SetItemIndex(cmbTextShape->Items()->IndexOf(std::to_string(text->BorderShape())));
    chkReadOnly->SetChecked(text->ReadOnly());
    chkAutoSize->SetChecked(text->AutoSize());
    chkWordWrap->SetChecked(text->WordWrap());
  }
  // The two text editors share one place, so exactly one of them is shown. The memo's line reads
  // the visibility set here and has to come second.
  if (RichEdit) RichEdit->SetVisible(text && text->EnableFormatting());
  memText->SetVisible(!(RichEdit && RichEdit->Visible()));
  if (angle) {
    updAngleFontSize->SetPosition(angle->Font()->Size());
    btnAngleFontColor->SetSelectedColor(angle->Font()->Color());
  }
  if (tabAdvanced->TabVisible()) {
    TStringList lines;
    l->GetProperties(&lines);
    memProps->SetTextValue(lines.Text());
  }
  FLoading = false;
  UpdateEnabling();
}

// Writes the controls to the layer after an edit, then updates the enabling and redraws the view.
// Most properties are written on every call, whichever control changed. Sender matters for those
// that could lose something if rewritten, namely position, size, formatted text and the angles;
// with a null Sender these stay untouched.
void TZVLayerProperties::ApplyControls(TObject* Sender) {
  if (FLoading) return;
  TZVLayer* l = Layer();
  if (!l) return;
  auto* text = dynamic_cast<TZVTextLayer*>(l);
  auto* line = dynamic_cast<TZVLineLayer*>(l);
  auto* angle = dynamic_cast<TZVAngleLayer*>(l);
  l->SetName(edtName->Text());
  l->SetVisible(chkLayerVisible->Checked());
  l->SetCropped(chkLayerCropped->Checked());
  l->SetLocked(chkLayerLocked->Checked());
  l->SetIsMask(chkIsMask->Checked());
  l->SetMaskInverted(chkMaskInverted->Checked());
  chkMaskInverted->SetVisible(chkIsMask->Checked());
  // Only the geometry field the user edited is written, so that a rounded shown value never
  // moves the others.
  if (Sender == edtPosX) l->SetPosX(LayerPropsInt(edtPosX, l->PosX()));
  else if (Sender == edtPosY) l->SetPosY(LayerPropsInt(edtPosY, l->PosY()));
  else if (Sender == edtWidth || Sender == edtHeight) {
    // Text that is no number keeps the current size, while 0 and negative numbers are raised to 1.
    if (Sender == edtWidth) l->SetWidth(std::max(1, LayerPropsInt(edtWidth, l->Width())));
    else l->SetHeight(std::max(1, LayerPropsInt(edtHeight, l->Height())));
    // Only the angle fields are read back. Reloading the position group would also replace the
    // text of the size edit the user is still typing in.
    LoadGeometry(false, true, true);
  }
  // The rotation, like the opacities below, is written only when the shown (rounded) value is no
  // longer the layer's, so that an edit elsewhere keeps a fractional value.
  const Integer rot = LayerPropsInt(edtRotate, 0);
  const Byte mode = FView ? FView->TextRotateMode : 0;
  // For text layers, mode 1 turns only the border and mode 2 turns border and layer together. Mode
  // 0, and layers that are not text, take the plain branch. Each value is compared on its own,
  // since border and layer may differ.
  if (text && mode >= 1) {
    if (rot != LayerPropsRound(text->BorderRotate())) text->SetBorderRotate(rot);
    if (mode == 2 && rot != LayerPropsRound(l->Rotate())) l->SetRotate(rot);
  } else if (rot != LayerPropsRound(l->Rotate())) {
    l->SetRotate(rot);
  }
  if (chkBorder->Checked()) {
    l->SetBorderColor(btnBorderColor->SelectedColor());
    l->SetBorderWidth(std::max(1, LayerPropsInt(edtBorderWidth, 1)));
  } else {
    // Switching the border off clears only its colour, and the stored width is left as it is.
    l->SetBorderColor(clZVNone);
  }
  l->SetFillColor(chkFill->Checked() ? btnFillColor->SelectedColor() : clZVNone);
  // Index 0 removes the second colour and thereby the gradient. With nothing selected, at -1,
  // neither branch runs and the layer keeps what it has.
  if (cmbGradient->ItemIndex() > 0) {
    l->SetFillColor2(btnFillColor2->SelectedColor());
    l->SetFillGradient(Byte(cmbGradient->ItemIndex() - 1));
  } else if (cmbGradient->ItemIndex() == 0) {
    l->SetFillColor2(clZVNone);
  }
  // The cut-off has to match the one in LoadControls. With rounding here, a stored 0.758 would
  // give 76 against the shown 75 and be overwritten with 0.75 by an edit of some other field.
  if (trkFillOpacity->Position() != Integer(Trunc(l->FillOpacity() * 100)))
    l->SetFillOpacity(trkFillOpacity->Position() / 100.0);
  if (trkOpacity->Position() != Integer(Trunc(l->Opacity() * 100))) l->SetOpacity(trkOpacity->Position() / 100.0);
  if (cmbOperation->ItemIndex() >= 0) l->SetOperation(TZVBlendOperation(cmbOperation->ItemIndex()));
  l->SetAlphaEdgeFeathering(std::max(0, LayerPropsInt(edtEdgeFeather, 0)));
  if (TZVVSoftShadow* ss = l->SoftShadow()) {
    const Integer v = LayerPropsInt(edtSoftShadow, 0);
    ss->Enabled = v > 0;
    if (v > 0) ss->OffsetX = ss->OffsetY = v;
    ss->Intensity = std::clamp(LayerPropsInt(edtSSIntensity, 100), 0, 100);
    // The shadow's fields are set directly and not through a setter of the layer, so the layer has
    // to be told of the change.
    l->Changed(true);
  }
  if (auto* s = dynamic_cast<TZVShapeLayer*>(l)) s->SetShapeModifier(LayerPropsInt(edtModifier, 0));
  // The memo, font, alignment, shape and read-only controls on the Text page serve lines and text
  // layers alike; here they set the label's properties.
  if (line) {
    // The tests for 0 or more here and below guard the casts: an unselected combo gives -1, which
    // Byte would turn into 255.
    if (cmbLabelPosition->ItemIndex() >= 0) line->SetLabelPosition(Byte(cmbLabelPosition->ItemIndex()));
    line->SetIsRuler(chkRulerMode->Checked());
    if (cmbStartShape->ItemIndex() >= 0) line->SetLineStartShape(Byte(cmbStartShape->ItemIndex()));
    if (cmbEndShape->ItemIndex() >= 0) line->SetLineEndShape(Byte(cmbEndShape->ItemIndex()));
    line->SetLineShapeSize(std::max(1, LayerPropsInt(edtShapeSize, 20)));
    line->SetLabelText(memText->GetText());
    line->Font()->SetSize(std::max(1, LayerPropsInt(edtFontSize, 10)));
    line->Font()->SetColor(btnFontColor->SelectedColor());
    if (cmbAlignment->ItemIndex() >= 0) line->SetLabelAlignment(Byte(cmbAlignment->ItemIndex()));
    if (cmbTextShape->ItemIndex() >= 0) line->SetBorderShape(Byte(cmbTextShape->ItemIndex()));
    line->SetReadOnly(chkReadOnly->Checked());
  }
  if (text) {
    // Formatted text is written only when the rich editor itself changed, so editing the name or
    // colour does not pass it through the editor again. The memo writes to a formatted layer only
    // if it was the one edited. Without formatting the memo holds the full text and is written
    // each time.
    if (text->EnableFormatting() && RichEdit && Sender == RichEdit) text->SetRichText(RichEdit->RTFText());
    else if (Sender == memText || !text->EnableFormatting()) text->SetText(memText->GetText());
    text->Font()->SetSize(std::max(1, LayerPropsInt(edtFontSize, 10)));
    text->Font()->SetColor(btnFontColor->SelectedColor());
    if (cmbAlignment->ItemIndex() >= 0) text->SetTextAlignment(Byte(cmbAlignment->ItemIndex()));
    if (cmbTextLayout->ItemIndex() >= 0) text->SetTextLayout(Byte(cmbTextLayout->ItemIndex()));
    if (cmbTextShape->ItemIndex() >= 0) {
      // The shape number is taken from the item's text, matching the search by text in
      // LoadControls. Text that is no number from 0 to 255 gives shape 0.
      char* end = nullptr;
      const std::string& t = cmbTextShape->Items()->Strings(cmbTextShape->ItemIndex());
      const long v = std::strtol(t.c_str(), &end, 10);
      text->SetBorderShape(Byte(end && !*end && v >= 0 && v < 256 ? v : 0));
    }
    text->SetAutoSize(chkAutoSize->Checked());
    text->SetReadOnly(chkReadOnly->Checked());
    text->SetWordWrap(chkWordWrap->Checked());
  }
  if (angle) {
    angle->Font()->SetSize(std::max(1, LayerPropsInt(edtAngleFontSize, 10)));
    angle->Font()->SetColor(btnAngleFontColor->SelectedColor());
    // An angle is written only from its own edit and only if it differs after rounding, so a
    // stored 30.4 shown as 30 keeps its fraction. The new start angle may affect the other fields,
    // so all but the start edit are reloaded, and typing there is not disturbed.
    if (Sender == edtStartAngle && LayerPropsInt(edtStartAngle, 0) != LayerPropsRound(angle->GetStartAngle())) {
      angle->SetStartAngle(LayerPropsInt(edtStartAngle, 0));
      LoadGeometry(true, false, true);
    } else if (Sender == edtSweepAngle && LayerPropsInt(edtSweepAngle, 0) != LayerPropsRound(angle->GetAngle())) {
      angle->SetAngle(LayerPropsInt(edtSweepAngle, 0));
      // After a change of the sweep only position and size are read back; the sweep edit is left
      // alone because the user is typing in it.
      LoadGeometry(true, false, false);
    }
  }
  UpdateEnabling();
  ViewChanged();
}

// Handles the border and fill boxes and the gradient list. During loading it refreshes only the
// enabling. Otherwise it applies with a null sender, which is enough because none of these three
// properties depends on who sent the change.
void TZVLayerProperties::StyleControlChange(TObject*) {
  if (FLoading) UpdateEnabling();
  else ApplyControls(nullptr);
}

// Derives the enabled state of the controls from the layer's kind, its supported features and the
// current settings of other controls. It changes nothing in the layer, so it may run during
// loading. The loading and applying methods call it last, when the controls it reads have their
// final values.
void TZVLayerProperties::UpdateEnabling() {
  TZVLayer* l = Layer();
  if (!l) return;
  const TZVLayerKind k = l->Kind();
  auto* line = dynamic_cast<TZVLineLayer*>(l);
  const Integer labelPos = cmbLabelPosition->ItemIndex();
  // The first flag means there is text to style, the second that its wording can be typed. A line
  // in ruler mode with label position 2 has the first but not the second, so its font can be set
  // while the memo is disabled.
  const bool r = k == zvlkText || (line && labelPos > 0);
  const bool t = k == zvlkText || (line && labelPos > 0 && !chkRulerMode->Checked());
  // Layer 0 cannot be cropped from this dialog.
  chkLayerCropped->SetEnabled(FLayerIndex > 0);
  chkPolylineClosed->SetEnabled(k == zvlkPolyline);
  btnRestoreSize->SetEnabled(k == zvlkImage && !l->IsOriginalSize());
  btnResetAR->SetEnabled(l->SupportsFeature(8));
  chkBorder->SetEnabled(l->SupportsFeature(0));
  const bool border = chkBorder->Enabled() && chkBorder->Checked();
  btnBorderColor->SetEnabled(border);
  edtBorderWidth->SetEnabled(border);
  updBorderWidth->SetEnabled(border);
  lblBorderWidth->SetEnabled(border);
  chkFill->SetEnabled(l->SupportsFeature(1));
  const bool fill = chkFill->Enabled() && chkFill->Checked();
  btnFillColor->SetEnabled(fill);
  trkFillOpacity->SetEnabled(fill);
  lblFillOpacity->SetEnabled(fill);
  const bool gradient = fill && l->SupportsFeature(2);
  cmbGradient->SetEnabled(gradient);
  lblGradient->SetEnabled(gradient);
  btnFillColor2->SetEnabled(gradient && cmbGradient->ItemIndex() > 0);
  // This looks at the edit and not at the layer, so the intensity controls follow the number shown
  // there.
  const bool ss = LayerPropsInt(edtSoftShadow, 0) != 0;
  edtSSIntensity->SetEnabled(ss);
  updSSIntensity->SetEnabled(ss);
  lblSSIntensity->SetEnabled(ss);
  cmbShape->SetEnabled(k == zvlkShape);
  lblShape->SetEnabled(k == zvlkShape);
  auto* shape = dynamic_cast<TZVShapeLayer*>(l);
  // The layer's own shape decides here, not the combo. cmbShapeChange therefore stores the new
  // shape before it reloads the controls.
  const bool modifier = shape && LayerPropsModifierShape(shape->Shape());
  edtModifier->SetEnabled(modifier);
  updModifier->SetEnabled(modifier);
  lblModifier->SetEnabled(modifier);
  // A line's end shapes do not depend on its label, so this group is enabled for every line, while
  // the ruler box and the text link below also need a label position above 0.
  for (TControl* c : std::initializer_list<TControl*>{lblLineLabel, lblLabelPosition, cmbLabelPosition, lblEndShapes,
                                                      lblStartShape, cmbStartShape, lblEndShape, cmbEndShape,
                                                      lblShapeSize, edtShapeSize, updShapeSize})
    c->SetEnabled(line != nullptr);
  chkRulerMode->SetEnabled(line && r);
  lnkEditText->SetEnabled(line && t);
  lblText->SetEnabled(t);
  memText->SetEnabled(t);
  if (RichEdit) RichEdit->SetEnabled(t);
  for (TControl* c : std::initializer_list<TControl*>{lblFont, edtFontSize, updFontSize, btnFontColor, btnSetFont,
                                                      lblAlignment, cmbAlignment, chkReadOnly, chkAutoSize})
    c->SetEnabled(r);
  const bool textShape = r && l->SupportsFeature(7);
  cmbTextShape->SetEnabled(textShape);
  lblTextShape->SetEnabled(textShape);
  cmbTextLayout->SetEnabled(k == zvlkText);
  lblTextLayout->SetEnabled(k == zvlkText);
  chkWordWrap->SetEnabled(k == zvlkText);
}

// Writes the snapshot back over all edits made since the dialog opened. FormClose also calls it
// when the window is closed another way, and FRestored keeps it from being done twice when the
// Cancel button was used.
void TZVLayerProperties::btnCancelClick(TObject*) {
  if (TZVLayer* l = Layer()) {
    l->SetProperties(FSnapshot.get());
    FRestored = true;
  }
  ViewChanged();
}

void TZVLayerProperties::btnRestoreSizeClick(TObject*) {
  if (auto* i = dynamic_cast<TZVImageLayer*>(Layer())) i->RestoreSize();
  ViewChanged();
  // The click changed the layer itself, so the controls are read back from it. Otherwise the next
  // edit would write outdated values over the new ones. The other buttons end the same way.
  LoadControls();
}

// Both font buttons, on the Text and the Angle page, lead here. The layer carries out the command
// on its own, and the reload then picks up its size and colour.
void TZVLayerProperties::btnSetFontClick(TObject*) {
  if (TZVLayer* l = Layer()) l->ApplyFontCommand(2, 0);
  ViewChanged();
  LoadControls();
}

void TZVLayerProperties::btnResetARClick(TObject*) {
  if (TZVLayer* l = Layer()) l->RestoreAspectRatio(true);
  ViewChanged();
  LoadControls();
}

void TZVLayerProperties::btnInvertAngleClick(TObject*) {
  if (auto* a = dynamic_cast<TZVAngleLayer*>(Layer())) a->InvertAngle();
  ViewChanged();
  LoadControls();
}

// ApplyControls does not write the closed flag, so this handler has to. Layers that are not
// polylines fail the cast and stay unchanged.
void TZVLayerProperties::chkPolylineClosedClick(TObject*) {
  if (FLoading) return;
  if (auto* p = dynamic_cast<TZVPolylineLayer*>(Layer())) p->SetPolylineClosed(chkPolylineClosed->Checked());
  ViewChanged();
  UpdateEnabling();
}

void TZVLayerProperties::chkAspectRatioClick(TObject*) {
  // LoadControls sets this box and this handler calls LoadControls, so without the guard the two
  // could call each other again. The lock is written only here, not in ApplyControls.
  if (FLoading) return;
  if (TZVLayer* l = Layer()) l->SetAspectRatioLocked(chkAspectRatio->Checked());
  ViewChanged();
  LoadControls();
}

// ApplyControls leaves the shape number to this handler. With the aspect ratio locked, the new
// shape has its ratio restored at once. The reload then shows its size and modifier and enables
// the modifier edit if the shape uses one.
void TZVLayerProperties::cmbShapeChange(TObject*) {
  if (FLoading) return;
  if (auto* s = dynamic_cast<TZVShapeLayer*>(Layer())) {
    if (cmbShape->ItemIndex() >= 0) s->SetShape(Byte(cmbShape->ItemIndex()));
    if (chkAspectRatio->Checked()) s->RestoreAspectRatio(true);
  }
  ViewChanged();
  LoadControls();
}

void TZVLayerProperties::lnkEditTextClick(TObject*) { PageControl1->SetActivePage(tabText); }

// Hands the edited text of the Advanced page to the layer as a property list, the same form in
// which GetProperties filled the memo. A single update can change several properties, so the
// controls are reloaded afterwards. Cancel still undoes it, since the snapshot is not renewed.
void TZVLayerProperties::btnUpdatePropsClick(TObject*) {
  if (TZVLayer* l = Layer()) {
    TStringList lines;
    lines.SetText(memProps->GetText());
    l->SetProperties(&lines);
  }
  ViewChanged();
  LoadControls();
}

// A Shift-click on the layer's label makes all pages visible, including those FormShow hid for
// this kind of layer and the Advanced page when the settings turn it off. FormShow works out the
// visibility again the next time the form is shown.
void TZVLayerProperties::lblSelectedLayerMouseUp(TObject*, TMouseButton, TShiftState Shift, Integer, Integer) {
  if (!Shift.Contains(ssShift)) return;
  for (Integer i = 0; i < PageControl1->PageCount(); ++i) PageControl1->Pages(i)->SetTabVisible(true);
}

void TZVLayerProperties::FormClose(TObject*, TCloseAction&) {
  // The page is remembered after Cancel as well as after OK.
  LastPage = PageControl1->ActivePageIndex();
  // Closing the window any other way than OK is a Cancel: the layer goes back to the snapshot.
  if (ModalResult() != mrOk && !FRestored && FSnapshot->Count() > 0) btnCancelClick(this);
}

// Stretches the wide controls and keeps three buttons at the right edge. That edge leaves the same
// margin on the right as the name label has on the left: on a page 416 wide with the label at 8 it
// is 408, so the memo at 8 becomes 400 wide. The lower limit of 10 keeps widths positive on a very
// narrow page.
void TZVLayerProperties::PageControl1Resize(TObject*) {
  const Integer e = tabGeneral->Width() - lblName->Left();
  edtName->SetWidth(std::max(10, e - edtName->Left()));
  memText->SetWidth(std::max(10, e - memText->Left()));
  // The rich editor exists only once a formatted text layer has been loaded.
  if (RichEdit) RichEdit->SetWidth(std::max(10, e - RichEdit->Left()));
  for (TBitBtn* b : {btnSetFont, btnResetAR, btnRestoreSize}) b->SetLeft(e - b->Width());
}

// Paints a dialog's background into the image according to the global style: 0 hides it, 1 draws
// stripes, 2 draws brushed metal and any other value tiles the configured graphic. An empty area
// is left unpainted, though the visibility is still set.
void PaintDialogBackgroundImage(TImage* Image, Integer Width, Integer Height) {
  TZVRadudizGlobalSettings* s = GetGlobalSettings();
  const Byte style = s->GetDialogBackgroundStyle();
  Image->SetVisible(style != 0);
  if (style == 0 || Width <= 0 || Height <= 0) return;
  TBitmap* b = Image->Picture()->Bitmap();
  if (style == 1) {
    PaintStripesBackground(b, Width, Height);
  } else if (style == 2) {
    PaintBrushedMetalBackground(b, Width, Height);
  } else {
    // The tiling draws on a canvas that must already have its full size, so the bitmap is set up
    // first. The other two painters are given the bitmap together with the size.
    b->SetPixelFormat(pf24bit);
    b->SetSize(Width, Height);
    TileGraphicOnCanvas(b->Canvas(), Width, Height, s->DialogBackgroundGraphic);
  }
  Image->Invalidate();
}

// Shows the dialog for one layer and returns true unless it ended with mrCancel. Without a view,
// or with a view that has no layers, it returns false and shows nothing. The layer is changed in
// place, so a caller has nothing to apply afterwards.
bool ExecuteLayerPropertiesDialog(TRadudizView* View, Integer Index) {
  if (!View || View->GetLayerCount() == 0) return false;
  TZVRadudizGlobalSettings* s = GetGlobalSettings();
  auto form = std::make_unique<TZVLayerProperties>(View->Owner());
  // A size of 0 means none has been saved yet, and the form keeps the one from its constructor.
  if (s->LayerPropertiesWidth > 0 && s->LayerPropertiesHeight > 0)
    form->SetClientSize(s->LayerPropertiesWidth, s->LayerPropertiesHeight);
  form->SetView(View, Index);
  // The hook runs after SetView and before the form is shown, so it receives a form already bound
  // to its layer, but FormShow still has to load the controls.
  if (View->OnShowDialog) View->OnShowDialog(View, 0, form.get());
  const TModalResult r = form->ShowModal();
  // The size has to be read before the form is destroyed, and it is kept after Cancel too.
  s->LayerPropertiesWidth = form->ClientWidth();
  s->LayerPropertiesHeight = form->ClientHeight();
  form.reset();
  View->Update();
  return r != mrCancel;
}
