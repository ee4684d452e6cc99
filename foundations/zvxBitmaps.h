// The image container TZVBitmap: storage, scanlines, pixels, palette and alpha plane.
#pragma once
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>
#include "Classes.h"
#include "Colors.h"
#include "hyzvdefs.h"
#include "zvpixels.h"
#include "zvblend.h"

class TZVBitmap;
class TZVMask;
class TZVFileBuffer;
class TZVICC;
class TIOParams;
class TBitmap;
class TCanvas;
class TGraphic;
class TZVDibbitmap;
class TZVCanvas;

enum TZVLocation : uint8_t { zvMemory = 0, zvFile = 1, zvTBitmap = 2 };

// The view that shows a container; implemented by the view library, which sets
// TZVBitmap::AttachedView on the containers it shows.
class IZVAttachedView {
 public:
  virtual ~IZVAttachedView() = default;
  virtual void SetPendingUpdateKind(Integer Kind) = 0;
  virtual void Update() = 0;
  virtual void ImageChange(Integer Kind) = 0;
};

// Row source of a virtual container: delivers Count pixels of Row from column Col into Dest.
class TZVVirtualBitmapProvider {
 public:
  virtual ~TZVVirtualBitmapProvider() = default;
  virtual void GetPixels(const TZVBitmap* Bitmap, Integer Row, Integer Col, Integer Count, void* Dest) = 0;
};

// A set of pixel formats (bit i stands for format i).
class TZVPixelFormatSet {
 public:
  constexpr TZVPixelFormatSet() = default;
  constexpr TZVPixelFormatSet(std::initializer_list<TZVPixelFormat> Formats) {
    for (TZVPixelFormat f : Formats) FBits |= uint16_t(1u << f);
  }
  constexpr bool Contains(TZVPixelFormat F) const { return (FBits >> F) & 1u; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr unsigned Mask() const { return FBits; }
 private:
  uint16_t FBits = 0;
};

// Hooks and machine facts below are set at start-up only (tests replace the memory facts while
// no worker runs): threads read them without a lock.
// Assigns one image-parameter object to another; installed by the image-parameters library.
extern void (*ZVAssignIOParams)(TIOParams* Dest, TIOParams* Source);
// Fills a container (and its alpha plane) from an icon; installed by the codecs, which know
// icons. False when Source is not an icon.
extern bool (*ZVAssignIconHook)(TObject* Source, TZVBitmap* Dest);

// Memory facts read by the storage decision, in bytes (0 = unknown). Replaceable so that a
// test can stand in for a small or busy machine.
extern Int64 (*ZVTotalPhysicalMemory)();
extern Int64 (*ZVAvailablePhysicalMemory)();
// Largest single block asked of the allocator (0 = no limit); a larger image is split into
// segments. Address-space limits differ between machines; tests lower it.
extern Int64 ZVLargestMemoryBlock;
// Frees the image parameters a container owns; installed by the image-parameters library.
extern void (*ZVFreeIOParams)(TIOParams* Params);

// Splits Height rows of RowLen bytes into zero-filled blocks, when the settings allow
// segmented memory: 4 segments first, then twice as many while each still holds 10 MiB and
// there are fewer segments than rows. False, with Segments empty, when none can be had.
bool ZVAllocateSegments(Integer Height, Int64 RowLen, std::vector<void*>& Segments, Integer& RowsPerSegment);
// Frees what ZVAllocateSegments gave and empties the table.
void ZVFreeSegments(std::vector<void*>& Segments, Integer& RowsPerSegment);

// The abstract raster that TZVBitmap and TZVDibbitmap implement.
class TZVBaseBitmap : public TObject {
 public:
  // 1 read, 2 write, 3 both: tells file storage whether a fetched row is read from the file
  // and whether it is written back when released.
  Byte Access = 3;

  virtual void* GetScanline(Integer Row) = 0;
  // A row for reading only; valid until the next row is asked of this raster.
  virtual const void* constScanLine(Integer Row) const = 0;
  virtual Integer GetBitCount() const = 0;
  virtual Integer GetHeight() const = 0;
  virtual Integer GetWidth() const = 0;
  virtual void SetWidth(Integer Value) = 0;
  virtual void SetHeight(Integer Value) = 0;
  virtual TZVPixelFormat GetPixelFormat() const = 0;
  virtual Int64 GetRowLen() const = 0;
  virtual TRGB* GetPaletteBuffer() = 0;
  virtual void GetPaletteEntry(Integer Index, TRGB& Entry) const = 0;
  virtual void SetPaletteEntry(Integer Index, const TRGB& Entry) = 0;
  virtual Integer GetPaletteLength() const = 0;
  virtual Integer GetPaletteUsed() const = 0;
  virtual void SetPaletteUsed(Integer Count) = 0;
  virtual bool Allocate(Integer Width, Integer Height, TZVPixelFormat PixelFormat) = 0;
  virtual void AllocateFilled(Integer Width, Integer Height, TColor Color, Integer Alpha) = 0;
  virtual void Assign(TObject* Source) = 0;
  virtual void AssignImage(TZVBaseBitmap* Source) = 0;
  virtual void CopyPaletteTo(TZVBaseBitmap* Dest) = 0;

  Integer Width() const { return GetWidth(); }
  Integer Height() const { return GetHeight(); }
  Integer BitCount() const { return GetBitCount(); }
  TZVPixelFormat PixelFormat() const { return GetPixelFormat(); }
  Int64 RowLen() const { return GetRowLen(); }
  void* Scanline(Integer Row) { return GetScanline(Row); }
};

// One channel of a pixel flattened onto a background channel by its alpha: rounded
// (c - bg) * a / 255, so that an opaque pixel keeps its colour exactly (TZVBitmap::FlattenAlpha).
inline Byte FlattenChannel(Byte c, Byte bg, Byte a) {
  const Integer d = (Integer(c) - Integer(bg)) * a;
  const Integer q = d >= 0 ? (d + 127) / 255 : -((-d + 127) / 255);
  return static_cast<Byte>(bg + q);
}

// What a stretched drawing (TZVBitmap::StretchDrawToEx) may be asked beyond the design's arguments.
struct TZVStretchOptions {
  // Enlarged with a filter, no pixel is blended with one that the alpha plane marks fully
  // transparent (whether or not the alpha is applied): what such a pixel reaches takes the pixel
  // the nearest-pixel drawing shows there. A pixel beside nothing is drawn whole up to its edge,
  // a transparent one shows nothing of its neighbours, and images that adjoin where one is
  // transparent adjoin on screen.
  bool WholeEdgePixels = false;
};

// TZVBitmap: width, height, one pixel format, rows padded to RowAlignment bits (32 by
// default), an optional 8-bit alpha plane of the same size, a palette for zv8p.
//
// Who owns the pixels:
// - zvMemory, one block or segments: the container allocated them and frees them.
// - zvMemory attached with AttachMemory: the caller's buffer; never freed, and the caller
//   keeps it alive while the container uses it (MemoryNotOwned).
// - zvFile: a private temporary file that the container's file buffer created; rows are
//   lent out one at a time (GetScanline) or locked (LockScanline) and written back by the
//   Access bits. The file vanishes with the storage.
// - zvTBitmap: a platform TBitmap. One the container made is its own and freed with the
//   storage; one given with AttachTBitmap stays the caller's (VclBitmapNotOwned) and is only
//   resized or reformatted when the container is reallocated.
// - The alpha plane is always owned and always has the container's size.
// - A sub-bitmap (CreateSubBitmap) owns a copy of its parent's rectangle and writes it back
//   into the parent when it is freed; the parent must outlive it. A sub-bitmap made by
//   CreateSubBitmapCanvas belongs to that canvas and is freed with it.
// Reading a const container: the getters, constScanLine, constPixelAddress and the pixel
// getters never change the image. Under file storage they still lend rows, under platform-bitmap
// storage they first follow changes made to the bitmap directly, and virtual containers deliver
// rows into a buffer of their own; that state is mutable (see the fields). Const access is
// therefore safe from several threads at once only for memory storage (one block or segments).
// What a copy does: the class is not copyable in C++. MoveDataTo hands the storage itself
// over, ownership flags included (an attached buffer stays the caller's). Assign (AssignFrom)
// makes a deep copy of pixels, alpha plane and attributes in storage this container owns,
// whatever the source's storage was, so writes to the copy never reach an attached buffer.
// PushState keeps the moved-out image and gives this container such a copy of it. AssignImage
// copies pixels, palette and profile only and keeps this container's alpha plane, fitted to
// the new size (content kept where it overlaps, new parts opaque).
class TZVBitmap : public TZVBaseBitmap {
 public:
  using TGetPixelEvent = std::function<void(TObject* Sender, Integer X, Integer Y, void* Pixel)>;

  TZVBitmap();
  // Created and allocated; empty when the size cannot be had. Modified is false.
  TZVBitmap(Integer Width, Integer Height, TZVPixelFormat PixelFormat);
  ~TZVBitmap() override;
  TZVBitmap(const TZVBitmap&) = delete;
  TZVBitmap& operator=(const TZVBitmap&) = delete;

  // An alpha plane: zv8g, filled with 255 (Full). zvTBitmap becomes zvMemory.
  static std::unique_ptr<TZVBitmap> CreateAlphaPlane(Integer Width, Integer Height, TZVLocation Location);
  // A copy of Source (see Assign). Modified is false.
  static std::unique_ptr<TZVBitmap> CreateFrom(TObject* Source);
  // A copy of the inclusive rectangle of Source, alpha plane included. Modified is false.
  static std::unique_ptr<TZVBitmap> CreateFromRect(TZVBitmap* Source, const TRect& Rect);
  // A copy of the inclusive rectangle of a platform bitmap, in the matching format (a palette
  // bitmap brings its palette). Modified is false.
  static std::unique_ptr<TZVBitmap> CreateFromTBitmapRect(TBitmap* Source, const TRect& Rect);

  // ---- sub-bitmaps ----
  // A copy of the rectangle of Parent (corners inclusive, in any order), converted to
  // PixelFormat unless that is zvNone, that writes itself back into Parent when it is freed.
  // With Transparent it starts as a zv32RGBA image with every byte 0 and is blended back by
  // its fourth byte, so pixels left untouched leave the parent unchanged.
  static std::unique_ptr<TZVBitmap> CreateSubBitmap(TZVBitmap* Parent, const TRect& Rect,
                                                    TZVPixelFormat PixelFormat, bool Transparent);
  // A drawing canvas over a 24-bit (or transparent 32-bit) sub-bitmap of Parent, in Parent's
  // coordinates. The canvas owns the sub-bitmap (Bitmap()); freeing the canvas writes the
  // drawing back into Parent.
  static std::unique_ptr<TZVCanvas> CreateSubBitmapCanvas(TZVBitmap* Parent, const TRect& Rect, bool AntiAlias,
                                                          bool UseGdiPlus, bool Transparent);
  // Writes a sub-bitmap into its parent (nothing for other containers); run again when the
  // sub-bitmap is freed.
  void WriteBackToParent();
  TZVBitmap* SubParent() const { return FSubParent; }
  const TRect& SubRect() const { return FSubRect; }

  // ---- storage and rows ----
  void* GetScanline(Integer Row) override;
  // Reads the row without marking it written: file storage does not write it back.
  const void* constScanLine(Integer Row) const override;
  Integer GetBitCount() const override {
    SyncIfVcl();
    return FBitCount;
  }
  Integer GetHeight() const override {
    SyncIfVcl();
    return FHeight;
  }
  Integer GetWidth() const override {
    SyncIfVcl();
    return FWidth;
  }
  void SetWidth(Integer Value) override;
  void SetHeight(Integer Value) override;
  TZVPixelFormat GetPixelFormat() const override {
    SyncIfVcl();
    return FPixelFormat;
  }
  Int64 GetRowLen() const override {
    SyncIfVcl();
    return FRowLen;
  }
  bool Allocate(Integer Width, Integer Height, TZVPixelFormat PixelFormat) override;
  // Allocate for a size that comes from outside data (a file, a stream, a record): raises
  // EZVException naming the size, before anything is allocated, when it lies outside the
  // library's dimension and pixel limits, and when the storage cannot be had. Allocate stays for
  // sizes the program computes.
  void AllocateChecked(Integer Width, Integer Height, TZVPixelFormat PixelFormat);
  void AllocateFilled(Integer Width, Integer Height, TColor Color, Integer Alpha) override;
  virtual bool IsVirtual() const { return static_cast<bool>(OnGetPixel) || FVirtualProvider != nullptr; }
  virtual void* GetPixelAddress(Integer Row, Integer Col, Integer Count);
  // The address of pixel Col of Row for reading (the row start for 1-bit rows).
  virtual const void* constPixelAddress(Integer Row, Integer Col, Integer Count) const;
  virtual void* LockScanline(Integer Row);
  virtual void UnlockScanline(Integer Row);

  void FreeStorage(bool FreeAlpha);
  void MakeEmpty();
  bool IsEmpty() const { return FWidth == 0 || FHeight == 0 || FRowLen == 0 || FBitCount == 0; }
  // Gives back the file rows lent out (const: lent rows are not the image).
  void ReleaseMappedViews() const;
  // The lowest address of the pixel rows (one-block and platform-bitmap storage).
  void* GetPixelBlockBase();

  // Describe rows without touching storage (virtual containers).
  void SetBitCount(Integer Value) { FBitCount = Value; }
  void SetChannelCount(Integer Value) { FChannelCount = Value; }
  void SetRowLen(Int64 Value) { FRowLen = Value; }
  Integer ChannelCount() const {
    SyncIfVcl();
    return FChannelCount;
  }

  TZVLocation Location() const { return FLocation; }
  void SetLocation(TZVLocation Value);
  void MoveDataTo(TZVBitmap* Dest);
  void PushState();
  void PopState();
  Integer StateCount() const { return static_cast<Integer>(FStateStack.size()); }
  // Uses the caller's buffer as one-block storage without owning it. RowOrder 1 reads the
  // buffer top-down.
  void AttachMemory(void* Buffer, Integer Width, Integer Height, TZVPixelFormat PixelFormat, bool FreeFirst,
                    Byte RowOrder);
  Integer RowAlignment() const { return FRowAlignment; }
  void SetRowAlignment(Integer Bits);
  Byte RowOrder() const { return FRowOrder; }

  bool MemoryNotOwned() const { return FMemoryNotOwned; }

  // ---- platform bitmap storage ----
  // Uses Bitmap as storage without owning it (pf1bit, pf8bit, pf24bit, pf32bit).
  void AttachTBitmap(TBitmap* Bitmap, bool FreeFirst);
  // Moves the storage to a platform bitmap and returns it (nil when it cannot hold the image).
  TBitmap* GetTBitmap();
  // The platform bitmap's canvas (an empty format becomes zv24RGB first); nil without one.
  TCanvas* GetCanvas();
  bool VclBitmapNotOwned() const { return FVclBitmapNotOwned; }
  // Follows changes made to the platform bitmap directly: size, format, moved rows, palette.
  // Const: it changes only the mirrored state, not the image.
  void SyncFromTBitmap() const;
  void ApplyRowOrderTransform();
  void SyncPaletteToTBitmap();
  void CopyPaletteFromTBitmap(TBitmap* Bitmap, Integer Count);
  Int64 FileStorageThreshold = 0;
  Byte AllocatorKind = 2;  // 0 heap, 1 zero-filled pool, 2 large-block allocator
  Byte OneBitConversion = 1;
  bool MustReallocate() const { return FMustReallocate; }
  Integer SegmentCount() const { return static_cast<Integer>(FSegments.size()); }
  bool HasFileStorage() const;

  // ---- palette ----
  TRGB* GetPaletteBuffer() override { return FPalette.empty() ? nullptr : FPalette.data(); }
  void GetPaletteEntry(Integer Index, TRGB& Entry) const override;
  void SetPaletteEntry(Integer Index, const TRGB& Entry) override;
  Integer GetPaletteLength() const override { return static_cast<Integer>(FPalette.size()); }
  Integer GetPaletteUsed() const override { return FPaletteUsed; }
  void SetPaletteUsed(Integer Count) override { FPaletteUsed = Count; }
  void CopyPaletteTo(TZVBaseBitmap* Dest) override;
  TZVArrayOfTRGB& Palette() { return FPalette; }
  const TZVArrayOfTRGB& Palette() const { return FPalette; }

  // ---- alpha plane ----
  virtual TZVBitmap* GetAlphaChannel();
  TZVBitmap* GetAlphaChannelOrNil() { return AlphaPlaneOrNil(); }
  const TZVBitmap* GetAlphaChannelOrNil() const { return AlphaPlaneOrNil(); }
  bool HasAlphaChannel() const { return FAlphaChannel != nullptr; }
  bool IsAlphaPlane() const { return FIsAlphaPlane; }
  // Takes ownership of Plane; raises EZVException when its size is not the image's.
  void ReplaceAlphaChannel(std::unique_ptr<TZVBitmap>&& Plane);
  std::unique_ptr<TZVBitmap> DetachAlphaChannel(bool CreateIfMissing);
  void RemoveAlphaChannel(bool Merge, TColor Background);
  void FlattenAlpha(TColor Background);
  // Creates the plane (opaque) when there is none.
  Byte GetAlpha(Integer X, Integer Y);
  // 255 when there is no plane; creates none.
  Byte GetAlpha(Integer X, Integer Y) const;
  void SetAlpha(Integer X, Integer Y, Byte Value);
  void SyncAlphaWithRGBA(bool ToAlphaPlane, bool ChangeFormat);
  void FeatherAlphaEdges(Integer Width);
  void UpdateFullFlag();
  bool IsAllZero();
  bool Full = false;  // every byte known to be 255

  // ---- pixels (no coordinate checks: the caller keeps 0 <= X < Width, 0 <= Y < Height) ----
  Byte GetPixel8(Integer X, Integer Y) const {
    if (OnGetPixel) {
      Byte v = 0;
      OnGetPixel(SenderOf(), X, Y, &v);
      return v;
    }
    return *static_cast<const Byte*>(constPixelAddress(Y, X, 1));
  }
  void SetPixel8(Integer X, Integer Y, Byte Value) {
    static_cast<Byte*>(GetScanline(Y))[X] = Value;
    if (Value != 255) Full = false;
  }
  Word GetPixel16(Integer X, Integer Y) const { return Load<Word>(constPixelAddress(Y, X, 1)); }
  void SetPixel16(Integer X, Integer Y, Word Value) {
    Store(static_cast<Byte*>(GetScanline(Y)) + Int64(X) * 2, Value);
    if (Value != 65535) Full = false;
  }
  float GetPixel32f(Integer X, Integer Y) const { return Load<float>(constPixelAddress(Y, X, 1)); }
  void SetPixel32f(Integer X, Integer Y, float Value) {
    Store(static_cast<Byte*>(GetScanline(Y)) + Int64(X) * 4, Value);
    if (!(Value >= 1.0f)) Full = false;
  }
  DWord GetPixelCMYK(Integer X, Integer Y) const { return Load<DWord>(constPixelAddress(Y, X, 1)); }
  void SetPixelCMYK(Integer X, Integer Y, DWord Value) {
    Store(static_cast<Byte*>(GetScanline(Y)) + Int64(X) * 4, Value);
  }
  void GetPixel24(Integer X, Integer Y, TRGB& Pixel) const { Pixel = Load<TRGB>(constPixelAddress(Y, X, 1)); }
  void SetPixel24(Integer X, Integer Y, const TRGB& Pixel) {
    Store(static_cast<Byte*>(GetScanline(Y)) + Int64(X) * 3, Pixel);
    if (!(Pixel.r == 255 && Pixel.g == 255 && Pixel.b == 255)) Full = false;
  }
  TRGB* GetPixel24Address(Integer X, Integer Y) {
    return reinterpret_cast<TRGB*>(static_cast<Byte*>(GetScanline(Y)) + Int64(X) * 3);
  }
  void SetPixelCIELab(Integer X, Integer Y, const TRGB& Lab) {
    Store(static_cast<Byte*>(GetScanline(Y)) + Int64(X) * 3, Lab);
  }
  DWord GetPixel32(Integer X, Integer Y) const { return Load<DWord>(constPixelAddress(Y, X, 1)); }
  void SetPixel32(Integer X, Integer Y, DWord Value) {
    Store(static_cast<Byte*>(GetScanline(Y)) + Int64(X) * 4, Value);
    if ((Value & 0xFFFFFF) != 0xFFFFFF) Full = false;
  }
  void GetPixel48(Integer X, Integer Y, TRGB48& Pixel) const {
    Pixel = Load<TRGB48>(static_cast<const Byte*>(constScanLine(Y)) + Int64(X) * 6);
  }
  void SetPixel48(Integer X, Integer Y, const TRGB48& Pixel) {
    Store(static_cast<Byte*>(GetScanline(Y)) + Int64(X) * 6, Pixel);
    if (!(Pixel.r == 65535 && Pixel.g == 65535 && Pixel.b == 65535)) Full = false;
  }
  TRGB GetPixelAsRGB(Integer X, Integer Y) const;
  void SetPixelFromRGB(Integer X, Integer Y, const TRGB& Color);

  // ---- fills ----
  void Fill(double Value);
  void FillWithRGBA(DWord Value);
  void FillRect(Integer X1, Integer Y1, Integer X2, Integer Y2, double Value);

  // ---- pixel-format conversion ----
  // Converts in place (a virtual container only takes the value).
  void SetPixelFormat(TZVPixelFormat Format);
  void ConvertPixelFormat(TZVPixelFormat Format);
  // Fills this container, already allocated in its target format at Source's size, from
  // Source; Source never changes.
  void CopyConvertFrom(const TZVBitmap* Source);
  bool EnsurePixelFormatIn(TZVPixelFormatSet Allowed, bool Convert);
  void CopyFromTBitmap(TBitmap* Bitmap);
  void CopyFromDibbitmap(TZVDibbitmap* Source);
  static void ConvertTBitmapToGray(TBitmap* Source, TBitmap* Dest);
  void SetFromMask(TZVMask* Mask);
  void CopyToMask(TZVMask* Mask);
  bool HasOnlyGrayPixels();
  void NormalizeFloatRange();

  // ---- copies ----
  void Assign(TObject* Source) override;
  void AssignFrom(TObject* Source, bool WithParams);
  // Size, format, pixels, palette and colour profile of another TZVBitmap (other rasters are
  // ignored); the alpha plane follows the new size.
  void AssignImage(TZVBaseBitmap* Source) override;
  void CopyAttributesFrom(TZVBitmap* Source, bool WithParams);
  void CopyRectTo(TZVBitmap* Dest, Integer SrcX, Integer SrcY, Integer DstX, Integer DstY, Integer Width,
                  Integer Height, bool CopyAlpha);
  void CopyRectToEx(TZVBitmap* Dest, Integer SrcX, Integer SrcY, Integer DstX, Integer DstY, Integer Width,
                    Integer Height, bool CopyAlpha, bool Ellipse);
  void CombineAlphaRectTo(TZVBitmap* Dest, Integer SrcX, Integer SrcY, Integer DstX, Integer DstY, Integer Width,
                          Integer Height, Integer Operation, double Factor);
  void CopySelectionTo(TZVBitmap* Dest, TZVMask* Mask);
  void PasteSelectionTo(TZVBitmap* Dest, TZVMask* Mask);

  // ---- geometry ----
  void Resize(Integer NewWidth, Integer NewHeight, double Background, double AlphaFill, Integer HorizAlign,
              Integer VertAlign);
  void AddMargins(Integer Left, Integer Top, Integer Right, Integer Bottom, double Background, double AlphaFill);
  void Crop(Integer Left, Integer Top, Integer Right, Integer Bottom, TColor Background);
  void CropToRect(const TRect& Rect, TColor Background);
  bool CropToOpaque();
  void ShiftRegion(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer DestX, Integer DestY, double Background,
                   bool FillSource);
  // Flip, rotation and resampling run kernels of the processing library (see zvxCopy.h).
  void Flip(Integer Direction);
  void Rotate(double Angle, Integer Quality, TColor Background);
  void RotateEx(double Angle, Integer Quality, TColor Background, TZVProgressEvent Progress, TObject* Sender);
  void Resample(Integer NewWidth, Integer NewHeight, TResampleFilter Filter, Integer AspectMode, bool ShrinkOnly);
  void ResampleByFactor(double Factor, TResampleFilter Filter);

  // ---- change notification ----
  void Changed();
  bool Modified = false;
  TNotifyEvent OnChange;
  TZVProgressEvent OnProgress;

  // ---- virtual containers ----
  TGetPixelEvent OnGetPixel;
  TZVVirtualBitmapProvider* VirtualProvider() const { return FVirtualProvider.get(); }
  void SetVirtualProvider(std::unique_ptr<TZVVirtualBitmapProvider> Provider);

  // ---- display settings (read by renderers) ----
  double DisplayRangeMin = 0, DisplayRangeMax = 0;
  Integer ChannelOffset[4] = {0, 0, 0, 0};
  bool AnyChannelOffset = false;
  Integer Contrast = 0;

  // The selection that confines display adjustments; owned.
  TZVMask* SelectionMask() const { return FSelectionMask.get(); }
  void SetSelectionMask(std::unique_ptr<TZVMask> Mask);

  // The image's colour profile (empty until a codec or caller sets one; cleared with the
  // storage) and the display profile (sRGB).
  TZVICC* ICCProfile();
  const TZVICC* ICCProfile() const { return FICCProfile.get(); }
  TZVICC* DisplayProfile();

  IZVAttachedView* AttachedView = nullptr;  // not owned
  // Tells the attached view (kind 6, Update, ImageChange(2)).
  void NotifyAttachedView();

  // ---- image parameters, change notification (zvxBitmapRaw.cpp) ----
  // True creates a parameter object owned by this container, false frees it.
  void EnableParams(bool Enable);
  bool HasParams() const { return FParams != nullptr; }
  TIOParams* GetParams() const { return FParams; }
  // True calls Changed; false only clears Modified.
  void SetModified(bool Value);

  // ---- raw stream (zvxBitmapRaw.cpp) ----
  // "TZVBITMAPRAW", version 0, palette, size, format, flags, display settings, alignment, the
  // rows top first, then the alpha plane when there is one. All little-endian.
  Int64 GetRawStreamSize();
  // Into Buffer (GetRawStreamSize bytes) when it is not nil, else into Stream at its position.
  void WriteRawStream(void* Buffer, TStream* Stream, bool Preallocate);
  // From Buffer (BufferSize bytes) when it is not nil, else from Stream. False, with nothing
  // changed, for another magic or a negative version. The raw form arrives from the clipboard,
  // so every field is checked against sane limits and the bytes present before anything is
  // allocated; a bad one raises EZVException naming it, leaving this container unchanged.
  bool ReadRawStream(const void* Buffer, Int64 BufferSize, TStream* Stream);

  // ---- loading and saving through the input/output component ----
  // FileType 0 detects the format. False when the transfer was aborted. Raise EZVException
  // while no input/output component has installed ZVBitmapIOHooks.
  bool LoadFromStream(TStream* Stream, Integer FileType, TIOParams* Params);
  bool SaveToStream(TStream* Stream, Integer FileType, TIOParams* Params);
  bool LoadingFromResource = false;
  bool WicFastLoading = false;

  // ---- drawing surfaces ----
  // A canvas over GetCanvas with the antialiased layer and antialiasing, kept until the
  // storage changes; nil when there is no canvas.
  TZVCanvas* GetGdiPlusCanvas();
  // PenColor or BrushColor 0x1FFFFFFF draws no outline or no fill; the opacities are the
  // pen's and brush's transparency, 0..255.
  void DrawRectangle(Integer X1, Integer Y1, Integer X2, Integer Y2, TColor PenColor, Integer PenWidth,
                     Integer PenOpacity, TColor BrushColor, Integer BrushOpacity);

  // ---- rendering (zvxBitmapRender.cpp) ----
  // Draws the source rectangle stretched into the destination rectangle of Dest (zv24RGB).
  // Empty maps are built (and handed back unless FreeMaps); maps passed in are used as they
  // are. False when a renderer failed (the failure is written to the debug log); rows, maps
  // and Access are cleaned up either way.
  bool StretchDrawToEx(TZVBitmap* Dest, std::vector<Integer>& XMap, std::vector<Integer>& YMap, const TRect* ClipRect,
                       Integer xDst, Integer yDst, Integer dxDst, Integer dyDst, Integer xSrc, Integer ySrc,
                       Integer dxSrc, Integer dySrc, bool EnableAlpha, bool ReuseRows, Integer Transparency,
                       TResampleFilter Filter, bool FreeMaps, TZVBlendOperation Operation, double Opacity);
  // The same with the options beyond the design's arguments.
  bool StretchDrawToEx(TZVBitmap* Dest, std::vector<Integer>& XMap, std::vector<Integer>& YMap, const TRect* ClipRect,
                       Integer xDst, Integer yDst, Integer dxDst, Integer dyDst, Integer xSrc, Integer ySrc,
                       Integer dxSrc, Integer dySrc, bool EnableAlpha, bool ReuseRows, Integer Transparency,
                       TResampleFilter Filter, bool FreeMaps, TZVBlendOperation Operation, double Opacity,
                       const TZVStretchOptions& Options);
  // The copy of the whole bitmap that a filtered StretchDrawToEx of it into dxDst x dyDst blends
  // (dest rectangle inside Dest, source rectangle the whole bitmap): drawing Out there without a
  // filter gives the same pixels, so a caller that draws the same again may keep Out. False, with
  // Out left as it is or emptied, where there is no such copy (no filter, the same size, 1-bit).
  bool ResampleForDrawing(TZVBitmap& Out, Integer dxDst, Integer dyDst, TResampleFilter Filter, bool EnableAlpha);
  // The same drawing from a zv32RGBA image whose fourth bytes are its straight alpha: the pixels
  // come out exactly as StretchDrawToEx draws them split into zv24RGB colours and an alpha plane,
  // without the split copy. Nothing is drawn and Split is set where that takes a resampling (a
  // filter between different sizes) or display settings; the caller then splits and draws.
  bool StretchDrawRGBAToEx(TZVBitmap* Dest, std::vector<Integer>& XMap, std::vector<Integer>& YMap,
                           const TRect* ClipRect, Integer xDst, Integer yDst, Integer dxDst, Integer dyDst,
                           Integer xSrc, Integer ySrc, Integer dxSrc, Integer dySrc, bool EnableAlpha,
                           Integer Transparency, TResampleFilter Filter, TZVBlendOperation Operation, double Opacity,
                           bool& Split);
  bool StretchDrawTo(TZVBitmap* Dest, Integer xDst, Integer yDst, Integer dxDst, Integer dyDst, Integer xSrc,
                     Integer ySrc, Integer dxSrc, Integer dySrc, bool EnableAlpha, Integer Transparency,
                     TResampleFilter Filter, TZVBlendOperation Operation, double Opacity);
  bool StretchDrawToTBitmapEx(TBitmap* Bitmap, std::vector<Integer>& XMap, std::vector<Integer>& YMap,
                              const TRect* ClipRect, Integer xDst, Integer yDst, Integer dxDst, Integer dyDst,
                              Integer xSrc, Integer ySrc, Integer dxSrc, Integer dySrc, bool EnableAlpha,
                              bool ReuseRows, Integer Transparency, TResampleFilter Filter, bool FreeMaps,
                              TZVBlendOperation Operation, double Opacity);
  bool StretchDrawToTBitmap(TBitmap* Bitmap, Integer xDst, Integer yDst, Integer dxDst, Integer dyDst, Integer xSrc,
                            Integer ySrc, Integer dxSrc, Integer dySrc, Integer Transparency, TResampleFilter Filter,
                            TZVBlendOperation Operation, double Opacity);
  bool StretchDrawToCanvas(TCanvas* Canvas, Integer xDst, Integer yDst, Integer dxDst, Integer dyDst, Integer xSrc,
                           Integer ySrc, Integer dxSrc, Integer dySrc, Integer Transparency, TResampleFilter Filter,
                           TZVBlendOperation Operation, double Opacity);
  // Draws a flattened copy (this image never changes) onto Canvas.
  void RenderToCanvas(TCanvas* Canvas, Integer X, Integer Y, Integer Width, Integer Height, TResampleFilter Filter,
                      double Gamma, TColor Background, bool Fit);
  void DrawToCanvas(TCanvas* Canvas, Integer X, Integer Y);
  // Draws the source rectangle of a packed DIB stretched (nearest pixel) into the destination
  // rectangle of Canvas.
  static void DrawPackedDIBToCanvas(TCanvas* Canvas, const std::vector<Byte>& Dib, Integer xSrc, Integer ySrc,
                                    Integer dxSrc, Integer dySrc, Integer xDst, Integer yDst, Integer dxDst,
                                    Integer dyDst);
  static void PrintPict(TCanvas* Canvas, Integer X, Integer Y, TZVBitmap* Bitmap, Integer SrcX, Integer SrcY,
                        Integer Width, Integer Height);
  // Replaces the destination pixels and alpha; Dest is zv24RGB. False when the draw failed.
  bool ResampleDrawTo(TZVBitmap* Dest, Integer xDst, Integer yDst, Integer dxDst, Integer dyDst, Integer xSrc,
                      Integer ySrc, Integer dxSrc, Integer dySrc, TResampleFilter Filter, Integer Transparency,
                      double Opacity);
  // Lays Source (zv24RGB with its alpha plane, or zv32RGBA) over this image with alpha.
  void BlendFrom(TZVBitmap* Source, Integer X, Integer Y, Integer Width, Integer Height, Integer Transparency,
                 TResampleFilter Filter, TZVBlendOperation Operation, bool Resample, Integer SrcX, Integer SrcY,
                 double Opacity);
  void SetChannelOffset(Integer Index, Integer Value);
  Integer GetChannelOffset(Integer Index) const { return Index >= 0 && Index < 4 ? ChannelOffset[Index] : 0; }

 protected:
  // Mark a container as an alpha plane (virtual views of planes).
  void SetIsAlphaPlane(bool Value) { FIsAlphaPlane = Value; }
  void SetPixelFormatValue(TZVPixelFormat Value) { FPixelFormat = Value; }
  void SetSizeValues(Integer Width, Integer Height) {
    FWidth = Width;
    FHeight = Height;
  }
  // The alpha plane behind both GetAlphaChannelOrNil overloads; views supply their own.
  virtual TZVBitmap* AlphaPlaneOrNil() const { return FAlphaChannel.get(); }
  // The Sender that events and providers are given (their types take a mutable object).
  TZVBitmap* SenderOf() const { return const_cast<TZVBitmap*>(this); }

 private:
  template <class T>
  static T Load(const void* P) {
    T v;
    std::memcpy(&v, P, sizeof(T));
    return v;
  }
  template <class T>
  static void Store(void* P, const T& V) {
    std::memcpy(P, &V, sizeof(T));
  }

  void SyncIfVcl() const {
    if (FLocation == zvTBitmap && FVclBitmap && !FSyncing) SyncFromTBitmap();
  }
  bool AllocateVclStorage();
  bool VclGeometryChanged() const;
  void RebuildScanlineTable() const;
  void FreeVclBitmap();
  void ResizeVcl(Integer NewWidth, Integer NewHeight);
  bool AllocateStorage();
  bool AllocateMemoryBlock(Int64 Size);
  bool AllocateSegments();
  void FreeSegments() { ZVFreeSegments(FSegments, FRowsPerSegment); }
  bool CreateFileStorage(Int64 Size);
  Integer MirrorRow(Integer Row) const { return FRowOrder == 1 ? FHeight - 1 - Row : Row; }
  // Mode is the file-storage access of the lent row (Access for writers, 1 for readers).
  void* StoredRow(Integer Row, Byte Mode, bool Lock) const;
  void* VirtualRow(Integer Row, Integer Col, Integer Count) const;
  void FreeDrawingCanvas();
  friend class TZVSubBitmapCanvas;
  void ResizeKeeping(Integer NewWidth, Integer NewHeight);
  void ConvertVclPixelFormat(TZVPixelFormat Format);
  void AssignFromBitmap(TZVBitmap* Source, bool WithParams);

  std::unique_ptr<TZVFileBuffer> FFileBuffer;
  TBitmap* FVclBitmap = nullptr;  // owned unless FVclBitmapNotOwned
  bool FVclBitmapNotOwned = false;
  Integer FPaletteUsed = 256;
  Byte* FAlignedBlock = nullptr;
  void* FRawBlock = nullptr;
  Byte FBlockKind = 0;  // allocator kind that made FRawBlock
  Byte FRowOrder = 0;

  // ---- mutable: refreshed or lent by const access, never the image itself ----
  // The geometry, palette, row table and alpha-plane size mirror a platform bitmap that its
  // holder may change directly (SyncFromTBitmap brings them up to date from any getter).
  mutable Integer FWidth = 0, FHeight = 0;
  mutable Integer FBitCount = 0, FChannelCount = 0;
  mutable Int64 FRowLen = 0;
  mutable TZVPixelFormat FPixelFormat = zvNone;
  mutable TZVArrayOfTRGB FPalette;
  mutable std::unique_ptr<TZVBitmap> FAlphaChannel;
  mutable std::vector<void*> FScanlineTable;
  mutable bool FSyncing = false;
  // Rows lent out of file storage.
  mutable void* FCurrentFileRow = nullptr;
  mutable std::vector<void*> FLockedBlocks;
  mutable std::vector<Integer> FLockedRows;
  // The row a virtual container delivers.
  mutable std::vector<Byte> FVirtualRow;
  // ---- end of mutable state ----

  bool FIsAlphaPlane = false;
  TZVLocation FLocation = zvFile;
  bool FMemoryNotOwned = false;
  std::unique_ptr<TZVMask> FSelectionMask;
  Integer FRowAlignment = 32;
  bool FMustReallocate = true;
  Integer FRowsPerSegment = 0;
  std::vector<void*> FSegments;
  std::unique_ptr<TZVVirtualBitmapProvider> FVirtualProvider;
  std::vector<std::unique_ptr<TZVBitmap>> FStateStack;
  std::unique_ptr<TZVICC> FICCProfile;
  std::unique_ptr<TZVICC> FDisplayProfile;  // loaded on first use
  // The drawing canvas over the platform bitmap's; freed whenever the storage changes.
  std::unique_ptr<TZVCanvas> FDrawingCanvas;
  TZVBitmap* FSubParent = nullptr;  // not owned
  TRect FSubRect{0, 0, 0, 0};
  TZVCanvas* FSubCanvas = nullptr;  // the canvas that owns this sub-bitmap
  TIOParams* FParams = nullptr;  // owned; freed through ZVFreeIOParams
};

// Sets a container's Access for a bulk pass and, also on exceptions, releases its file rows
// and restores Access.
class TZVAccessScope {
 public:
  TZVAccessScope(TZVBitmap* B, Byte Mode) : FB(B), FSaved(B->Access) { B->Access = Mode; }
  ~TZVAccessScope() {
    FB->ReleaseMappedViews();
    FB->Access = FSaved;
  }
  TZVAccessScope(const TZVAccessScope&) = delete;
  TZVAccessScope& operator=(const TZVAccessScope&) = delete;

 private:
  TZVBitmap* FB;
  Byte FSaved;
};

// Releases the rows lent to a reader of a const container (file storage), also on exceptions.
class TZVReadScope {
 public:
  explicit TZVReadScope(const TZVBitmap& B) : FB(B) {}
  ~TZVReadScope() { FB.ReleaseMappedViews(); }
  TZVReadScope(const TZVReadScope&) = delete;
  TZVReadScope& operator=(const TZVReadScope&) = delete;

 private:
  const TZVBitmap& FB;
};

// Copies the rows common to both containers, the smaller row length each.
void ZVCopyRows(TZVBitmap* Source, TZVBitmap* Dest);
