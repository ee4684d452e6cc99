/*
 * Runs the modal dialog in which a user picks encoder options per image format and sees the
 * resulting picture and size. The two Execute functions prepare the form and show it, and Activate
 * then fills it. ReadParams copies the caller's Params into FCopy, ShowPageValues puts FCopy into
 * the active page's controls, the change handlers write edits back to FCopy, and ComputePreview
 * encodes the source view's image with it. WriteParams, run by OK and Apply, carries the active
 * page back to Params. FHandlersEnabled marks control changes made by the dialog itself, and
 * FReady holds previews back until Activate is done.
 */
#include "zviopreviews.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "Canvas.h"
#include "ComCtrls.h"
#include "CompilerWarnings.h"
#include "FormControls.h"
#include "Graphics.h"
#include "ImageControl.h"
#include "zvlayerprops.h"
#include "Lists.h"
#include "Messages.h"
#include "StdCtrls.h"
#include "hyzvutils.h"
#include "radudizio.h"
#include "radudizmio.h"
#include "radudizproc.h"
#include "radudizview.h"
#include "zvcodecframe.h"
#include "zvcolorbutton.h"
#include "zvdialogrows.h"
#include "zvformats.h"
#include "zvioparams.h"
#include "zvpixels.h"
#include "zvsettings.h"
#include "zvsyshelpers.h"
#include "zvtexthelpers.h"
#include "zvwordtable.h"
#include "zvxBitmaps.h"

namespace {
// Reads a whole decimal number from an edit, ignoring commas: "1,500" gives 1500, while "12x" and
// an empty text give Default. The result lies within plus or minus 1,000,000,000.
Integer IOPreviewsInt(const TEdit* Edit, Integer Default) {
  std::string t = Edit->Text();
  t.erase(std::remove(t.begin(), t.end(), ','), t.end());
  char* end = nullptr;
  const long v = std::strtol(t.c_str(), &end, 10);
  // strtol leaves end at the first character it did not read, so anything but the terminator there
  // means trailing text. An empty string also ends at the terminator and needs its own test.
  if (t.empty() || !end || *end) return Default;
  // strtol returns the limits of long for a number too large, and long may be wider than Integer,
  // so the clamp comes before the cast.
  return Integer(std::clamp<long>(v, -1000000000L, 1000000000L));
}

TColor IOPreviewsColor(const TRGB& C) { return TColorFromRGB(C.r, C.g, C.b); }

// Samples x bits of the colours items of the pages.
struct TIOPreviewsDepth {
  // Samples per pixel and bits per sample, as they go to SamplesPerPixel and BitsPerSample: {3, 8}
  // is 24-bit colour, {1, 4} a 16-colour palette.
  Integer Samples, Bits;
};
// Indexed by the item of ComboBox4, "B/W|16|256|65,536|16M": item 3 gives one 16-bit sample, item
// 4 three of 8 bits. A change to that list needs the same change here.
constexpr TIOPreviewsDepth kTiffDepths[] = {{1, 1}, {1, 4}, {1, 8}, {1, 16}, {3, 8}};
// Indexed by the item of ComboBox17, "2|16|256|16M", which has no 16-bit item; item 3 is therefore
// {3, 8} here but {1, 16} in the table above.
constexpr TIOPreviewsDepth kTiffSimpleDepths[] = {{1, 1}, {1, 4}, {1, 8}, {3, 8}};
constexpr TIOPreviewsDepth kBmpDepths[] = {{1, 1}, {1, 4}, {1, 8}, {3, 8}, {3, 8}};
constexpr TIOPreviewsDepth kPcxDepths[] = {{1, 1}, {1, 4}, {1, 8}, {3, 8}};
// Serves both the PNG and the TGA page, as ComboBox10 and ComboBox14 hold the same items,
// "B/W|256|16M".
constexpr TIOPreviewsDepth kPngDepths[] = {{1, 1}, {1, 8}, {3, 8}};

// Looks up a depth by list index, holding the index to the table: -1, a list with nothing
// selected, gives the first entry, and an index past the end gives the last.
template <size_t N>
TIOPreviewsDepth IOPreviewsDepthOf(const TIOPreviewsDepth (&Table)[N], Integer Index) {
  return Table[size_t(std::clamp<Integer>(Index, 0, Integer(N) - 1))];
}

// Photometric values of the TIFF list.
constexpr Integer kPhWhiteIsZero = 0, kPhBlackIsZero = 1, kPhRGB = 2, kPhPalette = 3, kPhMask = 4, kPhCMYK = 5;

// The pages are laid out for a narrow font; their texts take the room they need in the font the
// dialog is shown with.
constexpr Integer kIOPreviewsTextGap = 4;             // between a text and the control after it
constexpr Integer kIOPreviewsLeastField = 32;         // an edit or list keeps at least this width
constexpr Integer kIOPreviewsCheckRoom = 13 + 4 + 1;  // a check box's box, its gap and the focus frame

// Measures on the canvas of a throwaway 1 x 1 bitmap, so no control's canvas has its font changed
// and no window is needed.
TSize IOPreviewsTextExtent(const TFont& Font, const std::string& Text) {
  TBitmap scratch;
  scratch.SetWidth(1);
  scratch.SetHeight(1);
  scratch.Canvas()->Font()->Assign(Font);
  return scratch.Canvas()->TextExtent(Text);
}

// Children of a group end this far inside it: a gap and the group's 2-pixel frame.
constexpr Integer kIOPreviewsGroupRoom = kIOPreviewsTextGap + 2;

// An edit, list or track bar gives up room on its left to the text before it.
bool IOPreviewsYields(const TControl* C) {
  return dynamic_cast<const TEdit*>(C) || dynamic_cast<const TComboBox*>(C) || dynamic_cast<const TTrackBar*>(C);
}

// Two controls share a row when their vertical spans overlap. A label from 12 to 25 is on the row
// of an edit from 8 to 29; a control starting at exactly 29 is not, as touching edges do not
// count.
bool IOPreviewsSameRow(const TControl* A, const TControl* B) {
  return A->Top() < B->Top() + B->Height() && B->Top() < A->Top() + A->Height();
}

// The controls right of Text on its row move out from under it: the first one gives up room on
// its left while it keeps the least width, else it moves, and whatever it then covers moves on,
// keeping the gaps of the row.
void IOPreviewsClearRow(TControl* Text) {
  TWinControl* parent = Text->Parent();
  // Collects the visible siblings that start right of Text on its row. Hidden ones are left out,
  // so they neither move nor push others.
  std::vector<TControl*> row;
  for (Integer i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (c == Text || !c->Visible() || c->Left() <= Text->Left()) continue;
    if (IOPreviewsSameRow(c, Text)) row.push_back(c);
  }
  // Controls come in the parent's order, not by position. The loop below stops at the first
  // control that is clear, which is right only when they run from left to right.
  std::sort(row.begin(), row.end(), [](const TControl* a, const TControl* b) { return a->Left() < b->Left(); });
  // The gaps are taken before anything moves, since afterwards the designed distances are gone.
  // Controls that already overlap count as a gap of 0.
  std::vector<Integer> gaps(row.size(), 0);  // the designed gap after each control
  for (size_t i = 0; i + 1 < row.size(); ++i)
    gaps[i] = std::max<Integer>(0, row[i + 1]->Left() - (row[i]->Left() + row[i]->Width()));
  // The left edge the next control must respect. Text at 8 and 90 wide gives 102. An edit at 80,
  // 40 wide, would keep only 18, so it moves to 102; with its gap of 10 the reach becomes 152. A
  // track bar from 130 to 330 can keep 178, so it shrinks to start at 152 and the row is done.
  Integer reach = Text->Left() + Text->Width() + kIOPreviewsTextGap;
  for (size_t i = 0; i < row.size(); ++i) {
    TControl* c = row[i];
    // A control already clear of the reach stays, and so do those after it, which start no further
    // left.
    if (c->Left() >= reach) break;
    const Integer right = c->Left() + c->Width();
    // A yielding control keeps its right edge and gives up width on its left, so nothing after it
    // is disturbed and the loop can end.
    if (IOPreviewsYields(c) && right - reach >= kIOPreviewsLeastField) {
      c->SetBounds(reach, c->Top(), right - reach, c->Height());
      break;
    }
    // A control that cannot shrink enough moves whole, and its new right edge plus its designed
    // gap becomes the reach for the next one.
    c->SetLeft(reach);
    reach = c->Left() + c->Width() + gaps[i];
  }
}

// A list too narrow for its widest item takes the room free on its row, first on its right (up
// to the next control or its parent's edge), then on its left (back to the control before it);
// what is still missing it takes from the controls right of it, as a text does.
void IOPreviewsFitList(TComboBox* List) {
  // Worked case: a list from 90 to 200 needs 150, the next control starts at 210 and the label
  // before it ends at 70. The limits are 206 and 74, so right becomes 206 and left 74, which is
  // 132 wide. The list is set to 150 at 74, and IOPreviewsClearRow then moves what stands at 210.
  const Integer need = List->ItemsWidth();  // shows its widest item whole
  if (List->Width() >= need) return;
  TWinControl* parent = List->Parent();
  const Integer left0 = List->Left(), right0 = left0 + List->Width();
  // The limits start at the parent's edges, less the text gap, and are narrowed below by the
  // nearest neighbour on each side.
  Integer rightLimit = parent->ClientWidth() - kIOPreviewsTextGap, leftLimit = kIOPreviewsTextGap;
  for (Integer i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (c == List || !c->Visible() || !IOPreviewsSameRow(c, List)) continue;
    // Neighbours are sorted by the list's bounds on entry. One that overlaps the list is on
    // neither side and sets no limit.
    if (c->Left() >= right0) rightLimit = std::min(rightLimit, c->Left() - kIOPreviewsTextGap);
    else if (c->Left() + c->Width() <= left0)
      leftLimit = std::max(leftLimit, c->Left() + c->Width() + kIOPreviewsTextGap);
  }
  // Taking the maximum with right0, and below the minimum with left0, means the list is not made
  // smaller when a neighbour already stands closer than the gap.
  const Integer right = std::max(right0, std::min(rightLimit, left0 + need));
  const Integer left = std::min(left0, std::max(leftLimit, right - need));
  List->SetBounds(left, List->Top(), std::max(need, right - left), List->Height());
  // Runs after the list has its full width, since the row is cleared from the list's new right
  // edge.
  if (right - left < need) IOPreviewsClearRow(List);
}

// A group holds its children inside its frame: it widens to them, moving what stands right of
// it on its row.
void IOPreviewsFitGroup(TGroupBox* Group) {
  // The width needed is the furthest right edge of a visible child plus the frame room of 6: a
  // child ending at 210 asks for 216. A group without visible children gives 0 and stays as it is,
  // and a group is not narrowed here.
  Integer reach = 0;
  for (Integer i = 0; i < Group->ControlCount(); ++i) {
    TControl* c = Group->Controls(i);
    if (c->Visible()) reach = std::max(reach, c->Left() + c->Width() + kIOPreviewsGroupRoom);
  }
  if (Group->Width() >= reach) return;
  Group->SetWidth(reach);
  IOPreviewsClearRow(Group);
}
}  // namespace

// What one preview computation works with: both components, their parameters, the dialog's copy of
// the values, and the streams the encoders write to.
struct TfIOPreviews::TPreviewRun {
  // The I/O components belong to ruzSource and ruzPreview; S and R are the parameters those
  // components hold, so a run changes the views' own settings and not the caller's Params.
  TRadudizIO* Source = nullptr;
  TRadudizIO* Result = nullptr;
  TIOParams* S = nullptr;
  TIOParams* R = nullptr;
  // The dialog's FCopy, read-only during a run.
  const TIOParams* C = nullptr;
  // Holds the encoded file for the pages that decode it again, JPEG and JPEG 2000. The other pages
  // write to Nul and use just its Size().
  TMemoryStream Mem;
  TNulStream Nul;
};

// The dialog's pages in tab order: the kind, its sheet in the full and the simplified layout, and
// what OK and the preview do on it.
struct TfIOPreviews::TPageRow {
  TZVPreviewPage Kind;
  // Full and Simple name the same sheet for a format that has a single layout, so code choosing
  // between them needs no special case.
  TTabSheet* TfIOPreviews::*Full;
  TTabSheet* TfIOPreviews::*Simple;
  // Copies the page's values from the dialog's copy C to the caller's P. WriteParams calls it for
  // the active page.
  void (TfIOPreviews::*Write)(TIOParams* P, const TIOParams* C);
  void (TfIOPreviews::*Preview)(TPreviewRun& Run);
};

// A new page needs a row here, its sheet among the rows in BuildControls and its values in
// ShowPageValues. Activate walks this table in order and opens the last visible page that belongs
// to the caller's file type.
const TfIOPreviews::TPageRow TfIOPreviews::kPageRows[] = {
    {zvpgJPEG, &TfIOPreviews::TabSheetJPEG1, &TfIOPreviews::TabSheetJPEG2, &TfIOPreviews::WriteJpegPage,
     &TfIOPreviews::PreviewJpegPage},
    {zvpgTIFF, &TfIOPreviews::TabSheetTIFF1, &TfIOPreviews::TabSheetTIFF2, &TfIOPreviews::WriteTiffPage,
     &TfIOPreviews::PreviewTiffPage},
    {zvpgGIF, &TfIOPreviews::TabSheetGIF1, &TfIOPreviews::TabSheetGIF2, &TfIOPreviews::WriteGifPage,
     &TfIOPreviews::PreviewGifPage},
    {zvpgBMP, &TfIOPreviews::TabSheetBMP1, &TfIOPreviews::TabSheetBMP1, &TfIOPreviews::WriteBmpPage,
     &TfIOPreviews::PreviewBmpPage},
    {zvpgPCX, &TfIOPreviews::TabSheetPCX1, &TfIOPreviews::TabSheetPCX1, &TfIOPreviews::WritePcxPage,
     &TfIOPreviews::PreviewPcxPage},
    {zvpgPNG, &TfIOPreviews::TabSheetPNG1, &TfIOPreviews::TabSheetPNG1, &TfIOPreviews::WritePngPage,
     &TfIOPreviews::PreviewPngPage},
    {zvpgTGA, &TfIOPreviews::TabSheetTGA1, &TfIOPreviews::TabSheetTGA1, &TfIOPreviews::WriteTgaPage,
     &TfIOPreviews::PreviewTgaPage},
    {zvpgJPEG2000, &TfIOPreviews::TabSheetJ20001, &TfIOPreviews::TabSheetJ20001, &TfIOPreviews::WriteJ2000Page,
     &TfIOPreviews::PreviewJ2000Page},
};

// Turns a TIFF_Compression value into an item of the compression lists, which hold "LZW" at 5 only
// when it is offered. 7 (JPEG) is item 6 with LZW and item 5 without. Values with no item, such as
// 6, show as item 0.
Integer TiffCompressionToListIndex(Integer Compression, bool WithLZW) {
  if (Compression >= 0 && Compression <= 4) return Compression;
  switch (Compression) {
    // Without LZW in the list, 5 shares item 6 with 8, so turning that item back gives 8 and not
    // 5. The flag FTiffCompressionTouched keeps an untouched value from making that round trip.
    case 5: return WithLZW ? 5 : 6;
    case 7: return WithLZW ? 6 : 5;
    case 8: return WithLZW ? 7 : 6;
    case 9: return WithLZW ? 8 : 7;
    default: return 0;
  }
}

// Turns a list item back into a compression value: item 5 is 5 with LZW and 7 without. No
// selection (-1) or an index past the list gives 0. WithLZW must be what the list was filled with,
// which is FLzwOffered.
Integer TiffListIndexToCompression(Integer Index, bool WithLZW) {
  if (Index >= 0 && Index <= 4) return Index;
  static const Integer kWith[] = {5, 7, 8, 9}, kWithout[] = {7, 8, 9};
  if (WithLZW && Index >= 5 && Index <= 8) return kWith[Index - 5];
  if (!WithLZW && Index >= 5 && Index <= 7) return kWithout[Index - 5];
  return 0;
}

// The size labels of each page, one entry per Custom row of BuildControls. The labels are created
// with the form as owner; these are plain pointers to them.
struct TfIOPreviews::TPageLabels {
  struct TEntry {
    TTabSheet* Page;
    TLabel *OrigCaption, *OrigValue, *CompCaption, *CompValue;
  };
  std::vector<TEntry> Entries;
};

// FLabels is made in the initializer list because BuildControls, called from the body, already
// appends to it.
TfIOPreviews::TfIOPreviews(TComponent* AOwner)
    : TForm(AOwner), FCopy(std::make_unique<TIOParams>()), FLabels(std::make_unique<TPageLabels>()) {
  SetCaption("Parameters Preview");
  SetPosition(poScreenCenter);
  SetBorderIcons(biSystemMenu);
  SetClientSize(540, 433);
  TFont f;
  f.SetName("Tahoma");
  f.SetHeight(-11);
  SetFont(f);
  BuildControls();
  // The default way to show the source in the result view; CopySourceForPreview calls it and
  // reports what it throws.
  CopySourceToResult = [](TRadudizView* Source, TRadudizView* Result) { Result->Assign(Source->ImageBitmap()); };
  TZVRadudizGlobalSettings* s = GetGlobalSettings();
  for (TRadudizView* v : {ruzSource, ruzPreview}) v->SetZoomFilter(s->PreviewZoomFilter);
  for (TTrackBar* t : {TrackBar13, TrackBar2, TrackBar1}) t->SetThumbLength(20);
  btnApply->SetEnabled(false);
  // Filling the dialog waits for OnShow because Params and the layout are set by the caller after
  // construction.
  OnShow = [this](TObject*) { Activate(); };
  // Set last, so FormResize is not called through this event while the controls are still being
  // made.
  OnResize = [this](TObject* s) { FormResize(s); };
}

TfIOPreviews::~TfIOPreviews() {
  // Views fire their events while they go; nothing of the form may answer them then.
  if (ruzSource) ruzSource->OnViewChange = nullptr;
  if (ruzPreview) ruzPreview->OnDrawCanvas = nullptr;
}

// Creates the fixed controls first, then the format pages from a table of rows. Captions that come
// from the word table stay empty until LocalizeCaptions.
void TfIOPreviews::BuildControls() {
  auto label = [this](TWinControl* Parent, Integer X, Integer Y, const std::string& Text = std::string()) {
    auto* l = new TLabel(this);
    l->SetParent(Parent);
    l->SetLeft(X);
    l->SetTop(Y);
    l->SetCaption(Text);
    return l;
  };
  // The right-hand buttons share a column and are anchored to the right edge. FormResize takes the
  // width of everything else from btnOK's left edge, so they must keep this column.
  auto button = [this](Integer Y, TBitBtnKind Kind) {
    auto* b = new TBitBtn(this);
    b->SetParent(this);
    b->SetBounds(442, Y, 87, 25);
    b->SetKind(Kind);
    b->SetAnchors(akTop | akRight);
    return b;
  };
  // The background picture fills the client area behind all other controls; FormResize has it
  // painted again for each size.
  Image1 = new TImage(this);
  Image1->SetParent(this);
  Image1->SetAlign(alClient);
  Image1->SendToBack();
  lblSource = label(this, 10, 7);
  lblPreview = label(this, 227, 7);
  ruzSource = new TRadudizView(this);
  ruzSource->SetParent(this);
  ruzSource->SetBounds(10, 23, 206, 140);
  ruzSource->SetBackground(clWhite);
  ruzSource->SetCursor(1782);
  ruzPreview = new TRadudizView(this);
  ruzPreview->SetParent(this);
  ruzPreview->SetBounds(227, 23, 206, 140);
  ruzPreview->SetBackground(clWhite);
  ruzPreview->SetCursor(1780);
  // Zoom and position flow one way, from the source view to the result view, so both show the same
  // part of the image.
  ruzSource->OnViewChange = [this](TObject*, Integer) { AlignResultView(); };
  ruzPreview->OnDrawCanvas = [this](TObject*, TCanvas* C, TRect R) { DrawResultFailure(C, R); };
  // One handler serves both views and their I/O components. A page that encodes and then decodes
  // uses divisor 2 with offset 0, then 50: 60 percent of the encode shows as 30, 60 percent of the
  // decode as 80.
  auto progress = [this](TObject*, Integer p) {
    pbrPreview->SetPosition(Integer(Trunc(double(p) / FProgressDivisor)) + FProgressOffset);
    pbrPreview->SetVisible(true);
    if (ProgressSeen) ProgressSeen(p);
  };
  for (TRadudizView* v : {ruzSource, ruzPreview}) {
    v->SetOnProgress(progress);
    v->GetIOComponent()->OnProgress = progress;
  }
  pbrPreview = new TProgressBar(this);
  pbrPreview->SetParent(this);
  pbrPreview->SetBounds(10, 167, 423, 10);
  pbrPreview->SetVisible(false);
  PageControl1 = new TPageControl(this);
  PageControl1->SetParent(this);
  PageControl1->SetBounds(10, 180, 423, 217);
  PageControl1->SetHotTrack(true);
  // From here until PageControl1Change turns the handlers on again, control changes are not taken
  // for the user's.
  PageControl1->OnChanging = [this](TObject*, bool&) { FHandlersEnabled = false; };
  PageControl1->OnChange = [this](TObject* s) { PageControl1Change(s); };
  btnOK = button(23, bkOK);
  btnOK->OnClick = [this](TObject* s) { btnOKClick(s); };
  btnCancel = button(54, bkCancel);
  btnPreview = button(108, bkCustom);
  btnPreview->OnClick = [this](TObject* s) { btnPreviewClick(s); };
  btnApply = button(138, bkCustom);
  btnApply->OnClick = [this](TObject* s) { btnApplyClick(s); };
  chkLockPreview = new TCheckBox(this);
  chkLockPreview->SetParent(this);
  chkLockPreview->SetBounds(10, 405, 251, 17);
  chkLockPreview->SetHint("Automatically updates your preview with the changes you have selected");
  chkLockPreview->OnClick = [this](TObject* s) { chkLockPreviewClick(s); };
  tmrApplyAct = new TTimer(this);
  tmrApplyAct->SetEnabled(false);
  // In milliseconds. SchedulePreview restarts the timer at each change, so a preview follows 750
  // ms after the last one.
  tmrApplyAct->SetInterval(750);
  tmrApplyAct->OnTimer = [this](TObject* s) { tmrApplyActTimer(s); };

  // The pages, one row per control. Captions: word id and form (0 as is, 1 with ":", 2 "word
  // (inch):"). A Sizes row puts the original and compressed size captions and values at X, Y.
  using P = TfIOPreviews;
  using K = TDialogRowKind;
  // Holds member pointers and no form, so one static table serves every instance; inside this
  // function its name hides the class's own kPageRows. Designated initializers must keep the field
  // order of TDialogRow. An UpDown row must follow its Edit row, and InGroup rows must follow a
  // Group row of the same sheet. Sheets start without a tab, and Activate shows those asked for.
  static const TDialogRow<P> kPageRows[] = {
      // JPEG, full.
      {.Kind = K::Sheet, .Field = &P::TabSheetJPEG1, .Text = "JPEG", .Hidden = true},
      {.Kind = K::Label, .X = 8, .Y = 12, .WordId = 38},
      {.Kind = K::Edit, .X = 80, .Y = 8, .W = 40, .Field = &P::Edit22, .Handler = &P::JpegEditChange},
      {.Kind = K::Track, .X = 130, .Y = 4, .W = 200, .Field = &P::TrackBar13, .Handler = &P::JpegChange, .Max = 100, .Freq = 5},
      {.Kind = K::Group, .X = 8, .Y = 40, .W = 250, .H = 140, .Field = &P::GroupBox5},
      {.Kind = K::Label, .InGroup = true, .X = 8, .Y = 24, .WordId = 39},
      {.Kind = K::Label, .InGroup = true, .X = 8, .Y = 52, .WordId = 40},
      {.Kind = K::Label, .InGroup = true, .X = 8, .Y = 80, .WordId = 49},
      {.Kind = K::Combo, .InGroup = true, .X = 100, .Y = 20, .W = 120, .Field = &P::ComboBox1, .Handler = &P::JpegChange, .Text = "ISlow|IFast|Float"},
      {.Kind = K::Edit, .InGroup = true, .X = 100, .Y = 48, .W = 40, .Field = &P::Edit23, .Handler = &P::JpegEditChange},
      {.Kind = K::UpDown, .Field = &P::UpDown23, .Max = 100},
      {.Kind = K::Combo, .InGroup = true, .X = 100, .Y = 76, .W = 120, .Field = &P::ComboBox13, .Handler = &P::JpegChange, .Text = "RGB|GrayScale|YCbCr|CMYK|YCbCrK"},
      {.Kind = K::Check, .InGroup = true, .X = 8, .Y = 104, .W = 120, .Field = &P::CheckBox2, .Handler = &P::JpegChange},
      {.Kind = K::Check, .InGroup = true, .X = 130, .Y = 104, .W = 110, .Field = &P::CheckBox3, .Handler = &P::JpegChange},
      {.Kind = K::Custom, .X = 280, .Y = 61, .Field = &P::Label25},
      // JPEG, simple.
      {.Kind = K::Sheet, .Field = &P::TabSheetJPEG2, .Text = "JPEG", .Hidden = true},
      {.Kind = K::Label, .X = 8, .Y = 12, .WordId = 38},
      {.Kind = K::Edit, .X = 80, .Y = 8, .W = 40, .Field = &P::Edit16, .Handler = &P::JpegSimpleChange},
      {.Kind = K::Track, .X = 130, .Y = 4, .W = 200, .Field = &P::TrackBar2, .Handler = &P::JpegSimpleChange, .Max = 100, .Freq = 5},
      {.Kind = K::Custom, .X = 280, .Y = 61, .Field = &P::Label76},
      // TIFF, full.
      {.Kind = K::Sheet, .Field = &P::TabSheetTIFF1, .Text = "TIFF", .Hidden = true},
      {.Kind = K::Label, .X = 8, .Y = 10, .WordId = 47},
      {.Kind = K::Label, .X = 8, .Y = 36, .WordId = 48},
      {.Kind = K::Label, .X = 8, .Y = 62, .WordId = 49},
      {.Kind = K::Label, .X = 8, .Y = 88, .WordId = 57},
      {.Kind = K::Combo, .X = 90, .Y = 6, .W = 110, .Field = &P::ComboBox2, .Handler = &P::TiffChange},
      {.Kind = K::Edit, .X = 90, .Y = 32, .W = 40, .Field = &P::Edit1, .Handler = &P::TiffChange},
      {.Kind = K::UpDown, .Field = &P::UpDown1, .Max = 1000},
      {.Kind = K::Combo, .X = 90, .Y = 58, .W = 110, .Field = &P::ComboBox3, .Handler = &P::TiffChange,
       .Text = "WhiteIsZero/Gray|BlackIsZero/Gray|RGB|RGBPalette|TransPMask|CMYK|YCbCr|CIELab"},
      {.Kind = K::Combo, .X = 90, .Y = 84, .W = 110, .Field = &P::ComboBox4, .Handler = &P::TiffChange, .Text = "B/W|16|256|65,536|16M"},
      {.Kind = K::Group, .X = 210, .Y = 4, .W = 200, .H = 180, .Field = &P::GroupBox1},
      {.Kind = K::Label, .InGroup = true, .X = 6, .Y = 20, .WordId = 51},
      {.Kind = K::Label, .InGroup = true, .X = 6, .Y = 44, .WordId = 52},
      {.Kind = K::Label, .InGroup = true, .X = 6, .Y = 68, .WordId = 53},
      {.Kind = K::Label, .InGroup = true, .X = 6, .Y = 92, .WordId = 54},
      {.Kind = K::Label, .InGroup = true, .X = 126, .Y = 92, .WordId = 55, .Form = 0},
      {.Kind = K::Label, .InGroup = true, .X = 6, .Y = 116, .WordId = 62, .Form = 2},
      {.Kind = K::Label, .InGroup = true, .X = 6, .Y = 140, .WordId = 63, .Form = 2},
      {.Kind = K::Edit, .InGroup = true, .X = 80, .Y = 16, .W = 110, .Field = &P::Edit4, .Handler = &P::TiffChange},
      {.Kind = K::Edit, .InGroup = true, .X = 80, .Y = 40, .W = 110, .Field = &P::Edit5, .Handler = &P::TiffChange},
      {.Kind = K::Edit, .InGroup = true, .X = 80, .Y = 64, .W = 110, .Field = &P::Edit6, .Handler = &P::TiffChange},
      {.Kind = K::Edit, .InGroup = true, .X = 80, .Y = 88, .W = 40, .Field = &P::Edit7, .Handler = &P::TiffChange},
      {.Kind = K::Edit, .InGroup = true, .X = 150, .Y = 88, .W = 40, .Field = &P::Edit8, .Handler = &P::TiffChange},
      {.Kind = K::Edit, .InGroup = true, .X = 80, .Y = 112, .W = 40, .Field = &P::Edit2, .Handler = &P::TiffChange},
      {.Kind = K::Edit, .InGroup = true, .X = 80, .Y = 136, .W = 40, .Field = &P::Edit3, .Handler = &P::TiffChange},
      {.Kind = K::Custom, .X = 8, .Y = 112, .Field = &P::Label18},
      // TIFF, simple.
      {.Kind = K::Sheet, .Field = &P::TabSheetTIFF2, .Text = "TIFF", .Hidden = true},
      {.Kind = K::Label, .X = 8, .Y = 10, .WordId = 47},
      {.Kind = K::Label, .X = 8, .Y = 36, .WordId = 57},
      {.Kind = K::Combo, .X = 90, .Y = 6, .W = 110, .Field = &P::ComboBox16, .Handler = &P::TiffSimpleChange},
      {.Kind = K::Combo, .X = 90, .Y = 32, .W = 110, .Field = &P::ComboBox17, .Handler = &P::TiffSimpleChange, .Text = "2|16|256|16M"},
      {.Kind = K::Custom, .X = 280, .Y = 61, .Field = &P::Label80},
      // GIF, full.
      {.Kind = K::Sheet, .Field = &P::TabSheetGIF1, .Text = "GIF", .Hidden = true},
      {.Kind = K::Label, .X = 8, .Y = 10, .WordId = 57},
      {.Kind = K::Label, .X = 8, .Y = 36, .WordId = 48},
      {.Kind = K::Label, .X = 8, .Y = 134, .WordId = 61},
      {.Kind = K::Combo, .X = 90, .Y = 6, .W = 80, .Field = &P::ComboBox5, .Handler = &P::GifChange, .Text = "B/W|4|8|16|32|64|128|256"},
      {.Kind = K::Edit, .X = 90, .Y = 32, .W = 40, .Field = &P::Edit9, .Handler = &P::GifChange},
      {.Kind = K::UpDown, .Field = &P::UpDown9, .Max = 1000},
      {.Kind = K::Check, .X = 8, .Y = 60, .W = 120, .Field = &P::CheckBox4, .Handler = &P::GifChange},
      {.Kind = K::Label, .X = 8, .Y = 82, .Field = &P::Label34},
      {.Kind = K::Color, .X = 120, .Y = 78, .Field = &P::btnGIFTransparentColor, .Handler = &P::ColorButtonChange},
      {.Kind = K::Check, .X = 8, .Y = 106, .W = 120, .Field = &P::CheckBox5, .Handler = &P::GifChange},
      {.Kind = K::Color, .X = 120, .Y = 130, .Field = &P::btnGIFBackground, .Handler = &P::ColorButtonChange},
      {.Kind = K::Group, .X = 200, .Y = 4, .W = 200, .H = 100, .Field = &P::GroupBox2},
      {.Kind = K::Label, .InGroup = true, .X = 6, .Y = 20, .WordId = 62},
      {.Kind = K::Label, .InGroup = true, .X = 6, .Y = 46, .WordId = 63},
      {.Kind = K::Label, .InGroup = true, .X = 6, .Y = 72, .WordId = 64},
      {.Kind = K::Edit, .InGroup = true, .X = 80, .Y = 16, .W = 50, .Field = &P::Edit10, .Handler = &P::GifChange},
      {.Kind = K::Edit, .InGroup = true, .X = 80, .Y = 42, .W = 50, .Field = &P::Edit11, .Handler = &P::GifChange},
      {.Kind = K::Edit, .InGroup = true, .X = 80, .Y = 68, .W = 50, .Field = &P::Edit12, .Handler = &P::GifChange},
      {.Kind = K::Label, .InGroup = true, .X = 136, .Y = 72, .Text = "1/100 s"},
      {.Kind = K::Custom, .X = 200, .Y = 110, .Field = &P::Label30},
      // GIF, simple.
      {.Kind = K::Sheet, .Field = &P::TabSheetGIF2, .Text = "GIF", .Hidden = true},
      {.Kind = K::Label, .X = 8, .Y = 10, .WordId = 57},
      {.Kind = K::Combo, .X = 90, .Y = 6, .W = 80, .Field = &P::ComboBox18, .Handler = &P::GifSimpleChange, .Text = "B/W|4|8|16|32|64|128|256"},
      {.Kind = K::Custom, .X = 280, .Y = 61, .Field = &P::Label86},
      // BMP.
      {.Kind = K::Sheet, .Field = &P::TabSheetBMP1, .Text = "BMP", .Hidden = true},
      {.Kind = K::Label, .X = 8, .Y = 10, .WordId = 47},
      {.Kind = K::Label, .X = 8, .Y = 36, .WordId = 57},
      {.Kind = K::Combo, .X = 90, .Y = 6, .W = 110, .Field = &P::ComboBox6, .Handler = &P::BmpPcxChange, .Text = "Uncompressed|RLE"},
      {.Kind = K::Combo, .X = 90, .Y = 32, .W = 110, .Field = &P::ComboBox7, .Handler = &P::BmpPcxChange, .Text = "B/W|16|256|16M|16M (32bit)"},
      {.Kind = K::Custom, .X = 280, .Y = 8, .Field = &P::Label42},
      // PCX.
      {.Kind = K::Sheet, .Field = &P::TabSheetPCX1, .Text = "PCX", .Hidden = true},
      {.Kind = K::Label, .X = 8, .Y = 10, .WordId = 47},
      {.Kind = K::Label, .X = 8, .Y = 36, .WordId = 57},
      {.Kind = K::Combo, .X = 90, .Y = 6, .W = 110, .Field = &P::ComboBox8, .Handler = &P::BmpPcxChange, .Text = "Uncompressed|RLE"},
      {.Kind = K::Combo, .X = 90, .Y = 32, .W = 110, .Field = &P::ComboBox9, .Handler = &P::BmpPcxChange, .Text = "B/W|16|256|16M"},
      {.Kind = K::Custom, .X = 280, .Y = 8, .Field = &P::Label48},
      // PNG.
      {.Kind = K::Sheet, .Field = &P::TabSheetPNG1, .Text = "PNG", .Hidden = true},
      {.Kind = K::Label, .X = 8, .Y = 10, .WordId = 57},
      {.Kind = K::Label, .X = 8, .Y = 38, .Field = &P::FPngBackgroundLabel, .WordId = 61},
      {.Kind = K::Combo, .X = 90, .Y = 6, .W = 80, .Field = &P::ComboBox10, .Handler = &P::PngChange, .Text = "B/W|256|16M"},
      {.Kind = K::Color, .X = 90, .Y = 34, .Field = &P::btnPNGBackground, .Handler = &P::ColorButtonChange},
      {.Kind = K::Group, .X = 8, .Y = 64, .W = 250, .H = 100, .Field = &P::GroupBox3},
      {.Kind = K::Label, .InGroup = true, .X = 6, .Y = 20, .WordId = 65},
      {.Kind = K::Label, .InGroup = true, .X = 6, .Y = 70, .WordId = 47},
      {.Kind = K::Combo, .InGroup = true, .X = 90, .Y = 16, .W = 80, .Field = &P::ComboBox11, .Handler = &P::PngChange, .Text = "None|Sub|Paeth"},
      {.Kind = K::Check, .InGroup = true, .X = 8, .Y = 44, .W = 120, .Field = &P::CheckBox6, .Handler = &P::PngChange},
      {.Kind = K::Combo, .InGroup = true, .X = 90, .Y = 66, .W = 80, .Field = &P::ComboBox12, .Handler = &P::PngChange, .Text = "None|1|2|3|4|5|6|7|8|Max"},
      {.Kind = K::Custom, .X = 280, .Y = 8, .Field = &P::Label53},
      // TGA.
      {.Kind = K::Sheet, .Field = &P::TabSheetTGA1, .Text = "TGA", .Hidden = true},
      {.Kind = K::Label, .X = 8, .Y = 10, .WordId = 57},
      {.Kind = K::Label, .X = 8, .Y = 38, .Field = &P::FTgaBackgroundLabel, .WordId = 61},
      {.Kind = K::Label, .X = 8, .Y = 90, .Field = &P::FTgaNameLabel, .WordId = 51},
      {.Kind = K::Label, .X = 8, .Y = 116, .Field = &P::FTgaDescLabel, .WordId = 52},
      {.Kind = K::Combo, .X = 90, .Y = 6, .W = 80, .Field = &P::ComboBox14, .Handler = &P::TgaChange, .Text = "B/W|256|16M"},
      {.Kind = K::Color, .X = 90, .Y = 34, .Field = &P::btnTGABackground, .Handler = &P::ColorButtonChange},
      {.Kind = K::Check, .X = 8, .Y = 62, .W = 120, .Field = &P::CheckBox1, .Handler = &P::TgaChange},
      {.Kind = K::Edit, .X = 90, .Y = 86, .W = 150, .Field = &P::Edit13, .Handler = &P::TgaChange},
      {.Kind = K::Edit, .X = 90, .Y = 112, .W = 150, .Field = &P::Edit14, .Handler = &P::TgaChange},
      {.Kind = K::Custom, .X = 280, .Y = 8, .Field = &P::Label61},
      // JPEG 2000.
      {.Kind = K::Sheet, .Field = &P::TabSheetJ20001, .Text = "JPEG2000", .Hidden = true},
      {.Kind = K::Label, .X = 8, .Y = 12, .WordId = 121},
      {.Kind = K::Label, .X = 8, .Y = 44, .Field = &P::FJ2000SpaceLabel, .WordId = 49},
      {.Kind = K::Edit, .X = 80, .Y = 8, .W = 50, .Field = &P::Edit15, .Handler = &P::J2000EditChange},
      {.Kind = K::Track, .X = 140, .Y = 4, .W = 200, .Field = &P::TrackBar1, .Handler = &P::J2000Change, .Max = 1000, .Freq = 20},
      {.Kind = K::Combo, .X = 80, .Y = 40, .W = 110, .Field = &P::ComboBox15, .Handler = &P::J2000Change, .Text = "GrayScale|RGB|YCbCr"},
      {.Kind = K::Custom, .X = 280, .Y = 61, .Field = &P::Label70},
  };
  TDialogRowBuilder<P> rows{.Form = *this, .Pages = PageControl1};
  // The words are only noted here with their form; LocalizeCaptions looks them up and sets the
  // captions.
  rows.OnCaption = [this](TLabel* L, Word WordId, Byte Form) { FCaptions.push_back({L, WordId, Form}); };
  // A Custom row makes four labels in a column. With Y at 61 they stand at 61, 77, 97 and 113;
  // PlaceSizeLabels moves them once their texts are known.
  rows.OnCustom = [&](const TDialogRow<P>& Row, TWinControl* Page) {
    // The cast holds as long as Custom rows stay outside groups, because their parent is then the
    // sheet.
    auto* sheet = static_cast<TTabSheet*>(Page);
    TPageLabels::TEntry e{sheet, label(Page, Row.X, Row.Y), label(Page, Row.X, Row.Y + 16, "---"),
                          label(Page, Row.X, Row.Y + 36), label(Page, Row.X, Row.Y + 52, "---")};
    // The row's field gets the compressed size label, the one the preview methods write to.
    // std::get throws if a Custom row names a field of another type.
    this->*std::get<TLabel * P::*>(Row.Field) = e.CompValue;
    FLabels->Entries.push_back(e);
  };
  rows.Build(kPageRows, std::size(kPageRows));

  // Offers the colours of the result image to the GIF colour buttons, computing a preview first
  // when there are none yet. The count is held to the chosen depth, so 4 bits offer at most 16
  // colours; without colours the palette is null and the count 0.
  auto palette = [this](TObject*, TRGB*& Palette, Integer& Count) {
    TIOParams* r = ruzPreview->GetIOComponent()->GetParams();
    if (r->ColorMap.empty()) ComputePreview();
    Count = std::min<Integer>(r->ColorMapCount(), Integer(1u << std::clamp<Integer>(FCopy->BitsPerSample, 1, 8)));
    Palette = Count > 0 ? r->ColorMap.data() : nullptr;
  };
  btnGIFTransparentColor->OnGetPalette = palette;
  btnGIFBackground->OnGetPalette = palette;
  // Unlike the GIF version it computes nothing: with no colour map the caller's palette and count
  // stay as they were. Depth is bits times samples, held to 8, so 3 x 8 still offers at most 256
  // entries.
  auto preview = [this](TObject*, TRGB*& Palette, Integer& Count) {
    TIOParams* r = ruzPreview->GetIOComponent()->GetParams();
    if (r->ColorMap.empty()) return;
    const Integer bits = std::clamp<Integer>(r->BitsPerSample * r->SamplesPerPixel, 1, 8);
    Count = std::min<Integer>(r->ColorMapCount(), Integer(1u << bits));
    Palette = r->ColorMap.data();
  };
  btnPNGBackground->OnGetPalette = preview;
  btnTGABackground->OnGetPalette = preview;
}

// Returns null for a page that has no entry, so callers must test the result.
TLabel* TfIOPreviews::OriginalSizeValue(TTabSheet* Page) const {
  for (auto& e : FLabels->Entries)
    if (e.Page == Page) return e.OrigValue;
  return nullptr;
}

TLabel* TfIOPreviews::CompressedSizeValue(TTabSheet* Page) const {
  for (auto& e : FLabels->Entries)
    if (e.Page == Page) return e.CompValue;
  return nullptr;
}

// Gives each page's two sizes their places from the measured text widths, so captions and font
// must be set before.
void TfIOPreviews::PlaceSizeLabels() {
  // A value grows once the preview has run: its column holds the longest number in bytes.
  const Integer valueRoom = IOPreviewsTextExtent(*Font(), "102,399 bytes").cx;
  for (auto& e : FLabels->Entries) {
    const Integer origW = std::max({e.OrigCaption->Width(), e.OrigValue->Width(), valueRoom});
    const Integer compW = std::max({e.CompCaption->Width(), e.CompValue->Width(), valueRoom});
    auto place = [](TLabel* Caption, TLabel* Value, Integer X, Integer Y) {
      Caption->SetLeft(X);
      Caption->SetTop(Y);
      Value->SetLeft(X);
      // At least 16 below the caption's top, as designed, and more when the font makes the caption
      // higher.
      Value->SetTop(Y + std::max<Integer>(16, Caption->Height()));
    };
    // The full JPEG, TIFF and GIF sheets are not shown in the simplified layout, so their labels
    // keep the column form.
    const bool simplePage = e.Page != TabSheetJPEG1 && e.Page != TabSheetTIFF1 && e.Page != TabSheetGIF1;
    if (FSimplified && simplePage) {
      // The compact pages are too low for four lines: the two sizes stand side by side, their
      // captions at 61 and their values under them, as far right as the page lets them.
      const Integer gap = 12;
      // With a page 415 wide and both columns 70, the limit is 415 - 8 - 70 - 12 - 70 = 255. A
      // caption designed at 280 moves to 255, and the second column starts at 337 and ends 8 short
      // of the edge.
      const Integer left = std::max<Integer>(
          kIOPreviewsTextGap, std::min(e.OrigCaption->Left(), e.Page->ClientWidth() - 8 - origW - gap - compW));
      place(e.OrigCaption, e.OrigValue, left, 61);
      place(e.CompCaption, e.CompValue, left + origW + gap, 61);
    } else {
      // Column form: with low text, a top of 61 gives 61, 77, 97 and 113, the designed places.
      // Higher text pushes the lower labels down instead of overlapping them.
      const Integer top = e.OrigCaption->Top();
      place(e.OrigCaption, e.OrigValue, e.OrigCaption->Left(), top);
      place(e.CompCaption, e.CompValue, e.OrigCaption->Left(),
            e.OrigValue->Top() + std::max<Integer>(20, e.OrigValue->Height() + 4));
    }
  }
}

// Fits the pages to their texts in a fixed order: size labels, check box widths, rows cleared of
// texts, lists, groups, and last the dialog's least width. Each step relies on the positions the
// one before it left.
void TfIOPreviews::FitTexts() {
  // The pages are fitted at the dialog's least width, which is what the user may size it down to.
  const Integer shown = Width();
  SetWidth(Constraints().MinWidth);
  PlaceSizeLabels();
  // Check boxes as wide as their texts, then every text's row moved clear of it, left to right.
  std::vector<TControl*> texts;
  // Walks a page and the groups inside it, widening check boxes as it goes, since the rows are
  // cleared by the check boxes' new widths.
  std::function<void(TWinControl*)> collect = [&](TWinControl* Parent) {
    for (Integer i = 0; i < Parent->ControlCount(); ++i) {
      TControl* c = Parent->Controls(i);
      if (auto* check = dynamic_cast<TCheckBox*>(c)) {
        const Integer need = IOPreviewsTextExtent(*check->Font(), check->Caption()).cx + kIOPreviewsCheckRoom;
        if (check->Width() < need) check->SetWidth(need);
      }
      // Controls hidden for the simplified layout are skipped, so Activate must hide them before
      // it calls this.
      if ((dynamic_cast<TLabel*>(c) || dynamic_cast<TCheckBox*>(c)) && c->Visible()) texts.push_back(c);
      if (auto* w = dynamic_cast<TWinControl*>(c)) collect(w);
    }
  };
  for (Integer i = 0; i < PageControl1->PageCount(); ++i) collect(PageControl1->Pages(i));
  auto byLeft = [](const TControl* a, const TControl* b) { return a->Left() < b->Left(); };
  // Clearing one text can push the next text on its row, which must then clear its own right side,
  // hence left to right. Texts with equal left edges keep their order.
  std::stable_sort(texts.begin(), texts.end(), byLeft);
  for (TControl* t : texts) IOPreviewsClearRow(t);
  // Then lists as wide as their widest items, left to right, and groups around what they hold.
  std::vector<TComboBox*> lists;
  std::vector<TGroupBox*> groups;
  std::function<void(TWinControl*)> boxes = [&](TWinControl* Parent) {
    for (Integer i = 0; i < Parent->ControlCount(); ++i) {
      TControl* c = Parent->Controls(i);
      if (!c->Visible()) continue;
      if (auto* list = dynamic_cast<TComboBox*>(c)) lists.push_back(list);
      if (auto* group = dynamic_cast<TGroupBox*>(c)) {
        // Inner boxes are collected before the group itself, so a nested group is widened before
        // the one around it is measured.
        boxes(group);
        groups.push_back(group);
      }
    }
  };
  for (Integer i = 0; i < PageControl1->PageCount(); ++i) boxes(PageControl1->Pages(i));
  std::stable_sort(lists.begin(), lists.end(), byLeft);
  for (TComboBox* l : lists) IOPreviewsFitList(l);  // a text may have narrowed it
  // After the lists, because a list that grew can pass the edge of its group.
  for (TGroupBox* g : groups) IOPreviewsFitGroup(g);
  // A page whose controls then pass its edge widens the dialog, and the dialog keeps that width.
  Integer more = 0;
  for (Integer i = 0; i < PageControl1->PageCount(); ++i) {
    TTabSheet* page = PageControl1->Pages(i);
    // A page without a tab cannot be opened and does not widen the dialog.
    if (!page->TabVisible()) continue;
    for (Integer k = 0; k < page->ControlCount(); ++k) {
      TControl* c = page->Controls(k);
      // How far a control passes the page's edge: a right edge at 420 on a page 415 wide asks for
      // 420 + 4 - 415 = 9 more. The largest need of all shown pages counts.
      if (c->Visible()) more = std::max(more, c->Left() + c->Width() + kIOPreviewsTextGap - page->ClientWidth());
    }
  }
  if (more > 0) {
    // Raising the constraint as well as the width keeps the user from sizing the dialog down until
    // controls are cut off.
    TSizeConstraints c = Constraints();
    c.MinWidth += more;
    SetConstraints(c);
  }
  // Goes back to the width the dialog had on entry, unless the new least width is greater.
  SetWidth(std::max(shown, Constraints().MinWidth));
}

// Sets which pages are offered and tells whether there is anything to show. With just the
// by-file-type bit given, the format's own pages are added from the registry; if it has none, the
// mask stays as it was and the result is false. Params must be set before, or no format can be
// looked up.
bool TfIOPreviews::SetPageSelection(Word Pages) {
  FPages = Pages;
  // The format's own pages are the registry's (its page bits are the dialog's).
  if (Pages & PreviewPageBit(zvpgByFileType))
    if (const TZVFileFormatInfo* info = Params ? FindFileFormatInfo(Params->FileType) : nullptr)
      FPages |= info->DialogPages;
  return FPages != PreviewPageBit(zvpgByFileType);
}

// Sets the least size and the starting size for the layout. At 120 pixels per inch the scale is
// 1.25, so 540 x 470 becomes 675 x 587 and the simplified 390 becomes 487.
void TfIOPreviews::SetSimplifiedLayout(bool Value) {
  FSimplified = Value;
  const double scale = Screen->PixelsPerInch() / 96.0;
  const Integer w = Integer(Trunc(540 * scale)), h = Integer(Trunc((Value ? 390 : 470) * scale));
  if (Value) PageControl1->SetHeight(Integer(Trunc(130 * scale)));
  TZVRadudizGlobalSettings* s = GetGlobalSettings();
  // The size kept from the last use is taken for each direction on its own, and only where it is
  // not below the least size.
  SetClientSize(s->ParamsPreviewWidth >= w ? s->ParamsPreviewWidth : w, s->ParamsPreviewHeight >= h ? s->ParamsPreviewHeight : h);
  TSizeConstraints c = Constraints();
  c.MinWidth = w;
  c.MinHeight = h;
  SetConstraints(c);
}

// Sets the captions that come from the word table. It must run before Activate, whose FitTexts
// measures these texts.
void TfIOPreviews::LocalizeCaptions() {
  auto word = [](TZVWordId Id) { return LookupWordUTF8(Id); };
  auto colon = [](TZVWordId Id) { return LookupWordUTF8(Id) + ":"; };
  SetCaption(word(37));
  lblSource->SetCaption(colon(1));
  lblPreview->SetCaption(colon(2));
  btnOK->SetCaption(word(3));
  btnCancel->SetCaption(word(4));
  btnPreview->SetCaption(word(0));
  chkLockPreview->SetCaption(word(5));
  btnApply->SetCaption(word(118));
  for (auto& e : FLabels->Entries) {
    e.OrigCaption->SetCaption(colon(43));
    e.CompCaption->SetCaption(colon(44));
  }
  CheckBox2->SetCaption(word(42));
  CheckBox3->SetCaption(word(46));
  ZV_GCC_WARNING_OFF("-Wrestrict")  // GCC 12 false positive on copying a literal (CompilerWarnings.h)
  for (TGroupBox* g : {GroupBox5, GroupBox2, GroupBox3}) g->SetCaption(" " + word(45) + " ");
  GroupBox1->SetCaption(" " + word(50) + " ");
  ZV_GCC_WARNING_ON
  CheckBox1->SetCaption(colon(47));
  CheckBox4->SetCaption(colon(58));
  Label34->SetCaption(colon(59));
  CheckBox5->SetCaption(colon(60));
  CheckBox6->SetCaption(word(60));
  for (const TCaption& c : FCaptions)
    c.Label->SetCaption(c.Form == 0 ? word(c.WordId) : c.Form == 1 ? colon(c.WordId) : word(c.WordId) + " (" + word(56) + "):");
}

// Finds the table row of the open sheet, whichever layout it belongs to. Null when no sheet is
// active or the sheet is not in the table.
const TfIOPreviews::TPageRow* TfIOPreviews::ActivePageRow() const {
  TTabSheet* p = PageControl1->ActivePage();
  for (const TPageRow& page : kPageRows)
    if (p && (p == this->*page.Full || p == this->*page.Simple)) return &page;
  return nullptr;
}

// Gives -1 when ActivePageRow finds nothing.
Integer TfIOPreviews::ActivePageKind() const {
  const TPageRow* row = ActivePageRow();
  return row ? row->Kind : -1;
}

// Prepares the dialog the first time it is shown: pages, lists, fitting, values and the first
// preview. The order matters, since fitting needs the hidden controls and the list items settled,
// and the preview needs the values read.
void TfIOPreviews::Activate() {
  // A second OnShow does nothing. Without Params the flag stays clear, so a later show can still
  // do the work.
  if (FActivated || !Params) return;
  FActivated = true;
  FHandlersEnabled = true;
  TZVRadudizGlobalSettings* s = GetGlobalSettings();
  if (!s->DialogButtonGlyphs)
    for (TBitBtn* b : {btnOK, btnCancel, btnPreview, btnApply}) b->SetGlyph(nullptr);
  // With the handlers off, ticking the box does not ask for a preview; see chkLockPreviewClick.
  FHandlersEnabled = false;
  chkLockPreview->SetChecked(DefaultLockPreview);
  FHandlersEnabled = true;
  btnPreview->SetVisible(!DefaultLockPreview);
  PageControl1->SetVisible(false);
  TZVFileFormatInfo* info = FindFileFormatInfo(Params->FileType);
  const Word own = info ? info->DialogPages : 0;
  TTabSheet* active = nullptr;
  for (const TPageRow& o : kPageRows) {
    TTabSheet* p = this->*(FSimplified ? o.Simple : o.Full);
    // The zvpgAll bit shows every page; otherwise a page needs its own bit in FPages.
    const bool visible = (FPages & PreviewPageBit(zvpgAll)) || (FPages & PreviewPageBit(o.Kind));
    p->SetTabVisible(visible);
    // The page of the caller's current file type is the one to open; when several match, the last
    // in table order wins.
    if (visible && (own & PreviewPageBit(o.Kind))) active = p;
  }
  // PNG, TGA and JPEG 2000 use one sheet for both layouts, so the simplified layout hides their
  // rarer options here instead of having sheets of its own.
  if (FSimplified) {
    for (TControl* c : std::initializer_list<TControl*>{FPngBackgroundLabel, btnPNGBackground, GroupBox3,
                                                        FTgaBackgroundLabel, btnTGABackground, FTgaNameLabel, Edit13,
                                                        FTgaDescLabel, Edit14, FJ2000SpaceLabel, ComboBox15})
      c->SetVisible(false);
  }
  // LZW appears in the lists only when a compressor is set in the global settings. The flag must
  // match the items added below, as both index conversions depend on it.
  FLzwOffered = s->TIFFLZWCompress != nullptr;
  for (TComboBox* c : {ComboBox2, ComboBox16}) {
    c->Items()->Clear();
    // The order of these items is the one TiffCompressionToListIndex and
    // TiffListIndexToCompression count by.
    for (const char* i : {"Uncompressed", "CCITT1D", "G3Fax1D", "G3Fax2D", "G4Fax"}) c->Items()->Add(i);
    if (FLzwOffered) c->Items()->Add("LZW");
    for (const char* i : {"JPEG", "Packbits", "ZIP"}) c->Items()->Add(i);
  }
  FitTexts();  // once every list holds its items
  for (TRadudizView* v : {ruzSource, ruzPreview}) {
    v->SetChessboardStyle(12, bsSolid, clWhite, clSilver);
    v->SetBackground(s->DialogViewBackground);
    v->SetBackgroundStyle(s->DialogViewBackgroundStyle);
  }
  PageControl1->SetVisible(true);
  FHandlersEnabled = false;
  // With no page for the file type, the first one with a tab opens; if no tab is shown, the active
  // page stays null.
  if (!active)
    for (Integer i = 0; i < PageControl1->PageCount() && !active; ++i)
      if (PageControl1->Pages(i)->TabVisible()) active = PageControl1->Pages(i);
  PageControl1->SetActivePage(active);
  FHandlersEnabled = true;
  ReadParams();
  ShowPageValues();
  ruzSource->ZoomToFit(true);
  // Handles waiting messages, such as paints, before the first encode keeps the thread busy.
  Application->ProcessMessages();
  // FReady is still false, so this loads the page without a preview. The one preview comes below,
  // whether or not the preview is locked.
  PageControl1Change(PageControl1);
  FReady = true;
  ComputePreview();
}

// Refreshes FCopy from the caller's Params and works out the list items for the pages that keep a
// colour choice instead of a depth. Edits not yet written to Params are lost.
void TfIOPreviews::ReadParams() {
  FCopy->Assign(Params);
  // Kept apart from FCopy so that a compression the lists cannot show survives until the user
  // picks another.
  FOriginalTiffCompression = Params->TIFF_Compression;
  FCopy->TIFF_LZWCompress = Params->TIFF_LZWCompress;
  FCopy->TIFF_LZWDecompress = Params->TIFF_LZWDecompress;
  FCopy->GIF_LZWCompress = Params->GIF_LZWCompress;
  FCopy->GIF_LZWDecompress = Params->GIF_LZWDecompress;
  // Turns the depth into items of the BMP and PCX lists: 1 x 4 bits is item 1, 3 x 8 bits item 3.
  // A depth with no match, such as 1 x 16, leaves the former choice in place.
  const Integer spp = Params->SamplesPerPixel, bps = Params->BitsPerSample;
  if (spp == 1 && bps == 1) FBmpColors = 0;
  else if (spp == 1 && bps == 4) FBmpColors = 1;
  else if (spp == 1 && bps == 8) FBmpColors = 2;
  else if (spp == 3 && (bps == 5 || bps == 8)) FBmpColors = 3;
  if (spp == 1 && bps == 1) FPcxColors = 0;
  else if (spp == 1 && bps == 4) FPcxColors = 1;
  else if (spp == 1 && bps == 8) FPcxColors = 2;
  else if (spp == 3) FPcxColors = 3;
  // These lists have no 16-colour item, so one sample of 4 bits counts as 256 colours; more than
  // one sample counts as 16M.
  FPngColors = FTgaColors = spp == 1 ? (bps == 1 ? 0 : 1) : 2;
}

// Shows the original size on every page, but fills controls for the active page alone, so it must
// run again after each page change.
void TfIOPreviews::ShowPageValues() {
  // The former state is put back at the end rather than set to true, so a caller that has the
  // handlers off keeps them off.
  const bool was = FHandlersEnabled;
  FHandlersEnabled = false;
  TIOParams* c = FCopy.get();
  TZVBitmap* src = ruzSource->ImageBitmap();
  // Uncompressed size, row length times height, or 0 without a bitmap. The product is taken in 64
  // bits: 120,000 bytes by 30,000 rows is 3.6 billion, more than 32 signed bits hold.
  const long long orig = src ? (long long)src->GetRowLen() * src->Height() : 0;
  for (auto& e : FLabels->Entries) e.OrigValue->SetCaption(FormatBytesOrKB(orig, 102400));
  TTabSheet* p = PageControl1->ActivePage();
  if (p == TabSheetJPEG1) {
    TrackBar13->SetPosition(c->JPEG_Quality);
    Edit22->SetText(std::to_string(c->JPEG_Quality));
    // The up-down is joined to Edit23 and shows its position there, so the edit is not set
    // separately.
    UpDown23->SetPosition(c->JPEG_Smooth);
    // A method beyond the three items shows no selection, and JpegChange leaves the stored method
    // alone while nothing is selected.
    ComboBox1->SetItemIndex(c->JPEG_DCTMethod <= 2 ? Integer(c->JPEG_DCTMethod) : -1);
    ComboBox13->SetItemIndex(c->JPEG_ColorSpace);
    CheckBox2->SetChecked(c->JPEG_OptimalHuffman);
    CheckBox3->SetChecked(c->JPEG_Progressive);
  } else if (p == TabSheetJPEG2) {
    TrackBar2->SetPosition(c->JPEG_Quality);
    Edit16->SetText(std::to_string(c->JPEG_Quality));
  } else if (p == TabSheetTIFF1) {
    ComboBox2->SetItemIndex(TiffCompressionToListIndex(c->TIFF_Compression, FLzwOffered));
    UpDown1->SetPosition(c->TIFF_ImageIndex);
    ComboBox3->SetItemIndex(c->TIFF_PhotometInterpret);
    Integer item;
    // For one sample, 1 bit is item 0, 2 to 4 bits item 1, 16 bits item 3 and any other depth item
    // 2. More samples count as 16M, item 4.
    if (c->SamplesPerPixel == 1) {
      const Integer b = c->BitsPerSample;
      item = b == 1 ? 0 : b >= 2 && b <= 4 ? 1 : b == 16 ? 3 : 2;
    } else {
      item = 4;
    }
    const Integer ph = ComboBox3->ItemIndex();
    // The photometric choice overrules the depth: CMYK and above show 16M, RGB, palette, mask or
    // no choice cannot stay B/W, and the two grey kinds show either B/W or 256.
    if (ph >= kPhCMYK) item = 4;
    else if ((ph >= kPhRGB || ph < 0) && item == 0) item = 4;
    else if (ph == kPhWhiteIsZero || ph == kPhBlackIsZero) item = c->BitsPerSample == 1 ? 0 : 2;
    ComboBox4->SetItemIndex(item);
    FTiffColors = item;
    Edit4->SetText(c->TIFF_DocumentName);
    Edit5->SetText(c->TIFF_ImageDescription);
    Edit6->SetText(c->TIFF_PageName);
    Edit7->SetText(std::to_string(c->TIFF_PageNumber));
    Edit8->SetText(std::to_string(c->TIFF_PageCount));
    Edit2->SetText(std::to_string(c->TIFF_XPos));
    Edit3->SetText(std::to_string(c->TIFF_YPos));
  } else if (p == TabSheetTIFF2) {
    // The simple page has no photometric list, so the depth is made to suit the compression in
    // FCopy itself: values 1 to 4 mean one 1-bit sample, and 7 (JPEG) three 8-bit samples.
    if (c->TIFF_Compression >= 1 && c->TIFF_Compression <= 4) {
      c->SamplesPerPixel = 1;
      c->BitsPerSample = 1;
    } else if (c->TIFF_Compression == 7) {
      c->SamplesPerPixel = 3;
      c->BitsPerSample = 8;
    }
    ComboBox16->SetItemIndex(TiffCompressionToListIndex(c->TIFF_Compression, FLzwOffered));
    const Integer b = c->BitsPerSample;
    FTiffSimpleColors = c->SamplesPerPixel == 1 ? (b == 1 ? 0 : b >= 2 && b <= 4 ? 1 : 2) : 3;
    ComboBox17->SetItemIndex(FTiffSimpleColors);
  } else if (p == TabSheetGIF1 || p == TabSheetGIF2) {
    (p == TabSheetGIF1 ? ComboBox5 : ComboBox18)->SetItemIndex(std::clamp<Integer>(c->BitsPerSample, 1, 8) - 1);
    // Both GIF sheets exist in either layout, so the full page's controls can be filled here even
    // when the simple one is shown.
    UpDown9->SetPosition(c->GIF_ImageIndex);
    CheckBox4->SetChecked(c->GIF_FlagTranspColor);
    Label34->SetEnabled(c->GIF_FlagTranspColor);
    btnGIFTransparentColor->SetEnabled(c->GIF_FlagTranspColor);
    btnGIFTransparentColor->SetSelectedColor(IOPreviewsColor(c->GIF_TranspColor));
    CheckBox5->SetChecked(c->GIF_Interlaced);
    btnGIFBackground->SetSelectedColor(IOPreviewsColor(c->GIF_Background));
    Edit10->SetText(std::to_string(c->GIF_XPos));
    Edit11->SetText(std::to_string(c->GIF_YPos));
    Edit12->SetText(std::to_string(c->GIF_DelayTime));
  } else if (p == TabSheetBMP1) {
    ComboBox6->SetItemIndex(c->BMP_Compression ? 1 : 0);
    ComboBox7->SetItemIndex(FBmpColors);
  } else if (p == TabSheetPCX1) {
    ComboBox8->SetItemIndex(c->PCX_Compression ? 1 : 0);
    ComboBox9->SetItemIndex(FPcxColors);
  } else if (p == TabSheetPNG1) {
    ComboBox10->SetItemIndex(FPngColors);
    btnPNGBackground->SetSelectedColor(IOPreviewsColor(c->PNG_Background));
    ComboBox11->SetItemIndex(c->PNG_Filter <= 2 ? Integer(c->PNG_Filter) : 0);
    CheckBox6->SetChecked(c->PNG_Interlaced);
    // The list runs "None|1|...|8|Max", so its ten items are the levels 0 to 9.
    ComboBox12->SetItemIndex(std::clamp<Integer>(c->PNG_Compression, 0, 9));
  } else if (p == TabSheetTGA1) {
    ComboBox14->SetItemIndex(FTgaColors);
    btnTGABackground->SetSelectedColor(IOPreviewsColor(c->TGA_Background));
    CheckBox1->SetChecked(c->TGA_Compressed);
    Edit13->SetText(c->TGA_ImageName);
    Edit14->SetText(c->TGA_Descriptor);
  } else if (p == TabSheetJ20001) {
    // The page shows the rate in thousandths: 0.15 appears as 150. Rounding is needed because the
    // product can fall just short of the whole number.
    const Integer r = Integer(std::lround(c->J2000_Rate * 1000));
    TrackBar1->SetPosition(r);
    Edit15->SetText(std::to_string(r));
    ComboBox15->SetItemIndex(c->J2000_ColorSpace <= 2 ? Integer(c->J2000_ColorSpace) : 1);
  }
  // Controls filled above may have fired their change events; the handlers answer again only from
  // here.
  FHandlersEnabled = was;
}

// Ends a user's change. Schedule is false when the change does not alter the preview, such as a
// document name, but Apply becomes available either way.
void TfIOPreviews::ChangeDone(bool Schedule) {
  if (Schedule) SchedulePreview();
  btnApply->SetEnabled(true);
}

void TfIOPreviews::JpegEditChange(TObject*) {
  if (!FHandlersEnabled) return;
  const Integer q = IOPreviewsInt(Edit22, 50), s = IOPreviewsInt(Edit23, 0);
  if (q != FCopy->JPEG_Quality || s != FCopy->JPEG_Smooth) {
    FCopy->JPEG_Smooth = s;
    // The track bar keeps the quality within 0 to 100 and JpegChange reads it from there, so a
    // typed 250 is stored as 100.
    TrackBar13->SetPosition(q);
    JpegChange(TrackBar13);
  }
  btnApply->SetEnabled(true);
}

void TfIOPreviews::JpegChange(TObject*) {
  if (!FHandlersEnabled) return;
  TIOParams* c = FCopy.get();
  const Integer q = TrackBar13->Position(), dct = ComboBox1->ItemIndex(), cs = ComboBox13->ItemIndex();
  const Integer s = IOPreviewsInt(Edit23, 0);
  // Stops when nothing differs. Moving the track bar can already have run this handler by the time
  // JpegEditChange calls it directly, and the second run ends here.
  if (q == c->JPEG_Quality && dct == c->JPEG_DCTMethod && cs == c->JPEG_ColorSpace &&
      CheckBox2->Checked() == c->JPEG_OptimalHuffman && CheckBox3->Checked() == c->JPEG_Progressive &&
      s == c->JPEG_Smooth)
    return;
  c->JPEG_Quality = q;
  // An index of -1 means no selection and must not be stored as a byte, where it would become 255.
  if (dct >= 0) c->JPEG_DCTMethod = Byte(dct);
  if (cs >= 0) c->JPEG_ColorSpace = Byte(cs);
  c->JPEG_OptimalHuffman = CheckBox2->Checked();
  c->JPEG_Progressive = CheckBox3->Checked();
  c->JPEG_Smooth = s;
  // Writing the quality into Edit22 would otherwise run JpegEditChange in the middle of this
  // change.
  FHandlersEnabled = false;
  Edit22->SetText(std::to_string(q));
  FHandlersEnabled = true;
  ChangeDone(true);
}

void TfIOPreviews::JpegSimpleChange(TObject* Sender) {
  if (!FHandlersEnabled) return;
  // A typed value only moves the track bar, whose own change event comes back here and stores it.
  // Once bar and stored quality agree, the edit is rewritten with the bounded value, so 500 turns
  // into 100.
  if (Sender == Edit16) {
    TrackBar2->SetPosition(IOPreviewsInt(Edit16, 50));
    if (TrackBar2->Position() == FCopy->JPEG_Quality) {
      FHandlersEnabled = false;
      Edit16->SetText(std::to_string(TrackBar2->Position()));
      FHandlersEnabled = true;
    }
    return;
  }
  if (TrackBar2->Position() == FCopy->JPEG_Quality) return;
  FCopy->JPEG_Quality = TrackBar2->Position();
  FHandlersEnabled = false;
  Edit16->SetText(std::to_string(FCopy->JPEG_Quality));
  FHandlersEnabled = true;
  ChangeDone(true);
}

// Handles the full TIFF page. Photometric and colours depend on each other, and Sender tells which
// of the two the user set, so the other one gives way.
void TfIOPreviews::TiffChange(TObject* Sender) {
  if (!FHandlersEnabled) return;
  TIOParams* c = FCopy.get();
  FHandlersEnabled = false;
  Integer ph = ComboBox3->ItemIndex(), colors = ComboBox4->ItemIndex();
  // The photometric choice leads: the grey kinds keep B/W and otherwise take 256, RGB and CMYK or
  // above take 16M, and palette takes 256. The mask leaves the colours alone.
  if (Sender == ComboBox3) {
    if (ph == kPhWhiteIsZero || ph == kPhBlackIsZero) {
      if (colors != 0) colors = 2;
    } else if (ph == kPhRGB || ph >= kPhCMYK) {
      colors = 4;
    } else if (ph == kPhPalette) {
      colors = 2;
    }
  } else if (Sender == ComboBox4) {
    // The colour choice leads: B/W turns anything but the grey kinds into BlackIsZero, 16 asks for
    // a palette, and 256 replaces RGB and the kinds above palette by a palette.
    if (colors == 0 && ph > kPhBlackIsZero) ph = kPhBlackIsZero;
    else if (colors == 1) ph = kPhPalette;
    else if (colors == 2 && (ph == kPhRGB || ph > kPhPalette)) ph = kPhPalette;
  }
  ComboBox3->SetItemIndex(ph);
  ComboBox4->SetItemIndex(colors);
  FHandlersEnabled = true;
  if (Sender == ComboBox2) FTiffCompressionTouched = true;
  // Until the user has used the compression list, the original value stands, because the list may
  // be showing item 0 for a value it does not know.
  const Integer comp = FTiffCompressionTouched ? TiffListIndexToCompression(ComboBox2->ItemIndex(), FLzwOffered)
                                               : FOriginalTiffCompression;
  TIOPreviewsDepth d = IOPreviewsDepthOf(kTiffDepths, colors);
  // CMYK has four samples, a depth the colours list does not offer.
  if (ph == kPhCMYK) d = {4, 8};
  // Only compression, photometric and depth reach the encoder in PreviewTiffPage. The texts, page
  // numbers and positions stored below make Apply available without a new preview.
  const bool changed = comp != c->TIFF_Compression || (ph >= 0 && ph != c->TIFF_PhotometInterpret) ||
                       d.Samples != c->SamplesPerPixel || d.Bits != c->BitsPerSample;
  c->TIFF_Compression = Byte(comp);
  if (ph >= 0) c->TIFF_PhotometInterpret = Byte(ph);
  c->SamplesPerPixel = d.Samples;
  c->BitsPerSample = d.Bits;
  FTiffColors = colors;
  c->TIFF_ImageIndex = IOPreviewsInt(Edit1, 0);
  c->TIFF_DocumentName = Edit4->Text();
  c->TIFF_ImageDescription = Edit5->Text();
  c->TIFF_PageName = Edit6->Text();
  c->TIFF_PageNumber = IOPreviewsInt(Edit7, 0);
  c->TIFF_PageCount = IOPreviewsInt(Edit8, 0);
  c->TIFF_XPos = IOPreviewsInt(Edit2, 0);
  c->TIFF_YPos = IOPreviewsInt(Edit3, 0);
  ChangeDone(changed);
}

// The simple page's version of TiffChange: compression and colours constrain each other, and the
// one the user just set wins.
void TfIOPreviews::TiffSimpleChange(TObject* Sender) {
  if (!FHandlersEnabled) return;
  TIOParams* c = FCopy.get();
  FHandlersEnabled = false;
  Integer comp = FTiffCompressionTouched || Sender == ComboBox16
                     ? TiffListIndexToCompression(ComboBox16->ItemIndex(), FLzwOffered)
                     : FOriginalTiffCompression;
  Integer colors = ComboBox17->ItemIndex();
  Integer ph = c->TIFF_PhotometInterpret;
  // Compression leads: values 1 to 4 force B/W, and JPEG forces 16M colours in YCbCr.
  if (Sender == ComboBox16) {
    FTiffCompressionTouched = true;
    if (comp >= 1 && comp <= 4) {
      colors = 0;
      ph = kPhBlackIsZero;
    } else if (comp == 7) {
      colors = 3;
      ph = 6;  // YCbCr
    }
  }
  TIOPreviewsDepth d = IOPreviewsDepthOf(kTiffSimpleDepths, colors);
  // Colours lead: a compression that cannot hold them falls back to uncompressed. G4Fax (4) with
  // 256 colours gives 0, and so does JPEG with anything but three 8-bit samples.
  if (Sender == ComboBox17) {
    if (d.Bits > 1 && comp >= 1 && comp <= 4) comp = 0;
    if (comp == 7 && !(d.Bits == 8 && d.Samples == 3)) comp = 0;
    // A compression dropped here counts as the user's choice; otherwise WriteTiffPage would put
    // the original one back beside a depth it does not fit.
    if (comp != c->TIFF_Compression) FTiffCompressionTouched = true;
  }
  ComboBox16->SetItemIndex(TiffCompressionToListIndex(comp, FLzwOffered));
  ComboBox17->SetItemIndex(colors);
  FHandlersEnabled = true;
  const bool changed = comp != c->TIFF_Compression || d.Samples != c->SamplesPerPixel || d.Bits != c->BitsPerSample ||
                       ph != c->TIFF_PhotometInterpret;
  c->TIFF_Compression = Byte(comp);
  c->TIFF_PhotometInterpret = Byte(ph);
  c->SamplesPerPixel = d.Samples;
  c->BitsPerSample = d.Bits;
  FTiffSimpleColors = colors;
  ChangeDone(changed);
}

void TfIOPreviews::GifChange(TObject*) {
  if (!FHandlersEnabled) return;
  TIOParams* c = FCopy.get();
  // The items stand for 1 to 8 bits: "B/W" gives 1, "256" gives 8. With nothing selected the
  // result is 0, which is not stored.
  const Integer bits = ComboBox5->ItemIndex() + 1;
  // Depth and interlacing are what PreviewGifPage encodes with; the other values change without a
  // new preview.
  const bool changed = bits != c->BitsPerSample || CheckBox5->Checked() != c->GIF_Interlaced;
  if (bits >= 1) c->BitsPerSample = bits;
  c->GIF_Interlaced = CheckBox5->Checked();
  c->GIF_ImageIndex = IOPreviewsInt(Edit9, 0);
  c->GIF_XPos = IOPreviewsInt(Edit10, 0);
  c->GIF_YPos = IOPreviewsInt(Edit11, 0);
  c->GIF_DelayTime = IOPreviewsInt(Edit12, 0);
  c->GIF_FlagTranspColor = CheckBox4->Checked();
  Label34->SetEnabled(c->GIF_FlagTranspColor);
  btnGIFTransparentColor->SetEnabled(c->GIF_FlagTranspColor);
  ChangeDone(changed);
}

void TfIOPreviews::GifSimpleChange(TObject*) {
  if (!FHandlersEnabled) return;
  const Integer bits = ComboBox18->ItemIndex() + 1;
  const bool changed = bits >= 1 && bits != FCopy->BitsPerSample;
  if (bits >= 1) FCopy->BitsPerSample = bits;
  ChangeDone(changed);
}

void TfIOPreviews::BmpPcxChange(TObject* Sender) {
  if (!FHandlersEnabled) return;
  TIOParams* c = FCopy.get();
  bool changed;
  // The BMP and PCX pages share this handler, and the sending list tells which page's values to
  // read.
  if (Sender == ComboBox6 || Sender == ComboBox7) {
    const Byte comp = ComboBox6->ItemIndex() > 0 ? 1 : 0;
    changed = ComboBox7->ItemIndex() != FBmpColors || comp != c->BMP_Compression;
    // The colour choice stays a list index in its own field; it becomes samples and bits only in
    // the page's write and preview methods.
    FBmpColors = std::max(0, ComboBox7->ItemIndex());
    c->BMP_Compression = comp;
  } else {
    const Byte comp = ComboBox8->ItemIndex() > 0 ? 1 : 0;
    changed = ComboBox9->ItemIndex() != FPcxColors || comp != c->PCX_Compression;
    FPcxColors = std::max(0, ComboBox9->ItemIndex());
    c->PCX_Compression = comp;
  }
  ChangeDone(changed);
}

void TfIOPreviews::PngChange(TObject*) {
  if (!FHandlersEnabled) return;
  TIOParams* c = FCopy.get();
  const Integer filter = std::max(0, ComboBox11->ItemIndex()), level = std::max(0, ComboBox12->ItemIndex());
  // All four values go to the encoder in PreviewPngPage, so a change to any of them asks for a new
  // preview.
  const bool changed = ComboBox10->ItemIndex() != FPngColors || CheckBox6->Checked() != c->PNG_Interlaced ||
                       filter != c->PNG_Filter || level != c->PNG_Compression;
  FPngColors = std::max(0, ComboBox10->ItemIndex());
  c->PNG_Interlaced = CheckBox6->Checked();
  c->PNG_Filter = Byte(filter);
  c->PNG_Compression = level;
  ChangeDone(changed);
}

void TfIOPreviews::TgaChange(TObject*) {
  if (!FHandlersEnabled) return;
  TIOParams* c = FCopy.get();
  // Name and descriptor are left out of the test because PreviewTgaPage does not pass them on.
  const bool changed = ComboBox14->ItemIndex() != FTgaColors || CheckBox1->Checked() != c->TGA_Compressed;
  FTgaColors = std::max(0, ComboBox14->ItemIndex());
  c->TGA_Compressed = CheckBox1->Checked();
  c->TGA_ImageName = Edit13->Text();
  c->TGA_Descriptor = Edit14->Text();
  ChangeDone(changed);
}

void TfIOPreviews::ColorButtonChange(TObject* Sender) {
  if (!FHandlersEnabled) return;
  auto* b = static_cast<TZVColorButton*>(Sender);
  // ColorToRGB turns a system colour into its actual value first, as the file needs fixed red,
  // green and blue.
  const TRGB rgb = ColorToRGBRecord(ColorToRGB(b->SelectedColor()));
  if (b == btnGIFTransparentColor) FCopy->GIF_TranspColor = rgb;
  else if (b == btnGIFBackground) FCopy->GIF_Background = rgb;
  else if (b == btnPNGBackground) FCopy->PNG_Background = rgb;
  else if (b == btnTGABackground) FCopy->TGA_Background = rgb;
  // None of the preview methods uses these colours, so no preview is scheduled.
  ChangeDone(false);
}

void TfIOPreviews::J2000EditChange(TObject*) {
  if (!FHandlersEnabled) return;
  // The edit holds thousandths: 250 means a rate of 0.25, and a text that is no number means 1.0.
  const double rate = IOPreviewsInt(Edit15, 1000) / 1000.0;
  // Comparing doubles exactly works for a rate set on this page, because J2000Change stores the
  // same division by 1000.
  if (rate != FCopy->J2000_Rate) {
    TrackBar1->SetPosition(Integer(std::lround(rate * 1000)));
    J2000Change(TrackBar1);
  }
  btnApply->SetEnabled(true);
}

void TfIOPreviews::J2000Change(TObject*) {
  if (!FHandlersEnabled) return;
  TIOParams* c = FCopy.get();
  const Integer pos = TrackBar1->Position(), cs = ComboBox15->ItemIndex();
  // Compared in whole thousandths, so a caller's finer rate such as 0.1234, shown as 123, is not
  // rounded just by touching the controls.
  if (pos == Integer(std::lround(c->J2000_Rate * 1000)) && cs == c->J2000_ColorSpace) return;
  c->J2000_Rate = pos / 1000.0;
  if (cs >= 0) c->J2000_ColorSpace = Byte(cs);
  FHandlersEnabled = false;
  Edit15->SetText(std::to_string(pos));
  FHandlersEnabled = true;
  ChangeDone(true);
}

// Loads the newly opened page. FCopy is read afresh from Params, so changes on the page just left
// are dropped unless they were applied.
void TfIOPreviews::PageControl1Change(TObject*) {
  FHandlersEnabled = true;
  ReadParams();
  // ReadParams has just noted the original compression again, so the user's earlier choice no
  // longer counts.
  FTiffCompressionTouched = false;
  ShowPageValues();
  if (FReady && chkLockPreview->Checked()) ComputePreview();
  // Comes after the controls are filled, as nothing on this page is the user's yet.
  btnApply->SetEnabled(false);
}

// Only the active page is written; values of other pages stay as the caller had them. Without
// Params or a known page nothing happens.
void TfIOPreviews::WriteParams() {
  if (!Params) return;
  if (const TPageRow* row = ActivePageRow()) (this->*row->Write)(Params, FCopy.get());
}

void TfIOPreviews::WriteJpegPage(TIOParams* p, const TIOParams* c) {
  p->JPEG_Quality = c->JPEG_Quality;
  p->JPEG_ColorSpace = c->JPEG_ColorSpace;
  if (c->JPEG_DCTMethod <= 2) p->JPEG_DCTMethod = c->JPEG_DCTMethod;
  p->JPEG_OptimalHuffman = c->JPEG_OptimalHuffman;
  p->JPEG_Smooth = c->JPEG_Smooth;
  p->JPEG_Progressive = c->JPEG_Progressive;
  // Each page's write method also sets the file type, so confirming on another format's page
  // changes the format of the caller's parameters.
  p->FileType = zvfJPEG;
}

void TfIOPreviews::WriteTiffPage(TIOParams* p, const TIOParams* c) {
  // A compression the user did not touch goes back as it was, even one the list cannot show.
  p->TIFF_Compression = FTiffCompressionTouched ? Byte(c->TIFF_Compression) : Byte(FOriginalTiffCompression);
  p->SetFrameIndex(c->TIFF_ImageIndex);
  p->TIFF_PhotometInterpret = c->TIFF_PhotometInterpret;
  p->TIFF_XPos = c->TIFF_XPos;
  p->TIFF_YPos = c->TIFF_YPos;
  p->TIFF_DocumentName = c->TIFF_DocumentName;
  // A page with EXIF data takes its description from the EXIF fields: a text the user typed goes
  // there too, or the save would write the old one.
  if (c->TIFF_ImageDescription != p->TIFF_ImageDescription) p->EXIF_ImageDescription = c->TIFF_ImageDescription;
  // Must follow the comparison above, which needs the old text still in place.
  p->TIFF_ImageDescription = c->TIFF_ImageDescription;
  p->TIFF_PageName = c->TIFF_PageName;
  p->TIFF_PageNumber = c->TIFF_PageNumber;
  p->TIFF_PageCount = c->TIFF_PageCount;
  p->SamplesPerPixel = c->SamplesPerPixel;
  p->BitsPerSample = c->BitsPerSample;
  p->FileType = zvfTIFF;
}

void TfIOPreviews::WriteGifPage(TIOParams* p, const TIOParams* c) {
  p->SetFrameIndex(c->GIF_ImageIndex);
  p->GIF_XPos = c->GIF_XPos;
  p->GIF_YPos = c->GIF_YPos;
  p->GIF_DelayTime = c->GIF_DelayTime;
  p->GIF_FlagTranspColor = c->GIF_FlagTranspColor;
  p->GIF_TranspColor = c->GIF_TranspColor;
  p->GIF_Interlaced = c->GIF_Interlaced;
  p->GIF_Background = c->GIF_Background;
  p->BitsPerSample = c->BitsPerSample;
  p->FileType = zvfGIF;
}

void TfIOPreviews::WriteBmpPage(TIOParams* p, const TIOParams* c) {
  // The depth comes from the list choice, not from the BitsPerSample in c: item 1 gives one sample
  // of 4 bits.
  const TIOPreviewsDepth d = IOPreviewsDepthOf(kBmpDepths, FBmpColors);
  p->BMP_Compression = c->BMP_Compression;
  p->BitsPerSample = d.Bits;
  p->SamplesPerPixel = d.Samples;
  p->FileType = zvfBMP;
}

void TfIOPreviews::WritePcxPage(TIOParams* p, const TIOParams* c) {
  const TIOPreviewsDepth d = IOPreviewsDepthOf(kPcxDepths, FPcxColors);
  p->PCX_Compression = c->PCX_Compression;
  p->BitsPerSample = d.Bits;
  p->SamplesPerPixel = d.Samples;
  p->FileType = zvfPCX;
}

void TfIOPreviews::WritePngPage(TIOParams* p, const TIOParams* c) {
  const TIOPreviewsDepth d = IOPreviewsDepthOf(kPngDepths, FPngColors);
  p->BitsPerSample = d.Bits;
  p->SamplesPerPixel = d.Samples;
  p->PNG_Background = c->PNG_Background;
  p->PNG_Interlaced = c->PNG_Interlaced;
  p->PNG_Filter = c->PNG_Filter;
  p->PNG_Compression = c->PNG_Compression;
  p->FileType = zvfPNG;
}

void TfIOPreviews::WriteTgaPage(TIOParams* p, const TIOParams* c) {
  // The TGA list has the same three items as the PNG one, so they share a depth table.
  const TIOPreviewsDepth d = IOPreviewsDepthOf(kPngDepths, FTgaColors);
  p->BitsPerSample = d.Bits;
  p->SamplesPerPixel = d.Samples;
  p->TGA_Background = c->TGA_Background;
  p->TGA_Compressed = c->TGA_Compressed;
  p->TGA_ImageName = c->TGA_ImageName;
  p->TGA_Descriptor = c->TGA_Descriptor;
  p->FileType = zvfTGA;
}

void TfIOPreviews::WriteJ2000Page(TIOParams* p, const TIOParams* c) {
  p->J2000_ColorSpace = c->J2000_ColorSpace;
  // Colour space 0 is greyscale and has one sample; the other two have three.
  p->SamplesPerPixel = c->J2000_ColorSpace == 0 ? 1 : 3;
  p->BitsPerSample = 8;
  p->J2000_Rate = c->J2000_Rate;
  // A caller's JP2 file stays JP2 (the preview encodes JP2 too); other callers get the code
  // stream.
  p->FileType = p->FileType == zvfJP2 ? zvfJP2 : zvfJ2K;
}

void TfIOPreviews::btnOKClick(TObject*) { WriteParams(); }

// Writes like OK but leaves the dialog open, so a later Cancel does not undo what was applied.
void TfIOPreviews::btnApplyClick(TObject*) {
  WriteParams();
  btnApply->SetEnabled(false);
}

void TfIOPreviews::btnPreviewClick(TObject*) { ComputePreview(); }

void TfIOPreviews::chkLockPreviewClick(TObject*) {
  // The handler flag holds back the preview while Activate sets the box from the default. The
  // button's visibility follows the box in either case.
  if (chkLockPreview->Checked() && FHandlersEnabled) ComputePreview();
  btnPreview->SetVisible(!chkLockPreview->Checked());
}

// Does nothing while the preview is not locked to the changes. Turning the timer off and on
// restarts its count, so a quick run of changes ends in one preview.
void TfIOPreviews::SchedulePreview() {
  if (!chkLockPreview->Checked()) return;
  tmrApplyAct->SetEnabled(false);
  tmrApplyAct->SetEnabled(true);
}

void TfIOPreviews::tmrApplyActTimer(TObject*) {
  // Stopped before the encode, so each schedule gives one preview and the timer does not fire
  // again meanwhile.
  tmrApplyAct->SetEnabled(false);
  ComputePreview();
  ruzPreview->Repaint();
}

// The paint lock spans zoom and position, so the result view is not drawn with one of them new and
// the other old.
void TfIOPreviews::AlignResultView() {
  ruzPreview->BeginPaintLock();
  ruzPreview->SetZoom(ruzSource->Zoom());
  ruzPreview->SetViewXY(ruzSource->ViewX(), ruzSource->ViewY());
  ruzPreview->EndPaintLock();
}

// Takes several labels because a format can have a full and a simple page; both are set, whichever
// is shown.
void TfIOPreviews::SetSizeLabels(std::initializer_list<TLabel*> Labels, long long Size) {
  for (TLabel* l : Labels) l->SetCaption(FormatByteSize(Size));
}

// Reduces the result image to a palette of Colors entries, kept in the result's ColorMap, where
// the palette buttons find it. Above 256 there is no palette: the map is freed and the image keeps
// its colours.
void TfIOPreviews::ReduceResult(Integer Colors) {
  TIOParams* r = ruzPreview->GetIOComponent()->GetParams();
  if (Colors > 256) {
    r->FreeColorMap();
    return;
  }
  // The map gets its size before the call, which is handed both the count and the map to work
  // with.
  r->ColorMap.assign(size_t(Colors), TRGB{});
  ruzPreview->GetProcComponent()->ConvertToPalette(Colors, r->ColorMap, MonochromeMode);
}

// Encodes the source image with the active page's options and shows size and result. The page's
// own method does the work; this one sets up the run, turns failures into a message and lines up
// the views.
void TfIOPreviews::ComputePreview() {
  // Control and page events during Activate can arrive before the dialog is filled.
  if (!FReady) return;
  ++FPreviewCount;
  const TCursor cursor = Screen->Cursor();
  Screen->SetCursor(crHourGlass);
  // Puts the progress bar and cursor back on every way out, an exception included.
  struct TRestore {
    TfIOPreviews* F;
    TCursor C;
    ~TRestore() {
      F->pbrPreview->SetPosition(0);
      F->pbrPreview->SetVisible(false);
      Screen->SetCursor(C);
    }
  } restore{this, cursor};
  TPreviewRun run;
  run.Source = ruzSource->GetIOComponent();
  run.Result = ruzPreview->GetIOComponent();
  run.Source->SetMonochromeMode(MonochromeMode);
  // An earlier JPEG or JPEG 2000 run leaves the offset at 50, which would start this bar half
  // full.
  FProgressOffset = 0;
  run.S = run.Source->GetParams();
  run.R = run.Result->GetParams();
  run.C = FCopy.get();
  // Clears an older failure before the run, so that a reason set during it by CopySourceForPreview
  // remains.
  ShowResultFailure(std::string());
  try {
    if (const TPageRow* row = ActivePageRow()) (this->*row->Preview)(run);
  } catch (const std::exception& E) {
    // Options the writer refuses for this image (or any other failure of the encode) leave the
    // dialog open and usable: the result view says why, and other options can be chosen.
    ruzPreview->ClearImage();
    run.R->FreeColorMap();
    for (auto& e : FLabels->Entries) e.CompValue->SetCaption("---");
    ShowResultFailure(SaveFailureInDialogUnits(E));
  }
  // Runs after success and failure alike, because a newly assigned image does not carry the source
  // view's zoom and position.
  AlignResultView();
  // The result is new even where zoom and origin stayed: have it composed again.
  ruzPreview->Update();
}

// Rewrites a refused JPEG 2000 rate in the thousandths the page shows: -0.05 is reported as -50.
// Any other exception gives its own text.
std::string SaveFailureInDialogUnits(const std::exception& E) {
  const auto* refusal = dynamic_cast<const EZVWriteOptionsError*>(&E);
  // The finite test comes before lround, whose result for an infinity or NaN is unspecified.
  if (refusal && refusal->Details.Option == "J2000_Rate" && std::isfinite(refusal->Details.Value) &&
      refusal->Details.Value <= 0)
    return refusal->Context + ": rate " + std::to_string(std::lround(refusal->Details.Value * 1000)) +
           " is not above 0; choose a rate from 1 to 1000 (1000 keeps every detail)";
  return E.what();
}

// Shows the source itself as the starting point of the result, for pages that do not decode their
// output. If the copy fails, the reason is shown but the run goes on, so the computed size stays.
void TfIOPreviews::CopySourceForPreview(TPreviewRun& Run) {
  try {
    CopySourceToResult(ruzSource, ruzPreview);
  } catch (const std::exception& E) {
    ShowResultFailure(E.what());
  }
  // The caller has already put the page's options into S, so the result's parameters get the
  // chosen depth too.
  Run.R->Assign(Run.S);
}

// Sets or, with an empty reason, clears the failure shown in the result view and the title. An
// unchanged reason does nothing.
void TfIOPreviews::ShowResultFailure(const std::string& Reason) {
  if (Reason == FResultFailure) return;
  // The title is saved only on the way from no failure to a failure; a second reason would
  // otherwise save the failure title as the real one.
  if (FResultFailure.empty()) FCaptionShown = Caption();
  FResultFailure = Reason;
  SetCaption(Reason.empty() ? FCaptionShown : std::string("Result cannot be shown but parameters may be entered"));
  ruzPreview->Invalidate();
}

void TfIOPreviews::DrawResultFailure(TCanvas* Canvas, const TRect& Area) {
  if (FResultFailure.empty()) return;
  TRect r{Area.Left + 6, Area.Top + 6, Area.Right - 6, Area.Bottom - 6};
  Canvas->Font()->Assign(*Font());
  Canvas->Font()->SetColor(clWindowText);
  Canvas->Brush()->SetStyle(bsClear);
  // DT_NOPREFIX keeps an ampersand in the reason from being taken as an underline mark.
  Canvas->DrawText(FResultFailure, r, DT_WORDBREAK | DT_NOPREFIX | DT_LEFT | DT_TOP);
}

// Encodes into memory and decodes that file again, so the result view shows the real losses of the
// chosen quality.
void TfIOPreviews::PreviewJpegPage(TPreviewRun& Run) {
  TIOParams* S = Run.S;
  const TIOParams* c = Run.C;
  FProgressDivisor = 2;
  S->JPEG_Quality = c->JPEG_Quality;
  S->JPEG_ColorSpace = c->JPEG_ColorSpace;
  if (c->JPEG_DCTMethod <= 2) S->JPEG_DCTMethod = c->JPEG_DCTMethod;
  S->JPEG_OptimalHuffman = c->JPEG_OptimalHuffman;
  S->JPEG_Smooth = c->JPEG_Smooth;
  S->JPEG_Progressive = c->JPEG_Progressive;
  Run.Source->SaveJPEGStream(&Run.Mem);
  SetSizeLabels({Label25, Label76}, Run.Mem.Size());
  // The stream stands at its end after the save; decoding has to start at the first byte.
  Run.Mem.SetPosition(0);
  // The decode fills the second half of the progress bar, as the divisor of 2 kept the encode in
  // the first.
  FProgressOffset = 50;
  Run.Result->LoadJPEGStream(&Run.Mem);
}

// Works like the JPEG page, with a real encode and decode, so the loss at the chosen rate can be
// seen.
void TfIOPreviews::PreviewJ2000Page(TPreviewRun& Run) {
  TIOParams* S = Run.S;
  FProgressDivisor = 2;
  S->J2000_Rate = Run.C->J2000_Rate;
  S->J2000_ColorSpace = Run.C->J2000_ColorSpace;
  S->BitsPerSample = 8;
  S->SamplesPerPixel = 3;
  Run.Source->SaveJP2Stream(&Run.Mem);
  SetSizeLabels({Label70}, Run.Mem.Size());
  Run.Mem.SetPosition(0);
  FProgressOffset = 50;
  Run.Result->LoadJP2Stream(&Run.Mem);
}

void TfIOPreviews::PreviewTiffPage(TPreviewRun& Run) {
  TIOParams* S = Run.S;
  const TIOParams* c = Run.C;
  FProgressDivisor = 1;
  S->TIFF_LZWCompress = c->TIFF_LZWCompress;
  S->TIFF_LZWDecompress = c->TIFF_LZWDecompress;
  S->TIFF_Compression = c->TIFF_Compression;
  S->TIFF_PhotometInterpret = c->TIFF_PhotometInterpret;
  S->SamplesPerPixel = c->SamplesPerPixel;
  S->BitsPerSample = c->BitsPerSample;
  // The encode serves to learn the size. The picture is made below by copying the source and
  // reducing its colours.
  Run.Source->SaveTIFFStream(&Run.Nul);
  SetSizeLabels({Label18, Label80}, Run.Nul.Size());
  CopySourceForPreview(Run);
  const Integer ph = S->TIFF_PhotometInterpret;
  // One 8-bit grey sample becomes a true grey image without a palette; other kinds below CMYK go
  // by their number of colours, and CMYK and above keep the source's colours.
  if ((ph == kPhWhiteIsZero || ph == kPhBlackIsZero) && S->BitsPerSample == 8 && S->SamplesPerPixel == 1) {
    ruzPreview->GetProcComponent()->ConvertToGray();
    Run.R->FreeColorMap();
  } else if (ph < kPhCMYK) {
    // 3 x 8 bits gives 1 << 24, about 16.7 million, and so no palette. The cap of 30 keeps the
    // shift inside a 32-bit integer for deeper images.
    ReduceResult(1 << std::min(30, S->BitsPerSample * S->SamplesPerPixel));
  }
}

void TfIOPreviews::PreviewGifPage(TPreviewRun& Run) {
  TIOParams* S = Run.S;
  FProgressDivisor = 1;
  S->BitsPerSample = Run.C->BitsPerSample;
  S->SamplesPerPixel = 1;
  S->GIF_Interlaced = Run.C->GIF_Interlaced;
  Run.Source->SaveGIFStream(&Run.Nul);
  SetSizeLabels({Label30, Label86}, Run.Nul.Size());
  CopySourceForPreview(Run);
  // 4 bits give 16 colours. The clamp keeps the count between 2 and 256, so a GIF result ends up
  // with a palette.
  ReduceResult(1 << std::clamp<Integer>(S->BitsPerSample, 1, 8));
}

// BMP and PCX show the size the encoder wrote and the source in the colours asked for.
void TfIOPreviews::PreviewBmpPage(TPreviewRun& Run) {
  // The result is not decoded, so the encode has the whole progress bar.
  FProgressDivisor = 1;
  const TIOPreviewsDepth d = IOPreviewsDepthOf(kBmpDepths, FBmpColors);
  Run.S->BitsPerSample = d.Bits;
  Run.S->SamplesPerPixel = d.Samples;
  Run.S->BMP_Compression = Run.C->BMP_Compression;
  Run.Source->SaveBMPStream(&Run.Nul);
  SetSizeLabels({Label42}, Run.Nul.Size());
  CopySourceForPreview(Run);
  // Item 1, one sample of 4 bits, gives 16 colours and is reduced; 3 x 8 bits gives 1 << 24 and
  // the copy stays as it is.
  const Integer n = 1 << std::min(30, d.Bits * d.Samples);
  if (n <= 256) ruzPreview->GetProcComponent()->ConvertToColors(n, MonochromeMode);
}

void TfIOPreviews::PreviewPcxPage(TPreviewRun& Run) {
  FProgressDivisor = 1;
  const TIOPreviewsDepth d = IOPreviewsDepthOf(kPcxDepths, FPcxColors);
  Run.S->BitsPerSample = d.Bits;
  Run.S->SamplesPerPixel = d.Samples;
  Run.S->PCX_Compression = Run.C->PCX_Compression;
  Run.Source->SavePCXStream(&Run.Nul);
  SetSizeLabels({Label48}, Run.Nul.Size());
  CopySourceForPreview(Run);
  // As on the BMP page, only 256 colours or fewer change the copied image.
  const Integer n = 1 << std::min(30, d.Bits * d.Samples);
  if (n <= 256) ruzPreview->GetProcComponent()->ConvertToColors(n, MonochromeMode);
}

// PNG and Targa show the size the encoder wrote and the source reduced to the palette asked for.
void TfIOPreviews::PreviewPngPage(TPreviewRun& Run) {
  FProgressDivisor = 1;
  const TIOPreviewsDepth d = IOPreviewsDepthOf(kPngDepths, FPngColors);
  Run.S->BitsPerSample = d.Bits;
  Run.S->SamplesPerPixel = d.Samples;
  Run.S->PNG_Interlaced = Run.C->PNG_Interlaced;
  Run.S->PNG_Filter = Run.C->PNG_Filter;
  Run.S->PNG_Compression = Run.C->PNG_Compression;
  Run.Source->SavePNGStream(&Run.Nul);
  SetSizeLabels({Label53}, Run.Nul.Size());
  CopySourceForPreview(Run);
  // "B/W" gives 2 colours and "256" gives 256, both with a palette for the background button; 16M
  // frees the map, and the button's palette handler then offers nothing.
  ReduceResult(1 << std::min(30, d.Bits * d.Samples));
}

void TfIOPreviews::PreviewTgaPage(TPreviewRun& Run) {
  FProgressDivisor = 1;
  const TIOPreviewsDepth d = IOPreviewsDepthOf(kPngDepths, FTgaColors);
  Run.S->BitsPerSample = d.Bits;
  Run.S->SamplesPerPixel = d.Samples;
  Run.S->TGA_Compressed = Run.C->TGA_Compressed;
  Run.Source->SaveTGAStream(&Run.Nul);
  SetSizeLabels({Label61}, Run.Nul.Size());
  CopySourceForPreview(Run);
  // The colour map left by this reduction is what the TGA background button offers.
  ReduceResult(1 << std::min(30, d.Bits * d.Samples));
}

// Lays the dialog out from the bottom up: check box, pages and progress bar keep their heights,
// and the two views share what is left. The top of lblSource serves as the margin.
void TfIOPreviews::FormResize(TObject*) {
  if (!btnOK) return;
  const Integer t = lblSource->Top();
  const Integer pcLeft = PageControl1->Left();
  // With btnOK at 442 and the pages at 10, the width is 422. Each view then gets (422 - 10) / 2 =
  // 206, and the result view starts at 226, 10 after the source view ends.
  const Integer pcWidth = std::max(10, btnOK->Left() - 2 * pcLeft);
  PageControl1->SetWidth(pcWidth);
  pbrPreview->SetWidth(pcWidth);
  const Integer vw = std::max(10, (pcWidth - pcLeft) / 2);
  // With a client height of 433 and a margin of 7, the 17-high box goes to 409, pages 217 high to
  // 185, the 10-high bar to 172, and the views from 23 get 146.
  chkLockPreview->SetTop(ClientHeight() - t - chkLockPreview->Height());
  PageControl1->SetTop(chkLockPreview->Top() - t - PageControl1->Height());
  pbrPreview->SetTop(PageControl1->Top() - t / 2 - pbrPreview->Height());
  const Integer vh = std::max(10, pbrPreview->Top() - t / 2 - ruzSource->Top());
  ruzSource->SetBounds(ruzSource->Left(), ruzSource->Top(), vw, vh);
  ruzPreview->SetBounds(pcLeft + pcWidth - vw, ruzSource->Top(), vw, vh);
  lblPreview->SetLeft(ruzPreview->Left());
  // Before Activate is done there is no need to fit the image, as it zooms to fit itself.
  if (FReady) {
    ruzSource->ZoomToFit(true);
    AlignResultView();
  }
  PaintDialogBackgroundImage(Image1, ClientWidth(), ClientHeight());
  // Kept in the global settings, where SetSimplifiedLayout finds the size for the next dialog.
  GetGlobalSettings()->ParamsPreviewWidth = ClientWidth();
  GetGlobalSettings()->ParamsPreviewHeight = ClientHeight();
}

namespace {

// What both components prepare the dialog with.
struct TIOPreviewsSetup {
  // The caller's own parameters, not owned; OK and Apply write into them.
  TIOParams* Params;
  // Bits: ioppDefaultLockPreview starts with the preview following each change, and
  // ioppApplyButton shows the Apply button.
  Byte PreviewsParams;
  bool Simplified;
  Byte MonochromeMode;
  // Null keeps the font the form set for itself.
  TFont* Font;
  // May be null or another kind of view; mouse wheel settings are taken over only from a
  // TRadudizView.
  TZVView* View;
};

// Must run before SetPageSelection, which looks up the format in Params, and before the form is
// shown, as Activate measures the captions in the font set here.
void PrepareIOPreviewsDialog(TfIOPreviews& F, const TIOPreviewsSetup& S) {
  F.DefaultLockPreview = (S.PreviewsParams & ioppDefaultLockPreview) != 0;
  F.btnApply->SetVisible((S.PreviewsParams & ioppApplyButton) != 0);
  F.Params = S.Params;
  F.SetSimplifiedLayout(S.Simplified);
  F.MonochromeMode = S.MonochromeMode;
  F.LocalizeCaptions();
  if (S.Font) F.Font()->Assign(*S.Font);
  if (auto* view = dynamic_cast<TRadudizView*>(S.View)) {
    F.ruzSource->SetMouseWheelParams(view->MouseWheelParams());
    F.ruzPreview->SetMouseWheelParams(view->MouseWheelParams());
  }
}

// Lets the view's owner see the finished form, and change it, before it is shown.
void FireShowDialog(TZVView* View, TfIOPreviews& F) {
  if (View && View->OnShowDialog) View->OnShowDialog(View, 5, &F);
}

}  // namespace

// Shows the dialog for an I/O component's own parameters and image. True means the user confirmed
// with OK; false covers Cancel, a null component and a selection without pages.
bool ExecuteIOPreviewsDialog(TRadudizIO* IO, Word Pages) {
  if (!IO) return false;
  auto form = std::make_unique<TfIOPreviews>(nullptr);
  PrepareIOPreviewsDialog(*form, {.Params = IO->GetParams(),
                                  .PreviewsParams = IO->PreviewsParams,
                                  .Simplified = IO->SimplifiedParamsDialogs,
                                  .MonochromeMode = IO->MonochromeMode(),
                                  .Font = IO->PreviewFontEnabled ? IO->PreviewFont() : GetDefaultUIFont(),
                                  .View = IO->AttachedRadudiz()});
  // Without a bitmap the source view stays empty and the original size reads 0.
  if (IO->WorkBitmap()) form->ruzSource->Assign(IO->WorkBitmap());
  bool result = false;
  if (form->SetPageSelection(Pages)) {
    if (IO->OnIOPreview) IO->OnIOPreview(IO, form.get());
    FireShowDialog(IO->AttachedRadudiz(), *form);
    result = form->ShowModal() == mrOk;
  }
  form.reset();
  // Runs whatever the result, since Apply may have changed the parameters before a Cancel. The
  // form is gone by then.
  IO->UpdateAttachedView();
  return result;
}

// The same dialog with everything taken from the request; MIO is only tested for null. The values
// chosen go to Request.Params.
bool ExecuteMIOPreviewsDialog(TRadudizMIO* MIO, const TZVMIOPreviewsRequest& Request) {
  if (!MIO || !Request.Params) return false;
  auto form = std::make_unique<TfIOPreviews>(nullptr);
  PrepareIOPreviewsDialog(*form, {.Params = Request.Params,
                                  .PreviewsParams = Byte((Request.LockPreview ? ioppDefaultLockPreview : 0) |
                                                         (Request.ApplyButton ? ioppApplyButton : 0)),
                                  .Simplified = Request.Simplified,
                                  .MonochromeMode = Request.ColorReductionMode,
                                  .Font = Request.Font,
                                  .View = Request.View});
  if (Request.Bitmap) form->ruzSource->Assign(Request.Bitmap);
  FireShowDialog(Request.View, *form);
  // ShowModal runs only when there is a page to show; otherwise the result is false without a
  // dialog, though the show event has been fired.
  return form->SetPageSelection(Request.Pages) && form->ShowModal() == mrOk;
}
