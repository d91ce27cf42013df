/*
 * Builds the adapter inventory. Adapter sources are asked in order for names, and ffmpeg
 * "-encoders" is run once; when no source answers, adapters are guessed from that listing. Each
 * adapter gets its vendor's encoder entries, all listed hardware encoders are verified in one
 * batched call, and the processor entry is appended last. The listing text and the
 * listingAvailable flag feed both the guess and capsForVendor. Reasons are filled in two passes:
 * first for encoders the listing lacks, then for failed or missing verdicts.
 */
#include "gpu/gpu.hpp"

#include <algorithm>

#include "common/log.hpp"
#include "common/i18n.hpp"
#include "common/text.hpp"

namespace cw::gpu {

Json ToJson(const GPUInfo& info) {
  Json j = Json::object();
  j["name"] = info.Name;
  j["vendor"] = info.Vendor;
  // An adapter with no entries, such as the "unknown" placeholder, is written as null rather than
  // as an empty array.
  if (info.Encoders.empty()) {
    j["encoders"] = nullptr;
  } else {
    Json caps = Json::array();
    for (const auto& c : info.Encoders) caps.push_back(ToJson(c));
    j["encoders"] = std::move(caps);
  }
  j["guessed"] = info.Guessed;
  return j;
}

Json ToJson(const std::vector<GPUInfo>& infos) {
  Json arr = Json::array();
  for (const auto& i : infos) arr.push_back(ToJson(i));
  return arr;
}

std::vector<gpuName> detectGPUNames(const std::vector<AdapterSource>& sources) {
  for (const auto& src : sources) {
    std::vector<gpuName> names;
    // A source without a List function counts as empty, and the next source is tried.
    if (src.List) names = src.List();
    if (!names.empty()) {
      log::Stdf("[gpu] {} detected {} GPU(s)", src.Name, names.size());
      return names;
    }
    log::Stdf("[gpu] {} returned empty", src.Name);
  }
  return {};
}

std::vector<gpuName> guessFromListing(std::string_view out, hwaccel::Os os) {
  std::vector<gpuName> names;
  // Only h264 and hevc names count, so an av1-only listing guesses nothing. WordIn matches whole
  // words, so text like "h264_nvenc-ish" inside a configuration line does not count.
  if (text::WordIn(out, {"h264_nvenc", "hevc_nvenc"})) names.push_back({"NVIDIA GPU", "nvidia"});
  if (text::WordIn(out, {"h264_qsv", "hevc_qsv"}) ||
      (os == hwaccel::Os::Linux && text::WordIn(out, {"h264_vaapi", "hevc_vaapi", "av1_vaapi"})))
    names.push_back({"Intel GPU", "intel"});
  if (text::WordIn(out, {"h264_amf", "hevc_amf"})) names.push_back({"AMD GPU", "amd"});
  return names;
}

std::vector<gpuName> ffmpegFallback(const ffmpegExecutor& exec) {
  if (!exec) return {};
  auto res = exec({"-encoders"});
  if (res.Err) return {};
  // Uses guessFromListing's default OS.
  return guessFromListing(res.Output);
}

std::vector<GPUInfo> DetectGPUs(const ffmpegExecutor& exec, const Sources& sources,
                                const encoderVerifier& verify, hwaccel::Os os) {
  std::vector<gpuName> adapters = detectGPUNames(sources.Adapters);
  log::Stdf("[gpu] names: {}", FormatNames(adapters));

  std::string listing;
  bool listingAvailable = false;
  if (exec) {
    // This is the only ffmpeg run. Its output is kept only on success, so a failed run's text
    // never reaches capsForVendor or the guess.
    auto res = exec({"-encoders"});
    if (res.Err) {
      log::Stdf("[gpu] ffmpeg -encoders failed: {} (showing GPUs without encoder info)",
                res.Err->message());
    } else {
      listing = std::move(res.Output);
      listingAvailable = true;
    }
  }

  // The listing already read serves the guess: no second run.
  const bool guessed = adapters.empty() && listingAvailable;
  // Guessing happens only when no source answered and a listing exists. With no adapters and no
  // listing, guessing is skipped and the next line adds the placeholder.
  if (guessed) adapters = guessFromListing(listing, os);
  // Adapters from a source are kept even without a listing, so the placeholder is added only when
  // both are missing.
  if (adapters.empty() && !listingAvailable) adapters.push_back({"Unknown GPU", "unknown"});

  std::vector<GPUInfo> out;
  // The +1 leaves room for the processor entry pushed at the end.
  out.reserve(adapters.size() + 1);
  // Names to verify, in first-seen order and without duplicates. An encoder shared by two
  // adapters, such as h264_vaapi for Intel and AMD on Linux, is tried only once.
  std::vector<std::string> toTry;
  for (auto& a : adapters) {
    auto caps = capsForVendor(listing, a.Vendor, listingAvailable, os);
    for (auto& c : caps) {
      if (c.Available) {
        if (std::find(toTry.begin(), toTry.end(), c.Name) == toTry.end()) toTry.push_back(c.Name);
      } else {
        c.Reason = i18n::Tr(listingAvailable ? i18n::Msg::NotListed : i18n::Msg::EncoderListUnavailable);
      }
    }
    out.push_back(GPUInfo{std::move(a.Name), std::move(a.Vendor), std::move(caps), guessed});
  }

  std::map<std::string, hwaccel::Verdict> verdicts;
  // One batched call, skipped when nothing is listed, so verify never receives an empty list.
  if (!toTry.empty() && verify) verdicts = verify(toTry);
  for (auto& g : out) {
    for (auto& c : g.Encoders) {
      if (!c.Available) continue;
      auto it = verdicts.find(c.Name);
      // An encoder missing from the verdicts counts as failed and gets the NotTried reason.
      c.Available = it != verdicts.end() && it->second.Ok;
      if (!c.Available) c.Reason = it != verdicts.end() ? it->second.Reason : i18n::Tr(i18n::Msg::NotTried);
      log::Stdf("[gpu] try {}: {}", c.Name, c.Available ? std::string("ok") : c.Reason);
    }
    // Guessed adapters keep only verified encoders, while adapters from a source keep every entry
    // along with its reason.
    if (g.Guessed)
      std::erase_if(g.Encoders, [](const EncoderCap& c) { return !c.Available; });
  }
  // A guessed adapter with nothing verified is dropped; adapters reported by a source always stay.
  std::erase_if(out, [](const GPUInfo& g) { return g.Guessed && g.Encoders.empty(); });

  std::string cpu = sources.CPUName ? sources.CPUName() : std::string();
  if (cpu.empty()) cpu = "CPU";
  log::Stdf("[gpu] CPU: {}", cpu);
  // Processor encoders are never verified: their availability comes from the listing alone, and
  // libx264 stays available even without one.
  auto cpuCaps = capsForVendor(listing, "cpu", listingAvailable, os);
  for (auto& c : cpuCaps)
    if (!c.Available)
      c.Reason = i18n::Tr(listingAvailable ? i18n::Msg::NotListed : i18n::Msg::EncoderListUnavailable);
  out.push_back(GPUInfo{cpu, "cpu", std::move(cpuCaps), false});
  return out;
}

}  // namespace cw::gpu
