// The helpers that work on windows, controls and the screen: a program that only reads, writes
// and draws pictures links none of the window layer.
#include "zvwindowhelpers.h"

#include "Canvas.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "WinApi.h"
#include "zvsettings.h"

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
  }
}
