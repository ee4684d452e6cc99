// Portable devices over a scripted device: opening and its failures, listing with masks and
// depth, sorting, copying content and thumbnails, and a thumbnail view loading a device path.
#include <gtest/gtest.h>
#include <map>
#include "Classes.h"
#include "Forms.h"
#include "StrUtils.h"
#include "radudizio.h"
#include "zvmview.h"
#include "zvmviewdevice.h"
#include "zvxBitmaps.h"

namespace zvt_zvmviewdevice_test {

namespace mviewdevice {

// One object of the scripted device. Parent holds the id of the object it hangs under and is what
// EnumObjects matches on. An empty Content or Thumbnail means the object has no such stream:
// GetStream then answers -2.
struct TScriptObject {
  std::u16string Parent;
  TZVDeviceObjectProperties Props;
  std::vector<Byte> Content, Thumbnail;
};

// A device whose objects, answers and log the test writes.
struct TScript {
  std::map<std::u16string, TScriptObject> Objects;
  // Needed beside the map, which iterates by id: a folder f2 added last must come after o3, not
  // before o1.
  std::vector<std::u16string> Order;  // enumeration order
  bool ValuesFail = false;
  Integer OpenCode = 0;
  bool DenyWithoutReadAccess = false;
  std::vector<Cardinal> OpenedWith;
  Integer Opens = 0, Closes = 0;
  // Give each Id once. A second call with the same Id would replace the object but leave two
  // entries in Order, so it would be enumerated twice.
  void Add(const std::u16string& Id, const std::u16string& Parent, const std::u16string& Name, bool Folder,
           const std::u16string& FileName = u"", std::vector<Byte> Content = {}, std::vector<Byte> Thumb = {}) {
    TScriptObject o;
    o.Parent = Parent;
    o.Props.Name = Name;
    o.Props.IsFolderType = Folder;
    o.Props.OriginalFileName = FileName;
    o.Content = std::move(Content);
    o.Thumbnail = std::move(Thumb);
    Objects[Id] = o;
    Order.push_back(Id);
  }
};

class TScriptStream : public IZVDeviceStream {
 public:
  explicit TScriptStream(const std::vector<Byte>& Bytes) : FBytes(Bytes) {}
  Integer Read(void* Buffer, Integer Count) override {
    // Clipped to the bytes left, so the last block comes back short and a read at the end returns
    // 0.
    const Integer n = std::min<Integer>(Count, Integer(FBytes.size() - FPos));
    std::copy_n(FBytes.data() + FPos, n, static_cast<Byte*>(Buffer));
    FPos += size_t(n);
    return n;
  }

 private:
  std::vector<Byte> FBytes;
  size_t FPos = 0;
};

// Device and content in one object, so the pointer from Content() lives exactly as long as the
// device. State and counters stay in the TScript, held by reference: it must outlive the device,
// and a test can read the counts after the device is gone.
class TScriptDevice : public IZVDevice, public IZVDeviceContent {
 public:
  explicit TScriptDevice(TScript& S) : FS(S) {}
  bool CreateValues() override { return !FS.ValuesFail; }
  Integer Open(const std::u16string&, const TZVDeviceClientInfo& Info) override {
    ++FS.Opens;
    // Recorded before the refusal below, so that a denied attempt shows up in OpenedWith too.
    FS.OpenedWith.push_back(Info.DesiredAccess);
    if (FS.DenyWithoutReadAccess && Info.DesiredAccess != 0x80000000u) return kZVDeviceAccessDenied;
    return FS.OpenCode;
  }
  IZVDeviceContent* Content() override { return this; }
  void Close() override { ++FS.Closes; }
  Integer EnumObjects(const std::u16string& ParentId, std::vector<std::u16string>& Ids) override {
    // The one parent id that fails. Any other unknown parent gives 0 with nothing appended.
    if (ParentId == u"BROKEN") return -5;
    for (const auto& id : FS.Order)
      if (FS.Objects[id].Parent == ParentId) Ids.push_back(id);
    return 0;
  }
  bool GetProperties(const std::u16string& ObjectId, TZVDeviceObjectProperties& Props) override {
    auto it = FS.Objects.find(ObjectId);
    if (it == FS.Objects.end()) return false;
    Props = it->second.Props;
    return true;
  }
  Integer GetStream(const std::u16string& ObjectId, bool Thumbnail, std::unique_ptr<IZVDeviceStream>& Stream) override {
    auto it = FS.Objects.find(ObjectId);
    if (it == FS.Objects.end()) return -1;
    const auto& bytes = Thumbnail ? it->second.Thumbnail : it->second.Content;
    // An error rather than an empty stream; this is what makes a thumbnail request fall back to
    // the content.
    if (bytes.empty()) return -2;
    Stream = std::make_unique<TScriptStream>(bytes);
    return 0;
  }

 private:
  TScript& FS;
};

// A storage with a camera folder of two pictures and a note, and a hidden system file.
void FillCamera(TScript& S, std::vector<Byte> Picture = {}) {
  S.Add(u"s1", u"DEVICE", u"Phone", true);
  S.Add(u"f1", u"s1", u"DCIM", true);
  // Content is empty unless the test passes a picture, while the thumbnail is 2 bytes, so the size
  // alone tells which stream was copied.
  S.Add(u"o1", u"f1", u"img_0002", false, u"img_0002.JPG", Picture, {9, 9});
  S.Add(u"o2", u"f1", u"IMG_0001", false, u"IMG_0001.jpg", std::vector<Byte>(3000, 7));
  S.Add(u"o3", u"f1", u"notes", false, u"   ");
  S.Add(u"o4", u"s1", u"sys", false, u"sys.bin");
  S.Objects[u"o4"].Props.Hidden = true;
  S.Objects[u"o4"].Props.System = true;
}

// The factory and the log handler capture the script and the log by reference or pointer, so both
// must outlive the returned device.
TZVPortableDevice MakeDevice(TScript& S, std::vector<std::string>* Log = nullptr) {
  TZVPortableDevice d([&S] { return std::make_unique<TScriptDevice>(S); });
  if (Log) d.OnLog = [Log](const std::string& t) { Log->push_back(t); };
  return d;
}

}  // namespace mviewdevice

using namespace mviewdevice;

TEST(MViewDevice, ThePlatformDeviceReportsItselfUnavailable) {
  std::vector<std::string> log;
  TZVPortableDevice d;
  d.OnLog = [&](const std::string& t) { log.push_back(t); };
  EXPECT_FALSE(d.NavigateFolder(u"usb-camera", u"", 3, false));
  EXPECT_EQ(d.LastError(), "Unable to open device (-2147467263)");
  EXPECT_EQ(log, (std::vector<std::string>{"Connecting to: usb-camera", "DeviceValues: Valid",
                                           "PortableDev.Open Failure: -2147467263"}));
  // A failed open leaves an empty list, so index 0 below is already out of range and loading it
  // must return false.
  EXPECT_EQ(d.ObjectCount(), 0);
  TMemoryStream m;
  EXPECT_FALSE(d.LoadObjectToStream(0, &m, false));
}

TEST(MViewDevice, OpeningWithoutValuesFailsAndADeniedOpenIsRetriedForReading) {
  TScript s;
  std::vector<std::string> log;
  s.ValuesFail = true;
  TZVPortableDevice a = MakeDevice(s, &log);
  EXPECT_FALSE(a.NavigateFolder(u"dev", u"", 3, false));
  EXPECT_EQ(log.back(), "DeviceValues: Invalid");
  // Missing values stop the navigation before the device is opened at all.
  EXPECT_EQ(s.Opens, 0);

  TScript t;
  t.DenyWithoutReadAccess = true;
  FillCamera(t);
  TZVPortableDevice b = MakeDevice(t);
  EXPECT_TRUE(b.NavigateFolder(u"dev", u"", 3, false));
  // The first attempt asks for no particular access; only after the denial is read access
  // requested.
  EXPECT_EQ(t.OpenedWith, (std::vector<Cardinal>{0, 0x80000000u}));
  // Two opens but one close, and b is still alive here: NavigateFolder itself closes the device
  // before returning.
  EXPECT_EQ(t.Closes, 1);
}

TEST(MViewDevice, ListingFollowsTypesMasksAndDepth) {
  TScript s;
  FillCamera(s);
  std::vector<std::string> log;
  std::string error;
  TScriptDevice dev(s);
  std::vector<TZVWPDObject> all;
  ASSERT_TRUE(EnumerateObjects(&dev, all, u"s1", "", "", nullptr, error, 3, -1, 0, u""));
  // Depth first: DCIM, its three files, then sys. The storage s1 itself is not listed.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0].Path, u"DCIM");
  // Paths join the friendly names, not the ids or the original file names, hence no ".JPG" here.
  EXPECT_EQ(all[1].Path, u"DCIM\\img_0002");
  EXPECT_EQ(all[3].Filename, u"o3");  // a blank original name gives the id
  EXPECT_TRUE(all[4].IsHidden && all[4].IsSystem);
  EXPECT_EQ(FirstStorageId(&dev), u"s1");

  // With an extension mask folders are not listed but still entered.
  std::vector<TZVWPDObject> jpegs;
  // The friendly names carry no extension, so the mask is compared with the original file name,
  // without case: img_0002.JPG and IMG_0001.jpg both match. The empty mask after the semicolon
  // adds nothing.
  ASSERT_TRUE(EnumerateObjects(&dev, jpegs, u"s1", "*.JPG;", "", nullptr, error, 3, -1, 0, u""));
  ASSERT_EQ(jpegs.size(), 2u);
  std::vector<TZVWPDObject> shallow;
  ASSERT_TRUE(EnumerateObjects(&dev, shallow, u"s1", "", "", nullptr, error, 1, 0, 0, u""));
  ASSERT_EQ(shallow.size(), 1u);  // files only, the folder not entered
  std::vector<TZVWPDObject> none;
  EXPECT_FALSE(EnumerateObjects(&dev, none, u"BROKEN", "", "", nullptr, error, 3, -1, 0, u""));
  EXPECT_EQ(error, "Unable to enumerate objects (-5)");

  // A trailing star means "starts with"; a leading star means "contains", so *IMG matches in the
  // middle of my_IMG_1.jpg. Without a star the whole text must be equal, ignoring case. An empty
  // mask or text never matches.
  struct Case {
    const char* Mask;
    const char* Text;
    bool Match;
  } cases[] = {{"IMG*", "img_0001.jpg", true}, {"IMG*", "my_img.jpg", false}, {"*IMG", "my_IMG_1.jpg", true},
               {"*IMG", "photo.jpg", false},    {"notes", "NOTES", true},        {"", "a", false},
               {"a", "", false}};
  for (const Case& c : cases) EXPECT_EQ(MatchWildcard(c.Mask, c.Text), c.Match) << c.Mask << " " << c.Text;
}

TEST(MViewDevice, NavigationSortsFoldersFirstAndCopiesContentOrThumbnail) {
  TScript s;
  FillCamera(s);
  s.Add(u"f2", u"f1", u"Album", true);
  TZVPortableDevice d = MakeDevice(s);
  d.Sort = true;
  ASSERT_TRUE(d.NavigateFolder(u"dev", u"f1", 3, false));
  std::vector<std::u16string> names;
  for (Integer i = 0; i < d.ObjectCount(); ++i) {
    TZVWPDObject o;
    d.GetObject(i, o);
    names.push_back(o.FriendlyName);
  }
  // Enumeration gives img_0002, IMG_0001, notes, Album. After sorting, index 1 is o2 and index 2
  // is o1, which the loads below rely on.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Album", u"IMG_0001", u"img_0002", u"notes"}));
  TZVWPDObject out;
  // An index past the end is harmless: the record comes back with an empty ID.
  d.GetObject(99, out);
  EXPECT_TRUE(out.ID.empty());

  TMemoryStream whole, thumb, fallback;
  ASSERT_TRUE(d.LoadObjectToStream(1, &whole, false));  // 3000 bytes: three blocks and a part
  EXPECT_EQ(whole.Size(), 3000);
  // Rewound after the copy, so a caller can read from the start at once.
  EXPECT_EQ(whole.Position(), 0);
  ASSERT_TRUE(d.LoadObjectToStream(2, &thumb, true));
  EXPECT_EQ(thumb.Size(), 2);
  ASSERT_TRUE(d.LoadObjectToStream(1, &fallback, true));  // no thumbnail: the content
  EXPECT_EQ(fallback.Size(), 3000);
}

TEST(MViewDevice, AViewLoadsADevicePathThroughItsDeviceObjectOnTheSpot) {
  TZVBitmap picture(8, 6, zv24RGB);
  picture.FillWithRGBA(0xFF00FF00);
  TMemoryStream bmp;
  std::unique_ptr<TRadudizIO> io = TRadudizIO::CreateForBitmap(&picture);
  io->SaveToStream(&bmp, zvfBMP);
  std::vector<Byte> bytes(size_t(bmp.Size()));
  // ReadBuffer reads from the current position, so the stream is rewound first.
  bmp.SetPosition(0);
  bmp.ReadBuffer(bytes.data(), Int64(bytes.size()));
  TScript s;
  FillCamera(s, bytes);
  TZVPortableDevice d = MakeDevice(s);
  // Sorting is not requested, so o1, the only object holding a real picture, stays record 0.
  ASSERT_TRUE(d.NavigateFolder(u"dev", u"f1", 1, false));

  TForm form(nullptr);
  auto* view = new TRadudizMView(&form);
  // Two images with the same path: image 1 is tried without a device object and image 0 with one,
  // so the failed load cannot affect the later one.
  for (Integer i : {0, 1}) {
    view->InsertImage(i, 0);
    view->SetImageFileName(i, u"WPD:dev/DCIM/img_0002.bmp");
    view->GetMultiBitmap()->GetImageInfo(i)->ID = 0;  // the device object's first record
  }
  EXPECT_FALSE(view->LoadImageContent(1, true));  // no device object: a file name that is not there
  view->PortableDevice = &d;
  EXPECT_FALSE(view->EnqueueImageLoad(0, -1));  // never in the background
  EXPECT_TRUE(view->LoadImageContent(0, true));
  EXPECT_EQ(view->GetImageWidth(0), 8);
  // The view only borrows d. Being declared before the form, d is destroyed after it, and the link
  // is cut before either goes.
  view->PortableDevice = nullptr;
}

}  // namespace zvt_zvmviewdevice_test
