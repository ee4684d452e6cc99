// The snapshot file: the exact bytes written, every version read, round trips, refusals.
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <vector>
#include "Classes.h"
#include "Forms.h"
#include "StrUtils.h"
#include "zvbinary.h"
#include "zvdict.h"
#include "zvioparams.h"
#include "zvmview.h"
#include "zvstreamrec.h"
#include "zvvirtlist.h"
#include "zvxBitmaps.h"
#include "zvzlib.h"

namespace zvt_zvmviewsnap_test {

namespace {

// A view on a form of its own. The form is both owner and parent of the view, so View is a plain
// pointer that must not be used after Form is gone.
struct SnapView {
  std::unique_ptr<TForm> Form;
  TRadudizMView* View;
  SnapView() {
    Form = std::make_unique<TForm>(nullptr);
    Form->SetClientSize(420, 320);
    View = new TRadudizMView(Form.get());
    View->SetParent(Form.get());
    View->SetBounds(0, 0, 400, 300);
    // The form is never shown, so the window handle is requested explicitly here.
    View->HandleNeeded();
  }
};

// Little-endian bytes built by hand.
struct Bytes {
  std::vector<Byte> B;
  // Each writer returns the object itself, so a record can be written as one chain in file order.
  // Negative values go out in two's complement: -1 becomes four bytes of 0xFF.
  Bytes& I32(Integer V) {
    Byte b[4];
    ZVStoreLE32(b, static_cast<uint32_t>(V));
    B.insert(B.end(), b, b + 4);
    return *this;
  }
  Bytes& U8(Byte V) {
    B.push_back(V);
    return *this;
  }
  // The bits are copied into an integer and shifted out low byte first, so the result does not
  // depend on the byte order of the machine.
  Bytes& F64(double V) {
    uint64_t u;
    std::memcpy(&u, &V, 8);
    for (int i = 0; i < 8; ++i) B.push_back(static_cast<Byte>(u >> (8 * i)));
    return *this;
  }
  // A byte count and then the characters, with no terminator: "MVIEWSNAPSHOT" takes 4 + 13 = 17
  // bytes, which the offsets in the damage test rely on.
  Bytes& Ansi(const std::string& S) {
    I32(static_cast<Integer>(S.size()));
    B.insert(B.end(), S.begin(), S.end());
    return *this;
  }
  // The count is in UTF-16 units, not bytes: u"top" is written as 3 followed by 6 bytes, 10 in
  // all.
  Bytes& Wide(const std::u16string& S) {
    I32(static_cast<Integer>(S.size()));
    for (char16_t c : S) {
      B.push_back(static_cast<Byte>(c));
      B.push_back(static_cast<Byte>(c >> 8));
    }
    return *this;
  }
  Bytes& Raw(const std::vector<Byte>& V) {
    B.insert(B.end(), V.begin(), V.end());
    return *this;
  }
  // The older text form of image records: a text among fields that are skipped.
  Bytes& LegacyText(const std::u16string& S) {
    U8(1).Wide(S).U8(0).I32(0).I32(0).Ansi("Arial").U8(0).U8(0).I32(0).U8(0).U8(0).U8(0);
    return *this;
  }
};

std::vector<Byte> StreamBytes(TMemoryStream& M) {
  const Byte* p = static_cast<const Byte*>(M.Memory());
  return std::vector<Byte>(p, p + M.Size());
}

// The store's own output is taken as one block, so these tests pin down the layout around it
// without repeating the layout inside it.
std::vector<Byte> StoreBytes(TZVVirtualImageList* Store) {
  TMemoryStream m;
  Store->SaveToStream(&m);
  return StreamBytes(m);
}

// Replaces the content of M and rewinds it, because a snapshot is read from the current position.
// The result points to M itself, so M must outlive the load.
TMemoryStream* Load(TMemoryStream& M, const std::vector<Byte>& B) {
  M.SetSize(0);
  M.WriteBuffer(B.data(), static_cast<Int64>(B.size()));
  M.SetPosition(0);
  return &M;
}

void Fill(TZVBitmap& B, Integer W, Integer H, TColor C) { B.AllocateFilled(W, H, C, 255); }

// Two images: 0 with pixels, texts, a dictionary and values; 1 with a name only.
void Populate(TRadudizMView& V) {
  // The four gaps all get different values, so two of them exchanged in the file or in the reader
  // would be noticed.
  V.SetThumbWidth(120);
  V.SetThumbHeight(90);
  V.SetUpperGap(3);
  V.SetBottomGap(5);
  V.SetLeftGap(7);
  V.SetRightGap(9);
  V.SetSideGap(2);
  V.SetTextMargin(1);
  V.InsertImage(0, 0);
  V.InsertImage(1, 0);
  TZVBitmap b;
  Fill(b, 6, 4, clRed);
  // Stored as it is: zvtThumb would stretch the small picture to the image area.
  V.AssignImageBitmap(0, &b);
  V.SetStoreType(zvtThumb);
  TZVImageInfo* i0 = V.GetMultiBitmap()->GetImageInfo(0);
  i0->SetFileName(u"/p/a.png");
  i0->ID = 17;
  // The fraction is deliberate: a delay stored as a whole number would not come back as 125.5.
  i0->DelayTime = 125.5;
  i0->UserValue = -3;
  i0->TopText = u"top";
  i0->InfoText = u"info";
  i0->BottomText = u"bottom";
  i0->Checked = 1;
  i0->Background = 0x123456;
  i0->GetDictionary()->SetStringValue(u"k", u"v");
  V.SetImageFileName(1, u"/p/b.jpg");
}

}  // namespace

TEST(MViewSnapshot, PlainFileStartsWithTheHeaderInClear) {
  SnapView s;
  s.View->SetThumbWidth(130);
  TMemoryStream m;
  s.View->SaveSnapshotToStream(&m, false, false, false);
  // The mark, the version and the compression flag take 17 + 1 + 1 = 19 bytes. The thumbnail width
  // follows at once, so a match also shows that the settings start right there.
  std::vector<Byte> head = Bytes().Ansi("MVIEWSNAPSHOT").U8(80).U8(0).I32(130).B;
  std::vector<Byte> got = StreamBytes(m);
  ASSERT_GE(got.size(), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), got.begin()));
}

TEST(MViewSnapshot, WriterIsByteExactPlainAndCompressed) {
  SnapView s;
  TRadudizMView& v = *s.View;
  Populate(v);
  std::u16string dict;
  v.GetMultiBitmap()->GetImageInfo(0)->GetDictionary()->ToText(0, dict);
  Bytes body;
  // Eight integers and the store type: width, height, the upper, bottom, left and right gaps, the
  // side gap and the text margin. The order is part of the format.
  body.I32(120).I32(90).I32(3).I32(5).I32(7).I32(9).I32(2).I32(1).U8(zvtThumb);
  // The single byte after the store is present even though thumbnails are left out here. The
  // number of image records comes next.
  body.Raw(StoreBytes(v.GetMultiBitmap()->ImageStore())).U8(0).I32(2);
  // Record of image 0: its entry in the store, background, file name, ID, delay and user value.
  // The texts, the check state and the dictionary follow below.
  body.I32(0).I32(0x123456).Wide(u"/p/a.png").I32(17).F64(125.5).I32(-3);
  body.Wide(u"top").Wide(u"info").Wide(u"bottom").U8(1).Wide(dict).U8(0);
  // Image 1 has no picture, so its entry is -1. The fields never set are written too, with their
  // defaults: the list's background, ID -1 and delay 0.
  body.I32(-1).I32(static_cast<Integer>(v.GetMultiBitmap()->DefaultBackground)).Wide(u"/p/b.jpg").I32(-1).F64(0);
  body.I32(0).Wide(u"").Wide(u"").Wide(u"").U8(0).Wide(u"").U8(0);

  TMemoryStream plain;
  v.SaveSnapshotToStream(&plain, false, false, false);
  EXPECT_EQ(StreamBytes(plain), Bytes().Ansi("MVIEWSNAPSHOT").U8(80).U8(0).Raw(body.B).B);

  TMemoryStream expected;
  // The header stays uncompressed even in a packed file, with flag 1 as its last byte; a reader
  // needs the flag before it can choose how to read the rest.
  Bytes head = Bytes().Ansi("MVIEWSNAPSHOT").U8(80).U8(1);
  expected.WriteBuffer(head.B.data(), static_cast<Int64>(head.B.size()));
  {
    // The inner block ends the compression stream before the comparison, since its last bytes
    // reach the target only when it is closed. The level has to equal the writer's for the bytes
    // to agree.
    TZCompressionStream z(&expected, TCompressionLevel::clDefault);
    z.WriteBuffer(body.B.data(), static_cast<Int64>(body.B.size()));
  }
  TMemoryStream packed;
  v.SaveSnapshotToStream(&packed, false, false, true);
  EXPECT_EQ(StreamBytes(packed), StreamBytes(expected));
}

TEST(MViewSnapshot, RoundTripWithAndWithoutThumbnailsAndParameters) {
  for (bool compress : {false, true})
    for (bool thumbs : {false, true})
      for (bool params : {false, true}) {
        SnapView a;
        Populate(*a.View);
        TZVBitmap t;
        Fill(t, 3, 2, clBlue);
        // Image 1 has a thumbnail but no picture, so after loading, its Thumbnail shows by itself
        // whether the thumbnail store was saved.
        a.View->GetMultiBitmap()->GetImageInfo(1)->Thumbnail = a.View->ThumbnailStore()->AddImage(&t);
        // An unusual resolution, so that finding it after the load means the parameters travelled
        // in the file.
        a.View->GetMultiBitmap()->GetParams(0)->DpiX = 321;
        TMemoryStream m;
        a.View->SaveSnapshotToStream(&m, thumbs, params, compress);
        m.SetPosition(0);
        SnapView b;
        // The target starts with two checked images. A load that added to them, or kept the old
        // check count, would fail the counts of 2 images and 1 checked below.
        b.View->InsertImage(0, 0);
        b.View->InsertImage(1, 0);
        b.View->SetChecked(0, true);
        b.View->SetChecked(1, true);
        ASSERT_EQ(b.View->CheckedCount(), 2);
        Integer changed = 0;
        b.View->OnChanged = [&](TObject*) { ++changed; };
        ASSERT_TRUE(b.View->LoadSnapshotFromStream(&m)) << compress << thumbs << params;
        TRadudizMView& v = *b.View;
        EXPECT_GE(changed, 1);  // cleared first
        ASSERT_EQ(v.GetImageCount(), 2);
        EXPECT_EQ(v.ThumbWidth(), 120);
        EXPECT_EQ(v.RightGap(), 9);
        EXPECT_EQ(v.TextMargin(), 1);
        EXPECT_EQ(v.StoreType(), zvtThumb);
        TZVImageInfo* i0 = v.GetMultiBitmap()->GetImageInfo(0);
        EXPECT_EQ(i0->FileName(), u"/p/a.png");
        EXPECT_EQ(i0->ID, 17);
        EXPECT_DOUBLE_EQ(i0->DelayTime, 125.5);
        EXPECT_EQ(i0->UserValue, -3);
        EXPECT_EQ(i0->BottomText, u"bottom");
        EXPECT_EQ(i0->Checked, 1);
        EXPECT_EQ(i0->Background, 0x123456);
        ASSERT_NE(i0->DictionaryOrNull(), nullptr);
        EXPECT_EQ(i0->GetDictionary()->ValueAsText(u"k"), u"v");
        EXPECT_EQ(v.GetImageWidth(0), 6);
        EXPECT_EQ(v.GetImageOriginalHeight(0), 4);
        EXPECT_EQ(v.GetMultiBitmap()->GetImageInfo(1)->Image, nullptr);
        EXPECT_EQ(v.GetMultiBitmap()->GetImageInfo(1)->Thumbnail != nullptr, thumbs);
        // Both sides are truth values: with params off, the resolution must not be 321, so the
        // test also catches parameters that were saved without being asked for.
        EXPECT_EQ(v.GetMultiBitmap()->GetParams(0)->DpiX == 321, params);
        EXPECT_EQ(v.CheckedCount(), 1);  // the loaded images counted again
        // A custom top text measures the top text again.
        EXPECT_GT(v.TextHeight(zvmtpTop), 2);
      }
}

namespace {

// A snapshot as a writer of an older version laid it out: one image on entry 0 of a store with
// one picture.
std::vector<Byte> OldSnapshot(Integer Version) {
  // Each condition below is the version at which a field appeared or changed its form. They have
  // to agree with the reader's own conditions, because one field too many or too few shifts
  // everything behind it.
  Bytes b;
  b.Ansi("MVIEWSNAPSHOT").U8(static_cast<Byte>(Version)).U8(0).I32(111).I32(77);
  if (Version >= 3) b.I32(11).I32(12);
  // The fields do not stand in order of age: the pair added in version 80 lies before the pair
  // that version 7 brought, so a new field cannot simply be expected at the end.
  if (Version >= 80) b.I32(13).I32(14);
  if (Version >= 7) b.I32(15).I32(16);
  if (Version >= 4) b.U8(zvtFastThumb);
  TZVVirtualImageList store("T", false);
  TZVBitmap pic;
  Fill(pic, 5, 3, clGreen);
  store.AddImage(&pic);
  b.Raw(StoreBytes(&store)).U8(0).I32(1);
  b.I32(0).I32(0x0000FF);
  // Version 1 holds the name as single bytes; from version 2 on it is UTF-16 with a count of
  // units.
  if (Version == 1) b.Ansi("/old/x.gif");
  else b.Wide(u"/old/x.gif");
  b.I32(5);
  // Before version 5 the delay is a 4-byte whole number, afterwards an 8-byte floating point one.
  // The value 40.25 shows that the fraction is really read.
  if (Version < 5) b.I32(40);
  else b.F64(40.25);
  if (Version >= 6) b.I32(99);
  if (Version >= 8) b.Wide(u"T").Wide(u"I").Wide(u"B");
  else b.LegacyText(u"T").LegacyText(u"I").LegacyText(u"B");
  if (Version >= 7) b.U8(1);
  if (Version >= 9) b.Wide(u"{\"n\":\"1\"}");
  // From version 4 on, one more byte closes the image record; older records end without it.
  if (Version > 3) b.U8(0);
  return b.B;
}

}  // namespace

TEST(MViewSnapshot, ReaderReadsEveryVersionGate) {
  // The list has the versions on both sides of each change, such as 79 and 80 for the left and
  // right gaps. A condition that is off by one fails on one of them.
  for (Integer version : {1, 2, 3, 4, 5, 6, 7, 8, 9, 79, 80}) {
    SnapView s;
    TRadudizMView& v = *s.View;
    // Values a version lacks stay as they were.
    v.SetUpperGap(1);
    // These starting values differ from the ones in the file, so a field the version lacks can be
    // told from one that was read: version 79 must leave the left gap at 2, version 80 must make
    // it 13.
    v.SetLeftGap(2);
    v.SetSideGap(3);
    TMemoryStream m;
    ASSERT_TRUE(v.LoadSnapshotFromStream(Load(m, OldSnapshot(version)))) << version;
    EXPECT_EQ(v.ThumbWidth(), 111);
    EXPECT_EQ(v.ThumbHeight(), 77);
    EXPECT_EQ(v.UpperGap(), version >= 3 ? 11 : 1) << version;
    EXPECT_EQ(v.LeftGap(), version >= 80 ? 13 : 2) << version;
    EXPECT_EQ(v.SideGap(), version >= 7 ? 15 : 3) << version;
    EXPECT_EQ(v.StoreType(), version >= 4 ? zvtFastThumb : zvtNormal) << version;
    ASSERT_EQ(v.GetImageCount(), 1);
    TZVImageInfo* i = v.GetMultiBitmap()->GetImageInfo(0);
    EXPECT_EQ(i->FileName(), u"/old/x.gif");
    EXPECT_EQ(i->ID, 5);
    EXPECT_DOUBLE_EQ(i->DelayTime, version < 5 ? 40 : 40.25) << version;
    EXPECT_EQ(i->UserValue, version >= 6 ? 99 : 0) << version;
    EXPECT_EQ(i->TopText, u"T");
    EXPECT_EQ(i->InfoText, u"I");
    EXPECT_EQ(i->BottomText, u"B");
    EXPECT_EQ(i->Checked, version >= 7 ? 1 : 0) << version;
    EXPECT_EQ(i->DictionaryOrNull() != nullptr, version >= 9) << version;
    EXPECT_EQ(v.GetImageWidth(0), 5);
  }
}

TEST(MViewSnapshot, NotASnapshotOrUnknownVersionLeavesTheViewUntouched) {
  struct Case {
    const char* Name;
    std::vector<Byte> Data;
    const char* Why;
  } cases[] = {
      {"version 0", Bytes().Ansi("MVIEWSNAPSHOT").U8(0).U8(0).I32(100).B, "version 0 "},
      {"version 81", Bytes().Ansi("MVIEWSNAPSHOT").U8(81).U8(0).I32(100).B, "version 81 "},
      {"wrong magic", Bytes().Ansi("MVIEWSNAPSHOX").U8(80).U8(0).B, "no MVIEWSNAPSHOT mark"},
      {"short", Bytes().I32(13).B, "shorter than its header"},
      {"not a string", Bytes().I32(-7).I32(0).I32(0).I32(0).I32(0).B, "no MVIEWSNAPSHOT mark"},
  };
  for (const Case& c : cases) {
    SnapView s;
    s.View->InsertImage(0, 0);
    s.View->SetImageFileName(0, u"/keep.png");
    TMemoryStream m;
    EXPECT_FALSE(s.View->LoadSnapshotFromStream(Load(m, c.Data))) << c.Name;
    EXPECT_NE(s.View->SnapshotError().find(c.Why), std::string::npos) << c.Name << ": " << s.View->SnapshotError();
    // The image put in before is still there, so the mark and the version are checked before the
    // view is cleared. Damage found behind the header ends differently, as the next test shows.
    EXPECT_EQ(s.View->GetImageCount(), 1) << c.Name;
  }
}

TEST(MViewSnapshot, DamagedSnapshotsAreRefusedAndTheViewCleared) {
  // The snapshot of version 80 from the old writer, with one field replaced.
  std::vector<Byte> good = OldSnapshot(80);
  Integer storeSize = static_cast<Integer>(good.size());
  {
    // The same store as in OldSnapshot is built again just to learn its length, since the offsets
    // behind it depend on that. The two must stay alike.
    TZVVirtualImageList store("T", false);
    TZVBitmap pic;
    Fill(pic, 5, 3, clGreen);
    store.AddImage(&pic);
    storeSize = static_cast<Integer>(StoreBytes(&store).size());
  }
  // Mark 17, version 1, flag 1, eight integers 32 and store type 1 put the store at byte 52; its
  // length then leads to the first byte behind it.
  const size_t afterStore = 17 + 1 + 1 + 8 * 4 + 1 + static_cast<size_t>(storeSize);
  // One byte lies between the store and the count. In the record, the entry and the background
  // take 4 bytes each, so the length of the name is found 8 bytes after the entry.
  const size_t countAt = afterStore + 1, entryAt = countAt + 4, nameAt = entryAt + 8;
  // Works on a copy and overwrites four bytes in place, so the length and everything else stay
  // valid and only the chosen field can cause the refusal.
  auto patched = [&](size_t At, Integer Value) {
    std::vector<Byte> d = good;
    ZVStoreLE32(d.data() + At, static_cast<uint32_t>(Value));
    return d;
  };
  // Keeps the first Size bytes. A cut at 19 + 6 leaves the thumbnail width whole and ends halfway
  // through the height.
  auto cut = [&](size_t Size) { return std::vector<Byte>(good.begin(), good.begin() + long(Size)); };
  struct Case {
    const char* Name;
    std::vector<Byte> Data;
    const char* Why;  // in the reason kept
  } cases[] = {
      {"entry past the store", patched(entryAt, 1), "refers to stored image 1 of 1"},
      {"entry below -1", patched(entryAt, -2), "refers to stored image -2"},
      {"negative count", patched(countAt, -1), "image count -1"},
      {"count beyond the bytes left", patched(countAt, 1000000), "1000000 images in the"},
      {"negative name length", patched(nameAt, -5), ""},
      {"name longer than the file", patched(nameAt, 100000), ""},
      {"cut inside the settings", cut(19 + 6), "ends inside the view settings"},
      {"cut inside the first record", cut(entryAt + 2), "1 images in the 2 bytes left"},
  };
  // The same snapshot through the compression stream.
  auto packed = [](const std::vector<Byte>& Plain) {
    TMemoryStream m;
    std::vector<Byte> head(Plain.begin(), Plain.begin() + 19);
    // Bytes 0 to 16 are the mark and 17 is the version, so 18 is the compression flag. Only what
    // follows the header is packed.
    head[18] = 1;
    m.WriteBuffer(head.data(), 19);
    {
      TZCompressionStream z(&m, TCompressionLevel::clDefault);
      z.WriteBuffer(Plain.data() + 19, static_cast<Int64>(Plain.size() - 19));
    }
    return StreamBytes(m);
  };
  for (const Case& c : cases)
    for (bool compress : {false, true}) {
      SnapView s;
      s.View->InsertImage(0, 0);
      TMemoryStream m;
      EXPECT_FALSE(s.View->LoadSnapshotFromStream(Load(m, compress ? packed(c.Data) : c.Data))) << c.Name;
      EXPECT_FALSE(s.View->SnapshotError().empty()) << c.Name;
      // Plain and packed data must give the same reason, so the "2 bytes left" of the cut record
      // are counted after unpacking, not in the packed stream.
      EXPECT_NE(s.View->SnapshotError().find(c.Why), std::string::npos) << c.Name << ": " << s.View->SnapshotError();
      // Here the header was accepted and the view already cleared, so neither the old image nor a
      // half-read one may remain.
      EXPECT_EQ(s.View->GetImageCount(), 0) << c.Name;
    }
  SnapView packedOk;
  TMemoryStream pm;
  // The undamaged data has to load in both forms; otherwise the refusals above could come from the
  // hand-built snapshot itself.
  EXPECT_TRUE(packedOk.View->LoadSnapshotFromStream(Load(pm, packed(good))));
  EXPECT_EQ(packedOk.View->GetImageCount(), 1);
  TMemoryStream m;
  SnapView ok;
  EXPECT_TRUE(ok.View->LoadSnapshotFromStream(Load(m, good)));
  EXPECT_EQ(ok.View->SnapshotError(), "");
}

TEST(MViewSnapshot, EmptyViewHookAndFile) {
  SnapView a;
  TZVMSnapshotHook hook;
  // The hook puts its own data into the snapshot, and its Read must take exactly what its Write
  // put in.
  hook.Write = [](TStream* S) { StreamWriteAnsiString(S, "extra"); };
  std::string got;
  Integer gotVersion = 0;
  hook.Read = [&](TStream* S, Integer Version) {
    StreamReadAnsiString(S, got);
    gotVersion = Version;
  };
  char name[] = "/tmp/mviewsnapXXXXXX";
  // mkstemp writes the unique name into the array, which is why it is not a pointer to a literal.
  // Only the name is needed, so the descriptor is closed at once.
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  a.View->SaveSnapshotToFile(name, true, true, true, &hook);
  SnapView b;
  b.View->InsertImage(0, 0);
  EXPECT_TRUE(b.View->LoadSnapshotFromFile(name, &hook));
  EXPECT_EQ(got, "extra");
  EXPECT_EQ(gotVersion, 80);
  EXPECT_EQ(b.View->GetImageCount(), 0);
  std::remove(name);
}

// A compressed snapshot inside a larger stream, in memory or in a file: it is read whole and the
// stream stands right behind it, where its owner goes on.
TEST(MViewSnapshot, ACompressedSnapshotLeavesWhatFollowsItUnread) {
  SnapView a;
  Populate(*a.View);
  TMemoryStream m;
  a.View->SaveSnapshotToStream(&m, true, true, true);
  // Taken before the tail is added, so this is the position right behind the snapshot.
  const Int64 end = m.Size();
  m.WriteBuffer("tail", 4);
  char name[] = "/tmp/mviewsnapXXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  m.SaveToFile(name);
  for (bool file : {false, true}) {
    SnapView b;
    // Declared outside the condition because the stream must live until the end of the round,
    // while in is just a pointer to it.
    std::unique_ptr<TFileStream> f;
    TStream* in = &m;
    if (file) in = (f = std::make_unique<TFileStream>(name, fmOpenRead | fmShareDenyNone)).get();
    in->SetPosition(0);
    ASSERT_TRUE(b.View->LoadSnapshotFromStream(in)) << file << " " << b.View->SnapshotError();
    EXPECT_EQ(b.View->GetImageCount(), a.View->GetImageCount()) << file;
    // Decompression may read its source in blocks and so run past the packed data; the position
    // must nevertheless end up exactly before "tail".
    EXPECT_EQ(in->Position(), end) << file;
  }
  std::remove(name);
}

// What the fuzz target does, over a fixed set of damaged copies of real snapshots: each load
// ends in true, false or an exception, and a view that loaded writes again.
TEST(MViewSnapshot, DamagedCopiesNeverCrash) {
  SnapView a;
  Populate(*a.View);
  TZVBitmap t;
  Fill(t, 3, 2, clBlue);
  a.View->GetMultiBitmap()->GetImageInfo(1)->Thumbnail = a.View->ThumbnailStore()->AddImage(&t);
  std::vector<std::vector<Byte>> seeds;
  for (bool compress : {false, true}) {
    TMemoryStream m;
    a.View->SaveSnapshotToStream(&m, true, true, compress);
    seeds.push_back(StreamBytes(m));
  }
  // One view serves all rounds, so each load also has to cope with whatever the previous, possibly
  // failed, load left behind.
  SnapView b;
  uint32_t rng = 12345;
  // A simple generator with a fixed start, so every run damages the same bytes and a failure can
  // be repeated. The unsigned arithmetic wraps around by definition.
  auto next = [&] { return rng = rng * 1664525u + 1013904223u; };
  for (Integer round = 0; round < 30; ++round) {
    // Even rounds damage the plain snapshot and odd rounds the packed one, 15 of each.
    std::vector<Byte> d = seeds[round % 2];
    Integer edits = 1 + static_cast<Integer>(next() % 4);
    for (Integer e = 0; e < edits; ++e) {
      size_t at = 19 + next() % (d.size() - 19);  // keep the header so the reader goes in
      switch (next() % 3) {
        case 0: d[at] = static_cast<Byte>(next()); break;
        case 1: d.resize(at); break;
        default:
          // Near the end fewer than four bytes may remain; the edit is then dropped, as it would
          // write past the buffer.
          if (at + 4 <= d.size()) ZVStoreLE32(d.data() + at, next());
          break;
      }
      // A cut can leave just the 19 header bytes. The next edit would then compute a remainder by
      // zero, so the edits stop here.
      if (d.size() <= 19) break;
    }
    TMemoryStream m;
    try {
      // Only a view that reports success is written again, which runs through all that was
      // accepted from the damaged data.
      if (b.View->LoadSnapshotFromStream(Load(m, d))) {
        TMemoryStream out;
        b.View->SaveSnapshotToStream(&out, true, true, false);
      }
    } catch (const std::exception&) {
    }
  }
}

}  // namespace zvt_zvmviewsnap_test
