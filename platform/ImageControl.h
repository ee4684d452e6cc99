// The image control TImage: a windowless control that shows its picture.
#pragma once
#include <memory>
#include "Controls.h"
#include "Graphics.h"

// Shows its picture (owned) and repaints whenever the picture or the graphic in it changes:
// at its top-left corner, centred with Center, or scaled to fill the control with Stretch.
class TImage : public TGraphicControl {
 public:
  explicit TImage(TComponent* AOwner);
  ~TImage() override;
  TImage(const TImage&) = delete;
  TImage& operator=(const TImage&) = delete;
  TPicture* Picture() const { return FPicture.get(); }
  bool Stretch() const { return FStretch; }
  void SetStretch(bool Value);
  bool Center() const { return FCenter; }
  void SetCenter(bool Value);

 protected:
  void Paint() override;

 private:
  std::unique_ptr<TPicture> FPicture;
  bool FStretch = false;
  bool FCenter = false;
};
