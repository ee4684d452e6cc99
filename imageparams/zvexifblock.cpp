// EXIF blocks (TIFF structures inside JPEG, camera and parameter streams) and XMP packets of
// JPEG APP1 segments. The TIFF reading and writing is the codec library's, reached through the
// services it installs.
#include <algorithm>
#include <memory>
#include <cstring>
#include <utility>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvbinary.h"
#include "zvexif.h"
#include "zvmakernote.h"
#include "zvmarkers.h"
#include "zvstreamhelpers.h"
#include "zvxBitmaps.h"
#include "zvscopeexit.h"

TZVExifTIFFServices& GetExifTIFFServices() {
  static TZVExifTIFFServices services;
  return services;
}

namespace {
const TZVExifTIFFServices& Services(const char* What) {
  const TZVExifTIFFServices& s = GetExifTIFFServices();
  if (!s.ReadTIFF || !s.WriteExifStructure)
    throw EZVException(std::string(What) + ": no TIFF codec is installed");
  return s;
}

// Gives the parameters an empty thumbnail bitmap.
TZVBitmap* EmptyThumbnail(TIOParams* Params) {
  if (!Params->EXIF_Bitmap) Params->EXIF_Bitmap = std::make_unique<TZVBitmap>();
  Params->EXIF_Bitmap->FreeStorage(true);
  return Params->EXIF_Bitmap.get();
}

// Reads directory Index's image as a thumbnail; false (and the bitmap emptied) when it fails.
bool ReadThumbnail(const TZVExifTIFFServices& S, TStream* Stream, Int64 At, TIOParams* Scratch, Integer Index,
                   TZVBitmap* Into) {
  Scratch->SetFrameIndex(Index);
  Scratch->TIFF_ImageIndex = Index;
  Stream->SetPosition(At);
  bool ok = false;
  try {
    ok = S.ReadTIFF(Into, Stream, Scratch, false, true, true, false);
  } catch (const EZVException&) {
    ok = false;  // a damaged thumbnail leaves the metadata readable
  }
  if (!ok) Into->FreeStorage(true);
  return ok;
}
}  // namespace

std::vector<Byte> BuildExifBlock(TIOParams* Params, bool WithHeader) {
  const TZVExifTIFFServices& s = Services("Building the EXIF block");
  auto build = [&] {
    TMemoryStream m;
    if (!s.WriteExifStructure(&m, Params))
      throw EZVException("Building the EXIF block: writing the TIFF structure failed");
    static constexpr Byte kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
    const size_t head = WithHeader ? sizeof kExifHeader : 0;
    std::vector<Byte> out(head + size_t(m.Size()));
    std::copy_n(kExifHeader, head, out.begin());
    std::copy_n(static_cast<const Byte*>(m.Memory()), size_t(m.Size()), out.begin() + Int64(head));
    return out;
  };
  std::vector<Byte> out = build();
  // A block for a JPEG segment that what the maker note carries beyond its own values (a camera's
  // preview directory) pushes past the segment's size is written without it, the entries that
  // pointed at it with no value: the note's own values may still fit. A note whose own values
  // do not fit either is left out of the segment (a TIFF or another carrier keeps it whole).
  TZVTagsHandler* note = Params->EXIF_MakerNote.get();
  const auto tooLarge = [&] { return WithHeader && out.size() > size_t(TZVMarkerList::MaxPayload) && note; };
  auto carries = [&] {
    return std::any_of(note->Pointed.begin(), note->Pointed.end(),
                       [](const TZVTagsHandler::TPointed& P) { return !P.Data.Pieces.empty(); });
  };
  if (tooLarge() && carries()) {
    std::vector<TZVMovableNote> carried;
    for (TZVTagsHandler::TPointed& p : note->Pointed) carried.push_back(std::exchange(p.Data, TZVMovableNote{}));
    const auto restore = ZVOnScopeExit([&] {
      for (size_t k = 0; k < carried.size(); ++k) note->Pointed[k].Data = std::move(carried[k]);
    });
    out = build();
  }
  if (tooLarge()) {
    std::unique_ptr<TZVTagsHandler> left = std::exchange(Params->EXIF_MakerNote, std::make_unique<TZVTagsHandler>());
    const auto restore = ZVOnScopeExit([&] { Params->EXIF_MakerNote = std::move(left); });
    out = build();
  }
  return out;
}

Integer ParseExifBlock(const void* Data, Integer Length, TIOParams* Params, bool WithHeader) {
  const Byte* d = static_cast<const Byte*>(Data);
  if (WithHeader) {
    if (!IsExifHeader(Data, Length) || Length < 6) return 0;
    d += 6;
    Length -= 6;
  }
  const TZVExifTIFFServices& s = Services("Reading the EXIF block");
  TMemoryStream m;
  if (Length > 0) m.WriteBuffer(d, Length);
  m.SetPosition(0);
  TIOParams scratch(Params->GetOwner());
  TZVBitmap* thumb = EmptyThumbnail(Params);
  s.ReadTIFF(thumb, &m, &scratch, true, true, false, true);
  CopyExifFields(&scratch, Params, false);
  Params->EXIF_HasEXIFData = true;
  ReadThumbnail(s, &m, 0, &scratch, 1, thumb);
  if (!thumb->IsEmpty()) ApplyExifOrientation(thumb, Params->TIFF_Orientation);
  return 1;
}

namespace {
constexpr Integer kWindow = 131072;

// "II" or "MM", an accepted marker and a first offset below the stream size.
bool HeaderLooksRight(const Byte* H, Int64 StreamSize, bool& Intel, DWord& First) {
  if (!((H[0] == 'I' && H[1] == 'I') || (H[0] == 'M' && H[1] == 'M'))) return false;
  Intel = H[0] == 'I';
  const Word marker = ZVLoad16(H + 2, !Intel);
  First = ZVLoad32(H + 4, !Intel);
  return (marker == 42 || marker == 0x4F52 || marker == 0x5352) && First < StreamSize;
}

bool EntryCountAt(TStream* S, Int64 At, bool Intel) {
  if (At < 0 || At + 2 > S->Size()) return false;
  Byte b[2];
  S->SetPosition(At);
  if (S->Read(b, 2) != 2) return false;
  const Word n = ZVLoad16(b, !Intel);
  return n >= 1 && n <= 8191;
}

// The first accepted header at P .. P + 127, or -1.
Int64 ScanForHeader(TStream* S, Int64 P) {
  const Int64 size = S->Size();
  for (Int64 i = P; i < P + 128 && i + 8 <= size; ++i) {
    Byte h[8];
    S->SetPosition(i);
    if (S->Read(h, 8) != 8) break;
    bool intel = true;
    DWord first = 0;
    if (!HeaderLooksRight(h, size, intel, first)) continue;
    if (EntryCountAt(S, first, intel) || EntryCountAt(S, i + first, intel)) return i;
  }
  return -1;
}
}  // namespace

Int64 FindExifInStream(TStream* Stream) {
  return ZVKeepingStreamPosition(
      Stream, [&](Int64 At) -> Int64 {
        const Int64 size = Stream->Size();
        Int64 hit = ScanForHeader(Stream, At);
        if (hit >= 0) return hit;
        Int64 fallback = -1;
        std::vector<Byte> window(kWindow);
        for (Int64 pos = At; pos < size;) {
          if (pos != 0) pos = std::max<Int64>(pos - 5, 0);  // a signature split across two windows
          Stream->SetPosition(pos);
          const Int64 got = Stream->Read(window.data(), kWindow);
          if (got <= 0) break;
          // Only the bytes read are looked at: 8 for a header, 5 for "Exif" and its zero byte.
          for (Int64 j = 0; j + 5 <= got; ++j) {
            const Byte* p = window.data() + j;
            if (std::memcmp(p, "Exif", 4) == 0 && p[4] == 0) {
              hit = ScanForHeader(Stream, pos + j);
              if (hit >= 0) return hit;
            } else if (j + 8 <= got && ((p[0] == 'I' && p[1] == 'I') || (p[0] == 'M' && p[1] == 'M'))) {
              bool intel = true;
              DWord first = 0;
              if (HeaderLooksRight(p, size, intel, first)) {
                const Int64 h = ScanForHeader(Stream, pos + j);
                if (h >= 0) fallback = h;
              }
            }
          }
          if (pos + got >= size || got < 6) break;
          pos += got;
        }
        return fallback;
      });
}

Integer ReadExifAndThumbnail(TStream* Stream, TIOParams* Params, bool WithXmp) {
  const TZVExifTIFFServices& s = Services("Reading camera metadata");
  return ZVKeepingStreamPosition(
      Stream, [&](Int64 At) -> Integer {
        TIOParams scratch(Params->GetOwner());
        TZVBitmap first, second;
        TZVBitmap* thumb = EmptyThumbnail(Params);
        s.ReadTIFF(thumb, Stream, &scratch, true, true, false, true);
        CopyExifFields(&scratch, Params, false);
        Params->EXIF_HasEXIFData = true;
        if (WithXmp) Params->SetXmpText(scratch.XMP_Text);
        ReadThumbnail(s, Stream, At, &scratch, 0, &first);
        ReadThumbnail(s, Stream, At, &scratch, 1, &second);
        auto usable = [](TZVBitmap& B, TZVBitmap& Other) {
          return B.Width() != 0 && (Other.Width() == 0 || B.Width() < Other.Width()) && !B.IsAllZero();
        };
        TZVBitmap* chosen = usable(first, second) ? &first : usable(second, first) ? &second : nullptr;
        if (chosen) thumb->AssignImage(chosen);
        return 1;
      });
}

Integer ReadTiffTagsIntoParams(TStream* Stream, TIOParams* Params) {
  const TZVExifTIFFServices& s = Services("Reading TIFF tags");
  return ZVKeepingStreamPosition(
      Stream, [&](Int64) -> Integer {
        TZVBitmap* thumb = EmptyThumbnail(Params);
        s.ReadTIFF(thumb, Stream, Params, true, true, false, false);
        return 1;
      });
}

const Byte* FindXmpPacket(const void* Data, Integer Length) {
  if (Data == nullptr || Length < 30) return nullptr;
  const Byte* d = static_cast<const Byte*>(Data);
  if (std::memcmp(d, kXmpNamespace, 24) != 0) return nullptr;
  const Byte* zero = static_cast<const Byte*>(std::memchr(d, 0, static_cast<size_t>(Length)));
  return zero ? zero + 1 : nullptr;
}

bool ReadXmpFromApp1(const void* Data, Integer Length, TIOParams* Params) {
  const Byte* packet = FindXmpPacket(Data, Length);
  if (!packet) return false;
  const Byte* end = static_cast<const Byte*>(Data) + Length;
  Params->SetXmpText(AnsiString(packet, end));
  return true;
}

std::vector<Byte> BuildXmpApp1(const TIOParams* Params) {
  const AnsiString& text = Params->XMP_Text;
  std::vector<Byte> out(kXmpHeaderSize + text.size());
  std::copy_n(kXmpNamespace, kXmpHeaderSize, out.begin());  // the zero byte included
  std::copy(text.begin(), text.end(), out.begin() + kXmpHeaderSize);
  return out;
}
