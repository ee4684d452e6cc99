// A load describes the picture it reads and nothing before it. Whatever an earlier file left in
// the component (colour spaces, compression, photometric, icon sizes, versions, places, layout
// flags, the background its file gave), the next picture saved in any writer gives the bytes that
// a component which read only that picture gives; the options an application sets stay its own;
// and a file saved again with what its own load left keeps what it describes.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "Classes.h"
#include "StrUtils.h"
#include "hyzvutils.h"
#include "io_test_support.h"
#include "radudizio.h"
#include "zvdicomtags.h"
#include "zvformatdetect.h"
#include "zvformats.h"
#include "zvioparams.h"
#include "zvxBitmaps.h"

namespace zvt_io_save_after_load_test {

using namespace iotest;
using TBytes = std::vector<Byte>;

TBytes TextBytes(const std::string& Text) { return TBytes(Text.begin(), Text.end()); }

// A file save whose name may ask the writer for something (the PNM names), by a key of its own
// beside the format ids (below 0).
const std::map<TZVFileFormat, std::string>& NamedSaves() {
  static const std::map<TZVFileFormat, std::string> names = {
      {TZVFileFormat(-1), "ppm"}, {TZVFileFormat(-2), "pgm"}, {TZVFileFormat(-3), "pbm"}, {TZVFileFormat(-4), "pxm"}};
  return names;
}

// The formats a bare picture is written in, by name (layers and objects files are written from a
// view or an editor), and the PNM names.
const std::map<TZVFileFormat, std::string>& Writers() {
  static const std::map<TZVFileFormat, std::string> writers = [] {
    std::map<TZVFileFormat, std::string> w;
    for (Integer i = 0; i < GetFileFormatCount(); ++i) {
      const TZVFileFormatInfo* info = GetFileFormatInfo(i);
      const TZVFileFormat f = TZVFileFormat(info->FileType);
      if (info->WriteProc && f != zvfRUZ && f != zvfDUZ && f != zvfALL) w.emplace(f, info->Description);
    }
    for (const auto& [key, ext] : NamedSaves()) w.emplace(key, "a file named x." + ext);
    return w;
  }();
  return writers;
}

// What differs between two saves of one picture by the clock or by chance is blanked, lengths
// kept: the dates of a PDF, a PostScript file and a Targa extension area, and a PDF's identifier.
void Steady(TBytes& B, TZVFileFormat F) {
  const auto blank = [&B](const std::string& After, const std::string& Until) {
    const std::string text(B.begin(), B.end());
    for (size_t at = text.find(After); at != std::string::npos; at = text.find(After, at + 1)) {
      const size_t from = at + After.size(), to = text.find(Until, from);
      if (to == std::string::npos) return;
      std::fill(B.begin() + std::ptrdiff_t(from), B.begin() + std::ptrdiff_t(to), Byte('0'));
    }
  };
  if (F == zvfPDF) {
    blank("/CreationDate (", ")");
    blank("/ID [", "]");
  }
  if (F == zvfPS) blank("%%CreationDate: ", "\n");
  if (F == zvfTGA && B.size() >= 26 && std::memcmp(B.data() + B.size() - 18, "TRUEVISION-XFILE.", 17) == 0) {
    const size_t at = ZVLoadLE32(B.data() + B.size() - 26);
    if (at != 0 && at + 379 <= B.size()) std::fill(B.begin() + std::ptrdiff_t(at + 367), B.begin() + std::ptrdiff_t(at + 379), 0);
  }
}

// The picture Io holds saved in every writer (or in Only), each save from the params and the
// picture as the load left them. A DICOM file gets fixed identifiers (it is given new ones at
// random).
std::map<TZVFileFormat, TBytes> SavesOf(TRadudizIO& Io, TZVFileFormat Only = zvfUnknown) {
  TIOParams kept;
  kept.Assign(Io.GetParams());
  TZVBitmap image;
  image.AssignFrom(Io.WorkBitmap(), false);
  std::map<TZVFileFormat, TBytes> saves;
  for (const auto& [f, name] : Writers()) {
    if (Only != zvfUnknown && f != Only) continue;
    Io.GetParams()->Assign(&kept);
    Io.WorkBitmap()->AssignFrom(&image, false);
    if (f == zvfDICOM)
      for (const Word element : {0x0018, 0x000D, 0x000E})
        Io.GetParams()->GetDicomTags()->SetString(element == 0x0018 ? 0x0008 : 0x0020, element, true, "1.2.3.4");
    TMemoryStream s;
    TBytes& b = saves[f];
    try {
      if (f < 0) {
        const TTempFolder tmp;
        const std::string path = tmp.Path("x." + NamedSaves().at(f));
        Io.SaveToFile(Utf8ToUtf16(path), zvfPXM);
        b = Io.Aborting() ? TextBytes("failed: " + Io.LastError()) : ReadFileBytes(path);
        continue;
      }
      Io.SaveToStream(&s, f);
      b = Io.Aborting() ? TextBytes("failed: " + Io.LastError()) : BytesOf(s);
    } catch (const std::exception& e) {
      b = TextBytes(std::string("raised: ") + e.what());
    }
    Steady(b, f);
  }
  return saves;
}

// Empty when equal; else where two files part.
std::string Difference(const TBytes& A, const TBytes& B) {
  if (A == B) return {};
  const auto text = [](const TBytes& X) {
    const std::string t(X.begin(), X.begin() + std::ptrdiff_t(std::min<size_t>(X.size(), 200)));
    return t.rfind("failed: ", 0) == 0 || t.rfind("raised: ", 0) == 0 ? " (" + t + ")" : std::string();
  };
  size_t i = 0;
  while (i < A.size() && i < B.size() && A[i] == B[i]) ++i;
  return std::to_string(A.size()) + text(A) + " bytes against " + std::to_string(B.size()) + text(B) +
         ", first difference at byte " + std::to_string(i);
}

void ExpectSameSaves(const std::map<TZVFileFormat, TBytes>& Saves, const std::map<TZVFileFormat, TBytes>& Expected,
                     const std::string& What) {
  for (const auto& [f, bytes] : Expected) {
    const std::string d = Difference(Saves.at(f), bytes);
    EXPECT_TRUE(d.empty()) << What << ", saved as " << Writers().at(f) << ": " << d;
  }
}

TBytes Saved(TZVBitmap& Image, TZVFileFormat Type, const std::function<void(TIOParams&)>& Options = {}) {
  TRadudizIO io(nullptr);
  io.WorkBitmap()->AssignFrom(&Image, false);
  if (Options) Options(*io.GetParams());
  TMemoryStream s;
  io.SaveToStream(&s, Type);
  EXPECT_FALSE(io.Aborting()) << io.LastError();
  return BytesOf(s);
}

// A photo-like picture: many colours, none of them a ramp of one channel.
std::unique_ptr<TZVBitmap> Photo(bool WithAlpha = false) {
  auto b = std::make_unique<TZVBitmap>(24, 16, zv24RGB);
  for (Integer y = 0; y < 16; ++y)
    for (Integer x = 0; x < 24; ++x)
      b->SetPixel24(x, y, TRGB{Byte(200 - x * 5 - y * 3), Byte(60 + y * 11 + (x * y) % 7), Byte(40 + x * 8 + (y * 37 + x * 11) % 13)});
  if (WithAlpha)
    for (Integer y = 0; y < 16; ++y)
      for (Integer x = 0; x < 24; ++x) b->GetAlphaChannel()->SetPixel8(x, y, Byte(x < 4 ? 0 : x > 19 ? 255 : x * 11 + y));
  return b;
}

// A PNG file without one of its chunks (our writer always writes bKGD and pHYs).
TBytes WithoutChunk(TBytes Png, const char* Type) {
  for (size_t at = 8; at + 12 <= Png.size();) {
    const size_t length = (size_t(Png[at]) << 24) | (size_t(Png[at + 1]) << 16) | (size_t(Png[at + 2]) << 8) | Png[at + 3];
    if (std::memcmp(Png.data() + at + 4, Type, 4) == 0) {
      Png.erase(Png.begin() + std::ptrdiff_t(at), Png.begin() + std::ptrdiff_t(at + 12 + length));
      return Png;
    }
    at += 12 + length;
  }
  return Png;
}

// The whole parameter set of Io as the parameter stream holds it (of a copy: writing the stream
// makes the lazy holders).
TBytes ParamsState(TRadudizIO& Io) {
  TIOParams copy;
  copy.Assign(Io.GetParams());
  TMemoryStream s;
  copy.SaveToStream(&s);
  return BytesOf(s);
}

// The pictures loaded second, and what a component that read only them holds and saves. The grey
// one has neither a background colour nor a resolution of its own; the BMP's load sets none of the
// PNG fields; the loads of DICOM, a metafile and a video frame set few fields of their own.
struct TSecond {
  std::string Name;
  TBytes File;
  std::string Path = {};  // read by name instead
  std::map<TZVFileFormat, TBytes> Fresh = {};
  TBytes State = {};
  std::shared_ptr<TZVBitmap> Picture = nullptr;
};

// The options an application sets for writing, which no read of the second pictures changes
// (reads of their own formats may: the first pictures' TIFF and JPEG loads do): set before every
// load they must reach the save as they do when set after it.
void ApplicationOptions(TIOParams& P) {
  P.TIFF_Compression = 5;
  P.JPEG_Progressive = true;
  P.JPEG_Quality = 55;
  P.JPEG_ChromaSubsampling = 0;
  P.PNG_Compression = 9;
  P.PCX_Compression = 0;
  P.TIFF_ZIPCompression = 2;
  P.J2000_Rate = 0.5;
  P.PS_Title = "Ours";
}

TRGB Gradient(Integer X, Integer Y) { return MakeRGB(Byte(X * 10), Byte(Y * 15), Byte(((X + Y) % 6) * 48)); }

TBytes RedAndBlueGIF() {
  std::vector<Byte> indexes;
  for (Integer i = 0; i < 24 * 16; ++i) indexes.push_back(Byte((i / 3 + i / 24) & 1));
  return MakeGIF(24, 16, {MakeRGB(255, 0, 0), MakeRGB(0, 0, 255)}, indexes, -1);
}

// A whole table of which three entries are used.
TBytes FewColoursInAWholeTable() {
  std::vector<TRGB> table;
  for (Integer i = 0; i < 256; ++i) table.push_back(MakeRGB(Byte(i), Byte((i * 7) & 255), Byte(255 - i)));
  std::vector<Byte> indexes;
  for (Integer i = 0; i < 24 * 16; ++i) indexes.push_back(Byte((i % 3) * 70));
  return MakeGIF(24, 16, table, indexes, -1);
}

void Read(TRadudizIO& Io, const TSecond& Second) {
  if (Second.Path.empty()) return Load(Io, Second.File);
  ASSERT_TRUE(Io.LoadFromFile(Utf8ToUtf16(Second.Path))) << Io.LastError();
}

const std::vector<TSecond>& Seconds() {
  static const std::vector<TSecond> seconds = [] {
    auto grey = MakeImage(24, 16, zv8g);
    std::vector<TSecond> s = {
        {.Name = "a colour photo (PNG)", .File = Saved(*Photo(), zvfPNG)},
        {.Name = "a photo with alpha (PNG)", .File = Saved(*Photo(true), zvfPNG)},
        {.Name = "a grey picture (PNG)", .File = WithoutChunk(WithoutChunk(Saved(*grey, zvfPNG), "bKGD"), "pHYs")},
        {.Name = "a colour photo (BMP)", .File = Saved(*Photo(), zvfBMP)},
        {.Name = "a colour photo (DICOM)", .File = Saved(*Photo(), zvfDICOM)},
        {.Name = "a metafile", .File = RedLeftHalfWmf()},
        {.Name = "a video frame", .File = {}, .Path = std::string(ZV_TEST_DATA_DIR) + "/huffyuv-rgb24.avi"},
        // Loads that leave unusual params: 5 bits a channel, a one-bit table of two colours.
        {.Name = "a 16-bit BMP", .File = MakeBMP16(24, 16, false, Gradient)},
        {.Name = "a GIF of red and blue in a one-bit table", .File = RedAndBlueGIF()}};
    for (TSecond& second : s) {
      TRadudizIO fresh(nullptr), again(nullptr);
      Read(fresh, second);
      ApplicationOptions(*fresh.GetParams());
      second.State = ParamsState(fresh);
      second.Picture = std::make_shared<TZVBitmap>();
      second.Picture->AssignFrom(fresh.WorkBitmap(), false);
      second.Fresh = SavesOf(fresh);
      Read(again, second);
      ApplicationOptions(*again.GetParams());
      ExpectSameSaves(SavesOf(again), second.Fresh, "Saved twice, " + second.Name);
    }
    return s;
  }();
  return seconds;
}

// Io, which read Second last, saves it in every writer as a component that read only Second. The
// writers take every choice from the params and the picture: where both are that component's,
// every save is too, and only Literal saves them all the same. Where they differ, the saves show
// whether the difference reaches a file, and in which writer.
void ExpectSavesAsAlone(TRadudizIO& Io, const TSecond& Second, const std::string& What, bool Literal) {
  if (!Literal && ParamsState(Io) == Second.State && SameImage(*Io.WorkBitmap(), *Second.Picture)) return;
  ExpectSameSaves(SavesOf(Io), Second.Fresh, What);
}

// The first four: the ordinary pictures.
constexpr size_t kOrdinary = 4;

// After a first file (LoadFirst, with the application's options set before it), each of the first
// Count pictures saves as a component that read only it saves it; with Literal the first picture
// is saved in every writer in any case.
void ExpectNothingReachesTheNextSave(const std::function<void(TRadudizIO&)>& LoadFirst, const std::string& First,
                                     bool Literal, size_t Count) {
  for (size_t i = 0; i < Count && i < Seconds().size(); ++i) {
    const TSecond& second = Seconds()[i];
    TRadudizIO io(nullptr);
    ApplicationOptions(*io.GetParams());
    LoadFirst(io);
    Read(io, second);
    ExpectSavesAsAlone(io, second, second.Name + " after " + First, Literal && i == 0);
  }
}

// Files whose loads set the fields a later save reads, and the fields they describe.
struct TFirst {
  const char* Name;
  std::function<TBytes()> Make;
  std::function<std::string(const TIOParams&)> Describes;
  bool Raw = false;  // read as a raw GIF frame
};

std::string Sizes(const TIOParams& P) {
  std::string s;
  for (size_t i = 0; i < 16 && P.ICO_Sizes[i].cx > 0; ++i)
    s += std::to_string(P.ICO_Sizes[i].cx) + "x" + std::to_string(P.ICO_Sizes[i].cy) + "@" + std::to_string(P.ICO_BitCount[i]) + " ";
  return s;
}

std::string N(double V) { return std::to_string(V); }

const std::vector<TFirst>& Firsts() {
  static const std::vector<TFirst> firsts = {
      {"a grey JPEG",
       [] { return Saved(*MakeImage(24, 16, zv8g), zvfJPEG, [](TIOParams& p) { p.JPEG_ColorSpace = 1; }); },
       [](const TIOParams& p) { return N(p.JPEG_ColorSpace) + " " + N(p.SamplesPerPixel); }},
      {"a progressive JPEG", [] { return Saved(*Photo(), zvfJPEG, [](TIOParams& p) { p.JPEG_Progressive = true; }); },
       [](const TIOParams& p) { return N(p.JPEG_Progressive); }},
      {"a grey JPEG 2000 file", [] { return Saved(*MakeImage(24, 16, zv8g), zvfJP2); },
       [](const TIOParams& p) { return N(p.J2000_ColorSpace); }},
      {"an icon of 16 x 16 at one bit and 32 x 32",
       [] {
         return Saved(*Photo(), zvfICO, [](TIOParams& p) {
           p.ICO_Sizes[0] = TSize{16, 16}, p.ICO_BitCount[0] = 1;
           p.ICO_Sizes[1] = TSize{32, 32}, p.ICO_BitCount[1] = 8;
         });
       },
       Sizes},
      {"a JPEG-compressed TIFF", [] { return Saved(*Photo(), zvfTIFF, [](TIOParams& p) { p.TIFF_Compression = 7; }); },
       [](const TIOParams& p) { return N(p.TIFF_Compression); }},
      {"a CMYK TIFF", [] { return Saved(*Photo(), zvfTIFF, [](TIOParams& p) { p.TIFF_PhotometInterpret = 5; }); },
       [](const TIOParams& p) { return N(p.TIFF_PhotometInterpret); }},
      {"a CIELab TIFF", [] { return Saved(*Photo(), zvfTIFF, [](TIOParams& p) { p.TIFF_PhotometInterpret = 7; }); },
       [](const TIOParams& p) { return N(p.TIFF_PhotometInterpret); }},
      {"a TIFF turned, placed and numbered, with Photoshop resources",
       [] {
         return Saved(*Photo(), zvfTIFF, [](TIOParams& p) {
           p.SetTiffOrientation(6);
           p.TIFF_XPos = 3, p.TIFF_YPos = 2;
           p.TIFF_PageNumber = 1, p.TIFF_PageCount = 3;
           p.TIFF_PhotoshopImageResources = {'8', 'B', 'I', 'M', 4, 4, 0, 0, 0, 0, 0, 0};
         });
       },
       [](const TIOParams& p) {
         return N(p.TIFF_Orientation) + " " + N(p.TIFF_XPos) + " " + N(p.TIFF_YPos) + " " + N(p.TIFF_PageNumber) + " " +
                N(p.TIFF_PageCount) + " " + N(double(p.TIFF_PhotoshopImageResources.size()));
       }},
      {"a one-bit PCX of version 2 at 72 dpi",
       [] {
         return Saved(*MakeImage(24, 16, zv1g), zvfPCX, [](TIOParams& p) {
           p.PCX_Version = 2;
           p.SetHorizontalDpi(72);
           p.SetVerticalDpi(72);
         });
       },
       [](const TIOParams& p) { return N(p.PCX_Version) + " " + N(p.BitsPerSample) + " " + N(p.DpiX); }},
      {"a GIF frame at 25, 20 read as stored",
       [] { return Saved(*Photo(), zvfGIF, [](TIOParams& p) { p.GIF_XPos = 25, p.GIF_YPos = 20; }); },
       [](const TIOParams& p) { return N(p.GIF_XPos) + " " + N(p.GIF_YPos); }, true},
      {"an interlaced GIF with a transparent colour on a red screen",
       [] {
         return Saved(*Photo(true), zvfGIF, [](TIOParams& p) {
           p.GIF_Interlaced = true;
           p.GIF_Background = TRGB{0, 0, 255};
         });
       },
       [](const TIOParams& p) { return N(p.GIF_Interlaced) + " " + N(p.GIF_FlagTranspColor); }},
      {"a run-length OS/2 BMP of 256 colours",
       [] {
         return Saved(*MakeImage(24, 16, zv8p), zvfBMP, [](TIOParams& p) {
           p.BMP_Version = 3;
           p.BMP_Compression = 1;
         });
       },
       [](const TIOParams& p) { return N(p.BMP_Version) + " " + N(p.BMP_Compression); }},
      {"a grey Targa placed at 3, 4, stored plain, with an old date, aspect, gamma and key colour",
       [] {
         return Saved(*MakeImage(24, 16, zv8g), zvfTGA, [](TIOParams& p) {
           p.TGA_XPos = 3, p.TGA_YPos = 4;
           p.TGA_Compressed = false;
           p.TGA_GrayLevel = true;
           p.TGA_Date = 36527;
           p.TGA_AspectRatio = 2;
           p.TGA_Gamma = 1;
           p.TGA_Background = TRGB{0, 255, 0};
         });
       },
       [](const TIOParams& p) {
         return N(p.TGA_XPos) + " " + N(p.TGA_YPos) + " " + N(p.TGA_Compressed) + " " + N(p.TGA_GrayLevel) + " " +
                N(p.TGA_Date) + " " + N(p.TGA_AspectRatio) + " " + N(p.TGA_Gamma) + " " + N(p.TGA_Background.g);
       }},
      // Saved again as Targa it has 24 bits: nothing its load describes is kept but the picture.
      {"a 16-bit Targa", [] { return MakeTGA16(24, 16, Gradient); }, [](const TIOParams&) { return std::string(); }},
      {"a GIF of three colours in a table of 256", FewColoursInAWholeTable,
       [](const TIOParams& p) { return N(p.BitsPerSample) + " " + N(p.ColorMapCount()); }},
      {"an interlaced PNG on a blue background",
       [] {
         return Saved(*Photo(), zvfPNG, [](TIOParams& p) {
           p.PNG_Interlaced = true;
           p.PNG_Background = TRGB{255, 0, 0};
         });
       },
       [](const TIOParams& p) { return N(p.PNG_Interlaced) + " " + N(p.PNG_Background.b); }},
  };
  return firsts;
}

void LoadFirst(TRadudizIO& Io, const TFirst& First, const TBytes& File) {
  Io.GetParams()->GIF_RAWLoad = First.Raw;
  Load(Io, File);
}

TEST(SaveAfterLoad, WhatAFileLeavesDoesNotReachTheNextPicturesSave) {
  for (const TFirst& first : Firsts()) {
    const TBytes file = first.Make();
    ExpectNothingReachesTheNextSave([&](TRadudizIO& io) { LoadFirst(io, first, file); }, first.Name, true,
                                    Seconds().size());
  }
}

// Every writer saves the picture Io holds, one after another with the params as each leaves
// them: what each stores back (its transparency flag, colour space, compression, depth) stays.
void SaveInEveryWriter(TRadudizIO& Io) {
  const TTempFolder tmp;
  for (const auto& [f, name] : Writers()) {
    TMemoryStream s;
    try {
      if (f < 0) Io.SaveToFile(Utf8ToUtf16(tmp.Path("x." + NamedSaves().at(f))), zvfPXM);
      else Io.SaveToStream(&s, f);
    } catch (const std::exception&) {
      // A writer that refuses this picture stores what it stores: the rule holds either way.
    }
  }
}

// A save between the loads (load, save, load, save): what the writers stored back in the params
// describes the files they wrote, as what a read left describes the file read, and reaches no
// save of the next picture. First pictures of every kind, a logo with alpha and a bilevel
// picture among them.
TEST(SaveAfterLoad, WhatTheWritersStoredDoesNotReachTheNextPicturesSave) {
  std::vector<std::pair<std::string, TBytes>> firsts = {
      {"a photo with alpha (PNG)", Saved(*Photo(true), zvfPNG)},
      {"a black-and-white picture (PNG)", Saved(*MakeImage(24, 16, zv1g), zvfPNG)}};
  for (const TFirst& first : Firsts())
    if (!first.Raw) firsts.emplace_back(first.Name, first.Make());
  for (const auto& [name, file] : firsts)
    ExpectNothingReachesTheNextSave(
        [&](TRadudizIO& io) {
          Load(io, file);
          SaveInEveryWriter(io);
        },
        name + ", saved in every writer", false, Seconds().size());
}

// A save with no load after it: what the writers stored back (a transparent colour, a depth, a
// colour space, a compression) describes the picture they wrote. Another picture the application
// puts in (a picture of its own, or the one written flattened) saves in every writer, after a save
// in one writer or in all of them, as a component that never saved the first picture saves it.
TEST(SaveAfterLoad, WhatTheWritersStoredDoesNotReachAnotherPicturePutInAfterTheSave) {
  const auto flattened = [](TZVBitmap& First) {
    auto b = std::make_unique<TZVBitmap>();
    b->AssignFrom(&First, false);
    b->RemoveAlphaChannel(true, 0);
    return b;
  };
  const std::pair<const char*, std::function<std::unique_ptr<TZVBitmap>()>> firsts[] = {
      {"a logo with alpha", [] { return Photo(true); }},
      {"a grey picture", [] { return MakeImage(24, 16, zv8g); }},
      {"a black-and-white picture", [] { return MakeImage(24, 16, zv1g); }},
      {"a 16-bit grey picture", [] { return MakeImage(24, 16, zv16g); }}};
  const std::pair<const char*, std::function<std::unique_ptr<TZVBitmap>(TZVBitmap&)>> seconds[] = {
      {"a photo", [](TZVBitmap&) { return Photo(); }},
      {"a logo with alpha", [](TZVBitmap&) { return Photo(true); }},
      {"a black-and-white picture", [](TZVBitmap&) { return MakeImage(24, 16, zv1g); }},
      {"the first flattened", flattened}};
  for (const auto& [firstName, makeFirst] : firsts)
    for (const auto& [secondName, makeSecond] : seconds) {
      const std::unique_ptr<TZVBitmap> first = makeFirst(), second = makeSecond(*first);
      if (SameImage(*first, *second)) continue;
      TRadudizIO fresh(nullptr);
      ApplicationOptions(*fresh.GetParams());
      fresh.WorkBitmap()->AssignFrom(second.get(), false);
      const std::map<TZVFileFormat, TBytes> alone = SavesOf(fresh);
      const std::string what = std::string(secondName) + " after " + firstName;
      for (const auto& [f, name] : Writers()) {
        if (f < 0) continue;  // the PNM names: their saves are those of the PNM writer, below
        TRadudizIO io(nullptr);
        ApplicationOptions(*io.GetParams());
        io.WorkBitmap()->AssignFrom(first.get(), false);
        TMemoryStream s;
        try {
          io.SaveToStream(&s, f);
        } catch (const std::exception&) {
          // A writer that refuses the first picture stores what it stores.
        }
        io.WorkBitmap()->AssignFrom(second.get(), false);
        ExpectSameSaves(SavesOf(io, f), {{f, alone.at(f)}}, what + " saved as " + name);
      }
      TRadudizIO io(nullptr);
      ApplicationOptions(*io.GetParams());
      io.WorkBitmap()->AssignFrom(first.get(), false);
      SaveInEveryWriter(io);
      io.WorkBitmap()->AssignFrom(second.get(), false);
      ExpectSameSaves(SavesOf(io), alone, what + " saved in every writer");
    }
}

// The same when the loads run on a worker (asynchronous mode, a bitmap of the caller's).
TEST(SaveAfterLoad, OnAWorkerToo) {
  const TSecond& photo = Seconds()[0];
  for (const TFirst& first : Firsts()) {
    const TBytes file = first.Make();
    TZVBitmap picture;
    TRadudizIO io(nullptr);
    io.AttachBitmap(&picture);
    ApplicationOptions(*io.GetParams());
    io.GetParams()->GIF_RAWLoad = first.Raw;
    io.SetAsyncMode(true);
    for (const TBytes* f : {&file, &photo.File}) {
      TMemoryStream s;
      s.WriteBuffer(f->data(), Int64(f->size()));
      s.SetPosition(0);
      EXPECT_TRUE(io.LoadFromStream(&s, zvfUnknown));
      io.WaitForThreads(false);
      ASSERT_FALSE(io.Aborting()) << first.Name << ": " << io.LastError();
    }
    io.SetAsyncMode(false);
    ExpectSavesAsAlone(io, photo, photo.Name + " after " + first.Name + " on a worker", false);
  }
}

// A file saved again with the params its own load left keeps what it describes.
TEST(SaveAfterLoad, AFileSavedAgainKeepsWhatItDescribes) {
  for (const TFirst& first : Firsts()) {
    SCOPED_TRACE(first.Name);
    const TBytes file = first.Make();
    TRadudizIO io(nullptr);
    LoadFirst(io, first, file);
    const std::string described = first.Describes(*io.GetParams());
    TMemoryStream again;
    io.SaveToStream(&again, io.GetParams()->FileType);
    ASSERT_FALSE(io.Aborting()) << io.LastError();
    TRadudizIO back(nullptr);
    LoadFirst(back, first, BytesOf(again));
    EXPECT_EQ(first.Describes(*back.GetParams()), described);
  }
}

// Reading the parameters alone follows the same rule: a probe after another file's load or probe
// gives the parameters a fresh component's probe gives, in the parameter stream's every field.
TEST(SaveAfterLoad, AProbeDescribesTheFileProbedAlone) {
  const auto probed = [](TRadudizIO& Io, const TBytes& File) {
    TMemoryStream s;
    s.WriteBuffer(File.data(), Int64(File.size()));
    s.SetPosition(0);
    EXPECT_TRUE(Io.ProbeStream(&s, zvfUnknown)) << Io.LastError();
    TMemoryStream out;
    Io.GetParams()->SaveToStream(&out);
    return BytesOf(out);
  };
  for (const TSecond& second : Seconds()) {
    if (second.File.empty()) continue;
    TRadudizIO fresh(nullptr);
    const TBytes expected = probed(fresh, second.File);
    for (const TFirst& first : Firsts()) {
      const TBytes file = first.Make();
      TRadudizIO loaded(nullptr), probing(nullptr);
      LoadFirst(loaded, first, file);
      probing.GetParams()->GIF_RAWLoad = first.Raw;
      probed(probing, file);
      // The raw-frame choice is the application's: the fresh component is given it too.
      TRadudizIO raw(nullptr);
      raw.GetParams()->GIF_RAWLoad = first.Raw;
      const TBytes alone = first.Raw ? probed(raw, second.File) : expected;
      EXPECT_EQ(Difference(probed(loaded, second.File), alone), "") << second.Name << " probed after loading " << first.Name;
      EXPECT_EQ(Difference(probed(probing, second.File), alone), "") << second.Name << " probed after probing " << first.Name;
    }
  }
}

// The rule over the project's own test files: each of them read first (damaged ones included,
// whatever they leave), then an ordinary picture, which saves in every writer as a component that
// read only that picture saves it.
TEST(SaveAfterLoad, NoTestFileOfTheProjectReachesTheNextPicturesSave) {
  const std::filesystem::path root = std::filesystem::canonical(std::filesystem::path(ZV_TEST_DATA_DIR) / ".." / ".." / "..");
  std::vector<std::filesystem::path> files;
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name == "build" || name.starts_with("."))) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string path = it->path().lexically_relative(root).generic_string();
    if (it->is_regular_file() && path.find("/tests/data/") != std::string::npos) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  Integer read = 0;
  for (const std::filesystem::path& file : files) {
    const WideString name = Utf8ToUtf16(file.string());
    if (DetectFileFormat(name, 0) == zvfUnknown) continue;
    ++read;
    ExpectNothingReachesTheNextSave(
        [&](TRadudizIO& io) {
          try {
            io.LoadFromFile(name, true);
          } catch (const std::exception&) {
            // A damaged file fails as it may: what it left stays for the next load.
          }
        },
        file.lexically_relative(root).string(), false, kOrdinary);
  }
  EXPECT_GT(read, 0);
}

}  // namespace zvt_io_save_after_load_test
