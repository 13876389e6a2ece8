// Windows only: nothing beyond the standard streams; there are no signal dispositions to inherit.
#include "platform/console.h"
#include "platform/startup_native.h"

namespace platform {

void prepareProcess() { console::guardStandardStreams(); }

}  // namespace platform
