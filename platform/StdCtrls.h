// Standard controls of the class library that the library's own dialogs use.
#pragma once
#include <memory>
#include "ComCtrls.h"
#include "Controls.h"
#include "ExtCtrls.h"
#include "FlagSets.h"
#include "Forms.h"
#include "Lists.h"

// A push button drawn by the class library's rules: a raised 3-D face with the caption centred,
// sunken while pressed. A click sets the parent form's ModalResult to the button's own (when
// not mrNone) before OnClick. Default answers Enter and Cancel answers Escape anywhere on the
// form; Space and Enter click the focused button.
class TButton : public TCustomControl {
 public:
  explicit TButton(TComponent* AOwner);
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult Value) { FModalResult = Value; }
  bool Default() const { return FDefault; }
  void SetDefault(bool Value);
  bool Cancel() const { return FCancel; }
  void SetCancel(bool Value) { FCancel = Value; }
  void Click() override;
  void WndProc(TMessage& Message) override;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyUp(Word& Key, TShiftState Shift) override;
  // Whether the face is drawn pressed.
  bool IsDown() const { return FDown; }

 private:
  void SetDown(bool Value);
  TModalResult FModalResult = mrNone;
  bool FDefault = false;
  bool FCancel = false;
  bool FDown = false;
  bool FMouseInside = false;
  bool FSpaceDown = false;
};

// ---------------------------------------------------------------------------------------------
// Combo boxes.

// csDropDown and csSimple have a text field of their own; the other styles show the selected
// item. csSimple keeps its list open below the field; the owner-drawn styles paint each item
// through OnDrawItem.
enum TComboBoxStyle : uint8_t { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

#include "OwnerDrawState.h"

// Paints item Index (-1: no selection) into Rect of the control's Canvas, whose font and brush
// are already set for State (the highlight colours when selected).
using TDrawItemEvent = std::function<void(TWinControl* Control, Integer Index, TRect Rect, TOwnerDrawState State)>;

class TComboListWindow;

// A combo box drawn by the class library's rules: a sunken field showing the text or the
// selected item, a drop-down button (not for csSimple, whose list is drawn below the field).
// The arrow, Home, End, Page Up and Page Down keys and the wheel over the closed box move the
// selection and report it through OnChange; setting ItemIndex or Text from code does not.
// Styles other than csSimple keep their height at the field height plus the 3-D edge; the
// owner-drawn styles take the field height from ItemHeight, the others from the font.
// The drop-down list opens on a press on the drop-down button (anywhere on the box for the
// styles without a text field), Alt+Down, Alt+Up or F4: below the box, above it when the
// screen has no room below, at most DropDownCount items high with a scroll bar for the rest,
// the selected item highlighted. While it is open the keys and the pointer move the highlight;
// a click on an item, Enter, F4 or Alt+Up/Down choose it (OnChange when the selection
// changed), Escape, a press anywhere outside the list or the focus leaving the box close it
// with the selection unchanged. The owner-drawn styles draw the list's items as they draw the
// field, through OnDrawItem into the Canvas, which is then the list's.
class TComboBox : public TCustomControl {
 public:
  explicit TComboBox(TComponent* AOwner);
  ~TComboBox() override;

  TComboBoxStyle Style() const { return FStyle; }
  void SetStyle(TComboBoxStyle Value);
  // The items; a change of the list repaints the box and drops a selection past its end.
  TStringList* Items() const { return FItems.get(); }
  Integer ItemIndex() const { return FItemIndex; }
  // Selects item Value; any index outside the list clears the selection and the text.
  void SetItemIndex(Integer Value);
  // Text() is the field's text: the selected item's for the styles without a text field.
  // With a text field the text is taken as it is and the selection kept only when it names the
  // selected item; otherwise the item of that text is selected (none when there is no such item).
  void SetText(const std::string& Value);
  // The owner-drawn styles' own item height; the font's text height for the others.
  Integer ItemHeight() const;
  // Ignored unless positive.
  void SetItemHeight(Integer Value);
  Integer DropDownCount() const { return FDropDownCount; }
  void SetDropDownCount(Integer Value) { FDropDownCount = Value; }
  // Whether the drop-down list is open; opening it from code needs a box that is shown and
  // enabled, closing it leaves the selection as it was.
  bool DroppedDown() const;
  void SetDroppedDown(bool Value);
  // The window of the drop-down list (0 until the list was first opened).
  HWND ListHandle() const;
  // The width that shows the widest item whole, in the control's font, beside the drop-down
  // button and inside the edges: a box laid out for texts of any language takes at least this.
  Integer ItemsWidth() const;

  void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) override;
  void WndProc(TMessage& Message) override;

  TNotifyEvent OnChange;
  TDrawItemEvent OnDrawItem;

 protected:
  virtual void Change();
  virtual void DrawItem(Integer Index, TRect Rect, TOwnerDrawState State);
  void Paint() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos) override;
  bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos) override;

 private:
  friend class TComboListWindow;
  bool IsOwnerDrawn() const { return FStyle == csOwnerDrawFixed || FStyle == csOwnerDrawVariable; }
  bool HasTextField() const { return FStyle == csDropDown || FStyle == csSimple; }
  Integer FontHeight() const;
  Integer FieldHeight() const;
  void AdjustHeight();
  void ItemsChanged();
  void PaintItem(Integer Index, TRect Rect, TOwnerDrawState State);
  void SelectByUser(Integer Index);
  // The drop-down list: opening, closing (Choose: take the highlighted item), the keys it takes
  // while open (false for the others) and the wheel (Delta notches, positive downwards).
  void OpenList();
  void CloseList(bool Choose);
  bool ListKey(Word Key, TShiftState Shift);
  bool Wheel(Integer Delta);
  std::unique_ptr<TComboListWindow> FList;
  std::unique_ptr<TStringList> FItems;
  TComboBoxStyle FStyle = csDropDown;
  Integer FItemIndex = -1;
  Integer FItemHeight = 16;
  Integer FDropDownCount = 8;
};

// ---------------------------------------------------------------------------------------------
// Edit fields.

// Edit messages: margins (WParam EC_LEFTMARGIN | EC_RIGHTMARGIN, LParam low word left, high
// word right) and the window styles of the text alignment.
constexpr UINT EM_SETMARGINS = 0x00D3;
// Undo: EM_CANUNDO answers 1 when there is a change to take back, EM_UNDO (like WM_UNDO) takes
// it back, EM_EMPTYUNDOBUFFER forgets it.
constexpr UINT EM_CANUNDO = 0x00C6, EM_UNDO = 0x00C7, EM_EMPTYUNDOBUFFER = 0x00CD;
constexpr WPARAM EC_LEFTMARGIN = 1, EC_RIGHTMARGIN = 2;
constexpr DWord ES_LEFT = 0, ES_RIGHT = 2, ES_MULTILINE = 4;

// A one-line edit field drawn by the class library's rules: a sunken field with the text and,
// while focused, a caret. Like the platform's edit window it keeps the arrow keys (Left, Right,
// Home, End and Delete move and delete at the caret) and inserts every character it is sent,
// Tab included; Backspace deletes before the caret. A selection (SelStart, SelLength) is
// replaced by what is typed or pasted, and removed by Backspace, Delete and WM_CUT; WM_COPY,
// WM_CUT and WM_PASTE go through the clipboard's text. OnChange follows every change of Text,
// from the user or from code. Positions count UTF-16 units; a character beyond the basic plane
// takes two but is typed, passed and deleted as one.
// Undo keeps one change, as the platform's edit window does: a run of typing, Backspace and
// Delete at the caret is one change; cutting, pasting and replacing the selection are one each;
// undoing twice puts the change back; Ctrl+Z and Alt+Backspace undo. Text set by code empties
// the buffer.
class TEdit : public TCustomControl {
 public:
  explicit TEdit(TComponent* AOwner);
  // The caret position, kept within the text; setting it clears the selection.
  Integer SelStart() const { return FSelStart; }
  void SetSelStart(Integer Value);
  // The length of the selection that starts at SelStart, kept within the text.
  Integer SelLength() const { return FSelLength; }
  void SetSelLength(Integer Value);
  std::string SelText() const;
  // Replaces the selection by Value (as typing would, read-only or not) and puts the caret after it.
  void SetSelText(const std::string& Value);
  void SelectAll();
  void ClearSelection() { SetSelText(""); }
  // Select the whole text when the field is entered other than by a left press (a left press
  // places the caret where it lands).
  bool AutoSelect() const { return FAutoSelect; }
  void SetAutoSelect(bool Value) { FAutoSelect = Value; }
  // The blank space kept left and right of the text (EM_SETMARGINS sets them too).
  Integer LeftMargin() const { return FLeftMargin; }
  Integer RightMargin() const { return FRightMargin; }
  // The most UTF-16 units the user may type; 0 means no limit. Text set from code is kept whole.
  Integer MaxLength() const { return FMaxLength; }
  void SetMaxLength(Integer Value) { FMaxLength = Value < 0 ? 0 : Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool CanUndo() const { return FCanUndo; }
  void Undo();
  void ClearUndo();
  void WndProc(TMessage& Message) override;

  TNotifyEvent OnChange;

 protected:
  virtual void Change();
  void Paint() override;
  // The mouse selects as in any edit field: a press places the caret (with Shift it extends the
  // selection), a drag selects, a double click selects the word (a run of non-blank characters).
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  // Right-aligned text (the ES_RIGHT style of the creation parameters).
  bool TextRightAligned();
  // Whether the field draws its sunken edge inside its client area; a descendant whose window
  // has a non-client border of its own turns it off.
  bool FClientEdge = true;

 private:
  // The kind of a change, for undo: by the clipboard or code (a change of its own), by a key
  // that starts a new run of typing, or by a key that extends the run going on.
  enum TEditKind : uint8_t { ekOther, ekKey, ekKeyGoesOn };
  // The kind of an edit by the key now handled: it extends the run while the caret stays where
  // the run left it with nothing selected.
  TEditKind KeyEditKind() const;
  void Edit(const std::u16string& Text, Integer Caret, TEditKind Kind);
  void ReplaceSelection(const std::u16string& With, TEditKind Kind);
  // WM_KEYDOWN (true: taken) and WM_CHAR.
  bool KeyDownMessage(Word Key, TShiftState Shift);
  void CharMessage(char16_t Ch);
  // The keys that move the caret, select and reach the clipboard: the arrows (Shift extends the
  // selection, Ctrl goes by words), Home and End, Ctrl+A, Ctrl+C/X/V and Ctrl+Insert,
  // Shift+Delete, Shift+Insert. False for any other key.
  bool SelectionKey(Word Key, TShiftState Shift);
  // The caret: the end of the selection that moves (the selection runs from the other end).
  Integer CaretPos() const { return FCaretAtSelStart ? FSelStart : FSelStart + FSelLength; }
  Integer AnchorPos() const { return FCaretAtSelStart ? FSelStart + FSelLength : FSelStart; }
  // Selects from Anchor to Caret (in either order), the caret at Caret.
  void SelectTo(Integer Anchor, Integer Caret);
  // The left edge of the text as drawn, and the text position nearest to client column X.
  Integer TextLeft(TCanvas* C, const std::u16string& T);
  Integer PosAtX(Integer X);
  bool FCaretAtSelStart = false;
  // A left press on the field is held: entering it then places the caret instead of selecting.
  bool FPressing = false;
  Integer FPressAnchor = 0;
  Integer FSelStart = 0;
  Integer FSelLength = 0;
  Integer FMaxLength = 0;
  Integer FLeftMargin = 0, FRightMargin = 0;
  bool FReadOnly = false;
  bool FAutoSelect = true;
  char16_t FPendingHigh = 0;  // first half of a character beyond the basic plane
  // Undo: the text before the last change; whether the change is a run of keys that the next
  // key at FRunCaret extends.
  std::u16string FUndoText;
  bool FCanUndo = false;
  bool FTypingRun = false;
  Integer FRunCaret = 0;
  bool FUserEdit = false;  // the text is being changed by an edit, not set by code
};


// ---------------------------------------------------------------------------------------------
// Labels and check boxes.

enum TTextLayout : uint8_t { tlTop, tlCenter, tlBottom };

// A windowless caption. With AutoSize (the default) it takes the size of its text in its font;
// it fills its background with Color unless Transparent.
class TLabel : public TGraphicControl {
 public:
  explicit TLabel(TComponent* AOwner);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout Value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  // Recomputes the size from the text (with AutoSize); called after every change of text or font.
  void AdjustBounds();
  void WndProc(TMessage& Message) override;

 protected:
  void Paint() override;

 private:
  bool FAutoSize = true;
  TAlignment FAlignment = taLeftJustify;
  TTextLayout FLayout = tlTop;
  bool FTransparent = false;
};

// A check box drawn by the class library's rules: the 13 x 13 box and the caption beside it.
// A click (mouse or Space) advances the state (through cbGrayed with AllowGrayed) and fires
// OnClick; setting Checked or State from code fires OnClick too when the state changes, as the
// class library does.
class TCheckBox : public TCustomControl {
 public:
  explicit TCheckBox(TComponent* AOwner);
  TCheckBoxState State() const { return FState; }
  void SetState(TCheckBoxState Value);
  bool Checked() const { return FState == cbChecked; }
  void SetChecked(bool Value) { SetState(Value ? cbChecked : cbUnchecked); }
  bool AllowGrayed() const { return FAllowGrayed; }
  void SetAllowGrayed(bool Value) { FAllowGrayed = Value; }
  // Where the caption stands: taRightJustify (the default) puts it right of the box.
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  void WndProc(TMessage& Message) override;

 protected:
  void Toggle();
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void KeyUp(Word& Key, TShiftState Shift) override;
  void Click() override {}

 private:
  TCheckBoxState FState = cbUnchecked;
  bool FAllowGrayed = false;
  bool FPressed = false;
  TAlignment FAlignment = taRightJustify;
};
