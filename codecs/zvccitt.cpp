/*
 * Decodes and encodes rows of black and white pixels in the CCITT Group 3 and Group 4 fax codings,
 * one row per call. Decoding looks run lengths up in two shared trees, one per colour, which have
 * to be built before the first row is read; encoding reads the code tables directly. What has to
 * survive between rows belongs to the caller: the bit position, the reference line, the list of
 * changes, and the unfinished output byte. The bit-stream encoders take a null row as the end of
 * the image and then pad the last byte. Decoded rows use a clear bit for black, while rows to
 * encode use a set bit, so the two buffers are not interchangeable.
 */
#include "zvccitt.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>
#include "zvfilebuf.h"

namespace {

constexpr int kWhite = 0, kBlack = 1;
// Cannot clash with a leaf, whose value is a table index from 0 to 127.
constexpr int kInner = 128;    // tree value of an inner node
constexpr int kInvalid = 128;  // run-code index: no code within 32 bits
// Negative so that one test of the sign separates real runs, zero length included, from codes that
// carry no pixels.
constexpr int kRunEOL = -3, kRunSkip = -1;

// ---- code tables: terminating codes 0..63, make-up codes 64..1728, common make-up 1792..2560 ----

struct TCode {
  // The code's leading zeros exist only through Length, since Bits is right-aligned: {8, 0x35}
  // stands for 00110101.
  Byte Length;
  Word Bits;
};

constexpr TCode kWhiteTerm[64] = {
    {8, 0x35}, {6, 0x07}, {4, 0x07}, {4, 0x08}, {4, 0x0B}, {4, 0x0C}, {4, 0x0E}, {4, 0x0F},
    {5, 0x13}, {5, 0x14}, {5, 0x07}, {5, 0x08}, {6, 0x08}, {6, 0x03}, {6, 0x34}, {6, 0x35},
    {6, 0x2A}, {6, 0x2B}, {7, 0x27}, {7, 0x0C}, {7, 0x08}, {7, 0x17}, {7, 0x03}, {7, 0x04},
    {7, 0x28}, {7, 0x2B}, {7, 0x13}, {7, 0x24}, {7, 0x18}, {8, 0x02}, {8, 0x03}, {8, 0x1A},
    {8, 0x1B}, {8, 0x12}, {8, 0x13}, {8, 0x14}, {8, 0x15}, {8, 0x16}, {8, 0x17}, {8, 0x28},
    {8, 0x29}, {8, 0x2A}, {8, 0x2B}, {8, 0x2C}, {8, 0x2D}, {8, 0x04}, {8, 0x05}, {8, 0x0A},
    {8, 0x0B}, {8, 0x52}, {8, 0x53}, {8, 0x54}, {8, 0x55}, {8, 0x24}, {8, 0x25}, {8, 0x58},
    {8, 0x59}, {8, 0x5A}, {8, 0x5B}, {8, 0x4A}, {8, 0x4B}, {8, 0x32}, {8, 0x33}, {8, 0x34}};
// Entry i codes a run of (i + 1) * 64 pixels, so the last one, i = 26, is 1728.
constexpr TCode kWhiteMakeUp[27] = {
    {5, 0x1B}, {5, 0x12}, {6, 0x17}, {7, 0x37}, {8, 0x36}, {8, 0x37}, {8, 0x64}, {8, 0x65}, {8, 0x68},
    {8, 0x67}, {9, 0xCC}, {9, 0xCD}, {9, 0xD2}, {9, 0xD3}, {9, 0xD4}, {9, 0xD5}, {9, 0xD6}, {9, 0xD7},
    {9, 0xD8}, {9, 0xD9}, {9, 0xDA}, {9, 0xDB}, {9, 0x98}, {9, 0x99}, {9, 0x9A}, {6, 0x18}, {9, 0x9B}};
constexpr TCode kBlackTerm[64] = {
    {10, 0x37}, {3, 0x02}, {2, 0x03}, {2, 0x02}, {3, 0x03}, {4, 0x03}, {4, 0x02}, {5, 0x03},
    {6, 0x05}, {6, 0x04}, {7, 0x04}, {7, 0x05}, {7, 0x07}, {8, 0x04}, {8, 0x07}, {9, 0x18},
    {10, 0x17}, {10, 0x18}, {10, 0x08}, {11, 0x67}, {11, 0x68}, {11, 0x6C}, {11, 0x37}, {11, 0x28},
    {11, 0x17}, {11, 0x18}, {12, 0xCA}, {12, 0xCB}, {12, 0xCC}, {12, 0xCD}, {12, 0x68}, {12, 0x69},
    {12, 0x6A}, {12, 0x6B}, {12, 0xD2}, {12, 0xD3}, {12, 0xD4}, {12, 0xD5}, {12, 0xD6}, {12, 0xD7},
    {12, 0x6C}, {12, 0x6D}, {12, 0xDA}, {12, 0xDB}, {12, 0x54}, {12, 0x55}, {12, 0x56}, {12, 0x57},
    {12, 0x64}, {12, 0x65}, {12, 0x52}, {12, 0x53}, {12, 0x24}, {12, 0x37}, {12, 0x38}, {12, 0x27},
    {12, 0x28}, {12, 0x58}, {12, 0x59}, {12, 0x2B}, {12, 0x2C}, {12, 0x5A}, {12, 0x66}, {12, 0x67}};
constexpr TCode kBlackMakeUp[27] = {
    {10, 0x0F}, {12, 0xC8}, {12, 0xC9}, {12, 0x5B}, {12, 0x33}, {12, 0x34}, {12, 0x35},
    {13, 0x6C}, {13, 0x6D}, {13, 0x4A}, {13, 0x4B}, {13, 0x4C}, {13, 0x4D}, {13, 0x72},
    {13, 0x73}, {13, 0x74}, {13, 0x75}, {13, 0x76}, {13, 0x77}, {13, 0x52}, {13, 0x53},
    {13, 0x54}, {13, 0x55}, {13, 0x5A}, {13, 0x5B}, {13, 0x64}, {13, 0x65}};
// Shared by both colours; entry i codes (i + 28) * 64 pixels, from 1792 to 2560.
constexpr TCode kCommonMakeUp[13] = {{11, 0x08}, {11, 0x0C}, {11, 0x0D}, {12, 0x12}, {12, 0x13},
                                     {12, 0x14}, {12, 0x15}, {12, 0x16}, {12, 0x17}, {12, 0x1C},
                                     {12, 0x1D}, {12, 0x1E}, {12, 0x1F}};

// A code together with its meaning: Run is a pixel count, or one of the negative markers.
struct TEntry {
  int Length;
  uint32_t Bits;
  int Run;
};

// Entry Index (0..127) of a colour's table.
TEntry CodeEntry(int Colour, int Index) {
  const TCode* term = Colour == kWhite ? kWhiteTerm : kBlackTerm;
  const TCode* makeUp = Colour == kWhite ? kWhiteMakeUp : kBlackMakeUp;
  if (Index < 64) return {term[Index].Length, term[Index].Bits, Index};
  // Index 70, for example, is make-up entry 6 and gives a run of (70 - 63) * 64 = 448. The same
  // formula carries on through the common codes, because their indexes follow directly.
  if (Index <= 90) return {makeUp[Index - 64].Length, makeUp[Index - 64].Bits, (Index - 63) * 64};
  if (Index <= 103) return {kCommonMakeUp[Index - 91].Length, kCommonMakeUp[Index - 91].Bits, (Index - 63) * 64};
  if (Index == 104) return {12, 1, kRunEOL};
  // Eight to ten zeros and a one: too short for an EOL, which has eleven zeros. A one-dimensional
  // row steps over them without moving; a horizontal-mode run fails on them.
  if (Index <= 107) return {9 + Index - 105, 1, kRunSkip};
  return {12 + Index - 107, 1, kRunEOL};  // EOL after 1..20 further zero bits
}

// ---- decode trees ----

struct TNode {
  // A leaf holds the table index rather than the run, so that a caller can also tell terminating
  // codes (below 64) from make-up codes.
  int32_t Value = kInner;
  int32_t Child[2] = {0, 0};  // 0: none (the root is never a child)
};

// Indexed by colour and shared by every decode call. A function-local static, so it exists
// whenever it is first asked for.
std::array<std::vector<TNode>, 2>& Trees() {
  static std::array<std::vector<TNode>, 2> trees;
  return trees;
}

// Lays each code down as a path from the root, top bit first: white run 2 is {4, 0x07}, the path
// 0, 1, 1, 1. Rebuilding starts from a single root, so old nodes do not linger.
void BuildTree(std::vector<TNode>& Tree, int Colour) {
  Tree.assign(1, TNode{});
  for (int index = 0; index < 128; ++index) {
    const TEntry e = CodeEntry(Colour, index);
    int node = 0;
    for (int i = e.Length - 1; i >= 0; --i) {
      const int bit = (e.Bits >> i) & 1;
      if (Tree[node].Child[bit] == 0) {
        // Nodes refer to each other by index because emplace_back may move the whole vector. The
        // size before the append is the index of the new node.
        Tree[node].Child[bit] = static_cast<int32_t>(Tree.size());
        Tree.emplace_back();
      }
      node = Tree[node].Child[bit];
    }
    Tree[node].Value = index;
  }
}

// ---- bit reading, bounded by the data ----

Byte Reversed(Byte B) {
  // Swaps nibbles, then bit pairs, then single bits: 0x01 becomes 0x10, 0x40 and finally 0x80.
  B = static_cast<Byte>((B & 0xF0) >> 4 | (B & 0x0F) << 4);
  B = static_cast<Byte>((B & 0xCC) >> 2 | (B & 0x33) << 2);
  return static_cast<Byte>((B & 0xAA) >> 1 | (B & 0x55) << 1);
}

// A view of the caller's data, which it does not own. Positions count bits from the first byte,
// and fill order 2 means that the lowest bit of a byte comes first.
struct TBitReader {
  const Byte* Data;
  Int64 Size;
  int FillOrder;

  Int64 EndBit() const { return Size * 8; }
  bool Inside(Int64 Pos) const { return Pos >= 0 && Pos < EndBit(); }
  Byte ByteAt(Int64 Index) const {
    if (Index < 0 || Index >= Size) return 0;  // past the data: zero bits
    return FillOrder == 2 ? Reversed(Data[Index]) : Data[Index];
  }
  // The 32 bits from Pos on, the first in the top bit; bits past the data read as zero.
  uint32_t Fetch32(Int64 Pos) const {
    // Five bytes are needed because 32 bits may start inside a byte. For Pos = 3 the 40 bits are
    // shifted right by 5, and the cast drops the 3 bits that lie before Pos.
    const Int64 at = Pos >> 3;
    uint64_t v = 0;
    for (int i = 0; i < 5; ++i) v = (v << 8) | ByteAt(at + i);
    return static_cast<uint32_t>(v >> (8 - (Pos & 7)));
  }
  int Bit(Int64 Pos) const { return static_cast<int>(Fetch32(Pos) >> 31); }
  uint32_t Bits(Int64 Pos, int Count) const { return Fetch32(Pos) >> (32 - Count); }
};

// Index of the run code at Pos: 127 (an EOL) past the data, kInvalid when no leaf in 32 bits.
int DecodeCCITTRunCode(const TBitReader& In, Int64 Pos, int Colour) {
  if (!In.Inside(Pos)) return 127;
  const std::vector<TNode>& tree = Trees()[Colour];
  // Before the trees are built, or after they are freed, no code is recognised.
  if (tree.empty()) return kInvalid;
  const uint32_t bits = In.Fetch32(Pos);
  int node = 0;
  for (int i = 31; i >= 0; --i) {
    node = tree[node].Child[(bits >> i) & 1];
    // Child 0 is the root, so reaching it means that no code continues with this bit; 32 zero bits
    // end here.
    if (node == 0) return kInvalid;
    if (tree[node].Value != kInner) return tree[node].Value;
  }
  return kInvalid;
}

// ---- rows ----

Int64 RowBytes(Integer Width) { return (static_cast<Int64>(Width) + 7) / 8; }

// Paints [From, To) black (clears the bits), clipped to the row.
void PaintBlack(Byte* Row, Int64 From, Int64 To, Integer Width) {
  // Callers may pass a start of -1 or a run that overshoots the row; clipping here is what keeps a
  // damaged run inside the buffer.
  From = std::max<Int64>(From, 0);
  To = std::min<Int64>(To, Width);
  for (Int64 x = From; x < To; ++x) Row[x >> 3] &= static_cast<Byte>(~(0x80 >> (x & 7)));
}

// Colour (kWhite/kBlack) of pixel X of a line in which a set bit means BlackBit; left of the row white.
int PixelColour(const Byte* Line, Int64 X, int BlackBit) {
  // Only the left side is checked, so X has to be below the row's width.
  if (X < 0) return kWhite;
  const int bit = (Line[X >> 3] >> (7 - (X & 7))) & 1;
  return bit == BlackBit ? kBlack : kWhite;
}

// The first pixel at or after From with the colour, or Width. Whole 32-, 16- and 8-bit groups
// of the other colour are skipped at once.
Int64 NextOfColour(const Byte* Line, Int64 From, Integer Width, int Colour, int BlackBit) {
  Int64 x = std::max<Int64>(From, 0);
  // The value of a byte that holds no pixel of the wanted colour: seeking black where black is a
  // set bit, or white where black is a clear bit, it is 0x00, otherwise 0xFF.
  const Byte other = (Colour == kBlack) == (BlackBit == 1) ? 0x00 : 0xFF;
  auto groupIsOther = [&](Int64 At, int Bytes) {
    for (int i = 0; i < Bytes; ++i)
      if (Line[(At >> 3) + i] != other) return false;
    return true;
  };
  while (x < Width) {
    if ((x & 7) == 0) {
      bool skipped = false;
      for (int bytes : {4, 2, 1})
        if (x + bytes * 8 <= Width && groupIsOther(x, bytes)) {
          x += bytes * 8;
          skipped = true;
          break;
        }
      if (skipped) continue;
    }
    if (PixelColour(Line, x, BlackBit) == Colour) return x;
    ++x;
  }
  return Width;
}

// b1: the first changing pixel after A0 with the colour opposite to Colour (a0's); b2 the next.
void FindChangingElement(const Byte* Ref, Int64 A0, int Colour, Integer Width, int BlackBit, Int64& B1, Int64& B2) {
  Int64 p = A0 + 1;
  // If the reference has the other colour at a0, that run must end first, since b1 has to be a
  // change and not merely a pixel of the opposite colour. At a0 = -1 the imaginary pixel is white.
  if (PixelColour(Ref, p - 1, BlackBit) != Colour) p = NextOfColour(Ref, p, Width, Colour, BlackBit);
  B1 = NextOfColour(Ref, p, Width, 1 - Colour, BlackBit);
  B2 = B1 < Width ? NextOfColour(Ref, B1 + 1, Width, Colour, BlackBit) : Width;
}

constexpr int kDecodedBlackBit = 0;

// Starts from a white row and paints only the black runs, alternating colours from white. Returns
// the bit after the last code used; an EOL that follows a complete row is left for the next call.
Int64 Decode1D(const TBitReader& In, Byte* Row, Int64 BitPos, Integer Width) {
  std::fill_n(Row, RowBytes(Width), Byte(0xFF));
  // start follows BitPos until the first code is consumed; it tells a leading EOL from one that
  // cuts the row short.
  Int64 a0 = 0, start = BitPos;
  int colour = kWhite;
  bool makeUpPending = false;
  // A make-up code may already reach the width, yet its terminating code still has to be consumed:
  // a white row of 1728 is make-up 1728 followed by terminating 0. Stopping early would leave that
  // code to the next row.
  while (a0 < Width || makeUpPending) {
    if (!In.Inside(BitPos)) break;  // data exhausted: the row ends in the current colour
    const int index = DecodeCCITTRunCode(In, BitPos, colour);
    if (index == kInvalid) {
      // Slides on by one bit, which also crosses fill zeros too long for any table entry. Moving
      // start along keeps an EOL found afterwards a leading one.
      ++BitPos;
      ++start;
      continue;
    }
    const TEntry e = CodeEntry(colour, index);
    if (e.Run == kRunEOL) {
      BitPos += e.Length;
      // An EOL before any code introduces the row and is skipped; a later one ends the row and
      // stays consumed.
      if (BitPos - e.Length == start) {
        start = BitPos;
        continue;
      }
      break;
    }
    if (e.Run >= 0) {
      if (colour == kBlack) PaintBlack(Row, a0, a0 + e.Run, Width);
      a0 += e.Run;
    }
    BitPos += e.Length;
    if (e.Run >= 0) {
      // The colour changes only after a terminating code, as make-up codes extend the same run.
      makeUpPending = index > 63;
      if (!makeUpPending) colour = 1 - colour;
    }
  }
  if (a0 < Width && colour == kBlack) PaintBlack(Row, a0, Width, Width);
  return BitPos;
}

// ---- two-dimensional modes ----

enum TMode { mNone, mPass, mHorizontal, mVL3, mVL2, mVL1, mV0, mVR1, mVR2, mVR3, mExt2D, mExt1D, mEOL };
constexpr TCode kModeCodes[13] = {{12, 0x000}, {4, 0x1}, {3, 0x1}, {7, 0x02}, {6, 0x02}, {3, 0x2}, {1, 0x1},
                                  {3, 0x3},    {6, 0x03}, {7, 0x03}, {10, 0x0F}, {12, 0x0F}, {12, 0x001}};

int ReadMode(const TBitReader& In, Int64 Pos) {
  // No code is the beginning of another, so at most one can match. mNone results both from twelve
  // zeros and from bits that match nothing.
  const uint32_t bits = In.Fetch32(Pos);
  for (int m = 0; m < 13; ++m)
    if (bits >> (32 - kModeCodes[m].Length) == kModeCodes[m].Bits) return m;
  return mNone;
}

// A horizontal-mode run: make-up codes then a terminating code; -1 on anything else.
Int64 ReadRun(const TBitReader& In, Int64& BitPos, int Colour) {
  Int64 sum = 0;
  for (;;) {
    if (!In.Inside(BitPos)) return -1;
    const int index = DecodeCCITTRunCode(In, BitPos, Colour);
    if (index == kInvalid) return -1;
    const TEntry e = CodeEntry(Colour, index);
    // BitPos stays at the offending code, while the codes before it remain consumed.
    if (e.Run < 0) return -1;
    BitPos += e.Length;
    sum += e.Run;
    if (index < 64) return sum;
  }
}

// Consumes the image codes of uncompressed mode; returns the colour after its exit code.
int SkipUncompressed(const TBitReader& In, Int64& BitPos, Int64& A0, Integer Width, int Colour) {
  while (In.Inside(BitPos) && A0 < Width) {
    int count = 0;
    for (int i = 0; i < 11; ++i)
      if (In.Bit(BitPos + i)) {
        count = i + 1;
        break;
      }
    if (count == 0) break;
    BitPos += count;
    if (count <= 5) {
      A0 = std::max<Int64>(A0, 0) + count;
    } else if (count == 6) {
      A0 = std::max<Int64>(A0, 0) + 5;
    } else {
      A0 = std::min<Int64>(std::max<Int64>(A0, 0) + count - 7, Width);
      const int tag = In.Bit(BitPos++);
      return tag ? kWhite : kBlack;
    }
  }
  A0 = std::min<Int64>(A0, Width);
  return Colour;
}

// The changing elements of Line (decoded convention) in order: changes to black at even
// indexes, to white at odd ones.
void ChangesOfLine(const Byte* Line, Integer Width, std::vector<Integer>& Changes) {
  Changes.clear();
  Int64 x = 0;
  for (int colour = kBlack; x < Width; colour = 1 - colour) {
    x = NextOfColour(Line, x, Width, colour, kDecodedBlackBit);
    if (x < Width) Changes.push_back(static_cast<Integer>(x));
  }
}

// Rebuilds a row from the changes of the row above. With reference changes {8, 16}, V0 gives a1 =
// 8 and turns black, then VR1 gives 16 + 1 = 17, so pixels 8 to 16 are painted. The new row
// replaces Ref before the call returns.
Int64 Decode2D(const TBitReader& In, Byte* Row, bool FillBits, Int64 BitPos, Byte* Ref, Integer Width,
               TCCITTChanges* Changes) {
  const Int64 bytes = RowBytes(Width);
  std::fill_n(Row, bytes, Byte(0xFF));
  TCCITTChanges own;
  TCCITTChanges& ch = Changes ? *Changes : own;
  // Once Known is set the pixels of Ref are not looked at, so a caller that puts another line into
  // Ref has to clear Known.
  if (!ch.Known) ChangesOfLine(Ref, Width, ch.Reference);
  const std::vector<Integer>& ref = ch.Reference;
  std::vector<Integer>& cur = ch.Current;
  cur.clear();
  auto finish = [&] {
    std::copy_n(Row, bytes, Ref);
    if (Changes) {
      // The changes just collected become the next row's reference, which saves scanning the
      // pixels again and keeps the zero-length runs that a scan would lose.
      std::swap(ch.Reference, ch.Current);
      ch.Known = true;
    }
  };
  // b1 is the reference's change number K; past its end the changes lie at the width. As libtiff
  // walks them: a code moves K by the changes it passes, and before a code K skips pairs of
  // changes that do not lie right of a0 — once a code other than pass has been read. Runs of no
  // length thus count (a pass at the row's start steps over a pair at one position, as their
  // writers mean it).
  const Int64 refCount = static_cast<Int64>(ref.size());
  auto change = [&](Int64 K) -> Int64 { return K < 0 ? 0 : K < refCount ? ref[size_t(K)] : Width; };
  // k is even while the current colour is white and odd while it is black, because changes to
  // black sit at even indexes. Each step below has to keep this pairing.
  Int64 k = 0;
  Int64 a0 = -1;
  int colour = kWhite;
  bool atStart = true, passesOnly = true;
  auto b1Right = [&] {
    if (!passesOnly)
      while (change(k) <= a0 && change(k) < Width) k += 2;
  };
  auto emit = [&](Int64 At) { cur.push_back(static_cast<Integer>(At)); };
  while (a0 < Width && In.Inside(BitPos)) {
    int mode = ReadMode(In, BitPos);
    const Int64 modeStart = BitPos;
    BitPos += kModeCodes[mode].Length;
    // With fill allowed, the zeros are walked to the next set bit, which is then taken as the end
    // of an EOL. The scan restarts at modeStart because that bit may lie within the twelve bits
    // already stepped over.
    if (mode == mNone && FillBits) {
      BitPos = modeStart;
      while (In.Inside(BitPos) && !In.Bit(BitPos)) ++BitPos;
      ++BitPos;
      mode = mEOL;
    }
    const Int64 from = std::max<Int64>(a0, 0);
    switch (mode) {
      case mPass: {
        b1Right();
        const Int64 b2 = change(k + 1);
        if (colour == kBlack) PaintBlack(Row, from, b2, Width);
        // The maximum keeps a0 from moving left and lifts it from -1 to 0. The colour stays, so k
        // moves by a whole pair.
        a0 = std::max(b2, from);
        k += 2;
        break;
      }
      case mHorizontal: {
        const Int64 run1 = ReadRun(In, BitPos, colour);
        const Int64 run2 = run1 < 0 ? -1 : ReadRun(In, BitPos, 1 - colour);
        // Nothing is painted unless both runs are good; decoding goes on with a mode code at the
        // bit where reading stopped.
        if (run1 < 0 || run2 < 0) break;
        const Int64 a1 = std::min<Int64>(from + run1, Width), a2 = std::min<Int64>(a1 + run2, Width);
        if (colour == kBlack) PaintBlack(Row, from, a1, Width);
        else PaintBlack(Row, a1, a2, Width);
        // Two changes leave the colour as it was, so k keeps its parity and b1Right moves it up
        // when the next code needs it.
        emit(a1);
        emit(a2);
        a0 = a2;
        passesOnly = false;
        break;
      }
      case mEOL:
        if (atStart) {
          // The tag bit after the EOL: 1 announces a one-dimensional row, 0 a two-dimensional one.
          if (In.Bit(BitPos++)) {
            BitPos = Decode1D(In, Row, BitPos, Width);
            ChangesOfLine(Row, Width, cur);
            finish();
            return BitPos;
          }
          continue;  // two-dimensional coding follows; still the start of the row
        }
        // An EOL inside the row ends it early. Position goes back to before any fill bits, so the
        // next call finds the EOL at its own start.
        BitPos = modeStart;  // the next row reads it
        a0 = std::max<Int64>(a0, 0);
        if (colour == kBlack) PaintBlack(Row, a0, Width, Width);
        a0 = Width;
        break;
      case mExt2D:
      case mExt1D: {
        const int before = colour;
        colour = SkipUncompressed(In, BitPos, a0, Width, colour);
        if (colour != before) {
          emit(a0);
          ++k;
        }
        passesOnly = false;
        break;
      }
      case mNone:
        break;  // twelve zero bits skipped
      default: {  // vertical
        b1Right();
        passesOnly = false;
        // The clamp holds a1 between a0 and the width, so damaged offsets can neither run
        // backwards nor leave the row.
        const Int64 a1 = std::clamp<Int64>(change(k) + (mode - mV0), from, Width);
        if (colour == kBlack) PaintBlack(Row, from, a1, Width);
        emit(a1);
        // After a left offset the change before b1 may still lie right of the new a0, so k steps
        // back instead of forward. It may become -1, which change() reads as position 0 and
        // b1Right then skips.
        k += mode < mV0 ? -1 : 1;
        a0 = a1;
        colour = 1 - colour;
      }
    }
    atStart = false;
  }
  // Reached with a0 short of the width only when the data ran out; a black run in progress is
  // carried to the edge.
  if (a0 < Width && colour == kBlack) PaintBlack(Row, a0, Width, Width);
  finish();
  return BitPos;
}

// ---- bit writing ----

// Codes of one call, most significant bit first, after the pending bits of the previous call.
class TBitWriter {
 public:
  // PendingCount, 0 to 7, is the number of bits already used at the top of PendingByte; writing
  // resumes right behind them.
  TBitWriter(Integer PendingCount, Byte PendingByte) : FCount(PendingCount) {
    if (FCount > 0) FBytes.push_back(PendingByte);
  }
  void Put(uint32_t Bits, int Length) {
    for (int i = Length - 1; i >= 0; --i) {
      // A byte is added only when a bit needs it, so after padding the count again matches the end
      // of FBytes.
      if ((FCount & 7) == 0 && static_cast<size_t>(FCount >> 3) == FBytes.size()) FBytes.push_back(0);
      if ((Bits >> i) & 1) FBytes[FCount >> 3] |= static_cast<Byte>(0x80 >> (FCount & 7));
      ++FCount;
    }
  }
  void Put(const TCode& Code) { Put(Code.Bits, Code.Length); }
  // The skipped bits are already zero, as new bytes start at 0.
  void PadToByte() { FCount = (FCount + 7) & ~Int64(7); }
  // Writes the complete bytes; the partial one becomes the pending state.
  void Flush(TStream* Stream, Integer FillOrder, std::atomic<bool>& AbortFlag, Integer& PendingCount,
             Byte& PendingByte) {
    const Int64 whole = FCount >> 3;
    PendingCount = static_cast<Integer>(FCount & 7);
    // The partial byte is handed back with its first bit on top; only bytes that are written get
    // reversed, so the next call can go on filling it in either order.
    PendingByte = PendingCount ? FBytes[whole] : 0;
    if (whole == 0) return;
    if (FillOrder == 2)
      for (Int64 i = 0; i < whole; ++i) FBytes[i] = Reversed(FBytes[i]);
    StreamWriteWithErrorFlag(Stream, AbortFlag, FBytes.data(), whole);
  }

 private:
  std::vector<Byte> FBytes;
  Int64 FCount;
};

void PutCCITTRun(TBitWriter& Out, int Colour, Int64 Run) {
  const TCode* makeUp = Colour == kWhite ? kWhiteMakeUp : kBlackMakeUp;
  while (Run >= 64) {
    // A run of 5000 becomes 2560, then 2432 (index 38, common entry 10), then terminating code 8.
    const Int64 chunk = std::min<Int64>(Run / 64 * 64, 2560);
    const int index = static_cast<int>(chunk / 64);  // 1..40
    Out.Put(index <= 27 ? makeUp[index - 1] : kCommonMakeUp[index - 28]);
    Run -= chunk;
  }
  // Written even when nothing remains, since a run ends only with a terminating code: 64 is
  // make-up 64 plus terminating 0.
  Out.Put(Colour == kWhite ? kWhiteTerm[Run] : kBlackTerm[Run]);
}

constexpr int kEncodedBlackBit = 1;
constexpr TCode kEOL = {12, 0x001};

void EncodeCCITT1DRuns(TBitWriter& Out, const Byte* Row, Integer Width) {
  Int64 x = 0;
  int colour = kWhite;
  while (x < Width) {
    // Runs begin with white, so a row whose first pixel is black starts with a white run of 0.
    const Int64 next = NextOfColour(Row, x, Width, 1 - colour, kEncodedBlackBit);
    PutCCITTRun(Out, colour, next - x);
    x = next;
    colour = 1 - colour;
  }
}

// Chooses a code for each step by comparing the row's next change a1 with the reference's b1 and
// b2. It begins at the imaginary white pixel -1 and stops when a0 reaches the width.
void EncodeCCITT2DRuns(TBitWriter& Out, const Byte* Row, const Byte* Ref, Integer Width) {
  Int64 a0 = -1;
  int colour = kWhite;
  while (a0 < Width) {
    const Int64 a1 = NextOfColour(Row, a0 + 1, Width, 1 - colour, kEncodedBlackBit);
    Int64 b1 = 0, b2 = 0;
    FindChangingElement(Ref, a0, colour, Width, kEncodedBlackBit, b1, b2);
    // The reference run ends before the row changes, so a0 moves below b2 with its colour kept.
    // The comparison is strict: with b2 equal to a1 another mode is used.
    if (b2 < a1) {
      Out.Put(kModeCodes[mPass]);
      a0 = b2;
    } else if (std::llabs(a1 - b1) <= 3) {
      // With a1 = 10 and b1 = 8 the index is mV0 + 2, which is mVR2.
      Out.Put(kModeCodes[mV0 + (a1 - b1)]);
      a0 = a1;
      colour = 1 - colour;
    } else {
      const Int64 a2 = a1 < Width ? NextOfColour(Row, a1 + 1, Width, colour, kEncodedBlackBit) : Width;
      Out.Put(kModeCodes[mHorizontal]);
      // At the row's start a0 is -1, but the run is counted from pixel 0.
      PutCCITTRun(Out, colour, a1 - std::max<Int64>(a0, 0));
      PutCCITTRun(Out, 1 - colour, a2 - a1);
      a0 = a2;
    }
  }
}

// A copy of the row as reference line, rounded up to 32 bits, bits past the width white.
void CopyReference(std::vector<Byte>& Ref, const Byte* Row, Integer Width) {
  // The extra four bytes are spare: a width of 100 gives 4 * 4 + 4 = 20. Without a row the result
  // is an all-white line.
  Ref.assign(static_cast<size_t>((static_cast<Int64>(Width) + 31) / 32 * 4 + 4), 0);
  if (Row) std::copy_n(Row, RowBytes(Width), Ref.begin());
  // For a width with 3 bits in its last byte the mask is 0xE0, which keeps just those three.
  if (Width & 7) Ref[Width >> 3] &= static_cast<Byte>(0xFF00 >> (Width & 7));
}

}  // namespace

// Has to run before the first decode; further calls return at once while the white tree is filled.
// Nothing here locks, so it should finish before other threads decode.
void InitCCITTDecodeTrees() {
  auto& trees = Trees();
  if (!trees[kWhite].empty()) return;
  BuildTree(trees[kWhite], kWhite);
  BuildTree(trees[kBlack], kBlack);
}

void FreeCCITTDecodeTrees() {
  // Swapping with an empty vector gives the memory back, which clear() need not do. The trees can
  // be built again afterwards.
  for (auto& tree : Trees()) std::vector<TNode>().swap(tree);
}

// The result is the bit position to pass in for the next row. A negative DataSize counts as no
// data and leaves the row white.
Int64 DecodeCCITT1DRow(Byte* Row, const Byte* Data, Int64 DataSize, Integer FillOrder, Int64 BitPos,
                       Integer Width) {
  return Decode1D(TBitReader{Data, std::max<Int64>(DataSize, 0), FillOrder}, Row, BitPos, Width);
}

// For rows that each start on a byte boundary: the result is the number of bytes used, so 13 bits
// count as 2 bytes. It is capped because the last code may reach past the data.
Int64 DecodeCCITTHuffmanRow(Byte* Row, const Byte* Data, Int64 DataSize, Integer FillOrder, Integer Width) {
  DataSize = std::max<Int64>(DataSize, 0);
  const Int64 bits = Decode1D(TBitReader{Data, DataSize, FillOrder}, Row, 0, Width);
  return std::min<Int64>((bits + 7) / 8, DataSize);
}

Int64 DecodeCCITT2DRow(Byte* Row, const Byte* Data, Int64 DataSize, bool FillBitsAllowed, Integer FillOrder,
                       Int64 BitPos, Byte* RefLine, Integer Width, TCCITTChanges* Changes) {
  return Decode2D(TBitReader{Data, std::max<Int64>(DataSize, 0), FillOrder}, Row, FillBitsAllowed, BitPos, RefLine,
                  Width, Changes);
}

void EncodeCCITTHuffmanRow(const Byte* Row, Integer Width, TStream* Stream, Integer FillOrder,
                           std::atomic<bool>& AbortFlag) {
  if (!Row) return;
  TBitWriter out(0, 0);
  EncodeCCITT1DRuns(out, Row, Width);
  // Each row ends on a whole byte, so nothing is pending afterwards and the two locals can be
  // dropped.
  out.PadToByte();
  Integer count = 0;
  Byte pending = 0;
  out.Flush(Stream, FillOrder, AbortFlag, count, pending);
}

void EncodeCCITT1DRow(const Byte* Row, Integer Width, TStream* Stream, Integer FillOrder,
                      std::atomic<bool>& AbortFlag, Integer& PendingCount, Byte& PendingByte) {
  TBitWriter out(PendingCount, PendingByte);
  if (Row) {
    // Group 3 rows each begin with an EOL: decoders (libtiff's among them) look for it to find the row.
    out.Put(kEOL);
    EncodeCCITT1DRuns(out, Row, Width);
  } else {
    out.PadToByte();
  }
  out.Flush(Stream, FillOrder, AbortFlag, PendingCount, PendingByte);
}

// An empty RefLine marks the first row, which is coded one-dimensionally under tag 1; later rows
// refer to the row before under tag 0. The null row empties RefLine, so the next image starts
// afresh.
void EncodeCCITTG3TwoDRow(const Byte* Row, Integer Width, TStream* Stream, Integer FillOrder,
                          std::atomic<bool>& AbortFlag, std::vector<Byte>& RefLine, Integer& PendingCount,
                          Byte& PendingByte) {
  TBitWriter out(PendingCount, PendingByte);
  out.Put(kEOL);
  if (!Row) {
    out.PadToByte();
    std::vector<Byte>().swap(RefLine);
  } else if (RefLine.empty()) {
    out.Put(1, 1);
    EncodeCCITT1DRuns(out, Row, Width);
    CopyReference(RefLine, Row, Width);
  } else {
    out.Put(0, 1);
    EncodeCCITT2DRuns(out, Row, RefLine.data(), Width);
    CopyReference(RefLine, Row, Width);
  }
  out.Flush(Stream, FillOrder, AbortFlag, PendingCount, PendingByte);
}

void EncodeCCITTG4Row(const Byte* Row, Integer Width, TStream* Stream, Integer FillOrder,
                      std::atomic<bool>& AbortFlag, std::vector<Byte>& RefLine, Integer& PendingCount,
                      Byte& PendingByte) {
  TBitWriter out(PendingCount, PendingByte);
  if (!Row) {
    // Two EOLs in a row are the Group 4 end-of-block mark.
    out.Put(kEOL);
    out.Put(kEOL);
    out.PadToByte();
    std::vector<Byte>().swap(RefLine);
  } else {
    // The first row has no predecessor and is coded against an all-white line, as Group 4 has no
    // one-dimensional rows.
    if (RefLine.empty()) CopyReference(RefLine, nullptr, Width);
    EncodeCCITT2DRuns(out, Row, RefLine.data(), Width);
    CopyReference(RefLine, Row, Width);
  }
  out.Flush(Stream, FillOrder, AbortFlag, PendingCount, PendingByte);
}
