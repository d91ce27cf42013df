/*
 * Checks the detector against real ffmpeg, a scripted tool that answers by argument, a missing
 * binary, a null executor and four overlapping threads. The expected lists come back in the same
 * fixed order whatever the listing prints.
 */
#include "hwaccel/detector.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "common/log.hpp"
#include "gpu/gpu.hpp"
#include "standin/standin.hpp"

namespace cw::hwaccel {
namespace {

std::vector<std::string> names(const std::vector<HWEncoder>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.Name);
  return out;
}

std::vector<std::string> names(const std::vector<Accelerator>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a.Name);
  return out;
}

// The encoder and accelerator names every successful detection must give, in this order, on the
// system the tests run on.
const std::vector<std::string> catalogue = {"h264_nvenc", "hevc_nvenc", "av1_nvenc",
                                            "h264_qsv",   "hevc_qsv",   "av1_qsv",
                                            "h264_amf",   "hevc_amf",   "av1_amf"};
const std::vector<std::string> accels = {"cuda", "d3d11va", "dxva2", "qsv", "vulkan"};

TEST(Detector, RealFFmpegGivesTheFixedLists) {
  CW_NEEDS_REAL_FFMPEG();
  auto d = NewDetector(std::make_shared<ffmpeg::Executor>(
      ffmpeg::BinPaths{test::FindTool("ffmpeg"), test::FindTool("ffprobe")}));
  auto enc = d->DetectEncoders();
  ASSERT_TRUE(enc) << enc.error().message();
  EXPECT_EQ(names(*enc), catalogue);
  auto acc = d->DetectAccelerators();
  ASSERT_TRUE(acc) << acc.error().message();
  EXPECT_EQ(names(*acc), accels);
}

// In the flags only h264_nvenc and av1_qsv come out available. The configuration line on the error
// stream lists nothing, and each listed entry's try runs the same script.
TEST(Detector, ReadsTheToolsOutputAndPassesItsErrorOn) {
  test::StandinTool tool(
      "when-arg -hwaccels outln Hardware acceleration methods:\n"
      "when-arg -hwaccels outln vulkan\n"
      "when-arg -hwaccels outln qsv\n"
      "when-arg -encoders errln configuration: --enable-nvenc\n"
      "when-arg -encoders outln  V....D h264_nvenc  x\n"
      "when-arg -encoders outln  V..... xav1_qsvx  x\n");
  auto d = NewDetector(std::make_shared<ffmpeg::Executor>(ffmpeg::BinPaths{tool.Path(), tool.Path()}));
  auto enc = d->DetectEncoders();
  ASSERT_TRUE(enc) << enc.error().message();
  std::string flags;
  for (const auto& e : *enc) flags += e.Available ? '1' : '0';
  EXPECT_EQ(flags, "100001000");
  auto acc = d->DetectAccelerators();
  ASSERT_TRUE(acc) << acc.error().message();
  EXPECT_EQ(names(*acc), accels);
  flags.clear();
  for (const auto& a : *acc) flags += a.Available ? '1' : '0';
  // qsv and vulkan are the fourth and fifth candidates; the header line of the listing adds none.
  EXPECT_EQ(flags, "00011");

  // A listing that exits with status 1 fails the whole call even though it printed an encoder
  // line, and its error text reaches the caller unchanged.
  tool.SetScript("outln  V....D h264_nvenc  x\nexit 1\n");
  auto failed = d->DetectEncoders();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "exit status 1");
  ASSERT_FALSE(d->DetectAccelerators());
}

TEST(Detector, MissingToolOrExecutor) {
  test::TempDir dir;
  auto ex = std::make_shared<ffmpeg::Executor>(
      ffmpeg::BinPaths{(dir.Path() / "ffmpeg").string(), (dir.Path() / "ffprobe").string()});
  auto direct = ex->RunSync({"-encoders"});
  ASSERT_TRUE(direct.Err);
  auto d = NewDetector(ex);
  auto enc = d->DetectEncoders();
  ASSERT_FALSE(enc);
  // The detector passes the executor's own error through, so both messages match word for word.
  EXPECT_EQ(enc.error().message(), direct.Err->message());
  auto acc = d->DetectAccelerators();
  ASSERT_FALSE(acc);
  EXPECT_EQ(acc.error().message(), direct.Err->message());

  auto none = NewDetector(nullptr);
  EXPECT_FALSE(none->DetectEncoders());
  EXPECT_FALSE(none->DetectAccelerators());
}

// Requests of the page may overlap: one detector and one executor serve them all at once.
TEST(Detector, OverlappingCallsShareNothing) {
  test::StandinTool tool(
      "when-arg -hwaccels outln cuda\n"
      "when-arg -encoders outln  V....D h264_nvenc  x\n");
  auto ex = std::make_shared<ffmpeg::Executor>(ffmpeg::BinPaths{tool.Path(), tool.Path()});
  auto d = NewDetector(ex);
  log::Capture quiet;
  // Each thread writes only its own slot, so the results need no lock.
  std::vector<std::string> got(4);  // one slot per thread
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    // Threads run both detections and the GPU listing alongside each other. A thread that needs a
    // try another thread already runs waits on that try's shared result instead of starting a
    // second one.
    threads.emplace_back([&, i] {
      auto enc = d->DetectEncoders();
      auto acc = d->DetectAccelerators();
      auto gpus = gpu::DetectGPUs(ex.get());
      got[i] = (enc ? (*enc)[0].Name + ((*enc)[0].Available ? "=1" : "=0") : "error") + " " +
               (acc ? (*acc)[0].Name + ((*acc)[0].Available ? "=1" : "=0") : "error") + " " +
               gpus.back().Vendor;
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, "h264_nvenc=1 cuda=1 cpu");
}

}  // namespace
}  // namespace cw::hwaccel
