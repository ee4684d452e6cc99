/*
 * Chooses the language and direction of the toolkit's dialogs from the environment, and runs the
 * colour and font dialogs modally. InstallDesktopTranslation keeps the translator and direction in
 * file-wide state and does nothing until an application object exists. Both Execute methods take
 * the same path: stored values go into a local dialog, its texts are fitted, its window is
 * registered so that messages reach it, and it runs. Afterwards it is unregistered, activation is
 * handed back, and an accepted choice is copied into the object's fields. The show event leads to
 * DoShow during the run; DoClose comes last.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFontDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "Controls.h"
#include "GraphicsPrivate.h"
#include "WinPrivate.h"
#include "zvscopeexit.h"

namespace {
// The translator now installed, or null. The application is its parent.
QTranslator* gDesktopTranslator = nullptr;
bool gDesktopRtl = false;

// The language of the desktop's messages, as the C library picks it: LC_ALL, else
// LC_MESSAGES, else LANG ("de_DE.UTF-8" gives "de_DE"; "C" and "POSIX" give "").
QString DesktopLanguage() {
  // The first variable with a non-empty value decides, even when it names no language: LC_ALL=C
  // gives "" although LANG may say "de_DE".
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    QString name = QString::fromLocal8Bit(v);
    name = name.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    return name == QLatin1String("C") || name == QLatin1String("POSIX") ? QString() : name;
  }
  return QString();
}
}  // namespace

std::string InstallDesktopTranslation() {
  auto* app = QCoreApplication::instance();
  if (!app) return "";
  // A repeated call takes the old translator out first, so translations never pile up and a change
  // to English leaves none behind.
  if (gDesktopTranslator) {
    QCoreApplication::removeTranslator(gDesktopTranslator);
    delete gDesktopTranslator;
    gDesktopTranslator = nullptr;
  }
  const QString lang = DesktopLanguage();
  // The "en_US" only gives the locale a defined value; the tests on lang below keep it from
  // setting the direction or loading anything.
  const QLocale locale(lang.isEmpty() ? QStringLiteral("en_US") : lang);
  gDesktopRtl = !lang.isEmpty() && locale.textDirection() == Qt::RightToLeft;
  std::string installed;
  if (!lang.isEmpty() && locale.language() != QLocale::English) {
    auto* t = new QTranslator(app);
    // QTranslator tries the full locale name first and then shorter ones, so a catalogue for "de"
    // also serves "de_AT".
    if (t->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QCoreApplication::installTranslator(t);
      gDesktopTranslator = t;
      installed = locale.name().toStdString();
    } else {
      delete t;
    }
  }
  // Qt's widgets of the dialogs follow this; the program's own windows draw their own way.
  if (auto* gui = qobject_cast<QGuiApplication*>(app))
    gui->setLayoutDirection(gDesktopRtl ? Qt::RightToLeft : Qt::LeftToRight);
  return installed;
}

bool DesktopRightToLeft() { return gDesktopRtl; }

namespace {
// A unit of the window layer: a program that links it starts a widget-capable application.
[[maybe_unused]] const bool kDialogsLinksWindowLayer = zvwin::LinkWindowLayer();
}  // namespace

namespace {

constexpr int kCustomColorCount = 16;

std::string SlotName(int i) { return std::string("Color") + char('A' + i); }

// "BBGGRR" hexadecimal TColor text; false when it is not one.
bool ParseColorValue(const std::string& s, TColor& out) {
  // At most eight digits fit in 32 bits, so strtoul cannot overflow. On failure out is left
  // untouched.
  if (s.empty() || s.size() > 8) return false;
  // strtoul alone would also take leading blanks, a sign or "0x", and would stop quietly at a bad
  // character.
  for (char ch : s)
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
  unsigned long v = std::strtoul(s.c_str(), nullptr, 16);
  // Eight digits pass only with a zero top byte: "00FF0000" is accepted, "01000000" is not.
  if (v > 0xFFFFFFul) return false;
  out = TColor(v);
  return true;
}

// Red is the lowest byte: 0xFF8000 becomes red 0, green 128, blue 255.
QColor ToQColor(TColor c) {
  c = ColorToRGB(c) & 0xFFFFFF;
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

TColor FromQColor(const QColor& q) { return TColorFromRGB(Byte(q.red()), Byte(q.green()), Byte(q.blue())); }

// Calls back once the dialog's window is shown.
class TShowWatcher : public QObject {
 public:
  explicit TShowWatcher(std::function<void()> OnShown) : FOnShown(std::move(OnShown)) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show && !FDone) {
      // Set before the call, so that another show event, even one caused by the callback, does not
      // run it again.
      FDone = true;
      zvwin::Guarded(FOnShown);
    }
    return QObject::eventFilter(o, e);
  }

 private:
  std::function<void()> FOnShown;
  bool FDone = false;
};

}  // namespace

TColorDialog::TColorDialog(TComponent* AOwner)
    : TCommonDialog(AOwner), FCustomColors(std::make_unique<TStringList>()) {}

TColorDialog::~TColorDialog() = default;

bool TColorDialog::Execute(HWND ParentWnd) {
  zvwin::EnsureGuiApplication();
  // Taken before the dialog opens. The QPointer turns null if that window is destroyed while the
  // dialog runs.
  const QPointer<QWidget> previous = QApplication::activeWindow();
  QWidget* parent = zvwin::QWidgetOf(FindControl(ParentWnd));
  if (!parent) parent = QApplication::activeWindow();
  QColorDialog dlg(parent);
  // The toolkit's own dialog, so that the program can place and close it like the platform's.
  dlg.setOption(QColorDialog::DontUseNativeDialog, true);
  // QColorDialog keeps its custom colours for the whole process, so every slot is written before
  // the run; otherwise another dialog's colours could show up.
  for (int i = 0; i < kCustomColorCount; ++i) {
    TColor c = clWhite;
    if (!ParseColorValue(FCustomColors->Values(SlotName(i)), c)) c = clWhite;
    QColorDialog::setCustomColor(i, ToQColor(c));
  }
  dlg.setCurrentColor(ToQColor(FColor));
  zvwin::FitDialogTexts(&dlg);
  QColorDialog* d = &dlg;
  // Registered before exec, so Handle is already valid when OnShow runs. The handler holds a
  // pointer to the local dialog, which is why it must be unregistered before this function
  // returns.
  FHandle = zvwin::RegisterForeignWindow(&dlg, [d](TMessage& m) {
    if (m.Msg == WM_CLOSE || (m.Msg == WM_COMMAND && LoWord(m.WParam) == IDCANCEL)) d->reject();
    else if (m.Msg == WM_COMMAND && LoWord(m.WParam) == IDOK) d->accept();
    else if (m.Msg == WM_CHOOSECOLOR_SETRGB) d->setCurrentColor(ToQColor(TColor(m.LParam)));
  });
  TShowWatcher watcher([this] { DoShow(); });
  dlg.installEventFilter(&watcher);
  // However the dialog ends, by an exception too, it leaves the register.
  const int r = ZVFinally([&] { return dlg.exec(); },
                          [&] {
                            dlg.removeEventFilter(&watcher);
                            zvwin::UnregisterForeignWindow(FHandle);
                            FHandle = 0;
                          });
  zvwin::ReturnActivation(previous);
  // The custom colours are read back after a cancel too; only FColor depends on acceptance.
  for (int i = 0; i < kCustomColorCount; ++i) {
    char buf[16];
    // Padded to six digits, so pure red is written as "0000FF".
    std::snprintf(buf, sizeof buf, "%.6X", unsigned(FromQColor(QColorDialog::customColor(i))));
    FCustomColors->SetValues(SlotName(i), buf);
  }
  bool ok = r == QDialog::Accepted;
  if (ok) FColor = FromQColor(dlg.currentColor());
  // Runs after the results are stored, so an OnClose handler already sees the new colour.
  DoClose();
  return ok;
}

TFontDialog::TFontDialog(TComponent* AOwner) : TCommonDialog(AOwner), FFont(std::make_unique<TFont>()) {}

TFontDialog::~TFontDialog() = default;

bool TFontDialog::Execute(HWND ParentWnd) {
  zvwin::EnsureGuiApplication();
  const QPointer<QWidget> previous = QApplication::activeWindow();
  QWidget* parent = zvwin::QWidgetOf(FindControl(ParentWnd));
  if (!parent) parent = QApplication::activeWindow();
  QFontDialog dlg(parent);
  dlg.setOption(QFontDialog::DontUseNativeDialog, true);
  QFont start = zvgfx::MakeQFont(*FFont);
  // QFont rejects point sizes of 0 or less, so such a size starts the dialog at 1.
  start.setPointSize(std::max<int>(1, FFont->Size()));
  dlg.setCurrentFont(start);
  zvwin::FitDialogTexts(&dlg);
  QFontDialog* d = &dlg;
  FHandle = zvwin::RegisterForeignWindow(&dlg, [d](TMessage& m) {
    if (m.Msg == WM_CLOSE || (m.Msg == WM_COMMAND && LoWord(m.WParam) == IDCANCEL)) d->reject();
    else if (m.Msg == WM_COMMAND && LoWord(m.WParam) == IDOK) d->accept();
  });
  TShowWatcher watcher([this] { DoShow(); });
  dlg.installEventFilter(&watcher);
  // However the dialog ends, by an exception too, it leaves the register.
  const int r = ZVFinally([&] { return dlg.exec(); },
                          [&] {
                            dlg.removeEventFilter(&watcher);
                            zvwin::UnregisterForeignWindow(FHandle);
                            FHandle = 0;
                          });
  zvwin::ReturnActivation(previous);
  bool ok = r == QDialog::Accepted;
  if (ok) {
    QFont f = dlg.selectedFont();
    FFont->SetName(f.family().toStdString());
    // pointSize is -1 for a font sized in pixels; the previous size then stays.
    if (f.pointSize() > 0) FFont->SetSize(f.pointSize());
    // Built up from empty, so an effect switched off in the dialog is also removed from the font.
    TFontStyles s;
    if (f.bold()) s.Include(fsBold);
    if (f.italic()) s.Include(fsItalic);
    if (f.underline()) s.Include(fsUnderline);
    if (f.strikeOut()) s.Include(fsStrikeOut);
    FFont->SetStyle(s);
  }
  DoClose();
  return ok;
}
