// The command a task ran, copied as text and run by a POSIX shell, makes the task's output again.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ffmpeg/quote.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "standin/media.hpp"
#include "standin/standin.hpp"
#include "task/manager.hpp"
#include "task/test_support.hpp"

namespace cw::task {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, which is
// why the run's output is checked to be non-empty.
std::string bytesOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class CopiedCommand : public cw::test::RealMediaSuite<CopiedCommand> {
 public:
  // The shared input is a half-second 64x48 test picture encoded with libx264, copied under each
  // name below.
  static std::map<std::string, cw::test::Recipe> Recipes() {
    using Args = std::vector<std::string>;
    return {{"in.mp4", {[](cw::test::RealMedia&) {
               return Args{"-f", "lavfi", "-i", "testsrc2=s=64x48:r=10:d=0.5", "-c:v", "libx264",
                           "-preset", "ultrafast"};
             }}}};
  }
};

TEST_F(CopiedCommand, ShellRunOfTheCopiedTextMakesTheSameFile) {
  if (!Ready()) return;
  // Each name holds characters a POSIX shell treats specially: quotes, variable and command
  // expansion, glob characters, separators, a newline, a leading dash and non-ASCII text.
  const char* const names[] = {
      "plain",     "two  spaces", "it's",       "say \"hi\"", "$HOME and ${x}", "`id` $(id)",
      "100% done", "line\nbreak", "-leading",   "电影 第1集", "back\\slash",    "semi;colon&amp|pipe*?[a]",
  };
  Manager m(Exec());
  for (const char* name : names) {
    SCOPED_TRACE(name);
    cw::test::TempDir dir;
    const fs::path input = dir.Path() / (std::string(name) + ".mp4");
    fs::copy_file(platform::PathFromUtf8(In("in.mp4")), input);
    Task t;
    t.Type = "remux";
    t.InputFile = platform::PathToUtf8(input);
    t.OutputFile = platform::PathToUtf8(dir.Path() / (std::string(name) + " out.mp4"));
    t.Remux.OutputFormat = "mp4";
    auto id = m.Add(t);
    ASSERT_TRUE(id.has_value());
    ASSERT_TRUE(m.Start(*id));
    ASSERT_TRUE(test::WaitUntil(test::StatusIs(m, *id, "done")));
    const Task done = test::Get(m, *id);
    const std::string made = bytesOf(done.OutputFile);
    ASSERT_FALSE(made.empty());
    // Removing the output means the shell run must create it anew before the bytes are compared.
    fs::remove(done.OutputFile);

    // The text is the ffmpeg binary plus the task's recorded arguments aimed at the same output
    // path, quoted for a POSIX shell.
    const std::string text = ffmpeg::CommandText(
        Exec()->Bins().FFmpeg, ffmpeg::AimedAtOutput(done.Args, done.OutputFile), ffmpeg::ShellKind::Posix);
    platform::Process sh(platform::Capture::Combined);
    ASSERT_TRUE(sh.OpenPipe());
    ASSERT_TRUE(sh.Start("/bin/sh", {"-c", text}));
    std::string said;
    char buf[4096];
    // Everything the shell prints is gathered so a failing run shows it next to the command text.
    while (auto n = sh.Read(buf, sizeof buf)) {
      if (!n || *n == 0) break;
      said.append(buf, *n);
    }
    auto st = sh.Wait();
    ASSERT_TRUE(st) << st.error().message() << "\n" << text << "\n" << said;
    EXPECT_EQ(bytesOf(done.OutputFile), made) << text;
    // Nothing else appeared: no word of the name was taken as a file of its own.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator{}), 2);
  }
  // The manager's detached worker threads must all finish before the manager goes away at the end
  // of the test.
  EXPECT_TRUE(m.WaitIdle(std::chrono::seconds(60)));
}

}  // namespace
}  // namespace cw::task
