#include "zvformatdetect.h"

#include <cstring>
#include <memory>
#include "Classes.h"
#include "StrUtils.h"
#include "SysUtils.h"
#include "zvtexthelpers.h"

namespace {

// Leading bytes of the formats whose codecs may not be installed: detection still names them,
// so that a load can say which format it met.
struct TSignature {
  TZVFileFormat FileType;
  const char* Bytes;
  size_t Length;
};
constexpr TSignature kSignatures[] = {
    {zvfJPEG, "\xFF\xD8\xFF", 3},       {zvfGIF, "GIF87a", 6},          {zvfGIF, "GIF89a", 6},
    {zvfTIFF, "II*\0", 4},              {zvfTIFF, "MM\0*", 4},          {zvfPNG, "\x89PNG", 4},
    {zvfPSD, "8BPS", 4},                {zvfBMP, "BM", 2},
};

TZVFileFormat FromSignatures(const Byte* Head, size_t Count) {
  for (const TSignature& s : kSignatures)
    if (Count >= s.Length && std::memcmp(Head, s.Bytes, s.Length) == 0) return s.FileType;
  return zvfUnknown;
}

}  // namespace

TZVFileFormat DetectStreamFormat(TStream* Stream) {
  if (!Stream) return zvfUnknown;
  const Int64 start = Stream->Position();
  TZVFileFormat found = zvfUnknown;
  try {
    for (Integer i = 0; i < GetFileFormatCount() && found == zvfUnknown; ++i) {
      TZVFileFormatInfo* info = GetFileFormatInfo(i);
      if (!info->TestProc) continue;
      Stream->SetPosition(start);
      if (info->TestProc(Stream, info->FileType)) found = info->FileType;
    }
    if (found == zvfUnknown) {
      Byte head[16] = {};
      Stream->SetPosition(start);
      const Int64 got = Stream->Read(head, sizeof head);
      found = FromSignatures(head, got > 0 ? size_t(got) : 0);
    }
  } catch (...) {
    Stream->SetPosition(start);
    throw;
  }
  Stream->SetPosition(start);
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

TZVFileFormat DetectFileFormat(const WideString& FileName, Integer Mode) {
  const std::string name = Utf16ToUtf8(FileName);
  const TZVFileFormat byName = FileFormatFromFileName(name);
  TZVFileFormat byContent = zvfUnknown;
  try {
    TFileStream f(name, fmOpenRead | fmShareDenyWrite);
    byContent = DetectStreamFormat(&f);
  } catch (const std::exception&) {
    return Mode == 2 ? byName : zvfUnknown;
  }
  if (Mode == 1) return byContent == byName ? byContent : zvfUnknown;
  if (Mode == 2 && byContent == zvfUnknown) return byName;
  return byContent;
}
