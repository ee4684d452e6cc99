// The interaction framework of the image view: TZVUserInteraction, the base of the view's tools
// (crop, layer create, layer points, brush, clone, rotate, fill, buttons), with the mouse,
// keyboard and painting hooks the view calls, and the event codes the tools report through the
// view's OnUserInteraction. The view creates one tool of each class and owns them.
#pragma once
#include <array>
#include <functional>
#include "Canvas.h"
#include "Controls.h"
#include "SysTypes.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

class TRadudizView;

enum TZVUserInteractionEvent : uint8_t {
  zviCropCreating, zviCropSizing, zviCropMoving, zviCropRotating, zviCropEnacted, zviCropCanceled,
  zviPaintStart, zviPainting, zviPaintEnd, zviPaintCanceled,
  zviCloneStart, zviCloning, zviCloneEnd, zviCloneCanceled,
  zviRotateStart, zviRotating, zviRotateEnd, zviFlipped, zviRotateCanceled,
  zviLayerCreateStart, zviLayerCreating, zviLayerCreateEnacted, zviLayerCreateCanceled,
  zviLayerPointsStart, zviLayerPointAdded, zviLayerPointMoving, zviLayerPointRemoved, zviLayerPointsCreated,
  zviLayerPointsEdited, zviLayerPointsCanceled,
  zviMeasuringLength, zviMeasuringArea,
  zviColorFill, zviAlphaFill, zviColorPickerHover, zviColorPickerClick
};
constexpr Integer kZVUserInteractionEventCount = 36;

using TZVUserInteractionNotify = std::function<void(TObject* Sender, TZVUserInteractionEvent Event, Integer Info)>;

class TZVUserInteraction : public TObject {
 public:
  explicit TZVUserInteraction(TRadudizView* AView) : View(AView) {}
  ~TZVUserInteraction() override = default;
  TZVUserInteraction(const TZVUserInteraction&) = delete;
  TZVUserInteraction& operator=(const TZVUserInteraction&) = delete;

  TRadudizView* GetView() const { return View; }
  // Calls the view's OnUserInteraction when assigned. These three are defined with the view
  // (radudizview_interact.cpp), which this header does not include.
  void FireInteractionEvent(TZVUserInteractionEvent Event, Integer Info);
  // The view's cursor without touching the screen cursor, and back to the view's normal one.
  void ShowCursor(TCursor Cursor);
  void RestoreCursor();
  // The place of a layer the tool holds, found again (code may have inserted or removed layers
  // since); false when it is gone. L is compared only, never read: once it is freed, a layer made
  // later (by a reload of the stack, say) may stand at its address, so the layer found must also
  // have the identity Guid that L had when the tool took it.
  bool FindLayerAgain(const TZVLayer* L, const TGUID& Guid, Integer& Index) const;

  virtual void SetEnabled(bool Value) { Enabled = Value; }
  virtual bool MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) { return false; }
  virtual void AfterMouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {}
  virtual bool MouseMove(TShiftState Shift, Integer X, Integer Y, bool MouseCaptured) { return false; }
  virtual void AfterMouseMove(TShiftState Shift, Integer X, Integer Y, bool MouseCaptured) {}
  virtual bool MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) { return false; }
  virtual void AfterMouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {}
  virtual void MouseLeave() {}
  virtual void KeyChange(Word Key, Cardinal KeyData, bool Pressed) {}
  virtual bool DoubleClick() { return false; }
  virtual void PaintBackBuffer() {}
  virtual void PaintCanvas(const TRect& Rect) {}
  virtual bool NeedsBackBufferRepaint() { return false; }
  virtual bool IsEditingLayer(Integer Layer) { return false; }
  // Resets the tool unless it is making a change of its own.
  virtual void ImageChanged() {
    if (!Busy) Reset();
  }
  virtual bool Apply() { return false; }
  virtual void Cancel() {}
  virtual void Reset() {}
  // Another layer is about to become current (or the current one to go): what the tool holds
  // for the current layer's pixels is settled on that layer while it is still current, so that
  // none of it reaches the next one.
  virtual void CurrentLayerChanging() {}
  // An undo or a redo is about to step (Ctrl+Z with the button held): work kept aside from the
  // pixels (a stroke not yet merged) goes into them now, so that the undo takes it back.
  virtual void BringInWorkBeforeStep() {}

  TRadudizView* View;
  bool Enabled = false;
  bool Busy = false;
  bool CancelOnModeChange = false;
};

// The pixel tools are in zvpixeltools.h (crop, brush, clone) and zvrotatefilltool.h (rotate, fill).

// Drags out a new layer (or, measuring, a temporary ruler label showing the area of the box).
class TZVLayerCreateInteraction : public TZVUserInteraction {
 public:
  using TZVUserInteraction::TZVUserInteraction;
  // The kind of layer a drag creates and whether the drag only measures.
  virtual void Configure(TZVLayerKind Kind, bool Measuring) {
    LayerKind = Kind;
    Measure = Measuring;
  }
  // True while a layer is being dragged out (its layer changes are not image changes).
  virtual bool IsCreating() { return FLayerIndex >= 0; }
  // The layer being created while the tool is enabled, else -1.
  Integer CreatingLayerIndex() const { return Enabled && FCreating ? FLayerIndex : -1; }
  bool MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  bool MouseMove(TShiftState Shift, Integer X, Integer Y, bool MouseCaptured) override;
  void AfterMouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void KeyChange(Word Key, Cardinal KeyData, bool Pressed) override;
  bool NeedsBackBufferRepaint() override { return FCreating && FLayerIndex >= 0; }
  bool IsEditingLayer(Integer Layer) override { return !Measure && FLayerIndex >= 0 && Layer == FLayerIndex; }
  bool Apply() override;
  void Cancel() override;
  void Reset() override {
    if (FCreating) Cancel();
  }

  TZVLayerKind LayerKind = zvlkShape;
  bool Measure = false;
  double CreateAspectRatio = -1.0;
  Integer FixedWidth = 0, FixedHeight = 0;

 private:
  // The drag box in bitmap pixels.
  void DragBox(double& L, double& T, double& W, double& H);
  bool Step(bool Stamp);
  void CreateLayer();
  double FStartX = 0, FStartY = 0, FCurX = 0, FCurY = 0, FPressX = 0, FPressY = 0;
  bool FCreating = false;
  Integer FLayerIndex = -1;
  TZVLayer* FLayer = nullptr;
  TGUID FLayerGuid{};
  // The new layer's insertion step, held (its ticket) until the layer is kept, so that a making
  // cancelled leaves the undo store as it was. Once something else stored it (a step saved
  // meanwhile), FSavedPushes tells it: the steps after it keep the layer, and a cancelled making
  // then removes the layer with a step of its own. A drag that goes on after that holds a step
  // of its own for what it changes from there (FMadeStored).
  uint64_t FSavedStep = 0;
  uint64_t FSavedPushes = 0;
  bool FMadeStored = false;
  TPoint FLastPos{-1, -1};
};

// Creates line, polyline and angle layers point by point, edits the points of existing ones
// (drag, insert on a segment, remove, bend a polyline segment into an arc) and measures lengths
// and angles with temporary layers.
class TZVLayerPointsInteraction : public TZVUserInteraction {
 public:
  explicit TZVLayerPointsInteraction(TRadudizView* AView) : TZVUserInteraction(AView) { CancelOnModeChange = true; }
  virtual void Configure(TZVLayerKind Kind, bool FreeHand, bool ClickCreate, bool Edit, bool Measuring) {
    LayerKind = Kind;
    FreeHandCreate = FreeHand;
    ClickCreateMode = ClickCreate;
    EditMode = Edit;
    Measure = Measuring;
  }
  // True while points are being created or edited.
  virtual bool IsActive() { return FActive; }
  bool MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  bool MouseMove(TShiftState Shift, Integer X, Integer Y, bool MouseCaptured) override;
  void AfterMouseMove(TShiftState Shift, Integer X, Integer Y, bool MouseCaptured) override;
  bool MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void KeyChange(Word Key, Cardinal KeyData, bool Pressed) override;
  bool DoubleClick() override;
  void PaintCanvas(const TRect& Rect) override;
  bool NeedsBackBufferRepaint() override { return FActive && (FCreateIndex >= 0 || FEditLayer >= 0); }
  bool IsEditingLayer(Integer Layer) override;
  bool Apply() override;
  void Cancel() override;
  void Reset() override {
    // An undo or a step saved from outside stored the edit's step already, or let it go. Any
    // other image change (the edit's own point put in among them) stores it when the layers
    // differ from it: a step held and forgotten would be lost.
    if (FEditStep) SettleEditStep();
    if (FActive) Cancel();
  }
  // Removes the last placed point while creating, or the edited point (Delete, Ctrl-press).
  void RemovePoint();
  // Layers were removed by someone else: the layer being made or edited is looked up again by
  // identity; when it went, the making or the edit ends without taking anything back (neither
  // the layer nor the step its insertion saved is the tool's to remove any more).
  void LayersRemoved();
  Integer CreatingLayerIndex() const { return FCreateIndex; }
  Integer EditedLayerIndex() const { return FEditLayer; }
  Integer EditedPointIndex() const { return FEditPoint; }
  Integer PlacedPointCount() const { return FCount; }

  TZVLayerKind LayerKind = zvlkLine;
  bool FreeHandCreate = false, ClickCreateMode = false, EditMode = false, Measure = false;

 private:
  void ClampPoint(double& X, double& Y);
  bool CreationStep(TShiftState Shift, Integer X, Integer Y);
  bool EditStep(TShiftState Shift, Integer X, Integer Y);
  bool FinishCreation();
  bool FinishEdit();
  // Finds the layer being made again; when it went, lets go of it and of its step.
  bool CreatedLayerStands();
  void ClosePolylineIfDue(TZVPolylineLayer* P);
  bool EndsMeet(TZVPolylineLayer* P);
  void SaveEditUndo();
  void SettleEditStep();
  // The making's step stored by someone else: the making holds a new one before it changes the
  // layer again.
  void HoldAgainIfStored();
  void StyleMeasuringLayer(TZVLayer* L);
  void AngleHint(TZVAngleLayer* A, Integer Operation, bool Creating);
  bool Snapping(TShiftState Shift) const;

  double FStartX = 0, FStartY = 0, FCurX = 0, FCurY = 0, FRefX = 0, FRefY = 0;
  bool FActive = false;
  Integer FCreateIndex = -1;
  TZVLayer* FCreateLayer = nullptr;
  TGUID FCreateGuid{};
  Integer FCount = 0;
  bool FClicked = false;
  Integer FEditLayer = -1, FEditPoint = -1;
  TZVLayer* FEditLayerObj = nullptr;  // compared only, never read: it may be gone
  TGUID FEditGuid{};
  Integer FArcFirst = -1, FArcLast = -1;
  TPoint FLastPos{-1, -1};
  // The new layer's insertion step, held (its ticket) until the layer is kept, as the create
  // tool's: a making given up (Escape, a right click, a mode change, a result too small) leaves
  // the undo and redo stores as they were. Anything else that saves or undoes meanwhile stores it
  // first (so the layer on view is never missing from the history): FSavedPushes then tells it,
  // and a making given up after that removes the layer with a step of its own. A making that goes
  // on after that holds a step of its own for what it changes from there (FMadeStored).
  uint64_t FSavedStep = 0;
  bool FMadeStored = false;
  // The step of the points edit under way, held (its ticket): an edit that moved nothing leaves
  // the undo store as it was.
  uint64_t FEditStep = 0;
  uint64_t FSavedPushes = 0;
  // Where the press of the edit under way went down: the point follows the pointer only once it
  // has left that place, so that a click (with or without a move event at the spot) moves nothing.
  double FPressX = 0, FPressY = 0;
  bool FEditDragged = false;
  // The edited layer's record when the edit began, and whether the edit put a point in or took
  // one out: what the release recomputes (the locked ratio, the closing) is for a layer whose
  // points changed, and a click that changed none must leave the layer as it was stored.
  std::string FEditRecord;
  bool FEditChanged = false;
  bool FStepped = false;  // the first creation step was made
  bool FFinishedByDblClick = false;
  std::array<TPoint, 3> FAnglePoints{};  // an angle's points as placed (bitmap pixels)
};

// The view buttons' tool (TZVButtonInteraction) is in zvviewbuttons.h.
