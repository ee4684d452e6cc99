/*
 * Supplies the shared fixtures: a plug-in image format that can be made to wait, fail or raise,
 * builders of images and of small picture files byte by byte, temporary folders, and ffmpeg as a
 * reference decoder. A test steers the plug-in through one control object, which the reader and
 * writer consult while they run and in which they leave what they saw. A global test environment
 * starts the library and then registers the format, in that order, because the start-up builds the
 * format registry anew. A test that restarts the library has to register the format again.
 */
#include "io_test_support.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <random>
#include "Classes.h"
#include "StrUtils.h"
#include "zvcodecs.h"
#include "zvformats.h"
#include "zvioparams.h"
#include "zvstartup.h"
#include "zvbinary.h"

namespace iotest {

// One object for the whole program, built on first use. Its fields are atomic because a test may
// change them while a reader or writer runs on another thread.
TPlugInControl& PlugIn() {
  static TPlugInControl control;
  return control;
}

// Clearing BlockReading also releases a reader or writer that is still waiting on it.
void ResetPlugIn() {
  PlugIn().BlockReading = false;
  PlugIn().ReaderStarted = false;
  PlugIn().FailWriting = false;
  PlugIn().ThrowWriting = false;
  PlugIn().WrittenFormat = -1;
  PlugIn().WrittenWithAlpha = false;
}

namespace {
void Put32(Byte* P, uint32_t V) { ZVStoreLE32(P, V); }
uint32_t Get32(const Byte* P) { return ZVLoadLE32(P); }

// ReaderStarted is set before the wait, so a test can tell that the reader is running and then
// abort it. Bad data is reported by raising the abort flag, not by an exception. The size goes
// into Params before the ParamsOnly exit, so a header-only read delivers it without touching the
// bitmap.
void ReadPlugIn(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly, TZVProgressRecord& Progress) {
  PlugIn().ReaderStarted = true;
  while (PlugIn().BlockReading && !(Progress.Aborting && Progress.Aborting->load()))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (Progress.Aborting && Progress.Aborting->load()) return;
  Byte h[12];
  if (Stream->Read(h, 12) != 12 || std::memcmp(h, "TPI1", 4) != 0) {
    if (Progress.Aborting) *Progress.Aborting = true;
    return;
  }
  const Integer w = Integer(Get32(h + 4)), hgt = Integer(Get32(h + 8));
  // The limit is checked before the allocation, so a damaged header cannot ask for a huge image. A
  // stored 0xFFFFFFFF turns into -1 and fails the first test.
  if (w <= 0 || hgt <= 0 || w > 4096 || hgt > 4096) {
    if (Progress.Aborting) *Progress.Aborting = true;
    return;
  }
  Params->Width = w;
  Params->Height = hgt;
  if (ParamsOnly) return;
  Bitmap->Allocate(w, hgt, zv24RGB);
  for (Integer y = 0; y < hgt; ++y) {
    if (Stream->Read(Bitmap->Scanline(y), Int64(w) * 3) != Int64(w) * 3) {
      if (Progress.Aborting) *Progress.Aborting = true;
      return;
    }
    // Counting y + 1 makes the last row report exactly 100; a height of 3 gives 33, 66, 100.
    if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, (y + 1) * 100 / hgt);
  }
}

void WritePlugIn(TStream* Stream, const TZVBitmap& Image, TIOParams*, TZVProgressRecord& Progress) {
  const TZVBitmap* Bitmap = &Image;
  while (PlugIn().BlockReading && !(Progress.Aborting && Progress.Aborting->load()))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  PlugIn().WrittenFormat = Integer(Bitmap->PixelFormat());
  PlugIn().WrittenWithAlpha = Bitmap->HasAlphaChannel();
  Byte h[12];
  std::memcpy(h, "TPI1", 4);
  Put32(h + 4, uint32_t(Bitmap->Width()));
  Put32(h + 8, uint32_t(Bitmap->Height()));
  Stream->WriteBuffer(h, 12);
  for (Integer y = 0; y < Bitmap->Height(); ++y) {
    // The stop comes after the header and the first half of the rows are out, so the caller is
    // left with a partial stream: 2 rows of 4, or the header alone for a height of 1.
    if (y == Bitmap->Height() / 2) {
      if (PlugIn().FailWriting) {
        *Progress.Aborting = true;
        return;
      }
      if (PlugIn().ThrowWriting) throw EZVException("test writer gave up");
    }
    Stream->WriteBuffer(Bitmap->constScanLine(y), Int64(Bitmap->Width()) * 3);
  }
}

bool TestPlugIn(TStream* Stream, TZVFileFormat) {
  Byte h[4] = {};
  const Int64 p = Stream->Position();
  const bool ok = Stream->Read(h, 4) == 4 && std::memcmp(h, "TPI1", 4) == 0;
  // The position goes back whatever the outcome, so that the next test or the reader starts at the
  // signature.
  Stream->SetPosition(p);
  return ok;
}
}  // namespace

void RegisterPlugIn() {
  auto info = std::make_unique<TZVFileFormatInfo>();
  info->FileType = kPlugIn;
  info->Description = "Test plug-in image";
  info->Extensions = "TPI";
  info->ReadProc = &ReadPlugIn;
  info->WriteProc = &WritePlugIn;
  info->TestProc = &TestPlugIn;
  TZVFileFormatInfo::Register(std::move(info));
}

// The gradient is drawn in 24 bits and converted afterwards, so other formats hold the library's
// own conversion of it. Pixel (2, 1) gets blue 15, green 5, red 9; larger values wrap at 256.
// Modified is cleared last, because a test may look for changes made after this call.
std::unique_ptr<TZVBitmap> MakeImage(Integer Width, Integer Height, TZVPixelFormat Format, bool WithAlpha) {
  auto b = std::make_unique<TZVBitmap>(Width, Height, zv24RGB);
  for (Integer y = 0; y < Height; ++y)
    for (Integer x = 0; x < Width; ++x)
      b->SetPixel24(x, y, TRGB{Byte(x * 7 + y), Byte(y * 5), Byte((x ^ y) * 3)});
  if (Format != zv24RGB) b->ConvertPixelFormat(Format);
  if (WithAlpha) {
    TZVBitmap* a = b->GetAlphaChannel();
    for (Integer y = 0; y < Height; ++y)
      for (Integer x = 0; x < Width; ++x) a->SetPixel8(x, y, Byte((x * 13 + y * 3) & 0xFF));
  }
  b->Modified = false;
  return b;
}

bool SameImage(TZVBitmap& A, TZVBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height() || A.PixelFormat() != B.PixelFormat()) return false;
  if (A.HasAlphaChannel() != B.HasAlphaChannel()) return false;
  // Rounded up to whole bytes, so 10 pixels of 1 bit compare 2 bytes. The padding behind a row
  // stays out of the comparison.
  const Int64 row = (Int64(A.Width()) * A.BitCount() + 7) / 8;
  for (Integer y = 0; y < A.Height(); ++y) {
    if (std::memcmp(A.Scanline(y), B.Scanline(y), size_t(row)) != 0) return false;
    if (A.HasAlphaChannel() &&
        std::memcmp(A.GetAlphaChannel()->Scanline(y), B.GetAlphaChannel()->Scanline(y), size_t(A.Width())) != 0)
      return false;
  }
  return true;
}

TTempFolder::TTempFolder() {
  std::random_device rd;
  FPath = std::filesystem::temp_directory_path() / ("zvio-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(FPath);
}

TTempFolder::~TTempFolder() {
  std::error_code ec;
  // A test may have made the folder read-only, which would block removing its contents. The
  // error_code forms keep the destructor from throwing.
  std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(FPath, ec);
}

WideString TTempFolder::WPath(const std::string& Name) const { return Utf8ToUtf16(Path(Name)); }

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<Byte> ReadFileBytes(const std::string& Name) {
  std::ifstream f(Name, std::ios::binary);
  return std::vector<Byte>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& Name, const std::vector<Byte>& Bytes) {
  std::ofstream f(Name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
}

namespace {
class TLibraryStartUp : public ::testing::Environment {
 public:
  void SetUp() override {
    LibraryStaticInit();
    RegisterPlugIn();
  }
  void TearDown() override { LibraryStaticFinalize(); }
};
// This runs during static initialisation, ahead of the tests; the test framework takes ownership
// of the environment and deletes it.
[[maybe_unused]] ::testing::Environment* const kStartUp = ::testing::AddGlobalTestEnvironment(new TLibraryStartUp);
}  // namespace

namespace {
struct TBuf {
  std::vector<Byte> B;
  TBuf& W16(int v) {
    B.push_back(Byte(v));
    B.push_back(Byte(v >> 8));
    return *this;
  }
  // The 64-bit parameter takes constants above 0x7FFFFFFF without a sign change; the low 32 bits
  // are stored, lowest byte first.
  TBuf& W32(int64_t v) {
    for (int i = 0; i < 4; ++i) B.push_back(Byte(v >> (8 * i)));
    return *this;
  }
  // Overwrites four bytes already in the buffer, for sizes known only once the rest is written.
  void Put32(size_t At, uint32_t V) {
    for (int i = 0; i < 4; ++i) B[At + i] = Byte(V >> (8 * i));
  }
};
}  // namespace

namespace {
void Put16(std::vector<Byte>& B, size_t At, uint32_t V) { B[At] = Byte(V), B[At + 1] = Byte(V >> 8); }
void Put32(std::vector<Byte>& B, size_t At, uint32_t V) { Put16(B, At, V & 0xFFFF), Put16(B, At + 2, V >> 16); }
// Keeps the top five bits of each channel: pure red 255 becomes 31 << 10, or 0x7C00.
Word Pack555(TRGB C) { return Word((C.r >> 3) << 10 | (C.g >> 3) << 5 | (C.b >> 3)); }
}  // namespace

std::vector<Byte> MakeBMP16(Integer Width, Integer Height, bool Is565, const std::function<TRGB(Integer, Integer)>& Colour) {
  // BMP rows are padded to multiples of 4 bytes, so a width of 3 takes 8 bytes, not 6. The 5-6-5
  // form needs 12 more header bytes for its three channel masks.
  const size_t row = (size_t(Width) * 2 + 3) / 4 * 4, head = 14 + 40 + (Is565 ? 12 : 0);
  std::vector<Byte> f(head + row * size_t(Height), 0);
  f[0] = 'B', f[1] = 'M';
  Put32(f, 2, uint32_t(f.size()));
  Put32(f, 10, uint32_t(head));
  Put32(f, 14, 40);
  Put32(f, 18, uint32_t(Width));
  Put32(f, 22, uint32_t(Height));
  Put16(f, 26, 1);
  Put16(f, 28, 16);
  Put32(f, 30, Is565 ? 3 : 0);
  if (Is565) Put32(f, 54, 0xF800), Put32(f, 58, 0x07E0), Put32(f, 62, 0x001F);
  for (Integer y = 0; y < Height; ++y)
    for (Integer x = 0; x < Width; ++x) {
      const TRGB c = Colour(x, y);
      const Word v = Is565 ? Word((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3)) : Pack555(c);
      // A positive height means that the bottom row is stored first, so row 0 lands in the last
      // place.
      Put16(f, head + size_t(Height - 1 - y) * row + size_t(x) * 2, v);
    }
  return f;
}

std::vector<Byte> MakeTGA16(Integer Width, Integer Height, const std::function<TRGB(Integer, Integer)>& Colour) {
  std::vector<Byte> f(18 + size_t(Width) * size_t(Height) * 2, 0);
  f[2] = 2;  // uncompressed true colour
  Put16(f, 12, uint32_t(Width));
  Put16(f, 14, uint32_t(Height));
  f[16] = 16;
  f[17] = 0x20;  // top row first, no alpha bits
  for (Integer y = 0; y < Height; ++y)
    for (Integer x = 0; x < Width; ++x) Put16(f, 18 + (size_t(y) * size_t(Width) + size_t(x)) * 2, Pack555(Colour(x, y)));
  return f;
}

// The LZW data sends a clear code often enough that every code keeps the first width.
std::vector<Byte> MakeGIF(Integer W, Integer H, const std::vector<TRGB>& Table, const std::vector<Byte>& Indexes,
                          Integer Transparent) {
  // The smallest power of two that holds the table, and at least 2 entries. Five colours give 3
  // bits, and the loop below fills the other three entries with the default colour.
  Integer bits = 1;
  while ((1 << bits) < Integer(Table.size())) ++bits;
  std::vector<Byte> f = {'G', 'I', 'F', '8', '9', 'a', Byte(W), Byte(W >> 8), Byte(H), Byte(H >> 8),
                         Byte(0x80 | (bits - 1) << 4 | (bits - 1)), 0, 0};
  for (Integer i = 0; i < (1 << bits); ++i) {
    const TRGB c = i < Integer(Table.size()) ? Table[size_t(i)] : TRGB{};
    f.insert(f.end(), {c.r, c.g, c.b});
  }
  f.insert(f.end(), {0x21, 0xF9, 4, Byte(Transparent >= 0 ? 1 : 0), 0, 0, Byte(std::max(Transparent, 0)), 0});
  f.insert(f.end(), {0x2C, 0, 0, 0, 0, Byte(W), Byte(W >> 8), Byte(H), Byte(H >> 8), 0});
  // GIF allows no code size below 2, so a two-colour table also uses m = 2: clear code 4, end code
  // 5, codes 3 bits wide.
  const Integer m = std::max(bits, 2), clear = 1 << m, width = m + 1;
  std::vector<Byte> data;
  uint32_t acc = 0;
  Integer held = 0;
  // Packs codes from the lowest bit up. At width 3 the codes 4, 1, 0 give 9 bits: the byte 0x0C
  // goes out and one bit stays in acc.
  auto put = [&](Integer Code) {
    acc |= uint32_t(Code) << held;
    held += width;
    while (held >= 8) {
      data.push_back(Byte(acc));
      acc >>= 8;
      held -= 8;
    }
  };
  put(clear);
  for (size_t i = 0; i < Indexes.size(); ++i) {
    // The decoder adds an entry for each code after the first since a clear. With m = 2 entries
    // start at 6, so two codes bring the next free one to 7; a third would reach 8 and widen the
    // codes to 4 bits.
    if (i > 0 && i % size_t(clear - 2) == 0) put(clear);
    put(Indexes[i]);
  }
  put(clear + 1);
  if (held > 0) data.push_back(Byte(acc));
  f.push_back(Byte(m));
  // GIF data travels in blocks of at most 255 bytes, each led by its length: 600 bytes become 255,
  // 255 and 90.
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t n = std::min<size_t>(255, data.size() - at);
    f.push_back(Byte(n));
    f.insert(f.end(), data.begin() + Int64(at), data.begin() + Int64(at + n));
  }
  f.insert(f.end(), {0, 0x3B});
  return f;
}

// Record sizes count 16-bit words including the size field itself, so a record with two arguments
// says 5. Width and Height change only the outer bounds; the window and the drawing stay fixed.
// Arguments run in reverse, y before x.
std::vector<Byte> RedLeftHalfWmf(Integer Width, Integer Height) {
  TBuf b;
  b.W32(0x9AC6CDD7).W16(0).W16(0).W16(0).W16(Width).W16(Height).W16(96).W32(0).W16(0);
  const size_t h = b.B.size();
  b.W16(1).W16(9).W16(0x0300).W32(0).W16(2).W32(0).W16(0);
  b.W32(5).W16(0x020B).W16(0).W16(0);                 // window origin 0, 0
  b.W32(5).W16(0x020C).W16(50).W16(100);              // window extent 100 x 50
  b.W32(7).W16(0x02FC).W16(0).W32(0x0000FF).W16(0);   // solid red brush
  b.W32(4).W16(0x012D).W16(0);
  b.W32(8).W16(0x02FA).W16(5).W16(0).W16(0).W32(0);   // null pen
  b.W32(4).W16(0x012D).W16(1);
  b.W32(7).W16(0x041B).W16(50).W16(50).W16(0).W16(0);  // rectangle 0, 0 - 50, 50
  b.W32(3).W16(0);
  // The metafile's length in words, counted from its own header and not from the placeable one
  // before it.
  b.Put32(h + 6, uint32_t((b.B.size() - h) / 2));
  return b.B;
}

std::vector<Byte> BlueRightHalfEmf(bool Dual) {
  TBuf b;
  b.W32(1).W32(88).W32(0).W32(0).W32(99).W32(49).W32(0).W32(0).W32(2646).W32(1323);
  b.W32(0x464D4520).W32(0x10000).W32(0).W32(0).W16(2).W16(0).W32(0).W32(0).W32(0);
  b.W32(1920).W32(1080).W32(508).W32(286);
  if (Dual) {
    // The sizes are nested: the inner record is 28 bytes, 32 with its signature, and 44 with the
    // outer record's fields. A change inside must be carried through all of them.
    b.W32(70).W32(44).W32(32).W32(0x2B464D45);
    b.W16(0x4001).W16(1).W32(28).W32(16).W32(0xDBC01002).W32(1).W32(96).W32(96);
  }
  b.W32(39).W32(24).W32(1).W32(0).W32(0xFF0000).W32(0);
  b.W32(37).W32(12).W32(1);
  b.W32(37).W32(12).W32(0x80000008);
  b.W32(43).W32(24).W32(50).W32(0).W32(100).W32(50);
  b.W32(14).W32(20).W32(0).W32(16).W32(20);
  // Here the total counts bytes, and it covers the optional block as well.
  b.Put32(48, uint32_t(b.B.size()));
  return b.B;
}

bool HaveFfmpeg() {
  // The static keeps the first answer, so the two programs are started for this check just once
  // per run.
  static const bool have = std::system("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1") == 0;
  return have;
}

bool RunCommand(const std::string& Command) { return std::system((Command + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<Byte> FfmpegFrameBGR(const std::string& Clip, Integer K, const std::string& Scratch) {
  // An existing scratch file would make ffmpeg refuse to write, as the command carries no
  // overwrite option. The comma in the select expression is escaped because a bare one separates
  // filters.
  std::filesystem::remove(Scratch);
  if (!RunCommand("ffmpeg -nostdin -v error -i '" + Clip + "' -vf 'select=eq(n\\," + std::to_string(K) +
                  ")' -vsync 0 -frames:v 1 -f rawvideo -pix_fmt bgr24 '" + Scratch + "'"))
    return {};
  return ReadFileBytes(Scratch);
}

Integer FfprobeFrameCount(const std::string& Clip) {
  const std::string out = Clip + ".count";
  // RunCommand would discard the output that is needed here, so the count goes to a file beside
  // the clip.
  if (std::system(("ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of "
                   "csv=p=0 '" + Clip + "' > '" + out + "' 2>/dev/null").c_str()) != 0)
    return -1;
  std::ifstream in(out);
  Integer n = -1;
  in >> n;
  return n;
}

Integer MaxChannelDifference(TZVBitmap& Image, const std::vector<Byte>& BGR) {
  const Integer w = Image.Width(), h = Image.Height();
  if (Image.PixelFormat() != zv24RGB || BGR.size() != size_t(w) * h * 3) return -1;
  Integer most = 0;
  for (Integer y = 0; y < h; ++y) {
    const auto* row = static_cast<const Byte*>(Image.constScanLine(y));
    // Widened before subtracting, so 3 against 250 gives 247. Going row by row skips any padding
    // in the image, which the packed BGR data lacks.
    for (Integer i = 0; i < w * 3; ++i) most = std::max(most, std::abs(Integer(row[i]) - Integer(BGR[size_t(y) * w * 3 + i])));
  }
  return most;
}

}  // namespace iotest
