// The platform's message box: a modal window with a text, a caption, an icon and buttons.
#pragma once
#include <functional>
#include <string>
#include "Messages.h"
#include "SysTypes.h"

// Buttons (low four bits) and icons of a box.
constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
               MB_RETRYCANCEL = 0x5;
constexpr UINT MB_ICONHAND = 0x10, MB_ICONERROR = 0x10, MB_ICONSTOP = 0x10, MB_ICONQUESTION = 0x20,
               MB_ICONEXCLAMATION = 0x30, MB_ICONWARNING = 0x30, MB_ICONASTERISK = 0x40,
               MB_ICONINFORMATION = 0x40;
// The answers besides IDOK and IDCANCEL (Messages.h).
constexpr Integer IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// Shows the box owned by Owner (0: the active window) until the user answers; returns the
// button pressed (IDOK ...). Closing the box answers IDCANCEL when it has a Cancel button, else
// the only or the first button's answer. While shown it is reachable by a handle of its own:
// WM_COMMAND with an answer presses that button, WM_CLOSE closes it.
Integer MessageBox(HWND Owner, const std::string& Text, const std::string& Caption, UINT Flags);

// The handle of the box being shown now (the innermost one), 0 when none is.
HWND ShownMessageBox();

// What a box was asked to show.
struct TMessageBoxRecord {
  HWND Owner = 0;
  std::string Text, Caption;
  UINT Flags = 0;
};
// Tests: while a recorder is set no box is shown; each request goes to the recorder and its
// result is the answer. An empty function shows boxes again.
using TMessageBoxRecorder = std::function<Integer(const TMessageBoxRecord& Box)>;
void SetMessageBoxRecorder(TMessageBoxRecorder Recorder);
