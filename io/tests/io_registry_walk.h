// The walk over the format registry that proves each entry's abilities through the input/output
// component: what the registry says a format can do is what the component does with it, both
// ways, so that the open and save dialogs offer a format exactly when the component opens or
// saves it. The component's own tests run it with the libraries up to theirs installed; the
// vector-object editor's tests run it again with theirs.
#pragma once
#include <gtest/gtest.h>
#include <exception>
#include <functional>
#include <map>
#include <vector>
#include "Classes.h"
#include "radudizio.h"
#include "zvformats.h"
#include "zvlayersfile.h"
#include "zvxBitmaps.h"

namespace iotest {

struct TRegistryWalk {
  // What a bare component writes for every format that writes images.
  TZVBitmap* Image = nullptr;
  // Files of the formats the component reads but does not write; the walk adds what it wrote.
  std::map<Integer, std::vector<Byte>> Samples;
  // The component attached to a view that the formats written from a view (layers, objects) are
  // written through; nullptr (or no function) leaves their writing unproved.
  std::function<TRadudizIO*(TZVFileFormat)> ViewWriter;
};

// Formats that only a view's contents make: a bare image cannot be one.
inline bool WrittenFromAView(TZVFileFormat F) { return F == zvfRUZ || F == zvfDUZ || F == zvfALL; }

// Checks every registry entry; returns how many were proved by reading a sample.
inline Integer WalkTheRegistry(TRegistryWalk& W) {
  if (W.Samples[zvfRUZ].empty()) {
    // A layers file's header with its thumbnail: what a probe reads.
    TMemoryStream s;
    TZVLayersFileHeader h;
    h.LayersWidth = 7, h.LayersHeight = 3;
    WriteLayersFileHead(&s, h);
    WriteLayersFileThumbnail(&s, nullptr);
    const Byte* p = static_cast<const Byte*>(s.Memory());
    W.Samples[zvfRUZ].assign(p, p + s.Size());
  }
  Integer proved = 0;
  for (Integer i = 0; i < GetFileFormatCount(); ++i) {
    TZVFileFormatInfo* info = GetFileFormatInfo(i);
    const TZVFileFormat f = TZVFileFormat(info->FileType);
    SCOPED_TRACE(info->Description);
    TRadudizIO* viewWriter = W.ViewWriter && WrittenFromAView(f) ? W.ViewWriter(f) : nullptr;
    TMemoryStream written;
    bool saved = false;
    {
      TRadudizIO bare(nullptr);
      bare.AttachBitmap(W.Image);
      TRadudizIO& io = viewWriter ? *viewWriter : bare;
      try {
        io.SaveToStream(&written, f);
        saved = !io.Aborting() && written.Size() > 0;
      } catch (const std::exception&) {
      }
    }
    if (viewWriter || !WrittenFromAView(f)) {
      EXPECT_EQ(info->WriteProc != nullptr, saved);
    }
    if (saved) {
      const Byte* p = static_cast<const Byte*>(written.Memory());
      W.Samples[f].assign(p, p + written.Size());
    }
    // A cursor is an icon file of type 2.
    if (f == zvfICO && saved) {
      W.Samples[zvfCUR] = W.Samples[f];
      W.Samples[zvfCUR][2] = 2;
    }
    if (W.Samples[f].empty()) continue;  // nothing to read: raw pixels, and formats with no reader yet
    TMemoryStream in;
    in.WriteBuffer(W.Samples[f].data(), Int64(W.Samples[f].size()));
    in.SetPosition(0);
    TZVBitmap back;
    TRadudizIO io(nullptr);
    io.AttachBitmap(&back);
    bool read = false;
    try {
      // A layers file merges its layers through the view library; its header is what is read here.
      read = f == zvfRUZ ? io.ProbeStream(&in, f) : io.LoadFromStream(&in, f) && back.Width() > 0;
    } catch (const std::exception&) {
    }
    EXPECT_EQ(info->ReadProc != nullptr, read) << io.LastError();
    ++proved;
  }
  return proved;
}

}  // namespace iotest
