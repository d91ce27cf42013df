#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "common/error.hpp"
#include "common/json.hpp"

namespace cw::shell {

/// What a bound method answers: a JSON value, or nothing (nullopt) for methods without a result.
using Reply = std::optional<Json>;

/// A bound method as the dispatcher sees it: the call's arguments as a JSON array in, a reply or
/// an error (whose message rejects the page's promise) out. Runs on a request thread.
using Method = std::function<Result<Reply>(const Json& args)>;

/// The one object whose methods the page calls, by name.
struct Binding {
  std::string Name;
  std::map<std::string, Method, std::less<>> Methods;
};

/// Decodes one argument from its JSON form. Specialise for the application's own records.
template <class T>
struct ArgCodec;

template <>
struct ArgCodec<std::string> {
  static Result<std::string> Decode(const Json& v) {
    if (!v.is_string()) return Fail(fmt::format("expected a string, got {}", v.type_name()));
    return v.get<std::string>();
  }
};

template <>
struct ArgCodec<bool> {
  static Result<bool> Decode(const Json& v) {
    if (!v.is_boolean()) return Fail(fmt::format("expected true or false, got {}", v.type_name()));
    return v.get<bool>();
  }
};

template <>
struct ArgCodec<double> {
  static Result<double> Decode(const Json& v) {
    if (!v.is_number()) return Fail(fmt::format("expected a number, got {}", v.type_name()));
    return v.get<double>();
  }
};

template <>
struct ArgCodec<int> {
  static Result<int> Decode(const Json& v) {
    // The page's numbers are doubles: 2.0 is 2, 2.5 is not a whole number.
    if (!v.is_number()) return Fail(fmt::format("expected a whole number, got {}", v.type_name()));
    if (v.is_number_integer()) {
      if (v.is_number_unsigned() ? v.get<unsigned long long>() <= 0x7fffffffULL
                                 : (v.get<long long>() >= -0x7fffffffLL - 1 &&
                                    v.get<long long>() <= 0x7fffffffLL))
        return static_cast<int>(v.get<long long>());
    } else {
      const double d = v.get<double>();
      if (d == static_cast<double>(static_cast<long long>(d)) && d >= -2147483648.0 &&
          d <= 2147483647.0)
        return static_cast<int>(d);
    }
    return Fail(fmt::format("expected a whole number, got {}", v.dump()));
  }
};

template <>
struct ArgCodec<Json> {
  static Result<Json> Decode(const Json& v) { return v; }
};

namespace detail {

inline Result<Reply> toReply(Status s) {
  if (!s) return Fail(s.error());
  return Reply{};
}
template <class T>
Result<Reply> toReply(Result<T> r) {
  if (!r) return Fail(r.error());
  return Reply(Json(std::move(*r)));
}
inline Result<Reply> toReply(Result<Reply> r) { return r; }
inline Result<Reply> toReply(Reply r) { return r; }
inline Result<Reply> toReply(Json j) { return Reply(std::move(j)); }

template <class... A, std::size_t... I>
Result<std::tuple<A...>> decodeAll(std::string_view method, const Json& args,
                                   std::index_sequence<I...>) {
  std::tuple<std::optional<A>...> parts;
  std::optional<Error> err;
  auto one = [&](auto& slot, std::size_t i) {
    if (err) return;
    using T = typename std::remove_reference_t<decltype(slot)>::value_type;
    auto r = ArgCodec<T>::Decode(args[i]);
    if (!r) {
      err = Error::Wrap(fmt::format("{}: argument {}", method, i + 1), r.error());
      return;
    }
    slot = std::move(*r);
  };
  (one(std::get<I>(parts), I), ...);
  (void)one;  // unused for methods without arguments
  if (err) return Fail(*err);
  return std::tuple<A...>(std::move(*std::get<I>(parts))...);
}

}  // namespace detail

/// Wraps a typed function as a bound method: checks the number of arguments, decodes each with
/// its ArgCodec, and turns the function's Status / Result<T> / Reply / Json into a reply.
/// Wrong or missing arguments fail with a message naming the method and the argument.
template <class... A, class F>
Method Bind(std::string method, F f) {
  return [method = std::move(method), f = std::move(f)](const Json& args) -> Result<Reply> {
    if (!args.is_array()) return Fail(fmt::format("{}: arguments must be a list", method));
    if (args.size() != sizeof...(A)) {
      return Fail(fmt::format("{}: expected {} argument{}, got {}", method, sizeof...(A),
                              sizeof...(A) == 1 ? "" : "s", args.size()));
    }
    auto decoded = detail::decodeAll<A...>(method, args, std::index_sequence_for<A...>{});
    if (!decoded) return Fail(decoded.error());
    return detail::toReply(std::apply(f, std::move(*decoded)));
  };
}

}  // namespace cw::shell
