/*
 * Wraps one ICU SimpleDateFormat built from the pattern after Y is turned to y. The constructor
 * leaves format_ null when ICU refuses the pattern, and both conversions then return empty
 * results. Each conversion holds the mutex, converts between UTF-8 and ICU strings, and scales
 * between seconds and ICU's milliseconds.
 */
#include "platform/foundation/DateFormatter.h"

#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "platform/foundation/Log.h"

namespace foundation {

// Each quote flips the quoted state, so "'Y'YYY" becomes "'Y'yyy": the quoted Y is kept and the
// three unquoted ones change.
std::string DateFormatter::calendarYearPattern(const std::string& pattern) {
    std::string out = pattern;
    bool quoted = false;
    for (char& c : out) {
        if (c == '\'') quoted = !quoted;  // '' (a literal quote) toggles twice: harmless
        else if (!quoted && c == 'Y') c = 'y';
    }
    return out;
}

DateFormatter::DateFormatter(const std::string& pattern, const std::string& localeId,
                             const std::string& timeZoneId)
    : pattern_(calendarYearPattern(pattern)) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale loc = localeId.empty() ? icu::Locale::getDefault() : icu::Locale(localeId.c_str());
    auto fmt = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern_), loc, status);
    if (U_FAILURE(status)) {
        logf("DateFormatter: pattern refused (%s)", u_errorName(status));
        return;
    }
    // adoptTimeZone takes ownership of the created zone; with no ID the formatter keeps the
    // default zone it was built with.
    if (!timeZoneId.empty())
        fmt->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneId)));
    // Set only after ICU accepted the pattern, so isValid reports the refusal.
    format_ = std::move(fmt);
}

DateFormatter::~DateFormatter() = default;

std::string DateFormatter::stringFromDate(Date date) const {
    if (!format_) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    icu::UnicodeString out;
    // Seconds become ICU's milliseconds, e.g. 1.5 becomes 1500.
    format_->format(static_cast<UDate>(date.secondsSince1970 * 1000.0), out);
    std::string s;
    out.toUTF8String(s);
    return s;
}

std::optional<Date> DateFormatter::dateFromString(const std::string& text) const {
    if (!format_) return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    icu::UnicodeString in = icu::UnicodeString::fromUTF8(text);
    icu::ParsePosition pos(0);
    UDate d = format_->parse(in, pos);
    // A parse that stops early fails too: with "yyyy-MM-dd", "2024-01-02x" stops at index 10 of
    // 11.
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != in.length()) return std::nullopt;
    return Date{d / 1000.0};
}

}  // namespace foundation
