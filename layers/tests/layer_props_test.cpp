/*
 * Checks the text form of layer properties, the "key=value" lines by which a layer's settings are
 * written out, copied to another layer or set one at a time. GetProperties fills a string list
 * from a layer, SetProperty takes one pair and SetProperties takes a whole list, so most tests
 * send text in and compare the getters or the text that comes back out. The expected key tables at
 * the top are shared pieces from which the full ordered list of each layer kind is put together.
 * Every test builds its own fake view, whose ImageChanges counter also shows whether a property
 * change was announced.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <set>
#include "Classes.h"
#include "Colors.h"
#include "StrUtils.h"
#include "layer_view_fake.h"
#include "zvtestlocale.h"
#include "zvxLayers.h"

namespace zvt_layer_props_test {

namespace {

// Takes the part of each written line before the "=", in list order and with repeats kept, so
// comparing the result with a table checks order, missing keys and doubled keys together.
std::vector<std::string> Keys(TZVLayer& L) {
  TStringList lines;
  L.GetProperties(&lines);
  std::vector<std::string> r;
  for (Integer i = 0; i < lines.Count(); ++i) r.push_back(lines.Names(i));
  return r;
}

// Has the layer write its whole list and then picks out one value, so a check through this helper
// tests the written text and not the getter.
std::string Get(TZVLayer& L, const std::string& Key) {
  TStringList lines;
  L.GetProperties(&lines);
  return lines.Values(Key);
}

// The 28 keys that open the list of each kind, in written order. A new common key has to go in at
// the position where GetProperties writes it, since the comparison is by order.
const std::vector<std::string> kCommonHead = {
    "ZVLP_Width",         "ZVLP_Height",      "ZVLP_PosX",         "ZVLP_PosY",
    "ZVLP_Visible",       "ZVLP_VisibleBox",  "ZVLP_Selectable",   "ZVLP_Transparency",
    "ZVLP_Opacity",       "ZVLP_FillOpacity", "ZVLP_Cropped",      "ZVLP_Locked",
    "ZVLP_Operation",     "ZVLP_Name",        "ZVLP_IsMask",       "ZVLP_MaskInverted",
    "ZVLP_DrawOuter",     "ZVLP_AlphaEdgeFeathering", "ZVLP_GroupIndex", "ZVLP_Selected",
    "ZVLP_AspectRatioLocked", "ZVLP_BorderColor", "ZVLP_BorderWidth", "ZVLP_FillColor",
    "ZVLP_FillColor2",    "ZVLP_FillGradient", "ZVLP_AntiAlias",   "ZVLP_Rotate"};
// Kept apart from the common head because an image layer writes its two rotation centre keys
// between the head and these six; the other kinds go straight on from ZVLP_Rotate.
const std::vector<std::string> kShadow = {"ZVLP_SoftShadowEnabled",   "ZVLP_SoftShadowRadius",
                                          "ZVLP_SoftShadowOffsetX",   "ZVLP_SoftShadowOffsetY",
                                          "ZVLP_SoftShadowIntensity", "ZVLP_SoftShadowColor"};

// Appends the parts in the order given, without sorting or dropping repeats, because the result
// stands for the exact sequence of written keys.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> Parts) {
  std::vector<std::string> r;
  for (const auto& p : Parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

}  // namespace

TEST(LayerProperties, EveryKindWritesItsKeysInOrder) {
  TFakeLayerView view;
  struct Case {
    TZVLayerKind Kind;
    std::vector<std::string> Expected;
  } cases[] = {
      {zvlkImage, Join({kCommonHead, {"ZVLP_RotateCenterX", "ZVLP_RotateCenterY"}, kShadow,
                        {"ZVLP_ImageResampleFilter", "ZVLP_ImageUseResampleFilter"}})},
      {zvlkShape, Join({kCommonHead, kShadow, {"ZVLP_Shape", "ZVLP_ShapeModifier"}})},
      {zvlkLine, Join({kCommonHead, kShadow,
                       {"ZVLP_LineColor", "ZVLP_LineWidth", "ZVLP_LineFillColor", "ZVLP_FontName", "ZVLP_FontSize",
                        "ZVLP_FontColor", "ZVLP_LabelText", "ZVLP_LabelAlignment", "ZVLP_LabelPosition",
                        "ZVLP_BorderShape", "ZVLP_ReadOnly", "ZVLP_TextOverflow", "ZVLP_HorzMargin",
                        "ZVLP_VertMargin", "ZVLP_LineEndShape", "ZVLP_LineShapeSize", "ZVLP_LineStartShape",
                        "ZVLP_LineLength", "ZVLP_IsRuler", "ZVLP_RulerUnits"}})},
      {zvlkPolyline,
       Join({kCommonHead, kShadow, {"ZVLP_PolylinePoints", "ZVLP_PolylineClosed", "ZVLP_AutoSize"}})},
      {zvlkAngle, Join({kCommonHead, kShadow,
                        {"ZVLP_AnglePoints", "ZVLP_FontName", "ZVLP_FontSize", "ZVLP_FontColor", "ZVLP_LabelText",
                         "ZVLP_AngleMode"}})},
      {zvlkText, Join({kCommonHead, kShadow,
                       {"ZVLP_FontName", "ZVLP_FontSize", "ZVLP_FontColor", "ZVLP_BorderShape", "ZVLP_Text",
                        "ZVLP_RichText", "ZVLP_EnableFormatting", "ZVLP_AutoSize", "ZVLP_ReadOnly",
                        "ZVLP_TextOverflow", "ZVLP_TextAlignment", "ZVLP_TextLayout", "ZVLP_WordWrap",
                        "ZVLP_HorzMargin", "ZVLP_VertMargin", "ZVLP_IsRuler", "ZVLP_RulerUnits",
                        "ZVLP_BorderRotate"}})},
  };
  // Gathers distinct keys over all kinds, so one shared by several, such as ZVLP_FontName, counts
  // once.
  std::set<std::string> all;
  for (const Case& c : cases) {
    std::unique_ptr<TZVLayer> l = CreateLayerOfKind(c.Kind, &view);
    EXPECT_EQ(Keys(*l), c.Expected) << l->KindName();
    all.insert(c.Expected.begin(), c.Expected.end());
  }
  EXPECT_EQ(all.size(), 72u);
}

// One table per value type: text in, what the layer holds after it, what it writes back.
TEST(LayerProperties, ValueTypesReadAsWritten) {
  TFakeLayerView view;
  auto* s = view.Add<TZVShapeLayer>();
  struct Case {
    const char* Key;
    const char* Value;
    const char* Written;
  } cases[] = {
      // integers
      {"ZVLP_Transparency", "128", "128"},
      {"ZVLP_GroupIndex", " -3 ", "-3"},
      // booleans: "1", "TRUE", "T" in any case, anything else false
      {"ZVLP_Visible", "t", "True"},
      {"ZVLP_Visible", "no", "False"},
      {"ZVLP_Visible", "1", "True"},
      {"ZVLP_Visible", "yes", "False"},
      {"ZVLP_Visible", "TrUe", "True"},
      // doubles: "." whatever the locale, "," accepted
      {"ZVLP_Opacity", "0.25", "0.25"},
      {"ZVLP_Opacity", "0,5", "0.5"},
      {"ZVLP_Rotate", "12.125", "12.125"},
      // colours: names or "$" and eight hex digits
      {"ZVLP_FillColor", "clRed", "clRed"},
      {"ZVLP_FillColor", "$00123456", "$00123456"},
      {"ZVLP_FillColor", "255", "clRed"},
      {"ZVLP_BorderColor", "clnone", "clNone"},
      // text as given
      {"ZVLP_Name", "a = b", "a = b"},
  };
  // All cases run on the same layer, so their order matters. The ZVLP_Visible rows alternate
  // between true and false, which means a value that was silently ignored would show up as the
  // result of the row before. In the colour rows, "255" is $000000FF, and red sits in the lowest
  // byte, so it is written back by name as clRed.
  for (const Case& c : cases) {
    s->SetProperty(c.Key, c.Value);
    EXPECT_EQ(Get(*s, c.Key), c.Written) << c.Key << " " << c.Value;
  }
}

// A host program with a decimal-comma locale changes nothing in the text: values are written
// with "." and read with "." or ",", and a text copied to another layer keeps them.
TEST(LayerProperties, DoublesKeepTheirPointUnderADecimalCommaLocale) {
  zvtest::TProcessLocale comma(zvtest::kCommaLocale);
  // Stops here if the comma locale could not be set, because under a "." locale the checks below
  // would pass without testing anything.
  ASSERT_TRUE(comma.Active()) << comma.Missing();
  TFakeLayerView view;
  auto* s = view.Add<TZVShapeLayer>();
  // The numbers in this test are sums of powers of two, such as 12.125 = 12 + 1/8, so doubles hold
  // them exactly and can be compared with EXPECT_EQ.
  s->SetOpacity(0.25);
  s->SetRotate(12.125);
  EXPECT_EQ(Get(*s, "ZVLP_Opacity"), "0.25");
  EXPECT_EQ(Get(*s, "ZVLP_Rotate"), "12.125");
  s->SetProperty("ZVLP_Opacity", "0.75");
  EXPECT_EQ(s->Opacity(), 0.75);
  s->SetProperty("ZVLP_FillOpacity", "0,5");
  EXPECT_EQ(s->FillOpacity(), 0.5);

  TStringList lines;
  s->GetProperties(&lines);
  auto* copy = view.Add<TZVShapeLayer>();
  copy->SetProperties(&lines);
  EXPECT_EQ(copy->Opacity(), 0.75);
  EXPECT_EQ(copy->FillOpacity(), 0.5);
  EXPECT_EQ(copy->Rotate(), 12.125);
  // Checked last: the points in the text must not have been won by switching the process locale
  // and leaving it switched.
  EXPECT_TRUE(comma.CommaStillInForce());
}

TEST(LayerProperties, KeysCompareWithoutCaseAndBlanksAreTrimmed) {
  TFakeLayerView view;
  auto* s = view.Add<TZVShapeLayer>();
  // Starts from false so that the true below can only come from the list. The two malformed lines
  // after the valid one must neither stop the call nor undo it.
  s->SetVisible(false);
  TStringList lines;
  lines.Add("  zvlp_visible =  t ");
  lines.Add("no separator here");
  lines.Add("=value without key");
  s->SetProperties(&lines);
  EXPECT_TRUE(s->Visible());
}

TEST(LayerProperties, ConversionErrorsKeepTheValueAndSendNothing) {
  TFakeLayerView view;
  auto* s = view.Add<TZVShapeLayer>();
  s->SetTransparency(200);
  s->SetFillColor(clBlue);
  s->SetOpacity(0.5);
  // Read after the setters above, so that notifications of their own do not count.
  const Integer before = view.ImageChanges;
  // Six refusals of different sorts: a word for an integer, an unknown colour name, a double too
  // large to hold, a NaN, and two numbers outside their enumerations, one above and one below.
  for (auto [key, value] : {std::pair{"ZVLP_Transparency", "abc"}, {"ZVLP_FillColor", "notacolour"},
                           {"ZVLP_Opacity", "1e999"}, {"ZVLP_Opacity", "nan"}, {"ZVLP_Shape", "100"},
                           {"ZVLP_Operation", "-1"}})
    s->SetProperty(key, value);
  EXPECT_EQ(view.ImageChanges, before);
  EXPECT_EQ(s->Transparency(), 200);
  EXPECT_EQ(s->FillColor(), clBlue);
  EXPECT_EQ(s->Opacity(), 0.5);
  // Every other key ends in a change notification, an unknown one too.
  s->SetProperty("ZVLP_NoSuchKey", "1");
  s->SetProperty("ZVLP_Shape", "3");
  // One notification for the unknown key and one for the valid shape; the six refused values add
  // none.
  EXPECT_EQ(view.ImageChanges, before + 2);
  EXPECT_EQ(s->Shape(), 3);
}

TEST(LayerProperties, RandomColoursAndPastels) {
  TFakeLayerView view;
  auto* s = view.Add<TZVShapeLayer>();
  // The colours are random, so the ranges are tried twenty times; one draw could fall inside them
  // by luck.
  for (int i = 0; i < 20; ++i) {
    s->SetProperty("ZVLP_FillColor", "-2");
    const TColor c = s->FillColor();
    // Takes the three colour bytes in turn; for $00123456 the shifts give $56, $34 and $12. If
    // "-2" were stored as a plain number, two of its bytes would be 255 and fail the upper bound
    // of 254.
    for (int shift : {0, 8, 16}) {
      const int ch = (c >> shift) & 0xFF;
      EXPECT_GE(ch, 105);
      EXPECT_LE(ch, 254);
    }
    s->SetProperty("ZVLP_FillColor", "-1");
    // Only the low 24 bits may be set. A literal -1 has all bits set and would fail, so this shows
    // that the code was replaced by a real colour.
    EXPECT_EQ(s->FillColor() & ~0xFFFFFF, 0);
  }
}

TEST(LayerProperties, LongTextUsesTheLineBreakMarker) {
  TFakeLayerView view;
  auto* t = view.Add<TZVTextLayer>();
  // A value has to fit on one line of the list, so a line break travels as the marker and becomes
  // CR LF in the layer.
  t->SetProperty("ZVLP_Text", "one/**/two");
  EXPECT_EQ(t->Text(), "one\r\ntwo");
  EXPECT_EQ(Get(*t, "ZVLP_Text"), "one/**/two");
  t->SetProperty("ZVLP_RichText", "{\\rtf1 a\\par/**/b}");
  EXPECT_EQ(t->RichText(), "{\\rtf1 a\\par\r\nb}");
}

TEST(LayerProperties, PointListsRoundTripAndBadListsKeepThePoints) {
  TFakeLayerView view;
  auto* p = view.Add<TZVPolylineLayer>();
  p->AddPoint(10, 20, zvpbBitmap, false);
  p->AddPoint(30, 40, zvpbBitmap, false);
  // Layer-box units: x, y, x, y.
  const std::string text = Get(*p, "ZVLP_PolylinePoints");
  // Two points are four numbers, hence three commas.
  EXPECT_EQ(std::count(text.begin(), text.end(), ','), 3) << text;
  auto* q = view.Add<TZVPolylineLayer>();
  TStringList lines;
  p->GetProperties(&lines);
  q->SetProperties(&lines);
  // An assertion, not an expectation, because the loop below reads points 0 and 1.
  ASSERT_EQ(q->GetPointCount(), 2);
  // The list is in whole thousandths of the box: a point may move by a pixel in a small box.
  for (Integer i : {0, 1}) {
    EXPECT_NEAR(q->GetPointD(i, zvpbBitmap).X, p->GetPointD(i, zvpbBitmap).X, 1);
    EXPECT_NEAR(q->GetPointD(i, zvpbBitmap).Y, p->GetPointD(i, zvpbBitmap).Y, 1);
  }
  // A malformed list (odd count, a word, an empty item) leaves the points as they were.
  for (const char* bad : {"1,2,3", "1,2,x,4", "1,,2,3"}) {
    q->SetProperty("ZVLP_PolylinePoints", bad);
    EXPECT_EQ(q->GetPointCount(), 2) << bad;
  }

  auto* a = view.Add<TZVAngleLayer>();
  // Set in the same layer units the key is written in, so the numbers come back without conversion
  // or rounding and the text can be compared exactly.
  a->SetPoints({TPoint{10, 20}, TPoint{500, 500}, TPoint{900, 40}}, zvpbLayer);
  const std::string angleText = Get(*a, "ZVLP_AnglePoints");
  EXPECT_EQ(angleText, "10,20,500,500,900,40");
  auto* b = view.Add<TZVAngleLayer>();
  b->SetProperty("ZVLP_AnglePoints", angleText);
  EXPECT_EQ(b->GetPoint(2), (TPoint{900, 40}));
  // Four well-formed numbers make only two points and an angle has three, so the list is refused
  // as a whole; the first point stays (10, 20) and does not become (1, 2).
  b->SetProperty("ZVLP_AnglePoints", "1,2,3,4");
  EXPECT_EQ(b->GetPoint(0), (TPoint{10, 20}));
}

TEST(LayerProperties, SettersAndDirectStoresAsSplit) {
  TFakeLayerView view;
  auto* base = view.Add<TZVImageLayer>();
  base->ResetBitmap(clWhite, 400, 300);
  // Through the setters: PosX's alignment codes work.
  auto* s = view.Add<TZVShapeLayer>();
  // The code travels as an ordinary number in the text and is turned into a position against the
  // 400 wide base layer: a shape 100 wide would land at 150.
  s->SetProperty("ZVLP_PosX", IntToStr(kZVAlignCenter));
  EXPECT_EQ(s->PosX(), (400 - s->Width()) / 2);
  // A line layer's BorderColor is stored as is: its line colour does not follow.
  auto* l = view.Add<TZVLineLayer>();
  l->SetProperty("ZVLP_BorderColor", "clRed");
  EXPECT_EQ(l->LabelBorderColor(), clRed);
  EXPECT_EQ(l->LineColor(), clBlack);
  // The requested line length is kept without refitting the box.
  const Integer w = l->Width();
  l->SetProperty("ZVLP_LineLength", "250");
  EXPECT_EQ(l->LineLength(), 250);
  EXPECT_EQ(l->Width(), w);
  // The font's own setters.
  auto* t = view.Add<TZVTextLayer>();
  t->SetProperty("ZVLP_FontSize", "30");
  t->SetProperty("ZVLP_FontColor", "clBlue");
  EXPECT_EQ(t->Font()->Size(), 30);
  EXPECT_EQ(t->Font()->Color(), clBlue);
  // An angle layer's size is its own box's.
  auto* a = view.Add<TZVAngleLayer>();
  a->SetProperty("ZVLP_Width", "321");
  EXPECT_EQ(Get(*a, "ZVLP_Width"), "321");
  // A huge angle comes down at once.
  s->SetProperty("ZVLP_Rotate", "1e300");
  // Taking 360 off a double near 1e300 leaves it unchanged, so a loop of subtractions would not
  // end; the angle has to be reduced in one step.
  EXPECT_GE(s->Rotate(), -360);
  EXPECT_LE(s->Rotate(), 360);
}

// Every kind: what one layer writes, another of the kind takes, and then writes the same.
TEST(LayerProperties, GetSetRoundTripPerKind) {
  TFakeLayerView view;
  for (TZVLayerKind kind : {zvlkImage, zvlkShape, zvlkLine, zvlkPolyline, zvlkAngle, zvlkText}) {
    std::unique_ptr<TZVLayer> a = CreateLayerOfKind(kind, &view), b = CreateLayerOfKind(kind, &view);
    TStringList lines;
    a->SetProperty("ZVLP_Name", "layer");
    a->SetProperty("ZVLP_FillColor2", "clAqua");
    a->SetProperty("ZVLP_SoftShadowColor", "$00102030");
    a->SetProperty("ZVLP_Opacity", "0.3");
    // A line's rotation refits its box after the size keys were applied.
    if (kind != zvlkLine) a->SetProperty("ZVLP_Rotate", "33.5");
    // ZVLP_Locked is the twelfth key of the list, so the second layer receives everything after it
    // while already locked, and those values must still be stored.
    a->SetProperty("ZVLP_Locked", "T");
    // Gives each kind some values of its own, since two layers left at their defaults would write
    // the same text even if a key were not read.
    switch (kind) {
      case zvlkLine:
        a->SetProperty("ZVLP_LabelText", "label");
        a->SetProperty("ZVLP_HorzMargin", "0.1");
        break;
      case zvlkPolyline: static_cast<TZVPolylineLayer*>(a.get())->SetPointsFromShape(zvshTriangle, true); break;
      case zvlkAngle:
        static_cast<TZVAngleLayer*>(a.get())->SetPoints({TPoint{0, 0}, TPoint{500, 1000}, TPoint{1000, 0}},
                                                        zvpbLayer);
        break;
      case zvlkText:
        a->SetProperty("ZVLP_Text", "a/**/b");
        a->SetProperty("ZVLP_BorderRotate", "12.5");
        break;
      default: break;
    }
    a->GetProperties(&lines);
    b->SetProperties(&lines);
    TStringList again;
    b->GetProperties(&again);
    // Compares the complete texts, so a single key that is lost, reordered or changed by a later
    // key fails for that kind.
    EXPECT_EQ(again.Text(), lines.Text()) << a->KindName();
  }
}

TEST(LayerProperties, ActionKeys) {
  TFakeLayerView view;
  auto* img = view.Add<TZVImageLayer>();
  img->ResetBitmap(clWhite, 40, 30);
  // Moves the width away from the bitmap's 40, so that the restored size can be told from one that
  // was left alone.
  img->SetWidth(100);
  img->SetProperty("ZVLP_RestoreSize", "");
  EXPECT_EQ(img->Width(), 40);
  auto* a = view.Add<TZVAngleLayer>();
  a->SetPoints({TPoint{0, 0}, TPoint{500, 500}, TPoint{1000, 0}}, zvpbLayer);
  a->SetProperty("ZVLP_InvertAngle", "");
  // Inverting swaps the two ends: the first point now holds what was the third.
  EXPECT_EQ(a->GetPoint(0), (TPoint{1000, 0}));
  auto* t = view.Add<TZVTextLayer>();
  t->SetText("x");
  t->SetProperty("ZVLP_SizeToFit", "ignored");
  t->SetProperty("ZVLP_LAYER_CACHE_CLEAR", "");
  EXPECT_EQ(t->RenderCache(), nullptr);
}

}  // namespace zvt_layer_props_test
