// littleCMS converting 8-bit sRGB rows to 8-bit CIELab (D65 white, as our CIELab) and back, in
// this process on this thread, with its default optimisations: the peer of the CIELab pixel-format
// conversion. Used alike by bench_tiff (beside ours) and peer_alone (in a process of its own).
#pragma once
#include <lcms2.h>

#include <cstddef>
#include <cstdint>

namespace lcmspeer {

class TLabTransform {
 public:
  // ToLab: rows of blue, green, red bytes into L, a, b bytes; else the other way.
  explicit TLabTransform(bool ToLab) {
    cmsCIExyY d65;
    cmsWhitePointFromTemp(&d65, 6504);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(&d65);
    if (srgb && lab)
      FTransform = ToLab ? cmsCreateTransform(srgb, TYPE_BGR_8, lab, TYPE_Lab_8, INTENT_PERCEPTUAL, 0)
                         : cmsCreateTransform(lab, TYPE_Lab_8, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    if (srgb) cmsCloseProfile(srgb);
    if (lab) cmsCloseProfile(lab);
  }
  ~TLabTransform() {
    if (FTransform) cmsDeleteTransform(FTransform);
  }
  TLabTransform(const TLabTransform&) = delete;
  TLabTransform& operator=(const TLabTransform&) = delete;
  bool Ready() const { return FTransform != nullptr; }
  // Height rows of Width pixels, row Y of the source at Source(Y), of the result at Dest(Y).
  template <class TSource, class TDest>
  void Rows(int Width, int Height, TSource Source, TDest Dest) const {
    for (int y = 0; y < Height; ++y) cmsDoTransform(FTransform, Source(y), Dest(y), cmsUInt32Number(Width));
  }

 private:
  cmsHTRANSFORM FTransform = nullptr;
};

}  // namespace lcmspeer
