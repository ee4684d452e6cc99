// In-place editing of text objects (a one-line edit) and memo objects (the text control) laid
// over the object at the current zoom, and what is written back when editing ends.
#include <algorithm>
#include <cmath>
#include <utility>
#include "Messages.h"
#include "StrUtils.h"
#include "zvedit.h"
#include "zvtextctrl.h"
#include "zvvect.h"

void TRadudizVect::StartTextEdit(Integer hobj) {
  // One object is edited at a time: an edit under way ends first, what was typed written back
  // and its undo step kept or withdrawn.
  if (EditingObject >= 0) EndEditingInPlace();
  TZVVObjectRecord* live = LiveRecord(KeyOf(hobj));
  if (!live) return;
  // R serves until the control is shown: from there on handlers run.
  TZVVObjectRecord& R = *live;
  // An edit has a snapshot of its own only when its caller hands it one.
  FEditSnapshot = {};
  if (!R.Editable || (R.Kind != zvokText && R.Kind != zvokMemo)) {
    EditingObject = -1;
    return;
  }
  EditingObject = hobj;
  // Its text and formats change with every key, in the record itself for a memo.
  TouchObject(hobj);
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
    FEditedBefore = EditedContent(R);
    e->SetVisible(true);
    if (e->CanFocus()) e->SetFocus();
    if (OnActivateTextEdit) OnActivateTextEdit(this);
    // A handler that removed the object ended the edit.
    if (OnTextEdit && EditingObject == hobj && EditedRecord()) OnTextEdit(this, hobj, e);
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
    LendMemoBuffers(*c, R);
    c->ResetText();
    // As the control holds it: what it adds to a memo without formats is no edit.
    FEditedBefore = EditedContent(R);
    c->SetVisible(true);
    if (c->CanFocus()) c->SetFocus();
    if (OnActivateTextEdit) OnActivateTextEdit(this);
    if (OnTextEdit && EditingObject == hobj && EditedRecord()) OnTextEdit(this, hobj, c);
  }
}

void TRadudizVect::MemoBuffersReplaced(TZVVObjectRecord& R) {
  if (EditedRecord() != &R || R.Kind != zvokMemo || !FTextControl) return;
  TZVTextControl* c = FTextControl.get();
  LendMemoBuffers(*c, R);
  const Integer caret = c->CaretPos;
  c->ResetText();
  c->CaretPos = std::clamp(caret, 0, c->Count());
  c->Update();
}

TRadudizVect::TEditedContent TRadudizVect::EditedContent(const TZVVObjectRecord& R) {
  TEditedContent c;
  c.Text = R.Text.value_or(std::u16string());
  c.Box = TRect{R.Left, R.Top, R.Right, R.Bottom};
  if (R.Kind == zvokMemo) {
    c.CharData = R.MemoCharData;
    if (R.MemoFormats) c.Formats = *R.MemoFormats;
  }
  return c;
}

bool TRadudizVect::SameEditedContent(const TEditedContent& A, const TEditedContent& B) {
  if (A.Text != B.Text || A.Box != B.Box || A.CharData.size() != B.CharData.size()) return false;
  // Formats compare by what each character shows: records no character uses, and their order,
  // are no change.
  const auto format = [](const TEditedContent& C, size_t i) -> const TZVCharFormat* {
    const Integer k = C.CharData[i];
    return k >= 0 && size_t(k) < C.Formats.size() ? &C.Formats[size_t(k)] : nullptr;
  };
  for (size_t i = 0; i < A.CharData.size(); ++i) {
    const TZVCharFormat *a = format(A, i), *b = format(B, i);
    if (!a || !b ? a != b : !a->SameFormat(*b)) return false;
  }
  return true;
}

void TRadudizVect::EndTextEdit() {
  TZVVObjectRecord* edited = EditedRecord();
  if (!edited) {
    // Nothing edited, or an object that went without ending its edit: the controls go.
    if (EditingObject >= 0) {
      EditingObject = -1;
      if (FTextControl) TakeBackMemoBuffers(*FTextControl), FTextControl->SetVisible(false);
      if (FTextEdit) FTextEdit->SetVisible(false);
    }
    return;
  }
  const TObjectKey key = KeyOf(EditingObject);
  // The edit is over before its event: a handler that ends it again (a removal cancels the
  // interaction) finds nothing to end.
  EditingObject = -1;
  TKeptSnapshot snapshot = std::exchange(FEditSnapshot, {});
  const bool destroying = ComponentState().Contains(csDestroying);
  const double i2c = ZoomX() > 0 ? ZoomX() / 100 : 1.0;
  bool deactivated = false;
  // The content goes back into the record and the control is hidden; R serves until then.
  TZVVObjectRecord& R = *edited;
  TouchRecord(R);
  if (R.Kind == zvokText && FTextEdit) {
    TZVEdit* e = FTextEdit.get();
    e->OnChange = nullptr;
    R.Text = Utf8ToUtf16(e->Text());
    if (!destroying && R.AutoSize && HandleAllocated()) {
      Canvas()->SetFont(*e->Font());
      R.Right = R.Left + Integer(std::trunc(Canvas()->TextWidth(e->Text()) / i2c));
    }
    e->SetVisible(false);
    deactivated = true;
  } else if (R.Kind == zvokMemo && FTextControl) {
    TZVTextControl* c = FTextControl.get();
    c->CompactFormats();
    if (!destroying && R.AutoSize) R.Bottom = R.Top + Integer(std::trunc(c->ClientHeight() / i2c));
    TakeBackMemoBuffers(*c);
    c->SetVisible(false);
    deactivated = true;
  }
  if (deactivated && OnDeactivateTextEdit) OnDeactivateTextEdit(this);
  if (!destroying) {
    // An edit that leaves the object as it was is no step to undo; one whose object a handler
    // removed is a change.
    const TZVVObjectRecord* now = LiveRecord(key);
    if (snapshot.Taken && FChangeCount == snapshot.Changes && now &&
        SameEditedContent(FEditedBefore, EditedContent(*now)))
      WithdrawSnapshot(snapshot);
    KeepSnapshot(snapshot);
    if (CanFocus() && HandleAllocated()) SetFocus();
    ObjectsChanged();
  }
}

void TRadudizVect::TakeEditedText() {
  TZVVObjectRecord* R = EditedRecord();
  if (!R) return;
  TouchRecord(*R);
  if (!FTextEdit) return;
  // A memo's control works in the record's own buffers; a text's edit keeps its own copy.
  if (R->Kind == zvokText) R->Text = Utf8ToUtf16(FTextEdit->Text());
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
  TZVVObjectRecord* edited = EditedRecord();
  if (!edited || edited->Kind != zvokText || !edited->AutoSize || !HandleAllocated()) return;
  TZVVObjectRecord& R = *edited;
  TouchRecord(R);
  TZVEdit* e = TextEdit();
  Canvas()->SetFont(*e->Font());
  const Integer w = Canvas()->TextWidth(e->Text()), m = Canvas()->TextWidth(std::string("M"));
  const double i2c = ZoomX() > 0 ? ZoomX() / 100 : 1.0;
  R.Right = R.Left + Integer(std::trunc((w + m) / i2c));
  e->SetWidth(w);
  Update();
}

TNotifyEvent TRadudizVect::GetOnTextEditCursorMoved() { return TextControl()->OnCaretMoved; }

void TRadudizVect::SetOnTextEditCursorMoved(TNotifyEvent Value) { TextControl()->OnCaretMoved = std::move(Value); }

void TRadudizVect::ViewChanged(Integer Change) {
  TRadudizView::ViewChanged(Change);
  if (EditingObject >= 0) PlaceTextEditor();
}
