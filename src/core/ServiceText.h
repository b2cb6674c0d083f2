#pragma once
// Service text shown as HTML (a movie's description, a notice's body): cut to its size cap
// before any step reads it, reduced to the markup such texts use, put into the page's own
// frame, and its ids and addresses made links, in this order (see platform/web/HtmlAllowlist).

#include <string>
#include <string_view>

namespace ServiceText {

// The frame with its "%@" replaced by the bounded text, then through the link step.
std::string framedHtml(std::string_view frame, std::string_view text);

}  // namespace ServiceText
