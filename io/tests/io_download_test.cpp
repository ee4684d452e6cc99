// Loading from web addresses: the address is downloaded from a server the test starts on
// 127.0.0.1, then read by content.
#include <gtest/gtest.h>
#include "StrUtils.h"
#include "../../imageparams/tests/web_server_support.h"
#include "io_test_support.h"
#include "zvioparams.h"
#include "zvsettings.h"

using namespace iotest;

namespace {

// Saves a small picture as PNG, strips its extension and lets a local web server hand it out, so a
// load has to download the address and then recognise the content. A table of cases runs two load
// methods against addresses that give the picture, nothing, or something that is no image, each
// with a fresh component and target. A last load reaches the same server as a proxy, set through
// the global settings.
TEST(IODownload, WebAddressesLoadThroughTheDownload) {
  TTempFolder dir;
  auto image = MakeImage(9, 7);
  {
    TRadudizIO io(nullptr);
    io.AttachBitmap(image.get());
    io.SaveToFile(dir.WPath("picture.png"));
    ASSERT_FALSE(io.Aborting());
  }
  std::rename(dir.Path("picture.png").c_str(), dir.Path("picture").c_str());  // no extension: content decides
  webtest::TWebServer server(dir.Root().string());
  if (!server.Running()) GTEST_SKIP() << "python3 could not start the test web server";
  const std::string host = "127.0.0.1:" + std::to_string(server.HttpPort());

  struct TCase {
    const char* Name;
    bool (*Load)(TRadudizIO&, const WideString&);
    std::string Url;
    bool Want;
  } cases[] = {
      {"by name", [](TRadudizIO& io, const WideString& U) { return io.LoadFromFile(U); },
       "http://u:pw@" + host + "/files/picture", true},
      {"of type 0", [](TRadudizIO& io, const WideString& U) { return io.LoadFromFileOfType(U, zvfUnknown); },
       "HTTP://" + host + "/files/picture", true},
      {"missing", [](TRadudizIO& io, const WideString& U) { return io.LoadFromFile(U); },
       "http://u:pw@" + host + "/files/none", false},
      {"no image", [](TRadudizIO& io, const WideString& U) { return io.LoadFromFile(U); },
       "http://" + host + "/credentials", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Declared before io, so the attached bitmap is destroyed after the component that points to
    // it.
    TZVBitmap target;
    TRadudizIO io(nullptr);
    io.AttachBitmap(&target);
    std::vector<Integer> progress;
    io.OnProgress = [&](TObject*, Integer Percent) { progress.push_back(Percent); };
    EXPECT_EQ(c.Load(io, Utf8ToUtf16(c.Url)), c.Want) << io.LastError();
    EXPECT_EQ(io.Aborting(), !c.Want);
    // Neither the address nor a temporary name may stay behind as the file name, even after a
    // successful load.
    EXPECT_TRUE(io.GetParams()->FileName.empty());
    // Stops here when nothing was reported, since back() on an empty vector is undefined.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    if (c.Want) {
      EXPECT_TRUE(SameImage(*image, target));
      EXPECT_EQ(io.GetParams()->FileType, zvfPNG);
    } else {
      EXPECT_FALSE(io.LastError().empty());
      // The password in the address of the missing file must not reach the error text.
      EXPECT_EQ(io.LastError().find("pw"), std::string::npos) << io.LastError();
    }
  }

  // The global proxy settings carry the request.
  TZVRadudizGlobalSettings* settings = GetGlobalSettings();
  settings->ProxyAddress = host;
  TZVBitmap target;
  TRadudizIO io(nullptr);
  io.AttachBitmap(&target);
  // Names under .invalid never resolve, so this load can succeed only if the proxy receives the
  // request.
  const bool proxied = io.LoadFromFile(u"http://images.invalid/files/picture");
  // Cleared before the checks because the settings are shared: a proxy left set would also carry
  // later loads.
  settings->ProxyAddress.clear();
  EXPECT_TRUE(proxied) << io.LastError();
  EXPECT_TRUE(SameImage(*image, target));
}

}  // namespace
