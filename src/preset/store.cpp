/*
 * Keeps the user's presets and the per-job default presets in one JSON file in a data folder, next
 * to built-ins that are never stored. Load reads and checks the whole file through envelope and
 * parseSaved, or moves an unreadable file aside. Until Load has run, ready refuses every change.
 * Save, Delete, SetDefault and Import each copy state_ under mu_, edit the copy and pass it to
 * commit, which writes the full file atomically and only then replaces state_. FileText builds the
 * same file shape for Export, without defaults.
 */
#include "preset/store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "common/i18n.hpp"
#include "common/log.hpp"
#include "platform/fs.hpp"

namespace cw::preset {
namespace {

using i18n::Msg;
using i18n::Tr;

// Position of a job in kJobs; a job not listed ranks after every listed one, at std::size(kJobs).
std::size_t jobRank(std::string_view job) {
  for (std::size_t i = 0; i < std::size(kJobs); ++i)
    if (kJobs[i] == job) return i;
  return std::size(kJobs);
}

// Sort order for user presets: job rank first, then plain string comparison of names, so two
// presets of one job compare only by name.
bool before(const Preset& a, const Preset& b) {
  auto ra = jobRank(a.Job), rb = jobRank(b.Job);
  return ra != rb ? ra < rb : a.Name < b.Name;
}

bool same(const Preset& p, std::string_view job, std::string_view name) { return p.Job == job && p.Name == name; }

// The parsed file when it is a presets file of a version this program reads. `newer` receives
// the version of a file from a later program.
Result<Json> envelope(std::string_view text, long long* newer = nullptr) {
  auto doc = ParseJson(text);
  if (!doc) return Fail(doc.error());
  if (!doc->is_object()) return Fail("not an object");
  const Json* version = doc->contains("version") ? &(*doc)["version"] : nullptr;
  if (version == nullptr || !version->is_number_integer()) return Fail("no version number");
  const long long v = version->get<long long>();
  // Only a version above kFileVersion reports itself through `newer`, so Import can tell a later
  // program's file from a damaged one: with kFileVersion at 1, version 2 sets newer to 2.
  if (v > kFileVersion) {
    if (newer != nullptr) *newer = v;
    return Fail(fmt::format("version {} is newer than {}", v, kFileVersion));
  }
  // Zero and negative versions are refused too, leaving only 1 through kFileVersion.
  if (v < 1) return Fail(fmt::format("version {} is not {}", v, kFileVersion));
  if (!doc->contains("presets") || !(*doc)["presets"].is_array()) return Fail("no list of presets");
  return std::move(*doc);
}

struct Parsed {
  std::vector<Preset> user;
  std::map<std::string, std::string> defaults;
};

// The saved file is written by this program only: any value it would not take means the file is
// not what was written, and it is set aside whole rather than cut down.
Result<Parsed> parseSaved(std::string_view text) {
  auto doc = envelope(text);
  if (!doc) return Fail(doc.error());
  Parsed out;
  // One-based position of the entry, used only in messages: a third entry that fails gives "preset
  // 3: ...".
  std::size_t n = 0;
  for (const auto& item : (*doc)["presets"]) {
    ++n;
    ReadResult r = ReadPreset(item);
    if (!r.Problems.empty()) {
      const auto& first = r.Problems.front();
      return Fail(fmt::format("preset {}: {}{}{}", n, first.Field, first.Field.empty() ? "" : ": ", first.Reason));
    }
    // Each entry is checked against those already kept, so the failure names the later of two
    // entries that share job and name.
    for (const auto& p : out.user)
      if (same(p, r.Taken->Job, r.Taken->Name)) return Fail(fmt::format("preset {}: listed twice", n));
    out.user.push_back(std::move(*r.Taken));
  }
  // Sorted once after all entries are read, so state_.user starts in the order the State field
  // promises.
  std::sort(out.user.begin(), out.user.end(), before);
  if (doc->contains("defaults")) {
    const Json& d = (*doc)["defaults"];
    if (!d.is_object()) return Fail("defaults: not an object");
    // Only keys named in kJobs are looked at; any other key under defaults is ignored, and an
    // empty name means no default for that job.
    for (auto job : kJobs) {
      if (!d.contains(job)) continue;
      if (!d[job].is_string()) return Fail(fmt::format("defaults.{}: not a text", job));
      std::string name = d[job].get<std::string>();
      if (name.empty()) continue;
      bool exists = FindBuiltIn(job, name) != nullptr ||
                    std::any_of(out.user.begin(), out.user.end(),
                                [&](const Preset& p) { return same(p, job, name); });
      // A page that applied a missing preset would apply nothing: the default is let go.
      if (!exists) {
        // Only the in-memory default is dropped; the file keeps the stale name until the next
        // commit writes the defaults again.
        log::Errorf("[presets] default {} \"{}\" names no preset; cleared", job, name);
        continue;
      }
      out.defaults[std::string(job)] = std::move(name);
    }
  }
  return out;
}

// Puts a file that cannot be read out of the way under a name no later file takes.
Result<std::string> moveAside(const std::string& path) {
  return platform::MoveAside(path, log::LocalTime("%Y%m%d-%H%M%S"));
}

}  // namespace

Json ToJson(const Imported& i) {
  Json notTaken = Json::array();
  for (const auto& p : i.NotTaken) notTaken.push_back(ToJson(p));
  Json conflicts = Json::array();
  for (const auto& p : i.Conflicts) conflicts.push_back(ToJson(p));
  return {{"taken", i.Taken}, {"notTaken", std::move(notTaken)}, {"conflicts", std::move(conflicts)}};
}

std::string FileText(const std::vector<Preset>& presets, const Json* defaults) {
  Json list = Json::array();
  for (const auto& p : presets) list.push_back(ToJson(p));
  Json doc = Json::object();
  doc["version"] = kFileVersion;
  doc["presets"] = std::move(list);
  if (defaults != nullptr) doc["defaults"] = *defaults;
  return DumpJson(doc, 2);
}

std::string Store::Load(const std::string& dir) {
  const std::string path = platform::JoinPath({dir, kFileName});
  std::lock_guard lock(mu_);
  dir_ = dir;
  readOnly_ = false;
  // State is cleared before reading, so a failed load leaves only the built-ins and never keeps
  // presets from an earlier Load.
  state_ = {};
  auto st = platform::StatPath(path);
  // A missing file gives empty state with changes allowed; the first commit creates it. A failed
  // stat falls through to ReadFile, which reports its own error.
  if (st && st->Kind == platform::FileKind::Missing) return "";
  auto text = platform::ReadFile(path);
  auto parsed = text ? parseSaved(*text) : Result<Parsed>(Fail(text.error()));
  if (parsed) {
    state_.user = std::move(parsed->user);
    state_.defaults = std::move(parsed->defaults);
    return "";
  }
  auto aside = moveAside(path);
  log::Errorf("[presets] {} cannot be read: {}; {}", path, parsed.error().message(),
              aside ? "kept as " + *aside : "left in place: " + aside.error().message());
  // When the move succeeded, readOnly_ stays false and the next commit writes a fresh file in the
  // old one's place.
  if (!aside) {
    // Never written over: changes are refused for this session.
    readOnly_ = true;
    return Tr(Msg::PresetsUnreadable, parsed.error().message());
  }
  return Tr(Msg::PresetsUnreadableKept, parsed.error().message(), *aside);
}

std::vector<Preset> Store::List() const {
  std::vector<Preset> out = BuiltIns();
  std::lock_guard lock(mu_);
  out.insert(out.end(), state_.user.begin(), state_.user.end());
  return out;
}

Status Store::ready() const {
  if (dir_.empty()) return Fail("presets not loaded yet");
  if (readOnly_) return Fail(Tr(Msg::PresetsReadOnly));
  return {};
}

Json Store::defaultsJson(const State& s) {
  Json out = Json::object();
  for (auto job : kJobs) {
    auto it = s.defaults.find(std::string(job));
    // Every job in kJobs gets a key, with "" for a job without a default.
    out[std::string(job)] = it == s.defaults.end() ? "" : it->second;
  }
  return out;
}

Status Store::commit(State next) {
  if (Status ok = ready(); !ok) return ok;
  const Json defaults = defaultsJson(next);
  Status made = platform::MakeDirs(dir_, 0700);
  // A failed MakeDirs is passed through as `saved`, so no write is tried and one error path covers
  // both.
  Status saved =
      made ? platform::WriteFileAtomic(platform::JoinPath({dir_, kFileName}), FileText(next.user, &defaults), 0600)
           : made;
  if (!saved) return Fail(Error::Wrap("presets not saved", saved.error()));
  // state_ changes only after the write succeeded, so on any failure memory still matches the
  // file.
  state_ = std::move(next);
  return {};
}

Status Store::Save(const Json& preset) {
  ReadResult r = ReadPreset(preset);
  if (!r.Taken) return Fail(r.Problems.front().Reason);
  if (!r.Problems.empty()) {
    const auto& first = r.Problems.front();
    return Fail(Tr(Msg::PresetSettingBad, first.Field, first.Reason));
  }
  std::lock_guard lock(mu_);
  // Editing a copy lets commit drop every change when the write fails.
  State next = state_;
  auto& user = next.user;
  // The same job and name is the same preset: saving replaces it.
  std::erase_if(user, [&](const Preset& p) { return same(p, r.Taken->Job, r.Taken->Name); });
  user.push_back(std::move(*r.Taken));
  std::sort(user.begin(), user.end(), before);
  return commit(std::move(next));
}

Status Store::Delete(std::string_view job, std::string_view name) {
  if (!KnownJob(job)) return Fail(Tr(Msg::PresetJobUnknown, job));
  if (FindBuiltIn(job, name) != nullptr) return Fail(Tr(Msg::PresetBuiltInFixed, name));
  std::lock_guard lock(mu_);
  State next = state_;
  // erase_if returns how many were removed; zero means no user preset has that job and name.
  if (std::erase_if(next.user, [&](const Preset& p) { return same(p, job, name); }) == 0)
    return Fail(Tr(Msg::PresetUnknown, name));
  // The default is cleared only when it named this preset.
  if (auto it = next.defaults.find(std::string(job)); it != next.defaults.end() && it->second == name)
    next.defaults.erase(it);
  return commit(std::move(next));
}

Json Store::Defaults() const {
  std::lock_guard lock(mu_);
  return defaultsJson(state_);
}

Status Store::SetDefault(std::string_view job, std::string_view name) {
  if (!KnownJob(job)) return Fail(Tr(Msg::PresetJobUnknown, job));
  std::lock_guard lock(mu_);
  State next = state_;
  // Clearing a job with no default still commits, rewriting the file unchanged.
  if (name.empty()) {
    next.defaults.erase(std::string(job));
  } else {
    bool exists = FindBuiltIn(job, name) != nullptr ||
                  std::any_of(state_.user.begin(), state_.user.end(),
                              [&](const Preset& p) { return same(p, job, name); });
    if (!exists) return Fail(Tr(Msg::PresetUnknown, name));
    next.defaults[std::string(job)] = std::string(name);
  }
  return commit(std::move(next));
}

Result<Imported> Store::Import(const std::string& path) {
  // The file is read and checked before the lock is taken, so a slow read does not hold up the
  // other methods.
  auto text = platform::ReadFile(path);
  if (!text) return Fail(Error::Wrap("read presets file", text.error()));
  long long newer = 0;
  auto doc = envelope(*text, &newer);
  if (!doc) {
    if (newer != 0) return Fail(Error(Tr(Msg::PresetsFileNewer, newer), doc.error()));
    return Fail(Error(Tr(Msg::PresetsFileRefused, doc.error().message()), doc.error()));
  }
  Imported out;
  std::lock_guard lock(mu_);
  // Checked under the lock: an unloaded or read-only store refuses the import after the file was
  // read.
  if (Status ok = ready(); !ok) return Fail(ok.error());
  State next = state_;
  for (const auto& item : (*doc)["presets"]) {
    ReadResult r = ReadPreset(item);
    out.NotTaken.insert(out.NotTaken.end(), r.Problems.begin(), r.Problems.end());
    if (!r.Taken) continue;
    const Preset& p = *r.Taken;
    // An existing preset is the user's to replace or keep: the page asks.
    if (std::any_of(next.user.begin(), next.user.end(), [&](const Preset& q) { return same(q, p.Job, p.Name); })) {
      out.Conflicts.push_back(std::move(*r.Taken));
      continue;
    }
    // The name is copied before *r.Taken is moved from, since p refers to it.
    out.Taken.push_back(p.Name);
    next.user.push_back(std::move(*r.Taken));
  }
  // Nothing taken means nothing to write; conflicts and problems are still returned.
  if (out.Taken.empty()) return out;
  std::sort(next.user.begin(), next.user.end(), before);
  if (Status saved = commit(std::move(next)); !saved) return Fail(saved.error());
  return out;
}

Status Store::Export(const std::string& path, std::string_view job, const std::vector<std::string>& names) const {
  if (!KnownJob(job)) return Fail(Tr(Msg::PresetJobUnknown, job));
  if (path.empty()) return Fail("no file chosen");
  std::vector<Preset> chosen;
  {
    std::lock_guard lock(mu_);
    if (names.empty()) {
      for (const auto& p : state_.user)
        if (p.Job == job) chosen.push_back(p);
    }
    for (const auto& name : names) {
      const Preset* found = FindBuiltIn(job, name);
      // A user preset of the same job and name wins over a built-in found above.
      for (const auto& p : state_.user)
        if (same(p, job, name)) found = &p;
      // One unknown name fails the whole export before anything is written.
      if (found == nullptr) return Fail(Tr(Msg::PresetUnknown, name));
      chosen.push_back(*found);
    }
  }
  // Written outside the lock from copies, with no defaults and mode 0644 rather than the 0600 of
  // the saved file.
  if (Status saved = platform::WriteFileAtomic(path, FileText(chosen), 0644); !saved)
    return Fail(Error::Wrap("presets not exported", saved.error()));
  return {};
}

}  // namespace cw::preset
