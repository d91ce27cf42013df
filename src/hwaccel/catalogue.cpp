#include "hwaccel/catalogue.hpp"

namespace cw::hwaccel {
namespace {

struct entry {
  std::string_view name, type, codec, label;
};

constexpr entry catalogue[] = {
    {"h264_nvenc", "nvidia", "h264", "NVIDIA NVENC H.264"},
    {"hevc_nvenc", "nvidia", "hevc", "NVIDIA NVENC H.265/HEVC"},
    {"av1_nvenc", "nvidia", "av1", "NVIDIA NVENC AV1"},
    {"h264_qsv", "intel", "h264", "Intel QSV H.264"},
    {"hevc_qsv", "intel", "hevc", "Intel QSV H.265/HEVC"},
    {"av1_qsv", "intel", "av1", "Intel QSV AV1"},
    {"h264_amf", "amd", "h264", "AMD AMF H.264"},
    {"hevc_amf", "amd", "hevc", "AMD AMF H.265/HEVC"},
    {"av1_amf", "amd", "av1", "AMD AMF AV1"},
};

constexpr std::string_view accelerators[] = {"cuda", "d3d11va", "dxva2", "qsv", "vulkan"};

template <class T>
Json arrayOf(const std::vector<T>& list) {
  Json arr = Json::array();
  for (const auto& e : list) arr.push_back(ToJson(e));
  return arr;
}

}  // namespace

Json ToJson(const HWEncoder& e) {
  Json j = Json::object();
  j["name"] = e.Name;
  j["label"] = e.Label;
  j["type"] = e.Type;
  j["codec"] = e.Codec;
  j["available"] = e.Available;
  return j;
}

Json ToJson(const Accelerator& a) {
  Json j = Json::object();
  j["name"] = a.Name;
  j["available"] = a.Available;
  return j;
}

Json ToJson(const std::vector<HWEncoder>& list) { return arrayOf(list); }
Json ToJson(const std::vector<Accelerator>& list) { return arrayOf(list); }

std::vector<HWEncoder> encodersFrom(std::string_view output) {
  std::vector<HWEncoder> out;
  out.reserve(std::size(catalogue));
  for (const auto& e : catalogue) {
    out.push_back(HWEncoder{std::string(e.name), std::string(e.label), std::string(e.type),
                            std::string(e.codec), output.find(e.name) != std::string_view::npos});
  }
  return out;
}

std::vector<Accelerator> acceleratorsFrom(std::string_view output) {
  std::vector<Accelerator> out;
  out.reserve(std::size(accelerators));
  for (auto name : accelerators)
    out.push_back(Accelerator{std::string(name), output.find(name) != std::string_view::npos});
  return out;
}

}  // namespace cw::hwaccel
