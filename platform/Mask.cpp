/*
 * Accepts the empty mask alone; a refused mask leaves the stored one unchanged.
 */
#include "Mask.h"

void TCustomMaskEdit::SetEditMask(const std::string& Value) {
  if (!Value.empty()) throw EDBEditError("Edit masks are not supported");
  FEditMask = Value;
}

void TCustomMaskEdit::ValidateError() { throw EDBEditError("Invalid input value"); }
