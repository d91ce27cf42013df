/*
 * Table-driven tests of capsForVendor, which turns an ffmpeg encoder listing and a vendor word
 * into that vendor's encoder entries in a fixed order. Each entry is marked available when a
 * listing was obtained and the listing names it as a whole word. The tests also check the VAAPI
 * entries that Intel and AMD gain only on Linux, and the codec and label each entry carries.
 */
#include "gpu/encoders.hpp"

#include <gtest/gtest.h>

#include "gpu/test_fixtures.hpp"

namespace cw::gpu {
namespace {

using fixtures::Fixture;

// One expectation: the listing text, the vendor word, whether a listing was obtained, and the
// entries expected.
struct capsCase {
  const char* name;
  std::string listing;
  std::string vendor;
  bool listingAvailable;
  // name:available pairs in order
  std::vector<std::pair<std::string, bool>> want;
};

TEST(CapsForVendor, TakesTheVendorsEntriesAndMarksWholeWords) {
  const std::string windows = Fixture("windows/encoders_windows_6x_full_build.txt");
  const std::string debian = Fixture("linux/encoders_debian12.txt");
  const std::string nvencLine =
      " V....D h264_nvenc           NVIDIA NVENC H.264 encoder (codec h264)\n";
  // The "only hevc named" row shows whole-word matching, since "hevc_nvenc" does not mark
  // h264_nvenc. The "no listing cpu" row shows that libx264 stays available without any listing
  // while every other entry turns false. Vendor words are case-sensitive, so "NVIDIA" gets no
  // entries, the same as "unknown".
  const capsCase cases[] = {
      {"nvenc line", nvencLine, "nvidia", true,
       {{"h264_nvenc", true}, {"hevc_nvenc", false}, {"av1_nvenc", false}}},
      {"only hevc named", " V....D hevc_nvenc  NVIDIA NVENC hevc encoder\n", "nvidia", true,
       {{"h264_nvenc", false}, {"hevc_nvenc", true}, {"av1_nvenc", false}}},
      {"windows intel", windows, "intel", true,
       {{"h264_qsv", true}, {"hevc_qsv", true}, {"av1_qsv", true}}},
      {"windows amd", windows, "amd", true,
       {{"h264_amf", true}, {"hevc_amf", true}, {"av1_amf", true}}},
      {"debian nvidia", debian, "nvidia", true,
       {{"h264_nvenc", true}, {"hevc_nvenc", true}, {"av1_nvenc", false}}},
      {"debian amd", debian, "amd", true,
       {{"h264_amf", false}, {"hevc_amf", false}, {"av1_amf", false}}},
      {"debian cpu", debian, "cpu", true,
       {{"libx264", true}, {"libx265", true}, {"libsvtav1", true}}},
      {"no listing cpu", "", "cpu", false,
       {{"libx264", true}, {"libx265", false}, {"libsvtav1", false}}},
      // a failed run's text must not count as a listing
      {"no listing nvidia", nvencLine, "nvidia", false,
       {{"h264_nvenc", false}, {"hevc_nvenc", false}, {"av1_nvenc", false}}},
      {"listing without libx264", " V....D libx265  x\n", "cpu", true,
       {{"libx264", false}, {"libx265", true}, {"libsvtav1", false}}},
      {"unknown", windows, "unknown", true, {}},
      {"vendor words are exact", windows, "NVIDIA", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Os::Windows is passed so that no VAAPI entries are appended; the Linux results are checked
    // in the next test.
    auto caps = capsForVendor(c.listing, c.vendor, c.listingAvailable, hwaccel::Os::Windows);
    std::vector<std::pair<std::string, bool>> got;
    // Only name and availability are compared, in order, so the table also fixes the order h264,
    // hevc, av1 within each vendor.
    for (const auto& cap : caps) got.emplace_back(cap.Name, cap.Available);
    EXPECT_EQ(got, c.want);
  }
}

// On Linux the Intel and AMD adapters also drive the VAAPI encoders; NVIDIA's do not.
TEST(CapsForVendor, VaapiEncodersOnLinuxOnly) {
  const std::string debian = Fixture("linux/encoders_debian12.txt");
  // Joins entries as "name=1" or "name=0" separated by single spaces, so one string comparison
  // checks both order and availability.
  auto names = [&](std::string_view vendor, hwaccel::Os os) {
    std::string s;
    for (const auto& c : capsForVendor(debian, vendor, true, os))
      s += (s.empty() ? "" : " ") + c.Name + "=" + (c.Available ? "1" : "0");
    return s;
  };
  EXPECT_EQ(names("intel", hwaccel::Os::Linux),
            "h264_qsv=1 hevc_qsv=1 av1_qsv=0 h264_vaapi=1 hevc_vaapi=1 av1_vaapi=0");
  EXPECT_EQ(names("amd", hwaccel::Os::Linux),
            "h264_amf=0 hevc_amf=0 av1_amf=0 h264_vaapi=1 hevc_vaapi=1 av1_vaapi=0");
  // NVIDIA gets no VAAPI entries even on Linux, and AMD on Windows keeps only its three AMF
  // entries.
  EXPECT_EQ(names("nvidia", hwaccel::Os::Linux), "h264_nvenc=1 hevc_nvenc=1 av1_nvenc=0");
  EXPECT_EQ(names("amd", hwaccel::Os::Windows), "h264_amf=0 hevc_amf=0 av1_amf=0");
  // Index 4 is the second appended VAAPI entry: the three AMF entries come first, then h264_vaapi,
  // hevc_vaapi and av1_vaapi. Without a listing the entry still exists, only unavailable.
  EXPECT_EQ(capsForVendor("", "amd", false, hwaccel::Os::Linux)[4].Label, "HEVC VAAPI");
}

TEST(CapsForVendor, CarriesCodecsAndLabelsOfTheTables) {
  auto intel = capsForVendor("", "intel", false, hwaccel::Os::Windows);
  ASSERT_EQ(intel.size(), 3u);
  // An entry's JSON holds name, codec, label, available and reason. The reason is empty here
  // because capsForVendor leaves it empty and DetectGPUs fills it in later.
  EXPECT_EQ(DumpJson(ToJson(intel[0])),
            R"({"name":"h264_qsv","codec":"h264","label":"H.264 QSV","available":false,"reason":""})");
  EXPECT_EQ(intel[1].Label, "HEVC QSV");
  EXPECT_EQ(intel[2].Codec, "av1");
  // Called without an OS, so the default argument applies; the CPU vendor still yields exactly
  // three entries.
  auto cpu = capsForVendor("", "cpu", false);
  ASSERT_EQ(cpu.size(), 3u);
  EXPECT_EQ(cpu[1].Label, "H.265/HEVC (libx265)");
  EXPECT_EQ(cpu[2].Label, "AV1 (libsvtav1)");
  EXPECT_EQ(capsForVendor("", "amd", false)[0].Label, "H.264 AMF");
  EXPECT_EQ(capsForVendor("", "nvidia", false)[2].Label, "AV1 NVENC");
}

}  // namespace
}  // namespace cw::gpu
