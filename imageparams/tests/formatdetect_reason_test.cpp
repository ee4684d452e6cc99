#include <gtest/gtest.h>

#include <string>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvformatdetect.h"
#include "zvlastreason.h"

namespace {

// A stream that fails on every read or seek, as a broken device would.
class TBrokenStream : public TStream {
 public:
  explicit TBrokenStream(bool FailSeek) : FFailSeek(FailSeek) {}
  Int64 Read(void*, Int64) override { throw EZVException("device read error"); }
  Int64 Write(const void*, Int64) override { return 0; }
  Int64 Seek(Int64, TSeekOrigin) override {
    if (FFailSeek) throw EZVException("device seek error");
    return 0;
  }
  Int64 Size() override { return 64; }
 private:
  bool FFailSeek;
};

Integer RaisingGifCount(const std::string&) { throw EZVException("GIF header truncated"); }

}  // namespace

TEST(FormatDetectReason, FailedDetectionAnswersUnknownAndKeepsTheReason) {
  struct Case {
    bool FailSeek;
    const char* Reason;
  };
  for (const Case c : {Case{.FailSeek = false, .Reason = "device read error"},
                       Case{.FailSeek = true, .Reason = "device seek error"}}) {
    TBrokenStream s(c.FailSeek);
    EXPECT_EQ(DetectStreamFormat(&s), zvfUnknown);
    EXPECT_NE(ZVLastReason().find(c.Reason), std::string::npos) << ZVLastReason();
  }
  TMemoryStream ok;
  EXPECT_EQ(DetectStreamFormat(&ok), zvfUnknown);
  EXPECT_EQ(ZVLastReason(), "");
}

TEST(FormatDetectReason, FailedGifCountAnswersZeroAndNamesTheFile) {
  TZVCodecEntry saved = FindFormatRow(zvfGIF)->Codec;
  saved.FileType = zvfGIF;
  InstallCodec({.FileType = zvfGIF, .CountFileFrames = RaisingGifCount});
  EXPECT_EQ(GetGifFrameCount("broken.gif"), 0);
  InstallCodec(saved);
  EXPECT_NE(ZVLastReason().find("broken.gif"), std::string::npos) << ZVLastReason();
  EXPECT_NE(ZVLastReason().find("GIF header truncated"), std::string::npos);
}
