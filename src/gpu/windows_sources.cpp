/*
 * Windows adapter and processor sources built on the two injected operations of WindowsOps. Each
 * adapter list makes one query (DXGI enumeration, registry DriverDesc values or a PowerShell
 * video-controller query) and hands any text output to the parsers of names.hpp; a missing
 * operation or a failed run gives an empty list. The processor name comes from the registry first,
 * then from the environment variable, then the word "CPU".
 */
#include "gpu/windows_sources.hpp"

#include "common/log.hpp"
#include "common/text.hpp"

namespace cw::gpu {
namespace {

// Turns both kinds of failure, an unset Run and a run that returns an error, into nullopt so
// callers test only one thing.
std::optional<std::string> run(const WindowsOps& ops, const std::string& program,
                               const std::vector<std::string>& args) {
  if (!ops.Run) return std::nullopt;
  auto out = ops.Run(program, args);
  if (!out) return std::nullopt;
  return std::move(*out);
}

}  // namespace

std::vector<gpuName> dxgiGPUList(const WindowsOps& ops) {
  if (!ops.EnumDXGI) return {};
  auto adapters = ops.EnumDXGI();
  if (!adapters) return {};
  std::vector<gpuName> out;
  for (size_t n = 0; n < adapters->size(); ++n) {
    const auto& a = (*adapters)[n];
    std::string vendor = classifyByVID(a.VendorId);
    // Logged before the filter, so skipped adapters still appear in the log; n is the adapter's
    // position in enumeration order.
    log::Stdf("[gpu][dxgi] {}: {} (VID=0x{:04x})", n, a.Name, a.VendorId);
    // There is no duplicate check here, unlike the text parsers: two adapters with the same name
    // give two entries.
    if (a.Name.empty() || isVirtualGPU(a.Name) || vendor == "unknown") continue;
    out.push_back(gpuName{a.Name, std::move(vendor)});
  }
  return out;
}

std::vector<gpuName> registryGPUList(const WindowsOps& ops) {
  auto out = run(ops, "reg",
                 {"query",
                  "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\"
                  "{4d36e968-e325-11ce-bfc1-08002be10318}",
                  "/s", "/v", "DriverDesc"});
  if (!out) return {};
  return parseRegOutput(*out);
}

std::vector<gpuName> psGPUList(const WindowsOps& ops) {
  auto out = run(ops, "powershell",
                 {"-NoProfile", "-Command",
                  "Get-CimInstance Win32_VideoController | ForEach-Object { $_.Name + \"|\" + "
                  "$_.AdapterCompatibility }"});
  if (!out) return {};
  return parsePSOutput(*out);
}

std::string detectCPUName(const WindowsOps& ops) {
  auto out = run(ops, "reg",
                 {"query", "HKLM\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "/v",
                  "ProcessorNameString"});
  if (out) {
    // A registry answer without a non-empty value falls through to the environment, just like a
    // failed run.
    if (auto name = parseRegCPUName(*out)) return *name;
  }
  return detectCPUByEnv(ops);
}

std::string detectCPUByEnv(const WindowsOps& ops) {
  auto out = run(ops, "cmd", {"/c", "echo %PROCESSOR_IDENTIFIER%"});
  if (!out) return "CPU";
  std::string name = text::Trim(*out);
  // cmd echoes an unset variable's name as it stands.
  if (name.empty() || name == "%PROCESSOR_IDENTIFIER%") return "CPU";
  return name;
}

Sources WindowsSources(WindowsOps ops) {
  Sources s;
  s.Adapters.push_back(AdapterSource{"DXGI", [ops] { return dxgiGPUList(ops); }});
  s.Adapters.push_back(AdapterSource{"Registry", [ops] { return registryGPUList(ops); }});
  s.Adapters.push_back(AdapterSource{"PowerShell", [ops] { return psGPUList(ops); }});
  // Each lambda holds its own copy of ops, so the returned Sources stays usable after the argument
  // is gone.
  s.CPUName = [ops] { return detectCPUName(ops); };
  return s;
}

}  // namespace cw::gpu
