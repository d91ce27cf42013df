/*
 * Tests of the Windows sources against fakeWindows, a machine made of recorded outputs that also
 * records each operation it is asked for. The first test runs the whole DetectGPUs path and checks
 * the result, the exact order of calls and the log. That pins down which sources are tried and
 * when the search stops. The second test covers the processor-name fallbacks and operations left
 * empty.
 */
#include "gpu/windows_sources.hpp"

#include <gtest/gtest.h>

#include <map>

#include "common/log.hpp"
#include "gpu/test_fixtures.hpp"

namespace cw::gpu {
namespace {

using fixtures::Fixture;

// These argument lists must equal the ones windows_sources.cpp passes; any difference routes the
// call to a key that has no answer, so the source fails.
const std::vector<std::string> regAdapterArgs = {
    "query", "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}",
    "/s", "/v", "DriverDesc"};
const std::vector<std::string> regCPUArgs = {
    "query", "HKLM\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "/v",
    "ProcessorNameString"};
const std::vector<std::string> psArgs = {
    "-NoProfile", "-Command",
    "Get-CimInstance Win32_VideoController | ForEach-Object { $_.Name + \"|\" + "
    "$_.AdapterCompatibility }"};
const std::vector<std::string> cmdArgs = {"/c", "echo %PROCESSOR_IDENTIFIER%"};

// A Windows machine made of recorded outputs. A command without an answer fails like a
// non-zero exit; every call is recorded. DXGI is absent unless `dxgi` is set.
struct fakeWindows {
  // nullopt acts as a factory that could not be made; an empty vector acts as a factory that found
  // nothing.
  std::optional<std::vector<platform::RawAdapter>> dxgi;
  std::map<std::string, std::string> outputs;  // "reg DriverDesc", "reg CPU", "powershell", "cmd"
  // One entry per operation in call order, named with the same keys as outputs, plus "dxgi".
  std::vector<std::string> calls;

  // Both functions capture this, so the fake must outlive the returned ops and stay at one address
  // while they are in use.
  WindowsOps Ops() {
    WindowsOps ops;
    ops.EnumDXGI = [this] {
      calls.push_back("dxgi");
      return dxgi;
    };
    ops.Run = [this](const std::string& program,
                     const std::vector<std::string>& args) -> Result<std::string> {
      std::string key = program;
      // reg with other arguments keeps the key "reg", and powershell or cmd with other arguments
      // get keys of their own. None of these keys has an answer, so a changed command fails and
      // shows up in calls.
      if (program == "reg" && args == regAdapterArgs) key = "reg DriverDesc";
      else if (program == "reg" && args == regCPUArgs) key = "reg CPU";
      else if (program == "powershell" && args != psArgs) key = "powershell with other args";
      else if (program == "cmd" && args != cmdArgs) key = "cmd with other args";
      calls.push_back(key);
      auto it = outputs.find(key);
      // A missing answer becomes an error result, which the sources treat like a non-zero exit.
      if (it == outputs.end()) return Fail("exit status 1");
      return it->second;
    };
    return ops;
  }
};

std::vector<gpuName> namesOf(const std::vector<GPUInfo>& infos) {
  std::vector<gpuName> out;
  for (const auto& i : infos) out.push_back({i.Name, i.Vendor});
  return out;
}

// Sources are tried in order until one yields adapters, then the processor name is asked for. In
// the unknown-vendors case, DXGI logs both adapters but keeps none, and the registry gives two
// names and logs its unknown vendor. PowerShell is never run, and the missing registry CPU value
// sends the request on to cmd. When every source is empty, the expected result holds an "Unknown
// GPU" entry of vendor unknown, and the names log line is "[]".
TEST(WindowsSources, FirstSourceWithAdaptersWins) {
  struct Case {
    const char* name;
    fakeWindows machine;
    std::vector<gpuName> want;  // the processor entry included
    std::vector<std::string> calls;
    std::vector<std::string> logs;
  } cases[] = {
      {"dxgi with a basic render driver",
       {{{{"NVIDIA GeForce RTX 3060", 0x10DE},
          {"Intel(R) UHD Graphics 770", 0x8086},
          {"Microsoft Basic Render Driver", 0x1414}}},
        {{"reg CPU", Fixture("windows/reg_cpu_trailing_spaces.txt")}},
        {}},
       {{"NVIDIA GeForce RTX 3060", "nvidia"},
        {"Intel(R) UHD Graphics 770", "intel"},
        {"AMD Ryzen 7 5800X 8-Core Processor", "cpu"}},
       {"dxgi", "reg CPU"},
       {"[gpu][dxgi] 0: NVIDIA GeForce RTX 3060 (VID=0x10de)",
        "[gpu][dxgi] 1: Intel(R) UHD Graphics 770 (VID=0x8086)",
        "[gpu][dxgi] 2: Microsoft Basic Render Driver (VID=0x1414)",
        "[gpu] DXGI detected 2 GPU(s)",
        "[gpu] names: [{NVIDIA GeForce RTX 3060 nvidia} {Intel(R) UHD Graphics 770 intel}]",
        "[gpu] CPU: AMD Ryzen 7 5800X 8-Core Processor"}},
      {"dxgi keeps twins, drops nameless adapters",
       {{{{"NVIDIA GeForce GTX 1070 Ti", 0x10DE},
          {"", 0x10DE},
          {"NVIDIA GeForce GTX 1070 Ti", 0x10DE}}},
        {},
        {}},
       {{"NVIDIA GeForce GTX 1070 Ti", "nvidia"},
        {"NVIDIA GeForce GTX 1070 Ti", "nvidia"},
        {"CPU", "cpu"}},
       {"dxgi", "reg CPU", "cmd"},
       {"[gpu][dxgi] 0: NVIDIA GeForce GTX 1070 Ti (VID=0x10de)", "[gpu][dxgi] 1:  (VID=0x10de)",
        "[gpu][dxgi] 2: NVIDIA GeForce GTX 1070 Ti (VID=0x10de)", "[gpu] DXGI detected 2 GPU(s)",
        "[gpu] names: [{NVIDIA GeForce GTX 1070 Ti nvidia} {NVIDIA GeForce GTX 1070 Ti nvidia}]",
        "[gpu] CPU: CPU"}},
      {"dxgi of unknown vendors only: the registry answers",
       {{{{"ASPEED Graphics Family", 0x1A03}, {"Some Card", 0x1AB8}}},
        {{"reg DriverDesc", Fixture("windows/reg_driverdesc_matrox_duplicate.txt")},
         {"cmd", Fixture("windows/echo_processor_identifier.txt")}},
        {}},
       {{"NVIDIA GeForce RTX 3060", "nvidia"},
        {"Intel(R) UHD Graphics 770", "intel"},
        {"Intel64 Family 6 Model 154 Stepping 3, GenuineIntel", "cpu"}},
       {"dxgi", "reg DriverDesc", "reg CPU", "cmd"},
       {"[gpu][dxgi] 0: ASPEED Graphics Family (VID=0x1a03)",
        "[gpu][dxgi] 1: Some Card (VID=0x1ab8)", "[gpu] DXGI returned empty",
        "[gpu][reg] unknown vendor: Matrox G200eW", "[gpu] Registry detected 2 GPU(s)",
        "[gpu] names: [{NVIDIA GeForce RTX 3060 nvidia} {Intel(R) UHD Graphics 770 intel}]",
        "[gpu] CPU: Intel64 Family 6 Model 154 Stepping 3, GenuineIntel"}},
      {"no factory, registry fails: powershell answers",
       {std::nullopt,
        {{"powershell", Fixture("windows/ps_videocontroller_intel_nvidia.txt")},
         {"cmd", "\r\n"}},
        {}},
       {{"Intel(R) UHD Graphics", "intel"},
        {"NVIDIA GeForce GTX 1070 Ti", "nvidia"},
        {"CPU", "cpu"}},
       {"dxgi", "reg DriverDesc", "powershell", "reg CPU", "cmd"},
       {"[gpu] DXGI returned empty", "[gpu] Registry returned empty",
        "[gpu] PowerShell detected 2 GPU(s)",
        "[gpu] names: [{Intel(R) UHD Graphics intel} {NVIDIA GeForce GTX 1070 Ti nvidia}]",
        "[gpu] CPU: CPU"}},
      {"every source empty or failing",
       {std::vector<platform::RawAdapter>{},
        {{"reg DriverDesc", "\r\nEnd of search: 0 match(es) found.\r\n"},
         {"powershell", "Microsoft Basic Display Adapter|(Standard display types)\r\n"},
         {"reg CPU", "ERROR: The system was unable to find the specified registry key or value.\r\n"},
         {"cmd", "Intel64 Family 6 Model 183 Stepping 1, GenuineIntel\r\n"}},
        {}},
       {{"Unknown GPU", "unknown"}, {"Intel64 Family 6 Model 183 Stepping 1, GenuineIntel", "cpu"}},
       {"dxgi", "reg DriverDesc", "powershell", "reg CPU", "cmd"},
       {"[gpu] DXGI returned empty", "[gpu] Registry returned empty",
        "[gpu] PowerShell returned empty", "[gpu] names: []",
        "[gpu] CPU: Intel64 Family 6 Model 183 Stepping 1, GenuineIntel"}},
  };
  // Taken by non-const reference because the ops capture this case's own machine and write to its
  // calls.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    log::Capture cap;
    // The sources built from this case's machine go into DetectGPUs; each expected list ends with
    // the processor entry of vendor cpu.
    auto infos = DetectGPUs(ffmpegExecutor{}, WindowsSources(c.machine.Ops()), {}, hwaccel::Os::Windows);
    EXPECT_EQ(namesOf(infos), c.want);
    // The call list shows both the fallback order and that later sources are skipped once one
    // answers.
    EXPECT_EQ(c.machine.calls, c.calls);
    EXPECT_EQ(cap.Lines(log::Sink::Standard), c.logs);
  }
}

// The processor name comes from the registry value, else from the trimmed cmd echo, else "CPU".
// "CPU" is also the answer when cmd echoes a blank line or the variable's name unexpanded.
TEST(WindowsSources, ProcessorName) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> outputs;
    std::string want;
  } cases[] = {
      {"registry, trailing spaces", {{"reg CPU", Fixture("windows/reg_cpu_trailing_spaces.txt")}},
       "AMD Ryzen 7 5800X 8-Core Processor"},
      {"registry fails, environment",
       {{"cmd", Fixture("windows/echo_processor_identifier.txt")}},
       "Intel64 Family 6 Model 154 Stepping 3, GenuineIntel"},
      {"registry without the value, environment",
       {{"reg CPU", "\r\nHKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0\r\n"},
        {"cmd", "  Intel64 Family 6 Model 183 Stepping 1, GenuineIntel \r\n"}},
       "Intel64 Family 6 Model 183 Stepping 1, GenuineIntel"},
      {"both fail", {}, "CPU"},
      {"environment blank", {{"cmd", " \r\n"}}, "CPU"},
      {"environment unset", {{"cmd", "%PROCESSOR_IDENTIFIER%\r\n"}}, "CPU"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No DXGI and only this case's answers; every other command fails.
    fakeWindows machine{std::nullopt, c.outputs, {}};
    EXPECT_EQ(detectCPUName(machine.Ops()), c.want);
  }
  // operations that are not there at all count as failures
  EXPECT_EQ(detectCPUName(WindowsOps{}), "CPU");
  // A default WindowsOps holds no functions at all; each list must come out empty instead of
  // calling an empty std::function.
  EXPECT_TRUE(dxgiGPUList(WindowsOps{}).empty());
  EXPECT_TRUE(registryGPUList(WindowsOps{}).empty());
  EXPECT_TRUE(psGPUList(WindowsOps{}).empty());
}

}  // namespace
}  // namespace cw::gpu
