#pragma once
// What one HTTP request asks for. Plain data: fill it, hand it to an HttpClient.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/HttpHeaders.h"

namespace net {

enum class HttpMethod { Get, Post };

struct HttpRequest {
    // Only http: and https: are fetched; any other scheme is refused before any I/O.
    std::string url;
    // A form or a raw body makes the request a POST whatever this says.
    HttpMethod method = HttpMethod::Get;
    // Sent as given, after the client's own (a "User-Agent" here wins over userAgent).
    HttpHeaders headers;

    // A form POST: the fields, in order, URL-encoded in UTF-8 by the client and sent as
    // "application/x-www-form-urlencoded; charset=utf-8". A form without fields posts an
    // empty body.
    bool isForm = false;
    std::vector<std::pair<std::string, std::string>> formFields;

    // Raw body bytes (POST). No Content-Type is sent unless a header gives one.
    std::optional<std::string> body;

    // Seconds without any progress (connecting, sending or receiving) before an attempt
    // counts as timed out. Fractions are honoured.
    double timeoutSeconds = 60;
    // Attempts made again after a time-out (only after a time-out): 3 means at most 4 tries.
    int retriesAfterTimeout = 3;
    // The character set of answers that declare none (an ICU converter name).
    std::string defaultTextEncoding = "UTF-8";
    bool followRedirects = true;
    // Empty: the client's default user agent (net::defaultUserAgent()).
    std::string userAgent;
    // Send the shared cookie store's cookies and store the answer's Set-Cookie fields in it.
    bool useCookieStore = true;

    static HttpRequest get(std::string url);
    static HttpRequest form(std::string url, std::vector<std::pair<std::string, std::string>> fields = {});

    void addHeader(std::string name, std::string value) { headers.add(std::move(name), std::move(value)); }
    void addFormField(std::string name, std::string value);
    void appendBody(const std::string& data);
};

// The form encoding of one value (UTF-8 bytes; letters, digits and "-._~" kept, space as "+").
std::string formUrlEncode(const std::string& value);

}  // namespace net
