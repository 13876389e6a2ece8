#include "tool_setup.h"

#include <string>

#include "platform/console.h"
#include "platform/fs.h"
#include "base/path.h"
#include "toolrun/run_command.h"

namespace {

struct ToolCommand {
  const char* message;
  const char* args[7];
};

const ToolCommand toolCommands[] = {
    {"Initializing new arduino configuration...", {"config", "init"}},
    {"Upading the default arduino configuration...",
     {"core", "update-index", "--config-file", toolConfigFile}},
    {"Installing the esp32 arduino framework...",
     {"core", "install", "esp32:esp32", "--config-file", toolConfigFile}},
    {"Installing the avr arduino framework...",
     {"core", "install", "arduino:avr", "--config-file", toolConfigFile}},
    {"Installing the raspberry pi pico framework...",
     {"core", "install", "arduino:mbed_rp2040", "--config-file", toolConfigFile}},
    {"Installing the CH552Duino framework...",
     {"core", "install", "CH55xDuino:mcs51", "--config-file", toolConfigFile}},
    {"Installing the CH32V00x framework...",
     {"core", "install", "WCH:ch32v", "--config-file", toolConfigFile}},
    {"Checking the connected boards...", {"board", "list"}},
};

std::string text(const char* s) { return s ? s : ""; }

}  // namespace

void toolSetup() {
  std::string cdir;
  if (auto wd = files::workingDirectory()) {
    cdir = *wd;
  } else {
    console::line(wd.error().text());
  }
  // From an empty working directory this is the bare name, which the runner looks up itself.
  const std::string arduinoPath = path::join(cdir, "arduino-cli");

  bool first = true;
  for (const ToolCommand& cmd : toolCommands) {
    console::line(cmd.message);
    const auto& a = cmd.args;
    toolrun::CommandResult result = runCommand(arduinoPath, text(a[0]), text(a[1]), text(a[2]),
                                               text(a[3]), text(a[4]), text(a[5]), text(a[6]));
    // The configuration's own output is of no interest; after a failure, `out` is empty
    // and each line printed here is an empty line.
    if (first) {
      if (!result.ret) console::line(result.out);
    } else {
      console::line(result.out);
      if (!result.ret) console::line(result.out);
    }
    first = false;
  }
}
