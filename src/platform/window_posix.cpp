/*
 * Does nothing on this platform: EnableResizeBorder has an empty body.
 */
#include "platform/window.hpp"

namespace cw::platform {

void EnableResizeBorder() {}

}  // namespace cw::platform
