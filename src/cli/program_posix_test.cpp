// Ctrl+C during an encode through clipwright-cli: the child is ended, no part file stays and an
// earlier file of the output's name is untouched.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/test_program.hpp"
#include "platform/fs_testing.hpp"
#include "standin/media.hpp"

// Runs the command-line program as a child process on a long test video and waits until it reports
// encode progress as JSON lines on a pipe. It then sends SIGINT and, in a second round, SIGTERM.
// Each round checks three things: the child exits on its own with status 130 and reports a
// canceled status, a file written beforehand under the output's name keeps its content, and
// nothing else is left in the output folder. environ is declared so the child inherits this
// process's environment, including the data-home override.
extern char** environ;

namespace cw::cli {
namespace {

namespace fs = std::filesystem;

// The one recipe makes a sixty-second 320x240 test pattern, so the encode started below is still
// running when the signal is sent.
class CliInterrupt : public cw::test::RealMediaSuite<CliInterrupt> {
 public:
  static std::map<std::string, cw::test::Recipe> Recipes() {
    return {{"long.mkv", {[](cw::test::RealMedia&) {
               return cw::test::Recipe::Args{"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=60", "-c:v", "libx264",
                                             "-preset", "ultrafast"};
             }}}};
  }
};

TEST_F(CliInterrupt, SigintCancelsTheEncodeAndLeavesNoPartFile) {
  if (!Ready()) return;
  const std::string input = In("long.mkv");
  cw::testing::TempDir home;
  cw::testing::EnvGuard data(cw::testing::kDataHomeVar, home.str());
  const fs::path out = home.path() / "out" / "movie.mp4";
  fs::create_directories(out.parent_path());
  // This earlier content must survive both rounds, because the second round writes to the same
  // output name.
  std::ofstream(out) << "EARLIER";

  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to the pipe's write end, and the child closes the read end,
    // so only the parent reads from it.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string program = test::CliProgram();
    std::vector<std::string> args = {program, "encode", input, "-o", out.string(), "--encoder-preset", "veryslow",
                                     "--json"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copy of the write end so that the reads below see end of file once the
    // child has exited.
    close(pipeFds[1]);

    // The encode is under way once its first progress line is out.
    std::string seen;
    char buf[4096];
    while (seen.find("\"event\":\"progress\"") == std::string::npos) {
      const ssize_t n = read(pipeFds[0], buf, sizeof buf);
      // End of file or a read error stops the wait, and the assertion below then fails and shows
      // everything read so far.
      if (n <= 0) break;
      seen.append(buf, static_cast<std::size_t>(n));
    }
    ASSERT_NE(seen.find("\"event\":\"progress\""), std::string::npos) << seen;
    ASSERT_EQ(kill(pid, sig), 0);
    // Drains the rest of the child's output until it closes the pipe, so the line with the
    // canceled status is read too.
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) seen.append(buf, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // WIFEXITED requires a normal exit: the child must handle the signal and exit, not be ended by
    // it.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_NE(seen.find("\"status\":\"canceled\""), std::string::npos) << seen;

    std::ifstream in(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "EARLIER");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(out.parent_path())) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"movie.mp4"});
  }
}

}  // namespace
}  // namespace cw::cli
