#include "hwaccel/catalogue.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace cw::hwaccel {
namespace {

std::string fixture(const std::string& rel) {
  std::ifstream in(std::string(CW_FIXTURES_DIR) + "/gpu/" + rel, std::ios::binary);
  EXPECT_TRUE(in) << rel;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string flags(const std::vector<HWEncoder>& list) {
  std::string s;
  for (const auto& e : list) s += e.Available ? '1' : '0';
  return s;
}

std::string flags(const std::vector<Accelerator>& list) {
  std::string s;
  for (const auto& a : list) s += a.Available ? '1' : '0';
  return s;
}

TEST(EncodersFrom, PlainSubstringOfTheWholeOutput) {
  struct Case {
    const char* name;
    std::string output;
    std::string want;  // nvenc h264 hevc av1, qsv ..., amf ...
  } cases[] = {
      {"windows full build", fixture("windows/encoders_windows_6x_full_build.txt"), "111111111"},
      {"debian 12 with banner", fixture("linux/encoders_debian12.txt"), "110110000"},
      {"inside a longer word", "xav1_qsvy", "000001000"},
      {"empty", "", "000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(flags(encodersFrom(c.output)), c.want);
  }
}

TEST(EncodersFrom, CatalogueOrderAndJson) {
  auto list = encodersFrom("");
  std::vector<std::string> names;
  for (const auto& e : list) names.push_back(e.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"h264_nvenc", "hevc_nvenc", "av1_nvenc", "h264_qsv",
                                             "hevc_qsv", "av1_qsv", "h264_amf", "hevc_amf",
                                             "av1_amf"}));
  EXPECT_EQ(DumpJson(ToJson(list[1])),
            R"({"name":"hevc_nvenc","label":"NVIDIA NVENC H.265/HEVC","type":"nvidia",)"
            R"("codec":"hevc","available":false})");
  EXPECT_EQ(list[5].Label, "Intel QSV AV1");
  EXPECT_EQ(list[6].Label, "AMD AMF H.264");
  EXPECT_EQ(list[6].Type, "amd");
}

TEST(AcceleratorsFrom, FixedOrderWhateverTheToolPrints) {
  struct Case {
    const char* name;
    std::string output;
    std::string want;  // cuda d3d11va dxva2 qsv vulkan
  } cases[] = {
      {"windows", fixture("windows/hwaccels_windows.txt"), "11111"},
      {"debian 12 with banner", fixture("linux/hwaccels_debian12.txt"), "10011"},
      {"only the banner names cuda", "configuration: --enable-cuda-llvm\nHardware acceleration methods:\n",
       "10000"},
      {"empty", "", "00000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = acceleratorsFrom(c.output);
    EXPECT_EQ(flags(list), c.want);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[1].Name, "d3d11va");
    EXPECT_EQ(list[4].Name, "vulkan");
  }
  EXPECT_EQ(DumpJson(ToJson(acceleratorsFrom("cuda"))),
            R"([{"name":"cuda","available":true},{"name":"d3d11va","available":false},)"
            R"({"name":"dxva2","available":false},{"name":"qsv","available":false},)"
            R"({"name":"vulkan","available":false}])");
}

}  // namespace
}  // namespace cw::hwaccel
