// What the tag editor's tests share: a file's bytes through the editor and through our TIFF
// reader, the place of its first page's maker note, and the tag edits they ask of the editor.
#pragma once
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "Classes.h"
#include "tiff_test_support.h"
#include "zvbinary.h"
#include "zvioparams.h"
#include "zvmask.h"
#include "zvtiff.h"
#include "zvtiffdir.h"
#include "zvtiffhandler.h"
#include "zvxBitmaps.h"

namespace tiffhandlertest {

inline std::vector<Byte> StreamBytes(TMemoryStream& M) {
  std::vector<Byte> b(size_t(M.Size()));
  M.SetPosition(0);
  if (!b.empty()) M.ReadBuffer(b.data(), Int64(b.size()));
  return b;
}

inline void LoadBytes(TMemoryStream& M, const std::vector<Byte>& B) {
  M.Clear();
  M.WriteBuffer(B.data(), Int64(B.size()));
  M.SetPosition(0);
}

inline void WriteFile(const std::string& Path, const std::vector<Byte>& B) {
  std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(B.data()), std::streamsize(B.size()));
}

// The first page's directory (Main) and its EXIF directory (Sub) of File, which M then holds;
// false when either cannot be read.
inline bool ReadFirstExif(const std::vector<Byte>& File, TMemoryStream& M, TZVTIFFIFDReader& Main,
                          TZVTIFFIFDReader& Sub) {
  if (File.size() < 8) return false;
  const bool big = File[0] == 'M';
  LoadBytes(M, File);
  Main.Stream = Sub.Stream = &M;
  Main.IntelByteOrder = Sub.IntelByteOrder = !big;
  Integer walked = 0;
  return Main.ReadIFD(0, walked, ZVLoad32(File.data() + 4, big)) && Sub.ReadIFD(0, walked, Main.ReadInteger(34665, 0, 0));
}

// Where the maker note (37500) of the first page's EXIF directory lies in File, and its length;
// false without one.
inline bool FindMakerNote(const std::vector<Byte>& File, size_t& At, size_t& Length) {
  TMemoryStream m;
  TZVTIFFIFDReader main, sub;
  if (!ReadFirstExif(File, m, main, sub)) return false;
  const Integer n = sub.FindTag(37500);
  if (n < 0) return false;
  At = size_t(sub.GetValueOffset(n));
  Length = size_t(sub.GetDataSize(n));
  return true;
}

// A 4 x 6 8-bit grey page in three strips of two rows.
inline tifftest::TDir GreyPage(Byte Base) {
  tifftest::TDir d;
  d.Long(256, {4}).Long(257, {6}).Short(258, {8}).Short(259, {1}).Short(262, {1}).Short(277, {1}).Short(278, {2});
  for (Integer s = 0; s < 3; ++s) {
    std::vector<Byte> strip;
    for (Integer k = 0; k < 8; ++k) strip.push_back(Byte(Base + s * 8 + k));
    d.Strips.push_back(strip);
  }
  return d;
}

// A camera's file of one grey page naming Make and Model, whose EXIF directory holds Note as its
// maker note (and an exposure time, and what Exif adds), in either byte order; At: where the note
// lies in it.
inline std::vector<Byte> CameraFile(const std::string& Make, const std::string& Model, const std::vector<Byte>& Note,
                                    bool BigEndian, size_t& At, const std::function<void(tifftest::TDir&)>& Exif = {}) {
  tifftest::TDir exif;
  exif.Rational(33434, {{1, 125}}).Bytes(37500, 7, std::string(Note.begin(), Note.end()));
  if (Exif) Exif(exif);
  tifftest::TDir page = GreyPage(20);
  page.Ascii(271, Make).Ascii(272, Model).Ascii(305, "Firmware 1.0");
  page.Subs.push_back({34665, exif});
  std::vector<Byte> file = tifftest::BuildTiff({page}, BigEndian);
  size_t length = 0;
  if (!FindMakerNote(file, At, length)) At = 0;
  return file;
}

// File loaded by the editor, edited, and written back (a page index inside the list: that page).
inline std::vector<Byte> Rewrite(const std::vector<Byte>& File, Integer PageIndex = -1,
                                 const std::function<void(TZVTIFFHandler&)>& Edit = {}) {
  TMemoryStream in, out;
  LoadBytes(in, File);
  TZVTIFFHandler h;
  h.LoadFromStream(&in);
  if (Edit) Edit(h);
  h.WriteToStream(&out, PageIndex);
  return StreamBytes(out);
}

// The tag edits the editor is asked for: each moves what follows the page's directory.
inline const std::vector<std::pair<const char*, std::function<void(TZVTIFFHandler&)>>>& TagEdits() {
  static const std::vector<std::pair<const char*, std::function<void(TZVTIFFHandler&)>>> edits = {
      {"270", [](TZVTIFFHandler& H) { H.SetTagValue(H.Page(0), 270, 0, 2, "A description that moves the data"); }},
      {"274", [](TZVTIFFHandler& H) { H.SetTagValue(H.Page(0), 274, 6, 3); }},
      {"305", [](TZVTIFFHandler& H) { H.SetTagValue(H.Page(0), 305, 0, 2, "Editor"); }},
  };
  return edits;
}

struct TReadBack {
  TZVBitmap B;
  TIOParams P;
  Integer Pages = 0;
  bool Aborted = false;
};

// Page (of the main chain, or of SubIFD chain SubIndex) of File, in the picture's own format.
inline std::unique_ptr<TReadBack> ReadWithOurReader(const std::vector<Byte>& File, Integer Page = 0,
                                                    bool ParamsOnly = false, Integer SubIndex = -1) {
  auto r = std::make_unique<TReadBack>();
  r->P.NativePixelFormat = true;
  r->P.TIFF_ImageIndex = Page;
  r->P.TIFF_SubIndex = SubIndex;
  TMemoryStream m;
  LoadBytes(m, File);
  TZVAbortFlag abort{false};
  TZVProgressRecord progress;
  progress.Aborting = &abort;
  std::unique_ptr<TZVMask> mask;
  ReadTIFFStream(&r->B, &m, r->Pages, &r->P, progress, mask, {.ParamsOnly = ParamsOnly});
  r->Aborted = abort;
  return r;
}

}  // namespace tiffhandlertest
