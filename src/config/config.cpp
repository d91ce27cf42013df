#include "config/config.hpp"

#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "common/json.hpp"
#include "common/log.hpp"
#include "platform/fs.hpp"

namespace cw::config {

namespace {

constexpr std::string_view kFileName = "config.json";

Config defaults(std::string dir) {
  Config c;
  c.dir = std::move(dir);
  return c;
}

}  // namespace

std::string appDataDir() { return platform::DataDir(); }

namespace {

// A whole number brought into [lo, hi]; anything else keeps `field`, with a log line.
void readBounded(const JsonReader& r, std::string_view key, int lo, int hi, int& field) {
  const Json* v = r.Find(key);
  if (v == nullptr || v->is_null()) return;
  std::int64_t n = 0;
  if (auto st = r.Int(key, n); !st) {
    log::Stdf("[config] {} (keeping {})", st.error().message(), field);
    return;
  }
  if (n < lo || n > hi) {
    int kept = n < lo ? lo : hi;
    log::Stdf("[config] {} {} is out of range {}..{} (using {})", key, n, lo, hi, kept);
    n = kept;
  }
  field = static_cast<int>(n);
}

}  // namespace

bool ValidLanguage(std::string_view value) {
  return value == "system" || value == "zh" || value == "en";
}

std::string marshalConfig(const Config& c) {
  Json j = Json::object();
  j["theme"] = c.Theme;
  j["preferredAccel"] = c.PreferredAccel;
  j["outputDir"] = c.OutputDir;
  j["namingRule"] = c.NamingRule;
  j["ffmpegPath"] = c.FFmpegPath;
  j["ffprobePath"] = c.FFprobePath;
  j["uiAcceleration"] = c.UIAcceleration;
  j["maxRunning"] = c.MaxRunning;
  j["stallTimeout"] = c.StallTimeout;
  j["language"] = c.Language;
  return DumpJson(j, 2);
}

Status unmarshalConfig(std::string_view text, Config& c) {
  // The JSON reader stops at a NUL byte as if the text ended there; JSON text never holds one
  // raw, and a file padded with zeros after a crash must count as damaged.
  if (auto pos = text.find('\0'); pos != std::string_view::npos) {
    return Fail(fmt::format("invalid character '\\x00' at offset {}", pos));
  }
  auto j = ParseJson(text);
  if (!j) return Fail(j.error());
  JsonReader r(*j, "Config");
  if (auto st = r.Valid(); !st) return st;
  std::pair<std::string_view, std::string*> fields[] = {
      {"theme", &c.Theme},           {"preferredAccel", &c.PreferredAccel},
      {"outputDir", &c.OutputDir},   {"namingRule", &c.NamingRule},
      {"ffmpegPath", &c.FFmpegPath}, {"ffprobePath", &c.FFprobePath},
      {"uiAcceleration", &c.UIAcceleration},
  };
  for (auto& [key, field] : fields) {
    if (auto st = r.String(key, *field); !st) return st;
  }
  // A bad number is not worth the user's other settings.
  readBounded(r, "maxRunning", task::kMinLimit, task::kMaxLimit, c.MaxRunning);
  readBounded(r, "stallTimeout", 0, kMaxStallTimeout, c.StallTimeout);
  std::string language = c.Language;
  if (auto st = r.String("language", language); !st) {
    log::Stdf("[config] {} (keeping {})", st.error().message(), c.Language);
  } else if (!ValidLanguage(language)) {
    log::Stdf("[config] language \"{}\" is not system, zh or en (keeping {})", language, c.Language);
  } else {
    c.Language = std::move(language);
  }
  return {};
}

Status Config::Save() const {
  std::string path = platform::JoinPath({dir, kFileName});
  // Serialising plain texts cannot fail: bad UTF-8 is written as U+FFFD.
  std::string text = marshalConfig(*this);
  // Only the user reads the settings (they name folders and tools); a file that is there keeps
  // the bits its owner gave it.
  if (auto st = platform::WriteFileAtomic(path, text, 0600); !st) {
    log::Stdf("[config] write error: {}", st.error().message());
    return st;
  }
  log::Stdf("[config] saved: accel={} out={}", PreferredAccel, OutputDir);
  return {};
}

Config Load(std::optional<Error>* problem) {
  std::string dir = appDataDir();
  // A failure here shows up as a failed read or write below.
  (void)platform::MakeDirs(dir, 0700);
  Config c = defaults(dir);
  std::string path = platform::JoinPath({dir, kFileName});
  auto report = [&](Error e) {
    if (problem != nullptr) *problem = std::move(e);
  };

  auto text = platform::ReadFile(path);
  if (!text) {
    // Only a missing file is made anew; one that is there but unreadable (a folder, no
    // permission) is the user's, and stays as it is.
    if (platform::Exists(path)) {
      log::Stdf("[config] read {}: {} (running on defaults)", path, text.error().message());
      report(Error::Wrap("read config", text.error()));
      return c;
    }
    log::Stdf("[config] read {}: {} (creating new)", path, text.error().message());
    if (auto st = c.Save(); !st) {
      report(Error::Wrap("create config", st.error()));
      return c;
    }
    log::Stdf("[config] created new config at {}", path);
    return c;
  }
  if (auto st = unmarshalConfig(*text, c); !st) {
    log::Stdf("[config] corrupted config, resetting: {}", st.error().message());
    Config fresh = defaults(dir);
    if (auto saved = fresh.Save(); !saved) report(Error::Wrap("reset config", saved.error()));
    return fresh;
  }
  log::Stdf("[config] loaded from {}: theme={} accel={}", path, c.Theme, c.PreferredAccel);
  return c;
}

Store::Store() : cfg_(defaults(appDataDir())) {}

Config Store::Load() {
  std::lock_guard lock(mu_);
  loadProblem_.reset();
  cfg_ = config::Load(&loadProblem_);
  return cfg_;
}

Config Store::Get() const {
  std::lock_guard lock(mu_);
  return cfg_;
}

std::optional<Error> Store::LoadProblem() const {
  std::lock_guard lock(mu_);
  return loadProblem_;
}

Result<Config> Store::Update(const std::function<void(Config&)>& change) {
  std::lock_guard lock(mu_);
  Config next = cfg_;
  change(next);
  if (auto st = next.Save(); !st) return Fail(st.error());
  cfg_ = std::move(next);
  return cfg_;
}

}  // namespace cw::config
