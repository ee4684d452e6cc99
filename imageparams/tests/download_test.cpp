// Downloads from a server the test starts on 127.0.0.1: bodies with progress, every way a
// download fails, addresses with credentials, proxies, and the extension from the content type.
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>
#include "Classes.h"
#include "StrUtils.h"
#include "web_server_support.h"
#include "zvdownload.h"
#include "zvlazylib.h"
#include "zvsonames.h"

namespace zvt_download_test {

namespace {

struct TResult {
  bool Ok = false;
  std::string Body, Extension, Error;
  std::vector<Integer> Progress;
};

TResult Fetch(const std::string& Url, const TZVDownloadOptions& Options = {}, const std::string& Proxy = "",
                 const std::string& ProxyUser = "", const std::string& ProxyPassword = "",
                 TZVAbortFlag* Abort = nullptr, const TZVProgressEvent& OnProgress = nullptr) {
  TResult r;
  TMemoryStream s;
  TZVProgressEvent progress = OnProgress;
  if (!progress) progress = [&r](TObject*, Integer Percent) { r.Progress.push_back(Percent); };
  r.Ok = DownloadUrlToStream(Utf8ToUtf16(Url), &s, Utf8ToUtf16(Proxy), r.Extension, Abort, nullptr, progress,
                             Utf8ToUtf16(ProxyPassword), Utf8ToUtf16(ProxyUser), Options, &r.Error);
  r.Body.assign(static_cast<const char*>(s.Memory()), size_t(s.Size()));
  return r;
}

}  // namespace

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Server.Running()) GTEST_SKIP() << "python3 could not start the test web server";
  }
  TZVDownloadOptions Trusting() const {
    TZVDownloadOptions o;
    o.ExtraCertificates = webtest::TWebServer::Certificate();
    return o;
  }
  webtest::TWebServer Server{webtest::kServerData};
};

namespace {

TEST_F(Download, BodyArrivesWhole_WithRisingProgress) {
  const TResult r = Fetch(Server.Http("/data?size=200000"));
  ASSERT_TRUE(r.Ok) << r.Error;
  ASSERT_EQ(r.Body.size(), 200000u);
  for (size_t i = 0; i < r.Body.size(); i += 997) ASSERT_EQ(Byte(r.Body[i]), Byte(i % 251)) << i;
  EXPECT_EQ(r.Extension, ".png");
  ASSERT_FALSE(r.Progress.empty());
  EXPECT_EQ(r.Progress.back(), 100);
  for (size_t i = 1; i < r.Progress.size(); ++i) EXPECT_GE(r.Progress[i], r.Progress[i - 1]);
  // Over https with the server's certificate trusted, and an http address moving to https.
  const TResult secure = Fetch(Server.Https("/data?size=300"), Trusting());
  EXPECT_TRUE(secure.Ok) << secure.Error;
  EXPECT_EQ(secure.Body.size(), 300u);
  const TResult upgraded = Fetch(Server.Http("/to-https"), Trusting());
  EXPECT_TRUE(upgraded.Ok) << upgraded.Error;
  EXPECT_EQ(upgraded.Body.size(), 7u);
}

// Over ftp the extension comes from the path; a missing file fails.
TEST_F(Download, FtpFilesArriveWithThePathsExtension) {
  const TResult ok = Fetch(Server.Ftp("/files/download_server.crt"));
  ASSERT_TRUE(ok.Ok) << ok.Error;
  EXPECT_EQ(ok.Extension, ".crt");
  EXPECT_EQ(ok.Body.substr(0, 27), "-----BEGIN CERTIFICATE-----");
  const TResult missing = Fetch(Server.Ftp("/files/none.png"));
  EXPECT_FALSE(missing.Ok);
  EXPECT_TRUE(missing.Body.empty());
}

TEST_F(Download, ExtensionKeepsOnlyLettersAndDigitsOfTheSubtype) {
  struct TCase {
    const char* EncodedType;
    const char* Want;
  } cases[] = {
      {"image/png", ".png"},
      {"image/JPEG%3B%20charset%3Dbinary", ".jpeg"},
      {"image/svg%2Bxml", ".svgxml"},
      {"image/x-a-very-long-subtype-name", ".xaverylong"},
      {"image/..%2F..%2Fetc", ".etc"},
      {"image/-.-", ""},
      {"text", ""},
  };
  for (const TCase& c : cases) {
    const TResult r = Fetch(Server.Http(std::string("/data?size=10&type=") + c.EncodedType));
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Extension, c.Want) << c.EncodedType;
  }
}

TEST_F(Download, FailuresAreReportedNeverTakenForSuccess) {
  const std::string http = "127.0.0.1:" + std::to_string(Server.HttpPort());
  struct TCase {
    const char* Name;
    std::string Url;
    Int64 MaxSize = kZVMaxDownloadSize;
    bool Trusted = true;
    const char* Why = "";  // a part of the reason given
  } cases[] = {
      {.Name = "status 404", .Url = Server.Http("/missing"), .Why = "404"},
      {.Name = "body shorter than declared", .Url = Server.Http("/short")},
      {.Name = "declared size over the limit", .Url = Server.Http("/data?size=5000"), .MaxSize = 1000, .Why = "larger"},
      {.Name = "undeclared size over the limit", .Url = Server.Http("/unsized"), .MaxSize = 1000, .Why = "larger"},
      {.Name = "https redirected to http", .Url = Server.Https("/to-http")},
      {.Name = "self-signed certificate", .Url = Server.Https("/data"), .Trusted = false},
      {.Name = "host name not in the certificate",
       .Url = "https://localhost:" + std::to_string(Server.HttpsPort()) + "/data"},
      {.Name = "no path after the host", .Url = "http://" + http, .Why = "no path"},
      {.Name = "user name without password", .Url = "http://user@" + http + "/data", .Why = "without a password"},
      {.Name = "port not a number", .Url = "http://127.0.0.1:8x/data", .Why = "port"},
      {.Name = "port out of range", .Url = "http://127.0.0.1:70000/data", .Why = "port"},
      {.Name = "empty host", .Url = "http://:80/data", .Why = "no host"},
      {.Name = "unknown scheme", .Url = "file:///etc/hostname", .Why = "not an http"},
  };
  for (const TCase& c : cases) {
    TZVDownloadOptions o = c.Trusted ? Trusting() : TZVDownloadOptions{};
    o.MaxSize = c.MaxSize;
    const TResult r = Fetch(c.Url, o);
    EXPECT_FALSE(r.Ok) << c.Name;
    EXPECT_FALSE(r.Error.empty()) << c.Name;
    EXPECT_NE(r.Error.find(c.Why), std::string::npos) << c.Name << ": " << r.Error;
  }
}

TEST_F(Download, AStopOrAFailingCallbackEndsTheDownload) {
  TZVAbortFlag abort{false};
  Integer calls = 0;
  const TResult r = Fetch(Server.Http("/data?size=3000000"), {}, "", "", "", &abort, [&](TObject*, Integer) {
    ++calls;
    abort = true;
  });
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(calls, 1);
  EXPECT_LT(r.Body.size(), 3000000u);
  // An exception of the callback comes out of the call, not through the transfer library.
  EXPECT_THROW(Fetch(Server.Http("/data?size=1000"), {}, "", "", "", nullptr,
                        [](TObject*, Integer) { throw std::runtime_error("stop"); }),
               std::runtime_error);
}

TEST_F(Download, CredentialsGoToTheirPeerAndNowhereElse) {
  const std::string at = "127.0.0.1:" + std::to_string(Server.HttpPort());
  const TResult direct = Fetch("http://user:se%cret@" + at + "/credentials");
  ASSERT_TRUE(direct.Ok) << direct.Error;
  EXPECT_EQ(direct.Body, "Basic dXNlcjpzZSVjcmV0||/credentials");
  // Through a proxy: its own credentials go to it; the address's are not used.
  const TResult proxied = Fetch("http://user:secret@example.invalid/credentials", {}, at, "pu", "pp");
  ASSERT_TRUE(proxied.Ok) << proxied.Error;
  EXPECT_EQ(proxied.Body, "|Basic cHU6cHA=|http://example.invalid/credentials");
  const TResult failed = Fetch("http://user:secret@" + at + "/missing");
  EXPECT_FALSE(failed.Ok);
  EXPECT_EQ(failed.Error.find("secret"), std::string::npos) << failed.Error;
  EXPECT_EQ(UrlWithoutCredentials("HTTP://u:p@w@host:1/a@b"), "HTTP://host:1/a@b");
  EXPECT_EQ(UrlWithoutCredentials("ftp://host/x"), "ftp://host/x");
}

}  // namespace

}  // namespace zvt_download_test

namespace zvt_download_test {

// Without libcurl a download fails with the reason, and works again once the library is back.
TEST(DownloadLibrary, MissingClientLibraryIsAReasonNotACrash) {
  ZVRedirectLazyLibrary(ZV_SONAME_CURL, "libzv-missing-for-test.so.0");
  const TResult r = Fetch("http://127.0.0.1:9/data");
  ZVRedirectLazyLibrary(ZV_SONAME_CURL, "");
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Error.find("downloading is not available"), std::string::npos) << r.Error;
  EXPECT_NE(r.Error.find("libzv-missing-for-test.so.0"), std::string::npos) << r.Error;
  const TResult again = Fetch("http://127.0.0.1:9/data");
  EXPECT_EQ(again.Error.find("not available"), std::string::npos) << again.Error;
}

}  // namespace zvt_download_test
