// The layer model of the image views: TZVLayer holds what every layer shares (geometry,
// opacity, blending, border and fill, soft shadow, mask role, selection, grouping, locking, the
// render cache, the user data block and the change notification towards the owning view), and
// its six kinds add their content. The view that owns the layers lives in a higher library; it
// reaches the layers, and they reach it, through IZVLayerView.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "Canvas.h"
#include "hyzvdefs.h"
#include "zvblend.h"
#include "zvgeometry.h"
#include "zvshapes.h"
#include "zvsyshelpers.h"

class TZVBitmap;
class TZVCanvas;
struct TZVProgressRecord;
class TIOParams;
class TStream;
class TStringList;
class TZVLayer;
// Where one drawing of a layer goes (layers/private/zvlayerparts.h), and how one paint of a
// drawn layer is carried out (layers/zvlayerpaint.cpp).
class TZVDrawTarget;
struct TZVPaintPlan;

enum TZVLayerKind : uint8_t { zvlkImage, zvlkShape, zvlkLine, zvlkPolyline, zvlkText, zvlkAngle };

// The three coordinate systems of a layer.
enum TZVPointBase : uint8_t { zvpbLayer, zvpbClient, zvpbBitmap };

// The colour value that means "no colour": no border, no fill.
constexpr TColor clZVNone = 0x1FFFFFFF;

// PosX/PosY codes that align a layer on layer 0: left/top edges, centres, right/bottom edges.
constexpr Integer kZVAlignNear = 2147483647 - 11;
constexpr Integer kZVAlignCenter = 2147483647 - 10;
constexpr Integer kZVAlignFar = 2147483647 - 9;

// A growable buffer of double points. Growing frees the old items without copying them.
struct TZVDPointBuffer {
  std::unique_ptr<TZVDPoint[]> Items;
  Integer Count = 0;
  Integer Capacity = 0;
  TZVDPoint& operator[](Integer I) { return Items[size_t(I)]; }
  const TZVDPoint& operator[](Integer I) const { return Items[size_t(I)]; }
};
void InitDPointBuffer(TZVDPointBuffer& Buffer);
void FreeDPointBuffer(TZVDPointBuffer& Buffer);
// Keeps the items when the capacity suffices; otherwise reallocates to twice N, contents lost.
void SetDPointBufferCount(TZVDPointBuffer& Buffer, Integer N);
void FillDPointBufferFromPoints(TZVDPointBuffer& Buffer, const TPoint* Points, Integer High);
void FillDPointBufferFromDPoints(TZVDPointBuffer& Buffer, const TZVDPoint* Points, Integer High);
// A copy of Source's points in use.
void CopyDPointBuffer(TZVDPointBuffer& Dest, const TZVDPointBuffer& Source);

// The image layer's magnifier; 24 bytes in the layer record.
struct TZVMagnify {
  bool Enabled = false;
  double Rate = 2.0;
  Byte Style = 0;   // 0 rectangle, 1 ellipse
  Byte Source = 1;  // 0 layer 0's bitmap, 1 what the view has painted so far
};

// How a new layer joins a view's layer stack.
struct TZVLayerInsertOptions {
  bool CopyBitmap = false;     // an image layer gets a copy of the bitmap given, else takes it over
  bool Undo = false;           // an undo step is saved first
  bool ApplyDefaults = false;  // the view's layer defaults apply to the new layer
  bool Select = false;         // the new layer becomes the current one
  // With Undo: the step is held aside instead of saved (the processing component's HoldUndo), its
  // ticket given here, for a caller that may yet take the layer back.
  uint64_t* HeldUndo = nullptr;
};
// How a layer leaves a view's layer stack.
struct TZVLayerRemoveOptions {
  bool Undo = false;                 // an undo step is saved first
  bool Notify = false;               // the view's layer event fires before the removal
  bool PassBackgroundProps = false;  // a removed layer 0 hands its background properties on
  bool Relayout = true;              // the view lays itself out again afterwards
  bool Stepped = false;              // the caller stored the removal's undo step itself
};
// How a view changes its current layer.
struct TZVLayerSelectOptions {
  bool Notify = false;          // the view's layer events fire for each layer deselected or selected
  bool Update = false;          // the view repaints when anything changed
  bool DeselectOthers = false;  // with multi-selection, every other layer is deselected
};
// How layers move within a view's layer stack.
struct TZVLayerMoveOptions {
  bool Undo = false;                 // an undo step is saved first
  bool Notify = false;               // the view's arranged event fires afterwards
  bool SwapBackgroundProps = false;  // a layer leaving or reaching layer 0 swaps background properties with it
};
// How a view converts layers to image or polyline layers.
struct TZVLayerConvertOptions {
  bool CropToContent = false;   // a new image layer is cut to the painted part
  bool FixImageLayers = false;  // image layers already there get their rotation baked in
  bool Undo = false;            // an undo step is saved first
};
// How a view shifts its layers by a delta (the arrow keys, the alignment commands).
struct TZVLayerShiftOptions {
  bool AlignToBackground = false;  // the large deltas align the group with layer 0
  bool Resize = false;             // the deltas change the size instead of the position
  bool SelectedOnly = false;       // only the selected and the current layers, else every unlocked one
};
// Which layers a view's layers file holds and what goes with them.
struct TZVLayersSaveOptions {
  bool SelectedOnly = false;
  bool LeaveOutBackground = false;
  bool LeaveOutImageLayers = false;
  bool WithThumbnail = false;
};

// What a layer needs of the view that owns it. The image view implements it.
class IZVLayerView {
 public:
  virtual ~IZVLayerView() = default;
  // Change notification (kind as for the view's image-change events).
  virtual void ImageChange(Integer Kind) = 0;
  virtual void Update() = 0;
  virtual void NotifyListeners(Integer Kind) = 0;
  // Zoom in percent and the conversions between background-bitmap and client pixels.
  virtual double ZoomX() = 0;
  virtual double ZoomY() = 0;
  virtual Integer BitmapToClientX(Integer X) = 0;
  virtual Integer BitmapToClientY(Integer Y) = 0;
  virtual Integer ClientToBitmapX(Integer X) = 0;
  virtual Integer ClientToBitmapY(Integer Y) = 0;
  // The client column (row) where a layer whose edge lies at bitmap column X (row Y) starts
  // (FarEdge false: its left or top edge) or ends (FarEdge true: the column after its right edge,
  // the row after its bottom edge) on screen. Layers that touch in the bitmap must touch on
  // screen, and a layer must cover every client pixel that shows any of its pixels: where layer
  // 0's drawing blends the layer's first or last pixel with what lies beside it, the layer is
  // drawn over that pixel. By default the bitmap-to-client conversion, corrected by one pixel
  // against the round trip, for both edges.
  virtual Integer LayerEdgeToClientX(Integer X, bool FarEdge);
  virtual Integer LayerEdgeToClientY(Integer Y, bool FarEdge);
  // Degrees to which dragged directions snap.
  virtual Integer AngleStep() = 0;
  // The layer list in stacking order and the current layer.
  virtual Integer GetLayerCount() = 0;
  virtual TZVLayer* GetLayer(Integer Index) = 0;
  virtual Integer GetCurrentLayerIndex() = 0;
  // Whether the layers' Selected flags are used (multiple selection).
  virtual bool AllowMultiSelect() = 0;
  // Fires the view's layer-selection-change event.
  virtual void LayerSelectionChanged(TZVLayer* Layer) = 0;
  virtual void SetLayerGroupSelected(Integer GroupIndex, bool Select) = 0;
  virtual void GetLayersRect(bool SelectedOnly, bool WithoutLayer0, Integer& X, Integer& Y, Integer& W,
                             Integer& H) = 0;
  // -1: every layer may keep a render cache; otherwise only layers below this index.
  virtual Integer LayerCachingLimit() = 0;
  // The fast-output flag passed to CopyToBitmap, and whether layers draw fast right now.
  virtual bool FastOutput() = 0;
  virtual bool UseFastLayerDrawing() = 0;
  // The view's current-bitmap reference, which follows an image layer's bitmap when swapped.
  virtual TZVBitmap* GetCurrentBitmap() = 0;
  virtual void SetCurrentBitmap(TZVBitmap* Bitmap) = 0;
  // The parameters of the view's input/output component (PDF page, SVG image format), or nil.
  virtual TIOParams* GetIOParams() = 0;
  // Shows the font dialog over the view's window; true when a font was chosen into Font.
  virtual bool ChooseFont(TFont* Font) = 0;
  // Makes the layer at Index current (the view's current bitmap follows it).
  virtual void SetCurrentLayer(Integer Index) = 0;
  // The view's alpha-channel switch and whether it crops every layer to layer 0.
  virtual bool EnableAlphaChannel() = 0;
  virtual bool CropLayersToBackground() = 0;
  // The view's before-draw-layer event: whether a handler is set, and calling it.
  virtual bool HasBeforeDrawLayerHandler() = 0;
  virtual void FireBeforeDrawLayer(TZVBitmap* Bitmap, Integer LayerIndex) = 0;
  // The filter that halves a supersampled shape layer's copy (none by default).
  virtual TResampleFilter LayerResampleFilter() { return rfNone; }
  // The factors by which the view's measurements scale the input/output resolution.
  virtual double LayerMeasureScaleX() { return 1; }
  virtual double LayerMeasureScaleY() { return 1; }
};

// What a layer draws with on a PDF page. The PDF writer's object builder (a TObject of a higher
// library) implements it and is passed to DrawToPDF.
class IZVPDFLayerCanvas {
 public:
  virtual ~IZVPDFLayerCanvas() = default;
  // The bitmap into the rectangle X, Y, Width, Height of the current page (page units), turned
  // by Rotate degrees, at Opacity, compressed as Params say.
  virtual void DrawImage(Integer Width, Integer Height, double X, double Y, TZVBitmap* Bitmap, double Rotate,
                         double Opacity, TIOParams* Params, TZVProgressRecord& Progress) = 0;
  // One line of Font's text whose top-left corner is (X, Y), Size points high.
  virtual void DrawText(const std::string& Text, TFont* Font, double X, double Y, double Size, double Angle,
                        double Opacity) = 0;
  // Text word-wrapped inside Rect.
  virtual void DrawWrappedText(const TRect& Rect, const std::string& Text, double Size, TFont* Font, double Angle,
                               double Opacity) = 0;
  // Points[0..High]: closed and filled when Filled, else an open polyline. Colours may be clZVNone.
  virtual void DrawPolygonFloat(const TZVDPoint* Points, Integer High, TColor BorderColor, double BorderWidth,
                                double BorderAlpha, Byte LineCap, bool Filled, TColor FillColor, double FillAlpha) = 0;
  virtual void DrawPolygon(const TPoint* Points, Integer Count, TColor BorderColor, double BorderWidth,
                           double BorderAlpha, Byte LineCap, bool Filled, TColor FillColor, double FillAlpha) = 0;
  virtual void DrawEllipse(TColor BorderColor, bool Filled, double X1, double Y1, double X2, double Y2,
                           double BorderWidth, double BorderAlpha, TColor FillColor, double FillAlpha) = 0;
  // The outline of a library shape over the box; false when it could not be generated or drawn.
  virtual bool DrawShape(Integer Shape, Integer Angle, double X1, double Y1, double X2, double Y2,
                         TColor BorderColor, double BorderWidth, double BorderAlpha, bool Filled, TColor FillColor,
                         double FillAlpha) = 0;
};

// What the view passes to every layer's PaintTo: its image area in the back buffer, layer 0's
// source rectangle at the current zoom, the alpha flags, the stretching filter, the rotation
// quality of image layers, and the magnifier's keep-size flag. The coordinate maps are passed
// through to the stretching routine unchanged.
struct TZVLayerPaintArgs {
  Integer DestX = 0, DestY = 0, DestWidth = 0, DestHeight = 0;
  Integer SrcX = 0, SrcY = 0, SrcWidth = 0, SrcHeight = 0;
  bool EnableAlphaChannel = true;
  bool UseAlpha = true;
  TResampleFilter Filter = rfNone;
  Integer RotationQuality = 0;
  bool KeepBitmapSize = false;
  // The view's coordinate maps for stretching (built by the first layer that needs them and
  // kept by the view); nil lets each paint build and free its own.
  std::vector<Integer>* XMap = nullptr;
  std::vector<Integer>* YMap = nullptr;
};

// Where a rendering lies in the whole drawing of a layer at some size: its corner there and the
// whole drawing's size. A layer shown larger than the view draws only the part it shows.
struct TZVRenderPlace {
  Integer X = 0, Y = 0, WholeWidth = 0, WholeHeight = 0;
  // The kept pixels are the part's doubled drawing already halved (half its width and height).
  bool Halved = false;
};

// What the render cache's resampled copy was made for.
struct TZVResampledKey {
  enum TForm : uint8_t {
    rkNone,
    // The whole cache resampled to the Width x Height it is drawn at, with Filter.
    rkResampled,
    // A doubled part (corner X, Y in the whole drawing, Width x Height) halved.
    rkHalvedPart,
  };
  TForm Form = rkNone;
  Integer X = 0, Y = 0, Width = 0, Height = 0;
  TResampleFilter Filter = rfNone;
  bool EnableAlpha = false;
  bool operator==(const TZVResampledKey&) const = default;
};

class TZVLayer : public TObject {
 public:
  explicit TZVLayer(IZVLayerView* Owner);
  ~TZVLayer() override;
  TZVLayer(const TZVLayer&) = delete;
  TZVLayer& operator=(const TZVLayer&) = delete;

  // ---- virtual operations ----
  // The layer's pixels at its own size.
  virtual TZVBitmap* GetBitmap();
  // Renders the content into Dest (created or re-used). DrawMode 0 display, 1 copy/export,
  // 2 and 3 measure only. A kind overrides this or DrawToTarget; by default the whole drawing is
  // made through DrawToTarget.
  virtual void DrawToBitmap(std::unique_ptr<TZVBitmap>& Dest, Integer Width, Integer Height, bool FastDrawing,
                            bool UseAlpha, bool FitInBox, Byte DrawMode, Integer GrowOnly = 0);
  // The drawing with a target in Dest's place (layers/private/zvlayerparts.h): the target says
  // what of the drawing to make (the part a view shows of a large drawing) and hands out the
  // surface to draw on. The built-in kinds override it; the drawn ones make only the part asked,
  // the image layer copies its bitmap whole. By default the whole drawing is made through
  // DrawToBitmap and the target says so; a kind that overrides neither raises EZVException.
  // The painter hands a part only to the built-in drawn kinds' own classes. Any other class, an
  // application's kind or its subclass of a built-in kind (whose DrawToBitmap may add to the
  // drawing), is drawn whole through DrawToBitmap at the view's zoom, or at the layer's own size
  // and stretched where that drawing would be larger than the view draws whole.
  virtual void DrawToTarget(TZVDrawTarget& Target, Integer Width, Integer Height, bool FastDrawing, bool UseAlpha,
                            bool FitInBox, Byte DrawMode, Integer GrowOnly);
  virtual void GetSVGElement(std::string& Text) = 0;
  virtual void CopyToBitmap(std::unique_ptr<TZVBitmap>& Dest, Integer Width, Integer Height, bool UseAlpha,
                            bool FitInBox);
  // Paints the layer into the view's back buffer.
  virtual void PaintTo(TZVBitmap* Dest, Integer LayerIndex, const TZVLayerPaintArgs& Args);
  // True when a rendering of this layer may go from its drawing surface straight onto the
  // destination: a kind drawn on the shared alpha surface, with nothing done to the drawing
  // between (no before-draw handler, feathering or shadow).
  bool DrawsStraight(Integer LayerIndex, bool UseAlpha, bool Fast);
  // How far around the shown part of a drawing the compositor's feathering and shadow read, in
  // the drawing's pixels at the view's zoom (nothing in fast drawing).
  Integer CompositingMargin(Integer LayerIndex, bool Fast) const;
  // Out becomes the part (corner, size: even) of a smooth shape's doubled drawing of Width x
  // Height, halved: drawn and halved band by band from the drawing surface. False when it
  // could not be made, or the layer draws no parts (Out is then to be drawn otherwise).
  bool DrawHalvedPart(Integer PartX, Integer PartY, Integer PartWidth, Integer PartHeight, Integer Width,
                      Integer Height, TZVBitmap& Out);
  virtual void LoadFromStream(TStream* Stream) = 0;
  virtual void SaveToStream(TStream* Stream, bool SkipBitmap = false, Integer FormatCode = -1) = 0;
  // Draws on the current page of a PDF builder (an object of the PDF writer).
  virtual bool DrawToPDF(TObject* Builder) = 0;
  // Recomputes position and size from the kind's points.
  virtual void UpdateBounds() {}

  // ---- record stream ----
  // Writes the common part of the record; its size field holds the record's start position
  // until FinishRecord back-patches it.
  void SaveCommonToStream(TStream* Stream);
  // Reads the common part; returns the record's version, which gates the kind's fields.
  Integer LoadCommonFromStream(TStream* Stream);
  // Back-patches the size of the record started at Start and keeps it in RecordSize.
  void FinishRecord(TStream* Stream, Int64 Start);
  // Reads one layer of the layout before records into the view's current layer.
  void LoadLegacyFromStream(TStream* Stream, Integer FileVersion, Integer BitmapFormat);
  // The common part's fields after its header, written or read in one pass over their rows.
  void StreamCommonFields(class TZVLayerFieldIO& IO);

  // ---- rendering ----
  // Calls the owner's before-draw-layer handler with the rendered bitmap.
  void FireBeforeDrawEvent(TZVBitmap* Bitmap);
  // Draws into the shared scratch bitmap in measure-only mode to refresh computed metrics.
  void UpdateMeasurements();
  // Blends Rendered's source rectangle into Dest's destination rectangle with the layer's
  // opacity, transparency and operation; feathering and shadow go on a copy, never on Rendered.
  // With Place, Rendered is only that part of the whole drawing, and the source rectangle is in
  // the whole drawing's pixels (it must lie in the part wherever it is shown).
  void CompositeOnto(TZVBitmap* Dest, Integer LayerIndex, const TZVLayerPaintArgs& Args, Integer DestX,
                     Integer DestY, Integer DestW, Integer DestH, Integer SrcX, Integer SrcY, Integer SrcW,
                     Integer SrcH, bool Prepared, TZVBitmap* Rendered, const TZVRenderPlace* Place = nullptr);
  // Draws a part of a smooth shape's doubled drawing kept as the render cache through its kept
  // halved copy, where the source rectangle is exactly twice the destination's (SrcX, SrcY in
  // the part's pixels); false where it is not (nothing is drawn then).
  bool CompositeHalvedPart(TZVBitmap* Dest, const TZVLayerPaintArgs& Args, Integer DestX, Integer DestY, Integer DestW,
                           Integer DestH, Integer SrcX, Integer SrcY, Integer SrcW, Integer SrcH, TZVBitmap* Rendered,
                           const TZVRenderPlace& Place);
  // Draws the render cache through its kept resampled copy where the filtered drawing of the
  // whole cache lies inside Dest; false where it does not (nothing is drawn then).
  bool CompositeResampledCache(TZVBitmap* Dest, const TZVLayerPaintArgs& Args, Integer DestX, Integer DestY,
                               Integer DestW, Integer DestH, Integer SrcX, Integer SrcY, Integer SrcW, Integer SrcH,
                               TZVBitmap* Rendered);
  // The destination rectangle in the back buffer and the source rectangle of a rendering of
  // RenderWidth x RenderHeight, cropped to layer 0 when asked; kept in DrawArea.
  void GetClippedDrawArea(Integer RenderWidth, Integer RenderHeight);

  // ---- construction and change ----
  void SetDefaults();
  void InvalidateCache();
  void Changed(bool Invalidate);
  void BeginUpdate() { ++FUpdating; }
  void EndUpdate() {
    if (FUpdating > 0) --FUpdating;
  }
  bool Updating() const { return FUpdating != 0; }

  // ---- plain properties ----
  TZVLayerKind Kind() const { return FKind; }
  IZVLayerView* Owner() const { return FOwner; }
  void SetOwner(IZVLayerView* Owner) { FOwner = Owner; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  bool VisibleBox() const { return FVisibleBox; }
  void SetVisibleBox(bool Value);
  bool Cropped() const { return FCropped; }
  void SetCropped(bool Value);
  bool Locked() const { return FLocked; }
  void SetLocked(bool Value);
  bool Selectable() const { return FSelectable; }
  void SetSelectable(bool Value);
  TZVBlendOperation Operation() const { return FOperation; }
  void SetOperation(TZVBlendOperation Value);
  Integer Transparency() const { return FTransparency; }
  void SetTransparency(Integer Value);
  double Opacity() const { return FOpacity; }
  void SetOpacity(double Value);
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);
  Integer Tag() const { return FTag; }
  void SetTag(Integer Value);
  Integer UserDataLen() const { return Integer(FUserData.size()); }
  // Resizes the block (new bytes 0).
  void SetUserDataLen(Integer Value);
  Byte* UserData() { return FUserData.empty() ? nullptr : FUserData.data(); }

  double FillOpacity() const { return FFillOpacity; }
  void SetFillOpacity(double Value);
  TColor FillColor2() const { return FFillColor2; }
  void SetFillColor2(TColor Value);
  Byte FillGradient() const { return FFillGradient; }
  void SetFillGradient(Byte Value);
  double RotateCenterX() const { return FRotateCenterX; }
  void SetRotateCenterX(double Value);
  double RotateCenterY() const { return FRotateCenterY; }
  void SetRotateCenterY(double Value);
  bool IsMask() const { return FIsMask; }
  void SetIsMask(bool Value);
  bool MaskInverted() const { return FMaskInverted; }
  virtual void SetMaskInverted(bool Value);
  bool AntiAlias() const { return FAntiAlias; }
  void SetAntiAlias(bool Value);
  bool DrawOuter() const { return FDrawOuter; }
  void SetDrawOuter(bool Value) { FDrawOuter = Value; }

  // A line layer reports and sets its line colour, width and end-shape fill through these.
  virtual TColor BorderColor() const { return FBorderColor; }
  virtual void SetBorderColor(TColor Value);
  virtual Integer BorderWidth() const { return FBorderWidth; }
  virtual void SetBorderWidth(Integer Value);
  virtual TColor FillColor() const { return FFillColor; }
  virtual void SetFillColor(TColor Value);

  Integer AlphaEdgeFeathering() const { return FAlphaEdgeFeathering; }
  virtual void SetAlphaEdgeFeathering(Integer Value);
  Integer GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(Integer Value);

  // ---- geometry ----
  Integer PosX() const { return Integer(Trunc(PosXD())); }
  Integer PosY() const { return Integer(Trunc(PosYD())); }
  // Positions, or the alignment codes kZVAlignNear/Center/Far; larger values are ignored.
  void SetPosX(Integer Value);
  void SetPosY(Integer Value);
  virtual double PosXD() const { return FPosX; }
  virtual double PosYD() const { return FPosY; }
  void SetPosXD(double Value);
  void SetPosYD(double Value);
  // Rounded, at least 1.
  Integer Width() const;
  Integer Height() const;
  virtual double WidthD() const { return FWidth; }
  virtual double HeightD() const { return FHeight; }
  void SetWidthD(double Value);
  void SetHeightD(double Value);
  void SetWidth(Integer Value) { SetWidthD(Value); }
  void SetHeight(Integer Value) { SetHeightD(Value); }
  void SetRect(const TRect& Rect);
  virtual Integer OriginalWidth() const;
  virtual Integer OriginalHeight() const;
  virtual bool IsOriginalSize() const { return true; }
  double Rotate() const { return FRotate; }
  void SetRotate(double Value);

  // ---- aspect ratio ----
  bool AspectRatioLocked() const { return FAspectRatioLocked; }
  void SetAspectRatioLocked(bool Value);
  double LockedAspectRatio() const { return FLockedAspectRatio; }
  void SetLockedAspectRatio(double Value) { FLockedAspectRatio = Value; }
  void UpdateLockedAspectRatio();
  virtual double PreferredAspectRatio() const { return 0; }
  void RestoreAspectRatio(bool UsePreferred);
  static bool AspectRatioDiffers(double A, double B);

  // ---- selection, grouping, list position ----
  void SetSelected(bool Value);
  bool Selected() const { return FSelected; }
  bool IsSelected() const;
  Integer GetIndex() const;
  virtual Integer GetMaskLayerIndex() const { return -1; }
  TZVLayer* GetMaskLayer() const;

  // ---- description ----
  void GetKindName(std::string& Text) const;
  std::string KindName() const {
    std::string s;
    GetKindName(s);
    return s;
  }
  virtual bool SupportsFeature(Integer Code) const;
  // Font commands of text, line and angle layers: 0 size, 1 grow size, 2 font dialog,
  // 3 alignment, 4 layout (text only), 5 toggle a style bit.
  void ApplyFontCommand(Integer Command, Integer Value);

  // ---- keyword properties ----
  // Clears Lines and adds one "ZVLP_<name>=<value>" line per property of the layer's kind.
  void GetProperties(TStringList* Lines);
  // Passes every line's key (the text before the list's name-value separator, empty without
  // one) and value to SetProperty.
  void SetProperties(TStringList* Lines);
  // Keys compare without case; a value that does not convert leaves the layer as it was and
  // sends no change notification. Any other key, known or not, ends in Changed(true).
  void SetProperty(const std::string& Key, const std::string& Value);

  // ---- copies ----
  virtual void Assign(TZVLayer* Source);
  // Exchanges every property but ClientRect, and the kind's content; raises for other kinds.
  void SwapWith(TZVLayer* Other);

  // ---- render state ----
  TZVBitmap* RenderCache() const { return FRenderCache.get(); }
  const TZVRenderPlace& RenderCachePlace() const { return FCachePlace; }
  // The layer's alpha already combined with its mask layer, kept by the view's composition with
  // the key of what it was combined from; dropped whenever the layer's or its mask's cache is.
  TZVBitmap* MaskCache() const { return FMaskCache.get(); }
  const std::vector<Int64>& MaskCacheKey() const { return FMaskCacheKey; }
  void SetMaskCache(std::unique_ptr<TZVBitmap> Cache, std::vector<Int64> Key);
  std::unique_ptr<TZVBitmap> TakeMaskCache();
  void FreeMaskCache();
  // Writes the selected flag alone (no notification, whatever the selection mode).
  void SetSelectedFlag(bool Value) { FSelected = Value; }
  bool CacheValid() const { return FCacheValid; }
  bool CacheFastMode() const { return FCacheFastMode; }
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  Integer RecordSize() const { return FRecordSize; }
  void SetRecordSize(Integer Value) { FRecordSize = Value; }
  const TGUID& GUID() const { return FGUID; }
  void SetGUID(const TGUID& Value) { FGUID = Value; }
  const TRect& ClientRect() const { return FClientRect; }
  void SetClientRect(const TRect& Value) { FClientRect = Value; }
  std::array<Integer, 8>& DrawArea() { return FDrawArea; }
  TZVDPointBuffer& DrawnOutline() { return FDrawnOutline; }
  TZVDPointBuffer& DrawnPoints() { return FDrawnPoints; }
  const TZVDPointBuffer& DrawnPoints() const { return FDrawnPoints; }
  TResampleFilter ResampleFilter() const { return FResampleFilter; }
  void SetResampleFilter(TResampleFilter Value) { FResampleFilter = Value; }
  bool UseResampleFilter() const { return FUseResampleFilter; }
  void SetUseResampleFilter(bool Value) { FUseResampleFilter = Value; }
  TZVVSoftShadow* SoftShadow() const { return FSoftShadow.get(); }
  TZVMagnify& Magnify() { return FMagnify; }

  // ---- coordinates ----
  // Client pixels <-> layer pixels (0 without owner).
  Integer ClientToLayerX(Integer X) const;
  Integer ClientToLayerY(Integer Y) const;
  Integer LayerToClientX(Integer X) const;
  Integer LayerToClientY(Integer Y) const;
  void UpdateClientRect();
  Integer GetEditPointCount() const;
  TPoint GetEditPointClientPos(Integer I) const;
  // Walks client -> bitmap -> layer -> bitmap -> client until ToBase; returns the base reached.
  TZVPointBase ConvertPointBase(double& X, double& Y, TZVPointBase FromBase, TZVPointBase ToBase, double BoxLeft,
                                double BoxTop, double BoxWidth, double BoxHeight) const;
  void ConvertIntPointBase(Integer& X, Integer& Y, TZVPointBase FromBase, TZVPointBase ToBase, double BoxLeft,
                           double BoxTop, double BoxWidth, double BoxHeight) const;
  // Converts against the layer's own box.
  TZVPointBase ConvertPointBase(double& X, double& Y, TZVPointBase FromBase, TZVPointBase ToBase) const {
    return ConvertPointBase(X, Y, FromBase, ToBase, PosXD(), PosYD(), WidthD(), HeightD());
  }
  virtual bool HasRotatedOutline() const { return false; }
  bool HitTest(Integer X, Integer Y, bool BoxOnly, Integer Tolerance);
  void GetLayerCorners(std::array<TPoint, 4>& Corners) const;
  void GetUnrotatedContentSize(Integer& W, Integer& H) const;
  // Snaps the direction From -> To to the view's angle step, keeping the distance (bitmap pixels).
  void SnapPointToAngleStep(const TZVDPoint& From, TZVDPoint& To) const;
  // The same for 0..1000 points of the box.
  void SnapLayerPointToAngleStep(const TZVDPoint& From, TZVDPoint& To, double BoxWidth, double BoxHeight) const;
  void GetPDFPlacement(double& Scale, Integer& Margin, Integer& OffsetX, Integer& OffsetY) const;

 protected:
  // Kind hooks.
  // The kind's keyword lines after the common ones; SetKindProperty applies a key of the kind
  // (false when the kind has no such key).
  virtual void GetKindProperties(TStringList* Lines) {}
  virtual bool SetKindProperty(const std::string& Key, const std::string& Value) { return false; }
  virtual void AssignContent(TZVLayer* Source) {}
  virtual void SwapContent(TZVLayer* Other) {}
  virtual void SetKindDefaults() {}
  // The ratio that locking and corner fitting take for shape, polyline and text layers.
  virtual double RotationForAspect() const { return 0; }
  virtual bool RatioFollowsRotation() const { return false; }
  // Called after PosXD/PosYD moved by a whole number of pixels.
  virtual void MovedBy(double Dx, double Dy, double NewX, double NewY) {}
  // Called by SetWidthD/SetHeightD before the change is notified.
  virtual void SizeChanging(bool Horizontal, double& Value) {}
  // Called by SetRotate after the change was notified.
  virtual void Rotated() {}
  // Fits the layer into its current box at Ratio, centred.
  void FitToRatio(double Ratio);
  // The bitmap that the hit test reads: the image layer's own, else the render cache if kept.
  virtual TZVBitmap* HitTestBitmap();
  // The layer's font and alignment (text, line and angle layers); nil elsewhere.
  virtual TFont* LayerFont() { return nullptr; }
  virtual void SetFontAlignment(Integer Value) {}
  virtual void SetFontLayout(Integer Value) {}
  virtual void FontCommandDone() {}
  bool MayCache() const;
  // A drawn layer's paint: PlanPaint decides every choice once (the drawing's size, the part,
  // doubling and halving, which cache), the Paint... executors carry the plan out.
  // Whether the layer's class is a built-in drawn kind's own, which draws the part a target asks.
  bool DrawsParts() const;
  // The drawing for a paint: through the kind's DrawToTarget where it draws parts, else whole
  // through DrawToBitmap (the target then says it is whole).
  void DrawForPaint(TZVDrawTarget& Target, Integer Width, Integer Height, bool Fast, bool UseAlpha);
  TZVPaintPlan PlanPaint(TZVBitmap* Dest, Integer LayerIndex, const TZVLayerPaintArgs& Args);
  void PlanDrawingSize(const TZVBitmap* Dest, bool Caching, TZVPaintPlan& P);
  // The size the layer is drawn at before doubling: at the zoom when Zoomed, else its own.
  TSize DrawingSize(const TZVBitmap* Dest, bool Zoomed) const;
  bool HalvesShownPart(const TZVBitmap* Dest, Integer LayerIndex, const TZVPaintPlan& P);
  // False when the part could not be halved (nothing drawn; the render cache holds nothing).
  bool PaintKeptHalved(TZVBitmap* Dest, const TZVPaintPlan& P);
  // Draws into the render cache unless Covers, then composites from it.
  void PaintKept(TZVBitmap* Dest, Integer LayerIndex, const TZVPaintPlan& P, bool Covers);
  void PaintFromScratch(TZVBitmap* Dest, Integer LayerIndex, const TZVPaintPlan& P);
  // A drawing kept on its 32-bit surface blended straight onto Dest; false (nothing drawn) where
  // the stretch needs it split.
  bool PaintSurface(TZVBitmap* Dest, const TZVPaintPlan& P, TZVBitmap* Surface, const TZVRenderPlace& Place);

  Byte FUpdating = 0;
  std::unique_ptr<TZVBitmap> FRenderCache;
  // The render cache resampled to the size it was last composed at (a shape drawn at twice its
  // size), with what it was made for; dropped whenever the render cache is drawn or handed out.
  std::unique_ptr<TZVBitmap> FResampledCache;
  TZVResampledKey FResampledKey{};
  // Where the render cache lies in the whole drawing it is a part of.
  TZVRenderPlace FCachePlace{};
  bool FCacheValid = false;
  bool FCacheFastMode = false;
  TZVLayerKind FKind = zvlkImage;
  bool FIsMask = false;
  bool FMaskInverted = false;
  double FRotate = 0;
  double FRotateCenterX = 0.5, FRotateCenterY = 0.5;
  bool FAntiAlias = true;
  double FPosX = 0, FPosY = 0;
  double FWidth = 0, FHeight = 0;
  bool FAspectRatioLocked = false;
  TColor FBorderColor = clZVNone;
  Integer FBorderWidth = 1;
  TColor FFillColor = clZVNone;
  TColor FFillColor2 = clZVNone;
  Byte FFillGradient = 1;
  double FFillOpacity = 1;
  Integer FRecordSize = 0;
  bool FModified = false;
  std::string FName;
  bool FDrawOuter = false;
  TGUID FGUID;
  Integer FTag = 0;
  bool FVisible = true, FVisibleBox = true;
  Integer FTransparency = 255;
  double FOpacity = 1;
  Integer FAlphaEdgeFeathering = 0;
  TRect FClientRect{0, 0, 0, 0};
  bool FCropped = false, FLocked = false, FSelectable = true;
  TZVBlendOperation FOperation = zvboNormal;
  std::vector<Byte> FUserData;
  std::array<Integer, 8> FDrawArea{};
  TZVDPointBuffer FDrawnOutline;
  TZVDPointBuffer FDrawnPoints;
  TResampleFilter FResampleFilter = rfFastLinear;
  bool FUseResampleFilter = false;
  IZVLayerView* FOwner = nullptr;
  bool FSelected = false;
  Integer FGroupIndex = 0;
  double FLockedAspectRatio = 0;
  std::unique_ptr<TZVVSoftShadow> FSoftShadow;
  TZVMagnify FMagnify;
  std::unique_ptr<TZVBitmap> FMaskCache;
  std::vector<Int64> FMaskCacheKey;
};

// Holds a layer in its update state for a scope, also when the scope is left by an exception.
class TZVLayerUpdateScope {
 public:
  explicit TZVLayerUpdateScope(TZVLayer& Layer) : FLayer(Layer) { FLayer.BeginUpdate(); }
  ~TZVLayerUpdateScope() { FLayer.EndUpdate(); }
  TZVLayerUpdateScope(const TZVLayerUpdateScope&) = delete;
  TZVLayerUpdateScope& operator=(const TZVLayerUpdateScope&) = delete;

 private:
  TZVLayer& FLayer;
};

// Sets default character set, black, the given size, "Arial" and no style.
void ResetLayerFont(TFont* Font, Integer Size);

// ---------------------------------------------------------------------------------------------
// The layer that holds pixels. Its bitmap is never nil and always owned.
class TZVImageLayer : public TZVLayer {
 public:
  // With Adopt, Source becomes the layer's bitmap; otherwise a new bitmap with Source's layout
  // (size, format and storage, contents not copied) or an empty one.
  TZVImageLayer(IZVLayerView* Owner, TZVBitmap* Source = nullptr, bool Adopt = false);
  // A Width x Height zv24RGB bitmap.
  TZVImageLayer(IZVLayerView* Owner, Integer Width, Integer Height);
  ~TZVImageLayer() override;

  TZVBitmap* Bitmap() const { return FBitmap.get(); }
  TZVBitmap* GetBitmap() override { return FBitmap.get(); }
  const std::array<TPoint, 4>& RotatedCorners() const { return FRotatedCorners; }
  void SetRotatedCorners(const std::array<TPoint, 4>& Value) { FRotatedCorners = Value; }
  // Natural size: Width and Height 0, without notification.
  void RestoreSize();

  double WidthD() const override;
  double HeightD() const override;
  Integer OriginalWidth() const override;
  Integer OriginalHeight() const override;
  bool IsOriginalSize() const override { return FWidth == 0 && FHeight == 0; }
  double PreferredAspectRatio() const override;
  Integer GetMaskLayerIndex() const override;
  bool HasRotatedOutline() const override;
  void SetMaskInverted(bool Value) override;
  void SetAlphaEdgeFeathering(Integer Value) override;
  bool SupportsFeature(Integer Code) const override;

  // A layer holding Layer rendered at Scale times its size (shown at Layer's size unless Scale
  // is 1), with Layer's common properties, unrotated and without border; optionally cropped to
  // its non-transparent content.
  static std::unique_ptr<TZVImageLayer> CreateFromLayer(IZVLayerView* Owner, TZVLayer* Layer, double Scale,
                                                        bool CropToContent);
  // A max(1, Width) x max(1, Height) zv24RGB bitmap of Color at natural size.
  void ResetBitmap(TColor Color, Integer Width, Integer Height);
  // Crops the bitmap to its non-transparent content, keeping the content where it stood; false
  // (nothing changed) when every pixel is transparent.
  bool CropToContent();
  bool OwnsBitmap() const { return FOwnsBitmap; }
  // Makes Bitmap (not nil) the layer's bitmap; the layer frees it only when Owned. The old
  // bitmap is freed when the layer owned it.
  void SetLayerBitmap(TZVBitmap* Bitmap, bool Owned);
  // The border of an image layer around a rectangle of Canvas.
  void DrawImageLayerBorder(TCanvas* Canvas, Integer PenWidth, Integer Left, Integer Top, Integer Width,
                            Integer Height);

  void DrawToTarget(TZVDrawTarget& Target, Integer Width, Integer Height, bool FastDrawing, bool UseAlpha,
                    bool FitInBox, Byte DrawMode, Integer GrowOnly) override;
  void CopyToBitmap(std::unique_ptr<TZVBitmap>& Dest, Integer Width, Integer Height, bool UseAlpha,
                    bool FitInBox) override;
  void GetSVGElement(std::string& Text) override;
  // Paints the bitmap stretched, turned, bordered, shadowed or magnified into the back buffer.
  void PaintTo(TZVBitmap* Dest, Integer LayerIndex, const TZVLayerPaintArgs& Args) override;
  void LoadFromStream(TStream* Stream) override;
  void SaveToStream(TStream* Stream, bool SkipBitmap = false, Integer FormatCode = -1) override;
  // Draws the bitmap through the builder's IZVPDFLayerCanvas; false without owner or canvas.
  bool DrawToPDF(TObject* Builder) override;

 protected:
  void GetKindProperties(TStringList* Lines) override;
  bool SetKindProperty(const std::string& Key, const std::string& Value) override;
  void DrawBorderOn(TZVBitmap* Target, Integer PenWidth, Integer Left, Integer Top, Integer Width, Integer Height);
  // Fills Target with the enlarged area under a magnifier layer and gives it its outline.
  void GrabMagnifiedArea(TZVBitmap* Dest, const TZVLayerPaintArgs& Args, TZVBitmap* Target);
  void AssignContent(TZVLayer* Source) override;
  void SwapContent(TZVLayer* Other) override;
  void SetKindDefaults() override;
  TZVBitmap* HitTestBitmap() override { return FBitmap.get(); }

 private:
  std::unique_ptr<TZVBitmap> FBitmap;
  bool FOwnsBitmap = true;
  std::array<TPoint, 4> FRotatedCorners{};
};

// The shapes at the ends of a line layer.
enum TZVLineEndShape : uint8_t {
  zvleNone, zvleArrow, zvleCircle, zvleDiamond, zvleArrow2, zvleReverseArrow, zvleBar, zvleDot
};
constexpr Integer kZVLineEndShapeCount = 8;

// What a line end's drawing covered: up to four points in layer pixels. Circle and dot keep the
// two corners of their square in the first two points and report no points.
struct TZVLineEndGeometry {
  TZVLineEndShape Shape = zvleNone;
  std::array<TPoint, 4> Points{};
  Integer Count = 0;
  bool operator==(const TZVLineEndGeometry&) const = default;
};

class TZVShapeLayer : public TZVLayer {
 public:
  explicit TZVShapeLayer(IZVLayerView* Owner);
  Byte Shape() const { return FShape; }
  void SetShape(Byte Value);
  Integer ShapeModifier() const { return FShapeModifier; }
  void SetShapeModifier(Integer Value);
  double PreferredAspectRatio() const override { return GetShapeAspectRatio(FShape); }
  bool SupportsFeature(Integer Code) const override;

  void DrawToTarget(TZVDrawTarget& Target, Integer Width, Integer Height, bool FastDrawing, bool UseAlpha,
                    bool FitInBox, Byte DrawMode, Integer GrowOnly) override;
  void GetSVGElement(std::string& Text) override;
  // Supersampled at twice the size and halved when anti-aliased and not in fast output.
  void CopyToBitmap(std::unique_ptr<TZVBitmap>& Dest, Integer Width, Integer Height, bool UseAlpha,
                    bool FitInBox) override;
  void LoadFromStream(TStream* Stream) override;
  void SaveToStream(TStream* Stream, bool SkipBitmap = false, Integer FormatCode = -1) override;
  // The outline through the builder, or, when it cannot be generated, the layer as an image.
  bool DrawToPDF(TObject* Builder) override;
  // The ratio the drawing keeps: 0 unless the aspect ratio is locked.
  double DrawingAspectRatio() const;

 protected:
  void GetKindProperties(TStringList* Lines) override;
  bool SetKindProperty(const std::string& Key, const std::string& Value) override;
  void AssignContent(TZVLayer* Source) override;
  void SwapContent(TZVLayer* Other) override;
  void SetKindDefaults() override;
  double RotationForAspect() const override { return FRotate; }
  bool RatioFollowsRotation() const override { return true; }

 private:
  Byte FShape = zvshEllipse;
  Integer FShapeModifier = 0;
};

// The geometry a line drawing computes, kept for grips, hit tests and output.
struct TZVLineGeometry {
  TZVDPoint StartPoint, EndPoint;
  TRect LabelRect{0, 0, 0, 0};
  TPoint LabelPoint{0, 0};
  TZVLineEndGeometry StartGeometry, EndGeometry;
  double CurrentLength = 0, MeasuredLength = 0, LineLength = 0;
};

class TZVLineLayer : public TZVLayer {
 public:
  explicit TZVLineLayer(IZVLayerView* Owner);
  // The common border/fill accessors are the line's colour, width and end-shape fill.
  TColor BorderColor() const override { return FLineColor; }
  void SetBorderColor(TColor Value) override;
  Integer BorderWidth() const override { return FLineWidth; }
  void SetBorderWidth(Integer Value) override;
  TColor FillColor() const override { return FLineFillColor; }
  void SetFillColor(TColor Value) override;
  // The label box's own border and fill.
  TColor LabelBorderColor() const { return FBorderColor; }
  void SetLabelBorderColor(TColor Value);
  Integer LabelBorderWidth() const { return FBorderWidth; }
  void SetLabelBorderWidth(Integer Value);
  TColor LabelFillColor() const { return FFillColor; }
  void SetLabelFillColor(TColor Value);

  TFont* Font() const { return FFont.get(); }
  const std::string& LabelText() const { return FLabelText; }
  void SetLabelText(const std::string& Value);
  Byte LineStartShape() const { return FLineStartShape; }
  void SetLineStartShape(Byte Value);
  Byte LineEndShape() const { return FLineEndShape; }
  void SetLineEndShape(Byte Value);
  Integer LineShapeSize() const { return FLineShapeSize; }
  void SetLineShapeSize(Integer Value);
  Byte LabelPosition() const { return FLabelPosition; }
  void SetLabelPosition(Byte Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  Byte BorderShape() const { return FBorderShape; }
  void SetBorderShape(Byte Value);
  Byte LabelAlignment() const { return FLabelAlignment; }
  void SetLabelAlignment(Byte Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  Byte TextOverflow() const { return FTextOverflow; }
  void SetTextOverflow(Byte Value);
  double HorzMargin() const { return FHorzMargin; }
  double VertMargin() const { return FVertMargin; }
  void SetMargins(double Horz, double Vert);
  bool IsRuler() const { return FIsRuler; }
  void SetIsRuler(bool Value);
  TZVUnits RulerUnits() const { return FRulerUnits; }
  void SetRulerUnits(TZVUnits Value);
  TColor LineColor() const { return FLineColor; }
  Integer LineWidth() const { return FLineWidth; }
  TColor LineFillColor() const { return FLineFillColor; }
  // The requested length (0 or less: none).
  double LineLength() const { return FLineLength; }
  void SetRequestedLength(double Value) { FLineLength = Value; }
  // The drawn length, rounded; SetLineLength refits the box to a length, keeping its corner.
  Integer GetLineLength() const { return Integer(Round(FCurrentLength)); }
  void SetLineLength(double Length);
  double MeasuredLength() const { return FMeasuredLength; }
  double CurrentLength() const { return FCurrentLength; }
  const TRect& LabelRect() const { return FLabelRect; }
  void SetLabelRect(const TRect& Value) { FLabelRect = Value; }
  const TPoint& LabelPoint() const { return FLabelPoint; }
  Integer LabelFontHeight() const { return FLabelFontHeight; }
  // The drawn ends relative to the layer corner; (0, 0) both until computed.
  const TZVDPoint& StartPointD() const { return FStartPoint; }
  const TZVDPoint& EndPointD() const { return FEndPoint; }
  const TZVLineEndGeometry& StartGeometry() const { return FStartGeometry; }
  const TZVLineEndGeometry& EndGeometry() const { return FEndGeometry; }
  // The ends in bitmap pixels, computed first when needed.
  TPoint GetStartPoint();
  TPoint GetEndPoint();
  // Turns and sizes the line to run from (X1, Y1) to (X2, Y2) (bitmap pixels), snapped to the
  // view's rotation step, and places it on the start or the end point.
  void SetLinePoints(bool Snap, bool AnchorStart, double X1, double Y1, double X2, double Y2);
  // A ruler or a labelled line whose label sits at an end.
  bool HasLabelBox() const;
  // Refits the layer box to the line, its end shapes and its label, keeping its centre.
  void SizeToFit();
  bool SupportsFeature(Integer Code) const override;

  void DrawToTarget(TZVDrawTarget& Target, Integer Width, Integer Height, bool FastDrawing, bool UseAlpha,
                    bool FitInBox, Byte DrawMode, Integer GrowOnly) override;
  void GetSVGElement(std::string& Text) override;
  // Draws at any size without disturbing the computed geometry.
  void CopyToBitmap(std::unique_ptr<TZVBitmap>& Dest, Integer Width, Integer Height, bool UseAlpha,
                    bool FitInBox) override;
  void LoadFromStream(TStream* Stream) override;
  void SaveToStream(TStream* Stream, bool SkipBitmap = false, Integer FormatCode = -1) override;
  bool DrawToPDF(TObject* Builder) override;

 protected:
  void GetKindProperties(TStringList* Lines) override;
  bool SetKindProperty(const std::string& Key, const std::string& Value) override;
  void AssignContent(TZVLayer* Source) override;
  void SwapContent(TZVLayer* Other) override;
  void SetKindDefaults() override;
  void SizeChanging(bool Horizontal, double& Value) override { FLineLength = -1; }
  void Rotated() override;
  TFont* LayerFont() override { return FFont.get(); }
  void SetFontAlignment(Integer Value) override { SetLabelAlignment(Byte(Value)); }

 private:
  void FontChanged(TObject* Sender);
  void ChangedAndFit(bool Invalidate);
  void EnsurePoints();
  TZVLineGeometry SaveGeometry() const;
  void RestoreGeometry(const TZVLineGeometry& G);
  void MeasureDpi(double& DpiX, double& DpiY) const;

  std::unique_ptr<TFont> FFont;
  std::string FLabelText;
  Byte FLineStartShape = 0, FLineEndShape = 0;
  Integer FLineShapeSize = 20;
  Byte FLabelPosition = 2;
  bool FAutoSize = true;
  Byte FBorderShape = zvshRectangle;
  Byte FLabelAlignment = 2;
  bool FReadOnly = false;
  Byte FTextOverflow = 0;
  TColor FLineColor = clBlack;
  Integer FLineWidth = 1;
  TColor FLineFillColor = clWhite;
  double FHorzMargin = 0, FVertMargin = 0;
  bool FIsRuler = false;
  TZVUnits FRulerUnits = zvuPixels;
  double FMeasuredLength = 0, FCurrentLength = 0, FLineLength = 0;
  TZVDPoint FStartPoint, FEndPoint;
  TRect FLabelRect{0, 0, 0, 0};
  TZVLineEndGeometry FStartGeometry, FEndGeometry;
  TPoint FLabelPoint{0, 0};
  Integer FLabelFontHeight = 0;
};

class TZVPolylineLayer : public TZVLayer {
 public:
  explicit TZVPolylineLayer(IZVLayerView* Owner);
  // A polyline with Source's properties (a shape's or text's outline, a line's drawn ends).
  TZVPolylineLayer(IZVLayerView* Owner, TZVLayer* Source);
  ~TZVPolylineLayer() override;
  bool PolylineClosed() const { return FPolylineClosed; }
  void SetPolylineClosed(bool Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  Integer GetPointCount() const { return FPoints.Count; }
  // The point in Base; (-1, -1) past the end.
  TZVDPoint GetPointD(Integer Index, TZVPointBase Base) const;
  TPoint GetPointInBase(Integer Index, TZVPointBase Base) const;
  // Bounds updated first, then the point in the layer base.
  TPoint GetPoint(Integer Index);
  void GetPointsD(TZVDPointArray& Points, TZVPointBase Base) const;
  // Replaces all points (converted from Base to bitmap pixels).
  void SetPointsD(const TZVDPointArray& Points, TZVPointBase Base, Integer Count);
  // Replaces all points with the first N, skipping a point equal to the one kept before it.
  void SetPointsN(const TPoint* Points, TZVPointBase Base, Integer N);
  void SetPoints(const std::vector<TPoint>& Points, TZVPointBase Base) {
    SetPointsN(Points.data(), Base, Integer(Points.size()));
  }
  void SetPoint(Integer Index, double X, double Y, TZVPointBase Base, bool Snap);
  // The first point given in client or bitmap pixels places the layer.
  void AddPoint(double X, double Y, TZVPointBase Base, bool Snap);
  void AddTPoint(const TPoint& Point, TZVPointBase Base, bool Snap) { AddPoint(Point.X, Point.Y, Base, Snap); }
  // After point Index; at or after the last point it appends.
  void InsertPoint(Integer Index, double X, double Y, TZVPointBase Base);
  void DeletePoint(Integer Index);
  void DeletePoints(Integer First, Integer Last);
  void ClearPoints();
  void SetPointsFromShape(Integer Shape, bool Closed);
  // Appends Count points of an arc of Width x Height continuing from the last point.
  void AddArcPoints(Integer Width, Integer Height, Integer Count, double Sweep, double Start);
  void MakeArc(Integer Count, double Sweep, double Start);
  // Bends the segment after point Index into an arc of Count inner points.
  void CurveSegment(Integer Index, Integer Count, double Bulge);
  // Bakes Rotate into the points as drawn; Rotate becomes 0.
  void ApplyRotationToPoints();
  void UpdateBounds() override;
  void FitPointsToBox(bool Inset, double DX, double DY);
  bool PointsChanged() const { return FPointsChanged; }
  bool BoxChanged() const { return FBoxChanged; }
  bool SupportsFeature(Integer Code) const override;

  void DrawToTarget(TZVDrawTarget& Target, Integer Width, Integer Height, bool FastDrawing, bool UseAlpha,
                    bool FitInBox, Byte DrawMode, Integer GrowOnly) override;
  void GetSVGElement(std::string& Text) override;
  void CopyToBitmap(std::unique_ptr<TZVBitmap>& Dest, Integer Width, Integer Height, bool UseAlpha,
                    bool FitInBox) override;
  void LoadFromStream(TStream* Stream) override;
  void SaveToStream(TStream* Stream, bool SkipBitmap = false, Integer FormatCode = -1) override;
  // The points fitted into the layer box, closed and filled when the polyline is closed.
  bool DrawToPDF(TObject* Builder) override;

 protected:
  void GetKindProperties(TStringList* Lines) override;
  bool SetKindProperty(const std::string& Key, const std::string& Value) override;
  void AssignContent(TZVLayer* Source) override;
  void SwapContent(TZVLayer* Other) override;
  void SetKindDefaults() override;
  double RotationForAspect() const override { return FRotate; }
  bool RatioFollowsRotation() const override { return true; }
  void MovedBy(double Dx, double Dy, double NewX, double NewY) override;
  void SizeChanging(bool Horizontal, double& Value) override;

 private:
  void TakeOutline(Integer Shape, Integer Modifier);
  void AppendBitmapPoint(const TZVDPoint& P);
  // The points fitted into Left..Right, Top..Bottom as the SVG and PDF output place them.
  void FittedPoints(TZVDPointArray& Points, double Left, double Top, double Right, double Bottom) const;

  TZVDPointBuffer FPoints;  // bitmap pixels
  bool FPolylineClosed = false;
  bool FAutoSize = true;
  bool FPointsChanged = false;
  bool FBoxChanged = false;
};

class TZVAngleLayer : public TZVLayer {
 public:
  explicit TZVAngleLayer(IZVLayerView* Owner);
  TFont* Font() const { return FFont.get(); }
  const std::string& LabelText() const { return FLabelText; }
  void SetLabelText(const std::string& Value);
  Integer DecimalPlaces() const { return FDecimalPlaces; }
  void SetDecimalPlaces(Integer Value);
  Byte AngleMode() const { return FAngleMode; }
  void SetAngleMode(Byte Value);
  // Points in 0..1000 of the own box; x below -999999 is undefined.
  TPoint GetPoint(Integer Index) const;
  void GetPoints(std::vector<TPoint>& Points, TZVPointBase Base) const;
  void SetPoints(const std::vector<TPoint>& Points, TZVPointBase Base);
  void SetPoint(Integer Index, double X, double Y, TZVPointBase Base, bool Snap);
  TZVDPoint GetPointD(Integer Index, TZVPointBase Base) const;
  Integer GetPointCount() const;
  void ClearPoints();
  // Directions of the arms from the vertex, degrees 0..360.
  double GetStartAngle() const;
  double GetEndAngle() const;
  void SetStartAngle(double Angle);
  void SetEndAngle(double Angle);
  // The angle at the vertex as AngleMode shows it.
  double GetAngle() const;
  void SetAngle(double Angle);
  void InvertAngle();
  // The angle text of the label.
  std::string AngleLabel() const;
  const TZVDRect& Box() const { return FBox; }  // X, Y, W, H in MinX, MinY, MaxX, MaxY
  const std::array<Integer, 4>& LabelMargins() const { return FMargins; }
  const TPoint& LabelPoint() const { return FLabelPoint; }
  bool Relayout() const { return FRelayout; }
  void FitBoxToPoints();
  void UpdateBounds() override;

  double PosXD() const override { return FBox.MinX - FMargins[0]; }
  double PosYD() const override { return FBox.MinY - FMargins[1]; }
  double WidthD() const override { return FMargins[0] + FBox.MaxX + FMargins[2]; }
  double HeightD() const override { return FMargins[1] + FBox.MaxY + FMargins[3]; }
  double PreferredAspectRatio() const override;
  bool SupportsFeature(Integer Code) const override;

  void DrawToTarget(TZVDrawTarget& Target, Integer Width, Integer Height, bool FastDrawing, bool UseAlpha,
                    bool FitInBox, Byte DrawMode, Integer GrowOnly) override;
  void GetSVGElement(std::string& Text) override;
  void CopyToBitmap(std::unique_ptr<TZVBitmap>& Dest, Integer Width, Integer Height, bool UseAlpha,
                    bool FitInBox) override;
  void LoadFromStream(TStream* Stream) override;
  void SaveToStream(TStream* Stream, bool SkipBitmap = false, Integer FormatCode = -1) override;
  // The two arms from the vertex and the angle label; false with fewer than three points.
  bool DrawToPDF(TObject* Builder) override;

 protected:
  void GetKindProperties(TStringList* Lines) override;
  bool SetKindProperty(const std::string& Key, const std::string& Value) override;
  void AssignContent(TZVLayer* Source) override;
  void SwapContent(TZVLayer* Other) override;
  void SetKindDefaults() override;
  void MovedBy(double Dx, double Dy, double NewX, double NewY) override;
  void SizeChanging(bool Horizontal, double& Value) override;
  void Rotated() override;
  TFont* LayerFont() override { return FFont.get(); }

 private:
  void FontChanged(TObject* Sender);
  // Draws (or in mode 3 only measures) at Width x Height; mode 3 sets the label margins.
  void DrawCore(TZVCanvas* Canvas, Integer Width, Integer Height, bool FastDrawing, Byte DrawMode);
  // Stores bitmap-pixel points (undefined ones stay undefined), keeping the arm lengths.
  void StoreBitmapPoints(const std::array<TZVDPoint, 3>& Points, const std::array<bool, 3>& Defined);
  double ArmLength(Integer Arm) const;

  std::unique_ptr<TFont> FFont;
  std::string FLabelText;
  std::array<TPoint, 3> FPoints{};
  Integer FDecimalPlaces = 1;
  Byte FAngleMode = 0;
  double FArmLength[2] = {0, 0};
  TPoint FLabelPoint{0, 0};
  TZVDRect FBox{0, 0, 100, 100};  // X, Y, W, H
  std::array<Integer, 4> FMargins{};
  bool FRelayout = true;
  double FAppliedRotation = 0;
};

class TZVRichTextBox;

class TZVTextLayer : public TZVLayer {
 public:
  explicit TZVTextLayer(IZVLayerView* Owner);
  ~TZVTextLayer() override;
  TFont* Font() const { return FFont.get(); }
  const std::string& Text() const { return FText; }
  // Drops the formatted text.
  void SetText(const std::string& Value);
  const std::string& RichText() const { return FRichText; }
  // Takes the plain text of the RTF as Text.
  void SetRichText(const std::string& Value);
  bool EnableFormatting() const { return FEnableFormatting; }
  void SetEnableFormatting(bool Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  Byte BorderShape() const { return FBorderShape; }
  void SetBorderShape(Byte Value);
  Byte TextAlignment() const { return FTextAlignment; }
  void SetTextAlignment(Byte Value);
  Byte TextLayout() const { return FTextLayout; }
  void SetTextLayout(Byte Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  Byte TextOverflow() const { return FTextOverflow; }
  void SetTextOverflow(Byte Value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  double BorderRotate() const { return FBorderRotate; }
  void SetBorderRotate(double Value);
  bool IsRuler() const { return FIsRuler; }
  // Turning the ruler on switches formatting off.
  void SetIsRuler(bool Value);
  TZVUnits RulerUnits() const { return FRulerUnits; }
  void SetRulerUnits(TZVUnits Value);
  double HorzMargin() const { return FHorzMargin; }
  double VertMargin() const { return FVertMargin; }
  void SetMargins(double Horz, double Vert);
  // The box area in RulerUnits squared, where the last drawing put the text, and its font height
  // (in layer pixels; 0 after measuring for size).
  double MeasuredArea() const { return FMeasuredArea; }
  const TPoint& TextOrigin() const { return FTextOrigin; }
  Integer FontHeight() const { return FFontHeight; }
  // Refits the box to the text: at least 10 x 10, and with GrowOnly never smaller than it was.
  void SizeToFit(Integer GrowOnly);
  // The hidden rich-text engine that parses and renders RichText, made on first need.
  TZVRichTextBox* EnsureRichTextBox();
  double PreferredAspectRatio() const override;
  bool SupportsFeature(Integer Code) const override;

  void DrawToTarget(TZVDrawTarget& Target, Integer Width, Integer Height, bool FastDrawing, bool UseAlpha,
                    bool FitInBox, Byte DrawMode, Integer GrowOnly) override;
  void GetSVGElement(std::string& Text) override;
  void CopyToBitmap(std::unique_ptr<TZVBitmap>& Dest, Integer Width, Integer Height, bool UseAlpha,
                    bool FitInBox) override;
  void LoadFromStream(TStream* Stream) override;
  void SaveToStream(TStream* Stream, bool SkipBitmap = false, Integer FormatCode = -1) override;
  // The border shape and the text wrapped inside the box, in a standard font.
  bool DrawToPDF(TObject* Builder) override;

 protected:
  void GetKindProperties(TStringList* Lines) override;
  bool SetKindProperty(const std::string& Key, const std::string& Value) override;
  void AssignContent(TZVLayer* Source) override;
  void SwapContent(TZVLayer* Other) override;
  void SetKindDefaults() override;
  double RotationForAspect() const override { return FBorderRotate; }
  bool RatioFollowsRotation() const override { return FAspectRatioLocked; }
  void Rotated() override;
  TFont* LayerFont() override { return FFont.get(); }
  void SetFontAlignment(Integer Value) override { SetTextAlignment(Byte(Value)); }
  void SetFontLayout(Integer Value) override { SetTextLayout(Byte(Value)); }

 private:
  void FontChanged(TObject* Sender);
  // The drawing area and ratio shared by both drawings; the ruler's area text.
  double DrawingAspectRatio() const;
  std::string RulerText(const TRect& Area);
  void DrawPlain(TZVDrawTarget& Target, Integer Width, Integer Height, bool FastDrawing, bool UseAlpha, bool FitInBox,
                 Byte DrawMode, Integer GrowOnly);
  void DrawFormatted(TZVDrawTarget& Target, Integer Width, Integer Height, bool FastDrawing, bool UseAlpha,
                     bool FitInBox, Byte DrawMode, Integer GrowOnly);
  void ResizeToNeeded(const TSize& Needed, Integer GrowOnly);

  std::unique_ptr<TFont> FFont;
  std::string FText;
  std::string FRichText;
  bool FEnableFormatting = false;
  std::unique_ptr<TZVRichTextBox> FRichTextBox;
  bool FAutoSize = false;
  Byte FBorderShape = zvshRectangle;
  Byte FTextAlignment = 0;
  Byte FTextLayout = 0;
  bool FReadOnly = false;
  Byte FTextOverflow = 0;
  bool FWordWrap = true;
  double FHorzMargin = 0, FVertMargin = 0;
  double FBorderRotate = 0;
  bool FIsRuler = false;
  TZVUnits FRulerUnits = zvuPixels;
  double FMeasuredArea = 0;
  TPoint FTextOrigin{0, 0};
  Integer FFontHeight = 0;
};

// A new layer of the kind.
std::unique_ptr<TZVLayer> CreateLayerOfKind(TZVLayerKind Kind, IZVLayerView* Owner);

// ---------------------------------------------------------------------------------------------
// Rendering targets and merging

// The shared scratch bitmap into which layers without a render cache render; valid until the
// next such render. Freed when a view goes and at library shut-down.
std::unique_ptr<TZVBitmap>& LayerScratchBitmapRef();
void FreeLayerScratchBitmap();
// Bitmap becomes Width x Height zv24RGB filled with Color (re-used when it already is).
void PrepareRGBScratchBitmap(std::unique_ptr<TZVBitmap>& Bitmap, Integer Width, Integer Height, TColor Color);
// The same in zv32RGBA, white and fully transparent.
void PrepareRGBAScratchBitmap(std::unique_ptr<TZVBitmap>& Bitmap, Integer Width, Integer Height);
// Blends Top over Bottom, optionally through Mask, into Dest (zv24RGB with an alpha channel that
// is dropped when every pixel is opaque). The layers and the mask are never changed: their
// pixels are converted, resized, bordered, feathered and shadowed on copies.
void MergeLayersToBitmap(TZVLayer* Bottom, TZVLayer* Top, TZVLayer* Mask, TZVBitmap* Dest,
                         TResampleFilter ResampleFilter, TColor BackgroundColor, bool BottomNotBackground,
                         bool CropToBottom);
// The same merge as a virtual image: Dest becomes a zv24RGB container whose rows (and alpha
// plane, present unless every pixel is opaque) are merged as they are read, so that a writer
// that reads row after row never needs the merged picture whole. Every row reads as the same
// row of MergeLayersToBitmap. The layers must stay unchanged while Dest is read; Dest holds one
// row at a time, so it is read from one thread and one row at a time.
void MergeLayersToRows(TZVLayer* Bottom, TZVLayer* Top, TZVLayer* Mask, TZVBitmap* Dest, TResampleFilter ResampleFilter,
                       TColor BackgroundColor, bool BottomNotBackground, bool CropToBottom);
