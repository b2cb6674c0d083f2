#pragma once
// The program's settings and the user's service account. Settings live in the user
// defaults under the 21 registered keys; the account's name is the setting USERNAME and
// its password lives only in the keychain (service = the bundle identifier, account = the
// name). Safe to call from any thread.

#include <memory>
#include <string>

#include "platform/foundation/Value.h"

namespace security {
class Keychain;
enum class KeychainStatus;
}

namespace UserConfig {

using foundation::Value;

// The 21 registered defaults, as registered.
foundation::Dictionary defaultValues();

// Registers the defaults (never written to storage, never replaces a stored value).
void createUserDefaults();
// The stored value, else the registered default, else null.
Value getConfig(const std::string& key);
// Stores the value and writes the defaults through to storage at once.
void saveConfig(const std::string& key, const Value& value);

// Stores an account record {USERNAME, PASSWORD}. The new password is stored first; only
// when that succeeded does USERNAME change and the previous name's keychain item go.
// False (and nothing changed) when the password could not be stored or the name is empty;
// keychainStatus, when given, then says how the keychain answered (Success when it was not
// the keychain that failed).
bool saveNicoAccount(const Value& account, security::KeychainStatus* keychainStatus = nullptr);
// USERNAME has a value and the keychain holds a password for it.
bool existsNicoAccount();
// {USERNAME: the stored name, PASSWORD: its keychain password or ""}.
Value getNicoAccount();

// Sets the application's idle-timer switch from SLEEP_DISABLED (read at start-up).
void updateIdleTimerDisabled();

// The keychain the account operations use; null restores the system keychain (tests).
void setKeychain(std::shared_ptr<security::Keychain> keychain);

}  // namespace UserConfig
