// The thumbnail view's desktop services over the freedesktop thumbnail cache and the icon theme.
#include "zvmviewshell.h"
#include <sys/stat.h>
#include <algorithm>
#include <memory>
#include "Classes.h"
#include "ShellItems.h"
#include "StrUtils.h"
#include "radudizio.h"
#include "zvbinary.h"
#include "zverrortext.h"
#include "zvlastreason.h"
#include "zvico.h"
#include "zvioparams.h"
#include "zvsettings.h"
#include "zvtexthelpers.h"
#include "zvxBitmaps.h"

namespace {

// The PNG header's size, read before anything is decoded: 0 x 0 when it is no PNG.
TSize ShellPngSize(TStream* Stream) {
  // The position is remembered because the decoder must later read the same stream from its
  // signature.
  const Int64 start = Stream->Position();
  TZVBinaryReader r(Stream, 64);
  static const Byte kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Byte sig[8] = {};
  r.Take(sig, 8);
  const uint32_t length = r.U32BE();
  Byte type[4] = {};
  r.Take(type, 4);
  const uint32_t w = r.U32BE(), h = r.U32BE();
  Stream->SetPosition(start);
  // The reader's state is tested once, after all fields, so a short file ends here too. The first
  // chunk must be an IHDR, whose data is 13 bytes long.
  if (!r.Ok() || !std::equal(sig, sig + 8, kSignature) || length != 13 || std::string(type, type + 4) != "IHDR")
    return TSize{0, 0};
  // A larger value would turn negative in the conversion to Integer.
  if (w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return TSize{0, 0};
  return TSize{Integer(w), Integer(h)};
}

std::string ShellPngText(TIOParams* Params, const std::string& Key) {
  // Keys and values are parallel lists, so the loop stops at the shorter one; the first match wins
  // and a missing key gives an empty text.
  for (Integer i = 0; i < Params->PNG_TextKeys.Count() && i < Params->PNG_TextValues.Count(); ++i)
    if (Params->PNG_TextKeys.Strings(i) == Key) return Params->PNG_TextValues.Strings(i);
  return std::string();
}

bool ShellParseMTime(const std::string& Text, Int64& Value) {
  // Only digits pass, so a sign or a blank is refused. The limit of 18 digits keeps every accepted
  // number within Int64, whose largest value has 19, so std::stoll cannot go out of range.
  if (Text.empty() || Text.size() > 18 || !std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  Value = std::stoll(Text);
  return true;
}

bool ShellIconInto(std::unique_ptr<TPlatformIcon> Icon, TZVBitmap* Bitmap) {
  if (!Icon || !Bitmap || !ConvertIconToBitmap(*Icon, Bitmap, zvi256None)) return false;
  // A picture 10 pixels wide or less counts as no icon, though Bitmap has been passed to the
  // conversion by then.
  return Bitmap->Width() > 10;
}

// The theme icons of the stock ids the view uses, in one table.
struct TShellStockIcon {
  Integer Id;
  const char* IconName;
};
constexpr TShellStockIcon kShellStockIcons[] = {
    {99, "drive-harddisk"},
    {3, "folder"},
    {0, "text-x-generic"},
};

void NoteShellError(const std::string& What, const std::string& Reason) { ZVKeepReason(What + ": " + Reason); }

}  // namespace

bool IsShellVideoFile(const std::string& FileName) {
  return ShellIsNewerPlatform() && FileMatchesExtensionList(FileName, GetGlobalSettings()->VideoFileMasks);
}

bool ReadShellThumbnailFile(TStream* Stream, const std::string& Uri, Int64 MTime, Integer MaxSide, TZVBitmap* Bitmap) {
  if (!Stream || !Bitmap) return false;
  try {
    const TSize size = ShellPngSize(Stream);
    // The limit is checked on the header alone, so an oversized picture is turned down before any
    // decoding.
    if (size.cx <= 0 || size.cy <= 0 || size.cx > MaxSide || size.cy > MaxSide) return false;
    // Decoding goes into a local picture, so Bitmap is left alone until every check has passed.
    TZVBitmap picture;
    std::unique_ptr<TRadudizIO> io = TRadudizIO::CreateForBitmap(&picture);
    if (!io->LoadFromStreamTyped(Stream, zvfPNG) || io->Aborting()) {
      // A cache file the reader refuses counts as no thumbnail: the reader's reason is not kept.
      ZVClearReason();
      return false;
    }
    TIOParams* params = io->GetParams();
    Int64 mtime = 0;
    // A missing time gives an empty text, which ShellParseMTime refuses, so an entry without it
    // does not match.
    if (ShellPngText(params, "Thumb::URI") != Uri || !ShellParseMTime(ShellPngText(params, "Thumb::MTime"), mtime) ||
        mtime != MTime)
      return false;
    // The decoded picture must have the very size that was checked against MaxSide in the header.
    if (picture.Width() != size.cx || picture.Height() != size.cy) return false;
    Bitmap->Assign(&picture);
    return true;
  } catch (...) {
    NoteShellError("reading a cached thumbnail", ZVCurrentExceptionText());
    return false;
  }
}

bool GetShellThumbnail(const std::string& FileName, TZVBitmap* Bitmap, Integer Width, Integer Height) {
  // An earlier call's reason must not be taken for this one's. A false answer with no reason kept
  // means that nothing raised, for example when the file does not exist.
  ZVClearReason();
  if (FileName.empty() || !Bitmap) return false;
  try {
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0) return false;
    const std::string uri = ShellThumbnailUri(FileName);
    // The larger side picks both the cache file and the size limit: 200 x 120 asks for 200.
    const Integer side = std::max(Width, Height);
    TFileStream file(ShellThumbnailCacheFile(uri, side), fmOpenRead | fmShareDenyNone);
    // The file's present modification time is passed on, so a thumbnail made before the file last
    // changed no longer matches.
    if (!ReadShellThumbnailFile(&file, uri, Int64(st.st_mtime), ShellThumbnailFolderSize(side), Bitmap)) return false;
    return Bitmap->Width() > 10;
  } catch (...) {
    NoteShellError("the cached thumbnail of " + FileName, ZVCurrentExceptionText());
    return false;
  }
}

bool LoadShellIconBitmap(const std::string& FileName, TZVBitmap* Bitmap) {
  const std::unique_ptr<TPlatformIcon> icon = GetShellFileIconHandle(FileName);
  // Any converted width counts here, while ShellIconInto asks for more than 10 pixels.
  return icon && ConvertIconToBitmap(*icon, Bitmap, zvi256None);
}

bool GetShellIconOfSize(const std::string& FileName, TZVBitmap* Bitmap, Integer SizeKind) {
  const Integer size = SizeKind == 4 ? 256 : SizeKind == 2 ? 48 : SizeKind == 1 ? 16 : 32;
  try {
    return ShellIconInto(GetThemeFileIcon(FileName, size), Bitmap);
  } catch (...) {
    NoteShellError("the icon of " + FileName, ZVCurrentExceptionText());
    return false;
  }
}

bool GetStockIcon(Integer Id, TZVBitmap* Bitmap) {
  // An id outside the table falls through to false, with no reason kept.
  for (const TShellStockIcon& s : kShellStockIcons)
    if (s.Id == Id) {
      try {
        // The largest size is asked for whatever the view shows, as the function has no size
        // parameter.
        return ShellIconInto(GetThemeIcon(s.IconName, 256), Bitmap);
      } catch (...) {
        NoteShellError("stock icon " + std::to_string(Id), ZVCurrentExceptionText());
        return false;
      }
    }
  return false;
}

void GetComputerDisplayName(std::string& Name) {
  Name = GetComputerHostName();
  if (Name.empty()) Name = "This PC";
}

void GetComputerIcon(TZVBitmap* Bitmap, std::string& Name) {
  // The name is set before Bitmap is tested, so a caller that wants only the name can pass null.
  GetComputerDisplayName(Name);
  if (!Bitmap) return;
  try {
    // The result is not used: when no icon is found the name still stands, and the caller gets no
    // sign of it.
    ShellIconInto(GetThemeIcon("computer", 256), Bitmap);
  } catch (...) {
    NoteShellError("the computer icon", ZVCurrentExceptionText());
  }
}

std::string GetShellTypeName(const std::string& FileName) {
  try {
    return GetShellTypeDescription(FileName);
  } catch (...) {
    NoteShellError("the type name of " + FileName, ZVCurrentExceptionText());
    // The caller gets an empty text here and can find the cause in the thread's last reason.
    return std::string();
  }
}

std::string GetShellDisplayName(const std::string& FileName) {
  const size_t slash = FileName.find_last_of('/');
  // Only a slash separates folders: "/home/a/b.png" gives "b.png", a name without a slash comes
  // back whole, and a path ending in a slash gives an empty text.
  return slash == std::string::npos ? FileName : FileName.substr(slash + 1);
}
