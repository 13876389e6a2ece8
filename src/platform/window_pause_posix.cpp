// POSIX only: a terminal belongs to the shell that started us and stays open after we end.
#include "platform/window_pause.h"

namespace platform {

Surroundings currentSurroundings() { return {}; }

void pauseBeforeClose() noexcept {}

}  // namespace platform
