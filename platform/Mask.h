// The class library's masked edit, with the empty mask only: the text is taken as it is and
// validation never fails. A non-empty mask is refused.
#pragma once
#include <string>
#include "StdCtrls.h"

ZV_DECLARE_EXCEPTION(EDBEditError, Exception)

class TCustomMaskEdit : public TEdit {
 public:
  explicit TCustomMaskEdit(TComponent* AOwner) : TEdit(AOwner) {}
  const std::string& EditMask() const { return FEditMask; }
  // Raises EDBEditError "Edit masks are not supported" for any mask but the empty one.
  void SetEditMask(const std::string& Value);
  // The text as typed (with the empty mask: Text).
  const std::string& EditText() const { return Text(); }
  // Checks the text against the mask (nothing to check with the empty one).
  virtual void ValidateEdit() {}

 protected:
  // Called when the text does not fit the mask: raises EDBEditError.
  virtual void ValidateError();

 private:
  std::string FEditMask;
};
