// Grips of selected objects on the back buffer, the rubber shapes drawn during the paint, and
// fast drawing while the button is held.
#include <gtest/gtest.h>
#include "vect_test_support.h"

namespace zvt_vect_grips_test {

using namespace vecttest;

namespace {

bool gButton = false;
bool InjectedButton() { return gButton; }

struct TButtonScope {
  bool (*Saved)() = ZVVectPrimaryButtonDown;
  TButtonScope() { ZVVectPrimaryButtonDown = InjectedButton; }
  ~TButtonScope() {
    ZVVectPrimaryButtonDown = Saved;
    gButton = false;
  }
};

Integer AddSelected(TRadudizVect* V, TZVVObjectRecord R) {
  R.PenStyle = psClear;
  const Integer h = V->AddObjectFromRecord(R);
  V->SelectVectorObject(h, false);
  return h;
}

}  // namespace

TEST(VectGrips, RoundAndSquareGripsAtTheirPlaces) {
  for (Integer form : {0, 1}) {
    THostedVect h(100, 80, 100, 80);
    h.View->GripForm = form;
    AddSelected(h.View, MakeObject(zvokBox, 20, 20, 60, 50, clBlack));
    TZVBitmap* bb = h.Compose();
    // Fill $BAFFFF at transparency 180 over white; the eight grips of a box.
    for (TPoint p : {TPoint{20, 20}, TPoint{60, 50}, TPoint{60, 20}, TPoint{20, 50}, TPoint{20, 35}, TPoint{60, 35},
                     TPoint{40, 20}, TPoint{40, 50}}) {
      const TRGB c = bb->GetPixelAsRGB(p.X, p.Y);
      EXPECT_EQ(c.r, 255) << p.X << "," << p.Y;
      EXPECT_NEAR(c.b, 0xBA * 180 / 255 + 255 * 75 / 255, 6) << p.X << "," << p.Y;
    }
    // The square's corner is covered, the circle's is not; beyond the half size nothing.
    EXPECT_EQ(PixelAt(bb, 15, 15) != TColor(clWhite), form == 0) << form;
    EXPECT_EQ(PixelAt(bb, 13, 20), TColor(clWhite));
    EXPECT_EQ(PixelAt(bb, 40, 35), TColor(clWhite));
  }
}

TEST(VectGrips, LinesAnglesCentreMarkAndPicture) {
  THostedVect h(100, 80, 100, 80);
  TRadudizVect* v = h.View;
  AddSelected(v, MakeObject(zvokLine, 10, 10, 50, 10, clBlack));
  TZVVObjectRecord a = MakeObject(zvokAngle, 0, 0, 0, 0, clBlack);
  a.AnglePoints = {TPoint{20, 60}, TPoint{50, 60}, TPoint{50, 30}};
  AddSelected(v, std::move(a));
  TZVBitmap* bb = h.Compose();
  EXPECT_NE(PixelAt(bb, 10, 13), TColor(clWhite));
  EXPECT_NE(PixelAt(bb, 50, 13), TColor(clWhite));
  EXPECT_EQ(PixelAt(bb, 30, 14), TColor(clWhite));  // a line has no middle grips
  for (TPoint p : {TPoint{20, 63}, TPoint{53, 60}, TPoint{53, 30}}) EXPECT_NE(PixelAt(bb, p.X, p.Y), TColor(clWhite));
  // The centre mark: a diamond at the middle.
  v->DeselectAllVectorObjects();
  v->MoveByCentreMark = true;
  AddSelected(v, MakeObject(zvokBox, 60, 10, 90, 30, clBlack));
  bb = h.Compose();
  EXPECT_NE(PixelAt(bb, 75, 16), TColor(clWhite));
  EXPECT_EQ(PixelAt(bb, 72, 17), TColor(clWhite));  // outside the diamond, inside a square
  // A grip picture sets the half size and is drawn centred on each grip.
  TPicture pic;
  auto bmp = std::make_unique<TBitmap>(12, 6);
  bmp->Canvas()->Brush()->SetColor(clRed);
  bmp->Canvas()->FillRect(TRect{0, 0, 12, 6});
  pic.SetGraphic(std::move(bmp));
  v->SetObjGripImage(&pic);
  EXPECT_EQ(v->GripHalfSize, 6);
  bb = h.Compose();
  EXPECT_EQ(PixelAt(bb, 60 - 6, 10 - 3), TColor(clRed));
  EXPECT_EQ(PixelAt(bb, 60 + 5, 10 + 2), TColor(clRed));
  EXPECT_NE(PixelAt(bb, 60, 10 + 4), TColor(clRed));
}

TEST(VectGrips, NoGripsForTheStyleBitOrUnselectable) {
  THostedVect h(60, 40, 60, 40);
  TZVVObjectRecord r = MakeObject(zvokBox, 10, 10, 30, 30, clBlack);
  r.Style = 15 | zvvsNoGrips;
  AddSelected(h.View, std::move(r));
  TZVBitmap* bb = h.Compose();
  EXPECT_EQ(PixelAt(bb, 10, 10), TColor(clWhite));
}

TEST(VectFastDrawing, StartsWhilePressedAndEndsAtTheFirstTickAfterRelease) {
  TButtonScope button;
  THostedVect h(60, 40, 60, 40);
  TRadudizVect* v = h.View;
  v->AddObjectFromRecord(MakeObject(zvokBox, 5, 5, 30, 30, clBlack, clRed));
  h.Compose();
  EXPECT_FALSE(v->FastDrawing());
  gButton = true;
  h.Compose();
  EXPECT_TRUE(v->FastDrawing());
  EXPECT_TRUE(v->FastDrawTimerOn());
  v->FastDrawingTick();  // still held
  EXPECT_TRUE(v->FastDrawing());
  gButton = false;
  const Integer composed = v->ComposeCount();
  v->FastDrawingTick();
  EXPECT_FALSE(v->FastDrawing());
  EXPECT_FALSE(v->FastDrawTimerOn());
  // The full-quality update repaints.
  v->PaintNow();
  EXPECT_GT(v->ComposeCount(), composed);
}

TEST(VectRubber, ShapesAreDrawnOnlyDuringThePaint) {
  THostedVect h(80, 60, 80, 60);
  TRadudizVect* v = h.View;
  h.Compose();
  const Integer composed = v->ComposeCount();
  v->SetRubber(zvokBox, TPoint{10, 10}, TPoint{40, 30});
  EXPECT_EQ(v->RubberKind(), zvokBox);
  // Setting it drew nothing and left the back buffer as it was: the paint draws it over.
  EXPECT_EQ(PixelAt(v->BackBuffer(), 10, 10), TColor(clWhite));
  v->PaintNow();
  EXPECT_EQ(v->ComposeCount(), composed);
  EXPECT_EQ(PixelAt(v->BackBuffer(), 10, 10), TColor(clWhite));
  v->DrawRubberBox(true);
  EXPECT_EQ(v->RubberKind(), zvokNone);
  EXPECT_EQ(v->RubberPen()->Mode(), pmNot);
}

}  // namespace zvt_vect_grips_test
