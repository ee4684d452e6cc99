#include "zvcodecs.h"
#include "zvbmp.h"
#include "zvccitt.h"
#include "zvformats.h"
#include "zvgif.h"
#include "zvico.h"
#include "zvjpeg.h"
#include "zvlzw.h"
#include "zvpcx.h"
#include "zvtga.h"
#include "zvpng.h"
#include "zvpnm.h"
#include "zvraw.h"
#include "zvtiff.h"

void InstallBuiltInCodecs() {
  InstallLZWHooks();
  InitCCITTDecodeTrees();
  InstallTIFFExifServices();
  for (const TZVCodecEntry* codec : {
           &kBMPCodec,
           &kCURCodec,
           &kDCXCodec,
           &kGIFCodec,
           &kICOCodec,
           &kJPEGCodec,
           &kPCXCodec,
           &kPNGCodec,
           &kPXMCodec,
           &kRawBitmapCodec,
           &kTGACodec,
           &kTIFFCodec,
           &kWBMPCodec,
       })
    InstallCodec(*codec);
}
