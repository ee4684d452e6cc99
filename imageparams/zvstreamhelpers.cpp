/*
 * Reads fixed-size numbers and blocks from a stream through the bounded in-place reader and turns
 * a short read into an error that names the value. Output reports differently: padding sets the
 * caller's flag, while text goes through WriteBuffer. The orientation part splits each EXIF case
 * into mirrors and quarter turns, run through one shared table of function pointers, so the table
 * must hold a rotation before an image is turned.
 */
#include "zvstreamhelpers.h"
#include "zvxCopy.h"
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvbinary.h"
#include "zvfilebuf.h"

namespace {
// N bytes at the stream's position through the bounded reader in place (the stream stands behind
// them); a stream that ends inside them raises EReadError naming the value.
template <size_t N>
void ReadOrdered(TStream* Stream, Byte (&B)[N], const char* What) {
  TZVBinaryReader in = TZVBinaryReader::InPlace(Stream, false);
  in.Take(B, N);
  in.Require(What);
}
}  // namespace

// The stored value is little-endian, big-endian when Swap is set.
Word ReadWordOrdered(TStream* Stream, bool Swap) {
  Byte b[2];
  ReadOrdered(Stream, b, "a 16-bit value");
  return ZVLoad16(b, Swap);
}

DWord ReadLongOrdered(TStream* Stream, bool Swap) {
  Byte b[4];
  ReadOrdered(Stream, b, "a 32-bit value");
  return ZVLoad32(b, Swap);
}

UInt64 ReadInt64Ordered(TStream* Stream, bool Swap) {
  Byte b[8];
  ReadOrdered(Stream, b, "a 64-bit value");
  return ZVLoad64(b, Swap);
}

void ReadStreamAt(TStream* Stream, Int64 Pos, void* Out, Int64 Count, const char* What) {
  Stream->SetPosition(Pos);
  TZVBinaryReader in = TZVBinaryReader::InPlace(Stream, false);
  in.Take(Out, Count);
  in.Require(What);
}

Int64 WordAlignStream(TStream* Stream, bool& ErrorFlag) {
  const Int64 pos = Stream->Position();
  if ((pos & 1) == 0) return pos;
  const Byte zero = 0;
  StreamWriteWithErrorFlag(Stream, ErrorFlag, &zero, 1);
  // The even position comes back even when the write failed, so only ErrorFlag tells; position 7
  // gives 8.
  return pos + 1;
}

void WriteTextLine(TStream* Stream, const AnsiString& Text) {
  AnsiString line = Text;
  line += "\r\n";
  Stream->WriteBuffer(line.data(), static_cast<Int64>(line.size()));
}

Word GetTIFFTypeSize(Integer FieldType) {
  static const Word kSizes[18] = {1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 1, 1, 8, 8, 8};
  return FieldType >= 1 && FieldType <= 18 ? kSizes[FieldType - 1] : 0;
}

TZVOrientationOps& GetOrientationOps() {
  static TZVOrientationOps ops;
  return ops;
}

namespace {
void Flip(TZVBitmap* Bitmap, Integer Direction) {
  auto fn = GetOrientationOps().FlipBitmap;
  if (fn) {
    fn(Bitmap, Direction);
  } else if (Bitmap) {
    ZVFlip(Bitmap, Direction);  // the container's flip, whose kernel the processing library installs
  }
}
void Rotate(TZVBitmap* Bitmap, double Angle) {
  auto fn = GetOrientationOps().RotateShearRGB;
  if (!fn) throw EZVException("Cannot apply the EXIF orientation: no rotation is installed");
  fn(Bitmap, false, MakeRGB(0, 0, 0), Angle);
}
}  // namespace

void ApplyExifOrientation(TZVBitmap* Bitmap, Integer Orientation) {
  switch (Orientation) {
    case 2: Flip(Bitmap, 0); break;
    // Two mirrors make a half turn, which needs no installed rotation.
    case 3: Flip(Bitmap, 1); Flip(Bitmap, 0); break;
    case 4: Flip(Bitmap, 1); break;
    // The rotation comes first, so a missing one raises before the pixels change. A clockwise turn
    // and a left-right mirror give the transpose: pixel (x, y) goes to (y, x).
    case 5: Rotate(Bitmap, -90); Flip(Bitmap, 0); break;
    case 6: Rotate(Bitmap, -90); break;
    case 7: Rotate(Bitmap, 90); Flip(Bitmap, 0); break;
    case 8: Rotate(Bitmap, 90); break;
    default: break;
  }
}
