// The menu's appearance: stylers owning one settings object per visual element, their copying,
// and the refresh each change asks of the attached menu; the preset styles.
#pragma once
#include <memory>
#include <string>

#include "Components.h"
#include "ExtCtrls.h"
#include "Graphics.h"

// Holds the look of a menu as a tree of settings: a styler owns the objects for the background,
// icon bar, selected item, root item, glyphs, side bar and separator, and the side bar owns two
// more backgrounds. The styler and these objects carry their own raw TMenu pointers, through which
// a change can reach RefreshMenu. Attach a menu through the styler's SetMenu, because SetMenu on a
// single gradient bar, caption or glyph object stores just that object's pointer. Many inline
// setters store a value and ask for no refresh. Getters for objects lend a pointer; ownership
// stays in the unique_ptr behind it.
class TMenu;

// The menus' own vocabulary; the skinned controls have a gradient direction of their own, so
// these live in a namespace of their own.
namespace SmMenus {
// The enumerators are unscoped: plain names inside SmMenus, but qualified outside it, as in
// SmMenus::gdVertical. A using-directive for this namespace could make them clash with the
// gradient names of the skinned controls.
enum TGradientDirection : uint8_t { gdVertical, gdHorizontal };
enum TGradientType : uint8_t { gtLeft, gtRight, gtBoth };
enum TDirection : uint8_t { dDownToUp, dUpToDown };
enum TSideBarVisibleIn : uint8_t { viFirstVisible, viFirstLevel, viAnyLevel };
enum TBackgroundPosition : uint8_t {
  bpTopLeft, bpTopRight, bpBottomLeft, bpBottomRight, bpTopCenter, bpBottomCenter, bpTiled, bpStretched, bpCenter,
  bpXY
};
// Values run from fsArctic at 0 to fsCustom at 10. A style inserted in the middle shifts the
// numbers of those after it, which matters wherever the number itself is stored or used as an
// index.
enum TFantasyStyle : uint8_t {
  fsArctic, fsAquaBlue, fsChocolate, fsMacOS, fsSilverFox, fsSoftSand, fsTerminalGreen, fsTextured,
  fsWindowsClassic, fsWhidbey, fsCustom
};
}  // namespace SmMenus

ZV_DECLARE_EXCEPTION(EInvalidPropertyIndex, Exception)

// The resource names of the glyphs and the texture; registered on first use.
inline constexpr const char* SSubMenuGlyph = "SMSUBMENUITEM";
// Being inline constexpr, the pointer can sit in a header that several units include without
// causing duplicate definitions at link time.
inline constexpr const char* SCheckGlyph = "SMCHECKITEM";
inline constexpr const char* SRadioGlyph = "SMRADIOITEM";
inline constexpr const char* SMenuTexture = "MENUTEXTURE";
void RegisterMenuResources();

// Asks the menu to refresh (rebuild: measure every item again); nothing for a menu that is not
// a styled one. Defined with the styled main menu.
void RefreshMenu(TMenu* Menu, bool Rebuild);

// A colour pair (Color, ColorTo) with a direction.
class TGradientBar : public TPersistent {
 public:
  explicit TGradientBar(TMenu* AMenu);
  SmMenus::TGradientDirection GradientDirection() const { return FGradientDirection; }
  // Stores the direction and asks for no refresh, so an open menu is not told of the change. A
  // caller that wants it seen must cause the redraw some other way.
  void SetGradientDirection(SmMenus::TGradientDirection Value) { FGradientDirection = Value; }
  TMenu* Menu() const { return FMenu; }
  // Replaces the pointer without refreshing the old menu or the new one. It is not virtual and
  // does not reach objects nested in a derived class, so whoever attaches a menu has to visit
  // those separately.
  void SetMenu(TMenu* Value) { FMenu = Value; }
  // Index 0 Color, 1 ColorTo; any other raises EInvalidPropertyIndex.
  TColor GetColor(Integer Index) const;
  // Shares its name with the one-argument setter below; the number of arguments picks the
  // overload. SetColor(1, V) addresses ColorTo, while SetColor(V) sets Color.
  void SetColor(Integer Index, TColor Value);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value) { FColor = Value; }
  TColor ColorTo() const { return FColorTo; }
  void SetColorTo(TColor Value) { FColorTo = Value; }
  // Virtual, so a call through a TPersistent pointer runs the version of the object's real class.
  // A field added to this class or a derived one needs a matching line in that class's Assign, or
  // copies will lack it.
  void Assign(const TPersistent* Source) override;

 protected:
  // Reads FMenu at the moment of the call, so after SetMenu the next refresh goes to the new menu.
  // Pass true when a change can alter item sizes, since that makes the menu measure again, and
  // false when repainting is enough.
  void Refresh(bool Rebuild) const { RefreshMenu(FMenu, Rebuild); }
  SmMenus::TGradientDirection FGradientDirection = SmMenus::gdVertical;
  // Borrowed: the bar holds a raw pointer and has no destructor that frees it. The menu must
  // outlive its use here, or be detached first with SetMenu(nullptr).
  TMenu* FMenu = nullptr;
  // clNone stands for no colour, which differs from black; code reading the pair has to test for
  // it before using the value as a real colour.
  TColor FColor = clNone;
  TColor FColorTo = clNone;
};

// The noreturn attribute lets a getter that returns a value end its bad-index branch with this
// call and no return statement. The function must therefore leave by an exception; coming back to
// the caller would be undefined behaviour.
[[noreturn]] void InvalidPropertyIndex(Integer Index);

// Adds separate colour pairs, borders and directions for check and radio marks to the bar's own
// gradient. The two sets are independent, so changing a check colour leaves its radio counterpart
// as it was.
class TIconBar : public TGradientBar {
 public:
  explicit TIconBar(TMenu* AMenu);
  // Index 0 CheckColor, 1 CheckColorTo (and the radio pair); each refreshes without rebuild.
  TColor GetCheckColor(Integer Index) const;
  // Does the work for both named setters: SetCheckColor(V) arrives with index 0 and
  // SetCheckColorTo(V) with index 1. Keeping the store and the refresh here means the two names
  // cannot drift apart.
  void SetCheckColor(Integer Index, TColor Value);
  TColor GetRadioColor(Integer Index) const;
  void SetRadioColor(Integer Index, TColor Value);
  TColor CheckColor() const { return FCheckColor; }
  void SetCheckColor(TColor V) { SetCheckColor(0, V); }
  TColor CheckColorTo() const { return FCheckColorTo; }
  void SetCheckColorTo(TColor V) { SetCheckColor(1, V); }
  TColor RadioColor() const { return FRadioColor; }
  void SetRadioColor(TColor V) { SetRadioColor(0, V); }
  TColor RadioColorTo() const { return FRadioColorTo; }
  void SetRadioColorTo(TColor V) { SetRadioColor(1, V); }
  TColor CheckBorder() const { return FCheckBorder; }
  // Unlike the check colours, the border is stored directly without a refresh. Setting the border
  // first and a check colour last lets the refresh of the second show both.
  void SetCheckBorder(TColor V) { FCheckBorder = V; }
  TColor RadioBorder() const { return FRadioBorder; }
  void SetRadioBorder(TColor V) { FRadioBorder = V; }
  SmMenus::TGradientDirection CheckGradientDirection() const { return FCheckGradientDirection; }
  void SetCheckGradientDirection(SmMenus::TGradientDirection V) { FCheckGradientDirection = V; }
  SmMenus::TGradientDirection RadioGradientDirection() const { return FRadioGradientDirection; }
  void SetRadioGradientDirection(SmMenus::TGradientDirection V) { FRadioGradientDirection = V; }
  TColor SeparatorColor() const { return FSeparatorColor; }
  void SetSeparatorColor(TColor V) { FSeparatorColor = V; }
  Integer Size() const { return FSize; }
  // Stores at least 16; the menu measures again.
  void SetSize(Integer Value);
  void Assign(const TPersistent* Source) override;

 private:
  // In the VCL's TColor the low byte is red, so 0x6FC0FF reads as red 255, green 192 and blue 111,
  // not in the order used by web colours.
  TColor FCheckColor = 0x6FC0FF, FCheckColorTo = clNone, FCheckBorder = 0x6F4B4B;
  TColor FRadioColor = 0x6FC0FF, FRadioColorTo = clNone, FRadioBorder = 0x6F4B4B;
  SmMenus::TGradientDirection FCheckGradientDirection = SmMenus::gdVertical;
  SmMenus::TGradientDirection FRadioGradientDirection = SmMenus::gdVertical;
  TColor FSeparatorColor = clNone;
  // The default lies above the floor that SetSize keeps: SetSize(10) leaves 16 here, while
  // SetSize(30) leaves 30. Code inside the class that writes the field directly bypasses that
  // floor.
  Integer FSize = 24;
};

// Keeps its own check and radio colours beside those of TIconBar, with different fill defaults, so
// a scheme that changes the marks has to set both objects. The unique_ptr to the font rules out
// the implicit copy; settings are copied through Assign.
class TSelectedItem : public TGradientBar {
 public:
  explicit TSelectedItem(TMenu* AMenu);
  ~TSelectedItem() override;
  TColor ColorMirror() const { return FColorMirror; }
  // A plain store with no refresh, although the mirror colours of TRootItem go through an indexed
  // setter that makes the menu measure again. Do not expect the two classes to react alike.
  void SetColorMirror(TColor V) { FColorMirror = V; }
  TColor ColorMirrorTo() const { return FColorMirrorTo; }
  void SetColorMirrorTo(TColor V) { FColorMirrorTo = V; }
  TColor BorderColor() const { return FBorderColor; }
  void SetBorderColor(TColor V) { FBorderColor = V; }
  // Lends the object's own font; the caller must not delete it. The pointer is returned whatever
  // UseSystemFont says, so code choosing a font to draw with has to look at the flag first.
  TFont* Font() const { return FFont.get(); }
  void SetFont(const TFont* Value);
  bool UseSystemFont() const { return FUseSystemFont; }
  void SetUseSystemFont(bool Value);
  TColor GetCheckColor(Integer Index) const;
  void SetCheckColor(Integer Index, TColor Value);
  TColor GetRadioColor(Integer Index) const;
  void SetRadioColor(Integer Index, TColor Value);
  TColor CheckColor() const { return FCheckColor; }
  void SetCheckColor(TColor V) { SetCheckColor(0, V); }
  TColor CheckColorTo() const { return FCheckColorTo; }
  void SetCheckColorTo(TColor V) { SetCheckColor(1, V); }
  TColor RadioColor() const { return FRadioColor; }
  void SetRadioColor(TColor V) { SetRadioColor(0, V); }
  TColor RadioColorTo() const { return FRadioColorTo; }
  void SetRadioColorTo(TColor V) { SetRadioColor(1, V); }
  TColor CheckBorder() const { return FCheckBorder; }
  void SetCheckBorder(TColor V) { FCheckBorder = V; }
  TColor RadioBorder() const { return FRadioBorder; }
  void SetRadioBorder(TColor V) { FRadioBorder = V; }
  SmMenus::TGradientDirection CheckGradientDirection() const { return FCheckGradientDirection; }
  void SetCheckGradientDirection(SmMenus::TGradientDirection V) { FCheckGradientDirection = V; }
  SmMenus::TGradientDirection RadioGradientDirection() const { return FRadioGradientDirection; }
  void SetRadioGradientDirection(SmMenus::TGradientDirection V) { FRadioGradientDirection = V; }
  void Assign(const TPersistent* Source) override;

 private:
  TColor FColorMirror = clNone, FColorMirrorTo = clNone, FBorderColor = 0x6F4B4B;
  std::unique_ptr<TFont> FFont;
  // A state separate from FFont: while it is true, a font object can still exist and hold settings
  // of its own.
  bool FUseSystemFont = true;
  TColor FCheckColor = 0x3E80FE, FCheckColorTo = clNone, FCheckBorder = 0x6F4B4B;
  TColor FRadioColor = 0x3E80FE, FRadioColorTo = clNone, FRadioBorder = 0x6F4B4B;
  SmMenus::TGradientDirection FCheckGradientDirection = SmMenus::gdVertical;
  SmMenus::TGradientDirection FRadioGradientDirection = SmMenus::gdVertical;
};

// Keeps two colour sets, selected and hover, as arrays of four so that one indexed setter serves
// each set. Border and text colours stay outside the arrays and their setters store without a
// refresh.
class TRootItem : public TGradientBar {
 public:
  explicit TRootItem(TMenu* AMenu);
  ~TRootItem() override;
  TFont* Font() const { return FFont.get(); }
  void SetFont(const TFont* Value);
  bool UseSystemFont() const { return FUseSystemFont; }
  void SetUseSystemFont(bool Value);
  // Index 0 colour, 1 colour-to, 2 mirror, 3 mirror-to; each change makes the menu measure again.
  TColor GetSelectedColor(Integer Index) const;
  // The four named setters for the selected state pass constant indices 0 to 3 to this one.
  // Filling all four by name therefore asks the menu to measure four times.
  void SetSelectedColor(Integer Index, TColor Value);
  TColor GetHoverColor(Integer Index) const;
  void SetHoverColor(Integer Index, TColor Value);
  TColor SelectedColor() const { return FSelected[0]; }
  void SetSelectedColor(TColor V) { SetSelectedColor(0, V); }
  TColor SelectedColorTo() const { return FSelected[1]; }
  void SetSelectedColorTo(TColor V) { SetSelectedColor(1, V); }
  TColor SelectedColorMirror() const { return FSelected[2]; }
  void SetSelectedColorMirror(TColor V) { SetSelectedColor(2, V); }
  TColor SelectedColorMirrorTo() const { return FSelected[3]; }
  void SetSelectedColorMirrorTo(TColor V) { SetSelectedColor(3, V); }
  TColor HoverColor() const { return FHover[0]; }
  void SetHoverColor(TColor V) { SetHoverColor(0, V); }
  TColor HoverColorTo() const { return FHover[1]; }
  void SetHoverColorTo(TColor V) { SetHoverColor(1, V); }
  TColor HoverColorMirror() const { return FHover[2]; }
  void SetHoverColorMirror(TColor V) { SetHoverColor(2, V); }
  TColor HoverColorMirrorTo() const { return FHover[3]; }
  void SetHoverColorMirrorTo(TColor V) { SetHoverColor(3, V); }
  SmMenus::TGradientDirection SelectedGradientDirection() const { return FSelectedGradientDirection; }
  void SetSelectedGradientDirection(SmMenus::TGradientDirection V) { FSelectedGradientDirection = V; }
  SmMenus::TGradientDirection HoverGradientDirection() const { return FHoverGradientDirection; }
  void SetHoverGradientDirection(SmMenus::TGradientDirection V) { FHoverGradientDirection = V; }
  TColor SelectedBorderColor() const { return FSelectedBorderColor; }
  void SetSelectedBorderColor(TColor V) { FSelectedBorderColor = V; }
  TColor SelectedTextColor() const { return FSelectedTextColor; }
  void SetSelectedTextColor(TColor V) { FSelectedTextColor = V; }
  TColor HoverBorderColor() const { return FHoverBorderColor; }
  void SetHoverBorderColor(TColor V) { FHoverBorderColor = V; }
  TColor HoverTextColor() const { return FHoverTextColor; }
  void SetHoverTextColor(TColor V) { FHoverTextColor = V; }
  void Assign(const TPersistent* Source) override;

 private:
  std::unique_ptr<TFont> FFont;
  bool FUseSystemFont = true;
  // The position is the meaning: SetSelectedColorMirror(V) passes index 2 and
  // SelectedColorMirror() reads slot 2. Reordering the initialisers or the slots means changing
  // the named getters and setters together. An index outside 0 to 3 has no slot and must be
  // rejected before the array is touched.
  TColor FSelected[4] = {0xF2E8E8, 0xCDB8B9, clNone, clNone};
  // Uses the same slot order as FSelected. The last two slots start as clNone, so by default there
  // is a first colour pair and no mirror pair.
  TColor FHover[4] = {0xCFF6FF, 0x9DD8FF, clNone, clNone};
  SmMenus::TGradientDirection FSelectedGradientDirection = SmMenus::gdVertical;
  SmMenus::TGradientDirection FHoverGradientDirection = SmMenus::gdVertical;
  TColor FSelectedBorderColor = 0x947C7C, FSelectedTextColor = clWindowText;
  TColor FHoverBorderColor = 0x6F4B4B, FHoverTextColor = clWindowText;
};

// All the inline setters store what they are given, with no range check and no refresh.
// SetMargin(-3) leaves -3, so code that measures or draws the line gets the raw number.
class TSeparator : public TGradientBar {
 public:
  explicit TSeparator(TMenu* AMenu);
  SmMenus::TGradientType GradientType() const { return FGradientType; }
  void SetGradientType(SmMenus::TGradientType V) { FGradientType = V; }
  Integer GradientWidth() const { return FGradientWidth; }
  void SetGradientWidth(Integer V) { FGradientWidth = V; }
  Integer Margin() const { return FMargin; }
  void SetMargin(Integer V) { FMargin = V; }
  Integer Width() const { return FWidth; }
  void SetWidth(Integer V) { FWidth = V; }
  void Assign(const TPersistent* Source) override;

 private:
  SmMenus::TGradientType FGradientType = SmMenus::gtBoth;
  Integer FGradientWidth = 0, FMargin = 2, FWidth = 1;
};

// Adds a picture and an off-screen bitmap to the gradient, both made when first asked for, so a
// background that uses neither carries just two null pointers.
class TBackground : public TGradientBar {
 public:
  explicit TBackground(TMenu* AMenu);
  ~TBackground() override;
  // Created on first access; a bitmap read here is made transparent (automatic colour).
  TPicture* Image();
  // Tests for a picture without creating one, which calling Image() would do. Both conditions are
  // needed: the pointer is null before the first access, and afterwards a picture object can exist
  // with nothing loaded in it.
  bool HasImage() const { return FImage && !FImage->Empty(); }
  // nullptr clears and frees the picture; a picture is copied. The menu refreshes (no rebuild).
  void SetImage(const TPicture* Value);
  Integer OffsetX() const { return FOffsetX; }
  void SetOffsetX(Integer V) { FOffsetX = V; }
  Integer OffsetY() const { return FOffsetY; }
  void SetOffsetY(Integer V) { FOffsetY = V; }
  SmMenus::TBackgroundPosition Position() const { return FPosition; }
  void SetPosition(SmMenus::TBackgroundPosition V) { FPosition = V; }
  Integer MarginX() const { return FMarginX; }
  void SetMarginX(Integer V) { FMarginX = V; }
  Integer MarginY() const { return FMarginY; }
  void SetMarginY(Integer V) { FMarginY = V; }
  // The off-screen bitmap the background renders into; created on first access.
  TBitmap* Buffer();
  void Assign(const TPersistent* Source) override;

 private:
  // SetImage(nullptr) frees this object, so a pointer obtained earlier from Image() is then
  // invalid. Ask for it again after a change rather than keeping it.
  std::unique_ptr<TPicture> FImage;
  Integer FOffsetX = 0, FOffsetY = 0;
  SmMenus::TBackgroundPosition FPosition = SmMenus::bpCenter;
  Integer FMarginX = 0, FMarginY = 0;
  // Null until Buffer() has run; code inside the class should go through that method instead of
  // reading the field.
  std::unique_ptr<TBitmap> FBuffer;
};

// Derives from TPersistent directly, so it has no colour pair and no Refresh helper; a method here
// that wants the menu updated has to call RefreshMenu with FMenu itself.
class TBarCaption : public TPersistent {
 public:
  explicit TBarCaption(TMenu* AMenu);
  ~TBarCaption() override;
  // Returns a reference to the stored string, not a copy. A caller that needs the old text after
  // SetCaption has to copy it first.
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& V) { FCaption = V; }
  TFont* Font() const { return FFont.get(); }
  void SetFont(const TFont* Value);
  Integer CaptionOffset() const { return FCaptionOffset; }
  void SetCaptionOffset(Integer V) { FCaptionOffset = V; }
  SmMenus::TDirection Direction() const { return FDirection; }
  void SetDirection(SmMenus::TDirection V) { FDirection = V; }
  TColor ShadowColor() const { return FShadowColor; }
  void SetShadowColor(TColor V) { FShadowColor = V; }
  TColor HighlightColor() const { return FHighlightColor; }
  void SetHighlightColor(TColor V) { FHighlightColor = V; }
  Integer Depth() const { return FDepth; }
  void SetDepth(Integer V) { FDepth = V; }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment V) { FAlignment = V; }
  TMenu* Menu() const { return FMenu; }
  void SetMenu(TMenu* Value) { FMenu = Value; }
  void Assign(const TPersistent* Source) override;

 protected:
  std::string FCaption;
  std::unique_ptr<TFont> FFont;
  Integer FCaptionOffset = 6;
  SmMenus::TDirection FDirection = SmMenus::dDownToUp;
  TColor FShadowColor = clNone, FHighlightColor = clNone;
  Integer FDepth = 1;
  TAlignment FAlignment = taLeftJustify;
  TMenu* FMenu = nullptr;
};

// Gets its text settings from TBarCaption but its colours and pictures from two owned TBackground
// objects. Those have menu pointers of their own, and the inherited SetMenu does not update them,
// so attaching a menu takes three stores: the bar, its image and its background.
class TSideBar : public TBarCaption {
 public:
  explicit TSideBar(TMenu* AMenu);
  ~TSideBar() override;
  bool Visible() const { return FVisible; }
  // Makes the menu measure again, when it is a styled main menu with its window.
  void SetVisible(bool Value);
  // Returns a background object, not a picture: the picture itself is reached with
  // Image()->Image(), and a test that creates nothing is Image()->HasImage().
  TBackground* Image() const { return FImage.get(); }
  void SetImage(const TBackground* Value);
  TBackground* Background() const { return FBackground.get(); }
  void SetBackground(const TBackground* Value);
  Integer SplitterWidth() const { return FSplitterWidth; }
  void SetSplitterWidth(Integer V) { FSplitterWidth = V; }
  // 0 left of the pop-up, 1 right, 2 or more neither splitter nor border side.
  Byte Side() const { return FSide; }
  // Byte is unsigned, so a negative argument wraps: -1 becomes 255 and counts as the case of 2 or
  // more. No value is refused.
  void SetSide(Byte V) { FSide = V; }
  Integer Size() const { return FSize; }
  // Stores the number as given, without the floor of 16 that the icon bar keeps and without a
  // refresh: SetSize(10) leaves 10.
  void SetSize(Integer V) { FSize = V; }
  Integer SplitterMargin() const { return FSplitterMargin; }
  void SetSplitterMargin(Integer V) { FSplitterMargin = V; }
  Integer SplitterGradientWidth() const { return FSplitterGradientWidth; }
  void SetSplitterGradientWidth(Integer V) { FSplitterGradientWidth = V; }
  SmMenus::TGradientType SplitterGradientType() const { return FSplitterGradientType; }
  void SetSplitterGradientType(SmMenus::TGradientType V) { FSplitterGradientType = V; }
  TColor BorderColor() const { return FBorderColor; }
  void SetBorderColor(TColor V) { FBorderColor = V; }
  TColor SplitterColor() const { return FSplitterColor; }
  void SetSplitterColor(TColor V) { FSplitterColor = V; }
  TColor SplitterColorTo() const { return FSplitterColorTo; }
  void SetSplitterColorTo(TColor V) { FSplitterColorTo = V; }
  SmMenus::TSideBarVisibleIn VisibleIn() const { return FVisibleIn; }
  void SetVisibleIn(SmMenus::TSideBarVisibleIn V) { FVisibleIn = V; }
  Integer PopupHeight() const { return FPopupHeight; }
  // Simply records a height supplied from outside and asks for no refresh. The value starts at 0,
  // so a reader must allow for a height that has not been stored yet.
  void SetPopupHeight(Integer V) { FPopupHeight = V; }
  void Assign(const TPersistent* Source) override;

 private:
  bool FVisible = false;
  std::unique_ptr<TBackground> FImage, FBackground;
  Integer FSplitterWidth = 1;
  Byte FSide = 0;
  Integer FSize = 24, FSplitterMargin = 0, FSplitterGradientWidth = 0;
  SmMenus::TGradientType FSplitterGradientType = SmMenus::gtBoth;
  // FSplitterColorTo starts at 0, which is black, and not at clNone like the end colours of the
  // gradient bars. A test for clNone therefore does not match the default.
  TColor FBorderColor = 0xA19D9D, FSplitterColor = 0x808080, FSplitterColorTo = 0;
  SmMenus::TSideBarVisibleIn FVisibleIn = SmMenus::viFirstVisible;
  Integer FPopupHeight = 0;
};

// Holds three separately owned bitmaps. Like the caption class it has a menu pointer but no
// Refresh helper, so its methods must call RefreshMenu directly.
class TMenuGlyphs : public TPersistent {
 public:
  // Loads the three glyph resources (EResNotFound when one is missing).
  explicit TMenuGlyphs(TMenu* AMenu);
  ~TMenuGlyphs() override;
  TBitmap* SubMenu() const { return FSubMenu.get(); }
  void SetSubMenu(const TBitmap* Value);
  TBitmap* Check() const { return FCheck.get(); }
  void SetCheck(const TBitmap* Value);
  TBitmap* Radio() const { return FRadio.get(); }
  void SetRadio(const TBitmap* Value);
  TMenu* Menu() const { return FMenu; }
  void SetMenu(TMenu* Value) { FMenu = Value; }
  void Assign(const TPersistent* Source) override;

 private:
  std::unique_ptr<TBitmap> FSubMenu, FCheck, FRadio;
  TMenu* FMenu = nullptr;
};

// The root of the settings tree and the one place from which a menu is attached to all of it. It
// is a component and not a gradient bar, which is why it repeats the menu pointer and the Refresh
// helper.
class TCustomSmMenuStyler : public TComponent {
 public:
  explicit TCustomSmMenuStyler(TComponent* AOwner);
  ~TCustomSmMenuStyler() override;

  TBackground* Background() const { return FBackground.get(); }
  // The source is const, so it cannot simply be adopted by the unique_ptr to a non-const object;
  // the caller keeps its object. The same holds for the other object setters below.
  void SetBackground(const TBackground* V);
  TIconBar* IconBar() const { return FIconBar.get(); }
  void SetIconBar(const TIconBar* V);
  TSelectedItem* SelectedItem() const { return FSelectedItem.get(); }
  void SetSelectedItem(const TSelectedItem* V);
  TRootItem* RootItem() const { return FRootItem.get(); }
  void SetRootItem(const TRootItem* V);
  TMenuGlyphs* Glyphs() const { return FGlyphs.get(); }
  void SetGlyphs(const TMenuGlyphs* V);
  TSideBar* SideBar() const { return FSideBar.get(); }
  void SetSideBar(const TSideBar* V);
  TSeparator* Separator() const { return FSeparator.get(); }
  void SetSeparator(const TSeparator* V);
  TFont* Font() const { return FFont.get(); }
  void SetFont(const TFont* V);
  bool UseSystemFont() const { return FUseSystemFont; }
  void SetUseSystemFont(bool V);
  TColor MenuBorderColor() const { return FMenuBorderColor; }
  // Stores without a refresh, unlike SetMenu. When several settings change together, set this one
  // before a setting that does refresh.
  void SetMenuBorderColor(TColor V) { FMenuBorderColor = V; }
  TMenu* Menu() const { return FMenu; }
  // Attaches the menu to the styler and its appearance objects; the menu refreshes.
  void SetMenu(TMenu* Value);
  // Hands out the stored pointer and creates nothing, in contrast to TBackground::Buffer(), which
  // makes its bitmap on first access.
  TBitmap* BackgroundCache() const { return FBackgroundCache.get(); }
  void Assign(const TPersistent* Source) override;

 protected:
  void Refresh(bool Rebuild) const { RefreshMenu(FMenu, Rebuild); }

 private:
  bool FUseSystemFont = true;
  // Members are destroyed in reverse order of declaration, the cache first and the side bar last.
  // A destructor of one of these objects must not reach for a member declared below it, which is
  // already gone.
  std::unique_ptr<TSideBar> FSideBar;
  std::unique_ptr<TBackground> FBackground;
  std::unique_ptr<TIconBar> FIconBar;
  std::unique_ptr<TSelectedItem> FSelectedItem;
  std::unique_ptr<TRootItem> FRootItem;
  std::unique_ptr<TMenuGlyphs> FGlyphs;
  std::unique_ptr<TSeparator> FSeparator;
  std::unique_ptr<TFont> FFont;
  TColor FMenuBorderColor = 0x7C7C94;
  TMenu* FMenu = nullptr;
  std::unique_ptr<TBitmap> FBackgroundCache;
};

// Adds no state and takes over the base constructors, so its behaviour is that of
// TCustomSmMenuStyler. The fantasy styler is a sibling, not a descendant, so a cast to this class
// does not match it.
class TSmMenuStyler : public TCustomSmMenuStyler {
 public:
  using TCustomSmMenuStyler::TCustomSmMenuStyler;
};

// A styler whose Style fills many settings at once from the built-in schemes.
class TSmMenuFantasyStyler : public TCustomSmMenuStyler {
 public:
  explicit TSmMenuFantasyStyler(TComponent* AOwner);
  SmMenus::TFantasyStyle Style() const { return FStyle; }
  // Changes settings held by the base class, so values a caller set earlier can be overwritten.
  // Pick the style first and make individual adjustments afterwards.
  void SetStyle(SmMenus::TFantasyStyle Value);

 private:
  // Names a scheme but fills in no setting by itself. A later SetMenuBorderColor does not touch it
  // either, so Style() can go on naming a scheme whose values have since been adjusted.
  SmMenus::TFantasyStyle FStyle = SmMenus::fsArctic;
};
