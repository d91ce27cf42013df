#pragma once

#include <memory>
#include <vector>

#include "common/error.hpp"
#include "ffmpeg/executor.hpp"
#include "hwaccel/catalogue.hpp"

namespace cw::hwaccel {

/// Reports which catalogue encoders and decode accelerators the local ffmpeg offers. Never
/// changes after it was made; calls may overlap from any threads, each runs ffmpeg again on
/// the calling thread.
class Detector {
 public:
  explicit Detector(std::shared_ptr<const ffmpeg::Executor> exec);

  /// The nine catalogue encoders from "ffmpeg -encoders"; the run's error unchanged on failure.
  Result<std::vector<HWEncoder>> DetectEncoders() const;
  /// The five accelerators from "ffmpeg -hwaccels"; the run's error unchanged on failure.
  Result<std::vector<Accelerator>> DetectAccelerators() const;

 private:
  Result<std::string> run(const char* arg) const;
  std::shared_ptr<const ffmpeg::Executor> exec_;
};

/// A detector over the application's executor.
std::shared_ptr<const Detector> NewDetector(std::shared_ptr<const ffmpeg::Executor> exec);

}  // namespace cw::hwaccel
