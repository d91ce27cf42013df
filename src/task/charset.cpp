#include "task/charset.hpp"

#include <uchardet/uchardet.h>

#include <fstream>
#include <memory>

#include "common/json.hpp"
#include "platform/fs.hpp"

namespace cw::task {

namespace {

// Enough text for a confident guess; subtitle files are rarely larger.
constexpr std::size_t kSampleBytes = 1 << 20;

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string DetectTextCharset(std::string_view bytes) {
  // FFmpeg reads these forms by itself.
  if (startsWith(bytes, "\xEF\xBB\xBF") || startsWith(bytes, "\xFF\xFE") ||
      startsWith(bytes, "\xFE\xFF"))
    return "";
  if (SanitizeUtf8(bytes) == bytes) return "";
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> ud(uchardet_new(),
                                                                             uchardet_delete);
  if (!ud) return "";
  if (uchardet_handle_data(ud.get(), bytes.data(), bytes.size()) != 0) return "";
  uchardet_data_end(ud.get());
  const char* cs = uchardet_get_charset(ud.get());
  std::string name = cs ? cs : "";
  // Mostly-UTF-8 text with stray bytes: FFmpeg's own reading is the better choice.
  if (name == "UTF-8" || name == "ASCII") return "";
  return name;
}

std::string DetectFileCharset(const std::string& path) {
  std::ifstream in(platform::PathFromUtf8(path), std::ios::binary);
  if (!in) return "";
  std::string buf(kSampleBytes, '\0');
  in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
  buf.resize(static_cast<std::size_t>(in.gcount()));
  // Do not let a sample cut mid-character turn a UTF-8 file into a guess.
  if (buf.size() == kSampleBytes) {
    std::size_t keep = buf.size();
    std::size_t back = 0;
    while (back < 3 && keep > 0 && (static_cast<unsigned char>(buf[keep - 1]) & 0xC0) == 0x80) {
      --keep;
      ++back;
    }
    if (keep > 0 && (static_cast<unsigned char>(buf[keep - 1]) & 0xC0) == 0xC0) --keep;
    buf.resize(keep);
  }
  return DetectTextCharset(buf);
}

}  // namespace cw::task
