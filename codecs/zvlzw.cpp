#include "zvlzw.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>
#include "Classes.h"
#include "zvioparams.h"
#include "zvsettings.h"

namespace {

constexpr int kMaxCodes = 4096;
constexpr int kHashSize = 5003;  // a prime about 22% larger than the table
constexpr int kHashShift = 4;    // 8 - the doublings of 5003 needed to reach 65536
constexpr int kBlockBytes = 254;

// ---- the string table of both decoders: prefix, last and first byte and length per code ----

struct TStringTable {
  std::array<Word, kMaxCodes> Prefix{};
  std::array<Byte, kMaxCodes> Suffix{};
  std::array<Byte, kMaxCodes> First{};
  std::array<Word, kMaxCodes> Length{};

  void InitLiterals(int Count) {
    for (int i = 0; i < Count; ++i) {
      Prefix[i] = 0;
      Suffix[i] = First[i] = static_cast<Byte>(i);
      Length[i] = 1;
    }
  }
  void Set(int Code, int PrefixCode, Byte Last) {
    Prefix[Code] = static_cast<Word>(PrefixCode);
    Suffix[Code] = Last;
    First[Code] = First[PrefixCode];
    Length[Code] = static_cast<Word>(Length[PrefixCode] + 1);
  }
  // Writes the string of Code to Out[0 .. Length - 1], last byte first.
  void Write(int Code, Byte* Out) const {
    for (int i = Length[Code] - 1; i >= 0; --i) {
      Out[i] = Suffix[Code];
      Code = Prefix[Code];
    }
  }
};

// ---- GIF decoding ----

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

std::vector<Byte> GatherSubBlocks(TStream* Stream) {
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

class TGifDecoder {
 public:
  TGifDecoder(int MinCodeSize, const std::vector<Byte>& Data, TGifOutput& Out)
      : FMin(MinCodeSize), FClear(1 << MinCodeSize), FEnd(FClear + 1), FData(Data), FOut(Out) {
    FTable->InitLiterals(FClear + 2);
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
    FTable->Write(Code, FStack.data());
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
  std::unique_ptr<TStringTable> FTable = std::make_unique<TStringTable>();
  std::array<Byte, kMaxCodes + 1> FStack{};
  Int64 FBitPos = 0;
  int FWidth = 0, FNext = 0, FLimit = 0, FPrev = -1;
  bool FDone = false;
};

// The codes after a clear code; false for an end code right after it while data remains.
bool TGifDecoder::AfterClear() {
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

bool TGifDecoder::Run() {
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
      if (FNext < kMaxCodes) Add(FPrev, FTable->First[code]);
    } else if (code == FNext && FNext < kMaxCodes) {
      Add(FPrev, FTable->First[FPrev]);
      Emit(code);
    } else {
      return false;
    }
    FPrev = code;
  }
  return true;
}

// ---- the encoders (both formats) ----

class TLZWEncoder {
 public:
  // Gif: codes least significant bit first in sub-blocks; else TIFF's most significant bit first.
  TLZWEncoder(TStream* Stream, int InitBits, bool Gif)
      : FStream(Stream), FGif(Gif), FInitBits(InitBits), FClear(1 << (InitBits - 1)), FEnd(FClear + 1),
        FLimit(Gif ? kMaxCodes : kMaxCodes - 2) {
    FHash.fill(-1);
    SetWidth(InitBits);
    FFree = FClear + 2;
    Output(FClear);
  }
  void Put(Byte C) {
    if (FPrefix < 0) {
      FPrefix = C;
      return;
    }
    const Integer key = (Integer(C) << 12) + FPrefix;
    int i = (int(C) << kHashShift) ^ FPrefix;
    if (FHash[i] == key) {
      FPrefix = FCodes[i];
      return;
    }
    if (FHash[i] >= 0 && Probe(key, i)) return;
    Output(FPrefix);
    if (FFree < FLimit) {
      FCodes[i] = static_cast<Word>(FFree++);
      FHash[i] = key;
    } else {
      FHash.fill(-1);
      FFree = FClear + 2;
      FClearFlag = true;
      Output(FClear);
    }
    FPrefix = C;
  }
  void Finish();

 private:
  // Looks for Key from slot I on; true when found (the prefix taken), else I is an empty slot.
  bool Probe(Integer Key, int& I) {
    const int step = I == 0 ? 1 : kHashSize - I;
    for (;;) {
      I -= step;
      if (I < 0) I += kHashSize;
      if (FHash[I] == Key) {
        FPrefix = FCodes[I];
        return true;
      }
      if (FHash[I] < 0) return false;
    }
  }
  void SetWidth(int Bits) {
    FBits = Bits;
    FMaxCode = FGif && Bits == 12 ? kMaxCodes : (1 << Bits) - 1;
  }
  void Output(int Code);
  void PutByte(Byte B) {
    FBuf[FCount++] = B;
    if (FCount == kBlockBytes) FlushBlock();
  }
  void FlushBlock() {
    if (FCount == 0) return;
    if (FGif) {
      const Byte length = static_cast<Byte>(FCount);
      FStream->WriteBuffer(&length, 1);
    }
    FStream->WriteBuffer(FBuf.data(), FCount);
    FCount = 0;
  }

  TStream* FStream;
  const bool FGif;
  const int FInitBits, FClear, FEnd, FLimit;
  std::array<Integer, kHashSize> FHash{};
  std::array<Word, kHashSize> FCodes{};
  std::array<Byte, kBlockBytes> FBuf{};
  int FCount = 0, FBits = 0, FMaxCode = 0, FFree = 0, FPrefix = -1, FAccBits = 0;
  uint32_t FAcc = 0;
  bool FClearFlag = false;
};

void TLZWEncoder::Output(int Code) {
  if (FGif) {
    FAcc |= uint32_t(Code) << FAccBits;
    FAccBits += FBits;
    for (; FAccBits >= 8; FAccBits -= 8, FAcc >>= 8) PutByte(static_cast<Byte>(FAcc));
  } else {
    FAcc |= uint32_t(Code) << (32 - FAccBits - FBits);
    FAccBits += FBits;
    for (; FAccBits >= 8; FAccBits -= 8, FAcc <<= 8) PutByte(static_cast<Byte>(FAcc >> 24));
  }
  if (FClearFlag) {
    SetWidth(FInitBits);
    FClearFlag = false;
  } else if (FGif ? FFree > FMaxCode : (FFree >= FMaxCode && FBits < 12)) {
    SetWidth(FBits + 1);
  }
}

void TLZWEncoder::Finish() {
  if (FPrefix >= 0) Output(FPrefix);
  Output(FEnd);
  if (FAccBits > 0) PutByte(static_cast<Byte>(FGif ? FAcc : FAcc >> 24));
  FlushBlock();
}

// ---- TIFF decoding ----

Byte ReverseBits(Byte B) {
  B = static_cast<Byte>((B & 0xF0) >> 4 | (B & 0x0F) << 4);
  B = static_cast<Byte>((B & 0xCC) >> 2 | (B & 0x33) << 2);
  return static_cast<Byte>((B & 0xAA) >> 1 | (B & 0x55) << 1);
}

}  // namespace

struct TZVTIFFLZWDecoder {
  const Byte* Data = nullptr;
  Int64 Length = 0, BitPos = 0;
  bool Reverse = false;
  Integer RowBytes = 0;
  std::vector<Byte> Out;
  Int64 Count = 0, Taken = 0;
  int Prev = -1, Next = 258, Width = 9;
  bool Ended = false, Error = false;
  TStringTable Table;

  Byte DataByte(Int64 I) const { return Reverse ? ReverseBits(Data[I]) : Data[I]; }
  // The next code, or -1 past the end of the strip's bytes.
  int ReadCode() {
    if (BitPos + Width > Length * 8) return -1;
    const Int64 byte = BitPos >> 3;
    uint32_t v = 0;
    for (int i = 0; i < 3; ++i) v = (v << 8) | (byte + i < Length ? DataByte(byte + i) : 0);
    const int code = int((v >> (24 - Width - (BitPos & 7))) & ((1u << Width) - 1));
    BitPos += Width;
    return code;
  }
  void Append(int Code) {
    Table.Write(Code, Out.data() + Count);
    Count += Table.Length[Code];
  }
  bool Add(int PrefixCode, Byte Last) {
    if (Next >= kMaxCodes) return false;
    Table.Set(Next++, PrefixCode, Last);
    if (Next == 511) Width = 10;
    else if (Next == 1023) Width = 11;
    else if (Next == 2047) Width = 12;
    return true;
  }
  bool DecodeCode(int Code);
  bool FillRow();
};

// One code; false on an error (the strip's end sets Ended).
bool TZVTIFFLZWDecoder::DecodeCode(int Code) {
  if (Code == 256) {
    Next = 258;
    Width = 9;
    Code = ReadCode();
    if (Code < 0 || Code == 257) {
      Ended = true;
      return true;
    }
    if (Code >= Next) return false;
    Append(Code);
  } else if (Code == 257 || Code > Next) {
    Ended = true;
    return true;
  } else if (Code < Next) {
    if (Prev >= 0 && Code != 257 && !Add(Prev, Table.First[Code])) return false;
    Append(Code);
  } else {  // the code being defined: previous string + its own first byte
    if (Prev < 0 || !Add(Prev, Table.First[Prev])) return false;
    Append(Code);
  }
  Prev = Code;
  return true;
}

bool TZVTIFFLZWDecoder::FillRow() {
  const Int64 surplus = Count - Taken;
  if (surplus > 0) std::memmove(Out.data(), Out.data() + Taken, size_t(surplus));
  Count = std::max<Int64>(surplus, 0);
  while (Count < RowBytes && !Ended) {
    const int code = ReadCode();
    if (code < 0) Ended = true;
    else if (!DecodeCode(code)) return false;
  }
  if (Count < RowBytes) {  // the strip ended early: the rest of the row is zero
    std::fill(Out.begin() + Count, Out.begin() + RowBytes, Byte(0));
    Count = RowBytes;
  }
  Taken = RowBytes;
  return true;
}

const Byte* DecompressTIFFLZW(const Byte* Data, Int64 DataLength, Integer RowBytes, TZVTIFFLZWDecoder*& State,
                              Integer FillOrder) {
  if (Data == nullptr) {
    delete State;
    State = nullptr;
    return nullptr;
  }
  if (State == nullptr) {
    if (RowBytes < 0 || DataLength < 0) return nullptr;
    auto state = std::make_unique<TZVTIFFLZWDecoder>();
    state->Data = Data;
    state->Length = DataLength;
    state->Reverse = FillOrder == 2;
    state->RowBytes = RowBytes;
    // A row plus the longest string one code can add.
    state->Out.resize(size_t(RowBytes) + kMaxCodes + 1);
    state->Table.InitLiterals(256);
    State = state.release();
  }
  TZVTIFFLZWDecoder& s = *State;
  if (s.Error || RowBytes != s.RowBytes) return nullptr;
  if (!s.FillRow()) {
    s.Error = true;
    return nullptr;
  }
  return s.Out.data();
}

struct TZVTIFFLZWEncoder {
  explicit TZVTIFFLZWEncoder(TStream* Stream) : Coder(Stream, 9, false) {}
  TLZWEncoder Coder;
};

void CompressTIFFLZW(const Byte* Row, Integer Count, TStream* Stream, TZVTIFFLZWEncoder*& State) {
  if (Row == nullptr) {
    if (State == nullptr) return;
    std::unique_ptr<TZVTIFFLZWEncoder> owned(State);
    State = nullptr;
    owned->Coder.Finish();
    return;
  }
  if (State == nullptr) State = new TZVTIFFLZWEncoder(Stream);
  for (Integer i = 0; i < Count; ++i) State->Coder.Put(Row[i]);
}

void DecompressGIFLZW(TStream* Stream, Integer Height, Integer Width, Byte* Buffer, bool Interlaced) {
  const Int64 start = Stream->Position();
  Byte minCodeSize = 0;
  if (Stream->Read(&minCodeSize, 1) != 1 || minCodeSize < 2 || minCodeSize > 9) {
    Stream->SetPosition(start);
    return;
  }
  const std::vector<Byte> data = GatherSubBlocks(Stream);
  TGifOutput out{Buffer, std::max(Width, 0), std::max(Height, 0), Interlaced};
  if (out.Width == 0) out.Height = 0;  // nothing to fill; the data is still checked and passed
  if (!TGifDecoder(minCodeSize, data, out).Run()) Stream->SetPosition(start);
}

void CompressGIFLZW(TStream* Stream, Integer Height, Integer Width, Integer BitsPerPixel, const Byte* Buffer,
                    bool Interlaced) {
  const int m = std::clamp(BitsPerPixel, 2, 8);
  const Byte codeSize = static_cast<Byte>(m);
  Stream->WriteBuffer(&codeSize, 1);
  {
    auto coder = std::make_unique<TLZWEncoder>(Stream, m + 1, true);
    const Byte mask = static_cast<Byte>((1 << m) - 1);
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = Interlaced ? 4 : 1;
    for (int p = 0; p < passes; ++p)
      for (Integer y = Interlaced ? kStart[p] : 0; y < Height; y += Interlaced ? kStep[p] : 1) {
        const Byte* row = Buffer + Int64(y) * Width;
        for (Integer x = 0; x < Width; ++x) coder->Put(row[x] & mask);
      }
    coder->Finish();
  }
  const Byte terminator = 0;
  Stream->WriteBuffer(&terminator, 1);
}

void InstallLZWHooks() {
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  gs->GIFLZWDecompress = reinterpret_cast<TZVCodecHook>(&DecompressGIFLZW);
  gs->GIFLZWCompress = reinterpret_cast<TZVCodecHook>(&CompressGIFLZW);
  gs->TIFFLZWDecompress = reinterpret_cast<TZVCodecHook>(&DecompressTIFFLZW);
  gs->TIFFLZWCompress = reinterpret_cast<TZVCodecHook>(&CompressTIFFLZW);
}

namespace {
template <typename TProc>
TProc HookOf(TZVCodecHook Own, TZVCodecHook Global) {
  return reinterpret_cast<TProc>(Own != nullptr ? Own : Global);
}
}  // namespace

TZVGIFLZWDecompressProc GIFLZWDecompressOf(const TIOParams* Params) {
  return HookOf<TZVGIFLZWDecompressProc>(Params ? Params->GIF_LZWDecompress : nullptr,
                                         GetGlobalSettings()->GIFLZWDecompress);
}
TZVGIFLZWCompressProc GIFLZWCompressOf(const TIOParams* Params) {
  return HookOf<TZVGIFLZWCompressProc>(Params ? Params->GIF_LZWCompress : nullptr, GetGlobalSettings()->GIFLZWCompress);
}
TZVTIFFLZWDecompressProc TIFFLZWDecompressOf(const TIOParams* Params) {
  return HookOf<TZVTIFFLZWDecompressProc>(Params ? Params->TIFF_LZWDecompress : nullptr,
                                          GetGlobalSettings()->TIFFLZWDecompress);
}
TZVTIFFLZWCompressProc TIFFLZWCompressOf(const TIOParams* Params) {
  return HookOf<TZVTIFFLZWCompressProc>(Params ? Params->TIFF_LZWCompress : nullptr,
                                        GetGlobalSettings()->TIFFLZWCompress);
}
