// Feeds arbitrary bytes to the RTF reader (layer records, keyword text and the clipboard hand it
// outside text). What it reads must write and read back to the same document, and lay out.
#include <cstdint>
#include <cstdlib>
#include <string>
#include "hyzvdefs.h"
#include "zvrichtextbox.h"
#include "zvrtf.h"

#if !defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libexpat.so\nleak:libdbus-1.so\n";
}
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text = "{\\rtf1 " + std::string(reinterpret_cast<const char*>(Data), Size);
  TRichTextDocument d;
  try {
    ReadRTF(text, d);
  } catch (const EZVException&) {
    return 0;
  }
  TRichTextDocument back;
  ReadRTF(WriteRTF(d), back);
  if (WriteRTF(back) != WriteRTF(d)) std::abort();
  if (Size < 2048) {
    TZVRichTextBox e;
    e.Document() = d;
    e.GetMaxLineWidth();
    e.GetRichTextHeight(nullptr, 100);
  }
  return 0;
}
