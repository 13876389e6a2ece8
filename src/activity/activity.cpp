/*
 * Formats the activity line's texts and keeps the one Tracker of the process that draws them. The
 * free functions build the text for each kind of step. Tracker holds the current step's counters
 * and decides, from the times handed to it, whether a draw is due and whether its text has
 * changed. live() makes that Tracker on first use, only when the console is interactive. Download,
 * Extraction and ToolRun start it in their constructors, feed it while they run and stop it in
 * their destructors, each through onLine, while tick() and waitMilliseconds() let a wait loop
 * refresh the line and limit how long it blocks.
 */
#include "activity/activity.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <new>

#include "platform/console.h"

namespace activity {

std::string byteCount(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
  // Tenths of the unit, rounded; a value that would round to 1024.0 moves up a unit.
  long double unit = 1024.0L;
  size_t u = 0;
  uint64_t tenths = 0;
  for (;; ++u, unit *= 1024.0L) {
    // Worked through: 1536 bytes gives 15360/1024 + 0.5 = 15 tenths, shown as "1.5 KiB". 1048575
    // bytes gives 10240 tenths of KiB, which is not below 10240, so the loop moves to MiB and gets
    // 10 tenths, shown as "1.0 MiB".
    tenths = static_cast<uint64_t>(static_cast<long double>(bytes) * 10.0L / unit + 0.5L);
    // At TiB the loop stops whatever the value, so a very large count can show more than 1024 TiB.
    if (tenths < 10240 || u + 1 == std::size(units)) break;
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "%" PRIu64 ".%" PRIu64 " %s", tenths / 10, tenths % 10, units[u]);
  return buf;
}

std::string elapsedTime(Clock::duration elapsed) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  // A negative duration shows as "0:00" rather than with a minus sign.
  if (s < 0) s = 0;
  char buf[48];
  if (s < 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  return buf;
}

std::string downloadText(uint64_t received, std::optional<uint64_t> total, Clock::duration elapsed) {
  std::string text = "  " + byteCount(received);
  if (total) {
    text += " of " + byteCount(*total);
    // A declared total of zero leaves the percentage out, which avoids dividing by zero. The
    // percentage is cut down, not rounded: 199 of 200 shows 99%.
    if (*total > 0) {
      auto percent =
          static_cast<uint64_t>(static_cast<long double>(received) * 100.0L / static_cast<long double>(*total));
      text += " (" + std::to_string(percent) + "%)";
    }
  }
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
  // With no time elapsed, or a negative span, the rate is left out instead of dividing by zero or
  // going negative.
  if (micros > 0) {
    auto perSecond =
        static_cast<uint64_t>(static_cast<long double>(received) * 1e6L / static_cast<long double>(micros));
    text += ", " + byteCount(perSecond) + "/s";
  }
  return text;
}

std::string extractionText(size_t done, size_t total) {
  return "  " + std::to_string(done) + " of " + std::to_string(total) + " entries";
}

std::string toolRunText(Clock::duration elapsed) { return "  " + elapsedTime(elapsed) + " elapsed"; }

std::string fitWidth(std::string_view text, size_t columns) {
  if (columns == 0) return {};
  // With one column the result is empty, and update() then draws nothing.
  return std::string(text.substr(0, columns - 1));
}

Tracker::Tracker(Paint paint, std::function<size_t()> columns)
    : paint_(std::move(paint)), columns_(std::move(columns)) {}

void Tracker::start(Kind kind, Clock::time_point now) {
  // Stopping first erases any line still on screen from the step before, so a new step never
  // starts under stale text.
  stop();
  kind_ = kind;
  started_ = now;
  lastDrawn_.reset();
  received_ = 0;
  total_.reset();
  done_ = 0;
  entries_ = 0;
}

void Tracker::startDownload(std::optional<uint64_t> total, Clock::time_point now) {
  start(Kind::download, now);
  total_ = total;
}

void Tracker::startExtraction(size_t entries, Clock::time_point now) {
  start(Kind::extraction, now);
  entries_ = entries;
}

void Tracker::startToolRun(Clock::time_point now) { start(Kind::toolRun, now); }

void Tracker::received(size_t n, Clock::time_point now) {
  received_ += n;
  update(now);
}

void Tracker::entryDone(Clock::time_point now) {
  ++done_;
  update(now);
}

std::string Tracker::text(Clock::time_point now) const {
  switch (kind_) {
    case Kind::download:
      return downloadText(received_, total_, now - started_);
    case Kind::extraction:
      return extractionText(done_, entries_);
    case Kind::toolRun:
      return toolRunText(now - started_);
    case Kind::none:
      break;
  }
  return {};
}

void Tracker::update(Clock::time_point now) {
  // No step is running, or the step is younger than delay: nothing is drawn. A step started at t
  // draws first at t+1s at the earliest.
  if (kind_ == Kind::none || now - started_ < delay) return;
  if (lastDrawn_ && now - *lastDrawn_ < interval) return;
  size_t columns = columns_();
  // When the width is unknown, 80 columns are assumed, so at most 79 characters are shown.
  std::string shown = fitWidth(text(now), columns == 0 ? 80 : columns);
  // An unchanged text leaves lastDrawn_ alone, so a change that comes soon afterwards can be drawn
  // at once.
  if (shown.empty() || shown == drawn_) return;
  paint_(shown);
  drawn_ = std::move(shown);
  lastDrawn_ = now;
}

void Tracker::stop() {
  if (!drawn_.empty()) paint_({});
  drawn_.clear();
  kind_ = Kind::none;
}

// Emptying drawn_ makes the comparison in update() fail, so the next due update paints again. The
// interval still applies.
void Tracker::redraw() { drawn_.clear(); }

std::optional<Clock::duration> Tracker::untilNextChange(Clock::time_point now) const {
  if (kind_ != Kind::toolRun) return std::nullopt;
  const Clock::duration second = std::chrono::seconds(1);
  Clock::duration elapsed = now - started_;
  if (elapsed < Clock::duration::zero()) elapsed = Clock::duration::zero();
  // This is always more than zero and at most one second. For example, at 2.3 s elapsed, 0.7 s is
  // left.
  Clock::duration left = second - elapsed % second;
  return std::max<Clock::duration>(left, std::chrono::milliseconds(1));
}

namespace {

// The line of this process: there only when standard output is an interactive console.
Tracker* live() {
  // The console is checked once, on the first call; the static keeps the result for the life of
  // the process.
  static std::optional<Tracker> tracker =
      platform::console::interactive()
          ? std::make_optional<Tracker>([](std::string_view text) { platform::console::status(text); },
                                        platform::console::columns)
          : std::nullopt;
  return tracker ? &*tracker : nullptr;
}

}  // namespace

// The line is a help, never a cause of failure: a draw that finds no memory for its text is
// left out, and the step goes on. A line that the screen lost in the meantime (a stop signal
// erased it) is drawn again by the next update.
template <class Work>
void onLine(Work&& work) {
  try {
    if (Tracker* t = live()) {
      // A lost line is marked before the work, so that the update inside the work repaints it.
      if (platform::console::statusLost()) t->redraw();
      work(*t);
    }
  } catch (const std::bad_alloc&) {
  }
}

Download::Download(std::optional<uint64_t> total) {
  // When there is no live line this does nothing, and the other holders below behave the same way.
  onLine([&](Tracker& t) { t.startDownload(total, Clock::now()); });
}
Download::~Download() {
  onLine([](Tracker& t) { t.stop(); });
}
void Download::received(size_t n) {
  onLine([&](Tracker& t) { t.received(n, Clock::now()); });
}

Extraction::Extraction(size_t entries) {
  onLine([&](Tracker& t) { t.startExtraction(entries, Clock::now()); });
}
Extraction::~Extraction() {
  onLine([](Tracker& t) { t.stop(); });
}
void Extraction::entryDone() {
  onLine([](Tracker& t) { t.entryDone(Clock::now()); });
}

ToolRun::ToolRun() {
  onLine([](Tracker& t) { t.startToolRun(Clock::now()); });
}
ToolRun::~ToolRun() {
  onLine([](Tracker& t) { t.stop(); });
}

void tick() {
  onLine([](Tracker& t) { t.update(Clock::now()); });
}

int waitMilliseconds() {
  Tracker* t = live();
  // -1 means no limit, so without a live line the caller's wait is unchanged.
  if (!t) return -1;
  auto left = t->untilNextChange(Clock::now());
  if (!left) return -1;
  // Rounded up, so the wait ends after the second has turned rather than just before it.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*left).count());
}

}  // namespace activity
