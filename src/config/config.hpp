#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "task/limits.hpp"

namespace cw::config {

/// Full paths of the two tools, always handed on as a pair.
struct ToolPaths {
  std::string FFmpeg;
  std::string FFprobe;
};

/// One tool that could not be unpacked: its file name and why.
struct UnpackFailure {
  std::string Tool;
  Error Reason;
};

/// What unpacking left in the tools folder.
struct Unpacked {
  ToolPaths Paths;
  std::vector<UnpackFailure> Failures;
};

/// Bounds and default of Config::StallTimeout, in seconds.
inline constexpr int kMaxStallTimeout = 24 * 60 * 60;
inline constexpr int kDefaultStallTimeout = 120;

/// The user's persistent settings and the tool paths, kept in config.json in the data folder.
/// Plain data; the application shares it through Store.
struct Config {
  std::string Theme = "light";
  std::string PreferredAccel;
  std::string OutputDir;
  std::string NamingRule = "{name}_{codec}";
  std::string FFmpegPath;
  std::string FFprobePath;
  /// "auto": the web view decides on hardware acceleration; anything else: drawn without it.
  std::string UIAcceleration = "off";
  /// How many tasks run at once, task::kMinLimit..task::kMaxLimit.
  int MaxRunning = task::kDefaultLimit;
  /// Seconds a run may go without progress before it fails; 0 never.
  int StallTimeout = kDefaultStallTimeout;
  /// The interface language: "system" (the user's locale decides), "zh" or "en".
  std::string Language = "system";
  /// The data folder holding config.json and the tools folder; never stored in the file.
  std::string dir;

  /// Writes the record to dir/config.json, replacing the file atomically (through a symbolic
  /// link to its target, keeping an existing file's permission bits); the error says why the
  /// file was not written. Callers serialise saves (Store does).
  Status Save() const;

  /// The tools folder dir/bin, created if missing (a failure is ignored).
  std::string BinDir() const;

  /// Unpacks ffmpeg and ffprobe from the zip archive `bytes` into the tools folder, never
  /// touching a tool that is already there. The paths are those of the tools present
  /// afterwards ("" for one that is not); each tool that could not be unpacked is named with
  /// its reason.
  Unpacked ExtractZip(std::string_view bytes) const;
};

/// The data folder of this user (not created).
std::string appDataDir();

/// Whether `value` is a setting of Config::Language.
bool ValidLanguage(std::string_view value);

/// The file text of a record: the ten keys in order, two-space indent, no final line break.
std::string marshalConfig(const Config& c);

/// Reads file text into `c` (matching keys without regard to case; absent or null keys keep
/// what `c` holds). Fails on anything that is not a JSON object or null with text values.
/// "maxRunning" and "stallTimeout" never fail the record: a number out of range is brought into
/// range and any other value keeps what `c` holds, each with a log line; so does a "language"
/// that is not a valid setting.
Status unmarshalConfig(std::string_view text, Config& c);

/// Reads the configuration from the data folder, creating the folder and, when the file is
/// missing or its text damaged, writing the defaults. A file that exists but cannot be read is
/// left as it is and the defaults are used; then, or when the defaults could not be written,
/// `problem` (when given) receives why the program does not run on the file's record.
Config Load(std::optional<Error>* problem = nullptr);

/// The application's one configuration record, shared by the start-up thread and request
/// threads. Reads are snapshots; changes and saves happen under one lock, so saves never
/// interleave and the file always holds a complete record.
class Store {
 public:
  /// Holds the defaults (with the data folder) until Load runs.
  Store();

  /// Loads the file (Load), keeps the result and returns a copy. Any thread.
  Config Load();
  /// A copy of the current record. Any thread.
  Config Get() const;
  /// Why the last Load could not run on the file's record, if it could not. Any thread.
  std::optional<Error> LoadProblem() const;
  /// Applies `change` to a copy of the record and saves it, both under the lock; the copy is
  /// in force only once saved, so a failed save changes nothing. Returns the new record.
  /// `change` must not call back into the store. Any thread.
  Result<Config> Update(const std::function<void(Config&)>& change);

 private:
  mutable std::mutex mu_;
  Config cfg_;                         // guarded by mu_
  std::optional<Error> loadProblem_;  // guarded by mu_
};

}  // namespace cw::config
