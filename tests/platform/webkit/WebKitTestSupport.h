#pragma once
// An X server for the test process (Xvfb on a display it picks itself, so that parallel
// tests never collide), WebKit's folders in a temporary home, and waiting on the GLib main
// loop with the program's run loop turning too.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XvfbServer.h"

namespace webkittest {

class XServer : public ::testing::Environment {
public:
    void SetUp() override {
        home_ = testsupport::makeTempDir("ornivo-webkit-home");
        current_ = home_;
        // WebKit's data and caches (below the program's caches folder) and the folders its
        // processes leave under the cache home, all in the temporary home.
        setenv("ORNIVO_HOME", home_.c_str(), 1);
        setenv("XDG_CACHE_HOME", (home_ + "/xdg-cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (home_ + "/xdg-data").c_str(), 1);
        // Where a download would land (the home folder or its downloads folder): the
        // temporary home, never the user's.
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ + "/xdg-config").c_str(), 1);
        pid_ = testsupport::startXvfb();
        ASSERT_GT(pid_, 0) << "Xvfb did not start (it is needed for the WebKit tests)";
        keepSoftwareGlLoaded();
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }

    // The temporary home of the test process (that of the last server started).
    static const std::string& home() { return current_; }

private:
    // GTK and WebKit each probe GL when they open the display: under Xvfb Mesa loads its
    // software driver, gives up on it and unloads it, and what the driver's globals still
    // held then looks leaked to the leak scan at exit, from a module no longer there (which
    // no suppression can name). The test process keeps the driver loaded.
    static void keepSoftwareGlLoaded() {
        for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                                   "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"})
            if (std::filesystem::exists(driver) && dlopen(driver, RTLD_LAZY | RTLD_NODELETE)) return;
    }

    pid_t pid_ = -1;
    std::string home_;
    static inline std::string current_;
};

// Turns the GLib main loop and the program's run loop until the condition holds; false
// after the time limit.
inline bool spinUntil(const std::function<bool()>& done, double seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        foundation::RunLoop::main().processDue();
        if (done()) break;
        g_usleep(2000);
    }
    return true;
}

inline void spinFor(double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    spinUntil([&] { return std::chrono::steady_clock::now() > until; }, seconds + 1);
}

}  // namespace webkittest
