// Feeds arbitrary bytes to the metadata parsers: TIFF directories (as classic and BigTIFF, from
// the bytes' own header), maker notes (read, written back and relocated), IPTC blocks, Wang
// annotations and the stream forms of the marker, IPTC and annotation holders. Every input must
// end in a result or in the library's error.
#include <cstdint>
#include <exception>
#include <vector>
#include "Classes.h"
#include "zvannot.h"
#include "zvmakernote.h"
#include "zvmarkers.h"
#include "zvtiffdir.h"

namespace {
void WalkTiff(TMemoryStream& In, bool Big) {
  TZVTIFFIFDReader r;
  r.Stream = &In;
  r.IntelByteOrder = In.Size() > 0 && static_cast<const Byte*>(In.Memory())[0] == 'I';
  r.IsBigTIFF = Big;
  r.ValueFieldSize = Big ? 8 : 4;
  r.BaseOffset = In.Size() > 3 ? static_cast<const Byte*>(In.Memory())[2] % 16 : 0;
  for (Integer page = 0; page < 3; ++page) {
    Integer walked = 0;
    if (!r.ReadIFD(page, walked, Big ? 16 : 8)) break;
    for (Integer i = 0; i < r.EntryCount(); ++i) {
      const Integer tag = r.Entry(i).Tag;
      r.ReadValue(i, 0);
      r.ReadInteger(tag, 1, 0);
      r.ReadRational(tag, 0, 0);
      r.ReadInt64Array(tag);
      r.ReadBytes(tag);
      r.ReadString(tag, true);
      r.ReadWideString(tag);
    }
  }
}

template <class F>
void Guarded(F&& Fn) {
  try {
    Fn();
  } catch (const std::exception&) {
    // The library's refusal of bad input.
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const Integer length = static_cast<Integer>(Size);
  TMemoryStream in;
  in.WriteBuffer(Data, static_cast<Int64>(Size));
  Guarded([&] { WalkTiff(in, false); });
  Guarded([&] { WalkTiff(in, true); });
  Guarded([&] {
    in.SetPosition(0);
    TZVTagsHandler note;
    note.ReadMakerNote(&in, length, Size > 0 && (Data[0] & 1), 0, (Size & 1) != 0);
    TMemoryStream out;
    note.WriteMakerNote(&out, 0);
    TZVTagsHandlerRelocator(&in, true, 100, 0, length).Relocate();
  });
  Guarded([&] {
    TZVIPTCInfoList iptc;
    iptc.ParseBlock(Data, length);
    iptc.BuildBlock(true);
  });
  Guarded([&] {
    TZVImagingAnnot annot;
    annot.LoadFromTagData(Data, length);
    annot.SaveToTagData();
    annot.BuildLayers();
  });
  Guarded([&] {
    in.SetPosition(0);
    TZVMarkerList markers;
    markers.LoadFromStream(&in);
    markers.SortMarkers();
  });
  Guarded([&] {
    in.SetPosition(0);
    TZVIPTCInfoList iptc;
    iptc.LoadFromStream(&in);
  });
  Guarded([&] {
    in.SetPosition(0);
    TZVRadudizAnnot blob(nullptr);
    blob.LoadFromStream(&in);
  });
  return 0;
}
