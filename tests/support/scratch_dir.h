#pragma once
// A scratch directory for one test: new and empty, in the system's temporary folder, under a
// name that no other test process running at the same time gets.

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace scratch {

/// Makes the directory `prefix` followed by a number, in the system's temporary folder
/// (TMPDIR on POSIX systems, else /tmp; TEMP on Windows). Returns its path, or an empty path
/// when none could be made.
inline std::filesystem::path makeDir(const std::filesystem::path& prefix) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return {};
  std::mt19937 numbers{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = base / prefix;
    candidate += std::to_string(numbers() % 1000000000u);
    if (std::filesystem::create_directory(candidate, ec)) return candidate;
  }
  return {};
}

}  // namespace scratch
