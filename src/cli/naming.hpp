#pragma once

#include <string>
#include <string_view>

namespace cw::cli {

/// The short tag of an encoder for a naming rule's "{codec}" (libx265 → "HEVC"); others lose
/// one leading "lib" and have "_" turned into "-". The page's outputPath.ts holds the same table.
std::string CodecTag(std::string_view encoder);

/// Everything a proposed output path is made from, as the job pages make it.
struct OutputName {
  std::string Input;
  std::string OutputDir;  ///< "" beside the input
  std::string Rule;       ///< "{name}", "{codec}" and "{date}", each replaced once
  std::string Codec;      ///< the encoder for "{codec}"; "" leaves it (already resolved)
  std::string Ext;
  std::string Date;       ///< YYYYMMDD
  bool Windows = false;   ///< both separators split, and "\" joins
};

/// The output path the naming rule proposes, beside the input unless a folder is given.
std::string DefaultOutputPath(const OutputName& n);

/// A job's own rule: `configured` (or `fallback` when empty) with "{codec}" fixed to `word`.
std::string PageRule(std::string_view configured, std::string_view fallback, std::string_view word);

}  // namespace cw::cli
