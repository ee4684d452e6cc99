// The slot for an animation layout of the thumbnail view: an object that, once attached, takes
// over where the images lie, which one a point hits and how they are painted (a carousel, a
// stack, a wall). The view ships no concrete layout; it calls only the operations below.
#pragma once
#include <vector>
#include "SysTypes.h"

class TZVBitmap;

// A rectangle by its left, top, width and height.
struct TZVAnimationRect {
  Integer Left = 0, Top = 0, Width = 0, Height = 0;
};

// One image of the layout; the corner points, in window coordinates, are what hit tests use.
struct TZVAnimationImageInfo {
  virtual ~TZVAnimationImageInfo() = default;
  TPoint Corners[4]{};
};

class TZVAnimationLayout {
 public:
  TZVAnimationLayout() = default;
  virtual ~TZVAnimationLayout();
  TZVAnimationLayout(const TZVAnimationLayout&) = delete;
  TZVAnimationLayout& operator=(const TZVAnimationLayout&) = delete;

  // Told after items First .. Last were made new.
  virtual void ItemsChanged(Integer First, Integer Last) {}
  virtual void Arrange() = 0;
  // Gives a change counter of the layout's own.
  virtual Integer Changed() = 0;
  virtual void Reserved() {}
  // Paints every image into the view's back buffer.
  virtual void Paint(TZVBitmap* Bitmap) = 0;

  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  TZVAnimationImageInfo* Item(Integer I) const { return I >= 0 && I < Count() ? FItems[I] : nullptr; }
  void SetCount(Integer N);
  void InsertItem(Integer I);
  void DeleteItem(Integer I);
  void DeleteItems(Integer First, Integer Last);
  void Update() {
    Arrange();
    Changed();
  }
  Integer Current() const { return FCurrent; }
  void SetCurrent(Integer I);
  Integer ViewWidth() const { return FViewWidth; }
  Integer ViewHeight() const { return FViewHeight; }
  void SetViewWidth(Integer W);
  void SetViewHeight(Integer H);
  // The item under a point: the current one first, then those before it (nearest first), then
  // those after it; -1 for none.
  Integer HitTest(Integer X, Integer Y) const;
  // The scroll bar's thumb and track, edges included.
  bool InThumb(Integer X, Integer Y) const;
  bool InTrack(Integer X, Integer Y) const;
  // Makes the item under track position X current; nothing without items or track width.
  void MoveThumbTo(Integer X);

  bool NeedsPainting = false;
  TZVAnimationRect ThumbRect, TrackRect;
  bool ShowScrollBar = false;

 protected:
  // A new item for the list (a layout may keep more per image).
  virtual TZVAnimationImageInfo* NewItem() { return new TZVAnimationImageInfo; }

 private:
  void FreeItems();
  std::vector<TZVAnimationImageInfo*> FItems;
  Integer FCurrent = 0;
  Integer FViewWidth = 0, FViewHeight = 0;
};
