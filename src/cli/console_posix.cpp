#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "cli/console.hpp"

namespace cw::cli {

void OnInterrupt(std::function<void()> onStop) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Threads started later inherit the mask, so only the waiter below takes the signals; children
  // start with an empty mask (platform/process_posix.cpp).
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, stop = std::move(onStop)] {
    int sig = 0;
    if (sigwait(&set, &sig) == 0) stop();
  }).detach();
}

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace cw::cli
