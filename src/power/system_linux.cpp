// The login manager on the system bus: an inhibitor is a file descriptor it hands out and
// drops when we close it.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <utility>

#include "power/system.hpp"

namespace cw::power {
namespace {

constexpr const char* kName = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr int kTimeoutMs = 10000;

Error takeError(std::string_view context, GError* err) {
  std::string text = err != nullptr ? err->message : "unknown error";
  if (err != nullptr) g_error_free(err);
  return Error::Wrap(context, Error(std::move(text)));
}

class LinuxSystem final : public System {
 public:
  explicit LinuxSystem(std::function<void()> quit) : quit_(std::move(quit)) {}
  ~LinuxSystem() override {
    Release();
    if (bus_ != nullptr) g_object_unref(bus_);
  }
  LinuxSystem(const LinuxSystem&) = delete;
  LinuxSystem& operator=(const LinuxSystem&) = delete;

  Status Inhibit(const std::string& reason) override {
    auto bus = connect();
    if (!bus) return Fail(bus.error());
    GUnixFDList* fds = nullptr;
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        *bus, kName, kPath, kManager, "Inhibit",
        g_variant_new("(ssss)", "sleep:idle", "Clipwright", reason.c_str(), "block"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &fds, nullptr, &err);
    if (reply == nullptr) return Fail(takeError("login1 Inhibit", err));
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    int fd = fds != nullptr ? g_unix_fd_list_get(fds, index, &err) : -1;
    if (fds != nullptr) g_object_unref(fds);
    if (fd < 0) return Fail(takeError("login1 Inhibit gave no descriptor", err));
    // The new request is held before the old one goes, so there is no gap.
    Release();
    fd_ = fd;
    return {};
  }

  void Release() override {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  Status Suspend() override { return call("Suspend"); }
  Status PowerOff() override { return call("PowerOff"); }
  void Quit() override {
    if (quit_) quit_();
  }

 private:
  // A connection of our own rather than the shared one, so that the address is read when it
  // is needed and a bus that went away is dialled again.
  Result<GDBusConnection*> connect() {
    if (bus_ != nullptr && g_dbus_connection_is_closed(bus_)) {
      g_object_unref(bus_);
      bus_ = nullptr;
    }
    if (bus_ != nullptr) return bus_;
    GError* err = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &err);
    if (address == nullptr) return Fail(takeError("system bus", err));
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    g_free(address);
    if (bus_ == nullptr) return Fail(takeError("system bus", err));
    return bus_;
  }

  Status call(const char* method) {
    auto bus = connect();
    if (!bus) return Fail(bus.error());
    GError* err = nullptr;
    // false: the login manager may ask no one for a password on our behalf.
    GVariant* reply = g_dbus_connection_call_sync(*bus, kName, kPath, kManager, method,
                                                  g_variant_new("(b)", FALSE), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &err);
    if (reply == nullptr) return Fail(takeError(std::string("login1 ") + method, err));
    g_variant_unref(reply);
    return {};
  }

  const std::function<void()> quit_;
  GDBusConnection* bus_ = nullptr;  // only the WhenDone thread uses this object
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<System> NewSystem(std::function<void()> quit) {
  return std::make_unique<LinuxSystem>(std::move(quit));
}

}  // namespace cw::power
