// The image control TImage: a windowless control that shows its picture.
#pragma once
#include <memory>
#include "Controls.h"
#include "Graphics.h"

// Shows its picture (owned) at its top-left corner and repaints whenever the picture or the
// graphic in it changes.
class TImage : public TGraphicControl {
 public:
  explicit TImage(TComponent* AOwner);
  ~TImage() override;
  TImage(const TImage&) = delete;
  TImage& operator=(const TImage&) = delete;
  TPicture* Picture() const { return FPicture.get(); }

 protected:
  void Paint() override;

 private:
  std::unique_ptr<TPicture> FPicture;
};
