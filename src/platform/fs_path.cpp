/*
 * Path helpers that work on text alone, under either separator rule, plus the UTF-8 bridge to
 * std::filesystem. volumeLength finds a drive or share prefix for IsAbsPath and CleanPath;
 * JoinPath and WindowsDataDir build on CleanPath. SameFile and MoveAside are the only functions
 * here that touch the file system.
 */
#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <string_view>
#include <vector>

#include "platform/fs.hpp"

namespace cw::platform {

namespace fs = std::filesystem;

namespace {

bool isSep(char c, char sep) { return c == sep || (sep == '\\' && c == '/'); }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the drive ("C:") or share ("\\host\share") prefix under Windows rules.
std::size_t volumeLength(std::string_view p, char sep) {
  if (sep != '\\') return 0;
  if (p.size() >= 2 && p[1] == ':' && isLetter(p[0])) return 2;
  // A share needs exactly two leading separators, a host and a non-empty share name; for
  // "\\host\share\a" the scan stops at the separator after "share" and returns 12.
  if (p.size() >= 3 && isSep(p[0], sep) && isSep(p[1], sep) && !isSep(p[2], sep)) {
    std::size_t i = 2;
    while (i < p.size() && !isSep(p[i], sep)) ++i;  // host
    // A separator must follow the host, or "\\host" is no share and counts as no prefix.
    if (i >= p.size()) return 0;
    ++i;
    std::size_t shareStart = i;
    while (i < p.size() && !isSep(p[i], sep)) ++i;  // share
    if (i == shareStart) return 0;
    return i;
  }
  return 0;
}

}  // namespace

bool IsAbsPath(std::string_view path, char sep) {
  if (sep != '\\') return !path.empty() && path[0] == '/';
  std::size_t vol = volumeLength(path, sep);
  // A length above 2 can only come from a share, since a drive prefix is exactly 2.
  if (vol > 2) return true;  // a share is always absolute
  return vol == 2 && path.size() > 2 && isSep(path[2], sep);
}

std::string CleanPath(std::string_view path, char sep) {
  std::size_t volLen = volumeLength(path, sep);
  std::string volume(path.substr(0, volLen));
  for (char& c : volume) {
    // Slashes inside a share prefix are rewritten to sep, so "//host/share" comes out as
    // "\\host\share".
    if (isSep(c, sep)) c = sep;
  }
  std::string_view rest = path.substr(volLen);
  // Whether a root follows the volume is kept apart from the parts, so ".." can never climb above
  // it.
  bool rooted = !rest.empty() && isSep(rest[0], sep);

  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && isSep(rest[i], sep)) ++i;
    std::size_t start = i;
    while (i < rest.size() && !isSep(rest[i], sep)) ++i;
    std::string_view part = rest.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // ".." removes the previous name; with nothing to remove it is dropped on a rooted path
      // ("/a/b/../../.." gives "/") but kept on a relative one ("a/../.." gives "..").
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }

  std::string out = volume;
  if (rooted) out.push_back(sep);
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out.push_back(sep);
    out.append(parts[k]);
  }
  if (parts.empty() && !rooted) out += ".";
  return out;
}

std::string JoinPath(std::initializer_list<std::string_view> parts, char sep) {
  std::string joined;
  for (std::string_view p : parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined.push_back(sep);
    joined.append(p);
  }
  // Unlike CleanPath, all-empty parts give "" rather than ".".
  if (joined.empty()) return joined;
  return CleanPath(joined, sep);
}

std::string WindowsDataDir(std::string_view appdata, std::string_view userprofile) {
  if (!appdata.empty()) return JoinPath({appdata, "clipwright"}, '\\');
  return JoinPath({userprofile, "AppData", "Roaming", "clipwright"}, '\\');
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  // The bytes are handed over as char8_t so the path decodes them as UTF-8 rather than in the
  // narrow system encoding.
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
  std::u8string s = path.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  const fs::path pa = PathFromUtf8(a), pb = PathFromUtf8(b);
  // equivalent is only asked when both exist; otherwise, or when it fails, the absolute paths
  // resolved by weakly_canonical are compared, which also works when trailing parts do not exist.
  if (fs::exists(pa, ec) && fs::exists(pb, ec)) {
    bool eq = fs::equivalent(pa, pb, ec);
    if (!ec) return eq;
  }
  fs::path ca = fs::weakly_canonical(fs::absolute(pa, ec), ec);
  if (ec) return false;
  fs::path cb = fs::weakly_canonical(fs::absolute(pb, ec), ec);
  if (ec) return false;
  return ca == cb;
}

Result<std::string> MoveAside(const std::string& path, std::string_view stamp) {
  const std::string base = fmt::format("{}.damaged-{}", path, stamp);
  // The names tried are base, then base-1 up to base-99; a rename failure is reported against the
  // new name.
  for (int n = 0; n < 100; ++n) {
    std::string aside = n == 0 ? base : fmt::format("{}-{}", base, n);
    if (Exists(aside)) continue;
    std::error_code ec;
    fs::rename(PathFromUtf8(path), PathFromUtf8(aside), ec);
    if (ec) return Fail(fmt::format("rename {}: {}", aside, ec.message()));
    return aside;
  }
  return Fail("no free name beside it");
}

}  // namespace cw::platform
