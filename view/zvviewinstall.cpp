// The view library's install: the temporary view of the input/output component and the dialogs
// it opens. The dialogs stand on the view, so the view's own sources do not name them.
#include "radudizmio.h"
#include "radudizview.h"
#include "zviopreviews.h"
#include "zvopensavedlg.h"

void InstallViewHooks() {
  SetTemporaryViewMaker([]() -> std::unique_ptr<TZVView> { return std::make_unique<TRadudizView>(nullptr); });
  SetPreviewsDialogHook(ExecuteIOPreviewsDialog);
  SetMIOPreviewsDialogHook(ExecuteMIOPreviewsDialog);
  SetOpenPromptHook(ExecuteOpenPrompt);
}
