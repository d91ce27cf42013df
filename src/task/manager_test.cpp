/*
 * Drives a Manager end to end against scripted ffprobe and ffmpeg executables, then checks task
 * statuses, the recorded events, the argument log in calls.txt and the files left on disk.
 * ManagerTest builds both tools in one folder, hands their paths to an Executor, and creates a
 * Manager whose events all go to a Recorder. Each test pushes tasks through Add, Start, Cancel,
 * Pause, Move, SetLimit and so on, and waits with WaitUntil or WaitIdle. A run's script tells
 * outputs apart by the part-file path in its last argument, so one output can hang, sleep, fail or
 * wait for a gate file that the test deletes. The fixture's destructor stops and cancels every
 * unfinished task and waits until no worker is left, and the Linux-only tests read /proc to see
 * whether a child is stopped.
 */
#include "task/manager.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#ifdef __linux__
#include <unistd.h>
#endif

#include "ffmpeg/progress.hpp"
#include "standin/standin.hpp"
#include "task/run.hpp"
#include "task/test_support.hpp"

namespace cw::task {
namespace {

using test::Get;
using test::Recorder;
using test::StatusIs;
using test::WaitUntil;
using test::WorkDirs;

// A probe answer with a container duration of ten seconds.
constexpr const char* kProbeScript =
    "when-arg /missing.mkv exit 1\n"
    R"(outln {"streams":[{"index":0,"codec_type":"video","codec_name":"h264"}],)"
    R"("format":{"filename":"in","format_name":"matroska","duration":"10.0"}})"
    "\n";

// Stand-in tools and a manager with a recorder. Outputs named "hang" never end, "slow" take a
// moment, "fail" exit 1, others are written; every run appends its arguments to calls.txt.
// Runs write to a part file in a work folder beside the output, so the scripts match on the
// folder's name.
class ManagerTest : public ::testing::Test {
 protected:
  // The ffmpeg tool starts with an empty script and gets its real one in the body, because that
  // script embeds Calls() and Part(), and Calls() can only be formed once ffmpeg_ exists and has
  // its folder.
  ManagerTest() : probe_(kProbeScript, "ffprobe"), ffmpeg_("") {
    // The rules are tried in order. argsfile logs the arguments first, then the version line goes
    // to stderr with an escaped \r. The part-file matches then choose hang, sleep or exit 1 before
    // the progress line and write-last are reached. A plain output such as "ok" therefore logs two
    // stderr lines and ends with its file holding "output".
    ffmpeg_.SetScript(fmt::format(
        "argsfile {}\n"
        "errln ffmpeg version stand-in\\r\n"
        "when-last-has {} hang\n"
        "when-last-has {} sleep 300\n"
        "when-last-has {} exit 1\n"
        "errln frame=  250 fps=50 q=28.0 size=1kB time=00:00:10.00 bitrate=1kbits/s speed=2x\n"
        "write-last output\n",
        Calls(), Part("hang"), Part("slow"), Part("fail")));
    std::ofstream(ffmpeg_.Dir() / "in.mkv") << "media";  // the probe reads only non-empty files
    // One Executor holds both tool paths. Tests that call SetScript later change what the next run
    // of that tool does, but runs already under way are not affected.
    exec_ = std::make_shared<ffmpeg::Executor>(ffmpeg::BinPaths{ffmpeg_.Path(), probe_.Path()});
    // No accelerator and no shared probe cache, so the manager keeps its own. Its default limit of
    // two runs at once is what LimitOfTwoRuns… asserts.
    m_ = std::make_unique<Manager>(exec_);
    // The callback is set before any task exists, as the header requires, so the recorder sees
    // every event from the first "pending".
    m_->SetEventCallback(rec_.Callback());
  }

  // Stop comes first, so no waiting task is promoted while the loop below cancels. Cancelling
  // every unfinished task kills hanging or stopped children. WaitIdle then makes sure no run still
  // calls the recorder or a tool when the members are destroyed.
  ~ManagerTest() override {
    m_->Stop();
    for (const auto& t : m_->List())
      if (!IsFinal(t.Status)) (void)m_->Cancel(t.ID);
    EXPECT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
  }

  std::string Out(const std::string& name) const { return (ffmpeg_.Dir() / (name + ".mp4")).string(); }
  // Reads the whole output file as bytes. A missing file gives an empty stream and so an empty
  // string.
  std::string ReadOut(const std::string& name) const {
    std::ifstream in(Out(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // What the part file's path of the output `name` contains.
#ifdef _WIN32
  static std::string Part(const std::string& name) { return "\\." + name + ".part-"; }
#else
  // The leading separator and the dot, together with the trailing ".part-", make the match exact.
  // For example "/.quiet.part-" does not occur in the path of "quiet-next", whose folder begins
  // "/.quiet-next.part-".
  static std::string Part(const std::string& name) { return "/." + name + ".part-"; }
#endif
  std::string Calls() const { return (ffmpeg_.Dir() / "calls.txt").string(); }
  // Runs so far: every argument list starts with -y.
  int RunCount() const {
    // The file holds one argument per line, as the exact text checked in FailingSecondExtraction…
    // shows. A file not yet written reads as empty.
    std::ifstream in(Calls());
    int n = 0;
    // Every run's list starts with -y, so the count covers subtitle extractions as well as main
    // runs.
    for (std::string line; std::getline(in, line);) n += line == "-y";
    return n;
  }

  // Runs that wait for their gate file to go: one gate per output name, made here.
  void GatedRuns(const std::vector<std::string>& names) {
    // Outputs not named in the list fall through to write-last and finish at once. No progress
    // line is printed, so a gated run reports nothing until it ends.
    std::string script = fmt::format("argsfile {}\n", Calls());
    for (const auto& n : names) {
      // The gate is created before the script is set, so a run started right after never sees it
      // missing and never finishes early.
      std::ofstream(Gate(n)) << "";
      script += fmt::format("when-last-has {} wait-gone {}\n", Part(n), Gate(n));
    }
    ffmpeg_.SetScript(script + "write-last output\n");
  }
  std::string Gate(const std::string& name) const { return (ffmpeg_.Dir() / ("gate-" + name)).string(); }
  // Deleting the gate lets the waiting run go on to write its output. Deleting a gate that is
  // already gone is harmless.
  void Release(const std::string& name) const { std::filesystem::remove(Gate(name)); }

  // Replays the "task:updated" events: the IDs in the order they started running, and the most
  // runs that were ever under way at once (no running task is cancelled in the tests that use it, so a run ends with its final status).
  std::pair<std::vector<std::string>, int> Replay() const {
    // Each "running" update opens a run and any other status after "running" closes it. A paused
    // task therefore drops out of the count and is listed again when it resumes. Example: a
    // running (1), b running (2), b done (1), a done (0) gives most = 2.
    std::vector<std::string> started;
    std::map<std::string, std::string> status;
    int now = 0, most = 0;
    for (const auto& e : rec_.All()) {
      if (e.name != "task:updated") continue;
      // Every "task:updated" payload is read for its "id" and its "status"; the statuses are
      // tracked per ID in the map.
      std::string id = e.payload["id"], st = e.payload["status"];
      if (st == "running") {
        started.push_back(id);
        most = std::max(most, ++now);
      } else if (status[id] == "running") {
        --now;
      }
      status[id] = st;
    }
    return {started, most};
  }

  // A minimal encode task reading the in.mkv created by the constructor. Its output is placed by
  // Out, so the script rules keyed on Part(outName) apply to it.
  Task Encode(const std::string& outName) const {
    Task t;
    t.Type = "encode";
    t.InputFile = (ffmpeg_.Dir() / "in.mkv").string();
    t.OutputFile = Out(outName);
    t.Encode.VideoCodec = "libx264";
    t.Encode.AudioCodec = "aac";
    return t;
  }

  std::string AddTask(const Task& t) {
    // A refused Add records a test failure, and the empty ID returned makes the following Start or
    // Get fail loudly instead of acting on some other task.
    auto id = m_->Add(t);
    EXPECT_TRUE(id.has_value());
    return id.value_or("");
  }

  // Members are destroyed in reverse order of declaration, so after the destructor body has waited
  // for idle, m_ goes first and the recorder and tools after it.
  cw::test::StandinTool probe_;
  cw::test::StandinTool ffmpeg_;
  std::shared_ptr<ffmpeg::Executor> exec_;
  Recorder rec_;
  std::unique_ptr<Manager> m_;
};

// The caller's ID, status and epoch creation time must all be replaced. `before` is taken between
// the two adds, so CreatedAt >= before proves the time was set at the add.
TEST_F(ManagerTest, AddGivesFreshIdPendingStatusAndTime) {
  std::string first = AddTask(Encode("a"));
  Task mine = Encode("b");
  mine.ID = "caller-id";
  mine.Status = "done";
  mine.CreatedAt = TimePoint{};
  auto before = std::chrono::system_clock::now();
  std::string id = AddTask(mine);

  // Eight lowercase hex digits. Two adds in a row must not repeat an ID.
  ASSERT_EQ(id.size(), 8u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  EXPECT_NE(id, first);
  auto list = m_->List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].ID, id);
  EXPECT_EQ(list[1].Status, "pending");
  EXPECT_GE(list[1].CreatedAt, before);
  EXPECT_EQ(list[1].OutputFile, Out("b"));
  EXPECT_EQ(rec_.Statuses(id), std::vector<std::string>{"pending"});
  auto ev = rec_.For(id, "task:updated");
  ASSERT_EQ(ev.size(), 1u);
  // The payload leaves out fields a run has not set yet, rather than sending them empty.
  EXPECT_FALSE(ev[0].payload.contains("args"));
  EXPECT_FALSE(ev[0].payload.contains("completedAt"));
}

TEST_F(ManagerTest, AddClearsWhatOnlyARunSets) {
  // The JSON carries every field only a run should set. TaskFromJson accepts them, and the test
  // then checks that Add drops them while keeping the caller's outputFile.
  auto sent = ParseJson(R"({"type":"encode","inputFile":"in.mkv","outputFile":"o.mp4",
      "status":"done","error":"boom","logs":["x"],"args":["-y"],
      "progress":{"percent":100,"frame":9},"completedAt":"2026-12-15T04:04:05.0+08:00"})");
  ASSERT_TRUE(sent);
  auto t = TaskFromJson(*sent);
  ASSERT_TRUE(t) << t.error().message();
  std::string id = AddTask(*t);
  Task got = Get(*m_, id);
  EXPECT_FALSE(got.CompletedAt.has_value());
  EXPECT_TRUE(got.Error.empty());
  EXPECT_TRUE(got.Logs.empty());
  EXPECT_TRUE(got.Args.empty());
  EXPECT_EQ(got.Progress, ffmpeg::Progress{});
  EXPECT_EQ(got.OutputFile, "o.mp4");

  // A completion time the clock cannot hold is refused as a damaged value.
  auto far = ParseJson(R"({"type":"encode","completedAt":"4104-12-15T04:04:05.0+08:00"})");
  ASSERT_TRUE(far);
  auto refused = TaskFromJson(*far);
  // The refusal happens while parsing, before any Add. Its message names both the field and the
  // reason, and both are checked.
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("completedAt"), std::string::npos);
  EXPECT_NE(refused.error().message().find("out of range"), std::string::npos);
}

TEST_F(ManagerTest, UnknownIdsAreRefused) {
  AddTask(Encode("a"));
  EXPECT_EQ(m_->Start("nope").error().message(), "task nope not found");
  EXPECT_EQ(m_->Cancel("nope").error().message(), "task nope not found");
  EXPECT_EQ(m_->Remove("nope").error().message(), "task nope not found");
  // The empty ID is quoted as it is, which leaves two spaces in the message.
  EXPECT_EQ(m_->Start("").error().message(), "task  not found");
}

TEST_F(ManagerTest, DoneTaskReportsFullPercentAndRunsOnce) {
  std::string id = AddTask(Encode("ok"));
  ASSERT_TRUE(m_->Start(id));
  // A second Start is refused at once, because the first has already moved the task out of
  // "pending" before returning.
  auto again = m_->Start(id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "task " + id + " is not pending");
  ASSERT_TRUE(WaitUntil(StatusIs(*m_, id, "done")));
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));

  Task t = Get(*m_, id);
  // The script's single line reports 250 frames at time 10 s against the probe's 10 s duration, so
  // the final record shows 100 percent and frame 250.
  EXPECT_EQ(t.Progress.Percent, 100);
  EXPECT_EQ(t.Progress.Frame, 250);
  ASSERT_TRUE(t.CompletedAt.has_value());
  EXPECT_TRUE(t.Error.empty());
  ASSERT_FALSE(t.Args.empty());
  // Files reach ffmpeg as "file:" and their path.
  ASSERT_TRUE(t.Args.back().starts_with("file:")) << t.Args.back();
  // Dropping the five characters of "file:" leaves the part path: the output's file name inside a
  // work folder that sits directly in the output's folder.
  const std::filesystem::path part = t.Args.back().substr(5);
  EXPECT_EQ(part.filename(), "ok.mp4");
  EXPECT_EQ(part.parent_path().parent_path(), ffmpeg_.Dir());
  EXPECT_TRUE(part.parent_path().filename().string().starts_with(WorkDirOf(Out("ok"), id).prefix))
      << part;
  EXPECT_EQ(ReadOut("ok"), "output");
  // symlink_status is used so that even a dangling link left in the folder's place would count as
  // present.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(part.parent_path())));
  EXPECT_TRUE(WorkDirs(Out("ok"), id).empty());
  // CR LF ends a line and then yields an empty one; status lines are kept as well.
  EXPECT_EQ(t.Logs, (std::vector<std::string>{
                        "ffmpeg version stand-in", "",
                        "frame=  250 fps=50 q=28.0 size=1kB time=00:00:10.00 bitrate=1kbits/s speed=2x"}));
  // No "queued" appears, because a slot was free when Start was called.
  EXPECT_EQ(rec_.Statuses(id), (std::vector<std::string>{"pending", "running", "done"}));
  auto progress = rec_.For(id, "task:progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().payload["progress"]["percent"], 100.0);
  // One "task:log" event per log line, the empty line included, while "task:updated" never repeats
  // the lines.
  EXPECT_EQ(rec_.For(id, "task:log").size(), 3u);
  for (const auto& e : rec_.For(id, "task:updated")) EXPECT_FALSE(e.payload.contains("logs"));
  EXPECT_EQ(RunCount(), 1);
}

TEST_F(ManagerTest, FinishedTasksCannotBeCancelled) {
  struct Case {
    const char* out;
    const char* status;
  };
  // Three ways a task can finish. "hang" never ends by itself, so its case cancels the run.
  const Case cases[] = {{"ok", "done"}, {"fail", "failed"}, {"hang", "canceled"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    std::string id = AddTask(Encode(c.out));
    ASSERT_TRUE(m_->Start(id));
    if (std::string_view(c.status) == "canceled") {
      // Waiting for the first log line makes sure the child is running before the cancel, so the
      // cancel has a live run to end.
      ASSERT_TRUE(WaitUntil([&] { return !Get(*m_, id).Logs.empty(); }));
      ASSERT_TRUE(m_->Cancel(id));
    }
    ASSERT_TRUE(WaitUntil(StatusIs(*m_, id, c.status)));
    ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
    // The lines went out as "task:log"; no update carries them again.
    EXPECT_FALSE(Get(*m_, id).Logs.empty());
    for (const auto& e : rec_.For(id, "task:updated")) EXPECT_FALSE(e.payload.contains("logs"));
    std::size_t events = rec_.Size();
    // The task's full JSON before the refused cancel. Comparing it afterwards proves the refusal
    // changed nothing, completion time included.
    std::string before = DumpJson(ToJson(Get(*m_, id)));

    auto r = m_->Cancel(id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), std::string("cannot cancel task in status ") + c.status);
    EXPECT_EQ(DumpJson(ToJson(Get(*m_, id))), before);
    EXPECT_EQ(rec_.Size(), events);
  }
}

// A run given -y exits right after the version line. A run reaching the tool without -y also
// prints "usage" before exiting. Each task's error is built from its own run's stderr.
TEST_F(ManagerTest, FailedRunQuotesTheToolsLastLines) {
  // Real ffmpeg fails without arguments; so does this one.
  ffmpeg_.SetScript("errln ffmpeg version stand-in\\r\nwhen-arg -y exit 1\nerrln usage\nexit 1\n");
  Task t = Encode("other");
  t.Type = "something else";
  std::string unknown = AddTask(t);
  // The output name "fail" has no rule in this script; the exit comes from the -y rule alone.
  std::string failing = AddTask(Encode("fail"));
  ASSERT_TRUE(m_->Start(unknown));
  ASSERT_TRUE(m_->Start(failing));
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));

  Task u = Get(*m_, unknown);
  EXPECT_EQ(u.Status, "failed");
  EXPECT_TRUE(u.Args.empty());
  // Only the start of the error is checked, since the stderr quoted after it is not fixed here.
  EXPECT_EQ(u.Error.rfind("任务失败: exit status 1", 0), 0u) << u.Error;
  Task f = Get(*m_, failing);
  EXPECT_EQ(f.Status, "failed");
  // The stderr quote has the version line only: the \r before its line end is dropped, and the
  // exit comes before anything else is printed.
  EXPECT_EQ(f.Error, "转码失败: exit status 1\nffmpeg stderr:\nffmpeg version stand-in");
  // The tool printed no status line, so only the progress event sent at the end appears.
  EXPECT_EQ(rec_.For(failing, "task:progress").size(), 1u);  // only the final one
}

// The probe script exits 1 for exactly this path. The task fails in the probe step, before any
// ffmpeg run is recorded.
TEST_F(ManagerTest, UnreadableInputFailsWithoutARun) {
  Task t = Encode("ok");
  t.InputFile = "/missing.mkv";
  std::string id = AddTask(t);
  ASSERT_TRUE(m_->Start(id));
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
  Task got = Get(*m_, id);
  EXPECT_EQ(got.Status, "failed");
  EXPECT_EQ(got.Error, "读取文件信息失败: 文件不存在: /missing.mkv");
  EXPECT_TRUE(got.Args.empty());
  // No run happened, so calls.txt holds no "-y" line, or does not exist at all.
  EXPECT_EQ(RunCount(), 0);
}

TEST_F(ManagerTest, CancelPendingThenStartAndLoopSkipIt) {
  std::string canceled = AddTask(Encode("a"));
  std::string next = AddTask(Encode("ok"));
  // A pending task can be cancelled without ever starting. It gets a completion time and can never
  // be started afterwards.
  ASSERT_TRUE(m_->Cancel(canceled));
  Task t = Get(*m_, canceled);
  EXPECT_EQ(t.Status, "canceled");
  EXPECT_TRUE(t.CompletedAt.has_value());
  EXPECT_EQ(m_->Start(canceled).error().message(), "task " + canceled + " is not pending");

  // StartAll takes only pending tasks, so the cancelled one is passed over and exactly one run
  // happens.
  m_->StartAll();
  ASSERT_TRUE(WaitUntil(StatusIs(*m_, next, "done")));
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
  EXPECT_EQ(Get(*m_, canceled).Status, "canceled");
  EXPECT_EQ(rec_.Statuses(canceled), (std::vector<std::string>{"pending", "canceled"}));
  EXPECT_EQ(RunCount(), 1);
}

TEST_F(ManagerTest, RemoveRefusesRunningAndKeepsOrder) {
  std::string a = AddTask(Encode("a"));
  std::string running = AddTask(Encode("hang"));
  std::string c = AddTask(Encode("c"));
  ASSERT_TRUE(m_->Start(running));
  // Refused while the hanging child runs. The task stays at its place in the list.
  auto r = m_->Remove(running);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "cannot remove running task");

  std::size_t events = rec_.Size();
  // Removing emits no event: the recorder's size does not change.
  ASSERT_TRUE(m_->Remove(a));
  EXPECT_EQ(rec_.Size(), events);
  auto list = m_->List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].ID, running);
  EXPECT_EQ(list[1].ID, c);
  EXPECT_EQ(m_->Start(a).error().message(), "task " + a + " not found");
  EXPECT_EQ(m_->Remove(a).error().message(), "task " + a + " not found");
}

TEST_F(ManagerTest, CancelledRunEndsQuietlyAndMayBeRemovedAtOnce) {
  std::string id = AddTask(Encode("hang"));
  ASSERT_TRUE(m_->Start(id));
  ASSERT_TRUE(WaitUntil([&] { return !Get(*m_, id).Logs.empty(); }));
  ASSERT_TRUE(m_->Cancel(id));
  // The run is still ending when its entry is removed; its later steps must neither bring the
  // entry back nor fail the worker.
  ASSERT_TRUE(m_->Remove(id));
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
  EXPECT_EQ(rec_.Statuses(id), (std::vector<std::string>{"pending", "running", "canceled"}));
  // No progress event at all: the hanging child printed none, and a cancelled run sends no final
  // one.
  EXPECT_TRUE(rec_.For(id, "task:progress").empty());
  EXPECT_TRUE(m_->List().empty());
}

TEST_F(ManagerTest, CancelBeforeTheMainRunStartsNoChild) {
  // The probe takes a moment; the cancel lands while it runs.
  probe_.SetScript(std::string("sleep 400\n") + kProbeScript);
  std::string id = AddTask(Encode("ok"));
  ASSERT_TRUE(m_->Start(id));
  ASSERT_TRUE(m_->Cancel(id));
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
  Task t = Get(*m_, id);
  EXPECT_EQ(t.Status, "canceled");
  // The run never reached building ffmpeg arguments: Args stays empty and calls.txt gets no "-y".
  EXPECT_TRUE(t.Args.empty());
  EXPECT_EQ(RunCount(), 0);
  EXPECT_EQ(rec_.Statuses(id), (std::vector<std::string>{"pending", "running", "canceled"}));
}

TEST_F(ManagerTest, CancelDuringAnExtractionStopsTheRestAndCleansUp) {
  // Extractions (they carry -c:s) take a while and write their file.
  ffmpeg_.SetScript(fmt::format("argsfile {}\nwhen-arg -c:s touch-last\nwhen-arg -c:s sleep 400\n",
                                Calls()));
  Task t = Encode("burn");
  t.Type = "burn_subtitle";
  ffmpeg::SubTrack internal;
  internal.Source = "internal";
  internal.Index = 2;
  // Two internal tracks mean two extraction runs, named sub_0.srt and sub_1.srt in the run's work
  // folder.
  t.Subtitle.Subtitles = std::vector<ffmpeg::SubTrack>{internal, internal};
  std::string id = AddTask(t);
  ASSERT_TRUE(m_->Start(id));
  std::filesystem::path tmp0;
  // tmp0 is taken only once exactly one work folder exists and the first extraction has created
  // its file.
  ASSERT_TRUE(WaitUntil([&] {
    auto dirs = WorkDirs(Out("burn"), id);
    if (dirs.size() == 1 && std::filesystem::exists(dirs[0] / "sub_0.srt")) tmp0 = dirs[0] / "sub_0.srt";
    return !tmp0.empty();
  }));
  ASSERT_TRUE(m_->Cancel(id));
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
  // The second extraction and the main encode never started, so calls.txt holds a single "-y".
  EXPECT_EQ(RunCount(), 1);  // the first extraction only
  EXPECT_FALSE(std::filesystem::exists(tmp0));
  EXPECT_TRUE(WorkDirs(Out("burn"), id).empty());
  EXPECT_EQ(Get(*m_, id).Status, "canceled");
  EXPECT_TRUE(Get(*m_, id).Args.empty());
}

TEST_F(ManagerTest, CancelKillsAHangingExtractionAndFreesTheOutputAtOnce) {
  // Extractions create their file and then hang, so only killing the child can end this run.
  ffmpeg_.SetScript(fmt::format("argsfile {}\nwhen-arg -c:s touch-last\nwhen-arg -c:s hang\n", Calls()));
  Task t = Encode("burn");
  t.Type = "burn_subtitle";
  ffmpeg::SubTrack internal;
  internal.Source = "internal";
  internal.Index = 2;
  t.Subtitle.Subtitles = std::vector<ffmpeg::SubTrack>{internal};
  std::string first = AddTask(t);
  ASSERT_TRUE(m_->Start(first));
  ASSERT_TRUE(WaitUntil([&] { return RunCount() == 1; }));
  // Cancel must release the claim on the output before it returns, not when the killed run finally
  // winds down.
  ASSERT_TRUE(m_->Cancel(first));
  // The same output again at once: not refused as in use, it reaches its own extraction.
  std::string retry = AddTask(t);
  ASSERT_TRUE(m_->Start(retry));
  // Ends on either outcome, so a wrong refusal shows as a failed status with its error printed
  // instead of as a timeout.
  ASSERT_TRUE(WaitUntil([&] { return RunCount() == 2 || Get(*m_, retry).Status == "failed"; }));
  EXPECT_EQ(Get(*m_, retry).Status, "running") << Get(*m_, retry).Error;
  ASSERT_TRUE(m_->Cancel(retry));
  // Both hanging children were killed, or their runs would never end.
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
  EXPECT_EQ(Get(*m_, first).Status, "canceled");
  EXPECT_EQ(Get(*m_, retry).Status, "canceled");
  EXPECT_TRUE(WorkDirs(Out("burn"), first).empty());
  EXPECT_TRUE(WorkDirs(Out("burn"), retry).empty());
}

TEST_F(ManagerTest, FailingSecondExtractionLeavesNoFileOfTheFirst) {
  // The extracted files go in the run's work folder, whose name is not known before.
  const std::string second2 = fmt::format("{}sub_2.srt", platform::kSeparator);
  ffmpeg_.SetScript(fmt::format("argsfile {}\nwhen-arg -c:s touch-last\n"
                                "when-last-has {} errln Conversion failed!\n"
                                "when-last-has {} exit 1\n",
                                Calls(), second2, second2));
  Task t = Encode("burn");
  t.Type = "burn_subtitle";
  ffmpeg::SubTrack internal;
  internal.Source = "internal";
  internal.Index = 3;
  ffmpeg::SubTrack external;
  external.Source = "external";
  external.FilePath = (ffmpeg_.Dir() / "a.srt").string();
  ffmpeg::SubTrack second = internal;
  second.Index = 5;
  // Positions 0 and 2 are extracted, with stream indices 3 and 5. Position 1 names an existing
  // file and is used as it is.
  t.Subtitle.Subtitles = std::vector<ffmpeg::SubTrack>{internal, external, second};
  std::string id = AddTask(t);
  ASSERT_TRUE(m_->Start(id));
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));

  Task got = Get(*m_, id);
  EXPECT_EQ(got.Status, "failed");
  // The error names the stream index 5, not the position 2, and quotes the tool's stderr.
  EXPECT_EQ(got.Error, "提取字幕轨道 #5 失败: exit status 1\nffmpeg stderr:\nConversion failed!");
  EXPECT_TRUE(got.Args.empty());
  const std::string tmp0 = (*got.Subtitle.Subtitles)[0].FilePath;
  const std::string tmp2 = (std::filesystem::path(tmp0).parent_path() / "sub_2.srt").string();
  EXPECT_EQ(std::filesystem::path(tmp0).filename(), "sub_0.srt");
  EXPECT_TRUE(std::filesystem::path(tmp0).parent_path().filename().string().starts_with(
      WorkDirOf(t.OutputFile, id).prefix))
      << tmp0;
  // The first extraction's file is removed when the second fails, together with the whole work
  // folder.
  EXPECT_FALSE(std::filesystem::exists(tmp0));
  EXPECT_TRUE(WorkDirs(t.OutputFile, id).empty());
  // Position j counts every entry; the stream index goes into the map.
  std::ifstream calls(Calls());
  std::stringstream all;
  all << calls.rdbuf();
  // Exactly two runs, both extractions: each maps "0:" plus its stream index and writes srt to its
  // own position's file in the one work folder.
  EXPECT_EQ(all.str(), fmt::format("-y\n-i\nfile:{0}\n-map\n0:3\n-c:s\nsrt\nfile:{1}\n"
                                   "-y\n-i\nfile:{0}\n-map\n0:5\n-c:s\nsrt\nfile:{2}\n",
                                   t.InputFile, tmp0, tmp2));
  EXPECT_EQ((*got.Subtitle.Subtitles)[0].FilePath, tmp0);  // rewritten, though its file is gone
  EXPECT_EQ((*got.Subtitle.Subtitles)[1].FilePath, external.FilePath);
}

TEST_F(ManagerTest, WithoutADurationTheEndStillSaysFullPercent) {
  // Neither the format nor any stream gives a duration, so there is nothing to divide the written
  // time by.
  probe_.SetScript(R"(outln {"streams":[],"format":{"filename":"in","format_name":"x"}})"
                   "\n");
  std::string id = AddTask(Encode("ok"));
  ASSERT_TRUE(m_->Start(id));
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
  auto events = rec_.For(id, "task:progress");
  ASSERT_EQ(events.size(), 2u);
  // Without a duration the running event shows 0 percent and an empty remaining time. Only the
  // event sent at the end says 100.
  EXPECT_EQ(events[0].payload["progress"]["percent"], 0.0);
  EXPECT_EQ(events[0].payload["progress"]["eta"], "");
  EXPECT_EQ(events[1].payload["progress"]["percent"], 100.0);
  EXPECT_EQ(Get(*m_, id).Progress.Percent, 100);
}

TEST_F(ManagerTest, PercentAndRemainingTimeFollowTheCutsLength) {
  // A 20 s input; the stand-in reports 10 s written at twice real time.
  probe_.SetScript(R"(outln {"streams":[],"format":{"filename":"in","format_name":"x","duration":"20.0"}})"
                   "\n");
  struct Case {
    std::optional<ffmpeg::Cut> cut;
    double percent;
    const char* eta;
  } cases[] = {
      {std::nullopt, 50, "00:05"},
      {ffmpeg::Cut{5, 15, "fast"}, 100, "00:00"},
      {ffmpeg::Cut{5, 0, ""}, 100.0 * 10 / 15, "00:02"},  // to the end: 15 s
  };
  for (const auto& c : cases) {
    Task t = Encode("ok");
    t.Cut = c.cut;
    std::string id = AddTask(t);
    ASSERT_TRUE(m_->Start(id));
    ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
    auto events = rec_.For(id, "task:progress");
    ASSERT_FALSE(events.empty());
    EXPECT_NEAR(events[0].payload["progress"]["percent"].get<double>(), c.percent, 1e-9)
        << events[0].payload;
    EXPECT_EQ(events[0].payload["progress"]["eta"], c.eta) << events[0].payload;
    // Each case writes the same output; removing it lets the next case start without an earlier
    // file.
    std::filesystem::remove(Out("ok"));
  }
}

TEST_F(ManagerTest, StartAllWithoutPendingTasksEndsAtOnce) {
  // With nothing pending StartAll returns at once and leaves nothing behind that would pick up
  // later tasks.
  m_->StartAll();
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
  std::string id = AddTask(Encode("ok"));
  // The pause gives any leftover starter time to take the new task; its status must still be
  // "pending".
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Get(*m_, id).Status, "pending");  // no loop is left to take it
  EXPECT_EQ(RunCount(), 0);
}

TEST_F(ManagerTest, StartAllDoesNotWaitForStartedTasks) {
  std::string started = AddTask(Encode("hang"));
  std::string queued = AddTask(Encode("ok"));
  // The hanging task takes one of the two default slots, so StartAll can put the second in the
  // other slot and return without waiting for the first.
  ASSERT_TRUE(m_->Start(started));
  m_->StartAll();
  ASSERT_TRUE(WaitUntil(StatusIs(*m_, queued, "done")));
  EXPECT_EQ(Get(*m_, started).Status, "running");
}

TEST_F(ManagerTest, StopLetsTheCurrentTaskFinishAndTakesNoOther) {
  ASSERT_TRUE(m_->SetLimit(1));
  std::string first = AddTask(Encode("slow"));
  std::string second = AddTask(Encode("ok"));
  m_->StartAll();
  // Args being set means the first run has built its command; the second task is still queued
  // behind the limit of one.
  ASSERT_TRUE(WaitUntil([&] { return !Get(*m_, first).Args.empty(); }));
  // Stop sends the queued task back to "pending" but does not touch the slow run, which still
  // finishes as done.
  m_->Stop();
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
  EXPECT_EQ(Get(*m_, first).Status, "done");
  EXPECT_EQ(Get(*m_, second).Status, "pending");  // back among the tasks not started
  EXPECT_EQ(rec_.Statuses(second), (std::vector<std::string>{"pending", "queued", "pending"}));
}

TEST_F(ManagerTest, StartAllTwiceStartsEachTaskOnce) {
  ffmpeg_.SetScript(fmt::format("argsfile {}\nhang\n", Calls()));
  std::string a = AddTask(Encode("a"));
  std::string b = AddTask(Encode("b"));
  m_->StartAll();
  // The second call finds no pending task, since both are already running or queued, so nothing is
  // started twice.
  m_->StartAll();
  ASSERT_TRUE(WaitUntil([&] { return RunCount() == 2; }));
  EXPECT_EQ(Get(*m_, a).Status, "running");
  EXPECT_EQ(Get(*m_, b).Status, "running");
}

TEST_F(ManagerTest, LimitOfTwoRunsFiveTasksTwoAtATimeInStartOrder) {
  const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
  GatedRuns(names);
  // The default limit, on which the steps below rely.
  ASSERT_EQ(m_->Limit(), 2);
  std::map<std::string, std::string> id;
  for (const auto& n : names) id[n] = AddTask(Encode(n));
  for (const auto& n : names) ASSERT_TRUE(m_->Start(id[n]));
  auto statuses = [&] {
    std::string out;
    for (const auto& n : names) out += Get(*m_, id[n]).Status + " ";
    return out;
  };
  // The statuses are read right after the Start calls return: the first two take the slots and the
  // rest are queued in start order.
  EXPECT_EQ(statuses(), "running running queued queued queued ");
  ASSERT_TRUE(WaitUntil([&] { return RunCount() == 2; }));

  // Freed slots go to the waiting tasks in start order, whichever run ends first.
  const std::pair<const char*, const char*> steps[] = {{"b", "c"}, {"a", "d"}, {"d", "e"}};
  int runs = 2;
  for (const auto& [done, next] : steps) {
    SCOPED_TRACE(done);
    Release(done);
    ASSERT_TRUE(WaitUntil(StatusIs(*m_, id[done], "done")));
    // A new "-y" line shows the freed slot's child has really started, not only that its status
    // changed.
    ASSERT_TRUE(WaitUntil([&] { return RunCount() == runs + 1; }));
    ++runs;
    EXPECT_EQ(Get(*m_, id[next]).Status, "running");
  }
  Release("c");
  Release("e");
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
  EXPECT_EQ(statuses(), "done done done done done ");
  EXPECT_EQ(RunCount(), 5);
  auto [started, most] = Replay();
  EXPECT_EQ(started, (std::vector<std::string>{id["a"], id["b"], id["c"], id["d"], id["e"]}));
  EXPECT_EQ(most, 2);
  EXPECT_EQ(rec_.Statuses(id["e"]), (std::vector<std::string>{"pending", "queued", "running", "done"}));
  // The page orders the waiting line by this; it is there only while queued.
  auto seq = [&](const std::string& n) {
    for (const auto& e : rec_.For(id[n], "task:updated"))
      if (e.payload["status"] == "queued") return e.payload["queueSeq"].get<int>();
    return -1;
  };
  // queueSeq rises in the order the tasks were queued, which is how the page orders the waiting
  // line.
  EXPECT_LT(seq("c"), seq("d"));
  EXPECT_LT(seq("d"), seq("e"));
  EXPECT_FALSE(rec_.For(id["e"], "task:updated").back().payload.contains("queueSeq"));
}

TEST_F(ManagerTest, ACancelledOrRemovedWaitingTaskNeverStarts) {
  GatedRuns({"a", "b", "c", "d"});
  ASSERT_TRUE(m_->SetLimit(1));
  std::string a = AddTask(Encode("a"));
  std::string b = AddTask(Encode("b"));
  std::string c = AddTask(Encode("c"));
  std::string d = AddTask(Encode("d"));
  m_->StartAll();
  // With a limit of one, a runs and b, c, d are queued when StartAll returns.
  ASSERT_EQ(Get(*m_, b).Status, "queued");
  ASSERT_TRUE(m_->Cancel(b));
  // Removing a queued task also takes it out of the waiting line; c is never started.
  ASSERT_TRUE(m_->Remove(c));
  EXPECT_EQ(Get(*m_, b).Status, "canceled");
  EXPECT_TRUE(Get(*m_, b).CompletedAt.has_value());
  EXPECT_EQ(m_->Start(b).error().message(), "task " + b + " is not pending");

  for (const auto& n : {"a", "b", "c", "d"}) Release(n);
  ASSERT_TRUE(WaitUntil(StatusIs(*m_, d, "done")));
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
  EXPECT_EQ(Get(*m_, a).Status, "done");
  EXPECT_EQ(rec_.Statuses(b), (std::vector<std::string>{"pending", "queued", "canceled"}));
  // The removal sent no event, so c's last recorded status stays "queued".
  EXPECT_EQ(rec_.Statuses(c), (std::vector<std::string>{"pending", "queued"}));
  EXPECT_EQ(RunCount(), 2);
  // Only a and d ever ran; the freed slot went past the cancelled b and the removed c.
  EXPECT_EQ(Replay().first, (std::vector<std::string>{a, d}));
}

TEST_F(ManagerTest, RaisingTheLimitStartsWaitingTasksAtOnce) {
  GatedRuns({"a", "b", "c", "d"});
  ASSERT_TRUE(m_->SetLimit(1));
  std::vector<std::string> ids;
  for (const auto& n : {"a", "b", "c", "d"}) ids.push_back(AddTask(Encode(n)));
  m_->StartAll();
  ASSERT_EQ(Get(*m_, ids[1]).Status, "queued");

  // Out of range: refused, and nothing changes.
  for (int bad : {0, -1, 9, 1000}) {
    auto r = m_->SetLimit(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), fmt::format("limit {} is out of range 1..8", bad));
  }
  EXPECT_EQ(m_->Limit(), 1);
  EXPECT_EQ(Get(*m_, ids[1]).Status, "queued");

  ASSERT_TRUE(m_->SetLimit(3));
  // Raising the limit to three starts b and c inside SetLimit, so d alone stays queued.
  EXPECT_EQ(Get(*m_, ids[1]).Status, "running");  // on return, not after some run ends
  EXPECT_EQ(Get(*m_, ids[2]).Status, "running");
  EXPECT_EQ(Get(*m_, ids[3]).Status, "queued");
  ASSERT_TRUE(WaitUntil([&] { return RunCount() == 3; }));

  // A lowered limit lets the running ones finish and holds the next until only one runs.
  ASSERT_TRUE(m_->SetLimit(1));
  Release("a");
  Release("b");
  ASSERT_TRUE(WaitUntil(StatusIs(*m_, ids[1], "done")));
  ASSERT_TRUE(WaitUntil(StatusIs(*m_, ids[0], "done")));
  // a and b are done but c still runs, which alone fills the limit of one.
  EXPECT_EQ(Get(*m_, ids[3]).Status, "queued");
  Release("c");
  ASSERT_TRUE(WaitUntil(StatusIs(*m_, ids[3], "running")));
  Release("d");
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
  // Three runs at once, reached while the limit was three.
  EXPECT_EQ(Replay().second, 3);
}

TEST_F(ManagerTest, StartAllFillsTheFreeSlotsAndStopReturnsTheRest) {
  GatedRuns({"a", "b", "c", "d"});
  std::string a = AddTask(Encode("a"));
  std::string b = AddTask(Encode("b"));
  std::string c = AddTask(Encode("c"));
  std::string d = AddTask(Encode("d"));
  // a takes one of the two default slots before StartAll, so StartAll fills only the other one,
  // with b.
  ASSERT_TRUE(m_->Start(a));
  m_->StartAll();
  EXPECT_EQ(Get(*m_, b).Status, "running");
  EXPECT_EQ(Get(*m_, c).Status, "queued");
  EXPECT_EQ(Get(*m_, d).Status, "queued");

  // Stop returns c and d to "pending"; when a and b finish nothing else starts, so only two runs
  // happen.
  m_->Stop();
  EXPECT_EQ(Get(*m_, c).Status, "pending");
  EXPECT_EQ(Get(*m_, d).Status, "pending");
  Release("a");
  Release("b");
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
  EXPECT_EQ(Get(*m_, c).Status, "pending");
  EXPECT_EQ(RunCount(), 2);

  // Started again, they run.
  Release("c");
  Release("d");
  m_->StartAll();
  ASSERT_TRUE(WaitUntil(StatusIs(*m_, d, "done")));
  EXPECT_EQ(Replay().first, (std::vector<std::string>{a, b, c, d}));
}

TEST_F(ManagerTest, AcceleratorIsReadWhenTheRunStarts) {
  std::string early = AddTask(Encode("ok"));
  // The accelerator is set after the add but before the start, and the run uses it: it is read
  // when the run starts.
  m_->SetHWAccel("cuda");
  ASSERT_TRUE(m_->Start(early));
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
  m_->SetHWAccel("");
  std::string late = AddTask(Encode("ok"));
  ASSERT_TRUE(m_->Start(late));
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));

  // Finds "-hwaccel" and returns the argument after it. The loop stops one short of the end so
  // that i + 1 is always a valid index.
  auto hw = [](const Task& t) {
    for (std::size_t i = 0; i + 1 < t.Args.size(); ++i)
      if (t.Args[i] == "-hwaccel") return t.Args[i + 1];
    return std::string("(none)");
  };
  EXPECT_EQ(hw(Get(*m_, early)), "cuda");
  EXPECT_EQ(hw(Get(*m_, late)), "(none)");
}

TEST_F(ManagerTest, OneOutputIsWrittenByOneTaskAtATime) {
  std::string first = AddTask(Encode("hang"));
  ASSERT_TRUE(m_->Start(first));
  // The first task's child must already be running, so its claim on the output is held.
  ASSERT_TRUE(WaitUntil([&] { return RunCount() == 1; }));  // the first child is running
  // The same file under another spelling.
  Task t = Encode("hang");
  std::filesystem::create_directory(ffmpeg_.Dir() / "sub");
  // "sub/.." names the same folder, so this path resolves to the first task's output.
  t.OutputFile = (ffmpeg_.Dir() / "sub" / ".." / "hang.mp4").string();
  std::string second = AddTask(t);
  ASSERT_TRUE(m_->Start(second));
  // The second run fails with an error naming the first task's ID, and its ffmpeg never runs.
  ASSERT_TRUE(WaitUntil(StatusIs(*m_, second, "failed")));
  EXPECT_EQ(Get(*m_, second).Error, "转码失败: output file is in use by task " + first);
  EXPECT_EQ(RunCount(), 1);

  // Once the first has ended, the output is free again.
  ASSERT_TRUE(m_->Cancel(first));
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
  // With no argsfile line, later runs add nothing to calls.txt.
  ffmpeg_.SetScript("write-last output");
  std::string third = AddTask(t);
  ASSERT_TRUE(m_->Start(third));
  ASSERT_TRUE(WaitUntil(StatusIs(*m_, third, "done")));
}

// The script prints a status line, then sleeps, twelve times over, and the last line reports 6 s
// written.
TEST_F(ManagerTest, ProgressEventsAreSpacedButTheRecordKeepsTheLatest) {
  // Ten status lines a second.
  ffmpeg_.SetScript(
      "errln frame=1 time=00:00:00.50 speed=1x\nsleep 100\n"
      "errln frame=2 time=00:00:01.00 speed=1x\nsleep 100\n"
      "errln frame=3 time=00:00:01.50 speed=1x\nsleep 100\n"
      "errln frame=4 time=00:00:02.00 speed=1x\nsleep 100\n"
      "errln frame=5 time=00:00:02.50 speed=1x\nsleep 100\n"
      "errln frame=6 time=00:00:03.00 speed=1x\nsleep 100\n"
      "errln frame=7 time=00:00:03.50 speed=1x\nsleep 100\n"
      "errln frame=8 time=00:00:04.00 speed=1x\nsleep 100\n"
      "errln frame=9 time=00:00:04.50 speed=1x\nsleep 100\n"
      "errln frame=10 time=00:00:05.00 speed=1x\nsleep 100\n"
      "errln frame=11 time=00:00:05.50 speed=1x\nsleep 100\n"
      "errln frame=12 time=00:00:06.00 speed=1x\nwrite-last output\n");
  std::string id = AddTask(Encode("ok"));
  ASSERT_TRUE(m_->Start(id));
  ASSERT_TRUE(WaitUntil(StatusIs(*m_, id, "done")));
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));

  auto events = rec_.For(id, "task:progress");
  ASSERT_GE(events.size(), 2u);
  // Every event during the run comes more than 250 ms after the one before it.
  for (std::size_t i = 1; i + 1 < events.size(); ++i)
    EXPECT_GT(events[i].at - events[i - 1].at, std::chrono::milliseconds(250)) << i;
  EXPECT_EQ(events.front().payload["progress"]["frame"], 1);
  // The last event carries frame 12 and 100 percent, even though the probe's 10 s duration was
  // never reached.
  EXPECT_EQ(events.back().payload["progress"]["frame"], 12);
  EXPECT_EQ(events.back().payload["progress"]["percent"], 100.0);
  EXPECT_EQ(Get(*m_, id).Progress.Frame, 12);
  // The record keeps the latest status line even when no event was sent for it.
  EXPECT_EQ(Get(*m_, id).Progress.Time, "00:00:06.00");
}

// The output is written whole or not at all: a run writes a part file that only a complete
// run renames over the output, so an earlier file of that name stays as it was until then.
TEST_F(ManagerTest, OutputIsReplacedOnlyByACompleteRun) {
  // The output lives in its own folder, so one case can remove that whole folder while its run is
  // under way.
  const std::string gone = (ffmpeg_.Dir() / "gone").string();
  struct Case {
    const char* name;
    std::string script;
    bool cancel;       // once the part file exists
    bool removeFolder; // the output's folder, once the part file exists
    const char* status;
    std::string error;
    const char* content;  // of the output afterwards; nullptr: no file
  };
  // An expected error of "" checks nothing, since an empty prefix always matches. A null content
  // means no output file may exist afterwards.
  const Case cases[] = {
      {"complete", "write-last new", false, false, "done", "", "new"},
      {"failed", "write-last partial\nerrln Conversion failed!\nexit 1", false, false, "failed",
       "转码失败: exit status 1\nffmpeg stderr:\nConversion failed!", "earlier"},
      {"cancelled", "write-last partial\nhang", true, false, "canceled", "", "earlier"},
      {"exit 0 without an output", "errln done", false, false, "failed",
       "转码失败: 输出文件已消失 (", "earlier"},
      {"the folder removed while it ran", "write-last partial\nwait-gone " + gone, false, true,
       "failed", "转码失败: 输出文件已消失 (", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder and its "earlier" file are made again for each case, because every case ends by
    // removing the folder.
    std::filesystem::create_directories(gone);
    Task t = Encode("x");
    t.OutputFile = (std::filesystem::path(gone) / "keep.mp4").string();
    std::ofstream(t.OutputFile) << "earlier";
    ffmpeg_.SetScript(c.script);
    std::string id = AddTask(t);
    ASSERT_TRUE(m_->Start(id));
    if (c.cancel || c.removeFolder) {
      // The cancel and the folder removal wait until the run's part file exists, so they act on a
      // run that has written something.
      ASSERT_TRUE(WaitUntil([&] {
        auto dirs = WorkDirs(t.OutputFile, id);
        return dirs.size() == 1 && std::filesystem::exists(PartPath(dirs[0].string(), t.OutputFile));
      }));
      if (c.cancel) {
        ASSERT_TRUE(m_->Cancel(id));
      }
      if (c.removeFolder) std::filesystem::remove_all(gone);
    }
    ASSERT_TRUE(WaitUntil([&] { return IsFinal(Get(*m_, id).Status); }));
    ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
    Task got = Get(*m_, id);
    EXPECT_EQ(got.Status, c.status);
    // Errors are compared only up to the expected length, since the text after "(" is not fixed by
    // these cases.
    EXPECT_EQ(got.Error.substr(0, c.error.size()), c.error) << got.Error;
    // Whatever the ending, no work folder of the run is left beside the output.
    EXPECT_TRUE(WorkDirs(t.OutputFile, id).empty());
    if (c.content) {
      std::ifstream in(t.OutputFile);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(text, c.content);
    } else {
      EXPECT_FALSE(std::filesystem::exists(t.OutputFile));
    }
    std::filesystem::remove_all(gone);
  }
}

// A cancel racing the end of a run: either the task is cancelled and the output untouched, or
// it is done and the output replaced; never cancelled over a replaced output.
TEST_F(ManagerTest, ACancelAtTheEndNeverHidesAReplacedOutput) {
  // Every round writes the new output at once, so the rename and the cancel often race.
  ffmpeg_.SetScript("write-last new\n");
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    const std::string out = Out(fmt::format("race{}", round));
    std::ofstream(out) << "earlier";
    Task t = Encode(fmt::format("race{}", round));
    std::string id = AddTask(t);
    ASSERT_TRUE(m_->Start(id));
    // Cancel as soon as the run has anything on disk, which is around the rename.
    WaitUntil([&] {
      auto dirs = WorkDirs(out, id);
      return (!dirs.empty() && std::filesystem::exists(PartPath(dirs[0].string(), out))) ||
             IsFinal(Get(*m_, id).Status);
    });
    (void)m_->Cancel(id);
    ASSERT_TRUE(WaitUntil([&] { return IsFinal(Get(*m_, id).Status); }));
    ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file must match the final status: "new" only when done, "earlier" in every other case.
    EXPECT_EQ(text, Get(*m_, id).Status == "done" ? "new" : "earlier") << Get(*m_, id).Status;
  }
}

// Two tasks checked at the same moment for one output: the check and the add are one step.
TEST_F(ManagerTest, AGatedAddTakesAnOutputOnce) {
  // Refuses a task whose output another unfinished task already has. Only the atomic check-and-add
  // lets exactly one of two simultaneous adds through.
  const Manager::Gate taken = [](const Task& t, const std::vector<Task>& others) {
    for (const auto& o : others)
      if (!IsFinal(o.Status) && o.OutputFile == t.OutputFile) return std::string("taken");
    return std::string();
  };
  for (int round = 0; round < 200; ++round) {
    const Task t = Encode(fmt::format("gate{}", round));
    std::atomic<int> accepted{0};
    // Both threads add the same task; accepted counts the successes.
    auto add = [&] { accepted += m_->Add(t, taken).has_value(); };
    std::thread a(add), b(add);
    a.join();
    b.join();
    ASSERT_EQ(accepted.load(), 1) << "round " << round;
  }
}

// A run whose ffmpeg stops reporting progress is killed after the limit and its slot goes to
// the next task; a run that repeats one status line counts as stalled too.
TEST_F(ManagerTest, AStalledRunFailsAndTheNextTaskStarts) {
  ffmpeg_.SetScript(fmt::format(
      "errln frame=    1 fps=0.0 q=0.0 size=0kB time=00:00:00.04 bitrate=0kbits/s speed=1x\n"
      "when-last-has {} hang\n"
      "when-last-has {} repeat 400 errln frame=    1 fps=0.0 q=0.0 size=0kB time=00:00:00.04 bitrate=0kbits/s speed=1x\n"
      "when-last-has {} hang\n"
      "write-last output\n",
      Part("quiet"), Part("same"), Part("same")));
  // One slot only, so the "-next" task can start only after the stalled run gives up its slot.
  ASSERT_TRUE(m_->SetLimit(1));
  m_->SetStallLimit(std::chrono::seconds(1));
  for (const char* name : {"quiet", "same"}) {
    SCOPED_TRACE(name);
    std::string stalled = AddTask(Encode(name));
    std::string next = AddTask(Encode(std::string(name) + "-next"));
    ASSERT_TRUE(m_->Start(stalled));
    ASSERT_TRUE(m_->Start(next));
    ASSERT_TRUE(WaitUntil(StatusIs(*m_, stalled, "failed")));
    // Only the start of the error is compared; text after it is not fixed here.
    EXPECT_EQ(Get(*m_, stalled).Error.substr(0, std::string_view("转码卡住: 1 秒没有进展").size()),
              "转码卡住: 1 秒没有进展");
    // The freed slot takes the next task (whose own run may meet the limit on a slow machine).
    ASSERT_TRUE(WaitUntil([&] { return Get(*m_, next).Status != "queued"; }));
    (void)m_->Cancel(next);
    ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
  }
  // 0 is never: a run that takes longer than any limit set before still ends done.
  m_->SetStallLimit(std::chrono::seconds(0));
  // The run sleeps longer than the one-second limit used above, with no progress, and still ends
  // done because 0 turns the limit off.
  ffmpeg_.SetScript("sleep 1500\nwrite-last output\n");
  std::string slow = AddTask(Encode("slow"));
  ASSERT_TRUE(m_->Start(slow));
  ASSERT_TRUE(WaitUntil(StatusIs(*m_, slow, "done")));
}

// A quit ends running tasks as interrupted and sends waiting ones back to not started.
TEST_F(ManagerTest, InterruptForAQuit) {
  ASSERT_TRUE(m_->SetLimit(1));
  std::string running = AddTask(Encode("hang"));
  std::string waiting = AddTask(Encode("a"));
  ASSERT_TRUE(m_->Start(running));
  ASSERT_TRUE(m_->Start(waiting));
  // a's child is running and the second task is queued behind the limit of one.
  ASSERT_TRUE(WaitUntil([&] { return RunCount() == 1; }));
  // Both the running and the queued task count as active.
  EXPECT_EQ(m_->ActiveCount(), 2);
  m_->Interrupt();
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
  EXPECT_EQ(Get(*m_, running).Status, "interrupted");
  EXPECT_EQ(Get(*m_, waiting).Status, "pending");
  EXPECT_EQ(m_->ActiveCount(), 0);
  EXPECT_EQ(RunCount(), 1);
  // "interrupted" counts as finished: ClearFinished removes it and leaves the pending task.
  EXPECT_EQ(m_->ClearFinished(), std::vector<std::string>{running});
  EXPECT_EQ(m_->List().size(), 1u);
}

#ifdef __linux__
// The child of this process whose arguments contain `marker`; 0 when there is none.
pid_t childWith(const std::string& marker) {
  // Only numeric entries are processes. Each stat line gives the state and the parent PID after
  // the command name in parentheses.
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    // The last ')' is used because the command name itself may contain ')' or spaces.
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    // Only direct children of the test process count, so the scripted ffmpeg must be started
    // directly by this process.
    if (ppid != ::getpid()) continue;
    std::ifstream cmd(e.path() / "cmdline", std::ios::binary);
    std::stringstream all;
    // cmdline holds the arguments separated by NUL bytes; a search in the raw text still finds the
    // marker inside the part path.
    all << cmd.rdbuf();
    if (all.str().find(marker) != std::string::npos) return static_cast<pid_t>(std::stol(name));
  }
  return 0;
}

// The state letter of a process ('T' stopped), or 0 once it is gone.
char stateOf(pid_t pid) {
  // A process that cannot be read has been reaped; an exited child not yet reaped still shows its
  // state letter.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return 0;
  std::istringstream rest(line.substr(line.rfind(')') + 1));
  char state = 0;
  rest >> state;
  return state;
}

// A paused run's child is stopped and stays so, whatever happens around it, until it is resumed.
TEST_F(ManagerTest, APausedChildIsStoppedUntilResumed) {
  GatedRuns({"a"});
  std::string a = AddTask(Encode("a"));
  ASSERT_TRUE(m_->Start(a));
  pid_t pid = 0;
  // The child is found through its part-file path, which only a's main run carries.
  ASSERT_TRUE(WaitUntil([&] { return (pid = childWith(Part("a"))) != 0; }));
  ASSERT_TRUE(m_->Pause(a));
  EXPECT_EQ(Get(*m_, a).Status, "paused");
  // Pause returns when the status changes; the child's stop is seen a little later, so the test
  // waits for it.
  ASSERT_TRUE(WaitUntil([&] { return stateOf(pid) == 'T'; }));
  // The gate goes, but a stopped child cannot see it.
  Release("a");
  // Time for a running child to notice the gate had gone. A stopped one cannot, so it stays 'T'
  // and the task stays paused.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(stateOf(pid), 'T');
  EXPECT_EQ(Get(*m_, a).Status, "paused");
  ASSERT_TRUE(m_->Resume(a));
  ASSERT_TRUE(WaitUntil(StatusIs(*m_, a, "done")));
  EXPECT_EQ(ReadOut("a"), "output");
  // Resume sends "running" again, so the status history has "running" twice.
  EXPECT_EQ(rec_.Statuses(a), (std::vector<std::string>{"pending", "running", "paused", "running", "done"}));
}

// A cancel ends a stopped child as surely as a running one, and the task is free at once.
TEST_F(ManagerTest, CancelWhilePausedEndsTheChild) {
  std::string hang = AddTask(Encode("hang"));
  ASSERT_TRUE(m_->Start(hang));
  pid_t pid = 0;
  ASSERT_TRUE(WaitUntil([&] { return (pid = childWith(Part("hang"))) != 0; }));
  ASSERT_TRUE(m_->Pause(hang));
  ASSERT_TRUE(WaitUntil([&] { return stateOf(pid) == 'T'; }));
  // The child is stopped, yet cancel still ends it: the status is "canceled" on return and the
  // process vanishes.
  ASSERT_TRUE(m_->Cancel(hang));
  EXPECT_EQ(Get(*m_, hang).Status, "canceled");
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
  EXPECT_TRUE(WaitUntil([&] { return stateOf(pid) == 0; }));
  EXPECT_EQ(Get(*m_, hang).Status, "canceled");
  EXPECT_TRUE(WorkDirs(Out("hang"), hang).empty());
  // The hanging run had written nothing to the output, and its work folder is removed.
  EXPECT_FALSE(std::filesystem::exists(Out("hang")));
}
#endif

// The active time leaves the pause out, and so do the speed and remaining time worked out from
// it once a pause has been; before any pause they are ffmpeg's own.
TEST_F(ManagerTest, ElapsedTimeLeavesThePauseOut) {
  // The first line reports 1 s written at ffmpeg's own 9x. After the gate, the second reports 4 s
  // written and the run ends.
  ffmpeg_.SetScript(fmt::format(
      "argsfile {}\n"
      "errln frame=   25 fps=25 q=28.0 size=1kB time=00:00:01.00 bitrate=1kbits/s speed=9x\n"
      "wait-gone {}\n"
      "errln frame=  100 fps=25 q=28.0 size=1kB time=00:00:04.00 bitrate=1kbits/s speed=9x\n"
      "write-last output\n",
      Calls(), Gate("a")));
  std::ofstream(Gate("a")) << "";
  const auto wallStart = std::chrono::steady_clock::now();
  std::string a = AddTask(Encode("a"));
  ASSERT_TRUE(m_->Start(a));
  ASSERT_TRUE(WaitUntil([&] { return Get(*m_, a).Progress.Frame == 25; }));
  // Before any pause, the speed shown is ffmpeg's own text.
  EXPECT_EQ(Get(*m_, a).Progress.Speed, "9x");
  ASSERT_TRUE(m_->Pause(a));
  // One second paused, which must be left out of the run's active time.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(m_->Resume(a));
  Release("a");
  ASSERT_TRUE(WaitUntil(StatusIs(*m_, a, "done")));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  const ffmpeg::Progress p = Get(*m_, a).Progress;
  EXPECT_GT(p.Elapsed, 0);
  // The pause took at least a second of the wall time; the rest is the run's own.
  EXPECT_LE(p.Elapsed, wall - 1.0);
  // 30 s of slack below allows for a slow machine; the upper bound is the strict one.
  EXPECT_GE(p.Elapsed, wall - 1.0 - 30);
  EXPECT_NE(p.Speed, "9x");
  // After a pause the speed is written time over active time, within 1 %. Example: 4 s written in
  // 0.5 s active gives 8x.
  EXPECT_NEAR(ffmpeg::parseSpeedMultiplier(p.Speed), 4.0 / p.Elapsed, 0.01 * 4.0 / p.Elapsed);
  const auto sent = rec_.For(a, "task:progress");
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(sent.back().payload["progress"].contains("elapsed"));
}

// A paused task keeps its slot: the next one waits, and the stall limit waits with it.
TEST_F(ManagerTest, APausedTaskKeepsItsSlotAndItsStallLimitWaits) {
  // Only a's run prints a line and waits for its gate; b's run writes its output at once.
  ffmpeg_.SetScript(fmt::format(
      "argsfile {}\n"
      "when-last-has {} errln frame=    1 fps=0.0 q=0.0 size=0kB time=00:00:00.04 bitrate=0kbits/s speed=1x\n"
      "when-last-has {} wait-gone {}\n"
      "write-last output\n",
      Calls(), Part("a"), Part("a"), Gate("a")));
  std::ofstream(Gate("a")) << "";
  ASSERT_TRUE(m_->SetLimit(1));
  m_->SetStallLimit(std::chrono::seconds(2));
  std::string a = AddTask(Encode("a"));
  std::string b = AddTask(Encode("b"));
  ASSERT_TRUE(m_->Start(a));
  ASSERT_TRUE(m_->Start(b));
  ASSERT_TRUE(WaitUntil([&] { return RunCount() == 1; }));
  ASSERT_TRUE(m_->Pause(a));
  // Longer than the stall limit: a stopped child shows no progress, and that is no stall.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(Get(*m_, a).Status, "paused");
  EXPECT_EQ(Get(*m_, b).Status, "queued");
  EXPECT_EQ(m_->ActiveCount(), 2);
  EXPECT_EQ(RunCount(), 1);
  ASSERT_TRUE(m_->Resume(a));
  // Resuming takes the slot back at once; b still waits for a to finish.
  EXPECT_EQ(Get(*m_, b).Status, "queued");
  Release("a");
  ASSERT_TRUE(WaitUntil(StatusIs(*m_, b, "done")));
  EXPECT_EQ(Get(*m_, a).Status, "done");
  auto [started, most] = Replay();
  EXPECT_EQ(started, (std::vector<std::string>{a, a, b}));  // "running" again after the pause
  // Replay counts a pause as an end, so the running count never went above one.
  EXPECT_EQ(most, 1);
  EXPECT_EQ(RunCount(), 2);
}

// Moves among the waiting tasks (pending and queued alike) set the list order, which is the
// order queued tasks start in; a pending task stays unstarted wherever it goes.
TEST_F(ManagerTest, MovesSetTheListAndStartOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int>> moves;
    const char* list;
    const char* started;
  };
  // Six tasks: x takes the only slot, b, c, d, e are queued and p stays pending. Moves place a
  // task among the waiting b c p d e. Example "to the last place": without c the line is b p d e,
  // and c inserted at 3 gives b p d c e.
  const Case cases[] = {
      {"no move", {}, "x b c p d e", "b c d e"},
      {"to the front", {{"e", 0}}, "x e b c p d", "e b c d"},
      {"past the end", {{"b", 99}}, "x c p d e b", "c d e b"},
      {"to the last place", {{"c", 3}}, "x b p d c e", "b d c e"},
      {"two moves", {{"d", 1}, {"c", 0}}, "x c b d p e", "c b d e"},
      {"a pending one first", {{"p", 0}, {"e", 2}}, "x p b e c d", "b e c d"},
  };
  ffmpeg_.SetScript(fmt::format("argsfile {}\nwhen-last-has {} wait-gone {}\nwrite-last output\n",
                                Calls(), Part("x"), Gate("x")));
  ASSERT_TRUE(m_->SetLimit(1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case's run lets go of its slot a moment after its task is done.
    ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
    std::ofstream(Gate("x")) << "";
    std::map<std::string, std::string> id, name;
    for (const char* n : {"x", "b", "c", "p", "d", "e"}) {
      id[n] = AddTask(Encode(n));
      name[id[n]] = n;
    }
    ASSERT_TRUE(m_->Start(id["x"]));
    for (const char* n : {"b", "c", "d", "e"}) ASSERT_TRUE(m_->Start(id[n]));
    for (const auto& [n, pos] : c.moves) ASSERT_TRUE(m_->Move(id[n], pos));
    auto names = [&](const std::vector<std::string>& ids) {
      std::string out;
      for (const auto& i : ids)
        if (name.count(i)) out += (out.empty() ? "" : " ") + name[i];
      return out;
    };
    std::vector<std::string> listed;
    for (const auto& t : m_->List()) listed.push_back(t.ID);
    EXPECT_EQ(names(listed), c.list);
    if (!c.moves.empty()) {
      std::vector<std::string> told;
      for (const auto& e : rec_.All())
        if (e.name == "tasks:order") told = e.payload["ids"].get<std::vector<std::string>>();
      EXPECT_EQ(told, listed);
    }
    Release("x");
    for (const char* n : {"b", "c", "d", "e"}) ASSERT_TRUE(WaitUntil(StatusIs(*m_, id[n], "done")));
    EXPECT_EQ(Get(*m_, id["p"]).Status, "pending");
    std::vector<std::string> started = Replay().first;
    // x always starts first; only the order of the moved tasks after it is compared.
    std::erase(started, id["x"]);
    EXPECT_EQ(names(started), c.started);
    // Cancelling p ends the case with no task left pending.
    ASSERT_TRUE(m_->Cancel(id["p"]));
  }
}

// Cancel all ends what runs, is paused or waits for a slot; tasks never started stay.
TEST_F(ManagerTest, CancelAllEndsRunningPausedAndQueuedTasks) {
  std::string done = AddTask(Encode("done"));
  ASSERT_TRUE(m_->Start(done));
  ASSERT_TRUE(WaitUntil(StatusIs(*m_, done, "done")));
  // From here every run hangs, so the tasks below stay running, paused or queued until cancelled.
  ffmpeg_.SetScript(fmt::format("argsfile {}\nhang\n", Calls()));
  ASSERT_TRUE(m_->SetLimit(2));
  std::string running = AddTask(Encode("running"));
  std::string paused = AddTask(Encode("paused"));
  std::string queued = AddTask(Encode("queued"));
  std::string pending = AddTask(Encode("pending"));
  for (const auto& i : {running, paused, queued}) ASSERT_TRUE(m_->Start(i));
  // Three runs: the finished task's and the two now hanging; the queued task has not started.
  ASSERT_TRUE(WaitUntil([&] { return RunCount() == 3; }));
  ASSERT_TRUE(m_->Pause(paused));
  // Returned in list order. The pending task is not cancelled, and the done task is left as it is.
  EXPECT_EQ(m_->CancelAll(), (std::vector<std::string>{running, paused, queued}));
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
  for (const auto& i : {running, paused, queued}) EXPECT_EQ(Get(*m_, i).Status, "canceled");
  EXPECT_EQ(Get(*m_, pending).Status, "pending");
  EXPECT_EQ(Get(*m_, done).Status, "done");
  EXPECT_EQ(RunCount(), 3);
  EXPECT_EQ(m_->ActiveCount(), 0);
  // With nothing active, a second CancelAll cancels nothing.
  EXPECT_TRUE(m_->CancelAll().empty());
}

// Refused calls say why and leave every task as it was.
TEST_F(ManagerTest, PauseResumeAndMoveRefuseWhatDoesNotFit) {
  std::string done = AddTask(Encode("done"));
  ASSERT_TRUE(m_->Start(done));
  ASSERT_TRUE(WaitUntil(StatusIs(*m_, done, "done")));
  ffmpeg_.SetScript(fmt::format("argsfile {}\nhang\n", Calls()));
  ASSERT_TRUE(m_->SetLimit(2));
  std::string running = AddTask(Encode("running"));
  std::string paused = AddTask(Encode("paused"));
  std::string queued = AddTask(Encode("queued"));
  std::string pending = AddTask(Encode("pending"));
  for (const auto& i : {running, paused, queued}) ASSERT_TRUE(m_->Start(i));
  // Started is not yet running: the worker takes it up on its own thread.
  ASSERT_TRUE(WaitUntil(StatusIs(*m_, paused, "running")));
  ASSERT_TRUE(WaitUntil(StatusIs(*m_, running, "running")));
  ASSERT_TRUE(m_->Pause(paused));

  auto snapshot = [&] {
    std::string out;
    for (const auto& t : m_->List()) out += t.ID + ":" + t.Status + " ";
    return out;
  };
  auto changes = [&] {
    std::size_t n = 0;
    for (const auto& e : rec_.All()) n += e.name == "task:updated" || e.name == "tasks:order";
    return n;
  };
  const std::string before = snapshot();
  const std::size_t told = changes();
  struct Case {
    const char* op;
    std::string id;
    int position;
    std::string error;
  };
  // Each refusal names the task's current status. An unknown ID is refused as not found, and a
  // negative position is refused even for a queued task.
  const Case cases[] = {
      {"pause", pending, 0, "cannot pause task in status pending"},
      {"pause", queued, 0, "cannot pause task in status queued"},
      {"pause", paused, 0, "cannot pause task in status paused"},
      {"pause", done, 0, "cannot pause task in status done"},
      {"pause", "nope", 0, "task nope not found"},
      {"resume", running, 0, "cannot resume task in status running"},
      {"resume", pending, 0, "cannot resume task in status pending"},
      {"resume", queued, 0, "cannot resume task in status queued"},
      {"resume", done, 0, "cannot resume task in status done"},
      {"resume", "nope", 0, "task nope not found"},
      {"move", running, 0, "cannot move task in status running"},
      {"move", paused, 0, "cannot move task in status paused"},
      {"move", done, 0, "cannot move task in status done"},
      {"move", "nope", 0, "task nope not found"},
      {"move", queued, -1, "position -1 is below 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.error);
    Status st = std::string_view(c.op) == "pause"    ? m_->Pause(c.id)
                : std::string_view(c.op) == "resume" ? m_->Resume(c.id)
                                                     : m_->Move(c.id, c.position);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.error);
  }
  // Neither the statuses nor the events changed, so every refusal left the list as it was.
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(changes(), told);
}

// A quit ends paused tasks as it ends running ones.
TEST_F(ManagerTest, InterruptEndsPausedTasksToo) {
  std::string paused = AddTask(Encode("hang"));
  ASSERT_TRUE(m_->Start(paused));
  // The child is running before the pause, so there is a stopped child for Interrupt to end.
  ASSERT_TRUE(WaitUntil([&] { return RunCount() == 1; }));
  ASSERT_TRUE(m_->Pause(paused));
  m_->Interrupt();
  ASSERT_TRUE(m_->WaitIdle(std::chrono::seconds(60)));
  EXPECT_EQ(Get(*m_, paused).Status, "interrupted");
  EXPECT_EQ(m_->ActiveCount(), 0);
}

// The work folder sits beside the output, and an output name that begins with "-" never
// reaches ffmpeg as an option.
TEST(PartPathTest, AlwaysHasAFolder) {
  // WorkDirOf returns the output's folder with its separator ("./" for a bare name) and a prefix
  // of ".", the name without its last extension, ".part-" and the ID's leading "12345678-".
  // PartPath puts the output's full file name inside the work folder "W".
  constexpr char sep = platform::kSeparator;
  const struct {
    const char* out;
    const char* parent;
    const char* prefix;
    std::string part;  // in the work folder "W"
  } cases[] = {
      {"/v/movie.mp4", "/v/", ".movie.part-12345678-", fmt::format("W{}movie.mp4", sep)},
      {"-y.mkv", "./", ".-y.part-12345678-", fmt::format("W{}-y.mkv", sep)},
      {"/v/.hidden", "/v/", "..hidden.part-12345678-", fmt::format("W{}.hidden", sep)},
      {"/v/a.b.c.mov", "/v/", ".a.b.c.part-12345678-", fmt::format("W{}a.b.c.mov", sep)},
      {"/v/电影 😀.mp4", "/v/", ".电影 😀.part-12345678-", fmt::format("W{}电影 😀.mp4", sep)},
#ifdef _WIN32
      {"C:\\视频\\电影.mp4", "C:\\视频\\", ".电影.part-12345678-", "W\\电影.mp4"},
      {"C:\\v/a.mp4", "C:\\v/", ".a.part-12345678-", "W\\a.mp4"},
#endif
  };
  // ".hidden" has no extension, so its prefix begins with two dots. "a.b.c.mov" loses only ".mov".
  // "-y.mkv" becomes "W" followed by the separator and "-y.mkv", which does not begin with "-".
  // The Windows cases keep mixed separators in the parent as given.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const WorkDirName name = WorkDirOf(c.out, "12345678-aaaa");
    EXPECT_EQ(name.parent, c.parent);
    EXPECT_EQ(name.prefix, c.prefix);
    EXPECT_EQ(PartPath("W", c.out), c.part);
  }
}

}  // namespace
}  // namespace cw::task
