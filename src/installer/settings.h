#pragma once
// Values fixed when the installer is built (CMake cache variables MARIVOLTA_*, checked when
// configuring by cmake/settings.cmake). Nothing parses them at run time but the digest, whose form
// settings.cpp checks when it compiles; a base address the download cannot use fails that
// download like any other, with the fatal stop.

#include <string_view>

namespace installer::settings {

/// Base https address of the tool release host, no trailing slash.
extern const std::string_view toolReleaseBase;
/// Base https address of the product file server, no trailing slash.
extern const std::string_view productFilesBase;
/// SHA-256 the tool archive must have, as 64 lower-case hex digits.
extern const std::string_view toolArchiveDigest;

}  // namespace installer::settings
