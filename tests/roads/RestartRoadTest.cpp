// A restart in the middle of a download. The program is stopped as the system stops it
// (TERM) while a movie comes in, and started again with the same home: the task comes back
// and finishes. A second download is cut off hard (KILL); the next start again finishes it,
// and the half-written file is never taken for the movie. A conversion cut off the same way
// is made again from the raw file that was kept, and its half-written output goes.
#include <signal.h>

#include <filesystem>

#include "RoadFixture.h"
#include "RoadSteps.h"
#include "screens/library/TaskCell.h"

namespace roads {
namespace {

namespace fs = std::filesystem;

// The sample service sends movie bodies slowly enough to stop the program in the middle.
constexpr const char* kPaceKilobytesPerSecond = "500";

class RestartRoadTest : public RoadTest {
protected:
    void SetUp() override {
        RoadTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        addEnvironment("ORNIVO_SAMPLE_PACE_KBPS", kPaceKilobytesPerSecond);
    }


    // The private folders of conversions in the home's temporary directory.
    size_t conversionFolders() const {
        size_t n = 0;
        std::error_code ec;
        for (auto it = fs::directory_iterator(home() + "/tmp", ec); it != fs::directory_iterator(); it.increment(ec))
            n += it->path().filename().string().rfind("ornivo-encode-", 0) == 0;
        return n;
    }

    std::string movieFile(const std::string& folder, const std::string& name) const {
        return home() + "/Caches/Movies/" + folder + "/" + name;
    }
    static std::string sampleMovie(const std::string& name) { return std::string(ORNIVO_SAMPLE_MEDIA) + "/" + name; }
    // The movie's body requests that the start's sample service has received.
    static size_t bodyRequests(const ProgramWindow& window, const std::string& movieId) {
        return requestsTo(window.sampleRequests(), "/smile/" + movieId).size();
    }

    // The task list, its first row's bar moving on.
    void watchBarMove(Screen& screen, const std::string& name) {
        screen.section(kTasksSection);
        Shot first = screen.untilLong(name + "-bar", 20, [](const Shot& s) { return barFill(s) > 0.02 && barFill(s) < 0.9; });
        const double was = barFill(first);
        ASSERT_GT(was, 0.02) << "the download's bar moves; screenshots in " << screen.window().folder();
        Shot later = screen.until(name + "-bar-later", [&](const Shot& s) { return barFill(s) > was + 0.02; });
        EXPECT_GT(barFill(later), was) << "the bar goes on";
        EXPECT_LT(barFill(later), 0.95) << "the download is still running";
    }

    // A first start with a new home: the FLV movie downloaded, and its conversion shown running
    // in the task list.
    void startConverting(const std::string& movie, std::unique_ptr<testsupport::ProgramWindow>* started) {
        *started = start(0, true);
        auto& window = *started;
        ASSERT_TRUE(window->started()) << window->log();
        Screen screen(*window);
        enterAccount(screen);
        if (HasFatalFailure()) return;
        openRankedMovie(screen, movie);
        if (HasFatalFailure()) return;
        screen.tap(kPanelX + 250, kFirstActionY);  // この動画をダウンロード
        screen.section(kTasksSection);
        auto converting = [](const Shot& s) { return firstSectionReads(s, "変換中") && barFill(s) > 0.02 && barFill(s) < 0.9; };
        Shot shown = screen.untilLong("converting", 30, converting);
        ASSERT_TRUE(converting(shown)) << "the conversion runs with its bar; screenshots in " << window->folder();
    }

    // Waits in the task list until its one section reads "完了" above that many rows.
    void waitAllFinished(Screen& screen, const std::string& name, int tasks) {
        screen.section(kTasksSection);
        auto finished = [tasks](const Shot& s) {
            const double below = kTaskRowTop + TaskCell::kRowHeight * tasks + 2;
            return firstSectionReads(s, "完了") && s.area(kPanelX, below, 500, 40, white) > 0.95 * 500 * 40;
        };
        Shot done = screen.untilLong(name + "-finished", 40, finished);
        EXPECT_TRUE(finished(done)) << "the tasks end as 完了; screenshots in " << screen.window().folder();
        EXPECT_LT(barFill(done), 0.01) << "a finished task's bar is empty";
    }
};

TEST_F(RestartRoadTest, ADownloadStoppedByTermOrKillResumesAtTheNextStartAndFinishes) {
    const std::string first = "sm10", second = "sm101";  // MP4 movies: saved as they come
    int port = 0;
    {
        SCOPED_TRACE("first run: stopped by TERM during the download");
        auto window = start(0, true);
        ASSERT_TRUE(window->started()) << window->log();
        port = window->samplePort();
        Screen screen(*window);
        enterAccount(screen);
        if (HasFatalFailure()) return;
        openRankedMovie(screen, first);
        if (HasFatalFailure()) return;
        screen.tap(kPanelX + 250, kFirstActionY);  // この動画をダウンロード
        watchBarMove(screen, "term");
        if (HasFatalFailure()) return;
        ASSERT_TRUE(window->signalProgram(SIGTERM));
        EXPECT_EQ(window->stop(), 0) << "a TERM ends the program cleanly during a download\n" << window->log();
        // The download stops at once rather than being left running at the end.
        const std::string log = window->log();
        EXPECT_NE(log.find("ornivo: stopped"), std::string::npos) << "the usual last line\n" << log;
        EXPECT_EQ(log.find("work still running"), std::string::npos) << log;
        EXPECT_EQ(bodyRequests(*window, first), 1u);
    }
    // The program gives running work a moment to end: a download may finish in it, whole, and
    // an MP4 may even be saved in it.
    const int stateAfterTerm = storedState(home(), first).taskState;
    const bool finishedInTime = stateAfterTerm == TASK_STATE_DOWNLOAD_FINISHED || stateAfterTerm == TASK_STATE_FINISHED;
    if (stateAfterTerm == TASK_STATE_FINISHED)
        EXPECT_EQ(readFile(movieFile("Encoded", first + ".mp4")), readFile(sampleMovie(first + ".mp4"))) << "saved whole";
    else
        EXPECT_FALSE(fs::exists(movieFile("Encoded", first + ".mp4")));
    if (!finishedInTime) {
        EXPECT_FALSE(fs::exists(movieFile("Downloaded", first))) << "no half movie under the movie's own name";
        StoredState s = storedState(home(), first);
        EXPECT_TRUE(s.taskState == TASK_STATE_READY || s.taskState == TASK_STATE_DOWNLOAD) << s.taskState;
    }

    {
        SCOPED_TRACE("second run: the task resumes and finishes; a second download is killed");
        auto window = start(port, true);
        ASSERT_TRUE(window->started()) << window->log();
        Screen screen(*window);
        waitAllFinished(screen, "resumed", 1);
        EXPECT_EQ(bodyRequests(*window, first), finishedInTime ? 0u : 1u) << "the resumed task asked for the movie again";
        screen.section(0);
        pause(0.5);
        openRankedMovie(screen, second);
        if (HasFatalFailure()) return;
        screen.tap(kPanelX + 250, kFirstActionY);
        watchBarMove(screen, "kill");
        if (HasFatalFailure()) return;
        ASSERT_TRUE(window->signalProgram(SIGKILL));
        EXPECT_EQ(window->stop(), 128 + SIGKILL) << window->log();
        EXPECT_EQ(bodyRequests(*window, second), 1u);
    }
    EXPECT_EQ(readFile(movieFile("Encoded", first + ".mp4")), readFile(sampleMovie(first + ".mp4")))
        << "the resumed movie is whole";
    EXPECT_FALSE(fs::exists(movieFile("Encoded", second + ".mp4")));
    EXPECT_FALSE(fs::exists(movieFile("Downloaded", second))) << "the cut-off body is not under the movie's name";
    if (fs::exists(movieFile("Downloaded", second + ".part"))) {
        EXPECT_LT(fs::file_size(movieFile("Downloaded", second + ".part")), fs::file_size(sampleMovie(second + ".mp4")));
    }
    {
        StoredState s = storedState(home(), second);
        EXPECT_TRUE(s.taskState == TASK_STATE_READY || s.taskState == TASK_STATE_DOWNLOAD) << s.taskState;
        EXPECT_NE(s.moviePath, "Movies/Downloaded/" + second);
    }

    {
        SCOPED_TRACE("third run: the killed download resumes and finishes");
        auto window = start(port, true);
        ASSERT_TRUE(window->started()) << window->log();
        Screen screen(*window);
        waitAllFinished(screen, "after-kill", 2);
        EXPECT_EQ(window->stop(), 0) << window->log();
        EXPECT_EQ(bodyRequests(*window, second), 1u) << "the task asked for the movie again";
    }
    EXPECT_EQ(readFile(movieFile("Encoded", second + ".mp4")), readFile(sampleMovie(second + ".mp4")))
        << "the movie is whole after the kill and the resumption";
    EXPECT_FALSE(fs::exists(movieFile("Downloaded", second)));
    EXPECT_FALSE(fs::exists(movieFile("Downloaded", second + ".part"))) << "the cut-off part is cleared";
    for (const auto& id : {first, second}) {
        StoredState s = storedState(home(), id);
        EXPECT_EQ(s.taskState, TASK_STATE_FINISHED) << id;
        EXPECT_EQ(s.moviePath, "Movies/Encoded/" + id + ".mp4") << id;
        EXPECT_GT(s.comments, 0u) << id << " keeps its comments";
    }
}

TEST_F(RestartRoadTest, AConversionCutOffByKillIsMadeAgainFromTheKeptRawFileAtTheNextStart) {
    const std::string movie = "sm9";  // FLV: converted after its download
    int port = 0;
    {
        SCOPED_TRACE("first run: killed while converting");
        std::unique_ptr<testsupport::ProgramWindow> window;
        startConverting(movie, &window);
        if (HasFatalFailure()) return;
        port = window->samplePort();
        ASSERT_TRUE(window->signalProgram(SIGKILL));
        EXPECT_EQ(window->stop(), 128 + SIGKILL) << window->log();
    }
    EXPECT_EQ(readFile(movieFile("Downloaded", movie)), readFile(sampleMovie(movie + ".flv"))) << "the raw file is kept whole";
    EXPECT_FALSE(fs::exists(movieFile("Encoded", movie + ".mp4"))) << "no half conversion under the movie's name";
    EXPECT_EQ(conversionFolders(), 1u) << "the cut-off conversion's output";
    EXPECT_EQ(storedState(home(), movie).taskState, TASK_STATE_TRANSCODE);

    {
        SCOPED_TRACE("second run: converted again and finished");
        auto window = start(port, true);
        ASSERT_TRUE(window->started()) << window->log();
        Screen screen(*window);
        waitAllFinished(screen, "reconverted", 1);
        EXPECT_EQ(window->stop(), 0) << window->log();
        EXPECT_EQ(bodyRequests(*window, movie), 0u) << "made from the kept raw file, not downloaded again";
    }
    EXPECT_EQ(readFile(movieFile("Encoded", movie + ".mp4")).substr(4, 4), "ftyp") << "an MP4 file";
    EXPECT_FALSE(fs::exists(movieFile("Downloaded", movie)));
    EXPECT_EQ(conversionFolders(), 0u) << "the half-written output is gone";
    StoredState s = storedState(home(), movie);
    EXPECT_EQ(s.taskState, TASK_STATE_FINISHED);
    EXPECT_EQ(s.moviePath, "Movies/Encoded/" + movie + ".mp4");
    EXPECT_GT(s.comments, 0u);
}

// A TERM stops a running conversion at its next progress call rather than leaving it running at
// the end: the program ends as usual, the raw file stays for the next start to convert again,
// and the half-made output goes.
TEST_F(RestartRoadTest, AConversionStoppedByTermEndsCleanlyKeepingTheRawFileForTheNextStart) {
    const std::string movie = "sm9";
    {
        SCOPED_TRACE("stopped by TERM while converting");
        std::unique_ptr<testsupport::ProgramWindow> window;
        startConverting(movie, &window);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(window->signalProgram(SIGTERM));
        EXPECT_EQ(window->stop(), 0) << window->log();
        const std::string log = window->log();
        EXPECT_NE(log.find("ornivo: stopped"), std::string::npos) << "the usual last line\n" << log;
        EXPECT_EQ(log.find("work still running"), std::string::npos) << log;
    }
    EXPECT_EQ(readFile(movieFile("Downloaded", movie)), readFile(sampleMovie(movie + ".flv"))) << "the raw file is kept whole";
    EXPECT_FALSE(fs::exists(movieFile("Encoded", movie + ".mp4"))) << "no half conversion under the movie's name";
    EXPECT_EQ(conversionFolders(), 0u) << "the stopped conversion's output is removed";
    EXPECT_EQ(storedState(home(), movie).taskState, TASK_STATE_TRANSCODE) << "left for the next start to convert";
}

}  // namespace
}  // namespace roads
