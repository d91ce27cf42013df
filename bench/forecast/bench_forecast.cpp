// Forecast figures with the real ffmpeg (bench/forecast/run drives it).
//
//   cw_bench_forecast clip FFMPEG FFPROBE IN OUT        the forecast of an encode of IN into OUT,
//                                                      timed, then the encode itself as a task;
//                                                      prints one JSON line with both
//   cw_bench_forecast target FFMPEG FFPROBE IN OUT MB   an encode at a target size as a task;
//                                                      prints one JSON line with the output's size

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "common/json.hpp"
#include "forecast/forecast.hpp"
#include "media/probe.hpp"
#include "task/manager.hpp"
#include "task/preflight.hpp"

using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The page's encode defaults, with a faster preset so the corpus takes minutes.
cw::task::Task encodeTask(const std::string& in, const std::string& out) {
  cw::task::Task t;
  t.Type = cw::task::TypeEncode;
  t.InputFile = in;
  t.OutputFile = out;
  t.Encode.VideoCodec = "libx264";
  t.Encode.Preset = "veryfast";
  t.Encode.CRF = 23;
  t.Encode.AudioCodec = "aac";
  t.Encode.AudioBitrate = "128k";
  return t;
}

// The task as the program runs it: checked, added, started and waited for. Its wall time, or -1.
double runTask(const std::shared_ptr<cw::ffmpeg::Executor>& exec, const cw::task::Task& t) {
  const auto t0 = Clock::now();
  auto probes = std::make_shared<cw::media::InfoCache>();
  cw::task::Manager m(exec, "", probes);
  auto probe = probes->Get(*exec, t.InputFile);
  auto id = m.Add(t, [&probe](const cw::task::Task& added, const std::vector<cw::task::Task>& others) {
    return cw::task::BlockingText(cw::task::CheckTask(added, probe, others));
  });
  if (!id) {
    fmt::print(stderr, "refused: {}\n", id.error().message());
    return -1;
  }
  if (auto s = m.Start(*id); !s || !m.WaitIdle(std::chrono::hours(1))) return -1;
  for (const auto& got : m.List()) {
    if (got.Status != cw::task::StatusDone) {
      fmt::print(stderr, "{}: {}\n", got.Status, got.Error);
      return -1;
    }
  }
  return secondsSince(t0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if ((mode != "clip" || argc != 6) && (mode != "target" || argc != 7)) {
    fmt::print(stderr, "usage: cw_bench_forecast clip|target FFMPEG FFPROBE IN OUT [MB]\n");
    return 2;
  }
  auto exec = std::make_shared<cw::ffmpeg::Executor>(cw::ffmpeg::BinPaths{argv[2], argv[3]});
  cw::task::Task t = encodeTask(argv[4], argv[5]);
  std::filesystem::remove(argv[5]);
  cw::Json out = cw::Json::object();
  out["clip"] = std::filesystem::path(argv[4]).filename().string();
  if (mode == "target") {
    t.Encode.CRF = 0;
    t.Encode.TargetSize = std::stod(argv[6]);
    const double wall = runTask(exec, t);
    if (wall < 0) return 1;
    out["target"] = t.Encode.TargetSize * 1e6;
    out["size"] = std::filesystem::file_size(argv[5]);
    out["seconds"] = wall;
    fmt::print("{}\n", cw::DumpJson(out));
    return 0;
  }
  auto info = cw::media::GetInfo(*exec, t.InputFile);
  if (!info) {
    fmt::print(stderr, "probe: {}\n", info.error().message());
    return 1;
  }
  cw::forecast::Forecaster f;
  const auto t0 = Clock::now();
  auto range = f.Run(t, *info, *exec, {2, 0});
  const double forecastWall = secondsSince(t0);
  if (!range) {
    fmt::print(stderr, "forecast: {}\n", range.error().message());
    return 1;
  }
  const double wall = runTask(exec, t);
  if (wall < 0) return 1;
  out["length"] = info->GetDurationSeconds();
  out["forecast"] = cw::forecast::ToJson(*range);
  out["forecastSeconds"] = forecastWall;
  out["size"] = std::filesystem::file_size(argv[5]);
  out["seconds"] = wall;
  fmt::print("{}\n", cw::DumpJson(out));
  return 0;
}
