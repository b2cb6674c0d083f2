#include "platform/net/HttpResponse.h"

#include <memory>

#include <unicode/ucnv.h>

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
    }
    return "unknown";
}

namespace {

bool isUtf8Name(const std::string& name) {
    std::string n;
    for (char c : name) {
        if (c != '-' && c != '_') n.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    return n.empty() || n == "utf8";
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// Converts between two ICU charsets; invalid input becomes the target's substitute.
std::string convert(const std::string& bytes, const char* from, const char* to, bool* ok) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> source(ucnv_open(from, &status));
    if (U_FAILURE(status)) {
        *ok = false;
        return {};
    }
    std::unique_ptr<UConverter, ConverterCloser> target(ucnv_open(to, &status));
    if (U_FAILURE(status)) {
        *ok = false;
        return {};
    }
    std::string out(bytes.size() * 3 + 16, '\0');
    for (;;) {
        status = U_ZERO_ERROR;
        int32_t n = ucnv_convert(to, from, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                 static_cast<int32_t>(bytes.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<size_t>(n) + 16);
            continue;
        }
        if (U_FAILURE(status)) {
            *ok = false;
            return {};
        }
        out.resize(static_cast<size_t>(n));
        *ok = true;
        return out;
    }
}

}  // namespace

std::string HttpResponse::text() const {
    bool ok = false;
    if (isUtf8Name(textEncoding)) {
        // Still run through the converter so that broken sequences become U+FFFD.
        std::string out = convert(body, "UTF-8", "UTF-8", &ok);
        return ok ? out : body;
    }
    std::string out = convert(body, textEncoding.c_str(), "UTF-8", &ok);
    if (ok) return out;
    // An unknown charset name: read the bytes as UTF-8 rather than lose the answer.
    out = convert(body, "UTF-8", "UTF-8", &ok);
    return ok ? out : body;
}

}  // namespace net
