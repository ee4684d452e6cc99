// Loading, saving and probing by name, stream and memory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include "StrUtils.h"
#include "hyzvutils.h"
#include "io_registry_walk.h"
#include "io_test_support.h"
#include "radudizproc_view.h"
#include "zvdialogfilter.h"
#include "zvfilebuf.h"
#include "zvformatdetect.h"
#include "zvlayersfile.h"
#include "zvioparams.h"
#include "zvlastreason.h"
#include "zvmarkers.h"
#include "zvscopeexit.h"
#include "zvtestpipe.h"
#include "zvtestsupport.h"
#include "zvtestunprivileged.h"

using namespace iotest;

namespace {
std::vector<Byte> Encode(TZVBitmap& Image, TZVFileFormat Format) {
  TRadudizIO io(nullptr);
  io.AttachBitmap(&Image);
  TMemoryStream ms;
  io.SaveToStream(&ms, Format);
  EXPECT_FALSE(io.Aborting());
  const Byte* p = static_cast<const Byte*>(ms.Memory());
  return std::vector<Byte>(p, p + ms.Size());
}

}  // namespace

struct DispatchFixture : ::testing::Test {
  void SetUp() override { ResetPlugIn(); }
  TTempFolder Dir;
};


TEST(FileTypeForSaving, ExtensionTable) {
  struct Case {
    const char* Name;
    bool AllowAVI;
    Integer Want;
  };
  const Case cases[] = {
      {"a.jpg", false, zvfJPEG}, {"a.JPEG", false, zvfJPEG}, {"a.jp2", false, zvfJP2},   {"a.j2c", false, zvfJ2K},
      {"a.pcx", false, zvfPCX},  {"a.dcx", false, zvfDCX},   {"a.gif", false, zvfGIF},   {"a.g3n", false, zvfTIFF},
      {"a.png", false, zvfPNG},  {"a.rle", false, zvfBMP},   {"a.win", false, zvfTGA},   {"a.pgm", false, zvfPXM},
      {"a.ico", false, zvfICO},  {"a.wbmp", false, zvfWBMP}, {"a.eps", false, zvfPS},    {"a.psb", false, zvfPSD},
      {"a.jxr", false, zvfHDP},  {"a.dds", false, zvfDDS},   {"a.heic", false, zvfHEIF}, {"a.webp", false, zvfWEBP},
      {"a.v2", false, zvfDICOM}, {"a.all", false, zvfALL},   {"a.lyr", false, zvfRUZ},   {"a.cur", false, zvfCUR},
      {"a.emf", false, zvfEMF},  {"a.wmf", false, zvfWMF},   {"a.duz", false, zvfDUZ},   {"a.svg", false, zvfSVG},
      {"a.nef", false, zvfRAW},  {"a.avi", false, 0},        {"a.avi", true, zvfAVI},    {"a", false, 0},
      {"a.xyz", false, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FileTypeForSaving(c.Name, c.AllowAVI), c.Want) << c.Name;
  // PDF only when the registry can write it by that id.
  EXPECT_EQ(FileTypeForSaving("a.pdf", false), FindFileFormatInfo(zvfPDF) ? zvfPDF : zvfUnknown);
}

TEST_F(DispatchFixture, RoundTripsThroughEveryWayInForTheBuiltInFormats) {
  auto img = MakeImage(13, 7);
  for (TZVFileFormat f : {zvfBMP, zvfPNG, zvfPXM}) {
    SCOPED_TRACE(Integer(f));
    const std::string ext = f == zvfBMP ? "bmp" : f == zvfPNG ? "png" : "ppm";
    TRadudizIO io(nullptr);
    TFinishCounter fin;
    fin.Attach(io);
    io.AttachBitmap(img.get());
    io.SaveToFile(Dir.WPath("a." + ext));
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(io.GetParams()->FileType, f);
    EXPECT_EQ(fin.Count, 1);

    TRadudizIO in(nullptr);
    TFinishCounter fin2;
    fin2.Attach(in);
    EXPECT_TRUE(in.LoadFromFile(Dir.WPath("a." + ext)));
    EXPECT_TRUE(SameImage(*in.WorkBitmap(), *img));
    EXPECT_EQ(in.GetParams()->FileType, f);
    EXPECT_EQ(in.GetParams()->FileName, Dir.WPath("a." + ext));
    EXPECT_EQ(fin2.Count, 1);
    EXPECT_TRUE(fin2.HundredBeforeEachFinish);

    const std::vector<Byte> bytes = ReadFileBytes(Dir.Path("a." + ext));
    TRadudizIO m(nullptr);
    EXPECT_TRUE(m.LoadFromMemory(bytes.data(), Integer(bytes.size())));  // detected from content
    EXPECT_TRUE(SameImage(*m.WorkBitmap(), *img));
    EXPECT_TRUE(m.ProbeFile(Dir.WPath("a." + ext)));
    EXPECT_EQ(m.GetParams()->Width, 13);
    EXPECT_TRUE(m.LoadFromFileByContent(Dir.WPath("a." + ext)));
  }
}

// The formats whose load is their codec's reader alone share one load: by name, by type and from
// a stream each comes back with its type, its name (none for a stream), one finish, and the
// resolution rule of its row (DICOM and the wireless bitmap keep their pixels as stored).
TEST_F(DispatchFixture, CodecReadFormatsLoadThroughTheirRowsCodec) {
  struct TCase {
    TZVFileFormat Type;
    const char* Ext;
    TZVPixelFormat Format;
  };
  const TCase cases[] = {{zvfTGA, "tga", zv24RGB}, {zvfICO, "ico", zv24RGB},   {zvfPXM, "ppm", zv24RGB},
                         {zvfWBMP, "wbmp", zv1g},   {zvfDCX, "dcx", zv24RGB},  {zvfJ2K, "j2k", zv24RGB},
                         {zvfDICOM, "dcm", zv8g}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Ext);
    auto img = MakeImage(13, 7, c.Format);
    TRadudizIO out(nullptr);
    out.AttachBitmap(img.get());
    out.GetParams()->DpiX = out.GetParams()->DpiY = 96;
    out.SaveToFile(Dir.WPath(std::string("a.") + c.Ext), c.Type);
    ASSERT_FALSE(out.Aborting()) << out.LastError();
    for (int way = 0; way < 2; ++way) {
      TRadudizIO in(nullptr);
      TFinishCounter fin;
      fin.Attach(in);
      in.SetAutoAdjustDPI(true);
      in.GetParams()->DpiX = 1;
      bool loaded = false;
      TFileStream file(Dir.Path(std::string("a.") + c.Ext), fmOpenRead);
      if (way == 0) loaded = in.LoadFromFile(Dir.WPath(std::string("a.") + c.Ext));
      else loaded = in.LoadFromStream(&file, c.Type);
      ASSERT_TRUE(loaded) << in.LastError();
      EXPECT_EQ(in.WorkBitmap()->Width(), 13);
      EXPECT_EQ(in.WorkBitmap()->Height(), 7);
      EXPECT_EQ(in.GetParams()->FileType, c.Type);
      EXPECT_EQ(in.GetParams()->FileName, way == 0 ? Dir.WPath(std::string("a.") + c.Ext) : WideString());
      EXPECT_EQ(fin.Count, 1);
      // A resolution the file leaves unset is the default, DICOM's too: not what the params held.
      EXPECT_GE(in.GetParams()->DpiX, 2);
    }
  }
}

TEST_F(DispatchFixture, FamiliesWithoutACodecFailCleanlyNamingTheFormat) {
  auto img = MakeImage(4, 4);
  const TZVFileFormat families[] = {zvfTIFF, zvfGIF, zvfJPEG, zvfPCX, zvfICO, zvfTGA, zvfPXM,
                                    zvfJP2,  zvfJ2K, zvfWBMP, zvfDCX, zvfPSD, zvfDICOM};
  for (TZVFileFormat f : families) {
    TZVFileFormatInfo* info = FindFileFormatInfo(f);
    ASSERT_NE(info, nullptr) << f;
    if (info->ReadProc || info->WriteProc) continue;  // its codec has arrived
    SCOPED_TRACE(info->Description);
    const std::string name = Dir.Path("x." + info->DefaultExtension);
    WriteFileBytes(name, {1, 2, 3});
    TRadudizIO io(nullptr);
    TFinishCounter fin;
    fin.Attach(io);
    io.AttachBitmap(img.get());
    EXPECT_FALSE(io.LoadFromFileOfType(Utf8ToUtf16(name), f));
    EXPECT_TRUE(io.Aborting());
    EXPECT_NE(io.LastError().find(info->Description), std::string::npos) << io.LastError();
    EXPECT_EQ(fin.Count, 1);

    const std::string out = Dir.Path("out." + info->DefaultExtension);
    io.SaveToFile(Utf8ToUtf16(out), f);
    EXPECT_TRUE(io.Aborting());
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_NE(io.LastError().find(info->Description), std::string::npos);
    EXPECT_EQ(fin.Count, 2);

    TMemoryStream ms;
    io.SaveToStream(&ms, f);
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(ms.Size(), 0);
    EXPECT_EQ(fin.Count, 3);
    EXPECT_TRUE(SameImage(*img, *MakeImage(4, 4)));
  }
}

TEST_F(DispatchFixture, FailuresEndWithOneFinish) {
  auto img = MakeImage(4, 4);
  WriteFileBytes(Dir.Path("junk.qqq"), {9, 9, 9, 9});
  WriteFileBytes(Dir.Path("photo.avi"), {0, 0, 0, 0});
  WriteFileBytes(Dir.Path("clip.mpg"), {0, 0, 0, 0});
  const std::vector<Byte> bmp = Encode(*img, zvfBMP);
  WriteFileBytes(Dir.Path("bmp-in-disguise.png"), bmp);
  WriteFileBytes(Dir.Path("jpeg-in-disguise.png"), {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'});
  struct Case {
    const char* What;
    std::function<bool(TRadudizIO&)> Call;
    bool Result;
    bool Raises;
  };
  const Case cases[] = {
      {"empty name", [](TRadudizIO& io) { return io.LoadFromFile(u""); }, false, false},
      {"unknown content", [&](TRadudizIO& io) { return io.LoadFromFile(Dir.WPath("junk.qqq"), true); }, false, false},
      {"missing file", [&](TRadudizIO& io) { return io.LoadFromFile(Dir.WPath("none.bmp")); }, false, true},
      {"avi", [&](TRadudizIO& io) { return io.LoadFromFile(Dir.WPath("photo.avi")); }, false, false},
      {"video", [&](TRadudizIO& io) { return io.LoadFromFile(Dir.WPath("clip.mpg")); }, false, false},
      {"web address", [](TRadudizIO& io) { return io.LoadFromFile(u"https://127.0.0.1:1/a.png"); }, false, false},
      {"retry finds BMP", [&](TRadudizIO& io) { return io.LoadFromFile(Dir.WPath("bmp-in-disguise.png"), true); },
       true, false},
      {"retry finds JPEG", [&](TRadudizIO& io) { return io.LoadFromFile(Dir.WPath("jpeg-in-disguise.png"), true); },
       // The JPEG reader refuses the truncated file through the abort flag; it raises nothing.
       false, false},
      // The PNG reader refuses the BMP through the abort flag; it raises nothing.
      {"no retry", [&](TRadudizIO& io) { return io.LoadFromFile(Dir.WPath("bmp-in-disguise.png"), false); }, false,
       false},
      {"typed 0", [&](TRadudizIO& io) { return io.LoadFromFileTyped(Dir.WPath("junk.qqq"), zvfUnknown); }, false, false},
      {"empty memory", [](TRadudizIO& io) { return io.LoadFromMemory(nullptr, 0); }, false, false},
      {"probe junk", [&](TRadudizIO& io) { return io.ProbeFile(Dir.WPath("junk.qqq")); }, false, false},
      {"probe damaged", [&](TRadudizIO& io) { return io.ProbeFileOfType(Dir.WPath("junk.qqq"), zvfPNG); }, false, false},
      {"no writer", [&](TRadudizIO& io) { io.SaveToFile(Dir.WPath("out.cur")); return !io.Aborting(); }, false, false},
      {"unknown stream", [](TRadudizIO& io) { TMemoryStream ms; ms.WriteBuffer("zz", 2); ms.SetPosition(0);
                                              return io.LoadFromStream(&ms); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TRadudizIO io(nullptr);
    TFinishCounter fin;
    fin.Attach(io);
    io.AttachBitmap(img.get());
    bool result = !c.Result;
    if (c.Raises) {
      EXPECT_ANY_THROW(result = c.Call(io));
    } else {
      result = c.Call(io);
      EXPECT_EQ(result, c.Result);
    }
    EXPECT_EQ(io.Aborting(), !c.Result);
    EXPECT_EQ(fin.Count, 1);
    EXPECT_TRUE(fin.HundredBeforeEachFinish);
    if (!c.Result) {
      EXPECT_FALSE(io.LastError().empty());
    }
  }
  EXPECT_FALSE(std::filesystem::exists(Dir.Path("out.cur")));
}

// The readers whose contract is the abort flag report a cut or damaged file alike, through every
// way in: the load and the probe return false without raising, Aborting is set and LastError says
// what failed (the load's text names the format; the reader's own reason goes with it). A GIF cut
// inside its image data is the one difference their contracts make: its end counts as the
// trailer, and the frame keeps what was decoded.
TEST_F(DispatchFixture, JPEGTIFFAndGIFReportBadDataTheSameWay) {
  auto img = MakeImage(40, 30);
  const struct {
    const char* Name;
    std::function<void(std::vector<Byte>&)> Apply;
    bool GIFReads;
  } damages[] = {
      {"cut after 10 bytes", [](std::vector<Byte>& F) { F.resize(10); }, false},
      {"cut after 24 bytes", [](std::vector<Byte>& F) { F.resize(24); }, false},
      {"cut in the middle", [](std::vector<Byte>& F) { F.resize(F.size() / 2); }, true},
      {"signature destroyed", [](std::vector<Byte>& F) { std::fill_n(F.begin(), 4, Byte(0)); }, false},
  };
  for (const TZVFileFormat f : {zvfJPEG, zvfTIFF, zvfGIF}) {
    const std::string format = FindFileFormatInfo(f)->Description;
    for (const auto& d : damages) {
      SCOPED_TRACE(format + ", " + d.Name);
      std::vector<Byte> file = Encode(*img, f);
      d.Apply(file);
      WriteFileBytes(Dir.Path("damaged"), file);
      TRadudizIO io(nullptr);
      TZVMemStream s(file.data(), Integer(file.size()));
      bool loaded = f == zvfGIF && d.GIFReads;
      EXPECT_NO_THROW(loaded = io.LoadFromStream(&s, f));
      if (f == zvfGIF && d.GIFReads) {
        EXPECT_TRUE(loaded) << io.LastError();
        continue;
      }
      EXPECT_FALSE(loaded);
      EXPECT_TRUE(io.Aborting());
      EXPECT_EQ(io.LastError().rfind(format + ": reading", 0), 0u) << io.LastError();
      EXPECT_NO_THROW(loaded = io.LoadFromFileOfType(Dir.WPath("damaged"), f));
      EXPECT_FALSE(loaded);
      EXPECT_TRUE(io.Aborting());
      EXPECT_EQ(io.LastError().rfind(format + ": reading", 0), 0u) << io.LastError();
      TZVMemStream again(file.data(), Integer(file.size()));
      bool probed = true;
      EXPECT_NO_THROW(probed = io.ProbeStream(&again, f));
      EXPECT_FALSE(probed);
      EXPECT_TRUE(io.Aborting());
      EXPECT_FALSE(io.LastError().empty());
    }
  }
}

// Whatever the reader's failure rule, a failed open by name leaves a LastError that names the file
// and says why after the general text, whether the load raised or returned false.
TEST_F(DispatchFixture, AFailedOpenNamesTheFileAndTheReason) {
  auto img = MakeImage(40, 30);
  for (Integer i = 0; i < GetFileFormatCount(); ++i) {
    const TZVFileFormatInfo* info = GetFileFormatInfo(i);
    const TZVFileFormat f = info->FileType;
    if (!info->InternalFormat) continue;
    if (WrittenFromAView(f) || !info->WriteProc || !info->ReadProc) continue;
    std::vector<Byte> whole;
    {
      TRadudizIO w(nullptr);
      w.AttachBitmap(img.get());
      TMemoryStream ms;
      w.SaveToStream(&ms, f);
      if (w.Aborting() || ms.Size() < 40) continue;  // written only with peers this machine lacks
      const Byte* p = static_cast<const Byte*>(ms.Memory());
      whole.assign(p, p + ms.Size());
    }
    for (const size_t keep : {size_t(20), whole.size() / 2}) {
      const std::string name = Dir.Path("cut-" + std::to_string(keep) + "." + info->DefaultExtension);
      SCOPED_TRACE(name);
      WriteFileBytes(name, std::vector<Byte>(whole.begin(), whole.begin() + Int64(keep)));
      TRadudizIO io(nullptr);
      bool loaded = false;
      try {
        loaded = io.LoadFromFile(Utf8ToUtf16(name), false);
      } catch (const std::exception&) {
      }
      if (loaded) continue;  // the format keeps what a cut file holds
      const std::string general = info->Description + ": reading \"" + name + "\" failed or was stopped (";
      EXPECT_EQ(io.LastError().rfind(general, 0), 0u) << io.LastError();
      EXPECT_GT(io.LastError().size(), general.size() + 3) << io.LastError();
    }
  }
}

// Every kind of file that does not open, opened as the tool opens (by name, retried by content):
// LastError names the file and gives a reason after the general text.
TEST_F(DispatchFixture, EveryFailedOpenNamesTheFileAndAReason) {
  auto img = MakeImage(40, 30);
  const auto cut = [&](TZVFileFormat F, size_t Keep) {
    std::vector<Byte> f = Encode(*img, F);
    f.resize(std::min(f.size(), Keep));
    return f;
  };
  std::filesystem::create_directory(Dir.Path("folder"));
  std::filesystem::create_directory(Dir.Path("folder.jpg"));
  const struct {
    const char* Name;
    std::vector<Byte> Bytes;  // not written for the missing file and the folders
    bool Write;
    const char* Reason;       // a part of the text after the general one; "" when any will do
  } cases[] = {
      {"unknown.bin", std::vector<Byte>(64, Byte(0x5A)), true, "is not recognised: its content matches no known format"},
      {"unknown.jpg", std::vector<Byte>(64, Byte(0x5A)), true, ""},
      {"cut.jpg", cut(zvfJPEG, 300), true, ""},
      {"cut.tif", cut(zvfTIFF, 40), true, ""},
      {"cut.png", cut(zvfPNG, 60), true, ""},
      {"cut.jp2", cut(zvfJP2, 120), true, ""},
      {"empty.dat", {}, true, "is not recognised: the file is empty"},
      {"empty.png", {}, true, ""},
      {"missing.xyz", {}, false, "is not recognised: the file does not exist"},
      {"missing", {}, false, "is not recognised: the file does not exist"},
      {"missing.png", {}, false, ""},
      {"folder", {}, false, "is not recognised: it is a folder, not a file"},
      {"folder.jpg", {}, false, ""},
  };
  for (const auto& c : cases) {
    const std::string name = Dir.Path(c.Name);
    SCOPED_TRACE(name);
    if (c.Write) WriteFileBytes(name, c.Bytes);
    for (const bool retry : {true, false}) {
      TRadudizIO io(nullptr);
      bool loaded = true;
      try {
        loaded = io.LoadFromFile(Utf8ToUtf16(name), retry);
      } catch (const std::exception&) {
        loaded = false;
      }
      EXPECT_FALSE(loaded);
      const std::string text = io.LastError();
      EXPECT_NE(text.find("\"" + name + "\""), std::string::npos) << text;
      if (retry && *c.Reason) {
        EXPECT_NE(text.find(c.Reason), std::string::npos) << text;
      }
      // The general text ends in " failed or was stopped (<why>)" or " is not recognised: <why>".
      const size_t general = text.find(" is not recognised: ") != std::string::npos ? text.find(" is not recognised: ") + 20
                             : text.find(" failed or was stopped (") != std::string::npos
                                 ? text.find(" failed or was stopped (") + 24
                                 : std::string::npos;
      ASSERT_NE(general, std::string::npos) << text;
      EXPECT_GT(text.size(), general + 5) << text;
    }
    // Opened by content, as the thumbnails and the open dialog's preview do.
    TRadudizIO io(nullptr);
    try {
      EXPECT_FALSE(io.LoadFromFileByContent(Utf8ToUtf16(name)));
    } catch (const std::exception&) {
    }
    EXPECT_NE(io.LastError().find("\"" + name + "\""), std::string::npos) << io.LastError();
  }
  // A stream has no name: the reason alone.
  TRadudizIO io(nullptr);
  TMemoryStream ms;
  ms.WriteBuffer("zz", 2);
  ms.SetPosition(0);
  EXPECT_FALSE(io.LoadFromStream(&ms));
  EXPECT_EQ(io.LastError(), "The format of the stream is not recognised: its content matches no known format");
}

// A name that leads to no regular file (a named pipe, a socket, a device, also behind a link)
// holds no picture: detection and loading refuse it at once and say why. Nothing opens it in a way
// that waits (a pipe's open() waits for a writer) or reads a device that has no end.
TEST_F(DispatchFixture, NamesOfNoRegularFileAreRefusedAtOnceWithTheReason) {
  zvtest::TPipeWatch pipe(Dir.Path("fifo.jpg"));
  std::vector<std::string> names =
      zvtest::NamesOfNoRegularFile(pipe, Dir.Path("fifo-link.png"), "/dev/zero", Dir.Path("zero.png"));
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const std::string sockName = Dir.Path("socket.bmp");
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  if (sock >= 0 && sockName.size() < sizeof(at.sun_path)) {
    std::memcpy(at.sun_path, sockName.c_str(), sockName.size() + 1);
    if (::bind(sock, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) == 0) names.push_back(sockName);
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const WideString wide = Utf8ToUtf16(name);
    for (const Integer mode : {0, 1, 2}) {
      EXPECT_EQ(DetectFileFormat(wide, mode), zvfUnknown) << mode;
      EXPECT_EQ(ZVLastReason(), "it is not a regular file") << mode;
    }
    // Counting frames asks the video player too, which opens the name itself.
    EXPECT_LE(GetFileFrameCount(name), 1);
    const auto openNarrow = [&] { TFileStream f(name, fmOpenRead | fmShareDenyWrite); };
    const auto openWide = [&] { TZVWideFileStream f(wide, fmOpenRead); };
    EXPECT_THROW(openNarrow(), EFNotRegularFile);
    EXPECT_THROW(openWide(), EFNotRegularFile);
    // By the extension, by the extension and then the content, by the content.
    for (const Integer how : {0, 1, 2}) {
      TRadudizIO io(nullptr);
      bool loaded = true;
      try {
        loaded = how == 2 ? io.LoadFromFileByContent(wide) : io.LoadFromFile(wide, how == 1);
      } catch (const std::exception&) {
        loaded = false;
      }
      EXPECT_FALSE(loaded) << how;
      EXPECT_TRUE(io.Aborting()) << how;
      EXPECT_NE(io.LastError().find("\"" + name + "\""), std::string::npos) << io.LastError();
      EXPECT_NE(io.LastError().find("not a regular file"), std::string::npos) << io.LastError();
    }
  }
  if (sock >= 0) ::close(sock);
  EXPECT_FALSE(pipe.Stuck()) << "a reader waited on the named pipe";
}

// A stream that fails partway (a disk or a network gone) gives its own reason, also where a C
// library reads it through a callback that must not raise.
TEST_F(DispatchFixture, AStreamThatFailsPartwayGivesItsReason) {
  struct TFailingStream : TMemoryStream {
    Int64 Read(void* Buffer, Int64 Count) override {
      if (Position() + Count > 200) throw EReadError("the device went away");
      return TMemoryStream::Read(Buffer, Count);
    }
  };
  auto img = MakeImage(60, 40);
  for (const TZVFileFormat f : {zvfPNG, zvfJPEG, zvfJP2}) {
    SCOPED_TRACE(FindFileFormatInfo(f)->Description);
    const std::vector<Byte> file = Encode(*img, f);
    TFailingStream s;
    s.WriteBuffer(file.data(), Int64(file.size()));
    s.SetPosition(0);
    TRadudizIO io(nullptr);
    bool loaded = true;
    try {
      loaded = io.LoadFromStream(&s, f);
    } catch (const std::exception&) {
      loaded = false;
    }
    EXPECT_FALSE(loaded && !io.Aborting());
    EXPECT_NE(io.LastError().find("the device went away"), std::string::npos) << io.LastError();
  }
}

// A target that fails partway (a full disk) gives its reason in LastError, also where a C library
// writes it through a callback that must not raise and the writer stops by the abort flag.
TEST_F(DispatchFixture, ATargetThatFailsPartwayGivesItsReason) {
  struct TFailingStream : TMemoryStream {
    Int64 Write(const void* Buffer, Int64 Count) override {
      if (Position() + Count > 100) throw EWriteError("the disk is full");
      return TMemoryStream::Write(Buffer, Count);
    }
  };
  auto img = MakeImage(60, 40);
  for (const TZVFileFormat f : {zvfPNG, zvfJPEG, zvfJP2}) {
    SCOPED_TRACE(FindFileFormatInfo(f)->Description);
    TRadudizIO io(nullptr);
    io.AttachBitmap(img.get());
    TFailingStream s;
    try {
      io.SaveToStream(&s, f);
    } catch (const std::exception&) {
    }
    EXPECT_TRUE(io.Aborting());
    EXPECT_NE(io.LastError().find("the disk is full"), std::string::npos) << io.LastError();
  }
}

// A full file system is called so: the system's reason reaches LastError (or the raised error).
TEST_F(DispatchFixture, AFullDiskIsCalledAFullDisk) {
  struct stat dev {};
  if (::stat("/dev/full", &dev) != 0 || !S_ISCHR(dev.st_mode)) GTEST_SKIP() << "no /dev/full on this system";
  auto img = MakeImage(60, 40);
  for (const TZVFileFormat f : {zvfPNG, zvfJPEG, zvfJP2, zvfBMP, zvfTIFF, zvfGIF, zvfPCX, zvfTGA, zvfPXM, zvfICO,
                                zvfPSD, zvfPS, zvfPDF, zvfWBMP, zvfDCX}) {
    SCOPED_TRACE(FindFileFormatInfo(f) ? FindFileFormatInfo(f)->Description : std::to_string(f));
    TRadudizIO io(nullptr);
    io.AttachBitmap(img.get());
    std::string text;
    try {
      TFileStream full("/dev/full", fmOpenWrite);
      io.SaveToStream(&full, f);
    } catch (const std::exception& e) {
      text = e.what();
    }
    EXPECT_TRUE(io.Aborting());
    text += " | " + io.LastError();
    EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
  }
}

TEST_F(DispatchFixture, StreamSavesTakeTheLoadedTypeElseJPEG) {
  auto img = MakeImage(5, 5);
  const std::vector<Byte> png = Encode(*img, zvfPNG);
  TRadudizIO io(nullptr);
  ASSERT_TRUE(io.LoadFromMemory(png.data(), Integer(png.size())));
  TMemoryStream ms;
  io.SaveToStream(&ms);
  ASSERT_GT(ms.Size(), 8);
  EXPECT_EQ(static_cast<const Byte*>(ms.Memory())[1], 'P');

  TRadudizIO fresh(nullptr);
  fresh.AttachBitmap(img.get());
  TMemoryStream js;
  fresh.SaveToStream(&js);
  if (!FindFileFormatInfo(zvfJPEG)->WriteProc) {
    EXPECT_TRUE(fresh.Aborting());
    EXPECT_NE(fresh.LastError().find("JPEG"), std::string::npos);
  }
}

// The writer puts each comment on a line of its own: a small picture with 20,000 comments is saved
// with a header of some 80 KB, past the tokens the content test looks at, and reopens by its name
// as it was saved, comments and all.
TEST_F(DispatchFixture, APictureWithManyCommentsSavedAsPPMReopens) {
  auto img = MakeImage(11, 17);
  TRadudizIO io(nullptr);
  io.AttachBitmap(img.get());
  for (Integer i = 0; i < 20000; ++i) io.GetParams()->PXM_Comments.Add("");
  io.SaveToFile(Dir.WPath("many.ppm"));
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  TRadudizIO in(nullptr);
  ASSERT_TRUE(in.LoadFromFile(Dir.WPath("many.ppm"))) << in.LastError();
  EXPECT_EQ(in.GetParams()->PXM_Comments.Count(), 20000);
  const TZVBitmap* back = in.WorkBitmap();
  ASSERT_EQ(back->Width(), 11);
  ASSERT_EQ(back->Height(), 17);
  for (Integer y = 0; y < 17; ++y)
    EXPECT_EQ(std::memcmp(back->constScanLine(y), img->constScanLine(y), 11 * 3), 0) << y;
}

// Graymaps whose comments hold zero bytes open by their name and, under a name that says nothing,
// by their content; one with as many empty comment lines as a header may keep opens by its name.
// What was read is saved and reopens, comments and all.
TEST_F(DispatchFixture, PGMCommentsOpenByNameAndContentAndReopenAfterASave) {
  const std::string samples("\x00\x40\x80\x00\xFF\x10", 6);
  constexpr Integer kMostLines = (64 << 20) / 32;
  std::string most = "P5\n";
  for (Integer i = 0; i < kMostLines; ++i) most += "#\n";
  const struct {
    const char* Name;
    std::string File;
    Integer Comments;
  } cases[] = {
      {"zero.pgm", "P5\n" + std::string("# a\0b\n", 6) + "3 2 255\n" + samples, 1},
      // Among plain samples a comment counts as a sample of 0.
      {"plain.pgm", "P2\n3 2 255\n0 64 128\n" + std::string("# \0\0\n", 5) + "255 16\n", 0},
      {"most.pgm", most + "3 2 255\n" + samples, kMostLines},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::ofstream(Dir.Path(c.Name), std::ios::binary) << c.File;
    TRadudizIO byName(nullptr), byContent(nullptr), again(nullptr);
    std::vector<TRadudizIO*> read{&byName, &again};
    ASSERT_TRUE(byName.LoadFromFile(Dir.WPath(c.Name))) << byName.LastError();
    if (c.Comments < kMostLines) {  // the content test looks at the first 501 tokens only
      std::ofstream(Dir.Path("picture.dat"), std::ios::binary) << c.File;
      ASSERT_TRUE(byContent.LoadFromFileByContent(Dir.WPath("picture.dat"))) << byContent.LastError();
      EXPECT_EQ(byContent.GetParams()->FileType, zvfPXM);
      read.push_back(&byContent);
    }
    byName.SaveToFile(Dir.WPath("again.pgm"));
    ASSERT_FALSE(byName.Aborting()) << byName.LastError();
    ASSERT_TRUE(again.LoadFromFile(Dir.WPath("again.pgm"))) << again.LastError();
    for (TRadudizIO* io : read) {
      EXPECT_EQ(io->GetParams()->PXM_Comments.Count(), c.Comments);
      const TZVBitmap* b = io->WorkBitmap();
      ASSERT_EQ(b->Width(), 3);
      ASSERT_EQ(b->Height(), 2);
      for (Integer i = 0; i < 6; ++i)
        EXPECT_EQ(static_cast<const TRGB*>(b->constScanLine(i / 3))[i % 3].g, Byte(samples[size_t(i)])) << i;
    }
  }
}

TEST_F(DispatchFixture, PNMFilesKeepSixteenBitsStreamsWriteEight) {
  auto img = MakeImage(5, 3, zvRGB48);
  TRadudizIO io(nullptr);
  io.AttachBitmap(img.get());
  io.SaveToFile(Dir.WPath("deep.ppm"));
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  TMemoryStream ms;
  io.SaveToStream(&ms, zvfPXM);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_EQ(img->PixelFormat(), zvRGB48);  // the conversion worked on a copy

  TRadudizIO in(nullptr);
  in.GetParams()->NativePixelFormat = true;
  ASSERT_TRUE(in.LoadFromFile(Dir.WPath("deep.ppm")));
  EXPECT_EQ(in.WorkBitmap()->PixelFormat(), zvRGB48);
  ms.SetPosition(0);
  ASSERT_TRUE(in.LoadFromStream(&ms));
  EXPECT_EQ(in.GetParams()->FileType, zvfPXM);
  EXPECT_EQ(in.WorkBitmap()->PixelFormat(), zv24RGB);

  // A 16-bit graymap read and saved again stays a 16-bit graymap, kept as it is or read as colour.
  {
    std::ofstream(Dir.Path("deep.pgm"), std::ios::binary) << std::string("P5 2 1 65535\n\x12\x34\xff\xff", 17);
    for (bool native : {true, false}) {
      TRadudizIO g(nullptr);
      g.GetParams()->NativePixelFormat = native;
      ASSERT_TRUE(g.LoadFromFile(Dir.WPath("deep.pgm")));
      g.SaveToFile(Dir.WPath("again.pgm"));
      ASSERT_FALSE(g.Aborting()) << g.LastError();
      std::ifstream f(Dir.Path("again.pgm"), std::ios::binary);
      const std::string saved((std::istreambuf_iterator<char>(f)), {});
      EXPECT_EQ(saved.substr(0, 13), "P5 2 1 65535\n") << native;
      if (native) {
        EXPECT_EQ(saved, std::string("P5 2 1 65535\n\x12\x34\xff\xff", 17));
      }
    }
  }

  // A wireless bitmap is bilevel at any size, with the default resolution.
  auto wide = MakeImage(300, 2);
  TRadudizIO w(nullptr);
  w.AttachBitmap(wide.get());
  w.SaveToFile(Dir.WPath("w.wbmp"));
  ASSERT_FALSE(w.Aborting()) << w.LastError();
  ASSERT_TRUE(in.LoadFromFile(Dir.WPath("w.wbmp")));
  EXPECT_EQ(in.GetParams()->FileType, zvfWBMP);
  EXPECT_EQ(in.WorkBitmap()->Width(), 300);
  EXPECT_EQ(in.WorkBitmap()->PixelFormat(), zv1g);
  EXPECT_EQ(in.GetParams()->DpiX, 300);
}

TEST_F(DispatchFixture, RegisteredFormatsReadWriteAndProbeThroughTheRegistry) {
  auto img = MakeImage(9, 4);
  TRadudizIO io(nullptr);
  io.AttachBitmap(img.get());
  io.SaveToFile(Dir.WPath("a.tpi"));  // by extension
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_EQ(io.GetParams()->FileType, kPlugIn);
  TRadudizIO in(nullptr);
  EXPECT_TRUE(in.LoadFromFile(Dir.WPath("a.tpi")));
  EXPECT_TRUE(SameImage(*in.WorkBitmap(), *img));
  EXPECT_TRUE(in.ProbeFile(Dir.WPath("a.tpi")));
  EXPECT_EQ(in.GetParams()->FileType, kPlugIn);
  EXPECT_EQ(in.GetParams()->Height, 4);
}

// A file of a format whose reading a plug-in takes over (SVG, when a plug-in id for it is
// registered) loads through that plug-in's entry; a video loads by its name before the registry
// is asked (it has no entry).
TEST_F(DispatchFixture, SlotsSendSVGToItsReadingPlugInAndAVIToTheVideoLoader) {
  auto info = std::make_unique<TZVFileFormatInfo>();
  info->FileType = TZVFileFormat(4118);
  info->Description = "Test SVG reader";
  info->Extensions = "TSV";
  info->ReadProc = [](TStream*, TZVBitmap* Bitmap, TIOParams*, bool, TZVProgressRecord&) {
    Bitmap->Allocate(5, 3, zv24RGB);
  };
  TZVFileFormatInfo::Register(std::move(info));
  {
    std::ofstream(Dir.Path("a.svg")) << "<svg/>";
  }
  auto img = MakeImage(2, 2);
  TRadudizIO io(nullptr);
  io.AttachBitmap(img.get());
  EXPECT_TRUE(io.LoadFromFileOfType(Dir.WPath("a.svg"), zvfSVG)) << io.LastError();
  EXPECT_EQ(img->Width(), 5);
  UnregisterFileFormat(TZVFileFormat(4118));
  // Not a video: the video loader fails, naming no registry entry.
  EXPECT_FALSE(io.LoadFromFileOfType(Dir.WPath("a.svg"), zvfAVI));
  EXPECT_EQ(io.LastError().find("no such format is registered"), std::string::npos) << io.LastError();
}

// What the registry says a format can do is what the component does with it, both ways, so
// that the open and save dialogs offer a format exactly when the component opens or saves it.
TEST_F(DispatchFixture, TheRegistryClaimsWhatTheComponentReadsAndWrites) {
  auto img = MakeImage(6, 4);
  // Samples of formats the component reads but does not write; the others are written by the walk.
  TRegistryWalk walk;
  walk.Image = img.get();
  walk.Samples = {{zvfWMF, RedLeftHalfWmf()}, {zvfEMF, BlueRightHalfEmf()}};
  EXPECT_GT(WalkTheRegistry(walk), 20);
  // The vector-object formats belong to the editor's library, which these tests do not install.
  for (TZVFileFormat f : {zvfDUZ, zvfALL}) {
    const TZVFileFormatInfo* info = FindFileFormatInfo(f);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->ReadProc, nullptr);
    EXPECT_EQ(info->WriteProc, nullptr);
    EXPECT_EQ(info->TestProc, nullptr);
    auto back = MakeImage(2, 2);
    TRadudizIO io(nullptr);
    io.AttachBitmap(back.get());
    TMemoryStream s;
    EXPECT_FALSE(io.LoadFromStream(&s, f));
    try {
      io.SaveToStream(&s, f);
    } catch (const std::exception&) {
    }
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(s.Size(), 0);
  }
  AnsiString open, save;
  BuildFileDialogFilter(false, zvsfImagesOnly, zvfUnknown, open, false, "");
  for (const char* ext : {"*.wmf", "*.emf", "*.ruz"}) EXPECT_NE(open.find(ext), AnsiString::npos) << ext;
  for (const char* ext : {"*.duz", "*.all"}) EXPECT_EQ(open.find(ext), AnsiString::npos) << ext;
  BuildFileDialogFilter(true, zvsfLayerFormatsOnly, zvfUnknown, save, false, "");
  EXPECT_NE(save.find("*.svg"), AnsiString::npos) << save;
}

TEST_F(DispatchFixture, SavingNeverChangesTheUsersImage) {
  // zv8g with alpha goes through the registry writer's 24-bit conversion, on a copy.
  auto img = MakeImage(10, 6, zv8g, true);
  auto before = MakeImage(10, 6, zv8g, true);
  TRadudizIO io(nullptr);
  io.AttachBitmap(img.get());
  io.SaveToFile(Dir.WPath("g.tpi"), kPlugIn);
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(PlugIn().WrittenFormat, Integer(zv24RGB));
  EXPECT_TRUE(PlugIn().WrittenWithAlpha);
  EXPECT_TRUE(SameImage(*img, *before));
  TMemoryStream ms;
  io.SaveToStream(&ms, kPlugIn);
  io.SaveToFile(Dir.WPath("g.png"));
  io.SaveToFile(Dir.WPath("g.bmp"));
  EXPECT_TRUE(SameImage(*img, *before));
  EXPECT_EQ(img->PixelFormat(), zv8g);
}

TEST_F(DispatchFixture, AFailedSaveKeepsTheOldFileAndItsPermissions) {
  auto img = MakeImage(8, 8);
  const std::string target = Dir.Path("keep.tpi");
  WriteFileBytes(target, {'o', 'l', 'd'});
  ::chmod(target.c_str(), 0640);
  for (int mode = 0; mode < 2; ++mode) {
    ResetPlugIn();
    (mode == 0 ? PlugIn().FailWriting : PlugIn().ThrowWriting) = true;
    TRadudizIO io(nullptr);
    TFinishCounter fin;
    fin.Attach(io);
    io.AttachBitmap(img.get());
    // A reason an earlier step left on the thread is not this save's: the operation clears it.
    ZVKeepReason("a reason left from before");
    if (mode == 0)
      io.SaveToFile(Utf8ToUtf16(target));
    else
      EXPECT_THROW(io.SaveToFile(Utf8ToUtf16(target)), EZVException);
    EXPECT_EQ(io.LastError().find("left from before"), std::string::npos) << io.LastError();
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(fin.Count, 1);
    EXPECT_EQ(ReadFileBytes(target), (std::vector<Byte>{'o', 'l', 'd'}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Root()), {}), 1) << "no temporary file left";
  }
  ResetPlugIn();
  TRadudizIO io(nullptr);
  io.AttachBitmap(img.get());
  io.SaveToFile(Utf8ToUtf16(target));
  ASSERT_FALSE(io.Aborting());
  EXPECT_GT(ReadFileBytes(target).size(), 12u);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A folder that cannot be written: the file stream's error, one finish, nothing left.
  std::filesystem::create_directory(Dir.Path("ro"));
  ::chmod(Dir.Path("ro").c_str(), 0500);
  if (::access(Dir.Path("ro").c_str(), W_OK) != 0) {
    TFinishCounter fin;
    fin.Attach(io);
    EXPECT_THROW(io.SaveToFile(Dir.WPath("ro/x.png")), EFCreateError);
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(fin.Count, 1);
  }
}

TEST_F(DispatchFixture, NamesStayUnicodeEndToEnd) {
  auto img = MakeImage(6, 6);
  const WideString name = Dir.WPath("") + u"\u5199\u771f-\u00e9t\u00e9.png";
  TRadudizIO io(nullptr);
  io.AttachBitmap(img.get());
  io.SaveToFile(name);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(Utf16ToUtf8(name))));
  TRadudizIO in(nullptr);
  EXPECT_TRUE(in.LoadFromFile(name));
  EXPECT_EQ(in.GetParams()->FileName, name);
  EXPECT_TRUE(SameImage(*in.WorkBitmap(), *img));
}

namespace {
class TPlainView : public TTestView {
 public:
  using TTestView::TTestView;
};
class TVectorView : public TTestView, public IZVProcVectEditor {
 public:
  using TTestView::TTestView;
  void SaveObjectsToStream(TStream* Stream, Integer Handle) override {
    Stream->WriteBuffer("OBJ", 3);
    LastHandle = Handle;
  }
  bool LoadObjectsFromStream(TStream*, bool) override { return true; }
  void SaveLayersAndObjectsToStream(TStream* Stream, Integer Compression) override {
    Stream->WriteBuffer("LAYOBJ", 6);
    LastHandle = Compression;
  }
  bool LoadLayersAndObjectsFromStream(TStream*) override { return true; }
  Integer LastHandle = 0;
};
}  // namespace

TEST_F(DispatchFixture, VectorFilesNeedAVectorEditor) {
  TRadudizIO io(nullptr);
  TPlainView plain(nullptr);
  plain.Image = MakeImage(3, 3);
  io.SetAttachedRadudiz(&plain);
  EXPECT_THROW(io.SaveToFile(Dir.WPath("a.all")), EZVException);
  EXPECT_TRUE(io.Aborting());
  EXPECT_FALSE(std::filesystem::exists(Dir.Path("a.all")));

  TVectorView vect(nullptr);
  vect.Image = MakeImage(3, 3);
  io.SetAttachedRadudiz(&vect);
  io.SaveToFile(Dir.WPath("a.all"));
  EXPECT_EQ(ReadFileBytes(Dir.Path("a.all")).size(), 6u);
  EXPECT_EQ(vect.LastHandle, -1);
  io.SaveToFile(Dir.WPath("b.duz"));
  EXPECT_EQ(vect.LastHandle, -3);
}

namespace {
// Every way the component writes a file by name: each format through its own file method, a
// plug-in's through the registry, the vector editor's objects and the source-text export (the
// last two only synchronously: they take no worker).
struct TFileSave {
  std::string What;
  std::function<void(TRadudizIO&, const WideString&)> Save;
  bool Async = true;
};

std::vector<TFileSave> FileSaves() {
  std::vector<TFileSave> saves;
  for (const TZVFileFormat f : {zvfPNG, zvfJPEG, zvfJP2, zvfJ2K, zvfBMP, zvfTIFF, zvfGIF, zvfPCX, zvfTGA, zvfPXM,
                                zvfICO, zvfPSD, zvfPS, zvfPDF, zvfWBMP, zvfDCX, zvfDICOM, kPlugIn})
    saves.push_back({FindFileFormatInfo(f) ? FindFileFormatInfo(f)->Description : std::to_string(f),
                     [f](TRadudizIO& IO, const WideString& Name) { IO.SaveToFile(Name, f); }});
  saves.push_back({"vector objects",
                   [](TRadudizIO& IO, const WideString& Name) {
                     TVectorView editor(nullptr);
                     editor.Image = MakeImage(3, 3);
                     IO.SetAttachedRadudiz(&editor);
                     const auto detach = ZVOnScopeExit([&] { IO.SetAttachedRadudiz(nullptr); });
                     IO.SaveToFile(Name, zvfDUZ);
                   },
                   false});
  saves.push_back({"source text",
                   [](TRadudizIO& IO, const WideString& Name) { IO.ExportSourceFile(Name, zvfBMP, 1); }, false});
  return saves;
}

// Runs Save of Image onto Name, on a worker when Async; what the raised error and LastError say,
// or "saved" when nothing says it failed.
std::string SaveOutcome(const TFileSave& Save, TZVBitmap& Image, const std::string& Name, bool Async) {
  TRadudizIO io(nullptr);
  io.AttachBitmap(&Image);
  io.SetAsyncMode(Async);
  std::string text;
  try {
    Save.Save(io, Utf8ToUtf16(Name));
    // As an application stops a save it gave up on.
    if (Async) io.WaitForThreads(true);
  } catch (const std::exception& e) {
    text = e.what();
  }
  if (!Async && text.empty() && !io.Aborting()) return "saved";
  return text + " | " + io.LastError();
}
}  // namespace

// A save onto a name that leads to no regular file (a named pipe that nothing reads, a device,
// also behind a link) is refused at once with the reason, as reading is, synchronously and on a
// worker: it never waits for a reader that may never come, nor reports as saved what a pipe
// swallowed. The pipe and the device stay what they are.
TEST_F(DispatchFixture, ASaveOntoWhatIsNoRegularFileIsRefusedAtOnce) {
  zvtest::TPipeWatch pipe(Dir.Path("fifo.bmp"));
  std::vector<std::string> names =
      zvtest::NamesOfNoRegularFile(pipe, Dir.Path("fifo-link.png"), "/dev/full", Dir.Path("full.png"));
  auto big = MakeImage(1000, 1000);
  auto small = MakeImage(64, 48);
  for (const std::string& name : names) {
    for (const TFileSave& save : FileSaves()) {
      for (const bool async : {false, true}) {
        if (async && !save.Async) continue;
        SCOPED_TRACE(name + ": " + save.What + (async ? ", on a worker" : ""));
        for (TZVBitmap* image : {big.get(), small.get()}) {
          const std::string text = SaveOutcome(save, *image, name, async);
          EXPECT_NE(text.find("\"" + name + "\""), std::string::npos) << text;
          EXPECT_NE(text.find("It is not a regular file"), std::string::npos) << text;
        }
      }
    }
  }
  EXPECT_EQ(std::filesystem::status(pipe.Path()).type(), std::filesystem::file_type::fifo);
  struct stat dev {};
  EXPECT_EQ(::stat("/dev/full", &dev), 0);
  EXPECT_TRUE(S_ISCHR(dev.st_mode));
  EXPECT_FALSE(pipe.Stuck()) << "a save waited on the named pipe";
}

// A save that would replace a file the user may not write fails with the system's reason and the
// old file stays as it was, as the shell's "printf x > file" does; a file the user may write is
// replaced, its permissions kept. (Root may write anything: the saves run as a user without that
// right, in a folder the user may write.)
TEST_F(DispatchFixture, ASaveKeepsAFileTheUserMayNotWrite) {
  zvtest::TUnprivilegedFolder dir("io-readonly");
  auto img = MakeImage(64, 48);
  const std::string failures = zvtest::RunUnprivileged([&] {
    std::string out;
    auto report = [&](const std::string& What, const std::string& Text) { out += What + ": " + Text + "\n"; };
    for (const TFileSave& save : FileSaves()) {
      for (const bool async : {false, true}) {
        if (async && !save.Async) continue;
        const std::string what = save.What + (async ? " on a worker" : "");
        const std::string name = dir / "locked.img";
        WriteFileBytes(name, {'o', 'l', 'd'});
        ::chmod(name.c_str(), 0444);
        const std::string text = SaveOutcome(save, *img, name, async);
        if (text.find("Permission denied") == std::string::npos || text.find(name) == std::string::npos)
          report(what, text);
        if (ReadFileBytes(name) != std::vector<Byte>{'o', 'l', 'd'}) report(what, "the old file was replaced");
        struct stat st {};
        if (::stat(name.c_str(), &st) != 0 || (st.st_mode & 0777) != 0444) report(what, "the mode changed");
        if (std::distance(std::filesystem::directory_iterator(dir.Path()), {}) != 1) report(what, "a file was left");
        ::unlink(name.c_str());
      }
    }
    // The same save over a file the user may write replaces it.
    const std::string name = dir / "open.png";
    WriteFileBytes(name, {'o', 'l', 'd'});
    ::chmod(name.c_str(), 0640);
    if (const std::string text = SaveOutcome(FileSaves()[0], *img, name, false); text != "saved") report("writable", text);
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0 || (st.st_mode & 0777) != 0640 || st.st_size < 12) report("writable", "not replaced");
    return out;
  });
  EXPECT_EQ(failures, "");
}

// Under a file-size limit with its signal at the default (which ends the process), every save by
// name, synchronously and on a worker, onto a hard-linked file (written in place) fails, says why
// and leaves the old bytes on both names; the program goes on.
TEST_F(DispatchFixture, ASaveUnderAFileSizeLimitKeepsTheOldFile) {
  zvtest::TUnprivilegedFolder dir("io-size-limit");
  auto img = MakeImage(64, 48);
  const std::string failures = zvtest::RunUnprivileged([&] {
    std::string out;
    ::signal(SIGXFSZ, SIG_DFL);
    const std::string name = dir / "kept.img", other = dir / "other.img";
    const std::vector<Byte> old(40, 'o');
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 64;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit: ") + std::strerror(errno);
    for (const TFileSave& save : FileSaves()) {
      if (save.What == "vector objects") continue;  // the test editor's few bytes fit under any limit
      for (const bool async : {false, true}) {
        if (async && !save.Async) continue;
        const std::string what = save.What + (async ? " on a worker" : "") + ": ";
        WriteFileBytes(name, old);
        ::link(name.c_str(), other.c_str());
        const std::string text = SaveOutcome(save, *img, name, async);
        // A worker given up on may be stopped before its first write, without a reason.
        if (text == "saved" || (!async && text.find("File too large") == std::string::npos)) out += what + text + "\n";
        if (ReadFileBytes(name) != old || ReadFileBytes(other) != old) out += what + "the old bytes were lost\n";
        if (std::distance(std::filesystem::directory_iterator(dir.Path()), {}) != 2) out += what + "a file was left\n";
        ::unlink(name.c_str());
        ::unlink(other.c_str());
      }
    }
    return out;
  });
  EXPECT_EQ(failures, "");
}

TEST_F(DispatchFixture, GoToPageKeepsThePageOfAFailedLoad) {
  auto img = MakeImage(4, 4);
  TRadudizIO io(nullptr);
  io.AttachBitmap(img.get());
  io.SaveToFile(Dir.WPath("p.bmp"));
  ASSERT_TRUE(io.LoadFromFile(Dir.WPath("p.bmp")));
  io.GetParams()->ImageCount = 3;
  io.GetParams()->SetFrameIndex(2);
  EXPECT_EQ(io.GoToPage(2), 2);  // already on the last page: nothing reloaded
  // Unrecognisable content, or a damaged BMP (refused by the reader's abort flag): -1, and the page
  // stays.
  WriteFileBytes(Dir.Path("p.dat"), {1, 2});
  io.GetParams()->FileName = Dir.WPath("p.dat");
  EXPECT_EQ(io.GoToPage(0), -1);
  EXPECT_EQ(io.GetParams()->ImageIndex, 2);
  WriteFileBytes(Dir.Path("p.bmp"), {1, 2});
  EXPECT_EQ(io.GoToPage(1, Dir.WPath("p.bmp")), -1);
  EXPECT_EQ(io.GetParams()->ImageIndex, 2);
}

TEST(StreamBlockHeader, LengthsAreClampedAndNegativesRefused) {
  TMemoryStream ms;
  WriteStreamBlockHeader(&ms, "PCX2", 5);
  ms.WriteBuffer("12345", 5);
  ms.SetPosition(0);
  EXPECT_EQ(ReadStreamBlockHeader(&ms, "PCX2"), 5);
  EXPECT_EQ(ms.Position(), 12);
  ms.SetPosition(0);
  EXPECT_EQ(ReadStreamBlockHeader(&ms, "TIFF"), -1);
  EXPECT_EQ(ms.Position(), 0);

  struct Case {
    uint32_t Stored;
    Int64 Want;
  };
  for (const Case c : {Case{1000, 5}, Case{0x80000000u, -1}, Case{0xFFFFFFFFu, -1}, Case{0, 0}}) {
    TMemoryStream s;
    Byte h[12] = {'J', 'F', 'I', 'F', 0, 0, 0, 0, Byte(c.Stored), Byte(c.Stored >> 8), Byte(c.Stored >> 16),
                  Byte(c.Stored >> 24)};
    s.WriteBuffer(h, 12);
    s.WriteBuffer("12345", 5);
    s.SetPosition(0);
    EXPECT_EQ(ReadStreamBlockHeader(&s, "JFIF"), c.Want) << c.Stored;
  }
  TMemoryStream shortStream;
  shortStream.WriteBuffer("JFIF", 4);
  shortStream.SetPosition(0);
  EXPECT_EQ(ReadStreamBlockHeader(&shortStream, "JFIF"), -1);
}

TEST(PhotoshopResolution, PatchesOnlyTheResourceInsideItsMarker) {
  const std::vector<Byte> head = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
  auto app13 = [&](std::vector<Byte> Name, uint32_t Size, size_t DataBytes) {
    std::vector<Byte> p = head;
    p.insert(p.end(), {'8', 'B', 'I', 'M', 0x03, 0xED});
    p.insert(p.end(), Name.begin(), Name.end());
    p.insert(p.end(), {Byte(Size >> 24), Byte(Size >> 16), Byte(Size >> 8), Byte(Size)});
    p.insert(p.end(), DataBytes, 0xAA);
    return p;
  };
  const std::vector<Byte> want = {0, 72, 0, 0, 0, 1, 0, 1, 0, 150, 0, 0, 0, 1, 0, 1};
  // Empty name (two zero bytes) and an odd-length name padded to even.
  for (const std::vector<Byte>& name : {std::vector<Byte>{0, 0}, std::vector<Byte>{2, 'a', 'b', 0}}) {
    TZVMarkerList m;
    m.AddMarker(0xE1, "Exif\0\0", 6);
    const std::vector<Byte> payload = app13(name, 16, 18);
    m.AddMarker(0xED, payload.data(), Integer(payload.size()));
    UpdatePhotoshopResolution(&m, 72, 150);
    ASSERT_EQ(m.GetMarkerLength(1), Integer(payload.size()));
    std::vector<Byte> expect = payload;
    const size_t at = head.size() + 6 + name.size() + 4;
    std::copy(want.begin(), want.end(), expect.begin() + at);
    EXPECT_EQ(std::vector<Byte>(m.GetMarkerData(1), m.GetMarkerData(1) + m.GetMarkerLength(1)), expect);
    EXPECT_EQ(m.GetMarkerLength(0), 6);
  }
  // A resource that claims 16 bytes but ends at the marker's end is left alone.
  for (size_t data : {size_t(15), size_t(0)}) {
    TZVMarkerList m;
    const std::vector<Byte> payload = app13({0, 0}, 16, data);
    m.AddMarker(0xED, payload.data(), Integer(payload.size()));
    UpdatePhotoshopResolution(&m, 72, 150);
    EXPECT_EQ(std::vector<Byte>(m.GetMarkerData(0), m.GetMarkerData(0) + m.GetMarkerLength(0)), payload);
  }
  TZVMarkerList none;
  UpdatePhotoshopResolution(&none, 1, 1);
  EXPECT_EQ(none.GetCount(), 0);
}

// The PNG and BMP readers report by the abort flag too: a load by name of a cut or damaged file
// returns false, raises nothing, and LastError gives the format's text with the reader's reason.
TEST_F(DispatchFixture, CutAndDamagedPNGAndBMPFilesLoadFalseWithTheirReason) {
  auto img = MakeImage(40, 30);
  const std::vector<Byte> png = Encode(*img, zvfPNG);
  std::vector<Byte> cutPng(png.begin(), png.begin() + Int64(png.size() / 2));
  std::vector<Byte> badChunk = png;  // the first chunk's type is no chunk type (as Pillow's broken.png)
  std::fill_n(badChunk.begin() + 12, 4, Byte(1));
  std::vector<Byte> cutBmp = {'B', 'M'};  // a file header and 16 bytes of a 40-byte information header
  cutBmp.resize(30, 0);
  cutBmp[14] = 40;
  const struct {
    const char* Name;
    std::vector<Byte> File;
    TZVFileFormat Format;
    const char* Reason;
  } cases[] = {{"cut.png", cutPng, zvfPNG, "PNG pixel data: the file ends early"},
               {"chunk.png", badChunk, zvfPNG, "PNG header: "},
               {"cut.bmp", cutBmp, zvfBMP, "BMP "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(Dir.Path(c.Name), c.File);
    TRadudizIO io(nullptr);
    bool loaded = true;
    EXPECT_NO_THROW(loaded = io.LoadFromFile(Dir.WPath(c.Name)));
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(io.Aborting());
    const std::string format = FindFileFormatInfo(c.Format)->Description;
    EXPECT_EQ(io.LastError().rfind(format + ": reading", 0), 0u) << io.LastError();
    EXPECT_NE(io.LastError().find(c.Reason), std::string::npos) << io.LastError();
  }
  // PCX, Targa and PNM report by the abort flag alike: a file cut inside its header.
  for (const TZVFileFormat f : {zvfPCX, zvfTGA, zvfPXM}) {
    const std::string format = FindFileFormatInfo(f)->Description;
    SCOPED_TRACE(format);
    std::vector<Byte> file = Encode(*img, f);
    file.resize(10);
    TRadudizIO io(nullptr);
    TZVMemStream s(file.data(), Integer(file.size()));
    bool loaded = true;
    EXPECT_NO_THROW(loaded = io.LoadFromStream(&s, f));
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(io.LastError().rfind(format + ": reading", 0), 0u) << io.LastError();
  }
}
