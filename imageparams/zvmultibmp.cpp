// The multi-image list and the stream record of one position.
#include "zvmultibmp.h"
#include <algorithm>
#include <cstring>
#include "Classes.h"
#include "Graphics.h"
#include "ImgList.h"
#include "StrUtils.h"
#include "SyncObjs.h"
#include "zvbinary.h"
#include "zvdict.h"
#include "zvdownload.h"
#include "zvioparams.h"
#include "zvmultiparams.h"
#include "zvsettings.h"
#include "zvstreamrec.h"
#include "zvvirtlist.h"
#include "zvxBitmaps.h"
#include "zvscopeexit.h"

namespace {

// Raised inside loading on demand and swallowed there.
class EZVMultiBitmapLoadError : public EZVException {
 public:
  EZVMultiBitmapLoadError() : EZVException("Load Error") {}
};

// The read comes first and Require checks it afterwards, so a record that ends too early raises
// EZVException instead of passing a made-up value on. ReadInfoU8 and ReadInfoF64 work the same
// way.
Integer ReadInfoI32(TZVBinaryReader& In) {
  const Integer v = In.I32LE();
  In.Require<EZVException>("an int32 of the image info record");
  return v;
}
Byte ReadInfoU8(TZVBinaryReader& In) {
  const Byte b = In.U8();
  In.Require<EZVException>("a byte of the image info record");
  return b;
}
double ReadInfoF64(TZVBinaryReader& In) {
  const double d = In.F64LE();
  In.Require<EZVException>("a double of the image info record");
  return d;
}
// Stores the low byte first whatever the byte order of the machine: 258 goes out as 02 01 00 00
// and -1, used for "no entry", as four FF bytes.
void WriteInfoI32(TStream* S, Integer V) {
  Byte b[4];
  ZVStoreLE32(b, static_cast<uint32_t>(V));
  S->WriteBuffer(b, 4);
}
// The bits of the double are copied into an integer with memcpy, since reading them through a cast
// pointer would break the aliasing rules; the integer is then stored low byte first, as
// ReadInfoF64 expects.
void WriteInfoF64(TStream* S, double V) {
  uint64_t u;
  std::memcpy(&u, &V, 8);
  Byte b[8];
  ZVStoreLE64(b, u);
  S->WriteBuffer(b, 8);
}

// The text record of versions before 8: only the text is kept.
WideString ReadLegacyInfoText(TZVBinaryReader& In) {
  // The skipped fields must still be read in exactly this order, because the record carries no
  // total length. Besides the two strings they take 19 bytes; one read too many or too few would
  // shift the fields behind them.
  ReadInfoU8(In);
  WideString text;
  StreamReadWideString(In, text);
  ReadInfoU8(In);
  ReadInfoI32(In);
  ReadInfoI32(In);
  std::string skipped;
  StreamReadAnsiString(In, skipped);
  ReadInfoU8(In);
  ReadInfoU8(In);
  ReadInfoI32(In);
  ReadInfoU8(In);
  ReadInfoU8(In);
  ReadInfoU8(In);
  return text;
}

bool IsDownloadAddress(const WideString& Name) {
  const std::string s = Utf16ToUtf8(Name.substr(0, 8));
  std::string lower;
  for (char c : s) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 || lower.rfind("ftp://", 0) == 0;
}

}  // namespace

// The one shared set of services, built on the first call. Its Load must be set before images can
// be read: without it LoadImage returns false and EnsureImageLoaded leaves the position without an
// image.
TZVMultiBitmapIOServices& GetMultiBitmapIOServices() {
  static TZVMultiBitmapIOServices services;
  return services;
}

// ---- TZVImageInfo ----

TZVImageInfo::TZVImageInfo(TObject* AOwner) : Owner(AOwner) {}
TZVImageInfo::~TZVImageInfo() = default;

// A download address is stored without its user name and password, so these do not reach the
// stream through WriteImageInfoToStream. Setting a name also drops the ID, which makes
// EnsureImageLoaded load by name; code that wants both must set the ID afterwards.
void TZVImageInfo::SetFileName(const WideString& Value) {
  FFileName = IsDownloadAddress(Value) ? Utf8ToUtf16(UrlWithoutCredentials(Utf16ToUtf8(Value))) : Value;
  ID = -1;
}

// Creates the dictionary on first use, so a mere look leaves an empty one behind. Callers that
// want to know whether there is one use DictionaryOrNull instead, as WriteImageInfoToStream and
// InsertImages do.
TZVDictionary* TZVImageInfo::GetDictionary() {
  if (!FDict) FDict = std::make_unique<TZVDictionary>(103);
  return FDict.get();
}

// Takes ownership and frees the dictionary held before; a null pointer leaves the position without
// one.
void TZVImageInfo::SetDictionary(std::unique_ptr<TZVDictionary> Dict) { FDict = std::move(Dict); }

// Reads one record field by field, with the layout chosen by Version. The caller must pass the
// version and the HasCacheStore value the record was written with, as nothing in the record itself
// tells them. On an exception the half-read info is freed, but the stream stays somewhere inside
// the record.
std::unique_ptr<TZVImageInfo> ReadImageInfoFromStream(TObject* Owner, TStream* Stream, TZVVirtualImageList* CacheStore,
                                                      TZVVirtualImageList* ImageStore, bool HasCacheStore,
                                                      Integer Version) {
  if (Version < 1 || Version > kImageInfoRecordVersion)
    throw EZVException("Image info record version " + std::to_string(Version) + " is not supported (1 to " +
                       std::to_string(kImageInfoRecordVersion) + ")");
  auto info = std::make_unique<TZVImageInfo>(Owner);
  // Read in place: the caller goes on behind the record.
  TZVBinaryReader in = TZVBinaryReader::InPlace(Stream);
  const Integer imageIndex = ReadInfoI32(in);
  // The stores must already be loaded, since the record holds just an index into them. Without a
  // store the index is read and dropped, which keeps the stream in step.
  info->Image = ImageStore ? ImageStore->GetEntry(imageIndex) : nullptr;
  if (HasCacheStore) {
    // Whether this field exists depends on HasCacheStore and not on CacheStore: a record written
    // with a thumbnail index has to have it consumed even when there is no store to look it up in.
    const Integer thumbIndex = ReadInfoI32(in);
    info->Thumbnail = CacheStore ? CacheStore->GetEntry(thumbIndex) : nullptr;
  }
  info->Background = static_cast<TColor>(ReadInfoI32(in));
  WideString name;
  // Version 1 kept the name as a byte string, which is taken as UTF-8 here; from version 2 on it
  // is a wide string.
  if (Version == 1) {
    std::string ansi;
    StreamReadAnsiString(in, ansi);
    name = Utf8ToUtf16(ansi);
  } else {
    StreamReadWideString(in, name);
  }
  info->SetFileName(name);
  // Must follow SetFileName, which resets the ID to -1 and would wipe out the value read.
  info->ID = ReadInfoI32(in);
  // Up to version 4 the delay is a 4-byte integer, from version 5 on an 8-byte double. Taking the
  // wrong width would misplace the fields after it.
  info->DelayTime = Version <= 4 ? static_cast<double>(ReadInfoI32(in)) : ReadInfoF64(in);
  if (Version >= 6) info->UserValue = ReadInfoI32(in);
  if (Version >= 8) {
    StreamReadWideString(in, info->TopText);
    StreamReadWideString(in, info->InfoText);
    StreamReadWideString(in, info->BottomText);
  } else {
    info->TopText = ReadLegacyInfoText(in);
    info->InfoText = ReadLegacyInfoText(in);
    info->BottomText = ReadLegacyInfoText(in);
  }
  if (Version >= 7) info->Checked = ReadInfoU8(in);
  if (Version >= 9) {
    WideString json;
    StreamReadWideString(in, json);
    // An empty text means the position had no dictionary, so none is created and DictionaryOrNull
    // keeps returning null after a round trip.
    if (!json.empty()) {
      auto dict = std::make_unique<TZVDictionary>(103);
      dict->LoadFromText(json);
      info->SetDictionary(std::move(dict));
    }
  }
  // Ends the in-place reading, so that the caller can go on with the stream directly behind this
  // record.
  in.Finish();
  return info;
}

// Writes the newest layout, the one ReadImageInfoFromStream reads for kImageInfoRecordVersion; an
// older layout cannot be produced here. The version number is not part of the record, so the
// caller has to store it. A change of fields here needs a new version number and a matching branch
// in the reader.
void WriteImageInfoToStream(TZVImageInfo* Info, TStream* Stream, bool HasCacheStore, TZVVirtualImageList* CacheStore,
                            TZVVirtualImageList* ImageStore) {
  WriteInfoI32(Stream, ImageStore ? ImageStore->IndexOfEntry(Info->Image) : -1);
  if (HasCacheStore) WriteInfoI32(Stream, CacheStore ? CacheStore->IndexOfEntry(Info->Thumbnail) : -1);
  WriteInfoI32(Stream, static_cast<Integer>(Info->Background));
  StreamWriteWideString(Stream, Info->FileName());
  WriteInfoI32(Stream, Info->ID);
  WriteInfoF64(Stream, Info->DelayTime);
  WriteInfoI32(Stream, Info->UserValue);
  StreamWriteWideString(Stream, Info->TopText);
  StreamWriteWideString(Stream, Info->InfoText);
  StreamWriteWideString(Stream, Info->BottomText);
  Stream->WriteBuffer(&Info->Checked, 1);
  std::u16string json;
  // A position without dictionary writes an empty string, as the field has to be present for the
  // reader.
  if (TZVDictionary* d = Info->DictionaryOrNull()) d->ToText(0, json);
  StreamWriteWideString(Stream, json);
}

// ---- TZVCustomMultiBitmap ----

TZVCustomMultiBitmap::TZVCustomMultiBitmap() : TZVCustomMultiBitmap(true) {}

TZVCustomMultiBitmap::TZVCustomMultiBitmap(bool UseTemporaryFile)
    : FLock(std::make_unique<TCriticalSection>()),
      FStore(std::make_unique<TZVVirtualImageList>("ILIST", UseTemporaryFile)),
      FMultiParams(std::make_unique<TIOMultiParams>()),
      FUseTemporaryFile(UseTemporaryFile) {
  FStore->MappingLimit = FImageCacheSize;
}

// Hands out the derived TZVMultiBitmap through the base type; the caller owns the result.
std::unique_ptr<TZVCustomMultiBitmap> TZVCustomMultiBitmap::CreateWithStorage(bool UseTemporaryFile) {
  return std::make_unique<TZVMultiBitmap>(UseTemporaryFile);
}

TZVCustomMultiBitmap::~TZVCustomMultiBitmap() {
  // The infos go before the store because their Image pointers refer to entries that the store
  // owns.
  FImages.clear();
  FStore.reset();
}

// Takes the lock even though most callers already hold it, so FLock has to be re-entrant. The
// answer holds only as long as the caller keeps the lock itself.
bool TZVCustomMultiBitmap::ValidIndex(Integer Index) {
  std::scoped_lock g(*FLock);
  return Index >= 0 && Index < static_cast<Integer>(FImages.size());
}

Integer TZVCustomMultiBitmap::GetCount() {
  std::scoped_lock g(*FLock);
  return static_cast<Integer>(FImages.size());
}

TZVImageInfo* TZVCustomMultiBitmap::GetImageInfo(Integer Index) {
  std::scoped_lock g(*FLock);
  if (!ValidIndex(Index)) return nullptr;
  PrepareImage(Index);
  // The index is checked a second time after PrepareImage, so a position that has gone in the
  // meantime gives nullptr and not an access beyond the end. The pointer belongs to the list and
  // dies with the position.
  return ValidIndex(Index) ? FImages[static_cast<size_t>(Index)].get() : nullptr;
}

TIOParams* TZVCustomMultiBitmap::GetParams(Integer Index) {
  std::scoped_lock g(*FLock);
  if (!ValidIndex(Index)) return nullptr;
  return FMultiParams->GetParams(Index);
}

// Index -1 stands for a change of the list as a whole: it fails ValidIndex, so no cached text is
// cleared, but Modified is set and OnChange still runs. The handler runs while the lock is held.
void TZVCustomMultiBitmap::ReportChange(Integer Index) {
  std::scoped_lock g(*FLock);
  Modified = true;
  if (ValidIndex(Index)) FImages[static_cast<size_t>(Index)]->CachedText.clear();
  if (OnChange) OnChange(this, Index);
}

// A date of 0 or less counts as missing and leaves CreateDate as it was.
void TZVCustomMultiBitmap::RecordExifDate(TZVImageInfo* Info, TIOParams* Params) {
  if (!Params || !GetGlobalSettings()->DateFromExif) return;
  const TDateTime d = Params->GetExifDateTimeOriginal();
  if (d > 0) Info->CreateDate = d;
}

// Loads a position on its first use and returns at once when it already has an image. An owning
// browser takes precedence and does the loading itself; otherwise an ID of 0 or more with a
// request handler asks the handler, and everything else goes by file name. Failures do not reach
// the caller, who has to check Image afterwards; as nothing records the failure, the next access
// tries again.
void TZVCustomMultiBitmap::EnsureImageLoaded(Integer Index) {
  std::scoped_lock g(*FLock);
  if (!ValidIndex(Index)) return;
  TZVImageInfo* info = FImages[static_cast<size_t>(Index)].get();
  if (info->Image) return;
  try {
    if (FOwnerBrowser) {
      FOwnerBrowser->LoadImageOnDemand(Index);
      return;
    }
    if (info->ID < 0 || !HasImageIDRequest()) {
      // A position without name, such as one just made by InsertImage, has nothing to load from
      // and is no error.
      if (info->FileName().empty()) return;
      const auto& io = GetMultiBitmapIOServices();
      if (!io.Load) throw EZVMultiBitmapLoadError();
      TZVBitmap bitmap;
      TIOParams params;
      TZVMultiBitmapLoadRequest r;
      r.FileName = info->FileName();
      r.ByContent = true;
      r.Background = info->Background;
      if (!io.Load(r, &bitmap, &params)) throw EZVMultiBitmapLoadError();
      // Refuses a result that is below 2 pixels in both directions: 1 x 1 counts as a failed load,
      // while a 1 x 5 line is accepted.
      if (bitmap.Width() < 2 && bitmap.Height() < 2) throw EZVMultiBitmapLoadError();
      if (KeepParams) GetParams(Index)->Assign(&params);
      info->Background = r.Background;
      info->Kind = 0;
      info->Image = FStore->AddImageByWriting(&bitmap);
      FStore->SetOriginalWidth(info->Image, bitmap.Width());
      FStore->SetOriginalHeight(info->Image, bitmap.Height());
      RecordExifDate(info, &params);
    } else {
      std::unique_ptr<TIOParams> params;
      if (KeepParams) params = std::make_unique<TIOParams>();
      TZVBitmap* bitmap = nullptr;
      DoImageIDRequest(this, Index, params.get(), bitmap, info->ID);
      // The pointer stays null when no one answers the request, as with the empty DoImageIDRequest
      // of this class.
      if (!bitmap) throw EZVMultiBitmapLoadError();
      if (params) GetParams(Index)->Assign(params.get());
      info->Kind = 0;
      info->Image = FStore->AddImageByWriting(bitmap);
      FStore->SetOriginalWidth(info->Image, bitmap->Width());
      FStore->SetOriginalHeight(info->Image, bitmap->Height());
      RecordExifDate(info, params.get());
    }
  } catch (const std::exception&) {
    // the position stays without image
  }
}

Integer TZVCustomMultiBitmap::GetImageWidth(Integer Index) {
  std::scoped_lock g(*FLock);
  // Loading comes before the index check and the entry lookup, as it can fill Image. A position
  // that cannot be loaded reports 0.
  EnsureImageLoaded(Index);
  if (!ValidIndex(Index)) return 0;
  TZVVirtualImageEntry* e = FImages[static_cast<size_t>(Index)]->Image;
  return e ? FStore->GetImageWidth(e) : 0;
}

Integer TZVCustomMultiBitmap::GetImageHeight(Integer Index) {
  std::scoped_lock g(*FLock);
  EnsureImageLoaded(Index);
  if (!ValidIndex(Index)) return 0;
  TZVVirtualImageEntry* e = FImages[static_cast<size_t>(Index)]->Image;
  return e ? FStore->GetImageHeight(e) : 0;
}

// Unlike GetImageWidth this does not trigger loading; it asks the store for the size recorded with
// the entry, which can differ from the size of the stored bitmap.
Integer TZVCustomMultiBitmap::GetImageOriginalWidth(Integer Index) {
  std::scoped_lock g(*FLock);
  return ValidIndex(Index) ? FStore->GetOriginalWidth(FImages[static_cast<size_t>(Index)]->Image) : 0;
}

Integer TZVCustomMultiBitmap::GetImageOriginalHeight(Integer Index) {
  std::scoped_lock g(*FLock);
  return ValidIndex(Index) ? FStore->GetOriginalHeight(FImages[static_cast<size_t>(Index)]->Image) : 0;
}

void TZVCustomMultiBitmap::SetImageOriginalWidth(Integer Index, Integer Value) {
  std::scoped_lock g(*FLock);
  if (ValidIndex(Index)) FStore->SetOriginalWidth(FImages[static_cast<size_t>(Index)]->Image, Value);
}

void TZVCustomMultiBitmap::SetImageOriginalHeight(Integer Index, Integer Value) {
  std::scoped_lock g(*FLock);
  if (ValidIndex(Index)) FStore->SetOriginalHeight(FImages[static_cast<size_t>(Index)]->Image, Value);
}

WideString TZVCustomMultiBitmap::GetImageFileName(Integer Index) {
  std::scoped_lock g(*FLock);
  return ValidIndex(Index) ? FImages[static_cast<size_t>(Index)]->FileName() : WideString();
}

// Goes through TZVImageInfo::SetFileName, so the ID is reset too. An image already loaded stays,
// and no change is reported.
void TZVCustomMultiBitmap::SetImageFileName(Integer Index, const WideString& Name) {
  std::scoped_lock g(*FLock);
  if (ValidIndex(Index)) FImages[static_cast<size_t>(Index)]->SetFileName(Name);
}

TZVDictionary* TZVCustomMultiBitmap::GetImageDictionary(Integer Index) {
  std::scoped_lock g(*FLock);
  return ValidIndex(Index) ? FImages[static_cast<size_t>(Index)]->GetDictionary() : nullptr;
}

double TZVCustomMultiBitmap::GetImageDelayTime(Integer Index) {
  std::scoped_lock g(*FLock);
  return ValidIndex(Index) ? FImages[static_cast<size_t>(Index)]->DelayTime : 0;
}

void TZVCustomMultiBitmap::SetImageDelayTime(Integer Index, double Milliseconds) {
  std::scoped_lock g(*FLock);
  if (!ValidIndex(Index)) return;
  FImages[static_cast<size_t>(Index)]->DelayTime = Milliseconds;
  ReportChange(Index);
}

// ---- insert, append, set ----

void TZVCustomMultiBitmap::InsertImage(Integer Index) {
  std::scoped_lock g(*FLock);
  auto info = std::make_unique<TZVImageInfo>(nullptr);
  info->Background = DefaultBackground;
  const Integer count = static_cast<Integer>(FImages.size());
  if (Index < 0) Index = 0;
  if (Index >= count) {
    Index = count;
    FImages.push_back(std::move(info));
  } else {
    FImages.insert(FImages.begin() + Index, std::move(info));
  }
  // The parameters live in a separate list matched by position, so they must shift together with
  // the images; otherwise later positions would get their neighbour's parameters.
  FMultiParams->ApplyListChange(zvlcInsert, Index, 0);
  ReportChange(-1);
}

void TZVCustomMultiBitmap::InsertImageFromStream(Integer Index, TStream* Stream, TZVFileFormat FileType) {
  std::scoped_lock g(*FLock);
  InsertImage(Index);
  // Finds the position InsertImage really used, with the count already one higher. With 3 images
  // and Index 9 the new one lands at 3, the count is 4 and min(9, 3) gives 3.
  SetImageFromStream(std::min(std::max(Index, 0), GetCount() - 1), Stream, FileType, 0);
}

void TZVCustomMultiBitmap::InsertBitmap(Integer Index, TZVBitmap* Bitmap) {
  std::scoped_lock g(*FLock);
  InsertImage(Index);
  Index = std::min(std::max(Index, 0), GetCount() - 1);
  SetBitmap(Index, Bitmap);
  if (KeepParams && Bitmap && Bitmap->HasParams()) GetParams(Index)->Assign(Bitmap->GetParams());
}

void TZVCustomMultiBitmap::InsertVclBitmap(Integer Index, TBitmap* Bitmap) {
  std::scoped_lock g(*FLock);
  InsertImage(Index);
  SetVclBitmap(std::min(std::max(Index, 0), GetCount() - 1), Bitmap);
}

// The position is inserted in any case; with a size of 0 or less, or when the allocation fails, it
// just stays without an image.
void TZVCustomMultiBitmap::InsertBlankImage(Integer Index, Integer Width, Integer Height,
                                            TZVPixelFormat PixelFormat) {
  std::scoped_lock g(*FLock);
  InsertImage(Index);
  TZVBitmap blank;
  blank.SetLocation(zvMemory);
  if (Width > 0 && Height > 0 && blank.Allocate(Width, Height, PixelFormat)) {
    blank.Fill(0);
    SetBitmap(std::min(std::max(Index, 0), GetCount() - 1), &blank);
  }
}

bool TZVCustomMultiBitmap::InsertImageFromFile(Integer Index, const WideString& FileName) {
  std::scoped_lock g(*FLock);
  InsertImage(Index);
  Index = std::min(std::max(Index, 0), GetCount() - 1);
  const bool ok = SetImageFromFile(Index, FileName, zvfUnknown, 0);
  // LoadImage does not record the name of a downloaded file, because it hands the data on as a
  // stream with an empty name, so it is set here. On failure the new position remains, without
  // image and name.
  if (ok) SetImageFileName(Index, FileName);
  return ok;
}

// Copies position by position. A source position without a bitmap still gets its counterpart, so
// that Index + k keeps matching k. A null source or the list itself is ignored.
void TZVCustomMultiBitmap::InsertImages(Integer Index, TZVCustomMultiBitmap* Other) {
  if (!Other || Other == this) return;
  std::scoped_lock g(*FLock);
  // The upper limit is the count and not count - 1, since nothing is inserted yet and Index may
  // point just behind the last image.
  Index = std::min(std::max(Index, 0), GetCount());
  const Integer n = Other->GetCount();
  for (Integer k = 0; k < n; ++k) {
    InsertImage(Index + k);
    if (TZVBitmap* b = Other->GetBitmap(k)) {
      SetBitmap(Index + k, b);
      // Gives the borrowed bitmap back without writing, as it was merely read.
      Other->ReleaseBitmap(k, false);
    }
    if (KeepParams && Other->GetMultiParams()->HasParams(k)) GetParams(Index + k)->Assign(Other->GetParams(k));
    if (TZVImageInfo* src = Other->GetImageInfo(k); src && src->DictionaryOrNull())
      FImages[static_cast<size_t>(Index + k)]->GetDictionary()->Assign(src->DictionaryOrNull());
  }
}

Integer TZVCustomMultiBitmap::AppendImage() {
  std::scoped_lock g(*FLock);
  const Integer i = GetCount();
  InsertImage(i);
  return i;
}
Integer TZVCustomMultiBitmap::AppendImageFromStream(TStream* Stream, TZVFileFormat FileType) {
  std::scoped_lock g(*FLock);
  const Integer i = GetCount();
  InsertImageFromStream(i, Stream, FileType);
  return i;
}
Integer TZVCustomMultiBitmap::AppendBitmap(TZVBitmap* Bitmap) {
  std::scoped_lock g(*FLock);
  const Integer i = GetCount();
  InsertBitmap(i, Bitmap);
  return i;
}
// Returns the position of the first image added. When nothing was added this equals the count, so
// it is not yet a valid index.
Integer TZVCustomMultiBitmap::AppendImages(TZVCustomMultiBitmap* Other) {
  std::scoped_lock g(*FLock);
  const Integer i = GetCount();
  InsertImages(i, Other);
  return i;
}
Integer TZVCustomMultiBitmap::AppendVclBitmap(TBitmap* Bitmap) {
  std::scoped_lock g(*FLock);
  const Integer i = GetCount();
  InsertVclBitmap(i, Bitmap);
  return i;
}
Integer TZVCustomMultiBitmap::AppendBlankImage(Integer Width, Integer Height, TZVPixelFormat PixelFormat) {
  std::scoped_lock g(*FLock);
  const Integer i = GetCount();
  InsertBlankImage(i, Width, Height, PixelFormat);
  return i;
}
Integer TZVCustomMultiBitmap::AppendImageFromFile(const WideString& FileName) {
  std::scoped_lock g(*FLock);
  const Integer i = GetCount();
  InsertImageFromFile(i, FileName);
  return i;
}

// Expects a valid index and a held lock, as it checks neither. The old entry is deleted first,
// since the info holds the only reference kept here. The original size starts out as the bitmap's
// own; LoadImage overwrites it with the size given by the file.
void TZVCustomMultiBitmap::StoreBitmap(Integer Index, TZVBitmap* Bitmap) {
  TZVImageInfo* info = FImages[static_cast<size_t>(Index)].get();
  if (info->Image) FStore->DeleteImage(info->Image);
  info->Image = FStore->AddImageByWriting(Bitmap);
  FStore->SetOriginalWidth(info->Image, Bitmap->Width());
  FStore->SetOriginalHeight(info->Image, Bitmap->Height());
}

void TZVCustomMultiBitmap::SetBitmap(Integer Index, TZVBitmap* Bitmap) {
  std::scoped_lock g(*FLock);
  if (!Bitmap || !ValidIndex(Index)) return;
  PrepareImage(Index);
  if (!ValidIndex(Index)) return;
  StoreBitmap(Index, Bitmap);
  ReportChange(Index);
}

// A bad size or a failed allocation returns before SetBitmap, so the present image is kept.
void TZVCustomMultiBitmap::SetBlankImage(Integer Index, Integer Width, Integer Height, TZVPixelFormat PixelFormat) {
  TZVBitmap blank;
  blank.SetLocation(zvMemory);
  if (Width <= 0 || Height <= 0 || !blank.Allocate(Width, Height, PixelFormat)) return;
  SetBitmap(Index, &blank);
}

void TZVCustomMultiBitmap::SetVclBitmap(Integer Index, TBitmap* Bitmap) {
  if (!Bitmap) return;
  TZVBitmap copy;
  // The four listed formats are attached without conversion; other formats, such as 16-bit ones,
  // go through CopyFromTBitmap. Either way the local object lasts just until SetBitmap has put the
  // pixels into the store.
  switch (Bitmap->PixelFormat()) {
    case pf1bit:
    case pf8bit:
    case pf24bit:
    case pf32bit:
      copy.AttachTBitmap(Bitmap, false);
      break;
    default:
      copy.CopyFromTBitmap(Bitmap);
      break;
  }
  SetBitmap(Index, &copy);
}

bool TZVCustomMultiBitmap::SetImageFromFile(Integer Index, const WideString& FileName, TZVFileFormat FileType,
                                            Integer FrameIndex) {
  return LoadImage(Index, nullptr, FileType, FrameIndex, FileName);
}

bool TZVCustomMultiBitmap::SetImageFromStream(Integer Index, TStream* Stream, TZVFileFormat FileType,
                                              Integer FrameIndex) {
  return LoadImage(Index, Stream, FileType, FrameIndex, WideString());
}

// The common path of SetImageFromFile and SetImageFromStream: a non-null Stream wins over
// FileName. The position is changed only after a successful load, so on false it keeps its old
// image, parameters and background.
bool TZVCustomMultiBitmap::LoadImage(Integer Index, TStream* Stream, TZVFileFormat FileType, Integer FrameIndex,
                                     const WideString& FileName) {
  std::scoped_lock g(*FLock);
  if (!ValidIndex(Index)) return false;
  if (!Stream && IsDownloadAddress(FileName)) {
    TMemoryStream downloaded;
    std::string extension;
    const TZVRadudizGlobalSettings* s = GetGlobalSettings();
    if (!DownloadUrlToStream(FileName, &downloaded, Utf8ToUtf16(s->ProxyAddress), extension, nullptr, nullptr, {},
                             Utf8ToUtf16(s->ProxyPassword), Utf8ToUtf16(s->ProxyUserName)))
      return false;
    // The download leaves the position behind the last byte written, so it is rewound before the
    // data is read through a second call. That call has a stream and therefore cannot start
    // another download.
    downloaded.SetPosition(0);
    return LoadImage(Index, &downloaded, FileType, FrameIndex, WideString());
  }
  const auto& io = GetMultiBitmapIOServices();
  if (!io.Load) return false;
  TZVImageInfo* info = FImages[static_cast<size_t>(Index)].get();
  TZVBitmap bitmap;
  TIOParams params;
  TZVMultiBitmapLoadRequest r;
  r.Stream = Stream;
  r.FileName = FileName;
  r.FileType = FileType;
  r.FrameIndex = FrameIndex;
  r.Background = info->Background;
  bool ok = false;
  try {
    ok = io.Load(r, &bitmap, &params);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok || bitmap.IsEmpty()) return false;
  // An existing name is kept; this fills in a missing one, and just for a load by name.
  if (!Stream && info->FileName().empty()) info->SetFileName(FileName);
  if (KeepParams) GetParams(Index)->Assign(&params);
  info->Background = r.Background;
  const Byte kind = info->Kind;
  StoreBitmap(Index, &bitmap);
  info->Kind = kind;
  // Has to follow StoreBitmap, which sets the bitmap's own size. If the file says 4000 x 3000 and
  // the bitmap was decoded at 1000 x 750, the original size ends up as 4000 x 3000.
  FStore->SetOriginalWidth(info->Image, params.FileWidth);
  FStore->SetOriginalHeight(info->Image, params.FileHeight);
  RecordExifDate(info, &params);
  ReportChange(Index);
  return true;
}

// Lends a bitmap that belongs to the store; the caller must not free it and has to end the loan
// with ReleaseBitmap. Returns null for a bad index or an image that cannot be loaded.
TZVBitmap* TZVCustomMultiBitmap::GetBitmap(Integer Index) {
  std::scoped_lock g(*FLock);
  EnsureImageLoaded(Index);
  if (!ValidIndex(Index)) return nullptr;
  TZVVirtualImageEntry* e = FImages[static_cast<size_t>(Index)]->Image;
  if (!e) return nullptr;
  TZVBitmap* b = FStore->AcquireBitmap(e);
  if (b) FImages[static_cast<size_t>(Index)]->LentBitmap = b;
  if (b && KeepParams) {
    b->EnableParams(true);
    // The lent bitmap gets a copy of the parameters, so changes made to them there do not alter
    // the list's own.
    if (b->HasParams()) b->GetParams()->Assign(GetParams(Index));
  }
  return b;
}

// WriteBack true puts changed pixels back into the store, false drops the loan without saving. The
// remembered pointer is cleared once the store's release returns zero. Without a remembered loan
// the release goes by entry, and with no image at all nothing is reported.
void TZVCustomMultiBitmap::ReleaseBitmap(Integer Index, bool WriteBack) {
  std::scoped_lock g(*FLock);
  if (!ValidIndex(Index)) return;
  TZVImageInfo* info = FImages[static_cast<size_t>(Index)].get();
  if (info->LentBitmap) {
    if (!FStore->ReleaseBitmap(info->LentBitmap, WriteBack)) info->LentBitmap = nullptr;
  } else if (info->Image) {
    FStore->ReleaseEntryBitmap(info->Image, WriteBack);
  } else {
    return;
  }
  ReportChange(Index);
}

void TZVCustomMultiBitmap::DeleteImage(Integer Index) {
  std::scoped_lock g(*FLock);
  if (!ValidIndex(Index)) return;
  // The store entry must be released before the info is erased, because the info's pointer is the
  // way to reach it.
  if (TZVVirtualImageEntry* e = FImages[static_cast<size_t>(Index)]->Image) FStore->DeleteImage(e);
  FImages.erase(FImages.begin() + Index);
  FMultiParams->ApplyListChange(zvlcDelete, Index, 0);
  ReportChange(-1);
}

// Replaces the store instead of deleting entry by entry, so bitmaps still on loan become invalid.
// The new store knows nothing of the cache size, which is why MappingLimit is set again.
void TZVCustomMultiBitmap::Clear() {
  std::scoped_lock g(*FLock);
  FImages.clear();
  FMultiParams->ApplyListChange(zvlcClear, 0, 0);
  FStore = std::make_unique<TZVVirtualImageList>("ILIST", FUseTemporaryFile);
  FStore->MappingLimit = FImageCacheSize;
  ReportChange(-1);
}

// The storage kind is fixed when a store is created, so switching it empties the list. Setting the
// present value again leaves the images alone.
void TZVCustomMultiBitmap::SetUseTemporaryFile(bool Value) {
  std::scoped_lock g(*FLock);
  if (Value == FUseTemporaryFile) return;
  FUseTemporaryFile = Value;
  Clear();
}

void TZVCustomMultiBitmap::SetImageCacheSize(Integer Value) {
  std::scoped_lock g(*FLock);
  FImageCacheSize = Value;
  FStore->MappingLimit = Value;
}

// Turns a missing image into an exception before the operation starts, so the callers have nothing
// to release in that case. After success they owe one ReleaseBitmap.
TZVBitmap* TZVCustomMultiBitmap::LendForChange(Integer Index) {
  TZVBitmap* b = GetBitmap(Index);
  if (!b) throw EZVException("Cannot access image");
  return b;
}

void TZVCustomMultiBitmap::FlipImage(Integer Index, Integer Direction) {
  std::scoped_lock g(*FLock);
  TZVBitmap* b = LendForChange(Index);
  // If the operation fails, the loan is ended without write-back and the store keeps the old
  // picture; the write-back below belongs to success. The rotate and resample methods follow the
  // same pattern.
  ZVUndoOnFailure([&] { b->Flip(Direction); }, [&] { ReleaseBitmap(Index, false); });
  ReleaseBitmap(Index, true);
  Update();
}

void TZVCustomMultiBitmap::RotateImage(Integer Index, double Angle, Integer Quality, TColor Background) {
  std::scoped_lock g(*FLock);
  TZVBitmap* b = LendForChange(Index);
  ZVUndoOnFailure([&] { b->RotateEx(Angle, Quality, Background, OnProgress, this); },
                  [&] { ReleaseBitmap(Index, false); });
  ReleaseBitmap(Index, true);
  Update();
}

void TZVCustomMultiBitmap::ResampleImageByFactor(Integer Index, double Factor, TResampleFilter Filter) {
  std::scoped_lock g(*FLock);
  TZVBitmap* b = LendForChange(Index);
  ZVUndoOnFailure(
      [&] {
        b->OnProgress = OnProgress;
        // The bitmap belongs to the store and outlives this call, so the handler is taken off
        // again even when resampling throws.
        const auto detach = ZVOnScopeExit([b] { b->OnProgress = nullptr; });
        b->ResampleByFactor(Factor, Filter);
      },
      [&] { ReleaseBitmap(Index, false); });
  ReleaseBitmap(Index, true);
  Update();
}

void TZVCustomMultiBitmap::ResampleImage(Integer Index, Integer Width, Integer Height, TResampleFilter Filter,
                                         Integer AspectMode, bool ShrinkOnly) {
  std::scoped_lock g(*FLock);
  TZVBitmap* b = LendForChange(Index);
  ZVUndoOnFailure(
      [&] {
        b->OnProgress = OnProgress;
        const auto detach = ZVOnScopeExit([b] { b->OnProgress = nullptr; });
        b->Resample(Width, Height, Filter, AspectMode, ShrinkOnly);
      },
      [&] { ReleaseBitmap(Index, false); });
  ReleaseBitmap(Index, true);
  Update();
}

// Calls nest: refreshing resumes when the count is back at 0, so each call needs its own
// EndUpdate.
void TZVCustomMultiBitmap::BeginUpdate() {
  std::scoped_lock g(*FLock);
  ++FUpdateCount;
}

void TZVCustomMultiBitmap::EndUpdate() {
  std::scoped_lock g(*FLock);
  // A surplus EndUpdate leaves the count at 0 instead of making it negative, which would let a
  // later BeginUpdate go without effect.
  if (FUpdateCount > 0) --FUpdateCount;
  if (FUpdateCount > 0) return;
  if (FUpdatePending)
    DoUpdate(false);
  else if (FOwnerBrowser)
    FOwnerBrowser->RefreshImages();
}

// Inside a BeginUpdate block the refresh is just noted; outside it the owning browser, if there is
// one, is refreshed at once.
void TZVCustomMultiBitmap::DoUpdate(bool Pending) {
  std::scoped_lock g(*FLock);
  if (FUpdateCount > 0) {
    FUpdatePending = true;
    return;
  }
  if (FOwnerBrowser) FOwnerBrowser->RefreshImages();
}

// Does nothing by default and leaves the bitmap pointer null, which EnsureImageLoaded treats as a
// failed load. A derived class overrides it to supply images by ID.
void TZVCustomMultiBitmap::DoImageIDRequest(TObject*, Integer, TIOParams*, TZVBitmap*&, Integer) {}

void TZVCustomMultiBitmap::AssignFromList(TZVCustomMultiBitmap* Source, bool KeepParamsValue) {
  // The check against this must come before Clear, which would otherwise empty the source as well.
  if (!Source || Source == this) return;
  std::scoped_lock g(*FLock);
  const bool saved = KeepParams;
  // InsertImages reads the member, so the wanted value is set for the duration of the copy and put
  // back on leaving, also after an exception.
  KeepParams = KeepParamsValue;
  const auto restore = ZVOnScopeExit([&] { KeepParams = saved; });
  Clear();
  AppendImages(Source);
}

void TZVCustomMultiBitmap::AssignFrom(TObject* Source, bool KeepParamsValue) {
  if (!Source) return;
  if (auto* list = dynamic_cast<TZVCustomMultiBitmap*>(Source)) {
    AssignFromList(list, KeepParamsValue);
    return;
  }
  if (auto* view = dynamic_cast<IZVMultiImageView*>(Source)) {
    AssignFromList(view->GetMultiBitmap(), KeepParamsValue);
    return;
  }
  std::scoped_lock g(*FLock);
  const bool saved = KeepParams;
  KeepParams = KeepParamsValue;
  const auto restore = ZVOnScopeExit([&] { KeepParams = saved; });
  if (auto* zb = dynamic_cast<TZVBitmap*>(Source)) {
    // Clear stands inside the branches, so that an unrecognized source raises the exception with
    // the list still intact.
    Clear();
    AppendBitmap(zb);
  } else if (auto* vb = dynamic_cast<TBitmap*>(Source)) {
    Clear();
    AppendVclBitmap(vb);
  } else if (auto* il = dynamic_cast<TCustomImageList*>(Source)) {
    Clear();
    // Each image with its transparency as alpha, as an icon of the list would give it.
    for (Integer k = 0; k < il->Count(); ++k) {
      TBitmap image;
      il->GetBitmap(k, &image);
      TZVBitmap b;
      b.SetLocation(zvMemory);
      b.CopyFromTBitmap(&image);
      TZVBitmap* alpha = b.GetAlphaChannel();
      // Builds the alpha pixel by pixel from the list's transparency: 0 for a transparent pixel,
      // 255 for an opaque one, with no values in between.
      for (Integer y = 0; y < b.Height(); ++y)
        for (Integer x = 0; x < b.Width(); ++x) alpha->SetPixel8(x, y, il->IsTransparentPixel(k, x, y) ? 0 : 255);
      AppendBitmap(&b);
    }
  } else {
    throw EZVException("Unrecognized source");
  }
}
