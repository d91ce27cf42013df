/*
 * Exercises WhenDone against a fake System whose calls, like every emitted event, are written into
 * one shared Calls record. Rig wires both the fake and the emitter to that record, and its helpers
 * call Settle before reading so that WhenDone's thread has acted on every change already fed. The
 * tests drive Status, Forget, UserStoppedAll, SetAction and Feed, then check what is held, which
 * actions ran and which events went out. Where an action must fire, the countdown is 10 ms; where
 * a countdown must be watched without firing, it is 10 minutes.
 */
#include "power/when_done.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace cw::power {
namespace {

using namespace std::chrono_literals;

// Records what the machine was asked; refusals are set per call kind.
struct Calls {
  // Locked by FakeSystem (on WhenDone's thread), by the emitter and by the test thread, so every
  // read and write of the fields below takes it.
  std::mutex mu;
  // Set by an accepted Inhibit and cleared by Release; reason keeps the last accepted reason.
  bool held = false;           // guarded by mu
  std::string reason;          // guarded by mu
  int inhibits = 0;            // guarded by mu
  int suspends = 0;            // guarded by mu
  int powerOffs = 0;           // guarded by mu
  int quits = 0;               // guarded by mu
  // When set, Inhibit still counts the call but returns a failure and leaves held unchanged.
  bool refuseInhibit = false;  // guarded by mu
  bool refuseSuspend = false;  // guarded by mu
  std::vector<Json> events;    // guarded by mu
};

// Each method counts its call under Calls::mu; only Inhibit and Suspend can be told to fail, and
// PowerOff and Quit always succeed.
class FakeSystem final : public System {
 public:
  explicit FakeSystem(std::shared_ptr<Calls> c) : c_(std::move(c)) {}
  Status Inhibit(const std::string& reason) override {
    std::lock_guard lock(c_->mu);
    ++c_->inhibits;
    if (c_->refuseInhibit) return Fail("no login manager");
    c_->held = true;
    c_->reason = reason;
    return {};
  }
  void Release() override {
    std::lock_guard lock(c_->mu);
    c_->held = false;
  }
  Status Suspend() override {
    std::lock_guard lock(c_->mu);
    ++c_->suspends;
    if (c_->refuseSuspend) return Fail("not authorised");
    return {};
  }
  Status PowerOff() override {
    std::lock_guard lock(c_->mu);
    ++c_->powerOffs;
    return {};
  }
  void Quit() override {
    std::lock_guard lock(c_->mu);
    ++c_->quits;
  }

 private:
  // Shared because WhenDone owns this object while the test and the emitter lambda keep reading
  // the same Calls.
  std::shared_ptr<Calls> c_;
};

struct Rig {
  // The default countdown of ten minutes keeps sleep and shutdown from firing within a test unless
  // a short one is passed.
  explicit Rig(std::chrono::milliseconds countdown = 10min)
      : calls(std::make_shared<Calls>()),
        w(std::make_unique<FakeSystem>(calls),
          [c = calls](const Json& e) {
            std::lock_guard lock(c->mu);
            c->events.push_back(e);
          },
          countdown) {}
  // Settling first means every Inhibit or Release owed to the statuses fed so far has already
  // happened.
  bool held() {
    w.Settle();
    std::lock_guard lock(calls->mu);
    return calls->held;
  }
  // No Settle here: a countdown that has not run out is not waited for, so callers that expect an
  // action poll through waitFired.
  int fired() {
    std::lock_guard lock(calls->mu);
    return calls->suspends + calls->powerOffs + calls->quits;
  }
  // Generous: only a machine stalled for half a minute would miss it.
  bool waitFired(int n) {
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
      if (fired() >= n) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // The event that tells the action ran comes after the call to the system.
  Json waitEnded() {
    // Firing resets the action to "none" before the thread emits, so a last event with "none"
    // follows the System call; returns null after 30 s.
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
      {
        std::lock_guard lock(calls->mu);
        if (!calls->events.empty() && calls->events.back()["action"] == "none") return calls->events.back();
      }
      std::this_thread::sleep_for(5ms);
    }
    return nullptr;
  }
  std::vector<Json> events() {
    w.Settle();
    std::lock_guard lock(calls->mu);
    return calls->events;
  }
  // Declared before w because members start in declaration order, and w's constructor copies calls
  // into both the fake system and the emitter.
  std::shared_ptr<Calls> calls;
  WhenDone w;
};

struct Step {
  std::string id;
  std::string status;
  // The expected state after WhenDone's thread has handled this step.
  bool held;  // what is held once the step is taken
};

TEST(KeepAwake, HeldExactlyWhileATaskRuns) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"first start takes it, last end lets go",
       {{"a", "running", true}, {"b", "running", true}, {"a", "done", true}, {"b", "failed", false}}},
      {"all paused lets go, resuming takes it again",
       {{"a", "running", true}, {"b", "running", true}, {"a", "paused", true}, {"b", "paused", false},
        {"b", "running", true}, {"b", "canceled", false}}},
      {"waiting alone does not hold",
       {{"a", "pending", false}, {"a", "queued", false}, {"a", "running", true}, {"a", "interrupted", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const auto& s = c.steps[i];
      r.w.Status(s.id, s.status);
      // Paused or queued tasks stay tracked but are not running; the machine is held only while
      // the running count is above zero, so "b paused" with "a" already paused lets go.
      EXPECT_EQ(r.held(), s.held) << "step " << i << ": " << s.id << " " << s.status;
    }
  }
}

TEST(KeepAwake, ReasonCountsRunningTasksAndRemovalLetsGo) {
  Rig r;
  r.w.Status("a", "running");
  r.w.Status("b", "running");
  ASSERT_TRUE(r.held());
  {
    std::lock_guard lock(r.calls->mu);
    // The reason is built from the count of running tasks, so two running tasks put a 2 in it.
    EXPECT_NE(r.calls->reason.find('2'), std::string::npos) << r.calls->reason;
  }
  // Forget drops the entries without the end-of-queue check in Status, so the hold is released and
  // no action runs.
  r.w.Forget("a");
  r.w.Forget("b");
  EXPECT_FALSE(r.held());
  EXPECT_EQ(r.fired(), 0);  // a removal is no end of the queue
}

TEST(KeepAwake, RefusalIsNotFatal) {
  Rig r;
  {
    std::lock_guard lock(r.calls->mu);
    // Set before any status, so the very first Inhibit is refused and nothing is ever held.
    r.calls->refuseInhibit = true;
  }
  ASSERT_TRUE(r.w.SetAction("quit"));
  r.w.Status("a", "running");
  EXPECT_FALSE(r.held());
  r.w.Status("a", "done");
  // The refusal is only logged; "quit" needs no countdown, since Status sets quitDue_ and the
  // thread calls Quit.
  EXPECT_TRUE(r.waitFired(1));  // the queue still acts when it ends
}

// One step of a queue's life: a status, or the user stopping everything.
struct Act {
  std::string id;
  std::string status;  // "" with id "stop-all": UserStoppedAll
};

// "a pending task is no queue" passes because a pending task is never tracked, so the queue is
// empty until "a" runs; in "user stopped all as the last one ended" the flag is set before "a
// done", so the end does not act.
TEST(WhenDoneAction, ActsOnlyWhenTheQueueEndsByItself) {
  struct Case {
    const char* name;
    std::string action;
    std::vector<Act> acts;
    bool fires;
  };
  const std::vector<Case> cases = {
      {"one task done", "sleep", {{"a", "running"}, {"a", "done"}}, true},
      {"last ends failed", "shutdown", {{"a", "running"}, {"b", "running"}, {"a", "done"}, {"b", "failed"}}, true},
      {"quit", "quit", {{"a", "running"}, {"a", "done"}}, true},
      {"a pending task is no queue", "sleep", {{"p", "pending"}, {"a", "running"}, {"a", "done"}}, true},
      {"queued then ran", "sleep", {{"a", "queued"}, {"a", "running"}, {"a", "done"}}, true},
      {"last end canceled", "sleep", {{"a", "running"}, {"b", "running"}, {"a", "done"}, {"b", "canceled"}}, false},
      {"last end interrupted", "shutdown", {{"a", "running"}, {"a", "interrupted"}}, false},
      {"user stopped all", "sleep",
       {{"a", "running"}, {"b", "queued"}, {"stop-all", ""}, {"b", "canceled"}, {"a", "canceled"}}, false},
      {"user stopped all as the last one ended", "quit", {{"a", "running"}, {"stop-all", ""}, {"a", "done"}}, false},
      {"a task still waits", "sleep", {{"a", "running"}, {"b", "queued"}, {"a", "done"}}, false},
      {"a task is paused", "shutdown", {{"a", "running"}, {"b", "running"}, {"b", "paused"}, {"a", "done"}}, false},
      {"no action", "none", {{"a", "running"}, {"a", "done"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A 10 ms countdown lets sleep and shutdown fire well within waitFired's limit.
    Rig r(10ms);
    ASSERT_TRUE(r.w.SetAction(c.action));
    for (const auto& a : c.acts) {
      if (a.id == "stop-all") {
        r.w.UserStoppedAll();
      } else {
        r.w.Status(a.id, a.status);
      }
    }
    if (!c.fires) {
      // Whether it acts is settled the moment the queue ends: nothing counts down, nothing ran.
      r.w.Settle();
      EXPECT_EQ(r.w.Get()["countdown"], -1);
      // A case that does not fire leaves the chosen action in place for the next batch.
      EXPECT_EQ(r.w.Get()["action"], c.action);
      EXPECT_EQ(r.fired(), 0);
      continue;
    }
    ASSERT_TRUE(r.waitFired(1));
    {
      std::lock_guard lock(r.calls->mu);
      EXPECT_EQ(r.calls->suspends, c.action == "sleep" ? 1 : 0);
      EXPECT_EQ(r.calls->powerOffs, c.action == "shutdown" ? 1 : 0);
      EXPECT_EQ(r.calls->quits, c.action == "quit" ? 1 : 0);
    }
    // Countdown is -1 because firing resets the deadline; for "quit", this event is the one Status
    // emits after setting the action to "none".
    EXPECT_EQ(r.waitEnded(), (Json{{"action", "none"}, {"countdown", -1}, {"error", ""}}));
    EXPECT_EQ(r.w.Get(), (Json{{"action", "none"}, {"countdown", -1}}));
    // One-shot: the next batch ends with nothing done.
    r.w.Status("again", "running");
    r.w.Status("again", "done");
    // With the action now "none", no countdown can start, so Settle alone shows that nothing more
    // fired.
    r.w.Settle();
    EXPECT_EQ(r.fired(), 1);
  }
}

TEST(WhenDoneAction, CountdownIsToldAndCanBeCancelled) {
  Rig r(10min);
  ASSERT_TRUE(r.w.SetAction("sleep"));
  r.w.Status("a", "running");
  r.w.Status("a", "done");
  Json got = r.w.Get();
  EXPECT_EQ(got["action"], "sleep");
  // The countdown is rounded up to whole seconds, so right after the end it reads 600; the lower
  // bound allows ten seconds of delay.
  EXPECT_GT(got["countdown"].get<int>(), 590);
  EXPECT_LE(got["countdown"].get<int>(), 600);
  ASSERT_TRUE(r.w.SetAction("none"));
  EXPECT_EQ(r.w.Get(), (Json{{"action", "none"}, {"countdown", -1}}));
  auto events = r.events();
  // Starting "a" emits nothing, since no countdown or quit was pending; the three events come from
  // SetAction, the queue's end and the cancel.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], (Json{{"action", "sleep"}, {"countdown", -1}, {"error", ""}}));
  EXPECT_EQ(events[1]["action"], "sleep");
  EXPECT_EQ(events[1]["countdown"], 600);
  EXPECT_EQ(events[2], (Json{{"action", "none"}, {"countdown", -1}, {"error", ""}}));
  EXPECT_EQ(r.fired(), 0);
}

TEST(WhenDoneAction, ATaskStartingStopsTheCountdownButKeepsTheChoice) {
  Rig r(10min);
  ASSERT_TRUE(r.w.SetAction("shutdown"));
  r.w.Status("a", "running");
  r.w.Status("a", "done");
  ASSERT_GT(r.w.Get()["countdown"].get<int>(), 0);
  // "b" starts a new batch, which drops the countdown and emits an event that keeps "shutdown" as
  // the choice.
  r.w.Status("b", "running");
  EXPECT_EQ(r.w.Get(), (Json{{"action", "shutdown"}, {"countdown", -1}}));
  EXPECT_EQ(r.events().back(), (Json{{"action", "shutdown"}, {"countdown", -1}, {"error", ""}}));
}

TEST(WhenDoneAction, RefusalIsReportedOnceAndNotRetried) {
  Rig r(10ms);
  {
    std::lock_guard lock(r.calls->mu);
    r.calls->refuseSuspend = true;
  }
  ASSERT_TRUE(r.w.SetAction("sleep"));
  r.w.Status("a", "running");
  r.w.Status("a", "done");
  Json ended = r.waitEnded();
  ASSERT_TRUE(ended.is_object());
  EXPECT_EQ(ended["countdown"], -1);
  // The error text carries the fake's refusal message; the action is already "none", so the
  // refusal is not retried.
  EXPECT_NE(ended["error"].get<std::string>().find("not authorised"), std::string::npos) << ended;
  EXPECT_EQ(r.w.Get()["action"], "none");
  EXPECT_EQ(r.fired(), 1);
}

TEST(WhenDoneAction, UnknownActionIsRefused) {
  Rig r;
  ASSERT_TRUE(r.w.SetAction("quit"));
  // Matching is exact: case and a trailing space both count, and a refused value leaves "quit" in
  // place.
  for (const char* bad : {"", "hibernate", "Sleep", "none "}) {
    EXPECT_FALSE(r.w.SetAction(bad)) << bad;
  }
  EXPECT_EQ(r.w.Get()["action"], "quit");
}

TEST(WhenDoneAction, FeedReadsOnlyTaskUpdates) {
  Rig r;
  Feed(r.w, "task:progress", Json{{"id", "a"}, {"status", "running"}});
  Feed(r.w, "task:updated", Json{{"id", "a"}});
  Feed(r.w, "task:updated", Json::array());
  EXPECT_FALSE(r.held());
  // Extra keys such as "progress" are ignored; only a string id and a string status are needed.
  Feed(r.w, "task:updated", Json{{"id", "a"}, {"status", "running"}, {"progress", 0}});
  EXPECT_TRUE(r.held());
}

}  // namespace
}  // namespace cw::power
