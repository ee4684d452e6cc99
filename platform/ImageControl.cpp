#include "ImageControl.h"

#include "Canvas.h"

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner), FPicture(std::make_unique<TPicture>()) {
  FPicture->OnChange = [this](TObject*) { Invalidate(); };
}

TImage::~TImage() { FPicture->OnChange = nullptr; }

void TImage::Paint() {
  if (TGraphic* g = FPicture->Graphic()) Canvas()->Draw(0, 0, g);
}
