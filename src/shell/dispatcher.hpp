#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "shell/binding.hpp"

namespace cw::shell {

/// The reply text the page's bridge reads: {"ok":true} for nothing, {"ok":true,"value":…} for a
/// value, {"ok":false,"error":"…"} for an error (the message exactly).
std::string ReplyText(const Result<Reply>& result);

/// The largest message the bridge takes, and the deepest nesting of lists and objects in it:
/// past these a message is refused unread, since parsing, copying and printing it would stall or
/// overflow the stack of whichever thread did it.
inline constexpr std::size_t kMaxMessageBytes = 8u << 20;
inline constexpr int kMaxMessageDepth = 64;

/// Checks a message against the limits above in one pass, without parsing it: the error is
/// "message too large" or "message nested too deeply". Any thread.
Status CheckMessageLimits(std::string_view message);

/// Runs `body` on a new detached thread; the error says why none could be made.
using ThreadStarter = std::function<Status(std::function<void()> body)>;

/// The system's threads.
Status StartThread(std::function<void()> body);

/// Turns page messages into calls of the bound methods. Each call runs on a request thread of
/// its own, so calls overlap and a slow or blocked call never holds up another.
class Dispatcher {
 public:
  /// `spawn` starts the request threads (a seam for tests); when it fails the call is answered
  /// at once, on the calling thread, with its error.
  explicit Dispatcher(Binding binding, ThreadStarter spawn = StartThread);
  /// Waits until every call it started has answered.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  /// Handles one message text {"method":"Name","args":[…]}. A message past the limits is
  /// answered at once on the calling thread with an error; anything else is parsed and run on
  /// the request thread, so the calling (UI) thread never parses or copies arguments. `done`
  /// receives the reply text; malformed or refused messages are logged. Any thread.
  void Handle(std::string message, std::function<void(std::string reply)> done);

  /// The bound object's name and its method names, sorted.
  const std::string& ObjectName() const { return binding_.Name; }
  std::vector<std::string> MethodNames() const;

 private:
  struct Flight {
    std::mutex mu;
    std::condition_variable idle;
    int running = 0;  // guarded by mu
  };

  const Binding binding_;  // immutable after construction; read by every request thread
  const ThreadStarter spawn_;
  std::shared_ptr<Flight> flight_;
};

}  // namespace cw::shell
