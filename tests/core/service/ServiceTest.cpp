/*
 * Builds the one fake service that the whole test program shares, plus the per-test reset and
 * helpers around it. The first call to service() starts it, exports its environment, adds its
 * certificate authority file to the HTTP client and scales WebRequest time-outs; a function-local
 * static is initialised once, so later calls only return it. SetUp clears recorded requests,
 * faults, service state, the client session and shared cookies. TearDown puts back the environment
 * values that overrideSetting saved.
 */
#include "tests/core/service/ServiceTest.h"

#include <cstdlib>
#include <memory>

#include "platform/net/CookieStore.h"
#include "platform/net/HttpClient.h"

namespace servicetest {

fakeservice::FakeService& service() {
    static std::unique_ptr<fakeservice::FakeService> s = [] {
        auto fake = std::make_unique<fakeservice::FakeService>();
        fake->exportEnvironment();
        net::HttpClient::setExtraCertificateAuthorityFile(fakeservice::FakeService::caFile());
        WebRequest::setTimeoutScale(kTimeoutScale);
        return fake;
    }();
    return *s;
}

void ServiceTest::SetUp() {
    ASSERT_TRUE(service().running());
    service().clearRequests();
    service().clearFaults();
    service().resetState();
    net::HttpClient::clearSession();
    net::CookieStore::shared().removeAll();
}

void ServiceTest::TearDown() {
    // Restoring in reverse order means a name overridden twice ends with the value it had before
    // its first override.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) setenv(it->first.c_str(), it->second.c_str(), 1);
    saved_.clear();
}

void ServiceTest::overrideSetting(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? old : "");
    setenv(name.c_str(), value.c_str(), 1);
}

std::vector<RecordedRequest> ServiceTest::loginPosts() {
    std::vector<RecordedRequest> out;
    // The prefix match can also return longer paths that start with /secure/login, such as the
    // login form page, so only exact matches are kept.
    for (auto& r : service().requests("/secure/login"))
        if (r.path == "/secure/login") out.push_back(r);
    return out;
}

Value ServiceTest::account(const std::string& user, const std::string& password) {
    return Value::dict({{RequestParams::username, user}, {RequestParams::password, password}});
}

// Entries are set after the account, so an entry with the username or password key replaces the
// account's value, as the watch page cases do with a wrong password.
Value ServiceTest::params(std::initializer_list<std::pair<const std::string, Value>> entries, bool withAccount) {
    Value p = withAccount ? account() : Value::dict();
    for (const auto& [k, v] : entries) p.set(k, v);
    return p;
}

}  // namespace servicetest
