// TRadudizMView: the selection. Every path ends in MakeCurrent.
#include <algorithm>
#include "zvmview.h"

// Selection changes made outside a user action raise no event. Callers take Index out of
// FMultiSelected first, so a handler already finds it gone from the list.
void TRadudizMView::FireDeselect(Integer Index) {
  if (InUserAction() && !FDestroying && OnImageDeselect) OnImageDeselect(this, Index);
}

void TRadudizMView::SelectImage(Integer Index) {
  // Choosing the current image again does nothing, except with AddToSelection, where MakeCurrent
  // may take it out of the selection.
  if (FPlaying || !Info(Index) || (Index == FSelectedIndex && !AddToSelection)) return;
  MakeCurrent(Index);
  // The anchor is the fixed end from which a later SelectRange counts.
  FAnchor = Index;
  Relayout(false, KeepSelectionVisible);
}

void TRadudizMView::MakeCurrent(Integer Index) {
  if (!Info(Index)) return;
  ReleaseSelectedBitmap(true);
  if (FEnableMultiSelect) {
    bool listed = std::find(FMultiSelected.begin(), FMultiSelected.end(), Index) != FMultiSelected.end();
    if (!AddToSelection) {
      std::vector<Integer> old;
      // The list is emptied before the handlers run, so a handler that changes the selection
      // cannot disturb the loop over the old entries.
      old.swap(FMultiSelected);
      for (Integer j : old) FireDeselect(j);
      // Index may have been in the old list and must be added again: with {2, 5} and Index 5, both
      // are deselected and the list becomes {5}.
      listed = false;
    } else if (listed) {
      bool keepOne = FMultiSelectionOptions.Contains(zvmoLeaveOneSelected) && FMultiSelected.size() == 1;
      // A second pick removes a listed image, unless it is the last one and must stay, or a range
      // is being built, whose end image may already be selected.
      if (!keepOne && !BuildingRange) {
        std::erase(FMultiSelected, Index);
        FireDeselect(Index);
        // No image is current after a removal, even when others stay listed, and the select
        // notifications below are skipped.
        FSelectedIndex = -1;
        return;
      }
    }
    if (!listed) FMultiSelected.push_back(Index);
  }
  FSelectedIndex = Index;
  FList->DoImageSelect(Index);
  NotifyListeners(zvlkImageChanged);
  if (InUserAction() && OnImageSelect) OnImageSelect(this, Index);
}

void TRadudizMView::DeselectAll() {
  ReleaseSelectedBitmap(!FDestroying);
  std::vector<Integer> old;
  old.swap(FMultiSelected);
  for (Integer j : old) FireDeselect(j);
  FSelectedIndex = -1;
  // The components working on the selected bitmap must let it go.
  if (!FDestroying) NotifyListeners(zvlkImageChanged);
}

void TRadudizMView::UnselectImage(Integer Index) {
  if (IsSelected(Index)) {
    if (Index == FSelectedIndex) {
      ReleaseSelectedBitmap(true);
      DropThumbnail(Index);
      FSelectedIndex = -1;
      NotifyListeners(zvlkImageChanged);
    }
    std::erase(FMultiSelected, Index);
    FireDeselect(Index);
  }
  Relayout(false, false);
}

bool TRadudizMView::IsSelected(Integer Index) const {
  // FSelectedIndex is -1 when nothing is current, so without the test on Index a query for -1
  // would answer true.
  return Index >= 0 && (Index == FSelectedIndex ||
                        std::find(FMultiSelected.begin(), FMultiSelected.end(), Index) != FMultiSelected.end());
}

Integer TRadudizMView::SelectedCount() const {
  if (FEnableMultiSelect) return static_cast<Integer>(FMultiSelected.size());
  return FSelectedIndex >= 0 ? 1 : 0;
}

void TRadudizMView::SelectAll() {
  if (!FEnableMultiSelect || FPlaying) return;
  DeselectAll();
  Integer count = GetImageCount();
  if (count == 0) return;
  // All but the last image are listed directly; the last goes through MakeCurrent, so the select
  // notifications run once. With 5 images, 0 to 3 are pushed and 4 becomes current.
  for (Integer i = 0; i < count - 1; ++i) FMultiSelected.push_back(i);
  bool add = AddToSelection;
  // Without this flag MakeCurrent would throw away the entries just pushed; the caller's value is
  // put back afterwards.
  AddToSelection = true;
  MakeCurrent(count - 1);
  AddToSelection = add;
  Relayout(false, false);
}

void TRadudizMView::SelectRange(Integer Index) {
  if (FPlaying || !Info(Index)) return;
  // Without an anchor the range starts at the first image.
  const Integer anchor = std::max(FAnchor, 0);
  // The range may run either way: anchor 7 and Index 3 give 3 to 7. FAnchor itself stays, so the
  // next range starts from the same image.
  Integer from = std::min(anchor, Index), to = std::max(anchor, Index);
  if (FEnableMultiSelect && !AddToSelection) DeselectAll();
  bool add = AddToSelection, range = BuildingRange;
  // AddToSelection makes MakeCurrent keep the range, and BuildingRange stops it from toggling
  // Index off if it was already selected.
  AddToSelection = BuildingRange = true;
  if (FEnableMultiSelect)
    for (Integer i = from; i <= to; ++i)
      if (i != Index && !IsSelected(i)) FMultiSelected.push_back(i);
  MakeCurrent(Index);
  AddToSelection = add;
  BuildingRange = range;
  Relayout(false, KeepSelectionVisible);
}
