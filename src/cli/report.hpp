#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "ffmpeg/progress.hpp"
#include "task/task.hpp"

namespace cw::cli {

/// How events are shown: "--json" lines, one updating line per running task on a terminal,
/// plain lines for starts and ends otherwise, or failures only ("--quiet").
enum class Style { Json, Terminal, Plain, Quiet };

/// The JSON lines, one object each (see the README):
/// {"event":"added","id","type","input","output"}
Json AddedEvent(const task::Task& t);
/// {"event":"progress","id","percent","time","speed","eta","fps","frame","elapsed"}
Json ProgressEvent(std::string_view id, const ffmpeg::Progress& p);
/// {"event":"ended","id","status","input","output","error","warnings","args"}: "args" are
/// ffmpeg's arguments of the main run (its output is the part file), empty when none ran.
Json EndedEvent(const task::Task& t);
/// {"event":"refused","input","output","reason"}: the preflight or the job file stood in the way.
Json RefusedEvent(std::string_view input, std::string_view output, std::string_view reason);
/// {"event":"skipped","input","output","reason":"output exists"}
Json SkippedEvent(std::string_view input, std::string_view output);

/// One terminal line of a running task: "[ 42%] ########------------  1.95x  ETA 00:12  name",
/// cut to `width` columns (counted in bytes; names may be shortened mid-character no further
/// than their end).
std::string ProgressLine(const ffmpeg::Progress& p, std::string_view name, std::size_t width = 100);

/// Writes events as `style` says; every call may come from any thread (one lock). Progress is
/// passed on at most four times a second per task.
class Reporter {
 public:
  Reporter(Style style, std::FILE* out, std::FILE* err) : style_(style), out_(out), err_(err) {}

  void Added(const task::Task& t);
  void Progress(const std::string& id, const ffmpeg::Progress& p);
  void Ended(const task::Task& t);
  void Refused(std::string_view input, std::string_view output, std::string_view reason);
  void Skipped(std::string_view input, std::string_view output);
  /// Takes the running lines off the terminal.
  void Finish();

 private:
  void line(std::FILE* to, const std::string& text);
  void redrawLocked();
  void clearLocked();

  const Style style_;
  std::FILE* const out_;
  std::FILE* const err_;
  std::mutex mu_;
  std::map<std::string, std::chrono::steady_clock::time_point> lastProgress_;  // guarded by mu_
  std::vector<std::pair<std::string, std::string>> running_;  // id, line shown; guarded by mu_
  std::map<std::string, std::string> names_;                   // id, output name; guarded by mu_
  std::set<std::string> ended_;  // a run's last progress may come after its end; guarded by mu_
  std::size_t drawn_ = 0;  // running lines on the screen; guarded by mu_
};

}  // namespace cw::cli
