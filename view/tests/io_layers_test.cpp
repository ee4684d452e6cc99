// The input/output component with a view of layers: Photoshop layers into and out of the view,
// layers files by id 26 (into the view, merged without one, the stored merged image) and SVG.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "Classes.h"
#include "StrUtils.h"
#include "view_test_support.h"
#include "zvbinary.h"
#include "zvioparams.h"
#include "zvpsd.h"

namespace zvt_io_layers_test {

using namespace viewtest;

namespace {

const TRGB kRed = MakeRGB(255, 0, 0), kGreen = MakeRGB(0, 255, 0), kBlue = MakeRGB(0, 0, 255);

bool Same(const TRGB& A, const TRGB& B) { return A.r == B.r && A.g == B.g && A.b == B.b; }

std::unique_ptr<TZVBitmap> Solid(Integer W, Integer H, TRGB C) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) b->SetPixel24(x, y, C);
  return b;
}

TRGB At(TZVBitmap* B, Integer X, Integer Y) { return B->GetPixelAsRGB(X, Y); }
TZVBitmap* BitmapOf(TRadudizView& V, Integer I) { return V.GetLayer(I)->GetBitmap(); }

Byte AlphaAt(TZVBitmap* B, Integer X, Integer Y) {
  const TZVBitmap* a = B->GetAlphaChannelOrNil();
  return a ? static_cast<const Byte*>(a->constScanLine(Y))[X] : 255;
}

// A 12 x 8 document whose stored merged image is red, with the given layers.
std::unique_ptr<TMemoryStream> Document(const std::vector<TZVLayer*>& Layers) {
  auto merged = Solid(12, 8, kRed);
  TIOParams p;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  auto s = std::make_unique<TMemoryStream>();
  WritePSDStream(s.get(), &p, pr, Layers, merged.get());
  s->SetPosition(0);
  return s;
}

std::unique_ptr<TZVImageLayer> Layer(Integer W, Integer H, TRGB C, Integer X, Integer Y) {
  auto l = std::make_unique<TZVImageLayer>(nullptr, Solid(W, H, C).release(), true);
  l->GetBitmap()->GetAlphaChannel();
  l->SetPosX(X);
  l->SetPosY(Y);
  return l;
}

// An 8 x 6 pattern with a 3 x 2 blue layer at (4, 3).
void MakeTwoLayers(TRadudizView& V, Integer W = 8, Integer H = 6) {
  V.ImageBitmap()->Assign(MakePattern(W, H).get());
  V.InsertLayer(1, zvlkImage, 4, 3, 0, 0, Solid(3, 2, kBlue).release(), false, false, false, true);
  V.ChangeCurrentLayer(0, {.Update = true, .DeselectOthers = true});
}

struct TFinishes {
  Integer Count = 0;
  void Watch(TRadudizIO& IO) {
    IO.OnFinishWork = [this](TObject*) { ++Count; };
  }
};

struct TTempDir {
  std::filesystem::path Root;
  TTempDir() {
    Root = std::filesystem::temp_directory_path() / ("zv-iolayers-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Root);
  }
  ~TTempDir() { std::filesystem::remove_all(Root); }
  WideString Name(const std::string& N) const { return Utf8ToUtf16((Root / N).string()); }
};

}  // namespace

// Replacing: the view's layers give way to the document's, whether the view keeps its image in
// a platform bitmap (contents copied) or not (contents exchanged).
// Asynchronous mode does not move that work off the caller's thread.
TEST(IOLayers, PhotoshopLayersReplaceTheViewsLayers) {
  struct TCase {
    bool Legacy, Async;
  };
  for (const TCase c : {TCase{false, false}, TCase{true, false}, TCase{false, true}}) {
    const bool legacy = c.Legacy;
    SCOPED_TRACE(std::string(legacy ? "platform bitmap" : "own bitmap") + (c.Async ? ", asynchronous" : ""));
    TRadudizView v(nullptr);
    MakeTwoLayers(v);
    v.InsertLayer(2, zvlkImage, 1, 1, 0, 0, Solid(2, 2, kRed).release(), false, false, false, false);
    if (legacy) v.SetLegacyBitmap(true);
    auto green = Layer(12, 8, kGreen, 0, 0), blue = Layer(4, 3, kBlue, 5, 2);
    auto doc = Document({green.get(), blue.get()});
    TRadudizIO* io = v.GetIOComponent();
    TFinishes f;
    f.Watch(*io);
    io->GetParams()->PSD_LoadLayers = true;
    io->SetAsyncMode(c.Async);
    ASSERT_TRUE(io->LoadFromStream(doc.get(), zvfPSD)) << io->LastError();
    EXPECT_EQ(io->WorkerCount(), 0);
    EXPECT_EQ(f.Count, 1);
    ASSERT_EQ(v.GetLayerCount(), 2);
    EXPECT_TRUE(Same(At(BitmapOf(v, 0), 11, 7), kGreen));
    EXPECT_EQ(v.GetLayer(1)->PosX(), 5);
    EXPECT_EQ(v.GetLayer(1)->PosY(), 2);
    EXPECT_TRUE(Same(At(BitmapOf(v, 1), 3, 2), kBlue));
    EXPECT_EQ(io->WorkBitmap(), v.ImageBitmap());
    EXPECT_FALSE(v.Modified());
  }
}

// Appending a document whose first layer is not at (0, 0): a transparent, locked base of the
// document's size comes first, and the view's own layer keeps its pixels and alpha.
TEST(IOLayers, PhotoshopLayersAppendAboveTheViewWithATransparentBase) {
  TRadudizView v(nullptr);
  v.ImageBitmap()->Assign(MakePattern(6, 4).get());
  v.ImageBitmap()->GetAlphaChannel()->Fill(77);
  auto blue = Layer(4, 3, kBlue, 3, 1);
  auto doc = Document({blue.get()});
  TRadudizIO* io = v.GetIOComponent();
  io->GetParams()->PSD_LoadLayers = true;
  io->GetParams()->PSD_ReplaceLayers = false;
  ASSERT_TRUE(io->LoadPSDStream(doc.get())) << io->LastError();
  ASSERT_EQ(v.GetLayerCount(), 3);
  EXPECT_TRUE(Same(At(BitmapOf(v, 0), 5, 3), PatternPixel(5, 3)));
  EXPECT_EQ(AlphaAt(BitmapOf(v, 0), 5, 3), 77);
  TZVLayer* base = v.GetLayer(1);
  EXPECT_TRUE(base->Locked());
  EXPECT_EQ(base->PosX(), 0);
  ASSERT_EQ(base->GetBitmap()->Width(), 12);
  ASSERT_EQ(base->GetBitmap()->Height(), 8);
  for (Integer y = 0; y < 8; ++y)
    for (Integer x = 0; x < 12; ++x) ASSERT_EQ(AlphaAt(base->GetBitmap(), x, y), 0) << x << "," << y;
  EXPECT_EQ(v.GetLayer(2)->PosX(), 3);
  EXPECT_EQ(v.GetLayer(2)->PosY(), 1);
  EXPECT_TRUE(Same(At(BitmapOf(v, 2), 0, 0), kBlue));
  EXPECT_FALSE(v.Modified());
}

// The transparent base takes its size from the document's header: a size within the format's side
// limit but past the library's pixel limit is refused before anything is allocated, the load
// raises as the reader does for a document it refuses, and the view's own layer is untouched.
TEST(IOLayers, PhotoshopBaseOfAnUnbelievableDocumentSizeIsRefused) {
  TRadudizView v(nullptr);
  v.ImageBitmap()->Assign(MakePattern(6, 4).get());
  auto blue = Layer(4, 3, kBlue, 3, 1);
  auto doc = Document({blue.get()});
  // 30000 x 30000, the largest a PSD may say, is 900 million pixels.
  auto* bytes = static_cast<Byte*>(doc->Memory());
  ZVStoreBE32(bytes + 14, 30000);
  ZVStoreBE32(bytes + 18, 30000);
  TRadudizIO* io = v.GetIOComponent();
  io->GetParams()->PSD_LoadLayers = true;
  io->GetParams()->PSD_ReplaceLayers = false;
  const Integer layers = v.GetLayerCount();
  try {
    io->LoadPSDStream(doc.get());
    ADD_FAILURE() << "the document's size was taken";
  } catch (const EZVException& e) {
    EXPECT_NE(std::string(e.what()).find("30000 x 30000"), std::string::npos) << e.what();
  }
  // No empty base layer is left behind: the view keeps the layers it had.
  EXPECT_EQ(v.GetLayerCount(), layers);
  EXPECT_TRUE(Same(At(BitmapOf(v, 0), 5, 3), PatternPixel(5, 3)));
  for (Integer i = 0; i < v.GetLayerCount(); ++i)
    EXPECT_LE(BitmapOf(v, i)->Width(), 6) << "layer " << i;
}

// Saving a view writes its layers at their places and their rendering as the merged image, in
// layer 0's pixel format.
TEST(IOLayers, PhotoshopSaveWritesTheViewsLayersAndTheirRendering) {
  for (const TZVPixelFormat format : {zv24RGB, zv8g}) {
    SCOPED_TRACE(int(format));
    TRadudizView v(nullptr);
    MakeTwoLayers(v);
    v.ImageBitmap()->ConvertPixelFormat(format);
    TRadudizIO* io = v.GetIOComponent();
    TMemoryStream s;
    io->SaveToStream(&s, zvfPSD);
    ASSERT_FALSE(io->Aborting()) << io->LastError();

    TIOParams p;
    TZVAbortFlag abort{false};
    TZVProgressRecord pr;
    pr.Aborting = &abort;
    TZVPSDLayerList layers;
    s.SetPosition(0);
    ReadPSDStream(&s, nullptr, &p, &layers, true, pr);
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[1]->PosX(), 4);
    EXPECT_EQ(layers[1]->PosY(), 3);
    TZVBitmap merged;
    s.SetPosition(0);
    ReadPSDStream(&s, &merged, &p, nullptr, false, pr);
    ASSERT_EQ(merged.Width(), 8);
    EXPECT_EQ(p.SamplesPerPixel, format == zv8g ? 1 : 3);
    TZVBitmap blue(1, 1, zv24RGB);
    blue.SetLocation(zvMemory);
    blue.SetPixel24(0, 0, kBlue);
    if (format != zv24RGB) blue.ConvertPixelFormat(format);
    EXPECT_TRUE(Same(At(&merged, 5, 4), At(&blue, 0, 0)));
    EXPECT_TRUE(Same(At(&merged, 1, 1), At(v.ImageBitmap(), 1, 1)));
  }
}

// Layers files by id 26: saved from a view, read into another (replacing or appending), probed.
TEST(IOLayers, LayersFilesGoIntoAViewAndCanBeProbed) {
  TTempDir dir;
  TRadudizView a(nullptr);
  MakeTwoLayers(a);
  TRadudizIO* out = a.GetIOComponent();
  out->GetParams()->RUZ_Descriptor = u"two layers";
  out->SaveToFile(dir.Name("a.ruz"));
  ASSERT_FALSE(out->Aborting()) << out->LastError();
  EXPECT_EQ(out->GetParams()->FileType, zvfRUZ);

  TRadudizView b(nullptr);
  b.ImageBitmap()->Assign(MakePattern(3, 3).get());
  TRadudizIO* in = b.GetIOComponent();
  TFinishes f;
  f.Watch(*in);
  ASSERT_TRUE(in->LoadFromFile(dir.Name("a.ruz"))) << in->LastError();
  EXPECT_EQ(f.Count, 1);
  ASSERT_EQ(b.GetLayerCount(), 2);
  EXPECT_EQ(b.GetLayer(1)->PosX(), 4);
  EXPECT_TRUE(Same(At(BitmapOf(b, 1), 2, 1), kBlue));
  EXPECT_TRUE(Same(At(BitmapOf(b, 0), 7, 5), PatternPixel(7, 5)));
  EXPECT_EQ(in->WorkBitmap(), b.ImageBitmap());
  EXPECT_FALSE(b.Modified());
  EXPECT_EQ(in->GetParams()->FileType, zvfRUZ);
  EXPECT_EQ(in->GetParams()->RUZ_Descriptor, u"two layers");

  ASSERT_TRUE(in->LoadLayersFile(dir.Name("a.ruz"), true));
  EXPECT_EQ(b.GetLayerCount(), 4);

  // A separate component attached to the view fills its own parameters too.
  TRadudizIO other(nullptr);
  other.SetAttachedRadudiz(&b);
  ASSERT_TRUE(other.LoadFromFile(dir.Name("a.ruz")));
  EXPECT_EQ(b.GetLayerCount(), 2);
  EXPECT_EQ(other.GetParams()->RUZ_LayerCount, 2);
  EXPECT_EQ(other.GetParams()->Width, 8);

  // The registry's reader merges the layers (a view of its own).
  TFileStream file(Utf16ToUtf8(dir.Name("a.ruz")), fmOpenRead);
  TZVBitmap merged;
  TIOParams params;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  FindFileFormatInfo(zvfRUZ)->ReadProc(&file, &merged, &params, false, pr);
  EXPECT_EQ(merged.Width(), 8);
  EXPECT_TRUE(Same(At(&merged, 5, 4), kBlue));

  TRadudizIO probe(nullptr);
  ASSERT_TRUE(probe.ProbeFile(dir.Name("a.ruz")));
  EXPECT_EQ(probe.GetParams()->FileType, zvfRUZ);
  EXPECT_EQ(probe.GetParams()->RUZ_LayerCount, 2);
  EXPECT_EQ(probe.GetParams()->RUZ_Version, 8006);
  EXPECT_EQ(probe.GetParams()->Height, 6);
}

// Without a view the layers are merged; with RUZ_GetThumbnail the stored merged image is taken
// (250 pixels high under the default limit), and a file without one falls back to merging. The
// format is found by content.
TEST(IOLayers, LayersFilesWithoutAViewAreMergedOrGiveTheirStoredImage) {
  struct TCase {
    Integer Height;
    bool Thumbnail;
    Integer Expected;
  };
  const TCase cases[] = {{.Height = 300, .Thumbnail = false, .Expected = 300},
                         {.Height = 300, .Thumbnail = true, .Expected = 250},
                         {.Height = 4, .Thumbnail = true, .Expected = 4}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Height) + (c.Thumbnail ? " thumbnail" : ""));
    TRadudizView v(nullptr);
    v.ImageBitmap()->Assign(Solid(10, c.Height, kGreen).get());
    v.InsertLayer(1, zvlkImage, 1, 1, 0, 0, Solid(2, 2, kBlue).release(), false, false, false, true);
    TMemoryStream s;
    v.GetIOComponent()->SaveLayersStream(&s);
    ASSERT_FALSE(v.GetIOComponent()->Aborting());

    TRadudizIO io(nullptr);
    TFinishes f;
    f.Watch(io);
    io.GetParams()->RUZ_GetThumbnail = c.Thumbnail;
    s.SetPosition(0);
    ASSERT_TRUE(io.LoadFromStream(&s)) << io.LastError();
    EXPECT_EQ(f.Count, 1);
    EXPECT_EQ(io.WorkBitmap()->Height(), c.Expected);
    EXPECT_EQ(io.GetParams()->FileType, zvfRUZ);
    if (c.Expected == c.Height) {
      EXPECT_TRUE(Same(At(io.WorkBitmap(), 2, 2), kBlue));
      EXPECT_TRUE(Same(At(io.WorkBitmap(), 0, 0), kGreen));
    }
  }
}

// SVG of a view: one embedded image per layer.
TEST(IOLayers, SvgOfAViewHoldsItsLayers) {
  TRadudizView v(nullptr);
  MakeTwoLayers(v);
  TRadudizIO* io = v.GetIOComponent();
  TFinishes f;
  f.Watch(*io);
  TMemoryStream s;
  io->SaveToStream(&s, zvfSVG);
  ASSERT_FALSE(io->Aborting()) << io->LastError();
  EXPECT_EQ(f.Count, 1);
  const std::string text(static_cast<const char*>(s.Memory()), size_t(s.Size()));
  size_t images = 0;
  for (size_t at = text.find("<image"); at != std::string::npos; at = text.find("<image", at + 1)) ++images;
  EXPECT_EQ(images, 2u);
}

// A failure while the view writes its layers is reported through Aborting, with one finish.
TEST(IOLayers, AFailingLayersWriteSetsAborting) {
  TRadudizView v(nullptr);
  MakeTwoLayers(v);
  v.AppendLayer(zvlkText, 0, 0, 20, 10, nullptr, false, false, false, false);
  TRadudizIO* io = v.GetIOComponent();
  TFinishes f;
  f.Watch(*io);
  TMemoryStream s;
  try {
    v.SaveLayersToStream(&s, -1, false, false, false, false, nullptr);
  } catch (const std::exception&) {
    s.Clear();
    EXPECT_NO_THROW(io->SaveToStream(&s, zvfRUZ));
    EXPECT_TRUE(io->Aborting());
    EXPECT_FALSE(io->LastError().empty());
    EXPECT_EQ(f.Count, 1);
    return;
  }
  GTEST_SKIP() << "every layer kind can be written now";
}

// A view's component after a raw GIF frame at 25, 20 and a grey JPEG: the picture loaded next lies
// in layer 0 at the top left and saves as a fresh view's component saves it.
TEST(IOLayers, AViewsNextPictureKeepsNothingOfTheFileBefore) {
  const auto saved = [](TZVBitmap* Image, TZVFileFormat Type, const std::function<void(TIOParams&)>& Options) {
    TRadudizIO out(nullptr);
    out.WorkBitmap()->AssignFrom(Image, false);
    Options(*out.GetParams());
    auto s = std::make_unique<TMemoryStream>();
    out.SaveToStream(s.get(), Type);
    s->SetPosition(0);
    return s;
  };
  const auto photo = Solid(6, 4, kGreen);
  photo->SetPixel24(1, 1, kRed);
  auto grey = Solid(6, 4, kBlue);
  grey->ConvertPixelFormat(zv8g);
  const auto gif = saved(photo.get(), zvfGIF, [](TIOParams& p) { p.GIF_XPos = 25, p.GIF_YPos = 20; });
  const auto jpeg = saved(grey.get(), zvfJPEG, [](TIOParams& p) { p.JPEG_ColorSpace = 1; });
  const auto png = saved(photo.get(), zvfPNG, [](TIOParams&) {});
  const auto asJPEG = [](TRadudizIO* Io) {
    TMemoryStream s;
    Io->SaveToStream(&s, zvfJPEG);
    return std::string(static_cast<const char*>(s.Memory()), size_t(s.Size()));
  };
  TRadudizView fresh(nullptr);
  ASSERT_TRUE(fresh.GetIOComponent()->LoadFromStream(png.get(), zvfUnknown));
  const std::string expected = asJPEG(fresh.GetIOComponent());

  TRadudizView v(nullptr);
  TRadudizIO* io = v.GetIOComponent();
  io->GetParams()->GIF_RAWLoad = true;
  ASSERT_TRUE(io->LoadFromStream(gif.get(), zvfUnknown)) << io->LastError();
  EXPECT_EQ(v.GetLayer(0)->PosX(), 25);
  EXPECT_EQ(v.GetLayer(0)->PosY(), 20);
  ASSERT_TRUE(io->LoadFromStream(jpeg.get(), zvfUnknown)) << io->LastError();
  EXPECT_EQ(v.GetLayer(0)->PosX(), 0);
  EXPECT_EQ(v.GetLayer(0)->PosY(), 0);
  png->SetPosition(0);
  ASSERT_TRUE(io->LoadFromStream(png.get(), zvfUnknown)) << io->LastError();
  EXPECT_TRUE(asJPEG(io) == expected) << "the photo is saved as the grey JPEG before it";
}

}  // namespace zvt_io_layers_test
