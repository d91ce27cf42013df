#pragma once

#include <string>
#include <vector>

#include "gpu/gpu.hpp"

namespace cw::gpu {

/// Display-class PCI devices under `root` as adapters: vendor by PCI ID, name from the ID
/// database (the vendor's fallback name when the database has none), virtual adapters and
/// unknown vendors left out. Each device seen is logged.
std::vector<gpuName> pciGPUList(const std::string& root);

/// The Linux sources over a file-system root ("/" on a real machine): the one "PCI" adapter
/// source, and the processor name from cpuinfo, else "CPU".
Sources LinuxSources(std::string root);

}  // namespace cw::gpu
