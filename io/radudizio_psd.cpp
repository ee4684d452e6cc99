// The input/output component's Photoshop methods.
#include <algorithm>
#include <cstring>
#include "Classes.h"
#include "StrUtils.h"
#include "radudizio.h"
#include "radudizio_private.h"
#include "zvioparams.h"
#include "zvpsd.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace {

// The alpha of the one layer of a document, placed at the layer's position on an image-sized plane
// (new area transparent).
void TakeLayerAlpha(TZVLayer& Layer, TZVBitmap& Work) {
  TZVBitmap* source = Layer.GetBitmap();
  const TZVBitmap* alpha = source ? source->GetAlphaChannelOrNil() : nullptr;
  if (alpha == nullptr || Work.IsEmpty()) return;
  TZVBitmap* plane = Work.GetAlphaChannel();
  for (Integer y = 0; y < plane->GetHeight(); ++y) std::memset(plane->Scanline(y), 0, size_t(plane->GetWidth()));
  for (Integer y = 0; y < alpha->GetHeight(); ++y) {
    const Integer ty = y + Layer.PosY();
    if (ty < 0 || ty >= plane->GetHeight()) continue;
    const auto* a = static_cast<const Byte*>(alpha->constScanLine(y));
    auto* out = static_cast<Byte*>(plane->Scanline(ty));
    for (Integer x = 0; x < alpha->GetWidth(); ++x) {
      const Integer tx = x + Layer.PosX();
      if (tx >= 0 && tx < plane->GetWidth()) out[tx] = a[x];
    }
  }
  plane->UpdateFullFlag();
}

// The visible layers merged, bottom first, on a transparent base of the document's size.
void MergeLayers(TZVPSDLayerList& Layers, Integer Width, Integer Height, TColor Background, TZVBitmap& Work) {
  auto base = std::make_unique<TZVImageLayer>(nullptr, Width, Height);
  base->Bitmap()->Fill(16777215);
  TZVBitmap* a = base->Bitmap()->GetAlphaChannel();
  for (Integer y = 0; y < Height; ++y) std::memset(a->Scanline(y), 0, size_t(Width));
  a->Full = false;
  for (size_t i = 0; i < Layers.size(); ++i) {
    TZVLayer* item = Layers[i].get();
    if (item->IsMask() || !item->Visible()) continue;
    TZVLayer* mask = i + 1 < Layers.size() && Layers[i + 1]->IsMask() ? Layers[i + 1].get() : nullptr;
    auto merged = std::make_unique<TZVImageLayer>(nullptr, base->Bitmap(), false);
    MergeLayersToBitmap(base.get(), item, mask, merged->Bitmap(), rfNone, Background, false, true);
    base = std::move(merged);
  }
  Work.Assign(base->Bitmap());
}

}  // namespace

const TRadudizIO::TFormatFamily* TRadudizIO::PSDFamily() {
  static const TFormatFamily kPSDFamily = {&TRadudizIO::LoadPSDFile, &TRadudizIO::LoadPSDStream, &TRadudizIO::SavePSDFile,
                                           &TRadudizIO::SavePSDStream};
  return &kPSDFamily;
}

bool TRadudizIO::DoLoadPSD(TStream* Stream, const WideString& FileName) {
  TZVProgressRecord progress;
  if (!BeginLoad(progress)) return false;
  TIOParams* p = GetParams();
  TZVPSDLayerList layers;
  ReadPSDStream(Stream, FWork, p, &layers, p->PSD_LoadLayers, progress);
  const bool merged = !FWork->IsEmpty() && (layers.empty() || p->GetThumbnail);
  if (!merged && !layers.empty()) {
    MergeLayers(layers, p->Width, p->Height, FBackground, *FWork);
  } else if (layers.size() == 1 && !p->GetThumbnail) {
    TakeLayerAlpha(*layers[0], *FWork);
  }
  AfterLoad(FileName, zvfPSD, true);
  return !Aborting();
}

// Without a view of layers the document holds the working bitmap as its merged image; the writer
// converts on its own copies.
void TRadudizIO::DoSavePSD(TStream* Stream) {
  TZVProgressRecord progress;
  if (!BeginSave(progress)) return;
  WritePSDStream(Stream, GetParams(), progress, {}, FWork);
}

bool TRadudizIO::LoadPSDFile(const WideString& FileName) {
  return LoadFormatFile(FileName, &TRadudizIO::LoadPSDFile, &TRadudizIO::DoLoadPSD);
}
bool TRadudizIO::LoadPSDStream(TStream* Stream) {
  return TIOOperation::RunFormat(
      this, [this, Stream] { LoadPSDStream(Stream); }, [&] { return DoLoadPSD(Stream, WideString()); });
}
void TRadudizIO::SavePSDFile(const WideString& FileName) {
  TIOOperation::RunFormat(this, [this, FileName] { SavePSDFile(FileName); }, [&] {
    std::string name = Utf16ToUtf8(FileName);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    GetParams()->PSD_LargeDocumentFormat = name.size() >= 4 && name.compare(name.size() - 4, 4, ".psb") == 0;
    SaveFileThrough(FileName, zvfPSD, &TRadudizIO::DoSavePSD);
  });
}
void TRadudizIO::SavePSDStream(TStream* Stream) {
  TIOOperation::RunFormat(this, [this, Stream] { SavePSDStream(Stream); }, [&] { DoSavePSD(Stream); });
}
