// The multi-image input/output component: input/output work on a list of images, its own
// TZVMultiBitmap or the list of an attached thumbnail browser. It gives the per-image parameters
// to the open and save dialogs, shows the save-options dialog for one image or for all, receives
// acquired images into the list and holds the acquisition parameter objects.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include "Components.h"
#include "SysTypes.h"
#include "hyzvdefs.h"
#include "radudizio.h"
#include "zvformats.h"

class TBitmap;
class TFont;
class TZVBitmap;
class TZVView;
class TIOParams;
class TIOMultiParams;
class TZVCustomMultiBitmap;
class TZVMultiBitmap;
class IZVMultiImageView;
class TZVAcquireParams;
class TZVTwainParams;
class TZVDcimAcquire;
class TZVWia;
class TIOPrintPreviewParams;
struct TZVViewListener;
class IZVViewLink;
class TRadudizMIO;

enum TZVDialogsMeasureUnit : Byte { zvduInches, zvduCm, zvduSelectableDefInches, zvduSelectableDefCm };

// What the save-options dialog is prepared with (the dialog lives in the view library, which
// installs the hook; tests set their own).
struct TZVMIOPreviewsRequest {
  TIOParams* Params = nullptr;   // of the image the dialog edits
  TBitmap* Bitmap = nullptr;     // shown in the dialog's source view (copied by the dialog)
  Word Pages = 0;                // the page set handed to the dialog
  bool LockPreview = false;      // ioppDefaultLockPreview
  bool ApplyButton = false;      // ioppApplyButton
  bool Simplified = true;        // SimplifiedParamsDialogs
  Byte ColorReductionMode = 1;
  TFont* Font = nullptr;         // PreviewFont when enabled, else the default interface font
  TZVView* View = nullptr;       // the attached browser: mouse-wheel settings and its show-dialog event (kind 5)
};
// Shows the dialog modally; true when it was closed with OK, false when the pages were refused
// (then without showing) or it was cancelled.
using TZVMIOPreviewsDialogHook = bool (*)(TRadudizMIO* MIO, const TZVMIOPreviewsRequest& Request);
void SetMIOPreviewsDialogHook(TZVMIOPreviewsDialogHook Hook);

using TZVMIOAcquireBitmapEvent =
    std::function<void(TObject* Sender, TZVBitmap* ABitmap, Integer DpiX, Integer DpiY, bool& Handled)>;
using TZVAfterAcquireBitmapEvent = std::function<void(TObject* Sender, Integer Index)>;

class TRadudizMIO : public TComponent {
 public:
  explicit TRadudizMIO(TComponent* AOwner);
  ~TRadudizMIO() override;

  // The attached thumbnail browser (a TZVView implementing IZVMultiImageView); attaching frees
  // an owned list, detaching (nullptr) makes a new empty own list unless one is owned.
  TZVView* AttachedMView() const { return FAttachedView; }
  void SetAttachedMView(TZVView* View);
  // The list worked on: the attached browser's, else the own one; nullptr after the browser went.
  TZVCustomMultiBitmap* GetMultiBitmap();
  void UpdateAttachedMView();

  Integer GetParamsCount();
  TIOParams* GetParams(Integer Index);
  TIOMultiParams* GetMultiParams();
  void InsertImageAt(Integer Index);
  // Stores a copy of Bitmap as image Index.
  void SetImageAt(Integer Index, TZVBitmap* Bitmap);
  // Lends image Index; it goes back through ReleaseBitmapAt.
  TZVBitmap* GetBitmapAt(Integer Index);
  void ReleaseBitmapAt(Integer Index, TZVBitmap* Bitmap, bool WriteBack = false);
  void DuplicateCompression();
  // Index -7: all images (image 0's parameters, copied to all afterwards); -9: the browser's
  // current image. False without images, without a dialog or when cancelled.
  bool ShowPreviewsDialog(Integer Index, Word Pages);

  bool Aborting() const { return FAborting; }
  void SetAbortFlag(bool Value);
  virtual void DoFinishWork();
  virtual void ReceiveAcquiredBitmap(TZVBitmap* ABitmap, TIOParams*& AParams, Integer DpiX, Integer DpiY);
  virtual void DoAcquireClose();
  virtual TZVWia* GetWia();
  bool WiaProgress(Integer Percent);

  TZVAcquireParams* AcquireParams() const { return FAcquireParams.get(); }
  TZVTwainParams* TwainParams() const { return FTwainParams.get(); }
  TZVDcimAcquire* DcimParams() const { return FDcimParams.get(); }
  TIOPrintPreviewParams* PrintPreviewParams() const { return FPrintPreviewParams.get(); }
  Integer AcquireIndex() const { return FAcquireIndex; }
  void SetAcquireIndex(Integer Value) { FAcquireIndex = Value; }
  bool Acquiring() const { return FAcquiring; }

  TFont* PreviewFont() const { return FPreviewFont.get(); }
  // Copies the font.
  void SetPreviewFont(TFont* Value);
  std::string RadudizVersion() const { return "8.7.6"; }
  void SetRadudizVersion(const std::string&) {}

  Byte PreviewsParams = 0;  // ioppDefaultLockPreview | ioppApplyButton
  bool PreviewFontEnabled = false;
  bool AutoAdjustDPI = false;
  bool FilteredAdjustDPI = false;
  bool SimplifiedParamsDialogs = true;
  TZVDialogsMeasureUnit DialogsMeasureUnit = zvduInches;
  Byte ColorReductionMode = 1;  // handed to the save-options dialog
  // Further settings kept with the component; nothing here reads them beyond their defaults.
  struct TFurtherSettings {
    Integer Setting1 = 1, Setting2 = 0, Setting3 = 9, Setting4 = 1;
    std::string Text1, Text2;
    Integer Setting5 = 0;
  } FurtherSettings;

  TZVProgressEvent OnProgress;
  TZVMIOAcquireBitmapEvent OnAcquireBitmap;
  TNotifyEvent OnAcquireClose;
  TZVAfterAcquireBitmapEvent OnAfterAcquireBitmap;
  TNotifyEvent OnPrintPage;  // stored; nothing here fires it
  TNotifyEvent OnFinishWork;
  TZVDoPreviewsEvent OnDoPreviews;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  static void AttachedMViewNotify(void* Data, IZVViewLink* View, Integer Kind);
  void ForgetView();
  IZVMultiImageView* BrowserOf() const;

  std::unique_ptr<TZVMultiBitmap> FOwnList;
  TZVView* FAttachedView = nullptr;
  TZVViewListener* FListener = nullptr;
  std::unique_ptr<TZVAcquireParams> FAcquireParams;
  std::unique_ptr<TZVTwainParams> FTwainParams;
  std::unique_ptr<TZVDcimAcquire> FDcimParams;
  std::unique_ptr<TZVWia> FWia;
  std::unique_ptr<TIOPrintPreviewParams> FPrintPreviewParams;
  std::unique_ptr<TFont> FPreviewFont;
  Integer FAcquireIndex = 0;
  bool FAcquiring = false;
  bool FAborting = false;
};

// Installs the loader through which multi-image lists load files and streams (a temporary
// input/output component); run by the library start-up.
void InstallMultiImageIO();
