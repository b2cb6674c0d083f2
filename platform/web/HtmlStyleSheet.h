#pragma once
// The HTML engine's default style sheet: how elements look before a page styles them.

namespace web {

extern const char* const kHtmlDefaultStyleSheet;

}  // namespace web
