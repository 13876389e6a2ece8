// marivolta-setup: installs the arduino-cli tool, its board platforms, the marivolta
// companion application and its libraries into the working directory.
#include "installer.h"
#include "platform/startup_native.h"

int main() {
  platform::prepareProcess();
  return runInstaller();
}
