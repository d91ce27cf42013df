// The Linux implementation against a mock login manager on a private bus that stands in for
// the system bus.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "power/system.hpp"
#include "power/when_done.hpp"

#if defined(__SANITIZE_THREAD__)
// GLib is not built for the race detector, so the hand-offs to its D-Bus thread look like races.
extern "C" const char* __tsan_default_suppressions() { return "race:libglib-2.0.so\nrace:libgio-2.0.so\n"; }
#endif

namespace cw::power {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kPython = "/usr/bin/python3";

bool hasDbusmock() {
  gchar* daemon = g_find_program_in_path("dbus-daemon");
  if (daemon == nullptr) return false;
  g_free(daemon);
  gint status = 1;
  const char* argv[] = {kPython, "-c", "import dbusmock", nullptr};
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, nullptr, nullptr, &status, nullptr))
    return false;
  return g_spawn_check_wait_status(status, nullptr);
}

void stopChild(GPid& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  g_spawn_close_pid(pid);
  pid = 0;
}

// A private bus, set as the system bus of this process while the test runs; with the mock
// login manager on it unless told otherwise.
class MockLogin : public ::testing::Test {
 protected:
  void start(bool withManager) {
    if (!hasDbusmock())
      GTEST_SKIP() << "dbus-daemon or python3-dbusmock is missing (apt-get install dbus-daemon python3-dbusmock)";
    const char* daemonArgv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    gint out = -1;
    GError* err = nullptr;
    ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, const_cast<char**>(daemonArgv), nullptr,
                                         static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                         nullptr, nullptr, &daemon_, nullptr, &out, nullptr, &err))
        << (err != nullptr ? err->message : "");
    std::string line;
    char ch = 0;
    while (read(out, &ch, 1) == 1 && ch != '\n') line += ch;
    close(out);
    ASSERT_FALSE(line.empty()) << "dbus-daemon printed no address";
    address_ = line;
    if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) saved_ = old;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    bus_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    ASSERT_NE(bus_, nullptr) << err->message;
    if (!withManager) return;

    char** env = g_get_environ();
    env = g_environ_setenv(env, "DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), TRUE);
    const char* mockArgv[] = {kPython, "-m", "dbusmock", "--template", "logind", nullptr};
    const bool spawned = g_spawn_async(nullptr, const_cast<char**>(mockArgv), env,
                                       static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
                                       nullptr, nullptr, &mock_, &err);
    g_strfreev(env);
    ASSERT_TRUE(spawned) << err->message;
    // Slow machines take a while to start Python: wait for the name, generously.
    for (auto end = Clock::now() + 60s; Clock::now() < end;) {
      GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.freedesktop.login1"),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      gboolean has = FALSE;
      if (r != nullptr) {
        g_variant_get(r, "(b)", &has);
        g_variant_unref(r);
      }
      if (has) return;
      std::this_thread::sleep_for(50ms);
    }
    FAIL() << "the mock login manager did not come up";
  }

  void TearDown() override {
    if (bus_ != nullptr) g_object_unref(bus_);
    stopChild(mock_);
    stopChild(daemon_);
    if (saved_) {
      setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_->c_str(), 1);
    } else {
      unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
  }

  GVariant* callLogin(const char* iface, const char* method, const char* replyType) {
    GError* err = nullptr;
    GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.login1", "/org/freedesktop/login1", iface,
                                              method, nullptr, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                              -1, nullptr, &err);
    EXPECT_NE(r, nullptr) << method << ": " << (err != nullptr ? err->message : "");
    if (err != nullptr) g_error_free(err);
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

  struct Call {
    std::uint64_t when;  // seconds since the epoch, as the mock counts them
    std::string method;
    std::string args;
  };
  std::vector<Call> calls() {
    std::vector<Call> out;
    GVariant* r = callLogin("org.freedesktop.DBus.Mock", "GetCalls", "(a(tsav))");
    if (r == nullptr) return out;
    GVariantIter* it = nullptr;
    g_variant_get(r, "(a(tsav))", &it);
    guint64 when = 0;
    const gchar* method = nullptr;
    GVariant* args = nullptr;
    while (g_variant_iter_next(it, "(t&s@av)", &when, &method, &args)) {
      gchar* text = g_variant_print(args, FALSE);
      out.push_back({when, method, text});
      g_free(text);
      g_variant_unref(args);
    }
    g_variant_iter_free(it);
    g_variant_unref(r);
    return out;
  }

  std::string address_;
  std::optional<std::string> saved_;
  GDBusConnection* bus_ = nullptr;
  GPid daemon_ = 0;
  GPid mock_ = 0;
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
    std::optional<Call> fired;
    for (auto end = Clock::now() + 60s; !fired && Clock::now() < end;) {
      for (const auto& call : calls()) {
        EXPECT_NE(call.method, c.other);
        if (call.method == c.method) fired = call;
      }
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(fired) << c.method << " was not called";
    EXPECT_EQ(fired->args, "[<false>]");
    // The countdown is two seconds; the mock counts whole seconds.
    EXPECT_GE(fired->when, endedAt + 1);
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
