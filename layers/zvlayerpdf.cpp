// The vector layers drawing themselves on a PDF page through the builder's layer canvas. The
// layers are placed on the page by GetPDFPlacement: page = (v + offset) * scale + margin.
#include <algorithm>
#include <vector>
#include "SysUtils.h"
#include "zvgeometry.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace {

// Holds the four values GetPDFPlacement fills in, so that both DrawToPDF methods map layer
// coordinates to the page by one formula. The offset is scaled with the coordinate and the margin
// is not: with Scale 0.5, Margin 20 and OffsetX 10, X(100) is (100 + 10) * 0.5 + 20 = 75.
struct TPagePlacement {
  double Scale = 1;
  Integer Margin = 0, OffsetX = 0, OffsetY = 0;
  double X(double V) const { return (V + OffsetX) * Scale + Margin; }
  double Y(double V) const { return (V + OffsetY) * Scale + Margin; }
};

}  // namespace

bool TZVShapeLayer::DrawToPDF(TObject* Builder) {
  auto* canvas = dynamic_cast<IZVPDFLayerCanvas*>(Builder);
  if (!FOwner || !canvas) return false;
  TPagePlacement at;
  GetPDFPlacement(at.Scale, at.Margin, at.OffsetX, at.OffsetY);
  // The canvas takes two corners, not a size, so the far edges are mapped as positions with offset
  // and margin. The border width is a length and is just scaled.
  const bool drawn =
      canvas->DrawShape(FShape, -Integer(Round(FRotate)), at.X(PosXD()), at.Y(PosYD()), at.X(PosXD() + WidthD()),
                        at.Y(PosYD() + HeightD()), BorderColor(), BorderWidth() * at.Scale, FOpacity,
                        FillColor() != clZVNone, FillColor(), FOpacity);
  if (drawn) return true;
  // An outline the shape library cannot make: the layer goes on the page as its picture.
  std::unique_ptr<TZVImageLayer> image = TZVImageLayer::CreateFromLayer(FOwner, this, 1, false);
  return image->DrawToPDF(Builder);
}

bool TZVTextLayer::DrawToPDF(TObject* Builder) {
  auto* canvas = dynamic_cast<IZVPDFLayerCanvas*>(Builder);
  if (!FOwner || !canvas) return false;
  TPagePlacement at;
  GetPDFPlacement(at.Scale, at.Margin, at.OffsetX, at.OffsetY);
  const double s = at.Scale;
  const Integer a = BorderColor() == clZVNone ? 0 : Integer(Round(BorderWidth() * s));
  if (BorderColor() != clZVNone || FillColor() != clZVNone)
    canvas->DrawShape(FBorderShape, Integer(Round(FBorderRotate)), at.X(PosXD()), at.Y(PosYD()),
                      at.X(PosXD() + WidthD()), at.Y(PosYD() + HeightD()), BorderColor(), BorderWidth() * s, FOpacity,
                      FillColor() != clZVNone, FillColor(), FOpacity);
  const TRect box{Integer(Round(at.X(PosXD() + 2 * a))), Integer(Round(at.Y(PosYD() + 2 * a))),
                  Integer(Round(at.X(PosXD() + WidthD() - a))), Integer(Round(at.Y(PosYD() + HeightD() - a)))};
  FTextOrigin = TPoint{2 * a, 2 * a};
  std::string text = FText;
  if (FIsRuler) {
    // RulerText measures from FClientRect, so the rectangle is brought up to date first. The
    // ruler's text replaces the local copy; FText keeps its value.
    UpdateClientRect();
    text = RulerText(FClientRect);
  }
  // Points become pixels at the font's resolution and then page units: size 12 at 96 pixels per
  // inch and scale 0.5 gives 12 * 0.5 * 96 / 72 = 8.
  const double size = double(FFont->Size()) * s * FFont->PixelsPerInch() / 72;
  canvas->DrawWrappedText(box, text, size, FFont.get(), 0, FOpacity);
  return true;
}
