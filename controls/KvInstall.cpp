// The published properties of the skinned controls, registered by name for the frame controller
// and the language files, with the legacy names that older stored forms carry.
#include <mutex>

#include "KvFrameController.h"
#include "KvPageCtl.h"
#include "KvPanel.h"
#include "KvStatus.h"
#include "KvRadChk.h"
#include "KvSpnEdt.h"
#include "KvToolBtn.h"
#include "KvTrkBar.h"
#include "PropRegistry.h"

namespace {

// Adapts a getter and setter pair of member pointers to the registry's Int64 form, for enums,
// colours, booleans and integers. The pointers are captured by value because the lambdas are kept
// after this call returns. Callers spell out T and V, so a pointer to an accessor inherited from a
// base class converts to T's; deduction would settle on the base instead. V(v) checks no range, so
// limits belong in the setter; for a bool V, any nonzero number, such as 2, arrives as true.
template <typename T, typename V>
void Ord(const char* Name, V (T::*Get)() const, void (T::*Set)(V)) {
  RegisterIntProp<T>(Name, [Get](const T& o) { return Int64((o.*Get)()); },
                     [Set](T& o, Int64 v) { (o.*Set)(V(v)); });
}

// The same adapter for a set of sides, which travels as text instead of a number. SidesToText and
// TextToSides must stay inverse to each other, or a value that is read out and written back would
// change.
template <typename T>
void Sides(const char* Name, TSides (T::*Get)() const, void (T::*Set)(TSides)) {
  RegisterSetProp<T>(Name, [Get](const T& o) { return SidesToText((o.*Get)()); },
                     [Set](T& o, const std::string& v) { (o.*Set)(TextToSides(v)); });
}

// Finds a style by trying each number from 0 to fsFlatBold and comparing its name exactly, case
// included. The same number is cast to TFrameStyleEx for the name and to TFrameStyle for the
// result, so the two enums must agree on their values. A style numbered above fsFlatBold is not
// found until the loop's bound moves. Text that matches nothing raises EConvertError, which passes
// out through the property setter that called this.
TFrameStyle FrameStyleOfName(const std::string& Name) {
  for (int i = 0; i <= fsFlatBold; ++i)
    if (Name == FrameStyleName(TFrameStyleEx(i))) return TFrameStyle(i);
  throw EConvertError("Invalid property value " + Name);
}

// Binds these names to TControl itself. Caption and Hint are text and so need their own lambdas,
// since Ord handles only values that convert to and from Int64.
void RegisterControlBasics() {
  RegisterStrProp<TControl>("Caption", [](const TControl& c) { return c.Caption(); },
                            [](TControl& c, const std::string& v) { c.SetCaption(v); });
  RegisterStrProp<TControl>("Hint", [](const TControl& c) { return c.Hint(); },
                            [](TControl& c, const std::string& v) { c.SetHint(v); });
  Ord<TControl, TColor>("Color", &TControl::Color, &TControl::SetColor);
  Ord<TControl, bool>("ParentColor", &TControl::ParentColor, &TControl::SetParentColor);
  Ord<TControl, bool>("Visible", &TControl::Visible, &TControl::SetVisible);
  // The lambdas call the accessors instead of taking their addresses, so these need not have the
  // exact signatures Ord demands. Any nonzero number enables the control.
  RegisterIntProp<TControl>("Enabled", [](const TControl& c) { return Int64(c.Enabled()); },
                            [](TControl& c, Int64 v) { c.SetEnabled(v != 0); });
}

// Registers the current names first, each readable and writable, then the old ones. An old name
// passes nullptr as its getter, so it can be written but has no value of its own to read back.
void RegisterController() {
  using C = TKvFrameController;
  Ord<C, TColor>("Color", &C::Color, &C::SetColor);
  Ord<C, TColor>("FocusColor", &C::FocusColor, &C::SetFocusColor);
  Ord<C, TColor>("DisabledColor", &C::DisabledColor, &C::SetDisabledColor);
  Ord<C, TColor>("ReadOnlyColor", &C::ReadOnlyColor, &C::SetReadOnlyColor);
  Ord<C, bool>("ReadOnlyColorOnFocus", &C::ReadOnlyColorOnFocus, &C::SetReadOnlyColorOnFocus);
  Ord<C, bool>("ParentColor", &C::ParentColor, &C::SetParentColor);
  Ord<C, TColor>("FlatButtonColor", &C::FlatButtonColor, &C::SetFlatButtonColor);
  Ord<C, bool>("FlatButtons", &C::FlatButtons, &C::SetFlatButtons);
  Ord<C, TColor>("FrameColor", &C::FrameColor, &C::SetFrameColor);
  Ord<C, TColor>("FrameHotColor", &C::FrameHotColor, &C::SetFrameHotColor);
  Ord<C, bool>("FrameHotTrack", &C::FrameHotTrack, &C::SetFrameHotTrack);
  Ord<C, TFrameStyle>("FrameHotStyle", &C::FrameHotStyle, &C::SetFrameHotStyle);
  Sides<C>("FrameSides", &C::FrameSides, &C::SetFrameSides);
  Ord<C, TFrameStyle>("FrameStyle", &C::FrameStyle, &C::SetFrameStyle);
  Ord<C, bool>("FrameVisible", &C::FrameVisible, &C::SetFrameVisible);
  Ord<C, TFramingPreference>("FramingPreference", &C::FramingPreference, &C::SetFramingPreference);
  // Older forms.
  RegisterIntProp<C>("FrameFlat", nullptr, [](C& c, Int64 v) {
    // Hot tracking follows the flag both ways, but the styles change only when it is set. Writing
    // 1 turns tracking on with fsStatus at rest and fsLowered when hot; writing 0 turns tracking
    // off and leaves both styles as they were.
    c.SetFrameHotTrack(v != 0);
    if (v) {
      c.SetFrameStyle(fsStatus);
      c.SetFrameHotStyle(fsLowered);
    }
  });
  // Writes the same hot style that FrameFlat sets, so if a form carries both names, the one
  // applied last decides.
  RegisterStrProp<C>("FrameFocusStyle", nullptr,
                     [](C& c, const std::string& v) { c.SetFrameHotStyle(FrameStyleOfName(v)); });
  // Accepts the value and ignores it. The text is not even parsed, so an unknown style name raises
  // nothing here, unlike in FrameFocusStyle.
  RegisterStrProp<C>("FrameFlatStyle", nullptr, [](C&, const std::string&) {});
}

// The panel's borders use TFrameStyleEx where the controller uses TFrameStyle. The type given to
// Ord has to match the accessors exactly, so the two are not interchangeable here.
void RegisterPanels() {
  using P = TKvCustomPanel;
  Ord<P, TFrameStyleEx>("BorderOuter", &P::BorderOuter, &P::SetBorderOuter);
  Ord<P, TFrameStyleEx>("BorderInner", &P::BorderInner, &P::SetBorderInner);
  // This is the name that reaches the panel's sides. Text stored under the older FrameSides is
  // discarded below and is not carried over to this property.
  Sides<P>("BorderSides", &P::BorderSides, &P::SetBorderSides);
  Ord<P, TColor>("BorderColor", &P::BorderColor, &P::SetBorderColor);
  Ord<P, TColor>("FlatColor", &P::FlatColor, &P::SetFlatColor);
  Ord<P, Integer>("FlatColorAdjustment", &P::FlatColorAdjustment, &P::SetFlatColorAdjustment);
  Ord<P, TKvVisualStyle>("VisualStyle", &P::VisualStyle, &P::SetVisualStyle);
  Ord<P, TKvGradientColorStyle>("GradientColorStyle", &P::GradientColorStyle, &P::SetGradientColorStyle);
  Ord<P, TColor>("GradientColorStart", &P::GradientColorStart, &P::SetGradientColorStart);
  Ord<P, TColor>("GradientColorStop", &P::GradientColorStop, &P::SetGradientColorStop);
  Ord<P, TGradientDirection>("GradientDirection", &P::GradientDirection, &P::SetGradientDirection);
  Ord<P, bool>("Transparent", &P::Transparent, &P::SetTransparent);
  // The whole value travels as a single number, so its type must convert to Int64 and back without
  // loss.
  Ord<P, TKvFrameControllerNotifications>("FrameControllerNotifications", &P::FrameControllerNotifications,
                                          &P::SetFrameControllerNotifications);
  // Older forms: dropped, or mapped onto the visual style.
  RegisterSetProp<P>("FrameSides", nullptr, [](P&, const std::string&) {});
  RegisterIntProp<P>("ThemeAware", nullptr, [](P&, Int64) {});
  // Only a nonzero value has an effect. Zero leaves the visual style alone, so it does not undo a
  // VisualStyle that was applied earlier.
  RegisterIntProp<P>("UseGradients", nullptr, [](P& p, Int64 v) {
    if (v) p.SetVisualStyle(vsGradient);
  });
  using G = TKvCustomGroupBox;
  Ord<G, TKvGroupBoxStyle>("GroupStyle", &G::GroupStyle, &G::SetGroupStyle);
  using S = TKvStatusBar;
  Ord<S, bool>("AutoStyle", &S::AutoStyle, &S::SetAutoStyle);
  Ord<S, bool>("ShowSizeGrip", &S::ShowSizeGrip, &S::SetShowSizeGrip);
  RegisterStrProp<S>("SimpleCaption", [](const S& s) { return s.SimpleCaption(); },
                     [](S& s, const std::string& v) { s.SetSimpleCaption(v); });
}

void RegisterPanes() {
  using P = TKvCustomStatusPane;
  Ord<P, TFrameStyle>("FrameStyle", &P::FrameStyle, &P::SetFrameStyle);
  Ord<P, TColor>("FlatColor", &P::FlatColor, &P::SetFlatColor);
  Ord<P, TColor>("FillColor", &P::FillColor, &P::SetFillColor);
  Ord<P, bool>("Transparent", &P::Transparent, &P::SetTransparent);
  Ord<P, bool>("Blinking", &P::Blinking, &P::SetBlinking);
  Ord<P, TKvFrameControllerNotifications>("FrameControllerNotifications", &P::FrameControllerNotifications,
                                          &P::SetFrameControllerNotifications);
}

// Covers the edits and also the spin edit, button and track bar properties at the end. The frame
// names repeat those of RegisterController but are bound to the edit's own accessors.
void RegisterEdits() {
  using E = TKvCustomEdit;
  Ord<E, TColor>("FocusColor", &E::FocusColor, &E::SetFocusColor);
  Ord<E, TColor>("DisabledColor", &E::DisabledColor, &E::SetDisabledColor);
  Ord<E, TColor>("ReadOnlyColor", &E::ReadOnlyColor, &E::SetReadOnlyColor);
  Ord<E, bool>("ReadOnlyColorOnFocus", &E::ReadOnlyColorOnFocus, &E::SetReadOnlyColorOnFocus);
  Ord<E, bool>("FlatButtons", &E::FlatButtons, &E::SetFlatButtons);
  Ord<E, TColor>("FrameColor", &E::FrameColor, &E::SetFrameColor);
  Ord<E, TColor>("FrameHotColor", &E::FrameHotColor, &E::SetFrameHotColor);
  Ord<E, bool>("FrameHotTrack", &E::FrameHotTrack, &E::SetFrameHotTrack);
  Ord<E, TFrameStyle>("FrameHotStyle", &E::FrameHotStyle, &E::SetFrameHotStyle);
  Sides<E>("FrameSides", &E::FrameSides, &E::SetFrameSides);
  Ord<E, TFrameStyle>("FrameStyle", &E::FrameStyle, &E::SetFrameStyle);
  Ord<E, bool>("FrameVisible", &E::FrameVisible, &E::SetFrameVisible);
  Ord<E, TFramingPreference>("FramingPreference", &E::FramingPreference, &E::SetFramingPreference);
  Ord<E, TKvFrameControllerNotifications>("FrameControllerNotifications", &E::FrameControllerNotifications,
                                          &E::SetFrameControllerNotifications);
  // Older forms.
  RegisterIntProp<E>("FrameFlat", nullptr, [](E& e, Int64 v) {
    // Same mapping as the controller's FrameFlat, but with no shared code: a change to one must be
    // repeated in the other for old forms to treat both alike.
    e.SetFrameHotTrack(v != 0);
    if (v) {
      e.SetFrameStyle(fsStatus);
      e.SetFrameHotStyle(fsLowered);
    }
  });
  RegisterStrProp<E>("FrameFocusStyle", nullptr,
                     [](E& e, const std::string& v) { e.SetFrameHotStyle(FrameStyleOfName(v)); });
  RegisterStrProp<E>("FrameFlatStyle", nullptr, [](E&, const std::string&) {});
  using S = TKvSpinEdit;
  Ord<S, TColor>("FlatButtonColor", &S::FlatButtonColor, &S::SetFlatButtonColor);
  using B = TKvCustomButton;
  Ord<B, bool>("Transparent", &B::Transparent, &B::SetTransparent);
  using T = TKvTrackBar;
  Ord<T, bool>("Transparent", &T::Transparent, &T::SetTransparent);
}

// Mostly translates old names into calls on current setters. These entries have no getter, so the
// current names are the ones to read.
void RegisterButtons() {
  using G = TKvCustomGlyphButton;
  // Older forms.
  RegisterIntProp<G>("Flat", nullptr, [](G& g, Int64 v) { g.SetHotTrack(v != 0); });
  using B = TKvToolButton;
  Ord<B, bool>("Transparent", &B::Transparent, &B::SetTransparent);
  // Older forms: the selection colours under their old names (a colour name or an integer), the
  // gradient switch, and two names that are dropped.
  RegisterStrProp<B>("GradientColorStart", nullptr,
                     [](B& b, const std::string& v) { b.SetSelectionColorStart(StringToColor(v)); });
  RegisterStrProp<B>("GradientColorStop", nullptr,
                     [](B& b, const std::string& v) { b.SetSelectionColorStop(StringToColor(v)); });
  // On the tool button this name is text and sets the selection's frame colour, whereas on the
  // controller and the edits FrameColor is a number and sets the frame itself.
  RegisterStrProp<B>("FrameColor", nullptr,
                     [](B& b, const std::string& v) { b.SetSelectionFrameColor(StringToColor(v)); });
  // As with the panels, zero is ignored and does not switch an existing gradient style off.
  RegisterIntProp<B>("UseGradients", nullptr, [](B& b, Int64 v) {
    if (v) b.SetVisualStyle(vsGradient);
  });
  // This name and ThemeAware stay registered with empty setters, so a stored value is taken and
  // dropped without touching the button.
  RegisterIntProp<B>("GradientColorDefault", nullptr, [](B&, Int64) {});
  RegisterIntProp<B>("ThemeAware", nullptr, [](B&, Int64) {});
}

// Registers the tab control's names first and then those of its sheets. The sheets have separate
// entries for Visible, TabVisible and TabEnabled, each with its own setter.
void RegisterTabs() {
  using C = TKvCustomTabControl;
  // The row height forms store under this name; it serves until the first layout.
  Ord<C, Integer>("FixedDimension", &C::FixedDimension, &C::SetFixedDimension);
  Ord<C, Integer>("TabIndex", &C::TabIndex, &C::SetTabIndex);
  Ord<C, TKvTabStyle>("TabStyle", &C::TabStyle, &C::SetTabStyle);
  Ord<C, TKvTabOrientation>("TabOrientation", &C::TabOrientation, &C::SetTabOrientation);
  Ord<C, TColor>("FlatColor", &C::FlatColor, &C::SetFlatColor);
  Ord<C, Integer>("FlatColorAdjustment", &C::FlatColorAdjustment, &C::SetFlatColorAdjustment);
  Ord<C, bool>("ShowShadow", &C::ShowShadow, &C::SetShowShadow);
  Ord<C, bool>("UseColoredTabs", &C::UseColoredTabs, &C::SetUseColoredTabs);
  Ord<C, bool>("Transparent", &C::Transparent, &C::SetTransparent);
  using P = TKvTabSheet;
  Ord<P, TColor>("Color", &P::Color, &P::SetColor);
  Ord<P, bool>("Visible", &P::Visible, &P::SetVisible);
  Ord<P, bool>("TabVisible", &P::TabVisible, &P::SetTabVisible);
  Ord<P, bool>("TabEnabled", &P::TabEnabled, &P::SetTabEnabled);
  Ord<P, Integer>("ImageIndex", &P::ImageIndex, &P::SetImageIndex);
}

}  // namespace

// Can be called repeatedly and from several threads: the first call registers everything, and
// callers that arrive meanwhile wait until it has finished. If a registration throws, the flag
// stays unset and the exception reaches the caller; the next call then starts again from the top
// of the list. It has to run before any of these properties is looked up by name.
void InstallKvControls() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The functions in this list are local to this file, so a new one takes effect only once it is
    // added here.
    RegisterControlBasics();
    RegisterController();
    RegisterPanels();
    RegisterPanes();
    RegisterEdits();
    RegisterButtons();
    RegisterTabs();
  });
}
