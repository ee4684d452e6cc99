// The DICOM reader: preamble, data elements (explicit or implicit VR, decided element by element),
// sequences and items into the tag list, and the attributes that the pixel decoding needs.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include "Classes.h"
#include "StrUtils.h"
#include "SysUtils.h"
#include "hyzvdefs.h"
#include "private/zvdicomread.h"
#include "zvcodecframe.h"
#include "zvdicom.h"
#include "zvdicomtags.h"
#include "zvioparams.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"
#include "zvzlibapi.h"
#include "zvscopeexit.h"

using namespace zvdicom;

namespace zvdicom {

bool HasLongLength(Byte VR) {
  return VR == dvOB || VR == dvOF || VR == dvOW || VR == dvSQ || VR == dvUN || VR == dvUT || VR == dvUR;
}

Integer SwapWidth(Byte VR) {
  switch (VR) {
    case dvSS:
    case dvUS:
    case dvUSorSS:
    case dvOW:
    case dvAT: return 2;
    case dvFL:
    case dvSL:
    case dvUL:
    case dvOF: return 4;
    case dvFD: return 8;
    default: return 1;
  }
}

void SwapValues(std::vector<Byte>& Data, Integer Width) {
  if (Width <= 1) return;
  for (size_t i = 0; i + size_t(Width) <= Data.size(); i += size_t(Width)) std::reverse(&Data[i], &Data[i] + Width);
}

}  // namespace zvdicom

namespace {

constexpr uint32_t kUndefined = 0xFFFFFFFF;
constexpr const char* kDeflatedSyntax = "1.2.840.10008.1.2.1.99";
// What a deflated data set may inflate to before its pixel data is found: far more than the
// elements of any real data set take beside their pixels.
constexpr Int64 kMaxElementBytes = Int64(1) << 26;
// The first piece of a deflated data set inflated before its elements are looked at; each later
// piece doubles what is there.
constexpr Int64 kFirstInflatedPiece = Int64(1) << 16;
// The most elements one data set may hold, sequence items included (each costs a record in the
// tag list): far more than real data sets hold.
constexpr Integer kMaxElements = Integer(1) << 20;

// VRs newer than the VR codes: read with the 4-byte length form and kept as UN.
bool IsNewerVR(const Byte* T) {
  static const char* const kNewer[] = {"UC", "OL", "OD", "OV", "SV", "UV"};
  for (const char* n : kNewer)
    if (T[0] == Byte(n[0]) && T[1] == Byte(n[1])) return true;
  return false;
}

std::string TrimmedText(const std::vector<Byte>& Data) {
  if (Data.empty()) return {};
  std::string s(reinterpret_cast<const char*>(Data.data()),
                strnlen(reinterpret_cast<const char*>(Data.data()), Data.size()));
  const auto notBlank = [](char c) { return c != ' ' && c != '\0'; };
  const auto b = std::find_if(s.begin(), s.end(), notBlank);
  const auto e = std::find_if(s.rbegin(), s.rend(), notBlank).base();
  return b < e ? std::string(b, e) : std::string();
}

// The first value of a decimal text ("40\400" gives 40), "." or "," as separator.
double FirstDecimal(const std::vector<Byte>& Data, double Otherwise) {
  std::string s = TrimmedText(Data);
  s = s.substr(0, s.find('\\'));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  std::replace(s.begin(), s.end(), ',', '.');
  Extended v = 0;
  return TryStrToFloat(s, v) && std::isfinite(double(v)) ? double(v) : Otherwise;
}

Integer UnsignedOf(const std::vector<Byte>& Data, Byte VR) {
  if (VR == dvUL || VR == dvSL) return Data.size() >= 4 ? Integer(ZVLoadLE32(Data.data())) : 0;
  return Data.size() >= 2 ? Integer(ZVLoadLE16(Data.data())) : Data.size() == 1 ? Data[0] : 0;
}

class TElementReader {
 public:
  explicit TElementReader(TReadContext& C) : C(C), R(C.R) {}

  // Reads elements into List until End (or the stream's end); stops after the top-level pixel
  // data, or (Item) after an item delimiter. Depth counts the sequences around List.
  void ReadList(TZVDicomTags& List, Int64 End, bool TopLevel, Integer Depth);

 private:
  enum class TStep { Next, Stop, ItemEnd };
  TStep ReadElement(TZVDicomTags& List, Int64 End, bool TopLevel, Integer Depth);
  std::vector<std::unique_ptr<TZVDicomTags>> ReadSequence(Int64 Length, Int64 End, Integer Depth);
  void SkipFragments(Int64 End);
  Word U16(bool Little) { return Little ? R.U16LE() : R.U16BE(); }
  uint32_t U32(bool Little) { return Little ? R.U32LE() : R.U32BE(); }
  bool PeekItemAfterLength(bool Little);
  // Whether the file meta group has ended and the data set after it is deflated.
  bool DeflatedDataSetFollows();
  bool PeekItemTag(bool Little);
  void Capture(Word Group, Word Element, const std::vector<Byte>& Data, Byte VR);
  void PaletteDescriptor(TPaletteTable& Table, const std::vector<Byte>& Data, Byte VR);

  TReadContext& C;
  TZVBinaryReader& R;
};

bool TElementReader::PeekItemAfterLength(bool Little) {
  const Int64 at = R.Position();
  if (R.Remaining() < 8) return false;
  const uint32_t len = U32(Little);
  const Word g = U16(Little), e = U16(Little);
  R.SeekTo(at);
  return len == kUndefined && g == kItemGroup && e == kItem;
}

bool TElementReader::PeekItemTag(bool Little) {
  const Int64 at = R.Position();
  if (R.Remaining() < 4) return false;
  const Word g = U16(Little), e = U16(Little);
  R.SeekTo(at);
  return g == kItemGroup && e == kItem;
}

bool TElementReader::DeflatedDataSetFollows() {
  if (C.DataSetInflated || C.TransferSyntax != kDeflatedSyntax || R.Remaining() < 2) return false;
  const Int64 at = R.Position();
  const Word group = R.U16LE();
  R.SeekTo(at);
  return group != 0x0002;
}

void TElementReader::ReadList(TZVDicomTags& List, Int64 End, bool TopLevel, Integer Depth) {
  while (R.Ok() && R.Position() + 8 <= End) {
    if (TopLevel && DeflatedDataSetFollows()) return;
    const TStep s = ReadElement(List, End, TopLevel, Depth);
    if (s != TStep::Next) break;
  }
}

// Walks the items of an encapsulated value that is not kept (nested pixel data) up to its
// sequence delimiter.
void TElementReader::SkipFragments(Int64 End) {
  while (R.Ok() && R.Position() + 8 <= End) {
    const Word g = U16(C.LittleEndian), e = U16(C.LittleEndian);
    const uint32_t len = U32(C.LittleEndian);
    if (g != kItemGroup || e == kSequenceEnd || len == kUndefined || Int64(len) > End - R.Position()) return;
    R.Skip(len);
  }
}

std::vector<std::unique_ptr<TZVDicomTags>> TElementReader::ReadSequence(Int64 Length, Int64 End, Integer Depth) {
  std::vector<std::unique_ptr<TZVDicomTags>> items;
  const bool undefined = Length < 0;
  const Int64 seqEnd = undefined ? End : std::min(End, R.Position() + Length);
  const bool little = C.LittleEndian;
  while (R.Ok() && R.Position() + 8 <= seqEnd) {
    const Int64 at = R.Position();
    const Word g = U16(little), e = U16(little);
    if (g != kItemGroup || (e != kItem && e != kSequenceEnd)) {
      R.SeekTo(at);
      break;
    }
    const uint32_t len = U32(little);
    if (e == kSequenceEnd) break;
    if (len == 0) continue;
    if (Depth >= kZVDicomMaxNesting) {
      // Too deep: the sequence ends like a failing item; a defined length is skipped.
      if (len != kUndefined && Int64(len) <= seqEnd - R.Position()) R.Skip(len);
      break;
    }
    auto item = std::make_unique<TZVDicomTags>();
    item->Sorted = false;
    if (len != kUndefined) {
      const Int64 itemEnd = std::min(seqEnd, R.Position() + Int64(len));
      ReadList(*item, itemEnd, false, Depth + 1);
      if (!R.Ok()) break;  // the failing item is freed and ends the sequence
      R.SeekTo(itemEnd);
    } else {
      ReadList(*item, seqEnd, false, Depth + 1);
      if (!R.Ok()) break;
    }
    items.push_back(std::move(item));
  }
  if (!undefined && R.Ok() && R.Position() < seqEnd) R.SeekTo(seqEnd);
  return items;
}

TElementReader::TStep TElementReader::ReadElement(TZVDicomTags& List, Int64 End, bool TopLevel, Integer Depth) {
  if (++C.Elements > kMaxElements)
    ZVCodecFail(C.Progress, kDICOMCodecName, "elements",
                "the data set holds more than " + std::to_string(kMaxElements) + " elements");
  Word group = R.U16LE(), element = R.U16LE();
  if (group != 0x0002 && !C.LittleEndian) {
    group = Word(group >> 8 | group << 8);
    element = Word(element >> 8 | element << 8);
  }
  const bool little = group == 0x0002 || C.LittleEndian;
  if (group == kItemGroup && element == kItemEnd) {
    R.Skip(4);
    return TStep::ItemEnd;
  }
  if (group == kItemGroup && element == kSequenceEnd && !TopLevel) {
    R.Skip(4);
    return TStep::Next;
  }
  // The dictionary's VR; for a tag it lacks, an undefined length followed by an item makes a
  // sequence.
  Byte vr = dvUN;
  if (const TZVDicomDictEntry* d = FindDICOMDictionaryEntry(group, element)) vr = Byte(d->VR & 0xFF);
  else if (PeekItemAfterLength(little)) vr = dvSQ;
  const Byte dictVR = vr;
  Byte text[2];
  R.Take(text, 2);
  const Byte fileVR = DicomVRFromText(reinterpret_cast<const char*>(text));
  const bool newer = IsNewerVR(text);
  uint32_t length = 0;
  Byte valueVR = dictVR;  // the VR that says how the value's bytes are laid out
  if ((fileVR == dvUnknown && !newer) || dictVR == dvUnknown) {
    R.SeekTo(R.Position() - 2);  // implicit VR
    length = U32(little);
  } else {
    valueVR = newer ? Byte(dvUN) : fileVR;
    if (newer) vr = dvUN;
    else if (dictVR == dvUN || dictVR == dvUS || dictVR == dvSS || dictVR == dvUSorSS) vr = fileVR;
    if (newer || HasLongLength(fileVR)) {
      R.Skip(2);
      length = U32(little);
    } else {
      length = U16(little);
    }
  }
  if (!R.Ok()) return TStep::Stop;
  const bool undefined = length == kUndefined;
  if (undefined && vr == dvUN && PeekItemTag(little)) vr = dvSQ;
  const Int64 valuePos = R.Position();
  const Int64 left = End - valuePos;
  if (group == 0x7FE0 && element == 0x0010) {
    Byte peek[4] = {};
    if (left >= 4) {
      R.Take(peek, 4);
      R.SeekTo(valuePos);
    }
    const bool jpeg = (peek[0] == 0xFF && peek[1] == 0xD8 && peek[2] == 0xFF && peek[3] == 0xE0) ||
                      (peek[0] == 0xD8 && peek[1] == 0xFF && peek[2] == 0xE0 && peek[3] == 0xFF);
    if (jpeg) {
      C.JpegPos = valuePos;
    } else if (TopLevel) {
      C.PixelPos = valuePos;
      C.PixelLength = undefined ? -1 : Int64(length);
      C.PixelVR = valueVR;
      if (GetGlobalSettings()->DicomKeepPixelData) {
        std::vector<Byte> data;
        if (!undefined && length > 0 && Int64(length) <= left) {
          data = R.TakeBytes(length);
          if (!little) SwapValues(data, SwapWidth(vr));
        }
        List.AddElement(group, element, {}, std::move(data), vr);
      }
      return TStep::Stop;
    }
  }
  std::vector<Byte> data;
  std::vector<std::unique_ptr<TZVDicomTags>> items;
  bool stop = false;
  if (vr == dvSQ && (undefined || Int64(length) <= left)) {
    items = ReadSequence(undefined ? -1 : Int64(length), End, Depth);
    if (items.empty() && !undefined) {
      R.SeekTo(valuePos);
      data = R.TakeBytes(length);  // a sequence without items is kept as plain bytes
    }
  } else if (undefined) {
    SkipFragments(End);
  } else if (length > 0 && Int64(length) <= left) {
    data = R.TakeBytes(length);
    if (!little) SwapValues(data, SwapWidth(vr));
  } else if (length > 0) {
    stop = true;  // a value past the end is stored without data; nothing after it can be read
  }
  if (!R.Ok()) return TStep::Stop;
  if (TopLevel) Capture(group, element, data, vr);
  List.AddElement(group, element, std::move(items), std::move(data), vr);
  return stop ? TStep::Stop : TStep::Next;
}

void TElementReader::PaletteDescriptor(TPaletteTable& Table, const std::vector<Byte>& Data, Byte VR) {
  if (Data.size() < 6) return;
  const Integer entries = ZVLoadLE16(Data.data()), bits = ZVLoadLE16(&Data[4]);
  const Word first = ZVLoadLE16(&Data[2]);
  Table.Described = true;
  Table.Entries = entries == 0 ? 65536 : entries;
  // The first value mapped is signed where the pixel values are.
  const bool isSigned = VR == dvSS || (VR != dvUS && C.PixelRepresentation == 1);
  Table.FirstMapped = isSigned ? Integer(int16_t(first)) : Integer(first);
  Table.Bits = bits == 8 ? 8 : 16;
}

void TElementReader::Capture(Word Group, Word Element, const std::vector<Byte>& Data, Byte VR) {
  if (Group == 0x0002 && Element == 0x0010) {
    C.TransferSyntax = TrimmedText(Data);
    if (C.TransferSyntax == "1.2.840.10008.1.2.2") C.LittleEndian = false;
    return;
  }
  if (Group != 0x0028) return;
  const auto bytesPerSample = [this](Integer Bits) { C.BytesPerSample = std::max(C.BytesPerSample, (Bits + 7) / 8); };
  switch (Element) {
    case 0x0002: C.SamplesPerPixel = UnsignedOf(Data, VR); break;
    case 0x0004: C.Photometric = UpperCase(TrimmedText(Data)); break;
    case 0x0006: C.PlanarConfiguration = UnsignedOf(Data, VR); break;
    case 0x0008: {
      const std::string t = TrimmedText(Data);
      char* end = nullptr;
      const long v = std::strtol(t.c_str(), &end, 10);
      C.Frames = !t.empty() && end && *end == 0 && v >= INT_MIN && v <= INT_MAX ? Integer(v) : 1;
      break;
    }
    case 0x0010: C.Rows = UnsignedOf(Data, VR); break;
    case 0x0011: C.Columns = UnsignedOf(Data, VR); break;
    case 0x0100:
      C.BitsAllocated = UnsignedOf(Data, VR);
      bytesPerSample(C.BitsAllocated);
      if (C.BitsStored == 0) C.BitsStored = C.BitsAllocated;
      break;
    case 0x0101:
      C.BitsStored = UnsignedOf(Data, VR);
      bytesPerSample(C.BitsStored);
      if (C.BitsAllocated == 0) C.BitsAllocated = C.BitsStored;
      break;
    case 0x0103: C.PixelRepresentation = UnsignedOf(Data, VR); break;
    case 0x0106:
    case 0x0107: {
      if (Data.size() < 2) break;
      const Word w = ZVLoadLE16(Data.data());
      const Integer v = VR == dvSS || (VR != dvUS && C.PixelRepresentation == 1) ? Integer(int16_t(w)) : Integer(w);
      (Element == 0x0106 ? C.Smallest : C.Largest) = v;
      break;
    }
    case 0x1050: C.WindowCenter = FirstDecimal(Data, kNotSet); break;
    case 0x1051: C.WindowWidth = FirstDecimal(Data, kNotSet); break;
    case 0x1052: C.Intercept = FirstDecimal(Data, 0); break;
    case 0x1053: C.Slope = FirstDecimal(Data, 1); break;
    case 0x1101: PaletteDescriptor(C.Red, Data, VR); break;
    case 0x1102: PaletteDescriptor(C.Green, Data, VR); break;
    case 0x1103: PaletteDescriptor(C.Blue, Data, VR); break;
    case 0x1201: C.Red.Data = Data; break;
    case 0x1202: C.Green.Data = Data; break;
    case 0x1203: C.Blue.Data = Data; break;
    default: break;
  }
}

// A deflated data set inflated piece by piece (raw deflate, as the deflated transfer syntax
// stores it; a zlib header is accepted too), so that no more is inflated than the data set can
// use.
class TDataSetInflater {
 public:
  explicit TDataSetInflater(TReadContext& C) : C(C), In(C.R.TakeBytes(C.R.Remaining())) {
    if (std::string why; !ZlibReady(why)) Fail(why);
    const bool zlibHeader = In.size() >= 2 && (In[0] & 0x0F) == 8 && (In[0] << 8 | In[1]) % 31 == 0;
    if (Zlib().inflateInit2_(&Z, zlibHeader ? MAX_WBITS : -MAX_WBITS, ZLIB_VERSION, int(sizeof(z_stream))) != Z_OK)
      Fail("zlib does not start");
    Started = true;
    Z.next_in = In.data();
    Z.avail_in = uInt(std::min<size_t>(In.size(), UINT_MAX));
  }
  ~TDataSetInflater() {
    if (Started) Zlib().inflateEnd(&Z);
  }
  TDataSetInflater(const TDataSetInflater&) = delete;
  TDataSetInflater& operator=(const TDataSetInflater&) = delete;

  // Inflates until Out holds Want bytes or the deflate stream (or the data) ends.
  void InflateTo(Int64 Want) {
    // Deflate cannot expand a byte into more than kZVMaxInflateRatio bytes.
    const Int64 most = Int64(In.size()) * kZVMaxInflateRatio + 1024;
    if (Want >= most && Int64(Out.size()) >= most) Ended = true;
    Want = std::min(Want, most);
    if (Ended || Int64(Out.size()) >= Want) return;
    const size_t at = Out.size();
    Out.reserve(size_t(Want));
    Out.resize(size_t(Want));
    Z.next_out = Out.data() + at;
    Z.avail_out = uInt(std::min<size_t>(Out.size() - at, UINT_MAX));
    int rc = Z_OK;
    while (rc == Z_OK && Z.avail_out > 0) rc = Zlib().inflate(&Z, Z_NO_FLUSH);
    Out.resize(size_t(Z.next_out - Out.data()));
    if (rc == Z_STREAM_END || rc == Z_BUF_ERROR) {
      Ended = true;  // the end of the deflate stream, or of the data before it
    } else if (rc != Z_OK) {
      Fail("does not inflate (" + (Z.msg ? std::string(Z.msg) : std::to_string(rc)) + ")");
    }
  }

  // Inflates what the data set can use: the elements up to the pixel data and then the pixels of
  // the frames up to the one decoded (none with PixelsWanted false), within the library's limits.
  void InflateUsable(bool PixelsWanted) {
    for (Int64 want = kFirstInflatedPiece;; want *= 2) {
      InflateTo(std::min(want, kMaxElementBytes));
      const Int64 pixels = PixelDataIn();
      if (pixels >= 0) return InflateTo(pixels + (PixelsWanted ? PixelBytes() : 0));
      if (Ended) return;
      if (Int64(Out.size()) >= kMaxElementBytes)
        Fail("the elements before the pixel data inflate past the limit of " + std::to_string(kMaxElementBytes) +
             " bytes");
    }
  }

  std::vector<Byte> Out;

 private:
  [[noreturn]] void Fail(const std::string& Problem) {
    ZVCodecFail(C.Progress, kDICOMCodecName, "deflated data set", Problem);
  }

  // Reads the elements inflated so far, as the reader will, into a scratch context; the position
  // of the top-level pixel data value when they reach it, else -1.
  Int64 PixelDataIn() {
    Scan = std::make_unique<TReadContext>(C);
    Scan->R = TZVBinaryReader(Out.data(), Out.size());
    Scan->Size = Int64(Out.size());
    Scan->DataSetInflated = true;
    TZVDicomTags scratch;
    scratch.Sorted = false;
    TElementReader(*Scan).ReadList(scratch, Scan->Size, true, 0);
    return Scan->PixelPos;
  }

  // The bytes of the native frames up to the one decoded, as the header of the scan gives them (2
  // more for packed 12-bit samples, read from 2 bytes before the value); refused past the limits.
  Int64 PixelBytes() {
    const TReadContext& s = *Scan;
    if (s.Rows <= 0 || s.Columns <= 0) return 0;
    if (const std::string problem =
            ZVImageSizeProblem(TZVImageSize{.Width = s.Columns, .Height = s.Rows, .BitsPerPixel = 8});
        !problem.empty())
      Fail(problem);
    const Int64 bits = std::max({Int64(s.BitsAllocated), Int64(s.BytesPerSample) * 8, Int64(8)});
    const Int64 rowBytes = (Int64(s.Columns) * bits + 7) / 8;
    const Int64 frameBytes = Int64(s.Rows) * std::max(s.SamplesPerPixel, 1) * rowBytes;
    const Int64 frames = Int64(std::clamp<Integer>(C.Params->ImageIndex, 0, std::max(s.Frames, 1) - 1)) + 1;
    if (frameBytes > (kZVMaxBufferBytes - Scan->PixelPos) / frames)
      Fail(std::to_string(frames) + (frames == 1 ? " frame" : " frames") + " of " + std::to_string(frameBytes) +
           " bytes are more than the library's limit of " + std::to_string(kZVMaxBufferBytes) + " bytes");
    return frames * frameBytes + 2;
  }

  TReadContext& C;
  std::vector<Byte> In;
  z_stream Z{};
  bool Started = false, Ended = false;
  std::unique_ptr<TReadContext> Scan;
};

// Inflates what the deflated data set after the file meta group can use and puts the reader
// onto it.
void InflateDataSet(TReadContext& C, bool PixelsWanted) {
  TDataSetInflater inflater(C);
  inflater.InflateUsable(PixelsWanted);
  C.Inflated = std::move(inflater.Out);
  C.R = TZVBinaryReader(C.Inflated.data(), C.Inflated.size());
  C.Size = Int64(C.Inflated.size());
  C.DataSetInflated = true;
}

void ReadElements(TReadContext& C, bool PixelsWanted) {
  // The preamble: 128 bytes and "DICM"; without it the data set starts at the stream's start.
  Byte magic[4] = {};
  if (C.R.Remaining() >= 132) {
    C.R.Skip(128);
    C.R.Take(magic, 4);
  }
  if (std::memcmp(magic, "DICM", 4) != 0) {
    C.R.SeekTo(0);
    C.NoPreamble = true;
  }
  TZVDicomTags* tags = C.Params->GetDicomTags();
  tags->Clear();
  // The elements go into the list in file order and are sorted once at the end, also when the
  // read fails: inserting each into the sorted list costs a walk and a move of those behind it.
  const auto sortAtEnd = ZVOnScopeExit([tags, sort = tags->Sorted] {
    if (sort) tags->SortAsAdded();
  });
  tags->Sorted = false;
  TElementReader(C).ReadList(*tags, C.Size, true, 0);
  if (C.TransferSyntax == kDeflatedSyntax && !C.DataSetInflated && C.R.Ok() && C.R.Remaining() > 0) {
    InflateDataSet(C, PixelsWanted);
    TElementReader(C).ReadList(*tags, C.Size, true, 0);
  }
}

void ReadInto(TStream* Stream, TIOParams* Params, TZVBitmap* Bitmap, bool ParamsOnly, TZVProgressRecord& Progress) {
  InstallDICOMDictionary();  // also for programs that skip the library start-up
  TReadContext c(Stream, Params, Bitmap, Progress);
  c.Intercept = Params->DICOM_RescaleIntercept;
  c.Slope = Params->DICOM_RescaleSlope;
  c.WindowCenter = Params->DICOM_WindowCenter;
  c.WindowWidth = Params->DICOM_WindowWidth;
  ReadElements(c, !ParamsOnly && Bitmap);
  DecodePixelData(c, ParamsOnly);
}

bool DictionaryVR(Word Group, Word Element, Byte& VR) {
  const TZVDicomDictEntry* e = FindDICOMDictionaryEntry(Group, Element);
  if (!e) return false;
  VR = Byte(e->VR & 0xFF);
  return true;
}

}  // namespace

const TZVDicomDictEntry* FindDICOMDictionaryEntry(Word Group, Word Element) {
  const TZVDicomDictEntry* end = kDicomDictionary + kDicomDictionarySize;
  const TZVDicomDictEntry* e = std::lower_bound(
      kDicomDictionary, end, std::pair(Group, Element), [](const TZVDicomDictEntry& A, const std::pair<Word, Word>& B) {
        return A.Group < B.first || (A.Group == B.first && A.Element < B.second);
      });
  return e != end && e->Group == Group && e->Element == Element ? e : nullptr;
}

void InstallDICOMDictionary() {
  static std::once_flag once;
  std::call_once(once, [] { ZVDicomDictionaryVR = DictionaryVR; });
}

bool IsDICOMStream(TStream* Stream) {
  const Int64 at = Stream->Position();
  Byte magic[4] = {};
  bool yes = false;
  if (Stream->Size() - at >= 132) {
    Stream->SetPosition(at + 128);
    yes = Stream->Read(magic, 4) == 4 && std::memcmp(magic, "DICM", 4) == 0;
  }
  Stream->SetPosition(at);
  return yes;
}

void ReadDICOMStreamRaising(TStream* Stream, TIOParams* Params, TZVBitmap* Bitmap, bool ParamsOnly,
                            TZVProgressRecord& Progress) {
  try {
    ReadInto(Stream, Params, Bitmap, ParamsOnly, Progress);
  } catch (const EZVException&) {
    throw;
  } catch (const std::exception& e) {
    ZVCodecFail(Progress, kDICOMCodecName, "reading", e.what());
  }
}

void ReadDICOMStream(TStream* Stream, TIOParams* Params, TZVBitmap* Bitmap, bool ParamsOnly,
                     TZVProgressRecord& Progress) {
  ZVReadWithinBoundary(Progress, [&] { ReadDICOMStreamRaising(Stream, Params, Bitmap, ParamsOnly, Progress); });
}

Integer GetDICOMStreamFrameCount(TStream* Stream) {
  const Int64 at = Stream->Position();
  TIOParams params;
  TZVAbortFlag abort{false};
  TZVProgressRecord progress;
  progress.Aborting = &abort;
  ReadDICOMStream(Stream, &params, nullptr, true, progress);
  ZVClearReason();  // a count of 0 says it; the reason must not attach to a later read
  Stream->SetPosition(at);
  return abort ? 0 : Integer(params.ImageCount);
}

Integer GetDICOMFileFrameCount(const std::string& FileName) {
  try {
    TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    return GetDICOMStreamFrameCount(&f);
  } catch (const std::exception&) {
    return 0;
  }
}
