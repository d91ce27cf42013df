// Blocking runs with standard output and error apart, through the scripted stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ffmpeg/executor.hpp"
#include "standin/standin.hpp"

namespace cw::ffmpeg {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::StandinTool;

std::string repeated(std::string_view piece, std::size_t n) {
  std::string s;
  while (s.size() < n) s += piece;
  s.resize(n);
  return s;
}

TEST(ExecutorSplitTest, StreamsApartBoundedAndTimed) {
  struct Case {
    const char* name;
    std::string script;
    std::size_t maxStdout;
    std::chrono::milliseconds limit;
    std::string out, err, status;
  };
  const Case cases[] = {
      {"binary output unmixed with the error stream",
       "out \\xff\\xd8\\x00\nerrln note\nout \\r\\n\\x00\\xd9", 100, 60s, "\xff\xd8\0\r\n\0\xd9"s,
       "note\n", "<nil>"},
      {"both kept with a failure", "outln part\nerrln Error opening input\nexit 1", 100, 60s,
       "part\n", "Error opening input\n", "exit status 1"},
      {"nothing written", "", 100, 60s, "", "", "<nil>"},
      {"output of exactly the bound", "outfill 1000 0123456789", 1000, 60s,
       repeated("0123456789", 1000), "", "<nil>"},
      {"output past the bound stops the child", "outfill 5000000 0123456789\nerrln never", 1000,
       60s, repeated("0123456789", 1000), "", "output larger than 1000 bytes"},
      {"the error stream keeps its start", "errfill 3000000 x\noutln after", 100, 60s, "after\n",
       repeated("x", kSplitErrorBytes), "<nil>"},
#ifndef _WIN32  // a process takes seconds to start under Wine
      // Long enough for a busy machine to start the child and let it write.
      {"time limit", "out started\nerr why\nhang", 100, 3s, "started", "why",
       "timed out after 3 s"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandinTool tool(c.script);
    auto r = Executor({tool.Path(), tool.Path()}).RunSplit({}, c.maxStdout, c.limit);
    EXPECT_EQ(r.Stdout.size(), c.out.size());
    EXPECT_TRUE(r.Stdout == c.out) << r.Stdout.substr(0, 200);
    EXPECT_EQ(r.Stderr.size(), c.err.size());
    EXPECT_TRUE(r.Stderr == c.err) << r.Stderr.substr(0, 200);
    EXPECT_EQ(r.Err ? r.Err->message() : "<nil>", c.status);
  }
}

TEST(ExecutorSplitTest, StartFailure) {
  auto r = Executor({"/nonexistent/ffmpeg", ""}).RunSplit({"-version"}, 100);
  EXPECT_EQ(r.Stdout, "");
  EXPECT_EQ(r.Stderr, "");
  EXPECT_EQ(r.Err ? r.Err->message() : "<nil>",
            "exec /nonexistent/ffmpeg: no such file or directory");
}

// Every way a split run ends closes both pipes: a leaked end would keep a later reader waiting.
TEST(ExecutorSplitTest, RunsLeaveNoDescriptor) {
#ifdef _WIN32
  GTEST_SKIP() << "counts the entries of /proc, which only Linux has";
#else
  auto descriptors = [] {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  StandinTool ok("out \\x00\nerrln fine");
  StandinTool failing("errln bad\nexit 1");
  StandinTool large("outfill 1000000 x");
  StandinTool hanging("hang");
  const std::size_t before = descriptors();
  for (int i = 0; i < 40; ++i) {
    const StandinTool* tools[] = {&ok, &failing, &large, &hanging};
    const StandinTool& t = *tools[i % 4];
    // Only the hanging run is meant to meet its limit; the others may be slow on a busy machine.
    auto r = Executor({t.Path(), ""}).RunSplit({}, 1000, &t == &hanging ? 300ms : 60s);
    EXPECT_EQ(r.Err.has_value(), i % 4 != 0) << i;
  }
  auto missing = Executor({"/nonexistent", ""}).RunSplit({}, 1000);
  EXPECT_TRUE(missing.Err);
  EXPECT_EQ(descriptors(), before);
#endif
}

}  // namespace
}  // namespace cw::ffmpeg
