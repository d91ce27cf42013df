/*
 * Builds the output path a job proposes from its input path, naming rule, encoder, extension and
 * date. DefaultOutputPath splits the input into folder and base name, fills the rule's
 * placeholders through replaceFirst and CodecTag, then joins folder and file; PageRule prepares a
 * job's rule beforehand. The Windows flag, not the build platform, decides whether a backslash
 * separates.
 */
#include "cli/naming.hpp"

#include <array>
#include <utility>

namespace cw::cli {
namespace {

// Looked up by exact encoder name before the generic fallback; libsvtav1 and libaom_av1 both give
// "AV1".
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTags{{
    {"libx264", "H264"},       {"libx265", "HEVC"},       {"libsvtav1", "AV1"},
    {"h264_nvenc", "H264-NV"}, {"hevc_nvenc", "HEVC-NV"}, {"av1_nvenc", "AV1-NV"},
    {"h264_qsv", "H264-QSV"},  {"hevc_qsv", "HEVC-QSV"},  {"av1_qsv", "AV1-QSV"},
    {"h264_amf", "H264-AMF"},  {"hevc_amf", "HEVC-AMF"},  {"av1_amf", "AV1-AMF"},
    {"libvpx", "VP8"},         {"libvpx_vp9", "VP9"},     {"mpeg4", "MPEG4"},
    {"libaom_av1", "AV1"},
}};

// Replaces only the first match, so "{name}-{name}" gives "clip-{name}"; no match returns the text
// unchanged.
std::string replaceFirst(std::string text, std::string_view token, std::string_view value) {
  auto at = text.find(token);
  if (at == std::string::npos) return text;
  return text.replace(at, token.size(), value);
}

bool isSeparator(char ch, bool windows) { return ch == '/' || (windows && ch == '\\'); }

std::size_t lastSeparator(std::string_view path, bool windows) {
  return windows ? path.find_last_of("/\\") : path.rfind('/');
}

}  // namespace

std::string CodecTag(std::string_view encoder) {
  for (const auto& [name, tag] : kTags)
    if (name == encoder) return std::string(tag);
  // Fallback: strip one leading "lib", then turn each '_' into '-', e.g. "h264_mf" → "h264-mf",
  // "liblib" → "lib".
  std::string bare(encoder.starts_with("lib") ? encoder.substr(3) : encoder);
  for (char& ch : bare)
    if (ch == '_') ch = '-';
  return bare;
}

std::string DefaultOutputPath(const OutputName& n) {
  const std::size_t cut = lastSeparator(n.Input, n.Windows);
  std::string base = cut == std::string::npos ? n.Input : n.Input.substr(cut + 1);
  // A leading dot starts the name (".hidden"), not an extension.
  if (auto dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.resize(dot);

  // Tracked apart from folder.empty(): "/clip.mp4" has cut 0 and an empty folder, yet must still
  // join to "/clip_HEVC.mkv".
  bool hasFolder = true;
  std::string folder;
  if (!n.OutputDir.empty()) {
    folder = n.OutputDir;
  } else if (cut != std::string::npos) {
    folder = n.Input.substr(0, cut);
  } else {
    hasFolder = false;
  }
  if (!folder.empty() && isSeparator(folder.back(), n.Windows)) folder.pop_back();

  std::string name = replaceFirst(n.Rule, "{name}", base);
  if (!n.Codec.empty()) name = replaceFirst(std::move(name), "{codec}", CodecTag(n.Codec));
  name = replaceFirst(std::move(name), "{date}", n.Date);
  std::string file = name + "." + n.Ext;
  if (!hasFolder) return file;
  return folder + (n.Windows ? "\\" : "/") + file;
}

std::string PageRule(std::string_view configured, std::string_view fallback, std::string_view word) {
  return replaceFirst(std::string(configured.empty() ? fallback : configured), "{codec}", word);
}

}  // namespace cw::cli
