// The library's open and save dialogs: the platform's file dialog (platform/FileDialog.h) with
// the library's preview panel beside its standard controls and the information lines below.
//
//   TZVCommonDialog      the shared base: runs the platform dialog modally and routes its
//                        notifications to DialogMessage; places bar, file view, help.
//   TOpenRadudizDialog   filter, filter index, default extension and returned names; the
//                        preview panel (a view with zoom list, the full-size window, the labels).
//   TSaveRadudizDialog   writable formats, extension replacement on a type change, the Advanced
//                        button and its format watch, the attached component's parameters.
//
// Until the thumbnail browser exists a multi-frame file previews as a single image with its
// frame count. The preview views are made through the preview hooks below: the vector library
// installs its editor there (a plain TRadudizView without it).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Components.h"
#include "FileDialog.h"
#include "Forms.h"
#include "SysTypes.h"
#include "hyzvdefs.h"
#include "zvformats.h"
#include "zvpixels.h"

class TButton;
class TCheckBox;
class TComboBox;
class TLabel;
class TPanel;
class TProgressBar;
class TSpeedButton;
class TTimer;
class TIOParams;
class TRadudizIO;
struct TZVOpenPromptRequest;
class TRadudizIO;
class TRadudizView;

enum TZVCommonDialogView : uint8_t {
  zvdvDefault, zvdvSmallIcons, zvdvMediumIcons, zvdvLargeIcons, zvdvExtraLargeIcons, zvdvTiles, zvdvList, zvdvDetails
};
enum TZVDBorderStyle : uint8_t { zvpsDefault, zvpsCropped, zvpsCropShadow, zvpsSoftShadow };
enum TZVPreviewSize : uint8_t { zvspDefault, zvspTall, zvspLarge };
enum TZVSaveDlgOption : uint8_t { sdShowPreview = 1, sdShowAdvanced = 2 };
using TZVSaveDlgOpt = uint8_t;

// What the platform dialog reports to DialogMessage.
enum TZVDialogNotify : uint8_t { zvdnInitDone, zvdnSelChange, zvdnFolderChange, zvdnTypeChange, zvdnFileOk };

// (Sender, Viewer, FileName, ParamsOnly): replaces the preview's own loading.
using TZVFileDlgPreviewEvent =
    std::function<void(TObject* Sender, TObject* Viewer, const std::string& FileName, bool ParamsOnly)>;

// Where the Help button's topic goes (the program installs it); nothing when unset.
extern std::function<void(Integer HelpContext)> ZVShowHelpContext;

// How the open dialog makes its preview views and readies one before each preview. The vector
// library, above this one, installs its editor (whose objects are removed before each preview);
// without it the views are plain TRadudizViews.
class TRadudizView;
class TZVFrameStrip;
struct TZVPreviewViewHooks {
  std::function<TRadudizView*(TComponent* Owner)> Make;
  std::function<void(TRadudizView* View)> BeforePreview;
  // The frame strip of multi-frame files; the thumbnail library installs it. Without it a
  // multi-frame file previews as one picture.
  std::function<TZVFrameStrip*(TComponent* Owner)> MakeFrameStrip;
};

// The open dialog's frame strip: the frames of a multi-frame file as thumbnails, played while the
// play button is down. The strip's control is owned by the Owner it was made with.
class TZVFrameStrip {
 public:
  virtual ~TZVFrameStrip() = default;
  virtual TWinControl* Control() = 0;
  // One entry per frame of the file, after clearing.
  virtual void FillWithFileFrames(const std::string& FileName) = 0;
  virtual void Clear() = 0;
  // The parameter sets of the strip's input/output component, one per frame read.
  virtual Integer ParamsCount() = 0;
  virtual TIOParams* FrameParams(Integer Index) = 0;
  // 4 selects the first frame.
  virtual void MoveSelection(Integer Code) = 0;
  virtual void SetPlaying(bool Value) = 0;
  virtual bool Playing() = 0;
  virtual void SetThumbnailSize(Integer Width, Integer Height, Integer Border) = 0;
  virtual void SetAdjustDPI(bool AutoAdjust, bool Filtered) = 0;
  // The index of a selected frame, the end of displaying all thumbnails, the progress in percent.
  std::function<void(Integer Index)> OnFrameSelect;
  TNotifyEvent OnAllDisplayed;
  std::function<void(Integer Percent)> OnProgress;
};
TZVPreviewViewHooks& GetPreviewViewHooks();

// ---------------------------------------------------------------------------------------------
class TZVCommonDialog : public TComponent {
 public:
  explicit TZVCommonDialog(TComponent* AOwner);
  ~TZVCommonDialog() override;

  bool Ctl3D() const { return FCtl3D; }
  void SetCtl3D(bool Value) { FCtl3D = Value; }
  Integer HelpContext() const { return FHelpContext; }
  void SetHelpContext(Integer Value) { FHelpContext = Value; }
  bool ShowPlacesBar() const { return FShowPlacesBar; }
  void SetShowPlacesBar(bool Value) { FShowPlacesBar = Value; }
  TZVCommonDialogView FileView() const { return FFileView; }
  void SetFileView(TZVCommonDialogView Value) { FFileView = Value; }
  bool ExtendedDialog() const { return FExtendedDialog; }
  void SetExtendedDialog(bool Value) { FExtendedDialog = Value; }
  TNotifyEvent OnClose, OnShow;

  virtual bool Execute() = 0;
  // The running platform dialog (nullptr while closed): the program and its tests drive it.
  TFileDialog* SystemDialog() const { return FDialog; }

 protected:
  // Runs Dialog modally: the window that was active comes back afterwards, also after an
  // exception; floating-point exceptions stay masked while it runs.
  bool RunModal(TFileDialog& Dialog);
  // Every notification of the running dialog; Result false vetoes a confirm.
  virtual void DialogMessage(TZVDialogNotify Code, bool& Result);
  virtual void DoClose();
  virtual void DoShow();
  // The name of the layout chosen for this run (the room left for the panels follows it).
  std::string FTemplateName;
  TFileDialog* FDialog = nullptr;

 private:
  bool FCtl3D = false;
  Integer FHelpContext = 0;
  bool FShowPlacesBar = true;
  TZVCommonDialogView FFileView = zvdvDefault;
  bool FExtendedDialog = true;
};

// ---------------------------------------------------------------------------------------------
class TOpenRadudizDialog : public TZVCommonDialog {
 public:
  explicit TOpenRadudizDialog(TComponent* AOwner);
  ~TOpenRadudizDialog() override;

  // ---- The system dialog's settings.
  const std::string& DefaultExt() const { return FDefaultExt; }
  void SetDefaultExt(const std::string& Value) { FDefaultExt = Value; }
  // UTF-8; while the dialog runs, the dialog's current path.
  std::string GetFileName() const;
  std::u16string GetWideFileName() const;
  std::string FileName() const { return GetFileName(); }
  void SetFileName(const std::string& Value);
  const std::string& Filter() const { return FFilter; }
  void SetFilter(const std::string& Value) { FFilter = Value; }
  // 1-based; while the dialog runs, the live index.
  Integer GetFilterIndex() const;
  Integer FilterIndex() const { return GetFilterIndex(); }
  void SetFilterIndex(Integer Value) { FFilterIndex = Value; }
  Integer FilterDefault() const { return FFilterDefault; }
  void SetFilterDefault(Integer Value) { FFilterDefault = Value; }
  const std::string& InitialDir() const { return FInitialDir; }
  // Drops one trailing '/' ("/" stays, "/a/" becomes "/a").
  void SetInitialDir(const std::string& Value);
  TOpenOptions Options() const { return FOptions; }
  void SetOptions(TOpenOptions Value) { FOptions = Value; }
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& Value) { FTitle = Value; }
  bool AutoSetFilter() const { return FAutoSetFilter; }
  void SetAutoSetFilter(bool Value) { FAutoSetFilter = Value; }
  Integer AutoSetFilterFileType() const { return FAutoSetFilterFileType; }
  void SetAutoSetFilterFileType(Integer Value) { FAutoSetFilterFileType = Value; }
  TZVShowFormats ShowFormats() const { return FShowFormats; }
  void SetShowFormats(TZVShowFormats Value) { FShowFormats = Value; }
  // Extra description and pattern pairs appended by the filter builder.
  std::string ExtraFilters;
  // Every chosen name (multi-select), else the one name.
  const std::vector<std::string>& Files() const { return FFiles; }
  const std::vector<std::u16string>& WideFiles() const { return FWideFiles; }
  // A stored property of older versions: accepted and ignored.
  void ReadLegacyProperty(const std::string& Name, const std::string& Value);

  TCloseQueryEvent OnCanClose;
  TNotifyEvent OnFolderChange, OnSelectionChange, OnTypeChange;

  // ---- The preview.
  bool AlwaysAnimate() const { return FAlwaysAnimate; }
  void SetAlwaysAnimate(bool Value);
  TZVDBorderStyle PreviewBorderStyle() const { return FPreviewBorderStyle; }
  void SetPreviewBorderStyle(TZVDBorderStyle Value);
  bool AutoAdjustDPI() const { return FAutoAdjustDPI; }
  void SetAutoAdjustDPI(bool Value) { FAutoAdjustDPI = Value; }
  bool FilteredAdjustDPI() const { return FFilteredAdjustDPI; }
  void SetFilteredAdjustDPI(bool Value) { FFilteredAdjustDPI = Value; }
  bool GetExifThumbnail() const { return FGetExifThumbnail; }
  void SetGetExifThumbnail(bool Value) { FGetExifThumbnail = Value; }
  TResampleFilter ZoomFilter() const { return FZoomFilter; }
  void SetZoomFilter(TResampleFilter Value);
  bool ShowAllFrames() const { return FShowAllFrames; }
  void SetShowAllFrames(bool Value) { FShowAllFrames = Value; }
  TZVPreviewSize PreviewSize() const { return FPreviewSize; }
  void SetPreviewSize(TZVPreviewSize Value);
  TNotifyEvent OnCreateCustomControls, OnDestroyCustomControls;
  TZVFileDlgPreviewEvent OnPreviewFile;

  Integer SelectedFrame() const { return FSelectedFrame; }
  Integer FrameCount() const { return FFrameCount; }
  Int64 PreviewFileSize() const { return FFileSize; }
  bool FullResolution() const { return FFullResolution; }

  // The panels and their controls (the owner may style them).
  TPanel* InfoPanel() const { return FInfoPanel; }
  TPanel* PicturePanel() const { return FPicturePanel; }
  TCheckBox* PreviewCheck() const { return FPreviewCheck; }
  TButton* AdvancedButton() const { return FAdvancedButton; }
  TLabel* InfoLabel(Integer i) const { return i == 1 ? FInfoLabel1 : FInfoLabel2; }
  TLabel* PicLabel(Integer i) const { return i == 1 ? FPicLabel1 : i == 2 ? FPicLabel2 : FPicLabel3; }
  TComboBox* ZoomCombo() const { return FZoomCombo; }
  TSpeedButton* PreviewButton() const { return FPreviewButton; }
  TSpeedButton* PlayButton() const { return FPlayButton; }
  TRadudizView* PreviewView() const { return FView; }
  // The frame strip (nullptr when no thumbnail library installed one).
  TZVFrameStrip* FrameStrip() const { return FStrip.get(); }
  TProgressBar* ProgressBar() const { return FProgressBar; }

  bool Execute() override;
  // The area of the standard controls in the dialog window's client coordinates (empty while
  // closed).
  virtual TRect GetTemplateArea() const;
  // The zoom list's choice: "Fit" shrinks to the view, a percentage zooms (after loading the
  // file at full size when the preview holds it reduced).
  virtual void ApplyPreviewZoom();
  // Fills the preview from the selected file; false when there is none or it cannot be read.
  bool LoadPreview(bool ShowImage, bool FullSize);
  // The information lines from Params (nullptr or file type 0 empties them).
  void ShowImageInfo(TIOParams* Params);
  // The full-size window of the previewed file (also the preview button's and the view's
  // double click).
  void ShowFullSizeWindow();

  // ---- Filter rules (public for their callers and tests).
  // The 1-based entry of Filter whose pattern half holds "*" + Ext as a whole token (Ext with its
  // dot, any case); 1 when none does.
  static Integer FilterIndexOfExtension(const std::string& Filter, const std::string& Ext);
  // The entry of a format: the one whose patterns are all the format's own extensions, else the
  // first holding its first extension; 0 for a format without extensions.
  static Integer FilterIndexOfFormat(const std::string& Filter, TZVFileFormat FileType);
  // The pattern half of entry Index (1-based); empty past the end.
  static std::string FilterPattern(const std::string& Filter, Integer Index);
  // The first extension of a pattern list with its dot ("*.jpg;*.jpeg" gives ".jpg"); empty when
  // it holds '*' or '?' after its dot, or has no dot.
  static std::string FirstPatternExtension(const std::string& Pattern);

 protected:
  void DialogMessage(TZVDialogNotify Code, bool& Result) override;
  // Runs the platform dialog of Kind with the record built from the properties.
  bool DoExecute(TFileDialogKind Kind);
  virtual bool DoCanClose();
  virtual void DoSelectionChange();
  virtual void DoFolderChange();
  virtual void DoTypeChange();
  void DoClose() override;
  void DoShow() override;
  // The room the layout leaves right of and below the standard controls.
  void TemplateSpace(Integer& Right, Integer& Bottom) const;
  void DetachPanels();
  void SetCaptions();
  // Takes the dialog's chosen names into both lists.
  void TakeFileNames(const TFileDialog& Dialog);
  Integer Scaled(Integer V) const;

  bool FShowPreview = true;
  std::string FCurrentFilterPattern;
  Integer FLiveFilterIndex = 1;

  TPanel* FInfoPanel = nullptr;
  TPanel* FPicturePanel = nullptr;
  TLabel *FInfoLabel1 = nullptr, *FInfoLabel2 = nullptr;
  TLabel *FPicLabel1 = nullptr, *FPicLabel2 = nullptr, *FPicLabel3 = nullptr;
  TButton* FAdvancedButton = nullptr;
  TCheckBox* FPreviewCheck = nullptr;
  TComboBox* FZoomCombo = nullptr;
  TSpeedButton* FPreviewButton = nullptr;
  TSpeedButton* FPlayButton = nullptr;
  TRadudizView* FView = nullptr;
  TProgressBar* FProgressBar = nullptr;
  std::unique_ptr<TZVFrameStrip> FStrip;

 private:
  void ApplyPreviewBorderStyle();
  void PreviewCheckClick();
  void ClearPreview();
  void SetProgress(Integer Percent);
  void MakeFrameStrip();
  void PlayButtonClick();
  void FrameSelected(Integer Index);
  void HideFrameStrip();
  // Whether a file shows as a frame strip (its format by content and its extension, lower case).
  bool IsMultiFrameCandidate(const std::string& Name, const std::string& Ext);
  void PreviewFrames(const std::string& Name, const std::string& Ext);
  // The name to preview: the first quoted name typed with multi-select, else the current path.
  std::string PreviewName() const;

  std::string FDefaultExt, FFileName, FFilter, FInitialDir, FTitle;
  Integer FFilterIndex = 1;
  Integer FFilterDefault = -1;
  TOpenOptions FOptions = ofHideReadOnly;
  bool FAutoSetFilter = true;
  Integer FAutoSetFilterFileType = -1;
  TZVShowFormats FShowFormats = zvsfImagesAndVideos;
  std::vector<std::string> FFiles;
  std::vector<std::u16string> FWideFiles;

  bool FAlwaysAnimate = false;
  TZVDBorderStyle FPreviewBorderStyle = zvpsDefault;
  bool FAutoAdjustDPI = false, FFilteredAdjustDPI = false, FGetExifThumbnail = false;
  TResampleFilter FZoomFilter = rfFastLinear;
  bool FShowAllFrames = true;
  TZVPreviewSize FPreviewSize = zvspDefault;
  Integer FSelectedFrame = 0;
  Integer FFrameCount = 0;
  Int64 FFileSize = 0;
  bool FFullResolution = false;
  bool FInSelectionChange = false;
  bool FPanelsMirrored = false;  // the panels' controls stand mirrored for a right-to-left dialog
  void MirrorPanels();
};

// ---------------------------------------------------------------------------------------------
class TSaveRadudizDialog : public TOpenRadudizDialog {
 public:
  explicit TSaveRadudizDialog(TComponent* AOwner);
  ~TSaveRadudizDialog() override;

  TZVSaveDlgOpt ExOptions() const { return FExOptions; }
  void SetExOptions(TZVSaveDlgOpt Value) { FExOptions = Value; }
  TComponent* AttachedRadudizIO() const { return FAttached; }
  // Accepts a TRadudizIO, a TRadudizMIO (image 0's parameters; the filter lists only formats
  // that hold several images) or a TRadudizView (the thumbnail browser joins them when it
  // exists); any other component, and nullptr, leave the attachment unchanged.
  void SetAttachedRadudizIO(TComponent* Value);

  bool Execute() override;
  virtual void ReplaceExtensionByFilter();
  void UpdateAdvancedButton();
  void AdvancedButtonClick();
  // The save-options pages and file type of the name being typed (both 0 when unknown).
  void GetCurrentSaveFormat(Word& Pages, TZVFileFormat& FileType) const;
  // The format watch: runs only while the dialog is open.
  TTimer* FormatTimer() const { return FTimer; }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void DialogMessage(TZVDialogNotify Code, bool& Result) override;
  void DoTypeChange() override;

 private:
  TIOParams* AttachedParams() const;
  TZVSaveDlgOpt FExOptions = sdShowPreview | sdShowAdvanced;
  TComponent* FAttached = nullptr;
  TTimer* FTimer = nullptr;
  std::unique_ptr<TIOParams> FBackup;
};

// What TRadudizIO::PromptOpenFileName runs: the platform's open dialog or this library's, as
// Request says; true when a file was confirmed (Request's file name and frame filled). Installed
// by the view library's start-up.
bool ExecuteOpenPrompt(TRadudizIO* IO, TZVOpenPromptRequest& Request);
