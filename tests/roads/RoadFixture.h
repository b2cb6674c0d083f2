#pragma once
// A road through the whole program: `scripts/run --sample-service` under Xvfb with a home of
// the road's own, driven by real X input. Skipped, with the reason, where no window can start.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ProgramWindow.h"
#include "tests/support/TestSupport.h"

namespace roads {

class RoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!testsupport::ProgramWindow::unavailable()) mediaReady() = testsupport::ProgramWindow::prepareSampleMedia();
    }

    void SetUp() override {
        if (auto why = testsupport::ProgramWindow::unavailable()) GTEST_SKIP() << *why;
        ASSERT_TRUE(mediaReady()) << "the sample movies could not be made (is ffmpeg installed?)";
        home_ = testsupport::makeTempDir("ornivo-road-home");
    }

    // Starts the program; a restart passes the port of the run before so that saved addresses
    // still reach the service. The X screen is the window's default one unless named.
    std::unique_ptr<testsupport::ProgramWindow> start(int samplePort = 0, bool keyring = false,
                                                      const std::string& screen = {}) {
        testsupport::ProgramWindow::Options options;
        if (!screen.empty()) options.screen = screen;
        options.sampleService = true;
        options.samplePort = samplePort;
        options.keyring = keyring;
        // The keyring outlives a run, as the user's does, so a restart still has the account.
        if (keyring && keyringFolder_.empty()) keyringFolder_ = testsupport::makeTempDir("ornivo-road-keyring");
        if (keyring) options.keyringFolder = keyringFolder_;
        options.environment.push_back({"ORNIVO_HOME", home_});
        for (const auto& e : environment_) options.environment.push_back(e);
        return std::make_unique<testsupport::ProgramWindow>(options);
    }

    const std::string& home() const { return home_; }
    // More of the program's environment for the next starts (a sound server's address, say).
    void addEnvironment(const std::string& key, const std::string& value) { environment_.push_back({key, value}); }

private:
    static bool& mediaReady() {
        static bool ready = false;
        return ready;
    }
    std::string home_;
    std::string keyringFolder_;
    std::vector<std::pair<std::string, std::string>> environment_;
};

}  // namespace roads
