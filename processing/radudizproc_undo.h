// The undo and redo stores of the processing component.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "zvsyshelpers.h"

class TZVBitmap;

// What an undo entry holds.
enum TZVUndoSource : uint8_t {
  zvuUnknown = 0,           // nothing is ever saved for it
  zvuImage = 1,             // a TZVBitmap copy of the working bitmap
  zvuSelection = 2,         // a stream with the view's selection
  zvuObject = 3,            // a stream with every vector object of a vector editor
  zvuLayer = 4,             // a stream of one layer record per layer, without pixels
  zvuFullLayer = 5,         // as zvuLayer, the current layer's record with its pixels
  zvuObjectsAndLayers = 6,  // the whole layer stack (with the objects of a vector editor)
};

struct TZVUndoStoreInfo {
  std::string Caption;
  TZVUndoSource Source = zvuUnknown;
  Integer Operation = 0;
  Integer ImageIndex = -1;
  Integer LayerIndex = -1;
  // The layer a zvuImage entry was taken from, so that its restore finds that layer again
  // however the stack changed since; for a zvuFullLayer entry the layer whose record carries its
  // pixels, so that the state saved for the opposite step carries that layer's pixels too.
  bool HasLayerGUID = false;
  TGUID LayerGUID;
};

// Two parallel lists: the saved objects and their infos; index 0 is the oldest entry. The
// store frees an object only on Clear, its destructor, or Delete with FreeObject; an object
// handed over to another store with Delete(Index, false) belongs to that store.
class TZVUndoStore {
 public:
  TZVUndoStore() = default;
  ~TZVUndoStore();
  TZVUndoStore(const TZVUndoStore&) = delete;
  TZVUndoStore& operator=(const TZVUndoStore&) = delete;

  // Appends Obj (the store takes it over) with an empty caption and layer index -1.
  void Add(TObject* Obj, TZVUndoSource Source, Integer Operation, Integer ImageIndex);
  Integer Count() const { return static_cast<Integer>(FObjects.size()); }

  // Out of range: nullptr, zvuUnknown, 0, -1, -1, the caption left unchanged.
  TObject* GetObject(Integer Index) const;
  TZVUndoSource GetSource(Integer Index) const;
  Integer GetOperation(Integer Index) const;
  Integer GetImageIndex(Integer Index) const;
  Integer GetLayerIndex(Integer Index) const;
  void GetCaption(Integer Index, std::string& Caption) const;
  // nullptr out of range.
  const TZVUndoStoreInfo* GetInfo(Integer Index) const;

  // Nothing out of range.
  void SetCaption(Integer Index, const std::string& Caption);
  void SetOperation(Integer Index, Integer Operation);
  void SetImageIndex(Integer Index, Integer ImageIndex);
  void SetLayerIndex(Integer Index, Integer LayerIndex);
  void SetInfo(Integer Index, const TZVUndoStoreInfo& Info);

  // Removes the entry; its object is freed only with FreeObject.
  void Delete(Integer Index, bool FreeObject);
  // Frees every object and empties both lists.
  void Clear();

 private:
  bool Valid(Integer Index) const { return Index >= 0 && Index < Count(); }
  std::vector<TObject*> FObjects;
  std::vector<std::unique_ptr<TZVUndoStoreInfo>> FInfos;
};

// Whether two bitmaps hold the same pixels: size, format, rows, palette and alpha (no alpha plane
// counting as opaque). With Within only that rectangle's pixels are read: the caller knows that
// the rest cannot differ (an empty one: only size, format and palette are compared).
bool ZVSamePixels(const TZVBitmap* A, const TZVBitmap* B, const TRect* Within = nullptr);
