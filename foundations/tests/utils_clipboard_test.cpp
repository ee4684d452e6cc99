#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "Clipboard.h"
#include "Lists.h"
#include "zvsyshelpers.h"
#include "zvwindowhelpers.h"
#include "zvtexthelpers.h"

namespace zvt_utils_clipboard_test {

namespace {

// Holds the clipboard open on a thread of its own until Release, which returns once it is closed.
class TOtherHolder {
 public:
  TOtherHolder() {
    std::promise<void> opened;
    auto openedFuture = opened.get_future();
    FThread = std::thread([this, &opened] {
      OpenClipboard();
      opened.set_value();
      FRelease.get_future().wait();
      CloseClipboard();
      FClosed.set_value();
    });
    openedFuture.wait();
  }
  ~TOtherHolder() {
    if (!FReleased) Release();
    FThread.join();
  }
  void Release() {
    FReleased = true;
    FRelease.set_value();
    FClosed.get_future().wait();
  }

 private:
  std::promise<void> FRelease, FClosed;
  bool FReleased = false;
  std::thread FThread;
};

// Puts a pause of the test's own in place of the retry's sleep while it lives.
class TRetryPause {
 public:
  explicit TRetryPause(TClipboardRetryPause Pause) : FPrevious(SetClipboardRetryPause(std::move(Pause))) {}
  ~TRetryPause() { SetClipboardRetryPause(std::move(FPrevious)); }

 private:
  TClipboardRetryPause FPrevious;
};

}  // namespace

class ClipboardHelpers : public ::testing::Test {
 protected:
  void TearDown() override {
    while (CloseClipboard()) {
    }
    ASSERT_TRUE(OpenClipboard());
    EmptyClipboard();
    CloseClipboard();
  }
};

TEST_F(ClipboardHelpers, ListHoldsTheNamedOfferedFormatsWithTheirNumbers) {
  const UINT a = RegisterClipboardFormat("ZV Helper A");
  const UINT b = RegisterClipboardFormat("ZV Helper B");
  RegisterClipboardFormat("ZV Helper Not Offered");
  ASSERT_TRUE(OpenClipboard());
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(SetClipboardData(CF_TEXT, std::vector<Byte>{'t', 0}));
  ASSERT_TRUE(SetClipboardData(a, std::vector<Byte>{1}));
  ASSERT_TRUE(SetClipboardData(b, std::vector<Byte>{2}));
  ASSERT_TRUE(CloseClipboard());

  // The standard text formats have no name and stay out of the list.
  const auto list = ListClipboardFormats();
  ASSERT_EQ(list->Count(), 2);
  for (Integer i = 0; i < list->Count(); ++i) {
    const UINT id = static_cast<UINT>(reinterpret_cast<uintptr_t>(list->Objects(i)));
    EXPECT_EQ(GetClipboardFormatName(id), list->Strings(i));
    EXPECT_TRUE(id == a || id == b) << list->Strings(i);
  }
  EXPECT_EQ(FindClipboardFormat("zv helper b"), b);
  EXPECT_EQ(FindClipboardFormat("ZV Helper Not Offered"), 0u);
  EXPECT_EQ(FindClipboardFormat(""), 0u);
}

TEST_F(ClipboardHelpers, PngOfOtherProgramsIsFoundByName) {
  EXPECT_EQ(FindClipboardFormat("PNG"), 0u);
  ASSERT_TRUE(OpenClipboard());
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(SetClipboardData(RegisterClipboardFormat("image/png"), std::vector<Byte>{0x89, 'P', 'N', 'G'}));
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(FindClipboardFormat("PNG"), RegisterClipboardFormat("PNG"));
}

TEST_F(ClipboardHelpers, OpenRetryWaitsForAShortHoldAndGivesUpAfterAboutTwoTenthsOfASecond) {
  ASSERT_TRUE(OpenClipboardRetry());
  ASSERT_TRUE(CloseClipboard());
  {
    // Another thread lets go during the second pause: the third attempt opens it.
    TOtherHolder holder;
    std::vector<Integer> pauses;
    TRetryPause pause([&](Integer Ms) {
      pauses.push_back(Ms);
      if (pauses.size() == 2) holder.Release();
    });
    EXPECT_TRUE(OpenClipboardRetry());
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(pauses, (std::vector<Integer>{20, 20}));
  }
  // Held throughout: ten attempts with a pause of 20 ms after each, then it gives up.
  TOtherHolder holder;
  std::vector<Integer> pauses;
  TRetryPause pause([&](Integer Ms) {
    pauses.push_back(Ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(OpenClipboardRetry());
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(ms, 190);
  EXPECT_EQ(pauses, std::vector<Integer>(10, 20));
  holder.Release();
}

TEST(FloatToTextFormatted, FormatsAsTheRuntimeWithADot) {
  // The measuring editor's defaults: fixed, 15 significant digits, 2 places.
  EXPECT_EQ(FloatToTextFormatted(12.3456, ffFixed, 15, 2), "12.35");
  EXPECT_EQ(FloatToTextFormatted(-1234567.5, ffNumber, 15, 1), "-1,234,567.5");
  EXPECT_EQ(FloatToTextFormatted(0.000015, ffGeneral, 15, 0), "1.5E-5");
}

}  // namespace zvt_utils_clipboard_test
