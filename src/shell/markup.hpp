#pragma once

#include <string>
#include <string_view>

namespace cw::shell {

/// `text` as literal text inside the markup that notification servers read in a body: & < > ' "
/// and control characters become entities (as g_markup_escape_text does), so a file name is
/// shown as it is and never read as a tag or a link. Any thread.
std::string EscapeMarkup(std::string_view text);

}  // namespace cw::shell
