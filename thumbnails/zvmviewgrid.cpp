// TRadudizMView: laying the grid out, scrolling, zoom, styles and presets, the update locks.
#include <algorithm>
#include "zvmview.h"
#include "zvmviewanim.h"
#include "zvsettings.h"
#include "zvscopeexit.h"

// Copies everything the zvmlayout functions need into one value, taken anew at each call, so no
// cached result can go stale. A new property that affects the layout has to be copied here too, or
// the layout will not see it.
TZVMLayoutInput TRadudizMView::LayoutInput() const {
  TZVMLayoutInput in;
  in.ThumbWidth = FThumbWidth;
  in.ThumbHeight = FThumbHeight;
  in.HorizBorder = FHorizBorder;
  in.VertBorder = FVertBorder;
  in.UpperGap = FUpperGap;
  in.BottomGap = FBottomGap;
  in.LeftGap = FLeftGap;
  in.RightGap = FRightGap;
  in.SideGap = FSideGap;
  in.GridWidth = FGridWidth;
  in.ActiveColumns = FActiveColumns;
  in.DisplayMode = FDisplayMode;
  in.Style = FStyle;
  in.DefaultText = FDefaultText;
  in.TextHeight = FTextHeights;
  in.ShowTexts = FShowTexts;
  in.ShowDisabledScrollBars = FShowDisabledScrollBars;
  in.RightToLeft = FDisplayMode == mdGrid && FBiDiMode == bdRightToLeft;
  in.CenterColumn = FThumbnailOptionsEx.Contains(zvtxCenterThumbnailColumn);
  in.Zoom = FThumbnailZoom;
  in.TextColumnWidth = FTextColumnWidth;
  in.ColumnWidths = FColumnWidths;
  in.ButtonsExtent = ThumbnailButtonsExtent(false);
  in.ImageCount = GetImageCount();
  in.Width = Width();
  in.Height = Height();
  in.ClientWidth = ClientWidth();
  in.ClientHeight = ClientHeight();
  in.HasParent = Parent() != nullptr;
  in.SystemScrollBarSize = GetGlobalSettings()->HScrollHeight;
  return in;
}

Integer TRadudizMView::ColumnsInEffect() const { return zvmlayout::ColumnsInEffect(LayoutInput()); }
Integer TRadudizMView::RowCount() const { return zvmlayout::RowCount(LayoutInput()); }
TSize TRadudizMView::GetCellSize(Integer Kind) const { return zvmlayout::GetCellSize(LayoutInput(), Kind); }
TPoint TRadudizMView::GetGridOrigin() const { return zvmlayout::GetGridOrigin(LayoutInput()); }
Integer TRadudizMView::TextColumnWidthInEffect() const { return zvmlayout::TextColumnWidthInEffect(LayoutInput()); }
Integer TRadudizMView::ColumnWidthInEffect(TZVMTextPos Pos) const {
  if (Pos > zvmtpInfo || FStyle != zvmsColumns) return 0;
  return zvmlayout::ColumnWidthsInEffect(LayoutInput())[Pos];
}
Integer TRadudizMView::ColumnHeaderHeight() const { return zvmlayout::ColumnHeaderHeight(LayoutInput()); }

void TRadudizMView::MeasureTextHeight(TZVMTextPos Pos, bool Force) {
  if (Pos > zvmtpInfo) return;
  // A text that is neither shown nor has a height needs no measuring. Force overrides this, as
  // MeasurePendingTextHeights does for heights put off until a window existed.
  if (!Force && FDefaultText[Pos] == zvdtNone && FTextHeights[Pos] == 0) return;
  // Without a window there is no canvas yet: measured at first use.
  if (!HandleAllocated()) {
    FTextHeightPending[Pos] = true;
    return;
  }
  TCanvas* c = Canvas();
  c->Font()->Assign(*FTextFonts[Pos]);
  FTextHeights[Pos] = zvmlayout::TextHeightFromFont(Pos, c->TextHeight(std::string("Xy")), FTextMargin, FStyle);
  FTextHeightPending[Pos] = false;
}

void TRadudizMView::MeasurePendingTextHeights() {
  if (!HandleAllocated()) return;
  for (Integer p = 0; p < 3; ++p)
    if (FTextHeightPending[p]) MeasureTextHeight(static_cast<TZVMTextPos>(p), true);
}

// FInRelayout keeps a layout from starting inside another one, for example when changing a scroll
// bar resizes the client area. A refused layout is not remembered; for the two locks, ending them
// asks for it again.
bool TRadudizMView::CanRelayout() const {
  return FPaintLock == 0 && FImagesUpdate == 0 && !FDestroying && !FInRelayout && Parent() != nullptr &&
         HandleAllocated();
}

TSize TRadudizMView::LayoutOnce() {
  TZVMLayoutInput in = LayoutInput();
  FActiveColumns = FGridWidth;
  in.ActiveColumns = FGridWidth;
  // The column count is worked out from the grid width and only when zoomed. It goes into both the
  // field and the local input, because the input was copied before the field changed.
  if (FThumbnailZoom != 100) FActiveColumns = in.ActiveColumns = zvmlayout::ColumnsInEffect(in);
  FContentSize = zvmlayout::PlaceImages(in, FPlaces);
  return FContentSize;
}

void TRadudizMView::ApplyScrollBar(Integer Bar, const zvmlayout::TZVMScrollBarState& State) {
  // A bar that is not used is left exactly as it is, neither shown nor hidden.
  if (!State.Used) return;
  HWND h = Handle();
  if (State.Enabled) {
    // The bar always runs from 0 to 65535, whatever the size of the content; SetViewX and SetViewY
    // convert with the bar's Scale.
    SetScrollBarRangeAndPosition(h, Bar, 0, 65535, State.Page, State.Position, true);
    CallEnableScrollBar(h, UINT(Bar), ESB_ENABLE_BOTH);
  } else if (State.Shown) {
    CallEnableScrollBar(h, UINT(Bar), ESB_DISABLE_BOTH);
  }
  CallShowScrollBar(h, Bar, State.Shown);
}

void TRadudizMView::Relayout(bool RecomputeSizes, bool KeepSelectionVisible) {
  if (!CanRelayout()) return;
  // Must come before the layout, which reads the text heights through LayoutInput.
  MeasurePendingTextHeights();
  if (RecomputeSizes) DropAllThumbnails();
  FInRelayout = true;
  // Showing or hiding a bar changes the client size, which the layout itself depends on. The host
  // therefore hands over layout, size and bars as callbacks, so that they can be repeated in
  // rounds.
  zvmlayout::TZVMScrollHost host{
      .Layout = [this] { return LayoutOnce(); },
      .ClientSize =
          [this] {
            return TSize{ClientWidth(), ClientHeight()};
          },
      .ApplyBar = [this](Integer Bar, const zvmlayout::TZVMScrollBarState& S) { ApplyScrollBar(Bar, S); }};
  zvmlayout::TZVMScrollResult r;
  {
    // Resets the flag even when a callback throws; left set, it would block every later layout.
    const auto restore = ZVOnScopeExit([&] { FInRelayout = false; });
    r = zvmlayout::RunScrollRounds(host, FScrollBars, FShowDisabledScrollBars, FAnimation != nullptr, FViewX, FViewY);
  }
  FMaxViewX = r.MaxX;
  FMaxViewY = r.MaxY;
  FViewX = r.ViewX;
  FViewY = r.ViewY;
  FHorz = r.Horz;
  FVert = r.Vert;
  FLastScrollRounds = r.Rounds;
  ++FRelayoutCount;
  // Fired after the new view position and limits are stored, so a handler reads the current
  // values.
  if (r.Clamped) FireViewChange(zvvcScroll);
  SyncAnimationLayout(RecomputeSizes);
  FUpdateReason = 0;
  NotifyListeners(zvlkImageChanged);
  if (KeepSelectionVisible) ScrollSelectionIntoView();
  Invalidate();
}

void TRadudizMView::ScrollSelectionIntoView() {
  if (FPaintLock > 0 || FImagesUpdate > 0 || !Parent()) return;
  Integer last = static_cast<Integer>(FPlaces.size()) - 1;
  // After images were removed the selection may lie past the end: with 5 places and index 7 it
  // becomes 4, and with no places it becomes -1 and nothing is scrolled.
  if (FSelectedIndex > last) FSelectedIndex = last;
  if (FSelectedIndex < 0 || AddToSelection) return;
  TPoint p = zvmlayout::ScrollIntoView(FPlaces[FSelectedIndex], GetCellSize(zvmcThumbnailBox),
                                       TSize{ClientWidth(), ClientHeight()}, TPoint{FViewX, FViewY});
  SetViewXY(p.X, p.Y);
}

void TRadudizMView::SetViewX(Integer Value) {
  Value = zvmlayout::ClampViewPosition(Value, FMaxViewX);
  // An unchanged position ends here without a repaint; this includes a request beyond the limit
  // when the view is already there.
  if (Value == FViewX) return;
  FViewX = Value;
  Invalidate();
  // The bar counts in its own units, so the content position is divided by the scale: position 500
  // at scale 2 sets the bar to 250.
  if (FHorz.Enabled && HandleAllocated())
    SetScrollBarPosition(Handle(), SB_HORZ, static_cast<Integer>(Trunc(Value / FHorz.Scale)), true);
}

void TRadudizMView::SetViewY(Integer Value) {
  Value = zvmlayout::ClampViewPosition(Value, FMaxViewY);
  if (Value == FViewY) return;
  FViewY = Value;
  Invalidate();
  if (FVert.Enabled && HandleAllocated())
    SetScrollBarPosition(Handle(), SB_VERT, static_cast<Integer>(Trunc(Value / FVert.Scale)), true);
}

void TRadudizMView::SetViewXY(Integer X, Integer Y) {
  if (!Parent()) return;
  SetViewX(X);
  SetViewY(Y);
}

void TRadudizMView::SetThumbnailZoom(double Value) {
  // A zoom of exactly 0 would make the cell pitch 0 with borders 0.
  if (Value == 0) return;
  TZVMLayoutInput in = LayoutInput();
  double z = zvmlayout::ZoomFromRequest(Value, zvmlayout::ThumbHeightInEffect(in));
  FActiveColumns = FGridWidth;
  if (z != 100) {
    in.ActiveColumns = FGridWidth;
    // The new zoom goes into the copy only. The field must keep the old zoom until the view
    // position has been converted from the old to the new one below.
    in.Zoom = z;
    FActiveColumns = zvmlayout::ColumnsInEffect(in);
  }
  FViewX = zvmlayout::ScaleViewForZoom(FViewX, FThumbnailZoom, z);
  FViewY = zvmlayout::ScaleViewForZoom(FViewY, FThumbnailZoom, z);
  FThumbnailZoom = z;
  DropAllThumbnails();
  // Does nothing while an update lock is held; the new zoom and view position are kept and used by
  // the layout that follows the lock.
  Relayout(true, false);
}

void TRadudizMView::SetStyle(TZVMStyle Value) {
  if (Value == FStyle) return;
  // Without automatic adjustment only the style changes, and texts, gaps, borders and zoom stay as
  // the user set them. Otherwise the whole preset for the style is applied.
  if (!FAutoAdjustStyle) {
    FStyle = Value;
    DropAllThumbnails();
    Relayout(true, false);
    return;
  }
  zvmlayout::TZVMStylePreset p = zvmlayout::AutoStylePreset(Value);
  ApplyStylePreset(p.Style, p.TopText, p.SetGridWidth, p.SetBoldFont, p.SetBorders, p.SetGaps, p.Zoom, p.BottomText,
                   p.InfoText);
}

void TRadudizMView::ApplyPresetGaps(bool Framed) {
  // Reads FStyle, so the new style must already be set. Unframed gives 2; framed gives 0 with a
  // soft shadow, 4 for zvmsFlatAndWide and 6 for the rest.
  Integer gap = !Framed ? 2 : (FSoftShadow->Enabled ? 0 : (FStyle == zvmsFlatAndWide ? 4 : 6));
  SetUpperGap(gap);
  SetBottomGap(gap);
  SetLeftGap(gap);
  SetRightGap(-1);
  if (Framed) {
    // Only a border of 0 is replaced, so a width chosen by the user survives.
    if (FVertBorder == 0) SetVertBorder(8);
    if (FHorizBorder == 0) SetHorizBorder(8);
    // Framed cells limit the text margin to 4 and unframed ones raise it to at least 6: a margin
    // of 10 becomes 4 or stays 10, a margin of 3 stays 3 or becomes 6.
    SetTextMargin(std::min(FTextMargin, 4));
  } else {
    SetVertBorder(0);
    SetHorizBorder(0);
    SetTextMargin(std::max(FTextMargin, 6));
  }
  SetTextColumnWidth(-1);
}

void TRadudizMView::ApplyStylePreset(TZVMStyle Style, TZVRadudizMViewDefaultText TopText, bool SetGridWidth,
                                     bool SetBoldFont, bool SetBorders, bool SetGaps, double Zoom,
                                     TZVRadudizMViewDefaultText BottomText, TZVRadudizMViewDefaultText InfoText) {
  // Holds back the layouts that the setters below would each run, so the preset is laid out once,
  // at the end.
  BeginImagesUpdate();
  DropAllThumbnails();
  FStyle = Style;
  bool wide = Style == zvmsFlatAndWide;
  bool listLike = Style == zvmsColumns || Style == zvmsFilenames;
  // Zoom 0 stands for the style's default. This has to come before the cell height is read below,
  // as that height depends on the zoom and on the style set above.
  SetThumbnailZoom(Zoom == 0 ? zvmlayout::PresetDefaultZoom(Style) : Zoom);
  // Text only means the filename style, or a wide cell at most 29 high whose only preset text is
  // the bottom one. Such cells, like columns, get no frame.
  bool textOnly = Style == zvmsFilenames || (wide && GetCellSize(zvmcThumbnailBox).cy <= 29 && TopText == zvdtNone &&
                                             InfoText == zvdtNone && BottomText != zvdtNone);
  bool framed = !textOnly && Style != zvmsColumns;
  if (SetBoldFont) {
    TFontStyles s = FTextFonts[zvmtpTop]->Style();
    // The top text is bold only in the wide style with both other texts present, where it serves
    // as a heading over them.
    if (wide && InfoText != zvdtNone && BottomText != zvdtNone) s.Include(fsBold);
    else s.Exclude(fsBold);
    FTextFonts[zvmtpTop]->SetStyle(s);
  }
  if (SetBorders) {
    // Unframed styles lose the border; framed ones get a width of 1 only when they had none.
    if (!framed) SetThumbnailsBorderWidth(0);
    else if (FThumbnailsBorderWidth == 0) SetThumbnailsBorderWidth(1);
    TZVMThumbnailOptionsEx o = FThumbnailOptionsEx;
    if (listLike) o.Include(zvtxOnlyShowIcons);
    else o.Exclude(zvtxOnlyShowIcons);
    SetThumbnailOptionsEx(o);
  }
  if (SetGaps) ApplyPresetGaps(framed);
  // The parameter hides the method of the same name, hence this->.
  if (SetGridWidth) this->SetGridWidth(wide ? 1 : -1);
  SetDefaultTopText(TopText);
  SetDefaultInfoText(InfoText);
  SetDefaultBottomText(BottomText);
  EndImagesUpdate();
}

void TRadudizMView::SetViewPreset(Integer N) {
  zvmlayout::TZVMStylePreset p;
  Integer grid = -1;
  // An unknown preset number leaves everything as it was and fires no event.
  if (!zvmlayout::ViewPreset(N, p, grid)) return;
  // ApplyStylePreset takes the same lock again: the count goes from 1 to 2 and back to 1, so its
  // own end lays nothing out and only the last call here does.
  BeginImagesUpdate();
  SetGridWidth(grid);
  ApplyStylePreset(p.Style, p.TopText, p.SetGridWidth, p.SetBoldFont, p.SetBorders, p.SetGaps, p.Zoom, p.BottomText,
                   p.InfoText);
  EndImagesUpdate();
  FireViewChange(zvvcPreset);
}

Integer TRadudizMView::GetViewPreset() const { return zvmlayout::ViewPresetOf(FStyle, FThumbnailZoom); }

// ---- update locks ----

void TRadudizMView::EndLock(Integer& Counter, bool Quiet) {
  // The counter never drops below 0, so an unmatched end cannot upset later locks, though unless
  // quiet it still asks for a layout.
  if (Counter > 0) --Counter;
  if (Quiet || Counter > 0) return;
  // If the other lock is still held, CanRelayout refuses, and the layout runs when that one ends.
  Relayout(true, KeepSelectionVisible);
}

void TRadudizMView::EndPaintLock() { EndLock(FPaintLock, false); }

void TRadudizMView::BeginImagesUpdate() {
  ++FImagesUpdate;
  BeginListUpdate();
}

void TRadudizMView::EndImagesUpdate() {
  EndListUpdate();
  EndLock(FImagesUpdate, false);
  // An animation layout was not told of the images while the lock was held.
  if (FAnimation && FImagesUpdate == 0 && FAnimation->Count() != GetImageCount())
    FAnimation->SetCount(GetImageCount());
}

// Releases the locks without a layout and without updating the animation's image count, so a
// caller that changed either must see to that itself.
void TRadudizMView::EndImagesUpdateQuietly() {
  EndListUpdate();
  EndLock(FImagesUpdate, true);
}
