/*
 * Tests DetectGPUs through scripted fakes. scriptedFFmpeg answers "-encoders" runs from a list and
 * counts them, source builds adapter sources that can count their calls, and fakeTries answers
 * verification from a table and records each batch. summary flattens the result into one string
 * per entry so whole inventories compare at once, and log::Capture checks the logged steps. The
 * cases cover source order, the guessing fallback, failing listings, VAAPI on Linux, the JSON
 * form, and guessFromListing and ffmpegFallback called directly.
 */
#include "gpu/gpu.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "common/log.hpp"
#include "gpu/test_fixtures.hpp"

namespace cw::gpu {
namespace {

using fixtures::Fixture;

// ffmpeg as a list of answers to "-encoders", one per run; runs past the list fail.
struct scriptedFFmpeg {
  // Answers handed out in order, one per run.
  std::vector<ffmpeg::SyncResult> answers;
  // Counts every run, including those past the list, so tests can assert exactly one ffmpeg run.
  int runs = 0;

  ffmpegExecutor Exec() {
    // Captures this, so the fake must outlive both the returned function and the DetectGPUs call
    // using it.
    return [this](const std::vector<std::string>& args) {
      EXPECT_EQ(args, std::vector<std::string>{"-encoders"});
      size_t i = static_cast<size_t>(runs++);
      if (i < answers.size()) return answers[i];
      // Runs past the list fail with empty output, so scriptedFFmpeg{{}} behaves as an ffmpeg
      // whose listing always fails.
      return ffmpeg::SyncResult{"", Error("exit status 1")};
    };
  }
};

// A successful run: the output, with no error.
ffmpeg::SyncResult ok(std::string out) { return {std::move(out), std::nullopt}; }

AdapterSource source(std::string name, std::vector<gpuName> names, int* calls = nullptr) {
  // names is captured by value; calls, when given, counts how often the source is listed.
  return {std::move(name), [names, calls] {
            if (calls) ++*calls;
            return names;
          }};
}

Sources sources(std::vector<AdapterSource> adapters, std::string cpu = "Test CPU") {
  // The CPUName function always returns cpu, so an empty cpu makes DetectGPUs fall back to "CPU".
  return {std::move(adapters), [cpu] { return cpu; }};
}

// The encoder tries as a table: a name absent from it fails with "no device". Counts the calls.
struct fakeTries {
  std::map<std::string, hwaccel::Verdict> verdicts;
  // Each batch passed to the verifier, so tests can check that DetectGPUs sends one batch and in
  // which order.
  std::vector<std::vector<std::string>> calls;

  encoderVerifier Verify() {
    return [this](const std::vector<std::string>& names) {
      calls.push_back(names);
      std::map<std::string, hwaccel::Verdict> out;
      for (const auto& n : names) {
        auto it = verdicts.find(n);
        // Every requested name gets a verdict, so DetectGPUs' NotTried branch is never reached
        // through this fake.
        out[n] = it != verdicts.end() ? it->second : hwaccel::Verdict{false, "no device"};
      }
      return out;
    };
  }
};

// A passing verdict with an empty reason.
const hwaccel::Verdict works{true, ""};

// "name/vendor: enc=1 enc=0 ..." for compact comparison; "(guessed)" after a guessed vendor,
// a failed try's reason in brackets after its 0.
std::vector<std::string> summary(const std::vector<GPUInfo>& infos, bool reasons = false) {
  std::vector<std::string> out;
  for (const auto& i : infos) {
    // Reasons are appended only when reasons is true, so tests that pass false ignore the reason
    // text.
    std::string s = i.Name + "/" + i.Vendor + (i.Guessed ? "(guessed)" : "") + ":";
    for (const auto& e : i.Encoders) {
      s += " " + e.Name + "=" + (e.Available ? "1" : "0");
      if (reasons && !e.Reason.empty()) s += "[" + e.Reason + "]";
    }
    out.push_back(s);
  }
  return out;
}

TEST(DetectGPUs, StepsAndFallbacks) {
  const std::string windows = Fixture("windows/encoders_windows_6x_full_build.txt");
  const std::string nvencOnly =
      " V....D h264_nvenc           NVIDIA NVENC H.264 encoder (codec h264)\n";
  // Every hardware encoder name. With NVIDIA and Intel reported by the source on Windows, only
  // their six are tried even though all nine would pass.
  const std::string allWork = "h264_nvenc hevc_nvenc av1_nvenc h264_qsv hevc_qsv av1_qsv h264_amf hevc_amf av1_amf";
  // Each case: the adapters of the one source, whether an executor exists, ffmpeg's answers, which
  // tries work, the expected summary with reasons, the expected ffmpeg runs and the verifier
  // batches.
  struct Case {
    const char* name;
    std::vector<gpuName> adapters;  // what the one source yields
    bool withExec;
    std::vector<ffmpeg::SyncResult> answers;
    std::string working;  // encoders whose try works, space-separated
    std::vector<std::string> want;
    int runs;
    std::vector<std::vector<std::string>> tried;
  } cases[] = {
      {"source wins, full listing, every try works",
       {{"NVIDIA GeForce RTX 3060", "nvidia"}, {"Intel(R) UHD Graphics 770", "intel"}},
       true,
       {ok(windows)},
       allWork,
       {"NVIDIA GeForce RTX 3060/nvidia: h264_nvenc=1 hevc_nvenc=1 av1_nvenc=1",
        "Intel(R) UHD Graphics 770/intel: h264_qsv=1 hevc_qsv=1 av1_qsv=1",
        "Test CPU/cpu: libx264=1 libx265=1 libsvtav1=1"},
       1,
       {{"h264_nvenc", "hevc_nvenc", "av1_nvenc", "h264_qsv", "hevc_qsv", "av1_qsv"}}},
      {"source wins, tries fail: the adapter stays with its reasons",
       {{"NVIDIA GeForce RTX 3060", "nvidia"}},
       true,
       {ok(nvencOnly)},
       "",
       {"NVIDIA GeForce RTX 3060/nvidia: h264_nvenc=0[no device] hevc_nvenc=0[此 ffmpeg 未提供] "
        "av1_nvenc=0[此 ffmpeg 未提供]",
        "Test CPU/cpu: libx264=0[此 ffmpeg 未提供] libx265=0[此 ffmpeg 未提供] "
        "libsvtav1=0[此 ffmpeg 未提供]"},
       1,
       {{"h264_nvenc"}}},
      {"no adapters, listing names h264_nvenc which works: guessed, one run",
       {},
       true,
       {ok(nvencOnly)},
       "h264_nvenc",
       {"NVIDIA GPU/nvidia(guessed): h264_nvenc=1",
        "Test CPU/cpu: libx264=0[此 ffmpeg 未提供] libx265=0[此 ffmpeg 未提供] "
        "libsvtav1=0[此 ffmpeg 未提供]"},
       1,
       {{"h264_nvenc"}}},
      {"no adapters, three vendors guessed, only hevc_qsv works",
       {},
       true,
       {ok(windows)},
       "hevc_qsv",
       {"Intel GPU/intel(guessed): hevc_qsv=1", "Test CPU/cpu: libx264=1 libx265=1 libsvtav1=1"},
       1,
       {{"h264_nvenc", "hevc_nvenc", "av1_nvenc", "h264_qsv", "hevc_qsv", "av1_qsv", "h264_amf",
         "hevc_amf", "av1_amf"}}},
      {"no adapters, nothing works: the processor entry alone",
       {},
       true,
       {ok(windows)},
       "",
       {"Test CPU/cpu: libx264=1 libx265=1 libsvtav1=1"},
       1,
       {{"h264_nvenc", "hevc_nvenc", "av1_nvenc", "h264_qsv", "hevc_qsv", "av1_qsv", "h264_amf",
         "hevc_amf", "av1_amf"}}},
      {"no adapters, no executor",
       {},
       false,
       {},
       allWork,
       {"Unknown GPU/unknown:", "Test CPU/cpu: libx264=1 libx265=0[ffmpeg 编码器列表不可用] libsvtav1=0[ffmpeg 编码器列表不可用]"},
       0,
       {}},
      {"listing fails: adapters kept, nothing available or tried, no guessing",
       {{"AMD Radeon RX 5700", "amd"}},
       true,
       {ffmpeg::SyncResult{"Unknown encoder\n", Error("exit status 1")}},
       allWork,
       {"AMD Radeon RX 5700/amd: h264_amf=0[ffmpeg 编码器列表不可用] hevc_amf=0[ffmpeg 编码器列表不可用] av1_amf=0[ffmpeg 编码器列表不可用]",
        "Test CPU/cpu: libx264=1 libx265=0[ffmpeg 编码器列表不可用] libsvtav1=0[ffmpeg 编码器列表不可用]"},
       1,
       {}},
      {"listing fails with no adapters: the placeholder",
       {},
       true,
       {},
       allWork,
       {"Unknown GPU/unknown:", "Test CPU/cpu: libx264=1 libx265=0[ffmpeg 编码器列表不可用] libsvtav1=0[ffmpeg 编码器列表不可用]"},
       1,
       {}},
  };
  // In the second case only h264_nvenc is listed, so it alone is tried. Its reason "no device"
  // comes from the verdict, while the unlisted entries carry the not-listed message. In the
  // no-executor and failed-listing cases nothing is listed, so tried stays empty and libx264 is
  // the only processor entry still available.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fake per case, built from the case's answers, keeps run counts separate.
    scriptedFFmpeg ff{c.answers};
    fakeTries tries;
    std::istringstream words(c.working);
    // Each space-separated word of working gets a passing verdict; every other name fails with "no
    // device".
    for (std::string w; words >> w;) tries.verdicts[w] = works;
    // Log lines are captured and not checked in this test.
    log::Capture cap;
    auto infos = DetectGPUs(c.withExec ? ff.Exec() : ffmpegExecutor{},
                            sources({source("Fake", c.adapters)}), tries.Verify(), hwaccel::Os::Windows);
    EXPECT_EQ(summary(infos, true), c.want);
    EXPECT_EQ(ff.runs, c.runs);
    // runs is 1 even in the guessing cases, which shows the listing is reused rather than ffmpeg
    // being run a second time.
    EXPECT_EQ(tries.calls, c.tried);
  }
}

TEST(DetectGPUs, LogsEachStepAndEachTry) {
  // On Linux with only h264_nvenc listed, the single source returns nothing and NVIDIA is guessed.
  // h264_nvenc's try then fails with "no device", so the guessed adapter is dropped, yet the log
  // still records each step.
  scriptedFFmpeg ff{{ffmpeg::SyncResult{" V....D h264_nvenc  x\n", std::nullopt}}};
  fakeTries tries;
  log::Capture cap;
  DetectGPUs(ff.Exec(), sources({source("Fake", {})}), tries.Verify(), hwaccel::Os::Linux);
  // Four lines: the empty source, the empty name list, the one try, and the processor.
  EXPECT_EQ(cap.Lines(log::Sink::Standard),
            (std::vector<std::string>{"[gpu] Fake returned empty", "[gpu] names: []",
                                      "[gpu] try h264_nvenc: no device", "[gpu] CPU: Test CPU"}));
  // A listing that fails: its error message is logged, and since nothing is listed, no try lines
  // appear.
  scriptedFFmpeg failing{{}};
  log::Capture cap2;
  DetectGPUs(failing.Exec(), sources({source("Fake", {{"AMD Radeon RX 5700", "amd"}})}),
             tries.Verify(), hwaccel::Os::Linux);
  EXPECT_EQ(cap2.Lines(log::Sink::Standard),
            (std::vector<std::string>{
                "[gpu] Fake detected 1 GPU(s)", "[gpu] names: [{AMD Radeon RX 5700 amd}]",
                "[gpu] ffmpeg -encoders failed: exit status 1 (showing GPUs without encoder info)",
                "[gpu] CPU: Test CPU"}));
}

// On Linux the Intel and AMD adapters also drive the VAAPI encoders, and a VAAPI listing alone
// makes a guessed Intel adapter plausible.
TEST(DetectGPUs, VaapiEncodersOnLinux) {
  // Lists both VAAPI encoders and h264_qsv; only h264_vaapi's try is set to work.
  const std::string listing =
      " V....D h264_vaapi  H.264/AVC (VAAPI)\n V....D hevc_vaapi  H.265/HEVC (VAAPI)\n"
      " V..... h264_qsv  QSV\n";
  // On Linux the AMD adapter gets VAAPI entries after its three AMF ones, and hevc_vaapi is listed
  // but its try fails. Guessing on Linux picks Intel from the VAAPI lines and keeps only
  // h264_vaapi. On Windows the VAAPI lines count for nothing, so the guessed Intel rests on
  // h264_qsv, whose try fails, and the adapter is dropped. Every processor entry is 0 because this
  // listing names none of them, not even libx264.
  struct Case {
    const char* name;
    std::vector<gpuName> adapters;
    hwaccel::Os os;
    std::vector<std::string> want;
  } cases[] = {
      {"amd adapter on Linux", {{"AMD Radeon RX 7600", "amd"}}, hwaccel::Os::Linux,
       {"AMD Radeon RX 7600/amd: h264_amf=0 hevc_amf=0 av1_amf=0 h264_vaapi=1 hevc_vaapi=0 "
        "av1_vaapi=0",
        "Test CPU/cpu: libx264=0 libx265=0 libsvtav1=0"}},
      {"amd adapter on Windows", {{"AMD Radeon RX 7600", "amd"}}, hwaccel::Os::Windows,
       {"AMD Radeon RX 7600/amd: h264_amf=0 hevc_amf=0 av1_amf=0",
        "Test CPU/cpu: libx264=0 libx265=0 libsvtav1=0"}},
      {"guessed on Linux", {}, hwaccel::Os::Linux,
       {"Intel GPU/intel(guessed): h264_vaapi=1", "Test CPU/cpu: libx264=0 libx265=0 libsvtav1=0"}},
      {"guessed on Windows: qsv fails, nothing left", {}, hwaccel::Os::Windows,
       {"Test CPU/cpu: libx264=0 libx265=0 libsvtav1=0"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    scriptedFFmpeg ff{{ok(listing)}};
    fakeTries tries;
    // Only h264_vaapi passes; every other try fails with "no device".
    tries.verdicts["h264_vaapi"] = works;
    log::Capture quiet;
    auto infos = DetectGPUs(ff.Exec(), sources({source("Fake", c.adapters)}), tries.Verify(), c.os);
    EXPECT_EQ(summary(infos), c.want);
  }
}

TEST(DetectGPUs, FirstYieldingSourceStopsTheSearch) {
  int first = 0, second = 0, third = 0;
  log::Capture cap;
  // No executor and an empty verifier: without a listing nothing is tried, and the AMD adapter
  // keeps all its entries unavailable.
  auto infos = DetectGPUs(ffmpegExecutor{},
                          sources({source("One", {}, &first),
                                   source("Two", {{"Radeon RX 580", "amd"}}, &second),
                                   source("Three", {{"NVIDIA", "nvidia"}}, &third)}),
                          {}, hwaccel::Os::Windows);
  EXPECT_EQ(summary(infos), (std::vector<std::string>{
                                "Radeon RX 580/amd: h264_amf=0 hevc_amf=0 av1_amf=0",
                                "Test CPU/cpu: libx264=1 libx265=0 libsvtav1=0"}));
  // The third source is never called because the second one yielded an adapter.
  EXPECT_EQ(std::tie(first, second, third), std::make_tuple(1, 1, 0));
  EXPECT_EQ(cap.Lines(log::Sink::Standard),
            (std::vector<std::string>{"[gpu] One returned empty", "[gpu] Two detected 1 GPU(s)",
                                      "[gpu] names: [{Radeon RX 580 amd}]",
                                      "[gpu] CPU: Test CPU"}));
}

TEST(DetectGPUs, JsonFormWritesNullForAVendorWithoutEncoders) {
  log::Capture quiet;
  // No sources, an empty processor name and no executor, so the result is the placeholder plus a
  // processor entry named "CPU".
  auto infos = DetectGPUs(ffmpegExecutor{}, sources({}, ""), {});
  // The reason fragment shared by both unavailable processor entries in the expected JSON.
  const char* noListing = R"("reason":"ffmpeg 编码器列表不可用")";
  EXPECT_EQ(DumpJson(ToJson(infos)),
            std::string(R"j([{"name":"Unknown GPU","vendor":"unknown","encoders":null,"guessed":false},)j"
            R"j({"name":"CPU","vendor":"cpu","encoders":[)j"
            R"j({"name":"libx264","codec":"h264","label":"H.264 (libx264)","available":true,"reason":""},)j"
            R"j({"name":"libx265","codec":"hevc","label":"H.265/HEVC (libx265)","available":false,)j") +
            noListing + R"j(},)j"
            R"j({"name":"libsvtav1","codec":"av1","label":"AV1 (libsvtav1)","available":false,)j" +
            noListing + R"j(}],"guessed":false}])j");
}

TEST(FFmpegFallback, GuessesFromH264AndHevcOnlyAndVaapiOnLinux) {
  // hevc_amf followed by h264_nvenc yields NVIDIA then AMD, following the order of the checks
  // rather than the listing. av1-only names guess nothing. Since every call here uses Windows,
  // h264_vaapi alone guesses nothing, and a name embedded in a longer word does not match.
  struct Case {
    std::string listing;
    std::vector<gpuName> want;
  } cases[] = {
      {" V....D hevc_amf  AMD\n V....D h264_nvenc  NVIDIA\n",
       {{"NVIDIA GPU", "nvidia"}, {"AMD GPU", "amd"}}},
      {" V....D av1_nvenc  x\n V..... av1_qsv  x\n V....D av1_amf  x\n", {}},
      {" V..... hevc_qsv  x\n", {{"Intel GPU", "intel"}}},
      {" V....D h264_vaapi  x\n", {}},  // Windows: no VAAPI
      {"configuration: --enable-h264_nvenc-ish\n", {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.listing);
    EXPECT_EQ(guessFromListing(c.listing, hwaccel::Os::Windows), c.want);
  }
  // On Linux a VAAPI encoder alone is enough to guess Intel.
  EXPECT_EQ(guessFromListing(" V....D h264_vaapi  x\n", hwaccel::Os::Linux),
            (std::vector<gpuName>{{"Intel GPU", "intel"}}));
  scriptedFFmpeg listing{{ok(" V..... hevc_qsv  x\n")}};
  // ffmpegFallback runs ffmpeg itself and guesses with the default OS argument.
  EXPECT_EQ(ffmpegFallback(listing.Exec()), (std::vector<gpuName>{{"Intel GPU", "intel"}}));
  scriptedFFmpeg failing{{}};
  // A failed run and a missing executor both give no adapters.
  EXPECT_TRUE(ffmpegFallback(failing.Exec()).empty());
  EXPECT_TRUE(ffmpegFallback(ffmpegExecutor{}).empty());
}

}  // namespace
}  // namespace cw::gpu
