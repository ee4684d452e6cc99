// The helpers that work on windows, controls and the screen: key and button state, centring a
// window on its monitor, the item height of an owner-drawn combo box.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include "SysTypes.h"

class TComboBox;
class TStringList;

// The high bit of the key's state: the key (or mouse button, by VK_LBUTTON...) is down.
bool IsVirtualKeyDown(Word VirtualKey);
// The primary mouse button (the right one when the buttons are swapped) is down right now.
bool IsPrimaryMouseButtonDown();
// Calls the settings' CenterWindowCallback when set; otherwise moves the window (size, stacking
// and activation unchanged) to the horizontal centre and one third of the height of the monitor
// of the active form (else the main form, else the first monitor).
void CenterWindowOnMonitor(intptr_t Window);
// For an owner-drawn combo box with fixed item height, raises the item height to at least the
// font's text height plus twice the border height; any error is ignored.
void FitOwnerDrawComboItemHeight(TComboBox* ComboBox);

// ---- Clipboard ----

// A new list of the names of the registered formats offered on the clipboard now (names cut to
// 512 characters; formats without a name are left out), each with its format number as the
// object. The list does not own its objects.
std::unique_ptr<TStringList> ListClipboardFormats();
// The number of the offered format with this name (any case), 0 when none is offered.
Cardinal FindClipboardFormat(const std::string& Name);
// Tries to open the clipboard 10 times, pausing 20 ms after each failure; false when it stays
// locked. The caller closes it.
bool OpenClipboardRetry();
// The pause between two attempts, in milliseconds; empty means a plain sleep. Tests put their own
// here to step through the attempts without depending on time; returns the one replaced.
using TClipboardRetryPause = std::function<void(Integer Ms)>;
TClipboardRetryPause SetClipboardRetryPause(TClipboardRetryPause Pause);
