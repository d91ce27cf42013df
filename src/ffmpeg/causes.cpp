#include "ffmpeg/causes.hpp"

#include <vector>

#include "common/i18n.hpp"
#include "ffmpeg/executor.hpp"

namespace cw::ffmpeg {

namespace {

enum class Side { Any, Input, Output };

using i18n::Msg;

struct Cause {
  std::vector<std::string_view> marks;  // any one of them, matched case-sensitively in a line
  Side side;                            // which file the line must be about
  i18n::Msg text;
};

// The first entry with a matching line wins, so an entry comes before every entry whose marks
// show up in the same failure as its own: the subtitle filter's failure ends in ffmpeg's
// generic "…: Permission denied" or "Invalid data found…", and a hardware encoder's in
// "Error while opening encoder".
const std::vector<Cause>& causes() {
  static const std::vector<Cause> table = {
      {{"Invalid UTF-8 in decoded subtitles text", "Unable to open iconv context"},
       Side::Any,
       Msg::CauseSubtitleCharset},
      {{"Error initializing filter 'subtitles'", "Could not create a libass track"},
       Side::Any,
       Msg::CauseSubtitleUnreadable},
      {{"No space left on device", "Disk quota exceeded"},
       Side::Any,
       Msg::CauseDiskFull},
      {{"OpenEncodeSessionEx failed: out of memory", "CUDA_ERROR_OUT_OF_MEMORY"},
       Side::Any,
       Msg::CauseEncoderBusy},
      {{"OpenEncodeSessionEx failed", "No capable devices found", "No CUDA capable devices found",
        "No NVENC capable devices found", "Cannot load libcuda", "Cannot load nvcuda",
        "Cannot load libnvidia-encode", "Cannot load nvEncodeAPI",
        "The minimum required Nvidia driver", "Driver does not support the required nvenc API",
        "Provided device doesn't support required NVENC features", "MFX session",
        "AMF failed to initialise", "DLL amfrt64.dll failed to open",
        "DLL libamfrt64.so.1 failed to open", "Failed to initialise VAAPI connection",
        "Device creation failed"},
       Side::Any,
       Msg::CauseEncoderUnusable},
      {{"not divisible by 2", "must be an integer multiple of the specified chroma subsampling"},
       Side::Any,
       Msg::CauseOddSize},
      {{"Error setting preset/tune", "Possible presets:", "Error setting option preset to value"},
       Side::Any,
       Msg::CauseBadPreset},
      {{"Permission denied", "Read-only file system"},
       Side::Output,
       Msg::CauseOutputNotWritable},
      {{"No such file or directory"}, Side::Output, Msg::CauseOutputDirMissing},
      {{"Permission denied"}, Side::Input, Msg::CauseInputNoPermission},
      {{"No such file or directory"},
       Side::Input,
       Msg::CauseInputMissing},
      {{"Invalid data found when processing input"},
       Side::Input,
       Msg::CauseInputDamaged},
      {{"Error while opening encoder", "Error initializing output stream", "Error setting option"},
       Side::Any,
       Msg::CauseEncoderSettings},
  };
  return table;
}

bool contains(std::string_view line, std::string_view part) {
  return line.find(part) != std::string_view::npos;
}

// ffmpeg 6 and later say "input" or "output" when a file does not open, and the writing side's
// own messages can only be about the output; ffmpeg 5 prints just "<path>: <reason>".
Side sideOf(std::string_view line, std::string_view output) {
  static constexpr std::string_view kOutputMarks[] = {
      "Error opening output", "Error writing trailer", "Error closing file",
      "av_interleaved_write_frame", "Could not write header"};
  for (auto m : kOutputMarks)
    if (contains(line, m)) return Side::Output;
  if (contains(line, "Error opening input")) return Side::Input;
  if (!output.empty() && line.starts_with(output) && line.substr(output.size()).starts_with(':'))
    return Side::Output;
  return Side::Input;
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    ScanStep step = scanLinesOrCR(text, true);
    if (!step.token) break;
    if (!step.token->empty()) lines.push_back(*step.token);
    text.remove_prefix(step.consumed);
  }
  return lines;
}

}  // namespace

std::optional<std::string> ExplainFailure(std::string_view ffmpegLines, std::string_view output) {
  const std::vector<std::string_view> lines = splitLines(ffmpegLines);
  for (const Cause& c : causes()) {
    for (auto line : lines) {
      bool marked = false;
      for (auto m : c.marks) marked = marked || contains(line, m);
      if (marked && (c.side == Side::Any || c.side == sideOf(line, output)))
        return i18n::Tr(c.text);
    }
  }
  return std::nullopt;
}

std::string WithCause(std::string_view message, std::string_view ffmpegLines,
                      std::string_view output) {
  auto cause = ExplainFailure(ffmpegLines, output);
  if (!cause) return std::string(message);
  *cause += '\n';
  cause->append(message);
  return std::move(*cause);
}

}  // namespace cw::ffmpeg
