/*
 * Runs bridge messages from the page against the bound methods and turns each outcome into reply
 * text. Handle checks size and nesting on the calling thread, counts the call in the shared
 * Flight, and hands parsing, method lookup and the method itself to a thread from spawn_. The
 * reply is sent before the count drops. The destructor waits on Flight until the count is zero, so
 * no request thread reads binding_ after it is gone.
 */
#include "shell/dispatcher.hpp"

#include <exception>
#include <system_error>
#include <thread>

#include "common/json.hpp"
#include "common/log.hpp"

namespace cw::shell {

std::string ReplyText(const Result<Reply>& result) {
  Json out = Json::object();
  if (!result) {
    out["ok"] = false;
    out["error"] = result.error().message();
  } else {
    out["ok"] = true;
    // A Reply holding no value gives {"ok":true}, while one holding null gives "value":null.
    if (result->has_value()) out["value"] = **result;
  }
  return DumpJson(out);
}

Dispatcher::Dispatcher(Binding binding, ThreadStarter spawn)
    : binding_(std::move(binding)), spawn_(std::move(spawn)), flight_(std::make_shared<Flight>()) {}

Dispatcher::~Dispatcher() {
  std::unique_lock lock(flight_->mu);
  flight_->idle.wait(lock, [&] { return flight_->running == 0; });
}

std::vector<std::string> Dispatcher::MethodNames() const {
  std::vector<std::string> names;
  for (const auto& [name, _] : binding_.Methods) names.push_back(name);
  return names;
}

Status CheckMessageLimits(std::string_view message) {
  if (message.size() > kMaxMessageBytes) return Fail("message too large");
  // Brackets inside strings do not nest; a backslash hides the character after it.
  int depth = 0;
  // depth goes up at each '[' or '{' outside a string and down at each closing bracket. In
  // {"args":[[1]]} it reaches 3.
  bool inString = false;
  bool escaped = false;
  for (char c : message) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // The limit counts the outer object and the args list. With the limit at 64, args holding 62
      // nested lists reaches exactly 64 and passes, while 63 reaches 65 and is refused.
      if (++depth > kMaxMessageDepth) return Fail("message nested too deeply");
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return {};
}

namespace {

// Parses a message into its method's name and arguments; runs on the request thread.
Result<std::pair<std::string, Json>> readCall(const std::string& message) {
  auto parsed = ParseJson(message);
  if (parsed && parsed->is_object()) {
    auto m = parsed->find("method");
    auto a = parsed->find("args");
    // Both fields must be present with these types; anything else falls through to "malformed
    // bridge message".
    if (m != parsed->end() && m->is_string() && a != parsed->end() && a->is_array()) {
      return std::pair{m->get<std::string>(), std::move(*a)};
    }
  }
  return Fail("malformed bridge message");
}

}  // namespace

void Dispatcher::Handle(std::string message, std::function<void(std::string reply)> done) {
  if (Status ok = CheckMessageLimits(message); !ok) {
    log::Errorf("[shell] bridge message refused: {} ({} bytes)", ok.error().message(),
                message.size());
    done(ReplyText(Fail(ok.error())));
    return;
  }

  {
    // The call is counted before spawning, so the destructor cannot return between the spawn and
    // the moment the thread starts.
    std::lock_guard lock(flight_->mu);
    ++flight_->running;
  }
  // A thread per call: calls that wait on a dialog or a slow child can never starve the rest.
  // The reply function is shared so that it is still at hand when no thread can be made.
  auto reply = std::make_shared<std::function<void(std::string)>>(std::move(done));
  // flight is captured as a shared_ptr, which keeps Flight alive through the final decrement and
  // notify, even if the destructor returns as soon as running reaches zero.
  auto call = [flight = flight_, methods = &binding_.Methods, message = std::move(message),
               reply]() mutable {
    // Every branch below overwrites this; the default text is only a placeholder.
    Result<Reply> result = Fail("internal error");
    if (auto c = readCall(message); !c) {
      log::Errorf("[shell] malformed bridge message ignored ({} bytes)", message.size());
      result = Fail(c.error());
    } else if (auto it = methods->find(c->first); it == methods->end()) {
      result = Fail(fmt::format("{}: no such method", c->first));
    } else {
      try {
        result = it->second(c->second);
      } catch (const std::exception& e) {
        log::Errorf("[shell] {} threw: {}", it->first, e.what());
        result = Fail(fmt::format("{}: internal error: {}", it->first, e.what()));
      }
    }
    (*reply)(ReplyText(result));
    *reply = nullptr;  // whatever it holds goes before the owner may be gone
    // done was answered and cleared before this decrement, so the thread never touches it once the
    // owner may stop waiting.
    std::lock_guard lock(flight->mu);
    if (--flight->running == 0) flight->idle.notify_all();
  };
  // When spawn_ fails, the count is undone first and the reply is then sent here on the calling
  // thread. A wait in the destructor therefore never sees a call that will not end.
  if (Status started = spawn_(std::move(call)); !started) {
    log::Errorf("[shell] {}", started.error().message());
    {
      std::lock_guard lock(flight_->mu);
      if (--flight_->running == 0) flight_->idle.notify_all();
    }
    (*reply)(ReplyText(Fail(started.error())));
    *reply = nullptr;
  }
}

// The std::thread constructor throws std::system_error when no thread can be started; this turns
// that into a Status holding the error's message.
Status StartThread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    return Fail(fmt::format("start thread: {}", e.code().message()));
  }
  return {};
}

}  // namespace cw::shell
