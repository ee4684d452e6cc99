/*
 * Checks the frame that TRadudizProc puts around an operation: finding the area, saving undo,
 * running the kernel, writing back and sending the events. The component is tried on the test
 * view, on a bare bitmap, on a view of a platform bitmap and on an image control. With a selection
 * the kernel works on a copy of the box, which goes back through the mask; without one it works on
 * the image itself. Several tests free the view or control before the component, which then has to
 * fall back on an empty bitmap of its own.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Graphics.h"
#include "ImageControl.h"
#include "proc_test_view.h"
#include "radudizproc.h"

namespace zvt_proc_frame_test {

namespace {
const TRGB kBlack{0, 0, 0}, kWhite{255, 255, 255};
const TRGB kRed = MakeRGB(255, 0, 0);

// View is declared before Proc, so it is built first and destroyed last; the component never
// outlives the view it is attached to.
struct TAttached {
  TProcTestView View{20, 6};
  TRadudizProc Proc{nullptr};
  TAttached() {
    Proc.SetAttachedRadudiz(&View);
    Proc.SetAutoUndo(true);
    FillAll(View.GetImageBitmap(), kBlack);
  }
};
}  // namespace

TEST(ProcFrame, RunsEveryStepInOrderAndWritesBackOnlyThroughTheMask) {
  TAttached a;
  // A selection 10 pixels wide from x = 5, whose box holds an unselected hole at (8, 2).
  a.View.SelectRect(5, 1, 14, 3);
  a.View.Mask.SetPixel(8, 2, 0);
  // The events write into the view's own log, so their order relative to the view's update and
  // change calls can be checked in one list.
  std::vector<std::string>& log = a.View.Log;
  a.Proc.OnSaveUndo = [&](TObject*, TZVUndoSource s) { log.push_back("undo " + std::to_string(s)); };
  a.Proc.OnProgress = [&](TObject* s, Integer p) {
    EXPECT_EQ(s, &a.Proc);
    log.push_back("progress " + std::to_string(p));
  };
  a.Proc.OnFinishWork = [&](TObject*) { log.push_back("finish"); };

  Integer x1, y1, x2, y2, n;
  TZVMask* mask;
  const TPoint* pts;
  EXPECT_TRUE(a.Proc.GetOperationArea(x1, y1, x2, y2, mask, pts, n));
  EXPECT_EQ(x1, 5);
  // The mask's box is inclusive, 5..14 x 1..3, while the returned area has exclusive right and
  // bottom edges, hence 15 and 4.
  EXPECT_EQ(x2, 15);
  EXPECT_EQ(y1, 1);
  EXPECT_EQ(y2, 4);
  EXPECT_EQ(mask, &a.View.Mask);

  a.Proc.Fill(kRed);
  // Three rows of the 10 x 3 selection copy report their progress, then the frame's 100.
  const std::vector<std::string> want = {"undo 1",     "progress 40", "progress 80", "progress 100",
                                         "update 5",   "change 1",    "progress 100", "finish"};
  // Comparing the whole list checks the order and also that nothing else was reported.
  EXPECT_EQ(log, want);
  TZVBitmap* b = a.View.GetImageBitmap();
  for (Integer y = 0; y < 6; ++y)
    for (Integer x = 0; x < 20; ++x) {
      TRGB c;
      b->GetPixel24(x, y, c);
      const bool selected = x >= 5 && x <= 14 && y >= 1 && y <= 3 && !(x == 8 && y == 2);
      EXPECT_EQ(c, selected ? kRed : kBlack) << x << "," << y;
    }
}

TEST(ProcFrame, AreaIsTheWholeImageWithoutSelectionOrWithAnEmptyMask) {
  TAttached a;
  Integer x1, y1, x2, y2, n;
  TZVMask* mask;
  const TPoint* pts;
  // False says there is no selection, but the coordinates are filled in all the same.
  EXPECT_FALSE(a.Proc.GetOperationArea(x1, y1, x2, y2, mask, pts, n));
  EXPECT_EQ((std::vector<Integer>{x1, y1, x2, y2}), (std::vector<Integer>{0, 0, 20, 6}));
  a.View.Selected = true;  // the flag without a selected pixel
  EXPECT_TRUE(a.Proc.GetOperationArea(x1, y1, x2, y2, mask, pts, n));
  EXPECT_EQ((std::vector<Integer>{x1, y1, x2, y2}), (std::vector<Integer>{0, 0, 20, 6}));
  a.Proc.Fill(kWhite);
  TRGB c;
  a.View.GetImageBitmap()->GetPixel24(19, 5, c);
  EXPECT_EQ(c, kWhite);
}

TEST(ProcFrame, TransparencyInsideASelectionLeavesTheBoxAlphaOutsideTheMask) {
  TAttached a;
  TZVBitmap* b = a.View.GetImageBitmap();
  FillAll(b, kWhite);
  a.View.SelectRect(2, 2, 5, 2);
  a.View.Mask.SetPixel(3, 2, 0);
  // SelectRect adds to the mask, so the box grows by a row in which only x = 2 is selected. The
  // pixels (3..5, 3) lie in the box but outside the mask and must keep alpha 255.
  a.View.SelectRect(2, 3, 2, 3);  // box 2..5 x 2..3
  a.Proc.TransparentColor(0, kWhite, kWhite);
  ASSERT_TRUE(b->HasAlphaChannel());
  EXPECT_FALSE(b->GetAlphaChannel()->Full);
  for (Integer y = 0; y < 6; ++y)
    for (Integer x = 0; x < 20; ++x) {
      const bool selected = (y == 2 && x >= 2 && x <= 5 && x != 3) || (y == 3 && x == 2);
      EXPECT_EQ(b->GetAlpha(x, y), selected ? 0 : 255) << x << "," << y;
    }
}

TEST(ProcFrame, NoBitmapOrANonImageLayerRaisesBeforeAnythingIsSaved) {
  TAttached a;
  a.View.AddLayer("text", false);
  // Current is set directly, without notifying listeners. The view still offers layer 0's bitmap
  // as a fallback, so the error comes from the layer check and not from a lack of pixels.
  a.View.Current = 1;
  bool saved = false;
  a.Proc.OnSaveUndo = [&](TObject*, TZVUndoSource) { saved = true; };
  try {
    a.Proc.ConvertToGray();
    FAIL() << "no error";
  } catch (const EZVException& e) {
    EXPECT_STREQ(e.what(), "Active layer does not contain bitmap");
  }
  EXPECT_FALSE(saved);
  EXPECT_EQ(a.Proc.GetUndoCount(), 0);

  TRadudizProc p(nullptr);
  // Having no bitmap at all is an error, unlike an empty bitmap, on which Fill does nothing.
  p.AttachBitmap(nullptr);
  EXPECT_THROW(p.Fill(kRed), EZVException);
}

TEST(ProcFrame, ConversionIsPermanentAndTheEntryKeepsTheOldFormat) {
  TAttached a;
  TZVBitmap* b = a.View.GetImageBitmap();
  b->SetPixelFormat(zv8p);
  a.Proc.SetUndoLimit(2);
  // Refused: nothing changes and nothing is recorded (not even the redo store is touched).
  a.Proc.SetAutoConvertFormat(false);
  // With conversion off the 8-bit palette image is refused silently: no exception, no undo entry
  // and no call to the view.
  a.Proc.ConvertToGray();
  EXPECT_EQ(b->PixelFormat(), zv8p);
  EXPECT_EQ(a.Proc.GetUndoCount(), 0);
  EXPECT_TRUE(a.View.Log.empty());

  a.Proc.SetAutoConvertFormat(true);
  a.Proc.ConvertToGray();
  EXPECT_EQ(b->PixelFormat(), zv24RGB);
  ASSERT_EQ(a.Proc.GetUndoCount(), 1);
  a.Proc.Undo(true);
  // The entry was taken before the conversion, so undoing it also brings back the palette format.
  EXPECT_EQ(b->PixelFormat(), zv8p);
}

TEST(ProcFrame, CreateForBitmapWorksWithoutUndoAndLeavesTheBitmapAlive) {
  auto b = std::make_unique<TZVBitmap>(4, 4, zv24RGB);
  FillAll(b.get(), kRed);
  {
    auto p = TRadudizProc::CreateForBitmap(b.get());
    EXPECT_FALSE(p->AutoUndo());
    EXPECT_EQ(p->GetBitmap(), b.get());
    p->ConvertToGray();
    EXPECT_EQ(p->GetUndoCount(), 0);
  }
  // The component is gone by now; reading the pixel shows that it did not free the caller's
  // bitmap.
  TRGB c;
  b->GetPixel24(3, 3, c);
  EXPECT_EQ(c, (TRGB{53, 53, 53}));
  TComponent owner(nullptr);
  EXPECT_TRUE((new TRadudizProc(&owner))->AutoUndo());
}

TEST(ProcFrame, FollowsTheViewAndForgetsItWhenTheViewGoesFirst) {
  TRadudizProc p(nullptr);
  auto v = std::make_unique<TProcTestView>(4, 4);
  p.SetAttachedRadudiz(v.get());
  EXPECT_EQ(p.GetBitmap(), v->GetImageBitmap());
  EXPECT_EQ(v->ListenerCount(), 1);
  p.SetBackground(clRed);
  EXPECT_EQ(v->Background(), clRed);
  // The view shows another image: the change listener follows it.
  v->Layers[0].Bitmap = std::make_unique<TZVBitmap>(3, 3, zv24RGB);
  // Replacing the layer's bitmap freed the one the component was pointing at, so this notification
  // has to come before the component is used again.
  v->NotifyListeners(zvlkImageChanged);
  EXPECT_EQ(p.GetBitmap(), v->GetImageBitmap());
  // The view goes while still attached; the component must drop its pointer and get a bitmap of
  // its own.
  v.reset();
  EXPECT_EQ(p.AttachedRadudiz(), nullptr);
  ASSERT_NE(p.GetBitmap(), nullptr);
  EXPECT_TRUE(p.GetBitmap()->IsEmpty());
  p.Fill(kRed);  // its own bitmap now: nothing to do, no crash
  // Detaching gives the component its own bitmap and removes the listener.
  TProcTestView w(4, 4);
  p.SetAttachedRadudiz(&w);
  p.SetAttachedRadudiz(nullptr);
  EXPECT_EQ(w.ListenerCount(), 0);
  EXPECT_NE(p.GetBitmap(), w.GetImageBitmap());
}

TEST(ProcFrame, AKernelThatFailsBeforeTouchingTheImageLeavesNoEntry) {
  TAttached a;
  a.Proc.SetUndoLimit(3);
  auto fail = [](TZVBitmap*, Integer, Integer, Integer, Integer) { throw EZVException("kernel failed"); };
  // On a selection copy the image was never touched.
  a.View.SelectRect(1, 1, 3, 3);
  // The entry saved before the kernel ran is taken out again, because the failure hit only the
  // copy and the image is unchanged.
  EXPECT_THROW(a.Proc.RunOperation({}, 181, 47, fail), EZVException);
  EXPECT_EQ(a.Proc.GetUndoCount(), 0);
  // On the image itself the kernel may have changed it: the entry stays to undo that.
  a.View.Selected = false;
  // The flag and the mask are both reset, so that the kernel runs on the image itself.
  a.View.Mask.Clear();
  EXPECT_THROW(a.Proc.RunOperation({}, 181, 47, fail), EZVException);
  EXPECT_EQ(a.Proc.GetUndoCount(), 1);
}

namespace {
// A view that shows a platform bitmap and no container of its own.
class TPlatformBitmapView : public TZVView {
 public:
  TPlatformBitmapView() : TZVView(nullptr) {}
  // The component gets the address of the member, so a later resize of Shown reaches it without a
  // notification.
  TBitmap* GetBitmap() override { return &Shown; }
  TZVBitmap* GetAlphaChannel() override { return nullptr; }
  bool HasAlphaChannel() override { return false; }
  void RemoveAlphaChannel(bool) override {}
  void BeginPaintLock() override {}
  void EndPaintLock() override {}
  void EndPaintLockQuietly() override {}
  TBitmap Shown{4, 2, pf24bit};
};
}  // namespace

TEST(ProcFrame, AViewOfAPlatformBitmapIsWorkedOnInPlaceWithoutAlpha) {
  TPlatformBitmapView v;
  TRadudizProc p(nullptr);
  p.SetAttachedRadudiz(&v);
  ASSERT_NE(p.GetBitmap(), nullptr);
  // The platform bitmap grows behind the component's back; the next operation sees it.
  v.Shown.SetSize(6, 3);
  p.Fill(kRed);
  EXPECT_EQ(p.GetBitmap()->Width(), 6);
  // Row 2, column 5 exists only after the resize to 6 x 3, so the fill must have used the new
  // size.
  EXPECT_EQ(static_cast<const TRGB*>(v.Shown.ScanLine(2))[5], kRed);
  p.TransparentColor(0, kRed, kRed);
  // The view has no alpha channel to take the result, so none is left on the working bitmap
  // either.
  EXPECT_FALSE(p.GetBitmap()->HasAlphaChannel());
}

TEST(ProcFrame, AnImageControlsPictureIsWorkedOnAndLosesAlpha) {
  TRadudizProc p(nullptr);
  auto image = std::make_unique<TImage>(nullptr);
  TBitmap* pic = image->Picture()->Bitmap();
  pic->SetSize(5, 3);
  pic->SetPixelFormat(pf24bit);
  bool repainted = false;
  // Set after the size and format changes, which could otherwise raise the flag before the fill
  // does.
  pic->OnChange = [&](TObject*) { repainted = true; };
  p.SetAttachedTImage(image.get());
  EXPECT_EQ(p.AttachedTImage(), image.get());
  p.Fill(kRed);
  EXPECT_EQ(static_cast<const TRGB*>(pic->ScanLine(2))[4], kRed);
  EXPECT_TRUE(repainted);
  p.TransparentColor(0, kRed, kRed);
  EXPECT_FALSE(p.GetBitmap()->HasAlphaChannel());
  // Attaching nothing after it empties the working bitmap; the picture stays.
  p.SetAttachedTImage(nullptr);
  EXPECT_TRUE(p.GetBitmap()->IsEmpty());
  EXPECT_EQ(pic->Width(), 5);
  // An image control freed first is forgotten.
  p.SetAttachedTImage(image.get());
  // The control is freed while attached; the component must forget the pointer and empty its
  // working bitmap.
  image.reset();
  EXPECT_EQ(p.AttachedTImage(), nullptr);
  EXPECT_TRUE(p.GetBitmap()->IsEmpty());
}

TEST(ProcFrame, UndoOnAnImageControlRestoresItsPicture) {
  TRadudizProc p(nullptr);
  p.SetAutoUndo(true);
  TImage image(nullptr);
  TBitmap* pic = image.Picture()->Bitmap();
  pic->SetSize(5, 3);
  pic->SetPixelFormat(pf24bit);
  p.SetAttachedTImage(&image);
  FillAll(p.GetBitmap(), kBlack);
  p.Fill(kRed);
  p.Undo(true);
  // Read through the platform bitmap and not through the component, so the undo must have reached
  // the picture that the control shows.
  EXPECT_EQ(static_cast<const TRGB*>(pic->ScanLine(2))[4], kBlack);
  p.Redo(true);
  EXPECT_EQ(static_cast<const TRGB*>(pic->ScanLine(2))[4], kRed);
}

}  // namespace zvt_proc_frame_test
