/*
 * Tests the launch helpers: automation is found only as an exact argument after the program path,
 * and the inspector variables outlive clearing only when automation was asked for.
 */
#include "app/launch.hpp"

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "platform/fs_testing.hpp"

namespace cw::app {
namespace {

TEST(LaunchTest, AutomationOnlyByItsArgument) {
  struct Case {
    std::vector<const char*> args;
    bool want;
  } cases[] = {
      {{"clipwright"}, false},
      {{"clipwright", "--automation"}, true},
      {{"clipwright", "--x", "--automation"}, true},
      // the program's own path is not an argument
      {{"--automation"}, false},
      {{"clipwright", "--automation=1"}, false},
      {{"clipwright", "automation"}, false},
  };
  for (const auto& c : cases) {
    // The message gives the argument count and last argument so a failing case can be told apart.
    EXPECT_EQ(AutomationRequested(c.args), c.want) << c.args.size() << " " << c.args.back();
  }
}

TEST(LaunchTest, InspectorVariablesAreKeptOnlyForAutomation) {
  log::Capture quiet;
  for (bool automation : {false, true}) {
    SCOPED_TRACE(automation);
    // The guards are made inside the loop, so each pass starts with both variables set again after
    // the false pass removed them.
    cw::testing::EnvGuard server("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:4000");
    cw::testing::EnvGuard http("WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:4001");
    ClearInspectorUnlessAutomation(automation);
    EXPECT_EQ(platform::GetEnv("WEBKIT_INSPECTOR_SERVER").has_value(), automation);
    EXPECT_EQ(platform::GetEnv("WEBKIT_INSPECTOR_HTTP_SERVER").has_value(), automation);
  }
}

}  // namespace
}  // namespace cw::app
