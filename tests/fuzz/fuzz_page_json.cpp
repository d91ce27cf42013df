// What the page sends: task records (with their settings and times) and RFC 3339 times.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json.hpp"
#include "ffmpeg/progress.hpp"
#include "ffmpeg/job_settings.hpp"
#include "task/task.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto t = cw::ParseRfc3339(in)) {
    // A time that reads is one the clock holds: formatting it reads back the same instant.
    auto back = cw::ParseRfc3339(cw::FormatRfc3339(*t));
    if (!back || *back != *t) __builtin_trap();
  }
  auto json = cw::ParseJson(in);
  if (!json) return 0;
  (void)cw::ffmpeg::EncodeSettingsFromJson(*json);
  (void)cw::ffmpeg::RemuxSettingsFromJson(*json);
  (void)cw::ffmpeg::SubtitleSettingsFromJson(*json);
  (void)cw::ffmpeg::ProgressFromJson(*json);
  auto task = cw::task::TaskFromJson(*json);
  if (!task) return 0;
  auto again = cw::ParseJson(cw::DumpJson(cw::task::ToJson(*task)));
  if (!again || !cw::task::TaskFromJson(*again)) __builtin_trap();
  return 0;
}
