// Boundaries that must not raise keep the reason of what they swallow.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include "Classes.h"
#include "zvbufstream.h"
#include "zverrortext.h"
#include "zvlastreason.h"
#include "zvsettings.h"
#include "zvzlib.h"

namespace {

// A target whose device fails once the first bytes are in.
class TFullDiskStream : public TMemoryStream {
 public:
  // The limit applies to the end position of the write, so exactly 16 bytes still fit. A refused
  // write stores nothing, because the check comes first.
  Int64 Write(const void* Buffer, Int64 Count) override {
    if (Position() + Count > 16) throw EWriteError("no space left on the device");
    return TMemoryStream::Write(Buffer, Count);
  }
};

// A file that cannot be opened yields an empty string, which makes a missing log fail the search
// instead of throwing.
std::string ReadText(const std::string& Name) {
  std::ifstream f(Name);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

TEST(BoundaryFailure, ADestructorThatSwallowsAFailureKeepsItsReasonAndLogsIt) {
  const std::string log = (std::filesystem::temp_directory_path() / "zv-boundary-failure.log").string();
  std::filesystem::remove(log);
  // A reference to the live setting, so assigning to it redirects the log at once; the copy in
  // saved is what gets restored.
  std::string& setting = GetGlobalSettings()->DebugLog;
  const std::string saved = setting;
  setting = log;
  const struct {
    const char* Where;
    std::function<void(TStream*)> Release;  // writes more than the target takes, then releases
  } cases[] = {
      {"TZVBufferedWriteStream", [](TStream* T) {
         // The 40 bytes fit the 64-byte buffer, so WriteBuffer does not touch the target. The
         // failing write happens only when w is destroyed.
         TZVBufferedWriteStream w(T, 64);
         const std::string bytes(40, 'x');
         w.WriteBuffer(bytes.data(), Int64(bytes.size()));
       }},
      {"TZCompressionStream", [](TStream* T) {
         // Without compression the output cannot shrink below the 4000 input bytes, so it is sure
         // to exceed the 16 the target accepts.
         TZCompressionStream z(T, TCompressionLevel::clNone);
         std::string bytes(4000, 'x');
         for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7919 % 251);
         z.WriteBuffer(bytes.data(), Int64(bytes.size()));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Where);
    TFullDiskStream target;
    EXPECT_NO_THROW(c.Release(&target));
    // A search limited to position 0 tests for a prefix: the reason must begin with the class
    // name.
    EXPECT_EQ(ZVLastReason().rfind(c.Where, 0), 0u) << ZVLastReason();
    EXPECT_NE(ZVLastReason().find("no space left on the device"), std::string::npos) << ZVLastReason();
    EXPECT_NE(ReadText(log).find(ZVLastReason()), std::string::npos);
  }
  setting = saved;
  std::filesystem::remove(log);
}
