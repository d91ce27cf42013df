#include "gpu/encoders.hpp"

namespace cw::gpu {
namespace {

struct tableEntry {
  std::string_view name, vendor, codec, label;
};

constexpr tableEntry hardwareEncoders[] = {
    {"h264_nvenc", "nvidia", "h264", "H.264 NVENC"}, {"hevc_nvenc", "nvidia", "hevc", "HEVC NVENC"},
    {"av1_nvenc", "nvidia", "av1", "AV1 NVENC"},     {"h264_qsv", "intel", "h264", "H.264 QSV"},
    {"hevc_qsv", "intel", "hevc", "HEVC QSV"},       {"av1_qsv", "intel", "av1", "AV1 QSV"},
    {"h264_amf", "amd", "h264", "H.264 AMF"},        {"hevc_amf", "amd", "hevc", "HEVC AMF"},
    {"av1_amf", "amd", "av1", "AV1 AMF"},
};

// The VAAPI encoders drive Intel and AMD adapters through the Linux video driver.
constexpr tableEntry vaapiEncoders[] = {
    {"h264_vaapi", "", "h264", "H.264 VAAPI"},
    {"hevc_vaapi", "", "hevc", "HEVC VAAPI"},
    {"av1_vaapi", "", "av1", "AV1 VAAPI"},
};

constexpr tableEntry softwareEncoders[] = {
    {"libx264", "cpu", "h264", "H.264 (libx264)"},
    {"libx265", "cpu", "hevc", "H.265/HEVC (libx265)"},
    {"libsvtav1", "cpu", "av1", "AV1 (libsvtav1)"},
};

bool isBoundary(char c) { return c == ' ' || c == '\n' || c == '\r'; }

}  // namespace

Json ToJson(const EncoderCap& cap) {
  Json j = Json::object();
  j["name"] = cap.Name;
  j["codec"] = cap.Codec;
  j["label"] = cap.Label;
  j["available"] = cap.Available;
  j["reason"] = cap.Reason;
  return j;
}

std::vector<EncoderCap> capsForVendor(std::string_view listing, std::string_view vendor,
                                      bool listingAvailable, hwaccel::Os os) {
  std::vector<EncoderCap> caps;
  auto add = [&](const tableEntry& e) {
    bool available = listingAvailable ? containsWord(listing, e.name)
                                      : (vendor == "cpu" && e.name == "libx264");
    caps.push_back(EncoderCap{std::string(e.name), std::string(e.codec), std::string(e.label),
                              available, {}});
  };
  if (vendor == "cpu") {
    for (const auto& e : softwareEncoders) add(e);
    return caps;
  }
  for (const auto& e : hardwareEncoders) {
    if (e.vendor == vendor) add(e);
  }
  if (os == hwaccel::Os::Linux && (vendor == "intel" || vendor == "amd")) {
    for (const auto& e : vaapiEncoders) add(e);
  }
  return caps;
}

bool containsWord(std::string_view text, std::string_view word) {
  if (word.empty() || text.size() < word.size()) return false;
  for (size_t pos = text.find(word); pos != std::string_view::npos;
       pos = text.find(word, pos + 1)) {
    bool before = pos == 0 || isBoundary(text[pos - 1]);
    size_t end = pos + word.size();
    bool after = end == text.size() || isBoundary(text[end]);
    if (before && after) return true;
  }
  return false;
}

bool wordIn(std::string_view text, std::initializer_list<std::string_view> words) {
  for (auto w : words) {
    if (containsWord(text, w)) return true;
  }
  return false;
}

}  // namespace cw::gpu
