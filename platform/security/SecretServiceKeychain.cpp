#include "platform/security/SecretServiceKeychain.h"

#include <libsecret/secret.h>

#include "platform/foundation/Log.h"

namespace security {

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {
        "org.ornivo.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

// Maps a libsecret error to a status and logs it. The error text comes from D-Bus or the
// service and never contains the secret; the account name is left out as well.
KeychainStatus failure(const char* operation, const std::string& service, GError* error) {
    KeychainStatus status = KeychainStatus::Failed;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        status = KeychainStatus::Refused;
    else if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
        (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN))
        status = KeychainStatus::Unavailable;
    foundation::logf("Keychain: %s for service %s failed: %s (%s)", operation, service.c_str(), describe(status),
                     error->message ? error->message : "");
    g_error_free(error);
    return status;
}

// Whether the item exists, without keeping a copy of its secret.
KeychainStatus lookup(const char* operation, const std::string& service, const std::string& account) {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                                                account.c_str(), nullptr);
    if (error) return failure(operation, service, error);
    if (!secret) return KeychainStatus::NotFound;
    secret_password_free(secret);
    return KeychainStatus::Success;
}

// Stores the item and makes sure it is there: when the service's prompt (to make the
// keyring, or to store in it) is dismissed, libsecret answers false, or even true, without an
// error, and nothing was stored.
KeychainStatus store(const char* operation, const std::string& service, const std::string& account,
                     const std::string& password) {
    GError* error = nullptr;
    std::string label = service + " (" + account + ")";
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(),
                                             nullptr, &error, "service", service.c_str(), "account",
                                             account.c_str(), nullptr);
    if (error) return failure(operation, service, error);
    gchar* secret = ok ? secret_password_lookup_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                                                     account.c_str(), nullptr)
                       : nullptr;
    if (error) return failure(operation, service, error);
    const bool stored = secret && password == secret;
    if (secret) secret_password_free(secret);
    if (stored) return KeychainStatus::Success;
    foundation::logf("Keychain: %s for service %s failed: %s (the keyring's prompt was dismissed)", operation,
                     service.c_str(), describe(KeychainStatus::Refused));
    return KeychainStatus::Refused;
}

}  // namespace

KeychainStatus SecretServiceKeychain::findPassword(const std::string& service, const std::string& account,
                                                   std::string& password) {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                                                account.c_str(), nullptr);
    if (error) return failure("find", service, error);
    if (!secret) return KeychainStatus::NotFound;
    password.assign(secret);
    secret_password_free(secret);  // wipes the copy libsecret made
    return KeychainStatus::Success;
}

KeychainStatus SecretServiceKeychain::addPassword(const std::string& service, const std::string& account,
                                                  const std::string& password) {
    KeychainStatus s = lookup("add", service, account);
    if (s == KeychainStatus::Success) return KeychainStatus::Duplicate;
    if (s != KeychainStatus::NotFound) return s;
    return store("add", service, account, password);
}

KeychainStatus SecretServiceKeychain::updatePassword(const std::string& service, const std::string& account,
                                                     const std::string& password) {
    KeychainStatus s = lookup("update", service, account);
    if (s != KeychainStatus::Success) return s;
    // Storing under the same attributes replaces the item's secret in place.
    return store("update", service, account, password);
}

KeychainStatus SecretServiceKeychain::deletePassword(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                                                  account.c_str(), nullptr);
    if (error) return failure("delete", service, error);
    return removed ? KeychainStatus::Success : KeychainStatus::NotFound;
}

}  // namespace security
