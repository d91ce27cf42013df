#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace cw::shell {

/// Events on their way to the page. Workers push; the UI thread takes them in batches, one
/// script per main-loop turn, in the order pushed. Held while the page is not ready (not
/// loaded, or reloading) and delivered once it is.
class EventQueue {
 public:
  /// `deliverFn` is the page function that takes a batch: fn([[name, payload], …]).
  explicit EventQueue(std::string deliverFn, std::size_t maxHeld = 100000,
                      std::size_t maxBatchBytes = 1 << 20);

  /// Queues one event (payload: a JSON text). True when the caller must schedule a flush on the
  /// UI thread: the page is ready and no flush is scheduled yet. Any thread.
  bool Push(std::string_view name, std::string payload);

  /// Marks the page ready or not. True when a flush must be scheduled.
  bool SetReady(bool ready);

  /// With `gone` there is no page at all (its window was closed while tasks go on): the held
  /// events are dropped, new ones are not kept, and the page counts as not ready. Without it,
  /// events are held again until the next page is ready. A new page reads the state afresh, so
  /// nothing it missed is owed to it. Any thread.
  void SetGone(bool gone);

  /// Takes the next batch as one script: at least one event, more while under the byte budget.
  /// "" when there is nothing to deliver; the flush is then no longer scheduled and the next
  /// Push asks for a new one. UI thread.
  std::string TakeScript();

  /// Events dropped because too many were held while the page was not ready.
  std::size_t Dropped() const;

 private:
  struct Event {
    std::string name;
    std::string payload;
  };

  const std::string deliverFn_;
  const std::size_t maxHeld_;
  const std::size_t maxBatchBytes_;
  mutable std::mutex mu_;
  std::deque<Event> pending_;  // guarded by mu_
  bool ready_ = false;         // guarded by mu_
  bool scheduled_ = false;     // guarded by mu_
  bool gone_ = false;          // guarded by mu_
  std::size_t dropped_ = 0;    // guarded by mu_
};

}  // namespace cw::shell
