// Windows keeps a wake request per thread: WhenDone makes every call from one thread that
// lives as long as it does.
#include <windows.h>
#include <powrprof.h>

#include <fmt/format.h>

#include <utility>

#include "power/system.hpp"

namespace cw::power {
namespace {

Error lastError(std::string_view what) { return Error(fmt::format("{} failed: error {}", what, GetLastError())); }

// Both sleeping and shutting down need the shutdown privilege switched on in our token.
Status enableShutdownPrivilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
    return Fail(lastError("OpenProcessToken"));
  TOKEN_PRIVILEGES tp{};
  tp.PrivilegeCount = 1;
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  Status out;
  if (!LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &tp.Privileges[0].Luid)) {
    out = Fail(lastError("LookupPrivilegeValue"));
  } else if (!AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr) ||
             GetLastError() == ERROR_NOT_ALL_ASSIGNED) {
    out = Fail(lastError("AdjustTokenPrivileges"));
  }
  CloseHandle(token);
  return out;
}

class WindowsSystem final : public System {
 public:
  explicit WindowsSystem(std::function<void()> quit) : quit_(std::move(quit)) {}
  ~WindowsSystem() override { Release(); }

  Status Inhibit(const std::string&) override {
    if (SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) == 0)
      return Fail(lastError("SetThreadExecutionState"));
    held_ = true;
    return {};
  }
  void Release() override {
    if (held_) SetThreadExecutionState(ES_CONTINUOUS);
    held_ = false;
  }
  Status Suspend() override {
    if (auto p = enableShutdownPrivilege(); !p) return p;
    if (!SetSuspendState(FALSE, FALSE, FALSE)) return Fail(lastError("SetSuspendState"));
    return {};
  }
  Status PowerOff() override {
    if (auto p = enableShutdownPrivilege(); !p) return p;
    if (!ExitWindowsEx(EWX_POWEROFF, SHTDN_REASON_MAJOR_OTHER | SHTDN_REASON_MINOR_OTHER |
                                         SHTDN_REASON_FLAG_PLANNED))
      return Fail(lastError("ExitWindowsEx"));
    return {};
  }
  void Quit() override {
    if (quit_) quit_();
  }

 private:
  const std::function<void()> quit_;
  bool held_ = false;  // only the WhenDone thread uses this object
};

}  // namespace

std::unique_ptr<System> NewSystem(std::function<void()> quit) {
  return std::make_unique<WindowsSystem>(std::move(quit));
}

}  // namespace cw::power
