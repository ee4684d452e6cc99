// TRadudizMView, the multi-image thumbnail browser: the images of a multi-image list shown as
// thumbnails in a scrolling grid (or one at a time), with their selection, texts and caches.
// This unit holds the class, its properties with their defaults and its events; the layout
// (zvmviewlayout), the icon cache (zvmviewicons) and the snapshot file have units of their own.
#pragma once
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "FlagSets.h"
#include "radudizview.h"
#include "zvgestures.h"
#include "zvmultibmp.h"
#include "zvvirtlist.h"
#include "zvmviewicons.h"
#include "zvmviewlayout.h"

class TIOParams;
class TRadudizMIO;
class TEdit;
class TZVTransitionEffects;
class TZVAnimationLayout;
struct GESTUREINFO;
class TZVPortableDevice;
class TZVStarter;

// The view's version text (the input/output component has its own).
inline constexpr const char* kRadudizMViewVersion = "8.7.6";

enum TZVStoreType : uint8_t { zvtNormal, zvtThumb, zvtFastThumb };
enum TZVMCheckboxType : uint8_t { zvcbNone, zvcbShowOnHover, zvcbAlways };
enum TZVMTruncSide : uint8_t { zvmtsLeft, zvmtsRight };
enum TZVHintSource : uint8_t { zvhsControl, zvhsThumbnail, zvhsCheckbox, zvhsButton };
enum TZVAfterEvent : uint8_t { zvaeMouseDown, zvaeMouseUp, zvaeKeyDown, zvaeKeyUp, zvaePaint, zvaeScroll };

// The status of a browser entry (the entry's Kind byte): an image; shown as an icon because it
// could not be shown as an image; a folder; a drive or special item; replaced by the application
// (OnWrongImage).
enum TZVMEntryStatus : Byte { zvmsImage = 0, zvmsIcon = 1, zvmsFolder = 2, zvmsDrive = 3, zvmsReplaced = 4 };
// Folders and drives: never loaded as images.
constexpr bool IsFolderStatus(Byte Status) { return Status == zvmsFolder || Status == zvmsDrive; }

struct TZVMThumbnailOptionsExTag {};
using TZVMThumbnailOptionsEx = TFlagSet<TZVMThumbnailOptionsExTag, uint16_t>;
inline constexpr TZVMThumbnailOptionsEx zvtxCenterThumbnailColumn{1u << 0};
inline constexpr TZVMThumbnailOptionsEx zvtxShowIconForUnknownFormat{1u << 1};
inline constexpr TZVMThumbnailOptionsEx zvtxShowIconWhileLoading{1u << 2};
inline constexpr TZVMThumbnailOptionsEx zvtxShowShadowForIcons{1u << 3};
inline constexpr TZVMThumbnailOptionsEx zvtxShowShadowForFolders{1u << 4};
inline constexpr TZVMThumbnailOptionsEx zvtxEnableInternalIcons{1u << 5};
inline constexpr TZVMThumbnailOptionsEx zvtxStretchSmallImages{1u << 6};
inline constexpr TZVMThumbnailOptionsEx zvtxOnlyShowIcons{1u << 7};
inline constexpr TZVMThumbnailOptionsEx zvtxFillWithImgBackground{1u << 8};
inline constexpr TZVMThumbnailOptionsEx zvtxDrawTextFullWidth{1u << 9};

struct TZVMIOOptionsExTag {};
using TZVMIOOptionsEx = TFlagSet<TZVMIOOptionsExTag, uint8_t>;
inline constexpr TZVMIOOptionsEx zvixLoadOnlyByFileExt{1u << 0};
inline constexpr TZVMIOOptionsEx zvixWantParams{1u << 1};
inline constexpr TZVMIOOptionsEx zvixRemoveCorrupted{1u << 2};

struct TZVMMouseInteractTag {};
using TZVMMouseInteract = TFlagSet<TZVMMouseInteractTag, uint8_t>;
inline constexpr TZVMMouseInteract mmiScroll{1u << 0};
inline constexpr TZVMMouseInteract mmiSelect{1u << 1};

struct TZVMKeyInteractTag {};
using TZVMKeyInteract = TFlagSet<TZVMKeyInteractTag, uint8_t>;
inline constexpr TZVMKeyInteract mkiMoveSelected{1u << 0};

struct TZVMultiSelectionOptionsTag {};
using TZVMultiSelectionOptions = TFlagSet<TZVMultiSelectionOptionsTag, uint8_t>;
inline constexpr TZVMultiSelectionOptions zvmoRegion{1u << 0};
inline constexpr TZVMultiSelectionOptions zvmoSelectOnMouseUp{1u << 1};
inline constexpr TZVMultiSelectionOptions zvmoLeaveOneSelected{1u << 2};
inline constexpr TZVMultiSelectionOptions zvmoRegionOnShift{1u << 3};
inline constexpr TZVMultiSelectionOptions zvmoOptimizeForDragging{1u << 4};
inline constexpr TZVMultiSelectionOptions zvmoSelectOnRightClick{1u << 5};
inline constexpr TZVMultiSelectionOptions zvmoForceCTRLKey{1u << 6};
inline constexpr TZVMultiSelectionOptions zvmoHideSelectionRect{1u << 7};


class TRadudizMView;
// Events, parameters in declaration order.
using TZVMIndexEvent = std::function<void(TObject* Sender, Integer idx)>;
using TZVMAllowEvent = std::function<void(TObject* Sender, bool& bAllow)>;
using TZVMCreateParamsEvent = std::function<void(TObject* Sender, Integer idx, TIOParams* Params)>;
using TZVMImageIDRequestEvent = std::function<void(TObject* Sender, Integer Index, Integer ID, TBitmap*& Bitmap)>;
using TZVMImageIDRequestExEvent = std::function<void(TObject* Sender, Integer Index, Integer ID, TZVBitmap*& Bitmap)>;
using TZVMGetLoadFilenameEvent = std::function<void(TObject* Sender, Integer Index, std::string& Filename)>;
using TZVMWrongImageEvent = std::function<void(TObject* Sender, TZVBitmap* OutBitmap, Integer idx, bool& Handled)>;
using TZVMDrawProgressEvent = std::function<void(TObject* Sender, Integer per, Integer idx)>;
using TZVMImageDrawEvent =
    std::function<void(TObject* Sender, Integer idx, Integer Left, Integer Top, TCanvas* Canvas)>;
using TZVMImageDrawExEvent =
    std::function<void(TObject* Sender, Integer idx, Integer Left, Integer Top, TBitmap* Dest, TRect& ThumbRect)>;
using TZVMImageDraw2Event =
    std::function<void(TObject* Sender, Integer idx, Integer Left, Integer Top, TRect ImageRect, TCanvas* Canvas)>;
using TZVMGetColorsEvent =
    std::function<void(TObject* Sender, Integer Idx, bool IsSelected, bool IsHover, TColor& BackgroundColor,
                       TZVBackgroundStyle& BackgroundStyle, TColor& BorderColor, Integer& BorderWidth)>;
using TZVMImageOutEvent = std::function<void(TObject* Sender, Integer idx, TZVBitmap* OutBitmap)>;
using TZVMGetTextEvent =
    std::function<void(TObject* Sender, Integer Index, TZVMTextPos Position, std::u16string& Text)>;
using TZVMGetTextExEvent =
    std::function<void(TObject* Sender, Integer Index, TZVMTextPos Position, std::u16string& Text, TFont* Font,
                       TBrushStyle& BackgroundStyle, TColor& BackgroundColor, TZVMTruncSide& TruncSide)>;
using TZVMImageAtPosEvent = std::function<void(TObject* Sender, Integer& idx, Integer x, Integer y)>;
using TZVMGetHintEvent = std::function<void(TObject* Sender, TZVHintSource HintSource, Integer Idx, Integer ButtonIdx,
                                            std::string& HintStr)>;
using TZVMCheckboxClickEvent = std::function<void(TObject* Sender, Integer idx, bool& bChecked)>;
using TZVMEditTextEvent =
    std::function<void(TObject* Sender, Integer Index, TZVMTextPos Position, std::string& Text, bool& Allow)>;
using TZVMViewChangeEvent = std::function<void(TObject* Sender, Integer Change)>;
using TZVMAfterEventEvent = std::function<void(TObject* Sender, TZVAfterEvent Event)>;
using TZVMPlayFrameEvent = std::function<void(TObject* Sender, Integer FrameIndex, bool& bShowFrame)>;
using TZVMImageAddEvent =
    std::function<void(TObject* Sender, Integer idx, const std::string& sFilename, bool bFolder, bool bHiddenFile,
                       Int64 iFileSizeBytes, double CreateDate, double EditDate, bool& bAllow)>;
using TZVMAnimationTextEvent = std::function<void(TObject* Sender, Integer imageIndex, std::u16string& text)>;
// Thumbnail buttons: the handler draws button Button of image Index into Bitmap and marks it
// modified (Bitmap->Modified = true) for it to be shown; a click reports the button.
using TZVMDrawThumbnailButtonEvent =
    std::function<void(TRadudizMView* Sender, Integer Index, TZVBitmap*& Bitmap, Integer Button)>;
using TZVMThumbnailButtonClickEvent = std::function<void(TRadudizMView* Sender, Integer Index, Integer Button)>;

// The caller's own data inside a snapshot, between the settings and the image store: Write puts
// it into a snapshot being saved, Read takes it out of one being loaded (with its version).
struct TZVMSnapshotHook {
  std::function<void(TStream* Stream)> Write;
  std::function<void(TStream* Stream, Integer Version)> Read;
};
// The snapshot version written.
constexpr Byte kMViewSnapshotVersion = 80;

// Kinds of OnViewChange.
constexpr Integer zvvcScroll = 0, zvvcZoom = 1, zvvcPreset = 2;

// Reads a file's size and its creation and modification dates (TDateTime, local time) in one
// call; false when the file cannot be read.
using TZVMFileInfoReader = std::function<bool(const std::string& Name, Int64& Size, double& Created, double& Modified)>;

class TRadudizMView : public TZVView, public IZVMultiImageView, public IZVProcImageList {
 public:
  explicit TRadudizMView(TComponent* AOwner);
  ~TRadudizMView() override;

  // ---- geometry and texts ----
  Integer ThumbWidth() const { return FThumbWidth; }
  void SetThumbWidth(Integer Value);
  Integer ThumbHeight() const { return FThumbHeight; }
  void SetThumbHeight(Integer Value);
  Integer HorizBorder() const { return FHorizBorder; }
  void SetHorizBorder(Integer Value);
  Integer VertBorder() const { return FVertBorder; }
  void SetVertBorder(Integer Value);
  Integer UpperGap() const { return FUpperGap; }
  void SetUpperGap(Integer Value);
  Integer BottomGap() const { return FBottomGap; }
  void SetBottomGap(Integer Value);
  Integer LeftGap() const { return FLeftGap; }
  void SetLeftGap(Integer Value);
  Integer RightGap() const { return FRightGap; }
  void SetRightGap(Integer Value);
  Integer SideGap() const { return FSideGap; }
  void SetSideGap(Integer Value);
  Integer TextMargin() const { return FTextMargin; }
  void SetTextMargin(Integer Value);
  Integer GridWidth() const { return FGridWidth; }
  void SetGridWidth(Integer Value);
  TZVMDisplayMode DisplayMode() const { return FDisplayMode; }
  void SetDisplayMode(TZVMDisplayMode Value);
  TZVMStyle Style() const { return FStyle; }
  void SetStyle(TZVMStyle Value);
  bool AutoAdjustStyle() const { return FAutoAdjustStyle; }
  void SetAutoAdjustStyle(bool Value) { FAutoAdjustStyle = Value; }
  TZVRadudizMViewDefaultText DefaultText(TZVMTextPos Pos) const { return FDefaultText[Pos]; }
  void SetDefaultText(TZVMTextPos Pos, TZVRadudizMViewDefaultText Value);
  TZVRadudizMViewDefaultText DefaultTopText() const { return FDefaultText[zvmtpTop]; }
  void SetDefaultTopText(TZVRadudizMViewDefaultText V) { SetDefaultText(zvmtpTop, V); }
  TZVRadudizMViewDefaultText DefaultInfoText() const { return FDefaultText[zvmtpInfo]; }
  void SetDefaultInfoText(TZVRadudizMViewDefaultText V) { SetDefaultText(zvmtpInfo, V); }
  TZVRadudizMViewDefaultText DefaultBottomText() const { return FDefaultText[zvmtpBottom]; }
  void SetDefaultBottomText(TZVRadudizMViewDefaultText V) { SetDefaultText(zvmtpBottom, V); }
  // The fonts of the three texts; a change re-measures that text and turns ParentFont off.
  TFont* TextFont(TZVMTextPos Pos) const { return FTextFonts[Pos].get(); }
  TFont* TopTextFont() const { return TextFont(zvmtpTop); }
  TFont* InfoTextFont() const { return TextFont(zvmtpInfo); }
  TFont* BottomTextFont() const { return TextFont(zvmtpBottom); }
  TScrollStyle ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle Value);
  TBiDiMode BiDiMode() const { return FBiDiMode; }
  void SetBiDiMode(TBiDiMode Value);

  // ---- appearance ----
  void SetBackground(TColor Value) override;
  TZVBackgroundStyle BackgroundStyle() const { return FBackgroundStyle; }
  void SetBackgroundStyle(TZVBackgroundStyle Value);
  TZVBackgroundStyle ThumbnailsBackgroundStyle() const { return FThumbnailsBackgroundStyle; }
  void SetThumbnailsBackgroundStyle(TZVBackgroundStyle Value);
  TColor GradientEndColor() const { return FGradientEndColor; }
  void SetGradientEndColor(TColor Value);
  TColor ThumbnailsBackground() const { return FThumbnailsBackground; }
  void SetThumbnailsBackground(TColor Value);
  TColor ThumbnailsBackgroundSelected() const { return FThumbnailsBackgroundSelected; }
  void SetThumbnailsBackgroundSelected(TColor Value);
  TColor ThumbnailsBackgroundHover() const { return FThumbnailsBackgroundHover; }
  void SetThumbnailsBackgroundHover(TColor Value) { FThumbnailsBackgroundHover = Value; }
  Integer ThumbnailsBorderWidth() const { return FThumbnailsBorderWidth; }
  void SetThumbnailsBorderWidth(Integer Value);
  TColor ThumbnailsBorderColor() const { return FThumbnailsBorderColor; }
  void SetThumbnailsBorderColor(TColor Value);
  bool ThumbnailsInternalBorder() const { return FThumbnailsInternalBorder; }
  void SetThumbnailsInternalBorder(bool Value);
  TColor ThumbnailsInternalBorderColor() const { return FThumbnailsInternalBorderColor; }
  void SetThumbnailsInternalBorderColor(TColor Value);
  bool VisibleSelection() const { return FVisibleSelection; }
  void SetVisibleSelection(bool Value);
  Integer SelectionWidth() const { return FSelectionWidth; }
  void SetSelectionWidth(Integer Value);
  TColor SelectionColor() const { return FSelectionColor; }
  void SetSelectionColor(TColor Value);
  TColor SelectedFontColor() const { return FSelectedFontColor; }
  void SetSelectedFontColor(TColor Value);
  TPicture* Wallpaper() const { return FWallpaper.get(); }
  TZVWallpaperStyle WallpaperStyle() const { return FWallpaperStyle; }
  void SetWallpaperStyle(TZVWallpaperStyle Value);
  bool EnableAlphaChannel() const { return FEnableAlphaChannel; }
  void SetEnableAlphaChannel(bool Value);
  TResampleFilter ThumbnailResampleFilter() const { return FThumbnailResampleFilter; }
  void SetThumbnailResampleFilter(TResampleFilter Value) { FThumbnailResampleFilter = Value; }
  TResampleFilter ThumbnailDisplayFilter() const { return FThumbnailDisplayFilter; }
  void SetThumbnailDisplayFilter(TResampleFilter Value);
  TZVMThumbnailOptionsEx ThumbnailOptionsEx() const { return FThumbnailOptionsEx; }
  void SetThumbnailOptionsEx(TZVMThumbnailOptionsEx Value);
  // The legacy stored property "DrawImageBackground" of old form files.
  void ReadDrawImageBackground(bool Value);
  TZVMCheckboxType Checkboxes() const { return FCheckboxes; }
  void SetCheckboxes(TZVMCheckboxType Value);
  TZVTransitionType TransitionEffect() const { return FTransitionEffect; }
  void SetTransitionEffect(TZVTransitionType Value) { FTransitionEffect = Value; }
  Integer TransitionDuration() const { return FTransitionDuration; }
  void SetTransitionDuration(Integer Value) { FTransitionDuration = Value; }

  // ---- loading and behaviour ----
  TZVStoreType StoreType() const { return FStoreType; }
  void SetStoreType(TZVStoreType Value);
  Integer ThreadPoolSize() const { return FThreadPoolSize; }
  void SetThreadPoolSize(Integer Value) { FThreadPoolSize = Value; }
  // The list's cache size; writing sets it and the thumbnail store's limit of mapped entries.
  Integer ImageCacheSize() const;
  void SetImageCacheSize(Integer Value);
  TZVMIOOptionsEx IOOptionsEx() const { return FIOOptionsEx; }
  void SetIOOptionsEx(TZVMIOOptionsEx Value) { FIOOptionsEx = Value; }
  TZVMMouseInteract MouseInteract() const { return FMouseInteract; }
  void SetMouseInteract(TZVMMouseInteract Value) { FMouseInteract = Value; }
  TZVMKeyInteract KeyInteract() const { return FKeyInteract; }
  void SetKeyInteract(TZVMKeyInteract Value) { FKeyInteract = Value; }
  bool EnableMultiSelect() const { return FEnableMultiSelect; }
  void SetEnableMultiSelect(bool Value);
  TZVMultiSelectionOptions MultiSelectionOptions() const { return FMultiSelectionOptions; }
  void SetMultiSelectionOptions(TZVMultiSelectionOptions Value) { FMultiSelectionOptions = Value; }
  TZVMouseWheelParams* MouseWheelParams() const { return FMouseWheelParams.get(); }
  TZVMouseWheelParams* MouseWheelParamsAlt() const { return FMouseWheelParamsAlt.get(); }
  TZVScrollBarParams* HScrollBarParams() const { return FHScrollBarParams.get(); }
  TZVScrollBarParams* VScrollBarParams() const { return FVScrollBarParams.get(); }
  bool ShowThumbnailHint() const { return FShowThumbnailHint; }
  void SetShowThumbnailHint(bool Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  std::string RadudizVersion() const { return kRadudizMViewVersion; }
  // Writing the version does nothing.
  void SetRadudizVersion(const std::string&) {}

  // ---- settings that are not published ----
  double ThumbnailZoom() const { return FThumbnailZoom; }
  // Percent; a negative value is a thumbnail height in pixels; exactly 0 is ignored.
  void SetThumbnailZoom(double Value);
  Integer LookAheadCount = 0;
  Integer ReleaseDistance = 15;
  bool PreferShellThumbnails = false;
  bool AllowWicFastLoading = false;
  bool OptimizeLoadSize = true;
  bool LoadAutoOrientation = false;
  Integer ThumbnailClipping = 0;
  Integer IconSizeMode = 2;
  bool CacheThumbnails = true;
  bool ShowAnnotations = false;
  Integer ThumbnailNameMode = 0;
  bool ShowTexts() const { return FShowTexts; }
  void SetShowTexts(bool Value);
  bool FillThumbnailBackgrounds = true;
  bool RoundedFrames = true;
  Integer CornerRoundness = 0;
  TBitmap* ThumbnailFrame = nullptr;          // not owned
  TBitmap* ThumbnailFrameSelected = nullptr;  // not owned
  TRect ThumbnailFrameRect{};
  TBrushStyle TextBackgroundStyle = bsClear;
  TColor TextBackgroundColor = TColor(0xFF00000F);
  TZVMTruncSide TextEllipsisMode = zvmtsLeft;
  Integer SelectionWidthNoFocus = -1;
  Integer ChessboardSize() const { return FChessboardSize; }
  TBrushStyle ChessboardBrushStyle() const { return FChessboardBrushStyle; }
  bool ChessboardSecondColor() const { return FChessboardSecondColor; }
  Integer TextColumnWidth() const { return FTextColumnWidth; }
  void SetTextColumnWidth(Integer Value);
  Integer ColumnWidth(TZVMTextPos Pos) const { return FColumnWidths[Pos]; }
  void SetColumnWidth(TZVMTextPos Pos, Integer Value);
  Integer CheckboxPosition = 6;
  TPoint CheckboxOffset{4, 4};
  Integer ThumbnailButtonCount = 0;
  TPoint ThumbnailButtonOffset{4, 4};
  Integer ThumbnailButtonSpacing = 4;
  Integer ThumbnailButtonPosition = 6;
  TSize ThumbnailButtonSize{16, 16};
  bool ThumbnailButtonsVertical = false;
  bool KeepSelectionVisible = true;
  bool PlayLoop = true;
  double PlaybackSpeed = 1.0;
  bool ShowDisabledScrollBars() const { return FShowDisabledScrollBars; }
  void SetShowDisabledScrollBars(bool Value);
  TZVVSoftShadow* SoftShadow() const { return FSoftShadow.get(); }

  // ---- the caches ----
  TZVCachedIconList* IconCache() const { return FIconCache.get(); }
  // The thumbnail buttons' extent (without the size check).
  Integer ThumbnailButtonsExtent(bool Check) const;

  // ---- layout ----
  // Lays the view out: sizes again (dropping every thumbnail) when RecomputeSizes.
  void Relayout(bool RecomputeSizes, bool KeepSelectionVisible);
  // The layout inputs as the view holds them now.
  TZVMLayoutInput LayoutInput() const;
  Integer ColumnsInEffect() const;
  Integer RowCount() const;
  TSize GetCellSize(Integer Kind) const;
  TPoint GetGridOrigin() const;
  Integer TextColumnWidthInEffect() const;
  Integer ColumnWidthInEffect(TZVMTextPos Pos) const;
  Integer ColumnHeaderHeight() const;
  Integer TextHeight(TZVMTextPos Pos) const { return FTextHeights[Pos]; }
  Integer ActiveColumns() const { return FActiveColumns; }
  TSize ContentSize() const { return FContentSize; }
  Integer ViewX() const { return FViewX; }
  Integer ViewY() const { return FViewY; }
  void SetViewX(Integer Value);
  void SetViewY(Integer Value);
  void SetViewXY(Integer X, Integer Y);
  Integer MaxViewX() const { return FMaxViewX; }
  Integer MaxViewY() const { return FMaxViewY; }
  const zvmlayout::TZVMScrollBarState& ScrollBarState(Integer Bar) const { return Bar == SB_HORZ ? FHorz : FVert; }
  // The rounds the last relayout needed for its scroll bars.
  Integer LastScrollRounds() const { return FLastScrollRounds; }
  void ScrollSelectionIntoView();
  void ApplyStylePreset(TZVMStyle Style, TZVRadudizMViewDefaultText TopText, bool SetGridWidth, bool SetBoldFont,
                        bool SetBorders, bool SetGaps, double Zoom, TZVRadudizMViewDefaultText BottomText,
                        TZVRadudizMViewDefaultText InfoText);
  void SetViewPreset(Integer N);
  Integer GetViewPreset() const;
  // Measures a text height again: a position without default text and of height 0 stays 0
  // unless Force (a custom text of that position was set).
  void MeasureTextHeight(TZVMTextPos Pos, bool Force = false);

  // ---- thumbnails ----
  void DropThumbnail(Integer Index);
  void DropAllThumbnails();
  // Keeps a picture made for image Index's cell as its thumbnail (when CacheThumbnails is on):
  // with the image's original size and a name hash of its file name (ThumbnailNameMode 2: the
  // decimal index, "/" and the file name). With zvtFastThumb the image then lives on as its
  // thumbnail only. Painting calls it.
  void StoreThumbnail(Integer Index, TZVBitmap* Picture);
  // After the processing component changed the selected image (update reason 5): that image's
  // thumbnail is made again and its checked-out bitmap written back; otherwise a full relayout.
  void Update() override;

  // ---- images (the list) ----
  // The list in use: the own one or an attached one.
  TZVCustomMultiBitmap* GetMultiBitmap() override { return FList; }
  // Replaces the list by an outside one (not owned); nullptr returns to a new own list.
  void AttachMultiBitmap(TZVCustomMultiBitmap* List);
  // The thumbnail store "ICACHE".
  TZVVirtualImageList* ThumbnailStore() const { return FThumbStore.get(); }
  Integer GetImageCount() const;
  // SelectMode 0 never selects, 1 selects when nothing is selected, 2 always.
  void InsertImage(Integer Index, Integer SelectMode) override;
  bool DeleteImage(Integer Index, bool KeepSelection);
  void DeleteAllImages();
  void Clear();
  void FillWithFileFrames(const std::string& FileName, bool Append);
  // From a multi-image list, another thumbnail view, a TZVBitmap, a TBitmap or an image list;
  // anything else raises "Unrecognized source".
  void Assign(TObject* Source);
  // 0 a readable image file (videos count), 1 any other file, 2 a folder or drive.
  Integer GetImageKind(Integer Index);
  WideString GetImageFileName(Integer Index) const;
  void SetImageFileName(Integer Index, const WideString& Name);
  // The stored (custom) text of a position, as it is; storing measures the position's text
  // height again when the text is not empty. SetImageText stores only at custom positions.
  WideString GetImageText(Integer Index, TZVMTextPos Pos) const;
  void StoreImageText(Integer Index, TZVMTextPos Pos, const WideString& Text);
  Integer GetImageWidth(Integer Index);
  Integer GetImageHeight(Integer Index);
  Integer GetImageOriginalWidth(Integer Index) const;
  Integer GetImageOriginalHeight(Integer Index) const;
  void SetImageOriginalWidth(Integer Index, Integer Value);
  void SetImageOriginalHeight(Integer Index, Integer Value);
  double GetImageCreateDate(Integer Index);
  double GetImageEditDate(Integer Index);
  Int64 GetImageFileSize(Integer Index);
  Integer GetImageX(Integer Index) const;
  Integer GetImageY(Integer Index) const;
  Integer GetImageRow(Integer Index) const;
  Integer GetImageCol(Integer Index) const;
  bool IsChecked(Integer Index) const;
  void SetChecked(Integer Index, bool Value);
  // How many images are checked: counted when asked after a change of the list, then kept up
  // to date by SetChecked.
  Integer CheckedCount() const;
  // Stores pixels for an image (the plain path: the bitmap as it is).
  void AssignImageBitmap(Integer Index, TZVBitmap* Bitmap) override;
  TZVBitmap* ObtainImageBitmap(Integer Index) override;
  void ReleaseImageBitmap(Integer Index, TZVBitmap* Bitmap, bool WriteBack) override;
  // The selected image, checked out once per selection; nullptr without a selection.
  TZVBitmap* GetImageBitmap() override;
  TBitmap* GetBitmap() override;
  // The file-system call behind the file information (replaceable for tests).
  TZVMFileInfoReader FileInfoReader;

  // The multi-image input/output component, created on first use: owned by the view, attached
  // to it, with the view's OnProgress, OnFinishWork and OnAcquireBitmap.
  TRadudizMIO* GetMIOComponent();
  bool HasMIOComponent() const { return FMIO != nullptr; }
  // The processing component, created on first use: owned by the view, attached to it (so it works
  // on the selected image, image 0 when nothing is selected) with the view's OnProgress,
  // OnFinishWork and the undo hook; its target image is the selected image at every call.
  TRadudizProc* GetProcComponent();
  bool HasProcComponent() const { return FProc != nullptr; }

  // ---- snapshots ----
  // The view's geometry settings, its stored images, optionally its thumbnails and every image's
  // parameters; Compress writes everything after the header through zlib.
  void SaveSnapshotToStream(TStream* Stream, bool IncludeThumbnails, bool IncludeParams, bool Compress,
                            const TZVMSnapshotHook* Hook = nullptr);
  void SaveSnapshotToFile(const std::string& FileName, bool IncludeThumbnails, bool IncludeParams, bool Compress,
                          const TZVMSnapshotHook* Hook = nullptr);
  // False for a stream that is not a snapshot or of an unknown version (the view untouched), and
  // for a damaged one (the view cleared); errors of the stream itself propagate. SnapshotError
  // then says why (empty after a load that succeeded).
  bool LoadSnapshotFromStream(TStream* Stream, const TZVMSnapshotHook* Hook = nullptr);
  bool LoadSnapshotFromFile(const std::string& FileName, const TZVMSnapshotHook* Hook = nullptr);
  const std::string& SnapshotError() const { return FSnapshotError; }

  // ---- selection ----
  Integer SelectedIndex() const { return FSelectedIndex; }
  void SelectImage(Integer Index);
  // The selection's end: every selection path makes an image current here.
  void MakeCurrent(Integer Index);
  void DeselectAll();
  void UnselectImage(Integer Index);
  bool IsSelected(Integer Index) const;
  Integer SelectedCount() const;
  void SelectAll();
  // Add-to-selection mode (Ctrl held) and range building (Shift), set by the mouse and keys.
  bool AddToSelection = false;
  bool BuildingRange = false;
  Integer AnchorIndex() const { return FAnchor; }
  const std::vector<Integer>& MultiSelectedImages() const { return FMultiSelected; }
  // Selects the range from the anchor to Index (add mode keeps the rest).
  void SelectRange(Integer Index);

  // ---- IZVMultiImageView ----
  // The list changed under the view: its checked images are counted again.
  void RefreshImages() override {
    FCheckedCount = -1;
    Relayout(false, false);
  }
  // The list's own loading of an image without a picture goes through LoadImageContent.
  bool LoadImageOnDemand(Integer Index) override { return LoadImageContent(Index, false); }
  Integer SelectedImage() override { return FSelectedIndex; }
  void SetSelectedImage(Integer Index) override { SelectImage(Index); }
  bool SingleImageDisplay() override { return FDisplayMode == mdSingle; }
  Integer DisplayedImage() override { return FSelectedIndex; }
  void UpdateImagesFor(Integer Reason) override;

  // ---- background loading (zvmviewload.cpp) ----
  // Loads run on a starter thread that hands at most ThreadPoolSize of them to asynchronous
  // input/output components. Loads are keyed by their image's entry, not by its position, so
  // inserting and deleting images while they run stores every picture into its own image.
  // Threads: OnGetLoadFilename of a background load runs on the starter thread and
  // OnImageLoaded of a background load on the input/output worker that decoded it, both under
  // the loader lock; synchronous loads run both on the calling (user-interface) thread.
  // File names pass as UTF-8 throughout.
  //
  // Asks for a background load; true when the image is loaded, queued or loading afterwards,
  // false when the caller must load it synchronously.
  bool EnqueueImageLoad(Integer Index, Integer Position);
  void CancelImageLoad(Integer Index);
  // Cancels everything and waits (at most about a second) for running loads to end.
  virtual void StopLoading();
  // Loads image Index now, on the calling thread; false when its source failed.
  bool LoadImageContent(Integer Index, bool FullSize);
  // Why the last load (on the spot or in the background) failed, naming the file; empty after
  // one that succeeded.
  std::string LastLoadError() const;
  // The stored bitmap (acquired; give it back with ReleaseImageBitmap), loaded first when
  // needed; nullptr when nothing could be stored.
  TZVBitmap* ObtainImageBitmap(Integer Index, bool FullSize);
  void PrepareLoadParams(Integer Index, TIOParams* Params, bool FullSize);
  // Painting's part of loading, run once per paint before the cells are drawn: every visible
  // image without a picture is queued in screen order or loaded now (the current image, or all
  // of them with ThreadPoolSize 0), broken ones removed with zvixRemoveCorrupted (the pass then
  // starts again), the look-ahead queued, far images released and OnAllDisplayed fired once when
  // every visible image has its picture.
  void LoadVisibleImages();
  // The loader lock (taken after the list's own): painting holds it while it draws one
  // thumbnail, so that completions wait for it. Re-entrant; every LockLoads needs its UnlockLoads.
  void LockLoads();
  void UnlockLoads();
  // The images whose cells intersect the client area, in index order.
  std::vector<Integer> VisibleImageIndexes() const;
  // What the loader holds now, in order (for tests and diagnostics).
  std::vector<Integer> PendingLoads();
  std::vector<Integer> RunningLoads();
  Integer RunningLoaderCount();
  // "name::n" names frame n of file name only when n is all decimal digits and the whole name
  // is not an existing file; device paths ("WPD:", "\\?\") only with a device object.
  bool IsFrameName(const std::string& Name, std::string* File = nullptr, Integer* Frame = nullptr) const;
  bool IsDeviceName(const std::string& Name) const;
  // The portable-device object images with device paths load through (not owned; none here).
  TZVPortableDevice* PortableDevice = nullptr;
  // Draws the placeholder of an image that cannot be shown into Bitmap and sets its status
  // (1 unless 2 or 3). The default is DrawPlaceholderIcon's picture.
  std::function<void(TZVBitmap* Bitmap, Integer Index, Byte& Status)> OnLoadPlaceholder;
  // Posted to the view's window by a finished background load.
  static constexpr Cardinal ZVM_MVIEWLOADED = 0x0400 + 7100;

  // ---- update locks ----
  void BeginPaintLock() override { ++FPaintLock; }
  void EndPaintLock() override;
  void EndPaintLockQuietly() override {
    if (FPaintLock > 0) --FPaintLock;
  }
  void BeginImagesUpdate();
  void EndImagesUpdate();
  void EndImagesUpdateQuietly();
  Integer PaintLockCount() const { return FPaintLock; }
  Integer ImagesUpdateCount() const { return FImagesUpdate; }
  // The layouts actually made, for tests of the update locks.
  Integer RelayoutCount() const { return FRelayoutCount; }

  // ---- appearance helpers ----
  void ConfigureChessboard(Integer SquareSize, TBrushStyle BrushStyle, TColor SecondColor, TColor BackgroundColor);

  // ---- the user-action mark ----
  // OnImageSelect, OnImageDeselect and OnViewChange fire only while a user action (mouse, key,
  // wheel, scroll bar, gesture) is handled; the handlers bracket their work with these.
  void BeginUserAction() { ++FUserAction; }
  void EndUserAction() {
    if (FUserAction > 0) --FUserAction;
  }
  bool InUserAction() const { return FUserAction > 0; }

  // ---- TZVView ----
  TZVBitmap* GetAlphaChannel() override { return nullptr; }
  bool HasAlphaChannel() override { return false; }
  void RemoveAlphaChannel(bool Merge) override {}

  // ---- Mouse, keyboard, wheel, scroll bars, text editing, gestures and playback ----
  // Hit test: the image under a point (window coordinates, else content coordinates), -1 for
  // none; Strict asks for the thumbnail box itself, not its border.
  Integer ImageAtPos(Integer X, Integer Y, bool WindowCoordinates, bool Strict);
  // The public form (window coordinates, not strict): OnImageAtPos may change the answer.
  Integer ImageAtPos(Integer X, Integer Y);
  void SelectByClick(Integer X, Integer Y, TShiftState Shift);
  // The hint lines of an image, joined by CR LF.
  virtual void GetThumbnailHint(Integer Index, std::string& Text);
  virtual void ColumnHeaderClicked(Integer Column) {}
  // The rubber band of a region sweep, from the press point to the mouse (window coordinates).
  TRect RubberBandRect() const;
  // The column-header edge under the mouse or being dragged (-1 none).
  Integer GrabbedHeaderEdge() const { return FGrabbedEdge; }

  // Moves the selection by a code: 0 previous, 1 next, 2 row up, 3 row down, 4 first, 5 last,
  // 6 page down, 7 page up (8 and 9 as 0 and 1 without the right-to-left swap).
  void MoveSelection(Integer Code) { MoveSelectionRange(Code, -1); }
  // With RangeStart >= 0 everything from RangeStart to the target ends up selected.
  void MoveSelectionRange(Integer Code, Integer RangeStart);
  // 0 first, 1 previous, 2 next, 3 last; gives the new index (-1 without images).
  Integer Navigate(Integer How);
  // The in-place editor of a thumbnail's text.
  bool StartTextEdit(bool FromMouse);
  void EditText(Integer Index, TZVMTextPos Position);
  void CloseTextEdit(bool Commit);
  TEdit* TextEditor() const { return FEditor; }
  Integer EditedIndex() const { return FEditIndex; }
  TZVGesturePanOptions* GesturePan() { return &FGesturePan; }
  TZVGestureZoomOptions* GestureZoom() { return &FGestureZoom; }
  virtual void FireGestureEvent(const GESTUREINFO& Info, bool& Handled);

  // Playback of the images as the frames of an animation, in single display mode.
  bool Playing() const { return FPlaying; }
  void SetPlaying(bool Value);
  // One step of playback (also the handler of the frame timer).
  void PlayFrame();
  // Shows image Index in single display mode, through the transition effect when one is set.
  void ShowFrame(Integer Index);
  Integer CurrentFrame() const { return FCurrentFrame; }
  // The frame timer (id 1, 0 when none) and the interval it was last set to.
  uintptr_t PlayTimer() const { return FPlayTimer; }
  UINT PlayInterval() const { return FPlayInterval; }
  TZVTransitionEffects* Transition() const { return FTransition; }
  // An attached animation layout (not owned) takes over arrangement, hit tests and painting.
  TZVAnimationLayout* AnimationLayout() const { return FAnimation; }
  void SetAnimationLayout(TZVAnimationLayout* Layout);
  bool IsAnimating() const { return FAnimation != nullptr; }

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void DblClick() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyUp(Word& Key, TShiftState Shift) override;
  bool DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos) override;
  // The messages of mouse, keys, scroll bars, gestures and the frame timer; true when handled.
  bool InteractionMessage(TMessage& Message);
  // The platform's state that the auto-scroll replay reads (tests stand in their own).
  virtual bool LeftButtonStillDown() const;
  virtual TPoint MouseClientPos() const;
  virtual bool GestureFunctionsReady() const;
  void FireAfterEvent(TZVAfterEvent Event) {
    if (OnAfterEvent) OnAfterEvent(this, Event);
  }
  bool SelectionChangeAllowed();

  // A text's rectangle in image Index's cell, content coordinates, as the last painted cell
  // placed it (empty: that text was not drawn).
  TRect EditorTextRect(Integer Index, TZVMTextPos Pos) const;
  // Paints the view's thumbnails into a picture of the thumbnail box's size.
  void PaintFrameInto(TBitmap* Bitmap);
  // Paints the window now (a played frame, a transition's step), validating the whole client.
  void PaintAtOnce();
  // A running transition's frame, over the last picture of the view.
  void PaintTransitionFrame(TCanvas* Target, TBitmap* Shown);

 private:
  void MouseDownWork(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void MouseDownSelect(TShiftState Shift, Integer X, Integer Y);
  void MouseMoveWork(TShiftState Shift, Integer X, Integer Y);
  void MouseMoveSweep(TShiftState Shift, Integer X, Integer Y);
  void MouseMoveAutoScroll(Integer X, Integer Y);
  void MouseMoveHover(Integer X, Integer Y);
  void MouseMoveHeader(TShiftState Shift, Integer X, Integer Y);
  void MouseMoveHint(TShiftState Shift, Integer X, Integer Y);
  void MouseUpWork(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void MouseUpLeft(TShiftState Shift, Integer X, Integer Y);
  void AnimationPress(Integer X, Integer Y);
  void SelectRegion(Integer X, Integer Y);
  void AddShiftRange(Integer From, Integer To);
  void SetHeaderColumnWidth(Integer Column, Integer X);
  void MouseLeaveHover();
  void AutoScrollReplay();
  void HintShow(TMessage& Message);
  void KeyDownWork(Word& Key, TShiftState Shift);
  void ScrollCodeIntoView(Integer Code);
  bool ScrollBarMessage(TMessage& Message, bool Vertical);
  void GestureNotify(TMessage& Message);
  void GestureMessage(TMessage& Message);
  void PlaceEditor(Integer Index, TZVMTextPos Position);
  void EditorKeyDown(Word& Key, TShiftState Shift);
  void StopPlayingFirst();
  // Gives the attached animation layout the image count, the client size and the selection.
  void SyncAnimationLayout(bool RecomputeSizes);
  bool Editable(TZVMTextPos Pos) const;
  // Frees what the interaction made (the destructor's part).
  void DestroyInteraction();
  static TZVGesturePanOptions MakeGesturePanDefaults() noexcept;
  static TZVGestureZoomOptions MakeGestureZoomDefaults() noexcept;

  TPoint FPressPos{0, 0};
  Integer FPressViewX = 0, FPressViewY = 0, FPressedIndex = -1, FPendingSingle = -1, FLastSwept = -1;
  Integer FLastStrictCell = -1;
  TMouseButton FPressButton = mbLeft;
  bool FPressedWasSelected = false, FMouseIsDown = false, FSelChangedInClick = false, FSweepStarted = false;
  bool FAfterDblClick = false, FThumbDragging = false;
  bool FHoverTracking = false, FHoverActive = false;
  TPoint FHoverRef{0, 0}, FLastMouse{0, 0};
  Integer FGrabbedEdge = -1, FEdgePressX = 0, FEdgeStartWidth = 0;
  bool FKeyUpFired = false;
  TEdit* FEditor = nullptr;                // a child of the view while it exists
  TEdit* FClosedEditor = nullptr;          // owned: freed at the next edit or with the view
  Integer FEditIndex = -1;
  TZVMTextPos FEditPos = zvmtpBottom;
  TZVGesturePanOptions FGesturePan = MakeGesturePanDefaults();
  TZVGestureZoomOptions FGestureZoom = MakeGestureZoomDefaults();
  double FGestureStartDistance = 0, FGestureStartZoom = 100;
  TPoint FGestureStartPoint{0, 0};
  Integer FGestureStartViewX = 0, FGestureStartViewY = 0;
  bool FPlaying = false, FInPlayFrame = false;
  uintptr_t FPlayTimer = 0;
  UINT FPlayInterval = 0;
  Integer FCurrentFrame = 0, FSavedSelection = -1;
  TZVMDisplayMode FSavedDisplayMode = mdGrid;
  TZVTransitionEffects* FTransition = nullptr;  // owned, made at the first transition
  TZVAnimationLayout* FAnimation = nullptr;

 public:

  // ---- events ----
  TZVMIndexEvent OnCreateImage, OnDestroyImage, OnImageAdded, OnImageSelect, OnImageDeselect, OnImageLoaded;
  TNotifyEvent OnChanged, OnAllDisplayed;
  TZVMAllowEvent OnSelectionChanging;
  TZVMCreateParamsEvent OnCreateParams;
  TZVMImageIDRequestEvent OnImageIDRequest;
  TZVMImageIDRequestExEvent OnImageIDRequestEx;
  TZVMGetLoadFilenameEvent OnGetLoadFilename;
  TZVMWrongImageEvent OnWrongImage;
  TZVProgressEvent OnIOProgress;
  TZVMDrawProgressEvent OnDrawProgress;
  TZVMImageDrawEvent OnBeforeImageDraw, OnImageDraw;
  TZVMImageDrawExEvent OnBeforeImageDrawEx;
  TZVMImageDraw2Event OnImageDraw2;
  TZVMGetColorsEvent OnGetColors;
  TZVMImageOutEvent OnImageOut;
  TZVMGetTextEvent OnGetText;
  TZVMGetTextExEvent OnGetTextEx;
  TZVMImageAtPosEvent OnImageAtPos;
  TZVMGetHintEvent OnGetHint;
  TZVMCheckboxClickEvent OnCheckboxClick;
  TZVMEditTextEvent OnEditText;
  TZVMViewChangeEvent OnViewChange;
  TZVMAfterEventEvent OnAfterEvent;
  TZVMPlayFrameEvent OnPlayFrame;
  TZVRadudizGestureEvent OnRadudizGesture;
  TZVOnUndoRedoEvent OnUndoRedo;
  TZVMImageAddEvent OnImageAdd;            // published, never fired by this control
  TZVMAnimationTextEvent OnAnimationText;  // published, never fired by this control
  // Stored here and given to the components the view creates.
  TZVProgressEvent OnProgress() const { return FOnProgress; }
  void SetOnProgress(TZVProgressEvent Value);
  TNotifyEvent OnFinishWork() const { return FOnFinishWork; }
  void SetOnFinishWork(TNotifyEvent Value);
  TZVPrintPageEvent OnPrintPage() const { return FOnPrintPage; }
  void SetOnPrintPage(TZVPrintPageEvent Value) { FOnPrintPage = std::move(Value); }
  TZVAcquireBitmapEvent OnAcquireBitmap() const { return FOnAcquireBitmap; }
  void SetOnAcquireBitmap(TZVAcquireBitmapEvent Value) { FOnAcquireBitmap = std::move(Value); }

 protected:
  void WndProc(TMessage& Message) override;
  // Fires OnViewChange only under the user-action mark.
  void FireViewChange(Integer Change);

 private:
  bool CanRelayout() const;
  TSize LayoutOnce();
  void MeasurePendingTextHeights();
  void BeginListUpdate();
  void EndListUpdate();
  // Deletes the image entries of every image that can be loaded again.
  void ReleaseReloadableImages();
  void RecreateThumbnailStore();
  void ResetAfterAttach();
  void ReleaseSelectedBitmap(bool WriteBack);
  // The processing component's undo and redo of an image entry: the picture goes back into the
  // image it was taken from.
  void ProcUndoRedo(TObject* Sender, bool bIsUndo, TZVUndoSource Source, TObject* UndoObj, Integer iIndex,
                    bool& bHandled);
  void ReadFileInfo(Integer Index, TZVImageInfo* Info);
  void CreateOwnList();
  void DestroyImages();
  void DeleteImagesFromTheEnd();
  void ForgetDeletedSelection(Integer Index);
  TZVImageInfo* Info(Integer Index) const;
  void FireDeselect(Integer Index);
  void WriteSnapshotBody(TStream* Out, bool IncludeThumbnails, bool IncludeParams, const TZVMSnapshotHook* Hook);
  // Both raise EZVException naming the damage.
  void ReadSnapshotBody(TStream* In, Integer Version, const TZVMSnapshotHook* Hook);
  void ReadSnapshotRecords(TStream* In, Integer Version, bool Thumbnails);
  std::string FSnapshotError;
  void MeasureTextsAfterSnapshot();
  void ApplyScrollBar(Integer Bar, const zvmlayout::TZVMScrollBarState& State);
  void SetLayoutValue(Integer& Field, Integer Value);
  void SetGapValue(Integer& Field, Integer Value);
  void TextFontChanged(TZVMTextPos Pos);
  void ApplyPresetGaps(bool Framed);
  void EndLock(Integer& Counter, bool Quiet);

  Integer FThumbWidth = 100, FThumbHeight = 100, FHorizBorder = 4, FVertBorder = 4;
  Integer FUpperGap = 0, FBottomGap = 0, FLeftGap = 0, FRightGap = -1, FSideGap = 0, FTextMargin = 0;
  Integer FGridWidth = -1, FActiveColumns = -1;
  TZVMDisplayMode FDisplayMode = mdGrid;
  TZVMStyle FStyle = zvmsFlat;
  bool FAutoAdjustStyle = false;
  std::array<TZVRadudizMViewDefaultText, 3> FDefaultText{zvdtNone, zvdtNone, zvdtNone};
  std::array<std::unique_ptr<TFont>, 3> FTextFonts;
  std::array<Integer, 3> FTextHeights{0, 0, 0};
  std::array<bool, 3> FTextHeightPending{false, false, false};
  TScrollStyle FScrollBars = ssBoth;
  TBiDiMode FBiDiMode = bdLeftToRight;

  TZVBackgroundStyle FBackgroundStyle = zvbsSolid, FThumbnailsBackgroundStyle = zvbsSolid;
  TColor FGradientEndColor = TColor(0xFF000010);
  TColor FThumbnailsBackground = TColor(0x1FFFFFFF), FThumbnailsBackgroundSelected = TColor(0xFF00000F);
  TColor FThumbnailsBackgroundHover = TColor(0x1FFFFFFF);
  Integer FThumbnailsBorderWidth = 0;
  TColor FThumbnailsBorderColor = TColor(0xFF00000F);
  bool FThumbnailsInternalBorder = false;
  TColor FThumbnailsInternalBorderColor = 0;
  bool FVisibleSelection = true;
  Integer FSelectionWidth = 1;
  TColor FSelectionColor = 13542013;
  TColor FSelectedFontColor = TColor(0x1FFFFFFF);
  std::unique_ptr<TPicture> FWallpaper;
  TZVWallpaperStyle FWallpaperStyle = zvwoNormal;
  bool FEnableAlphaChannel = true;
  TResampleFilter FThumbnailResampleFilter = rfFastLinear, FThumbnailDisplayFilter = rfNone;
  TZVMThumbnailOptionsEx FThumbnailOptionsEx =
      zvtxShowIconForUnknownFormat | zvtxShowIconWhileLoading | zvtxEnableInternalIcons | zvtxStretchSmallImages;
  TZVMCheckboxType FCheckboxes = zvcbNone;
  TZVTransitionType FTransitionEffect = zvttNone;
  Integer FTransitionDuration = 1000;

  TZVStoreType FStoreType = zvtNormal;
  Integer FThreadPoolSize = 5;
  TZVMIOOptionsEx FIOOptionsEx;
  TZVMMouseInteract FMouseInteract = mmiSelect;
  TZVMKeyInteract FKeyInteract = mkiMoveSelected;
  bool FEnableMultiSelect = false;
  TZVMultiSelectionOptions FMultiSelectionOptions;
  std::unique_ptr<TZVMouseWheelParams> FMouseWheelParams, FMouseWheelParamsAlt;
  std::unique_ptr<TZVScrollBarParams> FHScrollBarParams, FVScrollBarParams;
  bool FShowThumbnailHint = false;
  bool FReadOnly = false;

  double FThumbnailZoom = 100.0;
  bool FShowTexts = true;
  Integer FChessboardSize = 16;
  TBrushStyle FChessboardBrushStyle = bsSolid;
  bool FChessboardSecondColor = false;
  Integer FTextColumnWidth = -1;
  std::array<Integer, 3> FColumnWidths{-1, -1, -1};
  bool FShowDisabledScrollBars = false;
  std::unique_ptr<TZVVSoftShadow> FSoftShadow;
  std::unique_ptr<TZVCachedIconList> FIconCache;

  TSize FContentSize{0, 0};
  Integer FViewX = 0, FViewY = 0, FMaxViewX = 0, FMaxViewY = 0;
  zvmlayout::TZVMScrollBarState FHorz, FVert;
  Integer FLastScrollRounds = 0;
  std::vector<TZVMCellPlace> FPlaces;

  Integer FSelectedIndex = -1;
  std::vector<Integer> FMultiSelected;
  bool FInRelayout = false;
  Integer FPaintLock = 0, FImagesUpdate = 0, FUserAction = 0, FRelayoutCount = 0;
  bool FDestroying = false;
  mutable Integer FCheckedCount = -1;  // -1: to be counted again
  Integer FAnchor = -1;
  std::unique_ptr<TZVCustomMultiBitmap> FOwnList;
  TZVCustomMultiBitmap* FList = nullptr;
  std::unique_ptr<TZVVirtualImageList> FThumbStore;
  TRadudizMIO* FMIO = nullptr;      // owned as a child component
  TRadudizProc* FProc = nullptr;    // owned as a child component
  TZVBitmap* FSelBitmap = nullptr;  // checked out of the store for the current image

  // ---- background loading ----
  friend class TZVStarter;
  struct TZVMLoadState;
  struct TZVMLoader;
  struct TZVMLoadSettings;
  TZVMLoadSettings CaptureLoadSettings() const;
  // The caller is the thread that made the view (the user-interface thread once windows exist):
  // loads started there read the view's settings and layout, loads elsewhere the last ones seen.
  bool OnViewThread() const;
  void StartLoading();
  void ShutDownLoading();
  void JoinLoads();
  void StarterLoop(TZVStarter* Thread);
  void StartPendingLoad(TZVImageInfo* Key);
  void PurgeRunningLoads();
  void PurgePendingLoads();
  void FinishImageLoad(TRadudizIO* Loader);
  // Where a picture comes from, decided in one place for the background and the on-the-spot
  // loads (ChooseLoadSource in the loader's unit).
  enum class TZVMLoadSource : uint8_t { ShellThumbnail, IconsOnly, Frame, ShellVideo, Metafile, Device, Imaging };
  struct TZVMLoadPlan;
  struct TZVMLoadQuery;
  // ShellThumbnail tries the shell's thumbnail into the picture (only where the settings prefer it).
  static TZVMLoadPlan PlanLoad(const TZVMLoadSettings& S, const TZVMLoadQuery& Q,
                               const std::function<bool()>& ShellThumbnail);
  static std::string LoadFailureText(const std::string& Name, TRadudizIO* Reader);
  // The outcome of a finished load goes to its entry: parameters, background, status, picture
  // (from a worker: straight to the store; on the spot: as the image bitmap), the original size
  // when the reader knew it, then OnImageLoaded.
  void StoreLoadOutcome(Integer Index, TZVImageInfo* Info, TRadudizIO* Reader, TZVBitmap* Picture, Byte Status,
                        bool SizeKnown, bool FromWorker);
  bool LoadFileContent(Integer Index, TZVImageInfo* Info, const TZVMLoadSettings& S, bool FullSize);
  bool ReadFrame(TRadudizIO* Reader, const std::string& File, Integer Frame, double& Delay);
  void StoreLoadedBitmap(Integer Index, TZVBitmap* Bitmap, bool Background);
  void StoreImageBitmap(Integer Index, TZVBitmap* Bitmap);
  void DrawLoadPlaceholder(TZVBitmap* Bitmap, Integer Index, Byte& Status);
  Integer IndexOfEntry(TZVImageInfo* Key, Integer Hint) const;
  void LoadedMessage();
  void QueueLookAheadAndRelease(const std::vector<Integer>& Visible);
  // Freed where the state is defined, so that every unit holding the view compiles without it.
  struct TZVMLoadStateDeleter {
    void operator()(TZVMLoadState* State) const;
  };
  std::unique_ptr<TZVMLoadState, TZVMLoadStateDeleter> FLoad;

  TZVProgressEvent FOnProgress;
  TNotifyEvent FOnFinishWork;
  TZVPrintPageEvent FOnPrintPage;
  TZVAcquireBitmapEvent FOnAcquireBitmap;

  // ---- Painting, texts, check boxes and buttons ----
 public:
  // Texts. The default kind of a position (0 top, 1 bottom, 2 info); any other position raises
  // "Invalid Pos".
  TZVRadudizMViewDefaultText DefaultTextKind(Integer Pos) const;
  // A macro of the text kinds (any case) or "$ZVM_IMAGEDICT$" with a quoted dictionary key becomes
  // its value; an empty result takes DefaultKind's value (zvdtNone: stays empty).
  virtual void ExpandTextMacros(const WideString& Text, Integer Index, WideString& Result,
                                TZVRadudizMViewDefaultText DefaultKind);
  // The text shown at Pos: the stored text expanded with the position's default kind, then (with
  // WithEvent) OnGetText and one more expansion.
  virtual void GetImageText(Integer Index, TZVMTextPos Pos, WideString& Text, bool WithEvent);
  // Stores Text only at a position whose default kind is zvdtCustom; false otherwise.
  virtual bool SetImageText(Integer Index, TZVMTextPos Pos, const WideString& Text);
  virtual void FireGetText(Integer Index, TZVMTextPos Pos, WideString& Text);
  // The value of one text kind for an image.
  WideString TextOfKind(Integer Index, TZVRadudizMViewDefaultText Kind);
  // The name shown for an image: the file name after its last "/" without a final ".lnk"; a
  // folder's display name; the computer's name for "ZVF_DRIVES_FOLDER"; the part of a device
  // path after its last "\" without a final ".LNK".
  WideString GetImageDisplayName(Integer Index);

  // Check boxes. The box of an image in content coordinates (placement rule with CheckboxPosition
  // 6 taken by style); the glyphs are made on first use.
  TRect CheckboxRect(Integer Index);
  // Into Bitmap (window coordinates of the back buffer), or with OnControl (Bitmap nullptr) the
  // box is repainted on the control.
  void DrawCheckbox(TZVBitmap* Bitmap, Integer Index, bool OnControl, bool ShowUnchecked, const TRect& Cell);
  // The image whose box holds the window point, or -1.
  Integer CheckboxAt(Integer X, Integer Y);
  void CheckboxClick(Integer X, Integer Y);
  TZVBitmap* CheckboxGlyph(bool Checked);

  // Thumbnail buttons (ThumbnailButtonCount and its settings above).
  TZVMDrawThumbnailButtonEvent OnDrawThumbnailButton;
  TZVMThumbnailButtonClickEvent OnThumbnailButtonClick;
  // Button Button's rectangle inside Cell.
  TRect ThumbnailButtonRect(const TRect& Cell, Integer Button) const;
  void DrawThumbnailButtons(TZVBitmap* Bitmap, Integer Index, const TRect& Cell);
  // The image under the window point whose button holds it (Button set), else -1 (Button -1).
  Integer ThumbnailButtonAt(Integer X, Integer Y, Integer& Button);
  // Fires OnThumbnailButtonClick for the button under the window point; false when there is none.
  bool ThumbnailButtonClick(Integer X, Integer Y);

  // Painting: into the back buffer, then one copy onto the canvas.
  virtual void PaintToCanvas(TCanvas* Canvas);
  virtual void PaintThumbnails(TZVBitmap* Bitmap);
  void PaintOneThumbnail(TZVBitmap* Bitmap, TZVImageInfo* Entry, Integer Index, bool Selected);
  void PaintColumnHeader(TZVBitmap* Bitmap);
  void PaintViewBackgroundAndWallpaper(TZVBitmap* Bitmap);
  // The picture for an image that cannot be shown (Status: 1 icon, 2 folder, 3 drive, 4 handled).
  virtual void DrawPlaceholderIcon(TZVBitmap* Bitmap, Integer Index, Byte& Status);
  virtual void CustomDrawColumnHeader(TCanvas* Canvas, const TRect& Rect, Integer Position) {}
  TZVBitmap* BackBuffer() const { return FBackBuffer.get(); }
  // How the back buffer reached the canvas: a plain copy on a true-colour screen or in a remote
  // session, else a 1:1 halftone stretch.
  enum TZVMBlitKind : uint8_t { zvmbNone, zvmbBitBlt, zvmbHalftone };
  static TZVMBlitKind ChooseBlit(Integer ScreenBits, bool RemoteSession);
  TZVMBlitKind LastBlit() const { return FLastBlit; }
  // The text rectangles of the last painted cell (relative to it) and the right edges of the
  // column-header captions, by TZVMTextPos.
  TRect LastTextRect(TZVMTextPos Pos) const { return FTextRects[Pos]; }
  Integer HeaderCaptionRight(TZVMTextPos Pos) const { return FHeaderRights[Pos]; }
  // The image under the mouse (-1 none), set by the mouse handling.
  Integer HoveredIndex() const { return FHoverIndex; }
  void SetHoveredIndex(Integer Index);
  // The rubber band of a region selection, window coordinates; painted until hidden.
  void ShowRubberBand(TPoint From, TPoint To);
  void HideRubberBand();
  bool RubberBandShown() const { return FRubberBand; }
  // The shared placeholder pictures: 1000 loading, 1001 unknown format (180 x 240).
  static const TZVBitmap* InternalPicture(Integer Id);

 protected:
  void Paint() override;

 private:
  struct TZVMCellPaint;
  void SetUpCell(TZVBitmap* Bitmap, TZVMCellPaint& C);
  void GetCellTexts(TZVBitmap* Bitmap, TZVMCellPaint& C);
  bool PlaceCellText(TZVMCellPaint& C, TZVMTextPos Pos, Integer TW, Integer TH, Integer& X, Integer& Y);
  void PaintCellBackground(TZVBitmap* Bitmap, TZVMCellPaint& C);
  void PaintCellPictureFromImage(TZVBitmap* Bitmap, TZVMCellPaint& C);
  void ShapeCellPicture(std::unique_ptr<TZVBitmap>& Target, TZVMCellPaint& C, TSize Scaled, TSize Visible,
                        bool Doubled, Integer Shadow);
  void PaintCellPictureFromThumbnail(TZVBitmap* Bitmap, TZVMCellPaint& C);
  void PaintCellLoadingPicture(TZVBitmap* Bitmap, TZVMCellPaint& C);
  void PaintCellTexts(TZVBitmap* Bitmap, TZVMCellPaint& C);
  void PaintCellBorder(TZVBitmap* Bitmap, TZVMCellPaint& C);
  void ComputeCellColors(TZVMCellPaint& C);
  // One text of a cell; with Measure only its right end (relative to the cell, plus R).
  Integer PaintCellText(TCanvas* Canvas, TZVMCellPaint& C, TZVMTextPos Pos, const WideString& Text, bool Measure);
  void DrawPictureAt(TZVBitmap* Bitmap, TZVBitmap* Picture, TZVMCellPaint& C);
  // With ShowAnnotations: the image's annotations drawn on a copy, which is then resized.
  std::unique_ptr<TZVBitmap> AnnotatedPicture(TZVBitmap* Source, Integer Index, Integer W, Integer H,
                                              TResampleFilter Filter);
  bool CellIsVisible(Integer Index) const;
  TRect PlaceInRect(const TRect& R, Integer Pos, Integer W, Integer H, TPoint Offset) const;
  Integer CheckboxPositionInEffect() const;
  bool DrawShellPlaceholder(TZVBitmap* Bitmap, Integer Index, Byte& Status, const WideString& Name);
  void DrawQuestionMark(TZVBitmap* Bitmap, Integer W, Integer H, Integer BoxHeight);
  // The image area and box height as the last paint saw them: placeholders drawn by background
  // loads read these instead of the layout, which belongs to the user-interface thread.
  void RememberPlaceholderSizes();
  std::atomic<Integer> FPlaceAreaW{0}, FPlaceAreaH{0}, FPlaceBoxH{0};

  std::unique_ptr<TZVBitmap> FBackBuffer;
  // The internal loading picture as last fitted into a cell, and the filter it was made with:
  // every loading cell of a paint has the same size, so it is resampled once, not per cell.
  std::unique_ptr<TZVBitmap> FLoadingShown;
  TResampleFilter FLoadingShownFilter = rfNone;
  std::unique_ptr<TZVBitmap> FCheckGlyphs[2];
  TZVMBlitKind FLastBlit = zvmbNone;
  std::array<TRect, 3> FTextRects{};
  std::array<Integer, 3> FHeaderRights{0, 0, 0};
  Integer FHoverIndex = -1;
  bool FRubberBand = false;
  TPoint FRubberFrom{}, FRubberTo{};
};
