/*
 * Edits rich text in a control: keys, mouse, clipboard, drag and drop and property writes become
 * changes of FDocument, while drawing, scrolling and hit-testing use a layout that MakeLayout
 * builds on demand. Positions are UTF-16 units of the paragraphs joined by one CR, as FlatText
 * gives them; selection, snapshots and link ranges share them. An edit saves undo first, then
 * changes text through ReplaceRange or formats through the run and paragraph helpers, then calls
 * Changed, with SelectionChanged where the caret moved. The attribute objects go through the same
 * selection methods, and the floating toolbar follows focus and selection.
 */
#include "zvrichedit.h"
#include <algorithm>
#include <cmath>
#include <limits>
#include "Graphics.h"
#include "StrUtils.h"
#include "hyzvdefs.h"
#include "zvrtf.h"
#include "Clipboard.h"
#include "Messages.h"
#include "WinApi.h"
#include "Dialogs.h"
#include "zvcolordlg.h"

// Major 5 takes the tens digit of Minor as the level, so 5.50 gives 50 / 10 = 5 and 5.31 gives 3;
// a Minor below 10 gives 2 instead of 0. Major 12 is level 6, and other versions fall back to 2.
Integer RichEditLevelFromVersion(Integer Major, Integer Minor) {
  if (Major == 5) {
    const Integer level = Minor / 10;
    return level == 0 ? 2 : level;
  }
  if (Major == 12) return 6;
  return 2;
}

// The engine here answers as the library version 5.50 would.
Integer RichEditLibraryLevel() { return RichEditLevelFromVersion(5, 50); }

TZVRichEdit::TZVRichEdit(TComponent* Owner) : TCustomControl(Owner) {
  FTabStop = true;
  // At least 1, because TZVTextAttributes::SetHeight divides by this number.
  FScreenPixelsPerInchY = std::max<Integer>(1, GetScreenPixelsPerInch());
  Clear();
}

TZVRichEdit::~TZVRichEdit() {
  // The toolbar asks its owner while it goes; it must go while this is still a rich edit. A
  // focus change that its going causes finds no toolbar to update.
  TZVRichToolbar* toolbar = FToolbar;
  FToolbar = nullptr;
  delete toolbar;
}

// ---- dialogs ----

namespace {

// Built on first use, so a hook can be set without regard to the order in which static objects are
// initialised. An empty hook means the real dialog is shown.
TZVFontDialogHook& FontDialogHook() {
  static TZVFontDialogHook hook;
  return hook;
}

TZVColorDialogHook& ColorDialogHook() {
  static TZVColorDialogHook hook;
  return hook;
}

}  // namespace

// Both hooks are replaced together. Passing an empty one brings back the real dialog of that kind,
// because the Execute functions test the hook before they call it.
void SetRichEditDialogHooks(TZVFontDialogHook FontDialog, TZVColorDialogHook ColorDialog) {
  FontDialogHook() = std::move(FontDialog);
  ColorDialogHook() = std::move(ColorDialog);
}

bool ExecuteRichFontDialog(TFont& Font, HWND Owner, Integer X, Integer Y) {
  if (FontDialogHook()) return FontDialogHook()(Font, Owner, X, Y);
  TFontDialog dlg(nullptr);
  dlg.SetFont(Font);
  // Only 0, 0 leaves the dialog where it opens. With either coordinate set it is moved as it
  // shows, keeping its size through SWP_NOSIZE.
  if (X != 0 || Y != 0)
    dlg.OnShow = [&dlg, X, Y](TObject*) { SetWindowPos(dlg.Handle(), HWND_TOPMOST, X, Y, 0, 0, SWP_NOSIZE); };
  if (!dlg.Execute(Owner)) return false;
  Font.Assign(*dlg.Font());
  return true;
}

bool ExecuteRichColorDialog(TColor& Color, Integer X, Integer Y) {
  if (ColorDialogHook()) return ColorDialogHook()(Color, X, Y);
  return ExecuteColorDialog(Color, X, Y);
}

// Twips are twentieths of a point: 240 becomes size 12, and anything under 20 becomes 1. The
// automatic colour clDefault goes out as clWindowText, and FontToCharFormat turns that back, so
// automatic text stays automatic across both conversions.
void TZVRichEdit::CharFormatToFont(const TRichCharFormat& Format, TFont& Font) {
  Font.SetName(Format.FontName);
  Font.SetCharset(Format.Charset);
  Font.SetSize(std::max<Integer>(1, Format.SizeTwips / 20));
  Font.SetColor(Format.Color == clDefault ? clWindowText : Format.Color);
  TFontStyles st;
  if (Format.Bold) st.Include(fsBold);
  if (Format.Italic) st.Include(fsItalic);
  if (Format.Underline) st.Include(fsUnderline);
  if (Format.StrikeOut) st.Include(fsStrikeOut);
  Font.SetStyle(st);
}

// Writes just the fields a font carries and leaves the rest of Format alone, so the caller passes
// in the current format to be overlaid. Size 12 becomes 240 twips.
void TZVRichEdit::FontToCharFormat(const TFont& Font, TRichCharFormat& Format) {
  Format.FontName = Font.Name();
  Format.Charset = Font.Charset();
  Format.SizeTwips = std::max<Integer>(1, Font.Size()) * 20;
  // The window-text colour (or none) is the automatic colour.
  Format.Color = Font.Color() == clWindowText || Font.Color() == clNone ? clDefault : Font.Color();
  Format.Bold = Font.Style().Contains(fsBold);
  Format.Italic = Font.Style().Contains(fsItalic);
  Format.Underline = Font.Style().Contains(fsUnderline);
  Format.StrikeOut = Font.Style().Contains(fsStrikeOut);
}

// With both coordinates below 1, a visible toolbar puts the dialog at its lower left corner: Left
// 100, Top 50 and Height 30 give 100, 80. Other coordinates pass through unchanged.
TPoint TZVRichEdit::DialogPlace(Integer X, Integer Y) const {
  if (X < 1 && Y < 1 && FToolbar && FToolbar->Visible())
    return TPoint{FToolbar->Left(), FToolbar->Top() + FToolbar->Height()};
  return TPoint{X, Y};
}

bool TZVRichEdit::ExecuteFontDialog(Integer X, Integer Y) {
  TFont font;
  CharFormatToFont(SelAttributes(), font);
  const TPoint at = DialogPlace(X, Y);
  if (!ExecuteRichFontDialog(font, HandleAllocated() ? Handle() : 0, at.X, at.Y)) return false;
  // Read again as the base of the change, so that what a font does not carry stays as it is at the
  // selection's start. The result then goes over the whole selection, which gives mixed text one
  // format.
  TRichCharFormat f = SelAttributes();
  FontToCharFormat(font, f);
  SetSelAttributes(f);
  UpdateToolbar();
  return true;
}

bool TZVRichEdit::ExecuteColorDialog(Integer X, Integer Y) {
  TRichCharFormat f = SelAttributes();
  // The dialog gets a concrete colour to start from, so the automatic one is resolved to RGB for
  // it.
  TColor color = f.Color == clDefault ? ColorToRGB(clWindowText) : f.Color;
  const TPoint at = DialogPlace(X, Y);
  if (!ExecuteRichColorDialog(color, at.X, at.Y)) return false;
  f.Color = color == clWindowText || color == clNone ? clDefault : color;
  SetSelAttributes(f);
  UpdateToolbar();
  return true;
}

// ---- toolbar ----

void TZVRichEdit::SetReadOnly(bool Value) {
  FReadOnly = Value;
  UpdateToolbar();
}

// An existing toolbar gets the settings here; one created later gets them in UpdateToolbar just
// before it is shown. The last call shows or hides the bar when Enabled has changed.
void TZVRichEdit::SetAutoToolbar(const TZVRichAutoToolbar& Value) {
  FAutoToolbar.Assign(Value);
  if (FToolbar) {
    FToolbar->Settings().Assign(Value);
    if (FToolbar->Visible()) FToolbar->ApplyExcludedButtons();
  }
  UpdateToolbar();
}

// Brings the toolbar in line with the control's state. Focus in the toolbar itself counts as focus
// here, since otherwise a click on it would hide it.
void TZVRichEdit::UpdateToolbar() {
  const bool focus = Focused() || (FToolbar && FToolbar->Visible() && FToolbar->Active());
  const bool wanted = FAutoToolbar.Enabled && Visible() && Enabled() && !FReadOnly && focus;
  if (!wanted) {
    if (FToolbar && FToolbar->Visible()) FToolbar->Hide();
    return;
  }
  if (!Parent() || !Parent()->Showing()) return;
  if (!FToolbar) FToolbar = new TZVRichToolbar(this);
  if (!FToolbar->Visible()) {
    FToolbar->Settings().Assign(FAutoToolbar);
    // It floats for the control's form: a modal dialog holding the control leaves it usable.
    FToolbar->SetPopupParent(::GetParentForm(this));
    FToolbar->Show();
    // Gives the keyboard back to the text after the toolbar was shown. The focus message leads
    // into UpdateToolbar again through WndProc; by then FToolbar is set, so no second toolbar is
    // made.
    if (CanFocus()) SetFocus();
  }
  FToolbar->UpdateButtonStates();
}

// The inherited handling runs first, so the cases below work on the state it leaves, and the
// answer to WM_GETDLGCODE replaces the inherited one.
void TZVRichEdit::WndProc(TMessage& Message) {
  TCustomControl::WndProc(Message);
  switch (Message.Msg) {
    case WM_GETDLGCODE:
      // As a multi-line edit: with WantReturns Enter is the text's (a new paragraph), not the
      // default button's, and Shift+Enter is the text's either way; Escape still goes to the
      // cancel button. The query names its key.
      Message.Result = DLGC_WANTCHARS | DLGC_WANTARROWS;
      if (Message.WParam == VK_RETURN && (FWantReturns || GetKeyState(VK_SHIFT) < 0))
        Message.Result |= DLGC_WANTALLKEYS;
      break;
    case WM_SETFOCUS: case WM_KILLFOCUS:
      // The keyboard coming or going, also when another window takes it (a dialog, another
      // program), where the form's active control stays and no exit is heard: the caret and the
      // toolbar follow it.
      Invalidate();
      UpdateToolbar();
      break;
    case CM_ENTER: case CM_EXIT: case CM_VISIBLECHANGED: case CM_ENABLEDCHANGED: case CM_SHOWINGCHANGED:
    // UpdateScrollBars can change the client size and so cause another WM_SIZE; its
    // FUpdatingScrollBars flag keeps that from recursing.
    case WM_SIZE:
      UpdateToolbar();
      UpdateScrollBars();
      break;
    case WM_HSCROLL: case WM_VSCROLL:
      ScrollMessage(Message.Msg == WM_VSCROLL ? SB_VERT : SB_HORZ, Word(Message.WParam & 0xFFFF));
      break;
    default: break;
  }
}

// Loading is not treated as an edit: selection, typing format, scroll offsets and both undo lists
// start afresh, since they belong to the old document, and Changed is not called. An empty value
// goes to Clear, which also resets FModified.
void TZVRichEdit::SetRTFText(const std::string& Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  TZVRichTextBox::SetRTFText(Value);
  FSelStart = FSelLength = 0;
  FHasCaretFormat = false;
  FUndo.clear();
  FRedo.clear();
  FScrollX = FScrollY = 0;
  UpdateScrollBars();
  Invalidate();
}

// The box's text; declared here as well because the control's caption has the same name.
std::string TZVRichEdit::Text() const { return TZVRichTextBox::Text(); }

void TZVRichEdit::SetText(const std::string& Value) {
  FDocument.Paragraphs.assign(1, TRichParagraph{});
  FSelStart = FSelLength = 0;
  // Dropped before ReplaceRange, which could otherwise give the text the old typing format. The
  // fresh paragraph has no run to take a format from, so the text gets FDefault.
  FHasCaretFormat = false;
  ReplaceRange(0, 0, Utf8ToUtf16(Value));
  FSelStart = FSelLength = 0;
  FUndo.clear();
  FRedo.clear();
  FScrollX = FScrollY = 0;
  UpdateScrollBars();
  Invalidate();
}

void TZVRichEdit::Clear() {
  TZVRichTextBox::Clear();
  FSelStart = FSelLength = 0;
  FHasCaretFormat = false;
  FUndo.clear();
  FRedo.clear();
  FModified = false;
  FScrollX = FScrollY = 0;
  UpdateScrollBars();
  Invalidate();
}

void TZVRichEdit::SetWordWrap(bool Value) {
  if (Value == FWordWrap) return;
  TZVRichTextBox::SetWordWrap(Value);
  // Wrapped lines need no horizontal bar.
  if (FWordWrap) FScrollX = 0;
  UpdateScrollBars();
  Invalidate();
}

// Builds a new layout on each call; a caller that needs several answers makes one and asks it
// repeatedly. The width is in unzoomed units: a client of 400 with a gutter of 8 at zoom 200 wraps
// at 392 / 2 = 196. The floor of 1.0 keeps a tiny window from yielding 0, the value passed when
// lines do not wrap.
std::unique_ptr<TRichTextLayout> TZVRichEdit::MakeLayout() const {
  const double width = FWordWrap ? std::max(1.0, (ClientWidth() - GutterWidth()) / (FZoom / 100.0)) : 0;
  const auto& ps = FDocument.Paragraphs;
  const bool justified = std::any_of(ps.begin(), ps.end(), [](const TRichParagraph& P) { return P.Format.Alignment == 3; });
  if (FAdvancedTypography || !justified) return std::make_unique<TRichTextLayout>(FDocument, width);
  // Without advanced typography the lines of a justified paragraph are not stretched: they sit
  // at the start edge, as the platform's control shows them (the format itself is kept).
  TRichTextDocument shown = FDocument;
  for (TRichParagraph& p : shown.Paragraphs)
    if (p.Format.Alignment == 3) p.Format.Alignment = p.Format.RightToLeft ? 1 : 0;
  return std::make_unique<TRichTextLayout>(shown, width);
}

void TZVRichEdit::SetAdvancedTypography(bool Value) {
  if (Value == FAdvancedTypography) return;
  FAdvancedTypography = Value;
  Invalidate();
}

// Zero or less means 100. FZoom has to stay positive because MakeLayout, LayoutX and LayoutY
// divide by it.
void TZVRichEdit::SetZoom(Integer Value) {
  if (RichEditLibraryLevel() <= 2) return;
  FZoom = Value <= 0 ? 100 : Value;
  UpdateScrollBars();
  Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Editing

namespace {

// Counts UTF-16 units, so a character outside the basic plane counts as two. The paragraph's end
// is not included; callers step to the next paragraph with len + 1.
Integer ParaLength(const TRichParagraph& P) {
  Integer n = 0;
  for (const TRichRun& r : P.Runs) n += Integer(r.Text.size());
  return n;
}

std::u16string ParaText(const TRichParagraph& P) {
  std::u16string t;
  for (const TRichRun& r : P.Runs) t += r.Text;
  return t;
}

// The text with each paragraph end as one CR, as positions count.
std::u16string FlatText(const TRichTextDocument& D) {
  // An index into this string is a position: "abc" and "de" give "abc\rde", so 3 is the end of the
  // first paragraph and 4 the start of the second. The last paragraph has no CR after it.
  std::u16string t;
  for (size_t i = 0; i < D.Paragraphs.size(); ++i) {
    if (i > 0) t += u'\r';
    t += ParaText(D.Paragraphs[i]);
  }
  return t;
}

// A run boundary at Offset of the paragraph; the index of the run that starts there.
size_t SplitAt(TRichParagraph& P, Integer Offset) {
  // An offset already on a boundary cuts nothing. Otherwise, with a run "Hello", offset 2 leaves
  // "He" in place, inserts "llo" with the same format behind it and returns the index of "llo". An
  // offset at or past the end returns the number of runs. Indexes up to the cut run stay valid;
  // later ones move by one.
  Integer at = 0;
  for (size_t k = 0; k < P.Runs.size(); ++k) {
    const Integer len = Integer(P.Runs[k].Text.size());
    if (Offset == at) return k;
    if (Offset < at + len) {
      TRichRun tail{P.Runs[k].Text.substr(size_t(Offset - at)), P.Runs[k].Format};
      P.Runs[k].Text.resize(size_t(Offset - at));
      P.Runs.insert(P.Runs.begin() + long(k) + 1, std::move(tail));
      return k + 1;
    }
    at += len;
  }
  return P.Runs.size();
}

// Drops empty runs and joins neighbours of equal format, which removes the cuts SplitAt made once
// they are no longer needed. An empty paragraph ends up without runs and so keeps no character
// format.
void Normalize(TRichParagraph& P) {
  std::vector<TRichRun> runs;
  for (TRichRun& r : P.Runs) {
    if (r.Text.empty()) continue;
    if (!runs.empty() && runs.back().Format == r.Format)
      runs.back().Text += r.Text;
    else
      runs.push_back(std::move(r));
  }
  P.Runs = std::move(runs);
}

}  // namespace

Integer TZVRichEdit::TextLength() const { return Integer(FlatText(FDocument).size()); }

// Call this once the selection fields are final, since the toolbar and OnSelectionChange may read
// them. It does not scroll; a caller that wants the caret in sight calls ScrollCaretIntoView as
// well.
void TZVRichEdit::SelectionChanged() {
  // A caret that moved leaves the typing format set at its old place.
  if (!CaretFormatValid()) FHasCaretFormat = false;
  Invalidate();
  if (FToolbar && FToolbar->Visible()) FToolbar->UpdateButtonStates();
  if (OnSelectionChange) OnSelectionChange(this);
}

// Values outside the text are clamped, which is why KeyDown can pass FSelStart - 1 even at
// position 0.
void TZVRichEdit::SetSelStart(Integer Pos) {
  FSelStart = std::clamp(Pos, 0, TextLength());
  FSelLength = 0;
  FSelAnchor = FSelStart;
  SelectionChanged();
}

// A negative length selects backwards: at 5, a length of -2 gives the range 3 to 5 while
// FSelAnchor stays at 5, so the caret is at 3. The clamp allows -FSelStart at the least and the
// rest of the text at the most.
void TZVRichEdit::SetSelLength(Integer Len) {
  FSelLength = std::clamp(Len, -FSelStart, TextLength() - FSelStart);
  FSelAnchor = FSelStart;
  if (FSelLength < 0) {
    FSelStart += FSelLength;
    FSelLength = -FSelLength;
  }
  SelectionChanged();
  ScrollCaretIntoView();
}

// Each CR of the flat text comes out as CR LF, so text spanning paragraphs is longer than End -
// Start. Both ends are clamped, and an End before Start gives an empty string.
std::string TZVRichEdit::RangeText(Integer Start, Integer End) const {
  const std::u16string t = FlatText(FDocument);
  Start = std::clamp(Start, 0, Integer(t.size()));
  End = std::clamp(End, Start, Integer(t.size()));
  std::u16string r;
  for (Integer i = Start; i < End; ++i) {
    if (t[size_t(i)] == u'\r')
      r += u"\r\n";
    else
      r += t[size_t(i)];
  }
  return Utf16ToUtf8(r);
}

std::string TZVRichEdit::SelText() const { return RangeText(FSelStart, FSelStart + FSelLength); }

// Must run before the document is changed, as it stores the document and selection as they stand.
// Each snapshot is a full copy; beyond FUndoLimit the oldest goes. Once a new edit is stored, the
// states in the redo list no longer follow from the present one, so they are dropped.
void TZVRichEdit::SaveUndo() {
  if (FUndoLimit <= 0) return;
  FUndo.push_back(TSnapshot{FDocument, FSelStart, FSelLength});
  if (Integer(FUndo.size()) > FUndoLimit) FUndo.erase(FUndo.begin());
  FRedo.clear();
}

// Runs after the document has its new content: the bars may need another range, and OnChange
// handlers should find the finished text. Caret moves are reported separately by SelectionChanged.
void TZVRichEdit::Changed() {
  FModified = true;
  UpdateScrollBars();
  Invalidate();
  if (OnChange) OnChange(this);
}

// Saves no undo step, raises no event and leaves the selection fields alone; callers do that. In
// "abc\rde", replacing positions 2 to 5 with "X" finds paragraph 0 at offset 2 and paragraph 1 at
// offset 1, keeps "ab" and "e", and leaves one paragraph "abXe" with the first one's format.
void TZVRichEdit::ReplaceRange(Integer Start, Integer Length, const std::u16string& Text) {
  std::vector<TRichParagraph>& ps = FDocument.Paragraphs;
  if (ps.empty()) ps.emplace_back();
  // The paragraphs and offsets of both ends.
  auto locate = [&](Integer Pos, size_t& Para, Integer& Offset) {
    for (Para = 0; Para < ps.size(); ++Para) {
      const Integer len = ParaLength(ps[Para]);
      // A paragraph's end position still belongs to it. The last paragraph takes whatever lies
      // beyond the text, clamped to its own end.
      if (Pos <= len || Para + 1 == ps.size()) {
        Offset = std::min(Pos, len);
        return;
      }
      Pos -= len + 1;
    }
  };
  size_t pi = 0, pj = 0;
  Integer oi = 0, oj = 0;
  locate(Start, pi, oi);
  locate(Start + Length, pj, oj);
  // The new text takes the typing format set at the caret, else the format of the character
  // before it, else after it, else the default.
  TRichCharFormat format = FDefault;
  // Has to be read before FHasCaretFormat is cleared below. The typing format serves one
  // insertion; after that the inserted run carries it, and text typed behind it picks it up from
  // there.
  const bool atCaret = CaretFormatValid() && Start == FSelStart && Length == 0;
  if (atCaret) format = FCaretFormat;
  FHasCaretFormat = false;
  if (!atCaret) {
    TRichParagraph& p = ps[pi];
    Integer at = 0;
    bool found = false;
    for (const TRichRun& r : p.Runs) {
      const Integer len = Integer(r.Text.size());
      // At offset 0 the first non-empty run gives the format. Elsewhere it is the run holding the
      // character before the offset: with runs of length 3 and 4, offset 3 picks the first and
      // offset 4 the second. A paragraph without runs leaves FDefault.
      if ((oi > at && oi <= at + len) || (!found && oi == 0 && len > 0)) {
        format = r.Format;
        found = true;
        if (oi > 0) break;
      }
      at += len;
    }
  }
  // Copies are cut, so the paragraphs in ps stay whole until their replacements are ready. This
  // also covers a range that starts and ends in the same paragraph.
  TRichParagraph left = ps[pi], right = ps[pj];
  left.Runs.resize(SplitAt(left, oi));
  right.Runs.erase(right.Runs.begin(), right.Runs.begin() + long(SplitAt(right, oj)));
  std::vector<std::u16string> lines(1);
  for (size_t i = 0; i < Text.size(); ++i) {
    // CR LF, a lone CR and a lone LF each end one line. SetSelText counts positions by the same
    // rule; if the two differed, the selection would not match the inserted text.
    if (Text[i] == u'\r' || Text[i] == u'\n') {
      if (Text[i] == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += Text[i];
    }
  }
  std::vector<TRichParagraph> made;
  for (size_t k = 0; k < lines.size(); ++k) {
    TRichParagraph p;
    // New paragraphs take the format of the one where the range starts, so deleting a break keeps
    // the first paragraph's format. The inserted run is added even when empty, and Normalize drops
    // it.
    p.Format = ps[pi].Format;
    if (k == 0) p.Runs = left.Runs;
    p.Runs.push_back(TRichRun{lines[k], format});
    if (k + 1 == lines.size()) p.Runs.insert(p.Runs.end(), right.Runs.begin(), right.Runs.end());
    Normalize(p);
    made.push_back(std::move(p));
  }
  ps.erase(ps.begin() + long(pi), ps.begin() + long(pj) + 1);
  ps.insert(ps.begin() + long(pi), made.begin(), made.end());
}

// Replaces the selection as one undo step and leaves the new text selected. PasteFromClipboard and
// KeyPress rely on that to put the caret behind it, and AutoFontSelection to find what was typed.
// An empty Value deletes the selection.
void TZVRichEdit::SetSelText(const std::string& Value) {
  SaveUndo();
  const std::u16string t = Utf8ToUtf16(Value);
  ReplaceRange(FSelStart, FSelLength, t);
  // CR LF counts one position.
  Integer n = 0;
  for (size_t i = 0; i < t.size(); ++i)
    if (!(t[i] == u'\n' && i > 0 && t[i - 1] == u'\r')) ++n;
  // For "a\r\nb" this is 3, the number of positions in the flat text, not the 4 units of t.
  FSelLength = n;
  Changed();
  SelectionChanged();
  ScrollCaretIntoView();
}

// Applies Change to the selected part of each paragraph, without an undo step or Changed, so it
// can be one part of a larger edit. In "abc\rde" with 2 to 5 selected, a and b are 2 and 3 in the
// first paragraph and 0 and 1 in the second.
template <class F>
void TZVRichEdit::ForSelectedRuns(F&& Change) {
  const Integer s = FSelStart, e = FSelStart + FSelLength;
  Integer start = 0;
  for (TRichParagraph& p : FDocument.Paragraphs) {
    const Integer len = ParaLength(p);
    const Integer a = std::max(s, start) - start, b = std::min(e, start + len) - start;
    if (a < b) {
      // The start is cut first; the cut at b lies behind it and leaves the index in first valid.
      const size_t first = SplitAt(p, a), last = SplitAt(p, b);
      for (size_t k = first; k < last; ++k) Change(p.Runs[k].Format);
      Normalize(p);
    }
    start += len + 1;
  }
}

TRichCharFormat TZVRichEdit::SelAttributes() const {
  // The character at the selection's start, or the typing format at the caret, or the character
  // before the caret.
  if (CaretFormatValid()) return FCaretFormat;
  // A caret asks for the character before it. At a paragraph's start that is the previous break,
  // which no run holds: the loop goes on to the caret's own paragraph, no run matches, and its
  // first run answers. If that paragraph is empty, FDefault does.
  Integer pos = FSelLength > 0 ? FSelStart : FSelStart - 1;
  Integer start = 0;
  for (const TRichParagraph& p : FDocument.Paragraphs) {
    const Integer len = ParaLength(p);
    if (pos < start + len) {
      Integer at = start;
      for (const TRichRun& r : p.Runs) {
        if (pos < at + Integer(r.Text.size()) && pos >= at) return r.Format;
        at += Integer(r.Text.size());
      }
      if (!p.Runs.empty()) return p.Runs.front().Format;
      break;
    }
    start += len + 1;
  }
  return FDefault;
}

void TZVRichEdit::SetSelAttributes(const TRichCharFormat& Format) {
  ChangeSelRuns([&](TRichCharFormat& F) { F = Format; });
}

void TZVRichEdit::SetSelStyle(TFontStyle Style, bool On) {
  auto set = [&](TRichCharFormat& F) {
    switch (Style) {
      case fsBold: F.Bold = On; break;
      case fsItalic: F.Italic = On; break;
      case fsUnderline: F.Underline = On; break;
      case fsStrikeOut: F.StrikeOut = On; break;
    }
  };
  ChangeSelRuns(set);
}

// The attributes at the selection's start decide for all of it: if that character is bold, mixed
// text loses bold throughout, otherwise it becomes bold throughout.
void TZVRichEdit::ToggleSelStyle(TFontStyle Style) {
  const TRichCharFormat f = SelAttributes();
  const bool on = Style == fsBold ? f.Bold : Style == fsItalic ? f.Italic : Style == fsUnderline ? f.Underline : f.StrikeOut;
  SetSelStyle(Style, !on);
}

// Works on each run's own size, so differences between runs remain: with -1, 240 twips become 220
// and 480 become 460. The result is whole points and at least one point, 20 twips.
void TZVRichEdit::ChangeSelSize(Integer Points) {
  ChangeSelRuns([&](TRichCharFormat& F) { F.SizeTwips = std::max(20, (F.SizeTwips / 20 + Points) * 20); });
}

// Gives the format of the paragraph holding the selection's start. With paragraph lengths 3 and 2,
// positions 0 to 3 fall in the first and 4 to 6 in the second.
TRichParaFormat TZVRichEdit::Paragraph() const {
  Integer start = 0;
  for (const TRichParagraph& p : FDocument.Paragraphs) {
    const Integer len = ParaLength(p);
    if (FSelStart <= start + len) return p.Format;
    start += len + 1;
  }
  return FDocument.Paragraphs.empty() ? TRichParaFormat{} : FDocument.Paragraphs.back().Format;
}

// Overwrites the full format of each paragraph touched, where ChangeSelParagraphs can alter single
// fields. A selection that ends exactly at a paragraph's start touches it too: 0 to 4 in "abc\rde"
// changes both.
void TZVRichEdit::SetParagraph(const TRichParaFormat& Format) {
  SaveUndo();
  const Integer s = FSelStart, e = FSelStart + FSelLength;
  Integer start = 0;
  for (TRichParagraph& p : FDocument.Paragraphs) {
    const Integer len = ParaLength(p);
    if (start <= e && s <= start + len) p.Format = Format;
    start += len + 1;
  }
  Changed();
}

namespace {

// Left and right exchanged for right-to-left reading.
Byte ReadingAlignment(Byte Alignment, bool RightToLeft) {
  // Only 0 and 1 trade places; 2 and 3 read the same in both directions. The exchange undoes
  // itself, so SelAlignment can use it for reading and SetSelAlignment for writing.
  return RightToLeft && Alignment < 2 ? Byte(1 - Alignment) : Alignment;
}

}  // namespace

Byte TZVRichEdit::SelAlignment() const { return ReadingAlignment(Paragraph().Alignment, UseRightToLeftAlignment()); }

void TZVRichEdit::SetSelAlignment(Byte Alignment) {
  const Byte a = ReadingAlignment(Alignment < 4 ? Alignment : 0, UseRightToLeftAlignment());
  ChangeSelParagraphs([a](TRichParaFormat& P) { P.Alignment = a; });
}

// The stored alignments are not touched, but SelAlignment may now report left and right exchanged,
// so the toolbar's buttons are refreshed.
void TZVRichEdit::SetBiDiMode(TBiDiMode Value) {
  if (Value == FBiDiMode) return;
  FBiDiMode = Value;
  Invalidate();
  if (FToolbar && FToolbar->Visible()) FToolbar->UpdateButtonStates();
}

void TZVRichEdit::SetSelNumbering(Byte Numbering, Byte Style, Integer Start) {
  // Each paragraph keeps the rest of its own format.
  ChangeSelParagraphs([&](TRichParaFormat& F) {
    F.Numbering = Numbering;
    F.NumberingStyle = Style;
    F.NumberingStart = Start;
    // A numbered paragraph gets an indent of at least 200 twips, 10 points, and a wider one stays.
    // Turning the numbering off sets the indent to 0 whatever it was.
    // TZVParaAttributes::SetNumbering follows the same rule.
    if (Numbering == 0)
      F.LeftIndent = 0;
    else if (F.LeftIndent < 200)
      F.LeftIndent = 200;
  });
}

// Without a selection there is no text to change: the format is held for the next insertion, with
// no undo step and no OnChange.
template <class F>
void TZVRichEdit::ChangeSelRuns(F&& Change) {
  if (FSelLength == 0) {
    ChangeCaretFormat(Change);
    return;
  }
  SaveUndo();
  ForSelectedRuns(Change);
  Changed();
}

// Starts from SelAttributes, which returns a typing format that is still valid, so changes add up:
// bold and then italic at one caret gives both. FCaretFormatAt records the position the format was
// set at.
template <class F>
void TZVRichEdit::ChangeCaretFormat(F&& Change) {
  TRichCharFormat f = SelAttributes();
  Change(f);
  FCaretFormat = f;
  FCaretFormatAt = FSelStart;
  FHasCaretFormat = true;
  Invalidate();
  if (FToolbar && FToolbar->Visible()) FToolbar->UpdateButtonStates();
}

// Chooses paragraphs as SetParagraph does, but Change receives each one's own format and can leave
// the rest of it alone. An empty document first gets a paragraph, so that there is a format to
// change.
template <class F>
void TZVRichEdit::ChangeSelParagraphs(F&& Change) {
  SaveUndo();
  if (FDocument.Paragraphs.empty()) FDocument.Paragraphs.emplace_back();
  const Integer s = FSelStart, e = FSelStart + FSelLength;
  Integer start = 0;
  for (TRichParagraph& p : FDocument.Paragraphs) {
    const Integer len = ParaLength(p);
    if (start <= e && s <= start + len) Change(p.Format);
    start += len + 1;
  }
  Changed();
}

// Widens from Pos both ways up to a blank or a paragraph end; punctuation counts as part of the
// word. In "foo bar" position 5 gives 4 to 7. Between two blanks both values are Pos, an empty
// range that TZVTextAttributes::Write tests for.
std::pair<Integer, Integer> TZVRichEdit::WordAt(Integer Pos) const {
  const std::u16string t = FlatText(FDocument);
  auto inWord = [&](Integer i) {
    if (i < 0 || i >= Integer(t.size())) return false;
    const char16_t c = t[size_t(i)];
    return !(c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == 0xA0);
  };
  Integer a = Pos, b = Pos;
  while (inWord(a - 1)) --a;
  while (inWord(b)) ++b;
  return {a, b};
}

// ---- attribute objects ----

TRichCharFormat TZVTextAttributes::Read() const {
  return FKind == akDefault ? FOwner->FDefault : FOwner->SelAttributes();
}

// akDefault changes FDefault and leaves existing runs as they are. akWord with nothing selected
// acts on the word around the caret. Otherwise, or when there is no word there, the change goes to
// the selection or the typing format.
template <class F>
void TZVTextAttributes::Write(F&& Change) {
  TZVRichEdit& e = *FOwner;
  if (FKind == akDefault) {
    Change(e.FDefault);
    e.Invalidate();
    return;
  }
  if (FKind == akWord && e.FSelLength == 0) {
    const auto [a, b] = e.WordAt(e.FSelStart);
    if (a < b) {
      // The word takes the change; the caret stays where it was.
      const Integer caret = e.FSelStart;
      // ChangeSelRuns works on the selection, so the word is selected just for this call. With a
      // length of 0 it would set only the typing format.
      e.FSelStart = a;
      e.FSelLength = b - a;
      e.ChangeSelRuns(Change);
      e.FSelStart = caret;
      e.FSelLength = 0;
      return;
    }
  }
  e.ChangeSelRuns(Change);
}

TFontCharset TZVTextAttributes::Charset() const { return Read().Charset; }
void TZVTextAttributes::SetCharset(TFontCharset Value) {
  Write([&](TRichCharFormat& F) { F.Charset = Value; });
}

TColor TZVTextAttributes::Color() const {
  const TColor c = Read().Color;
  return c == clDefault ? clWindowText : c;
}
// The window-text colour is stored as the automatic one, as in FontToCharFormat, and Color reads
// it back as clWindowText.
void TZVTextAttributes::SetColor(TColor Value) {
  const TColor c = Value == clWindowText || Value == clNone ? clDefault : Value;
  Write([&](TRichCharFormat& F) { F.Color = c; });
}

std::string TZVTextAttributes::Name() const { return Read().FontName; }
void TZVTextAttributes::SetName(const std::string& Value) {
  // The platform's face name holds 32 characters; cut on a character boundary.
  const std::u16string w = Utf8ToUtf16(Value);
  const std::string name = Utf16ToUtf8(w.substr(0, 32));
  Write([&](TRichCharFormat& F) { F.FontName = name; });
}

TFontPitch TZVTextAttributes::Pitch() const {
  // The face's own pitch, measured: a fixed-pitch face draws narrow and wide letters as wide.
  TBitmap bmp(4, 4);
  TFont& font = *bmp.Canvas()->Font();
  font.SetName(Read().FontName);
  font.SetSize(20);
  const Integer narrow = bmp.Canvas()->TextWidth("iiiiiiii"), wide = bmp.Canvas()->TextWidth("WWWWWWWW");
  return narrow > 0 && narrow == wide ? fpFixed : fpVariable;
}
void TZVTextAttributes::SetPitch(TFontPitch) {}

Integer TZVTextAttributes::Size() const { return Read().SizeTwips / 20; }
void TZVTextAttributes::SetSize(Integer Value) {
  // Limits the size to 1 to 1638 points, which is 20 to 32760 twips.
  const Integer twips = std::clamp<Integer>(Value, 1, 1638) * 20;
  Write([&](TRichCharFormat& F) { F.SizeTwips = twips; });
}

// Points to pixels at the screen's resolution: 12 points at 96 per inch are 12 * 96 / 72 = 16, and
// SetHeight turns 16 back into 12. MulDiv rounds to the nearest, so 10 points give 13, and 13
// gives 10 again.
Integer TZVTextAttributes::Height() const { return MulDiv(Size(), FOwner->FScreenPixelsPerInchY, 72); }
void TZVTextAttributes::SetHeight(Integer Value) { SetSize(MulDiv(Value, 72, FOwner->FScreenPixelsPerInchY)); }

TFontStyles TZVTextAttributes::Style() const {
  const TRichCharFormat f = Read();
  TFontStyles st;
  if (f.Bold) st.Include(fsBold);
  if (f.Italic) st.Include(fsItalic);
  if (f.Underline) st.Include(fsUnderline);
  if (f.StrikeOut) st.Include(fsStrikeOut);
  return st;
}
void TZVTextAttributes::SetStyle(TFontStyles Value) {
  Write([&](TRichCharFormat& F) {
    F.Bold = Value.Contains(fsBold);
    F.Italic = Value.Contains(fsItalic);
    F.Underline = Value.Contains(fsUnderline);
    F.StrikeOut = Value.Contains(fsStrikeOut);
  });
}
void TZVTextAttributes::SetEffect(TFontStyle Effect, bool On) {
  Write([&](TRichCharFormat& F) {
    bool& b = Effect == fsBold ? F.Bold : Effect == fsItalic ? F.Italic : Effect == fsUnderline ? F.Underline : F.StrikeOut;
    b = On;
  });
}

// Each setter that goes through here is one undo step over the paragraphs the selection touches,
// and ends in Changed.
template <class F>
void TZVParaAttributes::Write(F&& Change) {
  FOwner->ChangeSelParagraphs(Change);
}

Byte TZVParaAttributes::Alignment() const { return FOwner->SelAlignment(); }
// Values above 3 are ignored here, whereas SetSelAlignment would turn them into 0. Alignment 3
// needs advanced typography to be visible: without it MakeLayout puts such lines at the start
// edge.
void TZVParaAttributes::SetAlignment(Byte Value) {
  if (Value > 3) return;
  if (Value == 3) FOwner->SetAdvancedTypography(true);
  FOwner->SetSelAlignment(Value);
}

Integer TZVParaAttributes::FirstIndent() const { return FOwner->Paragraph().FirstIndent / 20; }
// Indents are points for the caller and twips in the format: 18 is stored as 360. Reading divides
// by 20 and drops any fraction of a point.
void TZVParaAttributes::SetFirstIndent(Integer Value) {
  Write([&](TRichParaFormat& P) { P.FirstIndent = Value * 20; });
}
Integer TZVParaAttributes::LeftIndent() const { return FOwner->Paragraph().LeftIndent / 20; }
void TZVParaAttributes::SetLeftIndent(Integer Value) {
  Write([&](TRichParaFormat& P) { P.LeftIndent = Value * 20; });
}
Integer TZVParaAttributes::RightIndent() const { return FOwner->Paragraph().RightIndent / 20; }
void TZVParaAttributes::SetRightIndent(Integer Value) {
  Write([&](TRichParaFormat& P) { P.RightIndent = Value * 20; });
}

Byte TZVParaAttributes::Numbering() const { return FOwner->Paragraph().Numbering; }
void TZVParaAttributes::SetNumbering(Byte Value) {
  if (Value > 2) return;
  Write([&](TRichParaFormat& P) {
    P.Numbering = Value;
    if (Value == 0)
      P.LeftIndent = 0;
    else if (P.LeftIndent < 200)
      P.LeftIndent = 200;
  });
}
Integer TZVParaAttributes::NumberingStart() const { return FOwner->Paragraph().NumberingStart; }
void TZVParaAttributes::SetNumberingStart(Integer Value) {
  // The platform keeps the start in 16 bits.
  const Integer v = std::clamp<Integer>(Value, 0, 0xFFFF);
  Write([&](TRichParaFormat& P) { P.NumberingStart = v; });
}
Byte TZVParaAttributes::NumberingStyle() const { return FOwner->Paragraph().NumberingStyle; }
void TZVParaAttributes::SetNumberingStyle(Byte Value) {
  if (Value >= kRichNumberingStyleCount) return;
  Write([&](TRichParaFormat& P) { P.NumberingStyle = Value; });
}

Integer TZVParaAttributes::TabCount() const { return Integer(FOwner->Paragraph().Tabs.size()); }
// An index without a stop gives 0 and is not an error.
Integer TZVParaAttributes::Tab(Integer Index) const {
  const TRichParaFormat p = FOwner->Paragraph();
  return Index >= 0 && Index < Integer(p.Tabs.size()) ? RichTabPosition(p.Tabs[size_t(Index)]) / 20 : 0;
}
void TZVParaAttributes::SetTab(Integer Index, Integer Value) {
  if (Index < 0 || Index > 30) return;
  Write([&](TRichParaFormat& P) {
    // A stop set past the end fills the gap with entries of 0: index 3 on an empty list makes
    // four, the first three of them 0. The position is limited to 0 to 1584 points and stored in
    // twips, so 36 becomes 720.
    if (Integer(P.Tabs.size()) <= Index) P.Tabs.resize(size_t(Index) + 1, 0);
    // The stop keeps its alignment.
    P.Tabs[size_t(Index)] = MakeRichTab(std::clamp(Value, 0, 1584) * 20, RichTabAlignment(P.Tabs[size_t(Index)]));
  });
}

// Lowering the limit drops the oldest snapshots first. 0 empties the list and makes SaveUndo store
// nothing; a negative value counts as 0.
void TZVRichEdit::SetUndoLimit(Integer Value) {
  FUndoLimit = std::max(0, Value);
  while (Integer(FUndo.size()) > FUndoLimit) FUndo.erase(FUndo.begin());
}

// Exchanges the present state with the last snapshot and keeps the present one for Redo. Redo does
// the reverse and pushes onto FUndo directly, because SaveUndo would empty the very list it is
// working through. Neither reports the new selection; EditingKey calls SelectionChanged after
// them.
void TZVRichEdit::Undo() {
  if (FUndo.empty()) return;
  FRedo.push_back(TSnapshot{FDocument, FSelStart, FSelLength});
  const TSnapshot s = FUndo.back();
  FUndo.pop_back();
  FDocument = s.Document;
  FSelStart = s.SelStart;
  // The typing format belonged to the caret of the state being left.
  FHasCaretFormat = false;
  FSelLength = s.SelLength;
  Changed();
}

void TZVRichEdit::Redo() {
  if (FRedo.empty()) return;
  FUndo.push_back(TSnapshot{FDocument, FSelStart, FSelLength});
  const TSnapshot s = FRedo.back();
  FRedo.pop_back();
  FDocument = s.Document;
  FSelStart = s.SelStart;
  FHasCaretFormat = false;
  FSelLength = s.SelLength;
  Changed();
}

namespace {

// The selection travels on the clipboard as RTF under its MIME type, the one a drag offers, so
// that other programs of the desktop read it too.
UINT RichEditRtfClipboardFormat() {
  static const UINT format = RegisterClipboardFormat("text/rtf");
  return format;
}

}  // namespace

// Plain text or RTF on the clipboard is enough, as PasteFromClipboard can use either.
bool TZVRichEdit::CanPaste() const {
  return !FReadOnly && (!GetClipboardText().empty() || IsClipboardFormatAvailable(RichEditRtfClipboardFormat()));
}

void TZVRichEdit::CopyToClipboard() {
  if (FSelLength == 0) return;
  // Both forms are made before the clipboard is opened, so it is held open only for the handover.
  // The plain text goes with its terminating zero, hence size + 1; the RTF goes with its exact
  // length.
  const std::string plain = SelText();
  const std::string rtf = WriteRTF(SelectionDocument());
  if (!OpenClipboard()) return;
  EmptyClipboard();
  SetClipboardData(CF_TEXT, plain.c_str(), plain.size() + 1);
  SetClipboardData(RichEditRtfClipboardFormat(), rtf.data(), rtf.size());
  CloseClipboard();
}

void TZVRichEdit::CutToClipboard() {
  if (FReadOnly || FSelLength == 0) return;
  CopyToClipboard();
  SetSelText("");
}

// RTF is preferred; if it is missing, unreadable or holds no text, the plain text is pasted.
// Either way the paste is one undo step and the caret ends behind the pasted text.
void TZVRichEdit::PasteFromClipboard() {
  if (!CanPaste()) return;
  std::vector<Byte> bytes;
  if (OpenClipboard()) {
    GetClipboardData(RichEditRtfClipboardFormat(), bytes);
    CloseClipboard();
  }
  TRichTextDocument doc;
  bool rich = false;
  if (!bytes.empty()) {
    try {
      ReadRTF(std::string(bytes.begin(), bytes.end()), doc);
      rich = !doc.PlainText().empty();
    } catch (const EZVException&) {
      // Offered as RTF but not readable as such: the plain text serves.
    }
  }
  if (!rich) {
    const std::string plain = GetClipboardText();
    if (plain.empty()) return;
    SetSelText(plain);
  } else {
    // The pasted text with its character and paragraph formats replaces the selection, as one
    // step of undo.
    SaveUndo();
    if (FSelLength > 0) ReplaceRange(FSelStart, FSelLength, u"");
    InsertDocument(FSelStart, doc);
    Changed();
  }
  // The new text is still selected at this point, so adding its length puts the caret behind it.
  // EditingKey reports the move afterwards.
  FSelStart += FSelLength;
  FSelLength = 0;
  FSelAnchor = FSelStart;
}

// ---------------------------------------------------------------------------------------------
// Links, keys, mouse and painting

std::vector<std::pair<Integer, Integer>> TZVRichEdit::LinkRanges() const {
  std::vector<std::pair<Integer, Integer>> r;
  if (!FAutoURLDetect) return r;
  const std::u16string t = FlatText(FDocument);
  static const std::u16string kStarts[] = {u"http://", u"https://", u"ftp://", u"mailto:", u"www."};
  auto blank = [](char16_t c) { return c <= u' ' || c == 0xA0; };
  for (size_t i = 0; i < t.size();) {
    if (i > 0 && !blank(t[i - 1])) {
      ++i;
      continue;
    }
    size_t len = 0;
    for (const std::u16string& s : kStarts)
      if (t.compare(i, s.size(), s) == 0) len = s.size();
    if (len == 0) {
      ++i;
      continue;
    }
    size_t e = i + len;
    while (e < t.size() && !blank(t[e])) ++e;
    if (e > i + len) r.emplace_back(Integer(i), Integer(e));
    i = e;
  }
  return r;
}

Integer TZVRichEdit::PositionAt(Integer X, Integer Y) const {
  const std::unique_ptr<TRichTextLayout> made = MakeLayout();
  return made->HitTest(LayoutX(X), LayoutY(Y));
}

// Gives -1, -1 when the point hits no link. MouseDown stores that result as it is, and MouseUp
// cannot mistake it for a link because it also asks for a start of 0 or more.
std::pair<Integer, Integer> TZVRichEdit::LinkAt(Integer X, Integer Y) const {
  const Integer pos = PositionAt(X, Y);
  if (pos < 0) return {-1, -1};
  for (const auto& l : LinkRanges())
    if (pos >= l.first && pos < l.second) return l;
  return {-1, -1};
}

// A left press is tried in turn as a press in the selection bar, as the start of dragging the
// selected text, and as placing the caret. FGutterSelecting, FTextDragPending and FDragSelecting
// record which it was, and MouseMove and MouseUp carry on from them. The link under the pointer is
// noted first, whatever the button.
void TZVRichEdit::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // A left press takes the keyboard, as in any edit control.
  if (Button == mbLeft && CanFocus() && !Focused()) SetFocus();
  TCustomControl::MouseDown(Button, Shift, X, Y);
  const auto link = LinkAt(X, Y);
  FLinkPressStart = link.first;
  FLinkPressEnd = link.second;
  FLinkPressButton = Button;
  if (Button == mbLeft && X >= 0 && X < GutterWidth()) {
    // In the selection bar: the line beside the press, or with a double click its paragraph.
    const auto line = LineAt(Y);
    if (Shift.Contains(ssDouble)) {
      const auto para = ParagraphAround(line.first);
      SelectFromAnchor(para.first, para.second);
      return;
    }
    FGutterSelecting = true;
    FGutterFrom = line;
    SelectFromAnchor(line.first, line.second);
    return;
  }
  // A press inside the selection must not move the caret yet, or nothing would be left to drag.
  // MouseUp decides: after movement the text is dropped, without it the caret is placed.
  if (Button == mbLeft && !Shift.Contains(ssShift) && FOLEDragDrop && !FReadOnly && FSelLength > 0) {
    const Integer under = PositionAt(X, Y);
    if (under >= FSelStart && under < FSelStart + FSelLength) {
      bool allowed = true;
      if (OnDragAllowed) OnDragAllowed(this, allowed);
      Byte effects = deCopy | deMove;
      // The handler can narrow the effects. If neither copy nor move is left, the press goes on
      // below and places the caret like any other.
      if (allowed && OnGetDragDropEffect) OnGetDragDropEffect(this, true, Shift, effects);
      if (allowed && (effects & (deCopy | deMove))) {
        FTextDragPending = true;
        FTextDragMoved = false;
        FTextDragFrom = TPoint{X, Y};
        FTextDragEffects = effects;
        return;
      }
    }
  }
  if (Button == mbLeft) {
    const Integer pos = NearestPositionAt(X, Y);
    // Shift extends the selection from its anchor; a plain press starts a new one that a drag
    // with the button held widens.
    if (Shift.Contains(ssShift)) SelectFromAnchor(SelectionAnchor(), pos);
    else SetSelStart(pos);
    // FDragFrom keeps the anchor of the press, because word selection in MouseMove can move
    // FSelAnchor to the edge of a word.
    FDragSelecting = true;
    FDragFrom = SelectionAnchor();
  }
}

void TZVRichEdit::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (FGutterSelecting && Shift.Contains(ssLeft)) {
    // Whole lines from the one pressed to the one under the pointer.
    const auto line = LineAt(Y);
    // Going up, the anchor changes to the end of the pressed line, so that this line stays
    // selected.
    if (line.first >= FGutterFrom.first) SelectFromAnchor(FGutterFrom.first, std::max(line.second, FGutterFrom.second));
    else SelectFromAnchor(FGutterFrom.second, line.first);
  } else if (FTextDragPending && Shift.Contains(ssLeft)) {
    // More than 3 pixels in either direction make it a drag: 3 is still a click, 4 is not. Once
    // set, the flag stays set even if the pointer comes back.
    if (std::abs(X - FTextDragFrom.X) > 3 || std::abs(Y - FTextDragFrom.Y) > 3) FTextDragMoved = true;
    SetCursor(FTextDragMoved ? crDrag : crDefault);
    // Out of the control, the drag goes on as the application's, to whichever control takes it.
    if (FTextDragMoved && (X < 0 || Y < 0 || X >= ClientWidth() || Y >= ClientHeight())) {
      // Cleared before BeginDrag, so that MouseUp does not also treat the release as a drop within
      // this control.
      FTextDragPending = false;
      SetCursor(crDefault);
      BeginDrag(true, 0);
    }
  } else if (FDragSelecting && Shift.Contains(ssLeft)) {
    Integer anchor = FDragFrom, caret = NearestPositionAt(X, Y);
    // With word selection a drag past the word it started in selects whole words: the word at
    // the pointer and the one it started in.
    if (FWordSelection) {
      // In "one two three" a press at 5 lies in the word 4 to 7. Dragging to 10 gives anchor 4 and
      // caret 13; dragging back to 1 gives anchor 7 and caret 0. Within the first word the
      // selection still goes by characters.
      const auto from = WordAt(anchor);
      if (caret > from.second) {
        anchor = from.first;
        caret = WordAt(caret).second;
      } else if (caret < from.first) {
        anchor = from.second;
        caret = WordAt(caret).first;
      }
    }
    // Skipped while nothing changes, so that not every small movement raises OnSelectionChange.
    if (caret != CaretPosition() || anchor != SelectionAnchor()) SelectFromAnchor(anchor, caret);
  }
  const auto link = LinkAt(X, Y);
  if (link.first >= 0 && OnURLHover) OnURLHover(this, RangeText(link.first, link.second));
}

void TZVRichEdit::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (Button == mbLeft) FDragSelecting = FGutterSelecting = false;
  if (Button == mbLeft && FTextDragPending) {
    FTextDragPending = false;
    SetCursor(crDefault);
    // A press and release without a drag between them places the caret, as any click does.
    if (FTextDragMoved)
      DropSelection(NearestPositionAt(X, Y), Shift);
    else
      SetSelStart(NearestPositionAt(X, Y));
  }
  const auto link = LinkAt(X, Y);
  // A click only when press and release hit the same link with the same button.
  const bool same = link.first >= 0 && link.first == FLinkPressStart && link.second == FLinkPressEnd &&
                    Button == FLinkPressButton;
  // Reset before the handler is called, so one press leads to one click at most.
  FLinkPressStart = FLinkPressEnd = -1;
  if (same && OnURLClick) OnURLClick(this, RangeText(link.first, link.second), Button);
}

Byte TZVRichEdit::DropEffect(TShiftState Shift, Byte Effects) {
  // The keys ask copy (Ctrl) or move; a drag that does not offer it does what it offers.
  Byte effect = Shift.Contains(ssCtrl) ? deCopy : deMove;
  // With Ctrl up and only deCopy offered, deMove & deCopy is 0 and the effect becomes deCopy.
  if (!(effect & Effects)) effect = (Effects & deMove) ? deMove : deCopy;
  if (OnGetDragDropEffect) OnGetDragDropEffect(this, false, Shift, effect);
  // A handler's answer is cut back to what the source offers. If both bits are still set, move
  // wins.
  effect &= Effects;
  return (effect & deMove) ? deMove : effect & deCopy;
}

namespace {

// The format of each piece of D between positions S and E (a paragraph end takes Default).
std::vector<std::pair<Integer, TRichCharFormat>> PieceFormats(const TRichTextDocument& D, Integer S, Integer E,
                                                              const TRichCharFormat& Default) {
  // The lengths add up to E - S, so InsertFormatted can walk the pieces from the insertion point.
  // A bold "ab", a break and a plain "c" give lengths 2, 1 and 1. Once start has moved on, start -
  // 1 is the paragraph's end position; it adds a piece only inside the range, so the last
  // paragraph, which has no break, adds none.
  std::vector<std::pair<Integer, TRichCharFormat>> formats;
  Integer start = 0;
  for (const TRichParagraph& p : D.Paragraphs) {
    Integer at = start;
    for (const TRichRun& r : p.Runs) {
      const Integer a = std::max(S, at), b = std::min(E, at + Integer(r.Text.size()));
      if (a < b) formats.emplace_back(b - a, r.Format);
      at += Integer(r.Text.size());
    }
    start += ParaLength(p) + 1;
    if (start - 1 >= S && start - 1 < E) formats.emplace_back(1, Default);  // the paragraph end
  }
  return formats;
}

}  // namespace

TZVRichEdit::TFormatPieces TZVRichEdit::SelectionFormats(const TRichCharFormat& Default) const {
  return PieceFormats(FDocument, FSelStart, FSelStart + FSelLength, Default);
}

TRichTextDocument TZVRichEdit::SelectionDocument() const {
  const Integer s = FSelStart, e = FSelStart + FSelLength;
  TRichTextDocument d;
  Integer start = 0;
  for (const TRichParagraph& p : FDocument.Paragraphs) {
    const Integer len = ParaLength(p);
    // Each paragraph the selection touches; one it ends at the start of stands for the break.
    if (start <= e && start + len >= s) {
      TRichParagraph q = p;
      // The end is cut before the front, because both offsets count from the paragraph's original
      // start; removing the front first would shift the end.
      q.Runs.resize(SplitAt(q, std::min(e - start, len)));
      q.Runs.erase(q.Runs.begin(), q.Runs.begin() + long(SplitAt(q, std::max<Integer>(s - start, 0))));
      d.Paragraphs.push_back(std::move(q));
    }
    start += len + 1;
  }
  return d;
}

// Lays the formats over the inserted text by selecting each piece in turn, since ForSelectedRuns
// works on the selection; a piece that stands for a break changes no run. Text must hold each
// break as a single CR, as FlatText gives it, or its size would not match the positions. The
// inserted text ends up selected, and undo and events are the caller's task.
void TZVRichEdit::InsertFormatted(Integer Pos, const std::u16string& Text, const TFormatPieces& Formats) {
  ReplaceRange(Pos, 0, Text);
  Integer at = Pos;
  for (const auto& [len, format] : Formats) {
    FSelStart = at;
    FSelLength = len;
    ForSelectedRuns([&, &run = format](TRichCharFormat& F) { F = run; });  // clang 14 captures no bindings
    at += len;
  }
  FSelStart = Pos;
  FSelLength = Integer(Text.size());
  FSelAnchor = FSelStart;
}

void TZVRichEdit::InsertDocument(Integer Pos, const TRichTextDocument& Doc) {
  const std::u16string text = FlatText(Doc);
  // The paragraph the insertion lands in, and whether it is empty.
  const std::u16string before = FlatText(FDocument).substr(0, size_t(std::clamp(Pos, 0, TextLength())));
  // The number of breaks before Pos is the index of its paragraph. This and intoEmpty have to be
  // read before the insertion changes the paragraphs.
  const size_t first = size_t(std::count(before.begin(), before.end(), u'\r'));
  const bool intoEmpty = first < FDocument.Paragraphs.size() && ParaLength(FDocument.Paragraphs[first]) == 0;
  InsertFormatted(Pos, text, PieceFormats(Doc, 0, Integer(text.size()), FDefault));
  const size_t n = Doc.Paragraphs.size();
  // Put into the middle of a paragraph, a document of two paragraphs passes on its first format,
  // while its last piece shares a paragraph with the text already behind it and keeps the format
  // there. An empty paragraph has no such text, so the last format is taken too.
  for (size_t k = 0; k < n && first + k < FDocument.Paragraphs.size(); ++k)
    if (k + 1 < n || intoEmpty) FDocument.Paragraphs[first + k].Format = Doc.Paragraphs[k].Format;
}

void TZVRichEdit::DropSelection(Integer Pos, TShiftState Shift) {
  const Integer s = FSelStart, e = FSelStart + FSelLength;
  const Byte effect = DropEffect(Shift, FTextDragEffects);
  // Dropped on itself, or refused: the selection stays as it was.
  if (effect == deNone || (Pos > s && Pos < e) || (effect == deMove && (Pos == s || Pos == e))) return;
  bool accept = true;
  if (OnQueryAcceptData) OnQueryAcceptData(this, SelText(), accept);
  if (!accept) return;
  // The dragged text and the format of each of its runs, to be laid over the copy.
  const std::u16string text = FlatText(FDocument).substr(size_t(s), size_t(e - s));
  // Read, like the text, before a move takes the source away.
  const TFormatPieces formats = SelectionFormats(FDefault);
  SaveUndo();
  // Removing the source shifts what lies behind it: in "abcdef", moving "bc" (1 to 3) to 5 leaves
  // "adef", lowers Pos to 3 and gives "adebcf".
  if (effect == deMove) {
    ReplaceRange(s, e - s, u"");
    if (Pos >= e) Pos -= e - s;
  }
  InsertFormatted(Pos, text, formats);
  Changed();
  SelectionChanged();
}

// With an OnDragOver handler, the answer from the inherited call stands. Without one, only a rich
// edit with a selection is accepted as source, and this control may be that source.
void TZVRichEdit::DragOver(TObject* Source, Integer X, Integer Y, TDragState State, bool& Accept) {
  TCustomControl::DragOver(Source, X, Y, State, Accept);
  auto* from = dynamic_cast<TZVRichEdit*>(Source);
  if (!OnDragOver) Accept = from && from->FSelLength > 0 && FOLEDragDrop && !FReadOnly;
}

void TZVRichEdit::DragDrop(TObject* Source, Integer X, Integer Y) {
  TCustomControl::DragDrop(Source, X, Y);
  auto* from = dynamic_cast<TZVRichEdit*>(Source);
  if (!from || from->FSelLength == 0 || FReadOnly) return;
  const TShiftState shift = GetShiftState();
  const Integer pos = NearestPositionAt(X, Y);
  if (from == this) {
    DropSelection(pos, shift);
    return;
  }
  // The source's limits, set when its text was pressed, bound the effect; the keys and this
  // control's own handler choose within them.
  const Byte effect = DropEffect(shift, from->FTextDragEffects);
  if (effect == deNone) return;
  bool accept = true;
  if (OnQueryAcceptData) OnQueryAcceptData(this, from->SelText(), accept);
  if (!accept) return;
  const std::u16string text =
      FlatText(from->FDocument).substr(size_t(from->FSelStart), size_t(from->FSelLength));
  const TFormatPieces formats = from->SelectionFormats(FDefault);
  SaveUndo();
  InsertFormatted(pos, text, formats);
  Changed();
  SelectionChanged();
  // A move deletes the text from the source last, after the insertion, and as an undo step of the
  // source's own. A read-only source keeps its text.
  if (effect == deMove && !from->FReadOnly) from->SetSelText("");
}

// Offers the selection in the two types that AcceptsDropFormats looks for. Move is withheld for a
// read-only control, whose text has to stay.
bool TZVRichEdit::DragOutFormats(TDragFormats& Formats, bool& Move) {
  if (FSelLength == 0 || !FOLEDragDrop) return false;
  Formats = {{"text/plain", SelText()}, {"text/rtf", WriteRTF(SelectionDocument())}};
  Move = (FTextDragEffects & deMove) && !FReadOnly;
  return true;
}

// A copy leaves the text where it is; only a move reported as done deletes the selection.
void TZVRichEdit::DragOutDone(bool Moved) {
  if (Moved && !FReadOnly && FSelLength > 0) SetSelText("");
}

bool TZVRichEdit::AcceptsDropFormats(const std::vector<std::string>& Types) const {
  if (!FOLEDragDrop || FReadOnly || !Enabled()) return false;
  return std::any_of(Types.begin(), Types.end(),
                     [](const std::string& t) { return t == "text/rtf" || t == "text/plain"; });
}

// Returns true only when text was inserted. The first entry of each type counts, and RTF comes
// before plain text. Unlike a paste, unreadable RTF without plain text beside it passes its
// exception on to the caller.
bool TZVRichEdit::DropFormats(const TDragFormats& Formats, Integer X, Integer Y) {
  if (FReadOnly || !FOLEDragDrop) return false;
  const std::string *rtf = nullptr, *plain = nullptr;
  for (const auto& [type, bytes] : Formats) {
    if (type == "text/rtf" && !rtf) rtf = &bytes;
    else if (type == "text/plain" && !plain) plain = &bytes;
  }
  TRichTextDocument doc;
  bool rich = false;
  if (rtf) {
    try {
      ReadRTF(*rtf, doc);
      rich = true;
    } catch (const EZVException&) {
      // Offered as RTF but not readable as such: the plain text, when there is one, serves.
      if (!plain) throw;
    }
  }
  if (!rich && !plain) return false;
  // A drop that brings no text is refused: a drag that moves would otherwise take the text from
  // its source for nothing.
  if (rich ? doc.PlainText().empty() : plain->empty()) return false;
  bool accept = true;
  if (OnQueryAcceptData) OnQueryAcceptData(this, rich ? Utf16ToUtf8(doc.PlainText()) : *plain, accept);
  if (!accept) return false;
  const Integer pos = NearestPositionAt(X, Y);
  if (!rich) {
    // Collapsing the selection to the drop point first makes SetSelText insert there instead of
    // replacing what was selected.
    SetSelStart(pos);
    SetSelText(*plain);
    return true;
  }
  SaveUndo();
  InsertDocument(pos, doc);
  Changed();
  SelectionChanged();
  return true;
}

// The key goes in turn to the inherited handling, EditingKey, the formatting shortcuts and the
// movement keys; setting Key to 0 marks it as used. The order matters for Shift+Delete, which
// EditingKey takes as a cut before the Delete branch below could simply remove the text.
void TZVRichEdit::KeyDown(Word& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  if (Key == 0) return;
  // Without WantReturns Enter without Shift is left to the form (its default button); its
  // character, if it comes, is dropped in KeyPress.
  if (Key == VK_RETURN && !FWantReturns && !Shift.Contains(ssShift)) return;
  if (EditingKey(Key, Shift)) {
    Key = 0;
    return;
  }
  // Ctrl with Alt is AltGr, which types characters: no shortcut.
  if (FKeyboardShortcuts && Shift.Contains(ssCtrl) && !Shift.Contains(ssAlt)) {
    bool used = true;
    // A read-only control takes the shortcuts without changing anything.
    if (FReadOnly) used = Key == 'B' || Key == 'I' || Key == 'U' || Key == 'L' || Key == 'R' || Key == 'E' ||
                          Key == 'J' || Key == VK_OEM_COMMA || Key == VK_OEM_PERIOD || Key == VK_SPACE;
    else switch (Key) {
      case 'B': ToggleSelStyle(fsBold); break;
      case 'I': ToggleSelStyle(fsItalic); break;
      case 'U': ToggleSelStyle(fsUnderline); break;
      case 'L': SetSelAlignment(0); break;
      case 'R': SetSelAlignment(1); break;
      case 'E': SetSelAlignment(2); break;
      case 'J': SetSelAlignment(3); break;
      case 'D': case 'F': ExecuteFontDialog(0, 0); break;
      case VK_OEM_COMMA: ChangeSelSize(-1); break;
      case VK_OEM_PERIOD: ChangeSelSize(1); break;
      case VK_SPACE:
        // Without a selection the key is used up but changes nothing.
        if (FSelLength > 0) SetSelAttributes(FDefault);
        break;
      default: used = false;
    }
    if (used) {
      Key = 0;
      if (FToolbar && FToolbar->Visible()) FToolbar->UpdateButtonStates();
      return;
    }
  }
  const Integer len = TextLength();
  switch (Key) {
    // Without Shift an existing selection collapses to the side the key points to instead of
    // moving a step: with 3 to 7 selected, Left goes to 3 and Right to 7. The selection methods
    // clamp, so the ends of the text need no test.
    case VK_LEFT:
    case VK_RIGHT:
      // With Shift the caret moves and the selection's other end stays.
      if (Shift.Contains(ssShift)) SelectFromAnchor(SelectionAnchor(), CaretPosition() + (Key == VK_LEFT ? -1 : 1));
      else if (Key == VK_LEFT) SetSelStart(FSelLength ? FSelStart : FSelStart - 1);
      else SetSelStart(FSelLength ? FSelStart + FSelLength : FSelStart + 1);
      Key = 0;
      break;
    case VK_UP: case VK_DOWN: {
      const Integer to = LineStep(CaretPosition(), Key == VK_DOWN);
      if (Shift.Contains(ssShift)) SelectFromAnchor(SelectionAnchor(), to);
      else SetSelStart(to);
      Key = 0;
      break;
    }
    case VK_HOME:
    case VK_END: {
      // The ends of the caret's line; with Ctrl the ends of the text.
      Integer to = Key == VK_HOME ? 0 : len;
      if (!Shift.Contains(ssCtrl)) {
        const auto line = LineEnds(CaretPosition());
        to = Key == VK_HOME ? line.first : line.second;
      }
      if (Shift.Contains(ssShift)) SelectFromAnchor(SelectionAnchor(), to);
      else SetSelStart(to);
      Key = 0;
      break;
    }
    case VK_DELETE:
      if (!FReadOnly && (FSelLength > 0 || FSelStart < len)) {
        // Takes in the position behind the caret. At a paragraph's end that is the break, so the
        // next paragraph joins this one.
        if (FSelLength == 0) FSelLength = 1;
        SetSelText("");
      }
      Key = 0;
      break;
    default: return;
  }
  // The selection methods used for the movement keys do not scroll, so they share this call.
  ScrollCaretIntoView();
}

// Returns true for a key that is used up, even if it had no effect, as Ctrl+Z in a read-only
// control, so that KeyDown does not try it further. Cut and paste share the report and scroll at
// the end; Ctrl+A returns before them and leaves the view where it is.
bool TZVRichEdit::EditingKey(Word Key, TShiftState Shift) {
  if (Shift.Contains(ssAlt)) return false;
  const bool ctrl = Shift.Contains(ssCtrl), shift = Shift.Contains(ssShift);
  if (ctrl && !shift) {
    switch (Key) {
      case 'Z':
      case 'Y':
        if (FReadOnly) return true;
        if (Key == 'Z') Undo();
        else Redo();
        // Undo and Redo set the selection fields directly, so the new selection is reported here.
        SelectionChanged();
        ScrollCaretIntoView();
        return true;
      case 'A': SelectFromAnchor(0, TextLength()); return true;
      case 'C': case VK_INSERT: CopyToClipboard(); return true;
      case 'X': CutToClipboard(); break;
      case 'V': PasteFromClipboard(); break;
      default: return false;
    }
  } else if (shift && !ctrl && (Key == VK_INSERT || Key == VK_DELETE)) {
    if (Key == VK_INSERT) PasteFromClipboard();
    else CutToClipboard();
  } else if (Key == VK_APPS || (Key == VK_F10 && shift && !ctrl)) {
    // The context-menu keys open the toolbar's menu of clipboard and undo commands.
    if (!FToolbar || !FToolbar->Visible()) return false;
    FToolbar->PopupFunctions();
    return true;
  } else {
    return false;
  }
  SelectionChanged();
  ScrollCaretIntoView();
  return true;
}

// Asks the layout for the positions nearest to points far left and far right at the line's middle
// height. In a right-to-left line the far left is its end, hence min and max. If the layout has no
// place for the position, the paragraph's ends serve.
std::pair<Integer, Integer> TZVRichEdit::LineEnds(Integer Position) const {
  const std::unique_ptr<TRichTextLayout> layout = MakeLayout();
  double x = 0, top = 0, height = 0;
  if (!layout->CaretPlace(Position, x, top, height)) return ParagraphEnds(Position);
  const double y = top + height / 2, far = 1e7;
  const Integer len = TextLength();
  const Integer a = std::clamp(layout->NearestPosition(-far, y), 0, len);
  const Integer b = std::clamp(layout->NearestPosition(far, y), 0, len);
  return {std::min(a, b), std::max(a, b)};
}

std::pair<Integer, Integer> TZVRichEdit::ParagraphEnds(Integer Pos) const {
  const auto para = ParagraphAround(Pos);
  const std::u16string t = FlatText(FDocument);
  // ParagraphAround includes the break, which the End key must not step over: in "abc\rde"
  // position 1 gives 0 to 4 there and 0 to 3 here.
  const bool withBreak = para.second > para.first && para.second <= Integer(t.size()) && t[size_t(para.second - 1)] == u'\r';
  return {para.first, withBreak ? para.second - 1 : para.second};
}

// Typed characters go through SetSelText, so each replaces the selection and is an undo step of
// its own; the caret then goes behind it. A used Key becomes 0, and control characters not handled
// here are left as they came.
void TZVRichEdit::KeyPress(char16_t& Key) {
  TCustomControl::KeyPress(Key);
  if (Key == 0 || FReadOnly) return;
  // The tab that Ctrl+I produces was a shortcut.
  if (Key == u'\t' && FKeyboardShortcuts && GetKeyState(VK_CONTROL) < 0) {
    Key = 0;
    return;
  }
  if (Key == 8) {
    // Takes in the position before the caret. At a paragraph's start that is the break, so this
    // paragraph joins the previous one.
    if (FSelLength == 0 && FSelStart > 0) {
      --FSelStart;
      FSelLength = 1;
    }
    if (FSelLength > 0) SetSelText("");
  } else if (Key == u'\r') {
    if (!FWantReturns && GetKeyState(VK_SHIFT) >= 0) return;
    SetSelText("\r\n");
  } else if (Key >= 0x20 || Key == u'\t') {
    SetSelText(Utf16ToUtf8(std::u16string(1, Key)));
    // Has to run while the typed character is still selected, before the selection collapses
    // below.
    if (FLanguageOptions.Contains(ZVLanguageOption(rlAutoFont))) AutoFontSelection();
  } else {
    return;
  }
  FSelStart += FSelLength;
  FSelLength = 0;
  SelectionChanged();
  ScrollCaretIntoView();
  Key = 0;
}

// Gives a typed character another font family when the current font lacks its glyph.
// ForSelectedRuns is called without SaveUndo, so one undo takes back the character together with
// its font.
void TZVRichEdit::AutoFontSelection() {
  const std::u16string text = Utf8ToUtf16(SelText());
  // A lone half of a surrogate pair waits for its other half.
  if (text.empty() || std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= 0xD800 && c < 0xE000; }))
    return;
  const TRichCharFormat f = SelAttributes();
  TFont font;
  CharFormatToFont(f, font);
  if (FontHasGlyphs(font, text)) return;
  const std::string family = FallbackFontFamily(font, text);
  if (family.empty() || family == ResolvedFontFamily(font)) return;
  ForSelectedRuns([&](TRichCharFormat& F) { F.FontName = family; });
}

// The layout works in unzoomed units and receives the zoom and the scrolled origin from here.
// LayoutX and LayoutY are the reverse of this mapping, so the two must change together or clicks
// would miss the text.
void TZVRichEdit::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetColor(clWhite);
  c->FillRect(TRect{0, 0, ClientWidth(), ClientHeight()});
  const double z = FZoom / 100.0;
  const std::unique_ptr<TRichTextLayout> made = MakeLayout();
  const TRichTextLayout& layout = *made;
  // The caret only while typing goes here. The text starts after the gutter, moved by the scroll.
  layout.Paint(c, GutterWidth() - FScrollX, -FScrollY, TRect{GutterWidth(), 0, ClientWidth(), ClientHeight()}, z, z,
               Focused() ? CaretPosition() : -1, FSelStart, FSelLength);
}

// The caret is the end opposite the anchor: with start 4 and length 3, anchor 7 puts it at 4 and
// anchor 4 puts it at 7.
Integer TZVRichEdit::CaretPosition() const {
  if (FSelLength == 0) return FSelStart;
  return SelectionAnchor() == FSelStart ? FSelStart + FSelLength : FSelStart;
}

Integer TZVRichEdit::SelectionAnchor() const {
  // Editing moves the selection without an anchor: its start then anchors it.
  if (FSelLength > 0 && (FSelAnchor == FSelStart || FSelAnchor == FSelStart + FSelLength)) return FSelAnchor;
  return FSelStart;
}

// Caret may lie before Anchor. The selection is stored with its start first and a length of 0 or
// more, and FSelAnchor keeps the direction.
void TZVRichEdit::SelectFromAnchor(Integer Anchor, Integer Caret) {
  const Integer len = TextLength();
  Anchor = std::clamp(Anchor, 0, len);
  Caret = std::clamp(Caret, 0, len);
  FSelStart = std::min(Anchor, Caret);
  FSelLength = std::abs(Caret - Anchor);
  FSelAnchor = Anchor;
  SelectionChanged();
}

// Gives a valid position for any point, also one beside or below the text, while PositionAt can
// report a miss with a negative value.
Integer TZVRichEdit::NearestPositionAt(Integer X, Integer Y) const {
  const std::unique_ptr<TRichTextLayout> made = MakeLayout();
  return std::clamp(made->NearestPosition(LayoutX(X), LayoutY(Y)), 0, TextLength());
}

Integer TZVRichEdit::LineStep(Integer Position, bool Down) const {
  const std::unique_ptr<TRichTextLayout> made = MakeLayout();
  const TRichTextLayout& layout = *made;
  double x = 0, top = 0, height = 0;
  if (!layout.CaretPlace(Position, x, top, height)) return Position;
  // Aims at the middle of the neighbouring line, taken to be as high as this one: top 20 and
  // height 16 give 44 going down and 12 going up. The caret's own x keeps the column.
  const double y = Down ? top + height + height / 2 : top - height / 2;
  // Past the first line up is the start, past the last line down the end.
  if (!Down && top <= 0) return 0;
  if (Down && top + height >= layout.UsedHeight()) return TextLength();
  return std::clamp(layout.NearestPosition(x, y), 0, TextLength());
}

// ---------------------------------------------------------------------------------------------
// Scrolling and the selection bar

namespace {

// The selection bar's width, as the platform's control leaves it.
constexpr Integer kGutterWidth = 8;

}  // namespace

// With the bar off this is 0, so the text begins at the window's edge and MouseDown finds no press
// inside the bar.
Integer TZVRichEdit::GutterWidth() const { return FAllowGutterSelection ? kGutterWidth : 0; }

// Window to layout units: X 108 with a gutter of 8, a scroll of 50 and zoom 150 gives 150 / 1.5 =
// 100.
double TZVRichEdit::LayoutX(Integer X) const { return (X - GutterWidth() + FScrollX) / (FZoom / 100.0); }
double TZVRichEdit::LayoutY(Integer Y) const { return (Y + FScrollY) / (FZoom / 100.0); }

void TZVRichEdit::SetAllowGutterSelection(bool Value) {
  if (Value == FAllowGutterSelection) return;
  FAllowGutterSelection = Value;
  UpdateScrollBars();
  Invalidate();
}

void TZVRichEdit::SetScrollBars(TScrollStyle Value) {
  if (Value == FScrollBars) return;
  FScrollBars = Value;
  UpdateScrollBars();
}

void TZVRichEdit::SetHideScrollBars(bool Value) {
  if (Value == FHideScrollBars) return;
  FHideScrollBars = Value;
  UpdateScrollBars();
}

// Sets the bars and clamps FScrollX and FScrollY to the content, so it has to run after any change
// of text, zoom, wrapping or size. A changed bar can send WM_SIZE, which leads back here; the flag
// ends that nested call at once.
void TZVRichEdit::UpdateScrollBars() {
  if (!HandleAllocated() || FUpdatingScrollBars) return;
  FUpdatingScrollBars = true;
  const double z = FZoom / 100.0;
  const bool vert = FScrollBars == ssVertical || FScrollBars == ssBoth;
  const bool horz = (FScrollBars == ssHorizontal || FScrollBars == ssBoth) && !FWordWrap;
  // A bar that comes or goes changes the client, and with it the wrapping: a few rounds settle it.
  for (int round = 0; round < 3; ++round) {
    const Integer w = ClientWidth(), h = ClientHeight();
    const std::unique_ptr<TRichTextLayout> layout = MakeLayout();
    // One pixel more across for the caret after the widest line.
    const Integer contentW = GutterWidth() + Integer(std::ceil(layout->MaxLineWidth() * z)) + 1;
    const Integer contentH = Integer(std::ceil(layout->UsedHeight() * z));
    // A direction without a bar has the offset 0. Otherwise the largest offset is the content less
    // the view: 500 in a view of 200 allows 300.
    FScrollX = horz ? std::clamp(FScrollX, 0, std::max(0, contentW - w)) : 0;
    FScrollY = vert ? std::clamp(FScrollY, 0, std::max(0, contentH - h)) : 0;
    auto setBar = [&](Integer Bar, bool Allowed, Integer Content, Integer Page, Integer Pos) {
      if (!Allowed) {
        if (IsScrollBarVisible(Handle(), Bar)) ShowScrollBar(Handle(), Bar, false);
        return;
      }
      TScrollInfo si;
      // SIF_DISABLENOSCROLL keeps a bar with nothing to scroll visible but disabled; without it
      // such a bar disappears.
      si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | (FHideScrollBars ? 0 : SIF_DISABLENOSCROLL);
      si.nMin = 0;
      // The system allows positions up to nMax - nPage + 1: content 500 and page 200 give 499 -
      // 200 + 1 = 300, the same end as the clamp above.
      si.nMax = std::max(0, Content - 1);
      si.nPage = UINT(std::max(0, Page));
      si.nPos = Pos;
      SetScrollInfo(Handle(), Bar, si, true);
      if (Content > Page) EnableScrollBar(Handle(), UINT(Bar), ESB_ENABLE_BOTH);
    };
    setBar(SB_VERT, vert, contentH, h, FScrollY);
    setBar(SB_HORZ, horz, contentW, w, FScrollX);
    // An unchanged client means the layout measured above still fits. Otherwise the next round
    // measures again with the new size.
    if (ClientWidth() == w && ClientHeight() == h) break;
  }
  FUpdatingScrollBars = false;
  Invalidate();
}

void TZVRichEdit::ScrollTo(Integer X, Integer Y) {
  const Integer oldX = FScrollX, oldY = FScrollY;
  FScrollX = X;
  FScrollY = Y;
  // Kept in range by the bars' update (and at the origin without a window).
  if (HandleAllocated()) UpdateScrollBars();
  else FScrollX = FScrollY = 0;
  if (FScrollX != oldX || FScrollY != oldY) Invalidate();
}

void TZVRichEdit::ScrollMessage(Integer Bar, Word Code) {
  const double z = FZoom / 100.0;
  const Integer line = std::max(1, Integer(std::lround(DefaultTextHeight() * z)));
  // A page is the view less one line, so one line stays in sight from page to page, and it is at
  // least a line in a very small window.
  const Integer page = std::max(line, Bar == SB_VERT ? ClientHeight() - line : ClientWidth() - GutterWidth() - line);
  Integer pos = Bar == SB_VERT ? FScrollY : FScrollX;
  // The horizontal codes have the same numbers as the vertical ones, SB_LINELEFT being equal to
  // SB_LINEUP, so one switch serves both bars.
  switch (Code) {
    case SB_LINEUP: pos -= line; break;
    case SB_LINEDOWN: pos += line; break;
    case SB_PAGEUP: pos -= page; break;
    case SB_PAGEDOWN: pos += page; break;
    case SB_TOP: pos = 0; break;
    // Just a very large offset, which the clamp in UpdateScrollBars brings back to the real end.
    case SB_BOTTOM: pos = std::numeric_limits<Integer>::max() / 2; break;
    case SB_THUMBTRACK: case SB_THUMBPOSITION: {
      // The full position: the message's word holds only 16 bits.
      TScrollInfo si;
      si.fMask = SIF_TRACKPOS;
      if (!GetScrollInfo(Handle(), Bar, si)) return;
      pos = si.nTrackPos;
      break;
    }
    default: return;
  }
  if (Bar == SB_VERT) ScrollTo(FScrollX, pos);
  else ScrollTo(pos, FScrollY);
}

bool TZVRichEdit::DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos) {
  if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  // With a line of 16 pixels a full notch of 120 scrolls 3 * 16 = 48, and a device that sends 60
  // scrolls 24. A positive delta moves towards the start of the text.
  const Integer line = std::max(1, Integer(std::lround(DefaultTextHeight() * FZoom / 100.0)));
  // Three lines a notch, as the platform's control scrolls.
  ScrollTo(FScrollX, FScrollY - MulDiv(WheelDelta, 3 * line, WHEEL_DELTA));
  return true;
}

// Scrolls only as far as needed, and not at all when the caret is already in view. cx and cy are
// its present window coordinates.
void TZVRichEdit::ScrollCaretIntoView() {
  if (!HandleAllocated()) return;
  const double z = FZoom / 100.0;
  const std::unique_ptr<TRichTextLayout> layout = MakeLayout();
  double x = 0, top = 0, height = 0;
  if (!layout->CaretPlace(CaretPosition(), x, top, height)) return;
  const Integer cx = GutterWidth() + Integer(std::floor(x * z)) - FScrollX;
  const Integer cy = Integer(std::floor(top * z)) - FScrollY;
  const Integer ch = Integer(std::ceil(height * z));
  // Below the view, top 295 and height 16 in a view of 300 scroll by 11. The min keeps the caret's
  // top in sight when it is higher than the whole view.
  Integer sx = FScrollX, sy = FScrollY;
  if (cy < 0) sy += cy;
  else if (cy + ch > ClientHeight()) sy += std::min(cy, cy + ch - ClientHeight());
  // The text area begins after the gutter, so a caret left of that counts as hidden. On the right
  // one spare pixel is kept: a caret at 399 in a width of 400 scrolls by 1.
  if (cx < GutterWidth()) sx -= GutterWidth() - cx;
  else if (cx + 1 >= ClientWidth()) sx += cx + 2 - ClientWidth();
  if (sx != FScrollX || sy != FScrollY) ScrollTo(sx, sy);
}

// Unlike LineEnds, the range runs on to the start of the next line and takes in the paragraph's
// break, so lines selected one after another in the selection bar join without gaps.
std::pair<Integer, Integer> TZVRichEdit::LineAt(Integer Y) const {
  const std::unique_ptr<TRichTextLayout> layout = MakeLayout();
  const Integer len = TextLength();
  const double ly = LayoutY(Y), far = 1e7;
  // Both ends of the line at that height, whichever way it reads.
  const Integer a = std::clamp(layout->NearestPosition(-far, ly), 0, len);
  const Integer b = std::clamp(layout->NearestPosition(far, ly), 0, len);
  const Integer start = std::min(a, b);
  Integer end = std::max(a, b);
  double x = 0, top = 0, height = 0;
  if (!layout->CaretPlace(start, x, top, height)) return {start, end};
  const std::u16string t = FlatText(FDocument);
  // A wrapped line ends where the next line starts; the last line of a paragraph takes its end.
  double ex = 0, etop = 0, eheight = 0;
  while (end < len && t[size_t(end)] != u'\r' && layout->CaretPlace(end, ex, etop, eheight) && etop <= top + 0.5) ++end;
  if (end < len && t[size_t(end)] == u'\r') ++end;
  return {start, end};
}

// Includes the closing break, which the last paragraph does not have. In "abc\rde" position 3
// gives 0 to 4 and position 5 gives 4 to 6.
std::pair<Integer, Integer> TZVRichEdit::ParagraphAround(Integer Pos) const {
  const std::u16string t = FlatText(FDocument);
  Integer a = std::clamp(Pos, 0, Integer(t.size())), b = a;
  while (a > 0 && t[size_t(a - 1)] != u'\r') --a;
  while (b < Integer(t.size()) && t[size_t(b)] != u'\r') ++b;
  if (b < Integer(t.size())) ++b;
  return {a, b};
}
