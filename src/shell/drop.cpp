/*
 * Sorts dropped paths, or a text/uri-list of file URIs, into media files, subtitle files, refusals
 * and a notice for the page. SortDrop and SortUriList each build one Sorter for the whole drop,
 * feed it every entry in order through Take, and then call Finish, which turns the capped flag
 * into the notice. Take checks a path and does one of two things: a file is classified by
 * extension through add, and a folder is walked recursively in natural order. While walking, seen_
 * stops link loops and the limit counts every file taken so far. localPath turns each URI into a
 * local path, and DroppedPayload packs the result as JSON.
 */
#include "shell/drop.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "common/i18n.hpp"
#include "platform/fs.hpp"
#include "shell/dialog.hpp"

namespace cw::shell {

namespace fs = std::filesystem;

namespace {

using i18n::Msg;
using i18n::Tr;

// Only ASCII A–Z are folded. Other bytes, including those of multibyte UTF-8, pass through
// unchanged, which is enough for the ASCII scheme, host and extensions it is used on.
std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Takes the text after the last dot and lowers it, so "ep2.MP4" gives "mp4" and matches. A name
// with no dot, or whose only dot comes first such as ".mkv", gives false.
bool hasExtension(const std::string& name, const std::vector<std::string_view>& list) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = lowerAscii(std::string_view(name).substr(dot + 1));
  return std::find(list.begin(), list.end(), ext) != list.end();
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path a file URI names; nullopt for another scheme, a remote host or a bad escape.
std::optional<std::string> localPath(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (uri.size() < scheme.size() || lowerAscii(uri.substr(0, scheme.size())) != scheme) return std::nullopt;
  std::string_view rest = uri.substr(scheme.size());
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string host = lowerAscii(rest.substr(0, slash));
  if (!host.empty() && host != "localhost") return std::nullopt;
  rest = rest.substr(slash);
  std::string out;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      out += rest[i];
      continue;
    }
    // A '%' needs two more characters, so "/%4" fails: the '%' is at 1, and 1 + 2 is not below the
    // size 3. Each hex pair becomes one raw byte, so the result may hold bytes that are not UTF-8.
    if (i + 2 >= rest.size()) return std::nullopt;
    const int hi = hexValue(rest[i + 1]);
    const int lo = hexValue(rest[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // "file:///C:/v/a.mkv" names a Windows drive path.
  if (out.size() >= 3 && out[0] == '/' && out[2] == ':') out.erase(0, 1);
  return out;
}

// One instance must see every entry of a drop, so that the limit and the set of walked folders
// cover the whole drop. Finish runs after the last Take.
class Sorter {
 public:
  Sorter(Dropped& d, std::size_t limit) : d_(d), limit_(limit) {}

  void Take(const std::string& path) {
    // The PagePath check comes before any file system access, so a path it rejects is refused with
    // its error text. The item is passed through SanitizeUtf8 because it is the text the check
    // turned down.
    auto ok = PagePath(path);
    if (!ok) {
      d_.Refused.push_back({SanitizeUtf8(path), ok.error().message()});
      return;
    }
    const fs::path p = platform::PathFromUtf8(path);
    std::error_code ec;
    const auto status = fs::status(p, ec);
    // fs::status follows links, so a dangling link or a path whose status cannot be read counts as
    // missing.
    if (ec || !fs::exists(status)) {
      d_.Refused.push_back({path, Tr(Msg::DropMissing)});
      return;
    }
    if (fs::is_directory(status)) {
      const std::size_t before = taken();
      walk(p, path);
      // A folder is refused as empty only when its walk added nothing and the limit was not hit. A
      // folder whose files were all passed over by the limit is not refused.
      if (taken() == before && !capped_) d_.Refused.push_back({path, Tr(Msg::DropNoMedia)});
      return;
    }
    const std::string name = platform::PathToUtf8(p.filename());
    // Devices, sockets and files with other extensions are refused. A matching file past the limit
    // is not refused, since add still returns true.
    if (!fs::is_regular_file(status) || !add(path, name)) d_.Refused.push_back({path, Tr(Msg::DropNotMedia)});
  }

  void Finish() {
    if (capped_) d_.Notice = Tr(Msg::DropCapped, limit_);
  }

 private:
  // The limit counts every file taken so far in this drop, directly dropped files included.
  std::size_t taken() const { return d_.Media.size() + d_.Subtitles.size(); }

  // Files past the limit are passed over; true when the name is one the page takes.
  bool add(const std::string& path, const std::string& name) {
    const bool media = hasExtension(name, MediaExtensions());
    if (!media && !hasExtension(name, SubtitleExtensions())) return false;
    // Example with limit 3: the first three matching files are pushed. The fourth sees taken() ==
    // 3, sets capped_ and is passed over.
    if (taken() >= limit_) {
      capped_ = true;
      return true;
    }
    (media ? d_.Media : d_.Subtitles).push_back(path);
    return true;
  }

  void walk(const fs::path& dir, const std::string& shown) {
    std::error_code ec;
    // A link back into a folder already walked would never end.
    const fs::path real = fs::canonical(dir, ec);
    // canonical resolves links, so "show/extra/loop" pointing at "show" maps to an already seen
    // real path and returns here. A folder whose canonical path fails is skipped without a
    // refusal.
    if (ec || !seen_.insert(real).second) return;
    std::vector<std::pair<std::string, fs::path>> entries;
    // Entries are gathered and sorted before any is looked at, because directory_iterator order is
    // unspecified. An error partway discards what was gathered and refuses the whole folder.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = platform::PathToUtf8(it->path().filename());
      // Names starting with a dot are left out, so hidden folders are never entered.
      if (name.empty() || name.front() == '.') continue;
      entries.emplace_back(name, it->path());
    }
    if (ec) {
      d_.Refused.push_back({shown, Tr(Msg::DropUnreadable, ec.message())});
      return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return NaturalLess(a.first, b.first); });
    for (const auto& [name, p] : entries) {
      const std::string path = platform::PathToUtf8(p);
      std::error_code sec;
      const auto status = fs::status(p, sec);
      if (sec) continue;  // a dangling link is no file to take
      if (fs::is_directory(status)) {
        walk(p, path);
        continue;
      }
      if (!fs::is_regular_file(status)) continue;
      // Unlike Take, non-matching files are passed over without a refusal. PagePath runs only
      // after the extension test, so only candidate files can be refused.
      if (!hasExtension(name, MediaExtensions()) && !hasExtension(name, SubtitleExtensions())) continue;
      if (auto ok = PagePath(path); !ok) {
        d_.Refused.push_back({SanitizeUtf8(path), ok.error().message()});
        continue;
      }
      add(path, name);
    }
  }

  // Refers to the caller's Dropped, which must outlive the Sorter.
  Dropped& d_;
  const std::size_t limit_;
  // Set once any matching file is passed over for the limit and never cleared.
  bool capped_ = false;
  // Canonical paths of the folders walked in this drop.
  std::set<fs::path> seen_;
};

}  // namespace

const std::vector<std::string_view>& MediaExtensions() {
  static const std::vector<std::string_view> list = {
      "mp4", "mkv", "mov", "ts",  "avi", "webm", "flv", "m4v", "mpg", "mpeg", "m2ts", "mts", "wmv",
      "3gp", "ogv", "vob", "mxf", "mp3", "m4a",  "aac", "flac", "wav", "ogg", "opus", "wma"};
  return list;
}

const std::vector<std::string_view>& SubtitleExtensions() {
  static const std::vector<std::string_view> list = {"srt", "ass", "ssa", "vtt", "sub"};
  return list;
}

// Example: {"srt", "ass"} gives "*.srt;*.ass", and an empty list gives "".
std::string DialogPattern(const std::vector<std::string_view>& extensions) {
  std::string out;
  for (auto e : extensions) {
    if (!out.empty()) out += ';';
    out += "*.";
    out += e;
  }
  return out;
}

std::vector<std::string> ParseUriList(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // A last line without a newline still counts, because find returns npos and the line runs to the
  // end. After a final "\n", start equals the size and the loop stops.
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // The '#' test comes after trimming, so an indented comment line is dropped too.
    if (!line.empty() && line.front() != '#') out.emplace_back(line);
    start = end + 1;
  }
  return out;
}

bool NaturalLess(std::string_view a, std::string_view b) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t ie = i;
      std::size_t je = j;
      while (ie < a.size() && digit(a[ie])) ++ie;
      while (je < b.size() && digit(b[je])) ++je;
      std::string_view na = a.substr(i, ie - i);
      std::string_view nb = b.substr(j, je - j);
      while (na.size() > 1 && na.front() == '0') na.remove_prefix(1);
      while (nb.size() > 1 && nb.front() == '0') nb.remove_prefix(1);
      // Leading zeros are dropped while keeping one digit, so "000" becomes "0". A longer run is
      // the larger number, and equal lengths compare by digit bytes: "ep02" against "ep3" compares
      // "2" with "3" and is less.
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ie;
      j = je;
      continue;
    }
    // Non-digits, or a digit against a non-digit, compare as unsigned bytes, so UTF-8 lead bytes
    // sort after ASCII.
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // The name that runs out first is less, so "ep1" sorts before "ep1.mkv". "ep01" and "ep1" end
  // together with equal values and fall through to the plain byte comparison.
  if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
  return a < b;  // "01" and "1" still get one order
}

Dropped SortDrop(const std::vector<std::string>& paths, std::size_t limit) {
  Dropped d;
  Sorter s(d, limit);
  for (const auto& p : paths) s.Take(p);
  s.Finish();
  return d;
}

Dropped SortUriList(std::string_view uriList, std::size_t limit) {
  Dropped d;
  Sorter s(d, limit);
  for (const auto& uri : ParseUriList(uriList)) {
    auto path = localPath(uri);
    if (!path) {
      // A non-local entry is refused, and the same Sorter goes on taking the later paths.
      d.Refused.push_back({SanitizeUtf8(uri), Tr(Msg::DropNotLocal)});
      continue;
    }
    s.Take(*path);
  }
  s.Finish();
  return d;
}

Json DroppedPayload(const Dropped& d, double x, double y) {
  Json refused = Json::array();
  // Each refusal becomes an object with "item" and "reason". Media and Subtitles go out as string
  // arrays, and an empty one as [].
  for (const auto& r : d.Refused) refused.push_back({{"item", r.Item}, {"reason", r.Reason}});
  return Json{{"media", d.Media},   {"subtitles", d.Subtitles}, {"refused", std::move(refused)},
              {"notice", d.Notice}, {"x", x},                   {"y", y}};
}

}  // namespace cw::shell
