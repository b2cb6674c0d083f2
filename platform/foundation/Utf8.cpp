/*
 * Scans the bytes left to right one whole UTF-8 sequence at a time, and answers false at the first
 * malformed or truncated sequence.
 */
#include "platform/foundation/Utf8.h"

#include <cstddef>

namespace foundation {

bool isValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80, high = 0xbf;  // the allowed range of the second byte
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            if (lead == 0xe0) low = 0xa0;         // overlong
            else if (lead == 0xed) high = 0x9f;   // surrogates
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            if (lead == 0xf0) low = 0x90;         // overlong
            else if (lead == 0xf4) high = 0x8f;   // past U+10FFFF
        } else {
            // Rejects 0x80 to 0xc1 (a stray continuation byte, or a lead that could only start an
            // overlong two-byte form) and 0xf5 to 0xff.
            return false;
        }
        // A sequence cut off by the end fails, so a lone 0xc3 as the last byte gives false.
        if (n - i < length) return false;
        if (p[i + 1] < low || p[i + 1] > high) return false;
        // For example E2 82 AC: length 3, 0x82 lies in 0x80 to 0xbf, and 0xac has the 10xxxxxx
        // form, so i moves on by 3.
        for (std::size_t k = 2; k < length; ++k)
            if ((p[i + k] & 0xc0) != 0x80) return false;
        i += length;
    }
    return true;
}

}  // namespace foundation
