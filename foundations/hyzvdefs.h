// Shared definitions of the image library: its exception, enumerations, arrays and points.
#pragma once
#include <array>
#include <functional>
#include <string>
#include <vector>
#include "Classes.h"
#include "SysUtils.h"
#include "zvpixels.h"

// Adds no members and inherits every constructor, so a handler can catch the library's own errors
// apart from others, while a handler for Exception still receives them.
class EZVException : public Exception {
 public:
  using Exception::Exception;
};

// Values follow the order of the names, from rfNone = 0 to rfWICFant = 17, so inserting a name in
// the middle renumbers those after it.
enum TResampleFilter : uint8_t {
  rfNone, rfTriangle, rfHermite, rfBell, rfBSpline, rfLanczos3, rfMitchell, rfNearest, rfLinear,
  rfFastLinear, rfBilinear, rfBicubic, rfProjectBW, rfProjectWB, rfWICNearestNeighbor, rfWICLinear,
  rfWICCubic, rfWICFant
};

enum TZVBackgroundStyle : uint8_t {
  zvbsSolid, zvbsHorizontal, zvbsVertical, zvbsFDiagonal, zvbsBDiagonal, zvbsCross, zvbsDiagCross,
  zvbsChessboard, zvbsDiagonals, zvbsCropped, zvbsCropShadow, zvbsGradient, zvbsSoftShadow,
  zvbsPhotoLike, zvbsBlurredImage
};

// Eleven units, zvuPixels = 0 to zvuMiles = 10, the same number as the strings in TZVMeasureUnits;
// a new unit needs that array's size raised too.
enum TZVUnits : uint8_t {
  zvuPixels, zvuInches, zvuKM, zvuMeters, zvuCentimeters, zvuMillimeters, zvuMicrons, zvuNanometers,
  zvuFeet, zvuYards, zvuMiles
};
using TZVMeasureUnits = std::array<std::string, 11>;

enum TZVShowFormats : uint8_t {
  zvsfImagesAndVideos, zvsfImagesOnly, zvsfVideosOnly, zvsfAllOnly, zvsfLayerFormatsOnly,
  zvsfLayerFormatsPriority
};

enum TZVMediaFountationNotifyType : uint8_t { zvmfnFRAME, zvmfnSTARTINGCAPTURE, zvmfnENDOFSTREAM };

// Progress event of components: (Sender, percent).
using TZVProgressEvent = std::function<void(TObject* Sender, Integer per)>;

// Equality compares the doubles exactly, with no tolerance: 0.1 + 0.2 does not equal 0.3, and a
// NaN coordinate makes a point unequal even to itself.
struct TZVDPoint {
  double X = 0, Y = 0;
  bool operator==(const TZVDPoint&) const = default;
};

using TZVArrayOfTPoint = std::vector<TPoint>;
using TZVArrayOfAnsiChar = std::vector<char>;
using TZVDPointArray = std::vector<TZVDPoint>;
using TZVArrayOfByte = std::vector<Byte>;
using TZVArrayOfPointer = std::vector<void*>;
using TZVArrayOfInteger = std::vector<Integer>;
using TZVArrayOfDWord = std::vector<DWord>;

inline TZVDPoint MakeDPoint(double X, double Y) { return TZVDPoint{X, Y}; }
// Rounds half to even on both axes.
inline TPoint DPointToPoint(const TZVDPoint& P) {
  // For example (2.5, 3.5) becomes (2, 4). The casts do not clamp, so both coordinates must
  // already fit an Integer.
  return TPoint{static_cast<Integer>(Round(P.X)), static_cast<Integer>(Round(P.Y))};
}

// Soft-shadow settings of layers and vector objects. Offsets and radius are in pixels.
class TZVVSoftShadow : public TObject {
 public:
  bool Enabled = false;
  double Radius = 3.0;
  Integer OffsetX = 3;
  Integer OffsetY = 3;
  Integer Intensity = 100;  // percent
  TRGB ShadowColor{};       // black
  // Copies all six fields.
  void Assign(const TZVVSoftShadow& Source) {
    // The fields are copied one by one, so a field added to the class has to be added here as
    // well.
    Enabled = Source.Enabled;
    Radius = Source.Radius;
    OffsetX = Source.OffsetX;
    OffsetY = Source.OffsetY;
    Intensity = Source.Intensity;
    ShadowColor = Source.ShadowColor;
  }
};
