// Feeds arbitrary bytes to the text control's paste as the private "RADUDIZ TEXTMEMO" block that
// another program may have put on the clipboard: the characters and formats pasted must stay
// within the block, and the result must lay out.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>
#include "Clipboard.h"
#include "zvstartup.h"
#include "zvtextctrl.h"

#if !defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libexpat.so\nleak:libdbus-1.so\n";
}
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  InstallViewHooks();
  InstallVectorHooks();
  LibraryStaticInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 1 << 16 || !OpenClipboard()) return 0;
  EmptyClipboard();
  SetClipboardData(TextMemoClipboardFormat(), Data, Size);
  CloseClipboard();
  TZVTextControl c(nullptr);
  c.ResetText();
  c.PasteFromClipboard();
  TZVBitmap b(64, 32, zv24RGB);
  TZVCanvas canvas(b.GetCanvas(), false, false);
  c.PaintText(&canvas, 0, 0, 60, 30);
  return 0;
}
