// Fixtures shared by the editor's tests: the library started once, an editor hosted on a form
// and pixel helpers.
#pragma once
#include <functional>
#include <memory>
#include <vector>
#include "Forms.h"
#include "zvvect.h"

namespace vecttest {

// A form of the given client size holding an editor that fills it (no border), off screen,
// with a white W x H image at 100 %.
struct THostedVect {
  std::unique_ptr<TForm> Form;
  TRadudizVect* View = nullptr;
  THostedVect(Integer ClientW, Integer ClientH, Integer ImageW, Integer ImageH);
  ~THostedVect();
  // Composes the back buffer now and returns it.
  TZVBitmap* Compose();
};

// The colour of a 24-bit pixel as 0x00BBGGRR.
TColor PixelAt(TZVBitmap* B, Integer X, Integer Y);
// The number of pixels of the rectangle (inclusive) whose colour is C.
Integer CountColour(TZVBitmap* B, const TRect& R, TColor C);
// A record of the kind with the box, opaque, pen colour Pen and brush Brush (clear when
// clNone).
TZVVObjectRecord MakeObject(TZVVObjectKind Kind, Integer L, Integer T, Integer R, Integer B, TColor Pen,
                            TColor Brush = clNone);

// Another picture (W x H of colour C) opened into the view, as a file is opened: through its
// input/output component.
bool OpenPicture(TRadudizVect* V, Integer W, Integer H, TColor C);

// Every public way to change an object from code, each on an object of its kind among those
// AddObjectsToChange adds: a setter, a record or picture handed out, a move, the measure scale.
struct TObjectChange {
  const char* Name;
  TZVVObjectKind Kind;
  std::function<void(TRadudizVect* V, Integer hobj)> Change;
};
const std::vector<TObjectChange>& EveryObjectChange();
// A box, a text, a polyline (its points not yet in its box's frame), an angle and a bitmap, each
// somewhere in the top-left 120 x 120 pixels.
void AddObjectsToChange(TRadudizVect* V);
// The first drawn object of the kind (-1 none).
Integer FirstOfKind(const TRadudizVect* V, TZVVObjectKind Kind);

}  // namespace vecttest
