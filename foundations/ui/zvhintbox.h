// Small hint boxes drawn on a canvas: a two-colour bevel frame, a text box that first saves the
// background it covers, and the view's interaction hint in the global hint style.
#pragma once
#include <string>
#include "Colors.h"
#include "SysTypes.h"

class TCanvas;
class TFont;
class TBrush;
class TBitmap;

// Lines from (X1, Y2) up to (X1, Y1) and on to (X2, Y1) in TopLeft, then from (X1, Y2) to
// (X2, Y2) and up to (X2, Y1) in BottomRight (lines leave out their last pixel).
void DrawBevelFrame(TCanvas* Canvas, Integer X1, Integer Y1, Integer X2, Integer Y2, TColor TopLeft,
                    TColor BottomRight);

// Where DrawHintBoxSavingBackground puts a box of BoxWidth x BoxHeight: X and Y are raised to 0
// and then lowered so that the box ends one pixel inside the area.
void PlaceHintBox(Integer& X, Integer& Y, Integer BoxWidth, Integer BoxHeight, Integer AreaWidth,
                  Integer AreaHeight);
// Draws Text in a framed box near (X, Y), kept inside the area; X and Y return the box's place.
// Backup becomes a 24-bit copy of the canvas under the box, to restore the background later.
void DrawHintBoxSavingBackground(TCanvas* Canvas, Integer& X, Integer& Y, const std::string& Text, TFont* Font,
                                 TBrush* Brush, TBitmap* Backup, Integer AreaWidth, Integer AreaHeight,
                                 TColor TopLeft, TColor BottomRight);

// The interaction hint's box (outline included) for a text of TextWidth x TextHeight and the
// widest text it can show (WidthTextWidth); Center puts the box's middle at X.
TRect InteractionHintRect(Integer X, Integer Y, Integer TextWidth, Integer TextHeight, Integer WidthTextWidth,
                          bool Center);
// Draws Text in a box filled and outlined in the global hint style, translucent when its fill
// transparency is below 255. WidthText only widens the box; it is not drawn.
void DrawInteractionHint(TCanvas* Canvas, Integer X, Integer Y, const std::string& Text,
                         const std::string& WidthText, bool Center);
