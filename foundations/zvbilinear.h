// The weights of a bilinear interpolation, taken once for all the channels of a pixel.
#pragma once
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
