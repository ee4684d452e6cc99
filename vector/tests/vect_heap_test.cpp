// The object heap: handles and their errors, slot reuse, growth, removal, the per-object
// settings that own data, and the template.
#include <gtest/gtest.h>
#include "vect_test_support.h"

namespace zvt_vect_heap_test {

using namespace vecttest;

namespace {

// An editor built with a null constructor argument, so these tests call its methods directly with
// no window messages and no composing. `Add` returns the new object's handle, which the tests
// compare with the slot they expect.
struct TEditor {
  TRadudizVect V{nullptr};
  Integer Add(TZVVObjectKind Kind = zvokBox, Integer L = 0, Integer T = 0, Integer R = 9, Integer B = 9) {
    return V.AddObjectFromRecord(MakeObject(Kind, L, T, R, B, clBlack));
  }
};

// Turns a thrown `EZVException` into its message, so a failing and a succeeding call can be
// compared in the same way: an empty result means nothing was thrown. An exception of another type
// passes through and fails the test.
std::string ErrorOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const EZVException& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(VectHeap, HandlesAndTheirErrors) {
  TEditor e;
  // While the heap holds no objects, a plain index and `hobjLast` both raise the heap error
  // instead of the index error. `hobjAll` and `hobjNone` give null without raising, and the
  // template has a record even now.
  EXPECT_EQ(ErrorOf([&] { e.V.GetObjectRecord(0); }), "Invalid Object Heap");
  EXPECT_EQ(ErrorOf([&] { e.V.GetObjectRecord(hobjLast); }), "Invalid Object Heap");
  EXPECT_EQ(e.V.GetObjectRecord(hobjAll), nullptr);
  EXPECT_EQ(e.V.GetObjectRecord(hobjNone), nullptr);
  EXPECT_NE(e.V.GetObjectRecord(hobjTemplate), nullptr);
  const Integer a = e.Add(), b = e.Add(zvokEllipse);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(e.V.GetObjectRecord(hobjLast)->Kind, zvokEllipse);
  // With two objects the valid indexes are 0 and 1, so 2 is the first one past the end. Negative
  // values are not rejected as a group: -1 is accepted, while -5, -9 and -1000 raise the index
  // error.
  struct {
    Integer Handle;
    const char* Error;
  } const cases[] = {{2, "Invalid object index"},
                     {-5, "Invalid object index"},
                     {-9, "Invalid object index"},
                     {-1000, "Invalid object index"},
                     {1, ""},
                     {-1, ""}};
  for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { e.V.GetObjectRecord(c.Handle); }), c.Error) << c.Handle;
  // Object 0 is a box, yet the complaint is about the two points passed instead of three.
  EXPECT_EQ(ErrorOf([&] { e.V.SetAnglePoints(0, {TPoint{0, 0}, TPoint{1, 1}}); }), "Invalid Points array size");
}

TEST(VectHeap, TheLastSlotIsReusedAndGapsStay) {
  TEditor e;
  e.Add(), e.Add(), e.Add();
  e.V.RemoveVectorObject(2);
  // Removing the last slot shrinks the heap from 3 to 2, so the next object gets handle 2 again.
  EXPECT_EQ(e.V.HeapCount(), 2);
  EXPECT_EQ(e.Add(), 2);
  e.V.RemoveVectorObject(0);
  // Slot 0 lies before other objects, so the count stays at 3 and the next object gets handle 3,
  // not 0. Handles 1 and 2 therefore keep their meaning.
  EXPECT_EQ(e.V.HeapCount(), 3);
  EXPECT_EQ(e.Add(), 3);
  EXPECT_EQ(e.V.ObjectsCount(), 3);
  // The drawing order closes the gap that the heap keeps: it now holds handles 1, 2 and 3, and
  // position 3 is past its end, which yields -1 instead of an error.
  EXPECT_EQ(e.V.GetObjectHandleAt(0), 1);
  EXPECT_EQ(e.V.GetObjectHandleAt(3), -1);
  // A removed object's handle acts on its emptied record without error.
  e.V.SetObjectText(0, u"still fine");
  EXPECT_EQ(e.V.GetObjectRecord(hobjLast), e.V.GetObjectRecord(3));
  e.V.RemoveAllObjects();
  EXPECT_EQ(ErrorOf([&] { e.V.GetObjectRecord(0); }), "Invalid Object Heap");
}

TEST(VectHeap, GrowsAtEveryMultipleOf512AndKeepsEveryRecord) {
  TEditor e;
  for (Integer i = 0; i < 512; ++i) EXPECT_EQ(e.Add(zvokBox, i, i, i + 5, i + 5), i);
  // Room grows by the object count, not when it runs out: capacity is 522 with 512 objects, and
  // the 513th object raises it to 1034 although ten places were still free.
  EXPECT_EQ(e.V.HeapCapacity(), 522);
  EXPECT_EQ(e.V.OrderCapacity(), 522);
  EXPECT_EQ(e.Add(zvokBox, 512, 512, 517, 517), 512);
  EXPECT_EQ(e.V.HeapCapacity(), 1034);
  for (Integer i = 0; i <= 512; ++i) ASSERT_EQ(e.V.GetObjectRecord(i)->Left, i);
  // A source record inside the heap survives the heap's growth during its own copy.
  for (Integer i = 513; i < 1024; ++i) e.Add();
  // The heap holds 1024 objects here, a multiple of 512, so this add grows it while its argument
  // still refers to record 7 inside it.
  EXPECT_EQ(e.V.AddObjectFromRecord(*e.V.GetObjectRecord(7)), 1024);
  EXPECT_EQ(e.V.GetObjectRecord(1024)->Left, 7);
}

TEST(VectHeap, AnExtendedObjectPointsAtItsOwnRecordAfterTheHeapMoves) {
  struct TPlain : TZVVCustomObject {
    // The clone does not carry `Record` over, so the matches below depend on the editor setting
    // that pointer for the heap's record.
    std::unique_ptr<TZVVCustomObject> Clone() override { return std::make_unique<TPlain>(); }
  };
  TEditor e;
  TZVVObjectRecord r = MakeObject(zvokExtended, 0, 0, 9, 9, clBlack);
  r.Extended = std::make_unique<TPlain>();
  const Integer h = e.V.AddObjectFromRecord(r);
  ASSERT_EQ(e.V.GetObjectRecord(h)->Extended->Record, e.V.GetObjectRecord(h));
  for (Integer i = 0; i < 600; ++i) e.Add();  // past 512: every record moves
  // Both sides are fetched again, because a record pointer taken before the growth would dangle.
  EXPECT_EQ(e.V.GetObjectRecord(h)->Extended->Record, e.V.GetObjectRecord(h));
}

// The expected capacity is the total rounded up to a multiple of 512, plus 10. For 500 + 600
// objects, 1100 rounds up to 1536 and gives 1546. `one` adds singly and serves as the reference
// for `all`, which loads the same objects from a stream.
TEST(VectHeap, ALoadEndsWithTheRoomOfAddingItsObjectsOneByOne) {
  struct Case {
    Integer Before, Loaded, Capacity;
  } cases[] = {{.Before = 0, .Loaded = 1, .Capacity = 522},
               {.Before = 0, .Loaded = 512, .Capacity = 522},
               {.Before = 0, .Loaded = 513, .Capacity = 1034},
               {.Before = 500, .Loaded = 600, .Capacity = 1546},
               {.Before = 3, .Loaded = 1200, .Capacity = 1546},
               {.Before = 0, .Loaded = 5000, .Capacity = 5130}};  // megabytes of records
  for (const Case& c : cases) {
    TEditor source, one, all;
    for (Integer i = 0; i < c.Loaded; ++i) source.Add(zvokBox, i, i, i + 3, i + 3);
    TMemoryStream s;
    source.V.SaveObjectsToStream(&s, hobjAll);
    for (Integer i = 0; i < c.Before; ++i) one.Add(), all.Add();
    for (Integer i = 0; i < c.Loaded; ++i) one.Add(zvokBox, i, i, i + 3, i + 3);
    // Saving leaves the stream positioned after the data, so it must be rewound before the load.
    s.SetPosition(0);
    ASSERT_TRUE(all.V.LoadObjectsFromStream(&s, true));
    EXPECT_EQ(one.V.HeapCapacity(), c.Capacity) << c.Before << " + " << c.Loaded;
    EXPECT_EQ(all.V.HeapCapacity(), c.Capacity) << c.Before << " + " << c.Loaded;
    EXPECT_EQ(all.V.OrderCapacity(), one.V.OrderCapacity()) << c.Before << " + " << c.Loaded;
    ASSERT_EQ(all.V.ObjectsCount(), c.Before + c.Loaded);
    // Loaded objects follow the existing ones in order: with 3 before and 1200 loaded, handle 1202
    // has `Left` 1199.
    EXPECT_EQ(all.V.GetObjectRecord(c.Before + c.Loaded - 1)->Left, c.Loaded - 1);
  }
}

TEST(VectHeap, CopiesOwnDataButNeverUserData) {
  TEditor e;
  TZVVObjectRecord src = MakeObject(zvokText, 30, 40, 10, 20, clRed);
  src.Text = u"abc";
  src.Font = TLogFontW{};
  src.Name = "n";
  src.UserData = {1, 2, 3};
  src.PathPoints = {TZVDPoint{0, 0}, TZVDPoint{1, 1}};
  const Integer h = e.V.AddObjectFromRecord(src);
  const TZVVObjectRecord& c = *e.V.GetObjectRecord(h);
  EXPECT_EQ(*c.Text, u"abc");
  EXPECT_EQ(*c.Name, "n");
  EXPECT_TRUE(c.UserData.empty());
  EXPECT_EQ(c.PathCount(), 2);
  // Corners ordered, but not for lines, rulers, polylines and labelled lines.
  EXPECT_EQ(c.Left, 10);
  EXPECT_EQ(c.Bottom, 40);
  // For a line the corners are its two ends, so ordering them could change its slope: (30,
  // 20)-(10, 40) would become (10, 20)-(30, 40).
  for (TZVVObjectKind k : {zvokLine, zvokRuler, zvokPolyline, zvokLineLabel})
    EXPECT_EQ(e.V.GetObjectRecord(e.V.AddObjectFromRecord(MakeObject(k, 30, 40, 10, 20, 0)))->Left, 30) << int(k);
  // A copy with no name gets an empty one; texts get an empty text; the shadow is a copy.
  const TZVVObjectRecord& t = *e.V.GetObjectRecord(e.V.AddObjectFromRecord(MakeObject(zvokLineLabel, 0, 0, 1, 1, 0)));
  EXPECT_EQ(t.Name, std::string());
  EXPECT_EQ(t.Text, std::u16string());
  EXPECT_NE(t.SoftShadow.get(), nullptr);
}

TEST(VectHeap, UserDataIsTheRecordsOwnBlock) {
  TEditor e;
  const Integer h = e.Add();
  const Byte data[4] = {9, 8, 7, 6};
  e.V.SetObjectUserData(h, data, 4);
  EXPECT_EQ(e.V.GetObjectRecord(h)->UserDataLength(), 4);
  // Lengthening keeps the old bytes and fills the new ones with zero; shortening keeps the front.
  e.V.SetObjectUserDataLength(h, 6);
  EXPECT_EQ(e.V.GetObjectRecord(h)->UserData, (std::vector<Byte>{9, 8, 7, 6, 0, 0}));
  e.V.SetObjectUserDataLength(h, 2);
  EXPECT_EQ(e.V.GetObjectRecord(h)->UserData, (std::vector<Byte>{9, 8}));
}

TEST(VectHeap, TextsPolylinesAnglesAndFonts) {
  TEditor e;
  const Integer t = e.Add(zvokText);
  e.V.SetObjectText(t, u"a\r\nb\r\n");
  EXPECT_EQ(*e.V.GetObjectRecord(t)->Text, u"a\nb\n");
  // The inverted bounds are a start value that the first point replaces on every side. This works
  // only because a polyline's corners are not put in order when it is added.
  const Integer p = e.V.AddObjectFromRecord(MakeObject(zvokPolyline, 1000000, 1000000, -1000000, -1000000, 0));
  e.V.AddPolylinePoint(p, 10, 20);
  e.V.AddPolylinePoint(p, 10, 20);
  e.V.AddPolylinePoint(p, 30, 60);
  // The repeated point (10, 20) is dropped, leaving two points. Index 2 is then past the end and
  // reads as -1 instead of raising an error.
  EXPECT_EQ(e.V.GetPolylinePointCount(p), 2);
  EXPECT_EQ(e.V.GetPolylinePoint(p, 1).X, 30);
  EXPECT_EQ(e.V.GetPolylinePoint(p, 2).X, -1);
  const TZVVObjectRecord& pr = *e.V.GetObjectRecord(p);
  EXPECT_EQ(TRect(pr.Left, pr.Top, pr.Right, pr.Bottom), TRect(10, 20, 30, 60));
  const Integer a = e.Add(zvokAngle);
  e.V.SetAnglePoints(a, {TPoint{10, 50}, TPoint{40, 40}, TPoint{60, 10}});
  const TZVVObjectRecord& ar = *e.V.GetObjectRecord(a);
  // This is not the bounding box of the points. It is centred on the middle point (40, 40) and
  // reaches 20 across and 10 down, the smaller distances to the outer points (30 and 20 across, 10
  // and 30 down).
  EXPECT_EQ(TRect(ar.Left, ar.Top, ar.Right, ar.Bottom), TRect(20, 30, 60, 50));
  e.V.SetObjectFontName(t, "Liberation Serif and more than thirty-one characters");
  // `lfFaceName` has 32 elements, so 31 characters of the name fit before the terminator.
  EXPECT_EQ(e.V.GetObjectRecord(t)->Font->lfFaceName[30], u' ');
  EXPECT_EQ(e.V.GetObjectRecord(t)->Font->lfFaceName[31], u'\0');
  e.V.SetObjectFontStyles(t, TFontStyles{fsBold, fsItalic});
  EXPECT_EQ(e.V.GetObjectRecord(t)->Font->lfWeight, 700);
  EXPECT_TRUE(e.V.GetObjectFontStyles(t) == (TFontStyles{fsBold, fsItalic}));
}

TEST(VectHeap, TheTemplateAsTheEditorSetsItUp) {
  TEditor e;
  const TZVVObjectRecord& t = *e.V.GetObjectRecord(hobjTemplate);
  ASSERT_TRUE(t.Font);
  EXPECT_EQ(std::u16string(t.Font->lfFaceName), u"Arial");
  TZVBitmap* icon = e.V.GetObjectBitmap(t.BitmapIndex);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->GetWidth(), 64);
  EXPECT_EQ(icon->GetHeight(), 64);
  EXPECT_EQ(icon->GetPixelFormat(), zv24RGB);
  // Our error icon: a red disc, transparent in the corners.
  EXPECT_EQ(icon->GetAlpha(0, 0), 0);
  EXPECT_EQ(icon->GetAlpha(32, 4), 255);
  EXPECT_GT(icon->GetPixelAsRGB(32, 4).r, 180);
  EXPECT_EQ(t.AnglePoints[2].Y, 50);
  EXPECT_EQ(t.Transparency, 255);
  EXPECT_EQ(t.Style, 15);
  EXPECT_EQ(t.RulerType, 2);
  EXPECT_TRUE(t.Editable);
  ASSERT_TRUE(t.SoftShadow);
  EXPECT_EQ(t.SoftShadow->OffsetX, 0);
  EXPECT_EQ(t.SoftShadow->Radius, 3.0);
  EXPECT_EQ(t.Kind, zvokNone);
  // Removing everything keeps the template's picture.
  e.Add(zvokBitmap);
  // The template's `BitmapIndex` must still resolve after the removal, even with a bitmap object
  // among those removed.
  e.V.RemoveAllObjects();
  EXPECT_EQ(e.V.GetObjectBitmap(e.V.GetObjectRecord(hobjTemplate)->BitmapIndex)->GetWidth(), 64);
}

}  // namespace zvt_vect_heap_test
