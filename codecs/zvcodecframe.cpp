/*
 * Gives image readers and writers their common steps: reporting failures, sizing and allocating
 * pictures, expanding rows, and choosing the colours, depth and profile to save. A reader checks
 * the size, allocates, expands rows through the index helpers while counting them, then has the
 * undecoded ones cleared. A writer makes a working copy where its format needs one, leaving the
 * source alone, and takes rows from it as colour triples or bits. Most failures go through
 * ZVCodecFail, which sets the abort flag shared through the progress record before it throws; code
 * that must not throw keeps a reason text instead.
 */
#include "zvcodecframe.h"
#include <cstring>
#include <iterator>
#include <new>
#include <unordered_set>
#include <utility>
#include "Classes.h"
#include "hyzvdefs.h"
#include "private/zvcodecshared.h"
#include "radudizproc_reduce.h"
#include "zvicc.h"
#include "zvioparams.h"
#include "zvmask.h"
#include "zvxBitmaps.h"

void ZVCodecFail(TZVProgressRecord& Progress, const char* Codec, const char* Step, const std::string& Problem) {
  // The flag is set before the throw, so code that watches only the flag also sees the failure.
  // Aborting may be null, and then the exception alone carries it.
  if (Progress.Aborting) *Progress.Aborting = true;
  throw EZVException(std::string(Codec) + " " + Step + ": " + Problem);
}

void ZVCodecRefuseOptions(TZVProgressRecord& Progress, const char* Codec, const char* Step, const std::string& Problem,
                          const TZVOptionsRefusal& Details) {
  if (Progress.Aborting) *Progress.Aborting = true;
  const std::string context = std::string(Codec) + " " + Step;
  throw EZVWriteOptionsError(context + ": " + Problem, context, Details);
}

void ZVCodecFailDataEndsEarly(TZVProgressRecord& Progress, const char* Codec, const char* Step, Int64 Row,
                              Int64 Height) {
  ZVCodecFail(Progress, Codec, Step,
              "the data ends early, in row " + std::to_string(Row) + " of " + std::to_string(Height));
}

void ZVRaiseEmbeddedFailure(TZVProgressRecord& Progress, const char* Codec, const char* Step) {
  if (!ZVAborted(Progress)) return;
  // Reached only with the flag set. An empty reason means the flag was raised without one being
  // kept, as when a user cancels, so a general text stands in.
  const std::string why = ZVTakeReason();
  ZVCodecFail(Progress, Codec, Step, why.empty() ? std::string("reading was stopped") : why);
}

void ZVKeepStreamFailure(const char* Doing) noexcept {
  // Building the text can itself run out of memory, and an exception leaving a noexcept function
  // ends the program. Clearing the reason then also keeps an older, unrelated one from being
  // reported for this failure.
  try {
    ZVKeepReason(std::string(Doing) + " the stream failed (" + ZVCurrentExceptionText() + ")");
  } catch (const std::bad_alloc&) {
    ZVClearReason();  // out of memory: the abort flag alone says it
  }
}

void ZVKeepShortWrite(const TStream& Stream) noexcept {
  try {
    const std::string why = Stream.FailureReason();
    ZVKeepReason(why.empty() ? std::string("the stream took fewer bytes than written") : why);
  } catch (const std::bad_alloc&) {
    ZVClearReason();  // out of memory: the abort flag alone says it
  }
}

void ZVCheckImageSize(const char* Codec, const TZVImageSize& Size, TZVProgressRecord& Progress) {
  const std::string problem = ZVImageSizeProblem(Size);
  if (!problem.empty()) ZVCodecFail(Progress, Codec, "size check", problem);
}

void ZVAllocateImage(TZVBitmap& Bitmap, Int64 Width, Int64 Height, TZVPixelFormat Format, TZVProgressRecord& Progress,
                     const char* Codec, const char* Step) {
  // The limits are tested on the 64-bit values, before the casts to Integer below could cut a huge
  // size down to a plausible one.
  if (!ZVImageSizeWithinLimits(Width, Height))
    ZVCodecFail(Progress, Codec, Step,
                std::to_string(Width) + " x " + std::to_string(Height) + " pixels lie outside the library's limits");
  try {
    Bitmap.AllocateChecked(Integer(Width), Integer(Height), Format);
  } catch (const EZVException& e) {
    ZVCodecFail(Progress, Codec, Step, e.what());
  }
}

TZVRowProgress::TZVRowProgress(TZVProgressRecord& Progress, Int64 Rows, bool OnlyOnChange)
    : FProgress(Progress), FOnlyOnChange(OnlyOnChange) {
  // With no rows the increment is 0, which avoids a division by zero and keeps the percentage at
  // 0.
  FProgress.per1 = Rows > 0 ? 100.0 / static_cast<double>(Rows) : 0;
  FProgress.val = 0;
}

void TZVRowProgress::Step() {
  // The counter advances even without a callback. With 200 rows the increment is 0.5, so rows 1 to
  // 4 give 0, 1, 1, 2; with FOnlyOnChange the second 1 is not reported. FLast starts at -1, so a
  // first 0 is still sent.
  ++FProgress.val;
  if (!FProgress.fOnProgress) return;
  const Integer pct = static_cast<Integer>(Trunc(FProgress.val * FProgress.per1));
  if (FOnlyOnChange && pct == FLast) return;
  FLast = pct;
  FProgress.fOnProgress(FProgress.Sender, pct);
}

void ZVClearRows(TZVBitmap& Bitmap, Integer First, Integer Count, TZVMask* Alpha) {
  // The range is clipped to the picture: First -2 with Count 5 clears rows 0 to 2. A First past
  // the bottom leaves from above to, so both loops do nothing.
  const Integer from = std::max(First, 0), to = std::min(First + std::max(Count, 0), Bitmap.GetHeight());
  const size_t rowLen = static_cast<size_t>(std::max<Int64>(Bitmap.RowLen(), 0));
  for (Integer y = from; y < to; ++y)
    if (void* row = Bitmap.Scanline(y)) std::memset(row, 0, rowLen);
  if (!Alpha) return;
  // The mask may have fewer rows than the picture, so its own height bounds the second loop.
  const Integer alphaTo = std::min(to, Alpha->Height());
  for (Integer y = from; y < alphaTo; ++y)
    if (Byte* a = Alpha->GetScanline(y)) std::memset(a, 0, static_cast<size_t>(Alpha->RowLen()));
  // The cleared rows are now transparent, so the mask may no longer claim to be full. It keeps its
  // flag when no row of it was in range.
  if (alphaTo > from) Alpha->Full = false;
}

void TZVUndecodedRows::ClearRest() {
  // FDone is clamped because a reader may have counted more rows than the picture has.
  const Integer h = FBitmap.GetHeight(), left = h - std::clamp(FDone, 0, h);
  // Marking every row done before clearing makes a second call return at once.
  FDone = h;
  if (left == 0) return;
  // With 10 rows and 7 done, a bottom-up picture still lacks rows 0 to 2, a top-down one rows 7 to
  // 9.
  const Integer first = FBottomUp ? 0 : h - left;
  ZVClearRows(FBitmap, first, left, FAlpha);
  if (FAlphaPlane) {
    ZVClearRows(*FAlphaPlane, first, left);
    // The plane was passed above as a plain bitmap, for which ZVClearRows leaves Full alone, so it
    // is reset here.
    FAlphaPlane->Full = false;
  }
}

void ZVUnpackIndexes(const Byte* Packed, Integer Bits, Integer Width, Byte* Indexes) {
  if (Bits == 8) {
    std::memcpy(Indexes, Packed, static_cast<size_t>(Width));
    return;
  }
  // Bits must be 1, 2 or 4 here, so that pixels never straddle a byte. For 2 bits, the byte 0x1B
  // holds 0, 1, 2, 3: pixel 1 has shift 8 - 2 * 2 = 4, and 0x1B >> 4 masked with 3 gives 1.
  const Integer perByte = 8 / Bits;
  const Byte low = static_cast<Byte>((1 << Bits) - 1);
  for (Integer x = 0; x < Width; ++x) {
    const Integer shift = 8 - Bits * (x % perByte + 1);
    Indexes[x] = static_cast<Byte>((Packed[x / perByte] >> shift) & low);
  }
}

void ZVCheckIndexes(const Byte* Indexes, Integer Width, Integer Count, TZVProgressRecord& Progress,
                    const char* Codec, const char* Step) {
  for (Integer x = 0; x < Width; ++x)
    if (Indexes[x] >= Count)
      ZVCodecFail(Progress, Codec, Step,
                  "pixel index " + Num(Indexes[x]) + " past the " + Num(Count) + "-entry colour table");
}

void ZVMapIndexes(const Byte* Indexes, Integer Width, const TRGB* Map, Integer MapCount, TRGB* Out,
                  TZVProgressRecord& Progress, const char* Codec, const char* Step) {
  // The whole row is checked before anything is written, so the lookup below needs no bounds test
  // and Out stays untouched on failure.
  ZVCheckIndexes(Indexes, Width, MapCount, Progress, Codec, Step);
  for (Integer x = 0; x < Width; ++x) Out[x] = Map[Indexes[x]];
}

void ZVMapIndexAlpha(const Byte* Indexes, Integer Width, const Byte* Alphas, Integer AlphaCount, Byte* Out) {
  for (Integer x = 0; x < Width; ++x) Out[x] = Indexes[x] < AlphaCount ? Alphas[Indexes[x]] : 255;
}

// The result points either into the bitmap or into Buffer, so it holds only until that storage
// changes; reusing Buffer for the next row overwrites it.
const Byte* ZVRowAsBGR(const TZVBitmap& Bitmap, Integer Row, std::vector<Byte>& Buffer, TRGB Bit0, TRGB Bit1) {
  const Byte* src = static_cast<const Byte*>(Bitmap.constScanLine(Row));
  const TZVPixelFormat pf = Bitmap.GetPixelFormat();
  if (pf == zv24RGB) return src;
  const Integer w = Bitmap.GetWidth();
  Buffer.resize(static_cast<size_t>(w) * 3);
  TRGB* out = reinterpret_cast<TRGB*>(Buffer.data());
  for (Integer x = 0; x < w; ++x) {
    switch (pf) {
      case zv1g: out[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? Bit1 : Bit0; break;
      case zv8g: out[x] = TRGB{src[x], src[x], src[x]}; break;
      case zv16g: {
        Word v;
        // Copying the two bytes avoids a misaligned read. Only the high byte of the sample is
        // kept, so 0x12FF becomes 0x12.
        std::memcpy(&v, src + 2 * x, 2);
        const Byte g = static_cast<Byte>(v >> 8);
        out[x] = TRGB{g, g, g};
        break;
      }
      // Every other format is treated as one palette index per byte, so callers must keep formats
      // such as CMYK away from here.
      default: Bitmap.GetPaletteEntry(src[x], out[x]); break;
    }
  }
  return Buffer.data();
}

void ZVClearBitsPastWidth(Byte* Row, Int64 Width) {
  // For Width 10, 0xFF00 >> 2 cut to a byte is 0xC0, which keeps the two used bits of Row[1]. A
  // multiple of 8 has no partial byte, and Row[Width / 8] would then lie past the row.
  if (Width % 8 != 0) Row[Width / 8] &= Byte(0xFF00 >> (Width % 8));
}

std::unique_ptr<TZVBitmap> ZVConvertedCopy(const TZVBitmap& Source, TZVPixelFormat Format,
                                           TZVProgressRecord& Progress, const char* Codec) {
  // The container's conversion leaves pixels alone between equal formats: copy them instead.
  if (Source.GetPixelFormat() == Format) {
    auto same = TZVBitmap::CreateFrom(ZVReadOnlySource(Source));
    if (!same || same->IsEmpty())
      ZVCodecFail(Progress, Codec, "working copy",
                  "cannot allocate " + Num(Source.GetWidth()) + " x " + Num(Source.GetHeight()) + " pixels");
    return same;
  }
  auto copy = std::make_unique<TZVBitmap>(Source.GetWidth(), Source.GetHeight(), Format);
  if (copy->IsEmpty())
    ZVCodecFail(Progress, Codec, "working copy",
                "cannot allocate " + Num(Source.GetWidth()) + " x " + Num(Source.GetHeight()) + " pixels");
  copy->CopyConvertFrom(&Source);
  return copy;
}

bool TZVOneBitPage::BlackAndWhite() const {
  return Colour0 == MakeRGB(0, 0, 0) && Colour1 == MakeRGB(255, 255, 255);
}

TZVOneBitPage ZVOneBitPage(const TZVBitmap& Source, TZVProgressRecord& Progress, const char* Codec) {
  TZVOneBitPage page;
  page.Image = &Source;
  // The page only borrows Source here and Own stays null, so Source must outlive the page.
  if (Source.GetPixelFormat() == zv1g) return page;
  TRGB c0{}, c1{};
  if ((page.Own = ExtractTwoColorBitmap(&Source, c0, c1))) {
    page.Colour0 = c0, page.Colour1 = c1;
  } else if (TRGB only{}; SingleColorOf(&Source, only)) {
    // Every bit 0 in the one colour; white stays the set bit of black and white.
    page.Own = std::make_unique<TZVBitmap>(Source.GetWidth(), Source.GetHeight(), zv1g);
    if (page.Own->IsEmpty())
      ZVCodecFail(Progress, Codec, "working copy",
                  "cannot allocate " + Num(Source.GetWidth()) + " x " + Num(Source.GetHeight()) + " pixels");
    // White keeps the default colours with all bits set, so the page still counts as black and
    // white. Any other single colour becomes Colour0 over zero bits; for black that changes
    // nothing.
    const bool white = only == MakeRGB(255, 255, 255);
    for (Integer y = 0; y < page.Own->GetHeight(); ++y)
      std::memset(page.Own->GetScanline(y), white ? 0xFF : 0, size_t(page.Own->GetRowLen()));
    if (!white) page.Colour0 = only;
  } else {
    page.Own = ZVConvertedCopy(Source, zv1g, Progress, Codec);
  }
  // Image points to the heap object that Own holds, so it stays valid when the page is moved to
  // the caller.
  page.Image = page.Own.get();
  return page;
}

bool ZVAnyTransparentPixel(const TZVBitmap& Bitmap) {
  const TZVBitmap* plane = Bitmap.GetAlphaChannelOrNil();
  if (!plane) return false;
  for (Integer y = 0; y < plane->GetHeight(); ++y) {
    const Byte* a = static_cast<const Byte*>(plane->constScanLine(y));
    if (std::any_of(a, a + plane->GetWidth(), [](Byte V) { return V != 255; })) return true;
  }
  return false;
}

std::unique_ptr<TZVBitmap> ZVVisibleColoursCopy(const TZVBitmap& Source,
                                                const std::function<const Byte*(Integer)>& AlphaRow,
                                                TZVProgressRecord& Progress, const char* Codec) {
  const Integer w = Source.GetWidth(), h = Source.GetHeight();
  bool any = false;
  TRGB first{};
  // Finds the first opaque pixel in reading order, the fallback for rows without one. AlphaRow is
  // asked again for these rows below, so it must give the same answer twice.
  for (Integer y = 0; y < h && !any; ++y) {
    const Byte* a = AlphaRow(y);
    for (Integer x = 0; x < w; ++x)
      if (a[x] == 255) {
        first = Source.GetPixelAsRGB(x, y);
        any = true;
        break;
      }
  }
  if (!any) return nullptr;
  auto copy = ZVConvertedCopy(Source, zv24RGB, Progress, Codec);
  for (Integer y = 0; y < h; ++y) {
    const Byte* a = AlphaRow(y);
    auto* row = static_cast<TRGB*>(copy->GetScanline(y));
    Integer last = -1;  // the last opaque pixel met
    for (Integer x = 0; x < w; ++x) {
      // With alphas 0, 255, 0, 255, pixel 0 takes the colour of pixel 1 once that is reached, and
      // pixel 2 takes it as well. Opaque pixels are never changed, so copying from row[last] is
      // always copying an original colour.
      if (a[x] == 255) {
        if (last < 0)
          for (Integer i = 0; i < x; ++i) row[i] = row[x];  // the pixels before the first opaque one
        last = x;
      } else if (last >= 0) {
        row[x] = row[last];
      }
    }
    if (last < 0)
      for (Integer x = 0; x < w; ++x) row[x] = first;
  }
  return copy;
}

// When Keep is false the returned reference is to the object in Copy, so Copy must live as long as
// the reference is used. When Keep is true Copy is left as it was.
const TZVBitmap& ZVWriterImage(const TZVBitmap& Source, bool Keep, std::unique_ptr<TZVBitmap>& Copy) {
  if (Keep) return Source;
  Copy = TZVBitmap::CreateFrom(ZVReadOnlySource(Source));
  Copy->ConvertPixelFormat(zv24RGB);
  return *Copy;
}

std::unique_ptr<TZVBitmap> ZVFlattenedCopy(const TZVBitmap& Source, TColor Background, TZVProgressRecord& Progress,
                                           const char* Codec) {
  auto copy = TZVBitmap::CreateFrom(ZVReadOnlySource(Source));
  if (!copy || copy->IsEmpty())
    ZVCodecFail(Progress, Codec, "working copy",
                "cannot allocate " + Num(Source.GetWidth()) + " x " + Num(Source.GetHeight()) + " pixels");
  copy->RemoveAlphaChannel(true, Background);
  return copy;
}

TZVPageColors ZVPageColorsOf(TZVPixelFormat Format) {
  switch (Format) {
    case zv1g: case zv8g: case zv16g: case zv32f: return TZVPageColors::Grey;
    case zvCMYK: return TZVPageColors::CMYK;
    case zvCIELab: return TZVPageColors::Lab;
    default: return TZVPageColors::RGB;
  }
}

Integer ZVPaletteBits(const TIOParams& Params) {
  const Integer bps = Params.BitsPerSample, spp = Params.SamplesPerPixel;
  if (spp <= 1 || bps <= 0 || ZVDepthIsApplications(Params)) return bps;
  // 5 bits by 3 samples gives 15, cut to 8; 1 by 3 gives 3. The product is formed in 64 bits so
  // that large values cannot overflow before the cut.
  return Integer(std::min<Int64>(8, Int64(bps) * spp));
}

bool ZVDepthIsApplications(const TIOParams& Params) {
  return Params.SetByApplication(&TIOParamsFields::BitsPerSample) ||
         Params.SetByApplication(&TIOParamsFields::SamplesPerPixel);
}

bool ZVBoundFileDepth(TIOParams& Params, const std::function<bool()>& Fits) {
  if (ZVDepthIsApplications(Params) || Fits()) return false;
  Params.BitsPerSample = 8;
  Params.SamplesPerPixel = 3;
  return true;
}

TZVPictureColours ZVPictureColours(const TZVBitmap& Bitmap, Integer Limit, TZVShownPixels Shown) {
  TZVPictureColours c;
  const TZVBitmap* plane = Bitmap.GetAlphaChannelOrNil();
  c.Transparent = ZVAnyTransparentPixel(Bitmap);
  const Byte least = Shown == TZVShownPixels::Opaque ? 255 : 1;  // the alpha of a pixel shown, at least
  const TZVPixelFormat pf = Bitmap.GetPixelFormat();
  // These formats must return before the loop, since ZVRowAsBGR would read their bytes as palette
  // indexes.
  if (pf != zv1g && pf != zv8p && pf != zv8g && pf != zv16g && pf != zv24RGB) {
    c.Colours = Limit + 1;
    c.Grey = false;
    return c;
  }
  std::unordered_set<DWord> seen;
  seen.reserve(size_t(std::max<Integer>(Limit, 0)) * 2 + 2);
  std::vector<Byte> buffer;
  // Keys use only the low 24 bits, so this value matches no colour and the first pixel is always
  // examined. Later, runs of one colour skip the set lookup.
  DWord last = 0xFFFFFFFF;
  for (Integer y = 0; y < Bitmap.GetHeight(); ++y) {
    const TRGB* row = reinterpret_cast<const TRGB*>(ZVRowAsBGR(Bitmap, y, buffer));
    const Byte* a =
        c.Transparent && Shown != TZVShownPixels::All ? static_cast<const Byte*>(plane->constScanLine(y)) : nullptr;
    for (Integer x = 0; x < Bitmap.GetWidth(); ++x) {
      if (a && a[x] < least) continue;
      const TRGB& p = row[x];
      const DWord key = DWord(p.r) << 16 | DWord(p.g) << 8 | p.b;
      if (key == last) continue;
      last = key;
      if (p.r != p.g || p.g != p.b) c.Grey = false;
      if (c.Colours <= Limit && seen.insert(key).second) ++c.Colours;
      // Colours stops at Limit + 1, but the scan goes on while all pixels seen are grey, because a
      // later one may still change Grey. Once both answers are settled, the rest need not be read.
      if (c.Colours > Limit && !c.Grey) return c;
    }
  }
  return c;
}

const TZVICC* ZVProfileToEmbed(const TIOParams& Params, TZVPageColors Colors) {
  const TZVICC* profile = Params.InputICCProfileOrNull();
  if (!profile || profile->RawSize() <= 0 || profile->TransformApplied()) return nullptr;
  // The profile's own colour format codes: BGR, stored CMYK, CIELab, grey.
  static constexpr Integer kCodes[] = {5, 1, 2, 4};
  static_assert(std::size(kCodes) == size_t(TZVPageColors::Lab) + 1);
  return profile->MatchesColorFormat(kCodes[size_t(Colors)]) ? profile : nullptr;
}

void ZVMaskToAlphaPlane(TZVMask& Mask, TZVBitmap& Bitmap) { Bitmap.GetAlphaChannel()->SetFromMask(&Mask); }

std::unique_ptr<TZVMask> ZVAlphaPlaneToMask(const TZVBitmap& Bitmap) {
  const TZVBitmap* plane = Bitmap.GetAlphaChannelOrNil();
  // The Full flag is taken at its word here, whereas ZVAnyTransparentPixel reads the samples.
  if (plane == nullptr || plane->Full) return nullptr;
  const Integer w = plane->GetWidth(), h = plane->GetHeight();
  auto mask = std::make_unique<TZVMask>();
  mask->Allocate(w, h, 8);
  // Rows are copied one at a time and only w bytes each, so the two images may differ in row
  // padding.
  for (Integer y = 0; y < h; ++y) std::memcpy(mask->GetScanline(y), plane->constScanLine(y), static_cast<size_t>(w));
  mask->Full = false;
  return mask;
}
