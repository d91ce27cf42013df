#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"
#include "preset/preset.hpp"

namespace cw::preset {

/// The user's presets and the defaults, in the data folder.
inline constexpr std::string_view kFileName = "presets.json";
/// The format of presets.json and of exported files; a newer one is not read.
inline constexpr int kFileVersion = 1;

/// What an import took: the names taken, every value or preset not taken, and the presets whose
/// job and name a user preset already has (validated, for the page to confirm one by one).
struct Imported {
  std::vector<std::string> Taken;
  std::vector<FieldProblem> NotTaken;
  std::vector<Preset> Conflicts;
};

/// {"taken": [names], "notTaken": [{"name", "field", "reason"}], "conflicts": [preset, ...]}.
Json ToJson(const Imported& i);

/// The text of a presets file: {"version", "presets", and "defaults" when given}.
std::string FileText(const std::vector<Preset>& presets, const Json* defaults = nullptr);

/// The user's presets and the preset each job's page applies at start, kept in presets.json.
/// Every change is written whole and atomically before it is in force: a failed write changes
/// nothing. Any thread.
class Store {
 public:
  /// Reads dir/presets.json. A file that cannot be read (not JSON, wrong shape, a newer version)
  /// is moved aside with a time-stamped name and never written over; returns why, for the user,
  /// or "" when all went well. Until it runs only the built-ins are there and changes fail.
  std::string Load(const std::string& dir);

  /// Built-ins first, then the user's: by job (encode, remux, burn), then by name.
  std::vector<Preset> List() const;
  /// Creates or replaces the user preset of the same job and name. Refused, naming the reason
  /// or the field, when the name is not usable or any value does not validate.
  Status Save(const Json& preset);
  /// Removes a user preset; a default that named it is cleared.
  Status Delete(std::string_view job, std::string_view name);
  /// {"encode": name or "", "remux": ..., "burn": ...}.
  Json Defaults() const;
  /// Sets the preset `job`'s page applies at start (a built-in or a user preset); "" clears.
  Status SetDefault(std::string_view job, std::string_view name);
  /// Merges the presets file at `path`: see Imported. A file that is not a presets file is
  /// refused with nothing changed.
  Result<Imported> Import(const std::string& path);
  /// Writes the named presets of `job` (built-ins too) to `path`; no names: all the user's of
  /// that job.
  Status Export(const std::string& path, std::string_view job, const std::vector<std::string>& names) const;

 private:
  struct State {
    std::vector<Preset> user;                   // sorted: by job, then name
    std::map<std::string, std::string> defaults;  // job -> name; only set entries
  };
  Status ready() const;
  /// Writes `next` and puts it in force; caller holds mu_.
  Status commit(State next);
  static Json defaultsJson(const State& s);

  mutable std::mutex mu_;
  std::string dir_;       // guarded by mu_; "" until Load
  bool readOnly_ = false;  // guarded by mu_; the file could not be moved aside
  State state_;           // guarded by mu_
};

}  // namespace cw::preset
