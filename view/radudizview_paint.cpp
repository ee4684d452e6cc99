// The painting pipeline: Paint and PaintRectangle with the choice of blit, the back buffer and
// its dirty flags, the overlays on the back buffer (pixel grid) and on the window (guide lines,
// zone cursor, version text, interaction hint), the tools' paint hooks, the delayed zoom filter,
// the blurred background and the private messages the view receives.
#include <algorithm>
#include "WinApi.h"
#include "radudizproc_dib.h"
#include "radudizproc_filters.h"
#include "radudizview.h"
#include "zvbinary.h"
#include "zvdirectshow.h"
#include "zvgdiplus.h"
#include "zverrortext.h"
#include "zvgeometry.h"
#include "zvhintbox.h"
#include "zvlibrary.h"
#include "zvmask.h"
#include "zvsettings.h"
#include "zvscopeexit.h"

// ---------------------------------------------------------------------------------------------
// Paint

TRadudizView::TZVBlitKind TRadudizView::ChooseBlit(Integer Depth, bool UseDrawDib, bool RemoteSession,
                                                   bool NavigatorOverlay) {
  // The tests run in order of precedence. A local 8-bit screen takes DrawDib and a local 16-bit
  // one halftone, even for a navigator. A remote session skips both whatever its depth, and ends
  // with the overlay or the plain copy.
  if ((UseDrawDib || Depth <= 8) && !RemoteSession) return zvbkDrawDib;
  if (Depth < 24 && !RemoteSession) return zvbkHalftone;
  if (NavigatorOverlay) return zvbkNavigatorOverlay;
  return zvbkPlain;
}

void TRadudizView::PaintNow() {
  // A synchronous repaint through the window's paint message: nothing draws on the window
  // outside a paint. Without a window, a view that paints off screen composes its back buffer.
  if (HandleAllocated()) {
    if (HasParentWindow() || FDisplayOptions.Contains(zvdoPaintWhenOffScreen)) {
      // A false result means nothing was invalidated, so the whole window has to be. Update then
      // has the paint message handled before this method returns.
      if (!InvalidateAllButShownRulers()) TWinControl::InvalidateRect(nullptr, false);
      TWinControl::Update();
    }
    return;
  }
  if (FDisplayOptions.Contains(zvdoPaintWhenOffScreen) && FPaintLock == 0 && FBackBuffer) {
    const Integer dw = GetDrawWidth(), dh = GetDrawHeight();
    // Allocating drops the old pixels, so the buffer has to be marked dirty or an uncomposed
    // picture would be taken as current.
    if (FBackBuffer->GetWidth() != dw || FBackBuffer->GetHeight() != dh || FBackBuffer->GetPixelFormat() != zv24RGB) {
      FBackBuffer->Allocate(dw, dh, zv24RGB);
      FBackBufferDirty = true;
    }
    if (FBackBufferDirty) {
      const TRect all{0, 0, dw, dh};
      ComposeLayers(FBackBuffer.get(), &all, true, true);
      ++FComposeCount;
      if (OnDrawBackBuffer) OnDrawBackBuffer(this);
      FBackBufferDirty = false;
    }
    FLayersNeedRecompose = false;
  }
}

// Returns false without invalidating anything when the whole window must be repainted, and the
// caller must then do it. True means the work is done, even if the box was empty.
bool TRadudizView::InvalidateAllButShownRulers() {
  // A strip the window shows as it is now is not painted again with the image (a scroll moves
  // one strip, or none). Whatever else may draw over the strips repaints the whole window.
  if (!FRulers || FShowRulers.Empty() || OnDrawCanvas || FDrawVersion || !FHintText.empty()) return false;
  const Integer dw = GetDrawWidth(), dh = GetDrawHeight();
  // One rectangle: the image area and the strips beside it that changed (a single rectangle
  // costs the window far less to clip to than pieces).
  TRect box{RulerSize(0), RulerSize(1), dw - RulerSize(2), dh - RulerSize(3)};
  for (TRulerDir d : {rdHorizontal, rdVertical}) {
    if (!FRulers->StripNewerThanShown(d)) continue;
    const TRect r = d == rdHorizontal ? FRulers->HorizontalRect() : FRulers->VerticalRect();
    box = TRect{std::min(box.Left, r.Left), std::min(box.Top, r.Top), std::max(box.Right, r.Right),
                std::max(box.Bottom, r.Bottom)};
  }
  if (box.Right > box.Left && box.Bottom > box.Top) TWinControl::InvalidateRect(&box, false);
  return true;
}

void TRadudizView::Paint() {
  const Integer dw = GetDrawWidth(), dh = GetDrawHeight();
  const bool offscreen = FDisplayOptions.Contains(zvdoPaintWhenOffScreen);
  // Painting off screen makes up for a missing parent or an empty draw area, but not for a missing
  // window handle, since the canvas work below needs one.
  const bool nothing = !HandleAllocated() || ((!HasParentWindow() || dw == 0 || dh == 0) && !offscreen);
  if (!nothing) {
    try {
      if (Designing()) {
        TZVBackgroundParams p;
        p.Designing = true;
        p.Style = FBackgroundStyle;
        p.Color = Background();
        p.W = Width();
        p.H = Height();
        p.SecondColor = FGradientEndColor;
        p.ChessSize = FChessSize;
        p.ChessBrushStyle = FChessBrushStyle;
        p.UseSecondColor = FUseSecondChessColor;
        p.Wallpaper = FWallpaper.get();
        p.WallpaperStyle = FWallpaperStyle;
        PaintViewBackground(Canvas(), nullptr, p);
      } else {
        if (FPaintLock == 0) {
          TRect area{0, 0, dw, dh};
          // A pending recompose concerns the whole image, so the clip box is ignored then. A clip
          // box with a zero right or bottom edge is ignored too, and the full area stays.
          if (!FLayersNeedRecompose) {
            const TRect clip = Canvas()->ClipRect();
            if (clip.Right != 0 && clip.Bottom != 0) area = clip;
          }
          // Cuts the area down to the part inside the rulers, so the image blit does not run over
          // strips that may not be painted again in this pass.
          area.Left = std::max(area.Left, RulerSize(0));
          area.Top = std::max(area.Top, RulerSize(1));
          area.Right = std::min(area.Right, dw - RulerSize(2));
          area.Bottom = std::min(area.Bottom, dh - RulerSize(3));
          if (!FLayersNeedRecompose) area = InvalidImageArea(area);
          if (area.Right > area.Left && area.Bottom > area.Top) PaintRectangle(area);
          // Guides are drawn on the window after the blit, not in the back buffer, so switching
          // them needs no new composition and they are laid down again on each paint.
          if (FGridKind == zvdgGuideLines) DrawGuideLines(Canvas());
          else if (FGridKind == zvdgRulerGuides) DrawRulerGuides(Canvas());
          if (FShowShape != zvcsDefault && FMousePos.X >= 0)
            DrawZoneCursor(Canvas(), FShowShape, FZoneRect, true, Integer(Trunc(FShowH * FZoomY / 100)),
                           Integer(Trunc(FShowW * FZoomX / 100)), FMousePos);
          if (OnDrawCanvas) OnDrawCanvas(this, Canvas(), TRect{0, 0, dw, dh});
          // The rulers come after the OnDrawCanvas handler, so whatever it draws across the strips
          // ends up beneath them.
          if (FRulers) FRulers->Paint(Canvas());
        } else if (TBitmap* frame = FTransitions ? FTransitions->ShownBitmap() : nullptr) {
          // A running transition locks the view's own painting and shows its frame instead.
          Canvas()->BitBlt(0, 0, frame->Width(), frame->Height(), frame->Canvas(), 0, 0, cmSrcCopy);
        }
        FLayersNeedRecompose = false;
        if (OnPaint) OnPaint(this);
      }
    } catch (...) {
      // A failing layer never breaks the message loop; the failure goes to the debug log.
      WriteDebugLog("TRadudizView.Paint: " + ZVCurrentExceptionText());
    }
  }
  // Outside the try block, so the version text and the hint are still drawn after a layer has
  // failed.
  if (FDrawVersion && HandleAllocated()) DrawVersionText(Canvas());
  if (!FHintText.empty() && FEnableInteractionHints && HandleAllocated())
    DrawInteractionHint(Canvas(), FHintPos.X, FHintPos.Y, FHintText, FHintTemplate, FHintCentered);
  // A one-shot request: the flag is cleared once the cursor is set, and later paints leave the
  // cursor alone.
  if (FAutoCursors && FSetCursorAtPaint) {
    SetCursor(FCursorProp);
    FSetCursorAtPaint = false;
  }
}

TRect TRadudizView::InvalidImageArea(const TRect& Area) {
  // The invalid region can be pieces far apart whose bounding box is most of the view (the two
  // ruler strips after a pointer move): only the pieces that reach the image area count.
  TRegion rgn;
  // Without a clip region there is nothing to narrow, so the caller's area is kept as it is.
  if (!Canvas()->GetClipRgn(rgn)) return Area;
  // Two neighbouring points show the mapping. A difference of 1 on both axes means a plain shift
  // that Offset can undo; a mirrored axis gives -1.
  const TPoint o = Canvas()->LogicalToDevice(TPoint{0, 0}), o1 = Canvas()->LogicalToDevice(TPoint{1, 1});
  if (o1.X - o.X != 1 || o1.Y - o.Y != 1) return Area;  // a mirrored mapping keeps the box
  // The clip region is in device coordinates. With the origin at device (5, 7), device x 25
  // becomes logical 20, which can be compared with Area.
  rgn.Offset(-o.X, -o.Y);
  TRegion inside;
  inside.Combine(rgn, TRegion::CreateRect(Area.Left, Area.Top, Area.Right, Area.Bottom), RGN_AND);
  // Several pieces inside the image still give one bounding box. The zero rectangle for an empty
  // region fails Paint's size test, so no image is painted.
  return inside.IsEmpty() ? TRect{0, 0, 0, 0} : inside.Bounds();
}

// Brings the back buffer up to date, copies it to the window, then draws the selection and the
// tools' overlays on top. Those overlays must follow the blit, which would otherwise cover them.
void TRadudizView::PaintRectangle(const TRect& R) {
  if (!HasParentWindow() && !FDisplayOptions.Contains(zvdoPaintWhenOffScreen)) return;
  if (!FBackBuffer) return;
  // This check and LiveFillSelection can both mark the buffer dirty, so they come before the flag
  // is tested.
  if (InteractionNeedsBackBufferRepaint()) FBackBufferDirty = true;
  LiveFillSelection();
  const Integer dw = GetDrawWidth(), dh = GetDrawHeight();
  if (FBackBuffer->GetWidth() != dw || FBackBuffer->GetHeight() != dh || FBackBuffer->GetPixelFormat() != zv24RGB) {
    FBackBuffer->Allocate(dw, dh, zv24RGB);
    FBackBufferDirty = true;
  }
  if (FBackBufferDirty) {
    ComposeLayers(FBackBuffer.get(), &R, true, true);
    ++FComposeCount;
    if (OnDrawBackBuffer) OnDrawBackBuffer(this);
    FBackBufferDirty = false;
  }
  // Runs on each pass through here, even when the layers were not composed again, so the tools'
  // hook must cope with a buffer it may already have drawn on.
  PaintInteractionsBackBuffer();
  const Integer w = std::min(R.Right - R.Left, dw), h = std::min(R.Bottom - R.Top, dh);
  if (w > 0 && h > 0) DoBlit(R, w, h);
  PaintSelectionOnCanvas();
  PaintInteractionsCanvas(R);
  // A recreated window: the video notifications follow it.
  if (FLastBlitHandle != 0 && FLastBlitHandle != HandleValue()) GetIOComponent()->RebindVideoNotifications();
  FLastBlitHandle = HandleValue();
}

// Rebuilds the mask while a selection is being dragged, so that a filled or outer-marked selection
// follows the pointer. It does nothing unless one of those two options and one of the listed drags
// are active.
void TRadudizView::LiveFillSelection() {
  if (!LiveSelectionFill || !SelectionDrawingEnabled || !FSel->Visible) return;
  if (!FSelectionOptions.Contains(zvsoFilled) && !FSelectionOptions.Contains(zvsoMarkOuter)) return;
  if (!(RectangleDragging || EllipseDragging || ActiveSelectionGrip != TZVGrip::zvNone || MovedAsRectangle)) return;
  // A drag that adds to or cuts from the mask keeps what is there; a plain drag replaces it.
  const bool modified = (AllowAddSelection && (GetKeyState(VK_SHIFT) < 0 || ForcedBit(4))) || ForcedBit(0);
  // The mask must be emptied before EndSelection, or each repaint of a plain drag would add its
  // shape to the ones before.
  if (!modified) FMask->Clear();
  EndSelection();
  FBackBufferDirty = true;
}

void TRadudizView::DoBlit(const TRect& R, Integer W, Integer H) {
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  // The choice is made anew for each blit, so a change of screen depth or session in the global
  // settings takes effect at the next paint. FLastBlit keeps the result.
  FLastBlit = ChooseBlit(gs->ScreenColorDepth, FUseDrawDib, gs->RemoteSession,
                         FActsAsNavigator && (FNavigatorOptions & 2) != 0);
  TCanvas* dc = Canvas();
  TBitmap* bb = FBackBuffer->GetTBitmap();
  if (!bb) return;
  switch (FLastBlit) {
    case zvbkDrawDib: {
      // The back buffer described as a top-down 24-bit DIB (our rows are stored top first).
      Byte header[40] = {};
      // The first field of the header is its own size, 40 bytes. The fields not set here stay
      // zero, which for a DIB means uncompressed rows.
      ZVStoreLE32(header, 40);
      ZVStoreLE32(header + 4, uint32_t(bb->Width()));
      // A height of 600 is stored as -600, that is 0xFFFFFDA8. The value is widened to 64 bits
      // before it is negated and then cut to 32.
      ZVStoreLE32(header + 8, uint32_t(-Int64(bb->Height())));  // negative: the rows run top down
      ZVStoreLE16(header + 12, 1);                              // planes
      ZVStoreLE16(header + 14, 24);                             // bits per pixel
      std::unique_ptr<TZVDrawDibContext> ctx = OpenDrawDibContext();
      DrawDibToDC(ctx.get(), dc, R.Left, R.Top, W, H, header, 40, bb->Bits(), Int64(bb->RowBytes()) * bb->Height(),
                  R.Left, R.Top, W, H, 0);
      CloseDrawDibContext(ctx);
      break;
    }
    case zvbkHalftone: {
      // Source and destination have the same size, so nothing is scaled: the halftone mode serves
      // to map the colours to a shallower screen. The device context's old mode is put back for
      // later drawing.
      const Integer mode = dc->StretchBltMode();
      dc->SetStretchBltMode(HALFTONE);
      dc->StretchBlt(R.Left, R.Top, W, H, bb->Canvas(), R.Left, R.Top, W, H, SRCCOPY);
      dc->SetStretchBltMode(mode);
      break;
    }
    case zvbkNavigatorOverlay: DrawNavigatorOverlay(R); break;
    default: dc->BitBlt(R.Left, R.Top, W, H, bb->Canvas(), R.Left, R.Top, SRCCOPY); break;
  }
}

// Darkens a copy, not the back buffer itself. The buffer is reused by later paints without being
// composed again, so darkening it in place would make the image blacker each time.
void TRadudizView::DrawNavigatorOverlay(const TRect& R) {
  const Integer dw = GetDrawWidth(), dh = GetDrawHeight();
  if (!FNavOverlay) {
    FNavOverlay = std::make_unique<TZVBitmap>();
    FNavOverlay->SetLocation(zvTBitmap);
  }
  if (FNavOverlay->GetWidth() != dw || FNavOverlay->GetHeight() != dh) {
    FNavOverlay->Allocate(dw, dh, zv24RGB);
    FNavOverlay->Fill(0);
  }
  // Refreshes just the part being painted, which also removes the darkening that an earlier pass
  // left there.
  FBackBuffer->CopyRectTo(FNavOverlay.get(), R.Left, R.Top, R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top, false);
  // Outside the visible-part rectangle (the navigator's selection) the image is darkened: black
  // laid over it at transparency 150.
  if (SelectionPresent && CurrentLayer()) {
    const TRect& lr = CurrentLayer()->ClientRect();
    // The right and bottom of the selection are inclusive, so 1 is added before the conversion to
    // get an exclusive client edge that covers the last pixel at any zoom.
    const TRect sel{BitmapToClientX(SelectionLeft(), true), BitmapToClientY(SelectionTop(), true),
                    BitmapToClientX(SelectionRight() + 1, true), BitmapToClientY(SelectionBottom() + 1, true)};
    // The loop stays within the layer, the painted part and the bitmap at once. The row writes
    // below depend on these limits, as they make no check of their own.
    const Integer x1 = std::max({lr.Left, R.Left, 0}), x2 = std::min({lr.Right, R.Right, dw});
    const Integer y1 = std::max({lr.Top, R.Top, 0}), y2 = std::min({lr.Bottom, R.Bottom, dh});
    for (Integer y = y1; y < y2; ++y) {
      auto* row = static_cast<Byte*>(FNavOverlay->GetScanline(y));
      for (Integer x = x1; x < x2; ++x) {
        if (x >= sel.Left && x < sel.Right && y >= sel.Top && y < sel.Bottom) continue;
        // Transparency 150 leaves 255 - 150 = 105 parts of the image, so a channel value of 200
        // becomes 82 and 255 becomes 105. The three bytes are the pixel's colour channels.
        for (Integer c = 0; c < 3; ++c) row[3 * x + c] = Byte(row[3 * x + c] * 105 / 255);
      }
    }
  }
  TBitmap* ob = FNavOverlay->GetTBitmap();
  if (ob) Canvas()->BitBlt(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top, ob->Canvas(), R.Left, R.Top, SRCCOPY);
}

// The flag is set even without a window, so the change is not lost and the next paint composes it.
void TRadudizView::InvalidateClientRect(const TRect& R, bool PaintNowFlag) {
  FBackBufferDirty = true;
  if (!HandleAllocated()) return;
  TWinControl::InvalidateRect(&R, false);
  if (PaintNowFlag) TWinControl::Update();
}

// Only gathers the area; MouseMove passes the union to the window once its step is over. A
// rectangle whose left and right are both 0 counts as nothing.
void TRadudizView::InvalidateBitmapRect(const TRect& R) {
  if (R.Left == 0 && R.Right == 0) return;
  // The first rectangle replaces the empty one, because a union with zeros would stretch to the
  // corner. (50, 60, 80, 90) followed by (10, 70, 60, 120) gives (10, 60, 80, 120).
  if (FDirtyRect.Left == 0 && FDirtyRect.Right == 0 && FDirtyRect.Top == 0 && FDirtyRect.Bottom == 0) {
    FDirtyRect = R;
    return;
  }
  FDirtyRect.Left = std::min(FDirtyRect.Left, R.Left);
  FDirtyRect.Top = std::min(FDirtyRect.Top, R.Top);
  FDirtyRect.Right = std::max(FDirtyRect.Right, R.Right);
  FDirtyRect.Bottom = std::max(FDirtyRect.Bottom, R.Bottom);
}

TBitmap* TRadudizView::GetBackBufferBitmap() { return FBackBuffer ? FBackBuffer->GetTBitmap() : nullptr; }

// ---------------------------------------------------------------------------------------------
// Interaction hooks

void TRadudizView::PaintInteractionsBackBuffer() {
  for (auto& i : FInteractions)
    if (i->Enabled) i->PaintBackBuffer();
}

void TRadudizView::PaintInteractionsCanvas(const TRect& R) {
  for (auto& i : FInteractions)
    if (i->Enabled) i->PaintCanvas(R);
}

// Stops at the first tool that says yes, so the later ones are not asked. A tool must not count on
// this call for work it needs done on each paint.
bool TRadudizView::InteractionNeedsBackBufferRepaint() {
  for (auto& i : FInteractions)
    if (i->Enabled && i->NeedsBackBufferRepaint()) return true;
  return false;
}

bool TRadudizView::InteractionIsEditingLayer(Integer Layer) {
  for (auto& i : FInteractions)
    if (i->Enabled && i->IsEditingLayer(Layer)) return true;
  return false;
}

void TRadudizView::NotifyInteractionsImageChanged() {
  for (auto& i : FInteractions)
    if (i->Enabled) i->ImageChanged();
}

void TRadudizView::BringInWorkBeforeStep() {
  for (auto& i : FInteractions)
    if (i->Enabled) i->BringInWorkBeforeStep();
}

// ---------------------------------------------------------------------------------------------
// Setters of the appearance

void TRadudizView::SetBackgroundStyle(TZVBackgroundStyle Value) {
  FBackgroundStyle = Value;
  Invalidate();
  SetUpdateReason(zvurAppearance);
  Update();
}

void TRadudizView::SetGradientEndColor(TColor Value) {
  FGradientEndColor = Value;
  SetUpdateReason(zvurAppearance);
  Update();
}

void TRadudizView::SetChessboardStyle(Integer Size, TBrushStyle BrushStyle, TColor Color, TColor SecondColor) {
  FChessSize = Size;
  FChessBrushStyle = BrushStyle;
  // kZVNoColor stands for "not given": the first colour then stays as it is, and a missing second
  // colour turns two-colour drawing off.
  FUseSecondChessColor = SecondColor != kZVNoColor;
  if (Color != kZVNoColor) SetBackground(Color);
  // The second chessboard colour shares its field with the gradient's end colour, so setting it
  // here changes a gradient background as well.
  if (SecondColor != kZVNoColor) SetGradientEndColor(SecondColor);
}

void TRadudizView::SetWallpaper(const TPicture* Value) {
  // A null value is replaced by an empty picture, so FWallpaper still points to an object and the
  // next Assign works.
  if (Value) FWallpaper->Assign(Value);
  else FWallpaper = std::make_unique<TPicture>();
  SetUpdateReason(zvurAppearance);
  Update();
}

void TRadudizView::SetWallpaperStyle(TZVWallpaperStyle Value) {
  if (Value == FWallpaperStyle) return;
  FWallpaperStyle = Value;
  SetUpdateReason(zvurAppearance);
  Update();
}

void TRadudizView::SetDisplayGridKind(TZVGridKind Value) {
  FGridKind = Value;
  SetUpdateReason(zvurAppearance);
  Update();
}

void TRadudizView::SetShowRulers(TRulerDirs Value) {
  if (Value == FShowRulers) return;
  FShowRulers = Value;
  SetUpdateReason(zvurAppearance);
  Update();
}

void TRadudizView::SetZoomFilter(TResampleFilter Value) {
  if (Value == FZoomFilter) return;
  // Both filters are set, so the new one applies at once, even while a delayed zoom is using
  // another for the moment.
  FZoomFilter = FFilterInUse = Value;
  Update();
}

void TRadudizView::SetDrawVersion(bool Value) {
  FDrawVersion = Value;
  // The version text is drawn straight on the window, so a repaint is enough and the layers need
  // no new composition.
  PaintNow();
}

// ---------------------------------------------------------------------------------------------
// Delayed zoom filter

void TRadudizView::DelayZoomFilterArm(bool Stop) {
  // Stopping ends the outline pause, and it updates the view only if a delayed redraw was still
  // due, so that redraw is brought forward rather than lost.
  if (Stop) {
    FOutlineCountdown = 0;
    if (FDelayedDraw > 0) {
      FDelayedDraw = 0;
      Update();
    }
    return;
  }
  // At 100 percent on both axes there is nothing to resample, so no delayed redraw is armed.
  // Arming again restarts the count, which puts the redraw off while zooming goes on.
  if (FDelayZoomFilter && FZoomFilter != rfNone && (FZoomX != 100 || FZoomY != 100)) FDelayedDraw = DelayedDrawCount;
  FOutlineCountdown = 2;
  UpdateSelectionTimer();
}

void TRadudizView::SelectionTimerTick() {
  if (FDelayedDraw > 0) {
    // Counts down to one single update. With a count of 3, the third tick reaches 0 and redraws,
    // and later ticks skip the block.
    --FDelayedDraw;
    if (FDelayedDraw == 0) Update();
  }
  if (FOutlineCountdown > 0) --FOutlineCountdown;
}

// ---------------------------------------------------------------------------------------------
// Blurred background

void TRadudizView::BuildBlurredBackground(TZVBitmap* Source) {
  // Cleared before anything can fail, so a build that throws is not repeated until the background
  // is marked stale again.
  FBlurredStale = false;
  if (!FBlurred) FBlurred = std::make_unique<TZVBitmap>();
  FBlurred->MakeEmpty();
  if (!Source || Source->IsEmpty()) return;
  try {
    const Integer dw = GetDrawWidth(), dh = GetDrawHeight();
    FBlurred->Allocate(dw, dh, zv24RGB);
    // Fills with the view's own colour first, so that no pixel is left undefined where the
    // stretched picture does not reach.
    FBlurred->Fill(double(ColorToRGB(Background())));
    TRect r;
    CalcFitRect(Source->GetWidth(), Source->GetHeight(), dw, dh, 0, 0, TZVFitOptions{.FillPercent = 100, .Fill = true},
                r);
    Source->StretchDrawTo(FBlurred.get(), r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, 0, 0, Source->GetWidth(),
                          Source->GetHeight(), false, 255, rfFastLinear, zvboNormal, 0.75);
    GaussianBlur(FBlurred.get(), this, nullptr, 8);
  } catch (...) {
    // Painting goes on without the blurred background; the failure goes to the debug log.
    WriteDebugLog("TRadudizView.BuildBlurredBackground: " + ZVCurrentExceptionText());
    // Throws away a half-built picture, so painting finds an empty bitmap and not a partly drawn
    // one.
    FBlurred->MakeEmpty();
  }
}

// ---------------------------------------------------------------------------------------------
// Grids and texts

namespace {
// Returns the shared pen if there is one, otherwise the caller's Local, set to invert what lies
// beneath so that lines show on light and dark images. The caller must keep Local alive while it
// uses the pointer, and must not delete the result.
TPen* GridPenOrLocal(TPen& Local) {
  if (TPen* p = GetGlobalSettings()->GridPen) return p;
  Local.SetMode(pmNot);
  Local.SetStyle(psSolid);
  Local.SetWidth(1);
  return &Local;
}
}  // namespace

void TRadudizView::DrawRulerGuides(TCanvas* Canvas) {
  if (!FRulers || !Canvas) return;
  TPen local;
  Canvas->Pen()->Assign(*GridPenOrLocal(local));
  const Integer dw = GetDrawWidth(), dh = GetDrawHeight();
  const Integer l = RulerSize(0), t = RulerSize(1), r = RulerSize(2), b = RulerSize(3);
  for (const TZVRuler* ru : {FRulers->Vertical(), FRulers->Horizontal()}) {
    const bool vert = ru->Orientation() == 1;
    if (!FShowRulers.Contains(vert ? rdVertical : rdHorizontal)) continue;
    double step, minor;
    if (!ru->EffectiveSteps(step, minor)) continue;
    const double scale = ru->Scale(), start = ru->Start();
    // Counts the steps that fit along the view, plus one. A height of 600 at scale 2 with step 50
    // gives 600 / 2 / 50 + 1 = 7.
    const double n = std::floor((vert ? dh : dw) / scale / step) + 1;
    // Skips a ruler whose scale or step gives an infinite or undefined count, and one whose lines
    // would be so many that the paint would stall.
    if (!std::isfinite(n) || n > 65536) continue;
    const double extent = vert ? FCoreBitmap->GetHeight() : FCoreBitmap->GetWidth();
    for (Int64 k = 0; k <= Int64(n); ++k) {
      // Begins at a multiple of the step near the start. With start 130, step 50 and scale 2, the
      // first value is 100, at offset -60, which is skipped on a ruler that is not reversed; the
      // next is 150, at offset 40.
      const double v = step * double(Trunc(start / step) + k);
      const Integer d = Integer(Round((v - start) * scale));
      // Without GreyOutside, guides are kept to values from 0 to the image's size, both ends
      // included.
      if (!(ru->GreyOutside || (v >= 0 && v <= extent))) continue;
      if (vert) {
        // A reversed ruler measures from the opposite side, so the offset is taken from the bottom
        // edge inside the strip instead of being added to the top.
        const Integer y = ru->Reversed ? dh - b - d : t + d;
        if (y <= t) continue;
        Canvas->MoveTo(l, y);
        Canvas->LineTo(dw - r, y);
      } else {
        const Integer x = ru->Reversed ? dw - r - d : l + d;
        if (x <= l) continue;
        Canvas->MoveTo(x, t);
        Canvas->LineTo(x, dh - b);
      }
    }
  }
}

void TRadudizView::DrawPixelGrid(TBitmap* Bitmap) {
  if (FGridKind != zvdgPixelGrid || !Bitmap) return;
  // -1 follows the current layer. An index beyond the end falls back to the last layer, so the
  // grid outlives the removal of layers.
  TZVLayer* layer = FPixelGridLayer == -1 ? CurrentLayer() : GetLayer(std::min(FPixelGridLayer, GetLayerCount() - 1));
  if (!layer || !layer->Visible()) return;
  const Integer minZoom = GetGlobalSettings()->PixelGridMinZoom;
  // The grid is left out only when both zooms are below the minimum; one axis at or above it is
  // enough to show the lines.
  if (FZoomX < minZoom && FZoomY < minZoom) return;
  if (FCanvasRect.Right <= 1 && FCanvasRect.Bottom <= 1) return;
  TPen local;
  TPen* grid = GridPenOrLocal(local);
  TCanvas* c = Bitmap->Canvas();
  const TPenMode normal = grid->Mode();
  // Every period-th line is drawn in a contrasting mode: copy where the grid normally inverts,
  // inverted copy where it normally copies. A period of 1 or less turns this off.
  const TPenMode major = normal == pmCopy ? pmNotCopy : pmCopy;
  const Integer period = GetGlobalSettings()->GuideLineHighlightStep;
  c->Pen()->Assign(*grid);
  const auto& a = layer->DrawArea();
  const Integer x = a[0], y = a[1], w = a[2], h = a[3], sw = a[6], sh = a[7];
  // Both sizes are divisors in the loops below, so an empty source area must leave here.
  if (sw <= 0 || sh <= 0) return;
  for (Integer i = 0; i <= sw; ++i) {
    c->Pen()->SetMode(period > 1 && i % period == 0 ? major : normal);
    const Integer lx = Integer(Round(double(i) * w / sw + x));
    c->MoveTo(lx, y);
    c->LineTo(lx, y + h);
  }
  for (Integer i = 0; i <= sh; ++i) {
    c->Pen()->SetMode(period > 1 && i % period == 0 ? major : normal);
    const Integer ly = Integer(Round(double(i) * h / sh + y));
    c->MoveTo(x, ly);
    c->LineTo(x + w, ly);
  }
  c->Pen()->SetMode(normal);
  // A negative coordinate means no pixel is highlighted. Otherwise the frame runs from the pixel's
  // own edge to that of the next one, hence the + 1 below.
  if (FPixelGridHighlight.X >= 0 && FPixelGridHighlight.Y >= 0) {
    const Integer x1 = layer->LayerToClientX(FPixelGridHighlight.X), y1 = layer->LayerToClientY(FPixelGridHighlight.Y);
    const Integer x2 = layer->LayerToClientX(FPixelGridHighlight.X + 1);
    const Integer y2 = layer->LayerToClientY(FPixelGridHighlight.Y + 1);
    c->Pen()->SetMode(pmCopy);
    c->Pen()->SetColor(FPixelGridHighlightColor);
    c->Pen()->SetWidth(2);
    // A clear brush keeps the pixel's colour visible inside the frame.
    c->Brush()->SetStyle(bsClear);
    c->RoundRect(x1, y1, x2, y2, 5, 5);
    // The frame changed the pen's mode, colour and width, so the grid pen is assigned again for
    // whoever draws on this canvas next.
    c->Pen()->Assign(*grid);
  }
}

void TRadudizView::DrawGuideLines(TCanvas* Canvas) {
  TPen local;
  TPen* grid = GridPenOrLocal(local);
  const TPenMode normal = grid->Mode();
  const TPenMode major = normal == pmCopy ? pmNotCopy : pmCopy;
  const Integer period = GetGlobalSettings()->GuideLineHighlightStep;
  const Integer d = GetGlobalSettings()->GuideLineSpacing;
  const Integer dw = std::max(1, GetDrawWidth()), dh = std::max(1, GetDrawHeight());
  const Integer ew = FExtentWidth, eh = FExtentHeight;
  // Leaves before the division by eh further down; with an empty extent there is nothing to divide
  // into parts.
  if (ew <= 0 || eh <= 0) return;
  Canvas->Pen()->Assign(*grid);
  // Scales the setting by the share of the view that the image fills, and takes the larger axis.
  // With d = 10, a 400 by 600 image in an 800 by 600 view gives 5 and 10, so n is 10.
  const Integer n = std::max<Integer>(
      1, Integer(std::max(Round(double(d) * ew / dw), Round(double(d) * eh / dh))));
  // In a view taller than wide, n is used as it is; otherwise it follows the image's proportions.
  // With n = 10 and a 400 by 600 image, that is 6.67, so 7 columns.
  const Integer columns = dh > dw ? n : Integer(Round(double(n) * ew / eh));
  for (Integer i = 1; i <= columns; ++i) {
    Canvas->Pen()->SetMode(period > 1 && i % period == 0 ? major : normal);
    // Dividing by columns + 1 spaces the lines evenly and keeps them off the borders: 7 columns
    // over 400 pixels stand at 50, 100 and so on up to 350, plus the offset.
    const Integer x = Integer(Round(double(i) * ew / (columns + 1))) + FOffsetX;
    Canvas->MoveTo(x, FOffsetY);
    Canvas->LineTo(x, FOffsetY + eh);
  }
  // At least one row is drawn, while the number of columns can round down to 0 for a very narrow
  // image.
  const Integer rows = std::max<Integer>(1, Integer(Round(double(d) * eh / dh)));
  for (Integer j = 1; j <= rows; ++j) {
    Canvas->Pen()->SetMode(period > 1 && j % period == 0 ? major : normal);
    const Integer y = Integer(Round(double(j) * eh / (rows + 1))) + FOffsetY;
    Canvas->MoveTo(FOffsetX, y);
    Canvas->LineTo(FOffsetX + ew, y);
  }
  Canvas->Pen()->SetMode(normal);
}

void TRadudizView::DrawVersionText(TCanvas* Canvas) {
  // The font must be set before the text is measured, since the corner position below comes from
  // its width and height.
  Canvas->Font()->SetName("Arial");
  Canvas->Font()->SetHeight(13);
  Canvas->Font()->SetColor(clBlack);
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(clWhite);
  const std::string text = std::string("Radudiz Version ") + kRadudizVersion + " - 13/12/2026";
  const Integer x = GetDrawWidth() - Canvas->TextWidth(text) - RulerSize(2);
  const Integer y = GetDrawHeight() - Canvas->TextHeight(text) - RulerSize(3);
  Canvas->TextOut(x, y, text);
}

// ---------------------------------------------------------------------------------------------
// Messages

void TRadudizView::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    // The erase message does not reach the base class, so the background is not wiped before the
    // image is drawn over it, which would flicker.
    case WM_ERASEBKGND: Message.Result = 0; return;
    case WM_SIZE: WMSize(Message); return;
    case WM_HSCROLL: WMScroll(Message, true); return;
    case WM_VSCROLL: WMScroll(Message, false); return;
    case WM_MOUSEWHEEL: WMMouseWheel(Message); return;
    case WM_GESTURENOTIFY: WMGestureNotify(Message); return;
    case WM_GESTURE: WMGesture(Message); return;
    case CN_KEYDOWN:
    case CN_SYSKEYDOWN:
    case CN_KEYUP: {
      // The layer shortcuts consume Delete (the key becomes 0); the tools still see the key.
      const Word key = Word(Message.WParam);
      TZVView::WndProc(Message);
      const bool down = Message.Msg != CN_KEYUP;
      DispatchKeyChange(key, Cardinal(Message.LParam), down);
      // Reads WParam again after the base class has run, so this handler gets 0 for a key that was
      // consumed, whereas the tools above got the original key.
      if (OnVirtualKey) OnVirtualKey(this, Cardinal(Message.WParam), Cardinal(Message.LParam), down);
      return;
    }
    case CM_WANTSPECIALKEY: {
      TZVView::WndProc(Message);
      bool handled = false;
      const Word key = Word(Message.WParam);
      if (OnSpecialKey) OnSpecialKey(this, key, KeyDataToShiftState(Message.LParam), handled);
      if (handled) {
        Message.Result = 1;
      } else if (key >= VK_LEFT && key <= VK_DOWN) {
        Message.Result = 1;
        HandleArrowKey(key, KeyDataToShiftState(Message.LParam));
        if (!FShowRulers.Empty()) FRulers->KeyMove(key, KeyDataToShiftState(Message.LParam));
      }
      return;
    }
    case CM_MOUSELEAVE:
      TZVView::WndProc(Message);
      DispatchMouseLeave();
      return;
    case WM_TIMER: WMTimer(Message); return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      TZVView::WndProc(Message);
      // Whatever the view draws differently with and without the focus is refreshed in both
      // directions.
      Invalidate();
      return;
    case WM_MOUSEMOVE: {
      TWMMouse m(Message);
      FMousePos = TPoint{m.XPos, m.YPos};
      if (FShowShape != zvcsDefault && HandleAllocated()) {
        // The zone follows the pointer: repaint where it was and where it goes.
        TRect old = FZoneRect;
        if (old.Right > old.Left) TWinControl::InvalidateRect(&old, false);
        // The 30 extra pixels leave room around the zone. A width of 200 at zoom 50 gives 130, so
        // with the pointer at x = 300 the area runs from 235 to 366.
        const Integer w = Integer(Trunc(FShowW * FZoomX / 100)) + 30, h = Integer(Trunc(FShowH * FZoomY / 100)) + 30;
        const TRect now{FMousePos.X - w / 2, FMousePos.Y - h / 2, FMousePos.X + w / 2 + 1, FMousePos.Y + h / 2 + 1};
        TWinControl::InvalidateRect(&now, false);
      }
      TZVView::WndProc(Message);
      return;
    }
    case ZVM_IOUPDATE:
      // A worker finished loading into the view's image: the view updates and announces the
      // change as a load, as the same load on this thread does.
      Update();
      ImageChange(zvcsLoaded);
      return;
    case ZVM_DSHOWNEWFRAME:
      DShowNewFrame(reinterpret_cast<TZVDirectShow*>(Message.LParam));
      return;
    case ZVM_DSHOWEVENT:
      DShowEvent(reinterpret_cast<TZVDirectShow*>(Message.LParam));
      return;
    case ZVM_IOPROGRESS:
      if (FOnProgress) FOnProgress(this, Integer(Message.WParam));
      return;
    case ZVM_IOFINISHWORK:
      if (FOnFinishWork) FOnFinishWork(this);
      return;
    case ZVM_MFNOTIFY:
      // A message without an object is dropped. The notification type is the low byte of WParam,
      // so 0x0103 gives type 3.
      if (Message.LParam != 0 && OnMediaFoundationNotify)
        OnMediaFoundationNotify(this, reinterpret_cast<TObject*>(Message.LParam),
                                TZVMediaFountationNotifyType(Message.WParam & 0xFF));
      return;
    default: TZVView::WndProc(Message);
  }
}

// A new frame of the video graph: its notifications stay off while the handler runs, so frames
// that arrive meanwhile are dropped rather than queued. Messages of a graph that is gone are
// dropped too.
void TRadudizView::DShowNewFrame(TZVDirectShow* Graph) {
  // The pointer comes from a queued message and may outlive its graph, so it must be checked as
  // live before it is dereferenced.
  if (!TZVDirectShow::IsLive(Graph)) return;
  Graph->FrameNotificationsEnabled = false;
  // Restores notifications on every way out, including an exception from the handler; without
  // that, the video would stop delivering frames.
  const auto restore = ZVOnScopeExit([&] { Graph->FrameNotificationsEnabled = true; });
  if (Graph->IsConnected() && OnDShowNewFrame) OnDShowNewFrame(this);
}

// A graph event: for the handler, or taken here (completion marks the end of the stream).
void TRadudizView::DShowEvent(TZVDirectShow* Graph) {
  if (!TZVDirectShow::IsLive(Graph) || !Graph->IsConnected()) return;
  // An assigned handler takes over completely: no event is fetched here and EndOfStream is not
  // set, so the handler has to do both if it needs them.
  if (OnDShowEvent) {
    OnDShowEvent(this);
    return;
  }
  Integer code = 0;
  if (Graph->GetNextEvent(code) && code == 1) Graph->EndOfStream = true;
}

void TRadudizView::CreateParams(TCreateParams& Params) {
  // The scroll bars show only when Update finds something to scroll.
  TZVView::CreateParams(Params);
  // Must follow the base class call, which fills in the style that these two bits are removed
  // from.
  Params.Style &= ~(WS_HSCROLL | WS_VSCROLL);
}

// ---------------------------------------------------------------------------------------------
// Start-up hooks: the grid pen

void SetUpInvertPen() {
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  // An existing pen is kept and set up again, so pointers to it stay valid and a second call leaks
  // nothing.
  if (!gs->GridPen) gs->GridPen = new TPen();
  gs->GridPen->SetMode(pmNot);
  gs->GridPen->SetStyle(psSolid);
  gs->GridPen->SetWidth(1);
}

void FreeInvertPen() {
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  delete gs->GridPen;
  // With the pointer back at null, the grid drawing falls back to its local pen, and a second call
  // deletes nothing.
  gs->GridPen = nullptr;
}
