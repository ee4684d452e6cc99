// What the components attached to an image view (the processing and input/output components)
// use of it. The view base of the window library implements it; the components stand below that
// library, so they reach the view through this interface alone and link nothing of the windows.
#pragma once
#include "Colors.h"
#include "SysTypes.h"

class TBitmap;
class TComponent;
class TZVBitmap;
class IZVViewLink;

// A change listener: Callback(Data, View, Kind) with Kind one of the listener kinds below.
using TZVViewListenerCallback = void (*)(void* Data, IZVViewLink* View, Integer Kind);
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

class IZVViewLink {
 public:
  virtual ~IZVViewLink() = default;

  // The view as a component, for free notification; the same object as the view.
  virtual TComponent* ViewComponent() = 0;

  virtual TColor Background() const = 0;
  virtual void SetBackground(TColor Value) = 0;
  // Why the next Update runs (the codes belong to the image view); Update resets it.
  virtual void SetUpdateReason(Byte Value) = 0;
  // Recomputes the view's layout and repaints.
  virtual void Update() = 0;
  // Descendants fire their image-change events here.
  virtual void ImageChange(Integer Kind) = 0;

  // The view's platform bitmap, for legacy attachments; nullptr when it has none.
  virtual TBitmap* GetBitmap() = 0;
  // The image the view shows; nullptr when it has none.
  virtual TZVBitmap* GetImageBitmap() = 0;

  virtual void BeginPaintLock() = 0;
  virtual void EndPaintLock() = 0;
  virtual void EndPaintLockQuietly() = 0;

  // Components attached to a view register a listener, which the view calls when its image
  // changes (kind 0) and when it is destroyed (kind 1).
  virtual TZVViewListenerHandle AddListener(TZVViewListenerCallback Callback, void* Data) = 0;
  // Nothing for nullptr or a handle that is not (or no longer) registered.
  virtual void RemoveListener(TZVViewListenerHandle Handle) = 0;
};
