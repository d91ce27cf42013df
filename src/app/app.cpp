/*
 * Implements the methods the page calls on the bound "App" object, and the binding that maps each
 * method name to them. Most methods first load a component pointer that start-up publishes
 * (executor, hardware detector, task manager, task store, when-done, window context) with an
 * acquire load, and fail with a fixed text or return a neutral value while it is still null.
 * Otherwise they hand the work to that component and turn its result into JSON. Probes go through
 * the shared probe cache, presets are loaded once after start-up, and the locale source is a
 * process-wide hook guarded by its own mutex.
 */
#include "app/app.hpp"

#include "common/i18n.hpp"
#include "common/log.hpp"
#include "ffmpeg/containers.hpp"
#include "config/tools.hpp"
#include "gpu/gpu.hpp"
#include "hwaccel/catalogue.hpp"
#include "media/frame.hpp"
#include "media/keyframes.hpp"
#include "media/probe.hpp"
#include "ffmpeg/quote.hpp"
#include "platform/fs.hpp"
#include "platform/locale.hpp"
#include "platform/reveal.hpp"
#include "shell/drop.hpp"
#include "shell/dialog.hpp"
#include "task/preflight.hpp"
#include "platform/window.hpp"

namespace cw::shell {

// Lets a bound method take a whole task as its argument: anything but a JSON object is refused
// with its type name, and an object is handed to task::TaskFromJson, whose own errors pass
// through.
template <>
struct ArgCodec<task::Task> {
  static Result<task::Task> Decode(const Json& v) {
    if (!v.is_object()) return Fail(fmt::format("expected a task object, got {}", v.type_name()));
    return task::TaskFromJson(v);
  }
};

}  // namespace cw::shell

namespace cw::app {
namespace {

// Returned while start-up has not yet published the matching pointer; kNoManager also covers a
// missing executor in the task methods that need both.
constexpr std::string_view kNoExecutor = "ffmpeg not initialized";
constexpr std::string_view kNoDetector = "hw detector not initialized";
constexpr std::string_view kNoManager = "task manager not initialized";

// Strips ASCII whitespace at both ends. Empty or all-blank input gives "", and "  ab c\r\n" gives
// "ab c".
std::string trimSpace(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return "";
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// The page sends numbers as text: whole decimal digits in [lo, hi] only, with at most one
// leading zero more than `hi` has digits.
std::optional<int> parseWhole(std::string_view text, int lo, int hi) {
  // The length cap is the digit count of `hi` plus one. With hi = 8 that allows two characters:
  // "08" passes and "008" is refused. Empty text, signs and spaces all fail here or in the digit
  // loop.
  if (text.empty() || text.size() > fmt::formatted_size("{}", hi) + 1) return std::nullopt;
  int n = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    n = n * 10 + (ch - '0');
  }
  // The range is checked only after every digit is read, so "0" with lo = 1 parses and is then
  // refused.
  if (n < lo || n > hi) return std::nullopt;
  return n;
}

// Turns a refused maximum-running value into the translated range message, which carries both
// bounds and the text as sent.
Result<int> parseLimit(std::string_view text) {
  auto n = parseWhole(text, task::kMinLimit, task::kMaxLimit);
  if (!n) return Fail(i18n::Tr(i18n::Msg::LimitRange, task::kMinLimit, task::kMaxLimit, text));
  return *n;
}

// Made at each call: the names follow the language in force.
shell::FileFilter allFiles() { return {i18n::Tr(i18n::Msg::FilterAllFiles), "*.*"}; }

}  // namespace

namespace {

// Guards localeSource for both the setter and every read, so a replacement never races a call to
// the old source.
std::mutex localeSourceMu;
std::function<std::string()> localeSource;  // guarded by localeSourceMu; empty: the platform's

// Calls the source while holding the lock, so SetSystemLocaleSource waits until a running lookup
// returns.
std::string systemLocale() {
  std::lock_guard lock(localeSourceMu);
  return localeSource ? localeSource() : platform::SystemLocale();
}

}  // namespace

// An empty function makes systemLocale fall back to platform::SystemLocale.
void SetSystemLocaleSource(std::function<std::string()> source) {
  std::lock_guard lock(localeSourceMu);
  localeSource = std::move(source);
}

i18n::Language LanguageOf(std::string_view setting) {
  // An explicit "zh" or "en" needs no system locale, so an empty one is passed and no lookup runs.
  // Every other setting, "system" included, asks systemLocale.
  if (setting == "zh" || setting == "en") return i18n::LanguageFromSetting(setting, "");
  return i18n::LanguageFromSetting(setting, systemLocale());
}

// Only the exact text "cpu" is dropped to "". Every other choice, "" included, reaches the run
// unchanged.
std::string RunAccel(const std::string& preferred) { return preferred == "cpu" ? "" : preferred; }

// With an error the output is ignored. Without a newline, find gives npos and substr takes the
// whole output, so "a b\r\nc" gives "a b" and "x" gives "x".
std::string VersionLine(const ffmpeg::SyncResult& run) {
  if (run.Err) return "";
  auto nl = run.Output.find('\n');
  return trimSpace(std::string_view(run.Output).substr(0, nl));
}

// The probe comes from the shared cache. The end check runs here on every call, and its warning is
// added to the probe's warnings before the JSON is built, so a cut-off file shows up in the
// summary.
Result<Json> App::GetMediaInfo(const std::string& path) {
  const auto* exec = exec_.load(std::memory_order_acquire);
  if (exec == nullptr) return Fail(std::string(kNoExecutor));
  auto info = probes_->Get(*exec, path);
  if (!info) return Fail(info.error());
  // Only the summary looks at the end: a cut-off file is told when it is picked.
  if (std::string end = media::CheckEnd(*exec, path, *info); !end.empty())
    info->Warnings.push_back(std::move(end));
  return media::ToJson(*info);
}

// The same gate as GetAccelerators: no detector yet means failure, and the detector's own error
// passes through unchanged.
Result<Json> App::GetHardwareEncoders() {
  const auto* d = hwDetect_.load(std::memory_order_acquire);
  if (d == nullptr) return Fail(std::string(kNoDetector));
  auto list = d->DetectEncoders();
  if (!list) return Fail(list.error());
  return hwaccel::ToJson(*list);
}

Result<Json> App::GetAccelerators() {
  const auto* d = hwDetect_.load(std::memory_order_acquire);
  if (d == nullptr) return Fail(std::string(kNoDetector));
  auto list = d->DetectAccelerators();
  if (!list) return Fail(list.error());
  return hwaccel::ToJson(*list);
}

// Both pointers are passed even when null, so gpu::DetectGPUs decides what can be found without
// them; this method itself has no failure path.
Json App::GetGPUInfo() {
  return gpu::ToJson(gpu::DetectGPUs(exec_.load(std::memory_order_acquire),
                                     hwDetect_.load(std::memory_order_acquire)));
}

// Before start-up made the detector there is nothing kept to drop, so the call does nothing.
void App::RedetectHardware() {
  if (const auto* d = hwDetect_.load(std::memory_order_acquire)) d->Forget();
}

// Reads no object state, which is why the binding can call it from a lambda that captures nothing.
Json App::GetRules() {
  Json out = Json::object();
  out["containers"] = ffmpeg::ContainerRules();
  out["maxRunning"] = {{"min", task::kMinLimit}, {"max", task::kMaxLimit}, {"default", task::kDefaultLimit}};
  return out;
}

// Works on one snapshot from cfg_.Get(), so a SaveConfig running at the same time cannot mix old
// and new values. The language is reported by GetLanguage instead.
Json App::GetConfig() {
  auto c = cfg_.Get();
  Json out = Json::object();
  out["theme"] = c.Theme;
  out["preferredAccel"] = c.PreferredAccel;
  out["outputDir"] = c.OutputDir;
  out["namingRule"] = c.NamingRule;
  out["uiAcceleration"] = c.UIAcceleration;
  out["maxRunning"] = c.MaxRunning;
  out["stallTimeout"] = c.StallTimeout;
  return out;
}

Json App::GetLanguage() {
  // Resolves the saved setting on every call, so "system" follows the locale source in force at
  // the time.
  const std::string setting = cfg_.Get().Language;
  return {{"setting", setting}, {"language", i18n::LanguageCode(LanguageOf(setting))}};
}

// Returns a copy taken under the lock, since addProblem may append while the page reads.
Json App::GetStartupProblems() {
  std::lock_guard lock(problemsMu_);
  return Json(problems_);
}

Status App::SaveConfig(const std::string& key, const std::string& value) {
  int limit = 0;
  if (key == "maxRunning") {
    auto n = parseLimit(value);
    if (!n) return Fail(n.error());
    limit = *n;
  }
  // An optional rather than a plain int, because 0 is a valid stall timeout and so cannot mark the
  // key as absent.
  std::optional<int> stall;
  if (key == "stallTimeout") {
    auto n = parseWhole(value, 0, config::kMaxStallTimeout);
    if (!n) return Fail(i18n::Tr(i18n::Msg::StallRange, config::kMaxStallTimeout, value));
    stall = *n;
  }
  if (key == "language" && !config::ValidLanguage(value))
    return Fail(i18n::Tr(i18n::Msg::LanguageValue, value));
  auto saved = cfg_.Update([&](config::Config& c) {
    if (key == "theme") {
      c.Theme = value;
    } else if (key == "outputDir") {
      c.OutputDir = value;
    } else if (key == "namingRule") {
      c.NamingRule = value;
    } else if (key == "preferredAccel") {
      c.PreferredAccel = value;
    } else if (key == "uiAcceleration") {
      // Anything but the exact text "auto" is saved as "off", so "on" is stored as "off".
      c.UIAcceleration = value == "auto" ? "auto" : "off";
    } else if (key == "maxRunning") {
      c.MaxRunning = limit;
    } else if (stall) {
      c.StallTimeout = *stall;
    } else if (key == "language") {
      c.Language = value;
    }
  });
  // When saving fails, the manager limits and the process language are left untouched.
  if (!saved) return Fail(saved.error());
  // In force once kept, like every other setting.
  if (auto* m = Manager(); m != nullptr && limit != 0) (void)m->SetLimit(limit);
  if (auto* m = Manager(); m != nullptr && stall) m->SetStallLimit(std::chrono::seconds(*stall));
  // Goes through LanguageOf, so saving "system" switches to whatever the locale source resolves to
  // right now.
  if (key == "language") i18n::SetLanguage(LanguageOf(value));
  return {};
}

Result<Json> App::GetMediaFrame(const std::string& path) {
  const auto* exec = exec_.load(std::memory_order_acquire);
  if (exec == nullptr) return Fail(std::string(kNoExecutor));
  // Each call takes the next ticket. If call A holds 5 and call B takes 6 while A is still
  // probing, A sees 6 here and fails with "superseded" before any extraction.
  const auto mine = ++frameCalls_;
  auto info = probes_->Get(*exec, path);
  if (!info) return Fail(info.error());
  // The page shows only the newest input's picture: an overtaken call spares its ffmpeg run.
  if (frameCalls_.load() != mine) return Fail("superseded");
  auto url = media::GetFrame(*exec, path, *info);
  if (!url) return Fail(url.error());
  // An empty URL means the file has no picture, and the page receives null rather than an error.
  if (url->empty()) return Json(nullptr);
  return Json(std::move(*url));
}

Result<Json> App::GetKeyFrames(const std::string& path, double seconds) {
  const auto* exec = exec_.load(std::memory_order_acquire);
  if (exec == nullptr) return Fail(std::string(kNoExecutor));
  auto info = probes_->Get(*exec, path);
  if (!info) return Fail(info.error());
  // The probe supplies the duration and the start offset, so a file whose timestamps start late is
  // measured from its own start.
  auto k = media::FindKeyFrames(*exec, path, seconds, info->GetDurationSeconds(),
                                info->GetStartSeconds());
  if (!k) return Fail(k.error());
  return media::ToJson(*k);
}

Json App::CheckFFmpeg() {
  // Every key starts as "", so the page always receives the same shape whatever fails below.
  Json out = Json::object();
  out["ffmpegPath"] = "";
  out["ffprobePath"] = "";
  out["ffmpegVer"] = "";
  out["ffprobeVer"] = "";
  const auto* exec = exec_.load(std::memory_order_acquire);
  auto c = cfg_.Get();
  // Without an executor the version runs are impossible; the paths come from detectBins on the
  // saved configuration, and the start-up problems explain why.
  if (exec == nullptr) {
    if (auto bins = config::detectBins(c)) {
      out["ffmpegPath"] = bins->FFmpeg;
      out["ffprobePath"] = bins->FFprobe;
    }
    out["problems"] = GetStartupProblems();
    return out;
  }
  // A configured path is reported only if the file still exists; otherwise Detect is asked. This
  // can run Detect twice, once for each tool.
  if (!c.FFmpegPath.empty() && platform::Exists(c.FFmpegPath)) {
    out["ffmpegPath"] = c.FFmpegPath;
  } else if (auto found = config::Detect()) {
    out["ffmpegPath"] = found->FFmpeg;
  }
  if (!c.FFprobePath.empty() && platform::Exists(c.FFprobePath)) {
    out["ffprobePath"] = c.FFprobePath;
  } else if (auto found = config::Detect()) {
    out["ffprobePath"] = found->FFprobe;
  }
  // Runs each tool with "-version" and keeps the first trimmed line; a failed run leaves "".
  out["ffmpegVer"] = VersionLine(exec->RunSync({"-version"}));
  out["ffprobeVer"] = VersionLine(exec->Probe({"-version"}));
  out["problems"] = GetStartupProblems();
  return out;
}

Result<Json> App::CheckTask(const task::Task& t) {
  auto* m = Manager();
  const auto* exec = exec_.load(std::memory_order_acquire);
  if (m == nullptr || exec == nullptr) return Fail(std::string(kNoManager));
  Json out = Json::array();
  // The probe result is passed as it is, failure included, so task::CheckTask can report an
  // unreadable input as one of its problems. The current task list lets it see clashes with other
  // tasks.
  for (const auto& p : task::CheckTask(t, probes_->Get(*exec, t.InputFile), m->List()))
    out.push_back(task::ToJson(p));
  return out;
}

Result<Json> App::ForecastTask(const task::Task& t) {
  auto* m = Manager();
  const auto* exec = exec_.load(std::memory_order_acquire);
  if (m == nullptr || exec == nullptr) return Fail(std::string(kNoManager));
  auto info = probes_->Get(*exec, t.InputFile);
  if (!info) return Fail(i18n::Tr(i18n::Msg::ReadInfoFailed, info.error().message()));
  // The load is the saved maximum-running value plus a count of running, queued and paused tasks,
  // the ones that compete for slots.
  forecast::Load load{cfg_.Get().MaxRunning, 0};
  for (const auto& o : m->List())
    if (o.Status == task::StatusRunning || o.Status == task::StatusQueued || o.Status == task::StatusPaused)
      ++load.Busy;
  // Takes its own reference to the forecaster for the whole run.
  const auto forecaster = forecaster_;
  auto range = forecaster->Run(t, *info, *exec, load);
  if (!range) return Fail(range.error());
  return forecast::ToJson(*range);
}

Result<std::string> App::FreeOutputPath(const std::string& path) {
  auto* m = Manager();
  if (m == nullptr) return Fail(std::string(kNoManager));
  // The manager's list is passed in, so an output name held by a waiting task counts as taken, not
  // only files on disk.
  return task::FreeOutputPath(path, m->List());
}

Result<std::string> App::AddTask(task::Task t) {
  auto* m = Manager();
  const auto* exec = exec_.load(std::memory_order_acquire);
  if (m == nullptr || exec == nullptr) return Fail(std::string(kNoManager));
  // Refused before any run starts, so nothing is written under the chosen name. The check runs
  // with the add under the manager's lock: two tasks checked at once cannot both take an output.
  auto probe = probes_->Get(*exec, t.InputFile);
  return m->Add(std::move(t), [&probe](const task::Task& added, const std::vector<task::Task>& others) {
    return task::BlockingText(task::CheckTask(added, probe, others));
  });
}

// Like the task methods that follow, this fails with kNoManager before start-up and otherwise
// returns the manager's own status.
Status App::StartTask(const std::string& id) {
  auto* m = Manager();
  if (m == nullptr) return Fail(std::string(kNoManager));
  return m->Start(id);
}

void App::StartAllTasks() {
  if (auto* m = Manager()) m->StartAll();
}

Status App::CancelTask(const std::string& id) {
  auto* m = Manager();
  if (m == nullptr) return Fail(std::string(kNoManager));
  return m->Cancel(id);
}

Status App::PauseTask(const std::string& id) {
  auto* m = Manager();
  if (m == nullptr) return Fail(std::string(kNoManager));
  return m->Pause(id);
}

Status App::ResumeTask(const std::string& id) {
  auto* m = Manager();
  if (m == nullptr) return Fail(std::string(kNoManager));
  return m->Resume(id);
}

Status App::MoveTask(const std::string& id, int position) {
  auto* m = Manager();
  if (m == nullptr) return Fail(std::string(kNoManager));
  return m->Move(id, position);
}

Result<std::vector<std::string>> App::CancelAll() {
  auto* m = Manager();
  if (m == nullptr) return Fail(std::string(kNoManager));
  // Told first: the cancelled tasks' ends must not read as the queue ending by itself.
  if (auto* w = WhenDone()) w->UserStoppedAll();
  return m->CancelAll();
}

Status App::RemoveTask(const std::string& id) {
  auto* m = Manager();
  if (m == nullptr) return Fail(std::string(kNoManager));
  // Only after the manager has removed the task are its saved entry and any when-done record
  // dropped; a refused removal touches nothing else.
  if (Status removed = m->Remove(id); !removed) return removed;
  if (auto* store = store_.load(std::memory_order_acquire)) store->Forget(id);
  // A waiting task leaves without an event.
  if (auto* w = WhenDone()) w->Forget(id);
  return {};
}

Result<Json> App::ClearFinishedTasks() {
  auto* m = Manager();
  if (m == nullptr) return Fail(std::string(kNoManager));
  // Each cleared ID is also dropped from the task store when one exists, and the page receives how
  // many went.
  auto gone = m->ClearFinished();
  if (auto* store = store_.load(std::memory_order_acquire))
    for (const auto& id : gone) store->Forget(id);
  return Json(gone.size());
}

Json App::GetRecovery() {
  // Waits for start-up first, so a page that asks early sees the recovery result rather than the
  // initial zero.
  waitForStartup();
  std::lock_guard lock(recoveryMu_);
  return recovery_;
}

Json App::GetTasks() {
  waitForStartup();
  auto* m = Manager();
  // Null before the manager exists, which the page can tell apart from an empty list.
  if (m == nullptr) return Json(nullptr);
  Json list = Json::array();
  for (const auto& t : m->List()) list.push_back(task::ToJson(t));
  return list;
}

// Logs held in memory win. For a listed task without them, the store's saved log is read, and an
// unknown ID gives null.
Json App::GetTaskLogs(const std::string& id) {
  auto* m = Manager();
  if (m == nullptr) return Json(nullptr);
  for (const auto& t : m->List()) {
    if (t.ID != id) continue;
    if (!t.Logs.empty()) return Json(t.Logs);
    // A task of an earlier session has its lines only on disk.
    auto* store = store_.load(std::memory_order_acquire);
    if (auto saved = store ? store->ReadLog(id) : std::nullopt) return Json(*saved);
    return Json(nullptr);
  }
  return Json(nullptr);
}

Result<std::string> App::GetTaskCommand(const std::string& id) {
  auto* m = Manager();
  const auto* exec = exec_.load(std::memory_order_acquire);
  if (m == nullptr || exec == nullptr) return Fail(std::string(kNoManager));
  for (const auto& t : m->List()) {
    if (t.ID != id) continue;
    // A task with no arguments has no command to show, and the same message is used when the ID is
    // not listed.
    if (t.Args.empty()) return Fail(i18n::Tr(i18n::Msg::NoCommand));
#ifdef _WIN32
    constexpr auto shell = ffmpeg::ShellKind::Cmd;
#else
    constexpr auto shell = ffmpeg::ShellKind::Posix;
#endif
    // Aims the stored arguments at the task's output file and quotes them for the shell chosen at
    // compile time above.
    return ffmpeg::CommandText(exec->Bins().FFmpeg, ffmpeg::AimedAtOutput(t.Args, t.OutputFile), shell);
  }
  return Fail(i18n::Tr(i18n::Msg::NoCommand));
}

Status App::OpenOutputFolder(const std::string& path) {
  auto* m = Manager();
  if (m == nullptr) return Fail(std::string(kNoManager));
  const auto list = m->List();
  // Only what a task wrote: the page cannot have any path shown.
  if (std::none_of(list.begin(), list.end(), [&](const task::Task& t) { return !path.empty() && t.OutputFile == path; }))
    return Fail(i18n::Tr(i18n::Msg::OpenFolderFailed, path));
  if (auto r = platform::RevealFile(path); !r)
    return Fail(Error::Wrap(i18n::Tr(i18n::Msg::OpenFolderFailed, path), r.error()));
  return {};
}

void App::SetHWAccel(const std::string& name) {
  // A nullptr manager makes this a no-op; otherwise "cpu" is mapped to no accelerator before the
  // manager sees it.
  if (auto* m = Manager()) m->SetHWAccel(RunAccel(name));
}

namespace {

// The failure every dialog method returns while the window context is still null.
Result<std::string> noWindow() { return Fail("window not ready"); }

// Rebuilt on every call so the title and filter names follow the current language: video
// extensions first, then all files.
shell::DialogOptions inputDialog() {
  using i18n::Msg;
  return {i18n::Tr(Msg::ChooseInput),
          "",
          {{i18n::Tr(Msg::FilterVideo), shell::DialogPattern(shell::MediaExtensions())}, allFiles()}};
}

}  // namespace

Result<std::string> App::SelectInputFile() {
  auto* ctx = ctx_.load(std::memory_order_acquire);
  if (ctx == nullptr) return noWindow();
  return ctx->OpenFileDialog(inputDialog());
}

Result<Json> App::SelectInputFiles() {
  auto* ctx = ctx_.load(std::memory_order_acquire);
  if (ctx == nullptr) return Fail("window not ready");
  auto chosen = ctx->OpenFilesDialog(inputDialog());
  if (!chosen) return Fail(chosen.error());
  Json paths = Json::array();
  Json refused = Json::array();
  // Each chosen path is checked by shell::PagePath on its own; a refused one adds its reason and
  // the rest are still returned.
  for (auto& p : *chosen) {
    auto path = shell::PagePath(std::move(p));
    if (path) {
      paths.push_back(std::move(*path));
    } else {
      refused.push_back(path.error().message());
    }
  }
  return Json{{"paths", std::move(paths)}, {"refused", std::move(refused)}};
}

Result<std::string> App::SelectOutputFile(const std::string& proposedName) {
  auto* ctx = ctx_.load(std::memory_order_acquire);
  if (ctx == nullptr) return noWindow();
  // Only the title is translated; the container filter labels are fixed texts, followed by the
  // translated all-files filter.
  return ctx->SaveFileDialog({i18n::Tr(i18n::Msg::ChooseOutput),
                              proposedName,
                              {{"MP4 (*.mp4)", "*.mp4"},
                               {"MKV (*.mkv)", "*.mkv"},
                               {"MOV (*.mov)", "*.mov"},
                               allFiles()}});
}

Result<std::string> App::SelectOutputDir() {
  auto* ctx = ctx_.load(std::memory_order_acquire);
  if (ctx == nullptr) return noWindow();
  return ctx->DirectoryDialog({i18n::Tr(i18n::Msg::ChooseOutputDir), "", {}});
}

Result<std::string> App::SelectSubtitleFile() {
  auto* ctx = ctx_.load(std::memory_order_acquire);
  if (ctx == nullptr) return noWindow();
  return ctx->OpenFileDialog(
      {i18n::Tr(i18n::Msg::ChooseSubtitle),
       "",
       {{i18n::Tr(i18n::Msg::FilterSubtitle), shell::DialogPattern(shell::SubtitleExtensions())}, allFiles()}});
}

void App::loadPresets() {
  // call_once loads the presets from the data folder a single time, so a read problem is recorded
  // once, however many callers race here.
  std::call_once(presetsLoaded_, [this] {
    if (std::string problem = presets_.Load(cfg_.Get().dir); !problem.empty()) addProblem(std::move(problem));
  });
}

// Every preset method goes through here, so none of them reads the store before the configuration,
// and with it the data folder, is in force.
preset::Store& App::presets() {
  // Start-up loads them once the configuration and the language are in force.
  waitForStartup();
  loadPresets();
  return presets_;
}

Json App::GetPresets() {
  Json out = Json::array();
  for (const auto& p : presets().List()) out.push_back(preset::ToJson(p));
  return out;
}

Status App::SavePreset(const Json& preset) { return presets().Save(preset); }

Status App::DeletePreset(const std::string& job, const std::string& name) {
  return presets().Delete(job, name);
}

Result<Json> App::ImportPresets(const std::string& path) {
  auto imported = presets().Import(path);
  if (!imported) return Fail(imported.error());
  // Reports which presets were taken, which were not and which conflicted, as described in the
  // header.
  return preset::ToJson(*imported);
}

Status App::ExportPresets(const std::string& path, const std::string& job,
                          const std::vector<std::string>& names) {
  return presets().Export(path, job, names);
}

Json App::GetPresetDefaults() { return presets().Defaults(); }

Status App::SetPresetDefault(const std::string& job, const std::string& name) {
  return presets().SetDefault(job, name);
}

namespace {

// Shared by the open and save dialogs for presets files: JSON files first, then all files.
std::vector<shell::FileFilter> presetFilters() {
  return {{i18n::Tr(i18n::Msg::FilterPresets), "*.json"}, allFiles()};
}

}  // namespace

Result<std::string> App::SelectPresetsFile() {
  auto* ctx = ctx_.load(std::memory_order_acquire);
  if (ctx == nullptr) return noWindow();
  return ctx->OpenFileDialog({i18n::Tr(i18n::Msg::ChoosePresetsFile), "", presetFilters()});
}

Result<std::string> App::SelectPresetsSaveFile(const std::string& proposedName) {
  auto* ctx = ctx_.load(std::memory_order_acquire);
  if (ctx == nullptr) return noWindow();
  return ctx->SaveFileDialog({i18n::Tr(i18n::Msg::SavePresetsFile), proposedName, presetFilters()});
}

void App::MinimizeWindow() {
  if (auto* ctx = ctx_.load(std::memory_order_acquire)) ctx->Minimise();
}

// A toggle: a maximised window is restored, any other state maximises it.
void App::MaximizeWindow() {
  auto* ctx = ctx_.load(std::memory_order_acquire);
  if (ctx == nullptr) return;
  if (ctx->IsMaximised()) {
    ctx->Unmaximise();
  } else {
    ctx->Maximise();
  }
}

Status App::SetWhenDone(const std::string& action) {
  // Waits for start-up because that is where the when-done object is made; without it the choice
  // is refused.
  waitForStartup();
  auto* w = WhenDone();
  if (w == nullptr) return Fail("when-done not initialized");
  return w->SetAction(action);
}

Json App::GetWhenDone() {
  auto* w = WhenDone();
  // Does not wait for start-up: before the object exists it reports the "none" action with
  // countdown -1, the same shape the page reads later.
  return w != nullptr ? w->Get() : Json{{"action", "none"}, {"countdown", -1}};
}

void App::CloseWindow() {
  // The same question as the window manager's close, when tasks would be cut off.
  if (auto* ctx = ctx_.load(std::memory_order_acquire)) ctx->RequestClose();
}

int App::ActiveTasks() const {
  // Asked every second while the window is gone: a count under the lock, no copy of the list.
  auto* m = Manager();
  return m != nullptr ? m->ActiveCount() : 0;
}

// False while there is no window context yet.
bool App::IsMaximised() {
  auto* ctx = ctx_.load(std::memory_order_acquire);
  return ctx != nullptr && ctx->IsMaximised();
}

// Each entry pairs a page method name with a lambda that calls the member through `this`; the
// template arguments list the argument types, and a task argument decodes through the ArgCodec
// above. Methods that return nothing are wrapped to return an empty Status.
shell::Binding App::Bound() {
  using shell::Bind;
  shell::Binding b;
  b.Name = "App";
  auto& m = b.Methods;
  m["GetMediaInfo"] = Bind<std::string>("GetMediaInfo", [this](std::string p) { return GetMediaInfo(p); });
  m["GetMediaFrame"] =
      Bind<std::string>("GetMediaFrame", [this](std::string p) { return GetMediaFrame(p); });
  m["GetKeyFrames"] = Bind<std::string, double>(
      "GetKeyFrames", [this](std::string p, double s) { return GetKeyFrames(p, s); });
  m["GetHardwareEncoders"] = Bind<>("GetHardwareEncoders", [this] { return GetHardwareEncoders(); });
  m["GetAccelerators"] = Bind<>("GetAccelerators", [this] { return GetAccelerators(); });
  m["GetGPUInfo"] = Bind<>("GetGPUInfo", [this] { return GetGPUInfo(); });
  m["RedetectHardware"] = Bind<>("RedetectHardware", [this]() -> Status {
    RedetectHardware();
    return {};
  });
  // Captures nothing because GetRules is static.
  m["GetRules"] = Bind<>("GetRules", [] { return GetRules(); });
  m["GetConfig"] = Bind<>("GetConfig", [this] { return GetConfig(); });
  m["SaveConfig"] = Bind<std::string, std::string>(
      "SaveConfig", [this](std::string k, std::string v) { return SaveConfig(k, v); });
  m["GetStartupProblems"] = Bind<>("GetStartupProblems", [this] { return GetStartupProblems(); });
  m["GetLanguage"] = Bind<>("GetLanguage", [this] { return GetLanguage(); });
  m["CheckFFmpeg"] = Bind<>("CheckFFmpeg", [this] { return CheckFFmpeg(); });
  m["CheckTask"] = Bind<task::Task>("CheckTask", [this](task::Task t) { return CheckTask(t); });
  m["ForecastTask"] = Bind<task::Task>("ForecastTask", [this](task::Task t) { return ForecastTask(t); });
  m["FreeOutputPath"] = Bind<std::string>("FreeOutputPath",
                                           [this](std::string p) { return FreeOutputPath(p); });
  m["AddTask"] = Bind<task::Task>("AddTask", [this](task::Task t) { return AddTask(std::move(t)); });
  m["StartTask"] = Bind<std::string>("StartTask", [this](std::string id) { return StartTask(id); });
  m["StartAllTasks"] = Bind<>("StartAllTasks", [this]() -> Status {
    StartAllTasks();
    return {};
  });
  m["CancelTask"] = Bind<std::string>("CancelTask", [this](std::string id) { return CancelTask(id); });
  m["PauseTask"] = Bind<std::string>("PauseTask", [this](std::string id) { return PauseTask(id); });
  m["ResumeTask"] = Bind<std::string>("ResumeTask", [this](std::string id) { return ResumeTask(id); });
  m["MoveTask"] = Bind<std::string, int>(
      "MoveTask", [this](std::string id, int position) { return MoveTask(id, position); });
  m["CancelAll"] = Bind<>("CancelAll", [this] { return CancelAll(); });
  m["RemoveTask"] = Bind<std::string>("RemoveTask", [this](std::string id) { return RemoveTask(id); });
  m["GetTasks"] = Bind<>("GetTasks", [this] { return GetTasks(); });
  m["GetRecovery"] = Bind<>("GetRecovery", [this] { return GetRecovery(); });
  m["ClearFinishedTasks"] = Bind<>("ClearFinishedTasks", [this] { return ClearFinishedTasks(); });
  m["GetTaskLogs"] = Bind<std::string>("GetTaskLogs", [this](std::string id) { return GetTaskLogs(id); });
  m["GetTaskCommand"] =
      Bind<std::string>("GetTaskCommand", [this](std::string id) { return GetTaskCommand(id); });
  m["OpenOutputFolder"] =
      Bind<std::string>("OpenOutputFolder", [this](std::string p) { return OpenOutputFolder(p); });
  m["SetHWAccel"] = Bind<std::string>("SetHWAccel", [this](std::string name) -> Status {
    SetHWAccel(name);
    return {};
  });
  m["SelectInputFile"] = Bind<>("SelectInputFile", [this] { return SelectInputFile(); });
  m["SelectInputFiles"] = Bind<>("SelectInputFiles", [this] { return SelectInputFiles(); });
  m["SelectOutputFile"] = Bind<std::string>(
      "SelectOutputFile", [this](std::string name) { return SelectOutputFile(name); });
  m["SelectOutputDir"] = Bind<>("SelectOutputDir", [this] { return SelectOutputDir(); });
  m["SelectSubtitleFile"] = Bind<>("SelectSubtitleFile", [this] { return SelectSubtitleFile(); });
  m["GetPresets"] = Bind<>("GetPresets", [this] { return GetPresets(); });
  m["SavePreset"] = Bind<Json>("SavePreset", [this](Json p) { return SavePreset(p); });
  m["DeletePreset"] = Bind<std::string, std::string>(
      "DeletePreset", [this](std::string job, std::string name) { return DeletePreset(job, name); });
  m["ImportPresets"] = Bind<std::string>("ImportPresets", [this](std::string p) { return ImportPresets(p); });
  // The names arrive as raw JSON and are checked by hand. A non-list, or any entry that is not
  // text, is refused with its type, while an empty list is passed on and means all of the job's
  // presets.
  m["ExportPresets"] = Bind<std::string, std::string, Json>(
      "ExportPresets", [this](std::string path, std::string job, Json names) -> Status {
        if (!names.is_array()) return Fail(fmt::format("ExportPresets: names: expected a list, got {}", names.type_name()));
        std::vector<std::string> list;
        for (const auto& n : names) {
          if (!n.is_string()) return Fail(fmt::format("ExportPresets: names: expected texts, got {}", n.type_name()));
          list.push_back(n.get<std::string>());
        }
        return ExportPresets(path, job, list);
      });
  m["GetPresetDefaults"] = Bind<>("GetPresetDefaults", [this] { return GetPresetDefaults(); });
  m["SetPresetDefault"] = Bind<std::string, std::string>(
      "SetPresetDefault", [this](std::string job, std::string name) { return SetPresetDefault(job, name); });
  m["SelectPresetsFile"] = Bind<>("SelectPresetsFile", [this] { return SelectPresetsFile(); });
  m["SelectPresetsSaveFile"] = Bind<std::string>(
      "SelectPresetsSaveFile", [this](std::string name) { return SelectPresetsSaveFile(name); });
  m["SetWhenDone"] = Bind<std::string>("SetWhenDone", [this](std::string a) { return SetWhenDone(a); });
  m["GetWhenDone"] = Bind<>("GetWhenDone", [this] { return GetWhenDone(); });
  m["MinimizeWindow"] = Bind<>("MinimizeWindow", [this]() -> Status {
    MinimizeWindow();
    return {};
  });
  m["MaximizeWindow"] = Bind<>("MaximizeWindow", [this]() -> Status {
    MaximizeWindow();
    return {};
  });
  m["CloseWindow"] = Bind<>("CloseWindow", [this]() -> Status {
    CloseWindow();
    return {};
  });
  // The bool is wrapped in Json so the binding returns it like the other results.
  m["IsMaximised"] = Bind<>("IsMaximised", [this] { return Json(IsMaximised()); });
  return b;
}

}  // namespace cw::app
