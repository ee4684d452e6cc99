// The TIFF writer: one page as a new little-endian file or inserted into an existing one.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include "Classes.h"
#include "private/zvtiffwrite_private.h"
#include "radudizproc_colour.h"
#include "radudizproc_reduce.h"
#include "zvannot.h"
#include "zvbinary.h"
#include "zvcodecframe.h"
#include "zvfilebuf.h"
#include "zvicc.h"
#include "zvioparams.h"
#include "zvmarkers.h"
#include "zvquant.h"
#include "zvsettings.h"
#include "zvstreamhelpers.h"
#include "zvtiff.h"
#include "zvtiffdir.h"
#include "zvxBitmaps.h"

using namespace tiffwrite;

namespace {

constexpr const char* kTIFF = "TIFF";

// The stream seen from the TIFF's first byte: every offset the page writes counts from there,
// also when the TIFF starts inside a larger stream.
class TWindowStream : public TStream {
 public:
  explicit TWindowStream(TStream* Base) : FBase(Base), FOrigin(Base->Position()) {}
  Int64 Read(void* Buffer, Int64 Count) override { return FBase->Read(Buffer, Count); }
  Int64 Write(const void* Buffer, Int64 Count) override { return FBase->Write(Buffer, Count); }
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override {
    if (Origin == soBeginning) return FBase->Seek(FOrigin + Offset, soBeginning) - FOrigin;
    return FBase->Seek(Offset, Origin) - FOrigin;
  }
  Int64 Size() override { return FBase->Size() - FOrigin; }
  std::string FailureReason() const override { return FBase->FailureReason(); }

 private:
  TStream* FBase;
  Int64 FOrigin;
};

// The layout rules, in their order, on the parameters' values.
void NormaliseLayout(const TZVBitmap& Source, TIOParams& P) {
  auto& bps = P.BitsPerSample;
  auto& spp = P.SamplesPerPixel;
  auto& pi = P.TIFF_PhotometInterpret;
  auto& c = P.TIFF_Compression;
  const TZVPixelFormat pf = Source.PixelFormat();
  const bool alpha = Source.HasAlphaChannel();
  if (c == 7) {
    bps = 8;
    if (spp != 1 && spp != 3) spp = 3;
  }
  if (pf == zv1g && spp == 1 && bps == 1) pi = 1;
  if (pf == zv24RGB && spp == 1 && bps == 1) pi = 1;
  if (pf == zv24RGB && spp <= 2 && bps == 8 && !alpha) pi = 3, spp = 1;
  if (pf == zv24RGB && spp <= 2 && bps == 8 && alpha) pi = 2, spp = 4, bps = 8, c = 0;
}

// The rules that depend on the working bitmap (after any bilevel or palette choice).
void NormaliseForWorking(TZVPixelFormat Working, TIOParams& P) {
  auto& bps = P.BitsPerSample;
  auto& spp = P.SamplesPerPixel;
  auto& pi = P.TIFF_PhotometInterpret;
  if (pi == 3 && spp > 1) pi = 2;
  if (Working == zvRGB48) spp = 3, bps = 16, pi = 2;
  if (bps > 8 && spp != 1) spp = 3, bps = 8, pi = 2;
  if ((pi == 0 || pi == 1) && bps == 8 && spp == 3) pi = 2;
  if (pi == 2 && spp == 1 && bps == 1) pi = 1;
  if (pi == 6 && P.TIFF_Compression != 7) pi = 2;
  if (pi == 2 && spp > 3) spp = 3;
  if (Working == zvRGB48) spp = 3, bps = 16, pi = 2;
  if (Working == zvCMYK) spp = 4, bps = 8, pi = 5;
}

struct TPage {
  const TZVBitmap* Working = nullptr;
  std::unique_ptr<TZVBitmap> Own;  // a working copy, when one was made
  std::unique_ptr<TZVQuantizer> Quantizer;
  TZVArrayOfTRGB Palette;

  TZVBitmap& Writable() {
    if (!Own) {
      Own = std::make_unique<TZVBitmap>();
      Own->Assign(ZVReadOnlySource(*Working));
      Working = Own.get();
    }
    return *Own;
  }
  void Take(std::unique_ptr<TZVBitmap> B) {
    Own = std::move(B);
    Working = Own.get();
  }
};

// A page of 8-bit CIELab samples in strips (JPEG pages take their colours from the JPEG colour space).
bool LabPage(const TIOParams& P) {
  return P.TIFF_PhotometInterpret == 7 && P.SamplesPerPixel == 3 && P.BitsPerSample == 8 && P.TIFF_Compression != 6 &&
         P.TIFF_Compression != 7;
}

bool JPEGPage(const TIOParams& P) { return P.TIFF_Compression == 6 || P.TIFF_Compression == 7; }

// Formats without a TIFF layout of their own are written as 24-bit colour (alpha kept); a CIELab
// image asked for as CIELab keeps its own samples.
void PrepareSource(const TZVBitmap& Bitmap, const TIOParams& P, TPage& Page, TZVProgressRecord& Progress) {
  Page.Working = &Bitmap;
  if (Bitmap.PixelFormat() == zvCIELab && LabPage(P)) return;
  if (Bitmap.PixelFormat() != zvCIELab && Bitmap.PixelFormat() != zv32RGBA) return;
  Page.Take(ZVConvertedCopy(Bitmap, zv24RGB, Progress, kTIFF));
}

// A palette or grey page of a file's depth holds while the picture fits it: its colours in the
// entries (fewer than 8 bits hold no transparency), or greys at 16 bits. A JPEG page of one sample
// is grey: it holds a grey picture (a transparent one goes out as colour with alpha, uncompressed).
void BoundFileDepth(const TZVBitmap& Picture, TIOParams& P) {
  const Integer b = P.BitsPerSample;
  if (P.SamplesPerPixel > 2 || b < 1 || b > 16 || (b > 8 && b != 16)) return;
  const TZVPixelFormat pf = Picture.PixelFormat();
  if (pf == zv8g || pf == zv16g || pf == zv32f) return;
  ZVBoundFileDepth(P, [&] {
    if (JPEGPage(P)) {
      const TZVPictureColours c = ZVPictureColours(Picture, 0);
      return c.Grey || c.Transparent;
    }
    if (b >= 8) {
      // 8 bits keep transparency as colour with alpha; 16 bits hold greys.
      const TZVPictureColours c = ZVPictureColours(Picture, 256);
      return b == 8 ? c.Transparent || c.Grey || c.Colours <= 256 : !c.Transparent && (c.Grey || c.Colours <= 256);
    }
    const Integer entries = 1 << (b == 3 ? 4 : b > 4 ? 8 : b);
    const TZVPictureColours c = ZVPictureColours(Picture, entries);
    return !c.Transparent && c.Colours <= entries;
  });
}

void ChooseWorking(TPage& Page, TIOParams& P, TZVProgressRecord& Progress) {
  const TZVBitmap& src = *Page.Working;
  if (P.SamplesPerPixel == 1 && P.BitsPerSample >= 1 && P.BitsPerSample < 8 && !JPEGPage(P)) {
    // Palette and grey pages of 1, 2, 4 or 8 bits are the ones readers take: another count goes
    // to the next of them.
    const Integer b = P.BitsPerSample;
    P.BitsPerSample = b == 3 ? 4 : b > 4 ? 8 : b;
  }
  bool bilevel = P.BitsPerSample == 1 && P.SamplesPerPixel == 1 && P.TIFF_PhotometInterpret <= 1;
  if (bilevel && src.PixelFormat() != zv1g) {
    TZVOneBitPage page = ZVOneBitPage(src, Progress, kTIFF);
    if (page.BlackAndWhite()) {
      Page.Take(std::move(page.Own));
    } else {
      // One or two colours other than black and white keep them on a 1-bit palette page.
      bilevel = false;
      P.TIFF_PhotometInterpret = 3;
      if (src.PixelFormat() != zv24RGB) Page.Take(ZVConvertedCopy(src, zv24RGB, Progress, kTIFF));
    }
  } else if (!bilevel && src.PixelFormat() == zv1g) {
    // A JPEG page of a bilevel image is grey, as those of grey images are.
    Page.Take(ZVConvertedCopy(src, JPEGPage(P) ? zv8g : zv24RGB, Progress, kTIFF));
  }
  // Single-sample images asked for as CIELab become colour first: their grey or palette
  // samples have no CIELab form of their own.
  const bool single = Page.Working->PixelFormat() == zv8g || Page.Working->PixelFormat() == zv16g ||
                      Page.Working->PixelFormat() == zv32f || Page.Working->PixelFormat() == zv8p;
  if (single && LabPage(P)) Page.Take(ZVConvertedCopy(*Page.Working, zv24RGB, Progress, kTIFF));
  const TZVPixelFormat pf = Page.Working->PixelFormat();
  // Grey and float images are written as grey samples of their own depth; a JPEG page holds 8 bits.
  if (pf == zv8g || pf == zv16g || pf == zv32f) {
    P.SamplesPerPixel = 1, P.TIFF_PhotometInterpret = 1;
    P.BitsPerSample = JPEGPage(P) ? 8 : PixelFormatBits(pf);
    return;
  }
  if (pf == zv8p) {
    P.SamplesPerPixel = 1, P.TIFF_PhotometInterpret = 3;
    if (P.BitsPerSample != 1 && P.BitsPerSample != 2 && P.BitsPerSample != 4) P.BitsPerSample = 8;
    if (P.TIFF_Compression != 5 && P.TIFF_Compression != 8 && P.TIFF_Compression != 9) P.TIFF_Compression = 0;
    return;
  }
  const bool palette = P.SamplesPerPixel == 1 && (P.BitsPerSample <= 8 || P.BitsPerSample == 16) &&
                       (P.BitsPerSample > 1 || P.TIFF_PhotometInterpret == 3);
  if (palette && pf == zv24RGB) {
    // No index or grey level fits in fewer bits (nor could the colour count be taken from them).
    if (P.BitsPerSample < 1)
      ZVCodecFail(Progress, kTIFF, "layout",
                  std::to_string(P.BitsPerSample) + " bits per sample cannot hold a palette or grey page");
    // Greys on the ramp of the depth's levels (or reduced to it) are a grey page whose samples are
    // the levels; other pictures, greys that the ramp does not hold among them, a palette page.
    const Integer n = std::min(1 << std::min<Integer>(P.BitsPerSample, 8), 256);
    Page.Quantizer = std::make_unique<TZVQuantizer>(Page.Working, Page.Palette, n);
    if (Page.Quantizer->IsGreyRamp()) {
      P.TIFF_PhotometInterpret = 1;
      if (P.BitsPerSample > 8) P.BitsPerSample = 16;
    } else {
      P.TIFF_PhotometInterpret = 3;
      if (P.TIFF_Compression != 5 && P.TIFF_Compression != 8 && P.TIFF_Compression != 9) P.TIFF_Compression = 0;
      if (P.BitsPerSample == 16) P.BitsPerSample = 8;
    }
  } else if ((P.SamplesPerPixel == 1 || P.SamplesPerPixel == 4) && pf == zv24RGB &&
             P.TIFF_PhotometInterpret != 5) {
    // A CIELab page read with its alpha (4 samples) is saved as CIELab again: the alpha is the image's.
    if (P.TIFF_PhotometInterpret == 7 && P.SamplesPerPixel == 4 && P.BitsPerSample == 8) P.SamplesPerPixel = 3;
    else P.SamplesPerPixel = 3, P.BitsPerSample = 8, P.TIFF_PhotometInterpret = 2;
  }
}

// The colour space of a JPEG page's stream, which its photometric, samples and bits then say. A
// grey or bilevel image is a grey page whatever was asked: a colour photometric over its one
// sample is a file no reader takes. Old-style JPEG colour is YCbCr: readers decode its three
// components as YCbCr whatever the page says and take no four. YCCK has no photometric of its
// own and is written as RGB, as is any colour space the JPEG writer does not know.
Byte JPEGPageColorSpace(TZVPixelFormat Working, Byte Compression, Byte Asked) {
  if (Working == zv1g || Working == zv8g || Working == zv16g || Working == zv32f) return 1;
  if (Compression == 6) return Asked == 1 ? 1 : 2;
  return Asked <= 3 ? Asked : 0;
}

void FillContext(TPage& Page, TIOParams& P, TTIFFWriterContext& C, TZVProgressRecord& Progress) {
  static constexpr Integer kCodes[] = {1, 2, 3, 3, 4, 5, 6, 7, 32773, 32946, 32946};
  const Byte c = P.TIFF_Compression;
  const Byte pi = P.TIFF_PhotometInterpret;
  C.Params = &P;
  C.Photometric = pi <= 1 ? 1 : pi == 3 ? 3 : pi == 5 ? 5 : pi == 7 ? 7 : 2;
  if (pi == 5) P.SamplesPerPixel = 4;
  C.Compression = c < 11 ? kCodes[c] : 1;
  bool complement = false;
  const Byte photometric = C.Photometric;
  if (c >= 1 && c <= 4) C.Photometric = 0, complement = true, C.TwoDimensional = c == 3;
  if (c == 5) {
    C.Predictor = 2;
    C.LZWCompress = TIFFLZWCompressOf(&P);
    if (!C.LZWCompress) C.Compression = 1, C.Predictor = 1;
  }
  if (c == 6 || c == 7) {
    C.JPEGQuality = P.TIFF_JPEGQuality;
    C.JPEGColorSpace = JPEGPageColorSpace(Page.Working->PixelFormat(), c, P.TIFF_JPEGColorSpace);
    static constexpr Byte kPhotometrics[] = {2, 1, 6, 5};
    C.Photometric = kPhotometrics[C.JPEGColorSpace];
  }
  C.FillOrder = P.TIFF_FillOrder == 2 ? 2 : 1;
  const TZVPixelFormat pf = Page.Working->PixelFormat();
  if (pf != zv1g && (C.Compression == 2 || C.Compression == 3 || C.Compression == 4)) {
    C.Compression = 1, complement = false;
    C.Photometric = photometric;
  }
  if (!(P.BitsPerSample == 8 && (P.SamplesPerPixel == 1 || P.SamplesPerPixel == 3) && C.Photometric != 1 &&
        C.Photometric != 3 && !Page.Working->HasAlphaChannel() && (pf == zv24RGB || pf == zvCIELab)))
    C.Predictor = 1;
  // CMYK pages come from a CMYK copy; CIELab rows are converted one by one by the strip writer.
  if (pf == zv24RGB && C.Photometric == 5 && C.Compression != 6 && C.Compression != 7)
    Page.Take(ZVConvertedCopy(*Page.Working, zvCMYK, Progress, kTIFF));
  if (complement) InvertBitmapBits(&Page.Writable());
  C.BitsPerSample = P.BitsPerSample;
  if (Page.Working->PixelFormat() == zv8p) {
    C.ColorMap.resize(size_t(std::min(1 << C.BitsPerSample, 256)));
    for (Integer i = 0; i < Integer(C.ColorMap.size()) && i < Page.Working->GetPaletteUsed(); ++i)
      Page.Working->GetPaletteEntry(i, C.ColorMap[size_t(i)]);
  } else if (Page.Quantizer) {
    C.ColorMap.assign(Page.Palette.begin(), Page.Palette.end());
    C.ColorMap.resize(size_t(std::min(1 << C.BitsPerSample, 256)));
    TZVQuantizer* q = Page.Quantizer.get();
    C.ColorIndex = [q](const TRGB& Color) { return q->ColorIndex(Color); };
  }
}

bool JPEGCompressed(const TTIFFWriterContext& C) {
  return C.Compression == tiffcomp::JPEG || C.Compression == tiffcomp::OldJPEG;
}

// The colour samples of a pixel (without alpha): a JPEG page's are those of its stream, whatever
// the image's format.
Word ColourSamples(const TZVBitmap& W, const TTIFFWriterContext& C) {
  if (JPEGCompressed(C)) return Word(SamplesOfPhotometric(C.Photometric));
  switch (W.PixelFormat()) {
    case zv1g: case zv8p: case zv8g: case zv16g: case zv32f: return 1;
    case zvCMYK: return 4;
    case zvRGB48: return 3;
    default: return C.Photometric == 1 || C.Photometric == 3 ? 1 : C.Photometric == 5 ? 4 : 3;
  }
}

void BitsTagValue(const TZVBitmap& W, const TTIFFWriterContext& C, std::vector<Word>& Values) {
  // The depth the strip writer gives each sample, once per colour sample; the alpha at the colour's depth.
  Values.assign(ColourSamples(W, C) + (C.WriteAlpha ? 1 : 0), Word(WrittenSampleBits(W, C)));
}

Word PhotometricTag(const TZVBitmap& W, const TTIFFWriterContext& C) {
  if (W.PixelFormat() == zv1g) return C.Photometric == 0 ? 0 : 1;
  switch (C.Photometric) {
    case 1: case 3: case 5: case 6: return C.Photometric;
    case 7: return 8;
    default: return 2;
  }
}

// One out-of-line data block at the next even position, and its entry.
void AddBlock(TZVTIFFIFDWriter& W, TStream* S, TZVAbortFlag& Abort, Word Tag, Word Type, DWord Count,
              const std::vector<Byte>& Data) {
  if (Data.empty()) return;
  bool error = false;
  const Int64 at = WordAlignStream(S, error);
  StreamWriteWithErrorFlag(S, error, Data.data(), Int64(Data.size()));
  if (error) Abort = true;
  if (Data.size() <= 4) {
    DWord inline4 = 0;
    std::memcpy(&inline4, Data.data(), Data.size());
    W.AddEntry(Tag, Type, Count, inline4);  // little-endian host: the bytes stand as written
    return;
  }
  W.AddEntry(Tag, Type, Count, DWord(at));
}

// The colours the page's samples hold, by its photometric tag.
TZVPageColors PageColors(Word Photometric) {
  switch (Photometric) {
    case 0: case 1: return TZVPageColors::Grey;
    case 5: return TZVPageColors::CMYK;
    case 8: return TZVPageColors::Lab;
    default: return TZVPageColors::RGB;
  }
}

void WriteMetadataTags(TZVTIFFIFDWriter& W, TStream* S, TIOParams& P, TZVPageColors Colors, TZVAbortFlag& Abort) {
  if (P.IPTC_Info) {
    std::vector<Byte> iptc = P.IPTC_Info->BuildBlock(false);
    // The LONG count covers whole values: the block is padded to them.
    const DWord count = DWord((iptc.size() + 3) / 4);
    iptc.resize(size_t(count) * 4, 0);
    AddBlock(W, S, Abort, 33723, 4, count, iptc);
  }
  AddBlock(W, S, Abort, 700, 1, DWord(P.XMP_Text.size()), std::vector<Byte>(P.XMP_Text.begin(), P.XMP_Text.end()));
  if (const TZVImagingAnnot* a = P.ImagingAnnotationsOrNull()) {
    const std::vector<Byte> data = a->SaveToTagData();
    AddBlock(W, S, Abort, 32932, 1, DWord(data.size()), data);
  }
  if (P.RadudizAnnotations) {
    const std::vector<Byte> data = P.RadudizAnnotations->SaveToTagData();
    AddBlock(W, S, Abort, Word(GetGlobalSettings()->AnnotationTiffTag), 1, DWord(data.size()), data);
  }
  const TZVICC* icc = ZVProfileToEmbed(P, Colors);
  if (icc && icc->HasProfile()) {
    TMemoryStream m;
    icc->SaveToStream(&m, true);
    const Byte* d = static_cast<const Byte*>(m.Memory());
    AddBlock(W, S, Abort, 34675, 7, DWord(m.Size()), std::vector<Byte>(d, d + m.Size()));
  }
  const auto& res = P.TIFF_PhotoshopImageResources;
  AddBlock(W, S, Abort, 34377, 1, DWord(res.size()), std::vector<Byte>(res.begin(), res.end()));
  const auto& src = P.TIFF_PhotoshopImageSourceData;
  AddBlock(W, S, Abort, 37724, 7, DWord(src.size()), std::vector<Byte>(src.begin(), src.end()));
}

// The image's resolution on one axis: the real value that a file or the application gave, where
// it refines the whole DPI (72.5 for 72, kept exactly), else the DPI.
double PageResolution(double Exif, Integer Dpi) { return Exif != 0 && std::trunc(Exif) == Dpi ? Exif : double(Dpi); }

void WriteDescriptiveTags(TZVTIFFIFDWriter& W, TStream* S, TIOParams& P, TZVAbortFlag& Abort) {
  bool error = false;
  const bool exif = P.EXIF_HasEXIFData;
  if (exif) WriteEXIFTags(W, S, &P, error);
  else if (!P.TIFF_ImageDescription.empty()) W.AddAscii(S, error, 270, P.TIFF_ImageDescription);
  // A page has a resolution, the image's own where EXIF data names none.
  const bool x = !exif || P.EXIF_XResolution == 0, y = !exif || P.EXIF_YResolution == 0;
  if (x) W.AddRational(S, error, 282, nullptr, PageResolution(P.EXIF_XResolution, P.DpiX));
  if (y) W.AddRational(S, error, 283, nullptr, PageResolution(P.EXIF_YResolution, P.DpiY));
  if (x && y) W.AddShort(296, 2, nullptr);
  if (error) Abort = true;
}

void WriteImageTags(TZVTIFFIFDWriter& W, TTIFFOutput& Out, TPage& Page, TIOParams& P, TTIFFWriterContext& C,
                    TZVProgressRecord& Progress) {
  const TZVBitmap& bmp = *Page.Working;
  bool error = false;
  W.AddLong(256, DWord(bmp.Width()));
  W.AddLong(257, DWord(bmp.Height()));
  if (!P.TIFF_DocumentName.empty()) W.AddAscii(Out.Stream, error, 269, P.TIFF_DocumentName);
  if (C.Compression >= 2 && C.Compression <= 4) {
    W.AddShort(266, Word(C.FillOrder), nullptr);
    W.AddShort(284, 1, nullptr);
    W.AddShort(327, 0, nullptr);
  }
  W.AddShort(259, Word(C.Compression), nullptr);
  if (C.Compression == 6) WriteTIFFOldJPEG(Out, bmp, W, Progress, C);
  else WriteTIFFStrips(Out, bmp, W, Progress, C);
  // The alpha choice is the strip writer's: the depth tag follows it.
  std::vector<Word> bits;
  BitsTagValue(bmp, C, bits);
  if (bits.size() == 1) W.AddShort(258, bits[0], nullptr);
  else W.AddShortArray(Out.Stream, error, 258, bits);
  if (bmp.PixelFormat() == zv32f && !JPEGCompressed(C)) W.AddShort(339, 3, nullptr);  // a JPEG page holds integers
  const Word photometric = PhotometricTag(bmp, C);
  W.AddShort(262, photometric, nullptr);
  // The samples are CIELab of D65 white: said so, since readers assume D50 without the tag.
  if (photometric == 8) W.AddRationalArray(Out.Stream, error, 318, {0.3127, 0.3290});
  if (error) Out.Abort = true;
}

void WriteLateTags(TZVTIFFIFDWriter& W, TTIFFOutput& Out, TPage& Page, TIOParams& P, TTIFFWriterContext& C) {
  const TZVBitmap& bmp = *Page.Working;
  bool error = false;
  // The samples are not premultiplied: unassociated alpha, so readers do not divide them again.
  if (C.WriteAlpha) W.AddShort(338, 2, nullptr);
  const Word spp = Word(ColourSamples(bmp, C) + (C.WriteAlpha ? 1 : 0));
  W.AddShort(277, spp, nullptr);
  if (C.Predictor == 2) W.AddShort(317, 2, nullptr);
  if (!P.TIFF_PageName.empty()) W.AddAscii(Out.Stream, error, 285, P.TIFF_PageName);
  if (P.TIFF_XPos != 0) W.AddRational(Out.Stream, error, 286, nullptr, double(P.TIFF_XPos));
  if (P.TIFF_YPos != 0) W.AddRational(Out.Stream, error, 287, nullptr, double(P.TIFF_YPos));
  if (C.Compression == 3) W.AddLong(292, C.TwoDimensional ? 1 : 0);
  if (C.Compression == 4) W.AddLong(292, 0);
  if (C.Compression == 3 || C.Compression == 4) W.AddLong(293, 0);
  W.AddLong(254, DWord(P.TIFF_NewSubfileType));
  if (P.TIFF_PageNumber >= 0 || P.TIFF_PageCount >= 0)
    W.AddShortArray(Out.Stream, error, 297, {Word(std::max<Integer>(0, P.TIFF_PageNumber)), Word(std::max<Integer>(0, P.TIFF_PageCount))});
  WriteMetadataTags(W, Out.Stream, P, PageColors(PhotometricTag(bmp, C)), Out.Abort);
  if (C.Photometric == 3 && !C.ColorMap.empty()) {
    std::vector<Word> map;
    for (Integer channel = 0; channel < 3; ++channel)
      for (const TRGB& c : C.ColorMap) map.push_back(Word((channel == 0 ? c.r : channel == 1 ? c.g : c.b) * 257));
    W.AddShortArray(Out.Stream, error, 320, map);
  }
  if (error) Out.Abort = true;
}

// The link to rewrite for inserting page Index, the page it pointed to (the new page's next
// link) and the page count afterwards. False when the stream holds no little-endian TIFF or a
// directory of its chain is cut short. A chain that comes back to a directory it passed ends
// there: the new page goes after the last directory met, with no next page.
bool FindInsertionLink(TStream* S, Integer Index, Int64& Link, DWord& Next, Integer& Pages) {
  Byte head[8] = {};
  if (S->Read(head, 8) != 8 || head[0] != 'I' || head[1] != 'I') return false;
  Int64 link = 4;
  DWord value = ZVLoadLE32(head + 4);
  std::vector<DWord> seen;
  Link = -1;
  for (Integer i = 0;; ++i) {
    if (Link < 0 && (Index == i || (value == 0 && Index > i))) Link = link, Next = value;
    const bool end = value == 0 || Int64(value) + 2 > S->Size() || std::find(seen.begin(), seen.end(), value) != seen.end();
    if (end) {
      if (value != 0 && (Link < 0 || Link == link)) Link = link, Next = 0;
      Pages = i + 1;
      return true;
    }
    seen.push_back(value);
    Byte count[2] = {}, next[4] = {};
    S->SetPosition(value);
    if (S->Read(count, 2) != 2) return false;
    link = Int64(value) + 2 + 12 * Int64(ZVLoadLE16(count));
    S->SetPosition(link);
    if (S->Read(next, 4) != 4) return false;
    value = ZVLoadLE32(next);
  }
}

}  // namespace

Integer WriteTIFFStream(TStream* Stream, bool Append, const TZVBitmap* Bitmap, TZVProgressRecord& Progress,
                        TIOParams* Params) {
  TZVAbortFlag localAbort{false};
  TZVAbortFlag& abort = Progress.Aborting ? *Progress.Aborting : localAbort;
  TIOParams& p = *Params;
  TPage page;
  TTIFFWriterContext ctx;
  if (Bitmap) {
    if (Bitmap->Width() <= 0 || Bitmap->Height() <= 0) ZVCodecFail(Progress, kTIFF, "image", "the image is empty");
    PrepareSource(*Bitmap, p, page, Progress);
    BoundFileDepth(*page.Working, p);
    NormaliseLayout(*page.Working, p);
    ChooseWorking(page, p, Progress);
    NormaliseForWorking(page.Working->PixelFormat(), p);
    FillContext(page, p, ctx, Progress);
    PlanAlpha(*Bitmap, *page.Working, ctx, Progress);
  }
  TWindowStream win(Stream);
  TTIFFOutput out{&win, abort};
  Integer result = 1;
  Int64 link = 4;
  DWord next = 0;
  std::unique_ptr<TMemoryStream> tagData;
  if (Append) {
    Int64 found = -1;
    if (!FindInsertionLink(&win, p.TIFF_ImageIndex, found, next, result)) {
      win.SetPosition(0);
      abort = true;
      return 0;
    }
    link = found;
    win.Seek(0, soEnd);
  } else {
    const Byte placeholder[8] = {};
    out.Put(placeholder, 8);
    if (!Bitmap) tagData = std::make_unique<TMemoryStream>();
  }
  TZVTIFFIFDWriter w;
  WriteDescriptiveTags(w, tagData ? static_cast<TStream*>(tagData.get()) : &win, p, abort);
  if (Bitmap) {
    WriteImageTags(w, out, page, p, ctx, Progress);
    if (abort) return result;
    WriteLateTags(w, out, page, p, ctx);
  }
  if (abort) return result;
  bool error = false;
  win.Seek(0, soEnd);
  const Int64 d = WordAlignStream(&win, error);
  Byte field[4];
  ZVStoreLE32(field, DWord(d));
  if (!Append) {
    const Byte header[4] = {'I', 'I', 42, 0};
    win.SetPosition(0);
    StreamWriteWithErrorFlag(&win, error, header, 4);
  } else {
    win.SetPosition(link);
  }
  StreamWriteWithErrorFlag(&win, error, field, 4);
  win.SetPosition(d);
  w.SortEntries();
  const Byte count[2] = {Byte(w.GetCount()), Byte(w.GetCount() >> 8)};
  StreamWriteWithErrorFlag(&win, error, count, 2);
  const std::vector<Byte> entries = w.EntryBytes();
  if (!entries.empty()) StreamWriteWithErrorFlag(&win, error, entries.data(), Int64(entries.size()));
  ZVStoreLE32(field, next);
  StreamWriteWithErrorFlag(&win, error, field, 4);
  if (tagData) {
    const Int64 e = d + 2 + 12 * Int64(w.GetCount()) + 4;
    RelocateTIFFDirectory(tagData.get(), &win, true, e, d, p.EXIF_Make);
    win.SetPosition(e);
    StreamWriteWithErrorFlag(&win, error, tagData->Memory(), tagData->Size());
  }
  if (error) abort = true;
  win.Seek(0, soEnd);
  return result;
}

bool TIFFWritesRowsInOrder(const TIOParams& Params) {
  for (const bool alpha : {false, true}) {
    // The layout rules run on copies of the choices, with a stand-in of the page's format.
    TIOParams p;
    p.AssignCompressionInfo(&Params);
    TZVBitmap page(1, 1, zv24RGB);
    if (alpha) page.GetAlphaChannel();
    NormaliseLayout(page, p);
    const Integer bps = p.BitsPerSample, spp = p.SamplesPerPixel;
    const bool bilevel = bps == 1 && spp == 1 && p.TIFF_PhotometInterpret <= 1;
    const bool palette = spp == 1 && (bps <= 8 || bps == 16) && (bps > 1 || p.TIFF_PhotometInterpret == 3);
    if (bilevel || palette) return false;
    NormaliseForWorking(zv24RGB, p);
    if (p.TIFF_PhotometInterpret == 5 || p.TIFF_Compression == 6 || p.TIFF_Compression == 7) return false;
  }
  return true;
}

void RegistryWriteTIFFPage(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  WriteTIFFStream(Stream, false, &Bitmap, Progress, Params);
  if (ZVAborted(Progress)) ZVCodecFail(Progress, kTIFF, "writing", "the page could not be written");
}
