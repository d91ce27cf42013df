#include <gtest/gtest.h>

#include "platform/adapters.hpp"

namespace cw::platform {
namespace {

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

}  // namespace
}  // namespace cw::platform
