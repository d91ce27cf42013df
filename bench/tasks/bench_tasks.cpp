// Task-queue figures with the scripted stand-in ffmpeg (bench/tasks/run drives it).
//
//   cw_bench_tasks progress STANDIN          ten status lines a second for ten seconds:
//                                            "task:progress" events per second, latest kept
//   cw_bench_tasks flood STANDIN SCRIPT N    N tasks at once, each child running SCRIPT:
//                                            time per task, lines kept and lost
//   cw_bench_tasks queue STANDIN SCRIPT N L  N tasks started at once through a limit of L:
//                                            wall time and the most that ran at once
//   cw_bench_tasks tasklist STANDIN SECONDS  the saved task list: time and bytes of a write
//                                            with 1,000 finished tasks, and the writes of one
//                                            encode printing ten status lines a second

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "task/manager.hpp"
#include "task/store.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kProbe =
    R"(outln {"streams":[],"format":{"filename":"in","format_name":"x","duration":"100.0"}})"
    "\n";

// A folder with "ffmpeg" and "ffprobe" linked to the stand-in, each with its script beside it.
struct Tools {
  // Named after the process ID, so two benchmark runs at once do not share links or scripts.
  fs::path dir;
  // Any old link is removed first because create_symlink fails when the name already exists; the
  // absolute target keeps the link valid whatever the working directory is.
  Tools(const std::string& standin, const std::string& ffmpegScript) {
    dir = fs::temp_directory_path() / fmt::format("cw-bench-tasks-{}", ::getpid());
    fs::create_directories(dir);
    for (const char* name : {"ffmpeg", "ffprobe"}) {
      fs::remove(dir / name);
      fs::create_symlink(fs::absolute(standin), dir / name);
    }
    std::ofstream(dir / "ffmpeg.script") << ffmpegScript;
    std::ofstream(dir / "ffprobe.script") << kProbe;
    std::ofstream(dir / "in.mkv") << "media";  // the probe reads only files that are there
  }
  // Removes the whole folder, including the scripts, the input and every output the tasks wrote.
  ~Tools() { fs::remove_all(dir); }
  std::shared_ptr<cw::ffmpeg::Executor> Exec() const {
    return std::make_shared<cw::ffmpeg::Executor>(
        cw::ffmpeg::BinPaths{(dir / "ffmpeg").string(), (dir / "ffprobe").string()});
  }
};

// The index only makes each output name distinct, so parallel tasks never write to the same file.
cw::task::Task encodeTask(const fs::path& dir, int i) {
  cw::task::Task t;
  t.Type = "encode";
  t.InputFile = (dir / "in.mkv").string();
  t.OutputFile = (dir / fmt::format("out{}.mp4", i)).string();
  t.Encode.VideoCodec = "libx264";
  t.Encode.AudioCodec = "aac";
  return t;
}

// Line i reports frame i at i/10 seconds; for example, i = 37 gives time=00:00:03.70.
int progress(const std::string& standin) {
  std::string script;
  for (int i = 1; i <= 100; ++i)
    script += fmt::format(
        "errln frame={} fps=10 q=28.0 size={}kB time=00:00:{:02}.{:02} bitrate=100kbits/s "
        "speed=1x\\r\nsleep 100\n",
        i, i, i / 10, (i % 10) * 10);
  script += "write-last output\n";  // a run that leaves no output fails
  Tools tools(standin, script);
  cw::task::Manager m(tools.Exec());
  std::mutex mu;
  std::vector<Clock::time_point> during;  // guarded by mu
  std::vector<std::int64_t> frames;       // guarded by mu
  std::atomic<bool> ended{false};
  // Once a done update is seen, later progress events are ignored, so only events during the run
  // are counted.
  m.SetEventCallback([&](const std::string& name, const cw::Json& p) {
    if (name == "task:updated" && p["status"] == "done") ended = true;
    if (name != "task:progress" || ended) return;
    std::lock_guard lock(mu);
    during.push_back(Clock::now());
    frames.push_back(p["progress"]["frame"].get<std::int64_t>());
  });
  auto id = m.Add(encodeTask(tools.dir, 0));
  auto start = Clock::now();
  if (!id || !m.Start(*id)) return 1;
  m.WaitIdle(std::chrono::minutes(5));
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  auto list = m.List();
  std::lock_guard lock(mu);
  std::size_t maxInSecond = 0;
  // For each event, counts the events within one second after it; the largest such count is the
  // peak rate over any one-second window.
  for (std::size_t i = 0; i < during.size(); ++i) {
    std::size_t n = 0;
    for (std::size_t k = i; k < during.size() && during[k] - during[i] < std::chrono::seconds(1); ++k) ++n;
    maxInSecond = std::max(maxInSecond, n);
  }
  fmt::print("run {:.2f} s, 100 status lines, {} task:progress events during the run\n", secs,
             during.size());
  fmt::print("events per second: {:.2f} on average, at most {} in any one second\n",
             static_cast<double>(during.size()) / secs, maxInSecond);
  // The list holds the single task added above.
  fmt::print("stored progress at the end: frame {} (last line 100), percent {}\n",
             list[0].Progress.Frame, list[0].Progress.Percent);
  return 0;
}

// Sums the K of every "repeat K" occurrence: "repeat 500 … repeat 20 …" gives 520 lines expected
// per task. std::stoul reads only the leading digits, and pos += 7 moves past the word just
// matched.
int flood(const std::string& standin, const std::string& scriptPath, int n) {
  std::ifstream in(scriptPath);
  std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t expected = 0;
  // "repeat K errln ..." lines are what the child prints.
  for (std::size_t pos = 0; (pos = script.find("repeat ", pos)) != std::string::npos; pos += 7)
    expected += std::stoul(script.substr(pos + 7));
  Tools tools(standin, script);
  cw::task::Manager m(tools.Exec());
  // As many at once as the queue allows; the flood figure in the README predates the limit.
  (void)m.SetLimit(cw::task::kMaxLimit);
  std::mutex mu;
  std::map<std::string, Clock::time_point> ends;  // guarded by mu
  std::atomic<long> logEvents{0};
  m.SetEventCallback([&](const std::string& name, const cw::Json& p) {
    if (name == "task:log") {
      ++logEvents;
      return;
    }
    // Any status other than pending or running counts as an end; the map keeps one time per task
    // ID.
    if (name == "task:updated" && p["status"] != "pending" && p["status"] != "running") {
      std::lock_guard lock(mu);
      ends[p["id"].get<std::string>()] = Clock::now();
    }
  });
  std::vector<std::string> ids;
  for (int i = 0; i < n; ++i) ids.push_back(*m.Add(encodeTask(tools.dir, i)));
  auto start = Clock::now();
  for (const auto& id : ids) (void)m.Start(id);
  m.WaitIdle(std::chrono::minutes(10));
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  // If no task ever ended, fastest stays at 1e9 and slowest at 0 in the printout.
  double slowest = 0, fastest = 1e9;
  {
    std::lock_guard lock(mu);
    for (const auto& [id, at] : ends) {
      double s = std::chrono::duration<double>(at - start).count();
      slowest = std::max(slowest, s);
      fastest = std::min(fastest, s);
    }
  }
  std::size_t kept = 0, failed = 0;
  for (const auto& t : m.List()) {
    kept += t.Logs.size();
    failed += t.Status != "done";
  }
  // Lines printed is the per-task count times the number of tasks; lost is the difference from the
  // lines kept in the tasks' logs.
  std::size_t all = expected * static_cast<std::size_t>(n);
  fmt::print("{} tasks, {} not done; wall {:.2f} s; task ends between {:.2f} and {:.2f} s\n", n,
             failed, wall, fastest, slowest);
  fmt::print("lines printed {}, kept {}, lost {} ({:.2f} %), task:log events {}\n", all, kept,
             all - kept, 100.0 * static_cast<double>(all - kept) / static_cast<double>(all),
             logEvents.load());
  return failed == 0 ? 0 : 1;
}

int queue(const std::string& standin, const std::string& scriptPath, int n, int limit) {
  std::ifstream in(scriptPath);
  std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Tools tools(standin, script);
  cw::task::Manager m(tools.Exec());
  // A limit the manager refuses exits with 2, the same code as a usage error.
  if (auto st = m.SetLimit(limit); !st) {
    fmt::print(stderr, "{}\n", st.error().message());
    return 2;
  }
  // Called under the manager's lock, so plain counters in order.
  int running = 0, most = 0;
  m.SetEventCallback([&](const std::string& name, const cw::Json& p) {
    if (name != "task:updated") return;
    // Running rises on each start and falls on each final status, so most records the peak
    // concurrency; with a limit of 2, most should never exceed 2.
    if (p["status"] == "running") {
      most = std::max(most, ++running);
    } else if (cw::task::IsFinal(p["status"].get<std::string>())) {
      --running;
    }
  });
  std::vector<std::string> ids;
  for (int i = 0; i < n; ++i) ids.push_back(*m.Add(encodeTask(tools.dir, i)));
  auto start = Clock::now();
  m.StartAll();
  m.WaitIdle(std::chrono::minutes(10));
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  std::size_t failed = 0;
  for (const auto& t : m.List()) {
    // The post-increment is zero only the first time, so only the first failing task's status and
    // error are printed.
    if (t.Status != "done" && failed++ == 0) fmt::print(stderr, "{}: {}\n", t.Status, t.Error);
  }
  fmt::print("{} tasks through a limit of {}: {} not done, wall {:.2f} s, at most {} at once\n", n,
             limit, failed, wall, most);
  // The run also fails when more tasks ran at once than the limit allows.
  return failed == 0 && most <= limit ? 0 : 1;
}

}  // namespace

int tasklist(const std::string& standin, int seconds) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("cw-bench-tasklist-{}", ::getpid());
  fs::create_directories(dir);
  std::vector<cw::task::Task> done;
  for (int i = 0; i < 1000; ++i) {
    cw::task::Task t = encodeTask(dir, i);
    // IDs are eight hex digits from 10000000 to 100003e7, all distinct and the same length.
    t.ID = fmt::format("{:08x}", 0x10000000 + i);
    t.Status = "done";
    t.Args = {"-y", "-i", t.InputFile, "-c:v", "libx264", "-crf", "23", "-c:a", "aac", t.OutputFile};
    t.Progress.Percent = 100;
    t.CreatedAt = std::chrono::system_clock::now();
    t.CompletedAt = t.CreatedAt;
    done.push_back(std::move(t));
  }
  const std::string file = (dir / "tasks.json").string();
  constexpr int kWrites = 50;
  std::size_t bytes = 0;
  auto start = Clock::now();
  for (int i = 0; i < kWrites; ++i) {
    // Serialising inside the loop puts building the text into the timed cost; bytes keeps the size
    // from the last write.
    std::string text = cw::task::TaskFileText(done);
    bytes = text.size();
    if (!cw::platform::WriteFileAtomic(file, text, 0600)) return 1;
  }
  double perWrite = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kWrites;
  fmt::print("task list of 1,000 finished tasks: {:.1f} ms a write (text and atomic write), {} bytes\n",
             perWrite, bytes);
  start = Clock::now();
  // Reads the list back from the folder, as happens at program start.
  auto back = cw::task::Recover(dir.string());
  fmt::print("read back at start: {} tasks in {:.1f} ms\n", back.Tasks.size(),
             std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  // Removes the list file so the second measurement starts with no saved list.
  fs::remove(file);

  std::string script;
  // Hours are i/36000, minutes i/600 mod 60, seconds i/10 mod 60 and hundredths (i mod 10) × 10;
  // for example, i = 6125 gives 00:10:12.50.
  for (int i = 1; i <= seconds * 10; ++i)
    script += fmt::format(
        "errln frame={} fps=10 q=28.0 size={}kB time={:02}:{:02}:{:02}.{:02} bitrate=100kbits/s "
        "speed=1x\\r\nsleep 100\n",
        i, i, i / 36000, i / 600 % 60, i / 10 % 60, (i % 10) * 10);
  script += "write-last output\n";
  Tools tools(standin, script);
  cw::task::Manager m(tools.Exec());
  // The store takes its snapshot from the manager's records, and each manager change notifies it;
  // Writes() later reports how many list writes that caused.
  cw::task::Store store(dir.string(), [&m] { return m.Records(); });
  m.SetChangeCallback([&store] { store.Changed(); });
  std::atomic<long> progressEvents{0};
  m.SetEventCallback([&](const std::string& name, const cw::Json& p) {
    if (name == "task:progress") ++progressEvents;
    // Forwards each log line to the store, which keeps it in task-logs/<id>.log under the folder.
    if (name == "task:log") store.Log(p["taskId"].get<std::string>(), p["line"].get<std::string>());
  });
  auto id = m.Add(encodeTask(tools.dir, 0));
  if (!id || !m.Start(*id)) return 1;
  // Waits the encode's length plus a 60-second margin.
  m.WaitIdle(std::chrono::seconds(seconds + 60));
  // Flushes first, so pending list and log writes are done before the counts and the log size are
  // read.
  store.Flush();
  std::error_code ec;
  // The error-code overload yields 0 for a missing log file instead of throwing.
  auto logBytes = fs::file_size(dir / "task-logs" / (*id + ".log"), ec);
  fmt::print("one {} s encode, {} status lines, {} progress events: {} writes of the list, "
             "log file {} bytes\n",
             seconds, seconds * 10, progressEvents.load(), store.Writes(), ec ? 0 : logBytes);
  fs::remove_all(dir);
  return 0;
}

// The mode is chosen by the first word and the argument count; std::stoi throws on a non-numeric
// count.
int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 2 && a[0] == "progress") return progress(a[1]);
  if (a.size() == 3 && a[0] == "tasklist") return tasklist(a[1], std::stoi(a[2]));
  if (a.size() == 4 && a[0] == "flood") return flood(a[1], a[2], std::stoi(a[3]));
  if (a.size() == 5 && a[0] == "queue")
    return queue(a[1], a[2], std::stoi(a[3]), std::stoi(a[4]));
  fmt::print(stderr,
             "usage: cw_bench_tasks progress STANDIN | flood STANDIN SCRIPT N | "
             "queue STANDIN SCRIPT N LIMIT | tasklist STANDIN SECONDS\n");
  return 2;
}
