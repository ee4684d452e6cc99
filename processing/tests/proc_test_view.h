// A small image view of the tests' own: a few layers (a GUID, a name and an optional 24-bit
// bitmap each), a 1-bit selection mask, and a log of what the processing component asked of it.
#pragma once
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "radudizproc.h"
#include "zvmask.h"
#include "zvview.h"
#include "zvxBitmaps.h"

// Tests set the public fields directly to arrange a state; only SetCurrent and LoadLayersFile tell
// the listeners. Anyone who replaces or removes the current bitmap by hand must notify them before
// the component uses it again.
class TProcTestView : public TZVView, public IZVProcView {
 public:
  struct TLayer {
    TGUID Guid;
    std::string Name;
    std::unique_ptr<TZVBitmap> Bitmap;  // nullptr: not an image layer
  };

  // Layer 0 has to exist and hold a bitmap, because GetImageBitmap falls back on it. The mask gets
  // the image's size at one bit per pixel.
  explicit TProcTestView(Integer Width = 8, Integer Height = 6) : TZVView(nullptr) {
    AddLayer("background", true, Width, Height);
    Mask.Allocate(Width, Height, 1);
  }

  // Appends a layer without making it current. The returned reference is good only until Layers
  // grows or shrinks. The first GUID number is 1, and numbers are not reused within a view.
  TLayer& AddLayer(const std::string& Name, bool Image, Integer Width = 8, Integer Height = 6) {
    TLayer l;
    l.Guid.D1 = ++FNextGuid;
    l.Name = Name;
    if (Image) l.Bitmap = std::make_unique<TZVBitmap>(Width, Height, zv24RGB);
    Layers.push_back(std::move(l));
    return Layers.back();
  }
  // Both corners are included, and the pixels are added to whatever is already selected; clear the
  // mask first for a fresh selection.
  void SelectRect(Integer X1, Integer Y1, Integer X2, Integer Y2) {
    for (Integer y = Y1; y <= Y2; ++y)
      for (Integer x = X1; x <= X2; ++x) Mask.SetPixel(x, y, 1);
    Selected = true;
  }

  // ---- TZVView ----
  // The current bitmap follows the current layer while it is an image layer.
  TZVBitmap* GetImageBitmap() override {
    TZVBitmap* b = LayerBitmap(Current);
    return b ? b : Layers[0].Bitmap.get();
  }
  void SetCurrent(Integer Index) {
    Current = Index;
    NotifyListeners(zvlkImageChanged);
  }
  TZVBitmap* GetAlphaChannel() override { return GetImageBitmap()->GetAlphaChannel(); }
  bool HasAlphaChannel() override { return GetImageBitmap()->HasAlphaChannel(); }
  void RemoveAlphaChannel(bool) override {}
  void BeginPaintLock() override {}
  void EndPaintLock() override {}
  void EndPaintLockQuietly() override {}
  void Update() override { Log.push_back("update " + std::to_string(UpdateReason())); }
  void ImageChange(Integer Kind) override { Log.push_back("change " + std::to_string(Kind)); }

  // ---- IZVProcView ----
  bool CurrentLayerIsImage() override { return Layers[size_t(Current)].Bitmap != nullptr; }
  TZVMask* SelectionMask() override { return &Mask; }
  bool SelectionExists() override { return Selected; }
  const TPoint* SelectionPoints() override { return Points.data(); }
  Integer SelectionPointCount() override { return Integer(Points.size()); }
  // Writes the box and the flag as five Integers, not the mask's pixels, so holes inside the box
  // come back filled.
  void SaveSelectionToStream(TStream* S) override {
    const Integer box[5] = {Mask.Left, Mask.Top, Mask.Right, Mask.Bottom, Selected ? 1 : 0};
    S->WriteBuffer(box, sizeof(box));
  }
  void LoadSelectionFromStream(TStream* S, Integer) override {
    // Thrown before anything is read or changed, so a failed load leaves the selection as it was.
    if (FailLoads) throw std::runtime_error("selection load failed");
    Integer box[5];
    S->ReadBuffer(box, sizeof(box));
    // Cleared first because SelectRect only adds. The flag is set on its own below, since
    // SelectRect is skipped for a stored empty selection.
    Mask.Clear();
    if (box[4]) SelectRect(box[0], box[1], box[2], box[3]);
    Selected = box[4] != 0;
  }
  Integer LayerCount() override { return Integer(Layers.size()); }
  Integer CurrentLayerIndex() override { return Current; }
  TZVBitmap* LayerBitmap(Integer I) override {
    // An index out of range gives nullptr, the same answer as for a layer without a bitmap;
    // LayerGUID makes no such check.
    return I >= 0 && I < LayerCount() ? Layers[size_t(I)].Bitmap.get() : nullptr;
  }
  TGUID LayerGUID(Integer I) override { return Layers[size_t(I)].Guid; }
  // Record: size, version, kind, GUID (16 bytes), name length, name, pixel flag[, w, h, pixels].
  void SaveLayerRecord(Integer I, TStream* S, bool WithoutPixels) override {
    TLayer& l = Layers[size_t(I)];
    const bool pixels = !WithoutPixels && l.Bitmap;
    std::vector<Byte> body;
    auto put = [&body](const void* P, size_t N) {
      body.insert(body.end(), static_cast<const Byte*>(P), static_cast<const Byte*>(P) + N);
    };
    const Integer version = 8006, kind = l.Bitmap ? 0 : 1, nameLen = Integer(l.Name.size());
    put(&version, 4);
    put(&kind, 4);
    put(&l.Guid, 16);
    put(&nameLen, 4);
    put(l.Name.data(), l.Name.size());
    const Integer flag = pixels ? 1 : 0;
    put(&flag, 4);
    if (pixels) {
      const Integer w = l.Bitmap->Width(), h = l.Bitmap->Height();
      put(&w, 4);
      put(&h, 4);
      // Only the 3 bytes of each pixel are stored, without row padding, so the layer must be
      // 24-bit.
      for (Integer y = 0; y < h; ++y) put(l.Bitmap->GetScanline(y), size_t(w) * 3);
    }
    // The size counts its own 4 bytes. For "background" without pixels the body is 4 + 4 + 16 + 4
    // + 10 + 4 = 42 bytes and the size is 46.
    Integer size = Integer(body.size()) + 4;
    // Replaces only the number in front; the body is still written whole, so a reader meets a
    // wrong size before good data.
    if (CorruptRecordSize) size = *CorruptRecordSize;
    S->WriteBuffer(&size, 4);
    S->WriteBuffer(body.data(), Int64(body.size()));
  }
  void LoadLayerRecord(Integer I, TStream* S) override {
    if (FailLoads) throw std::runtime_error("layer load failed");
    TLayer& l = Layers[size_t(I)];
    Integer size, version, kind, nameLen, flag;
    S->ReadBuffer(&size, 4);
    S->ReadBuffer(&version, 4);
    S->ReadBuffer(&kind, 4);
    S->ReadBuffer(&l.Guid, 16);
    S->ReadBuffer(&nameLen, 4);
    l.Name.resize(size_t(nameLen));
    S->ReadBuffer(l.Name.data(), nameLen);
    S->ReadBuffer(&flag, 4);
    // A record without pixels leaves the layer's bitmap alone: only the GUID and the name are
    // replaced.
    if (flag) {
      Integer w, h;
      S->ReadBuffer(&w, 4);
      S->ReadBuffer(&h, 4);
      // Layers newly made by LoadLayersFile have no bitmap yet. An existing object is reused, so
      // pointers to it stay valid.
      if (!l.Bitmap) l.Bitmap = std::make_unique<TZVBitmap>();
      l.Bitmap->Allocate(w, h, zv24RGB);
      for (Integer y = 0; y < h; ++y) S->ReadBuffer(l.Bitmap->GetScanline(y), Int64(w) * 3);
    }
    Log.push_back("load layer " + std::to_string(I));
  }
  void PeekLayerRecord(TStream* S, Integer& Size, TGUID& Guid) override {
    // Reads the first 28 bytes and goes back, so the caller can match the GUID to a layer before
    // loading or skipping the record.
    const Int64 p = S->Position();
    Integer version, kind;
    S->ReadBuffer(&Size, 4);
    S->ReadBuffer(&version, 4);
    S->ReadBuffer(&kind, 4);
    S->ReadBuffer(&Guid, 16);
    S->SetPosition(p);
  }
  // The layers file here: a count, then each layer's full record.
  void SaveLayersFile(TStream* S, Integer) override {
    const Integer n = LayerCount();
    S->WriteBuffer(&n, 4);
    for (Integer i = 0; i < n; ++i) SaveLayerRecord(i, S, false);
  }
  bool LoadLayersFile(TStream* S, bool) override {
    Integer n;
    S->ReadBuffer(&n, 4);
    // Keeps layer 0 and its bitmap object and frees the rest; the loop then builds the others anew
    // from their records.
    Layers.resize(1);
    for (Integer i = 0; i < n; ++i) {
      if (i > 0) Layers.emplace_back();
      LoadLayerRecord(i, S);
    }
    // Current may now lie past the end: with 1 as current and a single layer loaded it becomes 0.
    // The notification also makes the component let go of a freed bitmap.
    SetCurrent(std::min(Current, n - 1));
    return true;
  }

  std::vector<TLayer> Layers;
  Integer Current = 0;
  TZVMask Mask;
  bool Selected = false;
  std::vector<TPoint> Points;
  std::vector<std::string> Log;
  // Makes loading a selection or a layer record throw. In LoadLayersFile that happens after the
  // layers have been cut down to one; ReadTexts does not look at it.
  bool FailLoads = false;
  // Not owned: the Integer must live as long as this points to it. While it is nullptr the true
  // size is written.
  const Integer* CorruptRecordSize = nullptr;

 private:
  Cardinal FNextGuid = 0;
};

// The view above with vector objects: a list of texts.
class TProcTestVect : public TProcTestView, public IZVProcVectEditor {
 public:
  void SaveObjectsToStream(TStream* S, Integer) override { WriteTexts(S); }
  bool LoadObjectsFromStream(TStream* S, bool) override {
    ReadTexts(S);
    return true;
  }
  void SaveLayersAndObjectsToStream(TStream* S, Integer) override {
    // Layers first, then texts, in one stream with no marker between them, so loading has to read
    // them in the same order.
    SaveLayersFile(S, -1);
    WriteTexts(S);
  }
  bool LoadLayersAndObjectsFromStream(TStream* S) override {
    LoadLayersFile(S, false);
    ReadTexts(S);
    return true;
  }
  std::vector<std::string> Objects;

 private:
  void WriteTexts(TStream* S) {
    const Integer n = Integer(Objects.size());
    S->WriteBuffer(&n, 4);
    for (const std::string& o : Objects) {
      const Integer len = Integer(o.size());
      // The length goes before the bytes, so a text may be empty or hold any character.
      S->WriteBuffer(&len, 4);
      S->WriteBuffer(o.data(), len);
    }
  }
  void ReadTexts(TStream* S) {
    Integer n;
    S->ReadBuffer(&n, 4);
    // Drops the old texts before the new ones are read, so the list ends up with exactly n
    // entries.
    Objects.assign(size_t(n), std::string());
    for (std::string& o : Objects) {
      Integer len;
      S->ReadBuffer(&len, 4);
      o.resize(size_t(len));
      S->ReadBuffer(o.data(), len);
    }
  }
};

// Fills a 24-bit image with one colour.
inline void FillAll(TZVBitmap* B, const TRGB& C) {
  // Goes through SetPixel24, so the image must already be allocated as 24-bit; on an empty one the
  // loops do nothing.
  for (Integer y = 0; y < B->Height(); ++y)
    for (Integer x = 0; x < B->Width(); ++x) B->SetPixel24(x, y, C);
}
