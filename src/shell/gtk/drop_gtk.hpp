#pragma once

#include <webkit2/webkit2.h>

#include "shell/shell.hpp"

namespace cw::shell {

/// Makes `view` take drops of files and folders from other programs (text/uri-list): while one
/// is dragged over it the page gets "files:drag" {"over": true}, then {"over": false}; a drop
/// is sorted out (see SortUriList) on a thread of its own and handed to the page as
/// "files:dropped" (see DroppedPayload). Drags that start in the page are left to the web view.
/// UI thread; `ctx` outlives the view.
void AcceptDrops(WebKitWebView* view, Context& ctx);

}  // namespace cw::shell
