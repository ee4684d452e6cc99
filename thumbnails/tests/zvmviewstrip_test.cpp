// The open dialog's frame strip: a multi-frame file previews as one thumbnail per frame, the
// chosen frame follows the strip and is never negative, and the play button plays the strip.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include "ExtCtrls.h"
#include "FileDialog.h"
#include "Forms.h"
#include "Buttons.h"
#include "Messages.h"
#include "StdCtrls.h"
#include "zvmview.h"
#include "zvmviewstrip.h"
#include "zvopensavedlg.h"
#include "zvtestsupport.h"

namespace zvt_zvmviewstrip_test {

TEST(MViewStrip, MultiFrameFilesPreviewAsAFrameStrip) {
  InstallThumbnailHooks();
  TOpenRadudizDialog dlg(nullptr);
  ASSERT_NE(dlg.FrameStrip(), nullptr);
  auto* strip = dynamic_cast<TRadudizMView*>(dlg.FrameStrip()->Control());
  ASSERT_NE(strip, nullptr);
  strip->HandleNeeded();
  const std::string gif = std::string(ZV_TEST_DATA_DIR) + "/three_frames.gif";
  dlg.SetFileName(gif);
  ASSERT_TRUE(dlg.LoadPreview(true, false));
  EXPECT_TRUE(strip->Visible());
  EXPECT_FALSE(dlg.PreviewView()->Visible());
  EXPECT_EQ(strip->GetImageCount(), 3);
  EXPECT_EQ(strip->ThumbWidth(), 175);
  EXPECT_EQ(strip->ThumbHeight(), 189);
  EXPECT_EQ(strip->HorizBorder(), 4);
  EXPECT_EQ(strip->SelectedIndex(), 0);
  EXPECT_EQ(dlg.SelectedFrame(), 0);
  EXPECT_EQ(dlg.FrameCount(), dlg.FrameStrip()->ParamsCount());
  EXPECT_TRUE(dlg.PlayButton()->Enabled());
  EXPECT_FALSE(dlg.ZoomCombo()->Enabled());
  // The user's choice of frame is the dialog's.
  InjectKey(strip, VK_END, {}, true);
  EXPECT_EQ(strip->SelectedIndex(), 2);
  EXPECT_EQ(dlg.SelectedFrame(), 2);
  // Playing while the button is down, with the strip's whole size for a frame.
  dlg.PlayButton()->SetDown(true);
  dlg.PlayButton()->Click();
  EXPECT_TRUE(strip->Playing());
  EXPECT_FALSE(dlg.PreviewButton()->Enabled());
  EXPECT_EQ(strip->HorizBorder(), 0);
  EXPECT_GT(strip->ThumbWidth(), 175);
  dlg.PlayButton()->SetDown(false);
  dlg.PlayButton()->Click();
  EXPECT_FALSE(strip->Playing());
  EXPECT_TRUE(dlg.PreviewButton()->Enabled());
  EXPECT_EQ(strip->ThumbWidth(), 175);
  EXPECT_EQ(strip->SelectedIndex(), 2);
  // An empty strip selects nothing: the chosen frame is 0, not -1.
  dlg.FrameStrip()->Clear();
  dlg.FrameStrip()->MoveSelection(4);
  EXPECT_EQ(dlg.SelectedFrame(), 0);
  // A single picture shows in the view; the strip goes.
  dlg.SetFileName(std::string(ZV_TEST_DATA_DIR) + "/../../resources/1000.png");
  ASSERT_TRUE(dlg.LoadPreview(true, false));
  EXPECT_FALSE(strip->Visible());
  EXPECT_TRUE(dlg.PreviewView()->Visible());
  EXPECT_FALSE(dlg.PlayButton()->Enabled());
  // Without ShowAllFrames a multi-frame file is one picture too.
  dlg.SetShowAllFrames(false);
  dlg.SetFileName(gif);
  ASSERT_TRUE(dlg.LoadPreview(true, false));
  EXPECT_FALSE(strip->Visible());
  EXPECT_EQ(dlg.FrameCount(), 3);
}

using zvtest::WhenShown;

// Closing the dialog, by Escape or by Open, leaves nothing of its preview for the next run: the
// strip stops and is emptied, the view is back in its place and empty, the information lines are
// empty. The frame chosen stays for the caller to read.
TEST(MViewStrip, ClosingTheDialogClearsTheStripTheViewAndTheLines) {
  Application->Initialize();
  InstallThumbnailHooks();
  TOpenRadudizDialog dlg(nullptr);
  dlg.SetInitialDir(ZV_TEST_DATA_DIR);
  dlg.SetFilter("GIF (*.gif)|*.gif");
  dlg.SetAutoSetFilter(false);
  dlg.SetAlwaysAnimate(true);  // the strip plays as soon as it shows
  ASSERT_NE(dlg.FrameStrip(), nullptr);
  auto* strip = dynamic_cast<TRadudizMView*>(dlg.FrameStrip()->Control());
  ASSERT_NE(strip, nullptr);
  auto lines = [&] {
    return dlg.PicLabel(1)->Caption() + "|" + dlg.PicLabel(2)->Caption() + "|" + dlg.PicLabel(3)->Caption();
  };
  auto expectCleared = [&](const char* When) {
    SCOPED_TRACE(When);
    EXPECT_EQ(strip->GetImageCount(), 0);
    EXPECT_FALSE(strip->Playing());
    EXPECT_FALSE(strip->Visible());
    EXPECT_TRUE(dlg.PreviewView()->Visible());
    EXPECT_TRUE(dlg.PreviewView()->IsImageEmpty());
    EXPECT_FALSE(dlg.PlayButton()->Down());
    EXPECT_EQ(lines(), "||");
  };
  Integer framesShown = 0;
  bool played = false;
  WhenShown(dlg, [&](TFileDialog& sys) {
    sys.SelectFiles({"three_frames.gif"});
    framesShown = strip->GetImageCount();
    played = strip->Playing();
    EXPECT_NE(dlg.PicLabel(2)->Caption().find("3 frames"), std::string::npos) << lines();
    InjectKey(nullptr, VK_ESCAPE, {}, true, u'\x1b');
    InjectKey(nullptr, VK_ESCAPE, {}, false, u'\x1b');
    if (sys.Running() && sys.Form()->ModalResult() == mrNone) sys.ClickCancel();
  });
  EXPECT_FALSE(dlg.Execute());
  EXPECT_EQ(framesShown, 3);
  EXPECT_TRUE(played);
  expectCleared("after Escape");

  // Played or not, the frame the user picks is the one chosen.
  dlg.SetAlwaysAnimate(false);
  std::string atStart = "not shown";
  WhenShown(dlg, [&](TFileDialog& sys) {
    atStart = lines();
    expectCleared("at the next start");
    sys.SelectFiles({"three_frames.gif"});
    InjectKey(strip, VK_END, {}, true);
    sys.ClickOk();
  });
  ASSERT_TRUE(dlg.Execute());
  EXPECT_EQ(atStart, "||");
  EXPECT_EQ(dlg.SelectedFrame(), 2);
  EXPECT_EQ(dlg.FrameCount(), 3);
  expectCleared("after Open");
}

}  // namespace zvt_zvmviewstrip_test
