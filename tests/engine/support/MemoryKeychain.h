/*
 * Keeps passwords in a map keyed by the (service, account) pair, with every call under one mutex
 * so that threads see one store. Adding a pair that exists answers Duplicate and keeps the old
 * password; update and delete answer NotFound for a missing pair.
 */
#pragma once
// A keychain in memory, for the engine's tests and their helper program.

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/security/Keychain.h"

namespace enginetest {

class MemoryKeychain : public security::Keychain {
public:
    security::KeychainStatus findPassword(const std::string& service, const std::string& account, std::string& password) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = items_.find({service, account});
        if (it == items_.end()) return security::KeychainStatus::NotFound;
        password = it->second;
        return security::KeychainStatus::Success;
    }
    security::KeychainStatus addPassword(const std::string& service, const std::string& account, const std::string& password) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // emplace never overwrites: second is false when the key is already present.
        if (!items_.emplace(std::make_pair(service, account), password).second) return security::KeychainStatus::Duplicate;
        return security::KeychainStatus::Success;
    }
    security::KeychainStatus updatePassword(const std::string& service, const std::string& account, const std::string& password) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = items_.find({service, account});
        if (it == items_.end()) return security::KeychainStatus::NotFound;
        it->second = password;
        return security::KeychainStatus::Success;
    }
    security::KeychainStatus deletePassword(const std::string& service, const std::string& account) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.erase({service, account}) ? security::KeychainStatus::Success : security::KeychainStatus::NotFound;
    }

private:
    std::mutex mutex_;
    // Keyed by the pair, so one account name can hold different passwords under different
    // services.
    std::map<std::pair<std::string, std::string>, std::string> items_;
};

}  // namespace enginetest
