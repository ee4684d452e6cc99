// A picture loaded and saved again with the params its load left, in every lossless writer,
// reopens with its pixels whenever the writer's depth holds its colours; with more colours it
// reopens as the writer's reduction (black and white at one bit, the nearest greys of the ramp).
// Pillow reads each file written as we read it.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include "Classes.h"
#include "StrUtils.h"
#include "io_test_support.h"
#include "radudizio.h"
#include "zvioparams.h"
#include "zvxBitmaps.h"

namespace zvt_io_saved_colours_test {

using namespace iotest;
namespace fs = std::filesystem;

// ---- made GIF files (MakeGIF) ----

struct TMade {
  std::string Name;
  std::vector<TRGB> Table;
  Integer Transparent;
  std::function<Byte(Integer X, Integer Y)> Index;
};

TRGB Grey(Integer V) { return MakeRGB(Byte(V), Byte(V), Byte(V)); }

std::vector<TMade> MadePictures() {
  std::vector<TMade> made;
  // ImageMagick writes a solid colour with a table of two entries.
  made.push_back({"one-colour", {MakeRGB(0x33, 0x66, 0xCC), MakeRGB(0, 0, 0)}, -1, [](Integer, Integer) { return 0; }});
  made.push_back({"one-black", {MakeRGB(0, 0, 0), MakeRGB(255, 255, 255)}, -1, [](Integer, Integer) { return 0; }});
  made.push_back({"one-white", {MakeRGB(0, 0, 0), MakeRGB(255, 255, 255)}, -1, [](Integer, Integer) { return 1; }});
  made.push_back({"red-blue", {MakeRGB(255, 0, 0), MakeRGB(0, 0, 255)}, -1,
                  [](Integer X, Integer Y) { return Byte((X / 3 + Y) & 1); }});
  // A slide of one colour with a small white caption, saved at one bit.
  made.push_back({"slide-with-caption", {MakeRGB(180, 20, 20), MakeRGB(255, 255, 255)}, -1,
                  [](Integer X, Integer Y) { return Byte(Y == 12 && X > 4 && X < 11 && X % 2); }});
  made.push_back({"black-white-dots", {MakeRGB(0, 0, 0), MakeRGB(255, 255, 255)}, -1,
                  [](Integer X, Integer Y) { return Byte(X == 3 && Y % 4 == 1); }});
  std::vector<TRGB> four = {MakeRGB(200, 30, 30), MakeRGB(30, 200, 30), MakeRGB(30, 30, 200), MakeRGB(240, 240, 20)};
  made.push_back({"four-colours", four, -1, [](Integer X, Integer Y) { return Byte((X + Y) % 4); }});
  std::vector<TRGB> sixteen, greys16, greys4 = {Grey(0), Grey(85), Grey(170), Grey(255)},
                             offRamp = {Grey(0), Grey(64), Grey(128), Grey(255)}, greys128;
  for (Integer i = 0; i < 16; ++i) {
    sixteen.push_back(MakeRGB(Byte(i * 16), Byte(255 - i * 9), Byte(i * 5)));
    greys16.push_back(Grey(17 * i));
  }
  for (Integer i = 0; i < 128; ++i) greys128.push_back(Grey(i * 2 + 1));
  made.push_back({"sixteen-colours", sixteen, -1, [](Integer X, Integer Y) { return Byte((X + 5 * Y) % 16); }});
  made.push_back({"grey-ramp-4", greys4, -1, [](Integer X, Integer) { return Byte(X % 4); }});
  made.push_back({"grey-ramp-16", greys16, -1, [](Integer X, Integer Y) { return Byte((X + Y) % 16); }});
  made.push_back({"greys-off-the-ramp", offRamp, -1, [](Integer X, Integer Y) { return Byte((X * Y) % 4); }});
  made.push_back({"greys-128", greys128, -1, [](Integer X, Integer Y) { return Byte((X + 16 * Y) % 128); }});
  made.push_back({"transparent-used", four, 3, [](Integer X, Integer Y) { return Byte((X + Y) % 4); }});
  // The flag names entry 2, which no pixel uses; entry 0 of the same colour is used.
  made.push_back({"transparent-unused", {MakeRGB(255, 0, 0), MakeRGB(0, 0, 255), MakeRGB(255, 0, 0), MakeRGB(0, 200, 0)},
                  2, [](Integer X, Integer Y) { return Byte((X + Y) % 2 ? 0 : ((X + Y) % 4 ? 1 : 3)); }});
  // 255 colours and a transparent one.
  std::vector<TRGB> many;
  for (Integer i = 0; i < 256; ++i) many.push_back(MakeRGB(Byte(i), Byte((i * 7) & 255), Byte(255 - i)));
  made.push_back({"255-colours-and-transparent", many, 255, [](Integer X, Integer Y) { return Byte(Y * 16 + X); }});
  // A whole table of which three entries are used.
  made.push_back({"256-entry-table-of-3", many, -1, [](Integer X, Integer Y) { return Byte(((X + Y) % 3) * 70); }});
  return made;
}

// ---- pixels ----

struct TPixels {
  Integer W = 0, H = 0;
  std::vector<TRGB> Rgb;
  std::vector<Byte> Alpha;
  size_t Colours() const {  // distinct colours of the visible pixels
    std::vector<DWord> v;
    v.reserve(Rgb.size());
    for (size_t i = 0; i < Rgb.size(); ++i)
      if (Alpha[i] == 255) v.push_back(DWord(Rgb[i].r) << 16 | DWord(Rgb[i].g) << 8 | Rgb[i].b);
    std::sort(v.begin(), v.end());
    return size_t(std::unique(v.begin(), v.end()) - v.begin());
  }
  bool Grey() const {
    for (const TRGB& c : Rgb)
      if (c.r != c.g || c.g != c.b) return false;
    return true;
  }
  bool Transparent() const { return std::any_of(Alpha.begin(), Alpha.end(), [](Byte A) { return A != 255; }); }
};

TPixels PixelsOf(TZVBitmap& B) {
  TPixels p;
  p.W = B.Width(), p.H = B.Height();
  for (Integer y = 0; y < p.H; ++y)
    for (Integer x = 0; x < p.W; ++x) {
      p.Rgb.push_back(B.GetPixelAsRGB(x, y));
      p.Alpha.push_back(B.HasAlphaChannel() ? B.GetAlpha(x, y) : 255);
    }
  return p;
}

// Black and white at the automatic level: a pixel is white when its grey is at or above the mean
// grey, so the darker part turns black and the lighter white; one grey keeps the nearer of the two.
TPixels Thresholded(const TPixels& Source) {
  TPixels p = Source;
  std::vector<Integer> g;
  Int64 sum = 0;
  for (const TRGB& c : Source.Rgb) sum += g.emplace_back((21 * c.r + 71 * c.g + 8 * c.b) / 100);
  const bool one = std::all_of(g.begin(), g.end(), [&](Integer V) { return V == g[0]; });
  for (size_t i = 0; i < g.size(); ++i) {
    const bool white = one ? g[i] >= 128 : g[i] * Int64(g.size()) >= sum;
    p.Rgb[i] = Grey(white ? 255 : 0);
    p.Alpha[i] = 255;
  }
  return p;
}

// Writer, extension, and how many colours it stores with the params given (0: every colour).
struct TWriter {
  TZVFileFormat Type;
  const char* Ext;
};
const TWriter kWriters[] = {{zvfGIF, "gif"}, {zvfPNG, "png"}, {zvfBMP, "bmp"}, {zvfTIFF, "tif"},
                            {zvfTGA, "tga"}, {zvfPCX, "pcx"}, {zvfPXM, "pnm"}, {zvfPXM, "ppm"},
                            {zvfPXM, "pgm"}, {zvfPXM, "pbm"}, {zvfWBMP, "wbmp"}, {zvfDCX, "dcx"},
                            {zvfPSD, "psd"},  {zvfDICOM, "dcm"}};

// The bits of a palette index the params give: one sample's bits; more samples' bits together
// (5 bits of three channels ask for a whole table), at most 8.
Integer PaletteBits(Integer Bps, Integer Spp) { return Spp <= 1 ? Bps : std::min(8, Bps * Spp); }

Integer Capacity(TZVFileFormat T, Integer Bps, Integer Spp, bool Transparent) {
  const Integer bits = PaletteBits(Bps, Spp);
  switch (T) {
    case zvfGIF: {
      const Integer n = std::clamp(bits, 1, 8) == 1 && Transparent ? 2 : std::clamp(bits, 1, 8);
      return (1 << n) - (Transparent ? 1 : 0);
    }
    case zvfPNG: return Spp != 1 ? 0 : Bps == 1 ? 2 : Transparent ? 255 : 256;
    case zvfBMP: return bits == 1 || bits == 4 ? 1 << bits : Spp == 1 ? 256 : 0;
    case zvfTIFF: return Spp == 1 && Bps <= 8 ? 1 << Bps : Spp == 1 && Bps == 16 ? 256 : 0;
    case zvfTGA: return Spp == 1 && (Bps == 1 || Bps == 4 || Bps == 8) ? 1 << Bps : 0;
    case zvfPCX:
    case zvfDCX: return bits == 1 ? 2 : Bps * std::min(Spp, 3) == 4 ? 16 : Bps * std::min(Spp, 3) == 8 ? 256 : 0;
    default: return 0;
  }
}

// Whether the writer keeps transparency (the others write the colours of every pixel), every
// level of it but in GIF.
bool KeepsAlpha(TZVFileFormat T) { return T == zvfGIF || T == zvfPNG || T == zvfTIFF || T == zvfPSD; }

struct TCase {
  std::string Name, Written, OursRaw;
};

// Compares the pixels read back with what the writer must give; "" when they agree.
std::string Check(const TWriter& W, const TIOParams& Loaded, TZVBitmap& Source, const TPixels& Pixels,
                  size_t Colours, const TPixels& Back) {
  const TZVFileFormat T = W.Type;
  TPixels want = Pixels;
  if (want.W != Back.W || want.H != Back.H) return "size differs";
  // A writer that keeps transparency makes exactly the picture's transparent pixels transparent.
  const bool alpha = KeepsAlpha(T);
  const Integer bps = Loaded.BitsPerSample, spp = Loaded.SamplesPerPixel;
  // The PNM writer follows the picture (a depth the load left says nothing of its colours): a
  // bitmap stays one, other pictures keep their colours; a graymap's name asks for grey.
  const bool bilevelOnly = T == zvfWBMP || (T == zvfPXM && Source.PixelFormat() == zv1g);
  const Integer cap = Capacity(T, bps, spp, alpha && want.Transparent());
  bool reduced = false;
  if (bilevelOnly || (cap == 2 && Colours > 2)) {
    want = Thresholded(Pixels);
  } else if (T == zvfPXM && std::string(W.Ext) == "pgm") {
    for (TRGB& c : want.Rgb) c = Grey((21 * c.r + 71 * c.g + 8 * c.b) / 100);
  } else if (cap > 0 && Integer(Colours) > cap) {
    if (!want.Grey() || cap > 256) {
      reduced = true;  // a quantizer's palette: at most cap colours come back
    } else {
      for (TRGB& c : want.Rgb) {
        const Integer level = (c.r * (cap - 1) * 2 + 255) / 510;
        c = Grey((level * 255 * 2 + (cap - 1)) / (2 * (cap - 1)));
      }
    }
  }
  if (reduced) {
    if (Integer(Back.Colours()) > cap) return "more colours than the depth holds";
    return "";
  }
  Integer off = 0;
  for (size_t i = 0; i < want.Rgb.size(); ++i) {
    // A writer without transparency flattens the pixels that are not opaque: only the colours of
    // the others are compared.
    // GIF holds only clear or opaque; the others keep every level.
    const bool seen = want.Alpha[i] == 255;
    if (alpha && (T == zvfGIF ? (Back.Alpha[i] == 255) != seen : Back.Alpha[i] != want.Alpha[i])) ++off;
    else if (seen && !(want.Rgb[i] == Back.Rgb[i])) ++off;
  }
  return off == 0 ? "" : std::to_string(off) + " pixels differ";
}

// Everything a save can read of a loaded picture: its pixels as stored (rows, palette, alpha plane)
// and every param but the file's name and type. Two files that load alike (the test sets hold many
// layouts of one picture) are saved and checked alike: one of them is enough.
std::string LoadedState(TZVBitmap& Picture, const TIOParams& Params) {
  std::string key = std::to_string(Integer(Picture.PixelFormat())) + " " + std::to_string(Picture.Width()) + " " +
                    std::to_string(Picture.Height()) + " " + std::to_string(Picture.GetPaletteUsed()) + ";";
  const auto addRows = [&key](TZVBitmap& B) {
    for (Integer y = 0; y < B.Height(); ++y)
      key.append(static_cast<const char*>(B.constScanLine(y)), size_t(B.RowLen()));
  };
  addRows(Picture);
  for (const TRGB& c : Picture.Palette()) key.append({char(c.r), char(c.g), char(c.b)});
  if (TZVBitmap* alpha = Picture.GetAlphaChannelOrNil()) addRows(*alpha);
  TIOParams p;
  p.Assign(&Params);
  p.FileName.clear();
  p.FileType = zvfUnknown;
  TMemoryStream stream;
  p.SaveToStream(&stream);
  key.append(static_cast<const char*>(stream.Memory()), size_t(stream.Size()));
  return key;
}

// Every picture file among the project's own test files.
std::vector<fs::path> ProjectPictures() {
  const fs::path root = fs::path(ZV_TEST_DATA_DIR).parent_path().parent_path().parent_path();
  const std::set<std::string> exts = {".png", ".bmp", ".gif", ".tif", ".tiff", ".tga", ".pcx", ".ico", ".psd", ".jpg"};
  std::vector<fs::path> files;
  for (const char* dir : {"codecs/tests/data", "io/tests/data", "app/tests/data", "thumbnails/tests/data"})
    for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
      std::string ext = e.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](char C) { return char(std::tolower(C)); });
      if (e.is_regular_file() && exts.count(ext) && ext != ".jpg" && fs::file_size(e.path()) < 200000)
        files.push_back(e.path());
    }
  std::sort(files.begin(), files.end());
  return files;
}

// Files we wrote and the pixels our reader reads from them, for the peers to read too.
class TPeerReads {
 public:
  explicit TPeerReads(const TTempFolder& Tmp) : FTmp(Tmp), FList(Tmp.Path("peers.txt")) {}
  void Add(const std::string& Written, const std::string& Name, const TPixels& Ours) {
    std::ofstream r(Written + ".rgba", std::ios::binary);
    for (size_t i = 0; i < Ours.Rgb.size(); ++i) {
      const char px[4] = {char(Ours.Rgb[i].r), char(Ours.Rgb[i].g), char(Ours.Rgb[i].b), char(Ours.Alpha[i])};
      r.write(px, 4);
    }
    FList << Written << "\t" << Name << "\n";
  }
  // Pillow reads every file as we read it: the same colour wherever a pixel is seen, the same
  // transparency where the file keeps it; each file read otherwise is a failure. False when
  // Pillow is not installed.
  bool ReadAsWeRead() {
    FList.close();
    if (std::system("/usr/bin/python3 -c 'import PIL, numpy' 2>/dev/null") != 0) return false;
    const std::string script = FTmp.Path("pil.py"), report = FTmp.Path("report.txt");
    // Three of our kinds of file meet a gap of Pillow's, and ImageMagick reads them instead:
    // Pillow's RLE4 reader takes an odd literal run a byte short, it has no 16-bit grey with alpha,
    // and it reads a Photoshop bitmap inverted (ImageMagick's own bitmap files too).
    std::ofstream(script) << R"(import sys, subprocess, numpy as np
from PIL import Image
def magick(path, shape):
    raw = subprocess.run(['convert', path, '-depth', '8', 'rgba:-'], capture_output=True, check=True).stdout
    return np.frombuffer(raw, dtype=np.uint8).reshape(shape)
out = open(sys.argv[2], 'w')
for line in open(sys.argv[1]):
    path, name = line.rstrip('\n').split('\t')
    ours = np.fromfile(path + '.rgba', dtype=np.uint8)
    peer = 'Pillow'
    try:
        im = Image.open(path)
        rle4 = im.format == 'BMP' and im.info.get('compression') == 2
        bitmap = im.format == 'PSD' and im.mode == '1'
        im.load()
        if rle4:
            raise ValueError('RLE4')
        if bitmap:
            raise ValueError('PSD bitmap')
        if im.mode in ('I', 'I;16', 'I;16B', 'I;16L'):
            a = (np.asarray(im, dtype=np.uint32) >> 8).astype(np.uint8)
            rgba = np.dstack([a, a, a, np.full(a.shape, 255, np.uint8)])
        else:
            rgba = np.asarray(im.convert('RGBA'))
        ours = ours.reshape(rgba.shape)
    except Exception as e:
        peer = 'ImageMagick'
        try:
            size = subprocess.run(['identify', '-format', '%h %w\n', path], capture_output=True, check=True).stdout.split()
            shape = (int(size[0]), int(size[1]), 4)
            rgba = magick(path, shape)
            ours = ours.reshape(shape)
        except Exception as e2:
            out.write(name + ': neither Pillow (' + str(e) + ') nor ImageMagick (' + str(e2) + ') reads it\n')
            continue
    seen = (ours[..., 3] == 255) & (rgba[..., 3] == 255)
    off = int(((ours[..., :3] != rgba[..., :3]).any(axis=2) & seen).sum()) + int((ours[..., 3] != rgba[..., 3]).sum())
    if off:
        out.write(name + ': ' + peer + ' reads ' + str(off) + ' pixels otherwise\n')
)";
    EXPECT_EQ(std::system(("/usr/bin/python3 " + script + " " + FTmp.Path("peers.txt") + " " + report).c_str()), 0);
    std::ifstream rep(report);
    for (std::string line; std::getline(rep, line);) ADD_FAILURE() << line;
    return true;
  }

 private:
  const TTempFolder& FTmp;
  std::ofstream FList;
};

TEST(SavedColours, EveryPictureReopensWithItsPixelsOrTheWritersReductionInEveryLosslessWriter) {
  TTempFolder tmp;
  std::vector<fs::path> sources = ProjectPictures();
  for (const TMade& m : MadePictures()) {
    const Integer w = 16, h = 16;
    std::vector<Byte> idx;
    for (Integer y = 0; y < h; ++y)
      for (Integer x = 0; x < w; ++x) idx.push_back(m.Index(x, y));
    const auto bytes = MakeGIF(w, h, m.Table, idx, m.Transparent);
    const fs::path p = tmp.Path("made-" + m.Name + ".gif");
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), Int64(bytes.size()));
    sources.push_back(p);
  }
  // Loads that leave 5 bits a channel: 16-bit BMP and Targa files of many colours and of few.
  const auto gradient = [](Integer X, Integer Y) { return MakeRGB(Byte(X * 8), Byte(Y * 8), Byte(((X + Y) % 6) * 48)); };
  const auto few = [](Integer X, Integer Y) { return MakeRGB(Byte((X % 8) * 32), Byte((Y % 4) * 64), 128); };
  const std::pair<const char*, std::vector<Byte>> sixteen[] = {
      {"bmp555-many.bmp", MakeBMP16(32, 48, false, gradient)}, {"bmp565-many.bmp", MakeBMP16(32, 48, true, gradient)},
      {"bmp555-few.bmp", MakeBMP16(16, 12, false, few)},       {"tga16-many.tga", MakeTGA16(32, 48, gradient)},
      {"tga16-few.tga", MakeTGA16(16, 12, few)}};
  for (const auto& [name, bytes] : sixteen) {
    WriteFileBytes(tmp.Path(name), bytes);
    sources.push_back(tmp.Path(name));
  }
  ASSERT_GT(sources.size(), 300u);
  std::vector<std::string> failures;
  TPeerReads peers(tmp);
  Integer loaded = 0, n = 0;
  std::set<std::string> checked;
  for (const fs::path& source : sources) {
    TZVBitmap picture;
    TRadudizIO in(nullptr);
    in.AttachBitmap(&picture);
    if (!in.LoadFromFile(Utf8ToUtf16(source.string()), true) || in.Aborting() || picture.IsEmpty()) continue;
    if (picture.Width() * picture.Height() > 128 * 128) continue;  // small pictures: the suite stays quick
    ++loaded;
    if (!checked.insert(LoadedState(picture, *in.GetParams())).second) continue;
    const TPixels pixels = PixelsOf(picture);
    const size_t colours = pixels.Colours();
    TIOParams loadedParams;
    loadedParams.Assign(in.GetParams());
    // A JPEG-compressed TIFF asks for a JPEG page again: no lossless save.
    const bool jpegPage = loadedParams.TIFF_Compression == 6 || loadedParams.TIFF_Compression == 7;
    // A TIFF page of JPEG holds no transparency: the writer refuses such a picture, saying what to
    // choose. A file's depth of fewer than 8 bits, which holds none either, gives way to colour
    // with alpha.
    const bool tiffRefuses = pixels.Transparent() && jpegPage;
    for (const TWriter& wr : kWriters) {
      const std::string name = source.filename().string() + "." + wr.Ext;
      const std::string written = tmp.Path(std::to_string(n++) + "." + wr.Ext);
      TZVBitmap copy;
      copy.Assign(&picture);
      TRadudizIO out(nullptr);
      out.AttachBitmap(&copy);
      out.GetParams()->Assign(&loadedParams);
      std::string refused;
      try {
        out.SaveToFile(Utf8ToUtf16(written), wr.Type);
        if (out.Aborting()) refused = out.LastError();
      } catch (const std::exception& e) {
        refused = e.what();
      }
      if (wr.Type == zvfTIFF && tiffRefuses) {
        if (refused.find("cannot hold the image's transparency") == std::string::npos)
          failures.push_back(name + ": not refused: " + (refused.empty() ? "written" : refused));
        continue;
      }
      // DICOM holds bitmaps, greys and 24-bit colour only, and says so for a palette picture.
      if (wr.Type == zvfDICOM && picture.PixelFormat() == zv8p &&
          refused.find("unsupported pixel format") != std::string::npos)
        continue;
      if (!refused.empty()) {
        failures.push_back(name + ": not written: " + refused);
        continue;
      }
      TZVBitmap back;
      TRadudizIO again(nullptr);
      again.AttachBitmap(&back);
      if (!again.LoadFromFileOfType(Utf8ToUtf16(written), wr.Type) || again.Aborting()) {
        failures.push_back(name + ": not read back");
        continue;
      }
      TPixels b = PixelsOf(back);
      if (wr.Type == zvfTIFF && jpegPage) continue;
      const std::string why = Check(wr, loadedParams, picture, pixels, colours, b);
      if (!why.empty()) failures.push_back(name + " (" + std::to_string(loadedParams.BitsPerSample) + " x " +
                                           std::to_string(loadedParams.SamplesPerPixel) + "): " + why);
      if (wr.Type == zvfWBMP || wr.Type == zvfDCX || wr.Type == zvfDICOM) continue;  // Pillow reads none of them
      peers.Add(written, name, b);
    }
  }
  EXPECT_GT(loaded, 250);
  for (const auto& f : failures) ADD_FAILURE() << f;

  if (!peers.ReadAsWeRead()) GTEST_SKIP() << "python3-pil is not installed";
}

}  // namespace zvt_io_saved_colours_test

namespace zvt_io_saved_colours_test {

// A black-and-white frame of a few white pixels is composited in colour and made one bit again:
// the automatic level keeps the dots (a truncated average reached the black and all turned white).
TEST(SavedColours, ABlackAndWhiteGIFFrameKeepsAFewWhitePixels) {
  TTempFolder tmp;
  std::vector<Byte> idx(32 * 32, 0);
  for (Integer i : {5, 300, 611, 1000}) idx[size_t(i)] = 1;
  auto bytes = MakeGIF(32, 32, {MakeRGB(0, 0, 0), MakeRGB(255, 255, 255)}, idx, -1);
  // Two frames: the first is composited in colour and made one bit again.
  const std::vector<Byte> frame(bytes.begin() + 13 + 6, bytes.end() - 1);
  bytes.insert(bytes.end() - 1, frame.begin(), frame.end());
  std::ofstream(tmp.Path("dots.gif"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), Int64(bytes.size()));
  TZVBitmap picture;
  TRadudizIO io(nullptr);
  io.AttachBitmap(&picture);
  ASSERT_TRUE(io.LoadFromFile(Utf8ToUtf16(tmp.Path("dots.gif"))));
  ASSERT_EQ(picture.PixelFormat(), zv1g);
  for (Integer i = 0; i < 32 * 32; ++i)
    EXPECT_EQ(picture.GetPixelAsRGB(i % 32, i / 32).r, idx[size_t(i)] ? 255 : 0) << i;
}

// A GIF load leaves a transparent colour only for a picture that shows transparent pixels, so
// that the picture saved again with the params the load left reopens with the same pixels, the
// same of them transparent: a flag naming an entry no pixel takes (another entry of its colour is
// used), read composed or as stored, and a last frame whose transparent pixels the frame before
// covers, leave none; a used entry leaves it.
TEST(SavedColours, AGIFLoadLeavesATransparentColourOnlyForAPictureWithTransparentPixels) {
  TTempFolder tmp;
  const std::vector<TRGB> table = {MakeRGB(255, 0, 0), MakeRGB(0, 0, 255), MakeRGB(255, 0, 0), MakeRGB(0, 200, 0)};
  const auto frame = [&](Integer Transparent, Byte Odd) {
    std::vector<Byte> idx;
    for (Integer i = 0; i < 20; ++i) idx.push_back(i % 2 ? Odd : Byte(i % 4 ? 1 : 0));
    return MakeGIF(5, 4, table, idx, Transparent);
  };
  // The second file's frame after the first's: both have the same header and table.
  auto covered = frame(-1, 0);
  const auto last = frame(3, 3);
  covered.insert(covered.end() - 1, last.begin() + 13 + 12, last.end() - 1);
  const struct {
    const char* Name;
    std::vector<Byte> File;
    Integer Frame;
    bool Raw, Transparent;
  } cases[] = {{"unused entry", frame(2, 0), 0, false, false},
               {"unused entry, frame as stored", frame(2, 0), 0, true, false},
               {"covered by the frame before", covered, 1, false, false},
               {"used entry", frame(3, 3), 0, false, true},
               {"used entry, frame as stored", frame(3, 3), 0, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = tmp.Path("in.gif"), saved = tmp.Path("out.gif");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(c.File.data()), Int64(c.File.size()));
    TZVBitmap picture;
    TRadudizIO io(nullptr);
    io.AttachBitmap(&picture);
    io.GetParams()->GIF_ImageIndex = c.Frame;
    io.GetParams()->GIF_RAWLoad = c.Raw;
    ASSERT_TRUE(io.LoadFromFile(Utf8ToUtf16(file))) << io.LastError();
    EXPECT_EQ(io.GetParams()->GIF_FlagTranspColor, c.Transparent);
    const TPixels loaded = PixelsOf(picture);
    EXPECT_EQ(loaded.Transparent(), c.Transparent);
    io.SaveToFile(Utf8ToUtf16(saved), zvfGIF);
    TZVBitmap back;
    TRadudizIO again(nullptr);
    again.AttachBitmap(&back);
    ASSERT_TRUE(again.LoadFromFile(Utf8ToUtf16(saved)));
    const TPixels reopened = PixelsOf(back);
    for (size_t i = 0; i < loaded.Rgb.size(); ++i) {
      EXPECT_EQ(reopened.Alpha[i], loaded.Alpha[i]) << i;
      if (loaded.Alpha[i] == 255) {
        EXPECT_EQ(reopened.Rgb[i], loaded.Rgb[i]) << i;
      }
    }
  }
}

// A load of a picture of another kind leaves no transparent colour of the GIF read before it (same
// component): saved as GIF, that picture's pixels of the colour stay opaque.
TEST(SavedColours, AGIFSaveAfterAnotherGIFLoadMakesNoOpaquePixelTransparent) {
  TTempFolder tmp;
  const std::vector<TRGB> table = {MakeRGB(255, 0, 0), MakeRGB(0, 0, 255)};
  const auto gif = MakeGIF(4, 4, table, std::vector<Byte>(16, 1), 0);  // red named transparent
  std::ofstream(tmp.Path("t.gif"), std::ios::binary).write(reinterpret_cast<const char*>(gif.data()), Int64(gif.size()));
  auto red = std::make_unique<TZVBitmap>(6, 5, zv24RGB);
  for (Integer y = 0; y < 5; ++y)
    for (Integer x = 0; x < 6; ++x) red->SetPixel24(x, y, x < 3 ? MakeRGB(255, 0, 0) : MakeRGB(0, 255, 0));
  {
    TRadudizIO w(nullptr);
    w.AttachBitmap(red.get());
    w.SaveToFile(Utf8ToUtf16(tmp.Path("red.png")), zvfPNG);
  }
  TZVBitmap picture;
  TRadudizIO io(nullptr);
  io.AttachBitmap(&picture);
  ASSERT_TRUE(io.LoadFromFile(Utf8ToUtf16(tmp.Path("t.gif"))));
  ASSERT_TRUE(io.LoadFromFile(Utf8ToUtf16(tmp.Path("red.png"))));
  io.SaveToFile(Utf8ToUtf16(tmp.Path("out.gif")), zvfGIF);
  TZVBitmap back;
  TRadudizIO again(nullptr);
  again.AttachBitmap(&back);
  ASSERT_TRUE(again.LoadFromFile(Utf8ToUtf16(tmp.Path("out.gif"))));
  EXPECT_FALSE(back.HasAlphaChannel());
  for (Integer y = 0; y < 5; ++y)
    for (Integer x = 0; x < 6; ++x) EXPECT_EQ(back.GetPixelAsRGB(x, y), red->GetPixelAsRGB(x, y)) << x << "," << y;
}

// A GIF's picture whose transparent pixels were flattened after its load shows none any more:
// saved as GIF, no pixel of it is transparent (the file's transparent colour named the flattened
// pixels' colour). A transparent colour the application names is written as it asks.
TEST(SavedColours, AGIFPictureFlattenedAfterItsLoadIsSavedOpaque) {
  std::vector<Byte> idx;
  for (Integer i = 0; i < 64; ++i) idx.push_back(Byte(i % 4));
  const auto gif =
      MakeGIF(8, 8, {MakeRGB(255, 0, 0), MakeRGB(0, 0, 255), MakeRGB(0, 0, 0), MakeRGB(0, 200, 0)}, idx, 2);
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "its transparent colour asked for" : "as loaded");
    TRadudizIO io(nullptr);
    Load(io, gif);
    ASSERT_TRUE(io.GetParams()->GIF_FlagTranspColor);
    io.WorkBitmap()->RemoveAlphaChannel(true, 0);
    const TPixels flattened = PixelsOf(*io.WorkBitmap());
    if (asked) io.GetParams()->GIF_FlagTranspColor = true;
    TMemoryStream s;
    io.SaveToStream(&s, zvfGIF);
    TRadudizIO back(nullptr);
    Load(back, BytesOf(s));
    const TPixels reopened = PixelsOf(*back.WorkBitmap());
    size_t clear = 0;
    for (size_t i = 0; i < reopened.Alpha.size(); ++i) {
      clear += reopened.Alpha[i] != 255;
      if (reopened.Alpha[i] == 255) {
        EXPECT_EQ(reopened.Rgb[i], flattened.Rgb[i]) << i;
      }
    }
    EXPECT_EQ(clear, asked ? 16u : 0u);
  }
}

}  // namespace zvt_io_saved_colours_test

namespace zvt_io_saved_colours_test {

// ---- pictures given colours after their load ----

// A file saved by a component asked for a depth (and other options).
std::vector<Byte> SavedAs(TZVBitmap& Picture, TZVFileFormat Type, const std::function<void(TIOParams&)>& Options) {
  TRadudizIO io(nullptr);
  io.WorkBitmap()->AssignFrom(&Picture, false);
  Options(*io.GetParams());
  TMemoryStream s;
  io.SaveToStream(&s, Type);
  EXPECT_FALSE(io.Aborting()) << io.LastError();
  return BytesOf(s);
}

// Files of every depth a load leaves: palettes of 1, 4 and 8 bits in each format that holds them,
// 16-bit BMP and Targa, and greys (with their formats' grey options).
std::vector<std::pair<std::string, std::vector<Byte>>> FilesOfEveryDepth() {
  const Integer w = 24, h = 16;
  const auto gif = [&](std::vector<TRGB> Table, Integer Used) {
    std::vector<Byte> idx;
    for (Integer i = 0; i < w * h; ++i) idx.push_back(Byte((i / 3 + i / w) % Used));
    return MakeGIF(w, h, Table, idx, -1);
  };
  std::vector<TRGB> sixteen, many;
  for (Integer i = 0; i < 16; ++i) sixteen.push_back(MakeRGB(Byte(i * 16), Byte(255 - i * 9), Byte(i * 5)));
  for (Integer i = 0; i < 256; ++i) many.push_back(MakeRGB(Byte(i), Byte((i * 7) & 255), Byte(255 - i)));
  std::vector<std::pair<std::string, std::vector<Byte>>> files = {
      {"a black-and-white GIF", gif({Grey(0), Grey(255)}, 2)},
      {"a red-and-blue GIF", gif({MakeRGB(255, 0, 0), MakeRGB(0, 0, 255)}, 2)},
      {"a GIF of 16 colours", gif(sixteen, 16)},
      {"a GIF of 200 colours in 256", gif(many, 200)},
      {"a 16-bit BMP", MakeBMP16(w, h, false, [](Integer X, Integer Y) { return MakeRGB(Byte(X * 8), Byte(Y * 8), 96); })},
      {"a 16-bit Targa", MakeTGA16(w, h, [](Integer X, Integer Y) { return MakeRGB(Byte(X * 8), 64, Byte(Y * 8)); })}};
  // The GIFs' pictures at their depths in the other formats that hold palettes and greys.
  TRadudizIO bw(nullptr), colours16(nullptr), colours200(nullptr);
  Load(bw, files[0].second);
  Load(colours16, files[2].second);
  Load(colours200, files[3].second);
  const auto depth = [](Integer Bits, Integer Samples) {
    return [=](TIOParams& P) { P.BitsPerSample = Bits, P.SamplesPerPixel = Samples; };
  };
  for (const auto& [type, name] : {std::pair{zvfPNG, "PNG"}, std::pair{zvfBMP, "BMP"}, std::pair{zvfTIFF, "TIFF"},
                                   std::pair{zvfPCX, "PCX"}, std::pair{zvfTGA, "Targa"}}) {
    files.emplace_back(std::string("a 1-bit ") + name, SavedAs(*bw.WorkBitmap(), type, depth(1, 1)));
    if (type != zvfPNG) files.emplace_back(std::string("a 4-bit ") + name, SavedAs(*colours16.WorkBitmap(), type, depth(4, 1)));
  }
  for (const auto& [bits, picture] :
       {std::pair{1, bw.WorkBitmap()}, std::pair{4, colours16.WorkBitmap()}, std::pair{8, colours200.WorkBitmap()}})
    files.emplace_back("a " + std::to_string(bits) + "-bit icon",
                       SavedAs(*picture, zvfICO, [&, bits = bits](TIOParams& P) {
                         P.ICO_Sizes[0] = TSize{w, h};
                         P.ICO_BitCount[0] = bits;
                       }));
  auto grey = MakeImage(w, h, zv8g);
  files.emplace_back("a grey PNG", SavedAs(*grey, zvfPNG, depth(8, 1)));
  files.emplace_back("a grey TIFF", SavedAs(*grey, zvfTIFF, depth(8, 1)));
  files.emplace_back("a grey Targa", SavedAs(*grey, zvfTGA, [](TIOParams& P) {
                       P.BitsPerSample = 8, P.SamplesPerPixel = 1, P.TGA_GrayLevel = true;
                     }));
  files.emplace_back("a grey JPEG", SavedAs(*grey, zvfJPEG, [](TIOParams& P) { P.JPEG_ColorSpace = 1; }));
  files.emplace_back("a grey JPEG 2000 file", SavedAs(*grey, zvfJP2, [](TIOParams&) {}));
  return files;
}

// A band of 288 colours across rows 2 to 13 (a brush, a merged text layer, a composed
// reflection); with Own, the band takes only the colours of the picture's first row.
void PaintBand(TZVBitmap& Picture, bool Own) {
  if (Picture.PixelFormat() != zv24RGB) Picture.ConvertPixelFormat(zv24RGB);
  std::vector<TRGB> first;
  for (Integer x = 0; x < Picture.Width(); ++x) first.push_back(Picture.GetPixelAsRGB(x, 0));
  for (Integer y = 2; y < 14; ++y)
    for (Integer x = 0; x < Picture.Width(); ++x)
      Picture.SetPixel24(x, y, Own ? first[size_t((x + y) % Picture.Width())] : MakeRGB(Byte(x * 10), Byte(y * 19), Byte(255 - x * 7)));
}

struct TReopened {
  TPixels Pixels;
  std::vector<Byte> File;
  std::string Path;
};

// Io's picture saved in a writer (a PNM by its name) and read back.
TReopened SavedAndReopened(TRadudizIO& Io, const TWriter& W, const TTempFolder& Tmp) {
  static Integer n = 0;
  const std::string name = Tmp.Path("p" + std::to_string(n++) + "." + W.Ext);
  Io.SaveToFile(Utf8ToUtf16(name), W.Type);
  EXPECT_FALSE(Io.Aborting()) << W.Ext << ": " << Io.LastError();
  TZVBitmap back;
  TRadudizIO again(nullptr);
  again.AttachBitmap(&back);
  EXPECT_TRUE(again.LoadFromFileOfType(Utf8ToUtf16(name), W.Type)) << W.Ext;
  return {PixelsOf(back), ReadFileBytes(name), name};
}

double MeanError(const TPixels& A, const TPixels& B) {
  if (A.Rgb.size() != B.Rgb.size() || A.Rgb.empty()) return 255;
  double sum = 0;
  for (size_t i = 0; i < A.Rgb.size(); ++i)
    sum += std::abs(A.Rgb[i].r - B.Rgb[i].r) + std::abs(A.Rgb[i].g - B.Rgb[i].g) + std::abs(A.Rgb[i].b - B.Rgb[i].b);
  return sum / (3.0 * double(A.Rgb.size()));
}

// A picture given colours after its load is saved with the colours it has, in every writer, as a
// component that never read a file saves it: the depth and the grey options the load left
// describe the file read, and hold only while the picture fits them. Painted in its own colours,
// a picture keeps its file's depth (a two-colour GIF stays at one bit, sixteen colours at four).
// Pillow (or ImageMagick) reads each file as we read it.
TEST(SavedColours, APictureGivenColoursAfterItsLoadIsSavedWithThem) {
  const TWriter writers[] = {{zvfGIF, "gif"},   {zvfPNG, "png"},  {zvfBMP, "bmp"},  {zvfTIFF, "tif"},
                             {zvfTGA, "tga"},   {zvfPCX, "pcx"},  {zvfDCX, "dcx"},  {zvfPXM, "ppm"},
                             {zvfPXM, "pgm"},   {zvfPSD, "psd"},  {zvfICO, "ico"},  {zvfDICOM, "dcm"},
                             {zvfWBMP, "wbmp"}, {zvfJPEG, "jpg"}, {zvfJP2, "jp2"},  {zvfJ2K, "j2k"}};
  TTempFolder tmp;
  TPeerReads peers(tmp);
  for (const auto& [name, file] : FilesOfEveryDepth()) {
    TRadudizIO loaded(nullptr);
    Load(loaded, file);
    TIOParams left;
    left.Assign(loaded.GetParams());
    TZVBitmap painted;
    painted.AssignFrom(loaded.WorkBitmap(), false);
    PaintBand(painted, false);
    const TPixels picture = PixelsOf(painted);
    for (const TWriter& w : writers) {
      SCOPED_TRACE(name + " painted, saved as " + w.Ext);
      TRadudizIO io(nullptr), fresh(nullptr);
      io.GetParams()->Assign(&left);
      io.WorkBitmap()->AssignFrom(&painted, false);
      fresh.WorkBitmap()->AssignFrom(&painted, false);
      const TReopened ours = SavedAndReopened(io, w, tmp), alone = SavedAndReopened(fresh, w, tmp);
      // The peers read what we read (they read no Wireless Bitmap, DCX or DICOM file; JPEG
      // decoders may round otherwise).
      if (w.Type != zvfWBMP && w.Type != zvfDCX && w.Type != zvfDICOM && w.Type != zvfJPEG)
        peers.Add(ours.Path, name + " painted, saved as " + w.Ext, ours.Pixels);
      if (w.Type == zvfJPEG || w.Type == zvfJP2 || w.Type == zvfJ2K) {
        // Lossy: as near the picture as a fresh save, and in colour.
        EXPECT_FALSE(ours.Pixels.Grey());
        EXPECT_LT(MeanError(ours.Pixels, picture), MeanError(alone.Pixels, picture) + 2.0);
        continue;
      }
      EXPECT_EQ(MeanError(ours.Pixels, alone.Pixels), 0.0);
      EXPECT_EQ(ours.Pixels.Colours(), alone.Pixels.Colours());
    }
  }
  // The reflection tool saves through another component, given the writing options of the one
  // that holds the picture (AssignCompressionInfo): a depth a load left stays the file's there.
  for (const auto& [name, file] : FilesOfEveryDepth()) {
    if (name.find("1-bit") == std::string::npos && name.find("black-and-white") == std::string::npos) continue;
    TRadudizIO loaded(nullptr);
    Load(loaded, file);
    PaintBand(*loaded.WorkBitmap(), false);
    for (const TWriter& w : {TWriter{zvfGIF, "gif"}, TWriter{zvfPNG, "png"}, TWriter{zvfTIFF, "tif"}}) {
      SCOPED_TRACE(name + " painted, its options copied, saved as " + w.Ext);
      TRadudizIO io(nullptr), fresh(nullptr);
      io.GetParams()->AssignCompressionInfo(loaded.GetParams());
      io.WorkBitmap()->AssignFrom(loaded.WorkBitmap(), false);
      fresh.WorkBitmap()->AssignFrom(loaded.WorkBitmap(), false);
      EXPECT_EQ(MeanError(SavedAndReopened(io, w, tmp).Pixels, SavedAndReopened(fresh, w, tmp).Pixels), 0.0);
    }
  }
  // Painted in its own colours the picture keeps the depth of its file.
  const auto table = [](const std::vector<Byte>& Gif) { return Gif.size() > 10 && (Gif[10] & 0x80) ? 2 << (Gif[10] & 7) : 0; };
  for (const auto& [name, entries] : {std::pair{"a red-and-blue GIF", 2}, std::pair{"a GIF of 16 colours", 16}}) {
    SCOPED_TRACE(std::string(name) + " painted in its own colours");
    TRadudizIO io(nullptr);
    for (const auto& [n, file] : FilesOfEveryDepth())
      if (n == name) Load(io, file);
    PaintBand(*io.WorkBitmap(), true);
    const TPixels picture = PixelsOf(*io.WorkBitmap());
    const TReopened saved = SavedAndReopened(io, {zvfGIF, "gif"}, tmp);
    EXPECT_EQ(table(saved.File), entries);
    EXPECT_EQ(MeanError(saved.Pixels, picture), 0.0);
  }
  if (!peers.ReadAsWeRead()) GTEST_SKIP() << "python3-pil is not installed";
}

// The bit counts an icon's load left hold while the picture fits them: saved unchanged an icon
// keeps its count and its pixels (given colours or alpha it is saved as a component that read no
// file saves it: the tests of pictures given colours or alpha after their load); a count the
// application sets after the load is written as asked, whatever the picture.
TEST(SavedColours, AnIconKeepsItsBitCountWhileThePictureFitsIt) {
  TTempFolder tmp;
  const TWriter ico{zvfICO, "ico"};
  const auto countOf = [](const std::vector<Byte>& File) -> Integer {
    TRadudizIO io(nullptr);
    Load(io, File);
    return io.GetParams()->ICO_BitCount[0];
  };
  for (const auto& [name, file] : FilesOfEveryDepth()) {
    if (name.find("icon") == std::string::npos) continue;
    SCOPED_TRACE(name);
    const Integer bits = countOf(file);
    TRadudizIO io(nullptr);
    Load(io, file);
    const TPixels picture = PixelsOf(*io.WorkBitmap());
    const TReopened again = SavedAndReopened(io, ico, tmp);
    EXPECT_EQ(countOf(again.File), bits);
    EXPECT_EQ(MeanError(again.Pixels, picture), 0.0);
    PaintBand(*io.WorkBitmap(), false);
    io.GetParams()->ICO_BitCount[0] = bits;
    EXPECT_EQ(countOf(SavedAndReopened(io, ico, tmp).File), bits);
  }
}

// A palette PNG of PngSuite with a transparency table, given alpha levels after its load (a
// fade across it, no pixel left opaque), saved as PNG keeps every level and colour, as a
// component that read no file writes it.
TEST(SavedColours, APalettePNGGivenAlphaLevelsAfterItsLoadKeepsThem) {
  TTempFolder tmp;
  const fs::path suite =
      fs::path(ZV_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "codecs/tests/data/pngsuite";
  for (const char* name :
       {"tbbn3p08.png", "tbgn3p08.png", "tbwn3p08.png", "tbyn3p08.png", "tm3n3p02.png", "tp1n3p08.png"}) {
    SCOPED_TRACE(name);
    TRadudizIO io(nullptr);
    ASSERT_TRUE(io.LoadFromFile(Utf8ToUtf16((suite / name).string()))) << io.LastError();
    TZVBitmap& picture = *io.WorkBitmap();
    for (Integer y = 0; y < picture.Height(); ++y)
      for (Integer x = 0; x < picture.Width(); ++x)
        picture.GetAlphaChannel()->SetPixel8(x, y, Byte(std::min<Integer>(255, x * 8)));
    const TPixels given = PixelsOf(picture);
    const TReopened back = SavedAndReopened(io, {zvfPNG, "png"}, tmp);
    EXPECT_EQ(back.Pixels.Alpha, given.Alpha);
    size_t off = 0;
    for (size_t i = 0; i < given.Rgb.size(); ++i) off += given.Alpha[i] != 0 && !(given.Rgb[i] == back.Pixels.Rgb[i]);
    EXPECT_EQ(off, 0u);
  }
}

}  // namespace zvt_io_saved_colours_test

namespace zvt_io_saved_colours_test {

// What lies in a bilevel picture's rows past its right edge (the memory of a picture freed before
// it, or bits an edit set there) reaches no file: every writer of bilevel rows writes the same
// bytes as for the picture whose padding is clear.
TEST(SavedColours, ABilevelPicturesRowPaddingReachesNoFile) {
  std::vector<Byte> idx;
  for (Integer i = 0; i < 13 * 7; ++i) idx.push_back(Byte((i * 7 / 3) & 1));
  TRadudizIO in(nullptr);
  Load(in, MakeGIF(13, 7, {MakeRGB(0, 0, 0), MakeRGB(255, 255, 255)}, idx, -1));
  TZVBitmap clear, padded;
  clear.AssignFrom(in.WorkBitmap(), false);
  ASSERT_EQ(clear.PixelFormat(), zv1g);
  padded.AssignFrom(&clear, false);
  for (Integer y = 0; y < 7; ++y) {
    auto* row = static_cast<Byte*>(padded.Scanline(y));
    for (Int64 i = 0; i < clear.RowLen(); ++i) row[i] = Byte(row[i] | (i == 1 ? 0x07 : i > 1 ? 0xFF : 0));
  }
  struct TSave {
    const char* Name;
    TZVFileFormat Type;
    Integer Compression = 0;  // TIFF
  };
  const TSave saves[] = {{"BMP", zvfBMP},        {"PNG", zvfPNG},        {"PSD", zvfPSD},
                         {"WBMP", zvfWBMP},      {"PCX", zvfPCX},        {"DCX", zvfDCX},
                         {"PNM", zvfPXM},        {"GIF", zvfGIF},        {"Targa", zvfTGA},
                         {"TIFF", zvfTIFF, 0},   {"TIFF CCITT RLE", zvfTIFF, 1}, {"TIFF fax G3", zvfTIFF, 2},
                         {"TIFF fax G3 2D", zvfTIFF, 3}, {"TIFF fax G4", zvfTIFF, 4}, {"TIFF LZW", zvfTIFF, 5},
                         {"TIFF PackBits", zvfTIFF, 8},  {"TIFF deflate", zvfTIFF, 9}};
  for (const TSave& s : saves) {
    SCOPED_TRACE(s.Name);
    std::vector<Byte> bytes[2];
    for (Integer k = 0; k < 2; ++k) {
      TRadudizIO io(nullptr);
      io.WorkBitmap()->AssignFrom(k == 0 ? &clear : &padded, false);
      io.GetParams()->BitsPerSample = 1, io.GetParams()->SamplesPerPixel = 1;
      io.GetParams()->TIFF_Compression = Byte(s.Compression);
      TMemoryStream m;
      io.SaveToStream(&m, s.Type);
      EXPECT_FALSE(io.Aborting()) << io.LastError();
      bytes[k] = BytesOf(m);
    }
    EXPECT_TRUE(bytes[0] == bytes[1]);
  }
}

// An empty picture saved under a PNM name (or as a wireless bitmap) is refused, as by every
// other writer, and the file that stood there is left as it was.
TEST(SavedColours, AnEmptyPictureSavedUnderAPNMNameIsRefused) {
  TTempFolder tmp;
  for (const char* ext : {"ppm", "pgm", "pbm", "pxm", "wbmp"}) {
    SCOPED_TRACE(ext);
    const std::string name = tmp.Path(std::string("x.") + ext);
    WriteFileBytes(name, {'k', 'e', 'p', 't'});
    TZVBitmap empty;
    TRadudizIO io(nullptr);
    io.AttachBitmap(&empty);
    try {
      io.SaveToFile(Utf8ToUtf16(name), zvfUnknown);
      EXPECT_TRUE(io.Aborting());
    } catch (const std::exception&) {
      // Refused by raising: as well.
    }
    EXPECT_EQ(ReadFileBytes(name), (std::vector<Byte>{'k', 'e', 'p', 't'}));
  }
}

// A picture given levels of alpha after its load (and painted or not) is saved with them, in
// every writer, as a component that never read a file saves it: the depth and colour space the
// load left hold only while the pixels the file shows fit them (every pixel, in a file without
// transparency; those not clear, in one that keeps every level).
TEST(SavedColours, APictureGivenAlphaAfterItsLoadIsSavedWithIt) {
  const struct {
    TWriter W;
    bool BMPTransparency = false;  // the BMP writer asked to keep transparency
  } saves[] = {{{zvfGIF, "gif"}}, {{zvfPNG, "png"}},   {{zvfBMP, "bmp"}}, {{zvfBMP, "bmp"}, true}, {{zvfTIFF, "tif"}},
               {{zvfTGA, "tga"}}, {{zvfPCX, "pcx"}},   {{zvfDCX, "dcx"}}, {{zvfPXM, "ppm"}},       {{zvfPSD, "psd"}},
               {{zvfICO, "ico"}}, {{zvfDICOM, "dcm"}}, {{zvfJP2, "jp2"}}};
  TTempFolder tmp;
  for (const auto& [name, file] : FilesOfEveryDepth())
    for (const bool paint : {false, true})
      for (const auto& save : saves) {
        SCOPED_TRACE(name + (paint ? " painted and" : "") + " given alpha, saved as " + save.W.Ext +
                     (save.BMPTransparency ? " with its transparency" : ""));
        TRadudizIO io(nullptr), fresh(nullptr);
        Load(io, file);
        TZVBitmap& picture = *io.WorkBitmap();
        if (paint) PaintBand(picture, false);
        for (Integer y = 0; y < picture.Height(); ++y)
          for (Integer x = 0; x < picture.Width(); ++x) picture.GetAlphaChannel()->SetPixel8(x, y, Byte(x * 10 + y));
        fresh.WorkBitmap()->AssignFrom(&picture, false);
        for (TRadudizIO* c : {&io, &fresh}) c->GetParams()->BMP_HandleTransparency = save.BMPTransparency;
        const TReopened ours = SavedAndReopened(io, save.W, tmp), alone = SavedAndReopened(fresh, save.W, tmp);
        EXPECT_EQ(ours.Pixels.Alpha, alone.Pixels.Alpha);
        size_t off = 0;
        for (size_t i = 0; i < alone.Pixels.Rgb.size() && i < ours.Pixels.Rgb.size(); ++i)
          off += alone.Pixels.Alpha[i] != 0 && !(ours.Pixels.Rgb[i] == alone.Pixels.Rgb[i]);
        EXPECT_EQ(off, 0u);
      }
}

}  // namespace zvt_io_saved_colours_test
