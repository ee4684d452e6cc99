// The reflection tool's program: start the library, create the main window, run the message
// loop until the window closes, then write the settings (the window's destruction) and stop.
#include <cstdio>

#include "Forms.h"
#include "MessageBox.h"
#include "UnitOmbrix.h"
#include "zvstartup.h"

int main() {
  try {
    Application->Initialize();
  } catch (const ENoDisplay& e) {
    // Nothing could be seen: say so and how to run it, instead of running invisibly.
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  InstallOmbrix();
  // An error that reaches the message loop is shown, and the window stays usable.
  Application->OnException = ShowApplicationError;
  TFrmOmbrix* FrmOmbrix = nullptr;
  Application->CreateForm(FrmOmbrix);
  Application->Run();
  delete FrmOmbrix;
  LibraryStaticFinalize();
  return 0;
}
