// The class library's further controls that the library's forms use: the page control with its
// tab sheets, the track bar, the up-down control bound to an edit, the memo, the group box, the
// bitmap button and the link label. Each is drawn by the class library's rules on its Canvas and
// reached through the same messages and events as the standard controls.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Buttons.h"
#include "ComCtrls.h"
#include "ExtCtrls.h"
#include "StdCtrls.h"

class TPageControl;
class TBitmap;

// ---------------------------------------------------------------------------------------------
// Page control and tab sheets.

// One page of a page control. A sheet with TabVisible false has no tab and is never shown.
class TTabSheet : public TCustomControl {
 public:
  explicit TTabSheet(TComponent* AOwner);
  ~TTabSheet() override;
  TPageControl* PageControl() const { return FPageControl; }
  // Moves the sheet to the end of Value's pages (nullptr takes it out).
  void SetPageControl(TPageControl* Value);
  bool TabVisible() const { return FTabVisible; }
  void SetTabVisible(bool Value);
  // The index among the page control's pages, -1 without one.
  Integer PageIndex() const;
  // The index among the visible tabs, -1 when the tab is hidden.
  Integer TabIndex() const;

 protected:
  void Paint() override;

 private:
  friend class TPageControl;
  TPageControl* FPageControl = nullptr;
  bool FTabVisible = true;
};

using TTabChangingEvent = std::function<void(TObject* Sender, bool& AllowChange)>;

// Tabs in one row along the top, the active page filling the rest. A click on a tab (or
// Ctrl+Tab, Ctrl+Shift+Tab) makes its page active after OnChanging allowed it, then OnChange;
// setting ActivePage from code fires neither. With HotTrack the tab under the mouse is drawn in
// the hot-light colour.
class TPageControl : public TCustomControl {
 public:
  explicit TPageControl(TComponent* AOwner);
  ~TPageControl() override;
  Integer PageCount() const { return Integer(FPages.size()); }
  TTabSheet* Pages(Integer Index) const { return FPages.at(size_t(Index)); }
  TTabSheet* ActivePage() const { return FActivePage; }
  // A sheet that is not one of the pages, or whose tab is hidden, leaves no page active.
  void SetActivePage(TTabSheet* Value);
  Integer ActivePageIndex() const;
  void SetActivePageIndex(Integer Value);
  bool HotTrack() const { return FHotTrack; }
  void SetHotTrack(bool Value);
  // The tab under the mouse while HotTrack is on, -1 otherwise.
  Integer HotTab() const { return FHotTab; }
  Integer TabHeight() const { return FTabHeight; }
  // The rectangle of the visible tab of the page (client coordinates); empty for a hidden one.
  TRect TabRect(TTabSheet* Page);
  // The page whose tab holds the client point, or nullptr.
  TTabSheet* PageAt(Integer X, Integer Y);
  // The next or previous page with a visible tab after Current (wrapping), or nullptr.
  TTabSheet* FindNextPage(TTabSheet* Current, bool GoForward);
  // What a user's choice of a page does: OnChanging, the change, OnChange; false when refused.
  bool SelectPage(TTabSheet* Page);
  TRect GetClientRect() const override;

  TNotifyEvent OnChange;
  TTabChangingEvent OnChanging;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void WndProc(TMessage& Message) override;
  void AlignControls(TControl* AControl, TRect& Rect) override;

 private:
  friend class TTabSheet;
  void InsertPage(TTabSheet* Page);
  void RemovePage(TTabSheet* Page);
  void PagesChanged();
  void SetHotTab(Integer Value);
  std::vector<TTabSheet*> FPages;
  TTabSheet* FActivePage = nullptr;
  bool FHotTrack = false;
  Integer FHotTab = -1;
  Integer FTabHeight = 20;
};

// ---------------------------------------------------------------------------------------------
// Track bar.

enum TTickStyle : uint8_t { tsNone, tsAuto, tsManual };

// A horizontal (or vertical) slider: Position within Min..Max, ticks every Frequency, a thumb
// ThumbLength long across the channel. Arrows move it by LineSize, Page Up/Down by PageSize,
// Home and End to the ends; a click on the channel moves it to that place. Every change of
// Position, from code too, fires OnChange.
class TTrackBar : public TCustomControl {
 public:
  explicit TTrackBar(TComponent* AOwner);
  Integer Min() const { return FMin; }
  Integer Max() const { return FMax; }
  void SetMin(Integer Value);
  void SetMax(Integer Value);
  void SetRange(Integer AMin, Integer AMax);
  Integer Position() const { return FPosition; }
  void SetPosition(Integer Value);
  Integer Frequency() const { return FFrequency; }
  void SetFrequency(Integer Value);
  Integer ThumbLength() const { return FThumbLength; }
  void SetThumbLength(Integer Value);
  Integer LineSize() const { return FLineSize; }
  void SetLineSize(Integer Value) { FLineSize = Value; }
  Integer PageSize() const { return FPageSize; }
  void SetPageSize(Integer Value) { FPageSize = Value; }
  TOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TOrientation Value);
  TTickStyle TickStyle() const { return FTickStyle; }
  void SetTickStyle(TTickStyle Value);
  // The tick positions drawn (values of the range).
  std::vector<Integer> TickValues() const;
  // The centre of the thumb along the channel for a value (client coordinates).
  Integer ValueToPixel(Integer Value) const;
  Integer PixelToValue(Integer Pixel) const;

  TNotifyEvent OnChange;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void KeyDown(Word& Key, TShiftState Shift) override;

 private:
  Integer ChannelStart() const;
  Integer ChannelLength() const;
  Integer FMin = 0, FMax = 10, FPosition = 0, FFrequency = 1, FThumbLength = 20;
  Integer FLineSize = 1, FPageSize = 2;
  TOrientation FOrientation = orHorizontal;
  TTickStyle FTickStyle = tsAuto;
  bool FDragging = false;
};

// ---------------------------------------------------------------------------------------------
// Up-down control.

enum TUDBtnType : uint8_t { btNext, btPrev };
using TUDClickEvent = std::function<void(TObject* Sender, TUDBtnType Button)>;

// Two arrow buttons stepping Position by Increment within Min..Max. Bound to an edit
// (Associate) it sits at the edit's right, writes Position into the edit's text and reads the
// edit's text back before stepping (a text that is no number leaves Position as it is; one out
// of range is held to it). Up and Down pressed in the edit step it too.
class TUpDown : public TCustomControl {
 public:
  explicit TUpDown(TComponent* AOwner);
  ~TUpDown() override;
  Integer Min() const { return FMin; }
  Integer Max() const { return FMax; }
  void SetMin(Integer Value);
  void SetMax(Integer Value);
  // The position, after taking the associated edit's text.
  Integer Position();
  void SetPosition(Integer Value);
  Integer Increment() const { return FIncrement; }
  void SetIncrement(Integer Value) { FIncrement = Value; }
  bool Wrap() const { return FWrap; }
  void SetWrap(bool Value) { FWrap = Value; }
  bool Thousands() const { return FThousands; }
  void SetThousands(bool Value);
  TEdit* Associate() const { return FAssociate; }
  void SetAssociate(TEdit* Value);
  // What a press of one of the arrows does.
  void Step(TUDBtnType Button);

  TUDClickEvent OnClick;
  TNotifyEvent OnChanging;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void ReadAssociate();
  void WriteAssociate();
  void PlaceBesideAssociate();
  void AssociateWndProc(TMessage& Message);
  Integer FMin = 0, FMax = 100, FPosition = 0, FIncrement = 1;
  bool FWrap = false, FThousands = true;
  TEdit* FAssociate = nullptr;
  TWndMethod FAssociateWndProc;
};

// ---------------------------------------------------------------------------------------------
// Memo.

// A multi-line edit field: Lines holds its text, one line an item. Typing inserts at the caret,
// Enter starts a line (unless WantReturns is off), Backspace and Delete remove, the arrows,
// Home and End move the caret. OnChange follows every change of the text, from code too.
class TMemo : public TCustomControl {
 public:
  explicit TMemo(TComponent* AOwner);
  ~TMemo() override;
  TStringList* Lines() const { return FLines.get(); }
  // The text with the lines joined by line breaks.
  std::string GetText() const;
  void SetTextValue(const std::string& Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool WantReturns() const { return FWantReturns; }
  void SetWantReturns(bool Value) { FWantReturns = Value; }
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  // The caret as line and column (UTF-16 units).
  TPoint CaretPos() const { return FCaret; }
  void SetCaretPos(TPoint Value);
  void WndProc(TMessage& Message) override;

  TNotifyEvent OnChange;

 protected:
  virtual void Change();
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void KeyDown(Word& Key, TShiftState Shift) override;

 private:
  void LinesChanged();
  void InsertText(const std::u16string& Text);
  std::unique_ptr<TStringList> FLines;
  TPoint FCaret{0, 0};
  bool FReadOnly = false, FWantReturns = true, FWordWrap = true, FEditing = false;
};

// ---------------------------------------------------------------------------------------------
// Group box.

// A frame with its caption on the top edge; its children sit inside the frame, below the
// caption.
class TGroupBox : public TCustomControl {
 public:
  explicit TGroupBox(TComponent* AOwner);
  void WndProc(TMessage& Message) override;

 protected:
  void AlignControls(TControl* AControl, TRect& Rect) override;
  void Paint() override;
};

// ---------------------------------------------------------------------------------------------
// Bitmap button.

enum TBitBtnKind : uint8_t { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };

// A push button with a glyph beside its caption. Kind bkOK and bkCancel (and the others) set
// the caption, the modal result, Default (OK, Yes) or Cancel (Cancel, No) and a glyph drawn in
// code; a glyph of two or more images side by side (NumGlyphs) shows its second one while
// disabled. The glyph's bottom-left pixel is its transparent colour.
class TBitBtn : public TButton {
 public:
  explicit TBitBtn(TComponent* AOwner);
  ~TBitBtn() override;
  TBitBtnKind Kind() const { return FKind; }
  void SetKind(TBitBtnKind Value);
  TBitmap* Glyph() const { return FGlyph.get(); }
  // Copies the picture; nullptr (or an empty bitmap) removes the glyph.
  void SetGlyph(const TBitmap* Value);
  Integer NumGlyphs() const { return FNumGlyphs; }
  void SetNumGlyphs(Integer Value);
  TButtonLayout Layout() const { return FLayout; }
  void SetLayout(TButtonLayout Value);
  Integer Spacing() const { return FSpacing; }
  void SetSpacing(Integer Value);
  // Where the glyph is drawn now (empty without a glyph).
  TRect GlyphRect();

 protected:
  void Paint() override;

 private:
  std::unique_ptr<TBitmap> FGlyph;
  TBitBtnKind FKind = bkCustom;
  TButtonLayout FLayout = blGlyphLeft;
  Integer FNumGlyphs = 1, FSpacing = 4;
};

// ---------------------------------------------------------------------------------------------
// Link label.

enum TSysLinkType : uint8_t { sltURL, sltID };
using TSysLinkEvent = std::function<void(TObject* Sender, const std::string& Link, TSysLinkType LinkType)>;

// A caption whose parts between <a> and </a> are links, drawn underlined in the hot-light
// colour. A click on a link fires OnLinkClick with the link's href (or its text without one);
// a click elsewhere fires OnClick.
class TLinkLabel : public TCustomControl {
 public:
  explicit TLinkLabel(TComponent* AOwner);
  // The caption without its markup.
  std::string DisplayText() const;
  // The link at a client point, -1 when none; Link gets its target.
  Integer LinkAt(Integer X, Integer Y, std::string* Link = nullptr);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  void WndProc(TMessage& Message) override;

  TSysLinkEvent OnLinkClick;

 protected:
  void Paint() override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void Click() override {}

 private:
  struct TRun {
    std::string Text, Href;
    bool IsLink = false;
    Integer X = 0, Width = 0;
  };
  void Parse();
  std::vector<TRun> FRuns;
  bool FAutoSize = true;
};
