// TZVTextControl: the small rich-text editor put over a memo object while it is edited, and used
// without a window to draw memo objects. Its text is 16-bit characters, each pointing to a shared,
// counted TZVCharFormat; it keeps a caret (drawn by the control itself, blinking) and a selection,
// handles the editing keys and twelve shortcuts of the settings, and copies and pastes plain text
// and a private block ("RADUDIZ TEXTMEMO") that carries the formats.
//
// Ownership: the text, the format indexes and the format list are borrowed from the memo object
// (Text, FormatIndex, FormatList point at them) and never freed here; when one is not lent, the
// control uses a buffer of its own. The control owns its fonts, brushes, pens, layout arrays,
// current format and off-screen buffer. Typed text comes as UTF-16 from the platform's
// character messages, which also carry what input methods commit.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>
#include "Controls.h"
#include "zvgdiplus.h"
#include "zvvect.h"
#include "zvxBitmaps.h"

class TTimer;

// The clipboard format of the control's formatted text, registered at the library's start-up.
void RegisterTextMemoClipboardFormat();
void FinalizeTextControlStatics();
UINT TextMemoClipboardFormat();

// The dialogs the control offers (Ctrl+F, Ctrl+G). Tests put in their own to record the calls;
// the font dialog is empty until the platform has one (the shortcut then does nothing).
struct TZVTextControlDialogs {
  std::function<bool(TZVCharFormat& Format)> Font;
  std::function<bool(TColor& Color)> Color;
};
TZVTextControlDialogs& GetTextControlDialogs();

class TZVTextControl : public TCustomControl {
 public:
  explicit TZVTextControl(TComponent* AOwner);
  ~TZVTextControl() override;

  // ---- state (Part of the memo object while it is lent) ----
  std::u16string* Text = nullptr;
  std::vector<Integer>* FormatIndex = nullptr;
  std::vector<TZVCharFormat>* FormatList = nullptr;
  Integer Count() const { return FCount; }
  // Goes back to the control's own (emptied) buffers once lent ones are taken back: an event
  // that still reaches the control (a release or double click of a press it took while the edit
  // ended) then finds an empty text, not the buffers of a record it no longer edits.
  void ReturnToOwnBuffers();
  Integer CaretPos = 0;
  Integer MaxLength = 0;
  Integer CaretX = 0, CaretY = 0, CaretHeight = 0;
  std::unique_ptr<TFont> Font;
  std::unique_ptr<TBrush> CharBrush;
  std::unique_ptr<TPen> BorderPen;
  std::unique_ptr<TBrush> BoxBrush;
  bool InsertMode = true;
  Byte Alignment = 0;
  double Zoom = 1.0;
  Integer SelStart = 0, SelEnd = 0;
  Integer AnchorX = 0, AnchorY = 0;
  TZVCharFormat CurrentFormat;
  bool KeepCanvasColors = false;
  bool SingleFormat() const { return FSingleFormat; }
  void SetSingleFormat(bool Value);
  bool AutoHeight = false;
  Integer LineSpacing = 0;
  Integer FixedCharHeight = 0;
  bool CollectLines = false;
  std::u16string LaidOutText;
  TNotifyEvent OnCaretMoved;
  TZVBitmap* BackgroundImage = nullptr;  // not owned
  double MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;
  TColor GradientColor = clNone;
  bool GradientVertical = true;
  Integer TextEngine = 0;
  Integer ContentBottom = 0;
  TZVBitmap* Buffer() const { return FBuffer.get(); }

  // Per-character layout, Count + 1 entries each.
  std::vector<Word> LineHeights, CharWidths;
  std::vector<Byte> CharLeadings, CharDescents;
  std::vector<Integer> CharX, CharY;

  // ---- operations ----
  void ResetText();
  void CompactFormats();
  void Update() override;
  void InsertChar(char16_t Ch);
  void DeleteChar(Integer Index);
  void DeleteSelection();
  void AddFormat(Integer Index, const TZVCharFormat& Format);
  void GetFormat(Integer Index, TZVCharFormat& Format) const;
  void SetSelectionFont(TFont* Font);
  void SetSelectionFormatFont(const TZVCharFormat& Source);
  void SetSelectionBackColor(TColor Color);
  void GrowSelectionFont();
  void ShrinkSelectionFont();
  void ToggleSelectionStyle(Integer Bit);
  void SetParagraphAlignment(Byte Value);
  bool MoveLeft();
  bool MoveRight();
  void WordLeft();
  void WordRight();
  void LineStart();
  void LineEnd();
  void LineUp();
  void LineDown();
  void HitTest(Integer X, Integer Y);
  void ExtendSelection(Integer OldCaret, TShiftState Shift);
  void CopyToClipboard();
  void PasteFromClipboard();

  // Draws the text box of Width x Height units (before zoom) at (X0, Y0).
  void PaintText(TZVCanvas* Canvas, Integer X0, Integer Y0, Integer Width, Integer Height);
  void PaintBackground();
  // The caret's blink phase (drawn during the paint when on).
  bool CaretShown() const { return FCaretOn; }
  void BlinkCaret();

  // The key and character handlers (public for the editor, which forwards its own keys).
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char16_t& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void DblClick() override;
  void WndProc(TMessage& Message) override;

 protected:
  void Paint() override;
  void Resize() override;
  void DoExit() override;

 private:
  void FormatFromDefaults(TZVCharFormat& F) const;
  TZVCharFormat FormatOf(Integer Index) const;
  void ClearLayoutFrom(Integer Index);
  // Lays the text out on the off-screen buffer at the control's size, as a paint does.
  void LayOutOnBuffer();
  // The line moves need the layout of the text as it is, with the caret where it is: laid out
  // now when no paint has done it since. False when there is no room to lay it out.
  bool EnsureLayout();
  void GrowBuffers(Integer Needed);
  bool ShortcutKey(Word Key, TShiftState Shift);
  void CaretKeyMoved(Integer Old, TShiftState Shift);
  template <class F>
  void ChangeSelectedFormats(F&& Change);

  // layout helpers (zvtextlayout.cpp)
  struct TLayout;
  void ApplyFormat(TZVCanvas* C, const TZVCharFormat& F, bool Selected);
  void Measure(TZVCanvas* C, Integer Index);
  double AlignmentOffset(TLayout& L, Integer LineStart, Integer LineEnd);
  void DrawLine(TZVCanvas* C, TLayout& L, Integer From, Integer To);
  void DrawZoomedGlyphs(TZVCanvas* C, TLayout& L);
  void LayOutLines(TZVCanvas* C, TLayout& L);
  void Track(TLayout& L, Integer Index);

  // Widths of characters and the metrics of each font measured so far (cleared past 64 fonts).
  struct TMeasured {
    Integer Width = 0;
  };
  struct TMeasuredFont {
    std::unordered_map<char16_t, TMeasured> Chars;
    TTextMetric Metrics{};
    bool HasMetrics = false;
  };
  std::unordered_map<std::string, TMeasuredFont> FMeasuredFonts;
  std::string FMeasuredFontKey, FMeasuredName;
  Integer FMeasuredHeight = 0, FMeasuredStyle = 0, FMeasuredQuality = 0, FMeasuredPitch = 0;
  TMeasuredFont* FMeasuredFont = nullptr;

  Integer FCount = 0;
  // The caret position the last layout placed the caret at; -1 once the text, the caret or the
  // control changed after it.
  Integer FLayoutCaret = -1;
  bool FSingleFormat = false;
  std::u16string FOwnText;
  std::vector<Integer> FOwnIndex;
  std::vector<TZVCharFormat> FOwnFormats;
  std::unique_ptr<TZVBitmap> FBuffer;
  std::unique_ptr<TTimer> FBlink;
  bool FCaretOn = true;
  bool FHasFocusCaret = false;
};
