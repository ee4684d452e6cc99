#include "ShellApi.h"

#include <QDesktopServices>
#include <QProcess>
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

namespace {

// A path opens as a local file; anything with a scheme is handed over as it stands.
QUrl UrlOf(const std::string& Address) {
  const QString text = QString::fromUtf8(Address.c_str());
  return text.startsWith('/') ? QUrl::fromLocalFile(text) : QUrl(text, QUrl::StrictMode);
}

// What xdg-open's exit status says.
std::string OpenerFailure(int Status) {
  switch (Status) {
    case 2: return "the file does not exist";
    case 3: return "no program to open it is installed (xdg-open found no method)";
    case 4: return "the program chosen to open it failed";
    default: return "xdg-open ended with status " + std::to_string(Status);
  }
}

}  // namespace

bool OpenURL(const std::string& Address) {
  if (URLRecorder()) return URLRecorder()(Address);
  if (Address.empty()) return false;
  zvwin::EnsureGuiApplication();
  const QUrl url = UrlOf(Address);
  if (!url.isValid()) return false;
  return QDesktopServices::openUrl(url);
}

void OpenURLReporting(const std::string& Address, TOpenURLDone Done) {
  auto tell = [&Done](const std::string& Failure) {
    if (Done) Done(Failure);
  };
  if (URLRecorder()) return tell(URLRecorder()(Address) ? std::string() : "the desktop could not open it");
  if (Address.empty()) return tell("no address");
  zvwin::EnsureGuiApplication();
  const QUrl url = UrlOf(Address);
  if (!url.isValid()) return tell("\"" + Address + "\" is no valid address");
  // xdg-open may run the browser until it closes: its end is awaited on the message loop. It
  // writes to this program's own output, so no pipe of ours stays with the browser.
  auto* opener = new QProcess();
  opener->setProcessChannelMode(QProcess::ForwardedChannels);
  opener->setProgram(QStringLiteral("xdg-open"));
  opener->setArguments({url.toString(QUrl::FullyEncoded)});
  QObject::connect(opener, &QProcess::finished, [opener, Done](int Status, QProcess::ExitStatus How) {
    opener->deleteLater();
    if (!Done) return;
    if (How != QProcess::NormalExit) Done("xdg-open stopped before it could open it");
    else Done(Status == 0 ? std::string() : OpenerFailure(Status));
  });
  QObject::connect(opener, &QProcess::errorOccurred, [opener, Done, url](QProcess::ProcessError Error) {
    if (Error != QProcess::FailedToStart) return;
    opener->deleteLater();
    // No xdg-open: the toolkit's own search for a browser ($BROWSER, the usual names).
    const bool opened = QDesktopServices::openUrl(url);
    if (Done) Done(opened ? std::string() : "no program to open it was found (xdg-open is not installed)");
  });
  opener->start();
}
