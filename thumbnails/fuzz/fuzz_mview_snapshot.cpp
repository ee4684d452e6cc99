// Feeds arbitrary bytes to the thumbnail view's snapshot reader. Every input must end in a loaded
// view, false or a clear error, never a crash, a hang, a leak or an allocation beyond the data
// (run with -rss_limit_mb=256 and ASAN_OPTIONS=quarantine_size_mb=16: every load frees the
// storage of two or three image stores, which would otherwise fill AddressSanitizer's default
// quarantine of 256 MB and count as resident memory). With ZV_MVIEW_SEEDS set to a folder, the
// start writes seed snapshots there (plain and compressed, with thumbnails and parameters).
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include "Classes.h"
#include "Forms.h"
#include "zvmview.h"
#include "zvstartup.h"
#include "zvxBitmaps.h"

namespace {

TForm* gForm = nullptr;
TRadudizMView* gView = nullptr;

void WriteMViewSeeds(const std::string& Folder) {
  TRadudizMView v(nullptr);
  for (Integer i = 0; i < 3; ++i) {
    v.InsertImage(i, 0);
    v.SetImageFileName(i, u"/seed/image" + std::u16string(1, char16_t(u'0' + i)) + u".png");
  }
  TZVBitmap b;
  b.AllocateFilled(4, 3, 0x336699, 255);
  v.AssignImageBitmap(0, &b);
  v.GetMultiBitmap()->GetImageInfo(1)->Thumbnail = v.ThumbnailStore()->AddImage(&b);
  v.GetMultiBitmap()->GetImageInfo(2)->TopText = u"seed";
  for (bool compress : {false, true}) {
    TMemoryStream m;
    v.SaveSnapshotToStream(&m, true, true, compress);
    std::ofstream(Folder + (compress ? "/packed.snap" : "/plain.snap"), std::ios::binary)
        .write(static_cast<const char*>(m.Memory()), std::streamsize(m.Size()));
  }
}

}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libexpat.so\nleak:libdbus-1.so\n";
}
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  InstallViewHooks();
  LibraryStaticInit();
  gForm = new TForm(nullptr);
  gView = new TRadudizMView(gForm);
  gView->SetParent(gForm);
  gView->HandleNeeded();
  if (const char* seeds = std::getenv("ZV_MVIEW_SEEDS")) WriteMViewSeeds(seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMemoryStream in;
  in.WriteBuffer(Data, static_cast<Int64>(Size));
  in.SetPosition(0);
  try {
    if (gView->LoadSnapshotFromStream(&in)) {
      // What was read writes again.
      TMemoryStream out;
      gView->SaveSnapshotToStream(&out, true, true, false);
    }
  } catch (const std::exception&) {
  }
  gView->Clear();
  return 0;
}
