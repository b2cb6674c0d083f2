/*
 * Builds an ICU decimal format from the pattern and locale once, then formats integers through it.
 * If either step fails, the failure is logged, format_ stays null and every later call answers an
 * empty string.
 */
#include "platform/foundation/NumberFormatter.h"

#include <unicode/decimfmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/unistr.h>

#include "platform/foundation/Log.h"

namespace foundation {

NumberFormatter::NumberFormatter(const std::string& pattern, const std::string& localeId) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale loc = localeId.empty() ? icu::Locale::getDefault() : icu::Locale(localeId.c_str());
    auto symbols = new icu::DecimalFormatSymbols(loc, status);
    if (U_FAILURE(status)) {
        // Deleted here only because no format has taken the symbols yet; once passed to the
        // DecimalFormat constructor, they belong to it.
        delete symbols;
        logf("NumberFormatter: no symbols for the locale (%s)", u_errorName(status));
        return;
    }
    auto fmt = std::make_unique<icu::DecimalFormat>(icu::UnicodeString::fromUTF8(pattern), symbols, status);
    if (U_FAILURE(status)) {
        logf("NumberFormatter: pattern refused (%s)", u_errorName(status));
        return;
    }
    format_ = std::move(fmt);
}

NumberFormatter::~NumberFormatter() = default;

std::string NumberFormatter::stringFromInteger(std::int64_t value) const {
    if (!format_) return {};
    // Calls on the one shared format are serialized. For example, "#,##0" with 1234567 in an
    // English locale gives "1,234,567".
    std::lock_guard<std::mutex> lock(mutex_);
    icu::UnicodeString out;
    format_->format(static_cast<int64_t>(value), out);
    std::string s;
    out.toUTF8String(s);
    return s;
}

}  // namespace foundation
