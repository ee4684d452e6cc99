/*
 * Starts the library around the whole test run and supplies what the editor's tests share: a
 * hosted view, pixel readers, ready-made records and a table of object changes. A test usually
 * builds a THostedVect, adds records from MakeObject, calls Compose and reads the returned buffer
 * with PixelAt or CountColour. Tests of changes fill an editor with AddObjectsToChange, pick the
 * target for a table entry with FirstOfKind and run its Change on that handle. The hooks are
 * installed before the library starts.
 */
#include "vect_test_support.h"
#include <gtest/gtest.h>
#include <utility>
#include "radudizio.h"
#include "zvstartup.h"

namespace {
// The library is started once for every test of this executable, as a program does.
class TVectEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    InstallViewHooks();
    InstallVectorHooks();
    LibraryStaticInit();
  }
  void TearDown() override { LibraryStaticFinalize(); }
};
// Registered during static initialisation, so it is in place before the tests run. The framework
// takes ownership of the environment and deletes it, so it must not be freed here.
const auto* const gEnv = ::testing::AddGlobalTestEnvironment(new TVectEnvironment);
}  // namespace

namespace vecttest {

// Builds the view in dependency order: the form exists first, the view gets its parent before its
// window handle is requested, and the image is allocated last.
THostedVect::THostedVect(Integer ClientW, Integer ClientH, Integer ImageW, Integer ImageH) {
  Form = std::make_unique<TForm>(nullptr);
  Form->SetClientSize(ClientW, ClientH);
  // The form is the owner and destroys the view, so View is a plain pointer that must not be
  // deleted separately.
  View = new TRadudizVect(Form.get());
  View->SetBorderStyle(bsNone);
  View->SetParent(Form.get());
  View->SetBounds(0, 0, ClientW, ClientH);
  // The form is never shown here, so painting has to be allowed for a view that is off screen.
  View->SetDisplayOptions(TZVDisplayOptions{zvdoPaintWhenOffScreen});
  View->SetBackground(clWhite);
  View->HandleNeeded();
  View->ImageBitmap()->Allocate(ImageW, ImageH, zv24RGB);
  View->ImageBitmap()->Fill(0xFFFFFF);
  View->Update();
}

// Destroying the form takes the view with it; pointers to the view or its back buffer are invalid
// afterwards.
THostedVect::~THostedVect() { Form.reset(); }

// Marking the buffer dirty first makes the paint compose it afresh instead of reusing an earlier
// result. The returned bitmap belongs to the view, so the caller must not free it.
TZVBitmap* THostedVect::Compose() {
  View->SetBackBufferDirty();
  View->PaintNow();
  return View->BackBuffer();
}

TColor PixelAt(TZVBitmap* B, Integer X, Integer Y) {
  // Red goes into the low byte: r 0x12, g 0x34 and b 0x56 give 0x563412, which compares directly
  // with constants such as clRed.
  TRGB p = B->GetPixelAsRGB(X, Y);
  return TColor(p.r | (p.g << 8) | (p.b << 16));
}

Integer CountColour(TZVBitmap* B, const TRect& R, TColor C) {
  // Both edges count, so a rectangle from 10,10 to 90,50 examines 81 x 41 = 3321 pixels. Nothing
  // here clips it to the bitmap.
  Integer n = 0;
  for (Integer y = R.Top; y <= R.Bottom; ++y)
    for (Integer x = R.Left; x <= R.Right; ++x) n += PixelAt(B, x, y) == C;
  return n;
}

TZVVObjectRecord MakeObject(TZVVObjectKind Kind, Integer L, Integer T, Integer R, Integer B, TColor Pen, TColor Brush) {
  TZVVObjectRecord r;
  r.Kind = Kind;
  r.Left = L, r.Top = T, r.Right = R, r.Bottom = B;
  r.Color = Pen;
  // clNone is not stored as a colour: it becomes white with a clear style, so the style alone
  // tells that there is no filling.
  r.BrushColor = Brush == clNone ? clWhite : Brush;
  r.BrushStyle = Brush == clNone ? bsClear : bsSolid;
  // The record gets a shadow structure of its own with both offsets at 0, so code reading it finds
  // one and no displacement.
  r.SoftShadow = std::make_unique<TZVVSoftShadow>();
  r.SoftShadow->OffsetX = r.SoftShadow->OffsetY = 0;
  return r;
}

bool OpenPicture(TRadudizVect* V, Integer W, Integer H, TColor C) {
  // Declared before io, which has it attached, so it is destroyed after io and outlives that use.
  TZVBitmap other(W, H, zv24RGB);
  other.Fill(double(C));
  TMemoryStream bmp;
  TRadudizIO io(nullptr);
  io.AttachBitmap(&other);
  io.SaveToStream(&bmp, zvfBMP);
  // Saving leaves the position behind the last byte written; without going back to 0 the load
  // would start at the end of the data.
  bmp.SetPosition(0);
  return V->GetIOComponent()->LoadFromStream(&bmp, zvfBMP);
}

// Both statics are built on the first call, so the returned reference stays valid for later
// callers. An entry expects a handle of its own Kind, apart from the measure scale, which ignores
// the handle.
const std::vector<TObjectChange>& EveryObjectChange() {
  // Being static, it can be used by the table's lambdas without a capture. The shared pointer it
  // returns is a temporary there, so the picture lives just until the end of the statement that
  // passes it on.
  static const auto picture = [](TColor C) {
    auto b = std::make_shared<TZVBitmap>(3, 3, zv24RGB);
    b->Fill(double(C));
    return b;
  };
  static const std::vector<TObjectChange> changes = {
      {"SetObjectKind", zvokBox, [](TRadudizVect* V, Integer h) { V->SetObjectKind(h, zvokEllipse); }},
      {"SetObjectText", zvokText, [](TRadudizVect* V, Integer h) { V->SetObjectText(h, u"changed"); }},
      {"SetObjectName", zvokBox, [](TRadudizVect* V, Integer h) { V->SetObjectName(h, "changed"); }},
      {"SetObjectFont", zvokText,
       [](TRadudizVect* V, Integer h) {
         TFont f;
         f.SetName("Courier New");
         f.SetHeight(-21);
         V->SetObjectFont(h, &f);
       }},
      {"SetObjectFontHeight", zvokText, [](TRadudizVect* V, Integer h) { V->SetObjectFontHeight(h, -33); }},
      {"SetObjectFontName", zvokText, [](TRadudizVect* V, Integer h) { V->SetObjectFontName(h, "Courier"); }},
      {"SetObjectFontStyles", zvokText, [](TRadudizVect* V, Integer h) { V->SetObjectFontStyles(h, {fsItalic}); }},
      {"SetObjectUserData", zvokBox, [](TRadudizVect* V, Integer h) { V->SetObjectUserData(h, "xyz", 3); }},
      {"SetObjectUserDataLength", zvokBox, [](TRadudizVect* V, Integer h) { V->SetObjectUserDataLength(h, 7); }},
      {"SetObjectBitmap", zvokBitmap,
       [](TRadudizVect* V, Integer h) { V->SetObjectBitmap(h, picture(0x123456).get()); }},
      {"SetObjectBitmapIndex", zvokBitmap, [](TRadudizVect* V, Integer h) { V->SetObjectBitmapIndex(h, -1); }},
      {"SetObjectBitmapFromIcon", zvokBitmap,
       [](TRadudizVect* V, Integer h) { V->SetObjectBitmapFromIcon(h, 32513, 16, 16); }},
      {"SetPolylineClosed", zvokPolyline, [](TRadudizVect* V, Integer h) { V->SetPolylineClosed(h, true); }},
      {"AddPolylinePoint", zvokPolyline, [](TRadudizVect* V, Integer h) { V->AddPolylinePoint(h, 90, 95); }},
      {"ReframePolyline", zvokPolyline, [](TRadudizVect* V, Integer h) { V->ReframePolyline(h); }},
      {"SetAnglePoints", zvokAngle,
       [](TRadudizVect* V, Integer h) { V->SetAnglePoints(h, {TPoint{5, 70}, TPoint{30, 95}, TPoint{60, 75}}); }},
      {"MoveObject", zvokBox, [](TRadudizVect* V, Integer h) { V->MoveObject(h, 3, 4); }},
      {"ResizeObject", zvokBox, [](TRadudizVect* V, Integer h) { V->ResizeObject(h, 2, false, 5, 6); }},
      {"GetObjectRecord", zvokBox, [](TRadudizVect* V, Integer h) { V->GetObjectRecord(h)->Color = clLime; }},
      {"ClearPolylinePoints", zvokPolyline,
       [](TRadudizVect* V, Integer h) { V->ClearPolylinePoints(*V->GetObjectRecord(h)); }},
      {"FreeObjectResources", zvokText,
       [](TRadudizVect* V, Integer h) { V->FreeObjectResources(*V->GetObjectRecord(h)); }},
      // A picture object may hold no picture (an index of -1, or one whose entry is gone): the
      // picture handed out is changed only where there is one.
      {"GetObjectBitmap", zvokBitmap,
       [](TRadudizVect* V, Integer h) {
         // Reading the index through the const record keeps this entry to one kind of change,
         // since handing out a writable record is an entry of its own.
         if (TZVBitmap* b = V->GetObjectBitmap(std::as_const(*V).GetObjectRecord(h)->BitmapIndex))
           b->Fill(double(TColor(0x654321)));
       }},
      {"SharedBitmaps", zvokBitmap,
       [](TRadudizVect* V, Integer h) {
         // The index may be -1, lie past the end of the list or name an emptied entry; the test
         // below rules out all three before the picture is touched.
         const Integer i = std::as_const(*V).GetObjectRecord(h)->BitmapIndex;
         auto& shared = V->SharedBitmaps();
         if (i >= 0 && size_t(i) < shared.size() && shared[size_t(i)].Bitmap)
           shared[size_t(i)].Bitmap->Fill(double(TColor(0x00FF00)));
       }},
      {"SetMeasureScale", zvokBox, [](TRadudizVect* V, Integer) { V->SetMeasureScale(2.5); }},
  };
  return changes;
}

void AddObjectsToChange(TRadudizVect* V) {
  V->AddObjectFromRecord(MakeObject(zvokBox, 10, 10, 40, 30, clBlack, clRed));
  TZVVObjectRecord t = MakeObject(zvokText, 50, 10, 110, 30, clBlack);
  t.Text = u"text";
  // The template is read through a const view, so preparing the text does not hand out a writable
  // record.
  t.Font = std::as_const(*V).GetObjectRecord(hobjTemplate)->Font;
  V->AddObjectFromRecord(t);
  TZVVObjectRecord p = MakeObject(zvokPolyline, 10, 40, 50, 60, clBlue);
  // The points span 0 to 10, matching PolyMaxX and PolyMaxY, while the box is 40 wide and 20 high
  // between its edges. The two frames differ, which leaves ReframePolyline something to convert.
  p.PolyPoints = {TPoint{0, 0}, TPoint{10, 0}, TPoint{10, 10}};
  p.PolyMaxX = p.PolyMaxY = 10;
  V->AddObjectFromRecord(p);
  // The box is left at zero; the angle is located by its three points, which lie within x 60 to
  // 110 and y 70 to 100.
  TZVVObjectRecord a = MakeObject(zvokAngle, 0, 0, 0, 0, clBlack);
  a.AnglePoints = {TPoint{60, 70}, TPoint{80, 100}, TPoint{110, 80}};
  a.Font = t.Font;
  const Integer ah = V->AddObjectFromRecord(a);
  V->SetAnglePoints(ah, {a.AnglePoints[0], a.AnglePoints[1], a.AnglePoints[2]});
  // The object is added first because the picture is attached through the handle this returns.
  const Integer bh = V->AddObjectFromRecord(MakeObject(zvokBitmap, 10, 70, 40, 100, clBlack));
  TZVBitmap b(4, 4, zv24RGB);
  b.Fill(double(TColor(0x808080)));
  V->SetObjectBitmap(bh, &b);
}

// Searches by position and converts each position to a handle, as the two need not be equal once
// objects have been removed. The const editor gives read-only records, so the search itself
// changes nothing.
Integer FirstOfKind(const TRadudizVect* V, TZVVObjectKind Kind) {
  for (Integer i = 0; i < V->ObjectsCount(); ++i)
    if (V->GetObjectRecord(V->GetObjectHandleAt(i))->Kind == Kind) return V->GetObjectHandleAt(i);
  return -1;
}

}  // namespace vecttest
