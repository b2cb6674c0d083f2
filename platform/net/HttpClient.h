#pragma once
// The HTTP client (libcurl): synchronous requests on the calling thread, downloads into a
// file, cookies through the shared CookieStore, no response cache, TLS peers always verified.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/CookieStore.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/HttpResponse.h"

namespace net {

// Cancels the requests of one client from any thread. Sticky: once cancelled, the running
// request and every later one of that client end at once with TransportError::Cancelled.
class CancelToken {
public:
    void cancel();
    bool isCancelled() const { return cancelled_.load(); }

private:
    friend class HttpClient;
    void attach(void* multiHandle);
    void detach();

    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    void* multi_ = nullptr;  // the running transfer's curl multi handle, to wake it
};

// Sets up libcurl and its TLS library once. Linking the client does it before main; a
// program calls it on its main thread before it starts any worker, to say so.
void initialize();

// Called on the downloading thread with the fraction done (0.0 to 1.0).
using ProgressReceiver = std::function<void(double fraction)>;

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Runs the request on this thread (one call at a time per client): redirects, retries
    // after time-outs, cookies; answers when done.
    HttpResponse perform(const HttpRequest& request);

    // Like perform, the body going into destinationPath. Writes "<destination>.part" and
    // renames it over the destination only when a 2xx answer arrived whole; otherwise the
    // partial file is removed and the answer has a transport error or a non-2xx status
    // (an existing destination file is then left as it was). After its own time-outs it asks
    // again for the rest (Range, with If-Range naming the first answer's ETag or date) and
    // appends only a continuation of that same version and length; anything else starts the
    // file over from byte 0. Each call starts from the beginning.
    HttpResponse download(const HttpRequest& request, const std::string& destinationPath, ProgressReceiver receiver = {});

    // Replaces the receiver, also while a download runs (any thread).
    void setProgressReceiver(ProgressReceiver receiver);

    void cancel() { token_->cancel(); }
    std::shared_ptr<CancelToken> cancelToken() const { return token_; }

    // The cookies that answers have set during this run (the session), and clearing it:
    // those cookies leave the shared store and the list is emptied.
    static std::vector<Cookie> sessionCookies();
    static void clearSession();

    // An extra certificate authority (PEM file) trusted besides the system's, for tests and
    // private services. Empty: $ORNIVO_EXTRA_CA_FILE when set, else none.
    static void setExtraCertificateAuthorityFile(const std::string& pemPath);
    static std::string extraCertificateAuthorityFile();

    struct Transfer;  // the download's file side, inside HttpClient.cpp

private:
    HttpResponse run(const HttpRequest& request, Transfer* sink);

    std::shared_ptr<CancelToken> token_;
    std::mutex receiverMutex_;
    ProgressReceiver receiver_;
};

}  // namespace net
