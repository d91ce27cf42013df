#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace cw {

/// JSON value that keeps keys in insertion order, so records are written in field order and
/// keys read back in document order.
using Json = nlohmann::ordered_json;

/// Serialises compactly (indent < 0) or with `indent` spaces per level. Writes `<`, `>`, `&`,
/// U+2028 and U+2029 as \u escapes and bytes that are not valid UTF-8 as U+FFFD.
std::string DumpJson(const Json& value, int indent = -1);

/// Parses one JSON text: the whole text must be one value (white space around it allowed).
/// A byte-order mark or invalid UTF-8 is an error, as is anything after the value.
Result<Json> ParseJson(std::string_view text);

/// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string SanitizeUtf8(std::string_view text);

/// ASCII letter-case-insensitive equality of two keys.
bool KeyEquals(std::string_view a, std::string_view b);

/// Reads fields of a JSON object the way records are read everywhere: keys match field names
/// without regard to letter case, the last matching key in the document wins, unknown keys are
/// ignored, and a null leaves the field as it was. A value of the wrong type is an error that
/// names the field.
class JsonReader {
 public:
  /// `object` must outlive the reader. A non-object (other than null) makes every read fail.
  explicit JsonReader(const Json& object, std::string_view recordName = "");

  /// Whether `object` was an object or null.
  Status Valid() const;
  /// The value of the last key matching `name`, or nullptr.
  const Json* Find(std::string_view name) const;

  Status String(std::string_view name, std::string& out) const;
  /// Integers only from whole-number JSON values (1.5 and 1.0 are refused, as is a text).
  Status Int(std::string_view name, std::int64_t& out) const;
  Status Float(std::string_view name, double& out) const;
  Status Bool(std::string_view name, bool& out) const;
  /// A nested object handed to `read`; null leaves it alone.
  Status Object(std::string_view name, const std::function<Status(const JsonReader&)>& read) const;
  /// A list: null gives nullopt (a list never given), an array gives its items through `item`.
  template <class T>
  Status List(std::string_view name, std::optional<std::vector<T>>& out,
              const std::function<Result<T>(const Json&)>& item) const {
    const Json* v = Find(name);
    if (v == nullptr) return {};
    if (v->is_null()) {
      out.reset();
      return {};
    }
    if (!v->is_array()) return typeError(name, *v, "array");
    std::vector<T> items;
    items.reserve(v->size());
    for (const auto& e : *v) {
      auto r = item(e);
      if (!r) return Fail(Error::Wrap(fieldName(name), r.error()));
      items.push_back(std::move(*r));
    }
    out = std::move(items);
    return {};
  }

  /// The error for a value of the wrong type at `name`.
  std::unexpected<Error> typeError(std::string_view name, const Json& v,
                                   std::string_view want) const;

 private:
  std::string fieldName(std::string_view name) const;
  const Json* object_;
  std::string record_;
};

/// Reads a whole number from a JSON value (for list items and the like).
Result<std::int64_t> JsonToInt(const Json& v);
/// Reads a text from a JSON value.
Result<std::string> JsonToString(const Json& v);

/// A list that was never given is null; a given list, even empty, is an array.
template <class T, class F>
Json OptionalList(const std::optional<std::vector<T>>& list, F toJson) {
  if (!list) return Json(nullptr);
  Json arr = Json::array();
  for (const auto& e : *list) arr.push_back(toJson(e));
  return arr;
}

using TimePoint = std::chrono::system_clock::time_point;

/// RFC 3339 in local time with its offset ("Z" when the offset is zero) and a fraction of up
/// to nine digits with trailing zeros removed, e.g. "2026-12-15T09:04:05.5+08:00".
std::string FormatRfc3339(TimePoint t);
/// Reads an RFC 3339 time (any offset, optional fraction).
Result<TimePoint> ParseRfc3339(std::string_view text);

}  // namespace cw
