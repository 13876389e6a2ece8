// Windows only: the standard streams, and the live line on Ctrl-C; there are no signal
// dispositions to inherit.
#include "platform/console.h"
#include "platform/startup_native.h"

namespace platform {

void prepareProcess() {
  console::guardStandardStreams();
  console::eraseStatusOnInterrupt();
}

}  // namespace platform
