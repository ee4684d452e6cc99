// The input/output component's Photoshop methods.
#include <algorithm>
#include <cstring>
#include "Classes.h"
#include "StrUtils.h"
#include "radudizio.h"
#include "radudizio_private.h"
#include "zvioparams.h"
#include "zvpsd.h"
#include "zvview.h"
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

bool TRadudizIO::DoLoadPSD(TStream* Stream, const WideString& FileName) {
  TIOParams* p = GetParams();
  // The caller's choice: the reader overwrites the field with what the document says.
  const bool useMerged = p->PSD_HasMergedImage;
  const bool intoView = p->PSD_LoadLayers && dynamic_cast<IZVIOView*>(FAttachedView) != nullptr;
  SetAbortFlag(false);
  TZVProgressRecord progress;
  InitProgress(progress);
  if (!EnsurePixelFormats({})) return false;
  BeginNewPicture();
  if (intoView) {
    LoadPSDIntoView(Stream, progress);
  } else {
    FWork->RemoveAlphaChannel(false, 0);
    TZVPSDLayerList layers;
    ReadPSDStream(Stream, FWork, p, &layers, !useMerged, progress);
    const bool merge =
        !layers.empty() && !p->GetThumbnail && (!useMerged || !p->PSD_HasMergedImage || FWork->IsEmpty());
    // With a negative layer count the merged image carries its own transparency: that is the
    // picture's, which the one layer's alpha is not (it leaves out the layer's opacities, masks
    // and effects).
    const bool ownAlpha = p->PSD_HasPremultipliedAlpha && FWork->HasAlphaChannel();
    if (merge)
      MergeLayers(layers, p->Width, p->Height, Background(), *FWork);
    else if (layers.size() == 1 && !p->GetThumbnail && !ownAlpha)
      TakeLayerAlpha(*layers[0], *FWork);
  }
  AfterLoad(FileName, zvfPSD, true);
  if (intoView) ClearModified(true);
  return !Aborting();
}

// The document's layers into the attached view: they replace the view's layers or go above them.
// The merged image is read only where it can be the picture: into the emptied layer 0 when
// replacing; when appending, a document without layers gives its merged image as one new layer,
// and the view's current layer is never written over.
void TRadudizIO::LoadPSDIntoView(TStream* Stream, TZVProgressRecord& Progress) {
  auto* view = dynamic_cast<IZVIOView*>(FAttachedView);
  TIOParams* p = GetParams();
  const bool replace = p->PSD_ReplaceLayers;
  if (replace) {
    view->RemoveAllLayers(true);
    RefreshWorkFromView();
  }
  auto appended = std::make_unique<TZVBitmap>();
  TZVBitmap* merged = replace ? FWork : appended.get();
  merged->RemoveAlphaChannel(false, 0);
  TZVPSDLayerList layers;
  ReadPSDStream(Stream, merged, p, &layers, true, Progress);
  if (layers.empty() && !replace && !appended->IsEmpty())
    layers.push_back(std::make_unique<TZVImageLayer>(nullptr, appended.release(), true));
  if (!layers.empty()) AddPSDLayers(FAttachedView, replace, layers);
}

void TRadudizIO::AddPSDLayers(TZVView* View, bool Replace, TZVPSDLayerList& Layers) {
  auto* view = dynamic_cast<IZVIOView*>(View);
  if (!view || Layers.empty()) return;
  auto append = [view](std::unique_ptr<TZVBitmap> Pixels) {
    return view->AppendLayer(zvlkImage, 0, 0, 0, 0, Pixels.release(), TZVLayerInsertOptions{});
  };
  // A transparent, locked base of the document's size keeps the layers at their places. Its
  // pixels are had before the view changes, so that a document size refused leaves the view's
  // layers as they were.
  const bool withBase = Layers.front()->PosX() != 0 || Layers.front()->PosY() != 0;
  auto basePixels = std::make_unique<TZVBitmap>();
  if (withBase) {
    TZVBitmap* into = basePixels.get();
    if (TZVLayer* first = view->GetLayer(0); Replace && first && first->GetBitmap()) into = first->GetBitmap();
    into->AllocateChecked(GetParams()->Width, GetParams()->Height, zv24RGB);  // the document's size, from the file
    into->Fill(double(ColorToRGB(Background())));
    TZVBitmap* a = into->GetAlphaChannel();
    a->Fill(0);
    a->Full = false;
  }
  Integer target = Replace ? 0 : append(std::move(basePixels));
  if (withBase) {
    TZVLayer* base = view->GetLayer(target);
    base->SetDefaults();
    base->SetLocked(true);
    base->Changed(true);
    target = append(std::make_unique<TZVBitmap>());
  }
  const bool copy = view->GetLegacyBitmap();
  for (size_t k = 0; k < Layers.size(); ++k) {
    if (k > 0) target = append(std::make_unique<TZVBitmap>());
    TZVLayer* layer = view->GetLayer(target);
    if (copy)
      layer->Assign(Layers[k].get());
    else
      layer->SwapWith(Layers[k].get());
  }
  if (View == FAttachedView) RefreshWorkFromView();
}

// Without a view of layers the document holds the working bitmap as its merged image; with one,
// its layers and their rendering, in layer 0's pixel format unless that is a mode without layers
// that cannot stand for them (PSDDocumentPixelFormat). The writer converts on its own copies.
void TRadudizIO::DoSavePSD(TStream* Stream) {
  TZVProgressRecord progress;
  if (!BeginSave(progress)) return;
  auto* view = dynamic_cast<IZVIOView*>(FAttachedView);
  if (!view) {
    WritePSDStream(Stream, GetParams(), progress, {}, FWork);
    return;
  }
  // The rendering fills only what it adds to its bitmap: the bitmap's own pixel, which stays at the
  // top left, starts as the background too, or a picture clear there keeps what memory held.
  TZVBitmap merged(1, 1, zv24RGB);
  merged.Fill(double(ColorToRGB(Background())));
  view->RenderLayersToBitmap(&merged, true);
  std::vector<TZVLayer*> layers;
  layers.reserve(size_t(view->LayerCount()));
  for (Integer i = 0; i < view->LayerCount(); ++i) layers.push_back(view->GetLayer(i));
  TZVLayer* first = view->GetLayer(0);
  const TZVBitmap* b = first ? first->GetBitmap() : nullptr;
  if (b && !b->IsEmpty() && b->PixelFormat() != zvNone) {
    const TZVPixelFormat document = PSDDocumentPixelFormat(b->PixelFormat(), layers, merged);
    if (document != merged.PixelFormat()) merged.ConvertPixelFormat(document);
  }
  WritePSDStream(Stream, GetParams(), progress, layers, &merged);
}

namespace {
// A view's layers are read and written on the caller's (user-interface) thread only, also in
// asynchronous mode.
template <class W, class F>
auto RunPSD(TRadudizIO* IO, bool TouchesView, W&& OnWorker, F&& Body) -> decltype(Body()) {
  if (!TouchesView) return TIOOperation::RunFormat(IO, std::forward<W>(OnWorker), std::forward<F>(Body));
  return TIOOperation::Run(IO, [&]() -> decltype(Body()) {
    IO->CheckHasBitmap();
    return Body();
  });
}
}  // namespace

bool TRadudizIO::LoadPSDFile(const WideString& FileName) {
  const bool touches = GetParams()->PSD_LoadLayers && dynamic_cast<IZVIOView*>(FAttachedView);
  return RunPSD(
      this, touches, [this, FileName] { LoadPSDFile(FileName); },
      [&] { return LoadFileThrough(FileName, &TRadudizIO::DoLoadPSD); });
}
bool TRadudizIO::LoadPSDStream(TStream* Stream) {
  const bool touches = GetParams()->PSD_LoadLayers && dynamic_cast<IZVIOView*>(FAttachedView);
  return RunPSD(
      this, touches, [this, Stream] { LoadPSDStream(Stream); }, [&] { return DoLoadPSD(Stream, WideString()); });
}
void TRadudizIO::SavePSDFile(const WideString& FileName) {
  RunPSD(this, dynamic_cast<IZVIOView*>(FAttachedView) != nullptr, [this, FileName] { SavePSDFile(FileName); }, [&] {
    std::string name = Utf16ToUtf8(FileName);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    GetParams()->PSD_LargeDocumentFormat = name.size() >= 4 && name.compare(name.size() - 4, 4, ".psb") == 0;
    SaveFileThrough(FileName, zvfPSD, &TRadudizIO::DoSavePSD);
  });
}
void TRadudizIO::SavePSDStream(TStream* Stream) {
  RunPSD(
      this, dynamic_cast<IZVIOView*>(FAttachedView) != nullptr, [this, Stream] { SavePSDStream(Stream); },
      [&] { DoSavePSD(Stream); });
}
