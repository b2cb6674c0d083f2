#include "platform/net/HttpClient.h"

#include <fcntl.h>  // sync_file_range (_GNU_SOURCE, on by default in g++)
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <curl/curl.h>

#include "platform/net/RedirectPolicy.h"
#include "platform/net/ResponseHead.h"
#include "platform/net/UserAgent.h"

namespace net {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 20;
constexpr size_t kKeptErrorBody = 1 << 20;  // of a failed download's answer, for diagnostics
constexpr long kDownloadBuffer = 512 * 1024;

void initCurlOnce() {
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)done;
}

// Every program that links the client has the library (and OpenSSL under it) set up on its
// main thread before main, never lazily on a worker.
[[maybe_unused]] const bool curlReadyBeforeMain = [] {
    initCurlOnce();
    return true;
}();

std::mutex sessionMutex;
std::vector<Cookie>& sessionList() {
    static auto* list = new std::vector<Cookie>();  // outlives detached request threads at exit
    return *list;
}

// Cookies that an answer deleted (an expiry in the past) leave the session list.
void noteSessionCookies(const std::vector<Cookie>& received) {
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::lock_guard lock(sessionMutex);
    auto& list = sessionList();
    for (const auto& c : received) {
        std::erase_if(list, [&](const Cookie& other) { return other.sameIdentity(c); });
        if (!c.isExpiredAt(now)) list.push_back(c);
    }
}

std::mutex caMutex;
std::string caFile;

struct SlistCloser {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------

void CancelToken::cancel() {
    cancelled_ = true;
    std::lock_guard lock(mutex_);
    if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void CancelToken::attach(void* multiHandle) {
    std::lock_guard lock(mutex_);
    multi_ = multiHandle;
}

void CancelToken::detach() {
    std::lock_guard lock(mutex_);
    multi_ = nullptr;
}

// The download side of a run: the partial file and what is in it.
struct HttpClient::Transfer {
    HttpClient* client = nullptr;
    std::string partPath;
    int fd = -1;
    std::int64_t written = 0;       // bytes in the partial file
    std::int64_t total = -1;        // whole length when known
    // What names the version of the file in the partial file (the answer it started with),
    // so that a retry continues only that version.
    std::string etag;
    std::string lastModified;
    std::int64_t limit = 0;         // the most bytes the file may get from this answer
    bool writeFailed = false;
    std::int64_t flushedTo = 0;     // writeback started up to here
    double lastReported = -1;

    // Starts writing the file out as it grows, so that the closing fsync finds little left.
    void startWriteback(bool all) {
        constexpr std::int64_t kStep = 4 << 20;
        if (fd < 0 || written < flushedTo) flushedTo = 0;
        if (!all && written - flushedTo < kStep) return;
        ::sync_file_range(fd, flushedTo, written - flushedTo, SYNC_FILE_RANGE_WRITE);
        flushedTo = written;
    }
    Clock::time_point lastReportTime{};

    void report(double fraction, bool force) {
        auto now = Clock::now();
        if (!force && fraction - lastReported < 0.001 && now - lastReportTime < std::chrono::milliseconds(250)) return;
        lastReported = fraction;
        lastReportTime = now;
        ProgressReceiver receiver;
        {
            std::lock_guard lock(client->receiverMutex_);
            receiver = client->receiver_;
        }
        if (receiver) receiver(fraction);
    }
};

namespace {

// The state of one attempt of one hop, seen by curl's callbacks.
struct Attempt {
    HttpResponse* response = nullptr;
    const HttpRequest* request = nullptr;
    HttpClient::Transfer* sink = nullptr;  // nullptr: the body goes into response->body
    CancelToken* token = nullptr;
    ResponseHead head;
    Clock::time_point lastActivity;
    curl_off_t lastDown = 0, lastUp = 0;
    std::int64_t received = 0;  // head and body bytes of this attempt, for the least speed
    bool decidedSink = false;   // whether this answer's body was looked at yet
    bool toFile = false;        // for downloads: whether this answer's body goes into the file
    std::int64_t resumeFrom = 0;
    bool abortedByCancel = false;
    bool restartFile = false;   // the continuation was of another version: start again from 0
    bool bodyCut = false;       // a body kept only in part, on purpose: not an error
    std::string tooLarge;       // what passed its limit; empty when nothing did
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* a = static_cast<Attempt*>(user);
    size_t n = size * count;
    a->lastActivity = Clock::now();
    a->received += static_cast<std::int64_t>(n);
    if (!a->head.addLine(std::string_view(data, n))) {
        a->tooLarge = "the answer's head is larger than " + std::to_string(ResponseHead::kMaxBytes) + " bytes";
        return 0;  // stops the transfer
    }
    return n;
}

// The If-Range value of a partial file: a strong entity tag, else its date (a weak tag
// cannot be used there).
std::string ifRangeValidator(const HttpClient::Transfer& t) {
    if (!t.etag.empty() && t.etag.rfind("W/", 0) != 0) return t.etag;
    return t.lastModified;
}

// Whether a 206 answer continues the very version whose start the partial file holds: at its
// end, of the same total length and with the same validators.
bool continuesSameVersion(const HttpClient::Transfer& t, const ResponseHead& head, std::int64_t from) {
    auto range = parseContentRange(head.headers().get("Content-Range").value_or(""));
    if (!range || range->first != from) return false;
    if (t.total >= 0 && (!range->total || *range->total != t.total)) return false;
    if (!t.etag.empty() && head.headers().get("ETag").value_or("") != t.etag) return false;
    auto modified = head.headers().get("Last-Modified");
    if (!t.lastModified.empty() && modified && *modified != t.lastModified) return false;
    return true;
}

// Empties the partial file, so that the next answer starts the file over.
bool startFileOver(HttpClient::Transfer* t) {
    if (::ftruncate(t->fd, 0) != 0 || ::lseek(t->fd, 0, SEEK_SET) != 0) {
        t->writeFailed = true;
        return false;
    }
    t->written = 0;
    t->total = -1;
    t->etag.clear();
    t->lastModified.clear();
    return true;
}

// Decides, at the first body byte of a download's answer, where the body goes.
bool chooseDownloadSink(Attempt* a) {
    auto* t = a->sink;
    const int status = a->head.status();
    const std::int64_t cap = a->request->maxDownloadBytes;
    a->decidedSink = true;
    a->toFile = false;
    if (status < 200 || status > 299) return true;
    if (status == 206 && a->resumeFrom > 0) {
        // A continuation of another version (a server that ignored If-Range, or changed the
        // file under the same validator) would splice two files: the file starts over.
        if (!continuesSameVersion(*t, a->head, a->resumeFrom)) {
            a->restartFile = startFileOver(t);
            return false;
        }
        if (t->total < 0) {
            auto range = parseContentRange(a->head.headers().get("Content-Range").value_or(""));
            if (range->total) t->total = *range->total;
        }
        if (t->total > cap) {
            a->tooLarge = "the file announces " + std::to_string(t->total) + " bytes, more than " + std::to_string(cap);
            return false;
        }
        t->limit = t->total >= 0 ? t->total : cap;
        a->toFile = true;
        return true;
    }
    // A whole answer: start the file over, as the version this answer names.
    if (!startFileOver(t)) return false;
    if (auto len = a->head.headers().get("Content-Length")) {
        // A length that cannot be read is no length: the file is then held to the cap.
        if (auto n = parseContentLength(*len)) t->total = *n;
    }
    t->etag = a->head.headers().get("ETag").value_or("");
    t->lastModified = a->head.headers().get("Last-Modified").value_or("");
    if (t->total > cap) {
        a->tooLarge = "the file announces " + std::to_string(t->total) + " bytes, more than " + std::to_string(cap);
        return false;
    }
    t->limit = t->total >= 0 ? t->total : cap;
    a->toFile = true;
    return true;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* a = static_cast<Attempt*>(user);
    size_t n = size * count;
    a->lastActivity = Clock::now();
    a->received += static_cast<std::int64_t>(n);
    if (a->token->isCancelled()) {
        a->abortedByCancel = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (!a->sink) {
        if (a->request->headOnly) {
            a->bodyCut = true;
            return CURL_WRITEFUNC_ERROR;
        }
        const size_t cap = a->request->maxBodyBytes;
        if (!a->decidedSink) {
            a->decidedSink = true;
            // An announced length over the cap fails before anything is held.
            auto len = parseContentLength(a->head.headers().get("Content-Length").value_or(""));
            if (len && !a->head.headers().contains("Content-Encoding") && static_cast<std::uint64_t>(*len) > cap) {
                a->tooLarge = "the answer announces " + std::to_string(*len) + " bytes, more than " + std::to_string(cap);
                return CURL_WRITEFUNC_ERROR;
            }
        }
        // Counted after decoding, so a small gzip body that expands without end stops here too.
        if (n > cap - std::min(cap, a->response->body.size())) {
            a->tooLarge = "the answer is larger than " + std::to_string(cap) + " bytes";
            return CURL_WRITEFUNC_ERROR;
        }
        a->response->body.append(data, n);
        return n;
    }
    if (!a->decidedSink && !chooseDownloadSink(a)) return CURL_WRITEFUNC_ERROR;
    if (!a->toFile) {
        // A redirect's or an error's body: never into the file, and kept only in part.
        size_t room = kKeptErrorBody - std::min(kKeptErrorBody, a->response->body.size());
        a->response->body.append(data, std::min(n, room));
        if (n > room) {
            a->bodyCut = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return n;
    }
    auto* t = a->sink;
    if (static_cast<std::int64_t>(n) > t->limit - t->written) {
        a->tooLarge = t->total >= 0 ? "the answer goes on past its length of " + std::to_string(t->total) + " bytes"
                                    : "the file is larger than " + std::to_string(t->limit) + " bytes";
        return CURL_WRITEFUNC_ERROR;
    }
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(t->fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            t->writeFailed = true;
            return CURL_WRITEFUNC_ERROR;
        }
        done += static_cast<size_t>(w);
    }
    t->written += static_cast<std::int64_t>(n);
    t->startWriteback(false);
    if (t->total > 0) t->report(std::min(1.0, static_cast<double>(t->written) / static_cast<double>(t->total)), false);
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* a = static_cast<Attempt*>(user);
    if (dlnow != a->lastDown || ulnow != a->lastUp) {
        a->lastDown = dlnow;
        a->lastUp = ulnow;
        a->lastActivity = Clock::now();
    }
    if (a->token->isCancelled()) {
        a->abortedByCancel = true;
        return 1;
    }
    return 0;
}

TransportError classify(CURLcode code) {
    switch (code) {
        case CURLE_OK: return TransportError::None;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT: return TransportError::RefusedScheme;
        case CURLE_OPERATION_TIMEDOUT: return TransportError::Timeout;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CLIENTCERT: return TransportError::Tls;
        case CURLE_WRITE_ERROR: return TransportError::WriteFailed;
        default: return TransportError::Connection;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void initialize() { initCurlOnce(); }

HttpClient::HttpClient() : token_(std::make_shared<CancelToken>()) { initCurlOnce(); }

HttpClient::~HttpClient() = default;

void HttpClient::setProgressReceiver(ProgressReceiver receiver) {
    std::lock_guard lock(receiverMutex_);
    receiver_ = std::move(receiver);
}

HttpResponse HttpClient::perform(const HttpRequest& request) { return run(request, nullptr); }

HttpResponse HttpClient::run(const HttpRequest& request, Transfer* sink) {
    HttpResponse response;
    auto fail = [&](TransportError e, std::string message) {
        response.error = e;
        response.errorMessage = std::move(message);
        return response;
    };
    if (token_->isCancelled()) return fail(TransportError::Cancelled, "cancelled");
    if (!isFetchableUrl(request.url)) return fail(TransportError::RefusedScheme, "only http and https addresses are fetched");

    CURLM* multi = curl_multi_init();
    CURL* easy = curl_easy_init();
    if (!multi || !easy) {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        return fail(TransportError::Connection, "could not start a transfer");
    }
    token_->attach(multi);

    const std::string extraCa = extraCertificateAuthorityFile();
    const double timeout = request.timeoutSeconds;
    const auto span = [](double seconds) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    };
    const auto timeoutSpan = span(timeout);
    const int retries = std::max(0, request.retriesAfterTimeout);

    // A parsed request has a deadline for the whole call; a download instead a least speed,
    // since a movie may rightly take long.
    double deadline = request.deadlineSeconds > 0 ? request.deadlineSeconds : timeout > 0 ? (retries + 2) * timeout : 0;
    if (sink) deadline = 0;
    const auto deadlineAt = Clock::now() + span(deadline);
    const double minimumSpeed = sink ? request.minimumBytesPerSecond : 0;
    const double window = request.speedWindowSeconds > 0 ? request.speedWindowSeconds : timeout;
    const auto windowSpan = span(window);

    std::string url = request.url;
    bool post = request.isForm || request.body.has_value() || request.method == HttpMethod::Post;
    std::string postBody;
    if (request.isForm) {
        for (const auto& [name, value] : request.formFields) {
            if (!postBody.empty()) postBody += '&';
            postBody += formUrlEncode(name) + "=" + formUrlEncode(value);
        }
    } else if (request.body) {
        postBody = *request.body;
    }

    int hops = 0;
    int timeoutsLeft = retries;
    char errorBuffer[CURL_ERROR_SIZE];

    for (;;) {
        response.headers.clear();
        response.status = 0;
        response.body.clear();
        ++response.attempts;

        curl_easy_reset(easy);
        errorBuffer[0] = '\0';
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, so that cookies go hop by hop
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can decode (gzip, deflate)
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!extraCa.empty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, extraCa.c_str());
            curl_easy_setopt(easy, CURLOPT_CAPATH, "/etc/ssl/certs");  // the system's authorities stay trusted
        }
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        if (timeout > 0) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout * 1000) + 1);
        if (sink) curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kDownloadBuffer);

        std::unique_ptr<curl_slist, SlistCloser> headerList;
        auto addHeader = [&](const std::string& line) {
            headerList.reset(curl_slist_append(headerList.release(), line.c_str()));
        };
        std::string agent = request.headers.get("User-Agent").value_or(
            request.userAgent.empty() ? defaultUserAgent() : request.userAgent);
        addHeader("User-Agent: " + agent);
        addHeader("Expect:");
        // Credentials the caller gave are for the host it named, not for a host a redirect names.
        const bool sameHost = urlHost(url) == urlHost(request.url);
        std::string cookieHeader = sameHost ? request.headers.get("Cookie").value_or("") : std::string();
        if (request.useCookieStore) {
            // The stored ones fill what the caller's own leave of one header's allowance.
            const std::size_t used = cookieHeader.empty() ? 0 : cookieHeader.size() + 2;
            const std::size_t room = used < CookieStore::kMaxCookieHeaderBytes ? CookieStore::kMaxCookieHeaderBytes - used : 0;
            std::string stored = room ? CookieStore::shared().cookieHeaderForUrl(url, room) : std::string();
            if (!stored.empty()) cookieHeader += (cookieHeader.empty() ? "" : "; ") + stored;
        }
        if (!cookieHeader.empty()) addHeader("Cookie: " + cookieHeader);
        if (post && request.isForm && !request.headers.contains("Content-Type")) {
            addHeader("Content-Type: application/x-www-form-urlencoded; charset=utf-8");
        } else if (post && !request.headers.contains("Content-Type")) {
            addHeader("Content-Type:");  // curl would otherwise claim a form
        }
        for (const auto& [name, value] : request.headers.entries()) {
            if (equalsIgnoringCase(name, "User-Agent") || equalsIgnoringCase(name, "Cookie")) continue;
            if (!sameHost && equalsIgnoringCase(name, "Authorization")) continue;
            addHeader(value.empty() ? name + ";" : name + ": " + value);
        }
        Attempt attempt;
        attempt.response = &response;
        attempt.request = &request;
        attempt.sink = sink;
        attempt.token = token_.get();
        attempt.lastActivity = Clock::now();
        if (sink && sink->written > 0) {
            // Only a version that can be recognised again is continued; a file with neither
            // validator nor length starts over.
            const std::string validator = ifRangeValidator(*sink);
            if (validator.empty() && sink->total < 0) {
                if (!startFileOver(sink)) {
                    fail(TransportError::WriteFailed, "could not start the download over");
                    break;
                }
            } else {
                attempt.resumeFrom = sink->written;
                addHeader("Range: bytes=" + std::to_string(sink->written) + "-");
                if (!validator.empty()) addHeader("If-Range: " + validator);
            }
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList.get());
        if (post) {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, postBody.data());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody.size()));
        } else {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &attempt);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &attempt);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &attempt);

        // Drive the transfer here so that a stall (of any length, to the millisecond), the
        // deadline, the least speed and a cancel from another thread all end it promptly.
        curl_multi_add_handle(multi, easy);
        bool timedOut = false;
        std::string tooSlow;
        auto windowStart = Clock::now();
        std::int64_t windowBytes = 0;
        CURLcode result = CURLE_OK;
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                result = CURLE_RECV_ERROR;
                break;
            }
            if (!running) {
                int left = 0;
                result = CURLE_RECV_ERROR;
                while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                    if (msg->msg == CURLMSG_DONE) result = msg->data.result;
                }
                break;
            }
            if (token_->isCancelled()) {
                attempt.abortedByCancel = true;
                break;
            }
            auto now = Clock::now();
            if (timeout > 0 && now - attempt.lastActivity >= timeoutSpan) {
                timedOut = true;
                break;
            }
            if (deadline > 0 && now >= deadlineAt) {
                char text[96];
                std::snprintf(text, sizeof text, "not answered within its deadline of %g s", deadline);
                tooSlow = text;
                break;
            }
            if (minimumSpeed > 0 && window > 0 && now - windowStart >= windowSpan) {
                const double seconds = std::chrono::duration<double>(now - windowStart).count();
                const double speed = static_cast<double>(attempt.received - windowBytes) / seconds;
                if (speed < minimumSpeed) {
                    char text[128];
                    std::snprintf(text, sizeof text, "%.0f bytes/s over %g s, below the least speed of %g bytes/s", speed,
                                  seconds, minimumSpeed);
                    tooSlow = text;
                    break;
                }
                windowStart = now;
                windowBytes = attempt.received;
            }
            auto until = now + std::chrono::milliseconds(100);
            if (timeout > 0) until = std::min(until, attempt.lastActivity + timeoutSpan);
            if (deadline > 0) until = std::min(until, deadlineAt);
            if (minimumSpeed > 0 && window > 0) until = std::min(until, windowStart + windowSpan);
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
            const int waitMs = static_cast<int>(std::clamp<long long>(left.count() + 1, 1, 100));
            curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
        }
        curl_multi_remove_handle(multi, easy);

        response.status = attempt.head.status();
        response.headers = attempt.head.headers();

        TransportError error = TransportError::None;
        std::string message;
        if (attempt.abortedByCancel || token_->isCancelled()) {
            error = TransportError::Cancelled;
            message = "cancelled";
        } else if (timedOut || result == CURLE_OPERATION_TIMEDOUT) {
            error = TransportError::Timeout;
            char text[64];
            std::snprintf(text, sizeof text, "no progress for %g s", timeout);
            message = text;
        } else if (!tooSlow.empty()) {
            error = TransportError::TooSlow;
            message = tooSlow;
        } else if (!attempt.tooLarge.empty()) {
            error = TransportError::TooLarge;
            message = attempt.tooLarge;
        } else if (sink && sink->writeFailed) {
            error = TransportError::WriteFailed;
            message = "could not write " + sink->partPath + ": " + std::strerror(errno);
        } else if (result != CURLE_OK && !(attempt.bodyCut && result == CURLE_WRITE_ERROR)) {
            error = classify(result);
            message = errorBuffer[0] ? errorBuffer : curl_easy_strerror(result);
        }

        // A continuation of another version was dropped before it touched the file, and a
        // range past the end names another file too: ask again for the whole file. The next
        // request sends no Range, so this happens at most once a time-out.
        if (sink && !attempt.abortedByCancel && attempt.resumeFrom > 0 && (attempt.restartFile || response.status == 416)) {
            if (!attempt.restartFile && !startFileOver(sink)) {
                fail(TransportError::WriteFailed, "could not start the download over");
                break;
            }
            continue;
        }
        if (error == TransportError::Timeout && timeoutsLeft > 0 && (deadline <= 0 || Clock::now() < deadlineAt)) {
            --timeoutsLeft;
            continue;
        }
        if (error != TransportError::None) {
            fail(error, message);
            break;
        }

        char* effective = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
        response.finalUrl = effective ? effective : url;

        RedirectDecision next;
        if (request.followRedirects) next = decideRedirect(url, response.status, response.headers.get("Location"), post);
        if (next.action == RedirectDecision::Action::Refuse) {
            fail(TransportError::RefusedScheme, next.reason);
            break;
        }
        // Only an answer that is taken (a redirect's too) leaves its cookies: one refused for
        // its size, cut off or cancelled keeps nothing of what its head carried.
        if (request.useCookieStore && response.status > 0) {
            auto setCookies = response.headers.getAll("Set-Cookie");
            if (!setCookies.empty()) noteSessionCookies(CookieStore::shared().setCookiesFromResponse(url, setCookies));
        }
        if (!request.followRedirects) break;
        if (next.action == RedirectDecision::Action::Answer) {
            response.redirectNotFollowed = next.reason;
            break;
        }
        if (++hops > kMaxRedirects) {
            fail(TransportError::Connection, "too many redirects");
            break;
        }
        if (next.asGet) {
            post = false;
            postBody.clear();
        }
        url = std::move(next.url);
        timeoutsLeft = retries;
    }

    token_->detach();
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);

    response.declaredCharset = charsetOfContentType(response.headers.get("Content-Type").value_or(""));
    response.textEncoding = response.declaredCharset.empty() ? request.defaultTextEncoding : response.declaredCharset;
    return response;
}

HttpResponse HttpClient::download(const HttpRequest& request, const std::string& destinationPath,
                                  ProgressReceiver receiver) {
    if (receiver) setProgressReceiver(std::move(receiver));
    Transfer t;
    t.client = this;
    t.partPath = destinationPath + ".part";
    HttpResponse response;
    if (token_->isCancelled()) {
        response.error = TransportError::Cancelled;
        response.errorMessage = "cancelled";
        return response;
    }
    if (!isFetchableUrl(request.url)) return run(request, nullptr);  // refused before any file is made
    t.fd = ::open(t.partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (t.fd < 0) {
        response.error = TransportError::WriteFailed;
        response.errorMessage = "could not create " + t.partPath + ": " + std::strerror(errno);
        return response;
    }
    t.report(0.0, true);
    response = run(request, &t);

    bool ok = response.isSuccess();
    if (ok && t.total >= 0 && t.written != t.total) {
        response.error = TransportError::Connection;
        response.errorMessage = "the answer ended early";
        ok = false;
    }
    // The data (and its length) must be on disk before the rename makes the file look finished.
    if (ok && ::fdatasync(t.fd) != 0) {
        response.error = TransportError::WriteFailed;
        response.errorMessage = std::string("could not flush the download: ") + std::strerror(errno);
        ok = false;
    }
    bool closed = ::close(t.fd) == 0;
    if (ok && !closed) {
        response.error = TransportError::WriteFailed;
        response.errorMessage = "could not close the download";
        ok = false;
    }
    if (ok && ::rename(t.partPath.c_str(), destinationPath.c_str()) != 0) {
        response.error = TransportError::WriteFailed;
        response.errorMessage = "could not move the download into place: " + std::string(std::strerror(errno));
        ok = false;
    }
    if (!ok) {
        ::unlink(t.partPath.c_str());
        return response;
    }
    t.report(1.0, true);
    return response;
}

std::vector<Cookie> HttpClient::sessionCookies() {
    std::lock_guard lock(sessionMutex);
    return sessionList();
}

void HttpClient::clearSession() {
    std::vector<Cookie> list;
    {
        std::lock_guard lock(sessionMutex);
        list.swap(sessionList());
    }
    for (const auto& c : list) CookieStore::shared().deleteCookie(c);
}

void HttpClient::setExtraCertificateAuthorityFile(const std::string& pemPath) {
    std::lock_guard lock(caMutex);
    caFile = pemPath;
}

std::string HttpClient::extraCertificateAuthorityFile() {
    std::lock_guard lock(caMutex);
    if (!caFile.empty()) return caFile;
    const char* env = std::getenv("ORNIVO_EXTRA_CA_FILE");
    return env ? std::string(env) : std::string();
}

}  // namespace net
