#pragma once
// The keychain on libsecret: one item per (service, account) in the default collection,
// under the schema "org.ornivo.GenericPassword".

#include "platform/security/Keychain.h"

namespace security {

class SecretServiceKeychain : public Keychain {
public:
    KeychainStatus findPassword(const std::string& service, const std::string& account,
                                std::string& password) override;
    KeychainStatus addPassword(const std::string& service, const std::string& account,
                               const std::string& password) override;
    KeychainStatus updatePassword(const std::string& service, const std::string& account,
                                  const std::string& password) override;
    KeychainStatus deletePassword(const std::string& service, const std::string& account) override;
};

}  // namespace security
