// Showing a finished output: the file manager's ShowItems on a private session bus with a mock
// file manager, and the folder fallback when the bus has none.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/reveal.hpp"
#include "standin/private_bus.hpp"
#include "standin/standin.hpp"

// The race detector's GLib suppressions are given once, in power/system_linux_test.cpp.

namespace cw::platform {
namespace {

constexpr const char* kName = "org.freedesktop.FileManager1";
constexpr const char* kPath = "/org/freedesktop/FileManager1";

// A private bus set as this process's session bus, with a mock file manager on it unless told
// otherwise; the folder opener only records what it was given.
class MockFileManager : public ::testing::Test {
 protected:
  void start(bool withFileManager) {
    if (!test::HasDbusmock()) GTEST_SKIP() << test::kNoDbusmock;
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
    bus_ = std::make_unique<test::PrivateBus>("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_EQ(bus_->Start("--config-file=" + config), "");
    if (!withFileManager) return;
    ASSERT_EQ(bus_->StartMock({"--session", kName, kPath, kName}, kName), "");
    std::string why;
    GVariant* added = bus_->Call(kName, kPath, "org.freedesktop.DBus.Mock", "AddMethod",
                                 g_variant_new("(sssss)", kName, "ShowItems", "ass", "", ""), nullptr, &why);
    ASSERT_NE(added, nullptr) << why;
    g_variant_unref(added);
  }

  void TearDown() override {
    SetFolderOpener(nullptr);
    bus_.reset();
  }

  // The ShowItems calls the mock heard, each as its printed arguments.
  std::vector<std::string> showItemsCalls() {
    std::string why;
    std::vector<std::string> out;
    for (const auto& c : bus_->Calls(kName, kPath, &why))
      if (c.Method == "ShowItems") out.push_back(c.Args);
    EXPECT_EQ(why, "");
    return out;
  }

  std::string makeFile(const std::string& name) {
    const std::string path = (dir_.Path() / name).string();
    std::ofstream(path) << "x";
    return path;
  }

  test::TempDir dir_;
  std::vector<std::string> opened_;
  std::unique_ptr<test::PrivateBus> bus_;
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
