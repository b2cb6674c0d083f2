#pragma once
// The user's current locale and time zone, as ICU identifiers. They start from the
// environment (LANG, TZ); tests pin them so that formatted texts are reproducible.

#include <string>

namespace foundation::locale {

std::string currentIdentifier();              // e.g. "ja_JP", "en_US"
void setCurrentIdentifier(const std::string& id);
std::string currentTimeZone();                // e.g. "Asia/Tokyo"
void setCurrentTimeZone(const std::string& id);

}  // namespace foundation::locale
