#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <mutex>
#include <optional>

#include "platform/process.hpp"

extern char** environ;

namespace cw::platform {

namespace {

// Errors read "no such file or directory", like the rest of our messages.
std::string errnoText(int err) {
  const char* d = ::strerrordesc_np(err);
  std::string s = d != nullptr ? d : fmt::format("errno {}", err);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

std::string signalText(int sig) {
  const char* d = ::sigdescr_np(sig);
  std::string s = d != nullptr ? d : fmt::format("signal {}", sig);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return "signal: " + s;
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

struct Process::Impl {
  explicit Impl(Capture c) : capture(c) {}
  const Capture capture;
  // Both ends belong to the thread that drives the process (OpenPipe, Start, Read, ClosePipe).
  int readFd = -1;
  int writeFd = -1;
  // Capture::Separate only; ReadError may read errReadFd from a second thread.
  int errReadFd = -1;
  int errWriteFd = -1;

  std::mutex mu;
  bool low = false;              // set before Start
  pid_t pid = -1;                // guarded by mu
  bool reaped = false;           // guarded by mu
  std::optional<Status> result;  // guarded by mu
};

Process::Process(Capture capture) : impl_(std::make_unique<Impl>(capture)) {}

void Process::LowerPriority() { impl_->low = true; }

Process::~Process() {
  bool running = false;
  {
    std::lock_guard lock(impl_->mu);
    running = impl_->pid > 0 && !impl_->reaped;
  }
  if (running) {
    Kill();
    (void)Wait();
  }
  closeFd(impl_->readFd);
  closeFd(impl_->writeFd);
  closeFd(impl_->errReadFd);
  closeFd(impl_->errWriteFd);
}

Status Process::OpenPipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Fail(errnoText(errno));
  impl_->readFd = fds[0];
  impl_->writeFd = fds[1];
  if (impl_->capture == Capture::Separate) {
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      int err = errno;
      closeFd(impl_->readFd);
      closeFd(impl_->writeFd);
      return Fail(errnoText(err));
    }
    impl_->errReadFd = fds[0];
    impl_->errWriteFd = fds[1];
  }
  return {};
}

namespace {

// The child's side of Start, between vfork and exec: it shares our memory, so it only makes
// system calls, writes nothing of ours and never returns. Reports a failure as its errno on
// `report` and ends.
[[noreturn]] void execChild(const char* program, char* const* argv, Capture capture, int writeFd,
                            int errWriteFd, int report, pid_t parent, bool low) {
  auto fail = [report] {
    int err = errno;
    ssize_t n = ::write(report, &err, sizeof err);
    (void)n;
    ::_exit(127);
  };
  // Tied to our life: the child is killed when the program (or the starting thread) ends.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
  if (::getppid() != parent) ::_exit(127);  // the parent died before the tie was made
  // A group of its own, so a pause stops whatever the child starts as well.
  if (::setpgid(0, 0) != 0) fail();
  // Before exec, so every thread the tool starts inherits it.
  if (low) (void)::setpriority(PRIO_PROCESS, 0, 10);
  // Default signal handling and nothing blocked, whatever this process has set up for itself;
  // Start blocked everything so that none of our handlers runs here.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) (void)::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) fail();

  int null = ::open("/dev/null", O_RDWR);
  if (null < 0) fail();
  if (::dup2(null, 0) < 0) fail();
  if (::dup2(capture == Capture::Stderr ? null : writeFd, 1) < 0) fail();
  if (::dup2(capture == Capture::Separate ? errWriteFd : writeFd, 2) < 0) fail();
  // Our own descriptors are close-on-exec already; this also keeps out any that another part
  // of the process (a library) opened without the flag. The report pipe closes on exec.
  if (report > 3) (void)::close_range(3, static_cast<unsigned>(report - 1), 0);
  (void)::close_range(static_cast<unsigned>(report + 1), ~0u, 0);
  ::execve(program, argv, environ);
  fail();
  ::_exit(127);
}

// Apart from Start, so that none of Start's locals lives across vfork.
[[gnu::noinline]] pid_t vforkChild(const char* program, char* const* argv, Capture capture, int writeFd,
                                   int errWriteFd, int report, pid_t parent, bool low) {
  pid_t pid = ::vfork();
  if (pid == 0) execChild(program, argv, capture, writeFd, errWriteFd, report, parent, low);
  return pid;
}

}  // namespace

Status Process::Start(const std::string& program, const std::vector<std::string>& args) {
  if (impl_->writeFd < 0 || (impl_->capture == Capture::Separate && impl_->errWriteFd < 0))
    return Fail("no pipe for the child's output");
  // Everything the child needs is made before the fork: it may not allocate.
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int err = errno;
    closeFd(impl_->writeFd);
    closeFd(impl_->errWriteFd);
    return Fail(fmt::format("prepare {}: {}", program, errnoText(err)));
  }
  pid_t parent = ::getpid();
  pid_t pid = -1;
  int forkErr = 0;
  // vfork, not fork: copying the page tables of a process that holds a web view costs
  // milliseconds of CPU per child. Signals stay blocked until the child has reset its handlers.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  {
    // Under the lock so that Kill never sees a half-made child.
    std::lock_guard lock(impl_->mu);
    pid = vforkChild(program.c_str(), argv.data(), impl_->capture, impl_->writeFd,
                     impl_->errWriteFd, report[1], parent, impl_->low);
    if (pid > 0) {
      impl_->pid = pid;
    } else {
      forkErr = errno;
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // The child holds its own copies; ours must go, or the reader never sees the end.
  closeFd(impl_->writeFd);
  closeFd(impl_->errWriteFd);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return Fail(fmt::format("exec {}: {}", program, errnoText(forkErr)));
  }
  int childErr = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &childErr, sizeof childErr);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof childErr)) {
    (void)Wait();  // reaps the child that could not exec
    return Fail(fmt::format("exec {}: {}", program, errnoText(childErr)));
  }
  return {};
}

namespace {

Result<std::size_t> readPipe(int fd, char* buffer, std::size_t size) {
  if (fd < 0) return Fail("read: pipe closed");
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return Fail(fmt::format("read: {}", errnoText(errno)));
  }
}

}  // namespace

Result<std::size_t> Process::Read(char* buffer, std::size_t size) {
  return readPipe(impl_->readFd, buffer, size);
}

Result<std::size_t> Process::ReadError(char* buffer, std::size_t size) {
  return readPipe(impl_->errReadFd, buffer, size);
}

bool Process::Readable() {
  if (impl_->readFd < 0) return true;
  pollfd p{impl_->readFd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

void Process::ClosePipe() {
  closeFd(impl_->readFd);
  closeFd(impl_->errReadFd);
}

void Process::Kill() {
  std::lock_guard lock(impl_->mu);
  // The pid stays ours until it is reaped, and reaping happens under this lock: no other
  // process can be hit by a late cancel.
  if (impl_->pid > 0 && !impl_->reaped) {
    ::kill(-impl_->pid, SIGKILL);
    ::kill(impl_->pid, SIGKILL);
  }
}

namespace {

// Sends `sig` to the child's group; a group already gone is not an error (its end is near).
Status signalGroup(std::mutex& mu, const pid_t& pid, const bool& reaped, int sig) {
  std::lock_guard lock(mu);
  if (pid <= 0) return Fail("process not started");
  if (reaped) return {};
  if (::kill(-pid, sig) != 0 && errno != ESRCH) return Fail(fmt::format("signal: {}", errnoText(errno)));
  return {};
}

}  // namespace

Status Process::Suspend() { return signalGroup(impl_->mu, impl_->pid, impl_->reaped, SIGSTOP); }

Status Process::Resume() { return signalGroup(impl_->mu, impl_->pid, impl_->reaped, SIGCONT); }

Status Process::Wait() {
  pid_t pid = -1;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->result) return *impl_->result;
    if (impl_->pid <= 0) return Fail("wait: process not started");
    pid = impl_->pid;
  }
  // Wait without reaping, so Kill can still address the pid while we block.
  siginfo_t info{};
  int waitErr = 0;
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) {
      waitErr = errno;
      break;
    }
  }

  std::lock_guard lock(impl_->mu);
  Status result;
  int status = 0;
  pid_t got = -1;
  if (waitErr == 0) {
    do {
      got = ::waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) waitErr = errno;
  }
  if (waitErr != 0) {
    result = Fail(fmt::format("wait: {}", errnoText(waitErr)));
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    result = Fail(fmt::format("exit status {}", WEXITSTATUS(status)));
  } else if (WIFSIGNALED(status)) {
    result = Fail(signalText(WTERMSIG(status)));
  }
  impl_->reaped = true;
  impl_->result = result;
  return result;
}

}  // namespace cw::platform
