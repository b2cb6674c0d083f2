#include "platform/foundation/TextServices.h"

#include <unicode/brkiter.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <memory>

namespace foundation::text {

std::string firstGrapheme(std::string_view utf8) {
    if (utf8.empty()) return {};
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::string out;
    if (U_FAILURE(status)) {
        u.tempSubString(0, u.moveIndex32(0, 1)).toUTF8String(out);
        return out;
    }
    it->setText(u);
    int32_t end = it->following(0);
    if (end == icu::BreakIterator::DONE) end = u.length();
    u.tempSubString(0, end).toUTF8String(out);
    return out;
}

std::size_t utf16Length(std::string_view utf8) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    return static_cast<std::size_t>(u.length());
}

std::string graphemePrefix(std::string_view utf8, std::size_t maxUnits) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    std::string out;
    if (static_cast<std::size_t>(u.length()) <= maxUnits) {
        u.toUTF8String(out);
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    int32_t end = 0;
    if (U_FAILURE(status)) {
        // Without cluster rules, at least never split a surrogate pair.
        end = u.getChar32Start(static_cast<int32_t>(maxUnits));
    } else {
        it->setText(u);
        // The last boundary at or before the limit.
        end = it->preceding(static_cast<int32_t>(maxUnits) + 1);
        if (end == icu::BreakIterator::DONE) end = 0;
    }
    u.tempSubString(0, end).toUTF8String(out);
    return out;
}

std::optional<std::string> convertToUtf8(std::string_view data, const std::string& charsetName) {
    if (charsetName.empty()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(charsetName.c_str(), &status);
    if (U_FAILURE(status) || !cnv) return std::nullopt;
    icu::UnicodeString u(data.data(), static_cast<int32_t>(data.size()), cnv, status);
    ucnv_close(cnv);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::optional<std::string> convertToUtf8(const Bytes& data, const std::string& charsetName) {
    return convertToUtf8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), charsetName);
}

}  // namespace foundation::text
