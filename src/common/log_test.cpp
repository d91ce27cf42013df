/*
 * Checks that a capture records each sink's text and that the standard prefix has the
 * date-and-time shape.
 */
#include "common/log.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace cw::log {
namespace {

// Captured entries carry no prefix, so the prefix is checked separately against a pattern, since
// its time varies.
TEST(Log, CaptureRecordsEachSinkAndPrefixHasDateAndTime) {
  Capture cap;
  Std("[config] a");
  Infof("[app] {}", "b");
  Error("c");
  Out("[platform] d");
  auto e = cap.Entries();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(cap.Lines(Sink::Standard), std::vector<std::string>{"[config] a"});
  EXPECT_EQ(cap.Lines(Sink::ShellInfo), std::vector<std::string>{"[app] b"});
  EXPECT_EQ(cap.Lines(Sink::ShellError), std::vector<std::string>{"c"});
  EXPECT_EQ(cap.Lines(Sink::Stdout), std::vector<std::string>{"[platform] d"});
  EXPECT_TRUE(std::regex_match(StdPrefix(), std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )")));
}

}  // namespace
}  // namespace cw::log
