/*
 * Lists display adapters on Linux from sysfs and reads the CPU model from cpuinfo, both under a
 * given root so tests can point it at a fake tree. Each PCI device folder's class, vendor and
 * device files are read as hex. Only class 0x03 devices are kept, and names are looked up in the
 * first pci.ids found.
 */
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "platform/adapters.hpp"

namespace cw::platform {
namespace fs = std::filesystem;
namespace {

// Returns an empty view for all-whitespace input, so callers can test empty() directly.
std::string_view trimView(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// A sysfs attribute such as "0x030000\n"; nullopt when unreadable or not hexadecimal.
std::optional<std::uint32_t> readHex(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  std::string_view v = trimView(line);
  if (v.starts_with("0x") || v.starts_with("0X")) v.remove_prefix(2);
  // More than 8 hex digits cannot fit in 32 bits.
  if (v.empty() || v.size() > 8) return std::nullopt;
  std::uint32_t out = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out, 16);
  // The whole text must parse, so "0x03zz" is rejected instead of read as 3.
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return out;
}

bool hexIdIs(std::string_view field, std::uint32_t id) {
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v, 16);
  return ec == std::errc() && end == field.data() + field.size() && v == id;
}

// "<vendor> <device>" from a pci.ids file, the device shown as "Device xxxx" when only the
// vendor is known; empty when the vendor is not in the file.
std::string lookupName(const fs::path& ids, std::uint32_t vid, std::uint32_t did) {
  std::ifstream in(ids);
  if (!in) return {};
  std::string line, vendor;
  while (std::getline(in, line)) {
    std::string_view l = line;
    if (l.empty() || l[0] == '#') continue;
    if (vendor.empty()) {
      if (l.starts_with("C ")) break;  // the class list follows the vendors
      // Vendor lines are four hex digits, two spaces, then the name, with no leading tab.
      if (l.size() > 6 && l[0] != '\t' && l.substr(4, 2) == "  " && hexIdIs(l.substr(0, 4), vid))
        vendor = trimView(l.substr(6));
      continue;
    }
    // Device lines start with one tab; any line without a tab begins the next vendor.
    if (l[0] != '\t') break;  // the next vendor: this one has no such device
    // A second tab marks a subsystem line, which is skipped.
    if (l.size() > 7 && l[1] != '\t' && l.substr(5, 2) == "  " && hexIdIs(l.substr(1, 4), did))
      return vendor + " " + std::string(trimView(l.substr(7)));
  }
  if (vendor.empty()) return {};
  char hex[8];
  auto [end, ec] = std::to_chars(hex, hex + sizeof hex, did, 16);
  (void)ec;
  std::string id(hex, end);
  // Pads to four digits: a device id of 0x1f becomes "Device 001f".
  return vendor + " Device " + std::string(4 - std::min<size_t>(4, id.size()), '0') + id;
}

fs::path idsFile(const fs::path& root) {
  // The first of the two candidates that exists as a regular file wins.
  for (const char* rel : {"usr/share/misc/pci.ids", "usr/share/hwdata/pci.ids"}) {
    std::error_code ec;
    if (fs::is_regular_file(root / rel, ec)) return root / rel;
  }
  return {};
}

}  // namespace

std::vector<RawAdapter> PciDisplayAdapters(const std::string& root) {
  fs::path base = fs::path(root) / "sys/bus/pci/devices";
  std::vector<fs::path> devices;
  std::error_code ec;
  // A read error stops the listing quietly. Entries are named by PCI address, so sorting gives
  // address order.
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec))
    devices.push_back(it->path());
  std::sort(devices.begin(), devices.end());

  fs::path ids = idsFile(root);
  std::vector<RawAdapter> out;
  for (const auto& dev : devices) {
    auto cls = readHex(dev / "class");
    // The top byte of the 24-bit class is the base class: 0x030000 >> 16 is 0x03.
    if (!cls || (*cls >> 16) != 0x03) continue;
    auto vid = readHex(dev / "vendor");
    if (!vid) continue;
    auto did = readHex(dev / "device");
    std::string name;
    // Without a device id the adapter is still listed, with an empty name.
    if (did && !ids.empty()) name = lookupName(ids, *vid, *did);
    out.push_back(RawAdapter{std::move(name), *vid});
  }
  return out;
}

std::string CpuModelName(const std::string& root) {
  std::ifstream in(fs::path(root) / "proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::string_view l = line;
    // The first model name line with a non-empty value after its colon wins.
    if (!l.starts_with("model name")) continue;
    size_t colon = l.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view v = trimView(l.substr(colon + 1));
    if (!v.empty()) return std::string(v);
  }
  return {};
}

}  // namespace cw::platform
