/*
 * Pure forms of two Windows console rules: cutting text into UTF-8 and non-UTF-8 runs, and what a
 * control event calls for.
 */
#include "platform/console_rules.h"

#include "base/utf8.h"

namespace platform::console::windows {

std::vector<TextRun> textRuns(std::string_view text) {
  std::vector<TextRun> runs;
  size_t start = 0, at = 0;
  bool utf8 = true;
  while (at < text.size()) {
    char32_t cp;
    const size_t n = base::utf8::decodeOne(text.substr(at), cp);
    const bool valid = n > 0;
    // A run closes only when validity flips after at least one byte, so no run is empty; "a\xE9b"
    // gives "a", "\xE9", "b".
    if (valid != utf8 && at > start) {
      runs.push_back({text.substr(start, at - start), utf8});
      start = at;
    }
    utf8 = valid;
    at += valid ? n : 1;
  }
  if (at > start) runs.push_back({text.substr(start, at - start), utf8});
  return runs;
}

ControlReaction controlReaction(uint32_t e) {
  const bool interrupt = e == event::ctrlC || e == event::ctrlBreak;
  // Every event erases the status line.
  return {interrupt, true};
}

}  // namespace platform::console::windows
