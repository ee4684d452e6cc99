// The helpers that work on windows, controls and the screen: key and button state, centring a
// window on its monitor, the item height of an owner-drawn combo box.
#pragma once
#include <cstdint>
#include "SysTypes.h"

class TComboBox;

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
