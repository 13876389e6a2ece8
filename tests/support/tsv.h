#pragma once
// Reading the tab-separated vector files of the shared test material.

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

}  // namespace tsv
