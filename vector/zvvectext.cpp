// The registry of extended-object classes, the vector clipboard format and the library's
// start-up step that sets both up.
#include <memory>
#include <typeindex>
#include "Clipboard.h"
#include "zvopensavedlg.h"
#include "radudizio.h"
#include "zvformats.h"
#include "zvtextctrl.h"
#include "zvvect.h"

namespace {

struct TClassEntry {
  std::string Name;
  TZVVObjectFactory Factory;
  std::type_index Class;
};

// Lives from the library's start-up to its shut-down (the user-interface thread's only).
std::unique_ptr<std::vector<TClassEntry>> gRegistry;
UINT gVectFormat = 0;

}  // namespace

void RegisterVectClipboardFormat() {
  gVectFormat = RegisterClipboardFormat("RADUDIZ VECT");
  gRegistry = std::make_unique<std::vector<TClassEntry>>();
}

void FreeExtendedObjectClassRegistry() { gRegistry.reset(); }

UINT VectClipboardFormat() { return gVectFormat; }

void RegisterExtendedObjectClass(const std::string& Name, const TZVVObjectFactory& Factory) {
  if (!gRegistry) throw EZVException("The extended object registry exists only while the library runs");
  if (!Factory) throw EZVException("An extended object class needs a factory");
  std::unique_ptr<TZVVCustomObject> probe = Factory();
  if (!probe) throw EZVException("The factory of \"" + Name + "\" made no object");
  gRegistry->push_back(TClassEntry{Name, Factory, std::type_index(typeid(*probe))});
}

std::unique_ptr<TZVVCustomObject> CreateExtendedObject(const std::string& Name) {
  if (!gRegistry) return nullptr;
  for (const TClassEntry& e : *gRegistry) {
    if (e.Name != Name) continue;
    std::unique_ptr<TZVVCustomObject> o = e.Factory();
    if (o) {
      o->Owner = nullptr;
      o->Record = nullptr;
      o->Handle = -1;
      o->Flags = 0;
    }
    return o;
  }
  return nullptr;
}

std::string GetExtendedClassName(const std::type_info& Class) {
  if (!gRegistry) return std::string();
  for (const TClassEntry& e : *gRegistry)
    if (e.Class == std::type_index(Class)) return e.Name;
  return std::string();
}

std::string GetExtendedClassName(const TZVVCustomObject* Instance) {
  return Instance ? GetExtendedClassName(typeid(*Instance)) : std::string();
}

void InstallVectorHooks() {
  // The open dialog previews through an editor, emptied of objects before each preview.
  TZVPreviewViewHooks& preview = GetPreviewViewHooks();
  preview.Make = [](TComponent* Owner) -> TRadudizView* { return new TRadudizVect(Owner); };
  preview.BeforePreview = [](TRadudizView* View) {
    if (auto* v = dynamic_cast<TRadudizVect*>(View)) v->RemoveAllObjects();
  };
  // Objects files open through the input/output component: into the attached editor, or
  // through a temporary one that draws them into the image.
  InstallVectorAnnotationServices();
  InstallVectorMeasureHook();
  SetTemporaryVectMaker([]() -> std::unique_ptr<TZVView> { return std::make_unique<TRadudizVect>(nullptr); });
  // The objects formats' registry entries read, write and recognise their files from now on.
  InstallVectorFileFormats([](TStream* S, TZVFileFormat) { return IsDUZStream(S); },
                           [](TStream* S, TZVFileFormat) { return IsLayersAndObjectsStream(S); });
}
