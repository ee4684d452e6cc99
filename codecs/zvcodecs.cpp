#include "zvcodecs.h"
#include "zvbmp.h"
#include "zvccitt.h"
#include "zvdicom.h"
#include "zvformatdetect.h"
#include "zvgif.h"
#include "zvico.h"
#include "zvjp2.h"
#include "zvjpeg.h"
#include "zvlzw.h"
#include "zvpcx.h"
#include "zvpdf.h"
#include "zvpng.h"
#include "zvps.h"
#include "zvpsd.h"
#include "zvpnm.h"
#include "zvraw.h"
#include "zvtga.h"
#include "zvtiff.h"

namespace {
const TZVCodecEntry* const kBuiltInCodecs[] = {
    &kBMPCodec, &kCURCodec, &kDCXCodec, &kDICOMCodec, &kGIFCodec, &kICOCodec,       &kJ2KCodec, &kJP2Codec,  &kJPEGCodec,
    &kPCXCodec, &kPDFCodec, &kPNGCodec, &kPSCodec, &kPSDCodec, &kPXMCodec, &kRawBitmapCodec, &kTGACodec, &kTIFFCodec, &kWBMPCodec,
};
}  // namespace

std::span<const TZVCodecEntry* const> GetBuiltInCodecs() { return kBuiltInCodecs; }

void InstallBuiltInCodecs() {
  InstallLZWHooks();
  InitCCITTDecodeTrees();
  InstallTIFFExifServices();
  TZVFrameCountHooks& counts = GetFrameCountHooks();
  counts.GifFrameCount = [](const std::string& FileName) { return DeleteGIFFrameFromFile(FileName, -1, false); };
  counts.DcxPageCount = GetDCXPageCount;
  counts.IcoImageCount = GetICOImageCount;
  counts.FindJPEGStart = FindJPEGStart;
  counts.IsWMFStream = IsWMFStream;
  counts.IsEMFStream = IsEMFStream;
  counts.DicomFrameCount = GetDICOMFileFrameCount;
  InstallDICOMDictionary();
  for (const TZVCodecEntry* codec : kBuiltInCodecs) InstallCodec(*codec);
}
