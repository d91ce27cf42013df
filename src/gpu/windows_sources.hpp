#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "gpu/gpu.hpp"
#include "platform/adapters.hpp"

namespace cw::gpu {

/// The Windows operations the sources stand on; an empty function counts as a failure. Tests
/// fill them with recorded outputs.
struct WindowsOps {
  /// DXGI adapters in enumeration order; nullopt when no factory can be made.
  std::function<std::optional<std::vector<platform::RawAdapter>>()> EnumDXGI;
  /// Runs a program hidden to its end: combined output, or an error on start failure or a
  /// non-zero exit.
  std::function<Result<std::string>(const std::string&, const std::vector<std::string>&)> Run;
};

/// Adapters of the DXGI enumeration; every adapter is logged, nameless, virtual and
/// unknown-vendor ones are skipped, duplicates kept.
std::vector<gpuName> dxgiGPUList(const WindowsOps& ops);
/// Adapters named by DriverDesc values of the display adapter class in the registry.
std::vector<gpuName> registryGPUList(const WindowsOps& ops);
/// Adapters of the Win32_VideoController query.
std::vector<gpuName> psGPUList(const WindowsOps& ops);
/// ProcessorNameString from the registry, else detectCPUByEnv.
std::string detectCPUName(const WindowsOps& ops);
/// PROCESSOR_IDENTIFIER as the command interpreter expands it, else "CPU".
std::string detectCPUByEnv(const WindowsOps& ops);

/// The sources "DXGI", "Registry", "PowerShell" in that order, and detectCPUName.
Sources WindowsSources(WindowsOps ops);

}  // namespace cw::gpu
