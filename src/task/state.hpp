#pragma once

// Internal to the task folder: the manager's shared state, which worker threads keep alive.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "ffmpeg/executor.hpp"
#include "media/probe.hpp"
#include "task/manager.hpp"
#include "task/task.hpp"

namespace cw::task {

/// An output path a run is writing to, so a second run cannot write the same file.
struct OutputClaim {
  std::string taskId;
  std::string path;
};

struct State {
  State(std::shared_ptr<const ffmpeg::Executor> e, std::string hw, std::shared_ptr<media::InfoCache> p)
      : exec(std::move(e)), probes(std::move(p)), hwAccel(std::move(hw)) {}

  const std::shared_ptr<const ffmpeg::Executor> exec;
  const std::shared_ptr<media::InfoCache> probes;  // its own lock
  mutable std::mutex mu;
  std::vector<std::shared_ptr<Task>> tasks;  // guarded by mu
  std::string hwAccel;                       // guarded by mu
  EventCallback onEvent;                     // guarded by mu
  std::function<void()> onChange;            // membership or a status changed; guarded by mu
  std::chrono::seconds stallLimit{0};        // 0: runs never time out; guarded by mu
  int limit = kDefaultLimit;                 // guarded by mu
  int active = 0;                            // runs holding a slot; guarded by mu
  std::vector<std::shared_ptr<Task>> waiting;  // "queued" tasks; the list orders them; guarded by mu
  std::uint64_t queueSeq = 0;                  // last place handed out; guarded by mu
  std::vector<OutputClaim> claims;           // guarded by mu
  std::random_device random;                 // guarded by mu
  int workers = 0;                           // worker threads alive; guarded by mu
  mutable std::condition_variable idle;      // signalled when workers drops to 0

  /// Emits while mu is held by the caller; a change of status is also told to onChange.
  void emitLocked(std::string_view name, const Json& payload) const {
    if (onEvent) onEvent(std::string(name), payload);
    if (name == EventUpdated) changedLocked();
  }
  /// Tells onChange; mu is held by the caller.
  void changedLocked() const {
    if (onChange) onChange();
  }
};

/// Runs one task that has just been set to "running"; on the calling thread.
void runTask(const std::shared_ptr<State>& s, const std::shared_ptr<Task>& t);

}  // namespace cw::task
