// Seeded random use of the editor: a few hundred actions made of real mouse presses, drags,
// releases and keys and of changes from code, with application handlers on the published events
// that add, remove and change objects (now and then enough objects inside one event to grow the
// record list; in some seeds only while an object is placed with the mouse). After every action:
// the objects stream reads back as it was written, the selection holds only objects in the
// drawing order, the objects the handlers added stand unless the action removes objects, and the
// undo store keeps within its limit and the steps held open above it. The walk notes what every
// undo step saved: each undo, during the run and at its end down to the oldest step kept, gives
// back that step's state (over which only the handlers' changes to the objects once the restore
// replaced them may stand), and redo back to the end gives the state before the undo. No objects
// step is kept where nothing changed: from one point where no step is held open (no button held,
// no edit in place, no angle being drawn) to the next, the objects as they were leave the newest
// step as it was, unless what ran between may keep such a step by design (see NoteSpan); and
// where the picture (its layers and selection) is as it was too, both the shared store and the
// own list are as they were: no step of any kind was pushed for nothing, not even one taken back
// at once. The view's brush in the picture's own colour and its clone brush work in the editor
// too, and a stroke is given up every way a user gives one up. Layers are removed every way (an
// application's Delete and Ctrl+X take the selected objects first, and then no layer): each removal
// keeps one step (in the own list every removal does), and an undo takes one step and gives its
// objects back each on the layer it belonged to, an undo of the own list leaving every layer it did
// not take out as it is. Nor does a change go without a step: a press whose objects at its release
// differ from those before it has a newest objects step taken since (see CheckPressKeptItsStep). The walk reads the objects
// through a const editor: an application that only moves the mouse leaves them untouched.
//
// Fixed seeds run with every test run; a long run with fresh seeds (see vect_random_runner.h):
//   ZV_RANDOM_MINUTES=30 build/test/vector/vector_tests --gtest_filter='VectRandom.FreshSeeds'
// A failure prints the seed, the shortest failing list of actions (as lines to paste into a test
// that replays them with RunActions) and the check that failed.
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include "Controls.h"
#include "Forms.h"
#include "Messages.h"
#include "radudizproc.h"
#include "vect_random_runner.h"
#include "vect_test_support.h"
#include "zvedit.h"
#include "zvpixeltools.h"
#include "zvsyshelpers.h"
#include "zvtextctrl.h"
#include "zvxLayers.h"

namespace zvt_vect_random_test {

using namespace vecttest;
using randomrun::TRandom;

enum TActKind : int {
  aMode,         // A: mouse tool, B: 1 with miUnStampMode
  aClick,        // (A, B), shift C
  aDrag,         // (A, B) to (C, D), shift E
  aDouble,       // double-click at (A, B), shift C
  aPress,        // left press at (A, B), shift C
  aMove,         // held move to (A, B), shift C
  aRelease,      // release at (A, B), shift C
  aHover,        // move without a button to (A, B)
  aKey,          // key A with shift B (and character C) to the editor
  aType,         // key A with shift B (and character C) to the in-place control, when one is shown
  aAdd,          // an object of kind A from code (details from H)
  aAddTemplate,  // AddObjectFromTemplate(A)
  aRemove,       // RemoveVectorObject: A < 0 the selection (-9) or the last slot (-2); else the A-th drawn
  aRemoveAll,
  aSetText,      // SetObjectText of the A-th drawn object
  aGeometry,     // A-th drawn object: B 0 MoveObject(C, D), 1 ResizeObject(grip E, C, D)
  aSelect,       // B 0 SelectVectorObject(A-th, C), 1 DeselectVectorObject, 2 ClearSelection, 3 SelectInRect
  aStartEdit,    // StartTextEdit of the A-th drawn object
  aCancel,       // CancelInteraction
  aDuplicate,    // CopyObjectToEditor of the A-th drawn object into the same editor
  aCopyPaste,    // the selected objects copied into a stream and pasted (appended) back
  aUndo,
  aRedo,
  aOption,       // option A := B
  aLayer,        // B 0 append an image layer, 1 remove layer A, 2 current layer := A
  aZoom,         // zoom A percent
  aReload,       // the objects saved and loaded back (A 1: appended to themselves)
  aTemplate,     // the template: A kind, B style
  aFreeResources,  // FreeObjectResources of the A-th drawn object
  aViewTool,     // the view's tool: A 0 none, 1 the brush in the picture's own colour, 2 the clone brush
  aRightClick,   // a right click at (A, B), the left button held or not
  aOutAndBack,   // a press at (A, B), moved to (C, D) and back, released where it began
  aToChange,     // the objects that every way of changing one acts on, added from code
  aChange,       // change A of EveryObjectChange on the first drawn object of its kind, from code
  aRightInDrag,  // a left press at (A, B), moved to (C, D), a right press and release there, moved on
                 // as far again and released
  aTwoClicks,    // two clicks on one pixel (B, C) in line mode A of kLineModes (set first), shift D
  aUndoInStroke,  // A bit 0: redo, else undo; bit 1: with the brush in black; bit 2: an application's
                  // step of the picture instead. A press at (B, C), moved to (D, E), the step, moved
                  // on as far again and released
  aLayerGoes,     // layer B made the only one selected (an image layer appended first when there is one
                  // layer), then removed by A: 0 Delete, 1 Ctrl+X (no object selected), 2
                  // RemoveSelectedLayers, 3 RemoveLayer
  aPicture,       // A 0: another picture (B x C, colour from H) opened into the view, 1: the current layer's
                  // picture flipped (a step of the picture), 2: every layer removed (RemoveLayer(-1))
  aCount
};

const char* const kActNames[aCount] = {
    "aMode", "aClick", "aDrag", "aDouble", "aPress", "aMove", "aRelease", "aHover", "aKey", "aType",
    "aAdd", "aAddTemplate", "aRemove", "aRemoveAll", "aSetText", "aGeometry", "aSelect", "aStartEdit", "aCancel",
    "aDuplicate", "aCopyPaste", "aUndo", "aRedo", "aOption", "aLayer", "aZoom", "aReload", "aTemplate",
    "aFreeResources", "aViewTool", "aRightClick", "aOutAndBack", "aToChange", "aChange",
    "aRightInDrag", "aTwoClicks", "aUndoInStroke", "aLayerGoes", "aPicture"};

// The modes that place lines and points: two clicks on one pixel make a line whose ends meet.
constexpr TZVMouseInteractVtItem kLineModes[] = {miPutLine,  miPutLineLabel, miPutRuler,
                                                 miDragLen,  miPutPolyLine,  miPutAngle};

// One action, concrete enough to be replayed alone: objects are named by their place in the
// drawing order (taken modulo the count), and H seeds what the handlers do during it.
struct TAct {
  int K = 0, A = 0, B = 0, C = 0, D = 0, E = 0;
  uint32_t H = 0;
};

std::string ActText(const TAct& a) {
  char b[160];
  // A list pasted by hand may hold any number.
  const char* name = a.K >= 0 && a.K < aCount ? kActNames[a.K] : "(no such action)";
  std::snprintf(b, sizeof b, "{%s, %d, %d, %d, %d, %d, %uu}", name, a.A, a.B, a.C, a.D, a.E, a.H);
  return b;
}

// What a seed fixes for its whole run.
struct TConfig {
  bool Shared = false;
  int Limit = 1;
  bool OnLayers = false;
  bool Handlers = false;
  int HandlerPercent = 0;
  // Now and then a handler adds objects until the record list grows (once per run; 0 never).
  int BigPercent = 0;
  // The growth comes only while an object is being placed with the mouse, once its record is
  // added (and while it is announced as new): the editor holds that record across the events.
  bool BigWhileCreating = false;
};

// Seeds whose handlers may grow the record list: a run with over 512 objects is slow.
constexpr int kBigSeedsPercent = 20;
// Fixed seeds whose handlers grow the list early, each walked up to the action that grows it:
// one while an object is placed with the mouse (a click), one elsewhere.
constexpr struct {
  uint64_t Seed;
  int Actions;
} kBigSeeds[] = {{714, 3}, {36, 4}};

TConfig ConfigFor(uint64_t Seed) {
  TRandom r(Seed ^ 0x5EEDC0DEull);
  TConfig c;
  c.Shared = r.Chance(40);
  static const int limits[] = {0, 1, 2, 3, 5, 1000, 1000};
  c.Limit = limits[r.Below(7)];
  c.OnLayers = r.Chance(40);
  c.Handlers = r.Chance(75);
  c.HandlerPercent = r.Range(5, 30);
  // From a generator of its own, so that what the seeds above drew stays as it was.
  TRandom big(Seed ^ 0xB16ADDBull);
  c.BigPercent = c.Handlers && big.Chance(kBigSeedsPercent) ? big.Range(2, 8) : 0;
  c.BigWhileCreating = c.BigPercent > 0 && big.Chance(50);
  return c;
}

const bool kTrace = randomrun::EnvNumber("ZV_RANDOM_TRACE", 0) != 0;
constexpr int kW = 320, kH = 240;
constexpr int kMarkerTag = 7000000;

TShiftState ShiftOf(int Bits) {
  TShiftState s;
  if (Bits & 1) s.Include(ssShift);
  if (Bits & 2) s.Include(ssCtrl);
  if (Bits & 4) s.Include(ssAlt);
  return s;
}

std::string StreamOf(TRadudizVect* V) {
  TMemoryStream s;
  V->SaveObjectsToStream(&s, hobjAll);
  return std::string(static_cast<const char*>(s.Memory()), size_t(s.Size()));
}

// A stream loaded into an editor of its own: its object count and its stream there.
std::string Describe(const std::string& S) {
  TRadudizVect other(nullptr);
  TMemoryStream s;
  s.WriteBuffer(S.data(), Int64(S.size()));
  s.SetPosition(0);
  if (!other.LoadObjectsFromStream(&s, false)) return "(does not load)";
  std::string d;
  for (Integer i = 0; i < other.ObjectsCount(); ++i) {
    const TZVVObjectRecord* r = other.GetObjectRecord(other.GetObjectHandleAt(i));
    TZVBitmap* b = other.GetObjectBitmap(r->BitmapIndex);
    char line[200];
    std::snprintf(line, sizeof line, "    kind %d box %d,%d,%d,%d bitmap %d (%dx%d) tag %d sel-style %d\n", r->Kind, r->Left, r->Top,
                  r->Right, r->Bottom, r->BitmapIndex, b ? b->Width() : -1, b ? b->Height() : -1, r->Tag, r->Style);
    d += line;
  }
  return d;
}

std::pair<Integer, std::string> ReadBack(const std::string& S, TRadudizVect& other) {
  TMemoryStream s;
  s.WriteBuffer(S.data(), Int64(S.size()));
  s.SetPosition(0);
  if (!other.LoadObjectsFromStream(&s, false)) return {-1, ""};
  return {other.ObjectsCount(), StreamOf(&other)};
}

// One run: an editor on a form, its handlers, the journal of every objects state seen and the
// checks.
class TRun {
 public:
  bool ListGrew() const { return FBigDone; }
  TRun(uint64_t Seed, const TConfig& Config) : FSeed(Seed), FConfig(Config), FHost(kW, kH, kW, kH) {
    V = FHost.View;
    V->ObjectsOnLayers = Config.OnLayers;
    V->ObjAutoUndo = true;
    V->ObjUndoMode = Config.Shared ? zvumShared : zvumSeparated;
    V->ObjUndoLimit = Config.Limit;
    V->GetProcComponent()->SetUndoLimit(Config.Limit);
    // No fast drawing: its end comes from a timer, and the run must not depend on time.
    FSavedButton = ZVVectPrimaryButtonDown;
    ZVVectPrimaryButtonDown = [] { return false; };
    V->SetOnSaveUndo([this](TObject*, TZVUndoSource Source) { NoteSave(Source); });
    V->SetOnUndoRedo([this](TObject*, bool IsUndo, TZVUndoSource Source, TObject* Obj, Integer, bool&) {
      if (IsUndo) FRestored = {Obj, Source, true};
    });
    InstallHandlers();
    // The application's keys, before the view's layer keys: Delete and Ctrl+X (a cut, its
    // clipboard aside) remove the selected objects.
    V->OnKeyDown = [this](TObject*, Word& Key, TShiftState Shift) {
      const bool del = Key == VK_DELETE && !Shift.Contains(ssCtrl) && !Shift.Contains(ssAlt);
      const bool cut = Key == 'X' && Shift.Contains(ssCtrl) && !Shift.Contains(ssAlt);
      if ((del || cut) && V->SelectedObjectsCount() > 0) V->RemoveVectorObject(hobjAllSelected);
    };
    // An exception that escapes an event handler is reported by the application, not raised to
    // the test: it is a failed action.
    FSavedException = Application->OnException;
    Application->OnException = [this](TObject*, const std::exception& E) {
      if (FEscaped.empty()) FEscaped = E.what();
    };
    FQuiet = Newest(FJournal[Journal(State())]);
  }
  ~TRun() {
    ZVVectPrimaryButtonDown = FSavedButton;
    Application->OnException = FSavedException;
  }

  TRadudizVect* V = nullptr;
  // Run after each action, before its checks: a fault put in from outside, for a test of the
  // walk's checks.
  std::function<void(TRadudizVect*, const TAct&)> Fault;

  // Runs the action and checks; "" when every check held.
  std::string Step(const TAct& a) {
    FAct = a;
    FHandlerRandom = TRandom(a.H);
    FHandlerActs = 0;
    FHeapAtStart = V->HeapCount();
    FAdded.clear();
    FRemovedMarkers.clear();
    FSaves.clear();
    const int before = UndoCount();
    FStepFrom = FJournal.size() - 1;
    FUndoGave.clear();
    FActGave.clear();
    NoteSpan(a);
    NotePress(a);
    FBindings = RemovesLayers(a) ? Bindings() : std::vector<TBinding>{};
    const bool wasEditing = V->IsTextEditing();
    const int editsBegun = FEditsBegun;
    // A removal of objects that removed some may keep its step, also where the objects end as they
    // were where no step was held (an angle finished by a press and removed while it is held).
    const bool removal = a.K == aRemove || a.K == aRemoveAll;
    const std::string objectsBefore = removal ? State() : std::string();
    // A key that removes the selected objects removes no layer; a removal of layers keeps one step.
    const bool cutKey = a.K == aKey && (a.A == VK_DELETE || (a.A == 'X' && (a.B & 2)));
    const bool selected = V->SelectedObjectsCount() > 0;
    const Integer objectsAtKey = V->ObjectsCount();
    const std::vector<TGUID> stack = Stack();
    const std::map<std::string, size_t> layersBefore = RemovesLayers(a) ? LayerPixels() : std::map<std::string, size_t>{};
    // Work held aside (a stroke under way) keeps its own step when the removal settles it.
    const int heldAside = FConfig.Shared && V->GetProcComponent()->HoldsUndo();
    FStoreSteps = 0;
    FActionOwnStep = 0;
    try {
      Apply(a);
      NoteEdit(a, wasEditing, editsBegun);
      if (Fault) Fault(V, a);
    } catch (const std::exception& e) {
      return std::string("the action raised: ") + e.what();
    }
    if (removal && State() != objectsBefore) FMayKeepEmpty = true;
    if (cutKey && selected && V->ObjectsCount() < objectsAtKey && !SameStack(Stack(), stack))
      return "Delete or Ctrl+X removed the selected objects and a layer";
    if (RemovesLayers(a)) {
      if (FStoreSteps > 1 + heldAside) return "a removal of layers kept " + std::to_string(FStoreSteps) + " steps";
      // In the own list every removal of layers is a step: the undo there gives back whatever it
      // took.
      const std::vector<TGUID> now = Stack();
      const bool gone = std::any_of(stack.begin(), stack.end(), [&](const TGUID& G) {
        return std::none_of(now.begin(), now.end(), [&](const TGUID& H) { return GUIDsEqual(G, H); });
      });
      if (!FConfig.Shared && FConfig.Limit > 0 && gone && FStoreSteps == 0)
        return "a removal of layers kept no step in the own list";
      NoteChangedInPlace(layersBefore);
    }
    const std::string now = State();
    const size_t at = Journal(now);
    if (kTrace) {
      std::string src;
      TRadudizProc* p = V->GetProcComponent();
      for (Integer i = 0; i < p->GetUndoCount(); ++i) {
        TZVUndoSource so;
        Integer t;
        p->GetUndoSource(i, so, t);
        src += " u" + std::to_string(int(so)) + (t >= 0 ? "@" + std::to_string(t) : "");
      }
      for (Integer i = 0; i < p->GetRedoCount(); ++i) {
        TZVUndoSource so;
        Integer t;
        p->GetRedoSource(i, so, t);
        src += " r" + std::to_string(int(so));
      }
      std::printf("  %s: objects %d, layers %d (current %d), undo %d -> %d, state %zu, saves %zu, store%s\n",
                  ActText(a).c_str(), V->ObjectsCount(), V->GetLayerCount(), V->GetCurrentLayerIndex(), before, UndoCount(), at,
                  FSaves.size(), src.c_str());
    }
    if (std::string e = CheckAfter(a); !e.empty()) return e;
    if (std::string e = CheckBindings(); !e.empty()) return e;
    if (!FActGave.empty()) return FActGave;
    // An undo gives back what its step saved (with the handlers' changes after the restore).
    if (!FUndoGave.empty()) return FUndoGave;
    if (std::string e = CheckPressKeptItsStep(now); !e.empty()) return e;
    return CheckNoEmptyStep(now);
  }

  // The end of a run: everything given up, undo to the oldest step, redo back.
  std::string Finish() {
    if (FHeld) Apply(TAct{aRelease, FLast.X, FLast.Y});
    // The handlers stay out of the walk: what it checks is the store alone.
    FConfig.Handlers = false;
    V->SetMouseInteractVt(TZVMouseInteractVt{});
    V->CancelInteraction();
    const std::string end = State();
    Journal(end);
    const int steps = UndoCount();
    // The shared store keeps its redo steps across new object steps, and a step that changes
    // nothing leaves no redo step: redo to the end takes back the steps this walk put there (the
    // older ones go first, so that the walk's are not dropped at the limit).
    if (FConfig.Shared) V->GetProcComponent()->ClearRedoStore();
    if (FConfig.Limit == 0 && steps != 0) return "the undo store holds steps at limit 0";
    // Each undo gives back the state its step saved, down to the oldest step kept, at every limit.
    for (int i = 0; i < steps; ++i) {
      FUndoGave.clear();
      UndoOne();
      if (UndoCount() != steps - i - 1) return "undo step " + std::to_string(i + 1) + " did not take one step";
      if (!FUndoGave.empty()) return "undo step " + std::to_string(i + 1) + " of " + std::to_string(steps) + ": " + FUndoGave;
    }
    if (FConfig.Shared) {
      const int redos = V->GetProcComponent()->GetRedoCount();
      for (int i = 0; i < redos; ++i) {
        if (kTrace) std::printf("  redo %d of %d stored\n", i + 1, V->GetProcComponent()->GetRedoCount());
        Redo();
        if (kTrace) std::printf("%s", Describe(State()).c_str());
      }
      if (State() != end) return "redo to the end did not give the state before the undo";
    }
    return "";
  }

 private:
  uint64_t FSeed;
  TConfig FConfig;
  THostedVect FHost;
  bool (*FSavedButton)() = nullptr;
  TExceptionEvent FSavedException;
  std::string FEscaped;
  std::vector<std::string> FJournal;
  std::vector<size_t> FSaves;  // journal entries of the snapshots taken during this action
  // What each undo step saved, as the walk saw it saved (the journal entry): the own list's
  // steps by their numbers, the shared store's by their objects (with the kind of entry).
  std::map<uint64_t, size_t> FOwnSaved;
  std::map<const TObject*, std::pair<TZVUndoSource, size_t>> FSharedSaved;
  // The layers (by identity) when each step saved its objects.
  std::map<uint64_t, std::vector<TGUID>> FOwnStack;
  std::map<const TObject*, std::vector<TGUID>> FSharedStack;
  std::vector<TGUID> FStepStack;
  // The steps that work held aside keeps when an undo decides it (-1: not known).
  int FHeldKept = -1;
  // Steps of the walk's store the action pushed itself (not its handlers), and the own list's
  // newest of them.
  int FStoreSteps = 0;
  uint64_t FActionOwnStep = 0;
  uint64_t FSeenPushes = 0;
  // The state before a step of the shared store: what a redo's own new undo step holds.
  size_t FStepFrom = 0;
  // The entry the shared store's last undo restored.
  struct {
    const TObject* Obj = nullptr;
    TZVUndoSource Source = zvuUnknown;
    bool Seen = false;
  } FRestored;
  std::string FUndoGave;  // what the undos of this action gave that their steps did not save
  std::string FActGave;   // what an action of several steps found wrong on its way
  // An undo's restore in progress, and whether the objects it replaces are gone already (the
  // editor's change event with an empty heap; at once for a step that keeps no objects). Only
  // the handlers' changes to the objects from then on may stand over what the step saved; a
  // handler that acted before (its change goes with the old objects) or only selected may not.
  bool FRestoring = false, FReplaced = false;
  struct THandlerChange {
    std::string Before, After;
    std::vector<int> Added;  // an addition of objects alone: the markers it added
    bool AddsOnly = false;
  };
  std::vector<THandlerChange> FRestoreChanges;
  TRadudizVect FScratchStrip{nullptr};
  bool FBigDone = false;
  bool FAnnouncingNew = false;
  Integer FHeapAtStart = 0;  // records at the action's start
  TAct FAct;
  TRandom FHandlerRandom{0};
  int FHandlerDepth = 0, FHandlerActs = 0, FMarker = 0;
  std::vector<int> FAdded;  // marker tags the handlers added during this action
  std::vector<int> FRemovedMarkers;  // and those they took out again
  bool FHeld = false;
  TPoint FLast{0, 0};

  // The editor's objects in the form the journal keeps: its stream as an editor of its own saves
  // it. Also notes whether that form reads back the same, and how many objects were saved.
  std::pair<Integer, bool> FReadBack{0, true};
  // Editors of their own that read the streams back (the same ones each time: an editor is slow to make).
  TRadudizVect FScratchOnce{nullptr}, FScratchTwice{nullptr};
  Integer FDrawnToSave = 0;
  std::string FLastRaw, FLastState;
  const TZVVObjectRecord& Read(Integer h) const { return *std::as_const(*V).GetObjectRecord(h); }
  std::string State() {
    const std::string s = StreamOf(V);
    FDrawnToSave = 0;
    for (Integer i = 0; i < V->ObjectsCount(); ++i) {
      const Integer h = V->GetObjectHandleAt(i);
      FDrawnToSave += h != V->DrawingAngle && Read(h).Kind != zvokNone;
    }
    if (s == FLastRaw) return FLastState;
    const auto once = ReadBack(s, FScratchOnce);
    const auto twice = ReadBack(once.second, FScratchTwice);
    FReadBack = {once.first, twice.second == once.second};
    FLastRaw = s, FLastState = once.second;
    return once.second;
  }

  size_t Journal(const std::string& S) {
    if (FJournal.empty() || FJournal.back() != S) FJournal.push_back(S);
    return FJournal.size() - 1;
  }

  int UndoCount() { return FConfig.Shared ? V->GetProcComponent()->GetUndoCount() : V->ObjectsUndoCount(); }
  // The undo saves tell what they saved: the state now, or for a redo's own step in the shared
  // store the state the redo left (its event comes after the restore). A handler's save during
  // a step's restore (a removal) holds the state of its moment.
  void NoteSave(TZVUndoSource Source) {
    // A step of the image or its layers on top of the shared store hides the press's.
    if (FPress && FConfig.Shared && Source != zvuObject) FPress->Checked = false;
    if (FPress && Source == zvuObject) FPress->Snapshot = true;
    TRadudizProc* p = V->GetProcComponent();
    const bool stepping = p->Stepping() && FHandlerDepth == 0;
    const size_t at = stepping ? FStepFrom : Journal(State());
    const std::vector<TGUID> stack = stepping ? FStepStack : Stack();
    FSaves.push_back(at);
    if (const Integer n = V->ObjectsUndoCount(); n > 0) {
      const uint64_t serial = V->ObjectsUndoSerial(n - 1);
      if (FOwnSaved.try_emplace(serial, at).second) {
        FOwnStack[serial] = stack;
        if (FHandlerDepth == 0) FActionOwnStep = serial;
        FStoreSteps += !FConfig.Shared && FHandlerDepth == 0;
      }
    }
    if (p->UndoPushCount() != FSeenPushes) {
      FSeenPushes = p->UndoPushCount();
      FStoreSteps += FConfig.Shared && FHandlerDepth == 0;
      if (const TObject* o = p->PushedSince(FSeenPushes - 1)) {
        FSharedSaved[o] = {Source, at};
        FSharedStack[o] = stack;
        if (FPress && Source == zvuObject && !FPress->Own && FHandlerDepth == 0) FPress->Own = o;
      }
    }
  }

  // ---- layers by their identity ----
  std::vector<TGUID> Stack() {
    std::vector<TGUID> s;
    for (Integer i = 0; i < V->GetLayerCount(); ++i) s.push_back(V->GetLayer(i)->GUID());
    return s;
  }
  static std::string Id(const TGUID& G) { return GUIDToHexText(G, '{', "", '}'); }
  static bool SameStack(const std::vector<TGUID>& A, const std::vector<TGUID>& B) {
    return std::equal(A.begin(), A.end(), B.begin(), B.end(), GUIDsEqual);
  }
  // A layer's place, size and pixels.
  size_t LayerHash(TZVLayer* L) {
    std::string s;
    const auto add = [&](const void* P, size_t N) { s.append(static_cast<const char*>(P), N); };
    const double box[4] = {L->PosXD(), L->PosYD(), L->WidthD(), L->HeightD()};
    add(box, sizeof box);
    if (const TZVBitmap* b = L->Kind() == zvlkImage ? L->GetBitmap() : nullptr)
      for (Integer y = 0; y < b->Height(); ++y) add(b->constScanLine(y), size_t(b->RowLen()));
    return std::hash<std::string>{}(s);
  }
  std::map<std::string, size_t> LayerPixels() {
    std::map<std::string, size_t> m;
    for (Integer i = 0; i < V->GetLayerCount(); ++i) m[Id(V->GetLayer(i)->GUID())] = LayerHash(V->GetLayer(i));
    return m;
  }
  // The objects a step saved as its restore gives them now: each bound to the layer it belonged to
  // (by identity) wherever that stands, and left out when that layer went.
  std::string Rebound(const std::string& S, const std::vector<TGUID>& Saved) {
    const std::vector<TGUID> now = Stack();
    if (SameStack(now, Saved)) return S;
    return Stripped(S, [&](TZVVObjectRecord& R) {
      if (R.LayerIndex < 0 || size_t(R.LayerIndex) >= Saved.size()) return false;
      const TGUID& layer = Saved[size_t(R.LayerIndex)];
      const auto at = std::find_if(now.begin(), now.end(), [&](const TGUID& G) { return GUIDsEqual(G, layer); });
      if (at == now.end()) return true;
      R.LayerIndex = Integer(at - now.begin());
      return false;
    });
  }
  // The layers a removal of layers changed where they stand (a background reset), which the undo
  // of its step in the own list may give back as they were; every other layer it leaves as it is.
  std::map<uint64_t, std::vector<std::string>> FChangedInPlace;
  void NoteChangedInPlace(const std::map<std::string, size_t>& Before) {
    if (FConfig.Shared || FActionOwnStep == 0) return;
    std::vector<std::string>& changed = FChangedInPlace[FActionOwnStep];
    for (const auto& [id, hash] : LayerPixels())
      if (const auto was = Before.find(id); was != Before.end() && was->second != hash) changed.push_back(id);
  }

  // Undoes the newest step and notes in FUndoGave when the objects are not what it saved: an
  // objects step gives back its objects (each on the layer it belonged to, see Rebound), any other
  // step leaves them as they were. An undo takes one step, and one of the own list leaves every
  // layer it did not take out (or change where it stands) as it is.
  void UndoOne() {
    const size_t before = Journal(State());
    std::optional<size_t> expected;
    std::vector<TGUID> savedStack = Stack();
    bool known = true;
    FRestoreChanges.clear();
    FRestoring = true, FReplaced = false;
    const int acts = FHandlerActs;
    const int count = UndoCount();
    // The press's own step, held open as the newest, let go first when it changed nothing.
    bool withdrawn = false;
    const bool countable = V->PendingSnapshots(FConfig.Shared) == (PressStepHeld() ? 1 : 0);
    if (FConfig.Shared) {
      TRadudizProc* p = V->GetProcComponent();
      FRestored = {};
      TZVUndoSource next = zvuUnknown;
      Integer target = 0;
      if (p->GetUndoCount() > 0) p->GetUndoSource(0, next, target);
      FReplaced = next != zvuObject && next != zvuObjectsAndLayers;
      if (PressStepHeld() && FPress && FPress->Own)
        if (const auto held = FSharedSaved.find(FPress->Own); held != FSharedSaved.end())
          withdrawn = FJournal[held->second.second] == FJournal[before];
      // Work that holds a step aside (a view's tool) keeps it first, unless the caller knows what
      // it keeps; handlers that store steps of their own make the count another's.
      const int kept = std::exchange(FHeldKept, -1);
      // (A press the walk does not follow, one that ended an edit in place, holds a step it does not know.)
      const bool counted = countable && (!PressStepHeld() || (FPress && FPress->Own)) &&
                           (kept >= 0 || (!p->HoldsUndo() && V->MouseInteractGeneral() == TZVMouseInteract{}));
      const int left = count - withdrawn + std::max(kept, 0);
      p->Undo(true);
      FRestoring = false;
      if (counted && FHandlerActs == acts && UndoCount() != left - (left > 0))
        FUndoGave = "an undo took " + std::to_string(count - UndoCount()) + " steps of " + std::to_string(count);
      if (!FUndoGave.empty() || !FRestored.Seen) return;
      if (FRestored.Source == zvuObject || FRestored.Source == zvuObjectsAndLayers) {
        const auto it = FSharedSaved.find(FRestored.Obj);
        known = it != FSharedSaved.end() && it->second.first == FRestored.Source;
        if (known) expected = it->second.second, savedStack = FSharedStack[FRestored.Obj];
      } else {
        expected = before;
      }
    } else {
      Integer n = V->ObjectsUndoCount();
      if (n == 0) return;
      // In the middle of a press its own step, held open as the newest, is decided first: let go
      // when the objects are as it saved them, and the step before it is the one undone (with
      // none, the undo answers no and changes nothing).
      if (PressStepHeld()) {
        const auto held = FOwnSaved.find(V->ObjectsUndoSerial(n - 1));
        if (held != FOwnSaved.end() && FJournal[held->second] == FJournal[before]) --n, withdrawn = true;
      }
      const auto steps = [&](bool Undone) {
        if (countable && UndoCount() != count - withdrawn - Undone)
          FUndoGave = "an undo took " + std::to_string(count - UndoCount()) + " steps of " + std::to_string(count);
      };
      if (n == 0) {
        if (V->RestoreLastObjectsUndo()) FUndoGave = "an undo with nothing but the press's own step to undo answered yes";
        FRestoring = false;
        if (FUndoGave.empty() && Journal(State()) != before) FUndoGave = "an undo with nothing to undo changed the objects";
        if (FUndoGave.empty()) steps(false);
        return;
      }
      const uint64_t serial = V->ObjectsUndoSerial(n - 1);
      const auto it = FOwnSaved.find(serial);
      known = it != FOwnSaved.end();
      if (known) expected = it->second, savedStack = FOwnStack[serial];
      const std::map<std::string, size_t> layers = LayerPixels();
      if (!V->RestoreLastObjectsUndo()) FUndoGave = "an undo with a step to undo answered no";
      steps(true);
      const std::vector<std::string>& mayChange = FChangedInPlace[serial];
      const std::map<std::string, size_t> now = LayerPixels();
      for (const auto& [id, hash] : layers)
        if (FUndoGave.empty() && std::find(mayChange.begin(), mayChange.end(), id) == mayChange.end() &&
            (!now.contains(id) || now.at(id) != hash))
          FUndoGave = "an undo of the own list changed a layer that its step did not take out";
      if (!FUndoGave.empty()) return;
    }
    FRestoring = false;
    if (!known) {
      FUndoGave = "an undo restored a step the walk never saw saved";
      return;
    }
    const size_t now = Journal(State());
    const std::string saved = Rebound(FJournal[*expected], savedStack);
    if (FJournal[now] != saved && !HandlersMadeTheDifference(saved, FJournal[now]))
      FUndoGave = "the undo gave state " + std::to_string(now) + ", not state " + std::to_string(*expected) +
                  " that its step saved";
  }
  // The shared store's redo. Its own new undo step holds the objects as they are right before it:
  // in the middle of a press, what the press and the handlers changed since the action began.
  void Redo() {
    if (!FConfig.Shared || !V->GetProcComponent()->CanRedo()) return;
    FStepFrom = Journal(State());
    FStepStack = Stack();
    V->GetProcComponent()->Redo(true);
  }

  // An undo as the walk presses it. In the middle of a press whose step is held (see
  // PressStepHeld), in either store, the work so far is decided first: what changed nothing leaves
  // its step out, and the undo takes back the step before it (UndoOne expects that of the own
  // list; the shared store names the step it restores). With nothing before it the undo changes
  // nothing (the own list's answers no). A step decided already (kept by a load in the press's
  // middle, as its release would keep it) is a step like any other.
  void Undo() {
    if (UndoCount() <= 0) return;
    const bool midPress = PressStepHeld();
    const std::string objects = midPress ? State() : std::string();
    const size_t picture = midPress ? Picture() : 0;
    UndoOne();
    if (!FUndoGave.empty() || !midPress || !FConfig.Shared || !FPress || !FPress->Own) return;
    if (FRestored.Seen && FRestored.Obj == FPress->Own && State() == objects && Picture() == picture)
      FUndoGave = "an undo in the middle of a press took back the press's own step, which changed nothing";
  }

  // A point moved into the editor's client area.
  TPoint Inside(TPoint P) const {
    return TPoint{std::clamp(P.X, 0, V->ClientWidth() - 1), std::clamp(P.Y, 0, V->ClientHeight() - 1)};
  }
  static TRect Ordered(const TZVVObjectRecord& R) {
    return TRect{std::min(R.Left, R.Right), std::min(R.Top, R.Bottom), std::max(R.Left, R.Right),
                 std::max(R.Top, R.Bottom)};
  }

  // Whether a press's own step is held open as the newest step: the button held, and no
  // polyline, angle or edit in place that holds a step of its own.
  bool PressStepHeld() {
    return FHeld && V->DrawingAngle < 0 && V->DrawingPolyline() < 0 && !(V->IsTextEditing() && FEditHoldsStep) &&
           V->PendingSnapshots(FConfig.Shared) > 0;
  }

  // Whether the edit in place holds a step of its own: F2 with no edit shown and a double-click
  // in the select mode hand the edit they begin the step they take. One begun from code
  // (StartTextEdit) or after an object is placed holds none: a press's step held then stays the
  // press's. Noted after each action, by the edits it began (their event).
  bool FEditHoldsStep = false;
  int FEditsBegun = 0;
  void NoteEdit(const TAct& a, bool WasEditing, int EditsBegun) {
    if (!V->IsTextEditing()) FEditHoldsStep = false;
    else if (FEditsBegun != EditsBegun)
      FEditHoldsStep = (a.K == aKey && a.A == VK_F1 + 1 && !WasEditing) ||
                       (a.K == aDouble && V->MouseInteractVt().Contains(miObjectSelect));
  }

  // A state with the objects Drops tells (and which it may change) left out, in the form the
  // journal keeps.
  std::string Stripped(const std::string& S, const std::function<bool(TZVVObjectRecord&)>& Drops) {
    TMemoryStream s;
    s.WriteBuffer(S.data(), Int64(S.size()));
    s.SetPosition(0);
    if (!FScratchStrip.LoadObjectsFromStream(&s, false)) return "(does not load)";
    for (Integer i = FScratchStrip.ObjectsCount() - 1; i >= 0; --i) {
      const Integer h = FScratchStrip.GetObjectHandleAt(i);
      if (Drops(*FScratchStrip.GetObjectRecord(h))) FScratchStrip.RemoveVectorObject(h);
    }
    return ReadBack(StreamOf(&FScratchStrip), FScratchStrip).second;
  }
  // A state without the objects of the given markers.
  std::string Without(const std::string& S, const std::vector<int>& Markers) {
    return Stripped(S, [&](TZVVObjectRecord& R) { return std::find(Markers.begin(), Markers.end(), R.Tag) != Markers.end(); });
  }

  // Whether the handlers' changes after the objects were replaced make the whole difference
  // between what an undo gave and what its step saved: their added objects aside, the saved
  // state stood when their first other change came, and nothing changed after their last.
  bool HandlersMadeTheDifference(const std::string& Saved, const std::string& Gave) {
    if (FRestoreChanges.empty()) return false;
    std::vector<int> added;
    for (const THandlerChange& c : FRestoreChanges) added.insert(added.end(), c.Added.begin(), c.Added.end());
    const std::string saved = Without(Saved, {});
    for (const THandlerChange& c : FRestoreChanges)
      if (!c.AddsOnly) return Without(c.Before, added) == saved && Gave == FRestoreChanges.back().After;
    return Without(Gave, added) == saved;
  }

  // Whether the editor is placing an object with the mouse and has added its record (or is
  // announcing one it placed): what it does next goes on over that record.
  bool Creating() const {
    const bool placing = V->DrawingKind() != zvokNone || V->DrawingPolyline() >= 0 || V->DrawingAngle >= 0;
    return FAnnouncingNew || (placing && V->HeapCount() > FHeapAtStart);
  }

  Integer Drawn(int A) {
    const Integer n = V->ObjectsCount();
    return n == 0 ? -1 : V->GetObjectHandleAt(((A % n) + n) % n);
  }

  // ---- steps that change nothing ----
  // The newest objects step and the objects at the last point where no step was held open, and
  // whether what ran since may keep a step that changes nothing.
  struct TQuiet {
    std::string State;
    uint64_t OwnNewest = 0;
    const TObject* SharedNewest = nullptr;
    size_t Picture = 0;
    std::string Stores;
  } FQuiet;
  bool FMayKeepEmpty = false;

  // The newest objects step: the own list's number, or the shared store's newest entry when it
  // holds objects.
  TQuiet Newest(const std::string& S) {
    TQuiet q{S, 0, nullptr, Picture(), Stores()};
    if (const Integer n = V->ObjectsUndoCount(); n > 0) q.OwnNewest = V->ObjectsUndoSerial(n - 1);
    TRadudizProc* p = V->GetProcComponent();
    if (p->GetUndoCount() > 0) {
      TZVUndoSource src = zvuUnknown;
      Integer target = 0;
      p->GetUndoSource(0, src, target);
      if (src == zvuObject) q.SharedNewest = p->PushedSince(p->UndoPushCount() - 1);
    }
    return q;
  }

  // The picture: every layer's place, size and pixels, and the view's selection.
  size_t Picture() {
    std::string s;
    const auto add = [&](const void* P, size_t N) { s.append(static_cast<const char*>(P), N); };
    for (Integer i = 0; i < V->GetLayerCount(); ++i) {
      TZVLayer* l = V->GetLayer(i);
      const double box[4] = {l->PosXD(), l->PosYD(), l->WidthD(), l->HeightD()};
      add(box, sizeof box);
      if (const TZVBitmap* b = l->Kind() == zvlkImage ? l->GetBitmap() : nullptr)
        for (Integer y = 0; y < b->Height(); ++y) add(b->constScanLine(y), size_t(b->RowLen()));
    }
    TMemoryStream selection;
    V->SaveSelectionToStream(&selection);
    add(selection.Memory(), size_t(selection.Size()));
    return std::hash<std::string>{}(s);
  }

  // Both stores as a list of their steps: the shared store's kinds and captions (its newest
  // step by its object), the own list's numbers.
  std::string Stores() {
    TRadudizProc* p = V->GetProcComponent();
    std::ostringstream o;
    o << "undo";
    for (Integer i = 0; i < p->GetUndoCount(); ++i) {
      TZVUndoSource src = zvuUnknown;
      Integer target = 0;
      std::string caption;
      Integer operation = 0;
      p->GetUndoInfo(i, src, target, caption, operation);
      o << ' ' << int(src) << ':' << caption;
    }
    o << " newest " << static_cast<const void*>(p->PushedSince(0)) << " redo";
    for (Integer i = 0; i < p->GetRedoCount(); ++i) {
      TZVUndoSource src = zvuUnknown;
      Integer target = 0;
      p->GetRedoSource(i, src, target);
      o << ' ' << int(src);
    }
    o << " own";
    for (Integer i = 0; i < V->ObjectsUndoCount(); ++i) o << ' ' << V->ObjectsUndoSerial(i);
    return o.str();
  }

  // What may keep an objects step that changes nothing: a load, an undo or redo, any change to
  // the objects from code or by a handler (each counts as a change, even one that ends where it
  // began), a layer's, and the keys that remove or paste. Every press and release of the mouse is
  // checked: a press that leaves the objects as they were keeps no step, whatever the mode or tool
  // and whether the pointer moved, and so is a removal that removes nothing. Noted before the
  // action runs.
  void NoteSpan(const TAct& a) {
    switch (a.K) {
      case aKey:
        if (a.A == VK_DELETE || ((a.A == 'X' || a.A == 'V') && (a.B & 2))) FMayKeepEmpty = true;
        break;
      case aClick:
      case aDouble:
      case aPress:
      case aDrag:
      case aMove:
      case aRelease:
      case aHover:
      case aType:
      case aSelect:
      case aStartEdit:
      case aCancel:
      case aMode:
      case aOption:
      case aZoom:
      case aRemove:
      case aRemoveAll:
      case aViewTool:
      case aRightClick:
      case aOutAndBack:
      case aRightInDrag:
      case aTwoClicks: break;
      default: FMayKeepEmpty = true; break;
    }
  }

  // ---- changes that keep no step ----
  // A left press that takes an undo snapshot, from before it to its release: the objects then,
  // the newest objects step, whether its release is checked, and whether an objects snapshot was
  // taken since (none when the press went to the view's scroll bars).
  struct TPressSpan {
    std::string State;
    TQuiet Newest;
    bool Checked = true;
    bool Snapshot = false;
    size_t Picture = 0;            // the picture at the press
    const TObject* Own = nullptr;  // the shared store's step its snapshot pushed
  };
  std::optional<TPressSpan> FPress;

  // A press takes a snapshot at a limit above 0 unless a polyline or an angle is being drawn; one
  // that ends an edit in place leaves that edit's step to the edit. While the button is held an
  // undo, a redo or a load act on the store themselves, and a change from code while no snapshot
  // is held (an angle's first click took the press's, and a change of mode gave the angle up)
  // keeps no step: such a press is not checked. Noted before the action runs.
  void NotePress(const TAct& a) {
    const bool pressing = a.K == aClick || a.K == aDrag || a.K == aDouble || a.K == aPress || a.K == aOutAndBack ||
                          a.K == aRightInDrag;
    if (pressing && !FHeld) {
      FPress.reset();
      if (FConfig.Limit <= 0 || V->DrawingPolyline() >= 0 || V->DrawingAngle >= 0 || V->IsTextEditing()) return;
      const std::string s = State();
      FPress = TPressSpan{s, Newest(s), true, false, Picture()};
    } else if (FPress && (a.K == aUndo || a.K == aRedo || a.K == aReload)) {
      FPress->Checked = false;
    } else if (FPress && FHeld && ChangesFromCode(a) && V->PendingSnapshots(FConfig.Shared) == 0) {
      FPress->Checked = false;
    }
    // Within an action of several presses, each is noted as it comes (see Apply).
    if (a.K == aUndoInStroke || a.K == aTwoClicks) FPress.reset();
  }

  // The actions that change objects from code without a step of their own.
  static bool ChangesFromCode(const TAct& a) {
    switch (a.K) {
      case aAdd:
      case aAddTemplate:
      case aSetText:
      case aGeometry:
      case aDuplicate:
      case aCopyPaste:
      case aLayer:
      case aFreeResources:
      case aToChange:
      case aChange: return true;
      default: return false;
    }
  }

  // Checked at the release: objects that differ from those before the press (by the editor, by
  // code or by handlers while its snapshot was held) have a newest objects step taken since the
  // press, unless its step is still held open (by an edit or an angle it began).
  std::string CheckPressKeptItsStep(const std::string& Now) {
    if (!FPress || FHeld) return "";
    const TPressSpan p = *std::exchange(FPress, std::nullopt);
    if (!p.Checked || !p.Snapshot || V->PendingSnapshots(FConfig.Shared) > 0 || Now == p.State) return "";
    const TQuiet q = Newest(Now);
    const bool stored =
        FConfig.Shared ? q.SharedNewest && q.SharedNewest != p.Newest.SharedNewest : q.OwnNewest > p.Newest.OwnNewest;
    return stored ? "" : "the objects changed over a press that kept no undo step";
  }

  std::string CheckNoEmptyStep(const std::string& Now) {
    if (FHeld || V->PendingSnapshots(FConfig.Shared) > 0) return "";
    const TQuiet q = Newest(Now);
    const bool stored =
        FConfig.Shared ? q.SharedNewest && q.SharedNewest != FQuiet.SharedNewest : q.OwnNewest > FQuiet.OwnNewest;
    const bool empty = !FMayKeepEmpty && stored && Now == FQuiet.State;
    const bool moved = !FMayKeepEmpty && Now == FQuiet.State && q.Picture == FQuiet.Picture && q.Stores != FQuiet.Stores;
    const std::string was = FQuiet.Stores;
    FQuiet = q, FMayKeepEmpty = false;
    if (empty) return "an undo step was kept where the objects did not change";
    return moved ? "the stores changed where nothing did: " + was + " -> " + q.Stores : "";
  }

  // ---- objects on their layers ----
  // Before an action that removes layers, each object bound to a layer: the object by its handle
  // and tag (a handler's object has a tag of its own, so one that took a freed slot is told
  // apart), its layer by its identity. Handlers never rebind an object.
  struct TBinding {
    Integer Handle, Tag;
    TGUID Layer;
  };
  std::vector<TBinding> FBindings;
  static bool RemovesLayers(const TAct& a) {
    return (a.K == aLayer && a.B == 1) || a.K == aLayerGoes || (a.K == aPicture && a.A == 2) ||
           (a.K == aKey && (a.A == VK_DELETE || (a.A == 'X' && (a.B & 2))));
  }
  std::vector<TBinding> Bindings() {
    std::vector<TBinding> b;
    for (Integer i = 0; i < V->ObjectsCount(); ++i) {
      const Integer h = V->GetObjectHandleAt(i);
      if (const TZVLayer* l = V->GetLayer(Read(h).LayerIndex)) b.push_back({h, Read(h).Tag, l->GUID()});
    }
    return b;
  }
  // After the removal: an object stands only while its layer does, and is bound to that layer.
  std::string CheckBindings() {
    std::vector<bool> drawn(size_t(V->HeapCount()));
    for (Integer i = 0; i < V->ObjectsCount(); ++i) drawn[size_t(V->GetObjectHandleAt(i))] = true;
    for (const TBinding& b : FBindings) {
      if (b.Handle >= V->HeapCount() || !drawn[size_t(b.Handle)] || Read(b.Handle).Tag != b.Tag) continue;
      Integer at = -1;
      for (Integer i = 0; i < V->GetLayerCount() && at < 0; ++i)
        if (GUIDsEqual(V->GetLayer(i)->GUID(), b.Layer)) at = i;
      if (at < 0) return "an object stayed when its layer was removed";
      if (Read(b.Handle).LayerIndex != at) return "a layer's removal bound an object to a layer that does not hold it";
    }
    return "";
  }

  // ---- handlers: an application reacting to the editor's events through its public methods ----
  void Handler() {
    if (!FConfig.Handlers || FHandlerDepth > 0 || FHandlerActs >= 2) return;
    if (!FHandlerRandom.Chance(FConfig.HandlerPercent)) return;
    ++FHandlerDepth, ++FHandlerActs;
    // During an undo's restore, what the handler changes is noted for the undo's check.
    const bool watched = FRestoring;
    const std::string before = watched ? State() : std::string();
    const size_t addedBefore = FAdded.size();
    const bool changesObjects = Act();
    FMayKeepEmpty |= changesObjects;
    // A change no snapshot holds (made before the press took its own, or after its release
    // decided) keeps no step.
    if (FPress && changesObjects && V->PendingSnapshots(FConfig.Shared) == 0) FPress->Checked = false;
    if (watched && FReplaced && changesObjects) {
      THandlerChange c{before, State(), {FAdded.begin() + long(addedBefore), FAdded.end()}, false};
      c.AddsOnly = !c.Added.empty();
      if (c.After != c.Before) FRestoreChanges.push_back(std::move(c));
    }
    --FHandlerDepth;
  }

  // What a handler does: false when it only selects.
  bool Act() {
    if (FConfig.BigPercent > 0 && !FBigDone && (!FConfig.BigWhileCreating || Creating()) &&
        FHandlerRandom.Chance(FConfig.BigWhileCreating ? 40 : FConfig.BigPercent)) {
      AddUntilTheListGrows();
      return true;
    }
    const int what = FHandlerRandom.Below(4);
    const Integer n = V->ObjectsCount();
    const Integer h = n ? V->GetObjectHandleAt(FHandlerRandom.Below(n)) : -1;
    switch (what) {
      case 0:
        if (h >= 0) {
          if (V->GetObjectRecord(h)->Tag > kMarkerTag) FRemovedMarkers.push_back(V->GetObjectRecord(h)->Tag);
          V->RemoveVectorObject(h);
        }
        break;
      case 1:
        if (h >= 0) V->SetObjectText(h, u"handler");
        break;
      case 2:
        if (h >= 0) V->SelectVectorObject(h, FHandlerRandom.Chance(50));
        break;
      default: {
        static const TZVVObjectKind kinds[] = {zvokBox, zvokLine, zvokEllipse, zvokText};
        TZVVObjectRecord r = MakeObject(kinds[FHandlerRandom.Below(4)], FHandlerRandom.Below(kW),
                                        FHandlerRandom.Below(kH), FHandlerRandom.Below(kW), FHandlerRandom.Below(kH),
                                        clBlue);
        r.Tag = kMarkerTag + ++FMarker;
        if (r.Kind == zvokText) r.Text = u"added";
        r.Font = V->GetObjectRecord(hobjTemplate)->Font;
        V->AddObjectFromRecord(r);
        FAdded.push_back(r.Tag);
        break;
      }
    }
    return what != 2;
  }

  // Adds objects inside the event until the record list grows (the first addition with a count
  // that is a multiple of 512 moves the records): whatever the editor was doing when the event
  // fired goes on over records that moved.
  void AddUntilTheListGrows() {
    FBigDone = true;
    const Integer n = 512 - V->HeapCount() % 512 + 1 + FHandlerRandom.Below(3);
    for (Integer i = 0; i < n; ++i) {
      const int x = FHandlerRandom.Below(kW), y = FHandlerRandom.Below(kH);
      TZVVObjectRecord r = MakeObject(zvokBox, x, y, x + 3, y + 2, clRed);
      r.Tag = kMarkerTag + ++FMarker;
      V->AddObjectFromRecord(r);
      FAdded.push_back(r.Tag);
    }
  }

  void InstallHandlers() {
    V->OnSelectObject = [this](TObject*) { Handler(); };
    V->OnVectorialChanged = [this](TObject*) {
      // The editor's own announcement with no record left: a restore has taken the old objects away.
      if (FRestoring && FHandlerDepth == 0 && V->HeapCount() == 0) FReplaced = true;
      Handler();
    };
    V->OnBeforeVectorialChanged = [this](TObject*) { Handler(); };
    V->OnNewObject = [this](TObject*, Integer) {
      FAnnouncingNew = FHandlerDepth == 0;
      Handler();
      FAnnouncingNew = false;
    };
    V->OnUserSelectObject = [this](TObject*, Integer) { Handler(); };
    V->OnUserDeselectObject = [this](TObject*, Integer) { Handler(); };
    V->OnObjectMoveResize = [this](TObject*, Integer, Integer, Integer&, Integer&) { Handler(); };
    V->OnObjectClick = [this](TObject*, Integer) { Handler(); };
    V->OnObjectDblClick = [this](TObject*, Integer) { Handler(); };
    V->OnActivateTextEdit = [this](TObject*) {
      ++FEditsBegun;
      Handler();
    };
    V->OnDeactivateTextEdit = [this](TObject*) { Handler(); };
    V->OnTextEdit = [this](TObject*, Integer, TObject*) { Handler(); };
    V->OnDragLenEnd = [this](TObject*, double) { Handler(); };
    // The drawing's events too where handlers may grow the list: paints are many.
    if (FConfig.BigPercent > 0) {
      V->OnBeforeDrawObject = [this](TObject*, Integer, TZVBitmap*, TZVCanvas*, TRect, bool, bool&) { Handler(); };
      V->OnAfterDrawObject = [this](TObject*, Integer, TZVBitmap*, TZVCanvas*, TRect, bool, bool&) { Handler(); };
      V->OnObjectOver = [this](TObject*, Integer) { Handler(); };
    }
  }

  // ---- actions ----
  void Mouse(UINT Msg, int X, int Y, TShiftState S) {
    FLast = TPoint{X, Y};
    // While the button is held the editor has the mouse: a move or release anywhere (over its
    // scroll bars, outside the window) is its own, as the capture gives it. The injection routes
    // by the point alone, so such events go to the editor's window procedure.
    const bool captured = (Msg == WM_MOUSEMOVE && S.Contains(ssLeft)) || Msg == WM_LBUTTONUP;
    if (captured) {
      WPARAM keys = 0;
      if (S.Contains(ssLeft)) keys |= MK_LBUTTON;
      if (S.Contains(ssShift)) keys |= MK_SHIFT;
      if (S.Contains(ssCtrl)) keys |= MK_CONTROL;
      V->Perform(Msg, keys, LPARAM(uint16_t(int16_t(X))) | (LPARAM(uint16_t(int16_t(Y))) << 16));
      return;
    }
    InjectMouse(V, Msg, S, X, Y);
  }

  TZVVObjectRecord RandomRecord(int Kind, TRandom& r) {
    const int x = r.Range(-20, kW), y = r.Range(-20, kH);
    TZVVObjectRecord o = MakeObject(TZVVObjectKind(Kind), x, y, x + r.Range(-40, 120), y + r.Range(-40, 90),
                                    TColor(r.Below(0x1000000)), r.Chance(50) ? clNone : TColor(r.Below(0x1000000)));
    o.PenWidth = r.Range(1, 6);
    o.Group = r.Chance(25) ? r.Range(1, 3) : 0;
    if (r.Chance(15)) o.Style = Byte(r.Below(32));
    o.LayerIndex = r.Below(V->GetLayerCount());
    o.Font = V->GetObjectRecord(hobjTemplate)->Font;
    o.AutoSize = r.Chance(30);
    o.StartShape = Byte(r.Below(3)), o.EndShape = Byte(r.Below(3));
    if (Kind == zvokText || Kind == zvokMemo || Kind == zvokLineLabel) o.Text = r.Chance(80) ? u"ab\ncd" : u"";
    if (Kind == zvokText && r.Chance(20)) o.PathPoints = {TZVDPoint{0, 0}, TZVDPoint{0.5, 1}, TZVDPoint{1, 0}};
    if (Kind == zvokMemo) o.MemoHasBitmap = r.Chance(30);
    if (Kind == zvokAngle) o.AnglePoints = {TPoint{x, y}, TPoint{x + 30, y + 5}, TPoint{x + 10, y + 40}};
    return o;
  }

  void Apply(const TAct& a) {
    TRandom r(a.H ^ 0xABCDEFull);
    switch (a.K) {
      case aMode: {
        TZVMouseInteractVt m;
        m.Include(TZVMouseInteractVtItem(a.A));
        if (a.B) m.Include(miUnStampMode);
        V->SetMouseInteractVt(m);
        break;
      }
      case aClick:
        Mouse(WM_LBUTTONDOWN, a.A, a.B, ShiftOf(a.C) | ssLeft);
        Mouse(WM_LBUTTONUP, a.A, a.B, ShiftOf(a.C));
        FHeld = false;
        break;
      case aDrag:
        Mouse(WM_LBUTTONDOWN, a.A, a.B, ShiftOf(a.E) | ssLeft);
        Mouse(WM_MOUSEMOVE, (a.A + a.C) / 2, (a.B + a.D) / 2, ShiftOf(a.E) | ssLeft);
        Mouse(WM_MOUSEMOVE, a.C, a.D, ShiftOf(a.E) | ssLeft);
        Mouse(WM_LBUTTONUP, a.C, a.D, ShiftOf(a.E));
        FHeld = false;
        break;
      case aDouble:
        Mouse(WM_LBUTTONDOWN, a.A, a.B, ShiftOf(a.C) | ssLeft);
        Mouse(WM_LBUTTONUP, a.A, a.B, ShiftOf(a.C));
        Mouse(WM_LBUTTONDBLCLK, a.A, a.B, ShiftOf(a.C) | ssLeft | ssDouble);
        Mouse(WM_LBUTTONUP, a.A, a.B, ShiftOf(a.C) | ssDouble);
        FHeld = false;
        break;
      case aPress:
        Mouse(WM_LBUTTONDOWN, a.A, a.B, ShiftOf(a.C) | ssLeft);
        FHeld = true;
        break;
      case aMove:
        Mouse(WM_MOUSEMOVE, a.A, a.B, ShiftOf(a.C) | (FHeld ? TShiftState(ssLeft) : TShiftState()));
        break;
      case aRelease:
        Mouse(WM_LBUTTONUP, a.A, a.B, ShiftOf(a.C));
        FHeld = false;
        break;
      case aHover:
        Mouse(WM_MOUSEMOVE, a.A, a.B, TShiftState());
        break;
      case aKey:
        InjectKey(V, Word(a.A), ShiftOf(a.B), true, char16_t(a.C));
        InjectKey(V, Word(a.A), ShiftOf(a.B), false);
        break;
      case aType: {
        TWinControl* target = nullptr;
        if (V->IsTextEditing()) {
          const Integer k = Read(V->EditingObject).Kind;
          target = k == zvokMemo ? static_cast<TWinControl*>(V->TextControl()) : V->TextEdit();
        }
        if (target) {
          InjectKey(target, Word(a.A), ShiftOf(a.B), true, char16_t(a.C));
          InjectKey(target, Word(a.A), ShiftOf(a.B), false);
        }
        break;
      }
      case aAdd: {
        const Integer h = V->AddObjectFromRecord(RandomRecord(a.A, r));
        if (a.A == zvokBitmap || a.A == zvokMemo) {
          TZVBitmap b(r.Range(1, 9), r.Range(1, 9), zv24RGB);
          b.Fill(r.Chance(50) ? 0x102030 : 0x405060);
          V->SetObjectBitmap(h, &b);
        }
        if (a.A == zvokPolyline)
          for (int i = 0, n = r.Range(1, 5); i < n; ++i) V->AddPolylinePoint(h, r.Below(kW), r.Below(kH));
        if (a.B) V->SelectVectorObject(h, a.C != 0);
        break;
      }
      case aAddTemplate:
        V->AddObjectFromTemplate(a.A != 0);
        break;
      case aRemove:
        if (a.A == -9 || a.A == -2) {
          if (a.A == -9 || V->HeapCount() > 0) V->RemoveVectorObject(a.A);
        } else if (const Integer h = Drawn(a.A); h >= 0) {
          V->RemoveVectorObject(h);
        }
        break;
      case aRemoveAll:
        V->RemoveAllObjects();
        break;
      case aSetText:
        if (const Integer h = Drawn(a.A); h >= 0) V->SetObjectText(h, a.B ? u"x\r\nyz" : u"");
        break;
      case aGeometry:
        if (const Integer h = Drawn(a.A); h >= 0) {
          if (a.B == 0)
            V->MoveObject(h, a.C, a.D);
          else
            V->ResizeObject(h, a.E, false, a.C, a.D);
        }
        break;
      case aSelect: {
        const Integer h = Drawn(a.A);
        if (a.B == 0 && h >= 0 && !V->IsVectorObjectSelected(h)) V->SelectVectorObject(h, a.C != 0);
        if (a.B == 1 && h >= 0) V->DeselectVectorObject(h);
        if (a.B == 2) V->ClearSelection();
        if (a.B == 3) V->SelectInRect(hobjAll, a.C, a.D, a.C + 150, a.D + 120);
        break;
      }
      case aStartEdit:
        if (const Integer h = Drawn(a.A); h >= 0) V->StartTextEdit(h);
        break;
      case aCancel:
        V->CancelInteraction();
        break;
      case aDuplicate:
        if (const Integer h = Drawn(a.A); h >= 0) TRadudizVect::CopyObjectToEditor(V, h, V);
        break;
      case aCopyPaste: {
        TMemoryStream copied;
        for (Integer i = 0; i < V->SelectedObjectsCount(); ++i) V->SaveObjectsToStream(&copied, V->GetSelectedHandle(i));
        copied.SetPosition(0);
        while (copied.Position() < copied.Size())
          if (!V->LoadObjectsFromStream(&copied, true)) break;
        break;
      }
      case aUndo:
        Undo();
        break;
      case aRedo:
        Redo();
        break;
      case aUndoInStroke: {
        if (a.A & 2) {
          V->SetMouseInteractGeneral(TZVMouseInteract{miBrushTool});
          V->BrushTool()->BrushColor = clBlack;
        }
        const TPoint p{a.B, a.C}, q{a.D, a.E}, r = Inside(TPoint{2 * q.X - p.X, 2 * q.Y - p.Y});
        NotePress(TAct{aPress});
        Mouse(WM_LBUTTONDOWN, p.X, p.Y, TShiftState(ssLeft));
        FHeld = true;
        // A black brush's stroke so far that painted, undone in the shared store, is a step of its
        // own: the undo takes it back and no objects, and the rest of the drag paints nothing (the
        // picture's pixel under the press is as it was).
        TZVBitmap* img = V->ImageBitmap();
        // The current layer's pixel under the press (the picture's first layer may have gone).
        const Integer bx = V->ClientToBitmapX(p.X, true), by = V->ClientToBitmapY(p.Y, true);
        const bool onPicture = (a.A & 2) && V->GetCurrentLayerIndex() == 0 && img && bx >= 0 && by >= 0 &&
                               bx < img->Width() && by < img->Height();
        const bool watched = onPicture && a.A == 2 && FConfig.Shared && UndoCount() > 0;
        const TColor under = onPicture ? PixelAt(img, bx, by) : clNone;
        const bool painted = watched && under != TColor(clBlack);
        Mouse(WM_MOUSEMOVE, q.X, q.Y, TShiftState(ssLeft));
        if (a.A & 4) {
          // The stroke so far (one under way: the press may have gone to a scroll bar) comes into
          // the picture before the application's step, which so holds what the user sees (and the
          // stroke's own step comes first).
          const bool stroke = onPicture && under != TColor(clBlack) && V->BrushTool()->StrokeBitmap();
          V->GetProcComponent()->SaveUndo(zvuImage, true);
          if (stroke && V->ImageBitmap() == img && PixelAt(img, bx, by) == under)
            FActGave = "an application's step in the middle of a stroke came before the stroke so far";
        } else if (a.A & 1) {
          Redo();
        } else {
          const std::string objects = painted ? State() : std::string();
          const int acts = FHandlerActs;
          // The stroke so far painted: its step is kept, then taken back by the undo.
          if (painted) FHeldKept = 1;
          Undo();
          FHeldKept = -1;
          if (painted && FHandlerActs == acts && State() != objects)
            FActGave = "an undo in the middle of a stroke that painted took back objects";
        }
        // The step acted on the store itself: the press is not checked.
        if (FPress) FPress->Checked = false;
        Mouse(WM_MOUSEMOVE, r.X, r.Y, TShiftState(ssLeft));
        Mouse(WM_LBUTTONUP, r.X, r.Y, TShiftState());
        FHeld = false;
        if (watched && FActGave.empty() && V->ImageBitmap() == img && PixelAt(img, bx, by) != under)
          FActGave = "an undo in the middle of a stroke left the stroke so far on the picture";
        break;
      }
      case aRightInDrag: {
        const TPoint p{a.A, a.B}, q{a.C, a.D}, r = Inside(TPoint{2 * q.X - p.X, 2 * q.Y - p.Y});
        Mouse(WM_LBUTTONDOWN, p.X, p.Y, TShiftState(ssLeft));
        // A press on the selection's body moves every movable selected object by the drag, in
        // image pixels: with nothing else moving them (no handler, no scrolling), they follow
        // the pointer whatever the right button does meanwhile.
        std::vector<std::pair<Integer, TRect>> moved;
        const bool body = V->DraggedGrip() == 3 && V->MoveOutsideImage;
        for (Integer i = 0; body && i < V->SelectedObjectsCount(); ++i) {
          const Integer h = V->GetSelectedHandle(i);
          if (Read(h).Style & zvvsMovable) moved.emplace_back(h, Ordered(Read(h)));
        }
        const TPoint view{V->ViewX(), V->ViewY()};
        Mouse(WM_MOUSEMOVE, q.X, q.Y, TShiftState(ssLeft));
        Mouse(WM_RBUTTONDOWN, q.X, q.Y, TShiftState(ssLeft) | ssRight);
        Mouse(WM_RBUTTONUP, q.X, q.Y, TShiftState(ssLeft));
        Mouse(WM_MOUSEMOVE, r.X, r.Y, TShiftState(ssLeft));
        Mouse(WM_LBUTTONUP, r.X, r.Y, TShiftState());
        FHeld = false;
        if (FHandlerActs > 0 || view != TPoint{V->ViewX(), V->ViewY()}) break;
        const double fx = V->ZoomX() > 0 ? 100.0 / V->ZoomX() : 1.0, fy = V->ZoomY() > 0 ? 100.0 / V->ZoomY() : 1.0;
        const Integer dx = Integer(Trunc((r.X - p.X) * fx)), dy = Integer(Trunc((r.Y - p.Y) * fy));
        for (const auto& [h, box] : moved)
          if (V->HeapCount() > h && Ordered(Read(h)) != TRect{box.Left + dx, box.Top + dy, box.Right + dx, box.Bottom + dy})
            FActGave = "a right press during a drag left the moved objects off the pointer";
        break;
      }
      case aTwoClicks: {
        const TZVMouseInteractVtItem mode = kLineModes[size_t(a.A) % std::size(kLineModes)];
        if (!V->MouseInteractVt().Contains(mode)) V->SetMouseInteractVt(TZVMouseInteractVt{mode});
        for (int i = 0; i < 2; ++i) {
          NotePress(TAct{aClick});
          Mouse(WM_LBUTTONDOWN, a.B, a.C, ShiftOf(a.D) | ssLeft);
          Mouse(WM_LBUTTONUP, a.B, a.C, ShiftOf(a.D));
          if (i == 0) FActGave = CheckPressKeptItsStep(State());
        }
        FHeld = false;
        break;
      }
      case aOption:
        switch (a.A) {
          case 0: V->SelectOnMouseDown = a.B & 1; break;
          case 1: V->PolylineFinish = a.B % 3; break;
          case 2: V->PolylineCloseRule = a.B % 3; break;
          case 3: V->EditTextAfterCreate = a.B & 1; break;
          case 4: V->StampAroundClick = a.B & 1; break;
          case 5: V->MoveOutsideImage = a.B & 1; break;
          case 6: V->SetShareBitmaps(a.B & 1); break;
          case 7: V->PickDistanceLimit = a.B % 2 ? 8 : -1; break;
          case 8: V->MoveByCentreMark = a.B & 1; break;
          case 9: V->DragSelectRect = a.B & 1; break;
          case 10: V->SmallerAngle = a.B & 1; break;
          default: V->PolylinePointsOutsideImage = a.B & 1; break;
        }
        break;
      case aLayerGoes: {
        if (V->GetLayerCount() < 2) V->AppendImageLayer();
        V->ChangeCurrentLayer(a.B % V->GetLayerCount(), {.Update = true, .DeselectOthers = true});
        // With objects selected the application's Delete and Ctrl+X would take those instead.
        if (a.A < 2) V->DeselectAllVectorObjects();
        const TShiftState shift = a.A == 1 ? TShiftState(ssCtrl) : TShiftState();
        for (const bool down : {true, false})
          if (a.A < 2) InjectKey(V, a.A == 0 ? Word(VK_DELETE) : Word('X'), shift, down);
        if (a.A == 2) V->RemoveSelectedLayers(false);
        if (a.A == 3) V->RemoveLayer(V->GetCurrentLayerIndex());
        break;
      }
      case aPicture:
        switch (a.A) {
          case 0: OpenPicture(V, std::max(a.B, 1), std::max(a.C, 1), TColor(a.H & 0xFFFFFF)); break;
          case 1:
            if (V->CurrentLayerIsImage()) V->GetProcComponent()->Flip(a.B & 1 ? zvfdVertical : zvfdHorizontal);
            break;
          default: V->RemoveLayer(-1); break;
        }
        break;
      case aLayer:
        if (a.B == 0 && V->GetLayerCount() < 4) V->AppendImageLayer();
        if (a.B == 1 && V->GetLayerCount() > 1) V->RemoveLayer(1 + a.A % (V->GetLayerCount() - 1));
        if (a.B == 2) V->SetCurrentLayer(a.A % V->GetLayerCount());
        break;
      case aZoom:
        V->SetZoom(a.A);
        break;
      case aReload: {
        TMemoryStream s;
        V->SaveObjectsToStream(&s, hobjAll);
        s.SetPosition(0);
        V->LoadObjectsFromStream(&s, a.A != 0);
        break;
      }
      case aTemplate:
        V->SetObjectKind(hobjTemplate, TZVVObjectKind(a.A));
        V->GetObjectRecord(hobjTemplate)->Style = Byte(a.B);
        break;
      case aFreeResources:
        if (const Integer h = Drawn(a.A); h >= 0) V->FreeObjectResources(*V->GetObjectRecord(h));
        break;
      case aViewTool:
        // The editor's own modes go with a view's tool.
        V->SetMouseInteractGeneral(a.A == 1 ? TZVMouseInteract{miBrushTool}
                                   : a.A == 2 ? TZVMouseInteract{miCloneTool}
                                              : TZVMouseInteract{});
        if (a.A == 1) V->BrushTool()->BrushColor = clWhite;
        break;
      case aRightClick: {
        const TShiftState held = FHeld ? TShiftState(ssLeft) : TShiftState();
        Mouse(WM_RBUTTONDOWN, a.A, a.B, held | ssRight);
        Mouse(WM_RBUTTONUP, a.A, a.B, held);
        break;
      }
      case aOutAndBack:
        Mouse(WM_LBUTTONDOWN, a.A, a.B, TShiftState(ssLeft));
        Mouse(WM_MOUSEMOVE, a.C, a.D, TShiftState(ssLeft));
        Mouse(WM_MOUSEMOVE, a.A, a.B, TShiftState(ssLeft));
        Mouse(WM_LBUTTONUP, a.A, a.B, TShiftState());
        FHeld = false;
        break;
      case aToChange:
        AddObjectsToChange(V);
        break;
      case aChange: {
        const TObjectChange& c = EveryObjectChange()[size_t(a.A) % EveryObjectChange().size()];
        if (const Integer h = FirstOfKind(V, c.Kind); h >= 0) c.Change(V, h);
        break;
      }
      default:
        break;
    }
    // The paint that follows every event in use.
    V->PaintNow();
  }

  std::string CheckAfter(const TAct& a) {
    if (!FEscaped.empty()) return "an exception escaped the action: " + FEscaped;
    // The stream reads back with every object it holds, and what it reads back saves again the
    // same (the journal keeps that form: the picture list's layout is the editor's, not the objects').
    if (FReadBack.first != FDrawnToSave) return "the objects stream reads back " + std::to_string(FReadBack.first) +
                                                " objects of " + std::to_string(FDrawnToSave);
    if (!FReadBack.second) return "the objects stream does not read back as written";
    // The selection holds objects in the drawing order, each once.
    std::vector<Integer> order;
    for (Integer i = 0; i < V->ObjectsCount(); ++i) order.push_back(V->GetObjectHandleAt(i));
    std::vector<Integer> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return "a handle is drawn twice";
    if (!sorted.empty() && (sorted.front() < 0 || sorted.back() >= V->HeapCount())) return "a drawn handle is off the heap";
    std::vector<Integer> selection;
    for (Integer i = 0; i < V->SelectedObjectsCount(); ++i) selection.push_back(V->GetSelectedHandle(i));
    for (Integer h : selection)
      if (!std::binary_search(sorted.begin(), sorted.end(), h)) return "a selected handle is not drawn";
    std::sort(selection.begin(), selection.end());
    if (std::adjacent_find(selection.begin(), selection.end()) != selection.end()) return "a handle is selected twice";
    if (V->IsTextEditing() && !std::binary_search(sorted.begin(), sorted.end(), V->EditingObject))
      return "the object edited in place is not drawn";
    // What the handlers added stands, unless the action itself replaces or removes objects.
    // Only what removes objects may take them: a removal from code, Delete, Ctrl+X, a layer's
    // removal, and the loads that replace every object (undo, redo, a load that does not append).
    const bool removing = a.K == aRemove || a.K == aRemoveAll || a.K == aUndo || a.K == aRedo || a.K == aUndoInStroke ||
                          (a.K == aReload && a.A == 0) || RemovesLayers(a);
    if (!removing)
      for (int tag : FAdded) {
        bool found = false;
        for (Integer h : order) found |= Read(h).Tag == tag;
        if (!found && std::find(FRemovedMarkers.begin(), FRemovedMarkers.end(), tag) == FRemovedMarkers.end())
          return "an object a handler added is no longer drawn";
      }
    // The undo store within its limit at all times: the limit, and the steps that a press, an
    // edit in place or an angle being drawn holds open above it.
    const int after = UndoCount();
    if (after > std::max(FConfig.Limit, 0) + V->PendingSnapshots(FConfig.Shared))
      return "the undo store holds more steps than its limit and the steps held open";
    if (FConfig.Limit == 0 && after != 0) return "the undo store holds steps at limit 0";
    return "";
  }
};

// What the generator needs to aim at objects.
TPoint AimAt(TRadudizVect* V, TRandom& r) {
  const Integer n = V->ObjectsCount();
  if (n > 0 && r.Chance(65)) {
    const Integer h = V->GetObjectHandleAt(r.Below(n));
    const TZVVObjectRecord* o = std::as_const(*V).GetObjectRecord(h);
    const int xs[] = {o->Left, o->Right, (o->Left + o->Right) / 2};
    const int ys[] = {o->Top, o->Bottom, (o->Top + o->Bottom) / 2};
    int x = xs[r.Below(3)], y = ys[r.Below(3)];
    if (o->Kind == zvokPolyline && o->PolyCount() > 0 && r.Chance(50)) {
      const TPoint p = V->GetPolylinePoint(h, r.Below(o->PolyCount()));
      x = p.X, y = p.Y;
    }
    return TPoint{V->BitmapToClientX(x) + r.Range(-2, 2), V->BitmapToClientY(y) + r.Range(-2, 2)};
  }
  return TPoint{r.Range(-8, kW + 8), r.Range(-8, kH + 8)};
}

TAct Generate(TRadudizVect* V, TRandom& r, bool Held) {
  TAct a;
  a.H = uint32_t(r.Next());
  // While the button is held: mostly moves, then the release, now and then something else.
  if (Held && r.Chance(80)) {
    const TPoint p = AimAt(V, r);
    a.K = r.Chance(60) ? aMove : aRelease;
    a.A = p.X, a.B = p.Y, a.C = r.Chance(20) ? r.Below(8) : 0;
    return a;
  }
  static const std::pair<TActKind, int> weights[] = {
      {aMode, 10}, {aClick, 14}, {aDrag, 14}, {aDouble, 5}, {aPress, 5}, {aMove, 3}, {aRelease, 2}, {aHover, 3},
      {aKey, 6}, {aType, 12}, {aAdd, 8}, {aAddTemplate, 2}, {aRemove, 4}, {aRemoveAll, 1}, {aSetText, 2},
      {aGeometry, 2}, {aSelect, 4}, {aStartEdit, 3}, {aCancel, 2}, {aDuplicate, 2}, {aCopyPaste, 2}, {aUndo, 5},
      {aRedo, 3}, {aOption, 3}, {aLayer, 2}, {aZoom, 1}, {aReload, 1}, {aTemplate, 1}, {aFreeResources, 1},
      {aViewTool, 3}, {aRightClick, 2}, {aOutAndBack, 3}, {aToChange, 1}, {aChange, 2}, {aRightInDrag, 3},
      {aTwoClicks, 3}, {aUndoInStroke, 2}, {aLayerGoes, 2}};
  // A second press needs a release first: while the button is held only keys and code act.
  const auto pressing = [](int K) {
    return K == aClick || K == aDrag || K == aDouble || K == aPress || K == aOutAndBack || K == aRightInDrag ||
           K == aTwoClicks || K == aUndoInStroke;
  };
  int total = 0;
  for (const auto& w : weights) total += Held && pressing(w.first) ? 0 : w.second;
  int pick = r.Below(total);
  for (const auto& w : weights)
    if (!(Held && pressing(w.first)) && (pick -= w.second) < 0) {
      a.K = w.first;
      break;
    }
  // A press lands in the editor's window; what follows while the button is held may leave it.
  TPoint p = AimAt(V, r);
  if (pressing(a.K)) p = TPoint{std::clamp(p.X, 0, V->ClientWidth() - 1), std::clamp(p.Y, 0, V->ClientHeight() - 1)};
  // Now and then a drag of a pixel or less, which at a zoom above 100 % moves nothing.
  const TPoint q = r.Chance(10)   ? TPoint{p.X + r.Range(-1, 1), p.Y + r.Range(-1, 1)}
                   : r.Chance(50) ? AimAt(V, r)
                                  : TPoint{p.X + r.Range(-60, 60), p.Y + r.Range(-60, 60)};
  const int shift = r.Chance(25) ? r.Range(1, 7) : 0;
  switch (a.K) {
    case aMode: {
      static const int modes[] = {miPutLine,    miPutBox,  miPutEllipse,  miPutBitmap, miPutText,
                                  miObjectSelect, miObjectSelect, miObjectSelect, miDragLen, miPutRuler,
                                  miPutPolyLine, miPutAngle, miPutMemo, miPutLineLabel, miEditPolyline,
                                  miArea,       miLineLen, miPutExtendedObject};
      a.A = modes[r.Below(int(std::size(modes)))];
      a.B = r.Chance(10);
      break;
    }
    case aClick:
    case aDouble:
    case aPress:
    case aMove:
    case aRelease:
    case aHover:
      a.A = p.X, a.B = p.Y, a.C = shift;
      break;
    case aRightClick:
      a.A = p.X, a.B = p.Y;
      break;
    case aRightInDrag:
      a.A = p.X, a.B = p.Y, a.C = p.X + r.Range(-30, 30), a.D = p.Y + r.Range(-30, 30);
      break;
    case aTwoClicks:
      a.A = r.Below(int(std::size(kLineModes))), a.B = p.X, a.C = p.Y, a.D = shift;
      break;
    case aUndoInStroke:
      // (Below(8) draws as Below(4) did, bit 2 aside.)
      a.A = r.Below(8), a.B = p.X, a.C = p.Y, a.D = q.X, a.E = q.Y;
      break;
    case aDrag:
      a.A = p.X, a.B = p.Y, a.C = q.X, a.D = q.Y, a.E = shift;
      break;
    case aOutAndBack:
      a.A = p.X, a.B = p.Y, a.C = q.X, a.D = q.Y;
      break;
    case aViewTool:
      a.A = r.Below(3);
      break;
    case aChange:
      a.A = r.Below(int(EveryObjectChange().size()));
      break;
    case aKey: {
      static const int keys[] = {VK_ESCAPE, VK_F1 + 1, VK_DELETE, 'A', 'C', 'V', 'X', VK_LEFT, VK_RETURN};
      a.A = keys[r.Below(int(std::size(keys)))];
      a.B = (a.A == 'A' || a.A == 'C' || a.A == 'V' || a.A == 'X') ? 2 : (r.Chance(20) ? 1 : 0);
      break;
    }
    case aType: {
      const int k = r.Below(12);
      if (k < 6) {
        a.A = 0, a.C = "ab Z9\xe9"[k] & 0xFF;
      } else {
        static const int keys[] = {VK_BACK, VK_RETURN, VK_ESCAPE, VK_LEFT, VK_HOME, 'V', 'C', 'X', 'Z', VK_DELETE, VK_END};
        a.A = keys[r.Below(int(std::size(keys)))];
        a.B = (a.A == 'V' || a.A == 'C' || a.A == 'X' || a.A == 'Z') ? 2 : (r.Chance(30) ? 1 : 0);
        if (a.A == VK_RETURN && r.Chance(30)) a.B = 2;
      }
      break;
    }
    case aAdd:
      a.A = r.Range(1, 11);
      a.B = r.Chance(40), a.C = r.Chance(50);
      break;
    case aAddTemplate:
      a.A = r.Chance(50);
      break;
    case aRemove:
      a.A = r.Chance(30) ? (r.Chance(50) ? -9 : -2) : r.Below(64);
      break;
    case aSetText:
      a.A = r.Below(64), a.B = r.Chance(70);
      break;
    case aGeometry:
      a.A = r.Below(64), a.B = r.Below(2), a.C = r.Range(-30, 30), a.D = r.Range(-30, 30), a.E = r.Range(1, 12);
      break;
    case aSelect:
      a.A = r.Below(64), a.B = r.Below(4), a.C = r.Range(-20, kW), a.D = r.Range(-20, kH);
      break;
    case aStartEdit:
    case aDuplicate:
    case aFreeResources:
      a.A = r.Below(64);
      break;
    case aOption:
      a.A = r.Below(12), a.B = r.Below(3);
      break;
    case aLayer:
      a.A = r.Below(4), a.B = r.Below(3);
      break;
    case aLayerGoes: a.A = r.Below(4), a.B = r.Below(4); break;
    case aZoom: {
      static const int zooms[] = {100, 100, 200, 50, 150};
      a.A = zooms[r.Below(5)];
      break;
    }
    case aReload:
      a.A = r.Chance(30);
      break;
    case aTemplate:
      a.A = r.Range(0, 11), a.B = r.Chance(70) ? 15 : r.Below(32);
      break;
    default:
      break;
  }
  return a;
}

// Runs a seed (Given empty: actions generated from it and appended to Actions as they run).
randomrun::TOutcome RunSeed(uint64_t Seed, int Count, std::vector<TAct>& Actions, bool Generate_,
                            const std::function<void(const TAct&)>& Ran = {},
                            const std::function<void(TRadudizVect*, const TAct&)>& Fault = {}) {
  randomrun::TOutcome out;
  TRun run(Seed, ConfigFor(Seed));
  run.Fault = Fault;
  TRandom r(Seed);
  // The kinds that came in later are drawn from a generator of their own, between the others, so
  // that what the first draws stays as it was.
  TRandom later(Seed ^ 0x71C7u);
  bool held = false;
  const int n = Generate_ ? Count : int(Actions.size());
  for (int i = 0; i < n; ++i) {
    if (Generate_ && !held && later.Chance(3)) {
      Actions.push_back(TAct{aPicture, later.Below(3), later.Range(1, 60), later.Range(1, 60), 0, 0, uint32_t(later.Next())});
    } else if (Generate_) {
      Actions.push_back(Generate(run.V, r, held));
    }
    const TAct& a = Actions[size_t(i)];
    if (Ran) Ran(a);
    // A run that dies has its shortest failing prefix here: every action before passed its checks.
    randomrun::DeathNote() = [&, i] {
      std::fprintf(stderr, "\nVectRandom: seed %llu died in action %d; the actions up to it:\n", (unsigned long long)Seed, i);
      for (int k = 0; k <= i; ++k) std::fprintf(stderr, "    %s,\n", ActText(Actions[size_t(k)]).c_str());
    };
    if (a.K == aPress) held = true;
    if (a.K == aRelease || a.K == aClick || a.K == aDrag || a.K == aDouble || a.K == aOutAndBack ||
        a.K == aRightInDrag || a.K == aTwoClicks || a.K == aUndoInStroke)
      held = false;
    std::string e = run.Step(a);
    if (out.GrewAt < 0 && run.ListGrew()) out.GrewAt = i;
    if (!e.empty()) {
      out.FailedAt = i;
      out.Message = e;
      break;
    }
  }
  if (out.FailedAt < 0) {
    std::string e;
    try {
      e = run.Finish();
    } catch (const std::exception& x) {
      e = std::string("the undo walk raised: ") + x.what();
    }
    if (!e.empty()) out.FailedAt = n - 1, out.Message = "at the end: " + e;
  }
  randomrun::DeathNote() = nullptr;
  return out;
}

// Replays a list of actions under the seed's settings; "" when every check held. Regression tests
// replay the lists that failing runs printed.
std::string VectRandomReplay(uint64_t Seed, const std::vector<TAct>& Actions,
                             const std::function<void(TRadudizVect*, const TAct&)>& Fault = {}) {
  std::vector<TAct> list = Actions;
  const randomrun::TOutcome o = RunSeed(Seed, 0, list, false, {}, Fault);
  return o.FailedAt < 0 ? "" : "action " + std::to_string(o.FailedAt) + ": " + o.Message;
}

// The failure and the shortest list found that ends the same way: the same check for a failed
// check (Ending 1), a sanitizer's report for a sanitizer stop (randomrun::kSanitizerStop), any
// other death for a run that died (randomrun::kChildDied).
std::string Report(uint64_t Seed, std::vector<TAct> Actions, const std::string& Message, int Ending) {
  std::ostringstream s;
  s << (Ending == randomrun::kSanitizerStop ? "sanitizer stop, " : Ending == 1 ? "" : "died, ") << "seed " << Seed
    << " (" << (ConfigFor(Seed).Shared ? "shared" : "own") << " undo store, limit " << ConfigFor(Seed).Limit
    << (ConfigFor(Seed).OnLayers ? ", objects on layers" : "") << (ConfigFor(Seed).Handlers ? ", handlers" : "")
    << "): " << Message << "\n";
  const auto check = [](const std::string& M) { return M.substr(M.find(':') + 1); };
  const std::function<bool(const std::vector<TAct>&)> fails = [&](const std::vector<TAct>& L) {
    const int r = randomrun::ResultInChild([&] {
      const std::string m = VectRandomReplay(Seed, L);
      return m.empty() ? 0 : check(m) == check(Message) ? 1 : 2;
    });
    return Ending == randomrun::kChildDied ? r == 9 || r == randomrun::kChildDied : r == Ending;
  };
  std::vector<TAct> shortest = randomrun::ShortestFailing(std::move(Actions), fails);
  s << "shortest failing list (" << shortest.size() << " actions; replay with VectRandomReplay(" << Seed
    << "u, {...})):\n";
  for (const TAct& a : shortest) s << "    " << ActText(a) << ",\n";
  if (Ending == 1) s << "which gives: " << VectRandomReplay(Seed, shortest) << "\n";
  return s.str();
}

// A list of actions a run found, replayed under its seed's settings.
struct TFound {
  const char* Name;
  uint64_t Seed;
  std::vector<TAct> Actions;
};

// What the runs found, each as the shortest list of actions that showed it, replayed under its
// seed's settings.
TEST(VectRandom, FoundFaults) {
  const TFound found[] = {
      // A load while the button was held dropped the press's step from sight: the own list kept
      // it over its limit.
      {"a load during a press, own list at limit 1",
       5014,
       {{aDrag, 302, 169, 278, 172, 0, 3715584066u},
        {aPress, 102, 71, 0, 0, 0, 3020304916u},
        {aReload, 0, 0, 0, 0, 0, 3875825846u},
        {aRelease, 50, 189, 0, 0, 0, 2011351433u}}},
      // Ctrl+V pasted an image as a new layer (an image step of that layer), and the layer was
      // then removed from code with no undo entry: the undo walk met a step with no layer to
      // restore into.
      {"an image step of a removed layer",
       300046,
       {{aKey, 67, 2, 0, 0, 0, 1087575590u},
        {aStartEdit, 9, 0, 0, 0, 0, 3291928454u},
        {aCopyPaste, 0, 0, 0, 0, 0, 4091014118u},
        {aLayer, 2, 0, 0, 0, 0, 3684158606u},
        {aDrag, 81, 134, 33, 87, 7, 3557398093u},
        {aRemove, 46, 0, 0, 0, 0, 2507556507u},
        {aKey, 86, 2, 0, 0, 0, 3827370523u},
        {aMode, 4, 0, 0, 0, 0, 2512072117u},
        {aKey, 86, 2, 0, 0, 0, 2888065006u},
        {aAdd, 5, 0, 0, 0, 0, 2665892617u},
        {aLayer, 2, 1, 0, 0, 0, 2075463366u},
        {aClick, 179, 142, 0, 0, 0, 244478955u}}},
      // A load while a press held its step above the shared store's limit kept that step: the
      // store stayed one over its limit until the editor's next step.
      {"a load during a press, shared store at limit 1",
       2,
       {{aAdd, 3, 0, 0, 0, 0, 1u},
        {aDrag, 60, 60, 90, 80, 0, 1u},
        {aPress, 90, 80, 0, 0, 0, 1u},
        {aReload, 0, 0, 0, 0, 0, 1u},
        {aRelease, 90, 80, 0, 0, 0, 1u}}},
      {"the store's own redo during a press, shared store at limit 1",
       2,
       {{aAdd, 3, 0, 0, 0, 0, 1u},
        {aRemove, 0, 0, 0, 0, 0, 1u},
        {aUndo, 0, 0, 0, 0, 0, 1u},
        {aPress, 90, 80, 0, 0, 0, 1u},
        {aRedo, 0, 0, 0, 0, 0, 1u},
        {aRelease, 90, 80, 0, 0, 0, 1u}}},
      // A handler adds an object when the undo's restore announces the change, before the old
      // objects go: it goes with them. A removal that kept it gave back more than the step saved
      // (only a long fresh seed reached this).
      {"an object added as an undo's restore begins, own list",
       5,
       {{aMode, miPutBox, 0, 0, 0, 0, 1u}, {aDrag, 50, 50, 120, 100, 0, 1u}, {aUndo, 0, 0, 0, 0, 0, 37u}}},
      {"an object added as an undo's restore begins, shared store",
       49,
       {{aMode, miPutBox, 0, 0, 0, 0, 1u}, {aDrag, 50, 50, 120, 100, 0, 1u}, {aUndo, 0, 0, 0, 0, 0, 37u}}},
      // A second press whose first one's release went elsewhere, and F2 with the button held:
      // the press was dropped from sight, or its step kept, though it had changed nothing.
      {"a press, then a click before its release",
       447190023,
       {{aPress, 0, 35, 3, 0, 0, 597102866u}, {aClick, 137, 157, 7, 0, 0, 24792751u}}},
      {"F2 while the button is held",
       447190095,
       {{aAdd, 6, 0, 1, 0, 0, 3902920659u},
        {aMode, 7, 0, 0, 0, 0, 2280140822u},
        {aPress, 47, 13, 0, 0, 0, 2742417000u},
        {aKey, 113, 0, 0, 0, 0, 2384090639u},
        {aDrag, 264, 57, 104, 199, 0, 4268340145u}}},
      // A grip drag that changed its object and lost its step passed every check before the walk
      // checked that a change keeps one (a release planted to lose it): an ellipse's grip, and a
      // memo's corner.
      {"a grip drag keeps its step, shared store at limit 1",
       2,
       {{aAdd, 3, 1, 0, 0, 0, 4021354748u},
        {aMode, 7, 0, 0, 0, 0, 1410873724u},
        {aDrag, 97, 47, 102, 48, 0, 1822275071u}}},
      {"a grip drag keeps its step, own list",
       6,
       {{aMode, 12, 0, 0, 0, 0, 3962955484u},
        {aDrag, 125, 135, 168, 147, 7, 447720554u},
        {aDrag, 87, 147, 42, 144, 0, 3051320181u},
        {aDrag, 191, 135, 65, 206, 5, 4217227608u},
        {aPress, 44, 146, 0, 0, 0, 3282990814u},
        {aMove, 192, 58, 0, 0, 0, 3591158015u},
        {aRelease, 257, 190, 0, 0, 0, 1979185601u},
        {aMode, 7, 0, 0, 0, 0, 4217273381u},
        {aDrag, 91, 107, 142, 163, 0, 2366795347u}}},
      // A labelled line placed by a drag whose announcement's handler removed an object (which ends
      // the interaction) was added as an object of no kind, and moving it kept a step that no
      // reading of the objects shows.
      {"a placement whose announcement's handler removes an object",
       465000059,
       {{aAdd, 3, 1, 0, 0, 0, 455432430u},
        {aMode, 13, 0, 0, 0, 0, 4183115123u},
        {aDrag, 96, 145, 125, 120, 0, 2348558901u},
        {aMode, 7, 0, 0, 0, 0, 2509817081u},
        {aDrag, 123, 122, 168, 73, 0, 2868492267u}}},
      // An angle's box turned round by a resize from code, then a press on the selection's body and
      // a release elsewhere with no move between: the release put the box's corners in order, a
      // change that no reading of the objects shows, and kept a step for it.
      {"a grip release that orders corners it did not move, shared store",
       765000121,
       {{aAdd, 9, 0, 0, 0, 0, 1225598886u},
        {aDuplicate, 54, 0, 0, 0, 0, 195928196u},
        {aMode, 7, 0, 0, 0, 0, 1441737369u},
        {aGeometry, 57, 1, -26, -27, 5, 675368007u},
        {aPress, 200, 147, 0, 0, 0, 3118864091u},
        {aRelease, 140, 2, 0, 0, 0, 3813602636u}}},
      // A rubber band ending on a memo whose click handler gave it a text: the drag was compared
      // before the handler ran, and not again, so the change kept no step.
      {"a change by the object click handler after a rubber band, own list",
       6,
       {{aMode, 12, 0, 0, 0, 0, 3962955484u},
        {aDrag, 191, 135, 65, 206, 5, 4217227608u},
        {aMode, 7, 0, 0, 0, 0, 4217273381u},
        {aDrag, 91, 107, 142, 163, 0, 2366795347u}}},
      // An object added from the untouched template has no kind: it shows nothing and reads back
      // as nothing. Removing it kept a step whose undo gave the objects as they were.
      {"the removal of an object of no kind, own list with handlers",
       17300005,
       {{aAddTemplate, 0, 0, 0, 0, 0, 943535012u}, {aRemove, 14, 0, 0, 0, 0, 3911428467u}}},
      // The same beside a box at limit 1, without handlers, in either store.
      {"the removal of an object of no kind after a box, seed 29",
       29,
       {{aAdd, 3, 0, 0, 0, 0, 1u}, {aAddTemplate, 0, 0, 0, 0, 0, 1u}, {aRemove, 1, 0, 0, 0, 0, 1u}}},
      {"the removal of an object of no kind after a box, seed 134",
       134,
       {{aAdd, 3, 0, 0, 0, 0, 1u}, {aAddTemplate, 0, 0, 0, 0, 0, 1u}, {aRemove, 1, 0, 0, 0, 0, 1u}}},
      // An object of no kind, then every object removed (New): the removal compared the records
      // of no kind too, and kept a step that no reading of the objects shows.
      {"New over an object of no kind, own list",
       18100025,
       {{aAddTemplate, 1, 0, 0, 0, 0, 543442226u}, {aRemoveAll, 0, 0, 0, 0, 0, 19633058u}}},
      {"New over an object of no kind, shared store",
       18200026,
       {{aAddTemplate, 1, 0, 0, 0, 0, 2499392688u}, {aRemoveAll, 0, 0, 0, 0, 0, 2406900657u}}},
      // An undo with the button held and nothing but the press's own step to undo: the step is
      // let go and nothing changes, which the walk took for an undo of a step that changed nothing.
      {"an undo in the middle of a press with nothing else to undo",
       18100000,
       {{aPress, 90, 198, 0, 0, 0, 52352826u}, {aUndo, 0, 0, 0, 0, 0, 4231367513u}}},
      // An undo in the middle of the first press of a polyline, in the own list with handlers: the
      // press given up announced the polyline before the undo chose its step, and a handler's
      // removal then took a step that the undo took back instead.
      {"an undo in the middle of a polyline's first press, own list with handlers",
       18300022,
       {{aMode, 3, 0, 0, 0, 0, 858674348u},
        {aOutAndBack, 237, 239, 246, 290, 0, 498658109u},
        {aTwoClicks, 4, 267, 239, 0, 0, 3729453102u},
        {aAdd, 5, 0, 0, 0, 0, 3534453331u},
        {aPress, 298, 78, 2, 0, 0, 2230509970u},
        {aMove, 268, 79, 0, 0, 0, 1874661758u},
        {aMode, 16, 0, 0, 0, 0, 644595186u},
        {aMove, 235, 241, 0, 0, 0, 4037565282u},
        {aType, 86, 2, 0, 0, 0, 2870089829u},
        {aClick, 269, 239, 0, 0, 0, 4173594629u},
        {aMode, 16, 0, 0, 0, 0, 3238792594u},
        {aUndo, 0, 0, 0, 0, 0, 1498370546u},
        {aRemoveAll, 0, 0, 0, 0, 0, 3418871881u},
        {aMode, 16, 0, 0, 0, 0, 3849225087u},
        {aMove, 299, 300, 0, 0, 0, 1327282768u},
        {aOutAndBack, 265, 77, 110, 187, 0, 2332689416u},
        {aDuplicate, 33, 0, 0, 0, 0, 2248278075u},
        {aMode, 14, 0, 0, 0, 0, 2053993623u},
        {aCancel, 0, 0, 0, 0, 0, 2654155501u},
        {aCopyPaste, 0, 0, 0, 0, 0, 2089290958u},
        {aClick, 235, 239, 0, 0, 0, 2280943616u},
        {aCopyPaste, 0, 0, 0, 0, 0, 565857560u},
        {aUndo, 0, 0, 0, 0, 0, 3112987451u},
        {aType, 0, 0, 57, 0, 0, 433598624u},
        {aRightInDrag, 241, 239, 250, 256, 0, 422203551u},
        {aUndo, 0, 0, 0, 0, 0, 3242055020u},
        {aDrag, 107, 127, 20, 58, 2, 733623963u},
        {aMode, 10, 0, 0, 0, 0, 1116422028u},
        {aUndoInStroke, 0, 139, 164, 206, 28, 3926594908u}}},
      // The walk's own change table reached a picture object's picture by its index, which is -1
      // once the object holds none: a read outside the list (a sanitizer stop in a long run).
      {"the picture of a picture object that holds none, changed from code",
       29,
       {{aToChange, 0, 0, 0, 0, 0, 1u},
        {aChange, 10, 0, 0, 0, 0, 1u},
        {aChange, 21, 0, 0, 0, 0, 1u},
        {aChange, 22, 0, 0, 0, 0, 1u}}},
  };
  for (const auto& f : found) EXPECT_EQ(VectRandomReplay(f.Seed, f.Actions), "") << f.Name;
}

// What the runs found once layers were removed every way (aLayerGoes) and the walk checked that
// no object is bound to a layer that does not hold it.
TEST(VectRandom, FoundLayerRemovals) {
  const TFound found[] = {
      {"Delete of the picture's layer under an ellipse, shared store",
       188004,
       {{aAdd, 3, 0, 0, 0, 0, 4104276931u}, {aLayerGoes, 0, 0, 0, 0, 0, 393826771u}}},
      {"RemoveSelectedLayers of the picture's layer under a text, own list at limit 1",
       188003,
       {{aAdd, 6, 0, 0, 0, 0, 284606761u}, {aLayerGoes, 2, 0, 0, 0, 0, 809651418u}}},
      {"Delete while a polyline is drawn on the picture's layer, own list",
       188011,
       {{aMode, 10, 1, 0, 0, 0, 3472471990u},
        {aPress, 319, 0, 0, 0, 0, 431687834u},
        {aLayerGoes, 0, 0, 0, 0, 0, 1335479647u}}},
      {"RemoveSelectedLayers of the layer below a line's, shared store",
       188000,
       {{aLayer, 2, 0, 0, 0, 0, 1829448056u},
        {aAdd, 1, 0, 0, 0, 0, 1598403713u},
        {aLayerGoes, 2, 0, 0, 0, 0, 3138928084u}}},
  };
  for (const auto& f : found) EXPECT_EQ(VectRandomReplay(f.Seed, f.Actions), "") << f.Name;
}

// What the runs found next, where the editor was right and the walk expected otherwise (fresh
// seeds 188130, 188125 and from 192200000):
// - an edit in place begun from code holds no step of its own, so in the middle of a press the
//   press's step stays held under it and an undo decides that step first (F2 with no edit shown
//   hands the edit it begins the step it takes; F2 over an edit shown begins one that holds none);
// - a redo's own undo step holds the objects as they are when it comes, in the middle of a press
//   as the press has left them;
// - a load in the middle of a press decides the press's step as its release would, and keeps it:
//   an undo then takes it back like any other step;
// - a change from code while the button is held and no snapshot is (an angle's first click took
//   the press's, and a change of mode gave the angle up) keeps no step;
// - a stroke paints the current layer's pixels, and that layer need not cover the picture once
//   the picture's first layer has gone;
// - a removal of objects that removed some keeps its step also where the objects end as they were
//   where no step was held (seed 20200005).
TEST(VectRandom, FoundWhatTheWalkMisread) {
  const std::vector<TAct> editFromCode = {{aAdd, zvokText, 1, 0, 0, 0, 1u}, {aAdd, zvokEllipse, 0, 0, 0, 0, 1u},
                                          {aRemove, 1, 0, 0, 0, 0, 1u},     {aPress, 300, 230, 0, 0, 0, 1u},
                                          {aStartEdit, 0, 0, 0, 0, 0, 1u},  {aUndo, 0, 0, 0, 0, 0, 1u},
                                          {aRelease, 300, 230, 0, 0, 0, 1u}};
  std::vector<TAct> f2 = editFromCode, f2OverIt = editFromCode;
  f2[4] = {aKey, VK_F1 + 1, 0, 0, 0, 0, 1u};
  f2OverIt.insert(f2OverIt.begin() + 5, f2[4]);
  const std::vector<TAct> angleGivenUp = {{aMode, miPutAngle, 0, 0, 0, 0, 2838701536u},
                                          {aPress, 184, 1, 0, 0, 0, 4126646074u},
                                          {aMode, miPutExtendedObject, 0, 0, 0, 0, 1733369865u},
                                          {aAdd, zvokLine, 1, 1, 0, 0, 1626865214u},
                                          {aRelease, 88, 237, 0, 0, 0, 1838112841u}};
  const TFound found[] = {
      {"an undo in the middle of a press over an edit begun from code, own list", 29, editFromCode},
      {"an undo in the middle of a press over an edit begun from code, shared store", 134, editFromCode},
      {"an undo in the middle of a press after F2, own list", 29, f2},
      {"an undo in the middle of a press after F2, shared store", 134, f2},
      {"F2 over an edit begun from code in the middle of a press, own list", 29, f2OverIt},
      {"F2 over an edit begun from code in the middle of a press, shared store", 134, f2OverIt},
      {"a redo in the middle of a drag that moved a box, shared store",
       134,
       {{aMode, miPutBox, 0, 0, 0, 0, 1u},
        {aDrag, 50, 50, 120, 100, 0, 1u},
        {aDrag, 150, 150, 200, 180, 0, 1u},
        {aUndo, 0, 0, 0, 0, 0, 1u},
        {aMode, miObjectSelect, 0, 0, 0, 0, 1u},
        {aUndoInStroke, 1, 85, 50, 95, 60, 1u}}},
      {"an undo after a load in the middle of a press, shared store",
       192200123,
       {{aPress, 101, 81, 0, 0, 0, 3828459835u}, {aReload, 0, 0, 0, 0, 0, 1875619352u}, {aUndo, 0, 0, 0, 0, 0, 3539560004u}}},
      {"an undo after a load in the middle of a press, shared store with handlers, objects on layers",
       192200052,
       {{aPress, 31, 115, 5, 0, 0, 2444478919u}, {aReload, 0, 0, 0, 0, 0, 3132176130u}, {aUndo, 0, 0, 0, 0, 0, 332640986u}}},
      {"a line added from code once a change of mode gave up an angle being drawn, own list", 29, angleGivenUp},
      {"a line added from code once a change of mode gave up an angle being drawn, shared store", 192200044,
       angleGivenUp},
      // An angle finished by a press and removed by the application while the button is held: the
      // removal keeps its own step (it holds the angle, which one undo gives back), though the
      // objects end as they were before the angle's first click.
      {"an angle removed while the press that finished it is held, own list at limit 1",
       20200005,
       {{aTwoClicks, 5, 207, 84, 6, 0, 1942798993u},
        {aPress, 302, 175, 0, 0, 0, 1239264625u},
        {aRemove, -2, 0, 0, 0, 0, 3788932333u},
        {aRelease, 230, 53, 7, 0, 0, 375236031u},
        {aUndo, 0, 0, 0, 0, 0, 1u}}},
      {"a black stroke on the layer left when the picture's first went, shared store with handlers",
       192200067,
       {{aZoom, 50, 0, 0, 0, 0, 582771722u},
        {aTwoClicks, 4, 139, 66, 0, 0, 3278242552u},
        {aLayerGoes, 3, 2, 0, 0, 0, 3013555016u},
        {aUndoInStroke, 2, 81, 146, 90, 138, 1528393849u}}},
  };
  // At limit 1 without handlers, the own list (29) and the shared store (134).
  ASSERT_FALSE(ConfigFor(29).Shared);
  ASSERT_TRUE(ConfigFor(134).Shared);
  for (const auto& f : found) EXPECT_EQ(VectRandomReplay(f.Seed, f.Actions), "") << f.Name;
}

// Removals of layers, the keys that remove and undos at the limit of 1, in the own list (29) and
// the shared store (134), without handlers: a removal of the picture's layer under a box (Delete,
// and RemoveLayer) keeps one step; Delete and Ctrl+X with a box selected remove the box and no
// layer; an undo in the middle of a drag that moved a box takes back the drag and leaves the box's
// step to undo next; Delete with nothing selected removes the picture, and the next undo (in the
// own list, its own step) gives it back; a layer removed, then a black stroke on the picture kept
// or another picture opened on the layer left, and the own list's undo puts the layer back and
// leaves the layer left as that work left it.
TEST(VectRandom, FoundRemovalsKeysAndUndosAtTheLimit) {
  const std::vector<TAct> box = {{aMode, miPutBox, 0, 0, 0, 0, 1u}, {aDrag, 50, 50, 120, 100, 0, 1u}};
  const auto with = [&](std::vector<TAct> Head, const std::vector<TAct>& Tail) {
    Head.insert(Head.end(), Tail.begin(), Tail.end());
    return Head;
  };
  const TFound found[] = {
      {"Delete of the picture's layer under a box", 0, with(box, {{aLayerGoes, 0, 0, 0, 0, 0, 1u}})},
      {"RemoveLayer of the picture's layer under a box", 0, with(box, {{aLayerGoes, 3, 0, 0, 0, 0, 1u}})},
      {"Delete for a selected box beside a layer", 0,
       with({{aLayer, 0, 0, 0, 0, 0, 1u}}, with(box, {{aKey, VK_DELETE, 0, 0, 0, 0, 1u}, {aUndo, 0, 0, 0, 0, 0, 1u}}))},
      {"Ctrl+X for a selected box beside a layer", 0,
       with({{aLayer, 0, 0, 0, 0, 0, 1u}}, with(box, {{aKey, 'X', 2, 0, 0, 0, 1u}, {aUndo, 0, 0, 0, 0, 0, 1u}}))},
      {"an undo in the middle of a drag that moved a box", 0,
       with(box, {{aMode, miObjectSelect, 0, 0, 0, 0, 1u},
                  {aPress, 85, 50, 0, 0, 0, 1u},
                  {aMove, 95, 60, 0, 0, 0, 1u},
                  {aUndo, 0, 0, 0, 0, 0, 1u},
                  {aRelease, 95, 60, 0, 0, 0, 1u},
                  {aUndo, 0, 0, 0, 0, 0, 1u}})},
      {"Delete with nothing selected after the box went", 0,
       with(box, {{aKey, VK_DELETE, 0, 0, 0, 0, 1u}, {aLayerGoes, 0, 0, 0, 0, 0, 1u}, {aUndo, 0, 0, 0, 0, 0, 1u}})},
      {"a black stroke kept after a removal", 0,
       with(box, {{aLayerGoes, 0, 0, 0, 0, 0, 1u},
                  {aUndoInStroke, 6, 150, 150, 170, 160, 1u},
                  {aViewTool, 0, 0, 0, 0, 0, 1u},
                  {aUndo, 0, 0, 0, 0, 0, 1u}})},
      {"another picture opened after a removal", 0,
       with(box, {{aLayerGoes, 0, 0, 0, 0, 0, 1u}, {aPicture, 0, 40, 30, 0, 0, 0x336699u}, {aUndo, 0, 0, 0, 0, 0, 1u}})},
  };
  for (const uint64_t seed : {29u, 134u}) {
    SCOPED_TRACE(seed);
    ASSERT_EQ(ConfigFor(seed).Limit, 1);
    ASSERT_FALSE(ConfigFor(seed).Handlers);
    for (const auto& f : found) EXPECT_EQ(VectRandomReplay(seed, f.Actions), "") << f.Name;
  }
}

// A black stroke pressed on the last row of the editor's client area at 150 %, right above its
// scroll bar, undone in its middle: the press went to the bar (a pixel's centre was taken to the
// next pixel's), so no stroke began, and the undo took back the objects' step.
TEST(VectRandom, FoundPressesOnTheLastRow) {
  const TFound found[] = {
      {"after a polyline's two clicks, shared store",
       192100135,
       {{aZoom, 150, 0, 0, 0, 0, 996149036u},
        {aTwoClicks, 4, 184, 130, 0, 0, 2266837890u},
        {aUndoInStroke, 2, 155, 222, 259, 101, 42832534u}}},
      {"after a labelled line's removal, shared store with handlers",
       192100127,
       {{aAdd, 11, 0, 1, 0, 0, 1599266688u},
        {aRemove, 17, 0, 0, 0, 0, 105483016u},
        {aZoom, 150, 0, 0, 0, 0, 4134031306u},
        {aUndoInStroke, 2, 125, 222, 97, 47, 3761830804u}}},
  };
  for (const auto& f : found) EXPECT_EQ(VectRandomReplay(f.Seed, f.Actions), "") << f.Name;
}

// Work given up and removals of nothing, walked in both stores at limit 1 without handlers: the
// view's brush in the picture's own colour and its clone brush after a box, each stroke given up
// a way a user gives one up (an undo in the middle of one too), the selection removed with nothing
// selected and every object removed twice, clicks in place on a selected box's grips and rubber
// bands in the select mode; then every way of changing an object from code, each while the button
// is held. None may push a step for nothing, and each change keeps its step.
TEST(VectRandom, WorkGivenUpAndEveryChangeDuringAPress) {
  const std::vector<TAct> strokes = {
      {aMode, miPutBox, 0, 0, 0, 0, 1u},   {aDrag, 50, 50, 120, 100, 0, 1u}, {aViewTool, 1, 0, 0, 0, 0, 1u},
      {aDrag, 150, 150, 200, 180, 0, 1u},  {aClick, 160, 160, 0, 0, 0, 1u},   {aOutAndBack, 150, 150, 210, 200, 0, 1u},
      {aPress, 150, 150, 0, 0, 0, 1u},     {aKey, VK_ESCAPE, 0, 0, 0, 0, 1u},  {aRelease, 170, 160, 0, 0, 0, 1u},
      {aPress, 150, 150, 0, 0, 0, 1u},     {aRightClick, 160, 150, 0, 0, 0, 1u}, {aRelease, 170, 160, 0, 0, 0, 1u},
      {aPress, 150, 150, 0, 0, 0, 1u},     {aViewTool, 0, 0, 0, 0, 0, 1u},    {aRelease, 170, 160, 0, 0, 0, 1u},
      {aViewTool, 2, 0, 0, 0, 0, 1u},      {aClick, 150, 150, 0, 0, 0, 1u},   {aDrag, 150, 150, 190, 170, 0, 1u},
      {aViewTool, 1, 0, 0, 0, 0, 1u},      {aZoom, 400, 0, 0, 0, 0, 1u},      {aDrag, 150, 150, 151, 151, 0, 1u},
      {aZoom, 100, 0, 0, 0, 0, 1u},        {aPress, 150, 150, 0, 0, 0, 1u},   {aMove, 170, 160, 0, 0, 0, 1u},
      {aUndo, 0, 0, 0, 0, 0, 1u},          {aMove, 190, 170, 0, 0, 0, 1u},    {aRelease, 190, 170, 0, 0, 0, 1u},
      {aRedo, 0, 0, 0, 0, 0, 1u},          {aViewTool, 0, 0, 0, 0, 0, 1u}};
  const std::vector<TAct> removals = {{aMode, miPutBox, 0, 0, 0, 0, 1u}, {aDrag, 50, 50, 120, 100, 0, 1u},
                                      {aSelect, 0, 2, 0, 0, 0, 1u},      {aRemove, -9, 0, 0, 0, 0, 1u},
                                      {aRemoveAll, 0, 0, 0, 0, 0, 1u},   {aRemoveAll, 0, 0, 0, 0, 0, 1u}};
  // In the select mode, clicks in place on the selected box's grips and body, a grip dragged out
  // and back, and rubber bands that select the box, select nothing and select nothing new.
  const std::vector<TAct> selecting = {
      {aMode, miPutBox, 0, 0, 0, 0, 1u},    {aDrag, 50, 50, 120, 100, 0, 1u},     {aMode, miObjectSelect, 0, 0, 0, 0, 1u},
      {aOption, 9, 1, 0, 0, 0, 1u},         {aClick, 120, 100, 0, 0, 0, 1u},      {aClick, 120, 100, 0, 0, 0, 1u},
      {aClick, 50, 50, 0, 0, 0, 1u},        {aClick, 85, 100, 0, 0, 0, 1u},       {aClick, 120, 75, 0, 0, 0, 1u},
      {aClick, 85, 75, 0, 0, 0, 1u},        {aOutAndBack, 120, 100, 150, 130, 0, 1u}, {aDrag, 10, 10, 200, 200, 0, 1u},
      {aDrag, 10, 10, 200, 200, 0, 1u},     {aDrag, 220, 150, 260, 200, 0, 1u}};
  // A right press in the middle of drags of the box's body and corner; two clicks on one pixel in
  // every line mode; an undo, a redo and an application's step of the picture in the middle of
  // strokes of a black brush, which paint, and an undo and a redo in that of a press in the select
  // mode.
  std::vector<TAct> pressesBetween = {
      {aMode, miPutBox, 0, 0, 0, 0, 1u},       {aDrag, 50, 50, 120, 100, 0, 1u},
      {aMode, miObjectSelect, 0, 0, 0, 0, 1u}, {aRightInDrag, 65, 50, 75, 55, 0, 1u},
      {aRightInDrag, 140, 110, 150, 120, 0, 1u}, {aUndoInStroke, 2, 150, 150, 170, 160, 1u},
      {aUndoInStroke, 3, 150, 150, 170, 160, 1u}, {aUndoInStroke, 6, 180, 60, 200, 70, 1u},
      {aViewTool, 0, 0, 0, 0, 0, 1u},
      {aUndoInStroke, 0, 100, 90, 110, 95, 1u}, {aUndoInStroke, 1, 100, 90, 110, 95, 1u}};
  for (int m = 0; m < int(std::size(kLineModes)); ++m)
    pressesBetween.push_back({aTwoClicks, m, 200 + 10 * m, 40 + 5 * m, 0, 0, 1u});
  // Each change on objects of its own (an earlier one may have changed the kind it looks for).
  std::vector<TAct> changes;
  for (int k = 0; k < int(EveryObjectChange().size()); ++k)
    changes.insert(changes.end(), {{aToChange, 0, 0, 0, 0, 0, 1u}, {aPress, 300, 230, 0, 0, 0, 1u},
                                   {aChange, k, 0, 0, 0, 0, 1u}, {aRelease, 300, 230, 0, 0, 0, 1u}});
  for (const uint64_t seed : {29u, 134u}) {
    SCOPED_TRACE(seed);
    ASSERT_EQ(ConfigFor(seed).Limit, 1);
    ASSERT_FALSE(ConfigFor(seed).Handlers);
    EXPECT_EQ(VectRandomReplay(seed, strokes), "") << "strokes";
    EXPECT_EQ(VectRandomReplay(seed, removals), "") << "removals";
    EXPECT_EQ(VectRandomReplay(seed, selecting), "") << "selecting";
    EXPECT_EQ(VectRandomReplay(seed, pressesBetween), "") << "presses between";
    EXPECT_EQ(VectRandomReplay(seed, changes), "") << "changes";
  }
}

// The walk fails when a change keeps no step: a grip drag whose step is taken away after it, as
// a release that lost it would leave the store, fails at that drag in the own list and the
// shared store.
TEST(VectRandom, AChangeThatKeepsNoStepFailsTheWalk) {
  const std::vector<TAct> boxThenItsCorner = {{aMode, miPutBox, 0, 0, 0, 0, 1u},
                                              {aDrag, 50, 50, 120, 100, 0, 1u},
                                              {aMode, miObjectSelect, 0, 0, 0, 0, 1u},
                                              {aDrag, 120, 100, 150, 130, 0, 1u}};
  const auto losesItsStep = [](TRadudizVect* V, const TAct& A) {
    if (A.K != aDrag || !V->MouseInteractVt().Contains(miObjectSelect)) return;
    if (V->ObjUndoMode == zvumShared) V->GetProcComponent()->RemoveLastUndo();
    else V->RemoveLastObjectsUndo();
  };
  // Seeds of the own list and of the shared store, at limit 1 and without handlers.
  for (const uint64_t seed : {29u, 134u}) {
    SCOPED_TRACE(seed);
    ASSERT_EQ(ConfigFor(seed).Limit, 1);
    ASSERT_FALSE(ConfigFor(seed).Handlers);
    EXPECT_EQ(VectRandomReplay(seed, boxThenItsCorner), "");
    EXPECT_EQ(VectRandomReplay(seed, boxThenItsCorner, losesItsStep),
              "action 3: the objects changed over a press that kept no undo step");
  }
  ASSERT_NE(ConfigFor(29).Shared, ConfigFor(134).Shared);
}

// A sanitizer's report in a child is told apart from a failed check, whose status (1) is also the
// sanitizer's own exit status: the long run reports it as a sanitizer stop, not as a check.
TEST(VectRandom, SanitizerStopIsNotAFailedCheck) {
#if defined(__SANITIZE_ADDRESS__)
  const int r = randomrun::ResultInChild([] {
    int* volatile p = new int[2]{1, 2};
    delete[] p;
    volatile int read = p[1];  // a read after the free: the sanitizer ends the child here
    return read == 2 ? 0 : 2;
  });
  EXPECT_EQ(r, randomrun::kSanitizerStop);
  EXPECT_EQ(randomrun::ResultInChild([] { return 1; }), 1);
#else
  GTEST_SKIP() << "built without the address sanitizer";
#endif
}

// Seeds with every test run: a few hundred actions each, a few seconds in all under the sanitizers.
TEST(VectRandom, FixedSeeds) {
  randomrun::InstallDeathNote();
  const auto walk = [](uint64_t Seed, int Count) {
    std::vector<TAct> actions;
    const randomrun::TOutcome o = RunSeed(Seed, Count, actions, true);
    if (o.FailedAt >= 0) {
      actions.resize(size_t(o.FailedAt) + 1);
      ADD_FAILURE() << Report(Seed, actions, "action " + std::to_string(o.FailedAt) + ": " + o.Message, 1);
    }
    return o;
  };
  // Both stores at limits 1, 2 and large, objects on layers or not, handlers more or less eager.
  for (uint64_t seed : {2u, 5u, 6u, 11u}) walk(seed, 80);
  // Handlers that grow the record list inside an event, early in a short run: the objects are
  // many after it.
  // (A change to the walk draws other actions from these seeds: each must still grow the list.)
  for (const auto& big : kBigSeeds) {
    EXPECT_EQ(walk(big.Seed, big.Actions).GrewAt, big.Actions - 1) << "seed " << big.Seed;
  }
  EXPECT_TRUE(ConfigFor(kBigSeeds[0].Seed).BigWhileCreating);
  EXPECT_FALSE(ConfigFor(kBigSeeds[1].Seed).BigWhileCreating);
}

// Fresh seeds until ZV_RANDOM_MINUTES are up, each in a child process of its own; runs only when
// the variable is set.
TEST(VectRandom, FreshSeeds) {
  if (!randomrun::TFreshSeeds::Wanted()) GTEST_SKIP() << "neither ZV_RANDOM_MINUTES nor ZV_RANDOM_COUNT set";
  randomrun::InstallDeathNote();
  const int count = int(randomrun::EnvNumber("ZV_RANDOM_ACTIONS", 400));
  const std::string file = testing::TempDir() + "/vect-random-" + std::to_string(::getpid());
  randomrun::TFreshSeeds seeds;
  uint64_t seed = 0, first = 0;
  long runs = 0, failures = 0, stops = 0, walked = 0;
  while (seeds.Next(seed)) {
    if (runs++ == 0) first = seed;
    // The child writes each action before it runs it, so a run a sanitizer ends leaves its list,
    // and its failure after them.
    int result = randomrun::ResultInChild([&] {
      std::ofstream out(file, std::ios::trunc | std::ios::binary);
      std::vector<TAct> actions;
      const randomrun::TOutcome o = RunSeed(seed, count, actions, true, [&](const TAct& a) {
        out.write(reinterpret_cast<const char*>(&a), sizeof a);
        out.flush();
      });
      if (o.FailedAt < 0) return 0;
      std::ofstream(file + ".message") << "action " << o.FailedAt << ": " << o.Message;
      return 1;
    });
    std::vector<TAct> actions;
    {
      std::ifstream in(file, std::ios::binary);
      TAct a;
      while (in.read(reinterpret_cast<char*>(&a), sizeof a)) actions.push_back(a);
    }
    walked += long(actions.size());
    if (result != 0) {
      ++failures;
      const std::string last = std::to_string(long(actions.size()) - 1);
      std::string message = result == randomrun::kSanitizerStop ? "a sanitizer stopped the run in action " + last
                                                                 : "died in action " + last;
      if (result == 1) {
        std::getline(std::ifstream(file + ".message"), message);
      } else if (result != randomrun::kSanitizerStop) {
        result = randomrun::kChildDied;  // an exception out of the run (9) too
      }
      if (result == randomrun::kSanitizerStop) ++stops;
      ADD_FAILURE() << Report(seed, actions, message, result);
    }
  }
  std::remove(file.c_str());
  std::remove((file + ".message").c_str());
  std::printf("VectRandom: %ld seeds from %llu, %ld actions, %ld failed (%ld of them sanitizer stops)\n", runs,
              (unsigned long long)first, walked, failures, stops);
}

}  // namespace zvt_vect_random_test
