// The decoders copy strings out of their own output; these tests hold them to plain decoders
// that walk each code's chain of prefixes byte by byte, on sound and on damaged data (flipped
// bits, cut strips, clear codes read as codes), in both GIF and TIFF flavours.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>
#include "Classes.h"
#include "zvlzw.h"

namespace zvt_lzw_reference_test {

namespace {
constexpr int kCodes = 4096;

struct TChainTable {
  std::array<Word, kCodes> Prefix{};
  std::array<Byte, kCodes> Suffix{}, First{};
  std::array<Word, kCodes> Length{};
  void Literals(int Count) {
    for (int i = 0; i < Count; ++i) Suffix[i] = First[i] = Byte(i), Length[i] = 1;
  }
  void Set(int Code, int PrefixCode, Byte Last) {
    Prefix[Code] = Word(PrefixCode);
    Suffix[Code] = Last;
    First[Code] = First[PrefixCode];
    Length[Code] = Word(Length[PrefixCode] + 1);
  }
  std::vector<Byte> String(int Code) const {
    std::vector<Byte> s(Length[Code]);
    for (int i = int(s.size()) - 1; i >= 0; --i, Code = Prefix[Code]) s[size_t(i)] = Suffix[Code];
    return s;
  }
};

// GIF: the chain decoder, writing through the same row order as the library's.
// Where the decoded pixels go: rows in plain or interlaced order; rows past the height dropped.
struct TGifOutput {
  static constexpr int kStart[5] = {0, 0, 4, 2, 1};
  static constexpr int kStep[5] = {1, 8, 8, 4, 2};
  Byte* Buffer;
  Integer Width, Height;
  bool Interlaced;
  Integer Col = 0, Row = 0, Pass = 1;

  void Put(const Byte* Data, int Count) {
    for (int i = 0; i < Count; ++i) {
      if (Row < Height) Buffer[Int64(Row) * Width + Col] = Data[i];
      if (++Col == Width) {
        Col = 0;
        NextRow();
      }
    }
  }
  void NextRow() {
    if (!Interlaced) {
      ++Row;
      return;
    }
    Row += kStep[Pass];
    while (Row >= Height && Pass < 4) {
      ++Pass;
      Row = kStart[Pass];
    }
  }
};

[[maybe_unused]] std::vector<Byte> ChainGatherSubBlocks(TStream* Stream) {
  std::vector<Byte> data;
  Byte length = 0;
  while (Stream->Read(&length, 1) == 1 && length != 0) {
    const size_t at = data.size();
    data.resize(at + length);
    const Int64 got = Stream->Read(data.data() + at, length);
    if (got < length) {
      data.resize(at + size_t(got));
      break;
    }
  }
  return data;
}

class TChainGif {
 public:
  TChainGif(int MinCodeSize, const std::vector<Byte>& Data, TGifOutput& Out)
      : FMin(MinCodeSize), FClear(1 << MinCodeSize), FEnd(FClear + 1), FData(Data), FOut(Out) {
    FTable->Literals(FClear + 2);
    Reset();
  }
  // False when the data is broken (the caller restores the stream).
  bool Run();

 private:
  void Reset() {
    FWidth = FMin + 1;
    FNext = FClear + 2;
    FLimit = 1 << FWidth;
  }
  int ReadCode() {
    if (FBitPos + FWidth > Int64(FData.size()) * 8) return -1;
    uint32_t v = 0;
    const Int64 byte = FBitPos >> 3;
    for (int i = 0; i < 3 && byte + i < Int64(FData.size()); ++i) v |= uint32_t(FData[byte + i]) << (8 * i);
    const int code = int((v >> (FBitPos & 7)) & ((1u << FWidth) - 1));
    FBitPos += FWidth;
    return code;
  }
  void Emit(int Code) {
    { const std::vector<Byte> s = FTable->String(Code); std::copy(s.begin(), s.end(), FStack.begin()); }
    FOut.Put(FStack.data(), FTable->Length[Code]);
  }
  void Add(int PrefixCode, Byte Last) {
    FTable->Set(FNext, PrefixCode, Last);
    if (++FNext >= FLimit && FWidth < 12) {
      FLimit <<= 1;
      ++FWidth;
    }
  }
  bool AfterClear();

  const int FMin, FClear, FEnd;
  const std::vector<Byte>& FData;
  TGifOutput& FOut;
  std::unique_ptr<TChainTable> FTable = std::make_unique<TChainTable>();
  std::array<Byte, kCodes + 1> FStack{};
  Int64 FBitPos = 0;
  int FWidth = 0, FNext = 0, FLimit = 0, FPrev = -1;
  bool FDone = false;
};

// The codes after a clear code; false for an end code right after it while data remains.
bool TChainGif::AfterClear() {
  Reset();
  int code;
  do code = ReadCode();
  while (code == FClear);
  if (code < 0) {
    FDone = true;
    return true;
  }
  if (code == FEnd) {
    FDone = true;
    return (FBitPos + 7) / 8 >= Int64(FData.size());
  }
  if (code >= FNext) code = 0;
  Emit(code);
  FPrev = code;
  return true;
}

bool TChainGif::Run() {
  while (!FDone) {
    const int code = ReadCode();
    if (code < 0 || code == FEnd) return true;
    if (code == FClear) {
      if (!AfterClear()) return false;
      continue;
    }
    if (FPrev < 0) {  // data that does not start with a clear code
      if (code >= FClear) return false;
      Emit(code);
    } else if (code < FNext) {
      Emit(code);
      if (FNext < kCodes) Add(FPrev, FTable->First[code]);
    } else if (code == FNext && FNext < kCodes) {
      Add(FPrev, FTable->First[FPrev]);
      Emit(code);
    } else {
      return false;
    }
    FPrev = code;
  }
  return true;
}


// The indexes as GIF data: code size byte, sub-blocks, terminator.
std::vector<Byte> GifData(const std::vector<Byte>& Pixels, Integer Width, Integer Height, bool Interlaced) {
  TMemoryStream s;
  CompressGIFLZW(&s, Height, Width, 8, Pixels.data(), Interlaced);
  const Byte* p = static_cast<const Byte*>(s.Memory());
  return std::vector<Byte>(p, p + s.Size());
}

// Sub-blocks of at most 255 bytes around Codes (a code size byte first).
std::vector<Byte> Blocks(Byte CodeSize, const std::vector<Byte>& Codes) {
  std::vector<Byte> v = {CodeSize};
  for (size_t at = 0; at < Codes.size(); at += 255) {
    const size_t n = std::min<size_t>(255, Codes.size() - at);
    v.push_back(Byte(n));
    v.insert(v.end(), Codes.begin() + Int64(at), Codes.begin() + Int64(at + n));
  }
  v.push_back(0);
  return v;
}

// TIFF: the rows of one strip, zero past its end; empty after an error.
std::vector<Byte> ChainTiff(const std::vector<Byte>& Data, Integer RowBytes, Integer Rows, bool& Failed) {
  TChainTable t;
  t.Literals(256);
  Int64 bit = 0;
  int width = 9, next = 258, prev = -1;
  auto read = [&]() -> int {
    if (bit + width > Int64(Data.size()) * 8) return -1;
    uint32_t v = 0;
    for (Int64 i = 0; i < 3; ++i) v = v << 8 | (bit / 8 + i < Int64(Data.size()) ? Data[size_t(bit / 8 + i)] : 0);
    const int c = int(v >> (24 - width - bit % 8) & ((1u << width) - 1));
    bit += width;
    return c;
  };
  auto add = [&](int P, Byte L) {
    if (next >= kCodes) return false;
    t.Set(next++, P, L);
    width = next >= 2047 ? 12 : next >= 1023 ? 11 : next >= 511 ? 10 : 9;
    return true;
  };
  std::vector<Byte> out;
  const size_t want = size_t(RowBytes) * size_t(Rows);
  bool ended = false;
  Failed = false;
  while (out.size() < want && !ended) {
    int c = read();
    if (c < 0) break;
    auto append = [&](int Code) {
      const std::vector<Byte> s = t.String(Code);
      out.insert(out.end(), s.begin(), s.end());
    };
    if (c == 256) {
      next = 258, width = 9;
      c = read();
      if (c < 0 || c == 257) break;
      if (c >= next) return Failed = true, std::vector<Byte>{};
      if (c < 256) append(c);
    } else if (c == 257 || c > next) {
      ended = true;
      continue;
    } else if (c < next) {
      if (prev >= 0 && !add(prev, t.First[c])) return Failed = true, std::vector<Byte>{};
      append(c);
    } else {
      if (prev < 0 || !add(prev, t.First[prev])) return Failed = true, std::vector<Byte>{};
      append(c);
    }
    prev = c;
  }
  // Rows are handed out whole: a row the strip ends in is finished with zeros.
  out.resize(std::max(want, out.size()), 0);
  out.resize(want);
  return out;
}

// Reads rows through the decoder until it fails; Failed tells whether it did.
std::vector<Byte> FastTiff(const std::vector<Byte>& Data, Integer RowBytes, Integer Rows, bool& Failed) {
  auto exact = std::make_unique<Byte[]>(Data.size() + 1);
  if (!Data.empty()) std::memcpy(exact.get(), Data.data(), Data.size());
  std::vector<Byte> out;
  TZVTIFFLZWDecoder* state = nullptr;
  Failed = false;
  for (Integer r = 0; r < Rows; ++r) {
    const Byte* row = DecompressTIFFLZW(exact.get(), Int64(Data.size()), RowBytes, state, 1);
    if (!row) {
      Failed = true;
      break;
    }
    out.insert(out.end(), row, row + RowBytes);
  }
  DecompressTIFFLZW(nullptr, 0, RowBytes, state, 1);
  return Failed ? std::vector<Byte>{} : out;
}

std::vector<Byte> Picture(size_t Count, unsigned Seed, int Noise) {
  std::mt19937 rng(Seed);
  std::vector<Byte> v(Count);
  for (size_t i = 0; i < Count; ++i) v[i] = Byte(i / 37 * 3 + (Noise && rng() % Noise == 0 ? rng() % 9 : 0));
  return v;
}

std::vector<Byte> TiffStrip(const std::vector<Byte>& Data) {
  TMemoryStream s;
  TZVTIFFLZWEncoder* state = nullptr;
  CompressTIFFLZW(Data.data(), Integer(Data.size()), &s, state);
  CompressTIFFLZW(nullptr, 0, &s, state);
  const Byte* p = static_cast<const Byte*>(s.Memory());
  return std::vector<Byte>(p, p + s.Size());
}

// Flips bits, cuts the end or writes clear codes over 9-bit code places.
std::vector<Byte> Damage(std::vector<Byte> V, std::mt19937& Rng, int Kind) {
  if (V.empty()) return V;
  switch (Kind) {
    case 0:
      for (int k = 0; k < 3; ++k) V[Rng() % V.size()] ^= Byte(1u << (Rng() % 8));
      break;
    case 1: V.resize(Rng() % V.size()); break;
    default:
      for (int k = 0; k < 2; ++k) {
        const size_t at = Rng() % V.size();
        V[at] = 0x80;  // a 9-bit clear code where a code starts on a byte
        if (at + 1 < V.size()) V[at + 1] = Byte(V[at + 1] & 0x7F);
      }
      break;
  }
  return V;
}
}  // namespace

TEST(LzwReference, TiffStripsDecodeAsThePrefixChainsSayOnSoundAndDamagedData) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const Integer rowBytes = Integer(1 + rng() % 3000), rows = Integer(1 + rng() % 12);
    const std::vector<Byte> data = Picture(size_t(rowBytes) * size_t(rows), unsigned(round), int(rng() % 4) * 5);
    std::vector<Byte> strip = TiffStrip(data);
    if (round % 4) strip = Damage(strip, rng, round % 3);
    bool chainFailed = false, fastFailed = false;
    const std::vector<Byte> expected = ChainTiff(strip, rowBytes, rows, chainFailed);
    const std::vector<Byte> got = FastTiff(strip, rowBytes, rows, fastFailed);
    if (round % 4 == 0) {
      EXPECT_EQ(got, data);
    }
    EXPECT_EQ(fastFailed, chainFailed);
    if (!chainFailed) {
      EXPECT_EQ(got, expected);
    }
  }
}

TEST(LzwReference, TiffClearCodesReadAsCodesGiveThePrefixChainsBytes) {
  // 256 256 65 258 258 259: a clear code read as a code, then codes built on its empty string.
  const int codes[] = {256, 256, 65, 258, 258, 259, 66, 257};
  std::vector<Byte> strip;
  uint32_t acc = 0;
  int bits = 0;
  for (int c : codes) {
    acc = acc << 9 | uint32_t(c);
    bits += 9;
    while (bits >= 8) strip.push_back(Byte(acc >> (bits - 8))), bits -= 8;
  }
  if (bits) strip.push_back(Byte(acc << (8 - bits)));
  bool chainFailed = false, fastFailed = false;
  const std::vector<Byte> expected = ChainTiff(strip, 4, 3, chainFailed);
  EXPECT_EQ(FastTiff(strip, 4, 3, fastFailed), expected);
  EXPECT_FALSE(chainFailed);
  EXPECT_FALSE(fastFailed);
}

TEST(LzwReference, GifDataDecodesAsThePrefixChainsSayOnSoundAndDamagedData) {
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const Integer w = Integer(1 + rng() % 300), h = Integer(1 + rng() % 40);
    const bool interlaced = round % 2 == 1;
    const std::vector<Byte> pixels = Picture(size_t(w) * size_t(h), unsigned(round), int(rng() % 4) * 5);
    std::vector<Byte> gif = GifData(pixels, w, h, interlaced);
    // The damage stays behind the code size byte; payload bytes only.
    if (round % 4) {
      const Byte size = gif[0];
      std::vector<Byte> codes;
      for (size_t at = 1; at < gif.size() && gif[at] != 0; at += gif[at] + 1u)
        codes.insert(codes.end(), gif.begin() + Int64(at) + 1, gif.begin() + Int64(at) + 1 + gif[at]);
      gif = Blocks(size, Damage(codes, rng, round % 3));
    }
    // Sizes that differ from the data's: cut and overlong pictures.
    const Integer dw = round % 5 == 0 ? w + 3 : w, dh = round % 7 == 0 ? std::max(1, h - 2) : h;
    std::vector<Byte> expected(size_t(dw) * size_t(dh), 0xAB), got(expected);
    TMemoryStream a, b;
    a.Write(gif.data(), Int64(gif.size()));
    b.Write(gif.data(), Int64(gif.size()));
    a.SetPosition(0);
    b.SetPosition(0);
    {
      Byte size = 0;
      a.Read(&size, 1);
      const std::vector<Byte> data = ChainGatherSubBlocks(&a);
      TGifOutput out{expected.data(), dw, dh, interlaced};
      if (!TChainGif(size, data, out).Run()) a.SetPosition(0);
    }
    DecompressGIFLZW(&b, dh, dw, got.data(), interlaced);
    EXPECT_EQ(b.Position(), a.Position());
    EXPECT_EQ(got, expected);
    if (round % 4 == 0 && dw == w && dh == h) {
      EXPECT_EQ(got, pixels);
    }
  }
}

}  // namespace zvt_lzw_reference_test
