// The vector-object editor TRadudizVect: the image view extended by vector objects (lines,
// boxes, ellipses, arcs, bitmaps, texts, rulers, polylines, angles, memos, labelled lines and
// extended objects of registered classes) that float over the image or over their layers, are
// drawn on every repaint and can be stamped into the image.
//
// Ownership: the editor owns its object heap, whose records own everything they hold as value
// types (texts, font, points, memo data, user data) or unique pointers (soft shadow, extended
// instance), the shared bitmap list, the template, the work bitmaps and the fast-drawing timer.
// A removed object's record stays in its slot, emptied, so its handle keeps addressing a valid
// record. Everything runs on the user-interface thread.
#pragma once
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>
#include "radudizview.h"
#include "zvsyshelpers.h"

class TZVCanvas;
class TRadudizVect;
class TZVTextControl;
class TZVEdit;
struct TZVVObjectRecord;

// The platform's LOGFONTW layout: texts, labels, rulers, angles and memos carry one.
static_assert(sizeof(TLogFontW) == 92, "TLogFontW must keep the platform's 92-byte layout");

enum TZVVObjectKind : uint8_t {
  zvokNone,
  zvokLine,
  zvokBox,
  zvokEllipse,
  zvokArc,
  zvokBitmap,
  zvokText,
  zvokRuler,
  zvokPolyline,
  zvokAngle,
  zvokMemo,
  zvokLineLabel,
  zvokExtended
};

// Handles with a meaning of their own.
constexpr Integer hobjTemplate = -1, hobjLast = -2, hobjAll = -3, hobjNone = -4, hobjAllSelected = -9;

// Style bits of an object.
constexpr Byte zvvsSelectable = 1, zvvsMovable = 2, zvvsSizeable = 4, zvvsVisible = 8, zvvsNoGrips = 16;

// An unset point of an angle.
constexpr Integer kZVVUnsetPoint = -1000000;

// The format record of memo characters (280 bytes, the same bytes in files and on the
// clipboard). RefCount is the number of characters that use it and not part of its identity:
// two records are the same format when bytes 4 to 279 are equal.
struct TZVCharFormat {
  Integer RefCount = 0;
  Byte FontName[256] = {};  // length byte + up to 255 8-bit characters
  Integer Height = 0;       // negative: character height; positive: cell height
  Byte Style = 0;           // bold 1, italic 2, underline 4, strike-out 8
  Byte Reserved1[3] = {};
  Cardinal Color = 0;
  Cardinal BackColor = 0;
  Byte BrushStyle = 0;  // 0 solid, 1 clear
  Byte Alignment = 0;   // 0 left, 1 right, 2 centre, 3 justified
  Byte Reserved2[2] = {};

  bool SameFormat(const TZVCharFormat& Other) const;
  // The 280 bytes, little-endian, and back.
  void ToBytes(Byte* Out) const;
  static TZVCharFormat FromBytes(const Byte* In);
};
static_assert(sizeof(TZVCharFormat) == 280, "TZVCharFormat must keep its 280-byte layout");
static_assert(offsetof(TZVCharFormat, FontName) == 4 && offsetof(TZVCharFormat, Height) == 260 &&
                  offsetof(TZVCharFormat, Style) == 264 && offsetof(TZVCharFormat, Color) == 268 &&
                  offsetof(TZVCharFormat, BackColor) == 272 && offsetof(TZVCharFormat, BrushStyle) == 276 &&
                  offsetof(TZVCharFormat, Alignment) == 277,
              "TZVCharFormat field offsets");
static_assert(sizeof(TLogFontA) == 60, "TLogFontA must keep the platform's 60-byte layout");

// Base class of extended objects (kind 12): a class registered under a name supplies the
// drawing, the mouse and key handling and the streaming of such objects.
class TZVVCustomObject : public TObject {
 public:
  TRadudizVect* Owner = nullptr;       // not owned; set by the editor before use
  TZVVObjectRecord* Record = nullptr;  // not owned
  Integer Handle = -1;
  Byte Flags = 0;

  virtual void Initialize() {}
  virtual void SetHandle(Integer hobj) { Handle = hobj; }
  virtual void SaveToStream(TStream* Stream) {}
  virtual void LoadFromStream(TStream* Stream) {}
  virtual std::unique_ptr<TZVVCustomObject> Clone() = 0;
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {}
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {}
  virtual void MouseMove(TShiftState Shift, Integer X, Integer Y) {}
  virtual void MouseEnter() {}
  virtual void MouseLeave() {}
  virtual void KeyDown(Word CharCode, TShiftState Shift) {}
  // Paints the object into Dest; (X1, Y1, X2, Y2) is its box in Dest's pixels and the scales
  // are the zoom times the supersampling factor.
  virtual void Draw(TZVBitmap* Dest, Integer X1, Integer Y1, Integer X2, Integer Y2, bool AlphaPass, double ScaleX,
                    double ScaleY) {}
};

using TZVVObjectFactory = std::function<std::unique_ptr<TZVVCustomObject>()>;

// The class registry: created at library start-up, freed at shut-down.
void RegisterVectClipboardFormat();
void FreeExtendedObjectClassRegistry();
// Appends a class; its identity is the class of the instances the factory makes.
void RegisterExtendedObjectClass(const std::string& Name, const TZVVObjectFactory& Factory);
// A new instance of the first class registered under exactly Name; nil when there is none.
std::unique_ptr<TZVVCustomObject> CreateExtendedObject(const std::string& Name);
// The name of the first entry of that class; "" for a class that is not registered.
std::string GetExtendedClassName(const std::type_info& Class);
std::string GetExtendedClassName(const TZVVCustomObject* Instance);
// The id "RADUDIZ VECT" was registered under (0 before the start-up).
UINT VectClipboardFormat();

// The vector library's install: the open dialog's preview through an editor, the objects files'
// editors for the input/output component and their content tests, the annotation services and
// the measuring hook. Its start-up steps (RegisterVectClipboardFormat, ...) are in the library's
// order.
void InstallVectorHooks();
// Fills the annotation services that read a blob into an editor or draw it (InstallVectorHooks
// calls it).
void InstallVectorAnnotationServices();
// Lets the image parameters' resolution setters refresh an attached editor's measuring.
void InstallVectorMeasureHook();
// The character set of the process locale's language where the editor uses one of its own:
// Greek 161, Russian 204, else 0.
Integer VectPrimaryLanguageCharset();

// The editor's source of the primary button's state (the platform's by default; tests put in
// their own, as they put in the clock that ends fast drawing).
extern bool (*ZVVectPrimaryButtonDown)();

// One vector object.
struct TZVVObjectRecord {
  Integer Left = 0, Top = 0, Right = 63, Bottom = 63;
  TZVVObjectKind Kind = zvokNone;
  Integer Transparency = 255;
  // The caller's data: a block of the record's own, its length always the block's size.
  std::vector<Byte> UserData;
  bool AspectLocked = false;
  Byte BlendOperation = 0;
  Integer LayerIndex = 0;
  Byte StartShape = 0, EndShape = 0;
  Integer ShapeWidth = 10, ShapeLength = 20;
  TColor LabelFillColor = 0xFFFFFF;
  Byte LabelFillStyle = 0;
  bool LabelAtEnd = true;
  Byte LabelShape = 1;
  TRect LabelRect{0, 0, 0, 0};
  TColor Color = 0xFFFFFF;
  Byte PenStyle = 0;
  Integer PenWidth = 1;
  TColor BrushColor = 0xFFFFFF;
  Byte BrushStyle = 1;
  bool Highlight = false;
  double ArcStart = 0, ArcEnd = 6.283185307179586;
  Integer BitmapIndex = -1;
  bool BitmapBorder = false;
  std::optional<std::u16string> Text;
  std::optional<TLogFontW> Font;
  Byte TextQuality = 0;
  Byte TextAlign = 0;
  bool AutoSize = false;
  bool SingleFormat = true;
  std::vector<TZVDPoint> PathPoints;
  Integer CharAngle = -10;
  bool FitToPath = true;
  bool Editable = true;
  bool Mirror180 = false;
  std::vector<Integer> MemoCharData;
  std::optional<std::vector<TZVCharFormat>> MemoFormats;
  Integer MemoLineSpacing = 0;
  TColor MemoBorderColor = 0xFFFFFF;
  Byte MemoBorderStyle = 0;
  Integer MemoLineHeight = 0;
  bool MemoHasBitmap = false;
  std::array<double, 4> MemoMargins{};
  Byte MemoTextBackStyle = 0;
  std::optional<std::string> Name;
  Integer Tag = 0;
  Byte Style = 15;
  TZVUnits RulerUnit = zvuPixels;
  Byte RulerType = 2;
  // PolyCount is the size, PolyCapacity the capacity.
  std::vector<TPoint> PolyPoints;
  Integer PolyMinX = 0, PolyMinY = 0, PolyMaxX = 0, PolyMaxY = 0;
  bool PolyClosed = false;
  std::vector<TPoint> DrawnPoints;
  std::array<TPoint, 3> AnglePoints{TPoint{0, 0}, TPoint{50, 0}, TPoint{50, 50}};
  TRect DragStartRect{0, 0, 0, 0};
  TRect DrawnRect{0, 0, 0, 0};
  Integer DrawnPenWidth = 0;
  std::unique_ptr<TZVVSoftShadow> SoftShadow;
  std::unique_ptr<TZVVCustomObject> Extended;
  Integer Group = 0;

  Integer UserDataLength() const { return Integer(UserData.size()); }
  Integer PathCount() const { return Integer(PathPoints.size()); }
  Integer PolyCount() const { return Integer(PolyPoints.size()); }
  Integer PolyCapacity() const { return Integer(PolyPoints.capacity()); }
  Integer DrawnCount() const { return Integer(DrawnPoints.size()); }
};

// Sets the fields InitObjectRecord gives (the others keep their values).
void InitObjectRecord(TZVVObjectRecord& Record);

// One entry of the shared bitmap list.
struct TZVVBitmap {
  std::unique_ptr<TZVBitmap> Bitmap;
  Integer RefCount = 0;
};
using TZVArrayOfTZVVBitmap = std::vector<TZVVBitmap>;

enum TZVVValueType : uint8_t { zvvtLength, zvvtArea, zvvtAngle };

using TZVUserSelectObject = std::function<void(TObject* Sender, Integer hobj)>;
using TZVVNewObject = std::function<void(TObject* Sender, Integer hobj)>;
using TZVVObjectMoveResizeEvent =
    std::function<void(TObject* Sender, Integer hobj, Integer Grip, Integer& OffsetX, Integer& OffsetY)>;
using TZVVObjectClickEvent = std::function<void(TObject* Sender, Integer hobj)>;
using TZVDrawObjectEvent = std::function<void(TObject* Sender, Integer hobj, TZVBitmap* Destination,
                                              TZVCanvas* DestCanvas, TRect DestRect, bool DrawingAlpha, bool& Handled)>;
using TZVVPresentMeasureEvent =
    std::function<void(TObject* Sender, std::u16string& Text, double Value, TZVVValueType Kind)>;

// What one painter needs: the canvas over the destination, the box in destination pixels, the
// scale and the pen width (see DrawObject).
struct TZVVPaintArgs {
  TZVCanvas* Canvas = nullptr;
  TZVBitmap* Dest = nullptr;
  Integer X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  double SX = 1, SY = 1;
  Integer W = 1;
  Integer Factor = 1;
  bool AlphaPass = false;
  bool BitmapAlpha = false;
  bool Measure = false;
  Integer Hobj = -1;
  Integer Layer = -1;
  bool Zoomed = false;
};

// The object undo's snapshots: the editor's own bounded list, or the processing component's
// undo store (undone together with image operations).
enum TZVVUndoMode : uint8_t { zvumSeparated, zvumShared };

// The editor's mouse tools (bit i of the set is value i).
enum TZVMouseInteractVtItem : uint8_t {
  miArea,
  miLineLen,
  miPutLine,
  miPutBox,
  miPutEllipse,
  miPutBitmap,
  miPutText,
  miObjectSelect,
  miDragLen,
  miPutRuler,
  miPutPolyLine,
  miPutAngle,
  miPutMemo,
  miPutLineLabel,
  miEditPolyline,
  miUnStampMode,
  miPutExtendedObject
};
using TZVMouseInteractVt = TZVOptionSet<TZVMouseInteractVtItem, uint32_t>;
using TZVVMeasureHintEvent = std::function<void(TObject* Sender, std::u16string& Text, double Value)>;
using TZVVTextEditEvent = std::function<void(TObject* Sender, Integer hobj, TObject* VisualObject)>;
using TZVVDragLenEndEvent = std::function<void(TObject* Sender, double Value)>;

// "DUZ" streams of objects and the layers-and-objects container ("ALL"). The reader takes every
// version from '1' to 'W'; the writer writes 'W'. For fields a version does not store and for
// which the format names no default, this reader chooses: a ruler below '5' gets the template's
// font with height 12 and face "Arial" (as a ruler without a font does); an angle below ':' has
// its vertex at the box's bottom-left corner with arms to the top-left and bottom-right corners,
// and the template's font with height 10 and face "Arial"; a labelled line below 'P' has label
// shape 1 (a rectangle). Counts are checked against the bytes they stand for, groups nest at most
// 16 deep, and a stream is read whole before it replaces (or joins) the editor's objects.
// True when the stream starts with "DUZ" and a version from '1' to 'W'; the position is restored.
bool IsDUZStream(TStream* Stream);
// The container's content test: its objects offset lies between its start + 4 and the stream's
// size, a layers file follows the offset and a "DUZ" stream starts at it; the position is
// restored.
bool IsLayersAndObjectsStream(TStream* Stream);

class TRadudizVect : public TRadudizView, public IZVProcVectEditor, public IZVIOVectEditor {
 public:
  explicit TRadudizVect(TComponent* AOwner);
  ~TRadudizVect() override;

  // ==== objects, heap and handles ====
  // The record to read or change: an object's record reached here counts as changed for the undo
  // step of the press under way (see the touch marks below). Through a const editor only to read.
  TZVVObjectRecord* GetObjectRecord(Integer hobj);
  const TZVVObjectRecord* GetObjectRecord(Integer hobj) const;
  Integer AddObjectFromTemplate(bool ResetTemplate);
  Integer AddObjectFromRecord(const TZVVObjectRecord& Source) { return AddObjectFromRecord(Source, this); }
  // A record of another editor: its bitmap comes from that editor's list.
  Integer AddObjectFromRecord(const TZVVObjectRecord& Source, TRadudizVect* SourceEditor);
  // The view's Assign; from another editor also its objects, template and options.
  void Assign(TObject* Source) override;
  void RemoveVectorObject(Integer hobj);
  void RemoveAllObjects();
  Integer ObjectsCount() const { return Integer(FOrder.size()); }
  Integer HeapCount() const { return Integer(FHeap.size()); }
  Integer HeapCapacity() const { return FHeapExists ? Integer(FHeap.capacity()) : 0; }
  Integer OrderCapacity() const { return Integer(FOrder.capacity()); }
  Integer GetObjectHandleAt(Integer N) const;
  void SetObjectKind(Integer hobj, TZVVObjectKind Kind);
  void SetObjectText(Integer hobj, const std::u16string& Text);
  void SetObjectName(Integer hobj, const std::string& Name);
  void SetObjectFont(Integer hobj, TFont* Font);
  void SetObjectFontHeight(Integer hobj, Integer Height);
  void SetObjectFontName(Integer hobj, const std::string& Name);
  TFontStyles GetObjectFontStyles(Integer hobj);
  void SetObjectFontStyles(Integer hobj, TFontStyles Styles);
  // Copies Length bytes of Data into the record's own block.
  void SetObjectUserData(Integer hobj, const void* Data, Integer Length);
  // Resizes the block; new bytes are 0.
  void SetObjectUserDataLength(Integer hobj, Integer Length);
  void SetObjectBitmap(Integer hobj, TZVBitmap* Bitmap);
  void SetObjectBitmapIndex(Integer hobj, Integer Index);
  void SetObjectBitmapFromIcon(Integer hobj, Integer IconId, Integer Width, Integer Height);
  TZVBitmap* GetObjectBitmap(Integer Index);
  void SetPolylineClosed(Integer hobj, bool Closed);
  Integer GetPolylinePointCount(Integer hobj);
  TPoint GetPolylinePoint(Integer hobj, Integer N);
  void AddPolylinePoint(Integer hobj, Integer X, Integer Y);
  void ClearPolylinePoints(TZVVObjectRecord& Record);
  void SetAnglePoints(Integer hobj, const std::vector<TPoint>& Points);
  Integer GetObjectLayer(Integer hobj);
  void FreeObjectResources(TZVVObjectRecord& Record);
  static TRect AngleBox(const std::array<TPoint, 3>& Points);

  // ==== files, undo and layers ====
  // One object (hobj >= 0) or all in drawing order (-3); another handle raises "Invalid object
  // index" before anything is written.
  void SaveObjectsToStream(TStream* Stream, Integer hobj) override;
  void SaveObjectsToFile(const std::string& FileName, Integer hobj);
  // False for a wrong magic or version (objects untouched); a damaged body raises and leaves the
  // objects, pictures, scale and template as they were.
  bool LoadObjectsFromStream(TStream* Stream, bool Append) override;
  void SaveLayersAndObjectsToStream(TStream* Stream, Integer Layers) override;
  void SaveLayersAndObjectsToFile(const std::string& FileName, Integer Layers);
  bool LoadLayersAndObjectsFromStream(TStream* Stream) override;
  // Before the shared store steps: the step of the press under way is decided as its release
  // would decide it, so that an undo in the middle of a drag that changed nothing takes back the
  // step before it, not the press's own; a brush or clone stroke under way ends there, what it
  // painted kept with a step of its own.
  void SettlePressStep() override;
  void FitCanvasToObjects() override;
  std::unique_ptr<TZVView> ObjectsAsLayers() override;
  double MeasureScale() const { return FMeasureScale; }
  void SetMeasureScale(double Value);
  // A copy of the object (with a copy of its picture) added to Dest; returns its handle there.
  // The angle being drawn, short of its third point, is not copied (hobjNone).
  static Integer CopyObjectToEditor(TRadudizVect* Source, Integer hobj, TRadudizVect* Dest);
  // Source's objects into Dest: copies when Dest is an editor, else layers of the matching kinds
  // (a polyline whose points all share one x or y gets 0 on that axis of the layer's 0..1000
  // base). Kinds 0 and 12 are not converted.
  static void CopyObjectsToView(TRadudizVect* Source, TRadudizView* Dest);
  // The view's layers as objects (shape layers other than ellipse and rectangles are skipped).
  void ImportLayersAsObjects(TRadudizView* View, bool IncludeLayer0, bool IncludeImageLayers);
  // Every removal of layers (RemoveLayer, the keys, RemoveSelectedLayers) takes the objects of the
  // layers it takes, after them and from the last drawn to the first, and leaves every other
  // object, and the template, on its layer wherever that layer now stands; the template of a
  // layer that went goes to layer 0. With object undo the removal is one step that gives back the
  // layers and the objects: in the shared store the layers' step (the view's, the caller's, or one
  // taken here when objects go), in the own list an entry (for every removal) that holds the
  // layers it took out and the objects, whose undo puts those layers back at their places and
  // leaves every other layer as it is then.
  void RemoveLayerWithOptions(Integer Index, const TZVLayerRemoveOptions& Options) override;
  // A removal of every layer but the background, and a load of layers over the stack, take the
  // objects of the layers they take out (keeping no step: the view keeps none for them either).
  void RemoveAllLayers(bool Reset) override;
  bool LoadLayersFromStream(TStream* Stream, bool Append, TZVProgressEvent OnProgress) override;
  // A merge of layers into one: the objects of the layers merged follow the merged layer,
  // standing where they stood in the picture. Merging all layers by rendering them draws every
  // object into the merged picture: those objects go with the layers (one step with object undo).
  void MergeLayers(const std::vector<Integer>& Indexes) override;
  using TRadudizView::MergeLayers;
  void MergeTwoLayers(Integer Index1, Integer Index2, bool RemoveUpper) override;
  void MergeAllLayers(bool ViaLayerMerge) override;
  // The processing component's snapshot of the objects: the objects stream, followed by the
  // identity of each object's layer, so that its restore binds every object to the layer it
  // belonged to wherever that layer stands then, and leaves out the objects whose layer went.
  void SaveObjectsSnapshot(TStream* Stream) override;
  bool LoadObjectsSnapshot(TStream* Stream) override;
  bool ObjAutoUndo = false;
  TZVVUndoMode ObjUndoMode = zvumSeparated;
  Integer ObjUndoLimit = 1;
  void SaveObjectsUndo();
  void SaveUndoBeforeEdit();
  void RemoveLastObjectsUndo();
  void ClearObjectsUndo();
  // Reloads the newest snapshot of the own list and drops it (the layers too, for the removal of
  // layers that took objects); false when there is none. In the middle of a press the press's own
  // step is decided first (let go when it changed nothing) and the press given up.
  bool RestoreLastObjectsUndo();
  Integer ObjectsUndoCount() const { return Integer(FUndo.size()); }
  // The number of the own list's entry Index (0 the oldest; 0 out of range): snapshots are
  // numbered in the order they are taken, so a caller can tell which one an entry holds.
  uint64_t ObjectsUndoSerial(Integer Index) const {
    return Index >= 0 && Index < Integer(FUndo.size()) ? FUndo[size_t(Index)].Serial : 0;
  }
  // The snapshots taken for a press, an in-place edit or an angle being drawn and not yet kept
  // or withdrawn, in the own list (Shared false) or in the shared store: they are held above
  // the limit until they are.
  Integer PendingSnapshots(bool Shared) const;

  // ==== selection and groups ====
  Integer SelectedObjectsCount() const { return Integer(FSelection.size()); }
  Integer GetSelectedHandle(Integer N) const;
  void SelectVectorObject(Integer hobj, bool WithGroup = true);
  void AddToSelection(Integer hobj, bool WithGroup);
  void SelectGroup(Integer Group, bool Select);
  bool IsVectorObjectSelected(Integer hobj);
  void RemoveFromSelection(Integer hobj, bool WithGroup);
  void DeselectVectorObject(Integer hobj);
  void ClearSelection();
  void DeselectAllVectorObjects();
  void CancelInteraction();

  // ==== hit testing and geometry ====
  // The nearest visible object to a client point, from the last drawn to the first (the later
  // wins ties); -3 when none, or when farther than PickDistanceLimit client pixels.
  Integer FindNearestObject(Integer X, Integer Y, bool SelectableOnly, double& Distance);
  // The topmost object at distance 0 from the client point (what FindNearestObject finds there
  // when its distance is 0), hobjAll when none is.
  Integer ObjectAtPoint(Integer X, Integer Y);
  // Image pixels; 0 on or inside, -1 for kinds without a shape.
  double DistanceToObject(TZVVObjectRecord& Record, Integer x, Integer y);
  // The index in the selection of the first object with a grip under the client point (-4 none).
  Integer FindGripAt(Integer X, Integer Y, Integer& Grip);
  // Adds the objects whose box lies wholly inside the image rectangle (-3: every object).
  void SelectInRect(Integer hobj, Integer x1, Integer y1, Integer x2, Integer y2);
  void ResizeObject(Integer hobj, Integer Grip, bool KeepAspect, Integer OffsetX, Integer OffsetY);
  void MoveObject(Integer hobj, Integer dx, Integer dy);
  // Points and segments of the only selected object when it is a polyline, on its drawn points.
  Integer FindPolylinePointAt(Integer X, Integer Y);
  Integer FindPolylineSegmentAt(Integer X, Integer Y);
  // The topmost visible layer at a client point (0 when none), and a client point in the
  // coordinates of that layer's objects.
  Integer LayerUnderPointer(Integer X, Integer Y);
  TPoint ClientToObjectPoint(Integer Layer, Integer X, Integer Y);
  double ClientToImageFactor();
  // A polyline's points mapped into its box (image pixels).
  static std::vector<TPoint> MappedPolyPoints(const TZVVObjectRecord& Record);

  // ==== mouse modes ====
  TZVMouseInteractVt MouseInteractVt() const { return FMouseInteractVt; }
  TZVMouseInteractVt GetMouseInteractVt() const { return FMouseInteractVt; }
  void SetMouseInteractVt(TZVMouseInteractVt Value);
  void SetMouseInteractGeneral(TZVMouseInteract Value) override;
  void SelectAtPoint(TShiftState Shift, Integer X, Integer Y, bool Pressing);
  void ApplyPolylineCloseRule(Integer hobj);
  // A polyline's points taken into image pixels at scale 1 and its box fitted to them.
  void ReframePolyline(Integer hobj);
  // The kind the press started drawing (0 none), the grip being dragged, the polyline being drawn.
  TZVVObjectKind DrawingKind() const { return FDrawKind; }
  Integer DraggedGrip() const { return FGrip; }
  Integer DrawingPolyline() const { return FDrawingPolyline; }
  // The grip's cursor name ("" for the view's own).
  static std::string GripCursorName(Integer Grip);
  // The view's cursor id of such a name (0 for "").
  static TCursor VectCursorId(const std::string& Name);
  std::string VectCursorName() const { return FCursorName; }
  TZVVDragLenEndEvent OnDragLenEnd;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  // Arrows and characters are the editor's (129); a resize ends any interaction; keys reach a
  // lone selected extended object.
  void WndProc(TMessage& Message) override;

  // ==== in-place editing ====
  // Starts editing a text or memo object that is Editable (else nothing is edited).
  void StartTextEdit(Integer hobj);
  // Writes the control's content back and hides it; the caller clears EditingObject.
  void EndTextEdit();
  // Ends in-place editing (committing) and nothing else of the interaction.
  void EndEditingInPlace();
  // Puts what the edit holds into the edited object's record; the editing goes on.
  void TakeEditedText();
  bool IsTextEditing() const { return EditingObject >= 0; }
  TNotifyEvent OnActivateTextEdit, OnDeactivateTextEdit;
  TZVVTextEditEvent OnTextEdit;
  TKeyEvent OnTextKeyDown;
  // The text control's cursor-moved event, read and written through.
  TNotifyEvent GetOnTextEditCursorMoved();
  void SetOnTextEditCursorMoved(TNotifyEvent Value);
  void TextEditKeyDown(TObject* Sender, Word& Key, TShiftState Shift);
  void TextEditChanged();

  // ==== shared bitmaps ====
  TZVArrayOfTZVVBitmap& SharedBitmaps() {
    TouchPictures();
    return FBitmaps;
  }
  void PackSharedBitmaps();
  bool ShareBitmaps() const { return FShareBitmaps; }
  void SetShareBitmaps(bool Value) { FShareBitmaps = Value; }

  // ==== rendering ====
  void ComposeLayers(TZVBitmap* Dest, const TRect* ClipRect, bool DrawBackground, bool DrawFrames) override;
  void AfterDrawLayer(Integer Index, TZVBitmap* Dest, const TRect* ClipRect) override;
  void DrawObjectsOnView(TZVBitmap* Dest);
  bool DrawObjects(bool ToImage, TZVBitmap* Dest, bool SubCanvas, Integer Layer, Integer hobj, bool Antialias);
  bool DrawObject(TZVVObjectRecord& Record, Integer hobj, bool SubCanvas, bool BitmapAlpha, Integer Layer,
                  bool AlphaPass, Integer Factor, bool Zoomed, TZVBitmap* Dest);
  void StampAllObjects(bool Antialias, bool To24Bit) override { StampObjects(hobjAll, Antialias, To24Bit); }
  void StampObjects(Integer hobj, bool Antialias, bool To24Bit);
  void RenderAllObjectsToBitmap(TZVBitmap* Bitmap, bool Antialias, bool To24Bit) {
    RenderObjectsToBitmap(Bitmap, Antialias, To24Bit, -1, hobjAll);
  }
  void RenderObjectsToBitmap(TZVBitmap* Bitmap, bool Antialias, bool To24Bit, Integer Layer, Integer hobj);
  TRect GetObjectsExtent();
  TRect GetObjectExtents(TZVVObjectRecord& Record);
  Integer DrawnCount() const { return FDrawnCount; }
  bool AntialiasDrawing() const { return FAntialiasDrawing; }
  virtual void SetAntialiasDrawing(bool Value);
  TZVBitmap* WorkBitmap() const { return FWork.get(); }
  void Update() override;

  // ==== fast drawing ====
  bool FastDrawing() const { return FFastDrawing; }
  bool FastDrawTimerOn() const { return FFastTimerOn; }
  // One tick of the 50 ms timer that ends fast drawing.
  void FastDrawingTick();

  // ==== grips and overlays ====
  void DrawSelectionGrips(TCanvas* Canvas);
  void DrawObjectGrips(TCanvas* Canvas, TZVVObjectRecord& Record);
  void DrawGrip(TCanvas* Canvas, TZVCanvas* ZCanvas, Integer Shape, Integer X, Integer Y);
  virtual void DrawRubberLine(bool Erase);
  virtual void DrawRubberBox(bool Erase);
  virtual void DrawRubberEllipse(bool Erase);
  virtual void DrawRubberRuler();
  virtual void DrawRubberAngle();
  // The rubber shape between two client points shown with the next paint (the mouse modes set
  // it); Kind 0 none, then the kinds of the object being drawn.
  void SetRubber(TZVVObjectKind Kind, TPoint From, TPoint To);
  TZVVObjectKind RubberKind() const { return FRubberKind; }
  TPen* RubberPen() const { return FRubberPen.get(); }
  TPicture* ObjGripImage() const { return FGripImage.get(); }
  void SetObjGripImage(TPicture* Picture);
  // The angle being drawn (its first unset point follows the pointer).
  Integer DrawingAngle = -1;

  // ==== notifications ====
  virtual void ObjectsChanged();
  virtual void ObjectsChanging();
  // Places and styles the in-place control over the object being edited (EditingObject).
  virtual void PlaceTextEditor();
  // The in-place controls, created hidden on first use.
  TZVTextControl* TextControl();
  TZVEdit* TextEdit();
  virtual void FireNewObject(Integer hobj);

  // ==== options ====
  TZVUnits MUnit = zvuPixels;
  Integer FloatDigits = 2, FloatPrecision = 15;
  bool ZoomObjectsWidth() const { return FZoomObjectsWidth; }
  void SetZoomObjectsWidth(bool Value);
  TResampleFilter BitmapResampleFilter() const { return FBitmapResampleFilter; }
  void SetBitmapResampleFilter(TResampleFilter Value);
  bool ObjAntialias() const { return FObjAntialias; }
  void SetObjAntialias(bool Value);
  bool SelectOnMouseDown = true;
  Integer PickDistanceLimit = -1;
  Integer MoveHitTolerance = 1;
  Integer GripForm = 1;
  Integer GripHalfSize = 5;
  std::unique_ptr<TPen> GripOutlinePen;
  std::unique_ptr<TBrush> GripFillBrush;
  bool MoveByCentreMark = false;
  bool HitInsideUnfilled = false;
  bool StampAroundClick = false;
  bool MoveOutsideImage = true;
  bool DragSelectRect = true;
  bool EditTextAfterCreate = true;
  Integer PolylineFinish = 0, PolylineCloseRule = 0;
  bool PolylinePointsOutsideImage = false;
  bool UprightRulerText = true;
  bool SmallerAngle = false;
  bool FastDragDrawing = true;
  bool BitmapAlphaHitTest = true;
  bool ObjectsOnLayers = true;
  bool MeasureToCursor = true;
  // Set while something is dragged with the mouse (bitmaps then draw without their filter).
  bool Dragging = false;
  // The object edited in place (-1 none); it is not painted.
  Integer EditingObject = -1;

  // ==== events ====
  TNotifyEvent OnSelectObject, OnVectorialChanged, OnBeforeVectorialChanged;
  TZVUserSelectObject OnUserSelectObject, OnUserDeselectObject;
  TZVVNewObject OnNewObject;
  TZVVObjectMoveResizeEvent OnObjectMoveResize;
  TZVVObjectClickEvent OnObjectClick, OnObjectDblClick, OnObjectOver;
  TZVDrawObjectEvent OnBeforeDrawObject, OnAfterDrawObject;
  TZVVPresentMeasureEvent OnPresentMeasure;

  bool ChangedSinceLastPress() const { return FChangedSincePress; }

  // ==== painters (one per kind) ====
  void PaintLine(TZVVObjectRecord& R, const TZVVPaintArgs& A);
  void PaintLineLabel(TZVVObjectRecord& R, const TZVVPaintArgs& A);
  void PaintBox(TZVVObjectRecord& R, const TZVVPaintArgs& A);
  void PaintEllipse(TZVVObjectRecord& R, const TZVVPaintArgs& A);
  void PaintArc(TZVVObjectRecord& R, const TZVVPaintArgs& A);
  void PaintBitmap(TZVVObjectRecord& R, const TZVVPaintArgs& A);
  void PaintText(TZVVObjectRecord& R, const TZVVPaintArgs& A);
  void PaintTextOnPath(TZVVObjectRecord& R, const TZVVPaintArgs& A);
  void PaintRuler(TZVVObjectRecord& R, const TZVVPaintArgs& A);
  void PaintPolyline(TZVVObjectRecord& R, const TZVVPaintArgs& A);
  void PaintAngle(TZVVObjectRecord& R, const TZVVPaintArgs& A);
  void PaintExtended(TZVVObjectRecord& R, const TZVVPaintArgs& A);
  // Through an off-screen text control that borrows the memo's text and formats.
  void PaintMemo(TZVVObjectRecord& R, const TZVVPaintArgs& A);
  static void StyleTextControl(TZVTextControl& Control, const TZVVObjectRecord& R, double Zoom);
  // The ruler's length in its unit: image distance times the unit factors.
  double RulerLength(const TZVVObjectRecord& R);
  double RulerLength(Integer X1, Integer Y1, Integer X2, Integer Y2, TZVUnits Unit);
  // The size of one image pixel in Unit along x and y, times the measure scale.
  void GetUnitFactors(double& FX, double& FY, TZVUnits Unit);
  void SetMUnit(TZVUnits Value);
  // The view's selection in MUnit: the polygons' area (or the pixels of a 1-bit mask), and the
  // outline's length (closed unless Drawing; while drawing, with MeasureToCursor, on to Cursor in
  // image pixels).
  // A dragged distance between client points in MUnit, counting both end pixels on each axis
  // whichever the direction; 0 gives the last measured value.
  double DragLength(TPoint Press, TPoint Current);
  double LastMeasured() const { return FLastMeasured; }
  // The hint: shown while MeasureHintVisible, at a client point (-1000000 keeps the last
  // coordinate), drawn over the back buffer with each paint.
  bool MeasureHintVisible = false;
  TZVVMeasureHintEvent OnMeasureHint;
  std::u16string MeasureHintText(Integer X, Integer Y);
  void ShowMeasureHint(Integer X, Integer Y);
  void HideMeasureHint();
  const std::u16string& MeasureHint() const { return FHintText; }
  TRect MeasureHintRect() const { return FHintRect; }
  void RefreshMeasureUnits();
  double MeasureSelectionArea();
  double MeasureSelectionLength(bool Drawing = false, const TPoint* Cursor = nullptr);

 protected:
  void Paint() override;
  // Objects follow their layers by the layers' identity: those of a layer that went are bound to
  // none until they go too.
  void LayersTakenOut() override;
  // Objects were removed since the key being handled went down.
  bool KeyRemovedOwnContent() override;
  // The text being edited follows scrolling and zooming.
  void ViewChanged(Integer Change) override;
  // The press and current points follow an autoscroll, as the view's own drag points do.
  void OffsetDragPoints(Integer DX, Integer DY) override;

 private:
  // The shown part of the picture or layer, in object coordinates, that picking searches.
  TRect PickRegion(Integer Layer);
  // The record of a handle (the template for -1, nil for -3 and -4), raising for a bad one.
  const TZVVObjectRecord* RecordFor(Integer hobj) const;
  // The one door to a record to change, for every setter and GetObjectRecord: it touches the
  // record (below), so that no change can miss its mark. FoundRecord is the same to read, and
  // touches nothing; DrawnRecord is for drawing, which notes in a record only what is not saved
  // (its drawn box and points), and touches nothing either.
  TZVVObjectRecord& CheckedRecord(Integer hobj);
  const TZVVObjectRecord& FoundRecord(Integer hobj) const;
  TZVVObjectRecord& DrawnRecord(Integer hobj);
  Integer ResolveHandle(Integer hobj);
  // Touch marks: whether an object was changed since an undo snapshot is told by its saved form
  // (a snapshot holds the objects' records one by one), but only the objects touched since are
  // saved again to compare: a release among thousands of objects then saves the few it moved, not
  // all of them. Every change to a saved field of a record goes through a touch: the public
  // setters and GetObjectRecord, the editor's own moves of grips, points and text, a layer's
  // removal; a new record is touched when it is appended. Extended objects save themselves and
  // are always saved again. TouchPictures marks the picture list (its entries, their pixels, the
  // indexes into it): after it a comparison saves everything.
  // The drawing order is marked too: while it stands, the objects are the same in the same places
  // and only the touched ones need saving again. The objects first touched since the newest
  // snapshot are listed, each once, so that its release need not look at every object.
  void TouchObject(Integer hobj);
  void TouchRecord(const TZVVObjectRecord& R);
  void TouchPictures() { FPicturesTouchedAt = ++FTouchClock; }
  uint64_t FTouchClock = 0, FPicturesTouchedAt = 0, FOrderTouchedAt = 0;
  std::vector<uint64_t> FTouchedAt;  // per heap slot
  std::vector<Integer> FTouchedList;
  uint64_t FTouchedListFrom = 0;  // the clock of the newest snapshot's form
  // A picture of the list to read or draw (GetObjectBitmap hands it out to change: it touches).
  TZVBitmap* PictureAt(Integer Index) const;
  // The one place the object list grows: appends an empty record and its handle to the drawing
  // order. The storage grows by the 512-object steps, with room made at once for Coming records
  // as adding them one by one would leave it (a load takes its room in one move); when the
  // records moved, what points into them follows (HeapMoved).
  Integer AppendRecord(size_t Coming);
  // A copy of Source appended (its picture from SourceEditor's list); Coming as for AppendRecord.
  Integer AddRecordCopy(const TZVVObjectRecord& Source, TRadudizVect* SourceEditor, size_t Coming);
  // After the records moved to new storage: what points into them follows.
  void HeapMoved();
  // The one rule for records, which the whole editor keeps: no reference or pointer into the
  // record list is held across a call that can fire an application event or add an object. A
  // handler may add objects (the list moves when it grows) and remove any object, the one being
  // worked on too (its slot may then go to a new object at once). Such calls are every On...
  // event and what fires one: ObjectsChanging, ObjectsChanged, FireNewObject, the selection's
  // operations, starting and ending an edit in place, CancelInteraction, RemoveVectorObject,
  // Update and autoscrolling (the view's events), the undo snapshot (OnSaveUndo), the drawing
  // of objects, the calls into extended objects, and every addition. Code that goes on with an
  // object after one keeps its key and takes the record again with LiveRecord: nil means that
  // the object was removed, and the operation then ends there, leaving what handlers did.
  struct TObjectKey {
    Integer Handle = -1;
    uint64_t Serial = 0;  // the object's own number, 0 for a slot without a live object
  };
  TObjectKey KeyOf(Integer hobj) const;
  TZVVObjectRecord* LiveRecord(const TObjectKey& Key);
  // The key of a record of the list (handle -1 for the template and records outside it).
  TObjectKey KeyOfRecord(const TZVVObjectRecord& R) const;
  // After a handler ran: the record known by Key (taken from R before) moved or went. A removed
  // object's record, drawn or measured by its handle, counts as moved when its slot did.
  bool RecordMoved(const TObjectKey& Key, const TZVVObjectRecord& R);
  // Where the record taken as R (known by Key) is now: R itself outside the list, nil when it
  // went. What a drawing step changed for a while goes back there.
  TZVVObjectRecord* RecordAgain(const TObjectKey& Key, TZVVObjectRecord& R);
  // Set by a drawing or measuring step whose record moved or went under a handler (of
  // OnBeforeDrawObject, OnAfterDrawObject, OnPresentMeasure): the step and its pass end without
  // touching the record again, and the paint draws the view again.
  bool FPassSpoiled = false;
  // A pass was spoiled since the last paint: the next paint composes the whole view again.
  bool FRedrawWanted = false;
  // Per heap slot, the serial of the object in it (0 once it was removed); the last one given.
  std::vector<uint64_t> FSerials;
  uint64_t FLastSerial = 0;
  // The record of the object being edited in place; nil when none (or when it went).
  TZVVObjectRecord* EditedRecord();
  // Lends the memo record's own text and formats to a text control, and takes them back: the
  // control never frees them.
  static void LendMemoBuffers(TZVTextControl& Control, TZVVObjectRecord& R);
  static void TakeBackMemoBuffers(TZVTextControl& Control);
  // After R's text or formats were replaced: when R is the memo being edited, the control works
  // on the new ones, its caret kept within the new text.
  void MemoBuffersReplaced(TZVVObjectRecord& R);
  // The angle being drawn, short of its third point: no copy of the objects holds it.
  bool UnfinishedAngle(Integer hobj) const { return hobj >= 0 && hobj == DrawingAngle; }
  void CopyOwnedData(const TZVVObjectRecord& Source, TZVVObjectRecord& Copy, Integer n, TRadudizVect* From);
  void RemoveOneObject(Integer hobj);
  void RemoveFromOrder(Integer hobj);
  void ReleaseBitmap(Integer Index);
  Integer FreeBitmapSlot();
  void FireSelectObject();
  void SetUpTemplate();
  void RepaintUnlessTemplate(Integer hobj);

  // rendering helpers
  bool DrawObjectsSupersampled(TZVBitmap* Dest, bool Zoomed, Integer Layer, Integer hobj, bool Antialias);
  void SupersampleOne(TZVVObjectRecord& R, Integer hobj, TZVBitmap* Dest, Integer Layer, bool Zoomed, Integer m);
  bool DrawObjectsNormal(TZVBitmap* Dest, bool SubCanvas, bool Zoomed, Integer Layer, Integer hobj);
  bool NeedsWorkBitmap(const TZVVObjectRecord& R, TZVBitmap* Dest) const;
  void DrawThroughWork(TZVVObjectRecord& R, Integer hobj, TZVBitmap* Dest, Integer Layer, bool Zoomed);
  void EnsureWork(Integer Width, Integer Height);
  void CopyUnderBox(TZVVObjectRecord& R, TZVBitmap* Dest, Integer Layer, bool Zoomed, Integer m);
  void AlphaPassInto(TZVVObjectRecord& R, Integer hobj, Integer Layer, bool Zoomed, Integer m);
  TRect WorkArea(const TZVVObjectRecord& R, Integer m);
  TRect MappedExtents(TZVVObjectRecord& R, bool Zoomed, Integer m);
  void ApplyShadow(const TZVVObjectRecord& R, TRect& Area, Integer m);
  void CompositeArea(TZVVObjectRecord& R, TZVBitmap* Dest, const TRect& Area);
  void MapBox(const TZVVObjectRecord& R, bool Zoomed, Integer m, Integer& x1, Integer& y1, Integer& x2, Integer& y2,
              Integer& nx, Integer& ny);
  bool Skipped(const TZVVObjectRecord& R, Integer Layer, bool Zoomed, Integer m);
  bool BoxVisible(const TZVVObjectRecord& R, Integer x1, Integer y1, Integer x2, Integer y2, Integer m);
  void PaintKind(TZVVObjectRecord& R, const TZVVPaintArgs& A);
  void SetUpCanvas(TZVCanvas* C, const TZVVObjectRecord& R, Integer W);
  // The canvas that the objects of one drawing pass share over the pass's destination.
  struct TPassCanvas;
  TPassCanvas* FPassCanvas = nullptr;
  TZVCanvas* PassCanvas(TZVBitmap* Dest, TCanvas* Target, bool AntiAlias, bool UseGDIPlus);
  void ApplyFont(TZVCanvas* C, const TZVVObjectRecord& R, double Height, Integer Escapement);
  // The height of the canvas font's cell (the extent of no text), kept for the last font that
  // was measured (what the measure depends on): a run of texts in one font measures it once.
  struct TCellHeight {
    std::string Name;
    Integer Height = 0;
    TFontStyles Style;
    TFontPitch Pitch = fpDefault;
    TFontQuality Quality = fqDefault;
    Integer Value = 0;
    bool Valid = false;
  };
  TCellHeight FCellHeight;
  Integer FontCellHeight(TZVCanvas* C);
  void IncludeInDrawn(TZVVObjectRecord& R, Integer X1, Integer Y1, Integer X2, Integer Y2);
  void DrawHead(TZVCanvas* C, Integer Shape, TPoint End, TPoint Other, Integer W, Integer L, TZVVObjectRecord& R,
                bool Measure);
  void PaintRulerScale(TZVVObjectRecord& R, const TZVVPaintArgs& A, double Zoom);
  void PaintRulerLabel(TZVVObjectRecord& R, const TZVVPaintArgs& A, double Zoom);
  void ObjectClientBox(const TZVVObjectRecord& R, Integer& x1, Integer& y1, Integer& x2, Integer& y2);
  void DrawOverlays(TCanvas* Canvas);
  void StartFastDrawingIfPressed();

  // Repainting only what changed: each object's area on the view at its last drawing is kept,
  // so a change of a few objects invalidates their old and new areas, and the paint composes
  // those pieces again (in a scratch of the view's size, drawing only the objects that reach
  // them) and copies them into the back buffer, which keeps the rest. The pieces are drawn in
  // the drawing mode in effect (fast drawing while the button is held); the rest keeps the mode
  // it was drawn in until the next full composition.
  struct TViewArea {
    enum : Byte { Unknown, Nothing, Known } State = Unknown;
    TRect R{0, 0, 0, 0};
  };
  // Repaints the objects after a change that touched only them (not the order, the selection
  // or anything else); falls back to Update when the back buffer cannot be kept.
  void RepaintObjects(const Integer* Handles, size_t Count);
  void RepaintObject(Integer hobj) { RepaintObjects(&hobj, 1); }
  bool PartialRepaintPossible();
  // Repaints what a change of the selection from Before changes (the grips).
  void RepaintSelectionChange(const std::vector<Integer>& Before);
  TRect EstimatedViewArea(TZVVObjectRecord& R);
  TRect GripArea(const TZVVObjectRecord& R);
  void AddDirt(const TRect& R);
  void ComposeDirt();
  bool TrackedPass(TZVBitmap* Dest, bool Zoomed, Integer hobj) const;
  bool FilteredOut(Integer hobj) const;
  void NoteDrawn(Integer hobj, TZVVObjectRecord& R, Integer Layer, Integer m, bool Drawn);
  std::unique_ptr<TZVBitmap> FScratch;
  std::vector<TViewArea> FViewAreas;
  std::vector<TRect> FDirt;
  std::vector<std::pair<Integer, TRect>> FDirtObjects;
  const std::vector<TRect>* FPassFilter = nullptr;
  bool FAreasValid = false;
  // What was drawn in fast drawing (or with a drag's plain bitmap filter): the pieces, or the
  // whole view; the end of fast drawing draws it again at full quality.
  std::vector<TRect> FFastPieces;
  bool FFastWhole = false;
  void RedrawFastPieces();
  // The scene below the changed objects: the pass as it stood before the lowest of them (at
  // FBelowPos of the order, in the pass of FBelowLayer), kept while only they change. A full
  // composition keeps it below the lowest selected object or the polyline being drawn (what the
  // pointer will change), so that a drag's steps draw only the objects from there up. Without it a partial pass draws
  // the objects that reach its pieces; it builds the scene only once such passes have drawn as many objects below as
  // the scene holds, and only when each of them draws many (so a drag of a small object never stalls a frame for it).
  size_t ObjectPassStart(TZVBitmap* Dest, Integer Layer);
  void NoteObjectPassStep(TZVBitmap* Dest, Integer Layer, size_t Pos);
  std::unique_ptr<TZVBitmap> FBelow;
  bool FBelowValid = false, FBelowBuild = false, FBelowUse = false;
  size_t FBelowPos = 0;
  Integer FBelowHandle = -1, FBelowLayer = -1;
  size_t FMissPos = 0, FMissCost = 0;
  Integer FMissHandle = -1, FMissLayer = -1;
  TRect FPassBox{0, 0, 0, 0};
  bool BelowObjectOfSelection(size_t& Pos, Integer& Layer);

  void CopyObjectToLayer(Integer hobj, TRadudizView* Dest);
  void ImportLayer(TZVLayer* Layer, bool IncludeImageLayers);
  void ImportCommon(Integer hobj, TZVLayer* Layer);
  void ImportLine(Integer hobj, TZVLineLayer* Layer);
  std::unique_ptr<TZVTextControl> FMemoPainter, FTextControl;
  std::unique_ptr<TZVEdit> FTextEdit;
  struct TLoaded;
  void ReadObjects(TStream* Stream, char Version, TLoaded& Into);
  void TakeLoaded(TLoaded& Loaded, bool Append);
  // The objects stream as a save lays it out before its records are compressed: the head (magic,
  // length left 0, scale, pictures), then the record count and the records, with where each record
  // starts (and the end), the handle and object serial each was saved for, the users of each
  // picture entry and the touch clock when it was made. Two streams are the same exactly when
  // their forms are.
  struct TSavedForm {
    std::string Head;
    TMemoryStream Records;
    std::vector<size_t> Offsets;
    std::vector<Integer> Handles;
    std::vector<uint64_t> Serials;
    std::vector<Integer> Users;
    double Scale = 1.0;
    uint64_t Clock = 0;
    Int64 StreamSize = 0;  // of the stream written from it
    // For a snapshot: the place of each handle's record (-1 none), the places of the records that
    // save themselves (extended objects), and the angle then being drawn (left out).
    std::vector<Integer> PlaceOf;
    std::vector<Integer> SelfSaving;
    Integer DrawingAngle = -1;
    // Per place: the record was of no kind (it reads back as nothing, so it is no change to
    // compare).
    std::vector<char> NoKind;
  };
  // The form of the objects (hobjAll) or of one object, for a save or a comparison; the stream
  // written from it (its size noted in it). A snapshot's form starts the list of touched objects.
  void BuildSavedForm(Integer hobj, TSavedForm& Form, bool Snapshot = false);
  void WriteSavedForm(TStream* Stream, TSavedForm& Form);
  // Whether a save now would differ from the one Form was made by: the records touched since
  // (and those of other objects in their places) are saved again, the rest are known the same.
  bool SavedFormDiffers(const TSavedForm& Form);
  // Set around a save the processing component's undo store makes for a snapshot: that save
  // leaves its form here.
  TSavedForm* FCaptureForm = nullptr;
  // The form of the last snapshot decided, kept for the next one: its storage is used again
  // rather than freed at a release and taken anew at the next press.
  std::unique_ptr<TSavedForm> FSpareForm;
  void SpareForm(std::unique_ptr<TSavedForm> Form);
  // An undo snapshot taken before an edit: the store it went to, its entry in the own list (by
  // serial number, 0 none), the count of announced changes when it was taken and the form of the
  // objects stream it holds (none when the store kept none).
  struct TKeptSnapshot {
    bool Taken = false;
    bool Shared = false;
    uint64_t Serial = 0;
    uint64_t Changes = 0;
    std::unique_ptr<TSavedForm> Form;
  };
  // The snapshot of the current press (withdrawn at the release when nothing changed), of an
  // in-place edit and of the angle being drawn (withdrawn when they end having changed nothing).
  TKeptSnapshot FPressSnapshot, FEditSnapshot, FAngleSnapshot;
  // An undo of the own list decides the press under way: the press's entry, taken straight back,
  // displaces no older one at the limit.
  bool FUndoSettling = false;
  // Takes the snapshot out of the store it went to, when it is still there.
  void WithdrawSnapshot(TKeptSnapshot& Snapshot);
  // Whether the objects are other than Snapshot holds them, by their saved form (saving again
  // only what was touched since); Otherwise when it holds none to compare with (object undo off,
  // or a store that kept nothing).
  bool ObjectsDifferFrom(const TKeptSnapshot& Snapshot, bool Otherwise);
  // A snapshot decided: kept when the objects differ from it (Otherwise when it holds nothing to
  // compare with), else withdrawn. True when kept.
  bool SettleSnapshot(TKeptSnapshot& Snapshot, bool Otherwise);
  // Before an undo or redo of the store the press's snapshot went to: the snapshot decided, and
  // a press whose button is still held given up.
  void SettlePressForStep();
  // The snapshot is a step kept: only now may the store drop its oldest steps to its limit.
  void KeepSnapshot(TKeptSnapshot& Snapshot);
  struct TLayersTaken;
  // A snapshot into the own list that leaves room for Room more kept ones; its serial, 0 none.
  // Form, when given, receives the form of what it saved. Taken: the entry of a removal of layers.
  uint64_t PushObjectsUndo(Integer Room, TSavedForm* Form = nullptr, std::shared_ptr<TLayersTaken> Taken = nullptr);
  // Drops the oldest snapshots of the own list while more than ObjUndoLimit - Room of them are
  // kept ones (pending snapshots, which may yet be withdrawn, are not counted).
  void TrimObjectsUndo(Integer Room);
  // Changes announced by ObjectsChanged so far.
  uint64_t FChangeCount = 0;
  // What the object being edited held when its edit began (memos: formats by their place).
  struct TEditedContent {
    std::u16string Text;
    TRect Box{0, 0, 0, 0};
    std::vector<Integer> CharData;
    std::vector<TZVCharFormat> Formats;
  };
  TEditedContent FEditedBefore;
  static TEditedContent EditedContent(const TZVVObjectRecord& R);
  static bool SameEditedContent(const TEditedContent& A, const TEditedContent& B);
  double FMeasureScale = 1.0;
  // The identity of the layer of each record a snapshot holds, in the order of its records that
  // read back (records of no kind read back as nothing); a null identity for a record bound to
  // no layer.
  using TLayerIdentities = std::vector<TGUID>;
  TLayerIdentities LayerIdentities(const TSavedForm& Form);
  // Reads a stream of objects in place of the objects; with Layers, each record is bound to the
  // layer of its identity where that layer stands now, and left out when that layer went.
  bool LoadReboundObjects(TStream* Stream, const TLayerIdentities* Layers, bool Append = false);
  // What a removal of layers took out, for the own list's undo of it: the layers, the current
  // layer and the template's layer before it.
  struct TLayersTaken {
    std::vector<TTakenLayer> Layers;
    bool HasCurrent = false, HasTemplateLayer = false;
    TGUID Current{}, TemplateLayer{};
  };
  struct TObjectsUndoEntry {
    std::unique_ptr<TMemoryStream> Stream;
    uint64_t Serial = 0;
    TLayerIdentities Layers;
    // For a removal of layers (shared with the removal while it runs: a handler may evict the
    // entry meanwhile).
    std::shared_ptr<TLayersTaken> Taken;
  };
  // While the layer stack changes shape (a removal, a merge, a load over it): each object's layer
  // and the template's by identity before it, with a merge the objects' places in the picture and
  // their layers' boxes then, and the objects whose layer went, which go once the change is over.
  struct TLayerPlace {
    Integer X = 0, Y = 0, W = 0, H = 0, NaturalW = 0, NaturalH = 0;
    bool operator==(const TLayerPlace&) const = default;
  };
  struct TBoundObject {
    TObjectKey Key;
    TGUID Layer;
    bool Placed = false;
    TLayerPlace Place;
    std::array<TPoint, 5> Points{};  // the box's corners and the angle's points, in the picture
  };
  struct TLayerBindings {
    std::vector<TBoundObject> Bound;
    bool TemplateBound = false;
    TGUID TemplateLayer{};
    std::vector<TGUID> Before;
    // A merge: the objects of the layers it merged follow the one layer it made.
    bool FollowNew = false;
    std::vector<TObjectKey> Orphans;
  };
  TLayerBindings* FBindings = nullptr;
  // Runs Change with the bindings kept (FollowNew for a merge), then removes the objects whose
  // layer went and Drawn (objects the change drew into the picture), with object undo off: a step
  // the caller took holds them.
  void ChangeLayers(const std::function<void()>& Change, bool FollowNew = false, std::vector<TObjectKey> Drawn = {});
  // A change of layers that takes objects or layers, as one step with object undo: in the own
  // list an entry that keeps what the change takes out, in the shared store whatever StepShared
  // stores; then ChangeLayers.
  void ChangeLayersInOneStep(const std::function<void()>& StepShared, const std::function<void()>& Change,
                             std::vector<TObjectKey> Drawn = {});
  static TLayerPlace PlaceOf(const TZVLayer* L);
  // Objects removed so far, and their count when the key being handled went down.
  uint64_t FRemovedObjects = 0;
  std::optional<uint64_t> FRemovedAtKey;
  std::vector<TObjectsUndoEntry> FUndo;
  uint64_t FUndoSerial = 0;
  std::vector<TZVVObjectRecord> FHeap;
  bool FHeapExists = false;
  std::vector<Integer> FOrder;
  std::vector<Integer> FSelection;
  TZVArrayOfTZVVBitmap FBitmaps;
  TZVVObjectRecord FTemplate;
  bool FShareBitmaps = true;
  bool FZoomObjectsWidth = true;
  TResampleFilter FBitmapResampleFilter = rfNone;
  bool FObjAntialias = true;
  bool FAntialiasDrawing = false;
  bool FFastDrawing = false;
  bool FFastTimerOn = false;
  std::unique_ptr<TTimer> FFastTimer;
  Integer FDrawnCount = 0;
  bool FMeasuring = false;
  std::unique_ptr<TZVBitmap> FWork;       // colour and alpha plane of one object
  std::unique_ptr<TZVBitmap> FWorkAlpha;  // the grey pass before it becomes the alpha plane
  bool FChangedSincePress = false, FChangingAnnounced = false;
  std::unique_ptr<TPen> FRubberPen;
  std::unique_ptr<TPicture> FGripImage;
  TZVVObjectKind FRubberKind = zvokNone;
  TZVMouseInteractVt FMouseInteractVt;
  double FLastMeasured = 0;
  TPoint FHintPos{0, 0};
  std::u16string FHintText;
  TRect FHintRect{0, 0, 0, 0};
  void DrawMeasureHint(TCanvas* Canvas);
  TZVVObjectKind FDrawKind = zvokNone;
  Integer FGrip = 0, FDrawingPolyline = -1, FPolyPoint = -1, FPolySegment = -1, FPressLayer = 0, FOver = -1;
  TPoint FPressRaw{0, 0}, FPress{0, 0}, FCurrent{0, 0}, FPrevOffset{0, 0}, FLastMouse{0, 0};
  bool FDblClick = false, FDeferred = false, FMoved = false, FPressIsRaw = false;
  // From a left press to its release: another button pressed meanwhile is no press of ours.
  bool FLeftHeld = false;
  std::string FCursorName;
  bool Constrained(TShiftState Shift) const;
  TPoint ClampPoint(Integer Layer, Integer X, Integer Y);
  TZVVObjectKind PlacingKind() const;
  void MoveDrawing(TShiftState Shift, Integer X, Integer Y);
  void MoveGrip(TShiftState Shift, Integer X, Integer Y);
  void MoveEditedPoint(Integer X, Integer Y);
  void ReleaseDrawing(Integer X, Integer Y, bool Click);
  void FinishPolyline();
  TZVVCustomObject* ExtendedAt(Integer X, Integer Y);
  TPoint FRubberFrom{0, 0}, FRubberTo{0, 0};
};
