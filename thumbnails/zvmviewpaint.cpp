// TRadudizMView: painting. Everything is drawn into one back buffer (24-bit, platform bitmap
// storage) and copied once onto the control: the background and wallpaper, every visible cell
// with its background, picture, texts, frame, check box and buttons, the column header, the
// rubber band, and the pictures that stand in for images that cannot be shown.
#include <algorithm>
#include <filesystem>
#include "StrUtils.h"
#include "private/zvmviewres.h"
#include "radudizproc_filters.h"
#include "radudizproc_resize.h"
#include "zvannot.h"
#include "zvgeometry.h"
#include "zvioparams.h"
#include "zvlibrary.h"
#include "zvmultiparams.h"
#include "zvhintbox.h"
#include "Messages.h"
#include "zvmviewshell.h"
#include "zvmview.h"
#include "zvmviewanim.h"
#include "zvsettings.h"
#include "zvshapes.h"
#include "zvtexthelpers.h"
#include "zvvirtlist.h"
#include "zvwordtable.h"
#include "zvxTransitions.h"
#include "zvscopeexit.h"

// Working data of one cell for one paint. PaintOneThumbnail creates it, SetUpCell, GetCellTexts
// and ComputeCellColors fill it, and the drawing steps read it, so the order of those calls
// matters.
struct TRadudizMView::TZVMCellPaint {
  TZVImageInfo* Entry = nullptr;
  Integer Index = -1;
  bool Selected = false, Hovered = false;
  TResampleFilter F = rfFastLinear;
  // Gaps left, right, above and below the picture, then the width of the text column beside it (0
  // when the texts stand above and below) and the height kept for the info text.
  Integer L = 0, R = 0, U = 0, D = 0, T = 0, I = 0;
  // Box size, box corner in window coordinates, and the size of the area left for the picture once
  // gaps and texts are taken off.
  Integer W1 = 0, H1 = 0, X0 = 0, Y0 = 0, AW = 0, AH = 0;
  // Either flag makes PaintCellBorder draw nothing: the cell then has a frame picture or is drawn
  // with the help of OnBeforeImageDrawEx.
  bool FrameUsed = false, ExUsed = false;
  std::array<WideString, 3> Texts;  // by TZVMTextPos
  Integer BGW = 0;                  // background width; 0: the box width
  TColor BG = clNone, BC = clNone;
  Integer BW = 0;
  TZVBackgroundStyle BGStyle = zvbsSolid;
  // Set by the first text drawn. Later texts of the cell use it for their margin and position, and
  // to give way when there is no room.
  bool TextDrawn = false;
  bool Drawn = false;  // a picture was drawn at PX, PY (PW x PH)
  Integer PX = 0, PY = 0, PW = 0, PH = 0;
  Integer Width() const { return BGW > 0 ? BGW : W1; }
};

namespace {

std::string MViewPaintUpper(std::string S) {
  // Only ASCII letters change, so the bytes of longer UTF-8 characters stay intact.
  for (char& c : S)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return S;
}

// The interface word of a text kind's column title.
TZVWordId MViewColumnTitleWord(TZVRadudizMViewDefaultText Kind) {
  // Kinds that differ in format share a title, and a date combined with the size goes under the
  // title of its date.
  switch (Kind) {
    case zvdtFilename:
    case zvdtFilenameNoExt: return 254;  // Filename
    case zvdtFilePath: return 255;       // Folder
    case zvdtImageDimensions: return 256;
    case zvdtImageDimAndSize: return 260;  // Properties
    case zvdtFileSize: return 96;          // Size
    case zvdtFileCreateDate:
    case zvdtFileCreateDateTime:
    case zvdtFileCreateDateAndSize: return 258;
    case zvdtFileEditDate:
    case zvdtFileEditDateTime:
    case zvdtFileEditDateAndSize: return 259;
    case zvdtFileType:
    case zvdtFileExt: return 257;  // Type
    default: break;
  }
  // The layer kinds by number: 15 .. 17 Name, 18 Description, 19 Type, 20 and 22 Position, 21 Size.
  switch (static_cast<Integer>(Kind)) {
    case 15:
    case 16:
    case 17: return 51;
    case 18: return 52;
    case 19: return 257;
    case 20:
    case 22: return 95;
    case 21: return 96;
    default: return 261;  // Caption
  }
}

// Resamples Source to W x H with Filter into a new 24-bit picture (a copy when the size is kept).
std::unique_ptr<TZVBitmap> MViewResampled(TZVBitmap* Source, Integer W, Integer H, TResampleFilter Filter) {
  auto out = std::make_unique<TZVBitmap>();
  // A size below 1 gives an empty bitmap and not null, so callers test IsEmpty.
  if (W < 1 || H < 1) return out;
  if (Source->Width() == W && Source->Height() == H) {
    out->Assign(Source);
  } else if (Source->PixelFormat() == zv1g && (W < Source->Width() || H < Source->Height())) {
    // A 1-bit picture shrinks to grey: linear into 24 bits.
    TZVBitmap grey;
    // Converted in a copy, because Source may be the stored image itself.
    grey.Assign(Source);
    grey.ConvertPixelFormat(zv24RGB);
    out->Allocate(W, H, zv24RGB);
    ResampleBitmapTo(&grey, out.get(), rfFastLinear, nullptr, nullptr);
  } else {
    out->Allocate(W, H, zv24RGB);
    ResampleBitmapTo(Source, out.get(), Filter, nullptr, nullptr);
  }
  // Assign takes over the format of Source, so a picture copied at its own size may still need
  // converting.
  if (out->PixelFormat() != zv24RGB) out->ConvertPixelFormat(zv24RGB);
  return out;
}

}  // namespace

// ---- the paint ----

TRadudizMView::TZVMBlitKind TRadudizMView::ChooseBlit(Integer ScreenBits, bool RemoteSession) {
  // Screens of 24 bits or more and remote sessions get the plain copy. A local 16-bit screen gets
  // the halftone stretch, which softens the loss of colours.
  return ScreenBits > 23 || RemoteSession ? zvmbBitBlt : zvmbHalftone;
}

void TRadudizMView::Paint() {
  try {
    PaintToCanvas(Canvas());
  } catch (const std::exception& e) {
    // As the image view does: a cell that fails to draw never breaks the message loop.
    WriteDebugLog(std::string("TRadudizMView.Paint: ") + e.what());
  }
  // Raised after a failed paint as well, since the exception has been dealt with above.
  if (OnAfterEvent) OnAfterEvent(this, zvaePaint);
}

void TRadudizMView::PaintToCanvas(TCanvas* Target) {
  const Integer cw = ClientWidth(), ch = ClientHeight();
  if (!HandleAllocated() || cw <= 0 || ch <= 0 || !Target) return;
  // A running transition is tested before FPaintLock, so its frames still appear while painting is
  // locked.
  if (TBitmap* shown = FTransition ? FTransition->ShownBitmap() : nullptr) {
    PaintTransitionFrame(Target, shown);
    return;
  }
  if (FPaintLock > 0) return;
  if (!FBackBuffer) {
    FBackBuffer = std::make_unique<TZVBitmap>();
    FBackBuffer->SetLocation(zvTBitmap);
  }
  // The buffer is kept from paint to paint and allocated again just for a new client size or
  // another format.
  if (FBackBuffer->Width() != cw || FBackBuffer->Height() != ch || FBackBuffer->PixelFormat() != zv24RGB)
    FBackBuffer->Allocate(cw, ch, zv24RGB);
  // While FImagesUpdate is not 0 neither branch draws, and the copy below shows the buffer as the
  // last paint left it.
  if (FImagesUpdate == 0 && FAnimation && FAnimation->NeedsPainting) {
    // An attached animation layout paints the images itself, over the view's background.
    PaintViewBackgroundAndWallpaper(FBackBuffer.get());
    FAnimation->Paint(FBackBuffer.get());
  } else if (FImagesUpdate == 0) {
    PaintThumbnails(FBackBuffer.get());
    // Drawn over the finished thumbnails, so that its half-transparent fill tints them.
    if (FRubberBand)
      FBackBuffer->DrawRectangle(std::min(FRubberFrom.X, FRubberTo.X), std::min(FRubberFrom.Y, FRubberTo.Y),
                                 std::max(FRubberFrom.X, FRubberTo.X), std::max(FRubberFrom.Y, FRubberTo.Y),
                                 TColor(0x85664F), 1, 255, TColor(0x85664F), 128);
  }
  TBitmap* bb = FBackBuffer->GetTBitmap();
  if (!bb) return;
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  FLastBlit = ChooseBlit(gs->ScreenColorDepth, gs->RemoteSession);
  if (FLastBlit == zvmbBitBlt) {
    Target->BitBlt(0, 0, cw, ch, bb->Canvas(), 0, 0, SRCCOPY);
  } else {
    const Integer mode = Target->StretchBltMode();
    // Source and target have the same size: the stretch is used for its halftone colour reduction.
    // The mode is put back because the canvas belongs to the caller.
    Target->SetStretchBltMode(HALFTONE);
    Target->StretchBlt(0, 0, cw, ch, bb->Canvas(), 0, 0, cw, ch, SRCCOPY);
    Target->SetStretchBltMode(mode);
  }
}

void TRadudizMView::PaintViewBackgroundAndWallpaper(TZVBitmap* Bitmap) {
  TCanvas* cv = Bitmap->GetCanvas();
  TZVBackgroundParams p;
  p.Style = FBackgroundStyle;
  p.Color = Background();
  p.W = Bitmap->Width();
  p.H = Bitmap->Height();
  p.ChessSize = FChessboardSize;
  p.ChessBrushStyle = FChessboardBrushStyle;
  p.UseSecondColor = FChessboardSecondColor;
  p.SecondColor = FGradientEndColor;
  PaintViewBackground(cv, Bitmap->GetTBitmap(), p);
  TGraphic* g = FWallpaper->Graphic();
  // Without a wallpaper picture the plain background stays. Otherwise the picture is drawn over it
  // and hides it where it covers it.
  if (!g || g->Empty()) return;
  if (FWallpaperStyle == zvwoStretch) cv->StretchDraw(TRect{0, 0, p.W, p.H}, g);
  else if (FWallpaperStyle == zvwoTile) TileWallpaperOnCanvas(cv, p.W, p.H, g);
  else cv->Draw(0, 0, g);
}

// Keeps the sizes for DrawPlaceholderIcon, which may run on a loading thread and then uses these
// values rather than asking for the layout itself.
void TRadudizMView::RememberPlaceholderSizes() {
  const TSize area = GetCellSize(zvmcImageArea);
  FPlaceAreaW = area.cx;
  FPlaceAreaH = area.cy;
  FPlaceBoxH = GetCellSize(zvmcThumbnailBox).cy;
}

void TRadudizMView::PaintThumbnails(TZVBitmap* Bitmap) {
  PaintViewBackgroundAndWallpaper(Bitmap);
  // Has to come before the loading, since an image that fails to load may need a placeholder of
  // this size at once.
  RememberPlaceholderSizes();
  // Loading first: the visible images are queued in screen order or loaded now, broken ones
  // may go, the look-ahead is queued and OnAllDisplayed fired.
  LoadVisibleImages();
  // The indexes and the count are read after the loading, which may have removed images; earlier
  // values could point past the end.
  const std::vector<Integer> visible = VisibleImageIndexes();
  const Integer count = GetImageCount();
  std::vector<bool> shown(static_cast<size_t>(std::max(count, 0)), false);
  for (Integer i : visible)
    if (i < count) shown[static_cast<size_t>(i)] = true;
  std::vector<Integer> order;
  if (FDisplayMode == mdSingle) {
    // Single mode walks the visible images alone. The grid walks all of them in index order and
    // paints those marked as shown, so its progress counts hidden images too.
    order = visible;
  } else {
    order.resize(shown.size());
    for (Integer i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
  }
  Integer k = 0;
  for (Integer idx : order) {
    TZVImageInfo* e = Info(idx);
    if (e && shown[static_cast<size_t>(idx)]) {
      // The current image is marked even when it is missing from the multiple selection. Single
      // mode shows no marking.
      bool sel = (idx == FSelectedIndex || (FEnableMultiSelect && IsSelected(idx))) && FVisibleSelection &&
                 FDisplayMode == mdGrid;
      // Background loads store their pictures under the same lock.
      LockLoads();
      // Released after each cell and not after the whole pass, so that background loads can store
      // their pictures between two cells.
      const auto restore = ZVOnScopeExit([&] { UnlockLoads(); });
      PaintOneThumbnail(Bitmap, e, idx, sel);
    }
    if (order.size() > 1 && OnDrawProgress)
      OnDrawProgress(this, static_cast<Integer>(Trunc(double(k) / double(order.size()) * 100.0)), idx);
    ++k;
  }
  if (OnDrawProgress) OnDrawProgress(this, 100, 0);
  // Painted last so that it covers the cells that have scrolled up beneath it.
  PaintColumnHeader(Bitmap);
}

// ---- one cell ----

void TRadudizMView::ComputeCellColors(TZVMCellPaint& C) {
  TColor bg = clNone;
  if (FillThumbnailBackgrounds) {
    // The first matching case wins: the image's own background, then hover on an unselected cell,
    // then selection, then the normal colour. Where the choice is clNone, the two lines below fall
    // back to the normal colour and then to the control's.
    if (FThumbnailOptionsEx.Contains(zvtxFillWithImgBackground)) bg = C.Entry->Background;
    else if (FThumbnailsBackgroundHover != clNone && !C.Selected && C.Hovered) bg = FThumbnailsBackgroundHover;
    else if (C.Selected) bg = Enabled() ? FThumbnailsBackgroundSelected : TColor(0xFF000016);
    else bg = FThumbnailsBackground;
    if (bg == clNone) bg = FThumbnailsBackground;
    if (bg == clNone) bg = Color();
  }
  Integer bw;
  // A negative SelectionWidthNoFocus means the same width with and without focus. With
  // FSelectionWidth = 3, a value of 1 gives 3 when focused and 1 when not, while -1 gives 3 in
  // both cases.
  if (C.Selected && (Focused() || SelectionWidthNoFocus < 0) && FSelectionWidth >= 0) bw = FSelectionWidth;
  else if (C.Selected && SelectionWidthNoFocus >= 0) bw = SelectionWidthNoFocus;
  else bw = FThumbnailsBorderWidth;
  TColor bc = clNone;
  // Below a width of 1 the colour stays clNone, which PaintCellBorder takes as no border unless
  // the handler sets both.
  if (bw >= 1) bc = !Enabled() ? TColor(0xFF000010) : (C.Selected ? FSelectionColor : FThumbnailsBorderColor);
  TZVBackgroundStyle style = FThumbnailsBackgroundStyle;
  // The handler comes after the built-in rules, so it gets the finished choice, and the values it
  // leaves are what the cell is painted with.
  if (OnGetColors) OnGetColors(this, C.Index, C.Selected, C.Hovered, bg, style, bc, bw);
  C.BG = bg;
  C.BC = bc;
  C.BW = bw;
  C.BGStyle = style;
}

void TRadudizMView::PaintCellBackground(TZVBitmap* Bitmap, TZVMCellPaint& C) {
  // Without a cell colour the view's background or wallpaper shows through.
  if (C.BG == clNone) return;
  TCanvas* cv = Bitmap->GetCanvas();
  // Corners are rounded for a solid fill alone; the other styles are painted as a plain rectangle.
  if (!RoundedFrames || C.BGStyle != zvbsSolid) {
    TZVBackgroundParams p;
    p.Style = C.BGStyle;
    p.Color = C.BG;
    p.X = C.X0;
    p.Y = C.Y0;
    p.W = C.Width();
    p.H = C.H1;
    p.ChessSize = FChessboardSize;
    p.ChessBrushStyle = FChessboardBrushStyle;
    p.UseSecondColor = FChessboardSecondColor;
    p.SecondColor = FGradientEndColor;
    PaintViewBackground(cv, Bitmap->GetTBitmap(), p);
    return;
  }
  cv->Pen()->SetStyle(psClear);
  cv->Brush()->SetStyle(bsSolid);
  cv->Brush()->SetColor(C.BG);
  // Without a pen GDI fills one pixel less to the right and below, which the added 1 makes up for.
  cv->RoundRect(C.X0, C.Y0, C.X0 + C.Width() + 1, C.Y0 + C.H1 + 1, 4, 4);
  cv->Pen()->SetStyle(psSolid);
}

void TRadudizMView::DrawPictureAt(TZVBitmap* Bitmap, TZVBitmap* Picture, TZVMCellPaint& C) {
  const Integer w = Picture->Width(), h = Picture->Height();
  // Centres the picture in its area: 60 wide in an area of 100 starts 20 after the left gap. The
  // position is kept for the inner border, the bevel and OnImageDraw2.
  C.PX = C.X0 + C.L + (C.AW - w) / 2;
  C.PY = C.Y0 + C.U + (C.AH - h) / 2;
  C.PW = w;
  C.PH = h;
  // Callers that draw a placeholder clear this again afterwards, so that it gets no picture
  // border.
  C.Drawn = true;
  Picture->StretchDrawTo(Bitmap, C.PX, C.PY, w, h, 0, 0, w, h, FEnableAlphaChannel && Picture->HasAlphaChannel(), 255,
                         rfNone, zvboNormal, 1);
}

// The resampled picture cut to its visible part (clipping), doubled, with rounded corners and
// the soft shadow.
void TRadudizMView::ShapeCellPicture(std::unique_ptr<TZVBitmap>& Target, TZVMCellPaint& C, TSize Scaled, TSize Visible,
                                     bool Doubled, Integer Shadow) {
  const Integer dw = Scaled.cx, dh = Scaled.cy, vw = Visible.cx, vh = Visible.cy;
  if (dw > vw || dh > vh) {
    // Keeps the middle part, with right and bottom inclusive: a scaled width of 150 with 100
    // visible keeps columns 25 to 124.
    TRect keep{(dw - vw) / 2, (dh - vh) / 2, (dw - vw) / 2 + vw - 1, (dh - vh) / 2 + vh - 1};
    Target = TZVBitmap::CreateFromRect(Target.get(), keep);
  }
  if (Doubled) Target->Resample(Target->Width() * 2, Target->Height() * 2, rfNearest, 0, false);
  if (CornerRoundness >= 1) {
    // A larger CornerRoundness gives a smaller radius: with a shorter side of 120, a value of 4
    // gives 30.
    Integer r = std::min(C.W1 - C.T, C.H1) / CornerRoundness;
    RoundCornersAlpha(Target.get(), r, r);
  }
  if (Shadow > 0) {
    const TRGB& sc = FSoftShadow->ShadowColor;
    // The corners are already cut when the shadow is added. The colour is packed with red in the
    // high byte, so pure red becomes 0xFF0000.
    AddSoftShadow(Target.get(), FSoftShadow->OffsetX, FSoftShadow->OffsetY, this, nullptr, 0,
                  DWord(sc.b) | (DWord(sc.g) << 8) | (DWord(sc.r) << 16), true, FSoftShadow->Intensity,
                  FSoftShadow->Radius);
  }
}

void TRadudizMView::PaintCellPictureFromImage(TZVBitmap* Bitmap, TZVMCellPaint& C) {
  TZVVirtualImageList* store = FList->ImageStore();
  TZVBitmap* src = store->AcquireBitmap(C.Entry->Image);
  // Nothing was acquired here, so there is nothing to release, and the cell stays without a
  // picture.
  if (!src) return;
  const Integer status = C.Entry->Kind;
  const bool image = status == zvmsImage || status == zvmsReplaced;
  Integer s = 0;
  if (FSoftShadow->Enabled &&
      (image || (status == zvmsIcon && FThumbnailOptionsEx.Contains(zvtxShowShadowForIcons)) ||
       (IsFolderStatus(Byte(status)) && FThumbnailOptionsEx.Contains(zvtxShowShadowForFolders))))
    s = SoftShadowMargin(FSoftShadow->OffsetX, FSoftShadow->OffsetY, FSoftShadow->Radius);
  // In a box less than 50 high, a margin of more than half the height would leave too little for
  // the picture. At height 40 a margin of 25 is dropped, since 20 is less than 25.
  if (C.H1 / 2 < s && C.H1 < 50) s = 0;
  const Integer clip = ThumbnailClipping >= 1 && image ? ThumbnailClipping : 0;
  std::unique_ptr<TZVBitmap> target;
  bool doubled = false;
  Integer vw = 0, vh = 0;
  // Sets the scaled size (dw, dh) and the part of it to be seen (vw, vh), which differ when
  // clipping applies. It may run a second time, so it also resets doubled.
  auto fit = [&](Integer sw, Integer sh, Integer& dw, Integer& dh) {
    FitSizeWithClipping(sw, sh, C.AW - s, C.AH - s, vw, vh, clip, dw, dh);
    // A very thin picture fits to nothing across: it keeps one pixel there, so that its cell
    // does not look like one that failed to load.
    if (sw > 0 && sh > 0 && C.AW - s >= 1 && C.AH - s >= 1) {
      dw = std::max(dw, 1), vw = std::max(vw, 1);
      dh = std::max(dh, 1), vh = std::max(vh, 1);
    }
    bool stretch = false;
    doubled = false;
    if (image) {
      stretch = FThumbnailOptionsEx.Contains(zvtxStretchSmallImages);
    } else if (IconSizeMode == 2 || IconSizeMode == 3) {
      stretch = (sw >= 33 && sh >= 33) || IconSizeMode == 3;
      doubled = !stretch && 2 * sw < dw && 2 * sh < dh;
    }
    // A picture that already fits keeps its size unless stretching is asked for. A 32-pixel icon
    // marked as doubled therefore stays at 32 here, and ShapeCellPicture makes it 64.
    if (!stretch && sw <= C.AW - s && sh <= C.AH - s) {
      dw = vw = sw;
      dh = vh = sh;
    }
  };
  Integer dw = 0, dh = 0;
  const Integer sw0 = src->Width(), sh0 = src->Height();
  fit(sw0, sh0, dw, dh);
  ZVFinally(
      [&] {
        if (OnImageOut) {
          OnImageOut(this, C.Index, src);
          // The handler may have changed the size of the bitmap, in which case the fit worked out
          // before no longer holds.
          if (src->Width() != sw0 || src->Height() != sh0) fit(src->Width(), src->Height(), dw, dh);
        }
        TResampleFilter f = FThumbnailDisplayFilter;
        // An unfiltered display turns to fast linear unless the scaled picture is at least twice
        // the box in one direction.
        if (f == rfNone && dw < 2 * C.W1 && dh < 2 * C.H1) f = rfFastLinear;
        target = ShowAnnotations && FStoreType != zvtThumb ? AnnotatedPicture(src, C.Index, dw, dh, f)
                                                           : MViewResampled(src, dw, dh, f);
      },
      [&] { store->ReleaseBitmap(src, false); });
  // The bitmap from the store is not needed from here on: the target is a picture of its own, and
  // the store's has been released.
  if (target->IsEmpty()) return;
  ShapeCellPicture(target, C, TSize{dw, dh}, TSize{vw, vh}, doubled, s);
  DrawPictureAt(Bitmap, target.get(), C);
  // PaintOneThumbnail prefers a thumbnail to the image, so a stored one spares the scaling and
  // shadow work in later paints.
  StoreThumbnail(C.Index, target.get());
}

std::unique_ptr<TZVBitmap> TRadudizMView::AnnotatedPicture(TZVBitmap* Source, Integer Index, Integer W, Integer H,
                                                           TResampleFilter Filter) {
  TIOParams* params = FList->GetMultiParams()->HasParams(Index) ? FList->GetParams(Index) : nullptr;
  TZVRadudizAnnot* own = params ? params->RadudizAnnotations.get() : nullptr;
  TZVImagingAnnot* imaging = params ? params->ImagingAnnotationsOrNull() : nullptr;
  // With nothing to draw, the full-size copy below is avoided.
  if ((!own || own->IsEmpty()) && (!imaging || imaging->GetCount() == 0)) return MViewResampled(Source, W, H, Filter);
  auto copy = std::make_unique<TZVBitmap>();
  copy->Assign(Source);
  if (copy->PixelFormat() != zv24RGB) copy->ConvertPixelFormat(zv24RGB);
  // The annotations go onto a full-size copy before scaling, so that they shrink along with the
  // picture and the stored image stays unmarked.
  if (own && !own->IsEmpty()) own->DrawOnBitmap(copy.get(), true);
  if (imaging && imaging->GetCount() > 0) imaging->DrawOnBitmap(copy.get());
  if (W >= 1 && H >= 1 && (copy->Width() != W || copy->Height() != H))
    ResampleBitmapInPlace(copy.get(), Filter, W, H, nullptr, nullptr);
  return copy;
}

void TRadudizMView::PaintCellPictureFromThumbnail(TZVBitmap* Bitmap, TZVMCellPaint& C) {
  TZVBitmap* thumb = FThumbStore->AcquireBitmap(C.Entry->Thumbnail);
  if (!thumb) return;
  // The thumbnail is drawn at the size it has, without a new fit, shadow or rounding.
  ZVFinally([&] { DrawPictureAt(Bitmap, thumb, C); }, [&] { FThumbStore->ReleaseBitmap(thumb, false); });
}

void TRadudizMView::PaintCellLoadingPicture(TZVBitmap* Bitmap, TZVMCellPaint& C) {
  const WideString& name = C.Entry->FileName();
  const bool whileLoading = FThumbnailOptionsEx.Contains(zvtxShowIconWhileLoading) && !name.empty();
  if (FThumbnailOptionsEx.Contains(zvtxEnableInternalIcons) && !whileLoading) {
    const TZVBitmap* pic = MViewInternalPicture(1000);
    if (!pic) return;
    Integer w = 0, h = 0;
    ScaleSizeToFit(pic->Width(), pic->Height(), C.AW, C.AH, w, h);
    // One scaled loading picture serves all waiting cells and is made again when the size or the
    // filter changes.
    if (!FLoadingShown || FLoadingShown->Width() != w || FLoadingShown->Height() != h || FLoadingShownFilter != C.F) {
      FLoadingShown.reset();
      FLoadingShown = MViewResampled(const_cast<TZVBitmap*>(pic), w, h, C.F);
      FLoadingShownFilter = C.F;
    }
    if (!FLoadingShown->IsEmpty()) DrawPictureAt(Bitmap, FLoadingShown.get(), C);
    C.Drawn = false;  // a placeholder, not the image
    return;
  }
  if (!whileLoading) return;
  const std::string file = Utf16ToUtf8(name);
  TZVBitmap* cached = nullptr;
  // The cached icon is drawn as stored, without being scaled again.
  if (FIconCache->Find(zvmiWhileLoading, file, false, cached, false) && cached) {
    DrawPictureAt(Bitmap, cached, C);
    C.Drawn = false;
    return;
  }
  TZVBitmap icon;
  const Integer status = C.Entry->Kind;
  bool stretch = (IconSizeMode == 2 || IconSizeMode == 3) && (IsFolderStatus(Byte(status)) || IconSizeMode == 3);
  if (!GetShellIconOfSize(file, &icon, stretch ? 4 : 0) || icon.IsEmpty()) return;
  // Small icons are doubled with the nearest filter, which keeps their pixels sharp.
  if (!stretch && IconSizeMode != 0) icon.Resample(icon.Width() * 2, icon.Height() * 2, rfNearest, 0, false);
  if (OnImageOut) OnImageOut(this, C.Index, &icon);
  Integer s = FSoftShadow->Enabled && !IsFolderStatus(Byte(status))
                  ? SoftShadowMargin(FSoftShadow->OffsetX, FSoftShadow->OffsetY, FSoftShadow->Radius)
                  : 0;
  Integer w = icon.Width(), h = icon.Height();
  // Room for the shadow is taken off first, so that icon and shadow together fit the area.
  if (stretch || w > C.AW - s || h > C.AH - s) ScaleSizeToFit(icon.Width(), icon.Height(), C.AW - s, C.AH - s, w, h);
  std::unique_ptr<TZVBitmap> shown = MViewResampled(&icon, w, h, C.F);
  if (shown->IsEmpty()) return;
  if (s > 0) {
    const TRGB& sc = FSoftShadow->ShadowColor;
    AddSoftShadow(shown.get(), FSoftShadow->OffsetX, FSoftShadow->OffsetY, this, nullptr, 0,
                  DWord(sc.b) | (DWord(sc.g) << 8) | (DWord(sc.r) << 16), true, FSoftShadow->Intensity,
                  FSoftShadow->Radius);
  }
  // Stored after the scaling and with its shadow, so a later hit in the cache can be drawn
  // straight away.
  FIconCache->Add(*shown, zvmiWhileLoading, false, file);
  DrawPictureAt(Bitmap, shown.get(), C);
  C.Drawn = false;
}

// ---- texts ----

bool TRadudizMView::PlaceCellText(TZVMCellPaint& C, TZVMTextPos Pos, Integer TW, Integer TH, Integer& X, Integer& Y) {
  const Integer tm = FTextMargin;
  if (C.T == 0) {
    X = C.X0 + 1 + (C.W1 - TW - 2) / 2;
    // Texts above and below the picture: the top one at the upper margin, the info text at the
    // start of its strip, the bottom one at the lower edge. With a height of 150, a text height of
    // 14 and a margin of 2, the bottom text starts at 133.
    Y = Pos == zvmtpTop ? C.Y0 + tm : (Pos == zvmtpInfo ? C.Y0 + C.H1 - C.D - C.I : C.Y0 + C.H1 - TH - tm - 1);
    return true;
  }
  if (FStyle == zvmsColumns) {
    X = C.X0 + C.W1 - C.T + (C.TextDrawn ? 0 : tm);
    // On screen the order is top, bottom, info: the info text is moved by the widths of both
    // others. PaintColumnHeader uses the same sums, so titles and texts line up.
    if (Pos != zvmtpTop) X += ColumnWidthInEffect(zvmtpTop);
    if (Pos == zvmtpInfo) X += ColumnWidthInEffect(zvmtpBottom);
    Y = C.Y0 + (C.H1 - TH) / 2;
    return true;
  }
  const Integer t = C.H1 - 2 * tm;
  // Beside the picture the height is shared in thirds, then halves, then used whole until the text
  // fits. Height 60 and margin 2 leave 56: a text 14 high gets a band of 18 and an offset of 2;
  // one 24 high gets 28 and 2.
  Integer u = t / 3, e = (u - TH) / 2;
  if (e < 0 && Pos != zvmtpBottom) {
    u = t / 2;
    e = (u - TH) / 2;
  }
  if (e < 0 && Pos == zvmtpTop) {
    u = t;
    e = (t - TH) / 2;
  }
  if (e < 0) {
    // No room: skipped when another text of the cell is already there.
    if (C.TextDrawn) return false;
    e = 0;
  }
  X = C.X0 + C.W1 - C.T + tm;
  if (Pos == zvmtpTop) Y = C.Y0 + tm + e;
  else if (Pos == zvmtpInfo) Y = C.Y0 + tm + u + e;
  else Y = C.TextDrawn ? C.Y0 + tm + 2 * u + e : C.Y0 + (C.H1 - TH) / 2;
  return true;
}

Integer TRadudizMView::PaintCellText(TCanvas* Cv, TZVMCellPaint& C, TZVMTextPos Pos, const WideString& Text,
                                     bool Measure) {
  if (Text.empty()) return 0;
  Cv->Font()->Assign(*FTextFonts[Pos]);
  TBrushStyle bs = TextBackgroundStyle;
  TColor bcol = TextBackgroundColor;
  TZVMTruncSide side = TextEllipsisMode;
  WideString text = Text;
  // Left out when measuring, so the handler is asked once per text drawn. The measured width is
  // therefore that of the text before the handler changes it.
  if (!Measure && OnGetTextEx) {
    OnGetTextEx(this, C.Index, Pos, text, Cv->Font(), bs, bcol, side);
    if (text.empty()) return 0;
  }
  if (!Enabled()) Cv->Font()->SetColor(TColor(0xFF000011));
  else if (C.Selected && FSelectedFontColor != clNone) Cv->Font()->SetColor(FSelectedFontColor);
  const Integer tm = FTextMargin;
  Integer a;
  if (C.T == 0) a = C.W1 - 2 * tm - 2;
  else if (FStyle == zvmsColumns) a = ColumnWidthInEffect(Pos) - (C.TextDrawn ? tm : 2 * tm);
  else a = C.T - 2 * tm;
  // A column or box too narrow for its margins shows no text at all.
  if (a <= 0) return 0;
  WideString shown;
  EllipsizeTextW(text, side == zvmtsLeft ? 0 : 1, Cv, a, shown);
  const TSize ext = Cv->TextExtent(shown);
  const Integer tw = ext.cx, th = ext.cy;
  Integer x = 0, y = 0;
  if (!PlaceCellText(C, Pos, tw, th, x, y)) return 0;
  // The right end of the text measured from the box, with the right gap added. GetCellTexts takes
  // the widest of these as the background width.
  if (Measure) return x + tw - C.X0 + C.R;
  if (FThumbnailOptionsEx.Contains(zvtxDrawTextFullWidth) && bs != bsClear) {
    Cv->Brush()->SetStyle(bs);
    Cv->Brush()->SetColor(bcol);
    Cv->FillRect(TRect{C.X0 + 1, y, C.X0 + C.W1 - 1, y + th});
  }
  // Set again because the fill above may have changed the brush; the text background uses it too.
  Cv->Brush()->SetStyle(bs);
  if (bs != bsClear) Cv->Brush()->SetColor(bcol);
  Cv->TextOut(x, y, shown);
  if (FStyle == zvmsACD) DrawBevelFrame(Cv, x - 2, y, x + tw + 1, y + th, TColor(0xFFFFFF), TColor(0x808080));
  // Kept relative to the box corner, so that scrolling does not matter, and as wide as the room
  // for the text rather than the text shown.
  FTextRects[Pos] = TRect{x - C.X0, y - C.Y0, x + a - C.X0, y + th - C.Y0};
  C.TextDrawn = true;
  return x + tw - C.X0 + C.R;
}

void TRadudizMView::PaintCellTexts(TZVBitmap* Bitmap, TZVMCellPaint& C) {
  if (!FShowTexts) return;
  TCanvas* cv = Bitmap->GetCanvas();
  // The order counts: PlaceCellText positions each text by whether an earlier one was drawn, and
  // it is the bottom one that gives way first.
  for (TZVMTextPos p : {zvmtpTop, zvmtpInfo, zvmtpBottom}) PaintCellText(cv, C, p, C.Texts[p], false);
  cv->Brush()->SetStyle(bsSolid);
}

void TRadudizMView::PaintCellBorder(TZVBitmap* Bitmap, TZVMCellPaint& C) {
  if (C.BW < 1 || C.BC == clNone || C.ExUsed || C.FrameUsed) return;
  TCanvas* cv = Bitmap->GetCanvas();
  cv->Brush()->SetStyle(bsClear);
  cv->Pen()->SetStyle(psSolid);
  cv->Pen()->SetColor(C.BC);
  const Integer w = C.Width();
  if (RoundedFrames) {
    cv->Pen()->SetWidth(C.BW);
    // A wide pen is centred on its line, so the outline moves outwards by half the width: 1 pixel
    // for a width of 3.
    const Integer h = C.BW / 2;
    cv->RoundRect(C.X0 - h, C.Y0 - h, C.X0 + w + h, C.Y0 + C.H1 + h, 4, 4);
  } else {
    cv->Pen()->SetWidth(1);
    // Nested one-pixel rectangles grow outwards from the box, so a wider border does not cover the
    // picture.
    for (Integer k = 1; k <= C.BW; ++k) cv->Rectangle(C.X0 - k, C.Y0 - k, C.X0 + w + k, C.Y0 + C.H1 + k);
  }
  cv->Pen()->SetWidth(1);
  cv->Brush()->SetStyle(bsSolid);
}

// Steps up to the image area: gaps, the box, the frame pictures and OnBeforeImageDrawEx.
void TRadudizMView::SetUpCell(TZVBitmap* Bitmap, TZVMCellPaint& C) {
  const TZVMLayoutInput in = LayoutInput();
  C.T = zvmlayout::TextColumnWidthInEffect(in);
  C.L = zvmlayout::HorizontalGap(in, FLeftGap) + FSideGap;
  C.R = zvmlayout::HorizontalGap(in, FRightGap) + FSideGap;
  C.U = zvmlayout::VerticalGap(in, FUpperGap);
  C.D = zvmlayout::VerticalGap(in, FBottomGap);
  if (C.T >= 1) {
    // With the texts at the side, both gaps get their average, which puts the picture in the
    // middle of the height.
    C.U = C.D = (C.U + C.D) / 2;
  } else if (FShowTexts) {
    // A gap below 13 is taken as having no room for text, and the text height is added to it: a
    // gap of 5 with a text of 14 becomes 19, while a gap of 20 stays.
    if (FUpperGap < 13) C.U += FTextHeights[zvmtpTop];
    if (FBottomGap < 13) C.D += FTextHeights[zvmtpBottom];
  }
  const TSize box = zvmlayout::GetCellSize(in, zvmcThumbnailBox);
  C.W1 = box.cx;
  C.H1 = box.cy;
  // Places are kept in content coordinates; taking off the scroll offset gives the position in the
  // window.
  C.X0 = FPlaces[static_cast<size_t>(C.Index)].X - FViewX;
  C.Y0 = FPlaces[static_cast<size_t>(C.Index)].Y - FViewY;
  TCanvas* cv = Bitmap->GetCanvas();
  if (OnBeforeImageDraw) OnBeforeImageDraw(this, C.Index, C.X0, C.Y0, cv);
  // The rectangle is relative to the present box. A box at (10, 10) with the rectangle 5, 5, 95,
  // 75 moves to (15, 15) and becomes 90 by 70.
  auto shrinkBox = [&C](const TRect& r) {
    C.W1 = r.Right - r.Left;
    C.H1 = r.Bottom - r.Top;
    C.X0 += r.Left;
    C.Y0 += r.Top;
  };
  // Both frame pictures have to be set; one alone is not used, and the normal border is drawn.
  if (ThumbnailFrame && ThumbnailFrameSelected) {
    cv->StretchDraw(TRect{C.X0, C.Y0, C.X0 + C.W1 - C.T, C.Y0 + C.H1},
                    C.Selected ? ThumbnailFrameSelected : ThumbnailFrame);
    shrinkBox(ThumbnailFrameRect);
    C.FrameUsed = true;
  }
  if (OnBeforeImageDrawEx) {
    // The rectangle starts as the full box, so a handler that leaves it alone changes nothing in
    // size. The border is dropped all the same.
    TRect r{0, 0, C.W1, C.H1};
    OnBeforeImageDrawEx(this, C.Index, C.X0, C.Y0, Bitmap->GetTBitmap(), r);
    shrinkBox(r);
    C.ExUsed = true;
  }
  C.I = FShowTexts && C.T == 0 ? FTextHeights[zvmtpInfo] : 0;
  // Computed last, from the box as the frame and the handler have left it. A width of 120 without
  // a text column and with gaps of 8 leaves 104.
  C.AW = C.W1 - C.T - C.L - C.R;
  C.AH = C.H1 - C.U - C.D - C.I;
}

// The three texts (one in zvmsFilenames) and the background width of the wide styles.
void TRadudizMView::GetCellTexts(TZVBitmap* Bitmap, TZVMCellPaint& C) {
  if (!FShowTexts) return;
  GetImageText(C.Index, zvmtpTop, C.Texts[zvmtpTop], true);
  GetImageText(C.Index, zvmtpInfo, C.Texts[zvmtpInfo], true);
  GetImageText(C.Index, zvmtpBottom, C.Texts[zvmtpBottom], true);
  if (FStyle == zvmsFilenames) {
    // The first text that is not empty wins, in the order bottom, top, info, and the other two are
    // blanked.
    WideString one = !C.Texts[zvmtpBottom].empty() ? C.Texts[zvmtpBottom]
                     : !C.Texts[zvmtpTop].empty()  ? C.Texts[zvmtpTop]
                                                   : C.Texts[zvmtpInfo];
    C.Texts = {WideString(), one, WideString()};
  }
  // Buttons or a border need the full box, so the background is fitted to the texts only without
  // them.
  if (ThumbnailButtonCount < 1 && (FStyle == zvmsFlatAndWide || FStyle == zvmsFilenames) &&
      FThumbnailsBorderWidth == 0) {
    Integer widest = 0;
    for (TZVMTextPos p : {zvmtpTop, zvmtpInfo, zvmtpBottom})
      widest = std::max(widest, PaintCellText(Bitmap->GetCanvas(), C, p, C.Texts[p], true));
    // Measured at 80 in a box of 120 the background is 80 wide; at 130 it becomes 0, which Width()
    // reads as the box width.
    C.BGW = widest < C.W1 ? widest : 0;
  }
}

void TRadudizMView::PaintOneThumbnail(TZVBitmap* Bitmap, TZVImageInfo* Entry, Integer Index, bool Selected) {
  // An image that has no place yet is skipped, because SetUpCell reads FPlaces without a test of
  // its own.
  if (!Bitmap || !Entry || Index < 0 || Index >= static_cast<Integer>(FPlaces.size())) return;
  TZVMCellPaint c;
  c.Entry = Entry;
  c.Index = Index;
  c.Selected = Selected;
  c.Hovered = Index == FHoverIndex;
  c.F = FThumbnailDisplayFilter == rfNone ? rfFastLinear : FThumbnailDisplayFilter;
  // Must run before SetUpCell, which builds the gaps from the text heights.
  MeasurePendingTextHeights();
  // Cleared for each cell, so a text that is not drawn leaves no rectangle from the cell before.
  FTextRects = {};
  SetUpCell(Bitmap, c);
  GetCellTexts(Bitmap, c);
  ComputeCellColors(c);
  PaintCellBackground(Bitmap, c);
  if (Entry->Image && !Entry->Thumbnail) PaintCellPictureFromImage(Bitmap, c);
  else if (Entry->Thumbnail) PaintCellPictureFromThumbnail(Bitmap, c);
  else PaintCellLoadingPicture(Bitmap, c);
  TCanvas* cv = Bitmap->GetCanvas();
  if (c.Drawn && c.PX != 0 && c.PY != 0 && FThumbnailsInternalBorder && (Entry->Kind == zvmsImage || Entry->Kind == zvmsReplaced)) {
    cv->Brush()->SetStyle(bsClear);
    cv->Pen()->SetStyle(psSolid);
    cv->Pen()->SetWidth(1);
    cv->Pen()->SetColor(FThumbnailsInternalBorderColor);
    cv->Rectangle(c.PX - 1, c.PY - 1, c.PX + c.PW + 1, c.PY + c.PH + 1);
    cv->Brush()->SetStyle(bsSolid);
  }
  PaintCellTexts(Bitmap, c);
  if (FStyle == zvmsACD && c.Drawn)
    DrawBevelFrame(cv, c.PX, c.PY, c.PX + c.PW - 1, c.PY + c.PH - 1, TColor(0xFFFFFF), TColor(0x808080));
  const TRect cell{c.X0, c.Y0, c.X0 + c.W1, c.Y0 + c.H1};
  // The box and the buttons are drawn over picture and texts. A selected or, with show-on-hover,
  // hovered cell passes true.
  DrawCheckbox(Bitmap, Index, false, Selected || (FCheckboxes == zvcbShowOnHover && c.Hovered), cell);
  DrawThumbnailButtons(Bitmap, Index, cell);
  if (OnImageDraw) OnImageDraw(this, Index, c.X0, c.Y0, cv);
  if (OnImageDraw2) OnImageDraw2(this, Index, c.X0, c.Y0, TRect{c.PX, c.PY, c.PX + c.PW, c.PY + c.PH}, cv);
  // The border comes after the drawing events, so what a handler paints does not cover it.
  PaintCellBorder(Bitmap, c);
}

// ---- column header ----

void TRadudizMView::PaintColumnHeader(TZVBitmap* Bitmap) {
  // Reset before the early returns, so that columns not painted now keep no edge from an earlier
  // paint.
  FHeaderRights = {0, 0, 0};
  const Integer hh = ColumnHeaderHeight();
  if (FStyle != zvmsColumns || hh <= 0) return;
  TCanvas* cv = Bitmap->GetCanvas();
  const Integer w1 = GetCellSize(zvmcThumbnailBox).cx, t = TextColumnWidthInEffect(), tm = FTextMargin;
  // The header fills its own strip, so that cells scrolled beneath it do not show between the
  // titles.
  if (FillThumbnailBackgrounds) {
    TZVBackgroundParams p;
    p.Style = FBackgroundStyle;
    p.Color = Background();
    p.W = w1;
    p.H = hh;
    PaintViewBackground(cv, Bitmap->GetTBitmap(), p);
  }
  if (!FShowTexts) return;
  bool first = true;
  for (TZVMTextPos pos : {zvmtpTop, zvmtpInfo, zvmtpBottom}) {
    WideString caption = LookupWord(MViewColumnTitleWord(DefaultTextKind(pos)));
    // Index -1 tells the handlers that a column title is wanted and not the text of an image.
    FireGetText(-1, pos, caption);
    // An empty title leaves the column without caption and edge. It does not use up the extra
    // margin of the first caption either.
    if (caption.empty()) continue;
    cv->Font()->Assign(*FTextFonts[zvmtpInfo]);
    TBrushStyle bs = TextBackgroundStyle;
    TColor bcol = TextBackgroundColor;
    TZVMTruncSide side = TextEllipsisMode;
    if (OnGetTextEx) OnGetTextEx(this, -1, pos, caption, cv->Font(), bs, bcol, side);
    if (!Enabled()) cv->Font()->SetColor(TColor(0x808080));
    // The first caption gives up a margin on both sides, later ones on one. With a width of 100
    // and a margin of 4 that is 92 and 96, matching PaintCellText.
    Integer width = ColumnWidthInEffect(pos) - (first ? 2 * tm : tm);
    Integer x = w1 - t + (first ? tm : 0);
    if (pos != zvmtpTop) x += ColumnWidthInEffect(zvmtpTop);
    if (pos == zvmtpInfo) x += ColumnWidthInEffect(zvmtpBottom);
    first = false;
    WideString shown = caption;
    if (width > 0) EllipsizeTextW(caption, side == zvmtsLeft ? 0 : 1, cv, width, shown);
    const Integer y = (hh - cv->TextHeight(shown)) / 2;
    CustomDrawColumnHeader(cv, TRect{x, 0, x + width, hh}, pos);
    cv->Brush()->SetStyle(bs);
    if (bs != bsClear) cv->Brush()->SetColor(bcol);
    cv->TextOut(x, y, shown);
    cv->Brush()->SetStyle(bsSolid);
    // A column too narrow for text still records its start as an edge rather than 0.
    FHeaderRights[pos] = width > 0 ? x + width : x;
  }
}

// ---- placeholders ----

void TRadudizMView::DrawQuestionMark(TZVBitmap* Bitmap, Integer W, Integer H, Integer BoxHeight) {
  // The old storage is dropped and a new picture of at least 1 by 1 is made, so that the mark can
  // be drawn even when no area is known.
  Bitmap->FreeStorage(true);
  Bitmap->Allocate(std::max(W, 1), std::max(H, 1), zv24RGB);
  TCanvas* cv = Bitmap->GetCanvas();
  cv->Brush()->SetStyle(bsSolid);
  cv->Brush()->SetColor(clWhite);
  cv->FillRect(TRect{0, 0, Bitmap->Width(), Bitmap->Height()});
  cv->Font()->SetName("Arial");
  cv->Font()->SetSize(std::max(BoxHeight, 1));
  cv->Font()->SetStyle(TFontStyles{fsBold});
  cv->Brush()->SetStyle(bsClear);
  const TSize ext = cv->TextExtent(std::string("?"));
  const Integer x = (Bitmap->Width() - ext.cx) / 2, y = (Bitmap->Height() - ext.cy) / 2;
  cv->Font()->SetColor(TColor(0x808080));
  // The grey copy, 3 pixels to the right and down, is drawn first and lies under the coloured mark
  // as its shadow.
  cv->TextOut(x + 3, y + 3, std::string("?"));
  cv->Font()->SetColor(TColor(0xFF0000));
  cv->TextOut(x, y, std::string("?"));
  cv->Brush()->SetStyle(bsSolid);
}

bool TRadudizMView::DrawShellPlaceholder(TZVBitmap* Bitmap, Integer Index, Byte& Status, const WideString& Name) {
  const std::string file = Utf16ToUtf8(Name);
  const bool folder = IsFolderStatus(Status);
  // A hit fills Bitmap from the cache, and neither the shell nor OnImageOut is asked again.
  if (FIconCache->Find(zvmiCannotShow, file, true, Bitmap, folder)) return true;
  TZVBitmap icon;
  bool got;
  // Names of devices take stock icons, whatever IconSizeMode is, rather than an icon looked up by
  // path.
  const bool device = IsDeviceName(file);
  if (device || IconSizeMode == 2 || IconSizeMode == 3) {
    if (Status == zvmsDrive) got = GetStockIcon(99, &icon);
    else if (device) got = GetStockIcon(Status == zvmsFolder ? 3 : 0, &icon);
    else got = GetShellIconOfSize(file, &icon, 4);
  } else {
    got = GetShellIconOfSize(file, &icon, 0);
    if (got && IconSizeMode != 0) icon.Resample(icon.Width() * 2, icon.Height() * 2, rfNearest, 0, false);
  }
  // False sends DrawPlaceholderIcon on to its next choice, with Bitmap not yet assigned from the
  // icon.
  if (!got || icon.IsEmpty()) return false;
  Bitmap->Assign(&icon);
  if (OnImageOut) OnImageOut(this, Index, Bitmap);
  // Added after OnImageOut, so the cache holds the picture as the handler left it.
  FIconCache->Add(*Bitmap, zvmiCannotShow, folder, file);
  return true;
}

void TRadudizMView::DrawPlaceholderIcon(TZVBitmap* Bitmap, Integer Index, Byte& Status) {
  if (!Bitmap) return;
  // Background loads come here off the user-interface thread: the sizes the last paint saw.
  if (OnViewThread() || FPlaceAreaW == 0) RememberPlaceholderSizes();
  const Integer aw = std::max<Integer>(FPlaceAreaW, 1), ah = std::max<Integer>(FPlaceAreaH, 1);
  if (!IsFolderStatus(Status) && OnWrongImage && !FThumbnailOptionsEx.Contains(zvtxOnlyShowIcons)) {
    Bitmap->FreeStorage(true);
    Bitmap->Allocate(aw, ah, zv24RGB);
    bool handled = false;
    // The application gets the first say, with a bitmap already as large as the picture area. If
    // it does not handle the image, the steps below replace what it drew.
    OnWrongImage(this, Bitmap, Index, handled);
    if (handled) {
      // Counted as a picture from now on, so clipping, shadow and inner border apply as for a
      // loaded image.
      Status = zvmsReplaced;
      return;
    }
  }
  // Folder kinds keep their status; everything else that gets this far is shown as an icon.
  if (!IsFolderStatus(Status)) Status = zvmsIcon;
  const WideString name = GetImageFileName(Index);
  const std::string file = Utf16ToUtf8(name);
  if (MViewPaintUpper(file) == "ZVF_DRIVES_FOLDER") {
    std::string computer;
    GetComputerIcon(Bitmap, computer);
    if (!Bitmap->IsEmpty()) {
      FIconCache->Add(*Bitmap, zvmiCannotShow, false, file);
      return;
    }
  }
  std::error_code ec;
  // The form with an error code does not throw when the path cannot be read; the file then counts
  // as missing. Device names are accepted without asking the file system.
  const bool exists = !name.empty() && (IsDeviceName(file) || std::filesystem::exists(std::filesystem::path(file), ec));
  if ((IsFolderStatus(Status) || FThumbnailOptionsEx.Contains(zvtxShowIconForUnknownFormat)) && exists &&
      DrawShellPlaceholder(Bitmap, Index, Status, name))
    return;
  if (FThumbnailOptionsEx.Contains(zvtxEnableInternalIcons)) {
    // Picture 1000 is also the one shown while loading; 1001 is taken for a missing file or when
    // icons for unknown formats are on.
    const TZVBitmap* pic =
        MViewInternalPicture(FThumbnailOptionsEx.Contains(zvtxShowIconForUnknownFormat) || !exists ? 1001 : 1000);
    if (pic) {
      Bitmap->Assign(const_cast<TZVBitmap*>(pic));
      return;
    }
  }
  // The last resort, when neither the shell nor the internal pictures gave anything.
  DrawQuestionMark(Bitmap, aw, ah, FPlaceBoxH);
}

// ---- state the mouse handling sets ----

void TRadudizMView::SetHoveredIndex(Integer Index) {
  if (Index == FHoverIndex) return;
  FHoverIndex = Index;
  // The index is kept even when hovering changes nothing on screen; the repaint is asked for when
  // a check box or background depends on it.
  if (FCheckboxes == zvcbShowOnHover || FThumbnailsBackgroundHover != clNone) Invalidate();
}

void TRadudizMView::ShowRubberBand(TPoint From, TPoint To) {
  // PaintToCanvas draws the band on the next paint, so nothing is drawn here; a second call simply
  // moves it.
  FRubberBand = true;
  FRubberFrom = From;
  FRubberTo = To;
  Invalidate();
}

void TRadudizMView::HideRubberBand() {
  // Each release comes through here, so the test saves a repaint when no band was shown.
  if (!FRubberBand) return;
  FRubberBand = false;
  Invalidate();
}

const TZVBitmap* TRadudizMView::InternalPicture(Integer Id) { return MViewInternalPicture(Id); }
