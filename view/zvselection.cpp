#include "zvselection.h"
#include <algorithm>
#include <cstring>
#include "zvcodecframe.h"
#include "zvlastreason.h"
#include "zvmask.h"
#include "zvpixels.h"
#include "zvstreamhelpers.h"
#include "zvbinary.h"

TZVVectorizedSelection::TZVVectorizedSelection(TCanvas* ACanvas, TBitmap* ADotBitmap, Byte* ADotPixels,
                                               bool ASizeable, bool AAnimated, TColor AColor1, TColor AColor2)
    : Color1(AColor1),
      Color2(AColor2),
      Animated(AAnimated),
      Canvas(ACanvas),
      Sizeable(ASizeable),
      DotPixels(ADotPixels),
      DotBitmap(ADotBitmap) {}

void TZVVectorizedSelection::Append(Integer X, Integer Y) {
  if (Count + 1 > Capacity) Capacity = std::max(Capacity * 2, Count + 1);
  Points.push_back(TPoint{X, Y});
  ++Count;
}

void TZVVectorizedSelection::GrowBounds(Integer X, Integer Y) {
  Integer real = 0;
  for (Integer i = 0; i < Count && real < 2; ++i)
    if (!IsSeparator(i)) ++real;
  if (real == 1) {
    BoundsLeft = BoundsRight = X;
    BoundsTop = BoundsBottom = Y;
    return;
  }
  BoundsLeft = std::min(BoundsLeft, X);
  BoundsTop = std::min(BoundsTop, Y);
  BoundsRight = std::max(BoundsRight, X);
  BoundsBottom = std::max(BoundsBottom, Y);
}

void TZVVectorizedSelection::BeginPolygon(Integer Value) {
  // An empty store starts its values afresh.
  if (Count == 0) Values.clear();
  Values.push_back(Value);
  if (Count > 0 && !IsSeparator(Count - 1)) {
    Append(kSeparator, kSeparator);
    FKindBeforeLastPolygon = ShapeKind;
    ShapeKind = 0;
  }
}

void TZVVectorizedSelection::AddPoint(Integer X, Integer Y) {
  Append(X, Y);
  GrowBounds(X, Y);
  ShapeKind = 0;
}

void TZVVectorizedSelection::RemoveLastPoint() {
  if (Count > 0) {
    Points.pop_back();
    --Count;
  }
  while (Count > 0 && IsSeparator(Count - 1)) {
    Points.pop_back();
    --Count;
  }
  TrimValues();
  ShapeKind = 0;
  // The box is again that of the points left: grips, arrow keys and moves work from it, and a
  // dropped point must not widen it.
  RecomputeBounds();
}

void TZVVectorizedSelection::TrimValues() {
  // A removed polygon takes its value along: the next polygon must not inherit it.
  const size_t polys = size_t(PolygonCount());
  if (Count > 0 && Values.size() > polys) Values.resize(polys);
}

void TZVVectorizedSelection::RemoveLastPolygon() {
  Integer i = Count - 1;
  while (i >= 0 && !IsSeparator(i)) --i;
  if (i < 0) {
    Clear();
    return;
  }
  Points.resize(size_t(i));
  Count = i;
  TrimValues();
  // The store is again what it was before that polygon began: its box is that of the points left
  // (a dropped polygon must not widen what grips, arrow keys and moves work from), and its shape
  // is known one level deep.
  RecomputeBounds();
  ShapeKind = FKindBeforeLastPolygon;
  FKindBeforeLastPolygon = 0;
}

bool TZVVectorizedSelection::LastPolygonCoversPixel(Integer Width, Integer Height) const {
  Integer start = Count;
  while (start > 0 && !IsSeparator(start - 1)) --start;
  const Integer n = Count - start;
  if (n < 3) return false;
  const TPoint* p = Points.data() + start;
  Int64 minX = p[0].X, minY = p[0].Y, maxX = p[0].X, maxY = p[0].Y;
  for (Integer i = 1; i < n; ++i) {
    minX = std::min<Int64>(minX, p[i].X), maxX = std::max<Int64>(maxX, p[i].X);
    minY = std::min<Int64>(minY, p[i].Y), maxY = std::max<Int64>(maxY, p[i].Y);
  }
  // Filled alone into a mask of its box within the image: the far edges are exclusive, so the
  // box ends at the largest coordinates.
  const Int64 ox = std::max<Int64>(minX, 0), oy = std::max<Int64>(minY, 0);
  const Int64 w = std::min<Int64>(maxX, Width) - ox, h = std::min<Int64>(maxY, Height) - oy;
  if (w <= 0 || h <= 0) return false;
  std::vector<TPoint> moved(static_cast<size_t>(n));
  for (Integer i = 0; i < n; ++i) moved[size_t(i)] = TPoint{Integer(p[i].X - ox), Integer(p[i].Y - oy)};
  TZVMask scratch;
  scratch.Allocate(Integer(w), Integer(h), 1);
  scratch.FillPolygon(1, moved.data(), n);
  return !scratch.IsEmpty();
}

void TZVVectorizedSelection::Clear() {
  Points.clear();
  Points.shrink_to_fit();
  Count = Capacity = ShapeKind = FKindBeforeLastPolygon = 0;
}

void TZVVectorizedSelection::RecomputeBounds() {
  bool first = true;
  for (Integer i = 0; i < Count; ++i) {
    if (IsSeparator(i)) continue;
    const TPoint& p = Points[size_t(i)];
    if (first) {
      BoundsLeft = BoundsRight = p.X;
      BoundsTop = BoundsBottom = p.Y;
      first = false;
    }
    BoundsLeft = std::min(BoundsLeft, p.X);
    BoundsTop = std::min(BoundsTop, p.Y);
    BoundsRight = std::max(BoundsRight, p.X);
    BoundsBottom = std::max(BoundsBottom, p.Y);
  }
}

namespace {

// Keeps the box [Lo, Hi] moved by D inside 0..Limit.
Int64 LimitDelta(Int64 D, Int64 Lo, Int64 Hi, Int64 Limit) {
  if (Lo + D < 0) D = -Lo;
  if (Hi + D > Limit) D = Limit - Hi;
  return D;
}

}  // namespace

void TZVVectorizedSelection::MoveBy(Integer DX, Integer DY, Integer Width, Integer Height, bool CutBorders) {
  Int64 dx = DX, dy = DY;
  auto outside = [&] {
    return BoundsLeft + dx >= Width || BoundsTop + dy >= Height || BoundsRight + dx <= 0 || BoundsBottom + dy <= 0;
  };
  auto limit = [&] {
    dx = LimitDelta(dx, BoundsLeft, BoundsRight, Width);
    dy = LimitDelta(dy, BoundsTop, BoundsBottom, Height);
  };
  if (!CutBorders) {
    limit();
    if (outside()) return;
  } else if (outside()) {
    limit();
  }
  auto cx = [&](Int64 v) { return Integer(std::clamp<Int64>(v + dx, 0, Width)); };
  auto cy = [&](Int64 v) { return Integer(std::clamp<Int64>(v + dy, 0, Height)); };
  BoundsLeft = cx(BoundsLeft);
  BoundsRight = cx(BoundsRight);
  BoundsTop = cy(BoundsTop);
  BoundsBottom = cy(BoundsBottom);
  for (Integer i = 0; i < Count; ++i) {
    if (IsSeparator(i)) continue;
    Points[size_t(i)] = TPoint{cx(Points[size_t(i)].X), cy(Points[size_t(i)].Y)};
  }
}

Integer TZVVectorizedSelection::PolygonCount() const {
  if (Count == 0) return 0;
  Integer n = 1;
  for (Integer i = 0; i < Count; ++i)
    if (IsSeparator(i)) ++n;
  return n;
}

bool TZVVectorizedSelection::IsAxisRectangle() const {
  if (Count != 4) return false;
  // Each edge changes exactly one coordinate, and horizontal and vertical edges alternate.
  Integer kinds[4];
  for (Integer i = 0; i < 4; ++i) {
    const TPoint& a = Points[size_t(i)];
    const TPoint& b = Points[size_t((i + 1) % 4)];
    const bool dx = a.X != b.X, dy = a.Y != b.Y;
    if (dx == dy) return false;
    kinds[i] = dx ? 0 : 1;
  }
  return kinds[0] != kinds[1] && kinds[1] != kinds[2] && kinds[2] != kinds[3];
}

void TZVVectorizedSelection::FillMask(TZVMask* Mask) const {
  if (!Mask || Count == 0) return;
  // Polygons without their own entry (none should be) write the last value.
  std::vector<Integer> values(Values);
  const Integer polys = PolygonCount();
  if (Integer(values.size()) < polys) values.resize(size_t(polys), values.empty() ? 1 : values.back());
  // The mask's polygon break is the separator's X.
  Mask->FillPolygons(1, values.data(), Count, Points.data());
}

// ---------------------------------------------------------------------------------------------
// The selection stream

namespace {

void PutI32(std::vector<Byte>& Out, Integer V) {
  Out.resize(Out.size() + 4);
  ZVStoreLE32(Out.data() + Out.size() - 4, uint32_t(V));
}

}  // namespace

void TZVVectorizedSelection::SaveToStream(TStream* Stream) const {
  std::vector<Byte> out;
  out.reserve(size_t(Count) * 8 + size_t(Values.size()) * 4 + 32);
  PutI32(out, Count);
  for (Integer i = 0; i < Count; ++i) {
    PutI32(out, Points[size_t(i)].X);
    PutI32(out, Points[size_t(i)].Y);
  }
  for (Integer v : {BoundsLeft, BoundsTop, BoundsRight, BoundsBottom}) PutI32(out, v);
  PutI32(out, Integer(Values.size()));
  for (Integer v : Values) PutI32(out, v);
  Stream->WriteBuffer(out.data(), Int64(out.size()));
}

void WriteSelectionStream(TStream* Stream, const TZVVectorizedSelection& Store, TZVMask* Mask, bool Present,
                          Integer LayerX, Integer LayerY) {
  std::vector<Byte> head;
  PutI32(head, kZVSelectionStreamVersion);
  PutI32(head, Mask->Width());
  PutI32(head, Mask->Height());
  Stream->WriteBuffer(head.data(), Int64(head.size()));
  Store.SaveToStream(Stream);
  std::vector<Byte> tail;
  tail.push_back(Present ? 1 : 0);
  PutI32(tail, LayerX);
  PutI32(tail, LayerY);
  PutI32(tail, Store.ShapeKind);
  PutI32(tail, Mask->BitsPerPixel());
  for (Integer v : {Mask->Left, Mask->Top, Mask->Right, Mask->Bottom}) PutI32(tail, v);
  tail.push_back(Mask->Full ? 1 : 0);
  Stream->WriteBuffer(tail.data(), Int64(tail.size()));
  const Int64 bytes = Mask->RowLen() * Mask->Height();
  if (bytes <= 0) return;
  if (Mask->HasBits()) {
    Stream->WriteBuffer(Mask->GetBits(), bytes);
  } else {
    // An untouched mask holds no bits yet: its rows are zeros.
    const std::vector<Byte> zeros(size_t(Mask->RowLen()), 0);
    for (Integer y = 0; y < Mask->Height(); ++y) Stream->WriteBuffer(zeros.data(), Mask->RowLen());
  }
}

namespace {

// Raised by a read that runs short, and turned into the answer false (a failing device still
// raises its own error).
class ESelectionShort : public EReadError {
 public:
  using EReadError::EReadError;
};

// Reads through the bounded reader: a read that runs short raises naming its field (Require);
// the checks of counts and sizes answer false.
class TSelectionReader {
 public:
  explicit TSelectionReader(TZVBinaryReader& R) : FIn(R) {}
  Int64 Left() { return FIn.Remaining(); }
  Integer I32(const char* Field) {
    const Integer v = FIn.I32LE();
    FIn.Require<ESelectionShort>(Field);
    return v;
  }
  bool U8(const char* Field) {
    const Byte v = FIn.U8();
    FIn.Require<ESelectionShort>(Field);
    return v != 0;
  }
  // A count of items of ItemBytes each, all of which must still be in the stream.
  bool Count(Integer& N, Int64 ItemBytes, const char* Field) {
    N = I32(Field);
    return N >= 0 && Int64(N) * ItemBytes <= Left();
  }
  TZVBinaryReader& In() { return FIn; }

 private:
  TZVBinaryReader& FIn;
};

void ReadRect(TSelectionReader& R, Integer& Left, Integer& Top, Integer& Right, Integer& Bottom, const char* Field) {
  Left = R.I32(Field), Top = R.I32(Field), Right = R.I32(Field), Bottom = R.I32(Field);
}

bool ReadStorePart(TSelectionReader& R, TZVSelectionStreamData& D) {
  Integer n = 0;
  if (!R.Count(n, 8, "the selection's point count")) return false;
  D.Points.resize(size_t(n));
  for (TPoint& p : D.Points) p.X = R.I32("a selection point"), p.Y = R.I32("a selection point");
  ReadRect(R, D.BoundsLeft, D.BoundsTop, D.BoundsRight, D.BoundsBottom, "the selection's bounds");
  Integer polys = 1;
  for (const TPoint& p : D.Points)
    if (p.X == TZVVectorizedSelection::kSeparator && p.Y == TZVVectorizedSelection::kSeparator) ++polys;
  if (D.Version > 100000) {
    Integer m = 0;
    if (!R.Count(m, 4, "the selection's value count")) return false;
    D.Values.resize(size_t(m));
    for (Integer& v : D.Values) v = R.I32("a selection value");
  } else {
    // The oldest layouts keep no values: every polygon adds.
    D.Values.assign(size_t(D.Points.empty() ? 0 : polys), 1);
  }
  return true;
}

bool ReadMaskPart(TSelectionReader& R, TZVSelectionStreamData& D) {
  D.BitsPerPixel = R.I32("the selection mask's depth");
  if (D.BitsPerPixel != 1 && D.BitsPerPixel != 8) return false;
  ReadRect(R, D.MaskLeft, D.MaskTop, D.MaskRight, D.MaskBottom, "the selection mask's bounds");
  D.MaskFull = R.U8("the selection mask's full flag");
  D.RowLength = ZVRowLength64(D.MaskWidth, D.BitsPerPixel, 32);
  const Int64 bytes = D.RowLength * D.MaskHeight;
  if (D.RowLength < 0 || bytes > R.Left()) return false;
  D.MaskBits = R.In().TakeBytes(bytes);
  R.In().Require<ESelectionShort>("the selection mask's rows");
  return true;
}

bool ReadSelectionFields(TSelectionReader& R, TZVSelectionStreamData& D) {
  const Int64 start = R.In().Position();
  const Integer first = R.I32("the selection's version");
  if (first >= 100000 && first <= 101001) {
    D.Version = first;
  } else {
    D.Version = 0;
    R.In().SeekTo(start);
  }
  D.MaskWidth = R.I32("the selection mask's width");
  D.MaskHeight = R.I32("the selection mask's height");
  // An empty mask has no pixels; each side stays within the library's size limits all the same.
  if (D.MaskWidth < 0 || D.MaskHeight < 0 ||
      !ZVImageSizeWithinLimits(std::max(D.MaskWidth, 1), std::max(D.MaskHeight, 1)))
    return false;
  if (!ReadStorePart(R, D)) return false;
  D.Present = R.U8("the selection's present flag");
  D.LayerX = R.I32("the selection's layer position");
  D.LayerY = R.I32("the selection's layer position");
  if (D.Version > 100000) D.ShapeKind = R.I32("the selection's shape kind");
  if (D.ShapeKind < 0 || D.ShapeKind > 2) D.ShapeKind = 0;
  return ReadMaskPart(R, D);
}

}  // namespace

bool ReadSelectionStream(TStream* Stream, TZVSelectionStreamData& Data) {
  if (!Stream) return false;
  TZVBinaryReader in(Stream);
  TSelectionReader r(in);
  bool read = false;
  try {
    read = ReadSelectionFields(r, Data);
  } catch (const ESelectionShort& e) {
    // The answer is false, as for a bad count; what ran short stays readable.
    ZVKeepReason(e.what());
  }
  in.Finish();
  return read;
}
