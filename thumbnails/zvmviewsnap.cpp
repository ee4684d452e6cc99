// TRadudizMView: the snapshot file ("MVIEWSNAPSHOT"), which shows a large folder again without
// loading a file.
#include <algorithm>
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

Integer MSnapReadI32(TStream* S) {
  Byte b[4];
  S->ReadBuffer(b, 4);
  return static_cast<Integer>(ZVLoadLE32(b));
}

Byte MSnapReadU8(TStream* S) {
  Byte b = 0;
  S->ReadBuffer(&b, 1);
  return b;
}

// A snapshot file is refused as damaged.
struct TMSnapRefused {};

// The record reader takes its entry numbers from the stream; these are read first to be checked,
// and this stream gives them back before the rest.
class TMSnapPeekedStream : public TStream {
 public:
  TMSnapPeekedStream(TStream* Source, const Byte* Head, Integer HeadSize) : FSource(Source) {
    if (Head) FHead.assign(Head, Head + HeadSize);
  }
  Int64 Read(void* Buffer, Int64 Count) override {
    Int64 fromHead = std::min<Int64>(Count, static_cast<Int64>(FHead.size()) - FAt);
    if (fromHead > 0) {
      std::copy_n(FHead.data() + FAt, fromHead, static_cast<Byte*>(Buffer));
      FAt += fromHead;
    } else {
      fromHead = 0;
    }
    if (fromHead == Count) return Count;
    return fromHead + FSource->Read(static_cast<Byte*>(Buffer) + fromHead, Count - fromHead);
  }
  Int64 Write(const void*, Int64) override { return 0; }

  // Forward skips only; no end, so no size.
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override {
    if (Origin != soCurrent || Offset < 0) throw EZVException("the snapshot stream moves only forward");
    Byte scratch[4096];
    while (Offset > 0) {
      Int64 n = std::min<Int64>(Offset, sizeof(scratch));
      if (Read(scratch, n) != n) throw EZVException("the snapshot stream ends inside a skipped block");
      Offset -= n;
    }
    return FSource->Seek(0, soCurrent) - (static_cast<Int64>(FHead.size()) - FAt);
  }

 private:
  TStream* FSource;
  std::vector<Byte> FHead;
  Int64 FAt = 0;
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
  TZVWideFileStream f(Utf8ToUtf16(FileName), 0xFFFF);
  SaveSnapshotToStream(&f, IncludeThumbnails, IncludeParams, Compress, Hook);
}

void TRadudizMView::MeasureTextsAfterSnapshot() {
  for (Integer p = 0; p < 3; ++p) {
    auto pos = static_cast<TZVMTextPos>(p);
    bool used = FDefaultText[p] != zvdtNone;
    for (Integer i = 0; i < GetImageCount() && !used; ++i) used = !GetImageText(i, pos).empty();
    if (used) MeasureTextHeight(pos, true);
  }
}

bool TRadudizMView::ReadSnapshotRecords(TStream* In, Integer Version, bool Thumbnails) {
  Integer count = MSnapReadI32(In);
  if (count < 0) throw TMSnapRefused{};
  // A count the bytes left cannot hold is refused before anything grows.
  if (count > (In->Size() - In->Position()) / MSnapMinRecordBytes(Thumbnails)) throw TMSnapRefused{};
  TZVVirtualImageList* images = FList->ImageStore();
  const Integer recordVersion = std::min<Integer>(Version, kImageInfoRecordVersion);
  for (Integer i = 0; i < count; ++i) {
    Byte head[8];
    Integer headSize = Thumbnails ? 8 : 4;
    In->ReadBuffer(head, headSize);
    Integer imageEntry = static_cast<Integer>(ZVLoadLE32(head));
    Integer thumbEntry = Thumbnails ? static_cast<Integer>(ZVLoadLE32(head + 4)) : -1;
    if (imageEntry < -1 || imageEntry >= images->Count()) throw TMSnapRefused{};
    if (thumbEntry < -1 || thumbEntry >= FThumbStore->Count()) throw TMSnapRefused{};
    TMSnapPeekedStream peeked(In, head, headSize);
    std::unique_ptr<TZVImageInfo> read =
        ReadImageInfoFromStream(nullptr, &peeked, FThumbStore.get(), images, Thumbnails, recordVersion);
    Integer idx = GetImageCount();
    FList->InsertImage(idx);
    MSnapCopyInfo(FList->GetImageInfo(idx), read.get());
    NotifyListeners(zvlkImageChanged);
    FCheckedCount = -1;
    if (Version > 3 && MSnapReadU8(In) == 1) FList->GetParams(idx)->LoadFromStream(In);
  }
  return true;
}

bool TRadudizMView::ReadSnapshotBody(TStream* In, Integer Version, const TZVMSnapshotHook* Hook) {
  FThumbWidth = MSnapReadI32(In);
  FThumbHeight = MSnapReadI32(In);
  if (Version >= 3) {
    FUpperGap = MSnapReadI32(In);
    FBottomGap = MSnapReadI32(In);
  }
  if (Version >= 80) {
    FLeftGap = MSnapReadI32(In);
    FRightGap = MSnapReadI32(In);
  }
  if (Version >= 7) {
    FSideGap = MSnapReadI32(In);
    FTextMargin = std::max(MSnapReadI32(In), 0);
  }
  if (Version >= 4) {
    Byte store = MSnapReadU8(In);
    if (store > zvtFastThumb) throw TMSnapRefused{};
    FStoreType = static_cast<TZVStoreType>(store);
  }
  if (Hook && Hook->Read) Hook->Read(In, Version);
  if (!FList->ImageStore()->LoadFromStream(In)) return false;
  bool thumbnails = MSnapReadU8(In) != 0;
  if (thumbnails && !FThumbStore->LoadFromStream(In)) return false;
  return ReadSnapshotRecords(In, Version, thumbnails);
}

bool TRadudizMView::LoadSnapshotFromStream(TStream* Stream, const TZVMSnapshotHook* Hook) {
  // The magic and the version are checked before anything changes.
  Byte head[4 + 13 + 1];
  if (Stream->Read(head, sizeof(head)) != static_cast<Int64>(sizeof(head))) return false;
  if (ZVLoadLE32(head) != 13 || std::string(reinterpret_cast<char*>(head + 4), 13) != kMViewSnapMagic) return false;
  Integer version = head[17];
  if (version < 1 || version > kMViewSnapshotVersion) return false;
  Clear();
  bool ok = false;
  try {
    if (MSnapReadU8(Stream) != 0) {
      // The readers of the stores and of the parameters look ahead and move back, which a
      // decompression stream cannot do: the body is inflated first. It grows only with the bytes
      // the decompression actually yields, and is then read as the plain form is.
      TMemoryStream body;
      {
        TZDecompressionStream z(Stream);
        std::vector<Byte> piece(TCustomZStream::BufferSize);
        for (Int64 n; (n = z.Read(piece.data(), static_cast<Int64>(piece.size()))) > 0;)
          body.WriteBuffer(piece.data(), n);
      }
      body.SetPosition(0);
      ok = ReadSnapshotBody(&body, version, Hook);
    } else {
      ok = ReadSnapshotBody(Stream, version, Hook);
    }
  } catch (const TMSnapRefused&) {
    ok = false;
  } catch (const EZVException&) {
    // A damaged store, record or parameter block: refused like an unreadable store.
    ok = false;
  }
  if (!ok) {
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
