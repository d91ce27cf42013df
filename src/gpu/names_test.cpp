/*
 * Table-driven tests of the adapter and processor name helpers: vendor words from PCI IDs and from
 * free text, the virtual-adapter test, the log form of a list, and the parsers of recorded reg and
 * PowerShell outputs. Recorded outputs come in through Fixture as raw bytes, so their line ends
 * stay as recorded. log::Capture collects what a parser logs, so each case can require exact log
 * lines or none.
 */
#include "gpu/names.hpp"

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "gpu/test_fixtures.hpp"

namespace cw::gpu {
namespace {

using fixtures::Fixture;

// Only the IDs in the table map to a vendor word, and two different IDs both give intel. A value
// that holds a known ID in its upper half still gives unknown, so the test expects the whole
// 32-bit value to be compared.
TEST(ClassifyByVID, KnownVendorsAndTheRest) {
  struct Case {
    std::uint32_t vid;
    const char* want;
  } cases[] = {
      {0x10DE, "nvidia"}, {0x1002, "amd"},     {0x8086, "intel"},   {0x1414, "intel"},
      {0x1AB8, "unknown"}, {0x0000, "unknown"}, {0x10DE0000, "unknown"}, {0x1022, "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vid);
    EXPECT_EQ(classifyByVID(c.vid), c.want);
  }
}

// The cases pin down the plain, ordered substring tests: "Foo Corporation" gives amd because it
// contains "ati", and "Search Display" gives intel through "arc". A name starting with the amd
// word but containing an intel substring still gives intel, because every intel test runs before
// the amd ones.
TEST(ClassifyByName, PlainSubstringsInFixedOrder) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"NVIDIA GeForce RTX 3060", "nvidia"},
      {"NVIDIA Quadro M2200", "nvidia"},
      {"Intel(R) HD Graphics 5500", "intel"},
      {"Intel(R) UHD Graphics", "intel"},
      {"Iris Xe", "intel"},
      {"Intel Arc A770", "intel"},
      {"AMD Radeon RX 5700", "amd"},
      {"Advanced Micro Devices, Inc. Radeon RX 580", "amd"},
      {"ATI FirePro V4900", "amd"},
      {"USB Display|Foo Corporation", "amd"},   // "ati" inside corporation
      {"Search Display", "intel"},              // "arc" inside search
      {"AMD Radeon HD Graphics", "intel"},      // every intel test comes first
      {"RADEON PRO", "amd"},
      {"Matrox G200eW", "unknown"},
      {"", "unknown"},
      {"\xC4\xB0NTEL", "unknown"},  // only ASCII letters are lowered
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(classifyByName(c.text), c.want);
  }
}

// Virtual, remote-display and mirror adapters must be recognised by name alone; real adapter names
// and the empty string are not virtual.
TEST(IsVirtualGPU, RemoteAndVirtualAdapterNames) {
  struct Case {
    const char* name;
    bool want;
  } cases[] = {
      {"Microsoft Basic Render Driver", true},
      {"Microsoft Basic Display Adapter", true},
      {"Microsoft Remote Display Adapter", true},
      {"Parsec Virtual Display Adapter", true},
      {"Citrix Indirect Display Adapter", true},
      {"Microsoft Hyper-V Video", true},
      {"VMware SVGA 3D", true},
      {"RDPDD Chained DD", true},
      {"Splashtop Display Driver", true},
      {"Mirage Driver", true},
      {"TightVNC Video Hook", true},
      {"DameWare Mirror Driver", true},
      {"IddSampleDriver DisplayOnly", true},
      {"BasicDisplay", true},
      {"NVIDIA GeForce RTX 3060", false},
      {"Intel(R) UHD Graphics 770", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isVirtualGPU(c.name), c.want);
  }
}

TEST(FormatNames, ListInBracketsEntriesInBraces) {
  EXPECT_EQ(FormatNames({}), "[]");
  EXPECT_EQ(FormatNames({{"NVIDIA GeForce RTX 3060", "nvidia"},
                         {"Intel(R) UHD Graphics 770", "intel"}}),
            "[{NVIDIA GeForce RTX 3060 nvidia} {Intel(R) UHD Graphics 770 intel}]");
}

// Each recorded reg output must yield its adapters in output order, each name once, with basic
// drivers left out. Only an adapter of unknown vendor leaves a log line.
TEST(ParseRegOutput, RecordedOutputs) {
  struct Case {
    std::string file;
    std::vector<gpuName> want;
    std::vector<std::string> logs;
  } cases[] = {
      {"windows/reg_driverdesc_three_vendors.txt",
       {{"Intel(R) HD Graphics 5500", "intel"},
        {"NVIDIA Quadro M2200", "nvidia"},
        {"AMD Radeon RX 5700", "amd"}},
       {}},
      {"windows/reg_driverdesc_duplicate_and_basic.txt",
       {{"Intel(R) UHD Graphics", "intel"}, {"NVIDIA GeForce GTX 1070 Ti", "nvidia"}},
       {}},
      {"windows/reg_driverdesc_matrox_duplicate.txt",
       {{"NVIDIA GeForce RTX 3060", "nvidia"}, {"Intel(R) UHD Graphics 770", "intel"}},
       {"[gpu][reg] unknown vendor: Matrox G200eW"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A fresh capture for each case, so a case's expected log lines are checked against that
    // case's parse only.
    log::Capture cap;
    EXPECT_EQ(parseRegOutput(Fixture(c.file)), c.want);
    EXPECT_EQ(cap.Lines(log::Sink::Standard), c.logs);
  }
}

// Outputs with no usable DriverDesc REG_SZ line must give no adapters: an error text, a non-string
// type, an empty value, the key in other letter case, another value name and raw binary bytes.
TEST(ParseRegOutput, DamagedOutputsGiveNothing) {
  const char* outputs[] = {
      "",
      "ERROR: The system was unable to find the specified registry key or value.\r\n",
      "    DriverDesc    REG_DWORD    0x1\r\n",
      "    DriverDesc    REG_SZ    \r\n",
      "    driverdesc    REG_SZ    NVIDIA GeForce RTX 3060\r\n",  // the key test is exact
      "    Description    REG_SZ    NVIDIA GeForce RTX 3060\r\n",
      "\xFF\xFE\x00\x01 DriverDesc",
  };
  for (const char* out : outputs) {
    // PrintToString prints the output with its control and non-ASCII bytes escaped, so the failing
    // case can be read in the trace.
    SCOPED_TRACE(::testing::PrintToString(std::string(out)));
    EXPECT_TRUE(parseRegOutput(out).empty());
  }
  // a tab-separated value line still splits at REG_SZ
  EXPECT_EQ(parseRegOutput("\tDriverDesc\tREG_SZ\tRadeon RX 580\t\r\n"),
            (std::vector<gpuName>{{"Radeon RX 580", "amd"}}));
}

// Parsed "name|maker" lines must come out in order with no log lines; the mixed output keeps four
// adapters after the lines listed in the case comment are dropped.
TEST(ParsePSOutput, MakerAndNameLines) {
  struct Case {
    std::string file;
    std::vector<gpuName> want;
  } cases[] = {
      {"windows/ps_videocontroller_intel_nvidia.txt",
       {{"Intel(R) UHD Graphics", "intel"}, {"NVIDIA GeForce GTX 1070 Ti", "nvidia"}}},
      // makers, a virtual adapter, a blank line, a line without bar, an unknown maker, a
      // repeated name and a nameless line
      {"windows/ps_videocontroller_mixed.txt",
       {{"NVIDIA GeForce RTX 3060", "nvidia"},
        {"Radeon RX 580", "amd"},
        {"USB Display", "amd"},
        {"Intel(R) UHD Graphics 770", "intel"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    log::Capture cap;
    EXPECT_EQ(parsePSOutput(Fixture(c.file)), c.want);
    EXPECT_TRUE(cap.Lines(log::Sink::Standard).empty());
  }
  // the maker decides before the name; the bar splits once
  EXPECT_EQ(parsePSOutput("Radeon Pro|NVIDIA\n"),
            (std::vector<gpuName>{{"Radeon Pro", "nvidia"}}));
  // The line is split at the first bar only: the name is "A" and the rest, "B|Intel", still
  // classifies as intel.
  EXPECT_EQ(parsePSOutput("A|B|Intel\n"), (std::vector<gpuName>{{"A", "intel"}}));
  // an unknown line does not take its name: the same name may still come with a known maker
  EXPECT_EQ(parsePSOutput("Display|Acme\nDisplay|NVIDIA\n"),
            (std::vector<gpuName>{{"Display", "nvidia"}}));
}

// The value is trimmed of the spaces reg pads it with, and any output without a non-empty
// ProcessorNameString value gives nullopt.
TEST(ParseRegCPUName, ProcessorNameString) {
  EXPECT_EQ(parseRegCPUName(Fixture("windows/reg_cpu_trailing_spaces.txt")),
            "AMD Ryzen 7 5800X 8-Core Processor");
  EXPECT_EQ(parseRegCPUName("    ProcessorNameString    REG_SZ    13th Gen Intel(R) Core(TM) "
                            "i7-13700K    \r\n"),
            "13th Gen Intel(R) Core(TM) i7-13700K");
  const char* none[] = {
      "",
      "ERROR: The system was unable to find the specified registry key or value.\r\n",
      "    ProcessorNameString    REG_SZ    \r\n",  // an empty value names nothing
      "    ProcessorNameString\r\n",
      "    VendorIdentifier    REG_SZ    GenuineIntel\r\n",
  };
  for (const char* out : none) {
    SCOPED_TRACE(::testing::PrintToString(std::string(out)));
    EXPECT_EQ(parseRegCPUName(out), std::nullopt);
  }
}

}  // namespace
}  // namespace cw::gpu
