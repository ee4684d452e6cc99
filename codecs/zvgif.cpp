#include "zvgif.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "hyzvutils.h"
#include "private/zvcodecshared.h"
#include "radudizproc_reduce.h"
#include "zvbinary.h"
#include "zvcodecframe.h"
#include "zvfilebuf.h"
#include "zvioparams.h"
#include "zvlzw.h"
#include "zvmask.h"
#include "zvquant.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"

namespace {

constexpr const char* kGIFCodecName = "GIF";
constexpr Byte kExtension = 0x21, kImage = 0x2C, kTrailer = 0x3B;
constexpr Byte kGraphicControl = 0xF9, kComment = 0xFE;

bool ReadByte(TStream* Stream, Byte& B) { return Stream->Read(&B, 1) == 1; }

// Logical screen descriptor with the signature: 13 bytes.
struct TGIFScreen {
  static constexpr int kSize = 13;
  char Version[6] = {};
  Integer Width = 0, Height = 0;
  Byte Packed = 0, Background = 0, Ratio = 0;

  bool HasTable() const { return (Packed & 0x80) != 0; }
  Integer TableSize() const { return 2 << (Packed & 7); }
  void Parse(const Byte* B) {
    std::memcpy(Version, B, 6);
    Width = ZVLoadLE16(B + 6);
    Height = ZVLoadLE16(B + 8);
    Packed = B[10];
    Background = B[11];
    Ratio = B[12];
  }
  void Write(Byte* B) const {
    std::memcpy(B, Version, 6);
    ZVStoreLE16(B + 6, Word(Width));
    ZVStoreLE16(B + 8, Word(Height));
    B[10] = Packed;
    B[11] = Background;
    B[12] = Ratio;
  }
};

// Image descriptor after its 0x2C: 9 bytes.
struct TGIFDescriptor {
  static constexpr int kSize = 9;
  Integer Left = 0, Top = 0, Width = 0, Height = 0;
  Byte Packed = 0;

  bool HasTable() const { return (Packed & 0x80) != 0; }
  bool Interlaced() const { return (Packed & 0x40) != 0; }
  Integer TableSize() const { return 2 << (Packed & 7); }
  void Parse(const Byte* B) {
    Left = ZVLoadLE16(B);
    Top = ZVLoadLE16(B + 2);
    Width = ZVLoadLE16(B + 4);
    Height = ZVLoadLE16(B + 6);
    Packed = B[8];
  }
  void Write(Byte* B) const {
    ZVStoreLE16(B, Word(Left));
    ZVStoreLE16(B + 2, Word(Top));
    ZVStoreLE16(B + 4, Word(Width));
    ZVStoreLE16(B + 6, Word(Height));
    B[8] = Packed;
  }
};

// Graphic control extension body (after 0x21 0xF9): block size 4, packed, delay, index, 0.
struct TGIFControl {
  static constexpr int kSize = 6;
  Byte Packed = 0;
  Integer Delay = 0;
  Byte TransparentIndex = 0;

  void Parse(const Byte* B) {
    Packed = B[1];
    Delay = ZVLoadLE16(B + 2);
    TransparentIndex = B[4];
  }
  void Write(Byte* B) const {
    B[0] = 4;
    B[1] = Packed;
    ZVStoreLE16(B + 2, Word(Delay));
    B[4] = TransparentIndex;
    B[5] = 0;
  }
};

// ---- Reading ----

struct TGIFReader {
  TStream* Stream;
  TIOParams* Params;
  TZVProgressRecord& Progress;
  TZVBitmap* Bitmap;
  bool NoMask, ParamsOnly;
  std::unique_ptr<TZVMask>& Mask;
  TGIFScreen Screen{};
  TZVArrayOfTRGB Global{};
  TGIFControl Control{};
  bool HasControl = false;
  Integer Frame = 0;
  Int64 StreamSize = 0;  // taken once
  Int64 DataEnd = -1;    // where the chosen frame's image data ends, when the index says
};

void Report(TZVProgressRecord& Progress, Integer Percent) {
  if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, Percent);
}

TZVArrayOfTRGB ReadTable(TGIFReader& R, Integer Count, const char* Step) {
  // In place: the blocks behind the table are read from the stream.
  TZVBinaryReader in = TZVBinaryReader::InPlace(R.Stream);
  const std::vector<Byte> raw = in.TakeBytes(Int64(Count) * 3);
  if (!in.Ok()) ZVCodecFail(R.Progress, kGIFCodecName, Step, "the file ends inside the colour table");
  TZVArrayOfTRGB table(static_cast<size_t>(Count));
  for (Integer i = 0; i < Count; ++i) table[size_t(i)] = TRGB{raw[i * 3 + 2], raw[i * 3 + 1], raw[i * 3]};
  return table;
}

// A file without any colour table: its indexes are grey levels, as other readers show them.
TZVArrayOfTRGB DefaultTable() {
  TZVArrayOfTRGB table(256);
  for (size_t i = 0; i < table.size(); ++i) table[i] = TRGB{Byte(i), Byte(i), Byte(i)};
  return table;
}

// Skips sub-blocks up to the zero-length one; false when the stream ends first.
bool SkipSubBlocks(TGIFReader& R) {
  Byte length = 0;
  while (ReadByte(R.Stream, length)) {
    if (length == 0) return true;
    const Int64 at = R.Stream->Position();
    if (R.Stream->Seek(length, soCurrent) != at + length || at + length > R.StreamSize) return false;
  }
  return false;
}

void ReadComments(TGIFReader& R) {
  Byte length = 0;
  char text[256];
  while (ReadByte(R.Stream, length) && length != 0) {
    const Int64 got = R.Stream->Read(text, length);
    const std::string s(text, strnlen(text, size_t(got)));
    if (!s.empty()) R.Params->GIF_Comments.Add(s);
    if (got < length) return;
  }
}

void ReadExtension(TGIFReader& R) {
  Byte label = 0;
  if (!ReadByte(R.Stream, label)) return;
  if (label == kGraphicControl && R.Frame == R.Params->GIF_ImageIndex) {
    Byte b[TGIFControl::kSize];
    if (R.Stream->Read(b, 1) == 1 && b[0] == 4 && R.Stream->Read(b + 1, 4) == 4) {
      R.Control.Parse(b);
      R.HasControl = true;
    }
    SkipSubBlocks(R);
  } else if (label == kComment) {
    ReadComments(R);
  } else {
    SkipSubBlocks(R);
  }
}

// The frame's parameters from its descriptor, table and graphic control extension.
void FrameParams(TGIFReader& R, const TGIFDescriptor& D, const TZVArrayOfTRGB& Table) {
  TIOParams* p = R.Params;
  const TGIFControl c = R.HasControl ? R.Control : TGIFControl{};
  p->GIF_TranspColor = c.TransparentIndex < Table.size() ? Table[c.TransparentIndex] : TRGB{};
  p->GIF_XPos = D.Left;
  p->GIF_YPos = D.Top;
  p->Width = p->FileWidth = D.Width;
  p->Height = p->FileHeight = D.Height;
  p->GIF_DelayTime = c.Delay;
  p->GIF_FlagTranspColor = (c.Packed & 1) != 0;
  p->GIF_Interlaced = D.Interlaced();
  p->GIF_Action = static_cast<Byte>((c.Packed >> 2) & 7);
  p->ColorMap = Table;
  p->BitsPerSample = (D.HasTable() ? D.Packed : R.Screen.Packed) % 8 + 1;
  if (!D.HasTable() && !R.Screen.HasTable()) p->BitsPerSample = 8;  // the grey ramp of DefaultTable
  // A screen that does not hold the frame is widened to hold it, so that whoever composes the
  // frames on the screen never draws outside it.
  p->GIF_WinWidth = std::max<Integer>(p->GIF_WinWidth, D.Left + D.Width);
  p->GIF_WinHeight = std::max<Integer>(p->GIF_WinHeight, D.Top + D.Height);
}

void FillMask(TGIFReader& R, const std::vector<Byte>& Indexes, Integer Width, Integer Height) {
  if (!R.Mask) R.Mask = std::make_unique<TZVMask>();
  R.Mask->Allocate(Width, Height, 8);
  R.Mask->Fill(255);
  const Byte t = R.Control.TransparentIndex;
  for (Integer y = 0; y < Height; ++y)
    for (Integer x = 0; x < Width; ++x)
      if (Indexes[size_t(y) * Width + x] == t) R.Mask->SetPixel(x, y, 0);
  R.Mask->UpdateFullFlag();
  if (R.Mask->Full) R.Mask.reset();
}

// The frame's indexes into the bitmap: zv1g for a black-and-white table, zv8p when the native
// format is asked, else zv24RGB. Indexes past the table raise.
void FillBitmap(TGIFReader& R, const std::vector<Byte>& Indexes, Integer Width, Integer Height) {
  const TZVArrayOfTRGB& map = R.Params->ColorMap;
  const Integer count = Integer(map.size());
  const bool bw = R.Params->BitsPerSample == 1 && count == 2 && map[0] == TRGB{0, 0, 0} &&
                  map[1] == TRGB{255, 255, 255};
  const TZVPixelFormat pf = bw ? zv1g : R.Params->NativePixelFormat ? zv8p : zv24RGB;
  // Every index is checked before the image is made: a refused frame leaves no image whose later
  // rows were never written (they would show whatever the memory held before).
  for (Integer y = 0; y < Height; ++y)
    ZVCheckIndexes(Indexes.data() + size_t(y) * Width, Width, count, R.Progress, kGIFCodecName, "frame");
  ZVAllocateImage(*R.Bitmap, Width, Height, pf, R.Progress, kGIFCodecName, "frame");
  if (pf == zv8p) {
    for (Integer i = 0; i < count; ++i) R.Bitmap->SetPaletteEntry(i, map[size_t(i)]);
    R.Bitmap->SetPaletteUsed(1 << R.Params->BitsPerSample);
  }
  for (Integer y = 0; y < Height; ++y) {
    const Byte* in = Indexes.data() + size_t(y) * Width;
    auto* out = static_cast<Byte*>(R.Bitmap->Scanline(y));
    if (pf == zv24RGB) {
      ZVMapIndexes(in, Width, map.data(), count, reinterpret_cast<TRGB*>(out), R.Progress, kGIFCodecName, "frame");
      continue;
    }
    if (pf == zv8p) {
      std::memcpy(out, in, size_t(Width));
    } else {
      std::memset(out, 0, size_t(ZVRowLength64(Width, 1, 8)));
      for (Integer x = 0; x < Width; ++x)
        if (in[x]) out[x >> 3] |= Byte(0x80 >> (x & 7));
    }
  }
}

// Loads the chosen frame; false when the reading stops (abort flag set).
bool LoadFrame(TGIFReader& R, const TGIFDescriptor& D, const TZVArrayOfTRGB& Table) {
  Report(R.Progress, 30);
  if (ZVAborted(R.Progress)) return false;
  FrameParams(R, D, Table);
  if (R.ParamsOnly) {
    Byte codeSize = 0;
    return ReadByte(R.Stream, codeSize) && SkipSubBlocks(R);
  }
  const Int64 left = R.Stream->Size() - R.Stream->Position();
  ZVCheckImageSize(kGIFCodecName,
                   TZVImageSize{.Width = D.Width, .Height = D.Height, .BitsPerPixel = 8,
                                .BytesNeeded = Int64(D.Width) * D.Height, .BytesPresent = left,
                                .MaxExpansion = kGIFMaxLZWExpansion},
                   R.Progress);
  std::vector<Byte> indexes(size_t(D.Width) * D.Height, 0);
  const TZVGIFLZWDecompressProc decode = GIFLZWDecompressOf(R.Params);
  const Int64 before = R.Stream->Position();
  ZVClearReason();  // what the decoder keeps is this frame's
  if (decode && R.DataEnd > before) {
    // The index knows where the data ends: one read instead of two per sub-block.
    std::vector<Byte> data(size_t(R.DataEnd - before));
    const Int64 got = std::max<Int64>(0, R.Stream->Read(data.data(), Int64(data.size())));
    TZVMemStream held(data.data(), got);
    decode(&held, D.Height, D.Width, indexes.data(), D.Interlaced());
    R.Stream->SetPosition(before + held.Position());
  } else if (decode) {
    decode(R.Stream, D.Height, D.Width, indexes.data(), D.Interlaced());
  }
  if (R.Stream->Position() == before) {
    // The decoder says why it failed; one of an application's own may not.
    std::string why = decode ? ZVLastReason() : "no LZW decoder is installed";
    if (why.empty()) why = "the LZW data cannot be decoded";
    ZVCodecFail(R.Progress, kGIFCodecName, "image data", why + " (frame " + Num(R.Frame) + ")");
  }
  Report(R.Progress, 70);
  if (ZVAborted(R.Progress)) return false;
  if (R.Params->GIF_FlagTranspColor) {
    // The params describe the frame read: a transparent entry that no pixel takes makes no pixel
    // transparent, and a save with these params must not make that colour transparent.
    if (std::find(indexes.begin(), indexes.end(), R.Control.TransparentIndex) == indexes.end())
      R.Params->GIF_FlagTranspColor = false;
    else if (!R.NoMask)
      FillMask(R, indexes, D.Width, D.Height);
  }
  FillBitmap(R, indexes, D.Width, D.Height);
  return true;
}

// One image block after its 0x2C; false when the reading stops.
bool ReadImage(TGIFReader& R) {
  Byte b[TGIFDescriptor::kSize];
  if (R.Stream->Read(b, sizeof b) != Int64(sizeof b)) {
    // The end of the file ends the frames; only the frame asked for is missed.
    if (R.Frame == R.Params->GIF_ImageIndex)
      ZVCodecFail(R.Progress, kGIFCodecName, "image descriptor",
                  "the file ends inside the descriptor of frame " + Num(R.Frame));
    return false;
  }
  TGIFDescriptor d;
  d.Parse(b);
  const TZVArrayOfTRGB table = d.HasTable() ? ReadTable(R, d.TableSize(), "local colour table")
                               : R.Global.empty() ? DefaultTable() : R.Global;
  bool go = true;
  if (R.Frame == R.Params->GIF_ImageIndex) {
    go = LoadFrame(R, d, table);
  } else {
    Byte codeSize = 0;
    go = ReadByte(R.Stream, codeSize) && SkipSubBlocks(R);
  }
  ++R.Frame;
  return go;
}

void ReadHeader(TGIFReader& R) {
  // In place: the colour table and the blocks behind the header are read from the stream.
  TZVBinaryReader in = TZVBinaryReader::InPlace(R.Stream);
  Byte b[TGIFScreen::kSize] = {};
  const Int64 got = in.TakeUpTo(b, sizeof b);
  if (got < 3 || std::memcmp(b, "GIF", 3) != 0) ZVCodecFail(R.Progress, kGIFCodecName, "header", "no GIF signature");
  if (got < Int64(sizeof b))
    ZVCodecFail(R.Progress, kGIFCodecName, "header",
                "the file ends inside the header (" + Num(got) + " of " + Num(sizeof b) + " bytes)");
  R.Screen.Parse(b);
  TIOParams* p = R.Params;
  p->GIF_Version = std::string(R.Screen.Version, 6);
  p->GIF_WinWidth = R.Screen.Width;
  p->GIF_WinHeight = R.Screen.Height;
  p->GIF_Ratio = R.Screen.Ratio;
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  p->SetHorizontalDpi(gs->DefaultDpiX);
  p->SetVerticalDpi(gs->DefaultDpiY);
  p->SamplesPerPixel = 1;
  if (R.Screen.HasTable()) {
    R.Global = ReadTable(R, R.Screen.TableSize(), "global colour table");
    p->GIF_Background = R.Global[std::min<size_t>(R.Screen.Background, R.Global.size() - 1)];
  }
}

// The blocks from the current position on, frame after frame, up to the trailer or the end.
void ReadBlocks(TGIFReader& R) {
  Byte block = 0;
  while (!ZVAborted(R.Progress) && ReadByte(R.Stream, block)) {
    if (block == kTrailer) break;
    if (block == kExtension) ReadExtension(R);
    else if (block == kImage && !ReadImage(R)) break;
  }
}

// With the index: only the chosen frame's blocks are read; the comments and the count come from
// the index, in the order and number the whole walk would give.
void ReadIndexed(TGIFReader& R, const TGIFFrameIndex& Index) {
  const Integer count = Index.Count(), k = R.Params->GIF_ImageIndex;
  auto addComments = [&](Integer From, Integer To) {
    for (const TGIFFrameIndex::TComment& c : Index.Comments)
      if (c.Frame >= From && c.Frame < To) R.Params->GIF_Comments.Add(c.Text);
  };
  if (k == count) {
    // The frame after the last whole one: the walk from there meets a descriptor that the file
    // cuts short (the index counts no frame for it).
    addComments(0, count);
    if (count > 0) R.Stream->SetPosition(Index.Ends[size_t(count - 1)]);
    R.Frame = count;
    ReadBlocks(R);
    return;
  }
  if (k < 0 || k > count) {
    addComments(0, INT_MAX);
    R.Frame = count;
    return;
  }
  addComments(0, k);
  R.Stream->SetPosition(Index.Starts[size_t(k)]);
  R.Frame = k;
  R.DataEnd = Index.Ends[size_t(k)];
  Byte block = 0;
  bool go = false;
  while (!ZVAborted(R.Progress) && ReadByte(R.Stream, block) && block != kTrailer) {
    if (block == kExtension) {
      ReadExtension(R);
    } else if (block == kImage) {
      go = ReadImage(R);
      break;
    }
  }
  R.DataEnd = -1;
  if (!go || ZVAborted(R.Progress)) return;
  if (R.Frame == k + 1 && R.Stream->Position() == Index.Ends[size_t(k)]) {
    addComments(k + 1, INT_MAX);
    R.Frame = count;
  } else {
    ReadBlocks(R);
  }
}

}  // namespace

void ReadGIFStream(TStream* Stream, TZVBitmap* Bitmap, Integer& FrameCount, bool NoMask,
                   std::unique_ptr<TZVMask>& Mask, bool ParamsOnly, TZVProgressRecord& Progress,
                   TIOParams* Params) {
  ReadGIFStream(Stream, Bitmap, FrameCount, NoMask, Mask, ParamsOnly, Progress, Params, nullptr);
}

void ReadGIFStream(TStream* Stream, TZVBitmap* Bitmap, Integer& FrameCount, bool NoMask,
                   std::unique_ptr<TZVMask>& Mask, bool ParamsOnly, TZVProgressRecord& Progress,
                   TIOParams* Params, const TGIFFrameIndex* Index) {
  if (ZVAborted(Progress)) return;
  Report(Progress, 0);
  TGIFReader r{Stream, Params, Progress, Bitmap, NoMask, ParamsOnly, Mask};
  ZVReadWithinBoundary(Progress, [&] {
    const Int64 origin = Stream->Position();
    ReadHeader(r);
    r.StreamSize = Stream->Size();
    if (Stream->Position() >= r.StreamSize)
      ZVCodecFail(Progress, kGIFCodecName, "header", "the file ends after the header: it holds no image");
    std::shared_ptr<const TGIFFrameIndex> own;
    if (Index && (Index->Origin != origin || Index->Size != r.StreamSize)) Index = nullptr;
    if (!Index && !ZVAborted(Progress)) {
      own = GIFFrameIndexOf(Stream, origin);
      Index = own.get();
    }
    if (Index && Index->Usable && !ZVAborted(Progress)) ReadIndexed(r, *Index);
    else ReadBlocks(r);
  });
  // The frames before a failure count.
  Params->SetFrameCount(r.Frame);
  FrameCount = r.Frame;
  if (!ZVAborted(Progress)) Report(Progress, 100);
}

namespace {

// ---- The frame index ----

// The pass behind the index: the blocks as the reader passes a frame it does not load, read
// through a buffer, with the positions counted rather than asked of the stream.
class TGIFScan {
 public:
  TGIFScan(TStream* Stream, Int64 Origin) : FIn(Stream), FAt(Origin) {}

  std::shared_ptr<TGIFFrameIndex> Run(Int64 Origin, Int64 Size) {
    auto index = std::make_shared<TGIFFrameIndex>();
    index->Origin = Origin;
    index->Size = Size;
    Byte head[TGIFScreen::kSize];
    if (!Take(head, sizeof head) || std::memcmp(head, "GIF", 3) != 0) return index;
    TGIFScreen screen;
    screen.Parse(head);
    if (screen.HasTable() && !Take(nullptr, Int64(screen.TableSize()) * 3)) return index;
    Int64 segment = FAt;
    Byte block = 0;
    while (Get(block) && block != kTrailer) {
      if (block == kExtension) {
        if (!Extension(*index)) return index;
      } else if (block == kImage) {
        Byte d[TGIFDescriptor::kSize];
        if (!Take(d, sizeof d)) break;
        TGIFDescriptor descriptor;
        descriptor.Parse(d);
        // A table cut short makes the reader fail there: it has to meet it itself.
        if (descriptor.HasTable() && !Take(nullptr, Int64(descriptor.TableSize()) * 3)) return index;
        index->Starts.push_back(segment);
        Byte codeSize = 0;
        const bool whole = Get(codeSize) && SkipSubBlocks();
        index->Ends.push_back(FAt);
        segment = FAt;
        if (!whole) break;
      }
    }
    index->Usable = true;
    return index;
  }

 private:
  bool Get(Byte& B) {
    if (!FIn.Next(B)) return false;
    ++FAt;
    return true;
  }
  bool Take(Byte* Out, Int64 Count) {
    const Int64 got = FIn.TakeUpTo(Out, Count);
    FAt += got;
    return got == Count;
  }
  bool SkipSubBlocks() {
    Byte length = 0;
    while (Get(length)) {
      if (length == 0) return true;
      if (!Take(nullptr, length)) return false;
    }
    return false;
  }
  // False when the block needs the reader's own handling.
  bool Extension(TGIFFrameIndex& Index) {
    Byte label = 0;
    if (!Get(label)) return true;
    if (label == kComment) {
      Byte length = 0;
      Byte text[256];
      while (Get(length) && length != 0) {
        const Int64 got = FIn.TakeUpTo(text, length);
        FAt += got;
        const std::string s(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), size_t(got)));
        if (!s.empty()) Index.Comments.push_back({Index.Count(), s});
        if (got < length) break;
      }
      return true;
    }
    if (label == kGraphicControl) {
      // The reader takes a control block of its frame as 4 bytes after its size byte; any other
      // size it reads its own way.
      Byte size = 0;
      if (!Get(size)) return true;
      if (size != 4) return false;
      if (!Take(nullptr, 4)) return true;
    }
    SkipSubBlocks();
    return true;
  }

  TZVBinaryReader FIn;
  Int64 FAt;
};

// What tells one state of a file from another: besides what the file system says, the file's first
// and last bytes, since a file rewritten in place within one tick of the clock keeps its times.
struct TGIFFileState {
  dev_t Device = 0;
  ino_t Inode = 0;
  Int64 Size = 0, Origin = 0;
  Int64 Modified = 0, Changed = 0;  // nanoseconds
  uint64_t Ends = 0;                // a hash of the first and last 4 KB
  bool operator==(const TGIFFileState&) const = default;
};

uint64_t HashOfEnds(int Handle, Int64 Size) {
  constexpr Int64 kSpan = 4096;
  Byte buf[2 * kSpan];
  const Int64 head = std::min(Size, kSpan), tailAt = std::max(head, Size - kSpan);
  Int64 n = std::max<Int64>(0, ::pread(Handle, buf, size_t(head), 0));
  n += std::max<Int64>(0, ::pread(Handle, buf + n, size_t(Size - tailAt), off_t(tailAt)));
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (Int64 i = 0; i < n; ++i) h = (h ^ buf[i]) * 1099511628211ull;
  return h;
}

bool FileStateOf(TStream* Stream, Int64 Origin, TGIFFileState& State) {
  auto* handle = dynamic_cast<THandleStream*>(Stream);
  struct stat st {};
  if (!handle || fstat(handle->Handle(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  State = TGIFFileState{.Device = st.st_dev, .Inode = st.st_ino, .Size = Int64(st.st_size), .Origin = Origin,
                        .Modified = Int64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                        .Changed = Int64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
                        .Ends = HashOfEnds(handle->Handle(), Int64(st.st_size))};
  return true;
}

// The indexes of the files read last (a viewer playing one animation, a browser a few).
struct TGIFIndexCache {
  static constexpr size_t kFiles = 8;
  std::mutex Lock;
  std::list<std::pair<TGIFFileState, std::shared_ptr<const TGIFFrameIndex>>> Entries;  // the latest first
};

TGIFIndexCache& IndexCache() {
  static TGIFIndexCache cache;
  return cache;
}

}  // namespace

std::shared_ptr<const TGIFFrameIndex> GIFFrameIndexOf(TStream* Stream, Int64 Origin) {
  TGIFFileState state;
  const bool file = FileStateOf(Stream, Origin, state);
  TGIFIndexCache& cache = IndexCache();
  if (file) {
    std::lock_guard<std::mutex> hold(cache.Lock);
    for (auto it = cache.Entries.begin(); it != cache.Entries.end(); ++it)
      if (it->first == state) {
        cache.Entries.splice(cache.Entries.begin(), cache.Entries, it);
        return it->second;
      }
  }
  const Int64 position = Stream->Position();
  const Int64 size = Stream->Size();
  Stream->SetPosition(Origin);
  std::shared_ptr<TGIFFrameIndex> index = TGIFScan(Stream, Origin).Run(Origin, size);
  Stream->SetPosition(position);
  if (file && index->Usable) {
    index->Kept = true;
    std::lock_guard<std::mutex> hold(cache.Lock);
    cache.Entries.emplace_front(state, index);
    if (cache.Entries.size() > TGIFIndexCache::kFiles) cache.Entries.pop_back();
  }
  return index;
}

namespace {

// ---- Writing ----

// What the writer writes from: bit count, palette, the index of every pixel and the transparent
// index (or -1).
struct TGIFSource {
  Integer Bits = 8;
  TZVArrayOfTRGB Palette;
  std::vector<Byte> Indexes;
  Integer Transparent = -1;
  Integer Colours = 256;  // the entries opaque pixels may use
  std::unique_ptr<TZVQuantizer> Quantizer;  // for a colour image
};

// The palette entry nearest to Color (sum of channel differences; the first on ties).
Integer NearestEntry(const TZVArrayOfTRGB& Palette, TRGB Color) {
  Integer best = 0, bestDistance = 1 << 30;
  for (size_t i = 0; i < Palette.size(); ++i) {
    const TRGB& e = Palette[i];
    const Integer d = std::abs(e.r - Color.r) + std::abs(e.g - Color.g) + std::abs(e.b - Color.b);
    if (d < bestDistance) {
      best = Integer(i);
      bestDistance = d;
    }
  }
  return best;
}

Integer IndexOf(TGIFSource& S, TRGB Color) {
  if (S.Quantizer) return std::clamp<Integer>(S.Quantizer->ColorIndex(Color), 0, S.Colours - 1);
  return NearestEntry(S.Palette, Color);
}

bool AnyIndexAtOrAbove(const TZVBitmap& Bitmap, Integer Limit) {
  for (Integer y = 0; y < Bitmap.GetHeight(); ++y) {
    const Byte* r = static_cast<const Byte*>(Bitmap.constScanLine(y));
    for (Integer x = 0; x < Bitmap.GetWidth(); ++x)
      if (r[x] >= Limit) return true;
  }
  return false;
}

// One bit: the zv1g image itself, the colours of an image of one or two colours, or black and white.
void OneBitIndexes(TGIFSource& S, const TZVBitmap& Bitmap, TZVProgressRecord& Progress) {
  const TZVOneBitPage page = ZVOneBitPage(Bitmap, Progress, kGIFCodecName);
  S.Palette = {page.Colour0, page.Colour1};
  const TZVBitmap* image = page.Image;
  const Integer w = image->GetWidth();
  for (Integer y = 0; y < image->GetHeight(); ++y) {
    const Byte* row = static_cast<const Byte*>(image->constScanLine(y));
    Byte* out = S.Indexes.data() + size_t(y) * w;
    for (Integer x = 0; x < w; ++x) out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 1 : 0;
  }
}

// More bits: the quantizer's palette of Colours entries; palette images keep their indexes.
void PaletteIndexes(TGIFSource& S, const TZVBitmap& Bitmap, Integer Colours, TZVProgressRecord& Progress) {
  const TZVBitmap* image = &Bitmap;
  std::unique_ptr<TZVBitmap> work;
  const TZVPixelFormat pf = Bitmap.GetPixelFormat();
  if ((pf != zv8p && pf != zv24RGB) || (pf == zv8p && AnyIndexAtOrAbove(Bitmap, Colours))) {
    work = ZVConvertedCopy(Bitmap, zv24RGB, Progress, kGIFCodecName);
    image = work.get();
  }
  S.Palette.assign(size_t(1) << S.Bits, TRGB{});
  S.Quantizer = std::make_unique<TZVQuantizer>(image, S.Palette, Colours);
  S.Palette.resize(size_t(1) << S.Bits);
  const Integer w = image->GetWidth();
  for (Integer y = 0; y < image->GetHeight(); ++y) {
    const Byte* row = static_cast<const Byte*>(image->constScanLine(y));
    Byte* out = S.Indexes.data() + size_t(y) * w;
    if (image->GetPixelFormat() == zv8p) {
      std::memcpy(out, row, size_t(w));
    } else {
      const TRGB* c = reinterpret_cast<const TRGB*>(row);
      for (Integer x = 0; x < w; ++x) out[x] = static_cast<Byte>(IndexOf(S, c[x]));
    }
  }
  if (image->GetPixelFormat() == zv8p) S.Quantizer.reset();  // colours are looked up in the palette
}

TGIFSource PrepareGIFSource(const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  TGIFSource s;
  s.Bits = std::clamp(ZVPaletteBits(*Params), 1, 8);
  // An alpha plane with transparent pixels gives them the last entry; an opaque plane spends no
  // entry on them. Without transparent pixels the application's transparent colour, when it names
  // one, is written as it asks; a file's (the picture read had transparent pixels) is not the
  // picture's any more, which was flattened or painted over since.
  const bool alpha = ZVAnyTransparentPixel(Bitmap);
  if (!alpha && Params->GIF_FlagTranspColor && !Params->SetByApplication(&TIOParamsFields::GIF_FlagTranspColor))
    Params->GIF_FlagTranspColor = false;
  // A table of a file's depth (a read's or a writer's) holds while the colours that are seen fit
  // it: one bit holds two colours beside the transparent pixels, more bits give up one entry.
  if (s.Bits < 8 && ZVBoundFileDepth(*Params, [&] {
        const Integer entries = (1 << s.Bits) - (alpha && s.Bits > 1 ? 1 : 0);
        return ZVPictureColours(Bitmap, entries).Colours <= entries;
      }))
    s.Bits = 8;
  // A black-and-white picture stays black and white; one bit leaves no index for transparency
  // beside its two colours, so two bits hold all three.
  const bool twoColours = s.Bits == 1;
  if (alpha && twoColours) s.Bits = 2;
  Params->BitsPerSample = s.Bits;
  Integer colours = 1 << s.Bits;
  if (alpha) {
    colours -= 1;
    Params->GIF_FlagTranspColor = true;
    s.Transparent = colours;
  }
  s.Colours = colours;
  s.Indexes.assign(size_t(Bitmap.GetWidth()) * Bitmap.GetHeight(), 0);
  // The palette is built from the colours that are seen: a transparent pixel's colour takes no entry.
  const TZVBitmap* plane = alpha ? Bitmap.GetAlphaChannelOrNil() : nullptr;
  std::unique_ptr<TZVBitmap> visible;
  if (plane && Bitmap.GetPixelFormat() != zv1g)
    visible = ZVVisibleColoursCopy(
        Bitmap, [plane](Integer Y) { return static_cast<const Byte*>(plane->constScanLine(Y)); }, Progress,
        kGIFCodecName);
  const TZVBitmap& image = visible ? *visible : Bitmap;
  if (twoColours || (alpha && s.Bits == 2 && image.GetPixelFormat() == zv1g)) OneBitIndexes(s, image, Progress);
  else PaletteIndexes(s, image, colours, Progress);
  s.Palette.resize(size_t(1) << s.Bits);
  if (alpha) {
    const Integer w = Bitmap.GetWidth();
    for (Integer y = 0; y < Bitmap.GetHeight(); ++y) {
      const Byte* a = static_cast<const Byte*>(plane->constScanLine(y));
      for (Integer x = 0; x < w; ++x)
        if (a[x] != 255) s.Indexes[size_t(y) * w + x] = static_cast<Byte>(s.Transparent);
    }
  }
  return s;
}

struct TGIFWriter {
  TStream* Stream;
  TZVAbortFlag& Abort;
  bool Failed = false;
  void Put(const void* Data, Int64 Length) {
    if (!Failed) StreamWriteWithErrorFlag(Stream, Failed, Data, Length);
    if (Failed) Abort = true;
  }
  void Put(Byte B) { Put(&B, 1); }
};

void WriteHead(TGIFWriter& W, const TZVBitmap& Bitmap, TIOParams* Params, TGIFSource& S) {
  TGIFScreen screen;
  const std::string version = (Params->GIF_Version + "GIF89a").substr(0, 6);
  std::memcpy(screen.Version, version.data(), 6);
  // The frame lies on its screen: one placed away from the top left (an application's choice, or
  // a frame read as stored) gets a screen that reaches its far edges. Other readers show the
  // screen, and cut or leave out what lies past it.
  screen.Width = Params->GIF_XPos + Bitmap.GetWidth();
  screen.Height = Params->GIF_YPos + Bitmap.GetHeight();
  screen.Packed = static_cast<Byte>(0x80 + (S.Bits - 1) * 16 + (S.Bits - 1));
  screen.Background = static_cast<Byte>(IndexOf(S, Params->GIF_Background));
  Byte b[TGIFScreen::kSize];
  screen.Write(b);
  W.Put(b, sizeof b);
  std::vector<Byte> table;
  for (const TRGB& c : S.Palette) table.insert(table.end(), {c.r, c.g, c.b});
  W.Put(table.data(), Int64(table.size()));
  TGIFControl control;
  control.Packed = static_cast<Byte>((Params->GIF_Action & 7) * 4 + (Params->GIF_FlagTranspColor ? 1 : 0));
  control.Delay = Params->GIF_DelayTime;
  control.TransparentIndex =
      static_cast<Byte>(S.Transparent >= 0 ? S.Transparent : IndexOf(S, Params->GIF_TranspColor));
  Byte c[TGIFControl::kSize];
  control.Write(c);
  W.Put(kExtension);
  W.Put(kGraphicControl);
  W.Put(c, sizeof c);
  TGIFDescriptor d;
  d.Left = Params->GIF_XPos;
  d.Top = Params->GIF_YPos;
  d.Width = Bitmap.GetWidth();
  d.Height = Bitmap.GetHeight();
  d.Packed = Params->GIF_Interlaced ? 0x40 : 0;
  Byte db[TGIFDescriptor::kSize];
  d.Write(db);
  W.Put(kImage);
  W.Put(db, sizeof db);
}

// Every comment line in sub-blocks of at most 255 bytes; empty lines are left out, since a zero
// length would end the extension. Without any text there is no block: an empty comment extension
// is refused by other readers (giflib).
void WriteComments(TGIFWriter& W, const TIOParams* Params) {
  bool any = false;
  for (Integer i = 0; i < Params->GIF_Comments.Count() && !any; ++i) any = !Params->GIF_Comments.Strings(i).empty();
  if (!any) return;
  W.Put(kExtension);
  W.Put(kComment);
  for (Integer i = 0; i < Params->GIF_Comments.Count(); ++i) {
    const std::string& line = Params->GIF_Comments.Strings(i);
    for (size_t at = 0; at < line.size(); at += 255) {
      const size_t n = std::min<size_t>(255, line.size() - at);
      W.Put(static_cast<Byte>(n));
      W.Put(line.data() + at, Int64(n));
    }
  }
  W.Put(0);
}

}  // namespace

void WriteGIFStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  TZVAbortFlag localAbort{false};
  TZVAbortFlag& abort = Progress.Aborting ? *Progress.Aborting : localAbort;
  Report(Progress, 0);
  if (abort) return;
  abort = false;
  if (Bitmap.GetWidth() <= 0 || Bitmap.GetHeight() <= 0 || Bitmap.GetWidth() > 65535 || Bitmap.GetHeight() > 65535)
    ZVCodecFail(Progress, kGIFCodecName, "image",
                "cannot write " + std::to_string(Bitmap.GetWidth()) + " x " + std::to_string(Bitmap.GetHeight()));
  const Int64 right = Int64(Params->GIF_XPos) + Bitmap.GetWidth(),
              bottom = Int64(Params->GIF_YPos) + Bitmap.GetHeight();
  if (Params->GIF_XPos < 0 || Params->GIF_YPos < 0 || right > 65535 || bottom > 65535)
    ZVCodecFail(Progress, kGIFCodecName, "image",
                "a frame of " + std::to_string(Bitmap.GetWidth()) + " x " + std::to_string(Bitmap.GetHeight()) +
                    " at (" + std::to_string(Params->GIF_XPos) + ", " + std::to_string(Params->GIF_YPos) +
                    ") does not lie within a GIF screen (0 .. 65535 each way)");
  TGIFSource s = PrepareGIFSource(Bitmap, Params, Progress);
  Report(Progress, 30);
  if (abort) return;
  TGIFWriter w{Stream, abort};
  WriteHead(w, Bitmap, Params, s);
  Report(Progress, 70);
  const TZVGIFLZWCompressProc encode = GIFLZWCompressOf(Params);
  if (abort || encode == nullptr) {
    abort = true;
    return;
  }
  encode(Stream, Bitmap.GetHeight(), Bitmap.GetWidth(), s.Bits, s.Indexes.data(), Params->GIF_Interlaced);
  WriteComments(w, Params);
  w.Put(kTrailer);
  if (!abort) Report(Progress, 100);
}

namespace {

// ---- Counting and removing frames ----

struct TGIFCopy {
  TStream* In;
  std::vector<Byte> Out;
  bool Ended = false;

  // Copies (or with Keep false, passes) Count bytes; false when the file ends first.
  bool Move(Int64 Count, bool Keep) {
    const size_t at = Out.size();
    Out.resize(at + size_t(Count));
    const Int64 got = In->Read(Out.data() + at, Count);
    Out.resize(Keep ? at + size_t(std::max<Int64>(got, 0)) : at);
    return got == Count;
  }
  bool SubBlocks(bool Keep) {
    Byte length = 0;
    for (;;) {
      if (In->Read(&length, 1) != 1) return false;
      if (Keep) Out.push_back(length);
      if (length == 0) return true;
      if (!Move(length, Keep)) return false;
    }
  }
};

bool CopyImage(TGIFCopy& C, bool Keep) {
  const size_t at = C.Out.size();
  if (!C.Move(TGIFDescriptor::kSize, true)) return false;
  TGIFDescriptor d;
  d.Parse(C.Out.data() + at);
  if (!Keep) C.Out.resize(at);
  const bool ok = (!d.HasTable() || C.Move(Int64(d.TableSize()) * 3, Keep)) && C.Move(1, Keep) && C.SubBlocks(Keep);
  return ok;
}

}  // namespace

Integer DeleteGIFFrameFromFile(const std::string& FileName, Integer FrameIndex, bool Save) {
  TGIFCopy c{nullptr, {}};
  Integer kept = 0;
  {
    TFileStream in(FileName, fmOpenRead | fmShareDenyWrite);
    c.In = &in;
    if (!c.Move(TGIFScreen::kSize, true) || std::memcmp(c.Out.data(), "GIF", 3) != 0) return 0;
    std::memcpy(c.Out.data() + 3, "89a", 3);
    TGIFScreen screen;
    screen.Parse(c.Out.data());
    if (screen.HasTable()) c.Move(Int64(screen.TableSize()) * 3, true);
    Integer count = 0;
    Byte block = 0;
    while (in.Read(&block, 1) == 1 && block != kTrailer) {
      if (block == kExtension) {
        Byte label = 0;
        if (in.Read(&label, 1) != 1) break;
        const bool keep = !(label == kGraphicControl && count == FrameIndex);
        if (keep) c.Out.insert(c.Out.end(), {kExtension, label});
        if (!c.SubBlocks(keep)) break;
      } else if (block == kImage) {
        const bool keep = count != FrameIndex;
        if (keep) c.Out.push_back(kImage);
        if (!CopyImage(c, keep)) break;
        if (keep) ++kept;
        ++count;
      }
    }
    c.Out.push_back(kTrailer);
  }
  if (Save) {
    TReplacingFileStream out(FileName);
    out.WriteBuffer(c.Out.data(), Int64(c.Out.size()));
    out.Commit();
  }
  return kept;
}

namespace {
void RegistryReadGIF(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                     TZVProgressRecord& Progress) {
  std::unique_ptr<TZVMask> mask;
  Integer frames = 0;
  ReadGIFStream(Stream, Bitmap, frames, false, mask, ParamsOnly, Progress, Params);
  if (mask && !ParamsOnly && !ZVAborted(Progress)) ZVMaskToAlphaPlane(*mask, *Bitmap);
}
}  // namespace

const TZVCodecEntry kGIFCodec = {
    .FileType = zvfGIF,
    .ReadProc = RegistryReadGIF,
    .WriteProc = WriteGIFStream,
    .CountFileFrames = [](const std::string& FileName) { return DeleteGIFFrameFromFile(FileName, -1, false); }};
