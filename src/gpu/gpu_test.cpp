#include "gpu/gpu.hpp"

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "gpu/test_fixtures.hpp"

namespace cw::gpu {
namespace {

using fixtures::Fixture;

// ffmpeg as a list of answers to "-encoders", one per run; runs past the list fail.
struct scriptedFFmpeg {
  std::vector<ffmpeg::SyncResult> answers;
  int runs = 0;

  ffmpegExecutor Exec() {
    return [this](const std::vector<std::string>& args) {
      EXPECT_EQ(args, std::vector<std::string>{"-encoders"});
      size_t i = static_cast<size_t>(runs++);
      if (i < answers.size()) return answers[i];
      return ffmpeg::SyncResult{"", Error("exit status 1")};
    };
  }
};

ffmpeg::SyncResult ok(std::string out) { return {std::move(out), std::nullopt}; }

AdapterSource source(std::string name, std::vector<gpuName> names, int* calls = nullptr) {
  return {std::move(name), [names, calls] {
            if (calls) ++*calls;
            return names;
          }};
}

Sources sources(std::vector<AdapterSource> adapters, std::string cpu = "Test CPU") {
  return {std::move(adapters), [cpu] { return cpu; }};
}

// "name/vendor: enc=1 enc=0 ..." for compact comparison
std::vector<std::string> summary(const std::vector<GPUInfo>& infos) {
  std::vector<std::string> out;
  for (const auto& i : infos) {
    std::string s = i.Name + "/" + i.Vendor + ":";
    for (const auto& e : i.Encoders) s += " " + e.Name + "=" + (e.Available ? "1" : "0");
    out.push_back(s);
  }
  return out;
}

TEST(DetectGPUs, StepsAndFallbacks) {
  const std::string windows = Fixture("windows/encoders_windows_6x_full_build.txt");
  const std::string nvencOnly =
      " V....D h264_nvenc           NVIDIA NVENC H.264 encoder (codec h264)\n";
  struct Case {
    const char* name;
    std::vector<gpuName> adapters;  // what the one source yields
    bool withExec;
    std::vector<ffmpeg::SyncResult> answers;
    std::vector<std::string> want;
    int runs;
    std::vector<std::string> logs;
  } cases[] = {
      {"source wins, full listing",
       {{"NVIDIA GeForce RTX 3060", "nvidia"}, {"Intel(R) UHD Graphics 770", "intel"}},
       true,
       {ok(windows)},
       {"NVIDIA GeForce RTX 3060/nvidia: h264_nvenc=1 hevc_nvenc=1 av1_nvenc=1",
        "Intel(R) UHD Graphics 770/intel: h264_qsv=1 hevc_qsv=1 av1_qsv=1",
        "Test CPU/cpu: libx264=1 libx265=1 libsvtav1=1"},
       1,
       {"[gpu] Fake detected 2 GPU(s)",
        "[gpu] names: [{NVIDIA GeForce RTX 3060 nvidia} {Intel(R) UHD Graphics 770 intel}]",
        "[gpu] CPU: Test CPU"}},
      {"no adapters, listing names h264_nvenc",
       {},
       true,
       {ok(nvencOnly), ok(nvencOnly)},
       {"NVIDIA GPU/nvidia: h264_nvenc=1 hevc_nvenc=0 av1_nvenc=0",
        "Test CPU/cpu: libx264=0 libx265=0 libsvtav1=0"},
       2,
       {"[gpu] Fake returned empty", "[gpu] names: []", "[gpu] CPU: Test CPU"}},
      {"no adapters, fallback guesses three vendors",
       {},
       true,
       {ok(windows), ok(windows)},
       {"NVIDIA GPU/nvidia: h264_nvenc=1 hevc_nvenc=1 av1_nvenc=1",
        "Intel GPU/intel: h264_qsv=1 hevc_qsv=1 av1_qsv=1",
        "AMD GPU/amd: h264_amf=1 hevc_amf=1 av1_amf=1",
        "Test CPU/cpu: libx264=1 libx265=1 libsvtav1=1"},
       2,
       {"[gpu] Fake returned empty", "[gpu] names: []", "[gpu] CPU: Test CPU"}},
      {"no adapters, second listing run fails",
       {},
       true,
       {ok(nvencOnly)},
       {"Unknown GPU/unknown:", "Test CPU/cpu: libx264=0 libx265=0 libsvtav1=0"},
       2,
       {"[gpu] Fake returned empty", "[gpu] names: []", "[gpu] CPU: Test CPU"}},
      {"no adapters, no executor",
       {},
       false,
       {},
       {"Unknown GPU/unknown:", "Test CPU/cpu: libx264=1 libx265=0 libsvtav1=0"},
       0,
       {"[gpu] Fake returned empty", "[gpu] names: []", "[gpu] CPU: Test CPU"}},
      {"listing fails: adapters kept, nothing available, no guessing",
       {{"AMD Radeon RX 5700", "amd"}},
       true,
       {ffmpeg::SyncResult{"Unknown encoder\n", Error("exit status 1")}},
       {"AMD Radeon RX 5700/amd: h264_amf=0 hevc_amf=0 av1_amf=0",
        "Test CPU/cpu: libx264=1 libx265=0 libsvtav1=0"},
       1,
       {"[gpu] Fake detected 1 GPU(s)", "[gpu] names: [{AMD Radeon RX 5700 amd}]",
        "[gpu] ffmpeg -encoders failed: exit status 1 (showing GPUs without encoder info)",
        "[gpu] CPU: Test CPU"}},
      {"listing fails with no adapters: the placeholder",
       {},
       true,
       {},
       {"Unknown GPU/unknown:", "Test CPU/cpu: libx264=1 libx265=0 libsvtav1=0"},
       1,
       {"[gpu] Fake returned empty", "[gpu] names: []",
        "[gpu] ffmpeg -encoders failed: exit status 1 (showing GPUs without encoder info)",
        "[gpu] CPU: Test CPU"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    scriptedFFmpeg ff{c.answers};
    log::Capture cap;
    auto infos = DetectGPUs(c.withExec ? ff.Exec() : ffmpegExecutor{},
                            sources({source("Fake", c.adapters)}));
    EXPECT_EQ(summary(infos), c.want);
    EXPECT_EQ(ff.runs, c.runs);
    EXPECT_EQ(cap.Lines(log::Sink::Standard), c.logs);
  }
}

TEST(DetectGPUs, FirstYieldingSourceStopsTheSearch) {
  int first = 0, second = 0, third = 0;
  log::Capture cap;
  auto infos = DetectGPUs(ffmpegExecutor{},
                          sources({source("One", {}, &first),
                                   source("Two", {{"Radeon RX 580", "amd"}}, &second),
                                   source("Three", {{"NVIDIA", "nvidia"}}, &third)}));
  EXPECT_EQ(summary(infos), (std::vector<std::string>{
                                "Radeon RX 580/amd: h264_amf=0 hevc_amf=0 av1_amf=0",
                                "Test CPU/cpu: libx264=1 libx265=0 libsvtav1=0"}));
  EXPECT_EQ(std::tie(first, second, third), std::make_tuple(1, 1, 0));
  EXPECT_EQ(cap.Lines(log::Sink::Standard),
            (std::vector<std::string>{"[gpu] One returned empty", "[gpu] Two detected 1 GPU(s)",
                                      "[gpu] names: [{Radeon RX 580 amd}]",
                                      "[gpu] CPU: Test CPU"}));
}

TEST(DetectGPUs, JsonFormWritesNullForAVendorWithoutEncoders) {
  log::Capture quiet;
  auto infos = DetectGPUs(ffmpegExecutor{}, sources({}, ""));
  EXPECT_EQ(DumpJson(ToJson(infos)),
            R"j([{"name":"Unknown GPU","vendor":"unknown","encoders":null},)j"
            R"j({"name":"CPU","vendor":"cpu","encoders":[)j"
            R"j({"name":"libx264","codec":"h264","label":"H.264 (libx264)","available":true},)j"
            R"j({"name":"libx265","codec":"hevc","label":"H.265/HEVC (libx265)","available":false},)j"
            R"j({"name":"libsvtav1","codec":"av1","label":"AV1 (libsvtav1)","available":false}]}])j");
}

TEST(FFmpegFallback, GuessesFromH264AndHevcOnly) {
  struct Case {
    std::string listing;
    std::vector<gpuName> want;
  } cases[] = {
      {" V....D hevc_amf  AMD\n V....D h264_nvenc  NVIDIA\n",
       {{"NVIDIA GPU", "nvidia"}, {"AMD GPU", "amd"}}},
      {" V....D av1_nvenc  x\n V..... av1_qsv  x\n V....D av1_amf  x\n", {}},
      {" V..... hevc_qsv  x\n", {{"Intel GPU", "intel"}}},
      {"configuration: --enable-h264_nvenc-ish\n", {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.listing);
    scriptedFFmpeg ff{{ok(c.listing)}};
    EXPECT_EQ(ffmpegFallback(ff.Exec()), c.want);
  }
  scriptedFFmpeg failing{{}};
  EXPECT_TRUE(ffmpegFallback(failing.Exec()).empty());
  EXPECT_TRUE(ffmpegFallback(ffmpegExecutor{}).empty());
}

}  // namespace
}  // namespace cw::gpu
