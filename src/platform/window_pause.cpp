/*
 * Pausing is needed only when every reported console and start condition holds at once.
 */
#include "platform/window_pause.h"

namespace platform {

bool windowClosesAtExit(const Surroundings& s) {
  return s.processesOnConsole == 1 && s.inputIsConsole && s.outputIsConsole && s.errorIsConsole &&
         s.startedByWindowsProcess && s.consoleHasWindow && s.windowShown && s.interactiveStation;
}

}  // namespace platform
