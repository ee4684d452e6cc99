// The abstract base control of the library's image views.
#pragma once
#include <functional>
#include <memory>
#include "Controls.h"
#include "Forms.h"
#include "Lists.h"

class TBitmap;
class TZVBitmap;
class TZVView;

// A change listener: Callback(Data, View, Kind) with Kind one of the listener kinds below.
using TZVViewListenerCallback = void (*)(void* Data, TZVView* View, Integer Kind);
struct TZVViewListener {
  TZVViewListenerCallback Callback = nullptr;
  void* Data = nullptr;
};
// The handle of a listener is its record.
using TZVViewListenerHandle = TZVViewListener*;

// Listener kinds.
constexpr Integer zvlkImageChanged = 0;
// The view is being destroyed; the record is freed right after the call, so the listener must
// forget the view and its handle.
constexpr Integer zvlkViewDestroying = 1;

// Raised by views around their dialogs: (the view, the dialog kind, the dialog's form).
using TOnShowDialogEvent = std::function<void(TObject* Sender, Integer DlgType, TCustomForm* Form)>;

// The base of the image views (the image view control and the thumbnail browser): a custom
// control with a background colour, a border (client edge with Ctl3D, plain border without),
// mouse enter/leave events, and the operations through which the input/output and processing
// components reach the view they are attached to. Components attached to a view register a
// listener, which the view calls when its image changes (kind 0) and when it is destroyed
// (kind 1).
class TZVView : public TCustomControl {
 public:
  explicit TZVView(TComponent* AOwner);
  ~TZVView() override;

  TColor Background() const { return FBackground; }
  virtual void SetBackground(TColor Value);
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  // Recreates the window when the style changes.
  void SetBorderStyle(TBorderStyle Value);
  bool FlatScrollBars() const { return FFlatScrollBars; }
  void SetFlatScrollBars(bool Value) { FFlatScrollBars = Value; }
  // Why the next Update runs (the codes belong to the image view); Update resets it.
  Byte UpdateReason() const { return FUpdateReason; }
  void SetUpdateReason(Byte Value) { FUpdateReason = Value; }

  // The view's platform bitmap, for legacy attachments; nullptr here.
  virtual TBitmap* GetBitmap() { return nullptr; }
  // The image the view shows; nullptr here.
  virtual TZVBitmap* GetImageBitmap() { return nullptr; }
  virtual TZVBitmap* GetAlphaChannel() = 0;
  virtual bool HasAlphaChannel() = 0;
  virtual void RemoveAlphaChannel(bool Merge) = 0;
  virtual void BeginPaintLock() = 0;
  virtual void EndPaintLock() = 0;
  virtual void EndPaintLockQuietly() = 0;
  // Descendants fire their image-change events here.
  virtual void ImageChange(Integer Kind) {}
  // Paints the window at once, for a transition's step; nothing here.
  virtual void PaintNow() {}
  // Paints what the view shows around its image on Canvas; false when the view draws none.
  virtual bool PaintBackgroundTo(TCanvas* Canvas, Integer Width, Integer Height) {
    (void)Canvas, (void)Width, (void)Height;
    return false;
  }
  // Calls every listener, in the order they were added, with (Data, this view, Kind).
  virtual void NotifyListeners(Integer Kind);

  // Inline, so that the components attached to a view (which stand below the window library)
  // reach the list without linking it.
  TZVViewListenerHandle AddListener(TZVViewListenerCallback Callback, void* Data) {
    auto* rec = new TZVViewListener{Callback, Data};
    FListeners->Add(rec);
    return rec;
  }
  // Nothing for nullptr or a handle that is not (or no longer) registered.
  void RemoveListener(TZVViewListenerHandle Handle) {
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
