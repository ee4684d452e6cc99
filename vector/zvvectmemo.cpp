// Memo objects: painted by an off-screen text control that borrows the memo's text and formats,
// and the in-place controls placed over the object being edited.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>
#include "StrUtils.h"
#include "zvedit.h"
#include "zvtextctrl.h"
#include "zvvect.h"
#include "zvvectfonts.h"
#include "zvscopeexit.h"

namespace {
using zvvectfonts::FaceOf;
using zvvectfonts::StylesOf;
}  // namespace

// What the editor hands to a text control for a memo (painting and in-place editing alike).
void TRadudizVect::StyleTextControl(TZVTextControl& C, const TZVVObjectRecord& R, double Zoom) {
  C.Zoom = Zoom;
  C.MarginLeft = R.MemoMargins[0], C.MarginTop = R.MemoMargins[1];
  C.MarginRight = R.MemoMargins[2], C.MarginBottom = R.MemoMargins[3];
  if (R.Font) {
    C.Font->SetName(FaceOf(*R.Font));
    C.Font->SetStyle(StylesOf(*R.Font));
    C.Font->SetHeight(R.Font->lfHeight);
  }
  C.Font->SetColor(R.Color);
  C.CharBrush->SetColor(R.BrushColor);
  C.CharBrush->SetStyle(TBrushStyle(R.MemoTextBackStyle));
  C.Alignment = R.TextAlign;
  C.BoxBrush->SetColor(R.BrushColor);
  C.BoxBrush->SetStyle(TBrushStyle(R.BrushStyle));
  C.SetSingleFormat(R.SingleFormat);
  C.AutoHeight = R.AutoSize;
  C.LineSpacing = R.MemoLineSpacing;
  C.BorderPen->SetColor(R.MemoBorderColor);
  C.BorderPen->SetStyle(TPenStyle(R.MemoBorderStyle));
  C.BorderPen->SetWidth(1);
  C.FixedCharHeight = R.MemoLineHeight;
}

void TRadudizVect::PaintMemo(TZVVObjectRecord& R, const TZVVPaintArgs& A) {
  if (A.Hobj == EditingObject || A.Measure || FMeasuring) return;
  if (!A.AlphaPass && R.MemoHasBitmap) PaintBitmap(R, A);
  if (!FMemoPainter) FMemoPainter = std::make_unique<TZVTextControl>(nullptr);
  TZVTextControl& c = *FMemoPainter;
  // Lent for the paint and taken back: the control never keeps them. A paint changes no object:
  // what the control makes of the buffers for its own use (an empty text for none, a first
  // format for an empty list, indexes fitted to the text) goes again, so that a memo saves the
  // same painted or not.
  const bool noText = !R.Text, noFormats = !R.MemoFormats;
  const size_t formats = noFormats ? 0 : R.MemoFormats->size();
  std::vector<Integer> index = R.MemoCharData;
  LendMemoBuffers(c, R);
  const auto restore = ZVOnScopeExit([&] {
    TakeBackMemoBuffers(c);
    if (noText) R.Text.reset();
    if (noFormats) R.MemoFormats.reset();
    else R.MemoFormats->erase(R.MemoFormats->begin() + std::ptrdiff_t(formats), R.MemoFormats->end());
    R.MemoCharData = std::move(index);
  });
  StyleTextControl(c, R, A.SY);
  c.KeepCanvasColors = A.AlphaPass;
  c.BackgroundImage = nullptr;
  c.ResetText();
  c.PaintText(A.Canvas, std::min(A.X1, A.X2), std::min(A.Y1, A.Y2), std::abs(R.Right - R.Left) + 1,
              std::abs(R.Bottom - R.Top) + 1);
}

void TRadudizVect::LendMemoBuffers(TZVTextControl& C, TZVVObjectRecord& R) {
  if (!R.Text) R.Text = std::u16string();
  if (!R.MemoFormats) R.MemoFormats = std::vector<TZVCharFormat>();
  C.Text = &*R.Text;
  C.FormatIndex = &R.MemoCharData;
  C.FormatList = &*R.MemoFormats;
}

void TRadudizVect::TakeBackMemoBuffers(TZVTextControl& C) {
  C.ReturnToOwnBuffers();
}

TZVTextControl* TRadudizVect::TextControl() {
  if (!FTextControl) {
    FTextControl = std::make_unique<TZVTextControl>(nullptr);
    FTextControl->SetVisible(false);
  }
  return FTextControl.get();
}

TZVEdit* TRadudizVect::TextEdit() {
  if (!FTextEdit) {
    FTextEdit = std::make_unique<TZVEdit>(nullptr);
    FTextEdit->SetVisible(false);
  }
  return FTextEdit.get();
}

void TRadudizVect::PlaceTextEditor() {
  TZVVObjectRecord* edited = EditedRecord();
  if (!edited) return;
  TZVVObjectRecord& R = *edited;
  Integer x1, y1, x2, y2;
  ObjectClientBox(R, x1, y1, x2, y2);
  if (R.Kind == zvokMemo) {
    TZVTextControl* c = TextControl();
    c->SetBounds(x1, y1, x2 - x1 + 1, y2 - y1 + 1);
    StyleTextControl(*c, R, ZoomY() / 100);
  } else if (R.Kind == zvokText) {
    TZVEdit* e = TextEdit();
    e->SetBounds(x1, y1, x2 - x1, y2 - y1);
    e->Font()->SetColor(R.Color);
    e->SetColor(R.BrushStyle == bsSolid ? R.BrushColor : Background());
    const Integer h = R.Font ? R.Font->lfHeight : 0;
    e->Font()->SetHeight(h != 0 ? Integer(std::trunc(h * ZoomY() / 100)) : y2 - y1);
    if (R.Font) {
      e->Font()->SetName(FaceOf(*R.Font));
      e->Font()->SetStyle(StylesOf(*R.Font));
    }
  }
}
