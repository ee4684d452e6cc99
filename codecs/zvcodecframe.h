// What every reader and writer of this library shares: the size check a reader passes before it
// allocates, the failure routine, row progress, row expanders and the one adapter between an 8-bit
// mask and a bitmap's alpha plane. A codec is written as: header struct (one parse and one write
// routine over named offsets) -> ZVCheckImageSize -> allocate -> one row decoder per variant.
//
// One failure rule per reader: the abort flag with the reason, or a raise. Both are written once,
// below, beside the boundary that turns one into the other (ZVReadWithinBoundary,
// ZVRaiseEmbeddedFailure).
#pragma once
#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "SysTypes.h"
#include "hyzvdefs.h"
#include "zvbinary.h"
#include "zverrortext.h"
#include "zvlastreason.h"
#include "zvpixels.h"
#include "zvscopeexit.h"

class TIOParams;
class TStream;
class TZVBitmap;
class TZVICC;
class TZVMask;

// The one check every reader passes before it allocates (ZVImageSizeProblem, the library's size
// policy). Raises through ZVCodecFail naming the bad value.
void ZVCheckImageSize(const char* Codec, const TZVImageSize& Size, TZVProgressRecord& Progress);

// The failure routine of every codec: sets the caller's abort flag (never clears it) and raises
// EZVException "<Codec> <Step>: <Problem>", where Step names what was being read or written and
// Problem the bad value.
[[noreturn]] void ZVCodecFail(TZVProgressRecord& Progress, const char* Codec, const char* Step,
                              const std::string& Problem);
// What a refusal is about, beyond its message: whether the image's transparency is what the
// options cannot hold (so that saving without the alpha channel passes), and the parameter
// refused with the value it held, for callers that show that parameter in units of their own.
struct TZVOptionsRefusal {
  bool AlphaCures = false;
  std::string Option;  // the TIOParams field, as "J2000_Rate"; empty when none alone is at fault
  double Value = 0;
};
// A writer's refusal of the options it was given for this image (a compression or a layout that
// cannot hold what the image holds): nothing is written, and the message says what to change.
class EZVWriteOptionsError : public EZVException {
 public:
  explicit EZVWriteOptionsError(const std::string& Message, std::string Context = {}, TZVOptionsRefusal Details = {})
      : EZVException(Message), Context(std::move(Context)), Details(std::move(Details)) {}
  std::string Context;  // "<Codec> <Step>", which the message begins with
  TZVOptionsRefusal Details;
};
// The refusal routine: as ZVCodecFail, raising EZVWriteOptionsError; Problem ends with what to
// choose instead.
[[noreturn]] void ZVCodecRefuseOptions(TZVProgressRecord& Progress, const char* Codec, const char* Step,
                                       const std::string& Problem, const TZVOptionsRefusal& Details = {});
// Pixel data that ends before the picture does, in row Row of Height (counted as stored): the rows
// decoded before stay, and the read fails through ZVCodecFail naming the row.
[[noreturn]] void ZVCodecFailDataEndsEarly(TZVProgressRecord& Progress, const char* Codec, const char* Step,
                                           Int64 Row, Int64 Height);
// AllocateChecked for a codec: a count from the file that the data cannot hold, or past the
// buffer limit, fails through ZVCodecFail ("<Codec> <Step>: <problem>") before anything is
// allocated.
template <class V>
void ZVAllocateChecked(V& Buffer, Int64 Count, TZVProgressRecord& Progress, const char* Codec, const char* Step,
                       Int64 MaxCount = kZVAnyCount) {
  const std::string problem = ZVAllocationProblem(Count, Int64(sizeof(typename V::value_type)), MaxCount);
  if (!problem.empty()) ZVCodecFail(Progress, Codec, Step, problem);
  Buffer.clear();
  Buffer.resize(static_cast<size_t>(Count));
}
// The picture's pixels for a size read from the file, through TZVBitmap::AllocateChecked: a size
// past the library's limits, or storage that cannot be had, fails through ZVCodecFail.
void ZVAllocateImage(TZVBitmap& Bitmap, Int64 Width, Int64 Height, TZVPixelFormat Format, TZVProgressRecord& Progress,
                     const char* Codec, const char* Step);
// A reader (or writer) that stops by the abort flag keeps its reason with ZVKeepReason
// (zvlastreason.h). Only inside a catch handler, in a stream callback under a C library's frames:
// keeps "<Doing> the stream failed (<the exception's text>)" so. Never raises.
void ZVKeepStreamFailure(const char* Doing) noexcept;
// In a writer's stream callback, after Stream took fewer bytes than written: keeps the stream's
// own reason (the system's, such as "No space left on device") or, when it knows none, that it
// took fewer bytes. Never raises.
void ZVKeepShortWrite(const TStream& Stream) noexcept;
// The readers' failure rule. The readers whose contract is the abort flag (JPEG, TIFF, GIF, PNG,
// BMP, PCX and DCX, Targa, PNM, WBMP and DICOM) run their public entry points through
// ZVReadWithinBoundary: an error of the frame stops there, the caller's abort flag is set and the
// error's text is kept as the thread's last reason (ZVKeepReason) for the caller, who reads it
// with ZVLastReason (the input/output component adds it to LastError); nothing is raised out of
// them for bad data. Every other reader raises through ZVCodecFail (which sets the abort flag too)
// and never stops silently; when it hands an image to a reader of the first kind, it raises that
// reader's failure with its reason (ZVRaiseEmbeddedFailure).
//
// Runs Body, the work of a reader that reports by the abort flag: an exception of the frame sets
// the caller's abort flag and is kept (ZVKeepReason) instead of leaving the reader.
template <class F>
void ZVReadWithinBoundary(TZVProgressRecord& Progress, F&& Body) {
  try {
    Body();
  } catch (const std::exception& e) {
    if (Progress.Aborting) *Progress.Aborting = true;
    ZVKeepReason(e.what());
  }
}
// Whether the caller's abort flag is set.
inline bool ZVAborted(const TZVProgressRecord& Progress) { return Progress.Aborting && *Progress.Aborting; }
// After a reader that reports by the abort flag read an image for a reader that raises: when the
// flag is set, raises through ZVCodecFail "<Codec> <Step>: <the kept reason>" (the reason is taken,
// so that it is reported once).
void ZVRaiseEmbeddedFailure(TZVProgressRecord& Progress, const char* Codec, const char* Step);

// Progress over the rows of every pass: the increment per row is 100 / Rows, the percentage
// Trunc(counter x increment), reported after every row or only when it changes within a pass.
class TZVRowProgress {
 public:
  TZVRowProgress(TZVProgressRecord& Progress, Int64 Rows, bool OnlyOnChange);
  void NewPass() { FLast = -1; }
  void Step();
  bool Aborted() const { return ZVAborted(FProgress); }

 private:
  TZVProgressRecord& FProgress;
  bool FOnlyOnChange;
  Integer FLast = -1;
};

// A picture a reader allocates holds what that memory held before (or the caller's earlier
// picture, when its size and format stayed), and rows the reader never decodes would show it. So
// a reader that allocated its picture clears what it did not decode: straight after allocating
// (every row, when its data may leave holes, as strips and tiles can) or after its last row (when
// it writes rows in order). Cleared samples are zero bytes (black), and 0 in Alpha when one is
// given (transparent). A reader writing into a picture its caller allocated clears nothing: the
// rows it does not reach stay as they were.
void ZVClearRows(TZVBitmap& Bitmap, Integer First, Integer Count, TZVMask* Alpha = nullptr);

// The rows a reader that writes rows in order has not decoded yet: rows go from the top, or from
// the bottom for BottomUp, and Done counts them. ClearRest clears the others with ZVClearRows, and
// Alpha (a mask, or the picture's alpha plane, AlphaPlane) with them.
class TZVUndecodedRows {
 public:
  explicit TZVUndecodedRows(TZVBitmap& Bitmap, bool BottomUp = false, TZVMask* Alpha = nullptr,
                            TZVBitmap* AlphaPlane = nullptr)
      : FBitmap(Bitmap), FBottomUp(BottomUp), FAlpha(Alpha), FAlphaPlane(AlphaPlane) {}
  void Done(Integer Rows = 1) { FDone += Rows; }
  void SetAlpha(TZVMask* Alpha) { FAlpha = Alpha; }
  void SetAlphaPlane(TZVBitmap* Plane) { FAlphaPlane = Plane; }
  void ClearRest();

 private:
  TZVBitmap& FBitmap;
  bool FBottomUp;
  TZVMask* FAlpha;
  TZVBitmap* FAlphaPlane;
  Integer FDone = 0;
};

// Runs Decode, a reader's loop over the rows of a picture it allocated, and clears the rows it did
// not decode however it ends: done, stopped by the abort flag, or raising partway (the caller
// keeps, and may show, what was read). The failure goes on to the caller as it was.
template <class F>
void ZVDecodeRows(TZVUndecodedRows& Rows, F&& Decode) {
  // Clearing reaches the picture's storage, which may raise: it runs outside a destructor.
  ZVFinally(std::forward<F>(Decode), [&] { Rows.ClearRest(); });
}

// Row expanders of the readers.
// Packed indexes of 1, 2, 4 or 8 bits (first pixel in the high bits) to one byte per pixel.
void ZVUnpackIndexes(const Byte* Packed, Integer Bits, Integer Width, Byte* Indexes);
// Raises "pixel index N past the M-entry colour table" for the first index at or past Count.
void ZVCheckIndexes(const Byte* Indexes, Integer Width, Integer Count, TZVProgressRecord& Progress,
                    const char* Codec, const char* Step);
// Indexes to their colours (checked against MapCount first).
void ZVMapIndexes(const Byte* Indexes, Integer Width, const TRGB* Map, Integer MapCount, TRGB* Out,
                  TZVProgressRecord& Progress, const char* Codec, const char* Step);
// Indexes to their alpha: Alphas[index] for an index below AlphaCount, 255 for the others.
void ZVMapIndexAlpha(const Byte* Indexes, Integer Width, const Byte* Alphas, Integer AlphaCount, Byte* Out);

// Row expander of the writers: row Row of Bitmap (zv1g, zv8p, zv8g, zv16g or zv24RGB) as blue,
// green, red triples; the bits of a zv1g row show Bit0 and Bit1. Returns the bitmap's own row for
// zv24RGB, else Buffer's data.
const Byte* ZVRowAsBGR(const TZVBitmap& Bitmap, Integer Row, std::vector<Byte>& Buffer, TRGB Bit0 = TRGB{0, 0, 0},
                       TRGB Bit1 = TRGB{255, 255, 255});

// The bits of a packed bilevel row past its Width pixels, in the last byte, made 0: what the
// memory beside a picture's rows holds (another picture's bytes, bits an edit set) never reaches
// a file. Writers of bilevel rows call it on their own copy of each row.
void ZVClearBitsPastWidth(Byte* Row, Int64 Width);

// A writer's output: grown as needed and never cleared byte by byte (the rows are written over
// it), handed to the stream in chunks.
class TZVByteSink {
 public:
  // Room for N more bytes, at the end of what is there; Advance takes what was written.
  Byte* Room(size_t N) {
    if (FUsed + N > FBuf.size()) FBuf.resize(std::max(FUsed + N, FBuf.size() * 2));
    return FBuf.data() + FUsed;
  }
  void Advance(size_t N) { FUsed += N; }
  void Put(const Byte* P, size_t N) {
    std::memcpy(Room(N), P, N);
    FUsed += N;
  }
  void Put(Byte B) { Put(&B, 1); }
  size_t Size() const { return FUsed; }
  const Byte* Data() const { return FBuf.data(); }
  void Clear() { FUsed = 0; }

 private:
  std::vector<Byte> FBuf;
  size_t FUsed = 0;
};

// Writers take the image read-only. The container's copy constructor (CreateFrom, through
// Assign) reads its source but still takes it writable; it does not change it. This is the one
// place that hands it a writer's image, until it takes a read-only one.
inline TZVBitmap* ZVReadOnlySource(const TZVBitmap& Bitmap) { return const_cast<TZVBitmap*>(&Bitmap); }

// A working copy of Source in Format (the writers' own pixels; Source is left as it is).
std::unique_ptr<TZVBitmap> ZVConvertedCopy(const TZVBitmap& Source, TZVPixelFormat Format,
                                           TZVProgressRecord& Progress, const char* Codec);
// The image a writer that holds only some pixel formats gets: Source itself when Keep, else a
// 24-bit copy (alpha plane included) held by Copy. The component's saves and the registry's
// procedures convert through this one routine, so that both write the same picture.
const TZVBitmap& ZVWriterImage(const TZVBitmap& Source, bool Keep, std::unique_ptr<TZVBitmap>& Copy);
// The page of one bit per pixel that a writer stores for Source: a zv1g image as it is, the bits of
// an image of two colours (the darker as 0 bits) or of one colour (0 bits; white as set bits), or,
// for three colours and more, the black-and-white conversion (the container's, at the automatic
// level). Colour0 and Colour1 are the colours of 0 and 1 bits: a writer that can store them keeps
// the image's colours, one that stores black and white only writes BlackAndWhite pages as they are.
struct TZVOneBitPage {
  std::unique_ptr<TZVBitmap> Own;
  const TZVBitmap* Image = nullptr;
  TRGB Colour0{0, 0, 0}, Colour1{255, 255, 255};
  bool BlackAndWhite() const;
};
TZVOneBitPage ZVOneBitPage(const TZVBitmap& Source, TZVProgressRecord& Progress, const char* Codec);
// True when some pixel of Bitmap's alpha plane is below 255 (read, whatever the plane's Full says).
bool ZVAnyTransparentPixel(const TZVBitmap& Bitmap);
// A zv24RGB copy of Source in which every pixel whose alpha (AlphaRow(y)[x]) is below 255 takes
// the colour of the nearest opaque pixel before it in its row, or after it when none is before, or
// the first opaque pixel's colour in a row without any: a writer that stores such pixels as one
// transparent entry builds its palette from the colours that are seen. nullptr when no pixel is
// opaque.
std::unique_ptr<TZVBitmap> ZVVisibleColoursCopy(const TZVBitmap& Source,
                                                const std::function<const Byte*(Integer)>& AlphaRow,
                                                TZVProgressRecord& Progress, const char* Codec);
// A working copy of a zv24RGB Source with its alpha flattened onto Background and no alpha plane.
std::unique_ptr<TZVBitmap> ZVFlattenedCopy(const TZVBitmap& Source, TColor Background, TZVProgressRecord& Progress,
                                           const char* Codec);

// What the samples of a written page hold, for the profile embedded with them: palette and YCbCr
// pages hold RGB colours, bilevel pages grey.
enum class TZVPageColors : uint8_t { Grey, RGB, CMYK, Lab };
// The colours of a page whose samples are those of an image in Format (zvNone and zv32RGBA: RGB).
TZVPageColors ZVPageColorsOf(TZVPixelFormat Format);
// The image profile every writer that embeds one embeds with a page holding Colors: the profile
// of Params when it has bytes, was not applied to the pixels on reading, and is of the page's
// colour space (the data colour space of its header, bytes 16 to 19; a profile too short to name
// one is taken as it is). Null otherwise: colour-managed readers refuse a page whose profile is of
// another colour space, or convert it into another picture.
const TZVICC* ZVProfileToEmbed(const TIOParams& Params, TZVPageColors Colors);

// The bits of a palette index that hold what Params describe, for the writers that take their
// table's depth from BitsPerSample: that depth, as an application sets it; but a depth of several
// samples that is not the application's counts their bits together, at most 8 (5 bits of each of
// three channels, as 16-bit BMP and Targa loads leave, ask for a whole table, not 32 entries).
Integer ZVPaletteBits(const TIOParams& Params);

// Whether the save depth (BitsPerSample by SamplesPerPixel) is the application's: it assigned
// one of the two. Otherwise the depth describes the file it came from (a read's, or a writer's
// stored back) or is the default.
bool ZVDepthIsApplications(const TIOParams& Params);
// A depth that is not the application's holds for a picture only while the picture fits it
// (Fits, asked only then); otherwise the picture's own colours are written, as a component that
// read no file writes them: 8 bits by 3 samples (stored back). A black-and-white file painted in
// colour is not saved black and white. True when the depth gave way.
bool ZVBoundFileDepth(TIOParams& Params, const std::function<bool()>& Fits);

// What a save depth needs to know of a picture: the distinct colours of the pixels a file shows
// (counted up to Limit; more are Limit + 1), whether those are all grey, and whether some pixel
// of its alpha plane is below 255. Formats the writers' row expander does not read count as more
// colours than Limit, not grey. The pixels a file shows: the opaque ones, where the others go
// out as a transparent entry; those not clear, where every level of alpha is kept; every one,
// where no transparency is.
enum class TZVShownPixels : uint8_t { Opaque, NotClear, All };
struct TZVPictureColours {
  Integer Colours = 0;
  bool Grey = true;
  bool Transparent = false;
};
TZVPictureColours ZVPictureColours(const TZVBitmap& Bitmap, Integer Limit,
                                   TZVShownPixels Shown = TZVShownPixels::Opaque);

// The one adapter between an 8-bit mask (255 opaque), as the codec interfaces pass alpha, and a
// bitmap's alpha plane. MaskToAlphaPlane makes Mask the plane's content (full flag included);
// AlphaPlaneToMask gives the plane as a mask, or null when the bitmap has no plane or a full one.
void ZVMaskToAlphaPlane(TZVMask& Mask, TZVBitmap& Bitmap);
std::unique_ptr<TZVMask> ZVAlphaPlaneToMask(const TZVBitmap& Bitmap);
