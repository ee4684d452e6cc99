/*
 * Tests how dictionaries are read from JSON-like and XML text and written back. The parser picks
 * JSON or XML from the first non-blank character, and loading adds what it finds to the
 * dictionary, keeping entries read before a fault. The round-trip tests fill a dictionary, write
 * it with ToJSONText or ToXMLText and load the result into a second one; others feed literal
 * texts. JSON values come back as typed objects, XML elements as nested dictionaries whose text
 * lies under "#content" and "#text". The last tests cover the depth limit, broken escapes and
 * random input.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <utility>

#include "StrUtils.h"
#include "zvdict.h"
#include "zvdictparser.h"

namespace zvt_dict_parser_test {

namespace {

// Returns -999999 for a missing key as well as for a value of another type, since dynamic_cast
// passes null through; no test here stores that number.
Integer IntOf(TObject* v) {
  auto* i = dynamic_cast<TZVDictionaryValueInteger*>(v);
  return i ? i->Value : -999999;
}

std::u16string TextOf(TObject* v) {
  auto* s = dynamic_cast<TZVDictionaryValueWideString*>(v);
  return s ? s->Value : u"<not a text>";
}

std::u16string Repeat(const std::u16string& s, int n) {
  std::u16string r;
  r.reserve(s.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Texts that the escaping must carry through both forms.
const std::u16string kAwkwardTexts[] = {
    u"ends in a backslash\\",
    u"backslash before quote \\\" here",
    u"quotes \"inside\" and 'single'",
    u"C:\\temp\\new\\x.png",
    u"lines\r\nand\ttabs\x01\x1f",
    u"markup <b>&amp;</b> & < >",
    u"  leading and trailing blanks  ",
    u"\\u0041 stays literal",
    u"\u4e2d\u6587 \u00e9 \U0001F600",
    u"",
};

}  // namespace

TEST(DictParser, JSONRoundTripKeepsEveryKindOfValue) {
  TZVDictionary d;
  for (size_t i = 0; i < std::size(kAwkwardTexts); ++i)
    d.SetStringValue(u"t" + std::u16string(1, static_cast<char16_t>(u'a' + i)), kAwkwardTexts[i]);
  d.SetStringValue(u"key with \"quote\" and \\", u"v");
  // Written as a subtraction because 2147483648 does not fit a 32-bit int and the minus sign is
  // not part of the literal.
  d.SetIntegerValue(u"int", -2147483647 - 1);
  d.SetValue(u"dbl", new TZVDictionaryValueDouble(-1234.5625));
  d.SetValue(u"tiny", new TZVDictionaryValueDouble(1.5e-7));
  d.SetValue(u"yes", new TZVDictionaryValueBoolean(true));
  d.SetValue(u"no", new TZVDictionaryValueBoolean(false));
  auto* inner = new TZVDictionary();
  // A lone backslash right before the closing quote: written without escaping, it would turn that
  // quote into part of the text.
  inner->SetStringValue(u"deep", u"\\");
  d.SetDictionaryValue(u"obj", inner);
  auto* list = new TZVObjectList();
  list->Add(new TZVDictionaryValueInteger(1));
  auto* nested = new TZVObjectList();
  nested->Add(new TZVDictionaryValueWideString(u"a\"b"));
  list->Add(nested);
  list->Add(new TZVDictionary());
  d.SetListValue(u"list", list);

  const std::u16string json = d.ToJSONText();
  TZVDictionary back;
  ASSERT_TRUE(back.LoadFromText(json));
  EXPECT_EQ(back.ToJSONText(), json);
  EXPECT_EQ(back.Count(), d.Count());
  for (size_t i = 0; i < std::size(kAwkwardTexts); ++i)
    EXPECT_EQ(TextOf(back.FindValue(u"t" + std::u16string(1, static_cast<char16_t>(u'a' + i)))),
              kAwkwardTexts[i]);
  EXPECT_EQ(TextOf(back.FindValue(u"key with \"quote\" and \\")), u"v");
  EXPECT_EQ(IntOf(back.FindValue(u"int")), -2147483647 - 1);
  auto* dbl = dynamic_cast<TZVDictionaryValueDouble*>(back.FindValue(u"dbl"));
  ASSERT_NE(dbl, nullptr);
  EXPECT_EQ(dbl->Value, -1234.5625);
  auto* tiny = dynamic_cast<TZVDictionaryValueDouble*>(back.FindValue(u"tiny"));
  ASSERT_NE(tiny, nullptr);
  EXPECT_DOUBLE_EQ(tiny->Value, 1.5e-7);
  EXPECT_EQ(TextOf(back.FindValue(u"deep", true, true)), u"\\");
}

// A decimal number becomes an integer only if it has no point or exponent and fits 32 bits. So
// 1E20 and 100000000000 stay doubles, while 3.0 changes its type on the way.
TEST(DictParser, DoubleWrittenWithoutPointKeepsItsValue) {
  TZVDictionary d;
  d.SetValue(u"big", new TZVDictionaryValueDouble(1e20));     // written "1E20"
  d.SetValue(u"small", new TZVDictionaryValueDouble(1e-5));   // written "1E-5"
  d.SetValue(u"wide", new TZVDictionaryValueDouble(1e11));    // beyond a 32-bit integer
  d.SetValue(u"three", new TZVDictionaryValueDouble(3.0));    // written "3": an integer again
  TZVDictionary back;
  ASSERT_TRUE(back.LoadFromText(d.ToJSONText()));
  for (auto [key, value] : {std::pair{u"big", 1e20}, std::pair{u"small", 1e-5}, std::pair{u"wide", 1e11}}) {
    auto* v = dynamic_cast<TZVDictionaryValueDouble*>(back.FindValue(key));
    ASSERT_NE(v, nullptr) << Utf16ToUtf8(key);
    EXPECT_DOUBLE_EQ(v->Value, value) << Utf16ToUtf8(key);
  }
  EXPECT_EQ(IntOf(back.FindValue(u"three")), 3);
}

TEST(DictParser, LiteralsFollowTheIntegerAndFloatRules) {
  TZVDictionary d;
  ASSERT_TRUE(d.LoadFromText(
      u"{\"a\":null,\"b\":1e5,\"c\":99999999999,\"d\":$1F,\"e\":0x10,\"f\":-7,\"g\":1.25e2,"
      u"\"h\":True,\"i\":1.0e999,\"j\":.5}"));
  // null reads as the integer 0 rather than as a missing value, which IntOf would report as
  // -999999; the unknown word True ends the same way.
  EXPECT_EQ(IntOf(d.FindValue(u"a")), 0);
  EXPECT_EQ(dynamic_cast<TZVDictionaryValueDouble*>(d.FindValue(u"b"))->Value, 1e5);
  EXPECT_EQ(dynamic_cast<TZVDictionaryValueDouble*>(d.FindValue(u"c"))->Value, 99999999999.0);
  EXPECT_EQ(IntOf(d.FindValue(u"d")), 31);
  EXPECT_EQ(IntOf(d.FindValue(u"e")), 16);
  EXPECT_EQ(IntOf(d.FindValue(u"f")), -7);
  EXPECT_EQ(dynamic_cast<TZVDictionaryValueDouble*>(d.FindValue(u"g"))->Value, 125.0);
  EXPECT_EQ(IntOf(d.FindValue(u"h")), 0);  // booleans are case-sensitive
  EXPECT_NE(dynamic_cast<TZVDictionaryValueDouble*>(d.FindValue(u"i")), nullptr);
  EXPECT_EQ(dynamic_cast<TZVDictionaryValueDouble*>(d.FindValue(u"j"))->Value, 0.5);
}

TEST(DictParser, RepeatedKeysBecomeALists) {
  TZVDictionary d;
  // Keys match without regard to case, so K joins k. For l the existing array is extended, giving
  // [1, 2] and not a list inside a list.
  ASSERT_TRUE(d.LoadFromText(u"{\"k\":1,\"K\":2,\"k\":3,\"l\":[1],\"l\":2}"));
  auto* k = dynamic_cast<TZVObjectList*>(d.FindValue(u"k"));
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(k->Count(), 3);
  EXPECT_EQ(IntOf(k->Items(0)), 1);
  EXPECT_EQ(IntOf(k->Items(1)), 2);
  EXPECT_EQ(IntOf(k->Items(2)), 3);
  auto* l = dynamic_cast<TZVObjectList*>(d.FindValue(u"l"));
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->Count(), 2);
  EXPECT_EQ(IntOf(l->Items(1)), 2);
  // Loading adds to what is there, by the same rule.
  ASSERT_TRUE(d.LoadFromText(u"{\"k\":4}"));
  // k is still valid because the loaded value was appended to the same list object.
  EXPECT_EQ(k->Count(), 4);
}

TEST(DictParser, SmallShapes) {
  // count is what the dictionary holds afterwards, also on failure: {"a":1 without its closing
  // brace fails but keeps the one entry already read.
  struct Case { const char16_t* text; bool ok; Integer count; } cases[] = {
      {u"{}", true, 0},
      {u"  {\t\"a\"\t:\t[ ]\t,\r\n\"b\" : { } }  ", true, 2},
      {u"{'single':'quoted'}", true, 1},
      {u"{", false, 0},
      {u"{\"a\":1", false, 1},
      {u"{\"a\" 1}", false, 0},
      {u"{\"a\":1 \"b\":2}", false, 1},
      {u"{a:1}", false, 0},
      {u"{\"a\":[1 2]}", false, 1},
      {u"{\"a\":\"unterminated", false, 1},
      {u"", false, 0},
      {u"   ", false, 0},
      {u"[1,2]", false, 0},
      {u"hello", false, 0},
  };
  for (const Case& c : cases) {
    TZVDictionary d;
    EXPECT_EQ(d.LoadFromText(c.text), c.ok) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(d.Count(), c.count);
  }
  TZVDictionary d;
  EXPECT_FALSE(d.LoadFromText(u"{\"a\":\"unterminated"));  // the string ends, the object does not
  EXPECT_EQ(TextOf(d.FindValue(u"a")), u"unterminated");
  ASSERT_TRUE(d.LoadFromText(u"{'s':\"it\\'s\"}"));  // single quotes only around keys
  EXPECT_EQ(TextOf(d.FindValue(u"s")), u"it\\'s");
}

TEST(DictParser, ParserModeAndOwnership) {
  TZVDictionaryParser json(u" \n{}");
  EXPECT_EQ(json.Mode(), 0);
  // With a null target the parser creates the dictionary and the caller must free it; this holds
  // after an error too, where the result is empty and not null.
  std::unique_ptr<TZVDictionary> made(json.ParseInto(nullptr));
  EXPECT_FALSE(json.Error());
  EXPECT_TRUE(made->IsEmpty());
  TZVDictionaryParser xml(u"<a/>");
  EXPECT_EQ(xml.Mode(), 1);
  EXPECT_FALSE(xml.Error());
  TZVDictionaryParser bad(u"x");
  EXPECT_TRUE(bad.Error());
  std::unique_ptr<TZVDictionary> untouched(bad.ParseInto(nullptr));
  EXPECT_TRUE(untouched->IsEmpty());
  EXPECT_EQ(TZVDictionaryParser::UnescapeDoubleQuotes(u"a\\\"b\\c\\"), u"a\"b\\c\\");
}

TEST(DictParser, TextsFromTheOlderWriterStillRead) {
  // Older dumps escaped only double quotes, in JSON and in XML text alike.
  TZVDictionary d;
  // An unknown escape such as \d or \q keeps its backslash, which lets paths written without
  // escaping survive.
  ASSERT_TRUE(d.LoadFromText(u"{\"p\":\"D:\\dir\\x.png\",\"q\":\"say \\\"hi\\\"\",\"r\":\"a\\qb\"}"));
  EXPECT_EQ(TextOf(d.FindValue(u"p")), u"D:\\dir\\x.png");
  EXPECT_EQ(TextOf(d.FindValue(u"q")), u"say \"hi\"");
  EXPECT_EQ(TextOf(d.FindValue(u"r")), u"a\\qb");
  TZVDictionary x;
  ASSERT_TRUE(x.LoadFromText(u"<q>say \\\"hi\\\"</q><a>A & B; &unknown; &#xZZ;</a>"));
  EXPECT_EQ(x.ValueAsText(u"q", true), u"say \"hi\"");
  EXPECT_EQ(x.ValueAsText(u"a", true), u"A & B; &unknown; &#xZZ;");
}

TEST(DictParser, XMLRoundTripThroughElements) {
  TZVDictionary d;
  for (size_t i = 0; i < std::size(kAwkwardTexts) - 1; ++i)  // an empty text has no "#text"
    d.SetStringValue(u"t" + std::u16string(1, static_cast<char16_t>(u'a' + i)), kAwkwardTexts[i]);
  d.SetStringValue(u"odd key <&>/=?'\" \t", u"v");
  d.SetIntegerValue(u"n", 42);
  auto* inner = new TZVDictionary();
  inner->SetStringValue(u"deep", u"x < y");
  d.SetDictionaryValue(u"obj", inner);
  const std::u16string xml = d.ToXMLText();
  TZVDictionary back;
  ASSERT_TRUE(back.LoadFromText(xml));
  EXPECT_EQ(back.Count(), d.Count());
  for (size_t i = 0; i < std::size(kAwkwardTexts) - 1; ++i) {
    const std::u16string key = u"t" + std::u16string(1, static_cast<char16_t>(u'a' + i));
    // Loaded XML elements are dictionaries, so TextOf would not find a string here; ValueAsText
    // gets the text from below the element.
    EXPECT_EQ(back.ValueAsText(key, true), kAwkwardTexts[i]) << i;
  }
  EXPECT_EQ(back.ValueAsText(u"odd key <&>/=?'\" \t", true), u"v");
  EXPECT_EQ(back.ValueAsText(u"n", true), u"42");
  EXPECT_EQ(back.ValueAsText(u"deep", true), u"x < y");
}

TEST(DictParser, XMLElementsAttributesAndCharacterData) {
  TZVDictionary d;
  ASSERT_TRUE(d.LoadFromText(
      u"<?xml version=\"1.0\" encoding='UTF-8'?>\n<img w=\"5\" h='6' h=\"7\" t=\"a&amp;b\"/>"
      u"<a>1</a><a>2</a><m>x<b/>y</m>"));
  auto* pi = dynamic_cast<TZVDictionary*>(d.FindValue(u"xml"));
  ASSERT_NE(pi, nullptr);
  EXPECT_EQ(TextOf(pi->FindValue(u"version")), u"1.0");
  EXPECT_EQ(TextOf(pi->FindValue(u"encoding")), u"UTF-8");
  auto* img = dynamic_cast<TZVDictionary*>(d.FindValue(u"img"));
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(TextOf(img->FindValue(u"w")), u"5");
  EXPECT_EQ(TextOf(img->FindValue(u"h")), u"7");  // a repeated attribute keeps the last value
  EXPECT_EQ(TextOf(img->FindValue(u"t")), u"a&b");
  EXPECT_FALSE(img->HasKey(u"#content"));

  // Repeated elements become a list, unlike repeated attributes. The way to each text is list
  // item, then #content, then #text.
  auto* a = dynamic_cast<TZVObjectList*>(d.FindValue(u"a"));
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->Count(), 2);
  for (Integer i = 0; i < 2; ++i) {
    auto* item = dynamic_cast<TZVDictionary*>(a->Items(i));
    ASSERT_NE(item, nullptr);
    auto* content = dynamic_cast<TZVDictionary*>(item->FindValue(u"#content"));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(TextOf(content->FindValue(u"#text")), i == 0 ? u"1" : u"2");
  }
  auto* m = dynamic_cast<TZVDictionary*>(d.FindValue(u"m"));
  auto* mc = dynamic_cast<TZVDictionary*>(m->FindValue(u"#content"));
  // Text on both sides of a child element is joined, and the child sits beside it in the same
  // content dictionary.
  EXPECT_EQ(TextOf(mc->FindValue(u"#text")), u"xy");
  EXPECT_TRUE(mc->HasKey(u"b"));
}

TEST(DictParser, XMLFaults) {
  struct Case { const char16_t* text; bool ok; } cases[] = {
      {u"<a b>x</a>", false},            // attribute without "="
      {u"<a b=c>x</a>", false},          // unquoted attribute
      {u"<?pi x=\"1\">", false},         // instruction not closed by "?>"
      {u"<!-- note -->", false},         // comments are not special
      {u"<a>x</b>", true},               // a wrong end name is read as text
      {u"<a>unclosed", true},
      {u"<", true},
  };
  for (const Case& c : cases) {
    TZVDictionary d;
    EXPECT_EQ(d.LoadFromText(c.text), c.ok)
        << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
  }
  TZVDictionary d;
  d.LoadFromText(u"<a>x</b>");
  EXPECT_EQ(d.ValueAsText(u"a", true), u"x");
}

TEST(DictParser, NestingBeyond256StopsWithTheErrorFlag) {
  // The top object is level 1, so 255 arrays inside it are still allowed.
  TZVDictionary ok;
  EXPECT_TRUE(ok.LoadFromText(u"{\"a\":" + Repeat(u"[", 255) + Repeat(u"]", 255) + u"}"));
  TZVDictionary tooDeep;
  EXPECT_FALSE(tooDeep.LoadFromText(u"{\"a\":" + Repeat(u"[", 256) + Repeat(u"]", 256) + u"}"));

  // Without the limit, nesting this deep could exhaust the stack if each level were parsed by a
  // recursive call. The XML texts must fail by depth alone, since an unclosed element by itself
  // loads with true.
  const std::u16string hostile[] = {
      u"{\"a\":" + Repeat(u"[", 200000),
      Repeat(u"{\"a\":", 200000),
      Repeat(u"<a>", 200000),
      Repeat(u"<a x='1'><b>", 100000),
  };
  for (const auto& text : hostile) {
    TZVDictionary d;
    EXPECT_FALSE(d.LoadFromText(text));
  }
  TZVDictionary xmlOk;
  // In XML the dictionary itself takes the first level too, so 255 elements fit and 256 do not.
  EXPECT_TRUE(xmlOk.LoadFromText(Repeat(u"<a>", 255) + Repeat(u"</a>", 255)));
  TZVDictionary xmlDeep;
  EXPECT_FALSE(xmlDeep.LoadFromText(Repeat(u"<a>", 256) + Repeat(u"</a>", 256)));
}

TEST(DictParser, LongRunsAndBrokenEscapesStayCheap) {
  TZVDictionary blanks;
  // 1 << 20 is 1048576 blanks, which are dropped from the value. A scan that started again at each
  // blank would make this test very slow.
  EXPECT_TRUE(blanks.LoadFromText(u"<a>" + std::u16string(1 << 20, u' ') + u"x</a>"));
  EXPECT_EQ(blanks.ValueAsText(u"a", true), u"x");
  TZVDictionary escapes;
  EXPECT_FALSE(escapes.LoadFromText(u"{\"a\":\"\\u12\",\"b\":\"\\u00e9\\uD83D\\uDE00\",\"c\":\"\\"));
  EXPECT_EQ(TextOf(escapes.FindValue(u"a")), u"\\u12");
  EXPECT_EQ(TextOf(escapes.FindValue(u"b")), u"\u00e9\U0001F600");
  EXPECT_EQ(TextOf(escapes.FindValue(u"c")), u"\\");
  TZVDictionary refs;
  // Left as typed are 0, the lone surrogate D800, 1114112 (one past the last code point, 0x10FFFF)
  // and a number too large for 32 bits. The two valid references give U+1F600 and the letter A.
  EXPECT_TRUE(refs.LoadFromText(u"<a>&#0;&#xD800;&#1114112;&#99999999999;&#x1F600;&#65;</a>"));
  EXPECT_EQ(refs.ValueAsText(u"a", true), u"&#0;&#xD800;&#1114112;&#99999999999;\U0001F600A");
}

TEST(DictParser, RandomTextsNeverCrash) {
  // Structural characters in random order: the parser must stop cleanly on every one.
  const char16_t alphabet[] = u"{}[]:,\"'\\<>/=?!&#;x1.- \tabu";
  // A fixed seed repeats the same texts on every run, so a failure can be reproduced.
  std::mt19937 rng(12345);
  // The array includes the closing null and the upper bound is inclusive, so the last index drawn
  // is size - 2, the letter u.
  std::uniform_int_distribution<size_t> pick(0, std::size(alphabet) - 2);
  std::uniform_int_distribution<int> length(0, 64);
  for (int n = 0; n < 3000; ++n) {
    // Starting with { or < in turn gets the text past the choice of format; other first
    // characters, such as a letter, would be refused at once.
    std::u16string text = (n % 2) ? u"{" : u"<";
    const int len = length(rng);
    for (int i = 0; i < len; ++i) text += alphabet[pick(rng)];
    TZVDictionary d;
    d.LoadFromText(text);
    // The writers must also cope with whatever a failed load left behind.
    d.ToJSONText();
    d.ToXMLText();
  }
}

}  // namespace zvt_dict_parser_test
