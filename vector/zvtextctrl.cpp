// The text control's model: the text and its formats, editing, caret moves, keys, mouse and the
// clipboard.
#include "zvtextctrl.h"

#include <algorithm>
#include <cstring>
#include "Beep.h"
#include "Clipboard.h"
#include "Menus.h"
#include "MessageBox.h"
#include "zvbinary.h"
#include "zvcolordlg.h"
#include "zvsettings.h"

namespace {
// Keeps a text whose characters index into a list of counted format records, and turns keys, mouse
// events and clipboard data into changes of both. InsertChar, DeleteChar and AddFormat keep text,
// indexes, counts and FCount in step, and ClearLayoutFrom drops the layout they make stale. The
// line moves ask EnsureLayout for a current layout first, while HitTest takes the positions as
// they stand. The selection is the half-open range SelStart to SelEnd, and an inserted character
// takes CurrentFormat. ResetText must follow any change of the buffer pointers, since it sets
// FCount from the text.
UINT gTextMemoFormat = 0;
// Buffers grow in blocks of this many bytes.
constexpr size_t kBlock = 256;

// Reserves capacity only; the size stays as it is. The target is the next multiple of 256 bytes
// strictly above the need: 100 four-byte elements take 400 bytes, so 512 are wanted and room for
// 128 elements is reserved. A reallocation invalidates references and iterators into the buffer.
template <class V>
void GrowInBlocks(V& Buffer, size_t Elements) {
  const size_t a = Buffer.capacity() * sizeof(typename V::value_type);
  const size_t b = Elements * sizeof(typename V::value_type);
  const size_t want = (b / kBlock + 1) * kBlock;
  if (a / kBlock < want / kBlock || a == 0) Buffer.reserve(want / sizeof(typename V::value_type));
}
}  // namespace

// The format id stays 0 until this has run, and pasting skips the private block while it is 0.
void RegisterTextMemoClipboardFormat() { gTextMemoFormat = RegisterClipboardFormat("RADUDIZ TEXTMEMO"); }
void FinalizeTextControlStatics() {}
UINT TextMemoClipboardFormat() { return gTextMemoFormat; }

// Built on the first call and shared by all controls; the reference lets a caller replace either
// function. An empty function makes its shortcut do nothing.
TZVTextControlDialogs& GetTextControlDialogs() {
  static TZVTextControlDialogs dialogs{nullptr, [](TColor& C) { return ExecuteColorDialog(C, 0, 0); }};
  return dialogs;
}

TZVTextControl::TZVTextControl(TComponent* AOwner) : TCustomControl(AOwner) {
  Font = std::make_unique<TFont>();
  CharBrush = std::make_unique<TBrush>();
  BorderPen = std::make_unique<TPen>();
  BoxBrush = std::make_unique<TBrush>();
  FBuffer = std::make_unique<TZVBitmap>(1, 1, zv24RGB);
  if (AOwner) SetCursor(crIBeam);
  FBlink = std::make_unique<TTimer>(nullptr);
  FBlink->SetInterval(500);
  FBlink->SetEnabled(false);
  // The handler holds a bare pointer to this control, which is why the destructor stops the timer
  // before anything else.
  FBlink->OnTimer = [this](TObject*) { BlinkCaret(); };
  Text = &FOwnText;
  FormatIndex = &FOwnIndex;
  FormatList = &FOwnFormats;
}

TZVTextControl::~TZVTextControl() { FBlink->SetEnabled(false); }

void TZVTextControl::SetSingleFormat(bool Value) {
  FSingleFormat = Value;
  Update();
}

// Forces a new layout: with FLayoutCaret at -1 the cached caret place no longer counts. CharX and
// CharY keep their old values, so a HitTest before the next layout still has positions to work
// with.
void TZVTextControl::Update() {
  std::fill(CharWidths.begin(), CharWidths.end(), Word(0));
  std::fill(LineHeights.begin(), LineHeights.end(), Word(0));
  FLayoutCaret = -1;
  Invalidate();
}

void TZVTextControl::Resize() {
  TCustomControl::Resize();
  Update();
}

void TZVTextControl::DoExit() {
  FBlink->SetEnabled(false);
  FHasFocusCaret = false;
  Invalidate();
  TCustomControl::DoExit();
}

void TZVTextControl::BlinkCaret() {
  FCaretOn = !FCaretOn;
  Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Text and formats

void TZVTextControl::FormatFromDefaults(TZVCharFormat& F) const {
  F = TZVCharFormat{};
  const std::string& name = Font->Name();
  const size_t n = std::min<size_t>(name.size(), 255);
  // The name is length-prefixed: byte 0 holds the length and the characters follow, so it is cut
  // at 255 to fit that byte.
  F.FontName[0] = Byte(n);
  std::memcpy(F.FontName + 1, name.data(), n);
  F.Height = Font->Height();
  const TFontStyles s = Font->Style();
  // Bits 0 to 3 are bold, italic, underline and strikeout, so bold with underline gives 5.
  // ToggleSelectionStyle takes these same bit numbers.
  F.Style = Byte((s.Contains(fsBold) ? 1 : 0) | (s.Contains(fsItalic) ? 2 : 0) | (s.Contains(fsUnderline) ? 4 : 0) |
                 (s.Contains(fsStrikeOut) ? 8 : 0));
  F.Color = Cardinal(Font->Color());
  F.BackColor = Cardinal(CharBrush->Color());
  F.BrushStyle = CharBrush->Style() == bsSolid ? 0 : 1;
  F.Alignment = Alignment;
}

// Brings the control's own state in line with whatever buffers the three pointers name, falling
// back to its own for a null pointer. Caret and selection return to 0, and CurrentFormat is taken
// from the control's font and brush, not from the text.
void TZVTextControl::ResetText() {
  SelStart = SelEnd = 0;
  CaretPos = 0;
  if (!Text) Text = &FOwnText;
  if (!FormatIndex) FormatIndex = &FOwnIndex;
  if (!FormatList) FormatList = &FOwnFormats;
  FCount = Integer(Text->size());
  if (Integer(FormatIndex->size()) != FCount) FormatIndex->assign(size_t(FCount), 0);
  if (FormatList->empty()) {
    TZVCharFormat f;
    FormatFromDefaults(f);
    // With a single record in the list, the loop below leaves every index at 0, so this record is
    // used by all FCount characters.
    f.RefCount = FCount;
    FormatList->push_back(f);
  }
  // Every index must name a record: a lent list that does not match is reset to its first record.
  for (Integer& i : *FormatIndex)
    if (i < 0 || i >= Integer(FormatList->size())) i = 0;
  GrowBuffers(FCount + 1);
  const size_t n = size_t(FCount) + 1;
  // The one entry beyond the characters belongs to the caret position after the last of them; the
  // line moves read it when they reach FCount.
  LineHeights.assign(n, 0), CharWidths.assign(n, 0), CharLeadings.assign(n, 0), CharDescents.assign(n, 0);
  CharX.assign(n, -1), CharY.assign(n, -1);
  FLayoutCaret = -1;
  FormatFromDefaults(CurrentFormat);
  PaintBackground();
}

// Only the pointers to lent buffers are dropped; their contents are not touched. The own text and
// indexes are cleared together, because each character must have exactly one index.
void TZVTextControl::ReturnToOwnBuffers() {
  FOwnText.clear();
  FOwnIndex.clear();
  Text = &FOwnText;
  FormatIndex = &FOwnIndex;
  FormatList = &FOwnFormats;
  FCount = 0;
  SelStart = SelEnd = CaretPos = 0;
  FLayoutCaret = -1;
}

void TZVTextControl::GrowBuffers(Integer Needed) {
  const size_t n = size_t(std::max(Needed, 1));
  GrowInBlocks(*Text, n);
  GrowInBlocks(*FormatIndex, n);
  GrowInBlocks(LineHeights, n), GrowInBlocks(CharWidths, n), GrowInBlocks(CharLeadings, n);
  GrowInBlocks(CharDescents, n), GrowInBlocks(CharX, n), GrowInBlocks(CharY, n);
}

// Call this after FCount has changed, as the arrays are resized to the new FCount + 1. An edit
// does not shift the entries behind it, so all from Index on are stale and cleared, while those
// before it are kept.
void TZVTextControl::ClearLayoutFrom(Integer Index) {
  FLayoutCaret = -1;
  const size_t n = size_t(FCount) + 1;
  LineHeights.resize(n, 0), CharWidths.resize(n, 0), CharLeadings.resize(n, 0), CharDescents.resize(n, 0);
  CharX.resize(n, -1), CharY.resize(n, -1);
  for (size_t i = size_t(std::max(Index, 0)); i < n; ++i) {
    LineHeights[i] = CharWidths[i] = 0;
    CharLeadings[i] = CharDescents[i] = 0;
    CharX[i] = CharY[i] = -1;
  }
}

// Removes the records no character uses and renumbers the rest. With counts 4, 0, 2, 0, records 3
// and 1 go, and the characters that pointed to 2 now point to 1. It relies on exact counts: an
// index still naming a removed record would silently pass to its successor.
void TZVTextControl::CompactFormats() {
  if (!FormatList || !FormatIndex) return;
  // Going from the back means an erase moves only records that have already been checked.
  for (Integer k = Integer(FormatList->size()) - 1; k >= 0; --k) {
    if ((*FormatList)[size_t(k)].RefCount != 0) continue;
    FormatList->erase(FormatList->begin() + k);
    for (Integer& i : *FormatIndex)
      if (i > k) --i;
  }
}

// Points the character at an equal record, or appends one. The record it pointed to before is not
// released here, so a caller that replaces a format must lower the old count first. Appending may
// reallocate the list, which invalidates references into it.
void TZVTextControl::AddFormat(Integer Index, const TZVCharFormat& Format) {
  std::vector<TZVCharFormat>& list = *FormatList;
  size_t k = 0;
  while (k < list.size() && !list[k].SameFormat(Format)) ++k;
  if (k == list.size()) {
    list.push_back(Format);
    // The format passed in is often a copy of a list record and carries that record's count, so
    // counting starts afresh.
    list.back().RefCount = 0;
  }
  (*FormatIndex)[size_t(Index)] = Integer(k);
  ++list[k].RefCount;
}

// Clamps the index to the text, and leaves Format unchanged when there is no text.
void TZVTextControl::GetFormat(Integer Index, TZVCharFormat& Format) const {
  if (FCount <= 0 || !FormatList || !FormatIndex) return;
  Format = (*FormatList)[size_t((*FormatIndex)[size_t(std::clamp(Index, 0, FCount - 1))])];
}

// Unlike GetFormat this checks nothing: Index must lie in 0 to FCount - 1. It returns a copy, so
// changing the result does not affect other characters sharing the record.
TZVCharFormat TZVTextControl::FormatOf(Integer Index) const { return (*FormatList)[size_t((*FormatIndex)[size_t(Index)])]; }

void TZVTextControl::InsertChar(char16_t Ch) {
  // A MaxLength of 0 means no limit. At the limit nothing changes, and the caret stays where it
  // is.
  if (MaxLength > 0 && FCount >= MaxLength) {
    MessageBeep(MB_ICONASTERISK);
    return;
  }
  GrowBuffers(FCount + 2);
  Text->insert(Text->begin() + CaretPos, Ch);
  // The 0 is an uncounted placeholder that makes room; AddFormat overwrites it and does the
  // counting.
  FormatIndex->insert(FormatIndex->begin() + CaretPos, 0);
  ++FCount;
  AddFormat(CaretPos, CurrentFormat);
  ClearLayoutFrom(CaretPos);
  ++CaretPos;
}

// An index outside the text is ignored, which lets Delete at the end of the text and overwriting
// there pass through harmlessly. The caret is left to the caller.
void TZVTextControl::DeleteChar(Integer Index) {
  if (!FormatList || Index < 0 || Index >= FCount) return;
  // The record is looked up before the erase, while the index still belongs to this character. A
  // count that falls to 0 leaves the record in the list until CompactFormats.
  TZVCharFormat& f = (*FormatList)[size_t((*FormatIndex)[size_t(Index)])];
  f.RefCount = std::max(f.RefCount - 1, 0);
  Text->erase(Text->begin() + Index);
  FormatIndex->erase(FormatIndex->begin() + Index);
  --FCount;
  ClearLayoutFrom(Index);
}

void TZVTextControl::DeleteSelection() {
  if (SelStart >= SelEnd) return;
  // Deleting from the back keeps the remaining indexes valid: for 3 to 6 it removes 5, 4 and 3,
  // and the caret ends at 3.
  for (Integer i = std::min(SelEnd, FCount) - 1; i >= SelStart; --i) DeleteChar(i);
  CaretPos = std::min(SelStart, FCount);
  SelStart = SelEnd = 0;
}

// ---------------------------------------------------------------------------------------------
// Format commands

template <class F>
void TZVTextControl::ChangeSelectedFormats(F&& Change) {
  for (Integer i = std::max(SelStart, 0); i < std::min(SelEnd, FCount); ++i) {
    TZVCharFormat f = FormatOf(i);
    TZVCharFormat& old = (*FormatList)[size_t((*FormatIndex)[size_t(i)])];
    old.RefCount = std::max(old.RefCount - 1, 0);
    Change(f);
    AddFormat(i, f);
  }
  ClearLayoutFrom(SelStart);
}

void TZVTextControl::SetSelectionFont(TFont* F) {
  TZVCharFormat source;
  const TBrush brush;
  FormatFromDefaults(source);
  const std::string& name = F->Name();
  const size_t n = std::min<size_t>(name.size(), 255);
  // Clears what a longer default name would leave behind a shorter one, as the whole 256 bytes are
  // copied later.
  std::memset(source.FontName, 0, 256);
  source.FontName[0] = Byte(n);
  std::memcpy(source.FontName + 1, name.data(), n);
  source.Height = F->Height();
  const TFontStyles s = F->Style();
  source.Style = Byte((s.Contains(fsBold) ? 1 : 0) | (s.Contains(fsItalic) ? 2 : 0) |
                      (s.Contains(fsUnderline) ? 4 : 0) | (s.Contains(fsStrikeOut) ? 8 : 0));
  source.Color = Cardinal(F->Color());
  SetSelectionFormatFont(source);
}

// Takes only name, height, style and colour from S; background, brush style and alignment stay
// with each character. CurrentFormat changes too, so typing continues in the new font.
void TZVTextControl::SetSelectionFormatFont(const TZVCharFormat& S) {
  auto change = [&](TZVCharFormat& f) {
    std::memcpy(f.FontName, S.FontName, 256);
    f.Height = S.Height, f.Style = S.Style, f.Color = S.Color;
  };
  ChangeSelectedFormats(change);
  change(CurrentFormat);
}

void TZVTextControl::SetSelectionBackColor(TColor Color) {
  auto change = [&](TZVCharFormat& f) { f.BackColor = Cardinal(Color); };
  ChangeSelectedFormats(change);
  change(CurrentFormat);
}

void TZVTextControl::GrowSelectionFont() {
  // Heights may have either sign, so growing moves away from zero: -12 becomes -13 and 12 becomes
  // 13.
  auto change = [](TZVCharFormat& f) { f.Height = f.Height < 0 ? f.Height - 1 : f.Height + 1; };
  ChangeSelectedFormats(change);
  change(CurrentFormat);
}

void TZVTextControl::ShrinkSelectionFont() {
  auto change = [](TZVCharFormat& f) {
    f.Height = f.Height < 0 ? f.Height + 1 : f.Height - 1;
    // A font height of 0 asks the platform for a default size, so it is skipped: both 1 and -1 end
    // at 1.
    if (f.Height == 0) f.Height = 1;
  };
  ChangeSelectedFormats(change);
  change(CurrentFormat);
}

void TZVTextControl::ToggleSelectionStyle(Integer Bit) {
  const Byte mask = Byte(1 << Bit);
  if (SelStart < SelEnd && SelStart < FCount) {
    // Every selected character takes the first one's whole style byte, with the bit toggled.
    const Byte style = FormatOf(SelStart).Style ^ mask;
    ChangeSelectedFormats([&](TZVCharFormat& f) { f.Style = style; });
  } else {
    CurrentFormat.Style ^= mask;
  }
}

// Works on the paragraph around the caret, whatever is selected. In "ab\ncd" with the caret at 4
// it covers 3 to 5; the newline that ends a paragraph keeps its own format. In an empty paragraph
// only CurrentFormat changes.
void TZVTextControl::SetParagraphAlignment(Byte Value) {
  Integer from = std::min(CaretPos, FCount);
  while (from > 0 && (*Text)[size_t(from - 1)] != u'\n') --from;
  Integer to = std::min(CaretPos, FCount);
  while (to < FCount && (*Text)[size_t(to)] != u'\n') ++to;
  for (Integer i = from; i < to; ++i) {
    TZVCharFormat f = FormatOf(i);
    TZVCharFormat& old = (*FormatList)[size_t((*FormatIndex)[size_t(i)])];
    old.RefCount = std::max(old.RefCount - 1, 0);
    f.Alignment = Value;
    AddFormat(i, f);
  }
  ClearLayoutFrom(from);
  CurrentFormat.Alignment = Value;
}

// ---------------------------------------------------------------------------------------------
// Caret moves

bool TZVTextControl::MoveLeft() {
  if (CaretPos <= 0) return false;
  --CaretPos;
  return true;
}

bool TZVTextControl::MoveRight() {
  if (CaretPos >= FCount) return false;
  ++CaretPos;
  return true;
}

// Skips blanks (codes below 33) to the left, then the word, and steps forward again off the blank
// that stopped it. In "ab cd" from 5 it stops on the blank at 2 and ends at 3; from 0 the clamp
// brings -1 back to 0.
void TZVTextControl::WordLeft() {
  const std::u16string& t = *Text;
  Integer p = CaretPos;
  do --p;
  while (p > 0 && t[size_t(p)] < 33);
  while (p > 0 && t[size_t(p)] > 32) --p;
  if (p >= 0 && p < FCount && t[size_t(p)] < 33) ++p;
  CaretPos = std::clamp(p, 0, std::max(FCount - 1, 0));
}

// Stops just behind a word, not at the start of the next: in "ab cd" it goes from 0 to 2. The
// clamp keeps the caret on an existing character, which DblClick needs to read the text there.
void TZVTextControl::WordRight() {
  const std::u16string& t = *Text;
  Integer p = CaretPos;
  do ++p;
  while (p < FCount && t[size_t(p)] < 33);
  while (p < FCount && t[size_t(p)] > 32) ++p;
  CaretPos = std::clamp(p, 0, std::max(FCount - 1, 0));
}

// Without room for a layout (a control never sized) the lines are the paragraphs, and up and
// down do not move.
void TZVTextControl::LineStart() {
  const bool laidOut = EnsureLayout();
  Integer p = CaretPos;
  if (!laidOut) {
    while (p > 0 && (*Text)[size_t(p - 1)] != u'\n') --p;
    CaretPos = p;
    return;
  }
  while (p > 0 && CharY[size_t(p)] >= CaretY) --p;
  if (CharY[size_t(p)] < CaretY) ++p;
  CaretPos = std::clamp(p, 0, FCount);
}

void TZVTextControl::LineEnd() {
  if (!EnsureLayout()) {
    Integer p = CaretPos;
    while (p < FCount && (*Text)[size_t(p)] != u'\n') ++p;
    CaretPos = p;
    return;
  }
  Integer p = CaretPos;
  while (p < FCount && CharY[size_t(p)] == CaretY) ++p;
  // Here p is the first character of the next line, so one step back puts the caret before the
  // last character of its own line, often the newline. At the end of the text there is nothing to
  // step back over.
  if (p < FCount) --p;
  CaretPos = std::clamp(p, 0, FCount);
}

// Finds the last position of the line above, then goes left to the first one not right of CaretX
// and takes its right neighbour if that is closer. With positions 10 and 20 and CaretX 17, it
// picks 20. On the first line nothing moves.
void TZVTextControl::LineUp() {
  if (!EnsureLayout()) return;
  Integer i = CaretPos;
  while (i > 0 && CharY[size_t(i)] >= CaretY) --i;
  if (CharY[size_t(i)] >= CaretY) return;
  Integer p = i;
  while (p > 0 && CharX[size_t(p)] > CaretX) --p;
  if (p < FCount && CharY[size_t(p + 1)] == CharY[size_t(p)] &&
      std::abs(CharX[size_t(p + 1)] - CaretX) < std::abs(CharX[size_t(p)] - CaretX))
    ++p;
  // The search by X can run over into another line; i is then used, as it is sure to lie on the
  // wanted one.
  CaretPos = std::clamp(CharY[size_t(p)] == CharY[size_t(i)] ? p : i, 0, FCount);
}

void TZVTextControl::LineDown() {
  if (!EnsureLayout()) return;
  Integer i = CaretPos;
  while (i < FCount && CharY[size_t(i)] <= CaretY) ++i;
  if (CharY[size_t(i)] <= CaretY) return;
  Integer p = i;
  while (p < FCount && CharX[size_t(p)] < CaretX) ++p;
  if (p > 0 && CharY[size_t(p - 1)] == CharY[size_t(p)] &&
      std::abs(CharX[size_t(p - 1)] - CaretX) < std::abs(CharX[size_t(p)] - CaretX))
    --p;
  CaretPos = std::clamp(CharY[size_t(p)] == CharY[size_t(i)] ? p : i, 0, FCount);
}

// Passes all characters whose line starts above Y, steps back to the last of them, then goes left
// to X. With positions 0, 10 and 20, an X of 14 gives 1, and so does 9 because of the one unit of
// tolerance. CurrentFormat follows the character before the caret.
void TZVTextControl::HitTest(Integer X, Integer Y) {
  Integer p = 0;
  while (p < FCount && CharY[size_t(p)] < Y) ++p;
  if (p < FCount) --p;
  while (p > 0 && X < CharX[size_t(p)] - 1) --p;
  CaretPos = std::max(p, 0);
  if (CaretPos > 0) GetFormat(CaretPos - 1, CurrentFormat);
}

// Call this after the caret has moved, with its former position. A SelEnd of 0 stands for no
// selection. With 2 to 5 selected, moving from 5 to 6 gives 2 to 6, and moving from 2 to 3 gives 3
// to 5.
void TZVTextControl::ExtendSelection(Integer OldCaret, TShiftState Shift) {
  if (!Shift.Contains(ssShift)) {
    SelStart = SelEnd = 0;
    return;
  }
  if (SelEnd == 0) {
    SelStart = OldCaret, SelEnd = CaretPos;
  } else if (CaretPos > OldCaret) {
    (SelEnd < CaretPos ? SelEnd : SelStart) = CaretPos;
  } else {
    (CaretPos < SelStart ? SelStart : SelEnd) = CaretPos;
  }
  // A selection begun leftwards, say from 5 to 3, arrives reversed; the other methods need
  // SelStart to be the lower end.
  if (SelEnd < SelStart) std::swap(SelStart, SelEnd);
}

// ---------------------------------------------------------------------------------------------
// Keys

void TZVTextControl::CaretKeyMoved(Integer Old, TShiftState Shift) {
  if (CaretPos == Old) return;
  if (CaretPos > 0) GetFormat(CaretPos - 1, CurrentFormat);
  ExtendSelection(Old, Shift);
  Update();
}

void TZVTextControl::KeyDown(Word& Key, TShiftState Shift) {
  const bool ctrl = Shift.Contains(ssCtrl);
  const Integer old = CaretPos;
  switch (Key) {
    case VK_BACK:
      if (SelStart < SelEnd) DeleteSelection();
      else if (MoveLeft()) DeleteChar(CaretPos);
      Update();
      break;
    case VK_RETURN:
      // The newline is inserted here alone, as KeyPress drops characters below 32 and so ignores
      // the carriage return of the same key.
      InsertChar(u'\n');
      Update();
      break;
    case VK_END: ctrl ? void(CaretPos = FCount) : LineEnd(); CaretKeyMoved(old, Shift); break;
    case VK_HOME: ctrl ? void(CaretPos = 0) : LineStart(); CaretKeyMoved(old, Shift); break;
    case VK_LEFT: ctrl ? WordLeft() : void(MoveLeft()); CaretKeyMoved(old, Shift); break;
    case VK_UP: LineUp(); CaretKeyMoved(old, Shift); break;
    case VK_RIGHT: ctrl ? WordRight() : void(MoveRight()); CaretKeyMoved(old, Shift); break;
    case VK_DOWN: LineDown(); CaretKeyMoved(old, Shift); break;
    case VK_INSERT: InsertMode = !InsertMode; break;
    case VK_DELETE:
      if (SelStart < SelEnd) DeleteSelection();
      else DeleteChar(CaretPos);
      Update();
      break;
    case VK_F1:
      if (Shift.Contains(ssShift)) ShrinkSelectionFont(), Update();
      break;
    case VK_F1 + 1:
      if (Shift.Contains(ssShift)) GrowSelectionFont(), Update();
      break;
    default: break;
  }
  ShortcutKey(Key, Shift);
  TCustomControl::KeyDown(Key, Shift);
}

bool TZVTextControl::ShortcutKey(Word Key, TShiftState Shift) {
  const TShortCut pressed = ShortCut(Key, Shift);
  const auto& keys = GetGlobalSettings()->TextShortcuts;
  Integer which = -1;
  for (Integer k = 0; k < 12 && which < 0; ++k)
    if (keys[size_t(k)] != 0 && keys[size_t(k)] == pressed) which = k;
  TZVTextControlDialogs& dialogs = GetTextControlDialogs();
  switch (which) {
    case 0: SetParagraphAlignment(0); break;
    // Command numbers and stored alignment values differ: command 1 stores 2 and command 2 stores
    // 1.
    case 1: SetParagraphAlignment(2); break;
    case 2: SetParagraphAlignment(1); break;
    case 3: SetParagraphAlignment(3); break;
    // Copying changes neither text nor layout, so it returns without the Update that the other
    // commands need.
    case 4: CopyToClipboard(); return true;
    case 5: CopyToClipboard(), DeleteSelection(); break;
    case 6: DeleteSelection(), PasteFromClipboard(); break;
    case 7:
      if (!FSingleFormat && dialogs.Font) {
        // The dialog edits a copy, so cancelling it leaves CurrentFormat as it was.
        TZVCharFormat f = CurrentFormat;
        if (dialogs.Font(f)) SetSelectionFormatFont(f);
      }
      break;
    case 8: ToggleSelectionStyle(0); break;
    case 9: ToggleSelectionStyle(1); break;
    case 10: ToggleSelectionStyle(2); break;
    case 11:
      if (!FSingleFormat && dialogs.Color) {
        TColor c = TColor(CurrentFormat.BackColor);
        if (dialogs.Color(c)) SetSelectionBackColor(c);
      }
      break;
    default: return false;
  }
  Update();
  return true;
}

void TZVTextControl::KeyPress(char16_t& Key) {
  if (Key >= 32 && Key != 127) {
    DeleteSelection();
    // In overwrite mode the character at the caret goes first, which also makes room when the text
    // is exactly at MaxLength.
    if (!InsertMode) DeleteChar(CaretPos);
    InsertChar(Key);
  }
  Invalidate();
  TCustomControl::KeyPress(Key);
}

void TZVTextControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    // Claims arrows, Tab and characters, which dialog navigation would otherwise keep for itself.
    case WM_GETDLGCODE: Message.Result = DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTCHARS; return;
    case WM_CUT:
    case WM_COPY:
    case WM_PASTE: {
      // These numbers are positions in TextShortcuts and must match the cases in ShortcutKey. The
      // message is replayed as the configured key press, so both routes run the same command.
      const Integer which = Message.Msg == WM_CUT ? 5 : Message.Msg == WM_COPY ? 4 : 6;
      const TShortCut sc = GetGlobalSettings()->TextShortcuts[size_t(which)];
      Word key = Word(sc & 0xFF);
      TShiftState shift;
      if (sc & scCtrl) shift.Include(ssCtrl);
      if (sc & scShift) shift.Include(ssShift);
      if (sc & scAlt) shift.Include(ssAlt);
      KeyDown(key, shift);
      return;
    }
    default: TCustomControl::WndProc(Message);
  }
}

// ---------------------------------------------------------------------------------------------
// Mouse

void TZVTextControl::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (CanFocus()) SetFocus();
  if (Shift.Contains(ssShift)) {
    // HitTest reports through CaretPos, so the anchor's position is saved before the second call
    // overwrites it. A press with Shift selects from the previous press to this one.
    HitTest(AnchorX, AnchorY);
    const Integer old = CaretPos;
    HitTest(X, Y);
    if (CaretPos != old) ExtendSelection(old, Shift), Update();
  } else {
    SelStart = SelEnd = 0;
    HitTest(X, Y);
  }
  AnchorX = X, AnchorY = Y;
  Update();
  if (OnCaretMoved) OnCaretMoved(this);
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TZVTextControl::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  if (MouseCapture()) {
    // Each move rebuilds the selection from the anchor, so dragging back shrinks it. The cleared
    // range and the added Shift make ExtendSelection start a new one.
    SelStart = SelEnd = 0;
    HitTest(AnchorX, AnchorY);
    const Integer old = CaretPos;
    HitTest(X, Y);
    TShiftState s = Shift;
    s.Include(ssShift);
    if (CaretPos != old) ExtendSelection(old, s), Update();
    if (OnCaretMoved) OnCaretMoved(this);
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TZVTextControl::DblClick() {
  if (FCount > 0) {
    SelStart = SelEnd = 0;
    // In "ab cd" with the caret at 5, WordLeft gives the start 3, WordRight stops at 4 because of
    // its clamp, and the step forward makes the end 5. Had WordRight stopped on a blank, the loop
    // would first go back to the word's last character.
    WordLeft();
    const Integer start = CaretPos;
    WordRight();
    while (CaretPos > 0 && (*Text)[size_t(CaretPos)] < 33) --CaretPos;
    ++CaretPos;
    CaretPos = std::min(CaretPos, FCount);
    if (CaretPos > 0) GetFormat(CaretPos - 1, CurrentFormat);
    TShiftState s;
    s.Include(ssShift);
    ExtendSelection(start, s);
    Update();
  }
  TCustomControl::DblClick();
}

// ---------------------------------------------------------------------------------------------
// Clipboard

void TZVTextControl::CopyToClipboard() {
  if (SelStart >= SelEnd || !OpenClipboard()) return;
  EmptyClipboard();
  const Integer from = std::max(SelStart, 0), to = std::min(SelEnd, FCount);
  std::vector<Byte> text;
  auto put = [&](char16_t c) { text.push_back(Byte(c)), text.push_back(Byte(c >> 8)); };
  for (Integer i = from; i < to; ++i) {
    // The text holds bare newlines, while the plain clipboard format expects a carriage return
    // before each.
    if ((*Text)[size_t(i)] == u'\n') put(u'\r');
    put((*Text)[size_t(i)]);
  }
  // One zero appended, stored with its terminator: two zero characters.
  put(0), put(0);
  SetClipboardData(CF_UNICODETEXT, text);
  const size_t n = size_t(to - from);
  // The private block holds n characters, a two-byte zero and n formats of 280 bytes. For 3
  // characters that is 848 bytes, with the formats starting at 8, 288 and 568. PasteFromClipboard
  // computes the same offsets.
  std::vector<Byte> block(282 * n + 2, 0);
  for (size_t k = 0; k < n; ++k) ZVStoreLE16(block.data() + 2 * k, (*Text)[size_t(from) + k]);
  for (size_t k = 0; k < n; ++k) FormatOf(from + Integer(k)).ToBytes(block.data() + 2 * n + 2 + 280 * k);
  SetClipboardData(gTextMemoFormat, block);
  CloseClipboard();
}

void TZVTextControl::PasteFromClipboard() {
  if (!OpenClipboard()) return;
  std::vector<Byte> block;
  bool done = false;
  if (gTextMemoFormat && GetClipboardData(gTextMemoFormat, block)) {
    // Another program wrote this block: the zero is looked for inside it, and a block too small
    // for its characters' formats is passed over for the plain text.
    size_t n = 0;
    while (2 * n + 1 < block.size() && ZVLoadLE16(block.data() + 2 * n) != 0) ++n;
    if (2 * n + 1 < block.size() && block.size() >= 282 * n + 2) {
      for (size_t k = 0; k < n; ++k) {
        // InsertChar takes its format from CurrentFormat, so it is set before each character; the
        // last one pasted stays current for further typing.
        CurrentFormat = TZVCharFormat::FromBytes(block.data() + 2 * n + 2 + 280 * k);
        InsertChar(char16_t(ZVLoadLE16(block.data() + 2 * k)));
      }
      done = true;
    }
  }
  std::vector<Byte> text;
  if (!done && GetClipboardData(CF_UNICODETEXT, text)) {
    // Reads whole pairs only, so an odd last byte is ignored. Dropping carriage returns turns each
    // pair written by CopyToClipboard back into one newline.
    for (size_t k = 0; k + 1 < text.size(); k += 2) {
      const char16_t c = char16_t(ZVLoadLE16(text.data() + k));
      if (c == 0) break;
      if (c != u'\r') InsertChar(c);
    }
  }
  CloseClipboard();
}
