#pragma once

#include <windows.h>

#include "shell/shell.hpp"

namespace cw::shell {

/// Takes a drop of files and folders (WM_DROPFILES) on the window: the paths are sorted out
/// (see SortDrop) on a thread of its own and handed to the page as "files:dropped", placed in
/// the page's pixels by `dpi`. Releases `drop`. UI thread; `ctx` outlives the thread.
void TakeDroppedFiles(HDROP drop, UINT dpi, Context& ctx);

}  // namespace cw::shell
