// Against the real Secret Service: scripts/with-keyring starts one (and sets
// ORNIVO_KEYRING=1). Outside such a session these tests are skipped, not passed.
#include "platform/security/SecretServiceKeychain.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

// The process environment is walked to build the child's environment for posix_spawn.
extern char** environ;

using security::KeychainStatus;
using security::SecretServiceKeychain;

namespace {

// True only when the variable is set to exactly "1"; unset or any other value makes the fixture
// skip.
bool keyringSession() {
    const char* k = std::getenv("ORNIVO_KEYRING");
    return k && std::string(k) == "1";
}

// The process id makes the service name differ between concurrent test runs, so their keyring
// items do not collide.
const std::string kService = "org.ornivo.tests." + std::to_string(getpid());

class KeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!keyringSession()) GTEST_SKIP() << "needs the keyring session of scripts/with-keyring";
    }
    // Both accounts the tests use are deleted and the results are ignored, so a test that stops
    // halfway leaves nothing for the next one. The session check repeats because TearDown also
    // runs after a skip.
    void TearDown() override {
        if (keyringSession())
            for (const char* a : {"a@example.com", "b@example.com"}) chain.deletePassword(kService, a);
    }
    SecretServiceKeychain chain;
};

TEST_F(KeychainTest, AddFindUpdateDelete) {
    std::string pw;
    EXPECT_EQ(chain.findPassword(kService, "a@example.com", pw), KeychainStatus::NotFound);
    EXPECT_EQ(chain.updatePassword(kService, "a@example.com", "x"), KeychainStatus::NotFound);
    ASSERT_EQ(chain.addPassword(kService, "a@example.com", "pässwörd 1"), KeychainStatus::Success);
    EXPECT_EQ(chain.addPassword(kService, "a@example.com", "other"), KeychainStatus::Duplicate);
    ASSERT_EQ(chain.findPassword(kService, "a@example.com", pw), KeychainStatus::Success);
    EXPECT_EQ(pw, "pässwörd 1");

    ASSERT_EQ(chain.updatePassword(kService, "a@example.com", "second"), KeychainStatus::Success);
    ASSERT_EQ(chain.findPassword(kService, "a@example.com", pw), KeychainStatus::Success);
    EXPECT_EQ(pw, "second");

    EXPECT_EQ(chain.deletePassword(kService, "a@example.com"), KeychainStatus::Success);
    EXPECT_EQ(chain.findPassword(kService, "a@example.com", pw), KeychainStatus::NotFound);
    EXPECT_EQ(chain.deletePassword(kService, "a@example.com"), KeychainStatus::NotFound);
}

TEST_F(KeychainTest, ItemsAreKeyedByServiceAndAccount) {
    // storePassword adds an item or replaces the existing one in place. Items are told apart by
    // the pair of service and account, so another service with the same account is not found.
    ASSERT_EQ(chain.storePassword(kService, "a@example.com", "A"), KeychainStatus::Success);
    ASSERT_EQ(chain.storePassword(kService, "b@example.com", "B"), KeychainStatus::Success);
    ASSERT_EQ(chain.storePassword(kService, "b@example.com", "B2"), KeychainStatus::Success);  // in place
    std::string pw;
    ASSERT_EQ(chain.findPassword(kService, "a@example.com", pw), KeychainStatus::Success);
    EXPECT_EQ(pw, "A");
    ASSERT_EQ(chain.findPassword(kService, "b@example.com", pw), KeychainStatus::Success);
    EXPECT_EQ(pw, "B2");
    EXPECT_EQ(chain.findPassword(kService + ".other", "a@example.com", pw), KeychainStatus::NotFound);
}

// Runs in the child process of the test below, which has no D-Bus session at all.
void everyOperationFailsWithoutAService() {
    // Every call must report Unavailable. The preset value of pw shows that a failed find leaves
    // its output argument as it was.
    SecretServiceKeychain chain;
    std::string pw = "untouched";
    EXPECT_EQ(chain.findPassword(kService, "a@example.com", pw), KeychainStatus::Unavailable);
    EXPECT_EQ(pw, "untouched");
    EXPECT_EQ(chain.addPassword(kService, "a@example.com", "s3cret-never-logged"), KeychainStatus::Unavailable);
    EXPECT_EQ(chain.updatePassword(kService, "a@example.com", "s3cret-never-logged"), KeychainStatus::Unavailable);
    EXPECT_EQ(chain.storePassword(kService, "a@example.com", "s3cret-never-logged"), KeychainStatus::Unavailable);
    EXPECT_EQ(chain.deletePassword(kService, "a@example.com"), KeychainStatus::Unavailable);
}

TEST(KeychainWithoutService, EveryOperationFailsCleanlyAndSaysSo) {
    // The test runs twice. The parent spawns this same binary filtered to this test, with the
    // child marker set, and the child runs the checks while the parent reads the child's stderr.
    if (std::getenv("ORNIVO_KEYCHAIN_CHILD")) {
        everyOperationFailsWithoutAService();
        return;
    }
    std::string dir = testsupport::makeTempDir("nobus");
    std::string log = dir + "/stderr";
    // Everything that could lead to a session bus is taken away.
    std::vector<std::string> env;
    // The child environment copies the current one but drops the session bus address, the X and
    // Wayland displays and the runtime directory, so the child cannot find a session bus.
    for (char** e = environ; *e; ++e) {
        std::string kv(*e);
        if (kv.starts_with("DBUS_SESSION_BUS_ADDRESS=") || kv.starts_with("DISPLAY=") ||
            kv.starts_with("XDG_RUNTIME_DIR=") || kv.starts_with("WAYLAND_DISPLAY="))
            continue;
        env.push_back(kv);
    }
    env.push_back("ORNIVO_KEYCHAIN_CHILD=1");
    // The runtime directory points to a new empty temp directory, so no bus socket can be found
    // there.
    env.push_back("XDG_RUNTIME_DIR=" + dir);
    std::vector<char*> envp;
    // envp holds pointers into the strings of env, so env must stay alive until posix_spawn has
    // returned.
    for (auto& kv : env) envp.push_back(kv.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=KeychainWithoutService.EveryOperationFailsCleanlyAndSaysSo";
    char* argv[] = {exe.data(), filter.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stderr goes to the log file and its stdout is discarded, so the log holds only
    // what the keychain code writes to stderr.
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string err = ss.str();
    // gtest exits nonzero when any expectation fails, so exit status 0 means every check in the
    // child passed. The log must name the failed find and the unavailable keychain, and must never
    // contain the password text.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
    EXPECT_NE(err.find("Keychain: find for service"), std::string::npos) << err;
    EXPECT_NE(err.find("keychain unavailable"), std::string::npos) << err;
    EXPECT_EQ(err.find("s3cret-never-logged"), std::string::npos) << err;
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing.
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
