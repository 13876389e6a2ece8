// marivolta-setup: installs the arduino-cli tool, its board platforms, the marivolta
// companion application and its libraries into the working directory.
#include "installer/installer.h"
#include "platform/startup.h"
#include "platform/window_pause.h"

int main() {
  platform::prepareProcess();
  const int status = installer::runInstaller();
  platform::pauseBeforeClose();
  return status;
}
