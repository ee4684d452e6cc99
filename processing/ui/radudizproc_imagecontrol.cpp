// The processing component on an image control's picture: the control is a window class, so this
// half of the attachment stands with the component's window parts.
#include "ImageControl.h"
#include "radudizproc.h"

void TRadudizProc::SetAttachedTImage(TImage* Value) {
  if (!Value) {
    DetachTImage();
    return;
  }
  AttachTImage(Value, Value, Value->Picture()->Bitmap());
}
