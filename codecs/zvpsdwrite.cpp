#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "private/zvcodecshared.h"
#include "private/zvpsdformat.h"
#include "radudizproc.h"
#include "zvcodecframe.h"
#include "zvexif.h"
#include "zvicc.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvmarkers.h"
#include "zvpsd.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

using namespace zvpsd;

namespace {

constexpr const char* kWriterName = "Radudiz 8.7.6";

// The document is built in memory and written in one piece: lengths are patched in place.
class TPSDOut {
 public:
  std::vector<Byte> Data;
  size_t Size() const { return Data.size(); }
  void Bytes(const void* P, size_t N) { Data.insert(Data.end(), static_cast<const Byte*>(P), static_cast<const Byte*>(P) + N); }
  void Text(const char* T) { Bytes(T, std::strlen(T)); }
  void Number(UInt64 V, Integer N) {
    Byte b[8] = {};
    StoreNumber(b, V, N);
    Bytes(b, size_t(N));
  }
  void Zeros(size_t N) { Data.insert(Data.end(), N, 0); }
  size_t Placeholder(Integer N) {
    const size_t at = Size();
    Zeros(size_t(N));
    return at;
  }
  void Patch(size_t At, UInt64 V, Integer N) { StoreNumber(Data.data() + At, V, N); }
  // The bytes from just after a placeholder of N bytes to the end go into it.
  void Close(size_t At, Integer N) { Patch(At, Size() - At - size_t(N), N); }
};

struct TModeDepth {
  Integer Mode = -1, Depth = 0;
};

TModeDepth ModeOf(TZVPixelFormat F) {
  switch (F) {
    case zv1g: return {kBitmap, 1};
    case zv8p: return {kIndexed, 8};
    case zv8g: return {kGrey, 8};
    case zv16g: return {kGrey, 16};
    case zv24RGB: case zv32RGBA: return {kRGB, 8};
    case zvRGB48: return {kRGB, 16};
    case zvCMYK: return {kCMYK, 8};
    case zvCIELab: return {kLab, 8};
    default: return {};
  }
}

TZVPixelFormat FormatOf(TModeDepth M) {
  switch (M.Mode) {
    case kBitmap: return zv1g;
    case kGrey: return M.Depth == 16 ? zv16g : zv8g;
    case kIndexed: return zv8p;
    case kRGB: return M.Depth == 16 ? zvRGB48 : zv24RGB;
    case kCMYK: return zvCMYK;
    case kLab: return zvCIELab;
    default: return zvNone;
  }
}

Integer ColourChannels(TZVPixelFormat F) {
  switch (F) {
    case zv24RGB: case zvRGB48: case zvCIELab: case zv32RGBA: return 3;
    case zvCMYK: return 4;
    default: return 1;
  }
}

// One layer as written: a prepared copy of its bitmap (the caller's layer is never changed).
struct TPrepared {
  TZVLayer* Source = nullptr;
  std::unique_ptr<TZVBitmap> Bitmap;
  TZVLayer* Mask = nullptr;             // the mask layer that follows, if any
  std::unique_ptr<TZVBitmap> MaskBitmap;
};

std::unique_ptr<TZVBitmap> PreparedCopy(TZVLayer* Layer, TZVBitmap* Source, TModeDepth M, TZVProgressRecord& Progress) {
  std::unique_ptr<TZVBitmap> b = TZVBitmap::CreateFrom(Source);
  if (!b) ZVCodecFail(Progress, kPSD, "layers", "cannot copy a layer's bitmap");
  if (!Layer->IsMask()) {
    const TZVPixelFormat f = FormatOf(M);
    if (f != zvNone && b->GetPixelFormat() != f) b->SetPixelFormat(f);
  } else if (b->GetPixelFormat() != zv8g) {
    b->SetPixelFormat(zv8g);
  }
  if ((b->GetWidth() != Layer->Width() || b->GetHeight() != Layer->Height()) && Layer->Width() > 0 && Layer->Height() > 0) {
    TRadudizProc proc(nullptr);
    proc.AttachBitmap(b.get());
    proc.ResizeImage(Layer->Width(), Layer->Height(), Layer->UseResampleFilter() ? Layer->ResampleFilter() : rfNone, false);
  }
  if (M.Mode != kBitmap && !Layer->IsMask()) b->GetAlphaChannel();
  return b;
}

std::vector<TPrepared> PrepareLayers(const std::vector<TZVLayer*>& Layers, TModeDepth M, TZVProgressRecord& Progress,
                                     std::vector<std::unique_ptr<TZVImageLayer>>& Rasterised) {
  std::vector<TPrepared> out;
  for (size_t i = 0; i < Layers.size(); ++i) {
    TZVLayer* l = Layers[i];
    if (l->IsMask()) continue;  // a mask belongs to the layer before it; a first one is ignored
    TPrepared p;
    p.Source = l;
    TZVBitmap* source = l->GetBitmap();
    if (dynamic_cast<TZVImageLayer*>(l) == nullptr) {
      Rasterised.push_back(TZVImageLayer::CreateFromLayer(nullptr, l, 2, true));
      source = Rasterised.back()->Bitmap();
    }
    if (source == nullptr) continue;
    p.Bitmap = PreparedCopy(l, source, M, Progress);
    if (i + 1 < Layers.size() && Layers[i + 1]->IsMask() && Layers[i + 1]->GetBitmap()) {
      p.Mask = Layers[i + 1];
      p.MaskBitmap = PreparedCopy(p.Mask, p.Mask->GetBitmap(), M, Progress);
    }
    out.push_back(std::move(p));
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Resources

void BeginResource(TPSDOut& O, Integer Id, size_t Size) {
  if (O.Size() & 1) O.Zeros(1);
  O.Text("8BIM");
  O.Number(UInt64(Id), 2);
  O.Zeros(2);
  O.Number(Size, 4);
}

void Resource(TPSDOut& O, Integer Id, const void* Data, size_t Size) {
  BeginResource(O, Id, Size);
  O.Bytes(Data, Size);
}

void UnicodeText(TPSDOut& O, const std::string& Ascii) {
  O.Number(Ascii.size(), 4);
  for (char c : Ascii) O.Number(Byte(c), 2);
}

// Palette entry 255 is transparent only when it is reserved for that: every pixel of index 255
// and no other is fully transparent.
bool Index255IsTransparency(const TZVBitmap& B) {
  const TZVBitmap* a = B.GetAlphaChannelOrNil();
  if (a == nullptr || a->Full) return false;
  bool any = false;
  for (Integer y = 0; y < B.GetHeight(); ++y) {
    const auto* px = static_cast<const Byte*>(B.constScanLine(y));
    const auto* al = static_cast<const Byte*>(a->constScanLine(y));
    for (Integer x = 0; x < B.GetWidth(); ++x) {
      if ((px[x] == 255) != (al[x] == 0)) return false;
      any = any || px[x] == 255;
    }
  }
  return any;
}

// Whether a bitmap or indexed document (Format) holds Image as its merged image: no transparency
// but that of an indexed image's reserved index, and every pixel of one of the mode's colours
// (black or white; at most 256 colours).
bool ModeWithoutLayersHolds(TZVPixelFormat Format, const TZVBitmap& Image) {
  const TZVPixelFormat f = Image.GetPixelFormat();
  if (f == Format) return !ZVAnyTransparentPixel(Image) || (f == zv8p && Index255IsTransparency(Image));
  if (ZVAnyTransparentPixel(Image)) return false;
  if (Format == zv8p) return ZVPictureColours(Image, 256, TZVShownPixels::All).Colours <= 256;
  if (f != zv8p && f != zv8g && f != zv16g && f != zv24RGB) return false;
  std::vector<Byte> buffer;
  for (Integer y = 0; y < Image.GetHeight(); ++y) {
    const Byte* row = ZVRowAsBGR(Image, y, buffer);
    if (std::any_of(row, row + size_t(Image.GetWidth()) * 3, [](Byte V) { return V != 0 && V != 255; })) return false;
  }
  return true;
}

void WriteThumbnail(TPSDOut& O, TZVBitmap& Thumb) {
  TMemoryStream jpeg;
  TIOParams params;
  TZVProgressRecord quiet;
  WriteJPEGStream(&jpeg, Thumb, &params, quiet);
  const Int64 w = Thumb.GetWidth(), h = Thumb.GetHeight(), n = jpeg.Size();
  BeginResource(O, 1036, size_t(28 + n));
  O.Number(1, 4), O.Number(UInt64(w), 4), O.Number(UInt64(h), 4), O.Number(UInt64(w * 3), 4);
  O.Number(UInt64(w * h * 3), 4), O.Number(UInt64(n), 4), O.Number(24, 2), O.Number(1, 2);
  O.Bytes(jpeg.Memory(), size_t(n));
}

void WriteResources(TPSDOut& O, TIOParams* P, const TZVBitmap& Merged) {
  const size_t at = O.Placeholder(4);
  BeginResource(O, 1005, 16);
  O.Number(UInt64(Int64(P->DpiX) * 65536), 4), O.Number(1, 2), O.Number(1, 2);
  O.Number(UInt64(Int64(P->DpiY) * 65536), 4), O.Number(1, 2), O.Number(1, 2);
  if (Merged.GetPixelFormat() == zv8p && Index255IsTransparency(Merged)) {
    const Byte index[2] = {0, 255};
    Resource(O, 1047, index, 2);
  }
  const std::vector<Byte> iptc = P->IPTC_Info->BuildBlock(false);
  if (!iptc.empty()) Resource(O, 1028, iptc.data(), iptc.size());
  // A profile already applied to the pixels on reading, or of another colour space than the
  // document's, does not describe them.
  if (const TZVICC* icc = ZVProfileToEmbed(*P, ZVPageColorsOf(Merged.GetPixelFormat())))
    Resource(O, 1039, icc->RawData(), size_t(icc->RawSize()));
  if (P->EXIF_Bitmap && !P->EXIF_Bitmap->IsEmpty()) WriteThumbnail(O, *P->EXIF_Bitmap);
  {
    TPSDOut v;
    v.Number(1, 4);
    v.Number(P->PSD_HasMergedImage ? 1 : 0, 1);
    UnicodeText(v, kWriterName);
    UnicodeText(v, std::string(kWriterName) + " 2019");
    v.Number(1, 4);
    Resource(O, 1057, v.Data.data(), v.Size());
  }
  if (!P->XMP_Text.empty()) Resource(O, 1060, P->XMP_Text.data(), P->XMP_Text.size());
  if (P->EXIF_HasEXIFData) {
    const std::vector<Byte> exif = BuildExifBlock(P, false);
    Resource(O, 1058, exif.data(), exif.size());
  }
  if (O.Size() & 1) O.Zeros(1);
  O.Close(at, 4);
}

// ---------------------------------------------------------------------------------------------
// Channels

// Row Y of channel L (-1: the alpha plane) of B as the file stores it at Depth.
void ChannelRow(const TZVBitmap& B, Integer L, Integer Depth, Integer Mode, Integer Y, std::vector<Byte>& Row) {
  const Integer w = B.GetWidth();
  if (L < 0) {
    const TZVBitmap* plane = B.GetAlphaChannelOrNil();
    if (plane == nullptr) {  // an image without alpha is opaque
      Row.assign(size_t(w) * (Depth == 16 ? 2 : 1), 255);
      return;
    }
    const auto* a = static_cast<const Byte*>(plane->constScanLine(Y));
    if (Depth == 16) {
      Row.resize(size_t(w) * 2);
      for (Integer x = 0; x < w; ++x) Row[size_t(2 * x)] = Row[size_t(2 * x + 1)] = a[x];  // x 257
    } else {
      Row.assign(a, a + w);
    }
    return;
  }
  const auto* src = static_cast<const Byte*>(B.constScanLine(Y));
  const TZVPixelFormat f = B.GetPixelFormat();
  if (Depth == 1) {
    Row.resize(size_t(w + 7) / 8);
    for (size_t i = 0; i < Row.size(); ++i) Row[i] = Byte(~src[i]);
    ZVClearBitsPastWidth(Row.data(), w);
    return;
  }
  const Integer n = f == zvCMYK ? 4 : ColourChannels(f);
  if (Depth == 16) {
    Row.resize(size_t(w) * 2);
    const auto* s = reinterpret_cast<const Word*>(src);
    for (Integer x = 0; x < w; ++x) {
      const Word v = s[n * x + L];
      Row[size_t(2 * x)] = Byte(v >> 8), Row[size_t(2 * x + 1)] = Byte(v);
    }
    return;
  }
  Row.resize(size_t(w));
  const Integer first = f == zv24RGB ? 2 - L : L;
  const Byte add = Mode == kLab && L > 0 ? 128 : 0;
  for (Integer x = 0; x < w; ++x) Row[size_t(x)] = Byte(src[n * x + first] + add);
}

// A mask plane at the file's depth (8-bit masks are widened as alpha is at 16 bits).
void MaskRow(const TZVBitmap& B, Integer Depth, Integer Y, std::vector<Byte>& Row) {
  const Integer w = B.GetWidth();
  const auto* m = static_cast<const Byte*>(B.constScanLine(Y));
  Row.resize(size_t(w) * (Depth == 16 ? 2 : 1));
  for (Integer x = 0; x < w; ++x)
    if (Depth == 16)
      Row[size_t(2 * x)] = Row[size_t(2 * x + 1)] = m[x];
    else
      Row[size_t(x)] = m[x];
}

// The packed rows of one plane: the row table at Table (entries of Entry bytes) and the rows.
template <typename RowFn>
void PackedRows(TPSDOut& O, size_t Table, Integer Entry, Integer Rows, RowFn&& MakeRow) {
  std::vector<Byte> row, packed;
  for (Integer y = 0; y < Rows; ++y) {
    MakeRow(y, row);
    packed.resize(row.size() + row.size() / 128 + 2);
    const Integer n = PSDPackBitsRow(row.data(), Integer(row.size()), packed.data());
    O.Bytes(packed.data(), size_t(n));
    O.Patch(Table + size_t(y) * size_t(Entry), UInt64(n), Entry);
  }
}

// Channel data of one plane with its own compression field and row table; returns its length.
template <typename RowFn>
Int64 Channel(TPSDOut& O, const THeader& H, Integer Rows, RowFn&& MakeRow) {
  const size_t start = O.Size();
  O.Number(1, 2);
  const size_t table = O.Placeholder(Rows * H.RowCountBytes());
  PackedRows(O, table, H.RowCountBytes(), Rows, MakeRow);
  return Int64(O.Size() - start);
}

void WriteLayerRecord(TPSDOut& O, const THeader& H, const TPrepared& P, std::vector<size_t>& LengthFields) {
  const TZVBitmap& b = *P.Bitmap;
  const Integer colours = H.Depth == 1 ? 1 : ColourChannels(b.GetPixelFormat());
  const bool alpha = b.HasAlphaChannel();
  O.Number(UInt64(Cardinal(P.Source->PosY())), 4), O.Number(UInt64(Cardinal(P.Source->PosX())), 4);
  O.Number(UInt64(Cardinal(P.Source->PosY() + b.GetHeight())), 4), O.Number(UInt64(Cardinal(P.Source->PosX() + b.GetWidth())), 4);
  O.Number(UInt64(colours + (alpha ? 1 : 0) + (P.Mask ? 1 : 0)), 2);
  const auto channel = [&](Integer Id) {
    O.Number(UInt64(Word(int16_t(Id))), 2);
    LengthFields.push_back(O.Placeholder(H.LengthBytes()));
  };
  if (alpha) channel(-1);
  for (Integer l = 0; l < colours; ++l) channel(l);
  if (P.Mask) channel(-2);
  O.Text("8BIM");
  O.Text(PSDBlendKey(P.Source->Operation()).c_str());
  O.Number(UInt64(std::clamp<Int64>(Trunc(P.Source->Opacity() * 255), 0, 255)), 1);
  O.Number(0, 1);
  O.Number(P.Source->Visible() ? 0 : 2, 1);
  O.Number(0, 1);
  const size_t extra = O.Placeholder(4);
  if (P.Mask) {
    O.Number(20, 4);
    const TZVBitmap& m = *P.MaskBitmap;
    O.Number(UInt64(Cardinal(P.Mask->PosY())), 4), O.Number(UInt64(Cardinal(P.Mask->PosX())), 4);
    O.Number(UInt64(Cardinal(P.Mask->PosY() + m.GetHeight())), 4), O.Number(UInt64(Cardinal(P.Mask->PosX() + m.GetWidth())), 4);
    O.Zeros(4);
  } else {
    O.Number(0, 4);
  }
  O.Number(0, 4);
  const std::string name = P.Source->Name().substr(0, 255);  // the length is one byte
  O.Number(name.size(), 1);
  O.Text(name.c_str());
  while ((O.Size() - extra - 4) % 4 != 0) O.Number(1, 1);
  O.Close(extra, 4);
}

void WriteLayerChannels(TPSDOut& O, const THeader& H, const TPrepared& P, const size_t*& LengthField) {
  const TZVBitmap& b = *P.Bitmap;
  const Integer colours = H.Depth == 1 ? 1 : ColourChannels(b.GetPixelFormat());
  const Integer rows = b.GetHeight();
  const auto put = [&](Int64 Length) { O.Patch(*LengthField++, UInt64(Length), H.LengthBytes()); };
  if (b.HasAlphaChannel())
    put(Channel(O, H, rows, [&](Integer Y, std::vector<Byte>& R) { ChannelRow(b, -1, H.Depth, H.Mode, Y, R); }));
  for (Integer l = 0; l < colours; ++l)
    put(Channel(O, H, rows, [&](Integer Y, std::vector<Byte>& R) { ChannelRow(b, l, H.Depth, H.Mode, Y, R); }));
  if (P.Mask)
    put(Channel(O, H, P.MaskBitmap->GetHeight(), [&](Integer Y, std::vector<Byte>& R) { MaskRow(*P.MaskBitmap, H.Depth, Y, R); }));
}

// MergedTransparency writes the count negative: the merged image's first extra channel is then
// its transparency.
void WriteLayers(TPSDOut& O, const THeader& H, const std::vector<TPrepared>& Layers, bool MergedTransparency,
                 TZVProgressRecord& Progress) {
  const size_t section = O.Placeholder(H.LengthBytes());
  if (Layers.empty()) return;
  const size_t info = O.Placeholder(H.LengthBytes());
  // Bitmap and indexed documents hold no layers: the one layer such a document has is its merged
  // image (PSDDocumentPixelFormat).
  if (H.Mode != kBitmap && H.Mode != kIndexed) {
    const Integer count = Integer(Layers.size());
    O.Number(Word(int16_t(MergedTransparency ? -count : count)), 2);
    std::vector<size_t> lengths;
    for (const TPrepared& p : Layers) WriteLayerRecord(O, H, p, lengths);
    const size_t* next = lengths.data();
    for (size_t i = 0; i < Layers.size(); ++i) {
      WriteLayerChannels(O, H, Layers[i], next);
      if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, Integer(Trunc(double(i) / double(Layers.size()) * 100)));
    }
    if ((O.Size() - info) & 1) O.Zeros(1);
    O.Close(info, H.LengthBytes());
  }
  O.Number(0, 4);  // global layer mask information
  O.Close(section, H.LengthBytes());
}

// Colour channels, then the transparency as the channel after them when the header counts one.
void WriteMerged(TPSDOut& O, const THeader& H, const TZVBitmap& B, Integer Colours, bool Report,
                 TZVProgressRecord& Progress) {
  O.Number(1, 2);
  const Integer rows = B.GetHeight(), channels = H.Channels;
  const size_t table = O.Placeholder(size_t(rows) * size_t(channels) * size_t(H.RowCountBytes()));
  for (Integer c = 0; c < channels; ++c) {
    const Integer l = c < Colours ? c : -1;
    PackedRows(O, table + size_t(c) * size_t(rows) * size_t(H.RowCountBytes()), H.RowCountBytes(), rows,
               [&](Integer Y, std::vector<Byte>& R) { ChannelRow(B, l, H.Depth, H.Mode, Y, R); });
    if (Report && Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, Integer(Trunc(double(c) / channels * 100)));
  }
}

// The merged colours as Photoshop stores those of a transparent document: blended onto white
// (stored = colour x a + white x (1 - a)); readers that know the convention divide it back.
std::unique_ptr<TZVBitmap> MattedCopy(const TZVBitmap& B, TZVProgressRecord& Progress) {
  std::unique_ptr<TZVBitmap> copy = ZVConvertedCopy(B, B.GetPixelFormat(), Progress, kPSD);
  const TZVBitmap* alpha = copy->GetAlphaChannelOrNil();
  const TZVPixelFormat f = copy->GetPixelFormat();
  if (!alpha || (f != zv24RGB && f != zv8g && f != zvRGB48 && f != zv16g)) return copy;
  const bool wide = f == zvRGB48 || f == zv16g;
  const Integer samples = (f == zv24RGB || f == zvRGB48) ? 3 : 1;
  const Int64 white = wide ? 65535 : 255;
  for (Integer y = 0; y < copy->GetHeight(); ++y) {
    const auto* a = static_cast<const Byte*>(alpha->constScanLine(y));
    void* row = copy->Scanline(y);
    for (Int64 i = 0; i < Int64(copy->GetWidth()) * samples; ++i) {
      const Int64 k = a[i / samples];
      if (wide) static_cast<Word*>(row)[i] = Word((static_cast<Word*>(row)[i] * k + white * (255 - k) + 127) / 255);
      else static_cast<Byte*>(row)[i] = Byte((static_cast<Byte*>(row)[i] * k + white * (255 - k) + 127) / 255);
    }
  }
  return copy;
}

// A side past the version's limit makes a document that readers refuse (this library's among
// them), so it is refused before a byte is written. A PSD is never turned into a PSB unasked: the
// caller chose the version (by the name's extension, when saving a file).
void CheckSides(const THeader& H, Int64 Width, Int64 Height, const char* What, TZVProgressRecord& Progress) {
  if (Width <= H.MaxSide() && Height <= H.MaxSide()) return;
  std::string problem = std::string(What) + " of " + Num(Width) + " x " + Num(Height) + " pixels is past the " +
                        Num(H.MaxSide()) + " pixels a side that a " +
                        (H.Large() ? "large Photoshop document (PSB)" : "Photoshop document (PSD)") + " holds";
  if (!H.Large() && Width <= kMaxSidePSB && Height <= kMaxSidePSB)
    problem += "; a large document (PSB, a .psb file) holds " + Num(kMaxSidePSB);
  ZVCodecFail(Progress, kPSD, "writing", problem);
}

}  // namespace

TZVPixelFormat PSDDocumentPixelFormat(TZVPixelFormat Format, const std::vector<TZVLayer*>& Layers,
                                      const TZVBitmap& Merged) {
  if (Layers.empty() || (Format != zv1g && Format != zv8p)) return Format;
  TZVLayer* only = Layers.size() == 1 ? Layers[0] : nullptr;
  const TZVBitmap* b = only && dynamic_cast<TZVImageLayer*>(only) && !only->IsMask() ? only->GetBitmap() : nullptr;
  const bool alone = b && b->GetPixelFormat() == Format && !ZVAnyTransparentPixel(*b);
  return alone && ModeWithoutLayersHolds(Format, Merged) ? Format : zv24RGB;
}

Integer PSDPackBitsRow(const Byte* In, Integer Count, Byte* Out) {
  Integer o = 0, literal = 0, i = 0;
  const auto flush = [&](Integer End) {
    if (literal == 0) return;
    Out[o++] = Byte(literal - 1);
    std::memcpy(Out + o, In + End - literal, size_t(literal));
    o += literal;
    literal = 0;
  };
  while (i < Count) {
    Integer run = 1;
    while (i + run < Count && run < 128 && In[i + run] == In[i]) ++run;
    if (run >= 4) {
      flush(i);
      Out[o++] = Byte(1 - run);
      Out[o++] = In[i];
      i += run;
    } else {
      ++literal, ++i;
      if (literal == 128) flush(i);
    }
  }
  flush(i);
  return o;
}

void WritePSDStream(TStream* Stream, TIOParams* Params, TZVProgressRecord& Progress, const std::vector<TZVLayer*>& Layers,
                    const TZVBitmap* Merged) {
  if (Layers.empty()) Params->PSD_HasMergedImage = true;
  const TZVBitmap* mode = Merged ? Merged : (Layers.empty() ? nullptr : Layers[0]->GetBitmap());
  TModeDepth m = mode ? ModeOf(mode->GetPixelFormat()) : TModeDepth{};
  if (m.Mode < 0 || !Merged || Merged->IsEmpty())
    ZVCodecFail(Progress, kPSD, "writing", "the image has no pixel format a Photoshop document holds");
  THeader h;
  h.Version = Params->PSD_LargeDocumentFormat ? 2 : 1;
  CheckSides(h, Merged->GetWidth(), Merged->GetHeight(), "the image", Progress);
  // The writer's own pixels: a four-byte colour image becomes three channels in their order.
  // The transparency of an image alone that a bitmap cannot hold, nor an indexed image by its one
  // transparent index, goes out as an RGB document's, with the colours it has.
  std::unique_ptr<TZVBitmap> own;
  const TZVBitmap* merged = Merged;
  const TZVPixelFormat pf = Merged->GetPixelFormat();
  if (pf == zv32RGBA) {
    own = ZVConvertedCopy(*Merged, zv24RGB, Progress, kPSD);
    merged = own.get();
  } else if (Layers.empty() && (pf == zv1g || (pf == zv8p && !Index255IsTransparency(*Merged))) &&
             ZVAnyTransparentPixel(*Merged)) {
    merged = &ZVWriterImage(*Merged, false, own);
    m = ModeOf(zv24RGB);
  } else if (const TZVPixelFormat doc = PSDDocumentPixelFormat(pf, Layers, *Merged); doc != pf) {
    own = ZVConvertedCopy(*Merged, doc, Progress, kPSD);
    merged = own.get();
    m = ModeOf(doc);
  }
  // A transparent image is stored as Photoshop stores one: its transparency as the merged image's
  // channel after the colours, a negative layer count saying so, the merged colours on white, and
  // (without layers of the caller's) the image itself as the one layer, so that every reader sees
  // the same picture. Indexed images mark a transparent index instead.
  const TZVBitmap* alpha = merged->GetAlphaChannelOrNil();
  const bool withAlpha = alpha && !alpha->Full && m.Mode != kBitmap && m.Mode != kIndexed;
  std::vector<TZVLayer*> list = Layers;
  std::unique_ptr<TZVImageLayer> self;
  if (withAlpha && list.empty()) {
    self = std::make_unique<TZVImageLayer>(nullptr, ZVReadOnlySource(*merged), false);
    self->Bitmap()->Assign(ZVReadOnlySource(*merged));
    list.push_back(self.get());
  }
  std::unique_ptr<TZVBitmap> matted;
  if (withAlpha) merged = (matted = MattedCopy(*merged, Progress)).get();
  std::vector<std::unique_ptr<TZVImageLayer>> rasterised;
  const std::vector<TPrepared> layers = PrepareLayers(list, m, Progress, rasterised);
  for (const TPrepared& p : layers) {
    const std::string name = "layer \"" + p.Source->Name() + "\"";
    CheckSides(h, p.Bitmap->GetWidth(), p.Bitmap->GetHeight(), name.c_str(), Progress);
    if (p.MaskBitmap)
      CheckSides(h, p.MaskBitmap->GetWidth(), p.MaskBitmap->GetHeight(), ("the mask of " + name).c_str(), Progress);
  }
  const Integer colours = m.Mode == kBitmap ? 1 : ColourChannels(merged->GetPixelFormat());
  h.Channels = colours + (withAlpha ? 1 : 0);
  h.Width = merged->GetWidth(), h.Height = merged->GetHeight(), h.Depth = m.Depth, h.Mode = m.Mode;
  TPSDOut o;
  o.Zeros(kHeaderSize);
  h.Write(o.Data.data());
  if (merged->GetPixelFormat() == zv8p) {
    o.Number(768, 4);
    TRGB pal[256];
    for (Integer i = 0; i < 256; ++i) merged->GetPaletteEntry(i, pal[i]);
    for (Integer i = 0; i < 256; ++i) o.Number(pal[i].r, 1);
    for (Integer i = 0; i < 256; ++i) o.Number(pal[i].g, 1);
    for (Integer i = 0; i < 256; ++i) o.Number(pal[i].b, 1);
  } else {
    o.Number(0, 4);
  }
  WriteResources(o, Params, *merged);
  WriteLayers(o, h, layers, withAlpha, Progress);
  if (Params->PSD_HasMergedImage) {
    WriteMerged(o, h, *merged, colours, !layers.empty(), Progress);
  } else {
    TZVBitmap white(merged->GetWidth(), merged->GetHeight(), merged->GetPixelFormat());
    white.Fill(16777215);
    WriteMerged(o, h, white, colours, true, Progress);
  }
  Stream->WriteBuffer(o.Data.data(), Int64(o.Size()));
}
