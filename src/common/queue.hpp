#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace cw {

/// A bounded first-in-first-out queue with close, linking one producer to one consumer.
/// Send waits while full, Offer drops when full, Receive reports the end (nullopt) once the
/// queue is closed and empty. Safe for any number of threads.
template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  /// Puts an item in, waiting while the queue is full. Returns false (item dropped) once closed.
  bool Send(T item) {
    std::unique_lock lock(mu_);
    notFull_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(item));
    notEmpty_.notify_one();
    return true;
  }

  /// Puts an item in if there is room; otherwise drops it. Never waits.
  bool Offer(T item) {
    std::lock_guard lock(mu_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(item));
    notEmpty_.notify_one();
    return true;
  }

  /// Sends the items in order, waiting while full, and wakes the consumer once per stretch put
  /// in under the lock rather than once per item. Returns how many went in (fewer once closed).
  template <class It>
  std::size_t SendAll(It first, It last) {
    std::unique_lock lock(mu_);
    std::size_t n = 0;
    while (first != last) {
      notFull_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
      if (closed_) break;
      for (; first != last && items_.size() < capacity_; ++first, ++n)
        items_.push_back(std::move(*first));
      notEmpty_.notify_one();
    }
    return n;
  }

  /// Offers the items in order under one lock; those that find the queue full are dropped.
  /// Returns how many went in.
  template <class It>
  std::size_t OfferAll(It first, It last) {
    std::lock_guard lock(mu_);
    std::size_t n = 0;
    for (; !closed_ && first != last && items_.size() < capacity_; ++first, ++n)
      items_.push_back(std::move(*first));
    if (n > 0) notEmpty_.notify_one();
    return n;
  }

  /// Takes the oldest item, waiting while empty; nullopt once closed and empty.
  std::optional<T> Receive() {
    std::unique_lock lock(mu_);
    notEmpty_.wait(lock, [&] { return closed_ || !items_.empty(); });
    return popLocked();
  }

  /// Like Receive, but gives up at the deadline. `ended` tells a closed queue from a timeout.
  template <class Clock, class Dur>
  std::optional<T> ReceiveUntil(std::chrono::time_point<Clock, Dur> deadline, bool& ended) {
    std::unique_lock lock(mu_);
    notEmpty_.wait_until(lock, deadline, [&] { return closed_ || !items_.empty(); });
    ended = closed_ && items_.empty();
    return popLocked();
  }

  /// Takes the oldest item without waiting.
  std::optional<T> TryReceive() {
    std::lock_guard lock(mu_);
    return popLocked();
  }

  /// Closes the queue; items already in it can still be received. Idempotent.
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    notEmpty_.notify_all();
    notFull_.notify_all();
  }

  std::size_t Size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }
  std::size_t Capacity() const { return capacity_; }

 private:
  std::optional<T> popLocked() {
    if (items_.empty()) return std::nullopt;
    std::optional<T> out(std::move(items_.front()));
    items_.pop_front();
    notFull_.notify_one();
    return out;
  }

  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable notEmpty_;
  std::condition_variable notFull_;
  std::deque<T> items_;  // guarded by mu_
  bool closed_ = false;  // guarded by mu_
};

}  // namespace cw
