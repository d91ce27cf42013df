/*
 * A thread waits on cv_ for the limit; Stop sets done_ and wakes it, otherwise it sets fired_ and
 * kills the child.
 */
#include "ffmpeg/watchdog.hpp"

#include <fmt/format.h>

#include <system_error>

namespace cw::ffmpeg {

Status Watchdog::Start(platform::Process& proc, std::chrono::milliseconds limit) {
  try {
    thread_ = std::thread([this, &proc, limit] {
      std::unique_lock lock(mu_);
      if (cv_.wait_for(lock, limit, [this] { return done_; })) return;
      fired_ = true;
      proc.Kill();
    });
  } catch (const std::system_error& e) {
    return Fail(fmt::format("time limit thread: {}", e.code().message()));
  }
  return {};
}

void Watchdog::Stop() {
  // With no thread (Start failed or already stopped), this returns at once.
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    done_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

}  // namespace cw::ffmpeg
