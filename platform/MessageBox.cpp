/*
 * Runs a modal question box on the toolkit and maps the user's click, an escape or a posted
 * command to one integer answer. A set recorder takes the request before any window code runs.
 * Otherwise the flags select buttons and icon, the box gets a temporary window handle, and its
 * nested event loop runs until an answer is stored. Handles of open boxes form a stack, so boxes
 * opened from within others nest.
 */
#include "MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <utility>
#include <vector>

#include "Controls.h"
#include "WinPrivate.h"

namespace {
// A unit of the window layer: a program that links it starts a widget-capable application.
[[maybe_unused]] const bool kMessageBoxLinksWindowLayer = zvwin::LinkWindowLayer();
}  // namespace

namespace {

TMessageBoxRecorder& Recorder() {
  static TMessageBoxRecorder r;
  return r;
}

struct TBoxButton {
  QMessageBox::StandardButton Button;
  Integer Answer;
};

// The order matters: the caller takes the first entry as the escape answer when no entry is
// IDCANCEL. Flags 0x24 give 0x4 here, so Yes and No; unlisted values fall back to a lone OK.
std::vector<TBoxButton> ButtonsOf(UINT Flags) {
  switch (Flags & 0xF) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
  }
}

QMessageBox::Icon IconOf(UINT Flags) {
  switch (Flags & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

std::vector<HWND>& ShownBoxes() {
  static std::vector<HWND> boxes;
  return boxes;
}

}  // namespace

HWND ShownMessageBox() { return ShownBoxes().empty() ? 0 : ShownBoxes().back(); }

void SetMessageBoxRecorder(TMessageBoxRecorder Recorder_) { Recorder() = std::move(Recorder_); }

Integer MessageBox(HWND Owner, const std::string& Text, const std::string& Caption, UINT Flags) {
  if (Recorder()) return Recorder()(TMessageBoxRecord{Owner, Text, Caption, Flags});
  zvwin::EnsureGuiApplication();
  // Guarded pointer: it turns null if that window is destroyed while the box runs.
  const QPointer<QWidget> previous = QApplication::activeWindow();
  QWidget* parent = zvwin::QWidgetOf(zvwin::FindControl(Owner));
  if (!parent) parent = QApplication::activeWindow();
  QMessageBox box(IconOf(Flags), QString::fromUtf8(Caption.c_str()), QString::fromUtf8(Text.c_str()),
                  QMessageBox::NoButton, parent);
  const std::vector<TBoxButton> buttons = ButtonsOf(Flags);
  Integer escape = buttons.front().Answer;
  for (const TBoxButton& b : buttons) {
    box.addButton(b.Button);
    if (b.Answer == IDCANCEL) escape = IDCANCEL;
  }
  for (const TBoxButton& b : buttons)
    if (b.Answer == escape) box.setEscapeButton(box.button(b.Button));
  zvwin::FitDialogTexts(&box);
  // Starts as the escape answer because closing the box by its frame emits no buttonClicked.
  Integer answer = escape;
  QMessageBox* pbox = &box;
  HWND h = zvwin::RegisterForeignWindow(&box, [&, pbox](TMessage& m) {
    if (m.Msg == WM_CLOSE) {
      answer = escape;
      pbox->done(0);
    } else if (m.Msg == WM_COMMAND) {
      // A command matching none of this box's answers is ignored and the box stays open.
      for (const TBoxButton& b : buttons)
        if (b.Answer == Integer(LoWord(m.WParam))) {
          answer = b.Answer;
          pbox->done(0);
        }
    }
  });
  QObject::connect(&box, &QMessageBox::buttonClicked, [&](QAbstractButton* clicked) {
    for (const TBoxButton& b : buttons)
      if (pbox->button(b.Button) == clicked) answer = b.Answer;
  });
  ShownBoxes().push_back(h);
  // Declared after the box and the variables the handler captures by reference, so it is destroyed
  // first and the handle is gone before they are, even when an exception leaves this function.
  struct TShown {
    HWND H;
    ~TShown() {
      std::erase(ShownBoxes(), H);
      zvwin::UnregisterForeignWindow(H);
    }
  } shown{h};
  box.exec();
  zvwin::ReturnActivation(previous);
  return answer;
}
