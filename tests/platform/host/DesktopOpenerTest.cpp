// Outside addresses go to the desktop's opener as one argument of a program started
// without a shell; what is not an address never reaches it. The desktop entry registers
// the program for ornivo:// addresses.
#include "platform/host/DesktopOpener.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "platform/ui/Application.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(DesktopOpenerTest, TheAddressIsTheOpenersOneArgumentAndNonAddressesAreRefused) {
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.org/watch?v=1&list=2", true},
        {"http://127.0.0.1:8080/a b;$(touch x)|`id`", true},  // one argument, no shell to read it
        {"twitter://search?query=%23sm9", true},
        {"mailto:someone@example.org", true},
        {"--help", false},           // would be the opener's option
        {"-https://example.org", false},
        {"example.org/page", false},  // no scheme
        {"", false},
        {"1http://x", false},
        {"https://example.org/\nsecond-line", false},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::string>> launched;
        bool answer = host::openWithDesktop(c.url, [&](const std::vector<std::string>& argv) {
            launched.push_back(argv);
            return true;
        });
        EXPECT_EQ(answer, c.opens) << c.url;
        if (c.opens) {
            ASSERT_EQ(launched.size(), 1u) << c.url;
            EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", c.url}));
        } else {
            EXPECT_TRUE(launched.empty()) << c.url;
        }
    }
}

// The real start of the opener: an xdg-open of the test's own, first in PATH, writes the
// arguments it got, one per line; shell characters arrive as they were.
TEST(DesktopOpenerTest, TheRealOpenerGetsTheAddressUntouched) {
    std::string dir = testsupport::makeTempDir("ornivo-opener");
    std::string out = dir + "/args", marker = dir + "/touched";
    {
        std::ofstream script(dir + "/xdg-open");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >>\"" << out << "\"; done\n";
    }
    std::filesystem::permissions(dir + "/xdg-open", std::filesystem::perms::owner_all);
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
    std::string url = "https://example.org/?q=a b;touch " + marker + "&x=$(touch " + marker + ")";
    bool opened = host::openWithDesktop(url);
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(opened);
    for (int i = 0; i < 100 && !std::filesystem::exists(out); ++i) usleep(20 * 1000);
    usleep(50 * 1000);
    std::ifstream f(out);
    std::stringstream got;
    got << f.rdbuf();
    EXPECT_EQ(got.str(), url + "\n");
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a shell read the address";
    EXPECT_FALSE(host::spawnDetached({dir + "/no-such-program"}));
}

TEST(DesktopOpenerTest, TheDesktopEntryHandlesOrnivoAddresses) {
    // The entry is read only where its program is found, as once installed.
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::string programDir = std::filesystem::path(ORNIVO_PROGRAM).parent_path().string();
    setenv("PATH", (programDir + ":" + oldPath).c_str(), 1);
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(ORNIVO_DESKTOP_FILE);
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_NE(info, nullptr) << ORNIVO_DESKTOP_FILE;
    const char* const* types = g_app_info_get_supported_types(G_APP_INFO(info));
    bool scheme = false;
    for (int i = 0; types && types[i]; ++i) scheme |= std::string(types[i]) == "x-scheme-handler/ornivo";
    EXPECT_TRUE(scheme);
    EXPECT_TRUE(g_app_info_supports_uris(G_APP_INFO(info))) << "Exec takes the address (%u)";
    EXPECT_STREQ(g_app_info_get_executable(G_APP_INFO(info)), "ornivo");
    g_object_unref(info);
}

}  // namespace
