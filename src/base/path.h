#pragma once
// Lexical path rules. The Windows rules are pure functions compiled and tested on every
// platform; `base::path::` applies the rules it is given, by default the host's (`hostRules`).

#include <string>
#include <string_view>

namespace base::path {

namespace windows {
/// True for "\" and "/".
inline bool isSeparator(char c) { return c == '\\' || c == '/'; }
/// True for "\\?\X:" and "\\.\X:" alone or followed by a separator: drive X, which cleaning
/// writes "X:\" (they are never taken for a share, nor for a device).
bool isDriveDevice(std::string_view p);
/// Length of the leading volume: "C:" (2), "\\?\C:" or "\\.\C:" (6), or a share
/// "\\host\share"; 0 when there is none.
size_t volumeNameLength(std::string_view p);
/// Lexical clean: "/" and "\" both separate, runs collapse, "." dropped, ".." removes the
/// element before it (dropped at the root), the volume stays in front, no trailing
/// separator except at a root, every separator written as "\". "" gives ".".
std::string clean(std::string_view p);
/// Joins the non-empty elements with "\" and cleans; "" when both are empty.
std::string join(std::string_view a, std::string_view b);
/// Everything but the last element, cleaned ("." when there is no directory part).
std::string dir(std::string_view p);
/// True for "C:\x", "\\host\share\x"; false for "\x" (no drive) and "C:x".
bool isAbs(std::string_view p);
/// `p` made absolute against the absolute directory `cwd`, then cleaned.
std::string absFrom(std::string_view cwd, std::string_view p);
/// The most UTF-16 units the system takes in an extended-length path.
inline constexpr size_t maxExtendedLength = 32767;
/// The extended-length form of `p`, the only form handed to the system's file calls: `p` made
/// absolute against the absolute directory `cwd` and cleaned (the system resolves no "." or
/// ".." behind the prefix), then prefixed: "\\?\C:\..." for a drive, "\\?\UNC\host\share\..."
/// for a share. Behind the prefix every element is a name as it stands: no device names
/// ("CON", "aux.h"), no trailing dots or blanks dropped, no 260-character limit. A path that
/// begins with "\\?\" is returned unchanged, but for the bare drive "\\?\X:", which becomes
/// its root "\\?\X:\". "\\.\" opens no device namespace: "\\.\X:" is drive X, anything
/// else a path rooted on the drive of `cwd`, like "\x".
/// "" when the form is longer than maxExtendedLength UTF-16 units (each byte that is not
/// UTF-8 counting as one, as the conversion makes it one unit): the system would not refuse
/// such a path but cut it, to a path that may lie outside the one meant.
std::string extendedLengthForm(std::string_view cwd, std::string_view p);
}  // namespace windows

namespace posix {
inline bool isSeparator(char c) { return c == '/'; }
/// Always 0: a POSIX path has no volume in front.
inline size_t volumeNameLength(std::string_view) { return 0; }
std::string clean(std::string_view p);
std::string join(std::string_view a, std::string_view b);
std::string dir(std::string_view p);
bool isAbs(std::string_view p);
std::string absFrom(std::string_view cwd, std::string_view p);
}  // namespace posix

/// Which system's rules a function applies.
enum class Rules { posix, windows };

/// The rules of the system the program is built for.
#ifdef _WIN32
inline constexpr Rules hostRules = Rules::windows;
#else
inline constexpr Rules hostRules = Rules::posix;
#endif

/// The functions above, by `rules`.
bool isSeparator(char c, Rules rules = hostRules);
size_t volumeNameLength(std::string_view p, Rules rules = hostRules);
std::string clean(std::string_view p, Rules rules = hostRules);
std::string join(std::string_view a, std::string_view b, Rules rules = hostRules);
std::string dir(std::string_view p, Rules rules = hostRules);
bool isAbs(std::string_view p, Rules rules = hostRules);
std::string absFrom(std::string_view cwd, std::string_view p, Rules rules = hostRules);

}  // namespace base::path
