#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/error.hpp"

namespace cw::power {

/// What the machine is asked to do. WhenDone calls every method from one thread of its own,
/// which lives as long as it does (Windows keeps a thread's wake request only on that thread).
class System {
 public:
  virtual ~System() = default;
  /// Asks the system not to sleep until Release; `reason` is shown to the user where the
  /// system lists such requests. Taking it again replaces the earlier request.
  virtual Status Inhibit(const std::string& reason) = 0;
  /// Lets the system sleep again; nothing when nothing is held.
  virtual void Release() = 0;
  virtual Status Suspend() = 0;
  virtual Status PowerOff() = 0;
  /// Closes the program.
  virtual void Quit() = 0;
};

/// The platform's implementation; `quit` closes the program.
std::unique_ptr<System> NewSystem(std::function<void()> quit);

}  // namespace cw::power
