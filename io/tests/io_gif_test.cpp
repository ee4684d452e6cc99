// The component's GIF methods: frames composited as a viewer shows them, one frame as stored,
// saving, and the routing of the dispatchers.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "Classes.h"
#include "StrUtils.h"
#include "io_test_support.h"
#include "radudizio_private.h"
#include "zvcodecframe.h"
#include "zvioparams.h"
#include "zvlzw.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"
#include "zvbinary.h"

using namespace iotest;

namespace {

// Colour table of every file: index 0 blue (the background), 1 red, 2 green, 3 yellow, 4 black,
// 5 white.
const std::vector<TRGB> kTable = {MakeRGB(0, 0, 255),   MakeRGB(255, 0, 0), MakeRGB(0, 255, 0), MakeRGB(255, 255, 0),
                                  MakeRGB(0, 0, 0),     MakeRGB(255, 255, 255),   MakeRGB(9, 9, 9),   MakeRGB(9, 9, 9)};
constexpr char kLetters[] = "BRGYKW";

struct GifFrame {
  Integer Left = 0, Top = 0, Width = 0, Height = 0;
  Byte Fill = 1;          // every pixel's index
  Byte Disposal = 0;
  Integer Transparent = -1;  // a transparent index: the frame's first pixel gets it
  std::vector<Byte> Data{};  // the image data as stored (empty: the pixels coded)
};

void Put16(std::vector<Byte>& B, Integer V) {
  B.resize(B.size() + 2);
  ZVStoreLE16(B.data() + B.size() - 2, uint16_t(V));
}

// Table: the global colour table (8 or 2 entries), background index 0.
std::vector<Byte> BuildGif(Integer ScreenW, Integer ScreenH, const std::vector<GifFrame>& Frames,
                           const std::vector<TRGB>& Table = kTable) {
  std::vector<Byte> f = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(f, ScreenW);
  Put16(f, ScreenH);
  f.insert(f.end(), {Byte(Table.size() == 2 ? 0x80 : 0x82), 0, 0});
  for (const TRGB& c : Table) f.insert(f.end(), {c.r, c.g, c.b});
  f.insert(f.end(), {0x21, 0xFE, 5, 'h', 'e', 'l', 'l', 'o', 0});
  for (const GifFrame& fr : Frames) {
    const Byte t = fr.Transparent >= 0 ? Byte(fr.Transparent) : 0;
    f.insert(f.end(), {0x21, 0xF9, 4, Byte(fr.Disposal << 2 | (fr.Transparent >= 0 ? 1 : 0)), 0, 0, t, 0});
    f.push_back(0x2C);
    for (Integer v : {fr.Left, fr.Top, fr.Width, fr.Height}) Put16(f, v);
    f.push_back(0);
    if (!fr.Data.empty()) {
      f.insert(f.end(), fr.Data.begin(), fr.Data.end());
      continue;
    }
    std::vector<Byte> pixels(size_t(fr.Width) * fr.Height, fr.Fill);
    if (fr.Transparent >= 0) pixels[0] = t;
    TMemoryStream s;
    CompressGIFLZW(&s, fr.Height, fr.Width, 8, pixels.data(), false);
    const Byte* p = static_cast<const Byte*>(s.Memory());
    f.insert(f.end(), p, p + s.Size());
  }
  f.push_back(0x3B);
  return f;
}

// The picture as rows of letters (kLetters by colour, '?' for another), lower case where the
// alpha plane says transparent.
std::vector<std::string> Picture(TZVBitmap& B) {
  std::vector<std::string> rows;
  const TZVBitmap* alpha = B.GetAlphaChannelOrNil();
  for (Integer y = 0; y < B.Height(); ++y) {
    std::string row;
    for (Integer x = 0; x < B.Width(); ++x) {
      const TRGB c = B.GetPixelAsRGB(x, y);
      char letter = '?';
      for (size_t i = 0; i < 6; ++i)
        if (c == kTable[i]) letter = kLetters[i];
      if (alpha && static_cast<const Byte*>(alpha->constScanLine(y))[x] == 0) letter = char(std::tolower(letter));
      row += letter;
    }
    rows.push_back(row);
  }
  return rows;
}

struct Loaded {
  Integer Result = 0;
  std::vector<std::string> Rows;
  std::vector<Integer> Progress;
  Integer Finishes = 0;
};

Loaded LoadFrame(const std::vector<Byte>& File, Integer Index, bool Raw = false) {
  TRadudizIO io(nullptr);
  io.GetParams()->GIF_ImageIndex = Index;
  io.GetParams()->GIF_RAWLoad = Raw;
  Loaded r;
  io.OnProgress = [&r](TObject*, Integer Percent) { r.Progress.push_back(Percent); };
  io.OnFinishWork = [&r](TObject*) { ++r.Finishes; };
  TMemoryStream s;
  s.WriteBuffer(File.data(), Int64(File.size()));
  s.SetPosition(0);
  r.Result = io.LoadGIFStream(&s);
  r.Rows = Picture(*io.WorkBitmap());
  return r;
}

bool Has(const std::vector<Integer>& V, Integer X) { return std::find(V.begin(), V.end(), X) != V.end(); }

using Rows = std::vector<std::string>;

// Frame 0 red over the whole screen, frame 1 green at (1, 1) cleared to the background after
// it, frame 2 yellow at (4, 2) with its first pixel transparent.
std::vector<Byte> ClearedToBackground() {
  return BuildGif(6, 4, {{.Width = 6, .Height = 4}, {.Left = 1, .Top = 1, .Width = 2, .Height = 2, .Fill = 2, .Disposal = 2},
                         {.Left = 4, .Top = 2, .Width = 2, .Height = 2, .Fill = 3, .Transparent = 2}});
}

// A view of one image layer, for the raw frame's placing of the current layer.
class TLayerView : public TTestView, public IZVLayerView {
 public:
  explicit TLayerView(TComponent* Owner) : TTestView(Owner), Layer(nullptr, 1, 1) {}
  void ImageChange(Integer Kind) override { TTestView::ImageChange(Kind); }
  void Update() override { TTestView::Update(); }
  void NotifyListeners(Integer) override {}
  double ZoomX() override { return 100; }
  double ZoomY() override { return 100; }
  Integer BitmapToClientX(Integer X) override { return X; }
  Integer BitmapToClientY(Integer Y) override { return Y; }
  Integer ClientToBitmapX(Integer X) override { return X; }
  Integer ClientToBitmapY(Integer Y) override { return Y; }
  Integer AngleStep() override { return 0; }
  Integer GetLayerCount() override { return 1; }
  TZVLayer* GetLayer(Integer Index) override { return Index == 0 ? &Layer : nullptr; }
  Integer GetCurrentLayerIndex() override { return 0; }
  bool AllowMultiSelect() override { return false; }
  void LayerSelectionChanged(TZVLayer*) override {}
  void SetLayerGroupSelected(Integer, bool) override {}
  void GetLayersRect(bool, bool, Integer& X, Integer& Y, Integer& W, Integer& H) override { X = Y = W = H = 0; }
  Integer LayerCachingLimit() override { return -1; }
  bool FastOutput() override { return false; }
  bool UseFastLayerDrawing() override { return false; }
  TZVBitmap* GetCurrentBitmap() override { return Image.get(); }
  void SetCurrentBitmap(TZVBitmap*) override {}
  TIOParams* GetIOParams() override { return nullptr; }
  bool ChooseFont(TFont*) override { return false; }
  void SetCurrentLayer(Integer) override {}
  bool EnableAlphaChannel() override { return true; }
  bool CropLayersToBackground() override { return false; }
  bool HasBeforeDrawLayerHandler() override { return false; }
  void FireBeforeDrawLayer(TZVBitmap*, Integer) override {}
  TZVImageLayer Layer;
};

}  // namespace

TEST(GifIO, FramesAreComposedOverEveryDisposal) {
  struct Case {
    const char* Name;
    std::vector<Byte> File;
    Integer Index, Result;
    Rows Picture;
  };
  const Case cases[] = {
      {.Name = "disposal 2 clears the frame's rectangle to a transparent background",
       .File = ClearedToBackground(), .Index = 2, .Result = 3,
       .Picture = {"RRRRRR", "RbbRRR", "RbbRRY", "RRRRYY"}},
      {.Name = "frame 0 alone", .File = ClearedToBackground(), .Index = 0, .Result = 3,
       .Picture = {"RRRRRR", "RRRRRR", "RRRRRR", "RRRRRR"}},
      {.Name = "disposal 3 restores the picture before the frame",
       .File = BuildGif(4, 2, {{.Width = 4, .Height = 2}, {.Left = 1, .Width = 2, .Height = 2, .Fill = 2, .Disposal = 3},
                               {.Left = 3, .Top = 1, .Width = 1, .Height = 1, .Fill = 3}}),
       .Index = 2, .Result = 3, .Picture = {"RRRR", "RRRY"}},
      {.Name = "two disposal 3 frames in a row both vanish",
       .File = BuildGif(4, 2, {{.Width = 4, .Height = 2}, {.Width = 2, .Height = 1, .Fill = 2, .Disposal = 3},
                               {.Left = 2, .Width = 2, .Height = 1, .Fill = 3, .Disposal = 3},
                               {.Left = 3, .Top = 1, .Width = 1, .Height = 1, .Fill = 4}}),
       .Index = 3, .Result = 4, .Picture = {"RRRR", "RRRK"}},
      {.Name = "a frame past the logical screen grows the canvas",
       .File = BuildGif(2, 2, {{.Width = 2, .Height = 2}, {.Left = 3, .Width = 2, .Height = 1, .Fill = 2}}),
       .Index = 1, .Result = 2, .Picture = {"RRBGG", "RRBBB"}},
      {.Name = "a logical screen past the pixel limit is not allocated",
       .File = BuildGif(65535, 65535, {{.Width = 2, .Height = 2}, {.Left = 1, .Top = 1, .Width = 1, .Height = 1, .Fill = 2}}),
       .Index = 1, .Result = 2, .Picture = {"RR", "RG"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Loaded r = LoadFrame(c.File, c.Index);
    EXPECT_EQ(r.Result, c.Result);
    EXPECT_EQ(r.Rows, c.Picture);
    EXPECT_EQ(r.Finishes, 1);
  }
}

// The reader's own progress reaches the caller only when frame 0 is read; later frames report
// the frames passed.
TEST(GifIO, ProgressOfTheReaderOnlyForTheFirstFrame) {
  const Loaded first = LoadFrame(ClearedToBackground(), 0);
  EXPECT_TRUE(Has(first.Progress, 30) && Has(first.Progress, 70));
  const Loaded last = LoadFrame(ClearedToBackground(), 2);
  EXPECT_FALSE(Has(last.Progress, 30) || Has(last.Progress, 70));
  EXPECT_TRUE(Has(last.Progress, 33) && Has(last.Progress, 66));
  EXPECT_EQ(last.Progress.back(), 100);
}

TEST(GifIO, ParamsDescribeTheCompositeAndBackgroundFollowsTheFile) {
  TRadudizIO io(nullptr);
  io.GetParams()->GIF_ImageIndex = 2;
  TMemoryStream s;
  const std::vector<Byte> file = ClearedToBackground();
  s.WriteBuffer(file.data(), Int64(file.size()));
  s.SetPosition(0);
  ASSERT_EQ(io.LoadGIFStream(&s), 3);
  const TIOParams* p = io.GetParams();
  EXPECT_EQ(p->GIF_Action, 2);
  EXPECT_EQ(p->GIF_XPos, 0);
  EXPECT_EQ(p->GIF_YPos, 0);
  EXPECT_EQ(p->GIF_ImageIndex, 2);
  EXPECT_EQ(p->FileType, zvfGIF);
  EXPECT_EQ(p->GIF_Comments.Count(), 1);  // read once, not once per frame passed
  // The last frame has a transparent colour: the component's background takes it.
  EXPECT_EQ(io.Background(), TColorFromRGB(0, 255, 0));
}

// A reader that stops in frame 2 leaves the picture up to frame 1; the load fails. So does a
// file without any frame.
TEST(GifIO, AFrameThatCannotBeReadLeavesThePictureBeforeItAndNoFrameFails) {
  const std::vector<Byte> file =
      BuildGif(4, 2, {{.Width = 4, .Height = 2}, {.Left = 1, .Width = 2, .Height = 1, .Fill = 2},
                      {.Left = 2, .Width = 2, .Height = 2, .Data = {10, 2, 0xFF, 0xFF, 0}}});
  const Loaded r = LoadFrame(file, 2);
  EXPECT_EQ(r.Result, -1);
  EXPECT_EQ(r.Rows, (Rows{"RGGR", "RRRR"}));
  EXPECT_EQ(r.Finishes, 1);
  // A file without any frame fails too.
  const Loaded none = LoadFrame(BuildGif(4, 2, {}), 0);
  EXPECT_EQ(none.Result, -1);
  EXPECT_EQ(none.Finishes, 1);
}

// A damaged file fails with a message that says what is wrong with it, beside the general text;
// data cut short inside the pixels keeps the rows read, as other readers keep them.
TEST(GifIO, DamagedFilesSayWhatIsWrongAndCutPixelDataKeepsItsRows) {
  const std::vector<Byte> good = BuildGif(4, 2, {{.Width = 4, .Height = 2}});
  constexpr size_t kDescriptor = 13 + 24 + 9 + 8, kCodeSize = kDescriptor + 10;
  ASSERT_EQ(good[kDescriptor], 0x2C);
  auto cut = [&](size_t N) { return std::vector<Byte>(good.begin(), good.begin() + long(N)); };
  std::vector<Byte> badCodeSize = good;
  badCodeSize[kCodeSize] = 15;
  const struct {
    const char* Name;
    std::vector<Byte> File;
    const char* Reason;
  } cases[] = {
      {"cut inside the header", cut(10), "the file ends inside the header (10 of 13 bytes)"},
      {"cut inside the colour table", cut(20), "the file ends inside the colour table"},
      {"cut inside the image descriptor", cut(kDescriptor + 5), "the file ends inside the descriptor of frame 0"},
      {"a minimum code size of 15", badCodeSize, "LZW minimum code size 15 is outside 1..12"},
      {"no image at all", BuildGif(4, 2, {}), "the file holds no image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const bool raw : {false, true}) {
      TRadudizIO io(nullptr);
      io.GetParams()->GIF_RAWLoad = raw;
      TMemoryStream s;
      s.WriteBuffer(c.File.data(), Int64(c.File.size()));
      s.SetPosition(0);
      EXPECT_FALSE(io.LoadFromStream(&s, zvfGIF));
      EXPECT_NE(io.LastError().find(": reading the stream failed or was stopped ("), std::string::npos)
          << io.LastError();
      EXPECT_NE(io.LastError().find(c.Reason), std::string::npos) << io.LastError();
    }
  }
  // A frame of 40 x 30 whose data ends early: the rows decoded are there, the rest background.
  std::vector<Byte> data = BuildGif(40, 30, {{.Width = 40, .Height = 30, .Fill = 2}});
  data.resize(data.size() - 6);
  TRadudizIO io(nullptr);
  TMemoryStream s;
  s.WriteBuffer(data.data(), Int64(data.size()));
  s.SetPosition(0);
  ASSERT_TRUE(io.LoadFromStream(&s, zvfGIF)) << io.LastError();
  const Rows picture = Picture(*io.WorkBitmap());
  ASSERT_EQ(picture.size(), 30u);
  EXPECT_EQ(picture[0], std::string(40, 'G'));
}

TEST(GifIO, RawFramesAndSingleFramesKeepWhatIsStored) {
  const Loaded raw = LoadFrame(ClearedToBackground(), 1, true);
  EXPECT_EQ(raw.Result, 3);
  EXPECT_EQ(raw.Rows, (Rows{"GG", "GG"}));
  EXPECT_EQ(raw.Finishes, 1);

  // With a view of layers the frame's layer goes to the frame's place.
  TLayerView view(nullptr);
  TRadudizIO placed(nullptr);
  placed.SetAttachedRadudiz(&view);
  placed.GetParams()->GIF_ImageIndex = 2;
  placed.GetParams()->GIF_RAWLoad = true;
  const std::vector<Byte> file = ClearedToBackground();
  TMemoryStream frames;
  frames.WriteBuffer(file.data(), Int64(file.size()));
  frames.SetPosition(0);
  EXPECT_EQ(placed.LoadGIFStream(&frames), 3);
  EXPECT_EQ(view.Layer.PosX(), 4);
  EXPECT_EQ(view.Layer.PosY(), 2);
  placed.SetAttachedRadudiz(nullptr);

  // A file of one frame is the frame itself in its own pixel format, whatever the size of its
  // screen: by stream, by name and by content alike.
  TTempFolder dir;
  for (const TSize screen : {TSize{4, 4}, TSize{3000, 3000}, TSize{2, 2}}) {
    SCOPED_TRACE(std::to_string(screen.cx) + " x " + std::to_string(screen.cy));
    const Integer at = screen.cx > 2 ? 1 : 0;
    const std::vector<Byte> one =
        BuildGif(screen.cx, screen.cy, {{.Left = at, .Top = at, .Width = 2, .Height = 2, .Fill = 3}});
    const std::string name = dir.Path("one.gif"), unnamed = dir.Path("one.bin");
    WriteFileBytes(name, one);
    WriteFileBytes(unnamed, one);
    for (Integer path = 0; path < 3; ++path) {
      SCOPED_TRACE(path);
      TRadudizIO io(nullptr);
      io.SetNativePixelFormat(true);
      TMemoryStream s;
      s.WriteBuffer(one.data(), Int64(one.size()));
      s.SetPosition(0);
      const bool loaded = path == 0   ? io.LoadGIFStream(&s) == 1
                          : path == 1 ? io.LoadFromFile(Utf8ToUtf16(name))
                                      : io.LoadFromFileByContent(Utf8ToUtf16(unnamed));
      ASSERT_TRUE(loaded) << io.LastError();
      EXPECT_EQ(io.WorkBitmap()->PixelFormat(), zv8p);
      EXPECT_EQ(Picture(*io.WorkBitmap()), (Rows{"YY", "YY"}));
      EXPECT_FALSE(io.WorkBitmap()->HasAlphaChannel());
      // The params describe that picture: it begins at its top left.
      EXPECT_EQ(io.GetParams()->GIF_XPos, 0);
      EXPECT_EQ(io.GetParams()->GIF_YPos, 0);
      EXPECT_EQ(io.GetParams()->GIF_Action, 0);
      EXPECT_EQ(io.GetParams()->GIF_WinWidth, screen.cx);
    }
  }
}

// The place a raw frame gives the layer belongs to that frame: the next load takes it back to where
// the layer stood before, unless the layer was moved since.
TEST(GifIO, TheNextLoadTakesARawFramesPlaceFromTheLayer) {
  TLayerView view(nullptr);
  TRadudizIO io(nullptr);
  io.SetAttachedRadudiz(&view);
  io.GetParams()->GIF_RAWLoad = true;
  const std::vector<Byte> gif = ClearedToBackground();
  std::vector<Byte> png;
  {
    TRadudizIO out(nullptr);
    out.WorkBitmap()->AssignFrom(MakeImage(3, 2).get(), false);
    TMemoryStream s;
    out.SaveToStream(&s, zvfPNG);
    png.assign(static_cast<const Byte*>(s.Memory()), static_cast<const Byte*>(s.Memory()) + s.Size());
  }
  const auto load = [&io, &view](const std::vector<Byte>& File) {
    TMemoryStream s;
    s.WriteBuffer(File.data(), Int64(File.size()));
    s.SetPosition(0);
    io.GetParams()->GIF_ImageIndex = 2;
    EXPECT_TRUE(io.LoadFromStream(&s, zvfUnknown)) << io.LastError();
    return TPoint{view.Layer.PosX(), view.Layer.PosY()};
  };
  EXPECT_EQ(load(gif), (TPoint{4, 2}));
  EXPECT_EQ(load(png), (TPoint{0, 0}));
  view.Layer.SetPosX(3);
  view.Layer.SetPosY(5);
  EXPECT_EQ(load(gif), (TPoint{4, 2}));
  EXPECT_EQ(load(gif), (TPoint{4, 2}));
  EXPECT_EQ(load(png), (TPoint{3, 5}));
  EXPECT_EQ(load(gif), (TPoint{4, 2}));
  view.Layer.SetPosX(7);  // the user's place stays
  EXPECT_EQ(load(png), (TPoint{7, 2}));
  io.SetAttachedRadudiz(nullptr);
}

namespace {

// Where a GIF file puts its first frame: the screen's size and the frame's place and size.
struct TScreenAndFrame {
  Integer ScreenW = 0, ScreenH = 0, Left = -1, Top = -1, Width = 0, Height = 0;
  bool operator==(const TScreenAndFrame&) const = default;
};
std::ostream& operator<<(std::ostream& O, const TScreenAndFrame& F) {
  return O << "screen " << F.ScreenW << " x " << F.ScreenH << ", frame " << F.Width << " x " << F.Height << " at "
           << F.Left << ", " << F.Top;
}
TScreenAndFrame ScreenAndFrameOf(const std::vector<Byte>& F) {
  TScreenAndFrame r;
  if (F.size() < 13) return r;
  r.ScreenW = ZVLoadLE16(F.data() + 6);
  r.ScreenH = ZVLoadLE16(F.data() + 8);
  size_t at = 13 + ((F[10] & 0x80) ? 3u * (2u << (F[10] & 7)) : 0u);
  while (at + 1 < F.size() && F[at] == 0x21) {  // extensions: label, then sub-blocks
    at += 2;
    while (at < F.size() && F[at] != 0) at += size_t(F[at]) + 1;
    ++at;
  }
  if (at + 9 >= F.size() || F[at] != 0x2C) return r;
  r.Left = ZVLoadLE16(F.data() + at + 1);
  r.Top = ZVLoadLE16(F.data() + at + 3);
  r.Width = ZVLoadLE16(F.data() + at + 5);
  r.Height = ZVLoadLE16(F.data() + at + 7);
  return r;
}

bool HasPillow() { return std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0; }

// What Pillow shows of a file: its size and its pixels in colour (no rows when it cannot read it).
struct TShown {
  Integer Width = 0, Height = 0;
  std::vector<TRGB> Pixels;
  TRGB At(Integer X, Integer Y) const { return Pixels[size_t(Y) * size_t(Width) + size_t(X)]; }
};
TShown ShownByPillow(TTempFolder& Dir, const std::vector<Byte>& File) {
  const std::string in = Dir.Path("shown.gif"), out = Dir.Path("shown.rgb");
  WriteFileBytes(in, File);
  std::remove(out.c_str());
  const std::string cmd =
      "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGB'); "
      "open(sys.argv[2], 'wb').write(b'%d %d ' % im.size + im.tobytes())\" '" +
      in + "' '" + out + "'";
  TShown shown;
  if (std::system(cmd.c_str()) != 0) return shown;
  const std::vector<Byte> bytes = ReadFileBytes(out);
  const std::string text(bytes.begin(), bytes.end());
  const size_t first = text.find(' '), second = text.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return shown;
  shown.Width = std::stoi(text.substr(0, first));
  shown.Height = std::stoi(text.substr(first + 1, second - first - 1));
  for (size_t i = second + 1; i + 2 < bytes.size(); i += 3)
    shown.Pixels.push_back(MakeRGB(bytes[i], bytes[i + 1], bytes[i + 2]));
  if (shown.Pixels.size() != size_t(shown.Width) * size_t(shown.Height)) shown.Pixels.clear();
  return shown;
}

std::vector<Byte> SavedAsGif(TRadudizIO& Io) {
  TMemoryStream s;
  Io.SaveToStream(&s, zvfGIF);
  const Byte* p = static_cast<const Byte*>(s.Memory());
  return std::vector<Byte>(p, p + s.Size());
}

}  // namespace

// A file of one frame placed on a larger screen (as optimisers write them) reads as the frame;
// saved as GIF it is that picture on a screen of its own size, as Pillow shows it, and the next
// picture loaded into the component is saved at its top left too. Before, the frame kept its
// place on a screen of the frame's size: other readers showed part of it, or nothing.
TEST(GifIO, ASingleFrameAndThePictureLoadedAfterItAreSavedWhereReadersShowThem) {
  if (!HasPillow()) GTEST_SKIP() << "python3-pil is not installed: nothing to show the saved files";
  TTempFolder dir;
  const struct {
    const char* Name;
    TSize Screen;
    GifFrame Frame;
  } cases[] = {
      {"8 x 6 at 3, 2 of 20 x 12",
       {20, 12},
       {.Left = 3, .Top = 2, .Width = 8, .Height = 6, .Fill = 3, .Transparent = 0}},
      {"4 x 3 at 100, 200 of 3000 x 3000", {3000, 3000}, {.Left = 100, .Top = 200, .Width = 4, .Height = 3, .Fill = 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRadudizIO io(nullptr);
    TMemoryStream s;
    const std::vector<Byte> file = BuildGif(c.Screen.cx, c.Screen.cy, {c.Frame});
    s.WriteBuffer(file.data(), Int64(file.size()));
    s.SetPosition(0);
    ASSERT_EQ(io.LoadGIFStream(&s), 1) << io.LastError();
    const std::vector<Byte> saved = SavedAsGif(io);
    ASSERT_FALSE(io.Aborting()) << io.LastError();
    const Integer w = c.Frame.Width, h = c.Frame.Height;
    EXPECT_EQ(ScreenAndFrameOf(saved), (TScreenAndFrame{w, h, 0, 0, w, h}));
    const TShown shown = ShownByPillow(dir, saved);
    ASSERT_EQ(shown.Width, w);
    ASSERT_EQ(shown.Height, h);
    ASSERT_FALSE(shown.Pixels.empty());
    const TZVBitmap* alpha = io.WorkBitmap()->GetAlphaChannelOrNil();
    for (Integer y = 0; y < h; ++y)
      for (Integer x = 0; x < w; ++x)
        if (!alpha || static_cast<const Byte*>(alpha->constScanLine(y))[x] != 0) {
          EXPECT_EQ(shown.At(x, y), io.WorkBitmap()->GetPixelAsRGB(x, y)) << x << "," << y;
        }

    // Another picture loaded into the same component: saved at its top left, on its own screen.
    TZVBitmap photo(12, 9, zv24RGB);
    photo.Fill(double(TColorFromRGB(255, 0, 0)));
    photo.SetPixel24(0, 0, MakeRGB(0, 255, 0));
    TMemoryStream bmp;
    {
      TRadudizIO writer(nullptr);
      writer.AttachBitmap(&photo);
      writer.SaveToStream(&bmp, zvfBMP);
    }
    bmp.SetPosition(0);
    ASSERT_TRUE(io.LoadFromStream(&bmp, zvfBMP)) << io.LastError();
    const std::vector<Byte> next = SavedAsGif(io);
    EXPECT_EQ(ScreenAndFrameOf(next), (TScreenAndFrame{12, 9, 0, 0, 12, 9}));
    const TShown nextShown = ShownByPillow(dir, next);
    ASSERT_EQ(nextShown.Width, 12);
    ASSERT_EQ(nextShown.Height, 9);
    ASSERT_FALSE(nextShown.Pixels.empty());
    EXPECT_EQ(nextShown.At(0, 0), MakeRGB(0, 255, 0));
    EXPECT_EQ(nextShown.At(11, 8), MakeRGB(255, 0, 0));
  }
}

// A frame read as stored keeps its place, as the option asks (the layer of a view goes there);
// saved as GIF its screen reaches the frame's far edges, so readers show it at that place.
TEST(GifIO, ARawFrameSavedKeepsItsPlaceOnAScreenThatHoldsIt) {
  if (!HasPillow()) GTEST_SKIP() << "python3-pil is not installed: nothing to show the saved file";
  TTempFolder dir;
  TRadudizIO io(nullptr);
  io.GetParams()->GIF_ImageIndex = 1;
  io.GetParams()->GIF_RAWLoad = true;
  const std::vector<Byte> file = ClearedToBackground();  // frame 1: green, 2 x 2 at 1, 1
  TMemoryStream s;
  s.WriteBuffer(file.data(), Int64(file.size()));
  s.SetPosition(0);
  ASSERT_EQ(io.LoadGIFStream(&s), 3) << io.LastError();
  EXPECT_EQ(io.GetParams()->GIF_XPos, 1);
  const std::vector<Byte> saved = SavedAsGif(io);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_EQ(ScreenAndFrameOf(saved), (TScreenAndFrame{3, 3, 1, 1, 2, 2}));
  const TShown shown = ShownByPillow(dir, saved);
  ASSERT_EQ(shown.Width, 3);
  ASSERT_EQ(shown.Height, 3);
  ASSERT_FALSE(shown.Pixels.empty());
  for (Integer y = 1; y < 3; ++y)
    for (Integer x = 1; x < 3; ++x) EXPECT_EQ(shown.At(x, y), MakeRGB(0, 255, 0)) << x << "," << y;
}

// A black-and-white animation whose composed picture is all black: the picture goes back to one
// bit, whose automatic threshold made every pixel of a one-colour picture white.
TEST(GifIO, AnAllBlackComposedPictureOfABlackAndWhiteAnimationStaysBlack) {
  const std::vector<TRGB> blackWhite = {MakeRGB(0, 0, 0), MakeRGB(255, 255, 255)};
  const struct {
    const char* Name;
    std::vector<GifFrame> Frames;
    Integer Index;
  } cases[] = {
      {"a black frame over the whole screen",
       {{.Width = 4, .Height = 3, .Fill = 0}, {.Left = 1, .Width = 1, .Height = 1, .Fill = 0}},
       0},
      {"a black frame inside a larger screen of black background",
       {{.Left = 1, .Top = 1, .Width = 2, .Height = 1, .Fill = 0}, {.Width = 1, .Height = 1, .Fill = 0}},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRadudizIO io(nullptr);
    io.GetParams()->GIF_ImageIndex = c.Index;
    TMemoryStream s;
    const std::vector<Byte> file = BuildGif(4, 3, c.Frames, blackWhite);
    s.WriteBuffer(file.data(), Int64(file.size()));
    s.SetPosition(0);
    ASSERT_EQ(io.LoadGIFStream(&s), 2) << io.LastError();
    TZVBitmap& b = *io.WorkBitmap();
    ASSERT_EQ(b.PixelFormat(), zv1g);
    ASSERT_EQ(b.Width(), 4);
    ASSERT_EQ(b.Height(), 3);
    for (Integer y = 0; y < 3; ++y)
      for (Integer x = 0; x < 4; ++x) EXPECT_EQ(b.GetPixelAsRGB(x, y), MakeRGB(0, 0, 0)) << x << "," << y;
  }
}

// Saving by name and loading back through the dispatchers: the GIF methods serve id 2.
TEST(GifIO, TheDispatchersSaveAndComposeThroughTheGifMethods) {
  TTempFolder dir;
  TZVBitmap image(3, 2, zv24RGB);
  image.Fill(double(TColorFromRGB(255, 255, 0)));
  image.SetPixel24(0, 0, MakeRGB(255, 0, 0));
  TRadudizIO out(nullptr);
  out.AttachBitmap(&image);
  TFinishCounter finishes;
  finishes.Attach(out);
  out.SaveToFile(dir.WPath("a.gif"));
  ASSERT_FALSE(out.Aborting()) << out.LastError();
  EXPECT_EQ(finishes.Count, 1);
  EXPECT_EQ(out.GetParams()->FileType, zvfGIF);
  EXPECT_EQ(out.GetParams()->FileName, dir.WPath("a.gif"));

  TRadudizIO in(nullptr);
  ASSERT_TRUE(in.LoadFromFile(dir.WPath("a.gif"))) << in.LastError();
  EXPECT_EQ(Picture(*in.WorkBitmap()), (Rows{"RYY", "YYY"}));

  WriteFileBytes(dir.Path("b.gif"), ClearedToBackground());
  in.GetParams()->GIF_ImageIndex = 2;
  ASSERT_TRUE(in.LoadFromFile(dir.WPath("b.gif"))) << in.LastError();
  EXPECT_EQ(Picture(*in.WorkBitmap()), (Rows{"RRRRRR", "RbbRRR", "RbbRRY", "RRRRYY"}));
  EXPECT_EQ(in.LoadGIFFile(dir.WPath("b.gif")), 3);
}

// In asynchronous mode a load returns -1 at once and composes on a worker, finishing there.
TEST(GifIO, AnAsynchronousLoadComposesOnAWorker) {
  TTempFolder dir;
  WriteFileBytes(dir.Path("b.gif"), ClearedToBackground());
  TZVBitmap target;
  TRadudizIO io(nullptr);
  io.AttachBitmap(&target);
  io.SetAsyncMode(true);
  io.GetParams()->GIF_ImageIndex = 2;
  TFinishCounter finishes;
  finishes.Attach(io);
  EXPECT_EQ(io.LoadGIFFile(dir.WPath("b.gif")), -1);
  io.WaitForThreads(false);
  EXPECT_EQ(finishes.Count, 1);
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(Picture(target), (Rows{"RRRRRR", "RbbRRR", "RbbRRY", "RRRRYY"}));
}

// Animations written by other encoders (Pillow crops each frame to what changed; gifsicle's
// strongest optimisation interlaces and adds transparent pixels): every frame composes to the
// picture that was saved.
TEST(GifIO, AnimationsOfOtherEncodersComposeToTheirFrames) {
  if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-pil is not installed: no animation from Pillow";
  TTempFolder dir;
  // Each frame: white with blocks of colour (x1, y1, x2, y2 exclusive, colour letter).
  struct Block {
    Integer X1, Y1, X2, Y2;
    char Colour;
  };
  const std::vector<std::vector<Block>> frames = {
      {{2, 2, 8, 6, 'R'}},
      {{2, 2, 8, 6, 'R'}, {10, 4, 16, 10, 'B'}},
      {{10, 4, 16, 10, 'B'}, {3, 9, 7, 14, 'G'}},
      {{0, 0, 24, 16, 'W'}},
  };
  std::string code = "import sys\nfrom PIL import Image, ImageDraw\nc = {'R': (255, 0, 0), 'G': (0, 255, 0), "
                     "'B': (0, 0, 255), 'W': (255, 255, 255)}\nframes = []\n";
  for (const auto& f : frames) {
    code += "im = Image.new('RGB', (24, 16), (255, 255, 255))\nd = ImageDraw.Draw(im)\n";
    for (const Block& b : f)
      code += "d.rectangle((" + std::to_string(b.X1) + ", " + std::to_string(b.Y1) + ", " + std::to_string(b.X2 - 1) +
              ", " + std::to_string(b.Y2 - 1) + "), fill=c['" + b.Colour + "'])\n";
    code += "frames.append(im)\n";
  }
  code += "frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:], loop=0)\n";
  const std::string script = dir.Path("make.py"), pil = dir.Path("pil.gif"), opt = dir.Path("opt.gif");
  WriteFileBytes(script, std::vector<Byte>(code.begin(), code.end()));
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' '" + pil + "'").c_str()), 0);
  std::vector<std::string> files = {pil};
  if (std::system(("gifsicle -O3 '" + pil + "' -o '" + opt + "' 2>/dev/null").c_str()) == 0)
    files.push_back(opt);
  else
    std::printf("gifsicle is not installed: only Pillow's animation is read\n");
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(i);
      Rows expected(16, std::string(24, '?'));
      for (Integer y = 0; y < 16; ++y)
        for (Integer x = 0; x < 24; ++x) {
          char letter = 'W';
          for (const Block& b : frames[i])
            if (x >= b.X1 && x < b.X2 && y >= b.Y1 && y < b.Y2) letter = b.Colour;
          expected[size_t(y)][size_t(x)] = letter;
        }
      TRadudizIO io(nullptr);
      io.GetParams()->GIF_ImageIndex = Integer(i);
      ASSERT_EQ(io.LoadGIFFile(Utf8ToUtf16(file)), Integer(frames.size())) << io.LastError();
      Rows got = Picture(*io.WorkBitmap());
      for (std::string& row : got)
        for (char& c : row) c = char(std::toupper(c));
      EXPECT_EQ(got, expected);
    }
  }
}

// The composed picture grows for each frame but never past the pixel limit, whatever the frames'
// places: two tiny frames, one far to the right and one far below, asked for 32776 x 65534.
TEST(GifIO, TheComposedPictureGrowsWithinThePixelLimit) {
  struct TCase {
    TSize Current, Wanted, Grown;
  } cases[] = {
      {{10, 8}, {12, 6}, {12, 8}},
      {{10, 8}, {4, 4}, {10, 8}},
      {{32776, 6}, {10, 65534}, {32776, Integer(kZVMaxImagePixels / 32776)}},
      {{6, 32776}, {65534, 10}, {Integer(kZVMaxImagePixels / 32776), 32776}},
      {{1, 1}, {Integer(kZVMaxImageDimension) + 5, 3}, {Integer(kZVMaxImageDimension), 3}},
  };
  for (const TCase& c : cases) {
    const TSize g = GIFCanvasGrowth(c.Current, c.Wanted);
    EXPECT_EQ(g, c.Grown) << c.Current.cx << "x" << c.Current.cy << " + " << c.Wanted.cx << "x" << c.Wanted.cy;
    EXPECT_LE(Int64(g.cx) * g.cy, kZVMaxImagePixels);
    EXPECT_GE(g.cx, c.Current.cx);
    EXPECT_GE(g.cy, c.Current.cy);
  }
}

// A frame placed far out would grow the picture far past what the file's few bytes can hold
// (65535 x 4096 pixels, 2 GB, from under a hundred bytes): the load fails with the reason. A
// logical screen the bytes cannot justify is left for the frames' own extent.
TEST(GifIO, ThePictureGrowsOnlyAsFarAsTheFileJustifies) {
  struct TCase {
    const char* Name;
    std::vector<Byte> File;
    Integer Result;
    Rows Picture;
    const char* Error;
  } cases[] = {
      {.Name = "second frame far to the right and down",
       .File = BuildGif(1, 1, {{.Width = 1, .Height = 1}, {.Left = 65534, .Top = 4095, .Width = 1, .Height = 1, .Fill = 2}}),
       .Result = -1, .Picture = {"R"}, .Error = "GIF: frame 1 at (65534, 4095) needs a picture of 65535 x 4096 pixels"},
      {.Name = "second frame far down",
       .File = BuildGif(1, 1, {{.Width = 1, .Height = 1}, {.Left = 1024, .Top = 32512, .Width = 1, .Height = 1, .Fill = 2}}),
       .Result = -1, .Picture = {"R"}, .Error = "needs a picture of 1025 x 32513 pixels"},
      {.Name = "first frame far out",
       .File = BuildGif(1, 1, {{.Left = 30000, .Top = 3000, .Width = 1, .Height = 1}, {.Width = 1, .Height = 1}}),
       .Result = -1, .Picture = {}, .Error = "GIF: frame 0 at (30000, 3000)"},
      {.Name = "a screen of 4000 x 4000 from a few bytes: the frames' extent",
       .File = BuildGif(4000, 4000, {{.Width = 2, .Height = 1}, {.Left = 1, .Width = 1, .Height = 1, .Fill = 2}}),
       .Result = 2, .Picture = {"RG"}, .Error = nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRadudizIO io(nullptr);
    io.GetParams()->GIF_ImageIndex = 1;
    TMemoryStream s;
    s.WriteBuffer(c.File.data(), Int64(c.File.size()));
    s.SetPosition(0);
    EXPECT_EQ(io.LoadGIFStream(&s), c.Result);
    EXPECT_EQ(Picture(*io.WorkBitmap()), c.Picture);
    if (c.Error) { EXPECT_NE(io.LastError().find(c.Error), std::string::npos) << io.LastError(); }
  }
}

namespace {
// The GIF decoder, counting the frames it decodes.
Integer gDecoded = 0;
void CountingDecoder(TStream* Stream, Integer Height, Integer Width, Byte* Buffer, bool Interlaced) {
  ++gDecoded;
  DecompressGIFLZW(Stream, Height, Width, Buffer, Interlaced);
}

// Six frames over every disposal and a transparent pixel.
std::vector<Byte> SixFrames() {
  return BuildGif(6, 4, {{.Width = 6, .Height = 4}, {.Left = 1, .Top = 1, .Width = 2, .Height = 2, .Fill = 2, .Disposal = 2},
                         {.Left = 3, .Width = 3, .Height = 2, .Fill = 3, .Disposal = 3},
                         {.Left = 4, .Top = 2, .Width = 2, .Height = 2, .Fill = 4, .Transparent = 2},
                         {.Width = 2, .Height = 4, .Fill = 5, .Disposal = 1},
                         {.Left = 2, .Top = 3, .Width = 4, .Height = 1, .Fill = 2}});
}
}  // namespace

// Playing an animation asks for frame 1, 2, 3... in turn: each frame is drawn on the picture of
// the frame before (one frame decoded per step, not every frame from the start), and every picture
// is the one composed from frame 0. A step back starts again from frame 0; a changed file too.
TEST(GifIO, FramesInStepGoOnFromThePictureBefore) {
  TTempFolder dir;
  const std::vector<Byte> file = SixFrames();
  WriteFileBytes(dir.Path("six.gif"), file);
  TRadudizIO io(nullptr);
  io.GetParams()->GIF_LZWDecompress = reinterpret_cast<TZVCodecHook>(&CountingDecoder);
  gDecoded = 0;
  ASSERT_TRUE(io.LoadFromFile(dir.WPath("six.gif"))) << io.LastError();
  EXPECT_EQ(Picture(*io.WorkBitmap()), LoadFrame(file, 0).Rows);
  for (Integer k = 1; k < 6; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(io.GoToPage(2, WideString()), k) << io.LastError();
    EXPECT_EQ(Picture(*io.WorkBitmap()), LoadFrame(file, k).Rows);
    EXPECT_EQ(io.GetParams()->GIF_ImageIndex, k);
    EXPECT_EQ(io.GetParams()->GIF_Comments.Count(), 1);
  }
  EXPECT_EQ(gDecoded, 6);

  // Back to frame 2: composed again from frame 0; then on to 4 from there.
  gDecoded = 0;
  io.GetParams()->SetFrameIndex(2);
  ASSERT_TRUE(io.LoadFromFile(dir.WPath("six.gif")));
  EXPECT_EQ(Picture(*io.WorkBitmap()), LoadFrame(file, 2).Rows);
  io.GetParams()->SetFrameIndex(4);
  ASSERT_TRUE(io.LoadFromFile(dir.WPath("six.gif")));
  EXPECT_EQ(Picture(*io.WorkBitmap()), LoadFrame(file, 4).Rows);
  EXPECT_EQ(gDecoded, 5);

  // A frame that cannot be read, reached in step, leaves the picture before it, as from frame 0.
  const std::vector<Byte> damaged =
      BuildGif(4, 2, {{.Width = 4, .Height = 2}, {.Left = 1, .Width = 2, .Height = 1, .Fill = 2},
                      {.Left = 2, .Width = 2, .Height = 2, .Data = {10, 2, 0xFF, 0xFF, 0}}});
  WriteFileBytes(dir.Path("damaged.gif"), damaged);
  TRadudizIO stepping(nullptr);
  for (Integer k = 0; k < 3; ++k) {
    stepping.GetParams()->SetFrameIndex(k);
    EXPECT_EQ(stepping.LoadGIFFile(dir.WPath("damaged.gif")), k < 2 ? 3 : -1);
  }
  EXPECT_EQ(Picture(*stepping.WorkBitmap()), LoadFrame(damaged, 2).Rows);
  EXPECT_TRUE(stepping.WorkBitmap()->HasAlphaChannel());

  // The file changes under the same name: frame 5 of the new file, not of the picture kept.
  const std::vector<Byte> other = BuildGif(6, 4, {{.Width = 6, .Height = 4, .Fill = 3}, {.Width = 1, .Height = 1},
                                                  {.Width = 1, .Height = 1}, {.Width = 1, .Height = 1},
                                                  {.Width = 1, .Height = 1}, {.Left = 5, .Width = 1, .Height = 1, .Fill = 4}});
  WriteFileBytes(dir.Path("six.gif"), other);
  io.GetParams()->SetFrameIndex(5);
  ASSERT_TRUE(io.LoadFromFile(dir.WPath("six.gif")));
  EXPECT_EQ(Picture(*io.WorkBitmap()), LoadFrame(other, 5).Rows);
}
