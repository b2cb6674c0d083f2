/*
 * Tests the settings store: the registered defaults, values saved and read back after a simulated
 * restart, the account whose name lives in the defaults and whose password lives in a keychain,
 * and the idle-timer setting. Before each test the fixture installs an in-memory keychain and a
 * temporary home, then registers the defaults. restart() drops the in-memory defaults and
 * registers them again, so only what reached the preferences file comes back. The account tests
 * run ordered steps and check after each one that the defaults and the keychain agree. A last test
 * is skipped unless an environment flag is set, and then repeats the account steps against the
 * system keychain.
 */
#include "core/UserConfig.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/IdleTimer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "tests/support/TestSupport.h"

using foundation::Date;
using foundation::UserDefaults;
using foundation::Value;
using security::KeychainStatus;

namespace {

// An in-memory keychain that can be told to refuse every store.
class FakeKeychain : public security::Keychain {
public:
    // Items are keyed by the (service, account) pair. The tests read this map directly to see what
    // the code under test stored or deleted.
    std::map<std::pair<std::string, std::string>, std::string> items;
    // When set, add and update return Unavailable while reads still succeed, so a save can fail
    // while the old password is still readable.
    bool refuseStores = false;
    bool refuseDeletes = false;

    KeychainStatus findPassword(const std::string& s, const std::string& a, std::string& pw) override {
        auto it = items.find({s, a});
        if (it == items.end()) return KeychainStatus::NotFound;
        pw = it->second;
        return KeychainStatus::Success;
    }
    // An existing pair gives Duplicate instead of being overwritten, so the code under test must
    // update a name it already stored.
    KeychainStatus addPassword(const std::string& s, const std::string& a, const std::string& pw) override {
        if (refuseStores) return KeychainStatus::Unavailable;
        if (items.count({s, a})) return KeychainStatus::Duplicate;
        items[{s, a}] = pw;
        return KeychainStatus::Success;
    }
    KeychainStatus updatePassword(const std::string& s, const std::string& a, const std::string& pw) override {
        if (refuseStores) return KeychainStatus::Unavailable;
        auto it = items.find({s, a});
        if (it == items.end()) return KeychainStatus::NotFound;
        it->second = pw;
        return KeychainStatus::Success;
    }
    // For a map, erase returns 0 or 1, and that count picks NotFound or Success.
    KeychainStatus deletePassword(const std::string& s, const std::string& a) override {
        if (refuseDeletes) return KeychainStatus::Unavailable;
        return items.erase({s, a}) ? KeychainStatus::Success : KeychainStatus::NotFound;
    }
};

class UserConfigTest : public ::testing::Test {
protected:
    // The fake is installed before createUserDefaults, so registration and every later account
    // call in the test reach it.
    void SetUp() override {
        UserDefaults::resetStandard();
        UserConfig::setKeychain(keychain);
        UserConfig::createUserDefaults();
    }
    // Unhooking the fake means the next test does not start with this fixture's keychain.
    void TearDown() override {
        UserConfig::setKeychain(nullptr);
        UserDefaults::resetStandard();
    }
    // What the next start of the program sees.
    void restart() {
        // Only values that were written to the preferences file survive this reset and
        // re-registration.
        UserDefaults::resetStandard();
        UserConfig::createUserDefaults();
    }
    static Value account(const std::string& name, const std::string& pw) {
        return Value::dict({{"USERNAME", name}, {"PASSWORD", pw}});
    }
    std::string password(const std::string& name) {
        auto it = keychain->items.find({foundation::bundle::identifier(), name});
        return it == keychain->items.end() ? "<none>" : it->second;
    }
    std::string preferencesText() {
        // The file is read as raw text, so a test can cut it short or search it for a password.
        std::ifstream in(home.path() + "/Documents/Preferences.json");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Each test gets its own home directory, so the preferences file and the caches never carry
    // over between tests.
    testsupport::TempHome home;
    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
};

TEST_F(UserConfigTest, AFreshInstallationReadsTheTwentyOneDefaults) {
    const std::pair<const char*, Value> table[] = {
        {"USERNAME", ""},
        {"SLEEP_DISABLED", true},
        {"SORT_SEARCH", "sort=f&order=d"},
        {"SORT_SEARCH_BROWSER", "sort=f&order=d"},
        {"MOVIE_COMMENT", "20090904"},
        {"INFO_LAST_CHECKED", Date{0}},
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
    // The count must match the table below, so a default added without a table row makes this test
    // fail.
    EXPECT_EQ(UserConfig::defaultValues().size(), 21u);
    for (const auto& [key, expected] : table) EXPECT_EQ(UserConfig::getConfig(key), expected) << key;
    // A key outside the registered defaults reads as null, even a name the program uses elsewhere.
    EXPECT_TRUE(UserConfig::getConfig("UserAgent").isNull());  // outside the table: nil
    EXPECT_TRUE(UserConfig::getConfig("NOT_A_KEY").isNull());
    // Registration writes nothing.
    EXPECT_TRUE(UserDefaults::standard()->storedValues().empty());
    // With an empty USERNAME and no keychain item, the account reads as an empty name and
    // password, and it does not exist.
    EXPECT_EQ(UserConfig::getNicoAccount(), account("", ""));
    EXPECT_FALSE(UserConfig::existsNicoAccount());
}

// A string, a bool and a date each make the round trip. The untouched key shows that defaults
// still fill the gaps.
TEST_F(UserConfigTest, SavedValuesWinOverDefaultsAfterARestart) {
    UserConfig::saveConfig("SORT_SEARCH", "sort=v&order=a");
    UserConfig::saveConfig("AUTOREMOVE_TASK", true);
    UserConfig::saveConfig("INFO_LAST_CHECKED", Date{1700000000});
    restart();
    EXPECT_EQ(UserConfig::getConfig("SORT_SEARCH"), Value("sort=v&order=a"));
    EXPECT_TRUE(UserConfig::getConfig("AUTOREMOVE_TASK").boolValue());
    EXPECT_EQ(UserConfig::getConfig("INFO_LAST_CHECKED"), Value(Date{1700000000}));
    EXPECT_EQ(UserConfig::getConfig("SORT_RANKING_TIME"), Value("hourly"));
}

// Two saves followed by a truncated file: after the restart the earlier value 30 is read back, not
// 50 and not the default, so the store must keep an earlier write to fall back on.
TEST_F(UserConfigTest, SavedSettingsSurviveATornWriteOfTheDefaultsFile) {
    UserConfig::saveConfig("TWEET_RPP", "30");
    UserConfig::saveConfig("TWEET_RPP", "50");
    const std::string file = home.path() + "/Documents/Preferences.json";
    std::string text = preferencesText();
    // Keeping only the first third of the text leaves JSON that cannot be parsed.
    std::ofstream(file, std::ios::trunc) << text.substr(0, text.size() / 3);
    restart();
    EXPECT_EQ(UserConfig::getConfig("TWEET_RPP"), Value("30"));  // the last good generation
    EXPECT_EQ(UserConfig::getConfig("SORT_RANKING_TARGET"), Value("fav"));
}

// The steps run in order and each starts from the state the previous one left. The two refused
// stores use the b@x account saved in the third step.
TEST_F(UserConfigTest, AccountSaveReplaceAndStoreFailure) {
    struct Step {
        const char* what;
        Value account;
        bool refuseStores;
        bool expectSaved;
        const char* name;         // USERNAME afterwards
        const char* passwordA;    // keychain item of a@x afterwards
        const char* passwordB;    // keychain item of b@x afterwards
    };
    const Step steps[] = {
        {"first save", account("a@x", "pa"), false, true, "a@x", "pa", "<none>"},
        {"same name, new password: updated in place", account("a@x", "pa2"), false, true, "a@x", "pa2", "<none>"},
        {"another name: the old item goes", account("b@x", "pb"), false, true, "b@x", "<none>", "pb"},
        {"store fails: nothing changes", account("a@x", "new"), true, false, "b@x", "<none>", "pb"},
        {"store fails for the same name: old password stays", account("b@x", "new"), true, false, "b@x", "<none>", "pb"},
        {"empty name is refused", account("", "pw"), false, false, "b@x", "<none>", "pb"},
    };
    // A restart after every step means each check sees what was persisted, not in-memory state.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        keychain->refuseStores = s.refuseStores;
        EXPECT_EQ(UserConfig::saveNicoAccount(s.account), s.expectSaved);
        restart();
        EXPECT_EQ(UserConfig::getConfig("USERNAME"), Value(s.name));
        EXPECT_EQ(password("a@x"), s.passwordA);
        EXPECT_EQ(password("b@x"), s.passwordB);
        // Exactly one item after every step: a name change deletes the old item, and a refused
        // store adds none.
        EXPECT_EQ(keychain->items.size(), 1u);
    }
    EXPECT_EQ(UserConfig::getNicoAccount(), account("b@x", "pb"));
    EXPECT_TRUE(UserConfig::existsNicoAccount());
    // The password never reaches the defaults file.
    EXPECT_EQ(preferencesText().find("pb"), std::string::npos);
}

// Once the saved account is in place, a save that cannot write the defaults must leave both the
// name and the keychain as they were.
TEST_F(UserConfigTest, AFailedWriteOfTheDefaultsKeepsThePreviousAccountInForce) {
    ASSERT_TRUE(UserConfig::saveNicoAccount(account("a@x", "pa")));
    // A folder where the defaults' staging file goes makes every write of the defaults fail.
    const std::string staging = home.path() + "/Documents/Preferences.json.writing";
    // The child folder keeps the staging path a non-empty directory for all the attempts below.
    ASSERT_TRUE(std::filesystem::create_directories(staging + "/blocked"));
    // The first attempt is a new name and the second is the same name with a new password. Both
    // must leave password pa and no b@x item, so no keychain change may outlast a failed write.
    for (const Value& next : {account("b@x", "pb"), account("a@x", "changed")}) {
        SCOPED_TRACE(next["USERNAME"].str());
        EXPECT_FALSE(UserConfig::saveNicoAccount(next));
        EXPECT_EQ(UserConfig::getNicoAccount(), account("a@x", "pa"));
        EXPECT_EQ(password("b@x"), "<none>");
        EXPECT_EQ(keychain->items.size(), 1u);
    }
    // With the folder gone, a restart reads the file written before the failures.
    std::filesystem::remove_all(staging);
    restart();
    EXPECT_EQ(UserConfig::getNicoAccount(), account("a@x", "pa"));
}

// The name is saved directly with no keychain item. The account then does not exist, though it
// still reads with the name and an empty password.
TEST_F(UserConfigTest, ANameWithoutAPasswordIsNoAccount) {
    UserConfig::saveConfig("USERNAME", "lost@x");  // e.g. the keychain was emptied elsewhere
    EXPECT_FALSE(UserConfig::existsNicoAccount());
    EXPECT_EQ(UserConfig::getNicoAccount(), account("lost@x", ""));
}

// Refusing deletes only blocks removal of the old a@x item. The save still succeeds and the
// account reads as b@x.
TEST_F(UserConfigTest, AFailedDeleteOfTheOldItemStillSwitchesTheAccount) {
    ASSERT_TRUE(UserConfig::saveNicoAccount(account("a@x", "pa")));
    keychain->refuseDeletes = true;
    EXPECT_TRUE(UserConfig::saveNicoAccount(account("b@x", "pb")));
    EXPECT_EQ(UserConfig::getNicoAccount(), account("b@x", "pb"));
}

// Saving the setting alone does not touch the idle timer. Only a call to updateIdleTimerDisabled
// applies the stored value.
TEST_F(UserConfigTest, IdleTimerFollowsTheSettingOnlyWhenAsked) {
    UserConfig::updateIdleTimerDisabled();
    EXPECT_TRUE(foundation::IdleTimer::isDisabled());  // default YES
    UserConfig::saveConfig("SLEEP_DISABLED", false);
    EXPECT_TRUE(foundation::IdleTimer::isDisabled());  // until the next start
    restart();
    UserConfig::updateIdleTimerDisabled();
    EXPECT_FALSE(foundation::IdleTimer::isDisabled());
}

// The same account steps against the real Secret Service.
TEST(UserConfigKeyring, AccountLivesInTheSystemKeychain) {
    // Runs only when the variable is exactly "1". Otherwise it is skipped.
    const char* k = std::getenv("ORNIVO_KEYRING");
    if (!k || std::string(k) != "1") GTEST_SKIP() << "needs the keyring session of scripts/with-keyring";
    testsupport::TempHome home;
    UserDefaults::resetStandard();
    // A null keychain here sends the account calls to the system keychain, as the direct lookups
    // through Keychain::system() below confirm.
    UserConfig::setKeychain(nullptr);
    UserConfig::createUserDefaults();
    ASSERT_TRUE(UserConfig::saveNicoAccount(Value::dict({{"USERNAME", "a@x"}, {"PASSWORD", "pa"}})));
    ASSERT_TRUE(UserConfig::saveNicoAccount(Value::dict({{"USERNAME", "b@x"}, {"PASSWORD", "pb"}})));
    EXPECT_TRUE(UserConfig::existsNicoAccount());
    EXPECT_EQ(UserConfig::getNicoAccount()["PASSWORD"], Value("pb"));
    auto chain = security::Keychain::system();
    std::string pw;
    // Switching to b@x removed the a@x item from the system keychain.
    EXPECT_EQ(chain->findPassword(foundation::bundle::identifier(), "a@x", pw), KeychainStatus::NotFound);
    // Deleting the item outside the store leaves USERNAME set, so the account stops existing, as
    // in ANameWithoutAPasswordIsNoAccount.
    chain->deletePassword(foundation::bundle::identifier(), "b@x");
    EXPECT_FALSE(UserConfig::existsNicoAccount());
    // This test has no fixture, so it clears the defaults itself.
    UserDefaults::resetStandard();
}

}  // namespace
