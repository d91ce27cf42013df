/*
 * Check each builder's argument list word for word, without running ffmpeg: each test builds a
 * table of cases, applies each case to settings or stream lists, and compares the whole vector, so
 * any change in the order or spelling of an option fails. File gives the "file:" form every path
 * is expected in. pageDefaults gives the settings that most encode cases start from and edit. The
 * tests cover encodes, stream maps, AVI timestamps, path forms, cuts, frame rate text, quality
 * options, remuxes, burn-ins and filter path escaping.
 */
#include "ffmpeg/args.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ranges>

namespace cw::ffmpeg {
namespace {

using Args = std::vector<std::string>;

// Every input and output path is expected with this prefix, which makes ffmpeg read it as a local
// file even when it starts with "-" or looks like a protocol.
std::string File(std::string_view path) { return "file:" + std::string(path); }

// The encode page's defaults.
EncodeSettings pageDefaults() {
  EncodeSettings s;
  s.VideoCodec = "libx264";
  s.AudioCodec = "aac";
  s.AudioBitrate = "192k";
  s.CRF = 23;
  s.Preset = "medium";
  return s;
}

// Cases that assign a braced list replace every default, so only the fields they name are set; the
// others edit single fields of pageDefaults. A case without a frame rate ends its video part with
// -fps_mode vfr; one with -r does not.
TEST(BuildEncodeArgs, Cases) {
  const std::string in = "C:\\in\\a.mkv", out = "C:\\out\\a.mp4";
  struct Case {
    const char* name;
    std::string hwAccel;
    std::function<void(EncodeSettings&)> edit;  // applied to pageDefaults()
    Args want;
  } cases[] = {
      {"page defaults",
       "",
       [](EncodeSettings&) {},
       {"-y", "-i", File(in), "-c:v", "libx264", "-preset", "medium", "-crf", "23", "-fps_mode", "vfr", "-c:a", "aac", "-b:a",
        "192k", File(out)}},
      {"nvenc with scale, rate and pixel format",
       "cuda",
       [](EncodeSettings& s) {
         // Width 1280 with height 0 becomes scale=1280:-2, leaving ffmpeg to pick an even height;
         // 29.97 goes out as the exact fraction 30000/1001.
         s = {"h264_nvenc", "copy", "", 1280, 0, 29.97, "", "", 28, "p4", "yuv420p", {}};
       },
       {"-y",       "-hwaccel",   "cuda",          "-i",   File(in),
        "-c:v",     "h264_nvenc", "-preset",       "p4",   "-cq",
        "28",       "-vf",        "scale=1280:-2", "-r",   "30000/1001",
        "-pix_fmt", "yuv420p",    "-c:a",          "copy", File(out)}},
      {"deinterlaced before scaling",
       "",
       [](EncodeSettings& s) {
         // yadif comes first in the one -vf chain, so deinterlacing sees the frames at their
         // source size, before the scale.
         s.Deinterlace = true;
         s.Height = 480;
       },
       {"-y", "-i", File(in), "-c:v", "libx264", "-preset", "medium", "-crf", "23", "-vf",
        "yadif,scale=-2:480", "-fps_mode", "vfr", "-c:a", "aac", "-b:a", "192k", File(out)}},
      {"amf with bit rate",
       "d3d11va",
       [](EncodeSettings& s) { s = {"hevc_amf", "aac", "", 0, 720, 0, "5000k", "", 0, "", "", {}}; },
       {"-y", "-hwaccel", "d3d11va", "-i", File(in), "-c:v", "hevc_amf", "-b:v", "5000k", "-vf",
        "scale=-2:720", "-fps_mode", "vfr", "-c:a", "aac", File(out)}},
      {"amf quality wins over bit rate",
       "d3d11va",
       [](EncodeSettings& s) { s = {"hevc_amf", "aac", "", 0, 720, 0, "5000k", "", 20, "", "", {}}; },
       {"-y", "-hwaccel", "d3d11va", "-i", File(in), "-c:v", "hevc_amf", "-qp_i", "20", "-qp_p", "20",
        "-vf", "scale=-2:720", "-fps_mode", "vfr", "-c:a", "aac", File(out)}},
      {"quality follows the hardware encoder",
       "",
       [](EncodeSettings& s) {
         // A hardware encoder takes the place of VideoCodec ("libx264" is still set), and the CRF
         // of 23 goes out as qsv's -global_quality; the empty preset and audio bit rate drop their
         // options.
         s.HWEncoder = "hevc_qsv";
         s.AudioBitrate = "";
         s.Preset = "";
       },
       {"-y", "-i", File(in), "-c:v", "hevc_qsv", "-global_quality", "23", "-fps_mode", "vfr", "-c:a", "aac", File(out)}},
      {"negative quality counts as not set",
       "",
       [](EncodeSettings& s) {
         // A CRF of -1 counts as unset, as 0 does, so the video bit rate "3M" is used instead.
         s.CRF = -1;
         s.VideoBitrate = "3M";
         s.Preset = "";
         s.AudioBitrate = "";
       },
       {"-y", "-i", File(in), "-c:v", "libx264", "-b:v", "3M", "-fps_mode", "vfr", "-c:a", "aac", File(out)}},
      {"neither quality nor bit rate",
       "",
       [](EncodeSettings& s) {
         // With no quality and no bit rate the list has no rate option at all.
         s.CRF = 0;
         s.Preset = "";
         s.AudioBitrate = "";
       },
       {"-y", "-i", File(in), "-c:v", "libx264", "-fps_mode", "vfr", "-c:a", "aac", File(out)}},
      {"negative width keeps the aspect ratio with an even size",
       "",
       [](EncodeSettings& s) { s = {"libx264", "aac", "", -2, 480, 0, "", "", 0, "", "", {}}; },
       {"-y", "-i", File(in), "-c:v", "libx264", "-vf", "scale=-2:480", "-fps_mode", "vfr", "-c:a", "aac", File(out)}},
      {"both sides given",
       "",
       [](EncodeSettings& s) { s = {"libx264", "aac", "", 1920, 1080, 0, "", "", 0, "", "", {}}; },
       {"-y", "-i", File(in), "-c:v", "libx264", "-vf", "scale=1920:1080", "-fps_mode", "vfr", "-c:a", "aac", File(out)}},
      {"accelerator with a software encoder",
       "cuda",
       [](EncodeSettings& s) { s = {"libx264", "aac", "", 0, 0, 0, "", "", 0, "", "", {}}; },
       {"-y", "-hwaccel", "cuda", "-i", File(in), "-c:v", "libx264", "-fps_mode", "vfr", "-c:a", "aac", File(out)}},
      {"vaapi: device first, upload after the scale, no preset or pixel format",
       "vaapi",
       [](EncodeSettings& s) {
         // For VAAPI the device comes before -hwaccel and the input, the preset "medium" and pixel
         // format are dropped, the upload follows the scale in the chain, and 25 fps is written as
         // "25.00".
         s = {"h264_vaapi", "aac", "", 1280, 0, 25, "", "", 24, "medium", "yuv420p", {}};
       },
       {"-y", "-vaapi_device", "/dev/dri/renderD128", "-hwaccel", "vaapi", "-i", File(in), "-c:v",
        "h264_vaapi", "-global_quality", "24", "-vf", "scale=1280:-2,format=nv12,hwupload", "-r",
        "25.00", "-c:a", "aac", File(out)}},
      {"vaapi as the hardware encoder, bit rate, no scale",
       "",
       [](EncodeSettings& s) {
         // A VAAPI hardware encoder without an accelerator still gets the device, and with no
         // scale the chain is the upload alone.
         s = {"libx264", "copy", "av1_vaapi", 0, 0, 0, "4M", "", 0, "", "", {}};
       },
       {"-y", "-vaapi_device", "/dev/dri/renderD128", "-i", File(in), "-c:v", "av1_vaapi", "-b:v", "4M",
        "-vf", "format=nv12,hwupload", "-fps_mode", "vfr", "-c:a", "copy", File(out)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EncodeSettings s = pageDefaults();
    c.edit(s);
    EXPECT_EQ(BuildEncodeArgs(in, out, c.hwAccel, s), c.want);
  }
}

// The maps an encode or burn-in writes for the input's streams, after the encoders' options.
TEST(BuildEncodeArgs, MapsEveryStreamTheContainerHolds) {
  // One stream of each kind that the containers treat differently: video, two audio, text and
  // bitmap subtitles, a font and data.
  const std::vector<InputStream> film = {
      {0, "video", "h264", false},     {1, "audio", "aac", false},      {2, "audio", "ac3", false},
      {3, "subtitle", "subrip", false}, {4, "subtitle", "hdmv_pgs_subtitle", false},
      {5, "attachment", "ttf", false}, {6, "data", "bin_data", false},
  };
  // An audio file whose only video stream is a cover picture.
  const std::vector<InputStream> song = {{0, "audio", "flac", false}, {1, "video", "mjpeg", true}};
  // Metadata and chapters are mapped after the streams and just before the output.
  const Args keep{"-map_metadata", "0", "-map_chapters", "0"};
  auto join = [](std::initializer_list<Args> parts) {
    Args out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // The video options, vfr and audio options as they come from pageDefaults; each case's maps
  // follow them.
  const Args x264{"-c:v", "libx264", "-preset", "medium", "-crf", "23"};
  const Args vfr{"-fps_mode", "vfr"};
  const Args aac{"-c:a", "aac", "-b:a", "192k"};
  struct Case {
    const char* name;
    std::string output;
    std::vector<InputStream> streams;
    std::function<void(EncodeSettings&)> edit;
    Args want;  // after "-y -i in"
  } cases[] = {
      {"mkv holds every track and the font, not the data",
       "o.mkv", film, [](EncodeSettings&) {},
       join({x264, vfr, aac,
             {"-map", "0:0", "-map", "0:1", "-map", "0:2", "-map", "0:3", "-map", "0:4", "-map",
              "0:5", "-c:s", "copy", "-c:t", "copy"},
             keep, {File("o.mkv")}})},
      {"mp4: text subtitles converted, bitmaps and fonts left out",
       "o.mp4", film, [](EncodeSettings&) {},
       join({x264, vfr, aac,
             {"-map", "0:0", "-map", "0:1", "-map", "0:2", "-map", "0:3", "-c:s", "copy",
              "-c:s:0", "mov_text"},
             keep, {File("o.mp4")}})},
      {"only the chosen streams, in input order",
       "o.mkv", film, [](EncodeSettings& s) { s.MapStreams = std::vector<std::int64_t>{2, 0}; },
       join({x264, vfr, aac, {"-map", "0:0", "-map", "0:2"}, keep, {File("o.mkv")}})},
      {"an empty choice is every stream",
       "o.ts", film, [](EncodeSettings& s) { s.MapStreams = std::vector<std::int64_t>{}; },
       join({x264, vfr, aac, {"-map", "0:0", "-map", "0:1", "-map", "0:2"}, keep, {File("o.ts")}})},
      {"a cover is copied as one, with no video options",
       "o.m4a", song, [](EncodeSettings& s) { s.Width = 640; },
       join({x264, aac,
             {"-map", "0:0", "-map", "0:1", "-c:v:0", "copy", "-disposition:v:0", "attached_pic"},
             keep, {File("o.m4a")}})},
      {"mp4 keeps the cover; video options go to the encoded stream only",
       "o.mp4", {{0, "video", "h264", false}, {1, "audio", "aac", false}, {2, "video", "png", true}},
       [](EncodeSettings& s) {
         // The size and rate go out per stream (-filter:v:0, -r:v:0) so the cover, output video 1,
         // is copied untouched.
         s.Width = 640;
         s.FPS = 25;
       },
       join({x264, {"-filter:v:0", "scale=640:-2", "-r:v:0", "25.00"}, aac,
             {"-map", "0:0", "-map", "0:1", "-map", "0:2", "-c:v:1", "copy", "-disposition:v:1",
              "attached_pic"},
             keep, {File("o.mp4")}})},
      {"mkv leaves a cover out", "o.mkv", song, [](EncodeSettings&) {},
       join({x264, aac, {"-map", "0:0"}, keep, {File("o.mkv")}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EncodeSettings s = pageDefaults();
    c.edit(s);
    // Each case's arguments come after "-y -i file:in", so the maps follow all the encoder
    // options.
    EXPECT_EQ(BuildEncodeArgs("in", c.output, "", s, c.streams), join({{"-y", "-i", File("in")}, c.want}));
  }
  // The same maps follow a burn-in's encoder options.
  EXPECT_EQ(BuildSubtitleArgs("in", "o.mkv", {}, "", pageDefaults(), {}, PathStyle::Posix, song),
            join({{"-y", "-i", File("in")}, x264, aac, {"-map", "0:0"}, keep, {File("o.mkv")}}));
}

// Both spellings get the flag, so the extension is compared without regard to case.
TEST(BuildEncodeArgs, AviInputGetsGeneratedTimestamps) {
  for (const auto& in : {"a.avi", "B.AVI"}) {
    SCOPED_TRACE(in);
    // -fflags +genpts is an input option, so it stands before -i.
    Args head{"-y", "-fflags", "+genpts", "-i", File(in)};
    // Only the first five arguments are compared; the rest of each list is checked elsewhere.
    EXPECT_TRUE(std::ranges::equal(head, BuildEncodeArgs(in, "o.mp4", "", {}) | std::views::take(5)));
    EXPECT_TRUE(std::ranges::equal(
        head, BuildRemuxArgs(in, "o.mkv", "", "mkv", {}, {}, {}) | std::views::take(5)));
  }
}

// Names that ffmpeg would otherwise read as an option, standard input or a protocol.
TEST(BuildArgs, EveryPathIsALocalFile) {
  // Each name would mean something else to ffmpeg if passed bare: an option, standard input, a
  // pipe, a network protocol, a concatenation.
  for (const std::string odd : {"-rel.mkv", "-", "pipe:1", "http://host/a.mkv", "concat:a|b"}) {
    SCOPED_TRACE(odd);
    const std::string out = odd + ".mp4";
    const Args encode = BuildEncodeArgs(odd, out, "", {});
    const Args remux = BuildRemuxArgs(odd, out, "", "mp4", {}, {odd}, {odd});
    const Args burn = BuildSubtitleArgs(odd, out, {{"external", 0, odd, "", 0, 0}}, "", {}, {},
                                        PathStyle::Posix);
    for (const Args* args : {&encode, &remux, &burn}) {
      for (std::size_t i = 0; i < args->size(); ++i) {
        const std::string& a = (*args)[i];
        // The argument after each -i must be the prefixed path.
        if (i > 0 && (*args)[i - 1] == "-i") {
          EXPECT_EQ(a, File(odd));
        }
        // The bare name and the bare output must appear nowhere in any list.
        EXPECT_NE(a, odd);
        EXPECT_NE(a, out);
      }
      EXPECT_EQ(args->back(), File(out));
    }
    // Inside the filter the path also carries "file:", with its colon escaped as "\:" like any
    // other colon in the filter.
    EXPECT_NE(std::find(burn.begin(), burn.end(),
                        "subtitles='file\\:" + escapeFilterPath(odd, PathStyle::Posix) + "'"),
              burn.end());
  }
}

// Where a cut's options stand decides what they mean: -ss before an input seeks in it, -t
// before the output ends it.
TEST(BuildArgs, CutsSeekEveryInputAndEndTheOutput) {
  // Start 5 s and end 9.5 s give -ss 5.000000 and a length of 9.5 - 5 = 4.5 s, written -t
  // 4.500000; an end of 0 gives no -t, a start of 0 gives no -ss.
  const Cut cut{5, 9.5, ""};
  const std::vector<InputStream> streams{{0, "video", "h264", false}, {1, "audio", "aac", false},
                                         {2, "subtitle", "subrip", false}};
  // The lists are joined with spaces so that each case is written as one readable line.
  auto text = [](const Args& a) { return fmt::format("{}", fmt::join(a, " ")); };
  EncodeSettings enc;
  enc.VideoCodec = "libx264";
  enc.AudioCodec = "aac";
  struct Case {
    const char* name;
    Args args;
    std::string want;
  } cases[] = {
      {"encode", BuildEncodeArgs("in.mkv", "o.mkv", "", enc, {}, cut),
       "-y -ss 5.000000 -i file:in.mkv -c:v libx264 -fps_mode vfr -c:a aac -t 4.500000 file:o.mkv"},
      {"encode to the end", BuildEncodeArgs("in.mkv", "o.mkv", "", enc, {}, Cut{5, 0, ""}),
       "-y -ss 5.000000 -i file:in.mkv -c:v libx264 -fps_mode vfr -c:a aac file:o.mkv"},
      {"encode without a start", BuildEncodeArgs("in.mkv", "o.mkv", "", enc, {}, Cut{0, 3, ""}),
       "-y -i file:in.mkv -c:v libx264 -fps_mode vfr -c:a aac -t 3.000000 file:o.mkv"},
      {"fast remux with added files",
       BuildRemuxArgs("in.mkv", "o.mkv", "", "mkv", {}, {"a.srt"}, {"b.m4a"}, {}, streams, cut),
       "-y -ss 5.000000 -i file:in.mkv -ss 5.000000 -i file:a.srt -ss 5.000000 -i file:b.m4a "
       "-map 0 -map 1:s -map 2:a -c copy -avoid_negative_ts make_zero -map_metadata 0 "
       "-map_chapters 0 -t 4.500000 file:o.mkv"},
      {"smart remux", BuildRemuxArgs("in.mkv", "o.mkv", "", "mkv", {}, {}, {}, {}, streams, cut,
                                     "/w/video.mkv"),
       "-y -ss 5.000000 -t 4.500000 -i file:in.mkv -i file:/w/video.mkv -map 1:v:0 -map 0:1 "
       "-map 0:2 -c copy -copypriorss 0 -map_metadata 0 -map_chapters 0 file:o.mkv"},
      {"smart remux of chosen streams",
       BuildRemuxArgs("in.mkv", "o.mkv", "", "mkv", {1, 0}, {}, {}, {}, streams, cut, "/w/v.mkv"),
       "-y -ss 5.000000 -t 4.500000 -i file:in.mkv -i file:/w/v.mkv -map 0:1 -map 1:v:0 -c copy "
       "-copypriorss 0 -map_metadata 0 -map_chapters 0 file:o.mkv"},
      {"burn-in on the file's clock",
       BuildSubtitleArgs("in.mkv", "o.mkv", {{"external", 0, "s.ass", "", 0, 0}}, "", enc, {},
                         PathStyle::Posix, {}, cut),
       "-y -ss 5.000000 -i file:in.mkv -vf setpts=PTS+5.000000/TB,subtitles='file\\:s.ass',"
       "setpts=PTS-5.000000/TB -fps_mode vfr -c:v libx264 -c:a aac -t 4.500000 file:o.mkv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text(c.args), c.want);
  }
}

// A rate of 0 or less writes no -r. Rates near the NTSC ones become fractions; others keep two
// decimals: 24.375 is exact in binary and rounds half to even to 24.38, while 1.005 is stored just
// below 1.005 and so gives 1.00. 119.88 is not matched to a fraction.
TEST(BuildEncodeArgs, FrameRateText) {
  struct Case {
    double fps;
    const char* want;  // nullptr: no "-r"
  } cases[] = {
      {0, nullptr},          {-25, nullptr},         {25, "25.00"},
      {30, "30.00"},         {23.976, "24000/1001"}, {23.98, "24000/1001"},
      {29.97, "30000/1001"}, {59.94, "60000/1001"},  {24.125, "24.12"},  // exact half to even
      {24.375, "24.38"},     {1.005, "1.00"},        {119.88, "119.88"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fps);
    EncodeSettings s;
    s.FPS = c.fps;
    Args args = BuildEncodeArgs("in", "out", "", s);
    auto r = std::find(args.begin(), args.end(), "-r");
    if (c.want == nullptr) {
      EXPECT_EQ(r, args.end());
    } else {
      ASSERT_NE(r, args.end());
      EXPECT_EQ(*(r + 1), c.want);
    }
  }
}

// The upper-case names show that the encoder name is matched without regard to case.
TEST(QualityArg, ChoosesTheOptionByEncoderName) {
  struct Case {
    const char* encoder;
    Args want;
  } cases[] = {
      {"h264_nvenc", {"-cq", "7"}},
      {"AV1_NVENC", {"-cq", "7"}},
      {"hevc_qsv", {"-global_quality", "7"}},
      {"hevc_vaapi", {"-global_quality", "7"}},
      {"av1_amf", {"-qp_i", "7", "-qp_p", "7"}},
      {"H264_AMF", {"-qp_i", "7", "-qp_p", "7"}},
      {"nvenc_qsv_amf", {"-cq", "7"}},  // first test wins
      {"libx265", {"-crf", "7"}},
      {"libsvtav1", {"-crf", "7"}},
      {"", {"-crf", "7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoder);
    EXPECT_EQ(qualityArg(c.encoder, 7), c.want);
  }
  EXPECT_EQ(qualityArg("libx264", 99), (Args{"-crf", "99"}));  // range is the encoder's business
}

// Without a choice the main input is mapped whole with "-map 0"; each subtitle file is mapped as
// "N:s" and each audio file as "N:a", N counting only the files that are non-empty.
TEST(BuildRemuxArgs, Cases) {
  const std::string in = "D:\\v\\in.mkv";
  struct Case {
    const char* name;
    std::string hwAccel, format, output;
    std::vector<std::int64_t> map;
    Args subs, audios;
    SubCharsets charsets;
    std::vector<InputStream> streams;
    Args want;
  } cases[] = {
      {"chosen streams, one subtitle and one audio file",
       "",
       "mkv",
       "D:\\v\\out.mkv",
       {0, 1, 3},
       {"D:\\s\\en.srt"},
       {"D:\\a\\dub.m4a"},
       {},
       {},
       {"-y",
        "-i",
        File(in),
        "-i",
        File("D:\\s\\en.srt"),
        "-i",
        File("D:\\a\\dub.m4a"),
        "-map",
        "0:0",
        "-map",
        "0:1",
        "-map",
        "0:3",
        "-map",
        "1:s",
        "-map",
        "2:a",
        "-c",
        "copy",
        File("D:\\v\\out.mkv")}},
      {"every stream into mp4 with two subtitle files",
       "cuda",
       "mp4",
       "D:\\v\\out.mp4",
       {},
       {"D:\\s\\en.srt", "D:\\s\\fr.srt"},
       {},
       {},
       {},
       {"-y",
        "-hwaccel",
        "cuda",
        "-i",
        File(in),
        "-i",
        File("D:\\s\\en.srt"),
        "-i",
        File("D:\\s\\fr.srt"),
        "-map",
        "0",
        "-map",
        "1:s",
        "-map",
        "2:s",
        "-c",
        "copy",
        "-c:s",
        "mov_text",
        File("D:\\v\\out.mp4")}},
      {"reordered streams, no files",
       "",
       "ts",
       "D:\\v\\out.ts",
       {2, 0},
       {},
       {},
       {},
       {},
       {"-y", "-i", File(in), "-map", "0:2", "-map", "0:0", "-c", "copy", File("D:\\v\\out.ts")}},
      {"nothing chosen",
       "",
       "mkv",
       "o.mkv",
       {},
       {},
       {},
       {},
       {},
       {"-y", "-i", File(in), "-map", "0", "-c", "copy", File("o.mkv")}},
      {"two audio files",
       "",
       "mkv",
       "o.mkv",
       {},
       {},
       {"a1.m4a", "a2.m4a"},
       {},
       {},
       {"-y", "-i", File(in), "-i", File("a1.m4a"), "-i", File("a2.m4a"), "-map", "0", "-map", "1:a", "-map", "2:a",
        "-c", "copy", File("o.mkv")}},
      {"one subtitle and two audio files",
       "",
       "mkv",
       "o.mkv",
       {},
       {"s.srt"},
       {"a1.m4a", "a2.m4a"},
       {},
       {},
       {"-y", "-i",   File(in),    "-i",   File("s.srt"), "-i",   File("a1.m4a"), "-i", File("a2.m4a"), "-map",
        "0",  "-map", "1:s", "-map", "2:a",   "-map", "3:a",    "-c", "copy",   File("o.mkv")}},
      {"empty entries take no input number",
       "",
       "mkv",
       "o.mkv",
       {},
       {"s1.srt", "", "s2.srt"},
       {"", "a.m4a"},
       {},
       {},
       {"-y", "-i",   File(in),    "-i",   File("s1.srt"), "-i",   File("s2.srt"), "-i", File("a.m4a"), "-map",
        "0",  "-map", "1:s", "-map", "2:s",    "-map", "3:a",    "-c", "copy",  File("o.mkv")}},
      {"the input's own text subtitles become mov_text in mp4",
       "",
       "mp4",
       "o.mp4",
       {0, 2},
       {},
       {},
       {},
       {{0, "video", "h264"}, {1, "audio", "aac"}, {2, "subtitle", "subrip"}},
       {"-y", "-i", File(in), "-map", "0:0", "-map", "0:2", "-c", "copy", "-c:s", "mov_text", File("o.mp4")}},
      {"mov_text becomes srt in mkv, by its output position",
       "",
       "mkv",
       "o.mkv",
       {2, 0},
       {},
       {},
       {},
       {{0, "video", "h264"}, {2, "subtitle", "mov_text"}},
       {"-y", "-i", File(in), "-map", "0:2", "-map", "0:0", "-c", "copy", "-c:0", "srt", File("o.mkv")}},
      {"text subtitles become webvtt in webm",
       "",
       "webm",
       "o.webm",
       {},
       {"s.srt"},
       {},
       {},
       {{0, "video", "vp9"}, {1, "subtitle", "ass"}},
       {"-y", "-i", File(in), "-i", File("s.srt"), "-map", "0", "-map", "1:s", "-c", "copy", "-c:s", "webvtt",
        File("o.webm")}},
      {"every stream of a known input: added charset file follows them",
       "",
       "mkv",
       "o.mkv",
       {},
       {"g.srt"},
       {},
       {{"g.srt", "GBK"}},
       {{0, "video", "h264"}, {1, "audio", "aac"}, {2, "attachment", "ttf"}},
       {"-y", "-i", File(in), "-sub_charenc", "GBK", "-i", File("g.srt"), "-map", "0", "-map", "1:s", "-c",
        "copy", "-c:3", "srt", File("o.mkv")}},
      {"mov needs mov_text as much as mp4",
       "",
       "mov",
       "o.mov",
       {},
       {"s.srt"},
       {},
       {},
       {},
       {"-y", "-i", File(in), "-i", File("s.srt"), "-map", "0", "-map", "1:s", "-c", "copy", "-c:s", "mov_text",
        File("o.mov")}},
      {"format test is exact",
       "",
       "MP4",
       "o.mp4",
       {},
       {"s.srt"},
       {},
       {},
       {},
       {"-y", "-i", File(in), "-i", File("s.srt"), "-map", "0", "-map", "1:s", "-c", "copy", File("o.mp4")}},
      {"mp4 without subtitle files",
       "",
       "mp4",
       "o.mp4",
       {},
       {""},
       {},
       {},
       {},
       {"-y", "-i", File(in), "-map", "0", "-c", "copy", File("o.mp4")}},
      {"a stream mapped twice",
       "",
       "mkv",
       "o.mkv",
       {1, 1},
       {},
       {},
       {},
       {},
       {"-y", "-i", File(in), "-map", "0:1", "-map", "0:1", "-c", "copy", File("o.mkv")}},
      {"charsets: re-read and converted after every input stream",
       "",
       "mkv",
       "o.mkv",
       {},
       {"gbk.srt", "utf8.srt", "big5.ASS"},
       {"a.m4a"},
       {{"gbk.srt", "GBK"}, {"big5.ASS", "BIG5"}, {"unused.srt", "GBK"}},
       {{0, "video", "h264"}, {1, "audio", "aac"}, {2, "audio", "ac3"}},
       {"-y",       "-i",   File(in),         "-sub_charenc", "GBK",  "-i",
        File("gbk.srt"),  "-i",   File("utf8.srt"), "-sub_charenc", "BIG5", "-i",
        File("big5.ASS"), "-i",   File("a.m4a"),    "-map",         "0",    "-map",
        "1:s",      "-map", "2:s",      "-map",         "3:s",  "-map",
        "4:a",      "-c",   "copy",     "-c:3",         "srt",  "-c:5",
        "ass",      File("o.mkv")}},
      {"charsets: after the chosen streams",
       "",
       "mkv",
       "o.mkv",
       {0, 2},
       {"", "u.srt", "g.srt"},
       {},
       {{"g.srt", "GB18030"}},
       {},
       {"-y",    "-i",   File(in),     "-i",   File("u.srt"), "-sub_charenc", "GB18030", "-i",
        File("g.srt"), "-map", "0:0",  "-map", "0:2",   "-map",         "1:s",     "-map",
        "2:s",   "-c",   "copy", "-c:3", "srt",   File("o.mkv")}},
      {"charsets: mov_text already converts",
       "",
       "mp4",
       "o.mp4",
       {},
       {"g.srt"},
       {},
       {{"g.srt", "GBK"}},
       {},
       {"-y", "-i", File(in), "-sub_charenc", "GBK", "-i", File("g.srt"), "-map", "0", "-map", "1:s", "-c",
        "copy", "-c:s", "mov_text", File("o.mp4")}},
      {"charsets: an empty name is no charset",
       "",
       "mkv",
       "o.mkv",
       {},
       {"g.srt"},
       {},
       {{"g.srt", ""}},
       {},
       {"-y", "-i", File(in), "-i", File("g.srt"), "-map", "0", "-map", "1:s", "-c", "copy", File("o.mkv")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Chapters and tags, creation_time too, are always kept.
    Args want = c.want;
    // The two metadata options go in just before the output path, the last argument.
    want.insert(want.end() - 1, {"-map_metadata", "0", "-map_chapters", "0"});
    EXPECT_EQ(BuildRemuxArgs(in, c.output, c.hwAccel, c.format, c.map, c.subs, c.audios, c.charsets,
                             c.streams),
              want);
  }
}

// Windows style is passed, so backslashes become slashes and each drive colon is escaped.
// force_style gets Alignment and MarginV only when they are above 0. The burn-in tail puts
// -fps_mode vfr before the video encoder.
TEST(BuildSubtitleArgs, Cases) {
  EncodeSettings x264{"libx264", "copy", "", 0, 0, 0, "", "", 23, "medium", "", {}};
  EncodeSettings nvenc{"hevc_nvenc", "aac", "", 0, 0, 0, "", "128k", 24, "p5", "", {}};
  EncodeSettings x264Sized = x264;
  // Width, rate and pixel format here are expected to leave the burn-in list unchanged.
  x264Sized.Width = 1280;
  x264Sized.FPS = 25;
  x264Sized.PixelFormat = "yuv420p";
  const std::string in = "D:\\v\\ep1.mkv", out = "D:\\v\\ep1_burn.mp4";
  const Args tail{"-fps_mode", "vfr", "-c:v", "libx264", "-preset", "medium", "-crf", "23", "-c:a", "copy", File(out)};
  auto with = [&](Args head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  struct Case {
    const char* name;
    std::vector<SubTrack> subs;
    std::string hwAccel;
    EncodeSettings settings;
    SubCharsets charsets;
    Args want;
  } cases[] = {
      {"two files, one styled, chained in order",
       {{"external", 0, "D:\\subs\\ep1.ass", "", 2, 30},
        {"external", 0, "D:\\v\\ep1_burn.mp4.sub_1_tmp.srt", "", 0, 0}},
       "cuda",
       x264,
       {},
       with({"-y", "-i", File(in), "-vf",
             "subtitles='file\\:D\\:/subs/ep1.ass':force_style='Alignment=2,MarginV=30',"
             "subtitles='file\\:D\\:/v/ep1_burn.mp4.sub_1_tmp.srt'"})},
      {"margin only, nvenc",
       {{"external", 0, "C:\\s\\a.srt", "", 0, 40}},
       "",
       nvenc,
       {},
       {"-y", "-i", File(in), "-vf", "subtitles='file\\:C\\:/s/a.srt':force_style='MarginV=40'", "-fps_mode",
        "vfr", "-c:v",
        "hevc_nvenc", "-preset", "p5", "-cq", "24", "-c:a", "aac", "-b:a", "128k", File(out)}},
      {"an entry without a file adds nothing",
       {{"external", 0, "", "", 2, 30}},
       "",
       x264,
       {},
       with({"-y", "-i", File(in)})},
      {"an internal entry never rewritten adds nothing",
       {{"internal", 3, "", "", 2, 0}},
       "",
       x264,
       {},
       with({"-y", "-i", File(in)})},
      {"no entries", {}, "", x264, {}, with({"-y", "-i", File(in)})},
      {"alignment only",
       {{"external", 0, "C:\\a.srt", "", 6, 0}},
       "",
       x264,
       {},
       with({"-y", "-i", File(in), "-vf", "subtitles='file\\:C\\:/a.srt':force_style='Alignment=6'"})},
      {"negative style values are not set",
       {{"external", 0, "C:\\a.srt", "", -1, -5}},
       "",
       x264,
       {},
       with({"-y", "-i", File(in), "-vf", "subtitles='file\\:C\\:/a.srt'"})},
      {"accelerator, size, rate and pixel format are not read",
       {{"external", 0, "C:\\a.srt", "", 0, 0}},
       "cuda",
       x264Sized,
       {},
       with({"-y", "-i", File(in), "-vf", "subtitles='file\\:C\\:/a.srt'"})},
      {"vaapi: device first, the upload after the subtitles",
       {{"external", 0, "C:\\a.srt", "", 0, 0}},
       "vaapi",
       EncodeSettings{"hevc_vaapi", "copy", "", 0, 0, 0, "", "", 23, "medium", "", {}},
       {},
       {"-y", "-vaapi_device", "/dev/dri/renderD128", "-i", File(in), "-vf",
        "subtitles='file\\:C\\:/a.srt',format=nv12,hwupload", "-fps_mode", "vfr", "-c:v", "hevc_vaapi", "-global_quality",
        "23", "-c:a", "copy", File(out)}},
      {"a file in another charset",
       {{"external", 0, "C:\\g.srt", "", 2, 0}, {"external", 0, "C:\\u.srt", "", 0, 0}},
       "",
       x264,
       {{"C:\\g.srt", "GBK"}},
       with({"-y", "-i", File(in), "-vf",
             "subtitles='file\\:C\\:/g.srt':charenc='GBK':force_style='Alignment=2',"
             "subtitles='file\\:C\\:/u.srt'"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        BuildSubtitleArgs(in, out, c.subs, c.hwAccel, c.settings, c.charsets, PathStyle::Windows),
        c.want);
  }
}

// Windows turns each backslash into a slash, so a doubled one gives "//", while POSIX doubles a
// backslash. A quote becomes \'\'' and white space at either end, a tab or newline too, gets a
// backslash; inner spaces and the other marks stay as they are.
TEST(EscapeFilterPath, BothStyles) {
  struct Case {
    PathStyle style;
    const char* in;
    const char* want;
  } cases[] = {
      {PathStyle::Windows, "D:\\subs\\ep1.ass", "D\\:/subs/ep1.ass"},
      {PathStyle::Windows, "C:\\subs\\Director's Cut.srt", "C\\:/subs/Director\\'\\''s Cut.srt"},
      {PathStyle::Windows, "C:\\a:b\\c:d\\\\e", "C\\:/a\\:b/c\\:d//e"},
      {PathStyle::Windows, "C:\\k=v\\x=.srt", "C\\:/k\\=v/x\\=.srt"},
      {PathStyle::Posix, "/s/a\\b.srt", "/s/a\\\\b.srt"},
      {PathStyle::Posix, "/t/a:b=c'd\\e", "/t/a\\:b\\=c\\'\\''d\\\\e"},
      {PathStyle::Posix, "/t/''", "/t/\\'\\''\\'\\''"},
      {PathStyle::Posix, "/t/ ,[];%字幕.srt", "/t/ ,[];%字幕.srt"},
      {PathStyle::Windows, "", ""},
      {PathStyle::Posix, "/t/a.srt ", "/t/a.srt\\ "},
      {PathStyle::Posix, " \ta b\t\n", "\\ \\\ta b\\\t\\\n"},
      {PathStyle::Windows, "C:\\x\\a.srt\\ ", "C\\:/x/a.srt/\\ "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(escapeFilterPath(c.in, c.style), c.want);
  }
  // Without a style argument the host's style applies, so the expected text depends on the
  // platform the test runs on.
  EXPECT_EQ(escapeFilterPath("a\\b"), kHostPathStyle == PathStyle::Posix ? "a\\\\b" : "a/b");
}

}  // namespace
}  // namespace cw::ffmpeg
