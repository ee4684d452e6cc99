// An image list: equal-sized images with their transparency masks, drawn enabled or greyed, and
// the change link through which controls that show its images hear of changes.
#pragma once
#include <functional>
#include <memory>
#include <vector>
#include "Canvas.h"
#include "Components.h"
#include "Graphics.h"

class TCustomImageList;

// A control's registration with an image list; it is told of every change and unregisters itself
// when freed (the list forgets links when it goes first).
class TChangeLink : public TObject {
 public:
  TChangeLink() = default;
  ~TChangeLink() override;
  TChangeLink(const TChangeLink&) = delete;
  TChangeLink& operator=(const TChangeLink&) = delete;
  TCustomImageList* Sender() const { return FSender; }
  TNotifyEvent OnChange;

 private:
  friend class TCustomImageList;
  TCustomImageList* FSender = nullptr;
};

class TCustomImageList : public TComponent {
 public:
  explicit TCustomImageList(TComponent* AOwner);
  ~TCustomImageList() override;

  Integer Width() const { return FWidth; }
  Integer Height() const { return FHeight; }
  // A new size empties the list. Sizes below 1 raise EInvalidOperation.
  void SetWidth(Integer Value) { SetSize(Value, FHeight); }
  void SetHeight(Integer Value) { SetSize(FWidth, Value); }
  void SetSize(Integer AWidth, Integer AHeight);
  Integer Count() const { return Integer(FImages.size()); }

  // Adds the images of a picture as wide as a multiple of Width (one per Width columns, rows
  // beyond Height left out). Pixels where Mask (any format; nil: none) is white, or set in a
  // 1-bit mask, are transparent. Returns the index of the first image added.
  Integer Add(const TBitmap* Image, const TBitmap* Mask);
  // Pixels of MaskColor are transparent.
  Integer AddMasked(const TBitmap* Image, TColor MaskColor);
  void Replace(Integer Index, const TBitmap* Image, const TBitmap* Mask);
  void Delete(Integer Index);
  void Clear();

  // Draws image Index at X, Y: its opaque pixels as they are, or greyed (the shape of its dark
  // pixels in clBtnHighlight one pixel right and down, then in clBtnShadow) when not Enabled.
  // An index outside the list draws nothing.
  void Draw(TCanvas* Canvas, Integer X, Integer Y, Integer Index, bool Enabled = true);
  // The image on a background of Image's brush colour (Image takes the list's size, 24 bits).
  void GetBitmap(Integer Index, TBitmap* Image);
  bool IsTransparentPixel(Integer Index, Integer X, Integer Y) const;

  void RegisterChanges(TChangeLink* Link);
  void UnRegisterChanges(TChangeLink* Link);
  TNotifyEvent OnChange;

 protected:
  virtual void Change();

 private:
  struct TEntry {
    std::unique_ptr<TBitmap> Image;  // 24 bits
    std::vector<bool> Transparent;
  };
  TEntry MakeEntry(const TBitmap* Image, Integer Left, const std::function<bool(Integer, Integer)>& IsClear) const;
  Integer FWidth = 16, FHeight = 16;
  std::vector<TEntry> FImages;
  std::vector<TChangeLink*> FLinks;
};

class TImageList : public TCustomImageList {
 public:
  using TCustomImageList::TCustomImageList;
};
