#pragma once
// Service text shown as HTML (a movie's description, a notice's body): cut to its size cap
// before any step reads it, reduced to the markup such texts use, put into the page's own
// frame, and its ids and addresses made links, in this order (see platform/web/HtmlAllowlist).
// Its cost grows with the text (the reduction can make four times as much, which the link
// step then walks), so the pages run it on their workers and hand the view the result.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace ServiceText {

// The frame with its "%@" replaced by the bounded text, then through the link step.
std::string framedHtml(std::string_view frame, std::string_view text);

// Called at each preparation, on the thread that runs it, with the text's size (tests and
// benchmarks see where texts are prepared). Null: none.
void setPreparationObserver(std::function<void(std::size_t textBytes)> observer);

}  // namespace ServiceText
