// The program's life in the desktop session, in a real window under Xvfb on a session bus
// of its own, with a stand-in for the session's manager:
// - a second start with ornivo://play/<id> hands the address to the running program and
//   ends; the running one opens the movie page in the search section;
// - iconifying the window sends the program to the background, so the badge countdown
//   starts and shows in the title; restoring it brings it back to the foreground;
// - while the window is up the screen saver is inhibited (the idle-timer setting's default),
//   and not while it is iconified.
// Skipped where Xvfb or dbus-run-session is missing.
#include <gtest/gtest.h>

#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "HostTestFixture.h"
#include "tests/support/TestSupport.h"

namespace {

bool have(const char* program) { return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0; }

std::string readFile(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

size_t count(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// The program in its window, driven by shell commands sent through a FIFO; each command
// is acknowledged once it has run.
class SessionRun {
public:
    explicit SessionRun(const std::string& dir) : dir_(dir) {}
    ~SessionRun() {
        if (steps_ >= 0) end();
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    bool start() {
        std::string fifo = path("steps"), shot = path("first.png");
        if (mkfifo(fifo.c_str(), 0600) != 0) return false;
        std::string program = testsupport::programUnderTest(ORNIVO_PROGRAM), shotTool = ORNIVO_SCREENSHOT;
        std::string script =
            "export GTK_A11Y=none ORNIVO_HOME=\"" + path("home") + "\" ASAN_OPTIONS=detect_leaks=0; "
            "\"" ORNIVO_FAKE_SESSION_MANAGER "\" >\"" + path("sm.log") + "\" 2>&1 & sm=$!; "
            "for i in $(seq 1 50); do grep -q ready \"" + path("sm.log") + "\" && break; sleep 0.1; done; "
            "\"" + program + "\" >\"" + path("log") + "\" 2>&1 & pid=$!; "
            "for i in $(seq 1 60); do sleep 0.5; "
            "  \"" + shotTool + "\" \"" + shot + "\" && [ $(stat -c %s \"" + shot + "\") -gt 12000 ] && break; "
            "done; sleep 1; \"" + shotTool + "\" \"" + shot + "\"; echo ready >\"" + path("ready") + "\"; "
            "while read -r cmd; do [ \"$cmd\" = end ] && break; eval \"$cmd\"; echo done >\"" + path("ack") + "\"; "
            "done <\"" + fifo + "\"; "
            "kill -TERM $pid; wait $pid; echo $? >\"" + path("rc.part") + "\"; mv \"" + path("rc.part") + "\" \"" +
                path("rc") + "\"; kill $sm";
        std::string command = "timeout 150 dbus-run-session -- " ORNIVO_WITH_XVFB " 1280x1024x24 bash -c '" +
                              script + "' >\"" + path("session.log") + "\" 2>&1 &";
        if (std::system(command.c_str()) != 0) return false;
        if (!waitFor(path("ready"))) return false;
        steps_ = open(fifo.c_str(), O_WRONLY);
        return steps_ >= 0;
    }
    bool waitFor(const std::string& file, int tenths = 600) {
        for (int i = 0; i < tenths; ++i) {
            if (std::filesystem::exists(file)) return true;
            usleep(100 * 1000);
        }
        return false;
    }
    bool run(const std::string& cmd) {
        std::filesystem::remove(path("ack"));
        std::string line = cmd + "\n";
        if (write(steps_, line.data(), line.size()) != ssize_t(line.size())) return false;
        return waitFor(path("ack"));
    }
    cairo_surface_t* screenshot(const std::string& name) {
        std::string file = path(name + ".png");
        run("sleep 0.8; \"" ORNIVO_SCREENSHOT "\" \"" + file + "\"");
        std::printf("screenshot: %s\n", file.c_str());
        return cairo_image_surface_create_from_png(file.c_str());
    }
    // The window's title, as the X server has it.
    std::string title() {
        std::string file = path("title");
        run("sleep 0.5; \"" ORNIVO_XINPUT "\" title >\"" + file + "\"");
        std::string t = readFile(file);
        while (!t.empty() && t.back() == '\n') t.pop_back();
        return t;
    }
    // Stops the program as the system would; its exit code.
    int end() {
        std::string line = "end\n";
        [[maybe_unused]] auto n = write(steps_, line.data(), line.size());
        close(steps_);
        steps_ = -1;
        if (!waitFor(path("rc"))) return -1;
        usleep(200 * 1000);
        int code = -1;
        std::ifstream(path("rc")) >> code;
        return code;
    }

private:
    std::string dir_;
    int steps_ = -1;
};

int brightness(cairo_surface_t* s, int x, int y) {
    auto p = hosttest::pixel(s, x, y);
    return p.r + p.g + p.b;
}

TEST(InstanceTest, ASecondStartHandsItsAddressOverAndIconifyingIsTheBackground) {
    if (!have("Xvfb") || !have("dbus-run-session")) GTEST_SKIP() << "Xvfb or dbus-run-session is missing";
    std::string dir = testsupport::makeTempDir("ornivo-instance");
    SessionRun session(dir);
    ASSERT_TRUE(session.start()) << "the window did not come up; " << readFile(session.path("session.log"));

    cairo_surface_t* first = cairo_image_surface_create_from_png(session.path("first.png").c_str());
    ASSERT_EQ(cairo_surface_status(first), CAIRO_STATUS_SUCCESS);
    // The device's screen: 768 x 1024 points at 0.9 of the 1024-pixel-high display (as the
    // window sizes itself), at the top left without a window manager. The side bar's row
    // labels run at x 60 to 268 points.
    const double scale = 0.9;
    auto X = [&](double pt) { return int(pt * scale); };
    auto Y = [&](double pt) { return int(pt * scale); };
    auto sideBarGrey = [](hosttest::Rgba p) { return p.near({111, 114, 125, 255}, 12); };
    ASSERT_TRUE(sideBarGrey(hosttest::pixel(first, X(150), Y(700)))) << "the side bar below the rows; see " << dir;
    EXPECT_EQ(session.title(), "Ornivo");
    EXPECT_EQ(count(readFile(session.path("sm.log")), "Inhibit 8 "), 1u) << "the idle inhibition while up";

    // The second start: it hands over and ends, without a start-up of its own.
    ASSERT_TRUE(session.run("\"" + testsupport::programUnderTest(ORNIVO_PROGRAM) + "\" ornivo://play/sm9 >\"" + session.path("second.log") +
                            "\" 2>&1; echo $? >\"" + session.path("second.rc") + "\""));
    EXPECT_EQ(readFile(session.path("second.rc")), "0\n");
    std::string second = readFile(session.path("second.log"));
    EXPECT_NE(second.find("handed over to it"), std::string::npos) << second;
    EXPECT_EQ(second.find("started"), std::string::npos) << "the second start ran start-up:\n" << second;

    // The running program opened the movie page in the search section: the search row is
    // the selected one, and the page stacks over the section's first screen, whose dimmed
    // edge now covers the side bar right of the icons.
    cairo_surface_t* opened = session.screenshot("opened");
    ASSERT_EQ(cairo_surface_status(opened), CAIRO_STATUS_SUCCESS);
    int sampleX = X(30);
    auto rowY = [&](int row) { return Y(20 + 50.0 * row + 45); };
    EXPECT_LT(brightness(opened, sampleX, rowY(1)), brightness(opened, sampleX, rowY(0)) - 30)
        << "the search section is selected";
    EXPECT_FALSE(sideBarGrey(hosttest::pixel(opened, X(150), Y(700)))) << "a second panel in the group";
    // The movie page's grey (0.88); with no service to load from, its table stays empty.
    EXPECT_TRUE(hosttest::pixel(opened, X(500), Y(700)).near({224, 224, 224, 255}, 3)) << "the movie page";
    std::string log = readFile(session.path("log"));
    EXPECT_NE(log.find("address handed over opened: ornivo://play/sm9"), std::string::npos) << log;

    // An address that is not a movie's is handed over too, and refused there.
    ASSERT_TRUE(session.run("\"" + testsupport::programUnderTest(ORNIVO_PROGRAM) + "\" ornivo://play/xx12 >/dev/null 2>&1"));
    ASSERT_TRUE(session.run("sleep 0.5"));
    log = readFile(session.path("log"));
    EXPECT_NE(log.find("address handed over refused: ornivo://play/xx12"), std::string::npos) << log;
    // One with a raw newline cannot forge a line of the log: the newline is written escaped.
    ASSERT_TRUE(session.run("\"" ORNIVO_PROGRAM "\" \"$(printf 'ornivo://play/xx13\\nornivo: forged')\" >/dev/null 2>&1"));
    // Until the running program has taken it (it raises its window then), before iconifying.
    ASSERT_TRUE(session.run("for i in $(seq 1 300); do grep -q xx13 \"" + session.path("log") +
                            "\" && break; sleep 0.1; done; sleep 0.5"));
    log = readFile(session.path("log"));
    EXPECT_NE(log.find("address handed over refused: ornivo://play/xx13\\nornivo: forged"), std::string::npos) << log;
    EXPECT_EQ(log.find("\nornivo: forged"), std::string::npos) << log;

    // Iconified: the background, the countdown's first minute in the title, no inhibition.
    ASSERT_TRUE(session.run("\"" ORNIVO_XINPUT "\" window iconify"));
    EXPECT_EQ(session.title(), "Ornivo (10)");
    std::string sm = readFile(session.path("sm.log"));
    EXPECT_EQ(count(sm, "Uninhibit "), 1u) << sm;
    // Restored: the foreground; the countdown goes on, and the inhibition is back.
    ASSERT_TRUE(session.run("\"" ORNIVO_XINPUT "\" window restore"));
    EXPECT_EQ(session.title(), "Ornivo (10)");
    sm = readFile(session.path("sm.log"));
    EXPECT_EQ(count(sm, "Inhibit 8 "), 2u) << sm;

    EXPECT_EQ(session.end(), 0) << readFile(session.path("log"));
    log = readFile(session.path("log"));
    EXPECT_NE(log.find("enters the background"), std::string::npos) << log;
    EXPECT_NE(log.find("enters the foreground"), std::string::npos) << log;
    EXPECT_EQ(log.find("CRITICAL"), std::string::npos) << log;
    for (auto* s : {first, opened}) cairo_surface_destroy(s);
}

}  // namespace

namespace {

// A first start with an address opens it after start-up; drawn without a display.
TEST(InstanceTest, AFirstStartOpensItsAddressAfterStartUp) {
    std::string dir = testsupport::makeTempDir("ornivo-first-url");
    struct Case {
        const char* url;
        bool opens;
    };
    for (const Case& c : {Case{"ornivo://play/sm9", true}, Case{"ornivo://watch/sm9", false}}) {
        std::string shot = dir + "/shot.png", log = dir + "/log";
        std::string command = "ORNIVO_HOME=\"" + dir + "/home\" ASAN_OPTIONS=detect_leaks=0 \"" +
                              testsupport::programUnderTest(ORNIVO_PROGRAM) + "\" --snapshot \"" + shot + "\" " + c.url + " >\"" + log + "\" 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << readFile(log);
        std::string text = readFile(log);
        EXPECT_NE(text.find(std::string(c.opens ? "opened " : "refused the address ") + c.url), std::string::npos)
            << text;
        cairo_surface_t* s = cairo_image_surface_create_from_png(shot.c_str());
        ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
        // The snapshot is at the device's points: a movie page stacks over the search
        // section's first screen, which then covers the side bar right of the icons.
        bool sideBarShows = hosttest::pixel(s, 150, 700).near({111, 114, 125, 255}, 12);
        EXPECT_EQ(sideBarShows, !c.opens) << c.url << "; " << shot;
        cairo_surface_destroy(s);
    }
}

}  // namespace

namespace {

// The files read at start are someone else's to replace: FIFOs in their places (nobody
// writes to them) neither hold the start nor stop it.
TEST(InstanceTest, AStartDoesNotWaitOnFifosInPlaceOfItsFiles) {
    std::string dir = testsupport::makeTempDir("ornivo-fifo-start");
    const std::string documents = dir + "/home/Documents";
    std::filesystem::create_directories(documents);
    for (const char* name : {"Preferences.json", "Preferences.json.previous", "Cookies.json", "MovieManage.sqlite"})
        ASSERT_EQ(::mkfifo((documents + "/" + name).c_str(), 0600), 0) << name;
    std::string shot = dir + "/shot.png", log = dir + "/log";
    // The limit only ends a start that hangs; a good one takes a few seconds.
    std::string command = "ORNIVO_HOME=\"" + dir + "/home\" ASAN_OPTIONS=detect_leaks=0 timeout -s KILL 120 \"" ORNIVO_PROGRAM
                          "\" --snapshot \"" + shot + "\" >\"" + log + "\" 2>&1";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << readFile(log);
    EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(log);
    std::string text = readFile(log);
    EXPECT_NE(text.find("snapshot written to"), std::string::npos) << text;
    // The settings file was set aside and written again as a regular file.
    struct stat st{};
    ASSERT_EQ(::stat((documents + "/Preferences.json").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    std::filesystem::remove_all(dir);
}

}  // namespace
