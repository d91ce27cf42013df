#pragma once

// Test helper for the scripted stand-in ffmpeg (see standin_ffmpeg.cpp for the script language).
//
//   cw::test::StandinTool tool("errln hello\nexit 1\n");
//   cw::ffmpeg::Executor ex({tool.Path(), tool.Path()});
//
// Each StandinTool is a temporary folder holding a symlink to the stand-in binary under the
// given name and the script beside it, so several tools with different scripts can run at once.
// On Windows it holds a copy named "<name>.exe" instead. The folder is removed when the object
// goes.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/fs.hpp"

namespace cw::test {

/// Path of the stand-in binary: $CW_TEST_HELPERS/cw_standin_ffmpeg (set by CTest), else the
/// folder of the running test binary.
inline std::filesystem::path StandinBinary() {
  namespace fs = std::filesystem;
  fs::path dir;
  if (auto env = platform::GetEnv("CW_TEST_HELPERS"); env && !env->empty()) {
    dir = platform::PathFromUtf8(*env);
  } else if (auto self = platform::ExecutablePath(); self) {
    dir = platform::PathFromUtf8(*self).parent_path();
  }
#ifdef _WIN32
  return dir / "cw_standin_ffmpeg.exe";
#else
  return dir / "cw_standin_ffmpeg";
#endif
}

/// A fresh, empty temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    namespace fs = std::filesystem;
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    for (;;) {
      path_ = fs::temp_directory_path() /
              ("cw-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
      std::error_code ec;
      if (fs::create_directory(path_, ec)) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// A stand-in tool named `name` that runs `script`.
class StandinTool {
 public:
  explicit StandinTool(std::string_view script, std::string_view name = "ffmpeg") {
    namespace fs = std::filesystem;
    fs::path bin = StandinBinary();
    if (!fs::exists(bin)) {
      ADD_FAILURE() << "stand-in ffmpeg not found at " << bin
                    << " (build the target cw_standin_ffmpeg)";
    }
    script_ = dir_.Path() / platform::PathFromUtf8(std::string(name) + ".script");
    std::error_code ec;
#ifdef _WIN32
    // A copy: Windows runs programs by their ".exe" name, and symbolic links need privileges.
    program_ = dir_.Path() / platform::PathFromUtf8(std::string(name) + ".exe");
    fs::copy_file(bin, program_, ec);
    if (ec) ADD_FAILURE() << "copy " << bin << " to " << program_ << ": " << ec.message();
#else
    program_ = dir_.Path() / platform::PathFromUtf8(name);
    fs::create_symlink(bin, program_, ec);
    if (ec) ADD_FAILURE() << "symlink " << program_ << ": " << ec.message();
#endif
    SetScript(script);
  }

  /// Replaces the script; runs started afterwards use the new one.
  void SetScript(std::string_view script) const {
    std::ofstream out(script_, std::ios::binary | std::ios::trunc);
    out << script;
  }

  /// The program to run (the stand-in under the tool's name).
  std::string Path() const { return platform::PathToUtf8(program_); }
  /// The temporary folder, for files the script reads or writes.
  const std::filesystem::path& Dir() const { return dir_.Path(); }

 private:
  TempDir dir_;
  std::filesystem::path program_;
  std::filesystem::path script_;
};

/// Skips a test that runs the real ffmpeg or ffprobe where none can run: the Windows build
/// needs a Windows ffmpeg, and this machine has Debian's only.
#ifdef _WIN32
#define CW_NEEDS_REAL_FFMPEG() \
  GTEST_SKIP() << "needs a Windows build of ffmpeg, and none is installed here"
#else
#define CW_NEEDS_REAL_FFMPEG() static_cast<void>(0)
#endif

/// Full path of a tool found on PATH (a regular executable file), or a test failure that says
/// what to install.
inline std::string FindTool(std::string_view name) {
  namespace fs = std::filesystem;
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty()) continue;
    fs::path candidate = fs::path(dir) / std::string(name);
    std::error_code ec;
    auto st = fs::status(candidate, ec);
    if (!ec && fs::is_regular_file(st) &&
        (st.permissions() & fs::perms::owner_exec) != fs::perms::none)
      return candidate.string();
  }
  ADD_FAILURE() << name << " not found on PATH: install the Debian package ffmpeg";
  return std::string(name);
}

}  // namespace cw::test
