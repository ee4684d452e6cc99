// Feeds arbitrary bytes to the layer record reader as a layers stream holds them: each record's
// header names its kind, a layer of that kind reads it, writes itself again and draws a small
// copy. Every input must end in layers or a clear error, never a crash, a hang or a leak.
// With ZV_LAYER_SEEDS set to a folder, the start writes one seed stream per kind there.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include "Classes.h"
#include "radudizproc_hooks.h"
#include "zvlayerdraw.h"
#include "zvlayerstream.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace {

void WriteSeeds(const std::string& Folder) {
  std::unique_ptr<TZVLayer> layers[] = {
      std::make_unique<TZVShapeLayer>(nullptr), std::make_unique<TZVLineLayer>(nullptr),
      std::make_unique<TZVPolylineLayer>(nullptr), std::make_unique<TZVAngleLayer>(nullptr),
      std::make_unique<TZVImageLayer>(nullptr, 4, 3), std::make_unique<TZVTextLayer>(nullptr)};
  static_cast<TZVTextLayer*>(layers[5].get())->SetRichText("{\\rtf1 {\\b bold}\\par text}");
  static_cast<TZVLineLayer*>(layers[1].get())->SetLabelText("label");
  static_cast<TZVLineLayer*>(layers[1].get())->SetLineEndShape(zvleArrow);
  auto* poly = static_cast<TZVPolylineLayer*>(layers[2].get());
  poly->AddPoint(1, 2, zvpbBitmap, false);
  poly->AddPoint(30, 40, zvpbBitmap, false);
  TMemoryStream all;
  int n = 0;
  for (auto& l : layers) {
    TMemoryStream s;
    l->SaveToStream(&s, false, -2);
    l->SaveToStream(&all, false, -2);
    std::ofstream(Folder + "/kind" + std::to_string(n++), std::ios::binary)
        .write(static_cast<const char*>(s.Memory()), std::streamsize(s.Size()));
  }
  std::ofstream(Folder + "/every_kind", std::ios::binary)
      .write(static_cast<const char*>(all.Memory()), std::streamsize(all.Size()));
}

}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
// The font configuration library keeps its parser state for the life of the process (the
// platform library tells the leak checker so in the compiler builds that announce the sanitizer).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libexpat.so\nleak:libdbus-1.so\n";
}
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  InstallProcessingHooks();
  if (const char* seeds = std::getenv("ZV_LAYER_SEEDS")) WriteSeeds(seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMemoryStream in;
  in.WriteBuffer(Data, static_cast<Int64>(Size));
  in.SetPosition(0);
  for (int record = 0; record < 8 && in.Size() - in.Position() >= 28; ++record) {
    Integer size = 0;
    Byte kind = 0;
    TGUID guid;
    PeekLayerRecordHeader(&in, true, size, kind, guid);
    if (kind > zvlkAngle) break;
    std::unique_ptr<TZVLayer> layer = CreateLayerOfKind(TZVLayerKind(kind), nullptr);
    const Int64 start = in.Position();
    try {
      layer->LoadFromStream(&in);
    } catch (const std::exception&) {
      break;
    }
    if (in.Position() <= start) break;
    try {
      TMemoryStream out;
      layer->SaveToStream(&out, false, -2);
      std::unique_ptr<TZVBitmap> b;
      layer->CopyToBitmap(b, 24, 24, true, false);
      std::string svg;
      // A shape without an SVG form embeds its picture at the layer's size: only small ones here,
      // so that a stored size of a million pixels squared measures nothing but the allocator.
      if (kind != zvlkImage && Int64(layer->Width()) * layer->Height() <= 512 * 512) layer->GetSVGElement(svg);
    } catch (const std::exception&) {
    }
  }
  return 0;
}
