#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace cw::hwaccel {

/// The system whose accelerators and encoders are in question.
enum class Os { Linux, Windows };

/// The system the program runs on.
#ifdef _WIN32
inline constexpr Os kHostOs = Os::Windows;
#else
inline constexpr Os kHostOs = Os::Linux;
#endif

/// One encoder the program knows, hardware or software.
struct EncoderEntry {
  std::string_view Name;        ///< ffmpeg's encoder name
  std::string_view Vendor;      ///< "nvidia", "intel", "amd"; "vaapi" (Intel and AMD on Linux); "cpu"
  std::string_view Codec;       ///< "h264", "hevc" or "av1"
  std::string_view Label;       ///< the catalogue's name ("NVIDIA NVENC H.264")
  std::string_view ShortLabel;  ///< the name beside an adapter ("H.264 NVENC")
};

/// Every encoder in fixed order: the nine vendor encoders of the catalogue, the VAAPI encoders,
/// then the software ones.
const std::vector<EncoderEntry>& EncoderTable();

/// One entry of the hardware encoder catalogue.
struct HWEncoder {
  std::string Name;
  std::string Label;
  std::string Type;   // vendor word: "nvidia", "intel" or "amd"
  std::string Codec;  // "h264", "hevc" or "av1"
  bool Available = false;
  std::string Reason;  // why it is not available; "" when it is
};

/// One decode accelerator.
struct Accelerator {
  std::string Name;
  bool Available = false;
  std::string Reason;  // why it is not available; "" when it is
};

/// {"name","label","type","codec","available","reason"}.
Json ToJson(const HWEncoder& e);
/// {"name","available","reason"}.
Json ToJson(const Accelerator& a);
/// A JSON array of the records.
Json ToJson(const std::vector<HWEncoder>& list);
/// A JSON array of the records.
Json ToJson(const std::vector<Accelerator>& list);

/// The reason given for an encoder or accelerator this ffmpeg does not list at all, in the
/// current language.
std::string NotListed();

/// The nine catalogue encoders in fixed order, none available: those that `listing` (the output
/// of "ffmpeg -encoders") names as a whole word have an empty reason and await their try, the
/// others carry NotListed().
std::vector<HWEncoder> encodersFrom(std::string_view listing);

/// The method names of a "ffmpeg -hwaccels" output: the single-word lines after its
/// "Hardware acceleration methods:" line, so that nothing of a banner counts.
std::vector<std::string> methodLines(std::string_view output);

/// The decode accelerators worth trying on `os`, in fixed order: "cuda", "vaapi", "qsv",
/// "vulkan", "vdpau" on Linux; "cuda", "d3d11va", "dxva2", "qsv", "vulkan" on Windows.
const std::vector<std::string>& acceleratorCandidates(Os os);

/// The candidates of `os`, none available: those among `methods` have an empty reason and
/// await their try, the others carry NotListed().
std::vector<Accelerator> acceleratorsFrom(const std::vector<std::string>& methods, Os os);

}  // namespace cw::hwaccel
