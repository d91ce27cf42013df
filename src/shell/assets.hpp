#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cw::shell {

/// The page is served from this scheme and origin; nothing else may be navigated to.
inline constexpr std::string_view kScheme = "clipwright";
inline constexpr std::string_view kStartUri = "clipwright://app/index.html";
/// No remote resources and no inline scripts; images and fonts the build inlined as data: URLs,
/// and style attributes, stay allowed.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; font-src 'self' data:; connect-src 'self'; object-src 'none'; "
    "base-uri 'none'; form-action 'none'; frame-src 'none'";

/// Whether `uri` names a document of the page's own origin.
bool IsPageUri(std::string_view uri);

/// The page file a request path names ("/" and "" give "index.html"; a query or fragment is
/// dropped); nullopt for paths that try to leave the page root or are not plain.
std::optional<std::string> AssetPath(std::string_view requestPath);

/// The page file a full request URI names (the Windows web view hands the shell whole URIs);
/// nullopt for another origin or a path that `AssetPath` refuses.
std::optional<std::string> AssetPathOfUri(std::string_view uri);

/// The content type for a page file by its extension.
std::string_view MimeType(std::string_view path);

}  // namespace cw::shell
