// The acquisition parameter objects that each input/output component owns: the common settings
// (TZVAcquireParams), the TWAIN settings and state record (TZVTwainParams), the camera-folder
// acquirer (TZVDcimAcquire) and, made on first request, the WIA object (TZVWia).
//
// There is no scanner or camera service on this platform: no operation selects a device or
// transfers an image. The objects hold their settings, react to device events and close what an
// acquisition held. Acquired images reach the components only through ReceiveAcquiredBitmap.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "SysTypes.h"
#include "zvguid.h"

class TComponent;
class TZVTwainParams;
class TZVDcimAcquire;

// The common acquisition settings; links the component's TWAIN and camera-folder objects.
class TZVAcquireParams {
 public:
  explicit TZVAcquireParams(TComponent* AOwner) : Owner(AOwner) {}
  TComponent* Owner;
  TZVTwainParams* TwainParams = nullptr;  // owned by the component
  TZVDcimAcquire* DcimParams = nullptr;   // owned by the component
  Byte SourceSetting = 1;
  std::atomic<bool> Aborting{false};  // set from workers too
  Byte SelectedSetting = 0;
};

// The TWAIN log file; empty (no log written) from start-up on.
void SetTwainLogFileName(const std::string& FileName);
std::string TwainLogFileName();

// A TWAIN session's state: the source-manager module and its entry point, and the proxy window.
// Nothing ever fills it here (no source manager is loaded); closing clears what it holds.
struct TZVTwainState {
  uintptr_t SourceManagerModule = 0;
  uintptr_t SourceManagerEntry = 0;
  uintptr_t ProxyWindow = 0;
};

// The settings of a TWAIN acquisition. Which device capability each setting stands for is left
// open: nothing here reads them beyond their defaults.
class TZVTwainParams {
 public:
  explicit TZVTwainParams(TComponent* AOwner);
  // Closes the TWAIN connection the state record describes, then resets the settings.
  ~TZVTwainParams();
  TZVTwainParams(const TZVTwainParams&) = delete;
  TZVTwainParams& operator=(const TZVTwainParams&) = delete;
  void SetDefaults();

  TComponent* Owner;
  bool Flags1[2] = {true, false};
  std::vector<std::vector<Byte>> CapabilityItems;
  Integer Int1 = 0;
  bool Flags2[2] = {false, false};
  std::array<std::vector<double>, 4> RealLists1;
  std::array<std::vector<Integer>, 2> IntLists1;
  double Gamma = 2.2;
  std::array<Byte, 16> Settings1{};
  bool OwnerIsMultiA = false;  // true for a multi-image component owner
  std::vector<Integer> IntList2;
  bool Flag3 = true;
  std::array<Byte, 16> Settings2{};
  bool Flags4[3] = {true, true, false};
  bool OwnerIsMultiB = false;  // true for a multi-image component owner
  Integer Int2 = 0;
  std::array<std::vector<double>, 4> RealLists2;
  Integer Int3 = 0;
  std::vector<Integer> IntList3;
  bool OwnerIsMultiC = false;  // true for a multi-image component owner
  std::array<Byte, 4> Settings3{};
  Integer Int4 = -2;
  Integer Int5 = 0;
  double Reals[2] = {-1.0, -1.0};
  Integer Int6 = -2;
  bool Flags5[2] = {false, false};
  std::string Info[4] = {"n/a", "n/a", "n/a", "n/a"};
  int16_t Words[2] = {0, -1};
  bool Flag6 = true;
  TMemoryStream Buffer;
  TZVTwainState State;  // set at construction only; SetDefaults leaves it
  Integer Int7 = 0;
  std::string Text;

  // Closes what the state record holds, logging each step; nothing without a state.
  void CloseConnection();
};

// Acquisition from the picture folders of camera storage. The device list and the further object
// exist only after a device enumeration, which this platform never runs.
class TZVDcimAcquire {
 public:
  explicit TZVDcimAcquire(TComponent* AOwner) : Owner(AOwner) {}
  ~TZVDcimAcquire();
  TZVDcimAcquire(const TZVDcimAcquire&) = delete;
  TZVDcimAcquire& operator=(const TZVDcimAcquire&) = delete;
  // When devices are listed: frees every entry from the last to the first, empties the list and
  // clears the devices-listed flag.
  void ClearDevices();

  TComponent* Owner;
  std::atomic<bool> Aborting{false};  // set from workers too
  bool DevicesListed = false;
  std::unique_ptr<std::vector<std::unique_ptr<std::vector<Byte>>>> Devices;
  std::unique_ptr<TObject> Further;
};

extern const TZVGuid WIA_EVENT_ITEM_CREATED, WIA_EVENT_ITEM_DELETED, WIA_EVENT_TREE_UPDATED;

// Windows Image Acquisition. The device manager is never available here: creating it fails, it
// stays nil and no event is registered.
class TZVWia : public TObject {
 public:
  explicit TZVWia(TComponent* AOwner);
  ~TZVWia() override;
  TZVWia(const TZVWia&) = delete;
  TZVWia& operator=(const TZVWia&) = delete;
  void ClearItems();
  // Fires OnItemsTreeUpdated with this object when assigned (possibly off the user-interface thread).
  void DoItemsTreeUpdated();

  bool OleInitialized = false;
  void* DeviceManager = nullptr;
  std::vector<std::unique_ptr<TObject>> Items;
  std::unique_ptr<TObject> ControlParent;
  TComponent* Owner;
  std::function<void()> OnMultiImage;
  std::array<void*, 3> EventRegistrations{};
  std::function<bool(Integer Percent)> OnProgress;  // false: stop
  bool TakePicture = true;
  bool DeleteTakenPicture = false;
  std::string SaveTransferBufferAs;
  Integer TransferFormat = 0;
  Integer CurrentIndex = 0;
  std::function<void(TObject* Sender)> OnItemsTreeUpdated;
  std::atomic<Byte> LastEventKind{0};
  void* ProcessingBitmap = nullptr;
};

// The device-event callback of one TZVWia (which it does not own).
class TWiaEventCallBack {
 public:
  explicit TWiaEventCallBack(TZVWia* Wia) : FWia(Wia) {}
  // Tree updated 1, item created 2, item deleted 3 become the last event kind and fire the
  // tree-updated event; other events do nothing. Always 0 (success).
  int32_t ImageEventCallback(const TZVGuid& EventGUID);

 private:
  TZVWia* FWia;
};
