// Objects turned into layers and back, SVG output of an editor, and the annotation services the
// vector library fills.
#include <gtest/gtest.h>
#include "radudizio.h"
#include "vect_test_support.h"
#include "zvannot.h"
#include "zvioparams.h"

namespace zvt_vect_layers_test {

using namespace vecttest;

namespace {
// Fixture for one conversion: objects are added to the editor V, and Copy turns them into layers
// of a separate view. Each instance starts with a fresh target, so layer 1 belongs to the first
// object converted in that test case.
struct TLayersOf {
  THostedVect Host{40, 30, 100, 80};
  // Bound to the view inside Host, so Host has to stay declared before it: members are initialised
  // in declaration order.
  TRadudizVect& V = *Host.View;
  THostedVect Target{40, 30, 100, 80};
  // Dest gets one layer per converted object; the layers after layer 0.
  TZVLayer* Copy() {
    TRadudizVect::CopyObjectsToView(&V, TargetView.get());
    // A new view already counts one layer, so a count of 1 means nothing was converted and the
    // result is null.
    return TargetView->GetLayerCount() > 1 ? TargetView->GetLayer(1) : nullptr;
  }
  // A plain view rather than an editor: with an editor as the target, the same call appends
  // objects instead, as the duplication test below relies on.
  std::unique_ptr<TRadudizView> TargetView = std::make_unique<TRadudizView>(nullptr);
};
}  // namespace

TEST(VectLayers, ObjectsBecomeLayersOfTheirKind) {
  struct TCase {
    TZVVObjectKind Kind;
    TZVLayerKind Layer;
  };
  // Several kinds share a layer kind: line and ruler become lines, box and ellipse shapes, arc and
  // polyline polylines.
  for (const TCase c : {TCase{zvokLine, zvlkLine}, TCase{zvokRuler, zvlkLine}, TCase{zvokBox, zvlkShape},
                        TCase{zvokEllipse, zvlkShape}, TCase{zvokArc, zvlkPolyline}, TCase{zvokPolyline, zvlkPolyline},
                        TCase{zvokText, zvlkText}, TCase{zvokAngle, zvlkAngle}, TCase{zvokBitmap, zvlkImage}}) {
    SCOPED_TRACE(int(c.Kind));
    TLayersOf t;
    const Integer h = t.V.AddObjectFromRecord(MakeObject(c.Kind, 10, 12, 40, 32, clRed));
    if (c.Kind == zvokText || c.Kind == zvokRuler || c.Kind == zvokAngle) t.V.SetObjectKind(h, c.Kind);
    if (c.Kind == zvokPolyline) {
      // The points span exactly the record's box, x from 10 to 40 and y from 12 to 32.
      for (TPoint p : {TPoint{10, 12}, TPoint{40, 12}, TPoint{25, 32}}) t.V.AddPolylinePoint(h, p.X, p.Y);
    }
    TZVLayer* l = t.Copy();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->Kind(), c.Layer);
  }
  // Groups and extended objects are not converted.
  TLayersOf none;
  none.V.AddObjectFromRecord(MakeObject(zvokExtended, 0, 0, 9, 9, clRed));
  EXPECT_EQ(none.Copy(), nullptr);
}

TEST(VectLayers, CopiedPropertiesRulersAndPictureFrames) {
  TLayersOf t;
  // The corners are given in reverse, right before left and bottom before top, so the position and
  // width checks below also cover their ordering.
  TZVVObjectRecord box = MakeObject(zvokBox, 30, 20, 10, 5, clRed, clNone);
  box.Style = zvvsVisible | zvvsSelectable | zvvsMovable;  // not sizeable: locked
  box.Transparency = 100, box.Tag = 7, box.Group = 3, box.PenWidth = 4;
  box.Name = "frame";
  t.V.AddObjectFromRecord(box);
  TZVVObjectRecord ruler = MakeObject(zvokRuler, 0, 0, 50, 0, clBlue);
  const Integer r = t.V.AddObjectFromRecord(ruler);
  t.V.SetObjectKind(r, zvokRuler);
  TZVVObjectRecord bmp = MakeObject(zvokBitmap, 5, 5, 20, 20, clBlack);
  bmp.BitmapBorder = true, bmp.PenWidth = 5;
  const Integer b = t.V.AddObjectFromRecord(bmp);
  TZVBitmap pic(4, 4, zv24RGB);
  t.V.SetObjectBitmap(b, &pic);
  t.Copy();
  // Layer 0 plus one layer per object, in the order they were added: box at 1, ruler at 2, bitmap
  // at 3.
  ASSERT_EQ(t.TargetView->GetLayerCount(), 4);
  auto* shape = dynamic_cast<TZVShapeLayer*>(t.TargetView->GetLayer(1));
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->Shape(), zvshRectangle);
  EXPECT_EQ(shape->FillColor(), clNone);
  EXPECT_EQ(shape->BorderColor(), TColor(clRed));
  EXPECT_EQ(shape->BorderWidth(), 4);
  // The smaller of the two x values, 30 and 10, becomes the position.
  EXPECT_EQ(shape->PosX(), 10);
  // Both edge columns count: 30 - 10 + 1 = 21.
  EXPECT_EQ(shape->Width(), 21);
  EXPECT_TRUE(shape->Locked());
  EXPECT_EQ(shape->Transparency(), 100);
  EXPECT_EQ(shape->Tag(), 7);
  EXPECT_EQ(shape->GroupIndex(), 3);
  EXPECT_EQ(shape->Name(), "frame");
  auto* line = dynamic_cast<TZVLineLayer*>(t.TargetView->GetLayer(2));
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->IsRuler());
  EXPECT_EQ(line->LineStartShape(), zvleBar);
  EXPECT_EQ(line->LineEndShape(), zvleBar);
  EXPECT_EQ(line->LabelPosition(), 4);
  // A picture frame keeps its width (not cut to 1).
  EXPECT_EQ(t.TargetView->GetLayer(3)->BorderWidth(), 5);
}

TEST(VectLayers, PolylinesOnOneAxisMapToZero) {
  TLayersOf t;
  const Integer h = t.V.AddObjectFromRecord(MakeObject(zvokPolyline, 0, 0, 0, 0, clRed));
  // All points share x = 8, so their horizontal extent is zero and scaling x by that extent would
  // divide by zero.
  for (Integer y : {5, 15, 25}) t.V.AddPolylinePoint(h, 8, y);
  // The cast gives null both for a missing layer and for one of another class, so the next check
  // covers both.
  auto* poly = dynamic_cast<TZVPolylineLayer*>(t.Copy());
  ASSERT_NE(poly, nullptr);
  ASSERT_EQ(poly->GetPointCount(), 3);
  // Every point on one vertical, spread down the layer's height.
  for (Integer k = 1; k < 3; ++k) EXPECT_EQ(poly->GetPointInBase(k, zvpbBitmap).X, poly->GetPointInBase(0, zvpbBitmap).X);
  // Only the order is checked, not exact positions: heights 5, 15 and 25 must stay strictly
  // ascending in the layer.
  EXPECT_LT(poly->GetPointInBase(0, zvpbBitmap).Y, poly->GetPointInBase(1, zvpbBitmap).Y);
  EXPECT_LT(poly->GetPointInBase(1, zvpbBitmap).Y, poly->GetPointInBase(2, zvpbBitmap).Y);
}

TEST(VectLayers, LayersBecomeObjects) {
  TRadudizView view(nullptr);
  view.ImageBitmap()->Allocate(100, 80, zv24RGB);
  auto add = [&](TZVLayerKind K) { return view.GetLayer(view.AppendLayer(K, 10, 10, 30, 20, nullptr, false, false, true, false)); };
  auto* locked = dynamic_cast<TZVLineLayer*>(add(zvlkLine));
  locked->SetLocked(true);
  auto* free = dynamic_cast<TZVLineLayer*>(add(zvlkLine));
  free->SetLocked(false);
  // The triangle yields no object: four layers go in and three objects come out, which puts the
  // ellipse at index 2.
  dynamic_cast<TZVShapeLayer*>(add(zvlkShape))->SetShape(zvshTriangle);
  auto* ellipse = dynamic_cast<TZVShapeLayer*>(add(zvlkShape));
  ellipse->SetShape(zvshEllipse);
  ellipse->SetFillColor(clNone);
  TRadudizVect v(nullptr);
  v.ImportLayersAsObjects(&view, false, true);
  ASSERT_EQ(v.ObjectsCount(), 3);
  const TZVVObjectRecord& a = *v.GetObjectRecord(0);
  const TZVVObjectRecord& b = *v.GetObjectRecord(1);
  EXPECT_EQ(a.Kind, zvokLine);
  // A locked layer loses both the movable and the sizeable style; the unlocked one below has both.
  EXPECT_EQ(a.Style & (zvvsMovable | zvvsSizeable), 0);
  EXPECT_EQ(b.Style & (zvvsMovable | zvvsSizeable), zvvsMovable | zvvsSizeable);
  const TZVVObjectRecord& e = *v.GetObjectRecord(2);
  EXPECT_EQ(e.Kind, zvokEllipse);
  // A fill colour of clNone arrives as a clear brush style.
  EXPECT_EQ(e.BrushStyle, bsClear);
  EXPECT_EQ(e.Left, 10);
  // Position 10 plus width 30. Nothing is subtracted in this direction, while the object-to-layer
  // test counts both edges.
  EXPECT_EQ(e.Right, 40);
}

// A copy within one editor whose addition makes the record list grow (the 513th record) is a
// whole duplicate: saved alone it gives the bytes its source gives, and the source is unchanged.
TEST(VectLayers, DuplicatesWithinOneEditorAreWholeAcrossTheGrowthOfTheList) {
  TZVBitmap picture(5, 4, zv24RGB);
  picture.Fill(0x3366CC);
  // The object as a stream of its own, read back alone so that its handle is not in it.
  const auto saved = [](TRadudizVect& V, Integer H) {
    TMemoryStream s, alone;
    V.SaveObjectsToStream(&s, H);
    // Writing leaves the position at the end of the stream, and loading reads from the current
    // position.
    s.SetPosition(0);
    TRadudizVect w(nullptr);
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_TRUE(w.LoadObjectsFromStream(&s, false));
    w.SaveObjectsToStream(&alone, hobjAll);
    return std::string(static_cast<const char*>(alone.Memory()), size_t(alone.Size()));
  };
  const struct {
    const char* Name;
    TZVVObjectKind Kind;
    bool Picture;
  } kinds[] = {{"bitmap", zvokBitmap, true}, {"memo with picture", zvokMemo, true}, {"text", zvokText, false}};
  for (bool all : {false, true}) {
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::string(all ? "CopyObjectsToView, " : "CopyObjectToEditor, ") + k.Name);
      TRadudizVect v(nullptr);
      // With the source added after these 511 boxes the list holds 512 records, so the next
      // addition is the 513th. Each box's Left is its index, which identifies its copy later.
      for (Integer i = 0; i < 511; ++i) v.AddObjectFromRecord(MakeObject(zvokBox, i, 0, i + 5, 5, clBlack));
      TZVVObjectRecord r = MakeObject(k.Kind, 10, 20, 60, 50, clRed, clBlue);
      r.Text = u"a text long enough to live outside the record, line one\nand line two";
      r.Name = "the source";
      if (k.Kind == zvokMemo) {
        r.MemoHasBitmap = true;
        // One entry per character of the text; the single non-zero entry and the second format
        // make the saved bytes depend on the memo's formatting too.
        r.MemoCharData.assign(r.Text->size(), 0);
        r.MemoCharData[3] = 1;
        TZVCharFormat bold;
        bold.Height = -14, bold.Style = 1, bold.Color = 0x0000FF;
        r.MemoFormats = std::vector<TZVCharFormat>{TZVCharFormat{}, bold};
      }
      const Integer source = v.AddObjectFromRecord(r);
      if (k.Picture) v.SetObjectBitmap(source, &picture);
      // Replaces the long text for the bitmap case. It is done before the reference bytes are
      // taken, and the text check at the end expects it.
      if (k.Kind == zvokBitmap) v.GetObjectRecord(source)->Text = u"picture.png";
      ASSERT_EQ(v.ObjectsCount(), 512);
      const std::string before = saved(v, source);
      Integer copy = hobjNone;
      if (all) {
        // Source and target are the same list, so the copying must stop at the 512 objects present
        // at the start and not go on into its own additions.
        TRadudizVect::CopyObjectsToView(&v, &v);
        ASSERT_EQ(v.ObjectsCount(), 1024);
        for (Integer i = 0; i < 511; ++i) ASSERT_EQ(v.GetObjectRecord(v.GetObjectHandleAt(512 + i))->Left, i);
        // The source was at index 511, so its copy is at 512 + 511 = 1023.
        copy = v.GetObjectHandleAt(1023);
      } else {
        copy = TRadudizVect::CopyObjectToEditor(&v, source, &v);
        ASSERT_EQ(copy, 512);
      }
      EXPECT_EQ(saved(v, copy), before);
      EXPECT_EQ(saved(v, source), before);
      // Taken after the copying, since growth of the list moves the records and would leave an
      // earlier reference dangling. The last object is the source's copy in both ways of copying.
      const TZVVObjectRecord& c = *v.GetObjectRecord(hobjLast);
      EXPECT_EQ(c.Kind, k.Kind);
      EXPECT_EQ(c.Text, k.Kind == zvokBitmap ? u"picture.png" : r.Text);
      if (k.Picture) {
        TZVBitmap* b = v.GetObjectBitmap(c.BitmapIndex);
        ASSERT_NE(b, nullptr);
        // The last pixel of the 5 x 4 picture, so the copy's picture has to reach its full size.
        EXPECT_EQ(PixelAt(b, 4, 3), TColor(0x3366CC));
      }
    }
  }
}

TEST(VectLayers, SvgOfAnEditorWritesItsObjects) {
  THostedVect h(40, 30, 60, 40);
  h.View->AddObjectFromRecord(MakeObject(zvokEllipse, 5, 5, 30, 20, clRed, clBlue));
  TMemoryStream s;
  h.View->GetIOComponent()->SaveSVGStream(&s);
  // Built with an explicit size because the stream's memory is not a terminated string.
  const std::string svg(static_cast<const char*>(s.Memory()), size_t(s.Size()));
  EXPECT_NE(svg.find("ellipse"), std::string::npos) << svg;
}

TEST(VectAnnotations, BlobsReadIntoEditorsViewsAndBitmaps) {
  TRadudizVect src(nullptr);
  src.AddObjectFromRecord(MakeObject(zvokBox, 2, 2, 9, 9, clBlack, clRed));
  TMemoryStream s;
  src.SaveObjectsToStream(&s, hobjAll);
  TIOParams params;
  // The annotation is handed a pointer to params, which is declared first and so outlives it.
  TZVRadudizAnnot annot(&params);
  // The annotation's data is the very byte sequence that SaveObjectsToStream writes for the
  // editor.
  annot.Data.assign(static_cast<const Byte*>(s.Memory()), static_cast<const Byte*>(s.Memory()) + s.Size());
  annot.IsVectorForm = true;
  EXPECT_EQ(annot.ObjectCount(), 1);
  // Into an editor: appended to its objects.
  TRadudizVect v(nullptr);
  v.AddObjectFromRecord(MakeObject(zvokEllipse, 0, 0, 5, 5, clRed));
  annot.CopyToVect(&v);
  EXPECT_EQ(v.ObjectsCount(), 2);
  // Into a plain view: a layer.
  TRadudizView view(nullptr);
  annot.CopyToView(&view);
  // Layer 0 and the one layer made from the box.
  EXPECT_EQ(view.GetLayerCount(), 2);
  TZVBitmap b(12, 12, zv24RGB);
  b.Fill(0xFFFFFF);
  annot.DrawOnBitmap(&b, false);
  // The point lies inside the box (2 to 9) and away from its black edge. The bitmap was filled
  // white, so red here can only come from the box's fill.
  EXPECT_EQ(PixelAt(&b, 5, 5), TColor(clRed));
  TRadudizView notVect(nullptr);
  // A view that is not an editor is refused with an exception here, although CopyToView accepts
  // one.
  EXPECT_THROW(annot.CopyToVect(&notVect), EZVException);
}

}  // namespace zvt_vect_layers_test
