// Selection with groups, the shared bitmap list and the extended-object registry.
#include <gtest/gtest.h>
#include "Clipboard.h"
#include "radudizproc_colour.h"
#include "zvopensavedlg.h"
#include "vect_test_support.h"

namespace zvt_vect_selection_test {

using namespace vecttest;

namespace {

// The low bit of Style decides whether a box can be selected: the default 15 has it set, while 14,
// the same value without it, makes a box that selection passes over.
Integer AddBox(TRadudizVect& V, Integer Group = 0, Byte Style = 15) {
  TZVVObjectRecord r = MakeObject(zvokBox, 0, 0, 9, 9, 0);
  r.Group = Group;
  r.Style = Style;
  return V.AddObjectFromRecord(r);
}

// Copies the handles out in the order they were selected, so a comparison checks order and
// duplicates as well as membership.
std::vector<Integer> Selection(const TRadudizVect& V) {
  std::vector<Integer> s;
  for (Integer i = 0; i < V.SelectedObjectsCount(); ++i) s.push_back(V.GetSelectedHandle(i));
  return s;
}

}  // namespace

TEST(VectSelection, GroupsSelectableBitAndNoDuplicates) {
  TRadudizVect v(nullptr);
  Integer fired = 0;
  v.OnSelectObject = [&](TObject*) { ++fired; };
  // Group 7 holds a, b and the unselectable c; d and e stand outside any group, e being
  // unselectable too.
  const Integer a = AddBox(v, 7), b = AddBox(v, 7), c = AddBox(v, 7, 14), d = AddBox(v), e = AddBox(v, 0, 14);
  struct {
    Integer Handle;
    bool WithGroup;
    std::vector<Integer> Expected;
  } const steps[] = {
      {e, true, {}},         // not selectable: nothing
      {d, false, {d}},       //
      {d, true, {d}},        // listed once only
      {a, false, {d, a}},    //
      {b, true, {d, a, b}},  // the group's selectable members, each once
  };
  // The steps build on one another without clearing the selection, so each expected list includes
  // what earlier steps selected and the rows can't be reordered.
  for (const auto& s : steps) {
    v.SelectVectorObject(s.Handle, s.WithGroup);
    EXPECT_EQ(Selection(v), s.Expected) << s.Handle;
  }
  EXPECT_EQ(fired, 5);
  EXPECT_FALSE(v.IsVectorObjectSelected(c));
  // e is the last box added, so the alias hobjLast has to give the same answer as its handle.
  EXPECT_TRUE(v.IsVectorObjectSelected(hobjLast) == v.IsVectorObjectSelected(e));
  // Deselecting a member takes its group out.
  v.DeselectVectorObject(a);
  // Only a was passed, yet b leaves with it through group 7, while the ungrouped d stays.
  EXPECT_EQ(Selection(v), (std::vector<Integer>{d}));
  // Selected twice, removed once: no handle of a removed object stays selected.
  v.SelectVectorObject(d, false);
  v.RemoveVectorObject(d);
  EXPECT_EQ(v.SelectedObjectsCount(), 0);
  v.SelectVectorObject(a, true);
  v.RemoveVectorObject(hobjAllSelected);
  // Five boxes were added; d went above, and selecting a with its group marked a and b but not c.
  // Removing the selected ones therefore leaves c and e, with c now at position 0.
  EXPECT_EQ(v.ObjectsCount(), 2);
  EXPECT_EQ(v.GetObjectHandleAt(0), c);
}

TEST(VectSelection, SharedBitmapsCountTheirUsersAndPack) {
  TRadudizVect v(nullptr);
  TZVBitmap pic(4, 3, zv24RGB), other(4, 3, zv24RGB);
  pic.Fill(0x112233);
  other.Fill(0x445566);
  const Integer a = AddBox(v), b = AddBox(v), c = AddBox(v);
  // The boxes are turned into bitmap objects through their records before any picture is set.
  for (Integer h : {a, b, c}) v.GetObjectRecord(h)->Kind = zvokBitmap;
  v.SetObjectBitmap(a, &pic);
  v.SetObjectBitmap(b, &pic);
  v.SetObjectBitmap(c, &other);
  // The index is read once and kept, because the entry must still be inspected after a, its first
  // user, has been removed. It stays valid until the list is packed.
  const Integer ia = v.GetObjectRecord(a)->BitmapIndex;
  EXPECT_EQ(v.GetObjectRecord(b)->BitmapIndex, ia);
  EXPECT_EQ(v.SharedBitmaps()[size_t(ia)].RefCount, 2);
  // A copy of an object shares its entry.
  const Integer d = v.AddObjectFromRecord(*v.GetObjectRecord(a));
  EXPECT_EQ(v.SharedBitmaps()[size_t(ia)].RefCount, 3);
  v.RemoveVectorObject(a);
  v.RemoveVectorObject(d);
  // Three users, a, b and d, less the two just removed leave b alone.
  EXPECT_EQ(v.SharedBitmaps()[size_t(ia)].RefCount, 1);
  v.RemoveVectorObject(b);
  // The last user frees the picture but leaves its entry in place, so the indexes held by other
  // objects still fit.
  EXPECT_EQ(v.SharedBitmaps()[size_t(ia)].Bitmap, nullptr);
  // Packing drops the empty entries and renumbers the template and the objects.
  const size_t before = v.SharedBitmaps().size();
  v.PackSharedBitmaps();
  EXPECT_LT(v.SharedBitmaps().size(), before);
  // The index of c is fetched again here, since packing may have moved its entry and an index
  // saved earlier could be stale.
  EXPECT_TRUE(SameBitmapContent(v.GetObjectBitmap(v.GetObjectRecord(c)->BitmapIndex), &other));
  // The template has a picture of its own, 64 pixels wide, which must survive the packing and
  // still be reached through its index.
  EXPECT_EQ(v.GetObjectBitmap(v.GetObjectRecord(hobjTemplate)->BitmapIndex)->GetWidth(), 64);
  // Without sharing every object gets its own copy.
  v.SetShareBitmaps(false);
  const Integer e = AddBox(v), f = AddBox(v);
  v.SetObjectBitmap(e, &pic);
  v.SetObjectBitmap(f, &pic);
  EXPECT_NE(v.GetObjectRecord(e)->BitmapIndex, v.GetObjectRecord(f)->BitmapIndex);
}

namespace {

// A minimal extended object: Size is the state a clone must carry over, while Drawn counts the
// calls of one instance and starts at 0 in a clone.
struct TDot : TZVVCustomObject {
  Integer Size = 3;
  Integer Drawn = 0;
  std::unique_ptr<TZVVCustomObject> Clone() override {
    auto c = std::make_unique<TDot>();
    c->Size = Size;
    return c;
  }
  // X2 and Y2 are ignored, so the square's extent depends on Size and not on the object's box.
  // FillRect includes both corners, hence the - 1.
  void Draw(TZVBitmap* Dest, Integer X1, Integer Y1, Integer X2, Integer Y2, bool, double, double) override {
    ++Drawn;
    Dest->FillRect(X1, Y1, X1 + Size - 1, Y1 + Size - 1, double(clRed));
  }
};
// Overrides Clone because the inherited one would produce a TDot and lose the exact type.
struct TOtherDot : TDot {
  std::unique_ptr<TZVVCustomObject> Clone() override { return std::make_unique<TOtherDot>(); }
};
struct TUnregistered : TDot {};

}  // namespace

TEST(VectExtended, RegistryByExactNameAndCloneOnEveryCopy) {
  RegisterExtendedObjectClass("Dot", [] { return std::make_unique<TDot>(); });
  // Reusing a name does not replace the first class: "Dot" goes on creating a TDot. The entry
  // still counts for lookup by type, where TOtherDot is reported as "Dot", its earlier name, and
  // not "OtherDot".
  RegisterExtendedObjectClass("Dot", [] { return std::make_unique<TOtherDot>(); });
  RegisterExtendedObjectClass("OtherDot", [] { return std::make_unique<TOtherDot>(); });
  std::unique_ptr<TZVVCustomObject> o = CreateExtendedObject("Dot");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(typeid(*o), typeid(TDot));
  // An object fresh from the registry belongs to no editor yet, which the handle -1 shows.
  EXPECT_EQ(o->Handle, -1);
  EXPECT_EQ(CreateExtendedObject("dot"), nullptr);
  EXPECT_EQ(GetExtendedClassName(o.get()), "Dot");
  EXPECT_EQ(GetExtendedClassName(typeid(TOtherDot)), "Dot");
  TUnregistered u;
  // Deriving from a registered class is not enough, as the lookup goes by exact type and gives an
  // empty name here.
  EXPECT_EQ(GetExtendedClassName(&u), "");
  // The clipboard format is registered; nothing is put there in it.
  EXPECT_NE(VectClipboardFormat(), 0u);
  EXPECT_EQ(VectClipboardFormat(), RegisterClipboardFormat("RADUDIZ VECT"));

  TRadudizVect v(nullptr);
  TZVVObjectRecord r = MakeObject(zvokExtended, 2, 2, 8, 8, 0);
  auto dot = std::make_unique<TDot>();
  dot->Size = 5;
  r.Extended = std::move(dot);
  // The second object is added from the first one's record, so Size 5 has to pass through Clone
  // again to reach b.
  const Integer a = v.AddObjectFromRecord(r), b = v.AddObjectFromRecord(*v.GetObjectRecord(a));
  for (Integer h : {a, b}) {
    TZVVCustomObject* x = v.GetObjectRecord(h)->Extended.get();
    ASSERT_NE(x, nullptr);
    // Handle, Owner and Record are not copied by Clone; each instance must be tied to its own
    // object when it is added.
    EXPECT_EQ(x->Handle, h);
    EXPECT_EQ(x->Owner, &v);
    EXPECT_EQ(x->Record, v.GetObjectRecord(h));
    EXPECT_EQ(static_cast<TDot*>(x)->Size, 5);
  }
  EXPECT_NE(v.GetObjectRecord(a)->Extended.get(), v.GetObjectRecord(b)->Extended.get());
  // It draws itself through Draw.
  TZVBitmap dest(12, 12, zv24RGB);
  dest.Fill(0xFFFFFF);
  v.RenderObjectsToBitmap(&dest, false, true, -1, a);
  // With the corner at 2 and Size 5 the square covers 2 to 6 inclusive. Pixel 7 lies inside the
  // object's box, which reaches 8, but stays white because Draw goes by Size.
  EXPECT_EQ(PixelAt(&dest, 2, 2), TColor(clRed));
  EXPECT_EQ(PixelAt(&dest, 6, 6), TColor(clRed));
  EXPECT_EQ(PixelAt(&dest, 7, 7), TColor(clWhite));
}

TEST(VectExtended, TheOpenDialogPreviewsThroughAnEditor) {
  TOpenRadudizDialog dlg(nullptr);
  // The cast succeeds only when the dialog's preview is really an editor, on which the rest of the
  // test depends.
  auto* v = dynamic_cast<TRadudizVect*>(dlg.PreviewView());
  ASSERT_NE(v, nullptr);
  TZVBitmap pic(3, 3, zv24RGB);
  pic.Fill(0x123456);
  const Integer b = v->AddObjectFromRecord(MakeObject(zvokBitmap, 0, 0, 5, 5, 0));
  v->SetObjectBitmap(b, &pic);
  // The full-size window's editor takes the preview's objects with their pictures.
  TRadudizVect full(nullptr);
  full.Assign(v);
  ASSERT_EQ(full.ObjectsCount(), 1);
  EXPECT_TRUE(SameBitmapContent(full.GetObjectBitmap(full.GetObjectRecord(0)->BitmapIndex), &pic));
  // Before each preview the objects go.
  GetPreviewViewHooks().BeforePreview(v);
  EXPECT_EQ(v->ObjectsCount(), 0);
}

}  // namespace zvt_vect_selection_test
