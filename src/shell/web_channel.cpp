/*
 * Turns one text message from the page into either a hook call (ready, drag) or a dispatcher call,
 * whose reply is wrapped with the caller's id and posted back. Messages are checked against the
 * size limits before parsing. Every refusal is logged and answered at once, with a null id until a
 * usable one has been read.
 */
#include "shell/web_channel.hpp"


#include "common/json.hpp"
#include "common/log.hpp"

namespace cw::shell {
namespace {

// Ids the page's bridge counts up from 1; anything else cannot be matched to a waiting call.
bool usableId(const Json& id) {
  if (id.is_number_unsigned()) return true;
  // Negative ids such as -1 are refused; floats such as 1.5 fail both tests.
  if (id.is_number_integer()) return id.get<std::int64_t>() >= 0;
  return false;
}

}  // namespace

std::string WebReply(const Json& id, std::string_view replyText) {
  // The id is written out again, but the reply text is spliced in as it is, so it must already be
  // JSON.
  std::string out = "{\"id\":";
  out += DumpJson(id);
  out += ",\"reply\":";
  out += replyText;
  out += '}';
  return out;
}

void RouteWebMessage(Dispatcher& dispatcher, std::string_view text, const ChannelHooks& hooks) {
  auto fail = [&](const Json& id, std::string message) {
    log::Errorf("[shell] bridge message refused: {} ({} bytes)", message, text.size());
    hooks.Post(WebReply(id, ReplyText(Fail(std::move(message)))));
  };
  // Runs before ParseJson, so an oversized or deeply nested message is never parsed.
  if (Status ok = CheckMessageLimits(text); !ok) return fail(nullptr, ok.error().message());
  auto parsed = ParseJson(text);
  if (!parsed || !parsed->is_object()) return fail(nullptr, "malformed bridge message");
  const Json& msg = *parsed;

  if (auto kind = msg.find("kind"); kind != msg.end()) {
    if (*kind == "ready") {
      if (hooks.Ready) hooks.Ready();
      return;
    }
    if (*kind == "drag") {
      if (hooks.Drag) hooks.Drag();
      return;
    }
    return fail(nullptr, "unknown bridge message kind");
  }

  auto id = msg.find("id");
  if (id == msg.end() || !usableId(*id)) return fail(nullptr, "bridge call without a usable id");
  // Copied so the reply lambda can own it after msg is gone.
  Json callId = *id;
  auto method = msg.find("method");
  if (method == msg.end() || !method->is_string()) {
    return fail(callId, "bridge call without a method name");
  }
  Json params = Json::array();
  if (auto p = msg.find("params"); p != msg.end()) {
    if (!p->is_array()) return fail(callId, fmt::format("{}: arguments must be a list",
                                                         method->get<std::string>()));
    params = *p;
  }
  Json call = Json::object();
  call["method"] = *method;
  call["args"] = std::move(params);
  // Copying Post lets the reply be posted after hooks itself is gone, since the dispatcher may
  // answer later.
  auto post = hooks.Post;
  dispatcher.Handle(DumpJson(call), [post, callId](std::string reply) {
    post(WebReply(callId, reply));
  });
}

}  // namespace cw::shell
