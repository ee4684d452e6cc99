/*
 * Keeps one set of colour and frame settings and copies it into the registered controls through
 * their published properties. A control enters through Attach, which registers it and sends it the
 * full set at once; after that a changed setting travels from its setter through UpdateFrames to
 * UpdateControlFrame for each control. BeginUpdate and EndUpdate hold back the UpdateFrames pushes
 * and replace them by one full push. The controls are held as plain pointers, so they must be
 * removed before they die. A small component that opens an INI file on demand and the named colour
 * tables are here too.
 */
#include "KvFrameController.h"

#include <algorithm>
#include <mutex>

#include "PropRegistry.h"

// ---------------------------------------------------------------------------------------------
void TKvRegIniFile::SetPath(const std::string& Value) {
  // An equal value leaves the open file alone. A change only marks it stale, so several settings
  // can be altered in a row and the file is reopened once, at the next IniFile call.
  if (Value == FPath) return;
  FPath = Value;
  FRefresh = true;
}
void TKvRegIniFile::SetPathType(TKvPathType Value) {
  if (Value == FPathType) return;
  FPathType = Value;
  FRefresh = true;
}
void TKvRegIniFile::SetRegKey(TKvRegKey Value) {
  if (Value == FRegKey) return;
  FRegKey = Value;
  FRefresh = true;
}
void TKvRegIniFile::SetRegAccess(TKvRegAccess Value) {
  if (Value == FRegAccess) return;
  FRegAccess = Value;
  FRefresh = true;
}
TIniFile* TKvRegIniFile::IniFile() {
  // The component owns the file object. A pointer handed out earlier dies here when a setting has
  // changed since, so callers should ask again and not keep it.
  if (FRefresh) {
    FIniFile.reset();
    // With a registry path type or an empty path the pointer stays null, and the refresh flag is
    // still cleared, so later calls return null without another attempt.
    if (FPathType == ptIniFile && !FPath.empty()) FIniFile = std::make_unique<TIniFile>(FPath);
    FRefresh = false;
  }
  return FIniFile.get();
}

// ---------------------------------------------------------------------------------------------
TKvFrameController::TKvFrameController(TComponent* AOwner) : TComponent(AOwner) {}

// The controls are not visited here. Those that are still linked clear their field through the
// free notification that Attach asked for.
TKvFrameController::~TKvFrameController() = default;

void TKvFrameController::Attach(TControl* Control, TKvFrameController*& Field, TKvFrameController* Value) {
  // Linking to the same controller again is no change, so the control is neither registered again
  // nor sent the settings again.
  if (Value == Field) return;
  if (Field) Field->RemoveControl(Control);
  // The field is set before AddControl because AddControl pushes the settings straight away, and a
  // control that fetches them itself must already find its new controller.
  Field = Value;
  if (Value) {
    Value->FreeNotification(Control);
    Value->AddControl(Control);
  }
}

void TKvFrameController::AddControl(TControl* Control) {
  if (!Control) return;
  if (!FControls) FControls = std::make_unique<std::vector<TControl*>>();
  // A control is listed once at most; a second entry would send it every change twice.
  if (std::find(FControls->begin(), FControls->end(), Control) != FControls->end()) return;
  FControls->push_back(Control);
  // This push does not look at the update counter, so a control added between BeginUpdate and
  // EndUpdate gets the present settings at once and the final ones at EndUpdate.
  UpdateControlFrame(Control, fcpAll);
}

void TKvFrameController::RemoveControl(TControl* Control) {
  if (!FControls) return;
  // A control that was never registered is simply not found. The empty list is freed, which
  // UpdateFrames and ControlCount treat as having no controls.
  FControls->erase(std::remove(FControls->begin(), FControls->end(), Control), FControls->end());
  if (FControls->empty()) FControls.reset();
}

void TKvFrameController::EndUpdate() {
  // Only the outermost call of a nested pair pushes: after two BeginUpdate calls the first
  // EndUpdate leaves the counter at 1 and does nothing more. A call without a BeginUpdate brings
  // it to -1; it is put back to 0 so that later pairs still balance.
  if (--FUpdateCount <= 0) {
    FUpdateCount = 0;
    UpdateFrames(fcpAll);
  }
}

void TKvFrameController::Assign(const TPersistent* Source) {
  auto* s = dynamic_cast<const TKvFrameController*>(Source);
  if (!s) {
    TComponent::Assign(Source);
    return;
  }
  // The order of the calls below matters, because some setters change other settings. SetColor may
  // move the focus colour and clears the parent-colour flag, so SetFocusColor and SetParentColor
  // follow it. SetFrameHotTrack may turn the frame on and reset the sides, so SetFrameSides and
  // SetFrameVisible come after it. The registered controls see only the one full push of
  // EndUpdate.
  BeginUpdate();
  SetColor(s->FColor);
  SetFocusColor(s->FFocusColor);
  SetDisabledColor(s->FDisabledColor);
  SetReadOnlyColor(s->FReadOnlyColor);
  SetReadOnlyColorOnFocus(s->FReadOnlyColorOnFocus);
  SetParentColor(s->FParentColor);
  SetFlatButtonColor(s->FFlatButtonColor);
  SetFlatButtons(s->FFlatButtons);
  SetFrameColor(s->FFrameColor);
  SetFrameHotColor(s->FFrameHotColor);
  SetFrameHotTrack(s->FFrameHotTrack);
  SetFrameHotStyle(s->FFrameHotStyle);
  SetFrameSides(s->FFrameSides);
  SetFrameStyle(s->FFrameStyle);
  SetFrameVisible(s->FFrameVisible);
  SetFramingPreference(s->FFramingPreference);
  EndUpdate();
}

void TKvFrameController::UpdateFrames(TKvFrameControllerProperty Property) {
  if (FUpdateCount > 0 || !FControls) return;
  // Runs over a copy of the list, since a property write may make a control join or leave the
  // controller and that would invalidate iterators into the real list.
  for (TControl* c : std::vector<TControl*>(*FControls)) UpdateControlFrame(c, Property);
}

void TKvFrameController::UpdateControlFrame(TControl* Control, TKvFrameControllerProperty Property) {
  if (!Control) return;
  // A control that publishes no mask of its own accepts every setting.
  TKvFrameControllerNotifications wanted = fcnAll;
  if (IsPublishedProp(Control, "FrameControllerNotifications", pkInteger))
    wanted = TKvFrameControllerNotifications(GetOrdProp(Control, "FrameControllerNotifications"));
  // Such a control is told that something changed, not what: neither the property nor the mask is
  // passed on, and choosing the settings is its own task.
  if (auto* client = dynamic_cast<IFrameControllerClient*>(Control)) {
    client->UpdateFromFrameController();
    return;
  }
  auto put = [&](TKvFrameControllerProperty p, const char* name, Int64 v) {
    // A setting is written only if the control wants it and publishes it under that name. Controls
    // of quite different classes can therefore share a controller, each taking what it knows.
    if (HasNotification(wanted, p) && IsPublishedProp(Control, name, pkInteger)) SetOrdProp(Control, name, v);
  };
  auto write = [&](TKvFrameControllerProperty p) {
    switch (p) {
      case fcpColor: put(p, "Color", FColor); break;
      case fcpFocusColor: put(p, "FocusColor", FFocusColor); break;
      case fcpDisabledColor: put(p, "DisabledColor", FDisabledColor); break;
      case fcpReadOnlyColor: put(p, "ReadOnlyColor", FReadOnlyColor); break;
      case fcpReadOnlyColorOnFocus: put(p, "ReadOnlyColorOnFocus", FReadOnlyColorOnFocus); break;
      case fcpParentColor: put(p, "ParentColor", FParentColor); break;
      case fcpFlatButtonColor: put(p, "FlatButtonColor", FFlatButtonColor); break;
      case fcpFlatButtons: put(p, "FlatButtons", FFlatButtons); break;
      case fcpFrameColor: put(p, "FrameColor", FFrameColor); break;
      case fcpFrameHotColor: put(p, "FrameHotColor", FFrameHotColor); break;
      case fcpFrameHotTrack: put(p, "FrameHotTrack", FFrameHotTrack); break;
      case fcpFrameHotStyle: put(p, "FrameHotStyle", FFrameHotStyle); break;
      case fcpFrameSides:
        // The sides are a set property and travel as text, so they cannot go through put, which
        // writes integers.
        if (HasNotification(wanted, p) && IsPublishedProp(Control, "FrameSides", pkSet))
          SetSetProp(Control, "FrameSides", SidesToText(FFrameSides));
        break;
      case fcpFrameStyle: put(p, "FrameStyle", FFrameStyle); break;
      case fcpFrameVisible: put(p, "FrameVisible", FFrameVisible); break;
      case fcpFramingPreference: put(p, "FramingPreference", FFramingPreference); break;
      default: break;
    }
  };
  if (Property != fcpAll) {
    write(Property);
    return;
  }
  // In a full push the parent flag goes first, and the colour follows only when the parent's
  // colour is not in use. The focus colour goes after the colour, and the frame sides and
  // visibility after hot tracking, so the explicit values are the last ones written.
  write(fcpParentColor);
  if (!FParentColor) write(fcpColor);
  for (auto p : {fcpDisabledColor, fcpReadOnlyColor, fcpReadOnlyColorOnFocus, fcpFocusColor, fcpFlatButtonColor,
                 fcpFlatButtons, fcpFrameColor, fcpFrameHotColor, fcpFrameHotTrack, fcpFrameHotStyle, fcpFrameSides,
                 fcpFrameStyle, fcpFrameVisible, fcpFramingPreference})
    write(p);
}

void TKvFrameController::Loaded() {
  TComponent::Loaded();
  // Setters push while the controller is still being loaded too; this brings every control to the
  // final state once all settings are in.
  UpdateFrames(fcpAll);
}

void TKvFrameController::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // The storage component is not owned and may be freed first. SetRegIniFile asks for the
  // notification that arrives here.
  if (Operation == opRemove && AComponent == FRegIniFile) FRegIniFile = nullptr;
}

void TKvFrameController::SetColor(TColor Value) {
  if (Value == FColor) return;
  // A focus colour that followed the colour keeps following it (it is not pushed on its own).
  if (FFocusColor == FColor) FFocusColor = Value;
  FColor = Value;
  // Choosing a colour ends the use of the parent's colour. The flag has to be cleared before a
  // later full push, which would otherwise leave the colour out.
  FParentColor = false;
  UpdateFrames(fcpColor);
}

void TKvFrameController::SetParentColor(bool Value) {
  if (Value == FParentColor) return;
  FParentColor = Value;
  UpdateFrames(fcpParentColor);
  // When the parent's colour is given up the controls need the controller's own colour again,
  // which the push of the flag does not carry.
  if (!Value) UpdateFrames(fcpColor);
}

namespace {
// Stores a changed setting; false when it was already set.
template <class T>
bool ChangeSetting(T& Field, T Value) {
  if (Value == Field) return false;
  Field = Value;
  return true;
}
}  // namespace

// Each setter pushes its one setting to the controls when it changed (written out, not made by a
// macro, so that every setter is a definition a reader and the tools find by name).
void TKvFrameController::SetFlatButtonColor(TColor Value) {
  if (ChangeSetting(FFlatButtonColor, Value)) UpdateFrames(fcpFlatButtonColor);
}
void TKvFrameController::SetFlatButtons(bool Value) {
  if (ChangeSetting(FFlatButtons, Value)) UpdateFrames(fcpFlatButtons);
}
void TKvFrameController::SetDisabledColor(TColor Value) {
  if (ChangeSetting(FDisabledColor, Value)) UpdateFrames(fcpDisabledColor);
}
void TKvFrameController::SetReadOnlyColor(TColor Value) {
  if (ChangeSetting(FReadOnlyColor, Value)) UpdateFrames(fcpReadOnlyColor);
}
void TKvFrameController::SetReadOnlyColorOnFocus(bool Value) {
  if (ChangeSetting(FReadOnlyColorOnFocus, Value)) UpdateFrames(fcpReadOnlyColorOnFocus);
}
void TKvFrameController::SetFocusColor(TColor Value) {
  // A focus colour different from the colour stays as it is when SetColor runs. Setting it equal
  // to the colour makes it follow again.
  if (ChangeSetting(FFocusColor, Value)) UpdateFrames(fcpFocusColor);
}
void TKvFrameController::SetFrameColor(TColor Value) {
  if (ChangeSetting(FFrameColor, Value)) UpdateFrames(fcpFrameColor);
}
void TKvFrameController::SetFrameHotColor(TColor Value) {
  if (ChangeSetting(FFrameHotColor, Value)) UpdateFrames(fcpFrameHotColor);
}
void TKvFrameController::SetFrameHotStyle(TFrameStyle Value) {
  if (ChangeSetting(FFrameHotStyle, Value)) UpdateFrames(fcpFrameHotStyle);
}
void TKvFrameController::SetFrameSides(TSides Value) {
  if (ChangeSetting(FFrameSides, Value)) UpdateFrames(fcpFrameSides);
}
void TKvFrameController::SetFrameStyle(TFrameStyle Value) {
  if (ChangeSetting(FFrameStyle, Value)) UpdateFrames(fcpFrameStyle);
}
void TKvFrameController::SetFrameVisible(bool Value) {
  if (ChangeSetting(FFrameVisible, Value)) UpdateFrames(fcpFrameVisible);
}
void TKvFrameController::SetFramingPreference(TFramingPreference Value) {
  if (ChangeSetting(FFramingPreference, Value)) UpdateFrames(fcpFramingPreference);
}

void TKvFrameController::SetFrameHotTrack(bool Value) {
  if (Value == FFrameHotTrack) return;
  FFrameHotTrack = Value;
  // Hot tracking needs a frame to show, so turning it on makes the frame visible as well. During
  // loading the sides are left alone, because resetting them could overwrite sides already read
  // from the stream. Turning it off leaves the frame visible.
  if (Value) {
    SetFrameVisible(true);
    if (!ComponentState().Contains(csLoading)) FFrameSides = AllSides;
  }
  UpdateFrames(fcpFrameHotTrack);
}

void TKvFrameController::SetRegIniFile(TKvRegIniFile* Value) {
  if (Value == FRegIniFile) return;
  FRegIniFile = Value;
  if (Value) Value->FreeNotification(this);
}

// ---------------------------------------------------------------------------------------------
const TKvNamedColor KvStandardColors[16] = {
    {"Black", 0x000000}, {"Maroon", 0x000080}, {"Green", 0x008000},   {"Olive", 0x008080},
    {"Navy", 0x800000},  {"Purple", 0x800080}, {"Teal", 0x808000},    {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},   {"Lime", 0x00FF00},    {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},  {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},   {"White", 0xFFFFFF}};

// The position of an entry equals its system colour index, 0 to 24, so entries should be neither
// reordered nor left out.
const TKvNamedColor KvSystemColors[25] = {
    {"ScrollBar", SysColor(0)},     {"Background", SysColor(1)},     {"ActiveCaption", SysColor(2)},
    {"InactiveCaption", SysColor(3)}, {"Menu", SysColor(4)},         {"Window", SysColor(5)},
    {"WindowFrame", SysColor(6)},   {"MenuText", SysColor(7)},       {"WindowText", SysColor(8)},
    {"CaptionText", SysColor(9)},   {"ActiveBorder", SysColor(10)},  {"InactiveBorder", SysColor(11)},
    {"AppWorkSpace", SysColor(12)}, {"Highlight", SysColor(13)},     {"HighlightText", SysColor(14)},
    {"BtnFace", SysColor(15)},      {"BtnShadow", SysColor(16)},     {"GrayText", SysColor(17)},
    {"BtnText", SysColor(18)},      {"InactiveCaptionText", SysColor(19)}, {"BtnHighlight", SysColor(20)},
    {"3DDkShadow", SysColor(21)},   {"3DLight", SysColor(22)},       {"InfoText", SysColor(23)},
    {"InfoBk", SysColor(24)}};

// Forty fixed colours come first, then thirty system colours. Entry 40 + n holds system index n up
// to 24; index 25 is left out, so entry 65 holds index 26. A name is valid only within its own
// table: "Lime" is 0x00CC99 here and 0x00FF00 in KvStandardColors.
const TKvNamedColor KvPickerColors[70] = {
    {"Black", 0x000000}, {"Brown", 0x003399}, {"Olive Green", 0x003333}, {"Dark Green", 0x003300},
    {"Dark Teal", 0x663300}, {"Dark Blue", 0x800000}, {"Indigo", 0x993333}, {"Gray 80%", 0x333333},
    {"Dark Red", 0x000080}, {"Orange", 0x0066FF}, {"Dark Yellow", 0x008080}, {"Green", 0x008000},
    {"Teal", 0x808000}, {"Blue", 0xFF0000}, {"Blue Gray", 0x996666}, {"Gray 50%", 0x808080},
    {"Red", 0x0000FF}, {"Light Orange", 0x0099FF}, {"Lime", 0x00CC99}, {"Sea Green", 0x669933},
    {"Aqua", 0x999933}, {"Light Blue", 0xFF6633}, {"Violet", 0x800080}, {"Gray 40%", 0x999999},
    {"Pink", 0xFF00FF}, {"Gold", 0x00CCFF}, {"Yellow", 0x00FFFF}, {"Bright Green", 0x00FF00},
    {"Turquoise", 0xFFFF00}, {"Sky Blue", 0xFFCC00}, {"Plum", 0x663399}, {"Gray 25%", 0xC0C0C0},
    {"Rose", 0xCC99FF}, {"Tan", 0x99CCFF}, {"Light Yellow", 0x99FFFF}, {"Light Green", 0xCCFFCC},
    {"Light Turquoise", 0xFFFFCC}, {"Pale Blue", 0xFFCC99}, {"Lavender", 0xFF99CC}, {"White", 0xFFFFFF},
    {"Scroll Bar", SysColor(0)}, {"Background", SysColor(1)}, {"Active Caption", SysColor(2)},
    {"Inactive Caption", SysColor(3)}, {"Menu", SysColor(4)}, {"Window", SysColor(5)},
    {"Window Frame", SysColor(6)}, {"Menu Text", SysColor(7)}, {"Window Text", SysColor(8)},
    {"Caption Text", SysColor(9)}, {"Active Border", SysColor(10)}, {"Inactive Border", SysColor(11)},
    {"App WorkSpace", SysColor(12)}, {"Highlight", SysColor(13)}, {"Highlight Text", SysColor(14)},
    {"Button Face", SysColor(15)}, {"Button Shadow", SysColor(16)}, {"Gray Text", SysColor(17)},
    {"Button Text", SysColor(18)}, {"Inactive Caption Text", SysColor(19)}, {"Button Highlight", SysColor(20)},
    {"3D Dark Shadow", SysColor(21)}, {"3D Light", SysColor(22)}, {"Info Text", SysColor(23)},
    {"Info Background", SysColor(24)}, {"Hot Light", SysColor(26)}, {"Gradient Active Caption", SysColor(27)},
    {"Gradient Inactive Caption", SysColor(28)}, {"Menu Highlight", SysColor(29)}, {"Menu Bar", SysColor(30)}};
