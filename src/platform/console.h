#pragma once
// Console lines: each text plus one line feed, written in a single unbuffered write,
// so lines on standard output and standard error keep their order on a shared console.
// A failed write (a closed stream, a pipe whose reader has gone) is ignored; nothing here
// allocates memory in proportion to the text.

#include <string_view>

namespace console {

/// Writes `text` and "\n" to standard output.
void line(std::string_view text);

/// Writes `head`, `text` and "\n" to standard output as one line, without joining them in
/// memory first (`text` may be a tool's whole output).
void line(std::string_view head, std::string_view text);

/// Writes `text` to standard error, adding "\n" unless it already ends with one.
void errorLine(std::string_view text);

/// Call first thing in main: a standard stream that is not open must not be handed out
/// again by the first file the program opens. Lines for such a stream are dropped.
void guardStandardStreams();

}  // namespace console
