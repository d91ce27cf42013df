// Runs one command through Executor::Run with a consumer that drains both queues, as task
// execution does, then prints this process's own CPU time and its children's:
//   cw_bench_run <program> <total-seconds> [args...]
//   -> "self_cpu=<s> children_cpu=<s> snapshots=<n> lines=<n>" on stdout; exit 1 on failure.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ffmpeg/executor.hpp"

namespace {

double seconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: cw_bench_run <program> <total-seconds> [args...]\n");
    return 2;
  }
  std::vector<std::string> args(argv + 3, argv + argc);
  cw::ffmpeg::Executor ex({argv[1], argv[1]});
  auto h = ex.Run(args, std::atof(argv[2]));
  std::size_t lines = 0;
  std::thread lineReader([&] {
    while (h.Lines->Receive()) ++lines;
  });
  std::size_t snapshots = 0;
  while (h.ProgressQueue->Receive()) ++snapshots;
  lineReader.join();
  auto err = h.Err->Receive();
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  std::printf("self_cpu=%.6f children_cpu=%.6f snapshots=%zu lines=%zu\n", seconds(self),
              seconds(children), snapshots, lines);
  if (err) {
    std::fprintf(stderr, "%s\n", err->message().c_str());
    return 1;
  }
  return 0;
}
