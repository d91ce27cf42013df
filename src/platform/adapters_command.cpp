// Runs the small query commands (reg, powershell, cmd) the Windows adapter sources read. Built
// on the process layer, so the same code runs, and is tested, on every platform.
#include "platform/adapters.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"

namespace cw::platform {

Result<std::string> RunHidden(const std::string& program, const std::vector<std::string>& args) {
  auto path = LookPath(program);
  if (!path) return Fail(path.error());
  Process proc(Capture::Combined);
  if (auto s = proc.OpenPipe(); !s) return Fail(s.error());
  if (auto s = proc.Start(*path, args); !s) return Fail(s.error());
  std::string out;
  std::string chunk(16 * 1024, '\0');
  for (;;) {
    auto n = proc.Read(chunk.data(), chunk.size());
    if (!n) {
      // Stop a child whose output can no longer be read rather than leave it blocked.
      proc.Kill();
      (void)proc.Wait();
      return Fail(n.error());
    }
    if (*n == 0) break;
    out.append(chunk.data(), *n);
  }
  proc.ClosePipe();
  if (auto st = proc.Wait(); !st) return Fail(st.error());
#ifdef _WIN32
  // Console programs write in the OEM code page, not UTF-8.
  return DecodeCodePage(out, OemCodePage());
#else
  return out;
#endif
}

}  // namespace cw::platform
