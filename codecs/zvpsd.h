// Photoshop documents (PSD, version 1) and large documents (PSB, version 2): the merged image,
// layers with their masks, resolution, ICC profile, IPTC, EXIF, XMP and the JPEG thumbnail.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "SysTypes.h"
#include "zvblend.h"
#include "zvformats.h"
#include "zvpixels.h"

class TStream;
class TZVBitmap;
class TZVLayer;
class TIOParams;

// The layers a read produces; the caller owns them.
using TZVPSDLayerList = std::vector<std::unique_ptr<TZVLayer>>;

// Whether the 26 bytes at the stream position are a Photoshop header (signature "8BPS", version
// 1 or 2, 1..24 channels, depth 1..16, colour mode below 10). The position is restored.
bool IsPSDStream(TStream* Stream);

// Reads the document at the stream position: the merged image into Bitmap (nil: none is decoded)
// and, into Layers (nil: none are read), one image layer per layer record followed by its mask
// layer. LoadLayers asks for every layer; without it a document of one layer still gives it.
// A bad header, a size past the limits or data the stream does not hold set the abort flag and
// raise EZVException.
void ReadPSDStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, TZVPSDLayerList* Layers, bool LoadLayers,
                   TZVProgressRecord& Progress);

// Writes Merged and the image layers of Layers (mask layers follow the layer they mask) at the
// end of the stream, as PSD or, with PSD_LargeDocumentFormat, PSB, in the colour mode of
// PSDDocumentPixelFormat (Merged's pixel format, Layers, Merged). Neither the layers nor the
// merged image are changed: the writer prepares its own copies. A merged image without a colour
// mode (zvNone, zv32f), or an image or layer with a side past the version's limit (PSD 30000,
// PSB 300000), sets the abort flag and raises EZVException before anything is written.
void WritePSDStream(TStream* Stream, TIOParams* Params, TZVProgressRecord& Progress, const std::vector<TZVLayer*>& Layers,
                    const TZVBitmap* Merged);

// The pixel format of the document of Layers and the merged image Merged, starting from Format
// (Merged's own, or layer 0's for a rendering of the layers). Bitmap and indexed modes hold no
// layers: they are kept only for a list of one opaque layer in Format that Merged shows exactly
// (the document is then that image, without layer information), else the document is 8-bit RGB,
// which holds every layer and the merged image. Every other format, and every format with an
// empty list, is kept (the layers take its mode).
TZVPixelFormat PSDDocumentPixelFormat(TZVPixelFormat Format, const std::vector<TZVLayer*>& Layers,
                                      const TZVBitmap& Merged);

// The blend operation of a four-letter blend key (zvboNormal for keys not listed), and the key of
// an operation ("norm" for operations without one).
TZVBlendOperation PSDBlendOperation(const std::string& Key);
std::string PSDBlendKey(TZVBlendOperation Operation);

// PackBits of one row into Out (room for Count + Count / 128 + 1 bytes); returns the bytes written.
Integer PSDPackBitsRow(const Byte* In, Integer Count, Byte* Out);

extern const TZVCodecEntry kPSDCodec;
