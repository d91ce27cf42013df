/*
 * Table-driven checks of the page-asset helpers: which URIs count as the page's origin, which
 * request paths and whole URIs map to a file or are refused, and which content type a file name
 * gets. Each case runs under SCOPED_TRACE so a failure names its input.
 */
#include "shell/assets.hpp"

#include <gtest/gtest.h>

namespace cw::shell {
namespace {

TEST(AssetsTest, OnlyThePagesOwnOriginIsNavigable) {
  struct Case {
    const char* uri;
    bool page;
  };
  const Case cases[] = {
      {"clipwright://app/index.html", true},
      {"clipwright://app", true},
      {"clipwright://app/", true},
      {"clipwright://app?x=1", true},
      {"clipwright://app.evil.example/index.html", false},
      {"clipwright://app@evil.example/", false},
      {"clipwright://other/index.html", false},
      {"https://example.com/", false},
      {"file:///etc/passwd", false},
      {"about:blank", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(IsPageUri(c.uri), c.page);
  }
}

TEST(AssetsTest, RequestPaths) {
  struct Case {
    const char* request;
    std::optional<std::string> file;
  };
  // Query and fragment are dropped before the path is checked. Dot segments, empty segments from a
  // double or trailing slash, percent escapes and backslashes are each refused.
  const Case cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/index.html", "index.html"},
      {"/assets/index.js?v=2#x", "assets/index.js"},
      {"/assets/../../etc/passwd", std::nullopt},
      {"/assets/./index.js", std::nullopt},
      {"/assets//index.js", std::nullopt},
      {"/assets/", std::nullopt},
      {"/%2e%2e/secret", std::nullopt},
      {"/a\\b", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(AssetPath(c.request), c.file);
  }
}

TEST(AssetsTest, RequestUris) {
  struct Case {
    const char* uri;
    std::optional<std::string> file;
  };
  // Whole URIs pass the origin check first, then the same path rules: "..%5c" fails on its percent
  // sign.
  const Case cases[] = {
      {"clipwright://app/index.html", "index.html"},
      {"clipwright://app", "index.html"},
      {"clipwright://app/assets/index.css?v=1", "assets/index.css"},
      {"clipwright://app/assets/../../secret", std::nullopt},
      {"clipwright://app/..%5csecret", std::nullopt},
      {"clipwright://app.evil.example/index.html", std::nullopt},
      {"https://app/index.html", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(AssetPathOfUri(c.uri), c.file);
  }
}

TEST(AssetsTest, MimeTypes) {
  EXPECT_EQ(MimeType("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(MimeType("assets/index.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(MimeType("assets/index.css"), "text/css; charset=utf-8");
  EXPECT_EQ(MimeType("assets/logo.svg"), "image/svg+xml");
  // A dot in a folder name is not an extension.
  EXPECT_EQ(MimeType("assets.d/noext"), "application/octet-stream");
  EXPECT_EQ(MimeType("README"), "application/octet-stream");
}

}  // namespace
}  // namespace cw::shell
