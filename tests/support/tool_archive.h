#pragma once
// The tool archive as the tests know it: its name and the path under which the release host
// serves it. The installer writes them once in src/installer/installer.cpp, the scripts in
// scripts/mirror.py.

#include <string>

inline const std::string kToolArchive = "arduino-cli_0.33.0_Windows_64bit.zip";
inline const std::string kToolUrlPath = "arduino/arduino-cli/releases/download/0.33.0/" + kToolArchive;
