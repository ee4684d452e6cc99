// The interaction framework of the image view: TZVUserInteraction, the base of the view's tools
// (crop, layer create, layer points, brush, clone, rotate, fill, buttons), with the mouse,
// keyboard and painting hooks the view calls, and the event codes the tools report through the
// view's OnUserInteraction. The view creates one tool of each class and owns them.
#pragma once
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
  // Calls the view's OnUserInteraction when assigned.
  void FireInteractionEvent(TZVUserInteractionEvent Event, Integer Info);
  // The view's cursor without touching the screen cursor, and back to the view's normal one.
  void ShowCursor(TCursor Cursor);
  void RestoreCursor();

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

  TRadudizView* View;
  bool Enabled = false;
  bool Busy = false;
  bool CancelOnModeChange = false;
};

// The pixel tools (crop, brush, clone, rotate, fill) are in zvpixeltools.h.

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
  double FStartX = 0, FStartY = 0, FCurX = 0, FCurY = 0;
  bool FCreating = false;
  Integer FLayerIndex = -1;
  TZVLayer* FLayer = nullptr;
  bool FSavedUndo = false;
  TPoint FLastPos{-1, -1};
};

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
  virtual bool IsActive() { return false; }
  TZVLayerKind LayerKind = zvlkLine;
  bool FreeHandCreate = false, ClickCreateMode = false, EditMode = false, Measure = false;
};

// The view buttons' tool (TZVButtonInteraction) is in zvviewbuttons.h.
