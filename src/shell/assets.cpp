/*
 * Maps requests on the app's own scheme to files under the page root and picks their content type.
 * IsPageUri checks the origin, AssetPath turns a request path into a relative file name or refuses
 * it, and AssetPathOfUri chains the two for whole URIs. MimeType works on the name AssetPath
 * returns.
 */
#include "shell/assets.hpp"

#include <array>
#include <utility>

namespace cw::shell {

bool IsPageUri(std::string_view uri) {
  static const std::string origin = std::string(kScheme) + "://app";
  if (uri.substr(0, origin.size()) != origin) return false;
  auto rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::optional<std::string> AssetPath(std::string_view requestPath) {
  auto cut = requestPath.find_first_of("?#");
  if (cut != std::string_view::npos) requestPath = requestPath.substr(0, cut);
  while (!requestPath.empty() && requestPath.front() == '/') requestPath.remove_prefix(1);
  if (requestPath.empty()) return std::string("index.html");
  std::size_t start = 0;
  // The <= bound visits a final empty segment, so a trailing slash is refused: "assets/" gives
  // "assets", then "".
  while (start <= requestPath.size()) {
    auto end = requestPath.find('/', start);
    if (end == std::string_view::npos) end = requestPath.size();
    auto seg = requestPath.substr(start, end - start);
    if (seg.empty() || seg == "." || seg == "..") return std::nullopt;
    start = end + 1;
  }
  for (char c : requestPath) {
    // A percent sign is refused outright, so no escape such as %2e%2e can turn into a dot segment.
    if (c == '\\' || c == '%' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  }
  return std::string(requestPath);
}

std::optional<std::string> AssetPathOfUri(std::string_view uri) {
  if (!IsPageUri(uri)) return std::nullopt;
  return AssetPath(uri.substr(kScheme.size() + std::string_view("://app").size()));
}

std::string_view MimeType(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
  }};
  auto dot = path.find_last_of('.');
  // A dot counts only when no slash follows it, so "assets.d/noext" has no extension. The match is
  // case-sensitive.
  if (dot != std::string_view::npos && path.find('/', dot) == std::string_view::npos) {
    auto ext = path.substr(dot);
    for (const auto& [e, type] : kTypes) {
      if (e == ext) return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace cw::shell
