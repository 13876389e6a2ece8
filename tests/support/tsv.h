#pragma once
// Reading the tab-separated vector files of the shared test material.

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tsv {

/// The columns of one line; a trailing tab gives a last, empty column.
inline std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> cols;
  std::stringstream s(line);
  std::string col;
  while (std::getline(s, col, '\t')) cols.push_back(col);
  if (!line.empty() && line.back() == '\t') cols.push_back("");
  return cols;
}

/// The data lines of a vector file: every line but blank ones, "#" comments and the header
/// (which begins with "source" and a tab); nullopt when the file cannot be opened.
inline std::optional<std::vector<std::string>> dataLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line.rfind("source\t", 0) == 0) continue;
    lines.push_back(line);
  }
  return lines;
}

}  // namespace tsv
