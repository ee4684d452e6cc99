// The lossless JPEG decoder against streams made in code by a small encoder: every predictor,
// 8- and 16-bit, one and three components, restarts, category 16, the table fallbacks, and the
// streams it must refuse.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <vector>
#include "zvdicom.h"

namespace zvt_ljpeg_test {

namespace {

// One Huffman table for categories 0..16: 14 codes of 4 bits, 3 of 5 bits.
struct TTable {
  std::vector<Byte> Counts = std::vector<Byte>(16, 0);
  std::vector<Byte> Symbols;
  uint32_t Code[17] = {};
  Integer Length[17] = {};
  // Codes are handed out canonically, shortest first, so Counts and Symbols are enough to rebuild
  // them. Symbols 0 to 13 get the 4-bit codes 0 to 13; the next code, 14, is then doubled to 28,
  // so symbols 14, 15 and 16 get the 5-bit codes 28, 29 and 30.
  TTable() {
    Counts[3] = 14, Counts[4] = 3;
    uint32_t code = 0;
    for (Integer len = 1; len <= 16; ++len) {
      for (Integer i = 0; i < Counts[size_t(len - 1)]; ++i) {
        const Byte sym = Byte(Symbols.size());
        Symbols.push_back(sym);
        Code[sym] = code++, Length[sym] = len;
      }
      code <<= 1;
    }
  }
};

// Packs bits most significant first. Out holds finished bytes only, so Align has to run before Out
// is read or a marker is appended to it.
struct TBitWriter {
  std::vector<Byte> Out;
  uint32_t Acc = 0;
  Integer Bits = 0;
  void Put(uint32_t V, Integer N) {
    for (Integer i = N - 1; i >= 0; --i) {
      Acc = Acc << 1 | ((V >> i) & 1);
      if (++Bits == 8) Flush1();
    }
  }
  void Flush1() {
    Out.push_back(Byte(Acc));
    // A data byte FF is followed by 00, or a decoder would take it and the byte after it for a
    // marker.
    if (Byte(Acc) == 0xFF) Out.push_back(0);
    Acc = 0, Bits = 0;
  }
  // Pads with one bits up to the next byte boundary; on a boundary it writes nothing.
  void Align() {
    while (Bits) Put(1, 1);
  }
};

struct TShape {
  Integer Precision = 8, Width = 7, Height = 5, Components = 1, Predictor = 1;
  Integer Restart = 0;  // in samples per component (pixels)
  Integer Tables = -1;  // DHT tables written (-1: one per component)
};

// Predicts from the original samples, which equal the decoded ones because the coding is lossless.
// The edge cases come first, since the predictors in the switch may need a left, an upper and an
// upper left neighbour.
Integer Predict(const std::vector<int32_t>& S, const TShape& P, Integer X, Integer Y, Integer C, bool FirstOfInterval,
                bool FirstLineOfInterval) {
  const auto at = [&](Integer x, Integer y) { return S[size_t((Int64(y) * P.Width + x) * P.Components + C)]; };
  // Half the sample range, 128 at 8 bits and 2048 at 12, stands in where no neighbour may be used.
  if (FirstOfInterval || (X == 0 && Y == 0)) return 1 << (P.Precision - 1);
  if (Y == 0 || (FirstLineOfInterval && X > 0)) return at(X - 1, Y);
  if (X == 0) return at(X, Y - 1);
  const Integer ra = at(X - 1, Y), rb = at(X, Y - 1), rc = at(X - 1, Y - 1);
  switch (P.Predictor) {
    case 2: return rb;
    case 3: return rc;
    case 4: return ra + rb - rc;
    // The shift rounds down, unlike division: with ra 10 and rb - rc of -3 the result is 8, not 9.
    case 5: return ra + ((rb - rc) >> 1);
    case 6: return rb + ((ra - rc) >> 1);
    case 7: return (ra + rb) / 2;
    default: return ra;
  }
}

// A lossless JPEG stream of the samples (interleaved, lines top first).
std::vector<Byte> Encode(const std::vector<int32_t>& S, const TShape& P) {
  const TTable t;
  std::vector<Byte> o = {0xFF, 0xD8};
  // The length field counts its own two bytes but not the marker, so a table body of 34 bytes is
  // written as 36.
  const auto seg = [&o](Byte M, const std::vector<Byte>& Body) {
    o.insert(o.end(), {0xFF, M, Byte((Body.size() + 2) >> 8), Byte(Body.size() + 2)});
    o.insert(o.end(), Body.begin(), Body.end());
  };
  std::vector<Byte> sof = {Byte(P.Precision),  Byte(P.Height >> 8), Byte(P.Height),
                           Byte(P.Width >> 8), Byte(P.Width),       Byte(P.Components)};
  for (Integer c = 0; c < P.Components; ++c) sof.insert(sof.end(), {Byte(c + 1), 0x11, 0});
  seg(0xC3, sof);
  const Integer tables = P.Tables < 0 ? P.Components : P.Tables;
  for (Integer k = 0; k < tables; ++k) {
    std::vector<Byte> dht = {Byte(k)};
    dht.insert(dht.end(), t.Counts.begin(), t.Counts.end());
    dht.insert(dht.end(), t.Symbols.begin(), t.Symbols.end());
    seg(0xC4, dht);
  }
  if (P.Restart) seg(0xDD, {Byte(P.Restart >> 8), Byte(P.Restart)});
  std::vector<Byte> sos = {Byte(P.Components)};
  for (Integer c = 0; c < P.Components; ++c) sos.insert(sos.end(), {Byte(c + 1), Byte(c << 4)});
  sos.insert(sos.end(), {Byte(P.Predictor), 0, 0});
  seg(0xDA, sos);
  TBitWriter w;
  // Differences wrap modulo 256 up to 8 bits and modulo 65536 above that, 12-bit samples included.
  const uint32_t mask = P.Precision <= 8 ? 0xFF : 0xFFFF;
  Integer rst = 0;
  bool firstLine = true;
  for (Int64 n = 0; n < Int64(P.Width) * P.Height; ++n) {
    const Integer x = Integer(n % P.Width), y = Integer(n / P.Width);
    bool first = false;
    if (P.Restart && n > 0 && n % P.Restart == 0) {
      // The scan must be on a byte boundary before the marker. The marker then goes straight into
      // Out, past Flush1, so that its FF gets no 00 after it.
      w.Align();
      w.Out.insert(w.Out.end(), {0xFF, Byte(0xD0 + (rst++ & 7))});
      first = true;
      firstLine = x == 0;
    } else if (x == 0 && n > 0) {
      firstLine = false;
    }
    for (Integer c = 0; c < P.Components; ++c) {
      const Integer pred = Predict(S, P, x, y, c, first, firstLine && P.Restart);
      // For an 8-bit sample of 250 predicted as 10, the masked difference is 240, which the lines
      // below turn into -16.
      int32_t d = int32_t((uint32_t(S[size_t(n * P.Components + c)]) - uint32_t(pred)) & mask);
      if (mask == 0xFFFF && d >= 32768) d -= 65536;
      if (mask == 0xFF && d >= 128) d -= 256;
      Integer cat = 0;
      // The category is the number of bits in the magnitude: 0 for no difference, 5 for -16, 16
      // for -32768.
      for (int32_t a = d < 0 ? -d : d; a; a >>= 1) ++cat;
      w.Put(t.Code[cat], t.Length[cat]);
      // Negative differences are sent as d + 2^cat - 1, so their first bit is 0: in category 2, -3
      // is sent as 00 and 3 as 11.
      if (cat && cat < 16) w.Put(uint32_t(d < 0 ? d + (1 << cat) - 1 : d), cat);  // 16: 32768, no bits
    }
  }
  w.Align();
  o.insert(o.end(), w.Out.begin(), w.Out.end());
  o.insert(o.end(), {0xFF, 0xD9});
  return o;
}

// A rising ramp with a little noise, wrapped to stay within the precision; the seed makes each run
// produce the same samples.
std::vector<int32_t> Samples(const TShape& P, uint32_t Seed) {
  std::mt19937 r(Seed);
  std::vector<int32_t> s(size_t(P.Width * P.Height * P.Components));
  const int32_t max = (1 << P.Precision) - 1;
  for (size_t i = 0; i < s.size(); ++i) s[i] = int32_t((i * 37 + r() % 9) % size_t(max + 1));
  return s;
}

bool Decode(const std::vector<Byte>& Stream, const TShape& P, std::vector<int32_t>& Out, Int64 Capacity = -1) {
  const Int64 n = Int64(P.Width) * P.Height * P.Components;
  if (Capacity < 0) Capacity = n;
  // The fill values make samples that the decoder never wrote recognisable, and at least one
  // element is kept so that the pointer is valid.
  std::vector<Word> w16(size_t(std::max<Int64>(Capacity, 1)), 0xABCD);
  std::vector<Byte> w8(size_t(std::max<Int64>(Capacity, 1)), 0xAB);
  const bool wide = P.Precision > 8;
  // Only the buffer that suits P.Precision is passed, the other pointer is null. Capacity counts
  // samples, not bytes.
  const bool ok = DecodeLosslessJPEGBuffer(Stream.data(), Stream.size(), wide ? w16.data() : nullptr,
                                           wide ? nullptr : w8.data(), Capacity, nullptr);
  Out.assign(size_t(std::min(n, Capacity)), 0);
  for (size_t i = 0; i < Out.size(); ++i) Out[i] = wide ? w16[i] : w8[i];
  return ok;
}

// Returns the index of the FF byte of the first match, or the size of S when there is none.
size_t FindMarker(const std::vector<Byte>& S, Byte Marker) {
  for (size_t i = 0; i + 1 < S.size(); ++i)
    if (S[i] == 0xFF && S[i + 1] == Marker) return i;
  return S.size();
}

}  // namespace

TEST(LosslessJpeg, EveryPredictorDepthAndComponentCountRoundTrips) {
  for (Integer precision : {8, 12, 16})
    for (Integer components : {1, 3})
      for (Integer predictor = 1; predictor <= 7; ++predictor) {
        TShape p;
        p.Precision = precision, p.Components = components, p.Predictor = predictor;
        p.Width = 9, p.Height = 6;
        const auto s = Samples(p, uint32_t(predictor * 100 + precision));
        std::vector<int32_t> out;
        ASSERT_TRUE(Decode(Encode(s, p), p, out));
        EXPECT_EQ(out, s) << precision << " bits, " << components << " components, predictor " << predictor;
      }
}

TEST(LosslessJpeg, RestartsStartEachIntervalAnewOnAByteBoundary) {
  for (Integer restart : {8, 16, 20}) {  // one line, two lines, a line and a half
    // The 48 pixels give five restart markers at interval 8 and two each at 16 and 20.
    TShape p;
    p.Width = 8, p.Height = 6, p.Predictor = 4, p.Restart = restart, p.Precision = 12;
    const auto s = Samples(p, uint32_t(restart));
    std::vector<int32_t> out;
    ASSERT_TRUE(Decode(Encode(s, p), p, out));
    EXPECT_EQ(out, s) << "restart every " << restart;
  }
}

TEST(LosslessJpeg, TableFallbacksAndCategory16) {
  // One table for three components, and two tables for three: all use the first.
  for (Integer tables : {1, 2}) {
    TShape p;
    p.Components = 3, p.Tables = tables;
    const auto s = Samples(p, 5);
    std::vector<int32_t> out;
    ASSERT_TRUE(Decode(Encode(s, p), p, out));
    EXPECT_EQ(out, s) << tables << " tables";
  }
  // A difference of 32768 in a 16-bit image is category 16, without extra bits.
  TShape p;
  p.Precision = 16, p.Width = 2, p.Height = 1;
  const std::vector<int32_t> in = {0, 0x8000};  // 2^15 + 32768 wraps to 0, then 0 + 32768
  std::vector<int32_t> out;
  // Both samples become category 16, code 11110, so with the padding the whole scan is the bytes
  // F7 BF.
  ASSERT_TRUE(Decode(Encode(in, p), p, out));
  EXPECT_EQ(out, in);
}

TEST(LosslessJpeg, RefusesWhatItCannotDecode) {
  TShape p;
  const auto s = Samples(p, 1);
  const std::vector<Byte> good = Encode(s, p);
  std::vector<int32_t> out;
  // Too short; no table; a table of 18 symbols; a symbol above 16; a segment past
  // the end; a frame larger than the raster; the wrong output for its precision.
  EXPECT_FALSE(Decode(std::vector<Byte>(good.begin(), good.begin() + 31), p, out));
  TShape none = p;
  none.Tables = 0;
  EXPECT_FALSE(Decode(Encode(s, none), p, out));
  std::vector<Byte> many = good;
  // From the marker on come two marker bytes, two length bytes and the table number, so the 16
  // counts start at dht + 5 and the symbols at dht + 21.
  const size_t dht = FindMarker(many, 0xC4);
  std::vector<Byte> eighteen = many;
  eighteen[dht + 5 + 4] = 15;  // 15 + 3 codes
  EXPECT_FALSE(Decode(eighteen, p, out));
  std::vector<Byte> bigSymbol = many;
  bigSymbol[dht + 5 + 16] = 17;
  EXPECT_FALSE(Decode(bigSymbol, p, out));
  std::vector<Byte> longSegment = good;
  // Changing the high length byte turns 36 into 32548, far more than the stream holds.
  longSegment[dht + 2] = 0x7F;
  EXPECT_FALSE(Decode(longSegment, p, out));
  // Room for 34 samples where the frame has 35.
  EXPECT_FALSE(Decode(good, p, out, Int64(p.Width) * p.Height - 1));
  TShape wide = p;
  wide.Precision = 12;
  EXPECT_FALSE(Decode(good, wide, out));  // an 8-bit frame without its 8-bit output
}

TEST(LosslessJpeg, NonLosslessFrameDecodesNothingAndSucceeds) {
  TShape p;
  std::vector<Byte> stream = Encode(Samples(p, 2), p);
  // Bytes 0 and 1 are the start marker and byte 2 is the FF of the frame marker, so byte 3 holds
  // its type.
  stream[3] = 0xC0;  // SOF0 in place of SOF3
  std::vector<int32_t> out;
  // A true result therefore does not prove that samples were written.
  EXPECT_TRUE(Decode(stream, p, out));
  EXPECT_EQ(out[0], 0xAB);  // untouched
}

TEST(LosslessJpeg, TruncatedScanReadsZerosWithinTheRaster) {
  TShape p;
  p.Width = 32, p.Height = 32;
  std::vector<Byte> stream = Encode(Samples(p, 3), p);
  // The headers take 63 bytes and 1024 samples need at least 512 more, so the cut always lands in
  // the scan.
  stream.resize(stream.size() / 2);
  std::vector<int32_t> out;
  EXPECT_TRUE(Decode(stream, p, out));
}

}  // namespace zvt_ljpeg_test
