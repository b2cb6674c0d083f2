#pragma once
// What one HTTP request asks for. Plain data: fill it, hand it to an HttpClient.

#include <cstddef>
#include <cstdint>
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
    // perform: the whole call (every attempt and redirect) ends within this many seconds or
    // fails with TooSlow, so that a server trickling bytes cannot hold it. 0: the default,
    // room for every retry after a time-out and one slow answer, (retries + 2) x timeout.
    double deadlineSeconds = 0;
    // perform: the most bytes an answer's body may hold once decoded (gzip included); past it
    // the request fails with TooLarge.
    std::size_t maxBodyBytes = std::size_t{32} << 20;
    // download: the least average speed (bytes per second, head and body) over each window of
    // speedWindowSeconds (0: the time-out); slower, the download fails with TooSlow. 0: none.
    double minimumBytesPerSecond = 1024;
    double speedWindowSeconds = 0;
    // download: the most bytes the file may get. An answer that gives its length is held to
    // it; one that announces more than this fails at once with TooLarge.
    std::int64_t maxDownloadBytes = std::int64_t{8} << 30;
    // The character set of answers that declare none (an ICU converter name).
    std::string defaultTextEncoding = "UTF-8";
    bool followRedirects = true;
    // perform: only the head of the final answer is read and its body is left unsent, so that
    // where an address leads (a movie stream's redirects) is learned without fetching it.
    bool headOnly = false;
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
