// The tab control's painting: everything goes into one off-screen bitmap (background, cards,
// tabs with faces, images, captions, bars and focus rectangle, the drop indicator) which is
// then copied to the control in one step.
#include <algorithm>

#include "ImgList.h"
#include "KvGrafx.h"
#include "KvTabs.h"
#include "zvscopeexit.h"

namespace {

// Composes the whole control in FBuffer, from back to front, and copies it to the screen at the
// end, so half-drawn states do not show. Paint settles the layout first, because every rectangle
// used later comes from it, then draws the background, the cards with their tabs and the drop
// indicator. Each tab is painted inside its own region in the order face, content, outline. Two
// fields carry state between the steps: FCaptionBlock takes the text position from DrawCaption to
// the focus rectangle, and FFontSaves pairs each font selection with its release.
TRect Shrunk(TRect r, Integer n) { return TRect{r.Left + n, r.Top + n, r.Right - n, r.Bottom - n}; }
TRect Moved(TRect r, Integer dx, Integer dy) { return TRect{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy}; }
// Right and bottom are exclusive, so rectangles that merely touch do not meet.
bool Meets(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

}  // namespace

void TKvCustomTabControl::Paint() {
  FHasPainted = true;
  LayoutIfNeeded();
  TRect client = ClientRect();
  // The bitmap is replaced only when the size changes. Negative sizes become zero, and an empty
  // bitmap ends the paint below.
  if (FBuffer->Width() != client.Width() || FBuffer->Height() != client.Height())
    FBuffer->SetSize(std::max(client.Width(), 0), std::max(client.Height(), 0));
  if (FBuffer->Empty()) return;
  TCanvas* c = FBuffer->Canvas();
  // Drops any clipping still set on the buffer's canvas, which is kept from one paint to the next.
  c->SelectClipRgn(nullptr);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clBlack);
  bool handled = false;
  DoPaintBackground(c, client, handled);
  if (!handled) {
    if (FTransparent) {
      PaintParentBackground(this, c, false);
    } else {
      c->Brush()->SetColor(FBackgroundColor);
      c->FillRect(client);
    }
  }
  PlaceButtons();
  // The buttons are not part of the bitmap; they are asked to repaint because the copy below
  // covers the area they lie on.
  for (TControl* b : {static_cast<TControl*>(FScroller), static_cast<TControl*>(FCloseButton),
                      static_cast<TControl*>(FMenuButton)})
    if (b) b->Invalidate();
  DrawCardsAndTabs(c);
  if (FDropIndicatorShown) DrawDropIndicator(c, FDropIndicatorRect);
  // Reset only after the cards are drawn, since DrawCard passes the flag on to BuildCardFrame.
  FHotTrackRepaint = false;
  Canvas()->CopyRect(client, c, client);
}

// Draws the back row first and the front row last, with each card after the tabs of its own row.
// The selected tab is left out of the loop and drawn just before card 0.
void TKvCustomTabControl::DrawCardsAndTabs(TCanvas* Canvas) {
  Integer n = FTabs->Count();
  // f becomes the first tab of the front row, and the loop runs backward from the tab before it.
  // BringTabRowToFront turns the rows in a cycle, so this visits them from back to front: with
  // rows 2, 2, 0, 0, 1, 1 f is 2, and the order is 1, 0, 5, 4, 3, 2.
  Integer f = n;
  for (Integer i = 0; i < n; ++i)
    if (FTabs->Items(i)->Visible() && FTabs->Items(i)->Row() == 0) {
      f = i == 0 ? n : i;
      break;
    }
  Integer c = FRowCount - 1;
  for (Integer k = 0; k < n; ++k) {
    // The remainder of a negative number is negative in C++, so n is added before the second one:
    // f = 2, k = 2 and n = 6 give -1 and then 5.
    Integer i = ((f - 1 - k) % n + n) % n;
    TKvTabData* t = FTabs->Items(i);
    if (!t->Visible() || !IsTabInView(i) || i < FScrollIndex || i == FTabIndex) continue;
    // The first tab of a nearer row shows that the row behind is finished, so that row's card is
    // drawn over the lower ends of its tabs.
    if (t->Row() < c) {
      DrawCard(Canvas, c);
      c = t->Row();
    }
    DrawTab(Canvas, i);
  }
  // If the selected tab is the only one drawn in the front row, the loop never reached row 0, and
  // card 1 is still due.
  if (c == 1) DrawCard(Canvas, 1);
  if (FTabIndex >= 0 && FTabIndex < n && FTabIndex >= FScrollIndex && IsTabInView(FTabIndex)) DrawTab(Canvas, FTabIndex);
  DrawCard(Canvas, 0);
}

void TKvCustomTabControl::DrawCard(TCanvas* Canvas, Integer Row) {
  TRect r = GetCardRect(Row);
  if (r == TRect{0, 0, 0, 0} || r.Right < r.Left || r.Bottom < r.Top) return;
  TRect fill = r;
  // The card rectangle is inclusive and FillRect leaves out the right and bottom edges.
  if (FCardVisible) {
    fill.Right += 1;
    fill.Bottom += 1;
  }
  bool handled = false;
  DoPaintCardBackground(Canvas, Row, fill, handled);
  if (!handled) {
    // Every card takes the selected tab's colour, not just the front one.
    bool colored = FUseColoredTabs && FTabIndex >= 0 && FTabIndex < FTabs->Count();
    Canvas->Brush()->SetStyle(bsSolid);
    Canvas->Brush()->SetColor(colored ? FTabs->Items(FTabIndex)->Color() : Color());
    Canvas->FillRect(fill);
  }
  if (FShowCardFrame) {
    BuildCardFrame(Row, FHotTrackRepaint);
    ExecuteCommands(Canvas);
  }
}

void TKvCustomTabControl::DrawTab(TCanvas* Canvas, Integer Index) {
  TRect b = GetTabBounds(Index);
  // Bounds are inclusive; the added pixel makes them comparable with the clip rectangle.
  TRect outer{b.Left, b.Top, b.Right + 1, b.Bottom + 1};
  if (!Meets(outer, Canvas->ClipRect())) return;
  // The saved state keeps the tab's region from clipping what is drawn later, and it is restored
  // even if a paint handler throws. RestoreDC(-1) undoes the latest save, so every save made
  // inside must have been released by then.
  if (Canvas->SaveDC() == 0) throw Exception("Error saving device context");
  ZVFinally(
      [&] {
        Canvas->SelectClipRgn(GetTabRegion(Index, b));
        DrawTabFace(Canvas, Index, b);
        DrawTabContent(Canvas, Index, b);
      },
      [&] { Canvas->RestoreDC(-1); });
  // Drawn after the region is lifted, so the outline is not cut by the clip.
  BuildTabOutline(Index);
  ExecuteCommands(Canvas);
}

void TKvCustomTabControl::DrawTabFace(TCanvas* Canvas, Integer Index, const TRect& Bounds) {
  bool handled = false;
  DoPaintTabBackground(Canvas, Index, Bounds, handled);
  if (handled) return;
  TKvTabData* t = FTabs->Items(Index);
  TColor sel, unsel, outer;
  if (FUseColoredTabs) {
    sel = unsel = t->Color();
    // White gets the button face colour as its darker partner instead of a darkened white.
    outer = ColorToRGBValue(t->Color()) == 0xFFFFFF ? clBtnFace : DarkenColor(t->Color(), 30);
  } else {
    sel = Color();
    unsel = FTabColors->Unselected();
    outer = FTabColors->Shadow();
  }
  TRect r{Bounds.Left, Bounds.Top, Bounds.Right + 1, Bounds.Bottom + 1};
  Canvas->Brush()->SetStyle(bsSolid);
  // The selected tab is always filled plainly, even when gradients are on.
  if (Index == FTabIndex) {
    Canvas->Brush()->SetColor(sel);
    Canvas->FillRect(r);
  } else if (FUseGradients && TrueColorDisplay) {
    // The two colours change places for bottom and right tabs, whose outer edge lies at the other
    // end of the rectangle.
    switch (FTabOrientation) {
      case toTop: DrawGradient(Canvas, r, gdHorizontalEnd, outer, unsel); break;
      case toLeft: DrawGradient(Canvas, r, gdVerticalEnd, outer, unsel); break;
      case toBottom: DrawGradient(Canvas, r, gdHorizontalEnd, unsel, outer); break;
      case toRight: DrawGradient(Canvas, r, gdVerticalEnd, unsel, outer); break;
    }
  } else {
    Canvas->Brush()->SetColor(unsel);
    Canvas->FillRect(r);
  }
}

// The counterpart of PadTabSize: takes off the space of the shape and leaves the content. A single
// slant tab on top, 64 wide and 18 deep, first shrinks to 1..63, loses 2 * 9 + 2 on the right and
// moves by 3 to 4..46; the last shrink gives 5..45, the 40 pixels that were measured.
TRect TKvCustomTabControl::TextRectOf(const TRect& B) const {
  Integer w = B.Right - B.Left, h = B.Bottom - B.Top, C = FCutCornerSize;
  bool horz = HorizontalTabs(), vtext = FTextOrientation == orVertical;
  TRect r = B;
  switch (FTabStyle) {
    case tsSingleSlant:
      r = Shrunk(r, 1);
      if (horz) {
        r.Right -= 2 * TabOverlapFor(h) + 2;
        r = Moved(r, 3, 0);
      } else if (FTabOrientation == toLeft) {
        r.Top += 2 * TabOverlapFor(w) + 2;
        r = Moved(r, 0, -1);
      } else {
        r.Bottom -= 2 * TabOverlapFor(w) + 2;
        r = Moved(r, 0, 3);
      }
      break;
    case tsDoubleSlant:
      if (horz) {
        r = TRect{r.Left - 1 + TabOverlapFor(h), r.Top + 1, r.Right + 1 - TabOverlapFor(h), r.Bottom - 1};
        r = Moved(r, 1, 0);
      } else {
        r = TRect{r.Left + 1, r.Top - 1 + TabOverlapFor(w), r.Right - 1, r.Bottom + 1 - TabOverlapFor(w) + 2};
        r = Moved(r, 0, 1);
      }
      break;
    // Mirrors tsSingleSlant: the room for the slant comes off the opposite end.
    case tsBackSlant:
      r = Shrunk(r, 1);
      if (horz) {
        r.Left += 2 * TabOverlapFor(h) + 2;
        r = Moved(r, -3, 0);
      } else if (FTabOrientation == toLeft) {
        r.Bottom -= 2 * TabOverlapFor(w) + 2;
        r = Moved(r, 0, 1);
      } else {
        r.Top += 2 * TabOverlapFor(w) + 2;
        r = Moved(r, 0, -3);
      }
      break;
    case tsCutCorner:
      if (!vtext) {
        if (horz) {
          r = TRect{r.Left + C + 3, r.Top + 1, r.Right - C - 3, r.Bottom - 1};
          if (FTabOrientation == toTop) r.Top += 3;
          else r.Bottom -= 3, r = Moved(r, 0, 1);
        } else {
          r = TRect{r.Left + 1, r.Top + 4, r.Right - 1, r.Bottom - 4};
          if (FTabOrientation == toLeft) r.Left += C + 5;
          else r.Right -= C + 5, r = Moved(r, 1, 0);
        }
      } else {
        if (horz) {
          r = TRect{r.Left + 4, r.Top + 1, r.Right - 4, r.Bottom - 1};
          if (FTabOrientation == toTop) r.Top += C + 3;
          else r.Bottom -= C + 3, r = Moved(r, 0, 1);
        } else {
          r = TRect{r.Left + 1, r.Top + C + 3, r.Right - 1, r.Bottom - C - 3};
          if (FTabOrientation == toLeft) r.Left += 5;
          else r.Right -= 5, r = Moved(r, 1, 0);
        }
      }
      break;
    case tsRoundCorners:
      r = vtext ? TRect{r.Left + 2, r.Top + 4, r.Right - 2, r.Bottom - 4}
                : TRect{r.Left + 4, r.Top + 2, r.Right - 4, r.Bottom - 2};
      break;
  }
  // The slanted styles keep two more pixels clear on the outer edge; bottom and right tabs are
  // also nudged by one.
  if (FTabStyle == tsSingleSlant || FTabStyle == tsDoubleSlant || FTabStyle == tsBackSlant) {
    switch (FTabOrientation) {
      case toTop: r.Top += 2; break;
      case toBottom:
        r.Bottom -= 2;
        r = Moved(r, 0, FTabStyle == tsBackSlant ? -1 : 1);
        break;
      case toLeft: r.Left += 2; break;
      case toRight:
        r.Right -= 2;
        r = Moved(r, 1, 0);
        break;
    }
  }
  return Shrunk(r, 1);
}

void TKvCustomTabControl::DrawTabContent(TCanvas* Canvas, Integer Index, const TRect& Bounds) {
  TKvTabData* t = FTabs->Items(Index);
  TRect tr = TextRectOf(Bounds);
  bool hasImage = FImages && t->ImageIndex() != -1;
  TSize isz = hasImage ? TSize{FImages->Width(), FImages->Height()} : TSize{0, 0};
  // Without an image index the margin is dropped, so the text may use the whole area.
  Integer m = t->ImageIndex() != -1 ? FImageMargin : 0;
  // Image and text start with the same area, and the position cuts it in two. With an area of
  // 5..45, an image 16 wide on the left and a margin of 4, the image gets 5..21 and the text
  // 25..45. ipBack and ipStretch leave both whole.
  TRect text = tr, img = tr;
  switch (FImagePosition) {
    case ipLeft: text.Left += isz.cx + m, img.Right = tr.Left + isz.cx; break;
    case ipTop: text.Top += isz.cy + m, img.Bottom = tr.Top + isz.cy; break;
    case ipRight: text.Right -= isz.cx + m, img.Left = tr.Right - isz.cx; break;
    case ipBottom: text.Bottom -= isz.cy + m, img.Top = tr.Bottom - isz.cy; break;
    default: break;
  }
  if (hasImage) {
    Integer x = img.Left, y = img.Top;
    if (FImagePosition != ipStretch) {
      if (FImageAlignment == haCenter) x = img.Left + (img.Width() - isz.cx) / 2;
      else if (FImageAlignment == haRight) x = img.Right - isz.cx;
      if (FImageAlignmentVertical == vaCenter) y = img.Top + (img.Height() - isz.cy) / 2;
      else if (FImageAlignmentVertical == vaBottom) y = img.Bottom - isz.cy;
    }
    // A tab with its own disabled image draws that one as a normal image; otherwise the normal
    // image is drawn with the tab's enabled state.
    if (t->DisabledIndex() == -1) FImages->Draw(Canvas, x, y, t->ImageIndex(), t->Enabled());
    else FImages->Draw(Canvas, x, y, t->Enabled() ? t->ImageIndex() : t->DisabledIndex(), true);
  }
  // Caption colour and the bar along the outer edge.
  auto bar = [&](TColor color) {
    // The strip starts one pixel outside the tab and relies on the region set by DrawTab to trim
    // it. It is painted before the caption, so text lies on top.
    TRect g{Bounds.Left - 1, Bounds.Top - 1, Bounds.Right + 1, Bounds.Bottom + 1};
    switch (FTabOrientation) {
      case toTop: g.Bottom = g.Top + 6; break;
      case toLeft: g.Right = g.Left + 6; break;
      case toBottom: g.Top = g.Bottom - 4; break;
      case toRight: g.Left = g.Right - 4; break;
    }
    TColor saved = Canvas->Brush()->Color();
    Canvas->Brush()->SetStyle(bsSolid);
    Canvas->Brush()->SetColor(color);
    Canvas->FillRect(g);
    Canvas->Brush()->SetColor(saved);
  };
  // The handler's colour counts only if it also sets handled; a colour changed without that is
  // ignored.
  auto textColor = [&](TKvTextStyle style, TColor def) {
    TColor col = def;
    bool handled = false;
    DoGetTextColor(Index, style, col, handled);
    return handled ? col : def;
  };
  TRect block = text;
  if (t->Enabled()) {
    TColor color;
    // Tested before the selection, so a selected tab under the mouse takes the hot colours.
    if (FHotTrack && Index == FHotTabIndex) {
      color = textColor(tsHotTrack, FHotTrackStyle == htsText ? FHotTrackColor : FTextColors->Selected());
      if (FHotTrackStyle == htsTab)
        bar(FHotTrackColorType == htctActual ? FHotTrackColor : OppositeHueColor(FHotTrackColor, 140));
    } else if (Index == FTabIndex) {
      color = textColor(tsSelected, FTextColors->Selected());
      if (FHotTrack && FHotTrackStyle == htsTab) bar(FTabColors->HighlightBar());
    } else {
      color = textColor(tsUnselected, FTextColors->Unselected());
    }
    DrawCaption(Canvas, Index, t->Caption(), text, color);
  } else {
    // The light copy goes one pixel down and right and must come first, so that the dark copy over
    // it gives the engraved look.
    DrawCaption(Canvas, Index, t->Caption(), Moved(text, 1, 1),
                textColor(tsDisabledHighlight, FTextColors->DisabledHighlight()));
    DrawCaption(Canvas, Index, t->Caption(), text, textColor(tsDisabledShadow, FTextColors->DisabledShadow()));
  }
  // DrawCaption has just stored where the text block really lies. For a disabled tab this is the
  // second, unshifted copy.
  block = FCaptionBlock;
  if (FShowFocusRect && Index == FTabIndex && Focused()) {
    // An empty caption has no useful block, so the focus rectangle takes the whole text area.
    TRect f = t->Caption().empty() ? text : block;
    if (HorizontalTabs()) {
      f.Left -= 1, f.Right += 1, f.Bottom += 1;
    } else {
      f.Top -= 1, f.Bottom += 1;
    }
    if (FTabStyle == tsRoundCorners) {
      switch (FTabOrientation) {
        case toTop: f.Top += 1; break;
        case toLeft: f.Left += 2; break;
        case toBottom: f.Bottom -= 1; break;
        case toRight: f.Right -= 2; break;
      }
    }
    Canvas->DrawFocusRect(f);
  }
}

// Must be paired with ReleaseTabFont: the font is set on a saved device state, and that state
// stays open until the release.
void TKvCustomTabControl::SelectTabFont(TCanvas* Canvas, bool Bold) {
  TFont f;
  f.Assign(*FTabFont);
  TFontStyles s = f.Style();
  if (Bold) s.Include(fsBold);
  else s.Exclude(fsBold);
  f.SetStyle(s);
  Integer esc = 0;
  // Orientation counts tenths of a degree counter-clockwise: 900 reads upward, and 2700 reads
  // downward for tabs on the right.
  if (FTextOrientation == orVertical) esc = FTabOrientation == toRight ? 2700 : 900;
  f.SetOrientation(esc);
  Integer saved = Canvas->SaveDC();
  if (saved == 0) throw Exception("Error saving device context");
  FFontSaves.push_back(saved);
  Canvas->SetFont(f);
}

void TKvCustomTabControl::ReleaseTabFont(TCanvas* Canvas) {
  // Without this check an unmatched call would undo the state saved by DrawTab, and the clip
  // region with it.
  if (FFontSaves.empty()) return;
  FFontSaves.pop_back();
  Canvas->RestoreDC(-1);
}

// First places the whole text block in the area, then aligns each line within it. Layout measures
// in bold for all tabs, so a tab not drawn bold may have some room to spare.
void TKvCustomTabControl::DrawCaption(TCanvas* Canvas, Integer Index, const std::string& Caption, const TRect& Area,
                                      TColor Color) {
  bool bold = FBoldCurrentTab && Index == FTabIndex;
  SelectTabFont(Canvas, bold);
  // Measured with the font just selected but unturned, so that lengths along the text are plain
  // widths.
  TFont measure;
  measure.Assign(*Canvas->Font());
  measure.SetOrientation(0);
  bool vtext = FTextOrientation == orVertical;
  TSize ext = GetTextExtent(Caption, measure);
  TRect a = Area;
  if (!vtext) {
    // Centring takes half from either side; an odd pixel stays at the bottom, so 5 free pixels
    // leave 2 above and 3 below. For vaTop nothing changes, as lines start at the top anyway.
    Integer free = a.Height() - ext.cy;
    if (FTextAlignmentVertical == vaCenter) a.Top += free / 2, a.Bottom -= free / 2;
    else if (FTextAlignmentVertical == vaBottom) a.Top = a.Bottom - ext.cy;
  } else {
    Integer free = a.Width() - ext.cx;
    // Turned lines stack from the left, or from the right for toRight, so only the alignment to
    // the opposite side has to move the starting edge.
    if (FTextAlignment == haCenter) a.Left += free / 2, a.Right -= free / 2;
    else if (FTabOrientation == toRight) {
      if (FTextAlignment == haLeft) a.Right = a.Left + ext.cx;
    } else if (FTextAlignment == haRight) {
      a.Left = a.Right - ext.cx;
    }
  }
  FCaptionBlock = a;
  // The distance already used by earlier lines, across the text direction.
  Integer run = 0;
  for (const std::string& line : KvCaptionLines(Caption)) {
    TKvAccelParts p = KvSplitAccelerator(line);
    TSize e = MeasureLine(p.Before + p.Key + p.After, measure);  // unturned: cx along the text
    Integer x, y;
    if (!vtext) {
      Integer freeW = a.Width() - e.cx;
      x = a.Left + (FTextAlignment == haLeft ? 0 : FTextAlignment == haCenter ? freeW / 2 : freeW);
      y = a.Top + run;
      run += e.cy;
    } else {
      // Downward text starts at the top and is pushed down by the free length; upward text starts
      // at the bottom and is pushed up. With 60 pixels and a text of 40, vaTop starts the upward
      // text 20 above the bottom, so that it ends at the top.
      Integer freeL = a.Height() - e.cx;
      if (FTabOrientation == toRight) {
        y = a.Top + (FTextAlignmentVertical == vaTop ? 0 : FTextAlignmentVertical == vaCenter ? freeL / 2 : freeL);
        x = a.Right - run;
      } else {
        y = a.Bottom - (FTextAlignmentVertical == vaTop ? freeL : FTextAlignmentVertical == vaCenter ? freeL / 2 : 0);
        x = a.Left + run;
      }
      run += e.cy;
    }
    DrawLine(Canvas, line, x, y, Color);
  }
  ReleaseTabFont(Canvas);
}

void TKvCustomTabControl::DrawLine(TCanvas* Canvas, const std::string& Line, Integer X, Integer Y, TColor Color) {
  TKvAccelParts p = KvSplitAccelerator(Line);
  bool vtext = FTextOrientation == orVertical;
  TFont measure;
  measure.Assign(*Canvas->Font());
  measure.SetOrientation(0);
  // A clear brush lets the tab's face show through behind the letters.
  Canvas->Brush()->SetStyle(bsClear);
  Canvas->Font()->SetColor(Color);
  // Draws one piece and moves X or Y past it, so the pieces must be drawn in reading order. Upward
  // text moves Y toward smaller values.
  auto part = [&](const std::string& s, bool underline) {
    if (s.empty()) return;
    TFontStyles saved = Canvas->Font()->Style();
    if (underline) {
      TFontStyles u = saved;
      u.Include(fsUnderline);
      Canvas->Font()->SetStyle(u);
    }
    Canvas->TextOut(X, Y, s);
    // Put back so that the underline stays on the accelerator key alone.
    Canvas->Font()->SetStyle(saved);
    Integer len = MeasureLine(s, measure).cx;
    if (!vtext) X += len;
    else if (FTabOrientation == toRight) Y += len;
    else Y -= len;
  };
  part(p.Before, false);
  part(p.Key, true);
  part(p.After, false);
}

// The indicator goes into the off-screen bitmap, exclusive-or'ed there like the platform's
// source-invert copy, so each paint shows it exactly once and a repaint leaves nothing behind.
void TKvCustomTabControl::DrawDropIndicator(TCanvas* Canvas, const TRect& R) {
  // An empty rectangle draws nothing, and no bitmap is created for it.
  Integer w = R.Width(), h = R.Height();
  if (w <= 0 || h <= 0) return;
  TBitmap b(w, h, pf24bit);
  TCanvas* c = b.Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clBtnShadow);
  c->FillRect(TRect{0, 0, w, h});
  // Black is zero and leaves the target unchanged under exclusive-or, so the black triangles cut
  // the background colour down to an arrow. The clear pen keeps outlines from nibbling at its
  // edges.
  c->Brush()->SetColor(clBlack);
  c->Pen()->SetStyle(psClear);
  auto tri = [&](TPoint a, TPoint b2, TPoint d) {
    TPoint pts[3] = {a, b2, d};
    c->Polygon(pts, 3);
  };
  // Each pair of triangles leaves an arrow pointing from the outer edge toward the card, for
  // instance downward for tabs on top. The coordinates are fixed for a picture about 16 by 9
  // pixels, or 9 by 16 for side tabs, and do not scale with R.
  switch (FTabOrientation) {
    case toTop: tri({0, 0}, {8, 8}, {0, 8}), tri({7, 8}, {15, 0}, {15, 8}); break;
    case toLeft: tri({1, 0}, {8, 0}, {8, 8}), tri({-1, 15}, {8, 7}, {8, 15}); break;
    case toBottom: tri({-1, 8}, {-1, -1}, {8, -1}), tri({7, -1}, {15, 0}, {15, 8}); break;
    case toRight: tri({0, 0}, {7, 0}, {0, 7}), tri({0, 7}, {8, 15}, {0, 15}); break;
  }
  Canvas->BitBlt(R.Left, R.Top, w, h, c, 0, 0, SRCINVERT);
}
