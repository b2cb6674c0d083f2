#pragma once
// Calendar arithmetic in the current time zone (ICU's Gregorian calendar).

#include "platform/foundation/Value.h"

namespace foundation {

struct DateComponents {
    int years = 0, months = 0, days = 0, hours = 0, minutes = 0, seconds = 0;
};

// The difference from one date to a later one, largest unit first: so many years, then
// months, days, hours, minutes and seconds (negative when `to` is earlier).
DateComponents calendarDifference(Date from, Date to);

}  // namespace foundation
