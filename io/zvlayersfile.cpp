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


// The reads below return false at the end of the stream instead of raising: a short header is
// a stream that holds no layers file.
bool TryRead(TStream* Stream, void* Buffer, Int64 Count) { return Stream->Read(Buffer, Count) == Count; }

bool TryI32(TStream* Stream, Integer& V) {
  Byte b[4];
  if (!TryRead(Stream, b, 4)) return false;
  V = Integer(ZVLoadLE32(b));
  return true;
}

bool TryU8(TStream* Stream, Byte& V) { return TryRead(Stream, &V, 1); }

Int64 BytesLeft(TStream* Stream) { return std::max<Int64>(0, Stream->Size() - Stream->Position()); }

// The end of a PNG file that starts at the stream's position, found by walking its chunks up to
// IEND; -1 when the bytes are no complete PNG. The position is put back.
Int64 FindPngEnd(TStream* Stream) {
  const Int64 start = Stream->Position(), size = Stream->Size();
  Int64 end = -1;
  Byte sig[8];
  if (TryRead(Stream, sig, 8) && std::memcmp(sig, kPngSignature, 8) == 0) {
    for (;;) {
      Byte head[8];
      if (!TryRead(Stream, head, 8)) break;
      const uint32_t len = ZVLoadBE32(head);
      const Int64 next = Stream->Position() + Int64(len) + 4;  // data and CRC
      if (len > 0x7FFFFFFFu || next > size) break;
      Stream->SetPosition(next);
      if (std::memcmp(head + 4, "IEND", 4) == 0) {
        end = next;
        break;
      }
    }
  }
  Stream->SetPosition(start);
  return end;
}

// Decodes Count bytes at the stream's position as PNG into Bitmap; the decoder sees only them.
void LoadThumbnail(TStream* Stream, Int64 Count, TZVBitmap* Bitmap) {
  TMemoryStream png;
  png.SetSize(Count);
  Stream->ReadBuffer(png.Memory(), Count);
  png.SetPosition(0);
  Bitmap->LoadFromStream(&png, zvfPNG, nullptr);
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
  Byte head[25];
  if (!TryRead(Stream, head, 25)) return false;
  if (std::memcmp(head, kZVLayersFileMagic, kZVLayersFileMagicLength) != 0) return false;
  Header.Version = Integer(ZVLoadLE32(head + 13));
  Header.Compression = Integer(ZVLoadLE32(head + 17));
  Header.LayerCount = Integer(ZVLoadLE32(head + 21));
  if (Header.Version <= 0 || Header.LayerCount < 0 || Header.LayerCount > kMaxLayerCount) return false;

  Byte flag = 0;
  if (Header.Version >= kZVLayersVersionDescribed) {
    Integer units = 0;
    if (!TryI32(Stream, Header.LayersWidth) || !TryI32(Stream, Header.LayersHeight) || !TryI32(Stream, units))
      return false;
    if (units < 0 || units > kMaxDescriptionUnits || Int64(units) * 2 > BytesLeft(Stream)) return false;
    Stream->Seek(-4, soCurrent);
    StreamReadWideString(Stream, Header.Description);
    if (Header.Version >= kZVLayersVersionBackgroundFlag) {
      if (!TryU8(Stream, flag)) return false;
      Header.HasBackground = flag != 0;
    }
    if (ReadThumbnailFlag) {
      if (!TryU8(Stream, flag)) return false;
      Header.HasThumbnail = flag != 0;
    }
  }

  if (Header.HasThumbnail) {
    const Int64 p = Stream->Position();
    Int64 end;
    if (Header.Version >= kZVLayersVersionThumbnailSize) {
      Integer size = 0;
      if (!TryI32(Stream, size) || size < 4 || size - 4 > BytesLeft(Stream)) return false;
      end = p + size;
    } else {
      // No size field: the PNG's own chunks tell where it ends.
      end = FindPngEnd(Stream);
      if (end < 0) return false;
    }
    if (Thumbnail) LoadThumbnail(Stream, end - Stream->Position(), Thumbnail);
    Stream->SetPosition(end);
  } else if (Thumbnail) {
    Thumbnail->FreeStorage(true);
  }
  return Int64(Header.LayerCount) * kMinRecordBytes <= BytesLeft(Stream);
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
