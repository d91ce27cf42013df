#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <thread>

#include "standin/standin.hpp"

namespace cw::platform {
namespace {

using namespace std::string_literals;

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

// Everything one reader gets until the end, or "<error: …>".
template <class ReadFn>
std::string readAll(ReadFn read) {
  std::string out;
  char buf[4096];
  for (;;) {
    auto n = read(buf, sizeof buf);
    if (!n) return out + "<error: " + n.error().message() + ">";
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

struct Streams {
  std::string out, err;
  std::string status;
};

// Runs `tool` to its end with both pipes read at once, each by its own thread.
Streams run(const test::StandinTool& tool, Capture capture) {
  Process proc(capture);
  Streams s;
  EXPECT_TRUE(proc.OpenPipe());
  if (auto st = proc.Start(tool.Path(), {}); !st) {
    s.status = st.error().message();
    return s;
  }
  std::thread errors;
  if (capture == Capture::Separate)
    errors = std::thread(
        [&] { s.err = readAll([&](char* b, std::size_t n) { return proc.ReadError(b, n); }); });
  s.out = readAll([&](char* b, std::size_t n) { return proc.Read(b, n); });
  if (errors.joinable()) errors.join();
  proc.ClosePipe();
  auto st = proc.Wait();
  s.status = st ? "ok" : st.error().message();
  return s;
}

// A lowered child and what it starts run at nice 10 above ours (a forecast's samples yield to the
// user's own work); an ordinary child keeps ours.
TEST(ProcessTest, LoweredChildRunsAtLowerPriority) {
  for (bool low : {false, true}) {
    SCOPED_TRACE(low);
    Process proc(Capture::Combined);
    ASSERT_TRUE(proc.OpenPipe());
    if (low) proc.LowerPriority();
    ASSERT_TRUE(proc.Start("/bin/sh", {"-c", "nice"}));
    const std::string out = readAll([&](char* b, std::size_t n) { return proc.Read(b, n); });
    proc.ClosePipe();
    EXPECT_TRUE(proc.Wait());
    const int ours = ::getpriority(PRIO_PROCESS, 0);
    EXPECT_EQ(std::stoi(out), std::min(ours + (low ? 10 : 0), 19));
  }
}

TEST(ProcessTest, CaptureModesRouteTheStreams) {
  test::StandinTool tool("out O1\nerr E1\nout O2\nerr E2\nexit 3");
  struct Case {
    const char* name;
    Capture capture;
    std::string out, err;
  } cases[] = {
      {"error stream alone", Capture::Stderr, "E1E2", ""},
      {"both in write order", Capture::Combined, "O1E1O2E2", ""},
      {"each in its own pipe", Capture::Separate, "O1O2", "E1E2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = run(tool, c.capture);
    EXPECT_EQ(s.out, c.out);
    EXPECT_EQ(s.err, c.err);
    EXPECT_EQ(s.status, "exit status 3");
  }
}

// Binary output arrives byte for byte, NUL, CR and LF included, with nothing of the error
// stream in it, however the two interleave; more than a pipe holds on each side at once, which
// hangs unless both are drained together.
TEST(ProcessTest, SeparateOutputIsExactBinary) {
  test::StandinTool tool(
      "out A\\x00\\r\\n\n"
      "err warning\\r\\n\n"
      "out \\x0d\\x0a\\x00\\xff\\xd8\n"
      "errfill 300000 e\\x00\n"
      "outfill 400000 \\x00\\r\\n\\x1a\n"
      "errln done\n"
      "out \\n\\r\\x00");
  std::string wantOut = "A\0\r\n"s + "\r\n\0\xff\xd8"s;
  for (std::size_t i = 0; i < 400000; ++i) wantOut += "\0\r\n\x1a"s[i % 4];
  wantOut += "\n\r\0"s;
  std::string wantErr = "warning\r\n";
  for (std::size_t i = 0; i < 300000; ++i) wantErr += "e\0"s[i % 2];
  wantErr += "done\n";
  auto s = run(tool, Capture::Separate);
  EXPECT_EQ(s.status, "ok");
  EXPECT_EQ(s.out.size(), wantOut.size());
  EXPECT_TRUE(s.out == wantOut) << "the output differs from what the child wrote";
  EXPECT_EQ(s.err.size(), wantErr.size());
  EXPECT_TRUE(s.err == wantErr) << "the error stream differs from what the child wrote";
}

}  // namespace
}  // namespace cw::platform
