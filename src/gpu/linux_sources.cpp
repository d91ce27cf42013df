/*
 * Lists Linux display adapters from the PCI devices found under a file-system root, classifying
 * each by its vendor ID. That listing and the CPU model name are wrapped as the Sources that
 * DetectGPUs consumes.
 */
#include "gpu/linux_sources.hpp"

#include "common/log.hpp"
#include "platform/adapters.hpp"

namespace cw::gpu {
namespace {

// A generic name for each known vendor word; any other vendor gets an empty name, which pciGPUList
// then skips.
std::string fallbackName(std::string_view vendor) {
  if (vendor == "nvidia") return "NVIDIA GPU";
  if (vendor == "intel") return "Intel GPU";
  if (vendor == "amd") return "AMD GPU";
  return {};
}

}  // namespace

std::vector<gpuName> pciGPUList(const std::string& root) {
  std::vector<gpuName> out;
  auto devices = platform::PciDisplayAdapters(root);
  for (size_t n = 0; n < devices.size(); ++n) {
    const auto& d = devices[n];
    std::string vendor = classifyByVID(d.VendorId);
    // A card newer than the installed ID database still deserves a name.
    std::string name = d.Name.empty() ? fallbackName(vendor) : d.Name;
    log::Stdf("[gpu][pci] {}: {} (VID=0x{:04x})", n, name, d.VendorId);
    // Each device is logged before filtering, so skipped devices still appear in the log. Empty
    // names, virtual adapters and unknown vendors are then dropped.
    if (name.empty() || isVirtualGPU(name) || vendor == "unknown") continue;
    out.push_back(gpuName{std::move(name), std::move(vendor)});
  }
  return out;
}

Sources LinuxSources(std::string root) {
  Sources s;
  // root is copied into each lambda, so the Sources stay usable after the caller's string is gone.
  s.Adapters.push_back(AdapterSource{"PCI", [root] { return pciGPUList(root); }});
  s.CPUName = [root] {
    std::string name = platform::CpuModelName(root);
    return name.empty() ? std::string("CPU") : name;
  };
  return s;
}

}  // namespace cw::gpu
