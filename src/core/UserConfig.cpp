/*
 * Keeps the program's settings in the standard user defaults and the account's password in a
 * keychain that tests may replace through setKeychain. Settings calls go straight to the defaults.
 * saveNicoAccount orders its keychain and defaults writes so that a failure leaves the previous
 * account in force, with one mutex serialising saves and another guarding the keychain pointer.
 * Until createUserDefaults has run, a registered key that was never stored reads as null.
 */
#include "core/UserConfig.h"

#include <mutex>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/IdleTimer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"

namespace UserConfig {

namespace {

std::mutex g_keychainMutex;
std::shared_ptr<security::Keychain> g_keychain;

// A snapshot taken under the lock: the shared pointer keeps the caller's chain alive even if
// setKeychain swaps it meanwhile.
std::shared_ptr<security::Keychain> keychain() {
    std::lock_guard<std::mutex> lock(g_keychainMutex);
    return g_keychain ? g_keychain : security::Keychain::system();
}

// Serialises account saves, so two saves cannot interleave their keychain and name steps.
std::mutex g_accountMutex;

}  // namespace

// The sort texts take the same "sort=…&order=…" form that sortCategoryArray offers, and
// MOVIE_COMMENT is one of the comment versions the request parameter takes.
foundation::Dictionary defaultValues() {
    return {
        {"USERNAME", ""},
        {"SLEEP_DISABLED", true},
        {"SORT_SEARCH", "sort=f&order=d"},
        {"SORT_SEARCH_BROWSER", "sort=f&order=d"},
        {"MOVIE_COMMENT", "20090904"},
        {"INFO_LAST_CHECKED", foundation::Date{0}},
        {"SLIDE_RIGHT_VIEW", "twitter"},
        {"TWEET_DEFAULT_HASH", "#nicovideo"},
        {"MOVIE_RELATED_TWEET", true},
        {"TWEET_RPP", "15"},
        {"AUTOROTATE_DISABLED", false},
        {"AUTOREMOVE_TASK", false},
        {"ALERT_FOLDER", false},
        {"ALERT_MEMORY", false},
        {"SHOW_ICON_BADGE", true},
        {"DIRECT_PLAY_ECONOMY", false},
        {"SORT_RANKING_TIME", "hourly"},
        {"SORT_RANKING_TARGET", "fav"},
        {"ALERT_SIDEBAR_POPUP", false},
        {"SORT_RELATION_TYPE", "p"},
        {"SORT_RELATION_ORDER", "d"},
    };
}

void createUserDefaults() { foundation::UserDefaults::standard()->registerDefaults(defaultValues()); }

Value getConfig(const std::string& key) { return foundation::UserDefaults::standard()->objectForKey(key); }

void saveConfig(const std::string& key, const Value& value) {
    auto defaults = foundation::UserDefaults::standard();
    defaults->setObject(key, value);
    defaults->synchronize();
}

bool saveNicoAccount(const Value& account, security::KeychainStatus* keychainStatus) {
    std::lock_guard<std::mutex> lock(g_accountMutex);
    // Set up front so that the failures that are not the keychain's, such as an empty name, still
    // report Success.
    if (keychainStatus) *keychainStatus = security::KeychainStatus::Success;
    const std::string newName = account["USERNAME"].str();
    const std::string password = account["PASSWORD"].str();
    if (newName.empty()) {
        foundation::logLine("UserConfig: account not saved: the name is empty");
        return false;
    }
    auto defaults = foundation::UserDefaults::standard();
    const Value oldValue = defaults->objectForKey("USERNAME");
    // A missing or non-text stored name counts as differing; the cleanup below still acts only on
    // a real, non-empty previous name.
    const bool oldNameDiffers = !oldValue.isString() || oldValue.str() != newName;
    const std::string service = foundation::bundle::identifier();
    auto chain = keychain();

    // What the new name's item held before, so that a failed save can put it back.
    std::string previousPassword;
    // Any lookup failure counts as no item, so a failed save then deletes the new name's item
    // rather than restoring it.
    const bool hadItem = chain->findPassword(service, newName, previousPassword) == security::KeychainStatus::Success;

    // The new password first: if it cannot be stored the old account stays as it was.
    security::KeychainStatus stored = chain->storePassword(service, newName, password);
    if (stored != security::KeychainStatus::Success) {
        if (keychainStatus) *keychainStatus = stored;
        foundation::logf("UserConfig: account not saved: the password could not be stored (%s)",
                         security::describe(stored));
        return false;
    }
    defaults->setObject("USERNAME", newName);
    // Reached only after the keychain already holds the new password, so both the name and the new
    // name's item are rolled back.
    if (!defaults->synchronize()) {
        // The previous account stays in force for the rest of the run: its name and its item.
        foundation::logLine("UserConfig: account not saved: the name could not be written to storage");
        // A null old value means no name was stored, so the key is removed and the registered
        // default shows through again.
        if (oldValue.isNull())
            defaults->removeObject("USERNAME");
        else
            defaults->setObject("USERNAME", oldValue);
        security::KeychainStatus restored = hadItem ? chain->storePassword(service, newName, previousPassword)
                                                    : chain->deletePassword(service, newName);
        if (restored != security::KeychainStatus::Success)
            foundation::logf("UserConfig: the new name's password item could not be put back (%s)",
                             security::describe(restored));
        return false;
    }
    // Runs only after both writes succeeded. Saving the same name again keeps its item, which now
    // holds the new password. NotFound is no failure, since the old item may never have existed.
    if (oldNameDiffers && oldValue.isString() && !oldValue.str().empty()) {
        security::KeychainStatus removed = chain->deletePassword(service, oldValue.str());
        if (removed != security::KeychainStatus::Success && removed != security::KeychainStatus::NotFound)
            foundation::logf("UserConfig: the previous account's password could not be removed (%s)",
                             security::describe(removed));
    }
    return true;
}

bool existsNicoAccount() {
    const std::string name = getConfig("USERNAME").str();
    if (name.empty()) return false;
    std::string password;
    return keychain()->findPassword(foundation::bundle::identifier(), name, password) ==
           security::KeychainStatus::Success;
}

Value getNicoAccount() {
    const std::string name = getConfig("USERNAME").str();
    std::string password;
    // An empty name skips the keychain; a failed lookup yields "", so a missing item and an empty
    // password look alike to callers.
    if (!name.empty() &&
        keychain()->findPassword(foundation::bundle::identifier(), name, password) != security::KeychainStatus::Success)
        password.clear();
    return Value::dict({{"USERNAME", name}, {"PASSWORD", password}});
}

void updateIdleTimerDisabled() { foundation::IdleTimer::setDisabled(getConfig("SLEEP_DISABLED").boolValue()); }

void setKeychain(std::shared_ptr<security::Keychain> chain) {
    std::lock_guard<std::mutex> lock(g_keychainMutex);
    g_keychain = std::move(chain);
}

}  // namespace UserConfig
