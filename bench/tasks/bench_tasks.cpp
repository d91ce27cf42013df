// Task-queue figures with the scripted stand-in ffmpeg (bench/tasks/run drives it).
//
//   cw_bench_tasks progress STANDIN          ten status lines a second for ten seconds:
//                                            "task:progress" events per second, latest kept
//   cw_bench_tasks flood STANDIN SCRIPT N    N tasks at once, each child running SCRIPT:
//                                            time per task, lines kept and lost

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

#include "task/manager.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kProbe =
    R"(outln {"streams":[],"format":{"filename":"in","format_name":"x","duration":"100.0"}})"
    "\n";

// A folder with "ffmpeg" and "ffprobe" linked to the stand-in, each with its script beside it.
struct Tools {
  fs::path dir;
  Tools(const std::string& standin, const std::string& ffmpegScript) {
    dir = fs::temp_directory_path() / fmt::format("cw-bench-tasks-{}", ::getpid());
    fs::create_directories(dir);
    for (const char* name : {"ffmpeg", "ffprobe"}) {
      fs::remove(dir / name);
      fs::create_symlink(fs::absolute(standin), dir / name);
    }
    std::ofstream(dir / "ffmpeg.script") << ffmpegScript;
    std::ofstream(dir / "ffprobe.script") << kProbe;
  }
  ~Tools() { fs::remove_all(dir); }
  std::shared_ptr<cw::ffmpeg::Executor> Exec() const {
    return std::make_shared<cw::ffmpeg::Executor>(
        cw::ffmpeg::BinPaths{(dir / "ffmpeg").string(), (dir / "ffprobe").string()});
  }
};

cw::task::Task encodeTask(const fs::path& dir, int i) {
  cw::task::Task t;
  t.Type = "encode";
  t.InputFile = (dir / "in.mkv").string();
  t.OutputFile = (dir / fmt::format("out{}.mp4", i)).string();
  t.Encode.VideoCodec = "libx264";
  t.Encode.AudioCodec = "aac";
  return t;
}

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
  for (std::size_t i = 0; i < during.size(); ++i) {
    std::size_t n = 0;
    for (std::size_t k = i; k < during.size() && during[k] - during[i] < std::chrono::seconds(1); ++k) ++n;
    maxInSecond = std::max(maxInSecond, n);
  }
  fmt::print("run {:.2f} s, 100 status lines, {} task:progress events during the run\n", secs,
             during.size());
  fmt::print("events per second: {:.2f} on average, at most {} in any one second\n",
             static_cast<double>(during.size()) / secs, maxInSecond);
  fmt::print("stored progress at the end: frame {} (last line 100), percent {}\n",
             list[0].Progress.Frame, list[0].Progress.Percent);
  return 0;
}

int flood(const std::string& standin, const std::string& scriptPath, int n) {
  std::ifstream in(scriptPath);
  std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t expected = 0;
  // "repeat K errln ..." lines are what the child prints.
  for (std::size_t pos = 0; (pos = script.find("repeat ", pos)) != std::string::npos; pos += 7)
    expected += std::stoul(script.substr(pos + 7));
  Tools tools(standin, script);
  cw::task::Manager m(tools.Exec());
  std::mutex mu;
  std::map<std::string, Clock::time_point> ends;  // guarded by mu
  std::atomic<long> logEvents{0};
  m.SetEventCallback([&](const std::string& name, const cw::Json& p) {
    if (name == "task:log") {
      ++logEvents;
      return;
    }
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
  std::size_t all = expected * static_cast<std::size_t>(n);
  fmt::print("{} tasks, {} not done; wall {:.2f} s; task ends between {:.2f} and {:.2f} s\n", n,
             failed, wall, fastest, slowest);
  fmt::print("lines printed {}, kept {}, lost {} ({:.2f} %), task:log events {}\n", all, kept,
             all - kept, 100.0 * static_cast<double>(all - kept) / static_cast<double>(all),
             logEvents.load());
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 2 && a[0] == "progress") return progress(a[1]);
  if (a.size() == 4 && a[0] == "flood") return flood(a[1], a[2], std::stoi(a[3]));
  fmt::print(stderr, "usage: cw_bench_tasks progress STANDIN | flood STANDIN SCRIPT N\n");
  return 2;
}
