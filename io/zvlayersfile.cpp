#include "zvlayersfile.h"
#include "zvbinary.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Classes.h"
#include "SysUtils.h"
#include "zvformats.h"
#include "zvioparams.h"
#include "zvstreamrec.h"
#include "zvxBitmaps.h"

namespace {

// Sane limits for what a header may claim, whatever the stream's size.
constexpr Integer kMaxDescriptionUnits = 1 << 20;
constexpr Integer kMaxLayerCount = 1 << 20;
// Every layer record takes at least its 32-bit size (older records at least as much).
constexpr Int64 kMinRecordBytes = 4;
constexpr Byte kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

void PutI32(TStream* Stream, Integer V) {
  Byte b[4];
  ZVStoreLE32(b, static_cast<uint32_t>(V));
  Stream->WriteBuffer(b, 4);
}

void PutU8(TStream* Stream, bool V) {
  const Byte b = V ? 1 : 0;
  Stream->WriteBuffer(&b, 1);
}


// The end of a PNG file that starts at the reader's position, found by walking its chunks up to
// IEND; -1 when the bytes are no complete PNG. The position is put back; nothing fails the reader.
Int64 FindPngEnd(TZVBinaryReader& R) {
  const Int64 start = R.Position();
  Int64 end = -1;
  Byte sig[8];
  if (R.Remaining() >= 8 && R.Take(sig, 8) && std::memcmp(sig, kPngSignature, 8) == 0) {
    while (R.Remaining() >= 8) {
      const uint32_t len = R.U32BE();
      Byte type[4];
      R.Take(type, 4);
      if (len > 0x7FFFFFFFu || Int64(len) + 4 > R.Remaining()) break;  // data and CRC
      R.Skip(Int64(len) + 4);
      if (std::memcmp(type, "IEND", 4) == 0) {
        end = R.Position();
        break;
      }
    }
  }
  R.SeekTo(start);
  return end;
}

// Decodes Count bytes at the reader's position as PNG into Bitmap; the decoder sees only them.
void LoadThumbnail(TZVBinaryReader& R, Int64 Count, TZVBitmap* Bitmap) {
  const std::vector<Byte> bytes = R.TakeBytes(Count);
  TMemoryStream png;
  png.WriteBuffer(bytes.data(), Int64(bytes.size()));
  png.SetPosition(0);
  Bitmap->LoadFromStream(&png, zvfPNG, nullptr);
}

// The header's fields after the magic; false (never a raise) for a short or foreign header.
bool ReadHeaderFields(TZVBinaryReader& R, TZVLayersFileHeader& Header, bool ReadThumbnailFlag, TZVBitmap* Thumbnail) {
  Byte magic[kZVLayersFileMagicLength];
  if (!R.Take(magic, kZVLayersFileMagicLength) || std::memcmp(magic, kZVLayersFileMagic, kZVLayersFileMagicLength) != 0)
    return false;
  Header.Version = R.I32LE();
  Header.Compression = R.I32LE();
  Header.LayerCount = R.I32LE();
  if (!R.Ok()) {
    Header.Version = 0;
    return false;
  }
  if (Header.Version <= 0 || Header.LayerCount < 0 || Header.LayerCount > kMaxLayerCount) return false;

  if (Header.Version >= kZVLayersVersionDescribed) {
    Header.LayersWidth = R.I32LE();
    Header.LayersHeight = R.I32LE();
    const Integer units = R.I32LE();
    if (!R.Ok() || units < 0 || units > kMaxDescriptionUnits || Int64(units) * 2 > R.Remaining()) return false;
    const std::vector<Byte> text = R.TakeBytes(Int64(units) * 2);
    Header.Description.resize(size_t(units));
    for (size_t i = 0; i < Header.Description.size(); ++i)
      Header.Description[i] = char16_t(ZVLoadLE16(text.data() + 2 * i));
    if (Header.Version >= kZVLayersVersionBackgroundFlag) Header.HasBackground = R.U8() != 0;
    if (ReadThumbnailFlag) Header.HasThumbnail = R.U8() != 0;
    if (!R.Ok()) return false;
  }

  if (Header.HasThumbnail) {
    const Int64 p = R.Position();
    Int64 end;
    if (Header.Version >= kZVLayersVersionThumbnailSize) {
      const Integer size = R.I32LE();
      if (!R.Ok() || size < 4 || size - 4 > R.Remaining()) return false;
      end = p + size;
    } else {
      // No size field: the PNG's own chunks tell where it ends.
      end = FindPngEnd(R);
      if (end < 0) return false;
    }
    if (Thumbnail) LoadThumbnail(R, end - R.Position(), Thumbnail);
    R.SeekTo(end);
  } else if (Thumbnail) {
    Thumbnail->FreeStorage(true);
  }
  return R.Ok() && Int64(Header.LayerCount) * kMinRecordBytes <= R.Remaining();
}

}  // namespace

void WriteLayersFileHead(TStream* Stream, const TZVLayersFileHeader& Header) {
  Stream->WriteBuffer(kZVLayersFileMagic, kZVLayersFileMagicLength);
  PutI32(Stream, Header.Version);
  PutI32(Stream, Header.Compression);
  PutI32(Stream, Header.LayerCount);
  PutI32(Stream, Header.LayersWidth);
  PutI32(Stream, Header.LayersHeight);
  StreamWriteWideString(Stream, Header.Description);
  PutU8(Stream, Header.HasBackground);
}

void WriteLayersFileThumbnail(TStream* Stream, TZVBitmap* Thumbnail) {
  PutU8(Stream, Thumbnail != nullptr);
  if (!Thumbnail) return;
  const Int64 p = Stream->Position();
  PutI32(Stream, 0);
  Thumbnail->SaveToStream(Stream, zvfPNG, nullptr);
  const Int64 size = Stream->Position() - p;
  if (size > 0x7FFFFFFF) throw EZVException("Layers file thumbnail is larger than 2 GB");
  Stream->SetPosition(p);
  PutI32(Stream, Integer(size));
  Stream->SetPosition(p + size);
}

bool ReadLayersFileHeader(TStream* Stream, TZVLayersFileHeader& Header, bool ReadThumbnailFlag, TZVBitmap* Thumbnail) {
  Header = TZVLayersFileHeader{};
  Header.Version = 0;
  TZVBinaryReader r(Stream);
  const bool found = ReadHeaderFields(r, Header, ReadThumbnailFlag, Thumbnail);
  r.Finish();
  return found;
}

bool LayersThumbnailSize(Integer Width, Integer Height, Integer Limit, Integer& NewWidth, Integer& NewHeight) {
  NewWidth = Width;
  NewHeight = Height;
  if (Limit < 1 || Width < 5 || Height < 5) return false;
  if (Width < Height && Width > Limit) {
    NewWidth = Limit;
    NewHeight = std::max<Integer>(1, Integer(Round(double(Height) * Limit / Width)));
  } else if (Height > Limit) {
    NewHeight = Limit;
    NewWidth = std::max<Integer>(1, Integer(Round(double(Width) * Limit / Height)));
  }
  return true;
}

void LayersFileHeaderToParams(const TZVLayersFileHeader& Header, TIOParams* Params) {
  Params->RUZ_Compression = Header.Compression;
  Params->RUZ_LayerCount = Header.LayerCount;
  Params->RUZ_Version = Header.Version;
  Params->RUZ_Descriptor.clear();
  if (Header.Version >= kZVLayersVersionDescribed) {
    Params->RUZ_Descriptor = Header.Description;
    // The file's size fields stand for the original size.
    Params->Width = Params->FileWidth = Header.LayersWidth;
    Params->Height = Params->FileHeight = Header.LayersHeight;
  }
}
