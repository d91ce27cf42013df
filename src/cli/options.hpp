#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/shard.hpp"
#include "common/error.hpp"

namespace cw::cli {

enum class Command { Probe, Detect, Encode, Remux, Burn, Run, PresetsList, PresetsExport };

/// What an encode, remux or burn command sets; an option not given is nullopt or empty and
/// leaves the preset's value, or the job page's default.
struct JobOptions {
  std::string Input;
  std::string Output;
  std::string Preset;  ///< a saved or built-in preset of the job, by name
  std::optional<std::string> Encoder;
  std::optional<std::string> EncoderPreset;
  std::optional<std::int64_t> Quality;  ///< CRF, or the hardware encoder's constant quality
  std::optional<std::string> VideoBitrate;
  std::optional<std::int64_t> Width;
  std::optional<std::int64_t> Height;
  std::optional<double> FPS;
  std::optional<std::string> PixelFormat;
  std::optional<std::string> AudioCodec;
  std::optional<std::string> AudioBitrate;
  std::optional<std::string> Container;
  bool Deinterlace = false;
  std::optional<double> Start;
  std::optional<double> End;
  std::string CutMode;  ///< remux: "fast" or "smart"
  std::optional<std::vector<std::int64_t>> Streams;
  std::vector<std::string> AddSubtitles;
  std::vector<std::string> AddAudio;
  std::vector<std::string> Subtitles;            ///< burn: subtitle files
  std::vector<std::int64_t> SubtitleStreams;     ///< burn: the input's subtitle streams
};

/// One command line, read.
struct Invocation {
  Command Cmd = Command::Probe;
  std::string File;       ///< probe's input, run's job list, presets export's target ("" stdout)
  std::string PresetJob;  ///< presets: "encode", "remux", "burn" or "" for all
  std::vector<std::string> PresetNames;  ///< presets export: the names ("" all the user's)
  JobOptions Job;
  int Jobs = 0;  ///< tasks at once; 0 the configured limit
  std::optional<Shard> Part;
  bool SkipExisting = false;
  bool Json = false;
  bool Quiet = false;
};

/// What the command line asks for: a command to run, or a text to print and the status to end
/// with (help: the text on standard output, 0; bad usage: one line for standard error, 2).
struct Parsed {
  std::optional<Invocation> Run;
  std::string Text;
  int Exit = 0;
};

/// Reads the arguments after the program's name. Never throws.
Parsed ParseCommandLine(const std::vector<std::string>& args);

/// Seconds from "90", "1.5", "1:30" or "0:01:30.25".
Result<double> ParseClock(std::string_view text);

}  // namespace cw::cli
