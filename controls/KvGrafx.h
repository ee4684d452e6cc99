// Free drawing procedures shared by the skinned controls: bitmaps with a transparent colour (at
// their size, stretched or tiled), gradients in ten directions, a parent's background under a
// control, and the small glyphs (arrows, close cross, gradient ring, check and radio images).
// Everything draws through TCanvas and TBitmap; nothing keeps state between calls.
#pragma once
#include "Canvas.h"
#include "ComCtrls.h"  // TCheckBoxState
#include "Controls.h"
#include "Graphics.h"
#include "KvCommon.h"

// --- Bitmaps with a transparent colour -------------------------------------------------------
void DrawMaskedBitmap(TCanvas* Canvas, TBitmap* Bitmap, const TRect& Dest, const TRect& Source,
                      TColor TransparentColor);
void DrawWholeMaskedBitmap(TCanvas* Canvas, TBitmap* Bitmap, const TRect& Dest, TColor TransparentColor);
void TileMaskedBitmap(TCanvas* Canvas, TBitmap* Bitmap, const TRect& Rect, TColor TransparentColor);
void StretchTransparentBitmap(TCanvas* Canvas, TBitmap* Bitmap, const TRect& Dest, const TRect& Source,
                              TColor TransparentColor);

// --- Gradients -------------------------------------------------------------------------------
void DrawGradient(TCanvas* Canvas, const TRect& Bounds, TGradientDirection Direction, TColor StartColor,
                  TColor StopColor, Byte ColorStep = 1);
// The pieces of a gradient, on a canvas whose origin is the gradient's top-left.
void FillLinearBands(TCanvas* DC, Integer XSplit, Integer YSplit, Integer Size, TColor Start, TColor Stop,
                     Byte ColorStep);
void FillBoxBands(TCanvas* DC, Integer W, Integer H, Integer XInset, Integer YInset, TColor Start, TColor Stop,
                  Byte ColorStep);
void FillDiagonalBands(TCanvas* DC, Integer SignedWidth, Integer Height, Byte ColorStep, TColor Start, TColor Stop);
void GrowBlitFill(TCanvas* DC, Integer X, Integer Y, Integer FullWidth, Integer FullHeight, Integer FilledWidth,
                  Integer FilledHeight, TCopyMode Rop);
void MirrorQuadrantBlit(TCanvas* DC, Integer X, Integer Y, Integer W, Integer H, TCopyMode Rop);

// --- A parent's background -------------------------------------------------------------------
// Paints the part of the control's parent that lies under the control into Canvas (whose origin
// is the control's top-left): the parent's erase and its own painting with the windowless
// children below the control. InvalidateParent then invalidates a parent that is neither a
// custom control nor a form.
void PaintParentBackground(TControl* Control, TCanvas* Canvas, bool InvalidateParent);
void PaintParentBackgroundDC(TControl* Control, TCanvas* DC, bool InvalidateParent);

// --- Glyphs ----------------------------------------------------------------------------------
// Glyph styles: 0 classic, 1 XP-like.
enum TKvButtonHotTrackStyle : uint8_t { htsInterior, htsFrame };
// Button states of the check and radio images.
constexpr Integer kbsNormal = 0, kbsPressed = 1, kbsHot = 2, kbsDisabled = 3;

// The colour of the arrows and the cross.
TColor GlyphColor(Integer Style, bool Enabled);
void DrawDropDownArrow(TCanvas* Canvas, const TRect& Rect, Integer Style, bool Enabled, bool Pressed);
// Direction: 0 up, 1 down, 2 left, 3 right.
void DrawDirectionArrow(TCanvas* Canvas, const TRect& Rect, Integer Style, bool Enabled, bool Pressed,
                        Integer Direction);
void DrawCloseCross(TCanvas* Canvas, const TRect& Rect, Integer Style, bool Enabled, bool Pressed);
void DrawGradientRing(TCanvas* Canvas, const TRect& Rect, TGradientDirection Direction, TColor StartColor,
                      TColor StopColor);
void DrawCheckImage(TCanvas* Canvas, const TRect& Rect, TCheckBoxState State, Integer ButtonState, bool Focused,
                    TKvButtonHotTrackStyle HotTrackStyle, TColor FrameColor, TColor MarkColor, TColor FillColor,
                    TColor FocusColor, TColor DisabledColor, TColor HotLightColor, TColor HotDarkColor,
                    bool ReadOnly, bool ReadOnlyColorOnFocus, TColor ReadOnlyColor);
void DrawRadioImage(TCanvas* Canvas, const TRect& Rect, bool Checked, Integer ButtonState, bool Focused,
                    TKvButtonHotTrackStyle HotTrackStyle, TColor FrameColor, TColor DotColor, TColor FillColor,
                    TColor FocusColor, TColor DisabledColor, TColor HotLightColor, TColor HotDarkColor,
                    TColor BackgroundColor, bool Transparent, TColor TransparentKeyColor, bool ReadOnly,
                    bool ReadOnlyColorOnFocus, TColor ReadOnlyColor);
