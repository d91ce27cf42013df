// Drops reach the window, not the web view (it is told not to take them): the page would get
// only names, never the paths.
#include "shell/win/drop_win.hpp"

#include <shellapi.h>

#include <string>
#include <thread>
#include <vector>

#include "common/i18n.hpp"
#include "common/json.hpp"
#include "shell/drop.hpp"

namespace cw::shell {
namespace {

// UTF-8 of a path; false when it holds a lone surrogate, which UTF-8 cannot carry.
bool utf8Of(const std::wstring& w, std::string& out) {
  int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.data(), static_cast<int>(w.size()), nullptr, 0,
                              nullptr, nullptr);
  const bool ok = n > 0 || w.empty();
  const DWORD flags = ok ? WC_ERR_INVALID_CHARS : 0;
  n = WideCharToMultiByte(CP_UTF8, flags, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  out.assign(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, flags, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return ok;
}

}  // namespace

void TakeDroppedFiles(HDROP drop, UINT dpi, Context& ctx) {
  POINT at{};
  DragQueryPoint(drop, &at);
  std::vector<std::string> paths;
  std::vector<std::string> bad;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring w(length, L'\0');
    DragQueryFileW(drop, i, w.data(), length + 1);
    std::string path;
    (utf8Of(w, path) ? paths : bad).push_back(std::move(path));
  }
  DragFinish(drop);
  const double scale = dpi > 0 ? dpi / 96.0 : 1.0;
  const double x = at.x / scale;
  const double y = at.y / scale;
  std::thread([&ctx, paths = std::move(paths), bad = std::move(bad), x, y] {
    Dropped d = SortDrop(paths);
    for (const auto& b : bad) d.Refused.insert(d.Refused.begin(), {b, i18n::Tr(i18n::Msg::PathNotUtf8, b)});
    ctx.Emit("files:dropped", DroppedPayload(d, x, y));
  }).detach();
}

}  // namespace cw::shell
