// TRadudizMView: what the three texts of a thumbnail say: the text kinds and their macros, the
// dictionary macro, display names, dates in the locale's short format and file sizes.
#include <cmath>
#include "LocaleDates.h"
#include "StrUtils.h"
#include "zvdict.h"
#include "zvmview.h"
#include "zvmviewshell.h"
#include "zvtexthelpers.h"

namespace {

// The macros of the text kinds zvdtFilename .. zvdtFileExt, by kind.
constexpr const char* kMViewTextMacros[] = {
    "",
    "$ZVM_FILENAME$",
    "$ZVM_FILENAMENOEXT$",
    "$ZVM_FILEPATH$",
    "$ZVM_IMAGE_DIMENSIONS$",
    "$ZVM_IMAGE_DIM_AND_SIZE$",
    "$ZVM_FILESIZE$",
    "$ZVM_FILECREATEDATE$",
    "$ZVM_FILECREATEDATETIME$",
    "$ZVM_FILECREATEDATE_AND_SIZE$",
    "$ZVM_FILEEDITDATE$",
    "$ZVM_FILEEDITDATETIME$",
    "$ZVM_FILEEDITDATE_AND_SIZE$",
    "$ZVM_FILETYPE$",
    "$ZVM_FILEEXT$",
};
// Upper-case like the other macros, because ExpandTextMacros compares it with an upper-cased text.
// It is matched as a prefix only; what follows it is the dictionary key.
constexpr const char16_t* kMViewDictMacro = u"$ZVM_IMAGEDICT$";

// Changes a to z only, so the result has the same length as S. ExpandTextMacros relies on this
// when it cuts the key out of the unchanged text at the macro's length.
std::u16string MViewUpperAscii(std::u16string S) {
  for (char16_t& c : S)
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
  return S;
}

// Joins two texts with ", ", leaving the separator out when either is empty.
WideString MViewJoinTexts(const WideString& A, const WideString& B) {
  if (A.empty()) return B;
  if (B.empty()) return A;
  return A + u", " + B;
}

// A TDateTime in the locale's short date format, with the time when asked; empty below 1.0.
WideString MViewShortDate(double Value, bool WithTime) { return LocaleShortDateText(Value, WithTime); }

}  // namespace

// Positions run from 0 to 2. Any other value throws, so GetImageText and SetImageText fail before
// they read or store a text.
TZVRadudizMViewDefaultText TRadudizMView::DefaultTextKind(Integer Pos) const {
  if (Pos < 0 || Pos > 2) throw EZVException("Invalid Pos");
  return FDefaultText[static_cast<size_t>(Pos)];
}

// A missing entry gives an empty text. Otherwise the last part of the name is taken by the rules
// of its sort: device path, folder or file.
WideString TRadudizMView::GetImageDisplayName(Integer Index) {
  TZVImageInfo* info = Info(Index);
  if (!info) return WideString();
  const WideString& name = info->FileName();
  if (MViewUpperAscii(name) == u"ZVF_DRIVES_FOLDER") {
    std::string computer;
    GetComputerDisplayName(computer);
    return Utf8ToUtf16(computer);
  }
  WideString result;
  if (IsDeviceName(Utf16ToUtf8(name))) {
    // Device paths keep their "\" separators.
    size_t cut = name.find_last_of(u'\\');
    result = cut == WideString::npos ? name : name.substr(cut + 1);
    // The length check keeps size() - 4 from wrapping on short names. Here the ending matches in
    // either letter case; the file branch below takes the lower-case form only.
    if (result.size() >= 4 && MViewUpperAscii(result.substr(result.size() - 4)) == u".LNK") result.resize(result.size() - 4);
  } else if (IsFolderStatus(info->Kind)) {
    result = Utf8ToUtf16(GetShellDisplayName(Utf16ToUtf8(name)));
  } else {
    // On Linux ":" belongs to the name and "/" separates folders.
    size_t cut = name.find_last_of(u'/');
    result = cut == WideString::npos ? name : name.substr(cut + 1);
    if (result.size() >= 4 && result.compare(result.size() - 4, 4, u".lnk") == 0) result.resize(result.size() - 4);
  }
  // A name ending in its separator leaves nothing after the cut, so the whole name is shown
  // instead of a blank.
  return result.empty() ? name : result;
}

// The size and dimension texts are lambdas, so a kind that shows neither never asks for them.
// Empty means that the value is not available.
WideString TRadudizMView::TextOfKind(Integer Index, TZVRadudizMViewDefaultText Kind) {
  TZVImageInfo* info = Info(Index);
  if (!info) return WideString();
  bool folder = IsFolderStatus(info->Kind);
  auto sizeText = [&]() {
    Int64 size = GetImageFileSize(Index);
    // A size of 0 or less gives an empty text, and MViewJoinTexts then drops the ", " too.
    return size > 0 ? Utf8ToUtf16(FormatByteSize(size)) : WideString();
  };
  auto dims = [&]() {
    Integer w = GetImageOriginalWidth(Index);
    return w >= 1 ? Utf8ToUtf16(std::to_string(w) + " x " + std::to_string(GetImageOriginalHeight(Index)))
                  : WideString();
  };
  switch (Kind) {
    case zvdtFilename: return GetImageDisplayName(Index);
    case zvdtFilenameNoExt: {
      WideString n = GetImageDisplayName(Index);
      // Only the last dot counts: "a.tar.gz" becomes "a.tar". A folder keeps its full name, since
      // a dot there starts no extension.
      size_t dot = n.find_last_of(u'.');
      return folder || dot == WideString::npos ? n : n.substr(0, dot);
    }
    case zvdtFilePath: {
      const WideString& n = info->FileName();
      // The separator stays in the result: "/home/a/b.png" gives "/home/a/". A device name may
      // also end its path at a ":".
      size_t slash = IsDeviceName(Utf16ToUtf8(n)) ? n.find_last_of(u"\\:") : n.find_last_of(u'/');
      return slash == WideString::npos ? WideString() : n.substr(0, slash + 1);
    }
    case zvdtImageDimensions: return dims();
    case zvdtImageDimAndSize: return folder ? WideString() : MViewJoinTexts(dims(), sizeText());
    case zvdtFileSize: return sizeText();
    case zvdtFileCreateDate: return MViewShortDate(GetImageCreateDate(Index), false);
    case zvdtFileCreateDateTime: return MViewShortDate(GetImageCreateDate(Index), true);
    case zvdtFileCreateDateAndSize: return MViewJoinTexts(MViewShortDate(GetImageCreateDate(Index), false), sizeText());
    case zvdtFileEditDate: return MViewShortDate(GetImageEditDate(Index), false);
    case zvdtFileEditDateTime: return MViewShortDate(GetImageEditDate(Index), true);
    case zvdtFileEditDateAndSize: return MViewJoinTexts(MViewShortDate(GetImageEditDate(Index), false), sizeText());
    case zvdtFileType: {
      if (info->FileName().empty()) return WideString();
      return Utf8ToUtf16(GetShellTypeName(Utf16ToUtf8(info->FileName())));
    }
    case zvdtFileExt: {
      WideString n = GetImageDisplayName(Index);
      size_t dot = n.find_last_of(u'.');
      return dot == WideString::npos ? WideString() : MViewUpperAscii(n.substr(dot + 1));
    }
    default: return WideString();
  }
}

// A macro must begin the text, and a text kind's macro must be all of it; other text is passed
// through unchanged.
void TRadudizMView::ExpandTextMacros(const WideString& Text, Integer Index, WideString& Result,
                                     TZVRadudizMViewDefaultText DefaultKind) {
  Result = Text;
  if (!Text.empty() && Text[0] == u'$') {
    WideString upper = MViewUpperAscii(Text);
    bool done = false;
    // The kind is also the index into kMViewTextMacros, so the table must keep the order of the
    // enumeration. Starting at zvdtFilename skips the empty first entry.
    for (Integer k = zvdtFilename; k <= zvdtFileExt && !done; ++k)
      if (upper == Utf8ToUtf16(kMViewTextMacros[k])) {
        Result = TextOfKind(Index, static_cast<TZVRadudizMViewDefaultText>(k));
        done = true;
      }
    const WideString dictMacro = kMViewDictMacro;
    if (!done && upper.compare(0, dictMacro.size(), dictMacro) == 0) {
      // The key comes from Text and not from upper, so it keeps its letter case. Each quote is
      // optional: $zvm_imagedict$"Artist" and $ZVM_IMAGEDICT$Artist both look up Artist.
      WideString key = Text.substr(dictMacro.size());
      if (!key.empty() && key.front() == u'"') key.erase(0, 1);
      if (!key.empty() && key.back() == u'"') key.pop_back();
      TZVImageInfo* info = Info(Index);
      try {
        TZVDictionary* dict = info ? info->DictionaryOrNull() : nullptr;
        Result = dict ? dict->ValueAsText(key) : WideString();
      } catch (const std::exception&) {
        // A dictionary that cannot be read counts as an empty value, so the default text below can
        // still step in.
        Result.clear();
      }
    }
  }
  // This also covers a macro that expanded to nothing, not just an empty stored text.
  if (Result.empty() && DefaultKind != zvdtNone) Result = TextOfKind(Index, DefaultKind);
}

// The stored text is expanded first, with the position's default behind it. The handler then sees
// the finished text and may answer with a macro of its own, which the second pass expands. That
// pass gets zvdtNone, so a text the handler cleared stays empty.
void TRadudizMView::GetImageText(Integer Index, TZVMTextPos Pos, WideString& Text, bool WithEvent) {
  TZVRadudizMViewDefaultText kind = DefaultTextKind(Pos);
  ExpandTextMacros(GetImageText(Index, Pos), Index, Text, kind);
  if (WithEvent && OnGetText) {
    OnGetText(this, Index, Pos, Text);
    WideString again;
    ExpandTextMacros(Text, Index, again, zvdtNone);
    Text = std::move(again);
  }
}

// Only a position whose kind is zvdtCustom takes a text; for other kinds, or an unknown index,
// nothing is stored and the result is false.
bool TRadudizMView::SetImageText(Integer Index, TZVMTextPos Pos, const WideString& Text) {
  if (DefaultTextKind(Pos) != zvdtCustom || !Info(Index)) return false;
  StoreImageText(Index, Pos, Text);
  return true;
}

// Raises the event alone: a macro the handler puts into Text is not expanded here, unlike in
// GetImageText.
void TRadudizMView::FireGetText(Integer Index, TZVMTextPos Pos, WideString& Text) {
  if (OnGetText) OnGetText(this, Index, Pos, Text);
}
