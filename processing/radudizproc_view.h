// What the processing component needs of the views it is attached to. The image view and the
// vector-object editor live in libraries above this one; they implement these interfaces beside
// TZVView, and the component finds them with dynamic_cast on the attached view.
#pragma once
#include "SysTypes.h"
#include "zvsyshelpers.h"

class TStream;
class TZVBitmap;
class TZVMask;

// The image view: its selection, its layer stack and the streams of both.
class IZVProcView {
 public:
  virtual ~IZVProcView();

  // Whether the current layer holds an image (the view keeps this flag current).
  virtual bool CurrentLayerIsImage() = 0;

  // ---- selection ----
  // The selection mask (nullptr when the view has none yet).
  virtual TZVMask* SelectionMask() = 0;
  // Whether a selection exists (the mask may still be empty).
  virtual bool SelectionExists() = 0;
  // Drops the selection, its outline and grips with it.
  virtual void ClearSelection() {}
  // The selection polygon store.
  virtual const TPoint* SelectionPoints() = 0;
  virtual Integer SelectionPointCount() = 0;
  // The view's selection stream: mask, polygon store and flags.
  virtual void SaveSelectionToStream(TStream* Stream) = 0;
  // Mode 1 moves a selection that no longer fits a changed image back inside it.
  virtual void LoadSelectionFromStream(TStream* Stream, Integer Mode) = 0;

  // ---- layers ----
  virtual Integer LayerCount() = 0;
  virtual Integer CurrentLayerIndex() = 0;
  // The bitmap of an image layer; nullptr for other kinds or an index out of range.
  virtual TZVBitmap* LayerBitmap(Integer Index) = 0;
  // The identity a layer keeps for its life (and in its stream record).
  virtual TGUID LayerGUID(Integer Index) = 0;
  // Writes the layer's record, pixels in the raw uncompressed form or left out.
  virtual void SaveLayerRecord(Integer Index, TStream* Stream, bool WithoutPixels) = 0;
  // Reads one record into the layer; the stream is left after the record.
  virtual void LoadLayerRecord(Integer Index, TStream* Stream) = 0;
  // The total size and the GUID of the record at the stream's position, which is put back.
  virtual void PeekLayerRecord(TStream* Stream, Integer& Size, TGUID& Guid) = 0;
  // The whole layer stack as the view's layers file, layer pixels by Compression
  // (-2 raw, -1 zlib-compressed raw).
  virtual void SaveLayersFile(TStream* Stream, Integer Compression) = 0;
  // Reads a layers file; Append false first removes every layer but layer 0. False when the
  // stream holds no layers file.
  virtual bool LoadLayersFile(TStream* Stream, bool Append) = 0;

  // ---- clipboard (the defaults describe a view without layer selection or file resolution) ----
  virtual Integer SelectedLayerCount() { return 0; }
  // A layers file of the selected layers only, layer pixels raw (-2).
  virtual void SaveSelectedLayersFile(TStream* Stream) {}
  // Removes the selected layers, passing the background's properties on when asked.
  virtual void RemoveSelectedLayers(bool SwapBackgroundProps) {}
  // The same after the caller stored the removal's undo step: nothing more is stored for it.
  virtual void RemoveSelectedLayersStepped(bool SwapBackgroundProps) { RemoveSelectedLayers(SwapBackgroundProps); }
  // Appends a new image layer and makes it current; its index, -1 when none was made.
  virtual Integer AppendImageLayer() { return -1; }
  // The current layer rendered into Dest; false when it cannot be.
  virtual bool CurrentLayerToBitmap(TZVBitmap* Dest) { return false; }
  // The image becomes 1 x 1 pixel of the background.
  virtual void ClearImage() {}
  virtual bool EnableAlphaChannel() { return false; }
  // The layer options: undo of the user's layer changes, background properties passed on.
  virtual bool AutoUndoLayerChanges() { return false; }
  virtual bool SwapBackgroundProps() { return false; }
  // The resolution in the parameters of the view's input/output component; false without one.
  virtual bool GetResolution(Integer& DpiX, Integer& DpiY) { return false; }
  // An undo or redo is about to step through the store, or a step is about to be stored or held,
  // or an operation to change the picture: work under way that keeps changes aside (a stroke shown
  // but not yet merged) brings them into the pixels now, so that the step held for it sees them
  // and is stored before the new one, and an undo takes back that work, not the step before it.
  virtual void BringInWorkBeforeStep() {}
};

// The vector-object editor: its objects, and its layers with its objects.
class IZVProcVectEditor {
 public:
  virtual ~IZVProcVectEditor();
  // Handle -3 writes every object.
  virtual void SaveObjectsToStream(TStream* Stream, Integer Handle) = 0;
  // False when the stream holds no objects (wrong magic or version).
  virtual bool LoadObjectsFromStream(TStream* Stream, bool Append) = 0;
  // An Integer offset of the objects part, the layers file with Compression, then all objects.
  virtual void SaveLayersAndObjectsToStream(TStream* Stream, Integer Compression) = 0;
  virtual bool LoadLayersAndObjectsFromStream(TStream* Stream) = 0;
  // The snapshot an undo entry of the objects holds, and its restore: by default every object's
  // stream and its load; an editor may keep beside the objects what they need to come back right.
  virtual void SaveObjectsSnapshot(TStream* Stream) { SaveObjectsToStream(Stream, -3); }
  virtual bool LoadObjectsSnapshot(TStream* Stream) { return LoadObjectsFromStream(Stream, false); }
  // An undo or redo is about to step through the store: the step of a press under way is decided
  // now (kept when it changed the objects, else withdrawn).
  virtual void SettlePressStep() {}
};

// A view of many images (the thumbnail browser): the component works on the selected one, and an
// image undo entry names its image, whose present state is what an undo or redo keeps.
class IZVProcImageList {
 public:
  virtual ~IZVProcImageList();
  virtual Integer SelectedImage() = 0;
  // Lends image Index (nullptr when it has none); every lent bitmap goes back.
  virtual TZVBitmap* ObtainImageBitmap(Integer Index) = 0;
  virtual void ReleaseImageBitmap(Integer Index, TZVBitmap* Bitmap, bool WriteBack) = 0;
};
