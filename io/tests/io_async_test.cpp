// Asynchronous mode: workers on the platform's threads, their reports and their end.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include "StrUtils.h"
#include "io_test_support.h"
#include "zvioparams.h"
#include "zvtestsupport.h"

using namespace iotest;


// Checks loads and saves that a component hands to worker threads. SetUp writes one small image to
// files synchronously; the tests then attach a bitmap, switch asynchronous mode on, start the work
// and call WaitForThreads before they look at the result. The plug-in format doubles as a brake:
// while its BlockReading is set its work stays unfinished, which lets a test abort or destroy a
// component that is certainly busy. Handlers run on worker threads unless a view is attached, so
// what they record is guarded by a mutex, an atomic or the wait itself.
struct AsyncFixture : ::testing::Test {
  void SetUp() override {
    ResetPlugIn();
    Image = MakeImage(40, 30);
    TRadudizIO io(nullptr);
    io.AttachBitmap(Image.get());
    io.SaveToFile(Dir.WPath("a.bmp"));
    io.SaveToFile(Dir.WPath("a.png"));
    io.SaveToFile(Dir.WPath("a.tpi"));
    ASSERT_FALSE(io.Aborting());
  }
  // The plug-in's state is reached through PlugIn() and outlives a test. The abort test leaves
  // BlockReading set, so without this reset a later user of the format could hang.
  void TearDown() override { ResetPlugIn(); }
  TTempFolder Dir;
  std::unique_ptr<TZVBitmap> Image;
};

namespace {

// Records the threads that ran its finish.
struct TThreadRecorder {
  // Guards Threads, which the test's thread and a worker may both add to. A set keeps a thread
  // once however often it reports.
  std::mutex Lock;
  std::set<std::thread::id> Threads;
  void Add() {
    std::lock_guard<std::mutex> g(Lock);
    Threads.insert(std::this_thread::get_id());
  }
  // Compares with the calling thread, so it has to be asked on the thread that started the work.
  // An empty record gives false: a handler that never ran cannot pass for one that ran elsewhere.
  bool OnlyOthers() {
    std::lock_guard<std::mutex> g(Lock);
    return !Threads.empty() && !Threads.count(std::this_thread::get_id());
  }
};

// Notes the thread of each LoadFromFileOfType call, then lets the base class do the loading. This
// shows that the worker goes through the virtual method and does not bypass a subclass.
class TRecordingIO : public TRadudizIO {
 public:
  using TRadudizIO::TRadudizIO;
  bool LoadFromFileOfType(const WideString& FileName, TZVFileFormat FileType) override {
    Calls.Add();
    return TRadudizIO::LoadFromFileOfType(FileName, FileType);
  }
  TThreadRecorder Calls;
};
}  // namespace

// No bitmap is attached, so the component loads into its own one and the work is complete when the
// call returns, although asynchronous mode is on. That is why the image is compared without a
// wait.
TEST_F(AsyncFixture, OwnBitmapOrAsyncModeOffRunSynchronously) {
  TRadudizIO io(nullptr);
  io.SetAsyncMode(true);
  EXPECT_TRUE(io.LoadFromFile(Dir.WPath("a.bmp")));
  EXPECT_EQ(io.WorkerCount(), 0);
  EXPECT_TRUE(SameImage(*io.WorkBitmap(), *Image));
}

TEST_F(AsyncFixture, ALoadReturnsAtOnceAndFinishesOnTheWorker) {
  for (const char* name : {"a.bmp", "a.png", "a.tpi", "missing.bmp"}) {
    SCOPED_TRACE(name);
    TZVBitmap target;
    TRadudizIO io(nullptr);
    io.AttachBitmap(&target);
    io.SetAsyncMode(true);
    TFinishCounter fin;
    fin.Attach(io);
    TThreadRecorder finishers;
    // The assignment replaces any earlier handler, so this one has to raise fin.Count itself
    // besides noting the thread.
    io.OnFinishWork = [&](TObject*) {
      ++fin.Count;
      finishers.Add();
    };
    // True even for missing.bmp: the result tells of the hand-over, and the failure shows in
    // Aborting once the worker has ended.
    EXPECT_TRUE(io.LoadFromFile(Dir.WPath(name)));
    io.WaitForThreads(false);
    EXPECT_EQ(io.WorkerCount(), 0);
    EXPECT_EQ(fin.Count, 1);
    EXPECT_TRUE(finishers.OnlyOthers());
    const bool missing = std::string(name) == "missing.bmp";
    EXPECT_EQ(io.Aborting(), missing);
    if (!missing) { EXPECT_TRUE(SameImage(target, *Image)); }
  }
}

TEST_F(AsyncFixture, ASubclassesMethodRunsOnTheWorkerToo) {
  TZVBitmap target;
  TRecordingIO io(nullptr);
  io.AttachBitmap(&target);
  io.SetAsyncMode(true);
  EXPECT_TRUE(io.LoadFromFile(Dir.WPath("a.tpi")));
  io.WaitForThreads(false);
  EXPECT_FALSE(io.Aborting());
  // Threads is read directly here, so the lock is taken by hand. OnlyOthers must not be called in
  // this scope, as it would lock the same non-recursive mutex again.
  std::lock_guard<std::mutex> g(io.Calls.Lock);
  EXPECT_EQ(io.Calls.Threads.size(), 2u);  // the caller's call and the worker's
  EXPECT_TRUE(SameImage(target, *Image));
}

// Loading by content: the detection reads the file on the worker too, so the caller returns at
// once whatever the name leads to (a named pipe's open() would wait for a writer).
TEST_F(AsyncFixture, ALoadByContentReadsNothingOnTheCallersThread) {
  zvtest::TPipeWatch pipe(Dir.Path("fifo.png"));
  for (const char* name : {"a.png", "fifo.png", "missing.png"}) {
    SCOPED_TRACE(name);
    TZVBitmap target;
    TRecordingIO io(nullptr);
    io.AttachBitmap(&target);
    io.SetAsyncMode(true);
    std::atomic<Integer> finishes{0};
    io.OnFinishWork = [&](TObject*) { ++finishes; };
    EXPECT_TRUE(io.LoadFromFileByContent(Dir.WPath(name)));
    io.WaitForThreads(false);
    EXPECT_EQ(finishes, 1);
    // Unlike a load by name, which passes through LoadFromFileOfType on the caller's thread as
    // well, here that method runs on the worker alone.
    EXPECT_TRUE(io.Calls.OnlyOthers());
    const bool good = std::string(name) == "a.png";
    EXPECT_EQ(io.Aborting(), !good);
    if (good) {
      EXPECT_TRUE(SameImage(target, *Image));
    } else {
      EXPECT_NE(io.LastError().find(Dir.Path(name)), std::string::npos) << io.LastError();
    }
  }
  EXPECT_FALSE(pipe.Stuck()) << "a reader waited on the named pipe";
}

TEST_F(AsyncFixture, ComponentsAndWorkersRunSideBySide) {
  // Two components loading at once.
  TZVBitmap b1, b2;
  TRadudizIO io1(nullptr), io2(nullptr);
  io1.AttachBitmap(&b1);
  io2.AttachBitmap(&b2);
  io1.SetAsyncMode(true);
  io2.SetAsyncMode(true);
  EXPECT_TRUE(io1.LoadFromFile(Dir.WPath("a.png")));
  EXPECT_TRUE(io2.LoadFromFile(Dir.WPath("a.bmp")));
  io1.WaitForThreads(false);
  io2.WaitForThreads(false);
  EXPECT_TRUE(SameImage(b1, *Image));
  EXPECT_TRUE(SameImage(b2, *Image));

  // Two workers of one component, both reading its bitmap.
  TRadudizIO io(nullptr);
  io.AttachBitmap(Image.get());
  io.SetAsyncMode(true);
  TFinishCounter fin;
  fin.Attach(io);
  // One stream per save, because both workers may be writing at the same time; only the source
  // bitmap is shared.
  TMemoryStream s1, s2;
  io.SaveToStream(&s1, zvfPNG);
  io.SaveToStream(&s2, zvfBMP);
  io.WaitForThreads(false);
  EXPECT_EQ(fin.Count, 2);
  EXPECT_GT(s1.Size(), 0);
  EXPECT_GT(s2.Size(), 0);
  TRadudizIO check(nullptr);
  s2.SetPosition(0);
  EXPECT_TRUE(check.LoadFromStream(&s2));
  EXPECT_TRUE(SameImage(*check.WorkBitmap(), *Image));
}

TEST_F(AsyncFixture, WaitingWithAbortStopsARunningLoad) {
  TZVBitmap target;
  TRadudizIO io(nullptr);
  io.AttachBitmap(&target);
  io.SetAsyncMode(true);
  TFinishCounter fin;
  fin.Attach(io);
  PlugIn().BlockReading = true;
  EXPECT_TRUE(io.LoadFromFile(Dir.WPath("a.tpi")));
  // Waits until the reader is really inside the file. An abort sent earlier could stop the load
  // before it began and would not test a running one.
  ASSERT_TRUE(zvtest::PumpUntil([] { return PlugIn().ReaderStarted.load(); }));
  io.WaitForThreads(true);
  EXPECT_EQ(io.WorkerCount(), 0);
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(fin.Count, 1);
  EXPECT_TRUE(target.IsEmpty());
}

TEST_F(AsyncFixture, DestroyingABusyComponentWaitsForItsWorkers) {
  std::atomic<Integer> finishes{0};
  auto io = std::make_unique<TRadudizIO>(nullptr);
  io->AttachBitmap(Image.get());
  io->SetAsyncMode(true);
  io->OnFinishWork = [&](TObject*) { ++finishes; };
  PlugIn().BlockReading = true;
  TMemoryStream s1, s2;
  io->SaveToStream(&s1, kPlugIn);
  io->SaveToStream(&s2, kPlugIn);
  // The reset below blocks the test's own thread, so another thread has to lift the brake.
  std::thread release([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PlugIn().BlockReading = false;
  });
  // Destroyed explicitly while s1 and s2 still exist, since the workers write to them until the
  // end. Both finishes must have been counted when this returns.
  io.reset();
  EXPECT_EQ(finishes, 2);
  // 40 x 30 pixels of 3 bytes make 3600, and 12 more bytes give 3612: the save was completed, not
  // cut short by the destruction.
  EXPECT_EQ(s1.Size(), 12 + 40 * 30 * 3);
  EXPECT_EQ(s2.Size(), s1.Size());
  release.join();
}

TEST_F(AsyncFixture, ReportsOfWorkersReachTheViewOnItsThread) {
  Application->ProcessMessages();  // the user-interface thread runs, as in a program
  TForm form(nullptr);
  TTestView view(nullptr);
  view.SetParent(&form);
  TRadudizIO io(nullptr);
  io.SetAttachedRadudiz(&view);
  io.SetAsyncMode(true);
  // Counts calls of the component's own handlers. It must stay 0, because with a view attached the
  // reports go to the view.
  std::atomic<Integer> direct{0};
  io.OnProgress = [&](TObject*, Integer) { ++direct; };
  io.OnFinishWork = [&](TObject*) { ++direct; };
  EXPECT_TRUE(io.LoadFromFile(Dir.WPath("a.tpi")));
  io.WaitForThreads(false);
  // The worker's end does not mean that its reports have arrived: they are delivered only when
  // this thread processes messages.
  ASSERT_TRUE(zvtest::PumpUntil([&] { return view.Finishes == 1; }));
  // One more round, so that a surplus report still queued would raise the counts checked below.
  Application->ProcessMessages();
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(direct, 0);
  EXPECT_EQ(view.PostedUpdates, 1);
  EXPECT_EQ(view.Finishes, 1);
  ASSERT_FALSE(view.Progress.empty());
  EXPECT_EQ(view.Progress.back(), 100);
  EXPECT_TRUE(view.AllOnUIThread);
  EXPECT_TRUE(SameImage(*view.Image, *Image));
}

// Every format the component reads or writes on a worker: the call reports the hand-over at once,
// whatever the aborting flag held before it (a failed earlier load, a caller's stop), and the work
// then ends well on the worker.
TEST_F(AsyncFixture, EveryFormatHandedToAWorkerReportsTheHandOverAndEndsWell) {
  struct Case {
    const char* Name;
    TZVFileFormat Type;
    bool Saves = true;    // written by the component (else a fixture of the tests)
    bool Streams = true;  // read from a stream too
  };
  const Case cases[] = {
      {"a.tif", zvfTIFF}, {"a.gif", zvfGIF}, {"a.jpg", zvfJPEG}, {"a.pcx", zvfPCX},  {"a.bmp", zvfBMP},
      {"a.ico", zvfICO},  {"a.png", zvfPNG}, {"a.tga", zvfTGA},  {"a.ppm", zvfPXM},  {"a.jp2", zvfJP2},
      {"a.j2k", zvfJ2K},  {"a.wbmp", zvfWBMP}, {"a.dcx", zvfDCX}, {"a.psd", zvfPSD}, {"a.dcm", zvfDICOM},
      {"a.tpi", kPlugIn}, {"a.wmf", zvfWMF, false}, {"a.emf", zvfEMF, false},
      {"huffyuv-rgb24.avi", zvfAVI, false, false},
  };
  WriteFileBytes(Dir.Path("a.wmf"), RedLeftHalfWmf());
  WriteFileBytes(Dir.Path("a.emf"), BlueRightHalfEmf());
  const auto pathOf = [&](const Case& c) {
    return c.Type == zvfAVI ? std::string(ZV_TEST_DATA_DIR) + "/" + c.Name : Dir.Path(c.Name);
  };
  // Loaded by the caller's own thread afterwards: what the worker wrote reads back.
  const auto readsBack = [&](TStream* Stream, TZVFileFormat Type) {
    // Only the width, 40, is compared, since formats such as JPEG or WBMP do not keep the pixels
    // exactly. A failed load ends the expression before the bitmap is looked at.
    TRadudizIO check(nullptr);
    Stream->SetPosition(0);
    return check.LoadFromStream(Stream, Type) && check.WorkBitmap()->Width() == Image->Width();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Saves) {
      TRadudizIO writer(nullptr);
      writer.AttachBitmap(Image.get());
      writer.SaveToFile(Dir.WPath(c.Name));
      ASSERT_FALSE(writer.Aborting()) << writer.LastError();
    }
    TZVBitmap target;
    TRadudizIO io(nullptr);
    io.AttachBitmap(&target);
    io.SetAsyncMode(true);
    // Stands for a flag left by earlier work; the hand-over has to succeed in spite of it, and the
    // flag must be down at the end.
    io.SetAbortFlag(true);
    EXPECT_TRUE(io.LoadFromFile(Utf8ToUtf16(pathOf(c))));
    io.WaitForThreads(false);
    EXPECT_FALSE(io.Aborting()) << io.LastError();
    EXPECT_FALSE(target.IsEmpty());

    if (c.Streams) {
      TZVBitmap fromStream;
      // A fresh bitmap, so that the image from the file load cannot satisfy the check for the
      // stream load.
      io.AttachBitmap(&fromStream);
      TMemoryStream in;
      const std::vector<Byte> bytes = ReadFileBytes(pathOf(c));
      in.Write(bytes.data(), Int64(bytes.size()));
      in.SetPosition(0);
      io.SetAbortFlag(true);
      EXPECT_TRUE(io.LoadFromStream(&in, c.Type));
      io.WaitForThreads(false);
      EXPECT_FALSE(io.Aborting()) << io.LastError();
      EXPECT_FALSE(fromStream.IsEmpty());
    }

    if (c.Saves) {
      io.AttachBitmap(Image.get());
      TMemoryStream out;
      io.SetAbortFlag(true);
      io.SaveToStream(&out, c.Type);
      EXPECT_EQ(io.LastError(), "");  // nothing has failed: the worker writes
      io.WaitForThreads(false);
      EXPECT_FALSE(io.Aborting()) << io.LastError();
      EXPECT_TRUE(readsBack(&out, c.Type));
      // Another name than the file loaded above, so reading it back proves this save.
      const std::string saved = Dir.Path(std::string("saved_") + c.Name);
      io.SetAbortFlag(true);
      io.SaveToFile(Utf8ToUtf16(saved), c.Type);
      EXPECT_EQ(io.LastError(), "");
      io.WaitForThreads(false);
      EXPECT_FALSE(io.Aborting()) << io.LastError();
      // Opened only after the wait, when the worker has finished writing the file.
      TFileStream file(saved, fmOpenRead);
      EXPECT_TRUE(readsBack(&file, c.Type));
    }
  }
}
