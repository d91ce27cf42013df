#include "gpu/linux_sources.hpp"

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "gpu/test_fixtures.hpp"

namespace cw::gpu {
namespace {

using fixtures::Fixture;

// The trees under tests/fixtures/gpu/sysfs copy the files the source reads; device folders
// are named without colons so the tree can be checked out anywhere.
std::string tree(const std::string& name) {
  return std::string(CW_FIXTURES_DIR) + "/gpu/sysfs/" + name;
}

TEST(LinuxSources, DisplayClassDevicesOfKnownVendors) {
  struct Case {
    std::string tree;
    std::vector<gpuName> want;
    std::string cpu;
    std::vector<std::string> logs;
  } cases[] = {
      {"nvidia_intel",
       {{"Intel Corporation AlderLake-S GT1", "intel"},
        {"NVIDIA Corporation GA106 [GeForce RTX 3060 Lite Hash Rate]", "nvidia"}},
       "12th Gen Intel(R) Core(TM) i7-12700K",
       {"[gpu][pci] 0: Intel Corporation AlderLake-S GT1 (VID=0x8086)",
        "[gpu][pci] 1: NVIDIA Corporation GA106 [GeForce RTX 3060 Lite Hash Rate] (VID=0x10de)"}},
      // a host bridge carries Intel's vendor ID but is no display device
      {"intel_bridge_only", {}, "Intel(R) Xeon(R) Processor", {}},
      {"no_devices", {}, "CPU", {}},
      {"does_not_exist", {}, "CPU", {}},
      // unreadable class or vendor, an unknown vendor, a virtual adapter, a device the
      // database lacks, a device without its device file, a stray file
      {"damaged",
       {{"Advanced Micro Devices, Inc. [AMD/ATI] Device 7480", "amd"}, {"NVIDIA GPU", "nvidia"}},
       "CPU",
       {"[gpu][pci] 0: Red Hat, Inc. Virtio 1.0 GPU (VID=0x1af4)",
        "[gpu][pci] 1: Microsoft Corporation Hyper-V virtual VGA (VID=0x1414)",
        "[gpu][pci] 2: Advanced Micro Devices, Inc. [AMD/ATI] Device 7480 (VID=0x1002)",
        "[gpu][pci] 3: NVIDIA GPU (VID=0x10de)"}},
      {"no_database", {{"NVIDIA GPU", "nvidia"}}, "CPU", {"[gpu][pci] 0: NVIDIA GPU (VID=0x10de)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tree);
    log::Capture cap;
    Sources s = LinuxSources(tree(c.tree));
    ASSERT_EQ(s.Adapters.size(), 1u);
    EXPECT_EQ(s.Adapters[0].Name, "PCI");
    EXPECT_EQ(s.Adapters[0].List(), c.want);
    EXPECT_EQ(s.CPUName(), c.cpu);
    EXPECT_EQ(cap.Lines(log::Sink::Standard), c.logs);
  }
}

TEST(LinuxSources, DetectGPUsOverAFixtureTree) {
  const std::string debian = Fixture("linux/encoders_debian12.txt");
  ffmpegExecutor exec = [&](const std::vector<std::string>&) {
    return ffmpeg::SyncResult{debian, std::nullopt};
  };
  std::vector<std::string> tried;
  encoderVerifier everyTryWorks = [&](const std::vector<std::string>& names) {
    std::map<std::string, hwaccel::Verdict> out;
    for (const auto& n : names) out[n] = hwaccel::Verdict{true, ""};
    tried = names;
    return out;
  };
  log::Capture cap;
  auto infos = DetectGPUs(exec, LinuxSources(tree("nvidia_intel")), everyTryWorks, hwaccel::Os::Linux);
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_EQ(tried, (std::vector<std::string>{"h264_qsv", "hevc_qsv", "h264_vaapi", "hevc_vaapi",
                                             "h264_nvenc", "hevc_nvenc"}));
  EXPECT_EQ(infos[0].Vendor, "intel");
  EXPECT_EQ(infos[1].Vendor, "nvidia");
  EXPECT_EQ(infos[2].Name, "12th Gen Intel(R) Core(TM) i7-12700K");
  EXPECT_TRUE(infos[1].Encoders[0].Available);   // h264_nvenc is in Debian's build
  EXPECT_FALSE(infos[1].Encoders[2].Available);  // av1_nvenc is not
  auto logs = cap.Lines(log::Sink::Standard);
  ASSERT_EQ(logs.size(), 11u);  // two devices, the source, the names, six tries, the processor
  EXPECT_EQ(logs[2], "[gpu] PCI detected 2 GPU(s)");
  EXPECT_EQ(logs[3],
            "[gpu] names: [{Intel Corporation AlderLake-S GT1 intel} {NVIDIA Corporation GA106 "
            "[GeForce RTX 3060 Lite Hash Rate] nvidia}]");
  EXPECT_EQ(logs[4], "[gpu] try h264_qsv: ok");
  EXPECT_EQ(logs[10], "[gpu] CPU: 12th Gen Intel(R) Core(TM) i7-12700K");
}

}  // namespace
}  // namespace cw::gpu
