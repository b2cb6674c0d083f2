#include "platform/foundation/TextServices.h"

#include <unicode/brkiter.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
#include <climits>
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

std::string validUtf8(std::string_view utf8) {
    // Well-formed text (nearly all of it) is answered as it is.
    std::size_t i = 0, n = utf8.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (len == 0 || i + len > n) break;
        unsigned char c1 = static_cast<unsigned char>(utf8[i + 1]);
        bool ok = (c1 & 0xC0) == 0x80 && !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 > 0x9F) &&
                  !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 > 0x8F);
        for (int k = 2; ok && k < len; ++k) ok = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
        if (!ok) break;
        i += len;
    }
    if (i == n) return std::string(utf8);
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(std::min<std::size_t>(n, INT32_MAX))))
        .toUTF8String(out);
    return out;
}

std::string utf8Prefix(std::string_view utf8, std::size_t maxBytes) {
    std::string valid = validUtf8(utf8.substr(0, std::min(utf8.size(), maxBytes + 4)));
    if (valid.size() <= maxBytes) return valid;
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(valid[end]) & 0xC0) == 0x80) --end;
    valid.resize(end);
    return valid;
}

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

std::string graphemeCut(std::string_view utf8, std::size_t maxBytes) {
    // What follows the cut decides whether it falls inside a cluster (marks, joiners), and a
    // cluster's rules look no further than the next character: a short run past it will do.
    constexpr std::size_t lookAhead = 64;
    std::string valid = validUtf8(utf8.substr(0, std::min(utf8.size(), maxBytes + lookAhead)));
    if (valid.size() <= maxBytes) return valid;
    icu::BreakIterator* it = characterIterator();
    std::size_t end = 0;
    UErrorCode status = U_ZERO_ERROR;
    UText* text = it ? utext_openUTF8(nullptr, valid.data(), static_cast<int64_t>(valid.size()), &status) : nullptr;
    if (text && U_SUCCESS(status)) {
        it->setText(text, status);
        if (U_SUCCESS(status)) {
            // The last boundary at or before the cut; native indexes are byte offsets, and the
            // iterator is asked only at the start of a character (inside one it would step
            // back to that start first, and then before it).
            std::size_t at = maxBytes;
            while (at > 0 && (static_cast<unsigned char>(valid[at]) & 0xC0) == 0x80) --at;
            int32_t boundary = static_cast<int32_t>(at);
            if (!it->isBoundary(boundary)) boundary = it->preceding(boundary);
            if (boundary != icu::BreakIterator::DONE && boundary > 0) end = static_cast<std::size_t>(boundary);
        }
        static const icu::UnicodeString nothing;
        it->setText(nothing);
    } else {
        // Without cluster rules, at least never split a character.
        end = maxBytes;
        while (end > 0 && (static_cast<unsigned char>(valid[end]) & 0xC0) == 0x80) --end;
    }
    if (text) utext_close(text);
    valid.resize(end);
    return valid;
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
