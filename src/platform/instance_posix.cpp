// One program per user and data folder on Linux: a Unix domain socket that later starts connect
// to, write the show message into, and leave.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/fs.hpp"
#include "platform/instance.hpp"

namespace cw::platform {
namespace {

// Longer than the show message, so that a longer one is seen as such and refused.
constexpr std::size_t kMaxMessage = 64;
// How long one connection may take to say what it has to say, and a later start to get through.
constexpr int kTimeoutMs = 2000;

std::string errnoText(int err) {
  std::string s = std::strerror(err);
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

Result<sockaddr_un> socketAddress(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(a.sun_path))
    return Fail(fmt::format("socket path unusable (empty or too long): {}", path));
  std::memcpy(a.sun_path, path.data(), path.size());
  return a;
}

const sockaddr* asAddress(const sockaddr_un& a) { return reinterpret_cast<const sockaddr*>(&a); }

void setTimeout(int fd, int option) {
  timeval tv{kTimeoutMs / 1000, (kTimeoutMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof(tv));
}

// The connected descriptor, or -1 with errno set.
int connectTo(const sockaddr_un& a) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A program that stopped taking connections must not hold this start for good.
  setTimeout(fd, SO_SNDTIMEO);
  if (::connect(fd, asAddress(a), sizeof(a)) == 0) return fd;
  const int err = errno;
  ::close(fd);
  errno = err;
  return -1;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool fromThisUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// What one connection carries up to its end; "" when it says more than a message can be, or
// does not finish in time.
std::string readMessage(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  std::string got;
  char buf[kMaxMessage + 1];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
    ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "";
    if (n == 0) return got;
    got.append(buf, static_cast<std::size_t>(n));
    if (got.size() > kMaxMessage) return "";
  }
}

class PosixListener final : public InstanceListener {
 public:
  PosixListener(int fd, std::string path, ino_t inode)
      : fd_(fd), path_(std::move(path)), inode_(inode) {}

  ~PosixListener() override {
    // Only the file this listener made: after a crash a later program may have put its own there.
    struct stat st{};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_) ::unlink(path_.c_str());
    ::shutdown(fd_, SHUT_RDWR);  // ends the accept the serving thread waits in
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }

  Status Serve(std::function<void()> onShow) override {
    try {
      thread_ = std::thread([this, onShow = std::move(onShow)] { serve(onShow); });
    } catch (const std::system_error& e) {
      return Fail(fmt::format("start thread: {}", e.code().message()));
    }
    return {};
  }

 private:
  void serve(const std::function<void()>& onShow) {
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          continue;
        }
        return;  // shut down
      }
      const bool show = fromThisUser(c) && readMessage(c) == kShowMessage;
      ::close(c);
      if (show) onShow();
    }
  }

  const int fd_;
  const std::string path_;
  const ino_t inode_;
  std::thread thread_;  // set once by Serve, joined by the destructor
};

// The listener, or nullptr when another start bound the address first.
Result<std::unique_ptr<InstanceListener>> listenAt(const sockaddr_un& a, const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(fmt::format("socket: {}", errnoText(errno)));
  if (::bind(fd, asAddress(a), sizeof(a)) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EADDRINUSE) return nullptr;
    return Fail(fmt::format("bind {}: {}", path, errnoText(err)));
  }
  // Listening at once keeps short the time in which a simultaneous start finds the file but
  // no listener, and takes it for a crashed program's.
  struct stat st{};
  if (::listen(fd, 8) != 0 || ::lstat(path.c_str(), &st) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    ::close(fd);
    return Fail(fmt::format("listen {}: {}", path, errnoText(err)));
  }
  // Others may not even connect; the peer's user is checked again on every connection.
  ::chmod(path.c_str(), 0600);
  return std::make_unique<PosixListener>(fd, path, st.st_ino);
}

}  // namespace

std::string InstanceAddress() {
  const std::string name = InstanceName(std::to_string(::geteuid()), DataDir()) + ".sock";
  auto runtime = GetEnv("XDG_RUNTIME_DIR");
  if (runtime && !runtime->empty() && IsAbsPath(*runtime)) return JoinPath({*runtime, name});
  return JoinPath({DataDir(), name});
}

Result<bool> SendInstanceMessage(const std::string& address, std::string_view message) {
  auto a = socketAddress(address);
  if (!a) return Fail(a.error());
  int fd = connectTo(*a);
  if (fd < 0) {
    if (errno == ENOENT || errno == ECONNREFUSED) return false;
    return Fail(fmt::format("connect {}: {}", address, errnoText(errno)));
  }
  const bool sent = writeAll(fd, message);
  const int err = errno;
  ::close(fd);
  if (!sent) return Fail(fmt::format("send to {}: {}", address, errnoText(err)));
  return true;
}

Result<InstanceClaim> ClaimInstance(const std::string& address) {
  auto a = socketAddress(address);
  if (!a) return Fail(a.error());
  const auto slash = address.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto made = MakeDirs(address.substr(0, slash), 0700); !made) return Fail(made.error());
  }
  // A start that loses the race for the address to a simultaneous one tries again as a client.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto sent = SendInstanceMessage(address, kShowMessage);
    if (!sent) return Fail(sent.error());
    if (*sent) {
      InstanceClaim claim;
      claim.Handed = true;
      return claim;
    }
    // Nobody listens: whatever file is there was left by a program that ended without tidying.
    ::unlink(address.c_str());
    auto listener = listenAt(*a, address);
    if (!listener) return Fail(listener.error());
    if (*listener) {
      InstanceClaim claim;
      claim.Listener = std::move(*listener);
      return claim;
    }
  }
  return Fail(fmt::format("claim {}: taken and released again and again", address));
}

}  // namespace cw::platform
