// The object heap and its handles, the per-object operations, the selection with groups and
// the shared bitmap list.
#include <algorithm>
#include <cstring>
#include <utility>
#include "Graphics.h"
#include "Icons.h"
#include "radudizproc_colour.h"
#include "zvpens.h"
#include "zvvect.h"

namespace {

// Storage grows in steps of 512 records, with 10 to spare.
constexpr size_t kGrowStep = 512, kGrowSpare = 10;

// The room that adding Count items one by one leaves in the end (each addition at a multiple of
// 512 making room for 512 more and 10), reserved at once.
void GrowForSteps(auto& Vector, size_t Count) {
  if (Count == 0) return;
  // The last multiple of 512 that the size passes while the items are added. From 500 records, 600
  // more end at 1099, so lastStep is 1024 and room is made for 1546. One item added to 300 gives
  // lastStep 0, below the size, and nothing is reserved.
  const size_t lastStep = (Vector.size() + Count - 1) / kGrowStep * kGrowStep;
  if (lastStep >= Vector.size()) Vector.reserve(lastStep + kGrowStep + kGrowSpare);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Handles

const TZVVObjectRecord* TRadudizVect::RecordFor(Integer hobj) const {
  // The common lookup behind the record accessors. Null means a handle that names no single
  // record; a bad index, a heap not yet made or hobjLast on an empty heap throws. An emptied slot
  // inside the heap is still returned, so liveness has to be tested through a key.
  if (hobj == hobjAll || hobj == hobjNone) return nullptr;
  if (hobj == hobjTemplate) return &FTemplate;
  if (hobj < 0 && hobj != hobjLast) throw EZVException("Invalid object index");
  if (!FHeapExists) throw EZVException("Invalid Object Heap");
  if (hobj == hobjLast) {
    if (FHeap.empty()) throw EZVException("Invalid object index");
    return &FHeap.back();
  }
  if (size_t(hobj) >= FHeap.size()) throw EZVException("Invalid object index");
  return &FHeap[size_t(hobj)];
}

// A writable pointer counts as a change: going through CheckedRecord stamps the object as touched,
// while the const overload below leaves the stamps alone.
TZVVObjectRecord* TRadudizVect::GetObjectRecord(Integer hobj) {
  return RecordFor(hobj) ? &CheckedRecord(hobj) : nullptr;
}

const TZVVObjectRecord* TRadudizVect::GetObjectRecord(Integer hobj) const { return RecordFor(hobj); }

// Turns the null of RecordFor into an exception, so the callers can use the reference without a
// test.
const TZVVObjectRecord& TRadudizVect::FoundRecord(Integer hobj) const {
  const TZVVObjectRecord* r = RecordFor(hobj);
  if (!r) throw EZVException("Invalid object index");
  return *r;
}

// Write access without the stamp that CheckedRecord sets: what is written through it does not mark
// the object as touched.
TZVVObjectRecord& TRadudizVect::DrawnRecord(Integer hobj) { return const_cast<TZVVObjectRecord&>(FoundRecord(hobj)); }

// The entry for edits: the record is stamped before the caller changes it. The reference points
// into FHeap, so it must not be kept over anything that may append or remove objects.
TZVVObjectRecord& TRadudizVect::CheckedRecord(Integer hobj) {
  auto& r = const_cast<TZVVObjectRecord&>(FoundRecord(hobj));
  TouchRecord(r);
  return r;
}

void TRadudizVect::TouchObject(Integer hobj) {
  if (hobj < 0 || size_t(hobj) >= FTouchedAt.size()) return;
  uint64_t& at = FTouchedAt[size_t(hobj)];
  // A handle enters the list at its first touch after FTouchedListFrom. With FTouchedListFrom at
  // 40, a stamp of 12 and the clock at 57, the handle is listed and stamped 58; the next touch
  // finds 58 above 40 and lists nothing.
  if (at <= FTouchedListFrom) FTouchedList.push_back(hobj);
  at = ++FTouchClock;
}

// A record outside the heap, such as the template, has the key handle -1, which TouchObject
// ignores.
void TRadudizVect::TouchRecord(const TZVVObjectRecord& R) { TouchObject(KeyOfRecord(R).Handle); }

Integer TRadudizVect::ResolveHandle(Integer hobj) {
  if (hobj != hobjLast) return hobj;
  // Called for its checks: it throws when the heap is missing or empty, so the subtraction below
  // cannot give -1. Other handles pass through this method unchecked.
  RecordFor(hobj);
  return Integer(FHeap.size()) - 1;
}

void TRadudizVect::RepaintUnlessTemplate(Integer hobj) {
  if (hobj != hobjTemplate) Update();
}

// A handle is a slot index and can be used again after a removal; the serial tells the objects
// apart. Serial 0 marks a slot that was emptied or a handle outside the heap.
TRadudizVect::TObjectKey TRadudizVect::KeyOf(Integer hobj) const {
  if (hobj < 0 || size_t(hobj) >= FSerials.size()) return TObjectKey{hobj, 0};
  return TObjectKey{hobj, FSerials[size_t(hobj)]};
}

TZVVObjectRecord* TRadudizVect::LiveRecord(const TObjectKey& Key) {
  // A key outlives its object without harm: if slot 4 was removed and filled again, its new serial
  // differs from the one in the key and the result is null. A key with serial 0 matches nothing
  // here.
  if (Key.Serial == 0 || KeyOf(Key.Handle).Serial != Key.Serial) return nullptr;
  return &FHeap[size_t(Key.Handle)];
}

TRadudizVect::TObjectKey TRadudizVect::KeyOfRecord(const TZVVObjectRecord& R) const {
  const TZVVObjectRecord* first = FHeap.data();
  // The address tells whether the record lives in the heap. The template or a local record lies
  // outside and gets handle -1 with serial 0.
  if (FHeap.empty() || &R < first || &R >= first + FHeap.size()) return TObjectKey{-1, 0};
  return KeyOf(Integer(&R - first));
}

// Finds the record of a key again after code that may have moved or removed it. A record outside
// the heap is R itself; a live one is looked up by serial; a slot that was already emptied is
// returned as long as it has not been filled since. Null means it is gone.
TZVVObjectRecord* TRadudizVect::RecordAgain(const TObjectKey& Key, TZVVObjectRecord& R) {
  if (Key.Handle < 0) return &R;
  if (Key.Serial != 0) return LiveRecord(Key);
  const size_t h = size_t(Key.Handle);
  return h < FHeap.size() && FSerials[h] == 0 ? &FHeap[h] : nullptr;
}

// True when the record was removed as well as when the heap was reallocated: in both cases the
// reference R must no longer be used.
bool TRadudizVect::RecordMoved(const TObjectKey& Key, const TZVVObjectRecord& R) {
  return RecordAgain(Key, const_cast<TZVVObjectRecord&>(R)) != &R;
}

Integer TRadudizVect::GetObjectHandleAt(Integer N) const {
  return N >= 0 && size_t(N) < FOrder.size() ? FOrder[size_t(N)] : -1;
}

// ---------------------------------------------------------------------------------------------
// Adding and removing

Integer TRadudizVect::AppendRecord(size_t Coming) {
  // Coming is the number of records about to be added, this one included, so that a batch reserves
  // once. Zero is taken as one.
  GrowForSteps(FOrder, std::max<size_t>(Coming, 1));
  // The old address is kept just for the comparison at the end; the reserve below may free that
  // storage.
  const TZVVObjectRecord* records = FHeap.data();
  GrowForSteps(FHeap, std::max<size_t>(Coming, 1));
  FHeapExists = true;
  const Integer n = Integer(FHeap.size());
  // FHeap, FSerials and FTouchedAt are parallel and must grow and shrink together, as the other
  // methods index all three with the same handle. The serial comes from a counter that goes on
  // rising, so a handle used again gets a different key.
  FHeap.emplace_back();
  FSerials.push_back(++FLastSerial);
  FTouchedAt.push_back(++FTouchClock);
  FOrder.push_back(n);
  FOrderTouchedAt = FTouchClock;
  if (FHeap.data() != records) HeapMoved();
  return n;
}

void TRadudizVect::HeapMoved() {
  // Each extended object holds a pointer back to its record, which the reallocation left pointing
  // at the old storage.
  for (TZVVObjectRecord& r : FHeap)
    if (r.Extended) r.Extended->Record = &r;
  // A memo being edited lends its record's buffers to the control: lent again from their new place.
  TZVVObjectRecord* edited = EditedRecord();
  if (edited && edited->Kind == zvokMemo && FTextControl) LendMemoBuffers(*FTextControl, *edited);
}

// With no edit running EditingObject is negative, its key has serial 0 and the result is null.
TZVVObjectRecord* TRadudizVect::EditedRecord() { return LiveRecord(KeyOf(EditingObject)); }

Integer TRadudizVect::AddObjectFromTemplate(bool ResetTemplate) {
  const Integer h = AddObjectFromRecord(FTemplate);
  // Reset after the copy was made, so the new object keeps the settings and the next one starts
  // from the defaults.
  if (ResetTemplate) InitObjectRecord(FTemplate);
  ObjectsChanged();
  Update();
  return h;
}

// Announces no change itself: ObjectsChanged is left to the caller, as AddObjectFromTemplate does
// it.
Integer TRadudizVect::AddObjectFromRecord(const TZVVObjectRecord& Source, TRadudizVect* SourceEditor) {
  return AddRecordCopy(Source, SourceEditor, 1);
}

Integer TRadudizVect::AddRecordCopy(const TZVVObjectRecord& Source, TRadudizVect* SourceEditor, size_t Coming) {
  // A source inside the heap is found again after the heap grew.
  const bool inHeap = !FHeap.empty() && &Source >= FHeap.data() && &Source < FHeap.data() + FHeap.size();
  // An index survives the reallocation that AppendRecord may cause, where the reference Source
  // would point into freed storage.
  const size_t sourceIndex = inHeap ? size_t(&Source - FHeap.data()) : 0;
  const Integer n = AppendRecord(Coming);
  TZVVObjectRecord& c = FHeap.back();
  // Plain fields by value; everything the source owns is copied below, user data never.
  const TZVVObjectRecord& s = inHeap ? FHeap[sourceIndex] : Source;
  // The fields are listed one by one, so a field added to the record has to be added here or in
  // CopyOwnedData, or copies lose it. BitmapIndex is left out on purpose: it is a counted
  // reference, and copying the number alone would leave the count one short.
  c.Left = s.Left, c.Top = s.Top, c.Right = s.Right, c.Bottom = s.Bottom;
  c.Kind = s.Kind, c.Transparency = s.Transparency, c.AspectLocked = s.AspectLocked;
  c.BlendOperation = s.BlendOperation, c.LayerIndex = s.LayerIndex;
  c.StartShape = s.StartShape, c.EndShape = s.EndShape, c.ShapeWidth = s.ShapeWidth, c.ShapeLength = s.ShapeLength;
  c.LabelFillColor = s.LabelFillColor, c.LabelFillStyle = s.LabelFillStyle, c.LabelAtEnd = s.LabelAtEnd;
  c.LabelShape = s.LabelShape, c.LabelRect = s.LabelRect;
  c.Color = s.Color, c.PenStyle = s.PenStyle, c.PenWidth = s.PenWidth, c.BrushColor = s.BrushColor;
  c.BrushStyle = s.BrushStyle, c.Highlight = s.Highlight, c.ArcStart = s.ArcStart, c.ArcEnd = s.ArcEnd;
  c.BitmapBorder = s.BitmapBorder, c.TextQuality = s.TextQuality, c.TextAlign = s.TextAlign;
  c.AutoSize = s.AutoSize, c.SingleFormat = s.SingleFormat, c.CharAngle = s.CharAngle, c.FitToPath = s.FitToPath;
  c.Editable = s.Editable, c.Mirror180 = s.Mirror180, c.MemoLineSpacing = s.MemoLineSpacing;
  c.MemoBorderColor = s.MemoBorderColor, c.MemoBorderStyle = s.MemoBorderStyle;
  c.MemoLineHeight = s.MemoLineHeight, c.MemoHasBitmap = s.MemoHasBitmap, c.MemoMargins = s.MemoMargins;
  c.MemoTextBackStyle = s.MemoTextBackStyle, c.Tag = s.Tag, c.Style = s.Style, c.RulerUnit = s.RulerUnit;
  c.RulerType = s.RulerType, c.PolyMinX = s.PolyMinX, c.PolyMinY = s.PolyMinY, c.PolyMaxX = s.PolyMaxX;
  c.PolyMaxY = s.PolyMaxY, c.PolyClosed = s.PolyClosed, c.DragStartRect = s.DragStartRect;
  c.DrawnRect = s.DrawnRect, c.DrawnPenWidth = s.DrawnPenWidth, c.Group = s.Group;
  CopyOwnedData(s, c, n, SourceEditor ? SourceEditor : this);
  return n;
}

// Second half of AddRecordCopy: gives the copy its own shadow, extended object, texts and points,
// and its share of a picture. Both s and c may be slots of the heap, so nothing called from here
// may append a record.
void TRadudizVect::CopyOwnedData(const TZVVObjectRecord& s, TZVVObjectRecord& c, Integer n, TRadudizVect* From) {
  // The copy gets a shadow object even when the source has none; it then holds the default
  // settings.
  c.SoftShadow = std::make_unique<TZVVSoftShadow>();
  if (s.SoftShadow) c.SoftShadow->Assign(*s.SoftShadow);
  if (s.Kind == zvokExtended && s.Extended) {
    c.Extended = s.Extended->Clone();
    if (c.Extended) {
      // The clone is tied to its new home: this editor, the new record and the new handle. Clone
      // may give null, hence the test.
      c.Extended->Owner = this;
      c.Extended->Record = &c;
      c.Extended->SetHandle(n);
    }
  }
  if (s.Kind == zvokBitmap || (s.Kind == zvokMemo && s.MemoHasBitmap)) {
    // A picture index has a meaning just within one editor's list. In the same editor the index is
    // passed on; from another editor the picture itself is fetched and stored in this list.
    if (From == this) SetObjectBitmapIndex(n, s.BitmapIndex);
    else if (TZVBitmap* b = From->GetObjectBitmap(s.BitmapIndex)) SetObjectBitmap(n, b);
  }
  const TZVVObjectRecord& src = s;
  if (src.Kind == zvokText || src.Kind == zvokLineLabel || src.Kind == zvokExtended) {
    // These kinds get an empty text where the source has none, so the copy's Text is set. A memo
    // below keeps an unset text unset.
    c.Text = src.Text.value_or(std::u16string());
    c.Font = src.Font;
    c.PathPoints = src.PathPoints;
  } else if (src.Kind == zvokMemo) {
    c.Text = src.Text;
    c.Font = src.Font;
    // Formats go along with the character data: without that data the copy's formats stay unset,
    // whatever the source holds.
    if (!src.MemoCharData.empty()) {
      c.MemoCharData = src.MemoCharData;
      c.MemoFormats = src.MemoFormats.value_or(std::vector<TZVCharFormat>());
    }
  } else if (src.Kind == zvokRuler || src.Kind == zvokAngle) {
    c.Font = src.Font;
  }
  c.Name = src.Name.value_or(std::string());
  // For the excluded kinds the order of the corners is kept as it was given. The others are put
  // upright: a box from (90, 40) to (10, 70) becomes Left 10, Top 40, Right 90, Bottom 70.
  if (c.Kind != zvokLine && c.Kind != zvokRuler && c.Kind != zvokPolyline && c.Kind != zvokLineLabel) {
    if (c.Left > c.Right) std::swap(c.Left, c.Right);
    if (c.Top > c.Bottom) std::swap(c.Top, c.Bottom);
  }
  if (c.Kind == zvokPolyline) {
    c.PolyPoints.reserve(src.PolyPoints.size());
    c.PolyPoints.assign(src.PolyPoints.begin(), src.PolyPoints.end());
  } else {
    // AddRecordCopy already copied the polyline bounds with the plain fields; for the other kinds
    // they are cleared again here.
    c.PolyMinX = c.PolyMinY = c.PolyMaxX = c.PolyMaxY = 0;
    c.AnglePoints = src.AnglePoints;
  }
}

void TRadudizVect::RemoveVectorObject(Integer hobj) {
  // The handle is taken before the cancel, which removes an angle left unfinished: removing that
  // angle by its handle (or as the last slot) is then done.
  if (hobj != hobjAllSelected) {
    hobj = ResolveHandle(hobj);
    // Checks the handle and throws on a bad one before anything is cancelled or a snapshot is
    // taken.
    CheckedRecord(hobj);
  }
  const Integer unfinishedAngle = DrawingAngle;
  // So is the selection: a polyline the cancel ends is selected by it, and was not asked for.
  // The objects are known by their keys: the handlers of the events below may remove them.
  std::vector<TObjectKey> keys;
  if (hobj == hobjAllSelected)
    for (Integer h : FSelection) keys.push_back(KeyOf(h));
  else keys.push_back(KeyOf(hobj));
  CancelInteraction();
  // The cancel above already removed this object. Its slot may even be gone from the heap, so
  // going on would act on a handle without an object.
  if (hobj >= 0 && hobj == unfinishedAngle) return;
  // The snapshot still holds the object.
  SaveUndoBeforeEdit();
  ObjectsChanging();
  // Every selected object goes: deselecting the first takes its whole group out of the
  // selection, so the list is taken before anything is removed. An object a handler removed
  // already is gone (its slot may hold a handler's new object); a removed object's handle
  // asked for acts on its emptied record.
  for (const TObjectKey& k : keys)
    if (LiveRecord(k) || (k.Serial == 0 && size_t(k.Handle) < FHeap.size())) RemoveOneObject(k.Handle);
  // A removal that removed nothing (no selection, an emptied record) keeps no step.
  SettleSnapshot(FPressSnapshot, true);
  Update();
}

void TRadudizVect::RemoveOneObject(Integer hobj) {
  // Taken before the deselection, whose event can run a handler that removes or adds objects;
  // comparing serials afterwards shows whether the slot still holds the same object.
  const TObjectKey key = KeyOf(hobj);
  // Throws on a handle outside the heap before any state is changed.
  FoundRecord(hobj);
  // Ends any drawing of it: nothing goes on with an object that is not there.
  if (hobj == FDrawingPolyline) FDrawingPolyline = -1, FDrawKind = zvokNone;
  if (hobj == DrawingAngle) DrawingAngle = -1;
  DeselectVectorObject(hobj);
  // A handler of the selection's event removed it already: it is gone.
  if (key.Serial != 0 && !LiveRecord(key)) return;
  ++FRemovedObjects;
  // A handle that stayed selected (its style no longer selectable) leaves too.
  std::erase(FSelection, hobj);
  FreeObjectResources(CheckedRecord(hobj));
  RemoveFromOrder(hobj);
  // Serial 0 marks the slot as empty and makes older keys to the object fail.
  FSerials[size_t(hobj)] = 0;
  // Just the last slot can leave the heap, since the handles of the other objects are their
  // indexes and must not shift. Removing handle 2 of 5 leaves 5 slots with one empty; removing
  // handle 4 leaves 4. One slot goes at a time, even if the one before it is empty too.
  if (size_t(hobj) + 1 == FHeap.size()) {
    FHeap.pop_back();
    FSerials.pop_back();
    FTouchedAt.pop_back();
  }
  ObjectsChanged();
}

void TRadudizVect::RemoveFromOrder(Integer hobj) {
  auto it = std::find(FOrder.begin(), FOrder.end(), hobj);
  // An emptied slot has no entry in the order, and then the order's stamp stays as it is.
  if (it == FOrder.end()) return;
  FOrder.erase(it);
  FOrderTouchedAt = ++FTouchClock;
  std::vector<Integer> order;
  // The list is rebuilt with room for 522 more than it holds: with 10 handles left, room for 532.
  order.reserve(FOrder.size() + kGrowStep + kGrowSpare);
  order.assign(FOrder.begin(), FOrder.end());
  FOrder.swap(order);
}

void TRadudizVect::RemoveAllObjects() {
  CancelInteraction();
  SaveUndoBeforeEdit();
  ObjectsChanging();
  // Going by the order skips the slots emptied earlier, whose resources were freed when their
  // objects were removed.
  for (Integer h : FOrder) FreeObjectResources(FHeap[size_t(h)]);
  FRemovedObjects += FOrder.size();
  // Cleared directly, so this step itself fires no selection event.
  FSelection.clear();
  FOrder.clear();
  FOrder.shrink_to_fit();
  FHeap.clear();
  FHeap.shrink_to_fit();
  // FLastSerial is not reset: new objects will use handles from 0 again, and a key kept from
  // before must not match them.
  FSerials.clear();
  FTouchedAt.clear();
  TouchPictures();
  FOrderTouchedAt = FTouchClock;
  // From here a lookup by index or hobjLast throws until AppendRecord makes the heap again; the
  // template stays reachable.
  FHeapExists = false;
  // Nothing is drawn on any more (a handler of the events above may have started a drawing).
  FDrawingPolyline = DrawingAngle = -1;
  // The template keeps its picture; every other bitmap goes.
  std::unique_ptr<TZVBitmap> kept;
  // The picture is moved out before the list is cleared and comes back as entry 0 with one
  // reference, the template's own. Without one, the list starts with a single empty entry.
  if (FTemplate.BitmapIndex >= 0 && size_t(FTemplate.BitmapIndex) < FBitmaps.size())
    kept = std::move(FBitmaps[size_t(FTemplate.BitmapIndex)].Bitmap);
  FBitmaps.clear();
  FTemplate.BitmapIndex = -1;
  if (kept) {
    FBitmaps.push_back(TZVVBitmap{std::move(kept), 1});
    FTemplate.BitmapIndex = 0;
  } else {
    FBitmaps.emplace_back();
  }
  ObjectsChanged();
  // Emptying an editor that held nothing keeps no step.
  SettleSnapshot(FPressSnapshot, true);
  Update();
}

// Empties a record in place; its slot may stay in the heap. The index is set to -1 after the
// release, so a second call for the same record cannot take a reference away from another object
// sharing the picture.
void TRadudizVect::FreeObjectResources(TZVVObjectRecord& r) {
  TouchRecord(r);
  ReleaseBitmap(r.BitmapIndex);
  r.BitmapIndex = -1;
  r.Name.reset();
  r.Font.reset();
  r.Text.reset();
  r.MemoCharData = {};
  r.MemoFormats.reset();
  r.PathPoints = {};
  r.PolyPoints = {};
  r.PolyMinX = r.PolyMinY = r.PolyMaxX = r.PolyMaxY = 0;
  r.DrawnPoints = {};
  r.SoftShadow.reset();
  r.Extended.reset();
  r.UserData = {};
  // Comes last, when the text, character data and formats have all been dropped.
  MemoBuffersReplaced(r);
}

// ---------------------------------------------------------------------------------------------
// Per-object settings

void TRadudizVect::SetObjectKind(Integer hobj, TZVVObjectKind Kind) {
  TZVVObjectRecord& r = CheckedRecord(hobj);
  r.Kind = Kind;
  const bool textual = Kind == zvokText || Kind == zvokLineLabel || Kind == zvokExtended;
  if (textual || Kind == zvokRuler || Kind == zvokAngle || Kind == zvokMemo) {
    // A font the object already has is kept; just a missing one is taken from the template. In the
    // same way an existing text survives the change of kind.
    if (!r.Font) r.Font = FTemplate.Font;
  }
  if (textual && !r.Text) r.Text = std::u16string();
  RepaintUnlessTemplate(hobj);
}

void TRadudizVect::SetObjectText(Integer hobj, const std::u16string& Text) {
  TZVVObjectRecord& r = CheckedRecord(hobj);
  // Plain text replaces the memo's formatted content, so the old character data and formats must
  // go with it.
  r.MemoCharData = {};
  r.MemoFormats.reset();
  std::u16string t;
  t.reserve(Text.size());
  // Carriage returns are dropped and line feeds kept: "a", 13, 10, "b" is stored as "a", 10, "b".
  for (char16_t ch : Text)
    if (ch != 13) t.push_back(ch);
  r.Text = std::move(t);
  MemoBuffersReplaced(r);
  // A plain text with AutoSize gets its box from the measured extent, with Left and Top fixed:
  // Left 100 and a width of 80 give Right 180. Text along a path keeps its box. The measuring
  // canvas is separate from the view's.
  if (r.AutoSize && r.Kind == zvokText && r.PathPoints.empty()) {
    std::unique_ptr<TZVEmptyCanvas> c = std::make_unique<TZVEmptyCanvas>();
    ApplyFont(c.get(), r, r.Font ? r.Font->lfHeight : 0, 0);
    TSize sz{0, 0};
    c->GetTextExtentW(*r.Text, sz);
    r.Right = r.Left + sz.cx;
    r.Bottom = r.Top + sz.cy;
  }
  RepaintUnlessTemplate(hobj);
}

void TRadudizVect::SetObjectName(Integer hobj, const std::string& Name) {
  CheckedRecord(hobj).Name = Name;
  RepaintUnlessTemplate(hobj);
}

void TRadudizVect::SetObjectFont(Integer hobj, TFont* Font) {
  TZVVObjectRecord& r = CheckedRecord(hobj);
  TLogFontW lf;
  lf.lfHeight = Font->Height();
  // The one orientation of the font sets both angles of the record.
  lf.lfEscapement = lf.lfOrientation = Font->Orientation();
  lf.lfWeight = Font->Style().Contains(fsBold) ? 700 : 400;
  lf.lfItalic = Font->Style().Contains(fsItalic);
  lf.lfUnderline = Font->Style().Contains(fsUnderline);
  lf.lfStrikeOut = Font->Style().Contains(fsStrikeOut);
  lf.lfCharSet = Byte(Font->Charset());
  const std::string& n = Font->Name();
  // Stops at 31 characters to leave room for the closing zero of the face name. Each byte of the
  // name becomes one character.
  for (size_t i = 0; i < n.size() && i < 31; ++i) lf.lfFaceName[i] = char16_t(Byte(n[i]));
  r.Font = lf;
  // The logical font has no colour, so the font's colour goes into the record's own field.
  r.Color = Font->Color();
  RepaintUnlessTemplate(hobj);
}

void TRadudizVect::SetObjectFontHeight(Integer hobj, Integer Height) {
  TZVVObjectRecord& r = CheckedRecord(hobj);
  // An object without a font is left without one, unlike the name and style setters below, which
  // create a default font first.
  if (r.Font) r.Font->lfHeight = Height;
  RepaintUnlessTemplate(hobj);
}

void TRadudizVect::SetObjectFontName(Integer hobj, const std::string& Name) {
  TZVVObjectRecord& r = CheckedRecord(hobj);
  if (!r.Font) r.Font = TLogFontW{};
  // The whole field is cleared first: "Arial" written over "Courier New" would otherwise read
  // "Arialer New".
  std::fill(std::begin(r.Font->lfFaceName), std::end(r.Font->lfFaceName), u'\0');
  for (size_t i = 0; i < Name.size() && i < 31; ++i) r.Font->lfFaceName[i] = char16_t(Byte(Name[i]));
  RepaintUnlessTemplate(hobj);
}

TFontStyles TRadudizVect::GetObjectFontStyles(Integer hobj) {
  const TZVVObjectRecord& r = FoundRecord(hobj);
  TFontStyles s;
  if (!r.Font) return s;
  // Weight 700 alone counts as bold. A font of weight 600 is reported without fsBold, and writing
  // the result back with SetObjectFontStyles sets it to 400.
  if (r.Font->lfWeight == 700) s.Include(fsBold);
  if (r.Font->lfItalic) s.Include(fsItalic);
  if (r.Font->lfUnderline) s.Include(fsUnderline);
  if (r.Font->lfStrikeOut) s.Include(fsStrikeOut);
  return s;
}

void TRadudizVect::SetObjectFontStyles(Integer hobj, TFontStyles Styles) {
  TZVVObjectRecord& r = CheckedRecord(hobj);
  if (!r.Font) r.Font = TLogFontW{};
  r.Font->lfWeight = Styles.Contains(fsBold) ? 700 : 400;
  r.Font->lfItalic = Styles.Contains(fsItalic);
  r.Font->lfUnderline = Styles.Contains(fsUnderline);
  r.Font->lfStrikeOut = Styles.Contains(fsStrikeOut);
  RepaintUnlessTemplate(hobj);
}

void TRadudizVect::SetObjectUserData(Integer hobj, const void* Data, Integer Length) {
  TZVVObjectRecord& r = CheckedRecord(hobj);
  // Null data or a length of zero or less empties the buffer. Otherwise the bytes are copied, and
  // the caller keeps its own. User data does not show, so nothing is repainted.
  if (!Data || Length <= 0) {
    r.UserData.clear();
    return;
  }
  const Byte* p = static_cast<const Byte*>(Data);
  r.UserData.assign(p, p + Length);
}

void TRadudizVect::SetObjectUserDataLength(Integer hobj, Integer Length) {
  // Bytes within the new length are kept and added ones are zero; a negative length counts as
  // zero.
  CheckedRecord(hobj).UserData.resize(size_t(std::max(Length, 0)), 0);
}

void TRadudizVect::SetPolylineClosed(Integer hobj, bool Closed) {
  CheckedRecord(hobj).PolyClosed = Closed;
  RepaintUnlessTemplate(hobj);
}

Integer TRadudizVect::GetPolylinePointCount(Integer hobj) { return FoundRecord(hobj).PolyCount(); }

TPoint TRadudizVect::GetPolylinePoint(Integer hobj, Integer N) {
  const TZVVObjectRecord& r = FoundRecord(hobj);
  if (N < 0 || N >= r.PolyCount()) return TPoint{-1, -1};
  // The stored points keep their coordinates when the object is resized, so each is mapped from
  // the polyline bounds to the current rectangle. With bounds 100 to 200 and a rectangle from 50
  // to 250 the scale is 2, and X 125 becomes 25 * 2 + 50 = 100. A span of zero uses scale 1, which
  // avoids a division by zero.
  const Integer spanX = r.PolyMaxX - r.PolyMinX, spanY = r.PolyMaxY - r.PolyMinY;
  const double sx = spanX != 0 ? double(r.Right - r.Left) / spanX : 1.0;
  const double sy = spanY != 0 ? double(r.Bottom - r.Top) / spanY : 1.0;
  const TPoint& p = r.PolyPoints[size_t(N)];
  return TPoint{Integer(Round((p.X - r.PolyMinX) * sx)) + r.Left, Integer(Round((p.Y - r.PolyMinY) * sy)) + r.Top};
}

void TRadudizVect::AddPolylinePoint(Integer hobj, Integer X, Integer Y) {
  TZVVObjectRecord& r = CheckedRecord(hobj);
  // A point equal to the last one is dropped, so repeated calls at one place add no segment of
  // zero length.
  if (!r.PolyPoints.empty() && r.PolyPoints.back().X == X && r.PolyPoints.back().Y == Y) return;
  // Room grows to twice the count plus two: 2, then 6, then 14 points.
  if (r.PolyPoints.size() == r.PolyPoints.capacity()) r.PolyPoints.reserve(2 * (r.PolyPoints.size() + 1));
  r.PolyPoints.push_back(TPoint{X, Y});
  r.Left = std::min(r.Left, X), r.Top = std::min(r.Top, Y);
  r.Right = std::max(r.Right, X), r.Bottom = std::max(r.Bottom, Y);
  // With the bounds equal to the rectangle, GetPolylinePoint returns the stored points unscaled.
  r.PolyMinX = r.Left, r.PolyMinY = r.Top, r.PolyMaxX = r.Right, r.PolyMaxY = r.Bottom;
  if (hobj != hobjTemplate) RepaintObject(ResolveHandle(hobj));
}

void TRadudizVect::ClearPolylinePoints(TZVVObjectRecord& Record) {
  TouchRecord(Record);
  Record.PolyPoints = {};
  Record.PolyMinX = Record.PolyMinY = Record.PolyMaxX = Record.PolyMaxY = 0;
}

TRect TRadudizVect::AngleBox(const std::array<TPoint, 3>& P) {
  // The middle point is the vertex, and the box is centred on it. For (20, 90), (50, 60), (80, 70)
  // the half width is |50 - 80| = 30 and the half height |60 - 90| = 30, which gives (20, 30, 80,
  // 90).
  const Integer vx = P[1].X, vy = P[1].Y;
  const Integer dx = std::abs(vx - std::max(P[0].X, P[2].X)), dy = std::abs(vy - std::max(P[0].Y, P[2].Y));
  return TRect{vx - dx, vy - dy, vx + dx, vy + dy};
}

void TRadudizVect::SetAnglePoints(Integer hobj, const std::vector<TPoint>& Points) {
  // Tested before the record is looked up, so a wrong count changes nothing.
  if (Points.size() != 3) throw EZVException("Invalid Points array size");
  TZVVObjectRecord& r = CheckedRecord(hobj);
  r.AnglePoints = {Points[0], Points[1], Points[2]};
  const TRect b = AngleBox(r.AnglePoints);
  r.Left = b.Left, r.Top = b.Top, r.Right = b.Right, r.Bottom = b.Bottom;
  Update();
}

Integer TRadudizVect::GetObjectLayer(Integer hobj) { return FoundRecord(hobj).LayerIndex; }

// ---------------------------------------------------------------------------------------------
// Selection

Integer TRadudizVect::GetSelectedHandle(Integer N) const {
  return N >= 0 && size_t(N) < FSelection.size() ? FSelection[size_t(N)] : -1;
}

void TRadudizVect::FireSelectObject() {
  if (OnSelectObject) OnSelectObject(this);
}

void TRadudizVect::SelectVectorObject(Integer hobj, bool WithGroup) {
  // The group is added without events, so selecting an object with its group fires one event,
  // after the selection is complete. It also fires when the object is not selectable and nothing
  // was added.
  AddToSelection(hobj, WithGroup);
  FireSelectObject();
}

void TRadudizVect::AddToSelection(Integer hobj, bool WithGroup) {
  hobj = ResolveHandle(hobj);
  const TZVVObjectRecord& r = FoundRecord(hobj);
  if (!(r.Style & zvvsSelectable)) return;
  // A handle already listed is not listed twice: removing the object takes out its one entry.
  if (std::find(FSelection.begin(), FSelection.end(), hobj) == FSelection.end()) FSelection.push_back(hobj);
  if (WithGroup) SelectGroup(r.Group, true);
}

void TRadudizVect::SelectGroup(Integer Group, bool Select) {
  // Group 0 means no group; without this test all ungrouped objects would be selected together.
  if (Group == 0) return;
  // Deselecting fires the selection's event: the members are known by their keys.
  std::vector<TObjectKey> members;
  for (Integer h : FOrder) members.push_back(KeyOf(h));
  for (const TObjectKey& k : members) {
    // Looked up anew at each step, since a handler fired by an earlier deselection may have
    // removed the object or moved the heap.
    const TZVVObjectRecord* r = LiveRecord(k);
    if (!r || r->Group != Group || !(r->Style & zvvsSelectable)) continue;
    const bool listed = std::find(FSelection.begin(), FSelection.end(), k.Handle) != FSelection.end();
    if (Select && !listed) FSelection.push_back(k.Handle);
    else if (!Select) RemoveFromSelection(k.Handle, false);
  }
}

bool TRadudizVect::IsVectorObjectSelected(Integer hobj) {
  hobj = ResolveHandle(hobj);
  return std::find(FSelection.begin(), FSelection.end(), hobj) != FSelection.end();
}

void TRadudizVect::RemoveFromSelection(Integer hobj, bool WithGroup) {
  hobj = ResolveHandle(hobj);
  auto it = std::find(FSelection.begin(), FSelection.end(), hobj);
  if (it == FSelection.end()) return;
  // Taken out before its group is handled, so the pass over the group finds it unlisted and does
  // not remove it a second time. Deselecting one of three selected members fires three events: one
  // for each of the other two, then its own.
  FSelection.erase(it);
  if (WithGroup) SelectGroup(FoundRecord(hobj).Group, false);
  FireSelectObject();
}

void TRadudizVect::DeselectVectorObject(Integer hobj) { RemoveFromSelection(hobj, true); }

void TRadudizVect::ClearSelection() {
  // All at once, so one event is fired whatever the number of objects, also when nothing was
  // selected.
  FSelection.clear();
  FireSelectObject();
}

void TRadudizVect::DeselectAllVectorObjects() {
  ClearSelection();
  Update();
}

void TRadudizVect::CancelInteraction() {
  FRubberKind = zvokNone;
  FDrawKind = zvokNone;
  FGrip = 0;
  FOver = -1;
  // By their keys: the events of the end of an edit may remove them.
  const TObjectKey polyline = KeyOf(FDrawingPolyline), angle = KeyOf(DrawingAngle);
  TKeptSnapshot angleSnapshot = std::exchange(FAngleSnapshot, {});
  // Cleared before the edit ends, as its event can run handlers: they find no drawing in progress.
  // With none running the keys above have serial 0 and both branches below are skipped.
  FDrawingPolyline = -1;
  DrawingAngle = -1;
  Dragging = false;
  EndEditingInPlace();
  // During destruction the polyline and the angle are left alone, so no finishing or removal runs.
  if (ComponentState().Contains(csDestroying)) return;
  // A polyline drawn so far stays, announced as Esc announces it: whoever counts new objects
  // sees it however its drawing ended.
  if (LiveRecord(polyline)) {
    // Set again because FinishPolyline has no argument and has to find the polyline here.
    FDrawingPolyline = polyline.Handle;
    FinishPolyline();
  }
  // An angle short of its third point has no shape to show or catch a click by (its box is the
  // empty placeholder) and was never announced: it goes, and with it the step its first click
  // took when the objects are as they were then (an edit ended above announces a change also
  // when it made none).
  if (LiveRecord(angle)) {
    // Compared before the removal, which calls ObjectsChanged itself and would make the angle's
    // own removal look like an edit.
    const bool announced = FChangeCount != angleSnapshot.Changes;
    RemoveOneObject(angle.Handle);
    SettleSnapshot(angleSnapshot, announced);
    Update();
  } else {
    KeepSnapshot(angleSnapshot);
  }
}

void TRadudizVect::EndEditingInPlace() {
  if (EditingObject < 0) return;
  // EndTextEdit clears the edited handle before its event: an edit a handler starts stays.
  EndTextEdit();
  Update();
}

// ---------------------------------------------------------------------------------------------
// Shared bitmaps

void TRadudizVect::ReleaseBitmap(Integer Index) {
  if (Index < 0 || size_t(Index) >= FBitmaps.size()) return;
  TouchPictures();
  TZVVBitmap& e = FBitmaps[size_t(Index)];
  // At the last reference the picture is freed but its entry stays, because the records hold
  // indexes into the list. FreeBitmapSlot fills such an entry again and PackSharedBitmaps closes
  // the gaps.
  if (e.RefCount <= 1) {
    e.Bitmap.reset();
    e.RefCount = 0;
  } else {
    --e.RefCount;
  }
}

// An entry counts as free as long as it has no picture, so the caller must store one before asking
// again, or it gets the same index. Adding an entry may move the list: references to entries must
// be taken afterwards.
Integer TRadudizVect::FreeBitmapSlot() {
  TouchPictures();
  for (size_t i = 0; i < FBitmaps.size(); ++i)
    if (!FBitmaps[i].Bitmap) return Integer(i);
  FBitmaps.emplace_back();
  return Integer(FBitmaps.size()) - 1;
}

void TRadudizVect::SetObjectBitmap(Integer hobj, TZVBitmap* Bitmap) {
  TZVVObjectRecord& r = CheckedRecord(hobj);
  TouchPictures();
  ReleaseBitmap(r.BitmapIndex);
  r.BitmapIndex = -1;
  if (Bitmap) {
    // With sharing on, an entry with the same content gets one more reference instead of a second
    // copy. Without a match, or with sharing off, the object gets a copy of its own and the caller
    // keeps its bitmap. A null bitmap leaves the object without a picture.
    if (FShareBitmaps) {
      for (Integer i = Integer(FBitmaps.size()) - 1; i >= 0; --i) {
        TZVVBitmap& e = FBitmaps[size_t(i)];
        if (e.Bitmap && SameBitmapContent(e.Bitmap.get(), Bitmap)) {
          ++e.RefCount;
          r.BitmapIndex = i;
          break;
        }
      }
    }
    if (r.BitmapIndex < 0) {
      const Integer slot = FreeBitmapSlot();
      FBitmaps[size_t(slot)].Bitmap = std::make_unique<TZVBitmap>();
      FBitmaps[size_t(slot)].Bitmap->AssignFrom(Bitmap, false);
      FBitmaps[size_t(slot)].RefCount = 1;
      r.BitmapIndex = slot;
    }
  }
  RepaintUnlessTemplate(hobj);
}

void TRadudizVect::SetObjectBitmapIndex(Integer hobj, Integer Index) {
  TZVVObjectRecord& r = CheckedRecord(hobj);
  TouchPictures();
  // Kept before the release: the entry may be the object's own.
  TZVBitmap* source = Index >= 0 && size_t(Index) < FBitmaps.size() ? FBitmaps[size_t(Index)].Bitmap.get() : nullptr;
  if (FShareBitmaps && source) {
    // Counted up before the release: if the object already uses this entry alone, the count goes
    // from 1 to 2 and back to 1, where the other order would free the picture.
    ++FBitmaps[size_t(Index)].RefCount;
    ReleaseBitmap(r.BitmapIndex);
    r.BitmapIndex = Index;
    return;
  }
  std::unique_ptr<TZVBitmap> copy;
  // With sharing off the copy is made before the release, which may free the source. An index
  // without a picture leaves the object with none.
  if (source) {
    copy = std::make_unique<TZVBitmap>();
    copy->AssignFrom(source, false);
  }
  ReleaseBitmap(r.BitmapIndex);
  r.BitmapIndex = -1;
  if (!copy) return;
  const Integer slot = FreeBitmapSlot();
  FBitmaps[size_t(slot)].Bitmap = std::move(copy);
  FBitmaps[size_t(slot)].RefCount = 1;
  r.BitmapIndex = slot;
}

TZVBitmap* TRadudizVect::GetObjectBitmap(Integer Index) {
  TZVBitmap* b = PictureAt(Index);
  // The caller gets a pointer it can write through, so the pictures count as touched. PictureAt
  // gives the same picture without that mark.
  if (b) TouchPictures();
  return b;
}

TZVBitmap* TRadudizVect::PictureAt(Integer Index) const {
  if (Index < 0 || size_t(Index) >= FBitmaps.size()) return nullptr;
  return FBitmaps[size_t(Index)].Bitmap.get();
}

void TRadudizVect::SetObjectBitmapFromIcon(Integer hobj, Integer IconId, Integer Width, Integer Height) {
  // At least one pixel each way. If the icon is not found or cannot be drawn, the object still
  // gets this white bitmap.
  TZVBitmap b(std::max(Width, 1), std::max(Height, 1), zv24RGB);
  b.Fill(0xFFFFFF);
  if (const TPlatformIcon* icon = LoadStockIcon(IconId)) {
    TBitmap* tb = b.GetTBitmap();
    std::vector<Byte> alpha;
    if (tb && DrawIconEx(tb, 0, 0, *icon, Width, Height, &alpha)) {
      // The alpha bytes lie row by row: at width 32, the pixel x 3, y 2 is byte 2 * 32 + 3 = 67.
      TZVBitmap* a = b.GetAlphaChannel();
      for (Integer y = 0; y < Height; ++y)
        for (Integer x = 0; x < Width; ++x) a->SetPixel8(x, y, alpha[size_t(y) * size_t(Width) + size_t(x)]);
    }
  }
  SetObjectBitmap(hobj, &b);
}

void TRadudizVect::PackSharedBitmaps() {
  // Every save packs first: a list with no free slot is left as it is, untouched.
  if (std::all_of(FBitmaps.begin(), FBitmaps.end(), [](const TZVVBitmap& e) { return e.Bitmap != nullptr; })) return;
  TouchPictures();
  // Maps old indexes to new ones. Entries A, empty, B give 0, -1, 1, so a record that held 2 now
  // holds 1. The reference counts move along with their entries.
  std::vector<Integer> newIndex(FBitmaps.size(), -1);
  TZVArrayOfTZVVBitmap packed;
  for (size_t i = 0; i < FBitmaps.size(); ++i) {
    if (!FBitmaps[i].Bitmap) continue;
    newIndex[i] = Integer(packed.size());
    packed.push_back(std::move(FBitmaps[i]));
  }
  FBitmaps = std::move(packed);
  auto renumber = [&](TZVVObjectRecord& r) {
    if (r.BitmapIndex >= 0 && size_t(r.BitmapIndex) < newIndex.size()) r.BitmapIndex = newIndex[size_t(r.BitmapIndex)];
  };
  // The template and the objects in the order are all renumbered; emptied slots already hold -1.
  // An index kept anywhere else over this call would point to the wrong entry.
  renumber(FTemplate);
  for (Integer h : FOrder) renumber(FHeap[size_t(h)]);
}
