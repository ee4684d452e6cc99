#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "Canvas.h"
#include "Forms.h"
#include "Messages.h"

// The toolkit must come up on the main thread whatever touches it first. The check needs a
// process in which nothing has started it yet, so it runs in a fresh child process.
TEST(WindowsStartup, AWorkerCannotStartTheToolkitAndTheMainThreadStillCan) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string refused;
        std::thread worker([&] {
          try {
            TCanvas c;
            c.TextExtent(std::string("text"));
          } catch (const EInvalidOperation&) {
            refused += "graphics ";
          }
          try {
            RunOnUIThread([] {}, true);
          } catch (const EInvalidOperation&) {
            refused += "windows";
          }
        });
        worker.join();
        Application->Initialize();
        TCanvas c;
        bool ok = refused == "graphics windows" && IsUIThread() && c.TextExtent(std::string("text")).cx > 0;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
