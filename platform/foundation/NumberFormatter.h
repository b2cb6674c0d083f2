#pragma once
// Decimal number formatting with an ICU pattern such as "#,##0" (groups of three with the
// locale's grouping separator).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <unicode/uversion.h>
U_NAMESPACE_BEGIN
class DecimalFormat;
U_NAMESPACE_END

namespace foundation {

class NumberFormatter {
public:
    // An empty locale means the current one.
    explicit NumberFormatter(const std::string& pattern, const std::string& localeId = "");
    ~NumberFormatter();
    NumberFormatter(const NumberFormatter&) = delete;
    NumberFormatter& operator=(const NumberFormatter&) = delete;

    bool isValid() const { return format_ != nullptr; }
    std::string stringFromInteger(std::int64_t value) const;

private:
    std::unique_ptr<icu::DecimalFormat> format_;
    mutable std::mutex mutex_;
};

}  // namespace foundation
