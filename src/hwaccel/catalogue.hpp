#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace cw::hwaccel {

/// One entry of the hardware encoder catalogue.
struct HWEncoder {
  std::string Name;
  std::string Label;
  std::string Type;   // vendor word: "nvidia", "intel" or "amd"
  std::string Codec;  // "h264", "hevc" or "av1"
  bool Available = false;
};

/// One decode accelerator.
struct Accelerator {
  std::string Name;
  bool Available = false;
};

/// {"name","label","type","codec","available"}.
Json ToJson(const HWEncoder& e);
/// {"name","available"}.
Json ToJson(const Accelerator& a);
/// A JSON array of the records.
Json ToJson(const std::vector<HWEncoder>& list);
/// A JSON array of the records.
Json ToJson(const std::vector<Accelerator>& list);

/// The nine catalogue encoders in fixed order, each available when its name occurs anywhere
/// in `output` (the banner included).
std::vector<HWEncoder> encodersFrom(std::string_view output);

/// The five accelerators "cuda", "d3d11va", "dxva2", "qsv", "vulkan" in that order, each
/// available when its name occurs anywhere in `output`.
std::vector<Accelerator> acceleratorsFrom(std::string_view output);

}  // namespace cw::hwaccel
