#pragma once
// The console window that closes with the installer. Started from Explorer, a console program
// gets a console of its own, and Windows closes it the moment the program ends, taking the last
// lines (the closing lines, or the fatal line) with it. In that case alone the installer waits
// for Enter before it ends; a run in a terminal, a script, a pipe or a file, and a run where no
// person can see the console, never waits.

#include <string_view>

namespace platform {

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
  /// The console has a window (GetConsoleWindow is not NULL). A console made for a program
  /// started with CREATE_NO_WINDOW has none. In a pseudoconsole (Windows Terminal, also as the
  /// default terminal of a double-click) the handle is a stand-in that is never displayed
  /// itself, but the terminal's window shows the console: it counts as a window.
  bool consoleHasWindow = false;
  /// The starter did not ask for the window to be hidden (STARTUPINFO: STARTF_USESHOWWINDOW
  /// with SW_HIDE). Minimized still counts as shown: a person can bring it back.
  bool windowShown = false;
  /// The process runs on the interactive window station, "WinSta0", the only one that shows a
  /// user interface or takes input; a service, or a scheduled task run whether or not anybody is
  /// logged on, runs on another one.
  bool interactiveStation = false;
};

/// The prompt, written as one line to the console itself, never to a standard stream.
inline constexpr std::string_view closePrompt = "Press Enter to close this window.";

/// True when the console's window would close with the installer and a person can see it and
/// answer there: the console was made for this process alone (no shell or other process is
/// attached), the three standard streams are that console (a stream redirected to a file or a
/// pipe means a script or a program, not a person, is reading), a Windows process started us,
/// the console has a window, that window was not started hidden, and it is on the interactive
/// window station.
///
/// Why the window's own visibility (IsWindowVisible) is not asked: where Windows Terminal is the
/// default terminal (Windows 11), a double-clicked program's console is a pseudoconsole, and
/// GetConsoleWindow gives "a window handle for message queue purposes only. The associated
/// window is not displayed locally" (learn.microsoft.com, GetConsoleWindow, Remarks). That
/// stand-in window was invisible whatever the terminal showed (microsoft/terminal#8854), and
/// follows the terminal's visibility only since Terminal 1.14 (microsoft/terminal#12515,
/// #13118, #13129). Taken as "not shown", it would close a double-clicked installer's tab with
/// its last lines. So "shown" comes from how the process was started, which the console host
/// (classic or pseudo) follows for the window it opens (learn.microsoft.com, STARTUPINFOW,
/// wShowWindow; ShowWindow, SW_HIDE). Window stations: learn.microsoft.com, "Window Stations"
/// ("The interactive window station is the only window station that can display a user
/// interface or receive user input", always named "WinSta0").
bool windowClosesAtExit(const Surroundings& surroundings);

/// What this process's console and start report now (Windows); on POSIX, all zero and false.
Surroundings currentSurroundings();

/// Call last, after the run's last line (the fatal line included), right before the process
/// ends. When windowClosesAtExit() holds for this process, writes closePrompt to the console and
/// waits until Enter is pressed, Ctrl+C is pressed or the console's input ends; otherwise, and
/// on POSIX always, returns at once and touches nothing. Failures of the console calls end the
/// wait; nothing is reported.
void pauseBeforeClose() noexcept;

}  // namespace platform
