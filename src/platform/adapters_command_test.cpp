#include <gtest/gtest.h>

#include "platform/adapters.hpp"
#ifdef _WIN32
#include "platform/fs_testing.hpp"
#include "standin/standin.hpp"
#endif

namespace cw::platform {
namespace {

#ifdef _WIN32
// The stand-in, found on the search path, answers for the query commands.
TEST(RunHidden, CombinedOutputAndExitStatus) {
  test::StandinTool tool("when-arg fail outln partial\nwhen-arg fail exit 3\n"
                         "when-arg args args\nwhen-arg args exit 0\n"
                         "out a\\r\\n\nerr b\nout c\n",
                         "query");
  cw::testing::EnvGuard path("PATH", PathToUtf8(tool.Dir()));
  auto both = RunHidden("query", {});
  ASSERT_TRUE(both) << both.error().message();
  EXPECT_EQ(*both, "a\r\nbc");

  auto failed = RunHidden("query", {"fail"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "exit status 3");

  EXPECT_FALSE(RunHidden("cw-no-such-command", {}));
  EXPECT_FALSE(RunHidden(".\\cw-no-such-command", {}));

  auto args = RunHidden("query", {"args", "%PROCESSOR_IDENTIFIER%", "a b", "$_.Name + \"|\""});
  ASSERT_TRUE(args) << args.error().message();
  EXPECT_EQ(*args, "args\n%PROCESSOR_IDENTIFIER%\na b\n$_.Name + \"|\"\n");
}
#else
// The query commands of the adapter sources are Windows tools; the runner itself is the same
// everywhere, so the system shell stands in for them here.
TEST(RunHidden, CombinedOutputAndExitStatus) {
  auto both = RunHidden("sh", {"-c", "printf 'a\\r\\n'; printf 'b' >&2; printf 'c'"});
  ASSERT_TRUE(both) << both.error().message();
  EXPECT_EQ(*both, "a\r\nbc");

  auto failed = RunHidden("sh", {"-c", "echo partial; exit 3"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "exit status 3");

  EXPECT_FALSE(RunHidden("cw-no-such-command", {}));
  EXPECT_FALSE(RunHidden("./cw-no-such-command", {}));

  // the arguments reach the child as separate texts, never through a shell
  auto args = RunHidden("sh", {"-c", "printf '%s|' \"$@\"", "sh", "%PROCESSOR_IDENTIFIER%",
                               "a b", "$_.Name + \"|\""});
  ASSERT_TRUE(args) << args.error().message();
  EXPECT_EQ(*args, "%PROCESSOR_IDENTIFIER%|a b|$_.Name + \"|\"|");
}
#endif

}  // namespace
}  // namespace cw::platform
