#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/i18n.hpp"
#include "common/json.hpp"
#include "config/config.hpp"
#include "ffmpeg/executor.hpp"
#include "forecast/forecast.hpp"
#include "app/notice.hpp"
#include "hwaccel/detector.hpp"
#include "media/probe.hpp"
#include "power/when_done.hpp"
#include "preset/store.hpp"
#include "shell/binding.hpp"
#include "shell/shell.hpp"
#include "task/manager.hpp"
#include "task/store.hpp"
#include "task/task.hpp"

namespace cw::app {

/// Reads the tools archive carried in the program, whole; an error when there is none.
using ArchiveReader = std::function<Result<std::string_view>()>;

/// The application object: the configuration and, once start-up found the tools, the executor,
/// the hardware detector and the task manager. Lives until the process ends.
class App {
 public:
  explicit App(ArchiveReader archive);
  /// Waits for nothing: tasks the manager still runs keep their own state.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  /// The start-up hook: loads the configuration, locates or unpacks the tools and makes the
  /// components. Runs once, on a thread of its own, while requests may already arrive.
  void Startup(shell::Context& ctx);
  /// The shut-down hook: stops the task manager's queue loop, if there is a manager.
  void Shutdown(shell::Context& ctx);

  /// The bound object "App" with every method the page may call.
  shell::Binding Bound();

  // The bound methods. Each may run on several request threads at once.

  /// The media probe of one file.
  Result<Json> GetMediaInfo(const std::string& path);
  /// One picture of the file as a JPEG data URL (a frame at 10 % of the video, or an audio
  /// file's cover), or null when it has none. Probes the file itself, so the page asks for it
  /// after the probe's text is shown. A call that a newer one overtook before its extraction
  /// began fails with "superseded" and starts no ffmpeg. Request thread.
  Result<Json> GetMediaFrame(const std::string& path);
  /// The key frames of `path` around `seconds` (see media::FindKeyFrames): where a copied cut
  /// really begins. Any thread.
  Result<Json> GetKeyFrames(const std::string& path, double seconds);
  /// The catalogue encoders the local ffmpeg offers.
  Result<Json> GetHardwareEncoders();
  /// The decode accelerators the local ffmpeg offers.
  Result<Json> GetAccelerators();
  /// The graphics adapters with their encoders; never fails. The encoder tries are kept for the
  /// session.
  Json GetGPUInfo();
  /// Drops the kept encoder and accelerator tries, so the next detection tries again.
  void RedetectHardware();
  /// The facts the page shares with the back end: {"containers": what each container carries
  /// (see ffmpeg::ContainerRules), "maxRunning": {"min", "max", "default"}}.
  static Json GetRules();
  /// The user settings: four texts and "maxRunning", a number.
  Json GetConfig();
  /// Sets one user setting (unknown keys change nothing) and saves in every case; when the
  /// file cannot be written nothing changes and the error says why. "maxRunning" takes whole
  /// numbers 1..8 (others are refused before anything is saved) and applies to the queue at once;
  /// "language" takes "system", "zh" or "en" and the back end's texts follow it at once.
  Status SaveConfig(const std::string& key, const std::string& value);
  /// The interface language: {"setting": the saved "system", "zh" or "en", "language": "zh" or
  /// "en", what the setting comes to on this machine}.
  Json GetLanguage();
  /// Tool paths and version lines ("" for whatever could not be found), and under "problems"
  /// the start-up problems.
  Json CheckFFmpeg();
  /// What start-up could not do, as texts for the user (a list, empty when all went well).
  Json GetStartupProblems();
  /// The problems that stand in the way of a task, as a list of {"text", "blocking", "stream",
  /// "file"}; probes its input. Request thread.
  Result<Json> CheckTask(const task::Task& t);
  /// How big the output of encode or burn-in `t` will be and how long it takes, from a few
  /// samples encoded at low priority: {"sizeLow", "sizeHigh", "secondsLow", "secondsHigh",
  /// "samples"}. A newer call ends this one, which then fails as cancelled. Request thread.
  Result<Json> ForecastTask(const task::Task& t);
  /// `path`, or the next free name beside it when a file or a waiting task has it. Request thread.
  Result<std::string> FreeOutputPath(const std::string& path);
  /// Adds a task when nothing blocks it (see CheckTask); its new ID. Request thread.
  Result<std::string> AddTask(task::Task t);
  Status StartTask(const std::string& id);
  void StartAllTasks();
  Status CancelTask(const std::string& id);
  Status PauseTask(const std::string& id);
  Status ResumeTask(const std::string& id);
  Status MoveTask(const std::string& id, int position);
  /// Cancels running, paused and queued tasks; the IDs cancelled.
  Result<std::vector<std::string>> CancelAll();
  Status RemoveTask(const std::string& id);
  /// Every task, or null without a manager.
  Json GetTasks();
  /// What the start found of the last session: {"unfinished": tasks that had not ended,
  /// "problem": why the saved list could not be read, or ""}.
  Json GetRecovery();
  /// Takes the finished tasks and their logs out of the list; how many went.
  Result<Json> ClearFinishedTasks();
  /// The output lines of one task (from its saved log for a task of an earlier session), or
  /// null when it has none or does not exist.
  Json GetTaskLogs(const std::string& id);
  /// The command task `id` ran, aimed at its output and quoted for this platform's shell (a
  /// POSIX shell; cmd.exe on Windows), so that pasting it runs the same job. Request thread.
  Result<std::string> GetTaskCommand(const std::string& id);
  /// Shows the output `path` of a listed task in the file manager, selected where the desktop
  /// allows, else opens its folder; a path no task writes is refused. Request thread.
  Status OpenOutputFolder(const std::string& path);
  void SetHWAccel(const std::string& name);
  Result<std::string> SelectInputFile();
  /// The input dialog with multiple selection: {"paths": [...], "refused": [texts]}, where a
  /// path the page cannot carry is refused with the reason and the others stay. Request thread.
  Result<Json> SelectInputFiles();
  Result<std::string> SelectOutputFile(const std::string& proposedName);
  Result<std::string> SelectOutputDir();
  Result<std::string> SelectSubtitleFile();
  /// Every preset: the built-ins first, then the user's (see preset::Store::List).
  Json GetPresets();
  /// Creates or replaces the user's preset of the same job and name; refused with the reason.
  Status SavePreset(const Json& preset);
  Status DeletePreset(const std::string& job, const std::string& name);
  /// {"taken", "notTaken", "conflicts"} of the presets file at `path` (see preset::Imported).
  Result<Json> ImportPresets(const std::string& path);
  /// Writes the named presets of `job` to `path`; no names: all the user's of that job.
  Status ExportPresets(const std::string& path, const std::string& job, const std::vector<std::string>& names);
  /// {"encode", "remux", "burn"}: the name of the preset each page applies at start, or "".
  Json GetPresetDefaults();
  /// Sets the default of a job; "" clears it.
  Status SetPresetDefault(const std::string& job, const std::string& name);
  /// The open dialog for a presets file; "" when cancelled.
  Result<std::string> SelectPresetsFile();
  /// The save dialog for a presets file; "" when cancelled.
  Result<std::string> SelectPresetsSaveFile(const std::string& proposedName);
  /// What to do once the queue has ended by itself: "none", "quit", "sleep" or "shutdown";
  /// anything else is refused. Choosing stops a countdown under way.
  Status SetWhenDone(const std::string& action);
  /// {"action", "countdown": whole seconds left, or -1}.
  Json GetWhenDone();
  void MinimizeWindow();
  void MaximizeWindow();
  void CloseWindow();
  bool IsMaximised();

  /// The task manager once start-up made it, else nullptr. Any thread.
  task::Manager* Manager() const { return taskMgr_.load(std::memory_order_acquire); }
  /// Keeping awake and the action when all is done, once start-up made it, else nullptr; told
  /// of a cancel-all through UserStoppedAll. Any thread.
  power::WhenDone* WhenDone() const { return whenDone_.load(std::memory_order_acquire); }
  /// How many tasks run or wait for a slot; 0 until start-up made the manager. Any thread.
  int ActiveTasks() const;

 private:
  void addProblem(std::string text);
  /// Waits (a while at most) for a start-up under way to end, so that a call that comes early
  /// sees the tasks it restores. Returns at once when none runs.
  void waitForStartup();
  /// The presets, read from the data folder once (start-up does it; a call that comes first
  /// waits for start-up); a file that could not be read becomes a start-up problem, told once.
  preset::Store& presets();
  void loadPresets();

  const ArchiveReader archive_;
  config::Store cfg_;  // locks of its own; holds the defaults until Startup loads the file

  // Each pointer is stored once, by Startup, after the object it points to is complete; a
  // request sees it either null or whole. The owners below keep the objects alive.
  std::atomic<shell::Context*> ctx_{nullptr};
  std::atomic<const ffmpeg::Executor*> exec_{nullptr};
  std::atomic<const hwaccel::Detector*> hwDetect_{nullptr};
  std::atomic<task::Manager*> taskMgr_{nullptr};
  // Written only by Startup, before the matching pointer is published.
  std::shared_ptr<const ffmpeg::Executor> execOwner_;
  std::shared_ptr<const hwaccel::Detector> hwDetectOwner_;
  std::unique_ptr<task::Manager> taskMgrOwner_;
  // The task list on disk, made by Startup with the manager; shared with the event callback.
  std::shared_ptr<task::Store> storeOwner_;
  // Fed by the manager's event callback, which shares it; written only by Startup.
  std::shared_ptr<power::WhenDone> whenDoneOwner_;
  std::atomic<power::WhenDone*> whenDone_{nullptr};
  std::atomic<task::Store*> store_{nullptr};
  mutable std::mutex recoveryMu_;
  Json recovery_ = {{"unfinished", 0}, {"problem", ""}};  // guarded by recoveryMu_
  std::atomic<unsigned long long> frameCalls_{0};  // counts GetMediaFrame calls
  // Probes shared with the runs: the form's probe of a file serves its picture, the task's
  // check and its run. Its own lock.
  const std::shared_ptr<media::InfoCache> probes_ = std::make_shared<media::InfoCache>();
  // Its own lock; shared with the request threads that run a forecast.
  const std::shared_ptr<forecast::Forecaster> forecaster_ = std::make_shared<forecast::Forecaster>();
  // Locks of its own; shared with the manager's event callback, which runs may call after
  // this object is gone.
  const std::shared_ptr<EndNotices> notices_ = std::make_shared<EndNotices>();
  std::mutex startMu_;
  std::condition_variable started_;
  bool starting_ = false;  // guarded by startMu_
  mutable std::mutex problemsMu_;
  std::vector<std::string> problems_;  // guarded by problemsMu_
  std::once_flag presetsLoaded_;
  preset::Store presets_;  // locks of its own; only the built-ins until presets() loads it
};

/// The language of a "language" setting, asking the system for "system" (and anything else).
i18n::Language LanguageOf(std::string_view setting);

/// Replaces how "system" finds the user's locale, for the whole process; nullptr restores
/// platform::SystemLocale. Lets tests pin the language whatever the machine's. Any thread.
void SetSystemLocaleSource(std::function<std::string()> source);

/// The accelerator a run is given for the saved choice: "cpu", the page's word for decoding in
/// software, is no option at all.
std::string RunAccel(const std::string& preferred);

/// The first line of a tool's "-version" output, trimmed; "" when the run failed.
std::string VersionLine(const ffmpeg::SyncResult& run);

}  // namespace cw::app
