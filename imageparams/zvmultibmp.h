// The multi-image list: an ordered list of images with per-image information and parameters.
// The images live in a virtual image list ("ILIST"); a position may name a file or an image ID
// before its image is known, and is then loaded on first demand. The thumbnail browser owns one
// and shows it; the multi-image input/output component works on one.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "Colors.h"
#include "SysTypes.h"
#include "hyzvdefs.h"
#include "zvformats.h"
#include "zvpixels.h"

class TStream;
class TBitmap;
class TZVBitmap;
class TZVDictionary;
class TIOParams;
class TIOMultiParams;
class TCriticalSection;
class TZVVirtualImageList;
struct TZVVirtualImageEntry;
class TZVCustomMultiBitmap;

// What the list and the multi-image input/output component need of a thumbnail browser, which
// lives in a higher library and implements this beside its view class.
class IZVMultiImageView {
 public:
  virtual ~IZVMultiImageView() = default;
  // The browser's own list.
  virtual TZVCustomMultiBitmap* GetMultiBitmap() = 0;
  // Shows the list's current state again (after changes).
  virtual void RefreshImages() = 0;
  // Loads position Index of its list itself (its own loader rules); false when it could not.
  // Called with the list's lock held: it must not wait for another thread that uses the list.
  virtual bool LoadImageOnDemand(Integer Index) = 0;
  // An empty image at Index (past the end: appended); SelectMode 0 leaves the selection.
  virtual void InsertImage(Integer Index, Integer SelectMode) = 0;
  // Stores a copy of Bitmap as image Index.
  virtual void AssignImageBitmap(Integer Index, TZVBitmap* Bitmap) = 0;
  // Lends image Index (nullptr when it has none); every lent bitmap goes back through
  // ReleaseImageBitmap.
  virtual TZVBitmap* ObtainImageBitmap(Integer Index) = 0;
  virtual void ReleaseImageBitmap(Integer Index, TZVBitmap* Bitmap, bool WriteBack) = 0;
  // The selected image (-1 none), selecting one, the image shown in single-image display mode.
  virtual Integer SelectedImage() = 0;
  virtual void SetSelectedImage(Integer Index) = 0;
  virtual bool SingleImageDisplay() = 0;
  virtual Integer DisplayedImage() = 0;
  // Refreshes the images for the update reason (6: parameters changed) and reports an image change.
  virtual void UpdateImagesFor(Integer Reason) = 0;
};

// What loading needs of the input/output component (a higher library installs it at start-up):
// a temporary component with a new bitmap attached loads a stream (FileType 0: by content) or a
// file (FileType 0: detected from name and content), frame FrameIndex, on the background colour.
struct TZVMultiBitmapLoadRequest {
  TStream* Stream = nullptr;  // nullptr: load FileName
  WideString FileName;
  TZVFileFormat FileType = zvfUnknown;
  bool ByContent = false;  // a file by its content, whatever its name says
  Integer FrameIndex = 0;
  TColor Background = 0;   // in: the position's; out: the component's afterwards
};
struct TZVMultiBitmapIOServices {
  // Fills Bitmap and Params (the reader's parameters); false when the load failed or was aborted.
  bool (*Load)(TZVMultiBitmapLoadRequest& Request, TZVBitmap* Bitmap, TIOParams* Params) = nullptr;
};
TZVMultiBitmapIOServices& GetMultiBitmapIOServices();

// One position of a list.
class TZVImageInfo {
 public:
  explicit TZVImageInfo(TObject* AOwner);
  ~TZVImageInfo();
  TZVImageInfo(const TZVImageInfo&) = delete;
  TZVImageInfo& operator=(const TZVImageInfo&) = delete;

  TObject* Owner;
  TZVVirtualImageEntry* Image = nullptr;      // in the list's image store; nullptr until loaded
  TZVVirtualImageEntry* Thumbnail = nullptr;  // in the browser's cache store
  TZVBitmap* LentBitmap = nullptr;  // what GetBitmap lent, given back by pointer: a store may replace Image meanwhile
  TColor Background = 0xFFFFFF;
  Integer ID = -1;
  double DelayTime = 0;  // milliseconds
  WideString TopText, BottomText, InfoText;
  Integer UserValue = 0;  // kept by the record stream for the browser
  Byte Kind = 0;          // the browser's; 0 an ordinary image
  Byte Checked = 0;       // the thumbnail check box
  double CreateDate = 0, EditDate = 0;
  Int64 FileSize = 0;
  std::string CachedText;

  const WideString& FileName() const { return FFileName; }
  // Also resets the image ID. A URL loses its user name and password: names end up in
  // snapshot files.
  void SetFileName(const WideString& Value);
  // Created on first use (103 buckets).
  TZVDictionary* GetDictionary();
  TZVDictionary* DictionaryOrNull() const { return FDict.get(); }
  void SetDictionary(std::unique_ptr<TZVDictionary> Dict);

 private:
  WideString FFileName;
  std::unique_ptr<TZVDictionary> FDict;
};

// The newest record version that ReadImageInfoFromStream reads.
constexpr Integer kImageInfoRecordVersion = 9;
// Reads one record of the given version (1..9; others raise EZVException). Entry indexes are
// resolved in the stores (an index outside a store gives none); the cache index is present only
// with HasCacheStore. On any exception nothing is returned and the exception passes on.
std::unique_ptr<TZVImageInfo> ReadImageInfoFromStream(TObject* Owner, TStream* Stream, TZVVirtualImageList* CacheStore,
                                                      TZVVirtualImageList* ImageStore, bool HasCacheStore,
                                                      Integer Version);
// Writes the record in the newest layout.
void WriteImageInfoToStream(TZVImageInfo* Info, TStream* Stream, bool HasCacheStore, TZVVirtualImageList* CacheStore,
                            TZVVirtualImageList* ImageStore);

using TZVMultiBitmapChangeEvent = std::function<void(TObject* Sender, Integer Index)>;

// The list. Positions are guarded by the list's own re-entrant lock, so a loader thread may store
// into positions while the user-interface thread inserts and deletes them.
class TZVCustomMultiBitmap : public TObject {
 public:
  TZVCustomMultiBitmap();  // the image store in a temporary file
  explicit TZVCustomMultiBitmap(bool UseTemporaryFile);
  static std::unique_ptr<TZVCustomMultiBitmap> CreateWithStorage(bool UseTemporaryFile);
  ~TZVCustomMultiBitmap() override;
  TZVCustomMultiBitmap(const TZVCustomMultiBitmap&) = delete;
  TZVCustomMultiBitmap& operator=(const TZVCustomMultiBitmap&) = delete;

  Integer GetCount();
  // PrepareImage first; nullptr for an invalid index.
  TZVImageInfo* GetImageInfo(Integer Index);
  // The position's params, created on first use; nullptr for an invalid index.
  TIOParams* GetParams(Integer Index);
  TIOMultiParams* GetMultiParams() { return FMultiParams.get(); }
  TZVVirtualImageList* ImageStore() { return FStore.get(); }

  // Loaded on demand; 0 when invalid or not loadable.
  Integer GetImageWidth(Integer Index);
  Integer GetImageHeight(Integer Index);
  Integer GetImageOriginalWidth(Integer Index);
  Integer GetImageOriginalHeight(Integer Index);
  void SetImageOriginalWidth(Integer Index, Integer Value);
  void SetImageOriginalHeight(Integer Index, Integer Value);
  WideString GetImageFileName(Integer Index);
  void SetImageFileName(Integer Index, const WideString& Name);
  TZVDictionary* GetImageDictionary(Integer Index);
  double GetImageDelayTime(Integer Index);
  void SetImageDelayTime(Integer Index, double Milliseconds);

  // ---- insert, append, set ----
  virtual void InsertImage(Integer Index);
  virtual void InsertImageFromStream(Integer Index, TStream* Stream, TZVFileFormat FileType = zvfUnknown);
  virtual void InsertBitmap(Integer Index, TZVBitmap* Bitmap);
  virtual void InsertImages(Integer Index, TZVCustomMultiBitmap* Other);
  virtual void InsertVclBitmap(Integer Index, TBitmap* Bitmap);
  virtual void InsertBlankImage(Integer Index, Integer Width, Integer Height, TZVPixelFormat PixelFormat);
  virtual bool InsertImageFromFile(Integer Index, const WideString& FileName);
  virtual Integer AppendImage();
  virtual Integer AppendImageFromStream(TStream* Stream, TZVFileFormat FileType = zvfUnknown);
  virtual Integer AppendBitmap(TZVBitmap* Bitmap);
  virtual Integer AppendImages(TZVCustomMultiBitmap* Other);
  virtual Integer AppendVclBitmap(TBitmap* Bitmap);
  virtual Integer AppendBlankImage(Integer Width, Integer Height, TZVPixelFormat PixelFormat);
  virtual Integer AppendImageFromFile(const WideString& FileName);
  virtual void SetBitmap(Integer Index, TZVBitmap* Bitmap);
  virtual void SetVclBitmap(Integer Index, TBitmap* Bitmap);
  // A new image of that size, not filled.
  virtual void SetBlankImage(Integer Index, Integer Width, Integer Height, TZVPixelFormat PixelFormat);
  virtual bool SetImageFromFile(Integer Index, const WideString& FileName, TZVFileFormat FileType = zvfUnknown,
                                Integer FrameIndex = 0);
  virtual bool SetImageFromStream(Integer Index, TStream* Stream, TZVFileFormat FileType = zvfUnknown,
                                  Integer FrameIndex = 0);
  // Loads from the stream, or the file (an http, https or ftp address is downloaded first); false
  // on any failure, the position keeping its image.
  virtual bool LoadImage(Integer Index, TStream* Stream, TZVFileFormat FileType, Integer FrameIndex,
                         const WideString& FileName);

  // Lends the image (loaded on demand; nullptr when there is none); it goes back through
  // ReleaseBitmap, which writes it back when asked and reports the change.
  TZVBitmap* GetBitmap(Integer Index);
  virtual void ReleaseBitmap(Integer Index, bool WriteBack);
  virtual void DeleteImage(Integer Index);
  void Clear();
  bool UseTemporaryFile() const { return FUseTemporaryFile; }
  void SetUseTemporaryFile(bool Value);
  Integer ImageCacheSize() const { return FImageCacheSize; }
  void SetImageCacheSize(Integer Value);

  // Raise EZVException "Cannot access image" when the position has no image.
  virtual void FlipImage(Integer Index, Integer Direction);
  virtual void RotateImage(Integer Index, double Angle, Integer Quality, TColor Background);
  virtual void ResampleImageByFactor(Integer Index, double Factor, TResampleFilter Filter);
  virtual void ResampleImage(Integer Index, Integer Width, Integer Height, TResampleFilter Filter, Integer AspectMode,
                             bool ShrinkOnly);

  void BeginUpdate();
  void EndUpdate();
  virtual void Update() { DoUpdate(true); }
  virtual void DoUpdate(bool Pending);

  // Replaces the list by the images of Source: a TZVBitmap, a platform bitmap, another list (also
  // through AssignFromList), a
  // thumbnail browser or a platform image list; nullptr does nothing; anything else raises
  // EZVException "Unrecognized source".
  void AssignFrom(TObject* Source, bool KeepParamsValue);
  void AssignFromList(TZVCustomMultiBitmap* Source, bool KeepParamsValue);

  // Hooks for descendants.
  virtual void PrepareImage(Integer Index) {}
  virtual void DoImageSelect(Integer Index) {}
  virtual bool HasImageIDRequest() { return false; }
  virtual void DoImageIDRequest(TObject* Sender, Integer Index, TIOParams* Params, TZVBitmap*& Bitmap, Integer ID);

  // The list's lock, for a browser whose own lock must always be taken after it.
  TCriticalSection* ListLock() const { return FLock.get(); }
  IZVMultiImageView* OwnerBrowser() const { return FOwnerBrowser; }
  void SetOwnerBrowser(IZVMultiImageView* Browser) { FOwnerBrowser = Browser; }

  bool KeepParams = true;
  TColor DefaultBackground = 0xFF000005;  // the platform's window colour
  bool Modified = false;
  TZVMultiBitmapChangeEvent OnChange;
  TZVProgressEvent OnProgress;

 protected:
  // Reports a change of position Index (-1: the whole list).
  void ReportChange(Integer Index);
  bool ValidIndex(Integer Index);
  void EnsureImageLoaded(Integer Index);
  void StoreBitmap(Integer Index, TZVBitmap* Bitmap);
  void RecordExifDate(TZVImageInfo* Info, TIOParams* Params);
  TZVBitmap* LendForChange(Integer Index);

  std::unique_ptr<TCriticalSection> FLock;
  std::vector<std::unique_ptr<TZVImageInfo>> FImages;
  std::unique_ptr<TZVVirtualImageList> FStore;
  std::unique_ptr<TIOMultiParams> FMultiParams;
  bool FUseTemporaryFile = true;
  Integer FImageCacheSize = 10;
  Integer FUpdateCount = 0;
  bool FUpdatePending = true;
  IZVMultiImageView* FOwnerBrowser = nullptr;
};

// The class callers create.
class TZVMultiBitmap : public TZVCustomMultiBitmap {
 public:
  using TZVCustomMultiBitmap::TZVCustomMultiBitmap;
};
