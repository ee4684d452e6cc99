/*
 * Passes a reader's reports on to its receivers and names major media types. Report copies the
 * receiver list under the lock and then calls Notify on each entry with the lock released. The
 * window receiver drops unwanted audio reports, which it recognises by the name from
 * ZVMajorTypeName, and posts the others.
 */
#include "zvmediafoundation.h"

#include <algorithm>
#include "Messages.h"

// The first character lands in the lowest byte: "auds" gives D1 = 0x73647561, with D2 = 0 and D3 =
// 0x0010.
const TZVGuid kZVMFMediaTypeAudio = ZVFourCCGuid("auds");
const TZVGuid kZVMFMediaTypeVideo = ZVFourCCGuid("vids");
const TZVGuid kZVMFMediaTypeProtected{0x7B4A0AE8, 0xA4EC, 0x4AC1, {0xA4, 0xCF, 0xD6, 0xF0, 0xE1, 0xA8, 0x5B, 0x5C}};
const TZVGuid kZVMFMediaTypeSAMI{0xE69669A0, 0x3DCD, 0x40CB, {0x9E, 0x2E, 0x37, 0x08, 0x38, 0x7C, 0x06, 0x16}};
// This identifier and the next four differ only in the last digit of D1, 2 to 6.
const TZVGuid kZVMFMediaTypeScript{0x72178C22, 0xE45B, 0x11D5, {0xBC, 0x2A, 0x00, 0xB0, 0xD0, 0xF3, 0xF4, 0xAB}};
const TZVGuid kZVMFMediaTypeImage{0x72178C23, 0xE45B, 0x11D5, {0xBC, 0x2A, 0x00, 0xB0, 0xD0, 0xF3, 0xF4, 0xAB}};
const TZVGuid kZVMFMediaTypeHTML{0x72178C24, 0xE45B, 0x11D5, {0xBC, 0x2A, 0x00, 0xB0, 0xD0, 0xF3, 0xF4, 0xAB}};
const TZVGuid kZVMFMediaTypeBinary{0x72178C25, 0xE45B, 0x11D5, {0xBC, 0x2A, 0x00, 0xB0, 0xD0, 0xF3, 0xF4, 0xAB}};
const TZVGuid kZVMFMediaTypeFileTransfer{0x72178C26, 0xE45B, 0x11D5, {0xBC, 0x2A, 0x00, 0xB0, 0xD0, 0xF3, 0xF4, 0xAB}};

std::string ZVMajorTypeName(const TZVMediaType* MediaType) {
  if (!MediaType) return std::string();
  const struct {
    const TZVGuid& Guid;
    const char* Name;
  } names[] = {
      {kZVMFMediaTypeAudio, "Audio"}, {kZVMFMediaTypeVideo, "Video"},   {kZVMFMediaTypeProtected, "Protected"},
      {kZVMFMediaTypeSAMI, "SAMI"},   {kZVMFMediaTypeScript, "Script"}, {kZVMFMediaTypeImage, "Image"},
      {kZVMFMediaTypeHTML, "HTML"},   {kZVMFMediaTypeBinary, "Binary"}, {kZVMFMediaTypeFileTransfer, "FileTransfer"},
  };
  for (const auto& n : names)
    if (n.Guid == MediaType->MajorType) return n.Name;
  return "Unknown";
}

void TZVMediaFoundationReaderWindowNotifyReceiver::Notify(TZVMediaFoundationReader* Reader, Byte Kind, const void*,
                                                          const TZVMediaType* MediaType, const void*, Int64, Int64,
                                                          Int64, Int64) {
  // Without a media type the name is empty, not "Audio", so such a report of kind 0 is still
  // posted.
  if (Reader && Reader->SkipAudioSampleReports && Kind == 0 && ZVMajorTypeName(MediaType) == "Audio") return;
  // Posted, never sent: the reader's thread does not wait for the window.
  PostMessage(HWND(FWindow), UINT(FMessage), WPARAM(Kind), LPARAM(Reader));
}

void TZVMediaFoundationReader::AddReceiver(const std::shared_ptr<IZVMediaFoundationReaderNotify>& Receiver) {
  std::lock_guard<std::mutex> g(FLock);
  // Duplicates are found by pointer, so two separate receivers for the same window and message
  // both stay in the list.
  if (Receiver && std::find(FReceivers.begin(), FReceivers.end(), Receiver) == FReceivers.end())
    FReceivers.push_back(Receiver);
}

void TZVMediaFoundationReader::ClearReceivers() {
  std::lock_guard<std::mutex> g(FLock);
  FReceivers.clear();
}

Integer TZVMediaFoundationReader::ReceiverCount() {
  std::lock_guard<std::mutex> g(FLock);
  return Integer(FReceivers.size());
}

void TZVMediaFoundationReader::Report(Byte Kind, const TZVMediaType* MediaType) {
  // FLock is not recursive, so calling Notify under it would deadlock a receiver that adds or
  // clears receivers. The copied shared pointers also keep each receiver alive until the loop
  // ends, even if ClearReceivers runs meanwhile; a receiver just removed can therefore still get
  // this report.
  std::vector<std::shared_ptr<IZVMediaFoundationReaderNotify>> receivers;
  {
    std::lock_guard<std::mutex> g(FLock);
    receivers = FReceivers;
  }
  for (const auto& r : receivers) r->Notify(this, Kind, nullptr, MediaType, nullptr, 0, 0, 0, 0);
}
