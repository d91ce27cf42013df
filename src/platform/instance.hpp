#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace cw::platform {

/// The one message a later start sends the running program: show the window. A connection that
/// carries anything else is ignored.
inline constexpr std::string_view kShowMessage = "show";

/// The name both ends agree on for `user` and the data folder `dataDir`: "clipwright-", the user
/// (characters a path or pipe name cannot hold become '_'), "-" and a digest of the folder, so
/// that programs on other data folders run apart.
std::string InstanceName(std::string_view user, std::string_view dataDir);

/// Where this user's program listens for later starts: a socket in $XDG_RUNTIME_DIR, else in the
/// data folder (Linux; the user is the numeric user id), or a pipe of the user's name (Windows).
std::string InstanceAddress();

/// The running program's end of the address. It listens from the moment it is made, so a later
/// start's message waits until Serve takes it.
class InstanceListener {
 public:
  /// Stops listening and, on Linux, removes the socket file.
  virtual ~InstanceListener() = default;
  /// Takes connections on a thread of its own from now on and calls `onShow` there for each
  /// show message from this user. Called once.
  virtual Status Serve(std::function<void()> onShow) = 0;
};

/// What a start found at the address.
struct InstanceClaim {
  /// Set when this start is the first: it listens now.
  std::unique_ptr<InstanceListener> Listener;
  /// Whether a running program took the show message; this start then ends.
  bool Handed = false;
};

/// Hands the show message to the program listening at `address`, or claims the address for this
/// process when none listens. A socket file nobody answers at (left by a program that crashed)
/// is replaced. Fails when neither works; the program then runs unreachable.
Result<InstanceClaim> ClaimInstance(const std::string& address);

/// Sends `message` as one connection's whole content to the program listening at `address`;
/// false when none listens there.
Result<bool> SendInstanceMessage(const std::string& address, std::string_view message);

}  // namespace cw::platform
