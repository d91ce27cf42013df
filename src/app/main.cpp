// Entry point: the application object, the main window's description, and the shell.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/app.hpp"
#include "app/embedded.hpp"
#include "app/launch.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "platform/instance.hpp"
#include "shell/shell.hpp"

namespace {

// Ends the process without running static destructors: task runs and request threads may
// still be working, and they must not meet torn-down globals.
[[noreturn]] void finish(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
#ifdef _WIN32
  std::_Exit(status);  // mingw-w64's C library has no quick_exit, and nothing is registered
#else
  std::quick_exit(status);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  using namespace cw;
  // Before anything starts the web view, which would open an inspector port the environment names.
  const bool automation = app::AutomationRequested({argv, static_cast<std::size_t>(argc)});
  app::ClearInspectorUnlessAutomation(automation);

  // One program per user and data folder: a later start brings the running one's window back
  // and ends.
  static std::unique_ptr<platform::InstanceListener> listener;
  if (auto claim = platform::ClaimInstance(platform::InstanceAddress()); !claim) {
    log::Errorf("[app] later starts will not find this one: {}", claim.error().message());
  } else if (claim->Handed) {
    finish(0);
  } else {
    listener = std::move(claim->Listener);
  }

  static app::App application([]() -> Result<std::string_view> {
    auto zip = app::FindEmbedded(app::EmbeddedFiles(), "bundled/ffmpeg.zip");
    if (!zip) return Fail("open bundled/ffmpeg.zip: file does not exist");
    return *zip;
  });

  shell::Options window;
  window.Title = "Clipwright";
  window.Width = 1100;
  window.Height = 750;
  window.MinWidth = 800;
  window.MinHeight = 600;
  window.Frameless = true;
  window.ContextMenu = false;
  window.Automation = automation;
  window.Background = "#e8ecf1";
  // Read before the window exists: the web view takes its drawing mode when it is made.
  // The language too, so that a window that cannot start speaks the user's.
  const config::Config early = config::Load();
  i18n::SetLanguage(app::LanguageOf(early.Language));
  window.Accelerated = early.UIAcceleration == "auto";
  window.Asset = [](std::string_view path) {
    return app::FindEmbedded(app::EmbeddedFiles(), "page/" + std::string(path));
  };
  window.Startup = [](shell::Context& ctx) {
    if (listener) {
      if (auto s = listener->Serve([&ctx] { ctx.Show(); }); !s)
        log::Errorf("[app] later starts cannot reach this one: {}", s.error().message());
    }
    application.Startup(ctx);
  };
  window.Shutdown = [](shell::Context& ctx) { application.Shutdown(ctx); };
  window.Busy = [] { return application.ActiveTasks(); };
  window.Bound = application.Bound();

  auto ran = shell::Run(std::move(window));
  listener.reset();  // a later start now finds no one and starts afresh
  if (!ran) {
    log::Std(ran.error().message());
    finish(1);
  }
  finish(0);
}
