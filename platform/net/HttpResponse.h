#pragma once
// What came back from one HttpClient call.

#include <string>

#include "platform/net/HttpHeaders.h"

namespace net {

// Why a request got no answer. An HTTP status of any value is not a transport error.
enum class TransportError {
    None,
    Timeout,        // no progress for the request's time-out, on every attempt
    Connection,     // could not connect, the connection dropped, a malformed answer
    Tls,            // handshake failed or the peer's certificate was not trusted
    RefusedScheme,  // not http/https (or not a URL at all); nothing was sent
    Cancelled,      // cancelled from another thread
    WriteFailed,    // the destination file of a download could not be written
    TooLarge,       // the answer (head, body or file) passed its size limit
    TooSlow,        // the request passed its deadline, or a download fell below its least speed
};

const char* transportErrorName(TransportError error);

struct HttpResponse {
    TransportError error = TransportError::None;
    std::string errorMessage;  // for diagnostics; empty when error is None

    int status = 0;            // 0 when there was no answer
    std::string finalUrl;      // after redirects
    HttpHeaders headers;       // of the final answer
    std::string body;          // raw bytes, content-decoded (gzip/deflate); empty for downloads

    std::string declaredCharset;  // the Content-Type's charset, empty when none
    std::string textEncoding;     // what text() reads: the declared charset, else the request's default
    // A redirect that was answered as it is rather than followed (https to http, a body to
    // another origin): why; empty otherwise.
    std::string redirectNotFollowed;
    int attempts = 0;             // how many times the request was sent (1 + retries after time-outs)

    bool hasTransportError() const { return error != TransportError::None; }
    // No transport error and a status of 200 to 299.
    bool isSuccess() const { return !hasTransportError() && status >= 200 && status <= 299; }
    // The body as UTF-8, converted from textEncoding (bytes that do not convert become U+FFFD).
    std::string text() const;
};

}  // namespace net
