#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "Clipboard.h"
#include "Lists.h"
#include "zvsyshelpers.h"
#include "zvtexthelpers.h"

namespace {

// Holds the clipboard open on a thread of its own until Release, or for HoldMs.
class TOtherHolder {
 public:
  explicit TOtherHolder(Integer HoldMs = -1) {
    std::promise<void> opened;
    auto openedFuture = opened.get_future();
    FThread = std::thread([this, HoldMs, &opened] {
      OpenClipboard();
      opened.set_value();
      if (HoldMs < 0)
        FRelease.get_future().wait();
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(HoldMs));
      CloseClipboard();
    });
    openedFuture.wait();
  }
  ~TOtherHolder() {
    if (!FReleased) FRelease.set_value();
    FThread.join();
  }
  void Release() {
    FRelease.set_value();
    FReleased = true;
  }

 private:
  std::promise<void> FRelease;
  bool FReleased = false;
  std::thread FThread;
};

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

}  // namespace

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
    TOtherHolder holder(50);
    EXPECT_TRUE(OpenClipboardRetry());
    EXPECT_TRUE(CloseClipboard());
  }
  TOtherHolder holder;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(OpenClipboardRetry());
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(ms, 190);
  EXPECT_LT(ms, 2000);
  holder.Release();
}

TEST(FloatToTextFormatted, FormatsAsTheRuntimeWithADot) {
  // The measuring editor's defaults: fixed, 15 significant digits, 2 places.
  EXPECT_EQ(FloatToTextFormatted(12.3456, ffFixed, 15, 2), "12.35");
  EXPECT_EQ(FloatToTextFormatted(-1234567.5, ffNumber, 15, 1), "-1,234,567.5");
  EXPECT_EQ(FloatToTextFormatted(0.000015, ffGeneral, 15, 0), "1.5E-5");
}
