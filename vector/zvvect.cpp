// The editor's life: construction with its template and options, destruction, the notifications
// and the options that repaint.
#include "zvvect.h"
#include "zvedit.h"
#include "zvtextctrl.h"
#include "zvwindowhelpers.h"

#include "Icons.h"
#include "Messages.h"

// Builds and tears down the vector editor, fills the template record with its defaults, and passes
// changes on to the application. ObjectsChanging and ObjectsChanged work as a pair around an edit
// and share a flag, so that one edit is announced once. Most option setters store their value and
// call Update, which repaints the view and then puts the in-place text control back over its
// object.
bool (*ZVVectPrimaryButtonDown)() = IsPrimaryMouseButtonDown;

void InitObjectRecord(TZVVObjectRecord& R) {
  R.Left = 0, R.Top = 0, R.Right = 63, R.Bottom = 63;
  R.StartShape = 0, R.EndShape = 0;
  R.ShapeWidth = 10, R.ShapeLength = 20;
  R.LabelFillColor = 0xFFFFFF;
  R.LabelFillStyle = 0;
  R.LabelAtEnd = true;
  R.LabelShape = 1;
  R.Color = 0xFFFFFF;
  R.PenStyle = 0;
  R.PenWidth = 1;
  R.BrushColor = 0xFFFFFF;
  R.BrushStyle = 1;
  R.Highlight = false;
  // The default arc is a full turn, 0 to 2 pi radians.
  R.ArcStart = 0, R.ArcEnd = 6.283185307179586;
  R.BitmapBorder = false;
  R.TextQuality = 0, R.TextAlign = 0;
  R.AutoSize = false, R.SingleFormat = true;
  R.CharAngle = -10;
  R.FitToPath = true;
  R.Mirror180 = false;
  R.MemoLineSpacing = 0;
  R.MemoBorderColor = 0xFFFFFF;
  R.MemoBorderStyle = 0;
  R.MemoLineHeight = 0;
  R.MemoHasBitmap = false;
  R.MemoMargins = {0, 0, 0, 0};
  R.MemoTextBackStyle = 0;
  R.Group = 0;
}

TRadudizVect::TRadudizVect(TComponent* AOwner) : TRadudizView(AOwner) {
  GripOutlinePen = std::make_unique<TPen>();
  GripFillBrush = std::make_unique<TBrush>();
  GripFillBrush->SetColor(0xBAFFFF);
  GripFillBrush->SetStyle(bsSolid);
  FRubberPen = std::make_unique<TPen>();
  // An inverting pen lets a rubber shape be erased by drawing it a second time.
  FRubberPen->SetMode(pmNot);
  FGripImage = std::make_unique<TPicture>();
  FBitmaps.emplace_back();
  // Comes last, after the picture list has its first, empty entry, because the template is given a
  // picture from an icon.
  SetUpTemplate();
}

TRadudizVect::~TRadudizVect() {
  // Stopped first, so that no tick reaches an editor being taken down.
  if (FFastTimer) FFastTimer->SetEnabled(false);
  // A memo being edited lends its buffers to the control: take them back before they go.
  if (FTextControl) TakeBackMemoBuffers(*FTextControl);
  EditingObject = -1;
  for (Integer h : FOrder) FreeObjectResources(FHeap[size_t(h)]);
}

void TRadudizVect::SetUpTemplate() {
  TZVVObjectRecord& t = FTemplate;
  InitObjectRecord(t);
  t.LabelRect = TRect{0, 0, 0, 0};
  t.BitmapIndex = -1;
  SetObjectBitmapFromIcon(hobjTemplate, IDI_HAND, 64, 64);
  t.Text.reset();
  t.Name.reset();
  t.PathPoints.clear();
  t.MemoCharData.clear();
  t.MemoFormats.reset();
  t.UserData.clear();
  t.Editable = true;
  // The renaming is done on a copy, so the canvas keeps its own font.
  TFont font;
  font.Assign(*Canvas()->Font());
  font.SetName("Arial");
  SetObjectFont(hobjTemplate, &font);
  t.Tag = 0;
  // 15 is 1 + 2 + 4 + 8: selectable, movable, sizeable and visible, with grips.
  t.Style = 15;
  t.RulerUnit = MUnit;
  t.RulerType = 2;
  t.BlendOperation = 0;
  t.LayerIndex = 0;
  t.PolyPoints.clear();
  t.AnglePoints = {TPoint{0, 0}, TPoint{50, 0}, TPoint{50, 50}};
  t.Transparency = 255;
  t.SoftShadow = std::make_unique<TZVVSoftShadow>();
  t.SoftShadow->OffsetX = 0;
  t.SoftShadow->OffsetY = 0;
  t.Extended.reset();
  t.Kind = zvokNone;
}

// The counters and flags are set before the event, so a handler already sees the change recorded.
// Clearing FChangingAnnounced lets the next edit be announced again.
void TRadudizVect::ObjectsChanged() {
  ++FChangeCount;
  FChangedSincePress = true;
  FChangingAnnounced = false;
  if (OnVectorialChanged) OnVectorialChanged(this);
}

// Three calls before one ObjectsChanged fire the event once.
void TRadudizVect::ObjectsChanging() {
  if (FChangingAnnounced) return;
  if (OnBeforeVectorialChanged) OnBeforeVectorialChanged(this);
  FChangingAnnounced = true;
}

void TRadudizVect::FireNewObject(Integer hobj) {
  if (OnNewObject) OnNewObject(this, hobj);
}

void TRadudizVect::SetAntialiasDrawing(bool Value) {
  FAntialiasDrawing = Value;
  Update();
}

void TRadudizVect::SetZoomObjectsWidth(bool Value) {
  FZoomObjectsWidth = Value;
  Update();
}

void TRadudizVect::SetBitmapResampleFilter(TResampleFilter Value) {
  FBitmapResampleFilter = Value;
  Update();
}

void TRadudizVect::SetObjAntialias(bool Value) {
  if (Value == FObjAntialias) return;
  FObjAntialias = Value;
  Update();
}

void TRadudizVect::SetObjGripImage(TPicture* Picture) {
  FGripImage->Assign(Picture);
  // Half the longer side, so a 16 by 10 picture gives 8; an empty picture keeps the former size.
  if (!FGripImage->Empty()) GripHalfSize = std::max(FGripImage->Width(), FGripImage->Height()) / 2;
}

// The back buffer is marked before the base class updates, otherwise its old content could be
// shown again. The text control is placed last, once the view has been updated.
void TRadudizVect::Update() {
  SetBackBufferDirty();
  TRadudizView::Update();
  PlaceTextEditor();
}
