#include "platform/net/HttpResponse.h"

#include "platform/foundation/TextServices.h"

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

std::string HttpResponse::text() const {
    if (auto converted = foundation::text::convertToUtf8(std::string_view(body), textEncoding)) return *converted;
    // An unknown charset name: read the bytes as UTF-8 rather than lose the answer.
    if (auto utf8 = foundation::text::convertToUtf8(std::string_view(body), "UTF-8")) return *utf8;
    return body;
}

}  // namespace net
