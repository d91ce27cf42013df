// DetectGPUs through the real process runner: a stand-in ffmpeg where the output or the exit
// code matters, the machine's own ffmpeg and sysfs for one run as the program does it.
#include <gtest/gtest.h>

#include <fstream>

#include "common/log.hpp"
#include "common/text.hpp"
#include "gpu/gpu.hpp"
#include "standin/standin.hpp"

// The fixture trees are read by the Linux sources, which only the Linux build has.
#ifndef _WIN32
#include "gpu/linux_sources.hpp"

namespace cw::gpu {
namespace {

// Builds the path of a file under the gpu fixtures, rooted at CW_FIXTURES_DIR from the build;
// `rel` is appended as given after "/gpu/".
std::string fixturePath(const std::string& rel) {
  return std::string(CW_FIXTURES_DIR) + "/gpu/" + rel;
}

// Flattens each entry into one line, "Name/Vendor(guessed): enc=1 enc=0 ...", so a whole detection
// result is checked with one vector equality, order included; an entry without encoders ends at
// the colon, as "Unknown GPU/unknown:" does.
std::vector<std::string> summary(const std::vector<GPUInfo>& infos) {
  std::vector<std::string> out;
  for (const auto& i : infos) {
    std::string s = i.Name + "/" + i.Vendor + (i.Guessed ? "(guessed)" : "") + ":";
    for (const auto& e : i.Encoders) s += " " + e.Name + "=" + (e.Available ? "1" : "0");
    out.push_back(s);
  }
  return out;
}

// Reads the file whole in binary mode; a file that was never written yields an empty string, so it
// counts as zero runs below.
std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts lines exactly equal to `line`; the argsfile holds one argument a line, so this counts the
// runs that passed that argument.
long count(const std::string& text, const std::string& line) {
  long n = 0;
  for (const auto& l : text::SplitLines(text)) n += l == line;
  return n;
}

// Each case scripts the tool and points the Linux sources at a sysfs fixture tree. It then checks
// the summary lines, the number of listing and try runs, and whether the listing failure was
// logged.
TEST(DetectGPUsProcess, StandinFFmpegOverFixtureTrees) {
  // This listing file answers every "-encoders" run; cases append further rules after it, such as
  // a refusing try or a nonzero exit.
  const std::string winListing =
      "when-arg -encoders outfile " + fixturePath("windows/encoders_windows_6x_full_build.txt") + "\n";
  struct Case {
    const char* name;
    std::string script;  // empty: no executor
    std::string tree;
    std::vector<std::string> want;
    int listings;  // runs of "-encoders"
    int tries;     // runs with "-frames:v"
    std::string failLog;  // the listing failure line, when one is expected
  } cases[] = {
      {"adapters from the tree, full listing, every try works", winListing, "nvidia_intel",
       {"Intel Corporation AlderLake-S GT1/intel: h264_qsv=1 hevc_qsv=1 av1_qsv=1 h264_vaapi=0 "
        "hevc_vaapi=0 av1_vaapi=0",
        "NVIDIA Corporation GA106 [GeForce RTX 3060 Lite Hash Rate]/nvidia: h264_nvenc=1 "
        "hevc_nvenc=1 av1_nvenc=1",
        "12th Gen Intel(R) Core(TM) i7-12700K/cpu: libx264=1 libx265=1 libsvtav1=1"},
       1, 6, ""},
      {"adapters from the tree, tries refused", winListing + "when-arg -frames:v fail no device\n",
       "nvidia_intel",
       {"Intel Corporation AlderLake-S GT1/intel: h264_qsv=0 hevc_qsv=0 av1_qsv=0 h264_vaapi=0 "
        "hevc_vaapi=0 av1_vaapi=0",
        "NVIDIA Corporation GA106 [GeForce RTX 3060 Lite Hash Rate]/nvidia: h264_nvenc=0 "
        "hevc_nvenc=0 av1_nvenc=0",
        "12th Gen Intel(R) Core(TM) i7-12700K/cpu: libx264=1 libx265=1 libsvtav1=1"},
       1, 6, ""},
      {"no adapters, the listing names h264_nvenc, whose try works",
       "errln banner\noutln  V....D h264_nvenc  NVENC\n", "no_devices",
       {"NVIDIA GPU/nvidia(guessed): h264_nvenc=1", "CPU/cpu: libx264=0 libx265=0 libsvtav1=0"}, 1,
       1, ""},
      {"no adapters, the try of h264_nvenc fails: the processor alone",
       "errln banner\noutln  V....D h264_nvenc  NVENC\nwhen-arg h264_nvenc fail Cannot load libcuda.so.1\n",
       "no_devices", {"CPU/cpu: libx264=0 libx265=0 libsvtav1=0"}, 1, 1, ""},
      {"only a host bridge and no executor", "", "intel_bridge_only",
       {"Unknown GPU/unknown:", "Intel(R) Xeon(R) Processor/cpu: libx264=1 libx265=0 libsvtav1=0"},
       0, 0, ""},
      {"ffmpeg exits with 1", winListing + "exit 1\n", "nvidia_intel",
       {"Intel Corporation AlderLake-S GT1/intel: h264_qsv=0 hevc_qsv=0 av1_qsv=0 h264_vaapi=0 "
        "hevc_vaapi=0 av1_vaapi=0",
        "NVIDIA Corporation GA106 [GeForce RTX 3060 Lite Hash Rate]/nvidia: h264_nvenc=0 "
        "hevc_nvenc=0 av1_nvenc=0",
        "12th Gen Intel(R) Core(TM) i7-12700K/cpu: libx264=1 libx265=0 libsvtav1=0"},
       1, 0,
       "[gpu] ffmpeg -encoders failed: exit status 1 (showing GPUs without encoder info)"},
      {"garbage output: nothing to guess, the processor alone",
       "out \\x00\\xff\\xfeh264_nvenc\\x00\\r\\r\\n\n", "no_devices",
       {"CPU/cpu: libx264=0 libx265=0 libsvtav1=0"}, 1, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The tool starts with an empty script so its directory exists before the argsfile path inside
    // it is known; SetScript then puts the argsfile rule ahead of the case's rules.
    test::StandinTool tool("");
    std::filesystem::path argsFile = tool.Dir() / "args.txt";
    tool.SetScript("argsfile " + argsFile.string() + "\n" + c.script);
    // Both binary paths name the same tool, so ffmpeg and ffprobe runs alike follow the script.
    auto ex = std::make_shared<ffmpeg::Executor>(ffmpeg::BinPaths{tool.Path(), tool.Path()});
    // The detector runs its tries through the same executor, with a 60 s limit.
    hwaccel::Detector detector(ex, std::chrono::seconds(60));
    log::Capture cap;
    // An empty script passes default-constructed executor and verifier, so only the sysfs tree is
    // read; the "host bridge" case expects zero listings and zero tries from this.
    auto infos = DetectGPUs(c.script.empty() ? ffmpegExecutor{} : RunnerOf(ex.get()),
                            LinuxSources(fixturePath("sysfs/" + c.tree)),
                            c.script.empty() ? encoderVerifier{} : VerifierOf(&detector));
    EXPECT_EQ(summary(infos), c.want);
    std::string args = readAll(argsFile);
    EXPECT_EQ(count(args, "-encoders"), c.listings);
    EXPECT_EQ(count(args, "-frames:v"), c.tries);
    auto logs = cap.Lines(log::Sink::Standard);
    // When failLog is empty this searches for an empty line, which must not be found.
    bool logged = std::find(logs.begin(), logs.end(), c.failLog) != logs.end();
    EXPECT_EQ(logged, !c.failLog.empty());
  }
}

// A path in an empty temp dir has no ffmpeg, so the direct run fails first. Its error message is
// the one DetectGPUs must log, and with no verifier nothing is tried.
TEST(DetectGPUsProcess, MissingFFmpegShowsAdaptersWithoutEncoders) {
  test::TempDir dir;
  ffmpeg::Executor ex({(dir.Path() / "ffmpeg").string(), (dir.Path() / "ffprobe").string()});
  auto direct = ex.RunSync({"-encoders"});
  ASSERT_TRUE(direct.Err);
  log::Capture cap;
  auto infos = DetectGPUs(RunnerOf(&ex), LinuxSources(fixturePath("sysfs/nvidia_intel")), {});
  // Two adapters from the nvidia_intel tree and the processor last. The processor is left out of
  // the check because libx264 still counts for "cpu" without a listing.
  ASSERT_EQ(infos.size(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    for (const auto& e : infos[i].Encoders) EXPECT_FALSE(e.Available) << e.Name;
  }
  auto logs = cap.Lines(log::Sink::Standard);
  EXPECT_NE(std::find(logs.begin(), logs.end(),
                      "[gpu] ffmpeg -encoders failed: " + direct.Err->message() +
                          " (showing GPUs without encoder info)"),
            logs.end());
}

// Needs a real ffmpeg and reads this machine's own sources. The processor entry must come last
// with three software encoders, and every other entry must be unguessed with nothing available,
// since no verifier is given.
TEST(DetectGPUsProcess, ThisMachineWithItsOwnFFmpeg) {
  CW_NEEDS_REAL_FFMPEG();
  ffmpeg::Executor ex({test::FindTool("ffmpeg"), test::FindTool("ffprobe")});
  log::Capture cap;
  auto infos = DetectGPUs(&ex, nullptr);  // nothing can be tried: no hardware encoder counts
  ASSERT_FALSE(infos.empty());
  EXPECT_EQ(infos.back().Vendor, "cpu");
  EXPECT_FALSE(infos.back().Name.empty());
  ASSERT_EQ(infos.back().Encoders.size(), 3u);
  EXPECT_TRUE(infos.back().Encoders[0].Available);  // Debian's ffmpeg carries libx264
  // Stops before the last entry, the processor; the loop is empty when only that entry exists.
  for (size_t i = 0; i + 1 < infos.size(); ++i) {
    SCOPED_TRACE(infos[i].Name);
    EXPECT_NE(infos[i].Vendor, "cpu");
    EXPECT_FALSE(infos[i].Name.empty());
    EXPECT_FALSE(infos[i].Guessed);
    for (const auto& e : infos[i].Encoders) EXPECT_FALSE(e.Available) << e.Name;
  }
  auto logs = cap.Lines(log::Sink::Standard);
  // At least three log lines are expected, the first being the PCI report.
  ASSERT_GE(logs.size(), 3u);
  EXPECT_TRUE(logs[0].starts_with("[gpu] PCI ")) << logs[0];
}

}  // namespace
}  // namespace cw::gpu
#endif
