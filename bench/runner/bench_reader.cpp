// The baseline: the least a program can do with a child's error stream. Starts the child with
// its stderr on a pipe, reads it, splits it into lines, waits for it, and prints CPU times:
//   cw_bench_reader <program> [args...]
//   -> "self_cpu=<s> children_cpu=<s> lines=<n>" on stdout.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: cw_bench_reader <program> [args...]\n");
    return 2;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[1], &fa, nullptr, argv + 1, environ) != 0) return 1;
  close(fds[1]);
  std::vector<char> buf(64 * 1024);
  unsigned long lines = 0;
  for (;;) {
    ssize_t n = read(fds[0], buf.data(), buf.size());
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i)
      if (buf[i] == '\n' || buf[i] == '\r') ++lines;
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  auto secs = [](const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  std::printf("self_cpu=%.6f children_cpu=%.6f lines=%lu\n", secs(self), secs(children), lines);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
