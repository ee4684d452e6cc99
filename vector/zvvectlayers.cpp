// Objects and layers: copying objects between editors and keeping objects tied to their layer.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <limits>
#include <utility>
#include "StrUtils.h"
#include "radudizproc.h"
#include "zvsettings.h"
#include "zvvect.h"
#include "zvvectfonts.h"
#include "zvscopeexit.h"

Integer TRadudizVect::CopyObjectToEditor(TRadudizVect* Source, Integer hobj, TRadudizVect* Dest) {
  hobj = Source->ResolveHandle(hobj);
  const TZVVObjectRecord& source = Source->FoundRecord(hobj);
  // An angle short of its third point is not copied: its box is only a placeholder.
  if (Source->UnfinishedAngle(hobj)) return hobjNone;
  // AddObjectFromRecord gives the copy a new entry holding a copy of the picture (or a shared
  // one of the same content) from the source's list.
  const Integer added = Dest->AddObjectFromRecord(source, Source);
  // Found again by its handle: within one editor the addition may have moved every record.
  const TZVVObjectRecord& r = Source->FoundRecord(hobj);
  TZVVObjectRecord& c = Dest->FHeap[size_t(added)];
  if (r.Kind == zvokBitmap) c.Text = r.Text;
  Dest->Update();
  return added;
}

void TRadudizVect::Assign(TObject* Source) {
  TRadudizView::Assign(Source);
  if (!Source) {
    CancelInteraction();
    RemoveAllObjects();
    return;
  }
  auto* from = dynamic_cast<TRadudizVect*>(Source);
  if (!from || from == this) return;
  CancelInteraction();
  RemoveAllObjects();
  // Each copy repaints, whose handlers may change the source's objects: by their keys.
  std::vector<TObjectKey> keys;
  for (Integer h : from->FOrder) keys.push_back(from->KeyOf(h));
  for (const TObjectKey& k : keys)
    if (from->LiveRecord(k)) CopyObjectToEditor(from, k.Handle, this);
  MUnit = from->MUnit;
  ObjectsOnLayers = from->ObjectsOnLayers;
  FZoomObjectsWidth = from->FZoomObjectsWidth;
  FObjAntialias = from->FObjAntialias;
  FBitmapResampleFilter = from->FBitmapResampleFilter;
  SetMeasureScale(from->FMeasureScale);
  ObjectsChanged();
  Update();
}

namespace {
// A coordinate mapped between a layer's pixels and the picture's, kept within what an Integer holds
// (an object may lie far off, and a layer may be drawn many times its pixels' size).
Integer MappedCoordinate(double V) { return Integer(std::clamp<Int64>(Trunc(V), -2000000000, 2000000000)); }
}  // namespace

TRadudizVect::TLayerPlace TRadudizVect::PlaceOf(const TZVLayer* L) {
  return TLayerPlace{L->PosX(), L->PosY(), L->Width(), L->Height(), L->OriginalWidth(), L->OriginalHeight()};
}

void TRadudizVect::ChangeLayers(const std::function<void()>& Change, bool FollowNew, std::vector<TObjectKey> Drawn) {
  TLayerBindings bindings;
  bindings.FollowNew = FollowNew;
  for (Integer i = 0; i < GetLayerCount(); ++i) bindings.Before.push_back(GetLayer(i)->GUID());
  // A merge moves objects into another layer's pixels: where each stands in the picture is kept,
  // as the layer's mapping (at 100 %) places it.
  const bool placed = FollowNew && ObjectsOnLayers;
  for (Integer h : FOrder) {
    const TZVVObjectRecord& r = FHeap[size_t(h)];
    const TZVLayer* l = GetLayer(r.LayerIndex);
    if (!l) continue;
    TBoundObject o;
    o.Key = KeyOf(h);
    o.Layer = l->GUID();
    if (placed && l->OriginalWidth() > 0 && l->OriginalHeight() > 0) {
      o.Placed = true;
      o.Place = PlaceOf(l);
      const auto onPicture = [&](TPoint P) {
        if (P.X == kZVVUnsetPoint && P.Y == kZVVUnsetPoint) return P;
        return TPoint{MappedCoordinate(double(l->Width()) * P.X / l->OriginalWidth() + l->PosX()),
                      MappedCoordinate(double(l->Height()) * P.Y / l->OriginalHeight() + l->PosY())};
      };
      o.Points = {onPicture({r.Left, r.Top}), onPicture({r.Right, r.Bottom}), onPicture(r.AnglePoints[0]),
                  onPicture(r.AnglePoints[1]), onPicture(r.AnglePoints[2])};
    }
    bindings.Bound.push_back(o);
  }
  if (const TZVLayer* l = GetLayer(FTemplate.LayerIndex)) bindings.TemplateBound = true, bindings.TemplateLayer = l->GUID();
  {
    TLayerBindings* outer = std::exchange(FBindings, &bindings);
    const auto done = ZVOnScopeExit([&] { FBindings = outer; });
    Change();
  }
  // The objects of the layers that went, and those drawn into the picture; each removal fires
  // events whose handlers may remove objects: each goes while it stands.
  std::vector<TObjectKey> going = std::move(Drawn);
  going.insert(going.end(), bindings.Orphans.begin(), bindings.Orphans.end());
  const bool autoUndo = std::exchange(ObjAutoUndo, false);
  const auto restore = ZVOnScopeExit([&] { ObjAutoUndo = autoUndo; });
  for (auto k = going.rbegin(); k != going.rend(); ++k)
    if (LiveRecord(*k)) RemoveVectorObject(k->Handle);
  Update();
}

void TRadudizVect::LayersTakenOut() {
  if (!FBindings) return;
  TLayerBindings& b = *FBindings;
  // The layer a merge made: the one whose identity the stack did not hold before.
  Integer made = -1;
  for (Integer i = 0; b.FollowNew && i < GetLayerCount() && made < 0; ++i)
    if (std::none_of(b.Before.begin(), b.Before.end(), [&](const TGUID& G) { return GUIDsEqual(G, GetLayer(i)->GUID()); }))
      made = i;
  for (TBoundObject& o : b.Bound) {
    TZVVObjectRecord* r = LiveRecord(o.Key);
    if (!r) continue;
    Integer at = LayerOfIdentity(o.Layer);
    if (at < 0) at = made;
    // Its layer, or the one it went into, placed otherwise now (a merge bakes turns and sizes).
    const TZVLayer* l = GetLayer(at);
    const bool moved = o.Placed && l && PlaceOf(l) != o.Place && l->Width() > 0 && l->Height() > 0;
    if (r->LayerIndex == at && !moved) continue;
    if (at < 0) b.Orphans.push_back(o.Key);
    r->LayerIndex = at;
    if (moved) {
      o.Place = PlaceOf(l);
      const auto onLayer = [&](TPoint P) {
        if (P.X == kZVVUnsetPoint && P.Y == kZVVUnsetPoint) return P;
        return TPoint{MappedCoordinate((double(P.X) - l->PosX()) * l->OriginalWidth() / l->Width()),
                      MappedCoordinate((double(P.Y) - l->PosY()) * l->OriginalHeight() / l->Height())};
      };
      const TPoint a = onLayer(o.Points[0]), c = onLayer(o.Points[1]);
      r->Left = a.X, r->Top = a.Y, r->Right = c.X, r->Bottom = c.Y;
      for (size_t k = 0; k < 3; ++k) r->AnglePoints[k] = onLayer(o.Points[k + 2]);
    }
    TouchObject(o.Key.Handle);
  }
  // The template follows its layer too; with it gone, to the layer a merge made, else layer 0.
  if (b.TemplateBound) {
    const Integer at = LayerOfIdentity(b.TemplateLayer);
    FTemplate.LayerIndex = at >= 0 ? at : std::max(made, 0);
  }
}

void TRadudizVect::ChangeLayersInOneStep(const std::function<void()>& StepShared, const std::function<void()>& Change,
                                         std::vector<TObjectKey> Drawn) {
  // The tools' work on the current layer and a press under way keep their steps first.
  SettleToolsOnCurrentLayer();
  SettleSnapshot(FPressSnapshot, true);
  std::shared_ptr<TLayersTaken> taken;
  if (ObjAutoUndo && !(HasProcComponent() && ProcComponent()->Stepping())) {
    if (ObjUndoMode == zvumShared) {
      StepShared();
    } else if (ObjUndoLimit > 0) {
      taken = std::make_shared<TLayersTaken>();
      if (const TZVLayer* l = GetCurrentLayer()) taken->HasCurrent = true, taken->Current = l->GUID();
      if (const TZVLayer* l = GetLayer(FTemplate.LayerIndex)) taken->HasTemplateLayer = true, taken->TemplateLayer = l->GUID();
      // Taken while the layers and the objects stand: its event sees the state it holds.
      if (PushObjectsUndo(1, nullptr, taken) == 0) taken.reset();
    }
  }
  std::vector<TTakenLayer>* outer = std::exchange(FTakenLayers, taken ? &taken->Layers : nullptr);
  const auto done = ZVOnScopeExit([&] { FTakenLayers = outer; });
  ChangeLayers(Change, false, std::move(Drawn));
  if (taken) NoteWhatWasLeft(taken->Layers);
}

void TRadudizVect::RemoveLayerWithOptions(Integer Index, const TZVLayerRemoveOptions& Options) {
  // The objects of the layers from the lowest one chosen up go, or move down with their layers.
  const Integer lowest = LowestLayerToRemove(Index);
  const auto above = [&](Integer L) { return L >= lowest && L < GetLayerCount(); };
  const bool objects = std::any_of(FOrder.begin(), FOrder.end(), [&](Integer h) { return above(FHeap[size_t(h)].LayerIndex); });
  // In the own list every removal is a step of its own: the user's undo there gives back
  // whatever it took, objects or not.
  const bool own = ObjAutoUndo && ObjUndoMode == zvumSeparated;
  if (lowest < 0 || FBindings || (!objects && !own && !above(FTemplate.LayerIndex)))
    return TRadudizView::RemoveLayerWithOptions(Index, Options);
  TZVLayerRemoveOptions options = Options;
  ChangeLayersInOneStep(
      [&] {
        if (objects && !options.Stepped && !(options.Undo && ProcAutoUndo())) {
          SaveRemoveLayerUndo();
          options.Stepped = true;
        }
      },
      [&] { TRadudizView::RemoveLayerWithOptions(Index, options); });
}

void TRadudizVect::RemoveAllLayers(bool Reset) {
  if (FBindings) return TRadudizView::RemoveAllLayers(Reset);
  ChangeLayers([&] { TRadudizView::RemoveAllLayers(Reset); });
}

bool TRadudizVect::LoadLayersFromStream(TStream* Stream, bool Append, TZVProgressEvent OnProgress) {
  if (FBindings || Append) return TRadudizView::LoadLayersFromStream(Stream, Append, std::move(OnProgress));
  bool read = false;
  ChangeLayers([&] { read = TRadudizView::LoadLayersFromStream(Stream, Append, std::move(OnProgress)); });
  return read;
}

void TRadudizVect::MergeLayers(const std::vector<Integer>& Indexes) {
  if (FBindings) return TRadudizView::MergeLayers(Indexes);
  ChangeLayers([&] { TRadudizView::MergeLayers(Indexes); }, true);
}

void TRadudizVect::MergeTwoLayers(Integer Index1, Integer Index2, bool RemoveUpper) {
  if (FBindings) return TRadudizView::MergeTwoLayers(Index1, Index2, RemoveUpper);
  ChangeLayers([&] { TRadudizView::MergeTwoLayers(Index1, Index2, RemoveUpper); }, true);
}

void TRadudizVect::MergeAllLayers(bool ViaLayerMerge) {
  // Through the layers' own merge, the merges above bring the objects along.
  if (ViaLayerMerge || FBindings || GetLayerCount() <= 1) return TRadudizView::MergeAllLayers(ViaLayerMerge);
  // The rendering draws the objects into the merged picture (on their layers, or over all of
  // them): they go with the layers, as one step.
  std::vector<TObjectKey> drawn;
  for (Integer h : FOrder)
    if (!ObjectsOnLayers || GetLayer(FHeap[size_t(h)].LayerIndex)) drawn.push_back(KeyOf(h));
  if (drawn.empty()) return ChangeLayers([&] { TRadudizView::MergeAllLayers(false); });
  ChangeLayersInOneStep(
      [&] {
        if (!(LayerOptions().Contains(loAutoUndoChangesByCode) && ProcAutoUndo())) SaveMergeLayersUndo();
      },
      [&] { TRadudizView::MergeAllLayers(false); }, std::move(drawn));
}

// ---------------------------------------------------------------------------------------------
// Objects to layers

namespace {

TZVLayerKind LayerKindOf(TZVVObjectKind K, bool& Converts) {
  Converts = true;
  switch (K) {
    case zvokLine:
    case zvokLineLabel:
    case zvokRuler: return zvlkLine;
    case zvokBox:
    case zvokEllipse: return zvlkShape;
    case zvokArc:
    case zvokPolyline: return zvlkPolyline;
    case zvokBitmap: return zvlkImage;
    case zvokText:
    case zvokMemo: return zvlkText;
    case zvokAngle: return zvlkAngle;
    default: Converts = false; return zvlkImage;
  }
}

using zvvectfonts::FaceOf;
using zvvectfonts::StylesOf;

// Face, height (when not 0), styles and colour into a layer's font.
void FontInto(TFont* Font, const TZVVObjectRecord& R) {
  if (!Font || !R.Font) return;
  Font->SetName(FaceOf(*R.Font));
  if (R.Font->lfHeight != 0) Font->SetHeight(R.Font->lfHeight);
  Font->SetStyle(StylesOf(*R.Font));
  Font->SetColor(R.Color);
}

void CommonInto(TZVLayer* L, const TZVVObjectRecord& R) {
  L->SetVisible(R.Style & zvvsVisible);
  L->SetSelectable(R.Style & zvvsSelectable);
  L->SetLocked(!((R.Style & zvvsMovable) && (R.Style & zvvsSizeable)));
  L->SetTransparency(R.Transparency);
  L->SetOperation(TZVBlendOperation(R.BlendOperation));
  L->SetUserDataLen(0);
  L->SetName(R.Name.value_or(std::string()));
  L->SetGroupIndex(R.Group);
  L->SetAspectRatioLocked(R.AspectLocked);
  L->SetTag(R.Tag);
  if (R.Kind != zvokMemo) L->SetBorderColor(R.PenStyle == psClear ? clNone : R.Color);
  L->SetBorderWidth(R.PenWidth);
  L->SetFillColor(R.BrushStyle == bsClear ? clNone : R.BrushColor);
  if (R.SoftShadow && L->SoftShadow()) L->SoftShadow()->Assign(*R.SoftShadow);
}

Byte EndShapeOf(const TZVVObjectRecord& R, Byte Shape) {
  if (R.Kind == zvokRuler) return zvleBar;
  return Shape != 0 ? zvleArrow : zvleNone;
}

void LineInto(TZVLineLayer* L, const TZVVObjectRecord& R) {
  L->SetAutoSize(false);
  L->SetRotate(-(std::atan2(double(R.Top) - R.Bottom, double(R.Left) - R.Right) * 180 / std::numbers::pi) +
               (R.Kind == zvokRuler ? 180 : 0));
  L->SetLabelFillColor(R.LabelFillStyle == 1 ? clNone : R.LabelFillColor);
  if (R.LabelShape == 0) L->SetLabelBorderWidth(0);
  else L->SetBorderShape(R.LabelShape == 1 ? zvshRectangle : R.LabelShape == 2 ? zvshRoundRectangle : zvshEllipse);
  FontInto(L->Font(), R);
  L->SetIsRuler(R.Kind == zvokRuler);
  L->SetLabelText(Utf16ToUtf8(R.Text.value_or(std::u16string())));
  L->SetLabelAlignment(R.TextAlign);
  L->SetLabelPosition(R.Kind == zvokLine ? 0 : R.Kind == zvokRuler ? 4 : R.LabelAtEnd ? 2 : 1);
  if (R.Kind == zvokRuler) L->SetRulerUnits(R.RulerUnit);
  L->SetReadOnly(!R.Editable);
  L->SetLineStartShape(EndShapeOf(R, R.StartShape));
  L->SetLineEndShape(EndShapeOf(R, R.EndShape));
  L->SetLineShapeSize(R.ShapeLength);
  L->SetAutoSize(true);
}

void PolylineInto(TZVPolylineLayer* L, const TZVVObjectRecord& R) {
  L->ClearPoints();
  if (R.Kind == zvokArc) {
    const double start = R.ArcStart * 180 / std::numbers::pi, end = R.ArcEnd * 180 / std::numbers::pi;
    double sweep = start + 360 - end;
    if (sweep >= 360) sweep -= 360;
    L->MakeArc(0, sweep, -start);
  } else {
    // Points that all share one x (or y) have no span on that axis: they map to 0 there.
    const double spanX = double(R.PolyMaxX) - R.PolyMinX, spanY = double(R.PolyMaxY) - R.PolyMinY;
    std::vector<TPoint> points;
    points.reserve(R.PolyPoints.size());
    for (const TPoint& p : R.PolyPoints)
      points.push_back(TPoint{spanX != 0 ? Integer(Round((p.X - R.PolyMinX) / spanX * 1000)) : 0,
                              spanY != 0 ? Integer(Round((p.Y - R.PolyMinY) / spanY * 1000)) : 0});
    L->SetPoints(points, zvpbLayer);
  }
  L->SetPolylineClosed(R.PolyClosed);
}

void TextInto(TZVTextLayer* L, const TZVVObjectRecord& R, Integer W, Integer H) {
  FontInto(L->Font(), R);
  L->SetText(Utf16ToUtf8(R.Text.value_or(std::u16string())));
  L->SetAutoSize(R.AutoSize);
  L->SetReadOnly(!R.Editable);
  L->SetTextAlignment(R.TextAlign);
  if (R.Kind == zvokMemo) L->SetBorderColor(R.MemoBorderStyle == psClear ? clNone : R.MemoBorderColor);
  L->SetWidth(W);
  L->SetHeight(H);
  L->SizeToFit(0);
}

}  // namespace

void TRadudizVect::CopyObjectsToView(TRadudizVect* Source, TRadudizView* Dest) {
  // The destination's repaints and layer events may run handlers that change the source's
  // objects: they are known by their keys, and each is copied while it stands.
  std::vector<TObjectKey> keys;
  for (Integer h : Source->FOrder) keys.push_back(Source->KeyOf(h));
  if (auto* editor = dynamic_cast<TRadudizVect*>(Dest)) {
    for (const TObjectKey& k : keys)
      if (Source->LiveRecord(k)) CopyObjectToEditor(Source, k.Handle, editor);
    return;
  }
  Dest->SuspendUpdate();
  {
    const auto onFailure = ZVOnFailure([&] { Dest->ResumeUpdateQuietly(); });
    for (const TObjectKey& k : keys)
      if (Source->LiveRecord(k)) Source->CopyObjectToLayer(k.Handle, Dest);
  }
  Dest->ResumeUpdate();
  Dest->Update();
}

void TRadudizVect::CopyObjectToLayer(Integer hobj, TRadudizView* Dest) {
  if (UnfinishedAngle(hobj)) return;
  TZVVObjectRecord& R = FHeap[size_t(hobj)];
  bool converts = false;
  const TZVLayerKind kind = LayerKindOf(R.Kind, converts);
  if (!converts) return;
  // A ruler label's measure event and the destination's handlers may move or remove the record.
  const TObjectKey key = KeyOf(hobj);
  const TRect box = GetObjectExtents(R);
  if (RecordMoved(key, R)) return;
  const Integer x1 = std::min(box.Left, box.Right), y1 = std::min(box.Top, box.Bottom);
  const Integer w = std::abs(box.Right - box.Left) + 1, h = std::abs(box.Bottom - box.Top) + 1;
  TZVBitmap* picture = R.Kind == zvokBitmap ? PictureAt(R.BitmapIndex) : nullptr;
  const Integer index = Dest->AppendLayer(kind, x1, y1, w, h, picture, {.CopyBitmap = true, .ApplyDefaults = true});
  Dest->SetCurrentLayer(index);
  TZVLayer* L = Dest->GetLayer(index);
  // After them a record that moved or went is not read: the layer stays as it was made.
  if (RecordMoved(key, R)) return;
  L->SetPosX(x1), L->SetPosY(y1), L->SetWidth(w), L->SetHeight(h);
  CommonInto(L, R);
  if (R.Kind == zvokBitmap) L->SetBorderWidth(R.BitmapBorder ? R.PenWidth : 0);
  if (auto* shape = dynamic_cast<TZVShapeLayer*>(L)) shape->SetShape(R.Kind == zvokBox ? zvshRectangle : zvshEllipse);
  if (auto* line = dynamic_cast<TZVLineLayer*>(L)) LineInto(line, R);
  if (auto* poly = dynamic_cast<TZVPolylineLayer*>(L)) PolylineInto(poly, R);
  if (auto* angle = dynamic_cast<TZVAngleLayer*>(L)) {
    angle->SetPoints(std::vector<TPoint>(R.AnglePoints.begin(), R.AnglePoints.end()), zvpbBitmap);
    if (R.Font) {
      angle->Font()->SetName(FaceOf(*R.Font));
      angle->Font()->SetSize(std::max<Integer>(3, std::abs(R.Font->lfHeight)));
      angle->Font()->SetStyle(StylesOf(*R.Font));
      angle->Font()->SetColor(R.Color);
      angle->SetDecimalPlaces(FloatDigits);
    }
  }
  if (auto* text = dynamic_cast<TZVTextLayer*>(L)) TextInto(text, R, w, h);
}

std::unique_ptr<TZVView> TRadudizVect::ObjectsAsLayers() {
  auto view = std::make_unique<TRadudizView>(nullptr);
  view->TRadudizView::Assign(this);
  CopyObjectsToView(this, view.get());
  return view;
}

// ---------------------------------------------------------------------------------------------
// Layers to objects

namespace {
void FontFromLayer(TRadudizVect* V, Integer h, TFont* F) {
  if (!F) return;
  V->SetObjectFontName(h, F->Name());
  V->SetObjectFontStyles(h, F->Style());
  V->SetObjectFontHeight(h, F->Height());
}
}  // namespace

void TRadudizVect::ImportLayersAsObjects(TRadudizView* View, bool IncludeLayer0, bool IncludeImageLayers) {
  SuspendUpdate();
  {
    const auto onFailure = ZVOnFailure([&] { ResumeUpdateQuietly(); });
    for (Integer i = IncludeLayer0 ? 0 : 1; i < View->GetLayerCount(); ++i)
      ImportLayer(View->GetLayer(i), IncludeImageLayers);
  }
  ResumeUpdate();
}

void TRadudizVect::ImportLayer(TZVLayer* L, bool IncludeImageLayers) {
  auto* shape = dynamic_cast<TZVShapeLayer*>(L);
  auto* line = dynamic_cast<TZVLineLayer*>(L);
  TZVVObjectKind kind = zvokNone;
  switch (L->Kind()) {
    case zvlkImage: kind = IncludeImageLayers ? zvokBitmap : zvokNone; break;
    case zvlkShape:
      if (shape && (shape->Shape() == zvshRectangle || shape->Shape() == zvshRoundRectangle)) kind = zvokBox;
      else if (shape && shape->Shape() == zvshEllipse) kind = zvokEllipse;
      break;
    case zvlkLine:
      if (line->IsRuler() && (line->LabelPosition() == 3 || line->LabelPosition() == 4)) kind = zvokRuler;
      else kind = !line->LabelText().empty() && line->LabelPosition() != 0 ? zvokLineLabel : zvokLine;
      break;
    case zvlkPolyline: kind = zvokPolyline; break;
    case zvlkText: kind = zvokText; break;
    case zvlkAngle: kind = zvokAngle; break;
    default: break;
  }
  if (kind == zvokNone) return;
  // As AddObjectFromTemplate(false), with the object known by its key across the change event:
  // an object a handler removed is not imported further. The calls below repaint only once the
  // import ends (the updates are suspended).
  const Integer h = AddObjectFromRecord(FTemplate);
  const TObjectKey key = KeyOf(h);
  ObjectsChanged();
  Update();
  if (!LiveRecord(key)) return;
  SetObjectKind(h, kind);
  if (line) {
    const TPoint a = line->GetStartPoint(), b = line->GetEndPoint();
    TZVVObjectRecord& r = FHeap[size_t(h)];
    r.Left = a.X, r.Top = a.Y, r.Right = b.X, r.Bottom = b.Y;
  } else if (auto* angle = dynamic_cast<TZVAngleLayer*>(L)) {
    std::vector<TPoint> points;
    angle->GetPoints(points, zvpbBitmap);
    if (points.size() == 3) SetAnglePoints(h, points);
  } else if (kind != zvokPolyline) {
    TZVVObjectRecord& r = FHeap[size_t(h)];
    r.Left = L->PosX(), r.Top = L->PosY(), r.Right = L->PosX() + L->Width(), r.Bottom = L->PosY() + L->Height();
  }
  ImportCommon(h, L);
  if (kind == zvokBitmap) {
    SetObjectBitmap(h, L->GetBitmap());
    const bool border = L->BorderWidth() > 0 && L->BorderColor() != clNone;
    FHeap[size_t(h)].BitmapBorder = border;
    if (border) FHeap[size_t(h)].PenWidth = L->BorderWidth();
  }
  if (line) ImportLine(h, line);
  if (auto* poly = dynamic_cast<TZVPolylineLayer*>(L)) {
    ClearPolylinePoints(FHeap[size_t(h)]);
    FHeap[size_t(h)].Left = FHeap[size_t(h)].Top = std::numeric_limits<Integer>::max();
    FHeap[size_t(h)].Right = FHeap[size_t(h)].Bottom = std::numeric_limits<Integer>::min();
    for (Integer k = 0; k < poly->GetPointCount(); ++k) {
      const TPoint p = poly->GetPointInBase(k, zvpbLayer);
      AddPolylinePoint(h, Integer(Round(L->PosX() + p.X * double(L->Width()) / 1000)),
                       Integer(Round(L->PosY() + p.Y * double(L->Height()) / 1000)));
    }
    if (FHeap[size_t(h)].PolyPoints.empty()) {
      TZVVObjectRecord& r = FHeap[size_t(h)];
      r.Left = L->PosX(), r.Top = L->PosY(), r.Right = L->PosX() + L->Width(), r.Bottom = L->PosY() + L->Height();
    }
    SetPolylineClosed(h, poly->PolylineClosed());
  }
  if (auto* text = dynamic_cast<TZVTextLayer*>(L)) {
    FontFromLayer(this, h, text->Font());
    FHeap[size_t(h)].Color = text->Font()->Color();
    SetObjectText(h, Utf8ToUtf16(text->Text()));
    TZVVObjectRecord& r = FHeap[size_t(h)];
    r.AutoSize = text->AutoSize();
    r.Editable = !text->ReadOnly();
    r.TextAlign = text->TextAlignment();
    text->SizeToFit(0);
  }
}

void TRadudizVect::ImportCommon(Integer h, TZVLayer* L) {
  TZVVObjectRecord& r = FHeap[size_t(h)];
  r.Style = Byte((L->Visible() ? zvvsVisible : 0) | (L->Selectable() ? zvvsSelectable : 0) |
                 (L->Locked() ? 0 : zvvsMovable | zvvsSizeable));
  r.Transparency = L->Transparency();
  r.BlendOperation = Byte(L->Operation());
  r.Name = L->Name();
  r.Group = L->GroupIndex();
  r.AspectLocked = L->AspectRatioLocked();
  r.Tag = L->Tag();
  if (L->BorderColor() == clNone) {
    r.PenStyle = psClear;
  } else {
    r.PenStyle = psSolid;
    r.Color = L->BorderColor();
  }
  r.PenWidth = L->BorderWidth();
  if (L->FillColor() == clNone) {
    r.BrushStyle = bsClear;
  } else {
    r.BrushStyle = bsSolid;
    r.BrushColor = L->FillColor();
  }
  if (L->SoftShadow()) {
    if (!r.SoftShadow) r.SoftShadow = std::make_unique<TZVVSoftShadow>();
    r.SoftShadow->Assign(*L->SoftShadow());
  }
}

void TRadudizVect::ImportLine(Integer h, TZVLineLayer* L) {
  TZVVObjectRecord& r = FHeap[size_t(h)];
  if (L->LabelFillColor() == clNone) {
    r.LabelFillStyle = 1;
  } else {
    r.LabelFillStyle = 0;
    r.LabelFillColor = L->LabelFillColor();
  }
  const bool framed = L->LabelBorderWidth() > 0 && L->LabelBorderColor() != clNone;
  const Byte shape = L->BorderShape();
  r.LabelShape = !framed                       ? 0
                 : shape == zvshEllipse        ? 3
                 : shape == zvshRectangle      ? 1
                 : shape == zvshRoundRectangle ? 2
                                               : 0;
  FontFromLayer(this, h, L->Font());
  SetObjectText(h, Utf8ToUtf16(L->LabelText()));
  TZVVObjectRecord& s = FHeap[size_t(h)];
  s.TextAlign = L->LabelAlignment();
  if (s.Kind == zvokRuler) s.RulerType = 2;
  else s.LabelAtEnd = L->LabelPosition() == 2;
  s.Editable = !L->ReadOnly();
  if (L->LineStartShape() != 0) s.StartShape = 2;
  if (L->LineEndShape() != 0) s.EndShape = 2;
  s.ShapeLength = L->LineShapeSize();
  if (s.Kind == zvokRuler) {
    s.RulerUnit = L->RulerUnits();
    FloatDigits = GetGlobalSettings()->MeasureDecimals;
  }
}
