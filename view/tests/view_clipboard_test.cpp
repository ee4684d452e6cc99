// The view's clipboard keys (Ctrl+C, Ctrl+X, Ctrl+V) with an application that maps Ctrl+Z and
// Ctrl+Y to undo and redo: a paste as a new layer is one step that undo takes back whole.
#include <gtest/gtest.h>
#include "Messages.h"
#include "view_tool_support.h"

namespace zvt_view_clipboard_test {

using namespace viewtest;

namespace {

// A 160 x 120 picture with an image, a text and a shape layer above it, in selection mode.
struct TClipView : TToolView {
  TRadudizProc* Proc;
  TClipView() : TToolView(160, 120, 100, miSelect, 400, 300), Proc(V->ProcComponent()) {
    Proc->SetAutoUndo(true);
    Proc->SetUndoLimit(20);
    V->SetLayerOptions(
        TZVLayerOptions{loAutoUndoChangesByUser, loAutoUndoChangesByCode, loKeyboardShortcuts, loAllowMultiSelect});
    const Integer img = V->AddNewLayer(zvlkImage, 10, 8, 30, 24);
    V->SetCurrentLayer(img);
    V->ImageBitmap()->Assign(MakePattern(30, 24).get());
    V->AddNewLayer(zvlkText, 50, 10, 40, 16);
    V->AddNewLayer(zvlkShape, 20, 60, 30, 20);
    V->SetCurrentLayer(0);
    V->Update();
    Proc->ClearUndoStore();
    Proc->ClearRedoStore();
    V->OnKeyDown = [this](TObject*, Word& Key, TShiftState Shift) {
      if (!(Shift & ssCtrl)) return;
      if (Key == 'Z' && Proc->CanUndo()) Proc->Undo(true);
      else if (Key == 'Y' && Proc->CanRedo()) Proc->Redo(true);
    };
  }
  // Each layer as the user sees it: kind, place, size and pixels.
  std::string Layers() {
    std::string s;
    for (Integer i = 0; i < V->GetLayerCount(); ++i) {
      TZVLayer* l = V->GetLayer(i);
      s += std::to_string(Integer(l->Kind())) + " " + std::to_string(l->PosX()) + "," + std::to_string(l->PosY()) +
           " " + std::to_string(l->Width()) + "x" + std::to_string(l->Height());
      if (TZVBitmap* b = l->GetBitmap()) {
        uint64_t h = 0;
        for (Integer y = 0; y < b->GetHeight(); ++y)
          for (Integer x = 0; x < b->GetWidth(); ++x) {
            const TRGB c = b->GetPixelAsRGB(x, y);
            h = h * 1000003 + (uint64_t(c.r) << 16 | uint64_t(c.g) << 8 | c.b);
          }
        s += " " + std::to_string(b->GetWidth()) + "x" + std::to_string(b->GetHeight()) + " #" + std::to_string(h);
      }
      s += "\n";
    }
    return s;
  }
};

}  // namespace

// A part of the picture copied or cut, then pasted while an upper layer is current: the paste is
// one step, Ctrl+Z gives back every layer as it was before it, and Ctrl+Y pastes it again.
TEST(ViewClipboard, APasteAsALayerIsOneStepThatUndoTakesBackWhole) {
  for (Integer current : {1, 2})
    for (Word key : {Word('C'), Word('X')}) {
      SCOPED_TRACE(testing::Message() << "layer " << current << " current, Ctrl+" << char(key));
      TClipView t;
      t.Drag(t.CX(20), t.CY(20), t.CX(60), t.CY(50));
      ASSERT_TRUE(t.V->SelectionExists());
      t.Key(key, TShiftState{ssCtrl});
      for (Integer i = 0; i < current; ++i) t.Key(VK_TAB, TShiftState{ssCtrl});
      ASSERT_EQ(t.V->GetCurrentLayerIndex(), current);
      const std::string before = t.Layers();
      const Integer undo = t.Proc->GetUndoCount();
      t.Key('V', TShiftState{ssCtrl});
      ASSERT_EQ(t.V->GetLayerCount(), 5);
      EXPECT_EQ(t.Proc->GetUndoCount(), undo + 1);
      const std::string pasted = t.Layers();
      t.Key('Z', TShiftState{ssCtrl});
      EXPECT_EQ(t.Layers(), before);
      EXPECT_EQ(t.Proc->GetUndoCount(), undo);
      t.Key('Y', TShiftState{ssCtrl});
      EXPECT_EQ(t.Layers(), pasted);
    }
  // The application's paste as layers with the picture current, the same.
  TClipView t;
  t.Drag(t.CX(20), t.CY(20), t.CX(60), t.CY(50));
  t.Key('C', TShiftState{ssCtrl});
  const std::string before = t.Layers();
  ASSERT_TRUE(t.Proc->Paste(3, false, false, false));
  ASSERT_EQ(t.V->GetLayerCount(), 5);
  t.Key('Z', TShiftState{ssCtrl});
  EXPECT_EQ(t.Layers(), before);
}

}  // namespace zvt_view_clipboard_test
