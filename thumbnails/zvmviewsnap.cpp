// TRadudizMView: the snapshot file ("MVIEWSNAPSHOT"), which shows a large folder again without
// loading a file.
#include <algorithm>
#include <functional>
#include <memory>
#include "HugePages.h"
#include "StrUtils.h"
#include "radudizmio.h"
#include "zvbinary.h"
#include "zvdict.h"
#include "zvfilebuf.h"
#include "zvioparams.h"
#include "zvmview.h"
#include "zvstreamrec.h"
#include "zvzlib.h"

namespace {

constexpr const char* kMViewSnapMagic = "MVIEWSNAPSHOT";

void MSnapWriteI32(TStream* S, Integer V) {
  Byte b[4];
  ZVStoreLE32(b, static_cast<uint32_t>(V));
  S->WriteBuffer(b, 4);
}

void MSnapWriteU8(TStream* S, Byte V) { S->WriteBuffer(&V, 1); }

// A damaged snapshot is refused with what is wrong in it.
[[noreturn]] void MSnapRefuse(const std::string& Why) { throw EZVException("damaged snapshot: " + Why); }

// The snapshot's own fields between the parts that other readers take from the stream (the
// stores, the records, the parameters, the hook): read through a bounded reader, which Done hands
// the stream back behind.
class TMSnapFields {
 public:
  explicit TMSnapFields(TStream* Stream) : FReader(Stream, 64) {}
  Integer I32(const char* What) {
    const Integer v = FReader.I32LE();
    Check(What);
    return v;
  }
  Byte U8(const char* What) {
    const Byte v = FReader.U8();
    Check(What);
    return v;
  }
  void Done() { FReader.Finish(); }

 private:
  void Check(const char* What) {
    if (!FReader.Ok()) MSnapRefuse(std::string("the file ends inside ") + What);
  }
  TZVBinaryReader FReader;
};

// The fewest bytes an image record of a version takes (entry, background, name, ID, delay).
Int64 MSnapMinRecordBytes(bool Thumbnails) { return 20 + (Thumbnails ? 4 : 0); }

// Copies a record read from a snapshot into the list's new entry.
void MSnapCopyInfo(TZVImageInfo* Dest, TZVImageInfo* Source) {
  Dest->Image = Source->Image;
  Dest->Thumbnail = Source->Thumbnail;
  Dest->Background = Source->Background;
  Dest->SetFileName(Source->FileName());
  Dest->ID = Source->ID;
  Dest->DelayTime = Source->DelayTime;
  Dest->UserValue = Source->UserValue;
  Dest->TopText = Source->TopText;
  Dest->InfoText = Source->InfoText;
  Dest->BottomText = Source->BottomText;
  Dest->Checked = Source->Checked;
  if (TZVDictionary* d = Source->DictionaryOrNull()) {
    std::u16string text;
    d->ToText(0, text);
    auto copy = std::make_unique<TZVDictionary>(103);
    copy->LoadFromText(text);
    Dest->SetDictionary(std::move(copy));
  }
}

// Inflates the compressed body in one call where the stream holds it in memory or can say how
// much is left (a file), leaving the stream behind the compressed data. False, with the stream
// where it was, for data the whole-buffer inflater does not take (damaged, truncated) or a stream
// that reads only forward: the caller then inflates it through a stream.
bool MSnapInflateWhole(TStream* Stream, TZInflatedBlock& Out) {
  const Int64 start = Stream->Position();
  const Int64 left = Stream->Size() - start;
  if (left <= 0) return false;
  const Byte* in = nullptr;
  // A file's rest is read on huge pages too: first touches of plain pages cost more than reading.
  size_t mapped = 0;
  std::unique_ptr<Byte, std::function<void(Byte*)>> read(nullptr, [&mapped](Byte* P) { FreeHugePages(P, mapped); });
  if (auto* memory = dynamic_cast<TCustomMemoryStream*>(Stream)) {
    in = static_cast<const Byte*>(memory->Memory()) + start;
  } else {
    read.reset(static_cast<Byte*>(AllocHugePages(static_cast<size_t>(left), &mapped)));
    if (!read) return false;
    const Int64 got = Stream->Read(read.get(), left);
    Stream->Seek(start, soBeginning);
    if (got != left) return false;
    in = read.get();
  }
  Int64 used = 0;
  if (!InflateStreamWhole(in, left, Out, used)) return false;
  Stream->Seek(start + used, soBeginning);
  return true;
}

}  // namespace

void TRadudizMView::WriteSnapshotBody(TStream* Out, bool IncludeThumbnails, bool IncludeParams,
                                      const TZVMSnapshotHook* Hook) {
  for (Integer v : {FThumbWidth, FThumbHeight, FUpperGap, FBottomGap, FLeftGap, FRightGap, FSideGap, FTextMargin})
    MSnapWriteI32(Out, v);
  MSnapWriteU8(Out, static_cast<Byte>(FStoreType));
  if (Hook && Hook->Write) Hook->Write(Out);
  FList->ImageStore()->SaveToStream(Out);
  MSnapWriteU8(Out, IncludeThumbnails ? 1 : 0);
  if (IncludeThumbnails) FThumbStore->SaveToStream(Out);
  Integer count = GetImageCount();
  MSnapWriteI32(Out, count);
  for (Integer i = 0; i < count; ++i) {
    WriteImageInfoToStream(Info(i), Out, IncludeThumbnails, FThumbStore.get(), FList->ImageStore());
    MSnapWriteU8(Out, IncludeParams ? 1 : 0);
    if (IncludeParams) GetMIOComponent()->GetParams(i)->SaveToStream(Out);
  }
}

void TRadudizMView::SaveSnapshotToStream(TStream* Stream, bool IncludeThumbnails, bool IncludeParams, bool Compress,
                                         const TZVMSnapshotHook* Hook) {
  StreamWriteAnsiString(Stream, kMViewSnapMagic);
  MSnapWriteU8(Stream, kMViewSnapshotVersion);
  MSnapWriteU8(Stream, Compress ? 1 : 0);
  if (!Compress) {
    WriteSnapshotBody(Stream, IncludeThumbnails, IncludeParams, Hook);
    return;
  }
  // Freed (and so flushed) even when writing fails.
  TZCompressionStream z(Stream, TCompressionLevel::clDefault);
  WriteSnapshotBody(&z, IncludeThumbnails, IncludeParams, Hook);
}

void TRadudizMView::SaveSnapshotToFile(const std::string& FileName, bool IncludeThumbnails, bool IncludeParams,
                                       bool Compress, const TZVMSnapshotHook* Hook) {
  TReplacingFileStream f(FileName);
  SaveSnapshotToStream(&f, IncludeThumbnails, IncludeParams, Compress, Hook);
  f.Commit();
}

void TRadudizMView::MeasureTextsAfterSnapshot() {
  for (Integer p = 0; p < 3; ++p) {
    auto pos = static_cast<TZVMTextPos>(p);
    bool used = FDefaultText[p] != zvdtNone;
    for (Integer i = 0; i < GetImageCount() && !used; ++i) used = !GetImageText(i, pos).empty();
    if (used) MeasureTextHeight(pos, true);
  }
}

void TRadudizMView::ReadSnapshotRecords(TStream* In, Integer Version, bool Thumbnails) {
  TMSnapFields counted(In);
  const Integer count = counted.I32("the image count");
  counted.Done();
  if (count < 0) MSnapRefuse("image count " + std::to_string(count));
  // A count the bytes left cannot hold is refused before anything grows.
  const Int64 left = In->Size() - In->Position();
  if (count > left / MSnapMinRecordBytes(Thumbnails))
    MSnapRefuse(std::to_string(count) + " images in the " + std::to_string(left) + " bytes left");
  TZVVirtualImageList* images = FList->ImageStore();
  const Integer recordVersion = std::min<Integer>(Version, kImageInfoRecordVersion);
  for (Integer i = 0; i < count; ++i) {
    // The entry numbers are checked first; the record reader then reads them again itself.
    const Int64 at = In->Position();
    TMSnapFields head(In);
    const Integer imageEntry = head.I32("an image record");
    const Integer thumbEntry = Thumbnails ? head.I32("an image record") : -1;
    head.Done();
    if (imageEntry < -1 || imageEntry >= images->Count())
      MSnapRefuse("image " + std::to_string(i) + " refers to stored image " + std::to_string(imageEntry) + " of " +
                  std::to_string(images->Count()));
    if (thumbEntry < -1 || thumbEntry >= FThumbStore->Count())
      MSnapRefuse("image " + std::to_string(i) + " refers to thumbnail " + std::to_string(thumbEntry) + " of " +
                  std::to_string(FThumbStore->Count()));
    In->Seek(at, soBeginning);
    std::unique_ptr<TZVImageInfo> read =
        ReadImageInfoFromStream(nullptr, In, FThumbStore.get(), images, Thumbnails, recordVersion);
    Integer idx = GetImageCount();
    FList->InsertImage(idx);
    MSnapCopyInfo(FList->GetImageInfo(idx), read.get());
    NotifyListeners(zvlkImageChanged);
    FCheckedCount = -1;
    if (Version > 3) {
      TMSnapFields flag(In);
      const bool params = flag.U8("an image's parameter flag") == 1;
      flag.Done();
      if (params) FList->GetParams(idx)->LoadFromStream(In);
    }
  }
}

void TRadudizMView::ReadSnapshotBody(TStream* In, Integer Version, const TZVMSnapshotHook* Hook) {
  TMSnapFields f(In);
  FThumbWidth = f.I32("the view settings");
  FThumbHeight = f.I32("the view settings");
  if (Version >= 3) {
    FUpperGap = f.I32("the view settings");
    FBottomGap = f.I32("the view settings");
  }
  if (Version >= 80) {
    FLeftGap = f.I32("the view settings");
    FRightGap = f.I32("the view settings");
  }
  if (Version >= 7) {
    FSideGap = f.I32("the view settings");
    FTextMargin = std::max(f.I32("the view settings"), 0);
  }
  if (Version >= 4) {
    const Byte store = f.U8("the view settings");
    if (store > zvtFastThumb) MSnapRefuse("store type " + std::to_string(store));
    FStoreType = static_cast<TZVStoreType>(store);
  }
  f.Done();
  if (Hook && Hook->Read) Hook->Read(In, Version);
  if (!FList->ImageStore()->LoadFromStream(In)) MSnapRefuse("the image store does not read");
  TMSnapFields flag(In);
  const bool thumbnails = flag.U8("the thumbnail flag") != 0;
  flag.Done();
  if (thumbnails && !FThumbStore->LoadFromStream(In)) MSnapRefuse("the thumbnail store does not read");
  ReadSnapshotRecords(In, Version, thumbnails);
}

bool TRadudizMView::LoadSnapshotFromStream(TStream* Stream, const TZVMSnapshotHook* Hook) {
  FSnapshotError.clear();
  // The magic and the version are checked before anything changes.
  Byte head[4 + 13 + 1];
  {
    TZVBinaryReader r(Stream, sizeof(head));
    const bool whole = r.Take(head, sizeof(head));
    r.Finish();
    if (!whole) {
      FSnapshotError = "not a snapshot: shorter than its header";
      return false;
    }
  }
  if (ZVLoadLE32(head) != 13 || std::string(reinterpret_cast<char*>(head + 4), 13) != kMViewSnapMagic) {
    FSnapshotError = std::string("not a snapshot: no ") + kMViewSnapMagic + " mark";
    return false;
  }
  Integer version = head[17];
  if (version < 1 || version > kMViewSnapshotVersion) {
    FSnapshotError = "snapshot version " + std::to_string(version) + " is not one of 1.." +
                     std::to_string(kMViewSnapshotVersion);
    return false;
  }
  Clear();
  try {
    TMSnapFields f(Stream);
    const bool compressed = f.U8("the header") != 0;
    f.Done();
    if (compressed) {
      // The readers of the stores and of the parameters look ahead and move back, which a
      // decompression stream cannot do: the body is inflated first, then read as the plain form is.
      TZInflatedBlock whole;
      if (MSnapInflateWhole(Stream, whole)) {
        TCustomMemoryStream body;
        body.SetPointer(whole.Data(), whole.Size());
        ReadSnapshotBody(&body, version, Hook);
      } else {
        // Damaged or truncated data: inflated as far as it goes, which grows only with the bytes
        // the decompression actually yields.
        TMemoryStream body;
        {
          TZDecompressionStream z(Stream);
          std::vector<Byte> piece(TCustomZStream::BufferSize);
          for (Int64 n; (n = z.Read(piece.data(), static_cast<Int64>(piece.size()))) > 0;)
            body.WriteBuffer(piece.data(), n);
        }
        body.SetPosition(0);
        ReadSnapshotBody(&body, version, Hook);
      }
    } else {
      ReadSnapshotBody(Stream, version, Hook);
    }
  } catch (const EZVException& E) {
    // A damaged store, record or parameter block, or a field found bad: refused with its reason.
    FSnapshotError = E.what();
  }
  if (!FSnapshotError.empty()) {
    Clear();
    return false;
  }
  MeasureTextsAfterSnapshot();
  // Read thumbnails are kept; without them the layout is made in full.
  Relayout(FThumbStore->Count() == 0, false);
  return true;
}

bool TRadudizMView::LoadSnapshotFromFile(const std::string& FileName, const TZVMSnapshotHook* Hook) {
  TZVWideFileStream f(Utf8ToUtf16(FileName), fmOpenRead | fmShareDenyNone);
  return LoadSnapshotFromStream(&f, Hook);
}
