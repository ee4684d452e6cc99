// The layer model: defaults, setters and their notifications, geometry rules, aspect ratio,
// selection, names, features, copies and exchanges of every kind.
#include <gtest/gtest.h>

#include <functional>

#include "layer_view_fake.h"
#include "zvsettings.h"
#include "zvwordtable.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace zvt_layer_model_test {

namespace {

// KindNames uses each of these values as an index into its own array of names, so a new kind needs
// an entry here and a name at the position its enum value gives.
constexpr TZVLayerKind kKinds[] = {zvlkImage, zvlkShape, zvlkLine, zvlkPolyline, zvlkText, zvlkAngle};

// The rows hold what differs between the kinds; the checks after the branch are the same for all
// six. The layers are made without a view, so the values come from construction alone and Modified
// must still be false.
TEST(LayerModel, EveryKindStartsWithItsDefaults) {
  struct Row {
    TZVLayerKind Kind;
    TColor Border;
    TColor Fill;  // as the common getter reports it
    double W, H;
    bool Locked;
  };
  const Row rows[] = {
      {zvlkImage, clZVNone, clZVNone, 0, 0, false},    {zvlkShape, clBlack, 0x0000FF, 100, 100, false},
      {zvlkLine, clBlack, clWhite, 100, 3, false}  /* fitted: three line widths high */,   {zvlkPolyline, clBlack, clWhite, 100, 100, false},
      {zvlkText, clZVNone, clZVNone, 100, 100, false}, {zvlkAngle, clBlack, clZVNone, 100, 100, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(int(r.Kind));
    std::unique_ptr<TZVLayer> l = CreateLayerOfKind(r.Kind, nullptr);
    EXPECT_EQ(l->Kind(), r.Kind);
    EXPECT_EQ(l->BorderColor(), r.Border);
    EXPECT_EQ(l->BorderWidth(), 1);
    EXPECT_EQ(l->FillColor(), r.Fill);
    EXPECT_EQ(l->FillColor2(), clZVNone);
    EXPECT_EQ(l->FillGradient(), 1);
    if (r.Kind == zvlkAngle) {
      // The angle's own box is 100 x 100; the layer adds the margins its label needs.
      auto* a = static_cast<TZVAngleLayer*>(l.get());
      EXPECT_EQ(a->Box().MaxX, r.W);
      EXPECT_EQ(a->Box().MaxY, r.H);
      // Margin 0 lies on the left and margin 2 on the right. Both widen the layer, and the left
      // one pushes its position below zero, so that the angle's own box still starts at 0.
      EXPECT_EQ(l->WidthD(), r.W + a->LabelMargins()[0] + a->LabelMargins()[2]);
      EXPECT_EQ(l->PosXD(), -a->LabelMargins()[0]);
    } else {
      EXPECT_EQ(l->WidthD(), r.W);
      EXPECT_EQ(l->HeightD(), r.H);
      EXPECT_EQ(l->PosXD(), 0);
    }
    EXPECT_EQ(l->AspectRatioLocked(), r.Locked);
    // The common part.
    EXPECT_TRUE(l->Visible() && l->VisibleBox() && l->Selectable() && l->AntiAlias());
    EXPECT_EQ(l->Transparency(), 255);
    EXPECT_EQ(l->Opacity(), 1.0);
    EXPECT_EQ(l->FillOpacity(), 1.0);
    EXPECT_EQ(l->Rotate(), 0);
    EXPECT_EQ(l->RotateCenterX(), 0.5);
    EXPECT_EQ(l->RotateCenterY(), 0.5);
    EXPECT_FALSE(l->Cropped() || l->Locked() || l->IsMask() || l->MaskInverted() || l->Selected());
    EXPECT_EQ(l->Operation(), zvboNormal);
    EXPECT_EQ(l->UserDataLen(), 0);
    EXPECT_EQ(l->GroupIndex(), 0);
    EXPECT_FALSE(l->SoftShadow()->Enabled);
    EXPECT_EQ(l->SoftShadow()->Radius, 3.0);
    EXPECT_EQ(l->SoftShadow()->OffsetX, 0);
    EXPECT_EQ(l->SoftShadow()->OffsetY, 0);
    EXPECT_EQ(l->SoftShadow()->Intensity, 100);
    EXPECT_FALSE(l->CacheValid());
    EXPECT_FALSE(l->Modified());
    EXPECT_EQ(l->ResampleFilter(), rfFastLinear);
  }
}

// The constructors read the global settings, so the new values must be in place before the layers
// are built. The old ones go back before the first check, which keeps other tests unaffected and
// also shows that the layers hold their own copies: the text is still Hello after the setting has
// been restored.
TEST(LayerModel, KindFieldsTakeTheGlobalDefaults) {
  TZVRadudizGlobalSettings* g = GetGlobalSettings();
  const Byte oldShape = g->DefaultLayerShape;
  const std::string oldText = g->DefaultTextLayerText;
  const TZVUnits oldUnits = g->DefaultRulerUnits;
  g->DefaultLayerShape = zvshHeart;
  g->DefaultTextLayerText = "Hello";
  g->DefaultRulerUnits = zvuInches;
  TZVShapeLayer shape(nullptr);
  TZVTextLayer text(nullptr);
  TZVLineLayer line(nullptr);
  TZVAngleLayer angle(nullptr);
  TZVPolylineLayer poly(nullptr);
  TZVImageLayer image(nullptr);
  g->DefaultLayerShape = oldShape;
  g->DefaultTextLayerText = oldText;
  g->DefaultRulerUnits = oldUnits;

  EXPECT_EQ(shape.Shape(), zvshHeart);
  EXPECT_EQ(shape.ShapeModifier(), 0);
  EXPECT_EQ(text.Text(), "Hello");
  EXPECT_EQ(text.Font()->Name(), "Arial");
  EXPECT_EQ(text.Font()->Size(), 14);
  EXPECT_EQ(text.BorderShape(), zvshRectangle);
  EXPECT_TRUE(text.WordWrap());
  EXPECT_FALSE(text.AutoSize());
  EXPECT_EQ(text.RulerUnits(), zvuPixels);  // the constructor sets pixels after the defaults
  EXPECT_EQ(line.Font()->Size(), 12);
  EXPECT_EQ(line.LabelPosition(), 2);
  EXPECT_EQ(line.LabelAlignment(), 2);
  EXPECT_EQ(line.BorderShape(), zvshRectangle);
  EXPECT_EQ(line.LineShapeSize(), 20);
  EXPECT_EQ(line.RulerUnits(), zvuPixels);
  EXPECT_EQ(angle.LabelText(), "%s\xC2\xB0");  // the degree sign, in UTF-8
  EXPECT_EQ(angle.GetPoint(1), (TPoint{0, 1000}));
  EXPECT_EQ(angle.LockedAspectRatio(), 1);
  EXPECT_FALSE(poly.PolylineClosed());
  EXPECT_TRUE(poly.AutoSize());
  EXPECT_EQ(poly.GetPointCount(), 0);
  EXPECT_FALSE(image.Magnify().Enabled);
  EXPECT_EQ(image.Magnify().Rate, 2.0);
  EXPECT_EQ(image.Magnify().Source, 1);
  EXPECT_FALSE(image.UseResampleFilter());
}

// The rows run in order on one layer, so the changes pile up, and each new value has to differ
// from what the layer holds by then, or the setter could stay silent and break the count. Each
// setter must report exactly once, and only those marked true may empty the drawn outline.
TEST(LayerModel, SettersNotifyTheViewAndInvalidateWhereTheyShould) {
  TFakeLayerView view;
  TZVShapeLayer* l = view.Add<TZVShapeLayer>();
  struct Row {
    const char* Name;
    std::function<void()> Set;
    bool Invalidates;
  };
  const Row rows[] = {
      {"Visible", [&] { l->SetVisible(false); }, false},
      {"Opacity", [&] { l->SetOpacity(0.5); }, false},
      {"Transparency", [&] { l->SetTransparency(9); }, false},
      {"Name", [&] { l->SetName("n"); }, false},
      {"Tag", [&] { l->SetTag(4); }, false},
      {"UserDataLen", [&] { l->SetUserDataLen(8); }, false},
      {"Feathering", [&] { l->SetAlphaEdgeFeathering(3); }, false},
      {"FillOpacity", [&] { l->SetFillOpacity(0.2); }, true},
      {"FillColor2", [&] { l->SetFillColor2(1); }, true},
      {"RotateCenterX", [&] { l->SetRotateCenterX(0.1); }, true},
      {"IsMask", [&] { l->SetIsMask(true); }, true},
      {"BorderColor", [&] { l->SetBorderColor(5); }, true},
      {"FillColor", [&] { l->SetFillColor(6); }, true},
      {"Shape", [&] { l->SetShape(zvsh6PointStar); }, true},
      {"Rotate", [&] { l->SetRotate(30); }, true},
      {"Width", [&] { l->SetWidthD(150); }, true},
      {"PosX", [&] { l->SetPosXD(7); }, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    // The outline is filled again for each row because an earlier setter may have emptied it.
    // Without points in it, a setter that should keep the outline would look as if it had cleared
    // it.
    FillDPointBufferFromPoints(l->DrawnOutline(), std::vector<TPoint>{{1, 1}, {2, 2}}.data(), 1);
    l->SetModified(false);
    const Integer before = view.ImageChanges;
    r.Set();
    EXPECT_EQ(view.ImageChanges, before + 1);
    EXPECT_EQ(view.LastChangeKind, 3);
    EXPECT_TRUE(l->Modified());
    EXPECT_EQ(l->DrawnOutline().Count == 0, r.Invalidates);
  }
  // Nothing reaches the view while the layer is updating.
  const Integer before = view.ImageChanges;
  // EndUpdate does not make up for the notification missed in between, so a caller that batches
  // changes has to refresh the view by other means.
  l->BeginUpdate();
  l->SetOpacity(0.1);
  l->EndUpdate();
  EXPECT_EQ(view.ImageChanges, before);
}

// Whole turns are removed and the sign stays, so results lie strictly between -360 and 360: 725 -
// 720 = 5, and -370 + 360 = -10 rather than 350.
TEST(LayerModel, RotateIsKeptWithinOneTurn) {
  const std::pair<double, double> rows[] = {{720, 0}, {725, 5}, {-370, -10}, {360.5, 0.5}, {-360, 0}, {359, 359}};
  for (auto [in, out] : rows) {
    TZVShapeLayer l(nullptr);
    l.SetRotate(in);
    EXPECT_DOUBLE_EQ(l.Rotate(), out) << in;
  }
  TFakeLayerView view;
  TZVShapeLayer* l = view.Add<TZVShapeLayer>();
  l->SetRotate(725);
  const Integer before = view.ImageChanges;
  l->SetRotate(5);  // the same value after wrapping: nothing happens
  EXPECT_EQ(view.ImageChanges, before);
}

// The codes are resolved against layer 0, here 301 wide, for a layer 100 wide. Centre gives (301 -
// 100) / 2 = 100.5, cut to 100; near gives 0; far gives 301 - 100 = 201. The values tested above
// the far code act as far too, so they cannot serve as plain positions. A layer taller than layer
// 0 ends up negative: 50 - 100 = -50.
TEST(LayerModel, PositionCodesAlignOnLayerZero) {
  TFakeLayerView view;
  TZVImageLayer* bg = view.Add<TZVImageLayer>();
  bg->Bitmap()->Allocate(301, 50, zv24RGB);
  TZVShapeLayer* l = view.Add<TZVShapeLayer>();
  const std::pair<Integer, Integer> rows[] = {
      {kZVAlignCenter, 100}, {kZVAlignNear, 0}, {kZVAlignFar, 201}, {kZVAlignFar + 1, 201}, {2147483647, 201}};
  for (auto [code, want] : rows) {
    l->SetPosX(code);
    EXPECT_EQ(l->PosX(), want) << code;
  }
  l->SetPosY(kZVAlignFar);
  EXPECT_EQ(l->PosY(), -50);
  TZVShapeLayer alone(nullptr);
  alone.SetPosXD(40);
  // Without a view there is no layer 0 to align on. The position then becomes 0; the earlier 40 is
  // not kept.
  alone.SetPosX(kZVAlignCenter);
  EXPECT_EQ(alone.PosX(), 0);
  alone.SetPosXD(-3.7);
  EXPECT_EQ(alone.PosX(), -3);  // truncated toward zero
}

// Steps of 0.2 and 0.3 are stored exactly but raise no notification, so code that relies on the
// view being told can miss such small changes and has to read the value itself.
TEST(LayerModel, SmallMovesAndResizesStoreWithoutNotifying) {
  TFakeLayerView view;
  TZVShapeLayer* l = view.Add<TZVShapeLayer>();
  l->SetWidthD(100.2);
  Integer before = view.ImageChanges;
  l->SetWidthD(100.4);
  EXPECT_EQ(l->WidthD(), 100.4);
  EXPECT_EQ(view.ImageChanges, before);
  l->SetPosXD(0.3);
  EXPECT_EQ(view.ImageChanges, before);
  EXPECT_EQ(l->PosXD(), 0.3);
  l->SetWidthD(0.2);
  EXPECT_EQ(l->Width(), 1);  // rounded, at least 1
}

TEST(LayerModel, KindsFollowMovesAndResizes) {
  TZVPolylineLayer poly(nullptr);
  poly.SetPointsD({{10, 10}, {50, 20}}, zvpbBitmap, 2);
  poly.SetPosXD(5);
  EXPECT_EQ(poly.GetPointD(1, zvpbBitmap), (TZVDPoint{55, 20}));
  poly.SetBorderWidth(30);
  poly.SetWidthD(10);
  EXPECT_EQ(poly.WidthD(), 30);  // never narrower than the line
  EXPECT_TRUE(poly.BoxChanged());

  TZVLineLayer line(nullptr);
  line.SetRequestedLength(80);
  line.SetWidthD(60);
  EXPECT_EQ(line.LineLength(), -1);

  TZVAngleLayer angle(nullptr);
  angle.SetPosXD(12);
  EXPECT_EQ(angle.Box().MinX, 12 + angle.LabelMargins()[0]);
  EXPECT_EQ(angle.PosXD(), 12);
  angle.SetWidthD(40);
  // The own box takes what the label margins leave.
  EXPECT_EQ(angle.Box().MaxX, 40 - angle.LabelMargins()[0] - angle.LabelMargins()[2]);
  EXPECT_EQ(angle.WidthD(), 40);
}

// Y grows downward and point 1 is the vertex, which stays put. Relative to it, arm 0 goes from
// (0,-1000) to (-1000,0) and arm 2 from (1000,0) to (0,-1000), which gives the points (-1000,1000)
// and (0,0). The angle is absolute, so setting 0 brings back the starting arms.
TEST(LayerModel, AngleArmsTurnWithRotate) {
  TZVAngleLayer a(nullptr);
  a.SetRotate(90);
  // The first arm pointed up from the vertex (0,1000); a quarter turn counter-clockwise points
  // it left, which the 0..1000 box reaches as far as its edge.
  EXPECT_EQ(a.GetPoint(1), (TPoint{0, 1000}));
  EXPECT_EQ(a.GetPoint(0), (TPoint{-1000, 1000}));
  EXPECT_EQ(a.GetPoint(2), (TPoint{0, 0}));
  a.SetRotate(0);
  EXPECT_EQ(a.GetPoint(0), (TPoint{0, 0}));
  EXPECT_EQ(a.GetPoint(2), (TPoint{1000, 1000}));
  EXPECT_THROW(a.SetPoints({{0, 0}}, zvpbLayer), EZVException);
  EXPECT_THROW(a.GetPoint(3), EZVException);
}

// The stored ratio outlives the lock, and 0 means that none is stored. SetRect takes edges, while
// the TRect values in the checks merely carry four numbers: position, width and height.
TEST(LayerModel, AspectRatioLockUnlockAndRestore) {
  TZVShapeLayer l(nullptr);
  l.SetRect(TRect{0, 0, 200, 100});
  // Unlocking without a stored ratio leaves the geometry alone.
  l.SetLockedAspectRatio(0);
  l.SetAspectRatioLocked(true);
  // Locking has just recorded 200 / 100 = 2, so the ratio is cleared again; otherwise the unlock
  // would have something to fit the box to.
  l.SetLockedAspectRatio(0);
  l.SetAspectRatioLocked(false);
  EXPECT_EQ((TRect{l.PosX(), l.PosY(), l.Width(), l.Height()}), (TRect{0, 0, 200, 100}));
  // Locking stores the ratio; unlocking re-fits the box to it, centred.
  l.SetAspectRatioLocked(true);
  EXPECT_DOUBLE_EQ(l.LockedAspectRatio(), 2.0);
  l.SetRect(TRect{0, 0, 100, 100});
  l.SetAspectRatioLocked(false);
  // The ratio 2 is fitted inside the 100 x 100 box: the width stays, the height becomes 100 / 2 =
  // 50 and the top moves to (100 - 50) / 2 = 25.
  EXPECT_EQ((TRect{l.PosX(), l.PosY(), l.Width(), l.Height()}), (TRect{0, 25, 100, 50}));
  // The shape's own ratio: a triangle is square.
  l.SetShape(zvshTriangle);
  l.SetRect(TRect{0, 0, 200, 100});
  EXPECT_FALSE(l.SupportsFeature(8));  // the stored ratio 2 is the box's
  l.SetLockedAspectRatio(0);
  EXPECT_TRUE(l.SupportsFeature(8));  // the triangle's own ratio 1 is not
  l.RestoreAspectRatio(true);
  EXPECT_EQ((TRect{l.PosX(), l.PosY(), l.Width(), l.Height()}), (TRect{50, 0, 100, 100}));
  // An image layer goes back to its bitmap's proportions.
  TZVImageLayer img(nullptr, 40, 20);
  img.SetRect(TRect{0, 0, 100, 100});
  img.RestoreAspectRatio(false);
  EXPECT_EQ((TRect{img.PosX(), img.PosY(), img.Width(), img.Height()}), (TRect{0, 25, 100, 50}));
  EXPECT_TRUE(TZVLayer::AspectRatioDiffers(1.0, 1.02));
  EXPECT_FALSE(TZVLayer::AspectRatioDiffers(1.0, 1.009));
}

// Which ratio each kind locks and prefers: shapes and polylines lock the ratio of their unturned
// content, an image its bitmap's, and the preferred ratio comes from the kind's own content.
TEST(LayerModel, AspectRulesOfEveryKind) {
  struct Row {
    TZVLayerKind Kind;
    double Locked;     // 200 x 100 box, Rotate 90
    double Preferred;  // after locking
  };
  const Row rows[] = {
      {zvlkImage, 40.0 / 20, 2.0}, {zvlkShape, 0.5, 0},    {zvlkLine, 2.0, 0},
      {zvlkPolyline, 0.5, 0},      {zvlkText, 2.0, 0},
      // Unlocking the angle layer (locked at 1 from the start) refits its box square first.
      {zvlkAngle, 1.0, 1.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(int(r.Kind));
    std::unique_ptr<TZVLayer> l = CreateLayerOfKind(r.Kind, nullptr);
    if (r.Kind == zvlkImage) static_cast<TZVImageLayer*>(l.get())->Bitmap()->Allocate(40, 20, zv24RGB);
    // The starting shape comes from the global settings and might bring a ratio of its own, as the
    // triangle does. A rectangle brings none, hence the preferred value 0.
    if (r.Kind == zvlkShape) static_cast<TZVShapeLayer*>(l.get())->SetShape(zvshRectangle);
    // An auto-sized line would refit its box to the turned line.
    if (r.Kind == zvlkLine) static_cast<TZVLineLayer*>(l.get())->SetAutoSize(false);
    l->SetRect(TRect{0, 0, 200, 100});
    if (r.Kind != zvlkAngle) l->SetRotate(90);
    // The order matters: the angle starts locked, so the lock is released first, then the stored
    // ratio is cleared, and only then does locking record a fresh one. For the shape turned by 90
    // degrees that is 100 / 200 = 0.5, because a quarter turn swaps the sides of its content.
    l->SetAspectRatioLocked(false);
    l->SetLockedAspectRatio(0);
    l->SetAspectRatioLocked(true);
    EXPECT_NEAR(l->LockedAspectRatio(), r.Locked, 1e-9);
    if (r.Kind == zvlkAngle) {
      // The angle prefers its own box's ratio, the label margins left out.
      const TZVDRect& box = static_cast<TZVAngleLayer*>(l.get())->Box();
      EXPECT_NEAR(l->PreferredAspectRatio(), box.MaxX / box.MaxY, 1e-9);
    } else {
      EXPECT_NEAR(l->PreferredAspectRatio(), r.Preferred, 1e-9);
    }
  }
  // A locked text box prefers its border shape's ratio.
  TZVTextLayer t(nullptr);
  t.SetBorderShape(zvshDoubleHeart);
  EXPECT_EQ(t.PreferredAspectRatio(), 0);
  t.SetAspectRatioLocked(true);
  EXPECT_EQ(t.PreferredAspectRatio(), 1.25);
}

// The order in which layers are added sets their indexes, 0 to 2 for the first three, and both the
// group rule and the mask lookup below depend on it.
TEST(LayerModel, SelectionGroupsAndIndexes) {
  TFakeLayerView view;
  TZVImageLayer* bg = view.Add<TZVImageLayer>();
  TZVShapeLayer* a = view.Add<TZVShapeLayer>();
  TZVShapeLayer* b = view.Add<TZVShapeLayer>();
  EXPECT_EQ(b->GetIndex(), 2);
  EXPECT_EQ(TZVShapeLayer(nullptr).GetIndex(), -1);
  // Without multiple selection the current layer is the selected one and the flag is not set.
  view.Current = 1;
  a->SetSelected(true);
  EXPECT_FALSE(a->Selected());
  EXPECT_TRUE(a->IsSelected());
  EXPECT_FALSE(b->IsSelected());
  view.MultiSelect = true;
  b->SetSelected(true);
  EXPECT_TRUE(b->IsSelected());
  // One event in all means that the earlier call on a, made without multiple selection, raised
  // none.
  EXPECT_EQ(view.SelectionEvents, 1);
  EXPECT_EQ(view.Notifies, 1);
  b->SetSelected(true);  // unchanged
  EXPECT_EQ(view.SelectionEvents, 1);
  // A selected layer joining a group selects the group; an unselected one follows the group's first.
  b->SetGroupIndex(7);
  ASSERT_EQ(view.GroupSelections.size(), 1u);
  EXPECT_EQ(view.GroupSelections[0], (std::pair<Integer, bool>{7, true}));
  TZVShapeLayer* c = view.Add<TZVShapeLayer>();
  c->SetGroupIndex(7);
  // The first layer of group 7 is b, which is selected, so c becomes selected as well.
  EXPECT_TRUE(c->Selected());
  a->SetGroupIndex(7);  // a comes first in the list with that group and is not selected
  EXPECT_FALSE(a->Selected());
  // A mask layer after an image layer.
  EXPECT_EQ(bg->GetMaskLayerIndex(), -1);
  a->SetIsMask(true);
  EXPECT_EQ(bg->GetMaskLayerIndex(), 1);
  EXPECT_EQ(bg->GetMaskLayer(), a);
}

TEST(LayerModel, KindNames) {
  // The names come from a word table, so the language is set and the table filled first; otherwise
  // the result would depend on what ran earlier.
  GetGlobalSettings()->WordsLanguage = zvlEnglish;
  FillWordsEnglish();
  const char* names[] = {"Image", "Shape", "Line", "Polyline", "Text", "Angle"};
  for (TZVLayerKind k : kKinds) EXPECT_EQ(CreateLayerOfKind(k, nullptr)->KindName(), names[k]);
  TZVTextLayer t(nullptr);
  t.SetIsMask(true);
  EXPECT_EQ(t.KindName(), "Mask (Text)");
  TZVImageLayer i(nullptr);
  i.SetIsMask(true);
  EXPECT_EQ(i.KindName(), "Mask");
}

// The answers follow the layer's present state and not just its kind, so a caller has to ask again
// after changing the layer.
TEST(LayerModel, SupportedFeatures) {
  TZVLineLayer line(nullptr);
  EXPECT_FALSE(line.SupportsFeature(1));
  line.SetLineEndShape(1);  // a filled arrow
  EXPECT_TRUE(line.SupportsFeature(1));
  EXPECT_FALSE(line.SupportsFeature(7));
  line.SetLabelText("x");
  EXPECT_TRUE(line.SupportsFeature(2) && line.SupportsFeature(7));
  // The label text is still set here, so the position alone takes feature 7 away.
  line.SetLabelPosition(3);
  EXPECT_FALSE(line.SupportsFeature(7));
  TZVPolylineLayer poly(nullptr);
  EXPECT_FALSE(poly.SupportsFeature(1));
  poly.SetPolylineClosed(true);
  EXPECT_TRUE(poly.SupportsFeature(1) && poly.SupportsFeature(6));
  TZVTextLayer text(nullptr);
  EXPECT_TRUE(text.SupportsFeature(5));
  text.SetReadOnly(true);
  EXPECT_FALSE(text.SupportsFeature(5));
  TZVImageLayer image(nullptr, 40, 20);
  EXPECT_TRUE(image.SupportsFeature(4));
  EXPECT_FALSE(image.SupportsFeature(8));
  // The bitmap's ratio is 40 / 20 = 2, while a 40 x 40 box has ratio 1. This mismatch turns
  // feature 8 on.
  image.SetWidthD(40);
  image.SetHeightD(40);
  EXPECT_TRUE(image.SupportsFeature(8));
  for (TZVLayerKind k : kKinds) EXPECT_TRUE(CreateLayerOfKind(k, nullptr)->SupportsFeature(0));
}

// The first number picks the command and the second is its argument. Command 0 sets the size
// outright, while command 1 adds to it: 20 - 30 = -10, held at the minimum of 1.
TEST(LayerModel, FontCommands) {
  TFakeLayerView view;
  TZVTextLayer* t = view.Add<TZVTextLayer>();
  t->ApplyFontCommand(0, 20);
  EXPECT_EQ(t->Font()->Size(), 20);
  t->ApplyFontCommand(1, -30);
  EXPECT_EQ(t->Font()->Size(), 1);
  t->ApplyFontCommand(3, 2);
  EXPECT_EQ(t->TextAlignment(), 2);
  t->ApplyFontCommand(4, 1);
  EXPECT_EQ(t->TextLayout(), 1);
  t->ApplyFontCommand(5, fsItalic);
  EXPECT_TRUE(t->Font()->Style().Contains(fsItalic));
  t->ApplyFontCommand(2, 0);
  EXPECT_EQ(t->Font()->Name(), "Chosen");
  const Integer before = view.ImageChanges;
  t->ApplyFontCommand(0, 30);
  EXPECT_GT(view.ImageChanges, before);  // a font change is a layer change
  TZVLineLayer* l = view.Add<TZVLineLayer>();
  l->ApplyFontCommand(3, 0);
  EXPECT_EQ(l->LabelAlignment(), 0);
  // Nothing is checked after this call or the one on the shape below; they pass as long as no
  // exception comes out.
  l->ApplyFontCommand(4, 1);  // layout: text layers only
  TZVShapeLayer* s = view.Add<TZVShapeLayer>();
  s->ApplyFontCommand(0, 9);  // no font: nothing
}

// Inverting rewrites the pixels themselves, each channel to 255 minus its value: 10, 20, 30 become
// 245, 235, 225. Negating twice brings the first values back, so a repeated call must do nothing,
// or the flag and the bitmap would fall out of step.
TEST(LayerModel, MaskInversionNegatesAnImageMask) {
  TZVImageLayer plain(nullptr, 2, 1);
  plain.SetMaskInverted(true);
  EXPECT_FALSE(plain.MaskInverted());  // only masks invert
  TZVImageLayer mask(nullptr, 2, 1);
  mask.Bitmap()->SetPixel24(0, 0, TRGB{10, 20, 30});
  mask.SetIsMask(true);
  mask.SetMaskInverted(true);
  EXPECT_TRUE(mask.MaskInverted());
  TRGB p;
  mask.Bitmap()->GetPixel24(0, 0, p);
  EXPECT_EQ(p, (TRGB{245, 235, 225}));
  mask.SetMaskInverted(true);  // unchanged: no second negation
  mask.Bitmap()->GetPixel24(0, 0, p);
  EXPECT_EQ(p, (TRGB{245, 235, 225}));
  mask.SetMaskInverted(false);
  mask.Bitmap()->GetPixel24(0, 0, p);
  EXPECT_EQ(p, (TRGB{10, 20, 30}));
}

// Every kind: Assign copies the common part and the kind's content but not GUID, Tag or user
// data; SwapWith exchanges everything but ClientRect.
TEST(LayerModel, AssignAndSwapOfEveryKind) {
  for (TZVLayerKind k : kKinds) {
    SCOPED_TRACE(int(k));
    TFakeLayerView view;
    TZVLayer* a = view.Add(CreateLayerOfKind(k, &view));
    TZVLayer* b = view.Add(CreateLayerOfKind(k, &view));
    a->SetRect(TRect{3, 4, 53, 84});
    a->SetOpacity(0.25);
    a->SetName("first");
    a->SetTag(11);
    a->SetUserDataLen(4);
    a->SetBorderColor(0x123456);
    a->SetFillOpacity(0.5);
    a->SoftShadow()->Enabled = true;
    a->SetClientRect(TRect{1, 2, 3, 4});
    b->SetClientRect(TRect{5, 6, 7, 8});
    // Both GUIDs are taken before the swap, since afterwards each object carries the other's.
    const TGUID ga = a->GUID(), gb = b->GUID();
    ASSERT_FALSE(GUIDsEqual(ga, gb));

    TZVLayer* c = view.Add(CreateLayerOfKind(k, &view));
    c->SetTag(99);
    c->Assign(a);
    EXPECT_EQ(c->PosX(), 3);
    EXPECT_EQ(c->Width(), 50);
    EXPECT_EQ(c->Opacity(), 0.25);
    EXPECT_EQ(c->Name(), "first");
    EXPECT_EQ(c->BorderColor(), 0x123456);
    EXPECT_EQ(c->FillOpacity(), 0.5);
    EXPECT_TRUE(c->SoftShadow()->Enabled);
    EXPECT_EQ(c->ClientRect(), (TRect{1, 2, 3, 4}));
    EXPECT_EQ(c->Tag(), 99);
    EXPECT_EQ(c->UserDataLen(), 0);
    EXPECT_FALSE(GUIDsEqual(c->GUID(), ga));
    // Assign must not leave an update open, or later changes to c would not reach the view.
    EXPECT_FALSE(c->Updating());

    a->SwapWith(b);
    EXPECT_TRUE(GUIDsEqual(a->GUID(), gb));
    EXPECT_TRUE(GUIDsEqual(b->GUID(), ga));
    EXPECT_EQ(b->Name(), "first");
    EXPECT_EQ(b->Tag(), 11);
    EXPECT_EQ(b->UserDataLen(), 4);
    EXPECT_EQ(b->PosX(), 3);
    EXPECT_EQ(b->BorderColor(), 0x123456);
    EXPECT_EQ(a->Opacity(), 1.0);
    EXPECT_EQ(a->ClientRect(), (TRect{1, 2, 3, 4}));  // stays
    EXPECT_EQ(b->ClientRect(), (TRect{5, 6, 7, 8}));
  }
}

TEST(LayerModel, KindContentIsCopiedAndExchanged) {
  TZVShapeLayer s1(nullptr), s2(nullptr);
  s1.SetShape(zvshCloud);
  s1.SetShapeModifier(5);
  s2.Assign(&s1);
  EXPECT_EQ(s2.Shape(), zvshCloud);
  EXPECT_EQ(s2.ShapeModifier(), 5);

  TZVTextLayer t1(nullptr), t2(nullptr);
  t1.SetText("one");
  t1.Font()->SetSize(30);
  t2.SetText("two");
  t1.SwapWith(&t2);
  EXPECT_EQ(t1.Text(), "two");
  EXPECT_EQ(t2.Text(), "one");
  EXPECT_EQ(t2.Font()->Size(), 30);
  EXPECT_EQ(t1.Font()->Size(), 14);

  TZVImageLayer i1(nullptr, 5, 3), i2(nullptr, 7, 2);
  i1.Bitmap()->SetPixel24(0, 0, TRGB{1, 2, 3});
  i2.Assign(&i1);
  EXPECT_EQ(i2.Bitmap()->GetWidth(), 5);
  TRGB p;
  i2.Bitmap()->GetPixel24(0, 0, p);
  EXPECT_EQ(p, (TRGB{1, 2, 3}));
  EXPECT_NE(i2.Bitmap(), i1.Bitmap());  // a copy, not a share

  // A polyline takes a shape's outline as its points, in the layer's box.
  TZVShapeLayer tri(nullptr);
  tri.SetShape(zvshTriangle);
  tri.SetRect(TRect{10, 10, 110, 60});
  TZVPolylineLayer poly(nullptr);
  poly.Assign(&tri);
  // A wrong count ends the test here, before any point is read. The box runs from 10 to 110 across
  // and from 10 to 60 down, so the apex lies at X = 10 + 100 / 2 = 60 and Y = 10.
  ASSERT_EQ(poly.GetPointCount(), 4);
  EXPECT_NEAR(poly.GetPointD(0, zvpbBitmap).X, 60, 0.2);  // the apex, top middle
  EXPECT_NEAR(poly.GetPointD(0, zvpbBitmap).Y, 10, 1e-9);
  EXPECT_NEAR(poly.GetPointD(1, zvpbBitmap).X, 110, 0.2);  // bottom right
  EXPECT_NEAR(poly.GetPointD(1, zvpbBitmap).Y, 60, 0.2);
  EXPECT_TRUE(poly.PolylineClosed());
}

// The refusal has to come before anything is exchanged, which is why both names are checked again
// after the exception.
TEST(LayerModel, SwapRefusesOtherKindsAndFollowsTheCurrentBitmap) {
  TFakeLayerView view;
  TZVImageLayer* i1 = view.Add<TZVImageLayer>();
  TZVImageLayer* i2 = view.Add<TZVImageLayer>();
  TZVTextLayer* t = view.Add<TZVTextLayer>();
  i1->SetName("image");
  try {
    i1->SwapWith(t);
    FAIL();
  } catch (const EZVException& e) {
    EXPECT_STREQ(e.what(), "Layers must be of same type");
  }
  EXPECT_EQ(i1->Name(), "image");
  EXPECT_EQ(t->Name(), "");
  TZVBitmap* b1 = i1->Bitmap();
  TZVBitmap* b2 = i2->Bitmap();
  // The bitmaps change hands as pointers, without copying pixels. The view pointed at i1's bitmap
  // b1; afterwards it must point at b2, which i1 now holds, so that it stays with the same layer.
  view.CurrentBitmap = b1;
  i1->SwapWith(i2);
  EXPECT_EQ(i1->Bitmap(), b2);
  EXPECT_EQ(i2->Bitmap(), b1);
  EXPECT_EQ(view.CurrentBitmap, b2);
}

TEST(LayerModel, ImageLayerConstructionAndNaturalSize) {
  TZVBitmap source(30, 20, zv8g);
  // With false the layer makes its own bitmap of the same size and format, so the source can live
  // on the stack. With true, as below, it takes over the given object itself, which the test
  // therefore does not delete.
  TZVImageLayer layout(nullptr, &source, false);
  EXPECT_EQ(layout.Bitmap()->GetWidth(), 30);
  EXPECT_EQ(layout.Bitmap()->GetPixelFormat(), zv8g);
  EXPECT_NE(layout.Bitmap(), &source);
  EXPECT_TRUE(layout.IsOriginalSize());
  EXPECT_EQ(layout.Width(), 30);
  EXPECT_EQ(layout.OriginalHeight(), 20);
  auto* adopted = new TZVBitmap(4, 4, zv24RGB);
  TZVImageLayer owner(nullptr, adopted, true);
  EXPECT_EQ(owner.Bitmap(), adopted);
  // Stretching changes the layer's box but not its bitmap, so the original width is still 4 and
  // RestoreSize has a value to go back to.
  owner.SetWidthD(8);
  EXPECT_FALSE(owner.IsOriginalSize());
  EXPECT_EQ(owner.OriginalWidth(), 4);
  owner.RestoreSize();
  EXPECT_EQ(owner.Width(), 4);
  EXPECT_EQ(owner.RotatedCorners()[0], (TPoint{-1, -1}));
}

}  // namespace

}  // namespace zvt_layer_model_test
