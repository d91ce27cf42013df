// One program per user and data folder on Windows: a named pipe that only this user may open,
// which later starts write the show message into.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <sddl.h>

#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/fs.hpp"
#include "platform/instance.hpp"

namespace cw::platform {
namespace {

// Longer than the show message, so that a longer one is seen as such and refused.
constexpr DWORD kMaxMessage = 64;
// How long one connection may take to say what it has to say, and a later start to get through.
constexpr DWORD kTimeoutMs = 2000;

std::wstring pipeName(const std::string& address) { return PathFromUtf8(address).wstring(); }

Error lastError(std::string_view what) {
  return Error(fmt::format("{}: error {}", what, GetLastError()));
}

// A descriptor that grants this user everything and nobody else anything, administrators of
// other accounts included; freed with LocalFree.
Result<PSECURITY_DESCRIPTOR> ownerOnly() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return Fail(lastError("token"));
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  LPWSTR sid = nullptr;
  const bool ok = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
                  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid);
  CloseHandle(token);
  if (!ok) return Fail(lastError("user of the process"));
  std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(sid) + L")";
  LocalFree(sid);
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                            nullptr))
    return Fail(lastError("security descriptor"));
  return sd;
}

class PipeListener final : public InstanceListener {
 public:
  PipeListener(HANDLE pipe, std::wstring name)
      : pipe_(pipe),
        name_(std::move(name)),
        stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        io_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  ~PipeListener() override {
    SetEvent(stop_);
    if (thread_.joinable()) thread_.join();
    CloseHandle(pipe_);
    CloseHandle(stop_);
    CloseHandle(io_);
  }

  Status Serve(std::function<void()> onShow) override {
    if (stop_ == nullptr || io_ == nullptr) return Fail("pipe events could not be made");
    try {
      thread_ = std::thread([this, onShow = std::move(onShow)] { serve(onShow); });
    } catch (const std::system_error& e) {
      return Fail(fmt::format("start thread: {}", e.code().message()));
    }
    return {};
  }

 private:
  // Waits for the pending operation on the pipe, for at most `ms`; false when it was given up
  // (stopped or too late), and then it is cancelled.
  bool await(OVERLAPPED& ov, DWORD ms) {
    HANDLE events[] = {stop_, io_};
    if (WaitForMultipleObjects(2, events, FALSE, ms) == WAIT_OBJECT_0 + 1) return true;
    CancelIo(pipe_);
    DWORD n = 0;
    GetOverlappedResult(pipe_, &ov, &n, TRUE);
    return false;
  }

  bool stopped() const { return WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0; }

  void serve(const std::function<void()>& onShow) {
    while (!stopped()) {
      OVERLAPPED ov{};
      ov.hEvent = io_;
      ResetEvent(io_);
      if (!ConnectNamedPipe(pipe_, &ov)) {
        // ERROR_PIPE_CONNECTED and ERROR_NO_DATA: a writer came before this call (and, with the
        // latter, went again); what it wrote is still there to read.
        const DWORD err = GetLastError();
        if (err == ERROR_IO_PENDING) {
          if (!await(ov, INFINITE)) return;
        } else if (err != ERROR_PIPE_CONNECTED && err != ERROR_NO_DATA) {
          DisconnectNamedPipe(pipe_);
          Sleep(100);
          continue;
        }
      }
      const bool show = readMessage() == kShowMessage;
      DisconnectNamedPipe(pipe_);
      if (show) onShow();
    }
  }

  // What one connection carries up to its end; "" when it says more than a message can be, or
  // does not finish in time.
  std::string readMessage() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    std::string got;
    char buf[kMaxMessage + 1];
    for (;;) {
      OVERLAPPED ov{};
      ov.hEvent = io_;
      ResetEvent(io_);
      if (!ReadFile(pipe_, buf, sizeof(buf), nullptr, &ov)) {
        const DWORD err = GetLastError();
        if (err == ERROR_BROKEN_PIPE) return got;  // the writer is done
        if (err != ERROR_IO_PENDING) return "";
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !await(ov, static_cast<DWORD>(left.count()))) return "";
      }
      DWORD n = 0;
      if (!GetOverlappedResult(pipe_, &ov, &n, FALSE))
        return GetLastError() == ERROR_BROKEN_PIPE ? got : "";
      got.append(buf, n);
      if (got.size() > kMaxMessage) return "";
    }
  }

  const HANDLE pipe_;
  const std::wstring name_;
  const HANDLE stop_;   // set once, by the destructor
  const HANDLE io_;     // serving thread only
  std::thread thread_;  // set once by Serve, joined by the destructor
};

}  // namespace

std::string InstanceAddress() {
  std::wstring user(256, L'\0');
  DWORD size = static_cast<DWORD>(user.size());
  if (GetUserNameW(user.data(), &size) && size > 0) {
    user.resize(size - 1);  // the count includes the final null
  } else {
    user.clear();
  }
  return "\\\\.\\pipe\\" + InstanceName(PathToUtf8(user), DataDir());
}

Result<bool> SendInstanceMessage(const std::string& address, std::string_view message) {
  const std::wstring name = pipeName(address);
  HANDLE pipe = INVALID_HANDLE_VALUE;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  for (;;) {
    pipe = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) break;
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND) return false;
    // The one instance of the pipe is busy with another start's message.
    if (err != ERROR_PIPE_BUSY || std::chrono::steady_clock::now() > deadline)
      return Fail(lastError(fmt::format("open {}", address)));
    WaitNamedPipeW(name.c_str(), kTimeoutMs);
  }
  // The window the program shows in answer may then come to the front.
  ULONG server = 0;
  if (GetNamedPipeServerProcessId(pipe, &server)) AllowSetForegroundWindow(server);
  bool sent = true;
  while (sent && !message.empty()) {
    DWORD n = 0;
    sent = WriteFile(pipe, message.data(), static_cast<DWORD>(message.size()), &n, nullptr) != 0;
    message.remove_prefix(n);
  }
  if (!sent) {
    Error why = lastError(fmt::format("write to {}", address));
    CloseHandle(pipe);
    return Fail(why);
  }
  CloseHandle(pipe);
  return true;
}

Result<InstanceClaim> ClaimInstance(const std::string& address) {
  const std::wstring name = pipeName(address);
  auto sd = ownerOnly();
  if (!sd) return Fail(sd.error());
  SECURITY_ATTRIBUTES sa{sizeof(sa), *sd, FALSE};
  // A pipe ends with the process that made it: no crashed program leaves one behind.
  for (int attempt = 0; attempt < 3; ++attempt) {
    HANDLE pipe = CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
        kMaxMessage + 1, 0, &sa);
    if (pipe != INVALID_HANDLE_VALUE) {
      LocalFree(*sd);
      InstanceClaim claim;
      claim.Listener = std::make_unique<PipeListener>(pipe, name);
      return claim;
    }
    // A taken name fails for the first-instance flag, or for want of a free instance.
    const DWORD taken = GetLastError();
    if (taken != ERROR_ACCESS_DENIED && taken != ERROR_PIPE_BUSY) {
      Error why = lastError(fmt::format("create {}", address));
      LocalFree(*sd);
      return Fail(why);
    }
    // Another program holds the name.
    auto sent = SendInstanceMessage(address, kShowMessage);
    if (!sent || *sent) {
      LocalFree(*sd);
      if (!sent) return Fail(sent.error());
      InstanceClaim claim;
      claim.Handed = true;
      return claim;
    }
  }
  LocalFree(*sd);
  return Fail(fmt::format("claim {}: taken and released again and again", address));
}

}  // namespace cw::platform
