#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

// What a drop of files and folders on the window hands the page. Both shells share it: GTK
// gives a text/uri-list, Windows gives paths.
namespace cw::shell {

/// One dropped item the page does not get, with the reason in the interface language.
struct Refusal {
  std::string Item;
  std::string Reason;
};

/// A drop sorted out: the media files and subtitle files to hand on in order, what was refused,
/// and a notice ("" for none), e.g. that a folder held more files than are taken.
struct Dropped {
  std::vector<std::string> Media;
  std::vector<std::string> Subtitles;
  std::vector<Refusal> Refused;
  std::string Notice;
};

/// At most this many files come from the folders of one drop.
inline constexpr std::size_t kDropLimit = 500;

/// The extensions (lower case, without dot) of the files taken as media inputs.
const std::vector<std::string_view>& MediaExtensions();
/// The extensions (lower case, without dot) of subtitle files.
const std::vector<std::string_view>& SubtitleExtensions();
/// "*.mp4;*.mkv;..." of a list of extensions, for a file dialog's filter.
std::string DialogPattern(const std::vector<std::string_view>& extensions);

/// The entries of a text/uri-list: one per line (CRLF or LF), comments ("#") and blank lines
/// left out, surrounding blanks trimmed.
std::vector<std::string> ParseUriList(std::string_view text);

/// Natural order of names: runs of digits compare by value ("2" before "10"), the rest by byte.
bool NaturalLess(std::string_view a, std::string_view b);

/// Sorts out a drop of local paths (UTF-8): a file is taken when it is media or a subtitle and
/// refused otherwise; a folder gives the media and subtitle files inside it, its subfolders too,
/// in natural order, hidden entries and links back into a folder already walked skipped, other
/// files passed over silently; at most `limit` files come from folders, with a notice when more
/// were there. Any thread; reads the file system.
Dropped SortDrop(const std::vector<std::string>& paths, std::size_t limit = kDropLimit);

/// SortDrop of a text/uri-list: entries that are not local file URIs, or whose path is not
/// UTF-8, are refused one by one and the others go on.
Dropped SortUriList(std::string_view uriList, std::size_t limit = kDropLimit);

/// Payload of "files:dropped": {"media", "subtitles", "refused": [{"item", "reason"}], "notice",
/// "x", "y"}, where x and y are where the drop landed in the page's CSS pixels.
Json DroppedPayload(const Dropped& d, double x, double y);

}  // namespace cw::shell
