/*
 * Runs the executor's ffmpeg listings, parses them into catalogue entries, has the shared Verifier
 * try each entry the parser left without a reason, and copies each verdict onto its entry. A null
 * executor leaves verifier_ null. run then fails first, so the detection methods never reach it,
 * and VerifyEncoders checks for it itself.
 */
#include "hwaccel/detector.hpp"

namespace cw::hwaccel {

Detector::Detector(std::shared_ptr<const ffmpeg::Executor> exec,
                   std::chrono::milliseconds trialLimit)
    : exec_(std::move(exec)),
      verifier_(exec_ ? std::make_shared<Verifier>(exec_->Bins().FFmpeg, trialLimit) : nullptr) {}

Result<std::string> Detector::run(const char* arg) const {
  if (!exec_) return Fail("ffmpeg not initialized");
  auto res = exec_->RunSync({arg});
  if (res.Err) return Fail(*res.Err);
  return std::move(res.Output);
}

Result<std::vector<HWEncoder>> Detector::DetectEncoders() const {
  auto out = run("-encoders");
  if (!out) return Fail(out.error());
  auto list = encodersFrom(*out);
  std::vector<std::string> listed;
  for (const auto& e : list)
    if (e.Reason.empty()) listed.push_back(e.Name);
  // Only entries with an empty Reason are tried; the others keep the parser's reason and their
  // Available flag as parsed.
  auto verdicts = verifier_->Check(listed, {});
  for (auto& e : list) {
    if (!e.Reason.empty()) continue;
    // Check returns a verdict for every name it was given, so this lookup finds one rather than
    // inserting an empty verdict.
    const Verdict& v = verdicts.Encoders[e.Name];
    e.Available = v.Ok;
    e.Reason = v.Reason;
  }
  return list;
}

Result<std::vector<Accelerator>> Detector::DetectAccelerators() const {
  auto out = run("-hwaccels");
  if (!out) return Fail(out.error());
  auto list = acceleratorsFrom(methodLines(*out), kHostOs);
  std::vector<std::string> listed;
  for (const auto& a : list)
    if (a.Reason.empty()) listed.push_back(a.Name);
  auto verdicts = verifier_->Check({}, listed);
  for (auto& a : list) {
    if (!a.Reason.empty()) continue;
    const Verdict& v = verdicts.Accelerators[a.Name];
    a.Available = v.Ok;
    a.Reason = v.Reason;
  }
  return list;
}

std::map<std::string, Verdict> Detector::VerifyEncoders(const std::vector<std::string>& names) const {
  if (!verifier_) {
    std::map<std::string, Verdict> none;
    // Every name asked for gets a failed verdict, so callers see the same keys as they would with
    // a verifier.
    for (const auto& n : names) none[n] = Verdict{false, "ffmpeg not initialized"};
    return none;
  }
  return verifier_->Check(names, {}).Encoders;
}

void Detector::Forget() const {
  if (verifier_) verifier_->Forget();
}

std::shared_ptr<const Detector> NewDetector(std::shared_ptr<const ffmpeg::Executor> exec) {
  return std::make_shared<Detector>(std::move(exec));
}

}  // namespace cw::hwaccel
