#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "platform/fs.hpp"
#include "platform/fs_testing.hpp"
#include "platform/instance.hpp"

namespace cw::platform {
namespace {

using cw::testing::EnvGuard;
using cw::testing::TempDir;

TEST(InstanceAddressTest, RuntimeFolderElseDataFolder) {
  TempDir home;
  EnvGuard config("XDG_CONFIG_HOME", home.str());
  const std::string name = InstanceName(std::to_string(::geteuid()), DataDir()) + ".sock";
  struct Case {
    std::optional<std::string> runtime;
    std::string want;
  };
  const Case cases[] = {
      {"/run/user/77", "/run/user/77/" + name},
      {std::nullopt, DataDir() + "/" + name},
      {"", DataDir() + "/" + name},
      {"relative/run", DataDir() + "/" + name},
  };
  for (const auto& c : cases) {
    EnvGuard runtime("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(InstanceAddress(), c.want) << c.runtime.value_or("(unset)");
  }
}

// A crashed program leaves its socket file; the next start finds nobody there and takes over,
// in a data folder that does not exist yet as well, with a socket only its user may open.
TEST(InstanceTest, CrashedProgramsSocketIsTakenOver) {
  TempDir dir;
  const std::string address = dir / "data/clipwright/instance.sock";
  auto fresh = ClaimInstance(address);
  ASSERT_TRUE(fresh) << fresh.error().message();
  ASSERT_NE(fresh->Listener, nullptr);
  struct stat st{};
  ASSERT_EQ(::lstat(address.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  fresh->Listener.reset();
  EXPECT_FALSE(Exists(address));

  // Bound and never listened on again: what a crash leaves.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, address.data(), address.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  ::close(fd);
  ASSERT_TRUE(Exists(address));
  auto claim = ClaimInstance(address);
  ASSERT_TRUE(claim) << claim.error().message();
  EXPECT_FALSE(claim->Handed);
  EXPECT_NE(claim->Listener, nullptr);
  auto sent = SendInstanceMessage(address, kShowMessage);
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_TRUE(*sent);
}

}  // namespace
}  // namespace cw::platform
