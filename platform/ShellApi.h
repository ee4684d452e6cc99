// The shell's "open" verb: an address (web page, local page or file) opened in the program the
// desktop chooses for it.
#pragma once
#include <functional>
#include <string>

// Opens Address: text with a scheme ("https:", "file:") as such, a path as a local file.
// False when the desktop reports that it could not open it; nothing is shown then.
bool OpenURL(const std::string& Address);

// Tests: while a recorder is set nothing is opened; each address goes to the recorder and its
// result is the answer. An empty function opens addresses again.
using TOpenURLRecorder = std::function<bool(const std::string& Address)>;
void SetOpenURLRecorder(TOpenURLRecorder Recorder);
