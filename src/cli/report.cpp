/*
 * Builds the JSON event objects and the terminal progress line, and implements Reporter, which
 * writes task events to an output stream and an error stream in one of four styles, all under a
 * single mutex. Added, Progress and Ended keep per-task state: the output name for the progress
 * line, when progress was last shown, which tasks have ended, and on a terminal the running lines.
 * On a terminal the running lines stay at the bottom: any other line is written after clearing
 * them, and they are drawn again afterwards. Finish clears them at the end.
 */
#include "cli/report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "platform/fs.hpp"

namespace cw::cli {
namespace {

// At most one progress update per task is shown every 250 ms, and a task's first update always
// passes.
constexpr auto kProgressEvery = std::chrono::milliseconds(250);
constexpr std::size_t kBarWidth = 20;

std::string fileName(std::string_view path) {
  // Only the last path component is shown on a terminal line.
  return platform::PathToUtf8(platform::PathFromUtf8(path).filename());
}

}  // namespace

Json AddedEvent(const task::Task& t) {
  return {{"event", "added"}, {"id", t.ID}, {"type", t.Type}, {"input", t.InputFile}, {"output", t.OutputFile}};
}

Json ProgressEvent(std::string_view id, const ffmpeg::Progress& p) {
  return {{"event", "progress"}, {"id", id},        {"percent", p.Percent}, {"time", p.Time},
          {"speed", p.Speed},    {"eta", p.Eta},    {"fps", p.FPS},         {"frame", p.Frame},
          {"elapsed", p.Elapsed}};
}

Json EndedEvent(const task::Task& t) {
  return {{"event", "ended"},        {"id", t.ID},       {"status", t.Status},
          {"input", t.InputFile},    {"output", t.OutputFile}, {"error", t.Error},
          {"warnings", t.Warnings}, {"args", t.Args}};
}

Json RefusedEvent(std::string_view input, std::string_view output, std::string_view reason) {
  return {{"event", "refused"}, {"input", input}, {"output", output}, {"reason", reason}};
}

Json SkippedEvent(std::string_view input, std::string_view output) {
  return {{"event", "skipped"}, {"input", input}, {"output", output}, {"reason", "output exists"}};
}

std::string ProgressLine(const ffmpeg::Progress& p, std::string_view name, std::size_t width) {
  const double percent = std::clamp(p.Percent, 0.0, 100.0);
  // Rounds to the nearest cell: 42.4% gives 8.48 + 0.5, so 8 filled cells and 12 dashes.
  const auto filled = static_cast<std::size_t>(percent / 100.0 * kBarWidth + 0.5);
  std::string bar(filled, '#');
  bar.append(kBarWidth - filled, '-');
  // The speed is right-aligned in 7 columns and the ETA in 8, with dashes in place of values
  // ffmpeg did not give.
  std::string line = fmt::format("[{:3.0f}%] {} {:>7}  ETA {:>8}  ", percent, bar,
                                 p.Speed.empty() ? "-" : p.Speed, p.Eta.empty() ? "--:--" : p.Eta);
  line.append(name);
  // The cut counts bytes, so a name with multibyte characters may be split inside a character.
  if (line.size() > width) line.resize(width);
  return line;
}

void Reporter::line(std::FILE* to, const std::string& text) {
  std::string l = text;
  l.push_back('\n');
  std::fwrite(l.data(), 1, l.size(), to);
  // Each line is flushed so that a reader on a pipe sees every event as soon as it is written.
  std::fflush(to);
}

void Reporter::clearLocked() {
  // There is nothing to clear in other styles, or when no running line has been drawn.
  if (style_ != Style::Terminal || drawn_ == 0) return;
  // Up over the running lines and clear from there to the end of the screen.
  std::string codes = fmt::format("\x1b[{}F\x1b[J", drawn_);
  std::fwrite(codes.data(), 1, codes.size(), out_);
  drawn_ = 0;
}

void Reporter::redrawLocked() {
  clearLocked();
  std::string text;
  for (const auto& [id, shown] : running_) {
    text += shown;
    text += '\n';
  }
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
  // drawn_ lets the next clear move up over exactly these lines.
  drawn_ = running_.size();
}

void Reporter::Added(const task::Task& t) {
  std::lock_guard lock(mu_);
  // The name is kept for this task's later progress lines, which arrive with only the id.
  names_[t.ID] = fileName(t.OutputFile);
  switch (style_) {
    case Style::Json:
      line(out_, DumpJson(AddedEvent(t)));
      break;
    case Style::Terminal:
      // A new task starts with an empty progress line at 0%.
      running_.emplace_back(t.ID, ProgressLine({}, names_[t.ID]));
      redrawLocked();
      break;
    case Style::Plain:
      line(out_, fmt::format("added {} -> {}", t.InputFile, t.OutputFile));
      break;
    case Style::Quiet:
      break;
  }
}

void Reporter::Progress(const std::string& id, const ffmpeg::Progress& p) {
  // Plain and Quiet never show progress. style_ is const, so this check needs no lock.
  if (style_ != Style::Json && style_ != Style::Terminal) return;
  std::lock_guard lock(mu_);
  // A progress update that arrives after the task's end is dropped.
  if (ended_.contains(id)) return;
  const auto now = std::chrono::steady_clock::now();
  // The first update for an id stores the time and passes; later updates within kProgressEvery of
  // the last shown one are dropped.
  auto [last, first] = lastProgress_.try_emplace(id, now);
  if (!first && now - last->second < kProgressEvery) return;
  last->second = now;
  if (style_ == Style::Json) {
    line(out_, DumpJson(ProgressEvent(id, p)));
    return;
  }
  for (auto& [runId, shown] : running_)
    if (runId == id) shown = ProgressLine(p, names_[id]);
  redrawLocked();
}

void Reporter::Ended(const task::Task& t) {
  std::lock_guard lock(mu_);
  // Dropping the stored time and recording the end keep any later progress for this id from being
  // shown.
  lastProgress_.erase(t.ID);
  ended_.insert(t.ID);
  // Any status other than done counts as a failure, and the text styles write failures to the
  // error stream.
  const bool failed = t.Status != task::StatusDone;
  std::string text = failed ? fmt::format("{}: {} -> {}: {}", t.Status, t.InputFile, t.OutputFile, t.Error)
                            : fmt::format("done: {}", t.OutputFile);
  for (const auto& w : t.Warnings) text += fmt::format("\n  warning: {}", w);
  switch (style_) {
    case Style::Json:
      line(out_, DumpJson(EndedEvent(t)));
      break;
    case Style::Terminal:
      // The finished task's line leaves the running block, its result is printed, and the
      // remaining running lines are drawn below it.
      clearLocked();
      std::erase_if(running_, [&](const auto& r) { return r.first == t.ID; });
      line(failed ? err_ : out_, text);
      redrawLocked();
      break;
    case Style::Plain:
      line(failed ? err_ : out_, text);
      break;
    case Style::Quiet:
      // Quiet shows failures only.
      if (failed) line(err_, text);
      break;
  }
}

void Reporter::Refused(std::string_view input, std::string_view output, std::string_view reason) {
  std::lock_guard lock(mu_);
  // Every style other than Json, Quiet included, shows refusals on the error stream.
  if (style_ == Style::Json) {
    line(out_, DumpJson(RefusedEvent(input, output, reason)));
    return;
  }
  clearLocked();
  // One line each: a reason may carry a tool's several lines.
  std::string flat(reason);
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  line(err_, fmt::format("refused: {}: {}", input, flat));
  if (style_ == Style::Terminal) redrawLocked();
}

void Reporter::Skipped(std::string_view input, std::string_view output) {
  std::lock_guard lock(mu_);
  if (style_ == Style::Json) {
    line(out_, DumpJson(SkippedEvent(input, output)));
  } else if (style_ != Style::Quiet) {
    // Only Plain and Terminal reach this branch; Quiet shows no skips.
    clearLocked();
    line(out_, fmt::format("skipped (output exists): {}", output));
    if (style_ == Style::Terminal) redrawLocked();
  }
}

void Reporter::Finish() {
  std::lock_guard lock(mu_);
  clearLocked();
  // Emptying running_ keeps a later redraw from bringing the lines back.
  running_.clear();
  std::fflush(out_);
}

}  // namespace cw::cli
