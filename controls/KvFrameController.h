// The frame controller: one set of frame and colour settings pushed to every control that names
// it, through the controls' published properties; the storage-place component; and the colour
// tables of the controls' data.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "Components.h"
#include "Controls.h"
#include "IniFiles.h"
#include "KvCommon.h"

enum TKvFrameControllerProperty : uint8_t {
  fcpColor, fcpFocusColor, fcpDisabledColor, fcpReadOnlyColor, fcpReadOnlyColorOnFocus, fcpParentColor,
  fcpFlatButtonColor, fcpFlatButtons, fcpFrameColor, fcpFrameHotColor, fcpFrameHotTrack, fcpFrameHotStyle,
  fcpFrameSides, fcpFrameStyle, fcpFrameVisible, fcpFramingPreference, fcpAll
};
// A set of controller properties, bit n for property n.
using TKvFrameControllerNotifications = uint16_t;
constexpr TKvFrameControllerNotifications fcnAll = 0xFFFF;
constexpr bool HasNotification(TKvFrameControllerNotifications Set, TKvFrameControllerProperty P) {
  return P == fcpAll || ((Set >> P) & 1u) != 0;
}

// A control that reads the settings it wants from its controller itself.
class IFrameControllerClient {
 public:
  virtual ~IFrameControllerClient() = default;
  virtual void UpdateFromFrameController() = 0;
};

enum TKvPathType : uint8_t { ptIniFile, ptRegistry };
enum TKvRegKey : uint8_t {
  hkeyClassesRoot, hkeyCurrentUser, hkeyLocalMachine, hkeyUsers, hkeyPerformanceData, hkeyCurrentConfig, hkeyDynData
};
enum TKvRegAccessKey : uint8_t {
  keyQueryValue, keySetValue, keyCreateSubKey, keyEnumerateSubKeys, keyNotify, keyCreateLink, keyRead, keyWrite,
  keyExecute, keyAllAccess
};
using TKvRegAccess = uint16_t;  // bit n for TKvRegAccessKey n

// Names a storage place for components that save settings. There is no registry on this
// platform: a registry path type opens no storage.
class TKvRegIniFile : public TComponent {
 public:
  explicit TKvRegIniFile(TComponent* AOwner) : TComponent(AOwner) {}
  const std::string& Path() const { return FPath; }
  virtual void SetPath(const std::string& Value);
  TKvPathType PathType() const { return FPathType; }
  virtual void SetPathType(TKvPathType Value);
  TKvRegKey RegKey() const { return FRegKey; }
  virtual void SetRegKey(TKvRegKey Value);
  TKvRegAccess RegAccess() const { return FRegAccess; }
  virtual void SetRegAccess(TKvRegAccess Value);
  // The INI file of the path, opened anew after any change (nullptr for the registry or no path).
  TIniFile* IniFile();
  bool NeedsRefresh() const { return FRefresh; }

 private:
  std::string FPath;
  TKvPathType FPathType = ptIniFile;
  TKvRegKey FRegKey = hkeyCurrentUser;
  TKvRegAccess FRegAccess = TKvRegAccess(1u << keyAllAccess);
  std::unique_ptr<TIniFile> FIniFile;
  bool FRefresh = true;
};

class TKvFrameController : public TComponent {
 public:
  explicit TKvFrameController(TComponent* AOwner);
  ~TKvFrameController() override;

  // Moves Control from the controller held in Field to Value; Control asks for the free
  // notification of Value so that its Notification can clear Field.
  static void Attach(TControl* Control, TKvFrameController*& Field, TKvFrameController* Value);

  void AddControl(TControl* Control);
  void RemoveControl(TControl* Control);
  Integer ControlCount() const { return FControls ? Integer(FControls->size()) : 0; }
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  void Assign(const TPersistent* Source) override;

  virtual void UpdateControlFrame(TControl* Control, TKvFrameControllerProperty Property);
  virtual void UpdateFrames(TKvFrameControllerProperty Property);

  TColor Color() const { return FColor; }
  virtual void SetColor(TColor Value);
  bool ParentColor() const { return FParentColor; }
  virtual void SetParentColor(bool Value);
  TColor FlatButtonColor() const { return FFlatButtonColor; }
  virtual void SetFlatButtonColor(TColor Value);
  bool FlatButtons() const { return FFlatButtons; }
  virtual void SetFlatButtons(bool Value);
  TColor DisabledColor() const { return FDisabledColor; }
  virtual void SetDisabledColor(TColor Value);
  TColor ReadOnlyColor() const { return FReadOnlyColor; }
  virtual void SetReadOnlyColor(TColor Value);
  bool ReadOnlyColorOnFocus() const { return FReadOnlyColorOnFocus; }
  virtual void SetReadOnlyColorOnFocus(bool Value);
  TColor FocusColor() const { return FFocusColor; }
  virtual void SetFocusColor(TColor Value);
  TColor FrameColor() const { return FFrameColor; }
  virtual void SetFrameColor(TColor Value);
  TColor FrameHotColor() const { return FFrameHotColor; }
  virtual void SetFrameHotColor(TColor Value);
  bool FrameHotTrack() const { return FFrameHotTrack; }
  virtual void SetFrameHotTrack(bool Value);
  TFrameStyle FrameHotStyle() const { return FFrameHotStyle; }
  virtual void SetFrameHotStyle(TFrameStyle Value);
  TSides FrameSides() const { return FFrameSides; }
  virtual void SetFrameSides(TSides Value);
  TFrameStyle FrameStyle() const { return FFrameStyle; }
  virtual void SetFrameStyle(TFrameStyle Value);
  bool FrameVisible() const { return FFrameVisible; }
  virtual void SetFrameVisible(bool Value);
  TFramingPreference FramingPreference() const { return FFramingPreference; }
  virtual void SetFramingPreference(TFramingPreference Value);
  TKvRegIniFile* RegIniFile() const { return FRegIniFile; }
  virtual void SetRegIniFile(TKvRegIniFile* Value);

 protected:
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TColor FColor = clWindow, FFocusColor = clWindow, FDisabledColor = clBtnFace, FReadOnlyColor = clInfoBk;
  bool FReadOnlyColorOnFocus = false, FParentColor = false;
  TColor FFlatButtonColor = clBtnFace;
  bool FFlatButtons = true;
  TColor FFrameColor = clBtnShadow, FFrameHotColor = clBtnShadow;
  bool FFrameHotTrack = false;
  TFrameStyle FFrameHotStyle = fsFlatBold;
  TSides FFrameSides = AllSides;
  TFrameStyle FFrameStyle = fsFlat;
  bool FFrameVisible = false;
  TFramingPreference FFramingPreference = fpXPThemes;
  TKvRegIniFile* FRegIniFile = nullptr;
  Integer FUpdateCount = 0;
  std::unique_ptr<std::vector<TControl*>> FControls;
};

// The colour tables of the controls' data.
struct TKvNamedColor {
  const char* Name;
  TColor Color;
};
extern const TKvNamedColor KvStandardColors[16];
extern const TKvNamedColor KvSystemColors[25];
extern const TKvNamedColor KvPickerColors[70];

// Registers the published properties of the skinned controls by name (once; later calls do
// nothing). Every program that uses the controls calls it at start-up.
void InstallKvControls();
