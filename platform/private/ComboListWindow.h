// Internal to the platform's window layer: the drop-down list of TComboBox.
#pragma once
#include <memory>
#include "StdCtrls.h"

class QObject;

// The open list of a combo box: a borderless top-level window with a one-pixel frame, holding
// the mouse while it is shown; a press anywhere else in the program closes it. It
// keeps a highlighted item (the one Enter or a click chooses) and the first item shown; the box
// owns it and hides it between uses. Items are painted by the box's own item painting, its
// Canvas redirected to this window's.
class TComboListWindow : public TCustomControl {
 public:
  explicit TComboListWindow(TComboBox* Combo);
  ~TComboListWindow() override;

  bool IsOpen() const { return FOpen; }
  // Places the list at the box (below, else above) and shows it, the box's item highlighted.
  void Open();
  // Hides the list and lets the mouse go.
  void Close();
  // The number of item rows the window shows.
  Integer Rows() const { return FRows; }
  Integer Highlight() const { return FHighlight; }
  // Highlights item Index (clamped to the list) and scrolls it into view.
  void SetHighlight(Integer Index);
  Integer TopIndex() const { return FTop; }
  void SetTopIndex(Integer Value);
  // The box's items changed while open: sizes and positions follow.
  void ItemsChanged();
  // A left press is held (the one on the box that opened the list): its release over an item
  // chooses the item, as a click on it would.
  void TrackPress() { FTracking = true; }

  void WndProc(TMessage& Message) override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos) override;
  bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos) override;

 private:
  // The item at client point (X, Y), -1 outside the item rows.
  Integer ItemAt(Integer X, Integer Y);
  void Place();
  void UpdateScrollBar();
  TComboBox* FCombo;
  bool FOpen = false;
  Integer FRows = 1;
  Integer FHighlight = -1;
  Integer FTop = 0;
  bool FTracking = false;
  // Claims the keys of the open list from the shortcuts of the box's window.
  std::unique_ptr<QObject> FKeyClaim;
  // Closes the list on a press outside it, before the window it was made on sees the press.
  std::unique_ptr<QObject> FPressWatch;
};
