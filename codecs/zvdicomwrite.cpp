// The DICOM writer: preamble, the normalised tag list with explicit VRs, then one or more frames
// natively or encapsulated (RLE, JPEG baseline, JPEG 2000) after one pixel data element.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>
#include "Classes.h"
#include "StrUtils.h"
#include "hyzvdefs.h"
#include "zvbinary.h"
#include "zvcodecframe.h"
#include "zvdicom.h"
#include "zvdicomread.h"
#include "zvdicomtags.h"
#include "zvioparams.h"
#include "zvjp2.h"
#include "zvjpeg.h"
#include "zvxBitmaps.h"

namespace {

constexpr const char* kExplicitLittle = "1.2.840.10008.1.2.1";
constexpr const char* kExplicitBig = "1.2.840.10008.1.2.2";
constexpr const char* kRLE = "1.2.840.10008.1.2.5";
constexpr const char* kJPEGBaseline = "1.2.840.10008.1.2.4.50";
constexpr const char* kJ2KLossless = "1.2.840.10008.1.2.4.90";
constexpr const char* kJ2K = "1.2.840.10008.1.2.4.91";
using zvdicom::kItem;
using zvdicom::kItemGroup;
using zvdicom::kSequenceEnd;

[[noreturn]] void Raise(const std::string& Message) { throw EZVException(Message); }

bool IsTextVR(Byte VR) {
  switch (VR) {
    case dvAE:
    case dvAS:
    case dvCS:
    case dvDA:
    case dvDS:
    case dvDT:
    case dvIS:
    case dvLO:
    case dvLT:
    case dvPN:
    case dvSH:
    case dvST:
    case dvTM:
    case dvUT:
    case dvUR: return true;
    default: return false;
  }
}

// The bytes of the file being built, with the data set's byte order for everything outside the
// file meta group.
struct TOut {
  std::vector<Byte> B;
  void Put(const void* P, size_t N) {
    const Byte* p = static_cast<const Byte*>(P);
    B.insert(B.end(), p, p + N);
  }
  void U16(Word V, bool Little) {
    Byte b[2];
    ZVStore16(b, V, !Little);
    Put(b, 2);
  }
  void U32(uint32_t V, bool Little) {
    Byte b[4];
    ZVStore32(b, V, !Little);
    Put(b, 4);
  }
  void Patch32(size_t At, uint32_t V, bool Little) { ZVStore32(&B[At], V, !Little); }
};

void WriteElements(TOut& O, const TZVDicomTags& Tags, bool Little, Int64 GroupLengthValue, Integer Depth);

void WriteElement(TOut& O, const TZVDicomElement& El, bool DataSetLittle, Integer Depth) {
  const bool little = El.Group == 0x0002 || DataSetLittle;
  const bool sequence = !El.Items.empty();
  const Byte vr = sequence ? Byte(dvSQ) : El.VR;
  AnsiString text = DicomVRToText(vr);
  if (text == "??") text = "UN";
  const Byte writtenVR = DicomVRFromText(text.c_str());
  O.U16(El.Group, little);
  O.U16(El.Element, little);
  O.Put(text.data(), 2);
  const bool longForm = zvdicom::HasLongLength(writtenVR);
  size_t lengthAt;
  if (longForm) {
    O.U16(0, little);
    lengthAt = O.B.size();
    O.U32(0, little);
  } else {
    lengthAt = O.B.size();
    O.U16(0, little);
  }
  const size_t valueAt = O.B.size();
  if (sequence) {
    if (Depth >= kZVDicomMaxNesting)
      Raise("DICOM saving: sequences nested deeper than " + std::to_string(kZVDicomMaxNesting));
    for (const auto& item : El.Items) {
      O.U16(kItemGroup, little);
      O.U16(kItem, little);
      const size_t itemLengthAt = O.B.size();
      O.U32(0, little);
      WriteElements(O, *item, DataSetLittle, -1, Depth + 1);
      O.Patch32(itemLengthAt, uint32_t(O.B.size() - itemLengthAt - 4), little);
    }
  } else {
    std::vector<Byte> v = El.Data;
    if (!little) zvdicom::SwapValues(v, zvdicom::SwapWidth(El.VR));
    if (v.size() % 2 != 0) v.push_back(IsTextVR(El.VR) ? ' ' : 0);
    O.Put(v.data(), v.size());
  }
  const size_t length = O.B.size() - valueAt;
  if (longForm) {
    O.Patch32(lengthAt, uint32_t(length), little);
  } else {
    if (length > 0xFFFF)
      Raise("DICOM saving: the value of tag " + IntToHex(El.Group, 4) + "," + IntToHex(El.Element, 4) + " is " +
            std::to_string(length) + " bytes, more than its VR holds");
    ZVStore16(&O.B[lengthAt], Word(length), !little);
  }
}

void WriteElements(TOut& O, const TZVDicomTags& Tags, bool Little, Int64 GroupLengthValue, Integer Depth) {
  bool patched = GroupLengthValue < 0;
  for (Integer i = 0; i < Tags.GetCount(); ++i) {
    const TZVDicomElement& el = *Tags.GetElement(i);
    if (!patched && el.Group != 0x0002) {
      // The file meta group's length: from the end of its own value to here.
      O.Patch32(size_t(GroupLengthValue), uint32_t(O.B.size() - size_t(GroupLengthValue) - 4), true);
      patched = true;
    }
    WriteElement(O, el, Little, Depth);
    if (el.Group == 0x0002 && el.Element == 0x0000 && GroupLengthValue >= 0 && el.Data.size() == 4)
      GroupLengthValue = Int64(O.B.size()) - 4;
  }
}

}  // namespace

struct TZVDicomWriteContext {
  TStream* Stream = nullptr;
  TZVProgressRecord Progress;
  Integer LastPercent = -1;
  TIOParams* Params = nullptr;
  Integer FrameCount = 0, FramesWritten = 0;
  bool LittleEndian = true, Encapsulated = false;
  std::string TransferSyntax;
  Int64 PixelLengthPos = -1, OffsetTablePos = -1, FirstFragmentPos = -1, GroupLengthPos = -1;
  Int64 NativeBytes = 0;
  bool Wide = false;  // 16-bit native samples: OW
  // 1-bit frames continue one bit stream: the bits of a byte not yet full.
  Byte BitCarry = 0;
  Integer BitCount = 0;
};

void TZVDicomWriteContextDeleter::operator()(TZVDicomWriteContext* Context) const { delete Context; }

namespace {

bool IsWritten(const std::string& Uid) {
  for (const char* u : {kExplicitLittle, kExplicitBig, kRLE, kJPEGBaseline, kJ2KLossless, kJ2K})
    if (Uid == u) return true;
  return false;
}

// A new UID under the root the standard gives UUIDs (2.25): a random (version 4) UUID as one
// decimal number.
std::string NewUID() {
  static std::mutex lock;
  static std::random_device device;
  static std::seed_seq seed{device(), device(), device(), device()};
  static std::mt19937_64 engine(seed);
  unsigned __int128 v = 0;
  {
    const std::lock_guard<std::mutex> guard(lock);
    v = (unsigned __int128)(engine()) << 64 | engine();
  }
  v &= ~((unsigned __int128)(0xF000) << 64);  // version 4
  v |= (unsigned __int128)(0x4000) << 64;
  v &= ~((unsigned __int128)(0xC000000000000000ull));  // variant 10
  v |= (unsigned __int128)(0x8000000000000000ull);
  std::string digits;
  do {
    digits.insert(digits.begin(), char('0' + int(v % 10)));
    v /= 10;
  } while (v != 0);
  return "2.25." + digits;
}

// This writer's implementation class (a fixed UID of its own under 2.25) and version name.
constexpr const char* kImplementationClassUID = "2.25.207416931046478937514209812335926463201";
constexpr const char* kImplementationVersion = "OMBRIX_DICOM_1";

// The attributes a Secondary Capture Image needs and a tag list may lack: the identifying UIDs
// (new for each file), the file meta information that repeats them, and the type 2 attributes
// (present, empty when nothing is known). What the list already holds is kept.
void AddSecondaryCaptureAttributes(TZVDicomTags& T, Integer SamplesPerPixel) {
  const auto absent = [&T](Word G, Word E) { return T.IndexOf(G, E) < 0 || T.GetElementTextOf(G, E).empty(); };
  if (absent(0x0008, 0x0016)) T.SetString(0x0008, 0x0016, true, "1.2.840.10008.5.1.4.1.1.7");
  for (const auto& [g, e] : {std::pair<Word, Word>{0x0008, 0x0018}, {0x0020, 0x000D}, {0x0020, 0x000E}})
    if (absent(g, e)) T.SetString(g, e, true, NewUID());
  T.SetString(0x0002, 0x0002, true, Trim(T.GetElementTextOf(0x0008, 0x0016)));
  T.SetString(0x0002, 0x0003, true, Trim(T.GetElementTextOf(0x0008, 0x0018)));
  if (absent(0x0002, 0x0012)) T.SetString(0x0002, 0x0012, true, kImplementationClassUID);
  if (T.IndexOf(0x0002, 0x0013) < 0) T.SetString(0x0002, 0x0013, true, kImplementationVersion);
  if (absent(0x0008, 0x0060)) T.SetString(0x0008, 0x0060, true, "OT");
  if (absent(0x0008, 0x0064)) T.SetString(0x0008, 0x0064, true, "WSD");  // workstation
  static const std::pair<Word, Word> kType2[] = {
      {0x0008, 0x0020}, {0x0008, 0x0030}, {0x0008, 0x0050}, {0x0008, 0x0090}, {0x0010, 0x0010},
      {0x0010, 0x0020}, {0x0010, 0x0030}, {0x0010, 0x0040}, {0x0020, 0x0010}, {0x0020, 0x0011},
      {0x0020, 0x0013}, {0x0020, 0x0020}, {0x0020, 0x0060}};
  for (const auto& [g, e] : kType2)
    if (T.IndexOf(g, e) < 0) {
      const TZVDicomDictEntry* d = FindDICOMDictionaryEntry(g, e);
      T.AddElement(g, e, {}, std::vector<Byte>(), d ? Byte(d->VR & 0xFF) : Byte(dvCS));
    }
  // Planar configuration describes colour samples only; grey pictures must not carry it.
  if (SamplesPerPixel == 1) T.DeleteElementOf(0x0028, 0x0006, true);
}

void Normalise(TZVDicomWriteContext& W, TIOParams& P, TZVDicomTags& T) {
  // Rows and Columns are 16-bit numbers: a larger side would be cut short in the header and the
  // rows or columns past it lost.
  if (P.Width > 65535 || P.Height > 65535)
    Raise("DICOM saving: " + std::to_string(P.Width) + " x " + std::to_string(P.Height) +
          " pixels do not fit Rows and Columns, which hold at most 65535 each");
  const Byte version[2] = {0, 1};
  T.SetNumber(0x0002, 0x0000, true, 0);
  T.SetBytes(0x0002, 0x0001, true, 2, version);
  // The compression the parameters hold: the tag list's transfer syntax when it names one of
  // the known ones, else DICOM_Compression (a picture that came from no DICOM file has only that).
  std::string syntax = Trim(DicomTransferSyntaxUID(P.GetDicomCompression()));
  if (!IsWritten(syntax)) syntax = kExplicitLittle;
  // Refused before a byte is written, so that no half-written file is left. 1-bit samples go
  // out natively (bits allocated 1): the JPEG syntaxes cannot hold them and DICOM software reads
  // RLE only of whole bytes, so a compressed syntax is refused by name, never swapped unasked.
  if (P.BitsPerSample == 1 && syntax != kExplicitLittle && syntax != kExplicitBig)
    Raise("DICOM saving: transfer syntax " + syntax + " cannot hold 1-bit samples");
  if (syntax == kJPEGBaseline && P.BitsPerSample != 8)
    Raise("DICOM saving: JPEG baseline holds 8-bit samples, not " + std::to_string(P.BitsPerSample));
  if (Trim(T.GetElementTextOf(0x0002, 0x0010)) != syntax) T.SetString(0x0002, 0x0010, true, syntax);
  W.TransferSyntax = syntax;
  const bool lossy = syntax == kJPEGBaseline || syntax == "1.2.840.10008.1.2.4.51" || syntax == kJ2K;
  T.SetString(0x0028, 0x2110, true, lossy ? "01" : "00");
  T.SetNumber(0x0028, 0x0002, true, P.SamplesPerPixel);
  const auto layout = [&](const char* Photometric, Integer Bits, Integer Planar) {
    T.SetString(0x0028, 0x0004, true, Photometric);
    T.SetNumber(0x0028, 0x0100, true, Bits);
    T.SetNumber(0x0028, 0x0101, true, Bits);
    // High bit too: other readers (dcmtk among them) refuse pixel data without it.
    T.SetNumber(0x0028, 0x0102, true, Bits - 1);
    T.SetNumber(0x0028, 0x0006, true, Planar);
  };
  const Integer spp = P.SamplesPerPixel, bps = P.BitsPerSample;
  if (spp == 3 && bps == 8) layout("RGB", 8, syntax == kRLE ? 1 : 0);
  else if (spp == 1 && (bps == 1 || bps == 8 || bps == 16)) layout("MONOCHROME2", bps, 0);
  else Raise("DICOM saving: unsupported SamplesPerPixel and/or BitsPerSample");
  // A file of Rows or Columns 0 holds no image, and no reader opens it.
  if (P.Width < 1 || P.Height < 1) Raise("DICOM saving: the image is empty");
  T.SetString(0x0028, 0x0008, true, std::to_string(W.FrameCount));
  T.SetNumber(0x0028, 0x0011, true, P.Width);
  T.SetNumber(0x0028, 0x0010, true, P.Height);
  T.SetNumber(0x0028, 0x0103, true, 0);
  if (P.DICOM_Range != zvdrWindow) Raise("DICOM_Range = zvdrSetBlackWhite not supported for saving");
  // The pixels written are the picture, the file's values after their rescale, lookup tables and
  // window: what described the stored values (their ranges and padding value, the rescale, the
  // lookup tables, windows and presentation shape) describes them no more, and a reader would map
  // them a second time (a range left alone was taken as the window: the picture came back white).
  const std::pair<Word, Word> removed[] = {
      {0x0028, 0x0106}, {0x0028, 0x0107}, {0x0028, 0x0108}, {0x0028, 0x0109}, {0x0028, 0x0110}, {0x0028, 0x0111},
      {0x0028, 0x0120}, {0x0028, 0x0121}, {0x0028, 0x1050}, {0x0028, 0x1051}, {0x0028, 0x1052}, {0x0028, 0x1053},
      {0x0028, 0x1054}, {0x0028, 0x1055}, {0x0028, 0x1056}, {0x0028, 0x1201}, {0x0028, 0x1202}, {0x0028, 0x1203},
      {0x0028, 0x3000}, {0x0028, 0x3010}, {0x0028, 0x3110}, {0x2050, 0x0010}, {0x2050, 0x0020}, {0x7FE0, 0x0010},
      {0xFFFE, 0xE000}, {0xFFFE, 0xE00D}, {0xFFFE, 0xE0DD}};
  for (const auto& [g, e] : removed) T.DeleteElementOf(g, e, true);
  // Grey samples are shown as they are, over their whole range: without a window a reader spreads
  // the values it finds over it (a picture whose darkest grey was 50 came back with it black).
  if (spp == 1 && bps > 1) {
    T.SetString(0x0028, 0x1050, true, std::to_string(1 << (bps - 1)));
    T.SetString(0x0028, 0x1051, true, std::to_string(1 << bps));
  }
  W.LittleEndian = syntax != kExplicitBig;
  W.Encapsulated = syntax != "1.2.840.10008.1.2" && syntax != kExplicitLittle && syntax != kExplicitBig;
  W.Wide = bps == 16;
  AddSecondaryCaptureAttributes(T, spp);
}

void Put32At(TStream* S, Int64 At, uint32_t V, bool Little) {
  const Int64 back = S->Position();
  Byte b[4];
  ZVStore32(b, V, !Little);
  S->SetPosition(At);
  S->WriteBuffer(b, 4);
  S->SetPosition(back);
}

void Report(TZVDicomWriteContext& W, double Fraction) {
  if (!W.Progress.fOnProgress) return;
  const Integer pct = Integer(Trunc(Fraction * 100));
  if (pct == W.LastPercent) return;
  W.LastPercent = pct;
  W.Progress.fOnProgress(W.Progress.Sender, pct);
}

// PackBits rows into a segment: header, then each row packed by itself.
void PackSegment(TZVDicomWriteContext& W, const TZVBitmap& B, Integer Segment, Integer Segments,
                 const std::function<void(Integer Row, Byte* Out)>& RowBytes, Integer RowLength, TOut& O) {
  std::vector<Byte> row(static_cast<size_t>(RowLength)), packed(size_t(RowLength) + size_t(RowLength) / 128 + 2);
  for (Integer y = 0; y < B.GetHeight(); ++y) {
    RowBytes(y, row.data());
    O.Put(packed.data(), size_t(DicomPackBitsRow(row.data(), RowLength, packed.data())));
    Report(W, (double(Segment) + double(y + 1) / B.GetHeight()) / Segments);
  }
}

// The samples of a zv1g image as DICOM's bit stream (first pixel in the lowest bit, no row
// padding), continuing the bits that an earlier frame left.
void PackBilevel(const TZVBitmap& B, Byte& Carry, Integer& Count, std::vector<Byte>& Out) {
  for (Integer y = 0; y < B.GetHeight(); ++y) {
    const Byte* row = static_cast<const Byte*>(B.constScanLine(y));
    for (Integer x = 0; x < B.GetWidth(); ++x) {
      if ((row[x >> 3] >> (7 - (x & 7))) & 1) Carry |= Byte(1 << Count);
      if (++Count == 8) {
        Out.push_back(Carry);
        Carry = 0, Count = 0;
      }
    }
  }
}

void EncodeNative(TZVDicomWriteContext& W, const TZVBitmap& B, TOut& O) {
  const Integer w = B.GetWidth(), h = B.GetHeight();
  switch (B.PixelFormat()) {
    case zv1g: PackBilevel(B, W.BitCarry, W.BitCount, O.B); break;
    case zv8g:
      for (Integer y = 0; y < h; ++y) O.Put(B.constScanLine(y), size_t(w));
      break;
    case zv16g:
      for (Integer y = 0; y < h; ++y) {
        const Word* row = static_cast<const Word*>(B.constScanLine(y));
        for (Integer x = 0; x < w; ++x) O.U16(row[x], W.LittleEndian);
      }
      break;
    case zv24RGB:
      for (Integer y = 0; y < h; ++y) {
        const TRGB* row = static_cast<const TRGB*>(B.constScanLine(y));
        for (Integer x = 0; x < w; ++x) {
          const Byte px[3] = {row[x].r, row[x].g, row[x].b};
          O.Put(px, 3);
        }
      }
      break;
    default: Raise("DICOM saving: unsupported pixel format");
  }
}

void EncodeRLE(TZVDicomWriteContext& W, const TZVBitmap& B, TOut& O) {
  const Integer w = B.GetWidth();
  const TZVPixelFormat f = B.PixelFormat();
  const Integer segments = f == zv24RGB ? 3 : f == zv16g ? 2 : 1;
  if (f != zv1g && f != zv8g && f != zv16g && f != zv24RGB) Raise("DICOM saving: unsupported pixel format");
  const size_t header = O.B.size();
  O.B.resize(header + 64, 0);
  ZVStoreLE32(&O.B[header], uint32_t(segments));
  std::vector<Byte> bits;
  if (f == zv1g) {
    Byte carry = 0;
    Integer count = 0;
    PackBilevel(B, carry, count, bits);
    if (count) bits.push_back(carry);
  }
  const Integer bitRow = (w + 7) / 8;
  for (Integer s = 0; s < segments; ++s) {
    ZVStoreLE32(&O.B[header + 4 + size_t(s) * 4], uint32_t(O.B.size() - header));
    std::function<void(Integer, Byte*)> rowBytes;
    Integer length = w;
    if (f == zv1g) {
      // The frame's bit stream cut into rows of the image's byte width.
      length = bitRow;
      rowBytes = [&bits, bitRow](Integer Y, Byte* Out) {
        for (Integer i = 0; i < bitRow; ++i) {
          const size_t at = size_t(Y) * size_t(bitRow) + size_t(i);
          Out[i] = at < bits.size() ? bits[at] : 0;
        }
      };
    } else if (f == zv8g) {
      rowBytes = [&B, w](Integer Y, Byte* Out) { std::memcpy(Out, B.constScanLine(Y), size_t(w)); };
    } else if (f == zv16g) {
      rowBytes = [&B, w, s](Integer Y, Byte* Out) {
        const Word* row = static_cast<const Word*>(B.constScanLine(Y));
        for (Integer x = 0; x < w; ++x) Out[x] = Byte(s == 0 ? row[x] >> 8 : row[x]);
      };
    } else {
      rowBytes = [&B, w, s](Integer Y, Byte* Out) {
        const TRGB* row = static_cast<const TRGB*>(B.constScanLine(Y));
        for (Integer x = 0; x < w; ++x) Out[x] = s == 0 ? row[x].r : s == 1 ? row[x].g : row[x].b;
      };
    }
    if (f == zv1g) {
      // A bit stream that does not fill whole rows of bytes: pack it in row-sized pieces.
      const Integer rows = Integer((Int64(bits.size()) + bitRow - 1) / std::max(bitRow, 1));
      std::vector<Byte> row(static_cast<size_t>(bitRow)), packed(size_t(bitRow) + size_t(bitRow) / 128 + 2);
      for (Integer y = 0; y < rows; ++y) {
        rowBytes(y, row.data());
        const Integer n = std::min<Integer>(bitRow, Integer(bits.size() - size_t(y) * size_t(bitRow)));
        O.Put(packed.data(), size_t(DicomPackBitsRow(row.data(), n, packed.data())));
      }
      Report(W, 1);
    } else {
      PackSegment(W, B, s, segments, rowBytes, length, O);
    }
  }
}

void EncodeCompressed(TZVDicomWriteContext& W, const TZVBitmap& B, TOut& O) {
  const TZVPixelFormat f = B.PixelFormat();
  TMemoryStream ms;
  TIOParams params(W.Params->GetOwner());
  if (W.TransferSyntax == kJPEGBaseline) {
    if (f != zv8g && f != zv24RGB) Raise("DICOM saving: unsupported pixel format");
    params.JPEG_Quality = W.Params->DICOM_JPEGQuality;
    if (f == zv8g) params.BitsPerSample = 8, params.SamplesPerPixel = 1, params.JPEG_ColorSpace = 1;
    // The header says RGB: the frame holds RGB, not YCbCr, so that other readers see the colours.
    else params.JPEG_ColorSpace = 0;
    WriteJPEGStream(&ms, B, &params, W.Progress);
  } else {
    if (f != zv8g && f != zv16g && f != zv24RGB) Raise("DICOM saving: unsupported pixel format");
    params.J2000_Rate = W.TransferSyntax == kJ2KLossless ? 1.0 : double(W.Params->DICOM_J2000Rate);
    if (f != zv24RGB) {
      params.BitsPerSample = f == zv8g ? 8 : 16;
      params.SamplesPerPixel = 1;
      params.J2000_ColorSpace = 0;
    }
    WriteJPEG2000Stream(&ms, B, &params, kJP2FormatCodeStream, W.Progress);
  }
  if (ZVAborted(W.Progress)) Raise("DICOM saving: the frame could not be compressed");
  O.Put(ms.Memory(), size_t(ms.Size()));
}

}  // namespace

Integer DicomPackBitsRow(const Byte* In, Integer Count, Byte* Out) {
  enum { None, Run, Literal } state = None;
  Integer start = 0, o = 0;
  const auto literal = [&](Integer From, Integer Length) {
    Out[o++] = Byte(Length - 1);
    std::memcpy(Out + o, In + From, size_t(Length));
    o += Length;
  };
  const auto run = [&](Integer Length) {
    Out[o++] = Byte(1 - Length);
    Out[o++] = In[start];
  };
  if (Count <= 0) return 0;
  for (Integer i = 1; i < Count; ++i) {
    const Integer pending = i - start;
    const Byte b = In[i];
    if (state == None) {
      state = b == In[start] ? Run : Literal;
    } else if (state == Run) {
      if (b == In[start]) {
        if (pending == 128) {
          run(128);
          start = i, state = None;
        }
      } else if (pending >= 3) {
        run(pending);
        start = i, state = None;
      } else {
        state = Literal;
      }
    } else {
      if (pending == 128) {
        literal(start, 128);
        start = i, state = None;
      } else if (pending >= 2 && b == In[i - 1] && b == In[i - 2]) {
        literal(start, pending - 2);
        start = i - 2, state = Run;
      }
    }
  }
  const Integer pending = Count - start;
  if (state == Run && pending > 2) run(pending);
  else literal(start, pending);
  return o;
}

TZVDicomWriteContextPtr BeginDICOMWrite(TStream* Stream, TIOParams* Params, Integer FrameCount,
                                        TZVProgressRecord& Progress) {
  InstallDICOMDictionary();  // the tag list's setters need it, also without the library start-up
  TZVDicomWriteContextPtr w(new TZVDicomWriteContext);
  w->Stream = Stream;
  w->Progress = Progress;
  w->Params = Params;
  w->FrameCount = FrameCount;
  TZVDicomTags* tags = Params->GetDicomTags();
  Normalise(*w, *Params, *tags);
  TOut o;
  o.B.assign(128, 0);
  o.Put("DICM", 4);
  WriteElements(o, *tags, w->LittleEndian, 0, 0);
  Stream->WriteBuffer(o.B.data(), Int64(o.B.size()));
  return w;
}

void WriteDICOMFrame(TZVDicomWriteContext* W, const TZVBitmap& Bitmap) {
  if (!W || W->FramesWritten >= W->FrameCount) return;
  TStream* s = W->Stream;
  TOut o;
  if (W->FramesWritten == 0) {
    o.U16(0x7FE0, W->LittleEndian);
    o.U16(0x0010, W->LittleEndian);
    o.Put(W->Wide && !W->Encapsulated ? "OW" : "OB", 2);
    o.U16(0, W->LittleEndian);
    W->PixelLengthPos = s->Position() + Int64(o.B.size());
    o.U32(0, W->LittleEndian);
    if (W->Encapsulated) {
      o.U16(kItemGroup, W->LittleEndian);
      o.U16(kItem, W->LittleEndian);
      o.U32(uint32_t(4 * W->FrameCount), W->LittleEndian);
      W->OffsetTablePos = s->Position() + Int64(o.B.size());
      o.B.resize(o.B.size() + size_t(4) * size_t(W->FrameCount), 0);
      W->FirstFragmentPos = s->Position() + Int64(o.B.size());
    }
    s->WriteBuffer(o.B.data(), Int64(o.B.size()));
    o.B.clear();
  }
  W->LastPercent = -1;
  if (!W->Encapsulated) {
    EncodeNative(*W, Bitmap, o);
    W->NativeBytes += Int64(o.B.size());
    s->WriteBuffer(o.B.data(), Int64(o.B.size()));
  } else {
    const Int64 at = s->Position();
    Put32At(s, W->OffsetTablePos + Int64(W->FramesWritten) * 4, uint32_t(at - W->FirstFragmentPos), W->LittleEndian);
    o.U16(kItemGroup, W->LittleEndian);
    o.U16(kItem, W->LittleEndian);
    o.U32(0, W->LittleEndian);
    if (W->TransferSyntax == kRLE) EncodeRLE(*W, Bitmap, o);
    else EncodeCompressed(*W, Bitmap, o);
    if (o.B.size() % 2 != 0) o.B.push_back(0);
    o.Patch32(4, uint32_t(o.B.size() - 8), W->LittleEndian);
    s->WriteBuffer(o.B.data(), Int64(o.B.size()));
  }
  ++W->FramesWritten;
}

void EndDICOMWrite(TZVDicomWriteContextPtr Context) {
  TZVDicomWriteContext* w = Context.get();
  if (!w || w->PixelLengthPos < 0) return;
  TStream* s = w->Stream;
  if (w->Encapsulated) {
    Byte end[8];
    ZVStore16(end, kItemGroup, !w->LittleEndian);
    ZVStore16(end + 2, kSequenceEnd, !w->LittleEndian);
    ZVStore32(end + 4, 0, !w->LittleEndian);
    s->WriteBuffer(end, 8);
    Put32At(s, w->PixelLengthPos, 0xFFFFFFFF, w->LittleEndian);
    return;
  }
  if (w->BitCount > 0) {
    s->WriteBuffer(&w->BitCarry, 1);
    ++w->NativeBytes;
  }
  if (w->NativeBytes % 2 != 0) {
    const Byte pad = 0;
    s->WriteBuffer(&pad, 1);
    ++w->NativeBytes;
  }
  Put32At(s, w->PixelLengthPos, uint32_t(w->NativeBytes), w->LittleEndian);
}

namespace {
bool TestDICOM(TStream* Stream, TZVFileFormat) { return IsDICOMStream(Stream); }
void RegistryReadDICOM(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                       TZVProgressRecord& Progress) {
  ReadDICOMStream(Stream, Params, Bitmap, ParamsOnly, Progress);
}
// One frame of the image as it is (zv1g, zv8g, zv16g, zv24RGB), other formats as zv24RGB.
void RegistryWriteDICOM(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  std::unique_ptr<TZVBitmap> copy;
  const TZVPixelFormat f = Bitmap.PixelFormat();
  const TZVBitmap* image = &Bitmap;
  if (f != zv1g && f != zv8g && f != zv16g && f != zv24RGB) {
    copy = ZVConvertedCopy(Bitmap, zv24RGB, Progress, "DICOM");
    image = copy.get();
  }
  Params->SetSampleFormat(image->PixelFormat());
  Params->Width = image->GetWidth();
  Params->Height = image->GetHeight();
  TZVDicomWriteContextPtr w = BeginDICOMWrite(Stream, Params, 1, Progress);
  WriteDICOMFrame(w.get(), *image);
  EndDICOMWrite(std::move(w));
}
}  // namespace

const TZVCodecEntry kDICOMCodec = {.FileType = zvfDICOM,
                                   .ReadProc = RegistryReadDICOM,
                                   .WriteProc = RegistryWriteDICOM,
                                   .TestProc = TestDICOM,
                                   .CountFileFrames = GetDICOMFileFrameCount};
