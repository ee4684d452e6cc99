// The platform's classic frame controls and button faces, drawn by its rules on our canvas:
// the 13 x 13 check box (two-state and three-state), the radio button, and the combo box's
// drop-down button.
#pragma once
#include "Canvas.h"
#include "Messages.h"

constexpr UINT DFC_CAPTION = 1, DFC_MENU = 2, DFC_SCROLL = 3, DFC_BUTTON = 4;
constexpr UINT DFCS_BUTTONCHECK = 0x0000, DFCS_BUTTONRADIO = 0x0004, DFCS_BUTTON3STATE = 0x0008,
               DFCS_BUTTONPUSH = 0x0010, DFCS_SCROLLCOMBOBOX = 0x0005, DFCS_INACTIVE = 0x0100,
               DFCS_PUSHED = 0x0200, DFCS_CHECKED = 0x0400, DFCS_TRANSPARENT = 0x0800, DFCS_FLAT = 0x4000;

// Draws the element centred in Rect (check and radio boxes at 13 x 13, at most Rect's size);
// false for a kind this platform does not draw.
bool DrawFrameControl(TCanvas* Canvas, const TRect& Rect, UINT Type, UINT State);
// A raised (or, Pressed, sunken) push-button face filling Rect; returns the inside.
TRect DrawButtonFace(TCanvas* Canvas, const TRect& Rect, bool Pressed);
// The class library's button face: a black frame first when focused; a bevel of BevelWidth rings
// (the new style: 1, a two-ring 3-D edge; the old style: 2, with the outer corners left out when
// rounded), lowered when down. Returns the face inside the bevel.
TRect DrawButtonFace(TCanvas* Canvas, const TRect& Client, Integer BevelWidth, bool IsRounded, bool IsDown,
                     bool IsFocused);
