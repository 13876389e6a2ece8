// marivolta-setup: installs the arduino-cli tool, its board platforms, the marivolta
// companion application and its libraries into the working directory.
#include "installer.h"
#include "platform/console.h"

int main() {
  console::guardStandardStreams();
  return runInstaller();
}
