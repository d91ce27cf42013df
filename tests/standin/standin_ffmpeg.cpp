// A scriptable stand-in for ffmpeg/ffprobe, for tests that need exact bytes, exit codes, timing
// or a child that never ends.
//
// Which script runs:
//   1. the file named by the environment variable CW_STANDIN_SCRIPT, when set;
//   2. otherwise "<argv[0]>.script" (tests put a symlink named e.g. "ffmpeg" in a temporary
//      folder with "ffmpeg.script" beside it, so parallel runs can each have their own script).
//      On Windows the program's own file, less ".exe", names it: tests copy the stand-in to
//      "ffmpeg.exe" beside "ffmpeg.script". Arguments and paths are UTF-8 there too, and both
//      streams are binary.
// Without a script it prints "cw_standin_ffmpeg: no script" to stderr and exits with 2.
//
// Script: one command per line, executed in order; blank lines and lines starting with '#' are
// skipped. TEXT runs to the end of the line and understands the escapes \n \r \t \\ \xHH.
//   err TEXT            write TEXT to stderr (no line feed added)
//   out TEXT            write TEXT to stdout
//   errln TEXT          write TEXT and "\n" to stderr
//   outln TEXT          write TEXT and "\n" to stdout
//   errfill N TEXT      write TEXT repeated until exactly N bytes went to stderr
//   outfill N TEXT      the same on stdout
//   errfile PATH        copy the file's bytes to stderr
//   outfile PATH        copy the file's bytes to stdout
//   args                write each argument and "\n" to stdout
//   argsfile PATH       append each argument and "\n" to the file, the whole run's record in
//                       one atomic append, so runs started together never mix or lose lines
//   touch-last          create (or truncate) the file named by the last argument (a leading
//                       "file:" is ffmpeg's protocol, not part of the name)
//   write-last TEXT     write TEXT to the file named by the last argument, as a finished run does
//   sleep MS            sleep MS milliseconds
//   wait-gone PATH      wait until nothing exists at PATH
//   hang                wait until killed
//   raise SIGNO         send the signal SIGNO to itself
//   exit CODE           exit with CODE at once (the end of the script exits with 0)
//   fail TEXT           write TEXT and "\n" to stderr and exit with 1 (a failed try; with
//                       when-arg, one line per encoder or device makes a table of outcomes)
//   repeat N COMMAND    run COMMAND (any line above) N times
//   when-arg ARG COMMAND  run COMMAND only when one argument equals ARG
//   when-last-has TEXT COMMAND  run COMMAND only when the last argument contains TEXT
//   spawn PATH          (Windows) start this program again with the script PATH, sharing
//                       this one's streams, and write "child PID\n" to stdout
//   console             (Windows) write "console none" or "console window" to stdout
// Every write goes straight to the descriptor (no buffering), so stdout and stderr keep their
// order when they share one pipe.

#include <signal.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> gArgs;

// A file name given as UTF-8.
std::filesystem::path fromUtf8(const std::string& s) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

#ifdef _WIN32
std::string toUtf8(const wchar_t* w) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
  if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

long long writeSome(int fd, std::string_view data) {
  unsigned chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<unsigned>(data.size());
  return ::_write(fd, data.data(), chunk);
}
#else
long long writeSome(int fd, std::string_view data) { return ::write(fd, data.data(), data.size()); }
#endif

void writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    long long n = writeSome(fd, data);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::_Exit(3);  // the reader went away
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// One write on a descriptor opened for appending only: the system puts the whole record at the
// end in one step (a C runtime's append mode seeks before each write, which races between
// processes on Windows).
void appendRecord(const std::string& path, std::string_view record) {
#ifdef _WIN32
  std::wstring wide = fromUtf8(path).wstring();
  HANDLE h = ::CreateFileW(wide.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) std::_Exit(4);
  DWORD written = 0;
  BOOL ok = ::WriteFile(h, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
  ::CloseHandle(h);
  if (!ok || written != record.size()) std::_Exit(4);
#else
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) std::_Exit(4);
  long long n = ::write(fd, record.data(), record.size());
  ::close(fd);
  if (n != static_cast<long long>(record.size())) std::_Exit(4);
#endif
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The output as ffmpeg would open it.
std::string lastFile() {
  const std::string& last = gArgs.back();
  return last.starts_with("file:") ? last.substr(5) : last;
}

std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    char c = s[++i];
    switch (c) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case '\\': out.push_back('\\'); break;
      case 'x':
        if (i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
          out.push_back(static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2])));
          i += 2;
          break;
        }
        [[fallthrough]];
      default:
        out.push_back('\\');
        out.push_back(c);
    }
  }
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream in(fromUtf8(path), std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cw_standin_ffmpeg: cannot read %s\n", path.c_str());
    std::_Exit(2);
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

#ifdef _WIN32
std::wstring widen(const std::string& s) {
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// A grandchild for kill tests: this program again, on the same pipe.
void spawn(const std::string& script) {
  wchar_t self[32768];
  DWORD len = ::GetModuleFileNameW(nullptr, self, 32768);
  std::wstring cmdline = L"\"" + std::wstring(self, len) + L"\"";
  ::SetEnvironmentVariableW(L"CW_STANDIN_SCRIPT", widen(script).c_str());
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(self, cmdline.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi)) {
    std::fprintf(stderr, "cw_standin_ffmpeg: spawn failed (%lu)\n", ::GetLastError());
    std::_Exit(2);
  }
  writeAll(1, "child " + std::to_string(pi.dwProcessId) + "\n");
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
}
#endif

// Splits "word rest" at the first blank.
std::pair<std::string_view, std::string_view> head(std::string_view line) {
  auto sp = line.find(' ');
  if (sp == std::string_view::npos) return {line, {}};
  return {line.substr(0, sp), line.substr(sp + 1)};
}

long number(std::string_view s) {
  std::string t(s);
  char* end = nullptr;
  long v = std::strtol(t.c_str(), &end, 10);
  if (t.empty() || *end != '\0') {
    std::fprintf(stderr, "cw_standin_ffmpeg: bad number '%s'\n", t.c_str());
    std::_Exit(2);
  }
  return v;
}

void fill(int fd, long n, const std::string& text) {
  if (text.empty() || n <= 0) return;
  std::string chunk;
  while (chunk.size() < 65536) chunk += text;
  auto left = static_cast<std::size_t>(n);
  while (left > 0) {
    std::size_t k = left < chunk.size() ? left : chunk.size();
    writeAll(fd, std::string_view(chunk).substr(0, k));
    left -= k;
  }
}

void run(std::string_view line) {
  auto [cmd, rest] = head(line);
  if (cmd == "err") {
    writeAll(2, unescape(rest));
  } else if (cmd == "out") {
    writeAll(1, unescape(rest));
  } else if (cmd == "errln") {
    writeAll(2, unescape(rest) + "\n");
  } else if (cmd == "outln") {
    writeAll(1, unescape(rest) + "\n");
  } else if (cmd == "errfill" || cmd == "outfill") {
    auto [n, text] = head(rest);
    fill(cmd == "errfill" ? 2 : 1, number(n), unescape(text));
  } else if (cmd == "errfile") {
    writeAll(2, readFile(std::string(rest)));
  } else if (cmd == "outfile") {
    writeAll(1, readFile(std::string(rest)));
  } else if (cmd == "args") {
    for (const auto& a : gArgs) writeAll(1, a + "\n");
  } else if (cmd == "argsfile") {
    std::string record;
    for (const auto& a : gArgs) record += a + "\n";
    appendRecord(std::string(rest), record);
  } else if (cmd == "touch-last") {
    if (!gArgs.empty()) std::ofstream(fromUtf8(lastFile()), std::ios::trunc | std::ios::binary);
  } else if (cmd == "write-last") {
    if (!gArgs.empty())
      std::ofstream(fromUtf8(lastFile()), std::ios::trunc | std::ios::binary) << unescape(rest);
  } else if (cmd == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(number(rest)));
  } else if (cmd == "wait-gone") {
    std::error_code ec;
    while (std::filesystem::exists(fromUtf8(std::string(rest)), ec) || ec)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } else if (cmd == "hang") {
#ifdef _WIN32
    for (;;) ::Sleep(INFINITE);
#else
    for (;;) ::pause();
#endif
  } else if (cmd == "raise") {
    ::signal(static_cast<int>(number(rest)), SIG_DFL);
    ::raise(static_cast<int>(number(rest)));
  } else if (cmd == "fail") {
    writeAll(2, unescape(rest) + "\n");
    std::exit(1);
  } else if (cmd == "exit") {
    std::exit(static_cast<int>(number(rest)));
  } else if (cmd == "repeat") {
    auto [n, inner] = head(rest);
    for (long i = number(n); i > 0; --i) run(inner);
  } else if (cmd == "when-arg") {
    auto [arg, inner] = head(rest);
    for (const auto& a : gArgs) {
      if (a == arg) {
        run(inner);
        break;
      }
    }
  } else if (cmd == "when-last-has") {
    auto [text, inner] = head(rest);
    if (!gArgs.empty() && gArgs.back().find(text) != std::string::npos) run(inner);
#ifdef _WIN32
  } else if (cmd == "spawn") {
    spawn(std::string(rest));
  } else if (cmd == "console") {
    writeAll(1, ::GetConsoleWindow() == nullptr ? "console none\n" : "console window\n");
#endif
  } else {
    std::fprintf(stderr, "cw_standin_ffmpeg: unknown command '%.*s'\n",
                 static_cast<int>(cmd.size()), cmd.data());
    std::_Exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string scriptPath;
#ifdef _WIN32
  (void)argc;
  (void)argv;
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
  int wargc = 0;
  wchar_t** wargv = ::CommandLineToArgvW(::GetCommandLineW(), &wargc);
  for (int i = 1; wargv != nullptr && i < wargc; ++i) gArgs.push_back(toUtf8(wargv[i]));
  if (wargv != nullptr) ::LocalFree(wargv);
  if (const wchar_t* env = ::_wgetenv(L"CW_STANDIN_SCRIPT"); env != nullptr && *env != L'\0') {
    scriptPath = toUtf8(env);
  } else {
    wchar_t self[32768];
    DWORD n = ::GetModuleFileNameW(nullptr, self, 32768);
    std::filesystem::path p(std::wstring(self, n));
    scriptPath = toUtf8(p.replace_extension(L".script").c_str());
  }
#else
  for (int i = 1; i < argc; ++i) gArgs.emplace_back(argv[i]);
  if (const char* env = std::getenv("CW_STANDIN_SCRIPT"); env != nullptr && *env != '\0') {
    scriptPath = env;
  } else if (argc > 0) {
    scriptPath = std::string(argv[0]) + ".script";
  }
#endif
  std::ifstream probe(fromUtf8(scriptPath));
  if (scriptPath.empty() || !probe) {
    writeAll(2, "cw_standin_ffmpeg: no script\n");
    return 2;
  }
  std::istringstream script(readFile(scriptPath));
  std::string line;
  while (std::getline(script, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    run(line);
  }
  return 0;
}
