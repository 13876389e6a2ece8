#pragma once
// The texts of a run that never started: shared by the runner, the program-file rules and both
// process back ends.

#include <string>

#include "base/error.h"

namespace toolrun {

/// "exec: \"<app in quoted form>\": <reason>", the text of a failed look-up of the program
/// file (the process back ends' and launch::findProgram's).
base::Error lookupError(const std::string& app, const std::string& reason);

/// "fork/exec <programFile>: <systemText>", the text of a start the system refused, the
/// program file's control characters escaped.
base::Error startError(const std::string& programFile, const std::string& systemText);

}  // namespace toolrun
