#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace cw::app {

/// A file carried inside the executable: "page/index.html", "bundled/ffmpeg.zip".
struct EmbeddedFile {
  std::string_view Name;
  std::string_view Data;
};

/// The files the program build embedded; defined by a file the build generates.
std::span<const EmbeddedFile> EmbeddedFiles();

/// The bytes of the file called `name`, or nullopt.
inline std::optional<std::string_view> FindEmbedded(std::span<const EmbeddedFile> files,
                                                    std::string_view name) {
  for (const auto& f : files) {
    if (f.Name == name) return f.Data;
  }
  return std::nullopt;
}

}  // namespace cw::app
