// Small dialogs of the library: the palette picker, the launchers of the palette and system
// colour dialogs, the owner window of a component, and the painted dialog backgrounds.
#pragma once
#include <vector>
#include "Colors.h"
#include "Forms.h"
#include "Messages.h"
#include "zvpixels.h"

class TBitmap;
class TButton;

// A palette picker built in code: one 16 x 16 cell per entry, 32 per row; hovering marks a
// cell, a click picks it and closes the dialog with OK; Cancel (or Escape) cancels.
class TRadudizPaletteDialog : public TForm {
 public:
  explicit TRadudizPaletteDialog(TComponent* AOwner);
  // The caller's entries (not copied; they must live while the dialog runs).
  void SetPalette(const TRGB* Palette, Integer Count);
  // Raises EZVException "Invalid Palette!" without a palette; true when a cell was picked.
  bool Execute();
  // The colour picked, -1 before any.
  TColor ResultColor() const { return FResultColor; }
  // The entry under the mouse, -1 before the mouse was over one.
  Integer HoveredIndex() const { return FHoveredIndex; }
  TButton* CancelButton() const { return FCancelButton; }
  // The entry of a client point, or -1 when the point is on no cell.
  Integer IndexAt(Integer X, Integer Y) const;

 private:
  void PaintCells(TObject* Sender);
  void HoverAt(TObject* Sender, TShiftState Shift, Integer X, Integer Y);
  void Pick(TObject* Sender);
  Integer FHoveredIndex = -1;
  const TRGB* FPalette = nullptr;
  Integer FCount = 0;
  TButton* FCancelButton = nullptr;
  TColor FResultColor = -1;
};

// Runs the palette dialog (owned by the active form), at (X, Y) when either is non-zero and the
// dialog fits on the screen there, else centred; on a pick Color becomes the picked colour.
bool ExecutePaletteDialog(TColor& Color, const TRGB* Palette, Integer Count, Integer X, Integer Y);
// Runs the system colour dialog with the custom colours of the global settings, starting at
// Color, at screen position (X, Y) when either is non-zero (top-most, not resized); on
// confirmation Color becomes the chosen colour. The custom colours go back to the settings
// whether or not the user confirmed.
bool ExecuteColorDialog(TColor& Color, Integer X, Integer Y);
// The window of the first windowed control among Component and its owners, when it exists.
HWND GetOwnerWindowHandle(TComponent* Component);

// n values of a Gaussian over t = 2i/n - 1, scaled so that the largest is High and zero would
// be Low.
void FillGaussianRamp(Integer n, double Low, double High, double Sigma, std::vector<double>& Values);
// Background style 1: 24-bit grey stripes repeating every four rows.
void PaintStripesBackground(TBitmap* Bitmap, Integer Width, Integer Height);
// Background style 2: 24-bit brushed metal, a horizontal Gaussian ramp with random streaks
// (different on every call).
void PaintBrushedMetalBackground(TBitmap* Bitmap, Integer Width, Integer Height);
