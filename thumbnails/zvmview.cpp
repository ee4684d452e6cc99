// TRadudizMView: creation, the properties and their setters.
#include "zvmview.h"
#include <algorithm>
#include "Messages.h"
#include "radudizmio.h"
#include "zvsettings.h"

// The icon cache is built in the body because it is handed the shadow object's raw pointer, so
// FSoftShadow must already exist. Two wheel settings are kept: the plain one starts as vertical
// scrolling, the alternate one as zooming.
TRadudizMView::TRadudizMView(TComponent* AOwner)
    : TZVView(AOwner), FWallpaper(std::make_unique<TPicture>()),
      FMouseWheelParams(std::make_unique<TZVMouseWheelParams>(zvmwVScroll)),
      FMouseWheelParamsAlt(std::make_unique<TZVMouseWheelParams>(zvmwZoom)),
      FHScrollBarParams(std::make_unique<TZVScrollBarParams>()),
      FVScrollBarParams(std::make_unique<TZVScrollBarParams>()), FSoftShadow(std::make_unique<TZVVSoftShadow>()) {
  FIconCache = std::make_unique<TZVCachedIconList>(FSoftShadow.get(), 50);
  FIconCache->SetEnabled(true);
  for (Integer p = 0; p < 3; ++p) {
    FTextFonts[p] = std::make_unique<TFont>();
    auto pos = static_cast<TZVMTextPos>(p);
    // The handler holds a raw pointer to the view and its own copy of the position, so each font
    // reports its own slot. The destructor has to detach these handlers.
    FTextFonts[p]->OnChange = [this, pos](TObject*) { TextFontChanged(pos); };
  }
  SetParentFont(false);
  TZVView::SetBounds(Left(), Top(), 180, 90);
  CreateOwnList();
  // Loading starts last, once the fonts, the icon cache and the image list are in place.
  StartLoading();
}

TRadudizMView::~TRadudizMView() {
  // No load may reach the view once it goes: the loaders are joined first.
  ShutDownLoading();
  DestroyInteraction();
  // The font handlers point back at this view; detached here, a font changing during the rest of
  // the teardown cannot call into it.
  for (auto& f : FTextFonts) f->OnChange = nullptr;
  DestroyImages();
}

// ---- geometry setters: each lays the view out fully ----

void TRadudizMView::SetLayoutValue(Integer& Field, Integer Value) {
  // Field refers to the member itself, so storing an equal value ends here and costs no layout.
  if (Field == Value) return;
  Field = Value;
  Relayout(true, false);
}

void TRadudizMView::SetGapValue(Integer& Field, Integer Value) {
  if (Field == Value) return;
  Field = Value;
  // Unlike the plain layout values, a changed gap also empties the icon cache, and does so before
  // the layout runs.
  FIconCache->Clear();
  Relayout(true, false);
}

void TRadudizMView::SetThumbWidth(Integer Value) { SetLayoutValue(FThumbWidth, Value); }
void TRadudizMView::SetThumbHeight(Integer Value) { SetLayoutValue(FThumbHeight, Value); }
void TRadudizMView::SetHorizBorder(Integer Value) { SetLayoutValue(FHorizBorder, Value); }
void TRadudizMView::SetVertBorder(Integer Value) { SetLayoutValue(FVertBorder, Value); }
void TRadudizMView::SetUpperGap(Integer Value) { SetGapValue(FUpperGap, Value); }
void TRadudizMView::SetBottomGap(Integer Value) { SetGapValue(FBottomGap, Value); }
void TRadudizMView::SetLeftGap(Integer Value) { SetGapValue(FLeftGap, Value); }
void TRadudizMView::SetRightGap(Integer Value) { SetGapValue(FRightGap, Value); }
void TRadudizMView::SetSideGap(Integer Value) { SetGapValue(FSideGap, Value); }
void TRadudizMView::SetTextColumnWidth(Integer Value) { SetLayoutValue(FTextColumnWidth, Value); }

void TRadudizMView::SetColumnWidth(TZVMTextPos Pos, Integer Value) {
  // Pos indexes the width array, so a position past zvmtpInfo is ignored without an error.
  if (Pos > zvmtpInfo) return;
  SetLayoutValue(FColumnWidths[Pos], Value);
}

void TRadudizMView::SetTextMargin(Integer Value) {
  // Clamping comes before the comparison: -5 on a margin of 0 becomes 0 and returns without
  // measuring or layout.
  Value = std::max(Value, 0);
  if (Value == FTextMargin) return;
  FTextMargin = Value;
  // The top and bottom text heights are measured again with the new margin before the layout runs.
  MeasureTextHeight(zvmtpTop);
  MeasureTextHeight(zvmtpBottom);
  Relayout(true, false);
}

void TRadudizMView::SetGridWidth(Integer Value) {
  if (Value == FGridWidth) return;
  FGridWidth = Value;
  FActiveColumns = Value;
  Relayout(true, false);
}

void TRadudizMView::SetDisplayMode(TZVMDisplayMode Value) {
  // Playback owns the display mode: a change waits for its end.
  if (FPlaying) {
    // Only the saved mode changes here, without a layout; with several changes during playback the
    // last one wins.
    FSavedDisplayMode = Value;
    return;
  }
  if (Value == FDisplayMode) return;
  // The hint is emptied only while thumbnail hints are on; otherwise a hint text set by the caller
  // stays.
  if (FShowThumbnailHint) SetHint(std::string());
  FDisplayMode = Value;
  Relayout(true, false);
}

void TRadudizMView::SetDefaultText(TZVMTextPos Pos, TZVRadudizMViewDefaultText Value) {
  if (Pos > zvmtpInfo || Value == FDefaultText[Pos]) return;
  FDefaultText[Pos] = Value;
  // A position switched to zvdtNone has no text to measure, but the layout below still runs.
  if (Value != zvdtNone) MeasureTextHeight(Pos);
  Relayout(true, false);
}

void TRadudizMView::TextFontChanged(TZVMTextPos Pos) {
  // Reached through the fonts' OnChange handlers: a font edited directly makes the view stop
  // following its parent's font.
  SetParentFont(false);
  MeasureTextHeight(Pos);
  Relayout(true, false);
}

void TRadudizMView::SetScrollBars(TScrollStyle Value) {
  if (Value == FScrollBars) return;
  FScrollBars = Value;
  // Bars can be hidden only on an existing window. Testing HandleAllocated first keeps Handle()
  // from creating one just for this.
  if (HandleAllocated() && Parent()) {
    // These two calls only hide: ssVertical hides the horizontal bar, and a value allowing neither
    // hides both. A newly allowed bar is left to the relayout.
    if (Value != ssHorizontal && Value != ssBoth) CallShowScrollBar(Handle(), SB_HORZ, false);
    if (Value != ssVertical && Value != ssBoth) CallShowScrollBar(Handle(), SB_VERT, false);
  }
  Relayout(false, false);
}

void TRadudizMView::SetBiDiMode(TBiDiMode Value) {
  if (Value == FBiDiMode) return;
  FBiDiMode = Value;
  Relayout(true, false);
}

void TRadudizMView::SetShowTexts(bool Value) {
  if (Value == FShowTexts) return;
  FShowTexts = Value;
  Relayout(true, false);
}

void TRadudizMView::SetShowDisabledScrollBars(bool Value) {
  if (Value == FShowDisabledScrollBars) return;
  FShowDisabledScrollBars = Value;
  Relayout(true, false);
}

// ---- appearance ----

void TRadudizMView::SetBackground(TColor Value) {
  TZVView::SetBackground(Value);
  // The list keeps its own default background, which has to follow the view's. There is no test
  // for an equal colour, so each call lays out again.
  if (FList) FList->DefaultBackground = Value;
  Relayout(true, false);
}

namespace {

// Stores the value and reports whether it differed, so the setters below act only on a real
// change. Those that call Invalidate just repaint; those that call Relayout recompute the layout
// too. Both arguments must have the same type for T to be deduced.
template <typename T>
bool MViewAssignChanged(T& Field, T Value) {
  if (Field == Value) return false;
  Field = Value;
  return true;
}

}  // namespace

void TRadudizMView::SetBackgroundStyle(TZVBackgroundStyle Value) {
  if (MViewAssignChanged(FBackgroundStyle, Value)) Relayout(true, false);
}
void TRadudizMView::SetThumbnailsBackgroundStyle(TZVBackgroundStyle Value) {
  if (MViewAssignChanged(FThumbnailsBackgroundStyle, Value)) Relayout(true, false);
}
void TRadudizMView::SetGradientEndColor(TColor Value) {
  if (MViewAssignChanged(FGradientEndColor, Value)) Relayout(true, false);
}
void TRadudizMView::SetThumbnailsBackground(TColor Value) {
  if (MViewAssignChanged(FThumbnailsBackground, Value)) Relayout(true, false);
}
void TRadudizMView::SetThumbnailsBackgroundSelected(TColor Value) {
  if (MViewAssignChanged(FThumbnailsBackgroundSelected, Value)) Invalidate();
}
void TRadudizMView::SetThumbnailsBorderWidth(Integer Value) {
  if (MViewAssignChanged(FThumbnailsBorderWidth, Value)) Relayout(true, false);
}
void TRadudizMView::SetThumbnailsBorderColor(TColor Value) {
  if (MViewAssignChanged(FThumbnailsBorderColor, Value)) Relayout(true, false);
}
void TRadudizMView::SetThumbnailsInternalBorder(bool Value) {
  if (MViewAssignChanged(FThumbnailsInternalBorder, Value)) Relayout(true, false);
}
void TRadudizMView::SetThumbnailsInternalBorderColor(TColor Value) {
  if (MViewAssignChanged(FThumbnailsInternalBorderColor, Value)) Relayout(true, false);
}
void TRadudizMView::SetVisibleSelection(bool Value) {
  if (MViewAssignChanged(FVisibleSelection, Value)) Invalidate();
}
void TRadudizMView::SetSelectionWidth(Integer Value) {
  if (MViewAssignChanged(FSelectionWidth, Value)) Invalidate();
}
void TRadudizMView::SetSelectionColor(TColor Value) {
  if (MViewAssignChanged(FSelectionColor, Value)) Invalidate();
}
void TRadudizMView::SetSelectedFontColor(TColor Value) {
  if (MViewAssignChanged(FSelectedFontColor, Value)) Invalidate();
}
void TRadudizMView::SetWallpaperStyle(TZVWallpaperStyle Value) {
  if (MViewAssignChanged(FWallpaperStyle, Value)) Invalidate();
}
void TRadudizMView::SetEnableAlphaChannel(bool Value) {
  if (MViewAssignChanged(FEnableAlphaChannel, Value)) Relayout(true, false);
}
void TRadudizMView::SetThumbnailDisplayFilter(TResampleFilter Value) {
  if (MViewAssignChanged(FThumbnailDisplayFilter, Value)) Relayout(true, false);
}
void TRadudizMView::SetCheckboxes(TZVMCheckboxType Value) {
  if (MViewAssignChanged(FCheckboxes, Value)) Invalidate();
}

void TRadudizMView::SetThumbnailOptionsEx(TZVMThumbnailOptionsEx Value) {
  if (Value == FThumbnailOptionsEx) return;
  // Compares just the icons-only option in the old and new sets, so toggling another option keeps
  // the loaded images and thumbnails.
  bool iconsChanged = (Value & zvtxOnlyShowIcons) != (FThumbnailOptionsEx & zvtxOnlyShowIcons);
  FThumbnailOptionsEx = Value;
  if (iconsChanged) {
    ReleaseReloadableImages();
    DropAllThumbnails();
  }
  Relayout(true, false);
}

void TRadudizMView::ReadDrawImageBackground(bool Value) {
  // The change is made on a copy and passed through the setter, which can then still compare old
  // with new; a value already in force does nothing.
  TZVMThumbnailOptionsEx o = FThumbnailOptionsEx;
  if (Value) o.Include(zvtxFillWithImgBackground);
  else o.Exclude(zvtxFillWithImgBackground);
  SetThumbnailOptionsEx(o);
}

// ---- loading and behaviour ----

void TRadudizMView::SetStoreType(TZVStoreType Value) {
  FStoreType = Value;
  // Fast thumbnails switch on both caches. Choosing another store type later leaves them on.
  if (Value == zvtFastThumb) {
    CacheThumbnails = true;
    FIconCache->SetEnabled(true);
  }
}

void TRadudizMView::SetEnableMultiSelect(bool Value) {
  if (Value == FEnableMultiSelect) return;
  FEnableMultiSelect = Value;
  // The multiple selection is dropped when the mode is switched in either direction, so it starts
  // empty.
  FMultiSelected.clear();
  Invalidate();
}

void TRadudizMView::SetShowThumbnailHint(bool Value) {
  FShowThumbnailHint = Value;
  // Switching on also enables ShowHint; switching off empties the text but leaves ShowHint as it
  // is.
  if (Value) SetShowHint(true);
  else SetHint(std::string());
}

// Width taken by the thumbnail buttons. Three 16-pixel buttons with a spacing of 4 need 3 * 20 =
// 60 in a row, or 20 when stacked vertically. With Check, the result is 0 if they exceed their
// share of the thumbnail box.
Integer TRadudizMView::ThumbnailButtonsExtent(bool Check) const {
  if (ThumbnailButtonCount < 1) return 0;
  Integer extent = ThumbnailButtonsVertical ? ThumbnailButtonSize.cx + ThumbnailButtonSpacing
                                            : ThumbnailButtonCount * (ThumbnailButtonSize.cx + ThumbnailButtonSpacing);
  if (!Check) return extent;
  Integer p = (FStyle == zvmsFlatAndWide || FStyle == zvmsFilenames) ? 30 : (FStyle == zvmsColumns ? 20 : 75);
  // In a box 100 wide at 75 percent, 60 fits and is returned, while four buttons need 80 and give
  // 0. An extent equal to the share still fits.
  return MulDiv(GetCellSize(zvmcThumbnailBox).cx, p, 100) < extent ? 0 : extent;
}

void TRadudizMView::ConfigureChessboard(Integer SquareSize, TBrushStyle BrushStyle, TColor SecondColor,
                                        TColor BackgroundColor) {
  // The fields are stored first, so a layout started by the colour setters already sees them. The
  // second colour shares the gradient end colour, and clNone leaves the matching colour unchanged.
  FChessboardSize = SquareSize;
  FChessboardBrushStyle = BrushStyle;
  FChessboardSecondColor = SecondColor != clNone;
  if (BackgroundColor != clNone) SetBackground(BackgroundColor);
  if (SecondColor != clNone) SetGradientEndColor(SecondColor);
}

void TRadudizMView::FireViewChange(Integer Change) {
  // Changes made outside a user action raise no event.
  if (InUserAction() && OnViewChange) OnViewChange(this, Change);
}

void TRadudizMView::WndProc(TMessage& Message) {
  if (Message.Msg == ZVM_MVIEWLOADED) {
    LoadedMessage();
    return;
  }
  // A message consumed here reaches neither the base class nor the size handling below.
  if (InteractionMessage(Message)) return;
  TZVView::WndProc(Message);
  // The scroll rounds show and hide bars themselves; the sizes they cause are theirs.
  if (Message.Msg == WM_SIZE && !FInRelayout) Relayout(FThumbWidth <= 0, false);
}

void TRadudizMView::SetOnProgress(TZVProgressEvent Value) {
  FOnProgress = std::move(Value);
  // The handler is copied to whichever of the two objects exists; the field keeps it in either
  // case.
  if (FMIO) FMIO->OnProgress = FOnProgress;
  if (FProc) FProc->OnProgress = FOnProgress;
}

void TRadudizMView::SetOnFinishWork(TNotifyEvent Value) {
  FOnFinishWork = std::move(Value);
  // As with progress, replacing the handler also updates the existing objects, so they do not go
  // on calling the old one.
  if (FMIO) FMIO->OnFinishWork = FOnFinishWork;
  if (FProc) FProc->OnFinishWork = FOnFinishWork;
}
