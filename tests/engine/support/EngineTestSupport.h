#pragma once
// What the engine's tests share: one local service for the test program, the account in a
// memory keychain, a clean store and caches folder per test, and a main loop that is pumped
// while the operations work (they reach the store through it).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fake_service/FakeService.h"

namespace enginetest {

// Time-outs of the tests: the 30 s download becomes 0.3 s.
inline constexpr double kTimeoutScale = 0.01;

fakeservice::FakeService& service();
// Registers the account of the local service (name in the settings, password in memory).
void installAccount();

// Runs the main loop until done() or the timeout; answers done().
bool pumpUntil(const std::function<bool()>& done, double seconds = 30);
// Cancels every operation and waits (pumping) until the queue is empty.
bool drainQueue(double seconds = 30);
// Deletes every stored task, movie, comment, tag and search history row and the movie files.
void clearStoreAndFiles();

// The row's state, or -1 when the movie has no task row (main thread).
std::int64_t taskState(const std::string& movieId);
// Saved rows of the entity.
std::int64_t countRows(const std::string& entity);

std::string cachesPath(const std::string& relative);
bool fileExists(const std::string& path);
std::string readFile(const std::string& path);
// Files under the caches folder whose names mark them as staging files of a run.
std::vector<std::string> stagingLeftovers();

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace enginetest

namespace enginetest {
// A 1 s MPEG-4 + AAC 64 kbit/s file of a few kilobytes (moved unconverted), made once.
const std::string& smallMp4Bytes();
// The bytes of a media fixture (see tests/engine/ffmpeg/MediaFixtures.h).
std::string fixtureBytes(const std::string& name);
}  // namespace enginetest
