// The Linux implementation against a mock login manager on a private bus that stands in for
// the system bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "power/system.hpp"
#include "power/when_done.hpp"
#include "standin/private_bus.hpp"

#if defined(__SANITIZE_THREAD__)
// GLib is not built for the race detector, so the hand-offs to its D-Bus thread look like races.
extern "C" const char* __tsan_default_suppressions() { return "race:libglib-2.0.so\nrace:libgio-2.0.so\n"; }
#endif

namespace cw::power {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A private bus, set as the system bus of this process while the test runs; with the mock
// login manager on it unless told otherwise.
class MockLogin : public ::testing::Test {
 protected:
  void start(bool withManager) {
    if (!test::HasDbusmock()) GTEST_SKIP() << test::kNoDbusmock;
    bus_ = std::make_unique<test::PrivateBus>("DBUS_SYSTEM_BUS_ADDRESS");
    ASSERT_EQ(bus_->Start("--session"), "");
    if (!withManager) return;
    ASSERT_EQ(bus_->StartMock({"--template", "logind"}, "org.freedesktop.login1"), "");
  }

  void TearDown() override { bus_.reset(); }

  GVariant* callLogin(const char* iface, const char* method, const char* replyType) {
    std::string why;
    GVariant* r = bus_->Call("org.freedesktop.login1", "/org/freedesktop/login1", iface, method, nullptr,
                             replyType, &why);
    EXPECT_NE(r, nullptr) << why;
    return r;
  }

  // The reasons of the inhibitors the mock holds.
  std::vector<std::string> inhibitors() {
    std::vector<std::string> out;
    GVariant* r = callLogin("org.freedesktop.login1.Manager", "ListInhibitors", "(a(ssssuu))");
    if (r == nullptr) return out;
    GVariantIter* it = nullptr;
    g_variant_get(r, "(a(ssssuu))", &it);
    const gchar *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
    guint32 uid = 0, pid = 0;
    while (g_variant_iter_next(it, "(&s&s&s&suu)", &what, &who, &why, &mode, &uid, &pid)) {
      EXPECT_STREQ(what, "sleep:idle");
      EXPECT_STREQ(who, "Clipwright");
      EXPECT_STREQ(mode, "block");
      out.emplace_back(why);
    }
    g_variant_iter_free(it);
    g_variant_unref(r);
    return out;
  }

  bool waitInhibitors(const std::vector<std::string>& want) {
    for (auto end = Clock::now() + 30s; Clock::now() < end;) {
      if (inhibitors() == want) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  std::vector<test::MockCall> calls() {
    std::string why;
    auto out = bus_->Calls("org.freedesktop.login1", "/org/freedesktop/login1", &why);
    EXPECT_EQ(why, "");
    return out;
  }

  std::unique_ptr<test::PrivateBus> bus_;
};

TEST_F(MockLogin, InhibitorIsTakenReplacedAndReleased) {
  start(true);
  if (IsSkipped() || HasFatalFailure()) return;
  auto sys = NewSystem({});
  ASSERT_TRUE(sys->Inhibit("one"));
  EXPECT_TRUE(waitInhibitors({"one"}));
  // A new reason replaces the old request rather than adding one.
  ASSERT_TRUE(sys->Inhibit("two"));
  EXPECT_TRUE(waitInhibitors({"two"}));
  sys->Release();
  EXPECT_TRUE(waitInhibitors({}));
}

TEST_F(MockLogin, ActionRunsOnlyAfterTheCountdown) {
  start(true);
  if (IsSkipped() || HasFatalFailure()) return;
  struct Case {
    const char* action;
    const char* method;
    const char* other;
  };
  for (const Case c : {Case{"sleep", "Suspend", "PowerOff"}, Case{"shutdown", "PowerOff", "Suspend"}}) {
    SCOPED_TRACE(c.action);
    GVariant* cleared = callLogin("org.freedesktop.DBus.Mock", "ClearCalls", "()");
    if (cleared != nullptr) g_variant_unref(cleared);
    std::mutex mu;
    std::vector<Json> events;  // guarded by mu
    WhenDone w(NewSystem({}), [&](const Json& e) {
      std::lock_guard lock(mu);
      events.push_back(e);
    }, 2s);
    ASSERT_TRUE(w.SetAction(c.action));
    w.Status("a", "running");
    // The reason is in the language in force; either way it names one task.
    bool one = false;
    for (auto end = Clock::now() + 30s; !one && Clock::now() < end; std::this_thread::sleep_for(20ms)) {
      auto held = inhibitors();
      one = held.size() == 1 && held[0].find('1') != std::string::npos;
    }
    EXPECT_TRUE(one);
    const auto endedAt = static_cast<std::uint64_t>(std::time(nullptr));
    w.Status("a", "done");
    EXPECT_TRUE(waitInhibitors({}));
    std::optional<test::MockCall> fired;
    for (auto end = Clock::now() + 60s; !fired && Clock::now() < end;) {
      for (const auto& call : calls()) {
        EXPECT_NE(call.Method, c.other);
        if (call.Method == c.method) fired = call;
      }
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(fired) << c.method << " was not called";
    EXPECT_EQ(fired->Args, "[<false>]");
    // The countdown is two seconds; the mock counts whole seconds.
    EXPECT_GE(fired->When, endedAt + 1);
    for (auto end = Clock::now() + 30s; Clock::now() < end; std::this_thread::sleep_for(20ms)) {
      std::lock_guard lock(mu);
      if (!events.empty() && events.back()["action"] == "none") break;
    }
    std::lock_guard lock(mu);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (Json{{"action", "none"}, {"countdown", -1}, {"error", ""}}));
  }
}

TEST_F(MockLogin, NoLoginManagerIsARefusal) {
  start(false);
  if (IsSkipped() || HasFatalFailure()) return;
  auto sys = NewSystem({});
  EXPECT_FALSE(sys->Inhibit("one"));
  auto suspended = sys->Suspend();
  ASSERT_FALSE(suspended);
  EXPECT_NE(suspended.error().message().find("Suspend"), std::string::npos) << suspended.error().message();
  EXPECT_FALSE(sys->PowerOff());
}

}  // namespace
}  // namespace cw::power
