// Showing a finished output: the file manager's ShowItems on a private session bus with a mock
// file manager, and the folder fallback when the bus has none.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/reveal.hpp"
#include "standin/standin.hpp"

// The race detector's GLib suppressions are given once, in power/system_linux_test.cpp.

namespace cw::platform {
namespace {

using namespace std::chrono_literals;
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kName = "org.freedesktop.FileManager1";
constexpr const char* kPath = "/org/freedesktop/FileManager1";

bool hasDbusmock() {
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

void stopChild(GPid& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  g_spawn_close_pid(pid);
  pid = 0;
}

// A private bus set as this process's session bus, with a mock file manager on it unless told
// otherwise; the folder opener only records what it was given.
class MockFileManager : public ::testing::Test {
 protected:
  void start(bool withFileManager) {
    if (!hasDbusmock())
      GTEST_SKIP() << "dbus-daemon or python3-dbusmock is missing (apt-get install dbus-daemon python3-dbusmock)";
    SetFolderOpener([this](const std::string& uri) -> Status {
      opened_.push_back(uri);
      return {};
    });
    // A bus of its own with no service folders: a file manager installed here is never started.
    const std::string config = (dir_.Path() / "bus.conf").string();
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    const std::string configArg = "--config-file=" + config;
    const char* daemonArgv[] = {"dbus-daemon", configArg.c_str(), "--nofork", "--print-address=1", nullptr};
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
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = old;
    setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
    bus_ = g_dbus_connection_new_for_address_sync(
        line.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    ASSERT_NE(bus_, nullptr) << err->message;
    if (!withFileManager) return;

    char** env = g_get_environ();
    env = g_environ_setenv(env, "DBUS_SESSION_BUS_ADDRESS", line.c_str(), TRUE);
    const char* mockArgv[] = {kPython, "-m", "dbusmock", "--session", kName, kPath, kName, nullptr};
    const bool spawned = g_spawn_async(nullptr, const_cast<char**>(mockArgv), env,
                                       static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
                                       nullptr, nullptr, &mock_, &err);
    g_strfreev(env);
    ASSERT_TRUE(spawned) << err->message;
    // Python starts slowly on a loaded machine: wait for the mock's name, generously.
    for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
      GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kName),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      gboolean has = FALSE;
      if (r != nullptr) {
        g_variant_get(r, "(b)", &has);
        g_variant_unref(r);
      }
      if (has) break;
      std::this_thread::sleep_for(50ms);
    }
    GVariant* added = g_dbus_connection_call_sync(
        bus_, kName, kPath, "org.freedesktop.DBus.Mock", "AddMethod",
        g_variant_new("(sssss)", kName, "ShowItems", "ass", "", ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, &err);
    ASSERT_NE(added, nullptr) << err->message;
    g_variant_unref(added);
  }

  void TearDown() override {
    SetFolderOpener(nullptr);
    if (bus_ != nullptr) g_object_unref(bus_);
    stopChild(mock_);
    stopChild(daemon_);
    if (saved_) {
      setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
    } else {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  }

  // The ShowItems calls the mock heard, each as its printed arguments.
  std::vector<std::string> showItemsCalls() {
    std::vector<std::string> out;
    GError* err = nullptr;
    GVariant* r = g_dbus_connection_call_sync(bus_, kName, kPath, "org.freedesktop.DBus.Mock", "GetCalls",
                                              nullptr, G_VARIANT_TYPE("(a(tsav))"), G_DBUS_CALL_FLAGS_NONE, -1,
                                              nullptr, &err);
    EXPECT_NE(r, nullptr) << (err != nullptr ? err->message : "");
    if (r == nullptr) return out;
    GVariantIter* it = nullptr;
    g_variant_get(r, "(a(tsav))", &it);
    guint64 when = 0;
    const gchar* method = nullptr;
    GVariant* args = nullptr;
    while (g_variant_iter_next(it, "(t&s@av)", &when, &method, &args)) {
      gchar* text = g_variant_print(args, FALSE);
      if (std::string_view(method) == "ShowItems") out.emplace_back(text);
      g_free(text);
      g_variant_unref(args);
    }
    g_variant_iter_free(it);
    g_variant_unref(r);
    return out;
  }

  std::string makeFile(const std::string& name) {
    const std::string path = (dir_.Path() / name).string();
    std::ofstream(path) << "x";
    return path;
  }

  test::TempDir dir_;
  std::vector<std::string> opened_;
  std::optional<std::string> saved_;
  GDBusConnection* bus_ = nullptr;
  GPid daemon_ = 0;
  GPid mock_ = 0;
};

TEST_F(MockFileManager, FileManagerSelectsTheFile) {
  start(true);
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string path = makeFile("out 电影 #1.mp4");
  auto r = RevealFile(path);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, Revealed::Selected);
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  EXPECT_EQ(showItemsCalls(), std::vector<std::string>{"[<['" + std::string(uri) + "']>, <''>]"});
  EXPECT_NE(std::string(uri).find("%20"), std::string::npos) << "the URI is escaped";
  g_free(uri);
  EXPECT_TRUE(opened_.empty());
}

TEST_F(MockFileManager, WithoutFileManagerTheFolderOpens) {
  start(false);
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string path = makeFile("out.mp4");
  auto r = RevealFile(path);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, Revealed::Folder);
  gchar* uri = g_filename_to_uri(dir_.Path().c_str(), nullptr, nullptr);
  EXPECT_EQ(opened_, std::vector<std::string>{uri});
  g_free(uri);
}

TEST_F(MockFileManager, AGoneFileStillHasItsFolderOpened) {
  start(true);
  if (IsSkipped() || HasFatalFailure()) return;
  auto r = RevealFile((dir_.Path() / "gone.mp4").string());
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, Revealed::Folder);
  EXPECT_TRUE(showItemsCalls().empty());
  EXPECT_EQ(opened_.size(), 1u);
}

TEST(RevealFile, RelativePathIsRefused) { EXPECT_FALSE(RevealFile("out.mp4")); }

}  // namespace
}  // namespace cw::platform
