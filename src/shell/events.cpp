#include "shell/events.hpp"

#include "common/json.hpp"
#include "common/log.hpp"

namespace cw::shell {

EventQueue::EventQueue(std::string deliverFn, std::size_t maxHeld, std::size_t maxBatchBytes)
    : deliverFn_(std::move(deliverFn)), maxHeld_(maxHeld), maxBatchBytes_(maxBatchBytes) {}

bool EventQueue::Push(std::string_view name, std::string payload) {
  std::lock_guard lock(mu_);
  if (gone_) return false;
  // A page that never gets ready must not make the held events grow without end.
  if (!ready_ && pending_.size() >= maxHeld_) {
    if (dropped_++ == 0) log::Error("[shell] page not ready: dropping the oldest held events");
    pending_.pop_front();
  }
  pending_.push_back(Event{std::string(name), std::move(payload)});
  if (!ready_ || scheduled_) return false;
  scheduled_ = true;
  return true;
}

bool EventQueue::SetReady(bool ready) {
  std::lock_guard lock(mu_);
  if (gone_) return false;  // a word from the page that is gone, arriving late
  ready_ = ready;
  if (!ready_ || scheduled_ || pending_.empty()) return false;
  scheduled_ = true;
  return true;
}

void EventQueue::SetGone(bool gone) {
  std::lock_guard lock(mu_);
  gone_ = gone;
  if (!gone) return;
  ready_ = false;
  pending_.clear();
}

std::string EventQueue::TakeScript() {
  std::lock_guard lock(mu_);
  if (!ready_ || pending_.empty()) {
    scheduled_ = false;
    return "";
  }
  std::string script = deliverFn_ + "([";
  std::size_t taken = 0;
  while (!pending_.empty() && (taken == 0 || script.size() < maxBatchBytes_)) {
    Event& e = pending_.front();
    if (taken++ > 0) script += ',';
    script += '[';
    // The name goes through the JSON writer too: no page-breaking text can reach the script.
    script += DumpJson(Json(e.name));
    script += ',';
    script += e.payload.empty() ? "null" : e.payload;
    script += ']';
    pending_.pop_front();
  }
  script += "]);";
  return script;
}

std::size_t EventQueue::Dropped() const {
  std::lock_guard lock(mu_);
  return dropped_;
}

}  // namespace cw::shell
