#pragma once
// The live activity line: while a long step runs on an interactive console, the line below
// the latest console line shows what is going on (bytes of a download and their rate, entries
// of an extraction, the time a tool has been running). It is drawn a few times a second at
// most, only from the waits that the steps already make, and erased before the next console
// line, so the screen ends up holding exactly what a redirected run prints. When standard
// output is not an interactive console, nothing here writes anything or changes any wait.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace activity {

using Clock = std::chrono::steady_clock;

/// A byte count for people: "0 B" to "1023 B", then KiB, MiB, GiB with one decimal
/// ("1.5 KiB", "12.3 MiB"), never showing 1024.0 of a unit.
std::string byteCount(uint64_t bytes);

/// Elapsed time, whole seconds: "0:07", "0:42", "12:05", and from one hour on "1:02:03".
std::string elapsedTime(Clock::duration elapsed);

/// "  12.3 MiB of 200.0 MiB (6%), 3.1 MiB/s"; without a total "  12.3 MiB, 3.1 MiB/s". The rate
/// is the average since the download's body began and is left out before any time has passed.
std::string downloadText(uint64_t received, std::optional<uint64_t> total, Clock::duration elapsed);

/// "  1204 of 4031 entries".
std::string extractionText(size_t done, size_t total);

/// "  0:42 elapsed".
std::string toolRunText(Clock::duration elapsed);

/// `text` cut so that it never reaches the last of `columns` columns (where a terminal wraps):
/// at most columns - 1 characters. Texts here are ASCII, so a byte is a column.
std::string fitWidth(std::string_view text, size_t columns);

/// Keeps the line of one step at a time: what it shows, and when it may be drawn again. The line
/// waits `delay` after the step begins (a step of less than a second shows nothing, so quick
/// steps never flicker) and is then drawn at most once per `interval`, and only when its text
/// changed. Drawing goes through `paint`, which gets
/// the text already cut to the width that `columns` gives (0: unknown, taken as 80); an empty
/// text erases the line. Times are handed in, so the rules can be checked without a clock.
class Tracker {
 public:
  using Paint = std::function<void(std::string_view text)>;
  static constexpr Clock::duration delay = std::chrono::seconds(1);
  static constexpr Clock::duration interval = std::chrono::milliseconds(250);

  Tracker(Paint paint, std::function<size_t()> columns);

  void startDownload(std::optional<uint64_t> total, Clock::time_point now);
  void startExtraction(size_t entries, Clock::time_point now);
  void startToolRun(Clock::time_point now);
  /// `n` more bytes of the download arrived.
  void received(size_t n, Clock::time_point now);
  /// One more entry of the extraction is written.
  void entryDone(Clock::time_point now);
  /// Draws the line if it is due and its text changed.
  void update(Clock::time_point now);
  /// Ends the step: erases the line if it was drawn.
  void stop();
  /// The screen no longer shows the line (a stop signal erased it, or a draw was held back):
  /// the next update that is due draws it again, also when its text is unchanged.
  void redraw();
  /// How long a wait may block before update() would show something new: the time to the next
  /// whole second of a tool run (at least 1 ms); nothing for other steps or none at all, whose
  /// line changes only as their data arrives.
  std::optional<Clock::duration> untilNextChange(Clock::time_point now) const;

 private:
  enum class Kind { none, download, extraction, toolRun };
  void start(Kind kind, Clock::time_point now);
  std::string text(Clock::time_point now) const;

  Paint paint_;
  std::function<size_t()> columns_;
  Kind kind_ = Kind::none;
  Clock::time_point started_;
  std::optional<Clock::time_point> lastDrawn_;
  std::string drawn_;  // as painted; empty when nothing is on the screen
  uint64_t received_ = 0;
  std::optional<uint64_t> total_;
  size_t done_ = 0;
  size_t entries_ = 0;
};

// The line on this process's console. Each step holds one of these while it runs; when
// standard output is not an interactive console they do nothing.

/// A download's body being copied; `total` is its declared length, when known.
class Download {
 public:
  explicit Download(std::optional<uint64_t> total);
  ~Download();
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;
  void received(size_t n);
};

/// An archive being unpacked, `entries` entries in all.
class Extraction {
 public:
  explicit Extraction(size_t entries);
  ~Extraction();
  Extraction(const Extraction&) = delete;
  Extraction& operator=(const Extraction&) = delete;
  void entryDone();
};

/// A tool running; its line shows the time elapsed, brought up to date by tick().
class ToolRun {
 public:
  ToolRun();
  ~ToolRun();
  ToolRun(const ToolRun&) = delete;
  ToolRun& operator=(const ToolRun&) = delete;
};

/// For a wait loop: brings the line up to date (cheap when nothing is due).
void tick();

/// For a wait loop: the longest a wait may block so that tick() keeps the line current, in
/// milliseconds; -1 (no limit) when no line is live, so that the wait is then unchanged.
int waitMilliseconds();

}  // namespace activity
