#include "app/app.hpp"

#include <chrono>
#include <thread>

#include "common/log.hpp"
#include "config/tools.hpp"
#include "gpu/gpu.hpp"
#include "hwaccel/catalogue.hpp"
#include "media/probe.hpp"
#include "platform/fs.hpp"
#include "platform/window.hpp"

namespace cw::shell {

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

constexpr std::string_view kNoExecutor = "ffmpeg not initialized";
constexpr std::string_view kNoDetector = "hw detector not initialized";
constexpr std::string_view kNoManager = "task manager not initialized";

std::string trimSpace(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return "";
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

const std::vector<shell::FileFilter> kAllFiles = {{"所有文件 (*.*)", "*.*"}};

}  // namespace

std::string VersionLine(const ffmpeg::SyncResult& run) {
  if (run.Err) return "";
  auto nl = run.Output.find('\n');
  return trimSpace(std::string_view(run.Output).substr(0, nl));
}

App::App(ArchiveReader archive) : archive_(std::move(archive)) {}

App::~App() = default;

void App::Startup(shell::Context& ctx) {
  ctx_.store(&ctx, std::memory_order_release);
  cfg_.Load();
  log::Info("[app] config loaded");

  auto bins = config::detectBins(cfg_.Get());
  if (!bins) {
    Result<std::string_view> zip = archive_ ? archive_() : Fail("no archive reader");
    log::Infof("ffmpeg not in PATH, bundled zip: err={} size={}",
               zip ? std::string("<nil>") : zip.error().message(), zip ? zip->size() : 0);
    if (zip) {
      config::ToolPaths targets = cfg_.Get().ExtractZip(*zip);
      config::Config current = cfg_.Get();
      std::string ffmpegPath = targets.FFmpeg.empty() ? current.FFmpegPath : targets.FFmpeg;
      std::string ffprobePath = targets.FFprobe.empty() ? current.FFprobePath : targets.FFprobe;
      if (!ffmpegPath.empty() || !ffprobePath.empty()) {
        auto saved = cfg_.Update([&](config::Config& c) {
          c.FFmpegPath = ffmpegPath;
          c.FFprobePath = ffprobePath;
        });
        log::Infof("config saved with ffmpeg={} ffprobe={}", saved.FFmpegPath, saved.FFprobePath);
      }
    }
    bins = config::detectBins(cfg_.Get());
  }
  if (!bins) {
    log::Errorf("ffmpeg detect failed: {}", bins.error().message());
    return;
  }
  log::Infof("ffmpeg: {}, ffprobe: {}", bins->FFmpeg, bins->FFprobe);

  execOwner_ = std::make_shared<const ffmpeg::Executor>(ffmpeg::BinPaths{bins->FFmpeg, bins->FFprobe});
  exec_.store(execOwner_.get(), std::memory_order_release);
  hwDetectOwner_ = hwaccel::NewDetector(execOwner_);
  hwDetect_.store(hwDetectOwner_.get(), std::memory_order_release);

  // The manager is published only once its accelerator and event forwarder are set, so a task
  // added the moment it appears already runs with both.
  taskMgrOwner_ = std::make_unique<task::Manager>(execOwner_);
  if (auto accel = cfg_.Get().PreferredAccel; !accel.empty()) taskMgrOwner_->SetHWAccel(accel);
  // Called under the manager's lock: it only writes the payload out and queues it.
  taskMgrOwner_->SetEventCallback(
      [&ctx](const std::string& name, const Json& payload) { ctx.Emit(name, payload); });
  taskMgr_.store(taskMgrOwner_.get(), std::memory_order_release);
  // The window is normally shown by then; on Linux the shell has its own edges and this does
  // nothing.
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    platform::EnableResizeBorder();
  }).detach();
}

void App::Shutdown(shell::Context&) {
  if (auto* m = Manager()) m->Stop();
}

Result<Json> App::GetMediaInfo(const std::string& path) {
  const auto* exec = exec_.load(std::memory_order_acquire);
  if (exec == nullptr) return Fail(std::string(kNoExecutor));
  auto info = media::GetInfo(*exec, path);
  if (!info) return Fail(info.error());
  return media::ToJson(*info);
}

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

Json App::GetGPUInfo() { return gpu::ToJson(gpu::DetectGPUs(exec_.load(std::memory_order_acquire))); }

Json App::GetConfig() {
  auto c = cfg_.Get();
  Json out = Json::object();
  out["theme"] = c.Theme;
  out["preferredAccel"] = c.PreferredAccel;
  out["outputDir"] = c.OutputDir;
  out["namingRule"] = c.NamingRule;
  return out;
}

void App::SaveConfig(const std::string& key, const std::string& value) {
  cfg_.Update([&](config::Config& c) {
    if (key == "theme") {
      c.Theme = value;
    } else if (key == "outputDir") {
      c.OutputDir = value;
    } else if (key == "namingRule") {
      c.NamingRule = value;
    } else if (key == "preferredAccel") {
      c.PreferredAccel = value;
    }
  });
}

Json App::CheckFFmpeg() {
  Json out = Json::object();
  out["ffmpegPath"] = "";
  out["ffprobePath"] = "";
  out["ffmpegVer"] = "";
  out["ffprobeVer"] = "";
  const auto* exec = exec_.load(std::memory_order_acquire);
  auto c = cfg_.Get();
  if (exec == nullptr) {
    if (auto bins = config::detectBins(c)) {
      out["ffmpegPath"] = bins->FFmpeg;
      out["ffprobePath"] = bins->FFprobe;
    }
    return out;
  }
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
  out["ffmpegVer"] = VersionLine(exec->RunSync({"-version"}));
  out["ffprobeVer"] = VersionLine(exec->Probe({"-version"}));
  return out;
}

Result<std::string> App::AddTask(task::Task t) {
  auto* m = Manager();
  if (m == nullptr) return Fail(std::string(kNoManager));
  return m->Add(std::move(t));
}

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

Status App::RemoveTask(const std::string& id) {
  auto* m = Manager();
  if (m == nullptr) return Fail(std::string(kNoManager));
  return m->Remove(id);
}

Json App::GetTasks() {
  auto* m = Manager();
  if (m == nullptr) return Json(nullptr);
  Json list = Json::array();
  for (const auto& t : m->List()) list.push_back(task::ToJson(t));
  return list;
}

Json App::GetTaskLogs(const std::string& id) {
  auto* m = Manager();
  if (m == nullptr) return Json(nullptr);
  for (const auto& t : m->List()) {
    if (t.ID != id) continue;
    if (t.Logs.empty()) return Json(nullptr);
    return Json(t.Logs);
  }
  return Json(nullptr);
}

void App::SetHWAccel(const std::string& name) {
  if (auto* m = Manager()) m->SetHWAccel(name);
}

namespace {

Result<std::string> noWindow() { return Fail("window not ready"); }

}  // namespace

Result<std::string> App::SelectInputFile() {
  auto* ctx = ctx_.load(std::memory_order_acquire);
  if (ctx == nullptr) return noWindow();
  return ctx->OpenFileDialog(
      {"选择输入文件",
       "",
       {{"视频文件 (*.mp4;*.mkv;*.mov;*.ts;*.avi;*.webm;*.flv)",
         "*.mp4;*.mkv;*.mov;*.ts;*.avi;*.webm;*.flv"},
        kAllFiles[0]}});
}

Result<std::string> App::SelectOutputFile(const std::string& proposedName) {
  auto* ctx = ctx_.load(std::memory_order_acquire);
  if (ctx == nullptr) return noWindow();
  return ctx->SaveFileDialog({"选择输出文件",
                              proposedName,
                              {{"MP4 (*.mp4)", "*.mp4"},
                               {"MKV (*.mkv)", "*.mkv"},
                               {"MOV (*.mov)", "*.mov"},
                               kAllFiles[0]}});
}

Result<std::string> App::SelectOutputDir() {
  auto* ctx = ctx_.load(std::memory_order_acquire);
  if (ctx == nullptr) return noWindow();
  return ctx->DirectoryDialog({"选择默认输出目录", "", {}});
}

Result<std::string> App::SelectSubtitleFile() {
  auto* ctx = ctx_.load(std::memory_order_acquire);
  if (ctx == nullptr) return noWindow();
  return ctx->OpenFileDialog(
      {"选择字幕文件",
       "",
       {{"字幕文件 (*.srt;*.ass;*.ssa;*.vtt;*.sub)", "*.srt;*.ass;*.ssa;*.vtt;*.sub"},
        kAllFiles[0]}});
}

void App::MinimizeWindow() {
  if (auto* ctx = ctx_.load(std::memory_order_acquire)) ctx->Minimise();
}

void App::MaximizeWindow() {
  auto* ctx = ctx_.load(std::memory_order_acquire);
  if (ctx == nullptr) return;
  if (ctx->IsMaximised()) {
    ctx->Unmaximise();
  } else {
    ctx->Maximise();
  }
}

void App::CloseWindow() {
  if (auto* ctx = ctx_.load(std::memory_order_acquire)) ctx->Quit();
}

bool App::IsMaximised() {
  auto* ctx = ctx_.load(std::memory_order_acquire);
  return ctx != nullptr && ctx->IsMaximised();
}

shell::Binding App::Bound() {
  using shell::Bind;
  shell::Binding b;
  b.Name = "App";
  auto& m = b.Methods;
  m["GetMediaInfo"] = Bind<std::string>("GetMediaInfo", [this](std::string p) { return GetMediaInfo(p); });
  m["GetHardwareEncoders"] = Bind<>("GetHardwareEncoders", [this] { return GetHardwareEncoders(); });
  m["GetAccelerators"] = Bind<>("GetAccelerators", [this] { return GetAccelerators(); });
  m["GetGPUInfo"] = Bind<>("GetGPUInfo", [this] { return GetGPUInfo(); });
  m["GetConfig"] = Bind<>("GetConfig", [this] { return GetConfig(); });
  m["SaveConfig"] = Bind<std::string, std::string>(
      "SaveConfig", [this](std::string k, std::string v) -> Status {
        SaveConfig(k, v);
        return {};
      });
  m["CheckFFmpeg"] = Bind<>("CheckFFmpeg", [this] { return CheckFFmpeg(); });
  m["AddTask"] = Bind<task::Task>("AddTask", [this](task::Task t) { return AddTask(std::move(t)); });
  m["StartTask"] = Bind<std::string>("StartTask", [this](std::string id) { return StartTask(id); });
  m["StartAllTasks"] = Bind<>("StartAllTasks", [this]() -> Status {
    StartAllTasks();
    return {};
  });
  m["CancelTask"] = Bind<std::string>("CancelTask", [this](std::string id) { return CancelTask(id); });
  m["RemoveTask"] = Bind<std::string>("RemoveTask", [this](std::string id) { return RemoveTask(id); });
  m["GetTasks"] = Bind<>("GetTasks", [this] { return GetTasks(); });
  m["GetTaskLogs"] = Bind<std::string>("GetTaskLogs", [this](std::string id) { return GetTaskLogs(id); });
  m["SetHWAccel"] = Bind<std::string>("SetHWAccel", [this](std::string name) -> Status {
    SetHWAccel(name);
    return {};
  });
  m["SelectInputFile"] = Bind<>("SelectInputFile", [this] { return SelectInputFile(); });
  m["SelectOutputFile"] = Bind<std::string>(
      "SelectOutputFile", [this](std::string name) { return SelectOutputFile(name); });
  m["SelectOutputDir"] = Bind<>("SelectOutputDir", [this] { return SelectOutputDir(); });
  m["SelectSubtitleFile"] = Bind<>("SelectSubtitleFile", [this] { return SelectSubtitleFile(); });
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
  m["IsMaximised"] = Bind<>("IsMaximised", [this] { return Json(IsMaximised()); });
  return b;
}

}  // namespace cw::app
