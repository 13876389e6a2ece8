#pragma once

namespace installer {

/// The tool's configuration file: fetched by the installer into the working directory, named
/// in the set-up commands.
inline constexpr const char* toolConfigFile = "arduino-cli.yaml";

/// Drives the unpacked tool: forms the tool path from the working directory and runs the
/// eight set-up commands, printing each command's message and output. A failed command is
/// reported and passed over; nothing here stops the installation.
void toolSetup();

}  // namespace installer
