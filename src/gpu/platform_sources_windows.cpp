/*
 * Windows build's sources, backed by real DXGI enumeration and hidden process runs.
 */
#include "gpu/gpu.hpp"
#include "gpu/windows_sources.hpp"
#include "platform/adapters.hpp"

namespace cw::gpu {

Sources PlatformSources() {
  return WindowsSources(WindowsOps{platform::DxgiAdapters, platform::RunHidden});
}

}  // namespace cw::gpu
