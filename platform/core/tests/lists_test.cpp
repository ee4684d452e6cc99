/*
 * Checks the pointer list and the string list of Lists.h: order, lookup, error texts, text formats
 * and ownership. The tests build a list up step by step, so an expectation rests on what the lines
 * above it left behind, and adding or moving a step shifts the indices checked further down. The
 * string lists are also written out as text and read back, so both directions have to agree on
 * quoting and line ends.
 */
#include <gtest/gtest.h>
#include "Lists.h"

TEST(List, AddInsertMoveAndBounds) {
  int a = 1, b = 2, c = 3;
  TList l;
  EXPECT_EQ(l.Add(&a), 0);
  l.Add(&c);
  l.Insert(1, &b);
  EXPECT_EQ(l.Items(1), &b);
  // The item is taken out before it is put back, so a,b,c becomes b,c,a and the item ends at index
  // 2 itself.
  l.Move(0, 2);
  EXPECT_EQ(l.Items(2), &a);
  EXPECT_EQ(l.IndexOf(&c), 1);
  EXPECT_EQ(l.Remove(&c), 1);
  // Extracting an item that is already gone gives null and raises nothing.
  EXPECT_EQ(l.Extract(&c), nullptr);
  // Growing the count adds two null slots after b,a, and Pack drops them again.
  l.SetCount(4);
  l.Pack();
  EXPECT_EQ(l.Count(), 2);
  l.Sort([](void* x, void* y) { return *static_cast<int*>(x) - *static_cast<int*>(y); });
  EXPECT_EQ(l.First(), &a);
  EXPECT_EQ(l.Last(), &b);
  try {
    l.Items(5);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (5)");
  }
  EXPECT_THROW(l.Insert(-1, &a), EListError);
  l.Clear();
  EXPECT_THROW(l.First(), EListError);
}

TEST(StringList, SortedWithDuplicatesRules) {
  TStringList l;
  l.SetSorted(true);
  l.Add("pear");
  l.Add("Apple");
  l.Add("banana");
  EXPECT_EQ(l.CommaText(), "Apple,banana,pear");
  EXPECT_EQ(l.Add("APPLE"), 0);  // ignored duplicate: case-insensitive by default
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l.IndexOf("BANANA"), 1);
  Integer idx;
  // A failed search still sets idx to the place for inserting: cherry belongs after banana (1), so
  // 2.
  EXPECT_FALSE(l.Find("cherry", idx));
  EXPECT_EQ(idx, 2);
  l.SetDuplicates(dupError);
  try {
    l.Add("pear");
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_STREQ(e.what(), "String list does not allow duplicates");
  }
  l.SetDuplicates(dupAccept);
  l.Add("pear");
  EXPECT_EQ(l.Count(), 4);
  // A sorted list refuses writes at a chosen index, as they could break its order.
  EXPECT_THROW(l.Insert(0, "x"), EStringListError);
  EXPECT_THROW(l.SetStrings(0, "x"), EStringListError);
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOf("apple"), -1);
  l.Add("apple");
  EXPECT_EQ(l.Strings(0), "apple");  // lower case sorts before upper case of the same letters
  EXPECT_EQ(l.Strings(1), "Apple");
}

TEST(StringList, NamesValuesAndText) {
  TStringList l;
  // CR LF, a lone LF and a lone CR each end a line, which gives five lines.
  l.SetText("Width=10\r\nheight=20\nnoname\r=empty\rTitle=a=b");
  ASSERT_EQ(l.Count(), 5);
  EXPECT_EQ(l.Names(0), "Width");
  EXPECT_EQ(l.Names(2), "");
  EXPECT_EQ(l.Values("HEIGHT"), "20");
  EXPECT_EQ(l.Values("Title"), "a=b");
  EXPECT_EQ(l.Values("missing"), "");
  // The empty name matches "=empty", not "noname", which has no equals sign.
  EXPECT_EQ(l.Values(""), "empty");
  l.SetValues("width", "11");
  EXPECT_EQ(l.Strings(0), "width=11");
  l.SetValues("Depth", "3");
  EXPECT_EQ(l.Strings(5), "Depth=3");
  // An empty value deletes the line, so Depth moves up from index 5 to 4.
  l.SetValues("height", "");
  EXPECT_EQ(l.IndexOfName("height"), -1);
  EXPECT_EQ(l.Text(), "width=11\r\nnoname\r\n=empty\r\nTitle=a=b\r\nDepth=3\r\n");
  l.SetText("a\r\n\r\nb\r\n");
  EXPECT_EQ(l.Count(), 3);
  l.SetText("");
  EXPECT_EQ(l.Count(), 0);
}

TEST(StringList, CommaTextQuotingBothWays) {
  TStringList l;
  l.Add("plain");
  l.Add("two words");
  l.Add("say \"hi\"");
  l.Add("a,b");
  l.Add("");
  // The trailing comma stands for the last, empty item and reads back as a fifth one.
  EXPECT_EQ(l.CommaText(), "plain,\"two words\",\"say \"\"hi\"\"\",\"a,b\",");
  TStringList r;
  r.SetCommaText(l.CommaText());
  ASSERT_EQ(r.Count(), 5);
  for (Integer i = 0; i < 5; ++i) EXPECT_EQ(r.Strings(i), l.Strings(i));
  // Unquoted blanks split items; blanks around delimiters vanish.
  r.SetCommaText("  a b , c,,\"d\"");
  EXPECT_EQ(r.Count(), 5);
  EXPECT_EQ(r.Strings(0), "a");
  EXPECT_EQ(r.Strings(1), "b");
  EXPECT_EQ(r.Strings(2), "c");
  EXPECT_EQ(r.Strings(3), "");
  EXPECT_EQ(r.Strings(4), "d");
  r.Clear();
  r.Add("");
  // A single empty item is quoted, or it would look like a list without items.
  EXPECT_EQ(r.CommaText(), "\"\"");
  r.StrictDelimiter = true;
  r.Delimiter = ';';
  r.SetDelimitedText("x y;z");
  EXPECT_EQ(r.Count(), 2);
  EXPECT_EQ(r.Strings(0), "x y");
}

TEST(StringList, StreamsAndOwnedObjects) {
  TMemoryStream m;
  // The length counts 3 bytes of byte order mark, 3 + 2 for the first line and 3 for the second.
  // The mark must not reach the first string.
  m.WriteBuffer("\xEF\xBB\xBFone\r\ntwo", 11);
  m.SetPosition(0);
  TStringList l;
  l.LoadFromStream(&m);
  ASSERT_EQ(l.Count(), 2);
  EXPECT_EQ(l.Strings(0), "one");
  TMemoryStream out;
  l.SaveToStream(&out);
  EXPECT_EQ(std::string(static_cast<char*>(out.Memory()), out.Size()), "one\r\ntwo\r\n");

  // An owning list frees its objects when lines go (ASan reports a leak otherwise).
  TStringList owner;
  owner.SetOwnsObjects(true);
  owner.AddObject("a", new TObject);
  owner.AddObject("b", new TObject);
  owner.Delete(0);
  // The counter is attached after the earlier changes; the two adds inside the update are reported
  // once, at its end.
  int changes = 0;
  owner.OnChange = [&](TObject*) { ++changes; };
  owner.BeginUpdate();
  owner.Add("c");
  owner.Add("d");
  EXPECT_EQ(changes, 0);
  owner.EndUpdate();
  EXPECT_EQ(changes, 1);
}
