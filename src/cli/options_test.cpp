/*
 * Table-driven tests of ParseCommandLine and ParseClock: each command line is split into words and
 * parsed, then either what it sets is checked, or that bad usage yields no Invocation, status 2
 * and one line of text, or that every help request yields usage text and status 0.
 */
#include "cli/options.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace cw::cli {
namespace {

// Splits on single spaces only, skipping the empty pieces that repeated spaces would leave; ""
// gives no words, and the lines hold only the arguments after the program's name.
std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < line.size()) {
    auto sp = line.find(' ', at);
    if (sp == std::string_view::npos) sp = line.size();
    if (sp > at) out.emplace_back(line.substr(at, sp - at));
    at = sp + 1;
  }
  return out;
}

TEST(CliOptions, CommandLinesAndWhatTheySet) {
  const struct {
    const char* line;
    // A null check marks a line that must fail with status 2 instead.
    std::function<void(const Invocation&)> check;
  } cases[] = {
      {"probe a.mkv", [](const Invocation& i) {
         EXPECT_EQ(i.Cmd, Command::Probe);
         EXPECT_EQ(i.File, "a.mkv");
       }},
      {"encode a.mkv -o b.mp4 -c libx265 --crf 20 --encoder-preset slow -s 1280x-1 -r 25 -a libopus "
       "--audio-bitrate 96k -f mkv --start 1:30 --end 100.5 --preset Small --json",
       [](const Invocation& i) {
         EXPECT_EQ(i.Cmd, Command::Encode);
         const JobOptions& j = i.Job;
         EXPECT_EQ(j.Input, "a.mkv");
         EXPECT_EQ(j.Output, "b.mp4");
         EXPECT_EQ(j.Encoder, "libx265");
         EXPECT_EQ(j.Quality, 20);
         EXPECT_EQ(j.EncoderPreset, "slow");
         // -s 1280x-1 splits at 'x', giving a width of 1280 and a height of -1.
         EXPECT_EQ(j.Width, 1280);
         EXPECT_EQ(j.Height, -1);
         EXPECT_EQ(j.FPS, 25.0);
         EXPECT_EQ(j.AudioCodec, "libopus");
         EXPECT_EQ(j.AudioBitrate, "96k");
         EXPECT_EQ(j.Container, "mkv");
         // --start 1:30 is 1*60+30 = 90 seconds.
         EXPECT_EQ(j.Start, 90.0);
         EXPECT_EQ(j.End, 100.5);
         EXPECT_EQ(j.Preset, "Small");
         EXPECT_TRUE(i.Json);
       }},
      {"encode a.mkv --cq 30 -b 8M", nullptr},
      {"encode a.mkv -b 8M", [](const Invocation& i) {
         EXPECT_EQ(i.Job.VideoBitrate, "8M");
         // Only -b was given, so Quality must stay empty even though the --crf holder has its own
         // value of 0.
         EXPECT_FALSE(i.Job.Quality.has_value());
         EXPECT_FALSE(i.Job.Encoder.has_value()) << "unset options leave the preset's values";
       }},
      {"remux a.mkv -f mov --streams 0,2 --add-subtitle s.srt --add-subtitle t.ass --add-audio d.m4a --cut-mode smart",
       [](const Invocation& i) {
         EXPECT_EQ(i.Cmd, Command::Remux);
         EXPECT_EQ(i.Job.Container, "mov");
         EXPECT_EQ(i.Job.Streams, (std::vector<std::int64_t>{0, 2}));
         EXPECT_EQ(i.Job.AddSubtitles, (std::vector<std::string>{"s.srt", "t.ass"}));
         EXPECT_EQ(i.Job.AddAudio, (std::vector<std::string>{"d.m4a"}));
         EXPECT_EQ(i.Job.CutMode, "smart");
       }},
      {"burn a.mkv --subtitle s.srt --subtitle-stream 2 -q", [](const Invocation& i) {
         EXPECT_EQ(i.Cmd, Command::Burn);
         EXPECT_EQ(i.Job.Subtitles, (std::vector<std::string>{"s.srt"}));
         EXPECT_EQ(i.Job.SubtitleStreams, (std::vector<std::int64_t>{2}));
         EXPECT_TRUE(i.Quiet);
       }},
      {"run jobs.json --jobs 3 --shard 2/5 --skip-existing", [](const Invocation& i) {
         EXPECT_EQ(i.Cmd, Command::Run);
         EXPECT_EQ(i.Jobs, 3);
         ASSERT_TRUE(i.Part.has_value());
         // --shard 2/5 gives Index 2 and Count 5 as written.
         EXPECT_EQ(i.Part->Index, 2u);
         EXPECT_EQ(i.Part->Count, 5u);
         EXPECT_TRUE(i.SkipExisting);
       }},
      {"presets list --job remux", [](const Invocation& i) {
         EXPECT_EQ(i.Cmd, Command::PresetsList);
         EXPECT_EQ(i.PresetJob, "remux");
       }},
      {"presets export out.json --job encode --name A --name B", [](const Invocation& i) {
         EXPECT_EQ(i.Cmd, Command::PresetsExport);
         EXPECT_EQ(i.File, "out.json");
         EXPECT_EQ(i.PresetNames, (std::vector<std::string>{"A", "B"}));
       }},
      {"detect", [](const Invocation& i) { EXPECT_EQ(i.Cmd, Command::Detect); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Parsed p = ParseCommandLine(words(c.line));
    // Expected failures must return no Invocation and status 2; their text is checked in the test
    // below.
    if (!c.check) {
      EXPECT_FALSE(p.Run.has_value());
      EXPECT_EQ(p.Exit, 2);
      continue;
    }
    // The parse message is printed on failure, so a valid line that is rejected shows why.
    ASSERT_TRUE(p.Run.has_value()) << p.Text;
    c.check(*p.Run);
  }
}

TEST(CliOptions, BadUsageIsOneLineAndStatusTwo) {
  // Each line trips a different rule: no or unknown command, missing positional or required
  // option, unknown option, CRF outside 0..63 or not a number, size without a separator, 75 in the
  // seconds place, --json with --quiet, an unlisted cut mode, a non-number stream, burn with
  // nothing to draw, and --jobs or --shard out of range or malformed.
  const char* lines[] = {
      "",
      "transcode a.mkv",
      "encode",
      "encode a.mkv --frobnicate",
      "encode a.mkv --crf 70",
      "encode a.mkv --crf twenty",
      "encode a.mkv -s 1280",
      "encode a.mkv --start 1:75",
      "encode a.mkv --json --quiet",
      "remux a.mkv --cut-mode exact",
      "remux a.mkv --streams 0,x",
      "burn a.mkv",
      "run",
      "run j.json --jobs 0",
      "run j.json --shard 6/5",
      "run j.json --shard 0/5",
      "run j.json --shard 1-5",
      "presets",
      "presets export",
      "probe",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    Parsed p = ParseCommandLine(words(line));
    EXPECT_FALSE(p.Run.has_value());
    EXPECT_EQ(p.Exit, 2);
    EXPECT_FALSE(p.Text.empty());
    // CLI11's messages and the custom checks must both keep to one line.
    EXPECT_EQ(p.Text.find('\n'), std::string::npos) << p.Text;
  }
  // The unknown-command message names the word that was typed.
  EXPECT_NE(ParseCommandLine(words("transcode a.mkv")).Text.find("transcode"), std::string::npos);
}

TEST(CliOptions, HelpForEveryCommandIsStatusZero) {
  for (const char* line : {"--help", "probe --help", "detect --help", "encode --help", "remux --help", "burn --help",
                           "run --help", "presets --help", "presets list --help", "presets export --help"}) {
    SCOPED_TRACE(line);
    Parsed p = ParseCommandLine(words(line));
    EXPECT_FALSE(p.Run.has_value());
    EXPECT_EQ(p.Exit, 0);
    // Help goes through app.exit into Text, which contains CLI11's "Usage" line.
    EXPECT_NE(p.Text.find("Usage"), std::string::npos) << p.Text;
  }
  // Per-command help lists that command's own options.
  EXPECT_NE(ParseCommandLine(words("burn --help")).Text.find("--subtitle-stream"), std::string::npos);
  EXPECT_NE(ParseCommandLine(words("run --help")).Text.find("--shard"), std::string::npos);
}

TEST(CliOptions, ClockTexts) {
  const struct {
    const char* text;
    double seconds;  // < 0: refused
  } cases[] = {
      {"0", 0},     {"90", 90},         {"1.5", 1.5},      {"1:30", 90},     {"0:01:30.25", 90.25},
      {"2:00:00", 7200}, {"", -1},      {"1:60", -1},      {"1.5:00", -1},   {"-3", -1},
      {"1:2:3:4", -1}, {"abc", -1},     {"1:", -1},        {"inf", -1},      {"nan", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = ParseClock(c.text);
    if (c.seconds < 0) {
      // The streamed value is only evaluated when the expectation fails, that is when s holds a
      // value.
      EXPECT_FALSE(s.has_value()) << *s;
    } else {
      ASSERT_TRUE(s.has_value()) << s.error().message();
      // EXPECT_DOUBLE_EQ allows for rounding in sums such as 60+30.25.
      EXPECT_DOUBLE_EQ(*s, c.seconds);
    }
  }
}

}  // namespace
}  // namespace cw::cli
