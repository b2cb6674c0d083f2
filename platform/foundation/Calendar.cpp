#include "platform/foundation/Calendar.h"

#include <unicode/calendar.h>

#include <memory>

namespace foundation {

DateComponents calendarDifference(Date from, Date to) {
    DateComponents out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(status));
    if (U_FAILURE(status)) return out;
    cal->setTime(from.secondsSince1970 * 1000.0, status);
    const UDate target = to.secondsSince1970 * 1000.0;
    // Each call moves the calendar on by the difference it answers, so the next, smaller
    // unit counts only what is left.
    int* slots[] = {&out.years, &out.months, &out.days, &out.hours, &out.minutes, &out.seconds};
    const UCalendarDateFields fields[] = {UCAL_YEAR, UCAL_MONTH, UCAL_DATE, UCAL_HOUR_OF_DAY, UCAL_MINUTE, UCAL_SECOND};
    for (int i = 0; i < 6; ++i) *slots[i] = cal->fieldDifference(target, fields[i], status);
    if (U_FAILURE(status)) return DateComponents{};
    return out;
}

}  // namespace foundation
