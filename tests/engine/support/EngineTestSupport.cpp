/*
 * Shared setup for the engine tests. One local service starts on first use together with its
 * certificate authority, and an account is kept in a memory keychain. SetUp and TearDown drain the
 * operation queue, reset the service, drop the network session and cookies, and wipe the store and
 * the movie files. Work that operations hand to the main run loop only runs while pumpUntil or
 * drainQueue pumps it, so tests wait by pumping rather than sleeping. smallMp4Bytes builds its
 * file once with ffmpeg and keeps the bytes for the rest of the process.
 */
#include "tests/engine/support/EngineTestSupport.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/DataManager.h"
#include "core/UserConfig.h"
#include "core/UtilEx.h"
#include "core/WebRequest.h"
#include "engine/TaskFiles.h"
#include "engine/TaskManager.h"
#include "engine/TaskOperation.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/CookieStore.h"
#include "platform/net/HttpClient.h"
#include "tests/engine/support/MemoryKeychain.h"

namespace enginetest {

namespace fs = std::filesystem;

// Besides exporting the environment for child processes, this also gives this process's own HTTP
// client the CA file and sets the time-out scale once, so any test that reaches the service gets
// all three.
fakeservice::FakeService& service() {
    static std::unique_ptr<fakeservice::FakeService> s = [] {
        auto fake = std::make_unique<fakeservice::FakeService>();
        fake->exportEnvironment();
        setenv("ORNIVO_EXTRA_CA_FILE", fakeservice::FakeService::caFile().c_str(), 1);
        net::HttpClient::setExtraCertificateAuthorityFile(fakeservice::FakeService::caFile());
        WebRequest::setTimeoutScale(kTimeoutScale);
        return fake;
    }();
    return *s;
}

void installAccount() {
    // A single static keychain is shared by every test in the process; the settings and the
    // account are written again on each call.
    static auto keychain = std::make_shared<MemoryKeychain>();
    UserConfig::setKeychain(keychain);
    UserConfig::createUserDefaults();
    UserConfig::saveNicoAccount(foundation::Value::dict({{"USERNAME", fakeservice::kUser}, {"PASSWORD", fakeservice::kPassword}}));
}

bool pumpUntil(const std::function<bool()>& done, double seconds) {
    return foundation::RunLoop::main().runUntil(done, seconds);
}

// Cancels first, then pumps the main loop until the queue's operation count reaches zero; answers
// false when the seconds run out first.
bool drainQueue(double seconds) {
    auto& queue = TaskManager::sharedManager().taskOperationQueue();
    queue.cancelAllOperations();
    return pumpUntil([&] { return queue.operationCount() == 0; }, seconds);
}

void clearStoreAndFiles() {
    auto& data = DataManager::sharedManager();
    // Each pair is a store area and an entity in it; Comment and MovieTag rows are deleted through
    // the MovieDetail context, and each context is saved after its deletions.
    for (auto [area, entity] : std::vector<std::pair<std::string, std::string>>{
             {"Task", "TaskCache"}, {"MovieDetail", "MovieDetail"}, {"MovieDetail", "Comment"},
             {"MovieDetail", "MovieTag"}, {"SearchHistory", "SearchHistory"}}) {
        auto context = data.managedObjectContext(area);
        ASSERT_TRUE(context);
        store::FetchRequest request;
        request.entityName = entity;
        for (auto& o : context->executeFetchRequest(request)) context->deleteObject(o);
        ASSERT_TRUE(context->save());
    }
    std::error_code ec;
    // The error_code overload makes a missing Movies folder no error.
    fs::remove_all(UtilEx::cachesDirectory() + "/Movies", ec);
}

// Uses the stored fetch template findTaskCacheByMovieId; when several rows match, the first one's
// taskStatus is answered.
std::int64_t taskState(const std::string& movieId) {
    auto context = DataManager::sharedManager().managedObjectContext(std::string("Task"));
    auto rows = context->fetchTemplate("findTaskCacheByMovieId", foundation::Value::dict({{"movieId", movieId}}));
    if (rows.empty()) return -1;
    return rows.front()->value("taskStatus").intValue();
}

std::int64_t countRows(const std::string& entity) {
    // A context of its own, so that only what was saved is counted.
    auto context = DataManager::sharedManager().initManagedObjectContext();
    store::FetchRequest request;
    request.entityName = entity;
    return static_cast<std::int64_t>(context->executeFetchRequest(request).size());
}

std::string cachesPath(const std::string& relative) { return UtilEx::cachesDirectory() + "/" + relative; }

bool fileExists(const std::string& path) { return fs::exists(path); }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Answers full paths. The size check keeps a file named just ".part" (5 characters) out of the
// list, while "x.part" is listed.
std::vector<std::string> stagingLeftovers() {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(UtilEx::cachesDirectory(), ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (TaskFiles::isStagingName(name) || (name.size() > 5 && name.ends_with(".part"))) out.push_back(it->path().string());
    }
    return out;
}

// The queue is drained before anything is cleared, so an operation left by the previous test
// cannot write into the store after it is emptied; the session and cookies are dropped so no
// earlier login is reused.
void EngineTest::SetUp() {
    ASSERT_TRUE(service().running());
    ASSERT_TRUE(drainQueue());
    service().clearRequests();
    service().clearFaults();
    service().resetState();
    service().stopServingMovies();
    net::HttpClient::clearSession();
    net::CookieStore::shared().removeAll();
    installAccount();
    clearStoreAndFiles();
}

void EngineTest::TearDown() {
    // Removing the observer first means no observer a test installed is called during the drain or
    // in later tests.
    TaskOperation::setProgressObserver(nullptr);
    EXPECT_TRUE(drainQueue());
    service().clearFaults();
}

}  // namespace enginetest

#include "tests/engine/ffmpeg/MediaFixtures.h"

namespace enginetest {

// Made once per process from ffmpeg's lavfi sources: 64x48 test video at 10 fps and a 440 Hz tone
// at 22,050 Hz, 1 s each, MPEG-4 plus AAC at 64 kbit/s. If ffmpeg fails, the cached bytes stay
// empty for every later caller.
const std::string& smallMp4Bytes() {
    static const std::string bytes = [] {
        const std::string path = mediatest::scratchDir() + "/small.mp4";
        int rc = mediatest::runProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                                        "testsrc=size=64x48:rate=10:duration=1", "-f", "lavfi", "-i",
                                        "sine=frequency=440:sample_rate=22050:duration=1", "-c:v", "mpeg4", "-c:a", "aac",
                                        "-b:a", "64k", path});
        return rc == 0 ? readFile(path) : std::string();
    }();
    return bytes;
}

std::string fixtureBytes(const std::string& name) { return readFile(mediatest::fixture(name)); }

}  // namespace enginetest
