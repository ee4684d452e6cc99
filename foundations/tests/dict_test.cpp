/*
 * Checks a keyed container whose values are heap objects: hashing, lookup, enumeration, text
 * dumps, copying and ownership. Keys are folded to upper case by default, hashed into a bucket and
 * chained there, and both the dumps and the enumerator walk buckets in ascending order. Most
 * expected strings therefore depend on the bucket numbers of their keys as well as on the
 * formatting. Values and nested containers made with new are handed over to the dictionary, so the
 * tests do not delete them.
 */
#include <gtest/gtest.h>

#include <memory>

#include "hyzvdefs.h"
#include "zvdict.h"

namespace zvt_dict_test {

namespace {

// Returns a sentinel for a null pointer as well as for a value of another type, so a failed lookup
// shows up as a plain mismatch instead of a crash.
Integer IntOf(TObject* v) {
  auto* i = dynamic_cast<TZVDictionaryValueInteger*>(v);
  return i ? i->Value : -999999;
}

// A value type the dictionary has no formatting for; the JSON dump writes its bare class name,
// without quotes.
class TSomethingElse : public TObject {};

}  // namespace

TEST(DictHash, ElfAndMurmurFollowTheirSteps) {
  // Each step shifts the hash left by four bits and adds the character, and the end result is
  // taken modulo the bucket count: 65 * 16 + 66 = 1106, and 1106 mod 103 = 76. That is also the
  // code of L, which makes the two keys collide.
  EXPECT_EQ(HashWideStringElf(u"AB", 103), 76u);
  EXPECT_EQ(HashWideStringElf(u"L", 103), 76u);
  EXPECT_EQ(HashWideStringElf(u"WIDTH", 103), 41u);
  // Six letters give 0x4555551; the seventh makes it 0x45555551, the first value with a bit in the
  // top nibble. From there on every letter triggers the fold.
  EXPECT_EQ(HashWideStringElf(u"AAAAAAAAAA", 103), 102u);  // the high nibble folds back
  EXPECT_EQ(HashWideStringElf(u"", 103), 0u);
  struct { const char16_t* key; Cardinal hash; } cases[] = {
      {u"", 0x106e08d9}, {u"a", 0xa2d0b27c}, {u"abc", 0x1c94221b}, {u"abcd", 0xc49daec6},
      {u"image.jpg", 0x4c7d7543}, {u"C:\\photos\\x.png", 0xdefe2da7}};
  // The second argument is the seed. The result is the full 32-bit hash, not reduced to a bucket
  // number.
  for (const auto& c : cases) EXPECT_EQ(HashWideStringMurmur2(c.key, 0x9747B28C), c.hash);
}

TEST(Dict, CaseInsensitiveKeysForLettersAToZOnly) {
  TZVDictionary d;
  d.SetIntegerValue(u"Width", 1);
  d.SetIntegerValue(u"WIDTH", 2);
  EXPECT_EQ(d.Count(), 1);
  EXPECT_EQ(IntOf(d.FindValue(u"width")), 2);
  d.SetIntegerValue(u"\u00e9t\u00e9", 3);
  // Only A to Z are folded, so the accented letters keep these two keys distinct even though their
  // T matches.
  d.SetIntegerValue(u"\u00c9T\u00c9", 4);
  EXPECT_EQ(d.Count(), 3);
  // Keys that an 8-bit code page would turn into the same text stay apart.
  d.SetIntegerValue(u"k\u0100", 5);
  d.SetIntegerValue(u"k\u0200", 6);
  d.SetIntegerValue(u"k\u4e2d", 7);
  EXPECT_EQ(d.Count(), 6);
  EXPECT_EQ(IntOf(d.FindValue(u"K\u0100")), 5);
  EXPECT_EQ(IntOf(d.FindValue(u"k\u0200")), 6);
  EXPECT_EQ(IntOf(d.FindValue(u"k\u4e2d")), 7);

  // The second constructor argument turns folding off, so the lower-case lookup below matches
  // neither stored spelling.
  TZVDictionary sensitive(103, true);
  sensitive.SetIntegerValue(u"Width", 1);
  sensitive.SetIntegerValue(u"WIDTH", 2);
  EXPECT_EQ(sensitive.Count(), 2);
  EXPECT_EQ(sensitive.FindValue(u"width"), nullptr);
}

TEST(Dict, DumpOrderIsBucketOrderThenInsertionOrder) {
  TZVDictionary d;
  d.SetIntegerValue(u"b", 2);
  d.SetIntegerValue(u"a", 1);
  // The keys went in as b, a but come out by bucket: A is 65 and B is 66.
  EXPECT_EQ(d.ToJSONText(), u"{\"a\":1,\"b\":2}");
  EXPECT_EQ(d.ToXMLText(), u"<a>1</a><b>2</b>");

  // "ab" and "l" share bucket 76.
  TZVDictionary e, f;
  e.SetIntegerValue(u"ab", 1);
  e.SetIntegerValue(u"l", 2);
  f.SetIntegerValue(u"l", 2);
  f.SetIntegerValue(u"ab", 1);
  EXPECT_EQ(e.ToJSONText(), u"{\"ab\":1,\"l\":2}");
  // Within one bucket a new entry goes to the end of the chain, so swapping the insertions swaps
  // the output.
  EXPECT_EQ(f.ToJSONText(), u"{\"l\":2,\"ab\":1}");
  // Removing the chain's head keeps the rest reachable.
  EXPECT_TRUE(f.RemoveKey(u"L"));
  EXPECT_EQ(f.ToJSONText(), u"{\"ab\":1}");
}

TEST(Dict, EnumeratorWalksAllAndStartsAgain) {
  TZVDictionary d;
  d.SetIntegerValue(u"ab", 1);
  d.SetIntegerValue(u"l", 2);
  d.SetIntegerValue(u"z", 3);
  // The enumerator holds the whole walk state. When NextEntry runs out it resets that state, so
  // the same object can begin a new walk without being recreated.
  TZVStrStrEnumerator e;
  std::u16string keys;
  while (d.NextEntry(e)) keys += e.Current->Key + u",";
  EXPECT_EQ(keys, u"ab,l,z,");
  EXPECT_EQ(e.Current, nullptr);
  EXPECT_EQ(e.BucketIndex, 0);
  ASSERT_TRUE(d.NextEntry(e));
  EXPECT_EQ(e.Current->Key, u"ab");
}

TEST(Dict, EmptyDumps) {
  TZVDictionary d;
  EXPECT_TRUE(d.IsEmpty());
  EXPECT_EQ(d.ToJSONText(), u"{}");
  EXPECT_EQ(d.ToXMLText(), u"");
  std::u16string t = u"unchanged";
  // A format number that is not handled leaves the target text alone; 0 selects JSON and
  // overwrites it.
  d.ToText(2, t);
  EXPECT_EQ(t, u"unchanged");
  d.ToText(0, t);
  EXPECT_EQ(t, u"{}");
}

TEST(Dict, JSONDumpOfEveryKind) {
  TZVDictionary d;
  d.SetStringValue(u"s", u"x");
  d.SetIntegerValue(u"i", -42);
  d.SetValue(u"f", new TZVDictionaryValueDouble(2.5));
  d.SetValue(u"t", new TZVDictionaryValueBoolean(true));
  d.SetValue(u"n", new TZVDictionaryValueBoolean(false));
  auto* inner = new TZVDictionary();
  inner->SetIntegerValue(u"k", 1);
  d.SetDictionaryValue(u"d", inner);
  auto* list = new TZVObjectList();
  list->Add(new TZVDictionaryValueInteger(1));
  list->Add(new TZVDictionaryValueWideString(u"two"));
  d.SetListValue(u"l", list);
  d.SetValue(u"o", new TSomethingElse());
  // Bucket order: d(68) f(70) i(73) l(76) n(78) o(79) s(83) t(84).
  EXPECT_EQ(d.ToJSONText(),
            u"{\"d\":{\"k\":1},\"f\":2.5,\"i\":-42,\"l\":[1,\"two\"],\"n\":false,"
            u"\"o\":TSomethingElse,\"s\":\"x\",\"t\":true}");
}

TEST(Dict, JSONEscapesWhatJSONRequires) {
  TZVDictionary d;
  d.SetStringValue(u"k\"\\", u"a\"b\\c\nd\te\x01\x1f/\u00e9");
  EXPECT_EQ(d.ToJSONText(), u"{\"k\\\"\\\\\":\"a\\\"b\\\\c\\nd\\te\\u0001\\u001f/\u00e9\"}");
  // This helper touches quotes only; the trailing backslash is not doubled, unlike in the JSON
  // dump.
  EXPECT_EQ(TZVDictionary::EscapeDoubleQuotes(u"a\"b\\"), u"a\\\"b\\");
}

TEST(Dict, XMLEscapesMarkupAndEdgeBlanks) {
  TZVDictionary d;
  // In the text only the leading blank and the line break become numeric references, and inner
  // blanks stay. In the key, which becomes the element name, the inner blank and the slash are
  // escaped too.
  d.SetStringValue(u"a b/c", u" <x & 'y'> \"z\"\n");
  EXPECT_EQ(d.ToXMLText(),
            u"<a&#32;b&#47;c>&#32;&lt;x &amp; &apos;y&apos;&gt; &quot;z&quot;&#10;</a&#32;b&#47;c>");
}

TEST(Dict, AssignCopiesThroughJSON) {
  TZVDictionary src;
  src.SetValue(u"whole", new TZVDictionaryValueDouble(2.0));
  src.SetValue(u"half", new TZVDictionaryValueDouble(2.5));
  src.SetStringValue(u"s", u"v\\");
  TZVDictionary dst;
  dst.SetIntegerValue(u"old", 1);
  dst.Assign(&src);
  EXPECT_FALSE(dst.HasKey(u"old"));
  // The copy goes through text, so value types can change: the double 2.0 is written without a
  // fraction and read back as an integer, while 2.5 stays a double.
  EXPECT_EQ(IntOf(dst.FindValue(u"whole")), 2);
  auto* half = dynamic_cast<TZVDictionaryValueDouble*>(dst.FindValue(u"half"));
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half->Value, 2.5);
  EXPECT_EQ(dst.ValueAsText(u"s"), u"v\\");
  dst.Assign(&dst);  // assigning to itself keeps the content
  EXPECT_EQ(dst.Count(), 3);
}

TEST(Dict, NestedSearchFindsFirstHitInEnumerationOrder) {
  TZVDictionary d;
  auto* list = new TZVObjectList();
  auto* first = new TZVDictionary();
  first->SetIntegerValue(u"other", 0);
  auto* second = new TZVDictionary();
  second->SetIntegerValue(u"key", 7);
  list->Add(new TZVDictionaryValueInteger(3));
  list->Add(first);
  list->Add(second);
  d.SetListValue(u"a", list);
  auto* later = new TZVDictionary();
  later->SetIntegerValue(u"key", 8);
  d.SetDictionaryValue(u"z", later);
  EXPECT_EQ(d.FindValue(u"key"), nullptr);
  // The walk reaches bucket 65 (a) before 90 (z). Inside the list it passes the integer and the
  // dictionary without the key, then finds 7, so the 8 under z is not reached.
  EXPECT_EQ(IntOf(d.FindValue(u"key", true, true)), 7);
  EXPECT_TRUE(d.HasKey(u"KEY", true));
  EXPECT_EQ(d.ValueAsText(u"key", true), u"7");
}

TEST(Dict, RemoveKeyAndOwnership) {
  TZVDictionary d;
  d.SetIntegerValue(u"x", 1);
  EXPECT_FALSE(d.RemoveKey(u"absent"));
  EXPECT_EQ(d.Count(), 1);
  TObject* kept = d.FindValue(u"x");
  // Passing false unlinks the entry without freeing its value, which is why the pointer taken
  // earlier is still valid and must now be owned here.
  EXPECT_TRUE(d.RemoveKey(u"X", false));
  std::unique_ptr<TObject> owner(kept);  // handed back to the caller
  EXPECT_EQ(IntOf(owner.get()), 1);
  EXPECT_TRUE(d.IsEmpty());

  // Replacing frees the old value; storing the same object again keeps it alive.
  d.SetIntegerValue(u"y", 1);
  d.SetIntegerValue(u"y", 2);
  TObject* same = d.FindValue(u"y");
  d.SetValue(u"y", same);
  EXPECT_EQ(IntOf(d.FindValue(u"y")), 2);
  EXPECT_EQ(d.Count(), 1);
  d.Clear();
  EXPECT_TRUE(d.IsEmpty());
  d.SetIntegerValue(u"z", 3);  // the bucket array survives Clear
  EXPECT_EQ(d.ToJSONText(), u"{\"z\":3}");
}

TEST(Dict, ValueAsTextAndMissingKeys) {
  TZVDictionary d;
  d.SetIntegerValue(u"i", -5);
  d.SetValue(u"f", new TZVDictionaryValueDouble(0.1));
  d.SetValue(u"b", new TZVDictionaryValueBoolean(true));
  d.SetStringValue(u"s", u"text");
  auto* wrapped = new TZVDictionary();
  auto* content = new TZVDictionary();
  // A dictionary is rendered as the #text entry of its #content dictionary when it has them, so w
  // yields the inner string rather than a JSON dump.
  content->SetStringValue(u"#text", u"inner");
  wrapped->SetDictionaryValue(u"#content", content);
  d.SetDictionaryValue(u"w", wrapped);
  auto* list = new TZVObjectList();
  list->Add(new TZVDictionaryValueInteger(1));
  d.SetListValue(u"l", list);
  EXPECT_EQ(d.ValueAsText(u"i"), u"-5");
  EXPECT_EQ(d.ValueAsText(u"f"), u"0.1");
  EXPECT_EQ(d.ValueAsText(u"b"), u"true");
  EXPECT_EQ(d.ValueAsText(u"s"), u"text");
  EXPECT_EQ(d.ValueAsText(u"w"), u"inner");
  EXPECT_EQ(d.ValueAsText(u"l"), u"[1]");
  try {
    d.ValueAsText(u"nope");
    FAIL() << "no exception";
  } catch (const EZVException& e) {
    EXPECT_STREQ(e.what(), "Key \"nope\" not found");
  }
  EXPECT_THROW(d.FindValue(u"nope", false, true), EZVException);
  // The third argument makes a missing key raise, but only in a flat search; a nested search that
  // finds nothing returns null even with it set.
  EXPECT_EQ(d.FindValue(u"nope", true, true), nullptr);
}

TEST(Dict, BucketCountBecomesPrimeAtFirstUse) {
  TZVDictionary d(100, false);
  // The requested count is reported as given until the first store, which raises it to a prime:
  // 100 becomes 101, 0 becomes 2, and 103 stays.
  EXPECT_EQ(d.BucketCount(), 100);
  d.SetIntegerValue(u"a", 1);
  EXPECT_EQ(d.BucketCount(), 101);
  TZVDictionary p(103, false);
  p.IsEmpty();
  p.HasKey(u"x");
  EXPECT_EQ(p.BucketCount(), 103);
  TZVDictionary tiny(0, false);
  tiny.SetIntegerValue(u"a", 1);
  EXPECT_EQ(tiny.BucketCount(), 2);
  EXPECT_EQ(IntOf(tiny.FindValue(u"A")), 1);
}

}  // namespace zvt_dict_test
