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

/// `s` with each control character as a backslash escape and every other byte unchanged: the
/// form in which a console text shows a name or a path that came from outside (an archive
/// entry, a folder, the tool's path), so that none of its bytes can move the cursor, clear
/// the screen or cut the line. The controls are
///   C0 and DEL: "\a" "\b" "\f" "\n" "\r" "\t" "\v", any other as "\x1b", "\x00", "\x7f";
///   C1, U+0080 to U+009F, taken where the text is UTF-8 (C2 80 to C2 9F): "\u0085";
///   a byte 80 to 9F that is no part of a well-formed UTF-8 sequence: "\x9b", since a
///   terminal in an 8-bit character set obeys it as the C1 control of that value.
/// Everything else (backslashes, quotes, letters outside ASCII, other bytes that are not
/// UTF-8) stays as it is, so an ordinary name keeps its exact text.
std::string escapeControls(std::string_view s);

/// `s` between double quotes as messages show an address or a path: a double quote or
/// backslash inside it escaped with a backslash, control characters escaped as by
/// escapeControls; every other byte, letters outside ASCII included, unchanged.
std::string quoted(std::string_view s);

}  // namespace base::text
