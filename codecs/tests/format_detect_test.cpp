// Detection by content and name, frame counts, and the registry's abilities after start-up.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include "Classes.h"
#include "StrUtils.h"
#include "tiff_test_support.h"
#include "zvcodecs.h"
#include "zvformatdetect.h"
#include "zvformats.h"
#include "zvioparams.h"
#include "zvlastreason.h"
#include "zvxBitmaps.h"

namespace zvt_format_detect_test {

namespace {

using Bytes = std::vector<Byte>;

TZVFileFormat DetectBytes(const Bytes& B) {
  TMemoryStream s;
  s.Write("xyz", 3);  // detection starts at the position, not at 0
  if (!B.empty()) s.Write(B.data(), Int64(B.size()));
  s.SetPosition(3);
  const TZVFileFormat f = DetectStreamFormat(&s);
  EXPECT_EQ(s.Position(), 3);
  return f;
}

Bytes Starting(const std::string& Head, size_t Size, Byte Fill = 0x20) {
  Bytes b(Head.begin(), Head.end());
  b.resize(std::max(Size, b.size()), Fill);
  return b;
}

// A small image written by the installed writer of FileType.
Bytes Written(TZVFileFormat FileType) {
  TZVBitmap bmp;
  bmp.Allocate(8, 6, zv24RGB);
  for (Integer y = 0; y < 6; ++y)
    for (Integer x = 0; x < 8; ++x) bmp.SetPixel24(x, y, TRGB{Byte(x * 30), Byte(y * 40), 90});
  TMemoryStream s;
  TIOParams params(nullptr);
  TZVAbortFlag abort{false};
  TZVProgressRecord progress{};
  progress.Aborting = &abort;
  FindFileFormatInfo(FileType)->WriteProc(&s, bmp, &params, progress);
  const Byte* p = static_cast<const Byte*>(s.Memory());
  return Bytes(p, p + s.Size());
}

tifftest::TDir Page(Integer W, Integer H) {
  tifftest::TDir d;
  d.Long(256, {UInt64(W)}).Long(257, {UInt64(H)}).Short(258, {8}).Short(262, {1}).Short(277, {1});
  d.Long(278, {UInt64(H)});
  d.Strips = {Bytes(size_t(W * H), 128)};
  return d;
}

Bytes Tiff(std::vector<tifftest::TDir> Pages, bool Big = false) { return tifftest::BuildTiff(Pages, Big); }

Bytes WithAt(Bytes B, size_t At, const std::string& Text) {
  std::copy(Text.begin(), Text.end(), B.begin() + At);
  return B;
}

std::string WriteFile(const std::string& Name, const Bytes& B) {
  const std::string path = tifftest::TempPath(Name);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(B.data()), std::streamsize(B.size()));
  return path;
}

TEST(FormatDetection, LeadingBytesDecideInTheirOrder) {
  tifftest::TDir dng = Page(4, 4);
  dng.Bytes(50706, 1, std::string("\1\4\0\0", 4));
  tifftest::TDir cfa = Page(4, 4);
  cfa.Short(262, {32803});
  tifftest::TDir hdp = Page(4, 4);
  for (Word t : {48256, 48257, 48129, 48320, 48321}) hdp.Long(t, {1});
  // A TIFF header, a JPEG stream, then the directory the header points to: 12 entries announced,
  // one held; or nothing.
  auto cutTiff = [](bool EntriesCut, bool Big) {
    Bytes b = Big ? Bytes{'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} : Bytes{'I', 'I', 42, 0, 0, 0, 0, 0};
    const Bytes jpeg = Written(zvfJPEG);
    b.insert(b.end(), jpeg.begin(), jpeg.end());
    const UInt64 dir = EntriesCut ? b.size() : b.size() + 4096;
    for (Integer k = 0; k < (Big ? 8 : 4); ++k) b[(Big ? 8 : 4) + size_t(k)] = Byte(dir >> (8 * k));
    if (EntriesCut) b.insert(b.end(), {12, 0, 0, 1, 4, 0, 1, 0, 0, 0, 8, 0, 0, 0});
    return b;
  };
  struct TCase {
    const char* What;
    Bytes Data;
    TZVFileFormat Want;
  } cases[] = {
      {"14 bytes of BM are too few", Starting("BM", 14), zvfUnknown},
      {"15 bytes of BM", Starting("BM", 15), zvfBMP},
      {"JFIF text", Starting("JFIF", 13, 0), zvfJPEG},
      {"GIF needs more than 13 bytes", Starting("GIF", 13), zvfUnknown},
      {"GIF", Starting("GIF", 14), zvfGIF},
      {"PCX2 text", Starting("PCX2", 13, 0), zvfPCX},
      {"PCX text", Starting("PCX", 5, 0), zvfPCX},
      {"PCX version 5, 129 bytes", Starting("\x0A\x05", 129), zvfPCX},
      {"PCX version 5, 128 bytes", Starting("\x0A\x05", 128), zvfUnknown},
      {"PCX version 6 is left to later tests", Starting("\x0A\x06", 129), zvfUnknown},
      {"TIFF text", Starting("TIFF", 13, 0), zvfTIFF},
      {"little-endian TIFF", Tiff({Page(4, 4)}), zvfTIFF},
      {"big-endian TIFF", Tiff({Page(4, 4)}, true), zvfTIFF},
      {"TIFF without a height is not one", Tiff({tifftest::TDir{}.Long(256, {4}).Short(258, {8})}), zvfUnknown},
      {"TIFF whose directory lies past the end, a JPEG inside", cutTiff(false, false), zvfTIFF},
      {"TIFF whose directory's entries are cut, a JPEG inside", cutTiff(true, false), zvfTIFF},
      {"BigTIFF whose directory lies past the end, a JPEG inside", cutTiff(false, true), zvfTIFF},
      {"TIFF with CR at bytes 8-9 is camera raw", WithAt(Tiff({Page(4, 4)}), 8, "CR"), zvfRAW},
      {"MM with RO in place of the version is camera raw", WithAt(Tiff({Page(4, 4)}, true), 2, "RO"), zvfRAW},
      {"II with RS in place of the version is camera raw", WithAt(Tiff({Page(4, 4)}), 2, "RS"), zvfRAW},
      {"DNG goes past the TIFF test", Tiff({dng}), zvfUnknown},
      {"colour filter array goes past the TIFF test", Tiff({cfa}), zvfUnknown},
      {"HD Photo", Tiff({hdp}), zvfHDP},
      {"AVI", Starting(std::string("RIFF\0\0\0\0AVI ", 12), 40), zvfAVI},
      {"PNG", Written(zvfPNG), zvfPNG},
      {"icon", Written(zvfICO), zvfICO},
      {"Targa", Written(zvfTGA), zvfTGA},
      {"JPEG start found by scanning", Starting("\x01\x02\xFF\xD8\xFF\xE0", 40), zvfJPEG},
      {"JPEG", Written(zvfJPEG), zvfJPEG},
      {"nothing known", Starting("hello world", 200), zvfUnknown},
      {"empty", {}, zvfUnknown},
  };
  for (const TCase& c : cases) EXPECT_EQ(DetectBytes(c.Data), c.Want) << c.What;
}

// A stream of Size bytes, Head and then Fill up to the end, held nowhere: a file of many
// gigabytes costs nothing. It counts the bytes its readers take, and a read beyond Limit bytes in
// all raises, so that a reader that would go on to the end stops there.
class TFilledStream : public TStream {
 public:
  TFilledStream(std::string Head, Byte Fill, Int64 Size, Int64 Limit = Int64(1) << 40)
      : FHead(std::move(Head)), FFill(Fill), FSize(Size), FLimit(Limit) {}
  Int64 Read(void* Buffer, Int64 Count) override {
    if (BytesRead > FLimit) throw EReadError("read beyond the bound of the test");
    const Int64 n = std::clamp<Int64>(FSize - FPos, 0, Count);
    Byte* out = static_cast<Byte*>(Buffer);
    std::memset(out, FFill, size_t(n));
    for (Int64 at = FPos; at < Int64(FHead.size()) && at < FPos + n; ++at) out[at - FPos] = Byte(FHead[size_t(at)]);
    FPos += n;
    BytesRead += n;
    return n;
  }
  Int64 Write(const void*, Int64) override { return 0; }
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override {
    FPos = Origin == soBeginning ? Offset : Origin == soCurrent ? FPos + Offset : FSize + Offset;
    return FPos;
  }
  Int64 Size() override { return FSize; }
  Int64 BytesRead = 0;

 private:
  std::string FHead;
  Byte FFill;
  Int64 FSize, FLimit;
  Int64 FPos = 0;
};

// A big file that is no picture (a disk image of zeros, a long text) is refused after reading a
// head of it, whatever test is asked: a header cannot lie gigabytes into a real file. The PNM
// test's token reader is the one that ran on: a blank, a digit or a comment never ends. It stops
// on a zero byte outside a comment at once, on a blank run past a megabyte and on comments past 64
// megabytes (far beyond a real header's, which may hold many of them), whatever bytes they hold:
// blanks, which a comment does not keep, and zero bytes too.
TEST(FormatDetection, BigNonPictureIsRefusedFromItsHead) {
  constexpr Int64 kSize = Int64(10) << 30;
  constexpr Int64 kMostRead = Int64(4) << 20;
  struct TCase {
    const char* What;
    std::string Head;
    Byte Fill;
  } cases[] = {
      {"zeros", "", 0},
      {"blanks", "", ' '},
      {"one endless token", "", '7'},
      {"one endless comment", "#", 'x'},
      {"one endless comment of blanks", "P5 #", ' '},
      {"a comment, then zeros", "P6\n# from a cut file", 0},
      {"a magic, then zeros", "P6\n", 0},
      {"a magic and a width, then blanks", "P5 640 ", ' '},
      {"a magic, then an endless width", "P2 ", '1'},
      {"a bitmap magic, then comments without end", "P1\n", '#'},
  };
  for (const TCase& c : cases) {
    // Comments may take 64 MB in all, one line as many as the writer puts out.
    const bool comment = c.Fill == '#' || c.Head.find('#') != std::string::npos;
    const Int64 mostRead = comment ? kMostRead + (Int64(64) << 20) : kMostRead;
    TFilledStream s(c.Head, c.Fill, kSize, mostRead);
    EXPECT_EQ(DetectStreamFormat(&s), zvfUnknown) << c.What;
    EXPECT_EQ(s.Position(), 0) << c.What;
    EXPECT_LE(s.BytesRead, mostRead) << c.What;
  }
}

// Every reader of the registry, handed a big stream of zeros (a file of any name loads through
// its extension's reader when the content says nothing), refuses it from its head.
TEST(FormatDetection, EveryReaderRefusesABigStreamOfZerosFromItsHead) {
  constexpr Int64 kMostRead = Int64(32) << 20;
  Integer readers = 0;
  for (Integer i = 0; i < GetFileFormatCount(); ++i) {
    const TZVFileFormatInfo* info = GetFileFormatInfo(i);
    if (!info->ReadProc) continue;
    ++readers;
    TFilledStream s("", 0, Int64(10) << 30, kMostRead);
    TZVBitmap bmp;
    TIOParams params(nullptr);
    TZVAbortFlag abort{false};
    TZVProgressRecord progress{};
    progress.Aborting = &abort;
    bool raised = false;
    try {
      info->ReadProc(&s, &bmp, &params, false, progress);
    } catch (const std::exception&) {
      raised = true;
    }
    EXPECT_TRUE(raised || abort) << info->FileType;
    EXPECT_LE(s.BytesRead, kMostRead) << info->FileType;
  }
  EXPECT_GT(readers, 20);
}

// Real PNM headers stay detected behind a big body of samples, long comment blocks included.
TEST(FormatDetection, PnmHeadersWithLongCommentsStayDetected) {
  std::string comments;
  for (Integer i = 0; i < 300; ++i) comments += "# a comment line of a camera or a scanner, kept by the writer\n";
  struct TCase {
    const char* What;
    std::string Head;
  } cases[] = {
      {"raw colour", "P6\n640 480\n255\n"},
      {"plain bitmap", "P1 3 2\n"},
      {"comments between every token", "P5\n# w\n7\n# h\n5\n# max\n255\n"},
      {"some 19 KB of comments before the size", "P6\n" + comments + "640 480\n255\n"},
      {"some 200 KB of comments before the size",
       "P5\n" + std::string(200000, '#') + "\n" + comments + "640 480\n255\n"},
      {"a 65 KB comment before the maximum value", "P5 640 480\n#" + std::string(66000, 'c') + "\n255\n"},
  };
  for (const TCase& c : cases) {
    TFilledStream s(c.Head, 0x80, Int64(64) << 20);
    EXPECT_EQ(DetectStreamFormat(&s), zvfPXM) << c.What;
  }
}

// A plain PNM header followed by what a cut or preallocated file holds (zeros), or by an endless
// run that no sample ends: the PNM reader refuses it from its head, with the reason.
TEST(FormatDetection, PlainPnmSamplesThatNeverComeAreRefusedFromTheirHead) {
  constexpr Int64 kMostRead = Int64(4) << 20;
  struct TCase {
    const char* What;
    std::string Head;
    Byte Fill;
    const char* Reason;
  } cases[] = {
      {"P1, then zeros", "P1\n4 4\n", 0, "byte 0x00"},
      {"P2, then zeros", "P2\n4 4\n255\n", 0, "byte 0x00"},
      {"P3, then zeros", "P3\n4 4\n255\n", 0, "byte 0x00"},
      {"P2, a sample, then zeros", "P2\n4 4\n255\n17 ", 0, "byte 0x00"},
      {"P1, then blanks", "P1\n4 4\n", ' ', "bytes between two samples"},
      {"P2, then blanks", "P2\n4 4\n255\n", ' ', "blanks in a row"},
      {"P3, then an endless sample", "P3\n4 4\n255\n", '7', "a token of more than"},
      {"P2, then an endless comment", "P2\n4 4\n255\n#", 'x', "comments of more than"},
      {"P1, then a comment of zeros", "P1\n4 4\n#", 0, "bytes between two samples"},
      {"P3, then a comment of zeros", "P3\n4 4\n255\n#", 0, "comments of more than"},
  };
  const TZVFileFormatInfo* pnm = FindFileFormatInfo(zvfPXM);
  ASSERT_TRUE(pnm && pnm->ReadProc);
  for (const TCase& c : cases) {
    // Comments may take 64 MB, one line as many as the writer puts out.
    const Int64 mostRead = c.Head.back() == '#' ? kMostRead + (Int64(64) << 20) : kMostRead;
    TFilledStream s(c.Head, c.Fill, Int64(10) << 30, mostRead);
    EXPECT_EQ(DetectStreamFormat(&s), zvfPXM) << c.What;
    TZVBitmap bmp;
    TIOParams params(nullptr);
    TZVAbortFlag abort{false};
    TZVProgressRecord progress{};
    progress.Aborting = &abort;
    ZVClearReason();
    pnm->ReadProc(&s, &bmp, &params, false, progress);
    EXPECT_TRUE(abort) << c.What;
    const std::string reason = ZVTakeReason();
    EXPECT_NE(reason.find("PNM pixels"), std::string::npos) << c.What << ": " << reason;
    EXPECT_NE(reason.find(c.Reason), std::string::npos) << c.What << ": " << reason;
    EXPECT_LE(s.BytesRead, mostRead) << c.What;
  }
}

TEST(FormatDetection, NamesAndContentInEveryMode) {
  const Bytes png = Written(zvfPNG), ico = Written(zvfICO), tiff = Tiff({Page(4, 4)});
  struct TCase {
    const char* Name;
    const Bytes* Data;
    TZVFileFormat Mode0, Mode1, Mode2;
  } cases[] = {
      {"a.png", &png, zvfPNG, zvfPNG, zvfPNG},
      {"a.jpg", &png, zvfPNG, zvfUnknown, zvfPNG},
      {"a.cur", &ico, zvfICO, zvfCUR, zvfICO},
      {"a.ico", &ico, zvfICO, zvfICO, zvfICO},
      {"a.cr2", &tiff, zvfRAW, zvfRAW, zvfRAW},
      {"a.tif", &tiff, zvfTIFF, zvfTIFF, zvfTIFF},
      {"a.tiff", &tiff, zvfTIFF, zvfTIFF, zvfTIFF},
      {"a.xyz", &png, zvfPNG, zvfUnknown, zvfPNG},
  };
  const Bytes junk = Starting("nothing", 100);
  for (const TCase& c : cases) {
    const std::string path = WriteFile(c.Name, *c.Data);
    const std::u16string wide = Utf8ToUtf16(path);
    EXPECT_EQ(DetectFileFormat(wide, 0), c.Mode0) << c.Name;
    EXPECT_EQ(DetectFileFormat(wide, 1), c.Mode1) << c.Name;
    EXPECT_EQ(DetectFileFormat(wide, 2), c.Mode2) << c.Name;
    std::remove(path.c_str());
  }
  const std::string path = WriteFile("junk.gif", junk);
  EXPECT_EQ(DetectFileFormat(Utf8ToUtf16(path), 0), zvfUnknown);
  EXPECT_EQ(DetectFileFormat(Utf8ToUtf16(path), 2), zvfGIF);
  std::remove(path.c_str());
  EXPECT_EQ(DetectFileFormat(u"", 2), zvfUnknown);
  EXPECT_EQ(DetectFileFormat(Utf8ToUtf16(tifftest::TempPath("missing.png")), 2), zvfUnknown);
}

TEST(FormatDetection, ExtensionsMatchWholeExtensionsOnly) {
  struct TCase {
    const char* Ext;
    TZVFileFormat Want;
  } cases[] = {{".JPG", zvfJPEG}, {"jpg", zvfJPEG}, {"Jpg", zvfJPEG}, {"raw", zvfRAW}, {"pix", zvfTGA},
               {".tif", zvfTIFF}, {"tiff", zvfTIFF}, {"ti", zvfUnknown},  {".F", zvfUnknown}, {"iff", zvfUnknown},
               {"MPG", zvfMPEG},  {".wmv", zvfWMV}, {".avi", zvfUnknown}, {"", zvfUnknown}};
  for (const TCase& c : cases) EXPECT_EQ(FileFormatFromExtension(c.Ext), c.Want) << c.Ext;
  EXPECT_EQ(FileFormatFromFileName("/x/y.photo.Png"), zvfPNG);
  EXPECT_TRUE(IsReadableFileName("a.png", false));
  EXPECT_FALSE(IsReadableFileName("a.pdf", true));
  EXPECT_TRUE(IsReadableFileName("a.mpg", true));
  EXPECT_FALSE(IsReadableFileName("a.avi", false));
  EXPECT_FALSE(IsReadableFileName("noextension", true));
}

TEST(FrameCounts, PagesOfMultiImageFilesAndOneForTheRest) {
  const std::string tiff = WriteFile("pages.tif", Tiff({Page(4, 4), Page(2, 2), Page(3, 3)}));
  const std::string png = WriteFile("one.png", Written(zvfPNG));
  const std::string junk = WriteFile("junk.bin", Starting("nothing", 50));
  EXPECT_EQ(GetFileFrameCount(tiff), 3);
  EXPECT_EQ(GetFileFrameCount(png), 1);
  EXPECT_EQ(GetFileFrameCount(junk), 0);
  EXPECT_EQ(GetGifFrameCount(junk), 0);  // not a GIF: 0, never an error
  EXPECT_THROW(GetTiffPageCount(tifftest::TempPath("missing.tif")), std::exception);
  // A directory chain that points back at itself is counted once per directory.
  Bytes cyclic = Tiff({Page(4, 4)});
  const DWord first = DWord(cyclic[4]) | DWord(cyclic[5]) << 8;
  const size_t count = size_t(cyclic[first]) | size_t(cyclic[first + 1]) << 8;
  const size_t next = first + 2 + 12 * count;
  for (int k = 0; k < 4; ++k) cyclic[next + k] = Byte(first >> (8 * k));
  const std::string loop = WriteFile("loop.tif", cyclic);
  EXPECT_EQ(GetFileFrameCount(loop), 1);
  for (const std::string& p : {tiff, png, junk, loop}) std::remove(p.c_str());
}

// The page-tree scan: only the root "/Type /Pages" dictionary's "/Count" counts, from the
// stream's start whatever its position, also across the reader's 8 KB blocks.
TEST(FrameCounts, PdfPagesFromTheRootPageTree) {
  const std::string kid = "3 0 obj << /Type /Pages /Parent 2 0 R /Count 5 /Kids [] >> endobj\n";
  const std::string root = "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 12 >> endobj\n";
  struct TCase {
    const char* Name;
    std::string Text;
    Integer Want;
  } cases[] = {
      {"root after a kid", "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n" + kid + root, 12},
      {"kid only", kid, 0},
      {"no page tree type", "<< /Count 7 /Kids [] >>", 0},
      {"number running into the end", "<< /Type /Pages /Count 12>>", 0},
      {"not a number", "<< /Type /Pages /Count x1 >>", 0},
      {"cut after an opening", root + "<< /Type /Pages /Count 9 ", 12},
      {"cut before any page tree", "<< /Type /Pages /Count 9 ", 0},
      {"past the first block", std::string(8190, ' ') + root, 12},
      {"empty", "", 0},
  };
  for (const TCase& c : cases) {
    TMemoryStream s;
    if (!c.Text.empty()) s.Write(c.Text.data(), Int64(c.Text.size()));
    s.SetPosition(Int64(c.Text.size() / 2));
    EXPECT_EQ(GetPDFPageCount(&s, ""), c.Want) << c.Name;
    EXPECT_EQ(s.Position(), Int64(c.Text.size() / 2)) << c.Name;
  }
  const std::string pdf = WriteFile("twelve.pdf", Bytes(root.begin(), root.end()));
  EXPECT_EQ(GetFileFrameCount(pdf), 12);
  std::remove(pdf.c_str());
}

// The read and write abilities each built-in codec gives its registry entry. Raw pixels have a
// reader only: nothing defines how a raw file would be written.
struct TAbility {
  bool Read, Write;
};
const std::map<TZVFileFormat, TAbility> kAbilities = {
    {zvfTIFF, {true, true}},  {zvfGIF, {true, true}},   {zvfJPEG, {true, true}},  {zvfPCX, {true, true}},
    {zvfBMP, {true, true}},   {zvfBMPRAW, {true, false}}, {zvfICO, {true, true}},  {zvfCUR, {true, false}},
    {zvfPNG, {true, true}},   {zvfDICOM, {true, true}}, {zvfWMF, {true, false}},  {zvfEMF, {true, false}},
    {zvfTGA, {true, true}},   {zvfPXM, {true, true}},   {zvfWBMP, {true, true}},  {zvfJP2, {true, true}},
    {zvfJ2K, {true, true}},   {zvfPS, {false, true}},   {zvfPDF, {false, true}},  {zvfDCX, {true, true}},
    {zvfRAW, {true, false}},  {zvfPSD, {true, true}},   {zvfDUZ, {true, true}},   {zvfALL, {true, true}},
    {zvfRUZ, {true, true}},   {zvfHDP, {true, true}},  {zvfSVG, {false, true}},  {zvfDDS, {true, true}},
    {zvfHEIF, {true, false}}, {zvfWEBP, {true, false}}, {zvfWIC, {true, false}},
};

TEST(LibraryStartUp, EveryBuiltInCodecGivesItsEntryExactlyTheTablesAbilities) {
  ASSERT_FALSE(GetBuiltInCodecs().empty());
  for (const TZVCodecEntry* codec : GetBuiltInCodecs()) {
    const TZVFileFormatInfo* info = FindFileFormatInfo(codec->FileType);
    ASSERT_NE(info, nullptr) << codec->FileType;
    ASSERT_TRUE(kAbilities.contains(codec->FileType)) << codec->FileType;
    const TAbility want = kAbilities.at(codec->FileType);
    EXPECT_EQ(info->ReadProc != nullptr, want.Read) << codec->FileType;
    EXPECT_EQ(info->WriteProc != nullptr, want.Write) << codec->FileType;
  }
}

}  // namespace

}  // namespace zvt_format_detect_test
