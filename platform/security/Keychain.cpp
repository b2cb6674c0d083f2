/*
 * Names each status for logs and builds storePassword and the shared system keychain on top of the
 * virtual operations.
 */
#include "platform/security/Keychain.h"

#include "platform/security/SecretServiceKeychain.h"

namespace security {

const char* describe(KeychainStatus status) {
    switch (status) {
    case KeychainStatus::Success: return "success";
    case KeychainStatus::NotFound: return "no such item";
    case KeychainStatus::Duplicate: return "item exists";
    case KeychainStatus::Unavailable: return "keychain unavailable";
    case KeychainStatus::Refused: return "keychain prompt cancelled";
    case KeychainStatus::Failed: return "keychain error";
    }
    return "keychain error";
}

KeychainStatus Keychain::storePassword(const std::string& service, const std::string& account,
                                       const std::string& password) {
    // Only NotFound leads to an add; any other failure of the update is returned as it is.
    KeychainStatus s = updatePassword(service, account, password);
    if (s == KeychainStatus::NotFound) s = addPassword(service, account, password);
    return s;
}

std::shared_ptr<Keychain> Keychain::system() {
    // Made on the first call and shared by every later one; a function-local static is initialised
    // once even under concurrent calls.
    static std::shared_ptr<Keychain> keychain = std::make_shared<SecretServiceKeychain>();
    return keychain;
}

}  // namespace security
