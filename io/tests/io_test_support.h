// Fixtures shared by the input/output component's tests: a small view of the tests' own, a
// plug-in format the tests register, images and temporary folders.
#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include "Classes.h"
#include "Forms.h"
#include "Messages.h"
#include "radudizio.h"
#include "zvview.h"
#include "zvxBitmaps.h"

namespace iotest {

// The plug-in format: "TPI1", width and height (32-bit little-endian), then B, G, R per pixel.
constexpr TZVFileFormat kPlugIn = TZVFileFormat(9001);
struct TPlugInControl {
  std::atomic<bool> BlockReading{false};  // the reader and the writer wait until the caller stops them
  std::atomic<bool> ReaderStarted{false};
  std::atomic<bool> FailWriting{false};   // the writer sets the abort flag half-way
  std::atomic<bool> ThrowWriting{false};  // the writer raises half-way
  std::atomic<Integer> WrittenFormat{-1};
  std::atomic<bool> WrittenWithAlpha{false};
};
TPlugInControl& PlugIn();
void ResetPlugIn();
void RegisterPlugIn();

// A view of the tests: its own image, and the messages of worker threads turned into events
// on its thread.
class TTestView : public TZVView {
 public:
  explicit TTestView(TComponent* Owner) : TZVView(Owner), Image(std::make_unique<TZVBitmap>()) {}
  ~TTestView() override { Image.reset(); }
  TZVBitmap* GetImageBitmap() override { return Image.get(); }
  TZVBitmap* GetAlphaChannel() override { return Image->GetAlphaChannel(); }
  bool HasAlphaChannel() override { return Image->HasAlphaChannel(); }
  void RemoveAlphaChannel(bool Merge) override { Image->RemoveAlphaChannel(Merge, 0); }
  void BeginPaintLock() override {}
  void EndPaintLock() override {}
  void EndPaintLockQuietly() override {}
  void Update() override { ++Updates; }
  void ImageChange(Integer Kind) override {
    ++ImageChanges;
    LastChangeKind = Kind;
  }
  void WndProc(TMessage& Message) override {
    switch (Message.Msg) {
      case ZVM_IOUPDATE: ++PostedUpdates; AllOnUIThread &= IsUIThread(); return;
      case ZVM_IOPROGRESS: Progress.push_back(Integer(Message.WParam)); AllOnUIThread &= IsUIThread(); return;
      case ZVM_IOFINISHWORK: ++Finishes; AllOnUIThread &= IsUIThread(); return;
      default: TZVView::WndProc(Message);
    }
  }
  std::unique_ptr<TZVBitmap> Image;
  Integer Updates = 0, ImageChanges = 0, LastChangeKind = -1, PostedUpdates = 0, Finishes = 0;
  std::vector<Integer> Progress;
  bool AllOnUIThread = true;
};

// A 24-bit image with a gradient (and, when asked, an alpha plane with a ramp).
std::unique_ptr<TZVBitmap> MakeImage(Integer Width, Integer Height, TZVPixelFormat Format = zv24RGB,
                                     bool WithAlpha = false);
// Whether two images hold the same size, format and pixels (alpha planes included).
bool SameImage(TZVBitmap& A, TZVBitmap& B);

// A fresh folder under the system's temporary folder, removed with the object.
class TTempFolder {
 public:
  TTempFolder();
  ~TTempFolder();
  std::string Path(const std::string& Name) const { return (FPath / Name).string(); }
  WideString WPath(const std::string& Name) const;
  std::filesystem::path Root() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

std::vector<Byte> ReadFileBytes(const std::string& Name);
void WriteFileBytes(const std::string& Name, const std::vector<Byte>& Bytes);

// Counts the finishes of a component.
struct TFinishCounter {
  std::atomic<Integer> Count{0};
  std::atomic<Integer> LastPercent{-1};
  std::atomic<bool> HundredBeforeEachFinish{true};
  void Attach(TRadudizIO& IO) {
    IO.OnFinishWork = [this](TObject*) {
      ++Count;
      if (LastPercent != 100) HundredBeforeEachFinish = false;
      LastPercent = -1;
    };
    IO.OnProgress = [this](TObject*, Integer Percent) { LastPercent = Percent; };
  }
};

// A placeable WMF of 100 x 50 (at 96 dpi): a red rectangle without outline over its left half.
// Other bounds may be given (0 x 0: no size).
std::vector<Byte> RedLeftHalfWmf(Integer Width = 100, Integer Height = 50);
// An EMF of 100 x 50 device pixels with a blue rectangle over its right half; Dual makes it an
// EMF+ metafile that carries its drawing as EMF records too.
std::vector<Byte> BlueRightHalfEmf(bool Dual = false);

// Pictures of 16 bits a pixel, pixel (x, y) of the colour Colour(x, y) cut to its bits: a BMP of
// 5-5-5 (or of 5-6-5 through bit fields) and an uncompressed Targa of 5-5-5.
std::vector<Byte> MakeBMP16(Integer Width, Integer Height, bool Is565, const std::function<TRGB(Integer, Integer)>& Colour);
std::vector<Byte> MakeTGA16(Integer Width, Integer Height, const std::function<TRGB(Integer, Integer)>& Colour);

// A GIF of one frame of W x H indexes into Table (2^n entries) with a transparency flag naming
// Transparent (none when -1).
std::vector<Byte> MakeGIF(Integer W, Integer H, const std::vector<TRGB>& Table, const std::vector<Byte>& Indexes,
                          Integer Transparent);

// ffmpeg and ffprobe as peers of the video tests: whether they are installed, a command run
// through the shell (true when it exits with 0), and frame K of a clip as ffmpeg decodes it,
// as top-down blue, green, red rows (empty when ffmpeg fails).
bool HaveFfmpeg();
bool RunCommand(const std::string& Command);
std::vector<Byte> FfmpegFrameBGR(const std::string& Clip, Integer K, const std::string& Scratch);
// ffprobe's count of decoded frames of the clip's first video stream (-1 when it fails).
Integer FfprobeFrameCount(const std::string& Clip);
// The largest difference of one channel between a zv24RGB image and top-down BGR rows (-1 when
// the sizes differ).
Integer MaxChannelDifference(TZVBitmap& Image, const std::vector<Byte>& BGR);

// A memory stream's bytes.
inline std::vector<Byte> BytesOf(TMemoryStream& S) {
  const Byte* p = static_cast<const Byte*>(S.Memory());
  return std::vector<Byte>(p, p + S.Size());
}

// Io loads the file of these bytes, as a file of Type (unknown: found by its contents).
inline void Load(TRadudizIO& Io, const std::vector<Byte>& File, TZVFileFormat Type = zvfUnknown) {
  TMemoryStream s;
  s.WriteBuffer(File.data(), Int64(File.size()));
  s.SetPosition(0);
  ASSERT_TRUE(Io.LoadFromStream(&s, Type)) << Io.LastError();
}

}  // namespace iotest
