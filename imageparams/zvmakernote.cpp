#include "zvmakernote.h"

void TZVTagsHandler::Clear() {
  FRawNote.clear();
  RebuiltIFD.clear();
  DeviceInfo = TZVEXIFMakerNoteDeviceInfo{};
  NoteIntelByteOrder = true;
}

void TZVTagsHandler::Assign(const TZVTagsHandler* Source) {
  if (Source == this) return;
  Clear();
  if (Source == nullptr) return;
  RebuiltIFD = Source->RebuiltIFD;
  NoteIntelByteOrder = Source->NoteIntelByteOrder;
  FRawNote = Source->FRawNote;
  DeviceInfo = Source->DeviceInfo;
}

void TZVTagsHandler::SetRawNote(const void* Data, Integer Size) {
  FRawNote.clear();
  if (Data != nullptr && Size > 0) {
    const Byte* p = static_cast<const Byte*>(Data);
    FRawNote.assign(p, p + Size);
  }
}
