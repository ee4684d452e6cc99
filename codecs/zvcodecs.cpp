#include "zvcodecs.h"
#include "zvbmp.h"
#include "zvformats.h"
#include "zvpng.h"

void InstallBuiltInCodecs() {
  for (const TZVCodecEntry* codec : {&kBMPCodec, &kPNGCodec}) InstallCodec(*codec);
}
