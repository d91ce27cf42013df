#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/dispatcher.hpp"

namespace cw::shell {

/// What the shell does with the messages the page posts on a web view's message channel (the
/// Windows web view has one channel where WebKit has a handler per kind).
struct ChannelHooks {
  /// {"kind":"ready"}: the page's bridge listens for events now.
  std::function<void()> Ready;
  /// {"kind":"drag"}: the primary button went down and moved inside a drag region.
  std::function<void()> Drag;
  /// A reply for the page, {"id":N,"reply":{"ok":…}}; from the calling thread or a request
  /// thread.
  std::function<void(std::string json)> Post;
};

/// Routes one posted message. A call {"id":N,"method":"Name","params":[…]} goes to the
/// dispatcher and its reply comes back through Post with the same id; a message that is not
/// JSON, has no usable id, method or params, or names an unknown method gets an error reply at
/// once ("id" is null when it could not be read).
void RouteWebMessage(Dispatcher& dispatcher, std::string_view text, const ChannelHooks& hooks);

/// The reply message for call `id` (null when unknown) around a dispatcher reply text.
std::string WebReply(const Json& id, std::string_view replyText);

}  // namespace cw::shell
