#include "zvformatdetect.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>
#include "Classes.h"
#include "StrUtils.h"
#include "SysUtils.h"
#include "zvbinary.h"
#include "zvdict.h"
#include "zverrortext.h"
#include "zvlastreason.h"
#include "zvioparams.h"
#include "zvsettings.h"
#include "zvtexthelpers.h"
#include "zvtiffdir.h"

namespace {

// The codec installed for FileType (empty when none is).
const TZVCodecEntry& CodecOf(TZVFileFormat FileType) {
  static const TZVCodecEntry kNone;
  const TZVFormatRow* row = FindFormatRow(FileType);
  return row ? row->Codec : kNone;
}

// Sets the stream back to where a test found it, also when the test raises.
class TKeepPosition {
 public:
  explicit TKeepPosition(TStream* Stream) : FStream(Stream), FStart(Stream->Position()) {}
  ~TKeepPosition() { FStream->SetPosition(FStart); }
  Int64 Start() const { return FStart; }
  Int64 Left() const { return FStream->Size() - FStart; }

 private:
  TStream* FStream;
  Int64 FStart;
};

// Up to Count bytes from the current position; the number read.
size_t ReadHead(TStream* Stream, Byte* Head, size_t Count) {
  const Int64 got = Stream->Read(Head, Int64(Count));
  return got > 0 ? size_t(got) : 0;
}

bool Same(const Byte* Head, const char* Text, size_t Length) { return std::memcmp(Head, Text, Length) == 0; }

// The leading bytes as text up to a zero byte, compared with Text (at most Length bytes read).
bool TextIs(const Byte* Head, size_t Length, const char* Text) {
  size_t n = 0;
  while (n < Length && Head[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(Head), n) == Text;
}

struct TTIFFStart {
  bool Intel = true;
  bool Big = false;
  UInt64 FirstOffset = 0;
};

// The header at the stream position, read by the TIFF reader's own routine: any version but 43
// (BigTIFF) is classic TIFF, as the reader takes it.
bool ReadTIFFStart(TStream* Stream, TTIFFStart& Out) {
  Integer fieldSize = 4;
  Int64 first = 0;
  if (!ReadTIFFHeader(Stream, nullptr, Out.Intel, Out.Big, fieldSize, first)) return false;
  Out.FirstOffset = UInt64(first);
  return true;
}

// Directory 0 of the TIFF at the reader's base, loaded into Reader.
bool LoadFirstDirectory(TStream* Stream, Int64 Base, const TTIFFStart& T, TZVTIFFIFDReader& Reader) {
  Reader.Stream = Stream;
  Reader.BaseOffset = Base;
  Reader.IntelByteOrder = T.Intel;
  Reader.IsBigTIFF = T.Big;
  Reader.ValueFieldSize = T.Big ? 8 : 4;
  Integer walked = 0;
  return Reader.ReadIFD(0, walked, Int64(T.FirstOffset));
}

// The content test of an installed codec for FileType, when there is one.
bool AskCodec(TStream* Stream, Int64 Start, TZVFileFormat FileType) {
  TZVFileFormatInfo* info = FindFileFormatInfo(FileType);
  if (!info || !info->TestProc) return false;
  Stream->SetPosition(Start);
  const bool yes = info->TestProc(Stream, FileType);
  Stream->SetPosition(Start);
  return yes;
}

// The content test of a row: the detection's own, a codec's hook (the metafiles, whose entries
// have none), or the installed entry's.
bool ContentTest(TStream* Stream, Int64 Start, const TZVFormatRow& Row) {
  if (Row.ContentTest) return Row.ContentTest(Stream);
  const TZVFrameCountHooks& hooks = GetFrameCountHooks();
  bool (*hook)(TStream*) = Row.FileType == zvfWMF   ? hooks.IsWMFStream
                           : Row.FileType == zvfEMF ? hooks.IsEMFStream
                                                    : nullptr;
  if (!hook) return AskCodec(Stream, Start, Row.FileType);
  Stream->SetPosition(Start);
  return hook(Stream);
}

// The rows whose content tests are asked in the fixed order, in that order.
const std::vector<const TZVFormatRow*>& RankedContentTests() {
  static const std::vector<const TZVFormatRow*> ranked = [] {
    std::vector<const TZVFormatRow*> rows;
    for (const TZVFormatRow& r : GetFormatRows())
      if (r.ContentTestRank != 0) rows.push_back(&r);
    std::sort(rows.begin(), rows.end(),
              [](const TZVFormatRow* a, const TZVFormatRow* b) { return a->ContentTestRank < b->ContentTestRank; });
    return rows;
  }();
  return ranked;
}

// A classic ("II" or "MM" and 42) or BigTIFF (43, 8, 0) header at Start whose first directory
// cannot be loaded: it lies past the end of the stream, or its entries do.
bool IsTIFFHeaderWithoutDirectory(TStream* Stream, Int64 Start) {
  Stream->SetPosition(Start);
  const TTIFFHeaderInfo h = InspectTIFFHeader(Stream);
  Stream->SetPosition(Start);
  if (!h.Whole || (h.Version != 42 && h.Version != 43)) return false;
  TZVTIFFIFDReader reader;
  const bool loaded =
      LoadFirstDirectory(Stream, Start, TTIFFStart{h.IntelByteOrder, h.IsBigTIFF, UInt64(h.FirstOffset)}, reader);
  Stream->SetPosition(Start);
  return !loaded;
}

// Steps on the leading bytes, before the TIFF tests.
TZVFileFormat FromLeadingBytes(const Byte* H, size_t Got, Int64 Size) {
  if (Size > 12 && Got >= 5 && TextIs(H, 5, "JFIF")) return zvfJPEG;
  if (Size > 13 && Got >= 3 && Same(H, "GIF", 3)) return zvfGIF;
  if (Size > 12 && Got >= 5 && TextIs(H, 5, "PCX2")) return zvfPCX;
  if (Size > 4 && Got >= 4 && TextIs(H, 4, "PCX")) return zvfPCX;
  if (Size > 14 && Got >= 2 && H[0] == 'B' && H[1] == 'M') return zvfBMP;
  if (Size > 128 && Got >= 2 && H[0] == 0x0A && H[1] <= 5) return zvfPCX;
  if (Size > 12 && Got >= 5 && TextIs(H, 5, "TIFF")) return zvfTIFF;
  return zvfUnknown;
}

TZVFileFormat Detect(TStream* Stream, Int64 Start) {
  const Int64 size = Stream->Size() - Start;
  Byte head[16] = {};
  Stream->SetPosition(Start);
  const size_t got = ReadHead(Stream, head, sizeof head);
  Stream->SetPosition(Start);
  if (TZVFileFormat f = FromLeadingBytes(head, got, size)) return f;
  if (IsHDPhotoStream(Stream)) return zvfHDP;
  if (IsTIFFStream(Stream) && !IsTIFFRawStream(Stream)) return IsCameraRawTIFFMarkers(Stream) ? zvfRAW : zvfTIFF;
  for (const TZVFormatRow* row : RankedContentTests()) {
    if (size <= row->ContentTestMinSize) continue;
    if (ContentTest(Stream, Start, *row)) return row->FileType;
  }
  // A TIFF header whose first directory the stream does not hold is a TIFF cut short: its reader
  // says why it cannot be read. The JPEG data of its strips is no picture of its own.
  if (IsTIFFHeaderWithoutDirectory(Stream, Start)) return IsCameraRawTIFFMarkers(Stream) ? zvfRAW : zvfTIFF;
  // Then the codecs that find their data behind other bytes.
  if (!IsCameraRawTIFFMarkers(Stream))
    for (const TZVFormatRow& row : GetFormatRows()) {
      if (!row.Codec.FindStart) continue;
      const Int64 at = row.Codec.FindStart(Stream);
      Stream->SetPosition(Start);
      if (at >= 0) return row.FileType;
    }
  // Formats registered from outside; the built-in ones were asked above.
  for (Integer i = 0; i < GetFileFormatCount(); ++i) {
    TZVFileFormatInfo* info = GetFileFormatInfo(i);
    if (info->InternalFormat || !info->TestProc) continue;
    Stream->SetPosition(Start);
    const bool yes = info->TestProc(Stream, info->FileType);
    Stream->SetPosition(Start);
    if (yes) return info->FileType;
  }
  // Then the add-on's camera RAW test, only when the add-on is there.
  if (auto raw = GetFrameCountHooks().IsCameraRawStream; raw && ZVAddOnLibraryAvailable && ZVAddOnLibraryAvailable()) {
    Stream->SetPosition(Start);
    const bool yes = raw(Stream);
    Stream->SetPosition(Start);
    if (yes) return zvfRAW;
  }
  // Last, the platform imaging component, unless its extension setting switches it off.
  if (auto wic = GetFrameCountHooks().IsWICFormatStream; wic && GetGlobalSettings()->WICExtensions != "-")
    for (TZVFileFormat f : {zvfDDS, zvfHEIF, zvfWEBP, zvfWIC}) {
      Stream->SetPosition(Start);
      const bool yes = wic(Stream, f);
      Stream->SetPosition(Start);
      if (yes) return f;
    }
  return zvfUnknown;
}

bool IsVideoExtension(const std::string& Ext) {
  return Ext == "avi" || Ext == "mpe" || Ext == "mpg" || Ext == "mpeg" || Ext == "wmv";
}

template <typename F>
Integer CountInFile(const std::string& FileName, F Count) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  return Count(&f);
}

}  // namespace

TZVFrameCountHooks& GetFrameCountHooks() {
  static TZVFrameCountHooks hooks;
  return hooks;
}

bool IsAVIStream(TStream* Stream) {
  TKeepPosition keep(Stream);
  Byte h[12] = {};
  return ReadHead(Stream, h, 12) == 12 && Same(h, "RIFF", 4) && Same(h + 8, "AVI ", 4);
}

bool IsCameraRawTIFFMarkers(TStream* Stream) {
  TKeepPosition keep(Stream);
  if (keep.Left() <= 16) return false;
  Byte h[16] = {};
  if (ReadHead(Stream, h, 16) != 16) return false;
  const bool order = Same(h, "MM", 2) || Same(h, "II", 2);
  if (order && (Same(h + 2, "RO", 2) || Same(h + 2, "OR", 2) || Same(h + 2, "RS", 2))) return true;
  if (Same(h, "FUJIFILM", 8)) return true;
  if (Same(h + 1, "MRM", 3)) return true;
  if (order && Same(h + 8, "CR", 2)) return true;
  return order && h[6] == 'H' && Same(h + 11, "CDR", 3);
}

bool IsTIFFStream(TStream* Stream) {
  TKeepPosition keep(Stream);
  if (keep.Left() <= 20) return false;
  TTIFFStart t;
  if (!ReadTIFFStart(Stream, t)) return false;
  TZVTIFFIFDReader reader;
  return LoadFirstDirectory(Stream, keep.Start(), t, reader) && reader.FindTag(256) >= 0 && reader.FindTag(257) >= 0;
}

bool IsTIFFRawStream(TStream* Stream) {
  TKeepPosition keep(Stream);
  Byte h[8] = {};
  TTIFFStart t;
  if (ReadHead(Stream, h, 8) != 8 || !(Same(h, "II", 2) || Same(h, "MM", 2))) return false;
  // The version is not looked at: the structure is read as classic TIFF.
  t.Intel = h[0] == 'I';
  t.FirstOffset = ZVLoad32(h + 4, !t.Intel);
  TZVTIFFIFDReader r;
  if (!LoadFirstDirectory(Stream, keep.Start(), t, r)) return false;
  Integer i = r.FindTag(50706);
  if (i >= 0 && r.GetDataType(i) == 1 && r.GetValueCount(i) == 4) return true;
  i = r.FindTag(262);
  if (i >= 0 && r.GetDataType(i) == 3 && r.GetValueCount(i) == 1) {
    const Int64 v = r.ReadInteger(262, 0, 0);
    if (v == 32803 || v == 34892) return true;
  }
  return r.FindTag(330) >= 0 && r.FindTag(37398) >= 0 && r.ReadInteger(256, 0, 0) < 200 &&
         r.ReadInteger(257, 0, 0) < 200;
}

bool IsHDPhotoStream(TStream* Stream) {
  TKeepPosition keep(Stream);
  if (keep.Left() <= 8) return false;
  Byte h[8] = {};
  if (ReadHead(Stream, h, 8) != 8 || !Same(h, "II", 2)) return false;
  TTIFFStart t;
  t.FirstOffset = ZVLoadLE32(h + 4);
  TZVTIFFIFDReader r;
  if (!LoadFirstDirectory(Stream, keep.Start(), t, r)) return false;
  for (Integer tag : {48256, 48257, 48129, 48320, 48321})
    if (r.FindTag(tag) < 0) return false;
  return true;
}

Integer GetTIFFPageCount(TStream* Stream) {
  TKeepPosition keep(Stream);
  TTIFFStart t;
  if (!ReadTIFFStart(Stream, t)) return 0;
  TZVTIFFIFDReader r;
  r.Stream = Stream;
  r.BaseOffset = keep.Start();
  r.IntelByteOrder = t.Intel;
  r.IsBigTIFF = t.Big;
  r.ValueFieldSize = t.Big ? 8 : 4;
  Integer walked = 0;
  // Asking for a directory past any real chain walks the whole chain (cycles end it).
  r.ReadIFD(1 << 30, walked, Int64(t.FirstOffset));
  return walked;
}

namespace {
void NoteDetectionFailure(const std::string& What, const std::string& Reason) { ZVKeepReason(What + ": " + Reason); }
}  // namespace

TZVFileFormat DetectStreamFormat(TStream* Stream) {
  ZVClearReason();
  if (!Stream) return zvfUnknown;
  Int64 start = 0;
  try {
    start = Stream->Position();
  } catch (...) {
    // Detection answers "not a known format"; the reason stays readable.
    NoteDetectionFailure("cannot read the stream position", ZVCurrentExceptionText());
    return zvfUnknown;
  }
  TZVFileFormat found = zvfUnknown;
  try {
    found = Detect(Stream, start);
  } catch (...) {
    NoteDetectionFailure("format detection failed", ZVCurrentExceptionText());
    found = zvfUnknown;
  }
  try {
    Stream->SetPosition(start);
  } catch (...) {
    NoteDetectionFailure("cannot restore the stream position", ZVCurrentExceptionText());
  }
  return found;
}

TZVFileFormat FileFormatFromExtension(const std::string& Extension) {
  std::string ext = LowerCaseText(Extension);
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  if (ext.empty()) return zvfUnknown;
  if (TZVFileFormatInfo* info = FindFileFormatInfoByExtension(ext)) return info->FileType;
  if (ext == "mpe" || ext == "mpg" || ext == "mpeg") return zvfMPEG;
  if (ext == "wmv") return zvfWMV;
  return zvfUnknown;
}

TZVFileFormat FileFormatFromFileName(const std::string& FileName) {
  return FileFormatFromExtension(GetLowerFileExt(FileName, false));
}

bool IsReadableFileName(const std::string& FileName, bool VideoAnswer) {
  const std::string ext = GetLowerFileExt(FileName, false);
  if (IsVideoExtension(ext)) return VideoAnswer;
  if (ext.empty()) return false;
  TZVFileFormatInfo* info = FindFileFormatInfoByExtension(ext);
  return info && info->ReadProc;
}

TZVFileFormat DetectFileFormat(const WideString& FileName, Integer Mode) {
  const std::string name = Utf16ToUtf8(FileName);
  ZVClearReason();
  if (name.empty()) return zvfUnknown;
  if (!FileExistsAnsi(name)) {
    struct stat st {};
    const bool folder = ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    ZVKeepReason(folder ? "it is a folder, not a file" : "the file does not exist");
    return zvfUnknown;
  }
  TZVFileFormat c = zvfUnknown;
  try {
    TFileStream f(name, fmOpenRead | fmShareDenyWrite);
    c = DetectStreamFormat(&f);
    if (c == zvfUnknown && ZVLastReason().empty() && f.Size() == 0) ZVKeepReason("the file is empty");
  } catch (const EFNotRegularFile&) {
    // A pipe, socket or device holds no picture, whatever its name says: nothing may read it.
    ZVKeepReason("it is not a regular file");
    return zvfUnknown;
  } catch (const std::exception& e) {
    c = zvfUnknown;
    ZVKeepReason(e.what());
  }
  const std::string ext = GetLowerFileExt(name, false);
  TZVFileFormatInfo* e = ext.empty() ? nullptr : FindFileFormatInfoByExtension(ext);
  if (e && e->FileType == zvfRAW && c == zvfTIFF) return zvfRAW;
  if (e && e->FileType == zvfRAW && c == zvfWIC && Mode != 0) return zvfRAW;
  if (e && !e->InternalFormat) return e->FileType;
  if (Mode == 1 && c != zvfUnknown) {
    if (!e) return c == zvfAVI && ext == "avi" ? c : zvfUnknown;
    if (c == zvfICO || c == zvfCUR) return (e->FileType == zvfICO || e->FileType == zvfCUR) ? e->FileType : zvfUnknown;
    return c == e->FileType ? c : zvfUnknown;
  }
  if (Mode == 2 && c == zvfUnknown && e) return e->FileType;
  return c;
}

Integer GetTiffPageCount(const std::string& FileName) { return CountInFile(FileName, GetTIFFPageCount); }

Integer GetGifFrameCount(const std::string& FileName) {
  ZVClearReason();
  const TZVCodecEntry& gif = CodecOf(zvfGIF);
  if (!gif.CountFileFrames) return 0;
  try {
    return gif.CountFileFrames(FileName);
  } catch (...) {
    // A count answers 0 for an unreadable file; the reason stays readable.
    NoteDetectionFailure("cannot count the frames of " + FileName, ZVCurrentExceptionText());
    return 0;
  }
}

Integer GetDcxPageCount(const std::string& FileName) {
  auto count = CodecOf(zvfDCX).CountFrames;
  return CountInFile(FileName, [count](TStream* s) { return count ? count(s) : 1; });
}

Integer GetIcoImageCount(const std::string& FileName) {
  auto count = CodecOf(zvfICO).CountFrames;
  return CountInFile(FileName, [count](TStream* s) { return count ? count(s) : 1; });
}

namespace {

// The "/Count" of the first dictionary span ("<<" up to the next ">>") that has "/Type /Pages"
// and no "/Parent": the root page tree. Read in 8 KB blocks from the stream's start.
class TPDFPageTreeScan {
 public:
  explicit TPDFPageTreeScan(TStream* Stream) : FStream(Stream) { FStream->SetPosition(0); }

  Integer Run() {
    std::string span;
    while (Skip("<<")) {
      span.clear();
      // A "<<" with no ">>" after it (a cut file) ends the scan.
      if (!CollectUntil(">>", span)) return 0;
      const size_t count = span.find("/Count ");
      if (count == std::string::npos || span.find("/Parent") != std::string::npos ||
          span.find("/Type /Pages") == std::string::npos)
        continue;
      const size_t from = count + 7;
      const size_t blank = span.find(' ', from);
      // A number running straight into ">>" is no number followed by a blank.
      if (blank == std::string::npos) return 0;
      return StrToIntWithDefault(span.substr(from, blank - from), 0);
    }
    return 0;
  }

 private:
  bool Next(char& C) {
    if (FAt == FLength) {
      const Int64 got = FStream->Read(FBuffer, sizeof(FBuffer));
      if (got <= 0) return false;
      FLength = size_t(got);
      FAt = 0;
    }
    C = char(FBuffer[FAt++]);
    return true;
  }
  // Reads past the next occurrence of the two-character Mark; false at the end.
  bool Skip(const char* Mark) {
    char c, last = 0;
    while (Next(c)) {
      if (last == Mark[0] && c == Mark[1]) return true;
      last = c;
    }
    return false;
  }
  // Like Skip, keeping what precedes the mark in Out.
  bool CollectUntil(const char* Mark, std::string& Out) {
    char c;
    while (Next(c)) {
      if (!Out.empty() && Out.back() == Mark[0] && c == Mark[1]) {
        Out.pop_back();
        return true;
      }
      Out.push_back(c);
    }
    return false;
  }

  TStream* FStream;
  Byte FBuffer[8192];
  size_t FAt = 0, FLength = 0;
};

}  // namespace

Integer GetPDFPageCount(TStream* Stream, const std::string& Password) {
  TKeepPosition keep(Stream);
  if (FindFileFormatInfo(zvfPDFReaderPlugIn)) {
    TIOParams params;
    if (!Password.empty()) params.Dict->SetStringValue(u"PDF:Password", Utf8ToUtf16(Password));
    params.ReadImageParams(Stream, zvfUnknown);
    return params.ImageCount;
  }
  if (FindFileFormatInfo(zvfOlderPDFReaderPlugIn) && GetFrameCountHooks().ImageMagickPageCount)
    return GetFrameCountHooks().ImageMagickPageCount(Stream);
  return TPDFPageTreeScan(Stream).Run();
}

Integer GetPDFFilePageCount(const std::string& FileName, const std::string& Password) {
  return CountInFile(FileName, [&Password](TStream* s) { return GetPDFPageCount(s, Password); });
}

Integer GetFileFrameCount(const std::string& FileName) {
  const TZVFileFormat format = DetectFileFormat(Utf8ToUtf16(FileName), 2);
  // A file no reader recognises may still be a video the player counts, as AVI's row does.
  const TZVFormatRow* row = FindFormatRow(format == zvfUnknown ? zvfAVI : format);
  return row && row->FileFrameCount ? row->FileFrameCount(FileName, format) : 1;
}
