/*
 * Turns the program's arguments into an Invocation: CLI11 subcommands bind their options straight
 * into the Invocation or into raw holders, the parse runs, and then the branch of the subcommand
 * that parsed copies the given options across, parsing cut times, picture size and shard on the
 * way. Any failure, from CLI11 or from those later checks, becomes a Parsed with one message and
 * status 2, while help yields its text and status 0. Options left off the command line stay
 * nullopt or empty in JobOptions, so the preset's values win.
 */
#include "cli/options.hpp"

#include "task/limits.hpp"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace cw::cli {
namespace {

// Accepts only a whole-text, finite, non-negative decimal: "", "1x", "-3", "inf" and "nan" are
// refused.
bool readNumber(std::string_view text, double& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out) && out >= 0;
}

// The options an encode and a burn-in share: the encode form's fields.
struct EncodeFlags {
  // Raw values CLI11 writes into; the Option pointers beside them tell take whether each was
  // given, since a holder's default can't be told from a typed value.
  std::string encoder, encoderPreset, videoBitrate, size, pixelFormat, audioCodec, audioBitrate;
  std::int64_t quality = 0;
  double fps = 0;
  CLI::Option* oEncoder = nullptr;
  CLI::Option* oEncoderPreset = nullptr;
  CLI::Option* oQuality = nullptr;
  CLI::Option* oBitrate = nullptr;
  CLI::Option* oSize = nullptr;
  CLI::Option* oFps = nullptr;
  CLI::Option* oPixelFormat = nullptr;
  CLI::Option* oAudioCodec = nullptr;
  CLI::Option* oAudioBitrate = nullptr;

  // Each subcommand needs its own EncodeFlags because the Option pointers belong to that
  // subcommand; --deinterlace goes straight into the job as a plain bool.
  void add(CLI::App& c, JobOptions& job) {
    oEncoder = c.add_option("-c,--encoder", encoder, "video encoder (libx264, libx265, h264_nvenc, ...)");
    oEncoderPreset = c.add_option("--encoder-preset", encoderPreset, "the encoder's preset (medium, p4, ...)");
    oQuality = c.add_option("--crf,--cq", quality, "constant quality (CRF, or CQ/QP of a hardware encoder)")
                   ->check(CLI::Range(0, 63));
    oBitrate = c.add_option("-b,--bitrate", videoBitrate, "video bit rate instead of constant quality (5000k, 8M)");
    oSize = c.add_option("-s,--size", size, "picture size WIDTHxHEIGHT (0 keeps the input's, -1 follows the other side)");
    oFps = c.add_option("-r,--fps", fps, "frame rate")->check(CLI::PositiveNumber);
    oPixelFormat = c.add_option("--pix-fmt", pixelFormat, "pixel format (yuv420p, ...)");
    oAudioCodec = c.add_option("-a,--audio-codec", audioCodec, "audio encoder (aac, libopus, copy, ...)");
    oAudioBitrate = c.add_option("--audio-bitrate", audioBitrate, "audio bit rate (192k)");
    c.add_flag("--deinterlace", job.Deinterlace, "make whole pictures of interlaced fields");
  }

  // Must run after app.parse, while app still owns the Option objects it reads.
  Status take(JobOptions& job) const {
    if (oEncoder->count() > 0) job.Encoder = encoder;
    if (oEncoderPreset->count() > 0) job.EncoderPreset = encoderPreset;
    if (oQuality->count() > 0) job.Quality = quality;
    if (oBitrate->count() > 0) job.VideoBitrate = videoBitrate;
    if (oQuality->count() > 0 && oBitrate->count() > 0) return Fail("--crf and --bitrate exclude each other");
    if (oFps->count() > 0) job.FPS = fps;
    if (oPixelFormat->count() > 0) job.PixelFormat = pixelFormat;
    if (oAudioCodec->count() > 0) job.AudioCodec = audioCodec;
    if (oAudioBitrate->count() > 0) job.AudioBitrate = audioBitrate;
    if (oSize->count() > 0) {
      // WIDTH and HEIGHT split at the first 'x', 'X' or ':'; each side must be an integer of at
      // least -2, e.g. "1280x-1" → 1280 and -1, while "1280" with no separator fails.
      const auto x = size.find_first_of("xX:");
      const auto whole = [](std::string_view t, std::int64_t& v) {
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        return !t.empty() && ec == std::errc() && end == t.data() + t.size() && v >= -2;
      };
      std::int64_t w = 0, h = 0;
      if (x == std::string::npos || !whole(std::string_view(size).substr(0, x), w) ||
          !whole(std::string_view(size).substr(x + 1), h))
        return Fail(fmt::format("--size \"{}\" is not WIDTHxHEIGHT", size));
      job.Width = w;
      job.Height = h;
    }
    return {};
  }
};

// What every job command shares: output, preset, the cut.
struct JobFlags {
  // Cut times stay text until take parses them with ParseClock, so a bad time can name its option
  // in the error.
  std::string start, end;
  CLI::Option* oStart = nullptr;
  CLI::Option* oEnd = nullptr;

  void add(CLI::App& c, JobOptions& job) {
    // Input, output and preset go straight into the job; an empty Output or Preset means not
    // given.
    c.add_option("INPUT", job.Input, "the input file")->required();
    c.add_option("-o,--output", job.Output,
                 "the output file (default: the naming rule, in the configured folder or beside the input)");
    c.add_option("--preset", job.Preset, "a preset of this job (built-in or saved in the window)");
    oStart = c.add_option("--start", start, "cut: first second kept (90, 1:30, 0:01:30.5)");
    oEnd = c.add_option("--end", end, "cut: where the kept part ends");
  }

  Status take(JobOptions& job) const {
    if (oStart->count() > 0) {
      auto s = ParseClock(start);
      // Error::Wrap puts the option name in front of ParseClock's message.
      if (!s) return Fail(Error::Wrap("--start", s.error()));
      job.Start = *s;
    }
    if (oEnd->count() > 0) {
      auto e = ParseClock(end);
      if (!e) return Fail(Error::Wrap("--end", e.error()));
      job.End = *e;
    }
    return {};
  }
};

// Shared by encode, remux, burn and run; all bind the same Invocation fields, which works because
// exactly one subcommand parses.
void outputFlags(CLI::App& c, Invocation& inv) {
  c.add_flag("--json", inv.Json, "one JSON object per line for every event");
  c.add_flag("-q,--quiet", inv.Quiet, "print failures only");
}

}  // namespace

// Reads colon-separated pieces left to right, folding each in as total*60 + piece: "0:01:30.25" →
// (0*60+1)*60+30.25 = 90.25. The leading piece is unbounded, so "100:00" is 6000, and only the
// last piece may have a fraction.
Result<double> ParseClock(std::string_view text) {
  double total = 0;
  int parts = 0;
  std::string_view rest = text;
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view piece = rest.substr(0, colon);
    double v = 0;
    const bool last = colon == std::string_view::npos;
    // Hours and minutes are whole; minutes and seconds below 60 once a larger unit leads.
    if (!readNumber(piece, v) || (!last && v != std::floor(v)) || (parts > 0 && v >= 60) || ++parts > 3)
      return Fail(fmt::format("\"{}\" is not a time (seconds, or [h:]m:s)", text));
    total = total * 60 + v;
    if (last) break;
    rest = rest.substr(colon + 1);
  }
  return total;
}

Parsed ParseCommandLine(const std::vector<std::string>& args) {
  Invocation inv;
  CLI::App app{"Encodes, remuxes and burns subtitles with ffmpeg, the same way as the Clipwright window.",
               "clipwright-cli"};
  // Exactly one top-level command is required; an empty command line fails here with status 2.
  app.require_subcommand(1, 1);
  app.set_version_flag("--version", std::string(CW_VERSION));

  auto* probe = app.add_subcommand("probe", "print what ffprobe finds in a file, as JSON");
  probe->add_option("FILE", inv.File, "the file")->required();

  auto* detect = app.add_subcommand("detect", "list the hardware encoders and decode accelerators that work here");
  detect->add_flag("--json", inv.Json, "print JSON");

  // Separate holders per subcommand, since each registers its own CLI::Option objects; the job
  // fields themselves are shared in inv.Job.
  EncodeFlags encFlags, burnFlags;
  JobFlags encJob, remuxJob, burnJob;
  std::string encContainer, remuxContainer;
  CLI::Option* oEncContainer = nullptr;
  CLI::Option* oRemuxContainer = nullptr;
  CLI::Option* oStreams = nullptr;
  std::vector<std::int64_t> streams;

  auto* encode = app.add_subcommand("encode", "encode a file (the encode page)");
  encJob.add(*encode, inv.Job);
  encFlags.add(*encode, inv.Job);
  oEncContainer = encode->add_option("-f,--container", encContainer, "output container (mp4, mkv, mov, webm, ...)");
  outputFlags(*encode, inv);

  auto* remux = app.add_subcommand("remux", "copy streams into another container (the remux page)");
  remuxJob.add(*remux, inv.Job);
  oRemuxContainer = remux->add_option("-f,--container", remuxContainer, "output container (mp4, mkv, mov, ts, ...)");
  // Comma-separated indexes, each checked non-negative: "0,2" gives {0, 2}, "0,x" fails.
  oStreams = remux->add_option("--streams", streams, "the input's streams to copy, by index (0,1,3)")
                 ->delimiter(',')
                 ->check(CLI::NonNegativeNumber);
  remux->add_option("--add-subtitle", inv.Job.AddSubtitles, "a subtitle file to add (repeatable)");
  remux->add_option("--add-audio", inv.Job.AddAudio, "an audio file to add (repeatable)");
  remux->add_option("--cut-mode", inv.Job.CutMode, "how a cut starts: fast (at a key frame) or smart")
      ->check(CLI::IsMember({"fast", "smart"}));
  outputFlags(*remux, inv);

  auto* burn = app.add_subcommand("burn", "draw subtitles into the picture (the burn page)");
  burnJob.add(*burn, inv.Job);
  burnFlags.add(*burn, inv.Job);
  burn->add_option("--subtitle", inv.Job.Subtitles, "a subtitle file to draw (repeatable)");
  burn->add_option("--subtitle-stream", inv.Job.SubtitleStreams, "a subtitle stream of the input to draw, by index")
      ->check(CLI::NonNegativeNumber);
  outputFlags(*burn, inv);

  auto* run = app.add_subcommand("run", "run a list of task records (a saved or exported task list)");
  run->add_option("JOBS", inv.File, "the JSON file: a list of task records, or the window's tasks.json")->required();
  // Bounded by task::kMinLimit..kMaxLimit; when not given, Jobs stays 0.
  run->add_option("-j,--jobs", inv.Jobs, "tasks at once (default: the configured limit)")->check(CLI::Range(task::kMinLimit, task::kMaxLimit));
  std::string shard;
  auto* oShard = run->add_option("--shard", shard, "run the K-th of N parts of the list (K/N), chosen by the output path");
  run->add_flag("--skip-existing", inv.SkipExisting, "skip a job whose output exists");
  outputFlags(*run, inv);

  auto* presets = app.add_subcommand("presets", "list or export presets");
  presets->require_subcommand(1, 1);
  auto* list = presets->add_subcommand("list", "list the presets (built-in and saved)");
  list->add_option("--job", inv.PresetJob, "only this job's")->check(CLI::IsMember({"encode", "remux", "burn"}));
  list->add_flag("--json", inv.Json, "print JSON");
  auto* exportCmd = presets->add_subcommand("export", "write presets to a file the window can import");
  exportCmd->add_option("FILE", inv.File, "the file to write (default: standard output)");
  exportCmd->add_option("--job", inv.PresetJob, "the job")->check(CLI::IsMember({"encode", "remux", "burn"}))->required();
  exportCmd->add_option("--name", inv.PresetNames, "a preset to export (repeatable; default: all saved ones)");

  // CLI11 would only say that a command is missing.
  const auto commands = app.get_subcommands([](const CLI::App*) { return true; });
  // Only a first word that is neither an option nor a known command gets this message, e.g.
  // "transcode a.mkv"; an empty command line still goes on to CLI11.
  if (!args.empty() && !args[0].starts_with("-") &&
      std::none_of(commands.begin(), commands.end(), [&](const CLI::App* c) { return c->get_name() == args[0]; }))
    return {std::nullopt, fmt::format("unknown command \"{}\" (clipwright-cli --help lists them)", args[0]), 2};
  // CLI11's vector overload of parse consumes arguments from the back, so the list is reversed to
  // keep command-line order.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    std::ostringstream out, err;
    // app.exit writes help (or the version) to out and returns 0 for it; any other error keeps
    // e.what() as its single message.
    const int code = app.exit(e, out, err);
    if (code == 0) return {std::nullopt, out.str(), 0};
    return {std::nullopt, e.what(), 2};
  }

  // A default-constructed Status means success; each later step runs only while it still holds, so
  // the first error is the one reported.
  Status taken;
  if (probe->parsed()) {
    inv.Cmd = Command::Probe;
  } else if (detect->parsed()) {
    inv.Cmd = Command::Detect;
  } else if (encode->parsed()) {
    inv.Cmd = Command::Encode;
    taken = encJob.take(inv.Job);
    if (taken) taken = encFlags.take(inv.Job);
    if (oEncContainer->count() > 0) inv.Job.Container = encContainer;
  } else if (remux->parsed()) {
    inv.Cmd = Command::Remux;
    taken = remuxJob.take(inv.Job);
    if (oRemuxContainer->count() > 0) inv.Job.Container = remuxContainer;
    // Streams stays nullopt unless given, leaving the stream choice to the preset.
    if (oStreams->count() > 0) inv.Job.Streams = streams;
  } else if (burn->parsed()) {
    inv.Cmd = Command::Burn;
    taken = burnJob.take(inv.Job);
    if (taken) taken = burnFlags.take(inv.Job);
    // A burn needs something to draw: a subtitle file or a subtitle stream of the input; both may
    // be given.
    if (taken && inv.Job.Subtitles.empty() && inv.Job.SubtitleStreams.empty())
      taken = Fail("burn needs --subtitle FILE or --subtitle-stream N");
  } else if (run->parsed()) {
    inv.Cmd = Command::Run;
    if (oShard->count() > 0) {
      // ParseShard's error is prefixed with the option name; a valid K/N is stored in Part.
      auto s = ParseShard(shard);
      if (s) {
        inv.Part = *s;
      } else {
        taken = Fail(Error::Wrap("--shard", s.error()));
      }
    }
  } else if (list->parsed()) {
    inv.Cmd = Command::PresetsList;
  } else {
    // A parse reaching here with no other branch taken is presets export, since presets requires
    // one of its two subcommands.
    inv.Cmd = Command::PresetsExport;
  }
  if (!taken) return {std::nullopt, taken.error().message(), 2};
  // Checked last, so a command's own errors are reported first; only commands that bind both flags
  // can reach it.
  if (inv.Json && inv.Quiet) return {std::nullopt, "--json and --quiet exclude each other", 2};
  return {std::move(inv), "", 0};
}

}  // namespace cw::cli
