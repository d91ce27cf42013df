#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "standin/standin.hpp"

namespace cw::platform {
namespace {

// A child never outlives what started it: here the starting thread ends while the child still
// runs, as when the program dies, and the system kills the child.
TEST(ProcessTest, ChildDiesWithWhatStartedIt) {
  test::StandinTool hanging("hang");
  Process proc(Capture::Stderr);
  ASSERT_TRUE(proc.OpenPipe());
  Status started;
  std::thread([&] { started = proc.Start(hanging.Path(), {}); }).join();
  ASSERT_TRUE(started) << started.error().message();
  auto st = proc.Wait();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "signal: killed");
}

}  // namespace
}  // namespace cw::platform
