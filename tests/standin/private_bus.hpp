// A private D-Bus daemon that stands in for this process's session or system bus while a test
// runs, and python3-dbusmock services on it. Linux only.
#pragma once

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cw::test {

inline constexpr const char* kPython = "/usr/bin/python3";

inline bool HasDbusmock() {
  gchar* daemon = g_find_program_in_path("dbus-daemon");
  if (daemon == nullptr) return false;
  g_free(daemon);
  gint status = 1;
  const char* argv[] = {kPython, "-c", "import dbusmock", nullptr};
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                    nullptr, nullptr, nullptr, &status, nullptr))
    return false;
  return g_spawn_check_wait_status(status, nullptr);
}

inline constexpr const char* kNoDbusmock =
    "dbus-daemon or python3-dbusmock is missing (apt-get install dbus-daemon python3-dbusmock)";

// One call a mock heard.
struct MockCall {
  std::uint64_t When = 0;  // seconds since the epoch, as the mock counts them
  std::string Method;
  std::string Args;  // as GVariant prints them
};

class PrivateBus {
 public:
  // `variable` is the address variable the code under test reads: DBUS_SESSION_BUS_ADDRESS or
  // DBUS_SYSTEM_BUS_ADDRESS. It is set while the bus lives and put back after.
  explicit PrivateBus(std::string variable) : variable_(std::move(variable)) {}
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  ~PrivateBus() {
    if (conn_ != nullptr) g_object_unref(conn_);
    for (GPid& pid : mocks_) stop(pid);
    stop(daemon_);
    if (saved_) {
      setenv(variable_.c_str(), saved_->c_str(), 1);
    } else if (started_) {
      unsetenv(variable_.c_str());
    }
  }

  // Starts the daemon with `config` ("--session" or "--config-file=PATH"); empty when it runs,
  // else why not.
  std::string Start(const std::string& config) {
    const char* argv[] = {"dbus-daemon", config.c_str(), "--nofork", "--print-address=1", nullptr};
    gint out = -1;
    GError* err = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                  nullptr, &daemon_, nullptr, &out, nullptr, &err))
      return take(err, "dbus-daemon did not start");
    std::string line;
    char ch = 0;
    while (read(out, &ch, 1) == 1 && ch != '\n') line += ch;
    close(out);
    if (line.empty()) return "dbus-daemon printed no address";
    address_ = line;
    if (const char* old = std::getenv(variable_.c_str())) saved_ = old;
    started_ = true;
    setenv(variable_.c_str(), address_.c_str(), 1);
    conn_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    if (conn_ == nullptr) return take(err, "cannot connect to the private bus");
    return "";
  }

  // Starts `python3 -m dbusmock ARGS…` on the bus and waits until it owns `name`; empty when it
  // does, else why not.
  std::string StartMock(const std::vector<std::string>& args, const std::string& name) {
    std::vector<const char*> argv = {kPython, "-m", "dbusmock"};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    char** env = g_get_environ();
    env = g_environ_setenv(env, variable_.c_str(), address_.c_str(), TRUE);
    GError* err = nullptr;
    GPid pid = 0;
    const bool spawned =
        g_spawn_async(nullptr, const_cast<char**>(argv.data()), env,
                      static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                      nullptr, &pid, &err);
    g_strfreev(env);
    if (!spawned) return take(err, "dbusmock did not start");
    mocks_.push_back(pid);
    // Python starts slowly on a loaded machine: wait for the name, generously.
    using namespace std::chrono_literals;
    for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
      GVariant* r = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      gboolean has = FALSE;
      if (r != nullptr) {
        g_variant_get(r, "(b)", &has);
        g_variant_unref(r);
      }
      if (has) return "";
      std::this_thread::sleep_for(50ms);
    }
    return name + " did not come up on the private bus";
  }

  // Calls `method` of `iface` at name/path; null on failure, with the reason in `why`.
  GVariant* Call(const char* name, const char* path, const char* iface, const char* method, GVariant* args,
                 const char* replyType, std::string* why = nullptr) {
    GError* err = nullptr;
    GVariant* r = g_dbus_connection_call_sync(conn_, name, path, iface, method, args,
                                              replyType != nullptr ? G_VARIANT_TYPE(replyType) : nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
    std::string text = err != nullptr ? std::string(method) + ": " + err->message : "";
    if (err != nullptr) g_error_free(err);
    if (why != nullptr) *why = text;
    return r;
  }

  // The calls the mock at name/path heard so far; empty, with the reason in `why`, on failure.
  std::vector<MockCall> Calls(const char* name, const char* path, std::string* why = nullptr) {
    std::vector<MockCall> out;
    GVariant* r = Call(name, path, "org.freedesktop.DBus.Mock", "GetCalls", nullptr, "(a(tsav))", why);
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

  GDBusConnection* Connection() const { return conn_; }
  const std::string& Address() const { return address_; }

 private:
  static std::string take(GError* err, const char* what) {
    std::string text = std::string(what) + (err != nullptr ? std::string(": ") + err->message : "");
    if (err != nullptr) g_error_free(err);
    return text;
  }

  static void stop(GPid& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    g_spawn_close_pid(pid);
    pid = 0;
  }

  std::string variable_;
  std::string address_;
  std::optional<std::string> saved_;
  bool started_ = false;
  GDBusConnection* conn_ = nullptr;
  GPid daemon_ = 0;
  std::vector<GPid> mocks_;
};

}  // namespace cw::test
