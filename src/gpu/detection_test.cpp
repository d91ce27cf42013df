/*
 * Tests the hwaccel Detector against a scripted ffmpeg whose rules match on arguments. The encoder
 * listing decides which candidates are tried, and each try's failure text becomes the Reason.
 * Results are kept per detector until Forget, and the scripted argsfile records every run's
 * arguments, so counting its lines tells how many listings, tries and device inits ran. Two tests
 * use the machine's own ffmpeg and skip where it is absent or where a graphics device exists, and
 * one checks that concurrent callers share a single batch of tries.
 */
#include "hwaccel/detector.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "common/log.hpp"
#include "gpu/gpu.hpp"
#include "standin/standin.hpp"

namespace cw::hwaccel {
namespace {

// A limit that no try of the stand-in comes near, however loaded the machine.
constexpr std::chrono::milliseconds kGenerous{60000};

// Both binary paths name the scripted tool; the shared_ptr is the form Detector and NewDetector
// take.
std::shared_ptr<ffmpeg::Executor> executorOf(const test::StandinTool& tool) {
  return std::make_shared<ffmpeg::Executor>(ffmpeg::BinPaths{tool.Path(), tool.Path()});
}

// Reads the file line by line; a missing file gives an empty vector.
std::vector<std::string> lines(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// How many runs of the stand-in had `arg` among their arguments, from its argsfile (one
// argument a line, runs appended).
long runsWith(const std::filesystem::path& argsFile, const std::string& arg) {
  auto all = lines(argsFile);
  return static_cast<long>(std::count(all.begin(), all.end(), arg));
}

// A DRM directory or an NVIDIA device node counts as a graphics device; the error_code overload
// makes an error read as absent instead of throwing.
bool hasGraphicsDevice() {
  std::error_code ec;
  return std::filesystem::exists("/dev/dri", ec) || std::filesystem::exists("/dev/nvidia0", ec);
}

// The expected reasons show how a failure is cut down. A tag like "[h264_nvenc @ ...]" is
// stripped, the first of the two nvenc lines is kept, and blank lines are skipped. A bracket
// without "@" stays as text, a hang gives the timeout reason, and a nonzero exit gives its status.
TEST(Detector, AnEncoderIsAvailableOnlyWhenItsTryWorks) {
  struct Case {
    std::string encoder;
    std::string onTry;  // stand-in command for the encoder's try; "" ends with 0
    bool available;
    std::string reason;
  } cases[] = {
      {"h264_nvenc",
       "fail [h264_nvenc @ 0x55b1db7e8e80] Cannot load libcuda.so.1\\nError initializing output "
       "stream 0:0",
       false, "Cannot load libcuda.so.1"},
      {"hevc_nvenc", "", true, ""},
      {"h264_qsv", "fail \\n  \\n[vost#0:0/h264_qsv @ 0x1] [enc:h264_qsv @ 0x2] Error initializing an internal MFX session: unsupported (-3)",
       false, "Error initializing an internal MFX session: unsupported (-3)"},
      {"hevc_qsv", "hang", false, timeoutReason(std::chrono::milliseconds(5000))},
      {"av1_qsv", "exit 3", false, "exit status 3"},
      {"av1_amf", "fail [not a tag] refused", false, "[not a tag] refused"},
  };
  // Every encoder adds a listing line answered on "-encoders" runs, plus a rule for its own try
  // when onTry is set, so one listing names all six.
  std::string script;
  for (const auto& c : cases) {
    script += "when-arg -encoders outln  V....D " + c.encoder + "  x\n";
    if (!c.onTry.empty()) script += "when-arg " + c.encoder + " " + c.onTry + "\n";
  }
  test::StandinTool tool(script);
  // The 5 s limit makes the "hang" case end by timeout, which is why its Reason is timeoutReason
  // of that same limit.
  Detector d(executorOf(tool), std::chrono::milliseconds(5000));
  auto enc = d.DetectEncoders();
  ASSERT_TRUE(enc) << enc.error().message();
  // Nine entries come back whatever the listing names; those not named get NotListed() and are
  // never tried.
  ASSERT_EQ(enc->size(), 9u);
  for (const auto& e : *enc) {
    SCOPED_TRACE(e.Name);
    auto c = std::find_if(std::begin(cases), std::end(cases),
                          [&](const Case& x) { return x.encoder == e.Name; });
    if (c == std::end(cases)) {  // not listed: not tried
      EXPECT_FALSE(e.Available);
      EXPECT_EQ(e.Reason, NotListed());
      continue;
    }
    EXPECT_EQ(e.Available, c->available);
    EXPECT_EQ(e.Reason, c->reason);
  }
}

// Two rounds of detection and verification return the same reasons, while the argsfile shows the
// nvenc try and the device init ran once. Forget drops the kept tries, so the next DetectEncoders
// tries again.
TEST(Detector, TriesAreKeptForTheSessionUntilForget) {
  test::StandinTool tool("");
  auto argsFile = tool.Dir() / "args.txt";
  tool.SetScript("argsfile " + argsFile.string() +
                 "\nwhen-arg -encoders outln  V....D h264_nvenc  x\n"
                 "when-arg -hwaccels outln Hardware acceleration methods:\n"
                 "when-arg -hwaccels outln cuda\n"
                 "when-arg h264_nvenc fail Cannot load libcuda.so.1\n");
  Detector d(executorOf(tool), kGenerous);
  for (int i = 0; i < 2; ++i) {
    auto enc = d.DetectEncoders();
    ASSERT_TRUE(enc);
    EXPECT_EQ((*enc)[0].Reason, "Cannot load libcuda.so.1");
    auto acc = d.DetectAccelerators();
    ASSERT_TRUE(acc);
    EXPECT_TRUE((*acc)[0].Available);
    EXPECT_EQ(d.VerifyEncoders({"h264_nvenc"})["h264_nvenc"].Reason, "Cannot load libcuda.so.1");
  }
  // One h264_nvenc run across both rounds shows VerifyEncoders reused the detection's try.
  EXPECT_EQ(runsWith(argsFile, "h264_nvenc"), 1);
  // "-init_hw_device" marks an accelerator try; only cuda is listed, and it was tried once.
  EXPECT_EQ(runsWith(argsFile, "-init_hw_device"), 1);
  d.Forget();
  ASSERT_TRUE(d.DetectEncoders());
  EXPECT_EQ(runsWith(argsFile, "h264_nvenc"), 2);
  EXPECT_EQ(runsWith(argsFile, "-encoders"), 3);  // the listing itself is read every time
}

// Accelerators come from the method lines alone; a banner's configure line names none.
TEST(Detector, AcceleratorsFromMethodLinesAndTheirTries) {
  // The configure line on stderr names cuda, dxva2, d3d11va and vdpau, yet none counts as listed;
  // only the lines after "Hardware acceleration methods:" do. drm is listed but not a candidate,
  // so it never appears.
  test::StandinTool tool(
      "when-arg -hwaccels errln configuration: --enable-cuda-llvm --enable-dxva2 --enable-d3d11va "
      "--enable-vdpau\n"
      "when-arg -hwaccels outln Hardware acceleration methods:\n"
      "when-arg -hwaccels outln vaapi\n"
      "when-arg -hwaccels outln drm\n"
      "when-arg -hwaccels outln vulkan\n"
      "when-arg -hwaccels outln d3d11va\n"
      "when-arg vaapi fail Device creation failed: -542398533.\n"
      "when-arg d3d11va fail Failed to create Direct3D device\n");
  Detector d(executorOf(tool), kGenerous);
  auto acc = d.DetectAccelerators();
  ASSERT_TRUE(acc) << acc.error().message();
  std::vector<std::string> got;
  for (const auto& a : *acc) got.push_back(a.Name + "=" + (a.Available ? "1" : "0") + " " + a.Reason);
  const std::string notListed = NotListed();
#ifdef _WIN32
  EXPECT_EQ(got, (std::vector<std::string>{"cuda=0 " + notListed,
                                           "d3d11va=0 Failed to create Direct3D device",
                                           "dxva2=0 " + notListed, "qsv=0 " + notListed,
                                           "vulkan=1 "}));
#else
  EXPECT_EQ(got, (std::vector<std::string>{"cuda=0 " + notListed,
                                           "vaapi=0 Device creation failed: -542398533.",
                                           "qsv=0 " + notListed, "vulkan=1 ",
                                           "vdpau=0 " + notListed}));
#endif
  auto vulkan = std::find_if(acc->begin(), acc->end(), [](const auto& a) { return a.Name == "vulkan"; });
  ASSERT_NE(vulkan, acc->end());
  // An accelerator's JSON holds name, available and reason, in that order, with the empty reason
  // still written.
  EXPECT_EQ(DumpJson(ToJson(*vulkan)), R"({"name":"vulkan","available":true,"reason":""})");

  // With no argument rules, every run gets the same output: no methods header, and all names on
  // one line. This must leave every accelerator unavailable.
  tool.SetScript(
      "errln configuration: --enable-cuda-llvm --enable-dxva2 --enable-d3d11va\n"
      "outln cuda vaapi qsv vulkan vdpau\n");
  // Without Forget the kept results of the first detection would be returned instead of reading
  // the new script.
  d.Forget();
  acc = d.DetectAccelerators();
  ASSERT_TRUE(acc);
  for (const auto& a : *acc) EXPECT_FALSE(a.Available) << a.Name;
}

// The real ffmpeg on a machine without a graphics device: nothing is offered, each listed
// candidate says why, and a VAAPI encoder is refused for want of its device.
TEST(Detector, RealFFmpegOffersNothingWithoutADevice) {
  CW_NEEDS_REAL_FFMPEG();
  if (hasGraphicsDevice()) GTEST_SKIP() << "this machine has a graphics device";
  auto ex = std::make_shared<ffmpeg::Executor>(
      ffmpeg::BinPaths{test::FindTool("ffmpeg"), test::FindTool("ffprobe")});
  auto d = NewDetector(ex);
  auto enc = d->DetectEncoders();
  ASSERT_TRUE(enc) << enc.error().message();
  ASSERT_EQ(enc->size(), 9u);
  for (const auto& e : *enc) {
    EXPECT_FALSE(e.Available) << e.Name;
    EXPECT_FALSE(e.Reason.empty()) << e.Name;
  }
  EXPECT_NE((*enc)[0].Reason, NotListed());  // Debian's build lists h264_nvenc: it was tried
  auto acc = d->DetectAccelerators();
  ASSERT_TRUE(acc) << acc.error().message();
  std::vector<std::string> names;
  for (const auto& a : *acc) {
    names.push_back(a.Name);
    EXPECT_FALSE(a.Available) << a.Name;
    EXPECT_FALSE(a.Reason.empty()) << a.Name;
  }
  // The names must equal the Linux candidates exactly, in order, so unlisted candidates are still
  // reported.
  EXPECT_EQ(names, acceleratorCandidates(Os::Linux));
  // VAAPI encoders are verified by name directly and must each fail with a reason.
  auto vaapi = d->VerifyEncoders({"h264_vaapi", "hevc_vaapi"});
  for (const auto& [name, v] : vaapi) {
    EXPECT_FALSE(v.Ok) << name;
    EXPECT_FALSE(v.Reason.empty()) << name;
  }

  log::Capture quiet;
  auto gpus = gpu::DetectGPUs(ex.get(), d.get());
  ASSERT_FALSE(gpus.empty());
  EXPECT_EQ(gpus.back().Vendor, "cpu");
  for (size_t i = 0; i + 1 < gpus.size(); ++i) {
    EXPECT_FALSE(gpus[i].Guessed) << gpus[i].Name;  // nothing to guess from
    for (const auto& e : gpus[i].Encoders) EXPECT_FALSE(e.Available) << e.Name;
  }
}

// Every run of this tool prints a name and exits 1. DetectEncoders must pass on "exit status 1"
// rather than use the partial output, and DetectAccelerators fails too.
TEST(Detector, ListingErrorsPassOnAndNothingIsTriedWithoutAnExecutor) {
  test::StandinTool tool("outln  V....D h264_nvenc  x\nexit 1\n");
  Detector d(executorOf(tool), kGenerous);
  auto failed = d.DetectEncoders();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "exit status 1");
  ASSERT_FALSE(d.DetectAccelerators());

  // A missing binary: the detector passes on the executor's own error message unchanged, and a
  // verify is not Ok.
  test::TempDir dir;
  auto ex = std::make_shared<ffmpeg::Executor>(
      ffmpeg::BinPaths{(dir.Path() / "ffmpeg").string(), (dir.Path() / "ffprobe").string()});
  auto direct = ex->RunSync({"-encoders"});
  ASSERT_TRUE(direct.Err);
  auto missing = NewDetector(ex);
  auto enc = missing->DetectEncoders();
  ASSERT_FALSE(enc);
  EXPECT_EQ(enc.error().message(), direct.Err->message());
  EXPECT_FALSE(missing->VerifyEncoders({"h264_nvenc"})["h264_nvenc"].Ok);

  // With a null executor every call fails, and Forget must still be callable.
  auto none = NewDetector(nullptr);
  EXPECT_FALSE(none->DetectEncoders());
  EXPECT_FALSE(none->DetectAccelerators());
  EXPECT_FALSE(none->VerifyEncoders({"h264_nvenc"})["h264_nvenc"].Ok);
  none->Forget();
}

// Requests of the page may overlap: they share one batch of tries and get the same answers.
TEST(Detector, OverlappingCallsShareTheTries) {
  // Four threads each call both detections and DetectGPUs on one shared detector. All must get the
  // same answers, and the argsfile must show one nvenc try and one device init, so overlapping
  // calls shared a single batch.
  test::StandinTool tool("");
  auto argsFile = tool.Dir() / "args.txt";
  tool.SetScript("argsfile " + argsFile.string() +
                 "\nwhen-arg -hwaccels outln Hardware acceleration methods:\n"
                 "when-arg -hwaccels outln cuda\n"
                 "when-arg -encoders outln  V....D h264_nvenc  x\n");
  auto ex = executorOf(tool);
  auto d = std::make_shared<Detector>(ex, kGenerous);
  log::Capture quiet;
  // Each thread writes only its own slot, so got needs no lock; the joins come before any read.
  std::vector<std::string> got(4);  // one slot per thread
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] {
      auto enc = d->DetectEncoders();
      auto acc = d->DetectAccelerators();
      auto gpus = gpu::DetectGPUs(ex.get(), d.get());
      got[i] = (enc ? (*enc)[0].Name + ((*enc)[0].Available ? "=1" : "=0") : "error") + " " +
               (acc ? (*acc)[0].Name + ((*acc)[0].Available ? "=1" : "=0") : "error") + " " +
               gpus.back().Vendor;
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, "h264_nvenc=1 cuda=1 cpu");
  EXPECT_EQ(runsWith(argsFile, "h264_nvenc"), 1);
  EXPECT_EQ(runsWith(argsFile, "-init_hw_device"), 1);
}

}  // namespace
}  // namespace cw::hwaccel
