// The live activity line: its texts, its width, and when it is drawn and erased.
#include "activity/activity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using activity::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(Activity, ByteCounts) {
  struct Case {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {10 * 1024 - 1, "10.0 KiB"},
      // Just below a MiB rounds up: shown as the next unit, never as "1024.0 KiB".
      {1024 * 1024 - 1, "1.0 MiB"},
      {1024 * 1024 - 60, "1023.9 KiB"},
      {12900000, "12.3 MiB"},
      {uint64_t{5} << 30, "5.0 GiB"},
      {uint64_t{3} << 40, "3.0 TiB"},
      {uint64_t{5000} << 40, "5000.0 TiB"},
  };
  for (const Case& c : cases) EXPECT_EQ(activity::byteCount(c.bytes), c.text) << c.bytes;
}

TEST(Activity, ElapsedTimes) {
  struct Case {
    Clock::duration elapsed;
    const char* text;
  } cases[] = {
      {milliseconds(0), "0:00"},     {milliseconds(999), "0:00"}, {seconds(7), "0:07"},
      {milliseconds(42900), "0:42"}, {seconds(60), "1:00"},       {seconds(3599), "59:59"},
      {seconds(3600), "1:00:00"},    {seconds(3723), "1:02:03"},  {seconds(36000 + 59), "10:00:59"},
      {milliseconds(-5), "0:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(activity::elapsedTime(c.elapsed), c.text);
}

TEST(Activity, LineTexts) {
  struct Case {
    std::string text;
    const char* expected;
  } cases[] = {
      {activity::downloadText(12900000, 211000000, seconds(4)), "  12.3 MiB of 201.2 MiB (6%), 3.1 MiB/s"},
      {activity::downloadText(300, std::nullopt, milliseconds(500)), "  300 B, 600 B/s"},
      // No time has passed yet: no rate. An empty body of declared length 0: no percentage.
      {activity::downloadText(0, 1024, Clock::duration::zero()), "  0 B of 1.0 KiB (0%)"},
      {activity::downloadText(0, 0, seconds(1)), "  0 B of 0 B, 0 B/s"},
      {activity::downloadText(2048, 2048, seconds(2)), "  2.0 KiB of 2.0 KiB (100%), 1.0 KiB/s"},
      {activity::extractionText(1204, 4031), "  1204 of 4031 entries"},
      {activity::toolRunText(seconds(42)), "  0:42 elapsed"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(Activity, FitsTheWidthWithoutReachingTheLastColumn) {
  struct Case {
    const char* text;
    size_t columns;
    const char* fitted;
  } cases[] = {
      {"  0:42 elapsed", 80, "  0:42 elapsed"},
      {"  0:42 elapsed", 15, "  0:42 elapsed"},
      {"  0:42 elapsed", 14, "  0:42 elapse"},
      {"  0:42 elapsed", 5, "  0:"},
      {"  0:42 elapsed", 1, ""},
      {"  0:42 elapsed", 0, ""},
      {"", 80, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(activity::fitWidth(c.text, c.columns), c.fitted) << c.columns;
}

// A tracker that records what it paints; "" stands for an erase.
struct Recorder {
  std::vector<std::string> painted;
  size_t columns = 80;
  activity::Tracker tracker{[this](std::string_view t) { painted.emplace_back(t); }, [this] { return columns; }};
};

TEST(Activity, ToolRunIsDrawnAfterTheDelayThenOnceASecond) {
  Recorder r;
  const Clock::time_point t0{};
  r.tracker.startToolRun(t0);
  // Each step: the time of an update, and what has been painted by then.
  struct Step {
    int ms;
    std::vector<std::string> painted;
  } steps[] = {
      {300, {}},  // a quick run shows nothing
      {999, {}},
      {1000, {"  0:01 elapsed"}},
      {1500, {"  0:01 elapsed"}},  // same text: not drawn again
      {1999, {"  0:01 elapsed"}},
      {2000, {"  0:01 elapsed", "  0:02 elapsed"}},
      {2100, {"  0:01 elapsed", "  0:02 elapsed"}},
  };
  for (const Step& s : steps) {
    r.tracker.update(t0 + milliseconds(s.ms));
    EXPECT_EQ(r.painted, s.painted) << "at " << s.ms << " ms";
  }
  r.tracker.stop();
  EXPECT_EQ(r.painted.back(), "");
  EXPECT_EQ(r.painted.size(), 3u);
}

TEST(Activity, DownloadIsDrawnAtMostFourTimesASecond) {
  Recorder r;
  const Clock::time_point t0{};
  r.tracker.startDownload(10000, t0);
  for (int ms = 0; ms <= 2000; ms += 10) r.tracker.received(10, t0 + milliseconds(ms));
  // From one second on, every 250 ms: 1000, 1250, ..., 2000.
  ASSERT_EQ(r.painted.size(), 5u);
  EXPECT_EQ(r.painted.front(), "  1010 B of 9.8 KiB (10%), 1010 B/s");
  EXPECT_EQ(r.painted.back(), "  2.0 KiB of 9.8 KiB (20%), 1005 B/s");
}

TEST(Activity, AQuickStepNeitherDrawsNorErases) {
  Recorder r;
  const Clock::time_point t0{};
  r.tracker.startExtraction(3, t0);
  for (int i = 1; i <= 3; ++i) r.tracker.entryDone(t0 + milliseconds(10 * i));
  r.tracker.stop();
  EXPECT_TRUE(r.painted.empty());
}

TEST(Activity, LineIsCutToTheConsoleWidthAsItIsNow) {
  Recorder r;
  const Clock::time_point t0{};
  r.tracker.startExtraction(4031, t0);
  for (int i = 1; i <= 1204; ++i) r.tracker.entryDone(t0 + milliseconds(1));
  r.columns = 12;
  r.tracker.update(t0 + milliseconds(1000));
  r.columns = 0;  // unknown: taken as 80
  r.tracker.entryDone(t0 + milliseconds(1300));
  EXPECT_EQ(r.painted, (std::vector<std::string>{"  1204 of 4", "  1205 of 4031 entries"}));
}

TEST(Activity, NextStepErasesTheLineOfTheLastOne) {
  Recorder r;
  const Clock::time_point t0{};
  r.tracker.startToolRun(t0);
  r.tracker.update(t0 + seconds(1));
  r.tracker.startDownload(std::nullopt, t0 + seconds(2));
  r.tracker.received(1, t0 + milliseconds(2900));  // within the new step's delay
  EXPECT_EQ(r.painted, (std::vector<std::string>{"  0:01 elapsed", ""}));
}

// Each step draws its own line, even one that shows what the step before it showed last: two
// tool runs of a few seconds, one after the other.
TEST(Activity, TwoSlowStepsInARowBothShowTheirLines) {
  Recorder r;
  const Clock::time_point t0{};
  r.tracker.startToolRun(t0);
  r.tracker.update(t0 + milliseconds(1500));
  r.tracker.stop();
  r.tracker.startToolRun(t0 + seconds(2));
  r.tracker.update(t0 + milliseconds(3500));
  r.tracker.stop();
  EXPECT_EQ(r.painted, (std::vector<std::string>{"  0:01 elapsed", "", "  0:01 elapsed", ""}));
}

// A line the screen lost (a stop signal erased it before the process stopped) is drawn again by
// the next update that is due, although its text is the same, and a lost line is not erased.
TEST(Activity, ALostLineIsDrawnAgainWithItsTextUnchanged) {
  Recorder r;
  const Clock::time_point t0{};
  r.tracker.startToolRun(t0);
  r.tracker.update(t0 + milliseconds(1000));
  r.tracker.redraw();
  r.tracker.update(t0 + milliseconds(1100));  // within the interval since the last draw
  r.tracker.update(t0 + milliseconds(1300));
  r.tracker.update(t0 + milliseconds(1600));
  r.tracker.redraw();
  r.tracker.stop();
  EXPECT_EQ(r.painted, (std::vector<std::string>{"  0:01 elapsed", "  0:01 elapsed"}));
}

TEST(Activity, WaitsEndWhenTheToolRunsSecondTurns) {
  Recorder r;
  const Clock::time_point t0{};
  EXPECT_EQ(r.tracker.untilNextChange(t0), std::nullopt);  // nothing live
  r.tracker.startToolRun(t0);
  EXPECT_EQ(r.tracker.untilNextChange(t0), seconds(1));
  EXPECT_EQ(r.tracker.untilNextChange(t0 + milliseconds(250)), milliseconds(750));
  EXPECT_EQ(r.tracker.untilNextChange(t0 + milliseconds(1999)), milliseconds(1));
  r.tracker.startDownload(100, t0);
  EXPECT_EQ(r.tracker.untilNextChange(t0 + seconds(5)), std::nullopt);  // driven by its data
  r.tracker.stop();
  EXPECT_EQ(r.tracker.untilNextChange(t0), std::nullopt);
}

}  // namespace
