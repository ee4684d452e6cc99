// The library's own lossless JPEG decoder (ITU-T T.81 process 14, Huffman coding, SOF3): the
// frames of the DICOM lossless transfer syntaxes, 2 to 16 bits, 1 to 4 interleaved components.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>
#include "Classes.h"
#include "zvbinary.h"
#include "zvdicom.h"

namespace {

// Decodes a lossless JPEG in two stages that share a TDecoder. ParseSegments walks the header
// segments and stores the frame, Huffman tables, restart interval, predictor and scan position,
// and Prepare turns away frames outside the supported limits. DecodeScan then removes the byte
// stuffing, reads one Huffman-coded difference per sample and adds it to a prediction made from
// samples already in the output. The entry points differ in where the lines go, a single buffer or
// wherever a callback says.
constexpr Integer kMaxTables = 4, kMaxComponents = 4;

struct THuffman {
  std::array<Byte, 17> Counts{};  // codes of each length 1..16
  std::vector<Byte> Symbols;
  // Codes of up to 8 bits by their next 8 bits: length (0 for a longer code) and symbol.
  std::array<Byte, 256> FastLength{}, FastSymbol{};
  std::array<Integer, 17> MaxCode{}, FirstIndex{}, FirstCode{};
  Integer Longest = 0;

  // Numbers the codes canonically, so Counts and Symbols must be filled before. With one code of
  // length 2 and two of length 3 the codes are 00, 010 and 011: the code grows by one within a
  // length and doubles on the way to the next.
  void Build() {
    Integer code = 0, k = 0;
    for (Integer len = 1; len <= 16; ++len) {
      FirstIndex[len] = k, FirstCode[len] = code;
      for (Integer i = 0; i < Counts[len]; ++i, ++k, ++code) {
        if (len <= 8) {
          // A short code fills every entry that starts with it: 010 has span 32 and base 64, so it
          // takes entries 64 to 95. The mask keeps the index inside the table even when Counts
          // names more codes than a length can hold.
          const Integer span = 1 << (8 - len), base = (code << (8 - len)) & 0xFF;
          for (Integer j = 0; j < span; ++j) FastLength[base + j] = Byte(len), FastSymbol[base + j] = Symbols[k];
        }
        Longest = len;
      }
      MaxCode[len] = Counts[len] ? code - 1 : -1;
      code <<= 1;
    }
  }
};

struct TFrameHeader {
  Integer Precision = 0, Lines = 0, SamplesPerLine = 0, Components = 0;
  bool Lossless = false;
};

// Reads bits of the unstuffed scan data; past the end it gives zeros.
class TBits {
 public:
  TBits(const Byte* Data, size_t Count) : D(Data), N(Count) {}
  // Unread bits sit at the top of FAcc, and each new byte goes right below them. At least 57 bits
  // are ready afterwards, enough for a 16-bit code and its up to 15 difference bits without a
  // second fill.
  void Fill() {
    while (FBits <= 56) {
      FAcc |= uint64_t(P < N ? D[P] : 0) << (56 - FBits);
      ++P, FBits += 8;
    }
  }
  uint32_t Peek(Integer K) const { return uint32_t(FAcc >> (64 - K)); }
  void Consume(Integer K) {
    FAcc <<= K;
    FBits -= K;
  }
  uint32_t Take(Integer K) {
    // Peek(0) would shift by 64, which C++ leaves undefined.
    const uint32_t v = K ? Peek(K) : 0;
    Consume(K);
    return v;
  }
  // The byte position of the next unread bit.
  size_t BytePos() const { return P - size_t(FBits / 8); }
  void Restart(size_t At) { P = At, FAcc = 0, FBits = 0; }

 private:
  const Byte* D;
  size_t N, P = 0;
  uint64_t FAcc = 0;
  Integer FBits = 0;
};

Integer DecodeSymbol(TBits& B, const THuffman& H) {
  B.Fill();
  const uint32_t peek = B.Peek(8);
  if (const Byte len = H.FastLength[peek]) {
    B.Consume(len);
    return H.FastSymbol[peek];
  }
  for (Integer len = 9; len <= H.Longest; ++len) {
    const Integer code = Integer(B.Peek(len));
    if (H.MaxCode[len] >= 0 && code <= H.MaxCode[len] && code >= H.FirstCode[len]) {
      B.Consume(len);
      return H.Symbols[size_t(H.FirstIndex[len] + code - H.FirstCode[len])];
    }
  }
  // No code matches up to the longest length: the table's last symbol.
  B.Consume(std::max(H.Longest, 1));
  return H.Symbols.empty() ? 0 : H.Symbols.back();
}

// The symbol t is the number of bits that follow, and the lower half of their values stands for
// negatives: with t = 3, 101 gives 5 and 010 gives 2 - 7 = -5. For t = 16 no bits follow.
Integer DecodeDifference(TBits& B, const THuffman& H) {
  const Integer t = DecodeSymbol(B, H);
  if (t == 0) return 0;
  if (t >= 16) return 32768;
  const Integer v = Integer(B.Take(t));
  return v < (1 << (t - 1)) ? v - ((1 << t) - 1) : v;
}

struct TDecoder {
  TFrameHeader Frame;
  std::vector<THuffman> Tables;
  Integer Restart = 0, Predictor = 1, PointTransform = 0;
  bool SawScan = false;
  size_t ScanStart = 0;

  bool ParseSegments(const Byte* D, size_t N);
  // LineOf(Y) gives where line Y's samples go (components interleaved); the line before stays
  // where it was put, for the predictors.
  template <typename T, typename TLineOf>
  bool DecodeScan(const Byte* D, size_t N, TLineOf&& LineOf, const std::function<void(Integer)>& Progress);
};

bool ParseDHT(TDecoder& Dec, const Byte* S, size_t Len) {
  size_t i = 0;
  while (Len - i > 17) {
    THuffman h;
    ++i;  // class and id: tables are numbered by their order
    Integer total = 0;
    for (Integer l = 1; l <= 16; ++l) total += h.Counts[l] = S[i++];
    if (total > 17 || size_t(total) > Len - i) return false;
    for (Integer k = 0; k < total; ++k) {
      if (S[i] > 16) return false;
      h.Symbols.push_back(S[i++]);
    }
    if (Integer(Dec.Tables.size()) >= kMaxTables) return false;
    h.Build();
    Dec.Tables.push_back(std::move(h));
  }
  return true;
}

// True means only that nothing malformed was met. The walk also ends this way at an end-of-image
// marker or when too few bytes remain for another segment, so Prepare has to check SawScan.
bool TDecoder::ParseSegments(const Byte* D, size_t N) {
  size_t i = 0;
  while (i + 1 < N) {
    if (D[i] != 0xFF) return false;
    const Byte m = D[i + 1];
    // Fill bytes, and markers that stand alone.
    if (m == 0xFF) {
      ++i;
      continue;
    }
    if (m == 0x00 || m == 0x01 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) {
      i += 2;
      continue;
    }
    if (m == 0xD9 || i + 4 > N) return true;
    const size_t len = size_t(ZVLoadBE16(D + i + 2));
    if (len < 2 || i + 2 + len > N) return false;
    const Byte* s = D + i + 4;
    const size_t body = len - 2;
    const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (sof) {
      if (body < 6) return false;
      Frame.Precision = s[0];
      Frame.Lines = ZVLoadBE16(s + 1);
      Frame.SamplesPerLine = ZVLoadBE16(s + 3);
      Frame.Components = s[5];
      Frame.Lossless = m == 0xC3;
    } else if (m == 0xC4) {
      if (!ParseDHT(*this, s, body)) return false;
    } else if (m == 0xDA) {
      if (SawScan || body < 1) return false;
      SawScan = true;
      const size_t ns = s[0];
      // The count, two bytes per component and three closing bytes: with 3 components the
      // predictor is s[7] and the point transform the low half of s[9].
      if (body < 1 + ns * 2 + 3) return false;
      if (Integer(ns) != Frame.Components) return false;  // interleaved scans only
      Predictor = s[1 + ns * 2];
      PointTransform = s[3 + ns * 2] & 0x0F;
      ScanStart = i + 2 + len;
      return true;
    } else if (m == 0xDD) {
      if (body < 2) return false;
      Restart = ZVLoadBE16(s);
    }
    i += 2 + len;
  }
  return true;
}

template <typename T, typename TLineOf>
bool TDecoder::DecodeScan(const Byte* D, size_t N, TLineOf&& LineOf, const std::function<void(Integer)>& Progress) {
  // Unstuff the scan data (FF 00 is FF) up to the end of the image, keeping where each restart
  // marker was.
  std::vector<Byte> data;
  std::vector<size_t> restarts;
  data.reserve(N - ScanStart);
  for (size_t i = ScanStart; i < N; ++i) {
    if (D[i] != 0xFF) {
      data.push_back(D[i]);
      continue;
    }
    if (i + 1 >= N) break;
    const Byte m = D[i + 1];
    if (m == 0x00) {
      data.push_back(0xFF);
      ++i;
    } else if (m >= 0xD0 && m <= 0xD7) {
      restarts.push_back(data.size());
      ++i;
    } else if (m == 0xFF) {
      continue;
    } else {
      break;  // end of image or another marker
    }
  }
  const Integer nc = Frame.Components, w = Frame.SamplesPerLine, h = Frame.Lines;
  const Integer bits = Frame.Precision, pt = PointTransform;
  const uint32_t mask = bits <= 8 ? 0xFF : 0xFFFF;
  // Half the sample range after the point transform: 12 bits and no shift give 2048. The max
  // avoids a negative shift count.
  const Integer initial = 1 << std::max(0, bits - pt - 1);
  const THuffman* table[kMaxComponents];
  // With fewer tables than components all share the first; otherwise component c takes the table
  // defined in place c.
  for (Integer c = 0; c < nc; ++c) table[c] = &Tables[size_t(Integer(Tables.size()) < nc ? 0 : c)];
  TBits b(data.data(), data.size());
  const Int64 total = Int64(w) * h;
  T* line = nullptr;
  const T* above = nullptr;
  Integer lastPct = -1;
  size_t nextRestart = 0;
  Int64 sinceRestart = 0;
  bool firstLineOfInterval = true, restartAtSample = true;
  for (Int64 n = 0; n < total; ++n) {
    const Integer x = Integer(n % w);
    const Int64 y = n / w;
    if (Restart > 0 && sinceRestart == Restart) {
      // The next interval starts on a byte boundary after its marker.
      size_t at = b.BytePos();
      while (nextRestart < restarts.size() && restarts[nextRestart] < at) ++nextRestart;
      // Markers behind the reader were skipped above. With none left, decoding goes on at the
      // reader's next whole byte.
      if (nextRestart < restarts.size()) at = restarts[nextRestart++];
      b.Restart(at);
      sinceRestart = 0;
      restartAtSample = true;
      firstLineOfInterval = x == 0;
    }
    // The first line of an interval predicts from the left only. The next line start without a
    // restart ends that.
    if (x == 0 && !restartAtSample) firstLineOfInterval = false;
    if (x == 0) {
      above = line;
      line = LineOf(y);
    }
    T* px = line + Int64(x) * nc;
    const T* up = above + Int64(x) * nc;  // read only when y > 0
    for (Integer c = 0; c < nc; ++c) {
      Integer pred;
      if (restartAtSample || (y == 0 && x == 0)) pred = initial;
      else if (y == 0 || (firstLineOfInterval && x > 0)) pred = px[c - nc] >> pt;
      else if (x == 0) pred = up[c] >> pt;
      else {
        // Stored samples are shifted up by pt, so they are shifted back before predicting. With ra
        // 100, rb 110 and rc 105, predictor 5 gives 100 + 2 = 102 and predictor 6 gives 110 - 3 =
        // 107, as the shift rounds down.
        const Integer ra = px[c - nc] >> pt, rb = up[c] >> pt, rc = up[c - nc] >> pt;
        switch (Predictor) {
          case 2: pred = rb; break;
          case 3: pred = rc; break;
          case 4: pred = ra + rb - rc; break;
          case 5: pred = ra + ((rb - rc) >> 1); break;
          case 6: pred = rb + ((ra - rc) >> 1); break;
          case 7: pred = (ra + rb) / 2; break;
          default: pred = ra; break;
        }
      }
      // The sum wraps around: in 8 bits a prediction of 250 and a difference of 10 give 4.
      const uint32_t v = uint32_t(pred + DecodeDifference(b, *table[c])) & mask;
      px[c] = T((v << pt) & mask);
    }
    restartAtSample = false;
    ++sinceRestart;
    if (Progress && x == w - 1) {
      // Progress follows the bytes read, not the lines. The min is needed because the reader's
      // position runs on past the end of the data.
      const Integer pct =
          Integer(Int64(std::min(b.BytePos(), data.size())) * 100 / Int64(std::max<size_t>(data.size(), 1)));
      if (pct != lastPct) Progress(lastPct = pct);
    }
  }
  return true;
}

}  // namespace

namespace {
// NotLossless is kept apart because DecodeLosslessJPEGBuffer answers true for it and
// DecodeLosslessJPEGLines false. It also covers data without a frame header.
enum class TFramePreparation { Rejected, NotLossless, Ready };

// Parses the segments and checks the frame before anything is decoded.
TFramePreparation Prepare(TDecoder& D, const Byte* Data, size_t Count) {
  if (Count < 32 || !D.ParseSegments(Data, Count)) return TFramePreparation::Rejected;
  if (!D.Frame.Lossless) return TFramePreparation::NotLossless;
  const TFrameHeader& f = D.Frame;
  if (!D.SawScan || D.Tables.empty()) return TFramePreparation::Rejected;
  if (f.Components < 1 || f.Components > kMaxComponents || f.Precision < 2 || f.Precision > 16)
    return TFramePreparation::Rejected;
  if (f.Lines < 1 || f.SamplesPerLine < 1) return TFramePreparation::Rejected;
  // A restart interval that ends inside the first line is not supported.
  if (D.Restart > 0 && D.Restart < f.SamplesPerLine) return TFramePreparation::Rejected;
  return TFramePreparation::Ready;
}
}  // namespace

bool DecodeLosslessJPEGBuffer(const Byte* Data, size_t Count, Word* Out16, Byte* Out8, Int64 Capacity,
                              const std::function<void(Integer Percent)>& Progress) {
  TDecoder d;
  const TFramePreparation ready = Prepare(d, Data, Count);
  if (ready != TFramePreparation::Ready) return ready == TFramePreparation::NotLossless;  // no lossless frame: nothing to decode
  const TFrameHeader& f = d.Frame;
  // Counted in 64 bits, since 65535 x 65535 x 4 samples do not fit in 32. Capacity is compared in
  // samples, not bytes.
  const Int64 stride = Int64(f.SamplesPerLine) * f.Components, samples = Int64(f.Lines) * stride;
  if (samples > Capacity) return false;
  if (f.Precision <= 8)
    return Out8 != nullptr &&
           d.DecodeScan<Byte>(Data, Count, [&](Int64 Y) { return Out8 + Y * stride; }, Progress);
  if (!Out16) return false;
  // The scan writes every sample of the frame: only the room after it is cleared.
  std::fill(Out16 + samples, Out16 + Capacity, Word(0));
  return d.DecodeScan<Word>(Data, Count, [&](Int64 Y) { return Out16 + Y * stride; }, Progress);
}

bool DecodeLosslessJPEGLines(const Byte* Data, size_t Count, const TLosslessJPEGLines& Into,
                             const std::function<void(Integer Percent)>& Progress) {
  TDecoder d;
  if (Prepare(d, Data, Count) != TFramePreparation::Ready) return false;
  const TFrameHeader& f = d.Frame;
  // The caller prepared its lines for these sizes, so the frame must match exactly. The memory of
  // a line must stay valid until the following line is decoded, because that one is predicted from
  // it.
  if (f.Lines != Into.Lines || f.SamplesPerLine != Into.SamplesPerLine || f.Components != Into.Components)
    return false;
  if (f.Precision <= 8)
    return Into.Line8 && d.DecodeScan<Byte>(Data, Count, [&](Int64 Y) { return Into.Line8(Integer(Y)); }, Progress);
  return Into.Line16 && d.DecodeScan<Word>(Data, Count, [&](Int64 Y) { return Into.Line16(Integer(Y)); }, Progress);
}

bool DecodeLosslessJPEG(TStream* Stream, Word* Out16, Byte* Out8, Int64 Capacity,
                        const std::function<void(Integer Percent)>& Progress, Integer ByteCount) {
  if (ByteCount < 32) return false;
  TZVBinaryReader r(Stream);
  // A count beyond the stream is cut to what remains, and Prepare then tests the 32-byte minimum
  // again.
  if (ByteCount > r.Remaining()) ByteCount = Integer(r.Remaining());
  const std::vector<Byte> data = r.TakeBytes(ByteCount);
  r.Finish();
  return DecodeLosslessJPEGBuffer(data.data(), data.size(), Out16, Out8, Capacity, Progress);
}
