/*
 * Runs one parsed command. It loads the configuration and answers the preset commands without
 * ffmpeg; otherwise it finds ffmpeg and ffprobe, then probes a file, lists the detected encoders
 * and accelerators, or runs tasks. Task commands build task records and pass each one through a
 * hardware-encoder check and the manager's preflight in Queue::Submit. Progress and results reach
 * a Reporter through the manager's event callback. Queue::Wait blocks on a condition variable it
 * shares with the interrupt handler installed in Main, so it wakes when every added task has ended
 * or when an interrupt arrives, and an interrupt cancels all tasks.
 */
#include "cli/session.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

#include "app/app.hpp"
#include "cli/console.hpp"
#include "cli/job.hpp"
#include "cli/report.hpp"
#include "common/i18n.hpp"
#include "common/log.hpp"
#include "config/tools.hpp"
#include "hwaccel/catalogue.hpp"
#include "hwaccel/detector.hpp"
#include "media/probe.hpp"
#include "platform/fs.hpp"
#include "preset/store.hpp"
#include "task/manager.hpp"
#include "task/preflight.hpp"

namespace cw::cli {
namespace {

// Set by the interrupt handler; the main thread waits on it with the tasks' ends.
std::mutex waitMu;
std::condition_variable waitCv;
// Set by the handler installed in Main and read by Wait and the run loop; Queue's counters are
// guarded by the same mutex.
bool interrupted = false;  // guarded by waitMu

void say(std::FILE* to, const std::string& text) {
  std::string l = text + "\n";
  std::fwrite(l.data(), 1, l.size(), to);
  std::fflush(to);
}

std::string currentDir() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  // Gives an empty string when the working folder cannot be read.
  return ec ? std::string() : platform::PathToUtf8(p);
}

std::string absolutePath(const std::string& path) {
  // Empty and absolute paths come back unchanged; a relative path is joined to the working folder
  // and cleaned.
  if (path.empty() || platform::IsAbsPath(path)) return path;
  return platform::CleanPath(platform::JoinPath({currentDir(), path}));
}

bool isHardwareEncoder(std::string_view name) {
  for (const auto& e : hwaccel::EncoderTable())
    if (e.Name == name) return e.Vendor != "cpu";
  return false;
}

int presetsCommand(const Invocation& inv, const config::Config& cfg, std::FILE* out, std::FILE* err) {
  preset::Store store;
  if (std::string problem = store.Load(cfg.dir); !problem.empty()) say(err, problem);
  std::vector<preset::Preset> chosen;
  for (auto& p : store.List()) {
    // An empty job filter takes the presets of every job.
    if (!inv.PresetJob.empty() && p.Job != inv.PresetJob) continue;
    if (inv.Cmd == Command::PresetsExport) {
      const bool named = std::find(inv.PresetNames.begin(), inv.PresetNames.end(), p.Name) != inv.PresetNames.end();
      // Export without names takes every user preset and skips built-ins; with names it takes only
      // the named presets.
      if (inv.PresetNames.empty() ? p.BuiltIn : !named) continue;
    }
    chosen.push_back(std::move(p));
  }
  if (inv.Cmd == Command::PresetsList) {
    if (inv.Json) {
      Json list = Json::array();
      for (const auto& p : chosen) list.push_back(preset::ToJson(p));
      say(out, DumpJson(list, 2));
    } else {
      for (const auto& p : chosen) say(out, fmt::format("{}\t{}{}", p.Job, p.Name, p.BuiltIn ? "\t(built-in)" : ""));
    }
    return kExitDone;
  }
  // A requested name that is missing from the chosen presets is a usage error, checked before
  // anything is written.
  for (const auto& name : inv.PresetNames)
    if (std::none_of(chosen.begin(), chosen.end(), [&](const auto& p) { return p.Name == name; })) {
      say(err, fmt::format("no {} preset named \"{}\"", inv.PresetJob, name));
      return kExitUsage;
    }
  // With no file given, the preset file text goes to standard output.
  if (inv.File.empty()) {
    say(out, preset::FileText(chosen));
    return kExitDone;
  }
  if (auto st = store.Export(absolutePath(inv.File), inv.PresetJob, inv.PresetNames); !st) {
    say(err, st.error().message());
    return kExitFailed;
  }
  return kExitDone;
}

int detectCommand(const Invocation& inv, const std::shared_ptr<const ffmpeg::Executor>& exec, std::FILE* out,
                  std::FILE* err) {
  auto detector = hwaccel::NewDetector(exec);
  auto encoders = detector->DetectEncoders();
  auto accels = detector->DetectAccelerators();
  // The command fails if either detection fails; when both fail, the encoders' error is the one
  // reported.
  if (!encoders || !accels) {
    say(err, (!encoders ? encoders.error() : accels.error()).message());
    return kExitFailed;
  }
  if (inv.Json) {
    say(out, DumpJson(Json{{"encoders", hwaccel::ToJson(*encoders)}, {"accelerators", hwaccel::ToJson(*accels)}}, 2));
    return kExitDone;
  }
  for (const auto& e : *encoders)
    say(out, fmt::format("encoder      {:<12} {}", e.Name, e.Available ? "available" : "unavailable: " + e.Reason));
  for (const auto& a : *accels)
    say(out, fmt::format("accelerator  {:<12} {}", a.Name, a.Available ? "available" : "unavailable: " + a.Reason));
  return kExitDone;
}

// The queue of one command: the window's manager with its preflight, and the ends counted.
class Queue {
 public:
  Queue(std::shared_ptr<const ffmpeg::Executor> exec, const config::Config& cfg, int jobs, Reporter& report,
        log::Capture& logs)
      : exec_(exec), report_(report), manager_(exec, "", probes_) {
    // A jobs count of zero or less takes the configured limit, and a limit that SetLimit rejects
    // falls back to the default.
    if (auto st = manager_.SetLimit(jobs > 0 ? jobs : cfg.MaxRunning); !st) (void)manager_.SetLimit(task::kDefaultLimit);
    manager_.SetStallLimit(std::chrono::seconds(cfg.StallTimeout));
    // Only updates that carry a final status count as ends. Each one is reported, increments
    // ended_ (and failed_ unless done) under waitMu, and wakes Wait.
    manager_.SetEventCallback([this, &logs](const std::string& name, const Json& payload) {
      if (name == task::EventProgress) {
        auto p = ffmpeg::ProgressFromJson(payload["progress"]);
        if (p) report_.Progress(payload["taskId"].get<std::string>(), *p);
        return;
      }
      if (name != task::EventUpdated) return;
      auto t = task::TaskFromJson(payload);
      if (!t || !task::IsFinal(t->Status)) return;
      report_.Ended(*t);
      // The core's log lines are held off the output; a finished task's are no longer wanted.
      logs.Clear();
      std::lock_guard lock(waitMu);
      if (t->Status != task::StatusDone) ++failed_;
      ++ended_;
      waitCv.notify_all();
    });
  }

  task::Manager& Manager() { return manager_; }

  Result<media::MediaInfo> Probe(const std::string& path) { return probes_->Get(*exec_, path); }

  /// Adds and starts `t` when the preflight lets it; false when refused (reported).
  bool Submit(task::Task t, const Result<media::MediaInfo>& probe, bool freeName,
              const hwaccel::Detector& detector) {
    // The hardware encoder field, when set, takes precedence over the video codec.
    const std::string& encoder = !t.Encode.HWEncoder.empty() ? t.Encode.HWEncoder : t.Encode.VideoCodec;
    // Remux tasks skip the encoder check, and so does any encoder the table does not mark as
    // hardware.
    if (t.Type != task::TypeRemux && isHardwareEncoder(encoder)) {
      auto verdict = detector.VerifyEncoders({encoder})[encoder];
      if (!verdict.Ok) {
        report_.Refused(t.InputFile, t.OutputFile,
                        fmt::format("encoder {} does not work on this machine{}{}", encoder,
                                    verdict.Reason.empty() ? "" : ": ", verdict.Reason));
        return false;
      }
    }
    // The output path is passed through FreeOutputPath against the manager's task list only when
    // the caller asks for it, which jobCommand does when no output was given.
    if (freeName) t.OutputFile = task::FreeOutputPath(t.OutputFile, manager_.List());
    std::string refusal;
    // The preflight's blocking text, empty when the task may be added, is captured here; Add's own
    // error message is used only when this stays empty.
    auto id = manager_.Add(t, [&](const task::Task& added, const std::vector<task::Task>& others) {
      refusal = task::BlockingText(task::CheckTask(added, probe, others));
      return refusal;
    });
    if (!id) {
      report_.Refused(t.InputFile, t.OutputFile, refusal.empty() ? id.error().message() : refusal);
      return false;
    }
    t.ID = *id;
    report_.Added(t);
    {
      // added_ is compared with ended_ in Wait under the same mutex.
      std::lock_guard lock(waitMu);
      ++added_;
    }
    if (auto st = manager_.Start(*id); !st) {
      report_.Refused(t.InputFile, t.OutputFile, st.error().message());
      return false;
    }
    return true;
  }

  /// Waits for every started task to end, or for an interrupt, which cancels them; the
  /// failed count, or -1 when interrupted.
  int Wait() {
    std::unique_lock lock(waitMu);
    // Wakes when ended_ reaches added_ or the handler sets interrupted; with nothing added, it
    // returns at once.
    waitCv.wait(lock, [&] { return ended_ >= added_ || interrupted; });
    if (interrupted) {
      // The lock is released first because the event callback takes waitMu for each ending task,
      // and holding it would block those callbacks during CancelAll and WaitIdle.
      lock.unlock();
      manager_.CancelAll();
      // Waiting for the manager to go idle is bounded at 60 seconds.
      manager_.WaitIdle(std::chrono::seconds(60));
      report_.Finish();
      return -1;
    }
    lock.unlock();
    manager_.WaitIdle(std::chrono::seconds(60));
    report_.Finish();
    return failed_;
  }

 private:
  std::shared_ptr<const ffmpeg::Executor> exec_;
  Reporter& report_;
  // Declared before manager_, so it is built before the manager's constructor receives it.
  const std::shared_ptr<media::InfoCache> probes_ = std::make_shared<media::InfoCache>();
  task::Manager manager_;
  int added_ = 0;   // guarded by waitMu
  int ended_ = 0;   // guarded by waitMu
  int failed_ = 0;  // guarded by waitMu
};

Style styleOf(const Invocation& inv, bool terminal) {
  // --json wins over --quiet; otherwise a terminal gets updating lines and anything else gets
  // plain lines.
  if (inv.Json) return Style::Json;
  if (inv.Quiet) return Style::Quiet;
  return terminal ? Style::Terminal : Style::Plain;
}

// The decode accelerator the window would run with: the configured one, when its try works.
std::string runAccel(const config::Config& cfg, const hwaccel::Detector& detector, std::FILE* err) {
  const std::string accel = app::RunAccel(cfg.PreferredAccel);
  // With no configured accelerator, decoding is done in software and no note is printed.
  if (accel.empty()) return "";
  auto list = detector.DetectAccelerators();
  if (list)
    for (const auto& a : *list)
      if (a.Name == accel && a.Available) return accel;
  say(err, fmt::format("note: the configured decode accelerator {} does not work here; decoding in software", accel));
  return "";
}

int jobCommand(const Invocation& inv, const config::Config& cfg, const std::shared_ptr<const ffmpeg::Executor>& exec,
               bool terminal, std::FILE* out, std::FILE* err, log::Capture& logs) {
  std::optional<preset::Preset> preset;
  if (!inv.Job.Preset.empty()) {
    preset::Store store;
    if (std::string problem = store.Load(cfg.dir); !problem.empty()) say(err, problem);
    const std::string_view job = PresetJob(inv.Cmd);
    for (auto& p : store.List())
      if (p.Job == job && p.Name == inv.Job.Preset) preset = std::move(p);
    if (!preset) {
      say(err, fmt::format("no {} preset named \"{}\" (clipwright-cli presets list)", job, inv.Job.Preset));
      return kExitUsage;
    }
  }
  Reporter report(styleOf(inv, terminal), out, err);
  auto detector = hwaccel::NewDetector(exec);
  // The queue limit is 1, since this command submits a single task.
  Queue queue(exec, cfg, 1, report, logs);
  queue.Manager().SetHWAccel(runAccel(cfg, *detector, err));
  const std::string input = absolutePath(inv.Job.Input);
  // A failed probe passes null to BuildTask, while the probe result itself still goes to the
  // preflight.
  auto probe = queue.Probe(input);
  auto t = BuildTask(inv, preset ? &*preset : nullptr, cfg, probe ? &*probe : nullptr, log::LocalTime("%Y%m%d"),
                     currentDir());
  if (!t) {
    say(err, t.error().message());
    return kExitUsage;
  }
  // freeName is set when no output was given, and a refused task exits with the usage status.
  if (!queue.Submit(std::move(*t), probe, inv.Job.Output.empty(), *detector)) return kExitUsage;
  const int failed = queue.Wait();
  if (failed < 0) return kExitInterrupted;
  return failed == 0 ? kExitDone : kExitFailed;
}

int runCommand(const Invocation& inv, const config::Config& cfg, const std::shared_ptr<const ffmpeg::Executor>& exec,
               bool terminal, std::FILE* out, std::FILE* err, log::Capture& logs) {
  auto text = platform::ReadFile(absolutePath(inv.File));
  if (!text) {
    say(err, Error::Wrap(fmt::format("job file {}", inv.File), text.error()).message());
    return kExitUsage;
  }
  auto jobs = ReadJobs(*text);
  if (!jobs) {
    say(err, Error::Wrap(fmt::format("job file {}", inv.File), jobs.error()).message());
    return kExitUsage;
  }
  for (auto& j : *jobs) {
    // Paths are made absolute before sharding, so shard selection sees full output paths.
    j.InputFile = absolutePath(j.InputFile);
    j.OutputFile = absolutePath(j.OutputFile);
  }
  if (inv.Part) {
    std::vector<std::string> outputs;
    for (const auto& j : *jobs) outputs.push_back(j.OutputFile);
    std::vector<task::Task> mine;
    // SelectShard returns the indices of this shard's jobs among all the outputs.
    for (auto i : SelectShard(outputs, *inv.Part)) mine.push_back(std::move((*jobs)[i]));
    *jobs = std::move(mine);
  }
  Reporter report(styleOf(inv, terminal), out, err);
  auto detector = hwaccel::NewDetector(exec);
  Queue queue(exec, cfg, inv.Jobs, report, logs);
  queue.Manager().SetHWAccel(runAccel(cfg, *detector, err));
  int refused = 0;
  for (auto& j : *jobs) {
    {
      std::lock_guard lock(waitMu);
      // After an interrupt, no further job is submitted.
      if (interrupted) break;
    }
    // A job with no output path is never skipped.
    if (inv.SkipExisting && !j.OutputFile.empty() && platform::Exists(j.OutputFile)) {
      report.Skipped(j.InputFile, j.OutputFile);
      continue;
    }
    auto probe = queue.Probe(j.InputFile);
    if (!queue.Submit(std::move(j), probe, false, *detector)) ++refused;
  }
  const int failed = queue.Wait();
  if (failed < 0) return kExitInterrupted;
  // Refused jobs count as failures for the exit status, so a list with one refused job exits with
  // kExitFailed even when all the others are done.
  return failed + refused == 0 ? kExitDone : kExitFailed;
}

}  // namespace

int Execute(const Invocation& inv, bool terminal, std::FILE* out, std::FILE* err) {
  // The core writes its diagnostics to standard output, where the results go: held here.
  log::Capture logs;
  std::optional<Error> problem;
  // A configuration problem is reported, and the run continues with the configuration Load
  // returned.
  const config::Config cfg = config::Load(&problem);
  i18n::SetLanguage(app::LanguageOf(cfg.Language));
  if (problem) say(err, fmt::format("configuration not used: {}", problem->message()));
  // The preset commands need neither ffmpeg nor ffprobe, so they run before the tools are looked
  // for.
  if (inv.Cmd == Command::PresetsList || inv.Cmd == Command::PresetsExport) return presetsCommand(inv, cfg, out, err);

  auto bins = config::detectBins(cfg);
  if (!bins) {
    say(err, Error::Wrap("ffmpeg and ffprobe not found", bins.error()).message());
    return kExitUsage;
  }
  auto exec = std::make_shared<const ffmpeg::Executor>(ffmpeg::BinPaths{bins->FFmpeg, bins->FFprobe});
  switch (inv.Cmd) {
    case Command::Probe: {
      const std::string path = absolutePath(inv.File);
      // A missing file is a usage error, while a probe failure on a file that exists is a run
      // failure.
      if (!platform::Exists(path)) {
        say(err, fmt::format("no such file: {}", inv.File));
        return kExitUsage;
      }
      auto info = media::GetInfo(*exec, path);
      if (!info) {
        say(err, info.error().message());
        return kExitFailed;
      }
      say(out, DumpJson(media::ToJson(*info), 2));
      return kExitDone;
    }
    case Command::Detect:
      return detectCommand(inv, exec, out, err);
    case Command::Run:
      return runCommand(inv, cfg, exec, terminal, out, err, logs);
    // Every remaining command, such as encode, remux or burn, runs as a single task.
    default:
      return jobCommand(inv, cfg, exec, terminal, out, err, logs);
  }
}

int Main(const std::vector<std::string>& args) {
  Parsed parsed = ParseCommandLine(args);
  if (!parsed.Run) {
    // Text for a zero exit, such as help, goes to standard output, and any other text goes to
    // standard error.
    say(parsed.Exit == 0 ? stdout : stderr, parsed.Text);
    return parsed.Exit;
  }
  // Installed before Execute, so an interrupt at any later point sets the flag and wakes Wait.
  OnInterrupt([] {
    std::lock_guard lock(waitMu);
    interrupted = true;
    waitCv.notify_all();
  });
  const int status = Execute(*parsed.Run, StdoutIsTerminal(), stdout, stderr);
  std::lock_guard lock(waitMu);
  // An interrupt overrides the command's own status, even when the command finished.
  return interrupted ? kExitInterrupted : status;
}

}  // namespace cw::cli
