// Painting of the thumbnail view, pixel by pixel on an off-screen control: the back buffer and
// its one copy, background, a cell's picture, background, border and texts, the column header,
// check boxes, buttons, the rubber band and the placeholders.
#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <memory>
#include "Forms.h"
#include "ShellItems.h"
#include "StrUtils.h"
#include "zvmview.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"
#include "zvtestsupport.h"

namespace zvt_zvmviewpaint_test {

namespace {

struct MViewPaint_Host {
  std::unique_ptr<TForm> Form;
  TRadudizMView* View = nullptr;
  Integer W, H;
  MViewPaint_Host(Integer AW, Integer AH) : W(AW), H(AH) {
    Form = std::make_unique<TForm>(nullptr);
    Form->SetClientSize(W + 50, H + 50);
    View = new TRadudizMView(Form.get());
    View->SetBorderStyle(bsNone);
    View->SetParent(Form.get());
    View->SetBounds(0, 0, W, H);
    View->HandleNeeded();
    // Plain colours, no shell icons: what is drawn depends on the view alone.
    View->SetBackground(TColor(0x202020));
    View->SetThumbnailsBackground(TColor(0x00FF00));
    View->SetThumbnailOptionsEx(zvtxStretchSmallImages);
  }
  void AddImage(Integer W1, Integer H1, TColor Color) {
    Integer i = View->GetImageCount();
    View->InsertImage(i, 0);
    TZVBitmap b;
    b.AllocateFilled(W1, H1, Color, 255);
    View->AssignImageBitmap(i, &b);
  }
  // Paints onto a bitmap of the client's size; the back buffer afterwards.
  TZVBitmap* Paint(TBitmap* Target = nullptr) {
    TBitmap own(W, H, pf24bit);
    View->PaintToCanvas(Target ? Target->Canvas() : own.Canvas());
    return View->BackBuffer();
  }
};

TColor MViewPaint_Px(const TZVBitmap* B, Integer X, Integer Y) {
  TRGB p;
  B->GetPixel24(X, Y, p);
  return TColor(p.r | (p.g << 8) | (p.b << 16));
}

Integer MViewPaint_CountIn(const TZVBitmap* B, const TRect& R, TColor C) {
  Integer n = 0;
  for (Integer y = R.Top; y < R.Bottom; ++y)
    for (Integer x = R.Left; x < R.Right; ++x) n += MViewPaint_Px(B, x, y) == C;
  return n;
}

}  // namespace

TEST(MViewPaint, OneBackBufferCopiedOnceOntoTheCanvas) {
  EXPECT_EQ(TRadudizMView::ChooseBlit(32, false), TRadudizMView::zvmbBitBlt);
  EXPECT_EQ(TRadudizMView::ChooseBlit(24, false), TRadudizMView::zvmbBitBlt);
  EXPECT_EQ(TRadudizMView::ChooseBlit(16, false), TRadudizMView::zvmbHalftone);
  EXPECT_EQ(TRadudizMView::ChooseBlit(16, true), TRadudizMView::zvmbBitBlt);
  MViewPaint_Host h(240, 150);
  h.AddImage(50, 40, clRed);
  TBitmap target(240, 150, pf24bit);
  const TZVBitmap* bb = h.Paint(&target);
  ASSERT_NE(bb, nullptr);
  EXPECT_EQ(bb->Width(), 240);
  EXPECT_EQ(bb->PixelFormat(), zv24RGB);
  EXPECT_EQ(h.View->LastBlit(), TRadudizMView::zvmbBitBlt);  // the screen is true colour here
  Integer differ = 0;
  for (Integer y = 0; y < 150; ++y)
    for (Integer x = 0; x < 240; ++x) differ += (target.GetPixelColor(x, y) & 0xFFFFFF) != MViewPaint_Px(bb, x, y);
  EXPECT_EQ(differ, 0);
  // A paint lock paints nothing.
  h.View->BeginPaintLock();
  TBitmap locked(240, 150, pf24bit);
  locked.Canvas()->Brush()->SetColor(clBlue);
  locked.Canvas()->FillRect(TRect{0, 0, 240, 150});
  h.View->PaintToCanvas(locked.Canvas());
  EXPECT_EQ(locked.GetPixelColor(1, 1) & 0xFFFFFF, TColor(clBlue));
  h.View->EndPaintLockQuietly();
}

TEST(MViewPaint, ACellsBackgroundPictureAndThumbnail) {
  MViewPaint_Host h(300, 200);
  h.AddImage(50, 40, clRed);
  const TZVBitmap* bb = h.Paint();
  // Cell at (4, 4), 100 x 100; the 50 x 40 picture stretched to 100 x 80 and centred.
  EXPECT_EQ(MViewPaint_Px(bb, 1, 1), TColor(0x202020));
  EXPECT_EQ(MViewPaint_Px(bb, 50, 6), TColor(0x00FF00));
  EXPECT_EQ(MViewPaint_Px(bb, 4, 14), TColor(clRed));
  EXPECT_EQ(MViewPaint_Px(bb, 103, 93), TColor(clRed));
  EXPECT_EQ(MViewPaint_Px(bb, 50, 94), TColor(0x00FF00));
  EXPECT_EQ(MViewPaint_Px(bb, 50, 13), TColor(0x00FF00));
  EXPECT_EQ(MViewPaint_Px(bb, 106, 50), TColor(0x202020));
  // The picture was kept as the thumbnail and is drawn from it next time, the same.
  ASSERT_NE(h.View->GetMultiBitmap()->GetImageInfo(0)->Thumbnail, nullptr);
  std::vector<TColor> first;
  for (Integer x = 0; x < 300; x += 3) first.push_back(MViewPaint_Px(bb, x, 50));
  bb = h.Paint();
  for (Integer x = 0, i = 0; x < 300; x += 3, ++i) EXPECT_EQ(MViewPaint_Px(bb, x, 50), first[size_t(i)]) << x;
  // Without stretching a small picture keeps its size, centred.
  h.View->SetThumbnailOptionsEx(TZVMThumbnailOptionsEx{});
  bb = h.Paint();
  EXPECT_EQ(MViewPaint_Px(bb, 4 + 25, 4 + 30), TColor(clRed));
  EXPECT_EQ(MViewPaint_Px(bb, 4 + 24, 4 + 30), TColor(0x00FF00));
  EXPECT_EQ(MViewPaint_Px(bb, 4 + 74, 4 + 69), TColor(clRed));
  EXPECT_EQ(MViewPaint_Px(bb, 4 + 75, 4 + 69), TColor(0x00FF00));
}

// Pictures far thinner than their cell show as a line one pixel across, not as an empty cell.
TEST(MViewPaint, VeryThinPicturesKeepOnePixelAcross) {
  MViewPaint_Host h(300, 200);
  h.AddImage(2, 3000, clRed);
  h.AddImage(3000, 2, clBlue);
  const TZVBitmap* bb = h.Paint();
  const TRect all{0, 0, 300, 200};
  EXPECT_GE(MViewPaint_CountIn(bb, all, clRed), 90);
  EXPECT_GE(MViewPaint_CountIn(bb, all, clBlue), 90);
}

TEST(MViewPaint, NoDisplayFilterStillDrawsLinear) {
  MViewPaint_Host h(300, 200);
  h.View->InsertImage(0, 0);
  TZVBitmap b;
  b.AllocateFilled(2, 1, clBlack, 255);
  b.SetPixel24(1, 0, TRGB{255, 255, 255});
  h.View->AssignImageBitmap(0, &b);
  ASSERT_EQ(h.View->ThumbnailDisplayFilter(), rfNone);
  const TZVBitmap* bb = h.Paint();
  // Between the black and the white half there are greys, not one hard edge.
  Integer greys = 0;
  for (Integer x = 4; x < 104; ++x) {
    TColor c = MViewPaint_Px(bb, x, 54);
    greys += c != TColor(0) && c != TColor(0xFFFFFF);
  }
  EXPECT_GT(greys, 10);
}

TEST(MViewPaint, SelectionBackgroundAndBorder) {
  MViewPaint_Host h(300, 200);
  h.AddImage(100, 100, clRed);
  h.AddImage(10, 10, clRed);
  h.View->SetThumbnailOptionsEx(TZVMThumbnailOptionsEx{});
  h.View->SetThumbnailsBackgroundSelected(TColor(0xFF0000));
  h.View->SetSelectionColor(TColor(0x00FFFF));
  h.View->SetSelectionWidth(2);
  h.View->RoundedFrames = false;
  h.View->SelectImage(1);
  Integer colorsAsked = 0;
  h.View->OnGetColors = [&](TObject*, Integer idx, bool sel, bool, TColor&, TZVBackgroundStyle&, TColor&, Integer&) {
    colorsAsked += idx == 1 && sel;
  };
  const TZVBitmap* bb = h.Paint();
  EXPECT_EQ(colorsAsked, 1);
  // Image 1's cell at x 108: blue background, two 1-pixel rings of the selection colour outside.
  EXPECT_EQ(MViewPaint_Px(bb, 110, 6), TColor(0xFF0000));
  EXPECT_EQ(MViewPaint_Px(bb, 107, 50), TColor(0x00FFFF));
  EXPECT_EQ(MViewPaint_Px(bb, 106, 50), TColor(0x00FFFF));
  EXPECT_EQ(MViewPaint_Px(bb, 105, 50), TColor(0x202020));
  EXPECT_EQ(MViewPaint_Px(bb, 103, 50), TColor(clRed));  // image 0, unselected: no ring
  EXPECT_EQ(MViewPaint_Px(bb, 208, 50), TColor(0x00FFFF));
  EXPECT_EQ(MViewPaint_Px(bb, 209, 50), TColor(0x00FFFF));
  EXPECT_EQ(MViewPaint_Px(bb, 210, 50), TColor(0x202020));
  // A handler's colours win.
  h.View->OnGetColors = [](TObject*, Integer idx, bool, bool, TColor& bg, TZVBackgroundStyle&, TColor& bc,
                           Integer& bw) {
    if (idx != 1) return;
    bg = TColor(0x0000FF);
    bc = TColor(0xFFFFFF);
    bw = 1;
  };
  bb = h.Paint();
  EXPECT_EQ(MViewPaint_Px(bb, 110, 6), TColor(0x0000FF));
  EXPECT_EQ(MViewPaint_Px(bb, 107, 50), TColor(0xFFFFFF));
  EXPECT_EQ(MViewPaint_Px(bb, 106, 50), TColor(0x202020));
}

TEST(MViewPaint, ASelectedPhotoIsFramedOverItsPictureFocusedAndNot) {
  // Photos that fill their 100 x 75 boxes from edge to edge, the first selected; the frame is
  // drawn over the picture, by the rules for the width in and out of focus.
  struct Case {
    bool Rounded, Focus;
    Integer Width, NoFocusWidth;
    std::vector<Integer> Rings;  // offsets from the box's left edge that show the colour
  };
  const Case cases[] = {
      {true, false, 1, -1, {0}},          // out of focus, as in focus
      {true, true, 1, -1, {0}},           // the defaults
      {true, true, 3, 0, {-2, -1, 0}},    // a wide pen centred on the edge
      {true, false, 3, 0, {}},            // no frame out of focus
      {true, false, 1, 3, {-2, -1, 0}},   // out of focus, its own width
      {false, true, 2, -1, {-2, -1}},     // square: rings outside the box
      {false, false, 1, 3, {-3, -2, -1}},
  };
  const TColor photo = TColor(0x3366CC);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rounded " << c.Rounded << " focus " << c.Focus << " width " << c.Width
                                    << " unfocused " << c.NoFocusWidth);
    MViewPaint_Host h(300, 200);
    h.View->SetThumbHeight(75);
    h.AddImage(400, 300, photo);
    h.AddImage(400, 300, photo);
    h.View->RoundedFrames = c.Rounded;
    h.View->SetSelectionWidth(c.Width);
    h.View->SelectionWidthNoFocus = c.NoFocusWidth;
    h.View->SelectImage(0);
    if (c.Focus) {
      h.Form->Show();
      ASSERT_TRUE(zvtest::PumpUntil([&] { return h.Form->Active(); }));
      h.View->SetFocus();
      ASSERT_TRUE(zvtest::PumpUntil([&] { return h.View->Focused(); }));
    }
    ASSERT_EQ(h.View->Focused(), c.Focus);
    // The first paint draws from the loaded picture, the second from the thumbnail it made.
    h.Paint();
    const TZVBitmap* bb = h.Paint();
    const TSize box = h.View->GetCellSize(zvmcThumbnailBox);
    ASSERT_EQ(box, (TSize{100, 75}));
    const Integer x0 = h.View->GetImageX(0), y0 = h.View->GetImageY(0), x1 = h.View->GetImageX(1);
    // Inside the box the picture reaches every edge.
    EXPECT_EQ(MViewPaint_Px(bb, x1, y0 + 37), photo);
    EXPECT_EQ(MViewPaint_Px(bb, x1 + 50, y0), photo);
    for (Integer d = -3; d <= 1; ++d) {
      const bool ring = std::find(c.Rings.begin(), c.Rings.end(), d) != c.Rings.end();
      const TColor sel = h.View->SelectionColor();
      // Left, top, right and bottom edges, each at the same distance from the box.
      EXPECT_EQ(MViewPaint_Px(bb, x0 + d, y0 + 37) == sel, ring) << "left " << d;
      EXPECT_EQ(MViewPaint_Px(bb, x0 + 50, y0 + d) == sel, ring) << "top " << d;
      EXPECT_EQ(MViewPaint_Px(bb, x0 + box.cx - 1 - d, y0 + 37) == sel, ring) << "right " << d;
      EXPECT_EQ(MViewPaint_Px(bb, x0 + 50, y0 + box.cy - 1 - d) == sel, ring) << "bottom " << d;
      // The unselected photo beside it has none.
      EXPECT_NE(MViewPaint_Px(bb, x1 + box.cx - 1 - d, y0 + 37), sel) << "unselected " << d;
    }
  }
}

TEST(MViewPaint, TextPlacementPerStyle) {
  MViewPaint_Host h(300, 200);
  h.AddImage(100, 100, clRed);
  h.View->SetImageFileName(0, u"/pics/name.png");
  h.View->SetDefaultBottomText(zvdtFilename);
  h.View->BottomTextFont()->SetColor(clWhite);
  h.Paint();
  // Below the picture, centred, ending one pixel above the cell's bottom.
  TRect r = h.View->LastTextRect(zvmtpBottom);
  EXPECT_EQ(r.Bottom, 100 - 1);
  EXPECT_EQ(r.Right - r.Left, 100 - 2);
  EXPECT_GT(r.Bottom - r.Top, 5);
  EXPECT_GT(MViewPaint_CountIn(h.View->BackBuffer(), TRect{4, 4 + r.Top, 104, 4 + r.Bottom}, clWhite), 10);
  // zvmsFilenames keeps one text, the first of bottom, top and info, in the bottom place.
  h.View->SetDefaultTopText(zvdtFileExt);
  h.View->SetDefaultBottomText(zvdtNone);
  h.View->SetStyle(zvmsFilenames);
  std::vector<TZVMTextPos> drawn;
  h.View->OnGetTextEx = [&](TObject*, Integer, TZVMTextPos Pos, std::u16string& Text, TFont*, TBrushStyle&, TColor&,
                            TZVMTruncSide&) {
    drawn.push_back(Pos);
    EXPECT_EQ(Text, u"PNG");
  };
  h.Paint();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0], zvmtpBottom);
  r = h.View->LastTextRect(zvmtpBottom);
  // Alone in the text column right of the picture, vertically centred.
  const Integer t = h.View->TextColumnWidthInEffect();
  const Integer w1 = h.View->GetCellSize(zvmcThumbnailBox).cx, h1 = h.View->GetCellSize(zvmcThumbnailBox).cy;
  EXPECT_EQ(r.Left, w1 - t + h.View->TextMargin());
  EXPECT_NEAR((r.Top + r.Bottom) / 2, h1 / 2, 1);
  EXPECT_EQ(h.View->LastTextRect(zvmtpTop).Right, 0);
}

TEST(MViewPaint, ColumnHeaderCaptionsFromTheWordTable) {
  MViewPaint_Host h(400, 200);
  h.AddImage(20, 20, clRed);
  h.View->SetDefaultTopText(zvdtFilename);
  h.View->SetDefaultBottomText(zvdtFileSize);
  h.View->SetDefaultInfoText(zvdtFileCreateDate);
  h.View->SetStyle(zvmsColumns);
  ASSERT_GT(h.View->ColumnHeaderHeight(), 0);
  std::vector<std::u16string> captions;
  h.View->OnGetText = [&](TObject*, Integer idx, TZVMTextPos, std::u16string& Text) {
    if (idx == -1) captions.push_back(Text);
  };
  h.Paint();
  ASSERT_EQ(captions.size(), 3u);
  EXPECT_EQ(captions[0], u"Filename");
  EXPECT_EQ(captions[1], u"Date Created");  // info comes second, as drawn
  EXPECT_EQ(captions[2], u"Size");
  const Integer top = h.View->HeaderCaptionRight(zvmtpTop), bottom = h.View->HeaderCaptionRight(zvmtpBottom),
                info = h.View->HeaderCaptionRight(zvmtpInfo);
  EXPECT_GT(top, 0);
  EXPECT_GT(bottom, top);
  EXPECT_GT(info, bottom);  // columns run top, bottom, info
  // An empty caption from the event leaves its edge at 0.
  h.View->OnGetText = [](TObject*, Integer idx, TZVMTextPos Pos, std::u16string& Text) {
    if (idx == -1 && Pos == zvmtpBottom) Text.clear();
  };
  h.Paint();
  EXPECT_EQ(h.View->HeaderCaptionRight(zvmtpBottom), 0);
}

TEST(MViewPaint, CheckBoxesAndButtonsInTheirCells) {
  MViewPaint_Host h(400, 200);
  for (Integer i = 0; i < 3; ++i) h.AddImage(100, 100, clRed);
  h.View->SetThumbnailOptionsEx(TZVMThumbnailOptionsEx{});
  h.View->SetThumbnailsBackgroundSelected(TColor(0x00FF00));
  h.View->SetSelectionWidth(0);
  h.View->SetCheckboxes(zvcbShowOnHover);
  h.View->SelectImage(0);
  h.View->SetChecked(2, true);
  const TZVBitmap* bb = h.Paint();
  // The selected image shows its unchecked box even with zvcbShowOnHover; an unselected
  // unchecked image shows none; a checked one shows its box.
  auto boxDiffers = [&](Integer idx) {
    TRect r = h.View->CheckboxRect(idx);
    return r.Right - r.Left > 0 && MViewPaint_CountIn(bb, r, clRed) < (r.Right - r.Left) * (r.Bottom - r.Top);
  };
  EXPECT_TRUE(boxDiffers(0));
  EXPECT_FALSE(boxDiffers(1));
  EXPECT_TRUE(boxDiffers(2));
  h.View->SetCheckboxes(zvcbAlways);
  bb = h.Paint();
  EXPECT_TRUE(boxDiffers(1));
  // Buttons: only what the handler drew (marked modified) is shown, opaque.
  h.View->SetCheckboxes(zvcbNone);
  h.View->ThumbnailButtonCount = 2;
  h.View->ThumbnailButtonSize = TSize{10, 10};
  h.View->OnDrawThumbnailButton = [](TRadudizMView*, Integer, TZVBitmap*& B, Integer k) {
    if (k != 0) return;
    B->FillRect(0, 0, 9, 9, double(0xFF0000));
    B->Modified = true;
  };
  bb = h.Paint();
  const TRect cell{4, 4, 104, 104};
  const TRect b0 = h.View->ThumbnailButtonRect(cell, 0), b1 = h.View->ThumbnailButtonRect(cell, 1);
  EXPECT_EQ(MViewPaint_Px(bb, b0.Left + 5, b0.Top + 5), TColor(0xFF0000));
  EXPECT_EQ(MViewPaint_Px(bb, b1.Left + 5, b1.Top + 5), TColor(clRed));
}

TEST(MViewPaint, RubberBandPenAndHalfOpaqueFill) {
  MViewPaint_Host h(300, 200);
  h.View->SetBackground(TColor(0xFFFFFF));
  h.View->ShowRubberBand(TPoint{60, 40}, TPoint{10, 10});
  const TZVBitmap* bb = h.Paint();
  EXPECT_EQ(MViewPaint_Px(bb, 10, 25), TColor(0x85664F));
  EXPECT_EQ(MViewPaint_Px(bb, 35, 10), TColor(0x85664F));
  const TColor mid = MViewPaint_Px(bb, 35, 25);
  // The fill at opacity 128 over white: each channel halfway.
  for (Integer shift : {0, 8, 16}) {
    Integer pen = (0x85664F >> shift) & 0xFF, got = (mid >> shift) & 0xFF;
    EXPECT_NEAR(got, (pen * 128 + 255 * 127) / 255, 2) << shift;
  }
  EXPECT_EQ(MViewPaint_Px(bb, 70, 25), TColor(0xFFFFFF));
  h.View->HideRubberBand();
  bb = h.Paint();
  EXPECT_EQ(MViewPaint_Px(bb, 35, 25), TColor(0xFFFFFF));
}

TEST(MViewPaint, PlaceholderPictures) {
  MViewPaint_Host h(300, 200);
  h.View->InsertImage(0, 0);
  // The question mark: white, grey shadow and blue mark, at the image area's size.
  TZVBitmap q;
  Byte status = 0;
  h.View->DrawPlaceholderIcon(&q, 0, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(q.Width(), h.View->GetCellSize(zvmcImageArea).cx);
  EXPECT_EQ(MViewPaint_Px(&q, 0, 0), TColor(0xFFFFFF));
  EXPECT_GT(MViewPaint_CountIn(&q, TRect{0, 0, q.Width(), q.Height()}, TColor(0xFF0000)), 20);
  EXPECT_GT(MViewPaint_CountIn(&q, TRect{0, 0, q.Width(), q.Height()}, TColor(0x808080)), 5);
  // The internal pages: the torn one for a missing file, the loading one for a file that exists
  // without zvtxShowIconForUnknownFormat.
  const TZVBitmap* torn = TRadudizMView::InternalPicture(1001);
  const TZVBitmap* loading = TRadudizMView::InternalPicture(1000);
  ASSERT_NE(torn, nullptr);
  ASSERT_NE(loading, nullptr);
  EXPECT_EQ(torn->Width(), 180);
  EXPECT_EQ(torn->Height(), 240);
  h.View->SetThumbnailOptionsEx(zvtxEnableInternalIcons);
  h.View->SetImageFileName(0, u"/no/such/file.jpg");
  TZVBitmap p;
  h.View->DrawPlaceholderIcon(&p, 0, status);
  ASSERT_EQ(p.Width(), 180);
  Integer same = 0;
  for (Integer y = 0; y < 240; y += 7)
    for (Integer x = 0; x < 180; x += 7) same += MViewPaint_Px(&p, x, y) == MViewPaint_Px(torn, x, y);
  EXPECT_EQ(same, 26 * 35);
  const std::string existing = std::string(std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp/") +
                               "mviewpaint_broken.jpg";
  std::ofstream(existing) << "not a picture";
  h.View->SetImageFileName(0, Utf8ToUtf16(existing));
  h.View->DrawPlaceholderIcon(&p, 0, status);
  same = 0;
  for (Integer y = 0; y < 240; y += 7)
    for (Integer x = 0; x < 180; x += 7) same += MViewPaint_Px(&p, x, y) == MViewPaint_Px(loading, x, y);
  EXPECT_EQ(same, 26 * 35);
  std::remove(existing.c_str());
  // OnWrongImage can take over: status 4.
  h.View->OnWrongImage = [](TObject*, TZVBitmap* Out, Integer, bool& Handled) {
    Out->FillRect(0, 0, Out->Width() - 1, Out->Height() - 1, double(0x00FFFF));
    Handled = true;
  };
  h.View->DrawPlaceholderIcon(&p, 0, status);
  EXPECT_EQ(status, 4);
  EXPECT_EQ(MViewPaint_Px(&p, 3, 3), TColor(0x00FFFF));
}

TEST(MViewPaint, LoadingPageWhileNothingIsLoaded) {
  MViewPaint_Host h(300, 200);
  h.View->InsertImage(0, 0);
  h.View->SetThumbnailOptionsEx(zvtxEnableInternalIcons);
  const TZVBitmap* bb = h.Paint();
  // The 180 x 240 page fitted into 100 x 100: 75 x 100, centred at x 4 + 12.
  EXPECT_EQ(MViewPaint_Px(bb, 4 + 5, 50), TColor(0x00FF00));
  EXPECT_EQ(MViewPaint_Px(bb, 4 + 12 + 30, 4 + 50), TColor(0xFFFFFF));
  EXPECT_EQ(h.View->GetMultiBitmap()->GetImageInfo(0)->Thumbnail, nullptr);
}

// The fitted loading page is kept between paints: a new cell size or display filter must give
// the same pixels as a view painted with them from the start.
TEST(MViewPaint, LoadingPageFollowsCellSizeAndFilter) {
  struct Look {
    Integer Thumb;
    TResampleFilter Filter;
  };
  auto setUp = [](MViewPaint_Host& H, const Look& L) {
    H.View->SetThumbWidth(L.Thumb);
    H.View->SetThumbHeight(L.Thumb);
    H.View->SetThumbnailDisplayFilter(L.Filter);
  };
  MViewPaint_Host kept(300, 200);
  for (Integer i = 0; i < 3; ++i) kept.View->InsertImage(i, 0);
  kept.View->SetThumbnailOptionsEx(zvtxEnableInternalIcons);
  kept.Paint();
  for (const Look& l : {Look{60, rfNone}, Look{60, rfTriangle}, Look{130, rfTriangle}}) {
    SCOPED_TRACE(l.Thumb);
    setUp(kept, l);
    const TZVBitmap* bb = kept.Paint();
    MViewPaint_Host fresh(300, 200);
    for (Integer i = 0; i < 3; ++i) fresh.View->InsertImage(i, 0);
    fresh.View->SetThumbnailOptionsEx(zvtxEnableInternalIcons);
    setUp(fresh, l);
    const TZVBitmap* want = fresh.Paint();
    ASSERT_EQ(bb->Width(), want->Width());
    ASSERT_EQ(bb->Height(), want->Height());
    Integer differ = 0;
    for (Integer y = 0; y < bb->Height(); ++y)
      for (Integer x = 0; x < bb->Width(); ++x) differ += MViewPaint_Px(bb, x, y) != MViewPaint_Px(want, x, y);
    EXPECT_EQ(differ, 0);
  }
}

TEST(MViewPaint, WallpaperNormalStretchedAndTiled) {
  MViewPaint_Host h(200, 120);
  auto tile = std::make_unique<TBitmap>(7, 5, pf24bit);
  tile->Canvas()->Brush()->SetColor(TColor(0x00FFFF));
  tile->Canvas()->FillRect(TRect{0, 0, 7, 5});
  tile->Canvas()->SetPixels(0, 0, TColor(0xFF0000));
  h.View->Wallpaper()->SetGraphic(std::move(tile));
  const TZVBitmap* bb = h.Paint();
  EXPECT_EQ(MViewPaint_Px(bb, 0, 0), TColor(0xFF0000));
  EXPECT_EQ(MViewPaint_Px(bb, 3, 3), TColor(0x00FFFF));
  EXPECT_EQ(MViewPaint_Px(bb, 7, 5), TColor(0x202020));  // drawn once, at (0, 0)
  h.View->SetWallpaperStyle(zvwoTile);
  bb = h.Paint();
  EXPECT_EQ(MViewPaint_Px(bb, 7, 5), TColor(0xFF0000));
  EXPECT_EQ(MViewPaint_Px(bb, 14, 10), TColor(0xFF0000));
  EXPECT_EQ(MViewPaint_Px(bb, 16, 11), TColor(0x00FFFF));
  h.View->SetWallpaperStyle(zvwoStretch);
  bb = h.Paint();
  EXPECT_EQ(MViewPaint_Px(bb, 199, 119), TColor(0x00FFFF));
  EXPECT_EQ(MViewPaint_Px(bb, 10, 10), TColor(0xFF0000));  // one source pixel covers about 28 x 24
}

TEST(MViewPaint, CellEventsInternalBorderBevelAndProgress) {
  MViewPaint_Host h(300, 200);
  h.AddImage(100, 50, clRed);
  h.AddImage(100, 50, clRed);
  h.View->SetThumbnailsInternalBorder(true);
  h.View->SetThumbnailsInternalBorderColor(TColor(0xFF0000));
  std::vector<std::pair<Integer, Integer>> progress;
  h.View->OnDrawProgress = [&](TObject*, Integer per, Integer idx) { progress.emplace_back(per, idx); };
  TRect pictureRect{};
  Integer before = 0, after = 0;
  h.View->OnBeforeImageDraw = [&](TObject*, Integer idx, Integer l, Integer t, TCanvas*) {
    before += idx == 0 && l == 4 && t == 4;
  };
  h.View->OnImageDraw = [&](TObject*, Integer idx, Integer, Integer, TCanvas*) { after += idx == 0; };
  h.View->OnImageDraw2 = [&](TObject*, Integer idx, Integer, Integer, TRect r, TCanvas*) {
    if (idx == 0) pictureRect = r;
  };
  const TZVBitmap* bb = h.Paint();
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  // 100 x 50 in a 100 x 100 box: at (4, 29).
  EXPECT_EQ(pictureRect.Left, 4);
  EXPECT_EQ(pictureRect.Top, 29);
  EXPECT_EQ(pictureRect.Right, 104);
  EXPECT_EQ(pictureRect.Bottom, 79);
  EXPECT_EQ(MViewPaint_Px(bb, 50, 28), TColor(0xFF0000));  // the internal border, above the picture
  EXPECT_EQ(MViewPaint_Px(bb, 50, 79), TColor(0xFF0000));
  EXPECT_EQ(MViewPaint_Px(bb, 50, 27), TColor(0x00FF00));
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress[0], std::make_pair(0, 0));
  EXPECT_EQ(progress[1], std::make_pair(50, 1));
  EXPECT_EQ(progress[2], std::make_pair(100, 0));
  // zvmsACD: a white and grey bevel round the picture.
  h.View->SetThumbnailsInternalBorder(false);
  h.View->SetStyle(zvmsACD);
  bb = h.Paint();
  EXPECT_EQ(MViewPaint_Px(bb, 50, pictureRect.Top), TColor(0xFFFFFF));
  EXPECT_EQ(MViewPaint_Px(bb, pictureRect.Left, 50), TColor(0xFFFFFF));
  EXPECT_EQ(MViewPaint_Px(bb, 50, pictureRect.Bottom - 1), TColor(0x808080));
  EXPECT_EQ(MViewPaint_Px(bb, 50, 50), TColor(clRed));
}

TEST(MViewPaint, TheBoxMovedByOnBeforeImageDrawExHasNoBorder) {
  MViewPaint_Host h(300, 200);
  h.AddImage(40, 40, clRed);
  h.View->SetThumbnailsBorderWidth(2);
  h.View->SetThumbnailsBorderColor(TColor(0xFFFFFF));
  h.View->RoundedFrames = false;
  h.View->OnBeforeImageDrawEx = [](TObject*, Integer, Integer, Integer, TBitmap*, TRect& R) { R = TRect{20, 30, 60, 70}; };
  const TZVBitmap* bb = h.Paint();
  // The box is (24, 34) 40 x 40: background and picture there, no border round it.
  EXPECT_EQ(MViewPaint_Px(bb, 44, 54), TColor(clRed));
  EXPECT_EQ(MViewPaint_Px(bb, 23, 54), TColor(0x202020));
  EXPECT_EQ(MViewPaint_Px(bb, 2, 50), TColor(0x202020));
  h.View->OnBeforeImageDrawEx = nullptr;
  bb = h.Paint();
  EXPECT_EQ(MViewPaint_Px(bb, 3, 50), TColor(0xFFFFFF));
  EXPECT_EQ(MViewPaint_Px(bb, 2, 50), TColor(0xFFFFFF));
}

TEST(MViewPaint, RoundedCornersClippingAndWideTexts) {
  MViewPaint_Host h(300, 200);
  h.AddImage(200, 100, clRed);
  h.View->CornerRoundness = 4;  // radius 100 div 4
  const TZVBitmap* bb = h.Paint();
  // 200 x 100 fits as 100 x 50 at (4, 29): its corner is cut, its middle edge is not.
  EXPECT_EQ(MViewPaint_Px(bb, 4, 29), TColor(0x00FF00));
  EXPECT_EQ(MViewPaint_Px(bb, 54, 29), TColor(clRed));
  h.View->CornerRoundness = 0;
  h.View->ThumbnailClipping = 100;
  h.View->Relayout(true, false);
  bb = h.Paint();
  // Clipped: the picture covers more of the box than the plain fit.
  EXPECT_EQ(MViewPaint_Px(bb, 50, 20), TColor(clRed));
  // zvmsFlatAndWide with no border and no buttons: the background ends after the widest text.
  h.View->ThumbnailClipping = 0;
  h.View->SetImageFileName(0, u"/p/a.png");
  h.View->SetDefaultBottomText(zvdtFilename);
  h.View->SetStyle(zvmsFlatAndWide);
  bb = h.Paint();
  const Integer w1 = h.View->GetCellSize(zvmcThumbnailBox).cx;
  const TRect r = h.View->LastTextRect(zvmtpBottom);
  ASSERT_GT(r.Bottom, 0);
  EXPECT_LT(r.Left, w1);
  const Integer y = 4 + (r.Top + r.Bottom) / 2;
  EXPECT_EQ(MViewPaint_Px(bb, 4 + w1 - 3, y), TColor(0x202020));
}

TEST(MViewPaint, FramePicturesShrinkTheBoxAndReplaceTheBorder) {
  MViewPaint_Host h(300, 200);
  h.AddImage(100, 100, clRed);
  h.View->SetSelectionWidth(2);
  TBitmap frame(20, 20, pf24bit), selectedFrame(20, 20, pf24bit);
  frame.Canvas()->Brush()->SetColor(TColor(0xFF0000));
  frame.Canvas()->FillRect(TRect{0, 0, 20, 20});
  selectedFrame.Canvas()->Brush()->SetColor(TColor(0x00FFFF));
  selectedFrame.Canvas()->FillRect(TRect{0, 0, 20, 20});
  h.View->ThumbnailFrame = &frame;
  h.View->ThumbnailFrameSelected = &selectedFrame;
  h.View->ThumbnailFrameRect = TRect{10, 10, 90, 90};
  const TZVBitmap* bb = h.Paint();
  EXPECT_EQ(MViewPaint_Px(bb, 6, 6), TColor(0xFF0000));
  EXPECT_EQ(MViewPaint_Px(bb, 12, 50), TColor(0xFF0000));
  EXPECT_EQ(MViewPaint_Px(bb, 14, 50), TColor(clRed));  // the picture in the 80 x 80 box at (14, 14)
  EXPECT_EQ(MViewPaint_Px(bb, 93, 93), TColor(clRed));
  EXPECT_EQ(MViewPaint_Px(bb, 94, 50), TColor(0xFF0000));
  h.View->SelectImage(0);
  bb = h.Paint();
  EXPECT_EQ(MViewPaint_Px(bb, 6, 6), TColor(0x00FFFF));
  EXPECT_EQ(MViewPaint_Px(bb, 2, 50), TColor(0x202020));  // no selection ring with frame pictures
  h.View->ThumbnailFrame = nullptr;
  h.View->ThumbnailFrameSelected = nullptr;
}

TEST(MViewPaint, ColumnTextsStandInTheirColumns) {
  MViewPaint_Host h(500, 200);
  h.AddImage(20, 20, clRed);
  h.View->SetImageFileName(0, u"/p/picture.png");
  h.View->SetTextMargin(3);
  h.View->SetDefaultTopText(zvdtFilename);
  h.View->SetDefaultBottomText(zvdtFileExt);
  h.View->SetStyle(zvmsColumns);
  h.Paint();
  const Integer w1 = h.View->GetCellSize(zvmcThumbnailBox).cx, h1 = h.View->GetCellSize(zvmcThumbnailBox).cy;
  const Integer t = h.View->TextColumnWidthInEffect();
  const TRect top = h.View->LastTextRect(zvmtpTop), bottom = h.View->LastTextRect(zvmtpBottom);
  EXPECT_EQ(top.Left, w1 - t + 3);  // the first text of the cell keeps the margin
  EXPECT_EQ(top.Right - top.Left, h.View->ColumnWidthInEffect(zvmtpTop) - 2 * 3);
  EXPECT_EQ(bottom.Left, w1 - t + h.View->ColumnWidthInEffect(zvmtpTop));
  EXPECT_EQ(bottom.Right - bottom.Left, h.View->ColumnWidthInEffect(zvmtpBottom) - 3);
  EXPECT_NEAR((top.Top + top.Bottom) / 2, h1 / 2, 1);
}

TEST(MViewPaint, SoftShadowBesideThePicture) {
  MViewPaint_Host h(300, 200);
  h.View->SetThumbnailOptionsEx(TZVMThumbnailOptionsEx{});
  h.AddImage(50, 50, clRed);
  h.View->SoftShadow()->Enabled = true;
  h.View->Relayout(true, false);
  const TZVBitmap* bb = h.Paint();
  // Shadow pixels (between the green background and black) right of and below the picture.
  Integer shade = 0, red = 0;
  for (Integer y = 4; y < 104; ++y)
    for (Integer x = 4; x < 104; ++x) {
      TColor c = MViewPaint_Px(bb, x, y);
      red += c == TColor(clRed);
      shade += c != TColor(clRed) && c != TColor(0x00FF00) && (c & 0xFF) == 0 && ((c >> 16) & 0xFF) == 0;
    }
  EXPECT_EQ(red, 50 * 50);
  EXPECT_GT(shade, 100);
}

// With the tests' own icon theme: a broken file that exists shows the theme's icon of its type
// with zvtxShowIconForUnknownFormat, and an image still loading shows its icon too; both icons go
// into the icon cache under their kinds.
TEST(MViewPaint, ShellIconsForBrokenAndLoadingImages) {
  SetIconThemeSearch({std::string(ZV_TEST_DATA_DIR) + "/icons"}, "zvtest");
  MViewPaint_Host h(300, 200);
  const std::string broken = std::string(std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp/") +
                             "mviewpaint_icon.png";
  std::ofstream(broken) << "not a picture";
  h.View->InsertImage(0, 0);
  h.View->SetImageFileName(0, Utf8ToUtf16(broken));
  h.View->SetThumbnailOptionsEx(zvtxEnableInternalIcons | zvtxShowIconForUnknownFormat);
  TZVBitmap icon;
  Byte status = 0;
  h.View->DrawPlaceholderIcon(&icon, 0, status);
  EXPECT_EQ(status, 1);
  ASSERT_EQ(icon.Width(), 256);  // IconSizeMode 2: the largest size
  EXPECT_EQ(icon.GetPixelAsRGB(128, 128).r, 200);
  EXPECT_EQ(h.View->IconCache()->KeyAt(0), ".PNG~I");
  // Loading: the type's icon at 32 pixels, doubled, centred in the image area.
  h.View->SetThumbnailOptionsEx(zvtxShowIconWhileLoading);
  TZVBitmap target;
  target.Allocate(300, 200, zv24RGB);
  target.Fill(0);
  h.View->PaintOneThumbnail(&target, h.View->GetMultiBitmap()->GetImageInfo(0), 0, false);
  EXPECT_EQ(h.View->IconCache()->KeyAt(0), ".PNG~F");
  EXPECT_EQ(target.GetPixelAsRGB(4 + 50, 4 + 50).r, 200);
  EXPECT_EQ(MViewPaint_Px(&target, 4 + 50 - 33, 4 + 50), TColor(0x00FF00));
  std::remove(broken.c_str());
}

}  // namespace zvt_zvmviewpaint_test
