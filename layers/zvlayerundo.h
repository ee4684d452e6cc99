// The layer half of what the processing component's undo and redo need of an image view: the
// view derives from this beside IZVLayerView and supplies its selection and its layers file.
#pragma once
#include "radudizproc_view.h"
#include "zvxLayers.h"

// A layer's record as an undo step keeps it, pixels in the raw uncompressed form or left out, and
// without the client rectangle: that is where the view last drew the layer, which the next
// drawing sets anew, so two states of the layers compare alike whatever the view did between.
void SaveLayerStateRecord(TZVLayer* L, TStream* Stream, bool WithoutPixels);
// Reads such a record back into the layer; its client rectangle then follows its box.
void LoadLayerStateRecord(TZVLayer* L, TStream* Stream);

class TZVLayerProcView : public IZVProcView {
 public:
  // The layers that the undo entries save and restore.
  virtual IZVLayerView* LayerView() = 0;

  bool CurrentLayerIsImage() override;
  Integer LayerCount() override;
  Integer CurrentLayerIndex() override;
  TZVBitmap* LayerBitmap(Integer Index) override;
  TGUID LayerGUID(Integer Index) override;
  // The layer's record as SaveLayerStateRecord writes it.
  void SaveLayerRecord(Integer Index, TStream* Stream, bool WithoutPixels) override;
  void LoadLayerRecord(Integer Index, TStream* Stream) override;
  // Reads the record size (offset 0) and GUID (offset 12) and puts the stream back.
  void PeekLayerRecord(TStream* Stream, Integer& Size, TGUID& Guid) override;
};
