// Feeds arbitrary keyword text to SetProperties on a layer of every kind (the first byte picks
// the kind), then reads the properties back and draws a small copy. Every input must end in a
// layer or a clear error, never a crash, a hang or a leak.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include "Lists.h"
#include "radudizproc_hooks.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

#if !defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libexpat.so\nleak:libdbus-1.so\n";
}
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  InstallProcessingHooks();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const auto kind = TZVLayerKind(Data[0] % (zvlkAngle + 1));
  std::unique_ptr<TZVLayer> layer = CreateLayerOfKind(kind, nullptr);
  if (kind == zvlkImage) static_cast<TZVImageLayer*>(layer.get())->ResetBitmap(0xFFFFFF, 8, 8);
  TStringList lines;
  lines.SetText(std::string(reinterpret_cast<const char*>(Data + 1), Size - 1));
  try {
    layer->SetProperties(&lines);
    TStringList back;
    layer->GetProperties(&back);
    std::unique_ptr<TZVBitmap> b;
    layer->CopyToBitmap(b, 24, 24, true, false);
  } catch (const std::exception&) {
  }
  return 0;
}
