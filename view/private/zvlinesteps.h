// The points of a straight stroke between two pointer positions, one per pixel along its longer
// axis, as the brush and the clone tool lay their dabs and patches.
#pragma once
#include <algorithm>
#include <cstdlib>
#include "SysTypes.h"
#include "SysUtils.h"

// Calls Visit with each point from the end nearer the axis' start to the other, both ends
// included. From and To differ.
template <typename TVisit>
void ForEachLineStep(TPoint From, TPoint To, TVisit&& Visit) {
  const Integer dx = To.X - From.X, dy = To.Y - From.Y;
  const bool alongX = std::abs(dx) >= std::abs(dy);
  const Integer n = std::max(std::abs(dx), std::abs(dy));
  const TPoint a = alongX ? (dx >= 0 ? From : To) : (dy >= 0 ? From : To);
  const TPoint b = a == From ? To : From;
  const Integer shortDist = alongX ? b.Y - a.Y : b.X - a.X;
  for (Integer i = 0; i <= n; ++i) {
    const Integer o = Integer(Round(double(i) / n * shortDist));
    Visit(alongX ? TPoint{a.X + i, a.Y + o} : TPoint{a.X + o, a.Y + i});
  }
}
