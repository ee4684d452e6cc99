// Feeds arbitrary bytes to the editor's readers: a "DUZ" stream loaded replacing and appending,
// and the layers-and-objects container. Every input must end in objects, false or a clear error,
// never a crash, a hang, a leak or an allocation beyond the data (run with -rss_limit_mb=256).
// With ZV_VECT_SEEDS set to a folder, the start writes seed streams of every object kind there.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include "Classes.h"
#include "zvstartup.h"
#include "zvvect.h"

namespace {

TRadudizVect* gEditor = nullptr;

void WriteSeeds(const std::string& Folder) {
  TRadudizVect v(nullptr);
  const TZVVObjectKind kinds[] = {zvokLine, zvokBox,      zvokEllipse, zvokArc,  zvokBitmap,    zvokText,
                                  zvokRuler, zvokPolyline, zvokAngle,   zvokMemo, zvokLineLabel};
  for (TZVVObjectKind k : kinds) {
    const Integer h = v.AddObjectFromTemplate(false);
    v.SetObjectKind(h, k);
    if (k == zvokPolyline) v.AddPolylinePoint(h, 3, 4), v.AddPolylinePoint(h, 30, 14);
    if (k == zvokText || k == zvokMemo || k == zvokLineLabel) v.SetObjectText(h, u"seed");
    if (k == zvokBitmap) v.SetObjectBitmapIndex(h, v.GetObjectRecord(hobjTemplate)->BitmapIndex);
  }
  TMemoryStream duz, all;
  v.SaveObjectsToStream(&duz, hobjAll);
  v.SaveLayersAndObjectsToStream(&all, -1);
  std::ofstream(Folder + "/objects.duz", std::ios::binary)
      .write(static_cast<const char*>(duz.Memory()), std::streamsize(duz.Size()));
  std::ofstream(Folder + "/container.all", std::ios::binary)
      .write(static_cast<const char*>(all.Memory()), std::streamsize(all.Size()));
}

}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libexpat.so\nleak:libdbus-1.so\n";
}
#endif

// A wide canvas legitimately builds zoom tables of some megabytes per input, and the sanitizer's
// default quarantine (256 MB of freed blocks) alone would reach the 256 MB limit the target runs
// under; a smaller quarantine still catches a use after free of recent blocks.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  InstallViewHooks();
  InstallVectorHooks();
  LibraryStaticInit();
  gEditor = new TRadudizVect(nullptr);
  if (const char* seeds = std::getenv("ZV_VECT_SEEDS")) WriteSeeds(seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMemoryStream in;
  in.WriteBuffer(Data, static_cast<Int64>(Size));
  for (int way = 0; way < 3; ++way) {
    in.SetPosition(0);
    try {
      if (way == 2) gEditor->LoadLayersAndObjectsFromStream(&in);
      else gEditor->LoadObjectsFromStream(&in, way == 1);
    } catch (const std::exception&) {
    }
  }
  // What was read writes again.
  TMemoryStream out;
  gEditor->SaveObjectsToStream(&out, hobjAll);
  gEditor->RemoveAllObjects();
  return 0;
}
