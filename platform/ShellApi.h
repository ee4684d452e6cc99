// The shell's "open" verb: an address (web page, local page or file) opened in the program the
// desktop chooses for it.
#pragma once
#include <functional>
#include <string>

// Opens Address: text with a scheme ("https:", "file:") as such, a path as a local file.
// False when the desktop reports that it could not open it; nothing is shown then.
bool OpenURL(const std::string& Address);

// Opens Address as OpenURL does, through the desktop's opener (xdg-open; without it, the
// toolkit's own search for a browser), and tells Done why it could not be opened, or "" when it
// was: later, on the user-interface thread, once the opener has ended (at once for a recorder's
// answer, or when nothing could be started). The opener's own messages still go to stderr.
using TOpenURLDone = std::function<void(const std::string& Failure)>;
void OpenURLReporting(const std::string& Address, TOpenURLDone Done);

// Tests: while a recorder is set nothing is opened; each address goes to the recorder and its
// result is the answer. An empty function opens addresses again.
using TOpenURLRecorder = std::function<bool(const std::string& Address)>;
void SetOpenURLRecorder(TOpenURLRecorder Recorder);
