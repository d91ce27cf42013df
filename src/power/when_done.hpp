#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"
#include "power/system.hpp"

namespace cw::power {

/// The event the page gets: {"action", "countdown", "error"}.
inline constexpr std::string_view EventWhenDone = "queue:whenDone";

/// Keeps the machine awake while a task runs, and does the chosen action once the queue has
/// ended by itself. Fed with the tasks' statuses; every call to the system and every event
/// happens on a thread of its own, so feeding never waits for D-Bus. Any thread.
class WhenDone {
 public:
  using Emitter = std::function<void(const Json& payload)>;

  WhenDone(std::unique_ptr<System> system, Emitter emit,
           std::chrono::milliseconds countdown = std::chrono::seconds(60));
  /// Releases what is held; a countdown under way does not fire.
  ~WhenDone();
  WhenDone(const WhenDone&) = delete;
  WhenDone& operator=(const WhenDone&) = delete;

  /// A task's new status (from "task:updated").
  void Status(const std::string& id, const std::string& status);
  /// A task left the list.
  void Forget(const std::string& id);
  /// The user stopped every task: the queue that empties now does not trigger the action.
  void UserStoppedAll();

  /// "none", "quit", "sleep" or "shutdown"; anything else is refused and changes nothing.
  cw::Status SetAction(const std::string& action);
  /// {"action", "countdown": whole seconds left, or -1 when none runs}.
  Json Get() const;

  /// Returns once the thread has acted on every change made before the call (a countdown
  /// that has not run out is not waited for). Any thread.
  void Settle();
  /// Stops the thread and releases what is held; later feeds change nothing.
  void Stop();

 private:
  using Clock = std::chrono::steady_clock;
  void loop();
  int activeLocked() const;
  int runningLocked() const;
  void changedLocked();
  void touchedLocked();
  void emitLocked(std::string error = "");
  Json payloadLocked(std::string error) const;

  std::unique_ptr<System> system_;  // used only by the thread
  const Emitter emit_;
  const std::chrono::milliseconds countdown_;

  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable settled_;
  std::uint64_t seq_ = 0;      // guarded by mu_; counts changes
  std::uint64_t handled_ = 0;  // guarded by mu_; the last count the thread acted on
  std::map<std::string, std::string> statuses_;  // guarded by mu_; tasks neither pending nor ended
  std::string action_ = "none";                   // guarded by mu_
  std::optional<Clock::time_point> deadline_;     // guarded by mu_; set while counting down
  bool quitDue_ = false;                          // guarded by mu_
  bool userStopped_ = false;                      // guarded by mu_; until a task runs again
  std::string wantReason_;                        // guarded by mu_; "" when nothing runs
  std::vector<Json> outbox_;                      // guarded by mu_; events the thread sends
  bool stopping_ = false;                         // guarded by mu_
  std::thread thread_;                            // started by the constructor, joined by Stop
  std::once_flag stopped_;
};

/// A "task:updated" payload fed to `w`; other events are ignored.
void Feed(WhenDone& w, const std::string& name, const Json& payload);

}  // namespace cw::power
