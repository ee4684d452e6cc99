// The library's rich-text control: a formatted text (RTF as a property, our own reader and writer,
// the platform's text engine for layout) edited in a window.
#pragma once
#include <memory>
#include <string>
#include <functional>
#include <vector>
#include "Canvas.h"
#include "Controls.h"
#include "FlagSets.h"
#include "RichText.h"
#include "SysTypes.h"
#include "zvrichtextbox.h"
#include "zvrichtoolbar.h"

// The level that the rich-edit library's file version gives: 5.30 -> 3, 5.41 -> 4, 5.50 -> 5,
// 12.x -> 6, anything else 2.
Integer RichEditLevelFromVersion(Integer Major, Integer Minor);
// The level of the engine here: a fixed level at which zoom works.
Integer RichEditLibraryLevel();

// Link events: the link's text, and for a click the button that pressed and released it.
using TZVUrlClickEvent = std::function<void(TObject* Sender, const std::string& URL, TMouseButton Button)>;
using TZVUrlHoverEvent = std::function<void(TObject* Sender, const std::string& URL)>;

// Dragging the selection to another place of the text (with OLEDragDrop). OnDragAllowed is
// asked when a press inside the selection could start a drag (Allowed starts true).
// OnGetDragDropEffect is asked with Drag true for the effects the drag offers (copy and move),
// and with Drag false at the drop for the effect the keys ask (Ctrl copies, else move, or the
// one offered when that is not); a drop whose effect was not offered changes nothing. OnQueryAcceptData is asked at the drop with
// the dragged text (Accept starts true).
enum : Byte { deNone = 0, deCopy = 1, deMove = 2 };
using TZVDragAllowedEvent = std::function<void(TObject* Sender, bool& Allowed)>;
using TZVGetDragDropEffectEvent =
    std::function<void(TObject* Sender, bool Drag, TShiftState Shift, Byte& Effect)>;
using TZVQueryAcceptData = std::function<void(TObject* Sender, const std::string& Text, bool& Accept)>;

// The language options of the platform's control.
enum TZVLanguageOption : uint8_t { rlAutoKeyboard, rlAutoFont, rlImeCancelComplete, rlImeAlwaysSendNotify };
struct TZVLanguageOptionsTag;
using TZVLanguageOptions = TFlagSet<TZVLanguageOptionsTag, uint8_t>;
constexpr TZVLanguageOptions ZVLanguageOption(TZVLanguageOption O) { return TZVLanguageOptions(uint8_t(1u << O)); }

// The dialogs the control runs: a font dialog owned by Owner (0: the active window) and the
// colour dialog, each at screen position (X, Y) when either is non-zero; true when confirmed.
// Tests (and a host that has dialogs of its own) swap them through the hooks; an empty hook
// restores the standard dialog.
using TZVFontDialogHook = std::function<bool(TFont& Font, HWND Owner, Integer X, Integer Y)>;
using TZVColorDialogHook = std::function<bool(TColor& Color, Integer X, Integer Y)>;
void SetRichEditDialogHooks(TZVFontDialogHook FontDialog, TZVColorDialogHook ColorDialog);
bool ExecuteRichFontDialog(TFont& Font, HWND Owner, Integer X, Integer Y);
bool ExecuteRichColorDialog(TColor& Color, Integer X, Integer Y);

class TZVRichEdit;

// Which character format a TZVTextAttributes reads and writes: the default format (of new text
// and of text set plainly), the selection's, or the selection's widened to the word around the
// caret when nothing is selected.
enum TZVAttributeKind : uint8_t { akDefault, akSelection, akWord };

// The character format of an owning rich edit as an object. A read takes the format at the
// selection's start (or the default one); a write changes only the property written, over every
// run that the kind covers, and leaves the other properties of each run as they were.
class TZVTextAttributes : public TPersistent {
 public:
  TZVTextAttributes(TZVRichEdit* Owner, TZVAttributeKind Kind) : FOwner(Owner), FKind(Kind) {}
  TZVAttributeKind Kind() const { return FKind; }
  TFontCharset Charset() const;
  void SetCharset(TFontCharset Value);
  // The automatic colour reads as clWindowText; writing clWindowText or clNone sets it.
  TColor Color() const;
  void SetColor(TColor Value);
  // The face name, at most 32 characters.
  std::string Name() const;
  void SetName(const std::string& Value);
  // The face's own pitch: fixed when its characters are all as wide, else variable. Writing
  // changes nothing, as the platform's control ignores it.
  TFontPitch Pitch() const;
  void SetPitch(TFontPitch Value);
  // Points (the size in twips / 20).
  Integer Size() const;
  void SetSize(Integer Value);
  // Pixels at the screen's vertical resolution.
  Integer Height() const;
  void SetHeight(Integer Value);
  TFontStyles Style() const;
  void SetStyle(TFontStyles Value);
  bool HasEffect(TFontStyle Effect) const { return Style().Contains(Effect); }
  void SetEffect(TFontStyle Effect, bool On);

 private:
  TRichCharFormat Read() const;
  template <class F>
  void Write(F&& Change);
  TZVRichEdit* FOwner;
  TZVAttributeKind FKind;
};

// The paragraph format of the owning rich edit's selection as an object: reads come from the
// paragraph holding the selection's start; a write changes only the property written, in every
// paragraph that the selection touches.
class TZVParaAttributes : public TPersistent {
 public:
  explicit TZVParaAttributes(TZVRichEdit* Owner) : FOwner(Owner) {}
  // 0 left, 1 right, 2 centre, 3 justify; justify switches advanced typography on.
  Byte Alignment() const;
  void SetAlignment(Byte Value);
  // Indents in points.
  Integer FirstIndent() const;
  void SetFirstIndent(Integer Value);
  Integer LeftIndent() const;
  void SetLeftIndent(Integer Value);
  Integer RightIndent() const;
  void SetRightIndent(Integer Value);
  // 0 none, 1 bullets, 2 numbers. Turning it off sets the left indent 0, turning it on raises a
  // left indent below 10 points to 10.
  Byte Numbering() const;
  void SetNumbering(Byte Value);
  Integer NumberingStart() const;
  void SetNumberingStart(Integer Value);
  // An index into the five numbering styles; others are ignored.
  Byte NumberingStyle() const;
  void SetNumberingStyle(Byte Value);
  // Tab stops in points. Only indexes 0..30 are set, raising the tab count when needed; reading
  // a tab past the count gives 0.
  Integer TabCount() const;
  Integer Tab(Integer Index) const;
  void SetTab(Integer Index, Integer Value);

 private:
  template <class F>
  void Write(F&& Change);
  TZVRichEdit* FOwner;
};

// The control. Positions count UTF-16 units, each paragraph end one more, as the platform's
// rich-edit control counts them.
// The rich-text control: a window that edits a formatted text (the box it derives from), with a
// selection, undo, the clipboard, links, dragging and the floating toolbar.
class TZVRichEdit : public TCustomControl, public TZVRichTextBox {
 public:
  explicit TZVRichEdit(TComponent* Owner = nullptr);
  ~TZVRichEdit() override;

  // Setting also collapses the selection and forgets the undo history.
  void SetRTFText(const std::string& Value) override;
  // The plain text (UTF-8, paragraphs separated by CR LF).
  std::string Text() const;
  void SetText(const std::string& Value);
  // Clears the text, the undo history and the modified flag.
  void Clear() override;
  // The lines break anew: the control repaints.
  void SetWordWrap(bool Value) override;
  // Percent; 0 resets to 100.
  Integer Zoom() const { return FZoom; }
  void SetZoom(Integer Value);
  // The default, selection and word character formats and the paragraph format as objects.
  TZVTextAttributes& DefTextAttributes() { return FDefAttributes; }
  TZVTextAttributes& SelTextAttributes() { return FSelAttributes; }
  TZVTextAttributes& WordAttributes() { return FWordAttributes; }
  TZVParaAttributes& ParaAttributes() { return FParaAttributes; }
  bool Modified() const { return FModified; }

  // ---- selection and editing ----
  Integer SelStart() const { return FSelStart; }
  // Collapses the selection at Pos.
  void SetSelStart(Integer Pos);
  Integer SelLength() const { return FSelLength; }
  // Keeps the start and selects Len characters from it.
  void SetSelLength(Integer Len);
  std::string SelText() const;
  // Replaces the selection; the inserted text becomes the selection.
  void SetSelText(const std::string& Value);
  Integer TextLength() const;
  // The character format at the selection's start and the paragraph format of its paragraph.
  TRichCharFormat SelAttributes() const;
  void SetSelAttributes(const TRichCharFormat& Format);
  TRichParaFormat Paragraph() const;
  void SetParagraph(const TRichParaFormat& Format);
  // Sets (On) or clears one effect over the selection.
  void SetSelStyle(TFontStyle Style, bool On);
  void ToggleSelStyle(TFontStyle Style);
  // The alignment of the selection's paragraphs as the reading order sees it: with right-to-left
  // reading (BiDiMode bdRightToLeft) left and right are exchanged, the start of a line being its
  // right edge.
  Byte SelAlignment() const;
  void SetSelAlignment(Byte Alignment);
  TBiDiMode BiDiMode() const { return FBiDiMode; }
  void SetBiDiMode(TBiDiMode Value);
  bool UseRightToLeftAlignment() const { return FBiDiMode == bdRightToLeft; }
  // Points, added to the selection's size (at least 1 point).
  void ChangeSelSize(Integer Points);
  // Numbering 0 none, 1 bullets, 2 numbers; turning it off sets the left indent 0, turning it on
  // raises a left indent below 10 points to 10.
  void SetSelNumbering(Byte Numbering, Byte Style = 0, Integer Start = 1);

  Integer UndoLimit() const { return FUndoLimit; }
  void SetUndoLimit(Integer Value);
  bool CanUndo() const { return !FUndo.empty(); }
  bool CanRedo() const { return !FRedo.empty(); }
  bool CanPaste() const;
  void Undo();
  void Redo();
  void CutToClipboard();
  void CopyToClipboard();
  void PasteFromClipboard();

  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);

  // ---- floating toolbar and dialogs ----
  const TZVRichAutoToolbar& AutoToolbar() const { return FAutoToolbar; }
  // Copies the settings and updates the toolbar.
  void SetAutoToolbar(const TZVRichAutoToolbar& Value);
  // The toolbar form once it was needed, else nullptr.
  TZVRichToolbar* Toolbar() const { return FToolbar; }
  // Shows the toolbar while it is enabled, the control is visible, enabled and not read-only and
  // the control or the toolbar has the focus; hides it otherwise.
  void UpdateToolbar();
  // The font dialog from the selection's attributes; with X and Y below 1 and a shown toolbar it
  // opens below the toolbar. On confirmation the selection takes the chosen font.
  bool ExecuteFontDialog(Integer X, Integer Y);
  // The colour dialog at the selection's colour, placed the same way.
  bool ExecuteColorDialog(Integer X, Integer Y);
  // The selection's character format as a font, and a font as a character format.
  static void CharFormatToFont(const TRichCharFormat& Format, TFont& Font);
  static void FontToCharFormat(const TFont& Font, TRichCharFormat& Format);
  void WndProc(TMessage& Message) override;
  bool WantReturns() const { return FWantReturns; }
  void SetWantReturns(bool Value) { FWantReturns = Value; }
  bool KeyboardShortcuts() const { return FKeyboardShortcuts; }
  void SetKeyboardShortcuts(bool Value) { FKeyboardShortcuts = Value; }
  // Settings of the platform's control. LanguageOptions: with rlAutoFont a typed character that
  // its font cannot show takes a font that can. The other three are kept and read back as set,
  // but do nothing here: the platform's text input neither switches the keyboard layout
  // (rlAutoKeyboard) nor passes input-method compositions to the control (the two rlIme
  // options). WordSelection: a drag past its first word selects whole words. OLEDragDrop
  // switches dragging the selection.
  TZVLanguageOptions LanguageOptions() const { return FLanguageOptions; }
  void SetLanguageOptions(TZVLanguageOptions Value) { FLanguageOptions = Value; }
  bool AdvancedTypography() const { return FAdvancedTypography; }
  // Justified paragraphs are stretched to both edges only with advanced typography; without it
  // they show flush with their start edge.
  void SetAdvancedTypography(bool Value);
  // The scroll bars the control may show (both by default). The horizontal one only without word
  // wrap. A bar shows while the text is larger than the client; with HideScrollBars off it stays
  // and is disabled while nothing is to be scrolled.
  TScrollStyle ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle Value);
  bool HideScrollBars() const { return FHideScrollBars; }
  void SetHideScrollBars(bool Value);
  // How far the text is scrolled, in client pixels.
  Integer ScrollX() const { return FScrollX; }
  Integer ScrollY() const { return FScrollY; }
  // Scrolls so that the caret shows.
  void ScrollCaretIntoView();
  // The selection bar: a strip at the left edge of the client, before the text. A click there
  // selects the line beside it, a drag there whole lines, a double click the paragraph.
  bool AllowGutterSelection() const { return FAllowGutterSelection; }
  void SetAllowGutterSelection(bool Value);
  // The strip's width in pixels (0 without gutter selection).
  Integer GutterWidth() const;
  bool OLEDragDrop() const { return FOLEDragDrop; }
  void SetOLEDragDrop(bool Value) { FOLEDragDrop = Value; }
  bool WordSelection() const { return FWordSelection; }
  void SetWordSelection(bool Value) { FWordSelection = Value; }
  bool AutoURLDetect() const { return FAutoURLDetect; }
  void SetAutoURLDetect(bool Value) { FAutoURLDetect = Value; }
  // The link ranges (start, end) that URL detection finds in the text.
  std::vector<std::pair<Integer, Integer>> LinkRanges() const;
  // The position under a client point, or -1.
  Integer PositionAt(Integer X, Integer Y) const;
  // The caret position nearest to a client point, also beside or below the text.
  Integer NearestPositionAt(Integer X, Integer Y) const;
  // Where the caret is: the moving end of the selection.
  Integer CaretPosition() const;


  TZVUrlClickEvent OnURLClick;
  TZVUrlHoverEvent OnURLHover;
  TZVDragAllowedEvent OnDragAllowed;
  TZVGetDragDropEffectEvent OnGetDragDropEffect;
  TZVQueryAcceptData OnQueryAcceptData;
  TNotifyEvent OnChange;
  TNotifyEvent OnSelectionChange;

 protected:
  void Paint() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char16_t& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  bool DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos) override;
  // The selection dragged out of its control travels as the application's drag: another rich
  // edit (with OLEDragDrop, not read-only) accepts it and takes it with its formats, the source
  // losing it when it moves.
  void DragOver(TObject* Source, Integer X, Integer Y, TDragState State, bool& Accept) override;
  void DragDrop(TObject* Source, Integer X, Integer Y) override;

 public:
  // Out of the program the selection travels as plain text and as RTF (text/plain, text/rtf),
  // moved when the drag offers moving; a drop from another program inserts its RTF (through our
  // reader, with the character and paragraph formats) or else its plain text at the drop point. Both need
  // OLEDragDrop, and a drop a control that is not read-only.
  bool DragOutFormats(TDragFormats& Formats, bool& Move) override;
  void DragOutDone(bool Moved) override;
  bool AcceptsDropFormats(const std::vector<std::string>& Types) const override;
  bool DropFormats(const TDragFormats& Formats, Integer X, Integer Y) override;

 private:
  friend class TZVTextAttributes;
  friend class TZVParaAttributes;
  // Changes the selection's runs (or the typing format when nothing is selected) one by one.
  template <class F>
  void ChangeSelRuns(F&& Change);
  // The format that text typed at the caret takes: what the caret's character attributes were
  // set to while nothing was selected, kept until the caret moves or the text changes; without
  // it, the format of the character before the caret.
  bool FHasCaretFormat = false;
  TRichCharFormat FCaretFormat;
  Integer FCaretFormatAt = 0;
  bool CaretFormatValid() const { return FHasCaretFormat && FSelLength == 0 && FSelStart == FCaretFormatAt; }
  // Changes the typing format at the caret (no undo step: the text does not change).
  template <class F>
  void ChangeCaretFormat(F&& Change);
  // Changes every paragraph that the selection touches.
  template <class F>
  void ChangeSelParagraphs(F&& Change);
  // The text laid out at the client width (at the zoom), as it shows.
  std::unique_ptr<TRichTextLayout> MakeLayout() const;
  // The word around Pos (start, end); empty when Pos is not in a word.
  std::pair<Integer, Integer> WordAt(Integer Pos) const;
  TZVTextAttributes FDefAttributes{this, akDefault};
  TZVTextAttributes FSelAttributes{this, akSelection};
  TZVTextAttributes FWordAttributes{this, akWord};
  TZVParaAttributes FParaAttributes{this};
  // The screen's vertical pixels per inch, read at construction.
  Integer FScreenPixelsPerInchY = 96;
  struct TSnapshot {
    TRichTextDocument Document;
    Integer SelStart, SelLength;
  };
  void SaveUndo();
  void Changed();
  void SelectionChanged();
  // The link range under a client point: its start and end, or (-1, -1).
  std::pair<Integer, Integer> LinkAt(Integer X, Integer Y) const;
  std::string RangeText(Integer Start, Integer End) const;
  void ReplaceRange(Integer Start, Integer Length, const std::u16string& Text);
  template <class F>
  void ForSelectedRuns(F&& Change);

  Integer FZoom = 100;
  Integer FSelStart = 0, FSelLength = 0;
  Integer FUndoLimit = 100;
  std::vector<TSnapshot> FUndo, FRedo;
  bool FModified = false;
  bool FReadOnly = false;
  // The fixed end of a selection made by dragging or with Shift; the caret is the other end.
  Integer FSelAnchor = 0;
  bool FDragSelecting = false;
  // Where the selecting drag started (its anchor before word selection widens it).
  Integer FDragFrom = 0;
  // With rlAutoFont: the selection (text just typed) takes a font that has its characters when
  // its own has not.
  void AutoFontSelection();
  // A press inside the selection that may drag it: where it was, the effects offered, and
  // whether the pointer has left the press point since.
  bool FTextDragPending = false, FTextDragMoved = false;
  TPoint FTextDragFrom{0, 0};
  Byte FTextDragEffects = deNone;
  // Drops the dragged selection at Pos, copying or moving it with its character formats.
  void DropSelection(Integer Pos, TShiftState Shift);
  // The effect a drop with Shift asks of a drag offering Effects (deNone: refused).
  Byte DropEffect(TShiftState Shift, Byte Effects);
  // The selection's text and the format of each of its pieces (a paragraph end takes Default).
  using TFormatPieces = std::vector<std::pair<Integer, TRichCharFormat>>;
  TFormatPieces SelectionFormats(const TRichCharFormat& Default) const;
  // The selected part of the document, with the formats of its runs and paragraphs.
  TRichTextDocument SelectionDocument() const;
  // Inserts Text at Pos and lays the pieces' formats over it; the insertion becomes the selection.
  void InsertFormatted(Integer Pos, const std::u16string& Text, const TFormatPieces& Formats);
  // Inserts a document at Pos with its formats: each paragraph that ends inside it keeps its own
  // paragraph format, and so does the last one when it lands in an empty paragraph.
  void InsertDocument(Integer Pos, const TRichTextDocument& Doc);
  void SelectFromAnchor(Integer Anchor, Integer Caret);
  Integer SelectionAnchor() const;
  // The position a line up or down from Position at the same x.
  Integer LineStep(Integer Position, bool Down) const;
  // The first and last caret positions of the line (as laid out) that holds Position, and of
  // its paragraph (the paragraph's end excluded).
  std::pair<Integer, Integer> LineEnds(Integer Position) const;
  std::pair<Integer, Integer> ParagraphEnds(Integer Position) const;
  // The platform control's own editing keys, whatever KeyboardShortcuts says: Ctrl+Z and
  // Ctrl+Y undo and redo, Ctrl+A selects all, Ctrl+C/X/V, Ctrl+Insert, Shift+Insert and
  // Shift+Delete reach the clipboard; the context-menu keys open the toolbar's menu. True when
  // taken.
  bool EditingKey(Word Key, TShiftState Shift);
  TZVRichAutoToolbar FAutoToolbar;
  TZVRichToolbar* FToolbar = nullptr;  // owned
  // The place the dialogs open at: (X, Y), or below the shown toolbar for X, Y below 1.
  TPoint DialogPlace(Integer X, Integer Y) const;
  bool FWantReturns = true;
  bool FKeyboardShortcuts = true;
  bool FAutoURLDetect = true;
  // Scrolling: the text's extent against the client, the bars set to match (repeated while a bar
  // appearing or going changes the client), and the scroll kept in range.
  void UpdateScrollBars();
  void ScrollTo(Integer X, Integer Y);
  void ScrollMessage(Integer Bar, Word Code);
  // A client point in the layout's pixels.
  double LayoutX(Integer X) const;
  double LayoutY(Integer Y) const;
  TScrollStyle FScrollBars = ssBoth;
  Integer FScrollX = 0, FScrollY = 0;
  bool FUpdatingScrollBars = false;
  // Gutter selection: the lines (start, end) under a client height, the paragraph (with its end)
  // around a position, and the lines where a drag in the gutter started.
  std::pair<Integer, Integer> LineAt(Integer Y) const;
  std::pair<Integer, Integer> ParagraphAround(Integer Pos) const;
  bool FGutterSelecting = false;
  std::pair<Integer, Integer> FGutterFrom{0, 0};
  TZVLanguageOptions FLanguageOptions = ZVLanguageOption(rlAutoFont);
  bool FAdvancedTypography = true;
  bool FHideScrollBars = true;
  bool FAllowGutterSelection = true;
  bool FOLEDragDrop = true;
  bool FWordSelection = true;
  TBiDiMode FBiDiMode = bdLeftToRight;
  // The link under the last button press, and the button.
  Integer FLinkPressStart = -1, FLinkPressEnd = -1;
  TMouseButton FLinkPressButton = mbLeft;
};
