#pragma once
// Small ICU text services: user-perceived characters and charset conversion.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace foundation::text {

// The first grapheme cluster of a UTF-8 text ("" for ""), e.g. a letter with its
// combining marks, or a whole emoji sequence.
std::string firstGrapheme(std::string_view utf8);
// The byte length of the first grapheme cluster of a UTF-8 text, read as it is (no
// conversion); 0 for "" or when the text cannot be read as UTF-8.
std::size_t firstGraphemeBytes(std::string_view utf8);

// The length of the text in UTF-16 code units.
std::size_t utf16Length(std::string_view utf8);
// The longest start of the text that is whole grapheme clusters and at most maxUnits
// UTF-16 code units long, so that a cut never splits a character.
std::string graphemePrefix(std::string_view utf8, std::size_t maxUnits);

// The text with each ill-formed UTF-8 sequence replaced by U+FFFD, as ICU reads UTF-8.
std::string validUtf8(std::string_view utf8);
// The longest start of the text at most maxBytes long that ends at a character boundary;
// ill-formed sequences become U+FFFD first.
std::string utf8Prefix(std::string_view utf8, std::size_t maxBytes);

// The longest start of the text at most maxBytes long that is whole grapheme clusters (a
// letter keeps its marks, an emoji sequence stays whole); ill-formed sequences become U+FFFD
// first. Reads no further than a little past maxBytes, however long the text.
std::string graphemeCut(std::string_view utf8, std::size_t maxBytes);

// Converts bytes in the named charset ("Shift_JIS", "EUC-JP", "ISO-8859-1", "utf-8", ...)
// to UTF-8. An unknown charset name gives nothing; bytes that are not valid in the charset
// become U+FFFD (or the charset's substitute), never a failure.
std::optional<std::string> convertToUtf8(const Bytes& data, const std::string& charsetName);
std::optional<std::string> convertToUtf8(std::string_view data, const std::string& charsetName);

}  // namespace foundation::text
