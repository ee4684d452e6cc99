// The in-place text editor: an edit control laid exactly over a text layer's box or a line
// layer's label at the current zoom; it writes its text back into the layer when editing ends.
// Unformatted text and labels use the single-line editor, formatted text layers the rich one.
#include <algorithm>
#include <cmath>
#include "Forms.h"
#include "WinApi.h"
#include "radudizproc.h"
#include "radudizview.h"
#include "zvedit.h"
#include "zvrichedit.h"

namespace {

// Runs one editing session at a time on a text or line layer. StartTextLayerEditing picks the
// control, places it, fills it and then connects the handlers; typing resizes the control and
// auto-sized layers; Enter, Escape or a new session leads to DeactivateTextEditor, which writes
// the text back. EditingLayer holds the layer's index, or -1 for no session, and FEditorLayer its
// pointer, so a layer that was removed or whose index shifted is noticed before it is used.
// Message processing and event handlers can end the session midway, which is why the state is
// checked again after them.
constexpr TZVWordId kWordEditLayerTextInPlace = 279;
constexpr Integer kOpEditLayerTextInPlace = 125;

Integer TextEditorRound(double V) { return Integer(Round(V)); }

}  // namespace

void TRadudizView::FreeTextEditors() {
  // The pointers are cleared because TextEditorControl and the handlers tell the kind of editor by
  // which one is set.
  delete FLineTextEditor;
  FLineTextEditor = nullptr;
  delete FRichTextEditor;
  FRichTextEditor = nullptr;
}

TZVEdit* TRadudizView::MakeLineTextEditor() {
  // At most one of the two editors exists, so the other kind is deleted first. An editor of the
  // right kind is reused with its earlier settings, which is why callers set font and text again.
  if (FRichTextEditor) {
    delete FRichTextEditor;
    FRichTextEditor = nullptr;
  }
  if (!FLineTextEditor) {
    FLineTextEditor = new TZVEdit(this);
    FLineTextEditor->SetVisible(false);
    FLineTextEditor->SetCtl3D(false);
  }
  FLineTextEditor->SetParent(this);
  return FLineTextEditor;
}

TZVRichEdit* TRadudizView::MakeRichTextEditor() {
  if (FLineTextEditor) {
    delete FLineTextEditor;
    FLineTextEditor = nullptr;
  }
  if (!FRichTextEditor) {
    FRichTextEditor = new TZVRichEdit(this);
    FRichTextEditor->SetVisible(false);
    FRichTextEditor->SetCtl3D(false);
    FRichTextEditor->SetHideScrollBars(true);
    // No selection bar: the editor's text must start where the layer draws it.
    FRichTextEditor->SetAllowGutterSelection(false);
  }
  FRichTextEditor->SetParent(this);
  return FRichTextEditor;
}

TWinControl* TRadudizView::TextEditorControl() const {
  if (FRichTextEditor) return FRichTextEditor;
  return FLineTextEditor;
}

void TRadudizView::StartTextLayerEditing(Integer Index) {
  TZVLayer* l = GetLayer(Index);
  if (Index < 0 || Index >= GetLayerCount() || !l || (l->Kind() != zvlkText && l->Kind() != zvlkLine)) return;
  // A session still open is committed first, as there is one EditingLayer for all.
  if (EditingLayer >= 0) DeactivateTextEditor(true);
  EditingLayer = Index;
  FEditorLayer = l;
  TWinControl* editor = nullptr;
  if (auto* line = dynamic_cast<TZVLineLayer*>(l)) {
    TZVEdit* e = MakeLineTextEditor();
    // The change handler stays off while the editor is filled; otherwise setting the text would
    // run TextEditorChange and report typing that did not happen. It is connected again below.
    e->OnChange = nullptr;
    PlaceTextEditor();
    e->Font()->Assign(*line->Font());
    // A label that shrinks to fit is edited at the height its last drawing settled on.
    const Integer fixed = line->TextOverflow() == 1 ? line->LabelFontHeight() : 0;
    e->Font()->SetHeight(fixed != 0 ? fixed : TextEditorRound(Font()->Height() * ZoomX() / 100));
    e->SetText(line->LabelText());
    // The starting text is kept for Escape.
    FEditorStartText = line->LabelText();
    FEditorStartRTF.clear();
    editor = e;
  } else if (auto* text = dynamic_cast<TZVTextLayer*>(l)) {
    if (text->EnableFormatting()) {
      TZVRichEdit* r = MakeRichTextEditor();
      TZVRichAutoToolbar bar = r->AutoToolbar();
      bar.Enabled = FLayerOptions.Contains(loShowRichTextToolbar);
      r->SetAutoToolbar(bar);
      r->OnChange = nullptr;
      PlaceTextEditor();
      r->SetColor(text->FillColor());
      // The default attributes come from the layer's font, so text without formatting of its own
      // looks as it does in the layer.
      TZVRichEdit::FontToCharFormat(*text->Font(), r->DefAttributes());
      if (!text->RichText().empty()) {
        try {
          // If the control rejects the RTF, the layer's plain text is shown.
          r->SetRTFText(text->RichText());
        } catch (const std::exception&) {
          r->SetText(text->Text());
        }
      } else {
        r->SetText(text->Text());
      }
      // The rich editor is zoomed as a whole, because its RTF carries its own font sizes; the
      // single-line editor gets a scaled font height.
      r->SetZoom(TextEditorRound(ZoomX()));
      FEditorStartText = text->Text();
      FEditorStartRTF = text->RichText();
      editor = r;
    } else {
      TZVEdit* e = MakeLineTextEditor();
      e->OnChange = nullptr;
      PlaceTextEditor();
      e->Font()->Assign(*text->Font());
      const Integer fixed = text->TextOverflow() == 1 ? text->FontHeight() : 0;
      // A font height of 20 at 150 % gives an editor font of 30.
      e->Font()->SetHeight(TextEditorRound((fixed != 0 ? fixed : text->Font()->Height()) * ZoomX() / 100));
      e->SetText(text->Text());
      FEditorStartText = text->Text();
      FEditorStartRTF.clear();
      editor = e;
    }
  }
  // PlaceTextEditor may have found the layer gone and closed the session; then no handler is
  // connected and nothing is shown.
  if (!editor || EditingLayer < 0) return;
  editor->OnKeyDown = [this](TObject* Sender, Word& Key, TShiftState Shift) { TextEditorKeyDown(Sender, Key, Shift); };
  editor->OnClick = [this](TObject* Sender) { TextEditorClick(Sender); };
  if (FLineTextEditor) FLineTextEditor->OnChange = [this](TObject* Sender) { TextEditorChange(Sender); };
  if (FRichTextEditor) FRichTextEditor->OnChange = [this](TObject* Sender) { TextEditorChange(Sender); };
  editor->SetVisible(true);
  if (editor->CanFocus()) editor->SetFocus();
  if (OnActivateTextEditor) OnActivateTextEditor(this, Index, editor);
  // The layer is left out of the composition while the editor stands in for it.
  if (EditingLayer >= 0) Update();
}

bool TRadudizView::TextEditorLayerGone() {
  // The pointers are compared, not followed, so this also works once the layer has been deleted.
  // Callers test for EditingLayer -1 beforehand.
  return EditingLayer >= GetLayerCount() || GetLayer(EditingLayer) != FEditorLayer;
}

void TRadudizView::HideTextEditorsSilently() {
  // Nothing is written back and no event is fired, since the layer that would receive them is
  // gone. The controls are kept for the next session.
  if (FLineTextEditor) FLineTextEditor->SetVisible(false);
  if (FRichTextEditor) FRichTextEditor->SetVisible(false);
  EditingLayer = -1;
  FEditorLayer = nullptr;
}

void TRadudizView::PlaceTextEditor() {
  if (EditingLayer < 0) return;
  if (TextEditorLayerGone()) {
    HideTextEditorsSilently();
    return;
  }
  Application->ProcessMessages();
  // The pending messages may have removed the layer: look again before reading its box.
  if (EditingLayer < 0) return;
  if (TextEditorLayerGone()) {
    HideTextEditorsSilently();
    return;
  }
  TZVLayer* l = GetLayer(EditingLayer);
  TWinControl* editor = TextEditorControl();
  if (!editor) return;
  l->UpdateClientRect();
  const TRect& r = l->ClientRect();
  if (auto* line = dynamic_cast<TZVLineLayer*>(l)) {
    const TRect& lb = line->LabelRect();
    // The label's box is relative to the layer and unzoomed: with the layer at client 40 and the
    // label at 30, 200 % puts the editor at 40 + 60 = 100.
    editor->SetBounds(r.Left + TextEditorRound(lb.Left * ZoomX() / 100), r.Top + TextEditorRound(lb.Top * ZoomY() / 100),
                      TextEditorRound((lb.Right - lb.Left) * ZoomX() / 100),
                      TextEditorRound((lb.Bottom - lb.Top) * ZoomY() / 100));
  } else {
    editor->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  }
}

void TRadudizView::TextEditorChange(TObject* Sender) {
  if (EditingLayer < 0 || TextEditorLayerGone()) return;
  TZVLayer* l = GetLayer(EditingLayer);
  auto* text = dynamic_cast<TZVTextLayer*>(l);
  if (text && text->AutoSize() && FLineTextEditor) {
    TBitmap scratch(1, 1, pf24bit);
    scratch.Canvas()->Font()->Assign(*FLineTextEditor->Font());
    // The editor's font is already zoomed, so the widths are client pixels and are divided by the
    // zoom for the layer.
    const Integer w = scratch.Canvas()->TextWidth(FLineTextEditor->Text());
    const Integer m = scratch.Canvas()->TextWidth(std::string("M"));
    FLineTextEditor->SetWidth(w);
    // The layer gets room for one more M than the text needs: 190 + 10 at 200 % is a width of 100.
    text->SetWidth(Integer(std::trunc((w + m) / (ZoomX() / 100))));
    Update();
  } else if (text && text->AutoSize() && FRichTextEditor) {
    TBitmap scratch(1, 1, pf24bit);
    // Formatted text wraps at the editor's width, so here the height follows the text and the
    // width stays.
    Integer h = FRichTextEditor->GetRichTextHeight(scratch.Canvas(), FRichTextEditor->Width() - 12);
    h = std::max<Integer>(h, text->Height());
    FRichTextEditor->SetHeight(h);
    text->SetHeight(Integer(std::trunc(h / (ZoomY() / 100))));
    Update();
  } else if (l && l->Kind() == zvlkLine && FLineTextEditor) {
    TBitmap scratch(1, 1, pf24bit);
    scratch.Canvas()->Font()->Assign(*FLineTextEditor->Font());
    // For a label only the control grows; the layer is not resized while typing.
    FLineTextEditor->SetWidth(scratch.Canvas()->TextWidth(FLineTextEditor->Text()));
  }
  NotifyLayerEvent(EditingLayer, zvlTextEditorChange);
}

void TRadudizView::TextEditorClick(TObject* Sender) {
  if (EditingLayer >= 0) NotifyLayerEvent(EditingLayer, zvlTextEditorClick);
}

void TRadudizView::TextEditorKeyDown(TObject* Sender, Word& Key, TShiftState Shift) {
  if (OnTextEditorKeyDown) OnTextEditorKeyDown(Sender, Key, Shift);
  // The user's handler ran first and may have ended the session, so EditingLayer is tested after
  // it.
  if (!ToolKeysEnabled || EditingLayer < 0) return;
  if (Key == VK_RETURN) {
    const bool modifier = Shift.Contains(ssShift) || Shift.Contains(ssCtrl) || Shift.Contains(ssAlt);
    // With the toolbar option on, Enter in the rich editor, or with a modifier key, is left to the
    // control. In the other cases it ends the session and the key is swallowed.
    if ((modifier || FRichTextEditor) && FLayerOptions.Contains(loShowRichTextToolbar)) return;
    Key = 0;
    DeactivateTextEditor(true);
  } else if (Key == VK_ESCAPE) {
    Key = 0;
    // Escape cancels the typing in both editors: the text from when editing began comes back
    // (the control's own undo would take back one step only).
    if (FRichTextEditor) {
      if (!FEditorStartRTF.empty()) {
        try {
          FRichTextEditor->SetRTFText(FEditorStartRTF);
        } catch (const std::exception&) {
          FRichTextEditor->SetText(FEditorStartText);
        }
      } else {
        FRichTextEditor->SetText(FEditorStartText);
      }
    } else if (FLineTextEditor) {
      FLineTextEditor->SetText(FEditorStartText);
    }
    // Escape still ends through a commit, so the starting text is written to the layer and
    // zvlEdited is sent. The flag makes the commit take the kept RTF and not the control's
    // rendering of it.
    FEditorRestoring = true;
    DeactivateTextEditor(true);
    FEditorRestoring = false;
  }
}

void TRadudizView::DeactivateTextEditor(bool Commit) {
  if (EditingLayer < 0) return;
  // The index is copied because the handlers called below might change EditingLayer.
  const Integer index = EditingLayer;
  if (TextEditorLayerGone()) {
    HideTextEditorsSilently();
    return;
  }
  TZVLayer* l = GetLayer(index);
  // The undo step is saved before the text is written, so that it holds the layer as it was.
  if (Commit && ProcAutoUndo() && FLayerOptions.Contains(loAutoUndoChangesByUser))
    GetProcComponent()->SaveUndoCaptioned(UndoCaption(kWordEditLayerTextInPlace), zvuLayer, true,
                                          kOpEditLayerTextInPlace);
  if (Commit) {
    if (auto* text = dynamic_cast<TZVTextLayer*>(l)) {
      if (FRichTextEditor) {
        // An unchanged formatted text keeps its own RTF (restored by Escape or never touched).
        if (FEditorRestoring && !FEditorStartRTF.empty()) {
          text->SetRichText(FEditorStartRTF);
        } else {
          // Formatted layers keep plain text and RTF side by side, so both are updated.
          text->SetText(FRichTextEditor->Text());
          text->SetRichText(FRichTextEditor->RTFText());
        }
      } else if (FLineTextEditor) {
        text->SetText(FLineTextEditor->Text());
      }
    } else if (auto* line = dynamic_cast<TZVLineLayer*>(l)) {
      if (FLineTextEditor) line->SetLabelText(FLineTextEditor->Text());
    }
  }
  TWinControl* editor = TextEditorControl();
  if (editor) {
    editor->SetVisible(false);
    if (OnDeactivateTextEditor) OnDeactivateTextEditor(this, index, editor);
  }
  // Focus goes back to the view, unless it is being destroyed.
  if (!ComponentState().Contains(csDestroying) && CanFocus()) SetFocus();
  if (Commit) NotifyLayerEvent(index, zvlEdited);
  // Reset after the events, so handlers still see which layer was edited; the update then draws
  // the layer itself again.
  EditingLayer = -1;
  FEditorLayer = nullptr;
  Update();
}
