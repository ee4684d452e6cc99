/*
 * Shows an owned picture, turning changes of the picture or its placement into Invalidate calls
 * that lead to Paint.
 */
#include "ImageControl.h"

#include "Canvas.h"

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner), FPicture(std::make_unique<TPicture>()) {
  FPicture->OnChange = [this](TObject*) { Invalidate(); };
}

// The hook captures this, so it is removed before the members are destroyed.
TImage::~TImage() { FPicture->OnChange = nullptr; }

void TImage::SetStretch(bool Value) {
  if (Value == FStretch) return;
  FStretch = Value;
  Invalidate();
}

void TImage::SetCenter(bool Value) {
  if (Value == FCenter) return;
  FCenter = Value;
  Invalidate();
}

void TImage::Paint() {
  TGraphic* g = FPicture->Graphic();
  if (!g || g->Empty()) return;
  // Stretch takes precedence over Center.
  if (FStretch) {
    Canvas()->StretchDraw(TRect{0, 0, Width(), Height()}, g);
  } else if (FCenter) {
    // A larger graphic gets a negative offset: 140 wide in 100 starts at -20.
    Canvas()->Draw((Width() - g->Width()) / 2, (Height() - g->Height()) / 2, g);
  } else {
    Canvas()->Draw(0, 0, g);
  }
}
