// The layer side of the processing component's undo: layer list, bitmaps, GUIDs and records.
#include <gtest/gtest.h>

#include "Classes.h"
#include "layer_view_fake.h"
#include "zvlayerundo.h"
#include "zvxBitmaps.h"

namespace zvt_layer_undo_test {

namespace {

// Joins the fake view's layer list to the interface through which the processing component sees
// layers. LayerView returns the object itself, so calls made through IZVProcView are answered from
// the layers added to the fake. Selection and layers-file calls are empty stubs, so these tests
// cover only layer queries and the record header peek.
class TUndoView : public TFakeLayerView, public TZVLayerProcView {
 public:
  IZVLayerView* LayerView() override { return this; }
  TZVMask* SelectionMask() override { return nullptr; }
  bool SelectionExists() override { return false; }
  const TPoint* SelectionPoints() override { return nullptr; }
  Integer SelectionPointCount() override { return 0; }
  void SaveSelectionToStream(TStream*) override {}
  void LoadSelectionFromStream(TStream*, Integer) override {}
  void SaveLayersFile(TStream*, Integer) override {}
  bool LoadLayersFile(TStream*, bool) override { return false; }
};

TEST(LayerUndo, TheViewsLayersAsTheProcessingComponentSeesThem) {
  TUndoView view;
  TZVImageLayer* image = view.Add<TZVImageLayer>();
  TZVShapeLayer* shape = view.Add<TZVShapeLayer>();
  IZVProcView& proc = view;
  EXPECT_EQ(proc.LayerCount(), 2);
  view.Current = 1;
  EXPECT_EQ(proc.CurrentLayerIndex(), 1);
  EXPECT_FALSE(proc.CurrentLayerIsImage());
  view.Current = 0;
  EXPECT_TRUE(proc.CurrentLayerIsImage());
  EXPECT_EQ(proc.LayerBitmap(0), image->Bitmap());
  EXPECT_EQ(proc.LayerBitmap(1), nullptr);
  // A shape layer and an index past the end both give a null bitmap, whereas LayerGUID throws for
  // a bad index.
  EXPECT_EQ(proc.LayerBitmap(5), nullptr);
  EXPECT_TRUE(GUIDsEqual(proc.LayerGUID(1), shape->GUID()));
  EXPECT_THROW(proc.LayerGUID(2), EZVException);
}

TEST(LayerUndo, PeekReadsSizeAndGuidAndPutsTheStreamBack) {
  TUndoView view;
  TMemoryStream s;
  const Byte pad[3] = {9, 9, 9};
  s.Write(pad, 3);
  // The size bytes 2C 01 are 0x012C = 300, and 46 1F is version 8006. The GUID bytes count up from
  // 0x10, so a wrong offset or byte order changes D1.
  Byte head[28] = {0x2C, 0x01, 0, 0, 0x46, 0x1F, 0, 0, 1, 0, 0, 0};
  for (int i = 0; i < 16; ++i) head[12 + i] = Byte(0x10 + i);
  s.Write(head, sizeof head);
  s.SetPosition(3);
  Integer size = 0;
  TGUID g;
  view.PeekLayerRecord(&s, size, g);
  EXPECT_EQ(size, 300);
  EXPECT_EQ(g.D1, 0x13121110u);
  EXPECT_EQ(g.D2, 0x1514);
  EXPECT_EQ(g.D3, 0x1716);
  EXPECT_EQ(g.D4[7], 0x1F);
  EXPECT_EQ(s.Position(), 3);
  // A truncated header is a read error, not a guess.
  s.SetPosition(20);
  // From 20 only 11 of the stream's 31 bytes are left, fewer than the 28 of a header.
  EXPECT_ANY_THROW(view.PeekLayerRecord(&s, size, g));
}

}  // namespace

}  // namespace zvt_layer_undo_test
