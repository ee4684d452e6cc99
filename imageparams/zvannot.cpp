#include "zvannot.h"

void TZVImagingAnnot::Assign(const TZVImagingAnnot* Source) {
  if (Source == this) return;
  Clear();
  if (Source == nullptr) return;
  for (const auto& obj : Source->Objects) Objects.push_back(std::make_unique<TZVImagingObject>(*obj));
}

void TZVRadudizAnnot::Assign(const TZVRadudizAnnot* Source) {
  if (Source == this || Source == nullptr) return;
  Data = Source->Data;
  IsVectorForm = Source->IsVectorForm;
}
