// The window shell on Windows: a frameless Win32 window over the WebView2 web view. Every
// window and web view call runs on the UI thread; other threads reach it only through post().
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <WebView2.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "common/i18n.hpp"
#include "common/log.hpp"
#include "platform/fs.hpp"
#include "shell/assets.hpp"
#include "shell/bridge_script.hpp"
#include "shell/dialog.hpp"
#include "shell/dispatcher.hpp"
#include "shell/events.hpp"
#include "shell/shell.hpp"
#include "shell/web_channel.hpp"
#include "shell/win/com.hpp"
#include "shell/win/drop_win.hpp"
#include "shell/win/options.hpp"

namespace cw::shell {
namespace {

using win::Com;
using win::MakeHandler;

// Posted only by post(), with the message window as its target; messageProc takes ownership of the
// pointer in lParam, runs the function once and frees it.
constexpr UINT kRunMessage = WM_APP + 1;  // lParam: a heap std::function<void()> to run
// The timer's identifier on messages_. closeToBackground and showWindow set it to fire every 1000
// ms, and quit and showWindow kill it. On each tick messageProc asks Busy and quits when it
// returns zero.
constexpr UINT_PTR kBusyTimer = 1;        // on the message window, while the main window is closed
// Passed through scaled() wherever it is used, so at 192 DPI the border is 10 pixels wide.
constexpr int kBorder = 5;                // resize edge width at 96 DPI
// Registered once in Open and reused by openWindow each time the main window is made again.
constexpr const wchar_t* kWindowClass = L"ClipwrightWindow";
constexpr const wchar_t* kMessageClass = L"ClipwrightMessages";
// Loaded only by full path from the executable's folder, never by bare name.
constexpr const wchar_t* kLoaderName = L"WebView2Loader.dll";
// Set by tests and scripted runs: no message box waits for a click, dev tools are allowed.
constexpr const char* kAutomationVariable = "CLIPWRIGHT_AUTOMATION";

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(
    PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using RuntimeVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
using TaskDialogFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Any non-empty value turns automation on, so "0" and "false" count as set. Only an unset or empty
// variable leaves it off.
bool automation() {
  const char* v = std::getenv(kAutomationVariable);
  return v != nullptr && *v != '\0';
}

// Converts in two passes: the first call measures the UTF-16 length and the second fills the
// buffer. Empty input returns early because a zero length makes the API fail. With no flags,
// invalid UTF-8 is replaced rather than rejected.
std::wstring wide(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// Converts UTF-16 to UTF-8 in the same two passes as wide, and also returns early on empty input.
std::string narrow(std::wstring_view s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

// Takes a string the SDK allocated.
std::string takeString(LPWSTR s) {
  // The SDK may leave the pointer null when a call fails, so null gives an empty string. Otherwise
  // the memory is freed here, and the caller must not free it again.
  if (s == nullptr) return {};
  std::string out = narrow(s);
  CoTaskMemFree(s);
  return out;
}

// Casting to unsigned keeps all eight hex digits of a failure code, so E_FAIL prints as "HRESULT
// 0x80004005".
std::string hresultText(HRESULT hr) {
  return fmt::format("HRESULT 0x{:08X}", static_cast<unsigned>(hr));
}

// Grows the buffer until the whole path fits. A return equal to the buffer size means the path was
// cut off, so the buffer doubles (260, 520, …) and the call is tried again.
std::wstring exeFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  auto slash = path.find_last_of(L"\\/");
  // Falls back to "." if the path has no separator.
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

// What went wrong before the window could show the page, in the user's words and the log's.
struct StartFailure {
  std::string Log;      // English, for the log
  i18n::Msg Advice;    // for the message box, in the user's language
};

// Runtime advice covers a runtime that is absent or fails later. Loader advice covers a DLL that
// is missing or lacks the expected exports.
constexpr i18n::Msg kRuntimeAdvice = i18n::Msg::RuntimeMissing;
constexpr i18n::Msg kLoaderAdvice = i18n::Msg::LoaderMissing;

// Logs the failure and, unless automation runs the program, shows it in a message box.
Error report(const StartFailure& f) {
  // The failure is always logged. The message box blocks this thread until it is dismissed, and
  // only the English text goes into the returned Error.
  log::Error("[shell] " + f.Log);
  if (!automation()) {
    // The box shows the advice, a blank line, then the details label followed directly by the log
    // text.
    std::wstring text = wide(i18n::Tr(f.Advice) + "\n\n" + i18n::Tr(i18n::Msg::Details) + f.Log);
    MessageBoxW(nullptr, text.c_str(), wide(i18n::Tr(i18n::Msg::CannotStart)).c_str(),
                MB_OK | MB_ICONERROR);
  }
  return Error(f.Log);
}

// The loader beside the executable, and a runtime it can find.
struct Loader {
  // Only the environment function is kept. The version query is needed only during loading.
  CreateEnvironmentFn Create = nullptr;
};

// Fails at three stages, each with its own log text: the DLL will not load, its exports are
// missing, or no runtime version is found. Only the last uses the runtime advice.
std::expected<Loader, StartFailure> loadWebView() {
  std::wstring path = exeFolder() + L"\\" + kLoaderName;
  // Only the file beside the program: never one found on the search path.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    DWORD code = GetLastError();
    return std::unexpected(StartFailure{
        fmt::format("WebView2 loader missing: cannot load {} (error {})", narrow(path), code),
        kLoaderAdvice});
  }
  // GetProcAddress returns FARPROC, so the cast goes through void* to reach the typed function
  // pointer.
  auto create = reinterpret_cast<CreateEnvironmentFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  auto version = reinterpret_cast<RuntimeVersionFn>(reinterpret_cast<void*>(
      GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  if (create == nullptr || version == nullptr) {
    return std::unexpected(StartFailure{
        fmt::format("WebView2 loader unusable: {} lacks the environment functions", narrow(path)),
        kLoaderAdvice});
  }
  LPWSTR found = nullptr;
  // A null browser folder asks for the runtime installed on the machine.
  HRESULT hr = version(nullptr, &found);
  std::string runtime = takeString(found);
  // A successful call that yields an empty version string is still treated as "not installed".
  if (FAILED(hr) || runtime.empty()) {
    return std::unexpected(StartFailure{
        fmt::format("WebView2 runtime not installed ({})",
                    FAILED(hr) ? hresultText(hr) : std::string("no version found")),
        kRuntimeAdvice});
  }
  log::Infof("[shell] WebView2 runtime {}", runtime);
  return Loader{create};
}

// Runs `fn` on the UI thread at its next message.
void post(HWND window, std::function<void()> fn) {
  // The function goes to the heap because only a pointer fits in lParam. If PostMessageW fails, it
  // is deleted here and never runs, and the caller is not told.
  auto* heap = new std::function<void()>(std::move(fn));
  if (!PostMessageW(window, kRunMessage, 0, reinterpret_cast<LPARAM>(heap))) delete heap;
}

// Public Context methods may be called from any thread. They reach the window and web view either
// by posting to messages_ or, when they need a result, through onUi, which blocks the caller.
class WinShell final : public Context {
 public:
  // The constructing thread is recorded as the UI thread, so construction, Open and RunLoop must
  // all happen on the one thread that pumps messages. dispatcher_ reads options_.Bound after the
  // move, which works because options_ is declared first.
  WinShell(Options options, Loader loader)
      : options_(std::move(options)),
        loader_(loader),
        dispatcher_(options_.Bound),
        events_(std::string(kDeliverFn)),
        uiThread_(std::this_thread::get_id()),
        automation_(automation()) {}

  // Open must run before RunLoop: it creates messages_, which post() and onUi need as their
  // target.
  Status Open();
  Status RunLoop();

  // Context
  void Emit(std::string_view name, const Json& payload) override {
    // A flush is posted only when Push returns true. Otherwise this call schedules nothing.
    if (events_.Push(name, DumpJson(payload))) scheduleFlush();
  }
  Result<std::string> OpenFileDialog(const DialogOptions& o) override {
    // Blocks the calling thread until the user answers, because the dialog runs on the UI thread
    // through onUi.
    return dialog(Kind::Open, o);
  }
  Result<std::string> SaveFileDialog(const DialogOptions& o) override {
    return dialog(Kind::Save, o);
  }
  Result<std::string> DirectoryDialog(const DialogOptions& o) override {
    return dialog(Kind::Folder, o);
  }
  // Waits for the UI thread to apply the change, and does nothing when no window exists.
  void Minimise() override { show(SW_MINIMIZE); }
  void Maximise() override { show(SW_MAXIMIZE); }
  void Unmaximise() override { show(SW_RESTORE); }
  bool IsMaximised() override {
    // Reports false while the shell runs without a window.
    return onUi<bool>([this] { return window_ != nullptr && IsZoomed(window_) != FALSE; });
  }
  void Quit() override {
    // Posted even when called on the UI thread, so the window is still open when this returns.
    post(messages_, [this] { quit(); });
  }
  void RequestClose() override {
    post(messages_, [this] { askClose(); });
  }
  void Show() override {
    post(messages_, [this] { showWindow(); });
  }

 private:
  enum class Kind { Open, Save, Folder };
  enum class CloseChoice { Wait, Interrupt, Cancel };

  // On the UI thread, fn runs inline: waiting on a future there would block the very loop that
  // must run it. Elsewhere, the task is shared so the posted lambda keeps it alive. get() blocks
  // until the UI thread has run it, and it rethrows any exception fn threw.
  template <class T>
  T onUi(std::function<T()> fn) {
    if (std::this_thread::get_id() == uiThread_) return fn();
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(fn));
    auto result = task->get_future();
    post(messages_, [task] { (*task)(); });
    return result.get();
  }
  void show(int how) {
    onUi<bool>([this, how] {
      if (window_ != nullptr) ShowWindow(window_, how);
      return true;
    });
  }

  /// Makes the main window and starts its web view. UI thread.
  Status openWindow();
  /// Ends the message loop, closing the window if there is one. UI thread.
  void quit();
  /// Closes the window, asking first when tasks run or wait. UI thread.
  void askClose();
  // Prefers a task dialog with three labelled buttons and falls back to a Yes/No/Cancel message
  // box. Anything but Wait or Interrupt counts as Cancel.
  CloseChoice ask(int busy);
  /// Closes the web view and the window, the message loop going on, and quits once no task
  /// runs or waits any more. UI thread.
  void closeToBackground();
  /// Raises the window, or makes it anew after closeToBackground. UI thread.
  void showWindow();

  // Both window procedures find the shell through the pointer stored in GWLP_USERDATA at
  // WM_NCCREATE.
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK messageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  // Converts 96-DPI units to the window's DPI: 800 becomes 1200 at 144 DPI. It reads window_, so
  // it needs a window.
  int scaled(int px) const { return MulDiv(px, static_cast<int>(GetDpiForWindow(window_)), 96); }
  LRESULT hitTest(LPARAM lp);
  void fitView();

  void createEnvironment();
  void createController(ICoreWebView2Environment* env);
  void setupView();
  void serve(ICoreWebView2WebResourceRequestedEventArgs* args);
  void startFailed(StartFailure f);
  // Always posts, even from the UI thread, so the flush happens at a later message and never
  // inside the caller.
  void scheduleFlush() {
    post(messages_, [this] { flushEvents(); });
  }
  void flushEvents();
  void startDrag();
  Result<std::string> dialog(Kind kind, const DialogOptions& o);

  Options options_;
  const Loader loader_;
  // Built from options_.Bound and later passed to RouteWebMessage for every accepted page message.
  // Its object name and method names also go into the bridge script.
  Dispatcher dispatcher_;
  EventQueue events_;
  const std::thread::id uiThread_;
  const bool automation_;

  // Written once before any other thread starts: the target of post(), which outlives the
  // main window.
  HWND messages_ = nullptr;
  // UI thread only. Without a window (window_ null after closeToBackground) the program goes
  // on for its tasks, and kBusyTimer asks each second whether any is left.
  HWND window_ = nullptr;
  bool background_ = false;  // the window is being or has been closed to let tasks finish
  // Set by quit and again after the loop ends. Once set, quit, askClose and showWindow return at
  // once.
  bool quitting_ = false;
  bool asking_ = false;  // the close question is shown
  // env_ is released only by closeToBackground. controller_ and view_ are released at WM_DESTROY.
  // All three are made again after openWindow calls createEnvironment.
  Com<ICoreWebView2Environment> env_;
  Com<ICoreWebView2Controller> controller_;
  Com<ICoreWebView2> view_;
  // Set by startFailed. RunLoop returns it after the loop ends, so a start-up failure makes Run
  // fail.
  std::optional<Error> failed_;
};

// The message window is made before the main window so post() has a target before any other thread
// can call it.
Status WinShell::Open() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &WinShell::windowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.hIconSm = wc.hIcon;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kWindowClass;
  if (RegisterClassExW(&wc) == 0) return Fail(fmt::format("register window class: error {}", GetLastError()));
  WNDCLASSEXW mc{};
  mc.cbSize = sizeof(mc);
  mc.lpfnWndProc = &WinShell::messageProc;
  mc.hInstance = instance;
  mc.lpszClassName = kMessageClass;
  if (RegisterClassExW(&mc) == 0) return Fail(fmt::format("register message class: error {}", GetLastError()));
  // HWND_MESSAGE makes a window that is never shown and only receives messages. `this` reaches
  // messageProc as lpCreateParams.
  messages_ = CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              instance, this);
  if (messages_ == nullptr) return Fail(fmt::format("create the message window: error {}", GetLastError()));
  return openWindow();
}

// Runs once from Open and again from showWindow after closeToBackground. windowProc assigns
// window_ at WM_NCCREATE, before CreateWindowExW returns, so messages sent during creation already
// see it.
Status WinShell::openWindow() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // No caption: the page draws its own title bar. The sizing border stays for the edges.
  DWORD style = WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  // In frameless mode, WS_THICKFRAME keeps system resizing. WM_NCCALCSIZE removes the visible
  // frame and hitTest supplies the edges.
  style |= options_.Frameless ? (WS_POPUP | WS_THICKFRAME) : WS_OVERLAPPEDWINDOW;
  std::wstring title = wide(options_.Title);
  // The unscaled size is passed at first because scaled() needs an existing window to read its
  // DPI. The SetWindowPos below then applies the scaled size.
  window_ = CreateWindowExW(0, kWindowClass, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                            options_.Width, options_.Height, nullptr, nullptr, instance, this);
  if (window_ == nullptr) return Fail(fmt::format("create the window: error {}", GetLastError()));
  // Makes the system send WM_DROPFILES, which handle passes to TakeDroppedFiles.
  DragAcceptFiles(window_, TRUE);
  // The size asked for is in 96-DPI units; the monitor's scale applies.
  SetWindowPos(window_, nullptr, 0, 0, scaled(options_.Width), scaled(options_.Height),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
  // Only starts the asynchronous web view set-up, so openWindow reports success before any web
  // view exists. Later failures go through startFailed.
  createEnvironment();
  return {};
}

Status WinShell::RunLoop() {
  if (options_.Startup) {
    // Lives as long as the process: start-up may still be unpacking when the window closes.
    std::thread([this] { options_.Startup(*this); }).detach();
  }
  MSG msg;
  // GetMessageW returns 0 on WM_QUIT and -1 on error, and both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Marks the shell as ending before Shutdown runs. Any quit, askClose or showWindow reached from
  // there returns at once.
  quitting_ = true;
  if (options_.Shutdown) options_.Shutdown(*this);
  if (failed_) return Fail(*failed_);
  return {};
}

void WinShell::startFailed(StartFailure f) {
  // Logs the failure and, unless automation runs the program, shows it before quitting. failed_
  // then makes RunLoop return the error.
  failed_ = report(f);
  quit();
}

void WinShell::quit() {
  // Makes repeated calls harmless: only the first one destroys the window or posts WM_QUIT.
  if (quitting_) return;
  quitting_ = true;
  // Must be cleared before DestroyWindow, because WM_DESTROY posts the quit message only when
  // background_ is false.
  background_ = false;
  KillTimer(messages_, kBusyTimer);
  if (window_ != nullptr) {
    DestroyWindow(window_);  // WM_DESTROY ends the loop
  } else {
    // Without a window, no WM_DESTROY will come, so the loop is ended directly.
    PostQuitMessage(0);
  }
}

void WinShell::askClose() {
  // The modal dialog pumps messages, so a second WM_CLOSE or a posted RequestClose can arrive
  // while it is shown. asking_ keeps that from opening a second question.
  if (quitting_ || asking_ || window_ == nullptr) return;
  // A missing Busy callback counts as zero tasks, so the window closes without asking.
  const int busy = options_.Busy ? options_.Busy() : 0;
  // A scripted run has nobody to answer: it quits as it always did.
  if (busy == 0 || automation_) {
    quit();
    return;
  }
  asking_ = true;
  const CloseChoice choice = ask(busy);
  asking_ = false;
  // Cancel leaves everything as it was.
  if (choice == CloseChoice::Interrupt) {
    quit();
  } else if (choice == CloseChoice::Wait) {
    closeToBackground();
  }
}

WinShell::CloseChoice WinShell::ask(int busy) {
  const std::wstring title = wide(options_.Title);
  using i18n::Msg;
  const std::wstring text = wide(i18n::TrCount(Msg::TasksBusy, busy));
  const std::wstring waitText = wide(i18n::Tr(Msg::WaitThenQuit));
  const std::wstring interruptText = wide(i18n::Tr(Msg::InterruptAndQuit));
  const std::wstring cancelText = wide(i18n::Tr(Msg::Cancel));
  // Custom button ids, kept apart from IDCANCEL, which the third button and the dialog's
  // cancellation both use.
  enum { kWait = 100, kInterrupt = 101 };
  // Only the common controls of version 6, which the manifest asks for, have the task dialog.
  HMODULE controls = LoadLibraryW(L"comctl32.dll");
  auto taskDialog = controls == nullptr ? nullptr
                                        : reinterpret_cast<TaskDialogFn>(reinterpret_cast<void*>(
                                              GetProcAddress(controls, "TaskDialogIndirect")));
  if (taskDialog != nullptr) {
    const TASKDIALOG_BUTTON buttons[] = {
        {kWait, waitText.c_str()}, {kInterrupt, interruptText.c_str()}, {IDCANCEL, cancelText.c_str()}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof(config);
    config.hwndParent = window_;
    // Escape and the close box answer IDCANCEL.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = title.c_str();
    config.pszMainInstruction = text.c_str();
    config.cButtons = static_cast<UINT>(std::size(buttons));
    config.pButtons = buttons;
    // Enter alone therefore never closes the program.
    config.nDefaultButton = IDCANCEL;
    int pressed = IDCANCEL;
    // If the task dialog itself fails, control falls through to the message box.
    if (SUCCEEDED(taskDialog(&config, &pressed, nullptr, nullptr))) {
      return pressed == kWait        ? CloseChoice::Wait
             : pressed == kInterrupt ? CloseChoice::Interrupt
                                     : CloseChoice::Cancel;
    }
  }
  // The extra text is shown below the question. Yes maps to Wait, No to Interrupt, and Cancel, the
  // default, to Cancel.
  const std::wstring plain = text + L"\n\n" + wide(i18n::Tr(Msg::CloseChoicesPlain));
  switch (MessageBoxW(window_, plain.c_str(), title.c_str(),
                      MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON3)) {
    case IDYES:
      return CloseChoice::Wait;
    case IDNO:
      return CloseChoice::Interrupt;
    // Also covers a MessageBoxW failure, which returns 0.
    default:
      return CloseChoice::Cancel;
  }
}

void WinShell::closeToBackground() {
  if (window_ == nullptr) return;
  log::Info("[shell] window closed; waiting for the tasks to finish");
  // Must be set before DestroyWindow so WM_DESTROY keeps the loop running instead of posting
  // WM_QUIT.
  background_ = true;
  // events_ is told the page is gone before the view is destroyed.
  events_.SetGone(true);
  DestroyWindow(window_);  // WM_DESTROY closes the web view and keeps the loop
  // With the last reference to the environment gone, the browser processes end.
  env_ = {};
  // From now on, messageProc checks Busy each second and quits when it reaches zero.
  SetTimer(messages_, kBusyTimer, 1000, nullptr);
}

void WinShell::showWindow() {
  // Once quitting has begun, neither raising nor rebuilding the window is allowed.
  if (quitting_) return;
  if (window_ != nullptr) {
    if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
    SetForegroundWindow(window_);
    return;
  }
  // Stops the busy polling first, since a window will exist again and closing it goes back through
  // askClose.
  KillTimer(messages_, kBusyTimer);
  log::Info("[shell] window shown again");
  background_ = false;
  events_.SetGone(false);
  // openWindow fails here only if CreateWindowExW fails. A web view that fails later goes through
  // startFailed and quits.
  if (auto s = openWindow(); !s) {
    // The tasks go on; a later start may try again.
    log::Errorf("[shell] {}", s.error().message());
    // Restores the background state that closeToBackground set, including the timer, so the shell
    // still quits when the tasks end.
    background_ = true;
    events_.SetGone(true);
    SetTimer(messages_, kBusyTimer, 1000, nullptr);
  }
}

void WinShell::createEnvironment() {
  // The web view keeps its profile in a "webview" folder under the program's data directory.
  std::wstring data = platform::PathFromUtf8(platform::DataDir()).wstring() + L"\\webview";
  auto* options = new win::EnvironmentOptions(CW_WEBVIEW2_TARGET_VERSION, L"");
  auto scheme = wide(kScheme);
  std::wstring origin = scheme + L"://app";
  // Only the app origin of the custom scheme is listed as allowed for the registration.
  LPCWSTR origins[] = {origin.c_str()};
  auto registration = Com<ICoreWebView2CustomSchemeRegistration>::Adopt(
      new win::SchemeRegistration(scheme, {}));
  registration->SetAllowedOrigins(1, origins);
  ICoreWebView2CustomSchemeRegistration* list[] = {registration.Get()};
  options->SetCustomSchemeRegistrations(1, list);
  auto optionsRef = Com<ICoreWebView2EnvironmentOptions>::Adopt(options);

  // The window may be closed before the web view is ready: what is made for it then is let go.
  const HWND target = window_;
  auto done = MakeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                          ICoreWebView2Environment*>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [this, target](HRESULT hr, ICoreWebView2Environment* env) -> HRESULT {
        if (window_ != target) return S_OK;
        if (FAILED(hr) || env == nullptr) {
          startFailed({fmt::format("WebView2 runtime not usable: environment: {}", hresultText(hr)),
                       kRuntimeAdvice});
          return S_OK;
        }
        createController(env);
        return S_OK;
      });
  // A null browser folder means the installed runtime, and data is the user-data folder. A
  // synchronous failure is reported the same way as one reported to the handler.
  HRESULT hr = loader_.Create(nullptr, data.c_str(), optionsRef.Get(), done.Get());
  if (FAILED(hr)) {
    startFailed({fmt::format("WebView2 runtime not usable: environment: {}", hresultText(hr)),
                 kRuntimeAdvice});
  }
}

void WinShell::createController(ICoreWebView2Environment* env) {
  // The environment is only lent to the callback. The extra reference lets env_ keep it after the
  // callback returns.
  env->AddRef();
  // Stored before the controller exists, because serve and closeToBackground rely on env_.
  env_ = Com<ICoreWebView2Environment>::Adopt(env);
  const HWND target = window_;
  auto done = MakeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                          ICoreWebView2Controller*>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [this, target](HRESULT hr, ICoreWebView2Controller* controller) -> HRESULT {
        // A controller made for a window that is gone is closed at once, so its browser resources
        // do not linger.
        if (window_ != target) {
          if (controller != nullptr) controller->Close();
          return S_OK;
        }
        if (FAILED(hr) || controller == nullptr) {
          startFailed({fmt::format("WebView2 runtime not usable: controller: {}", hresultText(hr)),
                       kRuntimeAdvice});
          return S_OK;
        }
        controller->AddRef();
        controller_ = Com<ICoreWebView2Controller>::Adopt(controller);
        // Dropped files go past the web view to the window, which hands the page their paths.
        if (auto c4 = controller_.As<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4))
          c4->put_AllowExternalDrop(FALSE);
        controller_->get_CoreWebView2(view_.Put());
        setupView();
        return S_OK;
      });
  // The controller is created as a child of the current window, the same HWND that target holds.
  HRESULT hr = env_->CreateCoreWebView2Controller(window_, done.Get());
  if (FAILED(hr)) {
    startFailed({fmt::format("WebView2 runtime not usable: controller: {}", hresultText(hr)),
                 kRuntimeAdvice});
  }
}

// Settings and handlers are set before Navigate, so the first document already has the bridge
// script and every guard. fitView runs here because WM_SIZE messages that came before controller_
// existed were ignored.
void WinShell::setupView() {
  Com<ICoreWebView2Settings> settings;
  view_->get_Settings(settings.Put());
  if (settings) {
    // Dev tools and browser accelerator keys are on only under automation. The default context
    // menu is also allowed when options_.ContextMenu is set.
    settings->put_AreDevToolsEnabled(automation_);
    settings->put_AreDefaultContextMenusEnabled(automation_ || options_.ContextMenu);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_AreDefaultScriptDialogsEnabled(TRUE);
    if (auto s3 = settings.As<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
      s3->put_AreBrowserAcceleratorKeysEnabled(automation_);
    }
  }

  // No handler is ever removed, so one token is shared and overwritten by each registration.
  EventRegistrationToken token{};
  // Only requests for the app's own scheme are routed to serve.
  auto filter = wide(kScheme) + L"://*";
  view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  view_->add_WebResourceRequested(
      MakeHandler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                  ICoreWebView2WebResourceRequestedEventArgs*>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            serve(args);
            return S_OK;
          })
          .Get(),
      &token);

  view_->add_NavigationStarting(
      MakeHandler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                  ICoreWebView2NavigationStartingEventArgs*>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            LPWSTR raw = nullptr;
            args->get_Uri(&raw);
            std::string uri = takeString(raw);
            // Any navigation that IsPageUri rejects is cancelled and logged.
            if (!IsPageUri(uri)) {
              log::Errorf("[shell] navigation refused: {}", uri);
              args->put_Cancel(TRUE);
              return S_OK;
            }
            // A new document has no listeners yet: hold events until its bridge is ready.
            events_.SetReady(false);
            return S_OK;
          })
          .Get(),
      &token);

  // Frames and downloads would bring other content in or write files behind the page's back.
  view_->add_FrameNavigationStarting(
      MakeHandler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                  ICoreWebView2NavigationStartingEventArgs*>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            LPWSTR raw = nullptr;
            args->get_Uri(&raw);
            log::Errorf("[shell] frame navigation refused: {}", takeString(raw));
            args->put_Cancel(TRUE);
            return S_OK;
          })
          .Get(),
      &token);
  // Without ICoreWebView2_4, downloads are not intercepted here.
  if (auto view4 = view_.As<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
    view4->add_DownloadStarting(
        MakeHandler<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                    ICoreWebView2DownloadStartingEventArgs*>(
            IID_ICoreWebView2DownloadStartingEventHandler,
            [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
              log::Error("[shell] download refused");
              args->put_Cancel(TRUE);
              args->put_Handled(TRUE);
              return S_OK;
            })
            .Get(),
        &token);
  }

  view_->add_NewWindowRequested(
      MakeHandler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                  ICoreWebView2NewWindowRequestedEventArgs*>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            LPWSTR raw = nullptr;
            args->get_Uri(&raw);
            log::Errorf("[shell] new window refused: {}", takeString(raw));
            args->put_Handled(TRUE);  // handled, and no window made
            return S_OK;
          })
          .Get(),
      &token);

  view_->add_WebMessageReceived(
      MakeHandler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                  ICoreWebView2WebMessageReceivedEventArgs*>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            LPWSTR raw = nullptr;
            // Only the page's own document speaks to the bridge, never a frame or a page
            // navigated elsewhere.
            std::string source;
            // If get_Source fails, source stays empty and IsPageUri judges the empty string.
            if (SUCCEEDED(args->get_Source(&raw))) source = takeString(raw);
            // takeString has already freed the old buffer, so the pointer is cleared before it is
            // reused.
            raw = nullptr;
            if (!IsPageUri(source)) {
              log::Errorf("[shell] bridge message from {} ignored", source);
              return S_OK;
            }
            std::string text;
            // TryGetWebMessageAsString fails when the page posted a non-string value. The JSON
            // text is then taken instead.
            if (SUCCEEDED(args->TryGetWebMessageAsString(&raw))) {
              text = takeString(raw);
            } else if (SUCCEEDED(args->get_WebMessageAsJson(&raw))) {
              text = takeString(raw);  // not a string: refused by the router as malformed
            }
            // Hooks are built afresh for each message and only capture this.
            ChannelHooks hooks;
            hooks.Ready = [this] {
              if (events_.SetReady(true)) scheduleFlush();
            };
            hooks.Drag = [this] { startDrag(); };
            // May be called from any thread. The JSON is converted first, and view_ is checked
            // when the posted function runs, because the view may be gone by then.
            hooks.Post = [this](std::string json) {
              post(messages_, [this, json = wide(json)] {
                if (view_) view_->PostWebMessageAsJson(json.c_str());
              });
            };
            RouteWebMessage(dispatcher_, text, hooks);
            return S_OK;
          })
          .Get(),
      &token);

  view_->add_WindowCloseRequested(
      MakeHandler<ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>(
          IID_ICoreWebView2WindowCloseRequestedEventHandler,
          [this](ICoreWebView2*, IUnknown*) -> HRESULT {
            // Goes straight to Quit without askClose, so a page's window.close() never raises the
            // busy question.
            Quit();
            return S_OK;
          })
          .Get(),
      &token);

  view_->add_ProcessFailed(
      MakeHandler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                  ICoreWebView2ProcessFailedEventArgs*>(
          IID_ICoreWebView2ProcessFailedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            args->get_ProcessFailedKind(&kind);
            log::Errorf("[shell] web process failed (kind {}); reloading the page",
                        static_cast<int>(kind));
            // If the browser process has exited, the shell ends with the runtime advice. For other
            // failure kinds, the start page is loaded again.
            if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
              startFailed({"WebView2 browser process ended", kRuntimeAdvice});
            } else {
              view_->Navigate(wide(kStartUri).c_str());
            }
            return S_OK;
          })
          .Get(),
      &token);

  // Built from the dispatcher's object name and method names, with "windows" as the platform
  // argument. It is injected into every new document.
  std::wstring script = wide(BridgeScript(dispatcher_.ObjectName(), dispatcher_.MethodNames(),
                                          "windows"));
  view_->AddScriptToExecuteOnDocumentCreated(script.c_str(), nullptr);
  fitView();
  // The view is made visible only after its bounds are set.
  controller_->put_IsVisible(TRUE);
  view_->Navigate(wide(kStartUri).c_str());
}

// Maps each app-scheme request to an asset. The answer is a 404 when the path cannot be mapped,
// when no Asset callback exists, or when the callback returns nothing. Otherwise it is a 200 with
// the asset's MIME type, the content security policy and no caching.
void WinShell::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  Com<ICoreWebView2WebResourceRequest> request;
  args->get_Request(request.Put());
  // Without a request, no response is set and the web view handles the request itself.
  if (!request) return;
  LPWSTR raw = nullptr;
  request->get_Uri(&raw);
  std::string uri = takeString(raw);
  auto file = AssetPathOfUri(uri);
  std::optional<std::string_view> data;
  if (file && options_.Asset) data = options_.Asset(*file);

  Com<ICoreWebView2WebResourceResponse> response;
  if (!data) {
    log::Errorf("[shell] not found: {}", uri);
    env_->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", response.Put());
  } else {
    auto stream = Com<IStream>::Adopt(SHCreateMemStream(
        reinterpret_cast<const BYTE*>(data->data()), static_cast<UINT>(data->size())));
    // Headers are separated by CRLF. Every asset carries the same content security policy, and
    // no-store keeps the web view from serving an old copy.
    std::wstring headers = L"Content-Type: " + wide(MimeType(*file)) +
                           L"\r\nContent-Security-Policy: " + wide(kContentSecurityPolicy) +
                           L"\r\nCache-Control: no-store";
    env_->CreateWebResourceResponse(stream.Get(), 200, L"OK", headers.c_str(), response.Put());
  }
  // A response is set only if the environment created one.
  if (response) args->put_Response(response.Get());
}

void WinShell::flushEvents() {
  // An empty script stops the chain of flushes. With three batches queued, three messages each run
  // one script, and the fourth finds nothing and stops.
  std::string script = events_.TakeScript();
  if (script.empty() || !view_) return;
  view_->ExecuteScript(wide(script).c_str(), nullptr);
  scheduleFlush();  // one batch per message, so input and drawing go on between batches
}

void WinShell::startDrag() {
  post(messages_, [this] {
    // The button may be up by the time the message arrives: a move would then stick.
    if (window_ == nullptr || (GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0) return;
    // Releasing the web view's mouse capture and sending a caption click makes the system start
    // its move loop. SendMessageW returns once the move ends.
    ReleaseCapture();
    SendMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
  });
}

void WinShell::fitView() {
  // Without a controller or a window there is nothing to fit. WM_SIZE can arrive before the
  // controller exists.
  if (!controller_ || window_ == nullptr) return;
  RECT r;
  GetClientRect(window_, &r);
  // Uncovered edges of the client area answer hit tests as the resize border.
  if (options_.Frameless && !IsZoomed(window_)) InflateRect(&r, -scaled(kBorder), -scaled(kBorder));
  controller_->put_Bounds(r);
}

LRESULT WinShell::hitTest(LPARAM lp) {
  // Screen coordinates, read as signed shorts so points on monitors left of or above the primary
  // one stay negative.
  POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
  RECT r;
  GetWindowRect(window_, &r);
  // A maximised window offers no resize edges.
  if (IsZoomed(window_)) return HTCLIENT;
  const int b = scaled(kBorder);
  // With r.left = 100 and b = 5, x from 100 to 104 is the left edge and x = 105 is client area.
  const bool left = p.x < r.left + b, right = p.x >= r.right - b;
  const bool top = p.y < r.top + b, bottom = p.y >= r.bottom - b;
  // Corners are tested first so diagonal resizing wins where two edges meet.
  if (top && left) return HTTOPLEFT;
  if (top && right) return HTTOPRIGHT;
  if (bottom && left) return HTBOTTOMLEFT;
  if (bottom && right) return HTBOTTOMRIGHT;
  if (left) return HTLEFT;
  if (right) return HTRIGHT;
  if (top) return HTTOP;
  if (bottom) return HTBOTTOM;
  return HTCLIENT;
}

LRESULT CALLBACK WinShell::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // WM_NCCREATE is the first message to carry lpCreateParams. Earlier messages, such as the first
  // WM_GETMINMAXINFO, find no shell and go to DefWindowProcW.
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    // Sets window_ during creation so handle and scaled() already have the window.
    static_cast<WinShell*>(create->lpCreateParams)->window_ = hwnd;
  }
  auto* shell = reinterpret_cast<WinShell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (shell == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  return shell->handle(hwnd, msg, wp, lp);
}

LRESULT CALLBACK WinShell::messageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* shell = reinterpret_cast<WinShell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (shell != nullptr && msg == kRunMessage) {
    // The unique_ptr frees the function even if running it throws.
    std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(lp));
    (*fn)();
    return 0;
  }
  if (shell != nullptr && msg == WM_TIMER && wp == kBusyTimer) {
    // With no Busy callback, the first tick quits.
    if (!shell->options_.Busy || shell->options_.Busy() == 0) {
      log::Info("[shell] no task runs or waits any more; quitting");
      shell->quit();
    }
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT WinShell::handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      // The window manager's close (Alt+F4, the taskbar) asks first, as the page's button does.
      askClose();
      return 0;
    case WM_NCCALCSIZE:
      // The whole window is client area: no caption, and the border is the page's edge.
      if (wp == TRUE && options_.Frameless) return 0;
      break;
    case WM_NCHITTEST:
      if (options_.Frameless) return hitTest(lp);
      break;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      // The minimum size is given in 96-DPI units and scaled to the window's DPI.
      info->ptMinTrackSize.x = scaled(options_.MinWidth);
      info->ptMinTrackSize.y = scaled(options_.MinHeight);
      // A captionless window would otherwise maximise over the whole monitor, taskbar included.
      MONITORINFO monitor{};
      monitor.cbSize = sizeof(monitor);
      if (GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) {
        // The maximised position is relative to the monitor's top-left corner. On a 1920×1080
        // monitor with a 40-pixel taskbar at the bottom, this gives position (0,0) and size
        // 1920×1040.
        info->ptMaxPosition.x = monitor.rcWork.left - monitor.rcMonitor.left;
        info->ptMaxPosition.y = monitor.rcWork.top - monitor.rcMonitor.top;
        info->ptMaxSize.x = monitor.rcWork.right - monitor.rcWork.left;
        info->ptMaxSize.y = monitor.rcWork.bottom - monitor.rcWork.top;
      }
      return 0;
    }
    case WM_DPICHANGED: {
      auto* suggested = reinterpret_cast<RECT*>(lp);
      // Applying the suggested rectangle resizes the window for the new DPI. The WM_SIZE that
      // follows refits the view.
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      fitView();
      return 0;
    case WM_MOVE:
      // Tells the web view its window has moved.
      if (controller_) controller_->NotifyParentWindowPositionChanged();
      return 0;
    case WM_SETFOCUS:
      // Hands keyboard focus on to the web view whenever the window receives it.
      if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_DROPFILES:
      TakeDroppedFiles(reinterpret_cast<HDROP>(wp), GetDpiForWindow(hwnd), *this);
      return 0;
    case WM_DESTROY:
      // Closes and releases the web view for this window. The message loop ends only when the
      // window was not closed to the background.
      if (controller_) controller_->Close();
      controller_ = {};
      view_ = {};
      if (!background_) PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      // WM_NCDESTROY is the last message a window receives, so window_ is cleared only after
      // WM_DESTROY has used it.
      window_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

Result<std::string> WinShell::dialog(Kind kind, const DialogOptions& o) {
  // The lambda captures kind and o by reference. onUi returns only after it has run, so both
  // outlive it.
  return onUi<Result<std::string>>([&]() -> Result<std::string> {
    Com<IFileDialog> dlg;
    // Folder picking uses the open dialog, with FOS_PICKFOLDERS added below.
    const CLSID& clsid = kind == Kind::Save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog;
    const IID& iid = kind == Kind::Save ? IID_IFileSaveDialog : IID_IFileOpenDialog;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid,
                                  reinterpret_cast<void**>(dlg.Put()));
    if (FAILED(hr)) return Fail(fmt::format("open the file dialog: {}", hresultText(hr)));

    FILEOPENDIALOGOPTIONS flags = 0;
    // The dialog's default options are kept, and the shell's own flags are added on top.
    dlg->GetOptions(&flags);
    flags |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR | FOS_PATHMUSTEXIST;
    if (kind == Kind::Open) flags |= FOS_FILEMUSTEXIST;
    if (kind == Kind::Save) flags |= FOS_OVERWRITEPROMPT;
    if (kind == Kind::Folder) flags |= FOS_PICKFOLDERS;
    dlg->SetOptions(flags);
    if (!o.Title.empty()) dlg->SetTitle(wide(o.Title).c_str());

    auto filters = WindowsFilters(o.Filters);
    std::vector<std::wstring> texts;
    texts.reserve(filters.size() * 2);
    // specs is filled only after texts is complete, so no growth of texts can move the strings its
    // pointers refer to.
    std::vector<COMDLG_FILTERSPEC> specs;
    for (const auto& f : filters) {
      texts.push_back(wide(f.Name));
      texts.push_back(wide(f.Spec));
    }
    for (std::size_t i = 0; i < filters.size(); ++i) {
      specs.push_back(COMDLG_FILTERSPEC{texts[2 * i].c_str(), texts[2 * i + 1].c_str()});
    }
    if (kind != Kind::Folder && !specs.empty()) {
      dlg->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
      // File type indexes are 1-based, so this selects the first filter.
      dlg->SetFileTypeIndex(1);
      // The dialog then appends the selected type's extension itself, before its overwrite
      // prompt, so the prompt is about the final name.
      if (auto ext = DefaultExtension(filters.front().Spec); !ext.empty()) {
        dlg->SetDefaultExtension(wide(ext).c_str());
      }
    }
    if (kind == Kind::Save && !o.DefaultName.empty()) dlg->SetFileName(wide(o.DefaultName).c_str());

    hr = dlg->Show(window_);
    // Cancelling returns an empty path rather than an error.
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::string();
    if (FAILED(hr)) return Fail(fmt::format("file dialog: {}", hresultText(hr)));
    Com<IShellItem> item;
    if (FAILED(dlg->GetResult(item.Put())) || !item) return Fail("file dialog gave no result");
    LPWSTR raw = nullptr;
    // Fails for items that have no file-system path.
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &raw))) {
      return Fail("the chosen item is not a local file");
    }
    std::string path = takeString(raw);
    if (kind == Kind::Save && !filters.empty()) {
      UINT index = 0;
      dlg->GetFileTypeIndex(&index);
      // The index is 1-based: with three filters, index 2 picks filters[1]. An index outside
      // 1..size leaves the path unchanged.
      if (index >= 1 && index <= filters.size()) {
        std::string completed = WithFilterExtension(path, filters[index - 1].Spec, "\\/");
        if (completed != path) {
          // The name changed after the dialog's own check: ask about the final name too.
          std::wstring w = wide(completed);
          if (GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES) {
            std::wstring q = wide(i18n::Tr(i18n::Msg::SaveAsQuestion, completed));
            if (MessageBoxW(window_, q.c_str(), wide(i18n::Tr(i18n::Msg::SaveAsTitle)).c_str(),
                            MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) {
              return std::string();
            }
          }
          path = std::move(completed);
        }
      }
    }
    return path;
  });
}

}  // namespace

Status Run(Options options) {
  // The UI thread becomes a single-threaded COM apartment, which the web view and the shell file
  // dialogs use.
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) return Fail(fmt::format("initialise COM: {}", hresultText(hr)));
  auto loader = loadWebView();
  // A missing loader or runtime is reported before any window exists, and Run fails.
  if (!loader) return Fail(report(loader.error()));
  // Lives until the process ends: request and start-up threads may outlast the message loop.
  auto* shell = new WinShell(std::move(options), *loader);
  // If the window cannot be made, Run returns without starting the message loop.
  if (auto s = shell->Open(); !s) return s;
  return shell->RunLoop();
}

}  // namespace cw::shell
