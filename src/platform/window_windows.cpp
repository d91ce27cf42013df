/*
 * Gives this process's first visible top-level window a sizing border and the minimise and
 * maximise boxes. user() resolves the six needed kernel32 and user32 functions by name once, into
 * a static table. EnableResizeBorder returns early if any lookup failed. Otherwise it enumerates
 * top-level windows through visit, ORs the three style bits into the window found, and refreshes
 * its frame.
 */
#include <windows.h>

#include "common/log.hpp"
#include "platform/window.hpp"

namespace cw::platform {
namespace {

// The functions, looked up by name at first use.
struct User {
  decltype(&::GetCurrentProcessId) currentProcessId = nullptr;
  decltype(&::EnumWindows) enumWindows = nullptr;
  decltype(&::GetWindowThreadProcessId) windowProcessId = nullptr;
  decltype(&::GetWindowLongW) getLong = nullptr;
  decltype(&::SetWindowLongW) setLong = nullptr;
  decltype(&::SetWindowPos) setPos = nullptr;

  // All six must resolve; a single missing one makes EnableResizeBorder do nothing.
  bool complete() const {
    return currentProcessId && enumWindows && windowProcessId && getLong && setLong && setPos;
  }
};

template <class F>
void lookUp(F& fn, HMODULE module, const char* name) {
  if (module != nullptr) fn = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const User& user() {
  static const User u = [] {
    User out;
    HMODULE kernel = LoadLibraryW(L"kernel32.dll");
    HMODULE user32 = LoadLibraryW(L"user32.dll");
    lookUp(out.currentProcessId, kernel, "GetCurrentProcessId");
    lookUp(out.enumWindows, user32, "EnumWindows");
    lookUp(out.windowProcessId, user32, "GetWindowThreadProcessId");
    lookUp(out.getLong, user32, "GetWindowLongW");
    lookUp(out.setLong, user32, "SetWindowLongW");
    lookUp(out.setPos, user32, "SetWindowPos");
    return out;
  }();
  return u;
}

constexpr LONG kVisible = 0x10000000;   // WS_VISIBLE
constexpr LONG kChild = 0x40000000;     // WS_CHILD
constexpr LONG kAdded = 0x00070000;     // WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX
constexpr UINT kFrameFlags = 0x0037;    // SWP_NOSIZE|NOMOVE|NOZORDER|NOACTIVATE|FRAMECHANGED

struct Search {
  const User* u;
  DWORD pid;
  HWND found;
};

BOOL CALLBACK visit(HWND hwnd, LPARAM param) {
  auto* s = reinterpret_cast<Search*>(param);
  DWORD owner = 0;
  s->u->windowProcessId(hwnd, &owner);
  // Windows of other processes are skipped; returning TRUE keeps the enumeration going.
  if (owner != s->pid) return TRUE;
  LONG style = s->u->getLong(hwnd, GWL_STYLE);
  if ((style & kVisible) == 0 || (style & kChild) != 0) return TRUE;
  s->found = hwnd;
  // FALSE stops EnumWindows at this first match.
  return FALSE;
}

}  // namespace

void EnableResizeBorder() {
  const User& u = user();
  if (!u.complete()) return;
  Search s{&u, u.currentProcessId(), nullptr};
  u.enumWindows(&visit, reinterpret_cast<LPARAM>(&s));
  if (s.found == nullptr) return;
  LONG style = u.getLong(s.found, GWL_STYLE);
  u.setLong(s.found, GWL_STYLE, style | kAdded);
  // The flags keep size, position and Z-order, so the zeros are ignored; the call only makes the
  // frame follow the new style.
  u.setPos(s.found, nullptr, 0, 0, 0, 0, kFrameFlags);
  log::Out("[platform] WS_THICKFRAME enabled on frameless window");
}

}  // namespace cw::platform
