// Filters and effects: the radial wave distortion, the separable Gaussian blur, soft drop
// shadows built from the alpha plane, rounded corners cut into the alpha plane, and 3 x 3
// convolutions with their named presets.
#pragma once
#include <array>
#include "hyzvdefs.h"
#include "zvpixels.h"

class TObject;
class TZVBitmap;

// A 3 x 3 kernel read row by row (the first row applies to the row above the pixel, the first
// column to the pixel on the left) and its divisor (0 is taken as 1).
struct TZVConvolutionPreset {
  Integer Kernel[9];
  Integer Divisor;
};

enum TZVConvolutionPresetIndex : uint8_t {
  zvcpNone,
  zvcpBlur,
  zvcpEdges,
  zvcpEmboss,
  zvcpHighPass1,
  zvcpHighPass2,
  zvcpHighPass3,
  zvcpLowPass1,
  zvcpLowPass2,
  zvcpCount
};

// The built-in presets and their names, indexed by TZVConvolutionPresetIndex.
extern const std::array<TZVConvolutionPreset, zvcpCount> kZVConvolutionPresets;
extern const std::array<const char*, zvcpCount> kZVConvolutionPresetNames;

// Radius 1..100 and the 16.16 weights of offsets -100..100 (Weights[100 + i] for offset i).
struct TZVGaussianKernel {
  Integer Radius = 1;
  std::array<Integer, 201> Weights{};
  Integer Weight(Integer Offset) const { return Weights[size_t(100 + Offset)]; }
};

// Where the radial wave takes each pixel of a W x H image from: the top-left pixel of a 2 x 2
// block of the undistorted image and the bilinear weights inside it. ApplyWave samples through
// it; a caller that composes other per-pixel work with the wave in one pass samples alike.
class TZVWaveGeometry {
 public:
  struct TSample {
    Integer X, Y;  // 0..W-2 and 0..H-2 (0 for an image one pixel wide or high)
    double FX, FY;
  };
  TZVWaveGeometry(Integer Width, Integer Height, Integer Amplitude, Integer WaveLength, Integer Phase,
                  bool Reflective);
  TSample At(Integer X, Integer Y) const { return At(X, Y, Swing(X, Y)); }
  // Rows Y and H-1-Y at once (Bottom is left alone when they are the same row), each W samples
  // equal to At's: the pixels mirrored across the middle lines share their swing, so its sine
  // is taken once for four of them.
  void RowPair(Integer Y, TSample* Top, TSample* Bottom) const;
  // The same for N columns from X0 and their mirrors, so that a row needs no whole-width buffer:
  // Top[i] and Bottom[i] for column X0+i, Top[N+i] and Bottom[N+i] for column W-1-X0-i. The
  // columns lie in the left half, the middle one included: X0 + N <= (W + 1) / 2.
  void RowPairColumns(Integer Y, Integer X0, Integer N, TSample* Top, TSample* Bottom) const;
  // One axis of a sample: the first of the two pixels along it and the fraction between them.
  struct TAxis {
    Integer I;
    double F;
  };
  // The samples of RowPairColumns by axis, each axis taken once: the columns' U[i] (column X0+i)
  // and U[N+i] (column W-1-X0-i), the same in both rows, and the rows' V[i] (row Y) and V[N+i]
  // (row H-1-Y), the same for a column and its mirror. So Top[i] is {U[i].I, V[i].I, U[i].F,
  // V[i].F}, Bottom[N+i] {U[N+i].I, V[N+i].I, U[N+i].F, V[N+i].F}. V[N+i] is left alone when the
  // rows are the same.
  void RowPairAxes(Integer Y, Integer X0, Integer N, TAxis* U, TAxis* V) const;

 private:
  // How far the wave moves the pixel, before the aspect scale; the same for mirrored pixels.
  double Swing(Integer X, Integer Y) const;
  // The same from the squared distance to the centre, scaled.
  double SwingAt(double Distance2) const;
  TSample At(Integer X, Integer Y, double Swing) const;
  // Where the pixel at scaled offset D from the centre C (scale S, image size Size) is taken from
  // along one axis.
  TAxis Axis(double D, double Swing, double C, double S, Integer Size) const;

  Integer FW, FH;
  double FAmplitude, FL, FPh, FCx, FCy, FSx, FSy;
  bool FReflective;
};

// Marks the upper halves of the vector registers unused (x86 processors with AVX; nothing
// elsewhere). Code elsewhere in the process (the platform's start-up) may leave them in use, and
// worker threads inherit that: then every switch between this library's plain SSE instructions and
// the mathematics library's AVX routines (the sine among them) costs dozens of cycles, and the
// plain instructions themselves wait on the registers' old contents. Long loops that call such
// routines clear them first.
void ZVClearUpperVectorState();

// Radial wave on zv8g, zv24RGB, zvCMYK and zv32RGBA (the alpha plane first, alike). Nothing
// when Amplitude or WaveLength is 0. Progress gets the finished share after every row.
void ApplyWave(TZVBitmap* Bitmap, Integer Amplitude, Integer WaveLength, TZVProgressRecord& Progress,
               bool Reflective, Integer Phase);

// zv8g only; x2 and y2 exclusive, the rectangle limited to the image.
void ApplyConvolution3x3Gray8(TZVBitmap* Bitmap, const TZVConvolutionPreset& Preset, Integer x1, Integer y1,
                              Integer x2, Integer y2);

void BuildGaussianKernel(TZVGaussianKernel& Kernel, double Sigma);
// zv8g and zv24RGB; nothing for Sigma <= 0.
void GaussianBlur(TZVBitmap* Bitmap, TObject* Sender, const TZVProgressEvent& Progress, double Sigma);
// zv8g only, inclusive corners limited to the image; the rectangle's edge values repeat.
void GaussianBlurRectGray8(TZVBitmap* Bitmap, Integer x1, Integer y1, Integer x2, Integer y2, double Sigma);

Integer SoftShadowMargin(Integer OffsetX, Integer OffsetY, double Radius);
// A shadow of the opaque part where the image is transparent; Color is a packed TRGB value.
void AddSoftShadow(TZVBitmap* Bitmap, Integer OffsetX, Integer OffsetY, TObject* Sender,
                   const TZVProgressEvent& Progress, Integer AlphaThreshold, DWord Color, bool Enlarge,
                   Integer Intensity, double Radius);
// The same within the inclusive rectangle; returns the margin used around it.
Integer AddSoftShadowInRect(TZVBitmap* Bitmap, Integer OffsetX, Integer OffsetY, Integer x1, Integer y1, Integer x2,
                            Integer y2, DWord Color, Integer Intensity, double Radius);

// Cuts the four corners out of the alpha plane (created when missing).
void RoundCornersAlpha(TZVBitmap* Bitmap, Integer RadiusX, Integer RadiusY);
