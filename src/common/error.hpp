#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace cw {

/// An error value: a short English message in lower case, optionally wrapping the error that
/// caused it. The cause stays reachable through cause(). Immutable and cheap to copy.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  /// An error whose whole message is given, wrapping a cause (for layouts other than "outer: inner").
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  /// "context: cause" with the cause kept attached.
  static Error Wrap(std::string_view context, Error cause) {
    std::string msg(context);
    msg += ": ";
    msg += cause.message();
    return Error(std::move(msg), std::move(cause));
  }

  const std::string& message() const { return message_; }
  /// The wrapped error, or nullptr.
  const Error* cause() const { return cause_.get(); }
  /// The innermost error of the chain (this one when nothing is wrapped).
  const Error& root() const {
    const Error* e = this;
    while (e->cause_) e = e->cause_.get();
    return *e;
  }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;

/// Success or an error, for operations without a value.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }

}  // namespace cw
