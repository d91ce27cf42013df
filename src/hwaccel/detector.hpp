#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "ffmpeg/executor.hpp"
#include "hwaccel/catalogue.hpp"
#include "hwaccel/trial.hpp"

namespace cw::hwaccel {

/// Reports which catalogue encoders and decode accelerators work with the local ffmpeg: one
/// that ffmpeg lists is available only when its try succeeds. The tries' results are kept
/// until Forget. Calls may overlap from any threads; each runs ffmpeg on the calling thread.
class Detector {
 public:
  explicit Detector(std::shared_ptr<const ffmpeg::Executor> exec,
                    std::chrono::milliseconds trialLimit = kTrialLimit);

  /// The nine catalogue encoders from "ffmpeg -encoders" and their tries; the listing run's
  /// error unchanged on failure.
  Result<std::vector<HWEncoder>> DetectEncoders() const;
  /// This system's accelerator candidates from "ffmpeg -hwaccels" and their tries; the listing
  /// run's error unchanged on failure.
  Result<std::vector<Accelerator>> DetectAccelerators() const;
  /// The verdicts of the named encoders' tries (made now unless kept); all unavailable when
  /// there is no ffmpeg.
  std::map<std::string, Verdict> VerifyEncoders(const std::vector<std::string>& names) const;
  /// Drops the kept results: the next detection tries everything again.
  void Forget() const;

 private:
  Result<std::string> run(const char* arg) const;
  std::shared_ptr<const ffmpeg::Executor> exec_;
  std::shared_ptr<Verifier> verifier_;  // null without an executor; locks of its own
};

/// A detector over the application's executor.
std::shared_ptr<const Detector> NewDetector(std::shared_ptr<const ffmpeg::Executor> exec);

}  // namespace cw::hwaccel
