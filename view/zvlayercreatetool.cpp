// The layer create tool: a drag on the view adds a layer at the first move, the layer follows
// the box and is kept on release (removed again when smaller than 5 x 5 bitmap pixels). As a
// measuring tool the box is a temporary ruler label removed on release.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include "Forms.h"
#include "WinApi.h"
#include "radudizio.h"
#include "radudizproc.h"
#include "radudizview.h"

namespace {

constexpr Integer kOpCreateHint = 114;
// The rest of a drag after its step was stored resizes the new layer.
constexpr TZVWordId kWordResizeNewLayer = 269;
constexpr Integer kOpResizeNewLayer = 120;

bool AltHeld(TRadudizView* V) { return GetKeyState(VK_MENU) < 0 || ((V->ForcedModifiers >> 12) & 1); }

}  // namespace

void TZVLayerCreateInteraction::DragBox(double& L, double& T, double& W, double& H) {
  TRadudizView* v = View;
  L = v->ClientToBitmapX(Integer(Round(std::min(FStartX, FCurX))));
  T = v->ClientToBitmapY(Integer(Round(std::min(FStartY, FCurY))));
  W = std::abs(v->ClientToBitmapX(Integer(Round(FCurX))) - v->ClientToBitmapX(Integer(Round(FStartX))));
  H = std::abs(v->ClientToBitmapY(Integer(Round(FCurY))) - v->ClientToBitmapY(Integer(Round(FStartY))));
  if (AltHeld(v)) W = H = std::min(W, H);
}

bool TZVLayerCreateInteraction::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  FCreating = false;
  FLayerIndex = -1;
  FLayer = nullptr;
  FLastPos = TPoint{-1, -1};
  if (Button != mbLeft) return false;
  TRadudizView* v = View;
  const TZVMouseInteractLayers ml = v->MouseInteractLayers();
  if (ml.Contains(mlMoveLayers) || ml.Contains(mlResizeLayers) || ml.Contains(mlEditLayerPoints)) {
    if (v->FindLayerAt(X, Y, true) >= 0) return false;
    Integer idx = -1;
    if (v->FindGripAt(X, Y, true, idx) != TZVGrip::zvNone) return false;
  }
  TZVLayer* l0 = v->GetLayerCount() > 0 ? v->GetLayer(0) : nullptr;
  const bool keepOnLayer0 = !Measure && v->LayerOptions().Contains(loPreventOutOfBounds) && l0 && l0->GetBitmap() &&
                            l0->GetBitmap()->GetWidth() > 1 && l0->GetBitmap()->GetHeight() > 1;
  if (keepOnLayer0) {
    const Integer bx = v->ClientToBitmapX(X), by = v->ClientToBitmapY(Y);
    if (bx < l0->PosX() || bx > l0->PosX() + l0->Width() || by < l0->PosY() || by > l0->PosY() + l0->Height())
      return false;
  }
  FCreating = true;
  FStartX = FCurX = FPressX = X;
  FStartY = FCurY = FPressY = Y;
  if (!Measure) {
    v->NotifyLayerEvent(-1, zvlBeginCreating);
    FireInteractionEvent(zviLayerCreateStart, 0);
  }
  if (v->LayerOptions().Contains(loStampMode)) Step(true);
  return true;
}

bool TZVLayerCreateInteraction::MouseMove(TShiftState Shift, Integer X, Integer Y, bool MouseCaptured) {
  if (!FCreating || (X == FLastPos.X && Y == FLastPos.Y)) return false;
  FLastPos = TPoint{X, Y};
  const bool stamp = View->LayerOptions().Contains(loStampMode);
  if (stamp) return false;
  if (!MouseCaptured) return true;
  FCurX = X;
  FCurY = Y;
  return Step(false);
}

void TZVLayerCreateInteraction::CreateLayer() {
  TRadudizView* v = View;
  double l, t, w, h;
  DragBox(l, t, w, h);
  const bool undo = !Measure && v->HasProcComponent() && v->ProcComponent()->AutoUndo() &&
                    v->LayerOptions().Contains(loAutoUndoChangesByUser);
  const Integer index = v->GetLayerCount();
  FLayerIndex =
      v->InsertLayer(index, LayerKind, Integer(Round(l)), Integer(Round(t)), Integer(Round(w)), Integer(Round(h)),
                     nullptr, {.Undo = undo, .ApplyDefaults = true, .Select = true, .HeldUndo = &FSavedStep});
  if (FSavedStep) FSavedPushes = v->ProcComponent()->UndoPushCount();
  FMadeStored = false;
  FLayer = v->GetLayer(FLayerIndex);
  FLayerGuid = FLayer->GUID();
  v->SetCreatingLayer(FLayer);
  if (LayerKind == zvlkImage && FLayer->GetBitmap()) FLayer->GetBitmap()->MakeEmpty();
  if (Measure) {
    if (auto* tl = dynamic_cast<TZVTextLayer*>(FLayer)) {
      const double zoom = v->ZoomX();
      tl->SetIsRuler(true);
      tl->SetRulerUnits(zvuPixels);
      tl->SetTransparency(192);
      tl->SetFillColor(clWhite);
      tl->SetBorderColor(TColor(255));
      tl->SetBorderWidth(std::max<Integer>(1, Integer(Round(2 * 100 / zoom))));
      tl->Font()->SetColor(TColor(255));
      tl->Font()->SetHeight(std::max<Integer>(5, Integer(std::trunc(18 * 100 / zoom))));
      tl->SetTextOverflow(1);
      tl->SetWordWrap(false);
      tl->SetTextAlignment(2);
      tl->SetTextLayout(2);
      tl->SetBorderShape(v->MouseInteractGeneral().Contains(miMeasureEllipse) ? zvshEllipse : zvshRectangle);
    }
  } else if (v->OnNewLayer) {
    v->OnNewLayer(v, FLayerIndex, LayerKind);
  }
}

bool TZVLayerCreateInteraction::Step(bool Stamp) {
  TRadudizView* v = View;
  Busy = true;
  if (CreateAspectRatio <= 0) {
    // A fixed size is measured from the press each step: a start moved left by the step before
    // would otherwise turn the next leftward step into a rightward one.
    if (FixedWidth > 0 && !Stamp) FStartX = FPressX;
    if (FixedHeight > 0 && !Stamp) FStartY = FPressY;
    if (FixedWidth > 0) {
      const double w = Round(v->ZoomX() * FixedWidth / 100);
      if (std::abs(FCurX - FStartX) != w) {
        if (FCurX >= FStartX) FCurX = FStartX + w;
        else FStartX = FCurX - w;
      }
    }
    if (FixedHeight > 0) {
      const double hh = Round(v->ZoomY() * FixedHeight / 100);
      if (std::abs(FCurY - FStartY) != hh) {
        if (FCurY >= FStartY) FCurY = FStartY + hh;
        else FStartY = FCurY - hh;
      }
    }
  }
  if (FLayerIndex < 0) CreateLayer();
  if (FLayerIndex < 0 || !FLayer) {
    Busy = false;
    return true;
  }
  // Code removed the layer being made (a handler, a timer): the making ends, taking nothing
  // back, for neither the layer nor its step is the tool's any more.
  const auto gone = [&] {
    if (FindLayerAgain(FLayer, FLayerGuid, FLayerIndex)) return false;
    Busy = false;
    FLayer = nullptr;
    // Stored only when the layers are no longer as the step holds them.
    if (FSavedStep && v->HasProcComponent()) v->ProcComponent()->SettleHeldUndo(FSavedStep);
    FSavedStep = 0;
    Cancel();
    return true;
  };
  if (gone()) return true;
  // A step saved from code stored the making's step while the drag went on: the layer stands in
  // the history from there, and what the drag changes from here holds a step of its own. It keeps
  // the whole stack, so that a drag given up after it gives the layer back as it stood then.
  if (TRadudizProc* proc = v->HasProcComponent() ? v->ProcComponent() : nullptr;
      FSavedStep && proc && !proc->HeldUndoObject(FSavedStep)) {
    FMadeStored = true;
    FSavedStep = proc->AutoUndo() && v->LayerOptions().Contains(loAutoUndoChangesByUser)
                     ? proc->HoldUndo(UndoCaption(kWordResizeNewLayer), zvuObjectsAndLayers, true, kOpResizeNewLayer)
                     : 0;
  }
  if (!Measure) v->NotifyLayerEvent(FLayerIndex, zvlCreating);
  if (gone()) return true;
  double l, t, w, h;
  if (Stamp) {
    l = v->ClientToBitmapX(Integer(Round(FStartX)));
    t = v->ClientToBitmapY(Integer(Round(FStartY)));
    w = FLayer->WidthD();
    h = FLayer->HeightD();
    l -= w / 2;
    t -= h / 2;
  } else {
    DragBox(l, t, w, h);
  }
  TZVLayer* l0 = v->GetLayer(0);
  if (!Measure && v->LayerOptions().Contains(loPreventOutOfBounds) && l0 && l0->GetBitmap() &&
      l0->GetBitmap()->GetWidth() > 1 && l0->GetBitmap()->GetHeight() > 1) {
    const double x0 = l0->PosX(), y0 = l0->PosY(), x1 = x0 + l0->Width(), y1 = y0 + l0->Height();
    if (FCurX < FStartX && l < x0) {
      w -= x0 - l;
      l = x0;
    } else if (l + w > x1) {
      w = x1 - l;
    }
    if (FCurY < FStartY && t < y0) {
      h -= y0 - t;
      t = y0;
    } else if (t + h > y1) {
      h = y1 - t;
    }
  }
  if (!Measure && v->OnLayerMoveSize) {
    v->OnLayerMoveSize(v, FLayerIndex, zvlCreating, l, t, w, h);
    if (gone()) return true;
    const double cl = v->BitmapToClientX(Integer(Round(l))), ct = v->BitmapToClientY(Integer(Round(t)));
    const double cr = v->BitmapToClientX(Integer(Round(l + w))), cb = v->BitmapToClientY(Integer(Round(t + h)));
    if (FCurX >= FStartX) {
      FStartX = cl;
      FCurX = cr;
    } else {
      FStartX = cr;
      FCurX = cl;
    }
    if (FCurY >= FStartY) {
      FStartY = ct;
      FCurY = cb;
    } else {
      FStartY = cb;
      FCurY = ct;
    }
  }
  if (!Measure && w > 0 && h > 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%d x %d", Integer(Round(w)), Integer(Round(h)));
    v->ShowInteractionHint(kOpCreateHint, text, false, "0000 x 0000", Integer(Round(FCurX)), Integer(Round(FCurY)));
  }
  if (LayerKind == zvlkShape && FLayer->AspectRatioLocked()) FLayer->SetLockedAspectRatio(FLayer->PreferredAspectRatio());
  else FLayer->UpdateLockedAspectRatio();
  FLayer->SetPosXD(Round(l));
  FLayer->SetPosYD(Round(t));
  FLayer->SetWidthD(Round(w));
  FLayer->SetHeightD(Round(h));
  if (Measure) {
    if (auto* tl = dynamic_cast<TZVTextLayer*>(FLayer)) {
      if (v->OnMeasure) {
        // The measured value comes from the drawing, which follows the event: measure the new
        // box now, at the size the view draws it, so that the event reports its own value.
        std::unique_ptr<TZVBitmap> unused;
        tl->DrawToBitmap(unused, std::max<Integer>(1, Integer(Round(tl->WidthD() * v->ZoomX() / 100))),
                         std::max<Integer>(1, Integer(Round(tl->HeightD() * v->ZoomY() / 100))), true, false, false, 3);
        TZVUnits units = tl->RulerUnits();
        v->OnMeasure(v, tl->BorderShape() != zvshEllipse ? zvmRectArea : zvmEllipseArea, tl, tl->MeasuredArea(), units);
        if (gone()) return true;
        tl->SetRulerUnits(units);
      }
    }
    FireInteractionEvent(zviMeasuringArea, 0);
  } else {
    FireInteractionEvent(zviLayerCreating, FLayerIndex);
  }
  Busy = false;
  if (Stamp) Apply();
  else v->Invalidate();
  return true;
}

void TZVLayerCreateInteraction::AfterMouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Measure) Cancel();
  else if (FCreating) Apply();
}

bool TZVLayerCreateInteraction::Apply() {
  TRadudizView* v = View;
  double l = 0, t = 0, w = 0, h = 0;
  if (FCreating) DragBox(l, t, w, h);
  const bool stamp = v->LayerOptions().Contains(loStampMode);
  if (Measure || !FCreating || FLayerIndex < 0 || (!stamp && (w < 5 || h < 5))) {
    Cancel();
    return false;
  }
  // Pending messages may insert or remove layers; the layer made here is found again.
  auto stillOurs = [&] { return FindLayerAgain(FLayer, FLayerGuid, FLayerIndex); };
  Busy = true;
  if (LayerKind == zvlkImage && v->LayerOptions().Contains(loAutoPromptForImage)) {
    Application->ProcessMessages();
    if (!stillOurs()) {
      Busy = false;
      Cancel();
      return false;
    }
    const WideString name = v->PromptOpenFileName ? v->PromptOpenFileName(v) : WideString();
    if (name.empty() || !stillOurs()) {
      Busy = false;
      Cancel();
      return false;
    }
    v->SetCurrentLayer(FLayerIndex);
    // A file that does not load (false or an exception: the input/output component raises for a
    // file it cannot open) leaves no empty layer behind announced as created.
    bool loaded = false;
    try {
      loaded = v->IOComponent()->LoadFromFile(name);
    } catch (const std::exception&) {
      loaded = false;
    }
    if (!loaded || !stillOurs()) {
      Busy = false;
      Cancel();
      return false;
    }
    TZVLayer* layer = v->GetLayer(FLayerIndex);
    if (layer->Width() <= 1 || layer->Height() <= 1) {
      layer->SetWidth(std::min(layer->GetBitmap()->GetWidth(), v->ClientWidth() / 2));
      layer->SetHeight(std::min(layer->GetBitmap()->GetHeight(), v->ClientHeight() / 2));
    }
    layer->RestoreAspectRatio(true);
    if (stamp) {
      layer->SetPosXD(v->ClientToBitmapX(Integer(Round(FStartX))) - layer->WidthD() / 2);
      layer->SetPosYD(v->ClientToBitmapY(Integer(Round(FStartY))) - layer->HeightD() / 2);
    }
  }
  // The layer stays: its step is stored (one held for the rest of the drag, when it changed
  // something).
  if (FSavedStep && v->HasProcComponent()) {
    if (FMadeStored) v->ProcComponent()->SettleHeldUndo(FSavedStep);
    else v->ProcComponent()->CommitHeldUndo(FSavedStep);
  }
  FSavedStep = 0;
  FMadeStored = false;
  v->Update();
  FLayerIndex = -1;
  FLayer = nullptr;
  v->SetCreatingLayer(nullptr);
  FCreating = false;
  v->SetInteractionHint("", 0, 0, false, "");
  v->Invalidate();
  RestoreCursor();
  Busy = false;
  const Integer cur = v->GetCurrentLayerIndex();
  v->NotifyLayerEvent(cur, zvlCreated);
  FireInteractionEvent(zviLayerCreateEnacted, cur);
  if (LayerKind == zvlkText && v->LayerOptions().Contains(loAutoTextEditing)) {
    Application->ProcessMessages();
    if (v->StartTextLayerEditor) v->StartTextLayerEditor(v, v->GetCurrentLayerIndex());
    else v->StartTextLayerEditing(v->GetCurrentLayerIndex());
  }
  return true;
}

void TZVLayerCreateInteraction::Cancel() {
  TRadudizView* v = View;
  FCreating = false;
  const bool had = FLayerIndex >= 0;
  if (had) {
    Busy = true;
    // A step still held goes with the layer. One stored since (a step saved meanwhile stores it
    // first) stays under the later steps, as in the points tool, and the layer's removal takes a
    // step of its own: the step held for the rest of the drag, which gives the layer back as it
    // stood then (not in the box the drag has stretched it to since), when there is one.
    TRadudizProc* proc = v->HasProcComponent() ? v->ProcComponent() : nullptr;
    const bool held = FSavedStep && proc && proc->HeldUndoObject(FSavedStep);
    const bool keepHeld = held && FMadeStored && !proc->Stepping();
    if (held && !keepHeld) proc->DropHeldUndo(FSavedStep);
    const bool stored =
        !keepHeld && (FMadeStored || (FSavedStep && proc && !held && proc->UndoPushCount() != FSavedPushes));
    if (FindLayerAgain(FLayer, FLayerGuid, FLayerIndex))
      v->RemoveLayerWithOptions(FLayerIndex, {.Undo = stored && !proc->Stepping(), .Notify = true});
    if (keepHeld) proc->SettleHeldUndo(FSavedStep);
    Busy = false;
  }
  FSavedStep = 0;
  FMadeStored = false;
  FLayerIndex = -1;
  FLayer = nullptr;
  v->SetCreatingLayer(nullptr);
  v->SetInteractionHint("", 0, 0, false, "");
  v->Invalidate();
  RestoreCursor();
  if (had && !Measure) FireInteractionEvent(zviLayerCreateCanceled, 0);
}

void TZVLayerCreateInteraction::KeyChange(Word Key, Cardinal KeyData, bool Pressed) {
  if (Pressed && View->LayerOptions().Contains(loKeyboardShortcuts) && (Key == VK_ESCAPE || Key == VK_DELETE) &&
      FCreating)
    Cancel();
}
