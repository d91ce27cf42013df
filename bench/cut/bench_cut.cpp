// Cut figures with the real ffmpeg (bench/cut/run drives it).
//
//   cw_bench_cut task FFMPEG FFPROBE IN OUT START END MODE   one remux ("fast" or "smart") or
//                                                            encode ("encode") with the cut,
//                                                            submitted and run as the program
//                                                            does; prints the wall time
//   cw_bench_cut keyframes FFMPEG FFPROBE IN SECONDS N       the key frames shown before submit,
//                                                            found N times: each time, the result
//   cw_bench_cut steps FFMPEG FFPROBE IN END OUT             the probes a fast remux task runs
//                                                            besides its copy, each timed alone

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ffmpeg/containers.hpp"
#include "media/keyframes.hpp"
#include "media/probe.hpp"
#include "task/manager.hpp"
#include "task/preflight.hpp"

using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::shared_ptr<cw::ffmpeg::Executor> executor(const char* ffmpeg, const char* ffprobe) {
  return std::make_shared<cw::ffmpeg::Executor>(cw::ffmpeg::BinPaths{ffmpeg, ffprobe});
}

// The program's own path: one shared probe cache, the check under the manager's lock with the
// add, a start, and the run to its end.
int runTask(const std::shared_ptr<cw::ffmpeg::Executor>& exec, const std::string& in,
            const std::string& out, double start, double end, const std::string& mode) {
  cw::task::Task t;
  t.InputFile = in;
  t.OutputFile = out;
  t.Cut = cw::ffmpeg::Cut{start, end, mode == "encode" ? "" : mode};
  if (mode == "encode") {
    // The page's encode defaults, with a faster preset so the figure takes minutes, not an hour.
    t.Type = cw::task::TypeEncode;
    t.Encode.VideoCodec = "libx264";
    t.Encode.Preset = "veryfast";
    t.Encode.CRF = 23;
    t.Encode.AudioCodec = "aac";
    t.Encode.AudioBitrate = "192k";
  } else {
    t.Type = cw::task::TypeRemux;
    t.Remux.OutputFormat = cw::ffmpeg::FormatOfPath(out);
  }

  const auto t0 = Clock::now();
  auto probes = std::make_shared<cw::media::InfoCache>();
  cw::task::Manager m(exec, "", probes);
  auto probe = probes->Get(*exec, in);
  auto id = m.Add(t, [&probe](const cw::task::Task& added, const std::vector<cw::task::Task>& others) {
    return cw::task::BlockingText(cw::task::CheckTask(added, probe, others));
  });
  if (!id) {
    fmt::print(stderr, "refused: {}\n", id.error().message());
    return 1;
  }
  if (auto s = m.Start(*id); !s) {
    fmt::print(stderr, "not started: {}\n", s.error().message());
    return 1;
  }
  if (!m.WaitIdle(std::chrono::hours(4))) {
    fmt::print(stderr, "still running after four hours\n");
    return 1;
  }
  const double wall = secondsSince(t0);
  for (const auto& got : m.List()) {
    if (got.ID != *id) continue;
    if (got.Status != cw::task::StatusDone) {
      fmt::print(stderr, "{}: {}\n", got.Status, got.Error);
      for (const auto& line : got.Logs) fmt::print(stderr, "  {}\n", line);
      return 1;
    }
    fmt::print("{} {:.3f} s\n", mode, wall);
    return 0;
  }
  fmt::print(stderr, "task lost\n");
  return 1;
}

int keyFrames(const std::shared_ptr<cw::ffmpeg::Executor>& exec, const std::string& in,
              double seconds, int n) {
  // The page has the duration from the probe made when the file was opened.
  auto info = cw::media::GetInfo(*exec, in);
  if (!info) {
    fmt::print(stderr, "probe: {}\n", info.error().message());
    return 1;
  }
  const double duration = info->GetDurationSeconds();
  std::vector<double> times;
  cw::media::KeyFrames k;
  for (int i = 0; i < n; ++i) {
    const auto t0 = Clock::now();
    auto got = cw::media::FindKeyFrames(*exec, in, seconds, duration, info->GetStartSeconds());
    times.push_back(secondsSince(t0));
    if (!got) {
      fmt::print(stderr, "key frames: {}\n", got.error().message());
      return 1;
    }
    k = *got;
  }
  fmt::print("key frame before {:.3f}, next {:.3f}, head frames {}\n", k.Before, k.After,
             k.HeadFrames);
  std::string each;
  for (double t : times) each += fmt::format(" {:.3f}", t);
  const double first = times.front();
  std::sort(times.begin(), times.end());
  fmt::print("times (s):{}\n", each);
  fmt::print("key frames near {}: first {:.3f} s, median {:.3f} s, max {:.3f} s\n", seconds, first,
             times[times.size() / 2], times.back());
  return 0;
}

// A fast remux task probes its input, finds where the copy must stop and probes its output;
// each of these is one ffprobe start.
int steps(const std::shared_ptr<cw::ffmpeg::Executor>& exec, const std::string& in, double end,
          const std::string& out) {
  auto t0 = Clock::now();
  auto info = cw::media::GetInfo(*exec, in);
  const double probe = secondsSince(t0);
  t0 = Clock::now();
  auto stop = info ? cw::media::CopyStop(*exec, in, end, info->GetStartSeconds())
                   : cw::media::CopyStop(*exec, in, end);
  const double copyStop = secondsSince(t0);
  t0 = Clock::now();
  auto outInfo = cw::media::GetInfo(*exec, out);
  const double outProbe = secondsSince(t0);
  if (!info || !stop || !outInfo) {
    fmt::print(stderr, "a probe failed\n");
    return 1;
  }
  fmt::print("input probe {:.3f} s, copy end (one ffprobe run) {:.3f} s, output probe {:.3f} s\n",
             probe, copyStop, outProbe);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv, argv + argc);
  if (argc == 7 && a[1] == "keyframes" && std::atoi(argv[6]) < 1) return 2;
  if (argc == 9 && a[1] == "task")
    return runTask(executor(argv[2], argv[3]), a[4], a[5], std::atof(argv[6]), std::atof(argv[7]),
                   a[8]);
  if (argc == 7 && a[1] == "keyframes")
    return keyFrames(executor(argv[2], argv[3]), a[4], std::atof(argv[5]), std::atoi(argv[6]));
  if (argc == 7 && a[1] == "steps")
    return steps(executor(argv[2], argv[3]), a[4], std::atof(argv[5]), a[6]);
  fmt::print(stderr,
             "usage: {0} task FFMPEG FFPROBE IN OUT START END fast|smart|encode\n"
             "       {0} keyframes FFMPEG FFPROBE IN SECONDS N\n"
             "       {0} steps FFMPEG FFPROBE IN END OUT\n",
             argc > 0 ? argv[0] : "cw_bench_cut");
  return 2;
}
