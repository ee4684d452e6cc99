// TRadudizMView: the image list, the thumbnail store and the per-image accessors.
#include <algorithm>
#include "radudizmio.h"
#include "zvdict.h"
#include "zvformatdetect.h"
#include "zvioparams.h"
#include "zvmultiparams.h"
#include "zvmview.h"
#include "zvmviewanim.h"
#include "zvsettings.h"
#include "StrUtils.h"
#include "zvtexthelpers.h"
#include "zvvirtlist.h"
#include "zvscopeexit.h"

namespace {

// The dates go through locals, so Created and Modified are written only on success; on failure the
// caller's values stay as they were.
bool MViewDefaultFileInfo(const std::string& Name, Int64& Size, double& Created, double& Modified) {
  TDateTime c = 0, m = 0;
  if (!GetFileInfo(Name, Size, c, m)) return false;
  Created = c;
  Modified = m;
  return true;
}

}  // namespace

// FList is a plain pointer set here to the object FOwnList owns. Comparing the two is how the rest
// of the class tells its own list from an attached one, so both must be set together.
void TRadudizMView::CreateOwnList() {
  FOwnList = TZVCustomMultiBitmap::CreateWithStorage(true);
  FList = FOwnList.get();
  FList->SetOwnerBrowser(this);
  FList->DefaultBackground = Background();
  if (!FileInfoReader) FileInfoReader = MViewDefaultFileInfo;
  // Comes after FList is set, because the new store takes its temporary-file flag and its mapping
  // limit from the list.
  RecreateThumbnailStore();
}

// Forgets the selection, then either detaches from an outside list or deletes the own list's
// images one by one through DeleteImage, so that OnDestroyImage still fires for them. FDestroying
// is set first and keeps the clearing and attaching methods from raising OnChanged.
void TRadudizMView::DestroyImages() {
  FDestroying = true;
  // Must run while FSelectedIndex is still valid: the bitmap is given back to the list under that
  // index.
  ReleaseSelectedBitmap(false);
  FMultiSelected.clear();
  FSelectedIndex = -1;
  if (FList && FList != FOwnList.get()) {
    // An outside list lives on without this view's thumbnails.
    for (Integer i = 0; i < FList->GetCount(); ++i) Info(i)->Thumbnail = nullptr;
    FList->SetOwnerBrowser(nullptr);
    FList = nullptr;
    return;
  }
  DeleteImagesFromTheEnd();
}

// The common index check of the class: null means no list or an index outside 0 .. count - 1.
// Methods taking an index from a caller test this result instead of repeating the range check.
TZVImageInfo* TRadudizMView::Info(Integer Index) const {
  if (!FList || Index < 0 || Index >= FList->GetCount()) return nullptr;
  return FList->GetImageInfo(Index);
}

Integer TRadudizMView::GetImageCount() const { return FList ? FList->GetCount() : 0; }

// Only the own list is bracketed; an attached list gets no BeginUpdate from here, and
// EndListUpdate applies the same test so that the calls stay paired. FList must not be switched
// between the two.
void TRadudizMView::BeginListUpdate() {
  if (FList && FList == FOwnList.get()) FList->BeginUpdate();
}

void TRadudizMView::EndListUpdate() {
  if (FList && FList == FOwnList.get()) FList->EndUpdate();
}

void TRadudizMView::RecreateThumbnailStore() {
  // The thumbnail pointers lead into the store that is about to be replaced, so they are cleared
  // first. They are not deleted singly because the old store goes as a whole on the next line.
  for (Integer i = 0; i < GetImageCount(); ++i) Info(i)->Thumbnail = nullptr;
  FThumbStore = std::make_unique<TZVVirtualImageList>("ICACHE", FList->UseTemporaryFile());
  FThumbStore->MappingLimit = FList->ImageCacheSize();
}

Integer TRadudizMView::ImageCacheSize() const { return FList ? FList->ImageCacheSize() : 10; }

void TRadudizMView::SetImageCacheSize(Integer Value) {
  FList->SetImageCacheSize(Value);
  FThumbStore->MappingLimit = Value;
}

// Frees the store's entry and clears the pointer together, so a second call for the same image
// does nothing.
void TRadudizMView::DropThumbnail(Integer Index) {
  TZVImageInfo* info = Info(Index);
  if (!info || !info->Thumbnail) return;
  FThumbStore->DeleteImage(info->Thumbnail);
  info->Thumbnail = nullptr;
}

void TRadudizMView::DropAllThumbnails() {
  for (Integer i = 0; i < GetImageCount(); ++i) DropThumbnail(i);
  FIconCache->Clear();
}

// Frees the full pictures that can be had again, from a file name or from an ID with a request
// handler to serve it. An ID alone is not enough: without a handler the picture would be lost.
void TRadudizMView::ReleaseReloadableImages() {
  bool idSource = OnImageIDRequest || OnImageIDRequestEx || (FList && FList->HasImageIDRequest());
  for (Integer i = 0; i < GetImageCount(); ++i) {
    TZVImageInfo* info = Info(i);
    bool reloadable = !info->FileName().empty() || (info->ID >= 0 && idSource);
    // The bitmap checked out for the current image is not pulled from under its user.
    if (!reloadable || !info->Image || (i == FSelectedIndex && FSelBitmap)) continue;
    FList->ImageStore()->DeleteImage(info->Image);
    info->Image = nullptr;
  }
}

// Made on first use. The event handlers are copied at that moment; later calls return the same
// component as it is. AttachMultiBitmap deletes it, and the next call here then makes one for the
// new list.
TRadudizMIO* TRadudizMView::GetMIOComponent() {
  if (FMIO) return FMIO;
  FMIO = new TRadudizMIO(this);
  FMIO->SetAttachedMView(this);
  FMIO->OnProgress = FOnProgress;
  FMIO->OnFinishWork = FOnFinishWork;
  FMIO->OnAcquireBitmap = FOnAcquireBitmap;
  return FMIO;
}

TRadudizProc* TRadudizMView::GetProcComponent() {
  if (FSelectedIndex < 0) SelectImage(0);
  if (!FProc) {
    FProc = new TRadudizProc(this);
    FProc->SetAttachedRadudiz(this);
    FProc->OnProgress = FOnProgress;
    FProc->OnFinishWork = FOnFinishWork;
    FProc->OnUndoRedo = [this](TObject* Sender, bool bIsUndo, TZVUndoSource Source, TObject* UndoObj, Integer iIndex,
                               bool& bHandled) { ProcUndoRedo(Sender, bIsUndo, Source, UndoObj, iIndex, bHandled); };
  }
  // Repeated on each call, since the selection may have moved since the component was made.
  FProc->SetTargetImageIndex(FSelectedIndex);
  return FProc;
}

void TRadudizMView::ProcUndoRedo(TObject* Sender, bool bIsUndo, TZVUndoSource Source, TObject* UndoObj,
                                 Integer iIndex, bool& bHandled) {
  // Returning with bHandled untouched leaves these entries to the component's own undo.
  if (Source != zvuImage || iIndex < 0) return;
  if (OnUndoRedo) {
    OnUndoRedo(Sender, bIsUndo, Source, UndoObj, iIndex, bHandled);
    if (bHandled) return;
  }
  // Handled here whatever follows: the component's own restore would write into the selected
  // image, which need not be the one the entry was taken from.
  bHandled = true;
  auto* saved = dynamic_cast<TZVBitmap*>(UndoObj);
  if (!saved || !Info(iIndex)) return;
  // The selected image is restored inside its checked-out bitmap, which stays checked out, so
  // holders of that pointer see the change. Another image is checked out, overwritten and written
  // back, which also drops its thumbnail.
  if (iIndex == FSelectedIndex) {
    if (TZVBitmap* sel = GetImageBitmap()) sel->AssignFrom(saved, true);
  } else if (TZVBitmap* b = ObtainImageBitmap(iIndex)) {
    b->AssignFrom(saved, true);
    ReleaseImageBitmap(iIndex, b, true);
  }
  Relayout(true, false);
}

// ---- the list operations ----

void TRadudizMView::InsertImage(Integer Index, Integer SelectMode) {
  StopPlayingFirst();
  FList->InsertImage(Index);
  // Clamped after the insertion, so the count already includes the new image: with 3 images
  // before, an Index of 99 gives min(99, 3) = 3, the last place.
  Integer idx = std::clamp(Index, 0, GetImageCount() - 1);
  // Images after the insertion point move one place on; so does their selection.
  if (FSelectedIndex >= idx) ++FSelectedIndex;
  for (Integer& s : FMultiSelected)
    if (s >= idx) ++s;
  // SelectMode 2 selects the new image in any case, 1 only when nothing is selected, and 0 leaves
  // the selection alone.
  if (SelectMode == 2 || (SelectMode == 1 && FSelectedIndex < 0)) {
    MakeCurrent(idx);
    FAnchor = idx;
  }
  if (OnCreateImage) OnCreateImage(this, idx);
  if (FAnimation && FImagesUpdate == 0) FAnimation->InsertItem(idx);
  NotifyListeners(zvlkImageChanged);
  // A negative count means unknown; CheckedCount counts again when next asked.
  FCheckedCount = -1;
  Relayout(false, SelectMode != 0 && KeepSelectionVisible);
}

// Call this before the entry leaves the list, because giving back the selected bitmap still needs
// it under its old index.
void TRadudizMView::ForgetDeletedSelection(Integer Index) {
  if (FSelectedIndex == Index) {
    ReleaseSelectedBitmap(false);
    FSelectedIndex = -1;
  } else if (FSelectedIndex > Index) {
    --FSelectedIndex;
  }
  // Erase before shifting. Deleting 3 from {1, 3, 4} gives {1, 4} and then {1, 3}; shifting first
  // would turn 4 into 3 and the erase would remove it as well.
  std::erase(FMultiSelected, Index);
  for (Integer& s : FMultiSelected)
    if (s > Index) --s;
}

bool TRadudizMView::DeleteImage(Integer Index, bool KeepSelection) {
  StopPlayingFirst();
  if (!Info(Index)) return false;
  // Done while Index still leads to this entry: the loader is searched by the entry's address,
  // which is useless once the entry is gone.
  CancelImageLoad(Index);
  // Remembered here because both the deselection and ForgetDeletedSelection change FSelectedIndex,
  // and the new target is worked out from the old one.
  Integer previous = FSelectedIndex;
  if (!KeepSelection) DeselectAll();
  // Raised before anything is removed, so the handler can still read the image by its index.
  if (OnDestroyImage) OnDestroyImage(this, Index);
  DropThumbnail(Index);
  ForgetDeletedSelection(Index);
  FList->DeleteImage(Index);
  // Keeps the places in step with the indexes until the next layout. The size test covers images
  // added since the last layout, which have no place yet.
  if (Index < static_cast<Integer>(FPlaces.size())) FPlaces.erase(FPlaces.begin() + Index);
  if (FAnimation && FImagesUpdate == 0) FAnimation->DeleteItem(Index);
  if (!KeepSelection) {
    Integer count = GetImageCount(), target = -1;
    // The count is already the reduced one. With 5 selected, deleting 2 selects 4, the same image
    // at its new index. Deleting the selected last image 3 of 4 gives min(3, 2) = 2, its
    // neighbour. Deleting the sole image gives -1, and nothing is selected.
    if (previous >= 0 && previous != Index) target = previous > Index ? previous - 1 : previous;
    else if (previous == Index) target = std::min(Index, count - 1);
    if (target >= 0) {
      MakeCurrent(target);
      FAnchor = target;
    }
  }
  NotifyListeners(zvlkImageChanged);
  FCheckedCount = -1;
  Relayout(false, false);
  return true;
}

void TRadudizMView::DeleteImagesFromTheEnd() {
  // One layout afterwards, not one per image.
  BeginPaintLock();
  // The scope exit ends the paint lock even when a deletion throws.
  const auto restore = ZVOnScopeExit([&] { EndPaintLockQuietly(); });
  // Counting down keeps the remaining indexes valid, as a deletion moves only the images behind
  // it. KeepSelection is true so that no neighbour is selected after each step.
  for (Integer i = GetImageCount() - 1; i >= 0; --i) DeleteImage(i, true);
}

void TRadudizMView::DeleteAllImages() {
  StopPlayingFirst();
  if (!FDestroying) StopLoading();
  DeselectAll();
  DeleteImagesFromTheEnd();
  FAnchor = -1;
  Relayout(false, false);
  if (!FDestroying && OnChanged) OnChanged(this);
}

// Goes further than DeleteAllImages: it also empties the component's parameters and the list
// itself, and starts a fresh thumbnail store.
void TRadudizMView::Clear() {
  if (!FDestroying) StopLoading();
  DeselectAll();
  DeleteImagesFromTheEnd();
  FAnchor = -1;
  GetMIOComponent()->GetMultiParams()->Clear();
  FList->Clear();
  FCheckedCount = -1;
  DropAllThumbnails();
  RecreateThumbnailStore();
  FIconCache->Clear();
  Relayout(true, false);
  if (!FDestroying && OnChanged) OnChanged(this);
}

void TRadudizMView::FillWithFileFrames(const std::string& FileName, bool Append) {
  // An animation layout is told the new count once, when it is attached again.
  TZVAnimationLayout* animation = FAnimation;
  FAnimation = nullptr;
  // Covers the exceptional way out only: it puts the pointer back if the filling throws. The
  // normal path dismisses it, restores the pointer itself and then synchronises the layout.
  auto reattach = ZVOnScopeExit([this, animation] {
    if (animation) FAnimation = animation;
  });
  BeginPaintLock();
  ZVFinally(
      [&] {
        GetMIOComponent()->SetAbortFlag(false);
        if (!Append) Clear();
        Integer frames = GetFileFrameCount(FileName);
        for (Integer n = 0; n < frames; ++n) {
          Integer idx = GetImageCount();
          InsertImage(idx, 0);
          // Only the name is stored; no pixels are read here. A file with 3 frames adds names
          // ending in ::0, ::1 and ::2, which IsFrameName later splits again. Such names are
          // refused by the background queue, so the frames are loaded on the spot.
          FList->SetImageFileName(idx, Utf8ToUtf16(FileName + "::" + std::to_string(n)));
          if (OnImageAdded) OnImageAdded(this, idx);
          if (OnChanged) OnChanged(this);
        }
      },
      [&] { EndPaintLock(); });
  reattach.Dismiss();
  FAnimation = animation;
  SyncAnimationLayout(true);
}

void TRadudizMView::Assign(TObject* Source) {
  // The list's images and store are replaced: nothing may stay checked out of them, and the
  // thumbnails of the old images go with them, and no load may still store into them.
  StopLoading();
  DeselectAll();
  DropAllThumbnails();
  FList->AssignFrom(Source, false);
  FCheckedCount = -1;
  // After AssignFrom, so that the entries taken over start without a thumbnail pointer and the
  // store follows the list's new settings.
  RecreateThumbnailStore();
  Relayout(true, false);
  if (OnChanged) OnChanged(this);
}

// Switches the view to List, or to a new own list when List is null. What belongs to the old list
// must be given back before FList changes.
void TRadudizMView::AttachMultiBitmap(TZVCustomMultiBitmap* List) {
  // The loader works under the list's lock: it ends with the list and starts again on the new one.
  const bool loading = FLoad != nullptr && !FDestroying;
  if (loading) ShutDownLoading();
  // Written back, so that edits made in the checked-out bitmap reach the old list. It needs both
  // the old FList and the old FSelectedIndex.
  ReleaseSelectedBitmap(true);
  FMultiSelected.clear();
  FSelectedIndex = -1;
  if (FList && FList != FOwnList.get()) {
    // The outside list may outlive this view's store, so its entries must not keep pointers into
    // it.
    for (Integer i = 0; i < FList->GetCount(); ++i) Info(i)->Thumbnail = nullptr;
    FList->SetOwnerBrowser(nullptr);
  }
  // The component worked on the list being replaced.
  delete FMIO;
  FMIO = nullptr;
  if (List) {
    FList = List;
    FList->SetOwnerBrowser(this);
    // The own list goes unless it is the one being attached.
    if (FOwnList.get() != List) FOwnList.reset();
  } else {
    CreateOwnList();
  }
  FCheckedCount = -1;
  RecreateThumbnailStore();
  if (loading) StartLoading();
  FIconCache->Clear();
  Relayout(true, false);
  if (!FDestroying) NotifyListeners(zvlkImageChanged);
  if (!FDestroying && OnChanged) OnChanged(this);
}

void TRadudizMView::UpdateImagesFor(Integer Reason) {
  // Kept until Update reads it and sets it back to 0.
  FUpdateReason = static_cast<Byte>(Reason);
  Relayout(true, false);
  NotifyListeners(zvlkImageChanged);
}

// ---- per image ----

Integer TRadudizMView::GetImageKind(Integer Index) {
  TZVImageInfo* info = Info(Index);
  if (!info) return 0;
  if (IsFolderStatus(info->Kind)) return 2;
  // By name alone, without opening the file: 0 for a readable name, 1 for another; folders gave 2
  // above. An index outside the list also answers 0.
  return IsReadableFileName(Utf16ToUtf8(info->FileName()), true) ? 0 : 1;
}

WideString TRadudizMView::GetImageFileName(Integer Index) const {
  TZVImageInfo* info = Info(Index);
  return info ? info->FileName() : WideString();
}

void TRadudizMView::SetImageFileName(Integer Index, const WideString& Name) {
  if (Info(Index)) FList->SetImageFileName(Index, Name);
}

WideString TRadudizMView::GetImageText(Integer Index, TZVMTextPos Pos) const {
  // A bad position raises even when the index is invalid, whereas StoreImageText ignores it
  // silently.
  if (Pos > zvmtpInfo) throw EZVException("Invalid Pos");
  TZVImageInfo* info = Info(Index);
  if (!info) return WideString();
  return Pos == zvmtpTop ? info->TopText : (Pos == zvmtpBottom ? info->BottomText : info->InfoText);
}

void TRadudizMView::StoreImageText(Integer Index, TZVMTextPos Pos, const WideString& Text) {
  TZVImageInfo* info = Info(Index);
  if (!info || Pos > zvmtpInfo) return;
  (Pos == zvmtpTop ? info->TopText : (Pos == zvmtpBottom ? info->BottomText : info->InfoText)) = Text;
  if (!Text.empty()) MeasureTextHeight(Pos, true);
  Relayout(true, false);
}

Integer TRadudizMView::GetImageWidth(Integer Index) { return Info(Index) ? FList->GetImageWidth(Index) : 0; }
Integer TRadudizMView::GetImageHeight(Integer Index) { return Info(Index) ? FList->GetImageHeight(Index) : 0; }

Integer TRadudizMView::GetImageOriginalWidth(Integer Index) const {
  TZVImageInfo* info = Info(Index);
  if (!info) return 0;
  if (info->Image) return FList->ImageStore()->GetOriginalWidth(info->Image);
  // With the full picture released, the size comes from the copy that StoreThumbnail left with the
  // thumbnail; with neither present it is 0.
  return info->Thumbnail ? FThumbStore->GetOriginalWidth(info->Thumbnail) : 0;
}

Integer TRadudizMView::GetImageOriginalHeight(Integer Index) const {
  TZVImageInfo* info = Info(Index);
  if (!info) return 0;
  if (info->Image) return FList->ImageStore()->GetOriginalHeight(info->Image);
  return info->Thumbnail ? FThumbStore->GetOriginalHeight(info->Thumbnail) : 0;
}

void TRadudizMView::SetImageOriginalWidth(Integer Index, Integer Value) {
  if (Info(Index)) FList->SetImageOriginalWidth(Index, Value);
}

void TRadudizMView::SetImageOriginalHeight(Integer Index, Integer Value) {
  if (Info(Index)) FList->SetImageOriginalHeight(Index, Value);
}

void TRadudizMView::ReadFileInfo(Integer Index, TZVImageInfo* Info) {
  // Read once: success leaves a date or a size, failure the size -1.
  if (Info->FileSize != 0 || Info->CreateDate != 0 || Info->EditDate != 0) return;
  Int64 size = 0;
  double created = 0, modified = 0;
  if (FileInfoReader && FileInfoReader(Utf16ToUtf8(Info->FileName()), size, created, modified)) {
    Info->FileSize = size;
    Info->CreateDate = created;
    Info->EditDate = modified;
  } else {
    // The -1 makes the test at the top true next time, so a missing file is not asked for again on
    // each call. GetImageFileSize passes this -1 on to its caller.
    Info->FileSize = -1;
    Info->CreateDate = 0;
    Info->EditDate = 0;
  }
  // Replaces the file's creation date, and does so even after a failed read. A date of 0 or less
  // counts as absent. This runs only in the first pass, because later calls return at the top.
  if (GetGlobalSettings()->DateFromExif && FList->GetMultiParams()->HasParams(Index)) {
    double exif = FList->GetParams(Index)->GetExifDateTimeOriginal();
    if (exif > 0) Info->CreateDate = exif;
  }
}

double TRadudizMView::GetImageCreateDate(Integer Index) {
  TZVImageInfo* info = Info(Index);
  if (!info) return 0;
  ReadFileInfo(Index, info);
  return info->CreateDate;
}

double TRadudizMView::GetImageEditDate(Integer Index) {
  TZVImageInfo* info = Info(Index);
  if (!info) return 0;
  ReadFileInfo(Index, info);
  return info->EditDate;
}

Int64 TRadudizMView::GetImageFileSize(Integer Index) {
  TZVImageInfo* info = Info(Index);
  if (!info) return 0;
  ReadFileInfo(Index, info);
  return info->FileSize;
}

namespace {

// Null for an index without a place, which can happen for an image newer than the last layout; the
// four getters below then answer 0.
const TZVMCellPlace* MViewPlaceAt(const std::vector<TZVMCellPlace>& Places, Integer Index) {
  return Index >= 0 && Index < static_cast<Integer>(Places.size()) ? &Places[static_cast<size_t>(Index)] : nullptr;
}

}  // namespace

// In content coordinates: the scroll position is not subtracted.
Integer TRadudizMView::GetImageX(Integer Index) const {
  const TZVMCellPlace* p = MViewPlaceAt(FPlaces, Index);
  return p ? p->X : 0;
}
Integer TRadudizMView::GetImageY(Integer Index) const {
  const TZVMCellPlace* p = MViewPlaceAt(FPlaces, Index);
  return p ? p->Y : 0;
}
Integer TRadudizMView::GetImageRow(Integer Index) const {
  const TZVMCellPlace* p = MViewPlaceAt(FPlaces, Index);
  return p ? p->Row : 0;
}
Integer TRadudizMView::GetImageCol(Integer Index) const {
  const TZVMCellPlace* p = MViewPlaceAt(FPlaces, Index);
  return p ? p->Column : 0;
}

bool TRadudizMView::IsChecked(Integer Index) const {
  TZVImageInfo* info = Info(Index);
  return info && info->Checked != 0;
}

// Counts once and keeps the result in FCheckedCount until an insertion, a deletion or a change of
// list sets it back to -1.
Integer TRadudizMView::CheckedCount() const {
  if (FCheckedCount < 0) {
    Integer n = 0;
    for (Integer i = 0; i < GetImageCount(); ++i) n += IsChecked(i);
    FCheckedCount = n;
  }
  return FCheckedCount;
}

void TRadudizMView::SetChecked(Integer Index, bool Value) {
  TZVImageInfo* info = Info(Index);
  // Leaving on an unchanged value matters for the count as well, which would otherwise be adjusted
  // twice for one image.
  if (!info || (info->Checked != 0) == Value) return;
  info->Checked = Value ? 1 : 0;
  // An unknown count stays unknown: adding 1 to -1 would make it look like a valid 0.
  if (FCheckedCount >= 0) FCheckedCount += Value ? 1 : -1;
  Invalidate();
}

// ---- pixels ----

void TRadudizMView::AssignImageBitmap(Integer Index, TZVBitmap* Bitmap) {
  if (!Bitmap || !Info(Index)) return;
  DropThumbnail(Index);
  if (Index == FSelectedIndex && FSelBitmap) {
    // The entry it was lent from goes: give it back unchanged first.
    FList->ReleaseBitmap(Index, false);
    FSelBitmap = nullptr;
  }
  StoreImageBitmap(Index, Bitmap);
  if (Index == FSelectedIndex) NotifyListeners(zvlkImageChanged);
}

TZVBitmap* TRadudizMView::ObtainImageBitmap(Integer Index) { return Info(Index) ? FList->GetBitmap(Index) : nullptr; }

// The release goes by index, which lets ReleaseSelectedBitmap pass null for the bitmap. After a
// write-back the thumbnail no longer matches the picture and is dropped.
void TRadudizMView::ReleaseImageBitmap(Integer Index, TZVBitmap* Bitmap, bool WriteBack) {
  if (!Info(Index)) return;
  FList->ReleaseBitmap(Index, WriteBack);
  if (WriteBack) DropThumbnail(Index);
}

// Call this before changing FSelectedIndex; otherwise the bitmap would be given back under another
// image's index.
void TRadudizMView::ReleaseSelectedBitmap(bool WriteBack) {
  if (!FSelBitmap) return;
  FSelBitmap = nullptr;
  ReleaseImageBitmap(FSelectedIndex, nullptr, WriteBack);
}

// Checks the bitmap out once and returns the same pointer until ReleaseSelectedBitmap. While it is
// out, the methods that free reloadable pictures pass over this image.
TZVBitmap* TRadudizMView::GetImageBitmap() {
  if (!Info(FSelectedIndex)) return nullptr;
  if (!FSelBitmap) FSelBitmap = ObtainImageBitmap(FSelectedIndex);
  return FSelBitmap;
}

TBitmap* TRadudizMView::GetBitmap() {
  TZVBitmap* b = GetImageBitmap();
  return b ? b->GetTBitmap() : nullptr;
}

// ---- thumbnails ----

void TRadudizMView::StoreThumbnail(Integer Index, TZVBitmap* Picture) {
  TZVImageInfo* info = Info(Index);
  if (!info || !Picture || !CacheThumbnails) return;
  DropThumbnail(Index);
  info->Thumbnail = FThumbStore->AddImage(Picture);
  if (!info->Thumbnail) return;
  // Copied before the branch below may free the full picture, whose store entry holds these
  // values.
  FThumbStore->SetOriginalWidth(info->Thumbnail, GetImageOriginalWidth(Index));
  FThumbStore->SetOriginalHeight(info->Thumbnail, GetImageOriginalHeight(Index));
  WideString key = info->FileName();
  // Mode 2 puts the index in front, so a.jpg at place 3 has the key 3/a.jpg and the same file at
  // two places gets two keys.
  if (ThumbnailNameMode == 2) key = Utf8ToUtf16(std::to_string(Index) + "/") + key;
  FThumbStore->SetEntryNameHash(info->Thumbnail, key);
  // This store type keeps just the thumbnail once there is one. The selected image is spared, as
  // its full picture may be checked out.
  if (FStoreType == zvtFastThumb && info->Image && Index != FSelectedIndex) {
    FList->ImageStore()->DeleteImage(info->Image);
    info->Image = nullptr;
  }
}

void TRadudizMView::Update() {
  if (FUpdateReason == 5 && Info(FSelectedIndex)) {
    // The picture was changed through the checked-out bitmap: written back before the
    // thumbnail is made again from it.
    ReleaseSelectedBitmap(true);
    // Needed when no bitmap was checked out: the release above then returns at once and drops
    // nothing.
    DropThumbnail(FSelectedIndex);
    Relayout(false, false);
  } else {
    Relayout(true, false);
  }
  FUpdateReason = 0;
}
