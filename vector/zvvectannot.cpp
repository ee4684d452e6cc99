// The annotation services that need the vector editor: a blob of the image parameters (a "DUZ"
// stream, or a layers stream) read into an editor, into an image view, or drawn onto a bitmap.
#include "zvannot.h"
#include "zvvect.h"

namespace {

// The blob in a temporary editor: its objects, or its layers as objects.
std::unique_ptr<TRadudizVect> LoadedEditor(TStream* Data, bool VectorForm) {
  auto v = std::make_unique<TRadudizVect>(nullptr);
  if (VectorForm) {
    v->LoadObjectsFromStream(Data, false);
  } else {
    TRadudizView layers(nullptr);
    if (layers.LoadLayersFromStream(Data, false, nullptr)) v->ImportLayersAsObjects(&layers, false, true);
  }
  return v;
}

void BlobToVect(TObject* Vect, TStream* Data, bool VectorForm) {
  auto* v = dynamic_cast<TRadudizVect*>(Vect);
  if (!v) throw EZVException("Target not a TRadudizVect");
  if (VectorForm) {
    v->LoadObjectsFromStream(Data, true);
    return;
  }
  TRadudizView layers(nullptr);
  if (layers.LoadLayersFromStream(Data, false, nullptr)) v->ImportLayersAsObjects(&layers, false, true);
}

void BlobToView(TObject* View, TStream* Data, bool VectorForm) {
  auto* view = dynamic_cast<TRadudizView*>(View);
  if (!view) throw EZVException("Target not a TRadudizView");
  if (!VectorForm) {
    view->LoadLayersFromStream(Data, false, nullptr);
    return;
  }
  std::unique_ptr<TRadudizVect> v = LoadedEditor(Data, true);
  TRadudizVect::CopyObjectsToView(v.get(), view);
}

void DrawBlob(TZVBitmap* Bitmap, TStream* Data, bool VectorForm, bool Antialias) {
  if (VectorForm) {
    std::unique_ptr<TRadudizVect> v = LoadedEditor(Data, true);
    v->SetAntialiasDrawing(true);
    v->RenderAllObjectsToBitmap(Bitmap, Antialias, false);
    return;
  }
  TRadudizVect v(nullptr);
  BlobToView(&v, Data, false);
  v.ImageBitmap()->AssignFrom(Bitmap, true);
  v.RenderLayersToBitmap(Bitmap, false);
}

}  // namespace

void InstallVectorAnnotationServices() {
  TZVAnnotationServices& s = GetAnnotationServices();
  s.IsVectorView = [](TObject* View) { return dynamic_cast<TRadudizVect*>(View) != nullptr; };
  // Copying a blob into an image view asks this first; nothing else fills it yet.
  if (!s.IsImageView) s.IsImageView = [](TObject* View) { return dynamic_cast<TRadudizView*>(View) != nullptr; };
  s.VectorObjectCount = [](TStream* Data) { return LoadedEditor(Data, true)->ObjectsCount(); };
  s.BlobToVect = BlobToVect;
  s.BlobToView = BlobToView;
  s.DrawBlob = DrawBlob;
}
