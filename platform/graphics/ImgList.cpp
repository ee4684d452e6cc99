/*
 * Keeps equally sized pictures as 24-bit bitmaps, each with a per-pixel transparency table, cut
 * from strips that lie side by side in a source bitmap. Adding runs each cell through MakeEntry
 * with a test for clear pixels, and drawing consults the resulting table. Changes to the pictures
 * or their size end in Change, which notifies the registered links and then the list's own
 * handler. A link and its list point at each other, so whichever is destroyed first clears the
 * other's reference.
 */
#include "ImgList.h"

#include <algorithm>

TChangeLink::~TChangeLink() {
  if (FSender) FSender->UnRegisterChanges(this);
}

TCustomImageList::TCustomImageList(TComponent* AOwner) : TComponent(AOwner) {}

TCustomImageList::~TCustomImageList() {
  for (TChangeLink* l : FLinks) l->FSender = nullptr;
}

void TCustomImageList::SetSize(Integer AWidth, Integer AHeight) {
  if (AWidth < 1 || AHeight < 1) throw EInvalidOperation("Invalid image size");
  if (AWidth == FWidth && AHeight == FHeight) return;
  FWidth = AWidth;
  FHeight = AHeight;
  // The transparency tables are laid out with FWidth as their row stride, so existing entries
  // cannot outlive a size change.
  FImages.clear();
  Change();
}

TCustomImageList::TEntry TCustomImageList::MakeEntry(const TBitmap* Image, Integer Left,
                                                     const std::function<bool(Integer, Integer)>& IsClear) const {
  TEntry e;
  e.Image = std::make_unique<TBitmap>(FWidth, FHeight, pf24bit);
  // Starts fully transparent, so cell pixels beyond the source's right or bottom edge stay clear;
  // the loops visit only pixels inside both. With FWidth 16, pixel (3, 2) is element 35.
  e.Transparent.assign(size_t(FWidth) * FHeight, true);
  for (Integer y = 0; y < FHeight && y < Image->Height(); ++y)
    for (Integer x = 0; x < FWidth && Left + x < Image->Width(); ++x) {
      TColor c = Image->GetPixelColor(Left + x, y);
      e.Image->SetPixelColor(x, y, c);
      e.Transparent[size_t(y) * FWidth + x] = IsClear(Left + x, y);
    }
  return e;
}

Integer TCustomImageList::Add(const TBitmap* Image, const TBitmap* Mask) {
  if (!Image || Image->Empty()) return -1;
  Integer first = Count();
  auto clear = [Mask](Integer x, Integer y) {
    // Pixels the mask does not cover count as opaque.
    if (!Mask || x >= Mask->Width() || y >= Mask->Height()) return false;
    if (Mask->BitCount() == 1) return Mask->GetPixelValue(x, y) != 0;
    return (Mask->GetPixelColor(x, y) & 0xFFFFFF) == 0xFFFFFF;
  };
  // A source narrower than one cell still gives one padded picture, but a partial cell after full
  // ones is dropped: width 40 with 16-pixel cells gives cells at 0 and 16 only.
  for (Integer left = 0; left + FWidth <= std::max(Image->Width(), FWidth); left += FWidth) {
    FImages.push_back(MakeEntry(Image, left, clear));
    if (left + FWidth >= Image->Width()) break;
  }
  Change();
  return first;
}

Integer TCustomImageList::AddMasked(const TBitmap* Image, TColor MaskColor) {
  if (!Image || Image->Empty()) return -1;
  Integer first = Count();
  TColor key = ColorToRGBValue(MaskColor);
  // The top byte is stripped from the pixel only, so the key must have a zero top byte to match.
  auto clear = [Image, key](Integer x, Integer y) { return (Image->GetPixelColor(x, y) & 0xFFFFFF) == key; };
  // Unlike Add, this keeps a partial last cell: width 40 with 16-pixel cells gives three, the last
  // with 8 transparent columns.
  for (Integer left = 0; left < Image->Width(); left += FWidth) FImages.push_back(MakeEntry(Image, left, clear));
  Change();
  return first;
}

void TCustomImageList::Replace(Integer Index, const TBitmap* Image, const TBitmap* Mask) {
  if (Index < 0 || Index >= Count() || !Image) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  // A temporary list of the same cell size does the cutting; only its first cell is taken, and its
  // own Change reaches no listener of this list.
  TCustomImageList single(nullptr);
  single.SetSize(FWidth, FHeight);
  single.Add(Image, Mask);
  FImages[size_t(Index)] = std::move(single.FImages.front());
  Change();
}

void TCustomImageList::Delete(Integer Index) {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  FImages.erase(FImages.begin() + Index);
  Change();
}

void TCustomImageList::Clear() {
  if (FImages.empty()) return;
  FImages.clear();
  Change();
}

bool TCustomImageList::IsTransparentPixel(Integer Index, Integer X, Integer Y) const {
  if (Index < 0 || Index >= Count() || X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return true;
  return FImages[size_t(Index)].Transparent[size_t(Y) * FWidth + X];
}

void TCustomImageList::Draw(TCanvas* Canvas, Integer X, Integer Y, Integer Index, bool Enabled) {
  if (!Canvas || Index < 0 || Index >= Count()) return;
  const TEntry& e = FImages[size_t(Index)];
  if (Enabled) {
    for (Integer y = 0; y < FHeight; ++y)
      for (Integer x = 0; x < FWidth; ++x)
        if (!e.Transparent[size_t(y) * FWidth + x]) Canvas->SetPixels(X + x, Y + y, e.Image->GetPixelColor(x, y));
    return;
  }
  // The greyed look: every opaque pixel that is not white is part of the shape.
  auto shape = [&](Integer x, Integer y) {
    return !e.Transparent[size_t(y) * FWidth + x] && (e.Image->GetPixelColor(x, y) & 0xFFFFFF) != 0xFFFFFF;
  };
  // The highlight goes first, one pixel right and down, so the shadow pass at the true position
  // overwrites it where they overlap, leaving a light lower-right edge.
  for (int pass = 0; pass < 2; ++pass) {
    TColor c = pass == 0 ? clBtnHighlight : clBtnShadow;
    Integer d = pass == 0 ? 1 : 0;
    for (Integer y = 0; y < FHeight; ++y)
      for (Integer x = 0; x < FWidth; ++x)
        if (shape(x, y)) Canvas->SetPixels(X + x + d, Y + y + d, c);
  }
}

void TCustomImageList::GetBitmap(Integer Index, TBitmap* Image) {
  if (!Image) return;
  Image->SetPixelFormat(pf24bit);
  Image->SetSize(FWidth, FHeight);
  Image->Canvas()->Brush()->SetStyle(bsSolid);
  // Draw skips transparent pixels, so they keep the canvas brush's colour from this fill.
  Image->Canvas()->FillRect(TRect{0, 0, FWidth, FHeight});
  Draw(Image->Canvas(), 0, 0, Index, true);
}

void TCustomImageList::RegisterChanges(TChangeLink* Link) {
  if (!Link || std::find(FLinks.begin(), FLinks.end(), Link) != FLinks.end()) return;
  // A link belongs to one list at a time, so it leaves its old list before joining this one.
  if (Link->FSender) Link->FSender->UnRegisterChanges(Link);
  Link->FSender = this;
  FLinks.push_back(Link);
}

void TCustomImageList::UnRegisterChanges(TChangeLink* Link) {
  auto it = std::find(FLinks.begin(), FLinks.end(), Link);
  if (it == FLinks.end()) return;
  (*it)->FSender = nullptr;
  FLinks.erase(it);
}

void TCustomImageList::Change() {
  // Iterates over a copy because a handler may register or unregister links, which would
  // invalidate iterators into FLinks.
  for (TChangeLink* l : std::vector<TChangeLink*>(FLinks))
    if (l->OnChange) l->OnChange(this);
  if (OnChange) OnChange(this);
}
