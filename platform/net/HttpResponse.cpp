#include "platform/net/HttpResponse.h"

#include "platform/foundation/TextServices.h"
#include "platform/foundation/Utf8.h"

namespace net {

const char* transportErrorName(TransportError error) {
    switch (error) {
        case TransportError::None: return "none";
        case TransportError::Timeout: return "timeout";
        case TransportError::Connection: return "connection";
        case TransportError::Tls: return "tls";
        case TransportError::RefusedScheme: return "refused-scheme";
        case TransportError::Cancelled: return "cancelled";
        case TransportError::WriteFailed: return "write-failed";
        case TransportError::TooLarge: return "too-large";
        case TransportError::TooSlow: return "too-slow";
    }
    return "unknown";
}

namespace {

// "UTF-8" as charsets are named: any case, with or without "-" or "_".
bool namesUtf8(std::string_view name) {
    std::string bare;
    for (char c : name) {
        if (c == '-' || c == '_') continue;
        bare += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return bare == "utf8";
}

}  // namespace

std::string HttpResponse::text() const {
    // Well-formed UTF-8 reads as it is: the conversion would give the same bytes after two
    // copies through UTF-16 (a quarter of a second for an answer at the size cap).
    if (namesUtf8(textEncoding) && foundation::isValidUtf8(body)) return body;
    if (auto converted = foundation::text::convertToUtf8(std::string_view(body), textEncoding)) return *converted;
    // An unknown charset name: read the bytes as UTF-8 rather than lose the answer.
    if (auto utf8 = foundation::text::convertToUtf8(std::string_view(body), "UTF-8")) return *utf8;
    return body;
}

}  // namespace net
