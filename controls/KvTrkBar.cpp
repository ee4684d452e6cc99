/*
 * Draws a slider and turns mouse and key input into a position between Min and Max. Travel and
 * CalcThumbRect map the position to pixels, while MouseMove maps pixels back using the track
 * rectangle that DrawTrack stores, so hit tests and dragging depend on an earlier draw. Input
 * handlers end in SetPosition, which clamps, asks OnChanging, redraws the thumb and then fires
 * OnChange. DrawThumb rebuilds an off-screen background, restores the old thumb area from it and
 * blends in the new thumb. Property setters mark that background stale and invalidate, and those
 * that affect the thumb pictures reload them first.
 */
#include "KvTrkBar.h"

#include <algorithm>
#include <cmath>

#include "GraphicResources.h"
#include "KvGrafx.h"
#include "Messages.h"
#include "WinApi.h"
#include "zvscopeexit.h"

namespace {

// Right and bottom edges are excluded, so an empty rectangle contains no point.
bool PtIn(const TRect& R, Integer X, Integer Y) { return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom; }

// Division of the travel that rounds to nearest, ties to even.
Integer RoundHalfEven(long double v) { return Integer(std::nearbyint(v)); }

// LoadThumbImages appends _HOT, _DISABLED and _MASK to this name. The pointer type matters only
// for a horizontal tsPointer. tsCustom has no resource, since its pictures are cut from
// FCustomThumb.
const char* StyleResourceBase(TThumbStyle Style, TPointerType Pointer, bool Vertical) {
  switch (Style) {
    case tsBox: return Vertical ? "KVTRKBAR_V_BOX" : "KVTRKBAR_H_BOX";
    case tsMixer: return Vertical ? "KVTRKBAR_V_MIXER" : "KVTRKBAR_H_MIXER";
    case tsPointer:
      if (Vertical) return "KVTRKBAR_V_PTR";
      return Pointer == ptWin95 ? "KVTRKBAR_WIN95" : "KVTRKBAR_H_PTR";
    case tsFlat: return Vertical ? "KVTRKBAR_V_FLAT" : "KVTRKBAR_H_FLAT";
    case tsXPPointer: return Vertical ? "KVTRKBAR_V_XPPTR" : "KVTRKBAR_H_XPPTR";
    case tsXPBox: return Vertical ? "KVTRKBAR_V_XPBOX" : "KVTRKBAR_H_XPBOX";
    case tsCustom: break;
  }
  return "";
}

// Copies the part at Index (from 0) out of a horizontal strip of W-wide parts. With W = 11, index
// 2 covers columns 22 to 32. The const_cast is needed to get at the canvas, which is used as a
// source here.
std::unique_ptr<TBitmap> CutPart(const TBitmap* Strip, Integer Index, Integer W, Integer H) {
  auto b = std::make_unique<TBitmap>(W, H, pf24bit);
  b->Canvas()->CopyRect(TRect{0, 0, W, H}, const_cast<TBitmap*>(Strip)->Canvas(),
                        TRect{Index * W, 0, (Index + 1) * W, H});
  return b;
}

}  // namespace

TKvTrackBar::TKvTrackBar(TComponent* AOwner) : TCustomControl(AOwner) {
  // Has to run before LoadThumbImages at the end of the constructor, which fetches the stock thumb
  // pictures by resource name.
  RegisterKvTrackBarResources();
  FParentColor = true;
  SetBounds(0, 0, 200, 35);
  SetTabStop(true);
  FThumbImage = std::make_unique<TBitmap>();
  FThumbHotImage = std::make_unique<TBitmap>();
  FThumbMask = std::make_unique<TBitmap>();
  FThumbDisabledImage = std::make_unique<TBitmap>();
  FBackgroundCache = std::make_unique<TBitmap>();
  FCustomThumb = std::make_unique<TBitmap>();
  // Writes the style field directly instead of calling SetThumbStyle, so switching to a custom
  // thumb this way leaves the track width as it was.
  FCustomThumb->OnChange = [this](TObject*) {
    FThumbStyle = tsCustom;
    ThumbsChanged();
  };
  // The timer is owned by this component, which frees it, so there is no delete for it here. It
  // stays disabled until a press on the track starts paging.
  FPageTimer = new TTimer(this);
  FPageTimer->SetEnabled(false);
  FPageTimer->SetInterval(200);
  FPageTimer->OnTimer = [this](TObject* s) { PageTimerTick(s); };
  LoadThumbImages();
}

TKvTrackBar::~TKvTrackBar() = default;

// --- Thumb images ----------------------------------------------------------------------------

TColor TKvTrackBar::HotFrame() const {
  // HotFrame, HotLight and HotDark supply the hot-track entries of the colour map in
  // LoadThumbImages. With htctActual they start from the colour as given; otherwise they start
  // from its opposite hue, darkened by 30 for the frame and by 15 for the dark shade.
  if (FHotTrackColorType == htctActual) return FHotTrackColor;
  return DarkenColor(OppositeHueColor(FHotTrackColor, 140), 30);
}
TColor TKvTrackBar::HotLight() const {
  if (FHotTrackColorType == htctActual) return MixColors(clWhite, FHotTrackColor, 190);
  return OppositeHueColor(FHotTrackColor, 140);
}
TColor TKvTrackBar::HotDark() const {
  if (FHotTrackColorType == htctActual) return FHotTrackColor;
  return DarkenColor(OppositeHueColor(FHotTrackColor, 140), 15);
}

// Replaces the four thumb pictures and the sizes derived from them. It reads FThumbStyle,
// FPointerType, FOrientation and the colours, so setters must store their new value before calling
// it. It does not repaint; ThumbsChanged or the setter does that.
void TKvTrackBar::LoadThumbImages() {
  TThumbStyle style = FThumbStyle;
  // The themed substitute lives only in this local. FThumbStyle keeps the chosen style, which is
  // why the geometry code tests for tsPointer as well as tsXPPointer.
  if (KvThemesActive() && style == tsBox) style = tsXPBox;
  if (KvThemesActive() && style == tsPointer) style = tsXPPointer;
  std::unique_ptr<TBitmap> image, hot, mask, disabled;
  if (style == tsCustom) {
    // A custom thumb is a strip of three equal parts: normal, mask, disabled. The hot picture
    // reuses the normal one. A 33-pixel strip gives parts 11 wide; at 35 pixels the parts are
    // still 11 wide and the last two columns are ignored.
    Integer w = FCustomThumb->Width() / 3, h = FCustomThumb->Height();
    image = CutPart(FCustomThumb.get(), 0, w, h);
    hot = CutPart(FCustomThumb.get(), 0, w, h);
    mask = CutPart(FCustomThumb.get(), 1, w, h);
    disabled = CutPart(FCustomThumb.get(), 2, w, h);
  } else {
    std::string base = StyleResourceBase(style, FPointerType, FOrientation == orVertical);
    bool recolour = style != tsXPPointer && style != tsXPBox;
    // The stock pictures are drawn in the basic palette colours, and each of those is replaced
    // here by a system, highlight or hot-track colour. The two XP styles skip the map and keep
    // their own colours.
    std::vector<TColorMapEntry> map = {
        {clSilver, clBtnFace},
        {clGray, clBtnShadow},
        {clOlive, cl3DDkShadow},
        {clYellow, cl3DLight},
        {clGreen, LightenColor(clBtnShadow, 30)},
        {clBlue, TColor(ColorToRGB(FHighlightColor) + 1)},
        {clNavy, DarkenColor(FHighlightColor, 30)},
        {clAqua, LightenColor(FHighlightColor, 30)},
        {clRed, HotDark()},
        {clMaroon, HotFrame()},
        {clFuchsia, HotLight()},
        {clTeal, clBtnShadow},
        {clPurple, DarkenColor(clBtnShadow, 30)},
        {clLime, LightenColor(clBtnShadow, 30)},
    };
    // A picture deeper than 8 bits is loaded as it is (the mapped loader would remap pixels).
    auto load = [&](const std::string& name) {
      if (!recolour || !BitmapResourceExists(name)) return LoadBitmapResource(name);
      auto raw = LoadBitmapResource(name);
      return raw->BitCount() <= 8 ? LoadMappedBitmapResource(name, &map) : std::move(raw);
    };
    // Loads all four first, so that a missing picture leaves the old thumb in place.
    image = load(base);
    hot = load(base + "_HOT");
    disabled = load(base + "_DISABLED");
    // The mask bypasses the colour map because DrawThumb combines its pixels bitwise with the
    // background; remapped colours would spoil the cut-out.
    mask = LoadBitmapResource(base + "_MASK");
  }
  FThumbImage = std::move(image);
  FThumbHotImage = std::move(hot);
  FThumbMask = std::move(mask);
  FThumbDisabledImage = std::move(disabled);
  // Length is measured along the direction of travel and breadth across it, so width and height
  // swap roles with the orientation.
  if (FOrientation == orHorizontal) {
    FThumbLength = FThumbImage->Width();
    FThumbBreadth = FThumbImage->Height();
  } else {
    FThumbLength = FThumbImage->Height();
    FThumbBreadth = FThumbImage->Width();
  }
  // Rounds down: a thumb 11 long has a half of 5. Track ends, ticks and the vertical tick formula
  // share this value, so they stay aligned with each other.
  FHalfThumb = FThumbLength / 2;
}

void TKvTrackBar::ThumbsChanged() {
  LoadThumbImages();
  MarkStale();
  Invalidate();
}

// --- Properties ------------------------------------------------------------------------------

bool TKvTrackBar::FireChanging(Integer NewPos) {
  bool allow = true;
  if (OnChanging) OnChanging(this, NewPos, allow);
  return allow;
}
void TKvTrackBar::FireChange() {
  if (OnChange) OnChange(this);
}
void TKvTrackBar::FireDrawTick(TCanvas* Canvas, TPoint Location, Integer Index) {
  if (OnDrawTick) OnDrawTick(this, Canvas, Location, Index);
}

void TKvTrackBar::SetPosition(Integer Value) {
  // The equality test comes before clamping: a request past an end the thumb already sits at
  // still fires both events.
  if (Value == FPosition) return;
  // OnChanging receives the clamped value, not the requested one, and can refuse it before
  // anything is stored.
  Integer n = std::clamp(Value, FMin, FMax);
  if (!FireChanging(n)) return;
  FPosition = n;
  // The thumb moves on screen before OnChange fires, so a handler sees the new position drawn.
  // With a stale background this direct draw is skipped and the thumb is left to the next paint.
  if (!FBackgroundStale && HandleAllocated()) DrawThumb(Canvas());
  FireChange();
  if (ComponentState().Contains(csDesigning)) NotifyDesignerModified(this);
}

void TKvTrackBar::SetMax(Integer Value) {
  if (Value == FMax) return;
  // Keeps Max at least one above Min, because the geometry divides by their difference. With Min
  // at 0, a request for -5 stores 1.
  FMax = Value <= FMin ? FMin + 1 : Value;
  // Goes through SetPosition, so pulling the bound below the thumb raises the position events too.
  // FMax must already be stored, since SetPosition clamps against it.
  if (FPosition > FMax) SetPosition(FMax);
  if (FSelEnd > FMax) FSelEnd = FMax;
  if (FSelStart > FMax) FSelStart = FMax;
  MarkStale();
  Invalidate();
}

void TKvTrackBar::SetMin(Integer Value) {
  if (Value == FMin) return;
  // Mirror of SetMax: with Max at 10, a request for 10 or more stores 9.
  FMin = Value >= FMax ? FMax - 1 : Value;
  if (FPosition < FMin) SetPosition(FMin);
  if (FSelStart < FMin) FSelStart = FMin;
  if (FSelEnd < FMin) FSelEnd = FMin;
  MarkStale();
  Invalidate();
}

// A selection end counts as set when it lies above 0, the value it starts with. Below a negative
// Min that rule would take an end never set (0, inside the range) for a real one, so there an
// end counts as set once its setter ran.
bool TKvTrackBar::SelSet(Integer Value, bool Assigned) const { return FMin >= 0 ? Value > 0 : Assigned; }

void TKvTrackBar::SetSelStart(Integer Value) {
  if (Value == FSelStart) return;
  Integer v = std::clamp(Value, FMin, FMax);
  // The start cannot pass an end that is set. In a range of 0 to 100 with the end at 40, a request
  // for 60 stores 40. An end that is not set imposes no limit.
  if (SelSet(FSelEnd, FSelEndAssigned) && FSelEnd < v) v = FSelEnd;
  FSelStart = v;
  FSelStartAssigned = true;
  MarkStale();
  Invalidate();
}

void TKvTrackBar::SetSelEnd(Integer Value) {
  if (Value == FSelEnd) return;
  Integer v = std::clamp(Value, FMin, FMax);
  // The end cannot drop below a start that is set: with the start at 40, a request for 20 stores
  // 40.
  if (SelSet(FSelStart, FSelStartAssigned) && v < FSelStart) v = FSelStart;
  FSelEnd = v;
  FSelEndAssigned = true;
  MarkStale();
  Invalidate();
}

void TKvTrackBar::SetThumbStyle(TThumbStyle Value) {
  if (Value == FThumbStyle) return;
  TThumbStyle old = FThumbStyle;
  FThumbStyle = Value;
  {
    // If loading the pictures fails, the old style comes back, so the style and the pictures still
    // in use keep matching.
    const auto onFailure = ZVOnFailure([&] { FThumbStyle = old; });
    LoadThumbImages();
  }
  // A new style brings its default track width, 6 for tsMixer and tsFlat and 8 otherwise. While
  // loading this is skipped, so that a stored track width is not overwritten.
  if (!ComponentState().Contains(csLoading)) FTrackWidth = (Value == tsMixer || Value == tsFlat) ? 6 : 8;
  MarkStale();
  Invalidate();
}

void TKvTrackBar::SetOrientation(TOrientation Value) {
  if (Value == FOrientation) return;
  FOrientation = Value;
  // Besides needing other pictures, a new orientation swaps the thumb's length and breadth, which
  // LoadThumbImages recomputes.
  ThumbsChanged();
}
void TKvTrackBar::SetPointerType(TPointerType Value) {
  if (Value == FPointerType) return;
  TPointerType old = FPointerType;
  FPointerType = Value;
  const auto onFailure = ZVOnFailure([&] { FPointerType = old; });
  ThumbsChanged();
}
void TKvTrackBar::SetHighlightColor(TColor Value) {
  if (Value == FHighlightColor) return;
  FHighlightColor = Value;
  ThumbsChanged();
}
void TKvTrackBar::SetHotTrackColor(TColor Value) {
  if (Value == FHotTrackColor) return;
  FHotTrackColor = Value;
  ThumbsChanged();
}
void TKvTrackBar::SetHotTrackColorType(TKvHotTrackColorType Value) {
  if (Value == FHotTrackColorType) return;
  FHotTrackColorType = Value;
  ThumbsChanged();
}
// Relies on the bitmap's OnChange handler from the constructor to select tsCustom, cut the new
// pictures and repaint.
void TKvTrackBar::SetCustomThumb(const TBitmap* Value) { FCustomThumb->Assign(Value); }

// Setter pattern for properties that affect the background but not the thumb pictures: an
// unchanged value does nothing, a new one marks the cached background stale and repaints.
// Properties that alter the thumb go through ThumbsChanged instead.
#define KV_STALE_SETTER(Name, Type, Field)  \
  void TKvTrackBar::Set##Name(Type Value) { \
    if (Value == Field) return;             \
    Field = Value;                          \
    MarkStale();                            \
    Invalidate();                           \
  }
KV_STALE_SETTER(ShowTicks, bool, FShowTicks)
KV_STALE_SETTER(TickColor, TColor, FTickColor)
KV_STALE_SETTER(TickStep, Integer, FTickStep)
KV_STALE_SETTER(TickStyle, TTickStyle, FTickStyle)
KV_STALE_SETTER(TrackColor, TColor, FTrackColor)
KV_STALE_SETTER(TrackOffset, Word, FTrackOffset)
KV_STALE_SETTER(TrackFrame, TFrameStyle, FTrackFrame)
KV_STALE_SETTER(TrackFrameColor, TColor, FTrackFrameColor)
KV_STALE_SETTER(SelColor, TColor, FSelColor)
KV_STALE_SETTER(Transparent, bool, FTransparent)
#undef KV_STALE_SETTER

void TKvTrackBar::SetTrackWidth(Word Value) {
  if (Value == FTrackWidth) return;
  // Widths below 4 are raised to 4.
  FTrackWidth = std::max<Word>(Value, 4);
  MarkStale();
  Invalidate();
}

// --- Geometry --------------------------------------------------------------------------------

Integer TKvTrackBar::Travel() const {
  // Travel is the distance the thumb's leading edge can move: the control's length less the thumb
  // and a margin at both ends.
  Integer a = FThumbLength + 2 * EndMargin;
  return (FOrientation == orHorizontal ? Width() : Height()) - a;
}

TRect TKvTrackBar::CalcTrackRect() const {
  // The track spans the path of the thumb's centre rather than the whole control, so it starts and
  // ends half a thumb inside the margins.
  if (FOrientation == orHorizontal)
    return TRect{FHalfThumb + EndMargin, FTrackOffset, Width() - EndMargin - FHalfThumb, FTrackOffset + FTrackWidth};
  return TRect{FTrackOffset, FHalfThumb + EndMargin, FTrackOffset + FTrackWidth, Height() - EndMargin - FHalfThumb};
}

TRect TKvTrackBar::CalcThumbRect() const {
  // Gives 0 at Min and the full travel at Max, rounding down between. With a travel of 180 and a
  // range of 0 to 7, position 3 gives 540 / 7 = 77. SetMin and SetMax keep the divisor above zero.
  Integer o = Travel() * (FPosition - FMin) / (FMax - FMin);
  bool pointer = FThumbStyle == tsPointer || FThumbStyle == tsXPPointer;
  Integer a = pointer && (FOrientation == orVertical || FPointerType == ptStandard) ? 2 : 0;
  // Centres the thumb across the track, less 2 pixels for the pointer shapes chosen above. A track
  // 8 wide at offset 12 with a thumb 20 broad gives (8 - 20) / 2 + 12 = 6, or 4 for those
  // pointers.
  Integer across = (Integer(FTrackWidth) - FThumbBreadth) / 2 + FTrackOffset - a;
  TRect r;
  if (FOrientation == orHorizontal) {
    r.Left = EndMargin + o;
    r.Right = r.Left + FThumbLength;
    r.Top = across;
    r.Bottom = r.Top + FThumbBreadth;
  } else {
    r.Left = across;
    r.Right = r.Left + FThumbBreadth;
    // Vertical sliders grow upwards: Min sits at the bottom, so the offset is subtracted from the
    // height.
    r.Bottom = Height() - o - EndMargin;
    r.Top = r.Bottom - FThumbLength;
  }
  return r;
}

// --- Painting --------------------------------------------------------------------------------

void TKvTrackBar::Paint() {
  // DrawTrack comes first because it stores FTrackRect, and the thumb comes last so that it covers
  // track and ticks.
  TCanvas* c = Canvas();
  if (Focused() && FShowFocusRect) c->DrawFocusRect(ClientRect());
  DrawTrack(c);
  if (FShowTicks) DrawTicks(c);
  DrawThumb(c);
}

void TKvTrackBar::DrawTrack(TCanvas* Canvas) {
  // Stored for later use: MouseDown tests presses against it and MouseMove converts drag distances
  // with it.
  FTrackRect = CalcTrackRect();
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(Enabled() ? FTrackColor : clBtnFace);
  Canvas->FillRect(FTrackRect);
  // Drawn before the frame so that the track's edge stays visible over the selection band.
  DrawSelection(Canvas);
  if (FTrackFrame == fsFlat)
    DrawEdgeSides(Canvas, FTrackRect, FTrackFrameColor, FTrackFrameColor, AllSides);
  else
    DrawStyledEdge(Canvas, FTrackRect, FTrackFrame);
}

void TKvTrackBar::DrawSelection(TCanvas* Canvas) {
  const TRect& t = FTrackRect;
  // Held as long double so that the divisions below keep their fraction until RoundHalfEven. For a
  // track starting at 10 and 180 wide, a range of 0 to 10 and a selection of 2 to 5, the band runs
  // from 46 to 100.
  long double range = FMax - FMin;
  TRect band;
  bool horizontal = FOrientation == orHorizontal;
  if (horizontal) {
    Integer tw = t.Width();
    band = TRect{t.Left + RoundHalfEven(tw * (FSelStart - FMin) / range), t.Top,
                 t.Left + RoundHalfEven(tw * (FSelEnd - FMin) / range), t.Bottom};
    // With a start set and no end, the end would lie before the start. The band then collapses
    // onto the start, leaving the marker line without a fill.
    if (band.Right < band.Left) band.Right = band.Left;
  } else {
    // The band runs like the thumb: Min at the bottom.
    Integer th = t.Height();
    band = TRect{t.Left, t.Bottom - RoundHalfEven(th * (FSelEnd - FMin) / range), t.Right,
                 t.Bottom - RoundHalfEven(th * (FSelStart - FMin) / range)};
    if (band.Bottom < band.Top) band.Top = band.Bottom;
  }
  // A disabled control shows neither markers nor band.
  if (!Enabled()) return;
  Canvas->Pen()->SetColor(FTrackFrameColor);
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Pen()->SetWidth(1);
  if (SelSet(FSelStart, FSelStartAssigned) || SelSet(FSelEnd, FSelEndAssigned)) {
    if (horizontal) {
      // Marks both band ends with lines reaching 20 pixels beyond the track on either side, even
      // when the band itself is empty.
      for (Integer x : {band.Left, band.Right}) {
        Canvas->MoveTo(x, t.Top - 20);
        Canvas->LineTo(x, t.Bottom + 20);
      }
    } else {
      for (Integer y : {band.Top, band.Bottom}) {
        Canvas->MoveTo(t.Left - 20, y);
        Canvas->LineTo(t.Right + 20, y);
      }
    }
  }
  if (band.Width() > 0 && band.Height() > 0) {
    Canvas->Brush()->SetColor(FSelColor);
    Canvas->FillRect(band);
  }
}

void TKvTrackBar::DrawTicks(TCanvas* Canvas) {
  Canvas->Pen()->SetColor(FTickColor);
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Pen()->SetWidth(1);
  long double s = (long double)Travel() / (FMax - FMin);
  bool pointer = FThumbStyle == tsPointer || FThumbStyle == tsXPPointer;
  // A step below 1 counts as 1, which also keeps the modulo below from dividing by zero.
  Integer step = FTickStep < 1 ? 1 : FTickStep;
  for (Integer i = FMin; i <= FMax; ++i) {
    // Steps count from 0, not from Min: a range of 3 to 20 with step 5 puts ticks at 5, 10, 15 and
    // 20.
    if (i % step != 0) continue;
    // Truncates as CalcThumbRect does, so a tick lies under the middle of the thumb at that
    // position.
    Integer t = Integer((i - FMin) * s);
    if (FOrientation == orHorizontal) {
      Integer x = t + EndMargin + FHalfThumb;
      if (FTickStyle == tkOwnerDraw) {
        // A paint draws the ticks on the screen and again in the background cache, so the handler
        // runs for both and must draw on the canvas it is given.
        FireDrawTick(Canvas, TPoint{x, 0}, i);
      } else if (FThumbStyle == tsPointer && FPointerType == ptWin95) {
        Canvas->MoveTo(x, Height() - 10);
        Canvas->LineTo(x, Height() - EndMargin);
      } else {
        Canvas->MoveTo(x, EndMargin);
        Canvas->LineTo(x, 10);
        // Pointer thumbs get ticks on one side; the other shapes get them on both.
        if (!pointer) {
          Canvas->MoveTo(x, Height() - 10);
          Canvas->LineTo(x, Height() - EndMargin);
        }
      }
    } else {
      // This is the top of the thumb at position i plus half its length, the vertical counterpart
      // of the horizontal x.
      Integer y = Height() - FThumbLength - t - EndMargin + FHalfThumb;
      if (FTickStyle == tkOwnerDraw) {
        FireDrawTick(Canvas, TPoint{0, y}, i);
      } else {
        Canvas->MoveTo(EndMargin, y);
        Canvas->LineTo(10, y);
        if (!pointer) {
          Canvas->MoveTo(Width() - 10, y);
          Canvas->LineTo(Width() - EndMargin, y);
        }
      }
    }
    if (i == FMax) break;  // no overflow past the largest integer
  }
}

// The cache holds what lies under the thumb: the parent's picture from the parent-background
// service when transparent (never the screen, which may still show the old thumb), else Color;
// then the track and the ticks.
void TKvTrackBar::RebuildBackground() {
  FBackgroundCache->SetPixelFormat(pf24bit);
  FBackgroundCache->SetSize(Width(), Height());
  TCanvas* cc = FBackgroundCache->Canvas();
  cc->Brush()->SetStyle(bsSolid);
  cc->Brush()->SetColor(Color());
  // The plain colour goes down first; for a transparent control the parent's picture is then
  // painted over it.
  cc->FillRect(TRect{0, 0, Width(), Height()});
  if (FTransparent) PaintParentBackground(this, cc, false);
  DrawTrack(cc);
  if (FShowTicks) DrawTicks(cc);
  FBackgroundStale = false;
}

void TKvTrackBar::DrawThumb(TCanvas* Canvas) {
  // The old rectangle has to be saved before CalcThumbRect overwrites it, or the previous thumb
  // could not be erased.
  TRect old = FThumbRect;
  FThumbRect = CalcThumbRect();
  RebuildBackground();
  TCanvas* cc = FBackgroundCache->Canvas();
  // Restoring the whole old rectangle leaves the same pixels as restoring only the part the new
  // thumb does not cover, since the new thumb is drawn over it next.
  if (old.Width() > 0 && old.Height() > 0) Canvas->CopyRect(old, cc, old);
  Integer w = FThumbImage->Width(), h = FThumbImage->Height();
  // With empty pictures the old thumb is still erased, but nothing new is drawn.
  if (w <= 0 || h <= 0) return;
  TBitmap work(w, h, pf24bit);
  TCanvas* wc = work.Canvas();
  // The thumb is composed off screen to avoid flicker. White mask pixels keep the background and
  // black ones clear it; the picture is then ORed in, so it must be black wherever the background
  // should show through.
  wc->BitBlt(0, 0, w, h, cc, FThumbRect.Left, FThumbRect.Top, SRCCOPY);
  wc->BitBlt(0, 0, w, h, FThumbMask->Canvas(), 0, 0, SRCAND);
  TBitmap* state = !Enabled()                                                    ? FThumbDisabledImage.get()
                   : (FThumbHot && !ComponentState().Contains(csDesigning)) ? FThumbHotImage.get()
                                                                                 : FThumbImage.get();
  wc->BitBlt(0, 0, w, h, state->Canvas(), 0, 0, SRCPAINT);
  Canvas->BitBlt(FThumbRect.Left, FThumbRect.Top, w, h, wc, 0, 0, SRCCOPY);
}

// --- Mouse and keys --------------------------------------------------------------------------

void TKvTrackBar::EndPaging() {
  // Puts the interval back to 200, so that the next press again waits longer before its first
  // repeat than between later ones.
  FPageTimer->SetEnabled(false);
  FPageTimer->SetInterval(200);
  FPaging = false;
}

void TKvTrackBar::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (!ComponentState().Contains(csDesigning) && CanFocus() && !Focused()) SetFocus();
  if (Button != mbLeft) return;
  Integer travel = Travel(), range = FMax - FMin;
  if (PtIn(FThumbRect, X, Y)) {
    // Reached when paging has brought the thumb under the pointer: paging ends and the held button
    // goes on as a drag.
    if (FPaging) MouseUp(mbLeft, Shift, X, Y);
    SetMouseCapture(true);
    FDragging = true;
    // Remembers how far from the thumb's centre it was grabbed. MouseMove subtracts this, so the
    // thumb does not jump to centre itself on the pointer.
    FGrabOffset = TPoint{X - (FThumbRect.Left + FThumbRect.Width() / 2),
                         Y - (FThumbRect.Top + FThumbRect.Height() / 2)};
  } else if (PtIn(FTrackRect, X, Y)) {
    FPageTimer->SetEnabled(true);
    FPagePoint = TPoint{X, Y};
    // Compares the pointer with the thumb's left edge, or its top edge when vertical. A press on
    // the thumb itself was handled above, so one edge is enough. The product is taken in 64 bits
    // so that a large range does not overflow it.
    bool up = FOrientation == orHorizontal
                  ? X >= EndMargin + Integer(Int64(FPosition - FMin) * travel / range)
                  : Y < EndMargin + Integer(Int64(FMax - FPosition) * travel / range);
    if (!FPaging) {
      // The direction is fixed by the first press and kept through the timer's repeats. Once the
      // thumb steps over the pointer, the computed direction flips and paging stops instead of
      // swinging back and forth.
      FPageUpward = up;
      FPaging = true;
    }
    if (up == FPageUpward) {
      Integer n = FPosition + (up ? Integer(FPageSize) : -Integer(FPageSize));
      if (AcceptsPosition(n)) SetPosition(n);
    } else {
      MouseUp(mbLeft, Shift, X, Y);  // the thumb has passed the pointer
    }
  }
}

void TKvTrackBar::PageTimerTick(TObject*) {
  // The first repeat comes after 200 ms, later ones every 100 ms.
  FPageTimer->SetInterval(100);
  // Without the mouse capture a tick moves nothing, but the timer stays enabled.
  if (!MouseCapture() && GetCaptureControl() != this) return;
  // An exception from an event handler ends paging, so the timer does not raise it again on each
  // tick.
  const auto onFailure = ZVOnFailure([&] { EndPaging(); });
  MouseDown(mbLeft, TShiftState{}, FPagePoint.X, FPagePoint.Y);
}

void TKvTrackBar::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (FDragging) {
    long double range = FMax - FMin;
    Integer n;
    if (FOrientation == orHorizontal) {
      Integer tw = FTrackRect.Width();
      if (tw <= 0) return;  // no track to drag along
      // Inverts the thumb mapping along the centre's path. With the track at 10, 180 wide, a range
      // of 0 to 10 and no grab offset, X = 100 gives 90 / 180 * 10 = 5. Ties go to the even value,
      // so 2.5 becomes 2 and 3.5 becomes 4.
      n = RoundHalfEven((long double)(X - FTrackRect.Left - FGrabOffset.X) / tw * range + FMin);
    } else {
      Integer th = FTrackRect.Height();
      if (th <= 0) return;
      n = RoundHalfEven((long double)(FTrackRect.Bottom - (Y - FGrabOffset.Y)) / th * range + FMin);
    }
    n = std::clamp(n, FMin, FMax);
    if (AcceptsPosition(n)) SetPosition(n);
  } else {
    FThumbHot = PtIn(FThumbRect, X, Y);
    if (HandleAllocated()) DrawThumb(Canvas());
  }
}

void TKvTrackBar::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  // Releasing any button stops paging, while a drag ends only with the left one.
  EndPaging();
  if (FDragging && Button == mbLeft) {
    FDragging = false;
    SetMouseCapture(false);
    FThumbHot = false;
    if (HandleAllocated()) DrawThumb(Canvas());
  }
}

void TKvTrackBar::KeyDown(Word& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  bool vertical = FOrientation == orVertical;
  Integer n = FPosition;
  switch (Key) {
    // Page steps may overshoot, and SetPosition clamps them.
    case VK_PRIOR: n = FPosition + FPageSize; break;
    case VK_NEXT: n = FPosition - FPageSize; break;
    // Home and End follow the picture: a vertical slider has Max at the top, so there Home goes to
    // Max and End to Min.
    case VK_END: n = vertical ? FMin : FMax; break;
    case VK_HOME: n = vertical ? FMax : FMin; break;
    case VK_LEFT:
    case VK_DOWN:
    case VK_SUBTRACT:
      // At the bound n stays equal to FPosition and SetPosition returns without firing events,
      // unlike a page step past the end.
      if (FPosition > FMin) n = FPosition - 1;
      break;
    case VK_UP:
    case VK_RIGHT:
    case VK_ADD:
      if (FPosition < FMax) n = FPosition + 1;
      break;
    default: return;
  }
  if (AcceptsPosition(n)) SetPosition(n);
}

void TKvTrackBar::KeyPress(char16_t& Key) {
  if (FTabOnEnter && Key == u'\r') {
    // Enter is swallowed and a Tab key press is posted in its place, so focus moves on as if Tab
    // had been pressed.
    Key = 0;
    PostMessage(Handle(), WM_KEYDOWN, VK_TAB, 0);
    return;
  }
  TCustomControl::KeyPress(Key);
}

void TKvTrackBar::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_ERASEBKGND:
      if (FTransparent) {
        PaintParentBackgroundDC(this, reinterpret_cast<TCanvas*>(Message.WParam), true);
        // Reports the background as erased, so the default erase does not paint over the parent's
        // picture.
        Message.Result = 1;
        return;
      }
      break;
    case WM_GETDLGCODE:
      // Claims the arrow keys, which dialog navigation would otherwise take before KeyDown sees
      // them.
      Message.Result = DLGC_WANTARROWS;
      return;
    case WM_NCHITTEST:
      // Keeps the pointer's screen position for WM_SETCURSOR, which carries no coordinates of its
      // own.
      FLastMouse = TPoint{GetXLParam(Message.LParam), GetYLParam(Message.LParam)};
      FHasLastMouse = true;
      break;
    case WM_SETCURSOR: {
      TPoint p = FLastMouse;
      if (!FHasLastMouse) GetCursorPos(p);
      p = ScreenToClient(p);
      if (PtIn(FThumbRect, p.X, p.Y)) {
        HCURSOR c = LoadCursorResource(FOrientation == orVertical ? "KVTRKBAR_V_CURSOR" : "KVTRKBAR_H_CURSOR");
        // If the cursor resource cannot be loaded, the message falls through to the default cursor
        // handling.
        if (c) {
          ::SetCursor(c);
          Message.Result = 1;
          return;
        }
      }
      break;
    }
    case CM_MOUSEENTER:
      TCustomControl::WndProc(Message);
      if (!ComponentState().Contains(csDesigning) && OnMouseEnter) OnMouseEnter(this);
      return;
    case CM_MOUSELEAVE:
      TCustomControl::WndProc(Message);
      if (OnMouseLeave) OnMouseLeave(this);
      // During a drag the pointer may leave the control, and the thumb keeps its hot state until
      // MouseUp clears it.
      if (!FDragging) {
        FThumbHot = false;
        if (HandleAllocated()) DrawThumb(Canvas());
      }
      return;
    case WM_SIZE:
      TCustomControl::WndProc(Message);
      // The shape decides the orientation: taller than wide is vertical, while a square is
      // horizontal. An orientation set by hand is therefore re-evaluated at the next resize.
      SetOrientation(Height() > Width() ? orVertical : orHorizontal);
      MarkStale();
      return;
    // Both the enabled state and the colour go into the cached background, so it has to be rebuilt
    // as well as repainted.
    case CM_ENABLEDCHANGED:
    case CM_PARENTCOLORCHANGED:
      TCustomControl::WndProc(Message);
      MarkStale();
      Invalidate();
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      TCustomControl::WndProc(Message);
      // The focus rectangle is drawn in Paint and is not part of the cache, so a repaint is enough
      // here.
      Invalidate();
      return;
    default: break;
  }
  TCustomControl::WndProc(Message);
}
