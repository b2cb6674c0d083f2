#pragma once
// Shared by the parser fuzzers: the input as text, and a use of the result that the
// optimiser cannot drop.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ServiceParsers.h"

namespace fuzz {

inline std::string_view asText(const uint8_t* data, size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

inline void consume(const foundation::Value& v) {
    volatile size_t sink = v.debugString().size();
    (void)sink;
}

}  // namespace fuzz
