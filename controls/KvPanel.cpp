/*
 * Draws and lays out a bordered panel and a group box built on it. Both keep two things in step:
 * Paint draws frame, fill and caption, while AdjustClientRect reserves the matching space for
 * aligned children, so a change to one usually needs the other. Property setters store a value and
 * then repaint, or realign as well when the space for children changes. A frame controller may
 * push its settings through those same setters. The group box falls back to the panel's painting
 * and controller updates in its gsCustom style only.
 */
#include "KvPanel.h"

#include <algorithm>
#include <cctype>

#include "Forms.h"
#include "KvButton.h"
#include "KvGrafx.h"
#include "WinApi.h"

namespace {

Cardinal AlignFlag(TAlignment A) {
  return A == taLeftJustify ? DT_LEFT : A == taRightJustify ? DT_RIGHT : DT_CENTER;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
TKvCustomPanel::TKvCustomPanel(TComponent* AOwner) : TCustomPanel(AOwner) {}

TKvCustomPanel::~TKvCustomPanel() {
  // Takes the panel off the controller's list before the panel is gone.
  if (FFrameController) FFrameController->RemoveControl(this);
}

// Without a parent the panel's own colour stands in.
TColor TKvCustomPanel::ParentColorValue() const { return FParent ? FParent->Color() : FColor; }

// The border size feeds AdjustClientRect, so the children must be aligned again as well as the
// panel repainted.
void TKvCustomPanel::BordersChanged() {
  Realign();
  Invalidate();
}

// Generates a setter that does nothing for an equal value, and otherwise runs After once the field
// holds the new one. An After made of two calls must stand in parentheses, or its comma would
// split the macro argument.
#define KV_PANEL_SETTER(Name, Type, Field, After) \
  void TKvCustomPanel::Set##Name(Type Value) {   \
    if (Value == Field) return;                  \
    Field = Value;                               \
    After;                                       \
  }
// Settings that alter the frame's thickness use BordersChanged; those that alter only its look
// just invalidate. The gradient setters also repaint transparent children, which show the panel's
// background through themselves.
KV_PANEL_SETTER(BorderOuter, TFrameStyleEx, FBorderOuter, BordersChanged())
KV_PANEL_SETTER(BorderInner, TFrameStyleEx, FBorderInner, BordersChanged())
KV_PANEL_SETTER(BorderSides, TSides, FBorderSides, BordersChanged())
KV_PANEL_SETTER(BorderColor, TColor, FBorderColor, Invalidate())
KV_PANEL_SETTER(BorderHighlight, TColor, FBorderHighlight, Invalidate())
KV_PANEL_SETTER(BorderShadow, TColor, FBorderShadow, Invalidate())
KV_PANEL_SETTER(FlatColor, TColor, FFlatColor, Invalidate())
KV_PANEL_SETTER(FlatColorAdjustment, Integer, FFlatColorAdjustment, Invalidate())
KV_PANEL_SETTER(VisualStyle, TKvVisualStyle, FVisualStyle, Invalidate())
KV_PANEL_SETTER(GradientColorStyle, TKvGradientColorStyle, FGradientColorStyle, Invalidate())
KV_PANEL_SETTER(GradientColorStart, TColor, FGradientColorStart, (Invalidate(), InvalidateTransparentChildren(this)))
KV_PANEL_SETTER(GradientColorStop, TColor, FGradientColorStop, (Invalidate(), InvalidateTransparentChildren(this)))
KV_PANEL_SETTER(GradientDirection, TGradientDirection, FGradientDirection,
                (Invalidate(), InvalidateTransparentChildren(this)))
KV_PANEL_SETTER(AlignmentVertical, TAlignmentVertical, FAlignmentVertical, Invalidate())
KV_PANEL_SETTER(TextMargin, Integer, FTextMargin, Invalidate())
KV_PANEL_SETTER(WordWrap, bool, FWordWrap, Invalidate())
KV_PANEL_SETTER(ShowGrid, bool, FShowGrid, Invalidate())
KV_PANEL_SETTER(GridColor, TColor, FGridColor, Invalidate())
KV_PANEL_SETTER(GridStyle, TKvGridStyle, FGridStyle, Invalidate())
KV_PANEL_SETTER(GridXSize, Word, FGridXSize, Invalidate())
KV_PANEL_SETTER(GridYSize, Word, FGridYSize, Invalidate())
#undef KV_PANEL_SETTER

void TKvCustomPanel::SetTransparent(bool Value) {
  if (Value == FTransparent) return;
  FTransparent = Value;
  // An opaque control promises to cover its whole area, which a transparent panel does not do.
  if (Value) FControlStyle.Exclude(csOpaque);
  else FControlStyle.Include(csOpaque);
  Invalidate();
  // The children may show the panel's background, so they are repainted as well.
  for (Integer i = 0; i < ControlCount(); ++i) Controls(i)->Invalidate();
}

void TKvCustomPanel::SetFrameController(TKvFrameController* Value) {
  TKvFrameController::Attach(this, FFrameController, Value);
}

void TKvCustomPanel::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomPanel::Notification(AComponent, Operation);
  // The controller can be freed before the panel; clearing the pointer keeps the destructor from
  // using it.
  if (Operation == opRemove && AComponent == FFrameController) FFrameController = nullptr;
}

// Copies from the controller only the properties listed in FFrameControllerNotifications, and
// nothing while its frame is invisible. The setters skip equal values, but the panel is repainted
// at the end in any case.
void TKvCustomPanel::UpdateFromFrameController() {
  TKvFrameController* fc = FFrameController;
  if (!fc || !fc->FrameVisible()) return;
  auto has = [this](TKvFrameControllerProperty p) { return HasNotification(FFrameControllerNotifications, p); };
  if (has(fcpFrameStyle)) SetBorderOuter(fc->FrameStyle());
  if (has(fcpFrameSides)) SetBorderSides(fc->FrameSides());
  if (has(fcpFrameColor)) {
    SetFlatColor(fc->FrameColor());
    // Any shading set for the former flat colour must not be applied to the controller's colour.
    SetFlatColorAdjustment(0);
  }
  if (has(fcpColor)) SetColor(fc->Color());
  if (has(fcpParentColor)) SetParentColor(fc->ParentColor());
  // This comes after both colour steps because SetColor and SetParentColor can each change FColor,
  // from which the highlight and shadow are derived.
  if (has(fcpColor)) {
    SetBorderHighlight(LightenColor(FColor, 100));
    SetBorderShadow(DarkenColor(FColor, 50));
  }
  Invalidate();
}

TPoint TKvCustomPanel::GetCursorClientPos() {
  TPoint p;
  GetCursorPos(p);
  return ScreenToClient(p);
}

// The border width comes off all four sides, the frame thickness only off the sides in
// FBorderSides. With a border width of 3, two frame rings of 1 each, and only left and top set,
// the rectangle 0, 0, 100, 50 becomes 5, 5, 97, 47.
void TKvCustomPanel::AdjustRectForBorders(TRect& R, bool IncludeBorderWidth) {
  if (IncludeBorderWidth)
    R = TRect{R.Left + FBorderWidth, R.Top + FBorderWidth, R.Right - FBorderWidth, R.Bottom - FBorderWidth};
  Integer n = FrameBorderSize(FBorderOuter, FBevelWidth) + FrameBorderSize(FBorderInner, FBevelWidth);
  if (FBorderSides.Contains(sdLeft)) R.Left += n;
  if (FBorderSides.Contains(sdTop)) R.Top += n;
  if (FBorderSides.Contains(sdRight)) R.Right -= n;
  if (FBorderSides.Contains(sdBottom)) R.Bottom -= n;
}

void TKvCustomPanel::AdjustClientRect(TRect& Rect) {
  // The platform's alignment has already taken the border width off every side.
  AdjustRectForBorders(Rect, false);
}

// Both results come back through the references: the panel's own colours for gcsCustom, otherwise
// the pair belonging to the chosen style.
void TKvCustomPanel::GetGradientPair(TColor& Start, TColor& Stop) {
  if (FGradientColorStyle == gcsCustom) {
    Start = FGradientColorStart;
    Stop = FGradientColorStop;
  } else {
    GetPanelGradientColors(FGradientColorStyle, Start, Stop);
  }
}

// A panel aligned to the bottom or right must keep its outer edge when its size changes. With top
// 100 and height 50, a call with top 100 and height 80 gives top 70, so the bottom edge stays at
// 150.
void TKvCustomPanel::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  if (FAlign == alBottom && AHeight != FHeight) ATop = ATop + FHeight - AHeight;
  if (FAlign == alRight && AWidth != FWidth) ALeft = ALeft + FWidth - AWidth;
  TCustomPanel::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TKvCustomPanel::Paint() {
  TCanvas* c = Canvas();
  // The edges are drawn first, and the rectangle returned is what they leave free. The fill, grid
  // and caption all work inside it.
  TRect r = DrawPanelEdges(c, GetPaintRect(), FBorderOuter, FBorderInner, FBorderWidth, FBorderSides, FBevelWidth,
                           FBorderColor, FBorderHighlight, FBorderShadow, FFlatColor, FFlatColorAdjustment, FColor,
                           ParentColorValue(), FTransparent);
  if (!FTransparent) {
    if (FVisualStyle == vsGradient) {
      TColor s, e;
      GetGradientPair(s, e);
      DrawGradient(c, r, FGradientDirection, s, e, 1);
    } else {
      c->Brush()->SetStyle(bsSolid);
      c->Brush()->SetColor(FColor);
      c->FillRect(r);
    }
  }
  if (FShowGrid) PaintGridPattern(r);
  // A clear brush keeps the text from painting a box over the gradient or grid.
  c->Brush()->SetStyle(bsClear);
  PaintCaptionText(r);
  c->Brush()->SetStyle(bsSolid);
  // The handler runs last, so its drawing lies on top, and it starts with a solid brush.
  if (OnPaint) OnPaint(this);
}

void TKvCustomPanel::PaintCaptionText(TRect R) {
  if (FText.empty()) return;
  TCanvas* c = Canvas();
  c->SetFont(*Font());
  R = TRect{R.Left + FTextMargin, R.Top + FTextMargin, R.Right - FTextMargin, R.Bottom - FTextMargin};
  // DrawText honours DT_VCENTER only for single lines, so the vertical position is set below by
  // moving the rectangle.
  Cardinal flags = DT_EXPANDTABS | DT_VCENTER | AlignFlag(FAlignment) | (FWordWrap ? DT_WORDBREAK : 0);
  TRect m = R;
  // This call only measures, into a copy, because DT_CALCRECT overwrites the rectangle it is
  // given.
  Integer h = c->DrawText(FText, m, flags | DT_CALCRECT);
  // For a rectangle from 0 to 40 and text 14 high, avTop gives 0 to 14, avCenter 13 to 27 and
  // avBottom 25 to 40. The bottom edge is only ever pulled up, so text taller than the space is
  // not given more room below.
  switch (FAlignmentVertical) {
    case avTop:
      if (R.Top + h < R.Bottom) R.Bottom = R.Top + h;
      break;
    case avCenter:
      R.Top = (R.Top + R.Bottom - h) / 2;
      if (R.Top + h < R.Bottom) R.Bottom = R.Top + h;
      break;
    case avBottom:
      if (R.Bottom - h - 1 > R.Top) R.Top = R.Bottom - h - 1;
      break;
  }
  // Disabled text looks engraved: a highlight copy one pixel down and right, then the shadow copy
  // over it. The order matters, as the second covers the first.
  if (!FEnabled) {
    TRect o{R.Left + 1, R.Top + 1, R.Right + 1, R.Bottom + 1};
    c->Font()->SetColor(clBtnHighlight);
    c->DrawText(FText, o, flags);
    c->Font()->SetColor(clBtnShadow);
  }
  c->DrawText(FText, R, flags);
}

void TKvCustomPanel::PaintGridPattern(const TRect& R) {
  TCanvas* c = Canvas();
  c->Pen()->SetColor(FGridColor);
  c->Pen()->SetStyle(psSolid);
  // A grid size of 0 means no lines in that direction and also avoids a division by zero.
  Integer cols = FGridXSize ? (R.Right - R.Left) / FGridXSize : 0;
  Integer rows = FGridYSize ? (R.Bottom - R.Top) / FGridYSize : 0;
  if (FGridStyle == gsDots) {
    // Marks the last pixel of each full cell, here at the crossings only. With Left 0, width 100
    // and FGridXSize 16 there are 6 columns, at x 15, 31 and so on to 95; the remaining 4 pixels
    // get none.
    for (Integer i = 1; i <= cols; ++i)
      for (Integer j = 1; j <= rows; ++j) c->SetPixels(R.Left + i * FGridXSize - 1, R.Top + j * FGridYSize - 1, FGridColor);
    return;
  }
  for (Integer i = 1; i <= cols; ++i) {
    Integer x = R.Left + i * FGridXSize - 1;
    if (FGridStyle == gsSolidLines) {
      c->MoveTo(x, R.Top);
      c->LineTo(x, R.Bottom);
    } else {
      // Styles other than solid lines and dots set every second pixel, starting one pixel in from
      // the edge.
      for (Integer y = R.Top + 1; y < R.Bottom; y += 2) c->SetPixels(x, y, FGridColor);
    }
  }
  for (Integer j = 1; j <= rows; ++j) {
    Integer y = R.Top + j * FGridYSize - 1;
    if (FGridStyle == gsSolidLines) {
      c->MoveTo(R.Left, y);
      c->LineTo(R.Right, y);
    } else {
      for (Integer x = R.Left + 1; x < R.Right; x += 2) c->SetPixels(x, y, FGridColor);
    }
  }
}

// Disabling the panel disables its children and records the state each had, so that enabling it
// again does not switch on a child that was disabled before. The stored pointers are only
// compared, never followed, so an entry for a child since removed does no harm here.
void TKvCustomPanel::EnabledChanged() {
  if (!FEnabled) {
    FChildStates.clear();
    for (Integer i = 0; i < ControlCount(); ++i) {
      TControl* c = Controls(i);
      FChildStates.emplace_back(c, c->Enabled() ? "1" : "0");
      c->SetEnabled(false);
    }
  } else {
    for (Integer i = 0; i < ControlCount(); ++i) {
      TControl* c = Controls(i);
      auto it = std::find_if(FChildStates.begin(), FChildStates.end(), [c](auto& e) { return e.first == c; });
      // A child with no record was added while the panel was disabled, and it is enabled along
      // with the rest.
      if (it == FChildStates.end() || it->second == "1") c->SetEnabled(true);
    }
    FChildStates.clear();
  }
  Invalidate();
}

void TKvCustomPanel::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_ERASEBKGND:
      if (FTransparent) {
        // A transparent panel has no fill of its own, so with FFullRepaint the parent's background
        // is painted here. The message counts as handled either way and the base class does not
        // see it.
        if (FFullRepaint) PaintParentBackgroundDC(this, reinterpret_cast<TCanvas*>(Message.WParam), true);
        Message.Result = 1;
        return;
      }
      break;
    case CM_ENABLEDCHANGED:
      // The base class handles the change first; the children are then switched to follow
      // FEnabled.
      TCustomPanel::WndProc(Message);
      EnabledChanged();
      return;
    case CM_MOUSEENTER:
      if (OnMouseEnter && !ComponentState().Contains(csDesigning)) OnMouseEnter(this);
      break;
    case CM_MOUSELEAVE:
      if (OnMouseLeave) OnMouseLeave(this);
      break;
    case WM_THEMECHANGED:
      TCustomPanel::WndProc(Message);
      // The scheme is read again after the base class has dealt with the theme change.
      ThemeColorScheme = ReadThemeColorScheme();
      return;
    case WM_SIZE:
      // With a caption or full repaints every size shows anew.
      if (FFullRepaint || !FText.empty()) Invalidate();
      break;
    default:
      break;
  }
  TCustomPanel::WndProc(Message);
}

// ---------------------------------------------------------------------------------------------
TKvCustomGroupBox::TKvCustomGroupBox(TComponent* AOwner) : TKvCustomPanel(AOwner) {
  FAlignment = taLeftJustify;
  // In this class fsNone does not mean an empty frame: Paint draws a groove for it in the
  // gsStandard and gsTopLine styles.
  FBorderOuter = fsNone;
  FHeight = 105;
}

void TKvCustomGroupBox::SetGroupStyle(TKvGroupBoxStyle Value) {
  if (Value == FGroupStyle) return;
  FGroupStyle = Value;
  // Each style reserves different space in AdjustClientRect, so the children must be aligned
  // again.
  Realign();
  Invalidate();
}

void TKvCustomGroupBox::UpdateFromFrameController() {
  // The other styles draw their own frames and ignore the controller's settings.
  if (FGroupStyle == gsCustom) TKvCustomPanel::UpdateFromFrameController();
}

void TKvCustomGroupBox::AdjustClientRect(TRect& R) {
  TKvCustomPanel::AdjustClientRect(R);
  // The text height is measured on a throwaway bitmap, so layout does not need the control's own
  // canvas.
  TBitmap probe(1, 1);
  probe.Canvas()->SetFont(*Font());
  Integer h = probe.Canvas()->TextHeight(std::string("Yy"));
  // Each case keeps children clear of what Paint draws for that style. With a text height of 13,
  // gsTopLine moves the top down by 13, gsUnderline by 17 and gsBanner by 21.
  switch (FGroupStyle) {
    case gsCustom:
      if (!FText.empty()) R.Top += h;
      R = TRect{R.Left + 2, R.Top + 2, R.Right - 2, R.Bottom - 2};
      break;
    case gsTopLine: R.Top += h; break;
    case gsBanner: R.Top += h + 8; break;
    case gsUnderline: R.Top += h + 4; break;
    case gsStandard:
    case gsFlat: {
      Integer a = h / 2 - 1;
      // The border width has already been taken off, so only the rest of the caption height is
      // added. With height 13, a is 5: a border width of 0 adds 13 and one of 5 adds 8, both
      // reaching 13. From 6 up, a alone is added.
      R.Top += a < FBorderWidth ? a : h - FBorderWidth;
      Integer s = FGroupStyle == gsStandard ? 2 : 1;
      R = TRect{R.Left + s, R.Top + s, R.Right - s, R.Bottom - s};
      break;
    }
  }
}

// Gives the area the caption takes up, in client coordinates, which Paint uses to break the frame
// line and place the text. It is empty without a caption or in gsCustom, and then the frame line
// stays whole.
TRect TKvCustomGroupBox::CaptionRect() {
  if (FText.empty() || FGroupStyle == gsCustom) return TRect{};
  TCanvas* c = Canvas();
  c->SetFont(*Font());
  // Accelerator marks are not drawn as characters, so they are left out of the width.
  TSize sz = c->TextExtent(StripAccelerators(FText));
  switch (FGroupStyle) {
    case gsStandard:
    case gsFlat: return TRect{8, 0, sz.cx + 8, sz.cy};
    case gsTopLine: return TRect{0, 0, sz.cx + 4, sz.cy};
    case gsBanner: return TRect{0, 0, FWidth, sz.cy + 6};
    default: return TRect{0, 0, FWidth, sz.cy + 2};
  }
}

void TKvCustomGroupBox::Paint() {
  if (FGroupStyle == gsCustom) {
    TKvCustomPanel::Paint();
    return;
  }
  TCanvas* c = Canvas();
  c->SetFont(*Font());
  // Puts the frame's top edge at about the middle of the caption: a text height of 13 gives 5.
  Integer hh = c->TextHeight(std::string("Pp")) / 2 - 1;
  TRect K = CaptionRect();
  c->SaveDC();
  if (!FTransparent) {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(FColor);
    c->FillRect(TRect{0, 0, FWidth, FHeight});
  } else if (FGroupStyle != gsBanner) {
    // A transparent box cannot wipe out the frame line behind the caption by filling, so that area
    // is cut out of the clip region beforehand. An opaque box fills the area after the frame is
    // drawn instead.
    c->ExcludeClipRect(K.Left, K.Top, K.Right, K.Bottom);
  }
  TColor F = ShadeColor(FFlatColor, FFlatColorAdjustment);
  TRect Q{0, hh, FWidth, FHeight};
  auto line = [c](TColor col, Integer x1, Integer y1, Integer x2, Integer y2) {
    c->Pen()->SetColor(col);
    c->MoveTo(x1, y1);
    c->LineTo(x2, y2);
  };
  switch (FGroupStyle) {
    case gsStandard:
      if (FBorderOuter == fsNone) DrawStyledEdgeSides(c, Q, fsGroove, AllSides);
      else if (FBorderOuter == fsFlat) DrawOutlineBox(c, Q, F);
      else if (FBorderOuter == fsFlatBold) DrawEdgeRings(c, Q, F, F, 2, AllSides);
      else DrawStyledEdgeSides(c, Q, FBorderOuter, AllSides);
      break;
    case gsTopLine:
      if (FBorderOuter == fsNone) {
        DrawStyledEdgeSides(c, Q, fsGroove, TSides{sdTop});
      } else if (FBorderOuter == fsFlat || FBorderOuter == fsFlatBold) {
        line(F, Q.Left + 2, Q.Top, Q.Right - 2, Q.Top);
        if (FBorderOuter == fsFlatBold) line(F, Q.Left + 2, Q.Top + 1, Q.Right - 2, Q.Top + 1);
      } else {
        DrawStyledEdgeSides(c, Q, FBorderOuter, TSides{sdTop});
      }
      break;
    case gsFlat:
      // The four lines stop short of the corners, and the single pixels set below join them
      // diagonally, giving a slightly rounded box.
      line(F, Q.Left, Q.Top + 2, Q.Left, Q.Bottom - 2);
      line(F, Q.Left + 2, Q.Top, Q.Right - 2, Q.Top);
      line(F, Q.Right - 1, Q.Top + 2, Q.Right - 1, Q.Bottom - 2);
      line(F, Q.Left + 2, Q.Bottom - 1, Q.Right - 2, Q.Bottom - 1);
      for (TPoint p : {TPoint{Q.Left + 1, Q.Top + 1}, TPoint{Q.Right - 2, Q.Top + 1}, TPoint{Q.Right - 2, Q.Bottom - 2},
                       TPoint{Q.Left + 1, Q.Bottom - 2}})
        c->SetPixels(p.X, p.Y, F);
      break;
    case gsBanner: {
      TColor s = FGradientColorStart, e = FGradientColorStop, pen = F;
      if (FGradientColorStyle != gcsCustom) GetBarGradientColors(FGradientColorStyle, e, s, pen);
      // The outline of K without its corner pixels.
      line(pen, K.Left + 1, K.Top, K.Right - 1, K.Top);
      line(pen, K.Left + 1, K.Bottom - 1, K.Right - 1, K.Bottom - 1);
      line(pen, K.Left, K.Top + 1, K.Left, K.Bottom - 1);
      line(pen, K.Right - 1, K.Top + 1, K.Right - 1, K.Bottom - 1);
      // The gradient fills just the inside of the outline, one pixel in on each side.
      DrawGradient(c, TRect{K.Left + 1, K.Top + 1, K.Right - 1, K.Bottom - 1}, gdHorizontalEnd, s, e, 1);
      break;
    }
    // The line lies in the row directly below the caption rectangle, so the fill of K that follows
    // does not erase it.
    case gsUnderline: line(F, K.Left, K.Bottom, K.Right, K.Bottom); break;
    default: break;
  }
  if (!FTransparent && FGroupStyle != gsBanner) {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(FColor);
    c->FillRect(K);
  }
  if (FGroupStyle == gsBanner) K = TRect{K.Left + 4, K.Top + 1, K.Right - 4, K.Bottom - 1};
  c->Brush()->SetStyle(bsClear);
  // Drops the clip exclusion made above; otherwise the caption of a transparent box would be
  // clipped away.
  c->RestoreDC(-1);
  Cardinal flags = AlignFlag(FAlignment) | DT_SINGLELINE;
  if (!FEnabled) {
    TRect o{K.Left + 1, K.Top + 1, K.Right + 1, K.Bottom + 1};
    c->Font()->SetColor(clBtnHighlight);
    c->DrawText(FText, o, flags);
    c->Font()->SetColor(clBtnShadow);
  }
  c->DrawText(FText, K, flags);
  c->Brush()->SetStyle(bsSolid);
  if (OnPaint) OnPaint(this);
}

void TKvCustomGroupBox::WndProc(TMessage& Message) {
  // The key counts as used even if no child can take the focus, and the base class then does not
  // see the message. A box that cannot take the focus itself, such as a disabled one, lets the key
  // pass on.
  if (Message.Msg == CM_DIALOGCHAR && IsAccel(Word(Message.WParam), FText) && CanFocus()) {
    // The accelerator of the caption focuses the first child that can take the focus.
    for (Integer i = 0; i < ControlCount(); ++i)
      if (auto* w = dynamic_cast<TWinControl*>(Controls(i)); w && w->CanFocus()) {
        w->SetFocus();
        break;
      }
    Message.Result = 1;
    return;
  }
  TKvCustomPanel::WndProc(Message);
}
