#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "platform/fs.hpp"

namespace cw::testing {

/// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("cw-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // Tests may leave folders without write permission behind.
    for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec)) {
      if (e.is_directory(ec) && !e.is_symlink(ec))
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return platform::PathToUtf8(path_); }
  /// The folder joined with a relative path, in the system's separators.
  std::string operator/(std::string_view rel) const {
    return platform::PathToUtf8((path_ / platform::PathFromUtf8(rel)).make_preferred());
  }

 private:
  std::filesystem::path path_;
};

/// The variable that names the folder the data folder goes in.
#ifdef _WIN32
inline constexpr const char* kDataHomeVar = "APPDATA";
#else
inline constexpr const char* kDataHomeVar = "XDG_CONFIG_HOME";
#endif

/// Sets an environment variable for the life of the guard, then puts the old value back.
class EnvGuard {
 public:
  EnvGuard(std::string name, std::optional<std::string> value)
      : name_(std::move(name)), old_(platform::GetEnv(name_)) {
    EXPECT_TRUE(platform::SetEnv(name_, value).has_value());
  }
  ~EnvGuard() { (void)platform::SetEnv(name_, old_); }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

/// Changes the working folder for the life of the guard.
class CwdGuard {
 public:
  explicit CwdGuard(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~CwdGuard() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }
  CwdGuard(const CwdGuard&) = delete;
  CwdGuard& operator=(const CwdGuard&) = delete;

 private:
  std::filesystem::path old_;
};

/// Writes a file, creating its folders; `exec` adds the execute bits.
inline void WriteTestFile(const std::string& path, std::string_view text, bool exec = false) {
  namespace fs = std::filesystem;
  const fs::path p = platform::PathFromUtf8(path);
  fs::create_directories(p.parent_path());
  {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(f) << path;
    f << text;
  }
  fs::permissions(p, exec ? fs::perms(0755) : fs::perms(0644));
}

/// Whole contents of a file, or "<missing>".
inline std::string ReadTestFile(const std::string& path) {
  auto r = platform::ReadFile(path);
  return r ? *r : std::string("<missing>");
}

}  // namespace cw::testing
