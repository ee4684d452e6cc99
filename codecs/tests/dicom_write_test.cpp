// The DICOM writer: normalised tags with their texts and UIDs, explicit VR throughout with the meta
// group length patched, sequences, native and encapsulated frames (RLE, JPEG, JPEG 2000) read back
// here, several frames with the offset table, padding, big-endian output and PackBits rows.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "dicom_support.h"

namespace zvt_dicom_write_test {

using namespace dicomtest;

namespace {

constexpr const char* kLE = "1.2.840.10008.1.2.1";
constexpr const char* kBE = "1.2.840.10008.1.2.2";
constexpr const char* kRLE = "1.2.840.10008.1.2.5";
constexpr const char* kJPEG = "1.2.840.10008.1.2.4.50";
constexpr const char* kJ2KLossless = "1.2.840.10008.1.2.4.90";
constexpr const char* kJ2K = "1.2.840.10008.1.2.4.91";

std::unique_ptr<TZVBitmap> Image(TZVPixelFormat Format, Integer W, Integer H, Integer Seed = 0) {
  auto b = std::make_unique<TZVBitmap>(W, H, Format);
  for (Integer y = 0; y < H; ++y) {
    void* row = b->Scanline(y);
    for (Integer x = 0; x < W; ++x) {
      const Integer v = x * 8 + y * 10 + Seed * 7;  // smooth: lossy codecs stay close
      switch (Format) {
        case zv1g:
          if ((x + y + Seed) % 3 == 0) static_cast<Byte*>(row)[x >> 3] |= Byte(0x80 >> (x & 7));
          else static_cast<Byte*>(row)[x >> 3] &= Byte(~(0x80 >> (x & 7)));
          break;
        case zv8g: static_cast<Byte*>(row)[x] = Byte(v); break;
        case zv16g: static_cast<Word*>(row)[x] = Word(v * 250 + x * 3001); break;
        case zv24RGB: static_cast<TRGB*>(row)[x] = TRGB{Byte(v), Byte(200 - v), Byte(x * 9)}; break;
        default: break;
      }
    }
  }
  return b;
}

// Writes the frames with Syntax (empty: none set) and returns the file.
std::vector<Byte> Write(const std::vector<const TZVBitmap*>& Frames, const std::string& Syntax, TIOParams& P,
                        Integer Declared = -1) {
  if (!Syntax.empty()) P.GetDicomTags()->SetString(0x0002, 0x0010, true, Syntax);
  P.SetSampleFormat(Frames[0]->PixelFormat());
  P.Width = Frames[0]->GetWidth(), P.Height = Frames[0]->GetHeight();
  TMemoryStream s;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  TZVDicomWriteContextPtr w = BeginDICOMWrite(&s, &P, Declared < 0 ? Integer(Frames.size()) : Declared, pr);
  for (const TZVBitmap* f : Frames) WriteDICOMFrame(w.get(), *f);
  EndDICOMWrite(std::move(w));
  const Byte* p = static_cast<const Byte*>(s.Memory());
  return std::vector<Byte>(p, p + s.Size());
}

size_t Find(const std::vector<Byte>& B, const std::vector<Byte>& What, size_t From = 0) {
  for (size_t i = From; i + What.size() <= B.size(); ++i)
    if (std::equal(What.begin(), What.end(), B.begin() + long(i))) return i;
  return std::string::npos;
}

}  // namespace

TEST(DicomWrite, FramesReadBackBySyntaxAndFormat) {
  struct Case {
    const char* Syntax;
    TZVPixelFormat Format;
    Integer Tolerance;  // 0 for lossless
  };
  const Case cases[] = {
      {kLE, zv1g, 0},
      {kLE, zv8g, 0},
      {kLE, zv16g, 0},
      {kLE, zv24RGB, 0},
      {kBE, zv8g, 0},
      {kBE, zv16g, 0},
      {kBE, zv24RGB, 0},
      {kBE, zv1g, 0},
      {kRLE, zv8g, 0},
      {kRLE, zv16g, 0},
      {kRLE, zv24RGB, 0},
      {kJPEG, zv8g, 12},
      {kJPEG, zv24RGB, 24},
      {kJ2KLossless, zv8g, 0},
      {kJ2KLossless, zv16g, 0},
      {kJ2KLossless, zv24RGB, 0},
      {kJ2K, zv8g, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Syntax) + " format " + std::to_string(c.Format));
    // Odd sizes: rows that do not fill whole bytes, fragments of odd length.
    std::vector<std::unique_ptr<TZVBitmap>> frames;
    for (Integer i = 0; i < 3; ++i) frames.push_back(Image(c.Format, 13, 7, i));
    TIOParams p;
    const std::vector<Byte> file = Write({frames[0].get(), frames[1].get(), frames[2].get()}, c.Syntax, p);
    for (Integer index = 0; index < 3; ++index) {
      TRead r;
      ReadBytes(file, r, zvdrKeepValues, index);
      ASSERT_FALSE(r.Aborted) << r.Error;
      ASSERT_EQ(r.Bitmap.GetWidth(), 13);
      const auto ours = Samples(r.Bitmap), theirs = Samples(*frames[size_t(index)]);
      ASSERT_EQ(ours.size(), theirs.size());
      int64_t worst = 0;
      for (size_t i = 0; i < ours.size(); ++i) worst = std::max<int64_t>(worst, std::llabs(ours[i] - theirs[i]));
      EXPECT_LE(worst, c.Tolerance) << "frame " << index;
    }
  }
}

TEST(DicomWrite, NormalisesTheTagList) {
  auto image = Image(zv8g, 4, 2);
  TIOParams p;
  TZVDicomTags* t = p.GetDicomTags();
  t->SetString(0x0028, 0x1050, true, "40");  // the file's window, palettes and pixel data go
  t->AddElement(0x7FE0, 0x0010, {}, std::vector<Byte>{1, 2}, dvOB);
  t->AddElement(0xFFFE, 0xE0DD, {}, std::vector<Byte>{}, dvUnknown);
  const std::vector<Byte> file = Write({image.get()}, "", p);
  EXPECT_EQ(t->GetElement(t->IndexOf(0x0002, 0x0010))->Length(), 20);  // zero-padded UID
  EXPECT_EQ(t->GetElementTextOf(0x0002, 0x0010), "1.2.840.10008.1.2.1");
  EXPECT_EQ(t->GetElementTextOf(0x0028, 0x0004), "MONOCHROME2 ");
  EXPECT_EQ(t->GetElementTextOf(0x0028, 0x2110), "00");
  EXPECT_EQ(t->GetElementTextOf(0x0028, 0x0008), "1 ");
  EXPECT_EQ(t->GetElementTextOf(0x0028, 0x0100), "8");
  EXPECT_EQ(t->GetElementTextOf(0x0028, 0x0011), "4");
  EXPECT_EQ(t->GetElementTextOf(0x0008, 0x0016), "1.2.840.10008.5.1.4.1.1.7");
  EXPECT_EQ(t->GetElementTextOf(0x0028, 0x1050), "128 ");  // the written samples' whole range
  EXPECT_EQ(t->GetElementTextOf(0x0028, 0x1051), "256 ");
  EXPECT_EQ(t->IndexOf(0xFFFE, 0xE0DD), -1);
  EXPECT_EQ(t->GetElement(t->IndexOf(0x0002, 0x0001))->Data, (std::vector<Byte>{0, 1}));
  // The meta group length counts the bytes from the end of its value to the first other group.
  ASSERT_EQ(std::string(file.begin() + 128, file.begin() + 132), "DICM");
  ASSERT_EQ(std::string(file.begin() + 136, file.begin() + 138), "UL");
  const uint32_t groupLength = ZVLoadLE32(&file[140]);
  EXPECT_EQ(ZVLoadLE16(&file[144 + groupLength]), 0x0008);
  // Lossy syntaxes say so; a lossy JPEG 2000 file too.
  TIOParams q;
  auto rgb = Image(zv24RGB, 4, 2);
  Write({rgb.get()}, kJ2K, q);
  EXPECT_EQ(q.GetDicomTags()->GetElementTextOf(0x0028, 0x2110), "01");
  EXPECT_EQ(q.GetDicomTags()->GetElementTextOf(0x0028, 0x0004), "RGB ");
  EXPECT_EQ(q.GetDicomTags()->IndexOf(0x0028, 0x1050), -1);  // colour has no window
}

// A file saved again shows the picture that was saved. The pixels written are the file's values
// after its rescale and window: what mapped the stored values goes, and the written samples are
// shown as they are. A range of values left behind was taken as the window (12 bits came back
// white, 8 bits had their contrast applied twice); a window wider than the values, a window in a
// VOI LUT sequence, signed and MONOCHROME1 values came back with another contrast.
TEST(DicomWrite, AFileSavedAgainShowsThePictureSaved) {
  const auto file = [](Word Bits, Word Stored, Word Signed, const char* Photometric,
                       const std::function<void(TBuilder&)>& Attributes, std::initializer_list<Word> Values) {
    TBuilder b;
    b.Preamble().Syntax(kLE).Image(1, Word(Values.size()), 1, Bits, Photometric, Stored, Signed);
    Attributes(b);
    std::vector<Byte> pixels;
    for (Word v : Values) {
      if (Bits == 8) pixels.push_back(Byte(v));
      else pixels.insert(pixels.end(), {Byte(v), Byte(v >> 8)});
    }
    b.El(0x7FE0, 0x0010, Bits == 8 ? "OB" : "OW", pixels);
    return b.B;
  };
  const auto range = [](Word Smallest, Word Largest, const char* VR = "US") {
    return [=](TBuilder& B) { B.El(0x0028, 0x0106, VR, LE16({Smallest})).El(0x0028, 0x0107, VR, LE16({Largest})); };
  };
  const struct {
    const char* Name;
    std::vector<Byte> File;
  } cases[] = {
      {"8 bits with a range", file(8, 8, 0, "MONOCHROME2", range(20, 200), {20, 50, 90, 130, 170, 200, 110})},
      {"12 bits with a range", file(16, 12, 0, "MONOCHROME2", range(100, 3000), {100, 700, 1500, 2200, 3000, 2900})},
      {"a window wider than the values",
       file(16, 16, 0, "MONOCHROME2",
            [&](TBuilder& B) {
              range(0, 4000)(B);
              B.Text(0x0028, 0x1050, "DS", "600").Text(0x0028, 0x1051, "DS", "1600");
            },
            {0, 300, 900, 1400, 4000, 700})},
      {"signed, rescaled",
       file(16, 16, 1, "MONOCHROME2",
            [&](TBuilder& B) {
              range(Word(-1000), 1000, "SS")(B);
              B.Text(0x0028, 0x1052, "DS", "-24").Text(0x0028, 0x1053, "DS", "2");
            },
            {Word(-1000), Word(-300), 0, 200, 1000, 640})},
      {"MONOCHROME1, a VOI LUT sequence's window",
       file(16, 16, 0, "MONOCHROME1",
            [](TBuilder& B) {
              TBuilder item;
              item.Text(0x0028, 0x1050, "DS", "500").Text(0x0028, 0x1051, "DS", "800");
              B.El(0x0028, 0x3110, "SQ", {}, 0xFFFFFFFF).Tag(0xE000, uint32_t(item.B.size()));
              B.Put(item.B);
              B.Tag(0xE0DD, 0);
            },
            {0, 150, 300, 550, 800, 1000})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead first;
    ReadBytes(c.File, first, zvdrWindow);
    ASSERT_FALSE(first.Aborted) << first.Error;
    TRead again;
    ReadBytes(Write({&first.Bitmap}, "", first.Params), again, zvdrWindow);
    ASSERT_FALSE(again.Aborted) << again.Error;
    EXPECT_EQ(Samples(again.Bitmap), Samples(first.Bitmap));
  }
}

// The compression chosen in the parameters is written, also for a picture that came from no DICOM
// file (no tag list, or one without a transfer syntax); one the writer cannot make falls back to
// explicit VR little endian.
TEST(DicomWrite, HonoursTheChosenCompression) {
  struct Case {
    Integer Index;
    bool TagList;
    const char* Written;
  };
  const Case cases[] = {
      {3, false, kRLE}, {6, false, kJPEG}, {9, true, kJ2KLossless}, {8, false, kJ2K},
      {2, true, kBE},   {1, false, kLE},   {5, false, kLE},          {0, true, kLE},
  };
  auto image = Image(zv8g, 6, 3);
  for (const Case& c : cases) {
    TIOParams p;
    if (c.TagList) p.GetDicomTags();
    p.SetDicomCompression(c.Index);
    const std::vector<Byte> file = Write({image.get()}, "", p);
    TRead r;
    ReadBytes(file, r);
    ASSERT_FALSE(r.Aborted) << c.Index << ": " << r.Error;
    EXPECT_EQ(r.Params.DicomTagsOrNull()->GetElementTextOf(0x0002, 0x0010), c.Written) << c.Index;
    if (c.Index != 6 && c.Index != 8) {
      EXPECT_EQ(Samples(r.Bitmap), Samples(*image)) << c.Index;
    }
  }
}

// A written file is a Secondary Capture Image that archives accept: its own UIDs under 2.25 (new
// for each file), the file meta information repeating them, the type 2 attributes present, no
// planar configuration for grey; what a loaded tag list holds is kept.
TEST(DicomWrite, SecondaryCaptureAttributes) {
  auto image = Image(zv8g, 4, 2);
  const auto written = [&image](TIOParams& P) {
    TRead r;
    ReadBytes(Write({image.get()}, "", P), r);
    EXPECT_FALSE(r.Aborted) << r.Error;
    return std::string(r.Params.DicomTagsOrNull()->GetElementTextOf(0x0008, 0x0018));
  };
  TIOParams p;
  const std::string first = written(p);
  const TZVDicomTags* t = p.DicomTagsOrNull();
  EXPECT_EQ(first.rfind("2.25.", 0), 0u) << first;
  EXPECT_EQ(t->GetElementTextOf(0x0002, 0x0003), first);
  EXPECT_EQ(t->GetElementTextOf(0x0002, 0x0002), t->GetElementTextOf(0x0008, 0x0016));
  for (Word e : {0x000D, 0x000E}) EXPECT_EQ(t->GetElementTextOf(0x0020, e).rfind("2.25.", 0), 0u);
  EXPECT_NE(t->GetElementTextOf(0x0020, 0x000D), t->GetElementTextOf(0x0020, 0x000E));
  EXPECT_FALSE(t->GetElementTextOf(0x0002, 0x0012).empty());
  EXPECT_EQ(t->GetElementTextOf(0x0008, 0x0064), "WSD ");
  for (const auto& [g, e] : {std::pair<Word, Word>{0x0010, 0x0010}, {0x0010, 0x0020}, {0x0020, 0x0013}}) {
    ASSERT_GE(t->IndexOf(g, e), 0) << g << "," << e;
    EXPECT_EQ(t->GetElement(t->IndexOf(g, e))->Length(), 0);
  }
  EXPECT_EQ(t->IndexOf(0x0028, 0x0006), -1);
  TIOParams again;
  EXPECT_NE(written(again), first);
  // A loaded list's UIDs and attributes stay.
  TIOParams loaded;
  TZVDicomTags* l = loaded.GetDicomTags();
  l->SetString(0x0008, 0x0018, true, "1.2.3.4");
  l->SetString(0x0020, 0x000D, true, "1.2.3.5");
  l->SetString(0x0010, 0x0010, true, "Doe^John");
  l->SetString(0x0008, 0x0060, true, "CT");
  EXPECT_EQ(written(loaded), "1.2.3.4");
  EXPECT_EQ(l->GetElementTextOf(0x0002, 0x0003), "1.2.3.4");
  EXPECT_EQ(l->GetElementTextOf(0x0020, 0x000D), "1.2.3.5");
  EXPECT_EQ(l->GetElementTextOf(0x0010, 0x0010), "Doe^John");
  EXPECT_EQ(l->GetElementTextOf(0x0008, 0x0060), "CT");
}

// 1-bit pictures are written natively, little- or big-endian; a compressed syntax is refused by
// name (dcmtk reads RLE only of whole bytes, JPEG holds no 1-bit samples), never swapped for
// another.
TEST(DicomWrite, OneBitPicturesAreWrittenNativelyOrRefused) {
  auto image = Image(zv1g, 13, 5);
  for (const char* syntax : {kLE, kBE}) {
    TIOParams p;
    TRead r;
    ReadBytes(Write({image.get()}, syntax, p), r);
    ASSERT_FALSE(r.Aborted) << syntax << ": " << r.Error;
    EXPECT_EQ(r.Params.DicomTagsOrNull()->GetElementTextOf(0x0002, 0x0010), syntax);
    EXPECT_EQ(r.Params.DicomTagsOrNull()->GetElementTextOf(0x0028, 0x0100), "1") << syntax;
    EXPECT_EQ(Samples(r.Bitmap), Samples(*image)) << syntax;
  }
  for (const char* syntax : {kRLE, kJPEG, kJ2KLossless, kJ2K}) {
    TIOParams p;
    try {
      Write({image.get()}, syntax, p);
      ADD_FAILURE() << syntax << " was written";
    } catch (const EZVException& e) {
      EXPECT_EQ(std::string(e.what()), std::string("DICOM saving: transfer syntax ") + syntax + " cannot hold 1-bit samples");
    }
  }
}

TEST(DicomWrite, RefusesWhatItCannotDescribe) {
  struct Case {
    TZVPixelFormat Format;
    Byte Range;
    const char* Syntax;
    const char* Message;
  };
  const Case cases[] = {
      {zv8g, zvdrKeepValues, kLE, "DICOM_Range = zvdrSetBlackWhite not supported for saving"},
      {zv8g, zvdrSetBlackWhite, kLE, "DICOM_Range = zvdrSetBlackWhite not supported for saving"},
      {zv32f, zvdrWindow, kLE, "DICOM saving: unsupported pixel format"},
      {zv16g, zvdrWindow, kJPEG, "DICOM saving: JPEG baseline holds 8-bit samples, not 16"},
  };
  for (const Case& c : cases) {
    auto image = Image(c.Format, 4, 2);
    TIOParams p;
    p.DICOM_Range = c.Range;
    try {
      Write({image.get()}, c.Syntax, p);
      ADD_FAILURE() << "no error for " << c.Message;
    } catch (const EZVException& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
  // Refused before a byte is written.
  {
    TIOParams q;
    q.SetDicomCompression(6);
    q.SetSampleFormat(zv16g);
    q.Width = q.Height = 2;
    TMemoryStream s;
    TZVProgressRecord pr;
    EXPECT_THROW(BeginDICOMWrite(&s, &q, 1, pr), EZVException);
    EXPECT_EQ(s.Size(), 0);
  }
  // Rows and Columns are 16-bit: a side past 65535 is refused before a byte is written, not cut
  // to 65535 with the rows or columns past it lost; a side of 0 too, which no reader opens.
  for (const auto& [w, h] : {std::pair{1, 65536}, std::pair{65536, 1}, std::pair{0, 0}, std::pair{0, 5},
                             std::pair{5, 0}}) {
    TIOParams q;
    q.SetSampleFormat(zv8g);
    q.Width = w, q.Height = h;
    TMemoryStream s;
    TZVProgressRecord pr;
    try {
      BeginDICOMWrite(&s, &q, 1, pr);
      ADD_FAILURE() << w << " x " << h << " was written";
    } catch (const EZVException& e) {
      EXPECT_EQ(std::string(e.what()),
                w == 0 || h == 0 ? "DICOM saving: the image is empty"
                                 : "DICOM saving: " + std::to_string(w) + " x " + std::to_string(h) +
                                       " pixels do not fit Rows and Columns, which hold at most 65535 each");
    }
    EXPECT_EQ(s.Size(), 0);
  }
  TIOParams p;
  p.SamplesPerPixel = 1, p.BitsPerSample = 12;
  TMemoryStream s;
  TZVProgressRecord pr;
  EXPECT_THROW(
      {
        try {
          BeginDICOMWrite(&s, &p, 1, pr);
        } catch (const EZVException& e) {
          EXPECT_STREQ(e.what(), "DICOM saving: unsupported SamplesPerPixel and/or BitsPerSample");
          throw;
        }
      },
      EZVException);
}

TEST(DicomWrite, EncapsulatedLayoutOffsetsPaddingAndDelimiter) {
  // Three RLE frames of two pixels with different bytes: fragments of 64 + 3 bytes, padded to 68.
  std::vector<std::unique_ptr<TZVBitmap>> frames;
  for (Integer i = 0; i < 3; ++i) {
    frames.push_back(std::make_unique<TZVBitmap>(2, 1, zv8g));
    static_cast<Byte*>(frames.back()->Scanline(0))[0] = Byte(i);
    static_cast<Byte*>(frames.back()->Scanline(0))[1] = Byte(100 + i);
  }
  TIOParams p;
  std::vector<Byte> file = Write({frames[0].get(), frames[1].get(), frames[2].get()}, kRLE, p);
  const size_t pixel = Find(file, {0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0});
  ASSERT_NE(pixel, std::string::npos);
  EXPECT_EQ(ZVLoadLE32(&file[pixel + 8]), 0xFFFFFFFFu);
  size_t at = pixel + 12;
  EXPECT_EQ(ZVLoadLE32(&file[at + 4]), 12u);  // offset table of three entries
  const size_t first = at + 8 + 12;
  for (Integer i = 0; i < 3; ++i) {
    EXPECT_EQ(ZVLoadLE32(&file[at + 8 + size_t(i) * 4]), uint32_t(i * (8 + 68))) << i;
    const size_t item = first + size_t(i) * (8 + 68);
    EXPECT_EQ(ZVLoadLE16(&file[item + 2]), 0xE000);
    EXPECT_EQ(ZVLoadLE32(&file[item + 4]), 68u);  // the pad byte counted
    EXPECT_EQ(ZVLoadLE32(&file[item + 8]), 1u);   // one segment for 8-bit grey
    EXPECT_EQ(file[item + 8 + 64 + 3], 0);        // the pad
  }
  const size_t end = first + 3 * (8 + 68);
  EXPECT_EQ(ZVLoadLE16(&file[end + 2]), 0xE0DD);
  EXPECT_EQ(file.size(), end + 8);
  // Segment counts: two for 16-bit grey, three for RGB.
  for (const auto& [format, count] : {std::pair{zv16g, 2u}, std::pair{zv24RGB, 3u}}) {
    auto image = Image(format, 3, 2);
    TIOParams q;
    const std::vector<Byte> f = Write({image.get()}, kRLE, q);
    const size_t px = Find(f, {0xE0, 0x7F, 0x10, 0x00});
    EXPECT_EQ(ZVLoadLE32(&f[px + 12 + 8 + 4 + 8]), count);
  }
}

TEST(DicomWrite, ExtraFrameWritesNothingAndNativeOddDataIsPadded) {
  auto a = Image(zv8g, 3, 1), b = Image(zv8g, 3, 1, 5);
  TIOParams p;
  const std::vector<Byte> file = Write({a.get(), b.get()}, kLE, p, 1);
  const size_t px = Find(file, {0xE0, 0x7F, 0x10, 0x00});
  EXPECT_EQ(ZVLoadLE32(&file[px + 8]), 4u);  // three bytes and the pad
  EXPECT_EQ(file.size(), px + 12 + 4);
}

TEST(DicomWrite, BigEndianFilesAreBigEndianThroughout) {
  auto image = Image(zv16g, 2, 1);
  TIOParams p;
  std::vector<std::unique_ptr<TZVDicomTags>> items;
  items.push_back(std::make_unique<TZVDicomTags>());
  items[0]->SetNumber(0x0028, 0x0010, true, 258);
  p.GetDicomTags()->AddElement(0x0040, 0x0260, std::move(items), nullptr, 0, dvSQ);
  const std::vector<Byte> file = Write({image.get()}, kBE, p);
  // Rows (0028,0010) = 1 as a big-endian value, the item tag and the pixel words big-endian.
  EXPECT_NE(Find(file, {0x00, 0x28, 0x00, 0x10, 'U', 'S', 0x00, 0x02, 0x00, 0x01}), std::string::npos);
  EXPECT_NE(Find(file, {0xFF, 0xFE, 0xE0, 0x00}), std::string::npos);
  const Word w0 = static_cast<const Word*>(image->constScanLine(0))[0];
  EXPECT_NE(Find(file, {0x7F, 0xE0, 0x00, 0x10, 'O', 'W', 0, 0, 0, 0, 0, 4, Byte(w0 >> 8), Byte(w0)}),
            std::string::npos);
  TRead r;
  ReadBytes(file, r);
  ASSERT_FALSE(r.Aborted) << r.Error;
  EXPECT_EQ(Samples(r.Bitmap), Samples(*image));
  const auto* back = r.Params.DicomTagsOrNull()->GetSequenceItemsOf(0x0040, 0x0260);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*back)[0]->GetElementTextOf(0x0028, 0x0010), "258");
}

TEST(DicomWrite, PackBitsRows) {
  struct Case {
    std::vector<Byte> In, Out;
  };
  std::vector<Byte> equal130(130, 7), literal3 = {1, 2, 3};
  std::vector<Byte> long200(200);
  for (size_t i = 0; i < long200.size(); ++i) long200[i] = Byte(i);
  std::vector<Byte> long200Out = {127};
  long200Out.insert(long200Out.end(), long200.begin(), long200.begin() + 128);
  long200Out.push_back(71);
  long200Out.insert(long200Out.end(), long200.begin() + 128, long200.end());
  const Case cases[] = {
      {equal130, {Byte(1 - 128), 7, 1, 7, 7}},  // a run of 128 and a literal of 2
      {literal3, {2, 1, 2, 3}},
      {{5}, {0, 5}},
      {{5, 5}, {1, 5, 5}},  // a pending run of 2 is a literal
      {{5, 5, 5}, {Byte(-2), 5}},
      {{1, 2, 3, 3, 3, 4}, {1, 1, 2, Byte(-2), 3, 0, 4}},  // the literal cut before three equal bytes
      {{4, 4, 1}, {2, 4, 4, 1}},                           // a run of 2 meeting another byte is a literal
      {long200, long200Out},
  };
  for (const Case& c : cases) {
    std::vector<Byte> out(c.In.size() + c.In.size() / 128 + 2);
    out.resize(size_t(DicomPackBitsRow(c.In.data(), Integer(c.In.size()), out.data())));
    EXPECT_EQ(out, c.Out) << c.In.size() << " bytes";
  }
}

}  // namespace zvt_dicom_write_test
