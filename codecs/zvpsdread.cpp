#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "private/zvcodecshared.h"
#include "private/zvpsdformat.h"
#include "zvcodecframe.h"
#include "zvexif.h"
#include "zvicc.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvmarkers.h"
#include "zvpsd.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

using namespace zvpsd;

namespace {

struct TBlendKey {
  const char* Key;
  TZVBlendOperation Operation;
};
constexpr TBlendKey kBlendKeys[] = {
    {"diff", zvboDifference}, {"fdiv", zvboDivide},     {"mul ", zvboMultiply},   {"lite", zvboLighten},
    {"dark", zvboDarken},     {"scrn", zvboScreen},     {"smud", zvboExclusion},  {"over", zvboOverlay},
    {"hLit", zvboHardLight},  {"sLit", zvboSoftLight},  {"div ", zvboColorDodge}, {"idiv", zvboColorBurn},
    {"vLit", zvboGlow},       {"pLit", zvboHeat},       {"lLit", zvboLinearLight}, {"hue ", zvboHue},
    {"sat ", zvboSaturation}, {"colr", zvboColor},      {"lum ", zvboLuminosity},
};
static_assert(sizeof kBlendKeys / sizeof kBlendKeys[0] == 19, "one key per listed operation");

// Reads of one document: every count is checked against the bytes the stream still holds.
class TPSDStream {
 public:
  TPSDStream(TStream* Stream, TZVProgressRecord& Progress) : FIn(Stream), FProgress(Progress) {
    FSize = FIn.Remaining();
  }
  Int64 Position() const { return FIn.Position(); }
  Int64 Left() const { return FIn.Remaining(); }
  // Sections point anywhere: a position past the file's end stands at the end.
  void Seek(Int64 RelativeToStart) { FIn.SeekTo(std::clamp<Int64>(RelativeToStart, 0, FSize)); }
  void Skip(Int64 Count) { Seek(Position() + Count); }
  void Read(void* Buffer, Int64 Count, const char* Step) {
    const Int64 left = Left();
    if (Count > left || !FIn.Take(Buffer, Count))
      ZVCodecFail(FProgress, kPSD, Step, TZVBinaryReader::ShortReadText(std::string("the ") + Step, Count - left));
  }
  UInt64 Number(Integer Bytes, const char* Step) {
    Byte b[8];
    Read(b, Bytes, Step);
    return LoadNumber(b, Bytes);
  }
  // A length that must fit in what is left.
  Int64 Length(Integer Bytes, const char* Step) {
    const UInt64 v = Number(Bytes, Step);
    if (v > UInt64(Left())) ZVCodecFail(FProgress, kPSD, Step, "length " + std::to_string(v) + " is past the end of the file");
    return Int64(v);
  }
  // Hands the stream back behind the last byte read.
  void Finish() { FIn.Finish(); }

 private:
  TZVBinaryReader FIn;
  TZVProgressRecord& FProgress;
  Int64 FSize = 0;
};

// What one read knows besides the stream.
struct TPSDContext {
  THeader Header;
  TIOParams* Params = nullptr;
  TZVPSDLayerList* Layers = nullptr;
  bool LoadLayers = false;
  std::vector<Byte> ColorTable;  // 768 bytes or none
  Integer TransparentIndex = -1;
  bool ThumbnailTaken = false, ProfileRead = false;
  // The layer count was negative: the merged image's first extra channel is its transparency
  // and its colours are matted with white.
  bool MergedTransparency = false;
  // How the display information describes the extra channels in order (2: a spot colour).
  std::vector<Byte> ExtraChannelKinds;
  TZVBitmap* Bitmap = nullptr;
  // Row progress over a section.
  Int64 RowsDone = 0, RowsTotal = 1;
  Integer LastPercent = -1;
};

void StepRows(TPSDContext& C, TZVProgressRecord& Progress) {
  ++C.RowsDone;
  if (!Progress.fOnProgress || C.RowsTotal <= 0) return;
  const Integer percent = Integer(Trunc(double(C.RowsDone) / double(C.RowsTotal) * 100));
  if (percent != C.LastPercent) {
    C.LastPercent = percent;
    Progress.fOnProgress(Progress.Sender, percent);
  }
}

// ---------------------------------------------------------------------------------------------
// Image resources

void ReadThumbnail(const Byte* Data, Int64 Size, TPSDContext& C) {
  if (Size < 28) return;
  TMemoryStream jpeg;
  jpeg.WriteBuffer(Data + 28, Size - 28);
  jpeg.SetPosition(0);
  TIOParams params;
  TZVProgressRecord quiet;
  TZVAbortFlag abort{false};
  quiet.Aborting = &abort;
  TIOParams* p = C.Params;
  if (!p->EXIF_Bitmap) p->EXIF_Bitmap = std::make_unique<TZVBitmap>();
  ReadJPEGStream(&jpeg, nullptr, p->EXIF_Bitmap.get(), &params, quiet,
                 TZVJPEGReadOptions{.WithMetadata = false, .ApplyColorProfile = false, .ReadICCProfile = false});
  if (p->GetThumbnail && C.Bitmap && !p->EXIF_Bitmap->IsEmpty()) {
    C.Bitmap->Assign(p->EXIF_Bitmap.get());
    C.LoadLayers = false;
    C.ThumbnailTaken = true;
  }
}

// The kind of each extra channel from the display information: resource 1077 (a version, then
// 13 bytes a channel) or the older 1007 (14 bytes a channel); the kind is the 13th byte.
void ReadDisplayInfo(Integer Id, const std::vector<Byte>& D, TPSDContext& C) {
  const size_t start = Id == 1077 ? 4 : 0, step = Id == 1077 ? 13 : 14;
  if (Id == 1007 && !C.ExtraChannelKinds.empty()) return;  // the newer resource wins
  C.ExtraChannelKinds.clear();
  for (size_t at = start; at + 13 <= D.size(); at += step) C.ExtraChannelKinds.push_back(D[at + 12]);
}

void HandleResource(Integer Id, const std::vector<Byte>& D, TPSDContext& C) {
  TIOParams* p = C.Params;
  const Int64 size = Int64(D.size());
  switch (Id) {
    case 1005:
      if (size >= 16) {
        p->SetHorizontalDpi(Integer(ZVLoadBE32(D.data()) / 65536));
        p->SetVerticalDpi(Integer(ZVLoadBE32(D.data() + 8) / 65536));
      }
      break;
    case 1028: p->IPTC_Info->ParseBlock(D.data(), Integer(size)); break;
    case 1036: ReadThumbnail(D.data(), size, C); break;
    case 1039:
      p->GetImageICCProfile()->LoadFromBuffer(D.data(), size);
      C.ProfileRead = true;
      break;
    case 1047:
      if (size >= 2) C.TransparentIndex = Integer(ZVLoadBE16(D.data()));
      break;
    case 1057:
      if (size >= 5) p->PSD_HasMergedImage = D[4] != 0;
      break;
    case 1058:
      if (p->ReadMetadata) {
        const Integer dx = p->DpiX, dy = p->DpiY;
        if (ParseExifBlock(D.data(), Integer(size), p, false) != 0) p->DpiX = dx, p->DpiY = dy;
      }
      break;
    case 1060: p->SetXmpText(AnsiString(reinterpret_cast<const char*>(D.data()), D.size())); break;
    case 1007:
    case 1077: ReadDisplayInfo(Id, D, C); break;
    default: break;
  }
}

void ReadResources(TPSDStream& S, TPSDContext& C) {
  Int64 left = S.Length(4, "image resources");
  const Int64 end = S.Position() + left;
  while (left > 0) {
    if (S.Position() & 1) {
      S.Skip(1);
      if (--left <= 0) break;
    }
    if (left < 12) break;
    char sig[4];
    S.Read(sig, 4, "image resources");
    left -= 4;
    if (std::memcmp(sig, "8BIM", 4) != 0) break;
    const Integer id = Integer(S.Number(2, "image resources"));
    const Integer nameLength = Integer(S.Number(1, "image resources"));
    const Integer nameField = (nameLength + 2) & ~1;  // the length byte and the name, padded to even
    S.Skip(nameField - 1);
    const UInt64 size = S.Number(4, "image resources");
    left -= nameField + 6;
    // A resource of size 0 is empty, not the end: the resources after it still count.
    if (left < 0 || size > UInt64(std::min(left, S.Left()))) break;
    std::vector<Byte> data(static_cast<size_t>(size));
    if (size > 0) S.Read(data.data(), Int64(size), "image resources");
    left -= Int64(size);
    HandleResource(id, data, C);
  }
  S.Seek(end);
}

// ---------------------------------------------------------------------------------------------
// Planes

// Where a plane goes: the bitmap and its pixel format, and which channel ids it takes.
struct TPlaneTarget {
  TZVPixelFormat Format = zvNone;
  Integer Colours = 0;  // colour channels the format takes
};

TPlaneTarget TargetFor(Integer Depth, Integer Mode) {
  if (Depth == 1 && Mode == kBitmap) return {zv1g, 1};
  if (Depth == 8) switch (Mode) {
      case kGrey: case kMultichannel: case kDuotone: return {zv8g, 1};
      case kIndexed: return {zv8p, 1};
      case kRGB: return {zv24RGB, 3};
      case kCMYK: return {zvCMYK, 4};
      case kLab: return {zvCIELab, 3};
      default: break;
    }
  if (Depth == 16) switch (Mode) {
      case kGrey: case kDuotone: return {zv16g, 1};
      case kRGB: return {zvRGB48, 3};
      case kCMYK: return {zvCMYK, 4};
      case kLab: return {zvCIELab, 3};
      default: break;
    }
  return {};
}

// Whether a channel id is taken by the table: a colour channel, or alpha (-1, or the channel after
// the colours). Indexed and bitmap images take no alpha channel.
bool Takes(const TPlaneTarget& T, Integer Id) {
  if (Id >= 0 && Id < T.Colours) return true;
  if (T.Format == zv1g || T.Format == zv8p) return false;
  return Id == -1 || Id == T.Colours;
}

// The alpha plane of a plane's bitmap. One made here starts transparent: rows the file does not
// deliver stay so.
TZVBitmap& AlphaPlaneOf(TZVBitmap& B) {
  const bool made = !B.HasAlphaChannel();
  TZVBitmap& a = *B.GetAlphaChannel();
  if (made) ZVClearRows(a, 0, a.GetHeight());
  a.Full = false;
  return a;
}

// One decoded row of channel Id into row Y of the bitmap (or its alpha plane).
void PlaceRow(const Byte* Row, Integer Depth, Integer Id, const TPlaneTarget& T, const TPSDContext& C, TZVBitmap& B,
              Integer Y) {
  const Integer w = B.GetWidth();
  auto* out = static_cast<Byte*>(B.Scanline(Y));
  const auto sample = [&](Integer X) { return Depth == 16 ? Row[2 * X] : Row[X]; };  // high byte at 16 bits
  if (Id < 0 || Id >= T.Colours) {
    auto* a = static_cast<Byte*>(AlphaPlaneOf(B).Scanline(Y));
    for (Integer x = 0; x < w; ++x) a[x] = sample(x);
    return;
  }
  switch (T.Format) {
    case zv1g:
      for (Integer i = 0; i < (w + 7) / 8; ++i) out[i] = Byte(~Row[i]);
      break;
    case zv8g:
      for (Integer x = 0; x < w; ++x) out[x] = sample(x);
      break;
    case zv8p:
      std::memcpy(out, Row, size_t(w));
      if (C.TransparentIndex >= 0) {
        auto* a = static_cast<Byte*>(AlphaPlaneOf(B).Scanline(Y));
        for (Integer x = 0; x < w; ++x) a[x] = Row[x] == C.TransparentIndex ? 0 : 255;
      }
      break;
    case zv16g:
      for (Integer x = 0; x < w; ++x) reinterpret_cast<Word*>(out)[x] = ZVLoadBE16(Row + 2 * x);
      break;
    case zvRGB48:
      for (Integer x = 0; x < w; ++x) reinterpret_cast<Word*>(out)[3 * x + Id] = ZVLoadBE16(Row + 2 * x);
      break;
    case zv24RGB:
      for (Integer x = 0; x < w; ++x) out[3 * x + 2 - Id] = Row[x];
      break;
    default: {  // zvCMYK, zvCIELab: one byte per channel, Lab's a and b signed around 128
      const Integer n = T.Format == zvCMYK ? 4 : 3;
      const Byte shift = T.Format == zvCIELab && Id > 0 ? 128 : 0;
      for (Integer x = 0; x < w; ++x) out[n * x + Id] = Byte(sample(x) - shift);
      break;
    }
  }
}

// PackBits into Out (Length bytes at most), reading no more than Count bytes of In.
void UnpackBits(const Byte* In, Int64 Count, Byte* Out, Int64 Length) {
  Int64 i = 0, o = 0;
  while (i < Count && o < Length) {
    const Integer n = In[i++];
    if (n < 128) {
      const Int64 k = std::min<Int64>({n + 1, Count - i, Length - o});
      std::memcpy(Out + o, In + i, size_t(k));
      i += n + 1, o += k;
    } else if (n > 128) {
      if (i >= Count) break;
      const Int64 k = std::min<Int64>(257 - n, Length - o);
      std::memset(Out + o, In[i++], size_t(k));
      o += k;
    }
  }
}

// The rows of one plane: compression, its row table (given, for the merged image's shared one)
// and the rows into the bitmap. Depth is the depth of the samples in the file.
struct TPlaneRows {
  Integer Compression = 0;
  std::vector<UInt64> Counts;  // bytes of each row
  size_t Next = 0;
};

void ReadRowTable(TPSDStream& S, const THeader& H, Int64 Rows, Int64 RowBytes, TPlaneRows& R) {
  if (R.Compression != 1) {
    R.Counts.assign(size_t(Rows), UInt64(RowBytes));
    return;
  }
  if (Rows * H.RowCountBytes() > S.Left()) S.Length(8, "row table");  // raises with the shortfall
  std::vector<Byte> table(size_t(Rows * H.RowCountBytes()));
  S.Read(table.data(), Int64(table.size()), "row table");
  R.Counts.resize(size_t(Rows));
  for (Int64 i = 0; i < Rows; ++i)
    R.Counts[size_t(i)] = LoadNumber(table.data() + i * H.RowCountBytes(), H.RowCountBytes());
}

void DecodePlane(TPSDStream& S, TPSDContext& C, TPlaneRows& R, Integer Depth, Integer Id, const TPlaneTarget& T,
                 TZVBitmap& B, TZVProgressRecord& Progress) {
  const Integer h = B.GetHeight();
  const Int64 rowBytes = (Int64(B.GetWidth()) * Depth + 7) / 8;
  std::vector<Byte> packed, row(static_cast<size_t>(rowBytes));
  for (Integer y = 0; y < h; ++y) {
    const UInt64 count = R.Next < R.Counts.size() ? R.Counts[R.Next++] : 0;
    if (count > UInt64(S.Left())) ZVCodecFail(Progress, kPSD, "pixels", "a row of " + std::to_string(count) + " bytes is past the end");
    if (R.Compression == 0) {
      const Int64 keep = std::min<Int64>(Int64(count), rowBytes);
      S.Read(row.data(), keep, "pixels");
      S.Skip(Int64(count) - keep);
    } else {
      packed.resize(size_t(count));
      S.Read(packed.data(), Int64(count), "pixels");
      std::fill(row.begin(), row.end(), 0);
      UnpackBits(packed.data(), Int64(count), row.data(), rowBytes);
    }
    PlaceRow(row.data(), Depth, Id, T, C, B, y);
    StepRows(C, Progress);
  }
}

// Allocates B for a plane of W x H, unless it is a later channel of the same image (Continuing:
// the first one allocated it). A new image starts black: channels and rows the file does not
// deliver (the data ends early, a channel is missing) stay so.
void AllocatePlane(TZVBitmap& B, Int64 W, Int64 H, const TPlaneTarget& T, Int64 Present, Integer Compression,
                   const TPSDContext& C, TZVProgressRecord& Progress, bool Continuing) {
  if (Continuing && B.GetWidth() == W && B.GetHeight() == H && B.GetPixelFormat() == T.Format) return;
  const Integer bits = T.Format == zv1g ? 1 : 8;
  ZVCheckImageSize(kPSD, TZVImageSize{.Width = W, .Height = H, .BitsPerPixel = bits, .BytesNeeded = (W * bits + 7) / 8 * H,
                                       .BytesPresent = Present, .MaxExpansion = Compression == 1 ? kPackBitsExpansion : 1},
                   Progress);
  try {
    B.AllocateChecked(Integer(W), Integer(H), T.Format);
  } catch (const EZVException& e) {
    ZVCodecFail(Progress, kPSD, "pixels", e.what());
  }
  ZVClearRows(B, 0, B.GetHeight());
  if (T.Format == zv8p) {
    for (Integer i = 0; i < 256; ++i) {
      const bool table = C.ColorTable.size() == 768;
      B.SetPaletteEntry(i, table ? TRGB{C.ColorTable[size_t(512 + i)], C.ColorTable[size_t(256 + i)], C.ColorTable[size_t(i)]}
                                 : TRGB{Byte(i), Byte(i), Byte(i)});
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Layers

struct TChannelInfo {
  Integer Id = 0;
  Int64 Length = 0;
};

struct TLayerRecord {
  Int64 Top = 0, Left = 0, Bottom = 0, Right = 0;
  std::vector<TChannelInfo> Channels;
  std::string Key, Name;
  Byte Opacity = 255, Clipping = 0, Flags = 0;
  bool HasMask = false;
  Int64 MaskTop = 0, MaskLeft = 0, MaskBottom = 0, MaskRight = 0;
  TZVImageLayer* Layer = nullptr;
  std::unique_ptr<TZVImageLayer> Own, Mask;
};

Int64 Signed32(UInt64 V) { return Int64(Integer(Cardinal(V))); }

// A rectangle's side: never negative, never past the version's limit.
Int64 Side(Int64 From, Int64 To, const THeader& H, const char* What, TZVProgressRecord& Progress) {
  const Int64 side = To - From;
  if (side < 0 || side > H.MaxSide())
    ZVCodecFail(Progress, kPSD, "layer records", std::string(What) + " of " + Num(side) + " pixels is invalid");
  return side;
}

void ReadLayerRecord(TPSDStream& S, const THeader& H, TLayerRecord& R, TZVProgressRecord& Progress) {
  const char* step = "layer records";
  R.Top = Signed32(S.Number(4, step)), R.Left = Signed32(S.Number(4, step));
  R.Bottom = Signed32(S.Number(4, step)), R.Right = Signed32(S.Number(4, step));
  Side(R.Top, R.Bottom, H, "a layer height", Progress);
  Side(R.Left, R.Right, H, "a layer width", Progress);
  const Integer channels = Integer(S.Number(2, step));
  if (Int64(channels) * (2 + H.LengthBytes()) > S.Left())
    ZVCodecFail(Progress, kPSD, step, Num(channels) + " channels are past the end of the file");
  for (Integer i = 0; i < channels; ++i) {
    TChannelInfo c;
    c.Id = Integer(int16_t(S.Number(2, step)));
    c.Length = Int64(S.Number(H.LengthBytes(), step));
    R.Channels.push_back(c);
  }
  char sig[4], key[4];
  S.Read(sig, 4, step);
  S.Read(key, 4, step);
  R.Key.assign(key, 4);
  R.Opacity = Byte(S.Number(1, step)), R.Clipping = Byte(S.Number(1, step)), R.Flags = Byte(S.Number(1, step));
  S.Skip(1);
  const Int64 extra = S.Length(4, step);
  const Int64 extraEnd = S.Position() + extra;
  const Int64 maskLength = S.Length(4, step);
  const Int64 maskEnd = S.Position() + maskLength;
  if (maskLength >= 16) {
    R.HasMask = true;
    R.MaskTop = Signed32(S.Number(4, step)), R.MaskLeft = Signed32(S.Number(4, step));
    R.MaskBottom = Signed32(S.Number(4, step)), R.MaskRight = Signed32(S.Number(4, step));
    Side(R.MaskTop, R.MaskBottom, H, "a mask height", Progress);
    Side(R.MaskLeft, R.MaskRight, H, "a mask width", Progress);
  }
  S.Seek(maskEnd);
  S.Skip(S.Length(4, step));  // blending ranges
  const Integer nameLength = Integer(S.Number(1, step));
  std::string name(size_t(nameLength), '\0');
  S.Read(name.data(), nameLength, step);
  R.Name = name;
  // The additional layer information blocks are not used: the record ends where its extra data does.
  S.Seek(extraEnd);
}

void CreateLayer(TLayerRecord& R) {
  R.Own = std::make_unique<TZVImageLayer>(nullptr);
  TZVImageLayer& l = *R.Own;
  l.SetPosX(Integer(R.Left));
  l.SetPosY(Integer(R.Top));
  l.SetOperation(PSDBlendOperation(R.Key));
  l.SetOpacity(R.Opacity / 255.0);
  l.SetName(R.Name);
  l.SetVisible((R.Flags & 2) == 0);
  l.SetCropped(R.Clipping == 0);
  R.Layer = R.Own.get();
}

void ReadLayerChannels(TPSDStream& S, TPSDContext& C, TLayerRecord& R, TZVProgressRecord& Progress) {
  const THeader& h = C.Header;
  const std::string& select = C.Params->PSD_SelectLayer;
  for (const TChannelInfo& ch : R.Channels) {
    const Int64 start = S.Position(), length = std::min(ch.Length, S.Left());
    const bool skip = !select.empty() && R.Name != select;
    TPlaneTarget t = TargetFor(h.Depth, h.Mode);
    TZVBitmap* target = R.Layer->Bitmap();
    Int64 w = R.Right - R.Left, ht = R.Bottom - R.Top;
    if (ch.Id == -2 && R.HasMask) {
      if (!R.Mask) {
        R.Mask = std::make_unique<TZVImageLayer>(nullptr);
        R.Mask->SetPosX(Integer(R.MaskLeft));
        R.Mask->SetPosY(Integer(R.MaskTop));
        R.Mask->SetIsMask(true);
        R.Mask->SetVisible(false);
      }
      t = TPlaneTarget{zv8g, 1};
      target = R.Mask->Bitmap();
      w = R.MaskRight - R.MaskLeft, ht = R.MaskBottom - R.MaskTop;
    } else if (!Takes(t, ch.Id)) {
      t.Format = zvNone;  // a channel the table does not take is passed over by its length
    }
    if (!skip && t.Format != zvNone && length >= 2 && w > 0 && ht > 0) {
      TPlaneRows rows;
      rows.Compression = Integer(S.Number(2, "channel data"));
      if (rows.Compression == 0 || rows.Compression == 1) {
        const Integer depth = t.Format == zv1g ? 1 : h.Depth;
        ReadRowTable(S, h, ht, (w * depth + 7) / 8, rows);
        AllocatePlane(*target, w, ht, t, length, rows.Compression, C, Progress, true);
        DecodePlane(S, C, rows, depth, ch.Id == -2 ? 0 : ch.Id, t, *target, Progress);
      }
    }
    S.Seek(start + ch.Length);
  }
}

// The layer section; false when it was skipped.
bool ReadLayers(TPSDStream& S, TPSDContext& C, TZVProgressRecord& Progress) {
  const THeader& h = C.Header;
  const Int64 sectionLength = S.Length(h.LengthBytes(), "layer section");
  const Int64 sectionEnd = S.Position() + sectionLength;
  if (sectionLength == 0) return true;
  const Int64 infoLength = S.Length(h.LengthBytes(), "layer section");
  const Int64 infoEnd = S.Position() + infoLength;
  if (infoLength < 2) {
    S.Seek(sectionEnd);
    return true;
  }
  Integer count = Integer(int16_t(S.Number(2, "layer section")));
  C.Params->PSD_HasPremultipliedAlpha = C.MergedTransparency = count < 0;
  count = std::abs(count);
  if ((count > 1 && !C.LoadLayers) || !C.Layers) {
    S.Seek(sectionEnd);
    return false;
  }
  // A record's fixed fields alone take 34 bytes: a count the data cannot hold is refused before
  // the records are made.
  constexpr Int64 kLayerRecordFixedBytes = 34;
  std::vector<TLayerRecord> records;
  ZVAllocateChecked(records, count, Progress, kPSD, "layer section", S.Left() / kLayerRecordFixedBytes);
  for (TLayerRecord& r : records) {
    ReadLayerRecord(S, h, r, Progress);
    CreateLayer(r);
  }
  C.RowsDone = 0, C.RowsTotal = 0, C.LastPercent = -1;
  for (const TLayerRecord& r : records)
    C.RowsTotal += std::max(r.Bottom - r.Top, r.MaskBottom - r.MaskTop) * Int64(r.Channels.size());
  const std::string& select = C.Params->PSD_SelectLayer;
  for (TLayerRecord& r : records) {
    if (!select.empty() && r.Name == select) C.RowsTotal = (r.Bottom - r.Top) * Int64(r.Channels.size());
    ReadLayerChannels(S, C, r, Progress);
  }
  // Layers without pixels are dropped with the mask that follows them.
  for (TLayerRecord& r : records) {
    if (r.Layer->Bitmap()->IsEmpty()) continue;
    C.Layers->push_back(std::move(r.Own));
    if (r.Mask && !r.Mask->Bitmap()->IsEmpty()) C.Layers->push_back(std::move(r.Mask));
  }
  S.Seek(infoEnd);
  S.Seek(sectionEnd);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Merged image and the final pixel format

void SkipPlane(TPSDStream& S, TPlaneRows& R, Integer Rows) {
  for (Integer y = 0; y < Rows && R.Next < R.Counts.size(); ++y) S.Skip(Int64(R.Counts[R.Next++]));
}

// The merged image's first extra channel is its transparency, unless the display information
// calls it a spot colour (and the layer count does not say it is the transparency).
bool MergedAlphaChannel(const TPSDContext& C) {
  return C.MergedTransparency || C.ExtraChannelKinds.empty() || C.ExtraChannelKinds[0] != 2;
}

// Photoshop stores the merged colours of a transparent document blended onto white: stored =
// colour x a + white x (1 - a). Divided back where the alpha is partial.
void RemoveWhiteMatte(TZVBitmap& B) {
  const TZVBitmap* alpha = B.GetAlphaChannelOrNil();
  const TZVPixelFormat f = B.GetPixelFormat();
  if (!alpha || alpha->Full || (f != zv24RGB && f != zv8g && f != zvRGB48 && f != zv16g)) return;
  const bool wide = f == zvRGB48 || f == zv16g;
  const Integer samples = (f == zv24RGB || f == zvRGB48) ? 3 : 1;
  const Int64 white = wide ? 65535 : 255;
  for (Integer y = 0; y < B.GetHeight(); ++y) {
    const auto* a = static_cast<const Byte*>(alpha->constScanLine(y));
    void* row = B.Scanline(y);
    for (Integer x = 0; x < B.GetWidth(); ++x) {
      const Int64 k = a[x];
      if (k == 0 || k == 255) continue;
      for (Integer i = 0; i < samples; ++i) {
        const Int64 at = Int64(x) * samples + i;
        const Int64 stored = wide ? static_cast<Word*>(row)[at] : static_cast<Byte*>(row)[at];
        const Int64 c = std::clamp<Int64>((255 * stored - white * (255 - k) + k / 2) / k, 0, white);
        if (wide) static_cast<Word*>(row)[at] = Word(c);
        else static_cast<Byte*>(row)[at] = Byte(c);
      }
    }
  }
}

void ReadMerged(TPSDStream& S, TPSDContext& C, TZVBitmap& B, TZVProgressRecord& Progress) {
  const THeader& h = C.Header;
  TPlaneRows rows;
  rows.Compression = Integer(S.Number(2, "merged image"));
  if (rows.Compression != 0 && rows.Compression != 1)
    ZVCodecFail(Progress, kPSD, "merged image", "compression " + Num(rows.Compression) + " is not handled");
  const TPlaneTarget t = TargetFor(h.Depth, h.Mode);
  if (t.Format == zvNone)
    ZVCodecFail(Progress, kPSD, "merged image",
                Num(h.Depth) + "-bit samples in colour mode " + Num(h.Mode) + " are not handled");
  const Int64 rowBytes = (h.Width * h.Depth + 7) / 8;
  ReadRowTable(S, h, h.Height * h.Channels, rowBytes, rows);
  AllocatePlane(B, h.Width, h.Height, t, S.Left(), rows.Compression, C, Progress, false);
  C.RowsDone = 0, C.RowsTotal = Int64(h.Channels) * h.Height, C.LastPercent = -1;
  const bool alpha = MergedAlphaChannel(C);
  for (Integer c = 0; c < h.Channels; ++c) {
    if (Takes(t, c) && (c < t.Colours || alpha))
      DecodePlane(S, C, rows, h.Depth, c, t, B, Progress);
    else
      SkipPlane(S, rows, Integer(h.Height));
  }
  if (C.MergedTransparency) RemoveWhiteMatte(B);
}

// Why a header is refused: a document of another kind, or what of a document is not supported.
std::string HeaderProblem(const THeader& H) {
  if (std::memcmp(H.Signature, "8BPS", 4) != 0 || (H.Version != 1 && H.Version != 2)) return "not a Photoshop document";
  if (H.Depth < 1 || H.Depth > 16)
    return Num(H.Depth) + "-bit samples" + (H.Depth == 32 ? " (floating point)" : "") + " are not supported";
  if (H.Channels < 1 || H.Channels > 24) return Num(H.Channels) + " channels are not supported (1 to 24)";
  return "colour mode " + Num(H.Mode) + " is not supported";
}

// Whether the read converts its colours through the document's profile: only with colour
// management switched on. Decided once for the read, before the first conversion marks the
// profile as applied, so that every layer and the merged image end in the same colour space.
bool ConvertsThroughProfile(const TPSDContext& C) {
  TIOParams* p = C.Params;
  const TZVICC* input = p->InputICCProfileOrNull();
  return !p->NativePixelFormat && C.ProfileRead && GetGlobalSettings()->ApplyColorProfileOnLoad && input &&
         input->HasProfile() && !input->TransformApplied() && p->GetDefaultICCProfile()->HasProfile();
}

void FinishFormat(TZVBitmap& B, const TPSDContext& C, bool Convert) {
  if (B.IsEmpty() || B.GetPixelFormat() == zv1g) return;
  TIOParams* p = C.Params;
  TZVICC* input = p->InputICCProfileOrNull();
  if (p->NativePixelFormat) {
    if (input) B.ICCProfile()->Assign(input);
    return;
  }
  if (Convert && input->TransformBitmap(&B, zv24RGB, p->GetDefaultICCProfile())) return;
  B.SetPixelFormat(zv24RGB);
}

}  // namespace

TZVBlendOperation PSDBlendOperation(const std::string& Key) {
  for (const TBlendKey& k : kBlendKeys)
    if (Key == k.Key) return k.Operation;
  return zvboNormal;
}

std::string PSDBlendKey(TZVBlendOperation Operation) {
  for (const TBlendKey& k : kBlendKeys)
    if (Operation == k.Operation) return k.Key;
  return "norm";
}

bool IsPSDStream(TStream* Stream) {
  if (Stream == nullptr) return false;
  const Int64 at = Stream->Position();
  Byte b[kHeaderSize];
  bool got = false;
  try {
    TZVBinaryReader r(Stream, kHeaderSize);
    got = r.Take(b, kHeaderSize);
  } catch (const std::exception&) {
    got = false;  // a probe answers no for a stream that cannot be read
  }
  Stream->SetPosition(at);
  if (!got) return false;
  THeader h;
  h.Parse(b);
  return h.Valid();
}

void ReadPSDStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, TZVPSDLayerList* Layers, bool LoadLayers,
                   TZVProgressRecord& Progress) {
  if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, 0);
  TPSDStream s(Stream, Progress);
  TPSDContext c;
  c.Params = Params, c.Layers = Layers, c.LoadLayers = LoadLayers;
  Byte b[kHeaderSize];
  if (s.Left() < kHeaderSize) ZVCodecFail(Progress, kPSD, "header", "the file is shorter than its header");
  s.Read(b, kHeaderSize, "header");
  THeader& h = c.Header;
  h.Parse(b);
  if (!h.Valid()) ZVCodecFail(Progress, kPSD, "header", HeaderProblem(h));
  if (h.Width <= 0 || h.Width > h.MaxSide() || h.Height <= 0 || h.Height > h.MaxSide())
    ZVCodecFail(Progress, kPSD, "header",
                Num(h.Width) + " x " + Num(h.Height) + " is outside 1.." + Num(h.MaxSide()) + " pixels a side");
  // A bitmap that draws on a platform bitmap gets the pixels at the end, in one copy.
  std::unique_ptr<TZVBitmap> temporary;
  if (Bitmap && Bitmap->Location() == zvTBitmap) temporary = std::make_unique<TZVBitmap>();
  c.Bitmap = temporary ? temporary.get() : Bitmap;
  Params->SetFrameCount(1);
  Params->Width = Params->FileWidth = Integer(h.Width);
  Params->Height = Params->FileHeight = Integer(h.Height);
  Params->BitsPerSample = h.Depth, Params->SamplesPerPixel = h.Channels;
  Params->SetHorizontalDpi(96), Params->SetVerticalDpi(96);
  const Int64 tableLength = s.Length(4, "colour mode data");
  if (tableLength == 768) {
    c.ColorTable.resize(768);
    s.Read(c.ColorTable.data(), 768, "colour mode data");
  } else {
    s.Skip(tableLength);
  }
  ReadResources(s, c);
  if (!Params->PSD_HasMergedImage && !(Params->GetThumbnail && c.ThumbnailTaken)) c.LoadLayers = true;
  ReadLayers(s, c, Progress);
  const bool noLayers = !c.LoadLayers || !Layers || Layers->empty();
  if (noLayers && c.Bitmap && !(Params->GetThumbnail && c.ThumbnailTaken) && Params->PSD_SelectLayer.empty())
    ReadMerged(s, c, *c.Bitmap, Progress);
  const bool convert = ConvertsThroughProfile(c);
  if (Layers)
    for (auto& l : *Layers)
      if (!l->IsMask()) FinishFormat(*l->GetBitmap(), c, convert);
  if (c.Bitmap && !c.ThumbnailTaken) FinishFormat(*c.Bitmap, c, convert);
  if (temporary) Bitmap->Assign(temporary.get());
  s.Finish();
}

namespace {
bool TestPSD(TStream* Stream, TZVFileFormat) { return IsPSDStream(Stream); }
void RegistryReadPSD(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly, TZVProgressRecord& Progress) {
  TZVPSDLayerList layers;
  ReadPSDStream(Stream, ParamsOnly ? nullptr : Bitmap, Params, &layers, false, Progress);
}
void RegistryWritePSD(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  WritePSDStream(Stream, Params, Progress, {}, &Bitmap);
}
}  // namespace

const TZVCodecEntry kPSDCodec = {
    .FileType = zvfPSD, .ReadProc = RegistryReadPSD, .WriteProc = RegistryWritePSD, .TestProc = TestPSD};
