#include "vect_test_support.h"
#include <gtest/gtest.h>
#include "zvstartup.h"

namespace {
// The library is started once for every test of this executable, as a program does.
class TVectEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    InstallViewHooks();
    InstallVectorHooks();
    LibraryStaticInit();
  }
  void TearDown() override { LibraryStaticFinalize(); }
};
const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new TVectEnvironment);
}  // namespace

namespace vecttest {

THostedVect::THostedVect(Integer ClientW, Integer ClientH, Integer ImageW, Integer ImageH) {
  Form = std::make_unique<TForm>(nullptr);
  Form->SetClientSize(ClientW, ClientH);
  View = new TRadudizVect(Form.get());
  View->SetBorderStyle(bsNone);
  View->SetParent(Form.get());
  View->SetBounds(0, 0, ClientW, ClientH);
  View->SetDisplayOptions(TZVDisplayOptions{zvdoPaintWhenOffScreen});
  View->SetBackground(clWhite);
  View->HandleNeeded();
  View->ImageBitmap()->Allocate(ImageW, ImageH, zv24RGB);
  View->ImageBitmap()->Fill(0xFFFFFF);
  View->Update();
}

THostedVect::~THostedVect() { Form.reset(); }

TZVBitmap* THostedVect::Compose() {
  View->SetBackBufferDirty();
  View->PaintNow();
  return View->BackBuffer();
}

TColor PixelAt(TZVBitmap* B, Integer X, Integer Y) {
  TRGB p = B->GetPixelAsRGB(X, Y);
  return TColor(p.r | (p.g << 8) | (p.b << 16));
}

Integer CountColour(TZVBitmap* B, const TRect& R, TColor C) {
  Integer n = 0;
  for (Integer y = R.Top; y <= R.Bottom; ++y)
    for (Integer x = R.Left; x <= R.Right; ++x) n += PixelAt(B, x, y) == C;
  return n;
}

TZVVObjectRecord MakeObject(TZVVObjectKind Kind, Integer L, Integer T, Integer R, Integer B, TColor Pen, TColor Brush) {
  TZVVObjectRecord r;
  r.Kind = Kind;
  r.Left = L, r.Top = T, r.Right = R, r.Bottom = B;
  r.Color = Pen;
  r.BrushColor = Brush == clNone ? clWhite : Brush;
  r.BrushStyle = Brush == clNone ? bsClear : bsSolid;
  r.SoftShadow = std::make_unique<TZVVSoftShadow>();
  r.SoftShadow->OffsetX = r.SoftShadow->OffsetY = 0;
  return r;
}

}  // namespace vecttest
