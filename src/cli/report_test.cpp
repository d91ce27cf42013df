/*
 * Checks that the event builders produce the documented keys and one-line JSON. It checks the
 * progress-line layout for clamped percentages and for missing speed or ETA. It also counts how
 * many lines each non-terminal style writes to the two streams. Written gives a Reporter two real
 * temporary files and reads them back.
 */
#include "cli/report.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/fs_testing.hpp"

namespace cw::cli {
namespace {

// Returns the keys in the order items() gives them, so the shape checks cover key order as well as
// names.
std::vector<std::string> keysOf(const Json& j) {
  std::vector<std::string> out;
  for (const auto& [k, v] : j.items()) out.push_back(k);
  return out;
}

TEST(CliReport, JsonEventsHaveTheDocumentedShape) {
  task::Task t;
  t.ID = "1a2b3c4d";
  t.Type = "encode";
  t.InputFile = "/v/a.mkv";
  t.OutputFile = "/v/a_H264.mp4";
  t.Status = "failed";
  // A non-ASCII error must reach the ended event unchanged.
  t.Error = "转码失败: x";
  t.Warnings = {"w"};
  ffmpeg::Progress p;
  p.Percent = 42.5;
  p.Speed = "1.95x";
  p.Eta = "00:12";
  p.Time = "00:00:10.00";
  EXPECT_EQ(keysOf(AddedEvent(t)), (std::vector<std::string>{"event", "id", "type", "input", "output"}));
  EXPECT_EQ(keysOf(ProgressEvent("1a2b3c4d", p)),
            (std::vector<std::string>{"event", "id", "percent", "time", "speed", "eta", "fps", "frame", "elapsed"}));
  EXPECT_EQ(keysOf(EndedEvent(t)),
            (std::vector<std::string>{"event", "id", "status", "input", "output", "error", "warnings", "args"}));
  EXPECT_EQ(keysOf(RefusedEvent("i", "o", "r")), (std::vector<std::string>{"event", "input", "output", "reason"}));
  EXPECT_EQ(keysOf(SkippedEvent("i", "o")), (std::vector<std::string>{"event", "input", "output", "reason"}));
  EXPECT_EQ(EndedEvent(t)["error"], "转码失败: x");
  EXPECT_EQ(ProgressEvent("x", p)["percent"], 42.5);
  // One line each: a JSON reader splits the stream at line feeds.
  EXPECT_EQ(DumpJson(EndedEvent(t)).find('\n'), std::string::npos);
}

TEST(CliReport, ProgressLines) {
  // Out-of-range percentages are clamped: 150 draws a full bar at 100%, and -5 an empty bar at 0%.
  // An empty speed shows -, and an empty ETA shows --:--.
  const struct {
    double percent;
    const char* speed;
    const char* eta;
    const char* want;
  } cases[] = {
      {0, "", "", "[  0%] --------------------       -  ETA    --:--  out.mp4"},
      {42.4, "1.95x", "00:12", "[ 42%] ########------------   1.95x  ETA    00:12  out.mp4"},
      {100, "3x", "00:00", "[100%] ####################      3x  ETA    00:00  out.mp4"},
      {150, "3x", "", "[100%] ####################      3x  ETA    --:--  out.mp4"},
      {-5, "3x", "", "[  0%] --------------------      3x  ETA    --:--  out.mp4"},
  };
  for (const auto& c : cases) {
    ffmpeg::Progress p;
    p.Percent = c.percent;
    p.Speed = c.speed;
    p.Eta = c.eta;
    EXPECT_EQ(ProgressLine(p, "out.mp4"), c.want);
  }
  // A long name is cut so that the whole line is exactly the given width.
  EXPECT_EQ(ProgressLine({}, "a-very-long-name.mp4", 20).size(), 20u);
}

// What a reporter writes, read back from the files it wrote to.
struct Written {
  // Declared first, so the folder exists before out and err are opened inside it; the destructor
  // body closes both files before the folder member is destroyed.
  cw::testing::TempDir dir;
  // The w+b mode allows reading back what the Reporter wrote.
  std::FILE* out = std::fopen((dir.path() / "out").string().c_str(), "w+b");
  std::FILE* err = std::fopen((dir.path() / "err").string().c_str(), "w+b");
  ~Written() {
    std::fclose(out);
    std::fclose(err);
  }
  static std::string read(std::FILE* f) {
    // Flushes before rewinding so that buffered writes are in the file before it is read.
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    return s;
  }
};

TEST(CliReport, StylesWriteWhatTheyPromise) {
  task::Task done;
  done.ID = "a";
  done.OutputFile = "/v/a.mp4";
  done.Status = "done";
  task::Task failed = done;
  failed.ID = "b";
  failed.Status = "failed";
  failed.Error = "broken";
  ffmpeg::Progress p;
  p.Percent = 50;
  // Json writes 2 added, the first progress of a and of b, and 2 ended, for 6 lines on out. Plain
  // writes 2 added and the done line on out, and the failed line on err. Quiet writes only the
  // failed line.
  const struct {
    Style style;
    int outLines, errLines;
  } cases[] = {
      // added ×2, first progress of each, ended ×2
      {Style::Json, 6, 0},
      {Style::Plain, 3, 1},
      {Style::Quiet, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    Written w;
    Reporter r(c.style, w.out, w.err);
    r.Added(done);
    r.Added(failed);
    r.Progress("a", p);
    r.Progress("a", p);  // within a quarter second of the first: dropped
    // b's first progress passes even right after a's, because the rate limit is per task.
    r.Progress("b", p);
    r.Ended(done);
    r.Progress("a", p);  // after its end: dropped
    r.Ended(failed);
    r.Finish();
    const std::string out = Written::read(w.out), err = Written::read(w.err);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.outLines) << out;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.errLines) << err;
    // Every text style puts the failed task's error text on the error stream.
    if (c.style != Style::Json) {
      EXPECT_NE(err.find("broken"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace cw::cli
