#include "task/run.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "common/i18n.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "ffmpeg/causes.hpp"
#include "ffmpeg/frame.hpp"
#include "media/keyframes.hpp"
#include "media/probe.hpp"
#include "platform/fs.hpp"
#include "task/charset.hpp"
#include "task/smartcut.hpp"
#include "task/state.hpp"
#include "task/target.hpp"

namespace cw::task {

namespace fs = std::filesystem;

std::string JobLabel(std::string_view type) {
  using i18n::Msg;
  if (type == TypeEncode) return i18n::Tr(Msg::JobEncode);
  if (type == TypeRemux) return i18n::Tr(Msg::JobRemux);
  if (type == TypeBurnSubtitle) return i18n::Tr(Msg::JobBurnSubtitle);
  return i18n::Tr(Msg::JobOther);
}

std::vector<std::string> BuildArgs(const Task& t, const std::string& hwAccel,
                                   const ffmpeg::SubCharsets& charsets,
                                   const std::vector<ffmpeg::InputStream>& streams,
                                   const std::string& cutVideo) {
  if (t.Type == TypeEncode)
    return ffmpeg::BuildEncodeArgs(t.InputFile, t.OutputFile, hwAccel, t.Encode, streams, t.Cut);
  if (t.Type == TypeRemux) {
    static const std::vector<std::int64_t> noStreams;
    static const std::vector<std::string> noFiles;
    return ffmpeg::BuildRemuxArgs(t.InputFile, t.OutputFile, hwAccel, t.Remux.OutputFormat,
                                  t.Remux.MapStreams.value_or(noStreams),
                                  t.Remux.SubFiles.value_or(noFiles),
                                  t.Remux.AudioFiles.value_or(noFiles), charsets, streams, t.Cut,
                                  cutVideo);
  }
  if (t.Type == TypeBurnSubtitle) {
    static const std::vector<ffmpeg::SubTrack> noTracks;
    return ffmpeg::BuildSubtitleArgs(t.InputFile, t.OutputFile,
                                     t.Subtitle.Subtitles.value_or(noTracks), hwAccel, t.Encode,
                                     charsets, ffmpeg::kHostPathStyle, streams, t.Cut);
  }
  return {};
}

namespace {

// The output's folder with its separator ("./" for none) and its file name. On the UTF-8 text,
// not through fs::path: on Windows that would read the name in the ANSI code page, and the
// folder keeps the separator it was written with.
std::pair<std::string, std::string> splitOutput(const std::string& output) {
#ifdef _WIN32
  const auto cut = output.find_last_of("/\\");
#else
  const auto cut = output.rfind('/');
#endif
  if (cut == std::string::npos) return {"./", output};
  return {output.substr(0, cut + 1), output.substr(cut + 1)};
}

}  // namespace

WorkDirName WorkDirOf(const std::string& output, std::string_view taskId) {
  auto [dir, name] = splitOutput(output);
  // The stem as fs::path sees it: up to the last dot, unless that dot starts the name.
  auto dot = name.rfind('.');
  if (dot == 0 || name == "..") dot = std::string::npos;
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  return {std::move(dir), fmt::format(".{}.part-{}-", stem, taskId.substr(0, 8))};
}

std::string PartPath(const std::string& workDir, const std::string& output) {
  return workDir + platform::kSeparator + splitOutput(output).second;
}

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(250);


// Every file the job reads besides its output.
std::vector<std::string> jobInputsLocked(const Task& t) {
  std::vector<std::string> in{t.InputFile};
  if (t.Type == TypeRemux) {
    for (const auto& f : t.Remux.SubFiles.value_or(std::vector<std::string>{})) in.push_back(f);
    for (const auto& f : t.Remux.AudioFiles.value_or(std::vector<std::string>{})) in.push_back(f);
  } else if (t.Type == TypeBurnSubtitle && t.Subtitle.Subtitles) {
    for (const auto& s : *t.Subtitle.Subtitles)
      if (s.Source != "internal") in.push_back(s.FilePath);
  }
  return in;
}

bool canceled(const State& s, const Task& t) {
  std::lock_guard lock(s.mu);
  return EndedByHand(t.Status);
}

// Ends a running task; a task already ended (by hand, or done the moment its output was in
// place) keeps its status. Caller holds mu.
void completeLocked(State& s, Task& t, bool success, const std::string& message) {
  if (IsFinal(t.Status)) return;
  if (success) {
    t.Status = StatusDone;
    t.Progress.Percent = 100;
  } else {
    t.Status = StatusFailed;
    t.Error = message;
  }
  t.CompletedAt = std::chrono::system_clock::now();
  s.emitLocked(EventUpdated, UpdatedPayload(t));
  s.emitLocked(EventProgress, ProgressPayload(t.ID, t.Progress));
}

void completeTask(State& s, Task& t, bool success, const std::string& message) {
  std::lock_guard lock(s.mu);
  completeLocked(s, t, success, message);
}

void removeFiles(const std::vector<std::string>& paths) {
  for (const auto& p : paths) {
    std::error_code ec;
    fs::remove(platform::PathFromUtf8(p), ec);  // nothing to do about a file that will not go
  }
}

// Why a run's work folder could not be made in `parent`, led by what to do about it when the
// folder is gone or closed to writing.
std::string workDirFailure(std::string_view label, const std::string& parent, const Error& err) {
  using i18n::Msg;
  std::string why = i18n::Tr(Msg::WorkDirFailed, label, err.message());
  auto st = platform::StatPath(parent);
  if (st && st->Kind == platform::FileKind::Missing)
    return i18n::Tr(Msg::CauseOutputDirMissing) + "\n" + why;
  if (st && st->Kind == platform::FileKind::Directory && !platform::CanWriteDir(parent))
    return i18n::Tr(Msg::CauseOutputNotWritable) + "\n" + why;
  return why;
}

// What one run holds until it ends: its private work folder with the files in it, and its
// claim on the output.
class RunScope {
 public:
  RunScope(State& s, Task& t) : s_(s), t_(t) {}
  ~RunScope() { release(); }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

  /// Makes the run's work folder beside `output`; its path, or why not.
  Result<std::string> makeWorkDir(const std::string& output, std::string_view id) {
    const WorkDirName name = WorkDirOf(output, id);
    auto made = platform::MakePrivateDir(name.parent, name.prefix);
    if (made) workDir_ = *made;
    return made;
  }
  void addTemp(std::string path) { temps_.push_back(std::move(path)); }
  /// Deletes the temporary files now, before the run's end is told.
  void removeTemps() {
    removeFiles(temps_);
    temps_.clear();
  }
  /// Removes the work folder, empty once its part file is renamed away.
  void removeWorkDir() {
    if (workDir_.empty()) return;
    if (auto st = platform::RemoveTree(workDir_); !st)
      log::Errorf("[task] work folder not removed: {}", st.error().message());
    workDir_.clear();
  }
  /// Gives up the output; caller holds mu.
  void releaseClaimLocked() {
    std::erase_if(s_.claims, [&](const OutputClaim& c) { return c.taskId == t_.ID; });
  }

  /// Deletes the work folder and gives up the output, then finishes the task, so that a task
  /// reported finished has nothing left behind.
  void finish(bool success, const std::string& message) {
    release();
    completeTask(s_, t_, success, message);
  }
  /// Refuses an output that is one of the job's inputs or that another run writes; otherwise
  /// claims it for this run. Empty on success, else the reason.
  std::string claimOutput() {
    std::lock_guard lock(s_.mu);
    if (EndedByHand(t_.Status)) return "canceled";  // its claim is already given up
    for (const auto& in : jobInputsLocked(t_))
      if (platform::SameFile(in, t_.OutputFile)) return "output file is the input file";
    for (const auto& c : s_.claims)
      if (platform::SameFile(c.path, t_.OutputFile)) return fmt::format("output file is in use by task {}", c.taskId);
    s_.claims.push_back({t_.ID, t_.OutputFile});
    return "";
  }

 private:
  void release() {
    temps_.clear();  // all in the work folder
    removeWorkDir();
    std::lock_guard lock(s_.mu);
    std::erase_if(s_.claims, [&](const OutputClaim& c) { return c.taskId == t_.ID; });
  }

  State& s_;
  Task& t_;
  std::string workDir_;  // empty until made, and once removed
  std::vector<std::string> temps_;
};

// Kills a run whose ffmpeg shows no progress for `limit` (0: never), on a thread of its own.
class StallGuard {
 public:
  StallGuard(std::chrono::seconds limit, std::function<void()> kill) : kill_(std::move(kill)) {
    if (limit.count() <= 0) return;
    try {
      thread_ = std::thread([this, limit] {
        std::unique_lock lock(mu_);
        while (!stopped_) {
          if (held_) {
            wake_.wait(lock, [&] { return stopped_ || !held_; });
            continue;
          }
          auto since = last_;
          if (wake_.wait_until(lock, since + limit,
                               [&] { return stopped_ || held_ || last_ != since; }))
            continue;
          fired_ = true;
          lock.unlock();
          kill_();
          return;
        }
      });
    } catch (const std::system_error& e) {
      log::Errorf("[task] no thread to watch for a stalled run: {}", e.what());
    }
  }
  ~StallGuard() { Stop(); }
  StallGuard(const StallGuard&) = delete;
  StallGuard& operator=(const StallGuard&) = delete;

  void Progressed() {
    std::lock_guard lock(mu_);
    last_ = std::chrono::steady_clock::now();
    wake_.notify_all();
  }
  /// While held (a paused run) the guard never fires; the limit counts anew from the release.
  void Hold(bool on) {
    std::lock_guard lock(mu_);
    held_ = on;
    last_ = std::chrono::steady_clock::now();
    wake_.notify_all();
  }
  /// Stops watching; whether the run was killed for stalling.
  bool Stop() {
    {
      std::lock_guard lock(mu_);
      stopped_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mu_);
    return fired_;
  }

 private:
  const std::function<void()> kill_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();  // guarded by mu_
  bool stopped_ = false;  // guarded by mu_
  bool held_ = false;     // guarded by mu_
  bool fired_ = false;    // guarded by mu_
  std::thread thread_;
};

// Hands the task the means to pause its current child; a task paused before the child came is
// stopped at once. Caller holds mu.
void offerSuspendLocked(Task& t, std::function<Status(bool)> suspend) {
  t.Suspend = std::move(suspend);
  if (t.Status == StatusPaused && t.Suspend) {
    if (auto st = t.Suspend(true); !st)
      log::Errorf("[task] {} not paused: {}", t.ID, st.error().message());
  }
}

// Paused time of a task up to `now`. Caller holds mu.
std::chrono::steady_clock::duration pausedLocked(const Task& t,
                                                 std::chrono::steady_clock::time_point now) {
  return t.PausedFor + (t.PausedAt ? now - *t.PausedAt : std::chrono::steady_clock::duration{});
}

// Drops the task's pause means before what they point to goes away.
class SuspendScope {
 public:
  SuspendScope(State& s, Task& t) : s_(s), t_(t) {}
  ~SuspendScope() {
    std::lock_guard lock(s_.mu);
    t_.Suspend = nullptr;
  }
  SuspendScope(const SuspendScope&) = delete;
  SuspendScope& operator=(const SuspendScope&) = delete;

 private:
  State& s_;
  Task& t_;
};

// One extraction run to its end, cancellable through the task like the main run. Its error
// carries the tool's last lines.
std::optional<Error> runExtraction(State& s, Task& t, std::vector<std::string> args,
                                  double total = 0,
                                  const std::function<void(ffmpeg::Progress&)>& onProgress = nullptr) {
  ffmpeg::RunHandle run = s.exec->Run(std::move(args), total);
  {
    std::lock_guard lock(s.mu);
    t.Cancel = run.Cancel;
    if (EndedByHand(t.Status)) run.Cancel();
    offerSuspendLocked(t, run.Suspend);
  }
  // Only the progress queue makes the reader wait; lines are dropped when nobody takes them.
  while (auto p = run.ProgressQueue->Receive()) {
    if (onProgress) onProgress(*p);
  }
  while (run.Lines->Receive()) {
  }
  std::optional<Error> err = run.Err->Receive();
  std::lock_guard lock(s.mu);
  t.Cancel = nullptr;
  t.Suspend = nullptr;
  return err;
}

// The stream's codec from the probe, or empty.
std::string streamCodec(const media::MediaInfo& info, std::int64_t index) {
  if (!info.Streams) return "";
  for (const auto& st : *info.Streams)
    if (st.Index == index) return st.CodecName;
  return "";
}

// The output's length by its probe, or 0 when it cannot be read.
double outputSeconds(const ffmpeg::Executor& exec, const std::string& path) {
  auto out = media::GetInfo(exec, path);
  return out ? out->GetDurationSeconds() : 0;
}

}  // namespace

std::vector<ffmpeg::InputStream> JobStreams(const media::MediaInfo& info,
                                            const std::vector<ffmpeg::SubTrack>& burned) {
  std::vector<ffmpeg::InputStream> out;
  for (const auto& st : info.Streams.value_or(std::vector<media::StreamInfo>{})) {
    if (std::any_of(burned.begin(), burned.end(), [&](const ffmpeg::SubTrack& b) {
          return b.Source == "internal" && b.Index == st.Index;
        }))
      continue;
    out.push_back({st.Index, st.CodecType, st.CodecName, st.AttachedPic});
  }
  return out;
}

bool DamageLine(std::string_view line) {
  const std::string lower = text::Lower(line);
  for (std::string_view mark : {"partial file", "corrupt input packet", "invalid nal unit size",
                                "error while decoding"})
    if (lower.find(mark) != std::string::npos) return true;
  return false;
}

std::vector<std::string> RunWarnings(bool damaged, double inputSeconds, double outputSeconds) {
  // Containers round their lengths, and encoders may end a frame early: small gaps are normal.
  std::vector<std::string> out;
  if (inputSeconds > 0 && outputSeconds > 0 && outputSeconds < inputSeconds * 0.9 &&
      inputSeconds - outputSeconds > 1)
    out.push_back(i18n::Tr(i18n::Msg::ShortOutput, outputSeconds, inputSeconds));
  if (damaged) out.push_back(i18n::Tr(i18n::Msg::DamagedInput));
  return out;
}

void runTask(const std::shared_ptr<State>& sp, const std::shared_ptr<Task>& tp) {
  State& s = *sp;
  Task& t = *tp;
  std::string id, type, input, output;
  std::vector<ffmpeg::SubTrack> tracks;
  ffmpeg::SubCharsets charsets;
  std::optional<ffmpeg::Cut> cut;
  {
    std::lock_guard lock(s.mu);
    id = t.ID;
    type = t.Type;
    input = t.InputFile;
    output = t.OutputFile;
    if (t.Subtitle.Subtitles) tracks = *t.Subtitle.Subtitles;
    cut = t.Cut;
  }
  const std::string label(JobLabel(type));
  RunScope scope(s, t);

  if (canceled(s, t)) return;
  auto info = s.probes->Get(*s.exec, input);
  if (!info) {
    scope.finish(false, i18n::Tr(i18n::Msg::ReadInfoFailed, info.error().message()));
    return;
  }

  if (std::string why = scope.claimOutput(); !why.empty()) {
    scope.finish(false, i18n::Tr(i18n::Msg::JobFailed, label, why));
    return;
  }

  // Every file the run writes goes in a folder nobody else can have prepared: "-y" would
  // otherwise write through a link planted at a predictable name.
  auto work = scope.makeWorkDir(output, id);
  if (!work) {
    scope.finish(false, workDirFailure(label, WorkDirOf(output, id).parent, work.error()));
    return;
  }
  const std::string workDir = std::move(*work);

  if (type == TypeBurnSubtitle) {
    for (std::size_t j = 0; j < tracks.size(); ++j) {
      if (tracks[j].Source != "internal") continue;
      if (canceled(s, t)) return;
      // ASS/SSA kept as ASS: as SRT they would lose their styles and positions.
      std::string codec = streamCodec(*info, tracks[j].Index);
      bool ass = codec == "ass" || codec == "ssa";
      std::string tmp = fmt::format("{}{}sub_{}.{}", workDir, platform::kSeparator, j,
                                    ass ? "ass" : "srt");
      scope.addTemp(tmp);  // a failed extraction may leave a partial file too
      auto err = runExtraction(s, t, {"-y", "-i", ffmpeg::FileArg(input), "-map",
                                      fmt::format("0:{}", tracks[j].Index), "-c:s",
                                      ass ? "ass" : "srt", ffmpeg::FileArg(tmp)});
      if (canceled(s, t)) return;
      if (err) {
        std::string why = i18n::Tr(i18n::Msg::ExtractSubtitleFailed, tracks[j].Index, err->message());
        scope.finish(false, ffmpeg::WithCause(why, err->message(), tmp));
        return;
      }
      std::lock_guard lock(s.mu);
      auto& entry = (*t.Subtitle.Subtitles)[j];
      entry.Source = "external";
      entry.FilePath = tmp;
    }
  }

  // Subtitle files in another charset than UTF-8 are read in their own charset.
  std::vector<std::string> subFiles;
  {
    std::lock_guard lock(s.mu);
    if (type == TypeRemux && t.Remux.SubFiles) subFiles = *t.Remux.SubFiles;
    if (type == TypeBurnSubtitle && t.Subtitle.Subtitles)
      for (std::size_t j = 0; j < t.Subtitle.Subtitles->size(); ++j)
        if (tracks[j].Source != "internal") subFiles.push_back((*t.Subtitle.Subtitles)[j].FilePath);
  }
  for (const auto& f : subFiles) {
    if (f.empty()) continue;
    if (std::string cs = DetectFileCharset(f); !cs.empty()) charsets[f] = cs;
  }

  const std::vector<ffmpeg::InputStream> streams = JobStreams(*info, tracks);

  // A smart cut makes the cut's video first: the pictures up to the next key frame encoded,
  // the rest copied.
  std::string cutVideo;
  if (type == TypeRemux && cut && cut->Mode == ffmpeg::CutSmart && cut->Start > 0) {
    if (std::string why = SmartCutRefusal(*info); !why.empty()) {
      scope.finish(false, i18n::Tr(i18n::Msg::JobFailed, label,
                                   i18n::Tr(i18n::Msg::CutSmartRefused, why)));
      return;
    }
    if (canceled(s, t)) return;
    auto keys = media::FindKeyFrames(*s.exec, input, cut->Start, info->GetDurationSeconds(),
                                     info->GetStartSeconds());
    if (!keys) {
      scope.finish(false, i18n::Tr(i18n::Msg::JobFailed, label, keys.error().message()));
      return;
    }
    const SmartCutPlan plan = PlanSmartCut(input, *info, *cut, *keys, workDir);
    for (const auto& [path, content] : plan.Files) {
      if (auto st = platform::WriteFileAtomic(path, content, 0600); !st) {
        scope.finish(false, i18n::Tr(i18n::Msg::JobFailed, label, st.error().message()));
        return;
      }
    }
    for (const auto& step : plan.Steps) {
      if (canceled(s, t)) return;
      auto err = runExtraction(s, t, step);
      if (canceled(s, t)) return;
      if (err) {
        scope.finish(false, ffmpeg::WithCause(i18n::Tr(i18n::Msg::JobFailed, label, err->message()),
                                              err->message(), plan.Video));
        return;
      }
    }
    if (!plan.Steps.empty()) cutVideo = plan.Video;
  }

  // A copied cut stops by decoding times: its end moves to just after the last picture before it.
  std::optional<ffmpeg::Cut> runCut = cut;
  if (type == TypeRemux && runCut && runCut->End > 0 && cutVideo.empty()) {
    if (canceled(s, t)) return;
    auto stop = media::CopyStop(*s.exec, input, runCut->End, info->GetStartSeconds());
    if (stop && *stop) runCut->End = **stop;
  }

  // The run writes to a part file that only a complete run renames over the output, so a
  // failed or cancelled run leaves an existing file of that name as it was.
  const std::string part = PartPath(workDir, output);
  std::vector<std::string> args;
  std::vector<std::string> firstPass;  // a two-pass target size's first run
  std::string refused;                 // why the target size cannot be kept
  std::chrono::seconds stallLimit{0};
  {
    std::lock_guard lock(s.mu);
    if (EndedByHand(t.Status)) return;
    stallLimit = s.stallLimit;
    Task partTask = t;
    partTask.OutputFile = part;
    partTask.Cut = runCut;
    auto targeted = ApplyTarget(partTask, *info);
    if (!targeted) {
      refused = i18n::Tr(i18n::Msg::JobFailed, label, targeted.error().message());
      targeted = partTask;
    }
    args = BuildArgs(*targeted, s.hwAccel, charsets, streams, cutVideo);
    const auto& e = targeted->Encode;
    if (e.TargetSize > 0 && ffmpeg::TwoPassEncoder(e.HWEncoder.empty() ? e.VideoCodec : e.HWEncoder)) {
      // The pass log lives in the work folder, which goes with the run however it ends.
      const std::string log = workDir + platform::kSeparator + "pass";
      firstPass = ffmpeg::PassArgs(args, 1, log);
      args = ffmpeg::PassArgs(std::move(args), 2, log);
    }
    t.Args = args;
  }
  if (!refused.empty()) {
    scope.finish(false, refused);
    return;
  }

  // Percent, remaining time and the short-output check are measured against what is kept.
  const double keptSeconds = cut ? ffmpeg::CutLength(*cut, info->GetDurationSeconds())
                                 : info->GetDurationSeconds();
  // Two passes show as one bar: the first fills its first half, the second the rest.
  const bool twoPass = !firstPass.empty();
  if (twoPass) {
    std::optional<std::chrono::steady_clock::time_point> shown;
    auto err = runExtraction(s, t, firstPass, keptSeconds, [&](ffmpeg::Progress& p) {
      p.Percent = std::min(50.0, p.Percent / 2);
      p.Eta.clear();
      EventCallback cb;
      {
        std::lock_guard lock(s.mu);
        t.Progress = p;
        cb = s.onEvent;
      }
      const auto now = std::chrono::steady_clock::now();
      if (cb && (!shown || now - *shown > kProgressInterval)) {
        cb(std::string(EventProgress), ProgressPayload(id, p));
        shown = now;
      }
    });
    if (canceled(s, t)) return;
    if (err) {
      scope.finish(false, ffmpeg::WithCause(i18n::Tr(i18n::Msg::JobFailed, label, err->message()),
                                            err->message(), part));
      return;
    }
  }
  ffmpeg::RunHandle run = s.exec->Run(args, keptSeconds);
  const auto runStart = std::chrono::steady_clock::now();
  StallGuard stall(stallLimit, run.Cancel);
  SuspendScope suspendScope(s, t);
  std::chrono::steady_clock::duration pausedBefore{};
  {
    std::lock_guard lock(s.mu);
    t.Cancel = run.Cancel;
    if (EndedByHand(t.Status)) run.Cancel();  // cancelled while the child was starting
    pausedBefore = pausedLocked(t, runStart);
    // A stopped child shows no progress: the stall limit waits for the pause to end.
    offerSuspendLocked(t, [suspend = run.Suspend, &stall](bool on) {
      stall.Hold(on);
      return suspend(on);
    });
  }

  std::atomic<bool> damaged = false;
  auto forward = [&s, &t, &damaged, id, lines = run.Lines] {
    while (auto line = lines->Receive()) {
      std::string text = SanitizeUtf8(*line);
      if (DamageLine(text)) damaged = true;
      EventCallback cb;
      {
        std::lock_guard lock(s.mu);
        t.Logs.push_back(text);
        cb = s.onEvent;
      }
      if (cb) cb(std::string(EventLog), LogPayload(id, text));
    }
  };
  std::optional<std::thread> forwarder;
  try {
    forwarder.emplace(forward);
  } catch (const std::system_error&) {
    // No thread to spare: the lines wait in their queue (or are dropped) until progress ends.
  }

  std::optional<std::chrono::steady_clock::time_point> lastEmit;
  ffmpeg::Progress seen;
  while (auto p = run.ProgressQueue->Receive()) {
    // Only a moving position counts: a stuck encoder may go on printing the same line.
    if (p->Frame != seen.Frame || p->Time != seen.Time || p->Size != seen.Size) stall.Progressed();
    seen = *p;
    EventCallback cb;
    {
      std::lock_guard lock(s.mu);
      const auto now = std::chrono::steady_clock::now();
      const auto paused = pausedLocked(t, now) - pausedBefore;
      const double active = std::chrono::duration<double>(now - runStart - paused).count();
      p->Elapsed = active;
      // ffmpeg's speed counts the stopped time too; after a pause it comes from the active time.
      if (paused.count() > 0 && active > 0) {
        double k = ffmpeg::parseTimeSeconds(p->Time) / active;
        if (k > 0) {
          p->Speed = fmt::format("{:.3g}x", k);
          p->Eta.clear();
          ffmpeg::completeProgress(*p, keptSeconds);
        }
      }
      if (twoPass) p->Percent = std::min(100.0, 50 + p->Percent / 2);
      t.Progress = *p;
      cb = s.onEvent;
    }
    auto now = std::chrono::steady_clock::now();
    if (!lastEmit || now - *lastEmit > kProgressInterval) {
      if (cb) cb(std::string(EventProgress), ProgressPayload(id, *p));
      lastEmit = now;
    }
  }
  if (forwarder) {
    forwarder->join();
  } else {
    forward();
  }

  auto err = run.Err->Receive();
  if (stall.Stop()) {
    scope.finish(false, i18n::TrCount(i18n::Msg::Stalled, static_cast<long long>(stallLimit.count())));
    return;
  }
  if (err) {
    scope.finish(false, ffmpeg::WithCause(i18n::Tr(i18n::Msg::JobFailed, label, err->message()),
                                          err->message(), part));
    return;
  }
  // ffmpeg can exit 0 after its file was taken away (the folder removed while it ran).
  std::error_code ec;
  auto size = fs::file_size(platform::PathFromUtf8(part), ec);
  if (ec || size == 0) {
    scope.finish(false, i18n::Tr(i18n::Msg::OutputVanished, label,
                                 ec ? ec.message() : std::string("empty file")));
    return;
  }
  std::vector<std::string> warnings =
      RunWarnings(damaged, keptSeconds, outputSeconds(*s.exec, part));
  scope.removeTemps();
  {
    // The rename and the task's end are one step under the lock: a task cancelled by now never
    // gets its output, and a cancel that comes later finds the task done with its output.
    // rename replaces a link at the output's name; it never writes through it.
    std::lock_guard lock(s.mu);
    if (EndedByHand(t.Status)) ec = std::make_error_code(std::errc::operation_canceled);
    else fs::rename(platform::PathFromUtf8(part), platform::PathFromUtf8(output), ec);
    if (!ec) {
      scope.removeWorkDir();
      scope.releaseClaimLocked();
      t.Warnings = std::move(warnings);
      completeLocked(s, t, true, "");
    }
  }
  if (ec == std::errc::operation_canceled) {
    scope.finish(false, "");
    return;
  }
  if (ec) {
    scope.finish(false, i18n::Tr(i18n::Msg::OutputWriteFailed, label, output, ec.message()));
    return;
  }
  scope.finish(true, "");
}

}  // namespace cw::task
