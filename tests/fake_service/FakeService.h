#pragma once
// A local stand-in for the video service and its neighbours: a real HTTP server and a real
// HTTPS server (certificate from the test authority made at build time) on 127.0.0.1. It
// answers from the fixtures in tests/fixtures/service, records every request so that tests
// can assert exact addresses, headers, bodies and cookies, and injects faults on demand.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fakeservice {

struct RecordedRequest {
    bool secure = false;
    std::string method;
    std::string target;  // path and query exactly as sent
    std::string path;    // before "?", still encoded
    std::string query;   // after "?", still encoded
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::map<std::string, std::string> cookies;

    std::string header(const std::string& lowerName) const;
    // The body read as a URL-encoded form (decoded names and values).
    std::map<std::string, std::string> form() const;
};

enum class FaultKind {
    Stall,          // wait `seconds` before answering (past the client's time-out)
    DropMidBody,    // promise the whole body, send half, close the connection
    Status,         // answer `status` with a short body
    Charset,        // convert the body to `charset` and declare it
    MissingCharset, // declare a content type without any charset
    Gzip,           // send the body gzip-compressed
    SlowBody,       // send the body in small pieces spread over `seconds`
    // Hostile answers (HostileFaults.cpp):
    Trickle,        // send the body one byte every `seconds`
    EndlessBody,    // a body without length that never ends
    GzipBomb,       // a small gzip body that expands to `bytes` of zeros
    Redirect,       // answer `status` with Location `text`
    SetCookie,      // add the Set-Cookie field `text` to the answer
    Answer,         // answer 200 with the test's own body (`answer`) in the route's type
};

// A whole answer chosen by the test, made while it is sent, so that a large one is never held
// whole: head, then unit(0), unit(1), ... while fewer than `size` bytes went out (or until a
// unit is empty), then tail.
struct MadeAnswer {
    std::string head, tail;
    std::function<std::string(std::size_t index)> unit;
    std::size_t size = 0;
};

// `size` zeros, gzip-compressed (HostileFaults.cpp).
std::string gzippedZeros(std::size_t size);

struct Fault {
    FaultKind kind = FaultKind::Status;
    int status = 500;
    std::string charset;
    double seconds = 2.0;
    int times = -1;  // how many requests it hits; -1 for all
    std::string text;
    std::size_t bytes = 0;
    std::shared_ptr<const MadeAnswer> answer;
    std::vector<std::string> setCookies;  // Set-Cookie fields added to a hostile answer

    Fault withCookies(std::vector<std::string> fields) const {
        Fault f = *this;
        f.setCookies.insert(f.setCookies.end(), fields.begin(), fields.end());
        return f;
    }

    static Fault stall(double seconds, int times = -1) { return make(FaultKind::Stall, 0, "", seconds, times); }
    static Fault http(int code, int times = -1) { return make(FaultKind::Status, code, "", 0, times); }
    static Fault drop(int times = -1) { return make(FaultKind::DropMidBody, 0, "", 0, times); }
    static Fault charsetOf(std::string name) { return make(FaultKind::Charset, 0, std::move(name), 0, -1); }
    static Fault missingCharset() { return make(FaultKind::MissingCharset, 0, "", 0, -1); }
    static Fault gzip() { return make(FaultKind::Gzip, 0, "", 0, -1); }
    static Fault slow(double seconds, int times = -1) { return make(FaultKind::SlowBody, 0, "", seconds, times); }
    static Fault trickle(double secondsPerByte, int times = -1) { return make(FaultKind::Trickle, 0, "", secondsPerByte, times); }
    static Fault endless(int times = -1) { return make(FaultKind::EndlessBody, 0, "", 0, times); }
    // Made here, so that the answer is quick when it is asked for.
    static Fault gzipBomb(std::size_t expandedBytes, int times = -1) {
        Fault f = make(FaultKind::GzipBomb, 0, "", 0, times);
        f.bytes = expandedBytes;
        f.text = gzippedZeros(expandedBytes);
        return f;
    }
    static Fault redirect(int code, std::string location, int times = -1) {
        Fault f = make(FaultKind::Redirect, code, "", 0, times);
        f.text = std::move(location);
        return f;
    }
    static Fault answerWith(std::string body, int times = -1) {
        MadeAnswer a;
        a.head = std::move(body);
        return answerMadeOf(std::move(a), times);
    }
    static Fault answerMadeOf(MadeAnswer answer, int times = -1) {
        Fault f = make(FaultKind::Answer, 200, "", 0, times);
        f.answer = std::make_shared<const MadeAnswer>(std::move(answer));
        return f;
    }
    static Fault setCookie(std::string field, int times = -1) {
        Fault f = make(FaultKind::SetCookie, 0, "", 0, times);
        f.text = std::move(field);
        return f;
    }

private:
    static Fault make(FaultKind k, int code, std::string cs, double s, int n) {
        Fault f;
        f.kind = k;
        f.status = code;
        f.charset = std::move(cs);
        f.seconds = s;
        f.times = n;
        return f;
    }
};

// Accounts the login form knows.
inline constexpr const char* kUser = "user@example.com";
inline constexpr const char* kPassword = "secret";
inline constexpr const char* kLockedUser = "locked@example.com";
// The token of the default-list additions, named in the watch pages of a logged-in user.
inline constexpr const char* kDefListToken = "1a2b3c4d-5e6f";

class FakeService {
public:
    // Ports 0 pick free ones. Another loopback address (127.x.y.z) serves a second host on the
    // same ports (its certificate still names 127.0.0.1 and localhost only).
    explicit FakeService(int httpPort = 0, int httpsPort = 0, std::string address = "127.0.0.1");
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    bool running() const;
    std::string httpBase() const;   // "http://<address>:<port>"
    std::string httpsBase() const;  // "https://<address>:<port>"
    static std::string caFile();    // the test authority's certificate (PEM)
    static std::string fixturesDirectory();

    // The settings that point the program at this service: ServiceSiteURL, ServiceApiURL,
    // ServiceSecureURL, TwitterSearchURL, InformationFeedURL, ServiceCookieDomain, ...
    std::vector<std::pair<std::string, std::string>> environment() const;
    void exportEnvironment() const;

    std::vector<RecordedRequest> requests() const;
    // Requests whose path starts with the prefix.
    std::vector<RecordedRequest> requests(const std::string& pathPrefix) const;
    void clearRequests();

    // Faults apply to requests whose path starts with the prefix; the first match wins.
    void injectFault(const std::string& pathPrefix, Fault fault);
    void clearFaults();

    // Forget sessions and mylist additions.
    void resetState();

    // Serves a movie file for the id: its watch page, thumb info (the sm9 fixture under this
    // id) and playback information, whose url is movieUrl(id), answering with the body.
    void serveMovie(const std::string& movieId, std::string body);
    void stopServingMovies();
    // Answers the path (on both servers) with this XML body from now on, before any route,
    // uncompressed.
    void serveXml(const std::string& path, std::string body);
    std::string movieUrl(const std::string& movieId) const;  // "<httpBase>/smile/<id>"

    // Rankings, searches and mylists from the sample catalog (SampleCatalog.h) instead of
    // the fixtures.
    void useSampleCatalog(bool on);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace fakeservice
