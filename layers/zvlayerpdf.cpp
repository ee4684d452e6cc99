// The vector layers drawing themselves on a PDF page through the builder's layer canvas. The
// layers are placed on the page by GetPDFPlacement: page = (v + offset) * scale + margin.
#include <algorithm>
#include <vector>
#include "SysUtils.h"
#include "zvgeometry.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace {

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
  const bool drawn =
      canvas->DrawShape(FShape, -Integer(Round(FRotate)), at.X(PosXD()), at.Y(PosYD()), at.X(PosXD() + WidthD()),
                        at.Y(PosYD() + HeightD()), BorderColor(), BorderWidth() * at.Scale, FOpacity,
                        FillColor() != clZVNone, FillColor(), FOpacity);
  if (drawn) return true;
  // An outline the shape library cannot make: the layer goes on the page as its picture.
  std::unique_ptr<TZVImageLayer> image = TZVImageLayer::CreateFromLayer(FOwner, this, 1, false);
  return image->DrawToPDF(Builder);
}

bool TZVPolylineLayer::DrawToPDF(TObject* Builder) {
  auto* canvas = dynamic_cast<IZVPDFLayerCanvas*>(Builder);
  if (!FOwner || !canvas || FPoints.Count < 1) return false;
  TPagePlacement at;
  GetPDFPlacement(at.Scale, at.Margin, at.OffsetX, at.OffsetY);
  TZVDPointArray points;
  GetPointsD(points, zvpbBitmap);
  const Integer w = BorderWidth();
  const double left = Round(at.X(PosXD() + w / 2)), top = Round(at.Y(PosYD() + w / 2));
  const double right = Round(at.X(PosXD() + WidthD() - w)), bottom = Round(at.Y(PosYD() + HeightD() - w));
  const Integer high = Integer(points.size()) - 1;
  FitDPointsToRect(points.data(), high, high + 1, left, top, right, bottom, FAspectRatioLocked);
  canvas->DrawPolygonFloat(points.data(), high, BorderColor(), w * at.Scale, FOpacity, 0,
                           FPolylineClosed && FillColor() != clZVNone, FillColor(), FOpacity);
  return true;
}

bool TZVAngleLayer::DrawToPDF(TObject* Builder) {
  auto* canvas = dynamic_cast<IZVPDFLayerCanvas*>(Builder);
  if (!FOwner || !canvas || GetPointCount() < 3) return false;
  TPagePlacement at;
  GetPDFPlacement(at.Scale, at.Margin, at.OffsetX, at.OffsetY);
  const auto page = [&](Integer Index) {
    const TZVDPoint p = GetPointD(Index, zvpbBitmap);
    return TPoint{Integer(Round(at.X(p.X))), Integer(Round(at.Y(p.Y)))};
  };
  const TPoint vertex = page(1);
  for (const Integer end : {0, 2}) {
    const TPoint arm[2] = {vertex, page(end)};
    canvas->DrawPolygon(arm, 2, BorderColor(), BorderWidth() * at.Scale, FOpacity, 0, false, clZVNone, FOpacity);
  }
  return true;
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
  const double size = double(FFont->Size()) * s * FFont->PixelsPerInch() / 72;
  canvas->DrawWrappedText(box, FText, size, FFont.get(), 0, FOpacity);
  return true;
}
