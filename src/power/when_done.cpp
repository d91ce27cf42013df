#include "power/when_done.hpp"

#include <array>
#include <utility>
#include <string_view>

#include "common/i18n.hpp"
#include "common/log.hpp"

namespace cw::power {
namespace {

constexpr std::array<std::string_view, 4> kActions = {"none", "quit", "sleep", "shutdown"};

// The task list's words (src/task/task.hpp), kept here so that this part builds on its own.
constexpr std::string_view kPending = "pending";
constexpr std::string_view kRunning = "running";
constexpr std::string_view kDone = "done";
constexpr std::string_view kFailed = "failed";
constexpr std::array<std::string_view, 4> kEnded = {"done", "failed", "canceled", "interrupted"};

// Pending tasks were never started and ended ones are over: neither keeps the queue going.
// Any other status ("queued", "running", "paused", or one added later) does.
bool tracked(std::string_view status) {
  for (auto e : kEnded)
    if (status == e) return false;
  return status != kPending;
}

}  // namespace

WhenDone::WhenDone(std::unique_ptr<System> system, Emitter emit, std::chrono::milliseconds countdown)
    : system_(std::move(system)), emit_(std::move(emit)), countdown_(countdown) {
  thread_ = std::thread([this] { loop(); });
}

WhenDone::~WhenDone() { Stop(); }

void WhenDone::Stop() {
  std::call_once(stopped_, [&] {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    wake_.notify_all();
    settled_.notify_all();
    thread_.join();
  });
}

int WhenDone::activeLocked() const { return static_cast<int>(statuses_.size()); }

int WhenDone::runningLocked() const {
  int n = 0;
  for (const auto& [id, status] : statuses_)
    if (status == kRunning) ++n;
  return n;
}

void WhenDone::touchedLocked() {
  ++seq_;
  wake_.notify_all();
}

void WhenDone::Settle() {
  std::unique_lock lock(mu_);
  const std::uint64_t target = seq_;
  settled_.wait(lock, [&] { return stopping_ || handled_ >= target; });
}

void WhenDone::changedLocked() {
  const int running = runningLocked();
  wantReason_ = running > 0 ? i18n::TrCount(i18n::Msg::InhibitReason, running) : "";
  touchedLocked();
}

Json WhenDone::payloadLocked(std::string error) const {
  int left = -1;
  if (deadline_) {
    auto ms = std::chrono::ceil<std::chrono::seconds>(*deadline_ - Clock::now()).count();
    left = ms < 0 ? 0 : static_cast<int>(ms);
  }
  return {{"action", action_}, {"countdown", left}, {"error", std::move(error)}};
}

void WhenDone::emitLocked(std::string error) {
  outbox_.push_back(payloadLocked(std::move(error)));
  wake_.notify_all();
}

void WhenDone::Status(const std::string& id, const std::string& status) {
  std::lock_guard lock(mu_);
  if (stopping_) return;
  const bool wasIdle = statuses_.empty();
  if (tracked(status)) {
    statuses_[id] = status;
  } else {
    statuses_.erase(id);
  }
  if (wasIdle && !statuses_.empty()) {
    // A new batch: what the user stopped before does not hold for it, and a countdown for the
    // batch before is overtaken.
    userStopped_ = false;
    if (deadline_ || quitDue_) {
      deadline_.reset();
      emitLocked();
    }
  }
  // Only a queue that ran out with a task of its own ending acts; a last end by hand does not.
  const bool endedByItself = status == kDone || status == kFailed;
  if (!wasIdle && statuses_.empty() && endedByItself && !userStopped_ && action_ != "none" &&
      !deadline_) {
    if (action_ == "quit") {
      action_ = "none";
      quitDue_ = true;
    } else {
      deadline_ = Clock::now() + countdown_;
    }
    emitLocked();
  }
  changedLocked();
}

void WhenDone::Forget(const std::string& id) {
  std::lock_guard lock(mu_);
  statuses_.erase(id);
  changedLocked();
}

void WhenDone::UserStoppedAll() {
  std::lock_guard lock(mu_);
  userStopped_ = true;
  touchedLocked();
}

cw::Status WhenDone::SetAction(const std::string& action) {
  bool known = false;
  for (auto a : kActions) known = known || a == action;
  if (!known) return Fail(i18n::Tr(i18n::Msg::WhenDoneUnknown, action));
  std::lock_guard lock(mu_);
  // Any choice made during a countdown stops it; the new one waits for the next end.
  const bool changed = action != action_ || deadline_.has_value();
  action_ = action;
  deadline_.reset();
  if (changed) emitLocked();
  touchedLocked();
  return {};
}

Json WhenDone::Get() const {
  std::lock_guard lock(mu_);
  Json j = payloadLocked("");
  j.erase("error");
  return j;
}

void WhenDone::loop() {
  std::string attempted;  // the reason last asked for, taken or refused; "" when none
  bool held = false;
  bool refusalLogged = false;
  for (;;) {
    std::vector<Json> events;
    std::string want;
    std::string fire;
    bool quit = false;
    bool stop = false;
    std::uint64_t seen = 0;
    {
      std::unique_lock lock(mu_);
      auto ready = [&] {
        return stopping_ || handled_ != seq_ || !outbox_.empty() || quitDue_ || wantReason_ != attempted ||
               (deadline_ && Clock::now() >= *deadline_);
      };
      while (!ready()) {
        if (deadline_) {
          wake_.wait_until(lock, *deadline_);
        } else {
          wake_.wait(lock);
        }
      }
      stop = stopping_;
      seen = seq_;
      events.swap(outbox_);
      want = wantReason_;
      if (deadline_ && Clock::now() >= *deadline_) {
        fire = action_;
        action_ = "none";
        deadline_.reset();
      }
      quit = std::exchange(quitDue_, false);
    }
    if (stop) break;
    for (const auto& e : events) emit_(e);

    if (want != attempted) {
      if (want.empty()) {
        if (held) system_->Release();
        held = false;
      } else if (auto took = system_->Inhibit(want)) {
        held = true;
      } else if (!refusalLogged) {
        // No system bus or no login manager: tasks run all the same.
        log::Errorf("[power] cannot keep the machine awake: {}", took.error().message());
        refusalLogged = true;
      }
      attempted = want;
    }

    if (!fire.empty()) {
      const bool sleep = fire == "sleep";
      auto done = sleep ? system_->Suspend() : system_->PowerOff();
      std::string error;
      if (!done) {
        log::Errorf("[power] {} refused: {}", fire, done.error().message());
        error = i18n::Tr(sleep ? i18n::Msg::SleepRefused : i18n::Msg::PowerOffRefused, done.error().message());
      }
      Json payload;
      {
        std::lock_guard lock(mu_);
        payload = payloadLocked(std::move(error));
      }
      emit_(payload);
    }
    if (quit) system_->Quit();
    {
      std::lock_guard lock(mu_);
      handled_ = seen;
    }
    settled_.notify_all();
  }
  if (held) system_->Release();
}

void Feed(WhenDone& w, const std::string& name, const Json& payload) {
  if (name != "task:updated" || !payload.is_object()) return;
  auto id = payload.find("id");
  auto status = payload.find("status");
  if (id == payload.end() || status == payload.end() || !id->is_string() || !status->is_string()) return;
  w.Status(id->get<std::string>(), status->get<std::string>());
}

}  // namespace cw::power
