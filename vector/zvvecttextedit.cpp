// In-place editing of text objects (a one-line edit) and memo objects (the text control) laid
// over the object at the current zoom, and what is written back when editing ends.
#include <algorithm>
#include <cmath>
#include "Messages.h"
#include "StrUtils.h"
#include "zvedit.h"
#include "zvtextctrl.h"
#include "zvvect.h"

void TRadudizVect::StartTextEdit(Integer hobj) {
  if (hobj < 0 || size_t(hobj) >= FHeap.size()) return;
  TZVVObjectRecord& R = FHeap[size_t(hobj)];
  if (!R.Editable || (R.Kind != zvokText && R.Kind != zvokMemo)) {
    EditingObject = -1;
    return;
  }
  EditingObject = hobj;
  if (const Integer charset = VectPrimaryLanguageCharset(); charset != 0) Font()->SetCharset(TFontCharset(charset));
  if (R.Kind == zvokText) {
    TZVEdit* e = TextEdit();
    e->SetParent(this);
    PlaceTextEditor();
    e->OnKeyDown = [this](TObject* Sender, Word& Key, TShiftState Shift) { TextEditKeyDown(Sender, Key, Shift); };
    e->OnChange = nullptr;
    e->SetText(Utf16ToUtf8(R.Text.value_or(u"")));
    // Esc takes back only what is typed into this object: the same text set again changes
    // nothing, so the buffer left from the last object is emptied here.
    e->ClearUndo();
    e->OnChange = [this](TObject*) { TextEditChanged(); };
    e->SetVisible(true);
    if (e->CanFocus()) e->SetFocus();
    if (OnActivateTextEdit) OnActivateTextEdit(this);
    if (OnTextEdit) OnTextEdit(this, hobj, e);
  } else {
    TZVTextControl* c = TextControl();
    c->BackgroundImage = BackBuffer();
    c->SetParent(this);
    PlaceTextEditor();
    c->OnKeyDown = [this](TObject* Sender, Word& Key, TShiftState Shift) {
      if (OnTextKeyDown) OnTextKeyDown(Sender, Key, Shift);
      if (Key == VK_ESCAPE) {
        Key = 0;
        CancelInteraction();
      }
    };
    LendMemoBuffers(R);
    c->ResetText();
    c->SetVisible(true);
    if (c->CanFocus()) c->SetFocus();
    if (OnActivateTextEdit) OnActivateTextEdit(this);
    if (OnTextEdit) OnTextEdit(this, hobj, c);
  }
}

void TRadudizVect::LendMemoBuffers(TZVVObjectRecord& R) {
  if (!R.Text) R.Text = std::u16string();
  if (!R.MemoFormats) R.MemoFormats = std::vector<TZVCharFormat>();
  TZVTextControl* c = TextControl();
  c->Text = &*R.Text;
  c->FormatIndex = &R.MemoCharData;
  c->FormatList = &*R.MemoFormats;
}

void TRadudizVect::MemoBuffersReplaced(TZVVObjectRecord& R) {
  if (EditingObject < 0 || size_t(EditingObject) >= FHeap.size() || &FHeap[size_t(EditingObject)] != &R ||
      R.Kind != zvokMemo || !FTextControl)
    return;
  TZVTextControl* c = FTextControl.get();
  LendMemoBuffers(R);
  const Integer caret = c->CaretPos;
  c->ResetText();
  c->CaretPos = std::clamp(caret, 0, c->Count());
  c->Update();
}

void TRadudizVect::EndTextEdit() {
  if (EditingObject < 0 || size_t(EditingObject) >= FHeap.size()) return;
  TZVVObjectRecord& R = FHeap[size_t(EditingObject)];
  const bool destroying = ComponentState().Contains(csDestroying);
  const double i2c = ZoomX() > 0 ? ZoomX() / 100 : 1.0;
  if (R.Kind == zvokText && FTextEdit) {
    TZVEdit* e = FTextEdit.get();
    e->OnChange = nullptr;
    R.Text = Utf8ToUtf16(e->Text());
    if (!destroying && R.AutoSize && HandleAllocated()) {
      Canvas()->SetFont(*e->Font());
      R.Right = R.Left + Integer(std::trunc(Canvas()->TextWidth(e->Text()) / i2c));
    }
    e->SetVisible(false);
    if (OnDeactivateTextEdit) OnDeactivateTextEdit(this);
  } else if (R.Kind == zvokMemo && FTextControl) {
    TZVTextControl* c = FTextControl.get();
    c->CompactFormats();
    if (!destroying && R.AutoSize) R.Bottom = R.Top + Integer(std::trunc(c->ClientHeight() / i2c));
    // The control borrowed the memo's own buffers: it only lets go of them.
    c->Text = nullptr, c->FormatIndex = nullptr, c->FormatList = nullptr;
    c->SetVisible(false);
    if (OnDeactivateTextEdit) OnDeactivateTextEdit(this);
  }
  if (!destroying) {
    if (CanFocus() && HandleAllocated()) SetFocus();
    ObjectsChanged();
  }
}

void TRadudizVect::TakeEditedText() {
  if (EditingObject < 0 || size_t(EditingObject) >= FHeap.size() || !FTextEdit) return;
  TZVVObjectRecord& R = FHeap[size_t(EditingObject)];
  // A memo's control works in the record's own buffers; a text's edit keeps its own copy.
  if (R.Kind == zvokText) R.Text = Utf8ToUtf16(FTextEdit->Text());
}

void TRadudizVect::TextEditKeyDown(TObject* Sender, Word& Key, TShiftState Shift) {
  if (OnTextKeyDown) OnTextKeyDown(Sender, Key, Shift);
  if (Key == VK_RETURN) {
    Key = 0;
    CancelInteraction();
    ObjectsChanged();
  } else if (Key == VK_ESCAPE) {
    Key = 0;
    TextEdit()->Perform(WM_UNDO);
    CancelInteraction();
  }
}

void TRadudizVect::TextEditChanged() {
  if (EditingObject < 0 || size_t(EditingObject) >= FHeap.size()) return;
  TZVVObjectRecord& R = FHeap[size_t(EditingObject)];
  if (R.Kind != zvokText || !R.AutoSize || !HandleAllocated()) return;
  TZVEdit* e = TextEdit();
  Canvas()->SetFont(*e->Font());
  const Integer w = Canvas()->TextWidth(e->Text()), m = Canvas()->TextWidth(std::string("M"));
  e->SetWidth(w);
  const double i2c = ZoomX() > 0 ? ZoomX() / 100 : 1.0;
  R.Right = R.Left + Integer(std::trunc((w + m) / i2c));
  Update();
}

TNotifyEvent TRadudizVect::GetOnTextEditCursorMoved() { return TextControl()->OnCaretMoved; }

void TRadudizVect::SetOnTextEditCursorMoved(TNotifyEvent Value) { TextControl()->OnCaretMoved = std::move(Value); }

void TRadudizVect::ViewChanged(Integer Change) {
  TRadudizView::ViewChanged(Change);
  if (EditingObject >= 0) PlaceTextEditor();
}
