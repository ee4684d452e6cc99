#include "zvcodecs.h"
#include "zvbmp.h"
#include "zvformats.h"
#include "zvlzw.h"
#include "zvpng.h"

void InstallBuiltInCodecs() {
  InstallLZWHooks();
  for (const TZVCodecEntry* codec : {&kBMPCodec, &kPNGCodec}) InstallCodec(*codec);
}
