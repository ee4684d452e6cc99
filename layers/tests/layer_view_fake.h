// A view for layer tests: a layer list, zoom with a client offset, and counters of what the
// layers asked of it.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <memory>
#include <vector>
#include "zvioparams.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

// Stands in for the view and the PDF page that layers talk to, so tests can run without either.
// Tests set the public fields directly, the overrides answer from them, and requests such as
// ImageChange or SetLayerGroupSelected are only counted or stored for later checks. Layers added
// through Add belong to the view and live as long as it does. TFakePDFBuilder turns drawing calls
// into text lines, kept in call order.
class TFakeLayerView : public IZVLayerView {
 public:
  double Zoom = 100;        // percent, both axes
  Integer OffX = 0, OffY = 0;  // client position of bitmap pixel 0
  Integer Step = 45;
  // Stored without a range check, so it may equal the layer count, one past the last layer.
  Integer Current = 0;
  bool MultiSelect = false;
  Integer CachingLimit = -1;
  bool Fast = false;
  bool AlphaChannel = true;
  bool CropToBackground = false;
  // When this is empty, FireBeforeDrawLayer would throw std::bad_function_call, so
  // HasBeforeDrawLayerHandler has to be asked first.
  std::function<void(TZVBitmap*, Integer)> BeforeDraw;
  // Not owned, and not tied to Current: SetCurrentLayer leaves it alone, so a test that changes
  // layers must point it at the right bitmap itself.
  TZVBitmap* CurrentBitmap = nullptr;
  TIOParams Params;
  std::vector<std::unique_ptr<TZVLayer>> Layers;
  // LastChangeKind stays -1 until the first ImageChange.
  Integer ImageChanges = 0, LastChangeKind = -1, Updates = 0, Notifies = 0, SelectionEvents = 0;
  std::vector<std::pair<Integer, bool>> GroupSelections;

  // The returned pointer stays valid when the vector grows, because only the unique_ptrs move and
  // not the layers.
  TZVLayer* Add(std::unique_ptr<TZVLayer> L) {
    Layers.push_back(std::move(L));
    return Layers.back().get();
  }
  // Builds the layer with this view as its constructor argument and returns it with its own type,
  // so tests need no cast.
  template <class T>
  T* Add() {
    return static_cast<T*>(Add(std::make_unique<T>(this)));
  }

  void ImageChange(Integer Kind) override {
    ++ImageChanges;
    LastChangeKind = Kind;
  }
  void Update() override { ++Updates; }
  void NotifyListeners(Integer) override { ++Notifies; }
  double ZoomX() override { return Zoom; }
  double ZoomY() override { return Zoom; }
  // Scales first, then adds the offset, dropping the fraction toward zero. At 50 percent with OffX
  // 10, X = 7 gives 3 + 10 = 13, and ClientToBitmapX(13) gives 6, so the way back is not exact
  // below 100 percent.
  Integer BitmapToClientX(Integer X) override { return Integer(Trunc(X * Zoom / 100)) + OffX; }
  Integer BitmapToClientY(Integer Y) override { return Integer(Trunc(Y * Zoom / 100)) + OffY; }
  // Takes the offset off before scaling, the reverse of BitmapToClientX. Zoom must not be 0 here,
  // as it is the divisor.
  Integer ClientToBitmapX(Integer X) override { return Integer(Trunc((X - OffX) * 100 / Zoom)); }
  Integer ClientToBitmapY(Integer Y) override { return Integer(Trunc((Y - OffY) * 100 / Zoom)); }
  Integer AngleStep() override { return Step; }
  Integer GetLayerCount() override { return Integer(Layers.size()); }
  TZVLayer* GetLayer(Integer I) override { return I >= 0 && I < GetLayerCount() ? Layers[size_t(I)].get() : nullptr; }
  Integer GetCurrentLayerIndex() override { return Current; }
  bool AllowMultiSelect() override { return MultiSelect; }
  void LayerSelectionChanged(TZVLayer*) override { ++SelectionEvents; }
  void SetLayerGroupSelected(Integer Group, bool Select) override { GroupSelections.push_back({Group, Select}); }
  // The union of all layer rectangles; both flags are ignored. Layers at 10 with width 5 and at -3
  // with width 4 give X = -3 and W = 15 + 3 = 18. With no layers the start values remain, so X is
  // 1 << 30 and W is negative.
  void GetLayersRect(bool, bool, Integer& X, Integer& Y, Integer& W, Integer& H) override {
    Integer l = 1 << 30, t = 1 << 30, r = -(1 << 30), b = -(1 << 30);
    for (auto& p : Layers) {
      l = std::min(l, p->PosX());
      t = std::min(t, p->PosY());
      r = std::max(r, p->PosX() + p->Width());
      b = std::max(b, p->PosY() + p->Height());
    }
    X = l, Y = t, W = r - l, H = b - t;
  }
  Integer LayerCachingLimit() override { return CachingLimit; }
  bool FastOutput() override { return Fast; }
  bool UseFastLayerDrawing() override { return Fast; }
  TZVBitmap* GetCurrentBitmap() override { return CurrentBitmap; }
  void SetCurrentBitmap(TZVBitmap* B) override { CurrentBitmap = B; }
  TIOParams* GetIOParams() override { return &Params; }
  // Acts like a user who picks a font and confirms, so the caller's accept path runs without a
  // dialog.
  bool ChooseFont(TFont* Font) override {
    Font->SetName("Chosen");
    return true;
  }
  void SetCurrentLayer(Integer Index) override { Current = Index; }
  bool EnableAlphaChannel() override { return AlphaChannel; }
  bool CropLayersToBackground() override { return CropToBackground; }
  bool HasBeforeDrawLayerHandler() override { return static_cast<bool>(BeforeDraw); }
  void FireBeforeDrawLayer(TZVBitmap* Bitmap, Integer Index) override { BeforeDraw(Bitmap, Index); }
  TResampleFilter Filter = rfNone;
  TResampleFilter LayerResampleFilter() override { return Filter; }
};

// A PDF page that records each drawing call as one line of text.
struct TFakePDFBuilder : public TObject, public IZVPDFLayerCanvas {
  std::vector<std::string> Calls;
  // %g drops trailing zeros and keeps six significant digits, so 30.0 becomes "30" and 0.25 stays
  // "0.25", which keeps expected lines short.
  static std::string N(double V) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", V);
    return b;
  }
  void DrawImage(Integer W, Integer H, double X, double Y, TZVBitmap* B, double Rotate, double Opacity, TIOParams*,
                 TZVProgressRecord&) override {
    // Unlike the other calls, this one cuts X, Y and Rotate to whole numbers and prints Opacity
    // with std::to_string, so 0.5 appears as "0.500000".
    Calls.push_back(std::to_string(W) + " " + std::to_string(H) + " " + std::to_string(Integer(X)) + " " +
                    std::to_string(Integer(Y)) + " " + std::to_string(B->GetWidth()) + " " +
                    std::to_string(Integer(Rotate)) + " " + std::to_string(Opacity));
  }
  void DrawText(const std::string& Text, TFont* Font, double X, double Y, double Size, double Angle,
                double Opacity) override {
    Calls.push_back("text " + Text + " " + N(X) + " " + N(Y) + " " + N(Size) + " " + N(Angle) + " " + N(Opacity));
  }
  void DrawWrappedText(const TRect& R, const std::string& Text, double Size, TFont*, double Angle,
                       double Opacity) override {
    Calls.push_back("wrapped " + Text + " " + std::to_string(R.Left) + " " + std::to_string(R.Top) + " " +
                    std::to_string(R.Right) + " " + std::to_string(R.Bottom) + " " + N(Size) + " " + N(Angle) + " " +
                    N(Opacity));
  }
  void DrawPolygonFloat(const TZVDPoint* P, Integer High, TColor BorderColor, double BorderWidth, double BorderAlpha,
                        Byte LineCap, bool Filled, TColor FillColor, double FillAlpha) override {
    std::string s = "polygon";
    // High is the last index and not a count, so three points come with High = 2, and -1 lists no
    // points.
    for (Integer i = 0; i <= High; ++i) s += " " + N(P[i].X) + "," + N(P[i].Y);
    Calls.push_back(s + " border " + std::to_string(BorderColor) + " " + N(BorderWidth) + " " + N(BorderAlpha) +
                    " cap " + std::to_string(LineCap) + (Filled ? " filled " : " open ") + std::to_string(FillColor) +
                    " " + N(FillAlpha));
  }
  // Converts the points and passes Count - 1 as High, so integer and floating-point polygons leave
  // the same kind of line in Calls.
  void DrawPolygon(const TPoint* P, Integer Count, TColor BorderColor, double BorderWidth, double BorderAlpha,
                   Byte LineCap, bool Filled, TColor FillColor, double FillAlpha) override {
    std::vector<TZVDPoint> d;
    for (Integer i = 0; i < Count; ++i) d.push_back({double(P[i].X), double(P[i].Y)});
    DrawPolygonFloat(d.data(), Count - 1, BorderColor, BorderWidth, BorderAlpha, LineCap, Filled, FillColor,
                     FillAlpha);
  }
  void DrawEllipse(TColor BorderColor, bool Filled, double X1, double Y1, double X2, double Y2, double BorderWidth,
                   double BorderAlpha, TColor FillColor, double FillAlpha) override {
    Calls.push_back("ellipse " + N(X1) + " " + N(Y1) + " " + N(X2) + " " + N(Y2) + " border " +
                    std::to_string(BorderColor) + " " + N(BorderWidth) + " " + N(BorderAlpha) +
                    (Filled ? " filled " : " open ") + std::to_string(FillColor) + " " + N(FillAlpha));
  }
  // Set by a test to make DrawShape report failure.
  bool ShapeFails = false;
  bool DrawShape(Integer Shape, Integer Angle, double X1, double Y1, double X2, double Y2, TColor BorderColor,
                 double BorderWidth, double BorderAlpha, bool Filled, TColor FillColor, double FillAlpha) override {
    Calls.push_back("shape " + std::to_string(Shape) + " " + std::to_string(Angle) + " " + N(X1) + " " + N(Y1) + " " +
                    N(X2) + " " + N(Y2) + " border " + std::to_string(BorderColor) + " " + N(BorderWidth) + " " +
                    N(BorderAlpha) + (Filled ? " filled " : " open ") + std::to_string(FillColor) + " " +
                    N(FillAlpha));
    // The call has been recorded by now even when it reports failure, so a test can see that the
    // shape was tried before anything the caller draws instead.
    return !ShapeFails;
  }
};
