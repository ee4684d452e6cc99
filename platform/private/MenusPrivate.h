// The menu loop and the bar's layout, shared by the menu, form and key handling sources.
#pragma once
#include <memory>
#include <vector>
#include "Menus.h"

class TCustomForm;
class TWinControl;

namespace zvmenu {

struct TItemPlace {
  TMenuItem* Item = nullptr;
  TRect R;  // the rectangle handed to the draw handler (bar: window coordinates; pop-up: client)
};

struct TBarLayout {
  std::vector<TItemPlace> Items;
  Integer Height = 0;
};

// Measures the bar's visible items for a window of the given width.
const TBarLayout& BarLayout(TMainMenu* Menu, Integer Width);
void ForgetBar(TMainMenu* Menu);

class TPopupWindow;

struct TMenuLoop {
  bool Active = false;
  TCustomForm* Form = nullptr;  // the form whose bar takes part (nullptr for a pop-up menu)
  TMainMenu* Bar = nullptr;
  TPopupMenu* PopupMenu = nullptr;
  Integer BarSel = -1;          // index into the bar layout
  std::vector<TPopupWindow*> Popups;
  void* Filter = nullptr;
  unsigned Serial = 0;          // counts the loops, so that an end asked for later ends only its own
  // While set, the pop-up that holds the pointer is hidden rather than freed when the menus close,
  // and kept in Parked: the release of the press that closed them may still come to its window.
  bool KeepHolder = false;
  TPopupWindow* Parked = nullptr;

  bool Involves(const TMenuItem* Item) const;
  void Repaint();
  void StartBar(TCustomForm* Form, Integer Index, bool Open);
  void StartPopup(TPopupMenu* Menu, TPoint ScreenPos);
  void OpenBarItem(Integer Index);
  void OpenSub(TMenuItem* Parent, TPoint ScreenPos, Integer Level);
  void CloseFrom(size_t Level);
  void End();
  // Ends this loop once the toolkit is done with the event being handled.
  void EndSoon();
  // Frees the parked pop-up (see KeepHolder).
  void FreeParked();
  void Choose(TMenuItem* Item);
  // Input while the loop runs; true when taken.
  bool Mouse(UINT Msg, TPoint ScreenPos);
  bool Key(Word Key, TShiftState Shift);
};

TMenuLoop& Loop();

// A form's messages that concern its bar (non-client size and painting, mouse over the bar).
bool FormMessage(TCustomForm* Form, TMessage& Message);
// Key hooks of a form's windows: true when the menu took the key.
bool FormKeyDown(TWinControl* Form, Word Key, TShiftState Shift);
bool FormKeyUp(TWinControl* Form, Word Key, TShiftState Shift);
bool FormChar(TWinControl* Form);
void FormDestroying(TCustomForm* Form);

}  // namespace zvmenu
