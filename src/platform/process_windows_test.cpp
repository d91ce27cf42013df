// Windows process edges, through the real stand-in child: quoting, output order, kills of a
// whole tree, the hidden console, UTF-8 paths and the OEM code page of console programs.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/adapters.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "standin/standin.hpp"

namespace cw::platform {
namespace {

using namespace std::chrono_literals;

struct Outcome {
  Status started;
  std::string output;
  Status waited;
};

// Runs `program` with `args` to its end, all output in one pipe. The read runs in another
// thread so a child that never closes its output fails the test instead of hanging it.
Outcome runToEnd(const std::string& program, const std::vector<std::string>& args) {
  Process p(Capture::Combined);
  Outcome o;
  EXPECT_TRUE(p.OpenPipe().has_value());
  o.started = p.Start(program, args);
  if (!o.started) return o;
  auto reader = std::async(std::launch::async, [&p] {
    std::string out;
    char buf[4096];
    for (;;) {
      auto n = p.Read(buf, sizeof buf);
      if (!n || *n == 0) return out;
      out.append(buf, *n);
    }
  });
  if (reader.wait_for(120s) != std::future_status::ready) {
    p.Kill();
    ADD_FAILURE() << "the child's output did not end";
  }
  o.output = reader.get();
  o.waited = p.Wait();
  return o;
}

TEST(WindowsProcess, ArgumentsComeBackExactly) {
  const std::vector<std::string> args = {
      "", " ", "two words", "\"", "a\"b", "trail\\", "trail\\\\", "\\\"", "x\\\"y", "tab\there",
      "中文 参数", "%PATH%", "&|^<>", "😀 outside the BMP", "end \\\\\" mix"};
  test::StandinTool tool("args\n");
  auto o = runToEnd(tool.Path(), args);
  ASSERT_TRUE(o.started) << o.started.error().message();
  EXPECT_TRUE(o.waited);
  std::string want;
  for (const auto& a : args) want += a + "\n";
  EXPECT_EQ(o.output, want);
}

TEST(WindowsProcess, ExitCodesOrderAndStartFailure) {
  struct Case {
    const char* script;
    std::string output;
    std::string error;  // empty: success
  } cases[] = {
      {"out a\nerr b\nout c\nerrln d\n", "abcd\n", ""},
      {"out \\n\\r\\n\n", "\n\r\n", ""},  // binary streams: no line ending is rewritten
      {"errln failing\nexit 3\n", "failing\n", "exit status 3"},
      {"exit 255\n", "", "exit status 255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    test::StandinTool tool(c.script);
    auto o = runToEnd(tool.Path(), {});
    ASSERT_TRUE(o.started);
    EXPECT_EQ(o.output, c.output);
    EXPECT_EQ(o.waited ? std::string() : o.waited.error().message(), c.error);
  }

  test::TempDir dir;
  std::string missing = PathToUtf8(dir.Path() / "no such tool.exe");
  Process p(Capture::Combined);
  ASSERT_TRUE(p.OpenPipe());
  auto st = p.Start(missing, {});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("exec " + missing + ": ")) << st.error().message();
}

// A batch or command file would run through cmd.exe, where "clip&cmd&.mp4" is a command.
TEST(WindowsProcess, ScriptsAreNeverStarted) {
  cw::test::TempDir dir;
  for (const char* name : {"ffmpeg.cmd", "ffmpeg.bat", "ffmpeg.exe.cmd"}) {
    SCOPED_TRACE(name);
    const std::string script = PathToUtf8(dir.Path() / name);
    std::ofstream(dir.Path() / name) << "@echo off\r\necho ran\r\n";
    Outcome o = runToEnd(script, {"clip&echo injected&.mp4"});
    ASSERT_FALSE(o.started);
    EXPECT_EQ(o.started.error().message(), "start " + script + ": only .exe and .com programs are run");
  }
}

TEST(WindowsProcess, KillEndsTheWholeTreeWithTheKilledStatus) {
  test::StandinTool grandchild("outln grandchild up\nhang\n", "grandchild");
  test::StandinTool tool("spawn " + PathToUtf8(grandchild.Dir() / "grandchild.script") +
                         "\nhang\n");
  Process p(Capture::Combined);
  ASSERT_TRUE(p.OpenPipe());
  ASSERT_TRUE(p.Start(tool.Path(), {}));
  std::mutex mu;
  std::string out;  // guarded by mu
  auto reader = std::async(std::launch::async, [&] {
    char buf[256];
    for (;;) {
      auto n = p.Read(buf, sizeof buf);
      if (!n || *n == 0) return;
      std::lock_guard lock(mu);
      out.append(buf, *n);
    }
  });
  struct KillOnExit {
    Process& p;
    ~KillOnExit() { p.Kill(); }
  } guard{p};
  auto seen = [&](std::string_view s) {
    std::lock_guard lock(mu);
    return out.find(s) != std::string::npos;
  };
  // Both are up once the child named the grandchild and the grandchild wrote its line.
  auto deadline = std::chrono::steady_clock::now() + 120s;
  while (!(seen("child ") && seen("grandchild up\n"))) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the tree did not start";
    ASSERT_EQ(reader.wait_for(20ms), std::future_status::timeout) << "the output ended early";
  }
  p.Kill();
  ASSERT_EQ(reader.wait_for(120s), std::future_status::ready)
      << "the pipe stayed open: a grandchild outlived the kill";
  auto st = p.Wait();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "signal: killed");
  DWORD pid = 0;
  {
    std::lock_guard lock(mu);
    pid = static_cast<DWORD>(std::stoul(out.substr(out.find("child ") + 6)));
  }
  // Gone already, or ending: never still running.
  if (HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, pid); h != nullptr) {
    EXPECT_EQ(::WaitForSingleObject(h, 120000), WAIT_OBJECT_0) << "the grandchild still runs";
    ::CloseHandle(h);
  }
}

TEST(WindowsProcess, ChildHasNoConsoleWindow) {
  test::StandinTool tool("console\n");
  auto o = runToEnd(tool.Path(), {});
  ASSERT_TRUE(o.started);
  EXPECT_EQ(o.output, "console none\n");
}

// Files named in Chinese, with blanks and outside the BMP: written, found, read, run from and
// removed through the UTF-8 helpers.
TEST(WindowsPaths, NonAsciiNamesRoundTrip) {
  test::TempDir dir;
  for (std::string name : {"中文 文件.txt", "with space.txt", "😀 emoji.srt"}) {
    SCOPED_TRACE(name);
    std::string path = PathToUtf8(dir.Path()) + "\\" + name;
    ASSERT_TRUE(WriteFileAtomic(path, "text"));
    EXPECT_TRUE(Exists(path));
    EXPECT_TRUE(std::filesystem::exists(PathFromUtf8(path)));
    auto back = ReadFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, "text");
    bool listed = false;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
      listed = listed || PathToUtf8(e.path().filename()) == name;
    EXPECT_TRUE(listed) << "the name on disk differs";
    ASSERT_TRUE(RemoveFile(path));
    EXPECT_FALSE(Exists(path));
  }
  // A child in a folder named in Chinese, writing to a file named by its argument.
  std::string sub = PathToUtf8(dir.Path()) + "\\工具 目录";
  ASSERT_TRUE(MakeDirs(sub));
  test::StandinTool tool("touch-last\n");
  std::string exe = sub + "\\ffmpeg.exe";
  std::filesystem::copy_file(PathFromUtf8(tool.Path()), PathFromUtf8(exe));
  {
    std::ofstream(PathFromUtf8(sub + "\\ffmpeg.script")) << "touch-last\n";
  }
  std::string target = sub + "\\输出 😀.mkv";
  auto o = runToEnd(exe, {target});
  ASSERT_TRUE(o.started) << o.started.error().message();
  EXPECT_TRUE(o.waited);
  EXPECT_TRUE(Exists(target));
}

TEST(WindowsConsoleText, RecordedGbkRegOutputDecodes) {
  // `reg query` on a Chinese system (code page 936), recorded.
  std::ifstream in(PathFromUtf8(std::string(CW_FIXTURES_DIR) +
                                "/gpu/windows/reg_driverdesc_gbk.txt"),
                   std::ios::binary);
  std::string gbk((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(gbk.empty());
  std::string text = DecodeCodePage(gbk, 936);
  EXPECT_NE(text.find("Microsoft 基本显示适配器"), std::string::npos) << text;
  EXPECT_NE(text.find("错误: 系统找不到指定的注册表项或值。"), std::string::npos) << text;
  EXPECT_EQ(DecodeCodePage("plain ASCII\r\n", 437), "plain ASCII\r\n");
}

}  // namespace
}  // namespace cw::platform
