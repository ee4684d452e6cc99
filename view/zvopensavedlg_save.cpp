// The save dialog: writable formats, the extension that follows the chosen type, the Advanced
// button with its format watch, and the attached component's parameters kept or restored.
#include <algorithm>

#include "ExtCtrls.h"
#include "Messages.h"
#include "StdCtrls.h"
#include "hyzvutils.h"
#include "radudizio.h"
#include "radudizmio.h"
#include "radudizview.h"
#include "zvdialogfilter.h"
#include "zvformatdetect.h"
#include "zvioparams.h"
#include "zvopensavedlg.h"
#include "zvtexthelpers.h"

namespace {

// The name's extension with its dot, "" when the file-name part has none.
std::string DottedExtension(const std::string& Name) {
  const size_t slash = Name.rfind('/');
  const size_t dot = Name.rfind('.');
  // A dot before the last slash belongs to a folder: "/a.d/scan" has its dot at 2 and its slash at
  // 4, so there is no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Name.substr(dot);
}

}  // namespace

TSaveRadudizDialog::TSaveRadudizDialog(TComponent* AOwner) : TOpenRadudizDialog(AOwner) {
  FTimer = new TTimer(this);
  FTimer->SetEnabled(false);
  FTimer->SetInterval(100);
  // Looks at the name again every 100 ms, so the button also follows a name typed by hand without
  // a change of type.
  FTimer->OnTimer = [this](TObject*) { UpdateAdvancedButton(); };
  FShowPreview = true;
  std::string filter;
  BuildFileDialogFilter(true, ShowFormats(), TZVFileFormat(-1), filter, false, ExtraFilters);
  SetFilter(filter);
}

TSaveRadudizDialog::~TSaveRadudizDialog() {
  // The timer goes with the component; it never outlives it to fire on a freed dialog.
  FTimer->SetEnabled(false);
}

void TSaveRadudizDialog::SetAttachedRadudizIO(TComponent* Value) {
  // Accepts the three classes AttachedParams() can read. Null fails all three casts too and leaves
  // the present attachment in place, so FAttached is not null below.
  if (!dynamic_cast<TRadudizIO*>(Value) && !dynamic_cast<TRadudizMIO*>(Value) && !dynamic_cast<TRadudizView*>(Value))
    return;
  if (FAttached) FAttached->RemoveFreeNotification(this);
  FAttached = Value;
  FAttached->FreeNotification(this);
}

void TSaveRadudizDialog::Notification(TComponent* AComponent, TOperation Operation) {
  TOpenRadudizDialog::Notification(AComponent, Operation);
  // Called when the attached component is freed, even while the dialog is open. Later uses of
  // FAttached therefore test for null.
  if (Operation == opRemove && AComponent == FAttached) FAttached = nullptr;
}

TIOParams* TSaveRadudizDialog::AttachedParams() const {
  if (auto* io = dynamic_cast<TRadudizIO*>(FAttached)) return io->GetParams();
  // A multi-image component answers with the parameters of its first image.
  if (auto* mio = dynamic_cast<TRadudizMIO*>(FAttached)) return mio->GetParams(0);
  if (auto* view = dynamic_cast<TRadudizView*>(FAttached)) return view->GetIOComponent()->GetParams();
  return nullptr;
}

// The name's own extension counts first, then the default extension, then the chosen filter. With
// none of them known, Pages stays 0 and the type unknown.
void TSaveRadudizDialog::GetCurrentSaveFormat(Word& Pages, TZVFileFormat& FileType) const {
  Pages = 0;
  FileType = zvfUnknown;
  const std::string name = GetFileName();
  std::string ext = LowerCaseText(DottedExtension(name));
  if (ext.empty()) ext = LowerCaseText(DefaultExt());
  if (const TZVFileFormatInfo* info = ext.empty() ? nullptr : FindFileFormatInfoByExtension(ext)) {
    Pages = info->DialogPages;
    FileType = info->FileType;
  }
  // The filter is asked only when no format was found: a known format without pages keeps its
  // answer. The last extension of the pattern is used, so "*.jpg;*.jpeg" is looked up as ".jpeg".
  if (Pages == 0 && FileType == zvfUnknown && !FCurrentFilterPattern.empty()) {
    const size_t dot = FCurrentFilterPattern.rfind('.');
    if (dot != std::string::npos)
      if (const TZVFileFormatInfo* info = FindFileFormatInfoByExtension(LowerCaseText(FCurrentFilterPattern.substr(dot)))) {
        Pages = info->DialogPages;
        FileType = info->FileType;
      }
  }
}

void TSaveRadudizDialog::UpdateAdvancedButton() {
  Word pages = 0;
  TZVFileFormat type = zvfUnknown;
  GetCurrentSaveFormat(pages, type);
  // Writes into the attached component while the dialog is still open. Execute() undoes this from
  // its backup when the dialog is cancelled.
  if (auto* io = dynamic_cast<TRadudizIO*>(FAttached)) io->GetParams()->FileType = type;
  FAdvancedButton->SetEnabled(pages != 0);
}

void TSaveRadudizDialog::AdvancedButtonClick() {
  if (!FAttached) return;
  Word pages = 0;
  TZVFileFormat type = zvfUnknown;
  // Worked out afresh, because the button's state can lag behind the name by one timer interval.
  GetCurrentSaveFormat(pages, type);
  if (pages == 0) return;
  if (auto* mio = dynamic_cast<TRadudizMIO*>(FAttached)) {
    mio->ShowPreviewsDialog(-1, pages);
    return;
  }
  TRadudizIO* io = dynamic_cast<TRadudizIO*>(FAttached);
  if (!io)
    if (auto* view = dynamic_cast<TRadudizView*>(FAttached)) io = view->GetIOComponent();
  if (!io) return;
  // Set before the parameter dialog opens, so that both agree on the format about to be saved.
  io->GetParams()->FileType = type;
  io->ShowPreviewsDialog(pages);
}

void TSaveRadudizDialog::ReplaceExtensionByFilter() {
  if (!FDialog) return;
  const std::string typed = FDialog->NameText();
  const size_t slash = typed.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : typed.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? typed : typed.substr(slash + 1);
  const std::string ext = DottedExtension(name);
  // Only a known extension is replaced, so "report.v2" keeps its ending if no format uses it. When
  // the pattern's first extension is ".jpg", "/x/scan.png" is split into "/x/" and "scan.png" and
  // becomes "/x/scan.jpg".
  if (ext.empty() || FileFormatFromExtension(LowerCaseText(ext)) == zvfUnknown) return;
  const std::string replacement = FirstPatternExtension(FCurrentFilterPattern);
  if (replacement.empty()) return;
  FDialog->SetNameText(folder + name.substr(0, name.size() - ext.size()) + replacement);
}

void TSaveRadudizDialog::DoTypeChange() {
  // Comes before the button's update, which reads the format from the name this may just have
  // changed.
  ReplaceExtensionByFilter();
  UpdateAdvancedButton();
  TOpenRadudizDialog::DoTypeChange();
}

void TSaveRadudizDialog::DialogMessage(TZVDialogNotify Code, bool& Result) {
  TOpenRadudizDialog::DialogMessage(Code, Result);
  // The format watch runs while the dialog is open (it ends with the run, below).
  if (Code == zvdnInitDone) FTimer->SetEnabled(true);
}

bool TSaveRadudizDialog::Execute() {
  FBackup = std::make_unique<TIOParams>(nullptr);
  if (OnCreateCustomControls) OnCreateCustomControls(this);
  struct TEnd {
    TSaveRadudizDialog* Self;
    // Runs on every return below and on an exception, so the timer stops and each
    // OnCreateCustomControls is matched by its OnDestroyCustomControls.
    ~TEnd() {
      Self->FTimer->SetEnabled(false);
      if (Self->OnDestroyCustomControls) Self->OnDestroyCustomControls(Self);
      Self->FBackup.reset();
      Self->DetachPanels();
    }
  } end{this};
  FShowPreview = (FExOptions & sdShowPreview) != 0;
  FTemplateName = !FShowPreview ? "IDD_ZVTEMPLATE1" : PreviewSize() == zvspLarge ? "IDD_ZVTEMPLATE2" : "IDD_ZVTEMPLATE";
  if (AutoSetFilter()) {
    std::string filter;
    BuildFileDialogFilter(true, ShowFormats(), TZVFileFormat(AutoSetFilterFileType()), filter,
                          dynamic_cast<TRadudizMIO*>(FAttached) != nullptr, ExtraFilters);
    SetFilter(filter);
  }
  FAdvancedButton->OnClick = [this](TObject*) { AdvancedButtonClick(); };
  FAdvancedButton->SetVisible(FAttached != nullptr && (FExOptions & sdShowAdvanced) != 0);
  SetCaptions();
  FAdvancedButton->SetBounds(Scaled(ShowPlacesBar() ? 474 : 333), 0, Scaled(75), Scaled(23));
  FPreviewCheck->SetVisible(FShowPreview);
  TIOParams* params = AttachedParams();
  // Taken before UpdateAdvancedButton() below, which can already change the file type in the
  // attached parameters.
  if (params) FBackup->Assign(params);
  // A multi-image component without images has nothing to save.
  if (auto* mio = dynamic_cast<TRadudizMIO*>(FAttached); mio && mio->GetParamsCount() == 0) return false;
  UpdateAdvancedButton();
  const bool ok = DoExecute(fdkSave);
  // A cancelled dialog undoes what the Advanced dialog changed.
  if (!ok && (params = AttachedParams()) != nullptr) params->Assign(FBackup.get());
  // A name without extension gets the chosen type's, never a pattern's.
  std::string name = TOpenRadudizDialog::GetFileName();
  if (!name.empty() && DottedExtension(name).empty()) {
    const std::string ext = FirstPatternExtension(FCurrentFilterPattern);
    // With ".png" as the chosen type's first extension, "scan" becomes "scan.png". A pattern that
    // yields no extension leaves the name alone.
    if (!ext.empty()) SetFileName(name + ext);
  }
  return ok;
}
