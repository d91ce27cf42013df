// The cause line of a failed run: from error output captured off ffmpeg runs (5.1 as on Debian 12,
// and the later releases' wording), and from failures made here with the real ffmpeg.

#include "ffmpeg/causes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "ffmpeg/executor.hpp"
#include "platform/fs.hpp"
#include "standin/media.hpp"
#include "standin/standin.hpp"

namespace cw::ffmpeg {
namespace {

namespace fs = std::filesystem;

// The cause part of a cause line ("输出磁盘已满" of "输出磁盘已满: 请…"), "" for none: the tests
// say which cause was found, not how it is worded.
std::string causeOf(const std::optional<std::string>& line) {
  // An empty optional gives "", the same value the cases use for "no cause", so finding nothing
  // and expecting nothing compare equal.
  if (!line) return "";
  // The text is cut at the first ':'. With no ':' at all, find returns npos and substr keeps the
  // whole string.
  return line->substr(0, line->find(':'));
}

// Each case hands captured text straight to ExplainFailure, with no ffmpeg run, so it checks the
// table order and the side rules alone. For example, "/v/a.mkv.bak: No such file or directory"
// with output "/v/a.mkv" starts with the output path, but the next character is '.', not ':', so
// sideOf returns Input and the input-missing entry wins.
TEST(ExplainFailure, CapturedErrorOutput) {
  // When output is "", sideOf skips its path test and only its output marks can make a line about
  // the output; "output folder not writable (6 and later)" relies on "Error opening output" for
  // that.
  struct Case {
    const char* name;
    const char* lines;
    const char* output;  // the path the run wrote
    // Cause texts are compared with the part before the first ':' only, through causeOf, never in
    // full.
    const char* cause;   // "" for none
  } cases[] = {
      {"disk full while muxing",
       "frame=    1 fps=0.0 q=0.0 size=       1kB time=00:00:00.00 bitrate=N/A speed=N/A    \r"
       "av_interleaved_write_frame(): No space left on device\n"
       "Error writing trailer of /dev/full: No space left on device\n"
       "Error closing file /dev/full: No space left on device\nConversion failed!",
       "/dev/full", "输出磁盘已满"},
      {"output folder not writable (5.1)",
       "      DURATION        : 00:00:01.000000000\n/v/ro/a.part-1.mkv: Permission denied",
       "/v/ro/a.part-1.mkv", "无法写入输出位置"},
      {"output on a read-only disk (5.1)", "/media/cd/a.mkv: Read-only file system",
       "/media/cd/a.mkv", "无法写入输出位置"},
      {"output folder not writable (6 and later)",
       "[out#0/matroska @ 0x55d1c0] Error opening output /v/ro/a.mkv: Permission denied\n"
       "Error opening output file /v/ro/a.mkv.\nError opening output files: Permission denied",
       "", "无法写入输出位置"},
      {"output folder gone (5.1)",
       "  libpostproc    56.  6.100 / 56.  6.100\n/v/gone/a.mkv: No such file or directory",
       "/v/gone/a.mkv", "输出文件夹不存在"},
      {"input not readable (5.1)", "/v/secret.mkv: Permission denied", "/v/a.mkv",
       "没有读取输入文件的权限"},
      {"input removed (5.1)", "/v/gone.mkv: No such file or directory", "/v/a.mkv",
       "输入文件不存在"},
      {"an input named like the output and more is still an input",
       "/v/a.mkv.bak: No such file or directory", "/v/a.mkv", "输入文件不存在"},
      {"input removed (6 and later)",
       "[in#0 @ 0x5610] Error opening input: No such file or directory\n"
       "Error opening input file /v/gone.mkv.\nError opening input files: No such file or "
       "directory",
       "/v/a.mkv", "输入文件不存在"},
      {"input not media", "/v/notes.mkv: Invalid data found when processing input", "/v/a.mkv",
       "输入文件已损坏或格式无法识别"},
      {"input cut short",
       "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55e4] moov atom not found\n"
       "/v/cut.mp4: Invalid data found when processing input",
       "/v/a.mkv", "输入文件已损坏或格式无法识别"},
      {"odd width for x264",
       "[libx264 @ 0x564e] width not divisible by 2 (161x120)\n"
       "Error initializing output stream 0:0 -- Error while opening encoder for output stream #0:0 "
       "- maybe incorrect parameters such as bit_rate, rate, width or height\nConversion failed!",
       "", "编码器要求宽和高都是偶数"},
      {"odd height for x264", "[libx264 @ 0x564e] height not divisible by 2 (160x121)", "",
       "编码器要求宽和高都是偶数"},
      {"odd width for x265",
       "x265 [error]: Picture width must be an integer multiple of the specified chroma "
       "subsampling\n"
       "[libx265 @ 0x5604] Cannot open libx265 encoder.",
       "", "编码器要求宽和高都是偶数"},
      {"x264 preset unknown",
       "x264 [error]: invalid preset 'nosuch'\n"
       "[libx264 @ 0x5632] Error setting preset/tune nosuch/(null).\n"
       "[libx264 @ 0x5632] Possible presets: ultrafast superfast veryfast faster fast medium slow\n"
       "Error initializing output stream 0:0 -- Error while opening encoder for output stream #0:0 "
       "- maybe incorrect parameters such as bit_rate, rate, width or height",
       "", "编码器不支持所选的预设"},
      {"nvenc or svt-av1 preset unknown",
       "[h264_nvenc @ 0x55f4] Unable to parse option value \"nosuch\"\n"
       "[h264_nvenc @ 0x55f4] Error setting option preset to value nosuch.",
       "", "编码器不支持所选的预设"},
      {"bit rate refused", "[libx264 @ 0x5619] Error setting option b to value 5Q.", "",
       "编码器不接受当前设置"},
      {"encoder refused without saying why",
       "Error initializing output stream 0:0 -- Error while opening encoder for output stream #0:0 "
       "- maybe incorrect parameters such as bit_rate, rate, width or height",
       "", "编码器不接受当前设置"},
      {"nvenc out of sessions",
       "[h264_nvenc @ 0x46d8300] OpenEncodeSessionEx failed: out of memory (10): (no details)\n"
       "Error initializing output stream 0:0 -- Error while opening encoder for output stream #0:0 "
       "- maybe incorrect parameters such as bit_rate, rate, width or height",
       "", "硬件编码器正忙或同时编码的路数已满"},
      {"nvenc out of memory, then no device",
       "[h264_nvenc @ 0x5613] dl_fn->cuda_dl->cuCtxCreate(&ctx->cu_context_internal, 0, cu_device) "
       "failed -> CUDA_ERROR_OUT_OF_MEMORY: out of memory\n"
       "[h264_nvenc @ 0x5613] No NVENC capable devices found",
       "", "硬件编码器正忙或同时编码的路数已满"},
      {"nvenc without its driver", "[h264_nvenc @ 0x55ca] Cannot load libcuda.so.1", "",
       "硬件编码器无法使用"},
      {"nvenc driver key refused",
       "[h264_nvenc @ 0x1b6] OpenEncodeSessionEx failed: incompatible client key (21): (no "
       "details)",
       "", "硬件编码器无法使用"},
      {"nvenc driver too old",
       "[h264_nvenc @ 0x1] Driver does not support the required nvenc API version. Required: 12.0 "
       "Found: 11.1\n[h264_nvenc @ 0x1] The minimum required Nvidia driver for nvenc is 520.56.06 "
       "or newer",
       "", "硬件编码器无法使用"},
      {"qsv without its runtime",
       "[h264_qsv @ 0x556c] Error initializing an internal MFX session: unsupported (-3)", "",
       "硬件编码器无法使用"},
      {"amf without a device",
       "[h264_amf @ 0x5584] AMF failed to initialise on the given Vulkan device: 1.", "",
       "硬件编码器无法使用"},
      {"amf without its runtime", "[h264_amf @ 0xc3fa40] DLL libamfrt64.so.1 failed to open", "",
       "硬件编码器无法使用"},
      {"vaapi without a driver",
       "[AVHWDeviceContext @ 0x55] Failed to initialise VAAPI connection: -1 (unknown libva "
       "error).\n"
       "Device creation failed: -5.",
       "", "硬件编码器无法使用"},
      {"subtitle file gone, not the input",
       "[Parsed_subtitles_0 @ 0x5620] Unable to open /v/a.srt\n"
       "[AVFilterGraph @ 0x5620] Error initializing filter 'subtitles' with args '/v/a.srt'\n"
       "Error reinitializing filters!\n"
       "Failed to inject frame into filter network: No such file or directory",
       "/v/a.mkv", "字幕文件无法读取"},
      {"subtitle file not readable, not the input",
       "[Parsed_subtitles_0 @ 0x5603] Unable to open secret.srt\n"
       "[AVFilterGraph @ 0x5603] Error initializing filter 'subtitles' with args 'secret.srt'\n"
       "Failed to inject frame into filter network: Permission denied",
       "/v/a.mkv", "字幕文件无法读取"},
      {"subtitle in GBK burned, not invalid input",
       "[srt @ 0x5625] Invalid UTF-8 in decoded subtitles text; maybe missing -sub_charenc option\n"
       "[Parsed_subtitles_0 @ 0x5625] Error decoding: Invalid data found when processing input "
       "(ignored)\n"
       "[AVFilterGraph @ 0x5625] Error initializing filter 'subtitles' with args 'gbk.srt'\n"
       "Failed to inject frame into filter network: Invalid data found when processing input",
       "/v/a.mkv", "字幕文件的字符编码无法识别"},
      {"subtitle in GBK added, after a status line",
       "frame=    1 fps=0.0 q=-1.0 size=       1kB time=00:00:00.00 bitrate=N/A speed=   0x    \r"
       "[srt @ 0x55b8] Invalid UTF-8 in decoded subtitles text; maybe missing -sub_charenc option\n"
       "Error while decoding stream #1:0: Invalid data found when processing input",
       "/v/a.mkv", "字幕文件的字符编码无法识别"},
      {"subtitle charset unknown to iconv",
       "[srt @ 0x5567] Unable to open iconv context with input character encoding \"NOSUCH\"\n"
       "[AVFilterGraph @ 0x5567] Error initializing filter 'subtitles' with args "
       "'gbk.srt:charenc=NOSUCH'",
       "/v/a.mkv", "字幕文件的字符编码无法识别"},
      {"unknown encoder", "Unknown encoder 'no_such_encoder'", "/v/a.mkv", ""},
      {"only the last words", "exit status 1\nffmpeg stderr:\nConversion failed!", "/v/a.mkv", ""},
      {"nothing", "", "", ""},
  };
  // Because the case order mirrors the table, several cases only pass if the cause entries stay in
  // their current order. In "subtitle file gone", the last line would read as a missing input, but
  // the subtitles entry comes earlier in the table. In "nvenc out of memory, then no device", the
  // busy entry is listed before the unusable one.
  for (const auto& c : cases) {
    // One TEST loops over every case, so the trace is the only thing that names which case failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(causeOf(ExplainFailure(c.lines, c.output)), c.cause);
  }
}

// The text carries "No space left on device", which is a Side::Any entry, so the default empty
// output is enough. The second check uses text that matches no mark, and WithCause then returns
// the message unchanged.
TEST(ExplainFailure, WithCauseOpensTheMessage) {
  const std::string lines = "exit status 1\nffmpeg stderr:\n/v/a.mkv: No space left on device";
  const std::string message = "转码失败: " + lines;
  EXPECT_EQ(WithCause(message, lines), *ExplainFailure(lines) + "\n" + message);
  EXPECT_EQ(WithCause("转码失败: exit status 1", "exit status 1"), "转码失败: exit status 1");
}

// Failures made with the real ffmpeg; the cause is read from what a failed run's message keeps.
class CauseOfRealFailure : public cw::test::RealMediaSuite<CauseOfRealFailure> {
 public:
  // Each file the suite prepares is built either from ffmpeg arguments (clip.mkv) or from literal
  // content (notes.mkv, gbk.srt). The tests reach these files through In.
  static std::map<std::string, cw::test::Recipe> Recipes() {
    using Args = std::vector<std::string>;
    return {
        {"clip.mkv", {[](cw::test::RealMedia&) {
           // The clip is one second long at 160x120, an even size. Runs that re-encode it with
           // libx264 therefore fail only for what a case changes, never for the clip's own size.
           return Args{"-f",   "lavfi",   "-i",      "testsrc2=s=160x120:r=25:d=1",
                       "-c:v", "libx264", "-preset", "ultrafast"};
         }}},
        {"notes.mkv", "plain text, not a video\n"},
        // "你好世界" in GBK.
        {"gbk.srt", "1\n00:00:00,000 --> 00:00:01,000\n\xc4\xe3\xba\xc3\xca\xc0\xbd\xe7\n\n"},
    };
  }

 protected:
  // The text is in parentheses and matches no cause text, so a run that unexpectedly works fails
  // the check and the failure message shows why.
  static constexpr const char* kWorked = "(ffmpeg did not fail)";

  // The cause of the failure of a real run of ffmpeg with `args`, writing `output`; kWorked
  // when the run did not fail.
  static std::string causeOfRun(std::vector<std::string> args, const std::string& output) {
    // Without -y, ffmpeg would stop to ask before overwriting an existing output, and the run
    // would never reach the write that a case means to fail.
    args.insert(args.begin(), "-y");  // /dev/full is there already
    // Err being set is what marks a failed run. ExplainFailure sees only what FailureText::Of
    // keeps of Output, so a cause is missed if its line does not survive there.
    auto r = Exec()->RunSync(args);
    if (!r.Err) return kWorked;
    return causeOf(ExplainFailure(FailureText::Of(r.Output), output));
  }
  // This path is used for outputs and for files a case expects not to be there; files the suite
  // makes are reached through In instead.
  static std::string inDir(const std::string& name) {
    return platform::PathToUtf8(Media().Dir() / name);
  }
};

// When Ready() is false the test returns at once and checks nothing.
TEST_F(CauseOfRealFailure, EachNamesItsCause) {
  if (!Ready()) return;
  using Args = std::vector<std::string>;
  struct Case {
    const char* name;
    // The arguments are built in a function so that any file setup inside it runs when the case
    // runs, not when the array is built.
    std::function<Args()> args;  // without the output
    std::string output;
    const char* cause;
  } cases[] = {
      // Raw frames fill the write buffer at once, so the writes fail while the run goes on.
      {"full disk",
       [] {
         // "-f matroska" is needed because the output /dev/full has no extension to choose a muxer
         // from.
         return Args{"-f",   "lavfi",    "-i", "testsrc2=s=320x240:d=2",
                     "-c:v", "rawvideo", "-f", "matroska"};
       },
       "/dev/full", "输出磁盘已满"},
      {"removed input",
       [] {
         // The file is copied in and then removed, so the input path is in a real folder but the
         // file itself is gone.
         fs::copy_file(In("clip.mkv"), Media().Dir() / "removed.mkv");
         fs::remove(Media().Dir() / "removed.mkv");
         // The output is a different path, so in ffmpeg 5's "<path>: <reason>" form the error line
         // does not start with it and counts as about an input.
         return Args{"-i", inDir("removed.mkv"), "-c", "copy"};
       },
       inDir("out-removed.mkv"), "输入文件不存在"},
      {"output folder gone",
       [] {
         // The input exists and no-such-dir is never created. The error line starts with the
         // output path followed by ':', so it counts as about the output and the folder-missing
         // entry applies.
         return Args{"-i", In("clip.mkv"), "-c", "copy"};
       },
       inDir("no-such-dir/out.mkv"), "输出文件夹不存在"},
      {"input not media",
       [] {
         // notes.mkv is plain text, which gives "Invalid data found when processing input". With
         // output "-", no line can be taken as being about the output.
         return Args{"-i", In("notes.mkv"), "-f", "null"};
       },
       "-", "输入文件已损坏或格式无法识别"},
      {"odd width in 4:2:0",
       [] {
         // Scaling to a width of 161 in yuv420p gives libx264's "not divisible by 2". That entry
         // wins over the generic "Error while opening encoder" line, which comes later in the
         // table.
         return Args{"-f",       "lavfi",         "-i",   "testsrc2=s=320x240:d=1",
                     "-vf",      "scale=161:120", "-c:v", "libx264",
                     "-pix_fmt", "yuv420p",       "-f",   "null"};
       },
       "-", "编码器要求宽和高都是偶数"},
      {"unknown x264 preset",
       [] {
         // "Error setting preset/tune" picks the preset entry before the encoder-settings entry
         // that the following lines also match.
         return Args{"-i", In("clip.mkv"), "-c:v", "libx264", "-preset", "nosuch", "-f", "null"};
       },
       "-", "编码器不支持所选的预设"},
      {"bit rate x264 cannot read",
       [] { return Args{"-i", In("clip.mkv"), "-c:v", "libx264", "-b:v", "5Q", "-f", "null"}; },
       "-", "编码器不接受当前设置"},
      {"subtitle file gone",
       [] {
         // none.srt is never created. The filter's initialization line wins over the "No such file
         // or directory" line that comes after it.
         return Args{"-i", In("clip.mkv"), "-vf", "subtitles=" + inDir("none.srt"), "-f", "null"};
       },
       "-", "字幕文件无法读取"},
      {"subtitle in GBK burned",
       [] { return Args{"-i", In("clip.mkv"), "-vf", "subtitles=" + In("gbk.srt"), "-f", "null"}; },
       "-", "字幕文件的字符编码无法识别"},
      {"subtitle in GBK added",
       [] {
         // The GBK file is a second input, mapped and written as an srt stream rather than burned
         // in by the filter. The invalid UTF-8 line then comes from decoding that stream, and the
         // charset entry outranks the "Invalid data" line that follows.
         return Args{"-i", In("clip.mkv"), "-i",   In("gbk.srt"), "-map", "0",  "-map",
                     "1",  "-c:v",         "copy", "-c:s",        "srt",  "-f", "matroska"};
       },
       inDir("out-sub.mkv"), "字幕文件的字符编码无法识别"},
  };
  // Each case is run in turn with the output appended after its arguments.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Args args = c.args();
    // The output goes last, as ffmpeg's output file, and is also passed separately so sideOf can
    // compare error lines with it.
    args.push_back(c.output);
    EXPECT_EQ(causeOfRun(args, c.output), c.cause);
  }
}

// The hardware encoders Debian's ffmpeg carries fail on a machine without their hardware; where
// the hardware is there the run works and there is nothing to see.
TEST_F(CauseOfRealFailure, HardwareEncoderWithoutItsHardware) {
  if (!Ready()) return;
  for (const char* encoder : {"h264_nvenc", "h264_qsv"}) {
    SCOPED_TRACE(encoder);
    // With "-f null -", nothing is written, so only opening the encoder can fail.
    std::string cause = causeOfRun({"-i", In("clip.mkv"), "-c:v", encoder, "-f", "null", "-"}, "-");
    // A run that works is accepted too, since the outcome depends on the machine; on failure, the
    // cause found is printed.
    EXPECT_TRUE(cause == kWorked || cause == "硬件编码器无法使用") << cause;
  }
}

TEST_F(CauseOfRealFailure, FilesWithoutPermission) {
  if (!Ready()) return;
#ifdef _WIN32
  GTEST_SKIP() << "permission bits do not keep files out on Windows";
#else
  if (::geteuid() == 0) GTEST_SKIP() << "root reads and writes past permission bits";
  // The read-only folder and the unreadable file are made inside the suite's media folder.
  const fs::path ro = Media().Dir() / "read-only";
  fs::create_directories(ro);
  // With mode 0555 the folder can be entered but no file can be created in it, so opening out.mkv
  // for writing fails with "Permission denied".
  fs::permissions(ro, fs::perms(0555));
  const fs::path secret = Media().Dir() / "secret.mkv";
  fs::copy_file(In("clip.mkv"), secret);
  // With no permission bits at all, opening the file for reading fails.
  fs::permissions(secret, fs::perms::none);
  const std::string out = platform::PathToUtf8(ro / "out.mkv");
  // The error line names out, the same path passed as output, so it is taken as about the output
  // and gives the not-writable entry.
  EXPECT_EQ(causeOfRun({"-i", In("clip.mkv"), "-c", "copy", out}, out), "无法写入输出位置");
  // Here the output o.mkv differs from the path of secret, so the "Permission denied" line is
  // taken as about an input.
  EXPECT_EQ(causeOfRun({"-i", platform::PathToUtf8(secret), "-c", "copy", inDir("o.mkv")},
                       inDir("o.mkv")),
            "没有读取输入文件的权限");
  fs::permissions(ro, fs::perms(0755));  // so the suite's folder can go
#endif
}

}  // namespace
}  // namespace cw::ffmpeg
