/*
 * Helpers for naming adapters. Vendors are classified by PCI vendor ID or by lowercase substrings
 * of a name, and virtual or remote display adapters are filtered out. Two parsers read registry
 * query output and "name|maker" lines; both drop duplicates, virtual adapters and unknown vendors
 * while keeping first-seen order.
 */
#include "gpu/names.hpp"

#include <set>

#include "common/log.hpp"
#include "common/text.hpp"

namespace cw::gpu {
namespace {

// Plain case-sensitive substring search; callers lower-case the text first.
bool containsAny(std::string_view text, std::initializer_list<std::string_view> subs) {
  for (auto s : subs) {
    if (text.find(s) != std::string_view::npos) return true;
  }
  return false;
}

// The text after the first "REG_SZ" of a trimmed "<key>    REG_SZ    <value>" line, trimmed.
std::optional<std::string> regValue(std::string_view line, std::string_view key) {
  std::string t = text::Trim(line);
  // The key must begin the trimmed line.
  if (!std::string_view(t).starts_with(key)) return std::nullopt;
  size_t at = t.find("REG_SZ");
  if (at == std::string::npos) return std::nullopt;
  // 6 is the length of "REG_SZ". For example, "  DriverDesc    REG_SZ    NVIDIA GeForce RTX 3060"
  // gives "NVIDIA GeForce RTX 3060".
  return text::Trim(std::string_view(t).substr(at + 6));
}

}  // namespace

// Writes "[{Name Vendor} {Name Vendor}]", for example "[{AMD Radeon RX 5700 amd}]", and "[]" for
// an empty list; DetectGPUs logs it on its "names:" line.
std::string FormatNames(const std::vector<gpuName>& names) {
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ' ';
    out += '{';
    out += names[i].Name;
    out += ' ';
    out += names[i].Vendor;
    out += '}';
  }
  out += ']';
  return out;
}

std::string classifyByVID(std::uint32_t vid) {
  switch (vid) {
    case 0x10DE:
      return "nvidia";
    case 0x1002:
      return "amd";
    case 0x8086:
    case 0x1414:
      return "intel";
    default:
      return "unknown";
  }
}

// Checks run in the order nvidia, intel, amd, so text matching several vendors takes the first
// one. Matching is by substring anywhere in the lower-cased text.
std::string classifyByName(std::string_view text) {
  std::string s = text::Lower(text);
  if (containsAny(s, {"nvidia"})) return "nvidia";
  if (containsAny(s, {"intel", "uhd", "iris", "hd graphics", "arc"})) return "intel";
  if (containsAny(s, {"amd", "radeon", "ati", "firepro"})) return "amd";
  return "unknown";
}

bool isVirtualGPU(std::string_view name) {
  return containsAny(text::Lower(name),
                     {"virtual", "remote", "rdp", "citrix", "vmware", "hyper-v", "mirror",
                      "indirect", "parsec", "splashtop", "mirage", "vnc", "displayonly",
                      "basicdisplay", "microsoft basic", "microsoft remote"});
}

std::vector<gpuName> parseRegOutput(std::string_view output) {
  std::vector<gpuName> out;
  std::set<std::string> taken;
  for (const auto& line : text::SplitLines(output)) {
    auto name = regValue(line, "DriverDesc");
    // Each name is taken only once, so a repeated DriverDesc value is skipped.
    if (!name || name->empty() || taken.contains(*name) || isVirtualGPU(*name)) continue;
    std::string vendor = classifyByName(*name);
    // Unknown vendors are logged and skipped without entering taken.
    if (vendor == "unknown") {
      log::Stdf("[gpu][reg] unknown vendor: {}", *name);
      continue;
    }
    taken.insert(*name);
    out.push_back(gpuName{*name, vendor});
  }
  return out;
}

std::vector<gpuName> parsePSOutput(std::string_view output) {
  std::vector<gpuName> out;
  std::set<std::string> taken;
  for (const auto& raw : text::SplitLines(output)) {
    std::string line = text::Trim(raw);
    if (line.empty()) continue;
    size_t bar = line.find('|');
    // With no '|', substr(0, npos) keeps the whole line as the name, and the maker stays empty.
    std::string name = text::Trim(std::string_view(line).substr(0, bar));
    std::string maker =
        bar == std::string::npos ? std::string() : text::Trim(std::string_view(line).substr(bar + 1));
    if (name.empty() || taken.contains(name) || isVirtualGPU(name)) continue;
    // The maker is joined to the name for classification, so a name without a vendor word can
    // still be classified by its maker.
    std::string vendor = classifyByName(maker + " " + name);
    if (vendor == "unknown") continue;
    taken.insert(name);
    out.push_back(gpuName{name, vendor});
  }
  return out;
}

std::optional<std::string> parseRegCPUName(std::string_view output) {
  for (const auto& line : text::SplitLines(output)) {
    // An empty value names nothing; the caller then asks the environment.
    auto v = regValue(line, "ProcessorNameString");
    // The first non-empty value wins.
    if (v && !v->empty()) return v;
  }
  return std::nullopt;
}

}  // namespace cw::gpu
