#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "common/error.hpp"
#include "common/json.hpp"
#include "ffmpeg/executor.hpp"
#include "forecast/plan.hpp"
#include "media/probe.hpp"
#include "task/task.hpp"

namespace cw::forecast {

/// The queue as a forecast sees it: its limit of tasks run at once and how many run or wait.
struct Load {
  int Limit = 1;
  int Busy = 0;
};

/// {"sizeLow", "sizeHigh", "secondsLow", "secondsHigh", "samples"}: bytes, seconds, a count.
Json ToJson(const Range& r);

/// The ffmpeg arguments of one sample of task `t` (already at its target, see ApplyTarget): the
/// task's own encode or burn-in of `sample`, its video and audio only, written as a per-packet
/// listing to `listing` instead of the output.
std::vector<std::string> SampleArgs(const task::Task& t, const media::MediaInfo& info,
                                    const Sample& sample, const std::string& listing);

/// Runs forecasts, one at a time: a newer Run ends an older one still running, which then fails
/// with the cancelled message. Any thread; each Run blocks its caller until it is answered.
class Forecaster {
 public:
  /// Samples are written in a private folder made in `tempParent` (empty: the system's).
  explicit Forecaster(std::string tempParent = "") : tempParent_(std::move(tempParent)) {}

  /// The size and time range of task `t` (encode or burn-in) on input `info`, from samples
  /// encoded with `exec` at low priority in a private temporary folder, removed afterwards.
  Result<Range> Run(const task::Task& t, const media::MediaInfo& info, const ffmpeg::Executor& exec,
                    const Load& load);
  /// Ends the running forecast, if any (at shutdown).
  void Stop();

 private:
  /// Whether forecast `mine` is still the newest; caller holds mu_.
  bool currentLocked(std::uint64_t mine) const { return generation_ == mine; }

  const std::string tempParent_;
  std::mutex mu_;
  std::uint64_t generation_ = 0;   // guarded by mu_
  std::function<void()> cancel_;   // guarded by mu_: ends the newest forecast's current sample
};

}  // namespace cw::forecast
