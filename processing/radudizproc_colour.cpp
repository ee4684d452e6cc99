// The component's colour operations over the kernels of radudizproc_colourops.cpp.
#include "radudizproc_colour.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "radudizproc.h"
#include "zvcms.h"
#include "zvcolors.h"
#include "zvmask.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"

// ---- the component's colour operations ----

void TRadudizProc::ConvertToGray() {
  // GrayRect24 returns without a change on any other format, so zv24RGB alone is asked for.
  RunOperation({zv24RGB}, 242, 34, [this](TZVBitmap* b, Integer x1, Integer y1, Integer x2, Integer y2) {
    GrayRect24(b, x1, y1, x2, y2, OnProgress, this);
  });
}

void TRadudizProc::Fill(const TRGB& Color) {
  // No format is asked for, since FillRectColor has a path for each: it writes zv1g, zv8g and
  // zv24RGB rows itself and hands the others to the bitmap's own FillRect.
  RunOperation({}, 181, 47, [this, Color](TZVBitmap* b, Integer x1, Integer y1, Integer x2, Integer y2) {
    FillRectColor(b, x1, y1, x2, y2, PackedFromRGB(Color), OnProgress, this);
  });
}

void TRadudizProc::TransparentColor(Integer Alpha, const TRGB& MinColor, const TRGB& MaxColor) {
  // With a zv1g picture MinColor alone picks the pixels; MaxColor counts just for zv24RGB.
  RunOperation({zv1g, zv24RGB}, 59, 90,
            [this, Alpha, MinColor, MaxColor](TZVBitmap* b, Integer x1, Integer y1, Integer x2, Integer y2) {
              SetAlphaInColorRange(b, x1, y1, x2, y2, PackedFromRGB(MinColor), PackedFromRGB(MaxColor), Alpha,
                                   OnProgress, this);
            });
}

void TRadudizProc::Clear() {
  if (!PrepareBitmap(TZVPixelFormatSet{}, true)) return;
  // The undo step has to come before Fill, which overwrites the pixels it is to keep.
  if (FAutoUndo) SaveUndoCaptioned(UndoCaption(84), zvuImage, true, 19);
  FBitmap->Fill(double(GetBackground()));
  ImageChanged();
  NotifyFinishWork();
}
