// A picture loaded from one file and saved as another: the writer follows the picture and the
// options the application set, not the depth or layout words a load left in the params.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include "Classes.h"
#include "StrUtils.h"
#include "io_test_support.h"
#include "radudizio.h"
#include "zvdicomtags.h"
#include "zvioparams.h"
#include "zvxBitmaps.h"

namespace zvt_io_saved_as_another_test {

using namespace iotest;
using TBytes = std::vector<Byte>;

TBytes SavedStream(TRadudizIO& Io, TZVFileFormat Type) {
  TMemoryStream s;
  Io.SaveToStream(&s, Type);
  EXPECT_FALSE(Io.Aborting()) << Io.LastError();
  return BytesOf(s);
}

// ---- a palette picture saved under a PNM name ----

// The magic of a PNM file and its pixels as read back.
struct TPNM {
  std::string Magic;
  std::unique_ptr<TZVBitmap> Picture;
};

TPNM SavedPNM(TRadudizIO& Io, const std::string& Ext) {
  TTempFolder tmp;
  const std::string name = tmp.Path("x." + Ext);
  Io.SaveToFile(Utf8ToUtf16(name), zvfUnknown);
  EXPECT_FALSE(Io.Aborting()) << Io.LastError();
  const TBytes bytes = ReadFileBytes(name);
  TPNM r{bytes.size() >= 2 ? std::string(bytes.begin(), bytes.begin() + 2) : std::string(), std::make_unique<TZVBitmap>()};
  TRadudizIO back(nullptr);
  back.AttachBitmap(r.Picture.get());
  EXPECT_TRUE(back.LoadFromFile(Utf8ToUtf16(name)));
  return r;
}

bool SamePixels(TZVBitmap& A, TZVBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height()) return false;
  for (Integer y = 0; y < A.Height(); ++y)
    for (Integer x = 0; x < A.Width(); ++x)
      if (!(A.GetPixelAsRGB(x, y) == B.GetPixelAsRGB(x, y))) return false;
  return true;
}

// A palette picture (GIF, and the BMP, PNG and TIFF files it makes) saved under a PNM name keeps
// its colours: P6 for colours, P5 for greys, P4 for black and white at one bit, as the picture is;
// a graymap's name asks for grey, and so does a depth the application sets.
TEST(SavedAsAnother, APalettePictureSavedAsPNMFollowsThePicture) {
  std::vector<TRGB> many, greys;
  for (Integer i = 0; i < 256; ++i) many.push_back(MakeRGB(Byte(i), Byte((i * 7) & 255), Byte(255 - i)));
  for (Integer i = 0; i < 4; ++i) greys.push_back(MakeRGB(Byte(i * 60), Byte(i * 60), Byte(i * 60)));
  const auto indexes = [](Integer Count) {
    std::vector<Byte> v;
    for (Integer i = 0; i < 16 * 15; ++i) v.push_back(Byte(i % Count));
    return v;
  };
  const struct {
    const char* Name;
    TBytes Gif;
    const char* Magic;  // as .ppm and .pxm
  } cases[] = {
      {"one colour in a table of 2", MakeGIF(16, 15, {MakeRGB(51, 102, 204), MakeRGB(0, 0, 0)}, indexes(1), -1), "P6"},
      {"red and blue", MakeGIF(16, 15, {MakeRGB(255, 0, 0), MakeRGB(0, 0, 255)}, indexes(2), -1), "P6"},
      {"240 colours in a table of 256", MakeGIF(16, 15, many, indexes(240), -1), "P6"},
      {"four greys", MakeGIF(16, 15, greys, indexes(4), -1), "P5"},
      // White first: the reader gives colour rows, not a bitmap.
      {"white and black", MakeGIF(16, 15, {MakeRGB(255, 255, 255), MakeRGB(0, 0, 0)}, indexes(2), -1), "P4"},
  };
  for (const auto& c : cases) {
    TRadudizIO gif(nullptr);
    Load(gif, c.Gif);
    // The same picture as a palette BMP, PNG and TIFF of the GIF's depth.
    std::vector<std::pair<std::string, TBytes>> files = {{"GIF", c.Gif}};
    for (const auto& [name, type] : {std::pair{"BMP", zvfBMP}, std::pair{"PNG", zvfPNG}, std::pair{"TIFF", zvfTIFF}}) {
      TRadudizIO copy(nullptr);
      Load(copy, c.Gif);
      files.emplace_back(name, SavedStream(copy, type));
    }
    for (const auto& [format, file] : files) {
      SCOPED_TRACE(std::string(c.Name) + " (" + format + ")");
      TRadudizIO io(nullptr);
      Load(io, file);
      TZVBitmap picture;
      picture.AssignFrom(io.WorkBitmap(), false);
      if (picture.PixelFormat() == zv1g) continue;  // a bitmap is written as one
      for (const char* ext : {"ppm", "pxm"}) {
        const TPNM saved = SavedPNM(io, ext);
        // Greys of fewer than 8 bits a pixel were written in colour before, as they may be.
        EXPECT_TRUE(saved.Magic == c.Magic || (std::string(c.Magic) == "P5" && saved.Magic == "P6")) << ext << saved.Magic;
        EXPECT_TRUE(SamePixels(picture, *saved.Picture)) << ext;
      }
      EXPECT_EQ(SavedPNM(io, "pgm").Magic, "P5");
    }
  }
  // A depth the application sets asks for it, after a load as before any, and whatever the load
  // left (the same depth set again is asked for too).
  const struct {
    size_t Case;
    Integer Bits, Samples;
    const char* Magic;
  } asked[] = {{1, 8, 1, "P5"}, {2, 1, 1, "P4"}, {2, 8, 1, "P5"}, {1, 1, 1, "P4"}, {0, 1, 1, "P4"}};
  for (const auto& a : asked) {
    SCOPED_TRACE(std::string(cases[a.Case].Name) + " asked for " + std::to_string(a.Bits) + " x " + std::to_string(a.Samples));
    TRadudizIO io(nullptr);
    Load(io, cases[a.Case].Gif);
    io.GetParams()->BitsPerSample = a.Bits, io.GetParams()->SamplesPerPixel = a.Samples;
    EXPECT_EQ(SavedPNM(io, "ppm").Magic, a.Magic);
  }
  TRadudizIO io(nullptr);
  Load(io, cases[1].Gif);
  io.GetParams()->BitsPerSample = 8, io.GetParams()->SamplesPerPixel = 1;
  TRadudizIO fresh(nullptr);
  fresh.WorkBitmap()->AssignFrom(io.WorkBitmap(), false);
  fresh.GetParams()->BitsPerSample = 8, fresh.GetParams()->SamplesPerPixel = 1;
  EXPECT_EQ(SavedPNM(fresh, "ppm").Magic, "P5");
}

// ---- a 16-bit picture saved as GIF ----

// The number of entries of a GIF's global colour table.
Integer GIFTableEntries(const TBytes& Gif) { return Gif.size() > 10 && (Gif[10] & 0x80) ? 2 << (Gif[10] & 7) : 0; }

// The mean difference of the channels of two pictures of one size.
double MeanError(TZVBitmap& A, TZVBitmap& B) {
  double sum = 0;
  for (Integer y = 0; y < A.Height(); ++y)
    for (Integer x = 0; x < A.Width(); ++x) {
      const TRGB a = A.GetPixelAsRGB(x, y), b = B.GetPixelAsRGB(x, y);
      sum += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    }
  return sum / (3.0 * A.Width() * A.Height());
}

// A 16-bit BMP or Targa (5 bits a channel in the params of its load) saved as GIF gets a whole table
// when it has more colours than 32, as the peers write it; one of 32 colours keeps them all.
TEST(SavedAsAnother, ASixteenBitPictureSavedAsGIFGetsAWholeTable) {
  const auto gradient = [](Integer X, Integer Y) { return MakeRGB(Byte(X * 8), Byte(Y * 5), Byte((X + Y) * 3)); };
  const auto few = [](Integer X, Integer Y) { return MakeRGB(Byte((X % 8) * 32), Byte((Y % 4) * 64), 128); };
  const struct {
    const char* Name;
    TBytes File;
    bool Many;
  } cases[] = {
      {"BMP 5-5-5 of 1,536 colours", MakeBMP16(32, 48, false, gradient), true},
      {"BMP 5-6-5 of 1,536 colours", MakeBMP16(32, 48, true, gradient), true},
      {"Targa of 1,536 colours", MakeTGA16(32, 48, gradient), true},
      {"BMP 5-5-5 of 32 colours", MakeBMP16(32, 48, false, few), false},
      {"Targa of 32 colours", MakeTGA16(32, 48, few), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRadudizIO io(nullptr);
    Load(io, c.File);
    ASSERT_EQ(io.GetParams()->BitsPerSample, 5);
    TZVBitmap loaded;
    loaded.AssignFrom(io.WorkBitmap(), false);
    const TBytes gif = SavedStream(io, zvfGIF);
    TRadudizIO back(nullptr);
    Load(back, gif);
    if (c.Many) {
      EXPECT_EQ(GIFTableEntries(gif), 256);
      EXPECT_LT(MeanError(loaded, *back.WorkBitmap()), 8.0) << MeanError(loaded, *back.WorkBitmap());
    } else {
      EXPECT_EQ(MeanError(loaded, *back.WorkBitmap()), 0.0);
    }
  }
}

// A palette picture saved as JPEG 2000 keeps its colours: the table's index bits are no depth of
// its samples (one bit made every colour black or a primary).
TEST(SavedAsAnother, APalettePictureSavedAsJPEG2000KeepsItsColours) {
  std::vector<TRGB> sixteen;
  for (Integer i = 0; i < 16; ++i) sixteen.push_back(MakeRGB(Byte(i * 16), Byte(255 - i * 9), Byte(i * 5)));
  const auto indexes = [](Integer Count) {
    std::vector<Byte> v;
    for (Integer i = 0; i < 16 * 15; ++i) v.push_back(Byte((i / 3) % Count));
    return v;
  };
  const struct {
    const char* Name;
    TBytes Gif;
  } cases[] = {
      {"one colour in a table of 2", MakeGIF(16, 15, {MakeRGB(51, 102, 204), MakeRGB(0, 0, 0)}, indexes(1), -1)},
      {"sixteen colours", MakeGIF(16, 15, sixteen, indexes(16), -1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRadudizIO io(nullptr);
    Load(io, c.Gif);
    TZVBitmap loaded;
    loaded.AssignFrom(io.WorkBitmap(), false);
    io.GetParams()->J2000_Rate = 1;  // every detail
    const TBytes jp2 = SavedStream(io, zvfJP2);
    TRadudizIO back(nullptr);
    Load(back, jp2);
    EXPECT_LT(MeanError(loaded, *back.WorkBitmap()), 1.0) << MeanError(loaded, *back.WorkBitmap());
  }
}

// ---- options an application set ----

// A photo-like picture: many colours, none of them a ramp of one channel.
std::unique_ptr<TZVBitmap> Photo() {
  auto b = std::make_unique<TZVBitmap>(24, 16, zv24RGB);
  for (Integer y = 0; y < 16; ++y)
    for (Integer x = 0; x < 24; ++x)
      b->SetPixel24(x, y, TRGB{Byte(200 - x * 5 - y * 3), Byte(60 + y * 11 + (x * y) % 7), Byte(40 + x * 8 + (y * 37 + x * 11) % 13)});
  return b;
}

TBytes Saved(TZVBitmap& Image, TZVFileFormat Type, const std::function<void(TIOParams&)>& Options = {}) {
  TRadudizIO io(nullptr);
  io.WorkBitmap()->AssignFrom(&Image, false);
  if (Options) Options(*io.GetParams());
  return SavedStream(io, Type);
}

// An option an application sets for writing: the format it writes, the formats whose loads may
// fill it from their file, and how it is set.
struct TOption {
  const char* Name;
  TZVFileFormat Writes;
  std::set<TZVFileFormat> FilledBy;
  std::function<void(TIOParams&)> Set;
  // What the save needs beside the option, set after the load (a depth describes the picture).
  std::function<void(TIOParams&)> Picture = {};
};

const std::vector<TOption>& Options() {
  using S = std::set<TZVFileFormat>;
  const S tiff{zvfTIFF}, gif{zvfGIF}, jpeg{zvfJPEG}, j2k{zvfJP2, zvfJ2K}, pcx{zvfPCX, zvfDCX}, bmp{zvfBMP},
      png{zvfPNG}, tga{zvfTGA}, ico{zvfICO}, psd{zvfPSD}, dicom{zvfDICOM};
  static const std::vector<TOption> options = {
      {"TIFF_Compression 5", zvfTIFF, tiff, [](TIOParams& p) { p.TIFF_Compression = 5; }},
      {"TIFF_Compression 7", zvfTIFF, tiff, [](TIOParams& p) { p.TIFF_Compression = 7; }},
      {"TIFF_PhotometInterpret 5", zvfTIFF, tiff, [](TIOParams& p) { p.TIFF_PhotometInterpret = 5; }},
      {"TIFF_PlanarConf 2", zvfTIFF, tiff, [](TIOParams& p) { p.TIFF_PlanarConf = 2; }},
      {"TIFF_FillOrder 2", zvfTIFF, tiff, [](TIOParams& p) { p.TIFF_FillOrder = 2; }},
      {"TIFF_ByteOrder false", zvfTIFF, tiff, [](TIOParams& p) { p.TIFF_ByteOrder = false; }},
      {"TIFF_BigTIFF", zvfTIFF, tiff, [](TIOParams& p) { p.TIFF_BigTIFF = true; }},
      {"TIFF_XPos 3", zvfTIFF, tiff, [](TIOParams& p) { p.TIFF_XPos = 3, p.TIFF_YPos = 2; }},
      {"TIFF_PageNumber 1 of 3", zvfTIFF, tiff, [](TIOParams& p) { p.TIFF_PageNumber = 1, p.TIFF_PageCount = 3; }},
      {"TIFF_NewSubfileType 1", zvfTIFF, tiff, [](TIOParams& p) { p.TIFF_NewSubfileType = 1; }},
      {"TIFF_JPEGQuality 40", zvfTIFF, tiff, [](TIOParams& p) { p.TIFF_Compression = 7, p.TIFF_JPEGQuality = 40; }},
      {"TIFF_ZIPCompression 2", zvfTIFF, tiff, [](TIOParams& p) { p.TIFF_Compression = 8, p.TIFF_ZIPCompression = 2; }},
      {"TIFF_StripCount 4", zvfTIFF, tiff, [](TIOParams& p) { p.TIFF_StripCount = 4; }},
      {"TIFF_PhotoshopImageResources", zvfTIFF, tiff,
       [](TIOParams& p) { p.TIFF_PhotoshopImageResources = {'8', 'B', 'I', 'M', 4, 4, 0, 0, 0, 0, 0, 0}; }},
      {"GIF_Interlaced", zvfGIF, gif, [](TIOParams& p) { p.GIF_Interlaced = true; }},
      {"GIF_Version GIF87a", zvfGIF, gif, [](TIOParams& p) { p.GIF_Version = "GIF87a"; }},
      {"GIF_DelayTime 20", zvfGIF, gif, [](TIOParams& p) { p.GIF_DelayTime = 20; }},
      {"GIF_XPos 5", zvfGIF, gif, [](TIOParams& p) { p.GIF_XPos = 5, p.GIF_YPos = 4; }},
      {"GIF_Background", zvfGIF, gif, [](TIOParams& p) { p.GIF_Background = TRGB{0, 0, 255}; }},
      {"GIF_Ratio 49", zvfGIF, gif, [](TIOParams& p) { p.GIF_Ratio = 49; }},
      {"GIF_Action 1", zvfGIF, gif, [](TIOParams& p) { p.GIF_Action = 1; }},
      {"GIF_WinWidth", zvfGIF, gif, [](TIOParams& p) { p.GIF_WinWidth = 40, p.GIF_WinHeight = 30; }},
      {"GIF_TranspColor", zvfGIF, gif,
       [](TIOParams& p) { p.GIF_FlagTranspColor = true, p.GIF_TranspColor = TRGB{200, 60, 40}; }},
      {"JPEG_Progressive", zvfJPEG, jpeg, [](TIOParams& p) { p.JPEG_Progressive = true; }},
      {"JPEG_ColorSpace 1", zvfJPEG, jpeg, [](TIOParams& p) { p.JPEG_ColorSpace = 1; }},
      {"JPEG_Quality 40", zvfJPEG, jpeg, [](TIOParams& p) { p.JPEG_Quality = 40; }},
      {"JPEG_ChromaSubsampling 0", zvfJPEG, jpeg, [](TIOParams& p) { p.JPEG_ChromaSubsampling = 0; }},
      {"JPEG_OptimalHuffman", zvfJPEG, jpeg, [](TIOParams& p) { p.JPEG_OptimalHuffman = true; }},
      {"JPEG_Smooth 30", zvfJPEG, jpeg, [](TIOParams& p) { p.JPEG_Smooth = 30; }},
      {"J2000_Rate 0.3", zvfJP2, j2k, [](TIOParams& p) { p.J2000_Rate = 0.3; }},
      {"J2000_ColorSpace 0", zvfJP2, j2k, [](TIOParams& p) { p.J2000_ColorSpace = 0; }},
      {"J2000_ScalableBy 1", zvfJ2K, j2k, [](TIOParams& p) { p.J2000_ScalableBy = 1; }},
      {"PCX_Version 2", zvfPCX, pcx, [](TIOParams& p) { p.PCX_Version = 2; }},
      {"PCX_Compression 0", zvfPCX, pcx, [](TIOParams& p) { p.PCX_Compression = 0; }},
      {"BMP_Version 3", zvfBMP, bmp, [](TIOParams& p) { p.BMP_Version = 3; }},
      {"BMP_Compression 1", zvfBMP, bmp, [](TIOParams& p) { p.BMP_Compression = 1; },
       [](TIOParams& p) { p.BitsPerSample = 8, p.SamplesPerPixel = 1; }},
      {"BMP_HandleTransparency", zvfBMP, bmp, [](TIOParams& p) { p.BMP_HandleTransparency = true; }},
      {"PNG_Interlaced", zvfPNG, png, [](TIOParams& p) { p.PNG_Interlaced = true; }},
      {"PNG_Filter 1", zvfPNG, png, [](TIOParams& p) { p.PNG_Filter = 1; }},
      {"PNG_Compression 9", zvfPNG, png, [](TIOParams& p) { p.PNG_Compression = 9; }},
      {"PNG_Background", zvfPNG, png, [](TIOParams& p) { p.PNG_Background = TRGB{255, 0, 0}; }},
      {"TGA_Compressed false", zvfTGA, tga, [](TIOParams& p) { p.TGA_Compressed = false; }},
      {"TGA_GrayLevel", zvfTGA, tga, [](TIOParams& p) { p.TGA_GrayLevel = true; },
       [](TIOParams& p) { p.BitsPerSample = 8, p.SamplesPerPixel = 1; }},
      {"TGA_XPos 3", zvfTGA, tga, [](TIOParams& p) { p.TGA_XPos = 3, p.TGA_YPos = 4; }},
      {"TGA_AspectRatio 2", zvfTGA, tga, [](TIOParams& p) { p.TGA_AspectRatio = 2; }},
      {"TGA_Gamma 1", zvfTGA, tga, [](TIOParams& p) { p.TGA_Gamma = 1; }},
      {"TGA_Background", zvfTGA, tga, [](TIOParams& p) { p.TGA_Background = TRGB{0, 255, 0}; }},
      {"TGA_Date", zvfTGA, tga, [](TIOParams& p) { p.TGA_Date = 36527; }},
      {"ICO_Sizes", zvfICO, ico,
       [](TIOParams& p) { p.ICO_Sizes[0] = TSize{16, 16}, p.ICO_BitCount[0] = 4, p.ICO_Sizes[1] = TSize{32, 32}; }},
      {"PSD_LargeDocumentFormat", zvfPSD, psd, [](TIOParams& p) { p.PSD_LargeDocumentFormat = true; }},
      {"DICOM_JPEGQuality 40", zvfDICOM, dicom, [](TIOParams& p) { p.SetDicomCompression(6), p.DICOM_JPEGQuality = 40; }},
      {"PS_Compression 0", zvfPS, {}, [](TIOParams& p) { p.PS_Compression = 0; }},
      {"PS_PaperWidth", zvfPS, {}, [](TIOParams& p) { p.PS_PaperWidth = 300, p.PS_PaperHeight = 400; }},
      {"PDF_Compression 0", zvfPDF, {}, [](TIOParams& p) { p.PDF_Compression = 0; }},
      {"PDF_PaperWidth", zvfPDF, {}, [](TIOParams& p) { p.PDF_PaperWidth = 300, p.PDF_PaperHeight = 400; }},
  };
  return options;
}

// What differs between two saves of one picture by the clock: the dates of a PostScript file and
// a PDF, and a PDF's identifier (lengths kept).
void Steady(TBytes& B) {
  const auto blank = [&B](const std::string& After, const std::string& Until) {
    const std::string text(B.begin(), B.end());
    for (size_t at = text.find(After); at != std::string::npos; at = text.find(After, at + 1)) {
      const size_t from = at + After.size(), to = text.find(Until, from);
      if (to == std::string::npos) return;
      std::fill(B.begin() + std::ptrdiff_t(from), B.begin() + std::ptrdiff_t(to), Byte('0'));
    }
  };
  blank("/CreationDate (", ")");
  blank("/ID [", "]");
  blank("%%CreationDate: ", "\n");
}

// Where two saves part ("" when they are the same).
std::string Parting(const TBytes& A, const TBytes& B) {
  if (A == B) return {};
  size_t i = 0;
  while (i < A.size() && i < B.size() && A[i] == B[i]) ++i;
  return std::to_string(A.size()) + " bytes against " + std::to_string(B.size()) + ", first difference at byte " +
         std::to_string(i);
}

TBytes SteadySave(TRadudizIO& Io, TZVFileFormat Type) {
  if (Type == zvfDICOM)
    for (const Word element : {0x0018, 0x000D, 0x000E})
      Io.GetParams()->GetDicomTags()->SetString(element == 0x0018 ? 0x0008 : 0x0020, element, true, "1.2.3.4");
  TMemoryStream s;
  TBytes b;
  try {
    Io.SaveToStream(&s, Type);
    b = Io.Aborting() ? TBytes{'f', 'a', 'i', 'l', 'e', 'd'} : BytesOf(s);
  } catch (const std::exception& e) {
    const std::string text = std::string("raised: ") + e.what();
    b.assign(text.begin(), text.end());
  }
  Steady(b);
  return b;
}

// The option's save from Set, where it was set at another moment, is that of After, where it was
// set after the last load.
void ExpectSavedAlike(const TOption& O, TRadudizIO& Set, TRadudizIO& After) {
  for (TRadudizIO* io : {&Set, &After})
    if (O.Picture) O.Picture(*io->GetParams());
  EXPECT_EQ(Parting(SteadySave(Set, O.Writes), SteadySave(After, O.Writes)), "");
}

// Every option an application sets, set before a load of a file of each other format, reaches the
// save after the load as it does when set after it; the load of its own format may fill it.
TEST(SavedAsAnother, OptionsTheApplicationSetOutlastTheLoadOfAnotherFormat) {
  auto photo = Photo();
  const TZVFileFormat formats[] = {zvfJPEG, zvfPNG, zvfGIF, zvfBMP, zvfTIFF, zvfTGA, zvfPCX, zvfPXM,
                                   zvfICO,  zvfJP2, zvfJ2K, zvfDCX, zvfPSD, zvfDICOM, zvfWBMP};
  for (const TZVFileFormat f : formats) {
    const TBytes file = Saved(*photo, f);
    for (const TOption& o : Options()) {
      if (o.FilledBy.count(f)) continue;
      SCOPED_TRACE(std::string(o.Name) + " set before a load of format " + std::to_string(Integer(f)));
      TRadudizIO before(nullptr), after(nullptr);
      o.Set(*before.GetParams());
      Load(before, file, f);
      Load(after, file, f);
      o.Set(*after.GetParams());
      ExpectSavedAlike(o, before, after);
    }
  }
}

// An option the application set before saving a picture (a logo with alpha, in the option's own
// writer and in those that store their choices back: a transparent colour, a colour space, a
// compression) is still obeyed, whatever its value, at the save of the next picture it puts in.
TEST(SavedAsAnother, OptionsTheApplicationSetOutlastTheSaveOfAnotherPicture) {
  const auto logo = Photo(), photo = Photo();
  for (Integer y = 0; y < 16; ++y)
    for (Integer x = 0; x < 24; ++x) logo->GetAlphaChannel()->SetPixel8(x, y, Byte(x < 4 ? 0 : x * 11 + y));
  for (const TOption& o : Options()) {
    SCOPED_TRACE(std::string(o.Name) + " set before the save of another picture");
    TRadudizIO set(nullptr), after(nullptr);
    o.Set(*set.GetParams());
    set.WorkBitmap()->AssignFrom(logo.get(), false);
    for (const TZVFileFormat f : {o.Writes, zvfGIF, zvfTGA, zvfJP2, zvfPNG, zvfICO}) SteadySave(set, f);
    set.WorkBitmap()->AssignFrom(photo.get(), false);
    after.WorkBitmap()->AssignFrom(photo.get(), false);
    o.Set(*after.GetParams());
    ExpectSavedAlike(o, set, after);
  }
}

// An option the application sets to exactly what the file just loaded had is the application's
// all the same: the load of another picture keeps it (an LZW TIFF's compression asked for again,
// deflate after a deflate TIFF, a GIF's interlace, a progressive JPEG).
TEST(SavedAsAnother, OptionsSetToWhatTheLoadedFileHadOutlastTheNextLoad) {
  auto photo = Photo();
  const TBytes png = Saved(*photo, zvfPNG), bmp = Saved(*photo, zvfBMP);
  for (const TOption& o : Options()) {
    if (o.FilledBy.empty()) continue;
    const TZVFileFormat own = o.FilledBy.count(o.Writes) ? o.Writes : *o.FilledBy.begin();
    SCOPED_TRACE(std::string(o.Name) + " set after the load of a file that has it");
    const TBytes file = Saved(*photo, own, o.Set);
    // The next picture is of a format whose load does not fill the option.
    const TBytes& next = o.FilledBy.count(zvfPNG) ? bmp : png;
    TRadudizIO set(nullptr), after(nullptr);
    Load(set, file, own);
    o.Set(*set.GetParams());
    Load(set, next);
    Load(after, next);
    o.Set(*after.GetParams());
    ExpectSavedAlike(o, set, after);
  }
}

// Reading the parameters of another file (ReadImageParams) between setting an option and saving
// keeps the option, as a probe of the component does.
TEST(SavedAsAnother, ReadImageParamsKeepsTheOptionsTheApplicationSet) {
  auto photo = Photo();
  const TBytes gif = Saved(*photo, zvfGIF), png = Saved(*photo, zvfPNG);
  for (const TOption& o : Options()) {
    SCOPED_TRACE(o.Name);
    // A file of a format whose read does not fill the option.
    const bool gifFills = o.FilledBy.count(zvfGIF) != 0;
    const auto readParams = [&](TIOParams& P) {
      const TBytes& file = gifFills ? png : gif;
      TMemoryStream s;
      s.WriteBuffer(file.data(), Int64(file.size()));
      s.SetPosition(0);
      EXPECT_TRUE(P.ReadImageParams(&s, zvfUnknown));
      EXPECT_EQ(P.FileType, gifFills ? zvfPNG : zvfGIF);
    };
    TRadudizIO set(nullptr), after(nullptr);
    for (TRadudizIO* io : {&set, &after}) io->WorkBitmap()->AssignFrom(photo.get(), false);
    o.Set(*set.GetParams());
    readParams(*set.GetParams());
    readParams(*after.GetParams());
    o.Set(*after.GetParams());
    ExpectSavedAlike(o, set, after);
  }
}

// The rule with a load of the option's own format between: what that load wrote goes back to the
// application's value at the next load; a value the application set after that load stays.
TEST(SavedAsAnother, WhatALoadWroteGoesBackAndWhatTheApplicationSetAfterItStays) {
  auto photo = Photo();
  const TBytes lzw = Saved(*photo, zvfTIFF, [](TIOParams& p) { p.TIFF_Compression = 5; });
  const TBytes deflate = Saved(*photo, zvfTIFF, [](TIOParams& p) { p.TIFF_Compression = 8; });
  const TBytes png = Saved(*photo, zvfPNG);
  const auto compressionAfter = [&](const std::function<void(TRadudizIO&)>& Steps) {
    TRadudizIO io(nullptr);
    Steps(io);
    return Integer(io.GetParams()->TIFF_Compression);
  };
  // The application's LZW outlasts a deflate TIFF's load once the next file is read.
  EXPECT_EQ(compressionAfter([&](TRadudizIO& io) {
              io.GetParams()->TIFF_Compression = 5;
              Load(io, deflate);
              EXPECT_EQ(io.GetParams()->TIFF_Compression, 8);  // the loaded file's, until the next load
              Load(io, png);
            }),
            5);
  // Without an application's value the load's goes back to the default.
  EXPECT_EQ(compressionAfter([&](TRadudizIO& io) {
              Load(io, lzw);
              Load(io, png);
            }),
            0);
  // Set after the TIFF's load, the application's value stays.
  EXPECT_EQ(compressionAfter([&](TRadudizIO& io) {
              Load(io, lzw);
              io.GetParams()->TIFF_Compression = 8;
              Load(io, png);
            }),
            8);
  // A probe is a read too.
  EXPECT_EQ(compressionAfter([&](TRadudizIO& io) {
              io.GetParams()->TIFF_Compression = 8;
              TMemoryStream s;
              s.WriteBuffer(lzw.data(), Int64(lzw.size()));
              s.SetPosition(0);
              EXPECT_TRUE(io.ProbeStream(&s, zvfUnknown));
              Load(io, png);
            }),
            8);
}

// Pictures of few colours and of every sample depth saved as JPEG 2000 with the default options
// (rate 0.95) come back with their colours: the samples are written at 8 bits (16 for 16-bit
// grey, one for black and white), whatever depth the load left, as a component that read no file
// writes them, unless the application asks for a precision. (The black-and-white picture is
// 64 x 60: at 16 x 15 its budget, 0.95 x 30 bytes, is below the code stream's headers, and the
// rate takes its dot.)
TEST(SavedAsAnother, PicturesOfFewColoursAndOfEveryDepthKeepThemInJPEG2000) {
  const auto indexes = [](Integer Count) {
    std::vector<Byte> v;
    for (Integer i = 0; i < 16 * 15; ++i) v.push_back(Byte((i / 3 + i / 16) % Count));
    return v;
  };
  const auto table = [](Integer Count) {
    static const TRGB pure[] = {MakeRGB(0, 0, 0), MakeRGB(255, 0, 0), MakeRGB(0, 255, 0), MakeRGB(0, 0, 255),
                                MakeRGB(255, 255, 0), MakeRGB(255, 0, 255), MakeRGB(0, 255, 255), MakeRGB(255, 255, 255)};
    std::vector<TRGB> t;
    for (Integer i = 0; i < Count; ++i) t.push_back(i < 8 ? pure[i] : MakeRGB(Byte(i * 16), Byte(255 - i * 9), Byte(i * 5)));
    while (t.size() < 2 || (t.size() & (t.size() - 1))) t.push_back(MakeRGB(0, 0, 0));
    return t;
  };
  std::vector<Byte> dot(64 * 60, 0);
  dot[6 * 64 + 4] = 1;
  auto grey16 = std::make_unique<TZVBitmap>(16, 15, zv16g);
  for (Integer y = 0; y < 15; ++y)
    for (Integer x = 0; x < 16; ++x) static_cast<Word*>(grey16->Scanline(y))[x] = Word(x * 4000 + y * 97);
  const struct {
    const char* Name;
    TBytes File;
    Integer Bits;  // the precision written
  } cases[] = {
      {"one red", MakeGIF(16, 15, {MakeRGB(255, 0, 0), MakeRGB(0, 0, 0)}, indexes(1), -1), 8},
      {"two colours", MakeGIF(16, 15, table(2), indexes(2), -1), 8},
      {"three colours", MakeGIF(16, 15, table(3), indexes(3), -1), 8},
      {"the eight pure colours", MakeGIF(16, 15, table(8), indexes(8), -1), 8},
      {"sixteen colours", MakeGIF(16, 15, table(16), indexes(16), -1), 8},
      {"four greys", MakeGIF(16, 15, {MakeRGB(0, 0, 0), MakeRGB(85, 85, 85), MakeRGB(170, 170, 170), MakeRGB(255, 255, 255)},
                             indexes(4), -1), 8},
      {"one white dot on black (1 bit)", MakeGIF(64, 60, {MakeRGB(0, 0, 0), MakeRGB(255, 255, 255)}, dot, -1), 1},
      {"a 16-bit BMP", MakeBMP16(16, 15, false, [](Integer X, Integer Y) { return MakeRGB(Byte(X * 16), Byte(Y * 17), 255); }), 8},
      {"a grey PNG", Saved(*MakeImage(16, 15, zv8g), zvfPNG), 8},
      {"16-bit grey", Saved(*grey16, zvfTIFF), 16},
  };
  for (const auto& c : cases)
    for (const TZVFileFormat type : {zvfJP2, zvfJ2K}) {
      SCOPED_TRACE(std::string(c.Name) + (type == zvfJP2 ? " as JP2" : " as a code stream"));
      TRadudizIO io(nullptr);
      io.GetParams()->NativePixelFormat = true;
      Load(io, c.File);
      TZVBitmap loaded;
      loaded.AssignFrom(io.WorkBitmap(), false);
      const TBytes saved = SavedStream(io, type);
      TRadudizIO fresh(nullptr);
      fresh.WorkBitmap()->AssignFrom(&loaded, false);
      EXPECT_TRUE(saved == SavedStream(fresh, type));
      TRadudizIO back(nullptr);
      back.GetParams()->NativePixelFormat = true;
      Load(back, saved);
      EXPECT_EQ(back.GetParams()->BitsPerSample, c.Bits);
      // The rate's loss on a picture this small; a precision of the load's bits lost 50 to 85.
      EXPECT_LT(MeanError(loaded, *back.WorkBitmap()), 6.0) << MeanError(loaded, *back.WorkBitmap());
      if (c.File.size() && std::string(c.Name).find("dot") != std::string::npos) {
        EXPECT_GE(back.WorkBitmap()->GetPixelAsRGB(4, 6).r, 200);
      }
    }
  // A precision the application asks for is written.
  TRadudizIO io(nullptr);
  Load(io, cases[5].File);
  io.GetParams()->BitsPerSample = 2, io.GetParams()->SamplesPerPixel = 1;
  io.GetParams()->J2000_Rate = 1;
  TRadudizIO back(nullptr);
  Load(back, SavedStream(io, zvfJP2));
  EXPECT_EQ(back.GetParams()->BitsPerSample, 2);
  EXPECT_EQ(MeanError(*io.WorkBitmap(), *back.WorkBitmap()), 0.0);
}

// ---- a palette file's depth beside the application's choices ----

// A palette file's depth gives way to the TIFF compression the application asks for where the
// picture does not fit a page of it: a GIF's picture painted after its load, or the application's
// picture put in after a probe of the GIF, saved as a TIFF of JPEG (or LZW, PackBits, Deflate)
// compression is written as a component that read nothing writes it.
TEST(SavedAsAnother, APaletteFilesDepthGivesWayToTheTIFFCompressionTheApplicationAsksFor) {
  std::vector<TRGB> many;
  for (Integer i = 0; i < 256; ++i) many.push_back(MakeRGB(Byte(i), Byte((i * 7) & 255), Byte(255 - i)));
  std::vector<Byte> indexes;
  for (Integer i = 0; i < 24 * 16; ++i) indexes.push_back(Byte(i % 200));
  const TBytes gif = MakeGIF(24, 16, many, indexes, -1);
  const auto photo = Photo();
  for (const Byte compression : {7, 5, 8, 9})
    for (const bool probe : {false, true}) {
      SCOPED_TRACE(std::string(probe ? "after a probe" : "painted after its load") + ", compression " +
                   std::to_string(compression));
      TRadudizIO io(nullptr);
      if (probe) {
        TMemoryStream s;
        s.WriteBuffer(gif.data(), Int64(gif.size()));
        s.SetPosition(0);
        ASSERT_TRUE(io.ProbeStream(&s, zvfUnknown));
        io.WorkBitmap()->AssignFrom(photo.get(), false);
      } else {
        Load(io, gif);
        io.WorkBitmap()->ConvertPixelFormat(zv24RGB);
        for (Integer y = 2; y < 14; ++y)
          for (Integer x = 0; x < 24; ++x)
            io.WorkBitmap()->SetPixel24(x, y, TRGB{Byte(x * 9), Byte(y * 19), Byte(255 - x * 3)});
      }
      io.GetParams()->TIFF_Compression = compression;
      EXPECT_EQ(SavedStream(io, zvfTIFF),
                Saved(*io.WorkBitmap(), zvfTIFF, [&](TIOParams& P) { P.TIFF_Compression = compression; }));
    }
}

// A palette picture with a transparent colour (a 1-bit palette PNG) saved as a Photoshop document,
// or a large one, keeps its clear pixels clear, as every other writer that holds transparency does.
TEST(SavedAsAnother, APalettePictureWithATransparentColourKeepsItAsAPhotoshopDocument) {
  TZVBitmap picture(16, 16, zv24RGB);
  for (Integer y = 0; y < 16; ++y)
    for (Integer x = 0; x < 16; ++x) {
      picture.SetPixel24(x, y, x < 8 ? TRGB{30, 30, 200} : TRGB{200, 30, 30});
      picture.GetAlphaChannel()->SetPixel8(x, y, x < 8 ? 255 : 0);
    }
  const TBytes png = Saved(picture, zvfPNG, [](TIOParams& P) { P.BitsPerSample = P.SamplesPerPixel = 1; });
  ASSERT_GT(png.size(), 26u);
  EXPECT_EQ(png[24], 1);  // one bit
  EXPECT_EQ(png[25], 3);  // of a palette
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "a large document" : "a document");
    TRadudizIO io(nullptr);
    Load(io, png);
    io.GetParams()->PSD_LargeDocumentFormat = large;
    TRadudizIO back(nullptr);
    Load(back, SavedStream(io, zvfPSD));
    ASSERT_TRUE(back.WorkBitmap()->HasAlphaChannel());
    for (Integer y = 0; y < 16; ++y)
      for (Integer x = 0; x < 16; ++x) {
        EXPECT_EQ(back.WorkBitmap()->GetAlpha(x, y), x < 8 ? 255 : 0) << x << "," << y;
        if (x < 8) {
          EXPECT_EQ(back.WorkBitmap()->GetPixelAsRGB(x, y), (TRGB{30, 30, 200})) << x << "," << y;
        }
      }
  }
}

}  // namespace zvt_io_saved_as_another_test
