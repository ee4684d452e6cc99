#include "zvdownload.h"

// The plain function declarations: the type-checking macros of the header would expand the
// names of the looked-up functions too.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include "Classes.h"
#include "StrUtils.h"
#include "zvlazylib.h"
#include "zvtexthelpers.h"
#include "zvsonames.h"

namespace {

// libcurl, with its TLS, Kerberos, LDAP and SSH libraries behind it, is opened by the first
// download, not at start-up.
#define ZV_CURL_FUNCTIONS(X)                                                                     \
  X(curl_easy_cleanup) X(curl_easy_getinfo) X(curl_easy_init) X(curl_easy_perform)              \
  X(curl_easy_setopt) X(curl_easy_strerror) X(curl_global_cleanup) X(curl_global_init)

struct TCurlApi {
  ZV_CURL_FUNCTIONS(ZV_LAZY_SLOT)
};

TZVLazyApi<TCurlApi>& CurlLibrary() {
  static TZVLazyApi<TCurlApi> api(ZV_SONAME_CURL, "Downloading",
                                  [](TZVSymbols& S, TCurlApi& A) { ZV_CURL_FUNCTIONS(ZV_LAZY_BIND) });
  return api;
}
const TCurlApi& Curl() { return CurlLibrary().Require(); }

// The parts of an address as the download reads them.
struct TUrlParts {
  Integer Kind = 0;  // 1 http, 2 https, 3 ftp
  std::string Host;  // a bracketed IPv6 address keeps its brackets
  Integer Port = 0;
  std::string Path;  // from the first "/" after the host on
  std::string User, Password;
  bool HasCredentials = false;
};

const char* SchemeName(Integer Kind) { return Kind == 1 ? "http" : Kind == 2 ? "https" : "ftp"; }

bool Refuse(std::string* Why, const std::string& Text) {
  if (Why) *Why = Text;
  return false;
}

// A port of digits only, 1..65535.
bool ParsePort(const std::string& Text, Integer& Port) {
  if (Text.empty() || Text.size() > 5) return false;
  Integer v = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > 65535) return false;
  Port = v;
  return true;
}

bool ParseUrl(const std::string& Url, TUrlParts& Out, std::string* Why) {
  Out.Kind = GetURLKindAnsi(Url);
  if (Out.Kind == 0) return Refuse(Why, "the address is not an http, https or ftp address");
  const std::string rest = Url.substr(Out.Kind == 2 ? 8 : Out.Kind == 1 ? 7 : 6);
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) return Refuse(Why, "the address has no path after the host");
  std::string host = rest.substr(0, slash);
  Out.Path = rest.substr(slash);
  // The last "@" ends the credentials, so a password may hold one.
  const size_t at = host.rfind('@');
  if (at != std::string::npos) {
    const std::string credentials = host.substr(0, at);
    const size_t colon = credentials.find(':');
    if (colon == std::string::npos) return Refuse(Why, "the address has a user name without a password");
    Out.User = credentials.substr(0, colon);
    Out.Password = credentials.substr(colon + 1);
    Out.HasCredentials = true;
    host = host.substr(at + 1);
  }
  size_t portAt = std::string::npos;
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.find(']');
    if (close == std::string::npos) return Refuse(Why, "the address's host is not closed by \"]\"");
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return Refuse(Why, "the address's host is followed by text that is no port");
      portAt = close + 1;
    }
  } else {
    portAt = host.find(':');
  }
  Out.Port = Out.Kind == 1 ? 80 : Out.Kind == 2 ? 443 : 21;
  if (portAt != std::string::npos) {
    if (!ParsePort(host.substr(portAt + 1), Out.Port)) return Refuse(Why, "the address's port is not a number from 1 to 65535");
    host.resize(portAt);
  }
  if (host.empty()) return Refuse(Why, "the address has no host");
  Out.Host = host;
  return true;
}

// Bytes that may not stand in an address as they are (blanks, controls, non-ASCII) escaped.
std::string EscapedPath(const std::string& Path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : Path) {
    if (c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

// "." and the letters and digits of Text, at most 10 of them; empty when none.
std::string CleanExtension(const std::string& Text) {
  std::string out;
  for (char c : Text) {
    if (out.size() == 10) break;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    else if (c >= 'A' && c <= 'Z') out += char(c - 'A' + 'a');
  }
  return out.empty() ? out : "." + out;
}

// The subtype of a content type ("image/png; charset=..." gives "png").
std::string SubtypeOf(const char* ContentType) {
  if (!ContentType) return std::string();
  const std::string t = ContentType;
  const size_t slash = t.find('/');
  if (slash == std::string::npos) return std::string();
  const size_t end = t.find_first_of("; \t", slash + 1);
  return t.substr(slash + 1, end == std::string::npos ? std::string::npos : end - slash - 1);
}

std::string PathExtension(const std::string& Path) {
  const size_t dot = Path.rfind('.');
  if (dot == std::string::npos || Path.find('/', dot) != std::string::npos) return std::string();
  return Path.substr(dot + 1);
}

// What the callbacks share during one transfer. No exception may cross libcurl's frames: the
// callbacks keep one here and stop the transfer, and the caller raises it afterwards.
struct TTransfer {
  CURL* Curl = nullptr;
  TMemoryStream* Stream = nullptr;
  Int64 Received = 0;
  Int64 MaxSize = 0;
  TZVAbortFlag* AbortFlag = nullptr;
  TObject* Sender = nullptr;
  const TZVProgressEvent* OnProgress = nullptr;
  bool Aborted = false;
  bool TooLarge = false;
  std::exception_ptr Error;
};

bool AbortRequested(TTransfer& T) {
  if (T.AbortFlag && T.AbortFlag->load()) T.Aborted = true;
  return T.Aborted;
}

size_t WriteBody(char* Data, size_t Size, size_t Count, void* User) {
  TTransfer& t = *static_cast<TTransfer*>(User);
  const size_t n = Size * Count;
  if (AbortRequested(t)) return 0;
  if (Int64(n) > t.MaxSize - t.Received) {
    t.TooLarge = true;
    return 0;
  }
  try {
    t.Stream->WriteBuffer(Data, Int64(n));
    t.Received += Int64(n);
    curl_off_t expected = -1;
    if (*t.OnProgress && Curl().curl_easy_getinfo(t.Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) == CURLE_OK &&
        expected > 0)
      (*t.OnProgress)(t.Sender, Integer(std::trunc(double(t.Received) * (100.0 / double(expected)))));
  } catch (...) {
    t.Error = std::current_exception();
    return 0;
  }
  return AbortRequested(t) ? 0 : n;
}

// Called while waiting too, so that a stop request ends a stalled transfer.
int CheckAbort(void* User, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return AbortRequested(*static_cast<TTransfer*>(User)) ? 1 : 0;
}

struct TCurlDeleter {
  void operator()(CURL* C) const { Curl().curl_easy_cleanup(C); }
};

std::mutex gGlobalLock;
bool gGlobalLoaded = false;

// Opens libcurl and runs its process-wide set-up once, before the first transfer (its own lazy
// set-up inside curl_easy_init is not safe while other threads start transfers). Null with the
// reason when the library is missing.
const TCurlApi* CurlReady(std::string& Why) {
  std::lock_guard<std::mutex> guard(gGlobalLock);
  const TCurlApi* api = CurlLibrary().Get();
  if (!api) {
    Why = "downloading is not available: " + CurlLibrary().Error();
    return nullptr;
  }
  if (!gGlobalLoaded) gGlobalLoaded = api->curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return api;
}

}  // namespace

std::string UrlWithoutCredentials(const std::string& URL) {
  const Integer kind = GetURLKindAnsi(URL);
  if (kind == 0) return URL;
  const size_t start = kind == 2 ? 8 : kind == 1 ? 7 : 6;
  const size_t slash = URL.find('/', start);
  const size_t at = URL.rfind('@', slash == std::string::npos ? std::string::npos : slash);
  if (at == std::string::npos || at < start) return URL;
  return URL.substr(0, start) + URL.substr(at + 1);
}

bool DownloadUrlToStream(const WideString& URL, TMemoryStream* Stream, const WideString& ProxyAddress,
                         std::string& Extension, TZVAbortFlag* AbortFlag, TObject* Sender,
                         const TZVProgressEvent& OnProgress, const WideString& ProxyPassword,
                         const WideString& ProxyUser, const TZVDownloadOptions& Options, std::string* ErrorText) {
  Extension.clear();
  if (ErrorText) ErrorText->clear();
  TUrlParts url;
  if (!ParseUrl(Utf16ToUtf8(URL), url, ErrorText)) return false;
  std::string missing;
  if (!CurlReady(missing)) return Refuse(ErrorText, missing);
  std::unique_ptr<CURL, TCurlDeleter> curl(Curl().curl_easy_init());
  if (!curl) return Refuse(ErrorText, "the internet client could not be started");
  CURL* c = curl.get();
  TTransfer t;
  t.Curl = c;
  t.Stream = Stream;
  t.MaxSize = Options.MaxSize;
  t.AbortFlag = AbortFlag;
  t.Sender = Sender;
  t.OnProgress = &OnProgress;
  const std::string scheme = SchemeName(url.Kind);
  const std::string address =
      scheme + "://" + url.Host + ":" + std::to_string(url.Port) + EscapedPath(url.Path);
  const std::string proxy = Utf16ToUtf8(ProxyAddress), proxyUser = Utf16ToUtf8(ProxyUser),
                    proxyPassword = Utf16ToUtf8(ProxyPassword);
  Curl().curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  // Redirects stay on the same or a more secure scheme.
  const char* allowed = url.Kind == 1 ? "http,https" : scheme == "https" ? "https" : "ftp";
  Curl().curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, allowed);
  Curl().curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/4.*");
  Curl().curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  Curl().curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  Curl().curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!Options.ExtraCertificates.empty()) Curl().curl_easy_setopt(c, CURLOPT_CAINFO, Options.ExtraCertificates.c_str());
  if (url.Kind != 3) {
    Curl().curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    Curl().curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    Curl().curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, allowed);
    Curl().curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  }
  // An empty proxy turns off the proxies the environment may name.
  Curl().curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  if (!proxy.empty()) {
    if (!proxyUser.empty()) Curl().curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxyUser.c_str());
    if (!proxyPassword.empty()) Curl().curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxyPassword.c_str());
  } else if (url.HasCredentials) {
    Curl().curl_easy_setopt(c, CURLOPT_USERNAME, url.User.c_str());
    Curl().curl_easy_setopt(c, CURLOPT_PASSWORD, url.Password.c_str());
  }
  Curl().curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(Options.MaxSize));
  // A server that stops sending ends the download instead of holding it for ever.
  Curl().curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 60L);
  Curl().curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  Curl().curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 120L);
  Curl().curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
  Curl().curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  Curl().curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, CheckAbort);
  Curl().curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  Curl().curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  const CURLcode result = Curl().curl_easy_perform(c);
  if (t.Error) std::rethrow_exception(t.Error);
  const std::string shown = UrlWithoutCredentials(Utf16ToUtf8(URL));
  if (t.Aborted) return Refuse(ErrorText, "the download of " + shown + " was stopped");
  if (t.TooLarge || result == CURLE_FILESIZE_EXCEEDED)
    return Refuse(ErrorText, "the download of " + shown + " is larger than " + std::to_string(Options.MaxSize) +
                                 " bytes");
  long status = 0;
  Curl().curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (result == CURLE_HTTP_RETURNED_ERROR || (url.Kind != 3 && result == CURLE_OK && (status < 200 || status > 299)))
    return Refuse(ErrorText, "the server answered " + std::to_string(status) + " for " + shown);
  if (result != CURLE_OK)
    return Refuse(ErrorText, "the download of " + shown + " failed: " + Curl().curl_easy_strerror(result));
  curl_off_t expected = -1;
  if (Curl().curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) == CURLE_OK && expected >= 0 &&
      t.Received < expected)
    return Refuse(ErrorText, "the download of " + shown + " ended before its end");
  if (url.Kind == 3) {
    Extension = CleanExtension(PathExtension(url.Path));
  } else {
    const char* type = nullptr;
    Curl().curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
    Extension = CleanExtension(SubtypeOf(type));
  }
  return true;
}

// The set-up waits for the first download: opening libcurl here would map it, and the dozen
// libraries behind it, into every program at start-up.
void LoadWinINet() {}

void UnloadWinINet() {
  std::lock_guard<std::mutex> guard(gGlobalLock);
  if (!gGlobalLoaded) return;
  Curl().curl_global_cleanup();
  gGlobalLoaded = false;
}
