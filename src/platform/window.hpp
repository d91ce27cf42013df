#pragma once

namespace cw::platform {

/// Gives the process's frameless main window a sizing border and the minimise and maximise
/// boxes: the first visible top-level window of the process gets the three style bits, its
/// frame is refreshed, and "[platform] WS_THICKFRAME enabled on frameless window" goes to
/// standard output. Nothing when no such window exists yet. Nothing on Linux, where the shell
/// gives the undecorated window its own edges. Any thread.
void EnableResizeBorder();

}  // namespace cw::platform
