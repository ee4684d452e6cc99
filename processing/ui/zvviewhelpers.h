// Helpers that the image view and the thumbnail browser share: the parameter objects behind
// their scroll bars and mouse wheel, thin scroll-bar calls, the shadows drawn beside the image
// while cropping and around thumbnails, the darkening outside a crop rectangle, and cursors
// rotated to any angle for the rotation tool. They stand on the blur and the one-bit row
// access of this library, below the view.
#pragma once
#include <string>
#include <vector>
#include "Components.h"
#include "WinApi.h"
#include "hyzvdefs.h"

class TBitmap;
class TCanvas;

class TZVScrollBarParams : public TObject {
 public:
  Integer LineStep = -1;  // -1: automatic
  Integer PageStep = -1;  // -1: automatic
  bool Tracking = true;   // the view scrolls while the thumb is dragged
};

enum TZVMouseWheelParamsAction : uint8_t { zvmwNone, zvmwVScroll, zvmwZoom, zvmwNavigate, zvmwZoomView };
enum TZVMouseWheelParamsVariation : uint8_t { zvmwAbsolute, zvmwPercentage };
enum TZVMouseWheelParamsZoomPosition : uint8_t { zvmwCenter, zvmwMouse };

class TZVMouseWheelParams : public TPersistent {
 public:
  explicit TZVMouseWheelParams(TZVMouseWheelParamsAction Action) : FAction(Action) {}
  // Copies the five properties of another TZVMouseWheelParams; other sources raise.
  void Assign(const TPersistent* Source) override;

  bool InvertDirection() const { return FInvertDirection; }
  void SetInvertDirection(bool Value) { FInvertDirection = Value; }
  TZVMouseWheelParamsAction Action() const { return FAction; }
  void SetAction(TZVMouseWheelParamsAction Value) { FAction = Value; }
  TZVMouseWheelParamsVariation Variation() const { return FVariation; }
  void SetVariation(TZVMouseWheelParamsVariation Value) { FVariation = Value; }
  // The step, in percent or absolute units as Variation says.
  Integer Value() const { return FValue; }
  void SetValue(Integer Value) { FValue = Value; }
  TZVMouseWheelParamsZoomPosition ZoomPosition() const { return FZoomPosition; }
  void SetZoomPosition(TZVMouseWheelParamsZoomPosition Value) { FZoomPosition = Value; }

 private:
  bool FInvertDirection = false;
  TZVMouseWheelParamsAction FAction;
  TZVMouseWheelParamsVariation FVariation = zvmwPercentage;
  Integer FValue = 8;
  TZVMouseWheelParamsZoomPosition FZoomPosition = zvmwCenter;
};

// ---- scroll bars ----
// Range, page and position in one call.
void SetScrollBarRangeAndPosition(HWND Window, Integer Bar, Integer Min, Integer Max, Integer Page,
                                  Integer Position, bool Redraw);
void SetScrollBarPosition(HWND Window, Integer Bar, Integer Position, bool Redraw);
Integer CallSetScrollInfo(HWND Window, Integer Bar, const TScrollInfo& Info, bool Redraw);
bool CallEnableScrollBar(HWND Window, UINT Bar, UINT Arrows);
bool CallShowScrollBar(HWND Window, Integer Bar, bool Show);

// ---- shadows ----
// The strip right of (or below) the image while cropping: columns X1..X2 beside rows Y1..Y2 (or
// rows Y1..Y2 below columns X1..X2). Style 1 fills a drop-shadow rectangle with the canvas's
// brush, 2 darkens, 3 paints grey. Bitmap is the canvas's 24- or 32-bit pixels when they can be
// reached directly, else nil.
void DrawCropShadowRight(TCanvas* Canvas, TBitmap* Bitmap, Integer X1, Integer Y1, Integer X2, Integer Y2,
                         Integer Style);
void DrawCropShadowBottom(TCanvas* Canvas, TBitmap* Bitmap, Integer X1, Integer Y1, Integer X2, Integer Y2,
                          Integer Style);
// A soft shadow around the image at columns X1..X2 - 1 and rows Y1..Y2 - 1 of a 24- or 32-bit
// bitmap, falling towards the lower right.
void DrawSoftShadow(TBitmap* Bitmap, Integer X1, Integer Y1, Integer X2, Integer Y2);
// Darkens the area at X, Y of Width x Height outside the inner rectangle; nothing at all when
// the inner rectangle is empty.
void ShadeOutsideRect(TCanvas* Canvas, Integer X, Integer Y, Integer Width, Integer Height, Integer Left,
                      Integer Top, Integer Right, Integer Bottom);

// ---- rotated one-bit planes and cursors ----
// Rotates a one-bit plane (rows of RowLengthInBytes(Width, 1, RowAlignBits) bytes, most
// significant bit first) by Angle degrees about Centre; pixels from outside take FillBit.
// Raises EZVException when Plane is shorter than its rows.
void RotateMonoPlane(const std::vector<Byte>& Plane, Integer Width, Integer Height, Integer RowAlignBits,
                     const TZVDPoint& Centre, double Angle, Integer FillBit, bool KeepSize,
                     std::vector<Byte>& NewPlane, Integer& NewWidth, Integer& NewHeight);

// The two masks of a one-bit cursor image (hot spot, 40-byte information header, two palette
// entries, the XOR rows, then the AND rows), rotated about the hot spot, rows in the order the
// image stores them.
struct TZVRotatedCursorMasks {
  Integer HotX = 0, HotY = 0, Width = 0, Height = 0;
  std::vector<Byte> XorMask, AndMask;
};
// False when the image is empty, truncated or not one bit per pixel.
bool RotateCursorMasks(const std::vector<Byte>& CursorImage, double Angle, TZVRotatedCursorMasks& Masks);
// The cursor resource ResourceName (RT_CURSOR) rotated by Angle degrees; 0 when it is missing
// or not one bit per pixel.
HCURSOR LoadRotatedCursor(const std::string& ResourceName, double Angle);
