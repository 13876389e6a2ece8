#pragma once

/// Drives the unpacked tool: forms the tool path from the working directory and runs the
/// eight set-up commands, printing each command's message and output. A failed command is
/// reported and passed over; nothing here stops the installation.
void toolSetup();
