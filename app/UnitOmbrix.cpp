// The main window: its components built in code, start-up and shut-down, and the handlers that
// run the composition, the zoom buttons and the guide page.
#include "UnitOmbrix.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "Dialogs.h"
#include "ImageControl.h"
#include "ImgList.h"
#include "KvBmpBtn.h"
#include "KvPanel.h"
#include "KvRadChk.h"
#include "KvSpnEdt.h"
#include "KvStatus.h"
#include "KvToolBtn.h"
#include "KvTrkBar.h"
#include "Menus.h"
#include "MessageBox.h"
#include "OmbrixPictures.h"
#include "ShellApi.h"
#include "SmMenuStylers.h"
#include "SmMenus.h"
#include "StdCtrls.h"
#include "StrUtils.h"
#include "radudizproc.h"
#include "radudizview.h"
#include "zvscopeexit.h"
#include "KvPageCtl.h"

// FormCreate copies GetProgramFolder's answer here. A later OverrideProgramFolder changes what
// GetProgramFolder and GuidePage return, but not this copy.
std::string ProgramFolder;
// The items made in BuildMenu stand for 0 to 5. FormCreate starts with 6, which has no item among
// them and for which GuidePage picks a guide of its own.
Byte CurrentLanguage = 0;

namespace {

// A static inside a function is built on its first use, so the override can be set at any time,
// even while other globals are still being initialised.
std::string& ProgramFolderOverride() {
  static std::string folder;
  return folder;
}

// Colours are written as one number with blue in the highest byte: 246 * 65536 + 240 * 256 + 226 =
// 16183522. The comments beside them list red, green and blue.
constexpr TColor kWindowColor = 16183522;     // 226, 240, 246
constexpr TColor kFrameBlue = 13408306;       // 50, 152, 204
constexpr TColor kSelStart = 15979149;        // 141, 210, 243
constexpr TColor kSelStop = 14789433;         // 57, 171, 225
constexpr TColor kSelFrame = 13664560;        // 48, 129, 208
constexpr TColor kGroupStop = 15853777;       // 209, 232, 241

// Shared look of the toolbar and zoom buttons. The UseToolbar switches are off so that the bounds,
// layout and caption set by BuildToolbar and BuildViewPanel are the ones that count.
void StyleToolButton(TKvToolButton* B) {
  B->SetVisualStyle(vsGradient);
  B->SetGradientColorStyle(gcsCustom);
  B->SetSelectionColorStart(kSelStart);
  B->SetSelectionColorStop(kSelStop);
  B->SetSelectionFrameColor(kSelFrame);
  B->SetUseToolbarButtonLayout(false);
  B->SetUseToolbarButtonSize(false);
  B->SetUseToolbarShowCaption(false);
  B->SetUseToolbarVisualStyle(false);
}

// Creates a component that belongs to Owner, so the returned pointer must not be deleted by the
// caller. The name matters beyond this code: ApplyLanguageSection finds components by it, so
// renaming one cuts it off from its lines in the language files.
template <typename T>
T* Make(TComponent* Owner, TWinControl* Parent, const char* Name) {
  T* c = new T(Owner);
  c->SetName(Name);
  // Menus, image lists and dialogs are no controls and have no parent; the compile-time test
  // leaves the SetParent call out for them.
  if constexpr (std::is_base_of_v<TControl, T>)
    if (Parent) c->SetParent(Parent);
  return c;
}

TLabel* MakeLabel(TComponent* Owner, TWinControl* Parent, const char* Name, const char* Caption, Integer X,
                  Integer Y) {
  auto* l = Make<TLabel>(Owner, Parent, Name);
  // Lets the gradient of the group box show behind the text.
  l->SetTransparent(true);
  l->SetCaption(Caption);
  l->SetLeft(X);
  l->SetTop(Y);
  return l;
}

// A group box title: bold navy, in the box's top-left corner.
void MakeTitle(TLabel* L) {
  // The label stops following its parent's font and starts from that font's face and size, so that
  // bold and navy apply to the title alone. L must already have a parent, because the font is read
  // through it.
  L->SetParentFont(false);
  L->SetFont(*L->Parent()->Font());
  L->Font()->SetStyle(TFontStyles{fsBold});
  L->Font()->SetColor(clNavy);
}

// The new box is put below its siblings by hand, since several boxes aligned to the top are laid
// out by their position. The caption is a blank; the visible title is a label or check box placed
// over the top-left corner.
TKvGroupBox* MakeGroupBox(TComponent* Owner, TWinControl* Parent, const char* Name, Integer Height) {
  auto* g = Make<TKvGroupBox>(Owner, Parent, Name);
  g->SetAlign(alTop);
  g->SetHeight(Height);
  g->SetCaption(" ");
  g->SetGroupStyle(gsUnderline);
  g->SetVisualStyle(vsGradient);
  g->SetGradientColorStyle(gcsCustom);
  g->SetGradientColorStop(kGroupStop);
  // Stacked from the top in creation order: below every box already there.
  Integer top = 0;
  for (Integer i = 0; i < Parent->ControlCount(); ++i) {
    TControl* c = Parent->Controls(i);
    // The lowest bottom edge wins: after boxes of 111 and 63 laid out from 0, the third one starts
    // at 174. The new box itself is left out, or its own height would push it down.
    if (c != g && c->Align() == alTop) top = std::max(top, c->Top() + c->Height());
  }
  g->SetTop(top);
  return g;
}

TKvTrackBar* MakeTrackBar(TComponent* Owner, TWinControl* Parent, const char* Name, Integer Top,
                          const TBitmap* Thumb) {
  auto* t = Make<TKvTrackBar>(Owner, Parent, Name);
  t->SetBounds(10, Top, 181, 24);
  // Positions are percentages from 0 to 100, and CurrentSettings and UpdatePercentLabels subtract
  // some of them from 100. Another maximum would break both.
  t->SetMax(100);
  t->SetPosition(0);
  t->SetShowTicks(false);
  t->SetCustomThumb(Thumb);
  t->SetTrackColor(kWindowColor);
  t->SetTrackOffset(10);
  t->SetTrackFrame(fsFlat);
  t->SetTrackFrameColor(kFrameBlue);
  t->SetTrackWidth(4);
  return t;
}

TKvSpinEdit* MakeSpinEdit(TComponent* Owner, TWinControl* Parent, const char* Name, Integer X, Integer Y,
                          Integer W) {
  auto* s = Make<TKvSpinEdit>(Owner, Parent, Name);
  s->SetBounds(X, Y, W, 21);
  s->SetIntegersOnly(true);
  // A field emptied while retyping stays empty: without AllowBlank, reading it would write Min
  // in front of the caret, and the digit typed next would join it ("5" becoming "50").
  s->SetAllowBlank(true);
  s->SetAllowKeyEdit(true);
  s->SetFlatButtons(true);
  s->SetFrameVisible(true);
  return s;
}

}  // namespace

// The override wins over the folder of the executable. The result ends in a slash either way, so
// callers append file names directly: "/opt/ombrix" set as override comes back as "/opt/ombrix/".
std::string GetProgramFolder() {
  std::string folder = ProgramFolderOverride();
  if (folder.empty()) {
    const std::string exe = Application->ExeName();
    const size_t slash = exe.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
  }
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

void OverrideProgramFolder(const std::string& Folder) { ProgramFolderOverride() = Folder; }

// ---- construction ---------------------------------------------------------------------------

TFrmOmbrix::TFrmOmbrix(TComponent* AOwner) : TForm(AOwner) {
  // The order matters. Handlers are connected only after the components have their starting
  // values, so setting a slider or a radio button while building starts no composition. FormCreate
  // comes last because it uses the components and loads the saved options into a window that is
  // complete.
  InstallOmbrix();
  BeginLoading();
  BuildComponents();
  EndLoading();
  WireEvents();
  FormCreate(this);
}

TFrmOmbrix::~TFrmOmbrix() {
  // The controls outlive this part of the window while they are freed: no handler may reach it.
  KvPanel5->OnResize = nullptr;
  // An exception that leaves a destructor ends the program, so one thrown while the options are
  // saved is reported here and the destruction goes on.
  try {
    FormDestroy(this);
  } catch (const std::exception& e) {
    Application->HandleException(this, &e);
  }
}

void TFrmOmbrix::BuildComponents() {
  // ApplyLanguageSection looks for a section with the form's name, so this is also the section
  // title for this window in a language file.
  SetName("FrmOmbrix");
  SetBounds(183, 120, 740, 540);
  SetConstraints(TSizeConstraints{600, 460, 0, 0});
  SetPosition(poScreenCenter);
  SetColor(kWindowColor);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);

  // The image lists come before the toolbar, the view panel and the menu, which are each given one
  // of these pointers while they are built.
  ImageListBtn = Make<TImageList>(this, nullptr, "ImageListBtn");
  FillButtonImages(ImageListBtn);
  ImageListBar = Make<TImageList>(this, nullptr, "ImageListBar");
  FillToolbarImages(ImageListBar);
  ColorDialog1 = Make<TColorDialog>(this, nullptr, "ColorDialog1");
  // The open and save dialogs are built when first used (EnsureFileDialogs): the first window
  // does not wait for them.

  BuildToolbar();
  KvStatusBar1 = Make<TKvStatusBar>(this, this, "KvStatusBar1");
  KvStatusBar1->SetAlign(alBottom);
  KvStatusBar1->SetHeight(19);
  KvStatusBar1->SetBorderOuter(fsFlat);
  KvStatusBar1->SetBorderSides(TSides{sdTop});
  KvStatusBar1->SetFlatColor(14458981);
  KvStatusBar1->SetVisualStyle(vsGradient);
  KvStatusBar1->SetGradientColorStyle(gcsCustom);
  KvStatusBar1->SetGradientColorStart(kWindowColor);
  KvStatusBar1->SetGradientColorStop(16112549);
  KvStatusPane1 = Make<TKvStatusPane>(this, KvStatusBar1, "KvStatusPane1");
  KvStatusPane1->SetAlign(alClient);

  // Takes the room that the toolbar above and the status bar below leave; the settings pages and
  // the view are both placed inside it.
  KvPanel2 = Make<TKvPanel>(this, this, "KvPanel2");
  KvPanel2->SetAlign(alClient);
  KvPanel2->SetBorderOuter(fsNone);
  KvPanel2->SetBorderWidth(5);
  KvPanel2->SetColor(kWindowColor);
  BuildPages();
  KvPanel8 = Make<TKvPanel>(this, KvPanel2, "KvPanel8");
  KvPanel8->SetAlign(alRight);
  KvPanel8->SetWidth(5);
  KvPanel8->SetBorderOuter(fsNone);
  KvPanel8->SetColor(kWindowColor);
  BuildViewPanel();
  BuildMenu();
}

void TFrmOmbrix::BuildToolbar() {
  KvPanel1 = Make<TKvPanel>(this, this, "KvPanel1");
  KvPanel1->SetAlign(alTop);
  KvPanel1->SetHeight(75);
  KvPanel1->SetBorderOuter(fsNone);
  Image1 = Make<TImage>(this, KvPanel1, "Image1");
  Image1->SetAlign(alClient);
  // The background bitmap is only 8 pixels wide and is stretched across the panel. Its height of
  // 75 equals the panel's, so the gradient keeps its rows and its bottom line.
  Image1->SetStretch(true);
  Image1->Picture()->SetGraphic(MakeToolbarBackground());
  // Each row holds the address of the member that receives the finished button, so one loop can
  // create the buttons and fill the fields.
  struct TToolDef {
    TKvToolButton** Field;
    const char* Name;
    const char* Caption;
    Integer Left, Image;
  };
  const TToolDef defs[] = {{&BtnOpen, "BtnOpen", "&Open", 5, 0},
                           {&BtnSaveAs, "BtnSaveAs", "&Save As", 107, 1},
                           {&BtnNewVer, "BtnNewVer", "Help", 619, 3}};
  for (const TToolDef& d : defs) {
    auto* b = Make<TKvToolButton>(this, KvPanel1, d.Name);
    StyleToolButton(b);
    b->SetBounds(d.Left, 10, 99, 65);
    b->SetCaption(d.Caption);
    b->SetLayout(blGlyphTop);
    b->SetShowCaption(true);
    b->SetImages(ImageListBar);
    b->SetImageIndex(d.Image);
    *d.Field = b;
  }
  // Image 2 is the grey disk. The button starts disabled, as no picture is loaded yet.
  BtnSaveAs->SetDisabledIndex(2);
  BtnSaveAs->SetEnabled(false);
  // Set after the bounds, so the distance to the right edge that is kept on resizing is the one
  // from the design position.
  BtnNewVer->SetAnchors(akTop | akRight);
}

void TFrmOmbrix::BuildViewPanel() {
  KvPanel4 = Make<TKvPanel>(this, KvPanel2, "KvPanel4");
  KvPanel4->SetAlign(alClient);
  KvPanel4->SetBorderOuter(fsFlat);
  KvPanel4->SetFlatColor(kFrameBlue);
  KvPanel5 = Make<TKvPanel>(this, KvPanel4, "KvPanel5");
  KvPanel5->SetAlign(alBottom);
  KvPanel5->SetHeight(36);
  KvPanel5->SetBorderOuter(fsNone);
  KvPanel6 = Make<TKvPanel>(this, KvPanel5, "KvPanel6");
  // Centres the bar for the panel's width at this moment; WireEvents installs a handler that
  // repeats the calculation whenever the panel is resized.
  KvPanel6->SetBounds((KvPanel5->Width() - 131) / 2, 2, 131, 32);
  KvPanel6->SetAnchors(akTop);
  KvPanel6->SetBorderOuter(fsNone);
  struct TZoomDef {
    TKvToolButton** Field;
    const char* Name;
    const char* Hint;
    Integer Image;
  };
  // The two zoom fields are named the other way round from their effect: BtnZoomOut carries the
  // hint "Zoom in" and enlarges, BtnZoomIn reduces. Hints, images and click handlers agree with
  // each other, so go by them and not by the names.
  const TZoomDef defs[] = {{&BtnFit, "BtnFit", "Fit", 3},
                           {&BtnReal, "BtnReal", "Real size", 4},
                           {&BtnZoomOut, "BtnZoomOut", "Zoom in", 5},
                           {&BtnZoomIn, "BtnZoomIn", "Zoom out", 6}};
  // The buttons start at 8, 38, 68 and 98, and the last one ends at 124 within the bar's 131
  // pixels.
  Integer left = 8;
  for (const TZoomDef& d : defs) {
    auto* b = Make<TKvToolButton>(this, KvPanel6, d.Name);
    StyleToolButton(b);
    b->SetBounds(left, 3, 26, 26);
    b->SetShowCaption(false);
    b->SetImages(ImageListBtn);
    b->SetImageIndex(d.Image);
    b->SetHint(d.Hint);
    b->SetShowHint(true);
    *d.Field = b;
    left += 30;
  }
  RadudizDis = Make<TRadudiz>(this, KvPanel4, "RadudizDis");
  // The view gets what the zoom bar's panel at the bottom leaves free.
  RadudizDis->SetAlign(alClient);
  RadudizDis->SetBackground(clBtnFace);
  RadudizDis->SetBorderStyle(bsNone);
  RadudizDis->SetZoomFilter(rfFastLinear);
  RadudizDis->SetBackgroundStyle(zvbsChessboard);
  RadudizDis->MouseWheelParams()->SetAction(zvmwZoom);
  RadudizDis->SetPlaySpeed(1.0);
}

void TFrmOmbrix::BuildPages() {
  TWinControl* sheets[2];
  KvPageControl1 = Make<TKvPageControl>(this, KvPanel2, "KvPageControl1");
  KvPageControl1->SetAlign(alRight);
  KvPageControl1->SetWidth(250);
  KvPageControl1->SetTabStyle(tsRoundCorners);
  KvPageControl1->SetTabHeight(19);
  KvPageControl1->SetFlatColor(kFrameBlue);
  KvPageControl1->SetFlatColorAdjustment(30);
  KvPageControl1->SetShowShadow(false);
  // Sheets are created without a parent because SetPageControl is what attaches them; their order
  // here is the order of the tabs.
  TabSheet1 = Make<TKvTabSheet>(this, nullptr, "TabSheet1");
  TabSheet1->SetPageControl(KvPageControl1);
  TabSheet1->SetCaption("Standard");
  TabSheet1->SetColor(kWindowColor);
  TabSheet2 = Make<TKvTabSheet>(this, nullptr, "TabSheet2");
  TabSheet2->SetPageControl(KvPageControl1);
  TabSheet2->SetCaption("Additional");
  TabSheet2->SetColor(kWindowColor);
  KvPageControl1->SetActivePage(TabSheet1);
  sheets[0] = TabSheet1;
  sheets[1] = TabSheet2;
  KvPanel3 = Make<TKvPanel>(this, sheets[0], "KvPanel3");
  KvPanel7 = Make<TKvPanel>(this, sheets[1], "KvPanel7");
  // Both sheets get an inner panel with the same margin, and the group boxes are stacked on that
  // panel instead of on the sheet.
  for (TKvPanel* p : {KvPanel3, KvPanel7}) {
    p->SetAlign(alClient);
    p->SetBorderOuter(fsNone);
    p->SetBorderWidth(6);
    p->SetColor(kWindowColor);
  }
  BuildStandardSheet(KvPanel3);
  BuildAdditionalSheet(KvPanel7);
}

void TFrmOmbrix::BuildStandardSheet(TKvPanel* Sheet) {
  // The strip is freed when this method returns, so the three track bars have to be given it
  // within the method.
  const auto thumb = MakeThumbStrip();
  KvGroupBox1 = MakeGroupBox(this, Sheet, "KvGroupBox1", 111);
  Label6 = MakeLabel(this, KvGroupBox1, "Label6", "Postion", 4, 0);
  MakeTitle(Label6);
  struct TPosDef {
    TKvBmpButton** Field;
    const char* Name;
    Integer Tag, X, Y;
    const char* Hint;
  };
  // The tag does double duty: MakePositionFace draws the arrow by it, and GetReflectionPosition
  // returns it as the side, 1 left, 2 top, 3 right, 4 bottom. Changing a tag changes the composed
  // result, not just the picture.
  const TPosDef defs[] = {{&BtnLeft, "BtnLeft", 1, 14, 50, "Left"},
                          {&BtnTop, "BtnTop", 2, 47, 24, "Top"},
                          {&BtnRight, "BtnRight", 3, 78, 50, "Right"},
                          {&BtnBottom, "BtnBottom", 4, 47, 75, "Bottom"}};
  for (const TPosDef& d : defs) {
    auto* b = Make<TKvBmpButton>(this, KvGroupBox1, d.Name);
    b->SetBounds(d.X, d.Y, 33, 23);
    b->SetTag(d.Tag);
    b->SetHint(d.Hint);
    b->SetShowHint(true);
    // A common group index makes the four buttons exclude each other, so pressing one releases the
    // others.
    b->SetGroupIndex(2);
    b->Bitmaps()->SetTransparentColor(kPositionTransparent);
    b->Bitmaps()->SetUp(MakePositionFace(d.Tag, 0).get());
    b->Bitmaps()->SetDown(MakePositionFace(d.Tag, 1).get());
    b->Bitmaps()->SetStayDown(MakePositionFace(d.Tag, 1).get());
    b->Bitmaps()->SetHot(MakePositionFace(d.Tag, 2).get());
    *d.Field = b;
  }
  // The reflection lies at the bottom until the options or the user choose another side.
  BtnBottom->SetDown(true);
  Image2 = Make<TImage>(this, KvGroupBox1, "Image2");
  Image2->SetBounds(52, 53, 23, 17);
  Image2->Picture()->SetGraphic(MakePositionPicture());
  Label8 = MakeLabel(this, KvGroupBox1, "Label8", "Space", 124, 55);
  // Automatic sizing has to be off before the bounds are set; otherwise the label would shrink to
  // its text and right alignment would have no effect. The text then ends at 164, just before the
  // spin edit at 168.
  Label8->SetAutoSize(false);
  Label8->SetAlignment(taRightJustify);
  Label8->SetBounds(114, 55, 50, 14);
  SpinEditSpc = MakeSpinEdit(this, KvGroupBox1, "SpinEditSpc", 168, 51, 53);
  // The minimum is more than an input limit: RunComposition derives from it how deep the
  // reflection is kept, here 500. Widening the range therefore makes it keep more.
  SpinEditSpc->SetMin(-500);
  SpinEditSpc->SetMax(500);

  KvGroupBox2 = MakeGroupBox(this, Sheet, "KvGroupBox2", 63);
  Label7 = MakeLabel(this, KvGroupBox2, "Label7", "Size", 4, 0);
  MakeTitle(Label7);
  TrackBarSize = MakeTrackBar(this, KvGroupBox2, "TrackBarSize", 28, thumb.get());
  Label9 = MakeLabel(this, KvGroupBox2, "Label9", "100%", 196, 33);

  KvGroupBox4 = MakeGroupBox(this, Sheet, "KvGroupBox4", 89);
  Label10 = MakeLabel(this, KvGroupBox4, "Label10", "Transparency", 4, 0);
  MakeTitle(Label10);
  TrackBarTranBegin = MakeTrackBar(this, KvGroupBox4, "TrackBarTranBegin", 26, thumb.get());
  Label1 = MakeLabel(this, KvGroupBox4, "Label1", "0%", 196, 31);
  TrackBarTranEnd = MakeTrackBar(this, KvGroupBox4, "TrackBarTranEnd", 56, thumb.get());
  Label2 = MakeLabel(this, KvGroupBox4, "Label2", "100%", 196, 61);

  KvGroupBox5 = MakeGroupBox(this, Sheet, "KvGroupBox5", 60);
  Label12 = MakeLabel(this, KvGroupBox5, "Label12", "Color", 4, 0);
  MakeTitle(Label12);
  struct TRadioDef {
    TKvRadioButton** Field;
    const char* Name;
    const char* Caption;
    Integer X;
  };
  // The doubled ampersand shows as a single one; a lone one would mark an accelerator key.
  const TRadioDef radios[] = {{&RadioButtonColor, "RadioButtonColor", "Colorful", 14},
                              {&RadioButtonH, "RadioButtonH", "Gray", 100},
                              {&RadioButtonBW, "RadioButtonBW", "Black && White", 160}};
  for (const TRadioDef& d : radios) {
    auto* r = Make<TKvRadioButton>(this, KvGroupBox5, d.Name);
    r->SetBounds(d.X, 28, 80, 17);
    r->SetCaption(d.Caption);
    r->SetHotTrack(true);
    *d.Field = r;
  }
  RadioButtonColor->SetChecked(true);
  // Hidden, but still wired and still read: GetColorMode returns 2 if it gets checked.
  RadioButtonBW->SetVisible(false);
}

void TFrmOmbrix::BuildAdditionalSheet(TKvPanel* Sheet) {
  KvGroupBox6 = MakeGroupBox(this, Sheet, "KvGroupBox6", 89);
  Label14 = MakeLabel(this, KvGroupBox6, "Label14", "Alpha Channel", 4, 0);
  MakeTitle(Label14);
  CheckBoxRemoveAlpa = Make<TKvCheckBox>(this, KvGroupBox6, "CheckBoxRemoveAlpa");
  CheckBoxRemoveAlpa->SetBounds(21, 30, 190, 17);
  CheckBoxRemoveAlpa->SetCaption("Remove Alpha Channel");
  PanelBkColor = Make<TKvPanel>(this, KvGroupBox6, "PanelBkColor");
  PanelBkColor->SetBounds(21, 56, 41, 17);
  PanelBkColor->SetBorderOuter(fsFlat);
  PanelBkColor->SetColor(clWhite);
  PanelBkColor->SetParentColor(false);
  Label11 = MakeLabel(this, KvGroupBox6, "Label11", "Background fill color", 68, 58);

  KvGroupBox3 = MakeGroupBox(this, Sheet, "KvGroupBox3", 138);
  CheckBoxWave = Make<TKvCheckBox>(this, KvGroupBox3, "CheckBoxWave");
  CheckBoxWave->SetBounds(4, 0, 80, 17);
  CheckBoxWave->SetCaption("Wave");
  CheckBoxWave->SetParentFont(false);
  // The box has a check box as its title, so the look that MakeTitle gives to labels is repeated
  // here by hand.
  CheckBoxWave->SetFont(*KvGroupBox3->Font());
  CheckBoxWave->Font()->SetStyle(TFontStyles{fsBold});
  CheckBoxWave->Font()->SetColor(clNavy);
  Label3 = MakeLabel(this, KvGroupBox3, "Label3", "Amplitude", 20, 36);
  Label4 = MakeLabel(this, KvGroupBox3, "Label4", "Wave Length", 20, 62);
  Label5 = MakeLabel(this, KvGroupBox3, "Label5", "Phase", 20, 88);
  SpinEditZF = MakeSpinEdit(this, KvGroupBox3, "SpinEditZF", 104, 33, 45);
  SpinEditZF->SetValue(10);
  SpinEditBC = MakeSpinEdit(this, KvGroupBox3, "SpinEditBC", 104, 59, 45);
  SpinEditBC->SetValue(30);
  SpinEditXW = MakeSpinEdit(this, KvGroupBox3, "SpinEditXW", 104, 85, 45);
  SpinEditXW->SetMin(0);
  // The phase is an angle in whole degrees, and 360 would repeat 0.
  SpinEditXW->SetMax(359);
}

void TFrmOmbrix::BuildMenu() {
  SmMenuFantasyStyler1 = Make<TSmMenuFantasyStyler>(this, nullptr, "SmMenuFantasyStyler1");
  TSmMenuFantasyStyler* s = SmMenuFantasyStyler1;
  s->SetStyle(SmMenus::fsCustom);
  s->Background()->SetColor(clWhite);
  s->IconBar()->SetColor(clWhite);
  s->IconBar()->SetColorTo(kSelStart);
  s->IconBar()->SetGradientDirection(SmMenus::gdVertical);
  s->IconBar()->SetCheckColor(11005439);
  s->IconBar()->SetCheckColorTo(clWhite);
  s->IconBar()->SetRadioColor(11005439);
  s->IconBar()->SetRadioColorTo(clWhite);
  s->IconBar()->SetCheckBorder(clNone);
  s->IconBar()->SetRadioBorder(clNone);
  s->SelectedItem()->SetColor(kSelStart);
  s->SelectedItem()->SetColorTo(kSelStop);
  s->SelectedItem()->SetBorderColor(kSelFrame);
  s->SelectedItem()->SetCheckBorder(kSelFrame);
  s->SelectedItem()->SetRadioBorder(kSelFrame);
  s->SelectedItem()->Font()->SetName("Tahoma");
  s->SelectedItem()->Font()->SetColor(clWhite);
  s->RootItem()->SetColor(kSelStart);
  s->RootItem()->SetColorTo(kSelStop);
  s->RootItem()->SetGradientDirection(SmMenus::gdVertical);
  s->RootItem()->Font()->SetName("Tahoma");
  s->RootItem()->Font()->SetColor(clWhite);
  s->RootItem()->SetSelectedColor(kSelStart);
  s->RootItem()->SetSelectedColorTo(clWhite);
  s->RootItem()->SetSelectedBorderColor(kSelFrame);
  s->RootItem()->SetSelectedTextColor(clBlack);
  s->RootItem()->SetHoverColor(kSelStart);
  s->RootItem()->SetHoverColorTo(kSelStart);
  s->RootItem()->SetHoverBorderColor(kSelFrame);
  s->RootItem()->SetHoverTextColor(clBlack);
  s->Separator()->SetColor(15130800);
  s->Separator()->SetColorTo(15130800);
  s->SideBar()->Font()->SetName("Tahoma");
  s->SideBar()->Font()->SetHeight(-19);
  s->SideBar()->Font()->SetStyle(TFontStyles{fsBold, fsItalic});
  s->SideBar()->Font()->SetColor(clWhite);
  s->Font()->SetName("Tahoma");
  s->Font()->SetColor(clMenuText);
  s->SetMenuBorderColor(clNone);

  SmMainMenu1 = Make<TSmMainMenu>(this, nullptr, "SmMainMenu1");
  // Holds back menu updates until the items, their images and the styler are in place.
  SmMainMenu1->BeginUpdate();
  SmMainMenu1->SetImages(ImageListBtn);
  // The form owns each item, while Parent decides where it appears; items are added in the order
  // of the calls.
  auto item = [this](TMenuItem* Parent, const char* Name, const char* Caption) {
    auto* i = Make<TMenuItem>(this, nullptr, Name);
    i->SetCaption(Caption);
    Parent->Add(i);
    return i;
  };
  M_Files = item(SmMainMenu1->Items(), "M_Files", "  &File  ");
  M_Open = item(M_Files, "M_Open", "&Open...");
  M_Open->SetImageIndex(0);
  M_SaveAs = item(M_Files, "M_SaveAs", "&Save As...");
  M_SaveAs->SetImageIndex(1);
  N1 = item(M_Files, "N1", "-");
  M_Close = item(M_Files, "M_Close", "E&xit");
  M_Close->SetShortCut(TShortCut(scAlt | 0x73));
  M_Language = item(SmMainMenu1->Items(), "M_Language", "  &Languages  ");
  struct TLangDef {
    TMenuItem** Field;
    const char* Name;
    const char* Caption;
  };
  const TLangDef langs[] = {{&M_English, "M_English", "English"}, {&M_German, "M_German", "German"},
                            {&M_Spanish, "M_Spanish", "Spanish"}, {&M_French, "M_French", "French"},
                            {&M_Italian, "M_Italian", "Italian"}, {&M_Dutch, "M_Dutch", "Dutch"}};
  Integer tag = 0;
  // Tags count up from 0 in table order, and M_EnglishClick passes the tag on as the language
  // number. A new language belongs at the end; inserting one in the middle would renumber those
  // after it.
  for (const TLangDef& d : langs) {
    TMenuItem* i = item(M_Language, d.Name, d.Caption);
    i->SetRadioItem(true);
    i->SetGroupIndex(1);
    i->SetTag(tag++);
    *d.Field = i;
  }
  M_English->SetChecked(true);
  SmMainMenu1->SetMenuStyler(SmMenuFantasyStyler1);
  SmMainMenu1->EndUpdate();
  SetMenu(SmMainMenu1);
}

void TFrmOmbrix::WireEvents() {
  // Turns a member function into the event type. The closure keeps a plain pointer to the form, so
  // a handler must not be called once the form is gone.
  auto bind = [this](void (TFrmOmbrix::*Handler)(TObject*)) {
    return [this, Handler](TObject* Sender) { (this->*Handler)(Sender); };
  };
  BtnOpen->OnClick = bind(&TFrmOmbrix::M_OpenClick);
  M_Open->OnClick = bind(&TFrmOmbrix::M_OpenClick);
  BtnSaveAs->OnClick = bind(&TFrmOmbrix::M_SaveAsClick);
  M_SaveAs->OnClick = bind(&TFrmOmbrix::M_SaveAsClick);
  M_Files->OnClick = bind(&TFrmOmbrix::M_FilesClick);
  M_Close->OnClick = bind(&TFrmOmbrix::M_CloseClick);
  // One handler serves all six languages and tells them apart by the sender's tag.
  for (TMenuItem* i : {M_English, M_German, M_Spanish, M_French, M_Italian, M_Dutch})
    i->OnClick = bind(&TFrmOmbrix::M_EnglishClick);
  BtnFit->OnClick = bind(&TFrmOmbrix::BtnFitClick);
  BtnReal->OnClick = bind(&TFrmOmbrix::BtnRealClick);
  BtnZoomOut->OnClick = bind(&TFrmOmbrix::BtnZoomOutClick);
  BtnZoomIn->OnClick = bind(&TFrmOmbrix::BtnZoomInClick);
  for (TKvBmpButton* b : {BtnLeft, BtnTop, BtnRight, BtnBottom}) b->OnClick = bind(&TFrmOmbrix::BtnLeftClick);
  SpinEditSpc->OnChange = bind(&TFrmOmbrix::SpinEditSpcChange);
  for (TKvTrackBar* t : {TrackBarSize, TrackBarTranBegin, TrackBarTranEnd})
    t->OnChange = bind(&TFrmOmbrix::TrackBarTranBeginChange);
  for (TKvSpinEdit* s : {SpinEditZF, SpinEditBC, SpinEditXW}) s->OnChange = bind(&TFrmOmbrix::TrackBarTranBeginChange);
  for (TKvRadioButton* r : {RadioButtonColor, RadioButtonH, RadioButtonBW})
    r->OnClick = bind(&TFrmOmbrix::TrackBarTranBeginChange);
  CheckBoxWave->OnClick = bind(&TFrmOmbrix::TrackBarTranBeginChange);
  CheckBoxRemoveAlpa->OnClick = bind(&TFrmOmbrix::CheckBoxRemoveAlpaClick);
  PanelBkColor->OnClick = bind(&TFrmOmbrix::PanelBkColorClick);
  BtnNewVer->OnClick = bind(&TFrmOmbrix::BtnNewVerClick);
  // A close wins over what a running composition or save has kept for afterwards.
  OnClose = [this](TObject*, TCloseAction& Action) {
    if (Action != caNone) FClosed = true;
  };
  OnShow = [this](TObject*) { FClosed = false; };
  // The zoom bar stays centred under the view.
  KvPanel5->OnResize = [this](TObject*) { KvPanel6->SetLeft((KvPanel5->ClientWidth() - KvPanel6->Width()) / 2); };
}

// ---- start-up and shut-down -----------------------------------------------------------------

void TFrmOmbrix::FormCreate(TObject*) {
  Application->SetTitle("Ombrix Image 2.4.1.0 Free version");
  SetCaption("Ombrix Image 2.4.1.0 Free version");
  SetDefaultMessages();
  ProgramFolder = GetProgramFolder();
  // Created without an owner, so the unique_ptr alone frees it, and FormDestroy can do so before
  // the form's own components go. RunComposition reads the source picture from this view.
  SourceView = std::make_unique<TRadudiz>(nullptr);
  RadudizDis->ClearImage();
  // The tool offers no undo: its processing keeps no undo copies of every recomposition.
  RadudizDis->GetProcComponent()->SetAutoUndo(false);
  // Set before LoadOptions: loading may change controls whose handlers are already connected, and
  // with no image loaded Recompose returns at once. The negative layer number stops ComposeAll in
  // the same way.
  ImageLoaded = false;
  ReflectionLayer = -1;
  LoadOptions();
  CurrentLanguage = 6;
  ApplyLanguage(6);
}

void TFrmOmbrix::FormDestroy(TObject*) {
  SourceView.reset();
  SaveOptions();
}

// ---- handlers -------------------------------------------------------------------------------

void TFrmOmbrix::M_FilesClick(TObject*) { M_SaveAs->SetEnabled(ImageLoaded); }

void TFrmOmbrix::M_CloseClick(TObject*) { Close(); }

void TFrmOmbrix::M_EnglishClick(TObject* Sender) {
  if (auto* item = dynamic_cast<TMenuItem*>(Sender)) ApplyLanguage(Byte(item->Tag()));
}

// A picture larger than the view in either direction is fitted, a smaller one is shown at 100
// instead of being enlarged. In a view of 500 x 400, a picture of 600 x 300 is fitted and one of
// 300 x 200 is not.
void TFrmOmbrix::FitOrActualSize(TRadudizView* View) {
  if (View->GetLayersWidth() > View->Width() || View->GetLayersHeight() > View->Height()) {
    View->ZoomToFit(true);
  } else {
    View->SetZoom(100);
  }
}

void TFrmOmbrix::BtnFitClick(TObject*) {
  if (ImageLoaded) FitOrActualSize(RadudizDis);
}

void TFrmOmbrix::BtnRealClick(TObject*) {
  if (ImageLoaded) RadudizDis->SetZoom(100);
}

void TFrmOmbrix::BtnZoomOutClick(TObject*) {
  // Enlarges, in spite of the handler's name. The two factors do not cancel out: from 100, one
  // step in gives 120 and one step out then gives 96.
  if (ImageLoaded) RadudizDis->SetZoom(RadudizDis->Zoom() * 1.2);
}

void TFrmOmbrix::BtnZoomInClick(TObject*) {
  if (ImageLoaded) RadudizDis->SetZoom(RadudizDis->Zoom() * 0.8);
}

// Returns 0 when no button is down, a value that none of the four sides uses.
Integer TFrmOmbrix::GetReflectionPosition() const {
  for (TKvBmpButton* b : {BtnLeft, BtnTop, BtnRight, BtnBottom})
    if (b->Down()) return Integer(b->Tag());
  return 0;
}

Integer TFrmOmbrix::GetColorMode() const {
  if (RadioButtonH->Checked()) return 1;
  if (RadioButtonBW->Checked()) return 2;
  return 0;
}

// The first slider shows its position as it is, the other two count down from 100: with all three
// at 30 the labels read 30%, 70% and 70%. CurrentSettings makes the same subtraction, so the two
// methods have to change together.
void TFrmOmbrix::UpdatePercentLabels() {
  Label1->SetCaption(IntToStr(TrackBarTranBegin->Position()) + "%");
  Label2->SetCaption(IntToStr(100 - TrackBarTranEnd->Position()) + "%");
  Label9->SetCaption(IntToStr(100 - TrackBarSize->Position()) + "%");
}

// Takes a snapshot of the controls. RunComposition makes it once at its start, so a control
// changed later affects only the next run, which Recompose starts.
TReflectionSettings TFrmOmbrix::CurrentSettings() const {
  TReflectionSettings s;
  s.Position = GetReflectionPosition();
  s.StartAlpha = TransparencyToAlpha(TrackBarTranBegin->Position());
  s.EndAlpha = TransparencyToAlpha(100 - TrackBarTranEnd->Position());
  s.Share = 100 - TrackBarSize->Position();
  s.Gap = SpinEditSpc->AsInteger();
  s.Amplitude = SpinEditZF->AsInteger();
  s.WaveLength = SpinEditBC->AsInteger();
  s.Phase = SpinEditXW->AsInteger();
  s.ColorMode = GetColorMode();
  s.BackgroundColor = PanelBkColor->Color();
  s.WaveEnabled = CheckBoxWave->Checked();
  s.KeepAlpha = !CheckBoxRemoveAlpa->Checked();
  return s;
}

void TFrmOmbrix::RunSteps(std::initializer_list<Integer> Steps) { Recompose(ComposeSteps(Steps)); }

// Runs after a change of side. It does nothing while ReflectionLayer is negative.
void TFrmOmbrix::ComposeAll() {
  // The whole composition needs the reflection layer (the gap's steps alone do not).
  if (ReflectionLayer >= 0) Recompose(ComposeSteps({1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// Entry point for changed settings, and able to be entered again from its own run, because a
// composition serves window messages and these can call the handlers. Only the outermost call
// composes; calls made meanwhile just add their steps to FPendingSteps. Without a loaded image the
// request is dropped.
void TFrmOmbrix::Recompose(TComposeSteps Steps) {
  if (!ImageLoaded) return;
  if (FSaving) {
    // The writer reads the result: the change is made once the save has ended.
    FPendingSteps = TComposeSteps(FPendingSteps | Steps);
    return;
  }
  if (FComposing) {
    // A change made while a composition runs (its wait serves the window's messages) supersedes
    // it: the running one stops and the composition starts again with the newest settings.
    FPendingSteps = TComposeSteps(FPendingSteps | Steps);
    FCancelComposition = true;
    return;
  }
  {
    const TCursor savedCursor = Screen->Cursor();
    FComposing = true;
    Screen->SetCursor(crHourGlass);
    // Runs when the inner block is left, also by an exception, so a failed composition cannot
    // leave FComposing set and block all later ones. It also has to happen before RunDeferred
    // below, which returns at once while FComposing is set.
    const auto busy = ZVOnScopeExit([this] {
      FComposing = false;
      FPendingSteps = 0;
      FCancelComposition = false;
    });
    // Setting the cursor back calls out to the toolkit: it runs outside a destructor.
    ZVFinally(
        [&] {
          TComposeSteps steps = Steps;
          while (steps != 0 && !Closing()) {
            // Cleared before each pass so that only changes arriving during that pass count. If
            // the steps 4, 5, 6, 7, 9 are running and the gap asks for 1, 2, 3, 8, the run is
            // cancelled and the next pass does all nine.
            FPendingSteps = 0;
            FCancelComposition = false;
            RunComposition(steps);
            // A stopped composition left its layers empty: they are composed again with the new steps.
            steps = FCancelComposition ? TComposeSteps(steps | FPendingSteps) : FPendingSteps;
          }
        },
        [savedCursor] { Screen->SetCursor(savedCursor); });
  }
  RunDeferred();
}

// True means that the action is stored and the caller must leave without doing the work itself;
// false means that nothing is running and the caller goes on. Stored actions run in the order they
// came, or are dropped if the window closes first.
bool TFrmOmbrix::DeferWhileComposing(std::function<void()> Action) {
  if (!FComposing && !FSaving) return false;
  FAfterComposition.push_back(std::move(Action));
  return true;
}

// Called when a composition or a save has ended. Held steps go first and waiting actions second,
// so that an open or a save finds the result of the newest settings.
void TFrmOmbrix::RunDeferred() {
  if (FComposing || FSaving) return;
  // The end of the work served no messages: a close given then is seen before anything runs.
  if (!FAfterComposition.empty() && !Closing()) Application->ProcessMessages();
  if (Closing()) {
    // The window was closed meanwhile: no dialog opens after it.
    FPendingSteps = 0;
    FAfterComposition.clear();
    return;
  }
  // Settings changed while a save ran; the composition then runs what follows.
  const TComposeSteps held = FPendingSteps;
  FPendingSteps = 0;
  // The image is checked here as well, because Recompose would return without coming back to this
  // method and the waiting actions would stay in the list. Otherwise its own RunDeferred call runs
  // them.
  if (held != 0 && ImageLoaded) {
    Recompose(held);
    return;
  }
  // What the user asked for meanwhile that needs the finished result (open, save).
  std::vector<std::function<void()>> after;
  // Swapped out first, since an action may start a composition and store new actions; adding to
  // the list while it is walked would invalidate the loop.
  after.swap(FAfterComposition);
  for (auto& action : after) action();
}

// Runs one pass over the given steps. ComposeReflectionBands is tried first; when it returns
// false, the separate step routines do the work.
void TFrmOmbrix::RunComposition(TComposeSteps Steps) {
  const TReflectionSettings s = CurrentSettings();
  TRadudizView* view = RadudizDis;
  TRadudizView* source = SourceView.get();
  // Passed to the band composition, which can call it while it works. Messages handled here can
  // change settings, and Recompose then sets the cancel flag whose address is passed along with
  // it.
  auto serve = [this] {
    Application->ProcessMessages();
    // A closed window's program ends: what runs stops.
    if (Closing()) FCancelComposition = true;
  };
  // The reflection is kept as far as the lowest gap moves it over the picture.
  FKeptReflection.Depth = Integer(-SpinEditSpc->Min());
  constexpr TComposeSteps reflectionSteps = ComposeSteps({4, 5, 6, 7, 9});
  // With the alpha channel removed the reflection is flattened onto the canvas under it: a canvas
  // built or a reflection placed anew (the gap) flattens it anew, from what it held before its
  // flattening while that is kept, else from the start.
  if (!s.KeepAlpha && (Steps & ComposeSteps({1, 2, 3})) != 0) {
    // A change of the gap alone asks for 1, 2, 3, 8 and none of the reflection steps, so the kept
    // reflection may be enough. The alpha check box asks for reflection steps too and goes
    // straight on.
    if ((Steps & reflectionSteps) == 0 &&
        ComposeReflectionBands(view, source, s, ReflectionLayer, Steps, serve, &FCancelComposition, &FKeptReflection))
      return;
    // For the gap, 1, 2, 3, 8 joined with 4, 5, 6, 7, 9 makes the whole composition.
    Steps = TComposeSteps(Steps | reflectionSteps);
  }
  if (ComposeReflectionBands(view, source, s, ReflectionLayer, Steps, serve, &FCancelComposition, &FKeptReflection))
    return;
  // The step routines change the layers behind what is kept.
  FKeptReflection.Clear();
  // This call gets neither the message callback nor the cancel flag, so through it a run cannot be
  // interrupted by a new setting.
  RunReflectionSteps(view, source, s, ReflectionLayer, Steps);
}

void TFrmOmbrix::BtnLeftClick(TObject*) { ComposeAll(); }

// The gap moves the reflection without changing its look, so the steps for size, transparency,
// colour and wave are not requested here.
void TFrmOmbrix::SpinEditSpcChange(TObject*) { RunSteps({1, 2, 3, 8}); }

// Shared by the sliders, the wave fields, the wave check box and the colour buttons. The labels
// are updated even without a picture, whereas the steps then do nothing.
void TFrmOmbrix::TrackBarTranBeginChange(TObject*) {
  UpdatePercentLabels();
  RunSteps({4, 5, 6, 7, 9});
}

void TFrmOmbrix::CheckBoxRemoveAlpaClick(TObject*) { RunSteps({1, 2, 4, 5, 6, 7, 8, 9}); }

void TFrmOmbrix::PanelBkColorClick(TObject*) {
  ColorDialog1->SetColor(PanelBkColor->Color());
  if (!ColorDialog1->Execute()) return;
  // The panel's colour is the setting itself, as CurrentSettings reads it from there. It must
  // therefore be set before the composition is started by the call below.
  PanelBkColor->SetColor(ColorDialog1->Color());
  CheckBoxRemoveAlpaClick(PanelBkColor);
}

void TFrmOmbrix::ActivateSettingsPage(Integer Index) {
  // Index 0 opens the standard page, and any other value the additional one.
  KvPageControl1->SetActivePage(Index == 0 ? TabSheet1 : TabSheet2);
}

std::string TFrmOmbrix::GuidePage(Byte Language) {
  return "file://" + GetProgramFolder() + (Language == 6 ? "Help/guide-zh.html" : "Help/guide.html");
}

void TFrmOmbrix::BtnNewVerClick(TObject*) { OpenWebPage(GuidePage(CurrentLanguage)); }

void TFrmOmbrix::OpenWebPage(const std::string& Address) {
  const std::string a = Trim(Address);
  if (a.empty()) return;
  // When the page cannot be shown (no browser, no opener, the file gone) the user is told which
  // file it is, to open it by hand; the answer may come after the window has gone.
  const std::string file = a.rfind("file://", 0) == 0 ? a.substr(7) : a;
  // The callback can run after the form is destroyed. It holds this weak reference and checks it
  // before it uses the form, whose window handle it needs for the message box; the file name is
  // captured by value for the same reason.
  const std::weak_ptr<bool> alive = FAlive;
  auto tell = [this, alive, file](const std::string& Failure) {
    if (Failure.empty() || alive.expired()) return;
    ShowErrorBox(Handle(), FillInMessage(Ms_GuideError, {Failure}) + "\r\n" + file, MB_ICONWARNING);
  };
  std::error_code error;
  if (file != a && !std::filesystem::is_regular_file(file, error)) return tell("the file is missing");
  OpenURLReporting(a, tell);
}
