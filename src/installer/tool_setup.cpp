#include "installer/tool_setup.h"

#include <string>

#include "base/path.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "toolrun/run_command.h"

namespace installer {

namespace {

// What is shown of a command's captured output after its run. A failed run's output is empty, so
// each showing after a failure is an empty line below the runner's failure report.
enum class Output {
  onFailureOnly,            // the configuration's own output is of no interest
  alwaysAndAgainOnFailure,  // after every run, and a second time after a failed one
};

// One row a command: the message written first, the tool's arguments, how its output is shown.
struct ToolCommand {
  const char* message;
  const char* args[7];
  Output output;
};

const ToolCommand toolCommands[] = {
    {"Initializing new arduino configuration...", {"config", "init"}, Output::onFailureOnly},
    {"Upading the default arduino configuration...",
     {"core", "update-index", "--config-file", toolConfigFile},
     Output::alwaysAndAgainOnFailure},
    {"Installing the esp32 arduino framework...",
     {"core", "install", "esp32:esp32", "--config-file", toolConfigFile},
     Output::alwaysAndAgainOnFailure},
    {"Installing the avr arduino framework...",
     {"core", "install", "arduino:avr", "--config-file", toolConfigFile},
     Output::alwaysAndAgainOnFailure},
    {"Installing the raspberry pi pico framework...",
     {"core", "install", "arduino:mbed_rp2040", "--config-file", toolConfigFile},
     Output::alwaysAndAgainOnFailure},
    {"Installing the CH552Duino framework...",
     {"core", "install", "CH55xDuino:mcs51", "--config-file", toolConfigFile},
     Output::alwaysAndAgainOnFailure},
    {"Installing the CH32V00x framework...",
     {"core", "install", "WCH:ch32v", "--config-file", toolConfigFile},
     Output::alwaysAndAgainOnFailure},
    {"Checking the connected boards...", {"board", "list"}, Output::alwaysAndAgainOnFailure},
};

std::string text(const char* s) { return s ? s : ""; }

}  // namespace

void toolSetup() {
  std::string cdir;
  if (auto wd = platform::fs::workingDirectory()) {
    cdir = *wd;
  } else {
    platform::console::line(wd.error().text());
  }
  // From an empty working directory this is the bare name, which the runner looks up itself.
  const std::string arduinoPath = base::path::join(cdir, "arduino-cli");

  for (const ToolCommand& cmd : toolCommands) {
    platform::console::line(cmd.message);
    const auto& a = cmd.args;
    toolrun::CommandResult result = runCommand(arduinoPath, text(a[0]), text(a[1]), text(a[2]), text(a[3]),
                                               text(a[4]), text(a[5]), text(a[6]));
    if (cmd.output == Output::alwaysAndAgainOnFailure) platform::console::line(result.out);
    if (!result.ret) platform::console::line(result.out);
  }
}

}  // namespace installer
