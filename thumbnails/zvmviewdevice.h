// Portable devices (cameras, phones): listing a device's objects into records and copying an
// object's content or thumbnail into a memory stream. The logic runs against a small device
// interface; on Linux the platform's device reports itself unavailable, and tests drive the
// logic with a scripted device of their own.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "SysTypes.h"

class TStream;

// One listed object.
struct TZVWPDObject {
  std::u16string ID, FriendlyName, Filename, Path;
  Byte ObjectType = 0;  // 1 folder, 0 anything else
  bool IsHidden = false, IsSystem = false;
  double CreateDate = 0, ModifyDate = 0;
  Int64 SizeBytes = 0;
};

// The properties a device reports for one object (absent ones stay empty, false or 0).
struct TZVDeviceObjectProperties {
  std::u16string Name, OriginalFileName;
  bool IsFolderType = false;  // content type folder or functional object
  bool Hidden = false, System = false;
  double Created = 0, Modified = 0;
  Int64 Size = 0;
};

// The client information a device is opened with.
struct TZVDeviceClientInfo {
  std::string Name = "WPDClient";
  Integer MajorVersion = 1, MinorVersion = 0, Revision = 0;
  Cardinal DesiredAccess = 0;  // 0: the device's default; 0x80000000 generic read
};

// A resource stream of an object: Read gives the bytes taken, 0 at the end.
class IZVDeviceStream {
 public:
  virtual ~IZVDeviceStream() = default;
  virtual Integer Read(void* Buffer, Integer Count) = 0;
};

// The device's content: codes are the platform's (0 success).
class IZVDeviceContent {
 public:
  virtual ~IZVDeviceContent() = default;
  virtual Integer EnumObjects(const std::u16string& ParentId, std::vector<std::u16string>& Ids) = 0;
  virtual bool GetProperties(const std::u16string& ObjectId, TZVDeviceObjectProperties& Props) = 0;
  // The object's thumbnail or default resource for reading.
  virtual Integer GetStream(const std::u16string& ObjectId, bool Thumbnail, std::unique_ptr<IZVDeviceStream>& Stream) = 0;
};

// One device connection.
class IZVDevice {
 public:
  virtual ~IZVDevice() = default;
  // False when the client-information object cannot be made.
  virtual bool CreateValues() = 0;
  virtual Integer Open(const std::u16string& DeviceId, const TZVDeviceClientInfo& Info) = 0;
  // Null when the device gives no content.
  virtual IZVDeviceContent* Content() = 0;
  virtual void Close() = 0;
};

// Makes device connections. The default one is the platform's: unavailable on Linux.
using TZVDeviceFactory = std::function<std::unique_ptr<IZVDevice>()>;
std::unique_ptr<IZVDevice> CreatePlatformDevice();

// The code the unavailable platform device answers Open with (E_NOTIMPL).
constexpr Integer kZVDeviceNotImplemented = Integer(0x80004001u);
constexpr Integer kZVDeviceAccessDenied = Integer(0x80070005u);

using TZVDeviceLog = std::function<void(const std::string& Text)>;

// Names beginning "\\?\" or "WPD:".
bool IsPortableDevicePath(const std::string& FileName);
bool OpenDevice(IZVDevice& Device, const std::u16string& DeviceId, std::string& ErrorText, const TZVDeviceLog& Log);
std::u16string FirstStorageId(IZVDeviceContent* Content);
void ReadObjectProperties(IZVDeviceContent* Content, const std::u16string& ObjectId, TZVWPDObject& Record);
// ObjectTypes: a bit per type (bit 0 files, bit 1 folders); MaxDepth -1 without limit.
bool EnumerateObjects(IZVDeviceContent* Content, std::vector<TZVWPDObject>& List, const std::u16string& ParentId,
                      const std::string& ExtensionMask, const std::string& NameMask, const TZVDeviceLog& Log,
                      std::string& ErrorText, Cardinal ObjectTypes, Integer MaxDepth, Integer Depth,
                      const std::u16string& ParentPath);
bool MatchWildcard(const std::string& Mask, const std::string& Text);
Integer CompareObjects(const TZVWPDObject& A, const TZVWPDObject& B);

// The portable-device object a thumbnail view loads device paths through.
class TZVPortableDevice {
 public:
  explicit TZVPortableDevice(TZVDeviceFactory Factory = CreatePlatformDevice);
  bool NavigateFolder(const std::u16string& DeviceId, const std::u16string& FolderId, Cardinal ObjectTypes,
                      bool Recursive);
  void EnsureNavigated();
  void FreeObjects() { FObjects.clear(); }
  // The record at Index (navigating first when needed); an empty record out of range.
  void GetObject(Integer Index, TZVWPDObject& Record);
  Integer ObjectCount() const { return static_cast<Integer>(FObjects.size()); }
  bool CopyObjectStream(const std::u16string& DeviceId, const std::u16string& ObjectId, bool WantThumbnail,
                        TStream* Stream);
  bool LoadObjectToStream(Integer Index, TStream* Stream, bool WantThumbnail);
  void LogMessage(const std::string& Text);

  bool Sort = false;
  TZVDeviceLog OnLog;
  const std::string& LastError() const { return FLastError; }

 private:
  TZVDeviceFactory FFactory;
  std::vector<TZVWPDObject> FObjects;
  std::string FLastError;
  std::u16string FDeviceId, FFolderId;
  bool FNavigated = false;
};
