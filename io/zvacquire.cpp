// The acquisition parameter objects (see the header: no device is ever reached here).
#include "zvacquire.h"
#include <ctime>
#include <fstream>
#include <mutex>
#include "Components.h"
#include "radudizmio.h"

namespace {

std::mutex& TwainLogLock() {
  static std::mutex m;
  return m;
}
std::string& TwainLogName() {
  static std::string name;
  return name;
}

// One line: date, blank, time, " : ", the message; the file is reopened for every line.
void WriteTwainLog(const std::string& Message) {
  std::lock_guard<std::mutex> g(TwainLogLock());
  const std::string& name = TwainLogName();
  if (name.empty()) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[64], time[64];
  std::strftime(date, sizeof date, "%x", &local);
  std::strftime(time, sizeof time, "%X", &local);
  std::ofstream f(name, std::ios::app | std::ios::binary);
  f << date << ' ' << time << " : " << Message << "\r\n";
  f.flush();
}

}  // namespace

void SetTwainLogFileName(const std::string& FileName) {
  std::lock_guard<std::mutex> g(TwainLogLock());
  TwainLogName() = FileName;
}

std::string TwainLogFileName() {
  std::lock_guard<std::mutex> g(TwainLogLock());
  return TwainLogName();
}

// ---- TZVTwainParams ----

TZVTwainParams::TZVTwainParams(TComponent* AOwner) : Owner(AOwner) { SetDefaults(); }

TZVTwainParams::~TZVTwainParams() {
  CloseConnection();
  SetDefaults();
}

void TZVTwainParams::SetDefaults() {
  const bool multi = dynamic_cast<TRadudizMIO*>(Owner) != nullptr;
  Flags1[0] = true;
  Flags1[1] = false;
  CapabilityItems.clear();
  Int1 = 0;
  Flags2[0] = Flags2[1] = false;
  for (auto& l : RealLists1) l.clear();
  for (auto& l : IntLists1) l.clear();
  Gamma = 2.2;
  Settings1.fill(0);
  OwnerIsMultiA = multi;
  IntList2.clear();
  Flag3 = true;
  Settings2.fill(0);
  Flags4[0] = Flags4[1] = true;
  Flags4[2] = false;
  OwnerIsMultiB = multi;
  Int2 = 0;
  for (auto& l : RealLists2) l.clear();
  Int3 = 0;
  IntList3.clear();
  OwnerIsMultiC = multi;
  Settings3.fill(0);
  Int4 = -2;
  Int5 = 0;
  Reals[0] = Reals[1] = -1.0;
  Int6 = -2;
  Flags5[0] = Flags5[1] = false;
  for (auto& t : Info) t = "n/a";
  Words[0] = 0;
  Words[1] = -1;
  Flag6 = true;
  Buffer.Clear();
  Int7 = 0;
  Text.clear();
}

void TZVTwainParams::CloseConnection() {
  // The window belongs to a session that never opened here; it is only forgotten.
  if (State.ProxyWindow != 0) {
    WriteTwainLog("DestroyProxyWindow");
    State.ProxyWindow = 0;
    WriteTwainLog("DestroyProxyWindow : destroyed");
  }
  // No source-manager module is ever loaded here, so there is nothing to unload but the record.
  if (State.SourceManagerModule != 0) {
    WriteTwainLog("ZVTW_UnloadSourceManager");
    State.SourceManagerModule = 0;
    State.SourceManagerEntry = 0;
    WriteTwainLog("ZVTW_UnloadSourceManager : Unload OK");
  }
}

// ---- TZVDcimAcquire ----

TZVDcimAcquire::~TZVDcimAcquire() {
  ClearDevices();
  Devices.reset();
  Further.reset();
}

void TZVDcimAcquire::ClearDevices() {
  if (!DevicesListed) return;
  if (Devices) {
    while (!Devices->empty()) Devices->pop_back();
  }
  DevicesListed = false;
}

// ---- TZVWia ----

const TZVGuid WIA_EVENT_ITEM_CREATED{0x4c8f4ef5, 0xe14f, 0x11d2, {0xb3, 0x26, 0x00, 0xc0, 0x4f, 0x68, 0xce, 0x61}};
const TZVGuid WIA_EVENT_ITEM_DELETED{0x1d22a559, 0xe14f, 0x11d2, {0xb3, 0x26, 0x00, 0xc0, 0x4f, 0x68, 0xce, 0x61}};
const TZVGuid WIA_EVENT_TREE_UPDATED{0xc9859b91, 0x4ab2, 0x4cd6, {0xa1, 0xfc, 0x58, 0x2e, 0xec, 0x55, 0xe5, 0x85}};

TZVWia::TZVWia(TComponent* AOwner) : Owner(AOwner) {
  // No imaging service exists here: the device manager cannot be created, so it stays nil and
  // no event is registered.
  OleInitialized = false;
  DeviceManager = nullptr;
}

TZVWia::~TZVWia() {
  EventRegistrations.fill(nullptr);
  DeviceManager = nullptr;
  ClearItems();
  ControlParent.reset();
}

void TZVWia::ClearItems() { Items.clear(); }

void TZVWia::DoItemsTreeUpdated() {
  if (OnItemsTreeUpdated) OnItemsTreeUpdated(this);
}

int32_t TWiaEventCallBack::ImageEventCallback(const TZVGuid& EventGUID) {
  if (!FWia) return 0;
  Byte kind;
  if (EventGUID == WIA_EVENT_TREE_UPDATED)
    kind = 1;
  else if (EventGUID == WIA_EVENT_ITEM_CREATED)
    kind = 2;
  else if (EventGUID == WIA_EVENT_ITEM_DELETED)
    kind = 3;
  else
    return 0;
  FWia->LastEventKind = kind;
  FWia->DoItemsTreeUpdated();
  return 0;
}
