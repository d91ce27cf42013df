#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cw::gpu {

/// An adapter as a source reports it: its name and vendor word.
struct gpuName {
  std::string Name;
  std::string Vendor;
  bool operator==(const gpuName&) const = default;
};

/// The list in the log's value form: "[{name vendor} {name vendor}]", "[]" when empty.
std::string FormatNames(const std::vector<gpuName>& names);

/// PCI vendor ID to "nvidia", "amd", "intel" or "unknown".
std::string classifyByVID(std::uint32_t vid);

/// Vendor word from free text (an adapter name, maker and name) by plain substrings tested in a
/// fixed order; "unknown" when none hits.
std::string classifyByName(std::string_view text);

/// Whether the name marks a virtual, remote-display or mirror adapter.
bool isVirtualGPU(std::string_view name);

/// Adapters from the output of the display-class "reg query ... /s /v DriverDesc": names of
/// "DriverDesc ... REG_SZ ..." lines, each once, virtual ones and unknown vendors left out
/// (the latter logged).
std::vector<gpuName> parseRegOutput(std::string_view output);

/// Adapters from the video-controller query, one "name|maker" line each; vendor from the maker
/// and name together, a line without a bar classified by its name alone.
std::vector<gpuName> parsePSOutput(std::string_view output);

/// The ProcessorNameString value of a "reg query" output, trimmed; nullopt when no line has it.
std::optional<std::string> parseRegCPUName(std::string_view output);

}  // namespace cw::gpu
