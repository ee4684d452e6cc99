// GIF: one frame of a file read, a bitmap written as a single-frame file, and frames counted or
// removed block by block. Compositing the frames of an animation is left to the caller, which
// reads one frame at a time. The LZW coding goes through the procedures of zvlzw.h.
#pragma once
#include <memory>
#include <string>
#include "SysTypes.h"
#include "zvformats.h"
#include "zvpixels.h"

class TStream;
class TZVBitmap;
class TZVMask;
class TIOParams;

// Reads the frame Params->GIF_ImageIndex into Bitmap and Params and counts every frame
// (FrameCount, GIF_ImageCount). Unless NoMask, a frame with a transparent colour gives Mask
// (created when null; reset when no pixel is transparent). ParamsOnly reads no pixels. A file
// that is not GIF, a frame rectangle or colour index the file cannot hold raise EZVException after
// setting the abort flag; a failed or missing LZW decoder sets the flag and stops.
void ReadGIFStream(TStream* Stream, TZVBitmap* Bitmap, Integer& FrameCount, bool NoMask,
                   std::unique_ptr<TZVMask>& Mask, bool ParamsOnly, TZVProgressRecord& Progress,
                   TIOParams* Params);

// Writes Bitmap as a complete single-frame GIF file, taking every choice from Params. An alpha
// plane makes the last palette entry transparent. Without an LZW encoder, or on a short write,
// the abort flag is set and writing stops.
void WriteGIFStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress);

// Copies the file block by block without frame FrameIndex (-1: without none) and returns the
// number of frames kept; with Save the copy replaces the file's content. 0 for a file that is
// not GIF (left unchanged).
Integer DeleteGIFFrameFromFile(const std::string& FileName, Integer FrameIndex, bool Save);

// The registry's GIF codec: alpha through the bitmap's alpha plane; detection checks the
// signature itself.
extern const TZVCodecEntry kGIFCodec;
