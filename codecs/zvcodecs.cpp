/*
 * Gathers the built-in codecs' registry entries in one table of pointers and, at start-up, hands
 * them to InstallCodec. InstallBuiltInCodecs first fills the shared hooks: LZW, TIFF EXIF, frame
 * counting, WIC availability and resampling. The loop over the table then runs last, in table
 * order. GetBuiltInCodecs gives callers a view of the same static table, so nothing is copied and
 * the view never dangles.
 */
#include "zvcodecs.h"
#include "zvbmp.h"
#include "zvcameraraw.h"
#include "zvccitt.h"
#include "zvdds.h"
#include "zvdicom.h"
#include "zvformatdetect.h"
#include "zvgif.h"
#include "zvico.h"
#include "zvjp2.h"
#include "zvjpeg.h"
#include "zvlzw.h"
#include "zvmagick.h"
#include "zvpcx.h"
#include "zvpdf.h"
#include "zvpng.h"
#include "zvps.h"
#include "zvpsd.h"
#include "zvpnm.h"
#include "zvraw.h"
#include "zvtga.h"
#include "zvtiff.h"
#include "zvwic.h"
#include "radudizproc_resample.h"

namespace {
const TZVCodecEntry* const kBuiltInCodecs[] = {
    &kBMPCodec, &kCURCodec, &kDCXCodec, &kDICOMCodec, &kGIFCodec, &kICOCodec,       &kJ2KCodec, &kJP2Codec,  &kJPEGCodec,
    &kPCXCodec, &kPDFCodec, &kPNGCodec, &kPSCodec, &kPSDCodec, &kPXMCodec, &kRawBitmapCodec, &kTGACodec, &kTIFFCodec, &kWBMPCodec,
    &kCameraRawCodec, &kHDPCodec, &kDDSCodec, &kHEIFCodec, &kWEBPCodec, &kWICCodec,
};
}  // namespace

std::span<const TZVCodecEntry* const> GetBuiltInCodecs() { return kBuiltInCodecs; }

void InstallBuiltInCodecs() {
  InstallLZWHooks();
  InitCCITTDecodeTrees();
  InstallTIFFExifServices();
  // A reference, so the assignments below change the shared hooks and not a local copy.
  TZVFrameCountHooks& counts = GetFrameCountHooks();
  counts.IsWMFStream = IsWMFStream;
  counts.IsEMFStream = IsEMFStream;
  counts.IsCameraRawStream = IsCameraRawStream;
  counts.IsWICFormatStream = IsWICFormatStream;
  counts.WICFileFrameCount = GetWICFileFrameCount;
  counts.ImageMagickPageCount = GetImageMagickPageCount;
  ZVIsWICAvailable = IsWICAvailable;
  RegisterDDSCodec();
  RegisterWICContainerDecoders();
  ZVWICResampleBitmap = WICResampleBitmap;
  InstallDICOMDictionary();
  for (const TZVCodecEntry* codec : kBuiltInCodecs) InstallCodec(*codec);
}
