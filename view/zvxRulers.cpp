// The ruler strip: one scale band and one grip band drawn into the strip's own bitmap.
#include "zvxRulers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "CompilerWarnings.h"
#include "StrUtils.h"
#include "zvxBitmaps.h"
#include "zvsettings.h"
#include "zvtexthelpers.h"

namespace {
// Labels are at least a pixel apart after at most this many doublings; a scale that needs more
// draws nothing rather than looping.
constexpr Integer kMaxStepDoublings = 64;
// Ticks of one step drawn at most (a strip is never longer than this many pixels).
constexpr Int64 kMaxTicks = 1 << 16;
}  // namespace

TZVRuler::TZVRuler(IZVRulerOwner* Owner) : FOwner(Owner) {
  const TWinControl* control = Owner->RulerControl();
  // The depth of 24 bits matters: ShiftScaleBand moves pixels as groups of 3 bytes.
  FBitmap = std::make_unique<TBitmap>(std::max(0, control->Width()), std::max(0, control->Height()), pf24bit);
  FFont = std::make_unique<TFont>();
  FFont->Assign(*control->Font());
  // Installed after the Assign above, so copying the control's font does not already run the
  // handler.
  FFont->OnChange = [this](TObject*) {
    if (OnFontChange) OnFontChange();
    Refresh();
  };
  SetGripCount(1);
  Refresh();
}

TZVRuler::~TZVRuler() = default;

void TZVRuler::SetSize(Integer W, Integer H) {
  W = std::max(0, W);
  H = std::max(0, H);
  // Just a real change of size drops what is known of the drawn bands. TZVViewRulerParams::Update
  // calls this on each layout, mostly to pass an unchanged size.
  if (W != FBitmap->Width() || H != FBitmap->Height()) {
    FBitmap->SetSize(W, H);
    ForgetContent();
  }
  Refresh();
}

// Shrinking removes grips from the end, and those that stay keep their settings. New grips start
// with the theme or default colour, the default style and the ruler's range as limits.
void TZVRuler::SetGripCount(Integer Value) {
  Value = std::max(0, Value);
  if (Value < GripCount()) {
    FGrips.resize(size_t(Value));  // frees from the end
  } else {
    while (GripCount() < Value) {
      auto g = std::make_unique<TZVRulerGrip>();
      g->Color = LookupThemeColor(19, FDefaultGripColor, false);
      g->Style = DefaultGripStyle;
      g->Minimum = RangeMin;
      g->Maximum = RangeMax;
      FGrips.push_back(std::move(g));
    }
  }
  Refresh();
}

// An index out of range gives 0, which is also a valid position, so callers that must tell them
// apart check GripCount.
double TZVRuler::GripPos(Integer Index) const {
  return Index >= 0 && Index < GripCount() ? FGrips[size_t(Index)]->Position : 0.0;
}

// Sets the position as given, without the limits and the event that SetGripPos applies.
void TZVRuler::SetGripPosition(Integer Index, double Value) {
  if (Index < 0 || Index >= GripCount()) return;
  FGrips[size_t(Index)]->Position = Value;
  Refresh();
}

TColor TZVRuler::GripColor(Integer Index) const {
  return Index >= 0 && Index < GripCount() ? FGrips[size_t(Index)]->Color : clNone;
}

Byte TZVRuler::GripStyle(Integer Index) const {
  return Index >= 0 && Index < GripCount() ? FGrips[size_t(Index)]->Style : 0;
}

void TZVRuler::SetGripStyle(Integer Index, Byte Value) {
  if (Index < 0 || Index >= GripCount()) return;
  FGrips[size_t(Index)]->Style = Value;
  // A grip styled by itself no longer follows SetDefaultGripColor.
  FGrips[size_t(Index)]->FollowsDefaultColor = false;
  Refresh();
}

// Limits take effect when Maximum is above Minimum; equal values mean no limit. The current
// position is not adjusted here, that happens when the grip next moves.
void TZVRuler::SetGripLimits(Integer Index, double Minimum, double Maximum) {
  if (Index < 0 || Index >= GripCount()) return;
  FGrips[size_t(Index)]->Minimum = Minimum;
  FGrips[size_t(Index)]->Maximum = Maximum;
}

void TZVRuler::SetDefaultGripColor(TColor Value) {
  FDefaultGripColor = Value;
  for (auto& g : FGrips)
    if (g->FollowsDefaultColor) g->Color = Value;
  Refresh();
}

void TZVRuler::SetFrameLine(bool Value) { FFrameLine = Value; Refresh(); }
void TZVRuler::SetViewStart(double Value) { FStart = Value; Refresh(); }

void TZVRuler::SetScale(double Value) {
  // At design time a ruler fitted to its range keeps the scale that Update derives from the range.
  if (FOwner->RulerControl()->ComponentState().Contains(csDesigning) && RangeFit) return;
  FScale = Value;
  Refresh();
}

void TZVRuler::ResizeToOwner() {
  const TWinControl* control = FOwner->RulerControl();
  // Takes the control's size less the offsets in both directions, so a strip's own size has to be
  // set after the offsets.
  FBitmap->SetSize(std::max(0, control->Width() - FOffsetX), std::max(0, control->Height() - FOffsetY));
  ForgetContent();
}

void TZVRuler::SetOffsetX(Integer Value) {
  if (Value != FOffsetX) {
    FOffsetX = Value;
    ResizeToOwner();
  }
  Refresh();
}

void TZVRuler::SetOffsetY(Integer Value) {
  if (Value != FOffsetY) {
    FOffsetY = Value;
    ResizeToOwner();
  }
  Refresh();
}

void TZVRuler::SetScaleColor(TColor Value) { FScaleColor = Value; Refresh(); }
void TZVRuler::SetOrientation(Byte Value) { FOrientation = Value ? 1 : 0; Refresh(); }
void TZVRuler::SetDecimals(Integer Value) { FDecimals = Value; Refresh(); }

// Nested locks count, and the last unlock draws with its own two flags. The count is held at 0, so
// an unlock without a lock just updates.
void TZVRuler::UnlockUpdate(bool RedrawScale, bool InvalidateOwner) {
  if (--FUpdateLock <= 0) {
    FUpdateLock = 0;
    Update(RedrawScale, InvalidateOwner);
  }
}

void TZVRuler::InvalidateOwnerRulers() { FOwner->RulerInvalidateRulers(); }

Integer TZVRuler::ScaleSize() const {
  if (!ShowScale) return 0;
  const Integer t = Thickness();
  // The scale gets what the grip band leaves, but at least the font height plus 6. With thickness
  // 30, grip band 10 and font height -12 that is max(20, 18) = 20.
  Integer s = std::max(t - GripBand, std::abs(FFont->Height()) + 6);
  // Keeps 3 pixels for the grips in a thin strip: thickness 20 with the same font gives 18 at
  // first, and then 17. A very thin strip can go to zero or below, which PaintScale treats as
  // having no scale.
  if (GripBand > 0 && t < s + 3) s = t - 3;
  return s;
}

void TZVRuler::Update(bool RedrawScale, bool InvalidateOwner) {
  if (FUpdateLock > 0 || FOwner->RulerPaintLockCount() > 0 || !FOwner->RulerShowRulers().Contains(Dir())) return;
  if (RangeFit && RangeMax > RangeMin) {
    // The range fills the strip: 800 pixels for 0 to 400 give scale 2. The scale has changed
    // without SetScale, so the scale band has to be drawn again.
    FScale = FBitmap->Width() / (RangeMax - RangeMin);
    ClampViewStart();
    RedrawScale = true;
  }
  PaintGrips();
  if (RedrawScale) PaintScale();
  // Comes last, because the bands are filled right up to the edge and would cover the line.
  if (FFrameLine && FBitmap->Width() > 0 && FBitmap->Height() > 0) {
    TCanvas* c = FBitmap->Canvas();
    c->Pen()->SetStyle(psSolid);
    c->Pen()->SetMode(pmCopy);
    c->Pen()->SetWidth(1);
    c->Pen()->SetColor(LookupThemeColor(18, clBtnShadow, false));
    const Integer w = FBitmap->Width(), h = FBitmap->Height();
    if (FOrientation == 0) {
      const Integer y = Side == 0 ? h - 1 : 0;
      c->MoveTo(0, y);
      c->LineTo(w, y);
    } else {
      const Integer x = Side == 0 ? w - 1 : 0;
      c->MoveTo(x, 0);
      c->LineTo(x, h);
    }
  }
  if (InvalidateOwner) InvalidateOwnerRulers();
}

// Doubles both steps together until labels are far enough apart, which keeps the number of minor
// ticks per label. With LabelStep 100, scale 0.1 and a spacing of 50, the distance goes 10, 20,
// 40, 80 and the label step ends at 800. False means that no ticks can be drawn.
bool TZVRuler::EffectiveSteps(double& Label, double& Minor) const {
  Label = LabelStep;
  Minor = MinorStep;
  const double px = Label * FScale;
  if (!std::isfinite(px) || px <= 0.0) return false;
  // A distance that rounds to 0 counts as 1 pixel.
  for (Integer i = 0; std::max<Int64>(1, Round(Label * FScale)) < MinLabelSpacing; ++i) {
    if (i == kMaxStepDoublings) return false;
    Label *= 2;
    Minor *= 2;
  }
  return std::isfinite(Label * FScale);
}

std::string TZVRuler::LabelText(double Value) const {
  std::string text;
  if (HexLabels) {
    // The digits come from the truncated magnitude and the sign is put in front by hand, so -26.7
    // gives "-1A". The test for zero keeps -0.4 from becoming "-0".
    const Int64 v = Trunc(std::fabs(Value));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
    ZV_GCC_WARNING_OFF("-Wrestrict")  // GCC 12 false positive on copying a literal (CompilerWarnings.h)
    text = (Value < 0 && v != 0 ? "-" : "") + std::string(buf);
    ZV_GCC_WARNING_ON
  } else {
    text = FormatMeasure(FDecimals, true, Value);
  }
  // The handler may replace the text, which is why PaintScale does not trust unchanged inputs
  // while one is set.
  if (OnRulerGetText) OnRulerGetText(FOwner->RulerControl(), Dir(), Value, text);
  return text;
}

// Widths are kept per text for one font. A change in any of the listed font properties empties the
// table and resets FLabelHeight, which CollectTicks then measures again.
Integer TZVRuler::LabelWidth(TCanvas* C, const std::string& Text) {
  const TFont* f = C->Font();
  TLabelFont now{f->Name(), f->Height(), f->PixelsPerInch(), f->Style(), f->Charset(), f->Pitch(), f->Quality()};
  if (!(now == FLabelFont)) {
    FLabelFont = std::move(now);
    FLabelWidths.clear();
    FLabelHeight = -1;
  }
  // Labels of a few zooms are kept; past that the table starts again.
  if (FLabelWidths.size() > 4096) FLabelWidths.clear();
  auto it = FLabelWidths.find(Text);
  if (it != FLabelWidths.end()) return it->second;
  const Integer w = C->TextWidth(Text);
  FLabelWidths.emplace(Text, w);
  return w;
}

void TZVRuler::CollectTicks(TCanvas* C, double Step, Integer Divisor, bool Labels, TColor LabelColor, TColor GreyColor,
                            std::vector<TTick>& Out) {
  // Written as a negation so that NaN is turned away too.
  if (!(Step > 0.0) || !std::isfinite(Step)) return;
  const Integer len = Length(), t = Thickness();
  // The two extra ticks cover the one at or before the start and the partly visible step at the
  // end: 800 pixels at scale 2 with step 50 give 8 + 2 = 10.
  const double count = std::floor(len / FScale / Step) + 2;
  if (!std::isfinite(count) || count > double(kMaxTicks)) return;
  const double extent = FOrientation == 0 ? FOwner->RulerImageBitmap()->Width() : FOwner->RulerImageBitmap()->Height();
  // With start 130 and step 50 the first index is 2, so the first tick is 100, which at scale 2
  // lies at pixel -60.
  const Int64 firstIndex = Trunc(FStart / Step);
  const double first = Step * double(firstIndex);
  for (Int64 i = 0; i < Int64(count); ++i) {
    // Multiplied out from the first tick and not summed up, so rounding errors do not grow along
    // the strip.
    const double v = first + double(i) * Step;
    Integer p = Integer(Round((v - FStart) * FScale));
    if (Reversed) p = len - p;
    const bool inRange = v >= 0 && v <= extent;
    if (!inRange && !GreyOutside) continue;
    TTick k;
    // Counted from value zero and not from the strip's edge, so a tick keeps its index when the
    // view scrolls. PaintScale pairs old and new ticks by it.
    k.Index = firstIndex + i;
    k.Pass = Labels ? 0 : 1;
    k.P = p;
    k.Color = inRange || !GreyOutside ? LabelColor : GreyColor;
    if (Labels) {
      k.Text = LabelText(v);
      k.TextW = LabelWidth(C, k.Text);
      if (FOrientation == 0) {
        if (FLabelHeight < 0) FLabelHeight = C->TextHeight(k.Text);
        k.TextX = p - k.TextW / 2;
        k.TextY = Side == 0 ? 0 : t - FLabelHeight;
        // A label that would be cut off at the strip's start is left out, while its tick line is
        // still drawn.
        k.Shown = k.TextX > 0;
      } else if (Side == 0) {
        // The text is turned to read upward, so it starts below the tick and ends above it.
        k.TextX = 0, k.TextY = p + k.TextW / 2;
        k.Shown = p > k.TextW - k.TextW / 2;
      } else {
        k.TextX = t, k.TextY = p - k.TextW / 2;
        k.Shown = p - k.TextW / 2 > 0;
      }
    }
    Out.push_back(std::move(k));
  }
}

// Gives the half-open range along the strip that a tick may touch. A tick at 100 with a label 30
// wide and font height -12 has TextX 85 and margin 8, which gives 77 to 123.
void TZVRuler::TickSpan(const TTick& T, Integer& From, Integer& To) const {
  // A pixel either side of the line, and a margin for what the glyphs reach beyond their advance.
  From = T.P - 1;
  To = T.P + 2;
  if (!T.Shown) return;
  const Integer m = 2 + std::abs(FFont->Height()) / 2;
  // Text reading upward covers the pixels before its anchor; in the other cases it covers those
  // after it.
  const Integer a = FOrientation == 0 ? T.TextX : Side == 0 ? T.TextY - T.TextW : T.TextY;
  From = std::min(From, a - m);
  To = std::max(To, a + T.TextW + m);
}

void TZVRuler::DrawTick(TCanvas* C, const TTick& T) {
  const Integer s = ScaleSize(), t = Thickness();
  const Integer divisor = T.Pass == 0 ? 2 : 4;
  // Label ticks take about half the scale band and minor ticks a quarter: a horizontal strip with
  // a band of 20 and side 0 gives 8 and 3.
  const Integer tick = FOrientation == 0 ? (Side == 0 ? s / divisor - 2 : s / divisor - 1) : s / divisor;
  // The row (column) of the scale band that faces the image, and the way toward the labels.
  const Integer face = Side == 0 ? s - 1 : t - s;
  const Integer dirn = Side == 0 ? -1 : 1;
  C->Pen()->SetColor(T.Color);
  if (FOrientation == 0) {
    C->MoveTo(T.P, face);
    C->LineTo(T.P, face + dirn * tick);
  } else {
    C->MoveTo(face, T.P);
    C->LineTo(face + dirn * tick, T.P);
  }
  if (!T.Shown) return;
  C->Font()->SetColor(T.Color);
  // Drawn without measuring again (the pen position TextOut keeps is not used here).
  C->ExtTextOut(T.TextX, T.TextY, 0, nullptr, Utf8ToUtf16(T.Text));
}

// Moves the band's pixels by D toward the strip's start, or toward its end when D is negative. The
// uncovered part keeps its old pixels until the caller repaints it.
void TZVRuler::ShiftScaleBand(const TRect& Band, Integer D) {
  const Integer len = Length();
  if (D == 0 || std::abs(D) >= len) return;
  const Integer n = len - std::abs(D);
  if (FOrientation == 0) {
    for (Integer y = Band.Top; y < Band.Bottom; ++y) {
      auto* row = static_cast<Byte*>(FBitmap->ScanLine(y));
      // Source and target overlap within one row, which memmove allows and memcpy does not.
      if (D > 0) std::memmove(row, row + size_t(D) * 3, size_t(n) * 3);
      else std::memmove(row - Int64(D) * 3, row, size_t(n) * 3);
    }
  } else {
    const size_t bytes = size_t(Band.Right - Band.Left) * 3, at = size_t(Band.Left) * 3;
    // Rows are copied in the order in which each source row is read before it is overwritten:
    // downward for a positive D, upward for a negative one.
    if (D > 0) {
      for (Integer y = 0; y < n; ++y)
        std::memcpy(static_cast<Byte*>(FBitmap->ScanLine(y)) + at, static_cast<Byte*>(FBitmap->ScanLine(y + D)) + at,
                    bytes);
    } else {
      for (Integer y = len - 1; y >= -D; --y)
        std::memcpy(static_cast<Byte*>(FBitmap->ScanLine(y)) + at, static_cast<Byte*>(FBitmap->ScanLine(y + D)) + at,
                    bytes);
    }
  }
}

void TZVRuler::RepaintScaleSpan(TCanvas* C, const TScaleLook& Look, const std::vector<TTick>& Ticks, Integer From,
                                Integer To) {
  From = std::max(From, 0);
  To = std::min(To, Length());
  if (From >= To) return;
  const TRect r = FOrientation == 0 ? TRect{From, Look.Band.Top, To, Look.Band.Bottom}
                                    : TRect{Look.Band.Left, From, Look.Band.Right, To};
  // The clip confines the repaint to the span. Ticks that merely reach into it are drawn in full,
  // and their pixels outside must stay untouched.
  C->IntersectClipRect(r.Left, r.Top, r.Right, r.Bottom);
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(Look.Back);
  C->FillRect(r);
  // Leaves the background out of the label drawing, so one label's box does not wipe a
  // neighbouring tick.
  C->Brush()->SetStyle(bsClear);
  for (const TTick& t : Ticks) {
    Integer a, b;
    TickSpan(t, a, b);
    if (b > From && a < To) DrawTick(C, t);
  }
  C->SelectClipRgn(nullptr);
}

// Takes the cheapest way that gives the right band: nothing if the inputs are the same, nothing
// but bookkeeping if the ticks come out the same, a shift with partial repaint after a scroll, and
// a full redraw otherwise.
void TZVRuler::PaintScale() {
  const Integer s = ScaleSize();
  if (s <= 0 || FBitmap->Width() == 0 || FBitmap->Height() == 0) {
    // With no band to draw, the stored look no longer describes any pixels, so the next paint has
    // to be a full one.
    FScaleValid = false;
    return;
  }
  TCanvas* c = FBitmap->Canvas();
  const Integer w = FBitmap->Width(), h = FBitmap->Height();
  TScaleLook look;
  if (FOrientation == 0) look.Band = Side == 0 ? TRect{0, 0, w, s} : TRect{0, h - s, w, h};
  else look.Band = Side == 0 ? TRect{0, 0, s, h} : TRect{w - s, 0, w, h};
  look.Width = w, look.Height = h, look.Thickness = Thickness();
  look.Orientation = FOrientation, look.Side = Side;
  look.Back = LookupThemeColor(14, FScaleColor, false);
  look.Frame = FFrameLine;
  look.FontName = FFont->Name(), look.FontHeight = FFont->Height(), look.FontStyle = FFont->Style();
  look.FontCharset = FFont->Charset(), look.FontQuality = FFont->Quality(), look.FontPpi = FFont->PixelsPerInch();
  const TColor label = LookupThemeColor(16, FFont->Color(), false);
  const TColor grey = LookupThemeColor(17, clGrayText, false);
  TTickInputs inputs{
      FStart,
      FScale,
      LabelStep,
      MinorStep,
      double(FOrientation == 0 ? FOwner->RulerImageBitmap()->Width() : FOwner->RulerImageBitmap()->Height()),
      MinLabelSpacing,
      FDecimals,
      GreyOutside,
      HexLabels,
      Reversed,
      label,
      grey};
  // The last measured height, so that an unchanged look compares equal. It is set again after
  // CollectTicks, which may have measured a new font.
  look.LabelHeight = FLabelHeight;
  // Nothing that the band shows changed (the strip across a scroll, a second update of the same
  // step): nothing to draw, not even the ticks to work out.
  if (FScaleValid && !OnRulerGetText && look == FScaleLook && inputs == FTickInputs) return;
  c->Font()->Assign(*FFont);
  // Set before the ticks are collected, because label widths are measured with this font.
  if (FOrientation == 1) c->Font()->SetPitch(fpFixed);
  std::vector<TTick> ticks;
  double ls, ms;
  const bool steps = EffectiveSteps(ls, ms);
  if (steps) {
    // Label ticks go in before minor ones, each in ascending index order. The pairing loops below
    // walk both lists side by side and depend on that order.
    CollectTicks(c, ls, 2, true, label, grey, ticks);
    CollectTicks(c, ms, 4, false, label, grey, ticks);
  }
  look.LabelHeight = FLabelHeight;
  c->Brush()->SetStyle(bsClear);
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetMode(pmCopy);
  c->Pen()->SetWidth(1);
  // In tenths of a degree, so the text is turned by 90 degrees one way or the other.
  if (FOrientation == 1) c->Font()->SetOrientation(Side == 0 ? 900 : -900);
  // Moves look and ticks into the fields, so it has to be the last step on each path.
  const auto finish = [&] {
    c->Font()->Assign(*FFont);
    c->Brush()->SetStyle(bsSolid);
    FScaleLook = std::move(look);
    FTickInputs = inputs;
    FTicks = std::move(ticks);
    FScaleValid = true;
  };
  if (FScaleValid && look == FScaleLook) {
    // The pixels are already right. FContentVersion stays as it is, so the strip does not count as
    // newer than what the view shows.
    if (ticks == FTicks) {
      finish();
      return;
    }
    // A scroll moves every tick by the same number of pixels: the band's pixels move with them and
    // only what the move uncovered, and the ticks that changed otherwise, are drawn again.
    std::vector<std::pair<Integer, Integer>> spans;
    Integer d = 0;
    bool matched = false;
    size_t j = 0;
    for (const TTick& n : ticks) {
      while (j < FTicks.size() && (FTicks[j].Pass < n.Pass || (FTicks[j].Pass == n.Pass && FTicks[j].Index < n.Index)))
        ++j;
      if (j < FTicks.size() && FTicks[j].Pass == n.Pass && FTicks[j].Index == n.Index) {
        // The first tick found in both lists gives the shift. Moving the start from 0 to 10 at
        // scale 2 takes the tick for 100 from pixel 200 to 180, so d is 20.
        d = FTicks[j].P - n.P;
        matched = true;
        break;
      }
    }
    const Integer len = Length();
    // A shift of half the strip or more saves too little and goes to the full redraw, as does a
    // list without a common tick.
    if (matched && std::abs(d) < len / 2) {
      ShiftScaleBand(look.Band, d);
      // The strip that the shift uncovered: for d = 20 the last 20 pixels, for d = -20 the first
      // 20.
      spans.emplace_back(d > 0 ? len - d : 0, d > 0 ? len : -d);
      // Old ticks, where their pixels are now, and new ticks: each one that does not reappear
      // unchanged at the moved place is drawn again, and so is the place it left.
      const auto movedBy = [&](TTick T) {
        T.P -= d;
        // The label moves along with its tick, on X for a horizontal strip and on Y for a vertical
        // one.
        if (T.Pass == 0) (FOrientation == 0 ? T.TextX : T.TextY) -= d;
        return T;
      };
      std::vector<const TTick*> older;
      for (const TTick& o : FTicks) older.push_back(&o);
      size_t k = 0;
      for (const TTick& n : ticks) {
        // Old ticks without a counterpart among the new ones: their shifted pixels have to be
        // wiped.
        while (k < older.size() &&
               (older[k]->Pass < n.Pass || (older[k]->Pass == n.Pass && older[k]->Index < n.Index))) {
          const TTick moved = movedBy(*older[k]);
          Integer a, b;
          TickSpan(moved, a, b);
          spans.emplace_back(a, b);
          ++k;
        }
        bool same = false;
        if (k < older.size() && older[k]->Pass == n.Pass && older[k]->Index == n.Index) {
          const TTick moved = movedBy(*older[k]);
          // Each tick is rounded to a pixel by itself, so one may land a pixel away from its
          // shifted place, and a label may appear or vanish at the edge. Both the shifted old
          // place and the new one are then repainted.
          same = moved == n;
          if (!same) {
            Integer a, b;
            TickSpan(moved, a, b);
            spans.emplace_back(a, b);
          }
          ++k;
        }
        if (!same) {
          Integer a, b;
          TickSpan(n, a, b);
          spans.emplace_back(a, b);
        }
      }
      for (; k < older.size(); ++k) {
        const TTick moved = movedBy(*older[k]);
        Integer a, b;
        TickSpan(moved, a, b);
        spans.emplace_back(a, b);
      }
      // Sorted by start, overlapping and touching spans are joined so that no pixel is painted
      // twice: (0, 20), (15, 40) and (60, 70) become 0 to 40 and 60 to 70.
      std::sort(spans.begin(), spans.end());
      Integer from = 0, to = 0;
      bool open = false;
      for (const auto& [a, b] : spans) {
        if (open && a <= to) {
          to = std::max(to, b);
          continue;
        }
        if (open) RepaintScaleSpan(c, look, ticks, from, to);
        from = a, to = b, open = true;
      }
      if (open) RepaintScaleSpan(c, look, ticks, from, to);
      // Tells the view, through StripNewerThanShown, that its copy of the strip is out of date.
      ++FContentVersion;
      finish();
      return;
    }
  }
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(look.Back);
  c->FillRect(look.Band);
  c->Brush()->SetStyle(bsClear);
  for (const TTick& t : ticks) DrawTick(c, t);
  ++FContentVersion;
  finish();
}

Integer TZVRuler::GripPixelPos(Integer Grip) const {
  // In the designer the grips are spread out by index and do not depend on their positions.
  if (FOwner->RulerControl()->ComponentState().Contains(csDesigning)) return Grip * (GripSize + 5);
  const Int64 i = Round((GripPos(Grip) - FStart) * FScale);
  const Int64 p = Reversed ? Int64(Length()) + AlongOffset() - i : i - AlongOffset();
  // The bound of 2 to the power of 30 keeps far-off positions within Integer and leaves room for
  // the grip size to be added. With start 50 and scale 2, position 100 gives pixel 100, or 700 on
  // a reversed strip 800 long.
  return Integer(std::clamp<Int64>(p, -(Int64(1) << 30), Int64(1) << 30));
}

// Builds the outline as if the strip were horizontal, with X along it and Y across it, and swaps
// the coordinates at the end for a vertical one. Style 9 and unknown styles give no points, which
// callers take as no grip.
std::vector<TPoint> TZVRuler::GripPoints(Integer Grip) const {
  if (Grip < 0 || Grip >= GripCount()) return {};
  const Byte style = FGrips[size_t(Grip)]->Style;
  if (style == 9) return {};
  const Integer b = GripPixelPos(Grip), h = GripSize, h2 = h / 2, t = Thickness();
  // Keeps the shape one pixel clear of the frame line; the plain line of style 5 runs up to it.
  const Integer k = FFrameLine && style != 5 ? 1 : 0;
  const Integer ss = ScaleSize();
  Integer nearv, farv, mid;
  if (Side == 0) {
    // nearv is the edge by the scale and farv the outer one. Thickness 30, a scale of 20 and a
    // frame line give 20 and 27, with the middle at 23.
    nearv = ShowScale ? ss : 0;
    farv = t - 2 - k;
    mid = nearv + (farv - nearv) / 2;
  } else {
    nearv = ShowScale ? t - 1 - ss : t - 1;
    farv = 1 + k;
    mid = farv + (nearv - farv) / 2;
  }
  std::vector<TPoint> p;
  switch (style) {
    case 0: p = {{b - h2, farv}, {b + h2, farv}, {b, nearv}}; break;
    case 1: p = {{b - h2, farv}, {b, farv}, {b, nearv}}; break;
    case 2: p = {{b, farv}, {b + h2, farv}, {b, nearv}}; break;
    case 3: {
      const Integer q = h / 4;
      p = {{b - q, farv}, {b + q, farv}, {b + q, mid}, {b + h2, mid}, {b, nearv}, {b - h2, mid}, {b - q, mid}};
      break;
    }
    case 4: p = {{b - h2, farv}, {b + h2, farv}, {b + h2, mid}, {b, nearv}, {b - h2, mid}}; break;
    case 5: p = {{b, farv}, {b, nearv}}; break;
    case 6: {
      const Integer v = h / 5, n = Reversed ? nearv - 1 : nearv + 1;
      p = {{b - v, farv}, {b + v, farv}, {b + v, n}, {b - v, n}};
      break;
    }
    case 7: p = {{b, farv}, {b + h2, mid}, {b, nearv}, {b - h2, mid}}; break;
    case 8: {
      const Integer n = Reversed ? nearv : nearv + 2;
      // PaintGrips draws style 8 as a rectangle from points 0 and 2, so these two have to stay
      // opposite corners.
      p = {{b - h2, farv}, {b + h2, farv}, {b + h2, n}, {b - h2, n}};
      break;
    }
    default: return {};
  }
  if (FOrientation == 1)
    for (auto& q : p) std::swap(q.X, q.Y);
  return p;
}

TRect TZVRuler::GetGripRect(Integer Grip) const {
  const auto p = GripPoints(Grip);
  if (p.empty()) return TRect{0, 0, 0, 0};
  TRect r{p[0].X, p[0].Y, p[0].X, p[0].Y};
  for (const auto& q : p) {
    r.Left = std::min(r.Left, q.X);
    r.Top = std::min(r.Top, q.Y);
    r.Right = std::max(r.Right, q.X);
    r.Bottom = std::max(r.Bottom, q.Y);
  }
  // Right and bottom are made exclusive, which also gives the plain line of style 5 a width of one
  // pixel to hit.
  ++r.Right;
  ++r.Bottom;
  return r;
}

Integer TZVRuler::GripAt(Integer X, Integer Y) const {
  if (GripBand <= 0) return -1;
  // Searched from the last grip down, since PaintGrips draws in ascending order and the later grip
  // lies on top. A grip without a shape has an empty rectangle and is not found.
  for (Integer i = GripCount() - 1; i >= 0; --i) {
    const TRect r = GetGripRect(i);
    if (X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom) return i;
  }
  return -1;
}

void TZVRuler::PaintGrips() {
  if (GripBand <= 0 || FBitmap->Width() == 0 || FBitmap->Height() == 0) {
    FGripsValid = false;
    return;
  }
  const Integer w = FBitmap->Width(), h = FBitmap->Height(), s = ScaleSize();
  TGripLook look;
  // The grip band is whatever the scale band leaves, on the opposite side of the strip.
  if (FOrientation == 0) look.Band = Side == 0 ? TRect{0, s, w, h} : TRect{0, 0, w, h - s};
  else look.Band = Side == 0 ? TRect{s, 0, w, h} : TRect{0, 0, w - s, h};
  look.Back = LookupThemeColor(15, GripBandColor, false);
  look.Outline = LookupThemeColor(20, GripOutlineColor, false);
  for (Integer i = 0; i < GripCount(); ++i) {
    const auto& g = *FGrips[size_t(i)];
    if (g.Style == 9 || g.Position == -10000) continue;
    look.Grips.push_back(TGripShape{g.Color, g.Style == 8, GripPoints(i)});
  }
  look.Frame = FFrameLine;
  // The band is drawn again only when something in it changed (a scroll moves no grip that is
  // not shown).
  if (FGripsValid && look == FGripLook) return;
  TCanvas* c = FBitmap->Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(look.Back);
  c->FillRect(look.Band);
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetMode(pmCopy);
  c->Pen()->SetWidth(1);
  c->Pen()->SetColor(look.Outline);
  for (const TGripShape& g : look.Grips) {
    const auto& p = g.Points;
    c->Brush()->SetColor(g.Color);
    if (g.Rect)
      c->Rectangle(std::min(p[0].X, p[2].X), std::min(p[0].Y, p[2].Y), std::max(p[0].X, p[2].X),
                   std::max(p[0].Y, p[2].Y));
    else c->Polygon(p);
  }
  FGripLook = std::move(look);
  FGripsValid = true;
  ++FContentVersion;
}

void TZVRuler::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // Any press ends an earlier drag, including a press of another button, which does nothing more.
  DraggedGrip = -1;
  if (Button != mbLeft) return;
  X -= FOffsetX;
  Y -= FOffsetY;
  const Integer g = GripAt(X, Y);
  DraggedGrip = SelectedGrip = g;
  PressPos = TPoint{X, Y};
  if (g >= 0) {
    // Grips below FirstUserGrip raise no events, and the index passed on counts from the first
    // user grip.
    if (Shift.Contains(ssDouble) && g >= FirstUserGrip && OnRulerGripDblClick)
      OnRulerGripDblClick(FOwner->RulerControl(), Dir(), g - FirstUserGrip, GripPos(g));
    // Remembered for the whole drag, so that MouseMove can keep the distance between mouse and
    // grip.
    DragOrigin = GripPixelPos(g) + AlongOffset();
  } else if (OnRulerClick) {
    Integer along = FOrientation == 0 ? X : Y;
    if (Reversed) along = Length() - along;
    // A press beside the grips reports the value there: pixel 120 at scale 2 with start 50 gives
    // 110.
    OnRulerClick(FOwner->RulerControl(), Dir(), along / FScale + FStart);
  }
}

void TZVRuler::MouseMove(TShiftState Shift, Integer X, Integer Y, const TRulerSnapFunc& Snap) {
  if (!FOwner->RulerControl()->MouseCapture() || DraggedGrip < 0 || DraggedGrip >= GripCount()) return;
  const Integer along = (FOrientation == 0 ? X - FOffsetX : Y - FOffsetY);
  const Integer press = FOrientation == 0 ? PressPos.X : PressPos.Y;
  const Integer len = Length();
  const Integer origin = DragOrigin - AlongOffset();  // the grip's pixel at the press
  if (along >= 0 && along < len) {
    // The grip keeps its distance from the mouse: taken at 103 with its own pixel at 100, it goes
    // to 147 when the mouse is at 150. At scale 2 with start 50 that is the value 123.5.
    Integer pixel = along + origin - press;
    if (Reversed) pixel = len - pixel;
    double value = (pixel + AlongOffset()) / FScale + FStart;
    // Snapping comes before SetGripPos, so the grip's own limits have the last word.
    if (Snap) Snap(this, value);
    SetGripPos(DraggedGrip, value);
    return;
  }
  // Past an end: scroll the view one step that way; the grip takes the value just outside.
  if (!(FScale > 0.0) || !std::isfinite(FScale)) return;
  const bool beforeStart = along < 0;
  // On a reversed strip the low values are at the far end, so leaving it at the start scrolls
  // toward the high ones.
  const bool towardLow = beforeStart != Reversed;
  // At least one pixel for a positive ScrollStep, however large the scale: a step of 10 at scale 4
  // gives 3, and at scale 0.5 it gives 20.
  const Int64 step = Int64(std::ceil(ScrollStep / FScale));
  const Integer before = FOrientation == 0 ? FOwner->RulerViewX() : FOwner->RulerViewY();
  const Integer target = Integer(std::clamp<Int64>(before + (towardLow ? -step : step), -(Int64(1) << 30), Int64(1) << 30));
  if (FOrientation == 0) FOwner->RulerSetViewX(target);
  else FOwner->RulerSetViewY(target);
  const Integer after = FOrientation == 0 ? FOwner->RulerViewX() : FOwner->RulerViewY();
  // The owner did not move, so there is nothing further to show and the grip stays where it is.
  if (after == before) return;
  auto& g = *FGrips[size_t(DraggedGrip)];
  // With the grip taken at 103 from pixel 100, start 50, scale 2 and ScrollStep 10, this gives
  // -1.5 + 50 - 5 = 43.5.
  if (towardLow) g.Position = double(DragOrigin - press) / FScale + FStart - ScrollStep / FScale;
  else g.Position = double(len + DragOrigin - 1 - press) / FScale + FStart + ScrollStep / FScale;
  // The position is written directly here, so the limits and the event that SetGripPos would
  // handle are repeated.
  if (g.Maximum > g.Minimum) g.Position = std::clamp(g.Position, g.Minimum, g.Maximum);
  ClampViewStart();
  if (DraggedGrip >= FirstUserGrip && OnRulerGripPosChange)
    OnRulerGripPosChange(FOwner->RulerControl(), Dir(), DraggedGrip - FirstUserGrip, g.Position);
}

void TZVRuler::MouseUp(Integer X, Integer Y) {
  // A click is a release on the very pixel of the press. PressPos was stored without the offsets,
  // so they are taken off here as well.
  if (DraggedGrip >= 0 && X - FOffsetX == PressPos.X && Y - FOffsetY == PressPos.Y && OnRulerGripClick &&
      DraggedGrip >= FirstUserGrip)
    OnRulerGripClick(FOwner->RulerControl(), Dir(), DraggedGrip - FirstUserGrip, GripPos(DraggedGrip));
  DraggedGrip = -1;
}

// Copies the finished bitmap; drawing into it is done by Update alone.
void TZVRuler::DrawTo(TCanvas* Canvas, Integer X, Integer Y) {
  Canvas->Draw(X + FOffsetX, Y + FOffsetY, FBitmap.get());
}

void TZVRuler::SetGripPos(Integer Grip, double Value) {
  if (Grip < 0 || Grip >= GripCount()) return;
  auto& g = *FGrips[size_t(Grip)];
  g.Position = Value;
  // std::clamp needs ordered bounds, and limits that are equal or reversed count as none.
  if (g.Maximum > g.Minimum) g.Position = std::clamp(g.Position, g.Minimum, g.Maximum);
  if (Grip >= FirstUserGrip && OnRulerGripPosChange)
    OnRulerGripPosChange(FOwner->RulerControl(), Dir(), Grip - FirstUserGrip, g.Position);
  // The event has already run at this point. A moved grip leaves the scale alone, so just the grip
  // band is drawn again.
  Update(false, true);
}

void TZVRuler::ClampViewStart() {
  if (!(RangeMin < RangeMax) || FBitmap->Width() == 0) return;
  if (FStart < RangeMin) FStart = RangeMin;
  // The last start that still fills the strip: for a range of 0 to 1000 and 400 pixels at scale 2
  // it is 1000 - 200 = 800. At scale 0.2 the strip shows more than the range, hi becomes -1000 and
  // the start is set to 0.
  const double hi = RangeMax - FBitmap->Width() / FScale;
  if (FStart > hi) FStart = std::max(0.0, hi);
}
