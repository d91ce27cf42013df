// The file manager is asked over the session bus; a desktop without one opens the folder with
// whatever handles directories.
#include <gio/gio.h>

#include <filesystem>
#include <mutex>

#include "platform/fs.hpp"
#include "platform/reveal.hpp"

namespace cw::platform {
namespace {

constexpr int kTimeoutMs = 10000;

std::mutex openerMu;
std::function<Status(const std::string&)> opener;  // guarded by openerMu; empty: the desktop's

Error takeError(std::string_view context, GError* err) {
  std::string text = err != nullptr ? err->message : "unknown error";
  if (err != nullptr) g_error_free(err);
  return Error::Wrap(context, Error(std::move(text)));
}

Result<std::string> fileUri(const std::string& path) {
  GError* err = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &err);
  if (uri == nullptr) return Fail(takeError("file URI", err));
  std::string out = uri;
  g_free(uri);
  return out;
}

// ShowItems of the file manager; an error when there is none or it refused.
Status showItems(const std::string& uri) {
  GError* err = nullptr;
  // A connection of our own: the address is read now, so a test's private bus counts.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (address == nullptr) return Fail(takeError("session bus", err));
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  g_free(address);
  if (bus == nullptr) return Fail(takeError("session bus", err));
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri.c_str());
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &err);
  g_object_unref(bus);
  if (reply == nullptr) return Fail(takeError("FileManager1 ShowItems", err));
  g_variant_unref(reply);
  return {};
}

Status openFolder(const std::string& uri) {
  {
    std::lock_guard lock(openerMu);
    if (opener) return opener(uri);
  }
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return Fail(takeError("open folder", err));
  return {};
}

}  // namespace

void SetFolderOpener(std::function<Status(const std::string& uri)> fn) {
  std::lock_guard lock(openerMu);
  opener = std::move(fn);
}

Result<Revealed> RevealFile(const std::string& path) {
  if (!IsAbsPath(path)) return Fail("not an absolute path: " + path);
  std::error_code ec;
  if (std::filesystem::exists(PathFromUtf8(path), ec)) {
    auto uri = fileUri(path);
    if (!uri) return Fail(uri.error());
    if (showItems(*uri)) return Revealed::Selected;
  }
  auto folder = fileUri(PathToUtf8(PathFromUtf8(path).parent_path()));
  if (!folder) return Fail(folder.error());
  if (auto st = openFolder(*folder); !st) return Fail(st.error());
  return Revealed::Folder;
}

}  // namespace cw::platform
