// GIF: one frame of a file read, a bitmap written as a single-frame file, and frames counted or
// removed block by block. Compositing the frames of an animation is left to the caller, which
// reads one frame at a time. The LZW coding goes through the procedures of zvlzw.h.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "SysTypes.h"
#include "zvformats.h"
#include "zvpixels.h"

class TStream;
class TZVBitmap;
class TZVMask;
class TIOParams;

// One byte of LZW data gives at most 4096 pixels once per 12-bit code: about 2731 per byte.
inline constexpr Int64 kGIFMaxLZWExpansion = 2731;

// Where the frames of a GIF stream lie, found by one buffered pass over its blocks as the reader
// passes the frames it does not load: where the blocks that lead to each frame start, where the
// frame's image data ends, and the comments with the frame they stand before. A stream whose
// blocks need the reader's own step-by-step handling (a colour table cut short, a graphic control
// block of another size than 4) is not Usable: the reader then walks it block by block.
struct TGIFFrameIndex {
  struct TComment {
    Integer Frame = 0;  // the frame the comment stands before (the frame count after the last)
    std::string Text;
  };
  Int64 Origin = 0;  // the stream position of the signature
  Int64 Size = 0;    // the stream's size when indexed
  std::vector<Int64> Starts, Ends;
  std::vector<TComment> Comments;
  bool Usable = false;
  bool Kept = false;  // kept for its file: a later stream on the unchanged file gets this object

  Integer Count() const { return Integer(Starts.size()); }
};

// The index of the GIF stream that starts at Origin (the stream's position is kept). For a
// stream on a file the index is kept for as long as the file is the same and unchanged (device,
// inode, size, modification and change times, first and last bytes): every stream on it gets the
// same object back.
std::shared_ptr<const TGIFFrameIndex> GIFFrameIndexOf(TStream* Stream, Int64 Origin);

// Reads the frame Params->GIF_ImageIndex into Bitmap and Params and counts every frame
// (FrameCount, GIF_ImageCount). Unless NoMask, a frame with a transparent colour gives Mask
// (created when null; reset when no pixel is transparent). With the pixels read, GIF_FlagTranspColor
// stays set only when some pixel takes the transparent entry. ParamsOnly reads no pixels. A file
// that is not GIF, one that ends inside its header or a colour table, or before any block, or
// inside the descriptor of the frame asked for, a frame rectangle or colour index the file cannot
// hold, a failed or missing LZW decoder stop the reading by the readers' rule (zvcodecframe.h).
// Data that ends without an end code is read as far as it goes.
void ReadGIFStream(TStream* Stream, TZVBitmap* Bitmap, Integer& FrameCount, bool NoMask,
                   std::unique_ptr<TZVMask>& Mask, bool ParamsOnly, TZVProgressRecord& Progress,
                   TIOParams* Params);
// The same with the stream's frame index at hand (ignored when it is not the index of this
// stream at this position): only the chosen frame's blocks are read.
void ReadGIFStream(TStream* Stream, TZVBitmap* Bitmap, Integer& FrameCount, bool NoMask,
                   std::unique_ptr<TZVMask>& Mask, bool ParamsOnly, TZVProgressRecord& Progress,
                   TIOParams* Params, const TGIFFrameIndex* Index);

// Writes Bitmap as a complete single-frame GIF file, taking every choice from Params. The
// transparent pixels of an alpha plane take the last palette entry; without any, GIF_FlagTranspColor
// and GIF_TranspColor name the transparent entry. Without an LZW encoder, or on a short write,
// the abort flag is set and writing stops.
void WriteGIFStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress);

// Copies the file block by block without frame FrameIndex (-1: without none) and returns the
// number of frames kept; with Save the copy replaces the file's content. 0 for a file that is
// not GIF (left unchanged).
Integer DeleteGIFFrameFromFile(const std::string& FileName, Integer FrameIndex, bool Save);

// The registry's GIF codec: alpha through the bitmap's alpha plane; detection checks the
// signature itself.
extern const TZVCodecEntry kGIFCodec;
