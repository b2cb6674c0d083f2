#pragma once
// Generic passwords keyed by (service, account). The program's one store of secrets: a
// password goes nowhere else and is never logged. Every operation answers how it went;
// when no keychain service can be reached each one fails with Unavailable (and a log
// line that names the operation, never the secret).

#include <memory>
#include <string>

namespace security {

enum class KeychainStatus {
    Success,
    NotFound,      // no item for (service, account)
    Duplicate,     // add: an item exists already
    Unavailable,   // no keychain service reachable, or it is locked
    Refused,       // the keychain's own prompt (to make or unlock a keyring) was cancelled or refused
    Failed,        // any other error
};

const char* describe(KeychainStatus status);

class Keychain {
public:
    virtual ~Keychain() = default;

    virtual KeychainStatus findPassword(const std::string& service, const std::string& account,
                                        std::string& password) = 0;
    virtual KeychainStatus addPassword(const std::string& service, const std::string& account,
                                       const std::string& password) = 0;
    // Replaces the password of an existing item in place; NotFound when there is none.
    virtual KeychainStatus updatePassword(const std::string& service, const std::string& account,
                                          const std::string& password) = 0;
    virtual KeychainStatus deletePassword(const std::string& service, const std::string& account) = 0;

    // Updates the item when it exists, adds it otherwise.
    KeychainStatus storePassword(const std::string& service, const std::string& account,
                                 const std::string& password);

    // The system keychain (the Secret Service over D-Bus).
    static std::shared_ptr<Keychain> system();
};

}  // namespace security
