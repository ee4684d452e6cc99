// The selection's working form: TZVVectorizedSelection, closed polygons in bitmap coordinates,
// each carrying the value it writes into the view's selection mask; and the selection stream
// (the polygon store and the mask, as the view saves and loads them and the undo store keeps
// them).
#pragma once
#include <cstdint>
#include <vector>
#include "Classes.h"
#include "Colors.h"
#include "SysTypes.h"

class TCanvas;
class TBitmap;
class TZVMask;

class TZVVectorizedSelection : public TObject {
 public:
  // The X and Y of the point that separates two polygons.
  static constexpr Integer kSeparator = 0xFFFFF;

  TZVVectorizedSelection(TCanvas* Canvas, TBitmap* DotBitmap, Byte* DotPixels, bool Sizeable, bool Animated,
                         TColor Color1, TColor Color2);

  void BeginPolygon(Integer Value);
  void AddPoint(Integer X, Integer Y);
  void RemoveLastPoint();
  void RemoveLastPolygon();
  void Clear();
  void MoveBy(Integer DX, Integer DY, Integer Width, Integer Height, bool CutBorders);
  Integer PolygonCount() const;
  bool IsEmpty() const { return Count == 0; }
  bool IsAxisRectangle() const;
  void FillMask(TZVMask* Mask) const;
  // Whether the last polygon, filled alone into a Width x Height mask, selects any pixel.
  bool LastPolygonCoversPixel(Integer Width, Integer Height) const;
  bool IsSeparator(Integer I) const { return Points[size_t(I)].X == kSeparator && Points[size_t(I)].Y == kSeparator; }
  // The bounds taken again from every point (after a load or a rebuild).
  void RecomputeBounds();

  // The store's part of the selection stream (fields 4 to 8).
  void SaveToStream(TStream* Stream) const;

  Integer Capacity = 0;
  std::vector<TPoint> Points;
  Integer Count = 0;
  std::vector<Integer> Values;
  TColor Color1 = clBlack, Color2 = clWhite;
  bool Animated = true;
  Integer Phase = 0;
  Integer DashCounter = 0;
  TCanvas* Canvas = nullptr;
  Integer BoundsLeft = 0, BoundsTop = 0, BoundsRight = 0, BoundsBottom = 0;
  bool Visible = true;
  bool Sizeable = true;
  bool ShowCenter = false;
  Byte* DotPixels = nullptr;
  TBitmap* DotBitmap = nullptr;
  Integer ShapeKind = 0;  // 0 free polygons, 1 axis-aligned rectangle, 2 ellipse

 private:
  // The shape kind the store had before its last polygon began, given back when that polygon is
  // removed.
  Integer FKindBeforeLastPolygon = 0;
  void Append(Integer X, Integer Y);
  void GrowBounds(Integer X, Integer Y);
  void TrimValues();
};

// What a selection stream holds, read and checked in full before anything of the view changes.
struct TZVSelectionStreamData {
  Integer Version = 0;
  Integer MaskWidth = 0, MaskHeight = 0;
  std::vector<TPoint> Points;
  Integer BoundsLeft = 0, BoundsTop = 0, BoundsRight = 0, BoundsBottom = 0;
  std::vector<Integer> Values;
  bool Present = false;
  Integer LayerX = 0, LayerY = 0;
  Integer ShapeKind = 0;
  Integer BitsPerPixel = 1;
  Integer MaskLeft = 0, MaskTop = 0, MaskRight = 0, MaskBottom = 0;
  bool MaskFull = false;
  std::vector<Byte> MaskBits;  // MaskHeight rows of RowLength bytes, bottom row first
  Int64 RowLength = 0;
};

constexpr Integer kZVSelectionStreamVersion = 100001;

// Writes the stream of a store, a mask and the flags.
void WriteSelectionStream(TStream* Stream, const TZVVectorizedSelection& Store, TZVMask* Mask, bool Present,
                          Integer LayerX, Integer LayerY);
// Reads a whole stream into Data; false (Data unusable, the stream's position undefined) when a
// count or size is negative, larger than what is left, than the pixel limit or than 64-bit
// arithmetic holds, when the depth is neither 1 nor 8, or when the stream ends early (then the
// field that ran short is kept as the thread's last reason, ZVLastReason).
bool ReadSelectionStream(TStream* Stream, TZVSelectionStreamData& Data);
