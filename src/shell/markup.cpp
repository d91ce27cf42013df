#include "shell/markup.hpp"

#include <fmt/format.h>

namespace cw::shell {

std::string EscapeMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&#39;"; break;
      case '"': out += "&quot;"; break;
      default:
        // A bare control character is not allowed in markup; tab and line breaks are.
        if ((u >= 0x01 && u <= 0x08) || u == 0x0b || u == 0x0c || (u >= 0x0e && u <= 0x1f) || u == 0x7f) {
          out += fmt::format("&#x{:x};", u);
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace cw::shell
