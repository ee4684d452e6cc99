// The toolkit's (Qt Gui's) painting engine for the platform's graphics (GraphicsEngine.h). Every
// program that links this library has it installed before main; InstallQtGraphicsEngine installs
// it again (after another engine, say) and may be called any number of times.
#pragma once

void InstallQtGraphicsEngine();
