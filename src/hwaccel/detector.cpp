#include "hwaccel/detector.hpp"

namespace cw::hwaccel {

Detector::Detector(std::shared_ptr<const ffmpeg::Executor> exec) : exec_(std::move(exec)) {}

Result<std::string> Detector::run(const char* arg) const {
  if (!exec_) return Fail("ffmpeg not initialized");
  auto res = exec_->RunSync({arg});
  if (res.Err) return Fail(*res.Err);
  return std::move(res.Output);
}

Result<std::vector<HWEncoder>> Detector::DetectEncoders() const {
  auto out = run("-encoders");
  if (!out) return Fail(out.error());
  return encodersFrom(*out);
}

Result<std::vector<Accelerator>> Detector::DetectAccelerators() const {
  auto out = run("-hwaccels");
  if (!out) return Fail(out.error());
  return acceleratorsFrom(*out);
}

std::shared_ptr<const Detector> NewDetector(std::shared_ptr<const ffmpeg::Executor> exec) {
  return std::make_shared<Detector>(std::move(exec));
}

}  // namespace cw::hwaccel
