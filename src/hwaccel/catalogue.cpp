/*
 * Builds the hardware catalogue from ffmpeg's text listings: the fixed encoder table cut down to
 * the vendor encoders, and the decode accelerator candidates of each system. Each entry is marked
 * as listed or given NotListed() according to the listing. Nothing here makes an entry available;
 * an empty reason means the entry awaits a try elsewhere. ToJson turns single records or whole
 * lists into JSON objects and arrays.
 */
#include "hwaccel/catalogue.hpp"

#include <algorithm>

#include "common/i18n.hpp"
#include "common/text.hpp"

namespace cw::hwaccel {
namespace {

// Keeps only the three vendor words, so the vaapi and cpu rows of the table never reach the
// catalogue.
bool isVendorEncoder(const EncoderEntry& e) {
  return e.Vendor == "nvidia" || e.Vendor == "intel" || e.Vendor == "amd";
}

template <class T>
Json arrayOf(const std::vector<T>& list) {
  Json arr = Json::array();
  for (const auto& e : list) arr.push_back(ToJson(e));
  return arr;
}

// A method name is non-empty and made only of lowercase ASCII letters, digits and underscores, so
// "VAAPI", "qsv x" and a blank line are all rejected.
bool isMethodName(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Json ToJson(const HWEncoder& e) {
  Json j = Json::object();
  j["name"] = e.Name;
  j["label"] = e.Label;
  j["type"] = e.Type;
  j["codec"] = e.Codec;
  j["available"] = e.Available;
  j["reason"] = e.Reason;
  return j;
}

Json ToJson(const Accelerator& a) {
  Json j = Json::object();
  j["name"] = a.Name;
  j["available"] = a.Available;
  j["reason"] = a.Reason;
  return j;
}

std::string NotListed() { return i18n::Tr(i18n::Msg::NotListed); }

Json ToJson(const std::vector<HWEncoder>& list) { return arrayOf(list); }
Json ToJson(const std::vector<Accelerator>& list) { return arrayOf(list); }

// Built once, on the first call. encodersFrom keeps rows in this order, so the first nine rows
// (nvenc, qsv, then amf, each as h264, hevc, av1) fix the catalogue order.
const std::vector<EncoderEntry>& EncoderTable() {
  static const std::vector<EncoderEntry> table = {
      {"h264_nvenc", "nvidia", "h264", "NVIDIA NVENC H.264", "H.264 NVENC"},
      {"hevc_nvenc", "nvidia", "hevc", "NVIDIA NVENC H.265/HEVC", "HEVC NVENC"},
      {"av1_nvenc", "nvidia", "av1", "NVIDIA NVENC AV1", "AV1 NVENC"},
      {"h264_qsv", "intel", "h264", "Intel QSV H.264", "H.264 QSV"},
      {"hevc_qsv", "intel", "hevc", "Intel QSV H.265/HEVC", "HEVC QSV"},
      {"av1_qsv", "intel", "av1", "Intel QSV AV1", "AV1 QSV"},
      {"h264_amf", "amd", "h264", "AMD AMF H.264", "H.264 AMF"},
      {"hevc_amf", "amd", "hevc", "AMD AMF H.265/HEVC", "HEVC AMF"},
      {"av1_amf", "amd", "av1", "AMD AMF AV1", "AV1 AMF"},
      {"h264_vaapi", "vaapi", "h264", "VAAPI H.264", "H.264 VAAPI"},
      {"hevc_vaapi", "vaapi", "hevc", "VAAPI H.265/HEVC", "HEVC VAAPI"},
      {"av1_vaapi", "vaapi", "av1", "VAAPI AV1", "AV1 VAAPI"},
      {"libx264", "cpu", "h264", "H.264 (libx264)", "H.264 (libx264)"},
      {"libx265", "cpu", "hevc", "H.265/HEVC (libx265)", "H.265/HEVC (libx265)"},
      {"libsvtav1", "cpu", "av1", "AV1 (libsvtav1)", "AV1 (libsvtav1)"},
  };
  return table;
}

std::vector<HWEncoder> encodersFrom(std::string_view listing) {
  std::vector<HWEncoder> out;
  for (const auto& e : EncoderTable()) {
    if (!isVendorEncoder(e)) continue;
    // Whole-word match, so an encoder name buried in a longer word, as in "xav1_qsvy", does not
    // count as listed.
    bool listed = text::ContainsWord(listing, e.Name);
    out.push_back(HWEncoder{std::string(e.Name), std::string(e.Label), std::string(e.Vendor),
                            std::string(e.Codec), false,
                            listed ? std::string() : NotListed()});
  }
  return out;
}

std::vector<std::string> methodLines(std::string_view output) {
  std::vector<std::string> out;
  bool inList = false;
  for (const auto& raw : text::SplitLines(output)) {
    std::string line = text::Trim(raw);
    // Lines up to and including the heading are skipped, so banner or configure text that names
    // accelerators never counts; only the exact trimmed heading opens the list.
    if (!inList) {
      inList = line == "Hardware acceleration methods:";
      continue;
    }
    // Later lines that are not a single name are skipped without ending the list: from "  cuda  ",
    // "qsv x", "VAAPI", "", "vulkan" only cuda and vulkan are kept.
    if (isMethodName(line)) out.push_back(std::move(line));
  }
  return out;
}

const std::vector<std::string>& acceleratorCandidates(Os os) {
  static const std::vector<std::string> onLinux = {"cuda", "vaapi", "qsv", "vulkan", "vdpau"};
  static const std::vector<std::string> onWindows = {"cuda", "d3d11va", "dxva2", "qsv", "vulkan"};
  // Any Os other than Windows gets the Linux list.
  return os == Os::Windows ? onWindows : onLinux;
}

std::vector<Accelerator> acceleratorsFrom(const std::vector<std::string>& methods, Os os) {
  std::vector<Accelerator> out;
  for (const auto& name : acceleratorCandidates(os)) {
    // Exact string match; methods outside the candidates, such as opencl or drm, are ignored.
    bool listed = std::find(methods.begin(), methods.end(), name) != methods.end();
    out.push_back(Accelerator{name, false, listed ? std::string() : NotListed()});
  }
  return out;
}

}  // namespace cw::hwaccel
