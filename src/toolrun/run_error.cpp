/*
 * Builds the failure texts for a run that never started: a failed look-up of the program, or a
 * start the system refused.
 */
#include "toolrun/run_error.h"

#include "base/text.h"

namespace toolrun {

base::Error lookupError(const std::string& app, const std::string& reason) {
  return base::Error::failure("exec: " + base::text::quoted(app) + ": " + reason);
}

base::Error startError(const std::string& programFile, const std::string& systemText) {
  // Controls are escaped but the name is not quoted, so its backslashes and quotes stay byte for
  // byte, unlike the look-up text.
  return base::Error::failure("fork/exec " + base::text::escapeControls(programFile) + ": " + systemText);
}

}  // namespace toolrun
