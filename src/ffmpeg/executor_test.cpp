/*
 * Tests Executor's streaming and blocking runs, scanLinesOrCR and FailureText by running
 * StandinTool scripts as the ffmpeg and ffprobe binaries and checking queues, outputs and
 * messages. Streaming tests read a RunHandle through drain, which takes progress and lines side by
 * side and the error last, since readRun closes the error queue only after the child is reaped.
 * Several tests count open descriptors and child processes before and after many runs, so a pipe
 * end left open or a child left unreaped shows up as a changed count. Table cases run under
 * SCOPED_TRACE so a failure names its case.
 */
#include "ffmpeg/executor.hpp"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "standin/standin.hpp"

namespace cw::ffmpeg {
namespace {

using namespace std::chrono_literals;
using test::StandinTool;

// Everything one streaming run handed back, each queue in its own arrival order; err stays empty
// when the run succeeded.
struct Drained {
  std::vector<Progress> progress;
  std::vector<std::string> lines;
  std::optional<Error> err;
};

// Drains a run the way task execution does: progress and lines side by side, then the error.
Drained drain(const RunHandle& h) {
  Drained d;
  // Lines are taken on their own thread because the lines queue drops what arrives while it holds
  // 512; reading it only after progress ended would keep just the first 512 lines of a long run.
  std::thread lines([&] {
    while (auto l = h.Lines->Receive()) d.lines.push_back(std::move(*l));
  });
  while (auto p = h.ProgressQueue->Receive()) d.progress.push_back(std::move(*p));
  lines.join();
  // Reached only after both other queues closed; the error queue closes after Wait, so this also
  // waits for the child to be reaped.
  d.err = h.Err->Receive();
  EXPECT_FALSE(h.Err->Receive()) << "the error queue holds at most one value, then ends";
  return d;
}

// Turns "no error" into a string, so each case can compare one expected message.
std::string message(const std::optional<Error>& e) { return e ? e->message() : "<nil>"; }

// A queue that is closed and empty answers at once.
template <class T>
bool endedNow(BoundedQueue<T>& q) {
  bool ended = false;
  // A deadline of now gives a poll that does not wait, so StartFailure can check that failEarly
  // closed the queue before Run returned.
  q.ReceiveUntil(std::chrono::steady_clock::now(), ended);
  return ended;
}

// Each case checks the lines, one percent per snapshot and the whole message. With total 10,
// progress lines at time 00:00:01 and 00:00:05 are expected as 10 and 50 percent.
TEST(ExecutorTest, StreamingRun) {
  struct Case {
    const char* name;
    const char* script;
    double total;
    std::vector<std::string> lines;
    std::vector<double> percents;  // one per snapshot
    std::string err;
  };
  // CR and LF each end a token, so "a\r\n" yields "a" then an empty line. Failure texts follow
  // FailureText: of six plain lines the last five are kept, lines are trimmed and blank ones
  // dropped, status lines reach Lines and the snapshots (0 percent with no total) but not the
  // message, and a "Could not" cause above the last five is printed first.
  const Case cases[] = {
      {"nothing printed, exit 0", "", 0, {}, {}, "<nil>"},
      {"CR LF lines give an empty line after each", "err a\\r\\nb\\r\\n", 0, {"a", "", "b", ""},
       {}, "<nil>"},
      {"CR-only progress lines",
       "err frame=1 time=00:00:01.00 speed=1x\\rframe=2 time=00:00:05.00 speed=1x\\r", 10,
       {"frame=1 time=00:00:01.00 speed=1x", "frame=2 time=00:00:05.00 speed=1x"}, {10, 50},
       "<nil>"},
      {"runs of line ends", "err a\\r\\r\\n\\nb", 0, {"a", "", "", "", "b"}, {}, "<nil>"},
      {"last line without ending", "err x\\ntail", 0, {"x", "tail"}, {}, "<nil>"},
      {"stdout is not captured", "outln on stdout\nerrln on stderr", 0, {"on stderr"}, {},
       "<nil>"},
      {"invalid UTF-8 passes unchanged", "errln \\xff\\xfeok", 0, {"\xff\xfeok"}, {}, "<nil>"},
      {"six lines: the last five", "err a\\nb\\nc\\nd\\ne\\nf\\n\nexit 1", 0,
       {"a", "b", "c", "d", "e", "f"}, {}, "exit status 1\nffmpeg stderr:\nb\nc\nd\ne\nf"},
      {"few pieces: the whole text, trimmed", "err \\n  only one\\t\\n\nexit 3", 0,
       {"", "  only one\t"}, {}, "exit status 3\nffmpeg stderr:\nonly one"},
      {"status lines are left out",
       "err x\\ny\\nframe=1\\rframe=2\\rlast words\\n\nexit 1", 0,
       {"x", "y", "frame=1", "frame=2", "last words"}, {0, 0},
       "exit status 1\nffmpeg stderr:\nx\ny\nlast words"},
      {"the cause above the last lines is kept first",
       "err Could not find tag for codec subrip\\na\\nb\\nc\\nd\\ne\\nf\\n\nexit 1", 0,
       {"Could not find tag for codec subrip", "a", "b", "c", "d", "e", "f"}, {},
       "exit status 1\nffmpeg stderr:\nCould not find tag for codec subrip\nb\nc\nd\ne\nf"},
#ifndef _WIN32  // Windows has no signals to end a child with
      {"ended by a signal", "errln going\nraise 15", 0, {"going"}, {},
       "signal: terminated\nffmpeg stderr:\ngoing"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandinTool tool(c.script);
    Executor ex({tool.Path(), tool.Path()});
    auto d = drain(ex.Run({"-i", "in.mp4"}, c.total));
    EXPECT_EQ(d.lines, c.lines);
    // ASSERT rather than EXPECT, so the loop below never indexes past the received snapshots.
    ASSERT_EQ(d.progress.size(), c.percents.size());
    for (std::size_t i = 0; i < c.percents.size(); ++i)
      EXPECT_DOUBLE_EQ(d.progress[i].Percent, c.percents[i]);
    EXPECT_EQ(message(d.err), c.err);
  }
}

// Megabytes of output before the end: the message keeps the cause and the last lines, and
// stays within its bound.
TEST(ExecutorTest, FailureMessageAfterLongOutput) {
  // What cutLine makes of an over-long ASCII line: kLineBytes bytes, then the ellipsis.
  const std::string cut = std::string(FailureText::kLineBytes, 'a') + "…";
  struct Case {
    const char* name;
    std::string script;
    std::string want;  // after "ffmpeg stderr:\n"
  };
  // 200000 filler lines hold no cause, so only the last five remain. In the second case the 10000
  // CR-ended status lines are left out and the "Error while opening" cause sits above the last
  // five; "Conversion failed!" also matches a cause mark but is already among the last lines, so
  // it is printed once. The 3 MB line is under kMaxLineBytes, so it streams whole and FailureText
  // cuts it; the trailing empty line is dropped by trimming.
  const Case cases[] = {
      {"many lines, then six", "repeat 200000 errln filler line\nerr a\\nb\\nc\\nd\\ne\\nf\\n",
       "b\nc\nd\ne\nf"},
      {"ten thousand status lines, the cause eight lines above the end",
       "repeat 10000 err frame=1 fps=25 time=00:00:01.00 speed=1x\\r\n"
       "errln Error while opening encoder for output stream #0:0\n"
       "repeat 7 errln [out#0] trailing line\n"
       "errln Conversion failed!",
       "Error while opening encoder for output stream #0:0\n[out#0] trailing line\n"
       "[out#0] trailing line\n[out#0] trailing line\n[out#0] trailing line\nConversion failed!"},
      {"one line of megabytes is cut", "errln head\nerrfill 3000000 aaa\nerrln ",
       "head\n" + cut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case ends with exit 1, so every message starts with "exit status 1".
    StandinTool tool(c.script + "\nexit 1");
    auto h = Executor({tool.Path(), ""}).Run({}, 0);
    // Queues are emptied one after another, keeping nothing: dropped lines do not matter here,
    // only the message.
    while (h.ProgressQueue->Receive()) {
    }
    while (h.Lines->Receive()) {
    }
    std::string m = message(h.Err->Receive());
    EXPECT_EQ(m, "exit status 1\nffmpeg stderr:\n" + c.want);
    // The 64 bytes of slack cover the "exit status 1\nffmpeg stderr:\n" prefix; kMaxBytes is 13 ×
    // 404 = 5252.
    EXPECT_LE(m.size(), FailureText::kMaxBytes + 64);
  }
}

// readRun passes the Wait error as the Error's cause, so callers can still reach the bare exit
// status under the long text.
TEST(ExecutorTest, FailureKeepsTheExitErrorAsCause) {
  StandinTool tool("errln boom\nexit 7");
  auto d = drain(Executor({tool.Path(), ""}).Run({}, 0));
  ASSERT_TRUE(d.err);
  ASSERT_NE(d.err->cause(), nullptr);
  EXPECT_EQ(d.err->cause()->message(), "exit status 7");
}

// Cancel keeps the Process alive through its shared_ptr, so repeated calls, including one after
// the run ended, reach a live object. A kill before any output leaves an empty failure text after
// the header.
TEST(ExecutorTest, CancelBeforeAnyOutput) {
  StandinTool tool("hang");
  Executor ex({tool.Path(), tool.Path()});
  auto h = ex.Run({}, 100);
  h.Cancel();
  h.Cancel();
  auto d = drain(h);
  EXPECT_TRUE(d.lines.empty());
  EXPECT_EQ(message(d.err), "signal: killed\nffmpeg stderr:\n");
  h.Cancel();  // after the end: nothing happens
}

// The canceller waits for the first snapshot, so the kill lands while the reader is busy; only the
// message's start is fixed, since the lines read before the kill vary.
TEST(ExecutorTest, CancelFromAnotherThreadWhileStreaming) {
  StandinTool tool("repeat 1000000 errln frame=1 time=00:00:01.00\nhang");
  auto h = Executor({tool.Path(), ""}).Run({}, 10);
  std::thread canceller([&] {
    h.ProgressQueue->Receive();
    h.Cancel();
  });
  auto d = drain(h);
  canceller.join();
  ASSERT_TRUE(d.err);
  EXPECT_TRUE(d.err->message().starts_with("signal: killed\nffmpeg stderr:\n"));
}

// Each way Start can fail arrives on Err, wrapped as "start ffmpeg" with the platform error kept
// as its cause, and the other two queues are already closed when Run returns.
TEST(ExecutorTest, StartFailure) {
  test::TempDir dir;
  auto notExecutable = dir.Path() / "ffmpeg";
  // A script file written without the execute bit.
  std::ofstream(notExecutable) << "#!/bin/sh\n";
  auto folder = dir.Path() / "folder";
  std::filesystem::create_directory(folder);
  struct Case {
    std::string program;
    std::string want;
  };
  const Case cases[] = {
      {(dir.Path() / "missing").string(),
       "start ffmpeg: exec " + (dir.Path() / "missing").string() + ": no such file or directory"},
#ifdef _WIN32  // a file that is no program would run through cmd.exe there
      {notExecutable.string(),
       "start ffmpeg: start " + notExecutable.string() + ": only .exe and .com programs are run"},
#else  // no execute bit
      {notExecutable.string(),
       "start ffmpeg: exec " + notExecutable.string() + ": permission denied"},
#endif
      {folder.string(), "start ffmpeg: exec " + folder.string() + ": permission denied"},
      {"", "start ffmpeg: exec : no such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    auto h = Executor({c.program, c.program}).Run({"-version"}, 0);
    EXPECT_TRUE(endedNow(*h.ProgressQueue));
    EXPECT_TRUE(endedNow(*h.Lines));
    auto e = h.Err->Receive();
    EXPECT_EQ(message(e), c.want);
    ASSERT_TRUE(e && e->cause());
    EXPECT_FALSE(h.Err->Receive());
    // Cancel on a run that never started is still callable.
    h.Cancel();
  }
}

// 600 status lines, then "last". Snapshots are sent with waiting, so all 600 arrive once progress
// is drained; lines are only offered, so just the first 512 are kept and "last" is among those
// dropped.
TEST(ExecutorTest, LinesDropWhenFullButSnapshotsNever) {
  StandinTool tool("repeat 600 errln frame=1 time=00:00:01.00\nerrln last");
  auto h = Executor({tool.Path(), ""}).Run({}, 10);
  // Progress first, to its end, while nobody takes lines: the reader has read everything.
  std::size_t snapshots = 0;
  while (h.ProgressQueue->Receive()) ++snapshots;
  EXPECT_EQ(snapshots, 600u);
  std::vector<std::string> lines;
  while (auto l = h.Lines->Receive()) lines.push_back(*l);
  ASSERT_EQ(lines.size(), 512u);
  EXPECT_EQ(lines.back(), "frame=1 time=00:00:01.00");
  EXPECT_FALSE(h.Err->Receive());
}

TEST(ExecutorTest, OverlongLines) {
  const std::size_t max = kMaxLineBytes;
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::size_t> sizes;  // of the lines, in order
  };
  const Case cases[] = {
      {"exactly the limit passes whole", "errfill 10485760 b\nerrln \nerrln after",
       {max, 5}},
      {"one byte over: cut, rest dropped, reading goes on",
       "errfill 10485761 a\nerrln \nerrln after\nerrln end", {max, 5, 3}},
      {"far over, ended by CR LF", "errfill 31457280 abc\nerr \\r\\nnext\\n", {max, 0, 4}},
      {"far over at the end of the stream", "errln first\nerrfill 20971520 z", {5, max}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandinTool tool(c.script);
    auto d = drain(Executor({tool.Path(), ""}).Run({}, 0));
    std::vector<std::size_t> sizes;
    for (const auto& l : d.lines) sizes.push_back(l.size());
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(message(d.err), "<nil>");
  }
}

// A full progress queue blocks the reader, which stops draining the stderr pipe, so the child
// blocks on it and cannot reach touch-last. The marker must be missing while the queue is full and
// present once every snapshot is taken.
TEST(ExecutorTest, SlowProgressConsumerStallsTheChild) {
  StandinTool tool("repeat 100000 errln frame=1\ntouch-last");
  auto marker = tool.Dir() / "finished";
  auto h = Executor({tool.Path(), ""}).Run({marker.string()}, 0);
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  // Polls until all 16 places are taken; the deadline ends the test with Cancel and drain instead
  // of hanging.
  while (h.ProgressQueue->Size() < h.ProgressQueue->Capacity()) {
    if (std::chrono::steady_clock::now() > deadline) {
      h.Cancel();
      drain(h);
      FAIL() << "the snapshot queue never filled";
    }
    std::this_thread::sleep_for(5ms);
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the child went on while snapshots waited";
  auto d = drain(h);
  EXPECT_EQ(d.progress.size(), 100000u);
  EXPECT_TRUE(std::filesystem::exists(marker));
}

// Plain lines give no snapshots and full Lines only drops, so the reader never waits; the progress
// queue closes at EOF, which comes only after the child wrote everything.
TEST(ExecutorTest, SlowLineConsumerDoesNotStallTheChild) {
  StandinTool tool("repeat 100000 errln plain line\ntouch-last");
  auto marker = tool.Dir() / "finished";
  auto h = Executor({tool.Path(), ""}).Run({marker.string()}, 0);
  // Nobody takes lines; the progress queue still ends, so the child wrote everything.
  while (h.ProgressQueue->Receive()) {
  }
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_EQ(h.Lines->Size(), 512u);
  while (h.Lines->Receive()) {
  }
  EXPECT_FALSE(h.Err->Receive());
}

// RunSync and Probe capture both streams in one pipe, so "ABCD" proves write order is kept. The
// ffprobe script prints "probe" first, which shows that Probe ran the ffprobe path.
TEST(ExecutorTest, BlockingRuns) {
  struct Case {
    const char* name;
    const char* script;
    std::vector<std::string> args;
    std::string output;
    std::string err;
  };
  const Case cases[] = {
      {"stdout and stderr in write order", "out A\nerr B\nout C\nerr D", {}, "ABCD", "<nil>"},
      {"output kept with the error", "outln partial\nerrln why\nexit 4", {}, "partial\nwhy\n",
       "exit status 4"},
#ifndef _WIN32
      {"signal", "err x\nraise 9", {}, "x", "signal: killed"},
#endif
      {"arguments pass unchanged, never through a shell", "args",
       {"a b", "", "$HOME", "'q'", "\"d\"", ";ls", "*", "\\", "é"},
       "a b\n\n$HOME\n'q'\n\"d\"\n;ls\n*\n\\\né\n", "<nil>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandinTool ffmpeg(c.script);
    StandinTool ffprobe(std::string("outln probe\n") + c.script, "ffprobe");
    Executor ex({ffmpeg.Path(), ffprobe.Path()});
    auto run = ex.RunSync(c.args);
    auto probe = ex.Probe(c.args);
    EXPECT_EQ(run.Output, c.output);
    EXPECT_EQ(probe.Output, "probe\n" + c.output);
    EXPECT_EQ(message(run.Err), c.err);
    EXPECT_EQ(message(probe.Err), c.err);
  }
}

// 6 MB is more than a pipe holds, so the child finishes only because readBlocking keeps reading;
// the 20 bytes around offset 3000000 are the last ten digits, then the first ten x.
TEST(ExecutorTest, BlockingRunOutputLargerThanThePipe) {
  StandinTool tool("outfill 3000000 0123456789\nerrfill 3000000 x");
  auto r = Executor({tool.Path(), tool.Path()}).RunSync({});
  EXPECT_EQ(r.Output.size(), 6000000u);
  EXPECT_EQ(r.Output.substr(2999990, 20), "0123456789xxxxxxxxxx");
  EXPECT_EQ(message(r.Err), "<nil>");
}

TEST(ExecutorTest, BlockingRunStdinIsNull) {
  // A child that reads standard input must see its end at once, not wait for a terminal.
  StandinTool tool("outfile /dev/stdin\nout done");
  auto r = Executor({tool.Path(), tool.Path()}).RunSync({});
  EXPECT_EQ(r.Output, "done");
  EXPECT_EQ(message(r.Err), "<nil>");
}

// runBlocking adds no "start ffmpeg" wrapper, and the message names the ffprobe path, showing
// Probe used it.
TEST(ExecutorTest, BlockingStartFailure) {
  auto r = Executor({"/nonexistent/ffmpeg", "/nonexistent/ffprobe"}).Probe({"-version"});
  EXPECT_EQ(r.Output, "");
  EXPECT_EQ(message(r.Err), "exec /nonexistent/ffprobe: no such file or directory");
}

// Runs started from several threads at once: a short run must end while long ones still run,
// which fails when a long child inherited the short run's pipe.
TEST(ExecutorTest, ConcurrentRunsEndIndependently) {
  StandinTool longTool("hang");
  StandinTool shortTool("errln hi");
  Executor longEx({longTool.Path(), longTool.Path()});
  Executor shortEx({shortTool.Path(), shortTool.Path()});
  std::atomic<bool> done{false};
  std::vector<RunHandle> longRuns;
  // Keeps starting long runs (at most 40) on another thread while short runs are started and
  // waited for below.
  std::thread starter([&] {
    while (!done && longRuns.size() < 40) longRuns.push_back(longEx.Run({}, 0));
  });
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    if (i % 2 == 1) {
      EXPECT_EQ(shortEx.RunSync({}).Output, "hi\n");
      continue;
    }
    auto h = shortEx.Run({}, 0);
    // Bounded waits, so a leaked pipe fails the test instead of hanging it.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    bool ended = false;
    // Loops because ReceiveUntil returns each received item; ended turns true only once the queue
    // is closed and empty.
    while (!ended && std::chrono::steady_clock::now() < deadline)
      h.ProgressQueue->ReceiveUntil(deadline, ended);
    ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline)
      h.Lines->ReceiveUntil(deadline, ended);
    ended = false;
    auto e = h.Err->ReceiveUntil(deadline, ended);
    EXPECT_TRUE(ended) << "a short run did not end while long runs ran";
    EXPECT_EQ(message(e), "<nil>");
  }
  // Stops the starter, then kills and drains every long run so their children are reaped before
  // the tools go away.
  done = true;
  starter.join();
  for (auto& h : longRuns) {
    h.Cancel();
    EXPECT_EQ(message(drain(h).err), "signal: killed\nffmpeg stderr:\n");
  }
}

// The error_code form stops the loop quietly where /proc/self/fd is missing, giving 0 instead of
// throwing.
std::size_t openDescriptors() {
  std::size_t n = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
       it.increment(ec))
    ++n;
  return n;
}

#ifdef _WIN32
// Running children of this process.
std::size_t childProcesses() {
  // A snapshot of all processes, counting those whose parent id is this process; 0 when no
  // snapshot can be taken.
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  std::size_t n = 0;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL ok = ::Process32FirstW(snap, &e); ok; ok = ::Process32NextW(snap, &e))
    n += e.th32ParentProcessID == ::GetCurrentProcessId() ? 1 : 0;
  ::CloseHandle(snap);
  return n;
}
#else
// Children of this process, zombies included.
std::size_t childProcesses() {
  // Reading /proc/self gives this process's id as text, which is compared with each entry's ppid
  // field.
  const std::string self = std::filesystem::read_symlink("/proc/self").string();
  std::size_t n = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::ifstream stat(it->path() / "stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) continue;
    // pid (comm) state ppid ...; comm may hold blanks, so read after the last ')'.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == self) ++n;
  }
  return n;
}
#endif

TEST(ExecutorTest, RunsLeaveNoDescriptorOrProcess) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test body, so nothing below runs there.
  GTEST_SKIP() << "counts the entries of /proc, which only Linux has";
#endif
  StandinTool ok("errln frame=1 time=00:00:01.00\nerrln done");
  StandinTool failing("errln bad\nexit 1");
  StandinTool hanging("hang");
  const std::size_t fds = openDescriptors();
  const std::size_t children = childProcesses();
  // 100 rounds, 20 of each kind: success, failure, cancel, the two blocking runs, and a start
  // failure; every kind must leave the descriptor and child counts unchanged.
  for (int i = 0; i < 100; ++i) {
    switch (i % 5) {
      case 0: drain(Executor({ok.Path(), ""}).Run({}, 10)); break;
      case 1: drain(Executor({failing.Path(), ""}).Run({}, 10)); break;
      case 2: {
        auto h = Executor({hanging.Path(), ""}).Run({}, 10);
        h.Cancel();
        drain(h);
        break;
      }
      case 3:
        Executor({failing.Path(), ok.Path()}).Probe({});
        Executor({failing.Path(), ok.Path()}).RunSync({});
        break;
      case 4: drain(Executor({"/nonexistent", ""}).Run({}, 0)); break;
    }
  }
  EXPECT_EQ(openDescriptors(), fds);
  EXPECT_EQ(childProcesses(), children);
}

// A child that would never end (a probe of a FIFO blocks in open) is killed at its time limit,
// and what it printed stays with the error.
TEST(ExecutorTest, BlockingRunPastItsTimeLimitIsKilled) {
  // The Probe limit leaves time for the child to write "started", which must come back with the
  // timeout error.
  StandinTool hanging("out started\nhang");
  const std::size_t children = childProcesses();
  Executor ex({hanging.Path(), hanging.Path()});
#ifdef _WIN32  // a process takes seconds to start under Wine: a limit it can write within
  auto probe = ex.Probe({}, 20s);
  EXPECT_EQ(message(probe.Err), "timed out after 20 s");
#else
  // Long enough for a busy machine to start the child and let it write.
  auto probe = ex.Probe({}, 2s);
  EXPECT_EQ(message(probe.Err), "timed out after 2 s");
#endif
  EXPECT_EQ(probe.Output, "started");
  // timedOut formats the limit as a double of seconds, so 1500 ms reads "1.5 s".
  auto run = ex.RunSync({}, 1500ms);
  EXPECT_EQ(message(run.Err), "timed out after 1.5 s");
  // Unchanged count: each timed-out child was killed and reaped, not left as a zombie.
  EXPECT_EQ(childProcesses(), children);
  // Within the limit nothing changes.
  StandinTool quick("out hi");
  EXPECT_EQ(message(Executor({quick.Path(), quick.Path()}).Probe({}, 60s).Err), "<nil>");
}

TEST(ScanLinesOrCRTest, Split) {
  struct Case {
    std::string data;
    bool eof;
    std::size_t consumed;
    std::optional<std::string> token;
  };
  // "\r\nx" consumes only the CR and yields an empty token, the LF coming next; "a\r" at EOF still
  // splits at the CR, consuming 2; empty data gives no token even at EOF.
  const Case cases[] = {
      {"abc\ndef", false, 4, "abc"}, {"abc\rdef", false, 4, "abc"},
      {"\r\nx", false, 1, ""},       {"\nx", false, 1, ""},
      {"abc", false, 0, std::nullopt}, {"abc", true, 3, "abc"},
      {"", true, 0, std::nullopt},   {"", false, 0, std::nullopt},
      {"a\r", true, 2, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data + (c.eof ? " at end" : ""));
    auto s = scanLinesOrCR(c.data, c.eof);
    EXPECT_EQ(s.consumed, c.consumed);
    ASSERT_EQ(s.token.has_value(), c.token.has_value());
    if (c.token) {
      EXPECT_EQ(*s.token, *c.token);
    }
  }
  // Bytes already known to hold no line end are skipped, not misread.
  auto s = scanLinesOrCR("abcd\nx", false, 3);
  EXPECT_EQ(s.consumed, 5u);
  EXPECT_EQ(*s.token, "abcd");
}

TEST(FailureTextTest, Of) {
  std::string manyCauses;
  for (int i = 0; i < 20; ++i) manyCauses += "Error number " + std::to_string(i) + "\n";
  // Of the 20 causes, the first 8 (0 to 7) are kept and the last five lines are 15 to 19. The cut
  // case is 399 'a' and one 3-byte character, 402 bytes: index 400 is a continuation byte, so the
  // cut backs to 399 and drops the whole character.
  const std::tuple<const char*, std::string, std::string> cases[] = {
      {"empty", "", ""},
      {"blank lines only", "\n\r\n \n", ""},
      {"lines trimmed, CR ends a line", "  x\r\n y \r\n", "x\ny"},
      {"status lines left out", "a\nframe=1 time=00:00:01.00\rframe=2 time=00:00:02.00\rb\n", "a\nb"},
      {"a repeated cause is kept once",
       "Invalid data\nInvalid data\n1\n2\n3\n4\n5\n", "Invalid data\n1\n2\n3\n4\n5"},
      {"the first causes only",
       manyCauses,
       "Error number 0\nError number 1\nError number 2\nError number 3\nError number 4\n"
       "Error number 5\nError number 6\nError number 7\nError number 15\nError number 16\n"
       "Error number 17\nError number 18\nError number 19"},
      {"a cut line stays whole characters", "x\n" + std::string(FailureText::kLineBytes - 1, 'a') + "\xe4\xbd\xa0",
       "x\n" + std::string(FailureText::kLineBytes - 1, 'a') + "…"},
  };
  for (const auto& [name, text, want] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FailureText::Of(text), want);
  }
}

}  // namespace
}  // namespace cw::ffmpeg
