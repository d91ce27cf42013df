/*
 * Linux build's sources: LinuxSources rooted at the filesystem root.
 */
#include "gpu/gpu.hpp"
#include "gpu/linux_sources.hpp"

namespace cw::gpu {

Sources PlatformSources() { return LinuxSources("/"); }

}  // namespace cw::gpu
