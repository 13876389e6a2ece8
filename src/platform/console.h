#pragma once
// Console lines: each text plus one line feed, written in a single unbuffered write,
// so lines on standard output and standard error keep their order on a shared console.
// A failed write (a closed stream, a pipe whose reader has gone) is ignored; nothing here
// allocates memory in proportion to the text.

#include <cstddef>
#include <string_view>

namespace platform::console {

/// Writes `text` and "\n" to standard output.
void line(std::string_view text);

/// Writes `head`, `text` and "\n" to standard output as one line, without joining them in
/// memory first (`text` may be a tool's whole output).
void line(std::string_view head, std::string_view text);

/// Writes `text` to standard error, adding "\n" unless it already ends with one.
void errorLine(std::string_view text);

/// Writes `head` and `text` to standard error as one line, as errorLine(head + text) would,
/// without joining them in memory first.
void errorLine(std::string_view head, std::string_view text);

/// Call first thing in main: a standard stream that is not open must not be handed out
/// again by the first file the program opens. Lines for such a stream are dropped.
void guardStandardStreams();

/// Call once at start-up: on an interactive console, a signal that would end the process erases
/// the status line before the process ends as it would have ended without this (Windows: Ctrl-C,
/// Ctrl-Break, closing the console; POSIX: every signal whose default action ends the process and
/// that the parent left at its default, SIGKILL aside). On POSIX a stop signal (SIGTSTP, SIGTTIN,
/// SIGTTOU) at its default erases the line before the process stops; statusLost() then tells the
/// caller to draw it again once the process goes on. Nothing else changes: the tool, which shares
/// the console, gets the signal itself. On Windows, where the system ends the process from a
/// thread of its own while the installer's goes on, no console line is started once Ctrl-C or
/// Ctrl-Break has come (a line under way is finished), whatever the standard streams are.
void eraseStatusOnInterrupt();

/// Windows: true once Ctrl-C or Ctrl-Break has come, waiting up to `milliseconds` for one on
/// its way. A tool that shares the console may end from the interrupt before the system has
/// told this process; a caller that sees the tool so ended waits here, so that no line of the
/// next step starts before the end (eraseStatusOnInterrupt). POSIX: false at once, the signal
/// reaching the installer's own thread.
bool awaitInterrupt(unsigned milliseconds);

/// True when standard output is an interactive console that can show the status line: a
/// terminal whose TERM is set and not "dumb" (POSIX), a console handle (Windows). Decided at the
/// first call and kept.
bool interactive();

/// True, once, when the status line that status() last drew is no longer on the screen (a stop
/// signal erased it), or when a draw was held back because this process is not in the terminal's
/// foreground process group: the caller draws its line again, also when its text is unchanged.
/// Always false on Windows.
bool statusLost();

/// The console window's width in columns; 0 when unknown or not interactive().
size_t columns();

/// Shows `text` on the status line, the line below the latest console line, in place of what
/// it showed; an empty text erases it. The caller cuts `text` to fit columns() - 1. Every
/// console line (line() and errorLine()) erases the status line before it is written, so the
/// screen keeps only what those wrote. Does nothing unless interactive(); a failed write is
/// ignored. On POSIX nothing is drawn while this process is not in the terminal's foreground
/// process group (a job started with "&" or sent to the background): its console lines go out
/// as always, but a status line would land on the user's prompt. The width is read again before
/// each draw, and a line that a console narrowed in the meantime has rewrapped over several rows
/// is erased whole. POSIX draws with "\r", "\x1b[J" and "\x1b[K" and leaves the cursor at the
/// start of the row, so that erasing to the end of the screen takes every row of it; Windows
/// draws through the console API alone (a console need not have escape sequences enabled) and
/// finds the rewrapped line in the buffer.
void status(std::string_view text);

}  // namespace platform::console
