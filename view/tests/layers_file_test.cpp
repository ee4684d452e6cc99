// The view's layers file: byte-exact container around the layers' own records, the versions it
// was written in, thumbnails, partial files, and damaged streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes.h"
#include "view_test_support.h"
#include "zvformats.h"
#include "zvioparams.h"
#include "zvbinary.h"

namespace zvt_layers_file_test {

using namespace viewtest;

namespace {

const TRGB kBlue = MakeRGB(0, 0, 255);

std::vector<Byte> Bytes(TMemoryStream& S) {
  const Byte* p = static_cast<const Byte*>(S.Memory());
  return std::vector<Byte>(p, p + S.Size());
}

void Put32(std::vector<Byte>& B, Integer V) {
  B.resize(B.size() + 4);
  ZVStoreLE32(B.data() + B.size() - 4, uint32_t(V));
}

void Append(std::vector<Byte>& B, const std::vector<Byte>& More) { B.insert(B.end(), More.begin(), More.end()); }

std::vector<Byte> Head(Integer Version, Integer Compression, Integer Count) {
  std::vector<Byte> b;
  const std::string magic = "ZEVIDORERUDOV";
  b.insert(b.end(), magic.begin(), magic.end());
  Put32(b, Version);
  Put32(b, Compression);
  Put32(b, Count);
  return b;
}

// A view of a 2 x 1 pattern with a 1 x 1 blue layer at (3, 4).
void MakeTwoLayers(TRadudizView& V) {
  V.ImageBitmap()->Assign(MakePattern(2, 1).get());
  auto b = std::make_unique<TZVBitmap>(1, 1, zv24RGB);
  b->SetPixel24(0, 0, kBlue);
  V.InsertLayer(1, zvlkImage, 3, 4, 0, 0, b.release(), false, false, false, true);
}

std::vector<Byte> Record(TZVLayer* L, Integer Compression) {
  TMemoryStream s;
  L->SaveToStream(&s, false, Compression);
  return Bytes(s);
}

std::vector<Byte> Save(TRadudizView& V, bool SelectedOnly = false, bool LeaveOutBackground = false) {
  TMemoryStream s;
  V.SaveLayersToStream(&s, -2, SelectedOnly, LeaveOutBackground, false, true, nullptr);
  return Bytes(s);
}

bool Load(TRadudizView& V, const std::vector<Byte>& File, bool Append = false) {
  TMemoryStream s;
  if (!File.empty()) s.WriteBuffer(File.data(), Int64(File.size()));
  s.SetPosition(0);
  return V.LoadLayersFromStream(&s, Append, nullptr);
}

TRGB At(TZVBitmap* B, Integer X, Integer Y) {
  TRGB p;
  B->GetPixel24(X, Y, p);
  return p;
}

TZVBitmap* BitmapOf(TRadudizView& V, Integer I) { return static_cast<TZVImageLayer*>(V.GetLayer(I))->Bitmap(); }

TEST(LayersFile, TheContainerIsWrittenByteForByteAndReadsBackToTheSameBytes) {
  TRadudizView v(nullptr);
  MakeTwoLayers(v);
  // Loading ends with layer 0 current and alone selected; so does the view saved here.
  v.ChangeCurrentLayer(0, {.Update = true, .DeselectOthers = true});
  // Header, stack 4 x 5 (0..4 by 0..5), no description, background, no thumbnail (the merged
  // image is narrower than 5 pixels), then the layers' own records.
  std::vector<Byte> want = Head(8006, -2, 2);
  Put32(want, 4);
  Put32(want, 5);
  Put32(want, 0);
  want.push_back(1);
  want.push_back(0);
  Append(want, Record(v.GetLayer(0), -2));
  Append(want, Record(v.GetLayer(1), -2));
  const std::vector<Byte> saved = Save(v);
  ASSERT_EQ(saved, want);

  TRadudizView w(nullptr);
  w.ImageBitmap()->Assign(MakePattern(7, 7).get());
  ASSERT_TRUE(Load(w, saved));
  ASSERT_EQ(w.GetLayerCount(), 2);
  EXPECT_EQ(w.GetCurrentLayerIndex(), 0);
  EXPECT_EQ(w.ImageBitmap(), BitmapOf(w, 0));
  EXPECT_EQ(w.ImageBitmap()->GetWidth(), 2);
  EXPECT_EQ(At(BitmapOf(w, 1), 0, 0), kBlue);
  EXPECT_EQ(w.GetLayer(1)->PosX(), 3);
  const std::vector<Byte> again = Save(w);
  ASSERT_EQ(again.size(), saved.size());
  for (size_t i = 0; i < saved.size(); ++i) ASSERT_EQ(again[i], saved[i]) << "byte " << i;
}

TEST(LayersFile, EachVersionOfTheContainerLoads) {
  TRadudizView src(nullptr);
  MakeTwoLayers(src);
  const std::vector<Byte> records = [&] {
    std::vector<Byte> r = Record(src.GetLayer(0), -2);
    Append(r, Record(src.GetLayer(1), -2));
    return r;
  }();
  // A real PNG thumbnail, to be passed over.
  TMemoryStream pngStream;
  ASSERT_TRUE(MakePattern(8, 8)->SaveToStream(&pngStream, zvfPNG, nullptr));
  const std::vector<Byte> png = Bytes(pngStream);
  auto described = [&](Integer Version) {
    std::vector<Byte> b = Head(Version, -2, 2);
    Put32(b, 4);
    Put32(b, 5);
    Put32(b, 1);
    b.push_back('d'), b.push_back(0);
    return b;
  };
  struct Case {
    const char* Name;
    std::vector<Byte> File;
    Integer Layers;  // after loading into a view of one layer
  };
  std::vector<Case> cases;
  {
    std::vector<Byte> f = Head(6500, -2, 2);
    Append(f, records);
    cases.push_back({"6500: records after the 25 bytes", f, 2});
  }
  {
    std::vector<Byte> f = described(7001);
    f.push_back(1);
    Append(f, png);
    Append(f, records);
    cases.push_back({"7001: thumbnail without size", f, 2});
  }
  {
    std::vector<Byte> f = described(7003);
    f.push_back(1);
    Put32(f, Integer(png.size()) + 4);
    Append(f, png);
    Append(f, records);
    cases.push_back({"7003: thumbnail with size", f, 2});
  }
  {
    std::vector<Byte> f = described(8002);
    f.push_back(0);  // no background: every record is appended
    f.push_back(0);
    Append(f, records);
    cases.push_back({"8002: background left out", f, 3});
  }
  for (const Case& c : cases) {
    TRadudizView v(nullptr);
    v.ImageBitmap()->Assign(MakePattern(7, 7).get());
    v.GetIOComponent();
    ASSERT_TRUE(Load(v, c.File)) << c.Name;
    ASSERT_EQ(v.GetLayerCount(), c.Layers) << c.Name;
    EXPECT_EQ(At(BitmapOf(v, c.Layers - 1), 0, 0), kBlue) << c.Name;
    EXPECT_EQ(v.GetIOComponent()->GetParams()->RUZ_LayerCount, 2) << c.Name;
  }
}

TEST(LayersFile, ThumbnailsFollowTheLimit) {
  struct Case {
    Integer W, H;
    bool Has;
    Integer TW, TH;
  };
  const Case cases[] = {
      {1000, 2000, true, 250, 500}, {2000, 1000, true, 500, 250}, {200, 400, true, 125, 250}, {4, 4, false, 0, 0}};
  for (const Case& c : cases) {
    TRadudizView v(nullptr);
    v.ImageBitmap()->Allocate(c.W, c.H, zv24RGB);
    v.ImageBitmap()->Fill(double(clRed));
    TMemoryStream s;
    v.SaveLayersToStream(&s, -2, false, false, false, true, nullptr);
    s.SetPosition(0);
    TZVLayersFileHeader h;
    TZVBitmap thumb(3, 3, zv24RGB);
    ASSERT_TRUE(TRadudizView::ReadLayersStreamHeader(&s, h, true, &thumb)) << c.W;
    EXPECT_EQ(h.HasThumbnail, c.Has) << c.W;
    EXPECT_EQ(thumb.GetWidth(), c.TW) << c.W;
    EXPECT_EQ(thumb.GetHeight(), c.TH) << c.W;
    if (!c.Has) {
      // The has-thumbnail byte 0 stands right before the first record.
      EXPECT_EQ(Bytes(s)[size_t(s.Position()) - 1], 0);
    }
  }
}

TEST(LayersFile, PartialFilesAndAppending) {
  TRadudizView v(nullptr);
  MakeTwoLayers(v);
  auto b = std::make_unique<TZVBitmap>(2, 2, zv24RGB);
  v.InsertLayer(2, zvlkImage, -5, 0, 0, 0, b.release(), false, false, false, true);

  // Without the background: flag 0, and a reader keeps its own layer 0 and appends every record.
  const std::vector<Byte> noBackground = Save(v, false, true);
  EXPECT_EQ(noBackground[33 + 4], 0);
  {
    TRadudizView w(nullptr);
    w.ImageBitmap()->Assign(MakePattern(7, 7).get());
    ASSERT_TRUE(Load(w, noBackground));
    ASSERT_EQ(w.GetLayerCount(), 3);
    EXPECT_EQ(BitmapOf(w, 0)->GetWidth(), 7);
    EXPECT_EQ(At(BitmapOf(w, 1), 0, 0), kBlue);
  }
  // Appending keeps everything and adds every record, the background's too.
  {
    TRadudizView w(nullptr);
    w.ImageBitmap()->Assign(MakePattern(7, 7).get());
    ASSERT_TRUE(Load(w, Save(v), true));
    ASSERT_EQ(w.GetLayerCount(), 4);
    EXPECT_EQ(BitmapOf(w, 0)->GetWidth(), 7);
    EXPECT_EQ(BitmapOf(w, 1)->GetWidth(), 2);
  }
  // Selected layers only: the header still describes the whole stack.
  v.DeselectAllLayers();
  v.GetLayer(1)->SetSelected(true);
  const std::vector<Byte> selected = Save(v, true);
  TMemoryStream s;
  s.WriteBuffer(selected.data(), Int64(selected.size()));
  s.SetPosition(0);
  TZVLayersFileHeader h;
  ASSERT_TRUE(TRadudizView::ReadLayersStreamHeader(&s, h, true, nullptr));
  EXPECT_EQ(h.LayerCount, 1);
  EXPECT_EQ(h.LayersWidth, 9);  // -5 .. 4
  EXPECT_EQ(h.LayersHeight, 5);
  // Layer 0 is not among them: the file says so, so no reader takes the layer for its background.
  EXPECT_FALSE(h.HasBackground);
}

TEST(LayersFile, DamagedStreamsFailCleanly) {
  TRadudizView v(nullptr);
  MakeTwoLayers(v);
  const std::vector<Byte> good = Save(v);
  const Integer headerEnd = 25 + 12 + 2;
  for (size_t n = 0; n < good.size(); ++n) {
    TRadudizView w(nullptr);
    w.ImageBitmap()->Assign(MakePattern(7, 7).get());
    const std::vector<Byte> cut(good.begin(), good.begin() + Int64(n));
    bool ok = false;
    try {
      ok = Load(w, cut);
    } catch (const std::exception&) {
      ok = false;
    }
    EXPECT_FALSE(ok) << "cut at " << n;
    if (Integer(n) < headerEnd) {
      // A header that does not hold leaves the view as it was.
      EXPECT_EQ(w.GetLayerCount(), 1) << n;
      EXPECT_EQ(w.ImageBitmap()->GetWidth(), 7) << n;
    }
    ASSERT_NE(w.GetCurrentLayer(), nullptr) << n;
    EXPECT_EQ(w.UpdateSuspendCount(), 0) << n;
  }
  // Garbage after a good header: the layer model's error, the view still whole.
  std::vector<Byte> garbage(good.begin(), good.begin() + headerEnd);
  for (Integer i = 0; i < 200; ++i) garbage.push_back(Byte(i * 37 + 11));
  TRadudizView w(nullptr);
  EXPECT_THROW(Load(w, garbage), std::exception);
  ASSERT_NE(w.GetCurrentLayer(), nullptr);
  EXPECT_EQ(w.UpdateSuspendCount(), 0);
  // Not a layers file at all.
  EXPECT_FALSE(Load(w, std::vector<Byte>(40, 'Z')));
}

TEST(LayersFile, ProgressComesFromTheInputOutputComponent) {
  TRadudizView v(nullptr);
  MakeTwoLayers(v);
  std::vector<Integer> percent;
  TObject* sender = nullptr;
  TMemoryStream s;
  v.SaveLayersToStream(&s, -1, false, false, false, false, [&](TObject* S, Integer P) {
    sender = S;
    percent.push_back(P);
  });
  EXPECT_EQ(sender, v.GetIOComponent());
  EXPECT_EQ(percent, (std::vector<Integer>{0, 33, 67}));
  s.SetPosition(0);
  percent.clear();
  TRadudizView w(nullptr);
  ASSERT_TRUE(w.LoadLayersFromStream(&s, false, [&](TObject*, Integer P) { percent.push_back(P); }));
  EXPECT_EQ(percent, (std::vector<Integer>{0, 33, 67}));
  EXPECT_EQ(At(BitmapOf(w, 1), 0, 0), kBlue);
}

}  // namespace

}  // namespace zvt_layers_file_test
