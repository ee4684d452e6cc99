#include "zvlzw.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "CompilerWarnings.h"
#include "private/zvcodecshared.h"
#include "zvcodecframe.h"
#include "zvioparams.h"
#include "zvsettings.h"

namespace {

constexpr int kMaxCodes = 4096;
constexpr int kHashSize = 5003;  // a prime about 22% larger than the table
constexpr int kHashShift = 4;    // 8 - the doublings of 5003 needed to reach 65536
constexpr int kBlockBytes = 254;
constexpr int kTIFFBufferBytes = 65536;

// ---- the string table of both decoders ----
//
// A code's string is its prefix code's string plus one byte. Each string also lies in the
// output already: a new code is the previous code's string, which was just written, followed by
// the first byte written after it. So a code is emitted by copying earlier output, without
// walking its chain of prefixes byte by byte. The chain is kept for the strings that do not lie
// in the output (after a TIFF clear code read as a code, whose string is empty).

struct TStringTable {
  std::array<Word, kMaxCodes> Prefix{};
  std::array<Byte, kMaxCodes> Suffix{};
  std::array<Byte, kMaxCodes> First{};
  std::array<Word, kMaxCodes> Length{};
  std::array<Int64, kMaxCodes> Offset{};  // where the string lies in the output; -1 nowhere

  void InitLiterals(int Count) {
    for (int i = 0; i < Count; ++i) {
      Prefix[i] = 0;
      Suffix[i] = First[i] = static_cast<Byte>(i);
      Length[i] = 1;
      Offset[i] = -1;
    }
  }
  // Code becomes PrefixCode's string, written at PrefixAt, plus Last; Out is the output at logical
  // position Base (the byte after the prefix's string, when written, is at PrefixAt + its length).
  // Checked compares that byte with Last; a caller may leave the comparison out while it knows the
  // table's strings are where their codes were written and start with their first bytes (and then
  // the chain, which only strings that lie nowhere need, is not kept either).
  void Set(int Code, int PrefixCode, Byte Last, Int64 PrefixAt, const Byte* Out, Int64 Base, Int64 Written,
           bool Checked = true) {
    if (Checked) {
      Prefix[Code] = static_cast<Word>(PrefixCode);
      Suffix[Code] = Last;
    }
    First[Code] = First[PrefixCode];
    Length[Code] = static_cast<Word>(Length[PrefixCode] + 1);
    const Int64 end = PrefixAt + Length[PrefixCode];
    Offset[Code] = PrefixAt >= Base && end < Written && (!Checked || Out[end - Base] == Last) ? PrefixAt : -1;
  }
  // Writes the string of Code to Out[0 .. Length - 1], last byte first.
  void WriteChain(int Code, Byte* Out) const {
    for (int i = Length[Code] - 1; i >= 0; --i) {
      Out[i] = Suffix[Code];
      Code = Prefix[Code];
    }
  }
  // Writes the string of Code at Out[At - Base]. With Slack, Out holds kCopySlack bytes past the
  // string that may be written over.
  void Write(int Code, Byte* Out, Int64 Base, Int64 At, bool Slack) const {
    const int n = Length[Code];
    Byte* dst = Out + (At - Base);
    if (n == 1) {
      *dst = Suffix[Code];
    } else if (Offset[Code] < 0) {
      WriteChain(Code, dst);
    } else {
      const Byte* src = Out + (Offset[Code] - Base);
      // The source ends at or before the destination; a short string moves as two 8-byte words
      // (what they carry past the string lands where the next strings go).
      if (Slack && n <= 16) {
        uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + 8, 8);
        std::memcpy(dst, &a, 8);
        std::memcpy(dst + 8, &b, 8);
      } else if (n <= 8) {
        for (int i = 0; i < n; ++i) dst[i] = src[i];
      } else {
        std::memcpy(dst, src, static_cast<size_t>(n));
      }
    }
  }
};

// Bytes past a string that the short copy may write.
constexpr Int64 kCopySlack = 16;

// ---- GIF decoding ----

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

// Decodes into Out, Total bytes in decoding order; codes past Total are still checked.
class TGifDecoder {
 public:
  TGifDecoder(int MinCodeSize, const std::vector<Byte>& Data, Byte* Out, Int64 Total)
      : FMin(MinCodeSize), FClear(1 << MinCodeSize), FEnd(FClear + 1), FData(Data), FOut(Out), FTotal(Total) {
    FTable->InitLiterals(std::min(FClear + 2, kMaxCodes));
    Reset();
  }
  // False when the data is broken (the caller restores the stream); Why then says how.
  bool Run();
  const std::string& Why() const { return FWhy; }
  // Bytes written to Out.
  Int64 Written() const { return std::min(FPos, FTotal); }

 private:
  void Reset() {
    FWidth = FMin + 1;
    FNext = FClear + 2;
    FLimit = 1 << FWidth;
  }
  // Codes least significant bit first; -1 when the data has not enough bits left.
  int ReadCode() {
    while (FBits < FWidth && FByte < FData.size()) {
      FAcc |= uint64_t(FData[FByte++]) << FBits;
      FBits += 8;
    }
    if (FBits < FWidth) return -1;
    const int code = int(FAcc & ((1u << FWidth) - 1));
    FAcc >>= FWidth;
    FBits -= FWidth;
    return code;
  }
  // Bytes of the data taken whole or in part by the codes read.
  Int64 BytesTaken() const { return Int64(FByte) - FBits / 8; }
  // Writes the string of Code at the output position and moves past it.
  void Emit(int Code) {
    const int n = FTable->Length[Code];
    // The caller's bytes past the decoded ones stay as they are: no copy writes past a string.
    if (FPos + n <= FTotal) {
      FTable->Write(Code, FOut, 0, FPos, false);
    } else if (FPos < FTotal) {
      // The last bytes of the picture: the string through a buffer, cut at the end.
      Byte s[kMaxCodes + 1];
      if (n == 1 || FTable->Offset[Code] < 0) FTable->WriteChain(Code, s);
      else std::memcpy(s, FOut + FTable->Offset[Code], size_t(n));
      std::memcpy(FOut + FPos, s, size_t(std::min<Int64>(n, FTotal - FPos)));
    }
    FPos += n;
  }
  // The code being defined: the previous string, just written, and its own first byte.
  void EmitDefined(int Code) {
    const int n = FTable->Length[Code];
    if (FPos + n <= FTotal) {
      std::memcpy(FOut + FPos, FOut + FPrevAt, size_t(n - 1));
      FOut[FPos + n - 1] = FTable->First[FPrev];
      FPos += n;
    } else {
      Emit(Code);
    }
  }
  // Adds the previous string plus Last; call after the current string is written.
  void Add(int PrefixCode, Byte Last) {
    FTable->Set(FNext, PrefixCode, Last, FPrevAt, FOut, 0, std::min(FPos, FTotal));
    if (++FNext >= FLimit && FWidth < 12) {
      FLimit <<= 1;
      ++FWidth;
    }
  }
  bool AfterClear();
  bool Broken(std::string Why) {
    FWhy = std::move(Why);
    return false;
  }

  const int FMin, FClear, FEnd;
  const std::vector<Byte>& FData;
  Byte* FOut;
  const Int64 FTotal;
  std::unique_ptr<TStringTable> FTable = std::make_unique<TStringTable>();
  size_t FByte = 0;
  uint64_t FAcc = 0;
  int FBits = 0;
  Int64 FPos = 0, FPrevAt = 0;
  int FWidth = 0, FNext = 0, FLimit = 0, FPrev = -1;
  bool FDone = false;
  std::string FWhy;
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
    if (BytesTaken() < Int64(FData.size())) return Broken("an end code right after a clear code while data follows");
    return true;
  }
  if (code >= FNext) code = 0;
  FPrevAt = FPos;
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
    const Int64 at = FPos;
    if (FPrev < 0) {  // data that does not start with a clear code
      if (code >= FClear) return Broken("code " + Num(code) + " before any string is defined");
      Emit(code);
    } else if (code < FNext) {
      const Byte first = FTable->First[code];
      Emit(code);
      if (FNext < kMaxCodes) Add(FPrev, first);
    } else if (code == FNext && FNext < kMaxCodes) {
      Add(FPrev, FTable->First[FPrev]);
      EmitDefined(code);
      FTable->Offset[code] = FPos <= FTotal ? at : -1;
    } else {
      return Broken("code " + Num(code) + " past the next free code " + Num(FNext));
    }
    FPrevAt = at;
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
        FLimit(Gif ? kMaxCodes : kMaxCodes - 2), FBuf(Gif ? kBlockBytes : kTIFFBufferBytes) {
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
    FBuf[size_t(FCount++)] = B;
    if (FCount == Integer(FBuf.size())) FlushBlock();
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
  std::vector<Byte> FBuf;  // a GIF sub-block, or TIFF codes gathered for fewer stream writes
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

constexpr std::array<Byte, 256> kReversedBits = [] {
  std::array<Byte, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int k = 0; k < 8; ++k)
      if (i & (1 << k)) r |= 0x80 >> k;
    t[size_t(i)] = static_cast<Byte>(r);
  }
  return t;
}();

// The width of the next code read by the next code to be defined: 9 bits up to 510, one more at
// 511, 1023 and 2047 (TIFF switches one code early). A table in place of a test per code.
constexpr std::array<Byte, kMaxCodes + 1> kCodeWidth = [] {
  std::array<Byte, kMaxCodes + 1> w{};
  for (int n = 0; n <= kMaxCodes; ++n) w[size_t(n)] = Byte(n < 511 ? 9 : n < 1023 ? 10 : n < 2047 ? 11 : 12);
  return w;
}();
// The same for old-style strips, whose writers switch when the next code no longer fits.
constexpr std::array<Byte, kMaxCodes + 1> kCompatCodeWidth = [] {
  std::array<Byte, kMaxCodes + 1> w{};
  for (int n = 0; n <= kMaxCodes; ++n) w[size_t(n)] = Byte(n < 512 ? 9 : n < 1024 ? 10 : n < 2048 ? 11 : 12);
  return w;
}();

}  // namespace

// The strip's output is kept from the last clear code on (the strings of the codes defined
// since then lie in it) and from the row being handed out; positions count from the strip's
// start, the buffer holds them from Base on.
ZV_GCC_WARNING_OFF("-Wsubobject-linkage")  // reported only in the unity build (CompilerWarnings.h)
struct TZVTIFFLZWDecoder {
  const Byte* Data = nullptr;
  Int64 Length = 0, Pos = 0;  // next data byte
  uint64_t Acc = 0;           // bits not yet taken, most significant first
  int Bits = 0;
  bool Reverse = false;
  // Old-style strip (written by early libtiff versions, which libtiff still reads): codes packed least
  // significant bit first, each width taken once the next code no longer fits the last one.
  bool Compat = false;
  Integer RowBytes = 0;
  std::unique_ptr<Byte[]> Out;
  Int64 Capacity = 0, Base = 0;
  Int64 Count = 0;      // bytes decoded
  Int64 RowStart = -1;  // the row handed out last
  Int64 ClearAt = 0, PrevAt = 0;
  int Prev = -1, Next = 258, Width = 9;
  bool Ended = false, Error = false;
  // A clear code was read as the code after a clear since the last clear: strings made on its
  // empty string may not start with the byte the table gives, and every new string is checked
  // against the output. Without one, every string lies where its code was written.
  bool EmptyString = false;
  TStringTable Table;

  // The next code of Bits bits, or -1 past the end of the strip's bytes.
  int ReadCode(int Width) {
    if (Bits < Width) {
      if (!Reverse && Pos + 8 <= Length) {
        // Whole bytes of the next eight, as many as the bit store takes.
        uint64_t v;
        std::memcpy(&v, Data + Pos, 8);
        Acc |= __builtin_bswap64(v) >> Bits;
        Pos += (63 - Bits) >> 3;
        Bits |= 56;
      } else {
        while (Bits <= 56 && Pos < Length) {
          const Byte b = Reverse ? kReversedBits[Data[Pos]] : Data[Pos];
          ++Pos;
          Acc |= uint64_t(b) << (56 - Bits);
          Bits += 8;
        }
        if (Bits < Width) return -1;
      }
    }
    const int code = int(Acc >> (64 - Width));
    Acc <<= Width;
    Bits -= Width;
    return code;
  }
  // The same for an old-style strip: the bit store fills from its bottom.
  int ReadCompatCode(int Width) {
    while (Bits < Width) {
      if (Pos >= Length) return -1;
      const Byte b = Reverse ? kReversedBits[Data[Pos]] : Data[Pos];
      ++Pos;
      Acc |= uint64_t(b) << Bits;
      Bits += 8;
    }
    const int code = int(Acc & ((uint64_t(1) << Width) - 1));
    Acc >>= Width;
    Bits -= Width;
    return code;
  }
  template <bool IsCompat>
  int NextCode(int Width) {
    return IsCompat ? ReadCompatCode(Width) : ReadCode(Width);
  }
  // Room for Extra bytes past Count (by default the longest string and the copy's slack). Once
  // the strip has ended only the row being handed out is kept.
  void MakeRoom(Int64 Extra = kMaxCodes + kCopySlack) {
    if (Count - Base + Extra <= Capacity) return;
    const Int64 keep = Ended ? RowStart : std::min(ClearAt, RowStart);
    const Int64 used = Count - keep;
    if (used + Extra > Capacity) {
      const Int64 grown = std::max(Capacity * 2, used + Extra + RowBytes);
      auto bigger = std::make_unique_for_overwrite<Byte[]>(size_t(grown));
      std::memcpy(bigger.get(), Out.get() + (keep - Base), size_t(used));
      Out = std::move(bigger);
      Capacity = grown;
    } else {
      std::memmove(Out.get(), Out.get() + (keep - Base), size_t(used));
    }
    Base = keep;
  }
  bool FillRow();
  enum class TRun { Done, Failed, GoOnChecked };
  template <bool Checked, bool IsCompat>
  TRun DecodeCodes(Int64 RowEnd);
  // Begins a strip; the output buffer is kept when it is large enough.
  void Start(const Byte* StripData, Int64 StripLength, Integer StripRowBytes, bool ReverseBits) {
    Data = StripData;
    Length = StripLength;
    Pos = 0;
    Acc = 0;
    Bits = 0;
    Reverse = ReverseBits;
    // Recognised as libtiff does: a first code of 256 packed least significant bit first.
    auto byteAt = [&](Int64 I) { return Reverse ? kReversedBits[Data[I]] : Data[I]; };
    Compat = Length >= 2 && byteAt(0) == 0 && (byteAt(1) & 1) != 0;
    RowBytes = StripRowBytes;
    const Int64 capacity = Int64(RowBytes) * 2 + kMaxCodes + kCopySlack + 65536;
    if (!Out || Capacity < capacity) {
      Out.reset();
      Out = std::make_unique_for_overwrite<Byte[]>(size_t(capacity));
      Capacity = capacity;
    }
    Base = 0;
    Count = 0;
    RowStart = -1;
    ClearAt = PrevAt = 0;
    Prev = -1;
    Next = 258;
    Width = 9;
    Ended = Error = EmptyString = false;
    // The codes past the literals are defined before they are read; clear and end stay empty strings.
    Table.InitLiterals(256);
    for (int c : {256, 257}) {
      Table.Prefix[c] = 0;
      Table.Suffix[c] = Table.First[c] = 0;
      Table.Length[c] = 0;
      Table.Offset[c] = -1;
    }
  }
};
ZV_GCC_WARNING_ON

// The largest output buffer a thread keeps for its next strip.
constexpr Int64 kSpareCapacity = Int64(4) << 20;

// Decodes codes until the row that ends at RowEnd is whole or the strip ends (Ended). The state
// lives in locals through the loop and goes back into the decoder at the end. Checked: each new
// string is compared with the output (after a clear code read as a code); unchecked decoding
// stops at such a code and says so, to go on checked.
template <bool Checked, bool IsCompat>
TZVTIFFLZWDecoder::TRun TZVTIFFLZWDecoder::DecodeCodes(Int64 RowEnd) {
  Byte* const buf = Out.get();
  const Int64 base = Base;
  TStringTable& t = Table;
  Int64 count = Count, prevAt = PrevAt;
  int prev = Prev, next = Next, width = Width;
  TRun run = TRun::Done;
  const std::array<Byte, kMaxCodes + 1>& widths = IsCompat ? kCompatCodeWidth : kCodeWidth;
  while (count < RowEnd && !Ended) {
    const int code = NextCode<IsCompat>(width);
    if (code < 0) {
      Ended = true;
      break;
    }
    const Int64 at = count;
    if (code < next && code < 256) {  // a literal
      buf[count++ - base] = static_cast<Byte>(code);
      if (prev >= 0) {
        if (next < kMaxCodes) {
          t.Set(next++, prev, static_cast<Byte>(code), prevAt, buf, base, count, Checked);
        } else if (!IsCompat) {  // old-style writers may fill the table: no 12-bit code names the entry
          run = TRun::Failed;
          break;
        }
      }
    } else if (code < next && code > 257) {
      const Byte first = t.First[code];
      t.Write(code, buf, base, count, true);
      count += t.Length[code];
      if (prev >= 0) {
        if (next < kMaxCodes) {
          t.Set(next++, prev, first, prevAt, buf, base, count, Checked);
        } else if (!IsCompat) {
          run = TRun::Failed;
          break;
        }
      }
    } else if (code == 256) {
      next = 258;
      width = 9;
      ClearAt = count;
      const int after = NextCode<IsCompat>(width);
      EmptyString = after == 256;
      if (after < 0 || after == 257) {
        Ended = true;
        break;
      }
      if (after >= next) {
        run = TRun::Failed;
        break;
      }
      t.Write(after, buf, base, count, true);  // 256 again writes nothing
      count += t.Length[after];
      prev = after;
      prevAt = at;
      if (!Checked && EmptyString) {
        run = TRun::GoOnChecked;
        break;
      }
      continue;
    } else if (code == 257 || code > next) {
      Ended = true;
      break;
    } else {  // the code being defined: previous string + its own first byte
      if (prev < 0 || next >= kMaxCodes) {
        run = TRun::Failed;
        break;
      }
      t.Set(next++, prev, t.First[prev], prevAt, buf, base, count, Checked);
      const int n = t.Length[code];
      std::memcpy(buf + (count - base), buf + (prevAt - base), size_t(n - 1));
      buf[count - base + n - 1] = t.First[prev];
      count += n;
      t.Offset[code] = at;
    }
    width = widths[size_t(next)];
    prev = code;
    prevAt = at;
  }
  Count = count;
  PrevAt = prevAt;
  Prev = prev;
  Next = next;
  Width = width;
  return run;
}

// Decodes until the next row is whole; false on an error (the strip's end sets Ended).
bool TZVTIFFLZWDecoder::FillRow() {
  RowStart = RowStart < 0 ? 0 : RowStart + RowBytes;
  const Int64 rowEnd = RowStart + RowBytes;
  if (Count < rowEnd && !Ended) MakeRoom(rowEnd - Count + kMaxCodes + kCopySlack);
  TRun run;
  do
    run = Compat ? (EmptyString ? DecodeCodes<true, true>(rowEnd) : DecodeCodes<false, true>(rowEnd))
                 : (EmptyString ? DecodeCodes<true, false>(rowEnd) : DecodeCodes<false, false>(rowEnd));
  while (run == TRun::GoOnChecked);
  const bool ok = run != TRun::Failed;
  if (!ok) return false;
  if (Count < rowEnd) {  // the strip ended early: the rest of the row is zero
    MakeRoom(rowEnd - Count);
    std::memset(Out.get() + (Count - Base), 0, size_t(rowEnd - Count));
    Count = rowEnd;
  }
  return true;
}

const Byte* DecompressTIFFLZW(const Byte* Data, Int64 DataLength, Integer RowBytes, TZVTIFFLZWDecoder*& State,
                              Integer FillOrder) {
  // The state of the last strip ended on this thread, kept for the next: a page of small strips
  // (one to a few rows each, as libtiff and Pillow write them) would otherwise allocate, clear and
  // free its table and output buffer once per strip. Only a modest buffer is kept.
  thread_local std::unique_ptr<TZVTIFFLZWDecoder> spare;
  if (Data == nullptr) {
    std::unique_ptr<TZVTIFFLZWDecoder> ended(State);
    State = nullptr;
    if (ended && ended->Capacity <= kSpareCapacity) spare = std::move(ended);
    return nullptr;
  }
  if (State == nullptr) {
    if (RowBytes < 0 || DataLength < 0) return nullptr;
    std::unique_ptr<TZVTIFFLZWDecoder> state = std::move(spare);
    if (!state) state = std::make_unique<TZVTIFFLZWDecoder>();
    state->Start(Data, DataLength, RowBytes, FillOrder == 2);
    State = state.release();
  }
  TZVTIFFLZWDecoder& s = *State;
  if (s.Error || RowBytes != s.RowBytes) return nullptr;
  if (!s.FillRow()) {
    s.Error = true;
    return nullptr;
  }
  return s.Out.get() + (s.RowStart - s.Base);
}

ZV_GCC_WARNING_OFF("-Wsubobject-linkage")  // reported only in the unity build (CompilerWarnings.h)
struct TZVTIFFLZWEncoder {
  explicit TZVTIFFLZWEncoder(TStream* Stream) : Coder(Stream, 9, false) {}
  TLZWEncoder Coder;
};
ZV_GCC_WARNING_ON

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
  if (Stream->Read(&minCodeSize, 1) != 1) {
    ZVKeepReason("the file ends before the LZW minimum code size");
    Stream->SetPosition(start);
    return;
  }
  // Sizes other than the usual 2 to 8 are read as other readers read them, up to 12: its codes
  // are 13 bits wide and its table (4096 entries) is full from the start, so every code is a
  // single pixel.
  if (minCodeSize < 1 || minCodeSize > 12) {
    ZVKeepReason("LZW minimum code size " + Num(minCodeSize) + " is outside 1..12");
    Stream->SetPosition(start);
    return;
  }
  const std::vector<Byte> data = GatherSubBlocks(Stream);
  const Int64 width = std::max(Width, 0), height = width == 0 ? 0 : std::max(Height, 0);
  const Int64 total = width * height;
  // Interlaced rows are decoded in their stored order and then put in their places.
  std::unique_ptr<Byte[]> ordered;
  if (Interlaced && total > 0) ordered = std::make_unique_for_overwrite<Byte[]>(size_t(total));
  TGifDecoder decoder(minCodeSize, data, ordered ? ordered.get() : Buffer, total);
  if (!decoder.Run()) {
    ZVKeepReason("the LZW data is broken: " + decoder.Why());
    Stream->SetPosition(start);
  }
  if (!ordered) return;
  static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  Int64 from = 0;
  const Int64 written = decoder.Written();
  for (int p = 0; p < 4 && from < written; ++p)
    for (Int64 y = kStart[p]; y < height && from < written; y += kStep[p], from += width)
      std::memcpy(Buffer + y * width, ordered.get() + from, size_t(std::min(width, written - from)));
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
  return HookOf<TZVGIFLZWDecompressProc>(Params ? TZVCodecHook(Params->GIF_LZWDecompress) : nullptr,
                                         GetGlobalSettings()->GIFLZWDecompress);
}
TZVGIFLZWCompressProc GIFLZWCompressOf(const TIOParams* Params) {
  return HookOf<TZVGIFLZWCompressProc>(Params ? TZVCodecHook(Params->GIF_LZWCompress) : nullptr, GetGlobalSettings()->GIFLZWCompress);
}
TZVTIFFLZWDecompressProc TIFFLZWDecompressOf(const TIOParams* Params) {
  return HookOf<TZVTIFFLZWDecompressProc>(Params ? TZVCodecHook(Params->TIFF_LZWDecompress) : nullptr,
                                          GetGlobalSettings()->TIFFLZWDecompress);
}
TZVTIFFLZWCompressProc TIFFLZWCompressOf(const TIOParams* Params) {
  return HookOf<TZVTIFFLZWCompressProc>(Params ? TZVCodecHook(Params->TIFF_LZWCompress) : nullptr,
                                        GetGlobalSettings()->TIFFLZWCompress);
}
