// The layers' keyword properties: every layer describes itself as "ZVLP_<name>=<value>" lines
// and takes properties back from such lines. The view copies styles between layers and applies
// its LayerDefaults through them, and the layer dialog keeps its Cancel snapshot in them, so the
// text is outside input: a value that does not convert changes nothing.
//
// Numbers are written with "." whatever the locale (and read with "." or ","), so that a text
// written under one locale keeps its values under another.
#include <cmath>
#include <vector>
#include "Classes.h"
#include "Colors.h"
#include "Lists.h"
#include "StrUtils.h"
#include "zvpixels.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace {

// A value that does not convert: SetProperty stops without touching the layer further.
struct TBadValue {};

// ---- writing ----

void Put(TStringList* L, const char* Key, const std::string& Value) { L->Add(std::string(Key) + "=" + Value); }
// Integers, byte fields and enumerations share this writer. An enumeration is stored as its
// number, so reordering its values changes what existing texts mean.
void PutInt(TStringList* L, const char* Key, Int64 V) { Put(L, Key, IntToStr(V)); }
// ToBool compares in upper case, so "True" written here reads back as true.
void PutBool(TStringList* L, const char* Key, bool V) { Put(L, Key, V ? "True" : "False"); }
void PutFloat(TStringList* L, const char* Key, double V) { Put(L, Key, FloatToStr(V)); }
void PutColor(TStringList* L, const char* Key, TColor V) { Put(L, Key, ColorToString(V)); }

// Works from left to right: i marks the start of the text not yet copied, and each hit appends the
// piece before it and then To. The search goes on behind the hit, so inserted text is not searched
// again. From must not be empty, or i would stop advancing and the loop would not end.
std::string ReplaceAll(const std::string& S, const std::string& From, const std::string& To) {
  std::string r;
  size_t i = 0;
  for (size_t j; (j = S.find(From, i)) != std::string::npos; i = j + From.size()) r.append(S, i, j - i).append(To);
  return r.append(S, i, std::string::npos);
}

void PutLongText(TStringList* L, const char* Key, const std::string& V) { Put(L, Key, ReplaceAll(V, "\r\n", "/**/")); }

// Writes the points as one flat list: (1,2) and (3,4) give "1,2,3,4". With no points the value is
// empty, which ToPoints reads as an empty list.
void PutPoints(TStringList* L, const char* Key, const std::vector<TPoint>& Points) {
  std::string s;
  for (const TPoint& p : Points) {
    // The string is empty just before the first point, so this puts commas between points and none
    // at the front.
    if (!s.empty()) s += ",";
    s += IntToStr(p.X) + "," + IntToStr(p.Y);
  }
  Put(L, Key, s);
}

// ---- reading ----

Integer ToInt(const std::string& V) {
  Integer r = 0;
  // The exception carries the failure past the unfinished store up to SetProperty, so the field
  // being set keeps its old value.
  if (!TryStrToInt(V, r)) throw TBadValue{};
  return r;
}

// A byte field, or an enumeration with Count values.
Byte ToByte(const std::string& V, Integer Count = 256) {
  const Integer r = ToInt(V);
  // The range is tested before the cast; otherwise 256 would wrap to 0 and pass as a valid value.
  if (r < 0 || r >= Count) throw TBadValue{};
  return Byte(r);
}

// Unlike the number and colour readers this one does not throw: a text other than "1", "true" or
// "t", in any case, means false. An empty value therefore switches a flag off.
bool ToBool(const std::string& V) {
  const std::string u = UpperCase(V);
  return u == "1" || u == "TRUE" || u == "T";
}

double ToFloat(const std::string& V) {
  std::string t = V;
  // A comma is taken as the decimal sign, so "1,5" reads as 1.5. There are no thousands
  // separators: "1,234" reads as 1.234.
  for (char& c : t)
    if (c == ',') c = '.';
  Extended r = 0;
  // The test is made on the value as a double, so a number too large for a double is refused along
  // with infinities and NaN.
  if (!TryStrToFloat(t, r) || !std::isfinite(double(r))) throw TBadValue{};
  return double(r);
}

TColor ToColor(const std::string& V) {
  // These two texts ask for a random colour and are handled before the normal conversion. They are
  // compared exactly, which works because SetProperty has trimmed the value.
  if (V == "-1" || V == "-2") {
    const TRGB c = RandomColor(V == "-2");
    return TColorFromRGB(c.r, c.g, c.b);
  }
  TColor c = 0;
  if (!TryStringToColor(V, c)) throw TBadValue{};
  return c;
}

std::string ToLongText(const std::string& V) { return ReplaceAll(V, "/**/", "\r\n"); }

// "x,y,x,y,...": the whole text is read before any point is used; an odd count, or an item
// that is not an integer, fails.
std::vector<TPoint> ToPoints(const std::string& V) {
  std::vector<Integer> n;
  // An empty text is a valid list of no points. Without this test the loop would hand an empty
  // item to ToInt.
  if (!Trim(V).empty()) {
    size_t i = 0;
    // Each pass takes the item from i up to the next comma, or to the end of the text on the last
    // one. For "1, 2" the first pass reads "1" and moves i to 2, and the second finds no comma,
    // trims " 2" to "2" and stops. A trailing comma leaves one more, empty item for ToInt.
    while (true) {
      const size_t j = V.find(',', i);
      n.push_back(ToInt(Trim(V.substr(i, j == std::string::npos ? std::string::npos : j - i))));
      if (j == std::string::npos) break;
      i = j + 1;
    }
  }
  if (n.size() % 2 != 0) throw TBadValue{};
  std::vector<TPoint> r(n.size() / 2);
  // Items 2k and 2k + 1 make point k, so "1,2,3,4" gives (1,2) and (3,4).
  for (size_t k = 0; k < r.size(); ++k) r[k] = TPoint{n[2 * k], n[2 * k + 1]};
  return r;
}

// Keys match whatever their case, so "zvlp_width" works as well as "ZVLP_Width".
bool Is(const std::string& Key, const char* Name) { return SameText(Key, Name); }

// Shared by the line, angle and text layers. The keys must stay the same as those SetFontProperty
// reads.
void PutFont(TStringList* L, TFont* F) {
  Put(L, "ZVLP_FontName", F->Name());
  PutInt(L, "ZVLP_FontSize", F->Size());
  PutColor(L, "ZVLP_FontColor", F->Color());
}

// FontName, FontSize and FontColor through the font's own setters.
bool SetFontProperty(TFont* F, const std::string& Key, const std::string& Value) {
  if (Is(Key, "ZVLP_FontName")) {
    F->SetName(Value);
  } else if (Is(Key, "ZVLP_FontSize")) {
    // The value is converted before the setter is called, so a bad number leaves the font as it
    // was.
    F->SetSize(ToInt(Value));
  } else if (Is(Key, "ZVLP_FontColor")) {
    F->SetColor(ToColor(Value));
  } else {
    // Tells the calling SetKindProperty that the key is not a font key, and it goes on to its own
    // keys.
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Common keys

void TZVLayer::GetProperties(TStringList* Lines) {
  // Whatever the caller's list held is dropped, so the text describes this layer alone.
  Lines->Clear();
  // An angle layer takes its place from its own box. ZVLP_Width and ZVLP_Height carry the box's
  // MaxX and MaxY, and TZVAngleLayer::SetKindProperty stores them back there: a box from 10 to 50
  // across writes PosX 10 and Width 50. Change both sides together. Fractions are lost in the
  // rounding.
  if (FKind == zvlkAngle) {
    const TZVDRect& box = static_cast<TZVAngleLayer*>(this)->Box();
    PutInt(Lines, "ZVLP_Width", Round(box.MaxX));
    PutInt(Lines, "ZVLP_Height", Round(box.MaxY));
    PutInt(Lines, "ZVLP_PosX", Round(box.MinX));
    PutInt(Lines, "ZVLP_PosY", Round(box.MinY));
  } else {
    PutInt(Lines, "ZVLP_Width", Width());
    PutInt(Lines, "ZVLP_Height", Height());
    PutInt(Lines, "ZVLP_PosX", PosX());
    PutInt(Lines, "ZVLP_PosY", PosY());
  }
  PutBool(Lines, "ZVLP_Visible", FVisible);
  PutBool(Lines, "ZVLP_VisibleBox", FVisibleBox);
  PutBool(Lines, "ZVLP_Selectable", FSelectable);
  PutInt(Lines, "ZVLP_Transparency", FTransparency);
  PutFloat(Lines, "ZVLP_Opacity", FOpacity);
  PutFloat(Lines, "ZVLP_FillOpacity", FFillOpacity);
  PutBool(Lines, "ZVLP_Cropped", FCropped);
  PutBool(Lines, "ZVLP_Locked", FLocked);
  PutInt(Lines, "ZVLP_Operation", FOperation);
  Put(Lines, "ZVLP_Name", FName);
  PutBool(Lines, "ZVLP_IsMask", FIsMask);
  PutBool(Lines, "ZVLP_MaskInverted", FMaskInverted);
  PutBool(Lines, "ZVLP_DrawOuter", FDrawOuter);
  PutInt(Lines, "ZVLP_AlphaEdgeFeathering", FAlphaEdgeFeathering);
  PutInt(Lines, "ZVLP_GroupIndex", FGroupIndex);
  PutBool(Lines, "ZVLP_Selected", FSelected);
  PutBool(Lines, "ZVLP_AspectRatioLocked", FAspectRatioLocked);
  // The fields themselves, as the direct stores write them back (a line layer's accessors
  // report its line instead).
  PutColor(Lines, "ZVLP_BorderColor", FBorderColor);
  PutInt(Lines, "ZVLP_BorderWidth", FBorderWidth);
  PutColor(Lines, "ZVLP_FillColor", FFillColor);
  PutColor(Lines, "ZVLP_FillColor2", FFillColor2);
  PutInt(Lines, "ZVLP_FillGradient", FFillGradient);
  PutBool(Lines, "ZVLP_AntiAlias", FAntiAlias);
  PutFloat(Lines, "ZVLP_Rotate", FRotate);
  // The rotation centre is written for image layers alone, though SetProperty stores it for any
  // kind that does not claim the key itself.
  if (FKind == zvlkImage) {
    PutFloat(Lines, "ZVLP_RotateCenterX", FRotateCenterX);
    PutFloat(Lines, "ZVLP_RotateCenterY", FRotateCenterY);
  }
  // FSoftShadow is used without a null check here and in SetProperty, so the layer must own a
  // shadow record even when the shadow is disabled.
  PutBool(Lines, "ZVLP_SoftShadowEnabled", FSoftShadow->Enabled);
  PutFloat(Lines, "ZVLP_SoftShadowRadius", FSoftShadow->Radius);
  PutInt(Lines, "ZVLP_SoftShadowOffsetX", FSoftShadow->OffsetX);
  PutInt(Lines, "ZVLP_SoftShadowOffsetY", FSoftShadow->OffsetY);
  PutInt(Lines, "ZVLP_SoftShadowIntensity", FSoftShadow->Intensity);
  // The shadow keeps its colour as an RGB record, so it is converted to a TColor for writing, and
  // SetProperty converts it back.
  const TRGB& sc = FSoftShadow->ShadowColor;
  PutColor(Lines, "ZVLP_SoftShadowColor", TColorFromRGB(sc.r, sc.g, sc.b));
  // The kind's own keys come last, so when the text is read back they are applied after the common
  // ones.
  GetKindProperties(Lines);
}

// Applies the lines in order, each on its own: a line with a bad value is skipped, while those
// before and after it still take effect. Lines must use the separator set in the list, and Put
// writes "=".
void TZVLayer::SetProperties(TStringList* Lines) {
  for (Integer i = 0; i < Lines->Count(); ++i) {
    const std::string& line = Lines->Strings(i);
    // Just the first separator splits the line, so "ZVLP_Name=a=b" sets the name to "a=b".
    const size_t sep = line.find(Lines->NameValueSeparator);
    // A line without a separator gets an empty key, which SetProperty ignores. A command therefore
    // needs the separator too: "ZVLP_SizeToFit=" runs, "ZVLP_SizeToFit" does not.
    if (sep == std::string::npos)
      SetProperty("", line);
    else
      SetProperty(line.substr(0, sep), line.substr(sep + 1));
  }
}

// Tries the cache command, then the layer's kind, then the common keys. The readers throw
// TBadValue before anything is stored, and the catch below ends the call without Changed. Other
// exceptions pass on to the caller.
void TZVLayer::SetProperty(const std::string& Key, const std::string& Value) {
  // Blanks around the value are dropped for text properties as well, so a name does not keep
  // leading or trailing spaces.
  const std::string key = Trim(Key), value = Trim(Value);
  if (key.empty()) return;
  try {
    if (Is(key, "ZVLP_LAYER_CACHE_CLEAR")) {
      // Both the layer's rendering and its resampled copy go, and with FCacheValid false GetBitmap
      // has to draw again.
      FRenderCache.reset();
      FResampledCache.reset();
      FCacheValid = false;
    } else if (SetKindProperty(key, value)) {
    } else if (Is(key, "ZVLP_Width")) {
      // Reached when the kind has not claimed the key. The angle layer handles width, height and
      // position in its own box, so for it these four branches do not run.
      SetWidth(ToInt(value));
    } else if (Is(key, "ZVLP_Height")) {
      SetHeight(ToInt(value));
    } else if (Is(key, "ZVLP_PosX")) {
      SetPosX(ToInt(value));
    } else if (Is(key, "ZVLP_PosY")) {
      SetPosY(ToInt(value));
    } else if (Is(key, "ZVLP_Visible")) {
      FVisible = ToBool(value);
    } else if (Is(key, "ZVLP_VisibleBox")) {
      FVisibleBox = ToBool(value);
    } else if (Is(key, "ZVLP_Selectable")) {
      FSelectable = ToBool(value);
    } else if (Is(key, "ZVLP_Transparency")) {
      FTransparency = ToInt(value);
    } else if (Is(key, "ZVLP_Opacity")) {
      FOpacity = ToFloat(value);
    } else if (Is(key, "ZVLP_FillOpacity")) {
      FFillOpacity = ToFloat(value);
    } else if (Is(key, "ZVLP_Cropped")) {
      FCropped = ToBool(value);
    } else if (Is(key, "ZVLP_Locked")) {
      FLocked = ToBool(value);
    } else if (Is(key, "ZVLP_Operation")) {
      // ToByte limits the number to the known operations before the cast, so a text cannot put a
      // value outside the enumeration into the field.
      FOperation = TZVBlendOperation(ToByte(value, kZVBlendOperationCount));
    } else if (Is(key, "ZVLP_Name")) {
      FName = value;
    } else if (Is(key, "ZVLP_IsMask")) {
      FIsMask = ToBool(value);
    } else if (Is(key, "ZVLP_MaskInverted")) {
      FMaskInverted = ToBool(value);
    } else if (Is(key, "ZVLP_DrawOuter")) {
      FDrawOuter = ToBool(value);
    } else if (Is(key, "ZVLP_AlphaEdgeFeathering")) {
      FAlphaEdgeFeathering = ToInt(value);
    } else if (Is(key, "ZVLP_GroupIndex")) {
      FGroupIndex = ToInt(value);
    } else if (Is(key, "ZVLP_Selected")) {
      FSelected = ToBool(value);
    } else if (Is(key, "ZVLP_AspectRatioLocked")) {
      SetAspectRatioLocked(ToBool(value));
    } else if (Is(key, "ZVLP_BorderColor")) {
      FBorderColor = ToColor(value);
    } else if (Is(key, "ZVLP_BorderWidth")) {
      FBorderWidth = ToInt(value);
    } else if (Is(key, "ZVLP_FillColor")) {
      FFillColor = ToColor(value);
    } else if (Is(key, "ZVLP_FillColor2")) {
      FFillColor2 = ToColor(value);
    } else if (Is(key, "ZVLP_FillGradient")) {
      FFillGradient = ToByte(value);
    } else if (Is(key, "ZVLP_AntiAlias")) {
      FAntiAlias = ToBool(value);
    } else if (Is(key, "ZVLP_Rotate")) {
      SetRotate(ToFloat(value));
    } else if (Is(key, "ZVLP_RotateCenterX")) {
      FRotateCenterX = ToFloat(value);
    } else if (Is(key, "ZVLP_RotateCenterY")) {
      FRotateCenterY = ToFloat(value);
    } else if (Is(key, "ZVLP_SoftShadowEnabled")) {
      FSoftShadow->Enabled = ToBool(value);
    } else if (Is(key, "ZVLP_SoftShadowRadius")) {
      FSoftShadow->Radius = ToFloat(value);
    } else if (Is(key, "ZVLP_SoftShadowOffsetX")) {
      FSoftShadow->OffsetX = ToInt(value);
    } else if (Is(key, "ZVLP_SoftShadowOffsetY")) {
      FSoftShadow->OffsetY = ToInt(value);
    } else if (Is(key, "ZVLP_SoftShadowIntensity")) {
      FSoftShadow->Intensity = ToInt(value);
    } else if (Is(key, "ZVLP_SoftShadowColor")) {
      FSoftShadow->ShadowColor = ColorToRGBRecord(ToColor(value));
    } else if (Is(key, "ZVLP_RestorePreferredAspectRatio")) {
      // A command rather than a stored property: the value is not looked at, and GetProperties
      // does not write the key. The flag is what sets it apart from ZVLP_RestoreAspectRatio.
      RestoreAspectRatio(true);
    } else if (Is(key, "ZVLP_RestoreAspectRatio")) {
      RestoreAspectRatio(false);
    }
  } catch (const TBadValue&) {
    return;
  }
  // Runs for each key that did not fail, so a full property text reports a change line by line. A
  // key that no branch knows also ends up here.
  Changed(true);
}

// ---------------------------------------------------------------------------------------------
// Kinds

void TZVImageLayer::GetKindProperties(TStringList* Lines) {
  PutInt(Lines, "ZVLP_ImageResampleFilter", FResampleFilter);
  PutBool(Lines, "ZVLP_ImageUseResampleFilter", FUseResampleFilter);
}

// Returns true when the key belongs to this kind, even if it was a command such as
// ZVLP_RestoreSize, and false to let SetProperty try the common keys. The filter's bound takes
// rfWICFant as the last value, so a filter added behind it needs a new bound here.
bool TZVImageLayer::SetKindProperty(const std::string& Key, const std::string& Value) {
  if (Is(Key, "ZVLP_ImageResampleFilter"))
    FResampleFilter = TResampleFilter(ToByte(Value, rfWICFant + 1));
  else if (Is(Key, "ZVLP_ImageUseResampleFilter"))
    FUseResampleFilter = ToBool(Value);
  else if (Is(Key, "ZVLP_RestoreSize"))
    RestoreSize();
  else
    return false;
  return true;
}

void TZVShapeLayer::GetKindProperties(TStringList* Lines) {
  PutInt(Lines, "ZVLP_Shape", FShape);
  PutInt(Lines, "ZVLP_ShapeModifier", FShapeModifier);
}

bool TZVShapeLayer::SetKindProperty(const std::string& Key, const std::string& Value) {
  // A shape number must be below kZVShapeCount; a larger or negative one throws and the present
  // shape stays.
  if (Is(Key, "ZVLP_Shape"))
    FShape = ToByte(Value, kZVShapeCount);
  else if (Is(Key, "ZVLP_ShapeModifier"))
    FShapeModifier = ToInt(Value);
  else
    return false;
  return true;
}

void TZVLineLayer::GetKindProperties(TStringList* Lines) {
  PutColor(Lines, "ZVLP_LineColor", FLineColor);
  PutInt(Lines, "ZVLP_LineWidth", FLineWidth);
  PutColor(Lines, "ZVLP_LineFillColor", FLineFillColor);
  PutFont(Lines, FFont.get());
  Put(Lines, "ZVLP_LabelText", FLabelText);
  PutInt(Lines, "ZVLP_LabelAlignment", FLabelAlignment);
  PutInt(Lines, "ZVLP_LabelPosition", FLabelPosition);
  PutInt(Lines, "ZVLP_BorderShape", FBorderShape);
  PutBool(Lines, "ZVLP_ReadOnly", FReadOnly);
  PutInt(Lines, "ZVLP_TextOverflow", FTextOverflow);
  PutFloat(Lines, "ZVLP_HorzMargin", FHorzMargin);
  PutFloat(Lines, "ZVLP_VertMargin", FVertMargin);
  PutInt(Lines, "ZVLP_LineEndShape", FLineEndShape);
  PutInt(Lines, "ZVLP_LineShapeSize", FLineShapeSize);
  PutInt(Lines, "ZVLP_LineStartShape", FLineStartShape);
  // The length written is the one GetLineLength reports, while reading stores the number straight
  // into FLineLength.
  PutInt(Lines, "ZVLP_LineLength", GetLineLength());
  PutBool(Lines, "ZVLP_IsRuler", FIsRuler);
  PutInt(Lines, "ZVLP_RulerUnits", FRulerUnits);
}

bool TZVLineLayer::SetKindProperty(const std::string& Key, const std::string& Value) {
  // Font keys are tried first; a bad font value throws from here and does not fall through to the
  // keys below.
  if (SetFontProperty(FFont.get(), Key, Value)) return true;
  if (Is(Key, "ZVLP_LineColor"))
    FLineColor = ToColor(Value);
  else if (Is(Key, "ZVLP_LineWidth"))
    FLineWidth = ToInt(Value);
  else if (Is(Key, "ZVLP_LineFillColor"))
    FLineFillColor = ToColor(Value);
  else if (Is(Key, "ZVLP_LabelText"))
    FLabelText = Value;
  else if (Is(Key, "ZVLP_LabelAlignment"))
    FLabelAlignment = ToByte(Value);
  else if (Is(Key, "ZVLP_LabelPosition"))
    FLabelPosition = ToByte(Value);
  else if (Is(Key, "ZVLP_BorderShape"))
    FBorderShape = ToByte(Value, kZVShapeCount);
  else if (Is(Key, "ZVLP_ReadOnly"))
    FReadOnly = ToBool(Value);
  else if (Is(Key, "ZVLP_TextOverflow"))
    FTextOverflow = ToByte(Value);
  else if (Is(Key, "ZVLP_HorzMargin"))
    FHorzMargin = ToFloat(Value);
  else if (Is(Key, "ZVLP_VertMargin"))
    FVertMargin = ToFloat(Value);
  else if (Is(Key, "ZVLP_LineEndShape"))
    FLineEndShape = ToByte(Value, kZVLineEndShapeCount);
  else if (Is(Key, "ZVLP_LineShapeSize"))
    FLineShapeSize = ToInt(Value);
  else if (Is(Key, "ZVLP_LineStartShape"))
    FLineStartShape = ToByte(Value, kZVLineEndShapeCount);
  else if (Is(Key, "ZVLP_LineLength"))
    // Drawn at that length from the next rendering; the box is not refitted.
    FLineLength = ToInt(Value);
  else if (Is(Key, "ZVLP_IsRuler"))
    FIsRuler = ToBool(Value);
  else if (Is(Key, "ZVLP_RulerUnits"))
    FRulerUnits = TZVUnits(ToByte(Value, zvuMiles + 1));
  else if (Is(Key, "ZVLP_AutoSize"))
    SetAutoSize(ToBool(Value));
  else if (Is(Key, "ZVLP_SizeToFit"))
    SizeToFit();
  else
    return false;
  return true;
}

void TZVPolylineLayer::GetKindProperties(TStringList* Lines) {
  // PutPoints wants a plain vector, so the points are fetched one by one through GetPoint. An
  // empty polyline writes an empty value.
  std::vector<TPoint> points(size_t(FPoints.Count));
  for (Integer i = 0; i < FPoints.Count; ++i) points[size_t(i)] = GetPoint(i);
  PutPoints(Lines, "ZVLP_PolylinePoints", points);
  PutBool(Lines, "ZVLP_PolylineClosed", FPolylineClosed);
  PutBool(Lines, "ZVLP_AutoSize", FAutoSize);
}

bool TZVPolylineLayer::SetKindProperty(const std::string& Key, const std::string& Value) {
  if (Is(Key, "ZVLP_PolylinePoints")) {
    // The whole list is converted before ClearPoints, so a faulty text such as "1,2,3" throws
    // while the old points are still in place. An empty value is valid and leaves the polyline
    // without points.
    const std::vector<TPoint> points = ToPoints(Value);
    ClearPoints();
    for (const TPoint& p : points) AddPoint(p.X, p.Y, zvpbLayer, false);
  } else if (Is(Key, "ZVLP_PolylineClosed")) {
    FPolylineClosed = ToBool(Value);
  } else if (Is(Key, "ZVLP_AutoSize")) {
    FAutoSize = ToBool(Value);
  } else {
    return false;
  }
  return true;
}

void TZVAngleLayer::GetKindProperties(TStringList* Lines) {
  // Written in the flat form PutPoints uses. The reading side accepts exactly three points, so
  // three points must be written for the text to be taken back.
  PutPoints(Lines, "ZVLP_AnglePoints", {FPoints.begin(), FPoints.end()});
  PutFont(Lines, FFont.get());
  Put(Lines, "ZVLP_LabelText", FLabelText);
  PutInt(Lines, "ZVLP_AngleMode", FAngleMode);
}

bool TZVAngleLayer::SetKindProperty(const std::string& Key, const std::string& Value) {
  if (SetFontProperty(FFont.get(), Key, Value)) return true;
  // The layer's position and size are its own box's.
  if (Is(Key, "ZVLP_Width")) {
    // The counterpart of GetProperties, which writes MaxX under this key: the number is the box's
    // far edge, not a distance from MinX.
    FBox.MaxX = ToInt(Value);
    Changed(true);
  } else if (Is(Key, "ZVLP_Height")) {
    FBox.MaxY = ToInt(Value);
  } else if (Is(Key, "ZVLP_PosX")) {
    FBox.MinX = ToInt(Value);
  } else if (Is(Key, "ZVLP_PosY")) {
    FBox.MinY = ToInt(Value);
  } else if (Is(Key, "ZVLP_AnglePoints")) {
    const std::vector<TPoint> points = ToPoints(Value);
    // Checked before SetPoints, so a list of another length leaves the angle as it was: "1,2,3,4"
    // converts to two points and is refused.
    if (points.size() != 3) throw TBadValue{};
    SetPoints(points, zvpbLayer);
  } else if (Is(Key, "ZVLP_LabelText")) {
    FLabelText = Value;
  } else if (Is(Key, "ZVLP_AngleMode")) {
    SetAngleMode(ToByte(Value));
  } else if (Is(Key, "ZVLP_StartAngle")) {
    SetStartAngle(ToFloat(Value));
  } else if (Is(Key, "ZVLP_EndAngle")) {
    SetEndAngle(ToFloat(Value));
  } else if (Is(Key, "ZVLP_InvertAngle")) {
    // The value is not read, so even "ZVLP_InvertAngle=False" carries out the command.
    InvertAngle();
  } else {
    return false;
  }
  return true;
}

void TZVTextLayer::GetKindProperties(TStringList* Lines) {
  PutFont(Lines, FFont.get());
  PutInt(Lines, "ZVLP_BorderShape", FBorderShape);
  // Both texts may hold several lines, so they go through PutLongText. The other strings of this
  // layer are written as they are.
  PutLongText(Lines, "ZVLP_Text", FText);
  PutLongText(Lines, "ZVLP_RichText", FRichText);
  PutBool(Lines, "ZVLP_EnableFormatting", FEnableFormatting);
  PutBool(Lines, "ZVLP_AutoSize", FAutoSize);
  PutBool(Lines, "ZVLP_ReadOnly", FReadOnly);
  PutInt(Lines, "ZVLP_TextOverflow", FTextOverflow);
  PutInt(Lines, "ZVLP_TextAlignment", FTextAlignment);
  PutInt(Lines, "ZVLP_TextLayout", FTextLayout);
  PutBool(Lines, "ZVLP_WordWrap", FWordWrap);
  PutFloat(Lines, "ZVLP_HorzMargin", FHorzMargin);
  PutFloat(Lines, "ZVLP_VertMargin", FVertMargin);
  // The flag changes what DrawToPDF prints: with it set, the measured text takes the place of
  // FText. FText is still written above, so it survives a round trip.
  PutBool(Lines, "ZVLP_IsRuler", FIsRuler);
  PutInt(Lines, "ZVLP_RulerUnits", FRulerUnits);
  // This turns the border shape and is separate from the common ZVLP_Rotate; DrawToPDF passes it
  // to the canvas with the shape.
  PutFloat(Lines, "ZVLP_BorderRotate", FBorderRotate);
}

bool TZVTextLayer::SetKindProperty(const std::string& Key, const std::string& Value) {
  if (SetFontProperty(FFont.get(), Key, Value)) return true;
  if (Is(Key, "ZVLP_BorderShape"))
    FBorderShape = ToByte(Value, kZVShapeCount);
  else if (Is(Key, "ZVLP_Text"))
    FText = ToLongText(Value);
  else if (Is(Key, "ZVLP_RichText"))
    FRichText = ToLongText(Value);
  else if (Is(Key, "ZVLP_EnableFormatting"))
    FEnableFormatting = ToBool(Value);
  else if (Is(Key, "ZVLP_AutoSize"))
    SetAutoSize(ToBool(Value));
  else if (Is(Key, "ZVLP_ReadOnly"))
    FReadOnly = ToBool(Value);
  else if (Is(Key, "ZVLP_TextOverflow"))
    FTextOverflow = ToByte(Value);
  else if (Is(Key, "ZVLP_TextAlignment"))
    FTextAlignment = ToByte(Value);
  else if (Is(Key, "ZVLP_TextLayout"))
    FTextLayout = ToByte(Value);
  else if (Is(Key, "ZVLP_WordWrap"))
    FWordWrap = ToBool(Value);
  else if (Is(Key, "ZVLP_HorzMargin"))
    FHorzMargin = ToFloat(Value);
  else if (Is(Key, "ZVLP_VertMargin"))
    FVertMargin = ToFloat(Value);
  else if (Is(Key, "ZVLP_IsRuler"))
    FIsRuler = ToBool(Value);
  else if (Is(Key, "ZVLP_RulerUnits"))
    FRulerUnits = TZVUnits(ToByte(Value, zvuMiles + 1));
  else if (Is(Key, "ZVLP_BorderRotate"))
    FBorderRotate = ToFloat(Value);
  else if (Is(Key, "ZVLP_SizeToFit"))
    SizeToFit(0);
  else
    return false;
  // Reached by stored properties and by the ZVLP_SizeToFit command alike; SetProperty then calls
  // Changed.
  return true;
}
