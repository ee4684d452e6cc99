// The colour quantizer: exact colour list, grey ramp, box split and NeuQuant.
#include "zvquant.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include "SysUtils.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"
#include "zvxConvert.h"

namespace {

inline DWord Pack(const TRGB& c) { return DWord(c.b) | (DWord(c.g) << 8) | (DWord(c.r) << 16); }

// ---- exact colour list ----

constexpr Integer kHashSize = 1024;  // power of two, more than 256 colours + slack

inline size_t HashSlot(DWord v) { return (v * 2654435761u) >> 22 & (kHashSize - 1); }

// Finds (or with Insert adds) the packed colour in the open-addressing table; the slot holds
// the list position + 1.
Integer HashLookup(std::vector<Integer>& Table, const TZVArrayOfTRGB& List, DWord V) {
  for (size_t s = HashSlot(V);; s = (s + 1) & (kHashSize - 1)) {
    const Integer e = Table[s];
    if (e == 0) return -1;
    if (Pack(List[size_t(e - 1)]) == V) return e - 1;
  }
}

void HashInsert(std::vector<Integer>& Table, DWord V, Integer Position) {
  size_t s = HashSlot(V);
  while (Table[s] != 0) s = (s + 1) & (kHashSize - 1);
  Table[s] = Position + 1;
}

// ---- box split ----

void ComputeBoxStats(TZVBoxSplitState& S, TZVQuantBox& Box) {
  Box.Error = 0;
  if (Box.Count == 0) return;
  for (int axis = 0; axis < 3; ++axis) {
    double sum = 0, sq = 0;
    for (int j = 0; j < 32; ++j) {
      const double m = double(Box.Marginal[axis][j]);
      sum += j * m;
      sq += double(j) * j * m;
    }
    const double mean = sum / double(Box.Count);
    Box.Mean[axis] = mean;
    Box.Error += sq - mean * mean * double(Box.Count);
  }
  Box.Error /= double(S.TotalPixels);
}

inline Int64 Cell(const TZVBoxSplitState& S, int r, int g, int b) { return S.Histogram[size_t((r << 10) | (g << 5) | b)]; }

// Shrinks the bounds of every axis to its lowest and highest non-empty bin.
void ShrinkBounds(TZVQuantBox& Box) {
  for (int axis = 0; axis < 3; ++axis) {
    int lo = 32, hi = 0;
    for (int j = 0; j < 32; ++j)
      if (Box.Marginal[axis][j] != 0) {
        lo = std::min(lo, j);
        hi = j + 1;
      }
    if (lo == 32) hi = 1;  // no pixels: [32, 1)
    Box.Lo[axis] = lo;
    Box.Hi[axis] = hi;
  }
}

bool SplitBox(TZVBoxSplitState& S, const TZVQuantBox& Box, int Axis, TZVQuantBox& First, TZVQuantBox& Second) {
  const Integer lo = Box.Lo[Axis], hi = Box.Hi[Axis];
  if (hi == lo + 1) return false;
  const double mean = Box.Mean[Axis];
  const Integer start = Integer(Round((lo + mean) * 0.5));
  const Integer stop = Integer(Round((mean + hi) * 0.5));
  const auto m = [&](Integer e) -> Int64 { return e >= 0 && e < 32 ? Box.Marginal[Axis][e] : 0; };
  Int64 acc = 0;
  for (Integer e = lo; e < start; ++e) acc += m(e);
  double best = -1, t = 0;
  Integer cut = start;
  Int64 cutCount = Box.Count;
  const double count = double(Box.Count);
  for (Integer e = start; e <= stop; ++e) {
    acc += m(e);
    if (acc == Box.Count) break;
    t += double(m(e)) * e / count;
    const double d = mean - t;
    const double score = double(acc) / double(Box.Count - acc) * d * d;
    if (score > best) {
      best = score;
      cut = e;
      cutCount = acc;
    }
  }
  First = Box;
  Second = Box;
  First.Count = cutCount;
  First.Hi[Axis] = cut + 1;
  Second.Count = Box.Count - cutCount;
  Second.Lo[Axis] = cut + 1;
  if (First.Count <= 0 || Second.Count <= 0) return false;
  for (auto& axis : First.Marginal) std::fill(std::begin(axis), std::end(axis), 0);
  const int r0 = std::max(First.Lo[0], 0), r1 = std::min(First.Hi[0], 32);
  const int g0 = std::max(First.Lo[1], 0), g1 = std::min(First.Hi[1], 32);
  const int b0 = std::max(First.Lo[2], 0), b1 = std::min(First.Hi[2], 32);
  for (int r = r0; r < r1; ++r)
    for (int g = g0; g < g1; ++g)
      for (int b = b0; b < b1; ++b) {
        const Int64 c = Cell(S, r, g, b);
        if (c == 0) continue;
        First.Marginal[0][r] += c;
        First.Marginal[1][g] += c;
        First.Marginal[2][b] += c;
      }
  for (int a = 0; a < 3; ++a)
    for (int j = 0; j < 32; ++j) Second.Marginal[a][j] = Box.Marginal[a][j] - First.Marginal[a][j];
  ShrinkBounds(First);
  ShrinkBounds(Second);
  ComputeBoxStats(S, First);
  ComputeBoxStats(S, Second);
  return true;
}

constexpr double kFailedSplitScore = 17523.6;

bool SplitBestAxis(TZVBoxSplitState& S, Integer BoxIndex, Integer Slot) {
  TZVQuantBox& box = S.Boxes[size_t(BoxIndex)];
  if (box.Error == 0 || box.Count == 0) {
    box.Error = 0;
    return false;
  }
  TZVQuantBox first[3], second[3];
  double score[3];
  for (int a = 0; a < 3; ++a)
    score[a] = SplitBox(S, box, a, first[a], second[a]) ? first[a].Error + second[a].Error : kFailedSplitScore;
  int best = 0;
  for (int a = 1; a < 3; ++a)
    if (score[a] < score[best]) best = a;
  if (!(score[best] < kFailedSplitScore)) {
    box.Error = 0;
    return false;
  }
  S.Boxes[size_t(Slot)] = second[best];
  S.Boxes[size_t(BoxIndex)] = first[best];
  return true;
}

void BuildHistogram(TZVBoxSplitState& S) {
  S.Histogram.assign(32768, 0);
  TZVQuantBox& box0 = S.Boxes[0];
  TZVReadScope scope(*S.Bitmap);
  for (Integer y = 0; y < S.Height; ++y) {
    const auto* row = static_cast<const TRGB*>(S.Bitmap->constScanLine(y));
    if (!row) continue;
    for (Integer x = 0; x < S.Width; ++x) {
      const int r = row[x].r >> 3, g = row[x].g >> 3, b = row[x].b >> 3;
      ++S.Histogram[size_t((r << 10) | (g << 5) | b)];
      ++box0.Marginal[0][r];
      ++box0.Marginal[1][g];
      ++box0.Marginal[2][b];
    }
  }
}

void RunBoxSplit(TZVBoxSplitState& S) {
  Integer boxes = 1;
  while (boxes < S.WantedBoxes) {
    Integer pick = -1;
    double largest = 0;
    for (Integer i = 0; i < boxes; ++i)
      if (S.Boxes[size_t(i)].Error > largest) {
        largest = S.Boxes[size_t(i)].Error;
        pick = i;
      }
    if (pick < 0) break;
    if (SplitBestAxis(S, pick, boxes)) ++boxes;
  }
  S.BoxCount = boxes;
}

void BuildBoxLookup(TZVBoxSplitState& S) {
  S.Lookup.fill(0);
  for (Integer i = 0; i < S.BoxCount; ++i) {
    const TZVQuantBox& b = S.Boxes[size_t(i)];
    for (int r = std::max(b.Lo[0], 0); r < std::min(b.Hi[0], 32); ++r)
      for (int g = std::max(b.Lo[1], 0); g < std::min(b.Hi[1], 32); ++g)
        for (int bl = std::max(b.Lo[2], 0); bl < std::min(b.Hi[2], 32); ++bl)
          S.Lookup[size_t((r << 10) | (g << 5) | bl)] = Byte(i);
  }
}

// ---- NeuQuant ----

constexpr Integer kInitAlpha = 1024;
constexpr Integer kRadBias = 256;
constexpr Integer kAlphaRadBias = 262144;

void ComputeRadPower(TZVNeuQuantState& S, Integer Rad, Integer Alpha) {
  for (Integer i = 0; i < Rad; ++i)
    S.RadPower[size_t(i)] = Integer(Int64(Alpha) * (((Int64(Rad) * Rad - Int64(i) * i) * kRadBias) / (Int64(Rad) * Rad)));
}

void NeuQuantInit(TZVNeuQuantState& S, Integer Quality) {
  const Integer n = S.NetSize;
  S.SampleFac = Quality == -1 ? AutoSampleFactor(Int64(S.Width) * S.Height)
                              : Integer(Trunc((100 - std::clamp(Quality, 0, 100)) / 100.0L * 29)) + 1;
  S.Network.assign(size_t(n), {0, 0, 0, 0});
  S.Bias.assign(size_t(n), 0);
  S.Freq.assign(size_t(n), 65536 / n);
  for (Integer i = 0; i < n; ++i) {
    const Integer v = Integer(Int64(i) * 4096 / n);
    S.Network[size_t(i)] = {v, v, v, 0};
  }
  S.RadPower.assign(size_t(std::max(n / 8, 1)), 0);
}

// The network while it learns, a column per channel and padded to whole vectors: the contest
// over every neuron of each sample is the learning's cost, and runs four neurons at a time.
using TLanes = Integer __attribute__((vector_size(16)));
constexpr Integer kLanes = 4;

struct TLearningNet {
  // Neurons of padding lie far from every colour (no distance of theirs wins) and never change.
  static constexpr Integer kFar = 1 << 20;
  alignas(16) std::array<Integer, 256> B, G, R, Bias, Freq;
  Integer N = 0, Padded = 0;

  explicit TLearningNet(const TZVNeuQuantState& S) : N(S.NetSize), Padded((S.NetSize + kLanes - 1) / kLanes * kLanes) {
    B.fill(kFar), G.fill(kFar), R.fill(kFar), Bias.fill(0), Freq.fill(0);
    for (Integer i = 0; i < N; ++i) {
      const auto& n = S.Network[size_t(i)];
      B[size_t(i)] = n[0], G[size_t(i)] = n[1], R[size_t(i)] = n[2];
      Bias[size_t(i)] = S.Bias[size_t(i)], Freq[size_t(i)] = S.Freq[size_t(i)];
    }
  }
  void WriteBack(TZVNeuQuantState& S) const {
    for (Integer i = 0; i < N; ++i) {
      auto& n = S.Network[size_t(i)];
      n[0] = B[size_t(i)], n[1] = G[size_t(i)], n[2] = R[size_t(i)];
      S.Bias[size_t(i)] = Bias[size_t(i)], S.Freq[size_t(i)] = Freq[size_t(i)];
    }
  }
};

inline TLanes Load(const std::array<Integer, 256>& A, Integer I) {
  TLanes v;
  std::memcpy(&v, A.data() + I, sizeof v);
  return v;
}
inline void Store(std::array<Integer, 256>& A, Integer I, TLanes V) { std::memcpy(A.data() + I, &V, sizeof V); }
inline TLanes Abs(TLanes V) {
  const TLanes m = V >> 31;
  return (V ^ m) - m;
}
inline TLanes Min(TLanes A, TLanes B) { return A < B ? A : B; }

// The neuron nearest the sample, and the one nearest once each neuron's bias is counted (the
// first of equals, both); every neuron's frequency and bias decay, the nearest gains. The
// distances (at most 3 x 4095) and biased distances (the bias over 2^12 stays within 2^19) carry
// their neuron's number in the low 8 bits, so one minimum finds the first nearest.
Integer NeuQuantContest(TLearningNet& L, Integer b, Integer g, Integer r) {
  const TLanes vb = {b, b, b, b}, vg = {g, g, g, g}, vr = {r, r, r, r};
  TLanes index = {0, 1, 2, 3};
  const TLanes step = {kLanes, kLanes, kLanes, kLanes};
  TLanes best = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, bestBias = best;
  for (Integer i = 0; i < L.Padded; i += kLanes, index += step) {
    const TLanes dist = Abs(Load(L.B, i) - vb) + Abs(Load(L.G, i) - vg) + Abs(Load(L.R, i) - vr);
    const TLanes bias = Load(L.Bias, i), freq = Load(L.Freq, i);
    best = Min(best, (dist << 8) | index);
    bestBias = Min(bestBias, ((dist - (bias >> 12)) << 8) + index);
    const TLanes betafreq = freq >> 10;
    Store(L.Freq, i, freq - betafreq);
    Store(L.Bias, i, bias + (betafreq << 10));
  }
  Integer key = best[0], biasKey = bestBias[0];
  for (Integer k = 1; k < kLanes; ++k) key = std::min(key, best[k]), biasKey = std::min(biasKey, bestBias[k]);
  const Integer bestpos = key & 0xFF;
  L.Freq[size_t(bestpos)] += 64;
  L.Bias[size_t(bestpos)] -= 65536;
  return biasKey & 0xFF;
}

inline void Move(Integer& v, Integer Target, Int64 Weight, Int64 Divisor) {
  v -= Integer(Int64(v - Target) * Weight / Divisor);
}

void NeuQuantAlterSingle(TLearningNet& L, Integer Alpha, Integer j, Integer b, Integer g, Integer r) {
  Move(L.B[size_t(j)], b, Alpha, kInitAlpha);
  Move(L.G[size_t(j)], g, Alpha, kInitAlpha);
  Move(L.R[size_t(j)], r, Alpha, kInitAlpha);
}

void NeuQuantAlterNeighbours(const TZVNeuQuantState& S, TLearningNet& L, Integer Rad, Integer i, Integer b, Integer g,
                             Integer r) {
  const Integer lo = std::max(i - Rad, -1), hi = std::min(i + Rad, L.N);
  Integer j = i + 1, k = i - 1, m = 1;
  while (j < hi || k > lo) {
    const Integer a = S.RadPower[size_t(m++)];
    if (j < hi) {
      Move(L.B[size_t(j)], b, a, kAlphaRadBias);
      Move(L.G[size_t(j)], g, a, kAlphaRadBias);
      Move(L.R[size_t(j)], r, a, kAlphaRadBias);
      ++j;
    }
    if (k > lo) {
      Move(L.B[size_t(k)], b, a, kAlphaRadBias);
      Move(L.G[size_t(k)], g, a, kAlphaRadBias);
      Move(L.R[size_t(k)], r, a, kAlphaRadBias);
      --k;
    }
  }
}

// A step through the pixels (in row-major order) that visits every pixel once per turn and puts
// consecutive samples far apart in both directions: about 0.755 of the height down and 0.570 of
// the width across (the R2 low-discrepancy sequence), so that any run of samples spreads evenly
// over the whole image.
Int64 SpreadStep(Integer Width, Integer Height) {
  const Int64 n = Int64(Width) * Height;
  Int64 g = Int64(Height * 0.7548776662) * Width + Int64(Width * 0.5698402910);
  g = std::clamp<Int64>(g, 1, n);
  while (std::gcd(g, n) != 1) g = g % n + 1;
  return g % n == 0 ? 1 : g;
}

void NeuQuantLearn(TZVNeuQuantState& S) {
  const Integer alphadec = 30 + (S.SampleFac - 1) / 3;
  const Int64 pixels = Int64(S.Width) * S.Height;
  const Int64 samplepixels = S.LengthCount / (3 * Int64(S.SampleFac));
  const Int64 delta = std::max<Int64>(samplepixels / 100, 1);
  Integer alpha = kInitAlpha;
  Integer radius = (S.NetSize / 8) * 64;
  Integer rad = radius >> 6;
  if (rad <= 1) rad = 0;
  ComputeRadPower(S, rad, alpha);
  if (pixels <= 0) return;
  const Int64 step = NeuQuantStep(S.Width, S.Height, S.SampleFac);
  Int64 p = 0;
  TLearningNet net(S);
  TZVReadScope scope(*S.Bitmap);
  // The samples lie far apart: each would wait for memory. Where rows stay put (not lent one at a
  // time from file storage) the pixel a few samples ahead is fetched early.
  const bool stable = !S.Bitmap->IsVirtual() && S.Bitmap->Location() != zvFile;
  constexpr Int64 kAhead = 8;
  Int64 ahead = 0;
  for (Int64 k = 0; k < kAhead; ++k) ahead = ahead + step >= pixels ? ahead + step - pixels : ahead + step;
  for (Int64 i = 0; i < samplepixels;) {
    if (stable) {
      if (const auto* r = static_cast<const TRGB*>(S.Bitmap->constScanLine(Integer(ahead / S.Width))))
        __builtin_prefetch(r + ahead % S.Width);
      ahead += step;
      if (ahead >= pixels) ahead -= pixels;
    }
    const auto* row = static_cast<const TRGB*>(S.Bitmap->constScanLine(Integer(p / S.Width)));
    const TRGB c = row ? row[p % S.Width] : TRGB{};
    const Integer b = Integer(c.b) << 4, g = Integer(c.g) << 4, r = Integer(c.r) << 4;
    const Integer j = NeuQuantContest(net, b, g, r);
    NeuQuantAlterSingle(net, alpha, j, b, g, r);
    if (rad > 0) NeuQuantAlterNeighbours(S, net, rad, j, b, g, r);
    p += step;
    if (p >= pixels) p -= pixels;
    ++i;
    if (i % delta == 0) {
      alpha -= alpha / alphadec;
      radius -= radius / 30;
      rad = radius >> 6;
      if (rad <= 1) rad = 0;
      ComputeRadPower(S, rad, alpha);
    }
  }
  net.WriteBack(S);
}

void NeuQuantUnbias(TZVNeuQuantState& S) {
  for (Integer i = 0; i < S.NetSize; ++i) {
    auto& n = S.Network[size_t(i)];
    for (int c = 0; c < 3; ++c) n[size_t(c)] = std::clamp((n[size_t(c)] + 8) >> 4, 0, 255);
    n[3] = i;
  }
}

void NeuQuantWritePalette(const TZVNeuQuantState& S, TRGB* Palette) {
  for (Integer i = 0; i < S.NetSize; ++i) {
    const auto& n = S.Network[size_t(i)];
    Palette[i] = TRGB{Byte(n[0]), Byte(n[1]), Byte(n[2])};
  }
}

void NeuQuantBuildIndex(TZVNeuQuantState& S) {
  Integer previouscol = 0, startpos = 0;
  const Integer n = S.NetSize;
  for (Integer i = 0; i < n; ++i) {
    Integer smallpos = i, smallval = S.Network[size_t(i)][1];
    for (Integer j = i + 1; j < n; ++j)
      if (S.Network[size_t(j)][1] < smallval) {
        smallpos = j;
        smallval = S.Network[size_t(j)][1];
      }
    if (i != smallpos) std::swap(S.Network[size_t(i)], S.Network[size_t(smallpos)]);
    if (smallval != previouscol) {
      S.NetIndex[size_t(previouscol)] = (startpos + i) >> 1;
      for (Integer j = previouscol + 1; j < smallval; ++j) S.NetIndex[size_t(j)] = i;
      previouscol = smallval;
      startpos = i;
    }
  }
  S.NetIndex[size_t(previouscol)] = (startpos + n - 1) >> 1;
  for (Integer j = previouscol + 1; j < 256; ++j) S.NetIndex[size_t(j)] = n - 1;
}

}  // namespace

// ---- public building blocks ----

Int64 NeuQuantStep(Integer Width, Integer Height, Integer SampleFac) {
  const Int64 pixels = Int64(Width) * Height;
  if (pixels <= 0) return 1;
  const Int64 length = 3 * pixels;
  Int64 step;
  if (length % 499 != 0) step = 499;
  else if (length % 491 != 0) step = 491;
  else if (length % 487 != 0) step = 487;
  else step = 503;
  step %= pixels;  // small images: one wrap per step keeps p inside the image
  // When a phase of the learning (a hundredth of the samples) would walk only a band of rows,
  // every phase samples the whole image instead.
  const Int64 delta = std::max<Int64>(length / (3 * Int64(std::max(SampleFac, 1))) / 100, 1);
  if (delta * step < pixels) step = SpreadStep(Width, Height);
  return step;
}

Integer AutoSampleFactor(Int64 Pixels) {
  if (Pixels < 2000) return 1;
  const Int64 f = Round(13.0L * (Pixels - 2000) / 148000.0L + 2);
  return Integer(std::clamp<Int64>(f, 1, 30));
}

Integer FindColorInList(const TZVArrayOfTRGB& List, Integer Count, const TRGB& Color) {
  const Integer n = std::min<Integer>(Count, Integer(List.size()));
  for (Integer i = 0; i < n; ++i)
    if (List[size_t(i)] == Color) return i;
  return -1;
}

std::unique_ptr<TZVArrayOfTRGB> CollectExactColors(const TZVBitmap* Bitmap, Integer ColorCount) {
  auto list = std::make_unique<TZVArrayOfTRGB>();
  list->reserve(size_t(ColorCount));
  std::vector<Integer> table(kHashSize, 0);
  TZVReadScope scope(*Bitmap);
  const Integer w = Bitmap->Width(), h = Bitmap->Height();
  for (Integer y = 0; y < h; ++y) {
    const auto* row = static_cast<const TRGB*>(Bitmap->constScanLine(y));
    if (!row) continue;
    DWord last = 0xFFFFFFFF;
    for (Integer x = 0; x < w; ++x) {
      const DWord v = Pack(row[x]);
      if (v == last) continue;
      last = v;
      if (HashLookup(table, *list, v) >= 0) continue;
      if (Integer(list->size()) >= ColorCount) return nullptr;
      HashInsert(table, v, Integer(list->size()));
      list->push_back(row[x]);
    }
  }
  return list;
}

std::unique_ptr<TZVBoxSplitState> CreateBoxSplit(const TZVBitmap* Bitmap, TRGB* Palette, Integer ColorCount) {
  auto s = std::make_unique<TZVBoxSplitState>();
  s->Bitmap = Bitmap;
  s->Width = Bitmap->Width();
  s->Height = Bitmap->Height();
  s->WantedBoxes = ColorCount;
  s->TotalPixels = Int64(s->Width) * s->Height;
  s->Boxes.assign(256, TZVQuantBox{});
  BuildHistogram(*s);
  TZVQuantBox& box0 = s->Boxes[0];
  box0.Count = s->TotalPixels;
  if (s->TotalPixels > 0) ComputeBoxStats(*s, box0);
  RunBoxSplit(*s);
  for (Integer i = 0; i < s->BoxCount; ++i) {
    const TZVQuantBox& b = s->Boxes[size_t(i)];
    Palette[i] = MakeRGB(Byte(Round(b.Mean[0]) << 3), Byte(Round(b.Mean[1]) << 3), Byte(Round(b.Mean[2]) << 3));
  }
  BuildBoxLookup(*s);
  return s;
}

Integer BoxSplitColorIndex(const TZVBoxSplitState& State, DWord PackedColor) {
  const DWord r = (PackedColor >> 19) & 31, g = (PackedColor >> 11) & 31, b = (PackedColor >> 3) & 31;
  return State.Lookup[(r << 10) | (g << 5) | b];
}

std::unique_ptr<TZVNeuQuantState> CreateNeuQuant(const TZVBitmap* Bitmap, TRGB* Palette, Integer Quality,
                                                 Integer ColorCount) {
  auto s = std::make_unique<TZVNeuQuantState>();
  s->Bitmap = Bitmap;
  s->Width = Bitmap->Width();
  s->Height = Bitmap->Height();
  s->NetSize = ColorCount;
  s->LengthCount = 3 * Int64(s->Width) * s->Height;
  NeuQuantInit(*s, Quality);
  NeuQuantLearn(*s);
  NeuQuantUnbias(*s);
  NeuQuantWritePalette(*s, Palette);
  NeuQuantBuildIndex(*s);
  return s;
}

Integer NeuQuantColorIndex(const TZVNeuQuantState& S, DWord PackedColor) {
  const Integer b = Integer(PackedColor & 0xFF), g = Integer((PackedColor >> 8) & 0xFF),
                r = Integer((PackedColor >> 16) & 0xFF);
  Integer bestd = 1000, best = -1;
  const Integer n = S.NetSize;
  Integer i = S.NetIndex[size_t(g)], j = i - 1;
  while (i < n || j >= 0) {
    if (i < n) {
      const auto& p = S.Network[size_t(i)];
      Integer dist = p[1] - g;
      if (dist >= bestd) {
        i = n;
      } else {
        ++i;
        dist = std::abs(dist) + std::abs(p[0] - b);
        if (dist < bestd) {
          dist += std::abs(p[2] - r);
          if (dist < bestd) {
            bestd = dist;
            best = p[3];
          }
        }
      }
    }
    if (j >= 0) {
      const auto& p = S.Network[size_t(j)];
      Integer dist = g - p[1];
      if (dist >= bestd) {
        j = -1;
      } else {
        --j;
        dist = std::abs(dist) + std::abs(p[0] - b);
        if (dist < bestd) {
          dist += std::abs(p[2] - r);
          if (dist < bestd) {
            bestd = dist;
            best = p[3];
          }
        }
      }
    }
  }
  return best;
}

// ---- NeuQuant's mapping by cells ----

struct TZVNeuQuantCells::TCell {
  struct TCandidate {
    int16_t Bound;  // the least distance from any colour of the cell
    int16_t B, G, R;
    uint8_t Position;  // in the network sorted by green
    uint8_t Index;     // in the palette
  };
  std::vector<TCandidate> Candidates;  // by Bound, then by Position
};

TZVNeuQuantCells::TZVNeuQuantCells(const TZVNeuQuantState& State)
    : FState(State), FCells(new std::atomic<TCell*>[size_t(1) << 15]()) {}

TZVNeuQuantCells::~TZVNeuQuantCells() {
  for (size_t i = 0; i < (size_t(1) << 15); ++i) delete FCells[i].load(std::memory_order_relaxed);
}

// Keeps every entry whose least distance from the cell is at most the smallest greatest distance
// of any entry: no other entry can be nearest (nor equally near) to a colour of the cell.
const TZVNeuQuantCells::TCell* TZVNeuQuantCells::Build(size_t Cell) const {
  const Integer lo[3] = {Integer(Cell & 31) << 3, Integer((Cell >> 5) & 31) << 3, Integer(Cell >> 10) << 3};
  const Integer n = FState.NetSize;
  std::array<Integer, 256> bound{};
  Integer limit = INT32_MAX;
  for (Integer i = 0; i < n; ++i) {
    const auto& p = FState.Network[size_t(i)];
    Integer near = 0, far = 0;
    for (int c = 0; c < 3; ++c) {
      const Integer v = p[size_t(c)], a = lo[c], b = lo[c] + 7;
      near += v < a ? a - v : v > b ? v - b : 0;
      far += std::max(std::abs(v - a), std::abs(v - b));
    }
    bound[size_t(i)] = near;
    limit = std::min(limit, far);
  }
  auto cell = std::make_unique<TCell>();
  for (Integer i = 0; i < n; ++i) {
    if (bound[size_t(i)] > limit) continue;
    const auto& p = FState.Network[size_t(i)];
    cell->Candidates.push_back({int16_t(bound[size_t(i)]), int16_t(p[0]), int16_t(p[1]), int16_t(p[2]), uint8_t(i),
                                uint8_t(p[3])});
  }
  std::stable_sort(cell->Candidates.begin(), cell->Candidates.end(),
                   [](const TCell::TCandidate& A, const TCell::TCandidate& B) { return A.Bound < B.Bound; });
  // Two threads meeting a new cell at once both gather it; the first to publish wins.
  TCell* expected = nullptr;
  if (FCells[Cell].compare_exchange_strong(expected, cell.get(), std::memory_order_acq_rel, std::memory_order_acquire))
    return cell.release();
  return expected;
}

// The search of NeuQuantColorIndex visits the network outward from the green index, upward
// first, and keeps the first of equals: among equally near entries the one it meets first wins.
Integer TZVNeuQuantCells::ColorIndex(DWord PackedColor) const {
  const Integer b = Integer(PackedColor & 0xFF), g = Integer((PackedColor >> 8) & 0xFF),
                r = Integer((PackedColor >> 16) & 0xFF);
  const size_t k = size_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
  const TCell* cell = FCells[k].load(std::memory_order_acquire);
  if (!cell) cell = Build(k);
  const Integer start = FState.NetIndex[size_t(g)];
  // Distance x 512 + the order of meeting (below 512).
  Integer bestKey = INT32_MAX, best = -1;
  for (const TCell::TCandidate& c : cell->Candidates) {
    if (Integer(c.Bound) * 512 > bestKey) break;
    const Integer d = std::abs(c.B - b) + std::abs(c.G - g) + std::abs(c.R - r);
    const Integer pos = c.Position;
    const Integer key = d * 512 + (pos >= start ? 2 * (pos - start) : 2 * (start - pos) - 1);
    if (key < bestKey) {
      bestKey = key;
      best = c.Index;
    }
  }
  return best;
}

// ---- grey ramp ----

// Level I of a ramp of N greys from black to white (both ends reached).
Byte RampLevel(Integer I, Integer N) { return N < 2 ? 0 : Byte(Round(255.0 * I / (N - 1))); }
// The ramp entry nearest to grey V.
Integer RampIndex(Integer V, Integer N) { return N < 2 ? 0 : Integer(Round(double(V) * (N - 1) / 255)); }

// The grey levels present in a grey zv24RGB or zv8g image; false for other formats, whose greys
// go on the ramp.
bool GreysPresent(const TZVBitmap* Bitmap, std::array<bool, 256>& Present) {
  const TZVPixelFormat pf = Bitmap->PixelFormat();
  if (pf != zv24RGB && pf != zv8g) return false;
  TZVReadScope scope(*Bitmap);
  const Integer w = Bitmap->Width(), h = Bitmap->Height();
  for (Integer y = 0; y < h; ++y) {
    const auto* row = static_cast<const Byte*>(Bitmap->constScanLine(y));
    if (!row) continue;
    if (pf == zv8g)
      for (Integer x = 0; x < w; ++x) Present[row[x]] = true;
    else
      for (Integer x = 0; x < w; ++x) Present[row[size_t(x) * 3]] = true;
  }
  return true;
}

// ---- the quantizer ----

TZVQuantizer::TZVQuantizer(const TZVBitmap* Bitmap, TZVArrayOfTRGB& Palette, Integer ColorCount) {
  if (!Bitmap) throw EZVException("The quantizer needs an image");
  ColorCount = std::clamp(ColorCount, 1, 256);
  if (Integer(Palette.size()) < ColorCount) Palette.resize(size_t(ColorCount));
  FBitmap = Bitmap;
  FColorCount = ColorCount;
  FFoundCount = ColorCount;
  FGray = ZVHasOnlyGrayPixels(Bitmap);
  const TZVPixelFormat pf = Bitmap->PixelFormat();
  if (!FGray && pf == zv24RGB) {
    FExactList = CollectExactColors(Bitmap, ColorCount);
    if (FExactList) {
      FFoundCount = Integer(FExactList->size());
      std::copy(FExactList->begin(), FExactList->end(), Palette.begin());
      FExactHash.assign(kHashSize, 0);
      for (Integer i = 0; i < FFoundCount; ++i) HashInsert(FExactHash, Pack((*FExactList)[size_t(i)]), i);
      return;
    }
    const auto* settings = GetGlobalSettings();
    const Integer m = settings->QuantizerMethod;
    FMethod = (m == -1 ? (ColorCount < 128 ? 1 : 0) : (m == 1 ? 1 : 0));
    if (FMethod == 0) {
      FNeuQuant = CreateNeuQuant(Bitmap, Palette.data(), settings->NeuQuantQuality, ColorCount);
      // Gathering a cell's candidates costs about as much as a few dozen searches.
      if (Int64(Bitmap->Width()) * Bitmap->Height() >= (Int64(1) << 18))
        FNeuQuantCells = std::make_unique<TZVNeuQuantCells>(*FNeuQuant);
    } else
      FBoxSplit = CreateBoxSplit(Bitmap, Palette.data(), ColorCount);
  } else if (pf == zv8p) {
    const Integer len = Bitmap->GetPaletteLength();
    for (Integer i = 0; i < ColorCount && i < len; ++i) Bitmap->GetPaletteEntry(i, Palette[size_t(i)]);
  } else if (FGray) {
    // Greys that the ramp of N levels does not hold, but that are N or fewer, keep their own
    // values; greys on the ramp (every 8-bit grey at 256 levels) keep the ramp, whose index is
    // the level of grey pages. More greys than N go to their nearest levels.
    std::array<bool, 256> present{};
    if (GreysPresent(Bitmap, present)) {
      Integer count = 0;
      bool onRamp = true;
      for (Integer g = 0; g < 256; ++g) {
        if (!present[size_t(g)]) continue;
        ++count;
        onRamp = onRamp && RampLevel(RampIndex(g, ColorCount), ColorCount) == g;
      }
      if (!onRamp && count <= ColorCount) {
        FExactList = std::make_unique<TZVArrayOfTRGB>();
        for (Integer g = 0; g < 256; ++g)
          if (present[size_t(g)]) FExactList->push_back(MakeRGB(Byte(g), Byte(g), Byte(g)));
        FFoundCount = count;
        std::copy(FExactList->begin(), FExactList->end(), Palette.begin());
        FExactHash.assign(kHashSize, 0);
        for (Integer i = 0; i < FFoundCount; ++i) HashInsert(FExactHash, Pack((*FExactList)[size_t(i)]), i);
        return;
      }
    }
    FRamp = true;
    for (Integer i = 0; i < ColorCount; ++i) {
      const Byte v = RampLevel(i, ColorCount);
      Palette[size_t(i)] = MakeRGB(v, v, v);
    }
  }
}

TZVQuantizer::~TZVQuantizer() = default;

Integer TZVQuantizer::ColorIndex(const TRGB& Color) {
  if (FExactList) return HashLookup(FExactHash, *FExactList, Pack(Color));
  if (FRamp) return RampIndex(Color.r, FColorCount);
  if (FNeuQuantCells) return FNeuQuantCells->ColorIndex(Pack(Color));
  if (FNeuQuant) return NeuQuantColorIndex(*FNeuQuant, Pack(Color));
  if (FBoxSplit) return BoxSplitColorIndex(*FBoxSplit, Pack(Color));
  if (FBitmap->PixelFormat() == zv8p) {
    // Entries through the virtual getter: a view's palette is its source's.
    const Integer len = FBitmap->GetPaletteLength();
    TRGB entry{};
    for (Integer i = 0; i < len; ++i) {
      FBitmap->GetPaletteEntry(i, entry);
      if (entry == Color) return i;
    }
    return len;
  }
  return 0;
}
