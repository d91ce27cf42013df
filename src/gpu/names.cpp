#include "gpu/names.hpp"

#include <set>

#include "common/log.hpp"

namespace cw::gpu {
namespace {

bool containsAny(std::string_view text, std::initializer_list<std::string_view> subs) {
  for (auto s : subs) {
    if (text.find(s) != std::string_view::npos) return true;
  }
  return false;
}

// The text after the first "REG_SZ" of a trimmed "<key>    REG_SZ    <value>" line, trimmed.
std::optional<std::string> regValue(std::string_view line, std::string_view key) {
  std::string t = trim(line);
  if (!std::string_view(t).starts_with(key)) return std::nullopt;
  size_t at = t.find("REG_SZ");
  if (at == std::string::npos) return std::nullopt;
  return trim(std::string_view(t).substr(at + 6));
}

}  // namespace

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

std::string classifyByName(std::string_view text) {
  std::string s = toLower(text);
  if (containsAny(s, {"nvidia"})) return "nvidia";
  if (containsAny(s, {"intel", "uhd", "iris", "hd graphics", "arc"})) return "intel";
  if (containsAny(s, {"amd", "radeon", "ati", "firepro"})) return "amd";
  return "unknown";
}

bool isVirtualGPU(std::string_view name) {
  return containsAny(toLower(name),
                     {"virtual", "remote", "rdp", "citrix", "vmware", "hyper-v", "mirror",
                      "indirect", "parsec", "splashtop", "mirage", "vnc", "displayonly",
                      "basicdisplay", "microsoft basic", "microsoft remote"});
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
      lines.emplace_back(text);
      break;
    }
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string trim(std::string_view text) {
  constexpr std::string_view ws = " \t\r\n";
  size_t b = text.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  size_t e = text.find_last_not_of(ws);
  return std::string(text.substr(b, e - b + 1));
}

std::string toLower(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::vector<gpuName> parseRegOutput(std::string_view output) {
  std::vector<gpuName> out;
  std::set<std::string> taken;
  for (const auto& line : splitLines(output)) {
    auto name = regValue(line, "DriverDesc");
    if (!name || name->empty() || taken.contains(*name) || isVirtualGPU(*name)) continue;
    std::string vendor = classifyByName(*name);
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
  for (const auto& raw : splitLines(output)) {
    std::string line = trim(raw);
    if (line.empty()) continue;
    size_t bar = line.find('|');
    std::string name = trim(std::string_view(line).substr(0, bar));
    std::string maker =
        bar == std::string::npos ? std::string() : trim(std::string_view(line).substr(bar + 1));
    if (name.empty() || taken.contains(name) || isVirtualGPU(name)) continue;
    std::string vendor = classifyByName(maker + " " + name);
    if (vendor == "unknown") continue;
    taken.insert(name);
    out.push_back(gpuName{name, vendor});
  }
  return out;
}

std::optional<std::string> parseRegCPUName(std::string_view output) {
  for (const auto& line : splitLines(output)) {
    // An empty value names nothing; the caller then asks the environment.
    auto v = regValue(line, "ProcessorNameString");
    if (v && !v->empty()) return v;
  }
  return std::nullopt;
}

}  // namespace cw::gpu
