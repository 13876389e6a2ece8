#pragma once
// Small text rules shared across the program: ASCII case, blanks, hexadecimal, and the quoted
// form in which messages show an address or a path. They work on bytes: a byte outside ASCII
// is never changed by case and never taken for a blank or a digit.

#include <span>
#include <string>
#include <string_view>

namespace base::text {

/// `c` with A-Z lowered; every other byte unchanged.
char toLower(char c);
/// `s` with A-Z lowered; every other byte unchanged.
std::string toLower(std::string_view s);
/// Whether `a` and `b` are equal once A-Z are lowered in both.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

/// `s` without the blanks (space, tab, CR, LF) at either end.
std::string_view trim(std::string_view s);

/// The value of the hexadecimal digit `c` (0-9, a-f, A-F), or -1 for any other byte.
int hexValue(char c);
/// Each byte as two lower-case hexadecimal digits.
std::string toHex(std::span<const unsigned char> bytes);

/// `s` between double quotes as messages show an address or a path: a double quote or
/// backslash inside it escaped with a backslash; control characters as backslash escapes
/// ("\n", "\t", "\x1b", "\x7f", and "\u0085" for the UTF-8 controls U+0080 to U+009F); every
/// other byte, letters outside ASCII included, unchanged.
std::string quoted(std::string_view s);

}  // namespace base::text
