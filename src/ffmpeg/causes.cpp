#include "ffmpeg/causes.hpp"

#include <vector>

#include "ffmpeg/executor.hpp"

namespace cw::ffmpeg {

namespace {

enum class Side { Any, Input, Output };

struct Cause {
  std::vector<std::string_view> marks;  // any one of them, matched case-sensitively in a line
  Side side;                            // which file the line must be about
  std::string_view text;
};

// The first entry with a matching line wins, so an entry comes before every entry whose marks
// show up in the same failure as its own: the subtitle filter's failure ends in ffmpeg's
// generic "…: Permission denied" or "Invalid data found…", and a hardware encoder's in
// "Error while opening encoder".
const std::vector<Cause>& causes() {
  static const std::vector<Cause> table = {
      {{"Invalid UTF-8 in decoded subtitles text", "Unable to open iconv context"},
       Side::Any,
       "字幕文件的字符编码无法识别: 请把字幕另存为 UTF-8 编码后重试"},
      {{"Error initializing filter 'subtitles'", "Could not create a libass track"},
       Side::Any,
       "字幕文件无法读取: 请确认字幕文件还在原处，且是 SRT、ASS 等字幕格式"},
      {{"No space left on device", "Disk quota exceeded"},
       Side::Any,
       "输出磁盘已满: 请清理空间或换一个输出位置"},
      {{"OpenEncodeSessionEx failed: out of memory", "CUDA_ERROR_OUT_OF_MEMORY"},
       Side::Any,
       "硬件编码器正忙或同时编码的路数已满: 请等其他编码任务结束后重试，或改用软件编码器"},
      {{"OpenEncodeSessionEx failed", "No capable devices found", "No CUDA capable devices found",
        "No NVENC capable devices found", "Cannot load libcuda", "Cannot load nvcuda",
        "Cannot load libnvidia-encode", "Cannot load nvEncodeAPI",
        "The minimum required Nvidia driver", "Driver does not support the required nvenc API",
        "Provided device doesn't support required NVENC features", "MFX session",
        "AMF failed to initialise", "DLL amfrt64.dll failed to open",
        "DLL libamfrt64.so.1 failed to open", "Failed to initialise VAAPI connection",
        "Device creation failed"},
       Side::Any,
       "硬件编码器无法使用: 请更新显卡驱动，或改用软件编码器"},
      {{"not divisible by 2", "must be an integer multiple of the specified chroma subsampling"},
       Side::Any,
       "编码器要求宽和高都是偶数: 请把分辨率改成偶数"},
      {{"Error setting preset/tune", "Possible presets:", "Error setting option preset to value"},
       Side::Any,
       "编码器不支持所选的预设: 请换一个预设"},
      {{"Permission denied", "Read-only file system"},
       Side::Output,
       "无法写入输出位置: 请换一个有写入权限的输出文件夹"},
      {{"No such file or directory"}, Side::Output, "输出文件夹不存在: 请重新选择输出位置"},
      {{"Permission denied"}, Side::Input, "没有读取输入文件的权限: 请检查文件的权限后重试"},
      {{"No such file or directory"},
       Side::Input,
       "输入文件不存在: 它可能已被移动或删除，请重新添加"},
      {{"Invalid data found when processing input"},
       Side::Input,
       "输入文件已损坏或格式无法识别: 请确认它能正常播放，或换一个文件"},
      {{"Error while opening encoder", "Error initializing output stream", "Error setting option"},
       Side::Any,
       "编码器不接受当前设置: 请检查码率、预设和分辨率，或换一个编码器"},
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
        return std::string(c.text);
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
