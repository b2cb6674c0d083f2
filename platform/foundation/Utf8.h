#pragma once
// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF): the text that JSON files and the web engine can carry as it is.

#include <string_view>

namespace foundation {

bool isValidUtf8(std::string_view bytes);

}  // namespace foundation
