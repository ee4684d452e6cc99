// TRadudizMView: editing a thumbnail's text in place, in a child edit field over the text.
#include <algorithm>
#include "Messages.h"
#include "StdCtrls.h"
#include "StrUtils.h"
#include "zvmview.h"

bool TRadudizMView::Editable(TZVMTextPos Pos) const {
  // The layer test is a range over the enum, so the values from zvdtLayerName to zvdtLayerPosition
  // must stay together and all be editable.
  const TZVRadudizMViewDefaultText k = FDefaultText[Pos];
  return k == zvdtFilename || k == zvdtFilenameNoExt || (k >= zvdtLayerName && k <= zvdtLayerPosition) ||
         k == zvdtCustom;
}

// LastTextRect is relative to the cell; adding the cell's place gives content coordinates. An
// empty result means there is nothing to put an editor over, and StartTextEdit then tries the next
// text.
TRect TRadudizMView::EditorTextRect(Integer Index, TZVMTextPos Pos) const {
  const TRect r = LastTextRect(Pos);
  if (Index < 0 || Index >= static_cast<Integer>(FPlaces.size()) || r.Right <= r.Left || r.Bottom <= r.Top)
    return TRect{};
  const TZVMCellPlace& p = FPlaces[static_cast<size_t>(Index)];
  return TRect{p.X + r.Left, p.Y + r.Top, p.X + r.Right, p.Y + r.Bottom};
}

bool TRadudizMView::StartTextEdit(bool FromMouse) {
  constexpr TZVMTextPos kOrder[] = {zvmtpBottom, zvmtpInfo, zvmtpTop};
  const Integer idx = FSelectedIndex;
  if (idx < 0 || !Info(idx)) return false;
  if (FromMouse) {
    const TPoint p = FLastMouse;
    // With the mouse only the selected image can be edited, and only when the last mouse position
    // is on it.
    if (ImageAtPos(p.X, p.Y, true, false) != idx) return false;
    const TPoint c{p.X + FViewX, p.Y + FViewY};
    for (TZVMTextPos pos : kOrder) {
      if (!Editable(pos)) continue;
      TRect r = EditorTextRect(idx, pos);
      if (r.Right <= r.Left || r.Bottom <= r.Top) continue;
      // The text may be missed by two pixels above or below, which makes a low line of text easier
      // to hit.
      if (c.X >= r.Left && c.X < r.Right && c.Y >= r.Top - 2 && c.Y < r.Bottom + 2) {
        EditText(idx, pos);
        return true;
      }
    }
    return false;
  }
  for (TZVMTextPos pos : kOrder) {
    if (!Editable(pos)) continue;
    const TRect r = EditorTextRect(idx, pos);
    if (r.Right <= r.Left || r.Bottom <= r.Top) continue;
    EditText(idx, pos);
    return true;
  }
  return false;
}

void TRadudizMView::EditText(Integer Index, TZVMTextPos Position) {
  if (!Info(Index) || Position > zvmtpInfo) return;
  CloseTextEdit(false);
  // CloseTextEdit has just put a field that was still open into FClosedEditor, so the delete has
  // to follow it to free that one as well.
  delete FClosedEditor;
  FClosedEditor = nullptr;
  FEditor = new TEdit(nullptr);
  FEditor->SetParent(this);
  FEditor->OnKeyDown = [this](TObject*, Word& Key, TShiftState Shift) { EditorKeyDown(Key, Shift); };
  // Enter, Tab and Escape act on the editor; none of them is typed into the text.
  FEditor->OnKeyPress = [](TObject*, char16_t& Key) {
    if (Key == u'\r' || Key == u'\t' || Key == u'\x1b') Key = 0;
  };
  FEditIndex = Index;
  FEditPos = Position;
  FEditor->Font()->Assign(*FTextFonts[Position]);
  const TRect r = EditorTextRect(Index, Position);
  // Converted from content to client coordinates. The size is at least 1 by 1, even when the text
  // has no rectangle.
  FEditor->SetBounds(r.Left - FViewX, r.Top - FViewY, std::max(r.Right - r.Left, 1), std::max(r.Bottom - r.Top, 1));
  WideString shown;
  GetImageText(Index, Position, shown, true);
  const std::string text = Utf16ToUtf8(shown);
  FEditor->SetText(text);
  const std::u16string wide = Utf8ToUtf16(text);
  Integer length = static_cast<Integer>(wide.size());
  if (FDefaultText[Position] == zvdtFilename) {
    // The extension stays unselected.
    const size_t dot = wide.rfind(u'.');
    // Counted in UTF-16 units: "photo.jpg" selects the first 5. A name whose only dot comes first,
    // such as ".profile", is selected whole.
    if (dot != std::u16string::npos && dot > 0) length = static_cast<Integer>(dot);
  }
  FEditor->SetSelStart(0);
  FEditor->SetSelLength(length);
  FEditor->Show();
  if (FEditor->CanFocus()) FEditor->SetFocus();
}

void TRadudizMView::EditorKeyDown(Word& Key, TShiftState Shift) {
  if (Key == VK_RETURN || Key == VK_TAB) {
    Key = 0;
    CloseTextEdit(true);
  } else if (Key == VK_ESCAPE) {
    Key = 0;
    CloseTextEdit(false);
  }
}

void TRadudizMView::CloseTextEdit(bool Commit) {
  if (!FEditor) return;
  if (Commit) {
    std::string text = FEditor->Text();
    bool allow = true;
    if (OnEditText) OnEditText(this, FEditIndex, FEditPos, text, allow);
    // A refusal leaves the editor open with the typed text. The handler may also have changed the
    // text that is stored next.
    if (!allow) return;
    // Checked again, because the handler may have removed the image.
    if (Info(FEditIndex)) SetImageText(FEditIndex, FEditPos, Utf8ToUtf16(text));
  }
  // The field may be closing from inside its own key handler: it is freed later.
  TEdit* closing = FEditor;
  // Cleared before Hide and SetFocus, so that a nested call, for example from a focus change,
  // finds no editor and returns at once.
  FEditor = nullptr;
  FEditIndex = -1;
  closing->Hide();
  // At most one closed field waits here; it is freed by the next close, the next EditText or
  // DestroyInteraction.
  delete FClosedEditor;
  FClosedEditor = closing;
  if (!FDestroying && HandleAllocated() && CanFocus()) SetFocus();
  Invalidate();
}

// Each pointer is set to null after its delete, so a second call does no harm.
void TRadudizMView::DestroyInteraction() {
  if (FPlayTimer && HandleAllocated()) KillTimer(Handle(), 1);
  FPlayTimer = 0;
  FPlaying = false;
  delete FEditor;
  FEditor = nullptr;
  delete FClosedEditor;
  FClosedEditor = nullptr;
  delete FTransition;
  FTransition = nullptr;
  FAnimation = nullptr;
}
