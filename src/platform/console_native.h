#pragma once
// What each back end of the console does its own way: the raw writes and the terminal calls.
// console.cpp holds the line logic. For console_posix.cpp and console_win32.cpp only.

#include <initializer_list>
#include <string_view>

namespace platform::console::native {

enum class StandardStream { output, error };

/// Writes the pieces, in order, as one line of `stream`, in as few writes as the system
/// allows. A failed write drops the rest of the line.
void write(StandardStream stream, std::initializer_list<std::string_view> pieces);

/// What erases the status line when it goes in front of a line on standard output, in the
/// same write. Empty where the console cannot be told that within the text (Windows): the
/// status line is then erased on its own first.
extern const std::string_view eraseInLine;

/// Shows `text` on the status line in place of what it showed; "" blanks it. Called only
/// when interactive(). False when the console could not be reached, so that nothing was
/// drawn; a write that fails on the way is not reported.
bool drawStatus(std::string_view text);

}  // namespace platform::console::native
