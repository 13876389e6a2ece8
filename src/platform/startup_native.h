#pragma once
// What the process sets up about itself before the installation starts.

namespace platform {

/// Call first thing in main. Guards the standard streams (console::guardStandardStreams) and,
/// on POSIX, makes the process independent of the signal dispositions its parent left it:
/// SIGPIPE is ignored, so that a console line into a pipe whose reader has gone fails and is
/// dropped instead of ending the installer, and SIGCHLD is at its default, so that the tool's
/// runs can be waited for and their exit status read.
void prepareProcess();

}  // namespace platform
