#include "ShellApi.h"

#include <QDesktopServices>
#include <QUrl>

#include <utility>

#include "WinPrivate.h"

namespace {

TOpenURLRecorder& URLRecorder() {
  static TOpenURLRecorder r;
  return r;
}

}  // namespace

void SetOpenURLRecorder(TOpenURLRecorder Recorder_) { URLRecorder() = std::move(Recorder_); }

bool OpenURL(const std::string& Address) {
  if (URLRecorder()) return URLRecorder()(Address);
  if (Address.empty()) return false;
  zvwin::EnsureGuiApplication();
  const QString text = QString::fromUtf8(Address.c_str());
  // A path opens as a local file; anything with a scheme is handed over as it stands.
  const QUrl url = text.startsWith('/') ? QUrl::fromLocalFile(text) : QUrl(text, QUrl::StrictMode);
  if (!url.isValid()) return false;
  return QDesktopServices::openUrl(url);
}
