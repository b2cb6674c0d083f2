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

std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Only http and https with a host: every other address is refused before any I/O.
bool isFetchable(const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return false;
    bool ok = false;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char *scheme = nullptr, *host = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            std::string s = lower(scheme);
            ok = (s == "http" || s == "https") && host && *host;
        }
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(u);
    return ok;
}

std::string hostOf(const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return {};
    std::string host;
    char* h = nullptr;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK && curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK)
        host = lower(h);
    curl_free(h);
    curl_url_cleanup(u);
    return host;
}

std::string charsetOf(const std::optional<std::string>& contentType) {
    if (!contentType) return {};
    std::string lowerType = lower(*contentType);
    size_t at = lowerType.find("charset=");
    if (at == std::string::npos) return {};
    std::string value = contentType->substr(at + 8);
    size_t end = value.find(';');
    if (end != std::string::npos) value.resize(end);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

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
    HttpClient::Transfer* sink = nullptr;  // nullptr: the body goes into response->body
    CancelToken* token = nullptr;
    Clock::time_point lastActivity;
    curl_off_t lastDown = 0, lastUp = 0;
    bool headersDone = false;
    bool decidedSink = false;  // for downloads: whether this answer's body goes into the file
    bool toFile = false;
    std::int64_t resumeFrom = 0;
    bool abortedByCancel = false;
    bool rangeMismatch = false;
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* a = static_cast<Attempt*>(user);
    size_t n = size * count;
    a->lastActivity = Clock::now();
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        // A new answer (after 1xx, or the next hop): start its headers afresh.
        a->response->headers.clear();
        size_t sp = line.find(' ');
        a->response->status = sp == std::string::npos ? 0 : std::atoi(line.c_str() + sp + 1);
        a->headersDone = false;
    } else if (line.empty()) {
        a->headersDone = true;
    } else {
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            size_t first = value.find_first_not_of(" \t");
            value = first == std::string::npos ? std::string() : value.substr(first);
            a->response->headers.add(line.substr(0, colon), value);
        }
    }
    return n;
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Decides, at the first body byte of a download's answer, where the body goes.
bool chooseDownloadSink(Attempt* a) {
    auto* t = a->sink;
    int status = a->response->status;
    a->decidedSink = true;
    a->toFile = false;
    if (status < 200 || status > 299) return true;
    if (status == 206 && a->resumeFrom > 0) {
        // "bytes start-end/total": only a continuation from where the file ends is usable.
        auto range = a->response->headers.get("Content-Range");
        long long start = -1, total = -1;
        if (range) {
            std::string r = *range;
            size_t sp = r.find(' ');
            if (sp != std::string::npos) start = std::atoll(r.c_str() + sp + 1);
            size_t slash = r.find('/');
            if (slash != std::string::npos && r.compare(slash + 1, 1, "*") != 0) total = std::atoll(r.c_str() + slash + 1);
        }
        if (start != a->resumeFrom) {
            a->rangeMismatch = true;
            return false;
        }
        if (total > 0) t->total = total;
        a->toFile = true;
        return true;
    }
    // A whole answer: start the file over.
    if (::ftruncate(t->fd, 0) != 0 || ::lseek(t->fd, 0, SEEK_SET) != 0) {
        t->writeFailed = true;
        return false;
    }
    t->written = 0;
    t->total = -1;
    if (auto len = a->response->headers.get("Content-Length")) t->total = std::atoll(len->c_str());
    a->toFile = true;
    return true;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* a = static_cast<Attempt*>(user);
    size_t n = size * count;
    a->lastActivity = Clock::now();
    if (a->token->isCancelled()) {
        a->abortedByCancel = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (!a->sink) {
        a->response->body.append(data, n);
        return n;
    }
    if (!a->decidedSink && !chooseDownloadSink(a)) return CURL_WRITEFUNC_ERROR;
    if (!a->toFile) {
        // A redirect's or an error's body: never into the file.
        if (a->response->body.size() < kKeptErrorBody) a->response->body.append(data, std::min(n, kKeptErrorBody));
        return n;
    }
    auto* t = a->sink;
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
    if (!isFetchable(request.url)) return fail(TransportError::RefusedScheme, "only http and https addresses are fetched");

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
    const auto timeoutSpan = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));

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
    int timeoutsLeft = std::max(0, request.retriesAfterTimeout);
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
        const bool sameHost = hostOf(url) == hostOf(request.url);
        std::string cookieHeader = sameHost ? request.headers.get("Cookie").value_or("") : std::string();
        if (request.useCookieStore) {
            std::string stored = CookieStore::shared().cookieHeaderForUrl(url);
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
        attempt.sink = sink;
        attempt.token = token_.get();
        attempt.lastActivity = Clock::now();
        if (sink && sink->written > 0) {
            attempt.resumeFrom = sink->written;
            addHeader("Range: bytes=" + std::to_string(sink->written) + "-");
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

        // Drive the transfer here so that a stall (of any length, to the millisecond) and a
        // cancel from another thread both end it promptly.
        curl_multi_add_handle(multi, easy);
        bool timedOut = false;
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
            int waitMs = 100;
            if (timeout > 0) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(attempt.lastActivity + timeoutSpan - now);
                waitMs = static_cast<int>(std::clamp<long long>(left.count() + 1, 1, 100));
            }
            curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
        }
        curl_multi_remove_handle(multi, easy);

        if (request.useCookieStore && response.status > 0) {
            auto setCookies = response.headers.getAll("Set-Cookie");
            if (!setCookies.empty()) noteSessionCookies(CookieStore::shared().setCookiesFromResponse(url, setCookies));
        }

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
        } else if (sink && sink->writeFailed) {
            error = TransportError::WriteFailed;
            message = "could not write " + sink->partPath + ": " + std::strerror(errno);
        } else if (attempt.rangeMismatch) {
            error = TransportError::Connection;
            message = "the server resumed at another place than asked";
        } else if (result != CURLE_OK) {
            error = classify(result);
            message = errorBuffer[0] ? errorBuffer : curl_easy_strerror(result);
        }

        if (error == TransportError::Timeout && timeoutsLeft > 0) {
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

        char* location = nullptr;
        if (request.followRedirects && isRedirect(response.status) &&
            curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
            std::string next = location;
            if (!isFetchable(next)) {
                fail(TransportError::RefusedScheme, "redirected to an address that is not http or https");
                break;
            }
            if (++hops > kMaxRedirects) {
                fail(TransportError::Connection, "too many redirects");
                break;
            }
            // As browsers do: a 303, and a POST answered by 301 or 302, go on as GET.
            if (response.status == 303 || ((response.status == 301 || response.status == 302) && post)) {
                post = false;
                postBody.clear();
            }
            url = std::move(next);
            timeoutsLeft = std::max(0, request.retriesAfterTimeout);
            continue;
        }
        break;
    }

    token_->detach();
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);

    response.declaredCharset = charsetOf(response.headers.get("Content-Type"));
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
    if (!isFetchable(request.url)) return run(request, nullptr);  // refused before any file is made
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
