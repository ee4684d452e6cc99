// Stylers and appearance objects of the owner-drawn menu; the preset styles; the menu's glyph
// and texture resources.
#include "SmMenuStylers.h"

#include <cstdio>
#include <mutex>

#include "GraphicResources.h"
#include "Menus.h"
#include "SmMenus.h"

using namespace SmMenus;

// ---------------------------------------------------------------------------------------------
// Resources: drawn here from small patterns so that no binary resource file is needed.

namespace {

// Only the character 'x' gives a black pixel; any other character gives white. Nothing is measured
// here, so Rows must hold at least H strings of at least W characters each, or the loops read past
// the pattern.
std::unique_ptr<TBitmap> MonoFromRows(const char* const* Rows, Integer W, Integer H) {
  auto b = std::make_unique<TBitmap>(W, H, pf1bit);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) b->SetPixelColor(x, y, Rows[y][x] == 'x' ? clBlack : clWhite);
  return b;
}

}  // namespace

void RegisterMenuResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const char* const arrow[7] = {"....", "x...", "xx..", "xxx.", "xx..", "x...", "...."};
    static const char* const check[16] = {
        "................", "................", "................", "................",
        "..........x.....", ".........xx.....", "....x...xxx.....", "....xx.xxx......",
        "....xxxxx.......", ".....xxx........", "......x.........", "................",
        "................", "................", "................", "................"};
    static const char* const radio[16] = {
        "................", "................", "................", "................",
        "................", "......xxxx......", ".....xxxxxx.....", ".....xxxxxx.....",
        ".....xxxxxx.....", ".....xxxxxx.....", "......xxxx......", "................",
        "................", "................", "................", "................"};
    // The width and height must match the pattern above: 4 by 7 for the arrow, 16 by 16 for the
    // other two. Each bitmap is a temporary that dies at the end of its statement, so the registry
    // must not hold on to its address.
    RegisterBitmapResource(SSubMenuGlyph, *MonoFromRows(arrow, 4, 7));
    RegisterBitmapResource(SCheckGlyph, *MonoFromRows(check, 16, 16));
    RegisterBitmapResource(SRadioGlyph, *MonoFromRows(radio, 16, 16));
    // A soft woven texture in an 8-bit palette of warm greys.
    TBitmap t(52, 54, pf8bit);
    // An 8-bit pixel is an index into this table, so it has the full 256 entries. The offsets are
    // clamped before the cast because a Byte would wrap: entry 250 gives 255 rather than 2 in its
    // first member, and entry 5 gives 0 in its third. Entry 200 becomes 208, 200, 188.
    std::vector<TRGBQuad> pal(256);
    for (Integer i = 0; i < 256; ++i)
      pal[size_t(i)] = TRGBQuad{Byte(std::min(255, i + 8)), Byte(i), Byte(std::max(0, i - 12)), 0};
    t.SetDIBColorTable(0, 256, pal.data());
    for (Integer y = 0; y < 54; ++y)
      for (Integer x = 0; x < 52; ++x) {
        // Checkerboard of cells 4 pixels wide and 6 high. Pixel (4, 0) lies in cell (1, 0), an odd
        // sum, and gets 12; pixel (4, 6) lies in cell (1, 1), an even sum, and gets 0.
        Integer weave = ((x / 4 + y / 6) % 2) ? 12 : 0;
        // Repeatable noise from 0 to 16, computed from the position so that each run draws the
        // same texture. Pixel (1, 1) gives (20 ^ 1) % 17 = 21 % 17 = 4.
        Integer grain = ((x * 7 + y * 13) ^ (x * y)) % 17;
        // The index stays between 200 and 200 + 12 + 16 = 228, inside the palette. Larger weave or
        // grain values must keep the sum at 255 or below.
        t.SetPixelValue(x, y, Cardinal(200 + weave + grain));
      }
    RegisterBitmapResource(SMenuTexture, t);
  });
}

// ---------------------------------------------------------------------------------------------

void InvalidPropertyIndex(Integer Index) {
  // The longest text, with an 11-character negative number, takes 35 characters and the
  // terminator, so it fits the buffer; snprintf would cut it rather than overrun.
  char buf[64];
  std::snprintf(buf, sizeof buf, "Invalid property index %d.", int(Index));
  throw EInvalidPropertyIndex(buf);
}

namespace {
// Returns a reference so that the getters and setters of a colour pair share one index check.
// Index 0 is the start colour and 1 the end colour. Any other index throws inside
// InvalidPropertyIndex, which is why no return follows it; that function must go on throwing, or
// control would run off the end here.
TColor& PairAt(TColor& A, TColor& B, Integer Index) {
  if (Index == 0) return A;
  if (Index == 1) return B;
  InvalidPropertyIndex(Index);
}
// Each caller gets and owns a separate font object filled from the menu font, so changing the
// colour or style of one item's font leaves the others alone.
std::unique_ptr<TFont> MenuFontCopy() {
  auto f = std::make_unique<TFont>();
  GetMenuFont(*f);
  return f;
}
}  // namespace

TGradientBar::TGradientBar(TMenu* AMenu) : FMenu(AMenu) {}

TColor TGradientBar::GetColor(Integer Index) const {
  // The cast only lets a const getter use PairAt; the colour is returned by value and nothing is
  // written through it.
  auto* self = const_cast<TGradientBar*>(this);
  return PairAt(self->FColor, self->FColorTo, Index);
}

// Stores the colour and does no Refresh of its own, unlike the check and radio colour setters of
// the derived classes. A bad index throws before anything is stored.
void TGradientBar::SetColor(Integer Index, TColor Value) { PairAt(FColor, FColorTo, Index) = Value; }

// Copies appearance only: FMenu is left alone, so the target stays attached to its own menu. A
// source of another type is passed on to TPersistent.
void TGradientBar::Assign(const TPersistent* Source) {
  if (auto* s = dynamic_cast<const TGradientBar*>(Source)) {
    FColor = s->FColor;
    FColorTo = s->FColorTo;
    FGradientDirection = s->FGradientDirection;
    return;
  }
  TPersistent::Assign(Source);
}

// ---- TIconBar

TIconBar::TIconBar(TMenu* AMenu) : TGradientBar(AMenu) {
  // TColor holds its bytes as blue, green, red from high to low, so 0xFFF9F9 is red 249, green
  // 249, blue 255. Read all the hexadecimal colours below in that order, not as web colours.
  FColor = 0xFFF9F9;
  FColorTo = 0xBBA0A1;
  FGradientDirection = gdHorizontal;
}

TColor TIconBar::GetCheckColor(Integer Index) const {
  auto* s = const_cast<TIconBar*>(this);
  return PairAt(s->FCheckColor, s->FCheckColorTo, Index);
}
// An index other than 0 or 1 throws in PairAt, so neither the colours nor the display are touched
// in that case.
void TIconBar::SetCheckColor(Integer Index, TColor Value) {
  PairAt(FCheckColor, FCheckColorTo, Index) = Value;
  Refresh(false);
}
TColor TIconBar::GetRadioColor(Integer Index) const {
  auto* s = const_cast<TIconBar*>(this);
  return PairAt(s->FRadioColor, s->FRadioColorTo, Index);
}
void TIconBar::SetRadioColor(Integer Index, TColor Value) {
  PairAt(FRadioColor, FRadioColorTo, Index) = Value;
  Refresh(false);
}

// Values below 16 are raised to 16 without an error, so the size read back can differ from the one
// set: 10 is stored as 16, while 24 stays 24.
void TIconBar::SetSize(Integer Value) {
  FSize = std::max<Integer>(Value, 16);
  Refresh(true);
}

void TIconBar::Assign(const TPersistent* Source) {
  if (auto* s = dynamic_cast<const TIconBar*>(Source)) {
    FCheckColor = s->FCheckColor;
    FCheckColorTo = s->FCheckColorTo;
    FCheckBorder = s->FCheckBorder;
    FCheckGradientDirection = s->FCheckGradientDirection;
    FRadioColor = s->FRadioColor;
    FRadioColorTo = s->FRadioColorTo;
    FRadioBorder = s->FRadioBorder;
    FRadioGradientDirection = s->FRadioGradientDirection;
    // Uses the setter, not the field, so that the lower limit and the Refresh apply to a copied
    // size too.
    SetSize(s->FSize);
    FSeparatorColor = s->FSeparatorColor;
    return;
  }
  TGradientBar::Assign(Source);
}

// ---- TSelectedItem

TSelectedItem::TSelectedItem(TMenu* AMenu) : TGradientBar(AMenu), FFont(MenuFontCopy()) {
  FColor = 0xC2EEFF;
  FColorTo = clNone;
  FGradientDirection = gdVertical;
  // The font starts as a copy of the menu font; only its colour is replaced here.
  FFont->SetColor(clWindowText);
}
TSelectedItem::~TSelectedItem() = default;

// The value is copied into the font this object already owns, so the caller keeps its own and
// pointers to FFont stay valid. Null leaves the font as it is but still refreshes.
void TSelectedItem::SetFont(const TFont* Value) {
  if (Value) FFont->Assign(*Value);
  Refresh(true);
}
void TSelectedItem::SetUseSystemFont(bool Value) {
  FUseSystemFont = Value;
  Refresh(true);
}
TColor TSelectedItem::GetCheckColor(Integer Index) const {
  auto* s = const_cast<TSelectedItem*>(this);
  return PairAt(s->FCheckColor, s->FCheckColorTo, Index);
}
// Index 0 is the start and 1 the end of the check gradient. PairAt throws on any other index
// before the Refresh.
void TSelectedItem::SetCheckColor(Integer Index, TColor Value) {
  PairAt(FCheckColor, FCheckColorTo, Index) = Value;
  Refresh(false);
}
TColor TSelectedItem::GetRadioColor(Integer Index) const {
  auto* s = const_cast<TSelectedItem*>(this);
  return PairAt(s->FRadioColor, s->FRadioColorTo, Index);
}
void TSelectedItem::SetRadioColor(Integer Index, TColor Value) {
  PairAt(FRadioColor, FRadioColorTo, Index) = Value;
  Refresh(false);
}

void TSelectedItem::Assign(const TPersistent* Source) {
  if (auto* s = dynamic_cast<const TSelectedItem*>(Source)) {
    FColorMirror = s->FColorMirror;
    FColorMirrorTo = s->FColorMirrorTo;
    FBorderColor = s->FBorderColor;
    // Goes through SetFont because FFont is uniquely owned: the contents are copied and the
    // pointer is not shared.
    SetFont(s->FFont.get());
    SetUseSystemFont(s->FUseSystemFont);
    FCheckColor = s->FCheckColor;
    FCheckColorTo = s->FCheckColorTo;
    // The check border travels with its colours, as the radio border does.
    FCheckBorder = s->FCheckBorder;
    FCheckGradientDirection = s->FCheckGradientDirection;
    FRadioColor = s->FRadioColor;
    FRadioColorTo = s->FRadioColorTo;
    FRadioBorder = s->FRadioBorder;
    FRadioGradientDirection = s->FRadioGradientDirection;
  }
  // Runs for a TSelectedItem source as well, because the base class copies the main colour pair
  // and gradient direction, which the block above leaves out. For a source of another type it is
  // the only step.
  TGradientBar::Assign(Source);
}

// ---- TRootItem

TRootItem::TRootItem(TMenu* AMenu) : TGradientBar(AMenu), FFont(MenuFontCopy()) {
  FColor = 0xE5D7D7;
  FColorTo = 0xF7F2F2;
  FGradientDirection = gdHorizontal;
}
TRootItem::~TRootItem() = default;

// Copies into the owned font; null changes nothing but still causes a refresh.
void TRootItem::SetFont(const TFont* Value) {
  if (Value) FFont->Assign(*Value);
  Refresh(true);
}
void TRootItem::SetUseSystemFont(bool Value) {
  FUseSystemFont = Value;
  Refresh(true);
}

namespace {
// Bounds check shared by the selected and hover colour arrays. Slot 0 is the start colour, 1 the
// end colour, 2 the mirror start and 3 the mirror end, as the calls in TRootItem::Assign show.
// Index 4 or -1 throws before the array is touched.
TColor& QuadAt(TColor* Q, Integer Index) {
  if (Index < 0 || Index > 3) InvalidPropertyIndex(Index);
  return Q[Index];
}
}  // namespace

TColor TRootItem::GetSelectedColor(Integer Index) const { return QuadAt(const_cast<TColor*>(FSelected), Index); }
// The index is checked first, so a bad one throws with no colour changed and no refresh.
void TRootItem::SetSelectedColor(Integer Index, TColor Value) {
  QuadAt(FSelected, Index) = Value;
  Refresh(true);
}
TColor TRootItem::GetHoverColor(Integer Index) const { return QuadAt(const_cast<TColor*>(FHover), Index); }
void TRootItem::SetHoverColor(Integer Index, TColor Value) {
  QuadAt(FHover, Index) = Value;
  Refresh(true);
}

void TRootItem::Assign(const TPersistent* Source) {
  if (auto* s = dynamic_cast<const TRootItem*>(Source)) {
    // The setters used in this block each refresh the item, so one Assign causes several
    // refreshes. The fields written directly do not refresh on their own.
    SetFont(s->FFont.get());
    SetUseSystemFont(s->FUseSystemFont);
    SetSelectedColor(s->FSelected[0]);
    SetSelectedColorTo(s->FSelected[1]);
    FSelectedGradientDirection = s->FSelectedGradientDirection;
    FSelectedBorderColor = s->FSelectedBorderColor;
    FSelectedTextColor = s->FSelectedTextColor;
    SetHoverColor(s->FHover[0]);
    SetHoverColorTo(s->FHover[1]);
    FHoverGradientDirection = s->FHoverGradientDirection;
    FHoverBorderColor = s->FHoverBorderColor;
    FHoverTextColor = s->FHoverTextColor;
    // The mirror pair sits in slots 2 and 3 of the same array as the pair copied from slots 0 and
    // 1.
    SetSelectedColorMirror(s->FSelected[2]);
    SetSelectedColorMirrorTo(s->FSelected[3]);
    return;
  }
  TGradientBar::Assign(Source);
}

// ---- TSeparator

TSeparator::TSeparator(TMenu* AMenu) : TGradientBar(AMenu) {
  FColor = 0x8F6D6E;
  FColorTo = clNone;
  FGradientDirection = gdHorizontal;
}

void TSeparator::Assign(const TPersistent* Source) {
  if (auto* s = dynamic_cast<const TSeparator*>(Source)) {
    FWidth = s->FWidth;
    FGradientType = s->FGradientType;
    FGradientWidth = s->FGradientWidth;
    FMargin = s->FMargin;
  }
  // Also reached for a TSeparator source, since the colours and gradient direction live in the
  // base class.
  TGradientBar::Assign(Source);
}

// ---- TBackground

TBackground::TBackground(TMenu* AMenu) : TGradientBar(AMenu) {
  FColor = 0xFFFAFD;
  FColorTo = clNone;
  FGradientDirection = gdVertical;
}
TBackground::~TBackground() = default;

// Creates the picture on first use, so merely calling this on a background without an image gives
// it an empty one; code that only wants to know whether there is an image should ask HasImage
// first. The transparency settings are applied again on each call, which covers a graphic replaced
// since the last one. The object stays the owner of the result.
TPicture* TBackground::Image() {
  if (!FImage) FImage = std::make_unique<TPicture>();
  // An empty picture or a graphic that is not a bitmap fails the cast and is returned unchanged.
  if (auto* b = dynamic_cast<TBitmap*>(FImage->Graphic())) {
    b->SetTransparent(true);
    b->SetTransparentMode(tmAuto);
  }
  return FImage.get();
}

// Null drops the picture altogether, so the next Image() call starts with a fresh empty one.
// Otherwise Image() supplies the target, creating it if needed, before the contents are assigned.
void TBackground::SetImage(const TPicture* Value) {
  if (!Value) FImage.reset();
  else Image()->Assign(Value);
  Refresh(false);
}

// Made on first use at 0 by 0 pixels, so it must be given a size before anything can be drawn on
// it. It remains owned here, and Assign does not copy it.
TBitmap* TBackground::Buffer() {
  if (!FBuffer) FBuffer = std::make_unique<TBitmap>(0, 0, pf32bit);
  return FBuffer.get();
}

void TBackground::Assign(const TPersistent* Source) {
  if (auto* s = dynamic_cast<const TBackground*>(Source)) {
    // Passes the raw member, which may be null: a source without a picture then clears this one
    // too, and no empty picture is created along the way.
    SetImage(s->FImage.get());
    FOffsetX = s->FOffsetX;
    FOffsetY = s->FOffsetY;
    FPosition = s->FPosition;
    return;
  }
  TGradientBar::Assign(Source);
}

// ---- TBarCaption, TSideBar

TBarCaption::TBarCaption(TMenu* AMenu) : FFont(std::make_unique<TFont>()), FMenu(AMenu) {
  FFont->SetName("Tahoma");
  FFont->SetSize(14);
  FFont->SetColor(clWhite);
  FFont->SetStyle(TFontStyles{fsBold, fsItalic});
}
TBarCaption::~TBarCaption() = default;

// Null keeps the current font; the menu is refreshed either way.
void TBarCaption::SetFont(const TFont* Value) {
  if (Value) FFont->Assign(*Value);
  RefreshMenu(FMenu, true);
}

void TBarCaption::Assign(const TPersistent* Source) {
  if (auto* s = dynamic_cast<const TBarCaption*>(Source)) {
    FCaptionOffset = s->FCaptionOffset;
    FAlignment = s->FAlignment;
    FCaption = s->FCaption;
    SetFont(s->FFont.get());
    FShadowColor = s->FShadowColor;
    FHighlightColor = s->FHighlightColor;
    FDepth = s->FDepth;
    FDirection = s->FDirection;
    return;
  }
  TPersistent::Assign(Source);
}

TSideBar::TSideBar(TMenu* AMenu)
    : TBarCaption(AMenu), FImage(std::make_unique<TBackground>(AMenu)), FBackground(std::make_unique<TBackground>(AMenu)) {}
TSideBar::~TSideBar() = default;

// The flag is always stored, but a refresh follows only for a TSmMainMenu whose form already has a
// window handle. A null menu or one of another type fails the cast and is skipped, so visibility
// can be set before the window exists.
void TSideBar::SetVisible(bool Value) {
  FVisible = Value;
  auto* m = dynamic_cast<TSmMainMenu*>(FMenu);
  if (m && m->Form() && m->Form()->HandleAllocated()) RefreshMenu(FMenu, true);
}

// Copies into the background object owned here instead of replacing it. Null leaves it unchanged
// and only refreshes.
void TSideBar::SetImage(const TBackground* Value) {
  if (Value) FImage->Assign(Value);
  RefreshMenu(FMenu, true);
}

void TSideBar::SetBackground(const TBackground* Value) {
  if (Value) {
    FBackground->Assign(Value);
    // HasImage has to be tested first, because Image() would create an empty picture where there
    // was none. The drawing buffer is made transparent only when the picture holds a bitmap.
    if (FBackground->HasImage() && dynamic_cast<TBitmap*>(FBackground->Image()->Graphic())) {
      FBackground->Buffer()->SetTransparent(true);
    }
  }
  RefreshMenu(FMenu, true);
}

void TSideBar::Assign(const TPersistent* Source) {
  if (auto* s = dynamic_cast<const TSideBar*>(Source)) {
    SetVisible(s->FVisible);
    FImage->Assign(s->FImage.get());
    FBackground->Assign(s->FBackground.get());
    FSide = s->FSide;
    FSize = s->FSize;
    FSplitterWidth = s->FSplitterWidth;
    FSplitterMargin = s->FSplitterMargin;
    FSplitterGradientWidth = s->FSplitterGradientWidth;
    FSplitterGradientType = s->FSplitterGradientType;
    FBorderColor = s->FBorderColor;
    // A copy keeps the splitter's colours and where the band shows.
    FSplitterColor = s->FSplitterColor;
    FSplitterColorTo = s->FSplitterColorTo;
    FVisibleIn = s->FVisibleIn;
  }
  // Continues into the base class for a TSideBar source too: the caption, font, alignment and the
  // other text settings are copied there.
  TBarCaption::Assign(Source);
}

// ---- TMenuGlyphs

namespace {
// Null gives an empty bitmap instead of a null pointer, so the glyph members that are filled from
// here always point to an object. The caller's bitmap is left untouched.
std::unique_ptr<TBitmap> TransparentCopy(const TBitmap* B) {
  auto r = std::make_unique<TBitmap>();
  if (B) r->Assign(B);
  r->SetTransparent(true);
  r->SetTransparentMode(tmAuto);
  return r;
}
// Registers first, since a glyph set may be the first thing in the program to ask for these names.
// After the first time that costs only the call_once check.
std::unique_ptr<TBitmap> LoadGlyph(const char* Name) {
  RegisterMenuResources();
  auto b = LoadBitmapResource(Name);
  return TransparentCopy(b.get());
}
}  // namespace

TMenuGlyphs::TMenuGlyphs(TMenu* AMenu)
    : FSubMenu(LoadGlyph(SSubMenuGlyph)), FCheck(LoadGlyph(SCheckGlyph)), FRadio(LoadGlyph(SRadioGlyph)), FMenu(AMenu) {}
TMenuGlyphs::~TMenuGlyphs() = default;

// The old glyph is replaced by a new object, so a pointer taken from it earlier is no longer
// valid. Null sets an empty glyph.
void TMenuGlyphs::SetSubMenu(const TBitmap* Value) {
  FSubMenu = TransparentCopy(Value);
  RefreshMenu(FMenu, false);
}
void TMenuGlyphs::SetCheck(const TBitmap* Value) {
  FCheck = TransparentCopy(Value);
  RefreshMenu(FMenu, false);
}
void TMenuGlyphs::SetRadio(const TBitmap* Value) {
  FRadio = TransparentCopy(Value);
  RefreshMenu(FMenu, false);
}

void TMenuGlyphs::Assign(const TPersistent* Source) {
  if (auto* s = dynamic_cast<const TMenuGlyphs*>(Source)) {
    SetSubMenu(s->FSubMenu.get());
    SetCheck(s->FCheck.get());
    SetRadio(s->FRadio.get());
    return;
  }
  TPersistent::Assign(Source);
}

// ---- Styler

TCustomSmMenuStyler::TCustomSmMenuStyler(TComponent* AOwner)
    : TComponent(AOwner),
      FSideBar(std::make_unique<TSideBar>(nullptr)),
      FBackground(std::make_unique<TBackground>(nullptr)),
      FIconBar(std::make_unique<TIconBar>(nullptr)),
      FSelectedItem(std::make_unique<TSelectedItem>(nullptr)),
      FRootItem(std::make_unique<TRootItem>(nullptr)),
      FGlyphs(std::make_unique<TMenuGlyphs>(nullptr)),
      FSeparator(std::make_unique<TSeparator>(nullptr)),
      FFont(MenuFontCopy()),
      FBackgroundCache(std::make_unique<TBitmap>(0, 0, pf32bit)) {}

TCustomSmMenuStyler::~TCustomSmMenuStyler() = default;

// The constructor builds the parts with a null menu, and this is where they all receive the real
// one. A new part has to be added to this list, or it would keep a null menu. The refresh comes
// last, when every part has the same menu.
void TCustomSmMenuStyler::SetMenu(TMenu* Value) {
  FMenu = Value;
  FBackground->SetMenu(Value);
  FIconBar->SetMenu(Value);
  FSelectedItem->SetMenu(Value);
  FRootItem->SetMenu(Value);
  FGlyphs->SetMenu(Value);
  FSideBar->SetMenu(Value);
  FSeparator->SetMenu(Value);
  Refresh(false);
}

// Like the other part setters below, copies the settings into the part owned here and does not
// take over V.
void TCustomSmMenuStyler::SetBackground(const TBackground* V) {
  FBackground->Assign(V);
  Refresh(false);
}
void TCustomSmMenuStyler::SetIconBar(const TIconBar* V) {
  FIconBar->Assign(V);
  Refresh(false);
}
void TCustomSmMenuStyler::SetSelectedItem(const TSelectedItem* V) {
  FSelectedItem->Assign(V);
  Refresh(false);
}
void TCustomSmMenuStyler::SetRootItem(const TRootItem* V) {
  FRootItem->Assign(V);
  Refresh(false);
}
void TCustomSmMenuStyler::SetGlyphs(const TMenuGlyphs* V) {
  FGlyphs->Assign(V);
  Refresh(false);
}
void TCustomSmMenuStyler::SetSideBar(const TSideBar* V) {
  FSideBar->Assign(V);
  Refresh(true);
}
void TCustomSmMenuStyler::SetSeparator(const TSeparator* V) {
  FSeparator->Assign(V);
  Refresh(false);
}
// Null keeps the current font but still refreshes.
void TCustomSmMenuStyler::SetFont(const TFont* V) {
  if (V) FFont->Assign(*V);
  Refresh(true);
}
void TCustomSmMenuStyler::SetUseSystemFont(bool V) {
  FUseSystemFont = V;
  Refresh(true);
}

// Copies part by part through the setters, but only from a TSmMenuStyler; any other source goes to
// TComponent::Assign. The menu is not copied, so the target keeps serving its own.
void TCustomSmMenuStyler::Assign(const TPersistent* Source) {
  auto* s = dynamic_cast<const TSmMenuStyler*>(Source);
  if (!s) {
    TComponent::Assign(Source);
    return;
  }
  SetBackground(s->Background());
  SetIconBar(s->IconBar());
  SetSelectedItem(s->SelectedItem());
  SetRootItem(s->RootItem());
  SetGlyphs(s->Glyphs());
  SetSideBar(s->SideBar());
  SetSeparator(s->Separator());
  SetFont(s->Font());
  SetUseSystemFont(s->UseSystemFont());
  // The frame colour is part of the look a copy carries.
  FMenuBorderColor = s->MenuBorderColor();
}

// ---------------------------------------------------------------------------------------------
// Preset styles: one row per setting, one column per style (fsArctic .. fsWhidbey), as data.

namespace {

// Equals -4294967296, which lies outside the 32-bit range, so it cannot be mistaken for a colour,
// a system colour with the high bit set, or zero. This is why the table holds 64-bit values.
constexpr int64_t KEEP = -0x100000000LL;  // "-": the style leaves the setting as it is
// Values for the Background.Image row only, where the number selects an action instead of being
// stored.
constexpr int64_t CLEARED = 0, TEXTURE = 1;
// One bit per TFontStyle, read back by StylesOf: bold alone is 1, bold with italic is 1 + 2 = 3.
constexpr int64_t BOLD = 1 << fsBold, BOLDITALIC = (1 << fsBold) | (1 << fsItalic);
constexpr int64_t H = gdHorizontal, V = gdVertical;
constexpr int64_t cWin = clWindow, cWht = clWhite, cBF = clBtnFace, cMnu = clMenu, cNo = clNone,
                  cICT = clInactiveCaptionText, cSil = clSilver, cGry = clGray, cBlk = clBlack, cMar = clMaroon,
                  cGrn = clGreen, cRed = clRed, cWT = clWindowText;

using TSetter = void (*)(TSmMenuFantasyStyler& S, int64_t V);
// Set turns the 64-bit number into the type its property needs and passes it to the styler. Values
// is indexed directly by TFantasyStyle, so the column order must follow the enumeration.
struct TPresetRow {
  const char* Setting;
  TSetter Set;
  int64_t Values[10];
};

// Tests bits 0 to 3, one for each font style, and ignores higher ones. 0 gives an empty set, which
// removes styles set earlier, whereas KEEP in the table would leave them.
TFontStyles StylesOf(int64_t Bits) {
  TFontStyles s;
  for (int k = 0; k < 4; ++k)
    if (Bits & (1 << k)) s.Include(TFontStyle(k));
  return s;
}

// Short casts for the table only. They are undefined right after it, because a macro named C would
// otherwise replace that name in the code that follows.
#define C(v) TColor(v)
#define GD(v) TGradientDirection(v)
// SetStyle applies the rows from top to bottom. The lambdas capture nothing, which is what lets
// them convert to the plain function pointer TSetter. A KEEP cell leaves whatever was there
// before, including a value from an earlier preset: after the eighth style has set
// Background.Position to bpTiled, switching to the first clears the image but leaves the position
// tiled.
const TPresetRow kPresets[] = {
    {"Background.Color", [](auto& s, int64_t v) { s.Background()->SetColor(C(v)); },
     {cWin, cWht, cWin, cWht, 0xD1C9C8, 0xE7F7FF, cWin, cNo, cMnu, 0xF9FCFC}},
    {"Background.ColorTo", [](auto& s, int64_t v) { s.Background()->SetColorTo(C(v)); },
     {cNo, cWht, cBF, 0xF3F3F3, 0xD1C9C8, cNo, cNo, cNo, cMnu, 0xF9FCFC}},
    {"Background.GradientDirection", [](auto& s, int64_t v) { s.Background()->SetGradientDirection(GD(v)); },
     {H, H, H, V, V, H, H, V, H, KEEP}},
    {"Background.Image",
     [](auto& s, int64_t v) {
       // A null picture removes the image, so a texture from an earlier preset does not show
       // through.
       if (v == CLEARED) {
         s.Background()->SetImage(nullptr);
         return;
       }
       // The texture must be registered before it is loaded by name; repeated calls do nothing.
       RegisterMenuResources();
       TPicture p;
       p.SetGraphic(LoadBitmapResource(SMenuTexture));
       s.Background()->SetImage(&p);
     },
     {CLEARED, CLEARED, CLEARED, CLEARED, CLEARED, CLEARED, CLEARED, TEXTURE, CLEARED, KEEP}},
    {"Background.Position", [](auto& s, int64_t v) { s.Background()->SetPosition(TBackgroundPosition(v)); },
     {KEEP, KEEP, KEEP, KEEP, KEEP, KEEP, KEEP, bpTiled, KEEP, KEEP}},
    {"MenuBorderColor", [](auto& s, int64_t v) { s.SetMenuBorderColor(C(v)); },
     {cSil, cNo, cGry, cGry, 0x666666, cBlk, 0x00C000, 0x0000B0, cBlk, 0x7A868A}},
    {"Font.Color", [](auto& s, int64_t v) { s.Font()->SetColor(C(v)); },
     {cSil, 0x26B0FB, cMar, cBlk, cBlk, cGry, cGrn, cWht, cBlk, KEEP}},
    {"RootItem.Font.Style", [](auto& s, int64_t v) { s.RootItem()->Font()->SetStyle(StylesOf(v)); },
     {0, 0, 0, 0, 0, 0, 0, BOLDITALIC, 0, KEEP}},
    {"RootItem.Color", [](auto& s, int64_t v) { s.RootItem()->SetColor(C(v)); },
     {cWht, 0xD08130, cBF, cWht, cWht, 0xE7F7FF, 0xF7FFF7, 0xCFD5F3, cMnu, 0xD9E6E7}},
    {"RootItem.ColorTo", [](auto& s, int64_t v) { s.RootItem()->SetColorTo(C(v)); },
     {cICT, 0xFEF17E, cWht, 0xF3F3F3, 0xC5BAB7, cWht, cNo, 0xCFD5F3, cNo, 0xD9E6E7}},
    {"RootItem.GradientDirection", [](auto& s, int64_t v) { s.RootItem()->SetGradientDirection(GD(v)); },
     {V, H, V, V, V, H, V, V, V, KEEP}},
    {"RootItem.Font.Color", [](auto& s, int64_t v) { s.RootItem()->Font()->SetColor(C(v)); },
     {cSil, cWht, cMar, cBlk, cBlk, cGry, cBlk, cBlk, cBlk, KEEP}},
    {"RootItem.Font.Size", [](auto& s, int64_t v) { s.RootItem()->Font()->SetSize(Integer(v)); },
     {8, 8, 8, 8, 8, 8, 8, 10, 8, KEEP}},
    {"RootItem.SelectedColor", [](auto& s, int64_t v) { s.RootItem()->SetSelectedColor(C(v)); },
     {cICT, 0xE6E0B0, cBF, 0xF19546, 0xF1F3F4, 0xE7F7FF, 0x00C000, cNo, 0xA1684A, 0xF4F9F9}},
    {"RootItem.SelectedColorTo", [](auto& s, int64_t v) { s.RootItem()->SetSelectedColorTo(C(v)); },
     {cWht, 0xF9FFBF, cWht, 0xC34907, cNo, cNo, cNo, cNo, cNo, cNo}},
    {"RootItem.SelectedBorderColor", [](auto& s, int64_t v) { s.RootItem()->SetSelectedBorderColor(C(v)); },
     {cSil, cNo, 0x7A868A, cNo, 0x666666, cBlk, 0x00C000, 0x0000B0, cNo, 0x7A868A}},
    {"RootItem.SelectedTextColor", [](auto& s, int64_t v) { s.RootItem()->SetSelectedTextColor(C(v)); },
     {cGry, 0x0080FF, 0x7A868A, cWht, cBlk, 0x0884BD, cBlk, 0x0000B0, cWht, cBlk}},
    {"RootItem.HoverColor", [](auto& s, int64_t v) { s.RootItem()->SetHoverColor(C(v)); },
     {cNo, 0xE6E0B0, 0xD9FFFF, cSil, 0xD2BDB5, 0xE7F7FF, 0xF7FFF7, cNo, 0xA1684A, 0xEFD3C6}},
    {"RootItem.HoverColorTo", [](auto& s, int64_t v) { s.RootItem()->SetHoverColorTo(C(v)); },
     {cNo, 0xF9FFBF, 0xC1FFFE, 0xBBBBBB, cNo, cNo, cNo, cNo, cNo, cNo}},
    {"RootItem.HoverBorderColor", [](auto& s, int64_t v) { s.RootItem()->SetHoverBorderColor(C(v)); },
     {cNo, cNo, 0x94CCCB, cNo, 0x6A240A, cNo, cNo, 0x0000B0, cNo, 0xC66931}},
    {"RootItem.HoverTextColor", [](auto& s, int64_t v) { s.RootItem()->SetHoverTextColor(C(v)); },
     {cGry, 0xD08130, cMar, cBlk, 0x0000B0, 0x0884BD, 0x00C000, cBlk, cWht, cWT}},
    {"SelectedItem.Color", [](auto& s, int64_t v) { s.SelectedItem()->SetColor(C(v)); },
     {cWht, 0xFEF17E, 0xC1FFFE, 0xF19546, 0xD2BDB5, 0xB5DEF7, 0xF7FFF7, cNo, 0xA1684A, 0xEED2C1}},
    {"SelectedItem.ColorTo", [](auto& s, int64_t v) { s.SelectedItem()->SetColorTo(C(v)); },
     {cICT, 0xD08130, 0xD9FFFF, 0xC34907, cNo, 0xE7F7FF, cNo, cNo, cNo, cNo}},
    {"SelectedItem.GradientDirection", [](auto& s, int64_t v) { s.SelectedItem()->SetGradientDirection(GD(v)); },
     {V, V, H, V, V, H, V, V, H, KEEP}},
    {"SelectedItem.BorderColor", [](auto& s, int64_t v) { s.SelectedItem()->SetBorderColor(C(v)); },
     {cSil, 0xD08130, 0x94CCCB, cNo, 0x6A240A, cNo, 0x00C000, cRed, cNo, 0xC56A31}},
    {"SelectedItem.Font.Color", [](auto& s, int64_t v) { s.SelectedItem()->Font()->SetColor(C(v)); },
     {cGry, cWht, 0x7A868A, cWht, 0x0000B0, 0x0884BD, cGrn, cRed, cWht, KEEP}},
    {"SelectedItem.Font.Style", [](auto& s, int64_t v) { s.SelectedItem()->Font()->SetStyle(StylesOf(v)); },
     {0, BOLD, 0, 0, 0, 0, 0, BOLD, 0, KEEP}},
    {"SelectedItem.UseSystemFont", [](auto& s, int64_t v) { s.SelectedItem()->SetUseSystemFont(v != 0); },
     {0, 0, 0, 0, 0, 0, 0, 0, 0, KEEP}},
    {"SelectedItem.CheckBorder", [](auto& s, int64_t v) { s.SelectedItem()->SetCheckBorder(C(v)); },
     {cSil, 0xD08130, 0x6F4B4B, cNo, cNo, cNo, cNo, cNo, cNo, cBlk}},
    {"SelectedItem.CheckColor", [](auto& s, int64_t v) { s.SelectedItem()->SetCheckColor(C(v)); },
     {cSil, cNo, 0x3E80FE, 0xF3F3F3, cNo, cNo, cNo, cNo, cNo, 0xC56A31}},
    {"SelectedItem.CheckColorTo", [](auto& s, int64_t v) { s.SelectedItem()->SetCheckColorTo(C(v)); },
     {cWht, cNo, cNo, 0xBBBBBB, cNo, cNo, cNo, cNo, cNo, cNo}},
    {"SelectedItem.RadioBorder", [](auto& s, int64_t v) { s.SelectedItem()->SetRadioBorder(C(v)); },
     {cSil, 0xD08130, 0x6F4B4B, cNo, cNo, cNo, cNo, cNo, cNo, cBlk}},
    {"SelectedItem.RadioColor", [](auto& s, int64_t v) { s.SelectedItem()->SetRadioColor(C(v)); },
     {cSil, cNo, 0x3E80FE, 0xF3F3F3, cNo, cNo, cNo, cNo, cNo, 0xC56A31}},
    {"SelectedItem.RadioColorTo", [](auto& s, int64_t v) { s.SelectedItem()->SetRadioColorTo(C(v)); },
     {cWht, cNo, cNo, 0xBBBBBB, cNo, cNo, cNo, cNo, cNo, cNo}},
    {"SelectedItem.CheckGradientDirection",
     [](auto& s, int64_t v) { s.SelectedItem()->SetCheckGradientDirection(GD(v)); },
     {KEEP, H, KEEP, V, KEEP, KEEP, KEEP, KEEP, KEEP, KEEP}},
    {"SelectedItem.RadioGradientDirection",
     [](auto& s, int64_t v) { s.SelectedItem()->SetRadioGradientDirection(GD(v)); },
     {KEEP, KEEP, KEEP, V, KEEP, KEEP, KEEP, KEEP, KEEP, KEEP}},
    {"IconBar.Color", [](auto& s, int64_t v) { s.IconBar()->SetColor(C(v)); },
     {0xEFEFEF, 0xE6E0B0, 0xD7EDED, 0xF3F3F3, cWht, 0xB5DEF7, 0x00A000, 0xCFD5F3, cMnu, 0xFBFEFE}},
    {"IconBar.ColorTo", [](auto& s, int64_t v) { s.IconBar()->SetColorTo(C(v)); },
     {cWht, cWht, 0x8AC2C1, cWht, 0xE4DCDA, cNo, cNo, 0xCFD5F3, cNo, 0xACC3C4}},
    {"IconBar.Size", [](auto& s, int64_t v) { s.IconBar()->SetSize(Integer(v)); },
     {24, 24, 24, 24, 24, 24, 24, 24, 24, 24}},
    {"IconBar.RadioColor", [](auto& s, int64_t v) { s.IconBar()->SetRadioColor(C(v)); },
     {cNo, 0xA7EDFF, 0x6FC0FF, cNo, cNo, cNo, 0x00C000, cNo, cNo, KEEP}},
    {"IconBar.RadioColorTo", [](auto& s, int64_t v) { s.IconBar()->SetRadioColorTo(C(v)); },
     {cNo, cWht, cNo, cNo, cNo, cNo, cNo, cNo, cNo, KEEP}},
    {"IconBar.RadioBorder", [](auto& s, int64_t v) { s.IconBar()->SetRadioBorder(C(v)); },
     {cSil, cNo, 0x6F4B4B, cNo, cNo, cNo, cNo, cNo, cNo, KEEP}},
    {"IconBar.CheckColor", [](auto& s, int64_t v) { s.IconBar()->SetCheckColor(C(v)); },
     {cNo, 0xA7EDFF, 0x6FC0FF, cNo, cNo, cNo, 0x00C000, cNo, cNo, 0xE8E6E1}},
    {"IconBar.CheckColorTo", [](auto& s, int64_t v) { s.IconBar()->SetCheckColorTo(C(v)); },
     {cNo, cWht, cNo, cNo, cNo, cNo, cNo, cNo, cNo, cNo}},
    {"IconBar.CheckBorder", [](auto& s, int64_t v) { s.IconBar()->SetCheckBorder(C(v)); },
     {cSil, cNo, 0x6F4B4B, cNo, cNo, cNo, cNo, cNo, cNo, 0xC56A31}},
    {"IconBar.RadioGradientDirection", [](auto& s, int64_t v) { s.IconBar()->SetRadioGradientDirection(GD(v)); },
     {KEEP, H, KEEP, KEEP, KEEP, KEEP, KEEP, KEEP, KEEP, KEEP}},
    {"IconBar.CheckGradientDirection", [](auto& s, int64_t v) { s.IconBar()->SetCheckGradientDirection(GD(v)); },
     {KEEP, H, KEEP, KEEP, KEEP, KEEP, KEEP, KEEP, KEEP, KEEP}},
    {"Separator.Color", [](auto& s, int64_t v) { s.Separator()->SetColor(C(v)); },
     {cSil, 0xE6E0B0, 0x7A868A, cWht, 0xA6A6A6, 0x0884BD, 0x00C000, cWht, cBlk, 0xB8C2C5}},
    {"Separator.ColorTo", [](auto& s, int64_t v) { s.Separator()->SetColorTo(C(v)); },
     {cWht, 0xE6E0B0, cNo, cWht, cNo, 0x0884BD, cNo, cNo, cNo, cNo}},
    {"Separator.GradientDirection", [](auto& s, int64_t v) { s.Separator()->SetGradientDirection(GD(v)); },
     {H, H, KEEP, KEEP, H, KEEP, KEEP, H, KEEP, KEEP}},
    {"SideBar.Visible", [](auto& s, int64_t v) { s.SideBar()->SetVisible(v != 0); },
     {0, 0, 0, 0, 0, 0, 0, 0, 1, KEEP}},
    {"SideBar.Caption", [](auto& s, int64_t) { s.SideBar()->SetCaption("Classic"); },
     {KEEP, KEEP, KEEP, KEEP, KEEP, KEEP, KEEP, KEEP, 1, KEEP}},
    {"SideBar.Image.Color", [](auto& s, int64_t v) { s.SideBar()->Image()->SetColor(C(v)); },
     {KEEP, KEEP, KEEP, KEEP, KEEP, KEEP, KEEP, KEEP, 0xEDC6A9, KEEP}},
    {"SideBar.Image.ColorTo", [](auto& s, int64_t v) { s.SideBar()->Image()->SetColorTo(C(v)); },
     {KEEP, KEEP, KEEP, KEEP, KEEP, KEEP, KEEP, KEEP, 0x6A240A, KEEP}},
    {"SideBar.Background.GradientDirection",
     [](auto& s, int64_t v) { s.SideBar()->Background()->SetGradientDirection(GD(v)); },
     {KEEP, KEEP, KEEP, KEEP, KEEP, KEEP, KEEP, KEEP, H, KEEP}},
    {"SideBar.Font.Color", [](auto& s, int64_t v) { s.SideBar()->Font()->SetColor(C(v)); },
     {KEEP, KEEP, KEEP, KEEP, KEEP, KEEP, KEEP, KEEP, cWht, KEEP}},
};
#undef C
#undef GD
// Fails the build if a style is added before fsCustom without widening Values. It does not check
// the rows themselves: a row with too few numbers compiles and its missing columns become 0, which
// is a real value such as black, not KEEP.
static_assert(sizeof(TPresetRow::Values) / sizeof(int64_t) == fsCustom, "one column per preset style");

}  // namespace

// At design time the style starts as fsCustom, which applies no table row and only resets the
// mirror colours, so the settings of the parts are otherwise left alone.
TSmMenuFantasyStyler::TSmMenuFantasyStyler(TComponent* AOwner) : TCustomSmMenuStyler(AOwner) {
  if (ComponentState().Contains(csDesigning)) SetStyle(fsCustom);
}

// Applies a preset by overwriting the settings of the parts, so changes made by hand before the
// call are lost wherever the style's column has a value. Changes made afterwards stay until the
// next call.
void TSmMenuFantasyStyler::SetStyle(TFantasyStyle Value) {
  FStyle = Value;
  // The table has no rows for the mirror colours, so they are reset here for every style, fsCustom
  // included; otherwise those set earlier would remain under the new look.
  RootItem()->SetSelectedColorMirror(clNone);
  RootItem()->SetSelectedColorMirrorTo(clNone);
  RootItem()->SetHoverColorMirror(clNone);
  RootItem()->SetHoverColorMirrorTo(clNone);
  SelectedItem()->SetColorMirror(clNone);
  SelectedItem()->SetColorMirrorTo(clNone);
  // fsCustom equals the number of columns, so this test also keeps the index inside Values.
  if (Value < fsCustom)
    for (const TPresetRow& row : kPresets) {
      int64_t v = row.Values[Value];
      // With fsWhidbey, the last column, the Font.Color row holds KEEP and is skipped, while
      // IconBar.Size holds 24 and is set.
      if (v != KEEP) row.Set(*this, v);
    }
  // Runs after all rows so that the bar is redrawn with the complete style. Only a TSmMainMenu
  // with a form has a bar to redraw; a null menu fails the cast and is skipped.
  if (auto* m = dynamic_cast<TSmMainMenu*>(Menu()); m && m->Form()) DrawMenuBar(m->Form());
}
