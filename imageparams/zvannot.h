// The annotation holders of an image: Wang imaging annotations (TIFF tag 32932) and the library's
// own annotation blob. These hold and copy their content; parsing, building and drawing come with
// the annotation code.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>
#include "SysTypes.h"

class TIOParams;

// One Wang mark: its 164-byte attribute record as read, its points (relative to the mark's
// bounds) and its text.
class TZVImagingObject {
 public:
  std::array<Byte, 164> Attributes{};
  std::vector<TPoint> Points;
  AnsiString Text;
};

class TZVImagingAnnot {
 public:
  void Clear() { Objects.clear(); }
  Integer GetCount() const { return static_cast<Integer>(Objects.size()); }
  // Deep copy of every object.
  void Assign(const TZVImagingAnnot* Source);

  TIOParams* Parent = nullptr;
  bool UserChanged = false;
  std::vector<std::unique_ptr<TZVImagingObject>> Objects;
};

class TZVRadudizAnnot {
 public:
  explicit TZVRadudizAnnot(TIOParams* Params) : FParams(Params) {}
  void Clear() { Data.clear(); }
  bool IsEmpty() const { return Data.empty(); }
  // Copies the data and its form.
  void Assign(const TZVRadudizAnnot* Source);
  TIOParams* GetParams() const { return FParams; }

  std::vector<Byte> Data;    // the blob without its 12-byte header
  bool IsVectorForm = true;  // vector-object stream (true) or layers stream (false)

 private:
  TIOParams* FParams;
};
