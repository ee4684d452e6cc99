// The helpers that work on windows, controls and the screen: a program that only reads, writes
// and draws pictures links none of the window layer.
#include "zvwindowhelpers.h"

#include <chrono>
#include <thread>

#include "Canvas.h"
#include "Clipboard.h"
#include "Forms.h"
#include "Lists.h"
#include "StdCtrls.h"
#include "WinApi.h"
#include "zvsettings.h"
#include "zverrortext.h"

bool IsVirtualKeyDown(Word VirtualKey) { return GetKeyState(VirtualKey) < 0; }

bool IsPrimaryMouseButtonDown() {
  constexpr Integer kSwapButton = 23;  // the system metric "mouse buttons swapped"
  const Integer key = GetSystemMetrics(kSwapButton) != 0 ? VK_RBUTTON : VK_LBUTTON;
  return GetAsyncKeyState(key) < 0;
}

void CenterWindowOnMonitor(intptr_t Window) {
  TZVRadudizGlobalSettings* s = GetGlobalSettings();
  if (s->CenterWindowCallback) {
    s->CenterWindowCallback(reinterpret_cast<void*>(Window));
    return;
  }
  if (!Screen) return;
  TMonitor monitor;
  TCustomForm* form = Screen->ActiveForm();
  if (!form && Application) form = Application->MainForm();
  if (form && form->HandleValue() != 0)
    monitor = Screen->MonitorFromWindow(form->HandleValue());
  else if (Screen->MonitorCount() > 0)
    monitor = Screen->Monitors(0);
  else
    return;
  TRect r;
  if (!GetWindowRect(Window, r)) return;
  // Integer division truncates towards zero, also for windows larger than the monitor.
  const Integer left = monitor.Left() + (monitor.Width() - r.Width()) / 2;
  const Integer top = monitor.Top() + (monitor.Height() - r.Height()) / 3;
  SetWindowPos(Window, HWND_TOP, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FitOwnerDrawComboItemHeight(TComboBox* ComboBox) {
  if (!ComboBox) return;
  try {
    if (ComboBox->Style() != csOwnerDrawFixed) return;
    TCanvas c;
    c.Font()->Assign(*ComboBox->Font());
    Integer h = c.GetTextMetrics().tmHeight + 2 * GetSystemMetrics(SM_CYBORDER);
    if (ComboBox->ItemHeight() < h) ComboBox->SetItemHeight(h);
  } catch (...) {
    // Only a nicety of the layout: a box that cannot be measured keeps its height.
    ZVKeepBoundaryFailure("FitOwnerDrawComboItemHeight");
  }
}

// ---- Clipboard ----

std::unique_ptr<TStringList> ListClipboardFormats() {
  auto list = std::make_unique<TStringList>();
  for (UINT format : GetClipboardFormats()) {
    std::string name = GetClipboardFormatName(format);
    if (name.empty()) continue;
    if (name.size() > 512) name.resize(512);
    list->AddObject(name, reinterpret_cast<TObject*>(static_cast<uintptr_t>(format)));
  }
  return list;
}

Cardinal FindClipboardFormat(const std::string& Name) {
  const auto list = ListClipboardFormats();
  const Integer i = list->IndexOf(Name);
  return i < 0 ? 0 : static_cast<Cardinal>(reinterpret_cast<uintptr_t>(list->Objects(i)));
}

namespace {
TClipboardRetryPause& ClipboardRetryPause() {
  static TClipboardRetryPause pause;
  return pause;
}
}  // namespace

TClipboardRetryPause SetClipboardRetryPause(TClipboardRetryPause Pause) {
  std::swap(ClipboardRetryPause(), Pause);
  return Pause;
}

bool OpenClipboardRetry() {
  constexpr Integer kPauseMs = 20;
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (OpenClipboard(0)) return true;
    if (ClipboardRetryPause())
      ClipboardRetryPause()(kPauseMs);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
  }
  return false;
}
