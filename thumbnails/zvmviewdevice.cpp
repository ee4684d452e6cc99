// Portable devices: the listing and copying logic over the device interface.
#include "zvmviewdevice.h"
#include <algorithm>
#include <cstdio>
#include "Classes.h"
#include "StrUtils.h"
#include "zvtexthelpers.h"

namespace {

// The platform's device on Linux: no portable-device service, so nothing opens.
class TZVUnavailableDevice : public IZVDevice {
 public:
  // Succeeds so that OpenDevice goes on to Open, whose code then ends up in the error text; a
  // failure here would leave that text unset.
  bool CreateValues() override { return true; }
  Integer Open(const std::u16string&, const TZVDeviceClientInfo&) override { return kZVDeviceNotImplemented; }
  IZVDeviceContent* Content() override { return nullptr; }
  void Close() override {}
};

std::string DeviceText(const std::u16string& S) { return Utf16ToUtf8(S); }

// Format must hold exactly one integer conversion. Text beyond the buffer is cut off by snprintf,
// not written past it.
std::string DeviceCodeText(const char* Format, Integer Code) {
  char buf[96];
  std::snprintf(buf, sizeof buf, Format, Code);
  return buf;
}

// Drops spaces and every control character below them at both ends. A text of nothing else makes a
// and b meet, which gives an empty string.
std::u16string DeviceTrimmed(const std::u16string& S) {
  size_t a = 0, b = S.size();
  while (a < b && S[a] <= u' ') ++a;
  while (b > a && S[b - 1] <= u' ') --b;
  return S.substr(a, b - a);
}

}  // namespace

std::unique_ptr<IZVDevice> CreatePlatformDevice() { return std::make_unique<TZVUnavailableDevice>(); }

bool IsPortableDevicePath(const std::string& FileName) {
  // rfind with start 0 can match only at the very beginning, so this is a prefix test; it is
  // case-sensitive.
  return FileName.rfind("\\\\?\\", 0) == 0 || FileName.rfind("WPD:", 0) == 0;
}

bool OpenDevice(IZVDevice& Device, const std::u16string& DeviceId, std::string& ErrorText, const TZVDeviceLog& Log) {
  auto log = [&](const std::string& t) {
    if (Log) Log(t);
  };
  log("Connecting to: " + DeviceText(DeviceId));
  // This failure is only logged; ErrorText keeps what the caller put there.
  if (!Device.CreateValues()) {
    log("DeviceValues: Invalid");
    return false;
  }
  log("DeviceValues: Valid");
  TZVDeviceClientInfo info;
  Integer code = Device.Open(DeviceId, info);
  // Only a refusal of access is worth a second try, now asking for read access alone. Any other
  // code, and the code of the second try, goes to the check below.
  if (code == kZVDeviceAccessDenied) {
    info.DesiredAccess = 0x80000000u;
    code = Device.Open(DeviceId, info);
  }
  if (code != 0) {
    log("PortableDev.Open Failure: " + std::to_string(code));
    ErrorText = DeviceCodeText("Unable to open device (%d)", code);
    return false;
  }
  log("Connected to: " + DeviceText(DeviceId));
  return true;
}

// Takes the first child of the root object "DEVICE". With no content, a failed listing or no
// children the root itself is returned, so the caller has an ID to list from in each case.
std::u16string FirstStorageId(IZVDeviceContent* Content) {
  std::vector<std::u16string> ids;
  if (Content && Content->EnumObjects(u"DEVICE", ids) == 0 && !ids.empty()) return ids.front();
  return u"DEVICE";
}

void ReadObjectProperties(IZVDeviceContent* Content, const std::u16string& ObjectId, TZVWPDObject& Record) {
  TZVDeviceObjectProperties p;
  // After a failed read the properties are reset, so that half-filled values do not reach the
  // record. It then has no friendly name, type 0, and the object ID as its file name.
  if (!Content || !Content->GetProperties(ObjectId, p)) p = TZVDeviceObjectProperties{};
  Record.FriendlyName = p.Name;
  // Trimming serves only the test for a blank name; a name that is not blank is stored with its
  // spaces.
  Record.Filename = DeviceTrimmed(p.OriginalFileName).empty() ? ObjectId : p.OriginalFileName;
  Record.ObjectType = p.IsFolderType ? 1 : 0;
  Record.IsSystem = p.System;
  // Reported hidden only when the device calls the object both hidden and system.
  Record.IsHidden = p.Hidden && p.System;
  Record.CreateDate = p.Created;
  Record.ModifyDate = p.Modified;
  Record.SizeBytes = p.Size;
}

// Case is ignored, and a star counts only at the ends of the mask. After a leading star the rest
// may stand anywhere in the text; with a trailing star alone the text must begin with it; without
// either, both must be equal. So "IMG*" takes "img_01.jpg", and "*" leaves an empty rest, which
// any non-empty text contains.
bool MatchWildcard(const std::string& Mask, const std::string& Text) {
  if (Mask.empty() || Text.empty()) return false;
  std::string m = UpperCase(Mask);
  const std::string t = UpperCase(Text);
  const bool lead = m.front() == '*';
  if (lead) m.erase(0, 1);
  const bool trail = !m.empty() && m.back() == '*';
  if (trail) m.pop_back();
  if (lead) return t.find(m) != std::string::npos;
  if (trail) return t.rfind(m, 0) == 0;
  return t == m;
}

// Folders come before everything else, then friendly names are compared without regard to case.
// Equal names give 0, which lets the stable sort in NavigateFolder keep the device's order.
Integer CompareObjects(const TZVWPDObject& A, const TZVWPDObject& B) {
  if (A.ObjectType != B.ObjectType) return A.ObjectType == 1 ? -1 : 1;
  const std::string a = UpperCase(DeviceText(A.FriendlyName)), b = UpperCase(DeviceText(B.FriendlyName));
  return a < b ? -1 : (a > b ? 1 : 0);
}

bool EnumerateObjects(IZVDeviceContent* Content, std::vector<TZVWPDObject>& List, const std::u16string& ParentId,
                      const std::string& ExtensionMask, const std::string& NameMask, const TZVDeviceLog& Log,
                      std::string& ErrorText, Cardinal ObjectTypes, Integer MaxDepth, Integer Depth,
                      const std::u16string& ParentPath) {
  if (!Content) return true;
  auto log = [&](const std::string& t) {
    if (Log) Log(t);
  };
  std::vector<std::u16string> ids;
  const Integer code = Content->EnumObjects(ParentId, ids);
  if (code != 0) {
    log("EnumObjects Failure: " + std::to_string(code));
    ErrorText = DeviceCodeText("Unable to enumerate objects (%d)", code);
    // Only a failure at the top level fails the whole listing. A sub-folder that cannot be read is
    // passed over and its siblings are still listed, so a true result can come with ErrorText set.
    return Depth != 0;
  }
  log("Enumerate Folder: " + DeviceText(ParentId));
  bool result = true;
  for (const std::u16string& id : ids) {
    TZVWPDObject rec;
    ReadObjectProperties(Content, id, rec);
    rec.ID = id;
    rec.Path = ParentPath.empty() ? rec.FriendlyName : ParentPath + u"\\" + rec.FriendlyName;
    // The shift picks the bit of the object's type: with ObjectTypes 2, a folder gives 2 >> 1 & 1
    // = 1 and is listed, a file gives 2 >> 0 & 1 = 0 and is not.
    bool include = rec.ObjectType <= 7 && (ObjectTypes >> rec.ObjectType & 1u) != 0;
    if (include && !ExtensionMask.empty()) include = FileMatchesExtensionList(DeviceText(rec.Filename), ExtensionMask);
    if (include && !NameMask.empty())
      include = MatchWildcard(NameMask, DeviceText(rec.ObjectType == 1 ? rec.FriendlyName : rec.Filename));
    if (include) List.push_back(rec);
    // Does not depend on include: a folder that the filters keep out of the list is still entered,
    // so matching objects below it are found. MaxDepth 0 lists the direct children only, 1 goes
    // one level further down.
    if (rec.ObjectType == 1 && (MaxDepth == -1 || Depth < MaxDepth)) {
      log(DeviceCodeText("Process sub-folder at depth %d", Depth + 1));
      result = EnumerateObjects(Content, List, id, ExtensionMask, NameMask, Log, ErrorText, ObjectTypes, MaxDepth,
                                Depth + 1, rec.Path);
    }
  }
  return result;
}

// ---- the portable-device object ----

TZVPortableDevice::TZVPortableDevice(TZVDeviceFactory Factory) : FFactory(std::move(Factory)) {}

void TZVPortableDevice::LogMessage(const std::string& Text) {
  if (OnLog) OnLog(Text);
}

bool TZVPortableDevice::NavigateFolder(const std::u16string& DeviceId, const std::u16string& FolderId,
                                       Cardinal ObjectTypes, bool Recursive) {
  FLastError.clear();
  // An empty DeviceId keeps the device of the call before. EnsureNavigated passes the fields
  // themselves, for which these assignments change nothing.
  if (!DeviceId.empty()) FDeviceId = DeviceId;
  FFolderId = FolderId;
  // Set before the device is opened, so a failed attempt counts too: EnsureNavigated will not
  // connect again at each access, and the list stays empty until the next explicit call.
  FNavigated = true;
  FreeObjects();
  std::unique_ptr<IZVDevice> device = FFactory ? FFactory() : nullptr;
  const TZVDeviceLog log = [this](const std::string& t) { LogMessage(t); };
  if (!device || !OpenDevice(*device, FDeviceId, FLastError, log)) return false;
  bool ok = true;
  // A device that opens but gives no content counts as a success with an empty list.
  if (IZVDeviceContent* content = device->Content()) {
    const Integer depth = Recursive ? -1 : 0;
    // With a folder given, its ID becomes the start of each record's Path; when starting from the
    // first storage, the path begins with the object's own name.
    if (!FolderId.empty())
      ok = EnumerateObjects(content, FObjects, FolderId, "", "", log, FLastError, ObjectTypes, depth, 0, FolderId);
    else
      ok = EnumerateObjects(content, FObjects, FirstStorageId(content), "", "", log, FLastError, ObjectTypes, depth,
                            0, u"");
  }
  device->Close();
  // A recursive listing is left unsorted, because its order, each folder followed by what it
  // holds, is what shows the nesting.
  if (Sort && !Recursive)
    std::stable_sort(FObjects.begin(), FObjects.end(),
                     [](const TZVWPDObject& a, const TZVWPDObject& b) { return CompareObjects(a, b) < 0; });
  return ok;
}

void TZVPortableDevice::EnsureNavigated() {
  if (!FNavigated) NavigateFolder(FDeviceId, FFolderId, 0x3, false);
}

void TZVPortableDevice::GetObject(Integer Index, TZVWPDObject& Record) {
  EnsureNavigated();
  Record = Index >= 0 && Index < ObjectCount() ? FObjects[size_t(Index)] : TZVWPDObject{};
}

// Opens a connection of its own for each copy and closes it again, so it works without any earlier
// navigation and leaves the listed objects alone.
bool TZVPortableDevice::CopyObjectStream(const std::u16string& DeviceId, const std::u16string& ObjectId,
                                         bool WantThumbnail, TStream* Stream) {
  FLastError.clear();
  std::unique_ptr<IZVDevice> device = FFactory ? FFactory() : nullptr;
  const TZVDeviceLog log = [this](const std::string& t) { LogMessage(t); };
  if (!device || !Stream || !OpenDevice(*device, DeviceId, FLastError, log)) return false;
  bool ok = false;
  if (IZVDeviceContent* content = device->Content()) {
    LogMessage("Content: Valid");
    // Declared inside this block so that the stream is released before the device is closed below.
    std::unique_ptr<IZVDeviceStream> source;
    Integer code = content->GetStream(ObjectId, WantThumbnail, source);
    // An object without a thumbnail resource still gives its content.
    if ((code != 0 || !source) && WantThumbnail) code = content->GetStream(ObjectId, false, source);
    if (code == 0 && source) {
      LogMessage("Stream: Valid");
      Byte block[1024];
      for (Integer n; (n = source->Read(block, Integer(sizeof block))) > 0;) Stream->WriteBuffer(block, n);
      // Rewound so that the caller can read the copy from the start.
      Stream->SetPosition(0);
      ok = true;
    }
  }
  device->Close();
  return ok;
}

bool TZVPortableDevice::LoadObjectToStream(Integer Index, TStream* Stream, bool WantThumbnail) {
  // GetObject navigates first when nothing has been listed yet, and the object is then read from
  // the device remembered by that navigation.
  TZVWPDObject rec;
  GetObject(Index, rec);
  return CopyObjectStream(FDeviceId, rec.ID, WantThumbnail, Stream);
}
