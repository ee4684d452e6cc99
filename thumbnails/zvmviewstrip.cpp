// The open dialog's frame strip on the thumbnail view: one entry per frame, the first selected,
// playing while the dialog's play button is down.
#include "zvmviewstrip.h"
#include "radudizmio.h"
#include "zvmultiparams.h"
#include "zvmview.h"
#include "zvopensavedlg.h"

namespace {

class TZVMViewFrameStrip : public TZVFrameStrip {
 public:
  explicit TZVMViewFrameStrip(TComponent* Owner) : FView(new TRadudizMView(Owner)) {
    FView->SetBorderStyle(bsSingle);
    FView->SetTabStop(true);
    // A stop of the dialog's tab order shows that it has the keyboard: the chosen frame's frame
    // is wider while the strip has the focus.
    FView->SetSelectionWidth(3);
    FView->SelectionWidthNoFocus = 1;
    FView->OnImageSelect = [this](TObject*, Integer Index) {
      if (OnFrameSelect) OnFrameSelect(Index);
    };
    FView->OnAllDisplayed = [this](TObject* Sender) {
      if (OnAllDisplayed) OnAllDisplayed(Sender);
    };
    FView->SetOnProgress([this](TObject*, Integer Percent) {
      if (OnProgress) OnProgress(Percent);
    });
  }
  ~TZVMViewFrameStrip() override {
    // The view lives on with its owner; it must not call back into this object.
    FView->OnImageSelect = nullptr;
    FView->OnAllDisplayed = nullptr;
    FView->SetOnProgress(nullptr);
  }
  TWinControl* Control() override { return FView; }
  void FillWithFileFrames(const std::string& FileName) override { FView->FillWithFileFrames(FileName, false); }
  void Clear() override { FView->Clear(); }
  Integer ParamsCount() override { return FView->GetMIOComponent()->GetMultiParams()->GetCount(); }
  TIOParams* FrameParams(Integer Index) override {
    return FView->GetMIOComponent()->GetMultiParams()->GetParams(Index);
  }
  void MoveSelection(Integer Code) override {
    FView->MoveSelection(Code);
    // A selection made by code tells the dialog too, so that its frame follows the strip.
    if (OnFrameSelect) OnFrameSelect(FView->SelectedIndex());
  }
  void SetPlaying(bool Value) override { FView->SetPlaying(Value); }
  bool Playing() override { return FView->Playing(); }
  void SetThumbnailSize(Integer Width, Integer Height, Integer Border) override {
    FView->SetThumbWidth(Width);
    FView->SetThumbHeight(Height);
    FView->SetHorizBorder(Border);
    FView->SetVertBorder(Border);
  }
  void SetAdjustDPI(bool AutoAdjust, bool Filtered) override {
    FView->GetMIOComponent()->AutoAdjustDPI = AutoAdjust;
    FView->GetMIOComponent()->FilteredAdjustDPI = Filtered;
  }
  TRadudizMView* View() const { return FView; }

 private:
  TRadudizMView* FView;  // owned by the owner component
};

}  // namespace

void InstallThumbnailHooks() {
  GetPreviewViewHooks().MakeFrameStrip = [](TComponent* Owner) -> TZVFrameStrip* {
    return new TZVMViewFrameStrip(Owner);
  };
}
