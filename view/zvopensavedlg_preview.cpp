// The open dialog's preview panel: its controls, their place in the dialog, loading the selected
// file, the information lines, the zoom list and the full-size window.
#include <algorithm>
#include <mutex>

#include <unistd.h>

#include "Buttons.h"
#include "ComCtrls.h"
#include "Dialogs.h"
#include "CompilerWarnings.h"
#include "ExtCtrls.h"
#include "GraphicResources.h"
#include "StdCtrls.h"
#include "hyzvutils.h"
#include "radudizio.h"
#include "radudizview.h"
#include "zvformatdetect.h"
#include "zvicc.h"
#include "zvioparams.h"
#include "zvopensavedlg.h"
#include "zvparamtexts.h"
#include "zvsettings.h"
#include "zvtexthelpers.h"
#include "zvwordtable.h"
#include "zvxBitmaps.h"

// Builds and drives the preview beside a file dialog, with one shared set of hooks that can
// replace the view and supply a frame strip. The constructor reads those hooks, so they have to be
// filled in before a dialog is created. A selection change runs through LoadPreview(), which
// either fills the strip with a file's frames or loads one picture into the view, then writes the
// information lines and applies the zoom. FFullResolution ties loading to zooming: a picture read
// reduced is loaded again once a percentage or the full-size window needs its real pixels. The
// panels live as long as the dialog component and are put on the form in DoShow() and taken off
// again in DetachPanels().
TZVPreviewViewHooks& GetPreviewViewHooks() {
  static TZVPreviewViewHooks hooks;
  return hooks;
}

namespace {

// The dialog's own view and the one in the full-size window both come from here, so a hooked view
// class appears in both places.
TRadudizView* MakePreviewView(TComponent* Owner) {
  const TZVPreviewViewHooks& h = GetPreviewViewHooks();
  return h.Make ? h.Make(Owner) : new TRadudizView(Owner);
}

// The zoom list: "Fit" (0) and the fixed percentages.
constexpr Integer kZoomValues[] = {0, 25, 50, 75, 100, 125, 150, 175, 200, 300, 400};
// Bounds each lookup of a combo index in kZoomValues, and the loop in DoShow() that fills the
// list.
constexpr Integer kZoomItemCount = Integer(std::size(kZoomValues));
constexpr Integer kPreviewCheckWidth = 130;

// The glyphs of the preview and play buttons (16 x 16, the bottom-left pixel transparent).
void RegisterPreviewGlyphs() {
  static std::once_flag once;
  // Runs once per process, however many dialogs are created, because the glyphs are registered
  // under global names.
  std::call_once(once, [] {
    const TColor back = clFuchsia, ink = clBlack;
    TBitmap preview(16, 16), play(16, 16);
    for (TBitmap* b : {&preview, &play}) {
      b->Canvas()->Brush()->SetColor(back);
      // Fills all 256 pixels first. Neither drawing below reaches the bottom-left pixel, so it
      // keeps the colour that marks the transparent parts.
      b->Canvas()->FillRect(TRect{0, 0, 16, 16});
    }
    // A magnifier: a ring and a handle.
    TCanvas* c = preview.Canvas();
    c->Pen()->SetColor(ink);
    c->Brush()->SetStyle(bsClear);
    c->Ellipse(1, 1, 11, 11);
    c->Pen()->SetWidth(2);
    c->MoveTo(10, 10);
    c->LineTo(14, 14);
    // A triangle pointing right.
    TCanvas* p = play.Canvas();
    p->Brush()->SetColor(ink);
    p->Pen()->SetColor(ink);
    const TPoint tri[] = {{4, 2}, {12, 8}, {4, 14}};
    p->Polygon(tri, 3);
    // A bitmap already registered under the name is kept, so a program can bring its own glyph.
    if (!BitmapResourceExists("IDB_PREVIEW")) RegisterBitmapResource("IDB_PREVIEW", preview);
    if (!BitmapResourceExists("IDB_PLAY")) RegisterBitmapResource("IDB_PLAY", play);
  });
}

// Existence alone is not enough: a file without read permission is turned down here, before a load
// is tried.
bool FileReadable(const std::string& Name) {
  return FileExistsAnsi(Name) && access(Name.c_str(), R_OK) == 0;
}

// The bytes a 1-bit or 24-bit image of that size holds, rows padded to 32 bits.
Int64 MemorySize(const TIOParams& P) {
  // Anything but one sample of one bit counts as 24 bits per pixel, whatever depth the file itself
  // has.
  const bool mono = P.BitsPerSample == 1 && P.SamplesPerPixel == 1;
  // Adding 31 before the division rounds a row up to whole 32-bit units: 101 pixels at 24 bits
  // give (2424 + 31) / 32 = 76 units, or 304 bytes, while 101 pixels at 1 bit give 4 units, or 16
  // bytes. Int64 keeps large sizes from overflowing, and a negative width or height counts as 0.
  const Int64 row = ((Int64(std::max<Integer>(0, P.Width)) * (mono ? 1 : 24) + 31) / 32) * 4;
  return row * std::max<Integer>(0, P.Height);
}

// The frame or page count of a loaded file, from what its reader found, else counted by its codec
// from the file (a DCX file's page table, at most 1024 entries). Never more work than reading the
// file once.
Integer LoadedFrameCount(TZVFileFormat Type, const TIOParams& P, const std::string& Name) {
  const TZVFormatRow* row = FindFormatRow(Type);
  Integer n = 1;
  // A count from the loaded parameters costs no file access, so it is preferred to the codec's own
  // count.
  if (row && row->LoadedFrames) {
    n = row->LoadedFrames(P);
  } else if (row && row->Codec.CountFrames) {
    try {
      TFileStream s(Name, fmOpenRead | fmShareDenyNone);
      n = row->Codec.CountFrames(&s);
    } catch (const std::exception&) {
      // A file that cannot be opened or counted still has its picture on show, so the failure ends
      // as one frame and not as a failed preview.
      n = 1;
    }
  }
  // Callers can rely on at least 1, even when a reader reports 0.
  return std::max(1, n);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The controls

TOpenRadudizDialog::TOpenRadudizDialog(TComponent* AOwner) : TZVCommonDialog(AOwner) {
  // Has to come before the two LoadBitmapResource() calls below, which look the glyphs up by name.
  RegisterPreviewGlyphs();
  auto px = [this](Integer v) { return Scaled(v); };
  auto bounds = [&](TControl* c, Integer l, Integer t, Integer w, Integer h) { c->SetBounds(px(l), px(t), px(w), px(h)); };

  // Neither panel gets a parent here. DoShow() sets it once the dialog's form exists, and replaces
  // these first bounds.
  FInfoPanel = new TPanel(this);
  FInfoPanel->SetName("InfoPanel");
  bounds(FInfoPanel, 204, 5, 169, 200);
  FInfoPanel->SetBevelOuter(bvNone);
  FInfoPanel->SetBorderWidth(6);
  FInfoPanel->SetCaption("");
  FInfoPanel->SetTabOrder(1);
  FInfoLabel1 = new TLabel(this);
  FInfoLabel1->SetName("InfoLabel1");
  FInfoLabel1->SetParent(FInfoPanel);
  bounds(FInfoLabel1, 6, 6, 157, 23);
  FInfoLabel2 = new TLabel(this);
  FInfoLabel2->SetName("InfoLabel2");
  FInfoLabel2->SetParent(FInfoPanel);
  bounds(FInfoLabel2, 6, 29, 157, 23);
  // Created hidden along with the preview check box. The save dialog decides in its Execute()
  // whether to show them and gives this button its click handler.
  FAdvancedButton = new TButton(this);
  FAdvancedButton->SetName("AdvancedButton");
  FAdvancedButton->SetParent(FInfoPanel);
  bounds(FAdvancedButton, 474, 0, 75, 23);
  FAdvancedButton->SetVisible(false);
  FPreviewCheck = new TCheckBox(this);
  FPreviewCheck->SetName("PreviewCheck");
  FPreviewCheck->SetParent(FInfoPanel);
  bounds(FPreviewCheck, 195, 0, kPreviewCheckWidth, 23);
  FPreviewCheck->SetChecked(true);
  FPreviewCheck->SetVisible(false);
  FPreviewCheck->OnClick = [this](TObject*) { PreviewCheckClick(); };

  FPicturePanel = new TPanel(this);
  FPicturePanel->SetName("PicturePanel");
  bounds(FPicturePanel, 204, 5, 233, 200);
  FPicturePanel->SetBevelOuter(bvNone);
  FPicturePanel->SetBorderWidth(6);
  FPicturePanel->SetCaption("");
  FPicturePanel->SetTabOrder(1);
  TLabel** labels[] = {&FPicLabel1, &FPicLabel2, &FPicLabel3};
  for (Integer i = 0; i < 3; ++i) {
    TLabel* l = *labels[i] = new TLabel(this);
    l->SetName("PicLabel" + std::to_string(i + 1));
    l->SetParent(FPicturePanel);
    bounds(l, 6, 260 + 23 * i, 227, 23);
  }
  FZoomCombo = new TComboBox(this);
  FZoomCombo->SetName("ZoomCombo");
  FZoomCombo->SetParent(FPicturePanel);
  FZoomCombo->SetStyle(csDropDownList);
  bounds(FZoomCombo, 6, 5, 70, 21);
  FZoomCombo->SetHint("Zoom");
  FZoomCombo->SetShowHint(true);
  FZoomCombo->OnChange = [this](TObject*) { ApplyPreviewZoom(); };
  FPreviewButton = new TSpeedButton(this);
  FPreviewButton->SetName("PreviewButton");
  FPreviewButton->SetParent(FPicturePanel);
  bounds(FPreviewButton, 85, 5, 23, 22);
  FPreviewButton->SetFlat(true);
  FPreviewButton->SetEnabled(false);
  FPreviewButton->SetGlyph(LoadBitmapResource("IDB_PREVIEW").get());
  FPreviewButton->OnClick = [this](TObject*) { ShowFullSizeWindow(); };
  FPlayButton = new TSpeedButton(this);
  FPlayButton->SetName("PlayButton");
  FPlayButton->SetParent(FPicturePanel);
  bounds(FPlayButton, 110, 5, 23, 22);
  FPlayButton->SetFlat(true);
  FPlayButton->SetEnabled(false);
  FPlayButton->SetGroupIndex(1);
  // Together with the group index this makes the button a toggle: alone in its group, it can be
  // pressed down and released again.
  FPlayButton->SetAllowAllUp(true);
  FPlayButton->SetGlyph(LoadBitmapResource("IDB_PLAY").get());
  FPlayButton->OnClick = [this](TObject*) { PlayButtonClick(); };

  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  FView = MakePreviewView(this);
  FView->SetName("RadudizView");
  FView->SetParent(FPicturePanel);
  bounds(FView, 6, 36, 233, 217);
  FView->SetTabOrder(0);
  FView->SetCursor(crDefault);
  FView->SetBorderStyle(bsSingle);
  FView->SetCenter(true);
  FView->SetMouseInteractGeneral(TZVMouseInteract{miScroll});
  FView->SetZoomFilter(gs->PreviewZoomFilter);
  FView->SetDelayZoomFilter(false);
  FView->SetEnableAlphaChannel(true);
  FView->SetChessboardStyle(12, bsSolid, clDefault, clDefault);
  FView->GetIOComponent()->GetParams()->GetDefaultICCProfile()->Clear();
  // The progress bar is created further down, so nothing may be loaded into the view before the
  // constructor is through.
  FView->SetOnProgress([this](TObject*, Integer Percent) { SetProgress(Percent); });
  FView->OnDblClick = [this](TObject*) { ShowFullSizeWindow(); };

  // Needs FView and FPicturePanel in place, because the strip takes the view's bounds and the
  // panel as its parent.
  MakeFrameStrip();

  // Has no parent yet. Each load moves the bar over whichever of the view and the strip it is
  // about to fill.
  FProgressBar = new TProgressBar(this);
  FProgressBar->SetName("ProgressBar");
  bounds(FProgressBar, 0, 90, 227, 19);
  FProgressBar->SetRange(0, 100);
  FProgressBar->SetVisible(false);
  SetCaptions();
}

TOpenRadudizDialog::~TOpenRadudizDialog() = default;

// Kept apart from the constructor so that the words can be looked up again later, as the save
// dialog does on each run.
void TOpenRadudizDialog::SetCaptions() {
  FPreviewButton->SetHint(LookupWordUTF8(0));
  FPreviewCheck->SetCaption(LookupWordUTF8(0));
  FAdvancedButton->SetCaption(LookupWordUTF8(45) + "...");
  FPlayButton->SetHint(LookupWordUTF8(86));
}

void TOpenRadudizDialog::SetAlwaysAnimate(bool Value) {
  FAlwaysAnimate = Value;
  // Playing starts only from the frame strip, and the strip is used only while FShowAllFrames is
  // set. Switching the animation off leaves FShowAllFrames as it is.
  if (Value) FShowAllFrames = true;
}

void TOpenRadudizDialog::SetPreviewBorderStyle(TZVDBorderStyle Value) {
  FPreviewBorderStyle = Value;
  ApplyPreviewBorderStyle();
}

// The dialog's own choice of the three cropped or shadowed styles wins over the global setting,
// and any other value falls back to it. It also runs on each showing, which picks up global
// settings changed in between.
void TOpenRadudizDialog::ApplyPreviewBorderStyle() {
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  TZVBackgroundStyle style = gs->DialogViewBackgroundStyle;
  switch (FPreviewBorderStyle) {
    case zvpsCropped: style = zvbsCropped; break;
    case zvpsCropShadow: style = zvbsCropShadow; break;
    case zvpsSoftShadow: style = zvbsSoftShadow; break;
    default: break;
  }
  FView->SetBackgroundStyle(style);
  // The single border is dropped for these three styles, even when the style came from the global
  // settings.
  const bool framed = style != zvbsCropped && style != zvbsCropShadow && style != zvbsSoftShadow;
  FView->SetBorderStyle(framed ? bsSingle : bsNone);
  FView->SetBackground(gs->DialogViewBackground);
}

void TOpenRadudizDialog::SetZoomFilter(TResampleFilter Value) {
  FZoomFilter = Value;
  FView->SetZoomFilter(Value);
}

void TOpenRadudizDialog::SetPreviewSize(TZVPreviewSize Value) {
  if (Value == FPreviewSize) return;
  FPreviewSize = Value;
  // Only the large size is wider, but every size other than the default is taller. Before scaling,
  // the large view becomes 381 by 283 and the first line moves from 260 down to 326.
  const Integer wider = Value == zvspLarge ? 148 : 0;
  const Integer taller = Value != zvspDefault ? 66 : 0;
  FPicturePanel->SetWidth(Scaled(233 + wider));
  FView->SetBounds(FView->Left(), FView->Top(), Scaled(233 + wider), Scaled(217 + taller));
  TLabel* labels[] = {FPicLabel1, FPicLabel2, FPicLabel3};
  for (Integer i = 0; i < 3; ++i) {
    TLabel* l = labels[i];
    // Auto-sizing is off while the bounds and alignment are set, since it would shrink the label
    // to its text and lose the width the right alignment needs.
    l->SetAutoSize(false);
    l->SetBounds(Scaled(6), Scaled(260 + 23 * i + taller), Scaled(227 + wider), Scaled(23));
    l->SetAlignment(Value == zvspDefault ? taLeftJustify : taRightJustify);
    l->SetAutoSize(true);
  }
}

// ---------------------------------------------------------------------------------------------
// Placing and detaching the panels

// Right to left the dialog is mirrored: its preview stands left of the standard controls, and
// the panels' controls swap sides within them (zoom list at the right, its buttons left of it).
void TOpenRadudizDialog::MirrorPanels() {
  for (TWinControl* panel : {static_cast<TWinControl*>(FPicturePanel), static_cast<TWinControl*>(FInfoPanel)})
    for (Integer i = 0; i < panel->ControlCount(); ++i) {
      TControl* c = panel->Controls(i);
      // Mirroring twice restores the places as long as no width changed in between. In a panel 233
      // wide, a control at 6 with width 70 goes to 157, and from there 233 - 157 - 70 gives 6
      // again.
      c->SetLeft(panel->ClientWidth() - c->Left() - c->Width());
    }
  // Tells DetachPanels() whether there is a mirroring to undo.
  FPanelsMirrored = !FPanelsMirrored;
}

void TOpenRadudizDialog::DoShow() {
  TCustomForm* form = FDialog ? FDialog->Form() : nullptr;
  if (!form) return;
  const TRect client = form->ClientRect();
  // The area the standard controls take up. The preview fills the rest of the form beside it, and
  // the information panel starts at its lower edge.
  const TRect area = GetTemplateArea();
  const bool rtl = DesktopRightToLeft();
  if (FShowPreview) {
    // The panel reaches down far enough for the third line even when the standard controls end
    // higher. With an area from 5 to 300 and that label at 306 with height 23, the bottom is 306 +
    // 23 + 5 = 334.
    const Integer bottom = std::max(area.Bottom, FPicLabel3->Top() + FPicLabel3->Height() + area.Top);
    FPicturePanel->SetParent(form);
    if (rtl) FPicturePanel->SetBounds(client.Left, area.Top, area.Left - client.Left, bottom - area.Top);
    else FPicturePanel->SetBounds(area.Right, area.Top, client.Right - area.Right, bottom - area.Top);
    FPicturePanel->SetColor(clBtnFace);
    FPicturePanel->SetCtl3D(Ctl3D());
    FView->SetParent(FPicturePanel);
    FZoomCombo->Items()->Clear();
    FZoomCombo->Items()->Add(LookupWordUTF8(143));
    // The items have to stay in the order of kZoomValues, because the item index is used directly
    // as the index into that table.
    for (Integer i = 1; i < kZoomItemCount; ++i) FZoomCombo->Items()->Add(std::to_string(kZoomValues[i]) + "%");
    FZoomCombo->SetItemIndex(0);
    // The list is as wide as its longest word ("Fit" is longer in most languages), its two
    // buttons beside it.
    FZoomCombo->SetWidth(std::max(Scaled(70), FZoomCombo->ItemsWidth()));
    // Follows the combo's new width. With the list at 6 and 70 wide this gives 85, and the play
    // button below lands at 85 + 23 + 2 = 110, the places from the constructor.
    FPreviewButton->SetLeft(FZoomCombo->Left() + FZoomCombo->Width() + Scaled(9));
    FPlayButton->SetLeft(FPreviewButton->Left() + FPreviewButton->Width() + Scaled(2));
    FView->SetCenter(true);
    FPlayButton->SetDown(false);
    FPlayButton->SetEnabled(false);
  }
  if (ExtendedDialog()) {
    FInfoPanel->SetParent(form);
    FInfoPanel->SetBounds(rtl ? client.Left : area.Left, area.Bottom, client.Right, client.Bottom);
    FInfoPanel->SetColor(clBtnFace);
    FInfoPanel->SetCtl3D(Ctl3D());
  } else {
    for (TControl* c : {static_cast<TControl*>(FPicLabel1), static_cast<TControl*>(FPicLabel2),
                        static_cast<TControl*>(FPicLabel3), static_cast<TControl*>(FZoomCombo)})
      c->Hide();
  }
  // Has to wait until the view is placed in its panel for this showing, and runs with or without
  // the preview.
  ApplyPreviewBorderStyle();
  if (rtl) {
    // The box at the text's start, the text against it: the check box only as wide as both.
    FPreviewCheck->SetAlignment(taLeftJustify);
    // A one-pixel bitmap serves only for its canvas, which measures the caption in the check box's
    // own font.
    TBitmap measure(1, 1);
    measure.Canvas()->Font()->Assign(*FPreviewCheck->Font());
    const Integer needed = 13 + 4 + measure.Canvas()->TextWidth(FPreviewCheck->Caption()) + 2;
    // The width can only shrink: a caption of 60 pixels needs 79 and gets it, while one of 150
    // would need 169 and leaves the width as it was.
    FPreviewCheck->SetWidth(std::min(FPreviewCheck->Width(), needed));
    // Comes after the widths and bounds are final, since each mirrored place is worked out from
    // them.
    MirrorPanels();
  }
  TZVCommonDialog::DoShow();
}

void TOpenRadudizDialog::DetachPanels() {
  // Back to the left-to-right places the next showing starts from.
  if (FPanelsMirrored) {
    // Goes before the check box gets its full width back: mirroring with another width than in
    // DoShow() would leave the box off its old place.
    MirrorPanels();
    FPreviewCheck->SetAlignment(taRightJustify);
    FPreviewCheck->SetWidth(Scaled(kPreviewCheckWidth));
  }
  // The dialog component owns the panels, not the form, so they are taken off and can be put on
  // the next form. A second call does no harm, which matters because the save dialog calls this
  // again after its run.
  FInfoPanel->SetParent(nullptr);
  FPicturePanel->SetParent(nullptr);
}

void TOpenRadudizDialog::DoClose() {
  TZVCommonDialog::DoClose();
  // Nothing of this run's preview waits for the next one: the strip stops and is emptied, the view
  // comes back in its place, the view, the lines and the buttons are cleared. The frame chosen
  // stays for the caller to read.
  const Integer chosen = FSelectedFrame;
  FPlayButton->SetDown(false);
  HideFrameStrip();
  FView->Show();
  ClearPreview();
  FSelectedFrame = chosen;
  // A hint still showing may belong to a control that is about to leave the form.
  if (Application) Application->CancelHint();
  DetachPanels();
}

// ---------------------------------------------------------------------------------------------
// Selecting a file

void TOpenRadudizDialog::ClearPreview() {
  // Clears what is on show, but leaves FFrameCount, FFileSize and FSelectedFrame with their last
  // values.
  for (TLabel* l : {FPicLabel1, FPicLabel2, FPicLabel3, FInfoLabel1, FInfoLabel2}) l->SetCaption("");
  FPreviewButton->SetEnabled(false);
  FZoomCombo->SetEnabled(false);
  FView->ClearImage();
  if (FStrip) FStrip->Clear();
  FPlayButton->SetEnabled(false);
}

// ---------------------------------------------------------------------------------------------
// The frame strip

namespace {

constexpr Integer kStripThumbWidth = 175, kStripThumbHeight = 189, kStripBorder = 4;

// The extension of a path's last part, with its dot (empty without one).
std::string OpenDlgFileExt(const std::string& Name) {
  const size_t slash = Name.find_last_of('/');
  const size_t dot = Name.rfind('.');
  // A dot in a folder name does not count: in "/home/a.b/scan" the last dot is at 7 and the last
  // slash at 9, so the result is empty.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return Name.substr(dot);
}

}  // namespace

// Without the hook, or when it returns null, FStrip stays empty and files are shown as a single
// picture. Code that can run without a strip therefore has to test FStrip first.
void TOpenRadudizDialog::MakeFrameStrip() {
  const TZVPreviewViewHooks& hooks = GetPreviewViewHooks();
  if (!hooks.MakeFrameStrip) return;
  FStrip.reset(hooks.MakeFrameStrip(this));
  if (!FStrip) return;
  TWinControl* c = FStrip->Control();
  c->SetName("FrameStrip");
  c->SetParent(FPicturePanel);
  // The strip lies exactly over the view, as the two take turns and are not meant to be seen
  // together.
  c->SetBounds(FView->Left(), FView->Top(), FView->Width(), FView->Height());
  c->SetVisible(false);
  FStrip->SetThumbnailSize(kStripThumbWidth, kStripThumbHeight, kStripBorder);
  FStrip->OnFrameSelect = [this](Integer Index) { FrameSelected(Index); };
  // Writes the lines again once the strip is complete, since the chosen frame's parameters may not
  // have been there when it was picked.
  FStrip->OnAllDisplayed = [this](TObject*) { FrameSelected(FSelectedFrame); };
  FStrip->OnProgress = [this](Integer Percent) { SetProgress(Percent); };
}

void TOpenRadudizDialog::FrameSelected(Integer Index) {
  // A negative index, such as -1 for no selection, is stored as the first frame.
  FSelectedFrame = std::max(Index, 0);
  // An index at or past the strip's count is remembered, but the lines stay as they are.
  if (FStrip && FSelectedFrame < FStrip->ParamsCount()) ShowImageInfo(FStrip->FrameParams(FSelectedFrame));
}

void TOpenRadudizDialog::PlayButtonClick() {
  // Acts on the button's present state and does not flip it, so code that starts or stops playing
  // sets Down first and then calls this.
  const bool down = FPlayButton->Down();
  FPreviewButton->SetEnabled(!down);
  if (!FStrip || !FStrip->Control()->Visible()) return;
  TWinControl* c = FStrip->Control();
  // While playing, one frame fills the strip inside its edges: a strip of 233 by 217 with edges of
  // 2 gives 229 by 213. Stopping goes back to the small thumbnails.
  if (down)
    FStrip->SetThumbnailSize(c->Width() - 2 * GetSystemMetrics(SM_CXEDGE),
                             c->Height() - 2 * GetSystemMetrics(SM_CYEDGE), 0);
  else
    FStrip->SetThumbnailSize(kStripThumbWidth, kStripThumbHeight, kStripBorder);
  FStrip->SetPlaying(down);
}

// Stops playing and restores the thumbnail size, so the next file does not start with the large
// frames. It neither shows the view nor releases the play button; callers see to both.
void TOpenRadudizDialog::HideFrameStrip() {
  if (!FStrip) return;
  FStrip->SetPlaying(false);
  FStrip->SetThumbnailSize(kStripThumbWidth, kStripThumbHeight, kStripBorder);
  FStrip->Control()->Hide();
}

bool TOpenRadudizDialog::IsMultiFrameCandidate(const std::string& Name, const std::string& Ext) {
  const TZVFileFormat type = DetectFileFormat(Utf8ToUtf16(Name), 0);
  // Counting works on the file itself, so the lambda puts it off until the cheaper conditions in
  // front of it have passed.
  auto frames = [&Name] { return GetFileFrameCount(Name); };
  if (const TZVFormatRow* row = FindFormatRow(type)) {
    // Formats read only by the platform imaging component need it to count their frames.
    const bool canCount = !row->NeedsWIC || (ZVIsWICAvailable && ZVIsWICAvailable());
    const TZVFileFormatInfo* entry = FindFileFormatInfo(type);
    // Only the picture case goes on to the extension list below; the others settle the answer
    // here. A format previewed in frames when it has several returns false for a one-frame file,
    // whatever its extension.
    switch (row->FramePreview) {
      case zvfpPicture: break;
      case zvfpFrames: return true;
      case zvfpFramesWhenSeveral: return canCount && frames() > 1;
      case zvfpFramesWhenSeveralRead: return canCount && entry && entry->ReadProc && frames() > 1;
    }
  }
  ZV_GCC_WARNING_OFF("-Wrestrict")  // GCC 12 false positive on copying a literal (CompilerWarnings.h)
  const std::string video = "," + LowerCase(GetGlobalSettings()->VideoPreviewExtensions) + ",";
  ZV_GCC_WARNING_ON
  const std::string bare = Ext.size() > 1 && Ext[0] == '.' ? Ext.substr(1) : Ext;
  // The commas on both sides force whole matches: in ",avi,mpeg," a search for ",mpe," finds
  // nothing. The list was put in lower case, so Ext has to arrive in lower case too, as
  // LoadPreview() passes it.
  return !bare.empty() && video.find("," + bare + ",") != std::string::npos;
}

// Requires FStrip, which LoadPreview() has tested. The cursor and the progress bar are put back by
// the guard in that caller.
void TOpenRadudizDialog::PreviewFrames(const std::string& Name, const std::string& Ext) {
  FPlayButton->SetEnabled(true);
  FZoomCombo->SetEnabled(false);
  TWinControl* strip = FStrip->Control();
  strip->Show();
  FView->Hide();
  FProgressBar->SetParent(strip->Parent());
  FProgressBar->SetBounds(strip->Left(), strip->Top() + Scaled(90), strip->Width(), Scaled(19));
  FProgressBar->SetPosition(0);
  FProgressBar->Show();
  FProgressBar->BringToFront();
  FProgressBar->Repaint();
  FStrip->SetAdjustDPI(FAutoAdjustDPI, FFilteredAdjustDPI);
  // A handler takes over the filling completely. The false tells it that the frames themselves are
  // wanted, not just the file's information.
  if (OnPreviewFile) OnPreviewFile(this, strip, Name, false);
  else FStrip->FillWithFileFrames(Name);
  // Has to be set before ShowImageInfo(), which adds the number of frames to the size line when
  // there are several.
  FFrameCount = FStrip->ParamsCount();
  FStrip->MoveSelection(4);
  FPreviewButton->SetEnabled(true);
  FZoomCombo->SetEnabled(false);
  if (FFrameCount >= 1) ShowImageInfo(FStrip->FrameParams(0));
  const TZVFileFormatInfo* gif = FindFileFormatInfo(zvfGIF);
  // Animation starts by itself for these two extensions only, and for GIF only when a reader is
  // registered.
  if (FAlwaysAnimate && (Ext == ".avi" || (Ext == ".gif" && gif && gif->ReadProc))) {
    FPlayButton->SetDown(true);
    PlayButtonClick();
  }
}

void TOpenRadudizDialog::DoSelectionChange() {
  // A load or an event handler may change the selection again. Such a nested call returns at once
  // and does not start a second load inside the first.
  if (FInSelectionChange) return;
  if (FShowPreview) {
    FInSelectionChange = true;
    struct TGuard {
      bool& Flag;
      // Resets the flag on every way out, also when the event handler throws; otherwise no later
      // selection would be previewed.
      ~TGuard() { Flag = false; }
    } guard{FInSelectionChange};
    // A percentage needs the file's real pixels, while "Fit" gets by with a reduced read. Item 3
    // gives 75 and asks for the full size; item 0, or no item (-1), gives 0 and does not.
    const Integer zoom = FZoomCombo->ItemIndex() >= 0 && FZoomCombo->ItemIndex() < kZoomItemCount
                             ? kZoomValues[FZoomCombo->ItemIndex()] : 0;
    if (!LoadPreview(FPreviewCheck->Checked(), zoom > 9)) ClearPreview();
    if (OnSelectionChange) OnSelectionChange(this);
  } else if (OnSelectionChange) {
    OnSelectionChange(this);
  }
}

std::string TOpenRadudizDialog::PreviewName() const {
  if ((FOptions & ofAllowMultiSelect) && FDialog) {
    // The first of a quoted list typed in the name box, behind the current name's folder.
    const std::string typed = FDialog->NameText();
    if (!typed.empty() && typed[0] == '"') {
      std::string name;
      bool quoted = false;
      // With "a b.png" "c.png" typed, the first quote opens the name, the space inside is kept,
      // and the closing quote ends the loop with a b.png. An empty pair of quotes is passed over,
      // since the name is still empty.
      for (char ch : typed) {
        if (ch == '"') {
          quoted = !quoted;
          if (!quoted && !name.empty()) break;
        } else if (ch == ' ' && !quoted) {
          if (!name.empty()) break;
        } else {
          name += ch;
        }
      }
      if (!name.empty()) return JoinFolderAndName(FDialog->Folder(), name);
    }
  }
  return GetFileName();
}

void TOpenRadudizDialog::SetProgress(Integer Percent) { FProgressBar->SetPosition(Percent); }

// Returns false when the file is unreadable or its load fails, and leaves the clearing to the
// caller. Without ShowImage only the file's information is read, and FullSize rules out a reduced
// read.
bool TOpenRadudizDialog::LoadPreview(bool ShowImage, bool FullSize) {
  const std::string name = PreviewName();
  const bool exists = FileReadable(name);
  FPreviewButton->SetEnabled(exists);
  if (!exists) return false;
  // Set before anything is loaded, so that the ApplyPreviewZoom() calls further down do not start
  // yet another load. The reduced branch takes it back.
  FFullResolution = true;
  FFileSize = FileSizeByPath(name);
  TRadudizIO* io = FView->GetIOComponent();
  try {
    if (!ShowImage) {
      // Clears what the previous file left in the parameters, which would otherwise show through
      // wherever this file sets nothing.
      io->GetParams()->SetDefaults();
      if (OnPreviewFile) OnPreviewFile(this, FView, name, true);
      else io->ProbeFileByExtension(Utf8ToUtf16(name), false);
      // Frames are not counted for an information-only read, so the size line goes without their
      // number.
      FFrameCount = 1;
      ShowImageInfo(io->GetParams());
      return true;
    }
    const TCursor oldCursor = Screen->Cursor();
    Screen->SetCursor(crHourGlass);
    struct TRestore {
      TOpenRadudizDialog* Self;
      TCursor Cursor;
      // Covers each exit below, including the frame strip's early return, a failed load and an
      // exception, so neither the wait cursor nor the bar stays behind.
      ~TRestore() {
        Screen->SetCursor(Cursor);
        Self->FProgressBar->Hide();
      }
    } restore{this, oldCursor};
    if (GetPreviewViewHooks().BeforePreview) GetPreviewViewHooks().BeforePreview(FView);
    FView->ClearImage();
    FView->Repaint();
    io->GetParams()->SetDefaults();
    const std::string ext = LowerCase(OpenDlgFileExt(name));
    if (FStrip) {
      FStrip->Clear();
      FStrip->Control()->Repaint();
    }
    FPlayButton->SetDown(false);
    // Going through the click handler, with the button already up, stops the strip and returns its
    // thumbnails to normal size before it is filled again.
    if (FStrip && FStrip->Playing()) PlayButtonClick();
    if (FStrip && FShowAllFrames && IsMultiFrameCandidate(name, ext)) {
      PreviewFrames(name, ext);
      ApplyPreviewZoom();
      return true;
    }
    FZoomCombo->SetEnabled(true);
    FView->Show();
    FPlayButton->SetEnabled(false);
    // Undoes a strip left by the previous selection, now that the view is to be seen in its place.
    HideFrameStrip();
    FProgressBar->SetParent(FView->Parent());
    FProgressBar->SetBounds(FView->Left(), FView->Top() + Scaled(90), FView->Width(), Scaled(19));
    FProgressBar->SetPosition(0);
    FProgressBar->Show();
    FProgressBar->BringToFront();
    // Drawn at once, because the load that follows keeps this thread busy.
    FProgressBar->Repaint();
    TIOParams* params = io->GetParams();
    if (FullSize) {
      params->OptimizeForLoadSize(Screen->Width(), Screen->Height(), false);
    } else {
      params->OptimizeForLoadSize(FView->Width(), FView->Height(), true);
      params->SetGetExifThumbnail(FGetExifThumbnail);
      // From here a later choice of a percentage, or the full-size window, knows it has to load
      // the file again.
      FFullResolution = false;
    }
    io->SetAutoAdjustDPI(FAutoAdjustDPI);
    io->SetFilteredAdjustDPI(FFilteredAdjustDPI);
    FView->RemoveAllLayers(true);
    if (OnPreviewFile) {
      OnPreviewFile(this, FView, name, false);
    } else {
      if (!io->LoadFromFileByContent(Utf8ToUtf16(name))) return false;
      // A layered file shows as one picture.
      FView->MergeAllLayers(false);
    }
    params = io->GetParams();
    FFrameCount = LoadedFrameCount(params->FileType, *params, name);
    // Only JPEG and camera RAW files are ever read reduced.
    if (params->FileType != zvfJPEG && params->FileType != zvfRAW) FFullResolution = true;
    ShowImageInfo(params);
    FPreviewButton->SetEnabled(true);
    FZoomCombo->SetEnabled(true);
    ApplyPreviewZoom();
    return true;
  } catch (const std::exception&) {
    // A damaged file must not break the dialog, so the exception ends as a failed preview. The
    // guard has already restored the cursor and hidden the bar.
    return false;
  }
}

// Also relies on FFrameCount and FFileSize, which have to be set for the same file before the
// call.
void TOpenRadudizDialog::ShowImageInfo(TIOParams* Params) {
  if (!Params || Params->FileType == zvfUnknown) {
    for (TLabel* l : {FPicLabel1, FPicLabel2, FPicLabel3, FInfoLabel1, FInfoLabel2}) l->SetCaption("");
    return;
  }
  const std::string format = DescribeFileFormat(*Params);
  std::string size = DescribeImageSize(*Params);
  if (FFrameCount > 1) size += ", " + std::to_string(FFrameCount) + " " + LookupWordUTF8(138);
  const std::string bytes = FormatByteSize(FFileSize) + " (" + LookupWordUTF8(124) + ")" + ", " +
                            FormatByteSize(MemorySize(*Params)) + " (" + LookupWordUTF8(125) + ")";
  FPicLabel1->SetCaption(format);
  FPicLabel2->SetCaption(size);
  FPicLabel3->SetCaption(bytes);
  // The information panel repeats the format and sizes only when there is no picture panel to show
  // them.
  FInfoLabel1->SetCaption(FShowPreview ? "" : format);
  FInfoLabel2->SetCaption(FShowPreview ? "" : bytes);
}

void TOpenRadudizDialog::ApplyPreviewZoom() {
  if (!FZoomCombo || !FView) return;
  const Integer i = FZoomCombo->ItemIndex();
  const Integer zoom = i >= 0 && i < kZoomItemCount ? kZoomValues[i] : 0;
  if (zoom <= 0) {
    // "Fit" lets the view shrink the picture itself, and a reduced read is good enough for it.
    FView->SetAutoShrink(true);
    FView->Update();
    return;
  }
  // Holds back painting so that the reload and the change of zoom are not seen as separate steps.
  // The guard releases it on every path.
  FView->BeginPaintLock();
  struct TUnlock {
    TRadudizView* V;
    ~TUnlock() { V->EndPaintLock(); }
  } unlock{FView};
  // LoadPreview() calls this method again before it returns, but by then FFullResolution is true
  // and the inner call only sets the zoom. Choosing 100% for a JPEG read under "Fit" thus loads it
  // exactly once more.
  if (!FFullResolution && zoom > 9) LoadPreview(FPreviewCheck->Checked(), true);
  FView->SetAutoShrink(false);
  FView->SetZoom(zoom);
}

void TOpenRadudizDialog::PreviewCheckClick() {
  if (FPreviewCheck->Checked()) {
    // Takes the same way as a new selection, so the file is loaded again and OnSelectionChange
    // fires too.
    DoSelectionChange();
    return;
  }
  for (TLabel* l : {FPicLabel1, FPicLabel2, FPicLabel3, FInfoLabel1, FInfoLabel2}) l->SetCaption("");
  FView->ClearImage();
  FView->SetZoom(100);
  if (FStrip) FStrip->Clear();
  HideFrameStrip();
  FPreviewButton->SetEnabled(false);
  FZoomCombo->SetEnabled(false);
}

// ---------------------------------------------------------------------------------------------
// The full-size window

void TOpenRadudizDialog::ShowFullSizeWindow() {
  // Loads at full size when the view holds nothing, as with the preview switched off, or only a
  // reduced picture. The result is not tested: with no image the window still opens, at its
  // smallest size.
  if (FView->IsImageEmpty() || !FFullResolution) LoadPreview(true, true);
  // The form has no owner and is freed at the end of this method, and the view goes with it
  // because the form owns the view.
  std::unique_ptr<TForm> form = std::make_unique<TForm>(nullptr);
  form->SetName("PreviewForm");
  form->SetCaption(GetFileName());
  form->SetBorderStyle(bsSizeToolWin);
  // Lets the form see the keys before the focused view does, which the Escape handler (27) below
  // depends on.
  form->SetKeyPreview(true);
  form->SetPosition(poScreenCenter);
  TForm* f = form.get();
  form->OnKeyPress = [f](TObject*, char16_t& Key) {
    if (Key == 27) f->Close();
  };
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  TRadudizView* view = MakePreviewView(f);
  view->SetName("RadudizView");
  view->SetParent(f);
  view->SetAlign(alClient);
  view->SetCursor(crDefault);
  view->SetMouseInteractGeneral(TZVMouseInteract{miZoom, miScroll});
  view->Assign(FView);
  // These settings follow Assign() so that they stand over whatever it brought along from the
  // dialog's view.
  view->SetBackground(gs->DialogViewBackground);
  view->SetBackgroundStyle(gs->DialogViewBackgroundStyle);
  view->SetEnableAlphaChannel(true);
  view->SetCenter(true);
  view->SetScrollBars(ssBoth);
  // The window fits the image: at least 200 pixels, at most 0.8 of the screen.
  const Integer w = view->ImageBitmap() ? view->ImageBitmap()->Width() : 0;
  const Integer h = view->ImageBitmap() ? view->ImageBitmap()->Height() : 0;
  // Each side is fitted on its own, and the middle case sizes the client area so the image fits
  // without the frame. On a 1920 by 1080 screen, an image of 2500 by 900 gets a window 1536 wide
  // with a client height of 900.
  if (w < 200) f->SetWidth(200);
  else if (w < Screen->Width()) f->SetClientWidth(w);
  else f->SetWidth(Round(0.8 * Screen->Width()));
  if (h < 200) f->SetHeight(200);
  else if (h < Screen->Height()) f->SetClientHeight(h);
  else f->SetHeight(Round(0.8 * Screen->Height()));
  f->ShowModal();
}
