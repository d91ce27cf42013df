#include "gpu/gpu.hpp"

#include "common/log.hpp"

namespace cw::gpu {

Json ToJson(const GPUInfo& info) {
  Json j = Json::object();
  j["name"] = info.Name;
  j["vendor"] = info.Vendor;
  if (info.Encoders.empty()) {
    j["encoders"] = nullptr;
  } else {
    Json caps = Json::array();
    for (const auto& c : info.Encoders) caps.push_back(ToJson(c));
    j["encoders"] = std::move(caps);
  }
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
    if (src.List) names = src.List();
    if (!names.empty()) {
      log::Stdf("[gpu] {} detected {} GPU(s)", src.Name, names.size());
      return names;
    }
    log::Stdf("[gpu] {} returned empty", src.Name);
  }
  return {};
}

std::vector<gpuName> ffmpegFallback(const ffmpegExecutor& exec) {
  if (!exec) return {};
  auto res = exec({"-encoders"});
  if (res.Err) return {};
  const std::string& out = res.Output;
  std::vector<gpuName> names;
  if (wordIn(out, {"h264_nvenc", "hevc_nvenc"})) names.push_back({"NVIDIA GPU", "nvidia"});
  if (wordIn(out, {"h264_qsv", "hevc_qsv"})) names.push_back({"Intel GPU", "intel"});
  if (wordIn(out, {"h264_amf", "hevc_amf"})) names.push_back({"AMD GPU", "amd"});
  return names;
}

std::vector<GPUInfo> DetectGPUs(const ffmpegExecutor& exec, const Sources& sources) {
  std::vector<gpuName> adapters = detectGPUNames(sources.Adapters);
  log::Stdf("[gpu] names: {}", FormatNames(adapters));

  std::string listing;
  bool listingAvailable = false;
  if (exec) {
    auto res = exec({"-encoders"});
    if (res.Err) {
      log::Stdf("[gpu] ffmpeg -encoders failed: {} (showing GPUs without encoder info)",
                res.Err->message());
    } else {
      listing = std::move(res.Output);
      listingAvailable = true;
    }
  }

  if (adapters.empty() && listingAvailable) adapters = ffmpegFallback(exec);
  if (adapters.empty()) adapters.push_back({"Unknown GPU", "unknown"});

  std::vector<GPUInfo> out;
  out.reserve(adapters.size() + 1);
  for (auto& a : adapters) {
    auto caps = capsForVendor(listing, a.Vendor, listingAvailable);
    out.push_back(GPUInfo{std::move(a.Name), std::move(a.Vendor), std::move(caps)});
  }

  std::string cpu = sources.CPUName ? sources.CPUName() : std::string();
  if (cpu.empty()) cpu = "CPU";
  log::Stdf("[gpu] CPU: {}", cpu);
  out.push_back(GPUInfo{cpu, "cpu", capsForVendor(listing, "cpu", listingAvailable)});
  return out;
}

}  // namespace cw::gpu
