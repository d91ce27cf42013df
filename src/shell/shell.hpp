#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"
#include "shell/binding.hpp"

namespace cw::shell {

/// One filter of a file dialog: the shown name and semicolon-separated wildcard patterns.
struct FileFilter {
  std::string Name;
  std::string Pattern;
};

/// What a native dialog shows.
struct DialogOptions {
  std::string Title;
  std::string DefaultName;  // save dialogs only; "" for none
  std::vector<FileFilter> Filters;
};

/// The running shell as the application sees it; handed to the start-up and shut-down hooks.
/// Every method may be called from any thread except the shell's main (UI) thread, where the
/// blocking ones would deadlock; the shell runs bound methods on request threads for that reason.
class Context {
 public:
  virtual ~Context() = default;

  /// Queues a named event with its payload for the page; never blocks. The payload is written
  /// out before this returns, so later changes of the caller's record do not show. Events reach
  /// the page in the order emitted.
  virtual void Emit(std::string_view name, const Json& payload) = 0;

  /// Native open-one-file dialog; the chosen path, "" when cancelled. Blocks until closed.
  virtual Result<std::string> OpenFileDialog(const DialogOptions& options) = 0;
  /// Native open dialog with multiple selection: the chosen paths in the dialog's order, as the
  /// system gives them (the caller checks each with PagePath), empty when cancelled. Blocks until
  /// closed. This default, for a shell without multiple selection, offers the one-file dialog.
  virtual Result<std::vector<std::string>> OpenFilesDialog(const DialogOptions& options) {
    auto one = OpenFileDialog(options);
    if (!one) return Fail(one.error());
    if (one->empty()) return std::vector<std::string>{};
    return std::vector<std::string>{std::move(*one)};
  }
  /// Native save-one-file dialog; the chosen path, "" when cancelled. Blocks until closed.
  virtual Result<std::string> SaveFileDialog(const DialogOptions& options) = 0;
  /// Native choose-one-folder dialog; the chosen path, "" when cancelled. Blocks until closed.
  virtual Result<std::string> DirectoryDialog(const DialogOptions& options) = 0;

  /// Minimises (iconifies) the main window.
  virtual void Minimise() = 0;
  /// Maximises the main window.
  virtual void Maximise() = 0;
  /// Restores the main window from the maximised state.
  virtual void Unmaximise() = 0;
  /// Whether the main window is maximised now.
  virtual bool IsMaximised() = 0;
  /// Ends the shell's main loop; the shut-down hook runs after it.
  virtual void Quit() = 0;
  /// Closes the main window as the window manager's close does: when tasks run or wait
  /// (Options::Busy), a native question first lets the user wait for them with the window
  /// gone, cut them off and quit, or keep the window. Never blocks; the question runs on the UI
  /// thread. This default, for a shell without the question, quits.
  virtual void RequestClose() { Quit(); }
  /// Brings the main window to the front, making it and the page anew when it was closed while
  /// tasks finish. Never blocks. A shell that never goes on without its window only raises it.
  virtual void Show() {}
  /// Shows a desktop notification when the main window does not have the focus or is closed
  /// (nothing otherwise); `replace` puts it in the place of the last one, when that is still shown.
  /// Activating it raises the window and sends the page "window:show-tasks". Never blocks.
  /// A shell without notifications ignores it.
  virtual void Notify(const std::string& /*title*/, const std::string& /*body*/, bool /*replace*/) {}
  /// Whether the main window has the focus now, as last seen by the UI thread. Any thread.
  /// A task that ends while it has is not gathered into the next notification.
  virtual bool HasFocus() const { return false; }
};

/// Everything the shell needs to open the main window and run the page.
struct Options {
  std::string Title;
  int Width = 0;
  int Height = 0;
  int MinWidth = 0;
  int MinHeight = 0;
  bool Frameless = false;
  bool ContextMenu = true;
  /// Started by the test driver for automation (`--automation`): only then may the web view be
  /// controlled remotely.
  bool Automation = false;
  /// Whether the web view may draw through the graphics hardware (compositing); without it the
  /// page is drawn in software, which some drivers need to show anything at all.
  bool Accelerated = false;
  /// The page's background colour ("#rrggbb"), shown until the page's first frame.
  std::string Background;
  /// The page's files by path below the page root ("index.html", "assets/index.js"); nullopt
  /// when there is no such file. The shell serves nothing else.
  std::function<std::optional<std::string_view>(std::string_view path)> Asset;
  /// Runs once the window exists, on a thread of its own, concurrently with the page.
  std::function<void(Context&)> Startup;
  /// Runs on the main thread after the main loop ended.
  std::function<void(Context&)> Shutdown;
  /// How many tasks run or wait. Asked on the UI thread when the window is closed, and each
  /// second while the program goes on without its window (it quits at 0), so it must not block
  /// long. Unset: closing quits at once.
  std::function<int()> Busy;
  /// The one bound object whose methods page script calls.
  Binding Bound;
};

/// Runs the shell until the application quits. Fails when the window cannot be shown.
Status Run(Options options);

}  // namespace cw::shell
