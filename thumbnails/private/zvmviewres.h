// The thumbnail view's pictures that come from the platform: the check-box glyphs drawn by the
// widget style, and the two placeholder pages kept as PNG resources.
#pragma once
#include <memory>
#include "SysTypes.h"

class TZVBitmap;
class TCanvas;

// The style's check-box indicator, checked or not, at its indicator size: 24-bit with alpha.
std::unique_ptr<TZVBitmap> MakeMViewCheckGlyph(bool Checked);
// Resource 1000 (loading) or 1001 (unknown format), decoded once; nullptr for another id or
// when the resource cannot be read.
const TZVBitmap* MViewInternalPicture(Integer Id);
