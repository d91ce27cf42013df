#pragma once

// Real ffmpeg and ffprobe, and clips made with them for the tests that need real media.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ffmpeg/executor.hpp"
#include "media/probe.hpp"
#include "platform/fs.hpp"
#include "standin/standin.hpp"

namespace cw::test {

class RealMedia;

/// How one file of a suite is made: ffmpeg's arguments without "-y" and the output (they may ask
/// for other files of the suite), or, without arguments, the file's bytes as they stand.
struct Recipe {
  using Args = std::vector<std::string>;
  Recipe(std::function<Args(RealMedia&)> make) : args(std::move(make)) {}
  Recipe(std::string fileBytes) : bytes(std::move(fileBytes)) {}
  Recipe(const char* fileBytes) : bytes(fileBytes) {}

  std::function<Args(RealMedia&)> args;
  std::string bytes;
};

/// A clip of `seconds` from the lavfi `video` source with a tone, in H.264 and AAC: the
/// arguments of a recipe.
inline Recipe::Args LavfiClip(const std::string& video, double seconds) {
  const std::string length = std::to_string(seconds);
  return {"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", "sine=f=500:d=" + length,
          "-t", length, "-c:v", "libx264", "-preset", "ultrafast", "-crf", "18",
          "-c:a", "aac"};
}

/// The real tools found on PATH and a folder of files made from a suite's recipes. A file is
/// made the first time a test asks for it, so a test (a process of its own under CTest) makes
/// only what it uses.
class RealMedia {
 public:
  explicit RealMedia(std::map<std::string, Recipe> recipes) : recipes_(std::move(recipes)) {
    auto ffmpeg = platform::LookPath("ffmpeg");
    auto ffprobe = platform::LookPath("ffprobe");
    if (!ffmpeg || !ffprobe) {
      problem_ = "needs ffmpeg and ffprobe: apt-get install ffmpeg";
      return;
    }
    exec_ = std::make_shared<ffmpeg::Executor>(ffmpeg::BinPaths{*ffmpeg, *ffprobe});
  }

  /// What stands in the way of real runs; "" when the tools are there.
  const std::string& Problem() const { return problem_; }
  const std::shared_ptr<ffmpeg::Executor>& Exec() const { return exec_; }
  const std::filesystem::path& Dir() const { return dir_.Path(); }

  /// The path of the suite's file `name`, made now when it is not there yet; a recipe that fails
  /// fails the test that asked.
  std::string File(const std::string& name) {
    const std::filesystem::path path = dir_.Path() / name;
    const std::string out = platform::PathToUtf8(path);
    if (made_.contains(name)) return out;
    auto recipe = recipes_.find(name);
    if (recipe == recipes_.end()) {
      ADD_FAILURE() << "no recipe for the test file " << name;
      return out;
    }
    if (!recipe->second.args) {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << recipe->second.bytes;
    } else {
      std::vector<std::string> args{"-y"};
      for (auto& a : recipe->second.args(*this)) args.push_back(std::move(a));
      args.push_back(out);
      auto r = exec_->RunSync(args);
      if (r.Err) {
        ADD_FAILURE() << "making " << name << " failed: " << r.Output;
        return out;
      }
    }
    made_.insert(name);
    return out;
  }

 private:
  const std::map<std::string, Recipe> recipes_;
  std::string problem_;
  std::shared_ptr<ffmpeg::Executor> exec_;
  TempDir dir_;
  std::set<std::string> made_;
};

/// A suite over real media: `Suite::Recipes()` names its files; the tools and the files live
/// for the whole suite. A derived SetUp calls this one first and returns when it skipped or failed.
template <class Suite>
class RealMediaSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { media_ = new RealMedia(Suite::Recipes()); }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }
  void SetUp() override {
    CW_NEEDS_REAL_FFMPEG();
    if (!media_->Problem().empty()) GTEST_FAIL() << media_->Problem();
  }
  bool Ready() const { return !IsSkipped() && !HasFatalFailure(); }

  static RealMedia& Media() { return *media_; }
  /// The suite's file `name`, made on first use.
  static std::string In(const std::string& name) { return media_->File(name); }
  static const std::shared_ptr<ffmpeg::Executor>& Exec() { return media_->Exec(); }

  /// "codec_type:codec_name" of each stream of a file, by the real ffprobe.
  static std::vector<std::string> Streams(const std::string& path) {
    auto info = media::GetInfo(*media_->Exec(), path);
    EXPECT_TRUE(info.has_value()) << (info ? "" : info.error().message());
    std::vector<std::string> out;
    if (info && info->Streams)
      for (const auto& s : *info->Streams) out.push_back(s.CodecType + ":" + s.CodecName);
    return out;
  }

 private:
  static inline RealMedia* media_ = nullptr;
};

}  // namespace cw::test
