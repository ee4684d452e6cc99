#include "zvavifile.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include "Classes.h"
#include "CompilerWarnings.h"
#include "hyzvutils.h"
#include "zvbinary.h"
#include "zvbmp.h"
#include "zvffmpeg.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvpixels.h"
#include "zvxBitmaps.h"

namespace {

constexpr uint32_t kAVIIndexKeyFrame = 0x10;        // idx1 entry flag
constexpr uint32_t kAVIStdIndexDelta = 0x80000000;  // size bit of a non-key entry in an "ix##" chunk
constexpr Int64 kAVIMaxFormatSize = 1 << 20;
constexpr Integer kAVIDibHeaderSize = 40;

enum class TAVIFrameKind { Raw, RLE8, RLE4, JPEG, Codec };

struct TAVIFrameEntry {
  Int64 Offset = -1;  // of the frame's bytes; -1: an entry that was refused
  uint32_t Size = 0;
  bool Key = true;
};

struct TAVIRange {
  Int64 Start, End;
};

// A chunk's size cut to what its parent still holds (files cut short keep what is there).
Int64 AVIChunkEnd(Int64 Data, Int64 Size, Int64 ParentEnd) { return Data + std::min(Size, ParentEnd - Data); }

// Walks the chunks from the reader's position to End: Fn(id, data start, data end) with the
// reader at the data; then on to the next chunk (sizes are padded to even).
template <class Fn>
void WalkAVIChunks(TZVBinaryReader& R, Int64 End, Fn&& Visit) {
  while (R.Ok() && R.Position() + 8 <= End) {
    const uint32_t id = R.U32LE();
    const Int64 size = R.U32LE();
    const Int64 data = R.Position();
    const Int64 end = AVIChunkEnd(data, size, End);
    Visit(id, data, end);
    if (!R.Ok() || !R.SeekTo(std::min(end + (size & 1), End))) return;
  }
}

bool AVIIsFrameChunk(uint32_t Id, Integer Stream) {
  const char d0 = char(Id & 0xFF), d1 = char((Id >> 8) & 0xFF), t0 = char((Id >> 16) & 0xFF),
             t1 = char((Id >> 24) & 0xFF);
  return d0 == char('0' + Stream / 10) && d1 == char('0' + Stream % 10) && t0 == 'd' && (t1 == 'b' || t1 == 'c');
}

void PutAVIDibHeader(Byte* P, Integer Width, Integer Height, Integer Bits, Integer Colours, Int64 ImageSize) {
  std::memset(P, 0, kAVIDibHeaderSize);
  ZVStoreLE32(P, kAVIDibHeaderSize);
  ZVStoreLE32(P + 4, uint32_t(Width));
  ZVStoreLE32(P + 8, uint32_t(Height));
  ZVStoreLE16(P + 12, 1);
  ZVStoreLE16(P + 14, uint16_t(Bits));
  ZVStoreLE32(P + 20, uint32_t(ImageSize));
  ZVStoreLE32(P + 32, uint32_t(Colours));
}

// A codec's four-character code as text for messages ("HFYU"; other bytes as \xNN).
std::string AVIFourCCText(uint32_t Code) {
  std::string t;
  for (Integer i = 0; i < 4; ++i) {
    const Byte c = Byte(Code >> (8 * i));
    if (c >= 32 && c < 127) {
      t += char(c);
    } else {
      static const char hex[] = "0123456789ABCDEF";
      t += "\\x";
      t += hex[c >> 4];
      t += hex[c & 15];
    }
  }
  return t;
}

std::string AVErrorText(int Code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  FFmpeg().av_strerror(Code, text, sizeof text);
  return text;
}

}  // namespace

ZV_GCC_WARNING_OFF("-Wsubobject-linkage")  // reported only in the unity build (CompilerWarnings.h)
struct TZVAVIFile::TImpl {
  std::unique_ptr<TStream> Stream;
  Int64 FileSize = 0;
  TZVAVIStreamInfo Info;
  std::vector<Byte> Format;
  Integer Width = 0, Height = 0, Bits = 0;
  uint32_t Compression = 0;
  TAVIFrameKind Kind = TAVIFrameKind::Raw;
  Integer StreamNumber = -1;
  uint32_t OpenDMLFrames = 0;
  std::vector<TAVIFrameEntry> Frames;
  std::vector<TAVIRange> Movi;
  std::vector<std::pair<Int64, Int64>> StdIndexes;  // "ix##" chunks: offset, size
  Int64 Idx1Start = -1, Idx1End = -1;
  std::string Error;
  std::vector<Byte> Chunk;
  // Run-length frames build on the picture before them.
  std::unique_ptr<TZVBitmap> Picture;
  Integer PictureFrame = -1;
  // Frames of the other codecs: MJPEG through the JPEG reader, the rest through libavcodec.
  TIOParams JPEGParams;
  std::unique_ptr<TZVBitmap> JPEGImage;
  AVCodecContext* Codec = nullptr;
  AVFrame* Frame = nullptr;
  AVPacket* Packet = nullptr;
  SwsContext* Sws = nullptr;
  std::vector<Byte> CodecPalette;  // AVPALETTE_SIZE bytes for a codec of 8 bits or fewer, else empty
  bool CodecTried = false, Draining = false;
  Integer NextPacket = 0, NextOut = 0;

  ~TImpl() { CloseCodec(); }
  void CloseCodec() {
    // Nothing was opened without the libraries: nothing of theirs to call.
    if (!Sws && !Packet && !Frame && !Codec) return;
    SwScale().sws_freeContext(Sws);
    Sws = nullptr;
    FFmpeg().av_packet_free(&Packet);
    FFmpeg().av_frame_free(&Frame);
    FFmpeg().avcodec_free_context(&Codec);
  }

  bool Fail(const std::string& Why) {
    Error = "AVI: " + Why;
    return false;
  }
  bool Parse();
  void ParseHeaderList(TZVBinaryReader& R, Int64 End);
  void ParseStreamList(TZVBinaryReader& R, Int64 End, Integer Number);
  void ParseSuperIndex(TZVBinaryReader& R, Int64 End);
  bool CheckFormat();
  void AddFrame(Int64 Offset, Int64 Size, bool Key);
  void ReadStdIndexes(TZVBinaryReader& R);
  void ReadIdx1(TZVBinaryReader& R);
  void WalkMovi(TZVBinaryReader& R, Int64 Start, Int64 End);
  bool ReadChunk(Integer Index);
  Integer LastStoredFrame(Integer Index) const;
  Integer KeyFrameBefore(Integer Index) const;
  bool RawFrame(Integer Index, std::vector<Byte>& Dib);
  bool RunLengthFrame(Integer Index, std::vector<Byte>& Dib);
  bool JPEGFrame(Integer Index, std::vector<Byte>& Dib);
  bool OpenCodec();
  bool SetCodecPrivateData();
  bool SendCodecPacket(Integer Index);
  bool CodecFrame(Integer Index, std::vector<Byte>& Dib);
  void ConvertCodecFrame(std::vector<Byte>& Dib);
};
ZV_GCC_WARNING_ON

bool TZVAVIFile::TImpl::Parse() {
  TZVBinaryReader r(Stream.get());
  FileSize = r.Remaining();
  if (FileSize < 12 || r.U32LE() != ZVFourCC("RIFF")) return Fail("no RIFF header");
  const Int64 riffSize = r.U32LE();
  if (r.U32LE() != ZVFourCC("AVI ")) return Fail("not an AVI file");
  Int64 end = AVIChunkEnd(12, riffSize - 4, FileSize);
  // The first RIFF holds the headers; OpenDML files go on with further "AVIX" RIFFs of frames.
  for (bool first = true;; first = false) {
    WalkAVIChunks(r, end, [&](uint32_t Id, Int64 Data, Int64 End) {
      if (Id == ZVFourCC("idx1") && first) {
        Idx1Start = Data, Idx1End = End;
        return;
      }
      if (Id != ZVFourCC("LIST") || End - Data < 4) return;
      const uint32_t type = r.U32LE();
      if (type == ZVFourCC("hdrl") && first) ParseHeaderList(r, End);
      else if (type == ZVFourCC("movi")) Movi.push_back({Data + 4, End});
    });
    if (!r.Ok()) return Fail("damaged chunk structure");
    const Int64 next = end + (end & 1);
    if (next + 12 > FileSize || !r.SeekTo(next)) break;
    if (r.U32LE() != ZVFourCC("RIFF")) break;
    const Int64 size = r.U32LE();
    if (r.U32LE() != ZVFourCC("AVIX")) break;
    end = AVIChunkEnd(next + 12, size - 4, FileSize);
  }
  if (StreamNumber < 0) return Fail("no video stream");
  if (!CheckFormat()) return false;
  if (Movi.empty()) return Fail("no \"movi\" list");
  if (!StdIndexes.empty()) ReadStdIndexes(r);
  else if (Idx1Start >= 0) ReadIdx1(r);
  if (Frames.empty())
    for (const TAVIRange& m : Movi) WalkMovi(r, m.Start, m.End);
  if (OpenDMLFrames > Info.Length) Info.Length = OpenDMLFrames;
  return true;
}

void TZVAVIFile::TImpl::ParseHeaderList(TZVBinaryReader& R, Int64 End) {
  Integer number = 0;
  WalkAVIChunks(R, End, [&](uint32_t Id, Int64 Data, Int64 ChunkEnd) {
    if (Id != ZVFourCC("LIST") || ChunkEnd - Data < 4) return;
    const uint32_t type = R.U32LE();
    if (type == ZVFourCC("strl")) {
      ParseStreamList(R, ChunkEnd, number++);
    } else if (type == ZVFourCC("odml")) {
      WalkAVIChunks(R, ChunkEnd, [&](uint32_t Sub, Int64 D, Int64 E) {
        if (Sub == ZVFourCC("dmlh") && E - D >= 4) OpenDMLFrames = R.U32LE();
      });
    }
  });
}

void TZVAVIFile::TImpl::ParseStreamList(TZVBinaryReader& R, Int64 End, Integer Number) {
  bool chosen = false;
  WalkAVIChunks(R, End, [&](uint32_t Id, Int64 Data, Int64 ChunkEnd) {
    const Int64 size = ChunkEnd - Data;
    if (Id == ZVFourCC("strh") && size >= 36 && StreamNumber < 0 && Number < 100) {
      if (R.U32LE() != ZVFourCC("vids")) return;
      Info.Handler = R.U32LE();
      R.Skip(12);  // flags, priority, language, initial frames
      Info.Scale = R.U32LE();
      Info.Rate = R.U32LE();
      R.Skip(4);  // start
      Info.Length = R.U32LE();
      StreamNumber = Number;
      chosen = true;
    } else if (Id == ZVFourCC("strf") && chosen && Format.empty()) {
      if (size > kAVIMaxFormatSize) return;
      Format = R.TakeBytes(size);
    } else if (Id == ZVFourCC("indx") && chosen) {
      ParseSuperIndex(R, ChunkEnd);
    }
  });
}

// An OpenDML index of indexes: where the stream's "ix##" chunks are.
void TZVAVIFile::TImpl::ParseSuperIndex(TZVBinaryReader& R, Int64 End) {
  if (End - R.Position() < 24) return;
  const uint16_t longs = R.U16LE();
  R.Skip(1);
  const Byte type = R.U8();
  const Int64 count = R.U32LE();
  R.Skip(16);  // chunk id, reserved
  if (type != 0 || longs != 4 || count > (End - R.Position()) / 16) return;
  for (Int64 i = 0; i < count; ++i) {
    const Int64 offset = Int64(R.U64LE() & 0x7FFFFFFFFFFFFFFF);
    const Int64 size = R.U32LE();
    R.Skip(4);  // duration
    if (offset >= 0 && offset + 8 <= FileSize && size <= FileSize - offset) StdIndexes.push_back({offset, size});
  }
}

bool TZVAVIFile::TImpl::CheckFormat() {
  if (Format.size() < size_t(kAVIDibHeaderSize)) return Fail("video format shorter than its information header");
  const Byte* f = Format.data();
  Width = Integer(ZVLoadLE32(f + 4));
  Height = Integer(ZVLoadLE32(f + 8));
  Bits = ZVLoadLE16(f + 14);
  Compression = ZVLoadLE32(f + 16);
  const Int64 rows = Height < 0 ? -Int64(Height) : Int64(Height);
  if (!ZVImageSizeWithinLimits(Width, rows))
    return Fail("frame size " + std::to_string(Width) + " x " + std::to_string(Height) + " out of range");
  const uint32_t c = Compression;
  if ((c == 0 && (Bits == 1 || Bits == 4 || Bits == 8 || Bits == 16 || Bits == 24 || Bits == 32)) ||
      (c == 3 && (Bits == 16 || Bits == 32)))
    Kind = TAVIFrameKind::Raw;
  else if (c == 1 && Bits == 8) Kind = TAVIFrameKind::RLE8;
  else if (c == 2 && Bits == 4) Kind = TAVIFrameKind::RLE4;
  else if (c == ZVFourCC("MJPG") || c == ZVFourCC("mjpg") || c == ZVFourCC("AVRn") || c == ZVFourCC("dmb1"))
    Kind = TAVIFrameKind::JPEG;
  else Kind = TAVIFrameKind::Codec;
  return true;
}

void TZVAVIFile::TImpl::AddFrame(Int64 Offset, Int64 Size, bool Key) {
  TAVIFrameEntry e;
  e.Key = Key;
  // A frame must lie inside one of the "movi" lists; an entry pointing elsewhere is kept as a
  // frame that cannot be read, so the numbering of the frames after it stays right.
  for (const TAVIRange& m : Movi)
    if (Offset >= m.Start && Size >= 0 && Size <= m.End - Offset) {
      e.Offset = Offset;
      e.Size = uint32_t(Size);
      break;
    }
  Frames.push_back(e);
}

void TZVAVIFile::TImpl::ReadStdIndexes(TZVBinaryReader& R) {
  for (const auto& [offset, size] : StdIndexes) {
    if (!R.SeekTo(offset)) continue;
    R.Skip(4);
    const Int64 length = std::min<Int64>(R.U32LE(), size - 8);
    if (length < 24) continue;
    const uint16_t longs = R.U16LE();
    R.Skip(1);
    const Byte type = R.U8();
    const Int64 count = R.U32LE();
    R.Skip(4);  // chunk id
    const Int64 base = Int64(R.U64LE() & 0x7FFFFFFFFFFFFFFF);
    R.Skip(4);
    if (type != 1 || longs != 2 || count > (std::min(length, FileSize - R.Position()) - 24 + 24) / 8) continue;
    for (Int64 i = 0; i < count && R.Ok(); ++i) {
      const uint32_t at = R.U32LE(), bytes = R.U32LE();
      if (Int64(Frames.size()) >= FileSize / 8) return;  // more frames than the file can hold
      AddFrame(base + at, bytes & ~kAVIStdIndexDelta, !(bytes & kAVIStdIndexDelta));
    }
  }
  if (!R.Ok()) Frames.clear();
}

void TZVAVIFile::TImpl::ReadIdx1(TZVBinaryReader& R) {
  if (!R.SeekTo(Idx1Start)) return;
  const Int64 count = (Idx1End - Idx1Start) / 16;
  // Offsets count from the "movi" list's type code in most files, from the file's start in some:
  // the first frame entry tells which by the chunk id found there.
  const Int64 moviBase = Movi.front().Start - 4;
  Int64 base = -1;
  for (Int64 i = 0; i < count && R.Ok(); ++i) {
    const uint32_t id = R.U32LE(), flags = R.U32LE();
    const Int64 offset = R.U32LE(), size = R.U32LE();
    if (!AVIIsFrameChunk(id, StreamNumber)) continue;
    if (base < 0) {
      const Int64 back = R.Position();
      base = moviBase;
      Byte head[4];
      if (R.SeekTo(moviBase + offset) && R.TakeUpTo(head, 4) == 4 && ZVLoadLE32(head) == id) base = moviBase;
      else if (R.SeekTo(offset) && R.TakeUpTo(head, 4) == 4 && ZVLoadLE32(head) == id) base = 0;
      if (!R.SeekTo(back)) return;
    }
    AddFrame(base + offset + 8, size, (flags & kAVIIndexKeyFrame) != 0);
  }
  if (!R.Ok()) Frames.clear();
}

void TZVAVIFile::TImpl::WalkMovi(TZVBinaryReader& R, Int64 Start, Int64 End) {
  if (!R.SeekTo(Start)) return;
  WalkAVIChunks(R, End, [&](uint32_t Id, Int64 Data, Int64 ChunkEnd) {
    if (Id == ZVFourCC("LIST") && ChunkEnd - Data >= 4) {
      if (R.U32LE() == ZVFourCC("rec "))
        WalkAVIChunks(R, ChunkEnd, [&](uint32_t Sub, Int64 D, Int64 E) {
          if (AVIIsFrameChunk(Sub, StreamNumber)) AddFrame(D, E - D, Frames.empty());
        });
    } else if (AVIIsFrameChunk(Id, StreamNumber)) {
      // Without an index there are no key-frame marks: only the first frame is taken as one.
      AddFrame(Data, ChunkEnd - Data, Frames.empty());
    }
  });
}

bool TZVAVIFile::TImpl::ReadChunk(Integer Index) {
  const TAVIFrameEntry& e = Frames[size_t(Index)];
  if (e.Offset < 0) return false;
  Chunk.resize(e.Size);
  Stream->Seek(e.Offset, soBeginning);
  return e.Size == 0 || Stream->Read(Chunk.data(), e.Size) == Int64(e.Size);
}

// An empty chunk repeats the frame before it.
Integer TZVAVIFile::TImpl::LastStoredFrame(Integer Index) const {
  while (Index >= 0 && Frames[size_t(Index)].Offset >= 0 && Frames[size_t(Index)].Size == 0) --Index;
  return Index;
}

Integer TZVAVIFile::TImpl::KeyFrameBefore(Integer Index) const {
  while (Index > 0 && !Frames[size_t(Index)].Key) --Index;
  return Index;
}

bool TZVAVIFile::TImpl::RawFrame(Integer Index, std::vector<Byte>& Dib) {
  Index = LastStoredFrame(Index);
  if (Index < 0 || !ReadChunk(Index)) return false;
  const Int64 rows = Height < 0 ? -Int64(Height) : Int64(Height);
  if (Int64(Chunk.size()) < ZVRowLength64(Width, Bits, 32) * rows) return false;
  Dib.assign(Format.begin(), Format.end());
  ZVStoreLE32(Dib.data(), kAVIDibHeaderSize);
  ZVStoreLE32(Dib.data() + 20, uint32_t(Chunk.size()));
  if (ZVLoadLE32(Format.data()) > uint32_t(kAVIDibHeaderSize)) {
    // A longer information header: the table or masks follow it; our blocks carry 40 bytes.
    const size_t skip = std::min<size_t>(ZVLoadLE32(Format.data()), Format.size());
    Dib.resize(kAVIDibHeaderSize);
    Dib.insert(Dib.end(), Format.begin() + Int64(skip), Format.end());
  }
  Dib.insert(Dib.end(), Chunk.begin(), Chunk.end());
  return true;
}

bool TZVAVIFile::TImpl::RunLengthFrame(Integer Index, std::vector<Byte>& Dib) {
  const bool four = Kind == TAVIFrameKind::RLE4;
  const size_t tableAt = std::min<size_t>(ZVLoadLE32(Format.data()), Format.size());
  const uint32_t used = ZVLoadLE32(Format.data() + 32);
  const Integer colours = Integer(
      std::min<size_t>({(Format.size() - tableAt) / 4, used ? size_t(used) : size_t(256), size_t(four ? 16 : 256)}));
  const Integer rows = Height < 0 ? -Height : Height;
  Integer from = KeyFrameBefore(Index);
  if (!Picture || PictureFrame < from || PictureFrame > Index) {
    Picture = std::make_unique<TZVBitmap>(Width, rows, zv8p);
    if (Picture->GetWidth() != Width) return false;
    for (Integer y = 0; y < rows; ++y) std::memset(Picture->GetScanline(y), 0, size_t(Picture->GetRowLen()));
    PictureFrame = from - 1;
  }
  TZVAbortFlag aborting{false};
  TZVProgressRecord progress;
  progress.Aborting = &aborting;
  for (Integer i = PictureFrame + 1; i <= Index; ++i) {
    PictureFrame = -1;  // a frame that fails leaves the picture unusable
    if (!ReadChunk(i)) return false;
    if (four) DecodeRLE4ToIndex(Chunk.data(), Int64(Chunk.size()), Picture.get(), Height < 0, progress, colours);
    else DecodeRLE8ToIndex(Chunk.data(), Int64(Chunk.size()), Picture.get(), Height < 0, progress, colours);
    PictureFrame = i;
  }
  const Integer bits = four ? 4 : 8;
  const Int64 rowLen = ZVRowLength64(Width, bits, 32);
  const size_t pixelsAt = size_t(kAVIDibHeaderSize) + 4 * size_t(colours);
  Dib.assign(pixelsAt + size_t(rowLen * rows), 0);
  PutAVIDibHeader(Dib.data(), Width, rows, bits, colours, rowLen * rows);
  std::memcpy(Dib.data() + kAVIDibHeaderSize, Format.data() + tableAt, 4 * size_t(colours));
  for (Integer i = 0; i < rows; ++i) {
    const auto* s = static_cast<const Byte*>(Picture->constScanLine(rows - 1 - i));
    Byte* d = Dib.data() + pixelsAt + size_t(rowLen * i);
    if (!four) std::memcpy(d, s, size_t(Width));
    else
      for (Integer x = 0; x < Width; ++x) d[x / 2] |= Byte((x & 1) ? (s[x] & 15) : (s[x] & 15) << 4);
  }
  return true;
}

// A 24-bit packed DIB of a zv24RGB image.
static void AVIDibFrom24Bit(TZVBitmap& Image, std::vector<Byte>& Dib) {
  const Integer w = Image.GetWidth(), h = Image.GetHeight();
  const Int64 rowLen = ZVRowLength64(w, 24, 32);
  Dib.resize(size_t(kAVIDibHeaderSize + rowLen * h));
  PutAVIDibHeader(Dib.data(), w, h, 24, 0, rowLen * h);
  for (Integer i = 0; i < h; ++i)
    std::memcpy(Dib.data() + kAVIDibHeaderSize + rowLen * i, Image.constScanLine(h - 1 - i), size_t(w) * 3);
}

bool TZVAVIFile::TImpl::JPEGFrame(Integer Index, std::vector<Byte>& Dib) {
  Index = LastStoredFrame(Index);
  if (Index < 0 || !ReadChunk(Index) || Chunk.empty()) return false;
  if (!JPEGImage) JPEGImage = std::make_unique<TZVBitmap>();
  TZVAbortFlag aborting{false};
  TZVProgressRecord progress;
  progress.Aborting = &aborting;
  TZVMemStream stream(Chunk.data(), Int64(Chunk.size()));
  TZVJPEGReadOptions o;
  o.WithMetadata = false;
  o.ApplyColorProfile = false;
  o.ReadICCProfile = false;
  ReadJPEGStream(&stream, nullptr, JPEGImage.get(), &JPEGParams, progress, o);
  if (aborting || JPEGImage->GetWidth() <= 0) return false;
  if (JPEGImage->PixelFormat() != zv24RGB) JPEGImage->ConvertPixelFormat(zv24RGB);
  AVIDibFrom24Bit(*JPEGImage, Dib);
  return true;
}

bool TZVAVIFile::TImpl::OpenCodec() {
  if (Codec) return true;
  if (CodecTried) return false;  // the reason stays in Error
  CodecTried = true;
  if (std::string missing; !FFmpegReady(missing)) return Fail(missing);
  const AVCodecTag* const tags[] = {FFmpeg().avformat_get_riff_video_tags(), nullptr};
  AVCodecID id = FFmpeg().av_codec_get_id(tags, Compression);
  // The stream header's code when the format's is unknown (0 there means uncompressed, no codec).
  if (id == AV_CODEC_ID_NONE && Info.Handler != 0) id = FFmpeg().av_codec_get_id(tags, Info.Handler);
  const AVCodec* decoder = id == AV_CODEC_ID_NONE ? nullptr : FFmpeg().avcodec_find_decoder(id);
  if (!decoder) return Fail("no decoder for the frames' codec \"" + AVIFourCCText(Compression) + "\"");
  Codec = FFmpeg().avcodec_alloc_context3(decoder);
  Frame = FFmpeg().av_frame_alloc();
  Packet = FFmpeg().av_packet_alloc();
  if (!Codec || !Frame || !Packet) return Fail("out of memory");
  Codec->width = Width;
  Codec->height = Height < 0 ? -Height : Height;
  Codec->codec_tag = Compression;
  Codec->bits_per_coded_sample = Bits;
  Codec->thread_count = 1;
  if (!SetCodecPrivateData()) {
    CloseCodec();
    return Fail("out of memory");
  }
  if (const int rc = FFmpeg().avcodec_open2(Codec, decoder, nullptr); rc < 0) {
    CloseCodec();
    return Fail("the frames' codec \"" + AVIFourCCText(Compression) + "\" cannot be opened: " + AVErrorText(rc));
  }
  return true;
}

// The codec's own data is everything after the 40-byte information header, whatever the header's
// size field says: writers count that data in it (ffmpeg's HuffYUV tables, for one), and a decoder
// that goes without it decodes noise. For 8 bits or fewer the colour table is the end of that data,
// handed to the decoder with the key frames.
bool TZVAVIFile::TImpl::SetCodecPrivateData() {
  const size_t n = Format.size() - size_t(kAVIDibHeaderSize);
  if (n > 0) {
    Codec->extradata = static_cast<uint8_t*>(FFmpeg().av_mallocz(n + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!Codec->extradata) return false;
    std::memcpy(Codec->extradata, Format.data() + kAVIDibHeaderSize, n);
    Codec->extradata_size = int(n);
  }
  if (Bits < 1 || Bits > 8 || n < 4) return true;
  const size_t colours = std::min<size_t>(size_t(1) << Bits, n / 4);
  const Byte* table = Format.data() + Format.size() - 4 * colours;
  CodecPalette.assign(AVPALETTE_SIZE, 0);
  for (size_t i = 0; i < colours; ++i) {
    const uint32_t argb = 0xFF000000u | ZVLoadLE32(table + 4 * i);
    std::memcpy(CodecPalette.data() + 4 * i, &argb, 4);  // the decoder reads native 32-bit words
  }
  return true;
}

// Hands frame Index's chunk to the decoder; false, with the reason, when it cannot be read or
// the decoder refuses it.
bool TZVAVIFile::TImpl::SendCodecPacket(Integer Index) {
  if (!ReadChunk(Index)) return Fail("frame " + std::to_string(Index) + " cannot be read from the file");
  if (const int rc = FFmpeg().av_new_packet(Packet, int(Chunk.size())); rc < 0) return Fail(AVErrorText(rc));
  std::memcpy(Packet->data, Chunk.data(), Chunk.size());
  if (Frames[size_t(Index)].Key) {
    Packet->flags |= AV_PKT_FLAG_KEY;
    if (!CodecPalette.empty()) {
      uint8_t* pal = FFmpeg().av_packet_new_side_data(Packet, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
      if (pal) std::memcpy(pal, CodecPalette.data(), AVPALETTE_SIZE);
    }
  }
  const int sent = FFmpeg().avcodec_send_packet(Codec, Packet);
  FFmpeg().av_packet_unref(Packet);
  // Damaged data is the decoder's to conceal (or to refuse when the frame comes out).
  if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
    return Fail("the decoder refused frame " + std::to_string(Index) + ": " + AVErrorText(sent));
  return true;
}

// Frames come out in the order their chunks go in; reading on from the last frame continues the
// decoder, anything else starts again at the key frame before the wanted one.
bool TZVAVIFile::TImpl::CodecFrame(Integer Index, std::vector<Byte>& Dib) {
  if (!OpenCodec()) return false;
  const Integer key = KeyFrameBefore(Index);
  if (Draining || NextOut < key || NextOut > Index || NextPacket < NextOut) {
    FFmpeg().avcodec_flush_buffers(Codec);
    NextPacket = NextOut = key;
    Draining = false;
  }
  for (;;) {
    const int rc = FFmpeg().avcodec_receive_frame(Codec, Frame);
    if (rc == 0) {
      const Integer got = NextOut++;
      if (got == Index) {
        ConvertCodecFrame(Dib);
        FFmpeg().av_frame_unref(Frame);
        return true;
      }
      FFmpeg().av_frame_unref(Frame);
      continue;
    }
    if (rc != AVERROR(EAGAIN)) {
      if (rc != AVERROR_EOF) Fail("frame " + std::to_string(Index) + " does not decode: " + AVErrorText(rc));
      else Fail("the decoder gave no frame " + std::to_string(Index));
      break;
    }
    if (NextPacket < Integer(Frames.size())) {
      const Integer i = NextPacket++;
      const TAVIFrameEntry& e = Frames[size_t(i)];
      if (e.Offset >= 0 && e.Size == 0) {  // a repeated frame: the decoder gets nothing, the count goes on
        if (NextOut == Index && i == Index && NextOut > key) return false;
        continue;
      }
      if (!SendCodecPacket(i)) break;
    } else if (!Draining) {
      Draining = true;
      FFmpeg().avcodec_send_packet(Codec, nullptr);
    } else {
      Fail("the decoder gave no frame " + std::to_string(Index));
      break;
    }
  }
  NextOut = -1;  // start over next time
  return false;
}

void TZVAVIFile::TImpl::ConvertCodecFrame(std::vector<Byte>& Dib) {
  const Integer w = Frame->width, h = Frame->height;
  // The decoder's frame size comes from the stream: it passes the library's limit before it sizes the picture.
  if (!ZVImageSizeWithinLimits(w, h))
    throw EZVException("AVI: a decoded frame of " + std::to_string(w) + " x " + std::to_string(h) +
                       " pixels lies outside the library's limits");
  const Int64 rowLen = ZVRowLength64(w, 24, 32);
  Dib.resize(size_t(kAVIDibHeaderSize + rowLen * h));
  PutAVIDibHeader(Dib.data(), w, h, 24, 0, rowLen * h);
  Sws = SwScale().sws_getCachedContext(Sws, w, h, AVPixelFormat(Frame->format), w, h, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr,
                             nullptr, nullptr);
  if (!Sws) throw EZVException("AVI: the frame's pixel format cannot be converted");
  // Bottom-up rows: start at the last row and step backwards.
  uint8_t* dst[4] = {Dib.data() + kAVIDibHeaderSize + rowLen * (h - 1), nullptr, nullptr, nullptr};
  const int stride[4] = {-int(rowLen), 0, 0, 0};
  SwScale().sws_scale(Sws, Frame->data, Frame->linesize, 0, h, dst, stride);
}

TZVAVIFile::TZVAVIFile() : F(std::make_unique<TImpl>()) {}
TZVAVIFile::~TZVAVIFile() = default;

bool TZVAVIFile::Open(const std::string& FileName) {
  std::unique_ptr<TStream> s;
  try {
    s = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  } catch (const std::exception& e) {
    F->Error = std::string("AVI: ") + e.what();
    return false;
  }
  return OpenStream(std::move(s));
}

bool TZVAVIFile::OpenStream(std::unique_ptr<TStream> Stream) {
  F = std::make_unique<TImpl>();
  F->Stream = std::move(Stream);
  F->Stream->Seek(0, soBeginning);
  try {
    if (F->Parse()) return true;
  } catch (const std::exception& e) {
    F->Error = std::string("AVI: ") + e.what();
  }
  F->Stream.reset();
  return false;
}

const TZVAVIStreamInfo& TZVAVIFile::Info() const { return F->Info; }
Integer TZVAVIFile::IndexedFrames() const { return Integer(F->Frames.size()); }
const std::vector<Byte>& TZVAVIFile::Format() const { return F->Format; }
const std::string& TZVAVIFile::Error() const { return F->Error; }

bool TZVAVIFile::GetFrame(Integer Index, std::vector<Byte>& Dib) {
  if (!F->Stream || Index < 0 || Index >= Integer(F->Frames.size())) return false;
  if (F->Kind != TAVIFrameKind::Codec || F->Codec) F->Error.clear();  // a codec that failed to open keeps its reason
  try {
    switch (F->Kind) {
      case TAVIFrameKind::Raw: return F->RawFrame(Index, Dib);
      case TAVIFrameKind::RLE8:
      case TAVIFrameKind::RLE4: return F->RunLengthFrame(Index, Dib);
      case TAVIFrameKind::JPEG: return F->JPEGFrame(Index, Dib);
      case TAVIFrameKind::Codec: return F->CodecFrame(Index, Dib);
    }
  } catch (const std::exception& e) {
    F->Error = std::string("AVI: frame ") + std::to_string(Index) + ": " + e.what();
  }
  return false;
}
