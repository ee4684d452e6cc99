// Loading an image from a web address: downloaded into memory, then read as a stream.
#include "Classes.h"
#include "StrUtils.h"
#include "radudizio.h"
#include "radudizio_private.h"
#include "zvdownload.h"
#include "zvformatdetect.h"
#include "zvsettings.h"

bool TRadudizIO::DownloadAndLoad(const WideString& URL) {
  return TIOOperation::Run(this, [&]() -> bool {
    if (ShouldRunAsync()) {
      StartWorker([this, URL] { DownloadAndLoad(URL); });
      return true;
    }
    SetAbortFlag(false);
    Succeeded();
    TMemoryStream stream;
    std::string extension, why;
    const TZVRadudizGlobalSettings* s = GetGlobalSettings();
    const bool ok = DownloadUrlToStream(
        URL, &stream, Utf8ToUtf16(s->ProxyAddress), extension, &FAborting, this,
        [this](TObject* Sender, Integer Percent) { DoProgress(Sender, Percent); }, Utf8ToUtf16(s->ProxyPassword),
        Utf8ToUtf16(s->ProxyUserName), {}, &why);
    if (!ok) {
      Fail(why);
      return false;
    }
    stream.SetPosition(0);
    TZVFileFormat type = DetectStreamFormat(&stream);
    if (type == zvfUnknown) type = FileFormatFromFileName(Utf16ToUtf8(URL));
    // The parameters keep no file name: a stream load leaves it empty, so the address (and any
    // credentials in it) is stored nowhere.
    return LoadFromStream(&stream, type);
  });
}
