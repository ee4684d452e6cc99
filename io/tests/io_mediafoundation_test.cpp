// Media reader notifications: the major-type names, the window receiver's posting rule, the
// receiver list, and the component's rebinding of the receivers and the video graph to its view.
#include <gtest/gtest.h>
#include <vector>
#include "Forms.h"
#include "io_test_support.h"
#include "zvdirectshow.h"
#include "zvmediafoundation.h"
#include "zvtestsupport.h"

using namespace iotest;

namespace {
// A view that keeps the media messages it receives.
class TMediaView : public TTestView {
 public:
  using TTestView::TTestView;
  struct TPosted {
    UINT Msg;
    WPARAM W;
    LPARAM L;
  };
  // Keeps the two notification messages in arrival order and stops them here; everything else goes
  // on to TTestView, so the window keeps its normal handling. 9000 is the number the second test
  // gives its own receiver, ZVM_MFNOTIFY the one the component's receiver posts.
  void WndProc(TMessage& Message) override {
    if (Message.Msg == ZVM_MFNOTIFY || Message.Msg == 9000) {
      Posted.push_back({Message.Msg, Message.WParam, Message.LParam});
      return;
    }
    TTestView::WndProc(Message);
  }
  std::vector<TPosted> Posted;
};
}  // namespace

TEST(MediaReader, MajorTypeNames) {
  // The last GUID equals none of the named types and gives "Unknown"; a null media type is a
  // separate case and gives an empty name.
  const std::pair<TZVGuid, const char*> table[] = {
      {kZVMFMediaTypeAudio, "Audio"},    {kZVMFMediaTypeVideo, "Video"},   {kZVMFMediaTypeProtected, "Protected"},
      {kZVMFMediaTypeSAMI, "SAMI"},      {kZVMFMediaTypeScript, "Script"}, {kZVMFMediaTypeImage, "Image"},
      {kZVMFMediaTypeHTML, "HTML"},      {kZVMFMediaTypeBinary, "Binary"}, {kZVMFMediaTypeFileTransfer, "FileTransfer"},
      {TZVGuid{7, 7, 7, {}}, "Unknown"},
  };
  for (const auto& [guid, name] : table) {
    const TZVMediaType type{guid};
    EXPECT_EQ(ZVMajorTypeName(&type), name);
  }
  EXPECT_EQ(ZVMajorTypeName(nullptr), "");
}

TEST(MediaReader, ReceiverPostsKindsAndSkipsAudioSamplesWhenAsked) {
  Application->ProcessMessages();
  TForm form(nullptr);
  TMediaView view(nullptr);
  view.SetParent(&form);
  TZVMediaFoundationReader reader;
  auto receiver = std::make_shared<TZVMediaFoundationReaderWindowNotifyReceiver>(view.Handle(), 9000);
  reader.AddReceiver(receiver);
  reader.AddReceiver(receiver);  // once only
  EXPECT_EQ(reader.ReceiverCount(), 1);
  const TZVMediaType audio{kZVMFMediaTypeAudio}, video{kZVMFMediaTypeVideo};
  // Five reports give four messages. The switch drops a report only when it is both kind 0 and
  // audio: (0, audio) goes missing, while (1, audio) and (0, video) still post. Once the switch is
  // off, (0, audio) posts again, so the kinds arrive as 0, 1, 0, 0.
  reader.Report(0, &video);
  reader.SkipAudioSampleReports = true;
  reader.Report(0, &audio);  // dropped
  reader.Report(1, &audio);
  reader.Report(0, &video);
  reader.SkipAudioSampleReports = false;
  reader.Report(0, &audio);
  ASSERT_TRUE(zvtest::PumpUntil([&] { return view.Posted.size() == 4; }));
  // The messages are posted, so they arrive only while the queue is pumped. One more pass after
  // the fourth lets a surplus message arrive, which the exact count would then catch.
  Application->ProcessMessages();
  ASSERT_EQ(view.Posted.size(), 4u);
  const WPARAM kinds[] = {0, 1, 0, 0};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(view.Posted[i].Msg, 9000u);
    EXPECT_EQ(view.Posted[i].W, kinds[i]);
    EXPECT_EQ(view.Posted[i].L, reinterpret_cast<LPARAM>(&reader));
  }
  reader.ClearReceivers();
  EXPECT_EQ(reader.ReceiverCount(), 0);
}

TEST(MediaReader, ReceiversAndTheVideoGraphFollowTheViewsWindow) {
  Application->ProcessMessages();
  TForm form(nullptr);
  TMediaView view(nullptr);
  view.SetParent(&form);
  TRadudizIO io(nullptr);
  io.SetAttachedRadudiz(&view);
  EXPECT_EQ(io.MediaFoundationReader(), nullptr);  // the slot is empty in this system
  io.RebindVideoNotifications();                   // nothing to rebind
  io.SetMediaFoundationReader(std::make_unique<TZVMediaFoundationReader>());
  TZVDirectShow* graph = io.GetDirectShow();
  EXPECT_EQ(graph->NotifyWindow(), view.Handle());
  // Points the graph at a foreign window and message numbers, so the next rebinding has something
  // to undo.
  graph->SetNotifyWindow(1234, 1, 2);
  io.RebindVideoNotifications();
  EXPECT_EQ(graph->NotifyWindow(), view.Handle());
  EXPECT_EQ(graph->FrameMessage(), Integer(ZVM_DSHOWNEWFRAME));
  // A repeated rebinding must leave one receiver, not add another; two would post the report
  // twice.
  io.RebindVideoNotifications();
  EXPECT_EQ(io.MediaFoundationReader()->ReceiverCount(), 1);
  const TZVMediaType video{kZVMFMediaTypeVideo};
  io.MediaFoundationReader()->Report(3, &video);
  ASSERT_TRUE(zvtest::PumpUntil([&] { return !view.Posted.empty(); }));
  EXPECT_EQ(view.Posted[0].Msg, ZVM_MFNOTIFY);
  EXPECT_EQ(view.Posted[0].W, WPARAM(3));
}
