// Properties found and set by name through the registry, along the class tree.
#include <gtest/gtest.h>

#include "PropRegistry.h"

namespace {

struct TBase : TObject {
  Int64 Number = 0;
  std::string Text;
};
struct TDerived : TBase {
  // A set property travels as its bracketed text, so a plain string can hold it.
  std::string Sides = "[]";
  std::vector<std::string> Lines;
};
// Nothing is registered for this class, so a lookup by name must fail on it.
struct TUnregistered : TObject {};

// The entries belong to the classes, not to an object, and the flag keeps a second call from
// registering them again.
void RegisterOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterIntProp<TBase>("Number", [](const TBase& o) { return o.Number; }, [](TBase& o, Int64 v) { o.Number = v; });
  // Lookups go by the registered name, Caption; the field's own name, Text, plays no part.
  RegisterStrProp<TBase>("Caption", [](const TBase& o) { return o.Text; },
                         [](TBase& o, const std::string& v) { o.Text = v; });
  RegisterSetProp<TDerived>("Sides", [](const TDerived& o) { return o.Sides; },
                            [](TDerived& o, const std::string& v) { o.Sides = v; });
  RegisterStringsProp<TDerived>("Items", [](const TDerived& o) { return o.Lines; },
                                [](TDerived& o, const std::vector<std::string>& v) { o.Lines = v; });
  // A legacy name that is only accepted when written.
  RegisterIntProp<TDerived>("OldNumber", nullptr, [](TDerived& o, Int64 v) { o.Number = v * 10; });
  // The derived class replaces a base entry.
  RegisterIntProp<TDerived>("Number", [](const TDerived& o) { return o.Number + 1000; },
                            [](TDerived& o, Int64 v) { o.Number = v; });
}

}  // namespace

TEST(PropRegistry, FindsPropertiesByNameKindAndClass) {
  RegisterOnce();
  TBase b;
  TDerived d;
  TUnregistered o;
  // The lower-case name shows that lookup ignores case.
  SetOrdProp(&b, "number", 7);
  EXPECT_EQ(b.Number, 7);
  EXPECT_EQ(GetOrdProp(&b, "Number"), 7);
  SetStrProp(&d, "Caption", "hi");  // inherited from the base
  EXPECT_EQ(GetStrProp(&d, "Caption"), "hi");
  // Both entries store the 3 unchanged, so only reading tells them apart: the base getter would
  // give 3, the derived one adds 1000.
  SetOrdProp(&d, "Number", 3);
  EXPECT_EQ(GetOrdProp(&d, "Number"), 1003);  // the derived entry wins
  SetSetProp(&d, "Sides", "[sdLeft]");
  EXPECT_EQ(GetSetProp(&d, "Sides"), "[sdLeft]");
  SetStringsProp(&d, "Items", {"a", "b"});
  EXPECT_EQ(GetStringsProp(&d, "Items"), (std::vector<std::string>{"a", "b"}));
  // The setter multiplies by ten, so 2 is stored as 20. With no getter the property counts as
  // unpublished, and reading it raises.
  SetOrdProp(&d, "OldNumber", 2);
  EXPECT_EQ(d.Number, 20);
  EXPECT_FALSE(IsPublishedProp(&d, "OldNumber"));
  EXPECT_THROW(GetOrdProp(&d, "OldNumber"), EPropertyError);
  EXPECT_FALSE(IsPublishedProp(&b, "Sides"));
  // Giving a kind narrows the match: the name alone is not enough when the kind differs.
  EXPECT_TRUE(IsPublishedProp(&d, "Sides", pkSet));
  EXPECT_FALSE(IsPublishedProp(&d, "Sides", pkInteger));
  EXPECT_THROW(SetOrdProp(&o, "Number", 1), EPropertyError);
  EXPECT_THROW(SetStrProp(&b, "Number", "1"), EPropertyError);  // wrong kind
  // A null object gives null here instead of raising.
  EXPECT_EQ(GetPropInfo(nullptr, "Number"), nullptr);
}
