// The icon writer, and platform icons and shell icons turned into bitmaps through the reader.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "Classes.h"
#include "PlatformIcon.h"
#include "SysUtils.h"
#include "hyzvdefs.h"
#include "private/zvcodecshared.h"
#include "radudizproc_resize.h"
#include "zvcodecframe.h"
#include "zvfilebuf.h"
#include "zvico.h"
#include "zvicoformat.h"
#include "zvioparams.h"
#include "zvmask.h"
#include "zvpng.h"
#include "zvquant.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"

namespace {


// The source at one entry's size (nearest pixels for a bilevel image, the default filter otherwise).
std::unique_ptr<TZVBitmap> Resized(const TZVBitmap& Source, TSize Size, TZVProgressRecord& Progress) {
  // Resampling works in place, so it runs on a copy and the caller's bitmap keeps its size for the
  // next entry.
  auto copy = TZVBitmap::CreateFrom(ZVReadOnlySource(Source));
  if (!copy || copy->IsEmpty()) ZVCodecFail(Progress, kICO, "writing", "cannot copy the image");
  if (Size.cx != copy->GetWidth() || Size.cy != copy->GetHeight()) {
    const TResampleFilter filter = copy->GetPixelFormat() == zv1g ? rfNone : GetGlobalSettings()->DefaultResampleFilter;
    ResampleBitmapInPlace(copy.get(), filter, Size.cx, Size.cy, TZVProgressEvent(), nullptr);
  }
  return copy;
}

// Whether pixel X of row Y is less than opaque.
bool SeeThrough(const TZVBitmap* Alpha, Integer X, Integer Y) {
  // An image without an alpha plane is opaque throughout. Any level below 255 counts as
  // see-through, so 254 sets the mask bit just as 0 does.
  return Alpha && static_cast<const Byte*>(Alpha->constScanLine(Y))[X] < 255;
}

// One BMP-style image: header, palette, colour rows and transparency rows, bottom row first.
class TIconImageWriter {
 public:
  // The alpha plane is taken from the image itself, since the colour rows may later come from a
  // converted copy.
  TIconImageWriter(TZVBitmap& Image, Integer Bits, TIOParams* Params, TZVProgressRecord& Progress)
      : FImage(Image), FBits(Bits), FParams(Params), FProgress(Progress), FAlpha(Image.GetAlphaChannelOrNil()) {}

  // Appends the image to Out, behind whatever it already holds. PrepareIndexes has to run before
  // the palette and the rows, because it decides the palette, the bitmap that Source returns and
  // whether a quantizer picks the indexes.
  void Write(std::vector<Byte>& Out) {
    const Integer w = FImage.GetWidth(), h = FImage.GetHeight();
    // A row 17 pixels wide at 4 bits has 68 bits and takes 12 bytes; its mask row has 17 bits and
    // takes 4.
    const Integer xorLen = IconXorRowLength(w, FBits), andLen = IconAndRowLength(w);
    PrepareIndexes();
    TBmpInfoHeader info;
    info.Width = w, info.Height = 2 * h, info.BitCount = FBits;
    // The image size field as the format's writers have always filled it.
    if (FBits == 1) info.ImageSize = DWord(Int64(h) * xorLen + Int64(w) * h / 8);
    else if (FBits <= 8) info.ImageSize = DWord(Int64(w) * h / 8 + Int64(h) * xorLen);
    // Dots per inch become pixels per metre: 96 / 2.54 * 100 is 3779.5, stored as 3780.
    info.XPelsPerMeter = Integer(Round(FParams->DpiX / 2.54 * 100));
    info.YPelsPerMeter = Integer(Round(FParams->DpiY / 2.54 * 100));
    const size_t at = Out.size();
    Out.resize(at + kBmpInfoHeaderSize);
    info.Write(Out.data() + at);
    // Table entries are four bytes: blue, green, red and a zero. The table has its full 2, 16 or
    // 256 entries, which is what a ColoursUsed of 0 stands for; at 24 and 32 bits it is empty and
    // nothing is added.
    for (const TRGB& c : FPalette) Out.insert(Out.end(), {c.b, c.g, c.r, 0});
    std::vector<Byte> row(static_cast<size_t>(xorLen));
    for (Integer y = h - 1; y >= 0; --y) {
      // ColourRow merges 4-bit pixels with OR and leaves the padding bytes alone, so without this
      // the previous row would show through.
      std::fill(row.begin(), row.end(), 0);
      ColourRow(y, row.data());
      Out.insert(Out.end(), row.begin(), row.end());
    }
    // The buffer changes from the colour row length to the mask row length. The mask follows at
    // every bit count, 32 bits included, where the alpha is also stored in the pixels.
    row.assign(size_t(andLen), 0);
    for (Integer y = h - 1; y >= 0; --y) {
      std::fill(row.begin(), row.end(), 0);
      for (Integer x = 0; x < w; ++x)
        if (SeeThrough(FAlpha, x, y)) SetBitMsbFirst(row.data(), x, true);
      Out.insert(Out.end(), row.begin(), row.end());
    }
  }

 private:
  // The palette and the pixels' indexes for 1, 4 and 8 bits; the colour copy for 24 and 32.
  void PrepareIndexes() {
    const TZVPixelFormat pf = FImage.GetPixelFormat();
    const Integer colours = FBits <= 8 ? 1 << FBits : 0;
    if (FBits == 1) {
      FPalette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
      if (pf != zv1g) FWork = ZVConvertedCopy(FImage, zv1g, FProgress, kICO);
      return;
    }
    if (FBits > 8) {
      if (pf != zv24RGB) FWork = ZVConvertedCopy(FImage, zv24RGB, FProgress, kICO);
      return;
    }
    // FWork and FQuantizer stay null on this path, which tells ColourRow to copy the row's bytes
    // as indexes. A palette using 20 colours fits 8 bits, with the other 236 entries black, but at
    // 4 bits it goes on to the quantizer.
    if (pf == zv8p && FImage.GetPaletteUsed() <= colours) {  // its own palette and indexes
      FPalette.assign(size_t(colours), TRGB{});
      for (Integer i = 0; i < FImage.GetPaletteUsed(); ++i) FImage.GetPaletteEntry(i, FPalette[size_t(i)]);
      return;
    }
    if (pf != zv24RGB) FWork = ZVConvertedCopy(FImage, zv24RGB, FProgress, kICO);
    // Index 0 is black for the transparent pixels; the quantizer's colours follow it.
    TZVArrayOfTRGB found;
    // The quantizer reads Source(), so the 24-bit copy must exist by now. It may find 15 or 255
    // colours, one less than the table holds.
    FQuantizer = std::make_unique<TZVQuantizer>(Source(), found, colours - 1);
    FPalette.assign(size_t(colours), TRGB{});
    // Colour i of the quantizer lands in entry i + 1; ColourRow adds the same 1 to each index it
    // looks up.
    for (Integer i = 0; i < colours - 1 && i < Integer(found.size()); ++i) FPalette[size_t(i) + 1] = found[size_t(i)];
    FParams->FreeColorMap();
    // The caller's params end up with the table of the last image that was quantized.
    FParams->ColorMap = FPalette;
  }
  const TZVBitmap* Source() const { return FWork ? FWork.get() : &FImage; }

  // Fills one row in file layout. Out must be zeroed and xorLen bytes long.
  void ColourRow(Integer Y, Byte* Out) {
    const TZVBitmap* src = Source();
    const Integer w = src->GetWidth();
    const auto* row = static_cast<const Byte*>(src->constScanLine(Y));
    if (FBits == 1) {
      std::memcpy(Out, row, size_t(w + 7) / 8);
      // Clears the bits behind the last pixel. At a width of 10 the second byte is masked with
      // 0xC0, which keeps its top two bits.
      if (w % 8) Out[w / 8] &= Byte(0xFF << (8 - w % 8));
      return;
    }
    if (FBits == 24) {
      std::memcpy(Out, row, size_t(w) * 3);
      return;
    }
    if (FBits == 32) {
      for (Integer x = 0; x < w; ++x) {
        std::memcpy(Out + 4 * x, row + 3 * x, 3);
        // The fourth byte holds the exact alpha level, or 255 when there is no alpha plane.
        Out[4 * x + 3] = FAlpha ? static_cast<const Byte*>(FAlpha->constScanLine(Y))[x] : 255;
      }
      return;
    }
    // This view is only read when a quantizer exists, and then the source is 24-bit. Otherwise the
    // row holds one index byte per pixel.
    const auto* px = reinterpret_cast<const TRGB*>(row);
    for (Integer x = 0; x < w; ++x) {
      Integer index = row[x];
      if (FQuantizer) index = SeeThrough(FAlpha, x, Y) ? 0 : FQuantizer->ColorIndex(px[x]) + 1;
      // The even pixel takes the high half of the byte: indexes 3 and 10 make 0x3A.
      if (FBits == 4) Out[x / 2] |= Byte((index & 15) << ((x & 1) ? 0 : 4));
      else Out[x] = Byte(index);
    }
  }

  TZVBitmap& FImage;
  Integer FBits;
  TIOParams* FParams;
  TZVProgressRecord& FProgress;
  // Not owned; null when the image has no alpha plane.
  const TZVBitmap* FAlpha;
  // Null while the image's own pixels can be used as they are.
  std::unique_ptr<TZVBitmap> FWork;
  std::vector<TRGB> FPalette;
  // Set only when colours had to be reduced to a table; ColourRow tests it to choose how indexes
  // are found.
  std::unique_ptr<TZVQuantizer> FQuantizer;
};

// The bit count of a layout: 8 x 3 is 24, 8 x 4 is 32, 1 and 4 stay, everything else is 8.
Integer LayoutBits(Integer BitsPerSample, Integer SamplesPerPixel) {
  // Layouts an icon image has no form for, such as 16 x 3, end up at 8 bits through the last line.
  if (BitsPerSample == 8 && SamplesPerPixel == 3) return 24;
  if (BitsPerSample == 8 && SamplesPerPixel == 4) return 32;
  if (SamplesPerPixel == 1 && (BitsPerSample == 1 || BitsPerSample == 4)) return BitsPerSample;
  return 8;
}

// The layout of an entry's bit count (15 is written as 24).
void EntryLayout(Integer BitCount, Integer& BitsPerSample, Integer& SamplesPerPixel) {
  BitCountToSampleLayout(BitCount == 15 ? 24 : BitCount, true, BitsPerSample, SamplesPerPixel);
}

// Whether some pixel is neither clear nor opaque, and whether every opaque pixel is black or white.
struct TIconPicture {
  bool Partial = false, BlackAndWhite = true;
};
TIconPicture ScanIconPicture(const TZVBitmap& Picture) {
  TIconPicture p;
  const TZVBitmap* alpha = Picture.GetAlphaChannelOrNil();
  const TZVPixelFormat pf = Picture.GetPixelFormat();
  // Pictures in other formats count as not black and white without a look at their pixels.
  p.BlackAndWhite = pf == zv1g || pf == zv8p || pf == zv8g || pf == zv16g || pf == zv24RGB;
  std::vector<Byte> buffer;
  // The scan stops early only when both answers are final: a partial pixel was found and a colour
  // was found.
  for (Integer y = 0; y < Picture.GetHeight() && (!p.Partial || p.BlackAndWhite); ++y) {
    const Byte* a = alpha ? static_cast<const Byte*>(alpha->constScanLine(y)) : nullptr;
    const TRGB* row =
        p.BlackAndWhite && pf != zv1g ? reinterpret_cast<const TRGB*>(ZVRowAsBGR(Picture, y, buffer)) : nullptr;
    for (Integer x = 0; x < Picture.GetWidth(); ++x) {
      if (a && a[x] != 0 && a[x] != 255) p.Partial = true;
      // The colour of clear and partly clear pixels is ignored. The row is null for a 1-bit
      // picture, which needs no test.
      if (row && (!a || a[x] == 255) && !(row[x] == TRGB{0, 0, 0}) && !(row[x] == TRGB{255, 255, 255}))
        p.BlackAndWhite = false;
    }
  }
  return p;
}

}  // namespace

bool ICOImageHolds(const TZVBitmap& Picture, Integer BitCount) {
  Integer bps = 0, spp = 0;
  // The count takes the same two steps as in WriteICOStream, so the answer is about the layout
  // that would really be written.
  EntryLayout(BitCount, bps, spp);
  const Integer bits = LayoutBits(bps, spp);
  if (bits == 32) return true;
  const TIconPicture p = ScanIconPicture(Picture);
  if (p.Partial) return false;
  if (bits == 24) return true;
  if (bits == 1) return p.BlackAndWhite;
  const Integer colours = (1 << bits) - 1;
  return ZVPictureColours(Picture, colours).Colours <= colours;
}

TSize ICOFittedSize(Integer Width, Integer Height) {
  const Integer longest = std::max(Width, Height);
  // Zero and negative sides also pass unchanged; WriteICOStream refuses them.
  if (longest <= kICOMaxSide) return TSize{Width, Height};
  auto side = [&](Integer V) {
    // 1024 x 300 becomes 256 x 75. For 1000 x 1 the short side would round to 0, and the lower
    // limit keeps it at 1.
    return std::max<Integer>(1, Integer(Round(double(V) * kICOMaxSide / double(longest))));
  };
  return TSize{side(Width), side(Height)};
}

// Builds the whole icon in memory: room for the directory, then the images one after another, then
// the directory entries once sizes and offsets are known. The stream is written in one go at the
// end, so an abort or a failure while encoding leaves it as it was.
void WriteICOStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress,
                    const std::vector<TSize>& Sizes, const std::vector<Integer>& BitCounts) {
  if (Bitmap.IsEmpty()) ZVCodecFail(Progress, kICO, "writing", "the image is empty");
  // No sizes: one image at the bitmap's own size, fitted into the largest an entry holds.
  const std::vector<TSize> sizes =
      Sizes.empty() ? std::vector<TSize>{ICOFittedSize(Bitmap.GetWidth(), Bitmap.GetHeight())} : Sizes;
  for (const TSize& s : sizes) {
    if (s.cx <= 0 || s.cy <= 0)
      ZVCodecFail(Progress, kICO, "writing", "an icon of " + Num(s.cx) + " x " + Num(s.cy) + " pixels cannot be written");
    // The directory holds each side in one byte (0 for 256): larger images would contradict it.
    if (s.cx > kICOMaxSide || s.cy > kICOMaxSide)
      ZVCodecFail(Progress, kICO, "writing",
                  "an icon image holds at most " + Num(kICOMaxSide) + " x " + Num(kICOMaxSide) + " pixels, not " +
                      Num(s.cx) + " x " + Num(s.cy));
  }
  // The directory counts its images in a 16-bit word.
  if (sizes.size() > 65535) ZVCodecFail(Progress, kICO, "writing", Num(Int64(sizes.size())) + " images are too many");
  const Int64 start = Stream->Position();
  // Three images reserve 6 + 3 * 16 = 54 bytes, so the first image starts at offset 54.
  std::vector<Byte> out(size_t(kIconDirHeaderSize + kIconEntrySize * Integer(sizes.size())), 0);
  TIconDirHeader{.Reserved = 0, .Type = 1, .Count = Word(sizes.size())}.Write(out.data());
  Params->FreeColorMap();
  if (Bitmap.GetPixelFormat() == zv1g) Params->BitsPerSample = Params->SamplesPerPixel = 1;
  // Entries without a bit count of their own take the params' layout: a file's holds while the
  // picture fits it.
  if (BitCounts.size() < sizes.size() || std::count(BitCounts.begin(), BitCounts.end(), 0) > 0)
    ZVBoundFileDepth(*Params,
                     [&] { return ICOImageHolds(Bitmap, LayoutBits(Params->BitsPerSample, Params->SamplesPerPixel)); });
  std::vector<TIconDirEntry> entries;
  const double step = 100.0 / double(sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, Integer(Trunc(double(i) * step)));
    if (ZVAborted(Progress)) break;
    // Each size is made from the full bitmap, not from the previous entry, so losses do not add
    // up.
    std::unique_ptr<TZVBitmap> image = Resized(Bitmap, sizes[i], Progress);
    Integer bps = Params->BitsPerSample, spp = Params->SamplesPerPixel;
    const Integer wanted = i < BitCounts.size() ? BitCounts[i] : 0;
    if (wanted != 0) EntryLayout(wanted, bps, spp);
    TIconDirEntry e;
    // Taken before the image is appended: the current length is where it will start.
    e.Offset = DWord(out.size());
    if (Params->ICO_Format == 1) {
      TIOParams png;
      // A copy, so that this entry's layout does not carry over to the next entry through Params.
      png.Assign(Params);
      png.BitsPerSample = bps, png.SamplesPerPixel = spp;
      TMemoryStream encoded;
      std::unique_ptr<TZVMask> mask = ZVAlphaPlaneToMask(*image);
      WritePNGStream(&encoded, *image, &png, mask.get(), Progress);
      const auto* p = static_cast<const Byte*>(encoded.Memory());
      out.insert(out.end(), p, p + encoded.Size());
      e.BitCount = bps * spp;
    } else {
      e.BitCount = LayoutBits(bps, spp);
      TIconImageWriter(*image, e.BitCount, Params, Progress).Write(out);
    }
    e.Size = DWord(out.size() - e.Offset);
    // The low byte is enough: 48 stays 48, and 256 becomes the 0 that stands for it.
    e.WidthByte = sizes[i].cx & 255, e.HeightByte = sizes[i].cy & 255;
    if (e.BitCount == 24 || e.BitCount == 32) {
      e.Planes = 1;
    } else {
      // 4 bits give 16. 8 bits give 256, held at 255 to fit the byte; the inner limit keeps the
      // shift small for a deep PNG layout such as 48 bits.
      e.ColourCount = std::min(1 << std::min(e.BitCount, 8), 255);
      e.BitCount = 0;
    }
    entries.push_back(e);
  }
  // The loop may have stopped between images, so the directory would be incomplete; nothing is
  // written.
  if (ZVAborted(Progress)) return;
  // Sizes and offsets are 32-bit fields, so this must be checked before any of them reaches the
  // stream.
  if (out.size() > 0xFFFFFFFFu) ZVCodecFail(Progress, kICO, "writing", "the icon would pass 4 GB");
  for (size_t i = 0; i < entries.size(); ++i) entries[i].Write(out.data() + kIconDirHeaderSize + kIconEntrySize * i);
  TZVAbortFlag localAbort{false};
  // The write needs a flag to report to; a local one serves when the caller gave none.
  TZVAbortFlag& abort = Progress.Aborting ? *Progress.Aborting : localAbort;
  Stream->SetPosition(start);
  StreamWriteWithErrorFlag(Stream, abort, out.data(), Int64(out.size()));
}

namespace {
// A one-image icon file of the platform icon: 32-bit colour and its AND mask, rows bottom first.
std::vector<Byte> IconFileOf(const TPlatformIcon& Icon) {
  const Integer w = Icon.Width, h = Icon.Height, andLen = Icon.AndRowLength();
  std::vector<Byte> f(size_t(kIconDirHeaderSize + kIconEntrySize + kBmpInfoHeaderSize), 0);
  TIconDirHeader{.Reserved = 0, .Type = 1, .Count = 1}.Write(f.data());
  TIconDirEntry e;
  e.WidthByte = w & 255, e.HeightByte = h & 255, e.ColourCount = 32;
  // For 32 x 32 with mask rows of 4 bytes this is 40 + 4096 + 128 = 4264.
  e.Size = DWord(kBmpInfoHeaderSize + Int64(w) * h * 4 + Int64(andLen) * h);
  e.Offset = kIconDirHeaderSize + kIconEntrySize;
  e.Write(f.data() + kIconDirHeaderSize);
  TBmpInfoHeader info;
  info.Width = w, info.Height = 2 * h, info.BitCount = 32, info.ImageSize = DWord(Int64(w) * h * 4);
  info.Write(f.data() + e.Offset);
  for (Integer y = h - 1; y >= 0; --y)
    for (Integer x = 0; x < w; ++x) {
      const DWord c = Icon.Colour[size_t(y) * size_t(w) + size_t(x)];
      // The low byte goes first, so a value of 0xAARRGGBB is stored as blue, green, red, alpha.
      f.insert(f.end(), {Byte(c), Byte(c >> 8), Byte(c >> 16), Byte(c >> 24)});
    }
  for (Integer y = h - 1; y >= 0; --y) {
    const size_t at = size_t(y) * size_t(andLen);
    // Mask rows the icon does not supply are written as zeros, which mask nothing out.
    if (at + size_t(andLen) <= Icon.AndMask.size()) f.insert(f.end(), Icon.AndMask.begin() + Int64(at), Icon.AndMask.begin() + Int64(at + andLen));
    else f.insert(f.end(), size_t(andLen), 0);
  }
  return f;
}
}  // namespace

bool ConvertIconToBitmap(const TPlatformIcon& Icon, TZVBitmap* Bitmap, TZVIcon256Mode Mode256) {
  if (Icon.Empty() || Icon.Width > 32767 || Icon.Height > 32767) return false;
  const std::vector<Byte> file = IconFileOf(Icon);
  TMemoryStream stream;
  stream.WriteBuffer(file.data(), Int64(file.size()));
  // The reader starts at the current position, which is at the end after the write.
  stream.SetPosition(0);
  TZVBitmap read;
  TIOParams params;
  TZVAbortFlag abort{false};
  TZVProgressRecord progress;
  InitProgressWithoutCallback(&abort, true, progress);
  std::unique_ptr<TZVMask> mask;
  try {
    // Reads into a local bitmap, so that Bitmap is untouched when the reader raises or sets the
    // abort flag.
    ReadICOStream(&stream, &read, &params, false, progress, mask, false, Mode256);
  } catch (const std::exception&) {
    return false;
  }
  if (abort || read.IsEmpty()) return false;
  // The mask is null for an opaque icon; otherwise it has to become the alpha plane before the
  // picture is handed over, as the mask itself ends with this function.
  if (mask) ZVMaskToAlphaPlane(*mask, read);
  Bitmap->RemoveAlphaChannel(false, 0);
  Bitmap->Assign(&read);
  return true;
}
