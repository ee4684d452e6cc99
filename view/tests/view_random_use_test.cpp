// A seeded random walk through the view as a user and an application drive it: real mouse
// presses, drags and releases (on layers, their grips and the crop frame's handles), keys (the
// clipboard's among them), and mode, tool, zoom, layer and selection changes, Copy, Cut, Paste,
// UndoAt and RedoAt from code, on a picture with a layer of every kind. After every action:
// nothing escaped the message loop (but the refusal of a perspective frame that is no
// quadrilateral, which changes nothing); every undo step gives the state before it back, as the
// layer records keep it, and every redo the state after it (at every Ctrl+Z and Ctrl+Y, at UndoAt
// and RedoAt of any index, and by undoing to the start and redoing to the end every few dozen
// actions, and also when work under way holds a step: the first undo stores it first); an
// action changes no pixels of layers it was not working on; from one point where no work holds
// a step open to the next (one action, or the several that make a line, polyline or angle or
// keep a turn pending), the undo count grows only when something changed (a removal, a cut or a
// paste may keep a step that changed nothing only where the step comes before the work: a
// removal of no layer but a background that stays, a cut of the image or the selection, a paste
// of the image or into the selection whose picture is on the clipboard), work that changed
// nothing pushed no step at all (one pushed and taken back costs the oldest step at the limit),
// and a change of what undo gives back (the layers, their boxes, turns and pixels; the records
// without where the view last drew each layer) pushed one; a Ctrl+Z or Ctrl+Y in the middle of
// an action (a drag) is checked as a step of its own, and the rest of the action from the state
// it left; one with nothing to put back (the application passes the keys straight on) changes
// nothing. Work is begun and given up in every mode (Escape, also with the button held, a right
// click, a right press while the left button draws, a mode change, a click, a drag of a pixel, a
// drag out and back to its press, Ctrl+Z or Ctrl+Y with the button held), by drags and by moves
// of the pointer with no button held, and a layer is made again after one given up, with Ctrl+Z
// or Ctrl+Y in its middle; the brush paints and erases; the view moves halfway through drags (the
// pointer past its edge, the wheel, the application's scroll). A drag with a right press halfway
// leaves no layer made, two clicks on one pixel in the line mode make no line, no brush or clone
// stroke stays gathered aside through an undo, a redo or an application's step of the picture
// halfway through a drag, and a layer moved, turned or resized by a grip out and back to its
// press (a grip pressed anywhere in its square, at zooms with tenths too; after a move of the
// view, back to the client pixel that then shows the press's picture point) is left exactly as
// it was, with no step. Layers
// grown past a bound are removed (see Pick). A Copy, Cut or Paste from code raises "Active
// layer does not contain bitmap" only where it acts on the image or the selection, resolved for
// What 0 as the processing component resolves it; a crop frame is shown only while the layer it
// was drawn on is current; a crop that kept the layer's pixels (a frame that keeps nothing) left
// its place and size; and a click on a point of the current layer in the points mode (with a
// tremor of a pixel or none) moves nothing.
// Where the design keeps no step for a change (arrow-key nudges of layers: their boxes; image
// changes of a bitmap narrower or lower than 2 pixels: its pixels), what the other steps give
// back of what it changed is taken as not known; an undo that gives such a narrow bitmap its
// pixels back keeps no redo, for the same reason.
//
// `make test` walks a few fixed seeds and the lists the walk found. ZV_RANDOM_USE_SECONDS=<n>
// walks fresh seeds for n seconds; ZV_RANDOM_USE_SEED=<s> (with ZV_RANDOM_USE_ACTIONS=<n>)
// replays one walk.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
#include "Clipboard.h"
#include "Forms.h"
#include "Messages.h"
#include "radudizproc_clipboard.h"
#include "random_use_runner.h"
#include "view_test_support.h"
#include "zvmask.h"
#include "zvpixeltools.h"
#include "zvrotatefilltool.h"
#include "zvscopeexit.h"
#include "zvsyshelpers.h"
#include "zvxLayers.h"

namespace zvt_view_random_use_test {

using namespace viewtest;
using randomuse::TFailure;

namespace {

// kUndoMid: Ctrl+Z halfway through a drag, the button held (kRedoMid: Ctrl+Y; kSaveMid: the
// application stores a step of the picture; kEscapeMid: Escape); kBack: a drag that goes out and
// comes back to its press; kRightMid: a right press and release halfway through a left drag;
// kTwice: a click made twice on the same pixel, the pointer moved out and back between. Halfway
// through a drag the view moves: kEdgeMid, the pointer goes past the view's right edge (which
// scrolls the view where the drag scrolls it); kWheelMid and kWheelInMid, the wheel turned a notch
// back or forth (the view zooms); kScrollMid, the application scrolls the view. After such a
// move a drag with kBack comes back to the client pixel that then shows its press's picture point.
enum TMods : Integer {
  kShift = 1, kCtrl = 2, kAlt = 4, kRight = 8, kUndoMid = 16, kBack = 32, kRightMid = 64, kRedoMid = 128, kTwice = 256,
  kSaveMid = 512, kEdgeMid = 1024, kWheelMid = 2048, kWheelInMid = 4096, kScrollMid = 8192, kEscapeMid = 16384
};
constexpr Integer kViewMid = kEdgeMid | kWheelMid | kWheelInMid | kScrollMid;

// One action. Drag: from (A, B) to (C, D) through E moves (with kBack out to (C, D) and back,
// released at the press); Move: the same with no button held; Click and DblClick at (A, B); Key:
// the virtual key A; Mode: row A of the mode table (the brush's row with B: the eraser); Zoom: A
// percent and B tenths; Current, Remove: layer A
// modulo the count; Add: a layer of kind A at (B, C), D x E; Tick: the tools' and the view's timers.
// From code: Copy, Cut and Paste of what A says (0 automatic, 1 the image, 2 the selection, 3 the
// layers), Cut with ClearAlpha when B and DeleteOnly when C, Paste with the flags of B (1
// MaskWithAlpha, 2 Fit, 4 Enlarge); Select: the rectangle (A, B) to (C, D) of the picture;
// UndoAt and RedoAt: the step A (0 the newest), discarding.
struct TAct {
  enum TKind : uint8_t {
    Drag, Click, DblClick, Key, Mode, Zoom, Current, Add, Remove, Tick, Copy, Cut, Paste, Select, UndoAt, RedoAt, Move
  } Kind;
  Integer A = 0, B = 0, C = 0, D = 0, E = 0;
  Integer Mods = 0;
  std::string Code() const {
    static const char* const names[] = {"Drag", "Click", "DblClick", "Key",    "Mode",   "Zoom",
                                        "Current", "Add", "Remove", "Tick",   "Copy",   "Cut",
                                        "Paste", "Select", "UndoAt", "RedoAt", "Move"};
    std::string s = std::string("{TAct::") + names[Kind];
    for (Integer v : {A, B, C, D, E, Mods}) s += ", " + std::to_string(v);
    return s + "}";
  }
};

struct TModeRow {
  TZVMouseInteract General;
  TZVMouseInteractLayers Layers;
  // For the crop tool: a free quadrilateral cropped with perspective correction.
  bool Perspective = false;
};
const TModeRow kModes[] = {
    {{miSelect}, {}},
    {{miSelectPolygon}, {}},
    {{miSelectCircle}, {}},
    {{miSelectLasso}, {}},
    {{miSelectMagicWand}, {}},
    {{miCropTool}, {}},
    {{miBrushTool}, {}},
    {{miCloneTool}, {}},
    {{miRotateTool}, {}},
    {{miColorFill}, {}},
    {{miAlphaFill}, {}},
    {{miZoom}, {}},
    {{miScroll}, {}},
    {{}, {mlMoveLayers, mlResizeLayers, mlRotateLayers}},
    {{}, {mlMoveLayers}},
    {{}, {mlResizeLayers, mlRotateLayers}},
    {{}, {mlCreateShapeLayers}},
    {{}, {mlCreateLineLayers}},
    {{}, {mlClickCreatePolylineLayers}},
    {{}, {mlMoveLayers, mlEditLayerPoints}},
    {{miCropTool}, {}, true},
    {{}, {mlCreateImageLayers}},
    {{}, {mlClickCreateLineLayers}},
    {{}, {mlDrawCreatePolylineLayers}},
    {{}, {mlClickCreateAngleLayers}},
    {{}, {mlEditLayerPoints}},
    {{}, {mlCreateTextLayers}},
};
constexpr Integer kCropModes[] = {5, 20};  // the crop tool's rows
constexpr Integer kModeCount = Integer(sizeof(kModes) / sizeof(kModes[0]));

// A row of the mode table: an index outside it is a fault of the list that names it (a found list
// written by hand, a table that shrank), reported as the action's exception, never read.
const TModeRow& ModeRow(Integer Row) {
  if (Row < 0 || Row >= kModeCount)
    throw std::out_of_range("mode row " + std::to_string(Row) + " outside the table's " + std::to_string(kModeCount));
  return kModes[Row];
}
// A layer index from an action's number, taken modulo the layers (a negative one too).
Integer Wrap(Integer V, Integer N) { return N > 0 ? ((V % N) + N) % N : 0; }

const Word kKeys[] = {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_TAB, VK_ESCAPE, VK_RETURN, VK_DELETE, 'Z', 'Y'};
const Integer kZooms[] = {33, 50, 100, 150, 200, 300};
// The most pixels the walk lets a layer's box or bitmap have (see Pick).
constexpr Int64 kWalkMaxPixels = Int64(1) << 18;

TShiftState ShiftOf(Integer Mods) {
  TShiftState s;
  if (Mods & kShift) s = s | ssShift;
  if (Mods & kCtrl) s = s | ssCtrl;
  if (Mods & kAlt) s = s | ssAlt;
  return s;
}

uint64_t Mix(uint64_t H, uint64_t V) {
  H ^= V + 0x9E3779B97F4A7C15ull + (H << 6) + (H >> 2);
  return H;
}

uint64_t BitmapHash(TZVBitmap* B) {
  if (!B) return 0;
  uint64_t h = Mix(Mix(Mix(1, uint64_t(B->GetWidth())), uint64_t(B->GetHeight())), uint64_t(B->PixelFormat()));
  for (Integer y = 0; y < B->GetHeight(); ++y)
    for (Integer x = 0; x < B->GetWidth(); ++x) {
      const TRGB p = B->GetPixelAsRGB(x, y);
      h = Mix(h, uint64_t(p.r) << 16 | uint64_t(p.g) << 8 | p.b);
    }
  // A bitmap without an alpha channel is opaque: one whose channel is all 255 shows the same (a
  // stroke that changed nothing may leave such a channel behind).
  TZVBitmap* a = B->GetAlphaChannelOrNil();
  if (a && (a->GetWidth() != B->GetWidth() || a->GetHeight() != B->GetHeight())) h = Mix(h, 0xA1FA);
  for (Integer y = 0; y < B->GetHeight(); ++y)
    for (Integer x = 0; x < B->GetWidth(); ++x)
      h = Mix(h, a && x < a->GetWidth() && y < a->GetHeight() ? a->GetPixel8(x, y) : 255);
  return h;
}

// What undo gives back of a layer: its identity, place, size, rotation and pixels; and, for
// telling whether anything changed at all, its whole record without pixels.
struct TLayerState {
  std::string Guid;
  Integer Kind = 0;
  double X = 0, Y = 0, W = 0, H = 0, Rotate = 0;
  uint64_t Pixels = 0;
  uint64_t Record = 0;
  // The size of an image layer's bitmap (0 x 0 for other kinds).
  Integer BitmapW = 0, BitmapH = 0;
  // False when the pixels, and with them the box, that this state would give back of the layer
  // are not known.
  bool PixelsKnown = true;
  // False when only the box (place and size) that this state would give back is not known.
  bool BoxKnown = true;
  // Positions and sizes as a layer's record keeps them, the form undo restores them from:
  // positions cut towards zero, sizes rounded, and an image layer's size that rounds to 0 read
  // back as the size of its bitmap (0 stands for the natural size).
  bool Restores(const TLayerState& O) const {
    return Guid == O.Guid && Kind == O.Kind &&
           (!O.PixelsKnown || !O.BoxKnown || SameBox(O)) &&
           Rotate == O.Rotate && (!O.PixelsKnown || Pixels == O.Pixels);
  }
  bool SameBox(const TLayerState& O) const {
    return Trunc(X) == Trunc(O.X) && Trunc(Y) == Trunc(O.Y) && KeptSize(W, BitmapW) == KeptSize(O.W, BitmapW) &&
           KeptSize(H, BitmapH) == KeptSize(O.H, BitmapH);
  }
  // A size as this layer would read it back from a record: Natural is its bitmap's side.
  double KeptSize(double Size, Integer Natural) const {
    const double r = double(Round(Size));
    return r == 0 && Kind == zvlkImage ? double(Natural) : r;
  }
  // This state with other pixels.
  TLayerState WithPixels(uint64_t P) const {
    TLayerState s = *this;
    s.Pixels = P;
    return s;
  }
  // A bitmap narrower or lower than 2 pixels, of which an image step keeps nothing.
  bool KeepsNoImageStep() const { return Kind == zvlkImage && (BitmapW < 2 || BitmapH < 2); }
  std::string Text() const {
    char buf[200];
    std::snprintf(buf, sizeof buf, "kind %d at %.17g,%.17g size %.17gx%.17g rotate %.17g pixels %016llx", Kind, X, Y, W, H, Rotate,
                  static_cast<unsigned long long>(Pixels));
    return Guid.substr(0, 9) + " " + buf;
  }
};

struct TState {
  bool Known = true;
  std::vector<TLayerState> Layers;
  uint64_t Selection = 0;
  bool Restores(const TState& O) const {
    if (Layers.size() != O.Layers.size()) return false;
    for (size_t i = 0; i < Layers.size(); ++i)
      if (!Layers[i].Restores(O.Layers[i])) return false;
    return true;
  }
  // Marks the box of the layer Guid as not known.
  void ForgetBox(const std::string& Guid) {
    for (TLayerState& l : Layers)
      if (l.Guid == Guid) l.BoxKnown = false;
  }
  void ForgetPixels(const std::string& Guid) {
    for (TLayerState& l : Layers)
      if (l.Guid == Guid) l.PixelsKnown = false;
  }
  // The narrow bitmaps (of which an image step keeps nothing) whose pixels differ in After: an
  // undo that gave them their pixels back kept no redo of them, so every redo above it leaves
  // them as the undo left them.
  std::vector<std::string> NarrowChangedTowards(const TState& After) const {
    std::vector<std::string> g;
    for (const TLayerState& l : Layers)
      if (const TLayerState* a = After.Find(l.Guid); l.KeepsNoImageStep() && a && a->Pixels != l.Pixels)
        g.push_back(l.Guid);
    return g;
  }
  bool Same(const TState& O) const { return Restores(O) && Selection == O.Selection && SameRecords(O); }
  // Restores, each layer's place and size to the last bit. (What else of a record changed, a step
  // of the layers holds: its push tells.)
  bool RestoresExactly(const TState& O) const {
    for (size_t i = 0; i < Layers.size() && i < O.Layers.size(); ++i) {
      const TLayerState &a = Layers[i], &b = O.Layers[i];
      if (a.X != b.X || a.Y != b.Y || a.W != b.W || a.H != b.H) return false;
    }
    return Restores(O);
  }
  // The layer records (without the selection) are the same; the layers the same in number.
  bool SameRecords(const TState& O) const {
    if (Layers.size() != O.Layers.size()) return false;
    for (size_t i = 0; i < Layers.size(); ++i)
      if (Layers[i].Record != O.Layers[i].Record) return false;
    return true;
  }
  const TLayerState* Find(const std::string& Guid) const {
    for (const auto& l : Layers)
      if (l.Guid == Guid) return &l;
    return nullptr;
  }
  // An undo from this state to After that gave its pixels back to a bitmap narrower or lower
  // than 2 pixels: the state it left keeps no redo entry (the design keeps no image of such a
  // bitmap for a redo as for an undo).
  bool KeepsNoRedoTowards(const TState& After) const {
    for (const TLayerState& l : Layers)
      if (const TLayerState* a = After.Find(l.Guid); l.KeepsNoImageStep() && a && a->Pixels != l.Pixels) return true;
    return false;
  }
  std::string Diff(const TState& Expected) const {
    std::string s = "layers " + std::to_string(Layers.size()) + ", expected " + std::to_string(Expected.Layers.size());
    for (size_t i = 0; i < std::max(Layers.size(), Expected.Layers.size()); ++i) {
      const bool have = i < Layers.size(), want = i < Expected.Layers.size();
      if (have && want && Layers[i].Restores(Expected.Layers[i])) continue;
      s += "\n  layer " + std::to_string(i) + ": " + (have ? Layers[i].Text() : "none") +
           "\n  expected: " + (want ? Expected.Layers[i].Text() : "none");
    }
    return s;
  }
};

// An undo or a redo met during an action.
struct TStepRec {
  Integer Kind = 0;  // 1 Ctrl+Z, -1 Ctrl+Y, 2 UndoAt, -2 RedoAt
  Integer Index = 0;
  bool Committed = false;  // the step held for the work under way was stored first
  TZVUndoSource CommittedSource = zvuUnknown;
  TState Before, After;
  Integer U0 = 0, R0 = 0, U1 = 0, R1 = 0;
  uint64_t Pushes1 = 0;
  std::vector<TZVUndoSource> Sources;  // UndoAt, RedoAt: the kinds of the store's steps before it
  bool StrokeAside = false;  // a brush or clone stroke was still gathered aside after it
  std::string Current;       // the current layer when it began
  // Nothing to put back: a redo beyond the redo steps, an undo beyond the undo steps with no
  // work holding a step.
  bool NothingToDo = false;
};

// Since the last point where no work held a step open: the state and the counts then, and
// whether an action since may store a step that changes nothing.
struct TSpan {
  TState State;
  uint64_t Pushes = 0;
  Integer Undo = 0;
  bool MayStoreEmpty = false;
};

// A view of 320 x 240 with a 96 x 72 picture and one layer of every kind, undo on for the user's
// and the code's changes, and an application that maps Ctrl+Z and Ctrl+Y straight to undo and
// redo, also when there is nothing to undo or redo.
class TRandomView {
 public:
  THostedView Host{320, 240};
  TRadudizView* V = Host.View;
  TRadudizProc* Proc = nullptr;

  TRandomView() {
    V->ImageBitmap()->Assign(MakePattern(96, 72).get());
    V->SetZoom(100);
    Proc = V->GetProcComponent();
    Proc->SetAutoUndo(true);
    Proc->SetUndoLimit(100000);
    V->SetLayerOptions(TZVLayerOptions{loAllowMultiSelect, loAutoUndoChangesByUser, loAutoUndoChangesByCode,
                                       loKeyboardShortcuts, loDragSelection, loDisableTextEditOnDblClick});
    const Integer img = V->AddNewLayer(zvlkImage, 10, 8, 30, 24);
    if (auto* l = dynamic_cast<TZVImageLayer*>(V->GetLayer(img))) {
      auto p = MakePattern(30, 24);
      for (Integer y = 0; y < 24; ++y)
        for (Integer x = 0; x < 30; ++x) p->SetPixel24(x, y, MakeRGB(Byte(200 - x), Byte(40 + y * 3), Byte(x * y)));
      l->Bitmap()->Assign(p.get());
    }
    V->AddNewLayer(zvlkShape, 50, 10, 20, 16);
    V->AddNewLayer(zvlkLine, 20, 40, 30, 12);
    V->AddNewLayer(zvlkPolyline, 60, 40, 24, 20);
    V->AddNewLayer(zvlkText, 5, 50, 36, 16);
    V->AddNewLayer(zvlkAngle, 70, 20, 20, 20);
    V->SetCurrentLayer(1);
    V->Update();
    // Every walk starts from an empty clipboard, so that a replay pastes what it copied.
    if (OpenClipboard()) {
      EmptyClipboard();
      CloseClipboard();
    }
    Proc->ClearUndoStore();
    Proc->ClearRedoStore();
    V->OnKeyDown = [this](TObject*, Word& Key, TShiftState Shift) {
      if (!(Shift & ssCtrl) || (Key != 'Z' && Key != 'Y')) return;
      RunStep(Key == 'Z' ? 1 : -1, 0);
      Key = 0;
    };
    // A save during an undo or a redo before its restore is the step held for the work under way,
    // stored first.
    V->SetOnSaveUndo([this](TObject*, TZVUndoSource Source) {
      if (!InStep || Restoring || Committed) return;
      Committed = true;
      CommittedSource = Source;
    });
    V->SetOnUndoRedo([this](TObject*, bool, TZVUndoSource, TObject*, Integer, bool&) { Restoring = InStep; });
    SavedOnException = Application->OnException;
    Application->OnException = [this](TObject*, const std::exception& E) { LoopErrors.push_back(E.what()); };
    Paint();
    Base = TSpan{Snap(), Proc->UndoPushCount(), Proc->GetUndoCount(), false};
  }
  ~TRandomView() { Application->OnException = SavedOnException; }
  TRandomView(const TRandomView&) = delete;
  TRandomView& operator=(const TRandomView&) = delete;

  TState Snap() {
    TState s;
    for (Integer i = 0; i < V->GetLayerCount(); ++i) {
      TZVLayer* l = V->GetLayer(i);
      TLayerState ls;
      ls.Guid = GUIDToHexText(l->GUID(), '{', "-", '}');
      ls.Kind = l->Kind();
      ls.X = l->PosXD();
      ls.Y = l->PosYD();
      ls.W = l->WidthD();
      ls.H = l->HeightD();
      ls.Rotate = l->Rotate();
      if (auto* il = dynamic_cast<TZVImageLayer*>(l)) {
        ls.Pixels = BitmapHash(il->Bitmap());
        ls.BitmapW = il->Bitmap()->GetWidth();
        ls.BitmapH = il->Bitmap()->GetHeight();
      }
      // The record as an undo step keeps it: without the layer selection, which a reload of the
      // layers sets anew (a step that changed only that changed nothing), and without the client
      // rectangle, where the view last drew the layer (a scroll or a zoom changes no layer).
      TMemoryStream m;
      const bool selected = l->Selected();
      const TRect drawn = l->ClientRect();
      l->SetSelectedFlag(false);
      l->SetClientRect(TRect{0, 0, 0, 0});
      l->SaveToStream(&m, true);
      l->SetSelectedFlag(selected);
      l->SetClientRect(drawn);
      uint64_t h = 7;
      const auto* p = static_cast<const uint8_t*>(m.Memory());
      for (Int64 k = 0; k < m.Size(); ++k) h = Mix(h, p[k]);
      ls.Record = h;
      s.Layers.push_back(ls);
    }
    uint64_t h = V->SelectionExists();
    if (TZVMask* m = V->SelectionMask(); m && V->SelectionExists())
      for (Integer y = 0; y < m->Height(); ++y)
        for (Integer x = 0; x < m->Width(); ++x) h = Mix(h, uint64_t(m->GetPixel(x, y)));
    s.Selection = h;
    return s;
  }

  // What a Copy, Cut or Paste (from code, or Ctrl+C, Ctrl+X, Ctrl+V) acts on, resolved as the
  // processing component resolves What 0: 1 the image, 2 the selection, 3 the layers, 0 nothing
  // (a Cut with neither a selection nor selected layers); -1 for other actions.
  Integer ClipboardTarget(const TAct& A) {
    TAct::TKind kind = A.Kind;
    Integer what = A.A;
    if (A.Kind == TAct::Key) {
      if (!(A.Mods & kCtrl) || (A.A != 'C' && A.A != 'X' && A.A != 'V')) return -1;
      kind = A.A == 'C' ? TAct::Copy : A.A == 'X' ? TAct::Cut : TAct::Paste;
      what = 0;
    } else if (kind != TAct::Copy && kind != TAct::Cut && kind != TAct::Paste) {
      return -1;
    }
    if (what != 0) return what;
    const bool selection = V->SelectionExists();
    if (kind == TAct::Copy) return selection ? 2 : SelectedAboveBackground() ? 3 : 1;
    if (kind == TAct::Cut) return selection ? 2 : SelectedAboveBackground() ? 3 : 0;
    // As layers when the layers format is there, or any image with a layer other than the
    // background current; else into the selection when there is one and any image; else the image.
    const bool image = ClipboardHasImage(true);
    if (ClipboardHas(LayerClipboardFormat()) || (V->GetCurrentLayerIndex() != 0 && image)) return 3;
    return selection && image ? 2 : 1;
  }
  // Whether a layer other than the background is selected: the component's "selected layers"
  // leave the background out.
  bool SelectedAboveBackground() {
    for (Integer i = 1; i < V->GetLayerCount(); ++i)
      if (V->GetLayer(i)->Selected()) return true;
    return false;
  }
  static bool ClipboardHas(UINT Format) { return IsClipboardFormatAvailable(Format); }
  // An image format a paste of the image reads (Any), or one a paste into the selection reads.
  static bool ClipboardHasImage(bool Any) {
    return ClipboardHas(RawClipboardFormat()) || ClipboardHas(CF_DIB) ||
           (Any && (ClipboardHas(RegisterClipboardFormat("PNG")) || ClipboardHas(CF_ENHMETAFILE)));
  }

  // Actions that may store a step that changed nothing: a removal of layers (by Delete or from
  // code) takes its step before it looks at them, so it changes nothing only where it removes no
  // layer but a background that stays (no image layer above it to take its place), already reset
  // to its 1 x 1 white; a cut of the image or the selection takes its step before it copies (a
  // failed copy, or an area already of the background colour, changes nothing); a paste of the
  // image or into the selection takes its step once the clipboard's picture is in hand, without
  // comparing it with what it replaces. A cut of layers always removes one above the background;
  // a paste as layers always adds one; a cut of nothing and a paste with nothing to paste store
  // nothing. Asked before the action.
  bool MayStoreEmptyStep(const TAct& A) {
    const Integer n = V->GetLayerCount();
    const bool backgroundStays = n < 2 || V->GetLayer(1)->Kind() != zvlkImage;
    if (A.Kind == TAct::Key && A.A == VK_DELETE)
      return !SelectedAboveBackground() && (!V->GetLayer(0)->Selected() || backgroundStays);
    if (A.Kind == TAct::Remove) return Wrap(A.A, n) == 0 && backgroundStays;
    const bool key = A.Kind == TAct::Key;
    const Integer what = ClipboardTarget(A);
    const bool cut = A.Kind == TAct::Cut || (key && A.A == 'X'), paste = A.Kind == TAct::Paste || (key && A.A == 'V');
    if (cut) return what == 1 || (what == 2 && V->SelectionExists());
    if (paste)
      return (what == 1 && ClipboardHasImage(true)) || (what == 2 && V->SelectionExists() && ClipboardHasImage(false));
    return false;
  }

  // Whether a Copy, Cut or Paste from code reaches the component's check that the current layer
  // holds a bitmap: only where it acts on the image or the selection. Asked before the action.
  bool ReachesBitmapCheck(const TAct& A) {
    if (A.Kind != TAct::Copy && A.Kind != TAct::Cut && A.Kind != TAct::Paste) return false;
    const Integer what = ClipboardTarget(A);
    return what == 1 || what == 2;
  }

  // Performs one action; the walk's and the replay's only way to touch the view.
  void Perform(const TAct& A) {
    const TShiftState s = ShiftOf(A.Mods);
    const bool right = A.Mods & kRight;
    const UINT down = right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, up = right ? WM_RBUTTONUP : WM_LBUTTONUP;
    const TShiftState held = s | (right ? ssRight : ssLeft);
    switch (A.Kind) {
      case TAct::Drag: {
        RefreshHitRects();
        InjectMouse(V, down, s, A.A, A.B);
        const Integer n = std::max<Integer>(A.E, 1);
        const bool back = A.Mods & kBack;
        // A layer moved, turned or resized out and back to its press, nothing else in its middle
        // and the view not scrolled on the way (or moved by the drag's own flag, and the release
        // on the client pixel that then shows the press's picture point), is checked to leave
        // every layer as it was.
        const bool layerDrag = V->MovingLayer >= 0 || V->RotatingLayer >= 0 || V->LayerResizeGrip != TZVGrip::zvNone;
        const TPoint scroll{V->ViewX(), V->ViewY()};
        const TPoint pressed{V->ClientToBitmapX(A.A), V->ClientToBitmapY(A.B)};
        // Out to (C, D), and with kBack back to the press; halfway, with the button held, Ctrl+Z,
        // Ctrl+Y, Escape, a press and release of the right button, an application's step of the
        // picture, or a move of the view, after which the rest of the way leads from where the
        // pointer is to the client pixel that shows the press's picture point (with kBack).
        const Integer moves = back ? 2 * n : n, half = (moves + 1) / 2;
        TPoint from{A.A, A.B}, to{back ? A.A : A.C, back ? A.B : A.D};
        for (Integer i = 1; i <= moves; ++i) {
          const Integer t = i <= n ? i : 2 * n - i;
          Integer x = A.A + (A.C - A.A) * t / n, y = A.B + (A.D - A.B) * t / n;
          if (i > half && (A.Mods & kViewMid)) {
            x = from.X + (to.X - from.X) * (i - half) / (moves - half);
            y = from.Y + (to.Y - from.Y) * (i - half) / (moves - half);
          }
          InjectMouse(V, WM_MOUSEMOVE, held, x, y);
          if (i != half) continue;
          if (A.Mods & kViewMid) {
            from = TPoint{x, y};
            if (A.Mods & kEdgeMid) {
              from.X = V->Width() + 12;
              InjectMouse(V, WM_MOUSEMOVE, held, from.X, from.Y);
            }
            if (A.Mods & (kWheelMid | kWheelInMid)) {
              const TPoint screen = V->ClientToScreen(from);
              V->Perform(WM_MOUSEWHEEL, MakeWParam(Word(right ? MK_RBUTTON : MK_LBUTTON),
                                                   Word(SmallInt(A.Mods & kWheelInMid ? WHEEL_DELTA : -WHEEL_DELTA))),
                         PointToLParam(screen.X, screen.Y));
            }
            if (A.Mods & kScrollMid) V->SetViewXY(V->ViewX() + 15, V->ViewY() + 9);
            if (back) to = ClientShowing(pressed);
            else to = TPoint{A.C, A.D};
          }
          for (const auto& [mod, key] :
               {std::pair{kUndoMid, Word('Z')}, {kRedoMid, Word('Y')}, {kEscapeMid, Word(VK_ESCAPE)}})
            if (A.Mods & mod) {
              const TShiftState with = mod == kEscapeMid ? held : held | ssCtrl;
              InjectKey(V, key, with, true);
              InjectKey(V, key, with, false);
            }
          if ((A.Mods & kRightMid) && !right) {
            InjectMouse(V, WM_RBUTTONDOWN, held | ssRight, x, y);
            InjectMouse(V, WM_RBUTTONUP, held, x, y);
          }
          // The stroke so far comes into the picture before the application's step, which so
          // holds what the user sees (and the stroke's own step comes first).
          if (A.Mods & kSaveMid) {
            Proc->SaveUndo(zvuImage, true);
            if (StrokeGathered()) ActionFault = "a stroke kept aside through an application's step";
            AtSave = Snap();
          }
        }
        InjectMouse(V, up, s, to.X, to.Y);
        // After a move of the view, back is where the release shows the press's picture point.
        const bool backThere = A.Mods & kViewMid ? TPoint{V->ClientToBitmapX(to.X), V->ClientToBitmapY(to.Y)} == pressed
                                                 : scroll == TPoint{V->ViewX(), V->ViewY()};
        LayerDraggedBack =
            back && layerDrag && backThere &&
            !(A.Mods & (kRight | kUndoMid | kRedoMid | kRightMid | kSaveMid | kEscapeMid));
        break;
      }
      case TAct::Move: {
        RefreshHitRects();
        const Integer n = std::max<Integer>(A.E, 1);
        for (Integer i = 0; i <= n; ++i)
          InjectMouse(V, WM_MOUSEMOVE, s, A.A + (A.C - A.A) * i / n, A.B + (A.D - A.B) * i / n);
        break;
      }
      case TAct::Click:
        RefreshHitRects();
        for (Integer k = A.Mods & kTwice ? 2 : 1; k > 0; --k) {
          InjectMouse(V, down, s, A.A, A.B);
          InjectMouse(V, up, s, A.A, A.B);
          // (Between the two, the pointer goes out and comes back, as a hand does.)
          if (k == 2)
            for (const TPoint q : {TPoint{A.A + 30, A.B + 15}, TPoint{A.A, A.B}})
              InjectMouse(V, WM_MOUSEMOVE, s, q.X, q.Y);
        }
        break;
      case TAct::DblClick:
        RefreshHitRects();
        InjectMouse(V, down, s, A.A, A.B);
        InjectMouse(V, up, s, A.A, A.B);
        InjectMouse(V, right ? WM_RBUTTONDBLCLK : WM_LBUTTONDBLCLK, s, A.A, A.B);
        InjectMouse(V, up, s, A.A, A.B);
        break;
      case TAct::Key:
        InjectKey(V, Word(A.A), s, true);
        InjectKey(V, Word(A.A), s, false);
        break;
      case TAct::Mode: {
        const TModeRow& m = ModeRow(A.A);
        if (m.General.Empty()) {
          V->SetMouseInteractGeneral(TZVMouseInteract{});
          V->SetMouseInteractLayers(m.Layers);
        } else {
          V->SetMouseInteractLayers(TZVMouseInteractLayers{});
          V->SetMouseInteractGeneral(m.General);
          if (TZVCropToolInteraction* c = V->CropTool(); c && m.General.Contains(miCropTool))
            c->CropMode = m.Perspective ? zvcmPerspective : zvcmRectangle;
          if (TZVBrushToolInteraction* b = V->BrushTool(); b && m.General.Contains(miBrushTool))
            b->BrushKind = A.B ? zvbkEraser : zvbkSolid;
        }
        break;
      }
      case TAct::Zoom:
        V->SetZoom(A.A + A.B / 10.0);
        break;
      case TAct::Current:
        V->SetCurrentLayer(Wrap(A.A, V->GetLayerCount()));
        break;
      case TAct::Add:
        V->AddNewLayer(TZVLayerKind(Wrap(A.A, 6)), A.B, A.C, A.D, A.E);
        break;
      case TAct::Remove:
        if (V->GetLayerCount() > 1) V->RemoveLayer(Wrap(A.A, V->GetLayerCount()));
        break;
      case TAct::Tick:
        if (TZVRotateToolInteraction* r = V->RotateTool(); r && r->PreviewTimer() && r->PreviewTimer()->Enabled())
          r->TimerFired();
        if (V->SelectionTimer()) V->SelectionTimerFired();
        break;
      case TAct::Copy:
        Proc->Copy(A.A);
        break;
      case TAct::Cut:
        Proc->Cut(A.A, A.B != 0, A.C != 0);
        break;
      case TAct::Paste:
        Proc->Paste(A.A, A.B & 1, A.B & 2, A.B & 4);
        break;
      case TAct::Select:
        V->SetSelectionBase(zvsbBitmap);
        V->SelectRectangle(A.A, A.B, A.C, A.D, zvselReplace);
        V->SetSelectionBase(zvsbClientArea);
        break;
      case TAct::UndoAt: RunStep(2, A.A); break;
      case TAct::RedoAt: RunStep(-2, A.A); break;
    }
    V->Update();
    Paint();
  }

  // One action with its checks; Step is the action's number in the list.
  TFailure Step(const TAct& A, size_t Index) {
    const TState start = Snap();
    const Integer us = Proc->GetUndoCount(), rs = Proc->GetRedoCount();
    const bool heldStart = Proc->HoldsUndo();
    std::set<std::string> working = Working(A);
    const bool mayStoreEmpty = MayStoreEmptyStep(A) || (A.Kind == TAct::Drag && (A.Mods & kSaveMid)),
               mayRefuse = ReachesBitmapCheck(A);
    const uint64_t pushes = Proc->UndoPushCount();
    const TZVCropToolInteraction* crop = V->CropTool();
    const bool cropApply = A.Kind == TAct::Key && A.A == VK_RETURN && crop && crop->Enabled && crop->CropState != 0;
    const bool perspectiveApply = cropApply && crop->CropMode == zvcmPerspective;
    const std::string cropped =
        cropApply && V->CurrentLayer() ? GUIDToHexText(V->CurrentLayer()->GUID(), '{', "-", '}') : std::string();
    // A click with no key on a point of the current layer in the points mode (nothing being made),
    // also with a tremor of a pixel, is no drag: it moves no point and no layer, wherever on the
    // point it lands.
    const bool pointsClick =
        A.Mods == 0 &&
        (A.Kind == TAct::Click || (A.Kind == TAct::Drag && std::abs(A.C - A.A) < 2 && std::abs(A.D - A.B) < 2)) &&
        ClickOnAPoint(A.A, A.B);
    TZVLayerCreateInteraction* creator = V->LayerCreateTool();
    TZVLayerPointsInteraction* pointer = V->LayerPointsTool();
    const bool makesLayers = (creator && creator->Enabled) || (pointer && pointer->Enabled);
    const bool makingAtStart = pointer && pointer->Enabled && pointer->IsActive();
    // What a step held for work under way gives back once stored: the state that work began from.
    CommitState = heldStart ? HeldFrom : start;
    Steps.clear();
    ActionFault.clear();
    LayerDraggedBack = false;
    AtSave.reset();
    bool refused = false;
    try {
      Perform(A);
    } catch (const std::exception& e) {
      // The processing component called from code raises when the current layer holds no
      // bitmap to work on, before it saves or changes anything; it checks only where it acts on
      // the image or the selection.
      refused = mayRefuse && std::strcmp(e.what(), "Active layer does not contain bitmap") == 0 && V->CurrentLayer() &&
                V->CurrentLayer()->Kind() != zvlkImage;
      if (!refused) return Fail(Index, "exception", e.what());
      V->Update();
    }
    if (!LoopErrors.empty()) {
      // A perspective frame whose corners make no quadrilateral is refused with a message, the
      // frame kept for mending, before anything is saved or changed.
      if (!perspectiveApply || LoopErrors.size() != 1 ||
          LoopErrors.front().rfind("Perspective crop refused: the corners give ", 0) != 0)
        return Fail(Index, "exception in the message loop", LoopErrors.front());
      LoopErrors.clear();
      refused = true;
    }
    if (!ActionFault.empty()) return Fail(Index, ActionFault, Counts(us, rs, Proc->GetUndoCount(), Proc->GetRedoCount()));
    if (TFailure f = CheckCropFrame(Index); f.Failed) return f;
    const TState after = Snap();
    if (LayerDraggedBack && (!after.RestoresExactly(start) || Proc->UndoPushCount() != pushes ||
                             Proc->GetUndoCount() != us || Proc->GetRedoCount() != rs))
      return Fail(Index, "a layer dragged out and back to its press changed something",
                  Counts(us, rs, Proc->GetUndoCount(), Proc->GetRedoCount()) + "\n" + after.Diff(start));
    if (pointsClick && !(after.Restores(start) && after.SameRecords(start)))
      return Fail(Index, "a click in the points mode changed a layer", after.Diff(start));
    if (TFailure f = CheckNoPointLine(Index, A, start, makingAtStart); f.Failed) return f;
    // A right press while the left button draws gives the layer being made up, and the rest of the
    // drag makes none: the drag leaves no new layer. (An undo or redo in its middle may give back a
    // layer the history holds, which the drag did not make.)
    if (makesLayers && A.Kind == TAct::Drag && (A.Mods & kRightMid) && !(A.Mods & (kRight | kUndoMid | kRedoMid)))
      for (const TLayerState& l : after.Layers)
        if (!start.Find(l.Guid)) return Fail(Index, "a drag with a right press halfway made a layer", l.Text());
    const Integer u1 = Proc->GetUndoCount(), r1 = Proc->GetRedoCount();
    if (refused && (u1 != us || r1 != rs || !after.Same(start)))
      return Fail(Index, "a refused operation changed something", Counts(us, rs, u1, r1) + "\n" + after.Diff(start));
    if (randomuse::EnvSet("ZV_RANDOM_USE_TRACE"))
      std::printf("%zu %s: current %d, %s%s\n%s\n", Index, A.Code().c_str(), V->GetCurrentLayerIndex(),
                  Counts(us, rs, u1, r1).c_str(), Proc->HoldsUndo() ? ", a step held" : "",
                  after.Diff(TState{}).c_str());
    // Each undo or redo of the action (a Ctrl+Z or Ctrl+Y, also with a button held, UndoAt or
    // RedoAt) is checked as a step of its own; the rest of the action from the state it left.
    TState before = start;
    Integer u0 = us, r0 = rs;
    bool held0 = heldStart;
    for (const TStepRec& k : Steps) {
      // An undo or a redo with nothing to put back changes nothing: the work under way goes on
      // as it was, its step still held (a step it stored there would cost the step before the
      // work when the work is given up).
      if (k.NothingToDo) {
        if (k.Committed || k.U1 != k.U0 || k.R1 != k.R0 || !k.After.Same(k.Before))
          return Fail(Index, "an undo or a redo with nothing to put back changed something",
                      Counts(k.U0, k.R0, k.U1, k.R1) + "\n" + k.After.Diff(k.Before));
        continue;
      }
      // Steps stored by the action before its undo (a press that ended other work) hold what is
      // not followed here.
      for (Integer i = u0; i < k.U0; ++i) Hist.push_back(TState{false, {}, 0});
      if (TFailure f = CheckStep(k, Index); f.Failed) return f;
      before = k.After;
      u0 = k.U1;
      r0 = k.R1;
      held0 = false;
      // Work that goes on from here holds a step of this state, and changes are counted from it.
      CommitState = k.After;
      Base = TSpan{k.After, k.Pushes1, k.U1, false};
    }
    // Steps that an action stored although nothing changed count only where the step comes
    // before the work by design (see MayStoreEmptyStep).
    Base.MayStoreEmpty |= mayStoreEmpty;
    // A crop that kept the layer's pixels (a frame that keeps nothing) leaves its place and size:
    // the layer follows only what a crop cut away. (Of a bitmap narrower or lower than 2 pixels a
    // crop elsewhere gives a pixel of the background that may be the one it had.)
    if (const TLayerState* was = start.Find(cropped), *now = after.Find(cropped);
        was && now && !was->KeepsNoImageStep() && now->Pixels == was->Pixels &&
        (now->X != was->X || now->Y != was->Y || now->W != was->W || now->H != was->H))
      return Fail(Index, "a crop that kept the pixels changed the layer", now->Text() + "\n  was: " + was->Text());
    // (An undo or a redo gives back what its step holds, of any layer: from the last one on.)
    for (const std::string& g : Working(A)) working.insert(g);
    for (const TLayerState& l : after.Layers) {
      const TLayerState* was = before.Find(l.Guid);
      if (was && !working.count(l.Guid) && was->Pixels != l.Pixels)
        return Fail(Index, "pixels of a layer not worked on", l.Text() + "\n  was: " + was->Text());
    }
    if (u1 > u0) {
      // The first step stored: the one held for the work under way when the action began (what
      // a user's gesture stores then), else the action's own; what the others hold is not known.
      const bool gesture = A.Kind == TAct::Drag || A.Kind == TAct::Click || A.Kind == TAct::DblClick ||
                           A.Kind == TAct::Move || A.Kind == TAct::Mode || A.Kind == TAct::Zoom ||
                           A.Kind == TAct::Current || A.Kind == TAct::Tick ||
                           (A.Kind == TAct::Key && !(A.Mods & kCtrl) && A.A != VK_DELETE);
      Hist.push_back(!held0 ? before : gesture ? CommitState : TState{false, {}, 0});
      for (Integer i = u0 + 1; i < u1; ++i) Hist.push_back(TState{false, {}, 0});
    } else if (u1 < u0) {
      Hist.resize(size_t(std::max(u1, 0)));
    }
    // A step held when the action ended gives back the state its work began from: the state
    // before the action when it took the step, the one noted before when it held it already, the
    // one an application's step left when that stored the step held so far.
    if (Proc->HoldsUndo()) {
      if (AtSave) HeldFrom = *AtSave;
      else if (!held0) HeldFrom = before;
      else if (u1 != u0) HeldFrom = TState{false, {}, 0};
    }
    // The arrow keys move and resize layers without a step of their own (also beside a tool that
    // takes the same key), so an older step may give back a box they changed since, or leave it:
    // a step that keeps only pixels (a brush or clone stroke) gives its pixels back into the box
    // as the keys left it, one that keeps the layers gives its own boxes back. So only the boxes
    // the keys changed are not known, in every undo and redo state; the layers, their kinds,
    // rotations and pixels stay checked.
    if (A.Kind == TAct::Key && A.A >= VK_LEFT && A.A <= VK_DOWN)
      for (const TLayerState& l : after.Layers)
        if (const TLayerState* was = before.Find(l.Guid); was && !l.SameBox(*was))
          for (TState* h : States()) h->ForgetBox(l.Guid);
    if (r1 == 0) {
      Fut.clear();
    } else if (r1 != r0) {
      Fut.assign(size_t(r1), TState{false, {}, 0});
    }
    // An image step keeps nothing of a bitmap narrower or lower than 2 pixels (such as the 1 x 1
    // background a removal leaves), so a stroke, a fill or a crop on it changes the layer with no
    // step of its own: the older steps and the redo steps that do not carry that layer's pixels
    // leave them as they are now, so what any of them gives back of the layer is not known.
    for (const TLayerState& l : after.Layers) {
      const TLayerState* was = before.Find(l.Guid);
      if (!was || !was->KeepsNoImageStep() || !working.count(l.Guid) || l.Restores(*was)) continue;
      for (TState* h : States()) h->ForgetPixels(l.Guid);
    }
    return CheckSpan(Index, after);
  }

  // From one point where no work holds a step open to the next (most often one action; a line,
  // polyline or angle being made, or a turn pending, spans several), the undo store took a step
  // exactly when something changed: work that changed nothing pushed no step at all, not even one
  // taken back at once (a drag, a crop, a stroke, a fill or a turn that changes nothing holds its
  // step aside: one pushed and taken back costs the oldest step at the limit, which the walk sets
  // high, so the pushes are counted), and a change of what undo gives back (the layers, their
  // boxes, rotations and pixels) pushed one.
  TFailure CheckSpan(size_t Index, const TState& After) {
    if (!Quiet()) return {};
    const uint64_t pushes = Proc->UndoPushCount();
    const Integer undo = Proc->GetUndoCount();
    const TSpan span = std::exchange(Base, TSpan{After, pushes, undo, false});
    const std::string counts = "undo " + std::to_string(span.Undo) + " -> " + std::to_string(undo) + ", " +
                               std::to_string(pushes - span.Pushes) + " pushed";
    // (Two steps kept may each have changed something that the other changed back: a turn and a
    // turn back, each made final by a nudge of the layer.)
    const Integer kept = undo - span.Undo;
    if (!span.MayStoreEmpty && After.Same(span.State)) {
      if (kept == 1) return Fail(Index, "undo step without a change", counts);
      if (pushes - span.Pushes > uint64_t(std::max<Integer>(kept, 0)))
        return Fail(Index, "a step pushed for nothing", counts);
    }
    if (pushes == span.Pushes && !After.Restores(span.State))
      return Fail(Index, "a change kept no undo step", counts + "\n" + After.Diff(span.State));
    return {};
  }

  // Two clicks on one pixel in the mode that makes lines by clicks, begun with nothing being made
  // and no key held: the line they would make has both ends on one pixel, too short to keep.
  TFailure CheckNoPointLine(size_t Index, const TAct& A, const TState& Start, bool MakingAtStart) {
    if (A.Kind != TAct::Click || A.Mods != kTwice || MakingAtStart ||
        !V->MouseInteractLayers().Contains(mlClickCreateLineLayers))
      return {};
    for (const TLayerState& l : Snap().Layers)
      if (l.Kind == zvlkLine && !Start.Find(l.Guid)) return Fail(Index, "a line of one point was kept", l.Text());
    return {};
  }

  // Whether the brush or the clone tool holds a stroke gathered aside, not yet in the picture.
  bool StrokeGathered() {
    TZVBrushToolInteraction* b = V->BrushTool();
    TZVCloneToolInteraction* c = V->CloneTool();
    return (b && b->Enabled && b->StrokeBitmap()) || (c && c->Enabled && c->StrokeBitmap());
  }

  // Whether no work holds a step open: none held aside by the processing component, no layer
  // being made, no turn pending.
  bool Quiet() {
    if (Proc->HoldsUndo()) return false;
    if (TZVLayerPointsInteraction* p = V->LayerPointsTool(); p && p->Enabled && p->IsActive()) return false;
    if (TZVLayerCreateInteraction* c = V->LayerCreateTool(); c && c->Enabled && c->IsCreating()) return false;
    if (TZVRotateToolInteraction* r = V->RotateTool(); r && r->Enabled && r->SavedImage()) return false;
    return true;
  }

  // An undo or a redo (Ctrl+Z, Ctrl+Y, UndoAt or RedoAt) from K.Before to K.After.
  TFailure CheckStep(const TStepRec& K, size_t Index) {
    // The stroke so far is brought into the picture (with its own step) before an undo or a redo
    // steps through the store, so that the undo takes back that stroke, and the rest of the drag
    // paints nothing: none is left gathered aside.
    if (K.StrokeAside)
      return Fail(Index, "a stroke kept aside through an undo or a redo", Counts(K.U0, K.R0, K.U1, K.R1));
    Integer u0 = K.U0, r0 = K.R0;
    const Integer u1 = K.U1, r1 = K.R1;
    std::vector<TZVUndoSource> sources = K.Sources;
    const bool undo = K.Kind > 0;
    if (K.Committed) {
      // The step held for the work under way was stored first (an undo or a redo ends that work),
      // as new work is: on top, the redo gone.
      Hist.push_back(CommitState);
      ++u0;
      r0 = 0;
      Fut.clear();
      sources.insert(sources.begin(), K.CommittedSource);
      // Nothing is left to redo. (A stroke under way came into the pixels with its step.)
      if (!undo) {
        TState withStroke = K.Before;
        for (const TLayerState& l : K.After.Layers)
          if (const TLayerState* was = K.Before.Find(l.Guid); was && l.Restores(TLayerState{*was}.WithPixels(l.Pixels)))
            withStroke.ForgetPixels(l.Guid);
        if (u1 != u0 || r1 != 0 || !K.After.Restores(withStroke))
          return Fail(Index, "redo counts", "after the work's step was stored: " + Counts(u0, r0, u1, r1));
        return {};
      }
    }
    // The state the step leaves for a redo: with the work's step stored first, the state that work
    // brought in (a stroke gathered aside comes into the current layer's pixels), which the walk
    // saw only as drawn over.
    TState before = K.Before;
    if (K.Committed) before.ForgetPixels(K.Current);
    const TState& after = K.After;
    // Ctrl+Z with nothing stored, in the middle of work that changed nothing so far: the work's
    // step is let go, and nothing else happens.
    if (K.Kind == 1 && u0 == 0) {
      if (u1 != 0 || r1 != r0 || !after.Same(before)) return Fail(Index, "undo counts", Counts(u0, r0, u1, r1));
      return {};
    }
    if (K.Kind == 1) {
      const bool usedUp = r1 == r0 && (after.Restores(before) || before.KeepsNoRedoTowards(after));
      if (u1 != u0 - 1 || (r1 != r0 + 1 && !usedUp)) return Fail(Index, "undo counts", Counts(u0, r0, u1, r1));
      if (Hist.back().Known && !after.Restores(Hist.back()))
        return Fail(Index, "undo restore", "Ctrl+Z gave\n" + after.Diff(Hist.back()));
      Hist.pop_back();
      for (const std::string& g : before.NarrowChangedTowards(after))
        for (TState& f : Fut) f.ForgetPixels(g);
      if (!usedUp) Fut.push_back(before);
      return {};
    }
    if (K.Kind == -1) {
      const bool usedUp = u1 == u0 && after.Restores(before);
      if (r1 != r0 - 1 || (u1 != u0 + 1 && !usedUp)) return Fail(Index, "redo counts", Counts(u0, r0, u1, r1));
      if (Fut.back().Known && !after.Restores(Fut.back()))
        return Fail(Index, "redo restore", "Ctrl+Y gave\n" + after.Diff(Fut.back()));
      Fut.pop_back();
      if (!usedUp) Hist.push_back(before);
      return {};
    }
    return StepAt(undo, K.Index, Index, before, after, u0, r0, u1, r1, sources);
  }

  // Runs an undo or a redo as the application does (Kind 1 Undo, -1 Redo, 2 UndoAt, -2 RedoAt of
  // Index, all discarding), noting the states and counts around it for CheckStep.
  void RunStep(Integer Kind, Integer At) {
    TStepRec k;
    k.Kind = Kind;
    k.Index = At;
    k.Before = Snap();
    if (TZVLayer* l = V->CurrentLayer()) k.Current = GUIDToHexText(l->GUID(), '{', "-", '}');
    k.U0 = Proc->GetUndoCount();
    k.R0 = Proc->GetRedoCount();
    k.NothingToDo = Kind < 0 ? At >= k.R0 : At >= k.U0 && !Proc->HoldsUndo();
    if (Kind == 2 || Kind == -2) k.Sources = Sources(Kind == 2);
    InStep = true;
    Restoring = Committed = false;
    {
      const auto done = ZVOnScopeExit([this] { InStep = false; });
      if (Kind == 1) Proc->Undo(true);
      else if (Kind == -1) Proc->Redo(true);
      else if (Kind == 2) Proc->UndoAt(At, true);
      else Proc->RedoAt(At, true);
    }
    k.Committed = Committed;
    k.CommittedSource = CommittedSource;
    k.StrokeAside = StrokeGathered();
    k.After = Snap();
    k.U1 = Proc->GetUndoCount();
    k.R1 = Proc->GetRedoCount();
    k.Pushes1 = Proc->UndoPushCount();
    Steps.push_back(std::move(k));
  }

  // UndoAt or RedoAt (At, discarding), from Before to After: the target's state comes back, the
  // steps above it go to the other store, each with the state after it (on the undo side the
  // state before it); a step whose two states are the same may be used up and not moved (as by
  // Ctrl+Z: whether it is depends on what its entry keeps), and so is an image step that gives a
  // narrow bitmap its pixels back. Sources holds the kinds of the store's steps before the call,
  // newest first.
  TFailure StepAt(bool Undo, Integer At, size_t Index, const TState& Before, const TState& After, Integer U0,
                  Integer R0, Integer U1, Integer R1, const std::vector<TZVUndoSource>& Sources) {
    const bool undo = Undo;
    std::vector<TState>& from = undo ? Hist : Fut;
    std::vector<TState>& to = undo ? Fut : Hist;
    const Integer n = undo ? U0 : R0, other0 = undo ? R0 : U0, n1 = undo ? U1 : R1, other1 = undo ? R1 : U1;
    const std::string what = undo ? "UndoAt" : "RedoAt";
    if (At < 0 || At >= n) {
      if (U1 != U0 || R1 != R0 || !After.Same(Before)) return Fail(Index, what + " out of range", Counts(U0, R0, U1, R1));
      return {};
    }
    const size_t target = size_t(n - 1 - At);
    if (n1 != Integer(target)) return Fail(Index, what + " counts", Counts(U0, R0, U1, R1));
    if (from[target].Known && !After.Restores(from[target]))
      return Fail(Index, what + " restore", what + " gave\n" + After.Diff(from[target]));
    // The states each moved step gives back, newest first: the state before the call for the
    // newest, the state of the entry above for the others. A step is used up when that state is
    // the one its own entry gives back.
    std::vector<std::pair<TState, bool>> steps;  // newest first, with whether it may be used up
    std::vector<std::string> narrow;
    size_t mustKeep = 0;
    for (size_t i = size_t(n); i-- > target;) {
      const TState& gives = i + 1 == size_t(n) ? Before : from[i + 1];
      const TState& own = i == target ? After : from[i];
      // (The newest step's state is saved now, and an image step keeps nothing of a narrow
      // bitmap; a step of the layers keeps the whole stack, a 1 x 1 background too, so it keeps
      // its redo. Taking such a step for used up let a step that changed nothing take its place
      // among the states kept.)
      const size_t age = size_t(n) - 1 - i;
      const bool image = age < Sources.size() && Sources[age] == zvuImage;
      const bool usedUp = gives.Known && own.Known &&
                          ((own.Restores(gives) && gives.Restores(own)) || (image && gives.KeepsNoRedoTowards(own)));
      steps.emplace_back(gives, usedUp);
      mustKeep += !usedUp;
      if (gives.Known && own.Known)
        for (const std::string& g : gives.NarrowChangedTowards(own)) narrow.push_back(g);
    }
    const Integer moved = other1 - other0;
    if (moved < Integer(mustKeep) || moved > Integer(steps.size()))
      return Fail(Index, what + " counts", Counts(U0, R0, U1, R1) + ", " + std::to_string(mustKeep) + " to " +
                                               std::to_string(steps.size()) + " moved expected");
    // A kept step that changed nothing stands among states equal to its own, so which of several
    // such steps were kept does not matter.
    size_t spare = size_t(moved) - mustKeep;
    std::vector<TState> kept;
    for (auto& [gives, usedUp] : steps)
      if (!usedUp || (spare > 0 && spare-- > 0)) kept.push_back(gives);
    from.resize(target);
    to.insert(to.end(), kept.begin(), kept.end());
    for (const std::string& g : narrow)
      for (TState& t : to) t.ForgetPixels(g);
    return {};
  }

  // Undoes every step down to the start, comparing each state with the one before that step,
  // then redoes them all, comparing each with the state after it. A step that turns out to have
  // changed nothing is used up by its undo and has no redo.
  TFailure Unwind(size_t Index) {
    Integer steps = Proc->GetUndoCount();
    if (size_t(steps) != Hist.size())
      return Fail(Index, "undo history", "count " + std::to_string(steps) + " for " + std::to_string(Hist.size()));
    Integer r0 = Proc->GetRedoCount();
    std::vector<TState> redone, kept;
    bool lostRedo = false;
    std::vector<TState> rebuilt;
    try {
      // Work under way that holds a step (a layer being made, a turn pending) is ended by the first
      // undo: its step is stored first, on top, the redo gone, and is undone.
      for (Integer k = steps; k > 0 || Proc->HoldsUndo(); --k) {
        const TState was = Snap();
        Integer redo = Proc->GetRedoCount();
        InStep = true;
        Restoring = Committed = false;
        {
          const auto done = ZVOnScopeExit([this] { InStep = false; });
          Proc->Undo(true);
        }
        if (Committed) {
          Hist.push_back(HeldFrom);
          ++k, ++steps;
          r0 = redo = 0;
        } else if (k == 0) {
          break;  // the work changed nothing: its step went, and there was none to undo
        }
        const TState now = Snap();
        if (Proc->GetUndoCount() != k - 1) return Fail(Index, "undo to the start", "step " + std::to_string(k) + " not undone");
        const TState& want = Hist[size_t(k - 1)];
        if (want.Known && !now.Restores(want))
          return Fail(Index, "undo to the start", "undoing step " + std::to_string(k) + " gave\n" + now.Diff(want));
        if (Proc->GetRedoCount() == redo + 1) {
          redone.push_back(was);
          kept.insert(kept.begin(), want);
        } else if (Proc->GetRedoCount() != redo || (!now.Restores(was) && !was.KeepsNoRedoTowards(now))) {
          return Fail(Index, "undo to the start", "step " + std::to_string(k) + ": " + Counts(k, redo, Proc->GetUndoCount(), Proc->GetRedoCount()));
        } else if (!now.Restores(was)) {
          lostRedo = true;
          for (const std::string& g : was.NarrowChangedTowards(now))
            for (TState& r : redone) r.ForgetPixels(g);
        }
      }
      // A step undone with no redo (a narrow bitmap's) stays undone, so each redo above it starts
      // from other layers than its step did: its new undo entry keeps the state the redo found.
      for (size_t k = 1; k <= redone.size(); ++k) {
        if (lostRedo) rebuilt.push_back(Snap());
        Proc->Redo(true);
        const TState& want = redone[redone.size() - k];
        if (!Snap().Restores(want))
          return Fail(Index, "redo to the end", "redoing step " + std::to_string(k) + " gave\n" + Snap().Diff(want));
      }
    } catch (const std::exception& e) {
      return Fail(Index, "exception", std::string("while unwinding: ") + e.what());
    }
    Paint();
    if (!LoopErrors.empty()) return Fail(Index, "exception in the message loop", LoopErrors.front());
    if (size_t(Proc->GetUndoCount()) != redone.size() || Proc->GetRedoCount() != r0)
      return Fail(Index, "redo to the end", Counts(steps, r0, Proc->GetUndoCount(), Proc->GetRedoCount()));
    Hist = lostRedo ? rebuilt : kept;
    Base = TSpan{Snap(), Proc->UndoPushCount(), Proc->GetUndoCount(), false};
    return CheckCropFrame(Index);
  }

  // The crop frame is drawn on the current layer, in its bitmap's coordinates, for its pixels:
  // while it is shown, that layer stays current (a change of the current layer drops it), so
  // that Enter never crops another layer by a frame drawn elsewhere.
  TFailure CheckCropFrame(size_t Index) {
    TZVCropToolInteraction* c = V->CropTool();
    TZVLayer* l = V->CurrentLayer();
    const std::string current = l ? GUIDToHexText(l->GUID(), '{', "-", '}') : std::string();
    if (!c || c->CropState == 0) {
      FrameLayer.clear();
    } else if (FrameLayer.empty()) {
      FrameLayer = current;
    } else if (FrameLayer != current) {
      return Fail(Index, "crop frame on another layer",
                  "drawn on " + FrameLayer.substr(0, 9) + ", shown while " + current.substr(0, 9) + " is current");
    }
    return {};
  }

  // A next action, aimed at the current layer, its grips and its surroundings most of the time.
  // One in sixteen is of the kinds that came in later, drawn from a generator of their own (Later),
  // and about one in twelve of the kinds that came in after those (Newest, which may line up a few
  // actions in a row), so that the actions the seeds drew before stay as they were between them.
  TAct Generate(std::mt19937_64& R, std::mt19937_64& Later, std::mt19937_64& Newest) {
    if (!Queued.empty()) {
      const TAct a = Queued.front();
      Queued.erase(Queued.begin());
      return a;
    }
    if (Newest() % 12 == 0) return PickNewest(Newest);
    return Later() % 16 ? Pick(R) : PickLater(Later);
  }

 private:
  std::vector<TStepRec> Steps;
  bool InStep = false, Restoring = false, Committed = false;
  // What an action of several steps found wrong on its way; whether it dragged a layer out and back.
  std::string ActionFault;
  bool LayerDraggedBack = false;
  std::optional<TState> AtSave;  // the state an application's step in the middle of the action left
  TZVUndoSource CommittedSource = zvuUnknown;
  // The state a step held for work under way gives back: the state that work began from.
  TState HeldFrom{false, {}, 0};
  TState CommitState{false, {}, 0};
  TSpan Base;
  // Every noted state: the undo and redo steps' and the span's.
  std::vector<TState*> States() {
    std::vector<TState*> s{&Base.State, &HeldFrom, &CommitState};
    for (std::vector<TState>* v : {&Hist, &Fut})
      for (TState& t : *v) s.push_back(&t);
    return s;
  }
  std::vector<std::string> LoopErrors;
  TExceptionEvent SavedOnException;
  std::vector<TState> Hist, Fut;  // the state each undo step and each redo step gives back
  std::string FrameLayer;         // the layer the crop frame shown was drawn on

  std::unique_ptr<TBitmap> Grab;
  void Paint() {
    if (!Grab || Grab->Width() != V->Width() || Grab->Height() != V->Height())
      Grab = std::make_unique<TBitmap>(V->Width(), V->Height(), pf24bit);
    V->PaintTo(Grab->Canvas(), 0, 0);
  }
  void RefreshHitRects() {
    for (Integer i = 0; i < V->GetLayerCount(); ++i) V->GetLayer(i)->UpdateClientRect();
  }
  // A client pixel that shows the picture point P, the nearest to where P maps (where P maps when
  // no client pixel shows it: below 100 % some picture pixels have none).
  TPoint ClientShowing(TPoint P) {
    const TPoint c{V->BitmapToClientX(P.X), V->BitmapToClientY(P.Y)};
    for (Integer r = 0; r <= 3; ++r)
      for (Integer dy = -r; dy <= r; ++dy)
        for (Integer dx = -r; dx <= r; ++dx)
          if (std::max(std::abs(dx), std::abs(dy)) == r && V->ClientToBitmapX(c.X + dx) == P.X &&
              V->ClientToBitmapY(c.Y + dy) == P.Y)
            return TPoint{c.X + dx, c.Y + dy};
    return c;
  }
  // Whether the points mode is on, nothing is being made, and (X, Y) is on a point of the current
  // layer (a press on another layer's makes that one current, which may bake the old one's turn
  // into its points).
  bool ClickOnAPoint(Integer X, Integer Y) {
    TZVLayerPointsInteraction* p = V->LayerPointsTool();
    if (V->MouseInteractGeneral() != TZVMouseInteract{} || !V->MouseInteractLayers().Contains(mlEditLayerPoints) ||
        !p || p->IsActive())
      return false;
    RefreshHitRects();
    Integer layer = -1, point = -1, segment = -1;
    V->FindLayerPointAt(X, Y, true, true, -2, layer, point, segment);
    return layer >= 0 && point >= 0;
  }
  // The layers an action may change the pixels of: the current one; the selected ones in the
  // layer modes and for Delete and the cuts (which remove them); the one removed from code (a
  // background that cannot go is reset to 1 x 1 white instead).
  std::set<std::string> Working(const TAct& A) {
    std::set<std::string> s;
    const bool selected = !V->MouseInteractLayers().Empty() ||
                          (A.Kind == TAct::Key && (A.A == VK_DELETE || (A.A == 'X' && (A.Mods & kCtrl)))) ||
                          A.Kind == TAct::Cut;
    const Integer n = V->GetLayerCount();
    for (Integer i = 0; i < n; ++i) {
      TZVLayer* l = V->GetLayer(i);
      if (i == V->GetCurrentLayerIndex() || (selected && l->Selected()) || (A.Kind == TAct::Remove && i == Wrap(A.A, n)))
        s.insert(GUIDToHexText(l->GUID(), '{', "-", '}'));
    }
    return s;
  }
  static std::string Counts(Integer U0, Integer R0, Integer U1, Integer R1) {
    return "undo " + std::to_string(U0) + " -> " + std::to_string(U1) + ", redo " + std::to_string(R0) + " -> " +
           std::to_string(R1);
  }
  static TFailure Fail(size_t Index, const std::string& Check, const std::string& Message) {
    return TFailure{true, Index, Check, Message};
  }
  Integer Rand(std::mt19937_64& R, Integer Lo, Integer Hi) {
    return Lo + Integer(R() % uint64_t(Hi - Lo + 1));
  }
  // A client point: near the current layer's box (on it, on its edges and corners, in the
  // rotation reach) or anywhere.
  TPoint Point(std::mt19937_64& R) {
    const Integer w = V->Width(), h = V->Height();
    // The crop frame's handles, its inside and its surroundings, while it is shown.
    if (TZVCropToolInteraction* c = V->CropTool(); c && c->Enabled && c->CropState != 0 && R() % 2) {
      const Integer spread = R() % 4 == 0 ? 30 : 3;
      if (R() % 4 == 0) {
        const TRect r = c->HandleRect(3), q = c->HandleRect(7);
        return TPoint{(r.Left + q.Right) / 2 + Rand(R, -spread, spread), (r.Top + q.Bottom) / 2 + Rand(R, -spread, spread)};
      }
      const TRect r = c->HandleRect(Rand(R, 3, 10));
      return TPoint{(r.Left + r.Right) / 2 + Rand(R, -spread, spread), (r.Top + r.Bottom) / 2 + Rand(R, -spread, spread)};
    }
    TZVLayer* l = V->CurrentLayer();
    if (!l || R() % 4 == 0) return TPoint{Rand(R, -5, w + 5), Rand(R, -5, h + 5)};
    const Integer x1 = V->BitmapToClientX(l->PosX()), y1 = V->BitmapToClientY(l->PosY());
    const Integer x2 = V->BitmapToClientX(l->PosX() + l->Width()), y2 = V->BitmapToClientY(l->PosY() + l->Height());
    const Integer xs[] = {x1, (x1 + x2) / 2, x2}, ys[] = {y1, (y1 + y2) / 2, y2};
    const Integer spread = R() % 3 == 0 ? 40 : 4;
    return TPoint{xs[R() % 3] + Rand(R, -spread, spread), ys[R() % 3] + Rand(R, -spread, spread)};
  }
  Integer Mods(std::mt19937_64& R) {
    const Integer k = Integer(R() % 16);
    return k < 9 ? 0 : k < 12 ? kShift : k < 14 ? kCtrl : k < 15 ? kAlt : kShift | kCtrl;
  }
  // An image layer's index (any index when there is none).
  Integer ImageLayer(std::mt19937_64& R) {
    std::vector<Integer> images;
    for (Integer i = 0; i < V->GetLayerCount(); ++i)
      if (V->GetLayer(i)->Kind() == zvlkImage) images.push_back(i);
    return images.empty() ? Rand(R, 0, 9) : images[R() % images.size()];
  }
  // The kinds of the undo steps (or the redo steps), newest first.
  std::vector<TZVUndoSource> Sources(bool Undo) {
    std::vector<TZVUndoSource> s;
    const Integer n = Undo ? Proc->GetUndoCount() : Proc->GetRedoCount();
    for (Integer i = 0; i < n; ++i) {
      TZVUndoSource source = zvuUnknown;
      Integer layer = -1, operation = 0;
      std::string caption;
      if (Undo)
        Proc->GetUndoInfo(i, source, layer, caption, operation);
      else
        Proc->GetRedoInfo(i, source, layer, caption, operation);
      s.push_back(source);
    }
    return s;
  }
  // The deepest UndoAt index that takes back only image steps with the newest ones, when those
  // steps hold the pixels of more than one layer; 0 otherwise.
  Integer ImageStepsOfTwoLayers() {
    std::set<Integer> layers;
    Integer deepest = 0;
    for (Integer i = 0; i < Proc->GetUndoCount(); ++i) {
      TZVUndoSource source;
      Integer layer = -1, operation = 0;
      std::string caption;
      Proc->GetUndoInfo(i, source, layer, caption, operation);
      if (source != zvuImage) break;
      layers.insert(layer);
      if (layers.size() > 1) deepest = i;
    }
    return deepest;
  }
  // A layer whose box or bitmap grew past the walk's bound (-1 when none).
  Integer Overgrown() {
    for (Integer i = 0; i < V->GetLayerCount(); ++i) {
      TZVLayer* l = V->GetLayer(i);
      if (l->WidthD() * l->HeightD() > double(kWalkMaxPixels)) return i;
      if (auto* il = dynamic_cast<TZVImageLayer*>(l))
        if (Int64(il->Bitmap()->GetWidth()) * il->Bitmap()->GetHeight() > kWalkMaxPixels) return i;
    }
    return -1;
  }
  // A drag's button: the right one a twelfth of the time, a right press halfway through a left drag
  // as often.
  static Integer RightFlag(uint64_t Draw) { return Draw % 12 == 0 ? kRight : Draw % 12 == 1 ? kRightMid : 0; }
  // Ctrl+Z halfway through a drag a tenth of the time, Ctrl+Y a twentieth.
  static Integer MidKeyFlag(uint64_t Draw) { return Draw % 10 == 0 ? kUndoMid : Draw % 20 == 1 ? kRedoMid : 0; }
  // A click of the right button a tenth of the time; in the modes that make lines, polylines and
  // angles by clicks or a line by a drag, two clicks on the same pixel three tenths.
  Integer ClickFlag(uint64_t Draw) {
    const TZVMouseInteractLayers m = V->MouseInteractLayers();
    const bool lines = m.Contains(mlClickCreateLineLayers) || m.Contains(mlClickCreatePolylineLayers) ||
                       m.Contains(mlClickCreateAngleLayers) || m.Contains(mlCreateLineLayers);
    return Draw % 10 == 0 ? kRight : lines && Draw % 10 <= 3 ? kTwice : 0;
  }
  TAct Pick(std::mt19937_64& R) {
    // The walk aims at the current layer's box, so a drag of a grip from one corner past the
    // other can double the box, and drags of a grown box grow it faster: a few dozen of them
    // make a layer thousands of pixels across, whose drawing at 300 % (whole, and twice as large
    // again for an anti-aliased shape) is gigabytes, and a copy of it pasted as the picture makes
    // the picture as large. One grown past the bound is removed (the background becomes 1 x 1
    // white).
    if (const Integer big = Overgrown(); big >= 0) return TAct{TAct::Remove, big};
    // A crop frame shown is applied, or another layer made current under it, as often as its
    // handles are dragged: what a crop keeps and what its step gives back are checked only then.
    if (TZVCropToolInteraction* c = V->CropTool(); c && c->CropState == 2 && R() % 5 == 0)
      return R() % 3 ? TAct{TAct::Key, VK_RETURN} : TAct{TAct::Current, ImageLayer(R)};
    // Image steps of two layers on top of the undo store are taken back in one UndoAt now and
    // then: each must give its own layer back.
    if (const Integer reach = ImageStepsOfTwoLayers(); reach > 0 && R() % 4 == 0)
      return TAct{TAct::UndoAt, Rand(R, 1, reach)};
    const Integer k = Integer(R() % 112);
    TAct a{TAct::Tick};
    if (k < 30) {
      // Now and then a drag of a pixel (less than a picture pixel at the larger zooms), one that
      // comes back to its press, or one with Ctrl+Z halfway: work given up.
      const Integer reach = R() % 8 == 0 ? 1 : 30;
      const TPoint p = Point(R);
      const TPoint q =
          R() % 2 && reach > 1 ? Point(R) : TPoint{p.X + Rand(R, -reach, reach), p.Y + Rand(R, -reach, reach)};
      const Integer moves = Rand(R, 1, 4);
      // (The draws are those of the walks before the right press and the redo halfway came in, so
      // that a seed walks as it did, those aside.)
      const Integer mods = Mods(R) | RightFlag(R()) | (R() % 10 == 0 ? kBack : 0) | MidKeyFlag(R());
      a = TAct{TAct::Drag, p.X, p.Y, q.X, q.Y, moves, mods};
    } else if (k >= 87 && k < 94) {
      // The pointer moved with no button held: a line, polyline or angle being made follows it.
      const TPoint p = Point(R), q = R() % 2 ? Point(R) : TPoint{p.X + Rand(R, -30, 30), p.Y + Rand(R, -30, 30)};
      a = TAct{TAct::Move, p.X, p.Y, q.X, q.Y, Rand(R, 1, 3)};
    } else if (k < 40) {
      const TPoint p = Point(R);
      a = TAct{TAct::Click, p.X, p.Y, 0, 0, 0, Mods(R) | ClickFlag(R())};
    } else if (k < 42) {
      const TPoint p = Point(R);
      a = TAct{TAct::DblClick, p.X, p.Y, 0, 0, 0, 0};
    } else if (k < 52) {
      a = TAct{TAct::Key, Integer(kKeys[R() % 8]), 0, 0, 0, 0, Mods(R)};
      // Ctrl+Enter and Alt+Enter open the modal properties dialog, which waits for a person.
      if (a.A == VK_RETURN) a.Mods &= kShift;
    } else if (k < 62) {
      a = TAct{TAct::Key, R() % 3 ? 'Z' : 'Y', 0, 0, 0, 0, kCtrl};
    } else if (k < 72) {
      // The crop tool (a rectangle or a perspective frame) a sixth of the time: a crop needs a
      // frame dragged out and Enter after it.
      const uint64_t r = R();
      a = TAct{TAct::Mode, r % 6 == 0 ? kCropModes[R() % std::size(kCropModes)] : Rand(R, 0, kModeCount - 1)};
      // The brush's row gives the eraser half of the time.
      if (ModeRow(a.A).General.Contains(miBrushTool)) a.B = Integer(r / 6 % 2);
    } else if (k < 75) {
      a = TAct{TAct::Zoom, kZooms[R() % std::size(kZooms)]};
    } else if (k < 82) {
      // Half of the time an image layer, so that image steps of two layers come in a row (an
      // UndoAt over them must take back both).
      a = TAct{TAct::Current, R() % 2 ? ImageLayer(R) : Rand(R, 0, 9)};
    } else if (k < 85) {
      a = TAct{TAct::Add, Rand(R, 0, 5), Rand(R, -10, 90), Rand(R, -10, 70), Rand(R, 2, 40), Rand(R, 2, 30)};
    } else if (k < 87) {
      a = TAct{TAct::Remove, Rand(R, 0, 9)};
    } else if (k >= 100 && k < 103) {
      a = TAct{TAct::Key, "CXV"[R() % 3], 0, 0, 0, 0, kCtrl};
    } else if (k < 105) {
      a = TAct{TAct::Paste, Rand(R, 0, 3), Rand(R, 0, 7)};
    } else if (k < 106) {
      a = TAct{R() % 2 ? TAct::Copy : TAct::Cut, Rand(R, 0, 3), Rand(R, 0, 1), Rand(R, 0, 1)};
    } else if (k < 108) {
      // A rectangle of the picture (96 x 72), now and then reaching past its edges.
      const Integer x = Rand(R, -8, 90), y = Rand(R, -8, 66);
      a = TAct{TAct::Select, x, y, x + Rand(R, 1, 50), y + Rand(R, 1, 40)};
    } else if (k < 110) {
      a = TAct{R() % 2 ? TAct::UndoAt : TAct::RedoAt, R() % 4 ? Rand(R, 0, 3) : Rand(R, 0, 12)};
    }
    return a;
  }
  // A zoom with tenths; a grip of the current layer pressed anywhere in its square and dragged out
  // and back; a drag with an application's step of the picture halfway.
  TAct PickLater(std::mt19937_64& R) {
    const uint64_t k = R() % 3;
    if (k == 0) return TAct{TAct::Zoom, kZooms[R() % std::size(kZooms)] - Rand(R, 0, 3), Rand(R, 1, 9)};
    if (k == 1 && V->CurrentLayer()) {
      RefreshHitRects();
      const TRect g = V->ComputeGripRects(V->GetCurrentLayerIndex())[R() % 8];
      const TPoint p{Rand(R, g.Left, g.Right - 1), Rand(R, g.Top, g.Bottom - 1)};
      return TAct{TAct::Drag, p.X, p.Y, p.X + Rand(R, -40, 40), p.Y + Rand(R, -40, 40), Rand(R, 1, 4), Mods(R) | kBack};
    }
    const TPoint p = Point(R);
    return TAct{TAct::Drag, p.X, p.Y, p.X + Rand(R, -30, 30), p.Y + Rand(R, -30, 30), Rand(R, 2, 4), kSaveMid};
  }
  // A zoom past 300 % (where the picture outgrows the view, which can then scroll); a drag with the
  // view moved halfway (past its edge, by the wheel, by the application), most often out and back,
  // from the current layer's grips, body or surroundings; in a mode that makes layers, a making
  // given up (Escape with the button held, or back to its press), now and then the mode left and
  // taken again, then another making with Ctrl+Z or Ctrl+Y in its middle (and Escape after).
  TAct PickNewest(std::mt19937_64& R) {
    const uint64_t k = R() % 8;
    if (k == 0) return TAct{TAct::Zoom, Rand(R, 400, 600), Rand(R, 0, 9)};
    if (const Integer row = MakingRow(); k >= 5 && row >= 0) {
      const TPoint p = Point(R), q{p.X + Rand(R, -40, 40), p.Y + Rand(R, -30, 30)};
      const TAct first{TAct::Drag, p.X, p.Y, q.X, q.Y, Rand(R, 1, 3), R() % 2 ? kEscapeMid : kBack};
      if (R() % 2) {
        Queued.push_back(TAct{TAct::Mode, 0});
        Queued.push_back(TAct{TAct::Mode, row});
      }
      const TPoint p2 = R() % 2 ? p : Point(R), q2{p2.X + Rand(R, -40, 40), p2.Y + Rand(R, -30, 30)};
      Queued.push_back(TAct{TAct::Drag, p2.X, p2.Y, q2.X, q2.Y, Rand(R, 1, 3), R() % 2 ? kUndoMid : kRedoMid});
      if (R() % 2) Queued.push_back(TAct{TAct::Key, VK_ESCAPE});
      return first;
    }
    static const Integer kViewMoves[] = {kEdgeMid, kWheelMid, kWheelInMid, kScrollMid};
    TPoint p = Point(R);
    if (V->CurrentLayer() && R() % 3 == 0) {
      RefreshHitRects();
      const TRect g = V->ComputeGripRects(V->GetCurrentLayerIndex())[R() % 8];
      p = TPoint{Rand(R, g.Left, g.Right - 1), Rand(R, g.Top, g.Bottom - 1)};
    }
    const Integer mods = kViewMoves[R() % 4] | (R() % 4 ? kBack : 0) | (R() % 6 == 0 ? Mods(R) : 0);
    return TAct{TAct::Drag, p.X, p.Y, p.X + Rand(R, -40, 40), p.Y + Rand(R, -40, 40), Rand(R, 1, 4), mods};
  }
  // The row of the mode table the view is in when it is a mode that makes layers, else -1.
  Integer MakingRow() {
    const TZVMouseInteractLayers m = V->MouseInteractLayers();
    const bool making = m.Contains(mlCreateImageLayers) || m.Contains(mlCreateShapeLayers) ||
                        m.Contains(mlCreateLineLayers) || m.Contains(mlCreatePolylineLayers) ||
                        m.Contains(mlCreateAngleLayers) || m.Contains(mlCreateTextLayers) ||
                        m.Contains(mlClickCreateLineLayers) || m.Contains(mlClickCreatePolylineLayers) ||
                        m.Contains(mlDrawCreatePolylineLayers) || m.Contains(mlClickCreateAngleLayers);
    if (!making || V->MouseInteractGeneral() != TZVMouseInteract{}) return -1;
    for (Integer row = 0; row < kModeCount; ++row)
      if (kModes[row].General.Empty() && kModes[row].Layers == m) return row;
    return -1;
  }
  std::vector<TAct> Queued;  // actions PickNewest lined up to come next
};

constexpr size_t kUnwindEvery = 40;

// Runs a list on a fresh view, unwinding every kUnwindEvery actions and at the end.
TFailure Replay(const std::vector<TAct>& Actions) {
  TRandomView t;
  for (size_t i = 0; i < Actions.size(); ++i) {
    TFailure f = t.Step(Actions[i], i);
    if (!f.Failed && (i % kUnwindEvery == kUnwindEvery - 1 || i + 1 == Actions.size())) f = t.Unwind(i);
    if (f.Failed) return f;
  }
  return {};
}

// Walks Count actions from Seed; on a failure the report holds the list and its shortest form.
std::string Walk(uint64_t Seed, size_t Count, size_t& Walked) {
  std::vector<TAct> actions;
  randomuse::TWalkLog log{Seed, [&] { return randomuse::ActionList(actions); }};
  randomuse::TWalkScope scope(&log);
  std::mt19937_64 rng(Seed), later(Seed ^ 0x6C61746572ull), newest(Seed ^ 0x6E6577657374ull);
  TFailure failure;
  {
    TRandomView t;
    for (size_t i = 0; i < Count && !failure.Failed; ++i) {
      actions.push_back(t.Generate(rng, later, newest));
      failure = t.Step(actions.back(), i);
      if (!failure.Failed && (i % kUnwindEvery == kUnwindEvery - 1 || i + 1 == Count)) failure = t.Unwind(i);
    }
  }
  Walked = actions.size();
  if (!failure.Failed) return {};
  TFailure last;
  const std::vector<TAct> shortest = randomuse::Shorten<TAct>(actions, failure, Replay, last);
  return randomuse::Report(Seed, actions, failure, shortest, last);
}

}  // namespace

// A few fixed seeds, walked in every test run.
TEST(ViewRandomUse, FixedSeedsKeepEveryLayerAndEveryUndoStep) {
  if (randomuse::EnvSet("ZV_RANDOM_USE_SEED") || randomuse::EnvSet("ZV_RANDOM_USE_SECONDS"))
    GTEST_SKIP() << "a chosen seed or a long run was asked for";
  // The rows the walk picks for the crop tool are the crop tool's.
  for (const Integer row : kCropModes) ASSERT_TRUE(ModeRow(row).General.Contains(miCropTool)) << row;
  // The third is short: its Paste (0) with a layer above the background current and only an
  // image on the clipboard goes as a new layer.
  const struct {
    uint64_t Seed;
    size_t Count;
  } seeds[] = {{1, 60}, {2, 60}, {224041751784820, 27}};
  for (const auto& [seed, count] : seeds) {
    size_t walked = 0;
    const std::string report = Walk(seed, count, walked);
    EXPECT_TRUE(report.empty()) << report;
  }
}

// Sequences the walk found, cut down by its runner; each failed a check before its mend.
TEST(ViewRandomUse, FoundSequencesKeepEveryLayerAndEveryUndoStep) {
  const struct {
    const char* Name;
    std::vector<TAct> Actions;
  } cases[] = {
      // A fill clicked while a line layer is current: "Active layer does not contain bitmap"
      // reached the message loop.
      {"an alpha fill on a line layer", {{TAct::Current, 3}, {TAct::Mode, 10}, {TAct::Drag, 128, 131, 154, 121, 2, kCtrl}}},
      {"a colour fill on a text layer", {{TAct::Current, 5}, {TAct::Mode, 9}, {TAct::Click, 130, 100}}},
      // A crop frame dragged while a new polyline layer is current, then Enter: the same error.
      {"a crop applied on a polyline layer",
       {{TAct::Mode, 5}, {TAct::Add, 3, 6, 0, 26, 24}, {TAct::Drag, 116, 66, 125, 73, 3, kShift}, {TAct::Key, VK_RETURN}}},
      // Layer 0 removed from code while it held the working pixels, then every step undone: the
      // processing component still read the freed bitmap (a sanitizer's use-after-free). The
      // walk as it ran (seed 189181246150238); the runner cannot cut down a crashing list.
      {"the working bitmap after its layer is removed",
       {{TAct::Current, 4}, {TAct::Key, 38}, {TAct::Mode, 10}, {TAct::Click, 174, 145}, {TAct::Mode, 7},
        {TAct::Current, 6}, {TAct::Drag, 200, 99, 251, 165, 4}, {TAct::Key, 38, 0, 0, 0, 0, 1}, {TAct::DblClick,
        220, 69}, {TAct::Key, 90, 0, 0, 0, 0, 2}, {TAct::Current, 4}, {TAct::Tick}, {TAct::Key, 89, 0, 0, 0, 0, 2},
        {TAct::Tick}, {TAct::Key, 46, 0, 0, 0, 0, 3}, {TAct::Drag, 170, 113, 232, 70, 2, 2}, {TAct::Key, 90, 0, 0,
        0, 0, 2}, {TAct::Tick}, {TAct::Drag, 175, 123, 169, 120, 2, 1}, {TAct::Key, 90, 0, 0, 0, 0, 2},
        {TAct::Tick}, {TAct::Key, 89, 0, 0, 0, 0, 2}, {TAct::Mode, 18}, {TAct::Mode, 12}, {TAct::Drag, 176, 147,
        187, 156, 2, 8}, {TAct::Drag, 171, 123, 175, 125, 1, 1}, {TAct::Drag, 180, 147, 172, 156, 1}, {TAct::Remove,
        7}, {TAct::Drag, 229, 147, 220, 148, 3}, {TAct::Tick}, {TAct::Drag, 209, 146, 97, 129, 1}, {TAct::Tick},
        {TAct::Tick}, {TAct::Click, 92, 126, 0, 0, 0, 11}, {TAct::Click, -3, 39}, {TAct::Zoom, 33}, {TAct::Drag,
        181, 126, 160, 141, 4}, {TAct::Mode, 7}, {TAct::Tick}, {TAct::Mode, 19}}},
      // A Shift rotation drag that stays within the first angle step turns nothing: no step.
      {"a layer drag that changes nothing", {{TAct::Mode, 13}, {TAct::Drag, 202, 150, 178, 176, 3, kShift}}},
      // A polyline being clicked together, then its step undone: the tool, cancelled by the
      // undo, took back the step below as well.
      {"undoing a polyline being created, by Ctrl+Z",
       {{TAct::Add, 3, 20, 20, 20, 20}, {TAct::Mode, 18}, {TAct::Drag, -3, 52, -25, 36, 3}, {TAct::Key, 'Z', 0, 0, 0, 0, kCtrl}}},
      {"undoing a polyline being created, to the start",
       {{TAct::Add, 3, 20, 20, 20, 20}, {TAct::Mode, 18}, {TAct::Drag, -3, 52, -25, 36, 3}}},
      // A Delete that removed nothing, then a double click that makes layer 0 current: undoing
      // the Delete kept a redo (its entry had another layer current), but the layers it reloads
      // come back with layer 0 current, so the redo found nothing to do and was lost.
      {"a step that changed only what a reload resets, undone and redone",
       {{TAct::Add, 1, 54, 43, 38, 19}, {TAct::Key, 'Z', 0, 0, 0, 0, kCtrl}, {TAct::Key, VK_DELETE}, {TAct::Mode, 11},
        {TAct::Current, 3}, {TAct::DblClick, 229, 318}, {TAct::Key, VK_DOWN}, {TAct::Mode, 19},
        {TAct::Drag, 196, 104, 169, 82, 4, kCtrl}, {TAct::Key, VK_DELETE, 0, 0, 0, 0, kShift}, {TAct::DblClick, 139, 201}}},
      // A rotation dragged but still waiting for its preview timer when every step is undone:
      // the layers' reload rendered the waiting preview and stored its step in the middle of the
      // undo, so the undo undid nothing.
      {"undoing to the start while a rotation preview waits",
       {{TAct::Mode, 8}, {TAct::Remove, 6}, {TAct::Drag, 228, 73, 108, 80, 2}}},
      {"Ctrl+Z while a rotation preview waits",
       {{TAct::Mode, 8}, {TAct::Remove, 9}, {TAct::Drag, 26, 63, 35, 38, 4}, {TAct::Key, 'Z', 0, 0, 0, 0, kCtrl}}},
      // The same with a redo kept: the step stored in the middle of the undo also cleared it.
      {"undoing while a rotation preview waits and a redo is kept",
       {{TAct::Add, 3, 79, 65, 27, 19}, {TAct::Add, 5, 88, 53, 18, 17}, {TAct::Key, 'Z', 0, 0, 0, 0, kCtrl},
        {TAct::Mode, 8}, {TAct::Drag, 292, 209, 159, 154, 1}}},
      // A turned layer turned further, then deleted before the preview's timer: the deletion
      // rendered the waiting preview first, so its step kept a turn never shown and Ctrl+Z gave
      // back other pixels than those before the Delete.
      {"deleting a turned layer while its preview waits",
       {{TAct::Mode, 8}, {TAct::Drag, 103, 120, 118, 125, 1, kAlt}, {TAct::Tick},
        {TAct::Drag, 103, 137, 264, 59, 4, kCtrl}, {TAct::Key, VK_DELETE}, {TAct::Key, 'Z', 0, 0, 0, 0, kCtrl}}},
      // A click on a line layer's end point in the points mode moved nothing but kept a step.
      {"a click on a layer point",
       {{TAct::Zoom, 50}, {TAct::Remove, 0}, {TAct::Remove, 0}, {TAct::Drag, 195, 135, 169, 105, 4},
        {TAct::Mode, 19}, {TAct::Current, 2}, {TAct::Click, 188, 141}}},
      // A polyline being clicked together removed from code, then the next click: the release
      // read the freed layer (a sanitizer's use-after-free).
      {"a polyline being made removed from code",
       {{TAct::Mode, 18}, {TAct::Click, 100, 100}, {TAct::Drag, 130, 120, 131, 121, 2}, {TAct::Remove, 7},
        {TAct::Click, 160, 100}}},
      // A layer below a polyline being made removed by code, then Ctrl+Z: the tool, cancelled by
      // the undo, also took back the step of its layer's insertion, two steps for one Ctrl+Z.
      {"undoing a removal below a polyline being made",
       {{TAct::Mode, 18}, {TAct::Drag, 1, 101, 1, 103, 1}, {TAct::Remove, 0}, {TAct::Key, 'Z', 0, 0, 0, 0, kCtrl}}},
      // A rotation cancelled by Escape before its first preview was shown: the cancel rendered the
      // unturned image, which stored a step that changed nothing.
      {"Escape before the first rotation preview", {{TAct::Mode, 8}, {TAct::Drag, 189, 164, 181, 141, 1}, {TAct::Key, VK_ESCAPE}}},
      // A brush and a clone stroke dragged to an end over the view's scroll bar: the release went
      // to the scroll bar, so the stroke was never merged and its step stood without a change.
      {"a brush stroke released over the scroll bar",
       {{TAct::Mode, 11}, {TAct::Zoom, 200}, {TAct::Click, 64, 121}, {TAct::Click, 56, 236, 0, 0, 0, kShift},
        {TAct::Mode, 6}, {TAct::Drag, 72, 55, 31, 225, 3, kCtrl}}},
      {"a clone stroke released over the scroll bar",
       {{TAct::Zoom, 300}, {TAct::Mode, 11}, {TAct::Click, 223, 153}, {TAct::Mode, 7}, {TAct::Add, 4, 13, 17, 11, 28},
        {TAct::Key, 'Z', 0, 0, 0, 0, kCtrl}, {TAct::Drag, 167, 124, 179, 133, 1}, {TAct::Drag, 184, 199, 168, 222, 1}}},
      // A Delete that removed nothing, then a layer drag whose step keeps the layer selected by
      // its press: undoing the Delete changed only the selection, which the reload sets anew, so
      // it kept a redo that then had nothing to give back and was used up.
      {"a step undone whose reload changes only the selection",
       {{TAct::Mode, 16}, {TAct::Drag, 262, 138, 237, 130, 2, kShift}, {TAct::Mode, 14}, {TAct::Zoom, 300},
        {TAct::Drag, 312, 252, 286, 269, 1}, {TAct::Key, VK_DELETE}, {TAct::Drag, 403, 159, 507, 254, 4, kAlt}}},
      // A stroke undone, the layers nudged by an arrow key (no step), the stroke redone: its pixels
      // come back into the box as nudged.
      {"a clone stroke redone after a nudge",
       {{TAct::Mode, 7}, {TAct::Drag, 151, 106, 155, 96, 2, kShift}, {TAct::Drag, 126, 115, 171, 88, 3, kCtrl},
        {TAct::Key, 'Z', 0, 0, 0, 0, kCtrl}, {TAct::Key, VK_DOWN}, {TAct::Key, 'Y', 0, 0, 0, 0, kCtrl}}},
      {"a brush stroke redone after a nudge",
       {{TAct::Mode, 6}, {TAct::Drag, 138, 105, 164, 134, 4, kShift}, {TAct::Key, 'Z', 0, 0, 0, 0, kCtrl},
        {TAct::Key, VK_LEFT}, {TAct::Key, 'Y', 0, 0, 0, 0, kCtrl}}},
      // A polyline being clicked together, a layer removed from code (a step), that step
      // undone: the reload cancelled the tool, which took back the polyline's step as well, the
      // newest again but below the one undone.
      {"undoing a code step taken while a polyline is being created",
       {{TAct::Mode, 18}, {TAct::Drag, 111, 80, 116, 69, 1}, {TAct::Remove, 1}}},
      // Layer 0 removed twice (left as the 1 x 1 white background), another layer moved (a step
      // that keeps the layers without their pixels), then a brush stroke or a crop on layer 0:
      // an image step keeps nothing of a 1 x 1 bitmap, so the change stands without a step, and
      // undoing or redoing the move leaves layer 0 as the stroke or the crop made it.
      {"a stroke on the 1 x 1 background, then Ctrl+Z",
       {{TAct::Remove, 0}, {TAct::Remove, 0}, {TAct::Mode, 14}, {TAct::Drag, 229, 137, 239, 147, 2}, {TAct::Mode, 6},
        {TAct::Current, 0}, {TAct::Drag, 155, 115, 165, 125, 3}, {TAct::Key, 'Z', 0, 0, 0, 0, kCtrl}}},
      {"a stroke on the 1 x 1 background between Ctrl+Z and Ctrl+Y",
       {{TAct::Remove, 0}, {TAct::Remove, 0}, {TAct::Mode, 14}, {TAct::Drag, 229, 137, 239, 147, 2},
        {TAct::Key, 'Z', 0, 0, 0, 0, kCtrl}, {TAct::Mode, 6}, {TAct::Current, 0}, {TAct::Drag, 155, 115, 165, 125, 3},
        {TAct::Key, 'Y', 0, 0, 0, 0, kCtrl}}},
      {"a crop that grows the 1 x 1 background, then Ctrl+Z",
       {{TAct::Remove, 0}, {TAct::Remove, 0}, {TAct::Mode, 14}, {TAct::Drag, 229, 137, 239, 147, 2}, {TAct::Mode, 5},
        {TAct::Current, 0}, {TAct::Drag, 150, 110, 170, 130, 3}, {TAct::Key, VK_RETURN},
        {TAct::Key, 'Z', 0, 0, 0, 0, kCtrl}}},
      // A rotate drag pressed just left of the view, its preview rendered after the release.
      {"a rotate drag from outside the view, then its preview", {{TAct::Mode, 8}, {TAct::Drag, -3, 216, 259, 116, 2}, {TAct::Tick}}},
      // A right-button drag after a stroke: the press is not the tool's, the moves must paint nothing.
      {"a right-button drag in the brush mode",
       {{TAct::Mode, 13}, {TAct::Drag, 149, 108, 169, 119, 4}, {TAct::Mode, 6}, {TAct::Drag, 175, 245, 194, 245, 4},
        {TAct::Drag, 17, 8, 299, -2, 2, 8}}},
      // A crop to a frame one row high (a drag above the picture), then Ctrl+Z: the crop's step
      // gives the picture back, but the 2 x 1 bitmap it left keeps no redo. The walk's list as
      // it was cut down (seed 142715800248).
      {"a crop to one row undone",
       {{TAct::Tick}, {TAct::Click, 159, 122}, {TAct::Key, 90, 0, 0, 0, 0, 2}, {TAct::Mode, 2}, {TAct::Remove, 1},
        {TAct::Drag, 159, 148, 142, 98, 1}, {TAct::Drag, 165, 118, 156, 128, 1}, {TAct::Mode, 11},
        {TAct::Key, 90, 0, 0, 0, 0, 2}, {TAct::Drag, 165, 124, 164, 118, 2, 3}, {TAct::Drag, 163, 122, 151, 108, 4},
        {TAct::Drag, 158, 118, 147, 111, 4, 2}, {TAct::Drag, 164, 120, 161, 124, 2}, {TAct::Current, 5},
        {TAct::Zoom, 100}, {TAct::Current, 6}, {TAct::Drag, 158, 225, 158, 217, 4}, {TAct::Key, 40}, {TAct::Key, 40},
        {TAct::Key, 9}, {TAct::Click, 14, 16}, {TAct::Key, 89, 0, 0, 0, 0, 2},
        {TAct::Drag, 384, 147, 363, 147, 1, 11}, {TAct::Click, 416, -20}, {TAct::Click, 149, 173},
        {TAct::Drag, 201, 155, 288, 132, 4, 1}, {TAct::Key, 90, 0, 0, 0, 0, 2}, {TAct::Click, 128, -37},
        {TAct::Drag, -207, -39, 11, 91, 3}, {TAct::Tick}, {TAct::Key, 89, 0, 0, 0, 0, 2},
        {TAct::Drag, -200, -44, -201, -50, 2}, {TAct::Key, 90, 0, 0, 0, 0, 2}, {TAct::Key, 46, 0, 0, 0, 0, 2},
        {TAct::Mode, 5}, {TAct::Current, 6}, {TAct::Key, 90, 0, 0, 0, 0, 2}, {TAct::Click, 272, 123},
        {TAct::Key, 89, 0, 0, 0, 0, 2}, {TAct::Current, 6}, {TAct::Drag, 135, -42, 144, -36, 1}, {TAct::Key, 13},
        {TAct::Key, 90, 0, 0, 0, 0, 2}}},
      // A click on a line layer's resize grip: the release fitted the auto-sized line's box to its
      // content with no step, so Ctrl+Z of the stroke before gave the fitted box back.
      {"a click on a line layer's grip",
       {{TAct::Mode, 6}, {TAct::Zoom, 150}, {TAct::Add, 0, 81, 58, 19, 24}, {TAct::Key, 'Z', 0, 0, 0, 0, kCtrl},
        {TAct::Drag, 232, 123, 242, 123, 4, kCtrl}, {TAct::Mode, 15}, {TAct::Current, 3}, {TAct::Click, 159, 137},
        {TAct::Key, 'Z', 0, 0, 0, 0, kCtrl}}},
      // A polyline being clicked together, a layer below it removed by code, then a layer added
      // by code: the add cancelled the polyline, whose step stood under the removal's, so the
      // layer went with no step and undoing the add lost it.
      {"a layer added while a polyline being made stands under a later step",
       {{TAct::Mode, 18}, {TAct::Drag, 174, 158, 218, 189, 4}, {TAct::Remove, 3}, {TAct::Add, 5, 89, 16, 13, 12}}},
      // Ctrl+C, Ctrl+X and Ctrl+V with a shape layer current, where the automatic mode acts on
      // the selection or the image: the processing component's "Active layer does not contain
      // bitmap" reached the message loop.
      {"Ctrl+C of a selection on a shape layer",
       {{TAct::Current, 2}, {TAct::Select, 10, 10, 40, 40}, {TAct::Key, 'C', 0, 0, 0, 0, kCtrl}}},
      {"Ctrl+X of a selection on a shape layer",
       {{TAct::Current, 2}, {TAct::Select, 10, 10, 40, 40}, {TAct::Key, 'X', 0, 0, 0, 0, kCtrl}}},
      {"Ctrl+V of an empty clipboard on a shape layer", {{TAct::Current, 2}, {TAct::Key, 'V', 0, 0, 0, 0, kCtrl}}},
      // Layers copied and pasted back by Ctrl+C and Ctrl+V, a pasted copy moved, the move undone:
      // the copies kept their originals' identities, so the undo gave the copy's place back to
      // its original and left the copy where the drag had put it.
      {"a pasted copy of a layer moved, then Ctrl+Z",
       {{TAct::Key, 'C', 0, 0, 0, 0, kCtrl}, {TAct::Key, 'V', 0, 0, 0, 0, kCtrl}, {TAct::Mode, 14},
        {TAct::Drag, 137, 104, 157, 114, 2}, {TAct::Key, 'Z', 0, 0, 0, 0, kCtrl}}},
      // The selected layers cut from code with DeleteOnly: the removal kept no step, so the
      // layer was gone for good and Ctrl+Z undid the step before it instead.
      {"the selected layers deleted by Cut from code, then Ctrl+Z",
       {{TAct::Mode, 6}, {TAct::Drag, 130, 100, 145, 108, 2}, {TAct::Cut, 3, 0, 1}, {TAct::Key, 'Z', 0, 0, 0, 0, kCtrl}}},
      // An image cleared by Cut from code (left 1 x 1), a layer step above it, both undone and
      // redone: the 1 x 1 bitmap keeps no redo, so the layer step's redo leaves the picture its
      // undo gave back.
      {"a cleared image's step undone below a layer step",
       {{TAct::Cut, 1, 0, 1}, {TAct::Mode, 13}, {TAct::Drag, 120, 103, 132, 135, 4}}},
      // An image layer squeezed to 2 of its bitmap's 24 rows, then cropped by a frame one row
      // high: the crop keeps the layer's scale, 1/12 of a pixel high. A record rounds that height
      // to 0, which reads back as the natural size, the bitmap's one row, so undoing the later
      // step gave the layer 1 high; the walk took the rounded 0 for the size it would get back.
      {"a layer cropped below half a pixel high, then a layers step undone",
       {{TAct::Mode, 15}, {TAct::Drag, 152, 116, 152, 94, 2}, {TAct::Mode, 5}, {TAct::Drag, 125, 93, 145, 93, 2},
        {TAct::Key, VK_RETURN}, {TAct::Add, 1, 20, 20, 10, 10}}},
      // Only the background left selected (Shift+click takes the shape layer made current out of
      // the selection), then Copy (0) from code: the component counts no selected layers without
      // the background, so it copies the image, and the shape layer current has none.
      {"Copy (0) with only the background selected and a shape layer current",
       {{TAct::Mode, 14}, {TAct::Click, 300, 220}, {TAct::Current, 0}, {TAct::Current, 2},
        {TAct::Click, 170, 100, 0, 0, 0, kShift}, {TAct::Copy, 0}}},
      // A selection copied, a shape layer made current, Paste (0) from code: with a layer above
      // the background current the image goes into a new layer, so no bitmap check may refuse it.
      {"Paste (0) of an image with a shape layer current",
       {{TAct::Select, 10, 10, 40, 40}, {TAct::Key, 'C', 0, 0, 0, 0, kCtrl}, {TAct::Current, 2}, {TAct::Paste, 0}}},
      // A copy and a cut of layers, asked for (3) and resolved from 0, with a shape layer current:
      // they copy the layers' records and need no bitmap, so "Active layer does not contain
      // bitmap" is a fault there.
      {"Copy and Cut of layers with a shape layer current",
       {{TAct::Add, 1, 20, 20, 20, 20}, {TAct::Copy, 3}, {TAct::Copy, 0}, {TAct::Cut, 0}, {TAct::Current, 2},
        {TAct::Cut, 3}}},
      // A crop frame drawn on layer 1, then the picture made current and Enter: the frame goes with
      // its layer, and never crops the picture.
      {"a crop frame left from another layer",
       {{TAct::Mode, 5}, {TAct::Drag, 179, 34, 185, 196, 2}, {TAct::Current, 0}, {TAct::Key, VK_RETURN}}},
      // A perspective frame with no height over layer 1, then Enter: the crop keeps nothing, so the
      // layer keeps its place and no step is stored.
      {"a flat perspective frame on a layer",
       {{TAct::Mode, 20}, {TAct::Drag, 125, 93, 145, 93, 2}, {TAct::Key, VK_RETURN}}},
      // An angle's arm dragged level with the other: every relayout of the three level points
      // grew the box again, so the redo's reload gave a wider layer than the drag left.
      {"an angle dragged flat, undone and redone",
       {{TAct::Zoom, 33}, {TAct::Mode, 19}, {TAct::Add, 5, 56, 28, 3, 28}, {TAct::Drag, 160, 121, 177, 118, 2, kShift}}},
      // Work that changes nothing pushed a step and took it back (costing the oldest step at the
      // limit): a second colour fill of the region just filled, a clone of a spot onto itself.
      {"a colour fill given twice", {{TAct::Current, 0}, {TAct::Mode, 9}, {TAct::Click, 200, 100}, {TAct::Click, 200, 100}}},
      {"a clone onto itself",
       {{TAct::Current, 0}, {TAct::Mode, 7}, {TAct::Click, 200, 100}, {TAct::Drag, 200, 100, 204, 100, 2}}},
      // The background cleared by a cut of the layers (left 1 x 1), a layer added, a removal that
      // changes nothing, then UndoAt over the three: the removal is used up, the cut and the add
      // keep their redo (a step of the layers keeps the 1 x 1 background with the rest), but the
      // walk took the cut for one that keeps none and kept the removal's state in its place, so
      // it expected the add from the first Ctrl+Y. Seed 214345462441424's failure, cut down.
      {"UndoAt over a cut that left the background 1 x 1 and a removal that changed nothing",
       {{TAct::Remove, 1}, {TAct::Current, 0}, {TAct::Cut, 3}, {TAct::Add, 1, 20, 20, 10, 10}, {TAct::Remove, 0},
        {TAct::UndoAt, 2}, {TAct::Key, 'Y', 0, 0, 0, 0, kCtrl}, {TAct::Key, 'Y', 0, 0, 0, 0, kCtrl}}},
      // A line, polyline or angle begun by a click and given up (Escape, a right click, a mode
      // change; a freehand polyline with a tremor of half a picture pixel): the layer the pointer
      // drew out pushed its step, and taking it back cost the oldest step at the limit.
      {"a line begun and given up by Escape",
       {{TAct::Mode, 22}, {TAct::Click, 130, 130}, {TAct::Move, 130, 130, 170, 150, 2}, {TAct::Key, VK_ESCAPE}}},
      {"an angle begun and given up by a right click",
       {{TAct::Mode, 24}, {TAct::Click, 130, 130}, {TAct::Move, 130, 130, 170, 150, 2},
        {TAct::Click, 170, 150, 0, 0, 0, kRight}}},
      {"a polyline begun and given up by a mode change",
       {{TAct::Mode, 18}, {TAct::Click, 130, 130}, {TAct::Move, 130, 130, 170, 150, 2}, {TAct::Mode, 0}}},
      {"a freehand polyline of a tremor", {{TAct::Zoom, 200}, {TAct::Mode, 23}, {TAct::Drag, 130, 130, 131, 130, 1}}},
      // An angle being made, a redo from code that stores the making's step, then the angle made
      // on: what it changed after that went without a step. Seed 199946762063257's failure, cut
      // down; its redo had nothing to redo, which now does nothing at all, so the second list
      // leaves a step to redo first.
      {"an angle made on after a redo stored its step",
       {{TAct::Mode, 24}, {TAct::Click, 223, 175}, {TAct::Move, 206, 191, 171, 173, 3}, {TAct::RedoAt, 5},
        {TAct::Drag, 224, 180, 221, 169, 3, kCtrl}}},
      {"an angle made on after a redo with a step to redo stored its step",
       {{TAct::Add, 1, 60, 50, 10, 8}, {TAct::UndoAt, 0}, {TAct::Mode, 24}, {TAct::Click, 223, 175},
        {TAct::Move, 206, 191, 171, 173, 3}, {TAct::RedoAt, 0}, {TAct::Drag, 224, 180, 221, 169, 3, kCtrl}}},
      // A turn of the picture turned back (Escape, the opposite key, two flips, a drag back) and
      // the tool switched off: the first preview stored its step, taken back when the tool went off.
      {"a turn given up by Escape",
       {{TAct::Current, 0}, {TAct::Mode, 8}, {TAct::Key, VK_RIGHT}, {TAct::Key, VK_ESCAPE}, {TAct::Mode, 0}}},
      {"a turn turned back by the keys",
       {{TAct::Current, 0}, {TAct::Mode, 8}, {TAct::Key, VK_RIGHT}, {TAct::Key, VK_LEFT}, {TAct::Mode, 0}}},
      {"a flip flipped back",
       {{TAct::Current, 0}, {TAct::Mode, 8}, {TAct::Key, VK_UP}, {TAct::Key, VK_UP}, {TAct::Mode, 0}}},
      {"a turn dragged back",
       {{TAct::Current, 0}, {TAct::Mode, 8}, {TAct::Drag, 200, 170, 200, 200, 2}, {TAct::Tick},
        {TAct::Drag, 200, 200, 200, 170, 2}, {TAct::Tick}, {TAct::Mode, 0}}},
      // A step stored, then Ctrl+Z with the button held in a layer drag (a move, a corner grip): the
      // undo stored the step held so far and undid it, and the rest of the drag changed the layer
      // with none.
      {"Ctrl+Z in the middle of a layer move",
       {{TAct::Add, 1, 70, 50, 10, 10}, {TAct::Current, 1}, {TAct::Mode, 14},
        {TAct::Drag, 130, 100, 150, 110, 4, kUndoMid}}},
      {"Ctrl+Z in the middle of a corner grip drag",
       {{TAct::Add, 1, 70, 50, 10, 10}, {TAct::Current, 1}, {TAct::Mode, 15},
        {TAct::Drag, 152, 116, 172, 130, 4, kUndoMid}}},
      // The same on a line layer's grip with no move after the undo: the release fitted the
      // auto-sized line's box to its content with no step.
      {"Ctrl+Z in the middle of a grip drag of a line layer",
       {{TAct::Add, 1, 70, 50, 10, 10}, {TAct::Current, 3}, {TAct::Mode, 15},
        {TAct::Drag, 162, 136, 172, 146, 1, kUndoMid}}},
      // A layer cropped to one pixel by a frame of no size beside it, then cropped by a frame
      // beside it again: the one pixel is the background's both times, and the layer goes where
      // the frame was, as a crop does.
      {"a one-pixel layer cropped beside itself",
       {{TAct::Mode, 5}, {TAct::Drag, 149, 156, 142, 180, 2, kCtrl | kBack}, {TAct::Key, VK_RETURN},
        {TAct::Drag, 144, 159, 163, 149, 4, kShift | kBack}, {TAct::Key, VK_RETURN}}},
      // A layer moved in the points mode by a press on its body (the tool gives the move to the
      // view) after another drag: the move went without a step, the earlier drag's noted taken.
      {"a layer moved in the points mode after another drag",
       {{TAct::Remove, 0}, {TAct::Mode, 19}, {TAct::Add, 0, 89, -8, 34, 11}, {TAct::Drag, 267, 103, 180, 35, 4},
        {TAct::Drag, 178, 154, 204, 169, 3}}},
      // A layer turned out and back to where the drag began, let go there: the release selected
      // the layer under it, and the drag's step, decided after that, was kept for the selection.
      {"a layer turned out and back",
       {{TAct::Mode, 15}, {TAct::Add, 5, 36, 11, 2, 23}, {TAct::Drag, 118, 96, 145, 93, 1, kBack}}},
      // An image layer dragged out (its bitmap empty), undone and redone: the redo gave it a
      // 1 x 1 bitmap, the placeholder the layers file is read into.
      // A click with a tremor of a pixel, two pixels beside a line layer's end (on its grip) in the
      // points mode: the move took the end to the pointer, the click taken for a drag.
      {"a click beside a line's end in the points mode",
       {{TAct::Current, 3}, {TAct::Mode, 25}, {TAct::Drag, 164, 131, 165, 131, 1}}},
      {"a click beside a line's start in the points mode",
       {{TAct::Current, 3}, {TAct::Mode, 25}, {TAct::Drag, 130, 132, 130, 133, 1}}},
      // A clone stroke, then another with Ctrl+Z with the button held: the undo stored the step
      // held for the stroke and undid it, and the rest of the stroke was merged with none. Seed
      // 129459518154261's failure, cut down.
      {"Ctrl+Z in the middle of a clone stroke",
       {{TAct::Mode, 7}, {TAct::Current, 0}, {TAct::Click, 206, 116, 0, 0, 0, kAlt}, {TAct::Zoom, 150},
        {TAct::Drag, 121, 91, 120, 92, 4}, {TAct::Drag, 126, 77, 146, 75, 3, kUndoMid}}},
      // Grips of an image layer and of a shape layer clicked in place (a corner, a side, the
      // corner across) in the resize mode: nothing is resized, so no step is kept.
      {"clicks on layer grips in place",
       {{TAct::Current, 1}, {TAct::Mode, 15}, {TAct::Click, 152, 116}, {TAct::Click, 152, 104}, {TAct::Click, 122, 92},
        {TAct::Current, 2}, {TAct::Click, 182, 110}, {TAct::Click, 172, 110}}},
      // A rubber band dragged from outside every layer over them in the move mode selects the
      // layers it takes in: a change of the selection alone, which keeps no step.
      {"a rubber band over the layers", {{TAct::Mode, 14}, {TAct::Drag, 20, 20, 250, 200, 3}}},
      // A polyline being made by clicks at the picture's edge when a redo with nothing to redo
      // stored its step (now it does nothing at all), then drawn on by the pointer and given up by
      // a mode change: the removal kept the polyline with the point the pointer had drawn on, where
      // it never stood (the walk of seed 135469012414077 as its runner cut it down).
      {"a polyline given up after its step was stored",
       {{TAct::Key, 27}, {TAct::DblClick, 158, 103}, {TAct::Mode, 9}, {TAct::Click, 162, 141}, {TAct::UndoAt, 1},
        {TAct::Mode, 3}, {TAct::Key, 90, 0, 0, 0, 0, 2}, {TAct::Click, 150, 146},
        {TAct::Drag, 161, 104, 161, 104, 3, 12}, {TAct::Drag, 139, 124, 118, 124, 3, 3},
        {TAct::Move, 184, 117, 140, 100, 3}, {TAct::Current, 7}, {TAct::Mode, 1}, {TAct::Zoom, 300},
        {TAct::Drag, 96, 28, 89, 14, 3, 4}, {TAct::Click, 156, 124}, {TAct::Drag, 34, 25, 49, 45, 3},
        {TAct::Mode, 20}, {TAct::DblClick, 12, 230}, {TAct::Mode, 20}, {TAct::Click, 13, 227, 0, 0, 0, 1},
        {TAct::Drag, 265, 19, 277, 245, 1, 2}, {TAct::Drag, 218, 133, 258, 124, 4}, {TAct::Click, 54, 247},
        {TAct::Key, 13}, {TAct::Remove, 8}, {TAct::Drag, 152, 10, 201, 16, 3, 1}, {TAct::Mode, 4}, {TAct::Current},
        {TAct::Paste, 2, 5}, {TAct::Mode, 10}, {TAct::Drag, 186, 28, 180, 6, 3}, {TAct::Current, 1},
        {TAct::Select, 8, 22, 37, 33}, {TAct::Mode, 18}, {TAct::Paste, 0, 1}, {TAct::Current, 2},
        {TAct::Key, 86, 0, 0, 0, 0, 2}, {TAct::Current}, {TAct::Key, 89, 0, 0, 0, 0, 2},
        {TAct::Drag, 134, 240, 154, 118, 3, 4}, {TAct::RedoAt, 3}, {TAct::Move, 127, 182, 153, 241, 2},
        {TAct::Mode, 4}}},
      // The same of a layer made by a drag: Ctrl+Y with nothing to redo stores the making's step in
      // the middle of a drag of a pixel, which then makes no layer: undo gives the layer back as it
      // stood at the step.
      {"a layer made by a drag given up after its step was stored",
       {{TAct::Add, 4, 52, 48, 19, 5}, {TAct::UndoAt, 0}, {TAct::Mode, 26},
        {TAct::Drag, 183, 111, 182, 112, 4, kRedoMid | kCtrl}}},
      // A right press and release halfway through a left drag that makes a layer (a line, a shape,
      // a freehand polyline, a line and an angle by a drag): the layer is given up, and neither the
      // right release nor the rest of the drag makes one.
      {"a right press in the middle of a drag that makes a line",
       {{TAct::Mode, 17}, {TAct::Drag, 120, 100, 180, 140, 4, kRightMid}}},
      {"a right press in the middle of a drag that makes a shape",
       {{TAct::Mode, 16}, {TAct::Drag, 120, 100, 180, 140, 4, kRightMid}}},
      {"a right press in the middle of a freehand polyline",
       {{TAct::Mode, 23}, {TAct::Drag, 120, 100, 180, 140, 4, kRightMid}}},
      {"a right press in the middle of a line by a drag",
       {{TAct::Mode, 22}, {TAct::Drag, 120, 100, 180, 140, 4, kRightMid}}},
      {"a right press in the middle of an angle by a drag",
       {{TAct::Mode, 24}, {TAct::Drag, 120, 100, 180, 140, 4, kRightMid}}},
      // The same with Ctrl+Z before the right press: the undo gives back a layer removed before the
      // drag, which is no layer the drag made (the walk of seed 75893835529671).
      {"a layer given back by an undo in the middle of a drag with a right press",
       {{TAct::Mode, 25}, {TAct::Remove, 3}, {TAct::Drag, 163, 125, 41, 56, 1, kUndoMid | kBack | kRightMid}}},
      // The same with the right press over the view's scroll bar (zoomed past 400 %, where the view
      // scrolls): the press went to the bar, not to the view that held the drag as the implicit
      // grab gives it, so neither it nor the left release reached the making (the walks of seeds
      // 111729987808830 and 47286451859035 as their runner cut them down).
      {"a right press over the scroll bar in the middle of a drag that makes a line",
       {{TAct::Zoom, 420, 4}, {TAct::Mode, 17}, {TAct::Drag, 307, -1, 304, 26, 2, kRightMid}}},
      {"a right press over the scroll bar in the middle of a drag that makes a shape",
       {{TAct::Zoom, 441, 5}, {TAct::Mode, 16}, {TAct::Drag, 245, 94, 114, 229, 3, kRightMid | kBack | kAlt}}},
      // Two clicks on one pixel in the mode that makes lines by clicks (the pointer out and back
      // between them): a line of one point is not kept.
      {"two clicks on one pixel make no line", {{TAct::Mode, 22}, {TAct::Click, 150, 120, 0, 0, 0, kTwice}}},
      // Ctrl+Z with the button held in an eraser stroke on the picture, then Ctrl+Y: the redo gives
      // back the stroke so far, which the undo brought in first (the walk of seed 172900812158298).
      {"Ctrl+Z in the middle of an eraser stroke, then Ctrl+Y",
       {{TAct::Cut, 1}, {TAct::Mode, 6, 1}, {TAct::Paste, 0, 7}, {TAct::Drag, 190, 266, 189, 241, 2, kBack | kUndoMid},
        {TAct::Drag, 150, 158, 130, 146, 4, kUndoMid}, {TAct::Key, 'Y', 0, 0, 0, 0, kCtrl}}},
      // A turn of the picture waiting for its preview (a flip shown, then a drag), Ctrl+Y, then
      // another layer made current: the layer change rendered the waiting turn with no step, the
      // redo having stored the turn's step (the walk of seed 191124419991929).
      {"a waiting turn after Ctrl+Y, then another layer current",
       {{TAct::Remove, 8}, {TAct::Mode, 8}, {TAct::Drag, 159, 121, 209, 93, 3, kUndoMid}, {TAct::Key, VK_DOWN},
        {TAct::Drag, 107, 160, 130, 139, 1}, {TAct::Key, 'Y', 0, 0, 0, 0, kCtrl},
        {TAct::Key, VK_TAB, 0, 0, 0, 0, kShift | kCtrl}}},
      // A layer drag with an application's step of the picture halfway while a shape layer is current:
      // the step kept the picture under the shape layer's name, and no undo could give it back
      // (the walk of seed 224041751784820 as its runner cut it down).
      {"an application's image step while a shape layer is current",
       {{TAct::Current, 0}, {TAct::Mode, 13}, {TAct::Drag, 166, 102, 165, 102, 1, kShift},
        {TAct::Drag, 170, 91, 165, 67, 3, kSaveMid}}},
      // A polyline being made by clicks when an application stores a step in the middle of a drag:
      // the rest of the making holds a step of the polyline as that step left it, which the walk
      // took for the state before the drag (the walk of seed 208925154530350 as its runner cut it).
      {"an application's step in the middle of a polyline being made",
       {{TAct::Mode, 18}, {TAct::Drag, 166, 162, 195, 149, 3, kSaveMid}}},
      // A grip of an image layer just made pressed off its corner and dragged out and back: the
      // corner went to the pointer's picture point on the way, and the box came back two picture
      // pixels smaller, with a step (the walk of seed 143360436809698 with the mend planted back).
      {"a grip pressed off its corner, dragged out and back",
       {{TAct::Mode, 21}, {TAct::Drag, 108, 87, 118, 111, 2, kSaveMid}, {TAct::Mode, 13},
        {TAct::Drag, 116, 107, 108, 82, 2, kBack}}},
      // The picture pasted as a layer of its own size, then a side grip of it dragged out and back
      // at 30.3 %: the box came back, but set to the size it had, which the layer's record keeps
      // otherwise than its own size, so a step was kept for nothing (the walks of seeds
      // 240336761196174 and 250206314851056 as their runner cut them down).
      {"a grip of a layer of its picture's own size dragged out and back",
       {{TAct::Key, VK_DELETE}, {TAct::Mode, 19}, {TAct::Key, 'Z', 0, 0, 0, 0, kCtrl},
        {TAct::Key, 'C', 0, 0, 0, 0, kCtrl}, {TAct::Paste, 3}, {TAct::Zoom, 30, 3}, {TAct::Drag, 183, 143, 156, 176, 2},
        {TAct::Mode, 13}, {TAct::Drag, 307, 164, 187, 140, 2, kUndoMid}, {TAct::Drag, 189, 136, 210, 134, 4, kBack}}},
      // An application's step of the picture in the middle of a brush and of a clone stroke: the
      // stroke so far comes into the picture first, with its own step.
      {"an application's step in the middle of a brush stroke",
       {{TAct::Mode, 6}, {TAct::Current, 0}, {TAct::Drag, 150, 120, 180, 140, 3, kSaveMid}}},
      {"an application's step in the middle of a clone stroke",
       {{TAct::Mode, 7}, {TAct::Current, 0}, {TAct::Click, 200, 100, 0, 0, 0, kAlt},
        {TAct::Drag, 150, 120, 170, 130, 3, kSaveMid}}},
      // A layer moved, turned or resized by a grip out and back to its press while the view moved
      // halfway (zoomed by the wheel, scrolled by the application, scrolled by the pointer past
      // its edge): where the view last drew the layers came into their steps' records, so the
      // drag kept a step for nothing (the walks of seeds 254618842299593 and 194067654345313 as
      // their runner cut them down, and the same by the other moves of the view).
      {"a turn out and back while the wheel zooms the view",
       {{TAct::Mode, 13}, {TAct::Drag, 179, 126, 187, 106, 3, kWheelInMid | kBack}}},
      {"a layer out and back while the wheel zooms the view, the background gone",
       {{TAct::Remove, 0}, {TAct::Mode, 13}, {TAct::Drag, 147, 209, 166, 226, 1, kWheelMid | kBack}}},
      {"a move out and back while the application scrolls the view",
       {{TAct::Zoom, 500}, {TAct::Mode, 13}, {TAct::Drag, 60, 50, 85, 68, 2, kScrollMid | kBack}}},
      {"a move out and back past the view's edge",
       {{TAct::Zoom, 500}, {TAct::Mode, 13}, {TAct::Drag, 60, 50, 85, 68, 2, kEdgeMid | kBack}}},
      {"a grip out and back while the application scrolls the view",
       {{TAct::Zoom, 500}, {TAct::Mode, 13}, {TAct::Drag, 120, 100, 135, 115, 2, kScrollMid | kBack}}},
      // Ctrl+Y with nothing to redo in the middle of a making (a polyline or an angle by clicks, a
      // shape and an image layer by a drag): the redo stored the making's step first, so a making
      // given up after it left a removal step in place of the step before it (the walks of seeds
      // 21336911875792, 112064378127731 and 175778989941824 as their runner cut them down, and the
      // clicks of a polyline as a user makes them).
      {"Ctrl+Y in the middle of a polyline by clicks, then Escape",
       {{TAct::Mode, 18}, {TAct::Click, 150, 120}, {TAct::Move, 150, 120, 170, 135, 2},
        {TAct::Key, 'Y', 0, 0, 0, 0, kCtrl}, {TAct::Key, VK_ESCAPE}}},
      {"Ctrl+Y in the middle of an angle by clicks", {{TAct::Mode, 24}, {TAct::Drag, 108, 159, 74, 177, 2, kRedoMid}}},
      {"Ctrl+Y in the middle of a shape being dragged out",
       {{TAct::Mode, 16}, {TAct::Drag, 157, 84, 172, 92, 3, kRedoMid}}},
      {"Ctrl+Y in the middle of an image layer being dragged out",
       {{TAct::Mode, 21}, {TAct::Drag, 70, 95, 63, 119, 1, kRedoMid | kShift}}},
      // Ctrl+Z in the middle of an image layer being dragged out: the undo's reload freed the new
      // layer and made the picture's image layer anew, at the same address where the allocator
      // handed it out again, and the making, given up by the undo, took that layer for its own and
      // removed it with its pixels (the walk of seed 170694133314651 in an optimised build, as its
      // runner cut it down; the sanitizer's allocator does not hand freed memory out again so soon).
      {"Ctrl+Z in the middle of an image layer being dragged out",
       {{TAct::Mode, 21}, {TAct::Drag, 159, 130, 144, 120, 4, kUndoMid}}},
      // An angle and a polyline moved out and back by a press on their outlines in the points
      // mode (the points tool begins the move, not the view's press): the press's picture point
      // was taken only where the view's own press begins a drag, so the layer was not put back
      // there (the walks of seeds 91587309686209 and 216224877761086 in an optimised build, as
      // their runner cut them down).
      {"an angle moved out and back from its outline in the points mode",
       {{TAct::Mode, 24}, {TAct::Drag, 116, 111, 110, 148, 3, kBack}, {TAct::Drag, 95, 153, 109, 174, 1, kCtrl},
        {TAct::Mode, 19}, {TAct::Drag, 153, 128, 254, 5, 1, kBack}}},
      {"a polyline moved out and back from its outline in the points mode while the wheel zooms",
       {{TAct::Mode, 18}, {TAct::Drag, 315, 21, 307, 21, 3}, {TAct::Drag, 222, 139, 101, 243, 2}, {TAct::Remove, 11},
        {TAct::Drag, 193, 154, 202, 135, 3, kUndoMid | kShift}, {TAct::Mode, 19},
        {TAct::Drag, 261, 168, 229, 185, 3, kWheelInMid | kBack}}},
      // A line and a polyline at a fractional place, both selected, moved out and back: a move
      // that put the layers back by reloading their records shifted the polyline's points, so the
      // drag kept a step for nothing (the walk of seed 162186817057972 under a change that did so,
      // as its runner cut it down).
      {"two layers, one at a fractional place, moved out and back",
       {{TAct::Mode, 23}, {TAct::Zoom, 148, 3}, {TAct::Drag, 235, 117, 74, 187, 1, kAlt}, {TAct::Mode, 13},
        {TAct::Drag, 160, 66, 159, 37, 2, kWheelInMid | kBack}, {TAct::Add, 2, 23, 63, 8, 25},
        {TAct::Click, 128, 180, 0, 0, 0, kShift}, {TAct::Drag, 116, 163, 134, 194, 3, kRightMid | kShift},
        {TAct::Key, 'Z', 0, 0, 0, 0, kCtrl},
        {TAct::Drag, 117, 184, 129, 202, 1, kRedoMid | kCtrl | kShift},
        {TAct::Drag, 129, 186, 103, 222, 1, kScrollMid | kBack}}},
      {"an image layer dragged out, undone and redone",
       {{TAct::Mode, 21}, {TAct::Drag, 130, 100, 180, 140, 3}, {TAct::Key, 'Z', 0, 0, 0, 0, kCtrl},
        {TAct::Key, 'Y', 0, 0, 0, 0, kCtrl}}},
  };
  for (const auto& c : cases) {
    const TFailure f = Replay(c.Actions);
    EXPECT_FALSE(f.Failed) << c.Name << ": after action " << f.Step << ": " << f.Check << ": " << f.Message;
  }
}

// The runner cuts a failing list down to the actions the failure needs.
TEST(ViewRandomUse, TheRunnerFindsTheShortestFailingList) {
  struct TNum {
    Integer V;
    std::string Code() const { return std::to_string(V); }
  };
  std::vector<TNum> list;
  for (Integer i = 0; i < 40; ++i) list.push_back({i});
  // Fails at the first 31 that follows a 7, and a 12 must have come before the 7.
  const std::function<TFailure(const std::vector<TNum>&)> replay = [](const std::vector<TNum>& L) {
    bool twelve = false, seven = false;
    for (size_t i = 0; i < L.size(); ++i) {
      twelve |= L[i].V == 12;
      seven |= twelve && L[i].V == 7;
      if (seven && L[i].V == 31) return TFailure{true, i, "order", "12, 7, 31"};
    }
    return TFailure{};
  };
  const TFailure first = replay(list);
  ASSERT_FALSE(first.Failed);  // 7 comes before 12 in the plain list
  std::swap(list[7], list[12]);
  TFailure last;
  const std::vector<TNum> shortest = randomuse::Shorten<TNum>(list, replay(list), replay, last);
  ASSERT_EQ(shortest.size(), 3u);
  EXPECT_EQ(shortest[0].V, 12);
  EXPECT_EQ(shortest[1].V, 7);
  EXPECT_EQ(shortest[2].V, 31);
  EXPECT_EQ(last.Step, 2u);
  EXPECT_NE(randomuse::ActionList(shortest).find("31,  // 2"), std::string::npos);
}


// The long run and the replay of one seed, asked for through the environment.
TEST(ViewRandomUse, FreshSeedsForAGivenTime) {
  const long long seconds = randomuse::EnvNumber("ZV_RANDOM_USE_SECONDS", 0);
  const bool one = randomuse::EnvSet("ZV_RANDOM_USE_SEED");
  if (seconds <= 0 && !one) GTEST_SKIP() << "set ZV_RANDOM_USE_SECONDS or ZV_RANDOM_USE_SEED";
  const size_t count = size_t(randomuse::EnvNumber("ZV_RANDOM_USE_ACTIONS", 300));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  size_t seeds = 0, actions = 0, failures = 0;
  do {
    const uint64_t seed = one ? uint64_t(randomuse::EnvNumber("ZV_RANDOM_USE_SEED", 0)) : randomuse::FreshSeed();
    // Printed first: a run ended from outside (by the system, at its memory) still names its seed.
    std::printf("seed %llu: walking\n", static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    size_t walked = 0;
    const std::string report = Walk(seed, count, walked);
    ++seeds;
    actions += walked;
    std::printf("seed %llu: %zu actions, %s\n", static_cast<unsigned long long>(seed), walked,
                report.empty() ? "clean" : "FAILED");
    std::fflush(stdout);
    if (!report.empty()) {
      ++failures;
      ADD_FAILURE() << report;
    }
  } while (!one && std::chrono::steady_clock::now() < end);
  std::printf("%zu seeds, %zu actions, %zu failed\n", seeds, actions, failures);
}

}  // namespace zvt_view_random_use_test
