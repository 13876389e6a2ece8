#pragma once
// What the process sets up about itself before the installation starts.

#include <string>
#include <vector>

namespace platform {

/// Call first thing in main. Guards the standard streams (platform::console::guardStandardStreams) and,
/// on POSIX, makes the process independent of the signal dispositions its parent left it:
/// SIGPIPE and SIGXFSZ are ignored, so that a console line into a pipe whose reader has gone,
/// or a write past a file-size limit, fails (the line is dropped, the file write is an error)
/// instead of ending the installer, and SIGCHLD is at its default, so that the tool's runs can
/// be waited for and their exit status read. On an interactive console, a signal that ends the
/// process erases the live activity line first, and a stop signal erases it before the process
/// stops (platform::console::eraseStatusOnInterrupt).
void prepareProcess();

/// The program's arguments after its name, as UTF-8. On Windows they are read from the wide
/// command line and split by the system's rules (CommandLineToArgvW): `argv` holds them in the
/// ANSI code page, where a letter outside it is lost. On POSIX, `argv` as it is.
std::vector<std::string> arguments(int argc, char** argv);

}  // namespace platform
