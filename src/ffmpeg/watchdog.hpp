#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/error.hpp"
#include "platform/process.hpp"

namespace cw::ffmpeg {

/// Kills a child once its time limit has passed, unless the run ended first. Armed by Start,
/// disarmed by Stop or the destructor; one owning thread.
class Watchdog {
 public:
  Watchdog() = default;
  ~Watchdog() { Stop(); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  /// Starts watching `proc`, which must outlive the watchdog (or Stop); fails when no thread
  /// can be made.
  Status Start(platform::Process& proc, std::chrono::milliseconds limit);
  /// Stops watching; after it returns the child is no longer touched.
  void Stop();
  /// Whether the limit passed and the child was killed. After Stop.
  bool Fired() const { return fired_; }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;   // guarded by mu_
  bool fired_ = false;  // guarded by mu_ while the thread runs; read after it is joined
  std::thread thread_;
};

}  // namespace cw::ffmpeg
