#pragma once
// The console window that closes with the installer. Started from Explorer, a console program
// gets a console of its own, and Windows closes it the moment the program ends, taking the last
// lines (the closing lines, or the fatal line) with it. In that case alone the installer waits
// for Enter before it ends; a run in a terminal, a script, a pipe or a file never waits.

#include <string_view>

namespace console {

/// What the console and the process report at the end of a run.
struct Surroundings {
  /// How many processes are attached to our console (GetConsoleProcessList); 0 without one.
  unsigned long processesOnConsole = 0;
  /// Standard input, output and error are handles of that console.
  bool inputIsConsole = false;
  bool outputIsConsole = false;
  bool errorIsConsole = false;
  /// The process was started by a Windows process. Always so on Windows; not so under Wine for
  /// a program started from a Unix shell, whose console is the shell's terminal, which stays.
  bool startedByWindowsProcess = false;
};

/// The prompt, written as one line to the console itself, never to a standard stream.
inline constexpr std::string_view closePrompt = "Press Enter to close this window.";

/// True when the console's window would close with the installer and a person can answer
/// there: the console was made for this process alone (no shell or other process is attached),
/// the three standard streams are that console (a stream redirected to a file or a pipe means a
/// script or a program, not a person, is reading), and a Windows process started us.
bool windowClosesAtExit(const Surroundings& surroundings);

/// Call last, after the run's last line (the fatal line included), right before the process
/// ends. When windowClosesAtExit() holds for this process, writes closePrompt to the console and
/// waits until Enter is pressed, Ctrl+C is pressed or the console's input ends; otherwise, and
/// on POSIX always, returns at once and touches nothing. Failures of the console calls end the
/// wait; nothing is reported.
void pauseBeforeClose() noexcept;

}  // namespace console
