/*
 * Gives the console helpers their Windows behaviour. A console control handler runs the stop
 * callback, arguments are rebuilt from the wide command line in UTF-8, and a terminal's output is
 * switched on to take escape codes.
 */
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <io.h>
#include <mutex>
#include <stdio.h>

#include "cli/console.hpp"

namespace cw::cli {
namespace {

std::mutex stopMu;
std::function<void()> stopFn;  // guarded by stopMu
std::atomic<bool> stopped{false};

BOOL WINAPI onCtrl(DWORD kind) {
  if (kind != CTRL_C_EVENT && kind != CTRL_BREAK_EVENT && kind != CTRL_CLOSE_EVENT) return FALSE;
  // The exchange lets only the first event run stopFn. Returning TRUE for later events too keeps
  // the default handler, which would end the process, from running.
  if (!stopped.exchange(true)) {
    std::lock_guard lock(stopMu);
    if (stopFn) stopFn();
  }
  return TRUE;
}

}  // namespace

void OnInterrupt(std::function<void()> onStop) {
  {
    std::lock_guard lock(stopMu);
    stopFn = std::move(onStop);
  }
  SetConsoleCtrlHandler(onCtrl, TRUE);
}

std::vector<std::string> Arguments(int, char**) {
  std::vector<std::string> out;
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) return out;
  // Starting at 1 skips the program's own name.
  for (int i = 1; i < n; ++i) {
    const int len = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    // len counts the closing null, so the string holds len - 1 bytes; "ab" gives len 3 and two
    // bytes.
    std::string s(len > 0 ? static_cast<std::size_t>(len - 1) : 0, '\0');
    if (len > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, s.data(), len, nullptr, nullptr);
    out.push_back(std::move(s));
  }
  LocalFree(wide);
  return out;
}

bool StdoutIsTerminal() {
  if (_isatty(_fileno(stdout)) == 0) return false;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  return true;
}

}  // namespace cw::cli
