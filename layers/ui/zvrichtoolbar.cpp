/*
 * Builds the floating formatting bar of a rich edit and turns its clicks into changes of that
 * edit's selection. The constructor creates the images, buttons, menus and handlers; each showing
 * then fills in the words, applies the settings and starts a timer that keeps the form beside the
 * edit. Clicks go through Command, which acts on the edit and then has UpdateButtonStates read the
 * formats back, so the buttons follow the edit and keep no format of their own. FUpdating is set
 * during that read-back, and handlers that find it set do nothing.
 */
#include "zvrichtoolbar.h"

#include <algorithm>

#include "Graphics.h"
#include "StrUtils.h"
#include "zvrichedit.h"
#include "zvwordtable.h"

namespace {

// The form's own colour shows through this margin around the panel as a frame, so each outer size
// is the bar's plus twice this value.
constexpr Integer kBorder = 1;
// DrawImage fills the background with this colour and AddMasked makes it transparent, so no
// picture may draw with it.
constexpr TColor kMaskColor = clFuchsia;

// The toolbar's images, 24 x 24, drawn here: 0..3 alignment left, right, centre, justify; 4
// font; 5 bold; 6 italic; 7 underline; 8 bullets; 9 numbering; 10 font size.
void DrawImage(TCanvas* c, Integer Index) {
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(kMaskColor);
  c->FillRect(TRect{0, 0, 24, 24});
  c->Pen()->SetColor(clBlack);
  c->Pen()->SetWidth(1);
  auto hline = [c](Integer x1, Integer x2, Integer y) {
    c->MoveTo(x1, y);
    c->LineTo(x2, y);
  };
  // The font has to be complete before TextExtent, as the measured size centres the letter. The
  // solid brush is put back for code that fills after it.
  auto letter = [c](const char* Text, TFontStyles Style, Integer Size) {
    c->Brush()->SetStyle(bsClear);
    c->Font()->SetName("Times New Roman");
    c->Font()->SetSize(Size);
    c->Font()->SetColor(clBlack);
    c->Font()->SetStyle(Style);
    TSize s = c->TextExtent(std::string(Text));
    c->TextOut((24 - s.cx) / 2, (24 - s.cy) / 2, std::string(Text));
    c->Brush()->SetStyle(bsSolid);
  };
  switch (Index) {
    case 0: case 1: case 2: case 3:
      // Five lines of text, long and short, set by the alignment.
      for (Integer i = 0; i < 5; ++i) {
        const Integer y = 4 + i * 4;
        // Even lines are 18 wide and odd ones 12, except that justified lines are all 18. A short
        // line thus starts at 3 for left, 21 - 12 = 9 for right and 3 + 6 / 2 = 6 for centre.
        const Integer w = (i % 2 == 0 || Index == 3) ? 18 : 12;
        Integer x = 3;
        if (Index == 1) x = 21 - w;
        if (Index == 2) x = 3 + (18 - w) / 2;
        hline(x, x + w, y);
        hline(x, x + w, y + 1);
      }
      break;
    case 4: letter("A", {fsBold}, 14); break;
    case 5: letter("B", {fsBold}, 13); break;
    case 6: letter("I", {fsItalic, fsBold}, 13); break;
    case 7:
      letter("U", {}, 12);
      hline(6, 18, 20);
      break;
    case 8: case 9:
      for (Integer i = 0; i < 3; ++i) {
        const Integer y = 5 + i * 6;
        if (Index == 8) {
          c->Brush()->SetColor(clBlack);
          c->FillRect(TRect{3, y, 6, y + 3});
        } else {
          // A small digit stroke count: one, two, three short marks.
          for (Integer k = 0; k <= i; ++k) {
            c->MoveTo(3 + k * 2, y - 1);
            c->LineTo(3 + k * 2, y + 4);
          }
        }
        hline(10, 21, y + 1);
        hline(10, 21, y + 2);
      }
      break;
    case 10: {
      letter("A", {}, 11);
      // Up arrow above the middle, down arrow below it.
      for (Integer i = 0; i < 3; ++i) {
        // LineTo leaves out its end point, so the rows are 2, 4 and 6 pixels wide: the upper arrow
        // has its tip at row 3, the lower one at row 20. The two halves match those that
        // btnFontSizeMouseUp tells apart.
        hline(19 - i, 20 + i + 1, 3 + i);
        hline(19 - i, 20 + i + 1, 20 - i);
      }
      break;
    }
    default: break;
  }
}

// The form owns the button and frees it; the bar is only its parent. Image is an index in the
// order that AddImages adds the pictures.
TToolButton* MakeButton(TZVRichToolbar* Form, TToolBar* Bar, Integer Image, TToolButtonStyle Style) {
  auto* b = new TToolButton(Form);
  b->SetStyle(Style);
  b->SetImageIndex(Image);
  b->SetParent(Bar);
  return b;
}

// Tag matters only for the alignment items, where AlignButtonClick reads the alignment from it.
TMenuItem* MakeItem(TComponent* Owner, TMenu* Menu, const std::string& Caption, intptr_t Tag = 0) {
  auto* it = new TMenuItem(Owner);
  it->SetCaption(Caption);
  it->SetTag(Tag);
  Menu->Items()->Add(it);
  return it;
}

TColor SelectionColor(TZVRichEdit* Edit) {
  // The automatic colour is no colour to fill a swatch with, so it is resolved to the system's
  // current window text colour.
  TColor c = Edit->SelAttributes().Color;
  return c == clDefault ? ColorToRGB(clWindowText) : c;
}

}  // namespace

TZVRichToolbar::TZVRichToolbar(TComponent* Owner) : TForm(Owner) {
  SetBorderStyle(bsNone);
  SetFormStyle(fsStayOnTop);
  // The edit it serves keeps the activation and the focus while the toolbar shows.
  SetShowActivated(false);
  SetColor(clWindowFrame);
  TFont f;
  f.SetName("Tahoma");
  f.SetHeight(-11);
  SetFont(f);
  // Created without an owner, because the unique_ptr frees it; a component owner would free it a
  // second time. It stays off until DoShow.
  FTimer = std::make_unique<TTimer>(nullptr);
  FTimer->SetEnabled(false);
  FTimer->SetInterval(100);

  Images = new TCustomImageList(this);
  Images->SetSize(24, 24);
  AddImages();

  Panel = new TPanel(this);
  Panel->SetBevelOuter(bvNone);
  Panel->SetParent(this);
  // A provisional size: the bar's real size is known only once its buttons exist, and the end of
  // the constructor sets the panel again.
  Panel->SetBounds(kBorder, kBorder, 400, 30);
  ToolBar = new TToolBar(this);
  ToolBar->SetParent(Panel);
  ToolBar->SetImages(Images);
  ToolBar->SetIndent(4);
  ToolBar->SetShowHint(true);
  ToolBar->SetWrapable(false);

  btnFont = MakeButton(this, ToolBar, 4, tbsButton);
  pbxFont = new TPaintBox(this);
  pbxFont->SetBounds(0, 0, 126, 30);
  pbxFont->SetParent(ToolBar);
  btnFontSize = MakeButton(this, ToolBar, 10, tbsButton);
  pbxFontColor = new TPaintBox(this);
  pbxFontColor->SetBounds(0, 0, 20, 30);
  pbxFontColor->SetParent(ToolBar);
  btnBold = MakeButton(this, ToolBar, 5, tbsCheck);
  btnItalics = MakeButton(this, ToolBar, 6, tbsCheck);
  btnUnderline = MakeButton(this, ToolBar, 7, tbsCheck);
  btnAlign = MakeButton(this, ToolBar, 0, tbsDropDown);
  btnAlignLeft = MakeButton(this, ToolBar, 0, tbsCheck);
  btnAlignRight = MakeButton(this, ToolBar, 1, tbsCheck);
  btnAlignCenter = MakeButton(this, ToolBar, 2, tbsCheck);
  btnAlignJustify = MakeButton(this, ToolBar, 3, tbsCheck);
  Integer tag = 0;
  // The tags run 0 to 3 in the edit's own alignment numbers, which are also the image indexes, so
  // the order of this list matters. The buttons stay hidden until ApplyExcludedButtons finds the
  // wide layout chosen.
  for (TToolButton* b : {btnAlignLeft, btnAlignRight, btnAlignCenter, btnAlignJustify}) {
    b->SetGrouped(true);
    b->SetTag(tag++);
    b->Hide();
  }
  btnBullets = MakeButton(this, ToolBar, 8, tbsCheck);
  btnNumbering = MakeButton(this, ToolBar, 9, tbsCheck);
  ToolBar->SetButtonSize(31, 30);
  ToolBar->SetAutoSize(true);

  popAlign = new TPopupMenu(this);
  // The captions stay empty until DoShow looks them up; the tags are the same alignment numbers as
  // on the buttons.
  pitAlignLeft = MakeItem(this, popAlign, "", 0);
  pitAlignRight = MakeItem(this, popAlign, "", 1);
  pitAlignCenter = MakeItem(this, popAlign, "", 2);
  pitAlignJustify = MakeItem(this, popAlign, "", 3);
  btnAlign->SetDropdownMenu(popAlign);
  popFunctions = new TPopupMenu(this);
  pitCut = MakeItem(this, popFunctions, "Cut");
  pitCopy = MakeItem(this, popFunctions, "Copy");
  pitPaste = MakeItem(this, popFunctions, "Paste");
  MakeItem(this, popFunctions, "-");
  pitUndo = MakeItem(this, popFunctions, "Undo");
  pitRedo = MakeItem(this, popFunctions, "Redo");

  btnFont->OnClick = [this](TObject* s) { btnSelectFontClick(s); };
  pbxFont->OnClick = [this](TObject* s) { btnSelectFontClick(s); };
  pbxFont->OnPaint = [this](TObject* s) { pbxFontPaint(s); };
  pbxFontColor->OnClick = [this](TObject* s) { pbxFontColorClick(s); };
  pbxFontColor->OnPaint = [this](TObject* s) { pbxFontColorPaint(s); };
  // The mouse event is used instead of OnClick because the handler needs the height of the pointer
  // to choose between larger and smaller.
  btnFontSize->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, Integer x, Integer y) {
    btnFontSizeMouseUp(s, b, sh, x, y);
  };
  btnBold->OnClick = [this](TObject* s) { btnBoldClick(s); };
  btnItalics->OnClick = [this](TObject* s) { btnItalicsClick(s); };
  btnUnderline->OnClick = [this](TObject* s) { btnUnderlineClick(s); };
  btnAlign->OnClick = [this](TObject* s) { btnAlignClick(s); };
  for (TToolButton* b : {btnAlignLeft, btnAlignRight, btnAlignCenter, btnAlignJustify})
    b->OnClick = [this](TObject* s) { AlignButtonClick(s); };
  for (TMenuItem* it : {pitAlignLeft, pitAlignRight, pitAlignCenter, pitAlignJustify})
    it->OnClick = [this](TObject* s) { AlignButtonClick(s); };
  btnBullets->OnClick = [this](TObject* s) { btnBulletsClick(s); };
  // Both buttons share one handler, which tells them apart by the sender.
  btnNumbering->OnClick = [this](TObject* s) { btnBulletsClick(s); };
  pitCut->OnClick = [this](TObject*) { Command([](TZVRichEdit* e) { e->CutToClipboard(); }); };
  pitCopy->OnClick = [this](TObject*) { Command([](TZVRichEdit* e) { e->CopyToClipboard(); }); };
  pitPaste->OnClick = [this](TObject*) { Command([](TZVRichEdit* e) { e->PasteFromClipboard(); }); };
  // Undo has no command of its own in the menu's design; it undoes, as its caption says.
  pitUndo->OnClick = [this](TObject*) { Command([](TZVRichEdit* e) { e->Undo(); }); };
  pitRedo->OnClick = [this](TObject*) { Command([](TZVRichEdit* e) { e->Redo(); }); };
  // The bar's pop-up menu answers a right-click anywhere on it, its buttons and boxes included:
  // the bar sees every mouse message before the control under the pointer does.
  ToolBar->WindowProc = [this, barProc = ToolBar->WindowProc](TMessage& M) {
    // The bar's former procedure was captured before being replaced and runs first, so its normal
    // handling of every message goes on.
    barProc(M);
    if (M.Msg != WM_RBUTTONUP) return;
    const Integer x = GetXLParam(M.LParam), y = GetYLParam(M.LParam);
    // A button released after the pointer has left the bar opens no menu.
    if (x < 0 || y < 0 || x >= ToolBar->ClientWidth() || y >= ToolBar->ClientHeight()) return;
    PopupFunctions(ToolBar->ClientToScreen(TPoint{x, y}));
  };
  Panel->SetBounds(kBorder, kBorder, ToolBar->Width(), ToolBar->Height());
  SetClientSize(ToolBar->Width() + 2 * kBorder, ToolBar->Height() + 2 * kBorder);
}

TZVRichToolbar::~TZVRichToolbar() {
  // Stopped first, so that no tick calls UpdatePosition while the form is being taken apart.
  FTimer->SetEnabled(false);
}

void TZVRichToolbar::AddImages() {
  // The order of adding gives each picture its index, so the range must cover every case that
  // DrawImage knows.
  for (Integer i = 0; i <= 10; ++i) {
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(24, 24);
    DrawImage(bmp.Canvas(), i);
    Images->AddMasked(&bmp, kMaskColor);
  }
}

// Opens the menu at the bar's lower left corner, for callers that have no pointer position.
void TZVRichToolbar::PopupFunctions() {
  PopupFunctions(ToolBar->ClientToScreen(TPoint{0, ToolBar->Height()}));
}

void TZVRichToolbar::PopupFunctions(TPoint ScreenPos) {
  // Refreshed before opening because the clipboard can change without the edit taking part, which
  // would leave Paste enabled or disabled wrongly.
  UpdateButtonStates();
  popFunctions->Popup(ScreenPos.X, ScreenPos.Y);
}

// Null when the form's owner is not a rich edit; the callers then leave the edit's part out.
TZVRichEdit* TZVRichToolbar::GetRichEdit() const { return dynamic_cast<TZVRichEdit*>(Owner()); }

// Runs Act on the edit, then reads the result back, so a button that went down for a change the
// edit did not make comes up again. The focus returns to the edit so that typing can go on, but
// only when it is showing and able to take it.
template <class F>
void TZVRichToolbar::Command(F&& Act) {
  TZVRichEdit* edit = GetRichEdit();
  if (FUpdating || !edit) return;
  Act(edit);
  UpdateButtonStates();
  if (edit->Showing() && edit->CanFocus()) edit->SetFocus();
}

void TZVRichToolbar::DoShow() {
  // The form is a window of its own and does not move along with the edit, so its place is polled.
  // A tick while the form is hidden has no effect.
  FTimer->OnTimer = [this](TObject*) { UpdatePosition(); };
  FTimer->SetEnabled(true);
  // Looked up at every showing and not once in the constructor, so that a changed word table takes
  // effect the next time the bar appears.
  pitAlignLeft->SetCaption(LookupWordUTF8(323));
  pitAlignRight->SetCaption(LookupWordUTF8(324));
  pitAlignCenter->SetCaption(LookupWordUTF8(325));
  pitAlignJustify->SetCaption(LookupWordUTF8(326));
  const std::pair<TControl*, Integer> hints[] = {
      {btnFont, 327},        {pbxFont, 307},       {btnFontSize, 308},    {pbxFontColor, 309},
      {btnBold, 328},        {btnItalics, 329},    {btnUnderline, 330},   {btnAlign, 333},
      {btnAlignLeft, 323},   {btnAlignRight, 324}, {btnAlignCenter, 325}, {btnAlignJustify, 326},
      {btnBullets, 331},     {btnNumbering, 332}};
  for (const auto& [control, word] : hints) {
    control->SetHint(LookupWordUTF8(TZVWordId(word)));
    control->SetShowHint(true);
  }
  ApplyExcludedButtons();
  TForm::DoShow();
}

void TZVRichToolbar::UpdateButtonStates() {
  TZVRichEdit* edit = GetRichEdit();
  if (!edit) return;
  // Held over all the setting below, so that a click handler reached from it cannot write the
  // format just read back into the edit.
  FUpdating = true;
  const TRichCharFormat ch = edit->SelAttributes();
  const TRichParaFormat para = edit->Paragraph();
  btnBold->SetDown(ch.Bold);
  btnItalics->SetDown(ch.Italic);
  btnUnderline->SetDown(ch.Underline);
  btnBullets->SetDown(para.Numbering == 1);
  btnNumbering->SetDown(para.Numbering == 2);
  // Limited to 3 because it serves as an image index and is compared with the four alignment
  // controls.
  const Byte align = std::min<Byte>(edit->SelAlignment(), 3);
  // Only the controls of the layout in use are set: four buttons on the wide bar, the drop-down
  // menu's items on the narrow one.
  if (FSettings.WideToolbar) {
    TToolButton* buttons[] = {btnAlignLeft, btnAlignRight, btnAlignCenter, btnAlignJustify};
    for (Integer i = 0; i < 4; ++i) buttons[i]->SetDown(i == align);
  } else {
    TMenuItem* items[] = {pitAlignLeft, pitAlignRight, pitAlignCenter, pitAlignJustify};
    for (Integer i = 0; i < 4; ++i) items[i]->SetChecked(i == align);
  }
  btnAlign->SetImageIndex(align);
  pitCut->SetEnabled(edit->SelLength() > 0);
  pitCopy->SetEnabled(edit->SelLength() > 0);
  pitUndo->SetEnabled(edit->CanUndo());
  pitRedo->SetEnabled(edit->CanRedo());
  pitPaste->SetEnabled(edit->CanPaste());
  // The two boxes read the selection's format when they paint, so a repaint is all they need.
  pbxFont->Invalidate();
  pbxFontColor->Invalidate();
  FUpdating = false;
}

void TZVRichToolbar::ApplyExcludedButtons() {
  const bool bullets = !FSettings.ExcludedButtons.Contains(ZVRichToolbarButton(zvrbBullets));
  const bool align = !FSettings.ExcludedButtons.Contains(ZVRichToolbarButton(zvrbAlignment));
  btnBullets->SetVisible(bullets);
  btnNumbering->SetVisible(bullets);
  // Alignment shows either as one drop-down button or as four separate ones, never both; excluding
  // it hides all five.
  btnAlign->SetVisible(align && !FSettings.WideToolbar);
  for (TToolButton* b : {btnAlignLeft, btnAlignRight, btnAlignCenter, btnAlignJustify})
    b->SetVisible(align && FSettings.WideToolbar);
  // The bar is laid out before UpdatePosition, which takes the form's size from the bar's.
  ToolBar->Arrange();
  UpdatePosition();
}

void TZVRichToolbar::UpdatePosition() {
  TZVRichEdit* edit = GetRichEdit();
  if (!Visible() || !edit) return;
  Panel->SetColor(clBtnFace);
  SetColor(clWindowFrame);
  // The form is never wider than the edit. A bar of 420 over an edit of 300 gives a form of 300
  // and a panel of 298, and the panel cuts off the rest of the bar.
  const Integer w = std::min(edit->Width(), ToolBar->Width() + 2 * kBorder);
  const Integer h = ToolBar->Height() + 2 * kBorder;
  Panel->SetBounds(kBorder, kBorder, w - 2 * kBorder, ToolBar->Height());
  const TPoint o = edit->ClientOrigin();
  // Above the edit a gap of 4 pixels is left: with the client origin at 200 and a bar 30 high, the
  // top is 200 - 30 - 2 - 4 = 164 and the form, 32 high, ends at 196.
  const Integer top = FSettings.Position == zvpBelow ? o.Y + edit->Height() : o.Y - ToolBar->Height() - 2 * kBorder - 4;
  SetBounds(o.X - 2, top, w, h);
}

void TZVRichToolbar::btnBoldClick(TObject*) {
  // A check button has already changed state when its click arrives, so Down is the state wanted.
  // The whole selection is set to it, even where its runs differ.
  Command([this](TZVRichEdit* e) { e->SetSelStyle(fsBold, btnBold->Down()); });
}
void TZVRichToolbar::btnItalicsClick(TObject*) {
  Command([this](TZVRichEdit* e) { e->SetSelStyle(fsItalic, btnItalics->Down()); });
}
void TZVRichToolbar::btnUnderlineClick(TObject*) {
  Command([this](TZVRichEdit* e) { e->SetSelStyle(fsUnderline, btnUnderline->Down()); });
}

void TZVRichToolbar::AlignButtonClick(TObject* Sender) {
  // The sender may be a button or a menu item; both are components, and the tag is all that is
  // needed from them.
  auto* c = dynamic_cast<TComponent*>(Sender);
  if (!c) return;
  Command([c](TZVRichEdit* e) { e->SetSelAlignment(Byte(std::clamp<intptr_t>(c->Tag(), 0, 3))); });
}

void TZVRichToolbar::btnAlignClick(TObject*) {
  // A click on the button itself steps to the next alignment, 0, 1, 2, 3 and back to 0. The limit
  // comes before the addition, so a higher value also goes on to 0.
  Command([](TZVRichEdit* e) { e->SetSelAlignment(Byte((std::min<Byte>(e->SelAlignment(), 3) + 1) % 4)); });
}

void TZVRichToolbar::btnBulletsClick(TObject* Sender) {
  // Tested here as well as in Command, because the buttons are changed before Command is reached.
  if (FUpdating || !GetRichEdit()) return;
  // The pair excludes each other: the one that went down releases the other.
  if (Sender == btnBullets && btnBullets->Down()) btnNumbering->SetDown(false);
  if (Sender == btnNumbering && btnNumbering->Down()) btnBullets->SetDown(false);
  Command([this](TZVRichEdit* e) {
    // At most one of the two is down by now; with both up, the numbering is removed.
    if (btnBullets->Down()) e->SetSelNumbering(1);
    else if (btnNumbering->Down()) e->SetSelNumbering(2, 1, 1);
    else e->SetSelNumbering(0);
  });
}

void TZVRichToolbar::btnSelectFontClick(TObject*) {
  // Coordinates below 1 ask the edit to place the dialog below the shown toolbar; the colour
  // dialog is opened the same way.
  Command([](TZVRichEdit* e) { e->ExecuteFontDialog(0, 0); });
}

void TZVRichToolbar::pbxFontColorClick(TObject*) {
  Command([](TZVRichEdit* e) { e->ExecuteColorDialog(0, 0); });
}

void TZVRichToolbar::btnFontSizeMouseUp(TObject*, TMouseButton, TShiftState, Integer, Integer Y) {
  // On a button 30 high, heights 0 to 14 add a point and those from 15 down take one away, as the
  // arrows in its picture show.
  Command([this, Y](TZVRichEdit* e) { e->ChangeSelSize(Y < btnFontSize->Height() / 2 ? 1 : -1); });
}

std::string TZVRichToolbar::FitFontName(TCanvas* Canvas, const std::string& Name, Integer Width) {
  std::string shown = Name;
  // The name starts at 6 in a frame ending at Width - 32, so a limit of Width - 42 leaves 4 pixels
  // free before the frame. A box 126 wide gives 84 pixels for the name.
  if (Canvas->TextExtent(shown).cx <= Width - 42) return shown;
  // Shortened in UTF-16, since taking single bytes off UTF-8 could leave part of a character. If
  // not even one unit fits beside the dots, the dots alone are returned.
  std::u16string text = Utf8ToUtf16(Name);
  while (!text.empty()) {
    text.pop_back();
    shown = Utf16ToUtf8(text) + "...";
    if (Canvas->TextExtent(shown).cx <= Width - 42) break;
  }
  return text.empty() ? std::string("...") : shown;
}

void TZVRichToolbar::pbxFontPaint(TObject*) {
  TCanvas* c = pbxFont->Canvas();
  const Integer w = pbxFont->Width(), h = pbxFont->Height();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(TRect{0, 0, w, h});
  // With a clear brush the frames are outlines only and the text leaves the background as it is.
  c->Brush()->SetStyle(bsClear);
  c->Pen()->SetColor(clBtnShadow);
  c->Rectangle(2, 2, w - 32, h - 2);
  c->Rectangle(w - 30, 2, w - 2, h - 2);
  TZVRichEdit* edit = GetRichEdit();
  if (!edit) return;
  const TRichCharFormat ch = edit->SelAttributes();
  // The name is written in the bar's own font, not in the font it names, and the font is set
  // before FitFontName measures with it.
  c->Font()->Assign(*Font());
  c->Font()->SetColor(clBtnText);
  const std::string name = FitFontName(c, ch.FontName, w);
  c->TextOut(6, (h - c->TextExtent(name).cy) / 2, name);
  // Twips are twentieths of a point and the division drops the rest: 210 twips, 10.5 points, show
  // as 10.
  const std::string size = std::to_string(ch.SizeTwips / 20);
  const TSize s = c->TextExtent(size);
  c->TextOut(w - 30 + (28 - s.cx) / 2, (h - s.cy) / 2, size);
}

void TZVRichToolbar::pbxFontColorPaint(TObject*) {
  TCanvas* c = pbxFontColor->Canvas();
  const Integer w = pbxFontColor->Width(), h = pbxFontColor->Height();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(TRect{0, 0, w, h});
  TZVRichEdit* edit = GetRichEdit();
  c->Pen()->SetColor(clBtnShadow);
  c->Brush()->SetColor(edit ? SelectionColor(edit) : clBtnFace);
  // Makes the swatch square: its height h - 2y comes to w - 6, the same as its width from 2 to w -
  // 4. For a box of 20 by 30, y is 8 and the swatch 14 by 14.
  const Integer y = (h - w + 6) / 2;
  c->Rectangle(2, y, w - 4, h - y);
}
