// Feeds arbitrary bytes to the reader of thumbnail-cache files, which other programs write: the
// PNG, its "Thumb::URI" and "Thumb::MTime" keys and the size check. Every input must end in a
// picture or false, never a crash, a hang, a leak or an allocation beyond the folder's size.
// The first bytes choose the folder size, and half the inputs carry the expected keys so that the
// fuzzer gets past the key check. With ZV_MVIEW_SEEDS set to a folder, the start writes seed
// cache files there.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include "Classes.h"
#include "StrUtils.h"
#include "radudizio.h"
#include "zvioparams.h"
#include "zvmviewshell.h"
#include "zvstartup.h"
#include "zvxBitmaps.h"

namespace {

const char* const kThumbUri = "file:///seed/picture.jpg";
constexpr Int64 kThumbMTime = 1700000000;

void WriteThumbCacheSeeds(const std::string& Folder) {
  for (Integer side : {16, 128}) {
    TZVBitmap b;
    b.AllocateFilled(side, side * 3 / 4, 0x336699, 255);
    std::unique_ptr<TRadudizIO> io = TRadudizIO::CreateForBitmap(&b);
    io->GetParams()->PNG_TextKeys.Add("Thumb::URI");
    io->GetParams()->PNG_TextValues.Add(kThumbUri);
    io->GetParams()->PNG_TextKeys.Add("Thumb::MTime");
    io->GetParams()->PNG_TextValues.Add(std::to_string(kThumbMTime));
    TMemoryStream m;
    m.WriteBuffer("\x01", 1);  // the folder byte of the input layout
    io->SaveToStream(&m, zvfPNG);
    std::ofstream(Folder + "/thumb" + std::to_string(side) + ".bin", std::ios::binary)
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
  LibraryStaticInit();
  if (const char* seeds = std::getenv("ZV_MVIEW_SEEDS")) WriteThumbCacheSeeds(seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  static const Integer kFolders[4] = {128, 256, 512, 1024};
  const Integer maxSide = kFolders[Data[0] & 3];
  const bool expectKeys = (Data[0] & 4) == 0;
  TMemoryStream m;
  m.WriteBuffer(Data + 1, Int64(Size - 1));
  m.SetPosition(0);
  TZVBitmap picture;
  const bool ok = ReadShellThumbnailFile(&m, expectKeys ? kThumbUri : "", expectKeys ? kThumbMTime : 0, maxSide,
                                         &picture);
  if (ok && (picture.Width() > maxSide || picture.Height() > maxSide)) std::abort();
  return 0;
}
