// The abstract base control of the library's image views.
#pragma once
#include <functional>
#include <memory>
#include "Controls.h"
#include "Forms.h"
#include "Lists.h"
#include "zvviewlink.h"

class TBitmap;
class TZVBitmap;

// Raised by views around their dialogs: (the view, the dialog kind, the dialog's form).
using TOnShowDialogEvent = std::function<void(TObject* Sender, Integer DlgType, TCustomForm* Form)>;

// The base of the image views (the image view control and the thumbnail browser): a custom
// control with a background colour, a border (client edge with Ctl3D, plain border without),
// mouse enter/leave events, and the operations through which the input/output and processing
// components reach the view they are attached to (IZVViewLink).
class TZVView : public TCustomControl, public IZVViewLink {
 public:
  explicit TZVView(TComponent* AOwner);
  ~TZVView() override;

  TComponent* ViewComponent() override { return this; }
  TColor Background() const override { return FBackground; }
  void SetBackground(TColor Value) override;
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  // Recreates the window when the style changes.
  void SetBorderStyle(TBorderStyle Value);
  bool FlatScrollBars() const { return FFlatScrollBars; }
  void SetFlatScrollBars(bool Value) { FFlatScrollBars = Value; }
  // Why the next Update runs (the codes belong to the image view); Update resets it.
  Byte UpdateReason() const { return FUpdateReason; }
  void SetUpdateReason(Byte Value) override { FUpdateReason = Value; }
  // The control's repaint, for the attached components too.
  void Update() override { TCustomControl::Update(); }

  // The view's platform bitmap, for legacy attachments; nullptr here.
  TBitmap* GetBitmap() override { return nullptr; }
  // The image the view shows; nullptr here.
  TZVBitmap* GetImageBitmap() override { return nullptr; }
  virtual TZVBitmap* GetAlphaChannel() = 0;
  virtual bool HasAlphaChannel() = 0;
  virtual void RemoveAlphaChannel(bool Merge) = 0;
  // Descendants fire their image-change events here.
  void ImageChange(Integer Kind) override {}
  // Paints the window at once, for a transition's step; nothing here.
  virtual void PaintNow() {}
  // Paints what the view shows around its image on Canvas; false when the view draws none.
  virtual bool PaintBackgroundTo(TCanvas* Canvas, Integer Width, Integer Height) {
    (void)Canvas, (void)Width, (void)Height;
    return false;
  }
  // Calls every listener, in the order they were added, with (Data, this view, Kind).
  virtual void NotifyListeners(Integer Kind);

  // The components attached to a view reach these through IZVViewLink.
  TZVViewListenerHandle AddListener(TZVViewListenerCallback Callback, void* Data) override {
    auto* rec = new TZVViewListener{Callback, Data};
    FListeners->Add(rec);
    return rec;
  }
  // Nothing for nullptr or a handle that is not (or no longer) registered.
  void RemoveListener(TZVViewListenerHandle Handle) override {
    if (!FListeners || !Handle) return;
    const Integer i = FListeners->IndexOf(Handle);
    if (i < 0) return;
    FListeners->Delete(i);
    delete Handle;
  }
  Integer ListenerCount() const { return FListeners ? FListeners->Count() : 0; }

  // The control's canvas, for painting routines outside the class.
  TCanvas* GetControlCanvas() { return Canvas(); }

  TNotifyEvent OnMouseEnter, OnMouseLeave;
  TOnShowDialogEvent OnShowDialog;

  void WndProc(TMessage& Message) override;

 protected:
  void CreateParams(TCreateParams& Params) override;

  TColor FBackground = clBtnFace;
  TBorderStyle FBorderStyle = bsSingle;
  bool FFlatScrollBars = false;
  Byte FUpdateReason = 0;

 private:
  std::unique_ptr<TList> FListeners;
};
