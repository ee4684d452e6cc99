// The gesture functions: a handle table of gesture records and the per-window configuration.
#include "Gestures.h"
#include <map>
#include "Controls.h"

namespace {

struct TGestureTables {
  std::map<HGESTUREINFO, GESTUREINFO> Records;
  std::map<HWND, std::vector<GESTURECONFIG>> Configs;
  HGESTUREINFO Next = 0x6E570000;
};

TGestureTables& GestureTables() {
  static TGestureTables tables;
  return tables;
}

// Whether a window's configuration lets a record through. Without a configuration the system's
// defaults apply: zoom, pan (with inertia) and the taps, but no rotation.
bool GestureWanted(HWND Window, const GESTUREINFO& Info) {
  const auto it = GestureTables().Configs.find(Window);
  if (Info.dwID == GID_BEGIN || Info.dwID == GID_END) return true;
  if (it == GestureTables().Configs.end()) return Info.dwID != GID_ROTATE;
  for (const GESTURECONFIG& c : it->second) {
    if (c.dwID != Info.dwID) continue;
    if (Info.dwID == GID_PAN && (Info.dwFlags & GF_INERTIA)) return (c.dwWant & GC_PAN_WITH_INERTIA) != 0;
    return (c.dwWant & 1) != 0;
  }
  return Info.dwID == GID_TWOFINGERTAP || Info.dwID == GID_PRESSANDTAP;
}

}  // namespace

bool GetGestureInfo(HGESTUREINFO Handle, GESTUREINFO* Info) {
  if (!Info || Info->cbSize != sizeof(GESTUREINFO)) return false;
  const auto it = GestureTables().Records.find(Handle);
  if (it == GestureTables().Records.end()) return false;
  *Info = it->second;
  return true;
}

bool CloseGestureInfoHandle(HGESTUREINFO Handle) { return GestureTables().Records.erase(Handle) > 0; }

bool SetGestureConfig(HWND Window, DWord, UINT Count, const GESTURECONFIG* Configs, UINT Size) {
  if (Size != sizeof(GESTURECONFIG) || (Count > 0 && !Configs)) return false;
  GestureTables().Configs[Window] = std::vector<GESTURECONFIG>(Configs, Configs + Count);
  return true;
}

bool UnregisterTouchWindow(HWND) { return true; }

std::vector<GESTURECONFIG> GestureConfigOf(HWND Window) {
  const auto it = GestureTables().Configs.find(Window);
  return it == GestureTables().Configs.end() ? std::vector<GESTURECONFIG>() : it->second;
}

Integer OpenGestureInfoHandles() { return Integer(GestureTables().Records.size()); }

LRESULT InjectGesture(TWinControl* Window, const GESTUREINFO& Info) {
  if (!Window) return -1;
  const HWND wnd = Window->Handle();
  if (Info.dwFlags & GF_BEGIN) Window->Perform(WM_GESTURENOTIFY, 0, 0);
  if (!GestureWanted(wnd, Info)) return -1;
  TGestureTables& t = GestureTables();
  const HGESTUREINFO handle = ++t.Next;
  GESTUREINFO record = Info;
  record.cbSize = sizeof(GESTUREINFO);
  record.hwndTarget = wnd;
  t.Records[handle] = record;
  const LRESULT result = Window->Perform(WM_GESTURE, WPARAM(Info.dwID), handle);
  // What the window leaves open the default window procedure closes.
  if (result != 0) CloseGestureInfoHandle(handle);
  return result;
}
