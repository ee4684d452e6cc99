/*
 * Holds the behaviour that the layer kinds share: property changes, position and size, aspect
 * ratio, selection, copying and swapping, plus the factory that makes a layer of a given kind. A
 * typical setter stores its field and ends in Changed, which marks the layer modified, drops
 * cached renderings when the drawing itself is affected, and notifies the owning view. Kinds join
 * in through virtual hooks such as MovedBy, SizeChanging and AssignContent. Between BeginUpdate
 * and EndUpdate, Changed does nothing and EndUpdate does not catch up, so code using the pair must
 * have Changed called afterwards.
 */
#include "zvxLayers.h"
#include <algorithm>
#include <cmath>
#include <random>
#include "Classes.h"
#include "zvgeometry.h"
#include "zvlayerparts.h"
#include "zvsettings.h"
#include "zvtexthelpers.h"
#include "zvwordtable.h"
#include "zvxBitmaps.h"

namespace {

// SetPosX and SetPosY split their argument here: up to kMaxInt - 12 it is a position, and the next
// three values are the alignment codes.
constexpr Integer kMaxInt = 2147483647;
// The change source that layer changes report to the view.
constexpr Integer kLayersChanged = 3;

// Two 64-bit draws fill the 16 bytes: the first supplies D1, D2 and D3 from its low bits upwards,
// the second the eight bytes of D4. The generator is static, so it is seeded once and later calls
// continue its sequence.
TGUID NewGUID() {
  static std::mt19937_64 generator{std::random_device{}()};
  TGUID g;
  const uint64_t a = generator(), b = generator();
  g.D1 = Cardinal(a);
  g.D2 = Word(a >> 32);
  g.D3 = Word(((a >> 48) & 0x0FFF) | 0x4000);  // version 4 (random)
  for (int i = 0; i < 8; ++i) g.D4[i] = Byte(b >> (8 * i));
  // Sets the top two bits to binary 10, the standard GUID variant: 0xFF becomes 0xBF and 0x00
  // becomes 0x80.
  g.D4[0] = Byte((g.D4[0] & 0x3F) | 0x80);
  return g;
}

}  // namespace

void ResetLayerFont(TFont* Font, Integer Size) {
  if (!Font) return;
  Font->SetCharset(DEFAULT_CHARSET);
  Font->SetColor(clBlack);
  Font->SetSize(Size);
  Font->SetName("Arial");
  Font->SetStyle(TFontStyles{});
}

// ---------------------------------------------------------------------------------------------
// TZVLayer

TZVLayer::TZVLayer(IZVLayerView* Owner)
    : FGUID(NewGUID()), FOwner(Owner), FSoftShadow(std::make_unique<TZVVSoftShadow>()) {}

// Defined here because the header only forward-declares TZVBitmap, and the unique_ptr members need
// the complete type to delete it.
TZVLayer::~TZVLayer() = default;

// Wraps Dest in a target and hands over to DrawToTarget, whose base version calls back here. A
// kind overrides one of the two, and the other then works through it.
void TZVLayer::DrawToBitmap(std::unique_ptr<TZVBitmap>& Dest, Integer Width, Integer Height, bool FastDrawing,
                            bool UseAlpha, bool FitInBox, Byte DrawMode, Integer GrowOnly) {
  TZVDrawTarget target(Dest);
  DrawToTarget(target, Width, Height, FastDrawing, UseAlpha, FitInBox, DrawMode, GrowOnly);
}

void TZVLayer::DrawToTarget(TZVDrawTarget& Target, Integer Width, Integer Height, bool FastDrawing, bool UseAlpha,
                            bool FitInBox, Byte DrawMode, Integer GrowOnly) {
  // Handed DrawToBitmap's own target, the kind overrides neither: the two would call each other
  // for ever.
  if (Target.ForDrawToBitmap()) throw EZVException("A layer kind must override DrawToBitmap or DrawToTarget");
  DrawToBitmap(Target.Dest(), Width, Height, FastDrawing, UseAlpha, FitInBox, DrawMode, GrowOnly);
  Target.MadeWhole();
}

void TZVLayer::CopyToBitmap(std::unique_ptr<TZVBitmap>& Dest, Integer Width, Integer Height, bool UseAlpha,
                            bool FitInBox) {
  // Mode 1 is the copy/export drawing. A layer without an owner has nobody to ask for fast output
  // and is drawn in full quality.
  DrawToBitmap(Dest, Width, Height, FOwner ? FOwner->FastOutput() : false, UseAlpha, FitInBox, 1);
}

// Writes the fields directly, so no notification is sent and FModified stays as it was. Name, tag,
// border and fill colours are not reset here.
void TZVLayer::SetDefaults() {
  FVisible = FVisibleBox = FSelectable = FAntiAlias = true;
  FTransparency = 255;
  FOpacity = 1.0;
  FFillOpacity = 1.0;
  FPosX = FPosY = FWidth = FHeight = 0;
  FClientRect = TRect{0, 0, 0, 0};
  FCropped = FLocked = false;
  FOperation = zvboNormal;
  FIsMask = FMaskInverted = FDrawOuter = FSelected = false;
  FUserData.clear();
  FDrawArea.fill(0);
  FRotate = 0;
  FRotateCenterX = FRotateCenterY = 0.5;
  FAlphaEdgeFeathering = 0;
  FGroupIndex = 0;
  FAspectRatioLocked = false;
  FCacheValid = false;
  FSoftShadow->Enabled = false;
  FSoftShadow->Radius = 3.0;
  FSoftShadow->OffsetX = 0;
  FSoftShadow->OffsetY = 0;
  FSoftShadow->Intensity = 100;
  FSoftShadow->ShadowColor = TRGB{0, 0, 0};
  // Runs last, so a kind can replace the common values set above.
  SetKindDefaults();
}

void TZVLayer::InvalidateCache() {
  // Only the flag marks the render cache as stale; its bitmap stays allocated. The resampled copy
  // and the mask cache are released outright.
  FCacheValid = false;
  FResampledCache.reset();
  FreeDPointBuffer(FDrawnOutline);
  FreeMaskCache();
  // A mask's change reaches the alpha the layer below combined with it.
  if (FIsMask && FOwner) {
    const Integer i = GetIndex();
    // A mask works on the layer directly beneath it, at index i - 1. A mask at index 0, or one not
    // in the list (index -1), has no such layer.
    if (TZVLayer* below = i > 0 ? FOwner->GetLayer(i - 1) : nullptr) below->FreeMaskCache();
  }
}

void TZVLayer::SetMaskCache(std::unique_ptr<TZVBitmap> Cache, std::vector<Int64> Key) {
  FMaskCache = std::move(Cache);
  FMaskCacheKey = std::move(Key);
}

// The caller becomes the owner and MaskCache() returns nil from then on. The key is left in place,
// so it alone does not show that a cache exists.
std::unique_ptr<TZVBitmap> TZVLayer::TakeMaskCache() { return std::move(FMaskCache); }

void TZVLayer::FreeMaskCache() {
  FMaskCache.reset();
  FMaskCacheKey.clear();
}

void TZVLayer::Changed(bool Invalidate) {
  // Nothing is remembered while updating: neither the modified flag nor the cache is touched. The
  // Changed call that counts must come after the outermost EndUpdate.
  if (FUpdating) return;
  FModified = true;
  if (Invalidate) InvalidateCache();
  if (FOwner) FOwner->ImageChange(kLayersChanged);
}

// ---- plain setters ----

void TZVLayer::SetVisible(bool Value) {
  // Setters that pass false change how or whether the finished drawing is shown, or only
  // descriptive data, so the render cache can be kept. Those that pass true alter the drawing or
  // its masking.
  FVisible = Value;
  Changed(false);
}
void TZVLayer::SetVisibleBox(bool Value) {
  FVisibleBox = Value;
  Changed(false);
}
void TZVLayer::SetCropped(bool Value) {
  FCropped = Value;
  Changed(false);
}
void TZVLayer::SetLocked(bool Value) {
  FLocked = Value;
  Changed(false);
}
void TZVLayer::SetSelectable(bool Value) {
  FSelectable = Value;
  Changed(false);
}
void TZVLayer::SetOperation(TZVBlendOperation Value) {
  FOperation = Value;
  Changed(false);
}
void TZVLayer::SetTransparency(Integer Value) {
  FTransparency = Value;
  Changed(false);
}
void TZVLayer::SetOpacity(double Value) {
  FOpacity = Value;
  Changed(false);
}
void TZVLayer::SetName(const std::string& Value) {
  FName = Value;
  Changed(false);
}
void TZVLayer::SetTag(Integer Value) {
  FTag = Value;
  Changed(false);
}
void TZVLayer::SetUserDataLen(Integer Value) {
  // A negative length counts as 0 and empties the block. Shrinking cuts bytes off the end and
  // keeps the rest.
  FUserData.resize(size_t(std::max(Value, 0)));
  Changed(false);
}
void TZVLayer::SetFillOpacity(double Value) {
  FFillOpacity = Value;
  Changed(true);
}
void TZVLayer::SetFillColor2(TColor Value) {
  FFillColor2 = Value;
  Changed(true);
}
void TZVLayer::SetFillGradient(Byte Value) {
  FFillGradient = Value;
  Changed(true);
}
void TZVLayer::SetRotateCenterX(double Value) {
  FRotateCenterX = Value;
  Changed(true);
}
void TZVLayer::SetRotateCenterY(double Value) {
  FRotateCenterY = Value;
  Changed(true);
}
void TZVLayer::SetIsMask(bool Value) {
  FIsMask = Value;
  Changed(true);
}
void TZVLayer::SetMaskInverted(bool Value) {
  FMaskInverted = Value;
  Changed(true);
}
void TZVLayer::SetAntiAlias(bool Value) {
  FAntiAlias = Value;
  Changed(true);
}
void TZVLayer::SetBorderColor(TColor Value) {
  FBorderColor = Value;
  Changed(true);
}
void TZVLayer::SetBorderWidth(Integer Value) {
  FBorderWidth = Value;
  Changed(true);
}
void TZVLayer::SetFillColor(TColor Value) {
  FFillColor = Value;
  Changed(true);
}
void TZVLayer::SetAlphaEdgeFeathering(Integer Value) {
  FAlphaEdgeFeathering = Value;
  // Feathering is applied to a copy while compositing, so the cached drawing remains usable.
  Changed(false);
}

// Joining a group evens out the selection: a selected layer brings the whole group with it, an
// unselected one may take over the group's state. Index 0 means no group and skips this.
void TZVLayer::SetGroupIndex(Integer Value) {
  FGroupIndex = Value;
  if (FOwner && Value != 0) {
    if (IsSelected()) {
      FOwner->SetLayerGroupSelected(Value, true);
    } else {
      // Only the first layer with this index in stacking order is consulted. SetSelected has no
      // effect unless the view allows multiple selection.
      for (Integer i = 0; i < FOwner->GetLayerCount(); ++i) {
        TZVLayer* l = FOwner->GetLayer(i);
        if (l && l->FGroupIndex == Value) {
          if (l->IsSelected()) SetSelected(true);
          break;
        }
      }
    }
    FOwner->Update();
  }
  Changed(false);
}

// ---- geometry ----

namespace {
// Layer 0's box for the alignment codes; false without a layer 0.
bool Layer0Box(IZVLayerView* Owner, double& X, double& Y, double& W, double& H) {
  if (!Owner || Owner->GetLayerCount() < 1 || !Owner->GetLayer(0)) return false;
  TZVLayer* l0 = Owner->GetLayer(0);
  X = l0->PosX();
  Y = l0->PosY();
  W = l0->Width();
  H = l0->Height();
  return true;
}

// The aligned position of a layer of size Size on layer 0 at Pos0 with size Size0.
bool AlignedPosition(Integer Code, double Pos0, double Size0, double Size, double& Result) {
  if (Code == kZVAlignNear) {
    Result = Pos0;
  } else if (Code == kZVAlignCenter) {
    // The difference is cut to a whole number and halved in integer arithmetic, towards zero. With
    // Pos0 10, Size0 101 and Size 50, 51 / 2 gives 25 and the result is 35; with Size 152 it is
    // -51 / 2 = -25, giving -15.
    Result = Pos0 + Integer(Trunc(Size0 - Size)) / 2;
  } else if (Code == kZVAlignFar) {
    Result = Pos0 + Size0 - Size;
  } else {
    return false;
  }
  return true;
}
}  // namespace

void TZVLayer::SetPosX(Integer Value) {
  // kZVAlignNear is kMaxInt - 11, so everything below it is an ordinary position, negative ones
  // included.
  if (Value <= kMaxInt - 12) {
    SetPosXD(Value);
    return;
  }
  if (Value > kZVAlignFar) return;
  double x0 = 0, y0 = 0, w0 = 0, h0 = 0, v = 0;
  // Without a layer 0 there is nothing to align on, and each of the codes places the layer at 0.
  if (!Layer0Box(FOwner, x0, y0, w0, h0)) {
    SetPosXD(0);
    return;
  }
  if (AlignedPosition(Value, x0, w0, Width(), v)) SetPosXD(v);
}

void TZVLayer::SetPosY(Integer Value) {
  if (Value <= kMaxInt - 12) {
    SetPosYD(Value);
    return;
  }
  if (Value > kZVAlignFar) return;
  double x0 = 0, y0 = 0, w0 = 0, h0 = 0, v = 0;
  if (!Layer0Box(FOwner, x0, y0, w0, h0)) {
    SetPosYD(0);
    return;
  }
  if (AlignedPosition(Value, y0, h0, Height(), v)) SetPosYD(v);
}

void TZVLayer::SetPosXD(double Value) {
  // Read through the virtual getter, because a kind may derive its position from other data: the
  // angle layer computes it from its box and margins, not from FPosX.
  const double old = PosXD();
  FPosX = Value;
  // MovedBy receives whole pixels: going from 10.2 to 12.9 passes 3. A move from 10 to 10.3 rounds
  // to 0, so FPosX is stored but neither the hook nor the view hears of it.
  const double d = double(Round(Value - old));
  if (d == 0) return;
  MovedBy(d, 0, Value, PosYD());
  Changed(false);
}

void TZVLayer::SetPosYD(double Value) {
  const double old = PosYD();
  FPosY = Value;
  const double d = double(Round(Value - old));
  if (d == 0) return;
  MovedBy(0, d, PosXD(), Value);
  Changed(false);
}

Integer TZVLayer::Width() const { return std::max<Integer>(1, Integer(Round(WidthD()))); }
Integer TZVLayer::Height() const { return std::max<Integer>(1, Integer(Round(HeightD()))); }

void TZVLayer::SetWidthD(double Value) {
  const double old = FWidth;
  FWidth = Value;
  // Going from 100.2 to 100.4 keeps the pixel width at 100, so the new value is stored without
  // dropping the cache or notifying.
  if (Round(old) == Round(Value)) return;
  // FWidth already holds the new value when the hook runs, and the notification follows only after
  // the kind has adjusted its content.
  SizeChanging(true, Value);
  Changed(true);
}

void TZVLayer::SetHeightD(double Value) {
  const double old = FHeight;
  FHeight = Value;
  if (Round(old) == Round(Value)) return;
  SizeChanging(false, Value);
  Changed(true);
}

// Each of the four steps can notify on its own. To get a single notification, wrap the call in
// BeginUpdate and EndUpdate and call Changed afterwards.
void TZVLayer::SetRect(const TRect& Rect) {
  SetPosXD(Rect.Left);
  SetPosYD(Rect.Top);
  SetWidthD(Rect.Right - Rect.Left);
  SetHeightD(Rect.Bottom - Rect.Top);
}

Integer TZVLayer::OriginalWidth() const { return Width(); }
Integer TZVLayer::OriginalHeight() const { return Height(); }

void TZVLayer::SetRotate(double Value) {
  // Whole turns become 0 here, 360 and -360 included, which the range test below would let
  // through.
  if (Value == std::floor(Value) && std::fmod(Value, 360.0) == 0) Value = 0;
  // One division, not a loop: a huge angle from outside text would never come down by 360s.
  if (Value > 360 || Value < -360) Value = std::fmod(Value, 360.0);
  // Compared after the reduction, so setting 365 on a layer at 5 does nothing. The sign is kept:
  // -370 is stored as -10.
  if (Value == FRotate) return;
  FRotate = Value;
  Changed(true);
  Rotated();
}

// ---- aspect ratio ----

void TZVLayer::FitToRatio(double Ratio) {
  TRect r;
  // The ratio is passed as a whole-number size with three decimals kept: 1.5 becomes 1500 by 1000.
  // The result is relative to the layer's corner, so its left and top are added to the position
  // below.
  CalcFitRect(Integer(Round(1000 * Ratio)), 1000, Width(), Height(), 0, 0, TZVFitOptions{}, r);
  BeginUpdate();
  SetPosXD(PosXD() + r.Left);
  SetPosYD(PosYD() + r.Top);
  SetWidthD(r.Right - r.Left);
  SetHeightD(r.Bottom - r.Top);
  // The setters above were muted, so the caller has to call Changed itself.
  EndUpdate();
}

void TZVLayer::SetAspectRatioLocked(bool Value) {
  if (Value == FAspectRatioLocked) return;
  if (Value)
    UpdateLockedAspectRatio();
  else if (FLockedAspectRatio != 0)
    FitToRatio(FLockedAspectRatio);
  // Set only now, because a text layer's RatioFollowsRotation returns this flag: while the ratio
  // is being recorded on locking it is still false, and the border rotation is left out.
  FAspectRatioLocked = Value;
  Changed(false);
}

void TZVLayer::UpdateLockedAspectRatio() {
  const Integer w = OriginalWidth(), h = OriginalHeight();
  FLockedAspectRatio = (w > 0 && h > 0) ? double(w) / h : 0;
  // The negative angle turns the measured ratio back, so that what is remembered belongs to the
  // unrotated content. A ratio of 0 stands for none.
  if (RatioFollowsRotation()) FLockedAspectRatio = RotatedAspectRatio(FLockedAspectRatio, -RotationForAspect());
}

// An image layer uses its original size. Other kinds use their preferred ratio and, unless
// UsePreferred is set, fall back on the locked one when they have none.
void TZVLayer::RestoreAspectRatio(bool UsePreferred) {
  double r = 0;
  if (FKind == zvlkImage) {
    // An image layer goes back to its bitmap's own proportions.
    if (OriginalWidth() > 0 && OriginalHeight() > 0) r = double(OriginalWidth()) / OriginalHeight();
  } else {
    r = PreferredAspectRatio();
    if (r == 0 && !UsePreferred) r = FLockedAspectRatio;
  }
  FLockedAspectRatio = r;
  // FitToRatio multiplies by 1000 and rounds, so a ratio such as 0.0004 would give it a width of
  // 0. By this point the locked ratio has been overwritten, even with 0.
  if (!(r > 0) || Round(1000 * r) <= 0) return;
  FitToRatio(r);
  Changed(true);
}

// Compares in steps of 0.02: 1.333 and 1.34 both round to 67 and count as equal, while 1.3 gives
// 65 and differs.
bool TZVLayer::AspectRatioDiffers(double A, double B) { return Round(A * 50) != Round(B * 50); }

// ---- selection and list position ----

void TZVLayer::SetSelected(bool Value) {
  // Without multiple selection the flag is not used; IsSelected then goes by the view's current
  // layer.
  if (!FOwner || !FOwner->AllowMultiSelect() || Value == FSelected) return;
  FSelected = Value;
  FOwner->NotifyListeners(0);
  FOwner->Update();
  // Comes last, so that a handler finds the flag set and the listeners already told.
  FOwner->LayerSelectionChanged(this);
}

bool TZVLayer::IsSelected() const {
  if (!FOwner) return false;
  if (FOwner->AllowMultiSelect()) return FSelected;
  return FOwner->GetCurrentLayerIndex() == GetIndex();
}

// Searches the view's list on each call, as the layer keeps no index that moves in the stack could
// make stale.
Integer TZVLayer::GetIndex() const {
  if (!FOwner) return -1;
  for (Integer i = 0; i < FOwner->GetLayerCount(); ++i)
    if (FOwner->GetLayer(i) == this) return i;
  return -1;
}

TZVLayer* TZVLayer::GetMaskLayer() const {
  const Integer i = GetMaskLayerIndex();
  return i >= 0 && FOwner ? FOwner->GetLayer(i) : nullptr;
}

// ---- description ----

void TZVLayer::GetKindName(std::string& Text) const {
  // Indexed directly by FKind, so a new kind needs its word at the matching position, or the
  // lookup reads past the end.
  static constexpr TZVWordId kKindWords[] = {315, 714, 706, 711, 728, 754};  // by TZVLayerKind
  constexpr TZVWordId kMaskWord = 311;
  const std::string kind = LookupWordUTF8(kKindWords[FKind]);
  if (!FIsMask)
    Text = kind;
  else if (FKind == zvlkImage)
    Text = LookupWordUTF8(kMaskWord);
  else
    Text = LookupWordUTF8(kMaskWord) + " (" + kind + ")";
}

bool TZVLayer::SupportsFeature(Integer Code) const {
  // Codes 0 and 3: every kind; the kinds answer the rest.
  return Code == 0 || Code == 3;
}

void TZVLayer::ApplyFontCommand(Integer Command, Integer Value) {
  TFont* font = LayerFont();
  if (!font) return;
  switch (Command) {
    case 0: font->SetSize(Value); break;
    // Value may be negative, and the result stops at 1: size 8 with -10 gives 1.
    case 1: font->SetSize(std::max<Integer>(1, font->Size() + Value)); break;
    case 2:
      if (FOwner) {
        TFont chosen;
        // The dialog works on a copy, so cancelling it leaves the layer's font untouched.
        chosen.Assign(*font);
        if (FOwner->ChooseFont(&chosen)) font->Assign(chosen);
      }
      break;
    case 3: SetFontAlignment(Value); break;
    case 4: SetFontLayout(Value); break;
    case 5:
      // Value is a bit number in the one-byte style set. Command 5 with Value 2 turns bits 1 into
      // 5, and a second call turns them back.
      if (Value >= 0 && Value < 8) {
        TFontStyles s = font->Style();
        s.Bits ^= Byte(1u << Value);
        font->SetStyle(s);
      }
      break;
    default: break;
  }
}

// ---- copies ----

void TZVLayer::Assign(TZVLayer* Source) {
  if (!Source || Source == this) return;
  BeginUpdate();
  FWidth = Source->FWidth;
  FHeight = Source->FHeight;
  FPosX = Source->FPosX;
  FPosY = Source->FPosY;
  FVisible = Source->FVisible;
  FVisibleBox = Source->FVisibleBox;
  FSelectable = Source->FSelectable;
  FTransparency = Source->FTransparency;
  FOpacity = Source->FOpacity;
  FClientRect = Source->FClientRect;
  FCropped = Source->FCropped;
  FLocked = Source->FLocked;
  FOperation = Source->FOperation;
  FName = Source->FName;
  FIsMask = Source->FIsMask;
  FMaskInverted = Source->FMaskInverted;
  FDrawOuter = Source->FDrawOuter;
  FAlphaEdgeFeathering = Source->FAlphaEdgeFeathering;
  FGroupIndex = Source->FGroupIndex;
  FSelected = Source->FSelected;
  FAspectRatioLocked = Source->FAspectRatioLocked;
  FBorderColor = Source->FBorderColor;
  FBorderWidth = Source->FBorderWidth;
  FFillColor = Source->FFillColor;
  FFillColor2 = Source->FFillColor2;
  FFillGradient = Source->FFillGradient;
  FFillOpacity = Source->FFillOpacity;
  FRotate = Source->FRotate;
  FRotateCenterX = Source->FRotateCenterX;
  FRotateCenterY = Source->FRotateCenterY;
  FAntiAlias = Source->FAntiAlias;
  FLockedAspectRatio = Source->FLockedAspectRatio;
  // Copies the settings into this layer's own shadow object; the two layers never share one.
  FSoftShadow->Assign(*Source->FSoftShadow);
  FUserData.clear();  // user data, GUID and Tag stay the target's own
  AssignContent(Source);
  // Must precede Changed, which returns at once while the layer is updating.
  EndUpdate();
  Changed(true);
}

void TZVLayer::SwapWith(TZVLayer* Other) {
  if (!Other || Other == this) return;
  // SwapContent exchanges data that belongs to one kind, so both layers must be of the same kind.
  // The check comes before the first swap, and a refused call changes nothing.
  if (Other->FKind != FKind) throw EZVException("Layers must be of same type");
  TZVLayer& o = *Other;
  SwapValues(FIsMask, o.FIsMask);
  SwapValues(FMaskInverted, o.FMaskInverted);
  SwapValues(FRotate, o.FRotate);
  SwapValues(FRotateCenterX, o.FRotateCenterX);
  SwapValues(FRotateCenterY, o.FRotateCenterY);
  SwapValues(FAntiAlias, o.FAntiAlias);
  SwapValues(FPosX, o.FPosX);
  SwapValues(FPosY, o.FPosY);
  SwapValues(FWidth, o.FWidth);
  SwapValues(FHeight, o.FHeight);
  SwapValues(FAspectRatioLocked, o.FAspectRatioLocked);
  SwapValues(FBorderColor, o.FBorderColor);
  SwapValues(FBorderWidth, o.FBorderWidth);
  SwapValues(FFillColor, o.FFillColor);
  SwapValues(FFillColor2, o.FFillColor2);
  SwapValues(FFillGradient, o.FFillGradient);
  SwapValues(FFillOpacity, o.FFillOpacity);
  SwapValues(FName, o.FName);
  SwapValues(FDrawOuter, o.FDrawOuter);
  // Unlike Assign, a swap moves GUID, tag and user data too, so a layer's identity travels with
  // its content.
  SwapValues(FGUID, o.FGUID);
  SwapValues(FTag, o.FTag);
  SwapValues(FVisible, o.FVisible);
  SwapValues(FVisibleBox, o.FVisibleBox);
  SwapValues(FTransparency, o.FTransparency);
  SwapValues(FOpacity, o.FOpacity);
  SwapValues(FAlphaEdgeFeathering, o.FAlphaEdgeFeathering);
  SwapValues(FCropped, o.FCropped);
  SwapValues(FLocked, o.FLocked);
  SwapValues(FSelectable, o.FSelectable);
  SwapValues(FOperation, o.FOperation);
  SwapValues(FUserData, o.FUserData);
  SwapValues(FResampleFilter, o.FResampleFilter);
  SwapValues(FUseResampleFilter, o.FUseResampleFilter);
  SwapValues(FSelected, o.FSelected);
  SwapValues(FGroupIndex, o.FGroupIndex);
  SwapValues(FLockedAspectRatio, o.FLockedAspectRatio);
  // Exchanges the pointers, so a SoftShadow() pointer fetched earlier now belongs to the other
  // layer.
  SwapValues(FSoftShadow, o.FSoftShadow);
  SwapValues(FMagnify, o.FMagnify);
  SwapContent(Other);
  // The render caches were not exchanged, so each still shows the former content. Both layers have
  // to drop theirs and notify their view.
  Changed(true);
  Other->Changed(true);
}

std::unique_ptr<TZVLayer> CreateLayerOfKind(TZVLayerKind Kind, IZVLayerView* Owner) {
  switch (Kind) {
    case zvlkImage: return std::make_unique<TZVImageLayer>(Owner);
    case zvlkShape: return std::make_unique<TZVShapeLayer>(Owner);
    case zvlkLine: return std::make_unique<TZVLineLayer>(Owner);
    case zvlkPolyline: return std::make_unique<TZVPolylineLayer>(Owner);
    case zvlkText: return std::make_unique<TZVTextLayer>(Owner);
    case zvlkAngle: return std::make_unique<TZVAngleLayer>(Owner);
  }
  // Reached by a number cast to TZVLayerKind that matches no kind; callers therefore never receive
  // nil.
  throw EZVException("Unexpected layer kind");
}
