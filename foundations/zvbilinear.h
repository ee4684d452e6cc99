// The weights of a bilinear interpolation, taken once for all the channels of a pixel.
#pragma once
#include <cmath>
#include "SysTypes.h"
#include "SysUtils.h"

// At the fractions of X and Y; BilinearInterpolate (zvgeometry.h) is one channel of it, so a
// caller interpolating several channels gets the very same values.
struct TZVBilinearWeights {
  long double FX, FY;
  TZVBilinearWeights(double X, double Y)
      : FX(X - static_cast<long double>(Trunc(X))), FY(Y - static_cast<long double>(Trunc(Y))) {
    if (FX < 0) FX += 1;
    if (FY < 0) FY += 1;
  }
  Integer operator()(Integer V00, Integer V10, Integer V01, Integer V11) const {
    return static_cast<Integer>(Trunc((1 - FY) * ((1 - FX) * V00 + FX * V10) + FY * ((1 - FX) * V01 + FX * V11)));
  }
};

// The very values of TZVBilinearWeights for channel values of at most 16 bits, mostly without its
// slow extended arithmetic: the sum in doubles lies well within Margin of the extended one, so where it
// is farther than Margin from a whole number both truncate alike. Near one the extended sum
// decides, except on a flat spot of bytes (the four values the same) with fractions of 0 or at
// least 1/16: there every extended product and sum is exact, so it gives the value itself.
class TZVQuickBilinearWeights {
 public:
  static constexpr double Margin = 1e-9;
  TZVQuickBilinearWeights(double X, double Y) : FX(X), FY(Y) {
    X1 = X - std::trunc(X);
    Y1 = Y - std::trunc(Y);
    if (X1 < 0) X1 += 1;
    if (Y1 < 0) Y1 += 1;
    X0 = 1 - X1;
    Y0 = 1 - Y1;
    // For X and Y >= 0 the fractions are the extended ones exactly.
    FCoarse = X >= 0 && Y >= 0 && (X1 == 0 || X1 >= 1.0 / 16) && (Y1 == 0 || Y1 >= 1.0 / 16);
  }
  Integer operator()(Integer V00, Integer V10, Integer V01, Integer V11) const {
    if (FCoarse && V00 == V10 && V00 == V01 && V00 == V11 && V00 >= 0 && V00 <= 255) return V00;
    const double r = Y0 * (X0 * V00 + X1 * V10) + Y1 * (X0 * V01 + X1 * V11);
    const double whole = std::floor(r), part = r - whole;
    if (part > Margin && part < 1 - Margin) return static_cast<Integer>(r < 0 ? whole + 1 : whole);
    return TZVBilinearWeights(FX, FY)(V00, V10, V01, V11);
  }

 private:
  double FX, FY, X1, X0, Y1, Y0;
  bool FCoarse;
};
