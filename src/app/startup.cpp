// The application's start-up and shut-down: configuration, the tools, and the components the
// bound methods use once they are published.
#include <chrono>
#include <thread>

#include "app/app.hpp"
#include "common/i18n.hpp"
#include "common/log.hpp"
#include "config/tools.hpp"
#include "platform/window.hpp"
#include "task/store.hpp"

namespace cw::app {

App::App(ArchiveReader archive) : archive_(std::move(archive)) {}

App::~App() {
  forecaster_->Stop();  // a forecast still running would hold up its request thread
  // Its thread talks to the window, which may go with this object.
  if (whenDoneOwner_) whenDoneOwner_->Stop();
  // The store reads the manager's list: let it write its last change while both are here.
  if (taskMgrOwner_) taskMgrOwner_->SetChangeCallback(nullptr);
  if (storeOwner_) storeOwner_->Flush();
}

void App::Startup(shell::Context& ctx) {
  {
    std::lock_guard lock(startMu_);
    starting_ = true;
  }
  // However start-up ends, calls that wait for it go on.
  struct Done {
    App& app;
    ~Done() {
      {
        std::lock_guard lock(app.startMu_);
        app.starting_ = false;
      }
      app.started_.notify_all();
    }
  } done{*this};
  ctx_.store(&ctx, std::memory_order_release);
  // Before the tools: the page may choose an action whether or not tasks can run.
  whenDoneOwner_ = std::make_shared<power::WhenDone>(
      power::NewSystem([&ctx] { ctx.RequestClose(); }),
      [&ctx](const Json& payload) { ctx.Emit(power::EventWhenDone, payload); });
  whenDone_.store(whenDoneOwner_.get(), std::memory_order_release);
  cfg_.Load();
  log::Info("[app] config loaded");
  i18n::SetLanguage(LanguageOf(cfg_.Get().Language));
  if (auto problem = cfg_.LoadProblem()) {
    const Error& why = problem->cause() != nullptr ? *problem->cause() : *problem;
    addProblem(i18n::Tr(i18n::Msg::ConfigUnusable, why.message()));
  }
  // A presets file that cannot be read is told with the other start-up problems.
  loadPresets();

  auto bins = config::detectBins(cfg_.Get());
  if (!bins) {
    Result<std::string_view> zip = archive_ ? archive_() : Fail("no archive reader");
    log::Infof("ffmpeg not in PATH, bundled zip: err={} size={}",
               zip ? std::string("<nil>") : zip.error().message(), zip ? zip->size() : 0);
    config::Config withTools = cfg_.Get();
    if (zip) {
      config::Unpacked unpacked = withTools.ExtractZip(*zip);
      for (const auto& f : unpacked.Failures)
        addProblem(i18n::Tr(i18n::Msg::UnpackFailed, f.Tool, f.Reason.root().message()));
      // Only tools that are there are remembered.
      const config::ToolPaths& targets = unpacked.Paths;
      if (!targets.FFmpeg.empty()) withTools.FFmpegPath = targets.FFmpeg;
      if (!targets.FFprobe.empty()) withTools.FFprobePath = targets.FFprobe;
      if (!targets.FFmpeg.empty() || !targets.FFprobe.empty()) {
        auto saved = cfg_.Update([&](config::Config& c) {
          c.FFmpegPath = withTools.FFmpegPath;
          c.FFprobePath = withTools.FFprobePath;
        });
        if (saved) {
          log::Infof("config saved with ffmpeg={} ffprobe={}", saved->FFmpegPath, saved->FFprobePath);
        } else {
          // The unpacked tools still serve this run.
          log::Errorf("config not saved: {}", saved.error().message());
        }
      }
    }
    bins = config::detectBins(withTools);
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
  taskMgrOwner_ = std::make_unique<task::Manager>(execOwner_, "", probes_);
  // The last session's tasks come back before the page can see any; nothing starts by itself.
  const std::string dataDir = cfg_.Get().dir;
  task::Recovered recovered = task::Recover(dataDir);
  taskMgrOwner_->Restore(std::move(recovered.Tasks));
  {
    std::lock_guard lock(recoveryMu_);
    recovery_ = {{"unfinished", recovered.Unfinished}, {"problem", recovered.Problem}};
  }
  taskMgrOwner_->SetStallLimit(std::chrono::seconds(cfg_.Get().StallTimeout));
  storeOwner_ = std::make_shared<task::Store>(
      dataDir, [m = taskMgrOwner_.get()] { return m->Records(); });
  taskMgrOwner_->SetChangeCallback([store = storeOwner_.get()] { store->Changed(); });
  if (auto accel = cfg_.Get().PreferredAccel; !accel.empty()) taskMgrOwner_->SetHWAccel(RunAccel(accel));
  if (auto limit = taskMgrOwner_->SetLimit(cfg_.Get().MaxRunning); !limit)
    log::Errorf("[app] {}", limit.error().message());
  // Called under the manager's lock: it only writes the payload out and queues it.
  // The end of a task is also told on the desktop, for when the window is behind others.
  taskMgrOwner_->SetEventCallback(
      [notices = notices_, store = storeOwner_, whenDone = whenDoneOwner_, &ctx](const std::string& name,
                                                                              const Json& payload) {
        ctx.Emit(name, payload);
        power::Feed(*whenDone, name, payload);
        if (name == task::EventLog) {
          store->Log(payload["taskId"].get<std::string>(), payload["line"].get<std::string>());
          return;
        }
        // An end seen in the window needs no word, and is not summed up with later ones.
        if (name != task::EventUpdated || ctx.HasFocus()) return;
        if (auto show = notices->Take(payload))
          ctx.Notify(show->Text.Title, show->Text.Body, show->Replace);
      });
  store_.store(storeOwner_.get(), std::memory_order_release);
  taskMgr_.store(taskMgrOwner_.get(), std::memory_order_release);
  // The window is normally shown by then; on Linux the shell has its own edges and this does
  // nothing.
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    platform::EnableResizeBorder();
  }).detach();
}

void App::waitForStartup() {
  std::unique_lock lock(startMu_);
  started_.wait_for(lock, std::chrono::seconds(30), [&] { return !starting_; });
}

void App::Shutdown(shell::Context&) {
  // Runs still going end as "interrupted", waiting ones as not started; the list is on disk
  // before the process goes.
  if (auto* m = Manager()) m->Interrupt();
  // Lets the machine sleep again; a countdown under way does not fire.
  if (auto* w = WhenDone()) w->Stop();
  if (auto* store = store_.load(std::memory_order_acquire)) store->Flush();
}

void App::addProblem(std::string text) {
  log::Errorf("{}", text);
  std::lock_guard lock(problemsMu_);
  problems_.push_back(std::move(text));
}

}  // namespace cw::app
