#pragma once
// Date formatting and parsing with an explicit pattern, locale and time zone (ICU).
// Every pattern goes through calendarYearPattern first: "Y" (the week-based year) is read
// as "y" (the calendar year), so 2026-12-30 never prints as 2027. The program has no use
// for week-based years, and the patterns it inherited wrote "YYYY" meaning the calendar year.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

#include <unicode/uversion.h>
U_NAMESPACE_BEGIN
class SimpleDateFormat;
U_NAMESPACE_END

namespace foundation {

class DateFormatter {
public:
    // An empty locale or time zone means the current one (foundation::locale).
    explicit DateFormatter(const std::string& pattern, const std::string& localeId = "",
                           const std::string& timeZoneId = "");
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    // False when ICU refused the pattern; then formatting gives "" and parsing nothing.
    bool isValid() const { return format_ != nullptr; }
    const std::string& pattern() const { return pattern_; }

    std::string stringFromDate(Date date) const;
    // The whole text must be consumed; anything left over is a failure.
    std::optional<Date> dateFromString(const std::string& text) const;

    // Y outside quoted literals becomes y.
    static std::string calendarYearPattern(const std::string& pattern);

private:
    std::string pattern_;
    std::unique_ptr<icu::SimpleDateFormat> format_;
    mutable std::mutex mutex_;  // ICU formatters are not safe for concurrent use
};

}  // namespace foundation
