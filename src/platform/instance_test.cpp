#include "platform/instance.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>

#include "platform/fs_testing.hpp"

namespace cw::platform {
namespace {

TEST(InstanceName, OneNamePerUserAndDataFolder) {
  const std::string base = InstanceName("1000", "/home/a/.config/clipwright");
  EXPECT_EQ(base, InstanceName("1000", "/home/a/.config/clipwright"));
  EXPECT_EQ(base.rfind("clipwright-1000-", 0), 0u) << base;
  EXPECT_NE(base, InstanceName("1001", "/home/a/.config/clipwright"));
  EXPECT_NE(base, InstanceName("1000", "/tmp/other/clipwright"));
  // Characters that would make another folder of a path, or break a pipe name, do not pass.
  const std::string odd = InstanceName("dom\\us/er:x\n", "C:\\Users\\x\\AppData\\Roaming\\clipwright");
  EXPECT_EQ(odd.rfind("clipwright-dom_us_er_x_-", 0), 0u) << odd;
  EXPECT_EQ(InstanceName("张三", "d").rfind("clipwright-张三-", 0), 0u);
}

// Counts the show messages a listener took.
class Shows {
 public:
  void Add() {
    std::lock_guard lock(mu_);
    ++count_;
    changed_.notify_all();
  }
  /// Waits until `n` arrived; the count then.
  int WaitFor(int n) {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= n; });
    return count_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int count_ = 0;  // guarded by mu_
};

std::string testAddress(const testing::TempDir& dir) {
#ifdef _WIN32
  (void)dir;
  return "\\\\.\\pipe\\cw-test-" + std::to_string(std::random_device{}());
#else
  return dir / "instance.sock";
#endif
}

// The first start listens; later ones hand over, even before it serves; only the show message,
// whole and alone, shows the window; once the first is gone, the next start is the first again.
TEST(InstanceTest, LaterStartsHandOverAndOnlyTheShowMessageCounts) {
  testing::TempDir dir;
  const std::string address = testAddress(dir);
  auto first = ClaimInstance(address);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_NE(first->Listener, nullptr);
  EXPECT_FALSE(first->Handed);

  auto early = ClaimInstance(address);
  ASSERT_TRUE(early) << early.error().message();
  EXPECT_TRUE(early->Handed);
  EXPECT_EQ(early->Listener, nullptr);

  Shows shows;
  ASSERT_TRUE(first->Listener->Serve([&] { shows.Add(); }));
  EXPECT_EQ(shows.WaitFor(1), 1);

  for (const std::string& other : {std::string(), std::string("sho"), std::string("SHOW"),
                                   std::string("show\n"), std::string("showshow"),
                                   std::string("show") + std::string(200, ' '),
                                   std::string(5000, 'x')}) {
    auto sent = SendInstanceMessage(address, other);
    // The listener may hang up on a long one before all of it is written.
    if (other.size() > 100) continue;
    ASSERT_TRUE(sent) << sent.error().message();
    EXPECT_TRUE(*sent);
  }
  auto later = ClaimInstance(address);
  ASSERT_TRUE(later) << later.error().message();
  EXPECT_TRUE(later->Handed);
  // Connections are taken in turn: the last show counted means every other message was seen.
  EXPECT_EQ(shows.WaitFor(2), 2);

  first->Listener.reset();
  auto sent = SendInstanceMessage(address, kShowMessage);
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_FALSE(*sent);
  auto next = ClaimInstance(address);
  ASSERT_TRUE(next) << next.error().message();
  EXPECT_NE(next->Listener, nullptr);
}

}  // namespace
}  // namespace cw::platform
