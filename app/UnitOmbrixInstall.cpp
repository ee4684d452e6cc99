// What the window needs once per process: the properties its language files may set, and the
// library's words in the user's language.
#include <mutex>

#include "Controls.h"
#include "KvFrameController.h"
#include "KvStatus.h"
#include "KvToolBtn.h"
#include "Menus.h"
#include "PropRegistry.h"
#include "UnitOmbrix.h"
#include "zvstartup.h"

namespace {

// Texts, hints, sizes, positions and colours: nothing a language file sets can hide, disable
// or restyle a control.
void RegisterLanguageProperties() {
  RegisterStrProp<TControl>("Caption", [](const TControl& c) { return c.Caption(); },
                            [](TControl& c, const std::string& v) { c.SetCaption(v); });
  RegisterStrProp<TControl>("Hint", [](const TControl& c) { return c.Hint(); },
                            [](TControl& c, const std::string& v) { c.SetHint(v); });
  RegisterIntProp<TControl>("Left", [](const TControl& c) { return Int64(c.Left()); },
                            [](TControl& c, Int64 v) { c.SetLeft(Integer(v)); });
  RegisterIntProp<TControl>("Top", [](const TControl& c) { return Int64(c.Top()); },
                            [](TControl& c, Int64 v) { c.SetTop(Integer(v)); });
  RegisterIntProp<TControl>("Width", [](const TControl& c) { return Int64(c.Width()); },
                            [](TControl& c, Int64 v) { c.SetWidth(Integer(v)); });
  RegisterIntProp<TControl>("Height", [](const TControl& c) { return Int64(c.Height()); },
                            [](TControl& c, Int64 v) { c.SetHeight(Integer(v)); });
  RegisterIntProp<TControl>("Color", [](const TControl& c) { return Int64(c.Color()); },
                            [](TControl& c, Int64 v) { c.SetColor(TColor(v)); });
  // The tool button keeps its own size setters.
  RegisterIntProp<TKvToolButton>("Width", [](const TKvToolButton& c) { return Int64(c.Width()); },
                                 [](TKvToolButton& c, Int64 v) { c.SetWidth(Integer(v)); });
  RegisterIntProp<TKvToolButton>("Height", [](const TKvToolButton& c) { return Int64(c.Height()); },
                                 [](TKvToolButton& c, Int64 v) { c.SetHeight(Integer(v)); });
  RegisterStrProp<TKvCustomStatusPane>("Caption", [](const TKvCustomStatusPane& c) { return c.Caption(); },
                                       [](TKvCustomStatusPane& c, const std::string& v) { c.SetCaption(v); });
  RegisterStrProp<TMenuItem>("Caption", [](const TMenuItem& m) { return m.Caption(); },
                             [](TMenuItem& m, const std::string& v) { m.SetCaption(v); });
  RegisterStrProp<TMenuItem>("Hint", [](const TMenuItem& m) { return m.Hint(); },
                             [](TMenuItem& m, const std::string& v) { m.SetHint(v); });
}

}  // namespace

void InstallOmbrix() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Every library's install (the skinned controls' properties among them) and start-up; the
    // window's own properties come after the controls'.
    InstallLibraries();
    LibraryStaticInit();
    RegisterLanguageProperties();
  });
}
