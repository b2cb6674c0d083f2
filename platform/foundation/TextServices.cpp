#include "platform/foundation/TextServices.h"

#include <unicode/brkiter.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <memory>

namespace foundation::text {

namespace {

// Making a character iterator loads its rules, which costs far more than using one (a
// list of thousands of titles asks for thousands of first characters): one per thread.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return it.get();
}

}  // namespace

std::size_t firstGraphemeBytes(std::string_view utf8) {
    if (utf8.empty()) return 0;
    icu::BreakIterator* it = characterIterator();
    if (!it) return 0;
    UErrorCode status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    std::size_t out = 0;
    if (U_SUCCESS(status)) {
        it->setText(text, status);
        if (U_SUCCESS(status)) {
            const int32_t end = it->following(0);  // native index: a byte offset into the UTF-8 text
            if (end > 0) out = static_cast<std::size_t>(end);
        }
    }
    // The iterator must not keep pointing at text that is about to go.
    static const icu::UnicodeString nothing;
    it->setText(nothing);
    utext_close(text);
    return out;
}

std::string firstGrapheme(std::string_view utf8) {
    if (utf8.empty()) return {};
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    icu::BreakIterator* it = characterIterator();
    std::string out;
    if (!it) {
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
    icu::BreakIterator* it = characterIterator();
    int32_t end = 0;
    if (!it) {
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
