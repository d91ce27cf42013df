#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace cw::platform {

/// A display adapter as the system describes it, before any vendor or name rule.
struct RawAdapter {
  std::string Name;  // empty when the system gives no name
  std::uint32_t VendorId = 0;
};

// Linux build.

/// PCI devices of the display class (0x03xxxx) under `root`/sys/bus/pci/devices, in address
/// order, named "<vendor> <device>" from the PCI ID database under `root` (empty name when the
/// database is missing or lacks the vendor). Devices whose files cannot be read are left out.
/// `root` is "/" on a real machine. Any thread.
std::vector<RawAdapter> PciDisplayAdapters(const std::string& root);

/// The "model name" of `root`/proc/cpuinfo, trimmed; empty when there is none.
std::string CpuModelName(const std::string& root);

// Every build.

/// Runs `program`, looked up on the search path, with `args` (window hidden, no shell) to its
/// end and returns standard output and standard error together; an error when it cannot start
/// or exits with a non-zero code. Blocks the calling thread.
Result<std::string> RunHidden(const std::string& program, const std::vector<std::string>& args);

// Windows build.

/// Bytes a console program wrote in the code page `codePage` (console programs such as reg and
/// cmd write in the OEM code page, e.g. 936 on a Chinese system), as UTF-8.
std::string DecodeCodePage(std::string_view bytes, unsigned codePage);
/// The system's OEM code page.
unsigned OemCodePage();

/// The DXGI adapters in enumeration order; nullopt when no factory can be made.
std::optional<std::vector<RawAdapter>> DxgiAdapters();

}  // namespace cw::platform
