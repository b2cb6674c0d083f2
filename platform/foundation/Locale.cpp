/*
 * Reads and replaces ICU's process-wide default locale and time zone, with one mutex serialising
 * all four calls.
 */
#include "platform/foundation/Locale.h"

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <mutex>

namespace foundation::locale {

namespace {
std::mutex g_mutex;
}

std::string currentIdentifier() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return icu::Locale::getDefault().getName();
}

void setCurrentIdentifier(const std::string& id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(id.c_str()), status);
}

std::string currentTimeZone() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // createDefault returns a new zone that the caller owns; the unique_ptr frees it.
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    tz->getID(id);
    std::string out;
    id.toUTF8String(out);
    return out;
}

void setCurrentTimeZone(const std::string& id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // adoptDefault takes ownership of the zone created here, so it is not freed.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
}

}  // namespace foundation::locale
