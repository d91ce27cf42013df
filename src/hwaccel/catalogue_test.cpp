/*
 * Tests of the catalogue builders against recorded ffmpeg outputs and small inline texts. They
 * check which encoders and accelerators count as listed, that none is ever marked available, the
 * fixed orders, and the JSON form of one encoder.
 */
#include "hwaccel/catalogue.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace cw::hwaccel {
namespace {

// Reads a recorded output from the gpu fixtures in binary mode, so CRLF line ends reach the
// parsers unchanged.
std::string fixture(const std::string& rel) {
  std::ifstream in(std::string(CW_FIXTURES_DIR) + "/gpu/" + rel, std::ios::binary);
  EXPECT_TRUE(in) << rel;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Listed means named as a whole word: such an entry awaits its try (empty reason).
std::string listed(const std::vector<HWEncoder>& list) {
  std::string s;
  // One character per entry in catalogue order: '1' for an empty reason (listed), '0' for
  // NotListed().
  for (const auto& e : list) s += e.Reason.empty() ? '1' : '0';
  return s;
}

// For the second recorded listing, "110110000" means h264 and hevc are listed for nvidia and
// intel, av1 is listed for neither, and no amd encoder is listed.
TEST(EncodersFrom, WholeWordsOfTheListingAwaitTheirTries) {
  struct Case {
    const char* name;
    std::string output;
    std::string want;  // nvenc h264 hevc av1, qsv ..., amf ...
  } cases[] = {
      {"windows full build", fixture("windows/encoders_windows_6x_full_build.txt"), "111111111"},
      {"debian 12 with banner", fixture("linux/encoders_debian12.txt"), "110110000"},
      {"inside a longer word", "xav1_qsvy", "000000000"},
      {"a configure line is no listing", "configuration: --enable-nvenc --enable-h264_amf-x", "000000000"},
      {"empty", "", "000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = encodersFrom(c.output);
    EXPECT_EQ(listed(list), c.want);
    for (const auto& e : list) {
      // Being listed never sets Available, and an unlisted entry's reason is exactly NotListed().
      EXPECT_FALSE(e.Available) << e.Name;  // only a try makes one available
      if (!e.Reason.empty()) {
        EXPECT_EQ(e.Reason, NotListed());
      }
    }
  }
}

TEST(EncodersFrom, CatalogueOrderAndJson) {
  auto list = encodersFrom("");
  std::vector<std::string> names;
  for (const auto& e : list) names.push_back(e.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"h264_nvenc", "hevc_nvenc", "av1_nvenc", "h264_qsv",
                                             "hevc_qsv", "av1_qsv", "h264_amf", "hevc_amf",
                                             "av1_amf"}));
  // A reason set by hand must pass through ToJson unchanged, with available still false.
  list[1].Reason = "Cannot load libcuda.so.1";
  EXPECT_EQ(DumpJson(ToJson(list[1])),
            R"({"name":"hevc_nvenc","label":"NVIDIA NVENC H.265/HEVC","type":"nvidia",)"
            R"("codec":"hevc","available":false,"reason":"Cannot load libcuda.so.1"})");
  EXPECT_EQ(list[5].Label, "Intel QSV AV1");
  EXPECT_EQ(list[6].Label, "AMD AMF H.264");
  EXPECT_EQ(list[6].Type, "amd");
}

// Names count only after the heading: with no heading nothing is taken, and a configure line above
// the heading does not count.
TEST(MethodLines, OnlyTheLinesAfterTheHeading) {
  struct Case {
    const char* name;
    std::string output;
    std::vector<std::string> want;
  } cases[] = {
      {"debian 12 with banner", fixture("linux/hwaccels_debian12.txt"),
       {"vdpau", "cuda", "vaapi", "qsv", "drm", "opencl", "vulkan"}},
      {"windows", fixture("windows/hwaccels_windows.txt"),
       {"dxva2", "cuda", "qsv", "d3d11va", "opencl", "vulkan"}},
      {"hidden banner: the configure line names accelerators, the list is empty",
       "configuration: --enable-cuda-llvm --enable-dxva2 --enable-d3d11va\r\n"
       "Hardware acceleration methods:\r\n\r\n",
       {}},
      {"no heading at all", "cuda\nvaapi\n", {}},
      {"lines that are no single name are skipped", "Hardware acceleration methods:\n  cuda  \nqsv x\nVAAPI\n\nvulkan",
       {"cuda", "vulkan"}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(methodLines(c.output), c.want);
  }
}

// The result always holds the candidates of os in their fixed order, whatever order or extra
// entries the methods list has.
TEST(AcceleratorsFrom, ThePlatformsCandidatesInFixedOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> methods;
    Os os;
    std::string want;  // name:listed ...
  } cases[] = {
      {"linux, debian's methods", {"vdpau", "cuda", "vaapi", "qsv", "drm", "opencl", "vulkan"},
       Os::Linux, "cuda:1 vaapi:1 qsv:1 vulkan:1 vdpau:1"},
      {"linux never has the Windows ones", {"d3d11va", "dxva2", "cuda"}, Os::Linux,
       "cuda:1 vaapi:0 qsv:0 vulkan:0 vdpau:0"},
      {"windows", {"cuda", "vaapi", "dxva2", "qsv", "d3d11va", "opencl", "vulkan"}, Os::Windows,
       "cuda:1 d3d11va:1 dxva2:1 qsv:1 vulkan:1"},
      {"nothing listed", {}, Os::Windows, "cuda:0 d3d11va:0 dxva2:0 qsv:0 vulkan:0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got;
    for (const auto& a : acceleratorsFrom(c.methods, c.os)) {
      EXPECT_FALSE(a.Available);
      // Builds "name:1" or "name:0" items joined by single spaces, in the same form as the want
      // string.
      got += (got.empty() ? "" : " ") + a.Name + ":" + (a.Reason.empty() ? "1" : "0");
    }
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace cw::hwaccel
