#include "config/config.hpp"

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

std::string marshalConfig(const Config& c) {
  Json j = Json::object();
  j["theme"] = c.Theme;
  j["preferredAccel"] = c.PreferredAccel;
  j["outputDir"] = c.OutputDir;
  j["namingRule"] = c.NamingRule;
  j["ffmpegPath"] = c.FFmpegPath;
  j["ffprobePath"] = c.FFprobePath;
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
  };
  for (auto& [key, field] : fields) {
    if (auto st = r.String(key, *field); !st) return st;
  }
  return {};
}

void Config::Save() const {
  std::string path = platform::JoinPath({dir, kFileName});
  // Serialising plain texts cannot fail: bad UTF-8 is written as U+FFFD.
  std::string text = marshalConfig(*this);
  if (auto st = platform::WriteFileAtomic(path, text, 0644); !st) {
    log::Stdf("[config] write error: {}", st.error().message());
    return;
  }
  log::Stdf("[config] saved: accel={} out={}", PreferredAccel, OutputDir);
}

Config Load() {
  std::string dir = appDataDir();
  // A failure here shows up as a failed read or write below.
  (void)platform::MakeDirs(dir, 0755);
  Config c = defaults(dir);
  std::string path = platform::JoinPath({dir, kFileName});

  auto text = platform::ReadFile(path);
  if (!text) {
    log::Stdf("[config] read {}: {} (creating new)", path, text.error().message());
    c.Save();
    log::Stdf("[config] created new config at {}", path);
    return c;
  }
  if (auto st = unmarshalConfig(*text, c); !st) {
    log::Stdf("[config] corrupted config, resetting: {}", st.error().message());
    Config fresh = defaults(dir);
    fresh.Save();
    return fresh;
  }
  log::Stdf("[config] loaded from {}: theme={} accel={}", path, c.Theme, c.PreferredAccel);
  return c;
}

Store::Store() : cfg_(defaults(appDataDir())) {}

Config Store::Load() {
  std::lock_guard lock(mu_);
  cfg_ = config::Load();
  return cfg_;
}

Config Store::Get() const {
  std::lock_guard lock(mu_);
  return cfg_;
}

Config Store::Update(const std::function<void(Config&)>& change) {
  std::lock_guard lock(mu_);
  change(cfg_);
  cfg_.Save();
  return cfg_;
}

}  // namespace cw::config
