#pragma once
// The installer's expected console output, kept once as files in tests/e2e/expected/ that these
// suites and scripts/wine-e2e.sh all read:
//  - complete-run.out: a run where everything succeeds and the stand-in tool echoes the words it
//    receives;
//  - tool-fails.out.in: a run where every tool command fails with no output, "@TOOL@" standing
//    for the tool's path and "@STATUS@" for its exit status.
// Each is cut into the lines before the tool set-up stage, the stage's own and those after it.

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace expected {

struct Transcript {
  std::string head, stage, tail;
  std::string whole() const { return head + stage + tail; }
};

inline std::string readExpected(const std::string& name) {
  const std::string path = std::string(MARIVOLTA_SOURCE_DIR) + "/tests/e2e/expected/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
}

/// `text` cut where the stage's first message begins and where the first line after it begins.
inline Transcript cutAtStage(const std::string& text) {
  const size_t begin = text.find("Initializing new arduino configuration...\n");
  const size_t end = text.find("Downloading marivolta companion app...\n");
  if (begin == std::string::npos || end == std::string::npos || end < begin)
    throw std::runtime_error("an expected transcript without the set-up stage");
  return {text.substr(0, begin), text.substr(begin, end - begin), text.substr(end)};
}

/// complete-run.out.
inline const Transcript& completeRun() {
  static const Transcript t = cutAtStage(readExpected("complete-run.out"));
  return t;
}

/// tool-fails.out.in with the tool's path and the exit status filled in.
inline Transcript toolFails(const std::string& tool, const std::string& status) {
  std::string text = readExpected("tool-fails.out.in");
  replaceAll(text, "@TOOL@", tool);
  replaceAll(text, "@STATUS@", status);
  return cutAtStage(text);
}

/// One command of the stage: its message and the seven words the tool receives (empty ones
/// included), read from the failure report that tool-fails.out.in holds for it.
struct Command {
  std::string message;
  std::vector<std::string> words;
};

/// The stage's eight commands, in order.
inline const std::vector<Command>& stageCommands() {
  static const std::vector<Command> commands = [] {
    std::vector<Command> out;
    std::istringstream lines(toolFails("TOOL", "1").stage);
    std::string line, previous;
    while (std::getline(lines, line)) {
      if (line.rfind("Error: TOOL ", 0) == 0) {
        Command c{previous, {}};
        std::string rest = line.substr(std::string("Error: TOOL ").size());
        for (size_t start = 0;;) {
          const size_t blank = rest.find(' ', start);
          c.words.push_back(rest.substr(start, blank - start));
          if (blank == std::string::npos) break;
          start = blank + 1;
        }
        while (!c.words.empty() && c.words.back().empty()) c.words.pop_back();
        out.push_back(std::move(c));
      }
      previous = line;
    }
    return out;
  }();
  return commands;
}

}  // namespace expected
