// The input/output component's JPEG methods: block headers, the metadata segments refreshed
// before every save, and the reader's options for a top-level image.
#include <cstring>
#include <vector>
#include "Classes.h"
#include "radudizio.h"
#include "radudizio_private.h"
#include "zvannot.h"
#include "zvbufstream.h"
#include "zvcodecframe.h"
#include "zvexif.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvmarkers.h"

namespace {
constexpr Integer kJPEGFileBuffer = 65536;

// The first marker of Code whose payload passes Test, or -1.
template <typename F>
Integer FindMarker(const TZVMarkerList& List, Integer Code, F&& Test) {
  for (Integer i = 0; i < List.GetCount(); ++i)
    if (List.GetMarkerType(i) == Code && Test(List.GetMarkerData(i), List.GetMarkerLength(i))) return i;
  return -1;
}

// The IPTC block into the first APP13 marker (or a new one); an empty list removes that marker.
void RefreshIPTC(TIOParams* P) {
  TZVMarkerList& list = *P->JPEG_MarkerList;
  const TZVIPTCInfoList& iptc = *P->IPTC_Info;
  if (!(iptc.UserChanged || (iptc.GetCount() > 0 && list.GetCount() == 0))) return;
  const std::vector<Byte> block = iptc.BuildBlock(true);
  const Integer index = list.IndexOfType(JPEG_APP13);
  if (block.empty()) {
    if (index >= 0) list.DeleteMarker(index);
  } else if (index >= 0) {
    list.SetMarker(index, JPEG_APP13, static_cast<Integer>(block.size()), block.data());
  } else {
    list.AddMarker(JPEG_APP13, block.data(), static_cast<Integer>(block.size()));
  }
}

// The EXIF segment rebuilt from the params' fields (when they hold EXIF data) in place of the old
// one, and the XMP segment from the XMP text.
void RefreshExifAndXmp(TIOParams* P) {
  TZVMarkerList& list = *P->JPEG_MarkerList;
  if (P->EXIF_HasEXIFData) {
    const std::vector<Byte> block = BuildExifBlock(P, true);
    const Integer old = FindMarker(list, JPEG_APP1, [](const Byte* Data, Integer Length) { return IsExifHeader(Data, Length); });
    if (old >= 0) list.DeleteMarker(old);
    list.AddMarker(JPEG_APP1, block.data(), static_cast<Integer>(block.size()));
  }
  const Integer old = FindMarker(list, JPEG_APP1, [](const Byte* Data, Integer Length) {
    return FindXmpPacket(Data, Length) != nullptr;
  });
  if (old >= 0) list.DeleteMarker(old);
  if (P->XMP_Text.empty()) return;
  const std::vector<Byte> app1 = BuildXmpApp1(P);
  list.AddMarker(JPEG_APP1, app1.data(), static_cast<Integer>(app1.size()));
}

// The annotation segment: the old one out, the params' annotations in.
void RefreshAnnotations(TIOParams* P) {
  TZVMarkerList& list = *P->JPEG_MarkerList;
  const Integer index = FindMarker(list, JPEG_APP1, [](const Byte* Data, Integer Length) {
    bool vectorForm = false;
    return TZVRadudizAnnot::CheckAnnotationHeader(Data, Length, vectorForm);
  });
  if (index >= 0) list.DeleteMarker(index);
  if (P->RadudizAnnotations->IsEmpty()) return;
  const std::vector<Byte> data = P->RadudizAnnotations->SaveToTagData();
  list.AddMarker(JPEG_APP1, data.data(), static_cast<Integer>(data.size()));
}
}  // namespace

// A "JFIF" block header is looked for on every stream, whatever StreamHeaders says: with one, the
// image is the block and the stream is left at its end; without, the plain JPEG from the start.
bool TRadudizIO::DoLoadJPEGAs(TStream* Stream, const WideString& FileName, bool LookForHeader) {
  TZVProgressRecord progress;
  if (!BeginLoad(progress)) return false;
  Int64 blockEnd = -1;
  if (LookForHeader) {
    const Int64 length = ReadStreamBlockHeader(Stream, "JFIF");
    if (length >= 0) blockEnd = Stream->Position() + length;
  }
  TIOParams* p = GetParams();
  ReadJPEGStream(Stream, nullptr, FWork, p, progress, TZVJPEGReadOptions{.NativePixelFormat = p->NativePixelFormat});
  if (blockEnd >= 0) Stream->SetPosition(blockEnd);
  AfterLoad(FileName, zvfJPEG, true);
  return !Aborting();
}

bool TRadudizIO::DoLoadJPEG(TStream* Stream, const WideString& FileName) {
  TZVBufferedReadStream buffered(Stream, false, kJPEGFileBuffer);
  return DoLoadJPEGAs(&buffered, FileName, false);
}

void TRadudizIO::DoSaveJPEG(TStream* Stream, bool WithHeader) {
  TZVProgressRecord progress;
  if (!BeginSave(progress)) return;
  const Int64 start = Stream->Position();
  if (WithHeader) WriteStreamBlockHeader(Stream, "JFIF", 0);
  TIOParams* p = GetParams();
  UpdatePhotoshopResolution(p->JPEG_MarkerList.get(), p->DpiX, p->DpiY);
  RefreshIPTC(p);
  RefreshExifAndXmp(p);
  RefreshAnnotations(p);
  // The writer works on its own 24-bit copy of any other format; the user's image stays as it is.
  WriteJPEGStream(Stream, *FWork, p, progress);
  if (!WithHeader) return;
  const Int64 end = Stream->Position();
  Stream->SetPosition(start);
  WriteStreamBlockHeader(Stream, "JFIF", end - start - kStreamBlockHeaderSize);
  Stream->SetPosition(end);
}

void TRadudizIO::DoSaveJPEGFile(TStream* Stream) { DoSaveJPEG(Stream, false); }

bool TRadudizIO::LoadJPEGFile(const WideString& FileName) {
  return LoadFormatFile(FileName, &TRadudizIO::LoadJPEGFile, &TRadudizIO::DoLoadJPEG);
}

bool TRadudizIO::LoadJPEGStream(TStream* Stream) {
  return TIOOperation::RunFormat(
      this, [this, Stream] { LoadJPEGStream(Stream); }, [&] { return DoLoadJPEGAs(Stream, WideString(), true); });
}

void TRadudizIO::SaveJPEGFile(const WideString& FileName) {
  SaveFormatFile(FileName, zvfJPEG, &TRadudizIO::SaveJPEGFile, &TRadudizIO::DoSaveJPEGFile);
}

void TRadudizIO::SaveJPEGStream(TStream* Stream) {
  TIOOperation::RunFormat(
      this, [this, Stream] { SaveJPEGStream(Stream); }, [&] { DoSaveJPEG(Stream, FStreamHeaders); });
}
