#include "platform/net/HttpClient.h"

namespace net {

void CancelToken::cancel() { cancelled_ = true; }
void CancelToken::attach(void* multiHandle) {
    std::lock_guard lock(mutex_);
    multi_ = multiHandle;
}
void CancelToken::detach() {
    std::lock_guard lock(mutex_);
    multi_ = nullptr;
}

struct HttpClient::Transfer {};

HttpClient::HttpClient() : token_(std::make_shared<CancelToken>()) {}
HttpClient::~HttpClient() = default;

HttpResponse HttpClient::run(const HttpRequest&, Transfer*) {
    HttpResponse r;
    r.error = TransportError::Connection;
    r.errorMessage = "not implemented yet";
    return r;
}

HttpResponse HttpClient::perform(const HttpRequest& request) { return run(request, nullptr); }

HttpResponse HttpClient::download(const HttpRequest& request, const std::string&, ProgressReceiver receiver) {
    setProgressReceiver(std::move(receiver));
    return run(request, nullptr);
}

void HttpClient::setProgressReceiver(ProgressReceiver receiver) {
    std::lock_guard lock(receiverMutex_);
    receiver_ = std::move(receiver);
}

std::vector<Cookie> HttpClient::sessionCookies() { return {}; }
void HttpClient::clearSession() {}

namespace {
std::mutex caMutex;
std::string caFile;
}  // namespace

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
