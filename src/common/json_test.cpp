/*
 * Tests for the JSON helpers: escaping and UTF-8 repair on output, strict parsing, the
 * case-insensitive record reader with its null and list rules, and RFC 3339 times read and written
 * under a time zone the test sets and later removes.
 */
#include "common/json.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace cw {
namespace {

// Each input is a bare string, so the expected output includes the surrounding quotes.
TEST(DumpJson, EscapesHtmlAndSeparatorsAndRepairsUtf8) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a&b", R"("a\u0026b")"},
      {"<x>", R"("\u003cx\u003e")"},
      {"\xE2\x80\xA8|\xE2\x80\xA9", R"("\u2028|\u2029")"},
      {"bad\xFFtail", "\"bad\xEF\xBF\xBDtail\""},
      {"C:\\dir\n\"q\"", R"("C:\\dir\n\"q\"")"},
      {"中文", "\"中文\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(DumpJson(Json(c.in)), c.want);
  }
}

// Keys come out in the order they were set, not sorted, because Json keeps insertion order.
TEST(DumpJson, IndentedObjectKeepsFieldOrder) {
  Json j;
  j["z"] = "1";
  j["a"] = Json::array();
  j["m"] = nullptr;
  EXPECT_EQ(DumpJson(j, 2), "{\n  \"z\": \"1\",\n  \"a\": [],\n  \"m\": null\n}");
}

// Empty or blank text, trailing words, a cut-off value, a leading byte-order mark, a bad byte
// inside a string and a partial literal must all fail.
TEST(ParseJson, RefusesDamagedTexts) {
  const char* bad[] = {"", "  \n", "{} x", "{\"a\":", "\xEF\xBB\xBF{}", "{\"a\":\"\xFF\"}", "nul"};
  for (std::string_view t : bad) {
    SCOPED_TRACE(t);
    auto r = ParseJson(t);
    ASSERT_FALSE(r);
    // The error must be this code's own message, not the parser library's raw exception text.
    EXPECT_FALSE(r.error().message().starts_with("[json.exception"));
  }
  // The explicit length keeps the NUL and the bytes after it, so the text holds more than the one
  // value and must be refused.
  EXPECT_FALSE(ParseJson(std::string_view("{}\0junk", 7)));
  EXPECT_TRUE(ParseJson(" {\"a\": [1, 2]} \n"));
}

TEST(SanitizeUtf8, ReplacesEachBadByte) {
  EXPECT_EQ(SanitizeUtf8("ok"), "ok");
  // A lead byte with no continuation at the end becomes one replacement character.
  EXPECT_EQ(SanitizeUtf8("a\xC3"), "a\xEF\xBF\xBD");
  EXPECT_EQ(SanitizeUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(SanitizeUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");               // overlong
  EXPECT_EQ(SanitizeUtf8("é中😀"), "é中😀");
}

// Both "theme" and "Theme" match any case of the name; the later key wins.
TEST(JsonReader, CaseInsensitiveLastKeyWinsNullKeepsTypesChecked) {
  auto j = ParseJson(R"({"theme":"dark","Theme":"light","n":3,"f":1.5,"x":null,"list":[1,2]})");
  ASSERT_TRUE(j);
  JsonReader r(*j, "Rec");
  std::string theme = "default", x = "keep";
  ASSERT_TRUE(r.String("THEME", theme));
  EXPECT_EQ(theme, "light");
  // A null value leaves the field untouched.
  ASSERT_TRUE(r.String("x", x));
  EXPECT_EQ(x, "keep");
  std::int64_t n = 0;
  ASSERT_TRUE(r.Int("n", n));
  EXPECT_EQ(n, 3);
  // 1.5 is not a whole number, so Int refuses it.
  EXPECT_FALSE(r.Int("f", n));
  auto e = r.String("n", theme);
  ASSERT_FALSE(e);
  // The message joins the record name and the field name with a dot and names the JSON type found
  // and the field type wanted.
  EXPECT_EQ(e.error().message(), "json: cannot read number into field Rec.n of type string");
  std::optional<std::vector<std::int64_t>> list;
  ASSERT_TRUE(r.List<std::int64_t>("list", list, JsonToInt));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2u);
  // Starting from an empty list shows that null resets it to nullopt, rather than leaving it as it
  // was.
  std::optional<std::vector<std::int64_t>> none = std::vector<std::int64_t>{};
  ASSERT_TRUE(r.List<std::int64_t>("x", none, JsonToInt));
  EXPECT_FALSE(none);
  // nullopt is written as null, while an empty list is written as an empty array.
  EXPECT_EQ(OptionalList(none, [](std::int64_t v) { return Json(v); }), Json(nullptr));
  EXPECT_EQ(OptionalList(std::optional<std::vector<int>>(std::vector<int>{}),
                         [](int v) { return Json(v); }),
            Json::array());
}

// Sets (nullptr: removes) the C runtime's time zone. Windows' runtime knows no zone names,
// only the "CST-8" form.
void setZone(const char* tz) {
#ifdef _WIN32
  // On Windows, an empty value removes the variable.
  _putenv_s("TZ", tz != nullptr ? tz : "");
  // The runtime reads TZ only on tzset, so the new zone takes effect only after this call.
  _tzset();
#else
  if (tz != nullptr) {
    setenv("TZ", tz, 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
#endif
}

#ifdef _WIN32
// POSIX zone strings reverse the sign: "CST-8" is eight hours ahead of UTC.
constexpr const char* kShanghai = "CST-8";
constexpr const char* kUtc = "UTC0";
#else
constexpr const char* kShanghai = "Asia/Shanghai";
constexpr const char* kUtc = "UTC";
#endif

// The zone is process-wide state, so it is removed at the end so that it does not leak into other
// tests.
TEST(Rfc3339, FormatsLocalTimeWithOffsetAndTrimmedFraction) {
  setZone(kShanghai);
  auto t = TimePoint(std::chrono::seconds(1765789445)) + std::chrono::milliseconds(500);
  EXPECT_EQ(FormatRfc3339(t), "2025-12-15T17:04:05.5+08:00");
  // Under UTC the offset is zero, so it is written as "Z" and the empty fraction is dropped.
  setZone(kUtc);
  EXPECT_EQ(FormatRfc3339(TimePoint(std::chrono::seconds(0))), "1970-01-01T00:00:00Z");
  auto back = ParseRfc3339("2025-12-15T17:04:05.5+08:00");
  ASSERT_TRUE(back);
  // Reading the formatted text back gives the same time point, half second included.
  EXPECT_EQ(*back, t);
  EXPECT_FALSE(ParseRfc3339("2025-12-15 17:04:05"));
  setZone(nullptr);
}

// The clock holds about 1678 to 2262; a time beyond must be refused, not wrapped.
TEST(Rfc3339, TimesTheClockCannotHoldAreRefused) {
  // Both ends of the clock's range are probed, together with offsets whose hour or minute field is
  // out of bounds.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"4104-12-15T04:04:05.0+08:00", false},
      {"9999-12-31T23:59:59Z", false},
      {"0000-01-01T00:00:00Z", false},
      {"1677-01-01T00:00:00Z", false},
      {"2262-04-12T00:00:00Z", false},
      {"2262-04-11T00:00:00Z", true},
      {"1678-01-01T00:00:00Z", true},
      {"2026-12-15T09:04:05.123456789-07:30", true},
      {"2026-12-15T09:04:05+24:00", false},
      {"2026-12-15T09:04:05+08:60", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = ParseRfc3339(c.text);
    EXPECT_EQ(t.has_value(), c.ok);
    // Each refusal must name its reason: either out of range or not RFC 3339.
    if (!c.ok && t.error().message().find("out of range") == std::string::npos) {
      EXPECT_NE(t.error().message().find("not RFC 3339"), std::string::npos);
    }
  }
  // The message quotes the whole input.
  EXPECT_EQ(ParseRfc3339("4104-12-15T04:04:05.0+08:00").error().message(),
            "parsing time \"4104-12-15T04:04:05.0+08:00\": out of range");
}

}  // namespace
}  // namespace cw
