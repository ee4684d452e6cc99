// The view and the video graph of its input/output component: messages 8025 and 8026 on the
// interface thread, notifications off while a frame is handled, completion marking the end of
// the stream, and a graph decoding on its own thread meanwhile.
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include "Forms.h"
#include "Messages.h"
#include "radudizio.h"
#include "view_test_support.h"
#include "zvdirectshow.h"
#include "zvtestsupport.h"

namespace zvt_view_video_test {

using namespace viewtest;

TEST(ViewVideo, NewFrameSwitchesNotificationsOffWhileItsHandlerRuns) {
  THostedView h(30, 20);
  TRadudizView* v = h.View;
  TZVDirectShow* graph = v->IOComponent()->GetDirectShow();
  const HWND wnd = v->Handle();
  EXPECT_EQ(graph->NotifyWindow(), wnd);
  EXPECT_EQ(graph->FrameMessage(), Integer(ZVM_DSHOWNEWFRAME));
  EXPECT_EQ(graph->EventMessage(), Integer(ZVM_DSHOWEVENT));
  graph->Connect();
  Integer frames = 0;
  bool enabledInHandler = true;
  v->OnDShowNewFrame = [&](TObject*) {
    ++frames;
    enabledInHandler = graph->FrameNotificationsEnabled;
  };
  PostMessage(wnd, ZVM_DSHOWNEWFRAME, 0, reinterpret_cast<LPARAM>(graph));
  ASSERT_TRUE(zvtest::PumpUntil([&] { return frames == 1; }));
  EXPECT_FALSE(enabledInHandler);
  EXPECT_TRUE(graph->FrameNotificationsEnabled);
  // A graph that is not connected fires nothing; one that is gone is not even read.
  graph->Disconnect();
  auto gone = std::make_unique<TZVDirectShow>();
  const LPARAM stale = reinterpret_cast<LPARAM>(gone.get());
  gone.reset();
  PostMessage(wnd, ZVM_DSHOWNEWFRAME, 0, reinterpret_cast<LPARAM>(graph));
  PostMessage(wnd, ZVM_DSHOWNEWFRAME, 0, stale);
  PostMessage(wnd, ZVM_DSHOWEVENT, 0, stale);
  bool through = false;
  v->SetOnProgress([&](TObject*, Integer) { through = true; });
  PostMessage(wnd, ZVM_IOPROGRESS, 50, 0);
  ASSERT_TRUE(zvtest::PumpUntil([&] { return through; }));
  bool done = false;
  v->OnDShowEvent = [&](TObject*) { done = true; };
  graph->Connect();
  PostMessage(wnd, ZVM_DSHOWEVENT, 0, reinterpret_cast<LPARAM>(graph));
  ASSERT_TRUE(zvtest::PumpUntil([&] { return done; }));
  EXPECT_EQ(frames, 1);
  EXPECT_TRUE(graph->FrameNotificationsEnabled);
}

// The graph decodes a clip on its own thread, posting a frame message for every frame while the
// view switches notifications off and on around each handler; the completion event, taken by the
// view itself, ends the stream.
TEST(ViewVideo, AGraphDecodingOnItsThreadWhileTheViewHandlesItsFrames) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed: no clip to play";
  const char* tmp = std::getenv("TEST_TMPDIR");
  const std::string clip = std::string(tmp ? tmp : "/tmp/") + "view_video_clip_" + std::to_string(getpid()) + ".mpg";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48:rate=50 -frames:v 12 -c:v "
                         "mpeg1video -y '" +
                         clip + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  THostedView h(30, 20);
  TRadudizView* v = h.View;
  TZVDirectShow* graph = v->IOComponent()->GetDirectShow();
  graph->InputFileName = clip;
  graph->GrabFrames = true;
  graph->Connect();
  EXPECT_TRUE(graph->HasGrabberCallback());
  Integer frames = 0;
  Integer calls = 0;
  v->OnDShowNewFrame = [&](TObject*) {
    ++calls;
    if (graph->GrabFrame(v->ImageBitmap(), false)) ++frames;
  };
  EXPECT_EQ(graph->Run(), 0);
  EXPECT_EQ(graph->GetState(), 2);
  EXPECT_TRUE(zvtest::PumpUntil([&] { return graph->EndOfStream.load(); }));
  std::filesystem::remove(clip);
  EXPECT_GE(frames, 1) << calls;
  EXPECT_EQ(v->ImageBitmap()->Width(), 64);
  EXPECT_EQ(v->ImageBitmap()->Height(), 48);
  Integer code = 0;
  EXPECT_FALSE(graph->GetNextEvent(code));  // the view took the completion
  graph->Disconnect();
}

}  // namespace zvt_view_video_test
