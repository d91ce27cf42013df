#pragma once

#include <string>
#include <string_view>

namespace cw::task {

/// The charset of a subtitle text that FFmpeg would misread as UTF-8, as an iconv name
/// ("GB18030", "BIG5", ...); empty when the text is UTF-8 (with or without a byte-order mark),
/// UTF-16 with a byte-order mark, plain ASCII, or of no charset that can be told.
std::string DetectTextCharset(std::string_view bytes);

/// DetectTextCharset on the start of a file; empty when the file cannot be read.
std::string DetectFileCharset(const std::string& path);

}  // namespace cw::task
