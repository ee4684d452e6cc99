// Downloading an image from an http, https or ftp address into a memory stream (libcurl).
#pragma once
#include <string>
#include "SysTypes.h"
#include "hyzvdefs.h"
#include "zvpixels.h"

class TMemoryStream;
class TObject;

// The largest body a download accepts unless the caller sets another limit.
inline constexpr Int64 kZVMaxDownloadSize = Int64(1) << 30;

struct TZVDownloadOptions {
  // A body larger than this (declared or received) fails the download.
  Int64 MaxSize = kZVMaxDownloadSize;
  // A certificate file trusted besides the system's authorities (a private server's own); empty:
  // the system's authorities only.
  std::string ExtraCertificates;
};

// Downloads URL ("http://", "https://" or "ftp://", any case) into Stream, appending. The address
// is host[:port]/path, optionally user:password@host...; a port that is no number in 1..65535 is
// an error. With a ProxyAddress the request goes through that proxy with ProxyUser and
// ProxyPassword as its credentials (the address's own credentials are then not used); without
// one, no proxy is used, whatever the environment says.
// Certificates and host names are verified, redirects stay on the same or a more secure scheme,
// and the call fails (false) on a status outside 200..299, a failed or cut-short read, a body over
// the size limit, or when *AbortFlag becomes set. What was received before a failure stays in the
// stream. Extension becomes "." and the content type's subtype (letters and digits only, at most
// 10; empty without a subtype), or for ftp the path's extension in the same form. OnProgress gets
// the percentage received when the size is known. ErrorText (when given) receives why a download
// failed; it never holds the credentials.
bool DownloadUrlToStream(const WideString& URL, TMemoryStream* Stream, const WideString& ProxyAddress,
                         std::string& Extension, TZVAbortFlag* AbortFlag, TObject* Sender,
                         const TZVProgressEvent& OnProgress, const WideString& ProxyPassword,
                         const WideString& ProxyUser, const TZVDownloadOptions& Options = {},
                         std::string* ErrorText = nullptr);

// The address as it may be shown or logged: without user name and password.
std::string UrlWithoutCredentials(const std::string& URL);

// The internet client's process-wide set-up and clean-up, run by the library start-up and
// shut-down (a second load does nothing; an unload without a load does nothing). The client's
// library itself is opened by the first download, whose set-up is done then.
void LoadWinINet();
void UnloadWinINet();
