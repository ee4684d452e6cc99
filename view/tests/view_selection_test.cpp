// Selections of the view: the selection stream byte for byte and against damaged input, the
// rectangle, ellipse, wand and chroma-key builders, add and subtract in both mask depths, moves,
// grips and the box.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "Messages.h"
#include "view_test_support.h"
#include "view_tool_support.h"
#include "zvmask.h"
#include "zvbinary.h"
#include "zvlastreason.h"

namespace zvt_view_selection_test {

using namespace viewtest;

namespace {

// A view in bitmap coordinates over a W x H pattern image.
struct TSelView {
  THostedView Host;
  TRadudizView* V;
  TSelView(Integer W, Integer H, Integer ClientW = 200, Integer ClientH = 150) : Host(ClientW, ClientH), V(Host.View) {
    V->ImageBitmap()->Assign(MakePattern(W, H).get());
    V->Update();
    V->SetSelectionBase(zvsbBitmap);
  }
};

void PutI32(std::vector<Byte>& Out, Integer V) {
  Out.resize(Out.size() + 4);
  ZVStoreLE32(Out.data() + Out.size() - 4, uint32_t(V));
}

std::vector<Byte> Save(TRadudizView* V) {
  TMemoryStream s;
  V->SaveSelectionToStream(&s);
  std::vector<Byte> b(size_t(s.Size()));
  s.SetPosition(0);
  if (!b.empty()) s.ReadBuffer(b.data(), Int64(b.size()));
  return b;
}

bool Load(TRadudizView* V, const std::vector<Byte>& Bytes, Integer Mode) {
  TMemoryStream s;
  if (!Bytes.empty()) s.WriteBuffer(Bytes.data(), Int64(Bytes.size()));
  s.SetPosition(0);
  return V->LoadSelectionStream(&s, Mode);
}

// Number of selected mask pixels and their box.
struct TMaskInfo {
  Integer Count = 0, L = 0, T = 0, R = -1, B = -1;
};
TMaskInfo Info(TRadudizView* V) {
  TMaskInfo r;
  TZVMask* m = V->Mask();
  bool first = true;
  for (Integer y = 0; y < m->Height(); ++y)
    for (Integer x = 0; x < m->Width(); ++x) {
      if (!m->IsSelected(x, y)) continue;
      ++r.Count;
      if (first) r.L = r.R = x, r.T = r.B = y, first = false;
      r.L = std::min(r.L, x), r.R = std::max(r.R, x), r.T = std::min(r.T, y), r.B = std::max(r.B, y);
    }
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The stream

TEST(ViewSelectionStream, ARectangleOnATenByTenImageIsWrittenByteForByte) {
  TSelView s(10, 10);
  s.V->SelectRectangle(2, 3, 5, 6, zvselReplace);
  std::vector<Byte> want;
  for (Integer v : {100001, 10, 10, 4, 2, 3, 5, 3, 5, 6, 2, 6, 2, 3, 5, 6, 1, 1}) PutI32(want, v);
  want.push_back(1);  // present
  for (Integer v : {0, 0, 1, 1, 2, 3, 4, 5}) PutI32(want, v);
  want.push_back(0);  // not full
  // Rows of 4 bytes, bottom row first: rows 3 to 5 hold pixels 2 to 4 (bits 5 to 3 of byte 0).
  for (Integer y = 9; y >= 0; --y) {
    want.push_back(y >= 3 && y <= 5 ? 0x38 : 0);
    want.insert(want.end(), 3, 0);
  }
  EXPECT_EQ(Save(s.V), want);
  // Loaded back and saved again: the same bytes.
  s.V->Deselect();
  ASSERT_TRUE(Load(s.V, want, 0));
  EXPECT_EQ(Save(s.V), want);
  EXPECT_EQ(s.V->VectorizedSelection()->ShapeKind, 1);
  EXPECT_TRUE(s.V->SelectionExists());
}

TEST(ViewSelectionStream, TheOldestLayoutStartsWithTheMaskWidthAndAddsEveryPolygon) {
  TSelView s(5, 4);
  std::vector<Byte> old;
  // MaskWidth 5 (no version), height 4, a triangle, its bounds, present, layer 0 0, 1 bit,
  // the box, not full, then the rows.
  for (Integer v : {5, 4, 3, 0, 0, 4, 0, 0, 3, 0, 0, 4, 3}) PutI32(old, v);
  old.push_back(1);
  for (Integer v : {0, 0, 1, 0, 0, 1, 1}) PutI32(old, v);
  old.push_back(0);
  for (Integer y = 3; y >= 0; --y) {
    old.push_back(y <= 1 ? 0xC0 : 0);
    old.insert(old.end(), 3, 0);
  }
  ASSERT_TRUE(Load(s.V, old, 0));
  EXPECT_EQ(s.V->GetSelectionPointCount(), 3);
  EXPECT_EQ(s.V->VectorizedSelection()->Values, (std::vector<Integer>{1}));
  EXPECT_EQ(s.V->VectorizedSelection()->ShapeKind, 0);
  const TMaskInfo m = Info(s.V);
  EXPECT_EQ(m.Count, 4);
  EXPECT_EQ(m.R, 1);
  EXPECT_EQ(m.B, 1);
}

TEST(ViewSelectionStream, LoadModesFitTheSelectionToAnotherImage) {
  TSelView big(100, 100);
  big.V->SelectRectangle(90, 40, 100, 50, zvselReplace);
  const std::vector<Byte> bytes = Save(big.V);
  // Mode 1: the selection at the right edge is shifted back inside the 50 x 50 image.
  TSelView small(50, 50);
  ASSERT_TRUE(Load(small.V, bytes, 1));
  TMaskInfo m = Info(small.V);
  EXPECT_EQ(m.Count, 100);
  EXPECT_EQ(m.R, 49);
  EXPECT_EQ(m.L, 40);
  EXPECT_EQ(m.T, 40);
  EXPECT_TRUE(small.V->SelectionExists());
  // Mode 0: the mask is only resized, the selection is cut away.
  TSelView cut(50, 50);
  ASSERT_TRUE(Load(cut.V, bytes, 0));
  EXPECT_EQ(Info(cut.V).Count, 0);
  EXPECT_FALSE(cut.V->SelectionExists());
  // Mode 2 follows the layer: saved with the layer at 0, loaded with it at (-10, 5), the
  // selection lands 10 to the right and 5 up.
  big.V->SelectRectangle(10, 40, 20, 50, zvselReplace);
  const std::vector<Byte> inner = Save(big.V);
  TSelView follow(100, 100);
  follow.V->GetLayer(0)->SetPosXD(-10);
  follow.V->GetLayer(0)->SetPosYD(5);
  ASSERT_TRUE(Load(follow.V, inner, 2));
  m = Info(follow.V);
  EXPECT_EQ(m.Count, 100);
  EXPECT_EQ(m.L, 20);
  EXPECT_EQ(m.T, 35);
  EXPECT_EQ(follow.V->GetSelectionPointCount(), 0);
}

TEST(ViewSelectionStream, DamagedStreamsAreRefusedAndLeaveTheSelectionAsItWas) {
  TSelView s(10, 10);
  s.V->SelectRectangle(2, 3, 5, 6, zvselReplace);
  const std::vector<Byte> good = Save(s.V);
  auto with = [&](size_t At, Integer V) {
    std::vector<Byte> b = good;
    for (Integer i = 0; i < 4; ++i) b[At + size_t(i)] = Byte(uint32_t(V) >> (8 * i));
    return b;
  };
  // Offsets: 4 width, 8 height, 12 point count, 64 value count, 73 layer X, 85 depth.
  const struct {
    const char* Name;
    std::vector<Byte> Bytes;
  } cases[] = {
      {"empty", {}},
      {"version only", std::vector<Byte>(good.begin(), good.begin() + 4)},
      {"cut in the points", std::vector<Byte>(good.begin(), good.begin() + 30)},
      {"cut in the rows", std::vector<Byte>(good.begin(), good.end() - 1)},
      {"point count past the end", with(12, 0x7FFFFFFF)},
      {"negative point count", with(12, -1)},
      {"value count past the end", with(64, 0x40000000)},
      {"depth 4", with(85, 4)},
      {"depth 32", with(85, 32)},
      {"negative width", with(4, -10)},
      {"huge width", with(4, 0x7FFFFFFF)},
      {"too many pixels", with(8, 1 << 20)},
      {"garbage", std::vector<Byte>(200, 0xAB)},
  };
  const std::vector<Byte> before = Save(s.V);
  for (const auto& c : cases) {
    EXPECT_FALSE(Load(s.V, c.Bytes, 1)) << c.Name;
    EXPECT_EQ(Save(s.V), before) << c.Name;
    EXPECT_TRUE(s.V->SelectionExists()) << c.Name;
  }
  // A stream that ends inside a field keeps which one as the thread's last reason.
  ZVClearReason();
  EXPECT_FALSE(Load(s.V, std::vector<Byte>(good.begin(), good.begin() + 6), 1));
  EXPECT_EQ(ZVLastReason(), "the data ends inside the selection mask's width");
  // A mode-2 load with a stored layer position near the 32-bit limit: no overflow, no huge mask.
  std::vector<Byte> far = with(73, 0x7FFFFFF0);
  EXPECT_TRUE(Load(s.V, far, 2));
  EXPECT_EQ(s.V->Mask()->Width(), 10);
}

// ---------------------------------------------------------------------------------------------
// Builders

TEST(ViewSelection, RectanglesKeepTheirPointsRatiosAndLimits) {
  TSelView s(200, 200);
  s.V->SelectRectangle(10, 10, 20, 20, zvselReplace);
  const TPoint* p = s.V->GetSelectionPoints();
  ASSERT_EQ(s.V->GetSelectionPointCount(), 4);
  EXPECT_EQ(p[0], (TPoint{10, 10}));
  EXPECT_EQ(p[2], (TPoint{20, 20}));
  EXPECT_EQ(s.V->VectorizedSelection()->ShapeKind, 1);
  EXPECT_EQ(Info(s.V).Count, 100);
  EXPECT_EQ(s.V->GetSelectionPoint(4), (TPoint{0, 0}));
  // Ratio 0.5: the height follows the width, also where it would leave the image.
  s.V->SetSelectionAspectRatio(0.5);
  s.V->AddRectangleToSelection(0, 0, 100, 7, zvselReplace, false, false);
  EXPECT_EQ(s.V->GetSelectionPoint(2), (TPoint{100, 50}));
  s.V->AddRectangleToSelection(0, 150, 100, 160, zvselReplace, false, false);
  EXPECT_EQ(s.V->GetSelectionPoint(2), (TPoint{98, 200}));  // X2 = rnd((200 - 150 - 1) / 0.5)
  s.V->AddRectangleToSelection(100, 10, 0, 20, zvselReplace, false, false);
  EXPECT_EQ(s.V->GetSelectionPoint(0), (TPoint{80, 0}));  // X2 = rnd((100 * 0.5 - 10) / 0.5)
  // Square, and kept inside without resizing.
  s.V->SetSelectionAspectRatio(-1);
  s.V->AddRectangleToSelection(10, 10, 40, 20, zvselReplace, true, false);
  EXPECT_EQ(s.V->GetSelectionPoint(2), (TPoint{40, 40}));
  s.V->AddRectangleToSelection(180, 190, 230, 215, zvselReplace, false, true);
  EXPECT_EQ(s.V->GetSelectionPoint(0), (TPoint{149, 174}));
  EXPECT_EQ(s.V->GetSelectionPoint(2), (TPoint{199, 199}));
}

TEST(ViewSelection, ARectangleWithNoWidthAddsNothingAndReplaceRebuildsFromThePolygons) {
  TSelView s(50, 50);
  s.V->SelectRectangle(10, 10, 20, 20, zvselReplace);
  s.V->SelectRectangle(5, 5, 5, 30, zvselAdd);
  EXPECT_EQ(Info(s.V).Count, 100);
  s.V->SelectRectangle(5, 5, 5, 30, zvselReplace);
  EXPECT_EQ(Info(s.V).Count, 100);  // the store's rectangle is burned in again
  // A selection held only by the mask (the wand's region mode) is gone.
  s.V->MagicWandMode = 1;
  s.V->MagicWandTolerance = 255;
  s.V->SelectMagicWand(3, 3, zvselReplace);
  EXPECT_EQ(Info(s.V).Count, 2500);
  s.V->SelectRectangle(5, 5, 5, 30, zvselReplace);
  EXPECT_EQ(Info(s.V).Count, 0);
  EXPECT_FALSE(s.V->SelectionExists());
}

TEST(ViewSelection, EllipsesTakeTheirPointCountFromTheSize) {
  TSelView s(300, 300);
  s.V->AddEllipseToSelection(50, 50, 20, 10, 0);
  EXPECT_EQ(s.V->GetSelectionPointCount(), 50);
  EXPECT_EQ(s.V->VectorizedSelection()->ShapeKind, 2);
  s.V->Deselect();
  s.V->AddEllipseToSelection(150, 150, 200, 200, 0);
  EXPECT_EQ(s.V->GetSelectionPointCount(), 628);
}

TEST(ViewSelection, AddAndSubtractInBothMaskDepths) {
  for (Integer depth : {1, 8}) {
    TSelView s(40, 40);
    s.V->SelectionMaskDepth = depth;
    s.V->SelectRectangle(0, 0, 20, 20, zvselReplace);
    EXPECT_EQ(s.V->Mask()->BitsPerPixel(), depth);
    s.V->SelectRectangle(20, 0, 30, 10, zvselAdd);
    EXPECT_EQ(Info(s.V).Count, 500) << depth;
    s.V->SelectRectangle(5, 5, 10, 10, zvselSubtract);
    EXPECT_EQ(Info(s.V).Count, 475) << depth;
    // A value other than 1 writes itself into an 8-bit mask and clears a 1-bit one.
    s.V->SelectionIntensity = 128;
    s.V->SelectRectangle(0, 30, 10, 40, zvselAdd);
    EXPECT_EQ(Info(s.V).Count, depth == 8 ? 575 : 475) << depth;
    if (depth == 8) {
      EXPECT_EQ(s.V->Mask()->GetPixel(2, 32), 128);
    }
  }
}

TEST(ViewSelection, TheWandStartsOnlyOnImagePixelsInEachMode) {
  TSelView s(30, 20);
  // A dark square in a bright image, twice.
  TZVBitmap* b = s.V->ImageBitmap();
  for (Integer y = 0; y < 20; ++y)
    for (Integer x = 0; x < 30; ++x)
      b->SetPixel24(x, y, (x >= 5 && x < 10 && y >= 5 && y < 10) || (x >= 20 && x < 25 && y >= 5 && y < 10)
                              ? TRGB{10, 10, 10}
                              : TRGB{240, 240, 240});
  s.V->MagicWandMode = 0;
  s.V->SelectMagicWand(7, 7, zvselReplace);
  EXPECT_EQ(Info(s.V).Count, 25);
  EXPECT_GT(s.V->GetSelectionPointCount(), 3);
  s.V->MagicWandMode = 1;
  s.V->SelectMagicWand(7, 7, zvselReplace);
  EXPECT_EQ(Info(s.V).Count, 25);
  s.V->MagicWandMode = 2;
  s.V->SelectMagicWand(7, 7, zvselReplace);
  EXPECT_EQ(Info(s.V).Count, 50);
  s.V->SelectMagicWand(22, 7, zvselSubtract);
  EXPECT_EQ(Info(s.V).Count, 0);
  // X = width or Y = height lies outside: nothing happens.
  s.V->SelectRectangle(0, 0, 3, 3, zvselReplace);
  s.V->SelectMagicWand(30, 5, zvselReplace);
  s.V->SelectMagicWand(5, 20, zvselReplace);
  EXPECT_EQ(Info(s.V).Count, 9);
}

TEST(ViewSelection, ChromaKeySelectsTheSubjectOrTheKey) {
  TSelView s(20, 20);
  TZVBitmap* b = s.V->ImageBitmap();
  for (Integer y = 0; y < 20; ++y)
    for (Integer x = 0; x < 20; ++x)
      b->SetPixel24(x, y, x >= 8 && x < 12 && y >= 8 && y < 12 ? TRGB{200, 30, 40} : TRGB{20, 220, 30});
  s.V->SelectChromaKeyAt(0, 0, zvselReplace);
  EXPECT_EQ(Info(s.V).Count, 16);  // the subject
  s.V->ChromaKeyOptions.SelectKeyColor = true;
  s.V->SelectChromaKeyAt(0, 0, zvselReplace);
  EXPECT_EQ(Info(s.V).Count, 400 - 16);
  s.V->SelectChromaKeyAt(-1, 5, zvselReplace);  // the key is guessed
  EXPECT_EQ(s.V->ChromaKeyOptions.Color, kZVNoColor);
  EXPECT_EQ(Info(s.V).Count, 400 - 16);
  s.V->SelectChromaKeyAt(20, 5, zvselReplace);  // outside: nothing
  EXPECT_EQ(s.V->ChromaKeyOptions.Color, kZVNoColor);
  s.V->SetEnableAlphaChannel(false);
  s.V->Deselect();
  s.V->SelectChromaKey(zvselReplace);
  EXPECT_FALSE(s.V->SelectionExists());
}

TEST(ViewSelection, MovesStopAtTheEdgeOrAreCut) {
  TSelView s(50, 50);
  s.V->SelectRectangle(10, 10, 20, 20, zvselReplace);
  s.V->MoveSelectionBy(-30, 0, false);
  s.V->EndSelection();
  TMaskInfo m = Info(s.V);
  EXPECT_EQ(m.L, 0);
  EXPECT_EQ(m.Count, 100);
  s.V->Mask()->Clear();
  s.V->MoveSelectionBy(45, 0, true);
  s.V->EndSelection();
  m = Info(s.V);
  EXPECT_EQ(m.R, 49);
  EXPECT_EQ(m.Count, 50);  // the points piled up on the edge
  // A polygon that is no rectangle moves its mask.
  s.V->Deselect();
  s.V->AddSelectionPoint(10, 10);
  s.V->AddSelectionPoint(20, 10);
  s.V->AddSelectionPoint(10, 20);
  s.V->EndSelection();
  const Integer n = Info(s.V).Count;
  s.V->MoveSelectionBy(5, 5, false);
  EXPECT_EQ(Info(s.V).Count, n);
  EXPECT_EQ(Info(s.V).L, 15);
}

TEST(ViewSelection, GripDragsMirrorAndKeepTheMinimum) {
  TSelView s(100, 100, 100, 100);
  s.V->SetSelectionBase(zvsbClientArea);
  s.V->SelectRectangle(20, 20, 40, 40, zvselReplace);
  EXPECT_EQ(s.V->SelectionGripAt(20, 20), TZVGrip::zvTopLeft);
  EXPECT_EQ(s.V->SelectionGripAt(40, 30), TZVGrip::zvRightSide);
  EXPECT_EQ(s.V->SelectionGripAt(30, 41), TZVGrip::zvBottomSide);
  EXPECT_EQ(s.V->SelectionGripAt(30, 30), TZVGrip::zvNone);
  s.V->GripStartBounds = TRect{20, 20, 40, 40};
  // The left side dragged past the right edge continues as the right side.
  TZVGrip g = s.V->ResizeSelectionByGrip(TZVGrip::zvLeftSide, 50, 30, false);
  EXPECT_EQ(g, TZVGrip::zvRightSide);
  g = s.V->ResizeSelectionByGrip(g, 60, 30, false);
  EXPECT_EQ(g, TZVGrip::zvRightSide);
  EXPECT_EQ(s.V->GetSelectionPoint(0).X, 40);
  EXPECT_EQ(s.V->GetSelectionPoint(1).X, 61);
  // With ratio -2 the box never gets smaller than the fixed size.
  s.V->SetSelectionAspectRatio(-2);
  s.V->SelectionFixedWidth = 15;
  s.V->SelectionFixedHeight = 15;
  g = s.V->ResizeSelectionByGrip(TZVGrip::zvRightSide, 45, 30, false);
  EXPECT_EQ(s.V->GetSelectionPoint(1).X - s.V->GetSelectionPoint(0).X, 15);
}

// A grip dragged while another layer becomes current: the drag ends there and the selection
// stays as the layer change left it, instead of being rebuilt into nothing at the release.
TEST(ViewSelection, AGripDragEndsWhenAnotherLayerBecomesCurrent) {
  TToolView t(160, 120, 100, miSelect, 400, 300);
  t.V->SetLayerOptions(TZVLayerOptions{loKeyboardShortcuts});
  const Integer l = t.V->AddNewLayer(zvlkImage, 10, 8, 30, 24);
  t.V->SetCurrentLayer(l);
  t.V->ImageBitmap()->Assign(MakePattern(30, 24).get());
  t.V->SetCurrentLayer(0);
  t.V->Update();
  t.Drag(t.CX(20), t.CY(20), t.CX(80), t.CY(70));
  ASSERT_NE(t.V->SelectionGripAt(t.CX(80), t.CY(70)), TZVGrip::zvNone);
  t.Down(t.CX(80), t.CY(70));
  t.Move(t.CX(90), t.CY(80));
  t.Key(VK_TAB, TShiftState{ssCtrl});
  ASSERT_EQ(t.V->GetCurrentLayerIndex(), l);
  TZVMask* m = t.V->Mask();
  const TRect box{m->Left, m->Top, m->Right, m->Bottom};
  ASSERT_LE(box.Left, box.Right);
  t.Move(t.CX(100), t.CY(90));
  t.Up(t.CX(100), t.CY(90));
  EXPECT_TRUE(t.V->SelectionExists());
  EXPECT_EQ((TRect{m->Left, m->Top, m->Right, m->Bottom}), box);
}

TEST(ViewSelection, DeselectFiresNothingAndTheBoxFollowsTheMask) {
  TSelView s(50, 50);
  Integer events = 0;
  s.V->OnSelectionChange = s.V->OnSelectionChanging = s.V->OnBeforeSelectionChange = [&](TObject*) { ++events; };
  s.V->SelectRectangle(10, 12, 20, 22, zvselReplace);
  EXPECT_EQ(s.V->SelectionLeft(), 10);
  EXPECT_EQ(s.V->SelectionBottom(), 21);
  s.V->Deselect();
  EXPECT_EQ(events, 0);
  EXPECT_FALSE(s.V->SelectionExists());
  EXPECT_EQ(s.V->GetSelectionPointCount(), 0);
}

TEST(ViewSelection, TheNavigatorShowsTheVisiblePartAndMovingItScrollsTheView) {
  THostedView mainHost(100, 80), navHost(100, 80);
  TRadudizView* v = mainHost.View;
  TRadudizView* nav = navHost.View;
  v->ImageBitmap()->Assign(MakePattern(100, 80).get());
  v->SetScrollBars(ssNone);
  v->SetZoom(200);
  v->SetNavigator(nav, 0);
  nav->Update();
  v->SetViewXY(40, 20);
  // At 200 % a 100 x 80 window shows 50 x 40 bitmap pixels, from (20, 10).
  ASSERT_TRUE(nav->SelectionExists());
  EXPECT_EQ(nav->SelectionLeft(), 20);
  EXPECT_EQ(nav->SelectionTop(), 10);
  EXPECT_EQ(nav->SelectionRight() - nav->SelectionLeft() + 1, 50);
  // The user drags the navigator's rectangle: the view follows.
  nav->MoveSelectionBy(10, 5, false);
  nav->MovedAsRectangle = false;
  nav->EndSelection();
  ASSERT_TRUE(static_cast<bool>(nav->OnSelectionChanging));
  nav->OnSelectionChanging(nav);
  EXPECT_EQ(v->ViewX(), 60);
  EXPECT_EQ(v->ViewY(), 30);
}

TEST(ViewSelection, ANavigatorRedrawsItsOutlineASecondTime) {
  // The same selection calls on an ordinary view and on a navigator: the navigator repaints its
  // outline once more after each.
  auto paintsPerCall = [](bool Navigator) {
    THostedView mainHost(100, 80), navHost(100, 80);
    TRadudizView* v = mainHost.View;
    TRadudizView* target = Navigator ? navHost.View : v;
    v->ImageBitmap()->Assign(MakePattern(100, 80).get());
    v->SetScrollBars(ssNone);
    v->SetZoom(200);
    if (Navigator) v->SetNavigator(target, 0);
    target->Update();
    target->SetSelectionBase(zvsbBitmap);
    target->PaintNow();  // whatever the set-up left to paint
    Integer paints = 0;
    target->OnPaint = [&](TObject*) { ++paints; };
    std::vector<Integer> counts;
    target->SelectRectangle(10, 10, 30, 30, zvselReplace);
    counts.push_back(paints);
    target->MoveSelectionBy(5, 5, false);
    counts.push_back(paints - counts.back());
    EXPECT_EQ(target->SelectionLeft(), 15) << Navigator;
    return counts;
  };
  const std::vector<Integer> plain = paintsPerCall(false), nav = paintsPerCall(true);
  ASSERT_EQ(nav.size(), 2u);
  // SelectRectangle: the paint lock holds back the redraw inside the work; the repaint and the
  // redraw after it remain.
  EXPECT_EQ(nav[0], 2);
  EXPECT_EQ(nav[1], plain[1] + 1);
}

}  // namespace zvt_view_selection_test
