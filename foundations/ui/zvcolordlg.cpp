/*
 * Lets the user pick a colour from a palette grid or the system colour dialog, and paints two grey
 * backgrounds into bitmaps. In the palette picker, mouse moves set FHoveredIndex through IndexAt,
 * painting marks that cell, and a click turns its entry into FResultColor and ends the modal run.
 * SetPalette has to come before Execute, which throws without a palette. Both launchers write the
 * caller's Color only after a confirmed dialog. The backgrounds take their grey levels from
 * FillGaussianRamp and write them straight into the scan lines.
 */
#include "zvcolordlg.h"

#include <cmath>

#include "Canvas.h"
#include "Dialogs.h"
#include "Graphics.h"
#include "StdCtrls.h"
#include "SysUtils.h"
#include "WinApi.h"
#include "hyzvdefs.h"
#include "zvsettings.h"
#include "zvwordtable.h"
#include "zvscopeexit.h"

namespace {
constexpr Integer kCell = 16;
constexpr Integer kColumns = 32;

TColor EntryColor(const TRGB& e) { return TColorFromRGB(e.r, e.g, e.b); }
}  // namespace

// ---------------------------------------------------------------------------------------------
// TRadudizPaletteDialog

TRadudizPaletteDialog::TRadudizPaletteDialog(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("Palette");
  SetBorderStyle(bsDialog);
  SetBorderIcons(biSystemMenu);
  SetBounds(0, 0, 520, 199);
  SetPosition(poScreenCenter);
  FCancelButton = new TButton(this);
  FCancelButton->SetParent(this);
  FCancelButton->SetCaption("Cancel");
  FCancelButton->SetModalResult(mrCancel);
  FCancelButton->SetCancel(true);
  // Eight rows of cells end at y = 128, so up to 256 entries stay clear of the button.
  FCancelButton->SetTop(136);
  FCancelButton->SetLeft(ClientWidth() - FCancelButton->Width() - 8);
  OnPaint = [this](TObject* s) { PaintCells(s); };
  OnMouseMove = [this](TObject* s, TShiftState sh, Integer x, Integer y) { HoverAt(s, sh, x, y); };
  OnClick = [this](TObject* s) { Pick(s); };
}

void TRadudizPaletteDialog::SetPalette(const TRGB* Palette, Integer Count) {
  FPalette = Palette;
  // A null palette counts as empty, so painting and hit testing never read through it; a negative
  // count also becomes 0.
  FCount = Palette ? std::max(0, Count) : 0;
}

bool TRadudizPaletteDialog::Execute() {
  if (!FPalette) throw EZVException("Invalid Palette!");
  return ShowModal() == mrOk;
}

Integer TRadudizPaletteDialog::IndexAt(Integer X, Integer Y) const {
  // Division truncates towards zero, so a coordinate of 0 still counts as the first cell.
  Integer col = (X - 1) / kCell, row = (Y - 1) / kCell;
  // Past the last column a point belongs to no cell (not to the next row's first).
  if (col < 0 || col >= kColumns || row < 0) return -1;
  // Point (40, 20) gives column 39 / 16 = 2 and row 19 / 16 = 1, so index 34; with 34 entries or
  // fewer that is past the end and gives -1.
  Integer index = row * kColumns + col;
  return index < FCount ? index : -1;
}

void TRadudizPaletteDialog::PaintCells(TObject*) {
  TCanvas* c = Canvas();
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  c->Brush()->SetStyle(bsSolid);
  for (Integer i = 0; i < FCount; ++i) {
    TColor col = EntryColor(FPalette[i]);
    c->Brush()->SetColor(col);
    // Hovering takes precedence over the grey outline of the result. That one is matched by
    // colour, not index, so duplicate entries share it.
    if (i == FHoveredIndex) c->Pen()->SetColor(clBlack);
    else if (col == FResultColor) c->Pen()->SetColor(0x555555);
    else c->Pen()->SetColor(clWhite);
    // Entry 33 starts at (16, 16) and is drawn from (17, 17) to (32, 32). This one-pixel offset is
    // the one IndexAt subtracts, so change both together.
    Integer x = kCell * (i % kColumns), y = kCell * (i / kColumns);
    c->Rectangle(x + 1, y + 1, x + kCell, y + kCell);
  }
}

void TRadudizPaletteDialog::HoverAt(TObject*, TShiftState, Integer X, Integer Y) {
  Integer index = IndexAt(X, Y);
  // Off the cells the last hovered index stays, and a move within the same cell causes no repaint.
  if (index < 0 || index == FHoveredIndex) return;
  FHoveredIndex = index;
  Repaint();
}

void TRadudizPaletteDialog::Pick(TObject*) {
  // The index is -1 until the mouse has been over a cell, and can exceed the count after
  // SetPalette installs a shorter palette.
  if (FHoveredIndex < 0 || FHoveredIndex >= FCount) return;
  FResultColor = EntryColor(FPalette[FHoveredIndex]);
  SetModalResult(mrOk);
}

// ---------------------------------------------------------------------------------------------
// Launchers

bool ExecutePaletteDialog(TColor& Color, const TRGB* Palette, Integer Count, Integer X, Integer Y) {
  std::unique_ptr<TRadudizPaletteDialog> dlg(new TRadudizPaletteDialog(Screen->ActiveForm()));
  // The owner must not free the dialog a second time.
  if (dlg->Owner()) dlg->Owner()->RemoveComponent(dlg.get());
  // (0, 0) means no wish, and the comparison is strict: a dialog 520 wide on a screen of 1920 is
  // moved only for X up to 1399. Otherwise it stays centred.
  if ((X != 0 || Y != 0) && X + dlg->Width() < Screen->Width() && Y + dlg->Height() < Screen->Height()) {
    // The constructor asked for centring, which would override the bounds set next when the form
    // is shown.
    dlg->SetPosition(poDesigned);
    dlg->SetBounds(X, Y, dlg->Width(), dlg->Height());
  }
  dlg->CancelButton()->SetCaption(LookupWordUTF8(4));
  dlg->SetPalette(Palette, Count);
  bool ok = dlg->Execute();
  if (ok) Color = dlg->ResultColor();
  return ok;
}

bool ExecuteColorDialog(TColor& Color, Integer X, Integer Y) {
  TColorDialog dlg(nullptr);
  TZVRadudizGlobalSettings* settings = GetGlobalSettings();
  dlg.CustomColors()->SetText(settings->GetCustomColors());
  dlg.SetColor(Color);
  if (X != 0 || Y != 0) {
    dlg.SetTag(intptr_t(X) + intptr_t(Y) * 100000);
    // The place is taken as given; decoding it from the tag would turn negative coordinates
    // (a monitor left of or above the primary one) into wrong ones.
    dlg.OnShow = [&dlg, X, Y](TObject*) {
      SetWindowPos(dlg.Handle(), HWND_TOPMOST, X, Y, 0, 0, SWP_NOSIZE);
    };
  }
  // Keeping the custom colours allocates: it runs outside a destructor.
  const bool ok =
      ZVFinally([&] { return dlg.Execute(); }, [&] { settings->ColorDialogCustomColors = dlg.CustomColors()->Text(); });
  if (ok) Color = dlg.Color();
  return ok;
}

HWND GetOwnerWindowHandle(TComponent* Component) {
  // The first windowed control decides: if its handle is not allocated the result is 0, and owners
  // further up are not tried.
  for (TComponent* c = Component; c; c = c->Owner())
    if (auto* w = dynamic_cast<TWinControl*>(c)) return w->HandleAllocated() ? w->HandleValue() : 0;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Dialog backgrounds

void FillGaussianRamp(Integer n, double Low, double High, double Sigma, std::vector<double>& Values) {
  Values.assign(size_t(std::max(0, n)), 0.0);
  if (n <= 0) return;
  const long double pi = 3.14159265358979323846264338327950288L;
  long double mx = 0;
  std::vector<long double> v(static_cast<size_t>(n));
  for (Integer i = 0; i < n; ++i) {
    // t runs from -1 up to 1 - 2 / n, so an even n has its peak exactly at i = n / 2. Sigma
    // multiplies t, so a larger one gives a narrower bell.
    long double t = 2.0L * i / n - 1.0L;
    v[size_t(i)] = std::exp(-(long double)Sigma * Sigma * t * t / 2.0L) / (Sigma * std::sqrt(2.0L * pi));
    if (i == 0 || v[size_t(i)] > mx) mx = v[size_t(i)];
  }
  // Dividing by the largest value cancels the constant factor of the Gaussian, leaving only its
  // shape to be scaled.
  for (Integer i = 0; i < n; ++i)
    Values[size_t(i)] = double(mx != 0 ? v[size_t(i)] / mx * ((long double)High - Low) + Low : Low);
}

namespace {
void MakeRgb24(TBitmap* Bitmap, Integer Width, Integer Height) {
  Bitmap->SetPixelFormat(pf24bit);
  Bitmap->SetSize(std::max(0, Width), std::max(0, Height));
}
}  // namespace

void PaintStripesBackground(TBitmap* Bitmap, Integer Width, Integer Height) {
  if (!Bitmap) return;
  MakeRgb24(Bitmap, Width, Height);
  std::vector<double> levels;
  // The four levels truncate to 240, 251, 255 and 251, which repeat down the bitmap.
  FillGaussianRamp(4, 130, 255, 0.5, levels);
  for (Integer y = 0; y < Bitmap->Height(); ++y) {
    Byte g = Byte(Trunc(levels[size_t(y % 4)]));
    auto* row = static_cast<Byte*>(Bitmap->ScanLine(y));
    std::fill(row, row + size_t(Bitmap->Width()) * 3, g);
  }
  Bitmap->Changed();
}

void PaintBrushedMetalBackground(TBitmap* Bitmap, Integer Width, Integer Height) {
  if (!Bitmap) return;
  MakeRgb24(Bitmap, Width, Height);
  Integer w = Bitmap->Width();
  std::vector<double> levels;
  FillGaussianRamp(w, 160, 208, 3, levels);
  // The noise carries over from one row to the next, while the run counter starts again in each
  // row.
  Byte noise = 0;
  for (Integer y = 0; y < Bitmap->Height(); ++y) {
    auto* row = static_cast<Byte*>(Bitmap->ScanLine(y));
    Integer counter = 0;
    for (Integer x = 0; x < w; ++x) {
      Byte g = Byte(Trunc(levels[size_t(x)]) + noise);  // 8-bit wrap-around
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = g;
      ++counter;
      // The longer a streak, the likelier it ends: at w = 400 a run of 50 pixels ends with a
      // chance of 50 in 500.
      if (counter > Random(w + 100)) {
        // At most 10 is added to a level of at most 208, so the sum stays within a byte.
        noise = Byte(Random(11));
        counter = 0;
      }
    }
  }
  Bitmap->Changed();
}
