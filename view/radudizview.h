// The image view control of the library: TRadudizView shows a stack of layers (layer 0 is the
// image layer over the view's own TZVBitmap), zooms and scrolls it, paints it through a 24-bit
// back buffer and carries the cursors, the frame playback and the hooks of the selection, the
// mouse modes, the tools, the rulers and the navigator. TRadudiz is the view that creates its own
// input/output and processing components.
//
// The view implements what the lower libraries declare of it: TZVView (foundations), the layers'
// IZVLayerView, the processing component's IZVProcView (through the layers' TZVLayerProcView),
// the input/output component's IZVIOView and the container's IZVAttachedView.
//
// Ownership: the view owns its layers (the image layer owns the core bitmap unless it was
// attached from outside with AttachExternalBitmap), the back buffer, the mask, the scroll-bar and
// wheel parameters, the wallpaper, the timers, and, once created, its input/output component,
// processing component and transition effects. Everything runs on the user-interface thread;
// workers reach the view only through the private messages 8024 to 8030.
#pragma once
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Canvas.h"
#include "Controls.h"
#include "FlagSets.h"
#include "Graphics.h"
#include "hyzvdefs.h"
#include "radudizio.h"
#include "radudizproc.h"
#include "zvlayerundo.h"
#include "zvview.h"
#include "zvviewhelpers.h"
#include "zvxBitmaps.h"
#include "zvlayersfile.h"
#include "zvxLayers.h"
#include "zvxTransitions.h"
#include "zvgestures.h"
#include "zvselection.h"
#include "zvuserinteraction.h"
#include "zvviewbuttonevents.h"
#include "zvviewoptions.h"
#include "zvxRulers.h"

class TZVMask;
class TTimer;
// The interaction tools (zvpixeltools.h, zvrotatefilltool.h, zvviewbuttons.h): their sources use the view.
class TZVCropToolInteraction;
class TZVBrushToolInteraction;
class TZVCloneToolInteraction;
class TZVRotateToolInteraction;
class TZVFillToolInteraction;
class TZVButtonInteraction;
class TZVDirectShow;
class TRadudizView;
class TZVEdit;
struct GESTUREINFO;
class TZVRichEdit;


// How a new selection shape combines with the selection there is.
enum TZVSelectionOperation : uint8_t { zvselReplace, zvselAdd, zvselSubtract, zvselContinue };

// The chroma-key selection's settings.
class TZVChromaKeyOptions {
 public:
  bool SelectKeyColor = false;  // false: the subject (pixels unlike the key) is selected
  TColor Color = 0x1FFFFFFF;    // none: the processing component guesses the key
  double Tolerance = 0.21;
  Integer MinSaturation = 30;
};

// The layer notifications (announced through NotifyLayerEvent, OnLayerNotify, OnLayerNotifyEx).
enum TZVLayerEvent : uint8_t {
  zvlSelected, zvlMoved, zvlResized, zvlMoving, zvlResizing, zvlRotating, zvlRotated, zvlBeginResizing,
  zvlBeginRotating, zvlBeginMoving, zvlDeselected, zvlEdited, zvlBeginCreating, zvlCreating, zvlCreated, zvlAction,
  zvlLeftClicked, zvlRightClicked, zvlDblClicked, zvlMouseOver, zvlEditedPoints, zvlAddedPoint, zvlMovedPoint,
  zvlArranged, zvlBeforeRemove, zvlRemoved, zvlEditedProps, zvlTextEditorClick, zvlTextEditorChange
};
constexpr Integer kZVLayerEventCount = 29;

// Who changed the view's image (ImageChange).
constexpr Integer zvcsLoaded = 0, zvcsProcessed = 1, zvcsEdited = 2, zvcsLayersChanged = 3;
// Listener kinds the view sends (kind 1, the view is going, is sent by TZVView).
constexpr Integer zvlkBitmapReplaced = 0, zvlkImageChangedByView = 2, zvlkLayerSelectionChanged = 3;
// Update reasons.
constexpr Byte zvurNone = 0, zvurAlignment = 1, zvurZoom = 2, zvurSelection = 3, zvurAppearance = 4,
               zvurProcessed = 5, zvurLoaded = 6;
// The view's default cursor and the range of the library's own cursor ids.
constexpr TCursor kZVViewDefaultCursor = 1785;
constexpr TCursor kZVFirstViewCursor = 1778, kZVLastViewCursor = 1814;
// The colour that means "no colour" in optional colour arguments.
constexpr TColor kZVNoColor = 0x1FFFFFFF;
// The largest zoomed canvas side the view accepts (pixels): every zoom is capped so that the
// zoomed canvas and the lookup tables stay well inside 32-bit sizes and a sane allocation.
constexpr Int64 kZVMaxZoomedSide = 1 << 22;

// ---- events ----
using TZVViewChangingEvent = std::function<void(TObject* Sender, Integer Change, double newValue)>;
using TZVViewChangeEvent = std::function<void(TObject* Sender, Integer Change)>;
using TZVZoomEvent = std::function<void(TObject* Sender, double& NewZoom)>;
using TZVSmoothTaskEvent = std::function<void(TObject* Sender, TZVSmoothTask Task)>;
using TZVImageChangeExEvent = std::function<void(TObject* Sender, Integer ChangeSource)>;
using TZVDrawBackgroundEvent = std::function<void(TObject* Sender, TCanvas* ACanvas, TRect ARect, bool& Handled)>;
using TZVDrawCanvasEvent = std::function<void(TObject* Sender, TCanvas* ACanvas, TRect ARect)>;
using TZVDrawLayerEvent = std::function<void(TObject* Sender, TZVBitmap* Dest, Integer LayerIndex)>;
using TZVDrawLayerBoxEvent = std::function<void(TObject* Sender, TCanvas* ACanvas, Integer LayerIndex)>;
using TZVDrawLayerGripEvent =
    std::function<void(TObject* Sender, TBitmap* ABitmap, Integer LayerIndex, Integer Grip, TRect Rect)>;
using TZVDrawPolygonEvent =
    std::function<void(TObject* Sender, Integer Polygon, Integer Point, TCanvas* Canvas, Integer X, Integer Y)>;
using TZVSetCursorEvent = std::function<void(TObject* Sender, TCursor& Cursor)>;
using TZVGripEvent = std::function<void(TObject* Sender, TZVGrip Grip)>;
using TZVLayerNotifyEvent = std::function<void(TObject* Sender, Integer Layer, TZVLayerEvent Event)>;
using TZVLayerMoveSizeEvent = std::function<void(TObject* Sender, Integer Layer, TZVLayerEvent Event, double& PosX,
                                                 double& PosY, double& Width, double& Height)>;
using TZVNewLayerEvent = std::function<void(TObject* Sender, Integer LayerIdx, TZVLayerKind LayerKind)>;
enum TZVMeasureType : uint8_t { zvmLength, zvmRectArea, zvmEllipseArea, zvmAngle };
using TZVMeasureEvent =
    std::function<void(TObject* Sender, TZVMeasureType MeasureType, TZVLayer* MeasureLayer, double Size, TZVUnits& Units)>;
using TZVInteractionHintEvent =
    std::function<void(TObject* Sender, Integer Operation, std::string& Text, Integer& X, Integer& Y)>;
using TZVSpecialKeyEvent = std::function<void(TObject* Sender, Word CharCode, TShiftState Shift, bool& Handled)>;
using TZVVirtualKeyEvent = std::function<void(TObject* Sender, Cardinal VirtualKey, Cardinal KeyData, bool KeyDown)>;
using TZVTextEditorEvent = std::function<void(TObject* Sender, Integer Layer, TObject* Editor)>;
using TZVMediaFoundationNotifyEvent =
    std::function<void(TObject* Sender, TObject* MediaFoundationObject, TZVMediaFountationNotifyType NotifyType)>;
// ---------------------------------------------------------------------------------------------
class TRadudizView : public TZVView,
                     public IZVLayerView,
                     public TZVLayerProcView,
                     public IZVIOView,
                     public IZVAttachedView,
                     public IZVRulerOwner {
 public:
  explicit TRadudizView(TComponent* AOwner);
  ~TRadudizView() override;
  TRadudizView(const TRadudizView&) = delete;
  TRadudizView& operator=(const TRadudizView&) = delete;

  // ==== model and lifecycle ====
  // Painting and updating counters (never below 0).
  void BeginPaintLock() override { ++FPaintLock; }
  // Lowers the counter; on reaching 0 updates. The counter is then PaintLockCount.
  void EndPaintLock() override;
  void EndPaintLockQuietly() override;
  Integer PaintLockCount() const { return FPaintLock; }
  void SuspendUpdate() { ++FUpdateSuspended; }
  void ResumeUpdate();
  void ResumeUpdateQuietly();
  Integer UpdateSuspendCount() const { return FUpdateSuspended; }

  // The on-demand components (created with the view as owner, attached, handlers copied).
  TRadudizIO* GetIOComponent();
  TRadudizProc* GetProcComponent();
  TRadudizIO* IOComponent() { return GetIOComponent(); }
  TRadudizProc* ProcComponent() { return GetProcComponent(); }
  bool HasIOComponent() const { return FIO != nullptr; }
  bool HasProcComponent() const { return FProc != nullptr; }

  // Forwarded events.
  TZVProgressEvent GetOnProgress() const { return FOnProgress; }
  void SetOnProgress(TZVProgressEvent Value);
  TNotifyEvent GetOnFinishWork() const { return FOnFinishWork; }
  void SetOnFinishWork(TNotifyEvent Value);
  TZVAcquireBitmapEvent GetOnAcquireBitmap() const { return FOnAcquireBitmap; }
  void SetOnAcquireBitmap(TZVAcquireBitmapEvent Value);
  TZVPrintPageEvent GetOnPrintPage() const { return FOnPrintPage; }
  void SetOnPrintPage(TZVPrintPageEvent Value);
  TZVSaveUndoEvent GetOnSaveUndo() const { return FOnSaveUndo; }
  void SetOnSaveUndo(TZVSaveUndoEvent Value);
  TZVOnUndoRedoEvent GetOnUndoRedo() const { return FOnUndoRedo; }
  void SetOnUndoRedo(TZVOnUndoRedoEvent Value);
  // Transition events live in the transition object, created by the first setter.
  TNotifyEvent GetOnTransitionStop() const;
  void SetOnTransitionStop(TNotifyEvent Value);
  TZVTransitionStepEvent GetOnTransitionStep() const;
  void SetOnTransitionStep(TZVTransitionStepEvent Value);
  TZVTransitionPaintEvent GetOnTransitionPaint() const;
  void SetOnTransitionPaint(TZVTransitionPaintEvent Value);
  TZVTransitionEffects* TransitionEffects() const { return FTransitions; }

  // Image access.
  TZVBitmap* GetImageBitmap() override { return FCoreBitmap; }
  TZVBitmap* ImageBitmap() { return FCoreBitmap; }
  // Switches LegacyBitmap on and returns the legacy TBitmap.
  TBitmap* GetBitmap() override;
  TBitmap* Bitmap() { return GetBitmap(); }
  bool GetLegacyBitmap() const override { return FLegacyBitmap != nullptr; }
  void SetLegacyBitmap(bool Value);
  void AttachExternalBitmap(TZVBitmap* Bitmap);
  TZVBitmap* GetAlphaChannel() override;
  TZVBitmap* AlphaChannel() { return GetAlphaChannel(); }
  bool HasAlphaChannel() override;
  void RemoveAlphaChannel(bool Merge) override;
  bool GetEnableAlphaChannel() const { return FEnableAlphaChannel; }
  void SetEnableAlphaChannel(bool Value);
  void FillWithBackground();
  void ClearImage();
  bool IsImageEmpty();
  bool IsImageBlank();
  bool Modified() const override { return FModified; }
  void SetModified(bool Value) override;
  bool ChangedSinceCleared() const { return FChangedSinceCleared; }
  void ImageChange(Integer ChangeSource) override;

  // Selection support.
  TColor SelectionColor1() const { return FSelectionColor1; }
  void SetSelectionColor1(TColor Value);
  TColor SelectionColor2() const { return FSelectionColor2; }
  void SetSelectionColor2(TColor Value);
  double SelectionAspectRatio() const { return FSelectionAspectRatio; }
  void SetSelectionAspectRatio(double Value);
  void PushSelection();
  bool PopSelection(bool Discard, Byte Mode);
  Integer SelectionStackCount() const { return Integer(FSelectionStack.size()); }

  // ==== selections ====
  // Coordinates follow SelectionBase unless said otherwise; X2 and Y2 are exclusive.
  virtual void SelectRectangle(Integer X1, Integer Y1, Integer X2, Integer Y2, TZVSelectionOperation Operation);
  void AddRectangleToSelection(Integer X1, Integer Y1, Integer X2, Integer Y2, TZVSelectionOperation Operation,
                               bool Square, bool KeepInside);
  // Bitmap coordinates; PointCount 0 or less picks the count from the size.
  void AddEllipseToSelection(Integer CenterX, Integer CenterY, Integer Width, Integer Height, Integer PointCount);
  virtual void AddSelectionPoint(Integer X, Integer Y);
  virtual void EndSelection();
  void TerminatePolygonSelection(bool Adding, bool DropLastPoint);
  void Deselect();
  void SelectMagicWand(Integer X, Integer Y, TZVSelectionOperation Operation);
  void SelectChromaKey(TZVSelectionOperation Operation);
  void SelectChromaKeyAt(Integer X, Integer Y, TZVSelectionOperation Operation);
  // Returns the move state (0).
  Integer MoveSelectionBy(Integer DX, Integer DY, bool CutBorders);
  void ShiftSelection(Integer DX, Integer DY, bool Resize);
  // Client coordinates; returns the grip active afterwards.
  TZVGrip ResizeSelectionByGrip(TZVGrip Grip, Integer X, Integer Y, bool KeepAspect);
  TZVGrip SelectionGripAt(Integer X, Integer Y);
  const TPoint* GetSelectionPoints() { return FSel->Count ? FSel->Points.data() : nullptr; }
  Integer GetSelectionPointCount() { return FSel->Count; }
  TPoint GetSelectionPoint(Integer Index);
  // The selection stream; false leaves the selection as it was (a damaged or oversized stream).
  bool LoadSelectionStream(TStream* Stream, Integer Mode);
  void DrawSelection(TObject* Sender, bool Locked);
  void ShowSelectionOutline(bool Redraw);
  void HideSelectionOutline(bool Repaint);
  virtual void DrawGuideGrid(Integer X1, Integer Y1, Integer X2, Integer Y2);
  // The selection's box in bitmap coordinates (inclusive).
  Integer SelectionLeft();
  Integer SelectionTop();
  Integer SelectionRight();
  Integer SelectionBottom();
  TZVVectorizedSelection* VectorizedSelection() const { return FSel.get(); }
  TTimer* SelectionTimer() const { return FSelectionTimer.get(); }
  // What one timer tick does (also called by tests in place of the timer).
  void SelectionTimerFired() { DrawSelection(FSelectionTimer.get(), false); }
  // Milliseconds the last mask outline took (measured by DrawSelection); tests set it through
  // ApplySelectionAnimationLoad.
  void ApplySelectionAnimationLoad(double Milliseconds);
  double LastOutlineMilliseconds() const { return FLastOutlineMs; }
  // The phase of the mask's own outline.
  Integer MaskOutlinePhase() const { return FMaskPhase; }

  Integer SelectionMaskDepth = 1;
  Integer SelectionIntensity = 1;
  Integer SelectionFixedWidth = 100, SelectionFixedHeight = 100;
  TColor SelectionGripPenColor = clBlack;
  TColor SelectionGripBrushColor = 0x00BAFFFF;
  TBrushStyle SelectionGripBrushStyle = bsSolid;
  Integer SelectionGripSize = 5;
  Byte SelectionGripShape = 1;
  bool RectSelectionSideGrips = true;
  Integer SelectionGridColumns = 1, SelectionGridRows = 1;
  Integer SelectionAnimationLoad = -20;
  bool AllowAddSelection = true;
  Byte MagicWandMode = 0;
  Integer MagicWandTolerance = 15;
  Integer MagicWandSampleSize = 1;
  bool MagicWandMaxFilter = false;
  TZVChromaKeyOptions ChromaKeyOptions;
  // Selection display switch: the outline is drawn at all.
  bool SelectionDrawingEnabled = true;
  // Rebuild the mask while a rectangle or ellipse is dragged so the fill and outer marking follow it.
  bool LiveSelectionFill = false;
  // Skip the mask outline while the delayed zoom filter's outline countdown runs.
  bool SkipOutlineWhileDelayed = true;

  // Selection state.
  bool SelectionPresent = false;
  bool PolygonInProgress = false;
  bool LassoInProgress = false;
  bool RectangleDragging = false;
  bool EllipseDragging = false;
  TZVGrip ActiveSelectionGrip = TZVGrip::zvNone;
  Integer SelectionMoveState = -1;
  bool MovedAsRectangle = false;
  Integer PointCountAtMouseDown = 0;
  TRect GripStartBounds{0, 0, 0, 0};

  // Resolution and measuring.
  virtual void SetDpiX(Integer Value);
  virtual void SetDpiY(Integer Value);
  virtual void SetDpi(Integer X, Integer Y);
  double MeasureScaleX() const { return FMeasureScaleX; }
  void SetMeasureScaleX(double Value);
  double MeasureScaleY() const { return FMeasureScaleY; }
  void SetMeasureScaleY(double Value);

  void SetBackground(TColor Value) override;
  std::string GetRadudizVersion() const { return kRadudizVersion; }
  void SetRadudizVersion(const std::string&) {}
  void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) override;
  // nullptr fills with the background; a view, TZVBitmap, TBitmap, TGraphic or TImage is
  // copied; anything else raises EZVException "Unknown source type".
  virtual void Assign(TObject* Source);
  // Older stored properties: "MouseInteract" (its identifiers as written), "AutoFit",
  // "FlatScrollBars", "LegacyBitmap". Value is the stored text ("[miZoom, mlMoveLayers]",
  // "True"). Raises Exception "Not a set" when MouseInteract's value is not a set.
  void ReadLegacyProperty(const std::string& Name, const std::string& Value);

  // ==== layer stack, the least the view itself needs ====
  Integer GetLayerCount() override { return Integer(FLayers.size()); }
  TZVLayer* GetLayer(Integer Index) override;
  Integer GetCurrentLayerIndex() override { return FCurrentLayer; }
  TZVLayer* CurrentLayer() { return GetLayer(FCurrentLayer); }
  bool CurrentLayerIsImage() override { return FCurrentIsImage; }
  virtual void SetCurrentLayer(Integer Index) override;
  // The canvas rectangle (origin and size in bitmap pixels) zoom and scroll work on.
  const TRect& CanvasRect() const { return FCanvasRect; }
  // Refreshes the canvas rectangle from the layers (and the legacy TBitmap binding).
  virtual void UpdateCanvasRect();
  // The layers' union (X, Y, W, H); SelectedOnly and WithoutLayer0 narrow it.
  void GetLayersRect(bool SelectedOnly, bool WithoutLayer0, Integer& X, Integer& Y, Integer& W, Integer& H) override;
  TZVLayerOptions LayerOptions() const { return FLayerOptions; }

  // ---- Layer stack, composition and layers file ----
  // Layer indexes: -1 names all layers, -2 the selected ones (without multi-selection the
  // current one) where an operation says so.
  TZVLayer* GetCurrentLayer() { return GetLayer(FCurrentLayer); }
  // The core bitmap's size when the current layer holds an image, else the current layer's.
  Integer GetImageWidth();
  Integer GetImageHeight();
  Integer CountSelectedLayers(bool IncludeBackground);
  Integer GetLayersWidth();
  Integer GetLayersHeight();
  // The topmost visible layer hit at a client point, -1 when none.
  Integer FindLayerAt(Integer X, Integer Y, bool SelectableOnly);
  // The line, polyline or angle layer, point and segment at a client point (all -1 when none);
  // Index -2 searches the current layer, -1 every layer from the top.
  void FindLayerPointAt(Integer X, Integer Y, bool WantSegments, bool WantBody, Integer Index, Integer& LayerIndex,
                        Integer& PointIndex, Integer& SegmentIndex);
  bool IsLayerHit(Integer X, Integer Y, Integer Tolerance, Integer Index);

  void SetLayerOptions(TZVLayerOptions Value);
  bool IsMultiSelectEnabled() { return AllowMultiSelect(); }
  // True when anything changed.
  bool ChangeCurrentLayer(Integer Index, const TZVLayerSelectOptions& Options);
  void SetLayerGroupSelected(Integer GroupIndex, bool Select, bool Notify);
  void SelectMaskOfLayer(Integer Index, bool Select, bool Notify);
  virtual void NotifyLayerEvent(Integer Index, TZVLayerEvent Event);
  void SelectAllLayers(bool IncludeLocked);
  void DeselectAllLayers();
  // Rect in client coordinates, corners in any order.
  void SelectLayersInRect(TRect Rect);
  // Index -9997 / -9998 step to the previous / next visible, selectable layer; -1 when the
  // press deselected or nothing was found.
  void SelectLayerAt(Integer& Index, bool KeepOthers);
  // Forced modifier bits of the mouse modes (bit 5 keeps the other selected layers).
  Integer ForcedModifiers = 0;

  // Raises Exception "Layer insertion error - Invalid Type: N" for a kind outside 0..5.
  Integer InsertLayer(Integer Index, TZVLayerKind Kind, Integer PosX, Integer PosY, Integer Width, Integer Height,
                      TZVBitmap* Bitmap, const TZVLayerInsertOptions& Options);
  Integer AppendLayer(TZVLayerKind Kind, Integer PosX, Integer PosY, Integer Width, Integer Height, TZVBitmap* Bitmap,
                      const TZVLayerInsertOptions& Options) override;
  // The same with the options as separate arguments, in the order of the options.
  Integer InsertLayer(Integer Index, TZVLayerKind Kind, Integer PosX, Integer PosY, Integer Width, Integer Height,
                      TZVBitmap* Bitmap, bool CopyBitmap, bool Undo, bool ApplyDefaults, bool Select) {
    return InsertLayer(Index, Kind, PosX, PosY, Width, Height, Bitmap, {CopyBitmap, Undo, ApplyDefaults, Select});
  }
  Integer AppendLayer(TZVLayerKind Kind, Integer PosX, Integer PosY, Integer Width, Integer Height, TZVBitmap* Bitmap,
                      bool CopyBitmap, bool Undo, bool ApplyDefaults, bool Select) {
    return AppendLayer(Kind, PosX, PosY, Width, Height, Bitmap, {CopyBitmap, Undo, ApplyDefaults, Select});
  }
  Integer InsertNewLayer(Integer Index, TZVLayerKind Kind, Integer PosX, Integer PosY, Integer Width, Integer Height);
  // Width or Height below 1: the default size; PosX or PosY -1: cascaded.
  Integer AddNewLayer(TZVLayerKind Kind, Integer PosX = -1, Integer PosY = -1, Integer Width = 0,
                      Integer Height = 0);
  virtual void RemoveLayer(Integer Index, bool PassBackgroundProps = false);
  // Every removal of layers (RemoveLayer, the Delete and Ctrl+X keys, RemoveSelectedLayers) comes
  // here. One that keeps no undo step leaves the image steps of the layers it took with nothing to
  // restore into, ever: they go with their layers.
  virtual void RemoveLayerWithOptions(Integer Index, const TZVLayerRemoveOptions& Options);
  void RemoveAllLayers(bool Reset) override;
  // NewIndex -9 to the bottom, -8 one down, -7 one up, -6 to the top.
  void MoveLayers(Integer Index, Integer NewIndex, const TZVLayerMoveOptions& Options);
  // Writes the core bitmap back into the current image layer.
  void SyncCoreBitmapToLayer();
  // While a layer grip, move or rotation is dragged (the mouse modes set it).
  bool IsTransformingLayer() const { return FTransformingLayer; }
  void SetTransformingLayer(bool Value) { FTransformingLayer = Value; }
  Integer NextLayerOffset() const { return FNextLayerOffset; }

  // Conversion, fixing and merging. ToKind is zvlkImage or zvlkPolyline.
  void ConvertLayers(Integer Index, TZVLayerKind ToKind, double Scale, const TZVLayerConvertOptions& Options);
  // A subclass that ties things to layers brings them along (see LayersTakenOut).
  virtual void MergeLayers(const std::vector<Integer>& Indexes);
  void MergeLayers(std::initializer_list<Integer> Indexes) { MergeLayers(std::vector<Integer>(Indexes)); }
  virtual void MergeTwoLayers(Integer Index1, Integer Index2, bool RemoveUpper);
  void MergeAllLayers(bool ViaLayerMerge) override;
  void FixLayerSizes(Integer Index);
  void FixLayerBorders(Integer Index);
  void FixLayerRotations(Integer Index);

  // Composition helpers (ComposeLayers and AfterDrawLayer are with the painting below).
  void RenderLayersToBitmap(TZVBitmap* Dest, bool FillBackground) override;
  // The nine grip rectangles of a layer in client coordinates, in TZVGrip order (1..9).
  std::array<TRect, 9> ComputeGripRects(Integer Index);
  TZVGrip GetGripAt(Integer X, Integer Y);
  TZVGrip FindGripAt(Integer X, Integer Y, bool IncludePointLayers, Integer& LayerIndex);
  double GetNearestGrip(Integer Index, Integer X, Integer Y, TZVGrip& Grip);
  void DrawLayerBox(TCanvas* Canvas, Integer Index);
  void DrawResizeGrips(TBitmap* Bitmap, Integer Index);
  void DrawRotationGrip(TBitmap* Bitmap, Integer Index);
  void DrawPointGrips(TCanvas* Canvas, Integer Index);
  void DrawOutsideCurrentLayer(TZVBitmap* Bitmap, Integer Index);
  // Drops every layer's alpha combined with its mask (the image or a mask changed).
  void FreeLayerMaskCaches();

  // The layers file.
  void SaveLayersToStream(TStream* Stream, Integer Compression, const TZVLayersSaveOptions& Options,
                          TZVProgressEvent OnProgress) override;
  // The same with the options as separate arguments, in the order of the options.
  void SaveLayersToStream(TStream* Stream, Integer Compression, bool SelectedOnly, bool LeaveOutBackground,
                          bool LeaveOutImageLayers, bool WithThumbnail, TZVProgressEvent OnProgress) {
    SaveLayersToStream(Stream, Compression, {SelectedOnly, LeaveOutBackground, LeaveOutImageLayers, WithThumbnail},
                       std::move(OnProgress));
  }
  // False when the stream holds no layers file (or a damaged header). Thumbnail nil skips it.
  static bool ReadLayersStreamHeader(TStream* Stream, TZVLayersFileHeader& Header, bool ReadThumbnailFlag,
                                     TZVBitmap* Thumbnail);
  bool LoadLayersFromStream(TStream* Stream, bool Append, TZVProgressEvent OnProgress) override;
  // Dest becomes Source's layers merged into one image.
  static bool RenderMergedCopy(TRadudizView* Source, TZVBitmap* Dest, bool FastCopy);
  // What the processing component's layer clipboard asks of the view.
  Integer SelectedLayerCount() override { return CountSelectedLayers(false); }
  void SaveSelectedLayersFile(TStream* Stream) override;
  void RemoveSelectedLayers(bool SwapBackgroundProps) override;
  void RemoveSelectedLayersStepped(bool SwapBackgroundProps) override;
  Integer AppendImageLayer() override;
  bool CurrentLayerToBitmap(TZVBitmap* Dest) override;

 protected:
  void MoveLayerInList(Integer From, Integer To, bool SwapBackgroundProps);
  void SaveLayerUndo(TZVWordId Caption, Integer Operation);
  // The removal's step ("Remove Layer"), and the merge's ("Merge Layers").
  void SaveRemoveLayerUndo();
  void SaveMergeLayersUndo();
  bool ProcAutoUndo();
  // The user's SelectionBase for the duration of a user event.
  void FireLayerNotify(Integer Index, TZVLayerEvent Event);
  // Draws layer I (one step of the composition).
  void ComposeLayer(Integer I, TZVBitmap* Dest, const TRect* ClipRect, bool DrawBackground, bool DrawFrames,
                    bool& First);
  void DrawLayerFrames();
  bool ApplyLayerMask(TZVLayer* L, TZVLayer* M, bool Temporary);
  // Invalidates the window but the ruler strips it shows up to date; false when the whole window
  // must be painted.
  bool InvalidateAllButShownRulers();
  bool BackgroundSkippable(TZVLayer* First, TZVBitmap* Dest, bool MayShowThrough, const TRect* ClipRect = nullptr);
  void RestoreLayerAlpha(TZVLayer* L);
  void DrawLayerGripShape(TCanvas* Canvas, const TRect& R, bool Ellipse);
  std::unique_ptr<TZVLayer> TakeLayer(Integer Index);
  // The lowest layer a removal of Index (-1 all, -2 the selected ones) chooses; -1 when none.
  Integer LowestLayerToRemove(Integer Index);
  // Called once a removal or a merge has taken its layers out of the stack, before the view lays
  // itself out again and announces it: a subclass brings what it ties to layers along.
  virtual void LayersTakenOut() {}
  // A layer a removal took out, kept for an undo that puts it back: the place it had, the layer
  // right below it then (by identity), and the layer; or the former state of a layer the removal
  // changed where it stood (a background reset in place, one given the removed background's
  // Locked and Selectable), to go back into the layer of that identity.
  struct TTakenLayer {
    enum TKind : Byte { Removed, FormerState, FormerBackgroundProps } Kind = Removed;
    Integer Index = 0;
    bool HasBelow = false;
    TGUID Below{};
    TGUID Identity{};
    std::unique_ptr<TZVLayer> Layer;
    bool Locked = false, Selectable = false;
    // A former state goes back only into the layer as the removal left it (see NoteWhatWasLeft).
    bool HasLeft = false;
    uint64_t Left = 0;
  };
  // While set (by a subclass that keeps an undo step of its own for a removal), the layers a
  // removal takes out come here, in the order taken, instead of being freed, and what it changes
  // in a layer that stays is kept here first.
  std::vector<TTakenLayer>* FTakenLayers = nullptr;
  // The index of the layer of that identity, -1 when the stack holds none.
  Integer LayerOfIdentity(const TGUID& Identity);
  // Frees a layer just taken out of the stack from Index, or keeps it in FTakenLayers.
  void LetGoOfLayer(Integer Index, std::unique_ptr<TZVLayer> Layer);
  // Before the image layer at Index is reset in place: a copy of it in FTakenLayers, when set.
  void KeepFormerStateOfLayer(Integer Index);
  // Once the removal is over: what it left of each layer whose former state it kept.
  void NoteWhatWasLeft(std::vector<TTakenLayer>& Taken);
  // Puts back what a removal took, the last taken first (a layer over the one it stood on when
  // that is there, else at its place; none whose identity stands again, brought back some other
  // way), a former state into its layer unless that was worked on since, and makes the layer of
  // identity Current current again when it is there.
  void PutTakenLayersBack(std::vector<TTakenLayer>& Taken, const TGUID* Current);
  // Whether the key being handled has already removed something of a subclass's own (an editor's
  // objects): the removing shortcuts (Delete, Ctrl+X) then leave the layers and the picture alone.
  virtual bool KeyRemovedOwnContent() { return false; }
  void PutLayer(Integer Index, std::unique_ptr<TZVLayer> Layer);
  TZVImageLayer* ImageLayer(Integer Index) { return dynamic_cast<TZVImageLayer*>(GetLayer(Index)); }
  void MergeTwoLayersToBitmap(Integer I, Integer J, TZVBitmap* Dest);
  void FixRotation(Integer Index);

  Integer FNextLayerOffset = 0;
  bool FTransformingLayer = false;
  // The alpha plane a masked layer had before the composition put its combined one in.
  std::unique_ptr<TZVBitmap> FKeptAlpha;
  bool FKeptHadAlpha = false;
  std::vector<Int64> FMaskCacheKeyInUse;
  // The layer drawn by the layer-creation tool right now (left out of the layers' union).
  TZVLayer* FCreatingLayer = nullptr;
  void WMGestureNotify(TMessage& Message);
  void WMGesture(TMessage& Message);
  virtual void FireGestureEvent(const GESTUREINFO& Info, bool& Handled);
  std::unique_ptr<TZVViewerGestures> FGestures = std::make_unique<TZVViewerGestures>();
  // The in-place editors (owned by the view as components) and what editing began with.
  void TextEditorKeyDown(TObject* Sender, Word& Key, TShiftState Shift);
  void TextEditorChange(TObject* Sender);
  void TextEditorClick(TObject* Sender);
  TZVEdit* MakeLineTextEditor();
  TZVRichEdit* MakeRichTextEditor();
  void FreeTextEditors();
  bool TextEditorLayerGone();
  void HideTextEditorsSilently();
  TZVEdit* FLineTextEditor = nullptr;
  TZVRichEdit* FRichTextEditor = nullptr;
  TZVLayer* FEditorLayer = nullptr;
  std::string FEditorStartText, FEditorStartRTF;
  bool FEditorRestoring = false;

 public:
  // ---- end of layer stack, composition and layers file ----

  // ==== zoom, scroll and coordinates ====
  double Zoom() const { return FZoomX; }
  double ZoomX() override { return FZoomX; }
  double ZoomY() override { return FZoomY; }
  void SetZoom(double Value);
  void SetZoomX(double Value);
  void SetZoomY(double Value);
  virtual void ApplyZoomKeepingCentre(double Value);
  virtual void ApplyZoomXKeepingCentre(double Value);
  virtual void ApplyZoomYKeepingCentre(double Value);
  void ZoomAt(Integer X, Integer Y, bool CentreOnPoint, double Value);
  void ZoomToFit(bool AllowEnlarge);
  double GetFitZoom();
  void GetFitZoomXY(double& ZX, double& ZY);
  double ComputeAutoFitZoom(bool Stretch, bool Shrink);
  void GetViewBorders(Integer& Left, Integer& Top, Integer& Right, Integer& Bottom, bool FrameX, bool FrameY);
  // Zooms to the selection's bounds and removes the selection.
  void ZoomToSelection(bool KeepAspect, bool FireZoomIn);
  // The zoom the view accepts for a canvas of Size pixels on one axis (see kZVMaxZoomedSide).
  static double LimitZoom(double Value, Integer Size);

  Integer ViewX() const { return FViewX; }
  Integer ViewY() const { return FViewY; }
  void SetViewX(Integer Value);
  void SetViewY(Integer Value);
  void SetViewXY(Integer X, Integer Y);
  void GetMinViewXY(Integer& X, Integer& Y) const { X = 0, Y = 0; }
  void GetMaxViewXY(Integer& X, Integer& Y);
  bool CanScroll();
  void SmoothScrollTo(Integer X, Integer Y);
  void StopSmoothScroll();
  // One step of the running smooth scroll (the 30 ms timer's handler).
  void SmoothScrollStep();
  bool SmoothScrolling() const { return FSmoothTimer != nullptr; }
  Integer SmoothScrollDivisor() const { return FSmoothDivisor; }
  void SetSmoothScrollDivisor(Integer Value) { FSmoothDivisor = Value; }

  virtual Integer GetDrawWidth();
  virtual Integer GetDrawHeight();
  Integer GetVisibleWidth();
  Integer GetVisibleHeight();
  virtual void ComputeImagePlacement();
  virtual void ComputeVisibleBitmapRect();
  virtual void RebuildZoomTables();
  Integer OffsetX() const { return FOffsetX; }
  Integer OffsetY() const { return FOffsetY; }
  Integer ZoomedWidth() const { return FZoomedWidth; }
  Integer ZoomedHeight() const { return FZoomedHeight; }
  Integer ExtentWidth() const { return FExtentWidth; }
  Integer ExtentHeight() const { return FExtentHeight; }
  // The visible bitmap rectangle (origin and size in bitmap pixels) and the client size it covers.
  Integer VisibleBitmapX() const { return FVisX; }
  Integer VisibleBitmapY() const { return FVisY; }
  Integer VisibleBitmapWidth() const { return FVisW; }
  Integer VisibleBitmapHeight() const { return FVisH; }
  Integer CoveredWidth() const { return FCoveredW; }
  Integer CoveredHeight() const { return FCoveredH; }
  Integer SnapViewX(Integer P);
  Integer SnapViewY(Integer P);
  // The lookup tables (empty until built).
  const std::vector<Integer>& ClientToBitmapXTable() const { return FC2BX; }
  const std::vector<Integer>& ClientToBitmapYTable() const { return FC2BY; }
  const std::vector<Integer>& BitmapToClientXTable() const { return FB2CX; }
  const std::vector<Integer>& BitmapToClientYTable() const { return FB2CY; }

  Integer BitmapToClientX(Integer X) override;
  Integer BitmapToClientY(Integer Y) override;
  Integer ClientToBitmapX(Integer X) override;
  Integer ClientToBitmapY(Integer Y) override;
  Integer LayerEdgeToClientX(Integer X, bool FarEdge) override;
  Integer LayerEdgeToClientY(Integer Y, bool FarEdge) override;
  // With ThroughLayer the current layer converts.
  Integer BitmapToClientX(Integer X, bool ThroughLayer);
  Integer BitmapToClientY(Integer Y, bool ThroughLayer);
  Integer ClientToBitmapX(Integer X, bool ThroughLayer);
  Integer ClientToBitmapY(Integer Y, bool ThroughLayer);

  TScrollStyle ScrollBars() const { return FScrollBars; }
  virtual void SetScrollBars(TScrollStyle Value);
  bool ScrollBarsAlwaysVisible() const { return FScrollBarsAlwaysVisible; }
  void SetScrollBarsAlwaysVisible(bool Value) { FScrollBarsAlwaysVisible = Value; }
  TZVScrollBarParams* HScrollBarParams() const { return FHScrollParams.get(); }
  TZVScrollBarParams* VScrollBarParams() const { return FVScrollParams.get(); }
  bool HScrollBarShown() const { return FHScrollShown; }
  bool VScrollBarShown() const { return FVScrollShown; }
  double HScrollFactor() const { return FHScrollFactor; }
  double VScrollFactor() const { return FVScrollFactor; }
  // The requests of the scroll-bar messages; true when the view position changed.
  bool ScrollHorzByCode(Word Code, Integer Position);
  bool ScrollVertByCode(Word Code, Integer Position);
  TZVMouseWheelParams* MouseWheelParams() const { return FWheelParams.get(); }
  void SetMouseWheelParams(const TZVMouseWheelParams* Value);
  void MouseWheelAction(Integer Delta, Integer X, Integer Y, bool Horizontal);

  bool AutoShrink() const { return FAutoShrink; }
  void SetAutoShrink(bool Value);
  bool AutoStretch() const { return FAutoStretch; }
  void SetAutoStretch(bool Value);
  bool AutoFit() const { return FAutoShrink && FAutoStretch; }
  void SetAutoFit(bool Value);
  bool AutoFitSuspended() const { return FAutoFitSuspended; }
  bool Center() const { return FAlignH == 1 && FAlignV == 1; }
  void SetCenter(bool Value);
  Byte AlignHorizontal() const { return FAlignH; }
  void SetAlignHorizontal(Byte Value);
  Byte AlignVertical() const { return FAlignV; }
  void SetAlignVertical(Byte Value);
  TZVDisplayOptions DisplayOptions() const { return FDisplayOptions; }
  void SetDisplayOptions(TZVDisplayOptions Value) { FDisplayOptions = Value; }

  // The navigator (a second view showing the whole image); interface only: no selection yet,
  // so the rectangle is not drawn.
  void SetNavigator(TRadudizView* View, Integer Options);
  TRadudizView* Navigator() const { return FNavigator; }
  void SyncNavigator();
  bool ActsAsNavigator() const { return FActsAsNavigator; }

  // Recomputes placement, scroll bars, tables, auto fit; see the class comment of Update in the
  // source.
  void Update() override;
  // Relayout after a change of the control's size.
  void RelayoutAfterResize();
  bool InsideUpdate() const { return FInsideUpdate; }
  // Room the rulers take on each side (0 left, 1 top, 2 right, 3 bottom).
  Integer RulerSize(Integer Side) const { return FRulers ? FRulers->Inset(Side) : 0; }
  TZVViewRulerParams* Rulers() const { return FRulers.get(); }
  // The ruler events live in the strips: read from the horizontal one, written to both.
  TRulerClickEvent GetOnRulerClick() const { return FRulers->Horizontal()->OnRulerClick; }
  void SetOnRulerClick(TRulerClickEvent E) { FRulers->Horizontal()->OnRulerClick = FRulers->Vertical()->OnRulerClick = E; }
  TRulerGetTextEvent GetOnRulerGetText() const { return FRulers->Horizontal()->OnRulerGetText; }
  void SetOnRulerGetText(TRulerGetTextEvent E) {
    FRulers->Horizontal()->OnRulerGetText = FRulers->Vertical()->OnRulerGetText = E;
  }
  TRulerGripClickEvent GetOnRulerGripClick() const { return FRulers->Horizontal()->OnRulerGripClick; }
  void SetOnRulerGripClick(TRulerGripClickEvent E) {
    FRulers->Horizontal()->OnRulerGripClick = FRulers->Vertical()->OnRulerGripClick = E;
  }
  TRulerGripClickEvent GetOnRulerGripDblClick() const { return FRulers->Horizontal()->OnRulerGripDblClick; }
  void SetOnRulerGripDblClick(TRulerGripClickEvent E) {
    FRulers->Horizontal()->OnRulerGripDblClick = FRulers->Vertical()->OnRulerGripDblClick = E;
  }
  TRulerGripPosChangeEvent GetOnRulerGripPosChange() const { return FRulers->Horizontal()->OnRulerGripPosChange; }
  void SetOnRulerGripPosChange(TRulerGripPosChangeEvent E) {
    FRulers->Horizontal()->OnRulerGripPosChange = FRulers->Vertical()->OnRulerGripPosChange = E;
  }

  // ==== painting ====
  // Composes the layers into Dest (the back buffer); the layer-stack work completes it.
  virtual void ComposeLayers(TZVBitmap* Dest, const TRect* ClipRect, bool DrawBackground, bool DrawFrames);
  // Empty here, for descendants.
  virtual void AfterDrawLayer(Integer Index, TZVBitmap* Dest, const TRect* ClipRect) {}
  void PaintRectangle(const TRect& R);
  // The bounding box of the invalid pieces within Area (empty when none reaches it).
  TRect InvalidImageArea(const TRect& Area);
  // Repaints at once: a synchronous repaint of the window (never drawing outside a paint).
  void PaintNow() override;
  void InvalidateClientRect(const TRect& R, bool PaintNow);
  void InvalidateBitmapRect(const TRect& R);
  const TRect& PendingDirtyRect() const { return FDirtyRect; }
  void InvalidateRulers() { if (FRulers) FRulers->InvalidateRulers(); }
  TBitmap* GetBackBufferBitmap();
  TZVBitmap* BackBuffer() const { return FBackBuffer.get(); }
  bool BackBufferDirty() const { return FBackBufferDirty; }
  void SetBackBufferDirty() { FBackBufferDirty = true; }
  // Which blit the paint chose last (for tests): 0 none, 1 DrawDib, 2 halftone stretch,
  // 3 navigator overlay, 4 plain copy.
  enum TZVBlitKind : uint8_t { zvbkNone, zvbkDrawDib, zvbkHalftone, zvbkNavigatorOverlay, zvbkPlain };
  // The blit for a display depth, DrawDib request and remote session (the decision alone).
  static TZVBlitKind ChooseBlit(Integer Depth, bool UseDrawDib, bool RemoteSession, bool NavigatorOverlay);
  TZVBlitKind LastBlit() const { return FLastBlit; }
  Integer ComposeCount() const { return FComposeCount; }
  // The filter the last composition drew layer 0 with.
  TResampleFilter LastComposeFilter() const { return FLastComposeFilter; }
  bool UseDrawDib() const { return FUseDrawDib; }
  void SetUseDrawDib(bool Value) { FUseDrawDib = Value; }

  bool PaintBackgroundTo(TCanvas* Canvas, Integer Width, Integer Height) override;
  TZVBackgroundStyle BackgroundStyle() const { return FBackgroundStyle; }
  void SetBackgroundStyle(TZVBackgroundStyle Value);
  TColor GradientEndColor() const { return FGradientEndColor; }
  void SetGradientEndColor(TColor Value);
  void SetChessboardStyle(Integer Size, TBrushStyle BrushStyle, TColor Color, TColor SecondColor);
  Integer ChessboardSize() const { return FChessSize; }
  TPicture* Wallpaper() const { return FWallpaper.get(); }
  void SetWallpaper(const TPicture* Value);
  TZVWallpaperStyle WallpaperStyle() const { return FWallpaperStyle; }
  void SetWallpaperStyle(TZVWallpaperStyle Value);
  TZVGridKind DisplayGridKind() const { return FGridKind; }
  void SetDisplayGridKind(TZVGridKind Value);
  TResampleFilter ZoomFilter() const { return FZoomFilter; }
  void SetZoomFilter(TResampleFilter Value);
  TResampleFilter FilterInUse() const { return FFilterInUse; }
  bool DelayZoomFilter() const { return FDelayZoomFilter; }
  void SetDelayZoomFilter(bool Value) { FDelayZoomFilter = Value; }
  void DelayZoomFilterArm(bool Stop);
  Integer DelayedDrawCounter() const { return FDelayedDraw; }
  Integer OutlineCountdown() const { return FOutlineCountdown; }
  // One tick of the 210 ms selection timer (the delayed filter and outline countdowns).
  void SelectionTimerTick();
  bool DrawVersion() const { return FDrawVersion; }
  void SetDrawVersion(bool Value);
  bool EnableInteractionHints() const { return FEnableInteractionHints; }
  void SetEnableInteractionHints(bool Value) { FEnableInteractionHints = Value; }
  void BuildBlurredBackground(TZVBitmap* Source);
  TZVBitmap* BlurredBackground() const { return FBlurred.get(); }
  bool BlurredBackgroundStale() const { return FBlurredStale; }
  void DrawPixelGrid(TBitmap* Bitmap);
  void DrawGuideLines(TCanvas* Canvas);
  void DrawRulerGuides(TCanvas* Canvas);
  void DrawVersionText(TCanvas* Canvas);
  void DrawSelectionOverlays(TBitmap* Bitmap);
  Integer PixelGridLayer() const { return FPixelGridLayer; }
  void SetPixelGridLayer(Integer Value) { FPixelGridLayer = Value; }
  TPoint PixelGridHighlight() const { return FPixelGridHighlight; }
  void SetPixelGridHighlight(TPoint Value) { FPixelGridHighlight = Value; }

  // The interaction tools: the view's list, walked in order.
  std::vector<std::unique_ptr<TZVUserInteraction>>& Interactions() { return FInteractions; }
  TZVCropToolInteraction* CropTool();
  TZVLayerCreateInteraction* LayerCreateTool() { return FindTool<TZVLayerCreateInteraction>(); }
  TZVLayerPointsInteraction* LayerPointsTool() { return FindTool<TZVLayerPointsInteraction>(); }
  TZVBrushToolInteraction* BrushTool();
  TZVCloneToolInteraction* CloneTool();
  TZVRotateToolInteraction* RotateTool();
  TZVFillToolInteraction* FillTool();
  TZVButtonInteraction* ButtonTool();
  bool DispatchMouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void DispatchAfterMouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  bool DispatchMouseMove(TShiftState Shift, Integer X, Integer Y, bool Captured);
  void DispatchAfterMouseMove(TShiftState Shift, Integer X, Integer Y, bool Captured);
  bool DispatchMouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void DispatchAfterMouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  bool DispatchDoubleClick();
  void DispatchKeyChange(Word Key, Cardinal KeyData, bool Down);
  void DispatchMouseLeave();
  void CancelModeTools();
  // Before the current layer changes or goes: the enabled tools settle their work on it. With
  // AsShown the layers are about to be kept in an undo step or replaced from one (a layer added,
  // removed or merged, an undo or redo): only what is already on screen is settled, so that the
  // step holds the picture as the user saw it (a rotation preview still waiting for its timer is
  // dropped, not rendered).
  void SettleToolsOnCurrentLayer(bool AsShown = true);
  bool SettlingToolsAsShown() const { return FSettlingAsShown; }
  void PaintInteractionsBackBuffer();
  void PaintInteractionsCanvas(const TRect& R);
  bool InteractionNeedsBackBufferRepaint();
  bool InteractionIsEditingLayer(Integer Layer);
  void NotifyInteractionsImageChanged();

  // ==== cursors, playback, video ====
  TCursor GetCursor() const { return FCursorProp; }
  void SetCursor(TCursor Value);
  void ApplyCursor(TCursor Value, bool AlsoScreen);
  void RestoreCursor();
  TCursor CursorToRestore() const { return FCursorToRestore; }
  bool AutoCursors() const { return FAutoCursors; }
  void SetAutoCursors(bool Value) { FAutoCursors = Value; }
  TZVCursorShape ZoneCursor() const { return FZoneCursor; }
  void SetZoneCursor(TZVCursorShape Value);
  Integer GetZoneCursorSize() const;
  void SetZoneCursorSize(Integer Value);
  Integer ZoneWidth() const { return FZoneW; }
  Integer ZoneHeight() const { return FZoneH; }
  void SetToolZoneCursor(TZVCursorShape Shape, Integer Width, Integer Height);
  TZVCursorShape ShowingZoneShape() const { return FShowShape; }
  Integer ShowingZoneWidth() const { return FShowW; }
  Integer ShowingZoneHeight() const { return FShowH; }
  // Draws the zone (pen mode not, clear brush) clipped inside the rulers; R gets what it covered.
  void DrawZoneCursor(TCanvas* Canvas, TZVCursorShape Shape, TRect& R, bool WithCross, Integer H, Integer W,
                      TPoint Centre);
  // Fills the screen cursor table at 1778..1814 with the library's own cursor images.
  static void LoadViewCursors();

  bool Playing() const { return FPlaying; }
  void SetPlaying(bool Value);
  bool PlayLoop() const { return FPlayLoop; }
  void SetPlayLoop(bool Value) { FPlayLoop = Value; }
  double PlaySpeed() const { return FPlaySpeed; }
  void SetPlaySpeed(double Value) { FPlaySpeed = Value; }
  void StartFrameTimer();
  void StopFrameTimer();
  // The interval StartFrameTimer arms (0 = none) and the frame timer's id (0 = not running).
  Integer FrameInterval() const { return FFrameInterval; }
  uintptr_t FrameTimerId() const { return FFrameTimer; }
  // What the frame timer does on each tick.
  void FrameTimerTick();

  // ==== settings of other parts that travel with the model ====
  bool RespectSelectable = true;
  bool CropLayersToBackgroundFlag = false;
  TResampleFilter LayersResampleFilter = rfLanczos3;
  Byte LayersRotateFilter = 1;
  bool LayersRotateUseFilter = false;
  bool LayersRotateFilterOnScreen = false;
  Byte TextRotateMode = 0;
  Integer DelayedDrawCount = 4;
  Integer MinLayerDrawSize = 2;
  Byte OutsideBackgroundStyle = 0;
  Integer OutsideBackgroundAmount = 60;
  bool ShowAllLayerBoxes = false;
  TColor LayersGripColor = clBlack;
  TColor LayersGripBrushColor = 0xBAFFFF;
  TBrushStyle LayersGripBrushStyle = bsSolid;
  Integer LayersGripSize = 5;
  Byte LayersGripShape = 1;
  bool FastLayerCopy = false;
  TZVFastDrawing LayersFastDrawing = zvfDelayed;
  TPen* LayersBoxPen() const { return FLayersBoxPen.get(); }
  TStringList* LayerDefaults();
  TZVSelectionOptions SelectionOptions() const { return FSelectionOptions; }
  void SetSelectionOptions(TZVSelectionOptions Value);
  TZVSelectionBase SelectionBase() const { return FSelectionBase; }
  void SetSelectionBase(TZVSelectionBase Value) { FSelectionBase = Value; }
  TZVMouseInteract MouseInteractGeneral() const { return FMouseInteractGeneral; }
  virtual void SetMouseInteractGeneral(TZVMouseInteract Value);
  TZVMouseInteractLayers MouseInteractLayers() const { return FMouseInteractLayers; }
  virtual void SetMouseInteractLayers(TZVMouseInteractLayers Value);
  TRulerDirs ShowRulers() const { return FShowRulers; }
  void SetShowRulers(TRulerDirs Value);
  // The button tool's buttons while it is enabled, else none; a new set enables the tool when
  // it is not empty.
  TZVVButtons ShowButtons();
  void SetShowButtons(TZVVButtons Value);
  TZVVButtonClickEvent GetOnButtonClick();
  void SetOnButtonClick(TZVVButtonClickEvent Value);
  TZVMask* Mask() const { return FMask.get(); }
  bool HasParentWindow();
  bool HandleReady() const { return HandleAllocated(); }

  // ==== mouse and keyboard modes ====
  // Resolves the conflicts between the two sets, enables the tools and stores both.
  void ApplyMouseInteract(TZVMouseInteract General, TZVMouseInteractLayers Layers, bool LayersChanged);
  void MoveSelectedLayers(Integer DX, Integer DY, const TZVLayerShiftOptions& Options);
  // True when the key was an arrow key the view acted on.
  bool HandleArrowKey(Word Key, TShiftState Shift);
  void ShowInteractionHint(Integer Operation, const std::string& Text, bool Centered, const std::string& Template,
                           Integer X, Integer Y);
  void SetInteractionHint(const std::string& Text, Integer X, Integer Y, bool Centered, const std::string& Template);
  const std::string& InteractionHintText() const { return FHintText; }
  TPoint InteractionHintPos() const { return FHintPos; }
  // Runs the layer properties dialog (through ShowLayerPropertiesForm); true unless cancelled.
  bool ShowLayerPropertiesDialog(Integer Index);
  // The layer drawn by the layer create tool right now (nil: none), left out of the layers' union.
  void SetCreatingLayer(TZVLayer* Layer) { FCreatingLayer = Layer; }
  // Asks for an image file for a new image layer (the input/output component's open prompt);
  // replaceable so that tests answer it. Empty: cancelled.
  std::function<WideString(TRadudizView* View)> PromptOpenFileName;
  // Replaces the in-place text editor that the create tool opens with loAutoTextEditing (tests
  // set it); empty: StartTextLayerEditing.
  std::function<void(TRadudizView* View, Integer Layer)> StartTextLayerEditor;
  // ---- touch gestures ----
  TZVViewerGestures* Gestures() const { return FGestures.get(); }
  TZVRadudizGestureEvent OnRadudizGesture;
  // The state of the gesture in progress, recorded by its begin message.
  Integer GestureStartDistance = 0, GestureStartX = 0, GestureStartY = 0;
  double GestureStartZoom = 0;
  Integer GestureStartViewX = 0, GestureStartViewY = 0;
  double GestureStartAngle = 0;
  Integer GestureStartLayerX = 0, GestureStartLayerY = 0;

  // ---- in-place text editor ----
  // The layer being edited in place (-1: the editor is closed).
  Integer EditingLayer = -1;
  TZVEdit* LineTextEditor() const { return FLineTextEditor; }
  TZVRichEdit* RichTextEditor() const { return FRichTextEditor; }
  // The editor that exists (the rich one first), or nullptr.
  TWinControl* TextEditorControl() const;
  // Opens the editor over a text layer or a line layer's label; other layers are ignored.
  void StartTextLayerEditing(Integer Index);
  // Closes the editor; Commit writes its text into the layer.
  void DeactivateTextEditor(bool Commit);
  // Lays the editor over its layer's box (after every scroll and zoom). Not virtual: the vector
  // editor's own PlaceTextEditor (for its objects) hides it rather than replacing it.
  void PlaceTextEditor();
  TKeyEvent OnTextEditorKeyDown;
  // Replaces the library's layer properties form when set: returns the dialog's result.
  std::function<bool(TRadudizView* View, Integer Index)> ShowLayerPropertiesForm;
  // The navigator's wheel for the main view.
  void NavigatorMouseWheel(Integer WheelDelta, Integer X, Integer Y);
  void NavigatorSelectionChanging();
  // Is a layer being moved, rotated or resized by the mouse right now.
  bool LayerDragActive() const {
    return MovingLayer >= 0 || RotatingLayer >= 0 || RotationCenterLayer >= 0 || LayerResizeGrip != TZVGrip::zvNone;
  }

  Byte ResizeAspectMode = 1;
  // Client pixels within which a release near the first polygon point closes it.
  Integer PolylineCloseDistance = 10;
  // New polylines: 0 never closed, 1 closed when the ends meet, 2 always closed.
  Byte PolylineClosing = 1;
  // Points of an arc bent into a polyline segment with Alt.
  Integer PolylineCurveSegments = 30;
  Integer LayersRotateStep = 45;
  double ScrollDragFactor = 1.0;
  bool ToolKeysEnabled = true;
  // Drag state (reset after each release).
  TPoint MouseDownPos{0, 0}, MouseDownImagePos{0, 0}, MouseDownLayerPos{0, 0};
  TPoint LastMousePos{0, 0}, LastClampedPos{0, 0}, MouseMovePos{0, 0};
  TPoint ViewAtMouseDown{0, 0};
  Integer MovingLayer = -1;
  bool LayerMoved = false;
  Integer RotatingLayer = -1;
  double RotationAngle = 0;
  bool RotatingFirstArm = false;
  Integer RotationCenterLayer = -1;
  // The dragged rotation centre as it stood at the press, and the press's picture point: a centre
  // drag let go there leaves the centre where it was, whatever point of the grip was pressed.
  double FCenterAtPressX = 0, FCenterAtPressY = 0;
  TPoint FCenterPressPoint{0, 0};
  void BeginRotationCenterDrag(Integer Layer);
  // Puts L's rotation centre back where it stood at the press when (X, Y) lies on the press's
  // picture point; false elsewhere.
  bool RotationCenterBackAtPress(TZVLayer* L, Integer X, Integer Y);
  TZVGrip LayerResizeGrip = TZVGrip::zvNone;
  bool UndoSavedForDrag = false;
  TRect LayerRectAtGripDown{0, 0, 0, 0};
  double CurrentLayerAspect = 1;
  bool MultiSelectDragActive = false;
  TResampleFilter EffectiveZoomFilter = rfNone;
  // Counts the auto-scroll steps (tests read it).
  Integer AutoScrollSteps() const { return FAutoScrollSteps; }

  // ==== events ====
  TZVViewChangingEvent OnViewChanging;
  TZVViewChangeEvent OnViewChange;
  TZVZoomEvent OnZoomIn, OnZoomOut;
  TZVSmoothTaskEvent OnFinishSmoothTask;
  TNotifyEvent OnImageChange;
  TZVImageChangeExEvent OnImageChangeEx;
  TNotifyEvent OnPaint, OnDrawBackBuffer;
  TZVDrawBackgroundEvent OnDrawBackground;
  TZVDrawCanvasEvent OnDrawCanvas;
  TZVDrawLayerEvent OnDrawLayer, OnBeforeDrawLayer;
  TZVDrawLayerBoxEvent OnDrawLayerBox;
  TZVDrawLayerGripEvent OnDrawLayerGrip;
  TZVDrawPolygonEvent OnDrawPolygon;
  TZVSetCursorEvent OnSetCursor;
  TNotifyEvent OnSelectionChange, OnSelectionChanging, OnBeforeSelectionChange, OnMouseInSel;
  TZVGripEvent OnMouseInResizingGrip;
  TZVLayerNotifyEvent OnLayerNotify, OnLayerNotifyEx;
  TZVLayerMoveSizeEvent OnLayerMoveSize;
  TZVNewLayerEvent OnNewLayer;
  TZVMeasureEvent OnMeasure;
  TNotifyEvent OnLayerSelectionChange;
  TZVUserInteractionNotify OnUserInteraction;
  TZVInteractionHintEvent OnInteractionHint;
  TZVSpecialKeyEvent OnSpecialKey;
  TZVVirtualKeyEvent OnVirtualKey;
  TZVTextEditorEvent OnActivateTextEditor, OnDeactivateTextEditor;
  TNotifyEvent OnDShowNewFrame, OnDShowEvent;
  TZVMediaFoundationNotifyEvent OnMediaFoundationNotify;

  // ==== what the lower libraries ask of the view ====
  // IZVLayerView
  void NotifyListeners(Integer Kind) override { TZVView::NotifyListeners(Kind); }
  Integer AngleStep() override;
  bool AllowMultiSelect() override { return FLayerOptions.Contains(loAllowMultiSelect); }
  void LayerSelectionChanged(TZVLayer* Layer) override;
  void SetLayerGroupSelected(Integer GroupIndex, bool Select) override;
  Integer LayerCachingLimit() override { return -1; }
  bool FastOutput() override { return FastLayerCopy; }
  TResampleFilter LayerResampleFilter() override { return LayersResampleFilter; }
  double LayerMeasureScaleX() override { return FMeasureScaleX; }
  double LayerMeasureScaleY() override { return FMeasureScaleY; }
  bool UseFastLayerDrawing() override;
  TZVBitmap* GetCurrentBitmap() override { return FCoreBitmap; }
  void SetCurrentBitmap(TZVBitmap* Bitmap) override;
  TIOParams* GetIOParams() override;
  bool ChooseFont(TFont* Font) override;
  bool EnableAlphaChannel() override { return FEnableAlphaChannel; }
  bool CropLayersToBackground() override { return CropLayersToBackgroundFlag; }
  bool HasBeforeDrawLayerHandler() override { return static_cast<bool>(OnBeforeDrawLayer); }
  void FireBeforeDrawLayer(TZVBitmap* Bitmap, Integer LayerIndex) override;
  // IZVProcView / TZVLayerProcView
  IZVLayerView* LayerView() override { return this; }
  Integer LayerCount() override { return GetLayerCount(); }
  TZVMask* SelectionMask() override { return FMask.get(); }
  bool SelectionExists() override { return SelectionPresent; }
  void ClearSelection() override { Deselect(); }
  const TPoint* SelectionPoints() override { return GetSelectionPoints(); }
  Integer SelectionPointCount() override { return GetSelectionPointCount(); }
  void SaveSelectionToStream(TStream* Stream) override;
  void LoadSelectionFromStream(TStream* Stream, Integer Mode) override;
  void SaveLayersFile(TStream* Stream, Integer Compression) override;
  bool LoadLayersFile(TStream* Stream, bool Append) override;
  bool AutoUndoLayerChanges() override { return FLayerOptions.Contains(loAutoUndoChangesByUser); }
  bool SwapBackgroundProps() override { return FLayerOptions.Contains(loSwapBackgroundProps); }
  bool GetResolution(Integer& DpiX, Integer& DpiY) override;
  void BringInWorkBeforeStep() override;
  // IZVAttachedView
  void SetPendingUpdateKind(Integer Kind) override { SetUpdateReason(Byte(Kind)); }
  // IZVRulerOwner
  TWinControl* RulerControl() override { return this; }
  TRulerDirs RulerShowRulers() override { return ShowRulers(); }
  Integer RulerPaintLockCount() override { return PaintLockCount(); }
  void RulerInvalidateRulers() override { InvalidateRulers(); }
  TZVBitmap* RulerImageBitmap() override { return ImageBitmap(); }
  void RulerLayersRect(Integer& X, Integer& Y, Integer& W, Integer& H) override {
    GetLayersRect(false, false, X, Y, W, H);
  }
  bool RulerResolution(Integer& DpiX, Integer& DpiY) override { return GetResolution(DpiX, DpiY); }
  double RulerMeasureScaleX() override { return MeasureScaleX(); }
  double RulerMeasureScaleY() override { return MeasureScaleY(); }
  double RulerZoomX() override { return ZoomX(); }
  double RulerZoomY() override { return ZoomY(); }
  Integer RulerViewX() override { return ViewX(); }
  Integer RulerViewY() override { return ViewY(); }
  void RulerSetViewX(Integer Value) override { SetViewX(Value); }
  void RulerSetViewY(Integer Value) override { SetViewY(Value); }
  Integer RulerOffsetX() override { return OffsetX(); }
  Integer RulerOffsetY() override { return OffsetY(); }
  Integer RulerZoomedWidth() override { return ZoomedWidth(); }
  Integer RulerZoomedHeight() override { return ZoomedHeight(); }
  Integer RulerVisibleWidth() override { return GetVisibleWidth(); }
  Integer RulerVisibleHeight() override { return GetVisibleHeight(); }

  void WndProc(TMessage& Message) override;

 protected:
  // Whether a layer other than Layer has Layer's identity (GUID).
  bool IdentityHeldElsewhere(TZVLayer* Layer);
  // One axis's zoom, kept about the centre.
  void SetAxisZoom(double Value, bool Horizontal);
  void Paint() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void CreateParams(TCreateParams& Params) override;
  // The video graph's messages 8025 (new frame) and 8026 (graph event).
  void DShowNewFrame(TZVDirectShow* Graph);
  void DShowEvent(TZVDirectShow* Graph);
  // Fires OnViewChanging / OnViewChange.
  virtual void ViewChanging(Integer Change, double NewValue);
  virtual void ViewChanged(Integer Change);
  // Fires OnZoomIn / OnZoomOut.
  void FireZoomIn(double& Z);
  void FireZoomOut(double& Z);
  bool Designing() const { return ComponentState().Contains(csDesigning); }
  bool ReadingOrLoading() const {
    return ComponentState().Contains(csReading) || ComponentState().Contains(csLoading);
  }

  // ---- input ----
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void DblClick() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyUp(Word& Key, TShiftState Shift) override;
  // Makes the interaction tools (radudizview_interact.cpp); the constructor's step.
  void CreateInteractionTools();
  template <typename T>
  T* FindTool() {
    for (auto& i : FInteractions)
      if (auto* t = dynamic_cast<T*>(i.get())) return t;
    return nullptr;
  }
  // Modifier tests: the key state or a forced bit.
  bool ForcedBit(Integer Bit) const { return (ForcedModifiers >> Bit) & 1; }
  bool AddModifier(TShiftState Shift) const;
  bool SubtractModifier(TShiftState Shift) const;
  TZVSelectionOperation DragOperation(TShiftState Shift) const;
  // Client point clamped to the current layer's client rectangle (right and bottom plus 1).
  TPoint ClampToLayer(Integer X, Integer Y);
  TPoint ClampToImage(Integer X, Integer Y);
  // Client <-> bitmap for selections (SelectionBase).
  Integer SelToBmpX(Integer X);
  Integer SelToBmpY(Integer Y);
  TZVGrip SelectionGripAtUnlessAdding(Integer X, Integer Y, TShiftState Shift);
  Integer SelectionMoveStateAt(Integer X, Integer Y);
  void FireSelectionEvent(const TNotifyEvent& Event);
  void FireUserLayerNotify(Integer Index, TZVLayerEvent Event);
  void ResetDragState();
  void ClearSelectionDragFields();
  void ApplyExclusivity(TZVMouseInteract& General, TZVMouseInteractLayers& Layers, bool LayersChanged);
  void EnableToolsFor(TZVMouseInteract General, TZVMouseInteractLayers Layers);
  bool MouseDownSelectionModes(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void MouseDownPolygon(TShiftState Shift, Integer X, Integer Y);
  void MouseDownLayers(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  bool MouseDownLayerGrip(TShiftState Shift, Integer X, Integer Y);
  bool MouseDownRotation(Integer X, Integer Y);
  void MouseMoveCaptured(TShiftState Shift, Integer X, Integer Y, TPoint Clamped);
  void MouseMoveFree(TShiftState Shift, Integer X, Integer Y);
  void MouseMoveLayerCursor(Integer X, Integer Y);
  bool LayerDragStep(TShiftState Shift, Integer X, Integer Y);
  void MoveLayersStep(Integer X, Integer Y);
  void RotationCenterStep(Integer X, Integer Y);
  void RotateLayersStep(TShiftState Shift, Integer X, Integer Y);
  void RotateLayersTo(double Angle, TShiftState Shift);
  void ResizeLayersStep(TShiftState Shift, Integer X, Integer Y);
  void ResizeLayersByGrip(Integer X, Integer Y, bool AltHeld);
  bool ResizeKeepsAspect(TZVLayer* L, bool AltHeld);
  void SaveDragUndo(TZVWordId Caption, TZVUndoSource Source, Integer Operation);
  // SaveDragUndo for a resize: what the release of a resize changes has a step too.
  void SaveResizeUndo();
  void SettleDragUndo();
  bool RotationBakesOtherLayers();
  void DragRectangleSelection(Integer X, Integer Y, TShiftState Shift);
  void DragEllipseSelection(Integer X, Integer Y, TShiftState Shift);
  void AutoScrollWhileDragging();
  virtual void OffsetDragPoints(Integer DX, Integer DY);
  bool MouseUpBuiltIn(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  bool MouseUpZoomClick(TMouseButton Button, Integer X, Integer Y);
  void MouseUpSelection(TShiftState Shift, Integer X, Integer Y);
  void MouseUpEndLayerDrags(Integer X, Integer Y, TShiftState Shift);
  void MouseUpPolygonClose(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void MarkSelectionChanged() { FSelectionChanged = true; }
  bool HandleLayerKeys(Word Key, TShiftState Shift);
  bool HandleLayerOrderKeys(Word Key, TShiftState Shift);
  bool HandleLayerTextKeys(Word Key, TShiftState Shift);
  void DeleteSelectedLayersByKey();
  // The removal itself, for RemoveLayerWithOptions and for a load that replaces the stack (which
  // keeps every undo step, and leaves a subclass's objects to the load); true when the removal's
  // step is stored, by the caller or here.
  bool TakeOutLayers(Integer Index, const TZVLayerRemoveOptions& Options);
  void UpdateSelectionCursor(TShiftState Shift);
  // Selection internals.
  void OpenPolygon(TZVSelectionOperation Operation);
  TPoint ClampToBitmap(Integer X, Integer Y, bool ToEdge);
  void RepaintUnlessLocked();
  void RebuildShapeAfterResize(const TRect& Box);
  TZVGrip ResizeSelectionToBitmapPoint(TZVGrip Grip, Integer N, Integer M, bool KeepAspect);
  void DrawSelectionGrips(TCanvas* C);
  void DrawStoreOutline(TCanvas* C);
  void DrawDashedLine(TCanvas* C, Integer X1, Integer Y1, Integer X2, Integer Y2);
  void DrawMaskOutline(TCanvas* C);
  void DrawCenterMark(TCanvas* C);
  void UpdateSelectionTimer();
  bool ShapeHasGrips();
  bool SelectionDragActive() const {
    return RectangleDragging || EllipseDragging || PolygonInProgress || ActiveSelectionGrip != TZVGrip::zvNone ||
           SelectionMoveState == 0;
  }
  void ApplyLoadedMask(const TZVSelectionStreamData& D, Integer Mode);
  void SyncMaskToBitmap();
  void DrawPolygonRubberLine(TCanvas* C);
  void PaintSelectionOnCanvas();
  // Rect of the store in client coordinates (inclusive corners).
  TRect StoreClientBox();

  // ---- message handlers ----
  void WMSize(TMessage& Message);
  void WMScroll(TMessage& Message, bool Horizontal);
  void WMMouseWheel(TMessage& Message);
  void WMTimer(TMessage& Message);
  void WMPaint(TMessage& Message);
  void UpdateScrollBars(Integer MaxX, Integer MaxY);
  void HideScrollBar(Integer Bar);
  void ApplyAutoFit();
  void RefreshMaskAndAlpha();
  void DoBlit(const TRect& R, Integer W, Integer H);
  // With LiveSelectionFill: the mask follows a rectangle, ellipse or grip drag before each paint.
  void LiveFillSelection();
  void DrawNavigatorOverlay(const TRect& R);
  // The background painter with the view's values over Dest's canvas (composition path).
  void PaintBackgroundInto(TZVBitmap* Dest, bool WithImageRect);
  bool ImageIsOpaqueAtItsPlace();

  // ---- image and layers ----
  std::vector<std::unique_ptr<TZVLayer>> FLayers;
  Integer FCurrentLayer = 0;
  bool FCurrentIsImage = true;
  TZVBitmap* FCoreBitmap = nullptr;
  TBitmap* FLegacyBitmap = nullptr;
  Integer FLastBitmapW = 0, FLastBitmapH = 0;
  TRect FCanvasRect{0, 0, 0, 0};  // Left, Top = origin; Right, Bottom = width, height
  Integer FStaleMaskIndex = -1;
  TZVLayerOptions FLayerOptions{loAllowMultiSelect, loAutoUndoChangesByUser, loAutoPromptForImage,
                                loAutoFixBorders,   loKeyboardShortcuts,     loResizeOnRotate,
                                loDragSelection,    loSwapBackgroundProps,   loShowRichTextToolbar,
                                loAllowReturnsInRichText};

  // ---- geometry ----
  double FZoomX = 100, FZoomY = 100;
  double FZoomFactorX = 1, FZoomFactorY = 1, FZoomInvX = 1, FZoomInvY = 1;
  Integer FViewX = 0, FViewY = 0;
  Integer FOffsetX = 0, FOffsetY = 0;
  Integer FZoomedWidth = 0, FZoomedHeight = 0;
  Integer FExtentWidth = 0, FExtentHeight = 0;
  Integer FVisX = 0, FVisY = 0, FVisW = 0, FVisH = 0, FCoveredW = 0, FCoveredH = 0;
  Byte FAlignH = 1, FAlignV = 1;
  double FHScrollFactor = 1.0, FVScrollFactor = 1.0;
  bool FHScrollShown = false, FVScrollShown = false;
  bool FAutoFitSuspended = false;
  bool FAutoShrink = false, FAutoStretch = false;
  Integer FSmoothTargetX = 0, FSmoothTargetY = 0, FSmoothDivisor = 8;
  std::unique_ptr<TTimer> FSmoothTimer;
  TScrollStyle FScrollBars = ssBoth;
  bool FScrollBarsAlwaysVisible = false;
  std::unique_ptr<TZVScrollBarParams> FVScrollParams, FHScrollParams;
  std::unique_ptr<TZVMouseWheelParams> FWheelParams;
  TZVDisplayOptions FDisplayOptions{zvdoMaintainAROnZoomSelect};
  // Lookup tables and what they were built for.
  std::vector<Integer> FC2BX, FC2BY, FB2CX, FB2CY;
  Integer FBmpColumns = 0, FBmpRows = 0;
  Integer FColWindow = 0, FRowWindow = 0, FClientWindowX = 0, FClientWindowY = 0;
  double FTabZoomX = -1, FTabZoomY = -1;
  Integer FTabCW = -1, FTabCH = -1, FTabCanvasW = -1, FTabCanvasH = -1;
  // The coordinate maps the layers' stretching keeps between paints.
  std::vector<Integer> FLayerXMap, FLayerYMap;
  // Navigator.
  TRadudizView* FNavigator = nullptr;
  bool FActsAsNavigator = false;
  Integer FNavigatorOptions = 0;
  bool FSynchronising = false;

  // ---- painting ----
  std::unique_ptr<TZVBitmap> FBackBuffer;
  bool FBackBufferDirty = true, FLayersNeedRecompose = true;
  Integer FPaintLock = 0, FUpdateSuspended = 0;
  bool FInsideUpdate = false, FReUpdating = false, FInvalidateAfterUpdate = true;
  TRect FDirtyRect{0, 0, 0, 0};
  bool FUseDrawDib = false;
  HWND FLastBlitHandle = 0;
  TZVBlitKind FLastBlit = zvbkNone;
  Integer FComposeCount = 0;
  TResampleFilter FLastComposeFilter = rfNone;
  TZVBackgroundStyle FBackgroundStyle = zvbsSolid;
  TColor FGradientEndColor = clBtnShadow;
  Integer FChessSize = 16;
  TBrushStyle FChessBrushStyle = bsSolid;
  bool FUseSecondChessColor = false;
  std::unique_ptr<TPicture> FWallpaper;
  TZVWallpaperStyle FWallpaperStyle = zvwoNormal;
  std::unique_ptr<TZVBitmap> FBlurred;
  bool FBlurredStale = true;
  std::unique_ptr<TZVBitmap> FNavOverlay;
  TResampleFilter FZoomFilter = rfNone, FFilterInUse = rfNone;
  bool FDelayZoomFilter = false;
  Integer FDelayedDraw = 0, FOutlineCountdown = 0;
  TZVGridKind FGridKind = zvdgNone;
  Integer FPixelGridLayer = -1;
  TPoint FPixelGridHighlight{-1, -1};
  TColor FPixelGridHighlightColor = 255;
  bool FDrawVersion = false, FEnableInteractionHints = true;
  std::string FHintText;
  TPoint FHintPos{0, 0};
  std::unique_ptr<TTimer> FSelectionTimer;
  std::unique_ptr<TPen> FLayersBoxPen;
  std::unique_ptr<TBitmap> FSelectionBitmap;  // the 1 x 1 bitmap of the vectorized selection
  bool FEnableAlphaChannel = true;

  // ---- change tracking ----
  bool FModified = false, FChangedSinceCleared = false;

  // ---- cursor ----
  TCursor FCursorToRestore = kZVViewDefaultCursor, FCursorProp = kZVViewDefaultCursor;
  HCURSOR FRememberedScreenCursor = -1;
  bool FSetCursorAtPaint = true, FAutoCursors = false;
  TZVCursorShape FZoneCursor = zvcsDefault, FShowShape = zvcsDefault;
  Integer FZoneW = 50, FZoneH = 50, FShowW = 0, FShowH = 0;
  TRect FZoneRect{0, 0, 0, 0};
  TPoint FMousePos{-1, -1};

  // ---- animation ----
  uintptr_t FFrameTimer = 0;
  Integer FFrameInterval = 0;
  bool FPlaying = false, FPlayLoop = true;
  double FPlaySpeed = 1.0;

  // ---- components and links ----
  TRadudizIO* FIO = nullptr;          // owned through the component tree
  TRadudizProc* FProc = nullptr;      // owned through the component tree
  TZVTransitionEffects* FTransitions = nullptr;
  TZVProgressEvent FOnProgress;
  TNotifyEvent FOnFinishWork;
  TZVAcquireBitmapEvent FOnAcquireBitmap;
  TZVPrintPageEvent FOnPrintPage;
  TZVSaveUndoEvent FOnSaveUndo;
  TZVOnUndoRedoEvent FOnUndoRedo;

  // ---- other parts' state ----
  std::unique_ptr<TZVMask> FMask;
  TColor FSelectionColor1 = clBlack, FSelectionColor2 = clWhite;
  double FSelectionAspectRatio = -1;
  std::vector<std::unique_ptr<TMemoryStream>> FSelectionStack;
  TZVSelectionOptions FSelectionOptions{zvsoAnimated, zvsoSizeable, zvsoMoveable, zvsoCanScroll,
                                        zvsoAllowMoveByKeyboard, zvsoCircleSizeable};
  TZVSelectionBase FSelectionBase = zvsbClientArea;
  TZVMouseInteract FMouseInteractGeneral;
  TZVMouseInteractLayers FMouseInteractLayers;
  TRulerDirs FShowRulers;
  std::unique_ptr<TZVViewRulerParams> FRulers;
  double FMeasureScaleX = 1.0, FMeasureScaleY = 1.0;
  std::unique_ptr<TStringList> FLayerDefaults;
  std::vector<std::unique_ptr<TZVUserInteraction>> FInteractions;
  bool FSettlingAsShown = false;
  std::unique_ptr<TZVVectorizedSelection> FSel;
  bool FSelectionChanged = false;
  bool FAutoScrolling = false;
  Integer FAutoScrollSteps = 0;
  Integer FMaskPhase = 0;
  double FLastOutlineMs = 0;
  TZVSelectionBase FUserSelectionBase = zvsbClientArea;
  bool FInMouseHandler = false;
  bool FNewSelectionAllowed = true;
  std::vector<TPoint> FRotUnrotatedSizes;
  bool FRubberVisible = false;
  std::string FHintTemplate;
  bool FHintCentered = false;
  bool FButtonDown = false;
  // A right press while the left button drew: its release ends nothing (see MouseDown).
  bool FRightPressInDrag = false;
  TShiftState FLastShift;
  bool FPolygonClosedByDblClick = false;
  bool FResizeStarted = false;
  uint64_t FDragStep = 0;                 // the ticket of the step this layer drag holds aside
  TRect FLayerBoxAtGripDown{0, 0, 0, 0};  // bitmap coordinates
  // The layers a drag works on (moved, turned or resized), as they stood when its step was held:
  // place, size and locked ratio. A size worked out step by step that comes back to one of them
  // within the arithmetic's rounding takes it exactly, a layer back in its box keeps the ratio it
  // had, and with the pointer back at the press's picture point every one of them stands as here.
  // (Noted again when an undo, a redo or another step takes the drag's step in its middle: the rest
  // of the drag counts from there, the layers as they stand then and the pointer's picture point
  // before its next step taking the press's place.)
  struct TLayerAtPress {
    TGUID Guid;
    double X, Y, W, H, Ratio;
    std::string Record;  // the layer's record (no pixels), as a step keeps it
    // Whether L stands in this box.
    bool Holds(const TZVLayer* L) const;
  };
  std::vector<TLayerAtPress> FLayersAtPress;
  // The press in bitmap coordinates (not through the layer), taken with the press's positions
  // (for a layer move a tool begins too): the view may scroll or zoom before the first step.
  TPoint FPressPicturePoint{0, 0};
  void NoteLayersAtPress();
  // Layer L as noted (nullptr when the drag does not work on it).
  const TLayerAtPress* LayerAtPress(const TZVLayer* L);
  // Whether every layer noted stands in its box.
  bool LayersInBoxesAtPress();
  // Whether the client point (X, Y) lies on the press's picture point (false before the drag's
  // first step).
  bool AtPressPoint(Integer X, Integer Y);
  // The noted layers take back their records and boxes: every one with All, else those back in
  // their boxes (what the resize worked out on the way: a line's length, an angle's layout).
  void RestoreLayersAtPress(bool All);
  // The angle a rotation drag of L starts from: its text border's, the arm's that follows, its own.
  double DragAngleOf(TZVLayer* L);
  // L takes the place and size given, each value only where it differs: an image layer of its
  // bitmap's own size keeps that size where the box does not change.
  static void SetLayerBox(TZVLayer* L, double X, double Y, double W, double H);
  void ShowRotationHint(double Angle);

  std::vector<std::unique_ptr<TObject>> FAuxObjects;
};

// The zoom a zoom click goes to from Z: in (left button) and out (right button).
double NextZoomIn(double Z);
double NextZoomOut(double Z);

// The view that creates its own input/output and processing components.
class TRadudiz : public TRadudizView {
 public:
  explicit TRadudiz(TComponent* AOwner);
};

// The background painter the view, the thumbnail browser and the transitions share: paints the
// area X, Y, W, H of Canvas in Style. Bitmap is the optional platform bitmap behind Canvas; the
// image rectangle says where the image lies (client coordinates; all 0 = none).
struct TZVBackgroundParams {
  bool Designing = false;
  TZVBackgroundStyle Style = zvbsSolid;
  TColor Color = clBtnFace;
  Integer X = 0, Y = 0, W = 0, H = 0;
  Integer ImageLeft = 0, ImageTop = 0, ImageRight = 0, ImageBottom = 0;
  Integer ChessSize = 16;
  TBrushStyle ChessBrushStyle = bsSolid;
  bool UseSecondColor = false;
  TColor SecondColor = clBtnShadow;
  TPicture* Wallpaper = nullptr;
  TZVWallpaperStyle WallpaperStyle = zvwoNormal;
  TZVBitmap* Blurred = nullptr;
  bool ForceBrush = false;
};
void PaintViewBackground(TCanvas* Canvas, TBitmap* Bitmap, const TZVBackgroundParams& P);

// The view library's install (zvviewinstall.cpp): the temporary view of the input/output
// component and its previews and open-prompt dialogs. Its start-up step (the grid pen) is in the
// library's order.
void InstallViewHooks();
void SetUpInvertPen();
void FreeInvertPen();
