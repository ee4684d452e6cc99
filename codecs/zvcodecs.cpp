#include "zvcodecs.h"
#include "zvbmp.h"
#include "zvccitt.h"
#include "zvformats.h"
#include "zvgif.h"
#include "zvico.h"
#include "zvjp2.h"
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
           &kJ2KCodec,
           &kJP2Codec,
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
