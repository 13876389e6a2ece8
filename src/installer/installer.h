#pragma once

namespace installer {

/// Runs the whole installation sequence in the working directory. Returns the process exit
/// status (0) after the two closing lines; a failed file stage ends the process at once with
/// the timestamped line on standard error and exit status 1, and does not return. Before it
/// ends that way, and after main's call returns, platform::pauseBeforeClose() keeps a window that
/// Windows made for the installer alone open until Enter.
int runInstaller();

}  // namespace installer
