/*
 * Writes JSON with HTML-sensitive characters escaped, and parses JSON text after refusing a
 * byte-order mark and NUL bytes. Other functions replace invalid UTF-8, read named object fields
 * into typed outputs with dotted-path errors, and format and parse RFC 3339 times. JsonReader
 * holds a pointer to the object it reads, so that object must outlive the reader and any nested
 * reader Object makes. Field lookup ignores ASCII case. A missing or null field succeeds and
 * leaves the output untouched, so callers set defaults first.
 */
#include "common/json.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <ctime>

namespace cw {

std::string DumpJson(const Json& value, int indent) {
  // With replace, invalid UTF-8 in strings is written as U+FFFD instead of throwing. Because
  // ensure_ascii is false, other text stays raw UTF-8, so U+2028 and U+2029 are matched below as
  // their bytes E2 80 A8 and E2 80 A9.
  std::string raw = value.dump(indent, ' ', false, Json::error_handler_t::replace);
  // These characters only ever appear inside strings, so a plain replacement is safe.
  std::string out;
  // An eighth extra leaves room for some six-byte escapes without regrowing.
  out.reserve(raw.size() + raw.size() / 8);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < raw.size() && raw[i + 1] == '\x80' &&
               (raw[i + 2] == '\xA8' || raw[i + 2] == '\xA9')) {
      out += raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

Result<Json> ParseJson(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    // The error copies the wording style of the library's parse errors, so callers see one message
    // form.
    return Fail("invalid character at offset 0: byte-order mark before the value");
  }
  // The library's lexer takes a NUL byte as the end of the input; JSON text never holds one raw,
  // and a file padded with zeros after a crash must not read as valid.
  if (auto pos = text.find('\0'); pos != std::string_view::npos) {
    return Fail(fmt::format("invalid character '\\x00' at offset {}", pos));
  }
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    std::string msg = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (auto pos = msg.find("] "); msg.starts_with("[json.exception") && pos != std::string::npos)
      msg.erase(0, pos + 2);
    return Fail(std::move(msg));
  }
}

// Keeps each well-formed sequence and writes U+FFFD for each byte that cannot start one, then
// resumes at the next byte. A sequence fails on a stray continuation or 0xF8+ lead, a cut-off end,
// a follow byte not of the form 10xxxxxx, an overlong form, a surrogate, or a value above
// U+10FFFF.
std::string SanitizeUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  while (i < s.size()) {
    unsigned char c = b[i];
    std::size_t len = 0;
    std::uint32_t min = 0;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      min = 0x10000;
    }
    bool ok = len != 0 && i + len <= s.size();
    std::uint32_t cp = 0;
    if (ok) {
      // 0x7F >> len keeps 5, 4 or 3 payload bits for a 2-, 3- or 4-byte lead. For C0 80 the value
      // is 0, which is below min 0x80, so C0 becomes U+FFFD; the lone 80 then has len 0 and
      // becomes a second one.
      cp = c & (0x7Fu >> len);
      for (std::size_t k = 1; k < len; ++k) {
        if ((b[i + k] & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        cp = (cp << 6) | (b[i + k] & 0x3Fu);
      }
      ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// Only ASCII A to Z are folded; any other byte, including UTF-8 bytes, must match exactly.
bool KeyEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

namespace {

// Integers and floats both read as "number", so errors do not tell them apart; kinds not listed
// read as "value".
const char* typeName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    case Json::value_t::number_float: return "number";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "number";
    default: return "value";
  }
}

}  // namespace

JsonReader::JsonReader(const Json& object, std::string_view recordName)
    : object_(&object), record_(recordName) {}

// A null counts as an absent object and passes. Anything else that is not an object fails, naming
// its type and the record, or "object" when there is no record name.
Status JsonReader::Valid() const {
  if (object_->is_object() || object_->is_null()) return {};
  return Fail(fmt::format("json: cannot read {} into {}", typeName(*object_),
                          record_.empty() ? std::string("object") : record_));
}

// Every member is scanned and the last case-insensitive match is kept, so with both "Name" and
// "name" the later one in iteration order wins.
const Json* JsonReader::Find(std::string_view name) const {
  if (!object_->is_object()) return nullptr;
  const Json* found = nullptr;
  for (auto it = object_->begin(); it != object_->end(); ++it) {
    if (KeyEquals(it.key(), name)) found = &it.value();
  }
  return found;
}

// Record "preset" and field "crf" give "preset.crf"; without a record, the bare name is used.
std::string JsonReader::fieldName(std::string_view name) const {
  return record_.empty() ? std::string(name) : record_ + "." + std::string(name);
}

std::unexpected<Error> JsonReader::typeError(std::string_view name, const Json& v,
                                             std::string_view want) const {
  return Fail(fmt::format("json: cannot read {} into field {} of type {}", typeName(v),
                          fieldName(name), want));
}

Status JsonReader::String(std::string_view name, std::string& out) const {
  const Json* v = Find(name);
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_string()) return typeError(name, *v, "string");
  out = v->get<std::string>();
  return {};
}

// 18446744073709551615 is stored unsigned and fails as out of range; 3.0 is a float and fails as a
// type error rather than being truncated.
Status JsonReader::Int(std::string_view name, std::int64_t& out) const {
  const Json* v = Find(name);
  if (v == nullptr || v->is_null()) return {};
  // is_number_integer() also holds for unsigned values, so the unsigned test comes first.
  if (v->is_number_unsigned()) {
    // Above INT64_MAX nlohmann keeps an unsigned value; it does not fit.
    if (v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      return Fail(fmt::format("json: number out of range for field {}", fieldName(name)));
    out = static_cast<std::int64_t>(v->get<std::uint64_t>());
    return {};
  }
  if (v->is_number_integer()) {
    out = v->get<std::int64_t>();
    return {};
  }
  return typeError(name, *v, "integer");
}

Status JsonReader::Float(std::string_view name, double& out) const {
  const Json* v = Find(name);
  if (v == nullptr || v->is_null()) return {};
  // Integers pass too and are converted to double.
  if (!v->is_number()) return typeError(name, *v, "number");
  out = v->get<double>();
  return {};
}

Status JsonReader::Bool(std::string_view name, bool& out) const {
  const Json* v = Find(name);
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_boolean()) return typeError(name, *v, "bool");
  out = v->get<bool>();
  return {};
}

Status JsonReader::Object(std::string_view name,
                          const std::function<Status(const JsonReader&)>& read) const {
  const Json* v = Find(name);
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_object()) return typeError(name, *v, "object");
  // The nested reader's record is this field's path, so an error inside read names for example
  // "preset.video.crf".
  JsonReader inner(*v, fieldName(name));
  return read(inner);
}

// Uses the same range rule as JsonReader::Int, but an error names only the type.
Result<std::int64_t> JsonToInt(const Json& v) {
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
      return static_cast<std::int64_t>(v.get<std::uint64_t>());
  } else if (v.is_number_integer()) {
    return v.get<std::int64_t>();
  }
  return Fail(fmt::format("json: cannot read {} as integer", typeName(v)));
}

Result<std::string> JsonToString(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  return Fail(fmt::format("json: cannot read {} as string", typeName(v)));
}

// Uses local time and its offset; the fraction is omitted when zero, and otherwise its trailing
// zeros are trimmed.
std::string FormatRfc3339(TimePoint t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  std::int64_t secs = ns / 1'000'000'000;
  std::int64_t frac = ns % 1'000'000'000;
  // Turns truncation into floor division for times before the epoch: -1 ns becomes secs -1 and
  // frac 999999999.
  if (frac < 0) {
    frac += 1'000'000'000;
    --secs;
  }
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  long offset = 0;
#ifdef _WIN32
  localtime_s(&tm, &tt);
  std::tm gm{};
  gmtime_s(&gm, &tt);
  gm.tm_isdst = tm.tm_isdst;
  // Windows has no tm_gmtoff, so the UTC fields are read back by mktime as if local, with the same
  // DST flag, and the difference from local is the offset in seconds.
  offset = static_cast<long>(std::difftime(std::mktime(&tm), std::mktime(&gm)));
#else
  localtime_r(&tt, &tm);
  offset = tm.tm_gmtoff;
#endif
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (frac != 0) {
    // frac 500000000 becomes ".5" and 1500 becomes ".0000015".
    std::string digits = fmt::format("{:09}", frac);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  if (offset == 0) {
    out += "Z";
  } else {
    char sign = offset < 0 ? '-' : '+';
    long a = offset < 0 ? -offset : offset;
    // An offset of 19800 s prints "+05:30"; seconds of offset are dropped.
    out += fmt::format("{}{:02}:{:02}", sign, a / 3600, (a % 3600) / 60);
  }
  return out;
}

namespace {

// Fails rather than read past the end, and only if all n characters are digits.
bool digitsAt(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counting years from March puts the leap day last. For 1970-01-01 this gives y 1969, era 4, yoe
  // 369, doy 306 and doe 135080, and 4*146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

Result<TimePoint> ParseRfc3339(std::string_view s) {
  auto bad = [&] { return Fail(fmt::format("parsing time \"{}\": not RFC 3339", s)); };
  int Y, M, D, h, m, sec;
  // After the first four digits are checked, the size of at least 20 covers every fixed position
  // read up to index 18.
  if (!digitsAt(s, 0, 4, Y) || s.size() < 20 || s[4] != '-' || !digitsAt(s, 5, 2, M) ||
      s[7] != '-' || !digitsAt(s, 8, 2, D) || (s[10] != 'T' && s[10] != 't') ||
      !digitsAt(s, 11, 2, h) || s[13] != ':' || !digitsAt(s, 14, 2, m) || s[16] != ':' ||
      !digitsAt(s, 17, 2, sec))
    return bad();
  // A second of 60 passes; the day is checked only against 1 to 31.
  if (M < 1 || M > 12 || D < 1 || D > 31 || h > 23 || m > 59 || sec > 60) return bad();
  std::size_t i = 19;
  std::int64_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    int n = 0;
    // Digits past the ninth are consumed without changing the value, so the fraction is truncated
    // to nanoseconds; ".5" scales 5 up to 500000000.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (n < 9) {
        nanos = nanos * 10 + (s[i] - '0');
        ++n;
      }
      ++i;
    }
    if (n == 0) return bad();
    for (; n < 9; ++n) nanos *= 10;
  }
  std::int64_t offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    // Only the form hh:mm is accepted, and the size is checked before s[i + 3] is read.
    if (!digitsAt(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' ||
        !digitsAt(s, i + 4, 2, om))
      return bad();
    if (oh > 23 || om > 59) return bad();
    // The offset is subtracted below, so "12:00:00+05:30" is 06:30:00 UTC.
    offset = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return bad();
  }
  if (i != s.size()) return bad();
  std::int64_t secs = daysFromCivil(Y, static_cast<unsigned>(M), static_cast<unsigned>(D)) * 86400 +
                      h * 3600 + m * 60 + sec - offset;
  // The clock counts nanoseconds in 64 bits (about 1678 to 2262); a time outside would wrap.
  using namespace std::chrono;
  // One second of margin at each end leaves room for the nanoseconds added afterwards.
  constexpr std::int64_t kMinSecs = duration_cast<seconds>(TimePoint::duration::min()).count() + 1;
  constexpr std::int64_t kMaxSecs = duration_cast<seconds>(TimePoint::duration::max()).count() - 1;
  if (secs < kMinSecs || secs > kMaxSecs)
    return Fail(fmt::format("parsing time \"{}\": out of range", s));
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(
      std::chrono::seconds(secs) + std::chrono::nanoseconds(nanos)));
}

}  // namespace cw
