// The view's layers file: the whole stack (or a part of it) written into a stream as the
// library's own layers format and read back, also for the processing component's whole-view
// undo entries and the layer clipboard. The container is zvlayersfile's; the records are the
// layers' own.
#include <algorithm>

#include "radudizview.h"
#include "zvscopeexit.h"
#include "zvioparams.h"
#include "zvlayerstream.h"
#include "zvsettings.h"
#include "zvsyshelpers.h"

namespace {

// Restores what saving switches off or moves, also when the stream fails.
struct TSaveGuard {
  TRadudizView* View;
  Integer Current;
  bool Respect;
  ~TSaveGuard() {
    View->RespectSelectable = Respect;
    if (View->GetCurrentLayerIndex() != Current) View->SetCurrentLayer(Current);
  }
};

// Updates resume however the load ends.
struct TResumeGuard {
  TRadudizView* View;
  ~TResumeGuard() { View->ResumeUpdate(); }
};

}  // namespace

void TRadudizView::SaveLayersToStream(TStream* Stream, Integer Compression, const TZVLayersSaveOptions& Options,
                                      TZVProgressEvent OnProgress) {
  const bool SelectedOnly = Options.SelectedOnly, LeaveOutBackground = Options.LeaveOutBackground,
             LeaveOutImageLayers = Options.LeaveOutImageLayers, WithThumbnail = Options.WithThumbnail;
  TObject* sender = OnProgress ? GetIOComponent() : nullptr;
  if (OnProgress) OnProgress(sender, 0);
  TSaveGuard guard{this, FCurrentLayer, RespectSelectable};
  RespectSelectable = false;

  std::vector<Integer> chosen;
  for (Integer i = 0; i < GetLayerCount(); ++i) {
    TZVLayer* l = GetLayer(i);
    if ((SelectedOnly && !l->IsSelected()) || (LeaveOutImageLayers && l->Kind() == zvlkImage) ||
        (LeaveOutBackground && i == 0))
      continue;
    chosen.push_back(i);
  }
  TZVLayersFileHeader h;
  h.Compression = Compression;
  h.LayerCount = Integer(chosen.size());
  h.LayersWidth = GetLayersWidth();
  h.LayersHeight = GetLayersHeight();
  if (FIO) h.Description = FIO->GetParams()->RUZ_Descriptor;
  // The flag says whether the first record is layer 0: a subset without it (selected layers,
  // no image layers) must not be read back into the reader's background.
  h.HasBackground = chosen.empty() ? !LeaveOutBackground : chosen.front() == 0;
  WriteLayersFileHead(Stream, h);

  std::unique_ptr<TZVBitmap> thumb;
  const Integer limit = GetGlobalSettings()->LayersThumbnailSize;
  if (WithThumbnail && limit >= 1) {
    thumb = std::make_unique<TZVBitmap>();
    RenderMergedCopy(this, thumb.get(), limit < 1000);
    Integer w, h2;
    if (LayersThumbnailSize(thumb->GetWidth(), thumb->GetHeight(), limit, w, h2)) {
      if (w != thumb->GetWidth() || h2 != thumb->GetHeight()) thumb->Resample(w, h2, rfFastLinear, 0, false);
    } else {
      thumb.reset();
    }
  }
  WriteLayersFileThumbnail(Stream, thumb.get());

  const Integer count = Integer(chosen.size());
  for (Integer i : chosen) {
    if (OnProgress) OnProgress(sender, MulDiv(i + 1, 100, count + 1));
    GetLayer(i)->SaveToStream(Stream, false, Compression);
  }
}

bool TRadudizView::ReadLayersStreamHeader(TStream* Stream, TZVLayersFileHeader& Header, bool ReadThumbnailFlag,
                                          TZVBitmap* Thumbnail) {
  return ReadLayersFileHeader(Stream, Header, ReadThumbnailFlag, Thumbnail);
}

bool TRadudizView::IdentityHeldElsewhere(TZVLayer* Layer) {
  for (Integer i = 0; i < GetLayerCount(); ++i)
    if (GetLayer(i) != Layer && GUIDsEqual(GetLayer(i)->GUID(), Layer->GUID())) return true;
  return false;
}

bool TRadudizView::LoadLayersFromStream(TStream* Stream, bool Append, TZVProgressEvent OnProgress) {
  SuspendUpdate();
  TResumeGuard resume{this};
  TObject* sender = OnProgress ? GetIOComponent() : nullptr;
  if (OnProgress) OnProgress(sender, 0);
  TZVLayersFileHeader h;
  if (!ReadLayersFileHeader(Stream, h, true, nullptr)) return false;

  if (FIO) LayersFileHeaderToParams(h, FIO->GetParams());
  if (!Append)
    for (Integer i = GetLayerCount() - 1; i >= 1; --i) TakeOutLayers(i, {});

  for (Integer i = 0; i < h.LayerCount; ++i) {
    if (OnProgress) OnProgress(sender, MulDiv(i + 1, 100, h.LayerCount + 1));
    TZVLayerKind kind = zvlkImage;
    if (h.Version >= kZVLayersVersionRecords) {
      Integer size = 0;
      Byte k = 0;
      TGUID guid;
      PeekLayerRecordHeader(Stream, true, size, k, guid);
      if (k > Byte(zvlkAngle)) throw EZVException("Layer record of unknown kind " + std::to_string(k));
      kind = TZVLayerKind(k);
    }
    if (Append || i > 0 || !h.HasBackground) {
      // A placeholder bitmap: the record brings the layer's own. A record leaves out only an empty
      // bitmap (a layer dragged out in the image-layer mode), so the placeholder is emptied first:
      // its pixel must not come back in the empty one's place.
      AppendLayer(kind, 0, 0, 1, 1, nullptr, {.Select = true});
      if (TZVBitmap* b = GetCurrentLayer()->GetBitmap(); b && h.Version >= kZVLayersVersionRecords) b->MakeEmpty();
    }
    TZVLayer* target = GetCurrentLayer();
    const TGUID fresh = target->GUID();
    if (h.Version >= kZVLayersVersionRecords) target->LoadFromStream(Stream);
    else target->LoadLegacyFromStream(Stream, h.Version, h.Compression);
    // An appended layer whose identity another layer already holds (a pasted copy of it) keeps
    // the new one it was made with: undo finds layers by their identity.
    if (Append && IdentityHeldElsewhere(target)) target->SetGUID(fresh);
    SyncCoreBitmapToLayer();
  }
  if (h.Version < kZVLayersVersionDescribed && FIO) {
    if (auto* l0 = ImageLayer(0)) {
      TIOParams* p = FIO->GetParams();
      p->Width = p->FileWidth = l0->Bitmap()->GetWidth();
      p->Height = p->FileHeight = l0->Bitmap()->GetHeight();
    }
  }
  if (!Append) ChangeCurrentLayer(0, {.Update = true, .DeselectOthers = true});
  return true;
}

bool TRadudizView::RenderMergedCopy(TRadudizView* Source, TZVBitmap* Dest, bool FastCopy) {
  TRadudizView temp(nullptr);
  temp.FastLayerCopy = FastCopy;
  temp.Assign(Source);
  temp.MergeAllLayers(true);
  Dest->Assign(temp.ImageBitmap());
  return true;
}

// What the processing component's whole-view undo entries store and restore. With multiple
// selection the reload sets the selection anew whatever the records hold, so they hold it clear;
// and they hold no client rectangles (where the view last drew each layer: the reload sets them
// from the boxes, as the next drawing would). Two entries then differ only where a restore can
// make a difference, whatever the view did between them, and a step whose restore changes nothing
// but the selection is judged alike whichever way it is taken.
void TRadudizView::SaveLayersFile(TStream* Stream, Integer Compression) {
  const bool multi = IsMultiSelectEnabled();
  std::vector<bool> selected;
  std::vector<TRect> drawn;
  for (Integer i = 0; i < GetLayerCount(); ++i) {
    TZVLayer* l = GetLayer(i);
    if (multi) {
      selected.push_back(l->Selected());
      l->SetSelectedFlag(false);
    }
    drawn.push_back(l->ClientRect());
    l->SetClientRect(TRect{0, 0, 0, 0});
  }
  const auto restore = ZVOnScopeExit([&] {
    for (Integer i = 0; i < GetLayerCount(); ++i) {
      if (size_t(i) < selected.size()) GetLayer(i)->SetSelectedFlag(selected[size_t(i)]);
      if (size_t(i) < drawn.size()) GetLayer(i)->SetClientRect(drawn[size_t(i)]);
    }
  });
  SaveLayersToStream(Stream, Compression, TZVLayersSaveOptions{}, nullptr);
}

bool TRadudizView::LoadLayersFile(TStream* Stream, bool Append) {
  const bool loaded = LoadLayersFromStream(Stream, Append, nullptr);
  for (Integer i = 0; i < GetLayerCount(); ++i) GetLayer(i)->UpdateClientRect();
  return loaded;
}

// ---------------------------------------------------------------------------------------------
// The layer clipboard

void TRadudizView::SaveSelectedLayersFile(TStream* Stream) {
  SaveLayersToStream(Stream, -2, {.SelectedOnly = true}, nullptr);
}

void TRadudizView::RemoveSelectedLayers(bool SwapBackgroundProps) {
  RemoveLayerWithOptions(-2, {.PassBackgroundProps = SwapBackgroundProps});
}

void TRadudizView::RemoveSelectedLayersStepped(bool SwapBackgroundProps) {
  RemoveLayerWithOptions(-2, {.PassBackgroundProps = SwapBackgroundProps, .Stepped = true});
}

Integer TRadudizView::AppendImageLayer() {
  return AppendLayer(zvlkImage, -1, -1, 0, 0, nullptr, {.ApplyDefaults = true, .Select = true});
}

bool TRadudizView::CurrentLayerToBitmap(TZVBitmap* Dest) {
  TZVLayer* l = GetCurrentLayer();
  if (!l || !Dest) return false;
  std::unique_ptr<TZVBitmap> copy;
  l->CopyToBitmap(copy, l->Width(), l->Height(), true, false);
  if (!copy || copy->IsEmpty()) return false;
  Dest->Assign(copy.get());
  return true;
}
